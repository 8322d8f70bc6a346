// The reads and guards in front of every synthetic track key: which headers are selected, whether
// one track is the only selected one, where keyboard focus is, whether Logic Pro owns the keyboard,
// and the record-arm chord the environment configures.

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Tracks/HeaderSelection.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {

using HonestContract::FailureError;

namespace {

// An empty callback skips the pause altogether, so the polling loops below still run their full
// count of readings, only back to back.
void pauseMicros(const AccessibilityChannel::SleepMicros& sleep, std::uint32_t micros) {
    if (sleep) sleep(micros);
}

// Strips only spaces and tabs. A newline or carriage return stays in the text and makes
// parseKeyCode or the modifier lookup refuse it. A text of blanks alone becomes empty.
std::string trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A base-10 unsigned 16-bit number with an optional "+", or "-" before zeros only.
std::optional<std::uint16_t> parseKeyCode(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // std::from_chars does not accept a leading "+", so the sign is taken off by hand and
    // remembered for the check on the value. Only one sign goes: in "+-5" the "-" remains and
    // fails the digit test.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The empty test is needed beside all_of, which is true for an empty range; without it a lone
    // "+" would get past this line.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for unsigned long is reported through ec, and the range test catches the
    // rest, so the cast below cannot truncate: "65535" passes, "65536" does not.
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
    // "-0" and "-00" give 0, while "-1" is refused rather than wrapped to a large code.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

// ---- Selection reads ----

AccessibilityChannel::LogicKeyboardFocus
AccessibilityChannel::readLogicKeyboardFocus(const AXLogicProElements::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The stages are kept apart so that keyboardFocusGuard can say which read failed. A missing
    // process id, a missing lookup function and a missing axApp function all count as an
    // unreadable application root.
    if (!pid || !runtime.ax.axApp) return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::appRoot);
    auto focused = AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
    if (!focused) return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::focusedElement);
    return classifyKeyboardFocus(*focused, runtime);
}

// Passes only on complete proof: the target must read selected and every other header must read
// unselected. An unreadable state is an empty optional, which equals neither true nor false, so
// one such header fails the check. For index 1 of three headers, false/true/false passes and
// false/true/unreadable does not.
bool AccessibilityChannel::isExclusivelySelectedTrack(int index, const AXLogicProElements::Runtime& runtime) {
    auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
    // Without this bound, an index past the end would match no header, and a list with nothing
    // selected would then pass as exclusive.
    if (index < 0 || static_cast<std::size_t>(index) >= headers.size()) return false;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto state = HeaderSelection::readSelectedTriState(headers[i], runtime.ax);
        if (state != std::optional<bool>(i == static_cast<std::size_t>(index))) return false;
    }
    return true;
}

// Waits for a selection made elsewhere to show up and, when it does not, explains why. It presses
// nothing itself. Six readings with a pause before all but the first give at most 500 ms of
// waiting.
AccessibilityChannel::ExclusiveSelectionWait
AccessibilityChannel::awaitExclusiveSelection(int index, const AXLogicProElements::Runtime& runtime,
                                              const SleepMicros& sleep) {
    using Kind = ExclusiveSelectionWait::Kind;
    // Set once and not reset between attempts, so the unreadable outcome means that no header gave
    // a state in any of the six readings.
    bool readable = false;
    std::vector<std::optional<bool>> states;
    constexpr int attempts = 6;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) pauseMicros(sleep, 100000);
        auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
        // A missing track ends the wait at once, without a retry. The check also guarantees that,
        // after the loop, the states of the last attempt include an entry for index, which the
        // lookup below relies on.
        if (index < 0 || static_cast<std::size_t>(index) >= headers.size()) return {Kind::missing, {}, {}, {}};
        states.clear();
        for (const auto& h : headers) {
            states.push_back(HeaderSelection::readSelectedTriState(h, runtime.ax));
            if (states.back()) readable = true;
        }
        // This call fetches and reads the headers again, so the verdict can be slightly newer than
        // the states gathered above, which serve only to explain a failure.
        if (isExclusivelySelectedTrack(index, runtime)) return {Kind::exclusive, {}, {}, {}};
    }
    if (!readable) return {Kind::unreadable, {}, {}, {}};
    // Judged on the last attempt alone. With index 1 and states true/true/unreadable, the result
    // is notExclusive with alsoSelected holding 0 and selectionUnreadable holding 2.
    if (states[static_cast<std::size_t>(index)] == std::optional<bool>(true)) {
        ExclusiveSelectionWait w{Kind::notExclusive, {}, {}, {}};
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (i == static_cast<std::size_t>(index)) continue;
            if (states[i] == std::optional<bool>(true)) w.alsoSelected.push_back(static_cast<int>(i));
            if (!states[i]) w.selectionUnreadable.push_back(static_cast<int>(i));
        }
        return w;
    }
    // Reached when the target last read as unselected or could not be read. The headers are read
    // afresh, and observed gets the first selected one, or stays unset if none reads as selected.
    ExclusiveSelectionWait w{Kind::notSelected, {}, {}, {}};
    auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (HeaderSelection::readSelectedTriState(headers[i], runtime.ax) == std::optional<bool>(true)) {
            w.observed = static_cast<int>(i);
            break;
        }
    return w;
}

