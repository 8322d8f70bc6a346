// The completions of the send writes Logic Pro answers with a rebuilt source strip: a fresh send on
// the sole empty slot, the removal of a singleton send, and the explicit inverse of a removal. Each
// runs once the routing engine's pop-up has gone, renews the source through its original track
// header and proves everything it answers from fresh reads; every exit is State A or State B.

#include <cstdint>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingPopupEngine.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendWriteCompletions.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::SendWriteCompletions {

namespace {

namespace E = AXLogicProElements;
using json = nlohmann::json;
using Binding = AXMixerStripBinding::Binding;

// The Mixer's strips read whole, or nothing.
std::optional<std::vector<AXElement>> completionStrips(const Binding& source, const AXHelpers::Runtime& ax) {
    // The read starts from the binding's Mixer element rather than its strip, so it still works
    // after the source strip has been retired.
    return readCompleteMixerStrips(source.mixer, ax);
}

// Builds the population a rebuilt strip should leave behind, keeping positions: {A, B, C} with B
// rebuilt as B2 becomes {A, B2, C}. If the strip survived as the same element, the list comes back
// equal.
std::vector<AXElement> completionExpected(std::vector<AXElement> strips, const AXElement& retired, const AXElement& renewed) {
    for (auto& strip : strips)
        if (strip == retired) strip = renewed;
    return strips;
}

// Expects a list in which the renewed strip has already been substituted, with `before` holding
// one census per position. Peers are compared through `unchangedPeer`, which tolerates one
// particular growth of empty slots.
bool completionPeersHold(const std::vector<AXElement>& expected, const AXElement& renewed, const AC::PeerCensuses& before,
                         const AXHelpers::Runtime& ax) {
    if (expected.size() != before.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The source strip is the one whose sends were meant to change, so its old census is not
        // applied to it.
        if (expected[i] == renewed) continue;
        auto now = E::sendSlotCensus(expected[i], ax);
        if (!now || !unchangedPeer(before[i], *now)) return false;
    }
    return true;
}

// Compares against a record with nothing set but ordinal and state, so an empty slot that also
// carries, say, a level or a bypass value is not bare.
bool completionBareEmpty(const SendSlotObservation& o, std::int64_t ordinal) {
    SendSlotObservation bare;
    bare.ordinal = ordinal;
    bare.state = SendSlotState::observedEmpty;
    return o == bare;
}

// The reading carries the mode as a raw value. One that maps to no known mode gives nothing, just
// like a missing mode, so the caller refuses instead of recording a guess.
std::optional<AC::SendModeState> completionMode(const AC::CheckedOutputReading& reading) {
    if (!reading.sendMode) return std::nullopt;
    auto mode = AC::sendModeFromRawValue(reading.sendMode->mode);
    if (!mode) return std::nullopt;
    return AC::SendModeState{*mode, reading.sendMode->independentPan, reading.sendMode->otherChecks};
}

// Carries just the renewal, because the effects that came with it already went into the evidence.
// An empty value means the renewal failed.
struct CompletionRenewal {
    std::optional<AC::OriginalHeaderSourceRenewal> renewal;
};

// The renewal every completion awaits, its effects written at once.
CompletionRenewal completionRenew(const AC::HeldSelectionAssociation::Pair& pair, const Binding& source, bool survived,
                                  const AC::EvidenceCell& evidence, const E::Runtime& runtime) {
    // `survived` tells the renewal whether the original strip element is still in the Mixer. The
    // effects are recorded before the outcome is examined, so a refusal after a failed renewal
    // still reports what was done to the interface.
    auto answer = AC::renewOriginalHeaderSource(pair, source, runtime, false, survived, std::nullopt);
    (*evidence)["ui_effects"] = CheckedRoutingEngine::uiEffectsEvidence(answer.effects);
    return {std::move(answer.renewal)};
}

// The deciding read of the send at `ordinal` on the renewed strip: the engine's send-destination read
// with the send-mode census, run with that strip held.
AC::CheckedOutputReading readSendOnRenewedStrip(AC::RoutingPopupRead nested, std::int64_t ordinal, const E::Runtime& runtime,
                                                const std::vector<int>& timings,
                                                const AC::OriginalHeaderSourceRenewal& renewal) {
    // `nested` is a copy, so these settings do not reach the caller's value; fields not set here,
    // such as `readSendMode`, keep what the caller chose.
    nested.operation = "mixer.get_send_destination_verified";
    nested.notASend = false;
    nested.sendOrdinal = ordinal;
    nested.requiresSendModeCensus = true;
    nested.runtime = std::make_shared<const E::Runtime>(runtime);
    // The four values are taken in the order search, settle, close, pause. A list of another
    // length is ignored and the defaults of `nested` stay.
    if (timings.size() == 4) {
        nested.searchMillis = timings[0];
        nested.settleMillis = timings[1];
        nested.closeMillis = timings[2];
        nested.pauseMillis = timings[3];
    }
    // The binding must outlive the call below. The return value is computed before the scope is
    // destroyed, so the renewed strip is held for the whole read and released afterwards.
    AXMixerStripBinding::HeldBindingScope scope(renewal.pair.strip);
    return AC::runCheckedRoutingPopup(nested);
}

} // namespace

