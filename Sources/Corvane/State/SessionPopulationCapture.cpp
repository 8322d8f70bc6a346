/*
 * Takes a picture of the session from the cache, issues references for its tracks, project and
 * mixer strips, and judges how far the result can be relied on. A capture notes a cache boundary,
 * copies the cached state, issues references against one registry snapshot, and then notes the
 * boundary again. An accepted population, when given, supplies the opening boundary and the
 * reading instead of a new read. References are dropped if the registry no longer equals the
 * snapshot they were issued against. The judgement methods work only on the finished capture,
 * mainly by comparing its two boundaries.
 */
#include "Corvane/State/SessionPopulationCapture.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/State/TrackReferenceIssuance.hpp"
#include "Platform/Files/PathResolution.hpp"

namespace corvane::SessionPopulationObservation {

namespace {

const char* const unobservedProjectReason =
    "project identity not yet observed: the cache carries no project name and bundle path";

// An empty function means there is no stop condition; calling it untested would throw.
bool captureStopped(const std::function<bool()>& stop) { return stop && stop(); }

// The rows of an inspector subtree: three or more, every name ending with ":".
bool captureLooksLikeInspectorRows(const std::vector<TrackState>& tracks) {
    // Also keeps out an empty list, for which all_of would return true.
    if (tracks.size() < 3)
        return false;
    return std::all_of(tracks.begin(), tracks.end(),
                       [](const TrackState& t) { return TextRules::trim(t.name).ends_with(':'); });
}

bool captureAbsolutePath(const std::optional<std::string>& path) {
    return path && TextRules::trim(*path).starts_with('/');
}

// The strips of `strips` whose binding is the same as `binding`.
std::size_t captureStripsBoundTo(const std::vector<ChannelStripState>& strips,
                                 const AXMixerStripBinding::Binding& binding) {
    // A strip without a binding is not counted. A strip taken from the same list counts itself, so
    // a result of 1 means its binding is unique.
    return static_cast<std::size_t>(std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding);
    }));
}

} // namespace

// The opening and closing boundaries must cover the same sections, otherwise comparing them would
// say nothing about movement in between.
const std::vector<CacheSectionID>& boundarySections() {
    static const std::vector<CacheSectionID> sections{CacheSectionID::tracks, CacheSectionID::mixer,
                                                      CacheSectionID::project};
    return sections;
}

// Both paths go through the same resolution, so the comparison is between resolved paths and not
// their spellings. A missing or relative file path never binds.
bool projectFileBinds(std::string_view bundlePath, const std::optional<std::string>& filePath) {
    if (!captureAbsolutePath(filePath))
        return false;
    auto project = platform::resolvedStandardPath(TextRules::trim(*filePath));
    auto bundle = platform::resolvedStandardPath(std::string(bundlePath));
    return project == bundle;
}

Reading readCache(StateCache& cache, const LogicProjectFileReader::Runtime& projectFileReader) {
    // The project file is read before entering the cache's isolated section, so that file work
    // does not run inside it.
    auto metadata = LogicProjectFileReader::read(projectFileReader);
    Reading reading;
    // All fields are copied in one isolated call, so that tracks, strips and project come from the
    // same state of the cache.
    cache.isolated([&](StateCache::Isolated& c) {
        auto& s = reading.state;
        s.hasDocument = c.hasDocument;
        s.axOccluded = c.axOccluded;
        s.projectEpoch = c.projectEpoch;
        s.project = c.project;
        s.projectFetchedAt = c.projectFetchedAt;
        s.transport = c.transport;
        s.tracks = c.tracks;
        s.tracksFetchedAt = c.tracksFetchedAt;
        s.tracksProjectIdentity = c.tracksProjectIdentity;
        s.regions = c.regions;
        s.regionsFetchedAt = c.regionsFetchedAt;
        s.regionsComplete = c.regionsComplete;
        s.regionsProjectIdentity = c.regionsProjectIdentity;
        s.markers = c.markers;
        s.markersFetchedAt = c.markersFetchedAt;
        s.channelStrips = c.channelStrips;
        s.mixerFetchedAt = c.mixerFetchedAt;
    });
    if (metadata) {
        // The file's track count is used only if its bundle is the cached project; otherwise it
        // could describe another project. When no metadata was read, the count stays unset and
        // projectFileNotBound is not raised.
        if (projectFileBinds(metadata->bundlePath, reading.state.project.filePath)) {
            if (metadata->trackCount)
                reading.fileTrackCount = static_cast<int>(*metadata->trackCount);
        } else {
            reading.projectFileNotBound = true;
        }
    }
    return reading;
}

