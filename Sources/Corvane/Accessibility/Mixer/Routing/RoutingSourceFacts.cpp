// The source facts a routing request proves before it presses a strip's routing control, between its
// steps and around an open menu: the same control with the same label, Logic Pro stopped, no modal
// window, the held strip binding, window and document, and for the full checkpoint Logic Pro in front
// with the keyboard focus where it was or inside the open menu. Also the bus-loop and receiver check
// before a send is pointed at a bus. Nothing here presses; a false answer becomes the caller's refusal.

#include <algorithm>
#include <variant>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/BusLoopCheck.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using Subject = AC::RoutingSourceSubject;

// Text for the log line only. A source reading keeps its label in quotes, for example `source("Bus
// 2")`, and a kind the switch does not return for falls through to "unreadable".
std::string sourceFactReadingText(const E::InputSlotReading& reading) {
    switch (reading.kind) {
    case E::InputSlotReading::Kind::source: return "source(\"" + reading.source + "\")";
    case E::InputSlotReading::Kind::noSlot: return "noSlot";
    case E::InputSlotReading::Kind::unreadable: break;
    }
    return "unreadable";
}

// Paths match only with the same length and the same elements in the same order, so a control
// moved under another parent counts as changed.
bool sourceFactSamePath(const std::vector<AXElement>& a, const std::vector<AXElement>& b) { return a == b; }

// The slot a fresh creation or a restoration holds: still the strip's sole empty slot, by control
// and path.
std::optional<AXElement> sourceFactHeldEmptySlot(const E::EmptySendMenuControl& held, const AXElement& strip,
                                                 const AXHelpers::Runtime& ax) {
    // The slot is classified afresh on each call. If the strip has gained a send or the slot was
    // rebuilt with another control or path, the held slot is given up and the caller gets nothing.
    auto current = AC::classifySendSlotOccupancy(strip, ax);
    if (!current || !(current->control == held.control) || !sourceFactSamePath(current->sourcePath, held.sourcePath))
        return std::nullopt;
    return current->control;
}

// An unreadable role compares as absent and so answers false, the same as a wrong role.
bool sourceFactRoleIs(const AXElement& element, const char* role, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(element, "AXRole", ax) == std::optional<std::string>(role);
}

// Cheap enough to repeat between groups of slower reads. Cancellation is tested first, and a Logic
// Pro that quit or came back under another process id fails, since the held elements belong to the
// old process.
bool sourceFactStillRunning(const E::Runtime& runtime, std::int32_t pid) {
    return !SessionPopulationObservation::isCurrentTaskCancelled() && runtime.logicProPID &&
           runtime.logicProPID() == std::optional(pid);
}

// The four source facts, the first failing one logged when the request writes a send.
bool sourceFactsHold(bool compareLabel, const E::Runtime& runtime, const Subject& s) {
    // Requests that write no send refuse silently; the result is false either way.
    auto refuse = [&](const char* fact) {
        if (s.replacement) Log::info(std::string("Routing source facts refused: ") + fact, Log::Subsystem::ax);
        return false;
    };
    // The control is looked up again from the strip and compared with the held one. Trusting the
    // held element alone would miss a slot that has been rebuilt since.
    auto control = AC::readRoutingInputControl(s.replacement, s.binding.strip, runtime, s.isInput, s.sendControl,
                                               s.ordinal, s.notASend);
    if (!control || !(*control == s.originalControl)) return refuse("original control");
    // A send's button may carry no label; then it must still carry none. Unreadable, it is not held.
    auto label = AXHelpers::readStringAttributeResult(s.originalControl, "AXDescription", runtime.ax);
    // "No label" arrives in two forms, a successful read without a value and an error meaning
    // nothing is there. Other read errors do not count as unlabelled and are refused below.
    const bool unlabelledSend = !s.notASend && ((label && !*label) || (!label && label.error().isNothingThere()));
    if (unlabelledSend) {
        // With `compareLabel` off, an unlabelled send passes whatever was expected. With it on, a
        // send that showed "Bus 3" and now shows nothing is refused.
        if (compareLabel && !s.expectedLabel.empty()) return refuse("original label");
    } else if (!label || !*label || (compareLabel && **label != s.expectedLabel)) {
        return refuse("original label");
    }
    if (!AC::routingTransportStopped(s.transport, runtime)) return refuse("stopped transport");
    // Runs last of the four facts, so a blocking window is reported only when control, label and
    // transport have already held.
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return refuse("modal state");
    return true;
}

