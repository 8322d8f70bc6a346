// Building the session population report from one request and one capture. Rows are built first and
// are present whatever the coverage; each domain then takes the first coverage rule that applies and
// appends its reasons in a fixed order, never twice. Nothing here reads the interface or the cache.

#include "Corvane/State/SessionPopulationReport.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::SessionPopulationObservation {

namespace {

bool reportHas(const std::vector<Domain>& domains, Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// Keeps the first position of a reason. The tracks domain relies on this, since two of its rules
// can both raise hiddenTracksUnobserved.
void reportAppend(std::vector<Reason>& reasons, Reason reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(reason);
}

// What every domain of one report consults.
struct ReportContext {
    // The context keeps references to the request and capture and pointers into the capture, so
    // both must outlive it and stay unchanged while the report is built.
    const Request& request;
    const Capture& capture;
    const FreshPopulation* fresh = nullptr;
    std::optional<Reason> stability;
    std::vector<TrackState> workingTracks;
    bool contamination = false;
    const IssuedTrackReferences* issued = nullptr;
    bool referencesMissing = false;
    bool selectionObserved = false;
    bool stripEvidence = false;
    std::string mixerSource;
    bool tracksWanted = false;
    bool stripsWanted = false;

    ReportContext(const Request& r, const Capture& c) : request(r), capture(c) {
        fresh = c.freshPopulation ? &*c.freshPopulation : nullptr;
        stability = c.stabilityReason();
        // Three or more tracks whose trimmed names all end in a colon are taken for field labels,
        // not tracks. "A:", "B:", "C:" are dropped together; one name without a colon, or a list
        // of only two, keeps them all.
        const bool fieldLabels = c.tracks.size() >= 3 && std::all_of(c.tracks.begin(), c.tracks.end(), [](const TrackState& t) {
                                     return TextRules::trim(t.name).ends_with(':');
                                 });
        if (!fieldLabels)
            workingTracks = c.tracks;
        // Tells a list emptied by the label rule from a capture that held no tracks, because the
        // two lead to different reasons.
        contamination = workingTracks.empty() && !c.tracks.empty();
        issued = c.referencesEnabled && c.issued ? &*c.issued : nullptr;
        // References were enabled but none were issued. This makes the tracks domain unstable and
        // switches off the per-strip evidence.
        referencesMissing = c.referencesEnabled && !c.issued;
        selectionObserved = r.scope == Scope::selection && fresh && fresh->stable && fresh->selectedTrackMembershipObserved;
        // Held evidence is passed on to strips only when the capture has no stability reason and
        // no track references are missing.
        stripEvidence = !stability && !referencesMissing;
        // The mixer's age is measured to the end of the capture, not to the time the report is
        // built, so the same capture gives the same answer later.
        mixerSource = mixerDataSource(c.mixerFetchedAt, c.endedAt, 5.0);
        const auto& d = r.domains;
        // Without a fresh population the cached data serves both domains whatever was asked. With
        // one, hierarchy and associations also need tracks, and routing and associations also need
        // strips.
        tracksWanted = !fresh || reportHas(d, Domain::tracks) || reportHas(d, Domain::hierarchy) ||
                       reportHas(d, Domain::associations);
        stripsWanted = !fresh || reportHas(d, Domain::strips) || reportHas(d, Domain::routing) ||
                       reportHas(d, Domain::associations);
    }
    bool freshStable() const { return fresh && fresh->stable; }
};

TrackRow makeTrackRow(const ReportContext& context, std::size_t position, const TrackState& track) {
    TrackRow row;
    row.row = static_cast<std::int64_t>(position);
    row.trackIndex = track.id;
    row.name = track.name;
    row.type = std::string(AXLogicProElements::trackTypeText(track.type));
    row.isStackHeader = track.isStackHeader;
    row.stackCollapsed = track.stackCollapsed;
    // The hide button's state is passed on only from a stable fresh read in a settled capture;
    // otherwise hidden stays absent, which means unknown and not visible.
    if (!context.stability && context.freshStable())
        row.hidden = track.hideButtonReadback;
    row.isSelected = track.selectionReadback;
    row.placeholder = track.placeholder;
    // Positions line up because the working tracks are either the whole captured list or empty,
    // never a filtered subset. The bounds check covers an issued list that is shorter than the
    // tracks.
    if (context.issued && position < context.issued->byRow.size() && context.issued->byRow[position])
        row.trackRef = context.issued->byRow[position]->rawValue;
    return row;
}

StripRow makeStripRow(const ReportContext& context, std::size_t position, const ChannelStripState& strip) {
    StripRow row;
    row.stripIndex = strip.trackIndex;
    row.name = strip.name;
    row.nameReadError = strip.nameReadError;
    row.output = strip.output;
    row.input = strip.input;
    row.inputObservation = strip.inputObservation;
    // An empty plugin list could also mean that nobody read it. The count is given only when
    // strips were requested or the strip records a plugin source or read error.
    if (reportHas(context.request.domains, Domain::strips) || strip.pluginsSource || strip.pluginsReadError) {
        row.pluginCount = static_cast<std::int64_t>(strip.plugins.size());
        row.pluginsSource = strip.pluginsSource;
    }
    if (auto reference = context.capture.stableMixerReference(position))
        row.mixerStripRef = reference->rawValue;
    // Absent slots stay absent and an empty list stays an empty list, so "not read" and "no sends"
    // remain distinct. The full slot list goes along so that repeated ordinals can be detected.
    if (strip.sendSlots) {
        std::vector<SendSlotObservation> slots;
        for (const auto& slot : *strip.sendSlots)
            slots.push_back(censusSendSlot(slot, context.stripEvidence, context.capture, strip, *strip.sendSlots));
        row.sendSlots = std::move(slots);
    }
    row.observedTypeLabel = context.capture.stableTypeLabel(strip);
    // Checked input and bus numbers are attached only to a strip with a settled Mixer reference,
    // so a reader can tell which strip the evidence belongs to.
    if (row.mixerStripRef) {
        row.checkedInput = context.capture.checkedInputObservations(strip, context.stripEvidence);
        row.observedBusNamespace = observedOutputBusNamespace(strip, context.capture, context.stripEvidence);
    }
    return row;
}

// Chooses the coverage from the capture, then computes the witnesses from its own copy of the
// rows. The order of the rules matters: each one up to the last branch stops the chain with a
// single reason, and only the last branch collects several.
TracksSection buildTracks(const ReportContext& x, std::vector<TrackRow> rows) {
    TracksSection section;
    const auto& c = x.capture;
    const auto& working = x.workingTracks;
    // An unrequested domain says so even when the capture is unstable, since this test comes
    // before the stability test.
    if (!x.tracksWanted) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::domainNotRequested};
    } else if (x.stability) {
        section.coverage = Coverage::unstable;
        section.reasons = {*x.stability};
    } else if (x.fresh && !x.fresh->tracks) {
        // The fresh read was made but returned no track list at all. An empty list does not land
        // here; it is handled below as an unverified empty population.
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::freshTrackReadUnavailable};
    } else if (!c.before.hasDocument) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::noDocument};
    } else if (c.tracksFetchedAt == distantPast) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::noLiveTrackReadYet};
    } else if (x.contamination) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::inspectorSubtreeContamination};
    } else if (x.referencesMissing) {
        section.coverage = Coverage::unstable;
        section.reasons = {Reason::targetSnapshotStale};
    } else {
        // From here on each shortfall adds a reason without ending the chain. Most of the
        // whole-population checks are skipped when the selected tracks were observed directly,
        // because hidden or collapsed tracks do not weaken that proof.
        auto& r = section.reasons;
        const bool selection = x.selectionObserved;
        if (c.before.axOccluded)
            reportAppend(r, Reason::axOccluded);
        if (working.empty() && !selection)
            reportAppend(r, Reason::unverifiedEmpty);
        // Only an age above thirty seconds counts as stale; exactly thirty still passes.
        if (c.endedAt - c.tracksFetchedAt > std::chrono::seconds(30))
            reportAppend(r, Reason::trackCacheStale);
        if (!selection && std::any_of(working.begin(), working.end(),
                                      [](const TrackState& t) { return t.stackCollapsed == std::optional(true); }))
            reportAppend(r, Reason::collapsedTrackStack);
        if (x.fresh && !selection && x.fresh->hiddenTracksShown == std::optional(false))
            reportAppend(r, Reason::hiddenTracksUnobserved);
        if (!selection) {
            // Tests for an absent header state, not a false one: a track read as "not a header"
            // raises no reason.
            if (std::any_of(working.begin(), working.end(), [](const TrackState& t) { return !t.isStackHeader; }))
                reportAppend(r, Reason::stackStateUnreadable);
            // Without a count from the project file nothing shows how many tracks there should be,
            // so hidden tracks cannot be ruled out. An unbound file is named first as the cause.
            if (!c.fileTrackCount) {
                if (c.projectFileNotBound)
                    reportAppend(r, Reason::projectFileNotBound);
                reportAppend(r, Reason::hiddenTracksUnobserved);
            } else if (*c.fileTrackCount != static_cast<int>(working.size())) {
                // For example, a file count of 12 against 10 working tracks is a gap. With equal
                // counts, a fresh read that saw the whole list on a single page is still needed,
                // or the count remains the only witness to the end.
                reportAppend(r, Reason::trackReadbackGap);
            } else if (!(x.fresh && x.fresh->populationEndSource == std::optional<std::string>("ax_all_shown_single_page"))) {
                reportAppend(r, Reason::countIsTheOnlyEndWitness);
            }
        }
        // An empty list cannot confirm a selection, and one track with an unread selection state
        // leaves the membership open.
        if (x.request.scope == Scope::selection &&
            (working.empty() ||
             std::any_of(working.begin(), working.end(), [](const TrackState& t) { return !t.selectionReadback; })))
            reportAppend(r, Reason::selectionStateUnverified);
        // Complete means that not one check above raised a reason.
        section.coverage = r.empty() ? Coverage::complete : Coverage::partial;
    }

    // Drops unselected rows and also rows whose selection was not read. Row numbers keep their
    // original positions: if rows 2 and 5 of ten are selected, the witnesses below give first 2,
    // last 5 and count 2.
    if (x.request.scope == Scope::selection)
        std::erase_if(rows, [](const TrackRow& row) { return row.isSelected != std::optional(true); });
    auto& w = section.witnesses;
    if (!rows.empty()) {
        w.firstRow = rows.front().row;
        w.lastRow = rows.back().row;
    }
    w.count = static_cast<std::int64_t>(rows.size());
    // The file's count is compared with all working tracks, not with the rows left after the
    // selection filter, so a small selection does not look like a mismatch.
    if (c.fileTrackCount) {
        w.expectedCount = *c.fileTrackCount;
        w.expectedCountSource = "project_file";
        w.expectedCountMatchesRail = *c.fileTrackCount == static_cast<int>(working.size());
    }
    if (x.freshStable()) {
        w.hiddenTracksShown = x.fresh->hiddenTracksShown;
        w.populationEndSource = x.fresh->populationEndSource;
    }
    if (x.selectionObserved)
        w.selectionMembershipSource = "ax_selected_children";
    // The issued references already know which indices were listed more than once. Otherwise the
    // ids are counted here, and the ordered map gives them in ascending order: ids 1, 2, 2, 3
    // yield just 2.
    if (x.issued) {
        section.ambiguousTrackIndices = x.issued->ambiguousTrackIndices;
    } else {
        std::map<std::int64_t, int> seen;
        for (const auto& t : working)
            ++seen[t.id];
        for (const auto& [id, count] : seen)
            if (count >= 2)
                section.ambiguousTrackIndices.push_back(id);
    }
    // These are positions in the unfiltered list, not track ids, and they are recorded in
    // selection scope too.
    for (std::size_t i = 0; i < working.size(); ++i)
        if (working[i].stackCollapsed == std::optional(true))
            section.collapsedStackRows.push_back(static_cast<std::int64_t>(i));
    section.rows = std::move(rows);
    return section;
}