// The result runs parallel to the strips, one entry for each. No list at all means the work was
// stopped before it began, which differs from a list holding empty entries.
std::optional<std::vector<std::optional<TargetReference>>>
issueMixerReferences(const std::vector<ChannelStripState>& strips, TargetRegistry& registry,
                     const TargetRegistrySnapshot& snapshot, const std::function<bool()>& stop) {
    if (isCurrentTaskCancelled() || captureStopped(stop))
        return std::nullopt;
    std::vector<std::optional<TargetReference>> out;
    out.reserve(strips.size());
    for (const auto& strip : strips) {
        // A binding shared by several strips cannot tell them apart, so none of them gets a
        // reference. For strips bound to X, Y and Y, only the first is passed to the registry; the
        // other two get empty entries, which keeps later indexes aligned.
        if (!strip.physicalBinding || captureStripsBoundTo(strips, *strip.physicalBinding) != 1) {
            out.emplace_back();
            continue;
        }
        TargetDescriptor descriptor;
        descriptor.trackIndex = strip.trackIndex;
        descriptor.trackName = strip.name.value_or("");
        out.push_back(registry.issueMixerStripReferenceIfCurrent(snapshot, descriptor, descriptor.fingerprint(),
                                                                 *strip.physicalBinding, stop));
    }
    return out;
}

