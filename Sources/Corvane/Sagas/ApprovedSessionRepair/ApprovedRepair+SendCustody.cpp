// The custody of the repair's canonical Send: the send task of a repair that renames exactly the
// send's source track and moves that send from one Bus to another. Before the Send step is
// dispatched its target is proven again (the registry, the rename's record and Logic Pro's own
// interface must all still name the renamed track), and its first input read opens the receiver
// renewal under an association, a read-focus scope and a help-read guard made for that read alone.
// Nothing here presses anything; every refusal is an answer.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

bool isSendBus(const OutputAssignment& assignment) { return assignment.kind == OutputAssignment::Kind::bus; }

// The registry binds the renamed goal's reference to its header under the approved name; the kind is
// asked only the first time.
bool registryBindsRenamedGoal(const TargetRegistry& registry, const NameGoal& goal, bool checkKind) {
    const auto bound = registry.resolveBinding(goal.reference.rawValue);
    if (!bound) return false;
    if (checkKind && bound->kind != TargetKind::track) return false;
    return bound->physicalTrack && bound->physicalTrack->equals(goal.binding) && bound->descriptor.trackName == goal.name;
}

} // namespace

std::optional<std::vector<std::int64_t>> ApprovedRepair::sendReceiverBuses(const SendTask& task) {
    if (!isSendBus(task.before) || !task.desired) return std::nullopt;
    if (isSendBus(*task.desired) && task.desired->bus != task.before.bus)
        return std::vector<std::int64_t>{task.before.bus, task.desired->bus};
    if (task.desired->kind == OutputAssignment::Kind::stereoOutput) return std::vector<std::int64_t>{task.before.bus};
    return std::nullopt;
}

bool ApprovedRepair::hasCanonicalSendTask() const {
    if (nameGoals.size() != 1) return false;
    const auto changing = changingNameGoals();
    if (changing.size() != 1 || !sendTask) return false;
    const auto& renamed = changing.front();
    if (renamed.reference.rawValue != sendTask->reference.rawValue) return false;
    if (!renamed.binding.equals(sendTask->pair.track)) return false;
    if (!isSendBus(sendTask->before) || !sendTask->desired || !isSendBus(*sendTask->desired)) return false;
    return sendTask->before.bus != sendTask->desired->bus;
}

bool ApprovedRepair::resolveSendTarget(const Pair& pair) {
    try {
        if (!hasCanonicalSendTask() || !isMutationSagaEnabled()) return false;
        if (!pair.track.equals(sendTask->pair.track)) return false;
        if (!checkProjectCustody(false)) return false;
        if (!registry || !registry->resolveProjectReference(projectRef.rawValue)) return false;
        const NameGoal goal = changingNameGoals().front();
        if (!registryBindsRenamedGoal(*registry, goal, true)) return false;
        if (!selectionOriginHolds()) return false;
        if (!heldExclusiveSelectionFocus(pair.strip)) return false;
        const auto record = nameExecutions.find(goal.reference.rawValue);
        if (record == nameExecutions.end() || !record->second.inverse) return false;
        const auto& mirror = record->second.inverse->mirror;
        if (!mirror || !mirror->retainedStripName) return false;
        if (goal.mixerRef && *mirror->retainedStripName != goal.name) return false;
        // The registry again, after the record was read: it must not have moved in between.
        if (!registryBindsRenamedGoal(*registry, goal, false)) return false;
        if (!checkProjectCustody(false)) return false;
        return selectionOriginHolds();
    } catch (...) {
        return false;
    }
}

