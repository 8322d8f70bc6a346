// Applying an approved repair that moves Gtr's send from Bus 3 to Bus 5, through the built test
// executable with the mutation saga on: the send's source and both receivers proven in Logic Pro's own
// controls before the one pick; a pick that rebuilds Gtr's strip renewing them through their original
// headers; a receiver moved by hand after planning refused before any pick; a peer's fader moved by
// hand after planning refused before the plan's first write, with or without a rename before the Send;
// Gtr's send or a peer's strip changed by hand refused with the reason its read found;
// a pick Logic Pro ignores left uncompleted and not picked again; a pick that also moved another
// strip's send refused after the write and undone; and a send removal.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeSendPackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Gtr (audio, selected, physical input) with one post-fader send at level 0 on `destination` beside its
// empty slot, aux tracks "Aux 3" and "Aux 5" receiving Bus 3 and Bus 5; the routing pop-ups have `faults`.
// With `peer`, a fourth track Lead sends to Bus 1 at level 40.
json custodyScene(const fs::path& home, const std::string& destination, const json& faults = json::array(),
                  bool peer = false) {
    writeSendPackage(home, peer ? 4 : 3);
    const json sends = {{{"destination", destination}, {"level", 0}, {"mode", "post_fader"}}};
    json scene = {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Aux 3"}, {"type", "aux"}},
              {{"name", "Aux 5"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"routingPopups", {{"faults", faults}}},
              {"strips",
               {{{"track", "Gtr"}, {"input", ""}, {"output", "Stereo Output"}, {"sends", sends}},
                {{"track", "Aux 3"}, {"input", "Bus 3"}},
                {{"track", "Aux 5"}, {"input", "Bus 5"}}}}}}};
    if (peer) {
        scene["tracks"].push_back({{"name", "Lead"}, {"type", "audio"}});
        scene["mixer"]["strips"].push_back(
            {{"track", "Lead"}, {"output", "Stereo Output"}, {"sends", {{{"destination", "Bus 1"}, {"level", 40}}}}});
    }
    return scene;
}

class CustodyServe : public corvane::test::Serve {
  public:
    CustodyServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {})
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), withSaga(std::move(environment)),
                               false, true, {}) {}
    Answer tool(const std::string& tool, const std::string& command, const json& params) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // Inspects the Mixer with navigation, keeping the strip references by name, and plans `send` for
    // target a = Gtr.
    // With `names`, the plan renames target a as well (its step first).
    json plan(const json& send, const json& names = json()) {
        auto inspection = tool("logic_project", "inspect_session",
                               {{"domains", {"tracks", "strips", "associations", "routing"}}, {"allow_ui_navigation", true}});
        EXPECT_FALSE(inspection.isError) << inspection.text;
        json gtr;
        for (const auto& row : inspection.body["tracks"]["rows"])
            if (row.value("name", "") == "Gtr") gtr = row.value("track_ref", json());
        if (inspection.body.contains("strips"))
            for (const auto& row : inspection.body["strips"]["rows"])
                stripRefs[row.value("name", "")] = row.value("mixer_strip_ref", json());
        // The census observes the scene's send as Gtr's slot 1, beside its empty slot 0.
        json sendGoal = {{"target", "a"}, {"observed_ordinal", 1}};
        sendGoal.update(send);
        const json policy = {{"schema", "corvane_repair_policy.v1"},
                             {"project_ref", inspection.body["project"]["project_ref"]},
                             {"targets", {{{"handle", "a"}, {"track_ref", gtr}}}},
                             {"sends", {sendGoal}}};
        json params = {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}};
        if (!names.is_null()) params["names"] = names;
        auto planned = tool("logic_project", "plan_session_repair", params);
        EXPECT_FALSE(planned.isError) << planned.text;
        EXPECT_EQ(planned.body["executable"], true) << planned.text;
        EXPECT_EQ(planned.body["steps"].size(), names.is_null() ? 1u : 2u) << planned.text;
        return planned.body;
    }
    Answer apply(const json& plan) {
        return tool("logic_project", "apply_session_repair",
                    {{"plan_id", plan["plan_id"]}, {"digest", plan["digest"]}, {"confirmed", true},
                     {"idempotency_key", "repair-1"}});
    }
    std::map<std::string, json> stripRefs;

  private:
    static std::vector<std::string> withSaga(std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        return environment;
    }
};

