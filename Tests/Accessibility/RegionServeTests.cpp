// logic_edit's quantize and move_to_playhead through the built test executable serving its full tool
// set against scenes with regions: what each answers and what the simulated application's state
// shows when the server stops.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed at the end of the statement and is
// complete before the path is handed on.
fs::path writeScene(const fs::path& home, const json& scene) {
    const fs::path path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

// Starts the server on a scene written into the given directory and narrows its calls to
// logic_edit.
class Serve : public corvane::test::Serve {
public:
    // The scene is written while the base class's arguments are evaluated, so the file is there
    // before the base constructor runs. The directory has to exist already.
    Serve(const fs::path& home, const json& scene, const std::vector<std::string>& ignored = {})
        : corvane::test::Serve(home, ignored, writeScene(home, scene)) {}
    // When no answer arrives, an error answer with an empty body and a fixed text stands in for
    // it, so the test fails with a readable message.
    Answer edit(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_edit", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

// The playhead defaults to the first bar, which the quantize tests leave alone; the move test
// passes its own position.
json regionServeScene(const json& regions, const std::string& playhead = "1.1.1.1") {
    return {{"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "software_instrument"}}}},
            {"transport", {{"position", playhead}}},
            {"regions", regions}};
}

// Each region is two bars long: start 3 gives end 5. A second region starting at 5 thus follows it
// without overlapping.
json region(const std::string& name, int start, bool selected, const std::string& quantize = "off") {
    return {{"track", "Keys"}, {"name", name},         {"start", start},
            {"end", start + 2}, {"selected", selected}, {"quantize", quantize}};
}

// The directory is a fixture member and therefore outlives a server created inside a test body.
struct RegionServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

// The change is checked twice: in the server's answer and in the state the simulated application
// leaves behind.
TEST_F(RegionServe, QuantizeChangesTheSelectedRegionsGrid) {
    Serve serve(home.path(), regionServeScene({{"items", {region("Chords", 1, true)}}}));
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.edit("quantize", {{"value", "1/16"}});
    EXPECT_FALSE(answer.isError) << answer.text;
    EXPECT_EQ(answer.body["state"], "A") << answer.text;
    EXPECT_EQ(answer.body["after"], "1/16 Note");
    // finish() stops the server and hands back the final state, so it has to come after the last
    // call.
    auto state = serve.finish();
    EXPECT_EQ(state["regions"]["items"][0]["quantize"], "1/16") << state["regions"];
}

// Whatever the outcome, the grid must end as the scene set it. The first row is a success with
// nothing to do, the others are refusals.
TEST_F(RegionServe, QuantizeRefusalsLeaveTheGrid) {
    struct Case {
        std::string what;
        json regions;
        std::string value;
        std::vector<std::string> ignored;
        bool isError;
        std::string expected; // the refusal reason, or "A"
    } cases[] = {
        // Pressing the pop-up would be ignored, so a verified answer proves no press was needed.
        {"already on the grid", {{"items", {region("Chords", 1, true, "1/8")}}}, "1/8", {"inspector/quantize/value"},
         false, "A"},
        {"a pop-up menu already open", {{"items", {region("Chords", 1, true)}}, {"quantizeMenuOpen", true}}, "1/8", {},
         true, "preexisting_or_unread_popup"},
        {"no selected region", {{"items", {region("Chords", 1, false)}}}, "1/8", {}, true, "selection_empty"},
        {"value not applied", {{"items", {region("Chords", 1, true)}}, {"faults", {{"quantizeNotApplied", true}}}}, "1/8",
         {}, true, "grid_readback_mismatch"},
    };
    for (const auto& c : cases) {
        // Each row gets a directory of its own, declared before the server so that it is destroyed
        // after it.
        corvane::testing::TempDirectory dir;
        Serve serve(dir.path(), regionServeScene(c.regions), c.ignored);
        ASSERT_TRUE(serve.initialized()) << c.what;
        auto answer = serve.edit("quantize", {{"value", c.value}});
        EXPECT_EQ(answer.isError, c.isError) << c.what << answer.text;
        if (c.expected == "A") {
            EXPECT_EQ(answer.body["state"], "A") << c.what << answer.text;
            EXPECT_EQ(answer.body["changed"], false) << c.what;
        } else {
            EXPECT_EQ(answer.body["quantize_refusal"], c.expected) << c.what << answer.text;
            EXPECT_NE(answer.body["state"], "A") << c.what;
        }
        auto state = serve.finish();
        // The expected grid is read back from the row's own scene: "1/8" in the first row and
        // "off" in the rest.
        const std::string before = c.regions["items"][0]["quantize"];
        EXPECT_EQ(state["regions"]["items"][0]["quantize"], before) << c.what;
    }
}

TEST_F(RegionServe, MoveToPlayheadMovesAndVerifies) {
    struct Case {
        std::string what;
        json regions;
        bool verified;
        int startAfter;
    } cases[] = {
        {"moved", {{"items", {region("Chords", 3, true)}}}, true, 9},
        {"command ignored", {{"items", {region("Chords", 3, true)}}, {"faults", {{"moveIgnored", true}}}}, false, 3},
        {"two selected: nothing sent", {{"items", {region("Chords", 3, true), region("Pad", 5, true)}}}, false, 3},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory dir;
        Serve serve(dir.path(), regionServeScene(c.regions, "9.1.1.1"));
        ASSERT_TRUE(serve.initialized()) << c.what;
        auto answer = serve.edit("move_to_playhead");
        if (c.verified) {
            EXPECT_FALSE(answer.isError) << c.what << answer.text;
            EXPECT_EQ(answer.body["state"], "A") << c.what << answer.text;
        } else {
            // Reads the state with a default, because an answer that is not verified need not have
            // this member.
            EXPECT_NE(answer.body.value("state", ""), "A") << c.what << answer.text;
        }
        auto state = serve.finish();
        // Item 0 is the Chords region in all three rows.
        EXPECT_EQ(state["regions"]["items"][0]["start"], c.startAfter) << c.what << state["regions"];
    }
}

} // namespace