std::optional<SendRemovalApprovedRepair::SendReadCustody>
ApprovedRepair::initialSendReadCustody(const Pair& pair, const Control& control, const OutputAssignment& current,
                                       const std::optional<Change>& change,
                                       const std::optional<RequiredBeforeState>& carried) {
    const SendReadCustody plain{pair, control, std::nullopt, std::nullopt, std::nullopt};
    if (!sendTask || !isSendBus(sendTask->before)) return plain;
    const auto buses = sendReceiverBuses(*sendTask);
    if (!buses) return plain;

    // The refusal context: until the renewal runs it names the initial custody, nothing checked.
    std::string stage = "initial_custody";
    auto sourceCurrent = std::make_shared<std::string>("not_checked");
    auto suppressed = std::make_shared<bool>(false);
    const auto logRefusal = [&] {
        if (sendRenewalHooks.logSendInputReadRefusal) sendRenewalHooks.logSendInputReadRefusal(suppressed, stage, sourceCurrent);
    };
    const auto refuse = [&]() -> std::optional<SendReadCustody> {
        logRefusal();
        return std::nullopt;
    };
    try {
        const SendTask& task = *sendTask;
        std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal> carriedRenewal;
        if (change) carriedRenewal = change->source;
        if (change && !(sendRenewalHooks.acceptsChangedSendObservation &&
                        sendRenewalHooks.acceptsChangedSendObservation(*change, pair, control, task, current)))
            return refuse();
        if (carriedRenewal &&
            !(sendRenewalHooks.acceptsSourceRenewal && sendRenewalHooks.acceptsSourceRenewal(*carriedRenewal, pair, task)))
            return refuse();
        // Still where it started, or already where it is going.
        const bool atBefore = isSendBus(current) && current.bus == task.before.bus;
        if (!atBefore && !(task.desired && current == *task.desired)) return refuse();
        if (!checkProjectCustody(true)) return refuse();
        if (!pair.track.equals(task.pair.track)) return refuse();

        const auto& strips = task.capture.channelStrips;
        const auto source = std::find_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
            return s.physicalBinding && *s.physicalBinding == task.pair.strip;
        });
        if (source == strips.end() || !source->inputObservation) return refuse();

        auto association = AccessibilityChannel::acquireHeldSelectionAssociation(
            pair.track.window, pair.track.runtime, std::nullopt, false, nullptr, std::nullopt, nullptr, std::nullopt);
        if (!association) return refuse();
        // The Send's track was already the one selection, in the same Mixer and document.
        const bool original = association->originalIndex < association->headers.size() &&
                              association->headers[association->originalIndex] == pair.track.header &&
                              association->mixer == pair.strip.mixer && association->document == document &&
                              association->isStillHeld();
        if (!original) {
            association.reset();
            return refuse();
        }

        auto scope = std::make_shared<ReadFocusScope>();
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
            [scope, association] { return renewalReadStop(*scope, *association); }, true);
        std::optional<std::vector<SendSlotObservation>> decidingBefore;
        std::vector<std::string> decidingChecks;
        if (carried) {
            decidingBefore = carried->footprint;
            decidingChecks = carried->nonRoutingChecks;
        }
        using RenewalCell = std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal>;
        const SendReceiverRenewalArguments arguments{
            .sourceCurrent = sourceCurrent,
            .source = std::make_shared<Pair>(pair),
            .renewal = std::make_shared<RenewalCell>(carriedRenewal),
            .association = association,
            .runtime = pair.track.runtime,
            .task = task,
            .capturedControl = control,
            .stage = &stage,
            .sourceState = *source,
            .scope = scope,
            .originalHeader = pair,
            .renewedSource = std::make_shared<RenewalCell>(),
            .buses = *buses,
            .continuedChange = change,
            .decidingBefore = std::move(decidingBefore),
            .decidingChecks = std::move(decidingChecks),
            .destination = current,
            .sourceInputState = source->inputObservation->state,
            .suppressed = suppressed,
        };
        std::optional<SendReadCustody> answer;
        {
            AXHelpers::HelpReadGuardBinding bound(guard);
            if (sendRenewalHooks.renewSendReceiver) answer = sendRenewalHooks.renewSendReceiver(arguments);
        }
        logRefusal();
        return answer;
    } catch (...) {
        return refuse();
    }
}

bool ApprovedRepair::renewSendNameInverseCustody(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) {
    if (!sendTask) return false;
    return renewNameInverseCustody(renewal, sendTask->reference.rawValue, sendTask->pair);
}

} // namespace corvane::ApprovedSessionRepair