const json kToBus5 = {{"bus", 5}};

// Gtr's send destinations in the dumped scene.
std::vector<std::string> dumpedSendDestinations(const json& state) {
    std::vector<std::string> out;
    for (const auto& strip : state.value("mixer", json::object()).value("strips", json::array()))
        if (strip.value("track", "") == "Gtr")
            for (const auto& send : strip.value("sends", json::array()))
                if (send.is_object()) out.push_back(send.value("destination", ""));
    return out;
}

// The picks the application received: a press inside a pop-up right after the press that opened it
// (a read only cancels what it opened). A rebuilt strip's controls answer to no key, so the opener is
// told by its place, not its name.
std::size_t picks(const json& events) {
    std::size_t count = 0;
    bool afterPress = false;
    for (const auto& action : events.value("actions", json::array())) {
        const std::string text = action.is_string() ? action.get<std::string>() : std::string();
        const bool press = text.starts_with("AXPress ");
        if (press && afterPress) {
            ++count;
            afterPress = false;
        } else {
            afterPress = press;
        }
    }
    return count;
}

// Whether every input pop-up the application was asked to open was only cancelled.
bool inputPopupsOnlyCancelled(const json& events) {
    const json actions = events.value("actions", json::array());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const std::string text = actions[i].is_string() ? actions[i].get<std::string>() : std::string();
        if (text.starts_with("AXPress mixer/strip/") && text.ends_with("/input") &&
            (i + 1 >= actions.size() || actions[i + 1] != "AXCancel ?"))
            return false;
    }
    return true;
}

// The actions on track headers' name fields: a rename's press and commit.
std::vector<std::string> headerNameActions(const json& events) {
    std::vector<std::string> out;
    for (const auto& action : events.value("actions", json::array()))
        if (action.is_string() && action.get<std::string>().ends_with("/name")) out.push_back(action.get<std::string>());
    return out;
}

std::vector<std::string> linesWith(const std::string& log, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(prefix) != std::string::npos) lines.push_back(line);
    return lines;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RepairSendCustodyServed : ::testing::Test {};

TEST_F(RepairSendCustodyServed, ASendMovesToItsBusAfterItsCustodyAndARebuiltStripIsRenewed) {
    for (bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "the pick rebuilds Gtr's strip" : "the pick takes");
        corvane::testing::TempDirectory home;
        const json faults = rebuilt ? json::array({{{"kind", "strip_rebuilt"}}}) : json::array();
        CustodyServe serve(home.path(), custodyScene(home.path(), "Bus 3", faults));
        ASSERT_TRUE(serve.settled());
        auto applied = serve.apply(serve.plan(kToBus5));
        EXPECT_FALSE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
        const json state = serve.finish();
        EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{"Bus 5"}) << state["mixer"].dump();
        EXPECT_EQ(picks(serve.events()), 1u) << serve.events()["actions"].dump();
        EXPECT_TRUE(inputPopupsOnlyCancelled(serve.events())) << serve.events()["actions"].dump();
        const std::string log = slurp(home.path() / "stderr.log");
        EXPECT_EQ(linesWith(log, "Canonical Send input read refused at"), std::vector<std::string>{}) << log;
        const auto renewed = linesWith(log, "Canonical Send receiver 3: candidates=");
        ASSERT_FALSE(renewed.empty()) << log;
        EXPECT_NE(renewed.back().find(",paired="), std::string::npos) << renewed.back();
        EXPECT_NE(renewed.back().find(",roster="), std::string::npos) << renewed.back();
    }
}

TEST_F(RepairSendCustodyServed, AReceiverMovedByHandAfterPlanningIsRefusedBeforeAnyPick) {
    corvane::testing::TempDirectory home;
    // Aux 3's output slot is pressed by the test's own read after planning (its second press).
    CustodyServe serve(home.path(), custodyScene(home.path(), "Bus 3"),
                       {"CORVANE_HARNESS_HAND_EDIT=setInput|Aux 5|Bus 4||mixer/strip/2/output|2"});
    ASSERT_TRUE(serve.settled());
    const json plan = serve.plan(kToBus5);
    auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", serve.stripRefs["Aux 3"]}});
    EXPECT_FALSE(read.isError) << read.text;
    auto applied = serve.apply(plan);
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_NE(applied.body["saga_state"], "completed") << applied.text;
    EXPECT_EQ(applied.body["write_attempted"], false) << applied.text;
    EXPECT_EQ(applied.body["issues"][0].value("reason", "").rfind("Canonical Send input read refused at receiver", 0), 0u)
        << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{"Bus 3"});
    EXPECT_EQ(picks(serve.events()), 0u) << serve.events()["actions"].dump();
    const std::string log = slurp(home.path() / "stderr.log");
    const auto refused = linesWith(log, "Canonical Send input read refused at ");
    ASSERT_EQ(refused.size(), 1u) << log;
    EXPECT_NE(refused[0].find("receiver"), std::string::npos) << "the receiver stage: " << refused[0];
    EXPECT_NE(refused[0].find(", source_current="), std::string::npos) << refused[0];
}

