/*
 * Ties one recognized send level step to an adapter and reads that send's level back from the
 * mixer. What a read expects depends on the adapter's progress: the silent level before the
 * change, then the level recorded in the held effect, then the one in the recorded restoration. A
 * read counts only if the project reference holds both before and after it and the level matches
 * exactly. Successful reads remember the track and strip pair, and later reads made before the
 * change must find the same pair.
 */
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

namespace Support = SendSagaStepSupport;
constexpr std::string_view kLevelCommand = "set_send_level_verified";
constexpr std::string_view kLevelLabel = "saga.send_level";

} // namespace

bool SendLevelSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendLevelVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"ordinal", "level_db", "expected_current", "project_ref"}))
        return false;
    // The level texts travel as texts: a hyphen-minus with the digit six, and with U+221E.
    return SagaParamRules::isNonNegativeInteger(step.params, "ordinal") &&
           SagaParamRules::equals(step.params, "level_db", "-6") &&
           SagaParamRules::equals(step.params, "expected_current", "-\u221E") &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetSendLevelVerified, "level_db") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

// Returns null for a plan that is not recognized, so callers must test the pointer. The adapter is
// built from the plan's only step, which then serves as its forward step.
std::shared_ptr<SendLevelSagaAdapter> SendLevelSagaAdapter::initForPlan(const SagaPlan& plan) {
    if (!recognizePlan(plan) || plan.steps.empty()) return nullptr;
    return std::make_shared<SendLevelSagaAdapter>(plan.steps.front());
}

// Whole steps are compared, so a step that differs from the forward one in any other parameter or
// in its target is not handled.
bool SendLevelSagaAdapter::handlesStep(const SagaStep& step) const {
    if (step == forward) return true;
    // The inverse the saga builds from the before-state "-∞", owned only once the change is held.
    return effect && step == Support::withTextParam(forward, "level_db", std::string(silentLevel));
}

std::shared_ptr<OperationTraceContext> SendLevelSagaAdapter::stepContext() { return Support::childContext(kLevelCommand); }

// The trace context stays bound until this function returns, so it covers the whole read.
std::optional<ObservedState> SendLevelSagaAdapter::captureBeforeState(const SagaStep& step, StateCache& cache,
                                                                      TargetRegistry& registry) {
    OperationTraceContext::Binding context(stepContext());
    return readBody(step, cache, registry);
}

std::optional<ObservedState> SendLevelSagaAdapter::readBody(const SagaStep& step, StateCache& cache,
                                                            TargetRegistry& registry) {
    if (!handlesStep(step) || SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
    if (!Support::projectReferenceHolds(forward, registry, kLevelLabel)) return std::nullopt;

    // A recorded restoration takes precedence over the effect, because it describes the later
    // state of the send.
    const Observation* held = restored ? &*restored : effect ? &*effect : nullptr;
    std::optional<Pair> chosen;
    std::int64_t ordinal = 0;
    if (held) {
        // After the compensation started only its own recorded restoration can be read.
        if (!SendLevelWrite::readChangedSendLevel(*held) || (inverseConsumed && !restored)) return std::nullopt;
        chosen = held->pair;
        ordinal = held->snapshot.control.ordinal;
    } else {
        // An attempt without a recorded effect leaves the level unknown, so the starting state can
        // no longer be read.
        if (attempted) return std::nullopt;
        auto retained = Support::retainedPair(forward, cache, registry);
        // The pair is looked up afresh and compared with the one an earlier read kept, so that two
        // reads cannot describe different strips.
        if (!retained || (pair && !Support::samePair(*pair, *retained))) return std::nullopt;
        auto planned = Support::ordinalOf(forward);
        if (!planned) return std::nullopt;
        chosen = retained;
        ordinal = *planned;
    }
    const Pair read = *chosen;

    std::optional<Snapshot> snapshot;
    {
        // Both scopes cover only the snapshot and end with this block, before the checks below
        // run.
        AXMixerStripBinding::HeldBindingScope strip(read.strip);
        AXMixerStripBinding::HeldSelectionPairScope heldPair(read);
        snapshot = SendLevelWrite::captureSendBypassSnapshot(
            ordinal, std::make_shared<const AXLogicProElements::Runtime>(read.track.runtime));
    }
    if (!snapshot) return std::nullopt;
    std::optional<std::string> level;
    // The level stays empty if no slot has this ordinal or the matching slot has no level
    // description; either case fails the comparison below.
    for (const auto& slot : snapshot->slots) {
        if (slot.ordinal != ordinal) continue;
        if (slot.levelDescription) level = AccessibilityChannel::normalizeSemanticSendLevel(*slot.levelDescription);
        break;
    }
    const std::string expected = held ? held->after : std::string(silentLevel);
    if (!level || *level != expected) return std::nullopt;
    if (!AXLogicProElements::findMainWindowMixerArea(read.track.runtime).mixer) return std::nullopt;
    // Once a change is held, a matching level is not enough: the control, assignment, checks and
    // all slots must also equal the recorded ones, so a change to a neighbouring send fails the
    // read.
    if (held && !snapshotMatchesObservation(*snapshot, *held)) return std::nullopt;
    // The reference is checked a second time because the project may have changed while the mixer
    // was being read.
    if (!Support::projectReferenceHolds(forward, registry, kLevelLabel)) return std::nullopt;
    // The pair is stored only after every check has passed, so a failed read leaves the earlier
    // one in place.
    pair = read;
    return Support::observedText(*level, SagaReadSource::axSendSlotFootprint, "send_level_db", read.track);
}

// The observation must itself still yield a changed level before its recorded snapshot is used for
// comparison.
bool SendLevelSagaAdapter::snapshotMatchesObservation(const Snapshot& snapshot, const Observation& observation) {
    const auto& recorded = observation.snapshot;
    return SendLevelWrite::readChangedSendLevel(observation) &&
           AXLogicProElements::AssignedSendMenuControl::equals(snapshot.control, recorded.control) &&
           snapshot.assignment == recorded.assignment && snapshot.checks == recorded.checks &&
           snapshot.slots == recorded.slots;
}

} // namespace corvane
