/*
 * Turns tools and operations into their published texts and back. Two constant tables, indexed by
 * the numeric value of the enums, are the source of the texts; the lookups from text use a scan
 * for tools and a hash map, built on first use, for operations. The JSON functions go through the
 * same two conversions, so a document holds an operation's text and not its number. Returned views
 * point into string literals and stay valid for the whole run.
 */
#include "Corvane/Core/Registry/OperationID.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// Position is the key: entry 0 belongs to logicTransport and entry 9 to logicTracks, so the order
// must follow ToolID. Each name must keep the "logic_" prefix, because toolArea cuts a fixed
// number of characters.
constexpr std::array<std::string_view, toolCount> toolNames = {
    "logic_transport", "logic_mixer", "logic_navigate", "logic_audio", "logic_system",
    "logic_plugins",   "logic_edit",  "logic_project",  "logic_midi",  "logic_tracks",
};

// The order must follow OperationID exactly, since an enumerator's number picks its text. Adding
// an operation means changing the enum, operationCount and this table together: too many texts
// fail to compile, but too few leave empty views at the end.
constexpr std::array<std::string_view, operationCount> operationTexts = {
    "transport.play",
    "transport.stop",
    "transport.record",
    "transport.pause",
    "transport.rewind",
    "transport.fast_forward",
    "transport.toggle_cycle",
    "transport.toggle_metronome",
    "transport.set_tempo",
    "transport.goto_position",
    "transport.set_cycle_range",
    "transport.toggle_count_in",
    "transport.toggle_autopunch",
    "mixer.set_volume",
    "mixer.set_pan",
    "mixer.set_master_volume",
    "mixer.set_plugin_param",
    "mixer.insert_plugin",
    "mixer.bank",
    "mixer.set_output_verified",
    "mixer.get_output_verified",
    "mixer.get_input_bus_verified",
    "mixer.set_input_bus_verified",
    "mixer.set_send_output_verified",
    "mixer.get_send_destination_verified",
    "mixer.get_send_bypass_verified",
    "mixer.set_send_bypass_verified",
    "mixer.set_send_level_verified",
    "mixer.set_send_mode_verified",
    "navigate.goto_bar",
    "navigate.goto_marker",
    "navigate.capture_markers",
    "navigate.create_marker",
    "navigate.delete_marker",
    "navigate.rename_marker",
    "navigate.zoom_to_fit",
    "navigate.set_zoom",
    "navigate.toggle_view",
    "audio.analyze_file",
    "audio.analyze_spectrum",
    "audio.recommend_eq",
    "audio.compare_spectra",
    "system.health",
    "system.permissions",
    "system.refresh_cache",
    "system.list_recent_traces",
    "system.get_trace",
    "system.clear_traces",
    "system.export_support_bundle",
    "system.help",
    "system.saga_preflight",
    "system.saga_execute",
    "system.saga_status",
    "system.saga_cancel",
    "system.setup_arm_key",
    "system.setup_control_surface",
    "plugins.get_inventory",
    "plugins.get_param_verified",
    "plugins.plan_parameter_changes",
    "plugins.get_channel_eq_state_verified",
    "plugins.set_param_verified",
    "plugins.set_eq_band_verified",
    "plugins.insert_verified",
    "edit.undo",
    "edit.redo",
    "edit.cut",
    "edit.copy",
    "edit.paste",
    "edit.delete",
    "edit.select_all",
    "edit.split",
    "edit.join",
    "edit.quantize",
    "edit.bounce_in_place",
    "edit.normalize",
    "edit.duplicate",
    "edit.toggle_step_input",
    "edit.move_to_playhead",
    "project.new",
    "project.open",
    "project.save",
    "project.save_as",
    "project.close",
    "project.bounce",
    "project.is_running",
    "project.launch",
    "project.quit",
    "project.get_regions",
    "project.export_plan",
    "project.export_run",
    "project.export_resume",
    "project.audit",
    "project.cleanup_plan",
    "project.inspect_session",
    "project.plan_session_repair",
    "project.apply_session_repair",
    "project.cleanup_apply",
    "midi.send_note",
    "midi.send_chord",
    "midi.send_cc",
    "midi.send_program_change",
    "midi.send_pitch_bend",
    "midi.send_aftertouch",
    "midi.send_sysex",
    "midi.play_sequence",
    "midi.import_file",
    "midi.export_track_midi",
    "midi.read_track_notes",
    "midi.list_ports",
    "midi.create_virtual_port",
    "midi.step_input",
    "midi.mmc_play",
    "midi.mmc_stop",
    "midi.mmc_record",
    "midi.mmc_locate",
    "tracks.select",
    "tracks.create_audio",
    "tracks.create_instrument",
    "tracks.create_drummer",
    "tracks.create_external_midi",
    "tracks.delete",
    "tracks.duplicate",
    "tracks.rename",
    "tracks.mute",
    "tracks.solo",
    "tracks.arm",
    "tracks.arm_only",
    "tracks.record_sequence",
    "tracks.sort_verified",
    "tracks.set_automation",
    "tracks.set_instrument",
    "tracks.list_library",
    "tracks.scan_library",
    "tracks.resolve_path",
    "tracks.scan_plugin_presets",
};

