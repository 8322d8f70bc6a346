// The approved sort inside the saga: Logic Pro's own "Sort Tracks By" run through the tracks tool's
// verified sort, forward to the policy's order or back to the captured one, only while the project,
// the registry and the live order are exactly as approved; after a write the new order is proven and
// the project and track references are issued afresh for the steps that follow.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/State/TrackReferenceIssuance.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;

namespace {

// The answer for a stop with no reported write: a stale target reference with write_attempted
// false, which tells the saga that there is nothing to undo.
ToolResult sortRefusal() {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::staleTargetReference,
                                                        std::nullopt, json{{"write_attempted", false}}),
                          true);
}

// The answer once a write was reported but its outcome could not be proven. write_attempted is
// true here, so the step is not mistaken for one that left the session alone.
ToolResult sortUnverified() {
    return makeToolResult(HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable,
                                                           json{{"write_attempted", true}}),
                          true);
}

// A query that throws counts as cancelled, so a failing cancellation check stops the sort instead
// of letting it go on.
bool taskCancelled() {
    try {
        return SessionPopulationObservation::isCurrentTaskCancelled();
    } catch (...) {
        return true;
    }
}

bool checkpointFails() {
    try {
        return SessionPopulationObservation::checkAcquisitionCheckpoint().has_value();
    } catch (...) {
        return true;
    }
}

