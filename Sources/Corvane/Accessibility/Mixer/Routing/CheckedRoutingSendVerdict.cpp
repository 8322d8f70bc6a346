// What follows a send's leaf press: the facts the press left (source, send control, the pop-up gone
// for Accessibility and for the window server), the one way the press is verified (a completion
// stage, the deciding read on the held strip, or the source renewed through its original track
// header), and the verdict of the deciding read. After the press nothing is pressed but the deciding
// read's own pop-up, nothing is undone, and a lost proof answers State B with the change as pressed.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingPopupEngine.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendModeRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendWriteCompletions.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::CheckedRoutingEngine {

namespace {

using Control = E::AssignedSendMenuControl;

// These texts are the hints handed to refuse, which logs them and stores them in the evidence
// under "hint".
const char* const kVerdictRestoration = "The explicit inverse did not close its owned popup; no further action was attempted.";
const char* const kVerdictCreation = "Fresh creation lost its original empty control or owned popup absence.";
const char* const kVerdictRemoval = "Send removal lost popup absence or its complete original singleton census.";
const char* const kVerdictNoControl = "The original occupied-send control is unavailable.";
const char* const kVerdictCorrespondence = "The retired send has no unique complete occupied-slot correspondence and "
                                           "original-header renewal authority.";
const char* const kVerdictModeSource = "The original mode source is not uniquely current; no replacement control is adopted.";
const char* const kVerdictHeld = "Checked destination, protected send state or original population did not survive the "
                                 "press and fresh read; no automatic inverse was attempted.";
const char* const kVerdictHeldMode = "The mode target lost its deciding protected state after peer verification.";
const char* const kVerdictRenewed =
    "Fresh checked destination, unique occupied slot or protected source facts did not survive renewal and the deciding read.";
const char* const kVerdictRenewedMode = "The renewed mode target lost its deciding protected state after peer verification.";
const char* const kVerdictModePublication =
    "The changed mode lost its request-local native effect custody before publication.";

const char* verdictBool(bool value) { return value ? "true" : "false"; }

// Yields nothing when the reading has no mode or its raw value maps to no known one, so an unknown
// mode is passed on as absent and not as a default.
std::optional<AC::SendModeState> verdictModeOf(const AC::CheckedOutputReading& reading) {
    if (!reading.sendMode) return std::nullopt;
    auto mode = AC::sendModeFromRawValue(reading.sendMode->mode);
    if (!mode) return std::nullopt;
    return AC::SendModeState{*mode, reading.sendMode->independentPan, reading.sendMode->otherChecks};
}

} // namespace

// Reduces the request to which parts are present plus its two destinations. The route functions
// below can then decide without any accessibility call.
SendWriteShape SendWriteShape::of(const AC::SendReplacement& replacement) {
    return {replacement.restoration.has_value(), replacement.creation.has_value(), replacement.modeChange.has_value(),
            replacement.occupiedInverse.has_value(), replacement.expected, replacement.destination};
}

// The order of the tests carries meaning. A mode change has no destination of its own, so it must
// be named in the removal test or it would be taken for one. The control is asked about last,
// since removal refuses by itself when it is missing.
SendPressRoute sendPressRoute(const SendWriteShape& shape, bool originalControlAvailable) {
    if (shape.restoration) return SendPressRoute::restoration;
    if (shape.creation) return SendPressRoute::creation;
    if (!shape.destination && !shape.modeChange) return SendPressRoute::removal;
    if (!originalControlAvailable) return SendPressRoute::controlUnavailable;
    return SendPressRoute::occupiedChange;
}

