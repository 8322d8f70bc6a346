/*
 * Reads the transport state from the control bar's check boxes and presses those boxes, judging
 * most presses by reading the box again. pressTransportButton is the entry for a named control: it
 * routes to a set, a flip or the Autopunch toggle, and falls back to a button found by description
 * when the box cannot be located. The set and flip share one press helper and one reader of
 * "AXValue", while Autopunch has its own stricter search. An empty optional from the set or flip
 * means nothing was pressed, so another route may be tried; a ChannelResult, even an error, ends
 * the request. No state is kept between calls, so each operation finds the bar afresh.
 */
#include "Corvane/Accessibility/Transport/TransportControls.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::TransportControls {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using HonestContract::UnverifiedReason;
namespace E = AXLogicProElements;

// Twelve reads with 50 ms before each give a press up to about 600 ms to show, not counting the
// time the reads take. Without a Sleep callback the reads follow one another with no pause.
constexpr int kReadBacks = 12;
constexpr std::uint32_t kReadBackMillis = 50;

std::vector<AXElement> controlBarCheckboxes(const AXElement& bar, const Runtime& runtime) {
    return LookupSupport::descendantsByRole(bar, std::string("AXCheckBox"), 4, runtime.ax);
}

// Empty both when there is no main window and when the window has no control bar; callers treat
// the two alike.
std::optional<AXElement> controlBar(const Runtime& runtime) {
    auto window = E::findMainWindow(runtime);
    if (!window) return std::nullopt;
    return E::getControlBar(*window, runtime.ax);
}

// A missing or empty text is no match, so an unlabelled element cannot be taken for a labelled
// one.
bool matchesLabel(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    return text && !text->empty() && LookupSupport::equalsAnyForm(*text, labels);
}

// The one check box with the label (title first, then description); nothing for none or several.
CheckboxState uniqueLabeledState(const std::vector<AXElement>& candidates, const AXLocalePolicy::LabelSet& labels,
                                 const Runtime& runtime) {
    std::vector<AXElement> matches;
    for (const auto& c : candidates) {
        auto title = AXHelpers::readStringAttribute(c, "AXTitle", runtime.ax);
        bool hit = matchesLabel(title, labels);
        // The description counts only when the title is missing or empty. A box with some other
        // title is passed over even if its description would match.
        if (!hit && !(title && !title->empty()))
            hit = matchesLabel(AXHelpers::readStringAttribute(c, "AXDescription", runtime.ax), labels);
        if (hit) matches.push_back(c);
    }
    // With two matches there is no telling which one shows the real state, so none is reported
    // rather than the first.
    if (matches.size() != 1) return std::nullopt;
    if (AXHelpers::readStringAttribute(matches.front(), "AXRole", runtime.ax) != std::optional<std::string>("AXCheckBox"))
        return std::nullopt;
    // The list holds exactly one element here, so the shared lookup cannot settle on a different
    // box.
    return E::readLabeledCheckboxState(matches, labels, runtime);
}

// Null keeps "could not be read" apart from false, which means the box was read as off.
json stateJSON(const CheckboxState& state) {
    if (!state.has_value()) return json(nullptr);
    // Read through value_or: g++ 12 misreads a dereferenced optional<bool> as uninitialised here.
    const bool on = state.value_or(false);
    return json(on);
}

// An empty action means neither attempt is taken to have worked. The attempts list records what
// each call reported, so the two can differ: a press that reported failure but changed the box
// gives action "axpress" with attempts ["axpress:failed"].
struct PressOutcome {
    std::optional<std::string> action;
    json attempts = json::array();
};

