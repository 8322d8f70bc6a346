// The exact description tools/list publishes for `logic_plugins`; clients read it as the tool's
// contract, so every character stays as written.

#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"

namespace corvane {

// Assembles one long text from raw string pieces on the first call and hands every later caller a
// reference to that same object. The read commands come first, with their inputs and what their
// results mean; then come the list of all seven commands, the inventory and the three writes, and
// last the rules for binding a request to a track or insert. Several of these promises are kept by
// code elsewhere: the refusal with stale_target_reference when explicit insert values disagree
// with the reference, for example, is carried out by checkPluginInsertTarget, so text and checks
// have to change together.
const std::string& PluginsDispatcher::toolDescription() {
    // Adjacent literals are joined with nothing between them, so every piece but the last ends in
    // a space inside its closing delimiter; without it two sentences would run together. Pieces
    // may also break inside a sentence: "key (e.g. " and "gain_db)" become "key (e.g. gain_db)".
    // Quotes such as those around duplicate_applyback need no backslash, because only a closing
    // parenthesis followed by TXT and a quote ends a piece. The long dashes and ellipses are not
    // ASCII, so the file has to be stored and compiled as UTF-8; the JSON library by default
    // throws when it serialises text that is not valid UTF-8.
    static const std::string text =
        R"TXT(plan_parameter_changes takes an occupied target_ref and changes:[{param,value,unit}] and returns a read-only requested-supported-subset before-state/diff. )TXT"
        R"TXT(Every request is validated before acquisition; unknown/unsupported/missing/extra fields remain visible. )TXT"
        R"TXT(Raw B0 readers run under one UI lease with repeated value bookends and separate cleanup receipts. )TXT"
        R"TXT(No audio mutation, atomic snapshot, retained plan or application authority. )TXT"
        R"TXT(get_param_verified reads one current occupied insert parameter without audio mutation. )TXT"
        R"TXT(Inputs: target_ref (ins_...) and param; optional unit, project_ref, track, insert and plugin aliases only corroborate the observed binding. )TXT"
        R"TXT(No value, mode, confirmation or caller-supplied project path. )TXT"
        R"TXT(Raw units: threshold normalized 0..100 percentage, Channel EQ raw_ax_value, limiter_on/auto_release boolean. )TXT"
        R"TXT(observed_display is verbatim, not an inferred conversion. )TXT"
        R"TXT(Reads can acquire an editor and temporarily change views; data and UI cleanup outcomes are reported separately. )TXT"
        R"TXT(get_channel_eq_state_verified reads the current referenced Channel EQ insert's eight bands in one owned Controls-view acquisition. )TXT"
        R"TXT(Required target_ref; optional project_ref, track, insert, plugin aliases and project_expected_path only corroborate that binding. )TXT"
        R"TXT(No param, unit, value, mode or confirmation. )TXT"
        R"TXT(Returns frequency/gain/Q raw_ax_value with actual host displays, Cut slope host_choice_text, separate Boolean band enable and plugin bypass observations. )TXT"
        R"TXT(Missing/unstable required data is partial, never an invented zero or complete state. )TXT"
        R"TXT(Stable bookends are not an atomic snapshot; editor/view acquisition and cleanup are reported separately. )TXT"
        R"TXT(Verified plugin apply-back for Logic Pro (logic_plugins.*). )TXT"
        R"TXT(Commands: get_inventory, get_param_verified, get_channel_eq_state_verified, plan_parameter_changes, set_param_verified, set_eq_band_verified, insert_verified. )TXT"
        R"TXT(Unlike legacy logic_mixer.set_plugin_param (Scripter, unverified State B), this surface identifies the target track/insert/plugin/param via AX, writes, and reads back — State A only when the observed value matches within tolerance. )TXT"
        R"TXT(get_inventory -> { track: Int (required, >= 0), reveal_mixer?: Bool (default false) } reads without UI actuation by default. )TXT"
        R"TXT(Explicit reveal requires a positively observable non-modal Logic window; unknown windows never authorize a menu click or fallback key. )TXT"
        R"TXT(Binding refusals include binding_refusal_reason and binding_refusal_header_index. )TXT"
        R"TXT(It returns a drift-safe insert chain (physical slot index, read_status ok|empty|unreadable, complete). )TXT"
        R"TXT(set_param_verified -> { track: Int, insert: Int, plugin: canonical logic.stock.* id or alias, param: key (e.g. )TXT"
        R"TXT(gain_db), value: Float, unit: String, mode: "duplicate_applyback", project_expected_path: String (required) }. )TXT"
        R"TXT(set_eq_band_verified -> { track: Int, insert: Int, band: String (e.g. )TXT"
        R"TXT(Peak 1), parameter: String (e.g. )TXT"
        R"TXT(Frequency), value: Float, unit: raw_ax_value|Hz|dB|Q, mode: "duplicate_applyback", project_expected_path: String (required) }. )TXT"
        R"TXT(Engineering-unit Channel EQ requests are checked against Logic's AXValueDescription; no Hz-to-raw mapping is used. )TXT"
        R"TXT(insert_verified -> { track: Int, insert: Int, plugin: Gain|Channel EQ|Compressor, mode: "duplicate_applyback", project_expected_path: String (required), expected_name: String }. )TXT"
        R"TXT(PRD-007 index binding: insert_verified is `corroborated` — a bare `track` index is REFUSED with index_binding_corroboration_required; supply expected_name (the track name you expect at that index, corroborated against the live header and required to be unique across the surface) or a target_ref instead; expected_name + target_ref together is invalid_params; every binding failure is pre-write with write_attempted:false and takes no verified-op gate. )TXT"
        R"TXT(mode confirmed_live is not supported in Release 1 (State C unsupported_mode). )TXT"
        R"TXT(ADR-002 (on by default; disable with CORVANE_ADR002_TARGET_REF=0): set_param_verified, set_eq_band_verified, and insert_verified ALSO accept a session-stable { target_ref: String } from logic://tracks (trk_…) or logic_plugins.get_inventory (ins_…); plugin-insert refs resolve track and physical insert, and explicit track/insert values must agree when supplied or the op fails closed (stale_target_reference); set_param_verified by a plug-in insert ref (ins_…) still requires plugin, which must name the referenced insert's plug-in (invalid_params without it); when the kill-switch is set, any supplied target_ref fails closed with target_ref_unavailable; omit target_ref to use explicit selectors.)TXT";
    // The static is initialised once even if two threads make the first call together, and it
    // lives until the program shuts down. Callers may therefore keep the reference, and nothing is
    // copied here. Returning a local that is not static would leave them with a dangling
    // reference.
    return text;
}

} // namespace corvane
