// The sort goal's reads: the leaf order the arrange window shows now, in the captured entries, proved
// against everything the sort was captured under; the order as saga evidence; and the one write, the
// tracks tool's verified sort run with the repair bound. Nothing here logs or throws.

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;
namespace E = AXLogicProElements;

namespace {

// The checkpoint returns a value when the work has to stop, so an empty result passes. An
// exception counts as a stop.
bool trackOrderCheckpointPasses() {
    try {
        return !SessionPopulationObservation::checkAcquisitionCheckpoint();
    } catch (...) {
        return false;
    }
}

// The captured rows were read under one interface runtime; their bindings carry it.
const E::Runtime* trackOrderRuntime(const SortTask& task) {
    // The first row speaks for all of them. The pointer leads into the task's own row and is good
    // only as long as the task is.
    if (task.rows.empty() || !task.rows.front().physicalBinding) return nullptr;
    return &task.rows.front().physicalBinding->runtime;
}

bool transportIsCaptured(const E::ObservedTransportActivity& now,
                         const SessionPopulationObservation::PresentationBinding& binding) {
    // Playing or recording refuses whatever the capture held. The control bar and both buttons
    // must also be the captured elements themselves, not merely similar ones.
    if (!binding.transport || now.isPlaying || now.isRecording) return false;
    const auto& captured = *binding.transport;
    return now.controlBar == captured.controlBar && now.play == captured.play && now.record == captured.record;
}

} // namespace

// Compares process, focused application, app element, window, title and document with the binding,
// in that order, and stops at the first difference. readTrackLeafOrder runs it at both ends of its
// read.
bool ApprovedRepair::sortPresentationIsCurrent(const E::Runtime& runtime,
                                               const SessionPopulationObservation::PresentationBinding& binding) {
    // A runtime that gives no process ID matches only a binding captured without one. The focused
    // process must then read empty too, and the app element is not compared.
    const auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (pid != binding.pid) return false;
    const auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    if (focused != binding.pid) return false;
    if (pid) {
        if (!runtime.ax.axApp || !binding.app || !(runtime.ax.axApp(*pid) == *binding.app)) return false;
    }
    const auto window = E::findMainWindow(runtime);
    if (!window || !(*window == binding.window)) return false;
    const auto title = AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax);
    if (!title || *title != binding.title) return false;
    const auto document = E::documentText(E::readWindowDocument(*window, runtime));
    return document && *document == binding.document;
}

// Gives a track as text that can be compared whatever its id is. A track that cannot be serialised
// gives nothing, which readTrackLeafOrder treats as a mismatch.
std::optional<std::string> ApprovedRepair::trackJSONWithoutID(const TrackState& track) {
    try {
        json object = json::parse(toJSON(track).dump());
        if (!object.is_object()) return std::nullopt;
        object.erase("id");
        // nlohmann's objects keep their keys sorted.
        return object.dump();
    } catch (...) {
        return std::nullopt;
    }
}

// Zero matches mean that a captured track is gone, two that its header is ambiguous; both refuse.
// An empty capture would pass, but readTrackLeafOrder has already refused it for want of a
// runtime.
bool ApprovedRepair::rowsUniquelyBound(const std::vector<TrackState>& captured, const std::vector<AXElement>& current) {
    return std::all_of(captured.begin(), captured.end(), [&](const TrackState& row) {
        return row.physicalBinding && std::count(current.begin(), current.end(), row.physicalBinding->header) == 1;
    });
}

