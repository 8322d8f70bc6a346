/*
 * Triggers Logic Pro commands and sends raw MIDI through the transport given in the runtime.
 * execute sends operations named midi.*.keycmd to executeDirectSend, which checks parameters and
 * builds the messages; other names are looked up in mappingTable and go out as a controller press
 * and release on channel 16. Nothing is read back, so even a successful send is answered as
 * unverified. execute counts the calls in flight, and stop raises stopping_ and waits for that
 * count to reach zero; held notes watch the same flag through interrupted.
 */
#include "Corvane/Channels/MIDI/MIDIKeyCommandsChannel.hpp"

#include "Corvane/Channels/UnicodeText.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using nlohmann::json;
using NoteSequenceParser::parseDecimal;

namespace {

constexpr auto keycmdLog = Log::Subsystem::keycmd;

// Bounds are inclusive. Absent, unreadable and out-of-range values all give nullopt, so callers
// answer them with one hint that names the accepted ranges.
std::optional<std::int64_t> ranged(const ChannelParams& params, const std::string& key, std::int64_t low,
                                   std::int64_t high) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    auto value = parseDecimal(it->second);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Absent or unreadable gives the default, and the hold is capped rather than refused.
std::int64_t holdMs(const ChannelParams& params, std::int64_t fallback) {
    auto it = params.find("duration_ms");
    // The sign is tested before parsing so that a negative hold never reaches the unsigned wait:
    // "-5" gives the fallback, while "45000" is cut to 30000.
    if (it == params.end() || it->second.starts_with("-")) return fallback;
    auto value = parseDecimal(it->second);
    if (!value) return fallback;
    return std::min<std::int64_t>(*value, 30000);
}

// Used for requests refused over their parameters or their name, before any MIDI has gone out.
ChannelResult invalid(const std::string& operation, const std::string& hint) {
    return ChannelResult::error(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, hint,
                                                              json{{"operation", operation}}));
}

// Success here means only that the transport took the bytes, hence the unverified contract with
// sendOnlyNoReadback. The operation and via keys are written last and replace any of the same name
// in extra.
ChannelResult sent(const std::string& operation, json extra) {
    extra["operation"] = operation;
    extra["via"] = "midi-keycmd-direct-send";
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::sendOnlyNoReadback, extra));
}

// Every failed send of the direct operations shares one error code, so the hint and the extra
// fields, such as note_on_sent, are what tell a caller how far the operation got.
ChannelResult sendFailure(const std::string& operation, const std::string& hint, json extra = json::object()) {
    extra["operation"] = operation;
    return ChannelResult::error(HonestContract::encodeFailure(HonestContract::FailureError::axWriteFailed, hint, extra));
}

} // namespace

// Maps an operation to the controller number sent on channel 16. Each number is used once and fits
// in seven bits. Logic reacts only to the numbers its key commands are bound to, so changing one
// here breaks existing bindings. The static table is built once, on first use, and is only read
// afterwards.
const std::map<std::string, std::uint8_t>& MIDIKeyCommandsChannel::mappingTable() {
    static const std::map<std::string, std::uint8_t> table = {
        {"track.create_audio", 20},         {"track.create_instrument", 21},   {"track.create_external_midi", 22},
        {"track.duplicate", 23},            {"track.delete", 24},              {"track.create_stack", 25},
        {"track.create_drummer", 26},       {"edit.undo", 30},                 {"edit.redo", 31},
        {"edit.cut", 32},                   {"edit.copy", 33},                 {"edit.paste", 34},
        {"edit.select_all", 35},            {"edit.bounce_in_place", 37},      {"nav.goto_marker", 38},
        {"nav.create_marker", 39},          {"edit.join", 43},                 {"edit.toggle_step_input", 44},
        {"nav.zoom_to_fit", 46},            {"nav.set_zoom_level", 47},        {"view.toggle_step_editor", 48},
        {"view.toggle_mixer", 50},          {"view.toggle_piano_roll", 51},    {"view.toggle_smart_controls", 54},
        {"view.toggle_library", 55},        {"view.toggle_inspector", 56},     {"view.toggle_automation", 57},
        {"view.toggle_plugin_windows", 58}, {"view.toggle_score_editor", 59},  {"project.save", 60},
        {"project.save_as", 61},            {"project.bounce", 62},            {"transport.toggle_cycle", 72},
        {"transport.capture_recording", 73}, {"automation.set_mode", 84},      {"automation.toggle_view", 85},
        {"note.up_semitone", 90},           {"note.down_semitone", 91},        {"note.up_octave", 92},
        {"note.down_octave", 93},           {"edit.delete", 94},               {"edit.split", 95},
        {"edit.normalize", 96},             {"edit.duplicate", 97},            {"transport.toggle_metronome", 98},
        {"transport.toggle_count_in", 99},
    };
    return table;
}

