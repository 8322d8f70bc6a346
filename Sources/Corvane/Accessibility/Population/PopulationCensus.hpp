#pragma once

// The census vocabulary of a session population read: the grades every domain section carries, the
// project reference's status and the reason codes, each with its one wire string; what a request
// needs read; and the JSON forms of the reportable records of the fresh read (its presentation
// summary, the Mixer's own presentation and the interface effects). Records that hold live elements
// have no JSON form: only values derived from them leave the process.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Population/PopulationTypes.hpp"

namespace corvane::SessionPopulationObservation {

enum class Coverage { complete, partial, unavailable, unstable };
enum class ProjectStatus { issued, unobserved, stale, referencesDisabled };

enum class Reason {
    cacheMovedDuringCapture,
    noDocument,
    noLiveTrackReadYet,
    inspectorSubtreeContamination,
    targetSnapshotStale,
    axOccluded,
    unverifiedEmpty,
    collapsedTrackStack,
    stackStateUnreadable,
    hiddenTracksUnobserved,
    trackReadbackGap,
    countIsTheOnlyEndWitness,
    projectFileNotBound,
    trackCacheStale,
    selectionStateUnverified,
    mixerNotVisible,
    mixerCacheStale,
    mixerFiltersUnread,
    mixerPresentationFiltered,
    noObservedAssociationEvidence,
    associationPopulationNotObserved,
    parentDepthNotObserved,
    hierarchyLinksInconsistent,
    routingGraphPartial,
    routingGraphUnavailable,
    colorDeferredToIssue970,
    livePopulationMoved,
    freshTrackReadUnavailable,
    freshStripReadUnavailable,
    domainNotRequested,
};
inline constexpr std::size_t reasonCount = 30;

inline constexpr std::array<Domain, 6> allDomains = {Domain::tracks,    Domain::strips,  Domain::associations,
                                                     Domain::hierarchy, Domain::routing, Domain::color};
inline constexpr std::array<Scope, 2> allScopes = {Scope::wholeProject, Scope::selection};
inline constexpr std::array<Coverage, 4> allCoverages = {Coverage::complete, Coverage::partial, Coverage::unavailable,
                                                         Coverage::unstable};

std::string_view wireString(Domain domain);
std::string_view wireString(Scope scope);
std::string_view wireString(Coverage coverage);
std::string_view wireString(ProjectStatus status);
std::string_view wireString(Reason reason);

// The case whose wire string is exactly `text` (case-sensitive); nothing for any other text.
std::optional<Domain> domainFromWire(std::string_view text);
std::optional<Scope> scopeFromWire(std::string_view text);
std::optional<Coverage> coverageFromWire(std::string_view text);
std::optional<ProjectStatus> projectStatusFromWire(std::string_view text);
std::optional<Reason> reasonFromWire(std::string_view text);

// Whether the request's domains need the track rail (tracks, hierarchy, associations) or the Mixer
// strips (strips, routing, associations) read.
bool needsTracks(const Request& request);
bool needsStrips(const Request& request);

// The eight strip-type filters, each unread; a new map on every call.
std::map<std::string, std::optional<bool>> defaultTypeFilters();
// The effects every fresh read starts with: nothing changed, nothing to restore.
UIEffects noNavigationEffects();

// Whether the binding's focus is its Mixer area or one of the area's owners (tested in order).
bool heldElementIsObserved(const PresentationBinding& binding);
// Whether two presentation summaries agree on the Mixer's visibility and the transport's activity
// (absent equals absent only); the interface language is not compared.
bool sameActivityFlags(const PresentationObservation& a, const PresentationObservation& b);

// Whether a document's file path names the project at `projectPath`: the path, trimmed of white space,
// must be absolute, and both must name the same file once their links are resolved and they are
// standardised. No project path matches nothing.
bool documentMatchesProjectPath(const std::string& documentPath, const std::optional<std::string>& projectPath);

// JSON forms. A presentation summary writes all four keys (null when absent); a Mixer presentation
// writes "mode" (null when unread) and "type_filters" (the default eight keys when none were read);
// interface effects leave out "reason" when there is none.
nlohmann::json toJSON(const PresentationObservation& observation);
nlohmann::json toJSON(const MixerPresentation& presentation);
nlohmann::json toJSON(const UIEffects& effects);

} // namespace corvane::SessionPopulationObservation
