/*
 * Turns named Logic Pro operations into synthetic key presses and reports, as JSON text, what was
 * and was not sent. A request is refused early if there is no process id, no key, no right to post
 * events or no keyboard ownership, so those refusals leave nothing typed. A plain letter key may
 * also need a temporary change of keyboard layout, which is undone after the key. Go To Position
 * instead opens a dialog, polls the screen until that dialog can take text, then types the
 * position and Return. State is held in the injected runtime callbacks and in per-call values, and
 * key successes are reported as unverified.
 */
#include "Corvane/Channels/CGEventChannel.hpp"

#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Channels/UnicodeText.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvane {

namespace {

constexpr std::string_view kCGEventSubsystem = "cgEvent";
using json = nlohmann::json;

// Each value keeps its own JSON type: the visitor assigns a string as text and an integer as a
// number. An empty field set gives an empty object, not null.
json evidenceJSON(const CGEventChannel::EvidenceFields& fields) {
    json out = json::object();
    for (const auto& [key, value] : fields)
        std::visit([&](const auto& v) { out[key] = v; }, value);
    return out;
}

// Joins the frontmost evidence into a field set.
void addFrontmostFields(json& fields, const CGEventChannel::ObservedPreparation& observed) {
    // The preparation is written even when no observation was made; the observation key appears
    // only when there is one to report.
    fields["frontmost_preparation"] = std::string(FrontmostGate::rawValue(observed.preparation));
    if (observed.observation) fields["frontmost_observation"] = evidenceJSON(observed.observation->evidence);
}

json keyJSON(const CGEventChannel::Shortcut& key) { return {{"key_code", key.keyCode}, {"flags", key.flags}}; }

// Both a failed reading and a reading without an id give the fallback, so hint texts can name the
// source without testing either case first.
std::string idOr(const std::optional<CGEventChannel::InputSourceReading>& reading, const char* fallback) {
    return reading && reading->id ? *reading->id : std::string(fallback);
}

// Callers get an explicit null for an unknown source, so the key stays in the reply instead of
// vanishing.
json idOrNull(const std::optional<CGEventChannel::InputSourceReading>& reading) {
    return reading && reading->id ? json(*reading->id) : json(nullptr);
}

// An unreadable source or one without an id counts as no match. The restore checks depend on this:
// a layout is reported as restored only when its id was really read back.
bool readsAs(const std::optional<CGEventChannel::InputSourceReading>& reading, const std::string& id) {
    return reading && reading->id && *reading->id == id;
}

} // namespace

// Adds the frontmost evidence to a failure text; a text that is not a JSON object becomes its "message".
std::string attachFrontmostEvidence(const std::string& text, const CGEventChannel::ObservedPreparation& observed) {
    // Without an observation the text goes back untouched, and even the preparation value is left
    // out.
    if (!observed.observation) return text;
    // The third argument turns exceptions off, so plain text such as "Failed to post CGEvent for
    // edit.undo" gives a discarded value instead of throwing. That sentence then becomes the
    // "message" of a new object.
    auto parsed = json::parse(text, nullptr, false);
    json fields = (!parsed.is_discarded() && parsed.is_object()) ? parsed : json{{"message", text}};
    addFrontmostFields(fields, observed);
    // If the merged object cannot be written, the original failure text is kept, so the caller
    // still learns the first cause.
    auto out = envelope::writeSorted(fields);
    return out ? *out : text;
}

// Only observeFrontmost and goToPositionDialogTitles are tested for being empty before use here.
// The other callbacks must be set by the caller, because calling an empty std::function throws
// std::bad_function_call.
CGEventChannel::CGEventChannel(Runtime runtime) : runtime_(std::move(runtime)) {}