// Returns 2 when either side is unknown, 1 for a change this table covers and 0 for the rest. Bus
// 3 to bus 5 gives 1, as do bus 3 to stereo output and stereo output to a physical output. Bus 3
// to bus 3 and bus to physical output give 0.
int classifySendDestinationChange(const std::optional<OutputAssignment>& expected,
                                  const std::optional<OutputAssignment>& destination) {
    using K = OutputAssignment::Kind;
    if (!expected || !destination) return 2;
    const auto from = expected->kind;
    const auto to = destination->kind;
    if (from == K::bus && to == K::bus) return expected->bus != destination->bus ? 1 : 0;
    if ((from == K::bus || from == K::physical) && to == K::stereoOutput) return 1;
    if (from == K::stereoOutput && (to == K::bus || to == K::physical)) return 1;
    return 0;
}

// An inverse, or a covered destination change while an observer is bound, goes through renewal and
// collects evidence of the change even when all facts hold. Otherwise intact facts allow the
// deciding read on the held strip, and a lost fact leads to renewal without that evidence. A mode
// change without a destination classifies as 2, so it never takes the first way by its
// destination.
OccupiedChangeRoute occupiedChangeRoute(const SendWriteShape& shape, const PostPressFacts& facts,
                                        bool changedSendObserverBound) {
    if (shape.occupiedInverse ||
        (changedSendObserverBound && classifySendDestinationChange(shape.expected, shape.destination) == 1))
        return {false, true, facts.all()};
    if (facts.all()) return {true, false, false};
    return {false, false, false};
}

AC::CheckedOutputReading refuseOccupiedSendVerification(const std::string& hint,
                                                        const std::optional<std::string>& checkpoint,
                                                        const AC::EvidenceCell& evidence) {
    // The checkpoint is asked at the moment of refusal, so the evidence tells a refusal in a still
    // current acquisition from one whose acquisition had already failed.
    const auto error = SessionPopulationObservation::checkAcquisitionCheckpoint();
    const std::string acquisition = error ? SessionPopulationObservation::acquisitionErrorName(*error) : "current";
    if (checkpoint) (*evidence)["verification_checkpoint"] = *checkpoint;
    (*evidence)["acquisition_at_refusal"] = acquisition;
    Log::info("Occupied Send verification refused: checkpoint=" + checkpoint.value_or("unspecified") +
                  ", acquisition=" + acquisition + ": " + hint,
              Log::Subsystem::ax);
    (*evidence)["hint"] = hint;
    AC::CheckedOutputReading reading;
    // The evidence is encoded only after the hint and acquisition state are in it. The assignment
    // stays unset, so a caller cannot take a refused reading for a known destination.
    reading.result = HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, *evidence);
    return reading;
}

json uiEffectsEvidence(const SessionPopulationObservation::UIEffects& effects) {
    return {{"navigation_performed", effects.navigationPerformed},
            {"attempted", effects.attempted},
            {"changed", effects.changed},
            {"restoration", effects.restoration},
            {"reason", effects.reason ? json(*effects.reason) : json(nullptr)}};
}

namespace {

// One run of the stages after the press, over the engine run that pressed.
struct SendVerdict {
    // The run, the request and the shown state are borrowed by reference and must outlive this
    // object, which afterLeafPress keeps on its stack for a single dispatch.
    Run& run;
    const AC::SendReplacement& r;
    const SendWriteRead& shown;
    // Both flags are set by dispatch just before renewalRoute and keep their false defaults on
    // every other route.
    bool changedSendEvidence = false;
    bool slotStillOwned = false;

    const E::Runtime& runtime() const { return run.runtime; }
    const AXHelpers::Runtime& ax() const { return run.runtime.ax; }
    void note(const char* key, json value) const { run.note(key, std::move(value)); }
    AC::CheckedOutputReading refuse(const std::string& hint, const std::optional<std::string>& checkpoint = std::nullopt) {
        return refuseOccupiedSendVerification(hint, checkpoint, run.evidence);
    }
    bool modeChange() const { return r.modeChange.has_value(); }
    // The destination the send must show: the new one, or for a mode change the one it had.
    std::optional<OutputAssignment> requested() const { return modeChange() ? shown.first.output : r.destination; }
    // The order is search, settle, close, pause. The completion stages receive these as a bare
    // list, so a swap here would silently exchange the waits.
    std::vector<int> timings() const {
        return {run.read.searchMillis, run.read.settleMillis, run.read.closeMillis, run.read.pauseMillis};
    }

