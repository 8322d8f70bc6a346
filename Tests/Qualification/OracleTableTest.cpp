// The oracle table as a whole (which operations have one, of what kind, how many checks, which defer)
// and the declarative oracles judged on answers that differ from a passing one in a single member.

#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace corvane::test {
namespace {

using nlohmann::json;

// Walks the operation ids known to the program, so an operation added without either an oracle or
// a name in the exemption list fails here under its own trace. Lookup by id and lookup by raw name
// are both checked, because callers elsewhere use find with a plain string.
TEST(OracleTable, EveryOperationHasItsOracleOrIsNamedAsHavingNone) {
    // A name misspelled here leaves the real operation expected in the registry, and the loop
    // below then fails for it.
    const std::set<std::string> without{
        "transport.rewind", "transport.fast_forward", "transport.set_cycle_range", "mixer.set_plugin_param",
        "mixer.set_output_verified", "mixer.set_input_bus_verified", "mixer.set_send_output_verified",
        "mixer.set_send_bypass_verified", "mixer.set_send_level_verified", "mixer.set_send_mode_verified",
        "navigate.zoom_to_fit", "system.health", "system.setup_control_surface", "plugins.set_eq_band_verified", "edit.undo",
        "edit.redo", "edit.cut", "edit.copy", "edit.paste", "edit.delete", "edit.select_all", "edit.split", "edit.join",
        "edit.quantize", "edit.bounce_in_place", "edit.normalize", "edit.duplicate", "project.new", "project.open",
        "project.close", "project.launch", "project.quit", "midi.send_note", "midi.send_chord", "midi.send_cc",
        "midi.send_program_change", "midi.send_pitch_bend", "midi.send_aftertouch", "midi.send_sysex", "midi.play_sequence",
        "midi.create_virtual_port", "midi.step_input", "midi.mmc_play", "midi.mmc_stop", "midi.mmc_record", "tracks.duplicate"};
    // The set silently drops a name written twice, so the size check catches a duplicate that was
    // meant to be a different operation.
    ASSERT_EQ(without.size(), 46u);
    const auto& all = OperationOracle::all();
    const auto& registry = OperationOracle::registry();
    // The list and the map must hold the same number of entries: two rows for one operation would
    // count twice in the list but share one key in the map. The 89 splits into the 12 custom and
    // 77 declarative oracles counted in the next test.
    EXPECT_EQ(all.size(), 89u);
    EXPECT_EQ(registry.size(), 89u);
    for (OperationID id : allOperationIDs()) {
        std::string raw(rawValue(id));
        SCOPED_TRACE(raw);
        EXPECT_EQ(registry.contains(id), !without.contains(raw));
        EXPECT_EQ(OperationOracle::find(raw) != nullptr, !without.contains(raw));
    }
    // Lookup is exact. A capital letter, a trailing space or an empty name yields a null pointer
    // instead of a near match.
    EXPECT_EQ(OperationOracle::find("Transport.play"), nullptr);
    EXPECT_EQ(OperationOracle::find("transport.play "), nullptr);
    EXPECT_EQ(OperationOracle::find(""), nullptr);
}

// Sorts each oracle into custom or declarative and holds it to the rules of its kind. A custom
// oracle carries a written reason and no constraints; a declarative one has the shape-and-domain
// strength and no reason. The totals at the end pin how many fall in each group.
TEST(OracleTable, KindsReasonsDeferralsAndTheSharedPrefix) {
    std::size_t custom = 0, declarative = 0, withPrefix = 0;
    std::set<std::string> deferring;
    const auto& prefix = *stateAVerifiedPrefix();
    ASSERT_EQ(prefix.size(), 3u);
    for (const auto& oracle : OperationOracle::all()) {
        SCOPED_TRACE(std::string(rawValue(oracle.operationID)));
        if (oracle.custom) {
            ++custom;
            EXPECT_EQ(oracle.strength, OracleStrength::custom);
            EXPECT_TRUE(oracle.constraints.empty());
            // The reason is dereferenced on the next line, so its absence has to end the test here
            // and not merely be recorded.
            ASSERT_TRUE(oracle.customReason);
            EXPECT_FALSE(oracle.customReason->empty());
        } else {
            ++declarative;
            EXPECT_EQ(oracle.strength, OracleStrength::shapeAndDomain);
            EXPECT_FALSE(oracle.customReason);
        }
        // The size test must come first: std::equal reads as many constraints as the prefix has,
        // and would run past the end of a shorter list. Custom oracles have empty lists and so
        // never count. Only a prefix at the very start of the list, in the same order, is counted.
        if (oracle.constraints.size() >= 3 && std::equal(prefix.begin(), prefix.end(), oracle.constraints.begin()))
            ++withPrefix;
        if (oracle.independentReadbackDeferral) {
            deferring.insert(std::string(rawValue(oracle.operationID)));
            EXPECT_EQ(oracle.independentReadbackDeferral->code, QualificationDeferralCode::semanticValidatorUnavailable);
            EXPECT_FALSE(oracle.independentReadbackDeferral->detail.empty());
        }
    }
    EXPECT_EQ(custom, 12u);
    EXPECT_EQ(declarative, 77u);
    EXPECT_EQ(withPrefix, 54u);
    // Deferral does not depend on the kind of oracle. The four mixer reads also appear among the
    // declarative rows of the next test, while the other four do not and are custom.
    const std::set<std::string> expectedDeferring{
        "mixer.get_output_verified", "mixer.get_input_bus_verified", "mixer.get_send_destination_verified",
        "mixer.get_send_bypass_verified", "plugins.get_param_verified", "plugins.plan_parameter_changes",
        "plugins.get_channel_eq_state_verified", "midi.list_ports"};
    EXPECT_EQ(deferring, expectedDeferring);

    auto deferral = independentReadbackDeferral("midi.list_ports");
    ASSERT_TRUE(deferral);
    // The wording is compared in full, so a change to the detail text in the table has to be made
    // here as well.
    EXPECT_EQ(deferral->detail, "midi.list_ports and logic://midi/ports invoke the same handler; agreement checks protocol "
                                "consistency, not an independent MIDI port readback");
    // The free function gives an empty result in three different situations, and callers cannot
    // tell them apart from the result alone.
    EXPECT_FALSE(independentReadbackDeferral("transport.play"));   // an oracle without one
    EXPECT_FALSE(independentReadbackDeferral("system.health"));    // no oracle
    EXPECT_FALSE(independentReadbackDeferral("midi.list_ports2")); // no operation
}

// Pins the length of each declarative constraint list. Adding or removing a check in the table
// means changing the number here, which keeps a check from disappearing unnoticed.
TEST(OracleTable, EachOracleHoldsTheNumberOfChecksItsRowGives) {
    const std::pair<const char*, std::size_t> rows[] = {
        {"transport.play", 6}, {"transport.stop", 6}, {"transport.record", 7}, {"transport.pause", 6},
        {"transport.toggle_cycle", 7}, {"transport.toggle_metronome", 3}, {"transport.set_tempo", 6},
        {"transport.goto_position", 6}, {"transport.toggle_count_in", 7}, {"transport.toggle_autopunch", 7},
        {"mixer.set_volume", 10}, {"mixer.set_pan", 10}, {"mixer.set_master_volume", 7}, {"mixer.insert_plugin", 8},
        {"mixer.bank", 18}, {"mixer.get_output_verified", 12}, {"mixer.get_input_bus_verified", 14},
        {"mixer.get_send_destination_verified", 12}, {"mixer.get_send_bypass_verified", 13}, {"navigate.goto_bar", 6},
        {"navigate.goto_marker", 6}, {"navigate.capture_markers", 8}, {"navigate.create_marker", 9},
        {"navigate.delete_marker", 24}, {"navigate.rename_marker", 7}, {"navigate.set_zoom", 8}, {"navigate.toggle_view", 11},
        {"system.list_recent_traces", 5}, {"system.get_trace", 4}, {"system.clear_traces", 3},
        {"system.export_support_bundle", 7}, {"system.saga_preflight", 6}, {"system.saga_execute", 9},
        {"system.saga_status", 4}, {"system.saga_cancel", 8}, {"system.setup_arm_key", 6}, {"plugins.get_inventory", 4},
        {"plugins.set_param_verified", 8}, {"plugins.insert_verified", 9}, {"audio.analyze_file", 9},
        {"audio.analyze_spectrum", 15}, {"audio.compare_spectra", 20}, {"edit.toggle_step_input", 6},
        {"edit.move_to_playhead", 9}, {"project.save", 8}, {"project.save_as", 3}, {"project.bounce", 9},
        {"project.export_plan", 6}, {"project.export_run", 9}, {"project.export_resume", 9}, {"project.audit", 6},
        {"project.cleanup_plan", 6}, {"project.inspect_session", 4}, {"project.plan_session_repair", 4},
        {"project.apply_session_repair", 11}, {"project.cleanup_apply", 10}, {"midi.import_file", 11},
        {"midi.export_track_midi", 15}, {"midi.read_track_notes", 14}, {"midi.mmc_locate", 6}, {"tracks.select", 6},
        {"tracks.create_audio", 12}, {"tracks.create_instrument", 12}, {"tracks.create_drummer", 12},
        {"tracks.create_external_midi", 12}, {"tracks.delete", 8}, {"tracks.rename", 6}, {"tracks.mute", 8},
        {"tracks.solo", 8}, {"tracks.arm", 8}, {"tracks.arm_only", 10}, {"tracks.record_sequence", 10},
        {"tracks.sort_verified", 11}, {"tracks.set_automation", 6}, {"tracks.set_instrument", 7}, {"tracks.scan_library", 8},
        {"tracks.scan_plugin_presets", 8},
    };
    // The 77 rows match the declarative count of the previous test, so a new declarative oracle
    // needs a row here too. Custom oracles are left out because they have no constraints to count.
    ASSERT_EQ(std::size(rows), 77u);
    for (const auto& [raw, count] : rows) {
        SCOPED_TRACE(raw);
        const OperationOracle* oracle = OperationOracle::find(raw);
        ASSERT_TRUE(oracle);
        EXPECT_EQ(oracle->constraints.size(), count);
    }
    // The four track creations share one list, and the export pair differs only by the path.
    const auto& audio = OperationOracle::find("tracks.create_audio")->constraints;
    // Compares the lists themselves, since equal counts of 12 would also hold for four lists with
    // different checks.
    for (auto raw : {"tracks.create_instrument", "tracks.create_drummer", "tracks.create_external_midi"})
        EXPECT_EQ(OperationOracle::find(raw)->constraints, audio) << raw;
    // This is a copy, so removing its last element leaves the shared table untouched. The export
    // has 15 checks and the read 14; dropping the last must give exactly the read's list, which
    // means the path check has to stay at the end.
    auto exportList = OperationOracle::find("midi.export_track_midi")->constraints;
    exportList.pop_back();
    EXPECT_EQ(exportList, OperationOracle::find("midi.read_track_notes")->constraints);
}

// Eight threads ask for the registry and each stores the address it got in its own slot, so the
// writes need no lock. The vector is sized before the threads start and is read only after all
// have been joined; equal addresses mean that every thread was given the same object.
TEST(OracleTable, IsBuiltOnceWhenManyThreadsReachItFirst) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &OperationOracle::registry(); });
    for (auto& thread : threads) thread.join();
    for (const void* registry : seen) EXPECT_EQ(registry, seen.front());
}