// AXPress, then AXConfirm only when the check box still reads as before: a press that reported
// failure may still have landed, and a second press would undo it.
PressOutcome press(const AXElement& box, const CheckboxState& before, const Runtime& runtime) {
    PressOutcome out;
    // The callback may be unset; both attempts are then recorded as failed and the action stays
    // empty.
    const auto& perform = runtime.ax.performAction;
    if (perform && perform(box, "AXPress")) {
        out.action = "axpress";
        out.attempts.push_back("axpress");
        return out;
    }
    out.attempts.push_back("axpress:failed");
    auto now = readCheckboxToggle(box, runtime);
    // Reading false before and true now shows that the failed press landed after all, so it is
    // counted as "axpress" and AXConfirm is left out.
    if (before && now && *now != *before) {
        out.action = "axpress";
        return out;
    }
    if (perform && perform(box, "AXConfirm")) {
        out.action = "axconfirm";
        out.attempts.push_back("axconfirm");
        return out;
    }
    out.attempts.push_back("axconfirm:failed");
    return out;
}

} // namespace

ChannelResult encodeTransportState(const E::TransportState& s) {
    // Texts read from the interface may not be UTF-8: the channel's one encoder answers that as a
    // failed read instead of throwing.
    return AccessibilityChannel::encodeJSONResult(toJSON(s));
}

// The control bar is preferred, with the transport bar as the fallback root. Both go through the
// general reader first; only the control bar then has its values replaced by labelled check box
// readings.
ChannelResult readTransportState(const Runtime& runtime) {
    auto window = E::findMainWindow(runtime);
    std::optional<AXElement> bar = window ? E::getControlBar(*window, runtime.ax) : std::nullopt;
    std::optional<AXElement> root = bar;
    if (!root) root = E::getTransportBar(runtime);
    if (!root) return ChannelResult::error("Cannot locate transport bar");
    auto state = E::readTransportState(*root, runtime.ax, [] { return std::chrono::system_clock::now(); });
    // The general reader's metronome value is dropped on both paths. Only the labelled check box
    // fills it again below, so a reading from the transport bar carries none.
    state.isMetronomeEnabled.reset();
    if (!bar) return encodeTransportState(state);

    auto candidates = controlBarCheckboxes(*bar, runtime);
    auto playing = E::readLabeledCheckboxState(candidates, AXLocalePolicy::transportPlayLabel(), runtime);
    auto recording = E::readLabeledCheckboxState(candidates, AXLocalePolicy::transportRecordLabel(), runtime);
    // Play and Record are mandatory: if either is unknown the whole read fails, instead of
    // reporting the general reader's values as if the boxes had confirmed them.
    if (!playing || !recording) return ChannelResult::error("Control bar Play or Record state could not be read");
    state.isPlaying = *playing;
    state.isRecording = *recording;
    // An unreadable Cycle box leaves the general reader's value in place. The observed field below
    // is filled only from a unique box, so it can be empty while isCycleEnabled still holds a
    // value.
    if (auto cycle = E::readLabeledCheckboxState(candidates, AXLocalePolicy::transportCycleLabel(), runtime))
        state.isCycleEnabled = *cycle;
    state.observedCycleEnabled = uniqueLabeledState(candidates, AXLocalePolicy::transportCycleLabel(), runtime);
    state.isMetronomeEnabled = E::readLabeledCheckboxState(candidates, AXLocalePolicy::transportMetronomeLabel(), runtime);
    state.isCountInEnabled = uniqueLabeledState(candidates, AXLocalePolicy::transportCountInLabel(), runtime);
    // The search answers only for one readable box; otherwise the field stays as the general
    // reader left it.
    if (auto autopunch = findAutopunchCheckbox(*bar, runtime)) state.isAutopunchEnabled = autopunch->second;
    return encodeTransportState(state);
}

// Turns the raw value into on, off or unknown. Callers rely on unknown staying distinct from off,
// because a press flips the box and its direction depends on the starting state.
CheckboxState readCheckboxToggle(const AXElement& checkbox, const Runtime& runtime) {
    if (!runtime.ax.attributeValue) return std::nullopt;
    auto value = runtime.ax.attributeValue(checkbox, "AXValue");
    if (!value || value->isNull()) return std::nullopt;
    if (value->isNumber() || value->isBoolean()) {
        auto n = value->number();
        // Only exactly 0 and 1 count. A value such as 2 or 0.5 gives no state rather than being
        // rounded to on.
        if (n && *n == 0.0) return false;
        if (n && *n == 1.0) return true;
        return std::nullopt;
    }
    if (auto text = value->string()) {
        std::string t;
        // Lower-casing lets "ON" and "True" match the words below. The cast to unsigned char is
        // needed because std::tolower is undefined for negative values, which bytes of non-ASCII
        // text can be where char is signed.
        for (char c : AXLocalePolicy::trimmed(*text)) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
        if (t == "0" || t == "false" || t == "no" || t == "off") return false;
    }
    return std::nullopt;
}

