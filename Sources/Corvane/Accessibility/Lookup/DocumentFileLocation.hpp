#pragma once

// Where the document a window shows lives on disk, as the window's "AXDocument" URL names it.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

namespace AXTrackBinding {
class Binding;
}

/// The file path of a document URL: only a file URL on this host (no host, an empty one or
/// "localhost"), standardised, with a trailing "/" removed (a package is a directory); nothing otherwise.
std::optional<std::string> documentFilePath(std::string_view documentURL);
/// The same for the document of a track-header proof's window.
std::optional<std::string> documentFilePath(const AXTrackBinding::Binding& binding);

} // namespace corvane