// A passing answer and single-member changes that must fail (or still pass) it.
struct Variation {
    const char* name;
    json patch; // merged into the passing answer; a null member removes the key
    // The verdict expected after the patch. An oracle that returns no verdict matches neither true
    // nor false, so it fails the comparison even where a rejection is expected.
    bool passes;
};

// Follows JSON merge patch rules: objects merge member by member, while arrays are replaced whole.
// Patching checked_destination with a new kind keeps its other members, but patching bands
// discards the old bands. The base is taken by value, so the caller's passing answer stays intact
// for the next variation.
json patched(json base, const json& patch) {
    base.merge_patch(patch);
    return base;
}

// First proves that the unpatched answer passes, since otherwise a rejected variation would say
// nothing about the member it changes. Each variation then starts again from that answer, so
// changes do not add up. The readback stays the same for all variations, and a null one is handed
// over as an empty string. The assertion inside leaves only this helper, not the calling test.
void judge(const char* operation, const json& passing, const std::vector<Variation>& variations, const json& readback = nullptr) {
    const OperationOracle* oracle = OperationOracle::find(operation);
    ASSERT_TRUE(oracle) << operation;
    std::string readbackText = readback.is_null() ? "" : readback.dump();
    EXPECT_EQ(oracle->evaluate(passing.dump(), readbackText), true) << operation << " " << passing.dump();
    for (const auto& v : variations) {
        auto answer = patched(passing, v.patch);
        EXPECT_EQ(oracle->evaluate(answer.dump(), readbackText), v.passes) << operation << ": " << v.name << " " << answer.dump();
    }
}