// The held strip binding, its window and document are still the ones recorded.
bool sourceFactBindingHolds(const std::optional<AXElement>& menu, bool isInput, const E::Runtime& runtime,
                            const Subject& s) {
    std::optional<int> position;
    // Records whether the association gave the verdict. Once it did, a missing position is final
    // and the binding's own check is not tried as a second chance.
    bool throughAssociation = false;
    if (s.association) {
        if (!isInput) {
            // For outputs and sends the association is asked directly, with the open menu if there
            // is one.
            position = s.association->revalidateStripBinding(s.binding, menu);
            throughAssociation = true;
        } else {
            // An input goes through the association only when the menu state is unambiguous:
            // either the given menu is the area's only one, or there is none and the pop-up is
            // proved closed. In other states, such as two open menus, the binding's own check
            // decides.
            auto menus = AC::readChildMenu(s.binding.mixer, runtime.ax);
            auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
            if (menu && menus && menus->size() == 1 && menus->front() == *menu) {
                position = s.association->revalidateStripBinding(s.binding, menu);
                throughAssociation = true;
            } else if (menus && menus->empty() && pid && AC::popupMenuClosed(s.binding.mixer, runtime, *pid)) {
                // No menu is passed here, because the pop-up has just been shown to be gone.
                position = s.association->revalidateStripBinding(s.binding);
                throughAssociation = true;
            }
        }
    }
    // Reached without an association, or when an input's menu state was unclear.
    if (!throughAssociation) position = s.binding.revalidate(runtime);
    if (!position) return false;
    if (!throughAssociation) {
        auto main = E::findMainWindowWithStatus(runtime);
        // The lookup returns either a window or a status. A status leaves this pointer null, which
        // refuses just as a different window does.
        const auto* window = std::get_if<AXElement>(&main);
        if (!window || !(*window == s.binding.window)) return false;
    }
    // The same window can come to show another project, so the document text is compared on both
    // routes.
    return E::documentText(E::readWindowDocument(s.binding.window, runtime)) == std::optional(s.binding.document);
}

// Without a menu the answer is false, which lets callers use this as proof that an open pop-up
// explains what they saw. The menu must be the area's single child menu and also name the area as
// its parent.
bool sourceFactMenuIsTheAreasOnly(const std::optional<AXElement>& menu, const AXElement& mixer,
                                  const AXHelpers::Runtime& ax) {
    if (!menu) return false;
    auto menus = AC::readChildMenu(mixer, ax);
    return menus && menus->size() == 1 && menus->front() == *menu &&
           AXHelpers::readElementAttribute(*menu, "AXParent", ax) == std::optional(mixer);
}

bool sourceFactFrontmost(const AXElement& app, const AXHelpers::Runtime& ax) {
    return AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) == std::optional(true);
}

} // namespace

// Resolves the control for each kind of request, not just inputs. The order matters: a creation or
// restoration addresses an empty slot and is settled before the input, send and output cases. An
// empty result means the control can no longer be vouched for.
std::optional<AXElement> AccessibilityChannel::readRoutingInputControl(
    const std::optional<SendReplacement>& replacement, const AXElement& strip, const E::Runtime& runtime,
    bool isInput, const std::optional<E::AssignedSendMenuControl>& sendControl, std::int64_t ordinal,
    bool notASend) {
    const auto& ax = runtime.ax;
    if (replacement && replacement->creation) return sourceFactHeldEmptySlot(replacement->creation->empty, strip, ax);
    if (replacement && replacement->restoration)
        return sourceFactHeldEmptySlot(replacement->restoration->empty, strip, ax);
    if (isInput) {
        auto [reading, control] = E::readInputSlot(strip, ax);
        // An input slot counts only when its source could be read and a control came with it.
        // Otherwise the log records the reading and whether the help-read guard had stopped, which
        // helps tell a missing slot from an interrupted read.
        if (reading.kind == E::InputSlotReading::Kind::source && control) return control;
        auto guard = AXHelpers::currentHelpReadGuard();
        Log::info("Routing input control unavailable: reading=" + sourceFactReadingText(reading) +
                      ", help_guard_stopped=" + (guard && guard->refused() ? "true" : "false"),
                  Log::Subsystem::ax);
        return std::nullopt;
    }
    if (sendControl) {
        // A held send control contradicts a request marked as not a send, so nothing is resolved
        // rather than guessing which one is right.
        if (notASend) return std::nullopt;
        auto current = E::assignedSendControl(strip, ordinal, ax);
        // The whole send control is compared, not only its button, so a send replaced at the same
        // ordinal is noticed.
        if (!current || !E::AssignedSendMenuControl::equals(*current, *sendControl)) return std::nullopt;
        // The three parts must still have the expected roles before the list button is handed back
        // as the control to work on.
        if (!sourceFactRoleIs(current->group, "AXGroup", ax) || !sourceFactRoleIs(current->bypass, "AXCheckBox", ax) ||
            !sourceFactRoleIs(current->list, "AXButton", ax))
            return std::nullopt;
        return current->list;
    }
    auto slot = E::findOutputSlot(strip, ax);
    if (!slot) return std::nullopt;
    return slot->control;
}

