// The send sagas' re-reads and compensation re-checks: every one proves its evidence, binds the
// evidence's strip (and, where it holds one, its selection pair) for exactly one engine call on the
// send's slot, and unbinds on every path. Nothing here presses anything by itself.

#include "Corvane/Accessibility/Mixer/Routing/SendSagaRechecks.hpp"

#include <utility>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendSagaRechecks {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using FE = HonestContract::FailureError;
using Renewal = AC::OriginalHeaderSourceRenewal;

AC::CheckedOutputReading recheckRefusal(FE code, const char* hint) {
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeFailure(code, std::nullopt, hint, nlohmann::json{{"write_attempted", false}});
    return reading;
}

// The engine's value withheld behind the send-destination read's canonical output.
AC::CheckedOutputReading withheldReading(const std::string& engineResult) {
    AC::CheckedOutputReading reading;
    reading.result = AC::canonicalRoutingOutput(engineResult, kSendDestinationOperation).text;
    return reading;
}

struct RecheckCall {
    std::int64_t ordinal = 0;
    bool bindPair = true;
    std::shared_ptr<AC::HeldSelectionAssociation> association;
    bool createdModeCensus = false;
    std::optional<AC::SendReplacement> intent;
    std::function<void(std::function<bool()>)> focusInstaller;
};

// The evidence scope: the source's strip bound as the held strip (and its pair as the held
// selection pair) for the one engine call, both unbound when it returns.
AC::CheckedOutputReading runRecheckEngine(const Renewal& source, const RecheckCall& call,
                                          const std::shared_ptr<const E::Runtime>& runtime,
                                          const std::vector<int>& timings, const SendEngine& engine) {
    auto read = AC::routingToolRead({AC::RoutingReadRequest::Kind::sendDestination, call.ordinal}, runtime, timings, {});
    // The engine's checked census of send modes: the mode read for a created send only, the census
    // itself for every call.
    read.readSendMode = call.createdModeCensus;
    read.secondOption = true;
    read.scopeAssociation = call.association;
    read.registerRoutingPopupFocus = call.focusInstaller ? call.focusInstaller : [](std::function<bool()>) {};
    read.registerAssociation = [](std::shared_ptr<AC::HeldSelectionAssociation>) {};
    AXMixerStripBinding::HeldBindingScope strip(source.pair.strip);
    AXMixerStripBinding::HeldSelectionPairScope pair(call.bindPair ? std::optional(source.pair) : std::nullopt);
    if (!engine) return recheckRefusal(FE::notImplemented, "No routing pop-up engine was given for the send step.");
    return engine(read, call.intent);
}


bool sameHeldMode(const std::optional<SessionPopulationObservation::HeldSendMode>& read, const AC::SendModeState& recorded) {
    return read && read->mode == rawValue(recorded.mode) && read->independentPan == recorded.independentPan &&
           read->otherChecks == recorded.otherChecks;
}

constexpr const char* kRestoredNoLongerCurrent = "The exact restored source and occupied send control are no longer current.";
constexpr const char* kChangedNoLongerCurrent = "The exact changed source and occupied send control are no longer current.";

} // namespace

bool restoredSendHelpReadStop(const std::shared_ptr<H::HelpReadGuard>& outer, const ReadFocusScope& scope,
                              const std::shared_ptr<AC::HeldSelectionAssociation>& association) {
    // The outer guard's own rule: refused stays refused, its stop latches it, and one that allows no
    // AXHelp reads stops this read too.
    if (outer && !outer->admitHelpRead(false)) return true;
    if (scope.proveAnyHeldFocus()) return false;
    return !association || !association->isStillHeld();
}

namespace {

// A proof of the evidence against the live interface: the observation's own currentness check.
using EvidenceCurrency = std::function<bool(const E::Runtime&)>;

// The restored-send read over `source` and the send at `control`, its evidence proved by `current`
// before the census, after the call and after the second census: any failure after the call
// withholds the engine's reading behind the send-destination output.
AC::CheckedOutputReading readSendOnRenewal(const Renewal& source, const E::AssignedSendMenuControl& control,
                                           const AXMixerStripBinding::Binding& expected, const EvidenceCurrency& current,
                                           const std::shared_ptr<const E::Runtime>& runtime,
                                           const std::vector<int>& timings, const SendEngine& engine) {
    auto scope = std::make_shared<ReadFocusScope>();
    auto association = source.observation;
    auto guard = std::make_shared<H::HelpReadGuard>(
        [outer = H::currentHelpReadGuard(), scope, association] { return restoredSendHelpReadStop(outer, *scope, association); },
        true);
    H::HelpReadGuardBinding bound(guard);
    if (!runtime || !(expected == source.original) || !current(*runtime))
        return recheckRefusal(FE::staleTargetReference, kRestoredNoLongerCurrent);
    const auto& strip = source.pair.strip.strip;
    auto before = E::sendSlotCensus(strip, runtime->ax);
    if (!before) return recheckRefusal(FE::staleTargetReference, kRestoredNoLongerCurrent);
    RecheckCall call;
    call.ordinal = control.ordinal;
    call.association = association;
    call.focusInstaller = [scope](std::function<bool()> proof) { scope->setRoutingPopupFocus(std::move(proof)); };
    auto reading = runRecheckEngine(source, call, runtime, timings, engine);
    if (!current(*runtime)) return withheldReading(reading.result);
    auto after = E::sendSlotCensus(strip, runtime->ax);
    if (!after || *after != *before || !current(*runtime)) return withheldReading(reading.result);
    return reading;
}

} // namespace

