#pragma once

// The text rules the catalogues share: search text is trimmed of white space and line breaks and
// lower-cased with full Unicode lowercasing, independent of locale.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::CatalogText {

/// Trimmed of Unicode white space and line breaks at both ends.
std::string trimmed(std::string_view text);
/// Full Unicode lowercasing, locale-independent.
std::string lowercased(std::string_view text);
/// The elements joined with one blank.
std::string joined(const std::vector<std::string>& items);

} // namespace corvane::CatalogText