MIDIKeyCommandsChannel::MIDIKeyCommandsChannel(Runtime runtime) : runtime_(std::move(runtime)) {}

// Succeeds only if the transport starts; its error text is passed on unchanged. The stop flag is
// cleared first, so that holds in later calls are not cut short by it.
std::expected<void, ChannelStartError> MIDIKeyCommandsChannel::start() {
    stopping_ = false;
    if (auto started = runtime_.transport.start(); !started) return std::unexpected(ChannelStartError{started.error()});
    auto status = runtime_.transport.status();
    Log::info("MIDIKeyCommands channel started (" + std::to_string(mappingTable().size()) + " commands mapped) \u2014 " +
                  status.detail,
              keycmdLog);
    return {};
}

// Returns once no execute call is running. The order matters: the flag goes up before the wait,
// because a call may be holding a note for up to 30 seconds and would otherwise keep this waiting
// as long.
void MIDIKeyCommandsChannel::stop() {
    stopping_ = true;
    {
        std::unique_lock lock(callsMutex_);
        // The predicate is tested under callsMutex_, which also guards the counter, so a call that
        // finishes just before the wait is not missed.
        callsDone_.wait(lock, [this] { return callsInFlight_ == 0; });
    }
    // Lowered again only after the last call has left; sooner, a held note could miss the
    // interruption.
    stopping_ = false;
    Log::info("MIDIKeyCommands channel stopped", keycmdLog);
}

// Separates a working transport from confirmed bindings. A transport that is not ready is
// unhealthy; a ready one is healthy either way, but counts as runtimeReady only after the
// operator's approval and otherwise as manualValidationRequired, since the channel cannot see
// whether Logic has the bindings.
ChannelHealth MIDIKeyCommandsChannel::healthCheck() {
    auto status = runtime_.transport.status();
    if (!status.ready) return {false, std::nullopt, status.detail, ChannelVerificationStatus::unavailable};
    // The callback is optional, and calling an empty std::function throws, so it is tested first;
    // without it the preset counts as not approved.
    if (runtime_.isApproved && runtime_.isApproved())
        return {true, std::nullopt, status.detail + ". Logic Key Commands preset approved by operator",
                ChannelVerificationStatus::runtimeReady};
    return {true, std::nullopt,
            "Port: Corvane-KeyCmd-Internal \u2014 " + status.detail +
                ". Manual MIDI Learn required \u2014 see docs/SETUP.md \u00a74. Effectively keycmd-only (no working "
                "non-keycmd fallback on Logic 12.2): edit.delete, edit.duplicate, edit.normalize, nav.goto_marker, "
                "transport.capture_recording, view.toggle_inspector, view.toggle_step_editor. Other preset ops have an "
                "AX/MCU/AppleScript/CGEvent fallback and do not require keycmd binding. Orphans (in mappingTable + "
                "routingTable but no MCP tool exposes a call path): automation.set_mode, note.up_semitone, "
                "note.up_octave, note.down_semitone, note.down_octave, view.toggle_smart_controls, "
                "view.toggle_plugin_windows, view.toggle_automation (CC 57; distinct from automation.toggle_view CC "
                "85), track.create_stack. Tracked in NG6 follow-up.",
            ChannelVerificationStatus::manualValidationRequired};
}

std::expected<void, std::string> MIDIKeyCommandsChannel::send(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> message(bytes);
    return runtime_.transport.send(message);
}

// True during stop or once the current request is cancelled. A runtime without a cancellation
// callback is interrupted by stop alone.
bool MIDIKeyCommandsChannel::interrupted() const {
    return stopping_ || (runtime_.requestCancelled && runtime_.requestCancelled());
}