// Needs the fresh population and its owned selection to be present; ownedProof tests both before
// calling. The binding must occur exactly once on each side.
bool reportOwnedStripIsUnique(const ReportContext& x, const AXMixerStripBinding::Binding& binding) {
    const auto& owned = *x.fresh->ownedMixerSelectedPopulation;
    const auto inOwned = std::count_if(owned.begin(), owned.end(),
                                       [&](const AXMixerStripBinding::Binding& b) { return b.equals(binding); });
    const auto& strips = x.capture.channelStrips;
    const auto inCapture = std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding);
    });
    return inOwned == 1 && inCapture == 1;
}

// A presentation read with a mode and all eight filters read; `unfiltered` when it shows every strip.
std::optional<bool> reportPresentationUnfiltered(const std::optional<MixerPresentation>& presentation) {
    // Gives three answers: absent when something was not read, true when every strip is shown, and
    // false when the view is known to be filtered.
    if (!presentation || !presentation->mode || !presentation->typeFilters || presentation->typeFilters->size() != 8)
        return std::nullopt;
    bool allTrue = true;
    for (const auto& [key, value] : *presentation->typeFilters) {
        // One unread filter makes the whole answer unknown, even if another filter was already
        // read as off.
        if (!value)
            return std::nullopt;
        allTrue = allTrue && *value;
    }
    return *presentation->mode == "all" && allTrue;
}

