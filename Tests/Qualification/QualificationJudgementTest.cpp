// The routing tables, the observed-state comparison with its readers, the transport readings and the
// readback judgement of write-and-restore records, over small JSON fixtures.

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace corvane::test::judgement {
namespace {

using json = nlohmann::json;
using T = QualificationTransport;
using Motion = QualificationTransport::TransportMotion;

// An unknown name records a non-fatal failure and falls back to transportPlay, so the test runs
// on. Later failures in the same test then speak of play rather than the intended operation, and
// the first failure, which prints the raw name, is the one to read.
OperationID op(std::string_view raw) {
    auto id = operationIDFromRawValue(raw);
    EXPECT_TRUE(id) << raw;
    return id.value_or(OperationID::transportPlay);
}

// Looks the row up by the text of its id. A name missing from the registry fails the test and
// yields the first row, so the registry must hold at least one. The row is const; a test that
// needs a variant copies it first.
const OperationSpec& spec(std::string_view raw) {
    for (const auto& row : OperationRegistry::specs())
        if (rawValue(row.id) == raw) return row;
    ADD_FAILURE() << raw;
    return OperationRegistry::specs().front();
}

// ---- Routing tables ----

TEST(QualificationRoutingTables, EachOperationRoutesToOneRecipeValue) {
    // Two operations from different groups share the bar recipe, and the next check shows that
    // belonging to it keeps goto_position out of the seek table.
    EXPECT_TRUE(T::barRecipeOperations().contains(op("transport.goto_position")));
    EXPECT_TRUE(T::barRecipeOperations().contains(op("navigate.goto_bar")));
    EXPECT_FALSE(T::seekRecipeDirections().contains(op("transport.goto_position")));
    // The value is a signed bar step, -1 for rewind and 1 for fast forward, the same form that
    // shiftedBarPosition takes as its second argument further down.
    EXPECT_EQ(T::seekRecipeDirections().value(op("transport.rewind")), -1);
    EXPECT_EQ(T::seekRecipeDirections().value(op("transport.fast_forward")), 1);
    EXPECT_EQ(T::motionRecipeFlags().value(op("transport.pause")), true);
    // False is a stored value here, not a missing row: stop is in the table with false, while an
    // operation outside it gives an empty optional. Code that reads this map must test for
    // presence before it reads the flag.
    EXPECT_EQ(T::motionRecipeFlags().value(op("transport.stop")), false);
    EXPECT_EQ(T::toggleRecipeKeys().value(op("transport.toggle_count_in")), "isCountInEnabled");
    EXPECT_EQ(T::historyRecipeDirections().value(op("edit.redo")), T::HistoryDirection::redo);
    EXPECT_EQ(T::markerStagedRecipeModes().value(op("navigate.delete_marker")), T::MarkerStagedMode::delete_);
    EXPECT_EQ(T::stripValueRecipeKeys().value(op("mixer.set_pan")), "pan");
    EXPECT_EQ(T::trackFlagRecipeKeys().value(op("tracks.arm")), "isArmed");

    // Outside every table: none from each map, false from the sets.
    const OperationID outside = op("mixer.set_plugin_param");
    EXPECT_FALSE(T::barRecipeOperations().contains(outside));
    EXPECT_FALSE(T::seekRecipeDirections().value(outside));
    EXPECT_FALSE(T::toggleRecipeKeys().value(outside));
    EXPECT_FALSE(T::historyRecipeDirections().value(outside));
    EXPECT_FALSE(T::markerStagedRecipeModes().value(outside));
    // On an optional, EXPECT_FALSE tests for emptiness. A row holding false would count as present
    // and fail this line, so it does prove that the operation is absent.
    EXPECT_FALSE(T::motionRecipeFlags().value(outside));
    EXPECT_FALSE(T::stripValueRecipeKeys().value(outside));
    EXPECT_FALSE(T::trackFlagRecipeKeys().value(outside));
}

// Gathers the ids of eight tables into one multiset. An id listed twice, in one table or across
// two, is kept twice and shows up as a count of 2, where a plain set would hide it.
TEST(QualificationRoutingTables, NoOperationInTwoTablesAndTheNamedRecipesInNone) {
    std::multiset<OperationID> seen;
    // The bar table is queried with contains elsewhere, yet its rows also unpack into an id and a
    // value, so one generic lambda serves the maps and the set alike.
    auto add = [&](const auto& table) {
        for (const auto& [id, value] : table.rows()) seen.insert(id);
    };
    add(T::barRecipeOperations());
    add(T::seekRecipeDirections());
    add(T::toggleRecipeKeys());
    add(T::historyRecipeDirections());
    add(T::markerStagedRecipeModes());
    add(T::motionRecipeFlags());
    add(T::stripValueRecipeKeys());
    add(T::trackFlagRecipeKeys());
    // The total includes repeats, so together with the count of 1 per id it means 20 distinct
    // operations. Adding or removing a routed operation has to change this number too.
    EXPECT_EQ(seen.size(), 20u);
    for (auto id : seen) EXPECT_EQ(seen.count(id), 1u) << rawValue(id);
    // These five must stay out of the tables; adding one of them to a table fails here even if the
    // total were adjusted to match.
    for (auto raw : {"tracks.rename", "transport.set_tempo", "navigate.goto_marker", "navigate.create_marker", "tracks.select"})
        EXPECT_EQ(seen.count(op(raw)), 0u) << raw;
}

// ---- Probe parameters and read-back resources ----

TEST(QualificationOperationProbes, ParametersByOperation) {
    // The four audio operations share this path, and compare_spectra receives it as both the
    // before and the after file.
    const std::string ping = "/System/Library/Sounds/Ping.aiff";
    struct Case {
        const char* operation;
        std::optional<std::string> snapshot;
        json expected;
    };
    // The empty policy is expected together with a snapshot id. Without a snapshot,
    // plan_session_repair gets an empty object instead of a policy with no id.
    const json policy = {{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}, {"roles", json::array()},
                         {"outputs", json::array()}};
    // The snapshot is passed to probeParameters for each case, but a row sets it just where it
    // changes the outcome: plan_session_repair appears once with "abc" and once without.
    const Case cases[] = {
        {"mixer.set_volume", std::nullopt, {{"__adr001b_no_write_probe", true}}},
        {"system.saga_execute", std::nullopt, {{"__adr001b_no_write_probe", true}}},
        {"audio.analyze_file", std::nullopt, {{"path", ping}}},
        {"audio.analyze_spectrum", std::nullopt, {{"path", ping}}},
        {"audio.recommend_eq", std::nullopt, {{"path", ping}, {"minimum_level", 0.5}}},
        {"audio.compare_spectra", std::nullopt, {{"before_path", ping}, {"after_path", ping}}},
        {"system.list_recent_traces", std::nullopt, {{"limit", 10}}},
        {"system.get_trace", std::nullopt, {{"trace_id", "crvqx_current"}}},
        {"system.help", std::nullopt, {{"category", "system"}}},
        {"system.saga_preflight", std::nullopt, {{"idempotency_key", "qualification-read-probe"}, {"steps", json::array()}}},
        {"system.saga_status", std::nullopt, {{"idempotency_key", "qualification-read-probe"}}},
        {"plugins.get_inventory", std::nullopt, {{"track", 0}}},
        {"project.export_plan", std::nullopt, {{"project", "/__qualification_probe__/absent.logicx"}, {"output_root", "/tmp"}}},
        {"project.plan_session_repair", "abc", {{"snapshot_id", "abc"}, {"policy", policy}}},
        {"project.plan_session_repair", std::nullopt, json::object()},
        {"tracks.resolve_path", std::nullopt, {{"path", "__qualification_probe__/definitely-absent"}}},
        {"project.is_running", std::nullopt, json::object()},
        {"mixer.get_output_verified", std::nullopt, json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const json params = T::probeParameters(spec(c.operation), "crvqx_current", c.snapshot);
        EXPECT_EQ(params, c.expected);
        // The wire types: 0.5 a fraction, 10 and 0 integers.
        for (const auto& [key, value] : params.items()) {
            // The JSON library compares numbers by value across types, so the equality above would
            // accept 10.0 where 10 is meant. The type has to be checked separately.
            if (key == "minimum_level") {
                EXPECT_TRUE(value.is_number_float());
            }
            if (key == "limit" || key == "track") {
                EXPECT_TRUE(value.is_number_integer());
            }
        }
    }
    // The mutability rule comes first, even for an operation the read-only table names.
    OperationSpec mutatingTrace = spec("system.get_trace");
    // This changes a local copy, so the registry row keeps its own mutability. The call still
    // supplies a trace id and a snapshot, and both must be ignored in favour of the no-write
    // marker.
    mutatingTrace.mutability = Mutability::mutating;
    EXPECT_EQ(T::probeParameters(mutatingTrace, "crvqx_current", "abc"), (json{{"__adr001b_no_write_probe", true}}));
}

TEST(QualificationOperationProbes, ReadbackResourceFirstMatchingRule) {
    // The group prefix alone does not decide the resource: set_volume and set_pan read the tracks
    // while set_plugin_param reads the mixer, and project operations spread over four resources.
    // Rules for single operations therefore have to be tried before the rule for their group.
    const std::pair<const char*, const char*> cases[] = {
        {"mixer.set_volume", "logic://tracks"},
        {"mixer.set_pan", "logic://tracks"},
        {"mixer.set_plugin_param", "logic://mixer"},
        {"transport.play", "logic://transport/state"},
        {"navigate.goto_bar", "logic://markers"},
        {"audio.recommend_eq", "logic://system/health"},
        {"system.get_trace", "logic://system/operations"},
        {"system.help", "logic://system/operations"},
        {"system.saga_execute", "logic://system/health"},
        {"edit.undo", "logic://tracks"},
        {"project.get_regions", "logic://tracks"},
        {"project.audit", "logic://project/audit"},
        {"project.cleanup_apply", "logic://project/cleanup-plan"},
        {"project.close", "logic://project/info"},
        {"midi.list_ports", "logic://midi/ports"},
        {"tracks.scan_plugin_presets", "logic://library/inventory"},
        {"tracks.rename", "logic://tracks"},
    };
    for (const auto& [operation, uri] : cases) EXPECT_EQ(T::readbackResource(spec(operation)), uri) << operation;
    for (const auto& row : OperationRegistry::specs()) EXPECT_EQ(T::readbackResource(row).rfind("logic://", 0), 0u);
}

// ---- Readers ----

TEST(QualificationReaders, TrackRefsRowsSelectionAndMarkers) {
    // An empty list is a valid answer and differs from none, which means the list could not be
    // read. Callers that compare track sets depend on that difference.
    EXPECT_EQ(T::trackRefs(json::parse(R"({"data":[]})")), std::vector<std::string>{});
    // An empty reference is kept as it stands here, whereas selectedTrackRefs below refuses a
    // selected row that has one.
    EXPECT_EQ(T::trackRefs(json::parse(R"({"data":[{"track_ref":"a"},{"track_ref":""}]})")),
              (std::vector<std::string>{"a", ""}));
    // One unusable row voids the whole list. Dropping just that row would make a track look
    // deleted when its reference was merely unreadable. A missing key, a number in place of text
    // and an object in place of the array all give none.
    EXPECT_FALSE(T::trackRefs(json::parse(R"({"data":[{"track_ref":"a"},{"name":"b"}]})")));
    EXPECT_FALSE(T::trackRefs(json::parse(R"({"data":[{"track_ref":"a"},{"track_ref":7}]})")));
    EXPECT_FALSE(T::trackRefs(json::parse(R"({"data":{"track_ref":"a"}})")));

    const json rows = json::parse(R"({"data":[{"track_ref":"a"},{"track_ref":"b"}]})");
    EXPECT_EQ(T::dataRow(rows, 1), json::parse(R"({"track_ref":"b"})"));
    // With two rows the valid indices are 0 and 1. Both 2 and -1 must give none rather than reach
    // outside the array.
    EXPECT_FALSE(T::dataRow(rows, 2));
    EXPECT_FALSE(T::dataRow(rows, -1));

    // The argument is the bare array of rows, without the envelope. Only a boolean true selects,
    // so the row with "yes" is passed over without voiding the rest, and the result is sorted: z
    // then a comes back as a, z.
    EXPECT_EQ(T::selectedTrackRefs(json::parse(
                  R"([{"track_ref":"z","isSelected":true},{"track_ref":"q","isSelected":"yes"},{"track_ref":"a","isSelected":true}])")),
              (std::vector<std::string>{"a", "z"}));
    EXPECT_FALSE(T::selectedTrackRefs(json::parse(R"([{"track_ref":"","isSelected":true}])")));

    // The names come back sorted, so a comparison of two lists does not depend on marker order. As
    // with the track references, one row without a name voids the list.
    EXPECT_EQ(T::markerNames(json::parse(R"({"data":[{"name":"Verse"},{"name":"Intro"}]})")),
              (std::vector<std::string>{"Intro", "Verse"}));
    EXPECT_FALSE(T::markerNames(json::parse(R"({"data":[{"name":"Verse"},{}]})")));

    EXPECT_EQ(T::barNumber(json::parse(R"({"data":{"state":{"position":"..12.3.1.1"}}})")), 12);
    EXPECT_EQ(T::barNumber(json::parse(R"({"data":{"state":{"position":"+7.1.1.1"}}})")), 7);
    EXPECT_FALSE(T::barNumber(json::parse(R"({"data":{"state":{"position":"x.1.1.1"}}})")));
    EXPECT_FALSE(T::barNumber(json::parse(R"({"data":{"state":{"position":12}}})")));
}

// ---- Observed-state comparison ----

json tracksPayload(const json& rows) { return json{{"source", "ax_live"}, {"data", rows}}; }
// Nests the state under data.state, where barNumber and the transport readers look for it. The
// track payload puts its rows directly under data instead.
json statePayload(const json& state) { return json{{"source", "ax_live"}, {"data", {{"state", state}}}}; }

// The comparison has three outcomes: true and false for states that can be compared, and none
// where the field, the track or a rule is missing. Collapsing none into false would make an
// unreadable state look like a proven change.
TEST(QualificationObservedStates, RulesByOperation) {
    struct Case {
        const char* name;
        const char* operation;
        json a, b;
        std::optional<bool> expected;
    };
    // One fixture carries the fields of three rules: volume, name and mute flag. The other side of
    // a case often holds just the field being compared, which shows that differences in the
    // remaining fields do not count.
    const json bass05 = tracksPayload(json::parse(R"([{"track_ref":"t1","volume":0.5,"name":"Bass","isMuted":false}])"));
    const Case cases[] = {
        {"volume equal", "mixer.set_volume", bass05, bass05, true},
        {"volume a hair apart", "mixer.set_volume", bass05,
         tracksPayload(json::parse(R"([{"track_ref":"t1","volume":0.50001}])")), false},
        {"another track is not comparable", "mixer.set_volume", bass05,
         tracksPayload(json::parse(R"([{"track_ref":"t2","volume":0.9}])")), std::nullopt},
        {"volume missing", "mixer.set_volume", bass05, tracksPayload(json::parse(R"([{"track_ref":"t1"}])")), std::nullopt},
        {"mute flag differs", "tracks.mute", bass05,
         tracksPayload(json::parse(R"([{"track_ref":"t1","isMuted":true}])")), false},
        {"rename by name", "tracks.rename", bass05, tracksPayload(json::parse(R"([{"track_ref":"t1","name":"Lead"}])")),
         false},
        {"undo compares names, composed and decomposed alike", "edit.undo",
         tracksPayload(json::parse("[{\"track_ref\":\"t1\",\"name\":\"Caf\xC3\xA9\"}]")),
         tracksPayload(json::parse("[{\"track_ref\":\"t1\",\"name\":\"Cafe\xCC\x81\"}]")), true},
        {"tempo exact", "transport.set_tempo", statePayload({{"tempo", 120}}), statePayload({{"tempo", 120.0}}), true},
        {"tempo differs", "transport.set_tempo", statePayload({{"tempo", 120}}), statePayload({{"tempo", 106}}), false},
        {"toggle flag", "transport.toggle_metronome", statePayload({{"isMetronomeEnabled", false}}),
         statePayload({{"isMetronomeEnabled", true}}), false},
        {"toggle flag of the wrong type", "transport.toggle_metronome", statePayload({{"isMetronomeEnabled", false}}),
         statePayload({{"isMetronomeEnabled", "true"}}), std::nullopt},
        {"goto_bar by bar number", "navigate.goto_bar", statePayload({{"position", "5.1.1.1"}}),
         statePayload({{"position", "5.3.1.1"}}), true},
        {"goto_marker by bar number", "navigate.goto_marker", statePayload({{"position", "5.1.1.1"}}),
         statePayload({{"position", "9.1.1.1"}}), false},
        {"markers as sorted names", "navigate.create_marker",
         tracksPayload(json::parse(R"([{"name":"B"},{"name":"A"}])")), tracksPayload(json::parse(R"([{"name":"A"},{"name":"B"}])")),
         true},
        {"marker renamed", "navigate.rename_marker", tracksPayload(json::parse(R"([{"name":"A"}])")),
         tracksPayload(json::parse(R"([{"name":"Z"}])")), false},
        {"an operation without a rule", "mixer.set_plugin_param", bass05, bass05, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(T::observedStatesMatch(op(c.operation), c.a, c.b), c.expected) << c.name;
}

// The left state picks the anchor: row 0 if it is selected, otherwise row 1. The answer is whether
// the right state has that same track selected, and none if there is no selected anchor or the
// rows do not line up.
TEST(QualificationObservedStates, SelectionAnchoredOnTheFirstTwoRows) {
    auto rows = [](bool first, bool second) {
        return tracksPayload({{{"track_ref", "t1"}, {"isSelected", first}}, {{"track_ref", "t2"}, {"isSelected", second}}});
    };
    const OperationID select = op("tracks.select");
    EXPECT_EQ(T::observedStatesMatch(select, rows(true, false), rows(true, false)), true);
    // The anchor is t1, selected on the left and unselected on the right. Both states are readable
    // and name the same tracks, so this is a proven difference and not a missing answer.
    EXPECT_EQ(T::observedStatesMatch(select, rows(true, false), rows(false, true)), false);
    EXPECT_EQ(T::observedStatesMatch(select, rows(false, true), rows(false, true)), true);
    // Row 0 unselected, and row 1 (the anchor) unselected too: nothing to compare.
    EXPECT_EQ(T::observedStatesMatch(select, rows(false, false), rows(false, false)), std::nullopt);
    // The single row is selected, yet without a second row the state cannot be compared, even
    // against a complete one.
    EXPECT_EQ(T::observedStatesMatch(select, tracksPayload({{{"track_ref", "t1"}, {"isSelected", true}}}), rows(true, false)),
              std::nullopt);
    json swapped = rows(true, false);
    // After the swap t1 is still the selected track, but it now stands in row 1. The references
    // must agree row by row, so a reordered list gives none instead of a match.
    std::swap(swapped["data"][0], swapped["data"][1]);
    EXPECT_EQ(T::observedStatesMatch(select, rows(true, false), swapped), std::nullopt);
}

// ---- Transport readings ----

json sample(const std::string& position, double tempo, std::optional<bool> cycle) {
    // The position is written twice, once in the state and once as the value of its readback, so
    // that the two agree as they would in a consistent reading.
    json state = {{"isPlaying", true}, {"position", position},
                  {"positionReadback", {{"value", position}, {"observedComponents", {"bar", "beat", "subdivision", "tick"}}}}};
    // Leaving the key out stands for an unknown cycle state, which the motion rules treat
    // differently from a known false.
    if (cycle) state["observedCycleEnabled"] = *cycle;
    return json{{"source", "ax_live"}, {"observed_tempo", tempo}, {"data", {{"state", state}}}};
}

// A readback that carries two motion samples `gapMs` apart; its own state is the second sample's.
std::string motionReadback(const json& first, const json& second, std::optional<double> gapMs) {
    // Starting from a copy of the second sample carries over its flags as well as its position. A
    // fault put into that sample, such as ax_occluded, therefore also appears on the readback
    // itself.
    json readback = second;
    readback["qualification_motion_samples"] = json::array({first, second});
    if (gapMs) readback["qualification_motion_gap_ms"] = *gapMs;
    return readback.dump();
}

// A state that is not playing is stopped at once. Otherwise two live samples decide: a changed
// position means moving, an unchanged one means paused. None means the evidence is insufficient,
// and callers must not take it for one of the classes.
TEST(QualificationTransportReadings, MotionClassFromTwoLiveSamples) {
    const json at5 = sample("5.1.1.1", 120, false);
    const json at6 = sample("5.2.1.1", 120, false);
    struct Case {
        const char* name;
        std::string text;
        std::optional<Motion> expected;
    };
    // The faulty readbacks start from the valid moving one and alter one thing, so that a refusal
    // can be traced to that change.
    json three = json::parse(motionReadback(at5, at6, 1000));
    three["qualification_motion_samples"].push_back(at6);
    json one = json::parse(motionReadback(at5, at6, 1000));
    // Removing the first sample leaves the one that matches the readback's own position, so the
    // count of samples is the single thing wrong.
    one["qualification_motion_samples"].erase(0);
    json otherOwnPosition = json::parse(motionReadback(at5, at6, 1000));
    otherOwnPosition["data"]["state"]["position"] = "7.1.1.1";
    json occluded = at6;
    occluded["ax_occluded"] = true;
    json partial = at6;
    // For motion the component list has to begin with bar and then beat. Holding both in the other
    // order is not enough, unlike stoppedPosition below, which accepts them in whatever order they
    // come.
    partial["data"]["state"]["positionReadback"]["observedComponents"] = {"beat", "bar"};
    // The smallest gap depends on the tempo. At 120 bpm a beat lasts 500 ms and 1,000 ms is
    // enough; at 60 bpm a beat lasts 1,000 ms and 1,250 ms is needed, so 1,249 is refused. Paused
    // also needs the cycle known to be off in both samples, because a looping playhead can return
    // to the same position.
    const Case cases[] = {
        {"stopped needs no samples", statePayload({{"isPlaying", false}}).dump(), Motion::stopped},
        {"moving at the smallest gap", motionReadback(at5, at6, 1000), Motion::moving},
        {"gap 999 ms at 120 bpm", motionReadback(at5, at6, 999), std::nullopt},
        {"gap missing", motionReadback(at5, at6, std::nullopt), std::nullopt},
        {"one sample", one.dump(), std::nullopt},
        {"three samples", three.dump(), std::nullopt},
        {"60 bpm needs 1,250 ms", motionReadback(sample("5.1.1.1", 60, false), sample("5.2.1.1", 60, false), 1249),
         std::nullopt},
        {"60 bpm at 1,250 ms", motionReadback(sample("5.1.1.1", 60, false), sample("5.2.1.1", 60, false), 1250), Motion::moving},
        {"10 bpm has no admissible gap", motionReadback(sample("5.1.1.1", 10, false), sample("5.2.1.1", 10, false), 60000),
         std::nullopt},
        {"tempos differ", motionReadback(sample("5.1.1.1", 120, false), sample("5.2.1.1", 121, false), 2000), std::nullopt},
        {"own position is not the second sample's", otherOwnPosition.dump(), std::nullopt},
        {"an occluded sample", motionReadback(at5, occluded, 1000), std::nullopt},
        {"components not beginning bar, beat", motionReadback(at5, partial, 1000), std::nullopt},
        {"paused: same position, cycle off in both", motionReadback(at5, at5, 1000), Motion::paused},
        {"same position, cycle on", motionReadback(at5, sample("5.1.1.1", 120, true), 1000), std::nullopt},
        {"same position, cycle unknown", motionReadback(sample("5.1.1.1", 120, std::nullopt), at5, 1000), std::nullopt},
        {"moving whatever the cycle flags", motionReadback(sample("5.1.1.1", 120, true), sample("6.1.1.1", 120, std::nullopt), 1000),
         Motion::moving},
        {"not JSON", "{", std::nullopt},
        {"an array", "[]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(T::transportMotion(c.text), c.expected) << c.name;
}

// Builds a state that passes stoppedPosition by default: not playing, not recording, cycle known
// to be off, and the position repeated in its readback. Tests then spoil one of these at a time.
json stopped(const std::string& value, const json& components = {"bar", "beat", "subdivision", "tick"}) {
    return statePayload({{"isPlaying", false},
                         {"isRecording", false},
                         {"observedCycleEnabled", false},
                         {"position", value},
                         {"positionReadback", {{"value", value}, {"observedComponents", components}}}});
}

TEST(QualificationTransportReadings, StoppedPositionAndBarShift) {
    // The position is returned as text once the four components are present as a set. Order is
    // free, but replacing tick with frame fails although there are still four. Text in clock form
    // is refused, and so is bar 0, since bars count from 1.
    EXPECT_EQ(T::stoppedPosition(stopped("12.3.1.1")), "12.3.1.1");
    EXPECT_EQ(T::stoppedPosition(stopped("12.3.1.1", {"tick", "bar", "subdivision", "beat"})), "12.3.1.1");
    EXPECT_FALSE(T::stoppedPosition(stopped("12.3.1.1", {"bar", "beat", "subdivision"})));
    EXPECT_FALSE(T::stoppedPosition(stopped("12.3.1.1", {"bar", "beat", "subdivision", "frame"})));
    EXPECT_FALSE(T::stoppedPosition(stopped("00:00:08:12")));
    EXPECT_FALSE(T::stoppedPosition(stopped("0.1.1.1")));
    json playing = stopped("12.3.1.1");
    playing["data"]["state"]["isPlaying"] = true;
    EXPECT_FALSE(T::stoppedPosition(playing));
    // Erasing the flag differs from setting it to false: an unknown cycle state is refused, while
    // the fixture's false is accepted.
    json cycleUnknown = stopped("12.3.1.1");
    cycleUnknown["data"]["state"].erase("observedCycleEnabled");
    EXPECT_FALSE(T::stoppedPosition(cycleUnknown));

    EXPECT_EQ(T::shiftedBarPosition("5.1.1.1", 1), "6.1.1.1");
    EXPECT_EQ(T::shiftedBarPosition("+12.1.1.1", -1), "11.1.1.1");
    EXPECT_FALSE(T::shiftedBarPosition("5.2.1.1", 1));
    // The result has to stay within the bar range: 1 - 1 = 0 is too low and 9999 + 1 = 10000 is
    // too high. Both give none and are not clamped.
    EXPECT_FALSE(T::shiftedBarPosition("1.1.1.1", -1));
    EXPECT_FALSE(T::shiftedBarPosition("9999.1.1.1", 1));
    EXPECT_FALSE(T::shiftedBarPosition("5.1.1", 1));
    // This is the largest signed 64-bit value. Adding 1 would overflow, so the range must be
    // enforced without relying on the sum.
    EXPECT_FALSE(T::shiftedBarPosition("9223372036854775807.1.1.1", 1));
}

TEST(QualificationTransportReadings, CompletePositionReadbackNeedsAllFourComponents) {
    using C = TransportPositionComponent;
    // A default state has no position readback, which has to give none just as a missing state
    // does.
    TransportState state;
    EXPECT_FALSE(TransportDispatcher::completePositionReadback(std::nullopt));
    EXPECT_FALSE(TransportDispatcher::completePositionReadback(state));
    // The components arrive in reverse and bar appears twice, yet the readback is complete and
    // comes back unchanged. Completeness is about which components are present, not how many
    // entries there are.
    state.positionReadback = TransportPositionReadback{"5.1.1.1", {C::tick, C::subdivision, C::beat, C::bar, C::bar}};
    EXPECT_EQ(TransportDispatcher::completePositionReadback(state), state.positionReadback);
    state.positionReadback->observedComponents = {C::bar, C::beat, C::subdivision};
    EXPECT_FALSE(TransportDispatcher::completePositionReadback(state));
}

// The two verdicts are not opposites. A response can be neither, as with state B or a "true" given
// as text, but one found unsafe is not verified even when it claims state A and verified.
TEST(QualificationTransportReadings, UnsafeAndVerifiedResponses) {
    struct Case {
        const char* text;
        bool unsafe, verified;
    };
    // Some keys count by value and not by presence: dialog_input_target is unsafe for "unknown"
    // but not for "name_field", and verification_withheld is unsafe for the dialog target but not
    // for an unavailable readback. Text that is no JSON object is unsafe, as nothing is known
    // about what the write did.
    const Case cases[] = {
        {R"({"state":"A","verified":true})", false, true},
        {R"({"state":"A","verified":"true"})", false, false},
        {R"({"state":"B","verified":true})", false, false},
        {R"({"state":"A","verified":true,"fallback_unsafe":true})", true, false},
        {R"({"state":"A","verified":true,"write_attempted_indeterminate":true})", true, false},
        {R"({"state":"A","verified":true,"dialog_input_target":"unknown"})", true, false},
        {R"({"state":"A","verified":true,"dialog_input_target":"name_field"})", false, true},
        {R"({"state":"A","verified":true,"verification_withheld":"dialog_input_target"})", true, false},
        {R"({"state":"A","verified":true,"verification_withheld":"readback_unavailable"})", false, true},
        {"not json", true, false},
        {"[1]", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(T::responseIsUnsafe(c.text), c.unsafe) << c.text;
        EXPECT_EQ(T::responseIsVerified(c.text), c.verified) << c.text;
    }
}

// ---- Read-only verdicts ----

TEST(QualificationReadOnlyVerdicts, SemanticVerdictAndDeferral) {
    const std::string ports = R"({"sources":["A"],"destinations":[]})";
    // The oracle declares that its readback is not independent: a match proves nothing, a mismatch stands.
    EXPECT_EQ(T::semanticVerdict("midi.list_ports", ports, ports), std::nullopt);
    EXPECT_EQ(T::semanticVerdict("midi.list_ports", ports, R"({"sources":["B"],"destinations":[]})"), false);
    ASSERT_TRUE(T::readbackDeferral("midi.list_ports"));
    // The deferral gives a reason for the missing verdict above. An operation whose readback can
    // decide, such as project.is_running below, has none.
    EXPECT_EQ(T::readbackDeferral("midi.list_ports")->code, QualificationDeferralCode::semanticValidatorUnavailable);

    // The response is judged by its form: "false" passes because it is a valid boolean, not
    // because of what it says about the application. The empty readback object does not count
    // against it.
    EXPECT_EQ(T::semanticVerdict("project.is_running", "false", "{}"), true);
    EXPECT_EQ(T::semanticVerdict("project.is_running", "maybe", "{}"), false);
    EXPECT_FALSE(T::readbackDeferral("project.is_running"));
    EXPECT_EQ(T::semanticVerdict("no.such_operation", "true", "{}"), std::nullopt);
    EXPECT_FALSE(T::readbackDeferral("no.such_operation"));
}

TEST(QualificationReadOnlyVerdicts, HealthResponseAgainstItsReadback) {
    const json health = json::parse(R"({"logic_pro_running":true,"logic_pro_version":"12.0.1",
        "logic_pro_bundle_id":"com.apple.logic10","logic_pro_variant":"desktop","logic_pro_ui_locale":"en-US",
        "process_metadata_resolved":true,"process":{"pid":1},
        "logic_pro_variants":[{"variant":"desktop","bundle_id":"com.apple.logic10","installed":true,"running":true}]})");
    // A process id can change between the response and the readback, so a difference from 1 to 2
    // must not break the match.
    json laterProcess = health;
    laterProcess["process"]["pid"] = 2;
    json otherVariantRow = health;
    // The rows of the variant list are compared too, down to the running flag, so agreement of the
    // top-level fields is not sufficient.
    otherVariantRow["logic_pro_variants"][0]["running"] = false;
    json noLocale = health;
    // A compared key that is missing from the readback fails the match; absence is not read as
    // agreement.
    noLocale.erase("logic_pro_ui_locale");
    EXPECT_TRUE(T::healthReadbackMatches(health.dump(), laterProcess.dump()));
    EXPECT_FALSE(T::healthReadbackMatches(health.dump(), otherVariantRow.dump()));
    EXPECT_FALSE(T::healthReadbackMatches(health.dump(), noLocale.dump()));
    EXPECT_FALSE(T::healthReadbackMatches(health.dump(), "not json"));
    EXPECT_EQ(T::semanticVerdict("system.health", health.dump(), laterProcess.dump()), true);
    EXPECT_EQ(T::semanticVerdict("system.health", health.dump(), otherVariantRow.dump()), false);
}

TEST(QualificationReadOnlyVerdicts, RefusalReasonTexts) {
    struct Case {
        std::optional<std::string> error, hint;
        const char* expected;
    };
    // The cases cover the four combinations of error code and hint. Both are trimmed first, so "
    // needs a path\n" loses its outer whitespace, and text that is blank after trimming counts as
    // absent, like nullopt.
    const Case cases[] = {
        {"invalid_params", " needs a path\n", "read-only operation refused with `invalid_params`: needs a path"},
        {"invalid_params", "  ", "read-only operation refused with `invalid_params` and named no precondition"},
        {" \t", "open a project", "read-only operation did not return a successful typed response: open a project"},
        {std::nullopt, std::nullopt,
         "read-only operation did not return a successful typed response and named neither an error code nor a precondition"},
    };
    for (const auto& c : cases) EXPECT_EQ(T::readOnlyRefusalReason(c.error, c.hint), c.expected);
}

// ---- Readback judgement of write-and-restore records ----

const std::string liveTracks = R"({"source":"ax_live","data":[{"track_ref":"t1","name":"Bass"}]})";

// The fields are filled by position and are nearly all text, so exchanging two arguments would
// still compile. Both write responses are verified, which leaves the verdict to the readbacks
// unless a test overwrites a response.
QualificationMutationRestoreRecord record(const std::string& operation, const std::string& pre, const std::string& readback,
                                          const std::string& restoreReadback) {
    return {operation, pre, R"({"state":"A","verified":true})", readback, R"({"state":"A","verified":true})", restoreReadback,
            std::nullopt, std::nullopt};
}

TEST(QualificationReadbackJudgement, EnvelopeCheckReportsTheFirstFailingReadback) {
    struct Case {
        const char* name;
        QualificationMutationRestoreRecord record;
        std::optional<std::string> expected;
    };
    // The staging response is deliberately not JSON. The case with a good staging readback still
    // passes, which shows that this check reads the readbacks and leaves the write responses
    // alone.
    auto staged = [](const std::string& staging) {
        auto r = record("tracks.rename", liveTracks, liveTracks, liveTracks);
        r.stagingMutation = "not examined";
        r.stagingReadback = staging;
        return r;
    };
    // The result names the failing stage and its reason, with the pre-state examined first. Flags
    // such as readable=false refuse a readback even if it has data. Empty data passes only with
    // verified_empty, and a non-empty strips list can take the place of data.
    const Case cases[] = {
        {"all pass", record("tracks.rename", liveTracks, liveTracks, liveTracks), std::nullopt},
        {"pre-state first even when everything is broken", record("tracks.rename", "{", "{", "{"),
         "pre_state: not readable as a JSON envelope"},
        {"readable false", record("tracks.rename", liveTracks, R"({"readable":false,"data":[1]})", liveTracks),
         "readback: readable=false"},
        {"occluded restore readback", record("tracks.rename", liveTracks, liveTracks, R"({"ax_occluded":true,"data":[1]})"),
         "restore_readback: ax_occluded=true"},
        {"empty data, verified empty", record("tracks.rename", R"({"data":[],"verified_empty":true})", liveTracks, liveTracks),
         std::nullopt},
        {"empty data, not verified", record("tracks.rename", R"({"data":[]})", liveTracks, liveTracks),
         "pre_state: empty without verified_empty"},
        {"only strips, non-empty", record("tracks.rename", R"({"strips":[{"name":"Bass"}]})", liveTracks, liveTracks),
         std::nullopt},
        {"a top-level array", record("tracks.rename", liveTracks, "[]", liveTracks), "readback: not readable as a JSON envelope"},
        {"staging unverified", staged(R"({"unverified":true,"data":{"state":{}}})"), "staging_readback: unverified=true"},
        {"staging passes", staged(R"({"data":{"state":{}}})"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(T::checkReadbackEnvelope(c.record), c.expected) << c.name;
}

std::string tracks(const std::vector<std::string>& refs, std::optional<bool> complete = std::nullopt) {
    // Starting from an explicit array keeps an empty list of references as [] in the output, where
    // a default JSON value would be written as null.
    json rows = json::array();
    for (const auto& ref : refs) rows.push_back({{"track_ref", ref}});
    json body = {{"source", "ax_live"}, {"data", rows}};
    // The key is left out when no value is given, so a readback can say complete, incomplete or
    // nothing, and the tests can tell these apart.
    if (complete) body["complete"] = *complete;
    return body.dump();
}

TEST(QualificationReadbackJudgement, TrackCreationAndDeletion) {
    const auto ab = tracks({"a", "b"});
    // Creation restored: the same set in another order; "complete" must agree.
    EXPECT_TRUE(T::compareRestoredState(record("tracks.create_audio", ab, tracks({"a", "b", "n"}), tracks({"b", "a"}))));
    // The references agree, but the pre-state says complete while the restored state says nothing,
    // and that difference alone defeats the match.
    EXPECT_FALSE(T::compareRestoredState(
        record("tracks.create_audio", tracks({"a", "b"}, true), tracks({"a", "b", "n"}), tracks({"a", "b"}))));
    // Creation is proved when the old references survive and a new one joins them: a, b becomes a,
    // b, n. In the next check b has vanished and c has appeared, which is a replacement and not an
    // addition.
    EXPECT_TRUE(T::mutationEffectObserved(record("tracks.create_instrument", ab, tracks({"a", "b", "n"}), ab)));
    EXPECT_FALSE(T::mutationEffectObserved(record("tracks.create_instrument", ab, tracks({"a", "c"}), ab)));

    // Deletion restored: as many tracks, exactly one old reference replaced.
    const auto abc = tracks({"a", "b", "c"});
    // A restored track comes back under a new reference, so a, b, c returning as a, b, n is the
    // expected result: three tracks again, with c replaced by n.
    EXPECT_TRUE(T::compareRestoredState(record("tracks.delete", abc, tracks({"a", "b"}), tracks({"a", "b", "n"}))));
    // Getting the very same references back is refused, because no old one was replaced. Plain
    // equality of the sets would be the wrong test for a deletion.
    EXPECT_FALSE(T::compareRestoredState(record("tracks.delete", abc, tracks({"a", "b"}), abc)));
    EXPECT_FALSE(T::compareRestoredState(record("tracks.delete", abc, tracks({"a", "b"}), tracks({"a", "m", "n"}))))
        << "two old references replaced";
    EXPECT_FALSE(T::compareRestoredState(record("tracks.delete", abc, tracks({"a", "b"}), tracks({"a", "b"}))));
    // These are the references that passed above. The one difference is complete=false, which
    // means the list may lack tracks and cannot prove the restoration.
    EXPECT_FALSE(T::compareRestoredState(record("tracks.delete", abc, tracks({"a", "b"}), tracks({"a", "b", "n"}, false))));
    // The effect of a deletion is one reference gone and none added. Here b is missing; in the
    // next check b is missing too, but x has appeared, so the list does not show a plain deletion.
    EXPECT_TRUE(T::mutationEffectObserved(record("tracks.delete", abc, tracks({"a", "c"}), abc)));
    EXPECT_FALSE(T::mutationEffectObserved(record("tracks.delete", abc, tracks({"a", "c", "x"}), abc)));
    // A row without a track_ref proves nothing.
    EXPECT_FALSE(T::mutationEffectObserved(record("tracks.delete", abc, R"({"data":[{"name":"a"}]})", abc)));
}

TEST(QualificationReadbackJudgement, MotionEffectByExpectedClass) {
    const std::string stoppedState = statePayload({{"isPlaying", false}}).dump();
    const std::string moving = motionReadback(sample("5.1.1.1", 120, false), sample("5.2.1.1", 120, false), 1000);
    const std::string paused = motionReadback(sample("5.1.1.1", 120, false), sample("5.1.1.1", 120, false), 1000);
    struct Case {
        const char* operation;
        // The member is a reference to one of the three strings above, which outlive the table.
        // Building a readback inside a row would leave it dangling.
        const std::string& readback;
        bool expected;
    };
    // The class of the readback decides, not a change from the pre-state. Stop therefore passes
    // with a stopped readback even though this pre-state was already stopped.
    const Case cases[] = {
        {"transport.play", moving, true},      {"transport.play", paused, false},  {"transport.play", stoppedState, false},
        {"transport.pause", paused, true},     {"transport.pause", moving, false}, {"transport.stop", stoppedState, true},
        {"transport.stop", moving, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::mutationEffectObserved(record(c.operation, stoppedState, c.readback, stoppedState)), c.expected)
            << c.operation << " " << c.readback.substr(0, 40);
}

TEST(QualificationReadbackJudgement, SeekEffectFromThePreStateOrAFreshStaging) {
    // The restore readback returns to the starting position, so a seek that fails here fails
    // because of its effect and not its restoration.
    auto seek = [](const std::string& from, const std::string& to) {
        return record("transport.fast_forward", stopped(from).dump(), stopped(to).dump(), stopped(from).dump());
    };
    EXPECT_TRUE(T::mutationEffectObserved(seek("12.1.1.1", "13.1.1.1")));
    EXPECT_FALSE(T::mutationEffectObserved(seek("12.1.1.1", "12.1.1.1")));
    EXPECT_FALSE(T::mutationEffectObserved(seek("12.3.1.1", "13.1.1.1"))) << "no bar shift from beat 3 without staging";
    auto rewind = record("transport.rewind", stopped("12.1.1.1").dump(), stopped("11.1.1.1").dump(), stopped("12.1.1.1").dump());
    EXPECT_TRUE(T::mutationEffectObserved(rewind));
    // The positions still show the move from bar 12 to bar 11. The unsafe write response alone is
    // enough to reject the record.
    rewind.mutation = R"({"state":"A","verified":true,"fallback_unsafe":true})";
    EXPECT_FALSE(T::mutationEffectObserved(rewind));

    auto staging = [](double age) {
        json body = stopped("12.1.1.1");
        body["cache_age_sec"] = age;
        return body.dump();
    };
    auto staged = [&](double age) {
        auto r = seek("12.3.1.1", "13.1.1.1");
        r.stagingMutation = R"({"state":"A","verified":true})";
        r.stagingReadback = staging(age);
        return r;
    };
    EXPECT_TRUE(T::mutationEffectObserved(staged(3)));
    // An age of 25 seconds is still accepted, so the limit includes its own value.
    EXPECT_TRUE(T::mutationEffectObserved(staged(25)));
    EXPECT_FALSE(T::mutationEffectObserved(staged(30))) << "a staging readback 30 s old";
    auto onlyOne = staged(3);
    // Staging counts as a pair. A staging readback without the response of its write is refused
    // and not quietly ignored.
    onlyOne.stagingMutation.reset();
    EXPECT_FALSE(T::mutationEffectObserved(onlyOne));
    auto unverifiedStaging = staged(3);
    unverifiedStaging.stagingMutation = R"({"state":"B","verified":false})";
    EXPECT_FALSE(T::mutationEffectObserved(unverifiedStaging));
    auto unverifiedRestore = staged(3);
    // Even with a fresh staging and the right bar shift, the restore response has to be verified
    // before the effect is accepted.
    unverifiedRestore.restore = R"({"state":"B"})";
    EXPECT_FALSE(T::mutationEffectObserved(unverifiedRestore));
    auto notLive = staged(3);
    json body = json::parse(*notLive.stagingReadback);
    body["source"] = "cache";
    notLive.stagingReadback = body.dump();
    EXPECT_FALSE(T::mutationEffectObserved(notLive));
    // Staging that lands where the pre-state already stood proves no move of its own.
    auto noMove = record("transport.fast_forward", stopped("12.1.1.1").dump(), stopped("13.1.1.1").dump(),
                         stopped("12.1.1.1").dump());
    noMove.stagingMutation = R"({"state":"A","verified":true})";
    noMove.stagingReadback = staging(3);
    EXPECT_FALSE(T::mutationEffectObserved(noMove));
}

TEST(QualificationReadbackJudgement, OtherOperationsThroughTheComparison) {
    // Bass and lead share the reference t1 and differ in name, so they can be compared. The third
    // has another reference, which makes it not comparable whatever its name is.
    const std::string bass = tracksPayload(json::parse(R"([{"track_ref":"t1","name":"Bass"}])")).dump();
    const std::string lead = tracksPayload(json::parse(R"([{"track_ref":"t1","name":"Lead"}])")).dump();
    const std::string other = tracksPayload(json::parse(R"([{"track_ref":"t9","name":"Lead"}])")).dump();
    // The two checks use the comparison in opposite ways: the effect needs a proven difference
    // between the pre-state and the readback, the restoration a proven match between the pre-state
    // and the restore readback.
    EXPECT_TRUE(T::mutationEffectObserved(record("tracks.rename", bass, lead, bass)));
    EXPECT_TRUE(T::compareRestoredState(record("tracks.rename", bass, lead, bass)));
    EXPECT_FALSE(T::mutationEffectObserved(record("tracks.rename", bass, bass, bass)));
    EXPECT_FALSE(T::compareRestoredState(record("tracks.rename", bass, lead, lead)));
    // Not comparable counts against both checks.
    EXPECT_FALSE(T::mutationEffectObserved(record("tracks.rename", bass, other, bass)));
    EXPECT_FALSE(T::compareRestoredState(record("tracks.rename", bass, lead, other)));
    // An operation without a comparison rule cannot show an effect, although the names in its
    // readbacks plainly differ.
    EXPECT_FALSE(T::mutationEffectObserved(record("no.such_operation", bass, lead, bass)));
    EXPECT_FALSE(T::compareRestoredState(record("tracks.rename", "not json", lead, bass)));
}

TEST(QualificationReadbackJudgement, ReadSuccessState) {
    // A state given as text outranks the success flag: B passes despite success=false, and C fails
    // despite success=true. A state that is not text is passed over, and then success must be a
    // boolean true. The last row is invalid UTF-8, which has to give false and not throw.
    const std::pair<const char*, bool> cases[] = {
        {R"({"state":"B","success":false})", true}, {R"({"state":"A"})", true},        {R"({"state":"C","success":true})", false},
        {R"({"state":3,"success":true})", true},    {R"({"success":true})", true},     {R"({"success":"true"})", false},
        {"{}", false},                              {"true", false},                   {"\xff", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(T::readSuccessState(text), expected) << text;
}

TEST(QualificationReadbackJudgement, StagingFreshnessByTheShortClass) {
    // The base is a live readback 3 seconds old that passes by itself. The extra keys replace
    // top-level keys of the same name, so a failing case differs from it by what it passes in.
    auto body = [](json extra) {
        json b = {{"source", "ax_live"}, {"data", {{"state", json::object()}}}, {"cache_age_sec", 3}};
        for (auto& [k, v] : extra.items()) b[k] = v;
        return b.dump();
    };
    EXPECT_TRUE(T::stagingReadbackIsFresh(body(json::object())));
    // The age must lie between 0 and 25 seconds with 25 included; 25.5 is too old, and a negative
    // or null age is refused and not taken as fresh.
    EXPECT_TRUE(T::stagingReadbackIsFresh(body({{"cache_age_sec", 25}})));
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"cache_age_sec", 25.5}})));
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"cache_age_sec", -1}})));
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"cache_age_sec", nullptr}})));
    // Age is not enough: a reading only 3 seconds old is refused if its source is not the live
    // one.
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"source", "ax_poll"}})));
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"readable", false}})));
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"ax_occluded", true}})));
    // The empty data object is refused until verified_empty vouches for it. The base passes
    // because its data has a state key, even though that state is itself empty.
    EXPECT_FALSE(T::stagingReadbackIsFresh(body({{"data", json::object()}})));
    EXPECT_TRUE(T::stagingReadbackIsFresh(body({{"data", json::object()}, {"verified_empty", true}})));
}

} // namespace
} // namespace corvane::test::judgement
