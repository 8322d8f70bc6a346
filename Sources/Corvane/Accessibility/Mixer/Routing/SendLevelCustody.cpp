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
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendLevelWrite {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;

const std::vector<int> kSendLevelSnapshotTimings{1500, 1000, 2000, 80};

// The checkpoint call reports a reason to stop, so an empty or false result is the passing one and
// the negation turns it into "may go on".
bool sendLevelCheckpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); }

// Works on its own copy, so the caller's census keeps its levels. Only the two level fields are
// blanked. The slot itself, its ordinal and its bypass state stay and still take part in the
// comparison.
AC::SendCensus sendLevelMasked(AC::SendCensus census, std::int64_t ordinal) {
    for (auto& slot : census)
        if (slot.ordinal == ordinal) {
            slot.levelRaw.reset();
            slot.levelDescription.reset();
        }
    return census;
}

} // namespace

// Succeeds only for an attribute that was read, is present, is a number and is finite. A failed
// read and an absent value both end as nothing, so a caller can't mistake either for a level of 0.
std::optional<double> readSendKnobValue(const AXElement& knob, const H::Runtime& ax) {
    auto value = H::readAttributeResult(knob, "AXValue", ax);
    if (!value || !*value || !(*value)->isNumber()) return std::nullopt;
    auto number = (*value)->number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return *number;
}

// Masking is for proofs made once the level may already have been changed. If the send at ordinal
// 1 goes from a raw level of 100 to 120, the masked comparison still holds and the unmasked one
// fails. The same change at ordinal 2 fails both, as does a slot that appears, vanishes or changes
// its bypass state.
bool sendSlotsMatch(const Census& a, const Census& b, std::int64_t ordinal,
                                          bool masked) {
    if (!masked) return a == b;
    return sendLevelMasked(a, ordinal) == sendLevelMasked(b, ordinal);
}

// Before custody of the transport is taken, the general stopped check answers. Once `held` is
// true, the recorded controls must be found again at their recorded paths in the snapshot's
// window. An empty `cells.transport` then refuses; it does not fall back to the general check.
bool proveSendLevelTransportStopped(bool held, const Cells& cells,
                                                          const Snapshot& snapshot,
                                                          const E::Runtime& runtime) {
    if (!held) return AC::isTransportObservablyStopped(runtime);
    if (!cells.transport || !(cells.transport->window == snapshot.physical.window)) return false;
    const auto& t = *cells.transport;
    return AC::acquireRoutingTransport(t.paths, t.activity.controlBar, t.activity.play, t.activity.record,
                                   snapshot.physical.window, runtime);
}

bool proveSendLevelFocus(const AXElement& app, const E::Runtime& runtime,
                                               const Snapshot& snapshot, const AXElement& knob,
                                               bool stripFocused) {
    const auto& ax = runtime.ax;
    auto focused = H::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused) return false;
    // The strip counts as an allowed focus only after the write's own first click put it there;
    // before that, focus on the strip means something else moved it. The numeric editor's field is
    // not among the three, so this proof fails while that field has the keyboard.
    if (!(*focused == snapshot.focus || *focused == knob || (stripFocused && *focused == snapshot.physical.strip)))
        return false;
    auto window = H::readElementAttribute(app, "AXFocusedWindow", ax);
    if (!window || !(*window == snapshot.physical.window)) return false;
    // Typing into a text field would land there instead of the editor: never proceed from one.
    auto role = H::readStringAttribute(*focused, "AXRole", ax);
    return !role || *role != "AXTextField";
}

// The lighter proof, for the `knobWindow` form of custody: it ties the knob to the recorded window
// and project document without revalidating the whole physical binding.
bool proveSendKnobWindow(const AXElement& knob, const E::Runtime& runtime,
                                               const Snapshot& snapshot, const AXElement& app) {
    const auto& ax = runtime.ax;
    auto window = H::readAttributeResult(knob, "AXWindow", ax);
    if (!window || !*window || !(*window)->isElement() || (*window)->element() != std::optional(snapshot.physical.window))
        return false;
    auto windows = H::readElementsAttribute(app, "AXWindows", ax);
    // Exactly one listing is required: 0 means the window is gone, and 2 would leave it unclear
    // which one is meant.
    if (!windows || std::ranges::count(*windows, snapshot.physical.window) != 1) return false;
    auto document = E::documentText(E::readWindowDocument(snapshot.physical.window, runtime));
    return document && *document == snapshot.physical.document;
}