// Works on the header list the caller already holds instead of fetching it again, and compares the
// raw numbers: exactly 1 for the target and exactly 0 for the others. A missing or non-numeric
// value fails the whole check.
bool AccessibilityChannel::isOnlySelectedHeader(const std::vector<AXElement>& headers,
                                                const AXLogicProElements::Runtime& runtime, int index) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto value = AXHelpers::readAttribute(headers[i], "AXSelected", runtime.ax);
        auto number = value ? value->number() : std::nullopt;
        if (!number) return false;
        const bool here = static_cast<int>(i) == index;
        if (!((here && *number == 1.0) || (!here && *number == 0.0))) return false;
    }
    return true;
}

// All or nothing: one unreadable header discards the whole answer, because a partial list would
// look like a complete one. An empty vector therefore means that every header was read and none is
// selected.
std::optional<std::vector<AXElement>> AccessibilityChannel::selectedHeaders(const std::vector<AXElement>& headers,
                                                                           const AXHelpers::Runtime& ax) {
    std::vector<AXElement> selected;
    for (const auto& h : headers) {
        auto read = AXHelpers::readBoolAttributeResult(h, "AXSelected", ax);
        // Both layers can be empty, the read itself and the value inside it, and both must be
        // tested before the double dereference below.
        if (!read || !*read) return std::nullopt;
        if (**read) selected.push_back(h);
    }
    return selected;
}

// ---- The record-arm chord ----

