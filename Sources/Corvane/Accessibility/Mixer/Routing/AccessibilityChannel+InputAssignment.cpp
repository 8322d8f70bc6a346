// "mixer.set_input_bus_verified": the Bus input of one exact physical strip replaced through the
// strip's own input pop-up, and proven by independent checked reads. Refusal-first: the current
// input, the strip's physical-output sink, its empty sends, the stopped transport and the windows
// are proven with nothing pressed, proven again with the pop-up open, then exactly one Bus leaf is
// pressed. Every checked read is the routing pop-up engine's, never this file's own pop-up code.
// The change is never undone; a caller restores with a new, fully checked request.

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputInitializationProof.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using FE = HonestContract::FailureError;
using UR = HonestContract::UnverifiedReason::Case;
using json = nlohmann::json;

const char* kInputBusOperation = "mixer.set_input_bus_verified";

// The Bus number of a canonical "bus:N" text; nothing for any other text or kind.
std::optional<std::int64_t> inputBusParam(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    auto parsed = OutputAssignment::parseCanonicalText(it->second);
    if (!parsed || parsed->kind != OutputAssignment::Kind::bus) return std::nullopt;
    return parsed->bus;
}

// Uses the same strip listing as ChangedInputObservation, so a population taken here can be
// compared element by element with the one an observation holds.
std::optional<std::vector<AXElement>> inputWriteStrips(const AXElement& mixer, const AXHelpers::Runtime& ax) {
    return AC::ChangedInputObservation::channelStrips(mixer, ax);
}

// The input slot as it reads now, bound to `owner`.
std::optional<AXMixerInputSlotBinding> inputWriteSlot(const AXMixerStripBinding::Binding& owner,
                                                      const AXHelpers::Runtime& ax) {
    // Any reading other than a source, and a source without its control, gives no binding; callers
    // treat that as lost custody and not as an empty input.
    auto [reading, control] = E::readInputSlot(owner.strip, ax);
    if (reading.kind != E::InputSlotReading::Kind::source || !control) return std::nullopt;
    return AXMixerInputSlotBinding{owner, *control, reading.source};
}

// Logic Pro's process, when the focused application is that same process.
std::optional<std::int32_t> inputWriteFrontmostPid(const E::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.focusedApplicationPID) return std::nullopt;
    const std::optional<std::int32_t> logic = runtime.logicProPID();
    const std::optional<std::int32_t> focused = runtime.focusedApplicationPID();
    if (!logic.has_value() || !focused.has_value() || focused.value() != logic.value()) return std::nullopt;
    return logic;
}

// The checkpoint returns a value when it objects, so an empty result is the passing case.
bool inputWriteGatePasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

bool inputWriteTransportStopped(const E::Runtime& runtime) {
    const auto transport =
        E::readMainWindowPlayAndRecord(runtime, [](const E::TriState& p) { return p == E::TriState(false); });
    // Both states must read as a definite false. A state that could not be read does not count as
    // stopped.
    return transport.play == E::TriState(false) && transport.record == E::TriState(false);
}

// Uses the same keys that mergeEffects reads, so a later reading's effects can be merged into this
// object.
json inputWriteEffects(const SessionPopulationObservation::UIEffects& effects) {
    return {{"navigation_performed", effects.navigationPerformed},
            {"attempted", effects.attempted},
            {"changed", effects.changed},
            {"restoration", effects.restoration}};
}