AC::CheckedOutputReading readRestoredSendDestination(const AC::RestoredSendObservation& evidence,
                                                     const AXMixerStripBinding::Binding& expected,
                                                     const std::shared_ptr<const E::Runtime>& runtime,
                                                     const std::vector<int>& timings, const SendEngine& engine) {
    return readSendOnRenewal(evidence.source, evidence.control, expected,
                             [&evidence](const E::Runtime& r) { return evidence.isCurrent(r); }, runtime, timings, engine);
}

AC::CheckedOutputReading readChangedSendDestination(const AC::ChangedSendObservation& evidence,
                                                    const std::shared_ptr<const E::Runtime>& runtime,
                                                    const std::vector<int>& timings, const SendEngine& engine) {
    if (!runtime || !evidence.isCurrent(*runtime, std::nullopt))
        return recheckRefusal(FE::staleTargetReference, kChangedNoLongerCurrent);
    // The changed send read as a restored one, proved throughout by the change's own check: its
    // census, not only its control, must still be as the change left it.
    auto inner = readSendOnRenewal(
        evidence.source, evidence.control, evidence.source.original,
        [&evidence](const E::Runtime& r) { return evidence.isCurrent(r, std::nullopt); }, runtime, timings, engine);
    if (!evidence.isCurrent(*runtime, std::nullopt) || !inner.sendNonRoutingChecks ||
        *inner.sendNonRoutingChecks != evidence.nonRoutingChecks)
        return withheldReading(inner.result);
    return inner;
}

std::optional<AC::CheckedOutputReading>
readCreatedSendDestination(const AC::CreatedSendObservation& evidence, const std::shared_ptr<const E::Runtime>& runtime,
                           const std::vector<int>& timings, const SendEngine& engine) {
    if (!runtime || !evidence.isCurrent(*runtime, std::nullopt)) return std::nullopt;
    RecheckCall call;
    call.ordinal = evidence.control.ordinal;
    call.bindPair = false;
    call.createdModeCensus = true;
    auto reading = runRecheckEngine(evidence.source, call, runtime, timings, engine);
    if (!evidence.isCurrent(*runtime, std::nullopt) || reading.assignment != std::optional(OutputAssignment::stereoOutput()) ||
        !reading.sendNonRoutingChecks || *reading.sendNonRoutingChecks != evidence.nonRoutingChecks ||
        !sameHeldMode(reading.sendMode, evidence.mode))
        return std::nullopt;
    return reading;
}

AC::CheckedOutputReading removeCreatedSend(const AC::CreatedSendObservation& evidence,
                                           const std::shared_ptr<const E::Runtime>& runtime,
                                           const std::vector<int>& timings, const SendEngine& engine) {
    if (!runtime || !evidence.isCurrent(*runtime, std::nullopt))
        return recheckRefusal(FE::staleSnapshot, "The exact created Send is no longer owned.");
    RecheckCall call;
    call.ordinal = evidence.control.ordinal;
    call.createdModeCensus = true;
    AC::SendReplacement intent;
    intent.expected = OutputAssignment::stereoOutput(); // what every fresh creation chooses
    intent.createdRemoval = evidence;                   // no destination: No Send
    call.intent = std::move(intent);
    return runRecheckEngine(evidence.source, call, runtime, timings, engine);
}

AC::CheckedOutputReading restoreRemovedSend(const AC::RemovedSendObservation& evidence,
                                            const std::shared_ptr<const E::Runtime>& runtime,
                                            const std::vector<int>& timings, const SendEngine& engine) {
    if (!runtime || !evidence.isCurrent(*runtime))
        return recheckRefusal(FE::staleTargetReference,
                              "The original request's removed-send empty binding is no longer current.");
    RecheckCall call;
    call.ordinal = 0; // the restoration finds its empty slot itself
    AC::SendReplacement intent;
    intent.expected = evidence.checkedDestination;
    intent.destination = evidence.checkedDestination;
    intent.restoration = evidence;
    call.intent = std::move(intent);
    return runRecheckEngine(evidence.source, call, runtime, timings, engine);
}

AC::CheckedOutputReading restoreChangedOccupiedSend(const AC::ChangedSendObservation& evidence,
                                                    const std::shared_ptr<const E::Runtime>& runtime,
                                                    const std::vector<int>& timings, const SendEngine& engine) {
    if (!runtime || !evidence.isCurrent(*runtime, std::nullopt))
        return recheckRefusal(FE::staleTargetReference, "The exact changed occupied send is no longer owned.");
    RecheckCall call;
    call.ordinal = evidence.control.ordinal;
    call.association = evidence.source.observation;
    AC::SendReplacement intent;
    intent.expected = evidence.checkedAfter;    // what the slot shows now
    intent.destination = evidence.checkedBefore; // what it is to show again
    intent.occupiedInverse = evidence;
    call.intent = std::move(intent);
    return runRecheckEngine(evidence.source, call, runtime, timings, engine);
}

} // namespace corvane::SendSagaRechecks