StripsSection buildStrips(const ReportContext& x, std::vector<StripRow> rows) {
    StripsSection section;
    const auto& c = x.capture;
    // Proves that the captured strips are the whole mixer. The two lists have equal size and each
    // owned binding matches exactly one strip, so with 12 bindings and 12 strips no strip is left
    // over. The view must also have been restored, with hidden tracks shown and no filter active.
    auto ownedProof = [&] {
        if (!x.freshStable() || x.fresh->uiEffects.restoration != "restored" ||
            x.fresh->hiddenTracksShown != std::optional(true) || !x.fresh->ownedMixerSelectedPopulation ||
            x.fresh->ownedMixerSelectedPopulation->empty() ||
            x.fresh->ownedMixerSelectedPopulation->size() != c.channelStrips.size())
            return false;
        for (const auto& binding : *x.fresh->ownedMixerSelectedPopulation)
            if (!reportOwnedStripIsUnique(x, binding))
                return false;
        return reportPresentationUnfiltered(x.fresh->mixerPresentation) == std::optional(true);
    };
    if (!x.stripsWanted) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::domainNotRequested};
    } else if (x.stability) {
        section.coverage = Coverage::unstable;
        section.reasons = {*x.stability};
    } else if (x.fresh && !x.fresh->strips) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::freshStripReadUnavailable};
    } else if (x.mixerSource == "mixer_not_visible") {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::mixerNotVisible};
    } else if (c.needsReferenceIssuance()) {
        // Missing references make the strips unstable before their age is looked at, so a stale
        // cache with missing references reports the reference problem.
        section.coverage = Coverage::unstable;
        section.reasons = {Reason::targetSnapshotStale};
    } else if (x.mixerSource == "cache_stale") {
        section.coverage = Coverage::partial;
        section.reasons = {Reason::mixerCacheStale};
    } else if (ownedProof()) {
        section.coverage = Coverage::complete;
    } else if (auto unfiltered = reportPresentationUnfiltered(x.fresh ? x.fresh->mixerPresentation : std::nullopt)) {
        // Without a fresh population there is no presentation to read, so this falls through to
        // mixerFiltersUnread. Even an unfiltered view gives only partial coverage, because nothing
        // but the count shows where the list ends.
        section.coverage = Coverage::partial;
        section.reasons = *unfiltered ? std::vector<Reason>{Reason::countIsTheOnlyEndWitness}
                                      : std::vector<Reason>{Reason::mixerPresentationFiltered,
                                                            Reason::countIsTheOnlyEndWitness};
    } else {
        section.coverage = Coverage::partial;
        section.reasons = {Reason::mixerFiltersUnread};
    }
    section.witnesses.count = static_cast<std::int64_t>(c.channelStrips.size());
    if (x.fresh)
        section.witnesses.presentation = x.fresh->mixerPresentation;
    // Only ownedProof can have set complete, and it has tested both the fresh population and the
    // owned selection dereferenced here.
    if (section.coverage == Coverage::complete) {
        section.witnesses.expectedCount = static_cast<std::int64_t>(x.fresh->ownedMixerSelectedPopulation->size());
        section.witnesses.populationEndSource = "ax_owned_mixer_select_all";
    }
    section.rows = std::move(rows);
    return section;
}