// Looks at direct children only and gives up as soon as one child cannot be identified, since
// uniqueness could not be claimed then. An answer therefore means one match with a known state.
std::optional<std::pair<AXElement, bool>> findAutopunchCheckbox(const AXElement& bar, const Runtime& runtime) {
    std::vector<AXElement> children;
    // The result form is preferred because it can report a failed read. The plain form returns
    // just a list, and with neither callback the list stays empty and nothing is found.
    if (runtime.ax.childrenResult) {
        auto read = runtime.ax.childrenResult(bar);
        if (!read) return std::nullopt;
        children = *read;
    } else if (runtime.ax.children) {
        children = runtime.ax.children(bar);
    }
    std::vector<AXElement> candidates;
    const auto& labels = AXLocalePolicy::transportAutopunchCheckbox();
    // Only "no value" and "unsupported" say a label is simply not there; any other failed read
    // leaves the child unknown, and an unknown child could be a second Autopunch check box.
    auto failedOtherwise = [](const auto& read) { return !read && !read.error().isNothingThere(); };
    for (const auto& child : children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", runtime.ax);
        // A failed, missing or empty role ends the search instead of skipping the child, which
        // might itself be a check box with this label.
        if (!role || !*role || (*role)->empty()) return std::nullopt;
        if (**role != "AXCheckBox") continue;
        auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", runtime.ax);
        // A matching title settles the child, so its description is not read and cannot spoil the
        // search.
        if (title && matchesLabel(*title, labels)) {
            candidates.push_back(child);
            continue;
        }
        auto description = AXHelpers::readStringAttributeResult(child, "AXDescription", runtime.ax);
        if (failedOtherwise(description)) return std::nullopt;
        if (description && matchesLabel(*description, labels)) {
            candidates.push_back(child);
            continue;
        }
        // The title's failure is judged last because a matching description already identifies the
        // child. Without such a match, an unread title might have been the Autopunch label.
        if (failedOtherwise(title)) return std::nullopt;
    }
    if (candidates.size() != 1) return std::nullopt;
    auto state = E::readLabeledCheckboxState(candidates, labels, runtime);
    if (!state) return std::nullopt;
    return std::pair{candidates.front(), *state};
}

