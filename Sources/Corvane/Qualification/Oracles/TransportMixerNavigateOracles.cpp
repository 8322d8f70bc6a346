// The oracles of the transport, mixer and navigate operations.

#include "Corvane/Qualification/Oracles/OracleTables.hpp"

namespace corvane::OracleTables {

// Builds the table row by row in a fixed order: transport, mixer, then navigate. Each row pairs an
// operation id with a list of constraints, through either afterStateAVerified or declarative. The
// lambdas below hold the lists that several rows share, so a change to one of them alters each row
// that calls it.
std::vector<OperationOracle> transportMixerNavigate() {
    using namespace OracleConstraints;
    using T = JSONType;
    // The label is passed once and demanded in two fields: toggle("Cycle") wants both button and
    // control to be "Cycle". The flipped pair asks that observed and previous be opposite
    // booleans, so true after false fits and true after true does not.
    const auto toggle = [](const char* button) {
        return OracleConstraintList{valueEquals("button", button), valueEquals("control", button),
                                    booleanFlipped("observed", "previous"), enumMember("action", {"axpress", "axconfirm"})};
    };
    // Shared by transport.goto_position, navigate.goto_bar and navigate.goto_marker. It takes no
    // operation name, so none of these three rows pins the operation field. The landing point is
    // judged by requested matching observed exactly, with no tolerance.
    const auto positionRead = [] {
        return OracleConstraintList{valueEquals("verification_source", "transport_state"), fieldsEqual("requested", "observed"),
                                    typedField("observed_time_position", T::string)};
    };
    // The verified menu-checkmark reads share their opening checks; only the operation and source differ.
    const auto checkmarkRead = [](const char* operation, const char* source) {
        // Unlike the lists given to afterStateAVerified, this one spells out state, success and
        // verified itself, because its callers all go through declarative. A read must report
        // write_attempted as false, and snapshot_atomic must also be false, so a response that
        // claims an atomic snapshot does not fit.
        return OracleConstraintList{valueEquals("state", "A"), valueEquals("success", true), valueEquals("verified", true),
                                    valueEquals("operation", operation), valueEquals("write_attempted", false),
                                    valueEquals("snapshot_atomic", false), valueEquals("verify_source", source)};
    };
    // Both lists come in by value, so moving the elements out of more empties only a local copy.
    // That is what lets the const custody list below be passed in three times and stay whole. The
    // order is kept: the base list first, then the additions.
    const auto append = [](OracleConstraintList list, OracleConstraintList more) {
        for (auto& constraint : more) list.push_back(std::move(constraint));
        return list;
    };
    // Extra checks for the three rows that read a menu checkmark: output, input bus and send
    // destination. Two reads must have been observed and must agree, so a single read does not fit
    // even when its value is right. The send bypass row reads a checkbox and does not append this
    // list.
    const OracleConstraintList custody{valueEquals("menu_custody_at_read", true), valueEquals("source_custody_after_cleanup", true),
                                       valueEquals("output_checkmark_reads_observed", 2),
                                       valueEquals("output_checkmark_reads_agree", true)};

    std::vector<OperationOracle> rows;
    rows.push_back(afterStateAVerified("transport.play", {valueEquals("operation", "transport.play"),
                                                          valueEquals("verify_source", "transport_state"),
                                                          valueEquals("observed_after.isPlaying", true)}));
    // Stop accepts two values for verify_source, while play, record and pause accept
    // transport_state alone.
    rows.push_back(afterStateAVerified("transport.stop", {valueEquals("operation", "transport.stop"),
                                                          valueEquals("requested_state", "stopped"),
                                                          enumMember("verify_source", {"transport_state", "ax_transport_state"})}));
    // Recording needs both flags: a response with isPlaying true and isRecording false fits the
    // play row's flag check but not this one.
    rows.push_back(afterStateAVerified("transport.record", {valueEquals("operation", "transport.record"),
                                                            valueEquals("verify_source", "transport_state"),
                                                            valueEquals("observed_after.isPlaying", true),
                                                            valueEquals("observed_after.isRecording", true)}));
    rows.push_back(afterStateAVerified("transport.pause", {valueEquals("operation", "transport.pause"),
                                                           valueEquals("requested_state", "paused"),
                                                           valueEquals("verify_source", "transport_state")}));
    rows.push_back(afterStateAVerified("transport.toggle_cycle", toggle("Cycle")));
    // The empty list adds nothing specific to the metronome, so this row rests on what
    // afterStateAVerified itself supplies.
    rows.push_back(afterStateAVerified("transport.toggle_metronome", {}));
    // The tolerance is absolute, in the unit of the two fields: a request of 120 fits an observed
    // 120.5 but not 121.5. The range applies to the requested value, so a request of 1000 fails
    // however close the observed value comes.
    rows.push_back(afterStateAVerified("transport.set_tempo", {numericNear("observed", "requested", NearnessBound::absolute(1)),
                                                               numericRange("requested", 5, 990),
                                                               enumMember("via", {"slider", "slider-increment", "slider-value-nudge"})}));
    rows.push_back(afterStateAVerified("transport.goto_position", positionRead()));
    rows.push_back(afterStateAVerified("transport.toggle_count_in", toggle("Count In")));
    // Does not use the toggle helper, because it accepts only axpress, where the helper also
    // allows axconfirm. It also pins the operation field and asks nothing of control.
    rows.push_back(afterStateAVerified("transport.toggle_autopunch", {valueEquals("operation", "transport.toggle_autopunch"),
                                                                      valueEquals("button", "Autopunch"),
                                                                      valueEquals("action", "axpress"),
                                                                      booleanFlipped("observed", "previous")}));

    // Closeness is measured on the raw pair, not on the requested value: a target_raw of 100 fits
    // an observed_raw of 104 but not 107. The scaled observed field only has to be a number. The
    // low argument sets the bottom of the requested range, and the top is fixed at 1.
    const auto slider = [](const char* operation, const char* control, double low) {
        return OracleConstraintList{valueEquals("operation", operation), valueEquals("control", control),
                                    valueEquals("verify_source", "ax_slider"), valueEquals("write_method", "ax_increment_decrement"),
                                    numericNear("observed_raw", "target_raw", NearnessBound::absolute(6)),
                                    numericRange("requested", low, 1), typedField("observed", T::number)};
    };
    // Volume starts at 0 and pan, in the next row, at -1, so a request of -0.5 fits pan and fails
    // here.
    rows.push_back(afterStateAVerified("mixer.set_volume", slider("mixer.set_volume", "volume", 0)));
    rows.push_back(afterStateAVerified("mixer.set_pan", slider("mixer.set_pan", "pan", -1)));
    // The tolerance is about 0.000122, so a request of 0.5 fits 0.5001 but not 0.5002. The decimal
    // points in 2.0 / 16383.0 matter: integer division would give 0 and leave no tolerance at all.
    rows.push_back(afterStateAVerified("mixer.set_master_volume",
                                       {valueEquals("track", "master"), valueEquals("readback_source", "mcu_echo"),
                                        numericNear("observed", "requested", NearnessBound::absolute(2.0 / 16383.0)),
                                        numericRange("requested", 0, 1)}));
    // plugin_name must be one of the three listed names, so a further plug-in has to be added here
    // before its response can fit. The name read back is checked for its type only.
    rows.push_back(afterStateAVerified("mixer.insert_plugin", {valueEquals("verify_source", "ax_plugin_slot"),
                                                               enumMember("plugin_name", {"Gain", "Compressor", "Channel EQ"}),
                                                               typedField("observed_plugin_name", T::string),
                                                               typedField("track", T::number), typedField("slot", T::number)}));
    // One bank requested and one moved may still take up to three presses: two presses with
    // banks_moved at 1 fits, four presses does not. The windows before and after must differ, so a
    // press that left the display unchanged cannot pass as a move.
    rows.push_back(afterStateAVerified(
        "mixer.bank", {valueEquals("operation", "mixer.bank"), valueEquals("channel", "MCU"), enumMember("direction", {"left", "right"}),
                       valueEquals("banks_requested", 1), valueEquals("banks_moved", 1), numericRange("bank_presses_sent", 1, 3),
                       numericMinimum("upper_row_writes_observed", 1), typedField("bank_bookkeeping_before", T::number),
                       typedField("bank_bookkeeping_after", T::number), typedField("window_before", T::string),
                       typedField("window_after", T::string), fieldsDiffer("window_before", "window_after"),
                       nonEmptyArray("step_windows"), nonEmptyArray("strips"), valueEquals("verify_source", "mcu_lcd_upper_row")}));
    // Rows made with declarative carry a third argument that states why no semantic validator
    // exists. The nested append gives the order: common read checks, custody checks, then the
    // kinds allowed here. Only this row accepts no_output as a kind.
    rows.push_back(declarative(
        "mixer.get_output_verified",
        append(append(checkmarkRead("mixer.get_output_verified", "ax_output_menu_checkmark"), custody),
               {enumMember("current_output.kind", {"bus", "physical", "stereo_output", "no_output"})}),
        semanticValidatorUnavailable("Two owned output-menu checkmarks are same-host observations; Mixer resource labels do not "
                                     "provide independent typed checked-route readback")));
    // Narrower than the output row: the kind must be bus, and its number must lie between 1 and
    // 256, so a physical input does not fit.
    rows.push_back(declarative(
        "mixer.get_input_bus_verified",
        append(append(checkmarkRead("mixer.get_input_bus_verified", "ax_input_menu_checkmark"), custody),
               {valueEquals("input_scope", "bus_only"), valueEquals("current_input.kind", "bus"),
                numericRange("current_input.number", 1, 256)}),
        semanticValidatorUnavailable("Two owned input-menu checkmarks are same-host observations, not independent typed input "
                                     "endpoint or routing-graph readback")));
    rows.push_back(declarative(
        "mixer.get_send_destination_verified",
        append(append(checkmarkRead("mixer.get_send_destination_verified", "ax_send_menu_checkmark"), custody),
               {enumMember("current_destination.kind", {"bus", "physical", "stereo_output"})}),
        semanticValidatorUnavailable("Two owned send-menu checkmarks are same-host observations, not independent typed endpoint "
                                     "or graph-edge readback")));
    // before and bypassed must be equal because this is a read: true and true fits, while true and
    // false would mean the state changed during the reading.
    rows.push_back(declarative(
        "mixer.get_send_bypass_verified",
        append(checkmarkRead("mixer.get_send_bypass_verified", "ax_owned_send_checkbox"),
               {typedField("send_ordinal", T::number), typedField("before", T::boolean), typedField("bypassed", T::boolean),
                fieldsEqual("before", "bypassed"), enumMember("checked_destination.kind", {"bus", "physical", "stereo_output"}),
                nonEmptyArray("protected_nonrouting_titles")}),
        semanticValidatorUnavailable("The owned send-checkbox and checked-route receipt contains same-host observations, not an "
                                     "independent typed bypass readback")));

    rows.push_back(afterStateAVerified("navigate.goto_bar", positionRead()));
    rows.push_back(afterStateAVerified("navigate.goto_marker", positionRead()));
    // The row id starts with navigate. but the response's operation field starts with nav., and
    // the create, delete, rename and zoom rows differ in the same way, so neither spelling can be
    // changed alone. The flipped pair wants a write exactly when the list was not already open:
    // already_open true goes with write_attempted false.
    rows.push_back(afterStateAVerified("navigate.capture_markers", {valueEquals("operation", "nav.capture_markers"),
                                                                    valueEquals("marker_source", "ax_marker_list"),
                                                                    valueEquals("ui_restored", true), typedField("markers", T::array),
                                                                    booleanFlipped("already_open", "write_attempted")}));
    // The new marker is tied to the request by name. Both counts must be numbers, but this list
    // does not compare them with each other.
    rows.push_back(afterStateAVerified("navigate.create_marker", {valueEquals("verification_source", "logic://markers"),
                                                                  valueEquals("operation", "nav.create_marker"),
                                                                  fieldsEqual("requested_name", "observed_marker_name"),
                                                                  typedField("observed_marker_id", T::number),
                                                                  typedField("marker_count_after", T::number),
                                                                  typedField("marker_count_before", T::number)}));
    // With three markers before the delete, both before counts are 3, the observed count after is
    // 3 - 1 = 2, and the expected survivors hold 3 - 1 = 2 entries. The observed survivors must
    // number marker_count_after and equal the expected ones. The target must match the entry at
    // requested_index in the list taken before the write, and its position must be gone
    // afterwards. That last check needs target_position_unique, since a second marker at the same
    // position would rightly remain.
    rows.push_back(afterStateAVerified(
        "navigate.delete_marker",
        {valueEquals("operation", "nav.delete_marker"), typedField("requested_index", T::number), typedField("target_name", T::string),
         typedField("target_position", T::string),
         lengthPrefixedIdentityAtIndexEquals("prewrite_marker_identities", "requested_index", "target_name", "target_position"),
         readbackArrayExcludesResponseIdentity("target_position", "data", "position"), valueEquals("target_position_unique", true),
         valueEquals("position_evidence_canonical", true), typedField("marker_count_before", T::number),
         valueEquals("readback_settled", true), typedField("marker_count_after", T::number),
         typedField("observed_marker_count_before", T::number), typedField("observed_marker_count_after", T::number),
         fieldsEqual("observed_marker_count_before", "marker_count_before"),
         numericEqualsOffset("observed_marker_count_after", "observed_marker_count_before", -1),
         lengthPrefixedEntryCountEquals("expected_survivor_position_multiset", "marker_count_before", -1),
         lengthPrefixedEntryCountEquals("observed_survivor_position_multiset", "marker_count_after", 0),
         lengthPrefixedEntriesExclude("observed_survivor_position_multiset", "target_position"),
         fieldsEqual("expected_survivor_position_multiset", "observed_survivor_position_multiset"),
         crossCheck("observed_survivor_position_multiset", "position_multiset"),
         crossCheck("position_evidence_canonical", "positions_canonical")}));
    rows.push_back(afterStateAVerified("navigate.rename_marker", {valueEquals("operation", "nav.rename_marker"),
                                                                  fieldsEqual("requested_name", "observed_name"),
                                                                  typedField("index", T::number), typedField("previous_name", T::string)}));
    // The range applies to level while the tolerance applies to requested and observed, which are
    // separate fields. A requested 0.50 fits an observed 0.51 but not 0.53.
    rows.push_back(afterStateAVerified("navigate.set_zoom", {valueEquals("operation", "nav.set_zoom"), valueEquals("axis", "horizontal"),
                                                             valueEquals("verify_source", "ax_zoom_slider"),
                                                             numericNear("observed", "requested", NearnessBound::absolute(0.02)),
                                                             numericRange("level", 1, 10)}));
    // Compares the end state with the request instead of asking for a flip, so a request to show
    // what is already shown fits with before_visible and after_visible both true. write_attempted
    // may be either boolean for the same reason.
    rows.push_back(afterStateAVerified("navigate.toggle_view",
                                       {enumMember("operation", {"view.set_mixer_visibility"}), typedField("requested_visible", T::boolean),
                                        typedField("before_visible", T::boolean), typedField("after_visible", T::boolean),
                                        typedField("write_attempted", T::boolean), fieldsEqual("requested_visible", "after_visible"),
                                        valueEquals("menu_restored", true), enumMember("visibility_source", {"ax_bound_mixer"})}));
    return rows;
}

} // namespace corvane::OracleTables
