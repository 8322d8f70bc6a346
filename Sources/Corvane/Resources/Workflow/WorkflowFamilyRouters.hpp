#pragma once

// The routers of the two workflow families (logic://workflow-plans and logic://workflow-skills): the
// strict URI checks, the choice of form and the refusals, in front of the bodies of
// WorkflowResourceBodies. The URI is parsed into the small `WorkflowFamilyURI` record; the catalogue
// routers' common steps produce the same facts and can take its place.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::ResourceHandlers {

/// A family URI in its components: the path as written, the raw query and fragment when present, the
/// non-empty path segments and the decoded query items of the non-empty pieces (no "=" means no value).
struct WorkflowFamilyURI {
    std::string path;
    std::optional<std::string> rawQuery;
    std::optional<std::string> fragment;
    std::vector<std::string> segments;
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
};

/// Percent-decodes with "+" kept; nothing when an escape is broken or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

ReadResult readWorkflowPlansResource(const std::string& uri, const ReadServices& services);
ReadResult readWorkflowSkillsResource(const std::string& uri, const ReadServices& services);

} // namespace corvane::ResourceHandlers
