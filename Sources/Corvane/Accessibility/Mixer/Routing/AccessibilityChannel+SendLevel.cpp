// The verified send level write ("mixer.set_send_level_verified"): one occupied send of the held
// strip set to one of the qualified levels (-95, -6, -∞) through the knob's own numeric editor (a
// double click at the knob's centre, the level put into the editor's one field, Return), then read
// back from the same knob independently. Never a drag: the knob's value is never computed here. A
// request already at the desired level presses nothing. After the level was put into the field every
// refusal is State B and nothing is undone.

#include <algorithm>
#include <cmath>
#include <thread>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendLevelWrite {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using FE = HonestContract::FailureError;
using json = nlohmann::json;

// Every way the request ends short of success, in the order of its steps.
enum class SendLevelExit {
    params, notObserved, expectedOrSourceChanged, decisionChanged, editorUnavailable, noRetainedPair,
    peerCensusUnread, transportNotHeld, knobChanged, mouseDownRefused, mouseUpRefused, editorNotProved,
    editorFieldChanged, valueNotObserved, commitRefused, pendingCommitLost, readbackFailed, associationLost,
    publicationLost
};

struct SendLevelExitText {
    FE code;
    const char* message;
};

SendLevelExitText sendLevelExitText(SendLevelExit exit) {
    switch (exit) {
    case SendLevelExit::params:
        return {FE::invalidParams,
                "Only the qualified semantic Send levels -95, -6 and -\u221e (including .0 normalization) are supported."};
    case SendLevelExit::notObserved:
        return {FE::readbackUnavailable,
                "The exact occupied knob, semantic display, checked route and protected state must all be observed."};
    case SendLevelExit::expectedOrSourceChanged: return {FE::staleSnapshot, "The expected semantic level or original source/focus changed."};
    case SendLevelExit::decisionChanged:
        return {FE::staleSnapshot,
                "The independent deciding route, mode, level or control changed before editor acquisition."};
    case SendLevelExit::editorUnavailable:
        return {FE::unsupportedState, "A stopped, owned exact-knob numeric editor transport is required."};
    case SendLevelExit::noRetainedPair:
        return {FE::staleSnapshot, "Native level effect observation requires the retained original-header pair."};
    case SendLevelExit::peerCensusUnread:
        return {FE::readbackUnavailable, "Native level effect observation requires complete peer Send footprints."};
    case SendLevelExit::transportNotHeld:
        return {FE::readbackUnavailable, "The original stopped transport controls and reciprocal paths were not observed."};
    case SendLevelExit::knobChanged:
        return {FE::staleSnapshot, "The exact knob frame, hit or custody changed before editor acquisition."};
    case SendLevelExit::mouseDownRefused: return {FE::readbackUnavailable, "Numeric editor mouse-down was not accepted."};
    case SendLevelExit::mouseUpRefused: return {FE::readbackUnavailable, "Numeric editor paired release was not accepted."};
    case SendLevelExit::editorNotProved:
        return {FE::readbackUnavailable, "The acquired numeric editor window and unique field were not proved."};
    case SendLevelExit::editorFieldChanged: return {FE::staleSnapshot, "The deciding exact editor field or expected level changed."};
    case SendLevelExit::valueNotObserved:
        return {FE::readbackUnavailable, "The owned editor value setter was not independently observed."};
    case SendLevelExit::commitRefused: return {FE::readbackUnavailable, "The owned editor commit was not accepted."};
    case SendLevelExit::pendingCommitLost:
        return {FE::readbackUnavailable, "The pending commit lost its exact editor field/window or protected source; no "
                                         "inverse was guessed."};
    case SendLevelExit::readbackFailed:
        return {FE::readbackUnavailable, "Independent same-knob level and protected after-state were not verified; no "
                                         "inverse was guessed."};
    case SendLevelExit::associationLost:
        return {FE::readbackUnavailable, "The actual level commit lost its original-header observation."};
    case SendLevelExit::publicationLost:
        return {FE::readbackUnavailable,
                "The actual level commit lost native control, peer or numeric custody before publication."};
    }
    return {FE::readbackUnavailable, ""};
}

