// Typing a name into Logic Pro's rename field: first wait until its keyboard focus is a text editor,
// then prove the focus (and, for the held editor, its whole custody) again before every UTF-16 code
// unit, and end with Return. A key that lands anywhere else is a key command, so the typing stops at
// the first doubt and posts nothing more: no Return, and never Escape.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
using Focus = AccessibilityChannel::LogicKeyboardFocus;

constexpr std::uint16_t kReturnKeyCode = 36;
constexpr std::uint32_t kAfterCodeUnitMicros = 12'000;
constexpr std::uint32_t kBeforeReturnMicros = 50'000;
constexpr std::uint32_t kFocusRetryMicros = 50'000;
// The first reading comes before any pause, so ten readings 50 ms apart wait about 450 ms at most
// for the field to take focus.
constexpr int kFocusReadings = 10;

// An unreadable focus counts as not editing, just like a focus known to be elsewhere, so doubt
// stops the typing.
bool editing(const Focus& f) { return f.kind == Focus::Kind::textEditing; }

// Without a sleep function the typing runs through with no delays; the order of checks and posts
// stays the same.
void pause(const RenameKeys& keys, std::uint32_t micros) {
    if (keys.sleep) keys.sleep(micros);
}

// The typing both roads share; `read` takes one focus reading, `waitRead` the readings while waiting.
RenameTypingOutcome typeCodeUnits(const std::string& text, const RenameKeys& keys, int maxFocusChecks,
                                  std::uint32_t focusRetryInterval, const std::function<bool()>& shouldContinue,
                                  const std::function<Focus()>& first, const std::function<Focus()>& read,
                                  const std::function<Focus()>& last) {
    // Text that is not UTF-8 cannot be typed; refuse before anything is posted.
    auto units = utf16CodeUnits(text);
    if (!units) return RenameTypingOutcome::keyPostFailed(0);
    // One reading is taken whatever the limit, so a maxFocusChecks of 0 or 1 means a single look
    // with no wait.
    Focus reading = first();
    int readings = 1;
    // Only a focus known to be elsewhere is worth waiting out. An unreadable one ends the wait at
    // once and is reported below as focusNotReached, with the reading that caused it.
    while (reading.kind == Focus::Kind::notTextEditing && readings < maxFocusChecks) {
        pause(keys, focusRetryInterval);
        reading = read();
        ++readings;
    }
    if (!editing(reading)) return RenameTypingOutcome::focusNotReached(reading);
    int sent = 0;
    // An empty unit list skips this loop, and then only Return is posted. A character outside the
    // basic plane is two units, so it raises the count by 2 and the focus is read again between
    // its halves.
    for (auto unit : *units) {
        // The reading belongs to this one unit and cannot be carried over from the wait or the
        // previous unit, because the pause after each key gives the focus time to move.
        auto now = read();
        if (!editing(now)) return RenameTypingOutcome::focusLost(sent, now);
        // This check comes after the focus reading and right before the post. A stop asked for
        // here is reported the same way as a key that could not be posted.
        if (shouldContinue && !shouldContinue()) return RenameTypingOutcome::keyPostFailed(sent);
        if (!keys.postCodeUnit || !keys.postCodeUnit(unit)) return RenameTypingOutcome::keyPostFailed(sent);
        // Only accepted posts are counted. If the third unit is refused, the outcome carries 2.
        ++sent;
        pause(keys, kAfterCodeUnitMicros);
    }
    // The last keys get time to settle before the final focus reading, so that reading is as close
    // to Return as it can be.
    pause(keys, kBeforeReturnMicros);
    auto settled = last();
    // From here on, sent equals the full length of the name, so a failure with that count means
    // only Return was held back.
    if (!editing(settled)) return RenameTypingOutcome::focusLost(sent, settled);
    if (shouldContinue && !shouldContinue()) return RenameTypingOutcome::keyPostFailed(sent);
    if (!keys.postKey || !keys.postKey(kReturnKeyCode)) return RenameTypingOutcome::keyPostFailed(sent);
    return RenameTypingOutcome::completed();
}

std::string stageName(Focus::UnreadableStage stage) {
    switch (stage) {
    case Focus::UnreadableStage::appRoot: return "appRoot";
    case Focus::UnreadableStage::focusedElement: return "focusedElement";
    case Focus::UnreadableStage::role: return "role";
    }
    // Reached only by a value outside the enumerators, which the switch leaves unhandled.
    return "role";
}

// Gives the value for `keyboard_focus`: the role itself when text was being edited, otherwise a
// fixed word such as "unreadable_appRoot", and null when the outcome carries no reading.
json focusText(const std::optional<Focus>& focus) {
    if (!focus) return nullptr;
    switch (focus->kind) {
    case Focus::Kind::textEditing: return focus->role;
    case Focus::Kind::unreadable: return "unreadable_" + stageName(focus->stage);
    case Focus::Kind::notTextEditing: return "not_text_editing";
    }
    return nullptr;
}

} // namespace

