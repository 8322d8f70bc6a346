/*
 * Maps the census enums to and from their wire strings, works out which surfaces a request needs
 * read, compares presentation records and renders the reportable ones as JSON. Each enum has a
 * table indexed by its integer value: writing is a lookup, and reading is a search whose found
 * position is cast back to the enum. Absent optionals stay distinct from false throughout, ending
 * up as JSON null or as a missing key. Nothing here keeps state between calls, so the functions
 * need no particular order.
 */
#include "Corvane/Accessibility/Population/PopulationCensus.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Platform/Files/PathResolution.hpp"

namespace corvane::SessionPopulationObservation {

namespace {

// Entries must stand in the declaration order of Reason, since position is the only link between
// them: Reason::axOccluded has value 5 and entry 5 is "ax_occluded". An entry beyond reasonCount
// fails to compile, but one too few compiles and leaves an empty string at the end, so the enum,
// this table and reasonCount have to change together.
constexpr std::array<std::string_view, reasonCount> censusReasonWires = {
    "cache_moved_during_capture",
    "no_document",
    "no_live_track_read_yet",
    "inspector_subtree_contamination",
    "target_snapshot_stale",
    "ax_occluded",
    "unverified_empty",
    "collapsed_track_stack",
    "stack_state_unreadable",
    "hidden_tracks_unobserved",
    "track_readback_gap",
    "count_is_the_only_end_witness",
    "project_file_not_bound",
    "track_cache_stale",
    "selection_state_unverified",
    "mixer_not_visible",
    "mixer_cache_stale",
    "mixer_filters_unread",
    "mixer_presentation_filtered",
    "no_observed_association_evidence",
    "association_population_not_observed",
    "parent_depth_not_observed",
    "hierarchy_links_inconsistent",
    "routing_graph_partial",
    "routing_graph_unavailable",
    "color_deferred_to_issue_970",
    "live_population_moved",
    "fresh_track_read_unavailable",
    "fresh_strip_read_unavailable",
    "domain_not_requested",
};

// This table and the three below follow the declaration order of Domain, Scope, Coverage and
// ProjectStatus in the same way; reordering an enum without its table changes what goes over the
// wire.
constexpr std::array<std::string_view, 6> censusDomainWires = {"tracks",    "strips",  "associations",
                                                               "hierarchy", "routing", "color"};
constexpr std::array<std::string_view, 2> censusScopeWires = {"whole_project", "selection"};
constexpr std::array<std::string_view, 4> censusCoverageWires = {"complete", "partial", "unavailable", "unstable"};
constexpr std::array<std::string_view, 4> censusProjectStatusWires = {"issued", "unobserved", "stale",
                                                                      "references_disabled"};

// The caller names Enumeration because it cannot be deduced from the arguments, while N comes from
// the table. For "routing" in the domain table the loop stops at index 4, which casts to
// Domain::routing.
template <class Enumeration, std::size_t N>
std::optional<Enumeration> censusFromWire(const std::array<std::string_view, N>& wires, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (wires[i] == text)
            return static_cast<Enumeration>(i);
    return std::nullopt;
}

bool censusRequestHas(const Request& request, Domain domain) {
    return std::find(request.domains.begin(), request.domains.end(), domain) != request.domains.end();
}

// Tests whether a value is present, not the value itself, so a flag read as false is written as
// false and only an unread one becomes null.
nlohmann::json censusOptional(const std::optional<bool>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace

// The index is not range-checked here or in the overloads below, so the argument must be a
// declared enumerator.
std::string_view wireString(Domain domain) { return censusDomainWires[static_cast<std::size_t>(domain)]; }
std::string_view wireString(Scope scope) { return censusScopeWires[static_cast<std::size_t>(scope)]; }
std::string_view wireString(Coverage coverage) { return censusCoverageWires[static_cast<std::size_t>(coverage)]; }
std::string_view wireString(ProjectStatus status) {
    return censusProjectStatusWires[static_cast<std::size_t>(status)];
}
std::string_view wireString(Reason reason) { return censusReasonWires[static_cast<std::size_t>(reason)]; }

std::optional<Domain> domainFromWire(std::string_view text) { return censusFromWire<Domain>(censusDomainWires, text); }
std::optional<Scope> scopeFromWire(std::string_view text) { return censusFromWire<Scope>(censusScopeWires, text); }
std::optional<Coverage> coverageFromWire(std::string_view text) {
    return censusFromWire<Coverage>(censusCoverageWires, text);
}
std::optional<ProjectStatus> projectStatusFromWire(std::string_view text) {
    return censusFromWire<ProjectStatus>(censusProjectStatusWires, text);
}
std::optional<Reason> reasonFromWire(std::string_view text) { return censusFromWire<Reason>(censusReasonWires, text); }

// Associations appear both here and in needsStrips because they need both surfaces. A request for
// hierarchy and routing also makes both true, while color alone or an empty domain list makes
// neither true.
bool needsTracks(const Request& request) {
    return censusRequestHas(request, Domain::tracks) || censusRequestHas(request, Domain::hierarchy) ||
           censusRequestHas(request, Domain::associations);
}

bool needsStrips(const Request& request) {
    return censusRequestHas(request, Domain::strips) || censusRequestHas(request, Domain::routing) ||
           censusRequestHas(request, Domain::associations);
}

std::map<std::string, std::optional<bool>> defaultTypeFilters() {
    std::map<std::string, std::optional<bool>> filters;
    for (const char* key : {"audio", "instrument", "aux", "bus", "input", "output", "master_vca", "midi"})
        filters[key] = std::nullopt;
    return filters;
}

bool heldElementIsObserved(const PresentationBinding& binding) {
    if (!binding.focus || !binding.mixer)
        return false;
    // Compared separately so that the answer does not depend on the owner list containing the
    // Mixer area itself.
    if (*binding.focus == *binding.mixer)
        return true;
    return std::find(binding.mixerOwners.begin(), binding.mixerOwners.end(), *binding.focus) !=
           binding.mixerOwners.end();
}

bool sameActivityFlags(const PresentationObservation& a, const PresentationObservation& b) {
    return a.mixerVisible == b.mixerVisible && a.isPlaying == b.isPlaying && a.isRecording == b.isRecording;
}

// The values are positional and must follow the field order of UIEffects. The empty reason makes
// toJSON leave that key out.
UIEffects noNavigationEffects() { return UIEffects{false, "not_applicable", {}, {}, std::nullopt}; }

nlohmann::json toJSON(const PresentationObservation& observation) {
    return nlohmann::json{{"mixer_visible", censusOptional(observation.mixerVisible)},
                          {"is_playing", censusOptional(observation.isPlaying)},
                          {"is_recording", censusOptional(observation.isRecording)},
                          {"ui_locale", observation.uiLocale ? nlohmann::json(*observation.uiLocale)
                                                             : nlohmann::json(nullptr)}};
}

nlohmann::json toJSON(const MixerPresentation& presentation) {
    nlohmann::json filters = nlohmann::json::object();
    // Only an absent map falls back to the eight null defaults; a map that was read but is empty
    // is written as an empty object. Both branches yield a temporary map, which the range-based
    // loop keeps alive until it ends.
    for (const auto& [key, value] : presentation.typeFilters ? *presentation.typeFilters : defaultTypeFilters())
        filters[key] = censusOptional(value);
    return nlohmann::json{{"mode", presentation.mode ? nlohmann::json(*presentation.mode) : nlohmann::json(nullptr)},
                          {"type_filters", std::move(filters)}};
}

nlohmann::json toJSON(const UIEffects& effects) {
    nlohmann::json out{{"navigation_performed", effects.navigationPerformed},
                       {"restoration", effects.restoration},
                       {"changed", effects.changed},
                       {"attempted", effects.attempted}};
    if (effects.reason)
        out["reason"] = *effects.reason;
    return out;
}

bool documentMatchesProjectPath(const std::string& documentPath, const std::optional<std::string>& projectPath) {
    if (!projectPath) return false;
    const std::string project = TextRules::trim(*projectPath);
    // Only the project path was trimmed. This test also rejects a path that was nothing but white
    // space, and it keeps relative or empty paths from reaching the resolver.
    if (!project.starts_with("/") || documentPath.empty()) return false;
    return platform::resolvedStandardPath(documentPath) == platform::resolvedStandardPath(project);
}

} // namespace corvane::SessionPopulationObservation
