// "mixer.set_output_verified": one strip's output changed through its own output pop-up and read
// back from the same strip. Refusal-first: every precondition is read with nothing pressed, read
// again with the pop-up open, then exactly one entry is pressed and the slot is read back (State A,
// B or C). The change is never undone; a caller restores with a new, fully checked request.
//
// A held source strip that Logic Pro retires during the change is found again, once, through its
// original track header; from then on the read-back addresses the renewed strip while that renewal
// stays current.

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/BusLoopCheck.hpp"
#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Accessibility/Tracks/TrackSort.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using FE = HonestContract::FailureError;
using json = nlohmann::json;

const char* kOutputOperation = "mixer.set_output_verified";

// Serves the refusals made before evidence exists, so the result carries just the code, the
// message and what the caller passes in extra. Once run has filled evidence, refusals go through
// OutputWrite::refuse instead, which adds it.
ChannelResult outputWriteEarlyRefusal(FE code, const std::string& message, const json& extra = json::object()) {
    return ChannelResult::error(HonestContract::encodeFailure(code, message, extra));
}

// "0", "+3", "-0": an optional sign and digits, 0 or more.
std::optional<int> outputWriteIndex(const ChannelParams& params) {
    auto it = params.find("index");
    // An empty value counts as no index at all, which also makes the front() call below valid.
    if (it == params.end() || it->second.empty()) return std::nullopt;
    std::string_view text = it->second;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign leaves nothing here and is rejected. The nine-character cap keeps std::stoi in
    // range: the largest text it can get is 999999999, below the 2147483647 of a 32-bit int.
    // Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    // The sign is judged after conversion, so "-0" yields 0 while "-3" yields nothing.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// Keeps an absent key apart from one present with an empty value. The empty text is returned and
// left to the destination parser to judge, so a blank 'expected_current' is not silently taken as
// omitted.
std::optional<std::string> outputWriteParam(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The result of one fresh read of the Mixer's children. An empty vector means the read worked and
// found no strips; an empty optional means nothing is known. Callers have to test both the
// optional and the role count before they trust a position.
struct OutputStrips {
    std::optional<std::vector<AXElement>> strips; // nothing: the children did not read
    // A child without a readable role may or may not be a strip, so above zero each index in the
    // list is in doubt.
    int unreadableRoles = 0;
};

OutputStrips outputWriteStrips(const AXElement& mixer, const AXHelpers::Runtime& ax) {
    auto children = E::readChildren(mixer, ax);
    if (!children) return {};
    auto items = E::filterLayoutItems(*children, ax);
    return {items.items, items.unreadableRoles};
}

// One read-back poll: the strips, their count, and the source strip's slot label between two proofs.
struct OutputObservation {
    // Starts as true so that a poll which returns early reports the strips as unread, not as a
    // count of zero.
    bool stripsUnreadable = true;
    int stripCount = 0;
    // Stays empty whenever the count moved, the slot did not read or one of the proofs around the
    // read failed.
    std::optional<std::string> label;
    // Can be empty while label is set: the slot did read, but its text does not parse as an
    // assignment. That case ends as a mismatch, not as an unavailable read-back.
    std::optional<OutputAssignment> assignment;
};

json outputWriteEffects(const SessionPopulationObservation::UIEffects& effects) {
    return {{"navigation_performed", effects.navigationPerformed},
            {"attempted", effects.attempted},
            {"changed", effects.changed},
            {"restoration", effects.restoration},
            {"reason", effects.reason ? json(*effects.reason) : json(nullptr)}};
}

// The state of one request. Control runs from run to beforeAcquisition, acquire and
// pressAndReadBack, each handing on by returning the next one's result, so a refusal at any step
// ends the request. Later steps rely on fields the earlier ones filled, so they cannot be called
// out of order or reused for a second request.
struct OutputWrite {
    // The four timings are indexed without a size check in the methods below, so the vector passed
    // in must hold four entries.
    OutputWrite(const E::Runtime& r, std::vector<int> t, AC::PopupDismiss e)
        : runtime(r), timings(std::move(t)), escape(std::move(e)) {}

    // Held by reference, so the runtime has to outlive this object.
    const E::Runtime& runtime;
    std::vector<int> timings; // appearance, settle, read-back window, poll
    AC::PopupDismiss escape;
    // Grows as facts are established and is attached to refusals and final results alike, so a
    // refusal shows how far the request got.
    json evidence = json::object();
    // Set when the request is bound to a physical strip. When empty, the strip is addressed by
    // index alone and the identity proofs below have nothing to check.
    std::optional<AXMixerStripBinding::Binding> held;
    // Needed for a renewal and for approving a repair. Without it an ordinary change still runs,
    // but a retired strip is not looked for again.
    std::optional<AXMixerStripBinding::HeldPair> pair;
    OutputAssignment destination;
    OutputAssignment before;
    // The raw slot text, kept beside the parsed value because the checks just before the press
    // compare the label exactly.
    std::string beforeLabel;
    // A position among the filtered strips, not among the Mixer's raw children. For a held strip
    // it is replaced by the position found in the live list.
    int sourceIndex = 0;
    int stripCountBefore = 0;
    AXElement mixer;
    AXElement sourceStrip;
    AXElement outputSlot;
    // The process whose windows were checked for open pop-ups. Later steps compare against it or
    // pass it on, so it must be set before the slot is pressed.
    std::int32_t pid = 0;
    // Empty until acquire has settled on a single menu. The shared pointer lets the const dismiss
    // pass on the cell itself.
    std::shared_ptr<std::optional<AXElement>> menuCell = std::make_shared<std::optional<AXElement>>();
    // Filled only on the path where a strip at No Output opened a pop-up that was not found under
    // the Mixer. While it is filled, dismiss cancels that pop-up through Accessibility instead of
    // using the escape callback.
    std::shared_ptr<std::optional<AC::NativeOutputReadPopup>> nativeCell =
        std::make_shared<std::optional<AC::NativeOutputReadPopup>>();
    std::optional<HeldMixerViewportGeometry> geometry; // the Mixer viewport before anything was pressed
    bool renewalRan = false;                            // at most one renewal per request
    std::optional<AC::OriginalHeaderSourceRenewal> renewal; // adopted once its read was taken

    // True in both directions, to or from No Output. It turns on the stricter checks in run,
    // beforeAcquisition, acquire and considerRenewal, and means nothing until both before and
    // destination are set.
    bool noOutputChange() const {
        return destination.kind == OutputAssignment::Kind::noOutput || before.kind == OutputAssignment::Kind::noOutput;
    }
    // Fails when the held strip is gone and also when it merely moved: bound at 4 and now found at
    // 5 is a failure. Without a held strip it returns true, so for index-only requests it proves
    // nothing.
    bool stillAtSource() const { return !held || held->revalidate(runtime) == std::optional<int>(sourceIndex); }

    ChannelResult refuse(FE code, const std::string& message, const json& extra = json::object()) const {
        return AC::refuseCanonicalOutput(code, message, extra, evidence);
    }

    // Built anew at each call, so it describes the native pop-up, slot and source index as they
    // stand at that moment. A call made before outputSlot and pid are set would describe an
    // incomplete request.
    AC::OutputPopupCustody custody(const AXElement& menu) const {
        return {menu,  *nativeCell,       held,         runtime, outputSlot,
                mixer, pid,               noOutputChange(), beforeLabel, before, sourceIndex};
    }

    // Refusals pass false for waitFirst because no entry was pressed. pressAndReadBack passes
    // true, since the press may close the menu by itself. The returned report is merged into the
    // refusal or the evidence.
    json dismiss(bool waitFirst) const {
        // A native pop-up the request holds is cancelled through Accessibility; anything else gets the Escape.
        auto dismissal = nativeCell->has_value()
                             ? AC::PopupDismiss([c = custody((*nativeCell)->root)](const E::Runtime& r) {
                                   return AC::cancelNativeOutputPopup(r, c);
                               })
                             : escape;
        return AC::dismissOutputPopupMenu(runtime, timings[1], timings[3], waitFirst, dismissal, menuCell, nativeCell,
                                          custody(AXElement()));
    }

    // For refusals once the slot was pressed and nothing was chosen. The pop-up is dismissed first
    // so the answer can report how that went; the caller's keys are copied last and win over
    // report keys of the same name.
    ChannelResult menuRefusal(FE code, const std::string& message, const json& keys) const {
        auto extra = dismiss(false);
        for (const auto& [key, value] : keys.items()) extra[key] = value;
        return refuse(code, message, extra);
    }

    // Like menuRefusal, for a precondition that held before the press and failed with the menu
    // open. It appends the end of the sentence itself, so messages are passed without a final full
    // stop.
    ChannelResult rereadRefusal(FE code, const std::string& message, json keys) const {
        auto extra = dismiss(false);
        keys["read_with_popup_open"] = true;
        for (const auto& [key, value] : keys.items()) extra[key] = value;
        return refuse(code, message + ", read again with the popup open; nothing was selected.", extra);
    }

    // Reads without pressing anything. Each failure returns the observation as filled so far, so
    // the caller can tell unread strips, a moved count and a missing label apart.
    OutputObservation poll() const {
        OutputObservation o;
        std::optional<AXElement> area;
        if (renewal) {
            area = renewal->pair.strip.mixer;
        } else if (held) {
            area = held->mixer;
        } else if (auto window = E::findMainWindow(runtime)) {
            // An index-only request looks the Mixer up again at each poll instead of reusing the
            // stored element, so a replaced Mixer group can still be read.
            area = E::findMixerGroup(*window, runtime.ax, false).mixer;
        }
        if (!area) return o;
        auto strips = outputWriteStrips(*area, runtime.ax);
        if (!strips.strips || strips.unreadableRoles > 0) return o;
        // The count is recorded before it is compared. A changed count then leaves label empty but
        // still reaches pressAndReadBack, which reports it as a side effect.
        o.stripsUnreadable = false;
        o.stripCount = static_cast<int>(strips.strips->size());
        if (o.stripCount != stripCountBefore || sourceIndex >= o.stripCount) return o;
        const AXElement& strip = (*strips.strips)[static_cast<std::size_t>(sourceIndex)];
        if (renewal) {
            // The renewed strip, read only between two proofs that the renewal still holds.
            if (!AC::occursExactlyOnce(renewal->pair.strip.strip, *strips.strips) || !renewal->isCurrent(runtime))
                return o;
            auto slot = E::findOutputSlot(renewal->pair.strip.strip, runtime.ax);
            if (!slot || !renewal->isCurrent(runtime)) return o;
            o.label = slot->description;
        } else if (held) {
            // Two independent proofs: the binding still resolves to the same index, and the
            // element now at that index is the held one. The slot is then read from the held
            // element.
            if (!stillAtSource() || !(strip == held->strip)) return o;
            auto slot = E::findOutputSlot(held->strip, runtime.ax);
            // The source is proved again after the read. A strip that moved in between would
            // otherwise lend its label to the wrong position.
            if (!slot || !stillAtSource()) return o;
            o.label = slot->description;
        } else if (auto slot = E::findOutputSlot(strip, runtime.ax)) {
            o.label = slot->description;
        }
        if (o.label) o.assignment = OutputAssignment::parseDisplayLabel(*o.label);
        return o;
    }

    void considerRenewal(OutputObservation& seen);
    ChannelResult run(const ChannelParams& params);
    ChannelResult beforeAcquisition();
    ChannelResult acquire();
    ChannelResult pressAndReadBack(const AXElement& leaf, const std::vector<std::string>& path);
};

// Settles what is asked and what the strip shows now, without pressing anything. The order
// matters: the request is parsed before the Mixer is read, and the current output must be known
// before the No Output rules and the no-change shortcut can be applied.
ChannelResult OutputWrite::run(const ChannelParams& params) {
    // Stage 1: the request.
    auto index = outputWriteIndex(params);
    if (!index) return outputWriteEarlyRefusal(FE::invalidParams, "mixer.set_output_verified requires 'index' (Int >= 0)");
    held = AXMixerStripBinding::heldBinding();
    if (held) {
        pair = AXMixerStripBinding::heldSelectionPair();
        // The pair is dropped, not refused, when it names another strip than the held one or its
        // track has no stable header index. A renewal starts from that header, so a pair that
        // fails here is no use to it.
        if (pair && (!(pair->strip == *held) || !pair->track.stableHeaderIndex())) pair.reset();
    }
    sourceIndex = *index;
    if (held) {
        auto now = held->revalidate(runtime);
        if (!now)
            return outputWriteEarlyRefusal(FE::staleTargetReference,
                                           "The referenced physical Mixer strip is no longer in its observed project/window.",
                                           {{"operation", kOutputOperation}, {"write_attempted", false}});
        // For a held strip the index in the parameters must still parse, but its value is replaced
        // by where the strip is now.
        sourceIndex = *now;
    }
    auto requested = outputWriteParam(params, "destination");
    auto parsed = requested ? OutputAssignment::parseCanonicalText(*requested) : std::nullopt;
    if (!parsed) return outputWriteEarlyRefusal(FE::invalidParams, "mixer.set_output_verified requires a valid 'destination'");
    destination = *parsed;
    if (destination.kind == OutputAssignment::Kind::noOutput && !held)
        return outputWriteEarlyRefusal(FE::invalidParams,
                                       "mixer.set_output_verified requires a current held physical source for No Output; "
                                       "legacy selectors cannot grant recovery authority.");
    // Optional for ordinary changes: left out, the comparison is skipped. Given but unreadable, it
    // refuses, because ignoring it would drop a guard the caller asked for.
    std::optional<OutputAssignment> expected;
    if (auto text = outputWriteParam(params, "expected_current")) {
        expected = OutputAssignment::parseCanonicalText(*text);
        if (!expected)
            return outputWriteEarlyRefusal(FE::invalidParams,
                                           "mixer.set_output_verified 'expected_current' is not a valid destination");
    }
    // The index is filed under a different key for a held strip than for an index-only request.
    // write_attempted stays false until just before the menu entry is pressed.
    evidence = {{"operation", kOutputOperation},
                {held ? "mixer_strip_index" : "track", sourceIndex},
                {"destination", destination.jsonObject()},
                {"write_attempted", false}};

    // Stage 2: before acquisition.
    std::optional<AXElement> area;
    if (held) {
        area = held->mixer;
    } else if (auto window = E::findMainWindow(runtime)) {
        area = E::findMixerGroup(*window, runtime.ax, false).mixer;
    }
    if (!area)
        return refuse(FE::elementNotFound,
                      "Cannot locate the visible Mixer. Show it so the strip's output slot can be read; nothing was pressed.");
    mixer = *area;
    auto strips = outputWriteStrips(mixer, runtime.ax);
    if (!strips.strips)
        return refuse(FE::elementNotFound,
                      "The Mixer's children did not read, so no strip can be addressed. They are unknown, not absent; "
                      "nothing was pressed.",
                      {{"mixer_children_unread", true}});
    if (strips.unreadableRoles > 0)
        return refuse(FE::elementNotFound,
                      std::to_string(strips.unreadableRoles) +
                          " Mixer child(ren) would not report a role, so the strip at index " + std::to_string(sourceIndex) +
                          " cannot be trusted to be that track's strip; nothing was pressed.",
                      {{"unreadable_mixer_children", strips.unreadableRoles}});
    // The baseline for the rest of the request: the re-read with the pop-up open and each later
    // poll compare their count with this one.
    stripCountBefore = static_cast<int>(strips.strips->size());
    evidence["strip_count_before"] = stripCountBefore;
    if (held) {
        // The live list must contain the held strip exactly once, and the binding must resolve to
        // that same position. Duplicates or a disagreement leave open which slot would be pressed.
        auto positions = AC::positionsOfElement(0, strips.strips->size(), *strips.strips, held->strip);
        if (positions.size() != 1 || held->revalidate(runtime) != std::optional<int>(static_cast<int>(positions.front())))
            return refuse(FE::staleTargetReference,
                          "The referenced physical source did not remain uniquely bound before its output read; nothing "
                          "was pressed.");
        sourceIndex = static_cast<int>(positions.front());
        evidence["mixer_strip_index"] = sourceIndex;
        sourceStrip = held->strip;
    } else {
        // With 8 strips the valid positions are 0 to 7; index 8 is refused. The parser has already
        // ruled out negative values.
        if (sourceIndex >= stripCountBefore)
            return refuse(FE::elementNotFound, "track index out of range for the visible Mixer; nothing was pressed.");
        sourceStrip = (*strips.strips)[static_cast<std::size_t>(sourceIndex)];
    }
    auto slot = E::findOutputSlot(sourceStrip, runtime.ax);
    if (!slot)
        return refuse(FE::readbackUnavailable,
                      "The strip's current output did not read. Unreadable is not absent, so there is nothing to compare "
                      "the request with; nothing was pressed.");
    // Checked after the slot read, so the label is accepted only if the source was still in place
    // once it had been taken.
    if (!stillAtSource())
        return refuse(FE::staleTargetReference, "The referenced source changed during its current output read; nothing was pressed.");
    beforeLabel = slot->description;
    auto current = OutputAssignment::parseDisplayLabel(beforeLabel);
    if (!current)
        return refuse(FE::readbackUnavailable,
                      "The strip's current output reads as a label this operation cannot classify, so it cannot be "
                      "compared; nothing was pressed.",
                      {{"observed_label", beforeLabel}});
    before = *current;
    evidence["before"] = before.jsonObject();
    // Compares parsed assignments, not text, so different spellings that parse to the same output
    // match.
    if (expected && !(*expected == before))
        return refuse(FE::staleSnapshot,
                      "expected_current does not match the strip's observed output; re-read it and retry. Nothing was pressed.",
                      {{"expected_current", expected->jsonObject()}});
    // These rules come before the no-change shortcut. Asking for No Output on a strip already at
    // No Output is therefore refused, since it is neither of the two permitted directions, and
    // does not return as an unchanged success.
    if (noOutputChange()) {
        using K = OutputAssignment::Kind;
        const bool canonical = ApprovedSessionRepair::boundRepair() || ApprovedSessionRepair::outputFootprintCheck();
        const auto* repair = ApprovedSessionRepair::boundRepair();
        // With neither a bound repair nor a footprint check in force, approval is not needed. If
        // either is present, there must be a bound repair that approves this exact before and
        // after for this pair.
        const bool approved = !canonical || (repair && pair && ApprovedSessionRepair::approvesOutputChange(*repair, before, destination, *pair));
        // Only a step between No Output and Stereo Output passes. A bus to No Output, for example,
        // is refused whatever else holds.
        const bool bounded = (before.kind == K::noOutput && destination.kind == K::stereoOutput) ||
                             (before.kind == K::stereoOutput && destination.kind == K::noOutput);
        if (!expected || !held || !approved || !bounded)
            return refuse(FE::unsupportedState,
                          "No Output changes require the current physical source, explicit matching expected_current and "
                          "an owned Stereo Output/No Output change; nothing was pressed.");
    }
    // The strip already shows the destination, so the request succeeds without reading the
    // transport or opening the pop-up, and write_attempted stays false.
    if (before == destination) {
        evidence["after"] = before.jsonObject();
        evidence["changed"] = false;
        evidence["verify_source"] = "ax_output_slot";
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    }
    return beforeAcquisition();
}

// The last conditions that can be settled before the slot is pressed: transport stopped, no bus
// loop, no pop-up already open and a slot to press.
ChannelResult OutputWrite::beforeAcquisition() {
    const auto [play, record] = E::readMainWindowPlayAndRecord(runtime);
    // An unread state is refused like a running one, with flags saying which of the two buttons
    // did not read.
    if (!play || !record)
        return refuse(FE::transportStateUnknown,
                      "The transport's Play or Record state did not read, so it cannot be shown stopped; nothing was pressed.",
                      {{"transport_play_read", play.has_value()}, {"transport_record_read", record.has_value()}});
    // Recording is tested before playing, so a transport showing both is reported as recording.
    if (*record)
        return refuse(FE::unsupportedState, "Refusing while the transport is recording: stop it and retry. Nothing was pressed.",
                      {{"transport", "recording"}});
    if (*play)
        return refuse(FE::unsupportedState, "Refusing while the transport is playing: stop it and retry. Nothing was pressed.",
                      {{"transport", "playing"}});
    // Only a bus destination can feed the signal back into its own source, so other destinations
    // skip this. The strips are read again here, and the receivers found are kept as evidence.
    if (destination.kind == OutputAssignment::Kind::bus) {
        auto strips = outputWriteStrips(mixer, runtime.ax);
        auto check = AC::checkBusLoopAndReceiver(destination.bus, static_cast<std::size_t>(sourceIndex),
                                                 strips.strips.value_or(std::vector<AXElement>{}), runtime.ax);
        if (check.refused) return refuse(check.code, check.message + "; nothing was pressed.", check.details);
        evidence["bus_receivers"] = check.receivers;
    }
    auto readPid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    auto list = readPid && runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    if (!readPid || !list)
        return refuse(FE::unsupportedState,
                      "Logic's on-screen windows did not read, so an open popup menu cannot be ruled out; nothing was pressed.");
    pid = *readPid;
    // A menu that is already open could be mistaken for the one the press is about to open, and
    // dismissing it later would close something this request did not open.
    if (const int open = LogicOnScreenWindows::popUpMenuWindowCount(*list, pid); open > 0)
        return refuse(FE::unsupportedState, "A Logic popup menu is already open. Close it and retry; nothing was pressed.",
                      {{"open_popup_menu_windows", open}});
    auto slot = E::findOutputSlot(sourceStrip, runtime.ax);
    if (!slot) return refuse(FE::elementNotFound, "The strip's output slot button was not found; nothing was pressed.");
    // Kept for the press and compared again once the menu is open, to show that the pop-up still
    // belongs to this slot.
    outputSlot = slot->control;
    // Leaving or entering No Output needs more proof: no menu under the Mixer, a slot that offers
    // AXPress, the same label as before and a source still in place. The label is read again last,
    // after the other reads had time to go stale.
    if (noOutputChange()) {
        auto menus = AC::readChildMenu(mixer, runtime.ax);
        std::optional<std::vector<std::string>> names;
        // When the call that can report failure exists, its failure is final: names stays empty
        // and the request is refused. The plain call is used only if the first is not provided.
        if (runtime.ax.actionNamesResult) {
            if (auto read = runtime.ax.actionNamesResult(outputSlot)) names = *read;
        } else if (runtime.ax.actionNames) {
            names = runtime.ax.actionNames(outputSlot);
        }
        auto again = E::findOutputSlot(sourceStrip, runtime.ax);
        const bool ready = menus && menus->empty() && names &&
                           std::find(names->begin(), names->end(), "AXPress") != names->end() && again &&
                           again->description == beforeLabel && stillAtSource();
        if (!ready)
            return refuse(FE::readbackUnavailable,
                          "No Output recovery requires the current original slot's press capability and no pre-existing "
                          "menu; nothing was pressed.");
    }
    return acquire();
}

// Opens the pop-up and finds the one entry to press. From the slot press on, a refusal has to deal
// with an open menu, so it goes through menuRefusal or rereadRefusal; the custody check at the end
// is the exception.
ChannelResult OutputWrite::acquire() {
    // Stage 3: output acquisition. The Mixer viewport as it is now, for a later renewal to restore;
    // never a refusal.
    if (held && pair) {
        auto viewportHolder = AC::acquireHeldSelectionAssociation(held->window, runtime, std::nullopt, false, nullptr,
                                                                  std::nullopt, nullptr, std::nullopt);
        // The geometry is kept only when it comes from the same Mixer and document as the held
        // strip. Otherwise it stays empty and a later renewal runs without it.
        if (viewportHolder && viewportHolder->mixer == held->mixer && viewportHolder->document == held->document)
            geometry = viewportHolder->readMixerViewportGeometry();
    }
    // Taken before the press so that awaitNewPopupMenus can tell the menus the press opened from
    // those that were there.
    const auto menusBefore = AC::menuChildren(mixer, runtime.ax);
    if (!stillAtSource())
        return refuse(FE::staleTargetReference, "The referenced source changed before its output popup opened; nothing was pressed.");
    if (noOutputChange() && held) {
        auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
        // The application must be the same process as before, focused and frontmost, with no
        // blocking window. Each unread value counts as a failure.
        bool holds = logic && focused && *focused == pid && runtime.ax.axApp &&
                     AXHelpers::readBoolAttribute(runtime.ax.axApp(*logic), "AXFrontmost", runtime.ax) == std::optional<bool>(true) &&
                     !E::censusReasonBlocks(E::blockingWindowCensus(runtime));
        if (holds) {
            // Read last, right before the press: label, source, main window and document must be
            // unchanged and the task not cancelled. It runs only if the process checks passed.
            auto again = E::findOutputSlot(sourceStrip, runtime.ax);
            auto window = E::findMainWindowWithStatus(runtime);
            holds = again && again->description == beforeLabel && stillAtSource() &&
                    std::holds_alternative<AXElement>(window) && std::get<AXElement>(window) == held->window &&
                    E::documentText(E::readWindowDocument(held->window, runtime)) == std::optional<std::string>(held->document) &&
                    !SessionPopulationObservation::isCurrentTaskCancelled();
        }
        if (!holds)
            return refuse(FE::staleTargetReference, "The No Output source changed during final acquisition reads; nothing was pressed.");
    }
    (void)AXHelpers::performActionResult(outputSlot, "AXPress", runtime.ax);
    // What decides is whether a menu appeared within the time allowed, not the result of the
    // press, which is discarded above. A press that reports an error but opens the menu still goes
    // on.
    auto opened = AC::awaitNewPopupMenus(mixer, menusBefore, timings[0], timings[3], runtime);

    // Stage 4: final acquisition with the pop-up open.
    if (before.kind == OutputAssignment::Kind::noOutput && opened.empty() && held) {
        auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        if (logic && runtime.ax.axApp && stillAtSource()) {
            auto popup = AC::locateOpenPopupMenu(held->window, held->mixer, runtime.ax.axApp(*logic), pid, runtime);
            if (popup) {
                *nativeCell = *popup;
                // nativeCell is assigned before this test because custody reads it. If custody
                // fails, the cell is cleared again, and the dismissal falls back to the escape
                // callback.
                if (AC::outputPopupCustodyHolds(custody(popup->root))) {
                    opened = {popup->root};
                } else {
                    nativeCell->reset();
                }
            }
        }
    }
    // Exactly one menu may go on. A strip that started at No Output also needs the native pop-up
    // in nativeCell; a menu found under the Mixer is not enough for it.
    if (opened.size() != 1 || (before.kind == OutputAssignment::Kind::noOutput && !nativeCell->has_value())) {
        const int count = static_cast<int>(opened.size());
        if (count == 0)
            return menuRefusal(FE::elementNotFound, "The output slot press opened no popup menu under the Mixer; nothing was selected.",
                               {{"menu_failure", "popup_not_opened"}, {"menus_opened", 0}});
        return menuRefusal(FE::elementNotFound,
                           "The output slot press opened " + std::to_string(count) +
                               " menus under the Mixer, so which one is this strip's cannot be told; nothing was selected.",
                           {{"menu_failure", "popup_ambiguous"}, {"menus_opened", count}});
    }
    const AXElement menu = opened.front();
    *menuCell = menu;
    const auto choice = AC::resolveOutputMenuChoice(destination, menu, runtime.ax, "\u2192");
    using CK = AC::DestinationMenuChoice::Kind;
    const std::string code = AC::menuChoiceFailureCode(choice);
    const std::string notOffered = "The output popup does not offer this destination as exactly one entry under the "
                                   "submenu that owns it (" + code + "); nothing was selected.";
    // Only found goes on. A missing title and a repeated one get different codes, so the caller
    // can tell an output that is not offered from one that cannot be told apart. A menu that did
    // not read whole is refused too, as a second match could be hidden in the unread part.
    switch (choice.kind) {
    case CK::found: break;
    case CK::submenuNotOffered: return menuRefusal(FE::elementNotFound, notOffered, {{"menu_failure", code}});
    case CK::submenuTitleRepeated:
    case CK::destinationTitleRepeated:
        return menuRefusal(FE::ambiguousTargetName, notOffered, {{"menu_failure", code}, {"matching_entries", choice.count}});
    case CK::destinationNotOffered:
        return menuRefusal(FE::elementNotFound, notOffered, {{"menu_failure", code}, {"offered", choice.offered}});
    case CK::menuNotRead:
        return menuRefusal(FE::elementNotFound,
                           "A menu on the way to this destination did not read whole, so no entry in it can be shown to be "
                           "the only one; nothing was selected.",
                           {{"menu_failure", code}, {"menu_path", choice.path}});
    }
    const AXElement leaf = *choice.item;
    // An unread enabled state is treated like a disabled entry, so nothing is pressed on a guess.
    if (AXHelpers::readBoolAttribute(leaf, "AXEnabled", runtime.ax) != std::optional<bool>(true))
        return menuRefusal(FE::elementNotFound,
                           "The popup entry for this destination is disabled or its enabled state did not read; nothing was selected.",
                           {{"menu_failure", "destination_entry_not_enabled"}, {"menu_path", choice.path}});
    // The second full check, now with the menu open. Time has passed since the first reads, and a
    // strip added or moved meanwhile would make the pop-up or the read-back refer to the wrong
    // one.
    auto now = outputWriteStrips(mixer, runtime.ax);
    if (!stillAtSource())
        return rereadRefusal(FE::staleTargetReference, "The referenced source project/window/membership changed while the popup was open", json::object());
    if (!now.strips || now.unreadableRoles > 0 || static_cast<int>(now.strips->size()) != stripCountBefore)
        return rereadRefusal(FE::unsupportedState, "The Mixer's strips did not read whole, or their count moved",
                             {{"strip_count_at_press", now.strips ? json(now.strips->size()) : json(nullptr)},
                              {"unreadable_mixer_children", now.strips ? json(now.unreadableRoles) : json(nullptr)}});
    auto slotNow = E::findOutputSlot(sourceStrip, runtime.ax);
    // Indexing is in range because the count was just shown equal to stripCountBefore, and
    // sourceIndex was below it. Strip and slot are compared as elements, so an equal label on
    // another control does not pass.
    if (!((*now.strips)[static_cast<std::size_t>(sourceIndex)] == sourceStrip) || !slotNow || !(slotNow->control == outputSlot))
        return rereadRefusal(FE::unsupportedState, "The source strip or its output slot changed while the popup was open", json::object());
    if (destination.kind == OutputAssignment::Kind::bus) {
        // Repeated on the fresh strips because sends or inputs may have changed since the first
        // check. The second set of receivers is filed separately, so both can be compared.
        auto check = AC::checkBusLoopAndReceiver(destination.bus, static_cast<std::size_t>(sourceIndex), *now.strips, runtime.ax);
        if (check.refused) return rereadRefusal(check.code, check.message, check.details);
        evidence["bus_receivers_at_press"] = check.receivers;
    }
    if (const auto* footprint = ApprovedSessionRepair::outputFootprintCheck(); footprint && !(*footprint)(menu))
        return menuRefusal(FE::staleTargetReference, "The approved output's retained footprint changed; nothing was selected.",
                           json::object());
    // The entry is resolved a second time and must be the same element on the same path, still
    // enabled. Testing for found first is what makes reading again.item valid.
    if (noOutputChange()) {
        const auto again = AC::resolveOutputMenuChoice(destination, menu, runtime.ax, "\u2192");
        if (again.kind != CK::found || !(again.item == choice.item) || again.path != choice.path ||
            AXHelpers::readBoolAttribute(*again.item, "AXEnabled", runtime.ax) != std::optional<bool>(true))
            return menuRefusal(FE::staleTargetReference,
                               "The original No Output destination entry changed during final acquisition reads; nothing was selected.",
                               json::object());
    }
    // The last test before the press. It uses plain refuse and leaves the pop-up alone: with
    // custody lost, the open menu can no longer be shown to belong to this request, so closing it
    // might act on something else.
    if (held && !AC::outputPopupCustodyHolds(custody(menu)))
        return refuse(FE::staleTargetReference,
                      "Original source/project custody changed during the final popup reads; no destination was selected.",
                      {{"popup_menu_state", "custody_lost"},
                       {"recovery_hint", "Re-read the current project and Mixer before retrying; popup cleanup was not authorized."}});
    return pressAndReadBack(leaf, choice.path);
}

// Presses the chosen entry and polls until the slot shows the destination or the window ends. From
// here no path claims that nothing happened.
ChannelResult OutputWrite::pressAndReadBack(const AXElement& leaf, const std::vector<std::string>& path) {
    // Set before the press, so each result from this point reports an attempt even if the press
    // itself failed.
    evidence["write_attempted"] = true;
    evidence["menu_path"] = path;
    (void)AXHelpers::performActionResult(leaf, "AXPress", runtime.ax);
    // The menu is dealt with before polling starts. The read-back window below begins only
    // afterwards, so a slow dismissal does not eat into it.
    const json report = dismiss(true);
    for (const auto& [key, value] : report.items()) evidence[key] = value;

    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(timings[2]);
    OutputObservation seen;
    for (;;) {
        seen = poll();
        // A renewal may rewrite seen, which is why this comes before the comparison: a label found
        // through the renewed strip can end the loop in the same round.
        if (!renewalRan) considerRenewal(seen);
        if (seen.assignment && *seen.assignment == destination) break;
        // At least one poll happens, and none starts after the deadline. With a window of 2000 and
        // a pause of 80, and reads taking no time, polls fall at 0, 80 and so on up to 1920, which
        // makes 25; the next pause reaches 2000 and ends the loop. A pause of 0 polls without
        // waiting.
        if (timings[3] > 0) {
            routingPopupPause(runtime, timings[3]);
            if (routingPopupNow(runtime) >= deadline) break;
        } else if (routingPopupNow(runtime) >= deadline) {
            break;
        }
    }
    evidence["after"] = seen.assignment ? seen.assignment->jsonObject() : json(nullptr);
    evidence["verify_source"] = "ax_output_slot";
    // Says whether the output differs from before, not whether it reached the destination. It is
    // null when the label did not parse, because then neither answer is known.
    evidence["changed"] = seen.assignment ? json(!(*seen.assignment == before)) : json(nullptr);
    evidence["strip_count_after"] = seen.stripsUnreadable ? json(nullptr) : json(seen.stripCount);
    // Tested before the label, since poll reads no label once the count moved. Going from 12
    // strips to 13 reports strip_created, from 12 to 11 strip_removed.
    if (!seen.stripsUnreadable && seen.stripCount != stripCountBefore)
        return refuse(FE::unexpectedSideEffect,
                      "The output was pressed and the Mixer's strip count moved from " + std::to_string(stripCountBefore) +
                          " to " + std::to_string(seen.stripCount) + ", so strip " + std::to_string(sourceIndex) +
                          " may no longer be this track and its output was not read back. Nothing was cleaned up: removing a "
                          "strip is #967's job. Re-read the Mixer before any dependent write.",
                      {{"unexpected_side_effect", seen.stripCount > stripCountBefore ? "strip_created" : "strip_removed"},
                       {"write_attempted", true}});
    // Returned as a completed call with an unverified payload: the entry was pressed, so neither
    // failure nor success can be claimed for the assignment.
    if (!seen.label) {
        evidence["hint"] = "The output was pressed and the strip's output did not read back (the Mixer's strips or the "
                           "strip's output slot did not read). The assignment is unverified; stop dependent writes and "
                           "re-read the strip.";
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, evidence));
    }
    if (seen.assignment && *seen.assignment == destination)
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    // Also reached when the label was read but does not parse. The raw text is included so the
    // caller can see what the slot showed.
    evidence["observed_label"] = *seen.label;
    evidence["hint"] = "The output was pressed and the strip reads back something other than the destination. Stop "
                       "dependent writes and re-read the strip.";
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, evidence));
}