// Sets a deadline on the runtime's clock and hands it the interruption test, so that a hold can
// end early. It does not report which of the two ended it; callers send their note-offs in both
// cases.
void MIDIKeyCommandsChannel::wait(std::uint64_t milliseconds) {
    runtime_.clock.sleepUntil(runtime_.clock.nowNanos() + milliseconds * nanosPerMilli, [this] { return interrupted(); });
}

ChannelResult MIDIKeyCommandsChannel::execute(const std::string& operation, const ChannelParams& params) {
    {
        // Counted before any work starts, so that stop waits for this call from its first send
        // onwards.
        std::lock_guard lock(callsMutex_);
        ++callsInFlight_;
    }
    ChannelResult result;
    // Both the prefix and the suffix must match; any other name, known or not, goes on to the
    // table lookup.
    if (operation.starts_with("midi.") && operation.ends_with(".keycmd")) {
        result = executeDirectSend(operation, params);
    } else if (auto it = mappingTable().find(operation); it == mappingTable().end()) {
        result = ChannelResult::error("No MIDI Key Command mapping for: " + operation);
    } else {
        const std::uint8_t cc = it->second;
        // A mapped command is a bare trigger, and params play no part in it. For edit.undo,
        // controller 30, the bytes are BF 1E 7F for the press and BF 1E 00 for the release, BF
        // being a control change on channel 16. The release is tried only if the press was sent,
        // and a failure of either is reported as an error.
        auto pressed = send({0xBF, cc, 0x7F});
        if (pressed) pressed = send({0xBF, cc, 0x00});
        if (!pressed)
            result = ChannelResult::error("Failed to send key command for " + operation + ": " + pressed.error());
        else
            result = ChannelResult::success(HonestContract::encodeUnverified(
                HonestContract::UnverifiedReason::Case::readbackUnavailable,
                json{{"operation", operation},
                     {"method", "midi_key_command"},
                     {"cc", cc},
                     {"channel", 16},
                     {"raw", "Key command triggered: " + operation + " (CC " + std::to_string(cc) + " CH 16)"}}));
    }
    {
        std::lock_guard lock(callsMutex_);
        --callsInFlight_;
    }
    // Notified after the lock is released, so that a waiting stop can take the mutex at once and
    // test the count.
    callsDone_.notify_all();
    return result;
}

// Answers each direct operation after checking all its parameters, so a refused request sends
// nothing. Channels are wire values from 0 to 15, unlike the 1-based channel 16 reported for
// mapped commands, and can therefore be combined with the status nibble by a plain OR.
ChannelResult MIDIKeyCommandsChannel::executeDirectSend(const std::string& op, const ChannelParams& params) {
    auto failed = [&](const std::string& error) { return sendFailure(op, "KeyCmd transport send failed: " + error); };
    if (op == "midi.send_cc.keycmd") {
        auto controller = ranged(params, "controller", 0, 127), value = ranged(params, "value", 0, 127),
             channel = ranged(params, "channel", 0, 15);
        if (!controller || !value || !channel)
            return invalid(op, "send_cc.keycmd requires controller (0-127), value (0-127), channel (0-15 wire byte)");
        if (auto s = send({std::uint8_t(0xB0 | *channel), std::uint8_t(*controller), std::uint8_t(*value)}); !s)
            return failed(s.error());
        return sent(op, {{"controller", *controller}, {"value", *value}, {"channel_wire", *channel}});
    }
    if (op == "midi.send_note.keycmd") return sendNote(op, params);
    if (op == "midi.send_chord.keycmd") return sendChord(op, params);
    if (op == "midi.send_program_change.keycmd") {
        auto program = ranged(params, "program", 0, 127), channel = ranged(params, "channel", 0, 15);
        if (!program || !channel)
            return invalid(op, "send_program_change.keycmd requires program (0-127) and channel (0-15 wire byte)");
        if (auto s = send({std::uint8_t(0xC0 | *channel), std::uint8_t(*program)}); !s) return failed(s.error());
        return sent(op, {{"program", *program}, {"channel_wire", *channel}});
    }
    if (op == "midi.send_pitch_bend.keycmd") {
        auto value = ranged(params, "value", 0, 16383), channel = ranged(params, "channel", 0, 15);
        if (!value || !channel)
            return invalid(op, "send_pitch_bend.keycmd requires value (0..16383, center=8192) and channel (0-15 wire byte)");
        // Splits the 14-bit value into two data bytes, low seven bits first: 8192 goes out as 00
        // 40. The range check keeps the upper part at or below 127.
        if (auto s = send({std::uint8_t(0xE0 | *channel), std::uint8_t(*value & 0x7F), std::uint8_t(*value >> 7)}); !s)
            return failed(s.error());
        return sent(op, {{"value", *value}, {"channel_wire", *channel}});
    }
    if (op == "midi.send_aftertouch.keycmd") {
        // The presence of value decides, not its validity: an unreadable value is refused even
        // when pressure holds a good number.
        auto value = params.contains("value") ? ranged(params, "value", 0, 127) : ranged(params, "pressure", 0, 127);
        auto channel = ranged(params, "channel", 0, 15);
        if (!value || !channel)
            return invalid(op, "send_aftertouch.keycmd requires value (0-127) and channel (0-15 wire byte)");
        if (auto s = send({std::uint8_t(0xD0 | *channel), std::uint8_t(*value)}); !s) return failed(s.error());
        return sent(op, {{"value", *value}, {"channel_wire", *channel}});
    }
    if (op == "midi.play_sequence.keycmd") return playSequence(op, params);
    return invalid(op, "Unknown midi.*.keycmd operation: " + op);
}

