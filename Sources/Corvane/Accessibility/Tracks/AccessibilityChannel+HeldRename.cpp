// The held track rename: the caller names the track's current name and the project that must be open.
// The exact rename writes through the header's own name field; the ordinary rename (a bound track,
// its expected name filled in by the tracks tool) first makes sure Logic Pro is in front and owns the
// keyboard, that the track is the only selected one and that its window has focus, then opens
// Logic Pro's rename editor through Track > Rename Track and sets or types the name. Before and after
// every press, write and key the held target is proven again; the first doubt ends the run with a
// refusal that says whether anything already reached Logic Pro. Nothing is retried.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
namespace N = ExactTrackNameAdapter;
using json = nlohmann::json;
using Focus = AccessibilityChannel::LogicKeyboardFocus;

// The macOS virtual key code for Return. It names a key on the keyboard, not a character, and is
// posted once to commit the value that was set in the rename editor.
constexpr std::uint16_t kReturnKey = 36;

// A runtime without this reader gives no value, and every comparison below counts a missing
// process id as a failed proof.
std::optional<std::int32_t> logicPID(const E::Runtime& runtime) {
    return runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
}
std::optional<std::int32_t> focusedPID(const E::Runtime& runtime) {
    return runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
}
// Two missing reads do not count as a match. With read 501 and held 501 the answer is yes; with
// 501 and 502, or with either side empty, it is no.
bool pidIs(const std::optional<std::int32_t>& read, const std::optional<std::int32_t>& held) {
    return read && held && *read == *held;
}
// A missing ownership check counts as "not owned", so a caller that leaves the hook out gets a
// refusal on the ordinary route instead of an unguarded write.
bool owns(const std::function<bool()>& logicOwnsKeyboard) { return logicOwnsKeyboard && logicOwnsKeyboard(); }

// Gives the index reported in a verified result. A bound track may have moved since the request
// was made, so the binding's current index is preferred; the requested index is the fallback when
// there is no binding or it cannot name a row.
int provenIndex(const HeldRenameTarget& target) {
    if (target.binding)
        if (auto stable = target.binding->stableHeaderIndex()) return *stable;
    return target.index;
}

json nameOrNull(const std::optional<std::string>& name) { return name ? json(*name) : json(nullptr); }


} // namespace

// Judges a rename whose editor closed right after its value was set, so no Return key was posted.
// The held target must show the desired name twice, on both sides of the after-write hook, while
// the focus rests on one and the same element that is not editing text. Both callers raise the
// write flag first, so each refusal here is reported as an attempted write without a verified
// result.
ChannelResult AccessibilityChannel::verifyRenameEditorCommit(const HeldRenameTarget& target, const E::Runtime& runtime,
                                                             std::int32_t pid,
                                                             const std::function<bool()>& logicOwnsKeyboard,
                                                             const AXElement& application,
                                                             const std::string& desiredName, const RenameCells& cells,
                                                             const std::string& beforeName) {
    auto refuse = [&] {
        return exactRenameRefusal("Ordinary rename editor closed without a verified held-target commit", cells);
    };
    if (!target.binding) return refuse();
    // Logic Pro must still be the same process, be the focused application and own the keyboard.
    // The same three reads are repeated just before success, because the proofs between them take
    // time.
    if (!pidIs(logicPID(runtime), pid) || !pidIs(focusedPID(runtime), pid) || !owns(logicOwnsKeyboard)) return refuse();
    auto again = logicPID(runtime);
    // The application element is built again from a fresh process id and compared with the held
    // one, so the focus read below belongs to the application the rename began with.
    if (!again || !runtime.ax.axApp || !(runtime.ax.axApp(*again) == application)) return refuse();
    // The editor is gone only when the focus settled outside any text field.
    auto settled = H::readElementAttribute(application, "AXFocusedUIElement", runtime.ax);
    if (!settled || classifyKeyboardFocus(*settled, runtime).kind != Focus::Kind::notTextEditing) return refuse();
    // One complete look at the result: the target is proven, it is the sole selected header,
    // writing may still go on, and its name equals the desired one byte for byte. It returns the
    // name it read, so the result reports an observation and not the request.
    auto proveShowsDesired = [&]() -> std::optional<std::string> {
        auto proof = proveHeldTarget(target, runtime);
        if (!proof || !isOnlySelectedHeader(proof->rows, runtime, proof->index) || !operationMayContinueWriting())
            return std::nullopt;
        auto name = readHeldTargetName(target, runtime);
        if (!name || *name != desiredName) return std::nullopt;
        return name;
    };
    if (!proveShowsDesired()) return refuse();
    // The after-write hook sits between two looks at the name, so a change that happens while the
    // hook runs is caught by the second look.
    if (!N::consultWriteHook(true, std::nullopt)) return refuse();
    auto observed = proveShowsDesired();
    if (!observed) return refuse();
    // Not editing text is not enough here: the focus must be the very element seen at the start. A
    // move from one button to another during the proof therefore also refuses.
    auto still = H::readElementAttribute(application, "AXFocusedUIElement", runtime.ax);
    if (!still || !(*still == *settled) || classifyKeyboardFocus(*still, runtime).kind != Focus::Kind::notTextEditing)
        return refuse();
    if (!pidIs(logicPID(runtime), pid) || !pidIs(focusedPID(runtime), pid) || !owns(logicOwnsKeyboard)) return refuse();
    return ChannelResult::success(HonestContract::encodeVerified(json{{"before", beforeName},
                                                                      {"observed", *observed},
                                                                      {"via", "track_menu_ax_set_value_committed"},
                                                                      {"write_attempted", true},
                                                                      {"track_index", provenIndex(target)}}));
}