const std::map<std::string, CGEventChannel::Shortcut>& CGEventChannel::shortcuts() {
    // Pairs of virtual key code and modifier mask. Undo and redo share key 6 and differ only in
    // the mask: 0x100000 for command against 0x120000 for command with shift. The
    // transport.goto_position entry must stay although execute() branches before its lookup, since
    // goToPositionKeySequence() fetches it with at(), which throws when the key is missing.
    static const std::map<std::string, Shortcut> table{
        {"transport.play", {76, numericPadFlag}},
        {"transport.stop", {82, numericPadFlag}},
        {"transport.record", {15, 0}},
        {"transport.pause", {65, numericPadFlag}},
        {"transport.resume", {76, numericPadFlag}},
        {"transport.rewind", {43, 0}},
        {"transport.fast_forward", {47, 0}},
        {"transport.toggle_cycle", {8, 0}},
        {"transport.toggle_metronome", {40, 0}},
        {"transport.goto_position", {44, 0}},
        {"edit.undo", {6, commandFlag}},
        {"edit.redo", {6, commandFlag | shiftFlag}},
        {"edit.cut", {7, commandFlag}},
        {"edit.copy", {8, commandFlag}},
        {"edit.paste", {9, commandFlag}},
        {"edit.select_all", {0, commandFlag}},
        {"edit.split", {17, commandFlag}},
        {"edit.join", {38, commandFlag}},
        {"edit.bounce_in_place", {11, controlFlag}},
        {"view.toggle_mixer", {7, 0}},
        {"view.toggle_piano_roll", {35, 0}},
        {"view.toggle_library", {16, 0}},
        {"view.toggle_score_editor", {45, 0}},
        {"project.save", {1, commandFlag}},
        {"project.close", {13, commandFlag | optionFlag}},
        {"track.create_audio", {0, commandFlag | optionFlag}},
        {"track.create_instrument", {1, commandFlag | optionFlag}},
        {"track.duplicate", {2, commandFlag}},
        {"track.delete", {51, commandFlag}},
        {"nav.zoom_to_fit", {6, 0}},
        {"automation.toggle_view", {0, 0}},
    };
    return table;
}