RenameTypingOutcome AccessibilityChannel::typeIntoRenameEditor(const std::string& text, const RenameKeys& keys,
                                                               int maxFocusChecks, std::uint32_t focusRetryInterval,
                                                               const std::function<bool()>& shouldContinue,
                                                               const RenameEditorCustody& custody,
                                                               const AXLogicProElements::Runtime& runtime) {
    // One reader serves the wait, each unit and the Return, so custody is checked afresh every
    // time, and no reading relies on an earlier one.
    auto read = [&] { return readRenameEditorFocus(custody, runtime); };
    return typeCodeUnits(text, keys, maxFocusChecks, focusRetryInterval, shouldContinue, read, read, read);
}

RenameTypingOutcome AccessibilityChannel::typeIntoTrackMenuRenameField(const std::string& text,
                                                                       const RenameKeys& keys,
                                                                       const AXLogicProElements::Runtime& runtime) {
    // The focused element, classified by its role or its insertion point.
    auto read = [&]() -> Focus {
        // The process is looked up on each reading, so if Logic quits during the typing the next
        // reading is unreadable and no further key is posted.
        auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        if (!pid || !runtime.ax.axApp) return Focus::unreadable(Focus::UnreadableStage::appRoot);
        auto focused = AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
        if (!focused) return Focus::unreadable(Focus::UnreadableStage::focusedElement);
        return classifyKeyboardFocus(*focused, runtime);
    };
    // The empty function means there is no outside stop signal on this road; only the focus
    // readings and refused keys can end the typing early.
    return typeCodeUnits(text, keys, kFocusReadings, kFocusRetryMicros, {}, read, read, read);
}

ChannelResult AccessibilityChannel::typingFailureResult(const RenameTypingOutcome& outcome, const json& extras,
                                                        const std::optional<std::string>& observed) {
    using Kind = RenameTypingOutcome::Kind;
    using HonestContract::FailureError;
    // The keyed writes below need an object, so extras of any other shape are dropped. Extras that
    // use the same keys as those writes are overwritten.
    json fields = extras.is_object() ? extras : json::object();
    const std::string n = std::to_string(outcome.sent);
    FailureError error = FailureError::unsafeFocusForSyntheticKey;
    std::string precondition;
    std::string hint;
    switch (outcome.kind) {
    case Kind::completed:
        // A completed typing is no failure, so a caller that passes one gets a plain error instead
        // of the unconfirmed result that the other kinds share.
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::unsafeFocusForSyntheticKey,
            std::string("track.rename: a completed typing was reported as a focus failure"), fields));
    case Kind::focusNotReached:
        precondition = "text_focus_not_reached";
        hint = "the rename field never took Logic's keyboard focus \u2014 no character, Return or Escape was "
               "posted. Click the track area so Logic has the keyboard, then retry.";
        break;
    case Kind::focusLost:
        precondition = "text_focus_lost";
        hint = "Logic's keyboard focus left the rename field after " + n + " code unit(s) \u2014 " +
               "typing stopped and no Return or Escape was posted, so the rest of the name did " +
               "not reach Logic as key commands. The field may still be open; `observed` is the " +
               "name read afterwards.";
        break;
    case Kind::keyPostFailed:
        error = FailureError::axWriteFailed;
        precondition = "key_post_failed";
        hint = "posting a key to Logic failed after " + n + " code unit(s) \u2014 typing stopped and no " +
               "Return or Escape was posted. The field may still be open; `observed` is the name " +
               "read afterwards.";
        break;
    }
    fields["via"] = "track_menu";
    fields["precondition"] = precondition;
    fields["sent_code_units"] = outcome.kind == Kind::focusNotReached ? 0 : outcome.sent;
    // A refused key says nothing about where the focus was, so null is written for that kind; the
    // other two report the reading that stopped them.
    fields["keyboard_focus"] = outcome.kind == Kind::keyPostFailed ? json(nullptr) : focusText(outcome.focus);
    fields["observed"] = observed ? json(*observed) : json(nullptr);
    // Typing only ever starts after Track > Rename Track was pressed, so something already reached
    // Logic Pro: the answer is an unconfirmed outcome, never a clean failure another channel may retry.
    return renameRefusalAfterWrite(error, hint, fields);
}

// Wraps a refusal as a successful channel result with an unverified body. The error travels in
// `refused`, so callers must read the body to learn that the write was not confirmed.
ChannelResult renameRefusalAfterWrite(HonestContract::FailureError error, const std::string& hint, json fields) {
    // A null or array argument would make the keyed writes below throw, so it is replaced by an
    // empty object.
    if (!fields.is_object()) fields = json::object();
    fields["hint"] = hint;
    fields["refused"] = std::string(HonestContract::rawValue(error));
    fields["write_attempted"] = true;
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, fields));
}

} // namespace corvane