// Sends the note-on, holds for the duration and sends the note-off, all on the calling thread, so
// the call takes as long as the note sounds.
ChannelResult MIDIKeyCommandsChannel::sendNote(const std::string& op, const ChannelParams& params) {
    auto note = ranged(params, "note", 0, 127), velocity = ranged(params, "velocity", 0, 127),
         channel = ranged(params, "channel", 0, 15);
    if (!note || !velocity || !channel)
        return invalid(op, "send_note.keycmd requires note (0-127), velocity (0-127), channel (0-15 wire byte)");
    const auto duration = holdMs(params, 250);
    const std::uint8_t ch = static_cast<std::uint8_t>(*channel), n = static_cast<std::uint8_t>(*note);
    if (auto on = send({std::uint8_t(0x90 | ch), n, std::uint8_t(*velocity)}); !on)
        return sendFailure(op, "KeyCmd transport send failed: " + on.error());
    // May return early on stop or cancellation. The note-off below is sent regardless, as the note
    // would otherwise keep sounding.
    wait(static_cast<std::uint64_t>(duration));
    // A lost note-off leaves a hanging note, so it is tried once more. The outcome of the second
    // try is not looked at: the answer is a failure with the first error.
    if (auto off = send({std::uint8_t(0x80 | ch), n, 0}); !off) {
        (void)send({std::uint8_t(0x80 | ch), n, 0});
        return sendFailure(op, "KeyCmd transport note-off send failed after note-on: " + off.error(),
                           {{"note_off_failed", true}, {"note_on_sent", true}});
    }
    return sent(op, {{"note", *note}, {"velocity", *velocity}, {"channel_wire", *channel}, {"duration_ms", duration}});
}