const json stateA = {{"state", "A"}, {"verified", true}, {"success", true}};

TEST(OracleTable, TransportAndMixerAnswers) {
    // The three members of stateA are enough for this oracle, whose row gives 3 checks, and an
    // unknown extra member does no harm. The number 1 is not accepted in place of the Boolean
    // true.
    judge("transport.toggle_metronome", patched(stateA, {{"anything", 1}}),
          {{"state B", {{"state", "B"}}, false}, {"verified 1", {{"verified", 1}}, false}});
    // Stop accepts either of two verification sources, whereas pause below rejects the interface
    // source that is valid here.
    judge("transport.stop",
          patched(stateA, {{"operation", "transport.stop"}, {"requested_state", "stopped"}, {"verify_source", "transport_state"}}),
          {{"the interface source", {{"verify_source", "ax_transport_state"}}, true},
           {"another source", {{"verify_source", "mcu"}}, false}});
    judge("transport.pause",
          patched(stateA, {{"operation", "transport.pause"}, {"requested_state", "paused"}, {"verify_source", "transport_state"}}),
          {{"the interface source", {{"verify_source", "ax_transport_state"}}, false}});
    // Both toggles have to report a real change, so observed must differ from previous. The pair 1
    // and 0 also differs, yet fails because the members must be Booleans.
    for (auto [operation, button] : {std::pair{"transport.toggle_cycle", "Cycle"}, std::pair{"transport.toggle_count_in", "Count In"}}) {
        judge(operation,
              patched(stateA, {{"button", button}, {"control", button}, {"observed", true}, {"previous", false}, {"action", "axpress"}}),
              {{"observed equals previous", {{"observed", false}}, false},
               {"numbers for Booleans", {{"observed", 1}, {"previous", 0}}, false},
               {"axconfirm", {{"action", "axconfirm"}}, true}});
    }
    // Starts from true and ends at false, so a change in either direction counts as success across
    // these toggles. Unlike the two above, this one does not accept axconfirm as its action.
    judge("transport.toggle_autopunch",
          patched(stateA, {{"operation", "transport.toggle_autopunch"}, {"button", "Autopunch"}, {"action", "axpress"},
                           {"observed", false}, {"previous", true}}),
          {{"unchanged", {{"observed", true}}, false}, {"axconfirm", {{"action", "axconfirm"}}, false}});
    // The echo may differ slightly from the request: a gap of about 0.0001 passes and 0.000123
    // fails, so the limit lies between them. In the second variation both values move to 1.01,
    // which leaves no gap and makes the range the only reason to fail.
    judge("mixer.set_master_volume",
          patched(stateA, {{"track", "master"}, {"readback_source", "mcu_echo"}, {"observed", 0.5001}, {"requested", 0.5}}),
          {{"0.000123 apart", {{"observed", 0.500123}}, false}, {"requested above 1", {{"requested", 1.01}, {"observed", 1.01}}, false}});
    // One bank to the next window: strips 1-8 become 9-16, the bookkeeping goes from 0 to 8, and
    // the single step lists the window it reached.
    const json bank = patched(stateA, {{"operation", "mixer.bank"}, {"channel", "MCU"}, {"direction", "left"},
                                       {"banks_requested", 1}, {"banks_moved", 1}, {"bank_presses_sent", 1},
                                       {"upper_row_writes_observed", 2}, {"bank_bookkeeping_before", 0},
                                       {"bank_bookkeeping_after", 8}, {"window_before", "1-8"}, {"window_after", "9-16"},
                                       {"step_windows", {"9-16"}}, {"strips", {1}}, {"verify_source", "mcu_lcd_upper_row"}});
    // For one requested bank, three presses are still accepted, but none or four are not. Numbers
    // are judged by value, so 1.0 counts as 1, while true does not count as a number.
    judge("mixer.bank", bank,
          {{"window unchanged", {{"window_after", "1-8"}}, false},
           {"no presses", {{"bank_presses_sent", 0}}, false},
           {"four presses", {{"bank_presses_sent", 4}}, false},
           {"three presses", {{"bank_presses_sent", 3}}, true},
           {"no upper row write", {{"upper_row_writes_observed", 0}}, false},
           {"banks_requested 1.0", {{"banks_requested", 1.0}}, true},
           {"banks_requested true", {{"banks_requested", true}}, false},
           {"window_after missing", {{"window_after", nullptr}}, false}});
    // This operation only reads, so the bypass state before and after must agree and no write may
    // be attempted. The destination kind is limited as well: bus is allowed and no_output is not.
    const json bypass = {{"state", "A"}, {"success", true}, {"verified", true}, {"operation", "mixer.get_send_bypass_verified"},
                         {"write_attempted", false}, {"snapshot_atomic", false}, {"verify_source", "ax_owned_send_checkbox"},
                         {"send_ordinal", 1}, {"before", false}, {"bypassed", false},
                         {"checked_destination", {{"kind", "bus"}}}, {"protected_nonrouting_titles", {"Off"}}};
    judge("mixer.get_send_bypass_verified", bypass,
          {{"the read changed the bypass", {{"bypassed", true}}, false},
           {"a destination kind not allowed", {{"checked_destination", {{"kind", "no_output"}}}}, false}});
}

