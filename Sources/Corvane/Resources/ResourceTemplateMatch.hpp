#pragma once

// Whether a concrete logic:// URI fits a resource template such as "logic://tracks/{index}/regions" or
// "logic://stock-plugins/search?query={query}": a path segment or query value written in braces (longer
// than "{}") accepts any non-empty text; everything else compares exactly. Query pairs are compared in
// sorted order, so their order in the URI does not matter.

#include <string_view>

namespace corvane {

bool resourceMatchesTemplate(std::string_view uri, std::string_view uriTemplate);

} // namespace corvane