// The shared exit for a proof that fails. The hint is added to the shared evidence cell, which
// must not be null, so whatever was recorded before the failure is reported along with it.
AC::CheckedOutputReading makeUnverifiedCheckedOutputReading(const std::string& hint, const AC::EvidenceCell& evidence) {
    (*evidence)["hint"] = hint;
    // The assignment and the send checks stay unset, so a caller cannot take an unverified answer
    // for a checked destination.
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, *evidence);
    return reading;
}

// A peer is unchanged when its census is equal, or when one bare empty slot at ordinal 0 has
// become two at ordinals 0 and 1. A second slot that is occupied, or growth from two slots to
// three, counts as a change.
bool unchangedPeer(const AC::SendCensus& before, const AC::SendCensus& now) {
    if (before == now) return true;
    return before.size() == 1 && completionBareEmpty(before[0], 0) && now.size() == 2 && completionBareEmpty(now[0], 0) &&
           completionBareEmpty(now[1], 1);
}

// Both tests are needed: something must be bound for the task, and what is bound must itself hold
// an observer.
bool changedSendObserverBound() {
    auto observer = SendChangeObservers::ChangedSendObserverTaskLocal::get();
    return observer && *observer;
}

// Works in stages: find the source, renew it, read the new send, let the engine check its
// destination, then repeat the population, peer and control reads. `strips` and `peerSlots` are
// the state before the write, matched by position, and the caller must have bound the held
// selection pair.
AC::CheckedOutputReading verifyFreshSendCreation(const Binding& source, const std::vector<AXElement>& strips,
                                                 const AC::PeerCensuses& peerSlots, const AC::EvidenceCell& evidence,
                                                 const E::Runtime& runtime, const std::vector<int>& timings) {
    const auto& ax = runtime.ax;
    auto refuse = [&](const std::string& hint) { return makeUnverifiedCheckedOutputReading(hint, evidence); };
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    auto children = completionStrips(source, ax);
    if (!pair || !(pair->strip == source) || !children || strips.size() != peerSlots.size())
        return refuse("Fresh creation lost its original-header or complete physical census.");
    // Zero means the original strip element was retired, one that it survived and must still
    // validate, and two or more that the source can no longer be told apart.
    const auto n = std::ranges::count(*children, source.strip);
    if (n >= 2 || (n == 1 && !source.revalidate(runtime))) return refuse("Fresh creation lost unique original source custody.");

    auto renewed = completionRenew(*pair, source, n == 1, evidence, runtime);
    if (!renewed.renewal || !renewed.renewal->isCurrent(runtime))
        return refuse("Fresh creation failed exact original-header source renewal or restoration.");
    const auto& renewal = *renewed.renewal;
    const AXElement renewedStrip = renewal.pair.strip.strip;
    // This one list serves every later population check, so strips read before and after the
    // nested read are measured against the same state from before the write.
    const auto expected = completionExpected(strips, source.strip, renewedStrip);
    auto fresh = SendSlotReaders::readFreshSendControl(renewedStrip, ax);
    auto now = completionStrips(source, ax);
    if (!fresh || !now || *now != expected || !completionPeersHold(expected, renewedStrip, peerSlots, ax) ||
        !renewal.isCurrent(runtime))
        return refuse("Fresh occupied control, complete physical population or protected peer Sends were not observed.");
    const auto counted = now->size();

    // A bound observer needs the new send's mode, read by the nested read.
    auto observer = SendChangeObservers::CreatedSendObserverTaskLocal::get();
    // Without an observer the mode is not read and no observation is built; the verified answer is
    // otherwise the same.
    const bool observed = observer && *observer;
    AC::RoutingPopupRead nested;
    nested.readSendMode = observed;
    const auto decided = readSendOnRenewedStrip(nested, fresh->control.ordinal, runtime, timings, renewal);
    const char* const lostAfter = "Fresh creation lost its independent checked Stereo destination or native protected after-state.";
    // A fresh send must point at the stereo output. An empty list of non-routing checks is refused
    // too, because it would leave nothing to compare with later.
    if (!decided.assignment || !(*decided.assignment == OutputAssignment::stereoOutput()) || !decided.sendNonRoutingChecks ||
        decided.sendNonRoutingChecks->empty())
        return refuse(lostAfter);
    // The nested read runs the pop-up engine on the live interface, so what was proved before it
    // is proved again: population, peers, renewal and then the control.
    auto after = completionStrips(source, ax);
    if (!after || after->size() != counted || *after != expected ||
        !completionPeersHold(expected, renewedStrip, peerSlots, ax) || !renewal.isCurrent(runtime))
        return refuse(lostAfter);
    auto again = SendSlotReaders::readFreshSendControl(renewedStrip, ax);
    // The footprint comparison takes in level, bypass and both slots, so a send whose control is
    // unchanged but whose level moved during the nested read is refused.
    if (!again || !E::AssignedSendMenuControl::equals(again->control, fresh->control) || again->footprint != fresh->footprint ||
        !renewal.isCurrent(runtime))
        return refuse(lostAfter);

    (*evidence)["after"] = OutputAssignment::stereoOutput().jsonObject();
    (*evidence)["changed"] = true;
    (*evidence)["send_ordinal_after"] = again->control.ordinal;
    // Optional fields are written just when present, so a value that was not read is absent from
    // the evidence rather than shown as zero.
    auto record = std::ranges::find_if(again->footprint,
                                       [&](const SendSlotObservation& o) { return o.ordinal == again->control.ordinal; });
    if (record != again->footprint.end()) {
        if (record->levelRaw) (*evidence)["level_raw"] = *record->levelRaw;
        if (record->levelDescription) (*evidence)["level_description"] = *record->levelDescription;
        if (record->bypassed) (*evidence)["bypassed"] = *record->bypassed;
    }
    (*evidence)["protected_nonrouting_titles"] = *decided.sendNonRoutingChecks;
    (*evidence)["strip_count_after"] = counted;
    (*evidence)["source_renewal"] = renewal.pair.source;
    (*evidence)["reference_reread_required"] = true;
    (*evidence)["source_index_after"] = renewal.index;
    (*evidence)["verify_source"] = "ax_send_menu_checkmark";
    (*evidence)["snapshot_atomic"] = false;
    if (observed) {
        const auto mode = completionMode(decided);
        // From here a refusal still carries the after-state already written to the evidence,
        // including `changed`, so the caller learns that a send was created though the answer is
        // unverified.
        if (!mode) return refuse("Fresh creation has no complete native default-mode evidence for compensation.");
        // Holds one census for each strip in `expected` order, the source included, so it lines up
        // with `peerSlots` position by position.
        AC::PeerCensuses afterPeers;
        for (const auto& strip : expected) {
            auto census = E::sendSlotCensus(strip, ax);
            if (!census) return refuse("Fresh creation lost its complete native peer Send after-state.");
            afterPeers.push_back(std::move(*census));
        }
        AC::CreatedSendObservation observation{renewal,  again->control, again->footprint, *decided.sendNonRoutingChecks,
                                               *mode,    expected,       peerSlots,        std::move(afterPeers)};
        // Publication comes before the verified result is built, so if the observer does not
        // accept the evidence, the creation is not reported as verified.
        if (!SendChangeObservers::publishCreatedSend(observation, runtime))
            return refuse("Fresh creation lost native control, mode, level, bypass or peer custody before publication.");
    }
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeVerified(*evidence);
    reading.assignment = OutputAssignment::stereoOutput();
    reading.sendNonRoutingChecks = decided.sendNonRoutingChecks;
    return reading;
}