// With exceptions turned off, text that does not parse yields a discarded value, which is no
// object. It becomes an empty object, so the lookups in the body simply miss.
json firstTextObject(const ToolResult& result) {
    const auto parsed = json::parse(result.text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

} // namespace

ToolResult ApprovedRepair::executeSortStep(const SagaStep& step) { return executeSortGoalStep(step, goalStepServices.tracks); }

ToolResult ApprovedRepair::executeSortGoalStep(const SagaStep& step, const TracksCommand& tracks) {
    bool written = false;
    try {
        // The direction comes from the repair's own history, not from the step. With before [B, A]
        // and expected [A, B], the first run needs [B, A] live and aims at [A, B]; once a write
        // was reported, the roles swap and the inverse criterion is used.
        const bool restoring = sortAttempted;
        if (!sortTask || !admitsStep(step)) return sortRefusal();
        const auto& task = *sortTask;
        const auto& required = restoring ? task.policy.expectedOrder : task.before;
        const auto& target = restoring ? task.before : task.policy.expectedOrder;
        const auto criterion = restoring ? task.policy.inverseCriterion : task.policy.criterion;
        if (!registry || !checkSortProjectEpoch()) return sortRefusal();

        // A sort is taken back only if the forward one was proven, and at most one inverse is ever
        // dispatched.
        if (restoring && (!sortApplied || sortInverseConsumed)) return sortRefusal();
        auto current = readTrackLeafOrder();
        if (!current || current->second != required) return sortRefusal();
        const auto& [rows, leafOrder] = *current;

        // The step must carry exactly this direction's target order as list text.
        const auto given = step.params.find("expected_order");
        const auto encoded = encodeStringListJSON(target);
        // A missing parameter and an unencodable target agree only with each other; one without
        // the other refuses.
        if (given == step.params.end() || !encoded) {
            if (given != step.params.end() || encoded) return sortRefusal();
        } else if (!given->second.is_string() ||
                   !structurallyEqualJSON(*encoded, given->second, JSONTextEquality::bytes)) {
            return sortRefusal();
        }
        if (!checkSortProjectEpoch()) return sortRefusal();

        // The fixed point for everything up to the write. Each later comparison with it refuses if
        // the registry moved while the interface was being read.
        const TargetRegistrySnapshot snapshot = registry->snapshot();
        const auto split = AccessibilityChannel::splitMainWindowTitle(task.binding.title);
        const std::string projectName = split ? split->first : task.binding.title;
        const auto projectPath = localFileURLPath(document);
        // Used before and after the write with the same name and path, so both project references
        // describe the same project under the epoch passed in.
        const auto projectDescriptor = [&](std::uint64_t epoch) -> std::optional<TargetDescriptor> {
            if (taskCancelled()) return std::nullopt;
            return ProjectIssuance::issueProjectReference(
                projectName, projectPath ? std::optional<std::string_view>(*projectPath) : std::nullopt, epoch);
        };
        const auto descriptor = projectDescriptor(snapshot.projectEpoch);
        if (!descriptor) return sortRefusal();
        // The descriptor carries the snapshot's epoch, so the registry must still equal that
        // snapshot before a reference is issued from it.
        if (taskCancelled() || !(registry->snapshot() == snapshot)) return sortRefusal();
        registry->issueReference(TargetKind::project, *descriptor, descriptor->fingerprint());

        const auto issued = SessionPopulationObservation::issueTrackReferences(rows, *registry, snapshot);
        if (!issued) return sortRefusal();
        std::vector<std::string> references;
        // Turns the target order into references through the live rows. With leafOrder [B, A, C]
        // and target [A, B, C], the references are those of rows 1, 0 and 2. An entry that is not
        // live, or a row without a reference, refuses.
        for (const auto& entry : target) {
            const auto at = std::find(leafOrder.begin(), leafOrder.end(), entry);
            if (at == leafOrder.end()) return sortRefusal();
            const auto row = static_cast<std::size_t>(at - leafOrder.begin());
            if (row >= issued->byRow.size() || !issued->byRow[row]) return sortRefusal();
            references.push_back(issued->byRow[row]->rawValue);
        }
        if (!(registry->snapshot() == snapshot) || !checkSortProjectEpoch()) return sortRefusal();

        // Spent before the dispatch, so an inverse that fails or reports no write cannot be tried
        // again.
        if (restoring) sortInverseConsumed = true;
        // Must be set before the dispatch, because dispatchNativeSort copies it into the record
        // that it binds.
        sortLeafOrder = leafOrder;

        // The help reads of the sort stop with the request; the repair is bound by the dispatch itself.
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>([] { return checkpointFails(); }, false);
        ToolResult answer;
        {
            AXHelpers::HelpReadGuardBinding bound(guard);
            answer = dispatchNativeSort(criterion, references, tracks);
        }
        const json body = firstTextObject(answer);
        const auto attempted = body.find("write_attempted");
        // A missing, non-boolean or false flag counts as no write. The tool's answer goes back
        // unchanged and sortAttempted keeps its value, so a forward sort that pressed nothing does
        // not turn the next call into a restore.
        if (attempted == body.end() || !attempted->is_boolean() || !attempted->get<bool>()) {
            sortLeafOrder.reset();
            return answer;
        }

        // Set before any proof is tried. From here an exception answers unverified, and the next
        // call is a restoring one.
        sortAttempted = true;
        written = true;
        // Where the write left the registry, when it moved it by exactly the tracks tool's generation:
        // the order is then still read back under that custody.
        std::optional<TargetRegistrySnapshot> leftByWrite;
        // Clearing sortApplied makes a later restoring call refuse. The snapshot is kept, empty if
        // the registry moved in an unexpected way, for the custody of an unproven read.
        const auto unverified = [this, &leftByWrite] {
            sortApplied = false;
            sortLeafOrder.reset();
            sortUnprovenSnapshot = leftByWrite;
            return sortUnverified();
        };
        const auto afterWrite = registry->snapshot();
        // The write must leave the epoch alone and raise the topology generation by one: from 7
        // only 8 passes. At 7 or 9 the change cannot be put down to this sort alone, and no
        // snapshot is kept.
        if (afterWrite.projectEpoch != snapshot.projectEpoch ||
            afterWrite.topologyGeneration != snapshot.topologyGeneration + 1)
            return unverified();
        leftByWrite = afterWrite;
        const auto state = body.find("state");
        // The tool's own verdict is necessary but not enough; the order is read again below and
        // must equal the target.
        if (state == body.end() || !state->is_string() || state->get<std::string>() != "A") return unverified();
        const auto after = readTrackLeafOrder();
        if (!after || after->second != target) return unverified();
        const auto renewed = projectDescriptor(snapshot.projectEpoch);
        if (!renewed) return unverified();
        if (taskCancelled() || !(registry->snapshot() == afterWrite)) return unverified();
        const auto project = registry->issueReference(TargetKind::project, *renewed, renewed->fingerprint());
        if (!SessionPopulationObservation::issueTrackReferences(after->first, *registry, afterWrite))
            return unverified();
        if (!(registry->snapshot() == afterWrite)) return unverified();

        // Recorded together, and only after the order, the references and the registry have all
        // held. sortApplied also ends true after a proven restoration, so it means that the last
        // write was proven, not that the approved order is showing.
        sortSnapshot = afterWrite;
        sortProject = project;
        sortApplied = true;
        sortLeafOrder.reset();
        sortUnprovenSnapshot.reset();
        return answer;
    } catch (...) {
        // The flag tells whether a write had been reported when the exception came. After one, the
        // kept snapshot is dropped as well, since the point of failure is unknown.
        if (!written) return sortRefusal();
        sortApplied = false;
        sortLeafOrder.reset();
        sortUnprovenSnapshot.reset();
        return sortUnverified();
    }
}

} // namespace corvane::ApprovedSessionRepair
