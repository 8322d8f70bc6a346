// The proofs the verified send level write repeats around every step: Logic Pro still in front with
// the same strip, send control, send census and Mixer population, a stopped transport and the
// keyboard focus it started from. Each only reads and answers a Boolean; the write words the refusal.
// Also the send's snapshot the write starts from and re-reads (its checked destination is one engine
// read of the send's own pop-up).

#include <algorithm>
#include <cmath>
#include <limits>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/SendLevelRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendLevelWrite {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;

const std::vector<int> kSendLevelSnapshotTimings{1500, 1000, 2000, 80};

// The checkpoint call answers with something that tests true when it objects, so the result is
// negated here and true means the work may go on.
bool sendLevelCheckpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); }

// The census arrives by value, so the caller's copy keeps its levels. Only the two level fields of
// the slot with this ordinal are cleared. The slot itself stays in the list, so its other fields,
// its position and the number of slots still count in a comparison.
AC::SendCensus sendLevelMasked(AC::SendCensus census, std::int64_t ordinal) {
    for (auto& slot : census)
        if (slot.ordinal == ordinal) {
            slot.levelRaw.reset();
            slot.levelDescription.reset();
        }
    return census;
}

} // namespace

// Answers nothing for a failed read, an absent value, a value that is not a number, and for NaN or
// infinity, so a caller that gets a number can compare it and calculate with it.
std::optional<double> readSendKnobValue(const AXElement& knob, const H::Runtime& ax) {
    auto value = H::readAttributeResult(knob, "AXValue", ax);
    // The tests run from the outside in: the read succeeded, it returned a value, and that value
    // is a number. Each dereference depends on the test before it.
    if (!value || !*value || !(*value)->isNumber()) return std::nullopt;
    auto number = (*value)->number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return *number;
}

// Masking hides the level of one send on both sides. With ordinal 1, a raw level of 100 against
// 120 in that slot still matches, while the same difference in slot 2, or a change to another
// field of slot 1, does not.
bool sendSlotsMatch(const Census& a, const Census& b, std::int64_t ordinal,
                                          bool masked) {
    if (!masked) return a == b;
    return sendLevelMasked(a, ordinal) == sendLevelMasked(b, ordinal);
}

// Without a held selection the transport is looked up afresh. With one, the control bar, play and
// record elements already kept in the cells are checked again instead, which needs those cells to
// be filled.
bool proveSendLevelTransportStopped(bool held, const Cells& cells,
                                                          const Snapshot& snapshot,
                                                          const E::Runtime& runtime) {
    if (!held) return AC::isTransportObservablyStopped(runtime);
    // Transport cells taken from another window say nothing about this project, so they are
    // refused before their elements are used.
    if (!cells.transport || !(cells.transport->window == snapshot.physical.window)) return false;
    const auto& t = *cells.transport;
    return AC::acquireRoutingTransport(t.paths, t.activity.controlBar, t.activity.play, t.activity.record,
                                   snapshot.physical.window, runtime);
}

// Focus may rest where it was at the snapshot or on the knob itself. The strip is accepted only
// when the caller says it was focused, so a strip focus that nobody announced counts as a change.
bool proveSendLevelFocus(const AXElement& app, const E::Runtime& runtime,
                                               const Snapshot& snapshot, const AXElement& knob,
                                               bool stripFocused) {
    const auto& ax = runtime.ax;
    auto focused = H::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused) return false;
    if (!(*focused == snapshot.focus || *focused == knob || (stripFocused && *focused == snapshot.physical.strip)))
        return false;
    auto window = H::readElementAttribute(app, "AXFocusedWindow", ax);
    if (!window || !(*window == snapshot.physical.window)) return false;
    // Typing into a text field would land there instead of the editor: never proceed from one.
    auto role = H::readStringAttribute(*focused, "AXRole", ax);
    // Only a role that was read as a text field refuses. An unreadable role passes, because the
    // element has already been matched above. The test also covers the snapshot's own focus, so a
    // write that began in a text field is refused too.
    return !role || *role != "AXTextField";
}

// Ties the knob to the snapshot's window, that window to the application's current list, and the
// window to the same document. The last step matters because a window can stay the same element
// while showing another project.
bool proveSendKnobWindow(const AXElement& knob, const E::Runtime& runtime,
                                               const Snapshot& snapshot, const AXElement& app) {
    const auto& ax = runtime.ax;
    auto window = H::readAttributeResult(knob, "AXWindow", ax);
    if (!window || !*window || !(*window)->isElement() || (*window)->element() != std::optional(snapshot.physical.window))
        return false;
    auto windows = H::readElementsAttribute(app, "AXWindows", ax);
    // A count of 0 means the window has left the list, and 2 or more means the list is ambiguous.
    // Both refuse.
    if (!windows || std::ranges::count(*windows, snapshot.physical.window) != 1) return false;
    auto document = E::documentText(E::readWindowDocument(snapshot.physical.window, runtime));
    return document && *document == snapshot.physical.document;
}