// Proves the removal by finding the renewed source with a single empty slot, twice the same, in an
// otherwise unchanged population. `footprint`, the destination and the checks describe the send
// before removal and are kept so that it can be restored.
AC::CheckedOutputReading verifySendRemoval(const Binding& source, const AC::SendCensus& footprint,
                                           const OutputAssignment& checkedDestination,
                                           const std::vector<std::string>& nonRoutingChecks,
                                           const std::vector<AXElement>& population, const AC::EvidenceCell& evidence,
                                           const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto refuse = [&](const std::string& hint) { return makeUnverifiedCheckedOutputReading(hint, evidence); };
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    auto children = completionStrips(source, ax);
    // The singleton shape matters beyond this test: it guarantees the occupied record that is
    // looked up and dereferenced further down.
    if (!SendSlotReaders::isSingletonFootprint(footprint) || !pair || !(pair->strip == source) || !children)
        return refuse("Removal has no complete singleton footprint and retained-original-header renewal authority.");
    const auto n = std::ranges::count(*children, source.strip);
    if (n >= 2 || (n == 1 && !source.revalidate(runtime)))
        return refuse("Removal lost unique current custody of its surviving original physical source.");

    auto renewed = completionRenew(*pair, source, n == 1, evidence, runtime);
    const char* const noEmpty = "Removed source did not independently renew to exactly one completely observed empty send.";
    if (!renewed.renewal || !renewed.renewal->isCurrent(runtime)) return refuse(noEmpty);
    const auto& renewal = *renewed.renewal;
    // If the original element survived, the renewal has to lead back to that same strip; a
    // different one would mean the track header now resolves elsewhere.
    if (n == 1 && !(renewal.pair.strip == source)) return refuse(noEmpty);
    const AXElement renewedStrip = renewal.pair.strip.strip;
    // The first sighting of the empty slot. It is compared with a second one taken after the
    // population read, so a slot replaced in between is noticed.
    auto anchor = AC::classifySendSlotOccupancy(renewedStrip, ax);
    if (!anchor) return refuse(noEmpty);

    const auto expected = completionExpected(population, source.strip, renewedStrip);
    auto now = completionStrips(source, ax);
    auto second = AC::classifySendSlotOccupancy(renewedStrip, ax);
    if (!now || *now != expected || !second || !(second->control == anchor->control) ||
        second->sourcePath != anchor->sourcePath || !renewal.isCurrent(runtime))
        return refuse("Empty anchor, complete physical population or original source changed after removal.");

    (*evidence)["after"] = json{{"state", "observed_empty"}};
    (*evidence)["changed"] = true;
    (*evidence)["strip_count_after"] = now->size();
    (*evidence)["source_renewal"] = renewal.pair.source;
    (*evidence)["reference_reread_required"] = true;
    (*evidence)["source_index_after"] = renewal.index;
    (*evidence)["original_source_survived"] = n == 1;
    (*evidence)["verify_source"] = "ax_complete_send_census";
    (*evidence)["snapshot_atomic"] = false;
    // Picks the removed send's own record, whose level and bypass `readRestoredSendControl` later
    // requires again. For records {0: occupied, 1: empty} this is the one at ordinal 0.
    const auto before = std::ranges::find_if(
        footprint, [](const SendSlotObservation& o) { return o.state == SendSlotState::occupiedUnknownDestination; });
    AC::RemovedSendObservation observation{renewal, *second, *before, checkedDestination, nonRoutingChecks, *now};
    const char* const unpublished = "The removal proof lost its current native empty binding before publication.";
    // The short circuit keeps evidence that is no longer current from reaching the observer.
    // Either failure turns the answer unverified, with the after-state already in the evidence.
    if (!observation.isCurrent(runtime) || !SendChangeObservers::publishRemovedSend(observation, runtime))
        return refuse(unpublished);
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeVerified(*evidence);
    // The observation is moved into shared ownership only after publishing has used it, and it
    // travels with the reading as the input for an inverse.
    reading.removedSend = std::make_shared<const AC::RemovedSendObservation>(std::move(observation));
    return reading;
}

