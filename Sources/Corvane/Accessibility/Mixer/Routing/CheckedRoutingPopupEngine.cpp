// The verified routing pop-up read: the output, input or send pop-up of the strip bound for the task
// is opened once, its checked item read twice under custody, and the pop-up cancelled again. Every
// gate runs before the press with nothing pressed; after the press every way out goes through the
// cleanup, so no pop-up the request opened is left behind unreported. What the pop-up showed counts
// only when both reads agree and the strip, its slot and the menu stayed the ones pressed.

#include <algorithm>
#include <chrono>
#include <variant>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingPopupEngine.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace CheckedRoutingEngine {

const char* const kRunCustodyLost =
    "The checked output was unreadable, contradictory, or lost its original source/menu custody; no destination "
    "was selected.";

bool offers(const AXElement& element, const char* action, const AXHelpers::Runtime& ax) {
    std::optional<std::vector<std::string>> names;
    if (ax.actionNamesResult) {
        if (auto read = ax.actionNamesResult(element)) names = *read;
    } else if (ax.actionNames) {
        names = ax.actionNames(element);
    }
    return names && std::find(names->begin(), names->end(), action) != names->end();
}

// A send's destination: the one destination its menu checks, a bus or the No Output marker listed at
// the top or any leaf of its submenus (a bus, a physical pair or the stereo output); any other
// checked leaf, an unreadable mark or two different destinations answer nothing. The mode entries
// at the top are not destinations and are left to the mode reader. A checked No Output is read as
// what it is, so the verdict can tell a send routed nowhere from a menu that showed nothing.
std::optional<OutputAssignment> sendDestination(const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto items = AC::readTitledMenuItems(menu, ax);
    if (!items) return std::nullopt;
    std::vector<OutputAssignment> checked;
    for (const auto& item : *items) {
        if (!item.submenu) {
            auto parsed = AC::parseOutputMenuTitle(item.title);
            if (!parsed || (parsed->kind != OutputAssignment::Kind::bus &&
                            parsed->kind != OutputAssignment::Kind::noOutput))
                continue;
            const auto mark = AC::readMenuItemMarkState(item.element, ax);
            if (mark == AC::MenuMarkState::unreadable) return std::nullopt;
            if (mark == AC::MenuMarkState::checked) checked.push_back(*parsed);
            continue;
        }
        auto leaves = AC::collectMenuItemPaths(*item.submenu, {item.title}, 0, ax);
        if (!leaves) return std::nullopt;
        for (const auto& leaf : *leaves) {
            const auto mark = AC::readMenuItemMarkState(leaf.element, ax);
            if (mark == AC::MenuMarkState::unreadable) return std::nullopt;
            if (mark != AC::MenuMarkState::checked) continue;
            auto parsed = AC::parseOutputMenuTitle(leaf.title);
            if (!parsed || parsed->kind == OutputAssignment::Kind::noOutput) return std::nullopt;
            checked.push_back(*parsed);
        }
    }
    if (checked.empty()) return std::nullopt;
    for (const auto& destination : checked)
        if (!(destination == checked.front())) return std::nullopt;
    return checked.front();
}

// "No Send" stands once at the top of the menu and is the one entry checked there besides the mode.
bool sendMenuShowsNoSend(const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto items = AC::readTitledMenuItems(menu, ax);
    if (!items) return false;
    const auto& titles = AC::noSendMenuTitles();
    int found = 0;
    bool checked = false;
    for (const auto& item : *items) {
        if (item.submenu || std::find(titles.begin(), titles.end(), item.title) == titles.end()) continue;
        ++found;
        checked = AC::readMenuItemMarkState(item.element, ax) == AC::MenuMarkState::checked;
    }
    return found == 1 && checked;
}

Mark Run::readMark(const AXElement& open) const {
    const auto& ax = runtime.ax;
    Mark mark;
    if (read.isInput) {
        mark.input = AC::readCheckedInputMenuChoice(open, ax, [](const std::string& title) {
            return parseBusNumberFromLabel(title);
        });
        // The public input read deals in buses only.
        if (mark.input && !read.inputReadOption && !mark.input->isBus()) mark.input.reset();
        return mark;
    }
    if (!read.notASend) {
        mark.output = sendDestination(open, ax);
        // Only the empty slot a fresh send fills is read as showing No Send.
        if (!mark.output && creates()) mark.noSend = sendMenuShowsNoSend(open, ax);
        return mark;
    }
    mark.output = AC::readCheckedOutputMenuChoice(open, ax, [&mark](const std::vector<int>& buses) {
        mark.buses = buses;
        mark.busesSeen = true;
    });
    return mark;
}

AC::RoutingSourceSubject Run::subject() const {
    AC::RoutingSourceSubject s;
    if (read.replacement) s.replacement = *read.replacement;
    s.binding = held;
    s.isInput = read.isInput;
    s.sendControl = sendControl;
    s.ordinal = read.sendOrdinal;
    s.notASend = read.notASend;
    s.originalControl = control;
    s.expectedLabel = originalLabel;
    s.transport = transport;
    s.association = read.scopeAssociation;
    s.app = app;
    s.originalFocus = originalFocus;
    s.routingFocus = headerFocus;
    return s;
}

