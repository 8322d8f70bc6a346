// The verified routing commands after the switch: prove the resolved target is one exact retained
// physical Mixer strip, find its retained track association where the command needs one, route the
// operation with both held for the call, and pass the channel's answer on (identity only on State A).
// The caller holds the verified gate and releases it when these return.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcherSteps.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::MixerSteps {

using nlohmann::json;

namespace {

// The proven strip and reference of a resolved exact-strip target, or nothing.
struct Proof {
    // Both members are plain copies and not optionals, so a body holding a Proof can use them
    // without testing again.
    StripBinding strip;
    TargetReference reference;
};

// Yields nothing if the exact strip or the reference is missing, or the registry when the command
// needs it. A strip without a reference is not enough, because later lookups and refusals are
// keyed by the reference's text.
std::optional<Proof> proveTarget(const Command& command, const TargetRefResolver::Resolved& resolved,
                                 bool needsRegistry) {
    if (!resolved.binding || !resolved.binding->physicalMixerStrip) return std::nullopt;
    if (needsRegistry && !command.runtime.registry) return std::nullopt;
    if (!resolved.reference) return std::nullopt;
    return Proof{*resolved.binding->physicalMixerStrip, *resolved.reference};
}

// An empty result covers a missing registry, a missing lookup function and a lookup that found
// nothing. Callers decide what that means: the send mode refuses, the input bus goes on.
std::optional<HeldPair> retainedPair(const Command& command, const Proof& proof) {
    if (!command.runtime.registry || !command.runtime.retainedSelectionPair) return std::nullopt;
    auto snapshot = command.runtime.registry->snapshot();
    return command.runtime.retainedSelectionPair(proof.reference.rawValue, proof.strip, snapshot);
}

// For use before routing only, since it reports that no write was attempted.
ToolResult staleSnapshot(const std::string& hint, const std::string& operation) {
    return makeFailureToolResult(HonestContract::FailureError::staleSnapshot, hint,
                                 json{{"operation", operation}, {"write_attempted", false}});
}

// Trace, route under the arm, identity, trace end: the common tail of the verified writes.
ToolResult routeTracedWrite(const Command& command, const TargetRefResolver::Resolved& resolved,
                            const ChannelParams& params, const StripBinding& strip, const PairBinding& pair,
                            bool traced = true) {
    auto trace = traced ? CommandTraces::start(ToolID::logicMixer, command.command) : std::nullopt;
    // The operation name comes from the command itself, so this one tail serves the different
    // write commands. Identity is attached before the trace ends, so the trace closes on the
    // result the caller receives.
    auto result = routeArmedMixerWrite(trace, command.router, command.operation, params, strip, pair);
    return CommandTraces::finish(attachIdentity(result, resolved), trace);
}

// The saga step's held pair for the proven strip: through its renewed source when the step bound
// one, else as the strip itself, agreeing with the retained pair when there is one.
bool sagaPairHolds(const HeldPair& held, const Proof& proof, const std::optional<HeldPair>& retained) {
    // With a renewal bound, the proof still names the original strip while the held pair names the
    // renewed one. The two strips may then differ, and each is compared with its own side of the
    // renewal; the track must match on both sides.
    if (auto bound = SagaExecution::sagaSendSourceRenewal::get()) {
        const auto& renewal = *bound;
        if (!(proof.strip == renewal.original) || !held.track.equals(renewal.originalTrack) ||
            !held.track.equals(renewal.pair.track) || !(held.strip == renewal.pair.strip))
            return false;
        // The retained pair is compared with the proof's strip and not with the held strip, which
        // here may be the renewed one.
        if (retained && (!(proof.strip == retained->strip) || !held.track.equals(retained->track))) return false;
        // Matching identities are not sufficient; the renewal must also report itself current for
        // the held track's runtime.
        return renewal.isCurrent(held.track.runtime);
    }
    // With no renewal there is nothing to explain a difference, so the proven, held and retained
    // strips must all be the same.
    if (!(proof.strip == held.strip)) return false;
    if (retained && (!(retained->strip == held.strip) || !retained->track.equals(held.track))) return false;
    if (!held.track.stableHeaderIndex()) return false;
    // The pair is also refused if the main window shows no Mixer area for the held track's
    // runtime.
    if (!AXLogicProElements::findMainWindowMixerArea(held.track.runtime).mixer) return false;
    // The checkpoint's answer is negated: anything it returns counts against the pair, and only an
    // empty answer lets it hold.
    return !SessionPopulationObservation::checkAcquisitionCheckpoint();
}

// Three outcomes: "no_send" for the NoSend alternative, the canonical text for an assignment, and
// an empty text when the optional inside the other alternative is empty.
std::string destinationText(const SendDestination& destination) {
    if (std::holds_alternative<NoSend>(destination)) return "no_send";
    const auto& assignment = std::get<std::optional<OutputAssignment>>(destination);
    return assignment ? assignment->canonicalText() : std::string();
}

} // namespace

ToolResult continueSendLevel(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    // The level write looks up no pair, so it does not insist on a registry as the other bodies
    // here do.
    auto proof = proveTarget(command, resolved, false);
    if (!proof) return staleTargetRefusal(command);
    // The expected level goes along with the new one, so the routed operation has both the wanted
    // value and the one the caller believes is set.
    return routeTracedWrite(command, resolved,
                            {{"ordinal", std::to_string(values.ordinal)},
                             {"level_db", values.level},
                             {"expected_current", values.expectedLevel}},
                            proof->strip, PairBinding::leave());
}

