// The tool list as a client receives it from `corvane-harness serve`: each built dispatcher's own
// description, byte for byte, and parameter schemas that carry the type their contract declares.

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/Registry/OperationParameterContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Transport/HarnessServe.hpp"

#include <map>
#include <set>

namespace corvane::test {
namespace {

// A missing answer or an error reply becomes an empty array, so the callers fail on their own
// checks of the list's size instead of reading a result that is not there. The list is returned by
// value, and each test keeps its own copy for as long as it looks into it.
json servedTools(Serve& serve) {
    auto answer = serve.request("tools/list", json::object());
    if (!answer || !answer->contains("result")) return json::array();
    return (*answer)["result"]["tools"];
}

// The pointer returned points into the array passed in, so that array must outlive it and stay
// unchanged; a temporary must not be passed. The search is linear and answers the first match, or
// nullptr when no tool has the name, which callers check before dereferencing.
const json* toolNamed(const json& tools, const std::string& name) {
    for (const auto& tool : tools)
        if (tool["name"] == name) return &tool;
    return nullptr;
}

// The descriptions the dispatchers document themselves with, exactly as clients must read them.
const std::map<std::string, std::string>& documentedDescriptions() {
    // Built once, on the first call, and kept for the rest of the process, so the returned
    // reference stays valid. The raw strings hold characters outside ASCII, such as the dashes and
    // the "≥" signs, so this source must stay in UTF-8 for the bytes to match. A change to one of
    // these descriptions in its dispatcher has to be made here as well, down to the last space.
    static const std::map<std::string, std::string> texts = {
        {"logic_transport", R"TXT(Control Logic Pro transport. Commands: play, stop, record, pause, rewind, fast_forward, toggle_cycle, toggle_metronome, set_tempo, goto_position, set_cycle_range, toggle_count_in, toggle_autopunch. Params: set_tempo -> { tempo: Float } (5.0-999.0); goto_position -> { bar: Int (1..9999) } or { position: String } where String is bar.beat.sub.tick (e.g. "9.1.1.1") or HH:MM:SS:FF SMPTE (e.g. "00:00:08:12"); set_cycle_range -> { start: Int, end: Int } (UNSUPPORTED/best-effort: Logic 12.x exposes no numeric cycle-locator fields, so this fails closed with State C not_implemented and CANNOT verify a write); others -> {}.)TXT"},
        {"logic_tracks", R"TXT(Track actions in Logic Pro. Commands: select, create_audio, create_instrument, create_drummer, create_external_midi, delete, duplicate, rename, mute, solo, arm, arm_only, record_sequence, sort_verified, set_automation, set_instrument, list_library, scan_library, resolve_path, scan_plugin_presets. Params: select -> { index: Int } or { name: String }; rename -> { name: String, index: Int (≥0) } or, by default (disable with CORVANE_ADR002_TARGET_REF=0), { name: String, target_ref: String, index?: Int }; when the kill-switch is set, supplying target_ref fails closed with target_ref_unavailable; omit it to use index; mute/solo/arm/arm_only/set_automation/set_instrument ALL require explicit { index: Int (≥0) }; mute/solo/arm -> also { enabled: Bool }; arm_only disarms all others + arms target, returns error on partial disarm failure; record_sequence -> { bar?: Int (default 1), notes: "pitch,offsetMs,durMs[,vel[,ch]];..." (BREAKING since v3.1.6: optional `ch` field is 1-based, range 1..16 — pre-v3.1.6 was 0-based; whole-parse-fail on any invalid segment; SMF end <= 3,600,000 ms), tempo?: Float } SMF-import path: generates a Standard MIDI File server-side, forces playhead to bar 1, imports via AX menu — byte-exact timing, creates a new track each call, then verifies the imported region by AX readback. Successful responses include `created_track`, `target_track_index`, `target_track_name`, `region_name`, `start_bar`, `end_bar`, `note_count`, and `verify_source`; structured error JSON distinguishes `import_failure`, `audibility_unverified`, `import_unverified`, `wrong_track_import`, `timing_mismatch`, and `unreadable_readback`. sort_verified -> { criterion: midi_channel|audio_channel|output_channel|instrument_name|track_name|used|creation_date, expected_order: [unique track_ref values from logic://tracks], confirmed: true }; the caller supplies the complete reference order implied by the requested criterion so the after-read can reject a wrong sort rather than treating any order change as success. A correctly already-sorted project remains State B because a no-op cannot prove the menu command ran. If Logic imports GM Device / External MIDI lanes, record_sequence fails closed instead of promoting region readback to audible success. v3.0.8 REMOVED the internal instrument auto-load: response always carries `"instrument":"not-attempted"`; callers that want a specific patch must follow up with explicit `set_instrument` on a Software Instrument track. The legacy `instrument_path` param is accepted for wire compat but ignored (surfaces as `"ignored:<path>"` in the response) — see CHANGELOG v3.0.8 for why the inline auto-load was unsafe (could load the wrong track's patch, corrupting a pre-existing track); create_* -> {}; delete/duplicate -> { index: Int, expected_name: String } (PRD-007 index binding: delete, duplicate and set_instrument are `corroborated` — a bare index is REFUSED with index_binding_corroboration_required; supply expected_name (the track name you expect at that index, corroborated against the live header and required to be unique) or a target_ref instead; expected_name + target_ref together is invalid_params; every binding failure is pre-write with write_attempted:false); set_automation -> { mode: read|write|touch|latch|trim } (independent readback required for State A); set_instrument -> { path: String, expected_name: String } or { category: String, preset: String, expected_name: String } — path mode preferred and only `resolve_path` results with kind=`leaf` and loadable=true are valid apply candidates; scan_library -> { mode?: "ax"|"disk"|"both" } (default disk — dedupes user and app-bundle Instrument `.patch` candidates with Panel-taxonomy remap; ax is the legacy live Library Panel scan; both returns diff summary); resolve_path -> { path: String } cache-backed read-only classifier returning kind/source/loadable; scan_plugin_presets -> { submenuOpenDelayMs?: Int }. ADR-002 (on by default; disable with CORVANE_ADR002_TARGET_REF=0): select, delete, duplicate, mute, solo, arm, arm_only, set_automation, and set_instrument ALSO accept a session-stable { target_ref: String } (a trk_… value from the logic://tracks resource) in place of the explicit index; when both target_ref and index are supplied they must agree or the op fails closed (stale_target_reference); when the kill-switch is set, any supplied target_ref fails closed with target_ref_unavailable; omit target_ref to use the explicit index path.)TXT"},
        {"logic_midi", R"TXT(MIDI operations in Logic Pro. Commands: send_note, send_chord, send_cc, send_program_change, send_pitch_bend, send_aftertouch, send_sysex, play_sequence, import_file, export_track_midi, read_track_notes, list_ports, create_virtual_port, step_input, mmc_play, mmc_stop, mmc_record, mmc_locate. Params: send_note/send_chord -> MIDI note payloads; send_cc/program_change/pitch_bend/aftertouch -> controller payloads; send_sysex -> { bytes: [Int] } or { data: String } (≤1024 bytes); play_sequence -> { notes: "pitch,offsetMs,durMs[,vel[,ch]];..." } (≤256 events, tight server-side timing); import_file -> { path: server-managed Corvane temp .mid } and wait for verified:true before issuing the next import; export_track_midi -> { project_ref: String, target_ref: track reference, path: absolute new .mid file, allow_temporary_track_rename?: Bool }; read_track_notes -> { project_ref: String, target_ref: track reference, allow_temporary_track_rename?: Bool }. Both native file operations require a complete fresh track namespace and original physical bindings, use no caller-prepared region selection, never overwrite a destination, and return SMF tick/PPQ facts, not project-relative or previous-import equivalence. Repeated target names report every colliding Arrange index and remain nonmutating unless allow_temporary_track_rename is explicitly true; that opt-in uses one verified temporary rename and requires verified restoration before success. Hidden/incomplete namespaces and unqualified export layouts refuse. list_ports -> {} (same data as logic://midi/ports; prefer the resource for polling); mmc_locate -> { bar: Int } or { time: "HH:MM:SS:FF" }; create_virtual_port -> { name: String }. The 7 send-style ops (send_note, send_chord, send_cc, send_program_change, send_pitch_bend, send_aftertouch, play_sequence) accept an optional { port: "midi"|"keycmd" } selector — default "midi" routes to the CoreMIDI virtual port; "keycmd" routes to the MIDIKeyCommands KeyCmd virtual port (requires one-time MIDI Learn in Logic). Channel is 1-based (1..16). All other ops reject `port` with invalid_params.)TXT"},
        {"logic_edit", R"TXT(Editing actions in Logic Pro. Commands: undo, redo, cut, copy, paste, delete, select_all, split, join, quantize, bounce_in_place, normalize, duplicate, toggle_step_input, move_to_playhead. Params by command: quantize -> { value: String } ("1/4", "1/8", "1/16", etc.); move_to_playhead -> {} moves the SELECTED region to the playhead and verifies it: State A only when the same region (same name, same track) is selected after the move and its start bar landed on the playhead within one bar; State B when the readback is unavailable, when the region did not move, or when the selection changed underneath the operation; Most others -> {} (operate on current selection))TXT"},
        {"logic_navigate", R"TXT(Navigation and markers in Logic Pro. Commands: goto_bar, goto_marker, capture_markers, create_marker, delete_marker, rename_marker, zoom_to_fit, set_zoom, toggle_view. BREAKING since v3.3.0: delete_marker / rename_marker require explicit `index` (Int ≥ 0) — pre-v3.3.0 missing `index` defaulted to 0 and silently mutated marker 0; rename_marker also rejects empty `name`. Params: goto_bar -> { bar: Int }; goto_marker -> { index: Int } or { name: String }; capture_markers -> {} (explicit opt-in capture that may temporarily open Marker List; State A requires capture and UI-restoration readback); create_marker -> { name: String }; rename_marker -> { index: Int (required, ≥ 0), name: String (required, non-empty) } (independent readback required for State A); delete_marker -> { index: Int (required, ≥ 0) }; set_zoom -> { level: String, axis?: String } (in|out|fit|1..10; axis defaults to horizontal; vertical changes track height and does not support fit); toggle_view -> { view: String, visible?: Bool } (mixer|piano_roll|score|step_editor|library|inspector|automation). visible is Mixer-only and requests its observed final visibility; omitted visible preserves the legacy blind toggle.)TXT"},
    };
    return texts;
}

// Five tools are compared whole against the table above, while the Mixer is only searched for two
// passages. The other served tools count towards the total but their text is not examined here.
TEST(ServedToolList, BuiltDispatchersServeTheirOwnDescriptions) {
    // Declared before the serving object, so it is destroyed after it and the directory object
    // lives as long as the process that was given its path.
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto tools = servedTools(serve);
    // An exact count, so adding or removing a served tool means changing this number. It also
    // fails at once on the empty array that servedTools gives when no result came back.
    ASSERT_EQ(tools.size(), 10u);
    for (const auto& [name, text] : documentedDescriptions()) {
        const json* tool = toolNamed(tools, name);
        // A fatal check, since the next line dereferences the pointer; the name in the message
        // tells which entry of the table was not served.
        ASSERT_NE(tool, nullptr) << name;
        // The served value is compared after JSON decoding, so it does not matter whether the
        // server escapes non-ASCII characters on the wire, only that the decoded bytes are equal.
        EXPECT_EQ((*tool)["description"].get<std::string>(), text) << name;
    }
    // The Mixer's description is composed per command; it keeps its command list and its note.
    const json* mixer = toolNamed(tools, "logic_mixer");
    ASSERT_NE(mixer, nullptr);
    const auto description = (*mixer)["description"].get<std::string>();
    for (const std::string piece :
         {"Mixer actions in Logic Pro. Commands: set_send_mode_verified, set_send_level_verified, "
          "get_send_bypass_verified, set_send_bypass_verified, set_send_output_verified, set_input_bus_verified, "
          "get_input_bus_verified, get_send_destination_verified, get_output_verified, set_volume, set_pan, "
          "set_master_volume, set_plugin_param, insert_plugin, bank, set_output_verified.",
          "BREAKING since v3.3.0: every mutating command requires explicit `track` (Int \u2265 0)"})
        EXPECT_NE(description.find(piece), std::string::npos) << piece;
    // Reached only if no fatal check above has failed, as those return from the test at once.
    serve.finish();
}

// Every parameter whose contract declares a kind is served with that kind's JSON type(s), as
// "type" or as typed alternatives; a strict client then knows what to send.
TEST(ServedToolList, EveryContractTypedParameterCarriesItsType) {
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto tools = servedTools(serve);
    ASSERT_FALSE(tools.empty());
    // Reduces a schema to the set of type names it allows, so that two spellings of one type
    // compare equal. {"type":["integer","string"]} and
    // {"anyOf":[{"type":"string"},{"type":"integer"}]} both give {integer, string}. Alternatives
    // are followed one level deep, and a schema with neither key gives the empty set.
    auto typesOf = [](const json& schema) {
        std::set<std::string> types;
        // Accepts both forms JSON Schema allows for "type", a single name or an array of names; a
        // value of another kind adds nothing.
        auto add = [&](const json& type) {
            if (type.is_string()) types.insert(type.get<std::string>());
            if (type.is_array())
                for (const auto& t : type) types.insert(t.get<std::string>());
        };
        if (schema.contains("type")) add(schema["type"]);
        if (schema.contains("anyOf"))
            for (const auto& alternative : schema["anyOf"])
                if (alternative.contains("type")) add(alternative["type"]);
        return types;
    };
    // Counts the comparisons really made. The loops below skip parameters in several places, so
    // without this number a list with nothing to compare would pass.
    std::size_t typed = 0;
    for (const auto& tool : tools) {
        const auto toolName = tool["name"].get<std::string>();
        // Each variant describes one command of the tool. A tool whose schema has no "oneOf" gets
        // the empty default and adds no comparisons.
        for (const auto& variant : tool["inputSchema"].value("oneOf", json::array())) {
            // The command name is read from the "const" that pins the variant to it. These objects
            // are const here, and operator[] on a const json does not add missing keys, so every
            // variant must really have this path.
            const auto command = variant["properties"]["command"]["const"].get<std::string>();
            // The served command must be known to the registry under the same tool and name. The
            // spec is needed for its id, by which the parameter contract is found.
            const auto* spec = OperationRegistry::findSpec(toolName, command);
            ASSERT_NE(spec, nullptr) << toolName << " " << command;
            // May be null: an operation without a contract is accepted, and its parameters are
            // passed over in the loop below.
            const auto* contract = OperationParameterContract::find(spec->id);
            for (const auto& [name, schema] : variant["properties"]["params"]["properties"].items()) {
                if (!contract) continue;
                auto rule = contract->params.find(name);
                // A parameter that the contract does not list, or lists without a kind, has no
                // declared type to hold the schema to. The end check must come first, because the
                // iterator is dereferenced right after it.
                if (rule == contract->params.end() || !rule->second.kind) continue;
                // The expected types come from the fragment for the declared kind, reduced by the
                // same function as the served schema. Only the type names are compared, so a
                // served schema may carry further keys, such as a description, without failing.
                auto expected = typesOf(schemaFragment(*rule->second.kind));
                // An empty expectation would equal the empty set of an untyped served schema, and
                // the comparison below would then pass for exactly the case this test is there to
                // catch.
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(typesOf(schema), expected) << toolName << "." << command << " " << name << ": " << schema;
                ++typed;
            }
        }
    }
    // A lower bound and not an exact count, so parameters can come and go. If the variants were no
    // longer found under "oneOf", the counter would stay at 0 and the test would fail here.
    EXPECT_GT(typed, 100u);
    serve.finish();
}

} // namespace
} // namespace corvane::test