// The light checkpoint: process, control, label, transport and modal state. It does not look at
// the strip binding, document or focus, so callers that depend on those need one of the fuller
// checks.
bool AccessibilityChannel::checkRoutingSourceAroundPopup(bool compareLabel, const E::Runtime& runtime,
                                                         std::int32_t pid, const RoutingSourceSubject& subject) {
    return sourceFactStillRunning(runtime, pid) && sourceFactsHold(compareLabel, runtime, subject);
}

// An input proves its strip binding both before and after the label facts; outputs and sends prove
// it only after. The process is tested again ahead of each group because the reads in between take
// time.
bool AccessibilityChannel::verifyHeldReadFocusFacts(const std::optional<AXElement>& menu, const E::Runtime& runtime,
                                                    std::int32_t pid, const RoutingSourceSubject& subject) {
    if (subject.isInput &&
        (!sourceFactStillRunning(runtime, pid) || !sourceFactBindingHolds(menu, true, runtime, subject)))
        return false;
    if (!sourceFactStillRunning(runtime, pid) || !sourceFactsHold(true, runtime, subject)) return false;
    return sourceFactStillRunning(runtime, pid) && sourceFactBindingHolds(menu, subject.isInput, runtime, subject);
}

// Exactly one of two menu shapes must hold. With `nativePopup` the Mixer area has to be empty and
// the separate window is located again; without it the area must contain `menu` and nothing else.
// Process, source facts and binding are required in both.
bool AccessibilityChannel::verifyOutputSourceFacts(const AXElement& menu,
                                                   const std::optional<NativeOutputReadPopup>& nativePopup,
                                                   bool inputAssignmentRead, bool compareLabel,
                                                   const E::Runtime& runtime, std::int32_t pid,
                                                   const RoutingSourceSubject& subject) {
    const auto& s = subject;
    if (!sourceFactStillRunning(runtime, pid) || !sourceFactsHold(compareLabel, runtime, s)) return false;
    // The open pop-up is still the one held: the Mixer area's only menu, or, for Logic Pro's own
    // pop-up window, that window found again with nothing under the area.
    auto menus = readChildMenu(s.binding.mixer, runtime.ax);
    if (!menus) return false;
    if (nativePopup) {
        // A menu under the area would contradict a pop-up that lives in its own window. The two
        // optional hooks are tested here because they are called just below.
        if (!menus->empty() || !runtime.ax.axApp || !runtime.onScreenWindowList) return false;
        auto list = runtime.onScreenWindowList();
        // The window list is consulted before the search, so a pop-up that has already closed is
        // refused without walking the accessibility tree.
        if (!list || LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0) return false;
        auto located = locateOpenPopupMenu(s.binding.window, s.binding.mixer, runtime.ax.axApp(pid), pid, runtime);
        // The same menu on the same pop-up button in the same window (number, layer, bounds, name),
        // still showing checked what the pressed slot's label announced.
        if (!located || !(located->root == nativePopup->root) || !(located->wrapper == nativePopup->wrapper) ||
            !(located->window == nativePopup->window))
            return false;
        if (!menuShowsRequestedDestination(located->root, s.isInput, inputAssignmentRead, runtime, s.expectedLabel))
            return false;
        // The menu the caller is working on must itself be the held pop-up's root; matching the
        // located pop-up alone would leave `menu` unproved.
        if (!(nativePopup->root == menu)) return false;
    } else if (menus->size() != 1 || !(menus->front() == menu)) {
        return false;
    }
    if (!sourceFactStillRunning(runtime, pid)) return false;
    return sourceFactBindingHolds(menu, s.isInput, runtime, s);
}

