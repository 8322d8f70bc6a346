/*
 * Turns the raw fields of an export request into normalized values, or into a refusal text carried
 * in std::expected. The two list fields are looked up in the JSON first and fall back to the text
 * the caller already read from an alias. The parsers share no changing state and do not call one
 * another, so a caller may stop at the first refusal. Only the output root check consults the
 * filesystem, and it creates nothing there.
 */
#include "Corvane/Export/ProjectExportPlanParsing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Corvane/Core/ParamValues.hpp"

namespace corvane::ProjectExportPlanParsing {

namespace {

std::string exportParsingLowered(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, so bytes above 0x7F must pass
    // through unsigned char first.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string exportParsingStandardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool exportParsingIsSystemLocation(std::string_view path) {
    static const std::vector<std::string> prefixes{"/dev/",      "/System/", "/private/var/db/", "/etc/",
                                                   "/bin/",      "/sbin/",   "/usr/bin/",        "/usr/sbin/"};
    return std::ranges::any_of(prefixes, [&](const std::string& prefix) {
        // The slash in each prefix keeps matches on whole path components: "/etc" matches by the
        // equality and "/etc/x" by the prefix, while "/etcetera" matches neither.
        return path == prefix.substr(0, prefix.size() - 1) || path.starts_with(prefix);
    });
}

}  // namespace

std::expected<std::vector<std::string>, std::string> parseProjects(const nlohmann::json& params,
                                                                   std::string_view aliasedProject) {
    const auto listed = params.find("projects");
    // A "projects" value that is missing or not an array falls through to the alias, whereas an
    // empty array is refused.
    if (listed != params.end() && listed->is_array()) {
        // all_of holds for an empty array, so emptiness needs its own test. The type test must
        // come before the loop, because get<std::string>() throws on a non-string element.
        if (listed->empty() || !std::ranges::all_of(*listed, [](const nlohmann::json& e) { return e.is_string(); })) {
            return std::unexpected(std::string("projects must be a non-empty array of absolute .logicx paths"));
        }
        std::vector<std::string> projects;
        for (const nlohmann::json& element : *listed) {
            projects.push_back(trimWhitespaceAndNewlines(element.get<std::string>()));
        }
        return projects;
    }
    const std::string single = trimWhitespaceAndNewlines(aliasedProject);
    if (single.empty()) {
        return std::unexpected(std::string("export_plan requires projects or project/path"));
    }
    return std::vector<std::string>{single};
}

std::expected<std::string, std::string> parseOutputRoot(std::string_view aliasedOutputRoot) {
    const std::string given = trimWhitespaceAndNewlines(aliasedOutputRoot);
    if (given.empty() || given.front() != '/') {
        return std::unexpected(std::string("output_root must be an absolute local path"));
    }
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and appends the rest, so
    // a folder not yet created is accepted. On an error the path as given is used, normalized by
    // text alone.
    const std::filesystem::path linked = std::filesystem::weakly_canonical(given, error);
    const std::string resolved = exportParsingStandardized(error ? std::filesystem::path(given) : linked);
    // Compared after resolving, so that "/Users/.." is refused as well as "/".
    if (resolved == "/") {
        return std::unexpected(std::string("output_root must not be the filesystem root"));
    }
    // Checked as given too: where a listed location is itself a link (/etc to /private/etc), the
    // resolved path alone would slip past the list.
    if (isSystemLocation(exportParsingStandardized(given), resolved)) {
        return std::unexpected("output_root must not resolve to a system location: " + resolved);
    }
    // A path that does not exist passes, and the error_code overloads report a failed lookup
    // without throwing.
    if (std::filesystem::exists(resolved, error) && !std::filesystem::is_directory(resolved, error)) {
        return std::unexpected("output_root must be a directory path, not an existing file: " + resolved);
    }
    return resolved;
}

bool isSystemLocation(std::string_view standardizedAsGiven, std::string_view resolved) {
    return exportParsingIsSystemLocation(resolved) || exportParsingIsSystemLocation(standardizedAsGiven);
}

std::expected<std::vector<std::string>, std::string> parseArtifactKinds(const nlohmann::json& params,
                                                                        std::string_view aliasedKind) {
    std::vector<std::string> kinds;
    const auto listed = params.find("artifacts");
    if (listed != params.end() && listed->is_array()) {
        for (const nlohmann::json& element : *listed) {
            if (!element.is_string()) {
                return std::unexpected(std::string("artifacts must be an array of strings"));
            }
            kinds.push_back(trimWhitespaceAndNewlines(exportParsingLowered(element.get<std::string>())));
        }
    } else {
        kinds.push_back(exportParsingLowered(aliasedKind));
    }
    // Blank entries are dropped before the count is tested: ["", "stem"] leaves "stem", while [""]
    // and [] are both refused below.
    std::erase_if(kinds, [](const std::string& kind) { return kind.empty(); });
    if (kinds.empty()) {
        return std::unexpected(std::string("at least one artifact kind is required"));
    }
    static const std::set<std::string> supported{"bounce", "stem", "preview", "variant"};
    std::string unsupported;
    for (const std::string& kind : kinds) {
        if (!supported.contains(kind)) {
            // Gathers every unsupported kind so that one refusal names them all, for example
            // "midi,wav".
            unsupported += (unsupported.empty() ? "" : ",") + kind;
        }
    }
    if (!unsupported.empty()) {
        return std::unexpected("unsupported artifact kind(s): " + unsupported);
    }
    // The set removes duplicates and sorts, so ["stem", "bounce", "stem"] yields bounce, stem
    // whatever order was requested.
    const std::set<std::string> distinct(kinds.begin(), kinds.end());
    return std::vector<std::string>(distinct.begin(), distinct.end());
}

std::expected<std::string, std::string> parseCollisionPolicy(std::string_view policy) {
    // Matched exactly, with no trimming or lower-casing, unlike the naming policy below.
    if (policy == "fail_if_exists" || policy == "skip_existing") {
        return std::string(policy);
    }
    return std::unexpected(std::string("collision_policy must be fail_if_exists or skip_existing"));
}

std::expected<std::string, std::string> parseNamingPolicy(std::string_view policy) {
    const std::string normalized = trimWhitespaceAndNewlines(exportParsingLowered(policy));
    if (normalized == "project-name-kind") {
        return normalized;
    }
    return std::unexpected(std::string("naming_policy must be project-name-kind"));
}

}  // namespace corvane::ProjectExportPlanParsing