// Reads from the outside in: application, window, send control, strip census, then Mixer
// population. The first mismatch or unreadable part ends it with false. Pass `masked` as true only
// once this send's level may have changed, or the write's own effect will read as a loss of
// custody.
bool proveSendLevelSourceCustody(bool masked, CustodyForm form,
                                                       const E::Runtime& runtime, const AXElement& knob,
                                                       const Snapshot& snapshot, const AXElement& app,
                                                       std::int64_t ordinal) {
    const auto& ax = runtime.ax;
    if (!sendLevelCheckpointPasses()) return false;
    // Without both process lookups there is no way to show that Logic Pro is in front, so a
    // missing one refuses.
    if (!runtime.logicProPID || !runtime.focusedApplicationPID) return false;
    auto pid = runtime.logicProPID();
    if (!pid || runtime.focusedApplicationPID() != pid) return false;
    if (form == CustodyForm::mixerArea) {
        if (!snapshot.physical.revalidate(runtime)) return false;
    } else if (!proveSendKnobWindow(knob, runtime, snapshot, app)) {
        return false;
    }
    auto main = H::readElementAttribute(app, "AXMainWindow", ax);
    if (!main || !(*main == snapshot.physical.window)) return false;
    // An equal census is not enough, because the knob and pop-up to be acted on belong to one
    // particular control. The control found at this ordinal now must equal the one the snapshot
    // holds.
    auto control = E::assignedSendControl(snapshot.physical.strip, ordinal, ax);
    if (!control || !E::AssignedSendMenuControl::equals(*control, snapshot.control)) return false;
    auto census = E::sendSlotCensus(snapshot.physical.strip, ax);
    if (!census || !sendSlotsMatch(snapshot.slots, *census, ordinal, masked)) return false;
    auto population = readCompleteMixerStrips(snapshot.physical.mixer, ax);
    if (!population || *population != snapshot.population) return false;
    // Checked again because the reads above take time, and a stop raised during them must still
    // refuse the step.
    return sendLevelCheckpointPasses();
}

std::optional<Snapshot>
captureSendBypassSnapshot(std::int64_t ordinal, const std::shared_ptr<const E::Runtime>& runtime) {
    // Each step that cannot observe its part ends the capture: a snapshot is all of it or nothing.
    if (!runtime || ordinal < 0 || !sendLevelCheckpointPasses()) return std::nullopt;
    // The strip, Mixer and window all come from the binding already held by the caller. With none
    // bound there is nothing to snapshot, and no strip is searched for.
    auto binding = AXMixerStripBinding::heldBinding();
    if (!binding) return std::nullopt;
    const auto& ax = runtime->ax;
    if (!runtime->logicProPID || !ax.axApp) return std::nullopt;
    auto pid = runtime->logicProPID();
    if (!pid) return std::nullopt;
    // The focus as it was before the pop-up read below moved it.
    auto focus = H::readElementAttribute(ax.axApp(*pid), "AXFocusedUIElement", ax);
    if (!focus) return std::nullopt;
    auto control = E::assignedSendControl(binding->strip, ordinal, ax);
    if (!control) return std::nullopt;
    auto census = E::sendSlotCensus(binding->strip, ax);
    if (!census) return std::nullopt;
    // The slot must exist with a readable bypass state and a finite level. An empty slot, or one
    // whose level can't be read, ends the capture before any pop-up is opened.
    auto row = std::ranges::find_if(*census, [&](const SendSlotObservation& slot) { return slot.ordinal == ordinal; });
    if (row == census->end() || !row->bypassed || !row->levelRaw || !std::isfinite(*row->levelRaw))
        return std::nullopt;
    // Copied out here because the census that `row` points into is moved into the snapshot below.
    const bool value = *row->bypassed;
    auto population = readCompleteMixerStrips(binding->mixer, ax);
    if (!population) return std::nullopt;
    // The checked destination and titles come from the send's own pop-up, opened, read twice and cancelled.
    auto reading = AC::runCheckedRoutingPopup(
        AC::routingToolRead({AC::RoutingReadRequest::Kind::sendDestination, ordinal}, runtime, kSendLevelSnapshotTimings, {}));
    // Parsing with exceptions off turns malformed text into a discarded value, which fails the
    // object test below. Beyond state "A", the assignment, the send control and a non-empty list
    // of checked titles must all be present, since each is stored or compared afterwards.
    auto body = nlohmann::json::parse(reading.result, nullptr, false);
    if (!body.is_object() || body.value("state", "") != "A" || !reading.assignment || !reading.sendControl ||
        !reading.sendNonRoutingChecks || reading.sendNonRoutingChecks->empty())
        return std::nullopt;
    // The engine must have read the very send the snapshot holds.
    if (!E::AssignedSendMenuControl::equals(*control, *reading.sendControl)) return std::nullopt;
    Snapshot snapshot;
    snapshot.physical = *binding;
    snapshot.control = std::move(*control);
    snapshot.slots = std::move(*census);
    snapshot.population = std::move(*population);
    snapshot.focus = *focus;
    snapshot.value = value;
    snapshot.assignment = *reading.assignment;
    snapshot.checks = std::move(*reading.sendNonRoutingChecks);
    // The control, census and population were read before the pop-up was opened, so the finished
    // snapshot is proved against the live Mixer before anyone may rely on it.
    if (!AC::sendBypassSnapshotStillCurrent(snapshot, *runtime, false)) return std::nullopt;
    return snapshot;
}

} // namespace corvane::SendLevelWrite