// The steps depend on their order: the boundary precedes the reading, one target snapshot serves
// all issuance, and the registry is compared with it before the closing boundary is taken.
Capture capture(StateCache& cache, TargetRegistry* registry, const LogicProjectFileReader::Runtime& projectFileReader,
                const std::optional<std::string>& projectRef, const std::function<Date()>& now,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop) {
    auto clock = [&] { return now ? now() : std::chrono::system_clock::now(); };
    Capture out;
    // 1, 2: the before side.
    Reading before;
    if (accepted) {
        // The population holds its start as a number of seconds, which is converted to the clock's
        // own tick.
        out.beganAt = Date(std::chrono::duration_cast<Date::duration>(
            std::chrono::duration<double>(accepted->population.beganAt)));
        out.before = accepted->boundary;
        before = accepted->reading;
    } else {
        out.beganAt = clock();
        // The boundary is taken before the reading, so a change that slips in between the two
        // shows up when the closing boundary is compared.
        out.before = cache.captureBoundary(boundarySections());
        before = readCache(cache, projectFileReader);
    }
    const bool populationStable = !accepted || accepted->population.stable;
    const auto& project = before.state.project;

    // 3: the target snapshot.
    std::optional<TargetRegistrySnapshot> target;
    if (registry && !captureStopped(stop)) {
        // For a stable accepted population, the result of noting the project identity replaces
        // this snapshot and becomes the one that issuance and the comparison in step 8 use.
        target = registry->snapshot();
        if (accepted && accepted->population.stable)
            target = registry->noteProjectIdentity(project, *target, stop);
    }
    out.referencesEnabled = target.has_value();
    out.targetSnapshot = target;

    // 4: the requested project.
    if (projectRef) {
        // Stays false unless the requested reference resolves, the cached project yields a
        // descriptor, and the two descriptors are equal.
        bool matches = false;
        if (target && registry)
            if (auto binding = registry->resolveProjectReference(*projectRef))
                if (auto descriptor =
                        ProjectIssuance::issueProjectReference(project.name, project.filePath, target->projectEpoch))
                    matches = *descriptor == binding->descriptor;
        out.requestedProjectMatches = matches;
    }

    // 5: track references.
    const bool projectAllowed = !projectRef || out.requestedProjectMatches == std::optional<bool>(true);
    bool issuanceRan = false;
    if (!captureStopped(stop) && registry && populationStable && target && projectAllowed) {
        issuanceRan = true;
        // Stays empty for inspector rows, or for an accepted population whose project has no
        // absolute path. Issuance still runs, on an empty list.
        std::vector<TrackState> listing;
        if (!(accepted && !captureAbsolutePath(project.filePath)) && !captureLooksLikeInspectorRows(before.state.tracks))
            listing = before.state.tracks;
        out.issued = issueTrackReferences(listing, *registry, *target, stop);

        // 6: the project reference.
        const bool stoppedAtStart = captureStopped(stop);
        // If the stop condition already holds, projectIssuance stays unset, and the Mixer step
        // below is then skipped as well.
        if (!stoppedAtStart) {
            auto descriptor = ProjectIssuance::issueProjectReference(project.name, project.filePath,
                                                                     target->projectEpoch);
            // Interruption is tested before the missing descriptor, so a stopped run is reported
            // as Stale and not as a project that was never observed.
            if (isCurrentTaskCancelled() || captureStopped(stop)) {
                out.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}};
            } else if (!descriptor) {
                out.projectIssuance = ProjectIssuance{ProjectIssuance::Unobserved{unobservedProjectReason}};
            } else {
                auto stopNow = [&] { return isCurrentTaskCancelled() || captureStopped(stop); };
                auto reference = registry->issueProjectReferenceIfCurrent(*target, *descriptor, stopNow);
                out.projectIssuance = reference ? ProjectIssuance{ProjectIssuance::Issued{*reference}}
                                                : ProjectIssuance{ProjectIssuance::Stale{}};
            }
        }
        // Equal descriptors in step 4 are not enough: the reference issued now must also have the
        // requested text, otherwise the match is taken back.
        if (projectRef) {
            const auto* issued =
                out.projectIssuance ? std::get_if<ProjectIssuance::Issued>(&out.projectIssuance->outcome) : nullptr;
            if (!issued || stoppedAtStart || issued->reference.rawValue != *projectRef)
                out.requestedProjectMatches = false;
        }

        // 7: Mixer references.
        const bool refused = projectRef && out.requestedProjectMatches == std::optional<bool>(false);
        if (!refused && !captureStopped(stop) && out.issued && out.projectIssuance) {
            // An unobserved project gets a list of empty entries, one for each strip, so the Mixer
            // step counts as done and needsReferenceIssuance does not ask for it again. A Stale
            // outcome leaves the list unset.
            if (std::holds_alternative<ProjectIssuance::Issued>(out.projectIssuance->outcome))
                out.mixerReferences = issueMixerReferences(before.state.channelStrips, *registry, *target, stop);
            else if (std::holds_alternative<ProjectIssuance::Unobserved>(out.projectIssuance->outcome))
                out.mixerReferences =
                    std::vector<std::optional<TargetReference>>(before.state.channelStrips.size());
        }
    }

    // 8: whatever was issued is withdrawn once the registry moved.
    if (issuanceRan) {
        // The target is known to be set here, since issuance runs only with one. Any difference
        // from it withdraws track, Mixer and project results together, so no partial set is left
        // behind.
        const auto current = registry->snapshot();
        if (isCurrentTaskCancelled() || captureStopped(stop) || !(current == *target)) {
            out.issued.reset();
            out.mixerReferences.reset();
            out.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}};
        }
    }

    // 9, 10: the after side and the assembly.
    out.after = cache.captureBoundary(boundarySections());
    // The end time is taken after the closing boundary, and trackReasons measures the age of the
    // track read against it.
    out.endedAt = clock();
    // The contents come from the opening reading and not from a second look at the cache, so they
    // belong to the before boundary even if the cache has moved since.
    out.projectEpoch = before.state.projectEpoch;
    out.project = before.state.project;
    out.tracks = before.state.tracks;
    out.tracksFetchedAt = before.state.tracksFetchedAt;
    out.channelStrips = before.state.channelStrips;
    out.mixerFetchedAt = before.state.mixerFetchedAt;
    out.fileTrackCount = before.fileTrackCount;
    out.projectFileNotBound = before.projectFileNotBound;
    out.captureID = "snap_" + makeRandomUUIDString();
    if (accepted)
        out.freshPopulation = accepted->population;
    return out;
}

