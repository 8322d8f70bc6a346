#pragma once

// The identity checks a verified write runs before it touches Logic Pro, and the one a verified read
// runs after: the write mode and the front document are the duplicate the caller named, the track
// at the index is the one the caller named and no other carries that name, and the acquired main
// window still shows the acquired document. They read Logic Pro and never change it.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace VerifiedPluginChecks {

// The path of Logic Pro's front document, or nothing (no document, a failed or late script, a
// relative answer). Production: AppleScriptChannel::liveCurrentDocumentPath.
using FrontDocumentPathReader = std::function<std::optional<std::string>()>;

// Nothing when the mode is "duplicate_applyback" and the front document is the expected file (links
// resolved, one trailing "/" and a leading "/private" aside); otherwise the State C refusal. A
// missing or blank expected path is refused before the front document is read.
std::optional<std::string> verifyWriteModeAndFrontDocument(const std::string& operation, const std::string& mode,
                                                           const std::optional<std::string>& expectedPath,
                                                           const nlohmann::json& targetIdentity,
                                                           const FrontDocumentPathReader& readFrontDocumentPath);

// Nothing when no name is expected, or the live header at the index carries exactly that name (bytes
// compared) and no other header does; otherwise "stale_target_reference" or "ambiguous_target_name".
std::optional<std::string> verifyPluginTargetTrack(const std::string& operation, int trackIndex,
                                                   const std::optional<std::string>& expectedTrackName,
                                                   const nlohmann::json& targetIdentity,
                                                   const AXLogicProElements::Runtime& runtime);

// After a read: the request may go on (under a saga's lease also: its gate held, no cancellation
// asked, its deadline ahead), nothing blocks Logic Pro, and its main window is still the acquired
// element showing the acquired document.
bool isAcquiredProjectContextCurrent(const AXLogicProElements::Runtime& runtime, const AXElement& acquiredWindow,
                                     const std::string& expectedDocument);

} // namespace VerifiedPluginChecks
} // namespace corvane