// A key that is absent logs as "unavailable", while one present with a null value logs as "null".
std::string inputWriteLogValue(const json& object, const char* key) {
    if (!object.contains(key)) return "unavailable";
    const auto& value = object[key];
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Carries one request through run, beforeAcquisition, acquire, afterPress and verify, each calling
// the next when its own proofs hold. The fields are filled along the way and later stages depend
// on them: strip and control must be bound before any custody check, and pid, app, expectedFocus
// and menu before any check made with the pop-up open. Up to the leaf press a stage ends in
// refuse; after it, doubt ends in uncertain, apart from a changed strip population.
struct InputWrite {
    InputWrite(const E::Runtime& r, std::vector<int> t, const AC::ChangedInputObservation* o,
               const OwnedAuxLifecycle::InputInitializationProof* c)
        : runtime(r), shared(std::make_shared<const E::Runtime>(r)), timings(std::move(t)), observation(o), creation(c) {}

    // A reference to the caller's runtime, which must outlive this object. The copy beside it is
    // the one whose ownership is shared with the routing pop-up engine.
    const E::Runtime& runtime;
    std::shared_ptr<const E::Runtime> shared; // what the routing pop-up engine is handed
    std::vector<int> timings;                 // pop-up open, pop-up close, engine's third timing, poll
    const AC::ChangedInputObservation* observation; // present for an inverse
    const OwnedAuxLifecycle::InputInitializationProof* creation; // present for a creation-owned initialization
    std::optional<AC::CheckedOutputReading> retained; // an inverse's retained after-reading
    // Grows with each stage and travels in every answer, refusals included, so a caller can see
    // from write_attempted whether the leaf press was reached.
    json evidence = {{"operation", kInputBusOperation}, {"write_attempted", false}, {"navigation_attempted", false}};
    std::int64_t destination = 0;
    InputAssignment expected = InputAssignment::noInput();
    InputAssignment checkedBefore = InputAssignment::noInput();
    AXMixerStripBinding::Binding strip; // the comparison strip: every later read addresses it
    // Empty until the before-reading is done, then replaced whenever a renewal gives the strip a
    // new element. It must name the same strip as the field above to be usable.
    std::optional<AXMixerStripBinding::HeldPair> pair;
    OutputAssignment sink = OutputAssignment::noOutput();
    AXMixerInputSlotBinding control;
    std::vector<AXElement> population; // the channel strips before the press
    // Shared with the reading that produced it; null when the strip was not renewed during the
    // before-reading.
    std::shared_ptr<const AC::OriginalHeaderSourceRenewal> beforeRenewal;
    std::optional<AC::OriginalHeaderSourceRenewal> pressRenewal; // adopted after the press
    std::int32_t pid = 0;
    AXElement app;
    AXElement expectedFocus;
    std::optional<AXElement> menu;
    bool picked = false; // the Bus leaf was pressed: the held control may show the picked Bus

    ChannelResult refuse(FE code, const std::string& message) const {
        return ChannelResult::error(HonestContract::encodeFailure(code, std::nullopt, message, evidence));
    }
    // Returned as a success carrying an unverified state, because the input may already have
    // changed and a plain error would suggest that nothing happened.
    ChannelResult uncertain(UR reason, const std::string& detail) {
        Log::info("Input verification uncertain: " + detail, "ax");
        evidence["hint"] = detail;
        return ChannelResult::success(HonestContract::encodeUnverified(HonestContract::UnverifiedReason(reason), evidence));
    }

    // Files a checked read's result under its stage; a result other than State A is logged.
    void record(const AC::CheckedOutputReading& reading, const std::string& stage) {
        // Parsing is told not to throw; text that is not JSON yields a discarded value and is left
        // out of the evidence.
        auto body = json::parse(reading.result, nullptr, false);
        if (body.is_discarded() || !(body.is_object() || body.is_array())) return;
        evidence[stage] = body;
        if (!body.is_object()) return;
        // A missing state falls back to null, which differs from "A", so an object without a state
        // is logged as well.
        if (body.value("state", json()) != "A") {
            const json effects = body.contains("ui_effects") && body["ui_effects"].is_object() ? body["ui_effects"] : json::object();
            std::string line = "Input acquisition unavailable: stage=" + stage;
            for (const char* key : {"state", "error", "popup_menu_state", "focus_restoration", "source_custody_after_cleanup"})
                line += std::string(",") + key + "=" + inputWriteLogValue(body, key);
            line += ",restoration=" +
                    (effects.contains("restoration") && effects["restoration"].is_string()
                         ? effects["restoration"].get<std::string>()
                         : std::string("unavailable"));
            line += ",reason=" + (effects.contains("reason") && effects["reason"].is_string()
                                      ? effects["reason"].get<std::string>()
                                      : std::string("none"));
            Log::info(line, "ax");
        }
        // Of the checked reads, the final input reading alone adds to the request's own
        // ui_effects. The others stay visible under their stage names.
        if (stage == "after_acquisition" && body.contains("ui_effects") && body["ui_effects"].is_object() &&
            body["ui_effects"].value("navigation_performed", json()) == true)
            mergeEffects(body["ui_effects"]);
    }

    // Joins instead of overwriting, because afterPress may already have stored the effects of a
    // header renewal. With "a" held and "a", "b" seen, the result is "a", "b". New entries are
    // tested against the list as it stood before the merge, so an entry repeated within the new
    // list stays repeated.
    void mergeEffects(const json& seen) {
        json merged = evidence.contains("ui_effects") && evidence["ui_effects"].is_object() ? evidence["ui_effects"] : json::object();
        merged["navigation_performed"] = true;
        for (const char* key : {"attempted", "changed"}) {
            json held = merged.contains(key) && merged[key].is_array() ? merged[key] : json::array();
            const json before = held;
            if (seen.contains(key) && seen[key].is_array())
                for (const auto& entry : seen[key])
                    if (std::find(before.begin(), before.end(), entry) == before.end()) held.push_back(entry);
            merged[key] = held;
        }
        // A later "restored" must not cover an earlier outcome, so it is taken only if none is
        // held. Any other text replaces what is there.
        if (seen.contains("restoration") && seen["restoration"].is_string() &&
            !(seen["restoration"] == "restored" && merged.contains("restoration")))
            merged["restoration"] = seen["restoration"];
        // The first reason stands, as it belongs to the earliest trouble.
        if (seen.contains("reason") && seen["reason"].is_string() && !(merged.contains("reason") && merged["reason"].is_string()))
            merged["reason"] = seen["reason"];
        evidence["ui_effects"] = merged;
    }

    // Reads under the current value of strip, so after a renewal it addresses the new element
    // without further changes.
    AC::CheckedOutputReading readOutput() const {
        return AC::readOutputUnderHeldStrip(strip, shared, timings);
    }

    bool showsHeldControl(const AXMixerInputSlotBinding& now) const;
    bool custody(const std::optional<AXElement>& heldMenu) const;
    bool popupCustody() const;
    bool popupGone() const;
    VerifiedPluginChecks::PopupMenuState cancelPopup() const;
    json finalPopupCheck(json report) const;
    json dismissAfterPress() const;
    void notePopupLeftOpenAfterPick();
    ChannelResult refuseWithPopupOpen(FE code, const std::string& message);

    ChannelResult run(const ChannelParams& params);
    ChannelResult beforeAcquisition();
    ChannelResult acquire();
    ChannelResult afterPress();
    ChannelResult verify(const AC::CheckedOutputReading& output, const AC::CheckedOutputReading& input);
};

// The held input control as it reads now: the same control of the same strip, showing the source it
// was bound with or, once the leaf was pressed, the picked Bus (the pick itself changes the text, so
// the text before it can never prove custody after it).
bool InputWrite::showsHeldControl(const AXMixerInputSlotBinding& now) const {
    if (now == control) return true;
    // Owner and control must still be identical; only the source text may differ, and it must
    // parse to the destination. With destination 9, a control that shows bus 5 after being bound
    // at bus 7 fails even after the pick.
    return picked && now.owner == control.owner && now.control == control.control &&
           parseBusNumberFromLabel(now.source) == std::optional<InputAssignment>(InputAssignment::bus(destination));
}

// The writer's custody: the held control still shows the source it was bound with (or the picked
// Bus after the pick), the gate and the renewal hold, the strip is still a physical-output sink with
// empty sends, the transport is stopped, nothing blocks, and Logic Pro is in front with the strip's
// window and document.
bool InputWrite::custody(const std::optional<AXElement>& heldMenu) const {
    const auto& ax = runtime.ax;
    // Read afresh on every call; a slot that cannot be read counts as lost custody.
    auto now = inputWriteSlot(strip, ax);
    if (!now || !showsHeldControl(*now)) {
        Log::info("Input writer custody refused: input control/source", "ax");
        return false;
    }
    if (!inputWriteGatePasses() || (beforeRenewal && !beforeRenewal->isCurrent(runtime, heldMenu, false))) {
        Log::info("Input writer custody refused: original association/gate", "ax");
        return false;
    }
    // An inverse must also still fit the change it undoes: same strip, control and sink, a current
    // renewal and the very same strips in the same order. The slot is read once more because
    // listing the strips takes time.
    if (observation) {
        const auto& o = *observation;
        auto strips = inputWriteStrips(strip.mixer, ax);
        auto again = inputWriteSlot(strip, ax);
        if (!(o.current.strip == strip) || !(o.control == control) || !(o.sink == sink) ||
            (o.renewal && !o.renewal->isCurrent(runtime, heldMenu, false)) || !strips || *strips != o.population ||
            !AC::inputSinkIsReady(strip.strip, runtime, sink) || !again || !showsHeldControl(*again))
            return false;
    }
    // A bound hook can veto but not approve: the checks that follow still run. It needs a pair
    // that names this strip, so without one custody fails.
    if (const auto* hook = InputBusWriteScope::inputCustodyHook()) {
        if (!pair || !(pair->strip == strip) || !(*hook)(*pair, beforeRenewal.get(), control, heldMenu)) return false;
    }
    auto holds = [&] {
        if (!AC::inputSinkIsReady(strip.strip, runtime, sink) || !inputWriteTransportStopped(runtime)) return false;
        if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
        const auto front = inputWriteFrontmostPid(runtime);
        if (!front || !runtime.logicProPID() || !ax.axApp) return false;
        // The application element is built from the process just shown to be in front, so the
        // window checks below speak about that process and not one remembered earlier.
        const AXElement application = ax.axApp(front.value());
        if (AXHelpers::readBoolAttribute(application, "AXFrontmost", ax) != std::optional<bool>(true)) return false;
        if (AXHelpers::readElementAttribute(application, "AXMainWindow", ax) != std::optional<AXElement>(strip.window))
            return false;
        auto focusedWindow = AXHelpers::readElementAttributeResult(application, "AXFocusedWindow", ax);
        if (focusedWindow) {
            if (*focusedWindow != std::optional<AXElement>(strip.window)) return false;
        } else {
            // Logic Pro reports no focused window while a pop-up menu is open: only the held one.
            if (focusedWindow.error().raw != -25212 || !heldMenu) return false;
            auto menus = AC::readChildMenu(strip.mixer, ax);
            // Exactly one menu, and the held one, is tolerated. A second menu would mean that
            // somebody else opened one.
            if (!menus || menus->size() != 1 || !(menus->front() == *heldMenu)) return false;
            if (AXHelpers::readElementAttribute(*heldMenu, "AXParent", ax) != std::optional<AXElement>(strip.mixer))
                return false;
        }
        if (!strip.revalidate(runtime)) return false;
        auto window = E::findMainWindowWithStatus(runtime);
        if (!std::holds_alternative<AXElement>(window) || !(std::get<AXElement>(window) == strip.window)) return false;
        if (E::documentText(E::readWindowDocument(strip.window, runtime)) != std::optional<std::string>(strip.document))
            return false;
        // Asked again at the end, because the many reads above can outlast the gate or its
        // deadline.
        return inputWriteGatePasses();
    };
    if (!holds()) {
        Log::info("Input writer custody refused: sink/transport/window/document", "ax");
        return false;
    }
    return true;
}

// With the pop-up open: it is still the Mixer's one menu, Logic Pro is still the focused process,
// and the keyboard focus is where it was when the pop-up opened (or in the menu's own search field).
bool InputWrite::popupCustody() const {
    const auto& ax = runtime.ax;
    auto menus = AC::readChildMenu(strip.mixer, ax);
    // A menu list that cannot be read, a second menu, or a different one all fail in the same way,
    // so nothing is pressed on a guess.
    if (!menu || !menus || menus->size() != 1 || !(menus->front() == *menu)) return false;
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional<std::int32_t>(pid)) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional<std::int32_t>(pid)) return false;
    auto focus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focus) return false;
    if (*focus == expectedFocus) {
        // If the focus has not moved, a renewal answers for it. Without one it must not be a text
        // field in editing, unless a custody hook is bound, which custody then consults.
        if (beforeRenewal) {
            if (!beforeRenewal->isCurrent(runtime, menu, false)) return false;
        } else if (AC::classifyKeyboardFocus(*focus, runtime).kind != AC::LogicKeyboardFocus::Kind::notTextEditing &&
                   !InputBusWriteScope::inputCustodyHook()) {
            return false;
        }
    } else {
        // The pop-up's own search field, directly under the menu or in one group or item of it.
        if (AXHelpers::readStringAttribute(*focus, "AXRole", ax) != std::optional<std::string>("AXTextField")) return false;
        auto children = E::readChildren(*menu, ax);
        auto parent = AXHelpers::readElementAttribute(*focus, "AXParent", ax);
        if (!children || !parent) return false;
        if (*parent == *menu) {
            // The parent link alone is not believed: the menu must list the field among its
            // children exactly once.
            if (std::count(children->begin(), children->end(), *focus) != 1) return false;
        } else {
            auto role = AXHelpers::readStringAttribute(*parent, "AXRole", ax);
            auto grand = AXHelpers::readElementAttribute(*parent, "AXParent", ax);
            auto inner = E::readChildren(*parent, ax);
            // One level of nesting is allowed, and each link is checked in both directions: the
            // menu lists the group or item, which names the menu as its parent and lists the
            // field.
            if (std::count(children->begin(), children->end(), *parent) != 1 || !role ||
                (*role != "AXGroup" && *role != "AXMenuItem") || grand != std::optional<AXElement>(*menu) || !inner ||
                std::count(inner->begin(), inner->end(), *focus) != 1)
                return false;
        }
    }
    // The focus is read again because the structure checks took several reads, during which it
    // could have moved.
    if (AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax) != focus) return false;
    // Passing the held menu lets custody accept the missing focused window that goes with an open
    // pop-up.
    return custody(menu);
}

