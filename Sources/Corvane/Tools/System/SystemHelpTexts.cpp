/*
 * Holds the help prose that clients read as plain text and hands it out by category. Each section
 * is a list of literal lines that one small joiner turns into a string on first use; the result
 * then stays in a function-local static. The help lookup picks a section by exact name and returns
 * a copy, or else assembles an overview whose opening line carries live counts from the resource
 * lists. The tool description is built apart from these sections, as one space-joined paragraph.
 * Nothing here runs a command or checks a parameter, so the wording must be kept in step with the
 * handlers by hand.
 */
#include "Corvane/Tools/System/SystemHelpTexts.hpp"

#include "Corvane/Core/Registry/ResourceLists.hpp"

#include <array>
#include <string_view>

namespace corvane::SystemDispatcher {

namespace {

// Joined by one newline, none after the last line.
std::string joinLines(std::initializer_list<std::string_view> lines) {
    // An empty list leaves this empty. An empty element still counts as a line, which is how the
    // sections get their blank separators: "a", "", "b" grows from "a" to "a\n" to "a\n\nb".
    std::string text;
    // A flag is kept instead of testing whether the text is still empty, because a list that opens
    // with an empty line would otherwise lose its first newline: "", "x" must give "\nx", not "x".
    bool first = true;
    // The views are copied by value, which costs no character copy. They point at string literals,
    // so they stay valid for the whole program, while the list itself need only live until the
    // call returns.
    for (auto line : lines) {
        // The newline goes before a line, not after it, so the last line ends the text without
        // one. That lets a caller append or embed the result without trimming it.
        if (!first) text += '\n';
        text += line;
        first = false;
    }
    return text;
}

// The sections that follow share this shape: a static built once and returned by reference. The
// reference stays valid until static destruction at program exit, and the const keeps callers from
// altering text that later calls will hand out again.
const std::string& transportText() {
    // Initialisation of a function-local static is thread-safe, so concurrent first calls build
    // the text once, and if building throws, the next call tries again. In the raw literals only
    // the sequence of closing parenthesis, txt and quote ends a line, so the tempo line keeps its
    // own parenthesis and reads "(5-999)". Keep the comma after each literal: without it the
    // compiler silently glues two neighbours into one line.
    static const std::string text = joinLines({
        R"txt(logic_transport commands:)txt",
        R"txt(  play              -> {} — Start playback)txt",
        R"txt(  stop              -> {} — Stop playback)txt",
        R"txt(  record            -> {} — Start recording)txt",
        R"txt(  pause             -> {} — Pause playback)txt",
        R"txt(  rewind            -> {} — Rewind)txt",
        R"txt(  fast_forward      -> {} — Fast forward)txt",
        R"txt(  toggle_cycle      -> {} — Toggle cycle/loop mode)txt",
        R"txt(  toggle_metronome  -> {} — Toggle metronome)txt",
        R"txt(  toggle_count_in   -> {} — Toggle count-in)txt",
        R"txt(  toggle_autopunch  -> {} — Toggle Autopunch)txt",
        R"txt(  set_tempo         -> { tempo: Float } — Set BPM (5-999))txt",
        R"txt(  goto_position     -> { bar: Int (1..9999) } or { position: String } — bar.beat.sub.tick or HH:MM:SS:FF SMPTE)txt",
        R"txt(  set_cycle_range   -> { start: Int, end: Int } — Bar numbers (UNSUPPORTED/best-effort: Logic 12.x exposes no numeric cycle-locator fields; fails closed with State C not_implemented, cannot verify a write))txt",
        R"txt()txt",
        R"txt(Read state via resource: logic://transport/state)txt",
    });
    return text;
}

// Commands are padded with spaces so that the arrows line up after an 18-character name field. A
// longer name such as create_external_midi simply pushes its own arrow to the right; the alignment
// is typed by hand, not computed.
const std::string& tracksText() {
    // The indented elements after record_sequence belong to that command and must stay behind it
    // in this order, since sentences run across them: one element ends in "is always" and the next
    // supplies the value. In the notes format the brackets nest, so a channel can be given only
    // after a velocity: "60,0,480,100,1" is pitch 60 at offset 0 ms for 480 ms, velocity 100,
    // channel 1.
    static const std::string text = joinLines({
        R"txt(logic_tracks commands:)txt",
        R"txt(  select            -> { index: Int } or { name: String })txt",
        R"txt(  create_audio      -> {} — New audio track)txt",
        R"txt(  create_instrument -> {} — New software instrument track)txt",
        R"txt(  create_drummer    -> {} — New Drummer track)txt",
        R"txt(  create_external_midi -> {} — New external MIDI track)txt",
        R"txt(  delete            -> { index: Int })txt",
        R"txt(  duplicate         -> { index: Int })txt",
        R"txt(  rename            -> { index: Int, name: String })txt",
        R"txt(  mute              -> { index: Int, enabled: Bool })txt",
        R"txt(  solo              -> { index: Int, enabled: Bool })txt",
        R"txt(  arm               -> { index: Int, enabled: Bool } — idempotent (reads checkbox state))txt",
        R"txt(  arm_only          -> { index: Int } — disarms others, arms target; returns error on partial disarm failure)txt",
        R"txt(  record_sequence   -> { bar?: Int, notes: "pitch,offsetMs,durMs[,vel[,ch]];...", tempo?: Float })txt",
        R"txt(                       v3.0.8 SMF-import: generates a MIDI file, forces playhead to bar 1, imports via AX menu.)txt",
        R"txt(                       Creates a new track per call; if Logic imports GM Device / External MIDI lanes,)txt",
        R"txt(                       returns audibility_unverified instead of claiming audible success.)txt",
        R"txt(                       Response: { created_track, recorded_to_track, instrument }. `instrument` is always)txt",
        R"txt(                       `"not-attempted"` (or `"ignored:<legacy instrument_path>"` for clients still sending the)txt",
        R"txt(                       removed param). Callers that want a specific patch call set_instrument separately on a Software Instrument track — see)txt",
        R"txt(                       CHANGELOG v3.0.8 for the selectTrackViaAX limitation on fresh SMF-created tracks.)txt",
        R"txt(  set_automation    -> { index: Int, mode: String } (read/write/touch/latch/trim; independent readback required for State A))txt",
        R"txt(  set_instrument    -> { index: Int, path: String } OR { index: Int, category: String, preset: String })txt",
        R"txt(  list_library      -> {} — Read currently visible Library columns)txt",
        R"txt(  scan_library      -> { mode?: "ax"|"disk"|"both" } — disk (default) dedupes user/app-bundle Instrument .patch candidates; ax runs legacy live Panel scan; both returns diff)txt",
        R"txt(  resolve_path      -> { path: String } — Cache-backed Library lookup)txt",
        R"txt(  scan_plugin_presets -> { submenuOpenDelayMs?: Int } — Focused plugin Setting-menu scan)txt",
        R"txt()txt",
        R"txt(Read state via resources: logic://tracks, logic://tracks/{index})txt",
    });
    return text;
}

// The ranges quoted here are prose for the reader of the help. A change to the accepted values in
// a handler has to be repeated in this text, because nothing ties the two together.
const std::string& mixerText() {
    // A literal in the place of a type means that the value is fixed: "insert: 0" in
    // set_plugin_param documents a single insert slot, whereas "track: Int" is free. A question
    // mark after a name, as in "count?", marks a parameter that may be left out.
    static const std::string text = joinLines({
        R"txt(logic_mixer commands:)txt",
        R"txt(  set_volume        -> { track: Int, value: Float } (0.0-1.0))txt",
        R"txt(  set_pan           -> { track: Int, value: Float } (-1.0 to 1.0))txt",
        R"txt(  set_master_volume -> { value: Float })txt",
        R"txt(  bank              -> { direction: "left"|"right", count?: Int (1-31) } — MCU bank window; State A from the LCD upper row)txt",
        R"txt(  set_plugin_param  -> { track: Int, insert: 0, param: Int, value: Float } — selected track via Scripter)txt",
        R"txt()txt",
        R"txt(Read state via resource: logic://mixer)txt",
    });
    return text;
}

// This text contains characters outside ASCII, such as the less-than-or-equal sign, typed straight
// into the raw literals. Escapes are not processed in a raw literal, so writing a backslash form
// here would show up literally in the help.
const std::string& midiText() {
    // The pitch bend range is that of a 14-bit MIDI value: 2^14 - 1 = 16383 is the top and 8192,
    // half of 16384, is the centre that means no bend. Sending 0 therefore bends fully down
    // instead of leaving the pitch alone.
    static const std::string text = joinLines({
        R"txt(logic_midi commands:)txt",
        R"txt(  send_note         -> { note: Int, velocity: Int, channel: Int, duration_ms: Int })txt",
        R"txt(  send_chord        -> { notes: [Int], velocity: Int, channel: Int, duration_ms: Int })txt",
        R"txt(  send_cc           -> { controller: Int, value: Int, channel: Int })txt",
        R"txt(  send_program_change -> { program: Int, channel: Int })txt",
        R"txt(  send_pitch_bend   -> { value: Int, channel: Int } (0 to 16383, center=8192))txt",
        R"txt(  send_aftertouch   -> { value: Int, channel: Int })txt",
        R"txt(  send_sysex        -> { bytes: [Int] } or { data: String } (≤1024 bytes))txt",
        R"txt(  play_sequence     -> { notes: "pitch,offsetMs,durMs[,vel[,ch]];..." } — tight rhythm (≤256 events))txt",
        R"txt(  list_ports        -> {} — same data as logic://midi/ports (prefer resource for polling))txt",
        R"txt(  create_virtual_port -> { name: String })txt",
        R"txt(  step_input        -> { note: Int, duration: String|Int })txt",
        R"txt(  mmc_play          -> {})txt",
        R"txt(  mmc_stop          -> {})txt",
        R"txt(  mmc_record        -> {})txt",
        R"txt(  mmc_locate        -> { bar: Int } or { time: "HH:MM:SS:FF" })txt",
        R"txt()txt",
        R"txt(Read ports via resource: logic://midi/ports)txt",
    });
    return text;
}

// This section ends on its last command, with no blank line and no pointer to a resource, unlike
// the transport or mixer text. Code that consumes the sections should not expect such a closing
// line.
const std::string& editText() {
    static const std::string text = joinLines({
        R"txt(logic_edit commands:)txt",
        R"txt(  undo              -> {} — Undo last action)txt",
        R"txt(  redo              -> {} — Redo last undone action)txt",
        R"txt(  cut               -> {} — Cut selection)txt",
        R"txt(  copy              -> {} — Copy selection)txt",
        R"txt(  paste             -> {} — Paste at playhead)txt",
        R"txt(  delete            -> {} — Delete selection)txt",
        R"txt(  select_all        -> {} — Select all)txt",
        R"txt(  split             -> {} — Split at playhead)txt",
        R"txt(  join              -> {} — Join selected regions)txt",
        R"txt(  quantize          -> { value: String } ("1/4", "1/8", "1/16"))txt",
        R"txt(  bounce_in_place   -> {} — Bounce selection to audio)txt",
        R"txt(  normalize         -> {} — Normalize audio)txt",
        R"txt(  duplicate         -> {} — Duplicate selection)txt",
        R"txt(  toggle_step_input -> {} — Toggle Step Input Keyboard)txt",
    });
    return text;
}

// The same split between commands and continuation lines applies here, so counting newlines does
// not give the number of commands.
const std::string& navigateText() {
    // The list of views for toggle_view opens its parenthesis in one element and closes it in the
    // next. Moving or removing either one alone leaves the help unbalanced, so treat the pair as
    // one entry when editing.
    static const std::string text = joinLines({
        R"txt(logic_navigate commands:)txt",
        R"txt(  goto_bar          -> { bar: Int })txt",
        R"txt(  goto_marker       -> { index: Int } or { name: String })txt",
        R"txt(  create_marker     -> { name: String })txt",
        R"txt(  delete_marker     -> { index: Int })txt",
        R"txt(  rename_marker     -> { index: Int, name: String } — independent readback required for State A)txt",
        R"txt(  zoom_to_fit       -> {})txt",
        R"txt(  set_zoom          -> { level: String } ("in", "out", "fit"))txt",
        R"txt(  toggle_view       -> { view: String } (mixer, piano_roll, score,)txt",
        R"txt(                       step_editor, library, inspector, automation))txt",
    });
    return text;
}

// The text is returned as written, whatever the state of Logic Pro or of a project. Conditions
// such as the audit before a bounce are described to the client here, not evaluated.
const std::string& projectText() {
    // The bounce entry takes two elements: its first ends in a semicolon and the next names the
    // error returned when the export is blocked. In export_plan, projects and output_root are
    // listed without a type, and only artifacts carries the question mark of an optional
    // parameter.
    static const std::string text = joinLines({
        R"txt(logic_project commands:)txt",
        R"txt(  new               -> {} — Create new project)txt",
        R"txt(  open              -> { path: String } — Open .logicx file)txt",
        R"txt(  save              -> {} — Save current project)txt",
        R"txt(  save_as           -> { path: String } — Save to new path)txt",
        R"txt(  close             -> {} — Close project)txt",
        R"txt(  bounce            -> {} — Open bounce dialog after audit preflight;)txt",
        R"txt(                       export blockers return export_readiness_blocked)txt",
        R"txt(  get_regions       -> {} — Read visible arrange regions with complete=false scope metadata)txt",
        R"txt(  export_plan       -> { projects, output_root, artifacts? } — Dry-run export manifest plan)txt",
        R"txt(  launch            -> {} — Launch Logic Pro)txt",
        R"txt(  quit              -> {} — Quit Logic Pro)txt",
        R"txt()txt",
        R"txt(Read project info via resource: logic://project/info)txt",
    });
    return text;
}

// The one command here spreads its parameter object over many elements. The brace opened after the
// arrow is closed on the expected_channel_count line, so a new parameter has to go before that
// line, and the line before it needs its trailing comma.
const std::string& audioText() {
    // Within the object, path is the one parameter without a question mark, so it is documented as
    // required and the limits and expectations as optional. Units are carried by the names:
    // seconds, bytes, frames and dBFS must not be mixed when a value is copied from one field to
    // another.
    static const std::string text = joinLines({
        R"txt(logic_audio commands:)txt",
        R"txt(  analyze_file      -> { path: String, output_root?: String,)txt",
        R"txt(                         min_duration_seconds?: Float,)txt",
        R"txt(                         expected_duration_seconds?: Float,)txt",
        R"txt(                         max_duration_drift_seconds?: Float,)txt",
        R"txt(                         min_file_size_bytes?: Int,)txt",
        R"txt(                         max_input_file_size_bytes?: Int,)txt",
        R"txt(                         max_input_duration_seconds?: Float,)txt",
        R"txt(                         max_decoded_frames?: Int,)txt",
        R"txt(                         max_peak_dbfs?: Float,)txt",
        R"txt(                         near_silence_dbfs?: Float,)txt",
        R"txt(                         max_silence_ratio?: Float,)txt",
        R"txt(                         expected_sample_rate?: Int,)txt",
        R"txt(                         expected_channel_count?: Int })txt",
        R"txt(                       Read-only analysis of an absolute audio artifact path.)txt",
    });
    return text;
}

// Entries with several parameters are broken over elements, with the continuation indented under
// the first parameter. The names are longer than the usual field, so the indentation differs from
// entry to entry and has to be adjusted if a command is renamed.
const std::string& pluginsText() {
    // Quoted values in the signatures are to be sent literally: mode is shown with the single
    // value "duplicate_applyback", while the plugin of insert_verified offers three choices
    // separated by bars. A choice added to a handler becomes visible to help readers only when it
    // is added here too.
    static const std::string text = joinLines({
        R"txt(logic_plugins commands:)txt",
        R"txt(  get_inventory     -> { track: Int } — Read a drift-safe insert chain)txt",
        R"txt(  get_param_verified -> { target_ref: String (occupied ins_ reference), param: String,)txt",
        R"txt(                          unit?: String } — Read one qualified parameter without audio mutation)txt",
        R"txt(  set_param_verified -> { track: Int, insert: Int, plugin: String,)txt",
        R"txt(                          param: String, value: Float, unit: String,)txt",
        R"txt(                          mode: "duplicate_applyback",)txt",
        R"txt(                          project_expected_path: String })txt",
        R"txt(  set_eq_band_verified -> { track: Int, insert: Int, band: String,)txt",
        R"txt(                             parameter: String, value: Float,)txt",
        R"txt(                             unit: "raw_ax_value"|"Hz"|"dB"|"Q",)txt",
        R"txt(                             mode: "duplicate_applyback",)txt",
        R"txt(                             project_expected_path: String })txt",
        R"txt(  insert_verified   -> { track: Int, insert: Int,)txt",
        R"txt(                         plugin: "Gain"|"Channel EQ"|"Compressor",)txt",
        R"txt(                         mode: "duplicate_applyback",)txt",
        R"txt(                         project_expected_path: String })txt",
        R"txt()txt",
        R"txt(Verified writes return State A only after AX readback matches.)txt",
    });
    return text;
}

// The saga entries refer to [step], whose shape is defined further down in the "step =" block, so
// the two must change together. The category list near the end is also typed by hand and has to
// match the branches of the help lookup.
const std::string& systemText() {
    // The indented block under saga_execute describes two restricted step sets and uses different
    // units in one step: for the EQ, value is given in Hz or dB while expected_before is the raw
    // value. Keep that distinction when editing, since a client that copies one into the other
    // would send a number on the wrong scale. toolDescription states the same rules in separate
    // literals, so a change has to be made in both places.
    static const std::string text = joinLines({
        R"txt(logic_system commands:)txt",
        R"txt(  health            -> {} — Channel status + cache info)txt",
        R"txt(  permissions       -> {} — macOS permission status)txt",
        R"txt(  refresh_cache     -> {} — Force AX re-poll)txt",
        R"txt(  export_support_bundle -> { dir?: String } — Write privacy-safe local diagnostics; never upload)txt",
        R"txt(  list_recent_traces -> { limit?: Int } — List recent in-process operation traces)txt",
        R"txt(  get_trace         -> { trace_id: String } — Read one in-process operation trace)txt",
        R"txt(  clear_traces      -> { confirmed: Bool } — Clear diagnostic evidence; requires confirmed:true)txt",
        R"txt(  saga_preflight    -> { steps: [step], idempotency_key: String } — Validate and inspect before-state availability; writes 0)txt",
        R"txt(  saga_execute      -> { steps: [step], idempotency_key: String, confirmed_plan_hash?: String } — Execute ordered steps with evidence and compensation)txt",
        R"txt(                      Selected Compressor subset: threshold + limiter_on, same occupied ins_ref,)txt",
        R"txt(                      params {param,unit,value,expected_before}; preflight plan_hash must be explicitly confirmed.)txt",
        R"txt(                      Raw threshold 0..100 percent; limiter_on literal boolean. Existing ADR004 opt-in required.)txt",
        R"txt(                      Selected EQ subset: two plugins.set_eq_band_verified steps on one occupied EQ ins_ref,)txt",
        R"txt(                      band "Peak 1", parameter "frequency"/"gain", units Hz/dB; params)txt",
        R"txt(                      {band,parameter,unit,value,expected_before,recommendation}. expected_before is raw_ax_value.)txt",
        R"txt(                      Same recommendation {artifact_fingerprint,center_hz,gain_db,q} on both steps,)txt",
        R"txt(                      distinct from approved targets and bound into the explicitly confirmed plan_hash.)txt",
        R"txt(                      Forward verification uses actual host display; owned inverse uses raw_ax_value. Q is not applied.)txt",
        R"txt(                      No automatic recommendation mapping, guessed conversion or all-EQ application.)txt",
        R"txt(  saga_status       -> { idempotency_key: String } — Read the session journal)txt",
        R"txt(  saga_cancel       -> { idempotency_key: String } — Request cancellation; State B until unwind is journaled, then terminal status carries its outcome)txt",
        R"txt(  help              -> { category: String } — Param docs per category)txt",
        R"txt()txt",
        R"txt(step = { operation_id: String, target_ref?: String, params: Object,)txt",
        R"txt(         expected_inverse: { operation_id: String, value_parameter: String } })txt",
        R"txt()txt",
        R"txt(Saga execution is ordered best-effort work with compensation. It does not promise)txt",
        R"txt(all-or-nothing completion or durable recovery. The session journal is cleared when)txt",
        R"txt(the server session ends, including process restart.)txt",
        R"txt()txt",
        R"txt(Categories: transport, tracks, mixer, midi, edit, navigate, project, audio, plugins, system)txt",
        R"txt()txt",
        R"txt(Read health via resource: logic://system/health)txt",
        R"txt()txt",
        R"txt(Manual channel approval CLI:)txt",
        R"txt(  Corvane --approve-channel MIDIKeyCommands)txt",
        R"txt(  Corvane --approve-channel Scripter)txt",
        R"txt(  Corvane --list-approvals)txt",
        R"txt(  Corvane --revoke-channel <channel>)txt",
    });
    return text;
}

// This is not a complete section but the part of the overview that never varies. It is kept apart
// so that the text after the counts can be cached, while the counts are computed anew on each
// request.
const std::string& overviewTail() {
    // The first element starts with a space and the word "templates" because it continues the
    // sentence begun in helpText, directly after the template count. The resource and template
    // lines below are typed by hand while the counts come from the registered lists, so a newly
    // published resource needs a line here as well.
    static const std::string text = joinLines({
        R"txt( templates)txt",
        R"txt()txt",
        R"txt(Tools (actions):)txt",
        R"txt(  logic_transport  — Transport control (play, stop, record, tempo...))txt",
        R"txt(  logic_tracks     — Track management (create, mute, solo, arm...))txt",
        R"txt(  logic_mixer      — Mixer control (volume, pan, plugins...))txt",
        R"txt(  logic_midi       — MIDI operations (notes, CC, MMC...))txt",
        R"txt(  logic_edit       — Editing (undo, cut, quantize...))txt",
        R"txt(  logic_navigate   — Navigation + views (markers, zoom, toggle views...))txt",
        R"txt(  logic_project    — Project lifecycle (open, save, bounce...))txt",
        R"txt(  logic_audio      — Read-only audio artifact analysis)txt",
        R"txt(  logic_system     — Diagnostics + help)txt",
        R"txt(  logic_plugins    — Verified plugin reads and apply-back (get_inventory, get_param_verified, set_param_verified, set_eq_band_verified, insert_verified))txt",
        R"txt()txt",
        R"txt(Resources (reads — zero tool cost):)txt",
        R"txt(  logic://system/health         — System health)txt",
        R"txt(  logic://transport/state       — Transport state)txt",
        R"txt(  logic://tempo/map             — Already-open Tempo List rows and count (partial coverage))txt",
        R"txt(  logic://tracks                — All tracks)txt",
        R"txt(  logic://mixer                 — Mixer state)txt",
        R"txt(  logic://markers               — All project markers)txt",
        R"txt(  logic://project/info          — Project info)txt",
        R"txt(  logic://project/audit         — Read-only project/session audit)txt",
        R"txt(  logic://project/cleanup-plan  — Read-only serializable cleanup plan)txt",
        R"txt(  logic://midi/ports            — MIDI ports)txt",
        R"txt(  logic://mcu/state             — MCU control-surface state (readable even when disconnected))txt",
        R"txt(  logic://library/inventory     — Cached Library tree JSON)txt",
        R"txt(  logic://stock-plugins         — Stock plugin intelligence catalog)txt",
        R"txt(  logic://stock-plugins/census  — Stock plugin census metadata)txt",
        R"txt(  logic://stock-plugins/capabilities — Stock plugin catalog capabilities)txt",
        R"txt(  logic://stock-instruments     — Stock instrument intelligence catalog)txt",
        R"txt(  logic://session-players       — Session Player + Drummer catalog)txt",
        R"txt(  logic://workflow-skills       — Validated workflow skills pack)txt",
        R"txt(  logic://workflow-skills/schema — Workflow skill schema)txt",
        R"txt()txt",
        R"txt(Resource templates:)txt",
        R"txt(  logic://tracks/{index}          — Single track detail)txt",
        R"txt(  logic://tracks/{index}/regions  — Regions on a single track)txt",
        R"txt(  logic://mixer/{strip}           — Single channel strip)txt",
        R"txt(  logic://stock-plugins/{id}      — Stock plugin detail)txt",
        R"txt(  logic://stock-plugins/search?query={query} — Stock plugin search)txt",
        R"txt(  logic://stock-instruments/{id}  — Stock instrument detail)txt",
        R"txt(  logic://stock-instruments/search?query={query} — Stock instrument search)txt",
        R"txt(  logic://session-players/{id}    — Session Player detail)txt",
        R"txt(  logic://workflow-plans/session?prompt={prompt} — Dry-run session plan)txt",
        R"txt(  logic://workflow-skills/{id}    — Workflow skill detail)txt",
        R"txt(  logic://workflow-skills/search?query={query} — Workflow skill search)txt",
        R"txt(  logic://system/operations       — Registry-generated operation catalog)txt",
        R"txt()txt",
        R"txt(Use: logic_system(command: "help", params: {category: "transport"}))txt",
        R"txt(for detailed command docs per category.)txt",
    });
    return text;
}

} // namespace

// The names a help request can use, in a fixed order with "all" first. Every name except "all" has
// its own branch in helpText; a name added here without a branch would get the overview instead of
// its own text.
const std::vector<std::string>& helpCategories() {
    // Built once like the texts, so callers share one vector and must copy it if they want to sort
    // or filter.
    static const std::vector<std::string> categories = {"all",   "transport", "tracks",  "mixer",   "midi",  "edit",
                                                        "navigate", "project", "audio", "plugins", "system"};
    return categories;
}

// Returns a new string in every case: a copy of the cached section, or the freshly joined
// overview. The caller may therefore change or keep the result without touching the statics.
std::string helpText(std::string_view category) {
    // The comparisons match content and length exactly, so the view need not end in a null
    // character, but case and spaces count: "Transport" or "transport " matches no branch and
    // falls through to the overview. The names are distinct, so the order of the tests does not
    // affect the result.
    if (category == "transport") return transportText();
    if (category == "tracks") return tracksText();
    if (category == "mixer") return mixerText();
    if (category == "midi") return midiText();
    if (category == "edit") return editText();
    if (category == "navigate") return navigateText();
    if (category == "project") return projectText();
    if (category == "audio") return audioText();
    if (category == "plugins") return pluginsText();
    // Past this point any other category, including an empty or misspelt one, gets the overview
    // and not an error. Its counts pass through std::to_string because adding a size to a string
    // literal would move the pointer instead of appending digits. With 19 resources and 12
    // templates the opening reads "10 dispatcher tools + 19 resources + 12 templates". The 10 is
    // typed in and must follow the tool list in overviewTail.
    if (category == "system") return systemText();
    // "all", and the text of a category that was not a string, answer the overview, which counts the
    // published resource lists.
    return "Corvane \u2014 10 dispatcher tools + " + std::to_string(ResourceHandlers::staticResources().size()) +
           " resources + " + std::to_string(ResourceHandlers::resourceTemplates().size()) + overviewTail();
}

// A single paragraph without line breaks, unlike the help sections. It names commands and repeats
// saga rules that systemText also covers, so check both when a command or its parameters change.
const std::string& toolDescription() {
    // The lambda runs once, during the initialisation of the static, and keeps its array and
    // working string local. Later calls return the finished text without joining again.
    static const std::string text = [] {
        // The size must equal the number of sentences. One sentence too many does not compile, but
        // one too few compiles and leaves an empty view at the end, which would add a trailing
        // space. A lost comma has the same effect and also fuses two sentences without a space.
        const std::array<std::string_view, 20> sentences = {
            R"txt(Diagnostics, help, and saga coordination for the Corvane server.)txt",
            R"txt(Commands: health, permissions, refresh_cache, export_support_bundle, saga_preflight, saga_execute, saga_status, saga_cancel, list_recent_traces, get_trace, clear_traces, setup_arm_key, setup_control_surface, help.)txt",
            R"txt(Params by command: help -> { category: String } (returns full param docs for a dispatcher); refresh_cache -> {} (force AX re-poll); list_recent_traces -> { limit?: Int }; get_trace -> { trace_id: String }; clear_traces -> { confirmed: Bool }; export_support_bundle -> { dir?: String } (local files only; never uploaded); saga_preflight/saga_execute -> { steps: [step], idempotency_key: String }; Selected Compressor Saga: exactly threshold and limiter_on on one occupied ins_ref; step params are {param,unit,value,expected_before}, inverse value_parameter is value.)txt",
            R"txt(Preflight returns plan_hash; execute additionally requires confirmed_plan_hash for the selected subsets.)txt",
            R"txt(Threshold is raw 0..100 percent and limiter_on is literal boolean; ADR004 opt-in is required.)txt",
            R"txt(Selected Channel EQ Saga: exactly two plugins.set_eq_band_verified steps on one occupied EQ ins_ref, band "Peak 1", parameter "frequency"/"gain", units Hz/dB.)txt",
            R"txt(Params are {band,parameter,unit,value,expected_before,recommendation}; expected_before is actual raw_ax_value.)txt",
            R"txt(The same recommendation {artifact_fingerprint,center_hz,gain_db,q} is retained on both steps, separate from approved value targets and bound into plan_hash.)txt",
            R"txt(Host display verifies forward engineering targets; fresh raw state owns the raw_ax_value inverse.)txt",
            R"txt(Q is not applied, no raw/engineering conversion or automatic recommendation mapping is inferred.)txt",
            R"txt(Selected Send Saga: one exact occupied Send, Post Fader, raw level 0 and bypass off.)txt",
            R"txt(Stereo Output may be removed or changed to an existing Bus or checked physical output pair; a physical output may return to Stereo Output, and one existing Bus may change to a distinct existing Bus.)txt",
            R"txt(Bus numbers are integer wire values 1..256 on both sides.)txt",
            R"txt(Physical pairs use the existing destination {kind:physical,ports:[a,b]} shape; offered availability is checked by the native popup, not inferred from the numbers.)txt",
            R"txt(Use its mix_ref and source-census ordinal, the actual typed expected_current, replace_existing:true and confirmed_plan_hash.)txt",
            R"txt(Native request-local custody plus independent checked reads govern compensation; no canonical physical-slot mapping, Aux creation or general Send reversibility is inferred.)txt",
            R"txt(saga_status/saga_cancel -> { idempotency_key: String }; setup_arm_key -> { consent: "true" } (one-time consent-gated Key Commands GUI drive that assigns the coordinate-free record-arm chord; no mouse); setup_control_surface -> { consent: "true" } (one-time consent-gated install of the Mackie Control surface plus binding of both its MIDI ports to this server's port, which is what makes MCU operations take effect; no mouse).)txt",
            R"txt(Saga work is ordered best-effort work with compensation; it does not promise all-or-nothing completion or durable recovery.)txt",
            R"txt(The journal is session-only and cleared when the server session ends, including process restart.)txt",
            R"txt(Others -> {})txt",
        };
        std::string joined;
        for (auto sentence : sentences) {
            // Testing for an empty result is enough here, because the first sentence is not empty;
            // joinLines cannot use this shortcut. The space goes before each later sentence, so
            // the paragraph neither starts nor ends with one.
            if (!joined.empty()) joined += ' ';
            joined += sentence;
        }
        return joined;
    }();
    return text;
}

} // namespace corvane::SystemDispatcher