// Lead's fader moves by hand after planning, when the test's own read presses Lead's output slot (the
// inspection pressed it first). The Send-only plan and the plan that renames Gtr before its Send are
// both refused before anything is pressed: the session ends as a twin session that planned, read and
// never applied left it.
TEST_F(RepairSendCustodyServed, APeerFaderMovedAfterPlanningIsRefusedBeforeTheFirstWrite) {
    const json kRenamed = {{{"target", "a"}, {"name", "Lead Gtr"}}};
    for (bool renames : {false, true}) {
        SCOPED_TRACE(renames ? "the plan renames Gtr first" : "a Send-only plan");
        // The session up to the apply; `applies` says whether it applies the plan.
        const auto run = [&](bool applies, corvane::testing::TempDirectory& home) {
            CustodyServe serve(home.path(), custodyScene(home.path(), "Bus 3", json::array(), true),
                               {"CORVANE_HARNESS_HAND_EDIT=moveFader|Lead||-12|mixer/strip/4/output|2"});
            EXPECT_TRUE(serve.settled());
            const json plan = serve.plan(kToBus5, renames ? kRenamed : json());
            auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", serve.stripRefs["Lead"]}});
            EXPECT_FALSE(read.isError) << read.text;
            std::optional<CustodyServe::Answer> applied;
            if (applies) applied = serve.apply(plan);
            json state = serve.finish();
            state["project"].erase("path"); // each session's own home
            return std::make_tuple(applied, state, serve.events());
        };
        corvane::testing::TempDirectory untouchedHome;
        const auto untouched = std::get<1>(run(false, untouchedHome));
        corvane::testing::TempDirectory home;
        const auto [applied, state, events] = run(true, home);
        ASSERT_TRUE(applied);
        EXPECT_TRUE(applied->isError) << applied->text;
        EXPECT_EQ(applied->body["state"], "C") << applied->text;
        EXPECT_EQ(applied->body["error"], "readback_unavailable") << applied->text;
        EXPECT_EQ(applied->body["hint"], "Saga preflight rejected the plan") << applied->text;
        EXPECT_EQ(applied->body["write_attempted"], false) << applied->text;
        // The Send step's before-state is the one the preflight could not read (after the rename's, which
        // it read), with the reason its footprint proof gave.
        const json unread = {{{"code", "before_state_unavailable"},
                              {"operation_id", "mixer.set_send_output_verified"},
                              {"reason", "Canonical output footprint refused at protected_scalars_plugins_3"},
                              {"step_index", renames ? 1 : 0}}};
        EXPECT_EQ(applied->body["issues"], unread) << applied->text;
        // Nothing pressed but the checked reads' own open-and-cancel: no pick, no name field.
        EXPECT_EQ(picks(events), 0u) << events["actions"].dump();
        EXPECT_EQ(headerNameActions(events), std::vector<std::string>{}) << events["actions"].dump();
        EXPECT_TRUE(inputPopupsOnlyCancelled(events)) << events["actions"].dump();
        // The hand edit landed and is all that changed: Gtr keeps its name and its send on Bus 3.
        EXPECT_EQ(untouched["tracks"][3].value("volume", 0.0), -12.0) << untouched["tracks"].dump();
        EXPECT_EQ(untouched["tracks"][0].value("name", ""), "Gtr") << untouched["tracks"].dump();
        EXPECT_EQ(dumpedSendDestinations(untouched), std::vector<std::string>{"Bus 3"});
        EXPECT_EQ(state, untouched) << "changed from the untouched session: " << json::diff(untouched, state).dump();
        const std::string log = slurp(home.path() / "stderr.log");
        EXPECT_EQ(linesWith(log, "Canonical output footprint refused at protected_scalars_plugins_3").size(), 1u)
            << log;
    }
}