// No menu under the Mixer and no pop-up-level window of the held process.
bool InputWrite::popupGone() const {
    auto menus = AC::readChildMenu(strip.mixer, runtime.ax);
    auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    // Both views must be readable and empty. A failed read means unknown and is not taken as gone.
    return menus && menus->empty() && list && LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0;
}

// One AXCancel on the held menu, only while it is provably this request's own.
VerifiedPluginChecks::PopupMenuState InputWrite::cancelPopup() const {
    using State = VerifiedPluginChecks::PopupMenuState;
    if (!popupCustody()) return State::couldNotBeDismissed(1, 1);
    std::optional<std::vector<std::string>> actions;
    if (runtime.ax.actionNamesResult) {
        if (auto names = runtime.ax.actionNamesResult(*menu)) actions = *names;
    } else if (runtime.ax.actionNames) {
        actions = runtime.ax.actionNames(*menu);
    }
    // Custody is proven again after the action names were read, directly before the cancel, so the
    // action cannot land on a menu that changed hands in between.
    if (!actions || std::find(actions->begin(), actions->end(), "AXCancel") == actions->end() || !popupCustody())
        return State::couldNotBeDismissed(1, 1);
    (void)AXHelpers::performActionResult(*menu, "AXCancel", runtime.ax);
    // The outcome of the action itself is dropped; what counts is whether the pop-up is seen to be
    // gone.
    return popupGone() ? State::dismissed() : State::couldNotBeDismissed(1, 1);
}

// A pop-up still there after the attempt: still ours, or no longer provably ours.
json InputWrite::finalPopupCheck(json report) const {
    // The report passes through only when the pop-up is gone. Otherwise it is replaced as a whole,
    // so an optimistic "dismissed" cannot survive a menu that is still visible.
    if (popupGone()) return report;
    return {{"popup_menu_state", popupCustody() ? "not_restored" : "custody_lost"}};
}

