// The README's worked repair example, read from the README itself and run through the built test
// executable with the mutation saga on: its three logic_project calls, each "<...>" filled in from the
// answer before it, over the project it describes (a saved Song with Gtr on Stereo Output beside Aux 5
// receiving Bus 5, the Mixer shown). The plan is executable with its one output step, the apply
// completes and Gtr plays to Bus 5, and the same key replays the answer.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <map>

// Named: the folder's files are compiled together.
namespace readme_repair_example_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The README's one JSON block that names the repair policy schema; nothing when there is none.
json readmeRepairExample() {
    const std::string text = corvane::test::slurp(fs::path(CORVANE_SOURCE_DIR) / "README.md");
    const std::string open = "```json\n";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = text.find("```", begin);
        if (end == std::string::npos) break;
        const std::string block = text.substr(begin, end - begin);
        if (block.find("corvane_repair_policy.v1") != std::string::npos) return json::parse(block, nullptr, false);
    }
    return json();
}

// The project the example speaks of: Song saved on disk, Gtr on Stereo Output, Aux 5 receiving Bus 5.
json exampleScene(const fs::path& home) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", package.string()}}},
            {"tracks", {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}, {{"name", "Aux 5"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"strips",
               {{{"track", "Gtr"}, {"input", ""}, {"output", "Stereo Output"}},
                {{"track", "Aux 5"}, {"input", "Bus 5"}}}}}}};
}

// Replaces every "<...>" text of `value` by what `fill` gives for it; false when one has no value.
bool fillIn(json& value, const std::map<std::string, json>& fill) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.starts_with("<") || !text.ends_with(">")) return true;
        auto found = fill.find(text);
        if (found == fill.end() || found->second.is_null()) return false;
        value = found->second;
        return true;
    }
    if (value.is_structured())
        for (auto& item : value)
            if (!fillIn(item, fill)) return false;
    return true;
}

TEST(ReadmeRepairExample, TheReadmesExampleRunsAsWritten) {
    const json calls = readmeRepairExample();
    ASSERT_TRUE(calls.is_array()) << "the README's repair example is one JSON array";
    ASSERT_EQ(calls.size(), 3u) << calls.dump();
    corvane::testing::TempDirectory home;
    corvane::test::Serve serve(home.path(), {}, corvane::test::writeServeScene(home.path(), exampleScene(home.path())),
                               {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true);
    ASSERT_TRUE(serve.settled());

    std::map<std::string, json> fill;
    std::vector<corvane::test::Serve::Answer> answers;
    for (const auto& call : calls) {
        json params = call.value("params", json::object());
        ASSERT_TRUE(fillIn(params, fill)) << "a value the answers before it did not give: " << call.dump();
        const std::string command = call.value("command", "");
        auto answer = serve.call("logic_project", command, params);
        ASSERT_TRUE(answer) << command;
        EXPECT_FALSE(answer->isError) << command << ": " << answer->text;
        const json& body = answer->body;
        if (command == "inspect_session") {
            fill["<snapshot_id of the inspection>"] = body["snapshot_id"];
            fill["<project.project_ref of the inspection>"] = body["project"]["project_ref"];
            for (const auto& row : body["tracks"]["rows"])
                fill["<track_ref of " + row.value("name", "") + " in the inspection>"] = row["track_ref"];
        } else if (command == "plan_session_repair") {
            fill["<plan_id of the plan>"] = body["plan_id"];
            fill["<digest of the plan>"] = body["digest"];
        }
        answers.push_back(*answer);
    }
    ASSERT_EQ(answers.size(), 3u);
    const json& plan = answers[1].body;
    EXPECT_EQ(plan["executable"], true) << answers[1].text;
    ASSERT_EQ(plan["steps"].size(), 1u) << answers[1].text;
    const json& step = plan["steps"][0];
    EXPECT_EQ(step["id"], "output_gtr") << answers[1].text;
    EXPECT_EQ(step["kind"], "local_output") << answers[1].text;
    EXPECT_EQ(step["before"], json({{"kind", "stereo_output"}})) << answers[1].text;
    EXPECT_EQ(step["after"], json({{"kind", "bus"}, {"number", 5}})) << answers[1].text;
    const json& applied = answers[2].body;
    EXPECT_EQ(applied["saga_state"], "completed") << answers[2].text;
    EXPECT_EQ(applied["duplicate"], false) << answers[2].text;

    // The same key again: the stored answer, with "duplicate" true.
    json again = calls[2]["params"];
    ASSERT_TRUE(fillIn(again, fill));
    auto replay = serve.call("logic_project", "apply_session_repair", again);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->body["duplicate"], true) << replay->text;
    EXPECT_EQ(replay->body["saga_state"], "completed") << replay->text;

    EXPECT_EQ(corvane::test::dumpedStripOutput(serve.finish(), "Gtr"), "Bus 5");
}

} // namespace readme_repair_example_served