// A write logs which focus proof failed.
bool Run::focusHolds() const {
    const auto replacement = read.replacement ? std::optional(*read.replacement) : std::nullopt;
    return AC::verifyRoutingFocus(headerFocus, runtime, replacement, std::nullopt);
}

bool Run::sendSourceCore() const { return AC::checkRoutingSourceAroundPopup(true, runtime, pid, subject()); }

bool Run::sourceAroundPopup() const {
    return labelled() ? AC::checkRoutingSourceAroundPopup(true, runtime, pid, subject())
                      : focusHolds() && sendSourceCore();
}

bool Run::sourceFacts(const std::optional<AXElement>& open) const {
    return labelled() ? AC::verifyRoutingSourceFacts(open, true, runtime, pid, subject()) : focusHolds();
}

std::optional<AC::CheckedOutputReading> Run::gates() {
    const char* const notBound = "A current physical Mixer target_ref is required; no write inputs or indices are "
                                 "accepted.";
    if (!read.writeArguments.empty()) return refuse(FE::invalidParams, notBound);
    if (!read.notASend && read.sendOrdinal < 0) return refuse(FE::invalidParams, notBound);
    auto bound = AXMixerStripBinding::heldBinding();
    if (!bound) return refuse(FE::invalidParams, notBound);
    held = *bound;
    if (!held.revalidate(runtime))
        return refuse(FE::staleTargetReference, "The original physical source is no longer in its bound project/window.");
    if (read.scopeAssociation) {
        const auto& strips = read.scopeAssociation->strips;
        if (std::find(strips.begin(), strips.end(), held.strip) == strips.end())
            return refuse(FE::staleTargetReference, "The original read scope no longer contains this physical source.");
    }
    // The one editable-looking focus tolerated: a track header's value-0 name field, proven in full;
    // it is proven again at every checkpoint up to the answer.
    const char* const unsafe = "Cannot acquire an output menu while focus or modal state is unsafe or unreadable.";
    const auto focus = AC::readLogicKeyboardFocus(runtime);
    if (focus.kind != AC::LogicKeyboardFocus::Kind::notTextEditing) {
        auto document = E::documentText(E::readWindowDocument(held.window, runtime));
        headerFocus = document ? AC::captureFocusedHeader(held.window, *document, runtime) : std::nullopt;
        // Nothing retained: the check below then asks the keyboard itself again.
        if (!headerFocus)
            note("keyboard_focus", focus.isTextEditing() ? "text_editing" : "unreadable");
        else if (read.registerRoutingPopupFocus)
            read.registerRoutingPopupFocus([focus = *headerFocus, runtime = runtime] {
                return AC::verifyFocusedNumericEditor(focus, runtime);
            });
    }
    if (!focusHolds()) {
        if (!evidence->contains("keyboard_focus")) note("keyboard_focus", "changed");
        return refuse(FE::readbackUnavailable, unsafe);
    }
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return refuse(FE::readbackUnavailable, unsafe);
    // Record is read only once Play has read.
    const auto [play, record] =
        E::readMainWindowPlayAndRecord(runtime, [](const E::TriState& p) { return p.has_value(); });
    if (!play || !record) {
        note("transport_play_read", play.has_value());
        note("transport_record_read", record.has_value());
        return refuse(FE::transportStateUnknown, "Play and Record must read before menu acquisition.");
    }
    if (*play || *record) {
        note("transport", *record ? "recording" : "playing");
        return refuse(FE::unsupportedState, "Output-menu acquisition requires stopped transport.");
    }
    // The transport controls held from here on: every later checkpoint proves them still stopped.
    transport = AC::captureHeldRoutingTransport(held.window, runtime);
    return locateControl();
}

// No pop-up of Logic Pro may be open before the press, anywhere on screen or under the Mixer area.
std::optional<AC::CheckedOutputReading> Run::acquisitionCheckpoints() {
    auto checkpoint = [this](const char* stage) {
        return AC::refuseOutputReadingAtCheckpoint(stage, read.isInput, evidence, effects);
    };
    auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!logic) return checkpoint("logic_pid");
    pid = *logic;
    auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    if (!list) return checkpoint("on_screen_windows");
    if (const int open = LogicOnScreenWindows::popUpMenuWindowCount(*list, pid); open > 0) {
        note("open_popup_menu_windows", open);
        return checkpoint("native_popup_absence");
    }
    const auto menus = AC::readChildMenu(held.mixer, runtime.ax);
    if (!menus) return checkpoint("mixer_popup_read");
    if (!menus->empty()) return checkpoint("mixer_popup_absence");
    return std::nullopt;
}