// After the leaf press: wait for the pop-up to close, cancel one left open while custody holds.
json InputWrite::dismissAfterPress() const {
    // Uses the close timing and the poll timing. The cancel callback proves custody for itself, so
    // a menu that is no longer held is left alone.
    auto report = AC::dismissOpenPopupMenu(
        runtime, timings[1], timings[3], true, [this](const E::Runtime&) { return cancelPopup(); },
        [this] { return popupCustody(); });
    return finalPopupCheck(std::move(report));
}

// The pop-up still open after the pick: what the held control now shows is given as the after state
// (the input may well have changed), with the hint the caller needs before its next call.
void InputWrite::notePopupLeftOpenAfterPick() {
    // Nothing is recorded unless the same control on the same strip shows a Bus; any other text
    // leaves the after state out instead of guessing it.
    auto now = inputWriteSlot(strip, runtime.ax);
    if (now && now->owner == control.owner && now->control == control.control)
        if (auto shown = parseBusNumberFromLabel(now->source); shown && shown->isBus())
            evidence["after"] = {{"kind", "bus"}, {"number", std::get<InputAssignment::Bus>(shown->value()).number}};
    const auto state = evidence.value("popup_menu_state", std::string());
    if (state == "custody_lost")
        evidence["recovery_hint"] = "Original popup/source/project custody was lost; cleanup was not authorized.";
    else if (state == "not_restored")
        evidence["recovery_hint"] = "A Logic popup menu stayed open. Dismiss it with Escape before the next call, "
                                    "because an open one blocks Logic's AppleEvent handler.";
}

// The way to refuse between the pop-up's opening and the leaf press. With custody the menu is
// cancelled. Without it nothing is touched, and the report says "closed" if no pop-up window
// remains, or "custody_lost" if one remains or the list cannot be read.
ChannelResult InputWrite::refuseWithPopupOpen(FE code, const std::string& message) {
    json report;
    if (popupCustody()) {
        report = AC::popupMenuStateEvidence(cancelPopup());
    } else {
        auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        auto list = logic && runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
        if (logic && list && LogicOnScreenWindows::popUpMenuWindowCount(*list, *logic) == 0)
            report = {{"popup_menu_state", "closed"}};
        else
            report = {{"popup_menu_state", "custody_lost"},
                      {"recovery_hint", "Original popup/source/project custody was lost; cleanup was not authorized."}};
    }
    const json state = finalPopupCheck(std::move(report));
    // Merged key by key so that the evidence of the earlier stages is kept.
    for (const auto& [key, value] : state.items()) evidence[key] = value;
    return refuse(code, message);
}

// Settles what is being asked before anything is pressed: parameters, the held strip, the expected
// input, the gate, the sink, and for an inverse or an initialization the proof that authorizes it.
// Each refusal here leaves write_attempted false.
ChannelResult InputWrite::run(const ChannelParams& params) {
    // The request: parameters and the held strip share one refusal.
    const std::string invalid = "A current physical Mixer reference, Bus 1..256 destination and expected_current, and "
                                "replace_existing:true are required.";
    auto replace = params.find("replace_existing");
    auto bus = inputBusParam(params, "destination");
    // Unknown keys are refused too, so a misspelt option cannot be silently ignored. The empty
    // case is named separately because the key check accepts an empty map.
    if (!AC::inputBusParametersAreKnown(params) || params.empty() || replace == params.end() ||
        replace->second != "true" || !bus)
        return refuse(FE::invalidParams, invalid);
    auto held = AXMixerStripBinding::heldBinding();
    if (!held || !held->revalidate(runtime)) return refuse(FE::invalidParams, invalid);
    destination = *bus;
    strip = *held;
    // A creation and an inverse exclude each other. The expected input is then taken from the
    // creation record, which is how an input other than a Bus can be a valid starting point.
    if (creation) {
        // The creation names the input it left; the caller names none.
        if (observation || params.contains("expected_current") || creation->destination != destination ||
            !creation->verify(strip, std::nullopt))
            return refuse(FE::staleTargetReference, "The original creation does not authorize this exact initialization.");
        expected = creation->before;
    } else {
        // Without a creation the caller must state the Bus it believes is set, so that a request
        // built on an outdated reading is refused later.
        auto current = inputBusParam(params, "expected_current");
        if (!current)
            return refuse(FE::invalidParams, "Ordinary input replacement requires a checked Bus expected_current.");
        expected = InputAssignment::bus(*current);
    }
    if (!inputWriteGatePasses())
        return refuse(FE::staleTargetReference, "The operation no longer owns its mutation gate or deadline.");
    evidence["destination"] = {{"kind", "bus"}, {"number", destination}};
    evidence["navigation_attempted"] = true;

    // The sink: a checked physical output pair or Stereo Output.
    auto slot = E::findOutputSlot(strip.strip, runtime.ax);
    // The sink is taken from the slot's displayed label and revalidated with the strip. This is
    // only the first look: acquire later demands that a checked menu reading agree with it.
    auto output = slot ? OutputAssignment::parseDisplayLabel(slot->description) : std::nullopt;
    if (!output ||
        (output->kind != OutputAssignment::Kind::physical && output->kind != OutputAssignment::Kind::stereoOutput) ||
        !strip.revalidate(runtime))
        return refuse(FE::routingDependencyUnknown,
                      "Only a checked physical-output sink is supported; no input destination was pressed.");
    sink = *output;
    if (observation) {
        const auto& o = *observation;
        const std::string stale = "The original changed input no longer authorizes this inverse.";
        // An inverse runs the recorded change backwards. If the original went from bus 5 to bus 9,
        // the request must have destination 5 and expected_current 9; anything else is refused as
        // stale.
        if (!(strip == o.current.strip) || !(o.before == InputAssignment::bus(destination)) ||
            !(expected == InputAssignment::bus(o.after)) || !(o.sink == sink) || !o.isCurrent())
            return refuse(FE::staleTargetReference, stale);
        // Keeps the reading made after the original change, so the pop-up does not have to be
        // opened again just to learn the current input.
        retained = o.currentCheckedReading();
        if (!retained)
            return refuse(FE::staleTargetReference, "The independently checked changed input is no longer current.");
    }
    // Checks the creation against its own strip as well; the test further up was made with the
    // strip held now.
    if (creation && !creation->verify(creation->pair.strip, std::nullopt))
        return refuse(FE::staleTargetReference, "The actual created input observation is no longer current.");
    return beforeAcquisition();
}