// Brings the box to the requested state and presses only when it reads as the opposite. Empty
// means the bar or the box was not found and nothing was pressed.
std::optional<ChannelResult> setControlBarCheckbox(const AXLocalePolicy::LabelSet& labels, const std::string& control,
                                                   bool requested, const Runtime& runtime, const Sleep& sleep) {
    auto bar = controlBar(runtime);
    if (!bar) return std::nullopt;
    auto box = E::findLabeledControl(controlBarCheckboxes(*bar, runtime), labels, runtime);
    if (!box) return std::nullopt;
    const std::string desired = requested ? "true" : "false";
    auto before = readCheckboxToggle(*box, runtime);
    json fields = {{"button", control}, {"control", control}, {"requested", requested}};
    // A press flips the box, so with an unknown start it could turn the control the wrong way.
    // Nothing has been pressed at this point, hence the retry flag.
    if (!before) {
        fields["safe_to_retry"] = true;
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed,
            "control-bar checkbox '" + control + "' current value is unreadable; refusing unsafe toggle-click for desired=" +
                desired,
            fields));
    }
    // Already as requested, for example on and asked for on: a press would switch it off, so
    // success is reported without one.
    if (*before == requested) {
        fields["observed"] = *before;
        fields["action"] = "no-op";
        return ChannelResult::success(HonestContract::encodeVerified(fields));
    }
    auto pressed = press(*box, before, runtime);
    fields["attempts"] = pressed.attempts;
    if (!pressed.action) {
        fields["observed"] = stateJSON(readCheckboxToggle(*box, runtime));
        fields["safe_to_retry"] = true;
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::readbackMismatch,
            "control-bar checkbox '" + control + "' did not reach desired=" + desired + " after AXPress / AXConfirm attempts",
            fields));
    }
    fields["action"] = *pressed.action;
    for (int i = 0; i < kReadBacks; ++i) {
        if (sleep) sleep(kReadBackMillis);
        auto now = readCheckboxToggle(*box, runtime);
        // An unreadable or still unchanged value does not end the wait; the first read that equals
        // the request does.
        if (now && *now == requested) {
            fields["observed"] = *now;
            return ChannelResult::success(HonestContract::encodeVerified(fields));
        }
    }
    // One more read fills the report, with null if the box has become unreadable.
    fields["observed"] = stateJSON(readCheckboxToggle(*box, runtime));
    fields["write_attempted"] = true;
    // A retry that still read the old value would press again and undo a press that landed late:
    // off, pressed to on, then pressed back to off.
    fields["safe_to_retry"] = false;
    fields["fallback_unsafe"] = true;
    return ChannelResult::error(HonestContract::encodeFailure(
        FailureError::readbackMismatch,
        "control-bar checkbox '" + control + "' did not read as desired=" + desired + " after " + *pressed.action +
            ". The press was delivered and may have landed with the readback lagging; read the control before retrying.",
        fields));
}

// Has no target state, so success is judged by difference from the value read before the press.
// Unlike the set, it presses even when that value is unknown, because there is no requested
// direction to get wrong.
std::optional<ChannelResult> flipControlBarCheckbox(const AXLocalePolicy::LabelSet& labels, const std::string& control,
                                                    const Runtime& runtime, const Sleep& sleep) {
    auto bar = controlBar(runtime);
    if (!bar) return std::nullopt;
    auto box = E::findLabeledControl(controlBarCheckboxes(*bar, runtime), labels, runtime);
    if (!box) return std::nullopt;
    const std::string& canonical = labels.canonical;
    auto previous = readCheckboxToggle(*box, runtime);
    json fields = {{"button", control}, {"control", control}};
    auto pressed = press(*box, previous, runtime);
    fields["attempts"] = pressed.attempts;
    if (!pressed.action) {
        fields["safe_to_retry"] = true;
        if (!previous)
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::axWriteFailed,
                "control-bar checkbox '" + canonical + "' had no readable value and no click strategy succeeded", fields));
        fields["observed"] = *previous;
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::readbackMismatch,
            "control-bar checkbox '" + canonical + "' did not change; AXPress and AXConfirm both reported failure", fields));
    }
    fields["action"] = *pressed.action;
    // With no earlier value there is nothing to compare against, so the accepted press is reported
    // as unverified and the read-back loop is skipped.
    if (!previous)
        return ChannelResult::success(HonestContract::encodeUnverified(UnverifiedReason::Case::readbackUnavailable, fields));
    fields["previous"] = *previous;
    for (int i = 0; i < kReadBacks; ++i) {
        if (sleep) sleep(kReadBackMillis);
        auto now = readCheckboxToggle(*box, runtime);
        // An unreadable value is not taken as a change; the loop goes on until a readable one
        // differs from the previous.
        if (now && *now != *previous) {
            fields["observed"] = *now;
            return ChannelResult::success(HonestContract::encodeVerified(fields));
        }
    }
    fields["observed"] = stateJSON(readCheckboxToggle(*box, runtime));
    fields["write_attempted"] = true;
    // Repeating a flip reverses it, whatever the box reads: if off became on just after the last
    // read, a retry would turn it off again.
    fields["safe_to_retry"] = false;
    fields["fallback_unsafe"] = true;
    return ChannelResult::error(HonestContract::encodeFailure(
        FailureError::readbackMismatch,
        "control-bar checkbox '" + canonical + "' did not read as changed after " + *pressed.action +
            ". The press was delivered and may have landed with the readback lagging, so it was not pressed again and "
            "no other channel may press it: read the control before retrying.",
        fields));
}