// Returns the position of the one track with this binding, or nothing for zero or several. The
// position is also used to index the track rows, so those must still be unfiltered.
std::optional<std::size_t> reportUniqueTrackPosition(const ReportContext& x, const AXTrackBinding::Binding& binding) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < x.workingTracks.size(); ++i) {
        const auto& t = x.workingTracks[i];
        if (!t.physicalBinding || !t.physicalBinding->equals(binding))
            continue;
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

// Turns the observed track and strip pairs into rows, all or nothing: a pair that cannot be
// resolved discards every row collected so far and returns the initial section with its default
// reason.
DomainSection buildAssociations(const ReportContext& x, const TracksSection& tracks,
                                const std::vector<TrackRow>& trackRows) {
    auto section = unavailableSection(Reason::noObservedAssociationEvidence, x.stability);
    if (x.stability || !x.request.allowUINavigation || !reportHas(x.request.domains, Domain::associations) ||
        !x.fresh || x.fresh->selectionAssociations.empty())
        return section;
    std::vector<AssociationRow> rows;
    std::vector<const AXTrackBinding::Binding*> seen;
    const auto& strips = x.capture.channelStrips;
    for (const auto& pair : x.fresh->selectionAssociations) {
        auto trackPosition = reportUniqueTrackPosition(x, pair.track);
        std::optional<std::size_t> stripPosition;
        std::size_t stripMatches = 0;
        // On several matches the position holds the last one, so it may be used only after the
        // count is known to be one.
        for (std::size_t i = 0; i < strips.size(); ++i)
            if (strips[i].physicalBinding && strips[i].physicalBinding->equals(pair.strip)) {
                stripPosition = i;
                ++stripMatches;
            }
        if (!trackPosition || stripMatches != 1)
            return section;
        // A track observed twice would have two associations, so the whole set is refused.
        if (std::any_of(seen.begin(), seen.end(), [&](const auto* b) { return b->equals(pair.track); }))
            return section;
        seen.push_back(&pair.track);
        const auto& row = trackRows[*trackPosition];
        // A settled Mixer reference is required as well as the track's own, since a row identifies
        // both ends by reference.
        auto mixer = x.capture.stableMixerReference(*stripPosition);
        if (!row.trackRef || !mixer)
            return section;
        // The selection filter comes after the checks, so an unselected pair that fails to resolve
        // still discards the whole result.
        if (x.request.scope == Scope::selection &&
            x.workingTracks[*trackPosition].selectionReadback != std::optional(true))
            continue;
        rows.push_back({x.workingTracks[*trackPosition].id, *row.trackRef, mixer->rawValue, pair.source});
    }
    if (rows.empty())
        return section;
    // Each row stands for a different track, so equal sizes mean every track has its strip: with
    // five tracks, five rows are complete and four are partial. Complete track coverage is also
    // needed, or unseen tracks would go unnoticed.
    if (x.request.scope == Scope::wholeProject && tracks.coverage == Coverage::complete &&
        rows.size() == x.workingTracks.size()) {
        section.coverage = Coverage::complete;
        section.reasons = {};
    } else {
        section.coverage = Coverage::partial;
        section.reasons = {Reason::associationPopulationNotObserved};
    }
    section.rows = std::move(rows);
    return section;
}

// The stack -> child links of the full rows whose children are known to be direct; nothing when they
// contradict each other or form a loop.
std::optional<std::map<std::string, std::string>> disclosureParentMap(const std::vector<DisclosureExposureRow>& rows) {
    // Keyed by child, so each track can have one parent at most and a chain can be followed
    // upwards by repeated lookup.
    std::map<std::string, std::string> parents;
    for (const auto& row : rows) {
        // Rows whose children may include deeper descendants are skipped, not treated as
        // contradictions.
        if (row.directChildrenSource != std::optional<std::string>("owned_disclosure_closed_descendants") ||
            !row.directChildTrackRefs)
            continue;
        const auto& children = *row.directChildTrackRefs;
        std::set<std::string> distinct(children.begin(), children.end());
        if (distinct.size() != children.size())
            return std::nullopt;
        for (const auto& child : children) {
            // A direct child must be among the tracks the same row exposed, and a stack cannot be
            // its own child.
            if (std::find(row.exposedTrackRefs.begin(), row.exposedTrackRefs.end(), child) == row.exposedTrackRefs.end() ||
                child == row.stackRef)
                return std::nullopt;
            // Seeing the same link again is harmless; a second, different parent for one child
            // contradicts the first.
            auto existing = parents.find(child);
            if (existing != parents.end() && existing->second != row.stackRef)
                return std::nullopt;
            parents[child] = row.stackRef;
        }
    }
    // Walks upwards from each child and stops when a parent repeats. With a under b and b under a,
    // the walk from a adds b and then meets a again, so the map is refused.
    for (const auto& [start, parent] : parents) {
        std::set<std::string> visited{start};
        for (auto at = parents.find(start); at != parents.end(); at = parents.find(at->second))
            if (!visited.insert(at->second).second)
                return std::nullopt;
    }
    return parents;
}

// Counts the steps up to a track without a parent: with c under b and b under a, c has depth 2, b
// has 1 and a has 0. The map must be free of loops or the walk would not end, which is why only
// maps from disclosureParentMap are passed in.
std::int64_t reportDepth(const std::map<std::string, std::string>& parents, const std::string& reference) {
    std::int64_t depth = 0;
    for (auto at = parents.find(reference); at != parents.end(); at = parents.find(at->second))
        ++depth;
    return depth;
}

// Tries two proofs: a project without any stack, then one whose stacks were opened and read. It
// writes parents and depths into the caller's rows, which must still match the working tracks
// position by position.
DomainSection buildHierarchy(const ReportContext& x, const TracksSection& tracks, std::vector<TrackRow>& trackRows) {
    auto section = unavailableSection(Reason::parentDepthNotObserved, x.stability);
    if (x.stability)
        return section;
    const auto& working = x.workingTracks;
    const bool whole = x.request.scope == Scope::wholeProject;
    // A set drops repeats, so equal sizes mean that every row has a reference and no two rows
    // share one.
    auto everyRowReferencedDistinctly = [&] {
        std::set<std::string> refs;
        for (const auto& row : trackRows) {
            if (!row.trackRef)
                return false;
            refs.insert(*row.trackRef);
        }
        return refs.size() == working.size();
    };

    // Flat proof.
    if (whole && reportHas(x.request.domains, Domain::hierarchy) && tracks.coverage == Coverage::complete &&
        x.freshStable() && x.fresh->disclosureExposures.empty() && !working.empty() &&
        std::all_of(working.begin(), working.end(),
                    [](const TrackState& t) { return t.isStackHeader == std::optional(false) && t.physicalBinding; }) &&
        everyRowReferencedDistinctly()) {
        // No track is a stack header and the population is complete, so each one is at the top
        // level. The parent stays absent, and its source records that this absence was proved.
        for (auto& row : trackRows) {
            row.parentSource = "ax_complete_flat_population";
            row.observedDepth = 0;
            row.depthSource = "ax_complete_flat_population";
        }
        // With no exposures present, the guard below returns this complete section as it stands.
        section.coverage = Coverage::complete;
        section.reasons = {};
    }

    // Held disclosure exposures.
    if (!x.request.allowUINavigation || !reportHas(x.request.domains, Domain::hierarchy) ||
        (tracks.coverage != Coverage::complete && tracks.coverage != Coverage::partial) || !x.fresh ||
        x.fresh->disclosureExposures.empty())
        return section;
    // Resolves a binding to a reference only when exactly one working track has it and that
    // track's row carries a reference.
    auto uniqueReference = [&](const AXTrackBinding::Binding& binding) -> std::optional<std::string> {
        auto position = reportUniqueTrackPosition(x, binding);
        if (!position || !trackRows[*position].trackRef)
            return std::nullopt;
        return trackRows[*position].trackRef;
    };
    // The full list keeps every exposure for the link checks and the proof; the reported list
    // keeps only what the scope allows. Checking links on the reduced list could hide a
    // contradiction.
    std::vector<DisclosureExposureRow> full, reported;
    for (const auto& exposure : x.fresh->disclosureExposures) {
        // One stack or exposed track that cannot be resolved gives up the whole domain; no row has
        // been changed by this loop at that point.
        auto stack = uniqueReference(exposure.stack);
        if (!stack)
            return section;
        std::vector<std::string> exposed;
        for (const auto& binding : exposure.exposed) {
            // A track may not be exposed by itself, nor appear twice under one stack.
            auto reference = uniqueReference(binding);
            if (!reference || *reference == *stack ||
                std::find(exposed.begin(), exposed.end(), *reference) != exposed.end())
                return section;
            exposed.push_back(*reference);
        }
        auto makeRow = [&](std::vector<std::string> references) {
            DisclosureExposureRow row;
            row.stackRef = *stack;
            row.exposedTrackRefs = references;
            // The exposed tracks count as direct children only if the stacks among them were
            // closed; an open one would also show its own children in the same list.
            if (exposure.revealedStacksWereClosed) {
                row.directChildTrackRefs = references;
                row.directChildrenSource = "owned_disclosure_closed_descendants";
            }
            return row;
        };
        full.push_back(makeRow(exposed));
        std::vector<std::string> surviving;
        for (const auto& reference : exposed) {
            if (whole) {
                surviving.push_back(reference);
                continue;
            }
            // In selection scope a child survives only if its selection was read as true. The
            // stack itself is not tested, so it can be reported for its selected children while
            // not selected.
            for (std::size_t i = 0; i < trackRows.size(); ++i)
                if (trackRows[i].trackRef == reference && working[i].selectionReadback == std::optional(true))
                    surviving.push_back(reference);
        }
        // An exposure with no surviving track is left out of the report but stays in the full
        // list.
        if (!surviving.empty())
            reported.push_back(makeRow(surviving));
    }
    if (reported.empty())
        return section;
    auto parents = disclosureParentMap(full);
    // The links contradict each other, so the claims about direct children are withdrawn while the
    // exposures themselves, which were observed, are kept. No parent has been written to the rows
    // yet.
    if (!parents) {
        for (auto& row : reported) {
            row.directChildTrackRefs.reset();
            row.directChildrenSource.reset();
        }
        section.coverage = Coverage::partial;
        section.reasons = {Reason::parentDepthNotObserved, Reason::hierarchyLinksInconsistent};
        section.disclosureExposures = std::move(reported);
        section.rows.reset();
        return section;
    }
    // Parents are filled in for the whole project only; in selection scope a row's parent might
    // not be among the rows returned.
    if (whole)
        for (auto& row : trackRows)
            if (row.trackRef)
                if (auto parent = parents->find(*row.trackRef); parent != parents->end()) {
                    row.parent = parent->second;
                    row.parentSource = "owned_disclosure_closed_descendants";
                }
    // A provisional result: parent links and exposures are kept at this level even if the
    // completeness proof below fails.
    section.coverage = Coverage::partial;
    section.reasons = {Reason::parentDepthNotObserved};
    section.disclosureExposures = reported;

    // Complete disclosure proof.
    std::set<std::string> stacks, headers;
    // Every known header must have been opened, and nothing else may have been treated as a stack.
    // With headers A and D but an exposure for A alone, the sets differ and the domain stays
    // partial.
    for (const auto& row : full)
        stacks.insert(row.stackRef);
    for (std::size_t i = 0; i < working.size(); ++i)
        if (working[i].isStackHeader == std::optional(true) && trackRows[i].trackRef)
            headers.insert(*trackRows[i].trackRef);
    // Each condition closes a gap: an incomplete track list, an unread header state, a missing or
    // shared reference, an unopened stack, or an exposure that may mix in deeper descendants. Any
    // one of them could make a depth wrong.
    const bool proven =
        whole && tracks.coverage == Coverage::complete && x.freshStable() &&
        std::all_of(working.begin(), working.end(),
                    [](const TrackState& t) { return t.isStackHeader.has_value() && t.physicalBinding; }) &&
        everyRowReferencedDistinctly() && stacks == headers &&
        std::all_of(full.begin(), full.end(), [](const DisclosureExposureRow& row) {
            return row.directChildTrackRefs &&
                   row.directChildrenSource == std::optional<std::string>("owned_disclosure_closed_descendants");
        });
    if (!proven)
        return section;
    for (auto& row : trackRows) {
        if (!row.trackRef)
            continue;
        // With B and C under stack A and a separate track D, B and C get depth 1, and A and D get
        // 0.
        row.observedDepth = reportDepth(*parents, *row.trackRef);
        row.depthSource = "ax_complete_disclosure_population";
        // Having no parent is a proved result here, so it gets a source; rows with a parent keep
        // the source written earlier.
        if (!parents->contains(*row.trackRef))
            row.parentSource = "ax_complete_disclosure_population";
    }
    section.coverage = Coverage::complete;
    section.reasons = {};
    return section;
}

// Maps how the project reference was issued to a status. Name, path and epoch are filled in
// whatever the status, while the reference itself is given only when it was issued.
ProjectSection buildProject(const Capture& c) {
    ProjectSection project;
    if (!c.referencesEnabled) {
        project.status = ProjectStatus::referencesDisabled;
    } else if (!c.projectIssuance) {
        project.status = ProjectStatus::unobserved;
    } else if (const auto* issued = std::get_if<ProjectIssuance::Issued>(&c.projectIssuance->outcome)) {
        project.status = ProjectStatus::issued;
        project.projectRef = issued->reference.rawValue;
    } else if (std::holds_alternative<ProjectIssuance::Stale>(c.projectIssuance->outcome)) {
        project.status = ProjectStatus::stale;
    } else {
        project.status = ProjectStatus::unobserved;
    }
    project.name = c.project.name;
    project.filePath = c.project.filePath;
    project.projectEpoch = c.projectEpoch;
    // The generation comes from the registry snapshot and stays absent when the capture took none,
    // so it cannot be mistaken for generation zero.
    if (c.targetSnapshot)
        project.topologyGeneration = c.targetSnapshot->topologyGeneration;
    return project;
}

Coverage reportSectionCoverage(const Report& report, Domain domain) {
    switch (domain) {
    case Domain::tracks: return report.tracks.coverage;
    case Domain::strips: return report.strips.coverage;
    case Domain::associations: return report.associations.coverage;
    case Domain::hierarchy: return report.hierarchy.coverage;
    // Routing and color sections exist only when requested; a missing one counts as unavailable.
    case Domain::routing: return report.routing ? report.routing->coverage : Coverage::unavailable;
    case Domain::color: return report.color ? report.color->coverage : Coverage::unavailable;
    }
    return Coverage::unavailable;
}

} // namespace

