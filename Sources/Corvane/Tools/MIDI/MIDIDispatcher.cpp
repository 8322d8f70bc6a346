/*
 * Checks the parameters of MIDI commands and turns them into string parameters for channel router
 * operations. The small readers return either a normalised value or a refusal text, and the
 * handler turns the first refusal into an invalid-parameters result. Values that pass go to a
 * routing helper that opens a trace, routes with the write boundary armed and closes the trace, so
 * a refused command leaves no trace. Send-style commands pass through one more helper that picks
 * the port and, for most of them, the channel. Track export commands, port listing and locating by
 * bar leave this common path for their own functions.
 */
#include "Corvane/Tools/MIDI/MIDIDispatcher.hpp"

#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Channels/MIDI/CoreMIDIChannel.hpp"
#include "Corvane/Channels/MIDI/NoteSequenceParser.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using Refusal = std::string;
// Holds a checked value or the text of the refusal; callers must test it before dereferencing.
template <class T> using Read = std::expected<T, Refusal>;

// Wraps a refusal text as an invalid-parameters failure with the error flag set.
ToolResult refuse(const std::string& text) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, text), true);
}

// A key holding null counts as present, so it is judged by the reader and does not fall back to a
// default. A true answer also means params.at(key) will not throw.
bool has(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// Trimmed integer text, integers, and integral numbers in range.
std::optional<std::int64_t> intValue(const json& value) { return intFromParamValue(value); }

// Text goes to the decimal parser as it stands, with no trimming here; other JSON kinds are read
// as in intValue.
std::optional<std::int64_t> untrimmedIntValue(const json& value) {
    if (value.is_string()) return NoteSequenceParser::parseDecimal(value.get<std::string>());
    return intFromParamValue(value);
}

// Reads a mandatory integer from 0 to high. The rule text only appears in the message, so callers
// must keep it in step with high, as in 16383 with "0..16383 (center=8192)".
Read<std::int64_t> required(const json& params, const char* key, const std::string& command, std::int64_t high,
                            const std::string& rule) {
    if (!has(params, key)) return std::unexpected(command + " requires explicit '" + key + "'");
    auto v = intValue(params.at(key));
    if (!v || *v < 0 || *v > high) return std::unexpected(command + " '" + key + "' must be an integer in " + rule);
    return *v;
}

// An absent key yields the fallback without a range check, so callers must pass a fallback that
// lies within low..high. A key that is present but bad is refused, not replaced: duration_ms 0
// fails against 1..30000 and does not become 500.
Read<std::int64_t> optional(const json& params, const char* key, const std::string& command, std::int64_t fallback,
                            std::int64_t low, std::int64_t high) {
    if (!has(params, key)) return fallback;
    auto v = intValue(params.at(key));
    if (!v || *v < low || *v > high)
        return std::unexpected(command + " '" + key + "' must be an integer in " + std::to_string(low) + ".." +
                               std::to_string(high));
    return *v;
}

// Only the exact strings "midi" and "keycmd" pass; an absent port means "midi". A wrong type and a
// wrong name get different messages.
Read<std::string> readPort(const json& params) {
    if (!has(params, "port")) return std::string("midi");
    const auto& v = params.at("port");
    if (!v.is_string()) return std::unexpected(std::string("port must be a string and one of: midi, keycmd"));
    auto text = v.get<std::string>();
    if (text != "midi" && text != "keycmd") return std::unexpected(std::string("port must be one of: midi, keycmd"));
    return text;
}

// Callers count channels from 1 while the router parameter counts from 0, so 10 becomes 9 and 16
// becomes 15. An absent channel gives 0, the same as asking for channel 1.
Read<std::int64_t> readChannel(const json& params) {
    if (!has(params, "channel")) return 0;
    auto v = untrimmedIntValue(params.at("channel"));
    if (!v || *v < 1 || *v > 16) return std::unexpected(std::string("channel must be integer 1..16 (1-based)"));
    return *v - 1;
}

// Accepts notes as comma-separated text or as an array and returns them in one form. Both "60, 64,
// 67" and [60, 64, 67] give "60,64,67". Order and duplicates are kept, and one bad element refuses
// the whole chord.
Read<std::string> readChordNotes(const json& params, const std::string& command) {
    const std::string refusal = command + " 'notes' must contain 1..24 MIDI notes, each integer 0..127";
    if (!has(params, "notes")) return std::unexpected(command + " requires explicit 'notes'");
    const auto& v = params.at("notes");
    std::vector<std::int64_t> notes;
    if (v.is_string()) {
        auto text = v.get<std::string>();
        std::size_t start = 0;
        while (true) {
            auto at = text.find(',', start);
            auto piece = trimWhitespaceAndNewlines(
                std::string_view(text).substr(start, at == std::string::npos ? std::string::npos : at - start));
            auto n = NoteSequenceParser::parseDecimal(piece);
            if (!n) return std::unexpected(refusal);
            notes.push_back(*n);
            if (at == std::string::npos) break;
            // After a trailing comma start equals the text length. substr still allows that
            // position, and the next pass sees an empty last piece.
            start = at + 1;
        }
    } else if (v.is_array()) {
        for (const auto& element : v) {
            auto n = intValue(element);
            if (!n) return std::unexpected(refusal);
            notes.push_back(*n);
        }
    } else {
        return std::unexpected(refusal);
    }
    // An empty array gets past the loop above and is caught here, together with more than 24
    // notes.
    if (notes.empty() || notes.size() > 24) return std::unexpected(refusal);
    std::string joined;
    for (auto n : notes) {
        // The range is checked once for both input forms, since the loops above only establish
        // that each element is an integer.
        if (n < 0 || n > 127) return std::unexpected(refusal);
        joined += (joined.empty() ? "" : ",") + std::to_string(n);
    }
    return joined;
}

// Parses hex tokens into values 0..255, or returns nullopt if one token is bad or there are none.
// A sign is tolerated where it changes nothing: "+7F" gives 127 and "-0" gives 0, but "-1" is
// refused.
std::optional<std::vector<std::int64_t>> parseHexBytes(const std::string& input) {
    auto pieces = CoreMIDIChannel::sysExHexTokens(input);
    std::vector<std::int64_t> bytes;
    for (const auto& piece : pieces) {
        std::size_t at = (piece[0] == '+' || piece[0] == '-') ? 1 : 0;
        // A token that is only a sign has no digits and must not be read as zero.
        if (at == piece.size()) return std::nullopt;
        std::int64_t magnitude = 0;
        for (std::size_t k = at; k < piece.size(); ++k) {
            // The cast matters because std::isxdigit is undefined for negative char values, which
            // non-ASCII text can produce.
            const auto c = static_cast<unsigned char>(piece[k]);
            if (!std::isxdigit(c)) return std::nullopt;
            magnitude = magnitude * 16 + (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
            // Stopping here also keeps magnitude from overflowing on long tokens. "1F0" goes 1,
            // 31, 496 and is refused at the third digit, while leading zeros, as in "000F", do no
            // harm.
            if (magnitude > 255) return std::nullopt; // out of range whatever follows
        }
        if (piece[0] == '-' && magnitude != 0) return std::nullopt;
        bytes.push_back(magnitude);
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Produces a checked SysEx message as upper-case hex pairs separated by spaces, such as "F0 43
// F7", whichever input form was used. An array in "bytes" wins over "data"; otherwise the first
// non-empty string of "bytes" and "data" is taken, and the other is not looked at.
Read<std::string> readSysExPayload(const json& params) {
    const std::string limit = "send_sysex payload exceeds 1024-byte limit";
    std::optional<std::vector<std::int64_t>> bytes;
    auto fromText = [&](const std::string& text) -> Read<std::vector<std::int64_t>> {
        // Bounds the text before it is parsed. 1024 bytes written as spaced pairs need 3071
        // characters, so normal spacing fits; the decoded count is checked again below.
        if (text.size() > 5120) return std::unexpected(limit);
        auto parsed = parseHexBytes(text);
        if (!parsed) return std::unexpected(std::string("send_sysex 'bytes'/'data' must be hex byte text or an array of integers"));
        return *parsed;
    };
    if (has(params, "bytes") && params.at("bytes").is_array()) {
        const auto& array = params.at("bytes");
        // The size is tested before the elements are read, so an oversized array is refused
        // without walking it.
        if (array.size() > 1024) return std::unexpected(limit);
        std::vector<std::int64_t> list;
        for (const auto& element : array) {
            auto v = intValue(element);
            if (!v || *v < 0 || *v > 255)
                return std::unexpected(std::string("send_sysex 'bytes' array must contain only integers 0..255"));
            list.push_back(*v);
        }
        bytes = list;
    } else {
        for (const char* key : {"bytes", "data"}) {
            // A "bytes" value of another type, or an empty string, is skipped here so that "data"
            // still gets its turn.
            if (!has(params, key) || !params.at(key).is_string() || params.at(key).get<std::string>().empty()) continue;
            auto parsed = fromText(params.at(key).get<std::string>());
            if (!parsed) return std::unexpected(parsed.error());
            bytes = *parsed;
            break;
        }
    }
    if (!bytes) return std::unexpected(std::string("send_sysex requires 'bytes' (array or hex text) or 'data' (hex text)"));
    if (bytes->size() > 1024) return std::unexpected(limit);
    // The size test comes first, so front and back are not called on an empty vector. Three is the
    // smallest message: start byte, one data byte, end byte.
    if (bytes->size() < 3 || bytes->front() != 0xF0 || bytes->back() != 0xF7)
        return std::unexpected(std::string("send_sysex requires bytes/data starting with F0, ending with F7, and at least one data byte"));
    // Delimiters inside the body are looked for before the 7-bit check. F0 and F7 are also above
    // 7F, so in the other order they would get the less specific message.
    for (std::size_t i = 1; i + 1 < bytes->size(); ++i)
        if ((*bytes)[i] == 0xF0 || (*bytes)[i] == 0xF7)
            return std::unexpected(std::string("send_sysex bytes must not contain internal F0/F7 delimiters"));
    for (std::size_t i = 1; i + 1 < bytes->size(); ++i)
        if ((*bytes)[i] > 0x7F)
            return std::unexpected(
                std::string("send_sysex bytes must use a 7-bit body; only the first F0 and final F7 may be status bytes"));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Each byte is split into two hex digits: F7 gives index 15 and index 7, hence "F7". The
    // earlier checks keep values within 0..255, so both indexes stay inside the digit table.
    for (auto b : *bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Accepts exactly four numbers separated by colons, with upper limits 23, 59, 59 and 99.
// "01:02:03:04" passes; "01:02:03" has too few parts and "24:00:00:00" exceeds the first limit.
bool isValidLocateTime(const std::string& text) {
    static constexpr std::int64_t highs[] = {23, 59, 59, 99};
    std::size_t start = 0, index = 0;
    while (true) {
        auto at = text.find(':', start);
        auto piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // Must come before highs[index] is read, because a fifth part would index past the end of
        // the table.
        if (index >= 4) return false;
        auto v = NoteSequenceParser::parseDecimal(piece);
        if (!v || *v < 0 || *v > highs[index]) return false;
        ++index;
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return index == 4;
}

// One routed command: its trace opens once every check has passed and closes with the answer.
ToolResult route(ChannelRouter& router, const std::string& command, const std::string& operation,
                 const ChannelParams& params) {
    auto trace = CommandTraces::start(ToolID::logicMidi, command);
    // The router call is made inside the callback so that it runs under the arm for this trace.
    auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return router.route(operation, params); });
    return CommandTraces::finish(makeToolResult(answer.text, !answer.isSuccess()), trace);
}

// The seven send-style commands: their channel operation, or its key-command twin.
ToolResult routeSend(ChannelRouter& router, const json& params, const std::string& command, const std::string& base,
                     ChannelParams sent, bool withChannel) {
    // Port and channel are both checked before route is called, because route opens the trace. The
    // parameters arrive by value, so the channel can be added to them here.
    auto port = readPort(params);
    if (!port) return refuse(port.error());
    if (withChannel) {
        auto channel = readChannel(params);
        if (!channel) return refuse(channel.error());
        sent["channel"] = std::to_string(*channel);
    }
    // The key-command twin has the same name plus a suffix: "midi.send_cc" becomes
    // "midi.send_cc.keycmd".
    return route(router, command, *port == "keycmd" ? base + ".keycmd" : base, sent);
}

} // namespace

// Returns the path to import or a refusal text. The result is the canonical path from the
// accessibility channel, not the caller's own text, and later steps should use that one.
std::expected<std::string, std::string> MIDIDispatcher::readImportPath(const json& params) {
    if (!params.is_object() || params.empty() || !params.contains("path"))
        return std::unexpected(std::string("import_file requires explicit 'path'"));
    const auto& value = params.at("path");
    const std::string nonEmpty = "import_file 'path' must be a non-empty string";
    if (!value.is_string()) return std::unexpected(nonEmpty);
    auto path = trimWhitespaceAndNewlines(value.get<std::string>());
    if (path.empty()) return std::unexpected(nonEmpty);
    // The explicit length 3 is needed because the literal starts with a NUL, which would otherwise
    // end the string at once. Line breaks at either end were trimmed above, so this catches those
    // left inside.
    if (path.find_first_of(std::string("\0\n\r", 3)) != std::string::npos)
        return std::unexpected(std::string("import_file 'path' must not contain control characters"));
    auto canonical = AccessibilityChannel::managedMIDIImportPath(path);
    if (!canonical) return std::unexpected(std::string("import_file 'path' must be a server-managed Corvane temp .mid"));
    return *canonical;
}

// Settles a command in stages: track export is handed off, unknown names are refused, a port on a
// command without port support is refused, and then one branch per command reads its parameters.
// Within a branch the first bad parameter decides the message.
ToolResult MIDIDispatcher::handle(const std::string& command, const json& params, ChannelRouter& router,
                                  const TransportDispatcher::Runtime& transport,
                                  const NativeMIDIExportProvider& exportProvider) {
    // These two do not use the router; they work through the export provider, so they are handled
    // before the list of known names, which leaves them out.
    if (command == "export_track_midi" || command == "read_track_notes")
        return handleTrackMIDIExport(command, params, exportProvider);
    // A name added here also needs its own branch below, since whatever no branch takes is treated
    // as import_file.
    static const std::set<std::string> known = {
        "send_note", "send_chord", "send_cc",  "send_program_change", "send_pitch_bend",     "send_aftertouch",
        "send_sysex", "play_sequence", "import_file", "list_ports", "create_virtual_port", "step_input",
        "mmc_play",  "mmc_stop",   "mmc_record", "mmc_locate"};
    if (!known.contains(command)) return CommandTraces::unknownCommand(ToolID::logicMidi, "MIDI", command);
    // Holds the known commands that do not go through routeSend. The key alone triggers the
    // refusal, even with a valid value such as "midi", so the caller learns that the choice would
    // have no effect.
    static const std::set<std::string> noPort = {"send_sysex", "import_file", "create_virtual_port", "list_ports",
                                                  "mmc_play",   "mmc_stop",    "mmc_record",          "mmc_locate",
                                                  "step_input"};
    if (noPort.contains(command) && has(params, "port")) return refuse("port parameter not supported for " + command);

    auto fail = [](const Refusal& r) { return refuse(r); };
    if (command == "send_note") {
        auto note = required(params, "note", command, 127, "0..127");
        if (!note) return fail(note.error());
        auto velocity = optional(params, "velocity", command, 100, 0, 127);
        if (!velocity) return fail(velocity.error());
        auto duration = optional(params, "duration_ms", command, 500, 1, 30000);
        if (!duration) return fail(duration.error());
        return routeSend(router, params, command, "midi.send_note",
                         {{"note", std::to_string(*note)},
                          {"velocity", std::to_string(*velocity)},
                          {"duration_ms", std::to_string(*duration)}},
                         true);
    }
    if (command == "send_chord") {
        auto notes = readChordNotes(params, command);
        if (!notes) return fail(notes.error());
        auto velocity = optional(params, "velocity", command, 100, 0, 127);
        if (!velocity) return fail(velocity.error());
        auto duration = optional(params, "duration_ms", command, 500, 1, 30000);
        if (!duration) return fail(duration.error());
        return routeSend(router, params, command, "midi.send_chord",
                         {{"notes", *notes}, {"velocity", std::to_string(*velocity)}, {"duration_ms", std::to_string(*duration)}},
                         true);
    }
    if (command == "play_sequence") {
        const std::string empty = "play_sequence requires 'notes' as a non-empty string";
        if (!params.is_object() || params.empty()) return fail(empty);
        // A channel belongs to the individual events here, so a top-level one is refused and not
        // silently dropped. For the same reason routeSend is called below without channel
        // handling.
        if (has(params, "channel"))
            return fail("play_sequence does not support top-level 'channel'; use the optional per-event channel field in notes");
        if (!has(params, "notes") || !params.at("notes").is_string() || params.at("notes").get<std::string>().empty())
            return fail(empty);
        auto text = params.at("notes").get<std::string>();
        // Parsing serves only to check the events, their count and the realtime caps. The router
        // is sent the original text, not the parsed form.
        auto parsed = NoteSequenceParser::parse(text);
        if (!parsed) return fail("play_sequence: " + parsed.error().description());
        if (parsed->empty() || parsed->size() > 256) return fail("play_sequence 'notes' count must be 1..256");
        if (auto capped = NoteSequenceParser::checkRealtimeCaps(*parsed)) return fail("play_sequence: " + *capped);
        return routeSend(router, params, command, "midi.play_sequence", {{"notes", text}}, false);
    }
    if (command == "send_cc") {
        auto controller = required(params, "controller", command, 127, "0..127");
        if (!controller) return fail(controller.error());
        auto value = required(params, "value", command, 127, "0..127");
        if (!value) return fail(value.error());
        return routeSend(router, params, command, "midi.send_cc",
                         {{"controller", std::to_string(*controller)}, {"value", std::to_string(*value)}}, true);
    }
    if (command == "send_program_change") {
        auto program = required(params, "program", command, 127, "0..127");
        if (!program) return fail(program.error());
        return routeSend(router, params, command, "midi.send_program_change", {{"program", std::to_string(*program)}}, true);
    }
    if (command == "send_pitch_bend") {
        // Pitch bend is a 14-bit value, so the top is 16383 and 8192 is the centre.
        auto value = required(params, "value", command, 16383, "0..16383 (center=8192)");
        if (!value) return fail(value.error());
        return routeSend(router, params, command, "midi.send_pitch_bend", {{"value", std::to_string(*value)}}, true);
    }
    if (command == "send_aftertouch") {
        auto value = required(params, "value", command, 127, "0..127");
        if (!value) return fail(value.error());
        return routeSend(router, params, command, "midi.send_aftertouch", {{"value", std::to_string(*value)}}, true);
    }
    if (command == "send_sysex") {
        auto payload = readSysExPayload(params);
        if (!payload) return fail(payload.error());
        return route(router, command, "midi.send_sysex", {{"data", *payload}});
    }
    if (command == "create_virtual_port")
        return route(router, command, "midi.create_virtual_port", {{"name", readAliasedStringParam(params, {"name"}, "Virtual Port")}});
    // Goes to the router directly, without opening a command trace here.
    if (command == "list_ports") return routeAsToolResult(router, "midi.list_ports", {});
    if (command == "mmc_play") return route(router, command, "mmc.play", {});
    if (command == "mmc_stop") return route(router, command, "mmc.stop", {});
    if (command == "mmc_record") return route(router, command, "mmc.record_strobe", {});
    if (command == "mmc_locate") {
        if (!has(params, "bar") && !has(params, "time")) return fail("mmc_locate requires explicit 'bar' or 'time'");
        // If both keys are given, bar wins and time is not examined.
        if (has(params, "bar")) {
            auto bar = readAliasedIntParam(params, {"bar"});
            if (!bar) return fail("mmc_locate 'bar' must be an integer in 1..9999");
            if (*bar < 1 || *bar > 9999) return fail("mmc_locate 'bar' must be in 1..9999 (got " + std::to_string(*bar) + ")");
            auto trace = CommandTraces::start(ToolID::logicMidi, command);
            return CommandTraces::finish(
                TransportDispatcher::gotoPositionVerified(std::to_string(*bar) + ".1.1.1", router, trace, transport),
                trace);
        }
        // at cannot throw here: one of the two keys is present, and the bar case has already
        // returned.
        const auto& time = params.at("time");
        if (!time.is_string() || !isValidLocateTime(time.get<std::string>()))
            return fail("mmc_locate 'time' must be HH:MM:SS:FF");
        return route(router, command, "mmc.locate", {{"time", time.get<std::string>()}});
    }
    if (command == "step_input") {
        if (!has(params, "note") || !has(params, "duration")) return fail("step_input requires explicit 'note' and 'duration'");
        auto note = required(params, "note", command, 127, "0..127");
        if (!note) return fail(note.error());
        const std::string durationRefusal =
            "step_input 'duration' must be one of 1/1, 1/16, 1/2, 1/32, 1/4, 1/8 or integer milliseconds 1..30000";
        const auto& d = params.at("duration");
        std::optional<std::string> duration;
        static const std::set<std::string> names = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/32"};
        // Note values are tried before milliseconds, and the trimmed form is what gets sent. " 1/8
        // " becomes "1/8", 250 becomes "250", and 0 or "1/3" leaves duration empty and is refused.
        if (d.is_string() && names.contains(trimWhitespaceAndNewlines(d.get<std::string>())))
            duration = trimWhitespaceAndNewlines(d.get<std::string>());
        else if (auto ms = intValue(d); ms && *ms >= 1 && *ms <= 30000)
            duration = std::to_string(*ms);
        if (!duration) return fail(durationRefusal);
        return route(router, command, "midi.step_input", {{"note", std::to_string(*note)}, {"duration", *duration}});
    }
    // Only import_file can reach this point, because the other known commands have returned above.
    auto path = readImportPath(params);
    if (!path) return fail(path.error());
    return route(router, command, "midi.import_file", {{"path", *path}});
}

const ToolDefinition& MIDIDispatcher::toolDefinition() {
    // Built once and reused. The text is what callers see of the rules above, so changes to
    // command names, ranges, defaults or port support in handle and its readers must be repeated
    // here by hand.
    static const ToolDefinition definition = makeCuratedToolDefinition(
        "logic_midi",
        "MIDI operations in Logic Pro. Commands: send_note, send_chord, send_cc, send_program_change, send_pitch_bend, "
        "send_aftertouch, send_sysex, play_sequence, import_file, export_track_midi, read_track_notes, list_ports, "
        "create_virtual_port, step_input, mmc_play, mmc_stop, mmc_record, mmc_locate. Params: send_note/send_chord "
        "-> MIDI note payloads; send_cc/program_change/pitch_bend/aftertouch -> controller payloads; send_sysex -> "
        "{ bytes: [Int] } or { data: String } (\u22641024 bytes); play_sequence -> { notes: \"pitch,offsetMs,durMs[,vel[,ch]];...\" "
        "} (\u2264256 events, tight server-side timing); import_file -> { path: server-managed Corvane temp .mid } "
        "and wait for verified:true before issuing the next import; export_track_midi -> { project_ref: String, target_ref: "
        "track reference, path: absolute new .mid file, allow_temporary_track_rename?: Bool }; read_track_notes -> "
        "{ project_ref: String, target_ref: track reference, allow_temporary_track_rename?: Bool }. Both native file "
        "operations require a complete fresh track namespace and original physical bindings, use no caller-prepared "
        "region selection, never overwrite a destination, and return SMF tick/PPQ facts, not project-relative or previous-import "
        "equivalence. Repeated target names report every colliding Arrange index and remain nonmutating unless allow_temporary_track_rename "
        "is explicitly true; that opt-in uses one verified temporary rename and requires verified restoration before "
        "success. Hidden/incomplete namespaces and unqualified export layouts refuse. list_ports -> {} (same data "
        "as logic://midi/ports; prefer the resource for polling); mmc_locate -> { bar: Int } or { time: \"HH:MM:SS:FF\" "
        "}; create_virtual_port -> { name: String }. The 7 send-style ops (send_note, send_chord, send_cc, send_program_change, "
        "send_pitch_bend, send_aftertouch, play_sequence) accept an optional { port: \"midi\"|\"keycmd\" } selector "
        "\u2014 default \"midi\" routes to the CoreMIDI virtual port; \"keycmd\" routes to the MIDIKeyCommands KeyCmd "
        "virtual port (requires one-time MIDI Learn in Logic). Channel is 1-based (1..16). All other ops reject `port` "
        "with invalid_params.",
        "MIDI command to execute");
    return definition;
}

} // namespace corvane
