/*
 * Turns named operations with string parameters into MIDI messages for an engine and answers with
 * a result envelope or a refusal text. A call enters through execute, which counts it as in
 * flight, and run then checks the engine, the name and the parameters before the first byte is
 * sent. Note operations occupy the caller for their whole duration in a wait that can be
 * interrupted. Stopping sets a flag, waits for the count to reach zero and then stops the engine.
 * Nothing is read back from Logic Pro, so a completed send is reported as unverified.
 */
#include "Corvane/Channels/MIDI/CoreMIDIChannel.hpp"

#include "Corvane/Channels/UnicodeText.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace corvane {

using nlohmann::json;
using NoteSequenceParser::parseDecimal;

namespace {

constexpr auto midiLog = Log::Subsystem::midi;

std::optional<std::string> param(const ChannelParams& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// Both bounds are inclusive. Missing, unparsable and out-of-range text all give nullopt, so the
// callers' refusal texts have to cover the three cases together.
std::optional<std::int64_t> ranged(const std::optional<std::string>& text, std::int64_t low, std::int64_t high) {
    if (!text) return std::nullopt;
    auto value = parseDecimal(*text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// MIDI data bytes have seven bits, hence 127 as the upper bound. The range check comes first, so
// the cast cannot lose anything.
std::optional<std::uint8_t> dataByte(const ChannelParams& params, const std::string& key) {
    auto v = ranged(param(params, key), 0, 127);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// The velocity or the channel: absent gives the default, anything else must be in range.
std::optional<std::uint8_t> optionalByte(const ChannelParams& params, const std::string& key, std::uint8_t fallback,
                                         std::int64_t high) {
    auto text = param(params, key);
    // The fallback is returned unchecked, so callers must pass one that lies within the range.
    if (!text) return fallback;
    auto v = ranged(text, 0, high);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

std::optional<std::int64_t> durationMs(const ChannelParams& params, const std::string& key, std::int64_t fallback) {
    auto text = param(params, key);
    if (!text) return fallback;
    if (text->starts_with("-")) return std::nullopt;
    // The upper bound limits how long a single note or chord holds the calling thread to about 30
    // seconds.
    return ranged(text, 1, 30000);
}

ChannelResult refuse(std::string text) { return ChannelResult::error(std::move(text)); }

// The details are written last, so a member named "operation" or "legacy_message" among them would
// replace the standard one.
ChannelResult sentResult(const std::string& operation, const std::string& message, json details) {
    json extra = {{"operation", operation}, {"legacy_message", message}};
    for (auto& [key, value] : details.items()) extra[key] = value;
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::sendOnlyNoReadback, extra));
}

// A stopped engine maps to portUnavailable and a malformed SysEx to invalidParams. Other engine
// errors share axWriteFailed, so the hint text is what tells them apart.
ChannelResult sendFailureResult(const std::string& operation, const MIDIEngineError& error) {
    auto code = error.kind == MIDIEngineError::Kind::notRunning     ? HonestContract::FailureError::portUnavailable
                : error.kind == MIDIEngineError::Kind::invalidSysEx ? HonestContract::FailureError::invalidParams
                                                                    : HonestContract::FailureError::axWriteFailed;
    return ChannelResult::error(HonestContract::encodeFailure(
        code, "CoreMIDI send failed for " + operation + ": " + error.description(),
        json{{"operation", operation}, {"channel", "CoreMIDI"}}));
}

// Parses a comma-separated list, with spaces around the numbers allowed: "60, 64,67" gives three
// notes. One bad entry refuses the whole list, as in "60,200", so a chord is not sounded in part.
// Duplicates are kept and count towards the limit of 24.
std::optional<std::vector<std::uint8_t>> chordNotes(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::uint8_t> notes;
    std::size_t start = 0;
    while (true) {
        auto at = text->find(',', start);
        auto piece = unicode::trimWhitespaceAndNewlines(
            std::string_view(*text).substr(start, at == std::string::npos ? std::string::npos : at - start));
        auto v = ranged(piece, 0, 127);
        if (!v) return std::nullopt;
        notes.push_back(static_cast<std::uint8_t>(*v));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    if (notes.empty() || notes.size() > 24) return std::nullopt;
    return notes;
}

// Maps an operation to its MMC command byte and its result message. Several names share a byte:
// "mmc.play" and "transport.play" both send 0x02 and differ in the message. The keys also serve
// isKnownOperation, so an entry added here is accepted and sent without further changes.
const std::map<std::string, std::pair<std::uint8_t, std::string>>& mmcCommands() {
    static const std::map<std::string, std::pair<std::uint8_t, std::string>> table = {
        {"mmc.play", {0x02, "MMC play"}},
        {"mmc.stop", {0x01, "MMC stop"}},
        {"mmc.pause", {0x09, "MMC pause"}},
        {"mmc.record_strobe", {0x06, "MMC record strobe"}},
        {"mmc.record_exit", {0x07, "MMC record exit"}},
        {"transport.play", {0x02, "MMC play sent"}},
        {"transport.stop", {0x01, "MMC stop sent"}},
        {"transport.record", {0x06, "MMC record strobe"}},
    };
    return table;
}

// The check in run depends on this list being exact. What no branch there handles falls through to
// the SysEx code at the end, so a name added here without its own branch would be treated as
// midi.send_sysex.
bool isKnownOperation(const std::string& operation) {
    static const std::set<std::string> names = {
        "midi.send_cc",   "midi.send_program_change", "midi.send_pitch_bend", "midi.send_aftertouch",
        "midi.get_input_state", "transport.goto_position", "midi.send_note", "midi.send_chord",
        "midi.play_sequence", "midi.step_input", "midi.send_sysex", "mmc.locate",
        "midi.list_ports", "midi.create_virtual_port"};
    return names.contains(operation) || mmcCommands().contains(operation);
}

} // namespace

CoreMIDIChannel::CoreMIDIChannel(Runtime runtime) : runtime_(std::move(runtime)) {}

std::expected<void, ChannelStartError> CoreMIDIChannel::start() {
    // Cleared before the engine starts so that a channel that was stopped can be started again;
    // with the flag still set, run would refuse its calls.
    stopping_ = false;
    if (auto started = runtime_.engine->startIfNeeded(); !started)
        return std::unexpected(ChannelStartError{started.error().description()});
    Log::info("CoreMIDIChannel started", midiLog);
    return {};
}

void CoreMIDIChannel::stop() {
    // Calls in flight see the stop, send their pending note-offs at once and finish; only then does
    // the source go, so no note is left sounding in Logic Pro.
    stopping_ = true;
    {
        // A call that arrives during this wait still counts itself, but run sees the flag and
        // refuses it quickly, so the count can drain. The predicate also covers spurious wakeups.
        std::unique_lock lock(callsMutex_);
        callsDone_.wait(lock, [this] { return callsInFlight_ == 0; });
    }
    runtime_.engine->stop();
    Log::info("CoreMIDIChannel stopped", midiLog);
}

// Healthy means that the engine runs and has a non-zero client, the same condition run applies.
// Otherwise the detail carries the recorded startup failure, or a general text when there is none.
ChannelHealth CoreMIDIChannel::healthCheck() {
    if (runtime_.engine->isRunning() && runtime_.engine->client() != 0)
        return {true, std::nullopt, "CoreMIDI client active, virtual ports created",
                ChannelVerificationStatus::runtimeReady};
    auto failure = runtime_.engine->startupFailure();
    return {false, std::nullopt,
            failure ? "CoreMIDI startup refused: " + *failure : std::string("CoreMIDI client not initialized"),
            ChannelVerificationStatus::unavailable};
}

// The cancellation callback is optional, so it is tested before the call; calling an empty
// std::function would throw.
bool CoreMIDIChannel::interrupted() const {
    return stopping_ || (runtime_.requestCancelled && runtime_.requestCancelled());
}

// Computes an absolute deadline on the channel's clock and passes interrupted along as the
// condition for ending early. Nothing is returned about which of the two happened, so callers go
// on to their note-offs in both cases.
void CoreMIDIChannel::wait(std::uint64_t milliseconds) {
    runtime_.clock.sleepUntil(runtime_.clock.nowNanos() + milliseconds * nanosPerMilli, [this] { return interrupted(); });
}

// The count goes up before run reads the stop flag, while stop sets the flag before it reads the
// count. So either stop sees this call and waits for it, or this call sees the flag and is
// refused. Changing either order would allow a send on an engine that is being stopped.
ChannelResult CoreMIDIChannel::execute(const std::string& operation, const ChannelParams& params) {
    {
        std::lock_guard lock(callsMutex_);
        ++callsInFlight_;
    }
    auto result = run(operation, params);
    {
        std::lock_guard lock(callsMutex_);
        --callsInFlight_;
    }
    // Wakes a stop that is waiting for the count to reach zero.
    callsDone_.notify_all();
    return result;
}

ChannelResult CoreMIDIChannel::run(const std::string& operation, const ChannelParams& params) {
    auto& engine = *runtime_.engine;
    // The engine is checked before the name, so an unknown operation on a stopped channel is
    // reported as portUnavailable rather than as unknown.
    if (stopping_ || !engine.isRunning() || engine.client() == 0)
        return ChannelResult::error(HonestContract::encodeFailure(
            HonestContract::FailureError::portUnavailable, "CoreMIDI engine not active (virtual source not published)",
            json{{"operation", operation}, {"channel", "CoreMIDI"}}));
    if (!isKnownOperation(operation)) return refuse("Unknown CoreMIDI operation: " + operation);

    if (operation == "midi.send_cc") {
        auto controller = dataByte(params, "controller");
        if (!controller) return refuse("send_cc requires 'controller' and 'value' \u2014 'controller' must be in 0-127");
        auto value = dataByte(params, "value");
        if (!value) return refuse("send_cc requires 'controller' and 'value' \u2014 'value' must be in 0-127");
        // Channels are wire values from 0 to 15, so the default 0 is what musicians call channel
        // 1.
        auto channel = optionalByte(params, "channel", 0, 15);
        if (!channel) return refuse("send_cc 'channel' must be a wire byte in 0-15");
        if (auto sent = engine.sendControlChange(*channel, *controller, *value); !sent)
            return sendFailureResult(operation, sent.error());
        return sentResult(operation,
                          "CC " + std::to_string(*controller) + "=" + std::to_string(*value) + " on ch " +
                              std::to_string(*channel),
                          {{"controller", *controller}, {"value", *value}, {"channel_wire", *channel}, {"message_count", 1}});
    }
    if (operation == "midi.send_program_change") {
        auto program = dataByte(params, "program");
        if (!program) return refuse("program_change requires 'program' in 0-127");
        auto channel = optionalByte(params, "channel", 0, 15);
        if (!channel) return refuse("program_change 'channel' must be a wire byte in 0-15");
        if (auto sent = engine.sendProgramChange(*channel, *program); !sent)
            return sendFailureResult(operation, sent.error());
        return sentResult(operation, "Program change " + std::to_string(*program) + " on ch " + std::to_string(*channel),
                          {{"program", *program}, {"channel_wire", *channel}, {"message_count", 1}});
    }
    if (operation == "midi.send_pitch_bend") {
        // Pitch bend is a 14-bit value, so the maximum is 16383 and 8192 means no bend.
        auto value = ranged(param(params, "value"), 0, 16383);
        if (!value) return refuse("pitch_bend requires 'value' (0-16383, center=8192)");
        auto channel = optionalByte(params, "channel", 0, 15);
        if (!channel) return refuse("pitch_bend 'channel' must be a wire byte in 0-15");
        if (auto sent = engine.sendPitchBend(*channel, static_cast<std::uint16_t>(*value)); !sent)
            return sendFailureResult(operation, sent.error());
        return sentResult(operation, "Pitch bend " + std::to_string(*value) + " on ch " + std::to_string(*channel),
                          {{"value", *value}, {"channel_wire", *channel}, {"message_count", 1}});
    }
    if (operation == "midi.send_aftertouch") {
        auto pressureText = param(params, "pressure");
        // "value" is consulted when "pressure" is absent. A "pressure" that is present but invalid
        // is refused even if "value" would be fine.
        if (!pressureText) pressureText = param(params, "value");
        auto pressure = ranged(pressureText, 0, 127);
        if (!pressure) return refuse("aftertouch requires 'pressure' (0-127)");
        auto channel = optionalByte(params, "channel", 0, 15);
        if (!channel) return refuse("aftertouch 'channel' must be a wire byte in 0-15");
        if (auto sent = engine.sendAftertouch(*channel, static_cast<std::uint8_t>(*pressure)); !sent)
            return sendFailureResult(operation, sent.error());
        return sentResult(operation, "Aftertouch " + std::to_string(*pressure) + " on ch " + std::to_string(*channel),
                          {{"pressure", *pressure}, {"channel_wire", *channel}, {"message_count", 1}});
    }
    // A fixed answer is enough, because this point is reached only after the engine check above
    // has passed.
    if (operation == "midi.get_input_state") return ChannelResult::success("{\"active\":true}");
    // Kept among the known operations so that the caller learns which routes to use instead of
    // getting an unknown-operation refusal.
    if (operation == "transport.goto_position")
        return refuse("CoreMIDI cannot position the playhead directly; use MCU or CGEvent fallback");
    if (operation == "midi.send_note") return sendNote(operation, params);
    if (operation == "midi.send_chord") return sendChord(operation, params);
    if (operation == "midi.play_sequence") return playSequence(operation, params);
    if (operation == "midi.step_input") return stepInput(operation, params);
    if (operation == "midi.create_virtual_port") return createVirtualPort(operation, params);
    if (operation == "midi.list_ports") {
        // Without a listing callback the answer is two empty lists, not an error.
        auto listing = runtime_.listEndpoints ? runtime_.listEndpoints() : PortListing{};
        json object = {{"sources", listing.sources}, {"destinations", listing.destinations}};
        auto text = writeJSON(object, false);
        if (!text) return ChannelResult::success("{\"error\":\"encoding_failed\",\"type\":\"PortListing\"}");
        return ChannelResult::success(*text);
    }
    if (auto mmc = mmcCommands().find(operation); mmc != mmcCommands().end()) {
        // A complete MMC message: SysEx start, the universal real-time id, the device id for all
        // devices, the MMC command marker, the command and SysEx end. For "mmc.play" that is F0 7F
        // 7F 06 02 F7, which makes the six bytes reported below.
        const std::uint8_t bytes[] = {0xF0, 0x7F, 0x7F, 0x06, mmc->second.first, 0xF7};
        if (auto sent = engine.sendSysEx(bytes); !sent) return sendFailureResult(operation, sent.error());
        return sentResult(operation, mmc->second.second, {{"byte_count", 6}});
    }
    if (operation == "mmc.locate") {
        auto time = param(params, "time");
        auto fields = time ? parseLocateTime(*time) : std::nullopt;
        if (!fields) return refuse("MMC locate requires time in HH:MM:SS:FF");
        // The 0x06 after the locate command 0x44 is the number of bytes that follow it before the
        // F7: the 0x01, four time fields and a closing zero. Fields 1, 2, 3 and 4 give F0 7F 7F 06
        // 44 06 01 01 02 03 04 00 F7, 13 bytes in total. Adding or removing a field means changing
        // that count as well.
        const std::vector<std::uint8_t> bytes = {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, (*fields)[0],
                                                 (*fields)[1], (*fields)[2], (*fields)[3], 0x00, 0xF7};
        if (auto sent = engine.sendSysEx(bytes); !sent) return sendFailureResult(operation, sent.error());
        return sentResult(operation, "MMC locate sent to " + *time, {{"byte_count", 13}, {"time", *time}});
    }
    // midi.send_sysex
    auto text = param(params, "bytes");
    // "data" is an alias that is read when "bytes" is absent.
    if (!text) text = param(params, "data");
    if (!text) return refuse("send_sysex requires 'bytes' (hex string, e.g. 'F0 7F 7F 06 02 F7')");
    auto bytes = parseSysExHex(*text);
    if (!bytes) return refuse(bytes.error());
    // The size test comes first because front and back need a non-empty vector. Three bytes is the
    // smallest message accepted: F0, one data byte, F7.
    if (bytes->size() < 3 || bytes->front() != 0xF0 || bytes->back() != 0xF7)
        return refuse("SysEx must start with F0 and end with F7 and have at least one data byte (parsed " +
                      std::to_string(bytes->size()) + " bytes from '" + unicode::encode([&] {
                          // The echoed input is cut to 60 code points, not bytes, so a multi-byte
                          // character is not split and the message remains valid UTF-8.
                          auto cps = unicode::decode(*text);
                          if (cps.size() > 60) cps.resize(60);
                          return cps;
                      }()) + "')");
    // Runs over the body without the first and last byte. The next loop would refuse F0 and F7
    // too, as both are above 0x7F; testing them first gives the more precise message.
    for (std::size_t i = 1; i + 1 < bytes->size(); ++i)
        if ((*bytes)[i] == 0xF0 || (*bytes)[i] == 0xF7) return refuse("SysEx contains illegal internal 0xF0/0xF7 byte");
    for (std::size_t i = 1; i + 1 < bytes->size(); ++i)
        if ((*bytes)[i] >= 0x80)
            return refuse("SysEx body bytes must be 0x00-0x7F; only first F0 and final F7 may be status bytes");
    if (auto sent = engine.sendSysEx(*bytes); !sent) return sendFailureResult(operation, sent.error());
    return sentResult(operation, "SysEx sent (" + std::to_string(bytes->size()) + " bytes)",
                      {{"byte_count", bytes->size()}});
}

// Sends a note-on, holds it for the duration and sends the note-off, all within this call. The
// parameters are checked before the note-on, so a refusal leaves nothing sounding.
ChannelResult CoreMIDIChannel::sendNote(const std::string& operation, const ChannelParams& params) {
    auto note = dataByte(params, "note");
    if (!note) return refuse("send_note requires 'note' in 0-127");
    auto velocity = optionalByte(params, "velocity", 100, 127);
    if (!velocity) return refuse("send_note 'velocity' must be in 0-127");
    auto channel = optionalByte(params, "channel", 0, 15);
    if (!channel) return refuse("send_note 'channel' must be a wire byte in 0-15");
    auto duration = durationMs(params, "duration_ms", 500);
    if (!duration) return refuse("send_note 'duration_ms' must be in 1-30000");
    auto& engine = *runtime_.engine;
    if (auto on = engine.sendNoteOn(*channel, *note, *velocity); !on) return sendFailureResult(operation, on.error());
    // A stop or a cancelled request may end this wait early. The note-off below is sent either
    // way.
    wait(static_cast<std::uint64_t>(*duration));
    // A failed note-off is tried once more, since a lost one leaves the note sounding. The outcome
    // of the second try is not looked at, and the first error is reported even if the retry went
    // through.
    if (auto off = engine.sendNoteOff(*channel, *note); !off) {
        (void)engine.sendNoteOff(*channel, *note);
        return sendFailureResult(operation, off.error());
    }
    return sentResult(operation,
                      "Note " + std::to_string(*note) + " on ch " + std::to_string(*channel) + " vel " +
                          std::to_string(*velocity) + " dur " + std::to_string(*duration) + "ms",
                      {{"note", *note},
                       {"velocity", *velocity},
                       {"channel_wire", *channel},
                       {"duration_ms", *duration},
                       {"message_count", 2}});
}

ChannelResult CoreMIDIChannel::sendChord(const std::string& operation, const ChannelParams& params) {
    auto notes = chordNotes(param(params, "notes"));
    if (!notes) return refuse("send_chord 'notes' must contain 1..24 MIDI notes, each integer 0..127");
    auto velocity = optionalByte(params, "velocity", 80, 127);
    if (!velocity) return refuse("send_chord 'velocity' must be in 0-127");
    auto channel = optionalByte(params, "channel", 0, 15);
    if (!channel) return refuse("send_chord 'channel' must be a wire byte in 0-15");
    auto duration = durationMs(params, "duration_ms", 500);
    if (!duration) return refuse("send_chord 'duration_ms' must be in 1-30000");
    auto& engine = *runtime_.engine;
    // Remembers the notes whose note-on succeeded. If the third note of 60, 64, 67 fails, 60 and
    // 64 are released before the error is returned.
    std::vector<std::uint8_t> sounded;
    for (auto note : *notes) {
        if (auto on = engine.sendNoteOn(*channel, note, *velocity); !on) {
            for (auto s : sounded) (void)engine.sendNoteOff(*channel, s);
            return sendFailureResult(operation, on.error());
        }
        sounded.push_back(note);
    }
    wait(static_cast<std::uint64_t>(*duration));
    // The loop carries on after a failed note-off so that the remaining notes are still released.
    // The first error is kept for the result.
    std::optional<MIDIEngineError> first;
    for (auto note : *notes)
        if (auto off = engine.sendNoteOff(*channel, note); !off && !first) first = off.error();
    if (first) return sendFailureResult(operation, *first);
    return sentResult(operation, "Chord sent: " + std::to_string(notes->size()) + " notes",
                      {{"note_count", notes->size()},
                       {"velocity", *velocity},
                       {"channel_wire", *channel},
                       {"duration_ms", *duration},
                       {"message_count", notes->size() * 2}});
}

// The whole sequence is parsed and measured against the limits before playback starts, so a
// mistake in the last event prevents the first one from sounding.
ChannelResult CoreMIDIChannel::playSequence(const std::string& operation, const ChannelParams& params) {
    auto parsed = NoteSequenceParser::parse(param(params, "notes").value_or(""));
    if (!parsed) return refuse("play_sequence: " + parsed.error().description());
    if (parsed->empty()) return refuse("play_sequence 'notes' must be 'note,offset,dur[,vel[,ch]];...'");
    if (parsed->size() > 256)
        return refuse("play_sequence 'notes' count must be \u2264 256 (got " + std::to_string(parsed->size()) + ")");
    if (auto capped = NoteSequenceParser::checkRealtimeCaps(*parsed)) return refuse("play_sequence: " + *capped);
    // The sender lambda holds its own copy of the engine pointer for the length of the playback.
    auto engine = runtime_.engine;
    auto outcome = playNoteSequence<MIDIEngineError>(
        *parsed, [engine](std::span<const std::uint8_t> bytes) { return engine->sendAndTrace(bytes); },
        runtime_.clock, [this] { return interrupted(); });
    // A note-on failure takes precedence over a note-off failure when both occurred, because the
    // result carries a single error.
    if (outcome.noteOnFailure) return sendFailureResult(operation, *outcome.noteOnFailure);
    if (outcome.firstNoteOffFailure) return sendFailureResult(operation, *outcome.firstNoteOffFailure);
    return sentResult(operation, "Sequence sent: " + std::to_string(parsed->size()) + " events",
                      {{"event_count", parsed->size()}, {"message_count", parsed->size() * 2}});
}

// Works like sendNote but with channel 0 and velocity 80 fixed, and without a default duration:
// leaving it out is a refusal.
ChannelResult CoreMIDIChannel::stepInput(const std::string& operation, const ChannelParams& params) {
    auto note = dataByte(params, "note");
    if (!note) return refuse("step_input requires explicit 'note' in 0-127");
    auto text = param(params, "duration");
    if (!text) text = param(params, "duration_ms");
    // Note values in milliseconds, counted from 1000 for a whole note and independent of the
    // project's tempo. The last two would be 62.5 and 31.25 and are rounded up to 63 and 32.
    static const std::map<std::string, std::int64_t> values = {{"1/1", 1000}, {"1/2", 500},  {"1/4", 250},
                                                               {"1/8", 125},  {"1/16", 63}, {"1/32", 32}};
    std::optional<std::int64_t> ms;
    if (text) {
        // Text that parses as a number is judged by the range alone, so "40000" is refused. The
        // table is consulted for text that is not a number, such as "1/8".
        if (parseDecimal(*text)) ms = ranged(text, 1, 30000);
        else if (auto it = values.find(*text); it != values.end()) ms = it->second;
    }
    if (!ms) return refuse("step_input requires explicit 'duration' or 'duration_ms' in 1-30000 or 1/1..1/32");
    auto& engine = *runtime_.engine;
    if (auto on = engine.sendNoteOn(0, *note, 80); !on) return sendFailureResult(operation, on.error());
    wait(static_cast<std::uint64_t>(*ms));
    if (auto off = engine.sendNoteOff(0, *note); !off) {
        (void)engine.sendNoteOff(0, *note);
        return sendFailureResult(operation, off.error());
    }
    return sentResult(operation,
                      "Step input: note " + std::to_string(*note) + ", duration " + std::to_string(*ms) + "ms",
                      {{"note", *note}, {"velocity", 80}, {"channel_wire", 0}, {"duration_ms", *ms}, {"message_count", 2}});
}

ChannelResult CoreMIDIChannel::createVirtualPort(const std::string& operation, const ChannelParams& params) {
    if (!runtime_.portManager) return refuse("Dynamic virtual port creation unavailable in this context");
    // Sanitizing comes before the cut, so characters that are removed do not use up the 63
    // allowed. The limit counts code points, which keeps multi-byte characters whole.
    auto cps = unicode::decode(sanitizePortName(param(params, "name").value_or(VirtualMIDIEndpointNames::defaultVirtual)));
    if (cps.size() > 63) cps.resize(63);
    const auto name = unicode::encode(cps);
    auto made = runtime_.portManager->createCallerPort(name);
    if (made) return sentResult(operation, "Virtual port '" + name + "' ready", {{"port_name", name}});
    const auto& e = made.error();
    // A name already taken in another mode gets a structured failure that carries both modes, so a
    // caller can see what is in the way. Other errors come back as plain text.
    if (e.kind == MIDIPortError::Kind::modeConflict)
        return ChannelResult::error(HonestContract::encodeFailure(
            HonestContract::FailureError::portUnavailable,
            "Virtual port name collides with an existing port of a different mode",
            json{{"operation", operation},
                 {"channel", "CoreMIDI"},
                 {"port_name", e.name},
                 {"existing_mode", std::string(rawValue(e.existing))},
                 {"requested_mode", std::string(rawValue(e.requested))}}));
    return refuse("Failed to create virtual port '" + name + "': " + e.description());
}

CoreMIDIChannel::PortListing CoreMIDIChannel::listPlatformEndpoints(platform::MIDIServices& midi) {
    // Tries the display name, then the plain name, then a fixed label. An endpoint without a name
    // therefore still has its entry, and the lists keep the platform's order and length.
    auto nameOf = [&midi](platform::MIDIEndpointRef endpoint) {
        for (auto property : {platform::midiproperty::displayName, platform::midiproperty::name})
            if (auto text = midi.stringProperty(endpoint, property)) return *text;
        return std::string("Unnamed MIDI Endpoint");
    };
    PortListing listing;
    for (std::size_t i = 0, n = midi.numberOfSources(); i < n; ++i) listing.sources.push_back(nameOf(midi.source(i)));
    for (std::size_t i = 0, n = midi.numberOfDestinations(); i < n; ++i)
        listing.destinations.push_back(nameOf(midi.destination(i)));
    return listing;
}

// Removes the null character and the line breaks, including the Unicode line and paragraph
// separators. They are dropped, not replaced, so a name spread over two lines is joined without a
// space. Tabs and other characters stay.
std::string CoreMIDIChannel::sanitizePortName(std::string_view name) {
    std::vector<char32_t> kept;
    for (char32_t c : unicode::decode(name)) {
        if (c == 0 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029)
            continue;
        kept.push_back(c);
    }
    return unicode::encode(kept);
}

std::optional<std::vector<std::uint8_t>> CoreMIDIChannel::parseLocateTime(std::string_view text) {
    // Hours 0-23, minutes and seconds 0-59 and frames below 0x80, so that every field is a SysEx data byte.
    static constexpr std::int64_t highs[] = {23, 59, 59, 0x7F};
    std::vector<std::uint8_t> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto at = text.find(':', start);
        auto piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // Empty pieces are skipped and do not count as fields, so a doubled or trailing colon is
        // tolerated as long as four numbers remain.
        if (!piece.empty()) {
            // Must come before the range check: a fifth field would otherwise read past the end of
            // highs.
            if (fields.size() == 4) return std::nullopt;
            auto value = parseDecimal(piece);
            // The limit depends on the position, so 24 is refused as hours but accepted as
            // minutes.
            if (!value || *value < 0 || *value > highs[fields.size()]) return std::nullopt;
            fields.push_back(static_cast<std::uint8_t>(*value));
        }
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (fields.size() != 4) return std::nullopt;
    return fields;
}

// Splits the input at whitespace and commas after removing "0x" prefixes, so "0xF0,0x7F 06" gives
// F0, 7F and 06. A prefix is removed wherever it stands and leaves no gap behind: "F00x7F" becomes
// the single token F07F, which parseSysExHex then refuses as too large.
std::vector<std::string> CoreMIDIChannel::sysExHexTokens(std::string_view input) {
    std::string text;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '0' && i + 1 < input.size() && (input[i + 1] == 'x' || input[i + 1] == 'X')) {
            // Steps over the zero here, and the loop's own increment steps over the x.
            ++i;
            continue;
        }
        text += input[i] == ',' ? ' ' : input[i];
    }
    std::vector<std::string> pieces;
    std::vector<char32_t> current;
    for (char32_t c : unicode::decode(text)) {
        if (unicode::isWhitespaceOrNewline(c)) {
            if (!current.empty()) pieces.push_back(unicode::encode(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(unicode::encode(current));
    return pieces;
}

std::expected<std::vector<std::uint8_t>, std::string> CoreMIDIChannel::parseSysExHex(std::string_view input) {
    const std::string limit = "SysEx payload exceeds 1024-byte limit";
    // A cheap bound before any splitting: 1024 bytes at five characters each, as in "0xF0 ", make
    // 5120. Padding counts as well, so a short message with thousands of spaces is refused too.
    if (unicode::decode(input).size() >= 5121) return std::unexpected(limit);
    auto pieces = sysExHexTokens(input);
    if (pieces.empty()) return std::unexpected(std::string("SysEx bytes must contain at least one hex token"));
    std::vector<std::uint8_t> bytes;
    for (const auto& piece : pieces) {
        std::string_view digits = piece;
        bool negative = false;
        // One leading sign is accepted. "+7F" is 127 and "-0" is 0, while the check after the loop
        // refuses a negative number such as "-1".
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        // Catches a token that consists of a sign alone.
        bool ok = !digits.empty();
        std::uint64_t value = 0;
        for (char c : digits) {
            // The cast is needed because isxdigit is undefined for negative values, which the
            // bytes of non-ASCII characters can be where char is signed.
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                ok = false;
                break;
            }
            value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                                ? c - '0'
                                                                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            // Checked after each digit, so a long token stops early instead of overflowing the
            // 64-bit value. "1FF" runs through 1 and 31 to 511 and is refused there, whereas
            // leading zeros do no harm: "007F" is 127.
            if (value > 255) {
                ok = false;
                break;
            }
        }
        if (negative && value != 0) ok = false;
        if (!ok) return std::unexpected("SysEx contains invalid hex token '" + piece + "'");
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    // The character limit above does not bound the byte count by itself. Single-digit tokens take
    // two characters with their separator, so 5120 characters could hold 2560 bytes.
    if (bytes.size() > 1024) return std::unexpected(limit);
    return bytes;
}

} // namespace corvane