std::optional<AC::CheckedOutputReading> Run::locateControl() {
    const auto& ax = runtime.ax;
    // A send pop-up needs one qualified slot: its assigned send, or the empty slot a write fills.
    if (!read.notASend && !creates()) {
        sendControl = E::assignedSendControl(held.strip, read.sendOrdinal, ax);
        // A saga step's preview saw one send control: the slot must still hold exactly that one.
        if (writesSend())
            if (auto previewed = SagaExecution::sagaSendCapturedControl::get();
                previewed && (!sendControl || !E::AssignedSendMenuControl::equals(*sendControl, *previewed)))
                return refuse(FE::staleTargetReference,
                              "The previewed native Send control is no longer current; nothing was pressed.");
        if (!sendControl)
            return refuse(FE::readbackUnavailable,
                          "The requested ordinal has no uniquely qualified assigned-send list control; nothing was "
                          "pressed.");
    }
    if (auto refused = acquisitionCheckpoints()) return refused;
    auto checkpoint = [this](const char* stage) {
        return AC::refuseOutputReadingAtCheckpoint(stage, read.isInput, evidence, effects);
    };
    if (read.isInput) {
        auto [reading, button] = E::readInputSlot(held.strip, ax);
        if (reading.kind != E::InputSlotReading::Kind::source || !button) return checkpoint("original_slot");
        const auto parsed = parseBusNumberFromLabel(reading.source);
        if (!read.inputReadOption && !(parsed && parsed->isBus())) {
            note("observed_label", reading.source);
            return refuse(FE::unsupportedState,
                          "The input read answers bus inputs only; this strip's input is not a bus. Nothing was pressed.");
        }
        control = *button;
        inputSlot = AXMixerInputSlotBinding{held, control, reading.source};
    } else if (read.notASend) {
        auto slot = E::findOutputSlot(held.strip, ax);
        if (!slot) return checkpoint("original_slot");
        control = slot->control;
    } else if (creates()) {
        // A fresh or restored send fills the strip's sole empty slot, the one the request captured.
        const auto& wanted = emptySlot();
        auto empty = AC::classifySendSlotOccupancy(held.strip, ax);
        if (!empty || !(empty->control == wanted.control) || empty->sourcePath != wanted.sourcePath)
            return checkpoint("original_slot");
        control = empty->control;
    } else {
        control = sendControl->list;
    }
    auto label = AXHelpers::readStringAttributeResult(control, "AXDescription", ax);
    if (labelled()) {
        if (!label || !*label || (*label)->empty()) return checkpoint("original_slot_label");
        originalLabel = **label;
    } else if (!label && !label.error().isNothingThere()) {
        // A send's button may carry no label at all; one that cannot be read is not held.
        return checkpoint("original_slot_label");
    } else if (label) {
        originalLabel = label->value_or("");
    }
    if (const auto& previewed = read.previewedInputControl;
        previewed && !(previewed->owner == held && previewed->control == control && previewed->source == originalLabel))
        return refuse(FE::staleTargetReference, "The previewed input control is no longer current; nothing was pressed.");
    if (writesSend())
        if (auto refused = captureSendWrite()) return refused;
    // The focus to find again once the pop-up is cancelled.
    if (ax.axApp) {
        app = ax.axApp(pid);
        originalFocus = AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", ax);
    }
    // An output or input slot is held by its four source facts here; its strip binding is proven again
    // with the last checkpoints before the press. A send's button is held by its slot, proven here.
    if (!sourceAroundPopup() || (!labelled() && !controlStillHeld()))
        return refuse(FE::staleTargetReference, "Source custody changed before acquisition; nothing was pressed.");
    if (!offers(control, "AXPress", ax) || !sourceAroundPopup())
        return refuse(FE::readbackUnavailable,
                      "The held routing control does not advertise a current press capability; nothing was pressed.");
    if (!read.notASend) note("send_ordinal", read.sendOrdinal);
    if (inputNeedsKeyboardOwnership() && !logicOwnsKeyboard())
        return refuse(FE::readbackUnavailable,
                      "The input read requires current Logic keyboard ownership; nothing was pressed.");
    return finalCheckpoints();
}

// An input read of a bus, of the "Input" placeholder, or any input of the internal census, reads a
// menu Logic Pro only fills for the application that owns the keyboard.
bool Run::inputNeedsKeyboardOwnership() const {
    if (!read.isInput) return false;
    if (read.inputReadOption) return true;
    if (AXLocalePolicy::inputPopupLabel().matches(originalLabel, AXLocalePolicy::MatchMode::exact)) return true;
    const auto parsed = parseBusNumberFromLabel(originalLabel);
    return parsed && parsed->isBus();
}

// Logic Pro is the frontmost application holding the keyboard, with no pop-up of its own open.
bool Run::logicOwnsKeyboard() const {
    if (!app) return false;
    auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    if (!list) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid)) return false;
    if (AXHelpers::readBoolAttribute(*app, "AXFrontmost", runtime.ax) != std::optional(true)) return false;
    return LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0;
}

