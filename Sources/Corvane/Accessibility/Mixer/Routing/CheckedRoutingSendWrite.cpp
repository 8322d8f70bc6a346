// A send write through the routing pop-up engine, once the send's own pop-up is open and read twice:
// whether the pop-up may serve the request, the zero-click answer when the send already shows what
// is asked (the pop-up cancelled and the send proven untouched), or the one press of exactly one
// destination, No Send or mode leaf under a last boundary of checks. Nothing is selected until every
// check of that boundary holds; every refusal before the press cancels the pop-up the run owns. Each
// decision point proves the Mixer again as captured (the other strips' sends too, for a mode change or
// a fresh send) with no blocking window open, and a removal Logic Pro could not be proven to have
// done is refused before its slot is pressed.

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingPopupEngine.hpp"
#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

namespace corvane::CheckedRoutingEngine {

namespace {

// Refusal texts for the write. The ones handed to ownedRefusal end a run that still holds its
// pop-up, so the pop-up is cleaned up before the text is returned.
const char* const kSendWriteStale = "Checked current send did not agree with expected_current; no destination was pressed.";
const char* const kSendWriteExact = "The exact occupied send, protected level/bypass/checkmarks or write boundary did not "
                                    "remain observed; nothing was selected.";
const char* const kSendWriteIndependent = "The independently observed Send footprint or checked mode no longer agrees at "
                                          "the deciding popup; nothing was selected.";
const char* const kSendWriteLostBefore = "The matching send lost its owned popup before cleanup; nothing was selected.";
// Returned once the cancel has already been tried, so this text goes out without a second
// clean-up.
const char* const kSendWriteLostDuring =
    "The matching send lost its original source or protected state during cleanup; nothing was selected.";
const char* const kSendWriteNoLeaf =
    "No unique offered send destination survived the final source/menu/action checks; nothing was selected.";
const char* const kSendWriteAfterBus = "Source or protected state changed after the final bus check; nothing was selected.";
const char* const kSendWriteFinal =
    "Checked Send mode or protected pan state changed at the final boundary; no Send leaf was pressed.";
const char* const kRemovalAuthority =
    "Removal has no complete singleton footprint and retained-original-header renewal authority.";

// An absent destination is a request in its own right, so it is recorded as kind no_send and stays
// distinct from the null used for values that could not be read.
json sendWriteDestinationJSON(const std::optional<OutputAssignment>& destination) {
    return destination ? destination->jsonObject() : json{{"kind", "no_send"}};
}

// NaN and infinity count as unread. A level of 0.0 passes through, while NaN becomes nullopt,
// which refuses the write of an occupied slot and is noted as null in the evidence.
std::optional<double> sendWriteFiniteLevel(const std::optional<double>& level) {
    if (!level || !std::isfinite(*level)) return std::nullopt;
    return level;
}

// The census record of the slot the request addresses.
const SendSlotObservation* sendWriteSlotAt(const AC::SendCensus& census, std::int64_t ordinal) {
    // The search goes by ordinal, not by position. The pointer leads into the caller's census, so
    // it must not outlive that census; null means no record has the ordinal.
    auto it = std::ranges::find_if(census, [&](const SendSlotObservation& o) { return o.ordinal == ordinal; });
    return it == census.end() ? nullptr : &*it;
}

} // namespace

// Returns nullopt when the capture is complete and a refusal otherwise. It must run before
// sendWrite and matchingSendNoChange, which compare each later read with this capture and
// dereference it.
std::optional<AC::CheckedOutputReading> Run::captureSendWrite() {
    const auto& ax = runtime.ax;
    auto strips = readCompleteMixerStrips(held.mixer, ax);
    auto census = E::sendSlotCensus(held.strip, ax);
    if (!strips || !census)
        return refuse(FE::readbackUnavailable,
                      "The Mixer's strips or the strip's send slots did not read completely; nothing was pressed.");
    SendWriteCapture taken;
    taken.population = std::move(*strips);
    taken.footprint = std::move(*census);
    // A missing occupancy refuses nothing here; it only matters to the removal test below.
    taken.occupancy = AC::resolveSendSlotOccupancy(held.strip, ax);
    if (replacement()->modeChange) {
        // Every strip's census, or none at all: a mode change proves each peer unchanged.
        AC::PeerCensuses peers;
        // Entry i of the peers belongs to strip i of the population. If the third of five strips
        // cannot be read, the two already taken are dropped too and peers stays unset.
        bool complete = true;
        for (const auto& strip : taken.population) {
            auto one = E::sendSlotCensus(strip, ax);
            if (!one) {
                complete = false;
                break;
            }
            peers.push_back(std::move(*one));
        }
        if (complete) taken.peers = std::move(peers);
    }
    // Stored before the removal test, because removalAuthorityHolds reads the capture and not the
    // local value.
    capture = std::move(taken);
    // Logic Pro rebuilds the strip it removes a send from, and only a singleton footprint with its
    // original-header pair can be proven afterwards: any other shape is refused while the send stands.
    if (sendPressRoute(SendWriteShape::of(*replacement()), sendControl.has_value()) == SendPressRoute::removal &&
        !removalAuthorityHolds())
        return refuse(FE::staleSnapshot, kRemovalAuthority);
    return std::nullopt;
}

// Needs a capture. The held selection pair must be for this very strip, and both the send's
// control and the destination the request expects must be known.
bool Run::removalAuthorityHolds() const {
    const auto& taken = *capture;
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    return SendSlotReaders::isSingletonFootprint(taken.footprint) && pair && pair->strip == held && sendControl &&
           replacement()->expected && taken.occupancy &&
           E::AssignedSendMenuControl::equals(taken.occupancy->control, *sendControl) &&
           RoutingEvidence::sendCensusesEqual(taken.occupancy->census, taken.footprint);
}

// Cheap facts about focus, source and control, without rereading the strips. It is the outer half
// of sendModeSourceFacts.
bool Run::sendSourceFacts() const {
    // The focus and the source facts (control, transport, modal state) log the fact that failed.
    if (!focusHolds() || !sendSourceCore() || !controlStillHeld()) return false;
    // The saga's guard is optional: when none is installed, or it is empty, it adds no condition.
    // An installed guard can veto the strip.
    if (auto guard = SagaExecution::sagaSendStripCheck::get(); guard && *guard && !(*guard)(held)) return false;
    return true;
}

// Reads the Mixer afresh and compares it with the capture. An unreadable strip list or census
// counts as a change, so the answer is true only on positive proof.
bool Run::sendCustodyHolds() const {
    const auto& r = *replacement();
    const auto& ax = runtime.ax;
    auto strips = readCompleteMixerStrips(held.mixer, ax);
    // Vector equality also compares order, so strips that merely swapped places fail like a strip
    // added or removed.
    if (!capture || !strips || *strips != capture->population) return false;
    auto census = E::sendSlotCensus(held.strip, ax);
    if (!census || !RoutingEvidence::sendCensusesEqual(*census, capture->footprint) || !controlStillHeld()) return false;
    // A mode change must also find the slot classified against the captured population and peers,
    // its control still owned and its level still readable.
    if (r.modeChange &&
        (!AC::classifyAssignedSendSlot(*strips, std::nullopt, r, capture->population, capture->peers, held.strip, ax) ||
         !AC::sendSlotStillOwned(sendControl, read.sendOrdinal, held.strip, ax, std::nullopt, std::nullopt, {}) ||
         !AC::readSendLevelValue(sendControl, census, r, runtime)))
        return false;
    if (r.creation) {
        // The fresh send's peers exactly as the request found them, before anything was opened.
        const auto& peers = r.creation->peerSlots;
        // The size test has to come before the loop, which indexes peers by strip position.
        if (r.creation->population != *strips || peers.size() != strips->size()) return false;
        for (std::size_t i = 0; i < strips->size(); ++i) {
            auto now = E::sendSlotCensus((*strips)[i], ax);
            if (!now || !RoutingEvidence::sendCensusesEqual(*now, peers[i])) return false;
        }
    }
    return true;
}

// The custody reads take time, so the source facts are asked on both sides of them; a focus lost
// during the reads is caught by the second call.
bool Run::sendModeSourceFacts() const { return sendSourceFacts() && sendCustodyHolds() && sendSourceFacts(); }

// Cleans up first and builds the refusal afterwards. Use it while the run still holds its pop-up;
// plain refuse leaves the pop-up as it is.
AC::CheckedOutputReading Run::ownedRefusal(FE code, const std::string& message) {
    cleanUp();
    return refuse(code, message);
}

// Only reads the menu, so the final boundary can call it a second time and compare the two
// answers.
AC::DestinationMenuChoice Run::chooseSendMenuLeaf(const AXElement& open) const {
    using Choice = AC::DestinationMenuChoice;
    const auto& r = *replacement();
    const auto& ax = runtime.ax;
    if (r.modeChange) {
        // The mode read from the menu is not used here, but a menu whose mode cannot be read is
        // refused even if a title would match.
        auto items = AC::readTitledMenuItems(open, ax);
        if (!items || !AC::readSendModeFromMenu(open, ax)) return Choice::menuNotRead({});
        // One mode can have several accepted titles. Items that open a submenu are passed over,
        // since the press needs a leaf.
        const auto& titles = sendModeMenuTitles(r.modeChange->desired);
        std::vector<AC::TitledMenuItem> matches;
        for (const auto& item : *items)
            if (!item.submenu && std::find(titles.begin(), titles.end(), item.title) != titles.end())
                matches.push_back(item);
        if (matches.empty()) return Choice::menuNotRead({});
        // Two matching items give a repeated-title failure with the count 2, not a pick of the
        // first.
        if (matches.size() > 1) return Choice::destinationTitleRepeated(static_cast<int>(matches.size()));
        return Choice::found(matches.front().element, {matches.front().title});
    }
    // No destination in the request means the No Send item is looked for, not that the choice is
    // missing.
    if (!r.destination) return AC::resolveNoSendMenuChoice(open, ax);
    return AC::classifyOutputMenu(*r.destination, open, ax);
}

// Runs with the pop-up open and the capture taken. Up to the leaf press, each failure returns
// through a path that cleans up the pop-up; afterwards the result is left to afterLeafPress.
AC::CheckedOutputReading Run::sendWrite(const SendWriteRead& shown) {
    const auto& r = *replacement();
    const auto& ax = runtime.ax;
    const bool modeChange = r.modeChange.has_value();
    // A creation or a restoration fills an empty slot, so there is no earlier bypass or level to
    // demand and no earlier destination to match.
    const bool fresh = r.creation.has_value() || r.restoration.has_value();

    // 1. The pop-up agrees with what the request expects.
    AC::SendModeDecision decision;
    // Filled once and classified again at the final boundary with the same values, so the later
    // checks judge the same request and the same two reads as this one.
    decision.replacement = r;
    decision.observedMode = shown.mode;
    decision.firstRead = shown.first.output;
    decision.secondRead = shown.second.output;
    decision.menu = *menu;
    decision.runtime = runtime;
    decision.binding = held;
    decision.sendControl = sendControl;
    decision.checkedTitles = shown.nonRouting;
    if (!shown.custodyAtRead || !AC::classifySendModeChange(decision)) return ownedRefusal(FE::staleSnapshot, kSendWriteStale);

    const auto strips = readCompleteMixerStrips(held.mixer, ax);
    const auto census = E::sendSlotCensus(held.strip, ax);
    const SendSlotObservation* slot = census ? sendWriteSlotAt(*census, read.sendOrdinal) : nullptr;
    // Bypass and level are optionals here: the test asks whether they were read, not what they
    // are. A send with bypass false and level 0.0 passes; one with an unread level is refused.
    if (!fresh) {
        if (!strips || !census || !slot || !slot->bypassed || !sendWriteFiniteLevel(slot->levelRaw))
            return ownedRefusal(FE::readbackUnavailable, kSendWriteExact);
    }
    // The send, its strip and the Mixer are still as captured before the slot was pressed.
    if (!strips || !census || *strips != capture->population || !RoutingEvidence::sendCensusesEqual(*census, capture->footprint))
        return ownedRefusal(FE::readbackUnavailable, kSendWriteExact);
    // The strips and census just compared are local reads; sendModeSourceFacts repeats the
    // comparison on new ones, with the focus and source checked around it.
    if (!AC::readSendLevelValue(sendControl, census, r, runtime) || !sendModeSourceFacts())
        return ownedRefusal(FE::readbackUnavailable, kSendWriteExact);
    // When a saga has set a required state, the live footprint and the protected checkmarks must
    // both equal it, in addition to the run's own capture.
    if (auto required = SagaExecution::sagaSendRequiredBeforeState::get()) {
        if (!RoutingEvidence::sendCensusesEqual(required->footprint, *census) ||
            std::optional(required->nonRoutingChecks) != shown.nonRouting)
            return ownedRefusal(FE::staleSnapshot, kSendWriteIndependent);
    }

    // A mode change keeps the destination, so both values are what the pop-up shows. A mode change
    // on a send to a bus therefore still goes through the bus check below.
    const auto expected = modeChange ? shown.first.output : r.expected;
    const auto destination = modeChange ? shown.first.output : r.destination;
    if (fresh)
        note("before", json{{"state", "observed_empty"}});
    else
        note("before", expected ? expected->jsonObject() : json(nullptr));
    note("destination", sendWriteDestinationJSON(destination));
    // For a mode change, "before" names the expected mode; the destination the pop-up shows is
    // kept under destination_display. Values that were not read are noted as null.
    if (modeChange) {
        note("before", std::string(rawValue(r.modeChange->expected)));
        note("mode", std::string(rawValue(r.modeChange->desired)));
        note("destination_display", shown.first.output ? shown.first.output->jsonObject() : json(nullptr));
        const auto level = slot ? sendWriteFiniteLevel(slot->levelRaw) : std::nullopt;
        note("level_raw", level ? json(*level) : json(nullptr));
        note("bypassed", slot && slot->bypassed ? json(*slot->bypassed) : json(nullptr));
        note("independent_pan", shown.mode ? json(shown.mode->independentPan) : json(nullptr));
        note("protected_nonrouting_titles", shown.mode ? json(shown.mode->otherChecks) : json::array());
    }
    note("strip_count_before", capture->population.size());

    // 2. Nothing to select: the pop-up is cancelled and the send proven untouched.
    // A fresh send into the empty slot always changes it, whatever destination the send had before.
    const bool noChange =
        !fresh && (modeChange ? r.modeChange->desired == r.modeChange->expected : destination == expected);
    // Reached with equal modes, or with a destination equal to the expected one, after the
    // classification above has accepted the pop-up for this request. No leaf is looked up on this
    // path.
    if (noChange) return matchingSendNoChange(shown);

    // 3. The one leaf, with the identifiers of what the press may replace recorded first.
    json identifiers = json::object();
    json statuses = json::object();
    // Without a routing readback for the send, the strip and the control of the slot stand in as
    // sources.
    auto sources = RoutingEvidence::routingReadbackIfPresent(sendControl, held.strip)
                       .value_or(std::vector<std::pair<std::string, AXElement>>{{"strip", held.strip},
                                                                                 {"empty_send", control}});
    // The status tells two nulls apart: with status 0 the read worked but gave no identifier, and
    // with another status the read itself failed.
    for (const auto& [name, element] : sources) {
        auto id = AXHelpers::readStringAttributeResult(element, "AXIdentifier", ax);
        identifiers[name] = id && *id ? json(**id) : json(nullptr);
        statuses[name] = id ? 0 : id.error().raw;
    }
    note("pre_press_source_identifiers", identifiers);
    note("pre_press_identifier_read_status", statuses);
    // This first choice is the reference that the second lookup has to match.
    auto choice = chooseSendMenuLeaf(*menu);
    // Shared exit of the leaf checks: it records the failure code of the choice it is given, then
    // cleans up the pop-up.
    auto noLeaf = [&](const AC::DestinationMenuChoice& last) {
        note("destination_choice_failure", AC::menuChoiceFailureCode(last));
        return ownedRefusal(FE::staleTargetReference, kSendWriteNoLeaf);
    };
    if (choice.kind != AC::DestinationMenuChoice::Kind::found || !choice.item) return noLeaf(choice);
    const AXElement leaf = *choice.item;

    // 4. The final boundary: nothing is selected until every check holds.
    if (AXHelpers::readBoolAttribute(leaf, "AXEnabled", ax) != std::optional<bool>(true)) return noLeaf(choice);
    // The leaf must offer the press action itself; being enabled is not enough.
    if (!offers(leaf, "AXPress", ax)) return noLeaf(choice);
    if (!sendModeSourceFacts() || !AC::classifySendModeChange(decision)) return noLeaf(choice);
    // The checkmarks are read again from the open menu. Any difference from the first read means
    // the answer the decision rests on is no longer current.
    if (readMark(*menu) != shown.first) return noLeaf(choice);
    // The same title is not enough: the second lookup must return the same element at the same
    // path, so an item rebuilt in the meantime is refused.
    auto again = chooseSendMenuLeaf(*menu);
    if (again.kind != AC::DestinationMenuChoice::Kind::found || again.item != choice.item || again.path != choice.path)
        return noLeaf(again);
    // Reading the menu twice took time, so the source and custody facts are proven anew.
    if (!sendModeSourceFacts()) return noLeaf(choice);
    // Only a bus destination has receivers to check. Their refusal keeps its own error code and
    // has its hint extended to say that nothing was selected.
    if (destination && destination->kind == OutputAssignment::Kind::bus) {
        if (auto receivers = AC::checkBusReceivers(r, held.mixer, held.strip, ax, *evidence)) {
            cleanUp();
            return refuse(receivers->error, receivers->hint + "; read with the popup open, nothing was selected.");
        }
        // The receiver check is one more stretch in which the Mixer could change, so its success
        // does not carry the earlier facts forward.
        if (!sendModeSourceFacts()) return ownedRefusal(FE::staleTargetReference, kSendWriteAfterBus);
    }
    // Last test before the press, made only when the slot has a send control.
    if (sendControl && (!AC::classifySendModeChange(decision) || !sendSourceFacts()))
        return ownedRefusal(FE::staleSnapshot, kSendWriteFinal);

    // 5. The one press; its status proves nothing, what follows the dismissal does.
    note("write_attempted", true);
    // Both notes are made before the press, so the attempt and its path are on record however the
    // steps after it end.
    note("menu_path", choice.path);
    (void)AXHelpers::performActionResult(leaf, "AXPress", ax);
    // Given to the dismissal as a test of its own and also used inside dismiss, so a menu the run
    // no longer owns is not cancelled.
    auto owned = [this] { return menuStillOwned() && focusHolds(); };
    auto dismiss = [this, owned](const E::Runtime&) {
        using State = VerifiedPluginChecks::PopupMenuState;
        // A menu that is no longer owned or offers no cancel is reported as not dismissed, and no
        // action is sent to it.
        if (!owned() || !offers(*menu, "AXCancel", runtime.ax)) return State::couldNotBeDismissed(1, 1);
        (void)AXHelpers::performActionResult(*menu, "AXCancel", runtime.ax);
        // The status of the cancel is ignored; only the closed check decides whether the menu
        // counts as dismissed.
        return AC::popupMenuClosed(held.mixer, runtime, pid) ? State::dismissed() : State::couldNotBeDismissed(1, 1);
    };
    // The dismissal result is handed on, so afterLeafPress judges the send together with how its
    // pop-up ended.
    const json dismissal = AC::dismissOpenPopupMenu(runtime, read.settleMillis, read.pauseMillis, true, dismiss, owned);
    return afterLeafPress(dismissal, shown);
}

// The send already shows what was asked: the owned pop-up is cancelled, its closing awaited, and the
// send, its slots and the Mixer's strips proven exactly as they were. Presses nothing else.
AC::CheckedOutputReading Run::matchingSendNoChange(const SendWriteRead& shown) {
    // The capture is the yardstick throughout: the cancel must leave the same control, footprint
    // and strips.
    const auto& r = *replacement();
    const auto& ax = runtime.ax;
    // The facts are proven on both sides of the lookup of the cancel action. A failure still goes
    // through ownedRefusal, because the pop-up has not been cancelled yet.
    if (!sendSourceFacts() || !offers(*menu, "AXCancel", ax) || !sendModeSourceFacts())
        return ownedRefusal(FE::readbackUnavailable, kSendWriteLostBefore);
    bool sent = false;
    {
        // The exemption covers the cancel alone. It ends with this block, so the checkpoint asked
        // in the wait below is not exempt.
        SessionPopulationObservation::ExemptionScope exempt(
            SessionPopulationObservation::CheckpointExemption::outputPopupReversalInProgress);
        sent = AXHelpers::performActionResult(*menu, "AXCancel", ax).has_value();
    }
    note("popup_cancel_succeeded", sent);

    // With a settle time of 0 the loop never runs and closed stays false, so the result is a
    // refusal even if the cancel was accepted.
    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(read.settleMillis);
    bool closed = false;
    while (routingPopupNow(runtime) < deadline) {
        // Every break except the one after closed is set leaves it false, so a cancelled,
        // interrupted or unreadable wait ends as not proven.
        if (AC::routingCancellationRequested() || SessionPopulationObservation::checkAcquisitionCheckpoint()) break;
        if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid)) break;
        if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid)) break;
        auto menus = AC::readChildMenu(held.mixer, ax);
        // The Mixer may show no menu or exactly the owned one. Two menus, or a different one, end
        // the wait at once.
        if (!menus || (!menus->empty() && (menus->size() != 1 || !(menus->front() == *menu)))) break;
        auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
        if (!list) break;
        // Both views must agree: no child menu under the Mixer and no pop-up window of the process
        // on screen. If only one is gone, polling goes on.
        if (menus->empty() && LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0) {
            closed = true;
            break;
        }
        // Asked again before the pause, so the loop does not sleep once the time is up.
        if (!(routingPopupNow(runtime) < deadline)) break;
        routingPopupPause(runtime, read.pauseMillis);
    }
    note("popup_menu_state", closed ? "closed" : "not_restored");
    // The hint is noted only when the cancel was accepted but the closing was not proven.
    if (sent && !closed) note("recovery_hint", routingPopupStayedOpenHint());
    auto lost = [&] { return refuse(FE::readbackUnavailable, kSendWriteLostDuring); };
    if (!closed || !sourceFacts(std::nullopt)) return lost();
    // The control is looked up anew by ordinal and compared with the held one, so a different send
    // now sitting in the slot is not taken for the old one.
    auto current = E::assignedSendControl(held.strip, read.sendOrdinal, ax);
    if (!current || !sendControl || !E::AssignedSendMenuControl::equals(*current, *sendControl)) return lost();
    auto census = E::sendSlotCensus(held.strip, ax);
    if (!census || !RoutingEvidence::sendCensusesEqual(*census, capture->footprint)) return lost();
    auto strips = readCompleteMixerStrips(held.mixer, ax);
    if (!strips || *strips != capture->population) return lost();
    // Asked a second time, because the control, census and strip reads lie between this and the
    // first source check.
    if (!sourceFacts(std::nullopt)) return lost();

    // For a mode change "after" is the mode name, in the same form as "before". With no expected
    // destination the key is removed, so no older value stays behind.
    if (r.modeChange)
        note("after", std::string(rawValue(r.modeChange->desired)));
    else if (r.expected)
        note("after", r.expected->jsonObject());
    else
        evidence->erase("after");
    note("changed", false);
    note("strip_count_after", strips->size());
    note("verify_source", "ax_send_menu_checkmark");
    // The values come from separate reads, one after another, and the evidence says so.
    note("snapshot_atomic", false);
    AC::CheckedOutputReading reading;
    reading.result = HonestContract::encodeVerified(*evidence);
    reading.assignment = r.expected;
    reading.sendNonRoutingChecks = shown.nonRouting;
    return reading;
}

} // namespace corvane::CheckedRoutingEngine
