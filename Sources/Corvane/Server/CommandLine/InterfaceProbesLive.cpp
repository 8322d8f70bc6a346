// The probes' runtime over the Accessibility layer's lookups, the Event List reader and the selector
// atlas.

#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Qualification/Atlas/AtlasCapture.hpp"
#include "Corvane/Qualification/Atlas/AtlasDiff.hpp"
#include "Corvane/Tools/Registry/EventListReadbackCollector.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace corvane {

namespace {

// The reader's raw cells as the probes print them: the column identifier, the slider value and the
// value description (the group slider values are not printed).
EventListProbeRow probeRow(const EventListRow& row) {
    // The result is keyed by the column's id alone, so two columns that shared an id would end as
    // one cell, with the later one kept.
    EventListProbeRow out;
    for (const auto& [column, cell] : row) out[column.id] = EventListCell{cell.sliderValue, cell.valueDescription};
    return out;
}

// Flattens a capture and its diff into the plain record the atlas probe prints. The pair count,
// the dropped entries and the scopes are filled whatever the outcome was; the reason belongs to
// `noBaselines` alone, and the verdict, drifts and unmeasured ids to `diffed` alone, so for the
// other kinds those fields stay empty.
AtlasProbeOutcome probeOutcome(const AtlasQualification::CaptureResult& capture,
                               const AtlasQualification::Outcome& outcome) {
    AtlasProbeOutcome out;
    out.pairs = static_cast<int>(capture.pairs.size());
    out.dropped = capture.dropped;
    for (const auto& pair : capture.pairs) out.scopes.push_back(pair.scope);
    switch (outcome.kind) {
    case AtlasQualification::Outcome::Kind::noBaselines:
        out.kind = AtlasProbeOutcome::Kind::noBaselines;
        out.reason = outcome.reason;
        break;
    case AtlasQualification::Outcome::Kind::notArmed: out.kind = AtlasProbeOutcome::Kind::notArmed; break;
    case AtlasQualification::Outcome::Kind::diffed:
        out.kind = AtlasProbeOutcome::Kind::diffed;
        // The verdict and the drift status are turned into owned strings, so the printing side
        // needs none of the atlas enums.
        out.verdict = std::string(caseName(outcome.verdict));
        for (const auto& drift : outcome.drifts)
            out.drifts.emplace_back(rawValue(drift.selectorID), std::string(rawValue(drift.status)));
        for (auto id : outcome.unmeasured) out.unmeasured.push_back(rawValue(id));
        break;
    }
    return out;
}

} // namespace