// The last proofs before the press, in order; each names itself in the refusal.
std::optional<AC::CheckedOutputReading> Run::finalCheckpoints() {
    const std::string lost = "Focus or source custody changed before the routing-popup press; nothing was pressed. "
                             "Checkpoint: ";
    if (!focusHolds()) return refuse(FE::readbackUnavailable, lost + "focus before source facts.");
    if (!sourceAroundPopup()) return refuse(FE::readbackUnavailable, lost + "source facts.");
    if (!focusHolds()) return refuse(FE::readbackUnavailable, lost + "focus after source facts.");
    if (labelled() && !AC::verifyHeldReadFocusFacts(std::nullopt, runtime, pid, subject()))
        return refuse(FE::readbackUnavailable, lost + "original source custody.");
    return std::nullopt;
}

// The strip is still the bound one and still holds the control the request pressed.
bool Run::controlStillHeld() const {
    if (!held.revalidate(runtime)) return false;
    const auto& ax = runtime.ax;
    if (read.isInput) {
        auto [reading, button] = E::readInputSlot(held.strip, ax);
        return reading.kind == E::InputSlotReading::Kind::source && button && *button == control &&
               inputSlot && reading.source == inputSlot->source;
    }
    if (read.notASend) {
        auto slot = E::findOutputSlot(held.strip, ax);
        return slot && slot->control == control;
    }
    if (creates()) {
        auto empty = AC::classifySendSlotOccupancy(held.strip, ax);
        return empty && empty->control == control;
    }
    auto again = E::assignedSendControl(held.strip, read.sendOrdinal, ax);
    return again && sendControl && E::AssignedSendMenuControl::equals(*again, *sendControl);
}

// The menu is still the one pop-up the press opened: the Mixer area's only menu, or the native
// pop-up found again as it was.
bool Run::menuStillOwned() const {
    if (!menu) return false;
    const auto& ax = runtime.ax;
    auto menus = AC::readChildMenu(held.mixer, ax);
    if (!menus) return false;
    if (!native) return menus->size() == 1 && menus->front() == *menu;
    if (!menus->empty() || !ax.axApp) return false;
    auto located = AC::locateOpenPopupMenu(held.window, held.mixer, ax.axApp(pid), pid, runtime);
    return located && located->root == *menu;
}

// One look for what the press opened: the Mixer area's one menu, or a native pop-up found in its
// own window. `opened` counts the menus seen under the area (two or more answer nothing).
std::optional<AXElement> Run::lookForMenu(int& opened) {
    auto menus = AC::readChildMenu(held.mixer, runtime.ax);
    menusUnreadable = !menus.has_value();
    if (menus && !menus->empty()) {
        opened = static_cast<int>(menus->size());
        native = false;
        nativePopup.reset();
        if (menus->size() == 1) return menus->front();
        return std::nullopt;
    }
    if (menus && runtime.ax.axApp)
        if (auto popup = AC::locateOpenPopupMenu(held.window, held.mixer, runtime.ax.axApp(pid), pid, runtime)) {
            opened = 1;
            native = true;
            nativePopup = popup;
            return popup->root;
        }
    return std::nullopt;
}

std::optional<AXElement> Run::awaitMenu(int& opened) {
    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(read.searchMillis);
    while (true) {
        if (auto found = lookForMenu(opened)) return found;
        if (opened > 1) return std::nullopt;
        // A cancelled request stops looking; its clean-up looks once more for what the press opened.
        if (AC::routingCancellationRequested() || !(routingPopupNow(runtime) < deadline)) return std::nullopt;
        routingPopupPause(runtime, read.pauseMillis);
    }
}

// The custody of the open pop-up between and after its checkmark reads: for an output or input slot
// one pass of its source facts around the held menu and strip, and the focus the read tolerated
// still the one it proved; a send's by its control, its menu and the focus.
bool Run::menuCustody() const {
    if (!menu) return false;
    if (labelled())
        return AC::verifyOutputSourceFacts(*menu, native ? nativePopup : std::nullopt, read.inputReadOption, true,
                                           runtime, pid, subject()) &&
               focusHolds();
    return controlStillHeld() && menuStillOwned() && sourceFacts(menu);
}