    PostPressFacts facts();
    AC::CheckedOutputReading dispatch();
    AC::CheckedOutputReading renewalRoute();
    AC::CheckedOutputReading decidingRead(const AXMixerStripBinding::Binding& on, std::int64_t ordinal);
    bool deciderAgrees(const AC::CheckedOutputReading& decided) const;
    AC::CheckedOutputReading judgeHeld(const AC::CheckedOutputReading& decided);
    AC::CheckedOutputReading judgeRenewed(const AC::CheckedOutputReading& decided, const AC::OriginalHeaderSourceRenewal& renewal,
                                          const Control& renewedControl, const AC::SendCensus& renewedFootprint);
    AC::CheckedOutputReading verified(const AC::CheckedOutputReading& decided, const std::optional<OutputAssignment>& shownAfter);
};

// Gathers what the press left without refusing anything, because each route in dispatch needs a
// different part of it. A menu or window list that cannot be read counts as a pop-up not proven
// absent.
PostPressFacts SendVerdict::facts() {
    PostPressFacts f;
    f.context = run.sourceFacts(std::nullopt);
    // The control is looked up afresh on the held strip at the original ordinal, so that a
    // replaced element cannot pass for the one that was pressed.
    auto current = run.sendControl ? E::assignedSendControl(run.held.strip, run.read.sendOrdinal, ax()) : std::nullopt;
    if (!run.sendControl || !current) {
        note("post_press_control_identity", json{{"observed", false}});
    } else {
        const auto& a = *current;
        const auto& b = *run.sendControl;
        // Each part is compared separately so that the evidence shows which one moved. The
        // decision itself rests on Control::equals below.
        note("post_press_control_identity", json{{"observed", true},
                                                 {"ordinal", a.ordinal == b.ordinal},
                                                 {"group", a.group == b.group},
                                                 {"list", a.list == b.list},
                                                 {"bypass", a.bypass == b.bypass},
                                                 {"parent_proxy", a.parentProxy == b.parentProxy},
                                                 {"source_path", a.sourcePath == b.sourcePath}});
        f.control = Control::equals(a, b);
    }
    auto menus = AC::readChildMenu(run.held.mixer, ax());
    // Absence needs a successful read that returned an empty menu list; a failed read leaves the
    // fact false.
    f.axPopupAbsent = menus && menus->empty();
    auto list = runtime().onScreenWindowList ? runtime().onScreenWindowList() : std::nullopt;
    // The second witness is the window server's list, counted for the run's process alone. Without
    // a list provider, or when it returns none, absence is not proven.
    f.cgPopupAbsent = list && LogicOnScreenWindows::popUpMenuWindowCount(*list, run.pid) == 0;
    // renewalRoute reads the two pop-up facts back from this record, so its key names must stay in
    // step with the lookups there.
    note("post_press_custody", json{{"context_current", f.context},
                                    {"original_send_control_current", f.control},
                                    {"ax_popup_absent", f.axPopupAbsent},
                                    {"cg_popup_absent", f.cgPopupAbsent}});
    Log::info(std::string("Send post-press custody: context=") + verdictBool(f.context) +
                  ", control=" + verdictBool(f.control) + ", ax_popup_absent=" + verdictBool(f.axPopupAbsent) +
                  ", cg_popup_absent=" + verdictBool(f.cgPopupAbsent),
              Log::Subsystem::ax);
    return f;
}

// Sends the press to exactly one way of verification. Restoration, creation and removal end in
// their own completion stage, and an occupied change ends in the deciding read or in renewal.
AC::CheckedOutputReading SendVerdict::dispatch() {
    // This must run before any route is taken, because it also writes the custody record that
    // renewalRoute relies on.
    const auto f = facts();
    const auto& capture = *run.capture;
    const auto shape = SendWriteShape::of(r);
    switch (sendPressRoute(shape, run.sendControl.has_value())) {
    case SendPressRoute::restoration:
        if (!f.axPopupAbsent || !f.cgPopupAbsent) return refuse(kVerdictRestoration);
        return SendWriteCompletions::verifyExplicitSendInverse(*r.restoration, run.held, capture.population, run.evidence,
                                                               runtime(), timings());
    case SendPressRoute::creation:
        // This creation stage is entered only for a send to the stereo output; a creation with any
        // other destination, or none, is refused.
        if (!f.axPopupAbsent || !f.cgPopupAbsent || !r.destination || !(*r.destination == OutputAssignment::stereoOutput()))
            return refuse(kVerdictCreation);
        return SendWriteCompletions::verifyFreshSendCreation(run.held, capture.population, r.creation->peerSlots,
                                                             run.evidence, runtime(), timings());
    case SendPressRoute::removal: {
        const auto& pre = capture.occupancy;
        // The occupancy captured before the press must name the very control that was pressed and
        // match the captured footprint. Otherwise the later absence of a send could not be tied to
        // this removal.
        if (!f.axPopupAbsent || !f.cgPopupAbsent || !run.sendControl || !pre || !r.expected ||
            !Control::equals(pre->control, *run.sendControl) ||
            !RoutingEvidence::sendCensusesEqual(pre->census, capture.footprint))
            return refuse(kVerdictRemoval);
        return SendWriteCompletions::verifySendRemoval(run.held, capture.footprint, *r.expected,
                                                       shown.nonRouting.value_or(std::vector<std::string>{}),
                                                       capture.population, run.evidence, runtime());
    }
    case SendPressRoute::controlUnavailable: return refuse(kVerdictNoControl);
    case SendPressRoute::occupiedChange: break;
    }
    const auto route = occupiedChangeRoute(shape, f, SendWriteCompletions::changedSendObserverBound());
    // The held strip can be read directly here because all four post-press facts were found true.
    if (route.decidingRead) return judgeHeld(decidingRead(run.held, run.read.sendOrdinal));
    changedSendEvidence = route.changedSendEvidence;
    // Ownership is asked only when the route wants it, so with any fact lost the flag stays false
    // and no further read is made. A true flag later obliges renewal to return the same strip and
    // control.
    slotStillOwned = route.askSlotStillOwned &&
                     AC::sendSlotStillOwned(run.sendControl, run.read.sendOrdinal, run.held.strip, ax(), std::nullopt,
                                            std::nullopt, {});
    return renewalRoute();
}

// Runs a whole checked pop-up read on the given strip and returns its reading unjudged. It is the
// only step here that opens a pop-up again, and the judge functions decide what the result proves.
AC::CheckedOutputReading SendVerdict::decidingRead(const AXMixerStripBinding::Binding& on, std::int64_t ordinal) {
    AC::RoutingPopupRead nested;
    nested.operation = "mixer.get_send_destination_verified";
    nested.notASend = false;
    nested.sendOrdinal = ordinal;
    // The mode and its census are requested for a mode change only, since a destination change is
    // decided by the checked destination.
    nested.readSendMode = modeChange();
    nested.requiresSendModeCensus = modeChange();
    nested.runtime = run.read.runtime;
    nested.searchMillis = run.read.searchMillis;
    nested.settleMillis = run.read.settleMillis;
    nested.closeMillis = run.read.closeMillis;
    nested.pauseMillis = run.read.pauseMillis;
    // The scope lasts until the function returns, so it spans the complete nested read on the
    // given strip.
    AXMixerStripBinding::HeldBindingScope scope(on);
    auto decided = AC::runCheckedRoutingPopup(nested);
    // Parsing is set not to throw. Text that is not valid JSON leaves "after_acquisition" out of
    // the evidence, and the reading is still returned to be judged.
    auto parsed = json::parse(decided.result, nullptr, false);
    if (!parsed.is_discarded()) note("after_acquisition", parsed);
    return decided;
}

// The deciding read shows the requested destination and the send state the request expects.
bool SendVerdict::deciderAgrees(const AC::CheckedOutputReading& decided) const {
    // For a mode change the wanted destination is the one shown before the press. If that was
    // unknown, nothing can agree and the verdict is a refusal.
    const auto want = requested();
    if (!decided.assignment || !want || !(*decided.assignment == *want)) return false;
    // The state shown before the press is passed along so that everything the request did not ask
    // to change can be compared. Without a prior mode, independent pan counts as false and the
    // other checks as unknown.
    return AC::sendModeMatches(decided.sendNonRoutingChecks, verdictModeOf(decided), r, shown.nonRouting,
                               shown.mode && shown.mode->independentPan,
                               shown.mode ? std::optional(shown.mode->otherChecks) : std::nullopt);
}

// Judges the read on the strip that was held throughout. Agreement in the pop-up is not enough:
// the slots, the strip population, the peers and the source must also have survived both the press
// and the read.
AC::CheckedOutputReading SendVerdict::judgeHeld(const AC::CheckedOutputReading& decided) {
    const auto& capture = *run.capture;
    const auto ordinal = run.read.sendOrdinal;
    if (!deciderAgrees(decided)) return refuse(kVerdictHeld);
    // Both censuses pass through the same projection with the same request and ordinal, so the
    // comparison concerns what the request allows to differ and what it protects.
    auto census = E::sendSlotCensus(run.held.strip, ax());
    if (!census || AC::sendModeCandidates(*census, r, ordinal) != AC::sendModeCandidates(capture.footprint, r, ordinal))
        return refuse(kVerdictHeld);
    auto children = E::readChildren(run.held.mixer, ax());
    if (!children) return refuse(kVerdictHeld);
    auto strips = E::filterLayoutItems(*children, ax());
    // One unreadable role is enough to refuse, since it could hide a strip. The final comparison
    // is by element and order, so two strips that changed places fail although the count is the
    // same.
    if (strips.unreadableRoles > 0 || strips.items.size() != capture.population.size() || strips.items != capture.population)
        return refuse(kVerdictHeld);
    if (!AC::classifyAssignedSendSlot(strips.items, std::nullopt, r, capture.population, capture.peers, run.held.strip, ax()) ||
        !AC::sendSlotStillOwned(run.sendControl, ordinal, run.held.strip, ax(), std::nullopt, std::nullopt, {}) ||
        !run.sourceFacts(std::nullopt))
        return refuse(kVerdictHeld);
    if (modeChange()) {
        // A mode change takes a second census and demands full equality with the footprint, not
        // just equal projections. It comes after the peer checks because those reads take time in
        // which the slots could have changed.
        auto exact = E::sendSlotCensus(run.held.strip, ax());
        if (!exact || !RoutingEvidence::sendCensusesEqual(*exact, capture.footprint) ||
            !AC::sendSlotStillOwned(run.sendControl, ordinal, run.held.strip, ax(), std::nullopt, std::nullopt, {}) ||
            !AC::readSendLevelValue(run.sendControl, capture.footprint, r, runtime()) || !run.sourceFacts(std::nullopt))
            return refuse(kVerdictHeldMode);
    }
    // The destination can be read without a test here: a request with neither a destination nor a
    // mode change was already routed to removal.
    note("after", modeChange() ? json(std::string(rawValue(r.modeChange->desired))) : r.destination->jsonObject());
    note("strip_count_after", capture.population.size());
    // A write that asked for what was already there reports false; bus 3 to bus 3 is not a change.
    // A destination written without a known earlier one reports true.
    note("changed", modeChange() ? r.modeChange->expected != r.modeChange->desired
                                 : !r.expected || !(*r.expected == *r.destination));
    note("verify_source", "ax_send_menu_checkmark");
    // The facts were collected by a series of separate reads, so the evidence does not present
    // them as one moment.
    note("snapshot_atomic", false);
    // The notes above are already in the evidence when this fails, so the refusal still carries
    // the change as pressed.
    if (modeChange() &&
        !SendModeObservations::publishChangedSendMode(AXMixerStripBinding::heldSelectionPair(), std::nullopt,
                                                      *run.sendControl, capture.footprint, strips.items, capture.peers,
                                                      requested(), shown.mode, verdictModeOf(decided), runtime()))
        return refuse(kVerdictModePublication);
    return verified(decided, requested());
}

// Encodes the evidence as it stands at this call, so every note must have been written before. The
// destination comes from the caller, and the checks that are no destination come from the deciding
// read.
AC::CheckedOutputReading SendVerdict::verified(const AC::CheckedOutputReading& decided,
                                               const std::optional<OutputAssignment>& shownAfter) {
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeVerified(*run.evidence);
    reading.assignment = shownAfter;
    reading.sendNonRoutingChecks = decided.sendNonRoutingChecks;
    return reading;
}

// The source strip went away with the press (or its slot no longer shows the send): it is found
// again through its original track header, proven the same source with the same single send, the
// same Mixer and (for a mode change) the same peers, and read afresh.
AC::CheckedOutputReading SendVerdict::renewalRoute() {
    const auto& capture = *run.capture;
    // dispatch returns earlier when there is no send control, so on this route the value is
    // present.
    const auto& original = *run.sendControl;
    // These statuses are read before renewal touches anything. They record how the old elements
    // answer after the press and take no part in the decision.
    json status = {{"strip_role", RoutingEvidence::roleReadStatus(run.held.strip, ax())},
                   {"strip_children", RoutingEvidence::childrenReadStatus(run.held.strip, ax())},
                   {"send_group_role", RoutingEvidence::roleReadStatus(original.group, ax())},
                   {"send_group_children", RoutingEvidence::childrenReadStatus(original.group, ax())},
                   {"send_list_role", RoutingEvidence::roleReadStatus(original.list, ax())},
                   {"send_bypass_role", RoutingEvidence::roleReadStatus(original.bypass, ax())}};
    note("post_press_source_read_status", status);
    const auto& custody = (*run.evidence)["post_press_custody"];
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    const auto& pre = capture.occupancy;
    std::optional<E::LayoutItems> current;
    // A failed read leaves current empty, which the next test refuses; it is not treated as a
    // Mixer without strips.
    if (auto children = E::readChildren(run.held.mixer, ax())) current = E::filterLayoutItems(*children, ax());
    // A missing custody entry counts as false. Renewal also needs the selection pair to hold this
    // same strip and the captured occupancy to match the pressed control, since the original
    // header is the only link back to the source.
    if (!custody.value("ax_popup_absent", false) || !custody.value("cg_popup_absent", false) || !pre ||
        !Control::equals(pre->control, original) || !RoutingEvidence::sendCensusesEqual(pre->census, capture.footprint) ||
        !pair || !(pair->strip == run.held) || !current || current->unreadableRoles > 0 ||
        SessionPopulationObservation::checkAcquisitionCheckpoint())
        return refuse(kVerdictCorrespondence);
    // A count of 0 means the strip is gone and renewal starts with present false. A count of 1
    // continues only for a mode change or a slot still owned, and only if the strip revalidates. A
    // count of 1 without these, or of 2 or more, is refused.
    const auto count = std::ranges::count(current->items, run.held.strip);
    bool present = false;
    // The surviving strip's Mixer area is found again in its window.
    if (count == 1 && (modeChange() || slotStillOwned) && run.held.revalidate(runtime()))
        present = true;
    else if (count != 0)
        return refuse(kVerdictModeSource);

    auto answer = AC::renewOriginalHeaderSource(*pair, run.held, runtime(), false, present, std::nullopt);
    // The effects are recorded before the result is tested, so a failed renewal still reports what
    // it did to the interface.
    note("ui_effects", uiEffectsEvidence(answer.effects));
    if (!answer.renewal || !answer.renewal->isCurrent(runtime()))
        return refuse("The retired source did not renew through its exact original header with a verified inverse.");
    const auto& renewal = *answer.renewal;
    const AXElement renewedStrip = renewal.pair.strip.strip;
    // The occupancy must resolve to a single send, because with several it would be open which one
    // replaced the original.
    auto single = AC::resolveSendSlotOccupancy(renewedStrip, ax());
    if (!single)
        return refuse("Renewal did not observe exactly one occupied Send with a complete empty-slot footprint.",
                      "renewed_singleton");
    // If the slot was still owned after the press, a different strip or control now means the
    // source was exchanged in the meantime, even if its send looks the same.
    if (slotStillOwned && (!(renewal.pair.strip == run.held) || !Control::equals(single->control, original)))
        return refuse("Renewal did not retain the exact surviving source and Send controls.", "surviving_control");
    const auto ordinal = run.read.sendOrdinal;
    // Both sides are projected with the original ordinal, the one the request was made for, and
    // compared with the occupancy from before the press.
    if (AC::sendModeCandidates(single->census, r, ordinal) != AC::sendModeCandidates(pre->census, r, ordinal))
        return refuse("Renewal's complete slot/protected-state projection did not match its original.", "protected_footprint");
    // The reconciliation delivers its population through this argument. This first pass uses only
    // the yes or no, and judgeRenewed fills a new one after the deciding read.
    std::vector<AXElement> holder;
    if (!AC::reconcileSendSlotCensus(run.held.mixer, run.held.strip, ax(), capture.population, renewedStrip, r,
                                     capture.population, capture.peers, holder))
        return refuse("Renewal did not observe the original ordered physical population and protected peers.",
                      "physical_population");
    // Currency is asked again because the reads since the renewal took time, and the next step
    // opens a pop-up on this strip.
    if (!renewal.isCurrent(runtime()))
        return refuse("Renewal did not corroborate its current original-header source custody.", "renewed_source_custody");
    // The pop-up is opened by the ordinal found on the renewed strip, while the projections keep
    // using the original one.
    auto decided = decidingRead(renewal.pair.strip, single->control.ordinal);
    return judgeRenewed(decided, renewal, single->control, single->census);
}

AC::CheckedOutputReading SendVerdict::judgeRenewed(const AC::CheckedOutputReading& decided,
                                                   const AC::OriginalHeaderSourceRenewal& renewal,
                                                   const Control& renewedControl, const AC::SendCensus& renewedFootprint) {
    const auto& capture = *run.capture;
    const AXElement renewedStrip = renewal.pair.strip.strip;
    const auto ordinal = run.read.sendOrdinal;
    if (!deciderAgrees(decided)) return refuse(kVerdictRenewed);
    // The slot is resolved again because the deciding read opened its pop-up since the last look.
    // Its control must equal the one found before that read, or the reading may belong to another
    // send.
    auto again = AC::resolveSendSlotOccupancy(renewedStrip, ax());
    std::vector<AXElement> holder;
    // The projection is compared with the occupancy from before the press and not with the renewed
    // one, so a difference that came in with the renewal is not accepted as the baseline.
    if (!again || !Control::equals(again->control, renewedControl) ||
        AC::sendModeCandidates(again->census, r, ordinal) != AC::sendModeCandidates(capture.occupancy->census, r, ordinal) ||
        !AC::reconcileSendSlotCensus(run.held.mixer, run.held.strip, ax(), capture.population, renewedStrip, r,
                                     capture.population, capture.peers, holder) ||
        !renewal.isCurrent(runtime()))
        return refuse(kVerdictRenewed);
    if (modeChange()) {
        // A further resolution follows the peer checks and requires the whole census to equal the
        // original, the same stricter test judgeHeld applies to a mode change.
        auto once = AC::resolveSendSlotOccupancy(renewedStrip, ax());
        if (!once || !Control::equals(once->control, again->control) ||
            !RoutingEvidence::sendCensusesEqual(once->census, capture.occupancy->census) ||
            !AC::readSendLevelValue(once->control, once->census, r, runtime()) || !renewal.isCurrent(runtime()))
            return refuse(kVerdictRenewedMode);
    }
    note("source_renewal", renewal.pair.source);
    // The source may now stand at another index, so references a caller took before the write have
    // to be read again.
    note("reference_reread_required", true);
    note("source_index_after", renewal.index);
    // deciderAgrees has already refused a reading without an assignment, so the destination is
    // present here.
    note("after", modeChange() ? json(std::string(rawValue(r.modeChange->desired))) : decided.assignment->jsonObject());
    note("strip_count_after", capture.population.size());
    note("changed", true);
    note("verify_source", "ax_send_menu_checkmark");
    note("snapshot_atomic", false);
    // The evidence a saga needs to undo the change later, proved current before anyone sees it.
    std::shared_ptr<const AC::ChangedSendObservation> changed;
    // Without the flag, a known earlier destination or a reconciled population, no observation is
    // built. The write can still be verified then, but changedSend stays null.
    if (changedSendEvidence && r.expected && !holder.empty()) {
        AC::ChangedSendObservation observation{renewal,        again->control,
                                               again->census,  *r.expected,
                                               *decided.assignment, shown.nonRouting.value_or(std::vector<std::string>{}),
                                               holder};
        const char* const lost = "The occupied change lost native custody before publication.";
        // The observation is proved current before it is published or attached, and losing it
        // turns the verdict into a refusal even though the pop-up agreed.
        if (!observation.isCurrent(runtime())) return refuse(lost);
        // An inverse is not published to the observers, though its observation is still attached
        // to the reading.
        if (!r.occupiedInverse && !SendChangeObservers::publishChangedSend(observation, runtime())) return refuse(lost);
        // The move has to come last, because both the currency test and the publication still use
        // the observation.
        changed = std::make_shared<const AC::ChangedSendObservation>(std::move(observation));
    }
    // Here the renewal, its control and its footprint are published, where judgeHeld passes no
    // renewal and the original control and footprint.
    if (modeChange() &&
        !SendModeObservations::publishChangedSendMode(AXMixerStripBinding::heldSelectionPair(), renewal, renewedControl,
                                                      renewedFootprint, holder, capture.peers, requested(), shown.mode,
                                                      verdictModeOf(decided), runtime()))
        return refuse(kVerdictModePublication);
    auto reading = verified(decided, decided.assignment);
    reading.changedSend = changed;
    // The restored observation is drawn from the changed one, sharing its source, control and
    // population, so the two always appear together or not at all.
    if (changed)
        reading.restoredSend = std::make_shared<const AC::RestoredSendObservation>(
            AC::RestoredSendObservation{changed->source, changed->control, changed->population});
    return reading;
}

} // namespace

// Requires that the run holds a replacement and a capture, since both are dereferenced without a
// test.
AC::CheckedOutputReading Run::afterLeafPress(const json& dismissal, const SendWriteRead& shown) {
    // The dismissal facts enter the evidence first, so even the earliest refusal carries them. A
    // later note under the same key replaces the value.
    for (const auto& [key, value] : dismissal.items()) (*evidence)[key] = value;
    SendVerdict verdict{*this, *replacement(), shown};
    return verdict.dispatch();
}

} // namespace corvane::CheckedRoutingEngine