TEST(OracleTable, MarkerDeletionIsCheckedAgainstItsReadback) {
    // The packed strings put a length before each part. "1:B7:2 1 1 1" is the one-character name B
    // followed by the seven-character position 2 1 1 1, and "7:1 1 1 17:3 1 1 1" is two positions,
    // the first ending in the 1 before the second 7. Index 1 counts from zero, so it selects B,
    // and removing it leaves two survivors out of three.
    const json passing =
        patched(stateA, {{"operation", "nav.delete_marker"}, {"requested_index", 1}, {"target_name", "B"},
                         {"target_position", "2 1 1 1"},
                         {"prewrite_marker_identities", {"1:A7:1 1 1 1", "1:B7:2 1 1 1", "1:C7:3 1 1 1"}},
                         {"target_position_unique", true}, {"position_evidence_canonical", true}, {"marker_count_before", 3},
                         {"readback_settled", true}, {"marker_count_after", 2}, {"observed_marker_count_before", 3},
                         {"observed_marker_count_after", 2}, {"expected_survivor_position_multiset", "7:1 1 1 17:3 1 1 1"},
                         {"observed_survivor_position_multiset", "7:1 1 1 17:3 1 1 1"}});
    // The listed positions, packed with their lengths, give the same string as position_multiset,
    // and both match the survivors in the answer.
    const json readback = {{"data", {{{"position", "1 1 1 1"}}, {{"position", "3 1 1 1"}}}},
                           {"position_multiset", "7:1 1 1 17:3 1 1 1"},
                           {"positions_canonical", true}};
    // With requested_index 0 the identity found is A at 1 1 1 1, which contradicts the target name
    // B and position 2 1 1 1. The oracle has to compare the members with each other, because each
    // is well formed on its own.
    judge("navigate.delete_marker", passing,
          {{"the deleted position survives", {{"observed_survivor_position_multiset", "7:1 1 1 17:2 1 1 1"}}, false},
           {"count after not one less", {{"observed_marker_count_after", 3}}, false},
           {"expected survivors miscounted", {{"expected_survivor_position_multiset", "7:1 1 1 1"}}, false},
           {"identity at the index is another marker", {{"requested_index", 0}}, false}},
          readback);
    // The helper varies the answer against a fixed readback, so changes to the readback are judged
    // directly here.
    const OperationOracle* oracle = OperationOracle::find("navigate.delete_marker");
    // A missing readback counts as a rejection, not as the absence of a verdict.
    EXPECT_EQ(oracle->evaluate(passing.dump(), ""), false) << "no readback";
    json stale = readback;
    // Only the list grows; position_multiset keeps its old text. The oracle therefore has to look
    // at the listed markers and cannot rely on the packed string alone.
    stale["data"].push_back({{"position", "2 1 1 1"}});
    EXPECT_EQ(oracle->evaluate(passing.dump(), stale.dump()), false) << "the readback still lists it";
    json other = readback;
    other["positions_canonical"] = false;
    EXPECT_EQ(oracle->evaluate(passing.dump(), other.dump()), false) << "the readback disagrees on canonical";
}

