#pragma once

// The Accessibility channel's rows of the four verified plug-in parameter operations, bound to the
// production services: the stock catalogue, the front-document reader, the editor raiser for the
// writes, the pop-up sampler for the writes and the pop-up census for the reads.

#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterOperations.hpp"

namespace corvane::VerifiedPluginRequests {

// What a row binds into one call: the stock catalogue and aliases, the live parameter routes, the
// reads' pop-up census, and for a write the front-document reader, the pop-up sampler, the editor
// raiser and the walk budget (the first of the row's constants, when given).
VerifiedOperationBindings liveVerifiedOperationBindings(const AXLogicProElements::Runtime& runtime,
                                                        bool write,
                                                        const std::vector<std::int64_t>& constants);

std::vector<std::pair<std::string, AccessibilityChannel::Handler>> verifiedParameterRows();

} // namespace corvane::VerifiedPluginRequests