// Cancels whatever the press left open and proves the interface back: every pop-up the request
// still owns is asked to cancel, also when the request itself was cancelled.
void Run::cleanUp() {
    SessionPopulationObservation::ExemptionScope exempt(
        SessionPopulationObservation::CheckpointExemption::outputPopupReversalInProgress);
    const auto& ax = runtime.ax;
    if (menu && custodyAtRead && labelled()) {
        // A pop-up read under custody is cancelled only once its source facts hold again: one that
        // no longer provably belongs to the pressed slot is left alone and reported open.
        const bool held = offers(*menu, "AXCancel", ax) && menuCustody();
        const bool sent = held && !AC::routingCancellationRequested() &&
                          AXHelpers::performActionResult(*menu, "AXCancel", ax).has_value();
        cancelSent = sent;
        note("popup_cancel_succeeded", sent);
        if (!held) note("menu_custody_at_cleanup", false);
    } else if (menu && menuStillOwned()) {
        const bool offered = offers(*menu, "AXCancel", ax);
        const bool sent = offered && AXHelpers::performActionResult(*menu, "AXCancel", ax).has_value();
        cancelSent = sent;
        note("popup_cancel_succeeded", sent);
    } else if (menu) {
        note("popup_cancel_succeeded", false);
        note("menu_custody_at_cleanup", false);
    }
    // Waited for within the clean-up bound (the second timing).
    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(read.settleMillis);
    bool closed = AC::popupMenuClosed(held.mixer, runtime, pid);
    while (!closed && routingPopupNow(runtime) < deadline) {
        routingPopupPause(runtime, read.pauseMillis);
        closed = AC::popupMenuClosed(held.mixer, runtime, pid);
    }
    popupClosed = closed;
    note("popup_menu_state", closed ? "closed" : "not_restored");
    // Logic Pro took the cancel and left the menu open: only the user can close it now.
    if (cancelSent && !closed) note("recovery_hint", routingPopupStayedOpenHint());
    // The focus the press took is back on the element it left, in the held window.
    const bool restored = closed && AC::focusStillInWindow(originalFocus, app, runtime, held.window);
    note("focus_restoration", restored ? "restored" : "not_restored");
}

AC::CheckedOutputReading Run::afterPress() {
    int opened = 0;
    menu = awaitMenu(opened);
    if (!menu) {
        if (AC::routingCancellationRequested()) return finishCancelled();
        // Nothing the request can prove its own was opened, so nothing is cancelled; the clean-up
        // still waits to see whether any pop-up of Logic Pro is left open, and says so.
        native = false;
        nativePopup.reset();
        cleanUp();
        note("menus_opened", opened);
        // What the wait saw: no menu at all, or none that can be told apart. A pop-up the clean-up
        // still found open after an empty wait is one the request cannot account for either.
        note("popup_menu_state", opened > 1 || menusUnreadable || !popupClosed ? "unknown" : "not_observed");
        return refuse(FE::readbackUnavailable,
                      "The press did not establish one popup owned by the unchanged source; no destination was "
                      "selected and no unowned cleanup was attempted.");
    }
    note("popup_menu_state", "open");
    note("native_popup", native);
    if (AC::routingCancellationRequested()) return finishCancelled();
    // Playback started with the menu open: the menu is still cancelled, nothing is read. An output or
    // input slot's pop-up is also proven held by the source it was pressed on before it is read.
    const bool playing = !AC::routingTransportStopped(transport, runtime);
    note("transport_stopped_after_press", !playing);
    const bool stopped = !playing && (!labelled() || AC::verifyHeldReadFocusFacts(menu, runtime, pid, subject()));
    const auto first = stopped ? readMark(*menu) : Mark{};
    const bool custody = stopped && !AC::routingCancellationRequested() && menuCustody();
    const auto second = custody ? readMark(*menu) : Mark{};
    const bool agree = custody && first.present() && second.present() && first == second;
    std::optional<std::vector<std::string>> nonRouting;
    std::optional<AC::SendModeState> mode;
    if (agree && !read.notASend) {
        nonRouting = AC::readCheckedNonRoutingTitles(*menu, runtime.ax);
        if (read.readSendMode) {
            // The census form reads the mode on both sides of a source-fact checkpoint.
            auto before = AC::readSendModeFromMenu(*menu, runtime.ax);
            const bool held = !read.requiresSendModeCensus || sourceFacts(menu);
            mode = held ? AC::sendModeStateFromReadings(before, AC::readSendModeFromMenu(*menu, runtime.ax))
                        : std::nullopt;
        }
    }
    custodyAtRead = agree && menuCustody();
    note("menu_custody_at_read", custodyAtRead);
    note("output_checkmark_reads_observed", static_cast<int>(first.present()) + static_cast<int>(second.present()));
    note("output_checkmark_reads_agree", agree);
    if (AC::routingCancellationRequested()) return finishCancelled();
    if (writesSend() && stopped)
        return sendWrite(SendWriteRead{first, second, nonRouting, mode, custodyAtRead});
    cleanUp();
    if (AC::routingCancellationRequested()) return finishCancelled();
    // Every read proves its source again once the pop-up is gone; a strip Logic Pro rebuilt under an
    // input read is found again through its original track header, or the read answers nothing.
    bool custodyAfter = false;
    if (stopped && custodyAtRead) custodyAfter = sourceFactsAfter();
    // An input pop-up that closed only after the close wait gave up: once Logic Pro is back in
    // front on the held window, document and Mixer area with no pop-up left, it is reported closed.
    if (stopped && read.isInput && !custodyAfter && evidence->value("popup_menu_state", "") != "closed" &&
        AC::focusRestored(runtime, pid, held.window, held.mixer, held.document))
        note("popup_menu_state", "closed");
    if (stopped && custodyAtRead && !custodyAfter && read.isInput) custodyAfter = renewInputSource();
    note("source_custody_after_cleanup", custodyAfter);
    if (!stopped)
        return refuse(FE::readbackUnavailable,
                      "The acquired popup lost original source custody; no unowned cleanup was attempted.");
    // An entry that did not read, read differently twice, or read under lost custody proves nothing
    // about the reference: the same general refusal as a source lost while the pop-up closed.
    if (!custodyAtRead || !custodyAfter) return refuse(FE::readbackUnavailable, kRunCustodyLost);
    if (read.readSendMode && read.requiresSendModeCensus && !mode)
        return refuse(FE::readbackUnavailable, "The complete checked Send mode census was missing, ambiguous or changed.");
    if (!read.notASend && first.output && first.output->kind == OutputAssignment::Kind::noOutput)
        return refuse(FE::readbackUnavailable, "An output-only No Output marker is not an assigned-send destination.");

    AC::CheckedOutputReading reading;
    const bool closed = evidence->value("popup_menu_state", "") == "closed";
    if (read.isInput) {
        // The census's internal reads may check any input; only a bus is a wire answer.
        const auto bus = inputAssignmentAsOutputBus(*first.input);
        const auto slot = establishedInputSlot();
        if (!slot)
            return refuse(FE::readbackUnavailable,
                          bus ? "The checked input's original control did not survive cleanup." : kRunCustodyLost);
        reading.inputAssignment = first.input;
        reading.inputSlot = slot;
        reading.inputRenewal = renewal;
        if (!bus) {
            // The observation still goes to the internal caller.
            auto refused = refuse(FE::unsupportedState, "The checked non-Bus input is outside the bus-only wire result; "
                                                        "its internal observation grants no write authority.");
            refused.inputAssignment = reading.inputAssignment;
            refused.inputSlot = reading.inputSlot;
            refused.inputRenewal = reading.inputRenewal;
            return refused;
        }
        // The checked bus is carried as the input it is; the wire names it in the output form.
        note("current_input", OutputAssignment::busNumber(*bus).jsonObject());
        note("verify_source", "ax_input_menu_checkmark");
        note("input_scope", "bus_only");
    } else if (read.notASend) {
        reading.assignment = first.output;
        note("current_output", first.output->jsonObject());
        note("verify_source", "ax_output_menu_checkmark");
        // The bus namespace counts only from a pop-up proven closed whose two reads listed the same buses.
        if (closed && first.busesSeen && second.busesSeen && first.buses == second.buses) {
            reading.observedBusNumbers = first.buses;
            note("observed_bus_namespace", {{"bus_numbers", first.buses},
                                            {"source", "ax_output_bus_menu"},
                                            {"namespace_availability", "not_observed"}});
        }
    } else {
        reading.assignment = first.output;
        note("current_destination", first.output->jsonObject());
        note("verify_source", "ax_send_menu_checkmark");
    }
    note("snapshot_atomic", false);
    reading.sendNonRoutingChecks = nonRouting;
    if (mode)
        reading.sendMode =
            SessionPopulationObservation::HeldSendMode{std::string(rawValue(mode->mode)), mode->independentPan,
                                                       mode->otherChecks};
    if (sendControl && closed) reading.sendControl = std::make_shared<const E::AssignedSendMenuControl>(*sendControl);
    reading.result = HonestContract::encodeVerified(*evidence);
    reading.renewalEffects = *effects;
    return reading;
}