// Runs the checkpoint first and last with the reads in between, and stops at the first proof that
// fails. The masked flag relaxes only the level of the send being written, which is expected to
// differ once the write has begun.
bool proveSendLevelSourceCustody(bool masked, CustodyForm form,
                                                       const E::Runtime& runtime, const AXElement& knob,
                                                       const Snapshot& snapshot, const AXElement& app,
                                                       std::int64_t ordinal) {
    const auto& ax = runtime.ax;
    if (!sendLevelCheckpointPasses()) return false;
    if (!runtime.logicProPID || !runtime.focusedApplicationPID) return false;
    auto pid = runtime.logicProPID();
    // An empty frontmost pid fails here as well, since it never equals the pid that was just
    // found.
    if (!pid || runtime.focusedApplicationPID() != pid) return false;
    if (form == CustodyForm::mixerArea) {
        if (!snapshot.physical.revalidate(runtime)) return false;
    } else if (!proveSendKnobWindow(knob, runtime, snapshot, app)) {
        return false;
    }
    auto main = H::readElementAttribute(app, "AXMainWindow", ax);
    if (!main || !(*main == snapshot.physical.window)) return false;
    // The control is found again from the strip and ordinal and then compared, so a send that was
    // removed or replaced at that position is noticed.
    auto control = E::assignedSendControl(snapshot.physical.strip, ordinal, ax);
    if (!control || !E::AssignedSendMenuControl::equals(*control, snapshot.control)) return false;
    auto census = E::sendSlotCensus(snapshot.physical.strip, ax);
    if (!census || !sendSlotsMatch(snapshot.slots, *census, ordinal, masked)) return false;
    auto population = readCompleteMixerStrips(snapshot.physical.mixer, ax);
    if (!population || *population != snapshot.population) return false;
    // The reads above take time, so a checkpoint that has begun to object meanwhile must still
    // stop the caller.
    return sendLevelCheckpointPasses();
}

// Builds the snapshot from the held strip binding and gives up at the first reading that fails, so
// a caller never receives a partly filled one. The pop-up read comes first, and the control,
// census, population, focus and bypass state are read after it, so they describe the state it left
// behind.
std::optional<Snapshot>
captureSendBypassSnapshot(std::int64_t ordinal, const std::shared_ptr<const E::Runtime>& runtime) {
    if (!runtime) return std::nullopt;
    auto binding = AXMixerStripBinding::heldBinding();
    if (!binding || ordinal < 0) return std::nullopt;
    const auto& ax = runtime->ax;
    // The checked destination comes from the send's own pop-up, opened, read twice and cancelled.
    auto reading = AC::runCheckedRoutingPopup(
        AC::routingToolRead({AC::RoutingReadRequest::Kind::sendDestination, ordinal}, runtime, kSendLevelSnapshotTimings, {}));
    // Parsing with exceptions turned off gives a discarded value for malformed text. That value is
    // not an object, so the next test refuses it.
    auto body = nlohmann::json::parse(reading.result, nullptr, false);
    if (!body.is_object() || body.value("state", "") != "A" || !reading.assignment || !reading.sendControl)
        return std::nullopt;
    // Opening and cancelling the pop-up may have changed the window, so the binding is proved
    // again before its strip and mixer are read.
    if (!binding->revalidate(*runtime)) return std::nullopt;
    Snapshot snapshot;
    snapshot.physical = *binding;
    auto control = E::assignedSendControl(binding->strip, ordinal, ax);
    // The destination was read through the pop-up's control. Unless the control found now equals
    // that one, the destination could belong to another send.
    if (!control || !E::AssignedSendMenuControl::equals(*control, *reading.sendControl)) return std::nullopt;
    snapshot.control = *control;
    auto census = E::sendSlotCensus(binding->strip, ax);
    if (!census) return std::nullopt;
    snapshot.slots = std::move(*census);
    auto population = readCompleteMixerStrips(binding->mixer, ax);
    if (!population) return std::nullopt;
    snapshot.population = std::move(*population);
    if (!runtime->logicProPID) return std::nullopt;
    auto pid = runtime->logicProPID();
    if (!pid || !ax.axApp) return std::nullopt;
    auto focus = H::readElementAttribute(ax.axApp(*pid), "AXFocusedUIElement", ax);
    if (!focus) return std::nullopt;
    snapshot.focus = *focus;
    auto bypassed = E::readSendBypassState(control->group, control->bypass, ax);
    if (!bypassed) return std::nullopt;
    snapshot.value = *bypassed;
    snapshot.assignment = *reading.assignment;
    snapshot.checks = reading.sendNonRoutingChecks.value_or(std::vector<std::string>{});
    return snapshot;
}

} // namespace corvane::SendLevelWrite