// Starts from the runtime without an interface and replaces its closures one by one, so a reader
// not assigned below keeps the answer it has there. The lookups are moved once into a shared
// record that the closures hold together; it lives as long as the last of them, even after the
// caller's runtime is gone.
std::shared_ptr<InterfaceProbeRuntime> InterfaceProbeRuntime::overLookups(AXLogicProElements::Runtime lookups) {
    auto rt = withoutInterface();
    auto shared = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
    rt->probeEventListWindow = [shared]() -> std::expected<EventListWindowReading, std::string> {
        auto probe = EventListReadbackCollector::probeEventListWindow(*shared);
        // The reader's typed error becomes text here, because the probes print the error as they
        // receive it.
        if (!probe) return std::unexpected(describe(probe.error()));
        EventListWindowReading reading;
        reading.totalRows = static_cast<int>(probe->totalRows);
        for (auto index : probe->readableIndices) reading.readableIndices.push_back(static_cast<int>(index));
        // Cells and errors are keyed by the row's index in the list, not by their position in the
        // reading. With readable rows 4 and 9 the map holds the keys 4 and 9, and a failed row 6
        // appears under 6 in `unreadable`.
        for (const auto& [index, row] : probe->rows) reading.cells[static_cast<int>(index)] = probeRow(row);
        for (const auto& [index, error] : probe->unreadable) reading.unreadable[static_cast<int>(index)] = error;
        reading.liveColumns = probe->liveColumns;
        return reading;
    };
    rt->probeEventList = [shared]() -> std::expected<EventListTableReading, std::string> {
        auto probe = EventListReadbackCollector::probeEventList(*shared);
        if (!probe) return std::unexpected(describe(probe.error()));
        EventListTableReading reading;
        reading.liveColumns = probe->liveColumns;
        // These rows carry no index of their own, so their order in the vector is what the reader
        // delivered and must be kept.
        for (const auto& row : probe->rows) reading.rows.push_back(probeRow(row));
        for (const auto& [column, count] : probe->firstRowCellChildren)
            reading.firstRowCellChildren[column] = static_cast<int>(count);
        return reading;
    };
    // Finding the window takes the whole lookup record; the lookups that already receive an
    // element need only its `ax` reader.
    rt->findMainWindow = [shared] { return AXLogicProElements::findMainWindow(*shared); };
    rt->getControlBar = [shared](const ProbeElement& window) { return AXLogicProElements::getControlBar(window, shared->ax); };
    rt->description = [shared](const ProbeElement& e) { return AXHelpers::readStringAttribute(e, "AXDescription", shared->ax); };
    rt->findDescendantByLabel = [shared](const ProbeElement& root, const std::string& role, const std::string& label, int depth) {
        // The given label is the only spelling in the set and the lists beside it stay empty, so
        // together with the strict mode below nothing but that label can match.
        AXLocalePolicy::LabelSet labels{label, {}, "probe argument, matched verbatim", std::nullopt, {}};
        auto match = AXLocalePolicy::findDescendantByLabel(root, role, labels, AXLocalePolicy::MatchMode::exactStrict,
                                                           depth, shared->ax);
        // The count travels with the element because an empty element alone is ambiguous: a count
        // of 0 means nothing matched, a count of 2 means the label was not unique, and the
        // candidates then show which elements competed.
        return LabelLookup{match.element, match.count, match.matches};
    };
    rt->collectDescendants = [shared](const ProbeElement& root, const std::string& role, int depth) {
        std::vector<ProbeElement> found;
        // Only the role is set in the filter; the two empty conditions leave the walk unrestricted
        // otherwise. Matches are appended to `found`, which therefore starts empty on each call.
        AXHelpers::collectDescendants(root, AXHelpers::WalkFilter{role, std::nullopt, std::nullopt}, depth, shared->ax, found);
        return found;
    };
    rt->describeElements = [shared](const std::vector<ProbeElement>& elements) {
        return AXHelpers::describeElements(elements, shared->ax);
    };
    rt->isTrackHeadersGroup = [shared](const ProbeElement& g) { return AXLogicProElements::isTrackHeadersGroup(g, shared->ax); };
    rt->looksLikeTransportContainer = [shared](const ProbeElement& g) {
        return AXLogicProElements::looksLikeTransportContainer(g, shared->ax);
    };
    rt->narrowTransportBar = [shared](const std::vector<ProbeElement>& candidates) {
        return AXLogicProElements::narrowTransportCandidates(candidates, shared->ax);
    };
    rt->playheadPositionLabels = [] { return AXLocalePolicy::playheadPositionGroupLabel().allLabels(); };
    rt->trackHeaders = [shared] { return AXLogicProElements::layoutItemsOfContainer(*shared); };
    rt->resolveHeaderButton = [shared](const std::vector<ProbeElement>& boxes, HeaderButton button) {
        // `arm` is the branch left over after mute and solo, so a button added to the enum would
        // be looked up with the record-enable labels until it gets a branch here.
        const auto& labels = button == HeaderButton::mute   ? AXLocalePolicy::trackMuteButtonLabel()
                             : button == HeaderButton::solo ? AXLocalePolicy::trackSoloButtonLabel()
                                                            : AXLocalePolicy::trackRecordEnableCheckboxLabel();
        return AXLogicProElements::resolveHeaderButtonSelector(boxes, labels.allLabels(), shared->ax);
    };
    rt->resolvePanControl = [shared](const std::vector<ProbeElement>& sliders) {
        return AXLogicProElements::resolvePanControlSelector(sliders, shared->ax);
    };
    // The Mixer area by identifier with the plain census behind it; an area the census could not
    // rule out is reported as unreadable, never as absent.
    rt->findMixerGroup = [shared](const ProbeElement& window) {
        auto found = AXLogicProElements::findMixerGroup(window, shared->ax, false);
        switch (found.kind) {
        case AXLogicProElements::MixerAreaLookup::Kind::found: return MixerLookup{MixerLookup::Kind::found, found.mixer};
        case AXLogicProElements::MixerAreaLookup::Kind::unknown: return MixerLookup{MixerLookup::Kind::readError, {}};
        // Absence shares the return after the switch. It must stay apart from `readError`, since
        // only `none` says that the window has no Mixer area.
        case AXLogicProElements::MixerAreaLookup::Kind::absent: break;
        }
        return MixerLookup{MixerLookup::Kind::none, {}};
    };
    rt->readChildren = [shared](const ProbeElement& e) { return AXLogicProElements::readChildren(e, shared->ax); };
    rt->filterLayoutItems = [shared](const std::vector<ProbeElement>& elements) {
        // Only the items are handed on; the rest of the filter's result does not reach the probes.
        return AXLogicProElements::filterLayoutItems(elements, shared->ax).items;
    };
    rt->volumeFaderSelectorChooses = [shared](const ProbeElement& slider) {
        // The selector works on a list, so the slider is offered to it alone: one element back
        // means it was chosen, an empty answer means it was turned down. This asks about the
        // slider itself, without competition from its neighbours.
        return AXLogicProElements::resolveVolumeFaderSelector({slider}, shared->ax).size() == 1;
    };
    rt->classifiesAsPan = [shared](const ProbeElement& slider) {
        return AXLogicProElements::classifyStripSlider(slider, shared->ax).isPan;
    };
    rt->captureSnapshot = [shared](const ProbeElement& root, int depthLimit, const std::optional<std::string>& label)
        -> std::expected<nlohmann::json, UnavailableService> {
        // The root counts as depth 0, and the walk carries that depth along to compare it with
        // `depthLimit`.
        auto node = AXSnapshot::Node::capture(root, 0, depthLimit, shared->ax);
        // Normalising works on the captured node, so it has to come before the conversion to JSON.
        // Without a label the tree is printed as captured.
        if (label) node = AXSnapshot::Node::normalizedForComparison(node, *label);
        return AXSnapshot::toJSON(node);
    };
    // Tells a caller which scopes need a label passed to `captureSnapshot`; it reads a fixed set
    // and no interface element, hence the empty capture.
    rt->isLabelNormalisedScope = [](const std::string& scope) { return AXSnapshot::labelRestoringScopes().contains(scope); };
    // The baselines named by the process environment against the running desktop Logic Pro, diffed as
    // an armed run would diff them.
    rt->atlasDiff = [shared]() -> std::expected<AtlasProbeOutcome, UnavailableService> {
        std::optional<std::string> directory;
        // An unset variable leaves `directory` empty, while one set to an empty text still yields
        // a present value. The text is copied because the pointer from `getenv` may not survive a
        // later change of the environment.
        if (const char* value = std::getenv(AtlasQualification::baselinesVariable)) directory = std::string(value);
        auto capture = AtlasQualification::compareWithBaselines(directory, LogicProTarget::Operations::live(), shared->ax);
        // The capture is used twice: its pairs and dropped entries feed the diff, and
        // `probeOutcome` reports them again beside the verdict, so both describe the same
        // comparison.
        return probeOutcome(capture, AtlasQualification::diff(true, capture.pairs, capture.dropped));
    };
    return rt;
}

} // namespace corvane