// The renewal decision after a poll: only a held source with its pair whose strips read at the
// count from before; a source gone without a label, or a No Output change whose strip still sits at
// its index without showing the destination.
void OutputWrite::considerRenewal(OutputObservation& seen) {
    if (!held || !pair || seen.stripsUnreadable || seen.stripCount != stripCountBefore) return;
    const auto now = held->revalidate(runtime);
    std::optional<bool> expectSame;
    // The binding no longer resolves and no label was read, so the strip is taken as retired and a
    // different element is expected in its place.
    if (!now && !seen.label) {
        expectSame = false;
    } else if (noOutputChange() && now == std::optional<int>(sourceIndex) &&
               !(seen.assignment && *seen.assignment == destination)) {
        expectSame = true;
    }
    if (!expectSame) return;
    // Set before the read, so an attempt that finds nothing is not repeated at the next poll.
    renewalRan = true;
    auto read = AC::readRenewedSourceOutput(*pair, *held, runtime, *expectSame, geometry);
    // Recorded before the success test, so any navigation or restoration shows in the evidence
    // even when no renewed strip was found.
    evidence["ui_effects"] = outputWriteEffects(read.effects);
    if (!read.renewed) return;
    seen.label = read.renewed->label;
    seen.assignment = OutputAssignment::parseDisplayLabel(read.renewed->label);
    evidence["source_renewal"] = read.renewed->source;
    evidence["reference_reread_required"] = true;
    evidence["source_index_after"] = read.renewed->index;
    // Adopted last. Once it is set, poll reads the renewed strip and no longer the held one.
    renewal = std::move(read.renewal);
}

} // namespace

ChannelResult AccessibilityChannel::setOutputVerified(const ChannelParams& params, const E::Runtime& runtime,
                                                      const std::vector<int>& timings, const PopupDismiss& escape) {
    // Timings are taken as a whole or not at all: a vector of three entries is dropped and all
    // four defaults apply, namely 1500 to appear, 1000 to settle, 2000 for the read-back and 80
    // between polls. This also guarantees the four entries that OutputWrite indexes.
    OutputWrite write(runtime, timings.size() == 4 ? timings : std::vector<int>{1500, 1000, 2000, 80}, escape);
    return write.run(params);
}

} // namespace corvane
