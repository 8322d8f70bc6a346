// logic_tracks through `corvane-harness serve` against the simulated Logic Pro: what each command
// answers and what the application's state shows when the server stops.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <chrono>
#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the scene is completely written
// before the path is handed on.
fs::path writeScene(const fs::path& home, const json& scene) {
    const fs::path path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

class Serve : public corvane::test::Serve {
  public:
    // The scene is written while the base class arguments are evaluated, so the file exists before
    // the base constructor runs.
    Serve(const fs::path& home, const json& scene, const std::vector<std::string>& ignored = {},
          const std::vector<std::string>& environment = {})
        : corvane::test::Serve(home, ignored, writeScene(home, scene), environment) {}
    // A missing answer becomes an error with a null body. Looking up a key in it gives null, so
    // expectations fail with "(no answer)" instead of reading an empty optional.
    Answer tracks(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_tracks", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

// Fields in extra win over the defaults, since update overwrites equal keys.
json track(const std::string& name, json extra = json::object()) {
    json t{{"name", name}, {"type", "audio"}};
    t.update(extra);
    return t;
}

// Two names contain "Bass", which gives name lookups something ambiguous. Bass starts selected and
// Drums starts armed, so tests can see whether a command cleared the old flag as well as setting
// the new one.
json scene() {
    return {{"tracks", {track("Bass", {{"selected", true}}), track("Synth Bass"), track("Drums", {{"arm", true}}),
                        track("Keys")}}};
}

std::vector<std::string> names(const json& state) {
    std::vector<std::string> out;
    for (const auto& t : state["tracks"]) out.push_back(t["name"]);
    return out;
}

// Each track in the state must hold the key as a boolean; the lookup is on a const value and
// inserts nothing.
std::vector<bool> flags(const json& state, const char* key) {
    std::vector<bool> out;
    for (const auto& t : state["tracks"]) out.push_back(t[key]);
    return out;
}

// Select by name reads the state cache: once it finds a track, the first tracks poll has landed.
bool awaitTracksPoll(Serve& serve, const std::string& name) {
    // Fifty tries with 100 ms pauses allow about five seconds, plus the time of the calls
    // themselves.
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto r = serve.tracks("select", {{"name", name}});
        // Any error other than element_not_found ends the wait as a failure, so the name must
        // match a single track. Success also leaves that track selected, which matters to tests
        // that check the selection afterwards.
        if (r.body["error"] != "element_not_found") return !r.isError;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct TracksServe : ::testing::Test {
    // A fixture member outlives the test body, so the directory is still there while the local
    // server shuts down.
    corvane::testing::TempDirectory home;
};

TEST_F(TracksServe, SelectByIndexAndByName) {
    Serve serve(home.path(), scene());
    ASSERT_TRUE(serve.initialized());
    // Selecting by index comes before the wait for the poll; only the lookups by name below depend
    // on the cache.
    auto selected = serve.tracks("select", {{"index", 2}});
    EXPECT_FALSE(selected.isError) << selected.text;
    EXPECT_EQ(selected.body["state"], "A") << selected.text;
    ASSERT_TRUE(awaitTracksPoll(serve, "Drums"));
    // Lower-case "bass" matches both Bass at 0 and Synth Bass at 1. The command refuses and lists
    // both indices, and the final state shows that Drums stayed selected.
    auto ambiguous = serve.tracks("select", {{"name", "bass"}});
    EXPECT_EQ(ambiguous.body["error"], "ambiguous_target_name") << ambiguous.text;
    EXPECT_EQ(ambiguous.body["ambiguous_track_indices"], json::array({0, 1}));
    auto color = serve.tracks("set_color", {{"index", 0}});
    EXPECT_EQ(color.body["error"], "command_not_exposed");
    auto state = serve.finish();
    EXPECT_EQ(flags(state, "selected"), (std::vector<bool>{false, false, true, false}));
}

// Neither a bare index nor an index with another track's name may delete: Keys stands at 3, not 1.
// The final list has lost Synth Bass alone, which also shows that the two refused calls removed
// nothing.
TEST_F(TracksServe, DeleteNeedsACorroboratedIndex) {
    Serve serve(home.path(), scene());
    auto bare = serve.tracks("delete", {{"index", 1}});
    EXPECT_EQ(bare.body["error"], "index_binding_corroboration_required") << bare.text;
    auto wrong = serve.tracks("delete", {{"index", 1}, {"expected_name", "Keys"}});
    EXPECT_TRUE(wrong.isError);
    auto deleted = serve.tracks("delete", {{"index", 1}, {"expected_name", "Synth Bass"}});
    EXPECT_FALSE(deleted.isError) << deleted.text;
    auto state = serve.finish();
    EXPECT_EQ(names(state), (std::vector<std::string>{"Bass", "Drums", "Keys"}));
}

TEST_F(TracksServe, MuteReadsEnabledInEveryForm) {
    Serve serve(home.path(), scene());
    struct Step {
        json params;
        bool refused;
    };
    // Leaving out enabled means on, and "yes" and 1 mean on too. Track 3 is muted by 1 and then
    // unmuted by "no", so its final false comes from the fourth step. "off" is not an accepted
    // spelling, and track 2 stays unmuted.
    const std::vector<Step> steps = {{{{"index", 0}}, false},
                                     {{{"index", 1}, {"enabled", "yes"}}, false},
                                     {{{"index", 3}, {"enabled", 1}}, false},
                                     {{{"index", 3}, {"enabled", "no"}}, false},
                                     {{{"index", 2}, {"enabled", "off"}}, true}};
    for (const auto& s : steps) {
        auto r = serve.tracks("mute", s.params);
        EXPECT_EQ(r.isError, s.refused) << s.params << " " << r.text;
        if (!s.refused) {
            EXPECT_EQ(r.body["state"], "A") << r.text;
        }
    }
    auto state = serve.finish();
    EXPECT_EQ(flags(state, "mute"), (std::vector<bool>{true, true, false, false}));
}

TEST_F(TracksServe, AnIndexNoTrackHasIsExplainedByTheFirstFailure) {
    Serve serve(home.path(), scene());
    ASSERT_TRUE(awaitTracksPoll(serve, "Keys"));
    auto r = serve.tracks("mute", {{"index", 99}});
    EXPECT_TRUE(r.isError) << r.text;
    EXPECT_NE(r.body["state"], "A") << r.text;
    // The headers' own answer, not the last channel's "no shortcut".
    EXPECT_EQ(r.body["fallback_from_channel"], "Accessibility") << r.text;
    EXPECT_EQ(r.body["hint"], "Cannot find Mute button on track 99") << r.text;
    auto state = serve.finish();
    // The failed request must not land on some other track, so all four mute flags are checked.
    EXPECT_EQ(flags(state, "mute"), (std::vector<bool>{false, false, false, false}));
}

// Bass is selected at the start, so a copy made without first selecting index 2 would be of the
// wrong track. The final state has "Drums copy" at 3, selected in place of the others, while the
// arm flag stays with the original alone.
TEST_F(TracksServe, DuplicateSelectsThenCopiesBelowTheOriginal) {
    Serve serve(home.path(), scene());
    auto bare = serve.tracks("duplicate", {{"index", 2}});
    EXPECT_EQ(bare.body["error"], "index_binding_corroboration_required") << bare.text;
    auto duplicated = serve.tracks("duplicate", {{"index", 2}, {"expected_name", "Drums"}});
    EXPECT_FALSE(duplicated.isError) << duplicated.text;
    auto state = serve.finish();
    EXPECT_EQ(names(state), (std::vector<std::string>{"Bass", "Synth Bass", "Drums", "Drums copy", "Keys"}));
    EXPECT_EQ(flags(state, "selected"), (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(flags(state, "arm"), (std::vector<bool>{false, false, true, false, false}));
}

TEST_F(TracksServe, ArmOnlyLeavesOnlyTheTargetArmed) {
    Serve serve(home.path(), scene());
    ASSERT_TRUE(awaitTracksPoll(serve, "Keys"));
    // Drums starts armed, so the command has to disarm index 2 as well as arm index 3.
    auto r = serve.tracks("arm_only", {{"index", 3}});
    auto state = serve.finish();
    // Whatever the cache held, State A is answered only when the fresh read shows Keys alone armed.
    EXPECT_EQ(r.body["state"], "A") << r.text;
    EXPECT_EQ(flags(state, "arm"), (std::vector<bool>{false, false, false, true})) << r.text;
}

TEST_F(TracksServe, SetAutomationThroughTheMackiePeer) {
    // A runtime directory of its own: the virtual MIDI ports are one per user, and other servers of
    // the test run may hold them.
    const fs::path run = home.path() / "run";
    fs::create_directories(run);
    // The runtime directory convention asks for access by the owner alone, and a new directory's
    // mode otherwise depends on the umask.
    fs::permissions(run, fs::perms::owner_all);
    Serve serve(home.path(), scene(), {}, {"XDG_RUNTIME_DIR=" + run.string()});
    // Mode names are case-sensitive: "Latch" is refused as a bad parameter, while "latch" below is
    // accepted.
    auto bad = serve.tracks("set_automation", {{"index", 1}, {"mode", "Latch"}});
    EXPECT_EQ(bad.body["error"], "invalid_params");
    // The first Mackie Control write: the lazy start waits for the surface's answer to the handshake.
    auto r = serve.tracks("set_automation", {{"index", 1}, {"mode", "latch"}});
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_EQ(r.body["observed_mode"], "latch") << r.text;
    // The mode is judged from the answer's observed_mode, so the final state is not examined.
    serve.finish();
}

TEST_F(TracksServe, IgnoredWritesAreNeverVerified) {
    // Track ids of a scene start at 1 in scene order: Synth Bass is 2, Drums (armed) is 3.
    struct Case {
        std::string ignored;
        std::string command;
        json params;
    };
    // Each row makes the simulator drop one write. Index 1 is track id 2, hence track/2/mute. In
    // the last row the command targets Keys but the dropped write is the disarming of Drums, so
    // Drums stays armed and the result is not exclusive.
    const std::vector<Case> cases = {
        {"track/2/mute", "mute", {{"index", 1}}},
        {"menubar/Track/menu/Delete Track", "delete", {{"index", 1}, {"expected_name", "Synth Bass"}}},
        {"track/3/arm", "arm_only", {{"index", 3}}},
    };
    for (const auto& c : cases) {
        // A home for each case keeps one server's scene and files from reaching the next.
        corvane::testing::TempDirectory own;
        Serve serve(own.path(), scene(), {c.ignored});
        ASSERT_TRUE(awaitTracksPoll(serve, "Keys"));
        auto r = serve.tracks(c.command, c.params);
        // Both fields are compared with "not equal", so an error body that lacks them passes too.
        // The checks on the final state then show that the ignored write changed nothing.
        EXPECT_NE(r.body["state"], "A") << c.ignored << " " << r.text;
        EXPECT_NE(r.body["verified"], true) << r.text;
        auto state = serve.finish();
        EXPECT_EQ(names(state), (std::vector<std::string>{"Bass", "Synth Bass", "Drums", "Keys"})) << c.ignored;
        EXPECT_EQ(flags(state, "mute"), (std::vector<bool>{false, false, false, false})) << c.ignored;
        EXPECT_TRUE(state["tracks"][2]["arm"]) << c.ignored;
    }
}

} // namespace