// The input slot an input read answers with: the renewed strip's control it adopted, or the original
// control read again once its pop-up was proven closed, under its original label and the held facts.
std::optional<AXMixerInputSlotBinding> Run::establishedInputSlot() const {
    if (adoptedSlot) return adoptedSlot;
    if (!popupClosed || !inputSlot) return std::nullopt;
    auto [reading, button] = E::readInputSlot(held.strip, runtime.ax);
    if (reading.kind != E::InputSlotReading::Kind::source || !button || !(*button == control) ||
        reading.source != inputSlot->source)
        return std::nullopt;
    if (!AC::verifyHeldReadFocusFacts(std::nullopt, runtime, pid, subject())) return std::nullopt;
    return inputSlot;
}

// The source proof the clean-up of a cancelled read repeats before and after each of its steps: Logic
// Pro the same process in front, the strip holding the pressed control under its label, the
// transport stopped, no modal window, the same main window and document, the checkpoint passing.
bool Run::cleanupSourceProof() const {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    if (labelled()) return AC::ownedRoutingControlStillHeld(subject(), runtime, pid, true, false);
    // A send's destination button has no label: held by its control, still standing in its group on
    // its path to the strip (read without help reads, which the clean-up refuses).
    const auto& ax = runtime.ax;
    if (checkAcquisitionCheckpoint()) return false;
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid)) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid) || !app) return false;
    if (AXHelpers::readBoolAttribute(*app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (!sendControl || !held.revalidate(runtime)) return false;
    const auto& path = sendControl->sourcePath;
    if (path.size() < 2 || !(path.front() == sendControl->group) || !(path.back() == held.strip)) return false;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto children = AXHelpers::readChildrenResult(path[i + 1], ax);
        if (!children || std::count(children->begin(), children->end(), path[i]) != 1) return false;
    }
    auto inGroup = AXHelpers::readChildrenResult(sendControl->group, ax);
    if (!inGroup || std::count(inGroup->begin(), inGroup->end(), sendControl->list) != 1) return false;
    if (!AC::routingTransportStopped(transport, runtime)) return false;
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
    if (runtime.logicProPID() != std::optional(pid)) return false;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* window = std::get_if<AXElement>(&main);
    if (!window || !(*window == held.window)) return false;
    if (E::documentText(E::readWindowDocument(held.window, runtime)) != std::optional(held.document)) return false;
    return !checkAcquisitionCheckpoint();
}