// Gtr's own send, or a peer's strip, changed by hand after planning (when the test's own read presses
// Lead's output slot): the preflight refuses the Send step before anything is picked, says nothing was
// written, and names in the step's issue what its read found changed.
TEST_F(RepairSendCustodyServed, AHandChangeAfterPlanningIsRefusedWithItsReason) {
    struct Row {
        const char* name;
        std::string handEdit;
        std::vector<std::string> reasonParts; // the issue's reason holds each, in this order
        std::function<bool(const json& state)> landed;
    };
    const auto send = [](const json& state, const std::string& track) {
        for (const auto& strip : state["mixer"]["strips"])
            if (strip.value("track", "") == track) return strip.value("sends", json::array()).at(0);
        return json();
    };
    const std::string after = "|mixer/strip/4/output|2";
    const std::vector<Row> rows = {
        {"Gtr's send set to Pre Fader", "setSendMode|Gtr|pre_fader|" + after, {"Send before-read refused at send_mode"},
         [&](const json& state) { return send(state, "Gtr").value("mode", "") == "pre_fader"; }},
        {"Gtr's send level moved", "setSendLevel|Gtr|-95.0|0.1" + after, {"Send before-read refused at send_level"},
         [&](const json& state) { return send(state, "Gtr").value("level", 0.0) != 0.0; }},
        {"Gtr's send bypassed", "bypassSend|Gtr||" + after, {"Send before-read refused at send_bypass"},
         [&](const json& state) { return send(state, "Gtr").value("bypassed", false); }},
        {"Lead's send level moved", "setSendLevel|Lead|-95.0|0.1" + after,
         {"Canonical output footprint fields changed: ", "strips[3]:send_slots",
          "; Canonical output footprint refused at encoded_values"},
         [&](const json& state) { return send(state, "Lead").value("level", 40.0) != 40.0; }},
        {"Lead renamed", "rename|Lead|Vox|" + after,
         {"Canonical output footprint fields changed: ", "tracks[3]:name",
          "; Canonical output footprint refused at encoded_values"},
         [](const json& state) { return state["tracks"][3].value("name", "") == "Vox"; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory home;
        CustodyServe serve(home.path(), custodyScene(home.path(), "Bus 3", json::array(), true),
                           {"CORVANE_HARNESS_HAND_EDIT=" + row.handEdit});
        ASSERT_TRUE(serve.settled());
        const json plan = serve.plan(kToBus5);
        auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", serve.stripRefs["Lead"]}});
        EXPECT_FALSE(read.isError) << read.text;
        auto applied = serve.apply(plan);
        EXPECT_TRUE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["state"], "C") << applied.text;
        EXPECT_EQ(applied.body["error"], "readback_unavailable") << applied.text;
        EXPECT_EQ(applied.body["hint"], "Saga preflight rejected the plan") << applied.text;
        EXPECT_EQ(applied.body["write_attempted"], false) << applied.text;
        // Refused before the saga ran: no saga state says anything was partly applied.
        EXPECT_FALSE(applied.body.contains("saga_state")) << applied.text;
        ASSERT_EQ(applied.body["issues"].size(), 1u) << applied.text;
        const json issue = applied.body["issues"][0];
        EXPECT_EQ(issue["code"], "before_state_unavailable") << issue;
        EXPECT_EQ(issue["operation_id"], "mixer.set_send_output_verified") << issue;
        EXPECT_EQ(issue["step_index"], 0) << issue;
        const std::string reason = issue.value("reason", "");
        std::size_t at = 0;
        for (const auto& part : row.reasonParts) {
            at = reason.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in " << issue;
            if (at == std::string::npos) break;
            at += part.size();
        }
        const json state = serve.finish();
        EXPECT_TRUE(row.landed(state)) << "the hand edit landed: " << state["mixer"].dump();
        EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{"Bus 3"}) << state["mixer"].dump();
        EXPECT_EQ(picks(serve.events()), 0u) << serve.events()["actions"].dump();
        EXPECT_EQ(headerNameActions(serve.events()), std::vector<std::string>{}) << serve.events()["actions"].dump();
        EXPECT_TRUE(inputPopupsOnlyCancelled(serve.events())) << serve.events()["actions"].dump();
    }
}

