// The approved repair's canonical output reading: what the source strip's output really is, read
// natively through the checked routing pop-up while the repair proves it still holds the captured
// header and strip and that nothing else in the session moved. It never presses a destination and
// never throws; a refusal answers nothing and is only logged. On the way it keeps the latest proof in
// the repair, takes the Mixer layout once as the restoration baseline, and gives peer strips whose
// read-back the viewport hid one restoration of that layout.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using AC = AccessibilityChannel;

bool sameAssignment(const OutputAssignment& a, const OutputAssignment& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case OutputAssignment::Kind::bus: return a.bus == b.bus;
    case OutputAssignment::Kind::physical: return a.firstPort == b.firstPort && a.secondPort == b.secondPort;
    default: return true;
    }
}

// Ends the reading: the refusal line unless it succeeded, whichever way it returns.
struct RefusalExit {
    const ApprovedRepair& repair;
    const bool& succeeded;
    const std::string& stage;
    ~RefusalExit() { repair.logCanonicalOutputRefusal(succeeded, stage); }
};

} // namespace

void ApprovedRepair::logCanonicalOutputRefusal(bool succeeded, const std::string& stage) const {
    if (succeeded) return;
    if (!outputTask || outputTask->before.kind != OutputAssignment::Kind::bus) {
        // Not logged, but a preflight reading the step is still told where the reading stopped.
        SagaRefusalReasons::note("Canonical output reading refused at " + stage);
        return;
    }
    Log::info("Canonical Bus output reading refused at " + stage, "saga");
    SagaRefusalReasons::note("Canonical Bus output reading refused at " + stage);
}

void ApprovedRepair::adoptOutputRenewal(const SourceRenewal& renewal) {
    outputPair = renewal.pair;
    outputRenewal = renewal;
    outputProof = renewal.observation;
}

ApprovedRepair::CheckedOutputReading ApprovedRepair::readCanonicalOutputStrip(const Pair& pair) {
    static const std::vector<int> timings{1500, 1000, 2000, 80};
    AXMixerStripBinding::HeldBindingScope held(pair.strip);
    return AC::runCheckedRoutingPopup(AC::routingToolRead(
        AC::RoutingReadRequest{AC::RoutingReadRequest::Kind::stripOutput, 0},
        std::make_shared<const AXLogicProElements::Runtime>(pair.track.runtime), timings, {}));
}

std::optional<OutputAssignment> ApprovedRepair::readCanonicalOutput(const CanonicalOutputChecks& checks) {
    std::string stage = "initial_context";
    bool succeeded = false;
    const RefusalExit exit{*this, succeeded, stage};

    const auto task = effectiveOutputTask();
    if (!task) return std::nullopt;
    if (!checkProjectCustody(true)) return std::nullopt;
    const auto resolvesToTaskTrack = [this, &task] {
        if (!registry) return false;
        const auto bound = registry->resolveBinding(task->reference.rawValue);
        return bound && bound->kind == TargetKind::track && bound->physicalTrack &&
               bound->physicalTrack->equals(task->pair.track);
    };
    if (!resolvesToTaskTrack()) return std::nullopt;
    const auto chosenPair = [this, &task] { return outputPair ? *outputPair : Pair(task->pair); };
    auto pair = chosenPair();

    stage = "initial_native_proof";
    auto proof = acquireOutputSourceAssociation(pair.track);
    if (!proof) return std::nullopt;
    outputProof = proof;

    const bool busTask = outputTask && !canonicalBusNumbers(*outputTask).empty();
    if (!outputGeometrySampled && busTask && changingNameGoals().empty()) {
        // Set first: a read that fails or finds nothing is never tried again.
        outputGeometrySampled = true;
        outputOriginalMixerGeometry = proof->readMixerViewportGeometry();
        if (outputOriginalMixerGeometry && !outputOriginalMixerGeometry->frames.empty()) {
            const auto& first = outputOriginalMixerGeometry->frames.front();
            const double minX = std::min(first.origin.x, first.origin.x + first.size.width);
            Log::info("Canonical output restoration baseline retained: first_x=" + BoundedProcessRunner::shortestDecimal(minX), "saga");
        }
    }
    const auto baseline = outputOriginalMixerGeometry;

    if (busTask) {
        stage = "input_prerequisites";
        auto scope = std::make_shared<ReadFocusScope>();
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
            [this, scope] {
                if (scope->proveAnyHeldFocus()) return false;
                return !outputProof || !outputProof->isStillHeld();
            },
            true);
        bool ready = false;
        {
            AXHelpers::HelpReadGuardBinding bound(guard);
            ready = checks.checkCanonicalBusPrerequisites && checks.checkCanonicalBusPrerequisites(scope);
        }
        if (!ready) return std::nullopt;
        stage = "native_proof_after_inputs";
        pair = chosenPair();
        proof = acquireOutputSourceAssociation(pair.track);
        if (!proof) return std::nullopt;
        outputProof = proof;
    }

    stage = "checked_output_and_footprint";
    const auto first = readCanonicalOutputStrip(pair).assignment;
    if (!first) return std::nullopt;
    if (!sameAssignment(*first, task->before) && !(outputAttempted && sameAssignment(*first, task->desired)))
        return std::nullopt;
    const auto footprint = [&checks, &pair](const OutputAssignment& expected) {
        return checks.checkProtectedFootprint && checks.checkProtectedFootprint(pair, expected);
    };
    if (!footprint(*first)) {
        stage = "unavailable_peer_recovery";
        if (!outputPeerReadbackUnavailable || !changingNameGoals().empty() || !baseline || !outputProof)
            return std::nullopt;
        const bool restored = outputProof->restoreMixerViewport(
            *baseline, [this, &resolvesToTaskTrack] { return checkProjectCustody(true) && resolvesToTaskTrack(); },
            [] { return !operationMayContinueWriting(); });
        if (!restored) return std::nullopt;
        stage = "checked_output_after_recovery";
        const auto again = readCanonicalOutputStrip(pair).assignment;
        if (!again || !sameAssignment(*again, *first)) return std::nullopt;
        if (!footprint(*again)) return std::nullopt;
    }

    if (!checkProjectCustody(true)) return std::nullopt;
    succeeded = true;
    return first;
}

} // namespace corvane::ApprovedSessionRepair
