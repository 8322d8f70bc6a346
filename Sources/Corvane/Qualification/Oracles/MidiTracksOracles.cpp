// The oracles of the midi and tracks operations.

#include "Corvane/Qualification/Oracles/OracleRules.hpp"
#include "Corvane/Qualification/Oracles/OracleTables.hpp"

namespace corvane::OracleTables {

namespace {

using namespace OracleConstraints;
using T = JSONType;

// The export pair reads the same SMF export; only the export keeps the file, so only it names a path.
OracleConstraintList smfExportConstraints(std::string_view rawID) {
    // Some of these equalities hold the response to its stated limits: one that claimed a proven
    // timeline mapping or a performed import comparison would fail. The upper bounds for ppq and
    // track count are the largest 15-bit and 16-bit values, the room an SMF header has for them.
    OracleConstraintList list{valueEquals("provider", "native_whole_project_smf_export"),
                              valueEquals("verification_scope", "export_artifact_and_track_binding"),
                              valueEquals("timing_origin", "smf_tick_zero"),
                              valueEquals("project_timeline_mapping", "unproven"),
                              valueEquals("import_comparison", "not_performed"),
                              valueEquals("smf_format", 1),
                              numericRange("ppq", 1, 32767),
                              numericRange("smf_track_count", 2, 65535),
                              typedField("project_ref", T::string),
                              typedField("target_ref", T::string),
                              typedField("notes", T::array)};
    if (rawID == "midi.export_track_midi") list.push_back(typedField("path", T::string));
    return list;
}

// Built once and shared by the four create rows. afterStateAVerified takes its list by value, so
// each row moves constraints out of its own copy and this one stays whole.
const OracleConstraintList& trackCreationConstraints() {
    // The observed delta starts at 1, so a creation after which the track count did not grow
    // fails.
    static const OracleConstraintList list{
        valueEquals("requested_delta", 1),
        valueEquals("verification_source", "track_count_delta"),
        enumMember("track_type_verification_source",
                   {"observed_header", "inspector_channel_strip", "inspector_channel_strip_instrument_family"}),
        typedField("requested_track_type", T::string),
        typedField("observed_track_type", T::string),
        numericRange("observed_delta", 1, 10000),
        typedField("track_count_before", T::number),
        typedField("track_count_after", T::number),
        typedField("observed_track_index", T::number)};
    return list;
}

// The proof is the value read back, whatever action led to it: requested has to equal observed.
// That is why "no-op" is an accepted action, for example when the button already had the requested
// value.
OracleConstraintList trackButton(const char* button) {
    return {valueEquals("button", button), valueEquals("verification_source", "ax_value"),
            enumMember("action", {"no-op", "press", "keyboard-mute", "keyboard-solo", "keyboard-arm"}),
            fieldsEqual("requested", "observed"), typedField("track", T::number)};
}

} // namespace

// Builds this table's rows, which OperationOracle::all() appends after those of the other tables.
// A row name that matches no operation aborts the process while the table is being built, and a
// name used twice aborts in registry(), so mistakes here show up before a response is judged.
std::vector<OperationOracle> midiTracks() {
    std::vector<OperationOracle> rows;
    // The import must show its effect in both tracks and regions: a delta of 0, a region count of
    // 0 or an empty region list is enough to fail the row.
    rows.push_back(afterStateAVerified("midi.import_file",
                                       {valueEquals("via", "ax_menu_import"), valueEquals("file_open_dialog_seen", true),
                                        numericRange("observed_delta", 1, 10000), numericRange("imported_region_count", 1, 100000),
                                        nonEmptyArray("imported_regions"), typedField("requested", T::string),
                                        typedField("track_count_before", T::number), typedField("track_count_after", T::number)}));
    for (auto rawID : {"midi.export_track_midi", "midi.read_track_notes"})
        rows.push_back(afterStateAVerified(rawID, smfExportConstraints(rawID)));
    // The two texts have different uses. The first is kept as the customReason of the row; the
    // last is the deferral detail that independentReadbackDeferral() hands out for this operation.
    // Neither affects the verdict, which comes from the rule.
    rows.push_back(customOracle(
        "midi.list_ports",
        "The body has no constant-valued field (both keys are environment-dependent string arrays), so no declarative VALUE "
        "constraint exists, and the constraint model cannot bind two payloads at once. The readback resource re-invokes the "
        "same handler, so agreement proves consistency and not an independent readback.",
        OracleRules::midiListPorts,
        semanticValidatorUnavailable("midi.list_ports and logic://midi/ports invoke the same handler; agreement checks protocol "
                                     "consistency, not an independent MIDI port readback")));
    // The target position differs from run to run, so the row compares requested with observed
    // instead of naming a value. Both must be present; two missing fields do not count as equal.
    rows.push_back(afterStateAVerified("midi.mmc_locate", {valueEquals("verification_source", "transport_state"),
                                                           fieldsEqual("requested", "observed"),
                                                           typedField("observed_time_position", T::string)}));

    // Two equalities tie three fields together, so the range on requested bounds them all:
    // requested 4 needs selected 4 and observed 4, while -1 fails.
    rows.push_back(afterStateAVerified("tracks.select", {fieldsEqual("requested", "observed"), fieldsEqual("selected", "observed"),
                                                         numericRange("requested", 0, 100000)}));
    for (auto rawID : {"tracks.create_audio", "tracks.create_instrument", "tracks.create_drummer", "tracks.create_external_midi"})
        rows.push_back(afterStateAVerified(rawID, trackCreationConstraints()));
    // Deletion counts downwards, so the range runs from -10000 to -1 with the lower bound first.
    // An observed delta of 0 fails.
    rows.push_back(afterStateAVerified("tracks.delete", {valueEquals("requested_delta", -1), numericRange("observed_delta", -10000, -1),
                                                         typedField("track_count_before", T::number),
                                                         typedField("track_count_after", T::number),
                                                         typedField("menu_clicked", T::string)}));
    // The new name is compared with what was observed; track and via are checked for their type
    // alone.
    rows.push_back(afterStateAVerified("tracks.rename", {fieldsEqual("requested", "observed"), typedField("track", T::number),
                                                         typedField("via", T::string)}));
    rows.push_back(afterStateAVerified("tracks.mute", trackButton("Mute")));
    rows.push_back(afterStateAVerified("tracks.solo", trackButton("Solo")));
    // The button text is "Record" although the operation is called arm.
    rows.push_back(afterStateAVerified("tracks.arm", trackButton("Record")));
    // requested_enabled must be true and equal to observed_enabled, so the observed state is true
    // as well. Both disarm lists must be present and empty: a single track that failed to disarm,
    // or could not be verified, fails the row.
    rows.push_back(afterStateAVerified("tracks.arm_only",
                                       {valueEquals("operation", "track.arm_only"), valueEquals("armedSuccess", true),
                                        valueEquals("requested_enabled", true), emptyArray("failedDisarm"),
                                        emptyArray("unverifiedDisarm"), fieldsEqual("requested_enabled", "observed_enabled"),
                                        fieldsEqual("armed", "target_track")}));
    // Built without the state prefix, so no "state" field is demanded and success and verified are
    // listed here instead. expected_start_bar is fixed at 1 and start_bar must equal it, so the
    // sequence starts in bar 1, while the end bar may vary as long as it matches its expected
    // value.
    rows.push_back(declarative("tracks.record_sequence",
                               {valueEquals("success", true), valueEquals("verified", true), valueEquals("method", "smf_import"),
                                valueEquals("expected_start_bar", 1), fieldsEqual("start_bar", "expected_start_bar"),
                                fieldsEqual("end_bar", "expected_end_bar"), fieldsEqual("target_track_index", "created_track"),
                                enumMember("verify_source", {"ax_region_delta", "ax_region_readback"}),
                                typedField("note_count", T::number), typedField("region_name", T::string)}));
    const std::vector<std::string> criteria{"midi_channel", "audio_channel", "output_channel", "instrument_name",
                                            "track_name",   "used",          "creation_date"};
    // Membership alone would let the two criteria differ, so an equality follows. Arrays compare
    // position by position: an expected order of [2, 1] against an after order of [1, 2] fails.
    rows.push_back(afterStateAVerified("tracks.sort_verified",
                                       {valueEquals("operation", "track.sort_verified"), enumMember("criterion", criteria),
                                        enumMember("actuated_criterion", criteria), fieldsEqual("criterion", "actuated_criterion"),
                                        typedField("actuated_menu_item_label", T::string), fieldsEqual("expected_order", "after_order"),
                                        nonEmptyArray("before_order"), nonEmptyArray("after_order")}));
    // Membership is tested on mode, and the equality carries it over to observed_mode.
    rows.push_back(afterStateAVerified("tracks.set_automation",
                                       {valueEquals("function", "set_automation"),
                                        enumMember("mode", {"read", "write", "touch", "latch", "trim"}),
                                        fieldsEqual("mode", "observed_mode")}));
    // Two separate pairs have to agree: requested with observed, and preset with the patch name
    // that was read back.
    rows.push_back(afterStateAVerified("tracks.set_instrument",
                                       {valueEquals("verify_source", "library_selected_children"), valueEquals("readback_state", "verified"),
                                        fieldsEqual("requested", "observed"), fieldsEqual("preset", "observed_patch_name")}));
    rows.push_back(customOracle(
        "tracks.list_library",
        "LibraryAccessor.Inventory has no constant-valued field — all four keys are environment-dependent — so no declarative "
        "VALUE constraint exists. The check is the internal consistency of the inventory plus agreement with the independent "
        "inventory resource read.",
        OracleRules::tracksListLibrary));
    // Dotted keys descend into the payload, so "root.nodeCount" reads nodeCount inside the root
    // object. The longest accepted scan is 3600000 ms, one hour.
    rows.push_back(declarative("tracks.scan_library",
                               {enumMember("source", {"disk", "panel"}), typedField("root", T::object),
                                typedField("root.categories", T::array), numericRange("root.nodeCount", 0, 10000000),
                                numericRange("root.leafCount", 0, 10000000), numericRange("root.folderCount", 0, 10000000),
                                numericRange("root.scanDurationMs", 0, 3600000), typedField("root.selectionRestored", T::boolean)}));
    rows.push_back(customOracle("tracks.resolve_path",
                                "No constant-valued field exists, and a constraint on exists could only restate its type. A hit "
                                "must name what it matched and how it was classified, a miss must say why, and the constraint "
                                "model has no implication case.",
                                OracleRules::tracksResolvePath));
    // The parenthesised texts are compared literally, so a response that carries a real plugin
    // name or content hash fails this row. The counts sit at the top level here, not under root as
    // in tracks.scan_library.
    rows.push_back(declarative("tracks.scan_plugin_presets",
                               {valueEquals("schemaVersion", 1), valueEquals("pluginName", "(focused-plugin)"),
                                valueEquals("contentHash", "(deferred)"), valueEquals("measuredSubmenuOpenDelayMs", 250),
                                typedField("root", T::object), numericRange("nodeCount", 0, 10000000),
                                numericRange("leafCount", 0, 10000000), numericRange("scanDurationMs", 0, 3600000)}));
    return rows;
}

} // namespace corvane::OracleTables