TEST_F(RepairSendCustodyServed, APickLogicProIgnoresIsNeverCompletedAndNotPickedAgain) {
    corvane::testing::TempDirectory home;
    CustodyServe serve(home.path(), custodyScene(home.path(), "Bus 3", json::array({{{"kind", "leaf_ignored"}}})));
    ASSERT_TRUE(serve.settled());
    auto applied = serve.apply(serve.plan(kToBus5));
    // The Send goal not read back: a failure, though the saga cannot say what the pick left.
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "rollbackUncertain") << applied.text;
    EXPECT_EQ(applied.body["verified"], false) << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
    const json step = applied.body["steps"][0];
    EXPECT_EQ(step["result"]["write_boundary_crossed"], true) << step.dump();
    EXPECT_EQ(step["compensation"]["disposition"], "uncertain") << step.dump();
    EXPECT_EQ(applied.body["compensation"]["journal_summary"]["compensation_write_boundary_count"], 0) << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{"Bus 3"}) << state["mixer"].dump();
    EXPECT_EQ(picks(serve.events()), 1u) << "no second pick: " << serve.events()["actions"].dump();
}

// Every send pick of this scene also moves Lead's send level by one, the forward pick and its inverse
// alike: the level counts the picks even where the session's call log no longer reaches back to the first.
TEST_F(RepairSendCustodyServed, APeerSendMovedByThePickIsRefusedAfterTheWriteAndUndone) {
    corvane::testing::TempDirectory home;
    CustodyServe serve(home.path(),
                       custodyScene(home.path(), "Bus 3", json::array({{{"kind", "peer_send_after_pick"}}}), true));
    ASSERT_TRUE(serve.settled());
    auto applied = serve.apply(serve.plan(kToBus5));
    EXPECT_EQ(applied.body["saga_state"], "fullyCompensated") << applied.text;
    EXPECT_EQ(applied.body["verified"], false) << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
    const json step = applied.body["steps"][0];
    EXPECT_EQ(step["result"]["state"], "B") << step.dump();
    EXPECT_EQ(step["result"]["write_boundary_crossed"], true) << step.dump();
    EXPECT_EQ(step["result"]["detail"], "Protected footprint changed after Send") << step.dump();
    // What was undone: the owned change, read back on Bus 3 where the forward pick had left Bus 5.
    EXPECT_EQ(step["evidence"]["verification"]["readback"]["value"], "bus:5") << step.dump();
    EXPECT_EQ(step.value("compensation", json::object()).value("disposition", ""), "verified") << step.dump();
    EXPECT_EQ(step["compensation"]["readback"]["value"], "bus:3") << step.dump();
    const json state = serve.finish();
    json leadSends;
    for (const auto& strip : state["mixer"]["strips"])
        if (strip.value("track", "") == "Lead") leadSends = strip.value("sends", json::array());
    ASSERT_TRUE(leadSends.is_array() && !leadSends.empty()) << state["mixer"].dump();
    EXPECT_EQ(leadSends[0].value("level", 0), 42) << "two picks moved Lead's send, and the repair left it alone";
    EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{"Bus 3"}) << state["mixer"].dump();
    const std::string log = slurp(home.path() / "stderr.log");
    EXPECT_EQ(linesWith(log, "Canonical output footprint refused at encoded_values").size(), 1u) << log;
    const auto fields = linesWith(log, "Canonical output footprint fields changed: ");
    ASSERT_EQ(fields.size(), 1u) << log;
    EXPECT_NE(fields[0].find("strips[3]:send_slots"), std::string::npos) << "Lead's strip: " << fields[0];
}

TEST_F(RepairSendCustodyServed, ARemovedSendLeavesItsSlotEmpty) {
    corvane::testing::TempDirectory home;
    CustodyServe serve(home.path(), custodyScene(home.path(), "Stereo Output"));
    ASSERT_TRUE(serve.settled());
    auto applied = serve.apply(serve.plan({{"remove", true}}));
    EXPECT_FALSE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedSendDestinations(state), std::vector<std::string>{}) << state["mixer"].dump();
    EXPECT_EQ(picks(serve.events()), 1u) << serve.events()["actions"].dump();
    const std::string log = slurp(home.path() / "stderr.log");
    EXPECT_EQ(linesWith(log, "Canonical Send receiver"), std::vector<std::string>{}) << "no receiver list: " << log;
}

} // namespace