TEST(OracleTable, SystemPluginProjectAndTrackAnswers) {
    // The count of writes must be a number: false is refused although many languages treat it as
    // equal to 0.
    judge("system.saga_preflight",
          {{"writes_performed", 0}, {"journal_scope", "session"}, {"journal_persistence", "cleared_on_server_session_end"},
           {"journal_survives_process_restart", false}, {"ok", true}, {"issues", json::array()}},
          {{"writes as false", {{"writes_performed", false}}, false}});
    judge("system.get_trace",
          {{"trace_id", "t"}, {"operation_id", "system.saga_execute"}, {"events", {{{"phase", "request.received"}}}}},
          {{"another operation", {{"operation_id", "transport.play"}}, false},
           {"an unknown first phase", {{"events", {{{"phase", "request.sent"}}}}}, false}});
    // The answer's own operation member begins with logic_plugins, unlike the name used to find
    // the oracle. Several answers below differ in the same way, so the two names must not be
    // unified.
    const json window = patched(stateA, {{"hc_schema", 2}, {"operation", "logic_plugins.set_param_verified"},
                                         {"write_source", "ax_plugin_window"}, {"verify_source", "ax_plugin_window"},
                                         {"display_unit", "%"}, {"observed_normalized", 0.51}, {"requested_normalized", 0.5},
                                         {"tolerance", 0.02}, {"target_identity", json::object()}, {"param", "gain"}});
    // The gap between 0.51 and 0.5 is within the tolerance of 0.02. At 0.01 it fails because in
    // double precision the gap comes out slightly above 0.01, so rounding the comparison would
    // change this verdict. The write and verify sources must also belong to the same method.
    judge("plugins.set_param_verified", window,
          {{"outside its own tolerance", {{"tolerance", 0.01}}, false},
           {"a negative tolerance", {{"tolerance", -1}}, false},
           {"the sources mixed", {{"verify_source", "ax_controls_view_checkbox"}}, false}});
    // The second accepted form of the same answer: a checkbox is compared through a pair of
    // Booleans and needs no normalized values, unit or tolerance.
    const json checkbox = patched(stateA, {{"hc_schema", 2}, {"operation", "logic_plugins.set_param_verified"},
                                           {"write_source", "ax_controls_view_checkbox"},
                                           {"verify_source", "ax_controls_view_checkbox"}, {"requested_boolean", true},
                                           {"observed_boolean", true}, {"target_identity", json::object()}, {"param", "x"}});
    judge("plugins.set_param_verified", checkbox,
          {{"booleans disagree", {{"observed_boolean", false}}, false}, {"booleans as numbers", {{"requested_boolean", 1}, {"observed_boolean", 1}}, false}});
    // Evidence holds two reads of the same name, one from before and one from after, and they are
    // expected to agree.
    const json goal = {{"target_ref", "trk_1"},
                       {"before", {{"read_source", "ax_track_name"}, {"provenance", "live_independent"}, {"field", "name"}, {"observed", "Bass"}}},
                       {"read", {{"read_source", "ax_track_name"}, {"provenance", "live_independent"}, {"field", "name"}, {"observed", "Bass"}}}};
    // The case where nothing needed repair: no steps and no write attempted. Such an answer passes
    // only because its goal evidence shows the state.
    const json repair = patched(stateA, {{"journal_scope", "session"}, {"journal_survives_process_restart", false},
                                         {"saga_state", "completed"}, {"plan_id", "p"}, {"digest", "d"}, {"idempotency_key", "k"},
                                         {"steps", json::array()}, {"write_attempted", false}, {"writes_performed", 0},
                                         {"goal_evidence", {goal}}, {"state_history", json::array()}});
    json renamed = goal;
    renamed["read"]["observed"] = "Bass 2";
    json decomposed = goal;
    // Both spellings display the same accented word, first with a single code point and then with
    // a plain e and a combining accent. Their bytes differ, and the oracle must treat that as a
    // changed name, so normalizing text before the comparison would break this case.
    decomposed["before"]["observed"] = "Caf\xC3\xA9";
    decomposed["read"]["observed"] = "Cafe\xCC\x81";
    // The good evidence entry followed by a renamed one fails, so looking at the first entry alone
    // is not enough. An attempted write is accepted together with a step but rejected when the
    // step list is empty.
    judge("project.apply_session_repair", repair,
          {{"steps written", {{"steps", {{{"step", 1}}}}, {"write_attempted", true}}, true},
           {"nothing written but no evidence", {{"goal_evidence", json::array()}}, false},
           {"a name that changed", {{"goal_evidence", {goal, renamed}}}, false},
           {"names equal only canonically", {{"goal_evidence", {decomposed}}}, false},
           {"a write attempted", {{"write_attempted", true}}, false}});
    judge("audio.analyze_spectrum",
          {{"analysisRef", "a"}, {"artifactFingerprint", "f"}, {"sampleRate", 48000}, {"channelCount", 1}, {"durationSeconds", 1},
           {"windowsAnalyzed", 10}, {"channelMode", "mono"}, {"complete", true}, {"bands", {{{"centerHz", 25}, {"energyDb", -40}}}},
           {"resonances", json::array()}, {"frequencyPeaks", json::array()}, {"classification", "unknown"},
           {"levelConfidence", 0.5}},
          {{"first band below 20 Hz", {{"bands", {{{"centerHz", 19}, {"energyDb", -40}}}}}, false},
           {"first band above 20 kHz", {{"bands", {{{"centerHz", 20001}, {"energyDb", -40}}}}}, false}});
    // One set of members serves both MIDI oracles; the export only adds the path, in line with the
    // one-check difference tested above.
    const json smf = patched(stateA, {{"provider", "native_whole_project_smf_export"},
                                      {"verification_scope", "export_artifact_and_track_binding"}, {"timing_origin", "smf_tick_zero"},
                                      {"project_timeline_mapping", "unproven"}, {"import_comparison", "not_performed"},
                                      {"smf_format", 1}, {"ppq", 480}, {"smf_track_count", 2}, {"project_ref", "prj"},
                                      {"target_ref", "trk"}, {"notes", json::array()}});
    judge("midi.read_track_notes", smf, {{"format 0", {{"smf_format", 0}}, false}});
    judge("midi.export_track_midi", patched(smf, {{"path", "/tmp/x.mid"}}),
          {{"no path", {{"path", nullptr}}, false}, {"one track", {{"smf_track_count", 1}}, false}});
    const json created = patched(stateA, {{"requested_delta", 1}, {"verification_source", "track_count_delta"},
                                          {"track_type_verification_source", "observed_header"}, {"requested_track_type", "audio"},
                                          {"observed_track_type", "audio"}, {"observed_delta", 1}, {"track_count_before", 1},
                                          {"track_count_after", 2}, {"observed_track_index", 1}});
    // A delta of 2 still passes although 1 was requested and the counts differ by 1, while 0
    // fails. The observed delta is thus not held to the exact request.
    judge("tracks.create_audio", created, {{"no delta", {{"observed_delta", 0}}, false}, {"delta 2", {{"observed_delta", 2}}, true}});
    judge("tracks.delete",
          patched(stateA, {{"requested_delta", -1}, {"observed_delta", -1}, {"track_count_before", 2}, {"track_count_after", 1},
                           {"menu_clicked", "Delete Track"}}),
          {{"no delta", {{"observed_delta", 0}}, false}});
    // Built without stateA because the passing answer here has state B, even though success and
    // verified are true. The end bar must equal the expected one, so 4 against 3 fails.
    judge("tracks.record_sequence",
          {{"state", "B"}, {"success", true}, {"verified", true}, {"method", "smf_import"}, {"expected_start_bar", 1},
           {"start_bar", 1}, {"end_bar", 3}, {"expected_end_bar", 3}, {"target_track_index", 2}, {"created_track", 2},
           {"verify_source", "ax_region_delta"}, {"note_count", 4}, {"region_name", "r"}},
          {{"end bar moved", {{"end_bar", 4}}, false}});
    // Order matters, not just membership: B, A holds the same names as the expected A, B and still
    // fails. The criterion actually used must also be the one requested.
    judge("tracks.sort_verified",
          patched(stateA, {{"operation", "track.sort_verified"}, {"criterion", "track_name"}, {"actuated_criterion", "track_name"},
                           {"actuated_menu_item_label", "Track Name"}, {"expected_order", {"A", "B"}}, {"after_order", {"A", "B"}},
                           {"before_order", {"B", "A"}}}),
          {{"another criterion actuated", {{"actuated_criterion", "used"}}, false},
           {"same names in another order", {{"after_order", {"B", "A"}}}, false}});
    // The two disarm lists must be present and empty. A missing list is not taken to mean that no
    // disarm failed.
    judge("tracks.arm_only",
          patched(stateA, {{"operation", "track.arm_only"}, {"armedSuccess", true}, {"requested_enabled", true},
                           {"failedDisarm", json::array()}, {"unverifiedDisarm", json::array()}, {"observed_enabled", true},
                           {"armed", 2}, {"target_track", 2}}),
          {{"failedDisarm missing", {{"failedDisarm", nullptr}}, false},
           {"unverifiedDisarm not empty", {{"unverifiedDisarm", {1}}}, false}});
    // A track already in the requested state passes with the action no-op, because what counts is
    // that observed equals requested.
    judge("tracks.mute",
          patched(stateA, {{"button", "Mute"}, {"verification_source", "ax_value"}, {"action", "no-op"}, {"requested", true},
                           {"observed", true}, {"track", 1}}),
          {{"observed differs", {{"observed", false}}, false}, {"the solo button", {{"button", "Solo"}}, false}});
    // The parenthesized values are fixed literals that the answer must carry as they stand, so a
    // real plug-in name is rejected. The delay is pinned in the same way: 250 passes and 200 does
    // not.
    judge("tracks.scan_plugin_presets",
          {{"schemaVersion", 1}, {"pluginName", "(focused-plugin)"}, {"contentHash", "(deferred)"},
           {"measuredSubmenuOpenDelayMs", 250}, {"root", json::object()}, {"nodeCount", 1}, {"leafCount", 1}, {"scanDurationMs", 5}},
          {{"a real plug-in name", {{"pluginName", "Gain"}}, false}, {"another delay", {{"measuredSubmenuOpenDelayMs", 200}}, false}});
    judge("navigate.toggle_view",
          patched(stateA, {{"operation", "view.set_mixer_visibility"}, {"requested_visible", true}, {"before_visible", false},
                           {"after_visible", true}, {"write_attempted", true}, {"menu_restored", true},
                           {"visibility_source", "ax_bound_mixer"}}),
          {{"another operation", {{"operation", "view.toggle"}}, false},
           {"another source", {{"visibility_source", "ax_menu"}}, false}});
    // The passing capture had to open the list itself, which explains the write. If the list was
    // already open, an attempted write contradicts that and the answer fails.
    judge("navigate.capture_markers",
          patched(stateA, {{"operation", "nav.capture_markers"}, {"marker_source", "ax_marker_list"}, {"ui_restored", true},
                           {"markers", json::array()}, {"already_open", false}, {"write_attempted", true}}),
          {{"wrote while already open", {{"already_open", true}}, false}});
}

} // namespace
} // namespace corvane::test