// Lists the enumerators by counting, which works because OperationID gives no explicit values and
// so runs from 0 to operationCount - 1 without gaps.
const std::array<OperationID, operationCount>& operationCases() {
    static const std::array<OperationID, operationCount> cases = [] {
        std::array<OperationID, operationCount> all{};
        for (std::size_t i = 0; i < operationCount; ++i) all[i] = static_cast<OperationID>(i);
        return all;
    }();
    return cases;
}

} // namespace

// A value cast from outside the enum makes at() throw std::out_of_range instead of reading past
// the table.
std::string_view rawValue(ToolID tool) { return toolNames.at(static_cast<std::size_t>(tool)); }

std::optional<ToolID> toolIDFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < toolNames.size(); ++i) {
        if (toolNames[i] == text) return static_cast<ToolID>(i);
    }
    return std::nullopt;
}

// "logic_" is six characters long, so "logic_transport" becomes "transport".
std::string_view toolArea(ToolID tool) { return rawValue(tool).substr(6); }

std::string_view rawValue(OperationID id) { return operationTexts.at(static_cast<std::size_t>(id)); }

std::optional<OperationID> operationIDFromRawValue(std::string_view text) {
    // The keys are views into the literals of operationTexts, so the map owns no text and no key
    // can dangle. The static is initialized once, even when several threads make the first call.
    static const std::unordered_map<std::string_view, OperationID> byText = [] {
        std::unordered_map<std::string_view, OperationID> map;
        for (auto id : operationCases()) map.emplace(rawValue(id), id);
        return map;
    }();
    if (auto it = byText.find(text); it != byText.end()) return it->second;
    return std::nullopt;
}

// The span refers to the static array, so callers may keep it.
std::span<const OperationID> allOperationIDs() { return operationCases(); }

std::string_view operationCommand(OperationID id) {
    auto text = rawValue(id);
    // For "transport.play" the full stop is at index 9, so the command starts at index 10 and
    // reads "play".
    return text.substr(text.find('.') + 1);
}

void to_json(nlohmann::json& j, OperationID id) { j = std::string(rawValue(id)); }

void from_json(const nlohmann::json& j, OperationID& id) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(302, "operation id must be a string", &j);
    }
    auto text = j.get_ref<const std::string&>();
    auto found = operationIDFromRawValue(text);
    if (!found) {
        throw nlohmann::json::out_of_range::create(406, "unknown operation id: " + text, &j);
    }
    // Assigned after both checks have passed, so a document that is refused leaves the caller's
    // value as it was.
    id = *found;
}

} // namespace corvane