// Finds the send that came back on the renewed strip, accepting it only beside exactly one empty
// slot and with the level and bypass recorded before the removal. The destination is not judged
// here; the engine's read does that.
std::optional<E::AssignedSendMenuControl> readRestoredSendControl(const AC::OriginalHeaderSourceRenewal& renewal,
                                                                const AXHelpers::Runtime& ax,
                                                                const AC::RemovedSendObservation& removed) {
    std::vector<E::AssignedSendMenuControl> reported;
    auto census = E::sendSlotCensus(renewal.pair.strip.strip, ax,
                                    [&](const E::AssignedSendMenuControl& c) { reported.push_back(c); });
    if (!census || census->size() != 2 || reported.size() != 1) return std::nullopt;
    if (std::ranges::count_if(*census, [](const SendSlotObservation& o) { return o.state == SendSlotState::observedEmpty; }) != 1)
        return std::nullopt;
    const auto occupied = SendSlotState::occupiedUnknownDestination;
    // One of the two records is empty by now, so this picks the other if it is occupied with an
    // unknown destination; some third state leaves a null pointer and no answer.
    const SendSlotObservation* record = (*census)[0].state == occupied   ? &(*census)[0]
                                        : (*census)[1].state == occupied ? &(*census)[1]
                                                                         : nullptr;
    if (!record) return std::nullopt;
    // The level and bypass the send had before it was removed, exactly (a NaN equals nothing).
    const auto& was = removed.before;
    // Presence is compared before value: a level that was unreadable before must be unreadable
    // now, and this also ensures that both optionals hold a value when they are dereferenced
    // below.
    if (record->levelRaw.has_value() != was.levelRaw.has_value()) return std::nullopt;
    if (record->levelRaw && !(*record->levelRaw == *was.levelRaw)) return std::nullopt;
    if (record->bypassed != was.bypassed) return std::nullopt;
    return reported.front();
}