std::string mixerDataSource(Date fetchedAt, Date now, double maxAgeSeconds) {
    // The distant past stands for "never fetched" and has to be tested first, or it would simply
    // look like a very old cache.
    if (fetchedAt <= distantPast)
        return "mixer_not_visible";
    // The limit is inclusive: with a maximum of 5.0, an age of 5.0 seconds is still ax_poll and
    // 5.1 is cache_stale.
    return secondsBetween(fetchedAt, now) <= maxAgeSeconds ? "ax_poll" : "cache_stale";
}

DomainSection unavailableSection(Reason defaultReason, const std::optional<Reason>& stability) {
    DomainSection section;
    // A stability reason replaces both the coverage and the default reason, so the section carries
    // exactly one reason either way.
    section.coverage = stability ? Coverage::unstable : Coverage::unavailable;
    section.reasons = {stability.value_or(defaultReason)};
    return section;
}

std::vector<Domain> incompleteDomains(const std::vector<Domain>& domains, const Report& report) {
    // Keeps the order of the request. Partial, unstable and unavailable all count as incomplete.
    std::vector<Domain> out;
    for (auto domain : domains)
        if (reportSectionCoverage(report, domain) != Coverage::complete)
            out.push_back(domain);
    return out;
}

// Only the build order ties the domains together: associations and hierarchy need the coverage of
// the tracks section, and the overall verdict needs every section in place.
Report makeReport(const Request& request, const Capture& capture) {
    const ReportContext x(request, capture);
    Report report;
    report.snapshotId = capture.captureID;
    report.scope = request.scope;
    report.requestedDomains = request.domains;

    // These rows stay unfiltered until the hierarchy is done, because associations and hierarchy
    // index them by working-track position. Hence buildTracks gets a copy, while the strip rows
    // can be moved.
    std::vector<TrackRow> trackRows;
    for (std::size_t i = 0; i < x.workingTracks.size(); ++i)
        trackRows.push_back(makeTrackRow(x, i, x.workingTracks[i]));
    std::vector<StripRow> stripRows;
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        stripRows.push_back(makeStripRow(x, i, capture.channelStrips[i]));

    // The tracks coverage first, the rows after the hierarchy has filled in parents and depths.
    report.tracks = buildTracks(x, trackRows);
    report.strips = buildStrips(x, std::move(stripRows));
    report.associations = buildAssociations(x, report.tracks, trackRows);
    report.hierarchy = buildHierarchy(x, report.tracks, trackRows);
    // Repeats the filter buildTracks applied to its own copy, so the final rows agree with the
    // witnesses it computed.
    if (x.request.scope == Scope::selection)
        std::erase_if(trackRows, [](const TrackRow& row) { return row.isSelected != std::optional(true); });
    report.tracks.rows = std::move(trackRows);
    if (reportHas(request.domains, Domain::routing))
        report.routing = capture.routingSection(x.stability.has_value());
    if (reportHas(request.domains, Domain::color))
        report.color = unavailableSection(Reason::colorDeferredToIssue970, x.stability);
    // Must follow all the sections, since it reads their coverage; only requested domains can make
    // the report incomplete.
    report.overall.incompleteDomains = incompleteDomains(request.domains, report);
    report.overall.complete = report.overall.incompleteDomains.empty();

    report.project = buildProject(capture);
    report.capture.beganAt = formatISO8601Fractional(capture.beganAt);
    report.capture.endedAt = formatISO8601Fractional(capture.endedAt);
    const auto& d = request.domains;
    // Without a fresh read the sources describe the cache. With one, each source tells apart a
    // domain nobody asked for, one that was read and one whose read gave nothing.
    if (!x.fresh) {
        report.sources.tracks = "ax_poll_cache";
        report.sources.strips = x.mixerSource;
    } else {
        const bool tracksAsked =
            reportHas(d, Domain::tracks) || reportHas(d, Domain::hierarchy) || reportHas(d, Domain::associations);
        const bool stripsAsked =
            reportHas(d, Domain::strips) || reportHas(d, Domain::routing) || reportHas(d, Domain::associations);
        report.sources.tracks = !tracksAsked ? "not_requested" : x.fresh->tracks ? "ax_request_read" : "ax_request_unavailable";
        report.sources.strips = !stripsAsked ? "not_requested" : x.fresh->strips ? "ax_request_read" : "ax_request_unavailable";
    }
    // Effects on the interface can come only from a fresh read, so a report built from the cache
    // states that there was no navigation.
    if (x.fresh) {
        report.uiEffects = x.fresh->uiEffects;
        report.presentationObservation = x.fresh->presentationObservation;
        if (x.fresh->hostObservation)
            report.hostObservation = *x.fresh->hostObservation;
    } else {
        report.uiEffects = noNavigationEffects();
    }
    return report;
}

} // namespace corvane::SessionPopulationObservation