std::expected<AccessibilityChannel::ArmChord, AccessibilityChannel::ArmKeyConfigError>
AccessibilityChannel::armChordFromEnvironment(const std::map<std::string, std::string>& environment) {
    // Each variable replaces only its own half of the chord; an unset one leaves the value
    // ArmChord starts with. A key code of " 15 " alone gives keyCode 15 and leaves the flags
    // untouched.
    ArmChord chord;
    if (auto code = environment.find("CORVANE_ARM_KEYCODE"); code != environment.end()) {
        auto trimmed = trimBlanks(code->second);
        auto parsed = parseKeyCode(trimmed);
        // A variable that is set but blank is an error, not a request for the default. The trimmed
        // text goes along so the caller can name it.
        if (!parsed) return std::unexpected(ArmKeyConfigError{ArmKeyConfigError::Kind::invalidKeyCode, trimmed});
        chord.keyCode = *parsed;
    }
    if (auto mods = environment.find("CORVANE_ARM_KEY_MODIFIERS"); mods != environment.end()) {
        // Keys must be lower case, since words are lowered before the lookup. Synonyms share one
        // bit, so naming a modifier twice changes nothing: "ctrl, Shift, control" gives 0x60000.
        static const std::map<std::string, std::uint64_t> words{
            {"control", 0x40000}, {"ctrl", 0x40000}, {"shift", 0x20000},   {"option", 0x80000},
            {"opt", 0x80000},     {"alt", 0x80000},  {"command", 0x100000}, {"cmd", 0x100000}};
        // The listed words replace the default modifiers instead of adding to them, so a variable
        // that is set but holds no words asks for a key without modifiers.
        chord.flags = 0;
        std::string_view rest = mods->second;
        while (true) {
            auto comma = rest.find(',');
            auto word = lower(trimBlanks(rest.substr(0, comma)));
            // Empty entries are skipped, so doubled or trailing commas do no harm: "cmd,,shift,"
            // gives 0x120000.
            if (!word.empty()) {
                auto it = words.find(word);
                if (it == words.end())
                    return std::unexpected(ArmKeyConfigError{ArmKeyConfigError::Kind::unknownModifier, word});
                chord.flags |= it->second;
            }
            // The loop must end before the prefix is removed: npos + 1 wraps to 0, which would
            // remove nothing and read the last word forever.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return chord;
}

// The text promises that no key was posted, so this refusal fits only before the key goes out. The
// detail is placed in the middle of a sentence and should carry no final period.
AccessibilityChannel::RungRefusal AccessibilityChannel::armKeyConfigRefusal(const std::string& detail) {
    return {FailureError::armKeyConfigInvalid,
            "record-arm key configuration is invalid: " + detail +
                ". Fix CORVANE_ARM_KEYCODE/CORVANE_ARM_KEY_MODIFIERS (or unset them to use the default "
                "Ctrl+Shift+E) \u2014 the key was NOT posted.",
            {{"arm_key_config", "invalid"}}};
}

// ---- Focus, frontmost and selection guards ----

AccessibilityChannel::RungRefusal AccessibilityChannel::unsafeFocusRefusal(const std::string& reason,
                                                                           const std::string& code) {
    // Here too the text states that nothing was posted. The reason is for the reader, while the
    // code goes into "focus_guard" for programs to match on.
    return {FailureError::unsafeFocusForSyntheticKey,
            "refused to post the track key command: " + reason +
                ". Click the arrange/tracks area (or dismiss the dialog) so keyboard focus is safe, then retry "
                "\u2014 the key was NOT posted.",
            {{"focus_guard", code}}};
}

// Returns a refusal, or nothing when the key may go ahead. It fails closed: whatever cannot be
// read is refused just like a focused text field, since a key posted there could be typed as text.
std::optional<AccessibilityChannel::RungRefusal>
AccessibilityChannel::keyboardFocusGuard(const AXLogicProElements::Runtime& runtime) {
    static const std::string rootText = "the Logic application root is unreadable \u2014 focus safety cannot be proven";
    static const std::string focusText = "Logic's focused element is unreadable \u2014 focus safety cannot be proven";
    // Checked before focus, so an open dialog is reported as "modal" even when the focused element
    // could not have been read.
    if (AXLogicProElements::censusReasonBlocks(AXLogicProElements::blockingWindowCensus(runtime)))
        return unsafeFocusRefusal("a modal dialog or sheet is present", "modal");
    auto focus = readLogicKeyboardFocus(runtime);
    using Kind = LogicKeyboardFocus::Kind;
    using Stage = LogicKeyboardFocus::UnreadableStage;
    switch (focus.kind) {
    case Kind::textEditing:
        // Both text-editing refusals use the element's role as their code; only the wording tells
        // an insertion point from an editable field.
        if (focus.byInsertionPoint)
            return unsafeFocusRefusal("a text-editing surface with an insertion point is focused", focus.role);
        return unsafeFocusRefusal("an editable text field is focused (role " + focus.role + ")", focus.role);
    case Kind::unreadable:
        if (focus.stage == Stage::appRoot) return unsafeFocusRefusal(rootText, "app_root_unreadable");
        if (focus.stage == Stage::focusedElement) return unsafeFocusRefusal(focusText, "focus_unreadable");
        // Whatever stage is left after the two tests above is reported as an unreadable role.
        return unsafeFocusRefusal("the focused element's role is unreadable \u2014 focus safety cannot be proven",
                                  "role_unreadable");
    // The only case that leaves the switch, and so the only way to reach the empty result that
    // permits the key.
    case Kind::notTextEditing: break;
    }
    return std::nullopt;
}

AccessibilityChannel::RungRefusal AccessibilityChannel::logicNotFrontmostRefusal(std::int64_t index) {
    return {FailureError::logicNotFrontmost,
            "track " + std::to_string(index) +
                " is exclusively selected, but Logic could not be confirmed frontmost. Bring Logic frontmost and "
                "retry \u2014 the key was NOT posted.",
            {{"frontmost_error", "logic_not_frontmost"}}};
}

// The exclusivity check returns a bare bool, so the text has to name both possible causes: another
// selected track or an unreadable header.
AccessibilityChannel::RungRefusal AccessibilityChannel::selectionNotExclusiveRefusal(std::int64_t index) {
    return {FailureError::selectionNotExclusive,
            "track " + std::to_string(index) +
                " could not be exclusively selected before the key command (another track is selected, or a "
                "header's selection state was unreadable). Deselect other tracks and retry \u2014 the key was NOT "
                "posted.",
            {{"selection_error", "selection_not_exclusive"}}};
}

// Brings Logic Pro forward, waits for it to hold the keyboard steadily, then selects the track.
// The order matters because a synthetic key goes where the keyboard is and acts on the selected
// tracks. An empty result means both held at the last look.
std::optional<AccessibilityChannel::RungRefusal>
AccessibilityChannel::prepareTrackForKeyCommand(int index, const AXLogicProElements::Runtime& runtime,
                                                const TrackKeyServices& services) {
    // A missing callback counts as not frontmost, so without it the method ends in a refusal.
    auto frontmost = [&] { return services.logicOwnsKeyboard && services.logicOwnsKeyboard(); };
    if (services.activate) services.activate();
    // Four sightings in a row, then two more across an 800 ms pause; 20 polls of 100 ms at most.
    bool confirmed = false;
    // A single miss sets the count back to zero, so yes/yes/yes/no/yes leaves it at 1, not 4.
    int streak = 0;
    for (int poll = 0; poll < 20 && !confirmed; ++poll) {
        if (!frontmost()) {
            streak = 0;
            pauseMicros(services.sleepMicros, 100000);
            continue;
        }
        ++streak;
        pauseMicros(services.sleepMicros, 100000);
        if (streak < 4) continue;
        if (frontmost()) {
            // These long pauses come on top of the 20 polls. If each fourth sighting led here and
            // then failed, five pauses would add 4 s to the 2 s of polling.
            pauseMicros(services.sleepMicros, 800000);
            if (frontmost()) {
                confirmed = true;
                break;
            }
        }
        // A failed confirmation demands four new sightings before the next long pause.
        streak = 0;
    }
    if (!confirmed) return logicNotFrontmostRefusal(index);
    // The track is selected and proven twice, and a failure in either round refuses. A round reads
    // up to four times with 80 ms between readings, at most 240 ms of pauses.
    for (int round = 0; round < 2; ++round) {
        // The result of the press is not consulted; only the selection read back below decides.
        AXLogicProElements::selectTrackHeaderAtIndex(index, runtime);
        bool exclusive = false;
        for (int check = 0; check < 4 && !exclusive; ++check) {
            if (check > 0) pauseMicros(services.sleepMicros, 80000);
            exclusive = isExclusivelySelectedTrack(index, runtime);
        }
        if (!exclusive) return selectionNotExclusiveRefusal(index);
    }
    // Selecting takes time in which another application can come forward, so ownership of the
    // keyboard is checked once more as the last step.
    if (!frontmost()) return logicNotFrontmostRefusal(index);
    return std::nullopt;
}

// ---- Transport Record state and the texts of a toggle that did not land ----

std::optional<bool> AccessibilityChannel::readTransportRecordState(const AXLogicProElements::Runtime& runtime) {
    // An empty result means the state is unknown, not that recording is off. Callers must keep the
    // two apart, or a recording started by the wrong key would go unnoticed.
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return std::nullopt;
    auto bar = AXLogicProElements::getControlBar(*window, runtime.ax);
    if (!bar) return std::nullopt;
    std::vector<AXElement> boxes;
    AXHelpers::collectDescendantsByRole(*bar, std::string("AXCheckBox"), 4, runtime.ax, false, std::nullopt, {}, {},
                                        boxes);
    return AXLogicProElements::readLabeledCheckboxState(boxes, AXLocalePolicy::transportRecordLabel(), runtime);
}

namespace {
// Continues a sentence that already ends in "then ", hence the lower-case start. Both recording
// messages share it so their advice stays the same.
const char* const kAssignTail = "assign that command (default Ctrl+Shift+E) in Logic \u25b8 Key Commands, or set "
                                "CORVANE_ARM_KEYCODE/_MODIFIERS to your chosen key.";
}

std::string AccessibilityChannel::armStartedRecordingMessage(std::int64_t index) {
    return "arm aborted: the configured key started transport recording instead of arming track " +
           std::to_string(index) +
           " \u2014 it is not assigned to 'Toggle Track Record Enable'. Stop the recording, then " + kAssignTail;
}

std::string AccessibilityChannel::armStoppedRecordingMessage(std::int64_t index) {
    return "arm aborted: the configured key stopped active transport recording instead of only arming track " +
           std::to_string(index) +
           " \u2014 it is not assigned to 'Toggle Track Record Enable'. Restore recording as needed, then " +
           kAssignTail;
}

// The text for an empty result from readTransportRecordState: without that reading, an arm that
// seems to have worked is still not reported as confirmed.
std::string AccessibilityChannel::armTransportUnreadableMessage(std::int64_t index) {
    return "arm could not be confirmed for track " + std::to_string(index) +
           ": the transport Record state was UNREADABLE, so the server cannot prove the arm key did not instead "
           "start transport recording. Fail-closed (no State A) \u2014 make Logic's control bar (with the Record "
           "button) visible, then retry.";
}

std::string AccessibilityChannel::headerToggleNeverMatchedMessage(const std::string& button, std::int64_t index,
                                                                  bool desired) {
    const std::string state = desired ? "true" : "false";
    const std::string n = std::to_string(index);
    // Record points to the key assignment and leaves out the track and the wanted state, unlike
    // the other texts. The names are matched exactly, so any button other than these three gets
    // the general text at the end.
    if (button == "Record")
        return "arm requires the Logic key command 'Toggle Track Record Enable' assigned to the configured key "
               "(default Ctrl+Shift+E); assign it in Logic \u25b8 Key Commands, or set "
               "CORVANE_ARM_KEYCODE/_MODIFIERS to your chosen key.";
    if (button == "Mute")
        return "track " + n + " Mute=" + state +
               ": read-back never matched after AXPress + exclusive-select then key 'm' (coordinate-free actuators "
               "only).";
    if (button == "Solo")
        return "track " + n + " Solo=" + state +
               ": read-back never matched after AXPress + exclusive-select then key 's' (coordinate-free actuators "
               "only).";
    return "track " + n + " " + button + "=" + state +
           ": read-back never matched after AXPress on the checkbox (coordinate-free actuators only).";
}

std::string AccessibilityChannel::inputSourceComposingHint(const std::optional<std::string>& identifier) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. A plain layout such as "com.apple.keylayout.US" or an unknown source gives an empty
    // string, and the hint itself begins with a space, so callers can append the result either
    // way.
    if (!identifier || identifier->rfind("com.apple.keylayout.", 0) == 0) return {};
    return " The active macOS input source is '" + *identifier +
           "', which composes characters: a synthetic key carrying a letter reaches Logic as that source's "
           "character (Ctrl+Shift+E arrives as \u2303\u21e7\u3137 under 2-set Korean) and matches no key command. "
           "Switch to a Latin keyboard layout and retry.";
}

} // namespace corvane