// Runs the source facts and the binding, then front application, windows and focus, and then the
// facts and binding once more. The second pass catches a change made while the focus was being
// read. Acquisition is checked in the middle and again as the last step.
bool AccessibilityChannel::verifyRoutingSourceFacts(const std::optional<AXElement>& menu, bool compareLabel,
                                                    const E::Runtime& runtime, std::int32_t pid,
                                                    const RoutingSourceSubject& subject) {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    const auto& ax = runtime.ax;
    const auto& s = subject;
    if (!sourceFactStillRunning(runtime, pid) || !sourceFactsHold(compareLabel, runtime, s)) return false;
    if (!sourceFactStillRunning(runtime, pid) || !sourceFactBindingHolds(menu, s.isInput, runtime, s)) return false;
    if (checkAcquisitionCheckpoint()) return false;
    // `s.app` is dereferenced from here on, so a subject without an application element must stop
    // at this line.
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid) || !s.app) return false;
    if (!sourceFactFrontmost(*s.app, ax) ||
        AXHelpers::readElementAttribute(*s.app, "AXMainWindow", ax) != std::optional(s.binding.window))
        return false;
    auto focusedWindow = AXHelpers::readElementAttributeResult(*s.app, "AXFocusedWindow", ax);
    if (focusedWindow) {
        // A successful read that reports no window also refuses here, since an empty value never
        // equals the held window. Only the explicit no-value error below can be excused.
        if (*focusedWindow != std::optional(s.binding.window)) return false;
    } else if (focusedWindow.error() != AXHelpers::AXStatusError::status(AXHelpers::kNoValue) ||
               !sourceFactMenuIsTheAreasOnly(menu, s.binding.mixer, ax)) {
        // An open pop-up may take the focused window away, but only when the area shows exactly it.
        return false;
    }
    auto focused = AXHelpers::readElementAttribute(*s.app, "AXFocusedUIElement", ax);
    if (!focused) return false;
    // Focus may be in one of two places. If it is where it started, the recorded read focus must
    // verify as well; if it moved, it must be the open menu's own text field. Without a menu,
    // moved focus refuses.
    if (s.originalFocus && *s.originalFocus == *focused) {
        if (!verifyRoutingFocus(s.routingFocus, runtime, s.replacement, s.mixerFocus)) return false;
    } else if (!menu || !focusIsMenuTextField(*focused, *menu, ax)) {
        return false;
    }
    // A second read shows that the focus just judged is still the focus.
    if (AXHelpers::readElementAttribute(*s.app, "AXFocusedUIElement", ax) != focused ||
        !sourceFactStillRunning(runtime, pid))
        return false;
    if (!sourceFactsHold(compareLabel, runtime, s)) return false;
    if (!sourceFactStillRunning(runtime, pid) || !sourceFactBindingHolds(menu, false, runtime, s)) return false;
    if (E::documentText(E::readWindowDocument(s.binding.window, runtime)) != std::optional(s.binding.document))
        return false;
    // The hook can be called without a test because an empty one already refused earlier in this
    // method.
    if (runtime.focusedApplicationPID() != std::optional(pid) || !sourceFactFrontmost(*s.app, ax)) return false;
    return !checkAcquisitionCheckpoint();
}

// An empty result means the write may go on. That covers requests with no replacement, no
// destination or a destination other than a bus, which return before the strips are read and leave
// the evidence untouched.
std::optional<AccessibilityChannel::RungRefusal>
AccessibilityChannel::checkBusReceivers(const std::optional<SendReplacement>& replacement, const AXElement& mixer,
                                        const AXElement& strip, const AXHelpers::Runtime& ax, nlohmann::json& evidence) {
    if (!replacement || !replacement->destination || replacement->destination->kind != OutputAssignment::Kind::bus)
        return std::nullopt;
    const RungRefusal lost{HonestContract::FailureError::staleTargetReference,
                           "The bus check lost its original physical source and complete population", {}};
    auto strips = readCompleteMixerStrips(mixer, ax);
    // The strip must appear exactly once. That makes the position below valid and unambiguous,
    // because the loop check identifies the source by its index in this same list.
    if (!strips || std::ranges::count(*strips, strip) != 1) return lost;
    const auto index = static_cast<std::size_t>(std::ranges::find(*strips, strip) - strips->begin());
    auto check = checkBusLoopAndReceiver(replacement->destination->bus, index, *strips, ax);
    if (check.refused) {
        RungRefusal refusal{check.code, check.message, {}};
        // Extras are plain text: strings are copied without quotes and other values are
        // serialized, so a number 3 becomes "3" and an array becomes its JSON text.
        for (const auto& [key, value] : check.details.items())
            refusal.extras[key] = value.is_string() ? value.get<std::string>() : value.dump();
        return refusal;
    }
    // Receivers are recorded only when the check passes; a refusal carries its details in its own
    // extras instead.
    evidence["bus_receivers"] = check.receivers;
    return std::nullopt;
}

} // namespace corvane