// Returns the tracks as they stand now, paired with the captured entry of each in the same live
// order. One failed proof gives nothing, so a caller never sees a partial order.
std::optional<std::pair<std::vector<TrackState>, std::vector<std::string>>> ApprovedRepair::readTrackLeafOrder() const {
    if (!sortTask || !trackOrderCheckpointPasses()) return std::nullopt;
    const auto& task = *sortTask;
    const auto* runtimePointer = trackOrderRuntime(task);
    if (!runtimePointer) return std::nullopt;
    const auto& runtime = *runtimePointer;
    const auto& binding = task.binding;
    if (!sortPresentationIsCurrent(runtime, binding)) return std::nullopt;
    // A project chooser in front: its title names the chooser and it shows no document.
    if (!E::passesChooserTitleGuard(binding.window, runtime)) return std::nullopt;

    const auto candidates = E::readTrackHeaderCandidates(binding.window, E::kTrackHeaderWalkDepth, runtime.ax);
    if (!candidates.complete()) return std::nullopt;
    const auto& c = *candidates.candidates;
    const auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    // The row count must equal the captured one, because the header check below looks only for
    // captured tracks and would not notice an added one.
    if (!rows.hasRows() || rows.rows.size() != task.rows.size()) return std::nullopt;
    if (!rowsUniquelyBound(task.rows, rows.rows)) return std::nullopt;
    if (!E::verifyTrackHeaderAncestry(rows.rows, binding.window, runtime)) return std::nullopt;

    // The passive header read the census took its rows with, so the encodings compare.
    bool stopped = false;
    // Latches: once the checkpoint has failed, later calls keep answering stop without asking
    // again.
    const auto stop = [&] { return stopped = stopped || !trackOrderCheckpointPasses(); };
    auto [tracks, yielded] =
        AccessibilityChannel::readHeaderTrackStates(rows.rows, binding.window, runtime, nullptr, false, stop);
    // A read that yielded part way may hold only some of the tracks, so it is refused even if
    // tracks came back.
    if (yielded || !tracks || tracks->size() != task.rows.size()) return std::nullopt;
    std::set<std::string> names;
    for (const auto& track : *tracks) {
        // The stack flag must be read as false; an unknown flag refuses just as a stack header
        // does.
        if (track.isStackHeader != std::optional<bool>(false) || !track.physicalBinding) return std::nullopt;
        // Names are the key that joins live tracks to captured rows below, so two equal names
        // would make the order ambiguous.
        if (!names.insert(track.name).second) return std::nullopt;
    }

    const auto transport = E::observeTransportActivity(binding.window, runtime, nullptr);
    if (!transport || !*transport || !transportIsCaptured(**transport, binding)) return std::nullopt;
    const auto locale = E::readInterfaceLocale(runtime);
    if (locale.kind != E::LogicUILocaleRead::Kind::locale || !binding.uiLocale || *binding.uiLocale != locale.locale)
        return std::nullopt;

    std::vector<std::string> order;
    for (const auto& track : *tracks) {
        // Finds the captured row by name and takes its entry. With captured rows Kick, Bass and
        // entries e0, e1, a live order of Bass, Kick gives [e1, e0].
        std::optional<std::size_t> row;
        for (std::size_t i = 0; i < task.rows.size(); ++i) {
            if (task.rows[i].name != track.name) continue;
            // A second captured row with the same name refuses, rather than letting the first one
            // win.
            if (row) return std::nullopt;
            row = i;
        }
        if (!row || *row >= task.before.size()) return std::nullopt;
        // Apart from its id, the track must serialise exactly as captured. A changed position
        // alone passes; a change in another serialised field refuses the whole read.
        const auto read = trackJSONWithoutID(track), captured = trackJSONWithoutID(task.rows[*row]);
        if (!read || !captured || *read != *captured) return std::nullopt;
        order.push_back(task.before[*row]);
    }

    // The reads above take time, so window, document and checkpoint are proven once more;
    // otherwise rows from before and after a switch could be mixed in one answer.
    if (!sortPresentationIsCurrent(runtime, binding) || !trackOrderCheckpointPasses()) return std::nullopt;
    return std::pair{std::move(*tracks), std::move(order)};
}

// False covers both a different order and one that could not be read, so callers cannot take it as
// proof that the order changed.
bool ApprovedRepair::sortOrderHolds() const {
    const auto expected = expectedSortOrder();
    if (!expected) return false;
    const auto read = readTrackLeafOrder();
    return read && read->second == *expected;
}

std::optional<ObservedState> ApprovedRepair::readTrackOrderEvidence(const SagaStep& step) const {
    if (!admitsStep(step) || !cache) return std::nullopt;
    // A written sort that was not proven is read back too: an order that reads unchanged shows the
    // write never took, and the saga then has nothing to undo.
    const bool unproven = sortAttempted && !sortApplied;
    // An unproven write needs its own custody check, because executeSortGoalStep records a new
    // sortSnapshot only for a proven sort.
    const auto custody = [&] { return unproven ? checkUnprovenSortCustody() : checkSortProjectEpoch(); };
    // No log line: a preflight reading the step names the check in its issue.
    const auto refused = [](const char* stage) {
        SagaRefusalReasons::note(std::string("Track order read refused at ") + stage);
        return std::nullopt;
    };
    if (!custody()) return refused("sort_custody");
    const auto read = readTrackLeafOrder();
    if (!read) return refused("leaf_order");
    // Custody is checked on both sides of the read, so the evidence cannot span a change of
    // project or registry.
    if (!custody()) return refused("sort_custody_after_read");
    const auto encoded = encodeStringListJSON(read->second);
    if (!encoded) return refused("order_encoding");
    SagaReadEvidence evidence;
    evidence.readSource = SagaReadSource::axTrackOrder;
    // Once a sort is proven, the project goes by its reissued reference; until then the original
    // one is named.
    evidence.projectReference = (sortProject ? *sortProject : projectRef).rawValue;
    evidence.field = "track_order_json";
    evidence.observed = *encoded;
    evidence.sampledAt = formatISO8601Fractional(cache->now());
    return ObservedState{*encoded, evidence.locator(), evidence};
}

ToolResult ApprovedRepair::dispatchNativeSort(TrackSortCriterion criterion, const std::vector<std::string>& expectedOrder,
                                              const TracksCommand& tracks) {
    const json params = {{"criterion", std::string(TrackSortCriteria::rawValue(criterion))},
                         {"expected_order", expectedOrder},
                         {"confirmed", true}};
    // Carries write_attempted false, so executeSortGoalStep passes this answer on and does not
    // record an attempt.
    if (!tracks)
        return makeFailureToolResult(HonestContract::FailureError::unsupportedState,
                                     "The tracks tool is not bound for this repair; nothing was pressed.",
                                     json{{"write_attempted", false}});
    // The record holds a copy, so it has to be refreshed before binding. The binding lasts until
    // the tool has answered and ends on return, also when the tool throws.
    record_.sortLeafOrder = sortLeafOrder;
    Binding bound(record_);
    return tracks("sort_verified", params);
}

} // namespace corvane::ApprovedSessionRepair