constexpr std::uint16_t kSendLevelReturnKey = 36;

// "+2" and "02" are the ordinal 2; a sign, then base-10 digits only.
std::optional<std::int64_t> parseSendLevelOrdinal(const std::string& text) {
    std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size() || text.size() - start > 18) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t value = std::stoll(text.substr(start));
    if (text[0] == '-') value = -value;
    if (value < 0) return std::nullopt;
    return value;
}

json sendLevelUIEffects(std::vector<std::string> changed) {
    return json{{"navigation_performed", true},
                {"attempted", json::array({"send_numeric_editor"})},
                {"changed", std::move(changed)},
                {"restoration", "not_restored"}};
}

// The double click may have opened the editor and a refusal does not close what it has not proved:
// say so, and count the window among the changes left in place.
void noteSendEditorMayBeOpen(json& evidence) {
    evidence["numeric_editor_may_be_open"] = true;
    std::vector<std::string> changed;
    if (evidence.contains("ui_effects")) changed = evidence["ui_effects"].value("changed", std::vector<std::string>{});
    changed.push_back("numeric_editor_window");
    evidence["ui_effects"] = sendLevelUIEffects(std::move(changed));
}

// The editor left open by a value that did not take: abandoned with Escape (nothing was committed,
// so nothing is undone), because its focused field would refuse every later Mixer read. Escape goes
// to Logic Pro's process only, and only while the editor is still the focused window with its field
// focused, so it cannot reach anything else. Answers whether the editor window is gone afterwards.
bool abandonUncommittedSendEditor(const E::Runtime& runtime, const AXElement& app, const AXElement& editor,
                                  const AXElement& field, const AXMouseHelper::Runtime& mouse) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.postEscapeToProcess) return false;
    if (H::readElementAttribute(app, "AXFocusedWindow", ax) != std::optional<AXElement>(editor) ||
        H::readElementAttribute(app, "AXFocusedUIElement", ax) != std::optional<AXElement>(field))
        return false;
    runtime.postEscapeToProcess(*pid);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto windows = H::readElementsAttribute(app, "AXWindows", ax);
        if (windows && std::ranges::count(*windows, editor) == 0) return true;
        if (attempt == 3) break;
        if (mouse.sleepMicros) mouse.sleepMicros(25000);
        else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

bool sameSendSnapshotDecision(const AC::SendBypassSnapshot& a, const AC::SendBypassSnapshot& b) {
    return E::AssignedSendMenuControl::equals(a.control, b.control) && a.assignment == b.assignment &&
           a.checks == b.checks;
}

const SendSlotObservation* sendLevelSlot(const AC::SendCensus& slots, std::int64_t ordinal) {
    for (const auto& slot : slots)
        if (slot.ordinal == ordinal) return &slot;
    return nullptr;
}

} // namespace

ChannelResult sendLevelRefusal(FE code, const std::string& message, json& evidence) {
    auto attempted = evidence.find("write_attempted");
    if (attempted != evidence.end() && attempted->is_boolean() && attempted->get<bool>()) {
        evidence["hint"] = message;
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, evidence));
    }
    return ChannelResult::error(HonestContract::encodeFailure(code, std::nullopt, message, evidence));
}