// Establishes the current input and binds everything the write will be compared with: the control,
// the strip population, the pair and any renewal. The order matters, because a renewal replaces
// the strip and the slot and population must be read for the new one.
ChannelResult InputWrite::beforeAcquisition() {
    // An inverse and a creation-owned initialization do not read: they hold a retained reading.
    auto reading = retained   ? *retained
                   : creation ? creation->checked
                              : AC::readInputUnderHeldPair(strip, AXMixerStripBinding::heldSelectionPair(), shared, timings);
    record(reading, retained   ? "retained_before_acquisition"
                    : creation ? "retained_created_input_acquisition"
                               : "before_acquisition");
    // The Bus may arrive in either of two fields. The input assignment has precedence, and the
    // general assignment is used only if it is a Bus.
    std::optional<InputAssignment> input = reading.inputAssignment;
    if (!input && reading.assignment && reading.assignment->kind == OutputAssignment::Kind::bus)
        input = InputAssignment::bus(reading.assignment->bus);
    // An input that is not a Bus passes only with a creation; an ordinary replacement needs a Bus
    // it could later be set back to.
    if (!input || (!input->isBus() && !creation))
        return refuse(FE::readbackUnavailable,
                      "The current input did not have agreeing checked-bus evidence; no destination was pressed.");
    checkedBefore = *input;
    if (input->isBus()) {
        evidence["before"] = {{"kind", "bus"}, {"number", std::get<InputAssignment::Bus>(input->value()).number}};
    } else {
        evidence["creation_owned_initialization"] = true;
        evidence["initial_input"] = input->text();
    }
    // Compares the caller's belief with the checked reading. If expected_current is 5 and the menu
    // shows 7, the request stops here with nothing pressed.
    if (!(checkedBefore == expected))
        return refuse(FE::staleSnapshot, "expected_current does not match the checked input; no destination was pressed.");
    pair = AXMixerStripBinding::heldSelectionPair();
    if (reading.inputRenewal) {
        // A renewal replaces the element, so a caller that bound a continuity check is asked
        // whether this is still the track it means. For a creation the question is not put.
        const auto* continuity = creation ? nullptr : InputBusWriteScope::nameContinuityCheck();
        if (continuity && !(*continuity)(*reading.inputRenewal))
            return refuse(FE::staleTargetReference,
                          "Owned name continuity ended during input acquisition; no destination was pressed.");
        beforeRenewal = reading.inputRenewal;
        evidence["reference_reread_required"] = true;
        evidence["source_renewal"] = reading.inputRenewal->pair.source;
        pair = reading.inputRenewal->pair;
        // From here on all reads use the renewed element; the one taken in run may have been
        // retired while the input was read.
        strip = reading.inputRenewal->pair.strip;
    }
    auto strips = inputWriteStrips(strip.mixer, runtime.ax);
    // A saga that holds the input control it means must get exactly that control.
    const auto heldSlot = InputBusWriteScope::heldInputSlot();
    // The slot must belong to the strip as it stands after any renewal. A reading retained for an
    // inverse is exempt from the comparison with the held slot and is checked against its
    // observation below.
    if (!reading.inputSlot || !(reading.inputSlot->owner == strip) || !strips ||
        (heldSlot && !retained && !(*heldSlot == *reading.inputSlot)))
        return refuse(FE::staleTargetReference, "The checked input has no current physical source/control binding.");
    control = *reading.inputSlot;
    population = *strips;
    evidence["strip_count_before"] = population.size();
    // The observation is checked again, since recording, renewal and the strip listing came after
    // the check in run.
    if (observation && (!(control.owner == observation->current.strip) || !(control == observation->control) ||
                        !(observation->sink == sink) || !observation->isCurrent()))
        return refuse(FE::staleTargetReference, "The original changed input control is no longer current.");
    return acquire();
}