// Plays up to 24 notes together with one velocity, channel and duration. The list, velocity and
// channel are all checked before the first note-on, so a refused chord makes no sound.
ChannelResult MIDIKeyCommandsChannel::sendChord(const std::string& op, const ChannelParams& params) {
    std::vector<std::int64_t> notes;
    auto text = params.contains("notes") ? params.at("notes") : std::string();
    std::size_t start = 0;
    // The <= lets an empty text or a trailing comma give one last empty piece; start is then equal
    // to size(), which substr still accepts. The loop ends at the piece that has no comma after
    // it.
    while (start <= text.size()) {
        auto at = text.find(',', start);
        auto piece = unicode::trimInlineWhitespace(
            std::string_view(text).substr(start, at == std::string::npos ? std::string::npos : at - start));
        // Pieces that do not parse are left out rather than refused, so "60,x,64" plays notes 60
        // and 64.
        if (auto v = parseDecimal(piece)) notes.push_back(*v);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    bool notesOK = !notes.empty() && notes.size() <= 24;
    // Checked on the 64-bit values, before the casts to a byte below, where 316 would turn into
    // 60.
    for (auto n : notes) notesOK = notesOK && n >= 0 && n <= 127;
    if (!notesOK) return invalid(op, "send_chord.keycmd 'notes' must be 1..24 ints in 0..127 (CSV)");
    auto velocity = ranged(params, "velocity", 0, 127), channel = ranged(params, "channel", 0, 15);
    if (!velocity || !channel)
        return invalid(op, "send_chord.keycmd requires velocity (0-127) and channel (0-15 wire byte)");
    const auto duration = holdMs(params, 500);
    const std::uint8_t ch = static_cast<std::uint8_t>(*channel);
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (auto on = send({std::uint8_t(0x90 | ch), std::uint8_t(notes[i]), std::uint8_t(*velocity)}); !on) {
            // Notes already sounding are released before the failure is answered.
            for (std::size_t k = 0; k < i; ++k) (void)send({std::uint8_t(0x80 | ch), std::uint8_t(notes[k]), 0});
            return sendFailure(op, "KeyCmd transport send failed: " + on.error());
        }
    // As in sendNote, the hold may be cut short, but the note-offs still follow.
    wait(static_cast<std::uint64_t>(duration));
    std::size_t failedOffs = 0;
    std::optional<std::string> first;
    // One failure does not end the loop: every note gets its note-off, the failures are counted
    // and the first error is kept for the answer.
    for (auto n : notes)
        if (auto off = send({std::uint8_t(0x80 | ch), std::uint8_t(n), 0}); !off) {
            ++failedOffs;
            if (!first) first = off.error();
        }
    if (first) {
        // Sends all the note-offs again, including those that went through, since a repeated
        // note-off does no harm. The count in the answer covers the first round only.
        for (auto n : notes) (void)send({std::uint8_t(0x80 | ch), std::uint8_t(n), 0});
        return sendFailure(op, "KeyCmd transport note-off send failed after chord note-ons: " + *first,
                           {{"note_off_failed", true}, {"failed_note_off_count", failedOffs}, {"note_on_count", notes.size()}});
    }
    return sent(op, {{"note_count", notes.size()}, {"channel_wire", *channel}, {"duration_ms", duration}});
}

// Checks the note list in stages, each with its own hint, before anything is played: text present,
// parsed, not empty, at most 256 notes, and within the parser's real-time caps.
ChannelResult MIDIKeyCommandsChannel::playSequence(const std::string& op, const ChannelParams& params) {
    auto text = params.contains("notes") ? params.at("notes") : std::string();
    if (text.empty()) return invalid(op, "play_sequence.keycmd 'notes' must be 'pitch,offsetMs,durMs[,vel[,ch]];...'");
    auto parsed = NoteSequenceParser::parse(text);
    if (!parsed) return invalid(op, "play_sequence.keycmd: " + parsed.error().description());
    if (parsed->empty()) return invalid(op, "play_sequence.keycmd 'notes' parsed empty");
    if (parsed->size() > 256)
        return invalid(op, "play_sequence.keycmd 'notes' count must be \u2264 256 (got " + std::to_string(parsed->size()) +
                               ")");
    // The result is inverted compared with parse: a value is the reason for refusal, and an empty
    // optional lets the sequence through.
    if (auto capped = NoteSequenceParser::checkRealtimeCaps(*parsed)) return invalid(op, "play_sequence.keycmd: " + *capped);
    auto& transport = runtime_.transport;
    // std::string is the error type of the transport's send. The player is given the same clock
    // and interruption test that wait uses.
    auto outcome = playNoteSequence<std::string>(
        *parsed, [&transport](std::span<const std::uint8_t> bytes) { return transport.send(bytes); }, runtime_.clock,
        [this] { return interrupted(); });
    // A failed note-on is answered ahead of failed note-offs, so when both occurred only the
    // note-on error is reported.
    if (outcome.noteOnFailure) return sendFailure(op, "KeyCmd transport send failed: " + *outcome.noteOnFailure);
    if (outcome.firstNoteOffFailure)
        return sendFailure(op, "KeyCmd transport note-off send failed after sequence note-ons: " + *outcome.firstNoteOffFailure,
                           {{"note_off_failed", true},
                            {"failed_note_off_count", outcome.failedNoteOffs},
                            {"note_on_count", parsed->size()}});
    return sent(op, {{"note_count", parsed->size()}});
}

} // namespace corvane