// Uses the pair stored in the removal evidence rather than a currently bound one, and proves the
// restored send through two control reads around one engine read. `strips` is the population
// before the inverse, still naming the held strip.
AC::CheckedOutputReading verifyExplicitSendInverse(const AC::RemovedSendObservation& removed, const Binding& held,
                                                   const std::vector<AXElement>& strips, const AC::EvidenceCell& evidence,
                                                   const E::Runtime& runtime, const std::vector<int>& timings) {
    const auto& ax = runtime.ax;
    auto refuse = [&](const std::string& hint) { return makeUnverifiedCheckedOutputReading(hint, evidence); };
    auto children = completionStrips(held, ax);
    // The held strip must be gone from the Mixer. A count of one, which the other two completions
    // accept after revalidation, is refused here because this inverse counts on a rebuilt strip.
    if (!(held == removed.source.pair.strip) || !children || std::ranges::count(*children, held.strip) != 0)
        return refuse("Explicit inverse has no observed original-source retirement and native renewal authority.");
    auto renewed = completionRenew(removed.source.pair, held, false, evidence, runtime);
    if (!renewed.renewal || !renewed.renewal->isCurrent(runtime))
        return refuse("Explicit inverse failed its exact original-header renewal or restoration.");
    const auto& renewal = *renewed.renewal;
    // Read before the engine runs, because the ordinal found here tells the engine which slot to
    // check.
    auto control = readRestoredSendControl(renewal, ax, removed);
    if (!control || !renewal.isCurrent(runtime))
        return refuse("Restored occupancy or protected level/bypass was not independently observed; no further inverse "
                      "was attempted.");

    AC::RoutingPopupRead nested;
    const auto decided = readSendOnRenewedStrip(nested, control->ordinal, runtime, timings, renewal);
    // Parsing is set not to throw, so an engine result that is not valid JSON is left out of the
    // evidence and does not by itself fail the inverse.
    auto parsed = json::parse(decided.result, nullptr, false);
    if (!parsed.is_discarded()) (*evidence)["after_acquisition"] = parsed;
    const auto expected = completionExpected(strips, held.strip, renewal.pair.strip.strip);
    auto again = readRestoredSendControl(renewal, ax, removed);
    auto now = completionStrips(held, ax);
    // The destination and the non-routing checks must equal those recorded before the removal,
    // including the order of the checks. Missing checks fail as well, since an empty optional
    // never equals a filled one.
    if (!decided.assignment || !(*decided.assignment == removed.checkedDestination) ||
        decided.sendNonRoutingChecks != std::optional(removed.nonRoutingChecks) || !again ||
        !E::AssignedSendMenuControl::equals(*again, *control) || !now || *now != expected || !renewal.isCurrent(runtime))
        return refuse("The explicit inverse lost its checked destination, raw mode/protected state, control or complete "
                      "population.");

    (*evidence)["after"] = removed.checkedDestination.jsonObject();
    (*evidence)["changed"] = true;
    (*evidence)["strip_count_after"] = now->size();
    (*evidence)["source_renewal"] = renewal.pair.source;
    (*evidence)["reference_reread_required"] = true;
    (*evidence)["source_index_after"] = renewal.index;
    (*evidence)["verify_source"] = "ax_send_menu_checkmark";
    (*evidence)["snapshot_atomic"] = false;
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeVerified(*evidence);
    reading.assignment = decided.assignment;
    reading.sendNonRoutingChecks = decided.sendNonRoutingChecks;
    // Built from the second control read and the latest population, so the restored evidence
    // describes the strip after the engine's read, not before it.
    reading.restoredSend =
        std::make_shared<const AC::RestoredSendObservation>(AC::RestoredSendObservation{renewal, *again, *now});
    return reading;
}

} // namespace corvane::SendWriteCompletions