// Proves the sink by a checked read, opens the input pop-up, confirms the expected input inside it
// and presses one leaf. Custody is proven again before each step that acts, because every read
// gives Logic Pro or the user time to change something.
ChannelResult InputWrite::acquire() {
    auto output = readOutput();
    record(output, "output_acquisition");
    // The same reading is filed under both names; the output is read once here.
    record(output, "output_before_write");
    if (!output.assignment || !(*output.assignment == sink))
        return refuse(FE::routingDependencyUnknown,
                      "The current receiver's checked physical output changed during input acquisition.");
    if (!custody(std::nullopt))
        return refuse(FE::routingDependencyUnknown,
                      "The source must remain a stopped physical-output sink with every send observed empty.");
    // Nothing to do if the checked input already is the destination: with bus 7 set and bus 7
    // asked for, the answer is verified, changed is false and no pop-up is opened for a write.
    if (checkedBefore == InputAssignment::bus(destination)) {
        evidence["after"] = {{"kind", "bus"}, {"number", destination}};
        evidence["changed"] = false;
        evidence["verify_source"] = "ax_input_menu_checkmark";
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    }

    // Before the pop-up opens: no pop-up of Logic Pro anywhere, the focus known and harmless.
    const std::string custodyChanged = "Original input custody changed before its popup opened.";
    auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    auto list = logic && runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    // An open pop-up, or a window list that cannot be read, refuses. Otherwise a menu seen after
    // the press could not be attributed to it.
    if (!logic || !list || LogicOnScreenWindows::popUpMenuWindowCount(*list, *logic) != 0)
        return refuse(FE::staleTargetReference, custodyChanged);
    pid = *logic;
    auto menus = AC::readChildMenu(strip.mixer, runtime.ax);
    // The element tree is asked as well as the window list, because either may show a menu that
    // the other does not.
    if (!menus || !menus->empty()) return refuse(FE::staleTargetReference, custodyChanged);
    auto again = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!again || !runtime.ax.axApp) return refuse(FE::staleTargetReference, custodyChanged);
    app = runtime.ax.axApp(*again);
    auto focus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", runtime.ax);
    if (!focus) return refuse(FE::staleTargetReference, custodyChanged);
    // Taken before the press, since popupCustody later compares the focus with this value.
    expectedFocus = *focus;
    // The focus is acceptable if a renewal vouches for it, if it is not editing text, or if a
    // custody hook is bound. Custody follows as the last check before the press.
    const bool focusHolds =
        beforeRenewal ? beforeRenewal->isCurrent(runtime, std::nullopt, false)
                      : AC::classifyKeyboardFocus(expectedFocus, runtime).kind == AC::LogicKeyboardFocus::Kind::notTextEditing ||
                            InputBusWriteScope::inputCustodyHook();
    if (!focusHolds || !custody(std::nullopt)) return refuse(FE::staleTargetReference, custodyChanged);

    // The press that opens the pop-up, and the wait for exactly one menu under the Mixer.
    evidence["popup_press_succeeded"] = AXHelpers::performActionResult(control.control, "AXPress", runtime.ax).has_value();
    const std::string noPopup = "The original input did not expose one owned popup; no destination was pressed.";
    // The deadline runs from after the press. Whether the press call reported success is noted in
    // the evidence but decides nothing; the menu that appears does.
    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(timings[0]);
    std::vector<AXElement> opened;
    for (;;) {
        auto read = AC::readChildMenu(strip.mixer, runtime.ax);
        if (!read) {
            evidence["popup_menu_state"] = "unknown";
            return refuse(FE::readbackUnavailable, noPopup);
        }
        opened = *read;
        // The order of the two tests matters. Once a menu is there the loop must end without
        // asking custody, because custody without a held menu refuses the missing focused window
        // that an open pop-up brings.
        if (!opened.empty() || !custody(std::nullopt)) break;
        routingPopupPause(runtime, timings[3]);
        // Tested after a read and a pause, so even a very short timing gives at least one look at
        // the menus.
        if (SessionPopulationObservation::isCurrentTaskCancelled() || routingPopupNow(runtime) >= deadline) break;
    }
    // None and several are told apart in the evidence, but both refuse: with several, none can be
    // said to belong to this press. Nothing is cancelled here, as no menu is held yet.
    if (opened.size() != 1) {
        evidence["popup_menu_state"] = opened.empty() ? "not_observed" : "unknown";
        return refuse(FE::readbackUnavailable, noPopup);
    }
    // From now until the leaf press a refusal must go through refuseWithPopupOpen, or the menu
    // would be left standing.
    menu = opened.front();

    // With the pop-up open: two agreeing checked reads, then one Bus leaf.
    auto checked = [this] {
        return AC::readCheckedInputMenuChoice(*menu, runtime.ax,
                                              [](const std::string& title) { return parseBusNumberFromLabel(title); });
    };
    // Both reads must show the expected input, and custody is proven before each. A single read
    // could catch the menu while its checkmarks are still being filled in.
    for (int read = 0; read < 2; ++read)
        if (!popupCustody() || checked() != std::optional<InputAssignment>(expected))
            return refuseWithPopupOpen(FE::staleSnapshot,
                                       "Checked current input changed with the popup open; nothing was selected.");
    const auto busLeaf = OutputAssignment::busNumber(destination);
    const auto choice = AC::resolveOutputMenuChoice(busLeaf, *menu, runtime.ax, "\u2190");
    // Anything but one unique match stops the write, and the failure code tells the caller which
    // case it was.
    if (choice.kind != AC::DestinationMenuChoice::Kind::found) {
        evidence["destination_choice_failure"] = AC::menuChoiceFailureCode(choice);
        return refuseWithPopupOpen(FE::elementNotFound, "No uniquely offered input bus was observed; nothing was selected.");
    }
    const AXElement leaf = *choice.item;
    // Stays empty if neither way of listing actions gives an answer; the test below then refuses.
    std::optional<std::vector<std::string>> actions;
    if (runtime.ax.actionNamesResult) {
        if (auto names = runtime.ax.actionNamesResult(leaf)) actions = *names;
    } else if (runtime.ax.actionNames) {
        actions = runtime.ax.actionNames(leaf);
    }
    const std::string leafChanged = "Original source/menu action custody changed; nothing was selected.";
    // The leaf must be enabled and offer AXPress. An unreadable enabled state is not taken as
    // enabled.
    if (AXHelpers::readBoolAttribute(leaf, "AXEnabled", runtime.ax) != std::optional<bool>(true) || !actions ||
        std::find(actions->begin(), actions->end(), "AXPress") == actions->end() || !popupCustody())
        return refuseWithPopupOpen(FE::staleTargetReference, leafChanged);
    // The menu is searched a second time and must give the same element at the same path, which
    // shows that it was not rebuilt under the first result.
    const auto second = AC::resolveOutputMenuChoice(busLeaf, *menu, runtime.ax, "\u2190");
    if (second.kind != AC::DestinationMenuChoice::Kind::found || !(second.item == choice.item) ||
        second.path != choice.path || !popupCustody())
        return refuseWithPopupOpen(FE::staleTargetReference, leafChanged);
    // The creation is verified with the menu open, and custody follows once more because that
    // check takes time.
    if (creation && (!creation->verify(strip, menu) || !popupCustody()))
        return refuseWithPopupOpen(FE::staleTargetReference, leafChanged);

    // Set before the press, so the evidence reports an attempt whatever the action call returns.
    evidence["write_attempted"] = true;
    evidence["menu_path"] = choice.path;
    (void)AXHelpers::performActionResult(leaf, "AXPress", runtime.ax);
    // Must be set before the pop-up is dismissed: the control may now show the new Bus, and
    // without this flag showsHeldControl would take the write's own effect for lost custody.
    picked = true;
    const json settled = dismissAfterPress();
    for (const auto& [key, value] : settled.items()) evidence[key] = value;
    const auto state = evidence.value("popup_menu_state", std::string());
    // With a menu still open no further read can be trusted to open its own, so the request ends
    // here as uncertain.
    if (state != "closed" && state != "dismissed") {
        notePopupLeftOpenAfterPick();
        return uncertain(UR::readbackUnavailable,
                         "The input was pressed but its popup did not close under original custody; stop dependent writes.");
    }
    return afterPress();
}

// Reads output and input back through the engine, after finding the strip again if the press
// caused Logic Pro to rebuild it. Nothing in this stage presses a destination.
ChannelResult InputWrite::afterPress() {
    if (!strip.revalidate(runtime)) {
        // The strip was rebuilt by the press: found again, once, through its original track header.
        if (!pair || !(pair->strip == strip))
            return uncertain(UR::readbackUnavailable,
                             "The physical source retired without an original held header pair; reread before any inverse.");
        auto answer = AC::renewOriginalHeaderSourceForRoutingRead(*pair, strip, runtime, false, false, std::nullopt, {});
        // Stored before the renewal is judged, so the navigation it performed is reported even
        // when it failed.
        evidence["ui_effects"] = inputWriteEffects(answer.effects);
        if (!answer.renewal || !answer.renewal->isCurrent(runtime, std::nullopt, false))
            return uncertain(UR::readbackUnavailable,
                             "The source retired and no verified original-header renewal survived; stop dependent writes.");
        pressRenewal = answer.renewal;
        pair = answer.renewal->pair;
        // The read-back and the comparisons in verify must address the new element, as the old one
        // no longer validates.
        strip = answer.renewal->pair.strip;
        const auto* continuity = InputBusWriteScope::nameContinuityCheck();
        // Same question as before the press, but now the leaf has been pressed, so a broken
        // continuity is uncertain and not a refusal.
        if (continuity && !(*continuity)(*pressRenewal))
            return uncertain(UR::readbackUnavailable, "Owned name continuity ended after input actuation; stop dependent writes.");
        evidence["source_renewal"] = pair->source;
        evidence["reference_reread_required"] = true;
    }
    // The output is read first and the input last, so the reading that decides the result is the
    // freshest one.
    auto output = readOutput();
    record(output, "output_after_write");
    auto input = AC::readInputUnderHeldPair(strip, pair, shared, timings);
    return verify(output, input);
}

