#pragma once

// The Accessibility channel's rows of the four verified plug-in parameter operations, bound to the
// production services: the stock catalogue, the front-document reader, the editor raiser for the
// writes, the pop-up sampler for the writes and the pop-up census for the reads.

#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane::VerifiedPluginRequests {

std::vector<std::pair<std::string, AccessibilityChannel::Handler>> verifiedParameterRows();

} // namespace corvane::VerifiedPluginRequests