// Every pop-up the cancelled request still owns (output, input or send) is cancelled once, under the
// source proof and only while it is provably the one the press opened: a menu left open would block
// the user's interface. Runs on the clean-up worker.
CleanupOutcome Run::cancelOwnedPopup() {
    CleanupOutcome outcome;
    const auto& ax = runtime.ax;
    auto closedNow = [&] { return AC::popupMenuClosed(held.mixer, runtime, pid); };
    // Cancelled before the wait saw it: the one pop-up the press opened is still the request's.
    int opened = 0;
    if (!menu && !closedNow()) menu = lookForMenu(opened);
    if (cleanupSourceProof() && closedNow()) {
        outcome.menuClosed = true;
    } else if (menu && cleanupSourceProof() && menuStillOwned() && cleanupSourceProof() &&
               offers(*menu, "AXCancel", ax) && cleanupSourceProof() && menuStillOwned() &&
               cleanupSourceProof()) {
        outcome.cancelPressed = AXHelpers::performActionResult(*menu, "AXCancel", ax).has_value();
        // Logic Pro closes a menu a moment after the cancel: looked for within the close wait.
        const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(read.settleMillis);
        bool closed = cleanupSourceProof() && closedNow();
        while (!closed && routingPopupNow(runtime) < deadline) {
            routingPopupPause(runtime, read.pauseMillis);
            closed = cleanupSourceProof() && closedNow();
        }
        outcome.menuClosed = closed;
    }
    outcome.focusInWindow = AC::focusStillInWindow(originalFocus, app, runtime, held.window);
    return outcome;
}

// A cancelled request: the owned pop-up put back on an awaited worker that is not cancelled itself,
// how far that got recorded, and the cancellation answered with nothing published.
AC::CheckedOutputReading Run::finishCancelled() {
    CleanupOutcome outcome;
    AC::runAwaitedRoutingCleanup([&] { outcome = cancelOwnedPopup(); });
    note("popup_cancel_succeeded", outcome.cancelPressed || cancelSent);
    note("popup_menu_state", outcome.menuClosed ? "closed" : "not_restored");
    note("focus_restoration", outcome.focusInWindow ? "restored" : "not_restored");
    if (outcome.cancelPressed && !outcome.menuClosed) note("recovery_hint", routingPopupStayedOpenHint());
    return refuse(FE::cancelled, "The output reading was cancelled; no assignment is published and only its "
                                 "still-owned popup may be reversed.");
}

// After the clean-up, the source the read pressed still stands: an output slot under its label in
// the held window and document, a send by its control and the focus, an input as below.
bool Run::sourceFactsAfter() const {
    if (read.isInput) return inputFactsAfter();
    if (!AC::stripStillPresent(held.mixer, held.strip, runtime.ax)) return false;
    if (labelled()) return AC::verifyHeldReadFocusFacts(std::nullopt, runtime, pid, subject());
    return controlStillHeld() && AC::routingTransportStopped(transport, runtime) &&
           !E::censusReasonBlocks(E::blockingWindowCensus(runtime)) && focusHolds();
}

// After the clean-up: the strip still stands in the Mixer, the focus is the one the read found and the
// held source facts still hold.
bool Run::inputFactsAfter() const {
    if (!AC::stripStillPresent(held.mixer, held.strip, runtime.ax)) return false;
    auto now = app ? AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", runtime.ax) : std::nullopt;
    if (!originalFocus || !now || !(*now == *originalFocus)) return false;
    return AC::verifyHeldReadFocusFacts(std::nullopt, runtime, pid, subject());
}

