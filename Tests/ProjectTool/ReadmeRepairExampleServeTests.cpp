// The README's worked repair example, read from the README itself and run through the built test
// executable with the mutation saga on: its three logic_project calls, each "<...>" filled in from the
// answer before it, over the project it describes (a saved Song with Gtr on Stereo Output beside Aux 5
// receiving Bus 5, the Mixer shown). The plan is executable with its one output step, the apply
// completes and Gtr plays to Bus 5, and the same key replays the answer. Over the same scene with no
// project package at the path it names, the inspection binds nothing and the plan refuses at once.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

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

// The scene the example speaks of: Song at `package`, Gtr on Stereo Output, Aux 5 receiving Bus 5.
json exampleScene(const fs::path& package) {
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

// The saved project: Song's package on disk under `home`, and the scene naming it.
json savedExampleScene(const fs::path& home) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    return exampleScene(package);
}

// The member at `pointer` of an answer, null when the answer has none: an answer that lacks a member
// (an unbound inspection has no project reference) gives no value, never a made-up one.
json member(const json& body, const std::string& pointer) {
    const json::json_pointer at(pointer);
    return body.is_object() && body.contains(at) ? body.at(at) : json();
}

// The values of the example's "<...>" that an answer gives.
void recordAnswer(std::map<std::string, json>& fill, const std::string& command, const json& body) {
    if (command == "inspect_session") {
        fill["<snapshot_id of the inspection>"] = member(body, "/snapshot_id");
        fill["<project.project_ref of the inspection>"] = member(body, "/project/project_ref");
        const json rows = member(body, "/tracks/rows");
        if (rows.is_array())
            for (const auto& row : rows)
                if (row.is_object())
                    fill["<track_ref of " + row.value("name", "") + " in the inspection>"] = member(row, "/track_ref");
    } else if (command == "plan_session_repair") {
        fill["<plan_id of the plan>"] = member(body, "/plan_id");
        fill["<digest of the plan>"] = member(body, "/digest");
    }
}

// Replaces every "<...>" text of `value` by what `fill` gives for it. A member whose "<...>" has no
// value is left out of its object, and its text is added to `unfilled`, as a client leaves out what
// the answers before did not give.
void fillIn(json& value, const std::map<std::string, json>& fill, std::set<std::string>& unfilled) {
    auto placeholder = [](const json& item) {
        return item.is_string() && item.get_ref<const std::string&>().starts_with("<") &&
               item.get_ref<const std::string&>().ends_with(">");
    };
    auto valueFor = [&](const json& item) {
        auto found = fill.find(item.get<std::string>());
        return found == fill.end() ? json() : found->second;
    };
    if (placeholder(value)) {
        json given = valueFor(value);
        if (given.is_null()) unfilled.insert(value.get<std::string>());
        else value = std::move(given);
        return;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (placeholder(*it) && valueFor(*it).is_null()) {
                unfilled.insert(it->get<std::string>());
                it = value.erase(it);
            } else {
                fillIn(*it, fill, unfilled);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) fillIn(item, fill, unfilled);
    }
}

TEST(ReadmeRepairExample, TheReadmesExampleRunsAsWritten) {
    const json calls = readmeRepairExample();
    ASSERT_TRUE(calls.is_array()) << "the README's repair example is one JSON array";
    ASSERT_EQ(calls.size(), 3u) << calls.dump();
    corvane::testing::TempDirectory home;
    corvane::test::Serve serve(home.path(), {}, corvane::test::writeServeScene(home.path(), savedExampleScene(home.path())),
                               {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true);
    ASSERT_TRUE(serve.settled());

    std::map<std::string, json> fill;
    std::vector<corvane::test::Serve::Answer> answers;
    for (const auto& call : calls) {
        json params = call.value("params", json::object());
        std::set<std::string> unfilled;
        fillIn(params, fill, unfilled);
        ASSERT_TRUE(unfilled.empty()) << "a value the answers before it did not give: " << *unfilled.begin();
        const std::string command = call.value("command", "");
        auto answer = serve.call("logic_project", command, params);
        ASSERT_TRUE(answer) << command;
        EXPECT_FALSE(answer->isError) << command << ": " << answer->text;
        recordAnswer(fill, command, answer->body);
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
    std::set<std::string> unfilled;
    fillIn(again, fill, unfilled);
    ASSERT_TRUE(unfilled.empty());
    auto replay = serve.call("logic_project", "apply_session_repair", again);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->body["duplicate"], true) << replay->text;
    EXPECT_EQ(replay->body["saga_state"], "completed") << replay->text;

    EXPECT_EQ(corvane::test::dumpedStripOutput(serve.finish(), "Gtr"), "Bus 5");
}

// The scene names Song's package, but what is at that path is no project package: the project is not
// saved. The inspection answers with nothing to bind (no project reference, not retained); the plan
// call, sent with what the inspection gave and the rest left out, answers at once that there is no
// retained inspection for a project without a bound file path.
TEST(ReadmeRepairExample, WithoutTheProjectPackageThePlanRefusesAtOnce) {
    const json calls = readmeRepairExample();
    ASSERT_TRUE(calls.is_array() && calls.size() == 3u) << calls.dump();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make; // what is at the package path
    } cases[] = {
        {"nothing", [](const fs::path&) {}},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "not a package"; }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to itself", [](const fs::path& at) { fs::create_symlink(at, at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        const fs::path package = home.path() / "Song.logicx";
        c.make(package);
        corvane::test::Serve serve(home.path(), {}, corvane::test::writeServeScene(home.path(), exampleScene(package)),
                                   {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true);
        ASSERT_TRUE(serve.settled());

        std::map<std::string, json> fill;
        auto inspection = serve.call("logic_project", calls[0]["command"], calls[0]["params"]);
        ASSERT_TRUE(inspection);
        ASSERT_FALSE(inspection->isError) << inspection->text;
        EXPECT_EQ(member(inspection->body, "/snapshot_retention/retained"), false) << inspection->text;
        EXPECT_EQ(member(inspection->body, "/snapshot_retention/reason"), "project_identity_unobserved")
            << inspection->text;
        recordAnswer(fill, "inspect_session", inspection->body);

        json params = calls[1]["params"];
        std::set<std::string> unfilled;
        fillIn(params, fill, unfilled);
        EXPECT_EQ(unfilled, (std::set<std::string>{"<project.project_ref of the inspection>",
                                                   "<track_ref of Gtr in the inspection>"}))
            << params.dump();
        ASSERT_TRUE(params["snapshot_id"].is_string()) << params.dump();
        auto plan = serve.call("logic_project", calls[1]["command"], params);
        ASSERT_TRUE(plan) << "plan_session_repair gave no answer";
        EXPECT_TRUE(plan->isError) << plan->text;
        EXPECT_EQ(member(plan->body, "/error"), "stale_snapshot") << plan->text;
        EXPECT_EQ(member(plan->body, "/hint"),
                  "planning reads a retained inspection, and the current project has no bound file path, so none "
                  "of its inspections is retained; save the project and inspect again")
            << plan->text;
        EXPECT_EQ(member(plan->body, "/write_attempted"), false) << plan->text;
        serve.finish();
    }
}

} // namespace readme_repair_example_served