// Weighs the two readings against everything bound before the press. The order goes from side
// effects to the committed value, then sink and custody, and last the comparison with the request,
// so a mismatch is reported only once the reading itself is sound.
ChannelResult InputWrite::verify(const AC::CheckedOutputReading& output, const AC::CheckedOutputReading& input) {
    record(input, "after_acquisition");
    // A local copy, because the final input reading may have renewed the strip once more while the
    // field still names the earlier element.
    AXMixerStripBinding::Binding receiver = strip;
    if (input.inputRenewal) {
        const auto* continuity = InputBusWriteScope::nameContinuityCheck();
        if (continuity && !(*continuity)(*input.inputRenewal))
            return uncertain(UR::readbackUnavailable,
                             "Owned name continuity ended during final input acquisition; stop dependent writes.");
        receiver = input.inputRenewal->pair.strip;
        evidence["reference_reread_required"] = true;
        evidence["source_renewal"] = input.inputRenewal->pair.source;
    }
    auto after = inputWriteStrips(receiver.mixer, runtime.ax);
    if (!after) return uncertain(UR::readbackUnavailable, "Final population could not be independently read; stop dependent writes.");
    evidence["strip_count_after"] = after->size();
    // The same count is not enough: a strip swapped by Logic Pro keeps it. Element by element, the
    // receiver's own place excepted when a renewal gave it a new element.
    bool samePopulation = after->size() == population.size();
    // A renewal during the before-reading does not count, as the population was taken after it.
    // With three strips and the second rebuilt by the press, the new second element is accepted if
    // it is the receiver; any other difference fails.
    const bool renewed = pressRenewal || input.inputRenewal;
    for (std::size_t i = 0; samePopulation && i < after->size(); ++i)
        if (!((*after)[i] == population[i]) && !(renewed && (*after)[i] == receiver.strip))
            samePopulation = false;
    // An error and not an uncertain answer, although the leaf was pressed: strips changed that the
    // request was never meant to touch. The evidence still has write_attempted true.
    if (!samePopulation)
        return refuse(FE::unexpectedSideEffect,
                      "Input selection changed the strip population; no cleanup or inverse was attempted.");
    // Stays empty unless the reading holds a Bus, so an input that reads as something else cannot
    // be mistaken for a committed value.
    std::optional<std::int64_t> committed;
    if (input.inputAssignment && input.inputAssignment->isBus())
        committed = std::get<InputAssignment::Bus>(input.inputAssignment->value()).number;
    else if (input.assignment && input.assignment->kind == OutputAssignment::Kind::bus)
        committed = input.assignment->bus;
    // The slot must belong to the receiver, otherwise the Bus could be that of another strip.
    if (!committed || !input.inputSlot || !(input.inputSlot->owner == receiver))
        return uncertain(UR::readbackUnavailable,
                         "The same receiver's committed input did not have checked after-evidence; stop dependent writes.");
    // Checked in two ways: the label and sends as they read now, and the checked output reading
    // taken after the press.
    if (!AC::inputSinkIsReady(receiver.strip, runtime, sink) || !output.assignment || !(*output.assignment == sink))
        return uncertain(UR::readbackUnavailable, "The receiver's physical output or observed-empty sends changed after "
                                                  "checked input readback; stop dependent writes.");
    // The latest renewal speaks for the strip: the final reading's first, then the press's, then
    // the one from before. The pointer refers to objects owned elsewhere, which outlive this
    // call's use of it.
    const AC::OriginalHeaderSourceRenewal* inForce =
        input.inputRenewal ? input.inputRenewal.get() : pressRenewal ? &*pressRenewal : beforeRenewal.get();
    if (inForce && !inForce->isCurrent(runtime, std::nullopt, false))
        return uncertain(UR::readbackUnavailable,
                         "Original-header renewal custody ended after checked input readback; stop dependent writes.");
    if (!receiver.revalidate(runtime))
        return uncertain(UR::readbackUnavailable, "The checked receiver retired after final output readback; stop dependent writes.");

    // Stricter than custody during the write. The pop-up has to be gone, so there is no exception
    // for a missing focused window, and the slot must equal the one in the checked reading.
    auto finalCustody = [&] {
        const auto& ax = runtime.ax;
        auto slot = inputWriteSlot(receiver, ax);
        if (!slot || !(*slot == *input.inputSlot) || !inputWriteGatePasses()) return false;
        auto menus = AC::readChildMenu(receiver.mixer, ax);
        const auto front = inputWriteFrontmostPid(runtime);
        if (!menus || !menus->empty() || !front) return false;
        auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
        if (!list || LogicOnScreenWindows::popUpMenuWindowCount(*list, front.value()) != 0) return false;
        if (inForce && !inForce->isCurrent(runtime, std::nullopt, false)) return false;
        if (!inputWriteTransportStopped(runtime) || E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
        auto again = runtime.logicProPID();
        if (!again || !ax.axApp) return false;
        const AXElement application = ax.axApp(*again);
        return AXHelpers::readBoolAttribute(application, "AXFrontmost", ax) == std::optional<bool>(true) &&
               AXHelpers::readElementAttribute(application, "AXMainWindow", ax) == std::optional<AXElement>(receiver.window) &&
               AXHelpers::readElementAttribute(application, "AXFocusedWindow", ax) ==
                   std::optional<AXElement>(receiver.window) &&
               receiver.revalidate(runtime) &&
               E::documentText(E::readWindowDocument(receiver.window, runtime)) ==
                   std::optional<std::string>(receiver.document) &&
               inputWriteGatePasses();
    };
    if (!finalCustody()) {
        // Overwrites the "closed" or "dismissed" recorded after the press, as that is no longer
        // certain.
        evidence["popup_menu_state"] = "unknown";
        return uncertain(UR::readbackUnavailable,
                         "Final control or popup custody changed after checked readback; stop dependent writes.");
    }
    evidence["popup_menu_state"] = "closed";
    // Recorded before the comparison with the request, so a mismatch answer shows the Bus that was
    // really found.
    evidence["after"] = {{"kind", "bus"}, {"number", *committed}};
    // Measured against the earlier input and not the request. If bus 5 was set, bus 9 asked for
    // and bus 5 read back, changed is false and the answer is a mismatch.
    evidence["changed"] = !(InputAssignment::bus(*committed) == checkedBefore);
    evidence["verify_source"] = "ax_input_menu_checkmark";
    if (*committed != destination)
        return uncertain(UR::readbackMismatch, "The committed checked input differs from the request; no inverse was attempted.");
    // Follows the same precedence as the receiver, so that the pair handed on names the strip the
    // control belongs to.
    const auto currentPair = input.inputRenewal ? std::optional<AXMixerStripBinding::HeldPair>(input.inputRenewal->pair) : pair;
    const std::optional<AC::OriginalHeaderSourceRenewal> renewalInForce =
        inForce ? std::optional<AC::OriginalHeaderSourceRenewal>(*inForce) : std::nullopt;
    // A caller that wants to undo the change needs this observation. If it cannot be built, the
    // write is reported as uncertain even though the Bus itself was confirmed.
    if (!AC::deliverChangedInputObservation(AXMixerStripBinding::heldSelectionPair(), currentPair, renewalInForce,
                                            *input.inputSlot, *after, sink, checkedBefore, destination, runtime, input,
                                            creation))
        return uncertain(UR::readbackUnavailable,
                         "The input changed but native effect custody could not be retained; stop dependent writes.");
    return ChannelResult::success(HonestContract::encodeVerified(evidence));
}

} // namespace