ChannelResult setSendLevelVerified(const ChannelParams& params, const E::Runtime& runtime,
                                                         const std::optional<AXMouseHelper::Runtime>& mouse,
                                                         const std::function<bool()>& canPostEvents) {
    json evidence = {{"operation", "mixer.set_send_level_verified"}, {"write_attempted", false},
                     {"snapshot_atomic", false}};
    auto refuse = [&](SendLevelExit exit) {
        auto text = sendLevelExitText(exit);
        return sendLevelRefusal(text.code, text.message, evidence);
    };
    const auto& ax = runtime.ax;
    auto shared = std::make_shared<const E::Runtime>(runtime);

    // Parameters: exactly the three keys, a whole ordinal, two qualified levels.
    for (const auto& [key, value] : params)
        if (key != "ordinal" && key != "level_db" && key != "expected_current") return refuse(SendLevelExit::params);
    auto find = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        return it == params.end() ? std::nullopt : std::optional(it->second);
    };
    auto ordinalText = find("ordinal"), levelText = find("level_db"), expectedText = find("expected_current");
    if (!ordinalText || !levelText || !expectedText) return refuse(SendLevelExit::params);
    auto ordinal = parseSendLevelOrdinal(*ordinalText);
    auto desired = AC::normalizeSemanticSendLevel(*levelText);
    auto expected = AC::normalizeSemanticSendLevel(*expectedText);
    if (!ordinal || !desired || !expected) return refuse(SendLevelExit::params);
    evidence["send_ordinal"] = *ordinal;

    // The send as it is: one knob, a qualified display, a finite raw level the knob agrees with.
    auto first = captureSendBypassSnapshot(*ordinal, shared);
    if (!first || !first->control.level || !runtime.logicProPID) return refuse(SendLevelExit::notObserved);
    auto pid = runtime.logicProPID();
    if (!pid || !ax.axApp) return refuse(SendLevelExit::notObserved);
    const AXElement app = ax.axApp(*pid);
    const AXElement knob = *first->control.level;
    const SendSlotObservation* slot = sendLevelSlot(first->slots, *ordinal);
    if (!slot || !slot->levelDescription || !slot->levelRaw || !std::isfinite(*slot->levelRaw))
        return refuse(SendLevelExit::notObserved);
    auto current = AC::normalizeSemanticSendLevel(*slot->levelDescription);
    if (!current || readSendKnobValue(knob, ax) != slot->levelRaw) return refuse(SendLevelExit::notObserved);

    // What the send showed before anything is done.
    evidence["before"] = *slot->levelDescription;
    evidence["level_db"] = *slot->levelDescription;
    evidence["level_raw"] = *slot->levelRaw;
    evidence["checked_destination"] = first->assignment.jsonObject();
    evidence["protected_nonrouting_titles"] = first->checks;
    Cells cells;
    auto custody = [&](bool masked, CustodyForm form) {
        return proveSendLevelSourceCustody(masked, form, runtime, knob, *first, app, *ordinal);
    };
    auto focus = [&] { return proveSendLevelFocus(app, runtime, *first, knob, cells.stripFocused); };

    // The caller's belief and the source, re-proven.
    if (*expected != *current || !custody(false, CustodyForm::mixerArea) || !focus())
        return refuse(SendLevelExit::expectedOrSourceChanged);

    // Already there: nothing to press.
    if (*desired == *current) {
        evidence["changed"] = false;
        evidence["verify_source"] = "ax_send_level_display";
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    }

    // An independent second read must decide the same way.
    auto second = captureSendBypassSnapshot(*ordinal, shared);
    if (!second || !sameSendSnapshotDecision(*first, *second) || second->slots != first->slots)
        return refuse(SendLevelExit::decisionChanged);

    // Editor preconditions: events may be posted, nothing plays, the source and focus hold, and
    // the knob has a real frame the hit test can be asked about.
    if (!mouse || !mouse->prepareMouseClick || !canPostEvents || !canPostEvents()) return refuse(SendLevelExit::editorUnavailable);
    if (!proveSendLevelTransportStopped(false, cells, *first, runtime) ||
        !custody(false, CustodyForm::mixerArea) || !focus())
        return refuse(SendLevelExit::editorUnavailable);
    auto windowsBefore = H::readElementsAttribute(app, "AXWindows", ax);
    if (!windowsBefore || std::ranges::count(*windowsBefore, first->physical.window) != 1)
        return refuse(SendLevelExit::editorUnavailable);
    auto position = H::readPosition(knob, ax);
    auto size = H::readSize(knob, ax);
    if (!position || !size || !std::isfinite(position->x) || !std::isfinite(position->y) ||
        !std::isfinite(size->width) || !std::isfinite(size->height) || size->width <= 0 || size->height <= 0 ||
        !ax.elementAtPosition)
        return refuse(SendLevelExit::editorUnavailable);

    // A bound observer needs the retained pair and every strip's census before the write.
    auto observer = ChangedSendLevelObserverTaskLocal::get();
    std::optional<AC::HeldSelectionAssociation::Pair> pair;
    AC::PeerCensuses peers;
    if (observer && *observer) {
        pair = AXMixerStripBinding::heldSelectionPair();
        if (!pair || !(pair->strip == first->physical)) return refuse(SendLevelExit::noRetainedPair);
        for (const auto& strip : first->population) {
            auto census = E::sendSlotCensus(strip, ax);
            if (!census) return refuse(SendLevelExit::peerCensusUnread);
            peers.push_back(std::move(*census));
        }
    }

    // Custody of the stopped transport, then the double click at the knob's centre.
    cells.transport = AC::captureHeldRoutingTransport(first->physical.window, runtime);
    if (!cells.transport) return refuse(SendLevelExit::transportNotHeld);
    const double x = position->x + size->width * 0.5, y = position->y + size->height * 0.5;
    for (std::int64_t clickState : {1, 2}) {
        auto prepared = mouse->prepareMouseClick(x, y, clickState);
        if (!prepared) return refuse(SendLevelExit::knobChanged);
        const bool held = clickState == 2;
        auto holds = [&] {
            return proveSendLevelTransportStopped(held, cells, *first, runtime) &&
                   custody(false, held ? CustodyForm::knobWindow : CustodyForm::mixerArea) &&
                   focus();
        };
        if (!holds()) return refuse(SendLevelExit::knobChanged);
        if (H::readPosition(knob, ax) != position || H::readSize(knob, ax) != size) return refuse(SendLevelExit::knobChanged);
        auto hit = ax.elementAtPosition(app, x, y);
        if (!hit || !*hit || !(**hit == knob)) return refuse(SendLevelExit::knobChanged);
        if (!holds() || SessionPopulationObservation::checkAcquisitionCheckpoint()) return refuse(SendLevelExit::knobChanged);
        if (!prepared->postDown || !prepared->postDown()) return refuse(SendLevelExit::mouseDownRefused);
        if (!prepared->postUp || !prepared->postUp()) {
            // A button left down would drag the knob on the next move: release it once more and say
            // whether that took.
            evidence["mouse_up_retry_released"] = prepared->postUp();
            return refuse(SendLevelExit::mouseUpRefused);
        }
        if (clickState == 1) {
            if (mouse->sleepMicros) mouse->sleepMicros(40000);
            else std::this_thread::sleep_for(std::chrono::milliseconds(40));
            auto focused = H::readElementAttribute(app, "AXFocusedUIElement", ax);
            if (focused && *focused == first->physical.strip && !(*focused == first->focus)) {
                cells.stripFocused = true;
                evidence["ui_effects"] = sendLevelUIEffects({"keyboard_focus"});
            }
        }
    }

    // The one new editor window and its one field, showing the level the caller expected.
    auto windowsAfter = H::readElementsAttribute(app, "AXWindows", ax);
    auto editor = H::readElementAttribute(app, "AXFocusedWindow", ax);
    if (!custody(false, CustodyForm::mixerArea) || !windowsAfter || !editor ||
        *editor == first->physical.window || std::ranges::count(*windowsBefore, *editor) != 0 ||
        std::ranges::count(*windowsAfter, *editor) != 1 ||
        std::ranges::count(*windowsAfter, first->physical.window) != 1) {
        noteSendEditorMayBeOpen(evidence);
        return refuse(SendLevelExit::editorNotProved);
    }
    auto fields = H::walkDescendantsBatched(*editor, H::WalkFilter{std::string("AXTextField")}, 6, ax, true, true);
    if (!fields || fields->matchCount != 1 || !fields->uniqueMatch) {
        noteSendEditorMayBeOpen(evidence);
        return refuse(SendLevelExit::editorNotProved);
    }
    const AXElement field = *fields->uniqueMatch;
    auto fieldHolds = [&](const std::string& level, EditorPhase phase) {
        return proveSendNumericEditorField(level, phase, cells, *first, runtime, knob, app, *ordinal, *editor,
                                           *windowsBefore, field);
    };
    if (!fieldHolds(*expected, EditorPhase::beforeCommit)) {
        noteSendEditorMayBeOpen(evidence);
        return refuse(SendLevelExit::editorFieldChanged);
    }

    // The write: the caller's text exactly as given, proven in the field, then Return.
    evidence["write_attempted"] = true;
    if (!ax.setAttributeValue || !ax.setAttributeValue(field, "AXValue", AXValue(*levelText)) ||
        !fieldHolds(*desired, EditorPhase::beforeCommit)) {
        noteSendEditorMayBeOpen(evidence);
        if (abandonUncommittedSendEditor(runtime, app, *editor, field, *mouse)) {
            evidence["numeric_editor_may_be_open"] = false;
            if (!cells.stripFocused) evidence["ui_effects"]["restoration"] = "restored";
        }
        return refuse(SendLevelExit::valueNotObserved);
    }
    if (!mouse->postKeyEvent || !mouse->postKeyEvent(kSendLevelReturnKey)) return refuse(SendLevelExit::commitRefused);
    bool settled = focus();
    for (int attempt = 1; !settled && attempt <= 3; ++attempt) {
        if (!fieldHolds(*desired, EditorPhase::afterCommit)) return refuse(SendLevelExit::pendingCommitLost);
        if (cells.editorClosed || attempt == 3) break;
        if (mouse->sleepMicros) mouse->sleepMicros(25000);
        else std::this_thread::sleep_for(std::chrono::milliseconds(25));
        settled = focus();
    }

    // The same knob read back independently; only its own level may have changed.
    if (!custody(true, CustodyForm::mixerArea) || !focus()) return refuse(SendLevelExit::readbackFailed);
    auto third = captureSendBypassSnapshot(*ordinal, shared);
    if (!third || !sameSendSnapshotDecision(*first, *third) || !sendSlotsMatch(first->slots, third->slots, *ordinal, true))
        return refuse(SendLevelExit::readbackFailed);
    const SendSlotObservation* written = sendLevelSlot(third->slots, *ordinal);
    if (!written || !written->levelDescription || !written->levelRaw || !std::isfinite(*written->levelRaw) ||
        AC::normalizeSemanticSendLevel(*written->levelDescription) != desired ||
        readSendKnobValue(knob, ax) != written->levelRaw)
        return refuse(SendLevelExit::readbackFailed);
    auto census = E::sendSlotCensus(first->physical.strip, ax);
    if (!custody(true, CustodyForm::mixerArea) || !focus() || !census || *census != third->slots ||
        !first->physical.revalidate(runtime) || SessionPopulationObservation::checkAcquisitionCheckpoint())
        return refuse(SendLevelExit::readbackFailed);

    // Verified.
    evidence["level_db"] = *written->levelDescription;
    evidence["level_raw"] = *written->levelRaw;
    evidence["changed"] = true;
    evidence["verify_source"] = "ax_owned_send_numeric_editor";
    if (!observer || !*observer) return ChannelResult::success(HonestContract::encodeVerified(evidence));

    // The observer gets the change only once it proves current.
    pair = AXMixerStripBinding::heldSelectionPair();
    std::shared_ptr<AC::HeldSelectionAssociation> association;
    if (pair)
        association = AC::acquireHeldSelectionAssociation(
            pair->strip.window, runtime, std::nullopt, false, nullptr, std::nullopt, nullptr, std::nullopt);
    if (!pair || !association) return refuse(SendLevelExit::associationLost);
    for (std::size_t i = 0; i < first->population.size() && i < peers.size(); ++i)
        if (first->population[i] == first->physical.strip) peers[i] = third->slots;
    ChangedSendLevelObservation observation{*pair,    *third,      std::move(peers), *current, *desired,
                                            association, *mouse, canPostEvents};
    if (!readChangedSendLevel(observation)) return refuse(SendLevelExit::publicationLost);
    if (auto bound = ChangedSendLevelObserverTaskLocal::get(); bound && *bound)
        (*bound)(observation);
    return ChannelResult::success(HonestContract::encodeVerified(evidence));
}

} // namespace corvane::SendLevelWrite