// The strip the input read pressed was replaced: renewed through its original track header when the
// read was sound and nothing else moved, and its input control adopted only when provably the same.
bool Run::renewInputSource() {
    const auto& ax = runtime.ax;
    auto pair = AXMixerStripBinding::heldSelectionPair();
    if (!pair || !(pair->strip == held) || !AC::popupMenuClosed(held.mixer, runtime, pid)) return false;
    auto strips = readCompleteMixerStrips(held.mixer, ax);
    if (!strips || std::find(strips->begin(), strips->end(), held.strip) != strips->end())
        return false; // a strip still standing is no retired source
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid) || !runtime.focusedApplicationPID ||
        runtime.focusedApplicationPID() != std::optional(pid))
        return false;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* window = std::get_if<AXElement>(&main);
    if (!window || !(*window == held.window) ||
        E::documentText(E::readWindowDocument(held.window, runtime)) != std::optional(held.document) ||
        SessionPopulationObservation::checkAcquisitionCheckpoint())
        return false;
    auto answer = AC::renewOriginalHeaderSourceForRoutingRead(*pair, held, runtime, false, false, read.geometry,
                                                              read.registerAssociation);
    *effects = answer.effects;
    const auto& e = answer.effects;
    note("ui_effects", {{"navigation_performed", e.navigationPerformed},
                        {"attempted", e.attempted},
                        {"changed", e.changed},
                        {"restoration", e.restoration},
                        {"reason", e.reason ? json(*e.reason) : json(nullptr)}});
    if (!answer.renewal || !answer.renewal->isCurrent(runtime)) {
        Log::info(std::string("Checked input original-header renewal is not current: observed=") +
                      (answer.renewal ? "true" : "false"),
                  Log::Subsystem::ax);
        return false;
    }
    if (read.registerAssociation && answer.renewal->observation) read.registerAssociation(answer.renewal->observation);
    auto [slot, button] = E::readInputSlot(answer.renewal->pair.strip.strip, ax);
    auto adopted =
        AC::verifyRenewedCheckedInput(slot, button, runtime, originalLabel, *answer.renewal, held.mixer, pid);
    if (!adopted) return false;
    note("popup_menu_state", "closed");
    note("source_renewal", answer.renewal->pair.source);
    note("reference_reread_required", true);
    note("source_index_after", answer.renewal->index);
    adoptedSlot = AXMixerInputSlotBinding{answer.renewal->pair.strip, *adopted, originalLabel};
    renewal = std::make_shared<const AC::OriginalHeaderSourceRenewal>(*answer.renewal);
    return true;
}


AC::CheckedOutputReading Run::run() {
    *evidence = {{"operation", read.operation},
                 {"write_attempted", false},
                 {"navigation_attempted", false},
                 {"popup_menu_state", "not_opened"}};
    if (auto refused = gates()) return *refused;
    // The last look before the press: a request cancelled, past its deadline or without its gate stops.
    auto context = OperationTraceContext::current();
    if (SessionPopulationObservation::isCurrentTaskCancelled() ||
        (context && !AC::traceContextAllowsContinuation(*context)))
        return refuse(FE::readbackUnavailable,
                      "The routing read request stopped before popup acquisition; nothing was pressed.");
    note("navigation_attempted", true);
    const bool pressed = AXHelpers::performActionResult(control, "AXPress", runtime.ax).has_value();
    note("popup_press_succeeded", pressed);
    return afterPress();
}

} // namespace CheckedRoutingEngine

AccessibilityChannel::CheckedOutputReading AccessibilityChannel::runCheckedRoutingPopup(const RoutingPopupRead& read) {
    if (!read.runtime) {
        CheckedOutputReading reading;
        reading.result = HonestContract::encodeFailure(
            HonestContract::FailureError::readbackUnavailable, std::nullopt, "The routing pop-up read has no interface runtime; nothing was pressed.",
            nlohmann::json{{"operation", read.operation},
                 {"write_attempted", false},
                 {"navigation_attempted", false},
                 {"popup_menu_state", "not_opened"}});
        return reading;
    }
    CheckedRoutingEngine::Run engine(read, *read.runtime);
    return engine.run();
}

AccessibilityChannel::RoutingPopupExecutor AccessibilityChannel::checkedRoutingPopupEngine() {
    return [](const RoutingPopupRead& read)
               -> std::expected<CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
        return runCheckedRoutingPopup(read);
    };
}

void AccessibilityChannel::ignoreRoutingPopupFocus(std::function<bool()>) {}
void AccessibilityChannel::ignoreRenewedAssociation(std::shared_ptr<HeldSelectionAssociation>) {}

AccessibilityChannel::RoutingPopupRead AccessibilityChannel::routingToolRead(const RoutingReadRequest& request,
                                                           std::shared_ptr<const AXLogicProElements::Runtime> runtime,
                                                           const std::vector<int>& timings,
                                                           const ChannelParams& params) {
    RoutingPopupRead read;
    read.runtime = std::move(runtime);
    read.writeArguments = params;
    // The tool reads and the writes' own reads keep no read-focus scope.
    read.registerRoutingPopupFocus = ignoreRoutingPopupFocus;
    read.registerAssociation = ignoreRenewedAssociation;
    using Kind = RoutingReadRequest::Kind;
    read.isInput = request.kind == Kind::physicalInputBus;
    read.notASend = request.kind != Kind::sendDestination;
    read.sendOrdinal = read.notASend ? 0 : request.ordinal;
    read.operation = read.isInput    ? "mixer.get_input_bus_verified"
                     : read.notASend ? "mixer.get_output_verified"
                                     : "mixer.get_send_destination_verified";
    if (timings.size() == 4) {
        read.searchMillis = timings[0];
        read.settleMillis = timings[1];
        read.closeMillis = timings[2];
        read.pauseMillis = timings[3];
    }
    return read;
}

} // namespace corvane