// Checks names only, not values, and does not require any key to be present. An empty map passes,
// which is why run tests for that itself.
bool AccessibilityChannel::inputBusParametersAreKnown(const ChannelParams& params) {
    return std::all_of(params.begin(), params.end(), [](const auto& entry) {
        return entry.first == "destination" || entry.first == "expected_current" || entry.first == "replace_existing";
    });
}

// True only when the displayed output equals the given sink and each listed send was observed
// empty. A census that fails to read gives false, whereas one that lists no sends passes.
bool AccessibilityChannel::inputSinkIsReady(const AXElement& strip, const AXLogicProElements::Runtime& runtime,
                                            const OutputAssignment& sink) {
    auto slot = E::findOutputSlot(strip, runtime.ax);
    auto output = slot ? OutputAssignment::parseDisplayLabel(slot->description) : std::nullopt;
    if (!output || !(*output == sink)) return false;
    auto census = E::sendSlotCensus(strip, runtime.ax);
    return census && std::all_of(census->begin(), census->end(), [](const SendSlotObservation& send) {
               return send.state == SendSlotState::observedEmpty;
           });
}

AccessibilityChannel::CheckedOutputReading AccessibilityChannel::readOutputUnderHeldStrip(
    const AXMixerStripBinding::Binding& strip, std::shared_ptr<const AXLogicProElements::Runtime> runtime,
    const std::vector<int>& timings) {
    // The engine takes no strip argument; it finds the strip through this binding, which must stay
    // in scope until the read returns.
    AXMixerStripBinding::HeldBindingScope scope(strip);
    return runCheckedRoutingPopup(
        routingToolRead(RoutingReadRequest{RoutingReadRequest::Kind::stripOutput, 0}, std::move(runtime), timings, {}));
}

// Runs the checked input read for one strip. If the engine has to renew the strip, the result
// carries the new pair and slot, and callers must move on to those.
AccessibilityChannel::CheckedOutputReading AccessibilityChannel::readInputUnderHeldPair(
    const AXMixerStripBinding::Binding& strip, const std::optional<AXMixerStripBinding::HeldPair>& pair,
    std::shared_ptr<const AXLogicProElements::Runtime> runtime, const std::vector<int>& timings) {
    // The engine finds the strip through the held binding; the pair travels beside it.
    AXMixerStripBinding::HeldBindingScope scope(strip);
    AXMixerStripBinding::HeldSelectionPairScope pairScope(pair);
    return runCheckedRoutingPopup(routingToolRead(RoutingReadRequest{RoutingReadRequest::Kind::physicalInputBus, 0},
                                                  std::move(runtime), timings, {}));
}

// Hands the finished change to a bound observer as the record that a later inverse has to match.
// Without an observer there is nothing to retain and the answer is true; false means one was
// waiting but the evidence did not hold together.
bool AccessibilityChannel::deliverChangedInputObservation(
    const std::optional<HeldSelectionAssociation::Pair>& original, const std::optional<HeldSelectionAssociation::Pair>& current,
    const std::optional<OriginalHeaderSourceRenewal>& renewal, const AXMixerInputSlotBinding& control,
    const std::vector<AXElement>& population, const OutputAssignment& sink, const InputAssignment& before,
    std::int64_t after, const AXLogicProElements::Runtime& runtime, const CheckedOutputReading& finalReading,
    const OwnedAuxLifecycle::InputInitializationProof* creation) {
    const auto* observer = InputBusWriteScope::changedInputObserver();
    if (!observer) return true;
    // The control must belong to the current pair, so the record cannot join one strip's input
    // with another strip's header.
    if (!original || !current || !(control.owner == current->strip)) return false;
    // The final reading must state the same Bus and the same slot as the values passed beside it,
    // which keeps the record free of contradictions.
    if (finalReading.inputAssignment != std::optional<InputAssignment>(InputAssignment::bus(after)) ||
        finalReading.inputSlot != std::optional<AXMixerInputSlotBinding>(control))
        return false;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return false;
    // The focus is part of the record; if it cannot be read, no observation is made.
    auto focus = AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
    if (!focus) return false;
    ChangedInputObservation observation{*original,
                                        *current,
                                        renewal,
                                        control,
                                        population,
                                        sink,
                                        before,
                                        after,
                                        creation ? std::optional(*creation) : std::nullopt,
                                        *focus,
                                        finalReading, formatISO8601Fractional(std::chrono::system_clock::now()),
                                        InputBusWriteScope::heldFocus()};
    // Tested before the observer sees it, so an observer never receives a record that was already
    // out of date when built.
    if (!observation.isCurrent()) return false;
    (*observer)(observation);
    return true;
}

// The optional observation makes the request an inverse and the optional creation makes it an
// initialization; with neither it is an ordinary replacement. Both are kept as bare pointers and
// must live until the call returns.
ChannelResult AccessibilityChannel::setInputBusVerified(const ChannelParams& params,
                                                        const AXLogicProElements::Runtime& runtime,
                                                        const std::vector<int>& timings,
                                                        const ChangedInputObservation* observation,
                                                        const OwnedAuxLifecycle::InputInitializationProof* creation) {
    // Four timings are required because the write indexes them by position. A list of any other
    // length is replaced as a whole by 1500, 1000, 2000 and 80, and is not filled up.
    InputWrite write(runtime, timings.size() == 4 ? timings : std::vector<int>{1500, 1000, 2000, 80}, observation,
                     creation);
    return write.run(params);
}

} // namespace corvane