// Runs in numbered steps, each relying on what the earlier ones proved. Both routes share the name
// check and the no-op exit; only an ordinary rename may activate Logic Pro, select the track or
// raise its window. The name is then written through the header field, set in the rename editor or
// typed into it, and success needs a fresh read of the header showing the new name.
ChannelResult AccessibilityChannel::renameHeldTrack(const ChannelParams& params, const E::Runtime& runtime,
                                                    const RenameKeys& keys, const RenameProcessHooks& hooks) {
    // The refusal helper captures these cells by reference, so it reports their state at the
    // moment of refusal. The same call yields an error before the write flag goes up and an
    // unverified outcome after it.
    RenameCells cells;
    auto refuse = [&](const std::string& message) { return exactRenameRefusal(message, cells); };
    const std::string requires_ = "Exact rename requires an observed project and a held track name field";

    // 1. Preconditions; nothing is read from Logic Pro before they hold.
    const auto binding = AXTrackBinding::currentBinding();
    // An ordinary rename implies a binding, which is what lets step 6 dereference the binding
    // without testing it again.
    const bool ordinary = binding && AXTrackBinding::ordinaryRename();
    auto indexText = params.find("index");
    auto parsed = indexText == params.end() ? std::nullopt : parseInteger(indexText->second);
    // The upper bound keeps the later cast to int in range: 1,000,000,000 fits in a 32-bit int,
    // whose largest value is 2,147,483,647. A missing index, text that does not parse and a
    // negative number all end in the same refusal.
    if (!parsed || *parsed < 0 || *parsed > 1'000'000'000 || !params.contains("name") ||
        !params.contains("expected_name") || !params.contains("expected_project_path"))
        return refuse(requires_);
    const std::string& name = params.at("name");
    const std::string& expected = params.at("expected_name");
    // The validator returns something only when it objects to the name, so a truthy result means
    // refuse.
    if (TrackDispatcher::validateRenameName(name)) return refuse(requires_);

    // 2. The held target.
    HeldRenameTarget target;
    target.binding = binding;
    target.index = static_cast<int>(*parsed);
    target.expectedProjectPath = params.at("expected_project_path");
    // With a binding, the window and header are the elements it already holds. Without one they
    // are looked up now, and from here on these exact elements are compared, not just the index.
    if (binding) {
        target.window = binding->window;
        target.header = binding->header;
    } else {
        auto window = E::findMainWindow(runtime);
        auto header = E::layoutItemAtIndex(target.index, runtime);
        if (!window || !header) return refuse(requires_);
        target.window = *window;
        target.header = *header;
    }
    const bool bound = target.bound();
    *target.heldNameField = trackNameFieldOfHeader(target.header, runtime, bound);
    std::optional<std::int32_t> heldPID;
    std::optional<AXElement> application;
    // A bound target may lack a name field for now, because step 7 can look again or open the
    // editor. An unbound one has no such route and must have its field already.
    if (bound) {
        heldPID = logicPID(runtime);
        // The application element comes from a second process id read. If that read fails, the
        // element stays empty and the later custody checks refuse.
        if (auto again = logicPID(runtime); again && runtime.ax.axApp) application = runtime.ax.axApp(*again);
    } else if (!*target.heldNameField) {
        return refuse("Exact rename requires a held track name field");
    }

    auto check = [&](bool withSelection) { return checkHeldRenameTarget(withSelection, target, name, runtime); };
    auto readIs = [&](const std::string& wanted) {
        auto read = readHeldTargetName(target, runtime);
        return read && *read == wanted;
    };
    auto physical = [&] {
        return checkPhysicalRenameCustody(bound, application, heldPID, runtime, hooks.logicOwnsKeyboard, target.window);
    };
    auto hook = [](bool after, const std::optional<AXElement>& element) { return N::consultWriteHook(after, element); };
    auto verified = [&](const std::string& via, const std::string& observed) {
        return ChannelResult::success(HonestContract::encodeVerified(json{{"before", nameOrNull(cells.before)},
                                                                          {"observed", observed},
                                                                          {"via", via},
                                                                          {"write_attempted", true},
                                                                          {"track_index", provenIndex(target)}}));
    };

    // 3. The track must still bear exactly the expected name.
    cells.before = readHeldTargetName(target, runtime);
    if (!cells.before || *cells.before != expected)
        return refuse("Observed track name no longer matches the exact expected-before bytes");
    const std::string firstRead = *cells.before;

    // 4. Nothing to do.
    if (name == firstRead)
        return ChannelResult::success(HonestContract::encodeVerified(
            json{{"before", firstRead}, {"observed", firstRead}, {"via", "no-op"}, {"write_attempted", false}}));

    if (ordinary) {
        // 5. Logic Pro in front and owning the keyboard.
        if (!heldPID || !pidIs(logicPID(runtime), heldPID))
            return refuse("Ordinary rename lost its original Logic process before acquisition");
        // Activation is skipped when Logic Pro is already in front and owns the keyboard.
        // Otherwise the target and its name are proven first, so the application is not brought
        // forward for a track that is already lost.
        if (!(pidIs(focusedPID(runtime), heldPID) && owns(hooks.logicOwnsKeyboard))) {
            if (!check(false) || !readIs(expected)) return refuse("Ordinary rename lost its held target before activation");
            if (hooks.activateLogicPro) hooks.activateLogicPro();
            // The activation call is not taken at its word: process, focus, keyboard, target and
            // name are all read afresh. If no activation hook was supplied, these reads decide as
            // well.
            if (!pidIs(logicPID(runtime), heldPID) || !pidIs(focusedPID(runtime), heldPID) ||
                !owns(hooks.logicOwnsKeyboard) || !check(false) || !readIs(expected))
                return refuse("Ordinary rename could not verify foreground acquisition of its held target");
        }
        // 6. The only selected track, in its focused window.
        if (!check(true)) {
            auto stable = binding->stableHeaderIndex();
            if (!stable || !check(false)) return refuse("Ordinary rename lost its held target before selection");
            // The first callback proves the target again while the selection is being changed; the
            // second raises the write flag. A failure after that flag is up is therefore reported
            // as an attempt and not as a plain error.
            bool selected = selectTrackExclusively(
                *stable, runtime, target.header, [&] { return heldSelectionContinueCheck(target, expected, runtime); },
                [&] { cells.writeAttempted = true; }, hooks.sleep);
            if (!selected) return refuse("Ordinary rename could not acquire exclusive held-track selection");
        }
        if (!physical()) {
            const std::string lost = "Ordinary rename could not acquire its original window without losing custody";
            if (!application || !pidIs(logicPID(runtime), heldPID) || !pidIs(focusedPID(runtime), heldPID) ||
                !owns(hooks.logicOwnsKeyboard))
                return refuse(lost);
            // A raise is tried only when another window can be read as the focused one. With the
            // focus unreadable there is no evidence that raising would help.
            auto focusedWindow = H::readElementAttribute(*application, "AXFocusedWindow", runtime.ax);
            // A focused held window that still fails custody is not something a raise can mend.
            if (!focusedWindow || *focusedWindow == target.window) return refuse(lost);
            // An unreadable focus refuses just as active text editing does. Raising the window
            // would take the keyboard away from whatever text is being edited.
            if (readLogicKeyboardFocus(runtime).kind != Focus::Kind::notTextEditing) return refuse(lost);
            if (!check(true) || !readIs(expected) || !hook(false, std::nullopt)) return refuse(lost);
            // The flag goes up before the action, because even a raise that reports failure may
            // have changed the window order. The action's own result is not used; the proofs that
            // follow decide.
            cells.writeAttempted = true;
            runtime.ax.performAction(target.window, "AXRaise");
            if (!physical() || !check(true) || !readIs(expected) || !hook(false, std::nullopt) || !physical())
                return refuse("Ordinary rename could not verify focus of its retained window");
        }
    }

    // 7. A bound header without an editable field opens Logic Pro's rename editor.
    bool editorOpened = false;
    if (bound) {
        // Selecting the track or raising its window may have made the field appear, so the header
        // is read once more before a menu is used.
        if (!*target.heldNameField) *target.heldNameField = trackNameFieldOfHeader(target.header, runtime, true);
        if (!*target.heldNameField) {
            auto guard = [&] {
                // Window and keyboard custody on both sides of the target's own proof.
                if (!physical() || !check(true) || !readIs(expected) || !physical()) return false;
                // Set only after every proof has passed, as the last thing before the menu press
                // is allowed. A refusal in this guard leaves the flag as it was.
                cells.writeAttempted = true;
                return true;
            };
            auto pressed = clickTrackMenuItem(AXLocalePolicy::renameTrackMenuItem().allLabels(), runtime, guard);
            if (!pressed) return refuse("Ordinary rename could not open its held name field");
            // Gives the interface time to react to the menu before the header is read again.
            // Without a sleep hook the read follows at once.
            if (hooks.sleep) hooks.sleep(150'000);
            *target.heldNameField = trackNameFieldOfHeader(target.header, runtime, true);
            // If the menu made an editable field appear in the header, step 8 writes through it.
            // If the header still has none, the editor must be the element that now holds the
            // keyboard focus, and step 9 takes it from there.
            editorOpened = !*target.heldNameField;
        }
    }

    if (!editorOpened) {
        // 8. The header's own name field.
        const std::string attempted = "Exact rename was attempted but its held-target readback is unavailable";
        if (!*target.heldNameField || !hook(false, std::nullopt) || !check(true))
            return refuse("Held name field could not be opened");
        const AXElement field = **target.heldNameField;
        // Pressing the field can already put Logic Pro into editing, so the attempt is recorded
        // before the press, even though no name has been written yet.
        cells.writeAttempted = true;
        if (!runtime.ax.performAction(field, "AXPress"))
            return refuse("Held name field opening was attempted but unverified");
        // The element focused once the field opened must hold the keyboard until the commit: a focus
        // read again after the write would accept wherever the focus had gone meanwhile.
        const auto opened = N::focusedElementUnderCustody(runtime);
        auto read = readHeldTargetName(target, runtime);
        // The press may have changed the name, the selection or the focus. All are proven again
        // before the setter, since a change now would send the new name to the wrong place or
        // overwrite a name the caller never saw.
        if (!read || *read != expected || !hook(false, field) || !check(true) || !N::focusStillHeldOn(opened, runtime))
            return refuse("Exact rename precondition changed before the setter");
        cells.before = read;
        if (!runtime.ax.setAttributeValue(field, "AXValue", AXValue(name))) return refuse(attempted);
        // The order matters through short-circuiting: the confirm action is performed only if the
        // hook, the target and the focus still hold. The field must then have lost the focus,
        // because a field still being edited shows text that is not yet committed.
        if (!hook(true, field) || !check(true) || !N::focusStillHeldOn(opened, runtime) ||
            !runtime.ax.performAction(field, "AXConfirm") || renameFieldStillEditing(field, runtime))
            return refuse(attempted);
        auto observed = readHeldTargetName(target, runtime);
        if (!observed || *observed != name) return refuse(attempted);
        return verified("ax_set_value", *observed);
    }

    // 9. Logic Pro's rename editor.
    const std::string noEditor = "Ordinary rename menu did not expose its observed name editor";
    if (!application || !heldPID) return refuse(noEditor);
    auto editor = H::readElementAttribute(*application, "AXFocusedUIElement", runtime.ax);
    // The focused element is accepted as the editor only if it shows the old name exactly. When
    // renaming "Audio 1", a focused search field holding "Audio" is refused, and so is an element
    // without a readable value.
    if (!editor || H::readStringAttribute(*editor, "AXValue", runtime.ax) != std::optional<std::string>(expected))
        return refuse(noEditor);
    RenameEditorCustody custody{*heldPID, *application, hooks.logicOwnsKeyboard, *editor, target, name, expected};
    auto editorHook = [&](bool after) { return N::consultWriteHookForEditor(after, *editor); };
    // Only a definite yes leads to the setter. A definite no, an unreadable answer or a missing
    // reader all lead to typing instead.
    const bool settable = runtime.ax.attributeIsSettable &&
                          runtime.ax.attributeIsSettable(*editor, "AXValue") == std::optional<bool>(true);
    if (settable) {
        const std::string unverified = "Ordinary rename editor value was attempted but its committed readback is unavailable";
        // Custody is proven before and after the value, focus and hook checks, since each of those
        // takes time. The false argument means the header must still show the old name; the new
        // name is not accepted before the write.
        if (!checkRenameEditorCustody(false, custody, runtime))
            return refuse("Ordinary rename lost initial editor custody before the value setter");
        if (H::readStringAttribute(*editor, "AXValue", runtime.ax) != std::optional<std::string>(expected))
            return refuse("Ordinary rename editor value changed before the value setter");
        if (readLogicKeyboardFocus(runtime).kind != Focus::Kind::textEditing)
            return refuse("Ordinary rename lost text focus before the value setter");
        if (!editorHook(false)) return refuse("Ordinary rename coupled footprint refused before the value setter");
        if (!checkRenameEditorCustody(false, custody, runtime))
            return refuse("Ordinary rename lost final editor custody before the value setter");
        cells.writeAttempted = true;
        if (!runtime.ax.setAttributeValue(*editor, "AXValue", AXValue(name))) return refuse(unverified);
        // An editor that committed at once and closed is judged by the commit read-back.
        if (!checkRenameEditorCustody(true, custody, runtime))
            return verifyRenameEditorCommit(target, runtime, *heldPID, hooks.logicOwnsKeyboard, *application, name,
                                            cells, firstRead);
        auto value = H::readStringAttribute(*editor, "AXValue", runtime.ax);
        auto focus = readLogicKeyboardFocus(runtime);
        // The editor element can outlive its session. If its value is unreadable or already the
        // new name, the header decides whether the commit happened; any other value means the
        // editor closed on different text.
        if (focus.kind == Focus::Kind::notTextEditing) {
            if (!value || *value == name)
                return verifyRenameEditorCommit(target, runtime, *heldPID, hooks.logicOwnsKeyboard, *application, name,
                                                cells, firstRead);
            return refuse(unverified);
        }
        // Past this point the editor must still be open with exactly the new name in it, because
        // the Return key below commits whatever it holds.
        if (!value || *value != name || focus.kind != Focus::Kind::textEditing) return refuse(unverified);
        if (!editorHook(true) || !checkRenameEditorCustody(true, custody, runtime)) return refuse(unverified);
        if (!keys.postKey || !keys.postKey(kReturnKey)) return refuse(unverified);
        // The key press alone proves nothing. The target must still be the sole selected track and
        // its header must show the new name before success is reported.
        if (!check(true)) return refuse(unverified);
        auto observed = readHeldTargetName(target, runtime);
        if (!observed || *observed != name) return refuse(unverified);
        cells.before = firstRead;
        return verified("track_menu_ax_set_value", *observed);
    }

    // Typed, one UTF-16 code unit at a time, each behind the editor's custody and this guard.
    auto guard = [&] {
        if (!checkRenameEditorCustody(false, custody, runtime) || !check(true)) return false;
        auto read = readHeldTargetName(target, runtime);
        if (!read || !(*read == expected || *read == name)) return false;
        if (!editorHook(false)) return false;
        cells.writeAttempted = true;
        return true;
    };
    auto typing = typeIntoRenameEditor(name, keys, 10, 50'000, guard, custody, runtime);
    const std::string typedUnverified = "Ordinary rename typing was attempted but its held-target readback is unavailable";
    // Typing that stopped partway may have left some characters in the editor, so anything but a
    // completed run is refused as an attempted write.
    if (typing.kind != RenameTypingOutcome::Kind::completed || !check(true)) return refuse(typedUnverified);
    auto observed = readHeldTargetName(target, runtime);
    if (!observed || *observed != name) return refuse(typedUnverified);
    cells.before = firstRead;
    return verified("track_menu", *observed);
}

} // namespace corvane