// Uses AXPress alone, with no AXConfirm, and needs a unique box with a readable state before it
// presses. Once the press is accepted each outcome is a success result, verified only if the state
// was seen to change.
ChannelResult toggleAutopunch(const Runtime& runtime, const Sleep& sleep) {
    const std::string operation = "transport.toggle_autopunch";
    auto bar = controlBar(runtime);
    auto found = bar ? findAutopunchCheckbox(*bar, runtime) : std::nullopt;
    if (!found) {
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::elementNotFound,
            "A unique readable Autopunch mode checkbox was not found directly in Logic Pro's Control Bar. Customize the "
            "Control Bar to show Autopunch, then retry.",
            json{{"button", "Autopunch"},
                 {"operation", operation},
                 {"control_bar_present", bar.has_value()},
                 {"control_bar_checkboxes", bar ? collectControlLabels(*bar, "AXCheckBox", runtime) : std::vector<std::string>{}},
                 {"recovery_hint", "Customize Logic Pro's Control Bar and enable the Autopunch button."}}));
    }
    auto [box, previous] = *found;
    if (!runtime.ax.performAction || !runtime.ax.performAction(box, "AXPress"))
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed, std::string("AXPress failed on Control Bar Autopunch"),
            json{{"button", "Autopunch"}, {"operation", operation}, {"action", "axpress"}, {"safe_to_retry", true}}));
    // Two plain flags rather than an optional<bool>: g++ 12 misreads the latter as uninitialised here.
    bool observedKnown = false;
    bool observedOn = false;
    for (int i = 0; i < kReadBacks; ++i) {
        if (sleep) sleep(kReadBackMillis);
        // Searching from the bar again, instead of reading the same box, also notices when the box
        // has gone, been replaced or gained a twin.
        auto again = findAutopunchCheckbox(*bar, runtime);
        // Losing the box makes the result unknown even if earlier passes read it, since those
        // readings no longer describe what is on the bar.
        if (!again || !(again->first == box)) {
            observedKnown = false;
            break;
        }
        observedKnown = true;
        observedOn = again->second;
        // The first change ends the wait. With no change all twelve passes run, and the last
        // reading, equal to the previous one, leads to the mismatch result.
        if (again->second != previous) break;
    }
    json fields = {{"button", "Autopunch"},
                   {"control", AXLocalePolicy::transportAutopunchCheckbox().canonical},
                   {"operation", operation},
                   {"action", "axpress"},
                   {"previous", previous},
                   {"observed", observedKnown ? json(observedOn) : json(nullptr)}};
    if (!observedKnown)
        return ChannelResult::success(HonestContract::encodeUnverified(UnverifiedReason::Case::readbackUnavailable, fields));
    // Derived from the start: previously off means on was requested. It is added only when the box
    // could still be read.
    fields["requested"] = !previous;
    if (observedOn != previous) return ChannelResult::success(HonestContract::encodeVerified(fields));
    return ChannelResult::success(HonestContract::encodeUnverified(UnverifiedReason::Case::readbackMismatch, fields));
}

// Gathers labels for the error reports, so that a caller can see which controls were present.
std::vector<std::string> collectControlLabels(const AXElement& root, const std::string& role, const Runtime& runtime) {
    std::vector<std::string> labels;
    for (const auto& element : LookupSupport::descendantsByRole(root, role, 4, runtime.ax)) {
        for (const char* attribute : {"AXTitle", "AXDescription", "AXIdentifier"}) {
            auto text = AXLocalePolicy::trimmed(AXHelpers::readStringAttribute(element, attribute, runtime.ax).value_or(""));
            if (text.empty()) continue;
            if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(text);
            // Each element gives at most one label, its first non-empty attribute. The break also
            // follows a duplicate: a second box titled "Play" adds nothing, and its description is
            // not tried.
            break;
        }
        if (labels.size() >= 12) break;
    }
    return labels;
}

