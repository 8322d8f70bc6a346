#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SanitizedFrame {
    std::string frame;
    /// Experimental capability names that were removed, sorted; empty when the frame is unchanged.
    std::vector<std::string> removed;
};

/// Removes the experimental client capabilities of an "initialize" request whose values are not
/// strings, so that such a client can still initialise. Only the text of the "experimental" object is
/// rewritten: the id, every number and every other byte of the message keep their received form.
/// Any other frame, or one that does not parse, passes unchanged. Never fails.
SanitizedFrame sanitizeInitializeCapabilities(std::string_view frame);
/// The same rule on a message already parsed: removes the non-string experimental capabilities of an
/// "initialize" request in place and answers their names, sorted. The server applies this to the one
/// parse it makes of each line, so no line is parsed twice.
std::vector<std::string> removeNonStringExperimentalCapabilities(nlohmann::json& message);
inline SanitizedFrame stripNonStringExperimentalCapabilities(std::string_view frame) {
    return sanitizeInitializeCapabilities(frame);
}

} // namespace corvane