// The letter each key code is expected to type. It serves two purposes: deciding whether a
// shortcut depends on the layout at all, and checking that a candidate layout gives the wanted
// letter at that key.
const std::map<std::uint16_t, std::string>& CGEventChannel::letterForKeyCode() {
    static const std::map<std::uint16_t, std::string> table{
        {0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"}, {3, "f"},  {5, "g"},  {4, "h"},  {34, "i"},
        {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"}, {45, "n"}, {31, "o"}, {35, "p"}, {12, "q"}, {15, "r"},
        {1, "s"},  {17, "t"}, {32, "u"}, {9, "v"},  {13, "w"}, {7, "x"},  {16, "y"}, {6, "z"}};
    return table;
}

// Shift is not among the excluded modifiers, so a shifted letter still counts as plain. Key 15
// with no flags (record) is plain, key 6 with command (undo) is not, and key 76 (play) is not
// because it has no entry in the letter table.
bool CGEventChannel::isPlainLetterKey(const Shortcut& shortcut) {
    return letterForKeyCode().contains(shortcut.keyCode) &&
           (shortcut.flags & (commandFlag | optionFlag | controlFlag)) == 0;
}

std::vector<CGEventChannel::KeyEventSpec> CGEventChannel::keyEventSpecs(std::uint16_t keyCode, std::uint64_t flags) {
    std::vector<KeyEventSpec> specs{{KeyEventSpec::Kind::keyDown, keyCode, flags}, {KeyEventSpec::Kind::keyUp, keyCode, flags}};
    // Key 6 with command gives three events, the last with all flags zero so that the modifier
    // does not stay held. Key 76 with only the numeric pad flag gives two.
    if (flags & (shiftFlag | controlFlag | optionFlag | commandFlag))
        specs.push_back({KeyEventSpec::Kind::flagsChanged, 0, 0});
    return specs;
}

// Starting succeeds even when Logic Pro is not running; that case is only logged. The process id
// is asked for again on every execute(), so Logic Pro may be launched later without restarting the
// channel.
std::expected<void, ChannelStartError> CGEventChannel::start() {
    if (runtime_.isLogicProRunning())
        channelLog(ChannelLogLevel::info, kCGEventSubsystem, "CGEvent channel started");
    else
        channelLog(ChannelLogLevel::warn, kCGEventSubsystem, "Logic Pro not running at CGEvent channel start");
    return {};
}

void CGEventChannel::stop() { channelLog(ChannelLogLevel::info, kCGEventSubsystem, "CGEvent channel stopped"); }

ChannelHealth CGEventChannel::healthCheck() {
    if (!runtime_.isLogicProRunning())
        return {false, std::nullopt, "Logic Pro is not running", ChannelVerificationStatus::unavailable};
    // Running and having a known process id are tested apart, since execute() cannot address a key
    // without the id.
    if (!runtime_.logicProPID())
        return {false, std::nullopt, "Cannot determine Logic Pro PID", ChannelVerificationStatus::unavailable};
    return {true, std::nullopt, "CGEvent ready", ChannelVerificationStatus::runtimeReady};
}

ChannelResult CGEventChannel::execute(const std::string& operation, const ChannelParams& params) {
    // Checked before the operation name, so an unknown operation also reports that Logic Pro is
    // not running when there is no process id.
    auto pid = runtime_.logicProPID();
    if (!pid) return ChannelResult::error("Logic Pro is not running");
    // Must come before the table lookup: the operation has a shortcut there too, and taking it
    // would press the opener alone without typing a position.
    if (operation == "transport.goto_position") return goToPosition(params, *pid);
    auto it = shortcuts().find(operation);
    if (it == shortcuts().end()) return ChannelResult::error("No keyboard shortcut mapped for: " + operation);
    return executeShortcut(operation, it->second, *pid);
}

// An empty result means permission is present and the caller goes on. Callers ask this before
// prepareFrontmost(), so a process that may not post events does not activate Logic Pro for
// nothing.
std::optional<ChannelResult> CGEventChannel::postAccessRefusal(const std::string& operation) {
    if (runtime_.canPostEvents()) return std::nullopt;
    return ChannelResult::error(envelope::failure(
        "permission_denied",
        "This process is not authorized to post keyboard events (Privacy & Security, Accessibility), so macOS "
        "would discard them; no event was posted.",
        {{"operation", operation},
         {"method", "cgevent"},
         {"events_posted", 0},
         {"write_attempted", false},
         {"safe_to_retry", true}}));
}

CGEventChannel::ObservedPreparation CGEventChannel::prepareFrontmost() {
    ObservedPreparation observed;
    // The observer is optional. With it, the gate accepts only the exact reason
    // "logic_owns_keyboard" and the last observation is kept as evidence; without it, the gate
    // uses the frontmost test and no observation is reported.
    if (runtime_.observeFrontmost) {
        std::optional<OwnershipObservation> last;
        observed.preparation = FrontmostGate::verifyKeyboardOwner<OwnershipObservation>(
            runtime_.activateLogic, runtime_.sleepMicros, runtime_.observeFrontmost,
            [](const OwnershipObservation& o) { return o.reason == "logic_owns_keyboard"; }, last);
        observed.observation = std::move(last);
    } else {
        observed.preparation = FrontmostGate::prepare(runtime_.isLogicFrontmost, runtime_.activateLogic,
                                                      runtime_.sleepMicros);
    }
    return observed;
}

ChannelResult frontmostRefusal(const std::string& operation, const CGEventChannel::ObservedPreparation& observed) {
    json extras = {{"operation", operation},
                   {"method", "cgevent"},
                   {"events_posted", 0},
                   {"write_attempted", false},
                   {"safe_to_retry", true}};
    addFrontmostFields(extras, observed);
    return ChannelResult::error(envelope::failure(
        "ax_write_failed",
        "CGEvent keystrokes are delivered to the frontmost application; Logic Pro did not own the keyboard, so no "
        "event was posted. Bring Logic Pro to the front and retry. The fixed ownership reason is in "
        "frontmost_observation.reason when observed.",
        extras));
}

// Tries to put in place a layout that types the wanted letter at this key. On success the caller
// owns the switch and must select previousID again; on refusal this method has already tried to
// undo whatever it changed.
CGEventChannel::LayoutChoice CGEventChannel::selectLetterLayout(const std::optional<std::string>& previousID,
                                                                std::uint16_t keyCode) {
    LayoutChoice choice;
    // The id is needed to select the source again afterwards, so without it no switch is
    // attempted.
    if (!previousID) {
        choice.refusalCode = "source_id_unreadable";
        return choice;
    }
    auto ascii = runtime_.asciiCapableLayoutID();
    if (!ascii) {
        choice.refusalCode = "no_ascii_capable_layout";
        return choice;
    }
    // The system's own suggestion goes first and the two fallbacks follow without a duplicate. If
    // it names ABC, the list is ABC then US; if it names some other layout, the list has three
    // entries.
    std::vector<std::string> candidates{*ascii};
    for (const char* fallback : {"com.apple.keylayout.ABC", "com.apple.keylayout.US"})
        if (*ascii != fallback) candidates.emplace_back(fallback);
    auto letter = letterForKeyCode().find(keyCode);
    std::optional<std::string> chosen;
    // ASCII-capable is not enough, because layouts place letters differently. For key 12 the
    // expected letter is "q"; a French layout that types "a" there is passed over, since the key
    // would run a different command. A key code with no letter entry leaves nothing chosen and is
    // refused below.
    if (letter != letterForKeyCode().end())
        for (const auto& candidate : candidates)
            if (runtime_.layoutIsEnabled(candidate) && runtime_.layoutLetter(candidate, keyCode) == letter->second) {
                chosen = candidate;
                break;
            }
    if (!chosen) {
        choice.refusalCode = "layout_types_another_letter";
        return choice;
    }
    bool selected = runtime_.selectInputSource(*chosen);
    // The source is read back whatever the select call returned, as the reading decides both
    // whether the switch counts and whether anything has to be undone.
    auto reading = runtime_.currentInputSource();
    if (selected && reading && reading->id == chosen && reading->isASCIICapable) {
        choice.switched = true;
        choice.previousID = *previousID;
        choice.selectedID = *chosen;
        return choice;
    }
    // From here a selection was made but not confirmed, so the refusal must also report the state
    // in which the input source was left.
    choice.selectionAttempted = true;
    // If the earlier source is still active there is nothing to undo. Otherwise it is selected
    // once more and read again, and that last reading, not the return value of the call, is what
    // gets reported.
    if (readsAs(reading, *previousID)) {
        choice.after = reading;
    } else {
        runtime_.selectInputSource(*previousID);
        choice.after = runtime_.currentInputSource();
    }
    choice.previousID = *previousID;
    choice.refusalCode = selected ? "switch_not_verified" : "select_failed";
    return choice;
}

namespace {

std::string layoutRefusalHint(const std::string& reason, const std::optional<CGEventChannel::InputSourceReading>& reading,
                              const CGEventChannel::LayoutChoice* choice) {
    // This branch has to return before choice is used, because the caller passes a null choice for
    // this reason. Any other reason requires a non-null choice.
    if (reason == "input_source_unreadable")
        return "The active input source did not read, so whether a plain letter key would reach Logic as a letter is "
               "unknown (under 2-Set Korean, Q, N and X ran nothing). No event was posted. Retry, or select an "
               "ASCII-capable input source such as ABC.";
    std::string detail;
    const std::string& code = choice->refusalCode;
    if (code == "source_id_unreadable")
        detail = " Its id did not read, so it could not have been selected back after the key, and no ASCII-capable "
                 "layout was selected.";
    else if (code == "no_ascii_capable_layout")
        detail = " TIS named no ASCII-capable keyboard layout to select for the key.";
    else if (code == "layout_types_another_letter")
        detail = " Neither TIS's ASCII-capable layout nor an enabled ABC or U.S. reads as typing this key's letter, so "
                 "the key could run another command; no layout was selected.";
    else
        detail = " Selecting TIS's ASCII-capable layout for the key did not read back as the current source (" + code +
                 ").";
    std::string restore;
    // The restore sentence is added only if a layout was actually selected; the earlier refusals
    // never touched the input source.
    if (choice->selectionAttempted) {
        const std::string& previous = choice->previousID;
        if (readsAs(choice->after, previous))
            restore = " The input source reads " + previous + " again.";
        else
            restore = " Selecting " + previous + " back did not read back either: the input source reads " +
                      idOr(choice->after, "unreadable") + ". Select " + previous + " again.";
    }
    return "The active input source (" + idOr(reading, "unnamed") +
           ") is not ASCII-capable, so a plain letter key reaches Logic as that source's character and runs no key "
           "command (measured under 2-Set Korean: Q, N and X ran nothing)." +
           detail + " No event was posted." + restore + " Switch to an ASCII-capable input source such as ABC and retry.";
}

ChannelResult inputSourceRefusal(const std::string& operation, const std::string& reason,
                                 const std::optional<CGEventChannel::InputSourceReading>& reading,
                                 const CGEventChannel::LayoutChoice* choice) {
    json extras = {{"operation", operation}, {"method", "cgevent"},    {"reason", reason},
                   {"events_posted", 0},     {"write_attempted", false}, {"safe_to_retry", true}};
    if (reading && reading->id) extras["input_source_id"] = *reading->id;
    if (choice) {
        extras["input_source_switched"] = false;
        extras["input_source_switch_failure"] = choice->refusalCode;
        // These two fields are left out when no selection was attempted, so their absence means
        // that the source was not changed.
        if (choice->selectionAttempted) {
            extras["input_source_restored"] = readsAs(choice->after, choice->previousID);
            extras["input_source_after"] = idOrNull(choice->after);
        }
    }
    return ChannelResult::error(envelope::failure("not_supported", layoutRefusalHint(reason, reading, choice), extras));
}

} // namespace

ChannelResult CGEventChannel::executeShortcut(const std::string& operation, const Shortcut& shortcut, PID pid) {
    // The order matters: permission first, then the frontmost gate, then the layout. The layout is
    // changed last, so a refusal by an earlier check has nothing to restore.
    if (auto refusal = postAccessRefusal(operation)) return *refusal;
    auto observed = prepareFrontmost();
    if (!FrontmostGate::allowsSyntheticKeys(observed.preparation)) return frontmostRefusal(operation, observed);

    json layoutFields = json::object();
    std::optional<LayoutChoice> switched;
    // Shortcuts with command, option or control, and keys outside the letter table, skip the
    // layout handling, and their reply carries no input source fields.
    if (isPlainLetterKey(shortcut)) {
        auto reading = runtime_.currentInputSource();
        if (!reading)
            return ChannelResult::error(attachFrontmostEvidence(
                inputSourceRefusal(operation, "input_source_unreadable", reading, nullptr).text, observed));
        if (reading->isASCIICapable) {
            layoutFields["input_source_switched"] = false;
        } else {
            auto choice = selectLetterLayout(reading->id, shortcut.keyCode);
            if (!choice.switched)
                return ChannelResult::error(attachFrontmostEvidence(
                    inputSourceRefusal(operation, "input_source_blocks_plain_letters", reading, &choice).text,
                    observed));
            // Gives the new layout time to take effect before the key goes out, 100 ms by default.
            runtime_.sleepMicros(runtime_.inputSourceSettleMicros);
            switched = choice;
        }
    }

    bool posted = runtime_.postKeyEvent(shortcut.keyCode, shortcut.flags, pid);

    std::optional<InputSourceReading> after;
    // Runs whether or not the key was posted, so a failed post does not leave the user on the
    // temporary layout. The wait before switching back is needed only after a real post: changing
    // the layout too soon could alter how the key is read.
    if (switched) {
        if (posted) runtime_.sleepMicros(runtime_.inputSourceSettleMicros);
        runtime_.selectInputSource(switched->previousID);
        after = runtime_.currentInputSource();
    }

    // Tested only after the layout has been selected back, so that the message can say which
    // source is active now.
    if (!posted) {
        std::string message = "Failed to post CGEvent for " + operation;
        if (switched) {
            const auto& prev = switched->previousID;
            if (readsAs(after, prev))
                message += ". The input source was switched to " + switched->selectedID + " for the key and reads " +
                           prev + " again.";
            else
                message += ". The input source was switched to " + switched->selectedID +
                           " for the key and could not be selected back: it reads " + idOr(after, "unreadable") +
                           ", not " + prev + ". Select " + prev + " again.";
        }
        return ChannelResult::error(attachFrontmostEvidence(message, observed));
    }

    json fields = {{"operation", operation}, {"method", "cgevent"}, {"sent", true}};
    addFrontmostFields(fields, observed);
    if (switched) {
        const auto& prev = switched->previousID;
        // Taken from the reading rather than from the select call. A failed restore does not turn
        // the result into an error, because the key did go out; it adds a hint telling the user
        // which source to select.
        bool restored = readsAs(after, prev);
        layoutFields["input_source_switched"] = true;
        layoutFields["input_source_before"] = prev;
        layoutFields["input_source_switched_to"] = switched->selectedID;
        layoutFields["input_source_restored"] = restored;
        layoutFields["input_source_after"] = idOrNull(after);
        if (!restored)
            layoutFields["hint"] = "The key went out under " + switched->selectedID + ", selected in place of " + prev +
                                   " because " + prev + " is not ASCII-capable. Selecting " + prev +
                                   " again did not read back: the input source reads " + idOr(after, "unreadable") +
                                   ". Select " + prev + " again.";
    }
    for (auto it = layoutFields.begin(); it != layoutFields.end(); ++it) fields[it.key()] = it.value();
    channelLog(ChannelLogLevel::debug, kCGEventSubsystem,
               "Posted key " + std::to_string(shortcut.keyCode) + " flags " + std::to_string(shortcut.flags) +
                   " to PID " + std::to_string(pid));
    // Posting a key does not show that Logic Pro acted on it, so the best outcome reported here is
    // an unverified success.
    return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
}

// ---- Go To Position ----

std::optional<std::vector<CGEventChannel::Shortcut>> CGEventChannel::goToPositionKeySequence(const std::string& position) {
    // Key codes for the characters a position may contain; the colon needs shift. Key 47 types a
    // dot here but is also the fast forward shortcut, one reason why these keys may be sent only
    // once the dialog has the keyboard.
    static const std::map<char32_t, Shortcut> keys{
        {U'0', {29, 0}}, {U'1', {18, 0}}, {U'2', {19, 0}}, {U'3', {20, 0}}, {U'4', {21, 0}}, {U'5', {23, 0}},
        {U'6', {22, 0}}, {U'7', {26, 0}}, {U'8', {28, 0}}, {U'9', {25, 0}}, {U'.', {47, 0}}, {U':', {41, shiftFlag}}};
    std::vector<Shortcut> sequence{shortcuts().at("transport.goto_position")};
    for (char32_t cp : unicode::decode(position)) {
        auto it = keys.find(cp);
        // One unsupported character, such as a space, rejects the whole position, so a shortened
        // one is never typed.
        if (it == keys.end()) return std::nullopt;
        sequence.push_back(it->second);
    }
    sequence.push_back({returnKeyCode, 0});
    return sequence;
}

CGEventChannel::ScreenReading CGEventChannel::readScreen(const std::set<std::int64_t>& baseline, PID pid) {
    // An unset title callback gives an empty title list. The window list, the focused process and
    // the titles are fetched anew on each call, so every poll judges the current screen.
    return PostLeafScreenReading::read(baseline, pid, runtime_.onScreenWindowList(), runtime_.focusedApplicationPID(),
                                       runtime_.goToPositionDialogTitles ? runtime_.goToPositionDialogTitles()
                                                                         : std::vector<std::string>{},
                                       runtime_.windowLevels);
}

CGEventChannel::DialogOutcome CGEventChannel::openGoToPositionDialog(const Shortcut& opener, PID pid) {
    DialogOutcome outcome;
    auto list = runtime_.onScreenWindowList();
    if (!list) {
        outcome.reason = "window_list_unreadable";
        return outcome;
    }
    // The window numbers must be collected before the opener is posted. They let the later
    // readings tell a window that the key opened from those already on screen; without a readable
    // list the key is not sent at all.
    std::set<std::int64_t> baseline;
    for (const auto& entry : LogicOnScreenWindows::entries(*list, pid)) baseline.insert(entry.number);
    if (!runtime_.postKeyEvent(opener.keyCode, opener.flags, pid)) {
        outcome.kind = DialogOutcome::Kind::openerNotPosted;
        return outcome;
    }
    outcome.openerPosted = true;
    // The first reading is taken at once and a wait follows each one that does not settle the
    // matter. With a limit of 30 and 100 ms per wait, that makes up to 31 readings and about 3
    // seconds of waiting.
    for (int counter = 0;; ++counter) {
        ScreenReading reading = readScreen(baseline, pid);
        // Stored before any exit below, so failures after the opener also carry the last reading
        // as evidence.
        outcome.reading = reading;
        using R = ScreenReading;
        // All three conditions must hold in the same reading. A dialog that is recognised while a
        // menu is open, or while the keyboard belongs elsewhere, could not be trusted to receive
        // the digits, so polling goes on.
        if (reading.dialog == R::Dialog::identifiedOurs && reading.menu == R::Menu::closed &&
            reading.logicOwnsKeyboard == true) {
            outcome.kind = DialogOutcome::Kind::opened;
            outcome.polls = counter;
            return outcome;
        }
        if (reading.menu == R::Menu::unreadable) {
            outcome.reason = "window_list_unreadable";
            return outcome;
        }
        // A new window that is not recognised as the dialog ends the attempt at once, since typed
        // digits and Return could act on it.
        if (reading.dialog == R::Dialog::unidentified) {
            outcome.reason = "unidentified_window_appeared";
            return outcome;
        }
        if (reading.dialog == R::Dialog::unreadable) {
            outcome.reason = "window_list_unreadable";
            return outcome;
        }
        if (counter == goToPositionPollLimit) {
            // The reason separates a dialog that appeared but never became ready for typing from
            // one that was never seen.
            outcome.reason = reading.dialog == R::Dialog::identifiedOurs ? "dialog_not_typable" : "dialog_not_observed";
            return outcome;
        }
        runtime_.sleepMicros(goToPositionPollMicros);
    }
}

std::size_t CGEventChannel::typeKeySequence(const std::vector<Shortcut>& keys, PID pid) {
    std::size_t posted = 0;
    for (const auto& key : keys) {
        // The pause falls between keys, not before the first: eight keys need seven pauses of 20
        // ms, 140 ms in all.
        if (posted > 0) runtime_.sleepMicros(interKeyMicros);
        // Stops at the first failure instead of skipping the key. If the dot of "1.2" failed and
        // typing went on, the dialog would receive "12", a different position.
        if (!runtime_.postKeyEvent(key.keyCode, key.flags, pid)) break;
        ++posted;
    }
    return posted;
}

ChannelResult CGEventChannel::goToPosition(const ChannelParams& params, PID pid) {
    const std::string operation = "transport.goto_position";
    // "position" wins over "time" when both are given, and with neither the target is the start,
    // 1.1.1.1.
    std::string position = "1.1.1.1";
    if (auto it = params.find("position"); it != params.end())
        position = it->second;
    else if (auto t = params.find("time"); t != params.end())
        position = t->second;
    // Built before permission and focus are checked, so a malformed position is rejected without
    // activating Logic Pro or posting anything.
    auto sequence = goToPositionKeySequence(position);
    if (!sequence) return ChannelResult::error("Unsupported position format for CGEvent fallback: " + position);
    if (auto refusal = postAccessRefusal(operation)) return *refusal;
    auto observed = prepareFrontmost();
    if (!FrontmostGate::allowsSyntheticKeys(observed.preparation)) return frontmostRefusal(operation, observed);

    const Shortcut opener = sequence->front();
    auto outcome = openGoToPositionDialog(opener, pid);
    const std::string sequenceFailure = "Failed to post CGEvent sequence for " + operation;

    if (outcome.kind == DialogOutcome::Kind::openerNotPosted)
        return ChannelResult::error(attachFrontmostEvidence(sequenceFailure, observed));

    if (outcome.kind == DialogOutcome::Kind::opened) {
        // The opener has already been posted by openGoToPositionDialog() and must not be sent
        // twice. The sequence holds at least the opener and Return, so this range is never empty.
        std::vector<Shortcut> rest(sequence->begin() + 1, sequence->end());
        std::size_t typed = typeKeySequence(rest, pid);
        if (typed == rest.size()) {
            json fields = {{"operation", operation},
                           {"method", "cgevent"},
                           {"position", position},
                           {"sent", true},
                           {"dialog_observation", {{"polls", outcome.polls}, {"read", outcome.reading->evidence()}}}};
            addFrontmostFields(fields, observed);
            return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
        }
        // The opener and part of the position went out: say exactly what, and keep any other channel from
        // acting on a dialog that may now hold half a position.
        json posted = json::array({keyJSON(opener)});
        // Counts keys, not single down and up events. If three of eight remaining keys went out,
        // posted_keys lists four entries with the opener and events_posted is 4.
        for (std::size_t i = 0; i < typed; ++i) posted.push_back(keyJSON(rest[i]));
        json extras = {{"operation", operation},
                       {"method", "cgevent"},
                       {"position", position},
                       {"events_posted", 1 + typed},
                       {"posted_keys", posted},
                       {"write_attempted", true},
                       {"safe_to_retry", false},
                       {"fallback_unsafe", true}};
        return ChannelResult::error(
            attachFrontmostEvidence(envelope::failure("ax_write_failed", sequenceFailure, extras), observed));
    }

    // Two situations end here. If the opener went out, its effect is unknown and the user must
    // look at the windows first; if the window list failed beforehand, nothing was sent and a
    // plain retry is fine.
    std::string hint =
        outcome.openerPosted
            ? "The Go To Position key was posted, but the dialog was not read on screen (" + outcome.reason +
                  "), so the position and Return were not typed. Whatever the key did is unobserved: read Logic's "
                  "windows before retrying, and close a Go To Position dialog that appeared late."
            : "The window list did not read before the Go To Position key, so a dialog could not have been told "
              "apart from what was already on screen. Nothing was posted; retry.";
    // The opener flag drives the retry fields together: once it was posted, write_attempted and
    // fallback_unsafe are true and safe_to_retry is false. Before that, all three are reversed.
    json extras = {{"operation", operation},
                   {"method", "cgevent"},
                   {"position", position},
                   {"reason", outcome.reason},
                   {"events_posted", outcome.openerPosted ? 1 : 0},
                   {"dialog_opener_posted", outcome.openerPosted},
                   {"dialog_observation", outcome.reading ? outcome.reading->evidence() : json(nullptr)},
                   // Once the opener is out, a write has been attempted: the key itself may open the dialog late.
                   {"write_attempted", outcome.openerPosted},
                   {"safe_to_retry", !outcome.openerPosted},
                   {"fallback_unsafe", outcome.openerPosted}};
    if (outcome.openerPosted) extras["posted_keys"] = json::array({keyJSON(opener)});
    // Records the preparation even when there was no observation, a case in which
    // attachFrontmostEvidence() returns the text unchanged.
    addFrontmostFields(extras, observed);
    return ChannelResult::error(
        attachFrontmostEvidence(envelope::failure("dialog_not_found", hint, extras), observed));
}

} // namespace corvane