// Works without a registry, so referencesEnabled is false and nothing is issued; the project file
// reader is inert.
Capture capture(StateCache& cache, const std::optional<std::string>& projectRef, const std::function<Date()>& clock,
                const std::optional<AcceptedPopulation>& accepted, const std::function<bool()>& stop) {
    return capture(cache, nullptr, LogicProjectFileReader::Runtime::inert(), projectRef, clock, accepted, stop);
}

// ---- Judgements ----

bool Capture::isSettled() const {
    return before == after && (!freshPopulation || freshPopulation->stable);
}

// A population that moved while it was read takes precedence: if the cache boundary moved too,
// only livePopulationMoved is returned.
std::optional<Reason> Capture::stabilityReason() const {
    if (freshPopulation && !freshPopulation->stable)
        return Reason::livePopulationMoved;
    if (!(before == after))
        return Reason::cacheMovedDuringCapture;
    return std::nullopt;
}

// Gathers every reason that applies, in a fixed order, so one capture can carry several. An empty
// list means none of these checks objected.
std::vector<Reason> Capture::trackReasons() const {
    std::vector<Reason> reasons;
    if (auto stability = stabilityReason())
        reasons.push_back(*stability);
    if (!before.hasDocument)
        reasons.push_back(Reason::noDocument);
    // distantPast marks tracks that were never read and is tested first, since its huge age would
    // otherwise be reported as stale. An age of exactly 30 seconds still passes; anything above it
    // is stale.
    if (tracksFetchedAt == distantPast)
        reasons.push_back(Reason::noLiveTrackReadYet);
    else if (endedAt - tracksFetchedAt > std::chrono::seconds(30))
        reasons.push_back(Reason::trackCacheStale);
    if (captureLooksLikeInspectorRows(tracks))
        reasons.push_back(Reason::inspectorSubtreeContamination);
    // Without a registry, missing references are expected and give no reason.
    if (referencesEnabled && !issued)
        reasons.push_back(Reason::targetSnapshotStale);
    if (before.axOccluded)
        reasons.push_back(Reason::axOccluded);
    return reasons;
}

// Gives nothing for an unsettled capture, an absent list, an index past its end, or a strip whose
// entry is empty.
std::optional<TargetReference> Capture::stableMixerReference(std::size_t stripIndex) const {
    if (!isSettled())
        return std::nullopt;
    if (!mixerReferences || stripIndex >= mixerReferences->size())
        return std::nullopt;
    return (*mixerReferences)[stripIndex];
}

// Asks for another issuance when track references are absent, or when some strip has a binding but
// the Mixer list is absent. A session without bound strips needs no Mixer list.
bool Capture::needsReferenceIssuance() const {
    if (!referencesEnabled)
        return false;
    if (!issued)
        return true;
    const bool anyBinding = std::any_of(channelStrips.begin(), channelStrips.end(),
                                        [](const ChannelStripState& s) { return s.physicalBinding.has_value(); });
    return anyBinding && !mixerReferences;
}

std::optional<StripTypeLabelObservation> Capture::stableTypeLabel(const ChannelStripState& strip) const {
    // The label must belong to the same strip as the physical binding; a label owned by another
    // strip is not passed on.
    if (!isSettled() || !strip.physicalBinding || !strip.typeLabelBinding ||
        !strip.typeLabelBinding->owner.equals(*strip.physicalBinding))
        return std::nullopt;
    if (captureStripsBoundTo(channelStrips, *strip.physicalBinding) != 1)
        return std::nullopt;
    const auto& observation = strip.typeLabelObservation;
    // The observation must come from this one source, and its text must equal the label held in
    // the binding, so two records that disagree give nothing.
    if (!observation || observation->source != "ax_type_number_label" ||
        observation->label != strip.typeLabelBinding->label)
        return std::nullopt;
    return observation;
}

} // namespace corvane::SessionPopulationObservation