// Tries the check box first, then a button found by description, and last returns an error that
// describes what was on screen.
ChannelResult pressTransportButton(const std::string& name, const Runtime& runtime, const Sleep& sleep) {
    struct Row {
        const AXLocalePolicy::LabelSet& (*labels)();
        std::string control;
        std::optional<bool> requested; // nothing: flip
    };
    // Built once, on the first call. Stop has no box of its own: it is the Play box set to off,
    // while Play sets the same box to on.
    static const std::map<std::string, Row> table = {
        {"Play", {&AXLocalePolicy::transportPlayLabel, "Play", true}},
        {"Stop", {&AXLocalePolicy::transportPlayLabel, "Play", false}},
        {"Record", {&AXLocalePolicy::transportRecordLabel, "Record", true}},
        {"Cycle", {&AXLocalePolicy::transportCycleLabel, "Cycle", std::nullopt}},
        {"Metronome", {&AXLocalePolicy::transportMetronomeLabel, "Metronome", std::nullopt}},
        {"CountIn", {&AXLocalePolicy::transportCountInLabel, "Count In", std::nullopt}},
    };
    // Recording is switched off before playback. The result is dropped on purpose, so a missing or
    // unresponsive Record box does not keep Play from being turned off, though its read-back can
    // delay that.
    if (name == "Stop") (void)setControlBarCheckbox(AXLocalePolicy::transportRecordLabel(), "Record", false, runtime, sleep);
    // Returns whatever the toggle reports, so Autopunch does not reach the button fallback below.
    if (name == "AutoPunch") return toggleAutopunch(runtime, sleep);
    if (auto row = table.find(name); row != table.end()) {
        const auto& r = row->second;
        auto outcome = r.requested ? setControlBarCheckbox(r.labels(), r.control, *r.requested, runtime, sleep)
                                   : flipControlBarCheckbox(r.labels(), r.control, runtime, sleep);
        // Errors are returned as well. Only "not located" falls through, because after a press
        // that may have landed, pressing a second control could undo it.
        if (outcome) return *outcome;
    }
    // Also reached by names that are not in the table. No state is read for such a button, so an
    // accepted press is reported as unverified.
    if (auto button = E::findTransportButtonByDescription(name, runtime)) {
        if (runtime.ax.performAction && runtime.ax.performAction(*button, "AXPress"))
            return ChannelResult::success(HonestContract::encodeUnverified(
                UnverifiedReason::Case::readbackUnavailable, json{{"button", name}, {"via", "legacy-axpress"}}));
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed, "AXPress failed on transport button '" + name + "'", json{{"button", name}}));
    }
    // Nothing matched, so the window and both bars are looked up only to fill the error with what
    // was present.
    auto window = E::findMainWindow(runtime);
    auto bar = window ? E::getControlBar(*window, runtime.ax) : std::nullopt;
    auto transport = E::getTransportBar(runtime);
    json fields = {
        {"requested_button", name},
        {"window_title", window ? AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax).value_or("") : ""},
        {"control_bar_present", bar.has_value()},
        {"transport_bar_present", transport.has_value()},
        {"control_bar_checkboxes", bar ? collectControlLabels(*bar, "AXCheckBox", runtime) : std::vector<std::string>{}},
        {"transport_buttons", transport ? collectControlLabels(*transport, "AXButton", runtime) : std::vector<std::string>{}},
        {"button", name},
        {"recovery_hint", "Bring Logic's main arrange window frontmost and dismiss any plugin, chooser, or modal window "
                          "covering the transport controls."}};
    return ChannelResult::error(HonestContract::encodeFailure(
        FailureError::elementNotFound, "transport button '" + name + "' not located in the visible Logic transport UI",
        fields));
}

} // namespace corvane::TransportControls