// One body for the bypass read and the bypass writes. They share the proof and the parameter
// record and part only at the route.
ToolResult continueSendBypass(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    auto proof = proveTarget(command, resolved, true);
    if (!proof) return staleTargetRefusal(command);
    if (command.command == "get_send_bypass_verified") {
        // A read: no trace, no write-boundary arm.
        auto answer = routeHeld(command.router, command.operation, values.record, proof->strip, PairBinding::leave());
        return attachIdentity(toToolResult(std::move(answer)), resolved);
    }
    // Every command other than the read above takes the traced and armed path.
    return routeTracedWrite(command, resolved, values.record, proof->strip, PairBinding::leave());
}

ToolResult continueSendMode(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    const std::string hint = "The exact occupied Send needs its retained original-header association; acquire a "
                             "fresh selected-source inspection.";
    // Unlike the level and bypass commands, this one cannot go on without a retained pair. A
    // missing proof and a missing pair give the same stale snapshot refusal, since the caller's
    // remedy is the same.
    auto proof = proveTarget(command, resolved, true);
    if (!proof) return staleSnapshot(hint, command.operation);
    auto pair = retainedPair(command, *proof);
    if (!pair) return staleSnapshot(hint, command.operation);
    return routeTracedWrite(command, resolved,
                            {{"ordinal", std::to_string(values.ordinal)},
                             {"mode", values.mode},
                             {"expected_current", values.expectedMode}},
                            proof->strip, PairBinding::of(pair));
}

// Picks the pair to hold in order of preference: the saga step's own, else the retained one, else
// none. With none, only changes that do not need the track association go on to the route.
ToolResult continueSendOutput(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    auto proof = proveTarget(command, resolved, true);
    if (!proof) return staleTargetRefusal(command);
    // Looked up even when a saga pair is bound, because the check below compares the two.
    auto chosen = retainedPair(command, *proof);
    if (auto held = SagaExecution::sagaSendHeldPair::get()) {
        // The saga step's own pair replaces the retained one only while it still names this strip.
        if (!sagaPairHolds(*held, *proof, chosen))
            return TargetRefResolver::staleReferenceResult(proof->reference.rawValue, command.operation);
        // From here the saga pair stands in for the retained one, also where no retained pair was
        // found, so the refusals below do not apply.
        chosen = *held;
    }
    if (!chosen) {
        if (values.freshCreation) {
            return staleSnapshot("Fresh-empty creation requires its retained original-header association; acquire a "
                                 "fresh selected-source inspection.",
                                 command.operation);
        }
        // Two levels can be empty: get_if gives null for NoSend, and the optional it points to may
        // hold nothing. Both are tested before the assignment is read.
        const auto* destination = std::get_if<std::optional<OutputAssignment>>(&values.destination);
        const auto* expected = std::get_if<std::optional<OutputAssignment>>(&values.expected);
        bool toBus = destination && *destination && (*destination)->kind == OutputAssignment::Kind::bus;
        // Expected bus 3 with destination bus 5 is a change and is refused without a pair; bus 5
        // to bus 5 goes on. An expected NoSend also counts as a change. Destinations that are not
        // a bus pass this block.
        bool staysSameBus = toBus && expected && *expected && **expected == **destination;
        if (toBus && !staysSameBus) {
            return staleSnapshot("A changed existing-bus send requires its retained original-header association; "
                                 "acquire a fresh selected-source inspection before retrying.",
                                 command.operation);
        }
    }
    // The pair may still be empty here and is bound as absent. replace_existing is the reverse of
    // freshCreation, so a fresh creation never asks to replace a send.
    return routeTracedWrite(command, resolved,
                            {{"send_ordinal", std::to_string(values.ordinal)},
                             {"destination", destinationText(values.destination)},
                             {"expected_current", destinationText(values.expected)},
                             {"replace_existing", values.freshCreation ? "false" : "true"}},
                            proof->strip, PairBinding::of(chosen));
}

ToolResult continueInputBus(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    auto proof = proveTarget(command, resolved, true);
    if (!proof) return staleTargetRefusal(command);
    // A missing pair is not refused here; absence is bound and passed on to the routed operation.
    auto pair = retainedPair(command, *proof);
    // Both bus numbers are sent in the canonical form of an output assignment, the same form the
    // send destinations use.
    return routeTracedWrite(command, resolved,
                            {{"destination", OutputAssignment::busNumber(values.destinationBus).canonicalText()},
                             {"expected_current", OutputAssignment::busNumber(values.expectedBus).canonicalText()},
                             {"replace_existing", "true"}},
                            proof->strip, PairBinding::of(pair));
}

ToolResult continueVerifiedRead(const Command& command, const Outcome& outcome, const VerifiedValues& values) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    // Requiring the registry here is also what allows it to be dereferenced without a test after
    // the read.
    auto proof = proveTarget(command, resolved, true);
    if (!proof) return staleTargetRefusal(command);
    PairBinding pair = PairBinding::leave();
    // Only the input bus read binds a pair, possibly an absent one; the other reads leave the
    // visible pair as it is.
    if (command.command == "get_input_bus_verified") pair = PairBinding::of(retainedPair(command, *proof));
    // Routed directly, with no trace and no write-boundary arm, because nothing is written.
    auto answer = routeHeld(command.router, command.operation, values.record, proof->strip, pair);

    // The value read counts only while the request, the reference and the project it named still hold.
    bool current = !(command.runtime.isCancelled && command.runtime.isCancelled()) &&
                   command.runtime.registry->resolveBinding(proof->reference.rawValue).has_value() &&
                   !TargetRefResolver::checkProjectRef(command.params, command.runtime.registry.get(), command.operation);
    // When the reading no longer counts, the answer's text is handed back through the routing
    // output form and no target identity is attached to it.
    if (!current) return AccessibilityChannel::canonicalRoutingOutput(answer.text, command.operation);
    return attachIdentity(toToolResult(std::move(answer)), resolved);
}

} // namespace corvane::MixerSteps
