#pragma once

// The routers of the five catalogue families and the common steps they share, so that later families
// route the same way.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::ResourceHandlers {

/// The constants of one family: its host word, the noun of its messages and the label of its query
/// messages (the collection URI, or the one form a family serves).
struct CatalogueFamily {
    std::string hostWord;
    std::string noun;
    std::string label;
    std::string collection = "logic://" + hostWord;
};

enum class QueryCheck { search, prompt, none };

/// A catalogue URI in its components: the path as written and decoded, the raw query and fragment, the
/// non-empty path segments and the decoded query items (an item without "=" has no value).
struct ParsedCatalogueURI {
    std::string encodedPath;
    std::string path;
    std::optional<std::string> rawQuery;
    std::optional<std::string> fragment;
    std::vector<std::string> segments;
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
};

/// Parses by the character classes of the URI grammar; an error (with no message) when the text is not
/// such a URI or its host is not `hostWord`.
std::expected<ParsedCatalogueURI, ResourceError> parseCatalogueURI(std::string_view uri, std::string_view hostWord);
/// The common router steps, in order: raw checks, parsing, fragment, escaped path, the query check, the
/// canonical path, then the query items decoded (refused when they do not decode to UTF-8).
std::expected<ParsedCatalogueURI, ResourceError> catalogueRouterSteps(const std::string& uri,
                                                                      const CatalogueFamily& family, QueryCheck check);

ReadResult readStockPluginsResource(const std::string& uri, const ReadServices& services);
ReadResult readStockInstrumentsResource(const std::string& uri, const ReadServices& services);
ReadResult readSessionPlayersResource(const std::string& uri, const ReadServices& services);
ReadResult readWorkflowPlansResource(const std::string& uri, const ReadServices& services);
ReadResult readWorkflowSkillsResource(const std::string& uri, const ReadServices& services);

} // namespace corvane::ResourceHandlers
