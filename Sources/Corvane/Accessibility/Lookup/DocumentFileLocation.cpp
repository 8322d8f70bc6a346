/*
 * Resolves a window's document URL to a disk path through AXTrackBinding::fileURLPath, then drops
 * one trailing slash; the size check leaves a bare "/" as it is.
 */
#include "Corvane/Accessibility/Lookup/DocumentFileLocation.hpp"

#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

namespace corvane {

std::optional<std::string> documentFilePath(std::string_view documentURL) {
    auto path = AXTrackBinding::fileURLPath(std::string(documentURL));
    if (path && path->size() > 1 && path->back() == '/')
        path->pop_back();
    return path;
}

std::optional<std::string> documentFilePath(const AXTrackBinding::Binding& binding) {
    return documentFilePath(binding.document);
}

} // namespace corvane
