/*
 * Checks how scenes are read and written, with no simulated application running. Text or a file
 * goes through loadScene or loadSceneFile and becomes a Model, or an error whose message names the
 * offending member. dumpScene turns a Model back into text, which most tests load again to show
 * that nothing was lost on the way. Members missing from a scene take the demo scene's values, and
 * several optional ones are dumped only when set. The tests share no state and can run in any
 * order.
 */
#include "SimulatedLogic/Scene.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <unistd.h>

using namespace corvane::simlogic;

namespace {
// CORVANE_FIXTURES_DIR has to be defined when this is compiled, as the folder that holds scenes/.
std::string fixture(const std::string& name) { return std::string(CORVANE_FIXTURES_DIR) + "/scenes/" + name; }
} // namespace

TEST(Scene, DemoSceneIsASmallProject) {
    Model m = demoScene();
    EXPECT_EQ(m.project.name, "Demo");
    // A lower bound, so the demo may gain tracks without breaking this test, while the marker
    // count is exact.
    EXPECT_GE(m.tracks.size(), 5u);
    EXPECT_EQ(m.markers.size(), 2u);
    EXPECT_TRUE(m.application.running);
}

TEST(Scene, MissingMembersComeFromTheDemoAndListsReplaceIt) {
    auto m = loadSceneFile(fixture("two-tracks-dialog.json"));
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->project.name, "Song");
    EXPECT_EQ(m->project.tempo, 96.0);
    EXPECT_EQ(m->project.sampleRate, 48000); // from the demo
    // The demo has at least five tracks, so exactly two here shows that a list given in the scene
    // takes the place of the demo's and is not added to it. Single values such as the sample rate
    // are filled in one by one.
    ASSERT_EQ(m->tracks.size(), 2u);
    EXPECT_EQ(m->tracks[1].type, TrackType::softwareInstrument);
    EXPECT_TRUE(m->tracks[1].mute);
    EXPECT_EQ(m->tracks[1].pan, -20);
    EXPECT_EQ(m->transport.position, "5.1.1.1");
    EXPECT_TRUE(m->windows.markerList);
    ASSERT_EQ(m->dialogs.size(), 1u);
    EXPECT_EQ(m->dialogs[0].defaultButton, "Save");
}

TEST(Scene, UnknownAndMalformedMembersAreRefusedByName) {
    auto typo = loadSceneFile(fixture("typo.json"));
    ASSERT_FALSE(typo);
    // The path carries the list index, so a typo can be found among many tracks.
    EXPECT_NE(typo.error().message.find("tracks[0].mutee"), std::string::npos) << typo.error().message;
    EXPECT_NE(typo.error().message.find("unknown member"), std::string::npos);

    struct Case {
        const char* json;
        const char* mentions;
    };
    // The refusals fall into groups: unknown names, wrong types, values out of range such as a
    // tempo of 2000 or a pan of 99, malformed text such as a position with two parts, and
    // references to nothing, such as a default button missing from the dialog's own buttons. The
    // last two are a top level that is not an object and JSON that breaks off.
    const Case cases[] = {
        {R"({"projekt": {}})", "projekt"},
        {R"({"project": {"tempo": "fast"}})", "project.tempo"},
        {R"({"project": {"tempo": 2000}})", "project.tempo"},
        {R"({"project": {"signature": "four"}})", "project.signature"},
        {R"({"project": {"path": "relative/Song.logicx"}})", "project.path"},
        {R"({"transport": {"position": "1.1"}})", "transport.position"},
        {R"({"tracks": [{"name": "A", "type": "guitar"}]})", "tracks[0].type"},
        {R"({"tracks": [{"type": "audio"}]})", "tracks[0].name"},
        {R"({"tracks": [{"name": "A", "stack": "Nope"}]})", "tracks[0].stack"},
        {R"({"tracks": [{"name": "A", "pan": 99}]})", "tracks[0].pan"},
        {R"({"markers": [{"name": "M", "pos": "1.1.1.1"}]})", "markers[0].pos"},
        {R"({"dialogs": [{"title": "T", "buttons": ["OK"], "default": "Cancel"}]})", "dialogs[0].default"},
        {R"({"windows": {"mixer": 1}})", "windows.mixer"},
        {R"({"controlSurface": {"instaled": true}})", "controlSurface.instaled"},
        {R"({"controlSurface": {"installed": "yes"}})", "controlSurface.installed"},
        {R"({"controlSurface": {"silent": 1}})", "controlSurface.silent"},
        {R"([1, 2])", "object"},
        {R"({"project": )", "JSON"},
    };
    for (const auto& c : cases) {
        auto m = loadScene(c.json);
        ASSERT_FALSE(m) << c.json;
        // Only the path has to appear somewhere in the message, so the rest of the wording may
        // change freely.
        EXPECT_NE(m.error().message.find(c.mentions), std::string::npos) << c.json << " -> " << m.error().message;
    }
}

TEST(Scene, DumpHasTheSceneShapeAndLoadsBackUnchanged) {
    auto m = loadSceneFile(fixture("two-tracks-dialog.json"));
    ASSERT_TRUE(m);
    std::string dumped = dumpScene(*m);
    auto again = loadScene(dumped);
    ASSERT_TRUE(again) << again.error().message;
    // The dumps are compared as text, so member order and formatting must also come out the same
    // each time.
    EXPECT_EQ(dumpScene(*again), dumped);
    // A track outside any stack still writes its stack as null, unlike the optional members in the
    // tests below, which are left out. The search includes the space after the colon, so it
    // depends on the dump's layout too.
    for (const char* member : {"\"application\"", "\"project\"", "\"transport\"", "\"tracks\"", "\"markers\"",
                               "\"windows\"", "\"dialogs\"", "\"stack\": null", "\"default\": \"Save\""})
        EXPECT_NE(dumped.find(member), std::string::npos) << member;
}

// The Autopunch mode loads and is written back; the dump names it only when on.
TEST(Scene, TheTransportsAutopunchModeLoadsAndDumps) {
    auto on = loadScene(R"({"transport": {"autopunch": true}})");
    ASSERT_TRUE(on) << on.error().message;
    EXPECT_TRUE(on->transport.autopunch);
    auto dumped = nlohmann::json::parse(dumpScene(*on));
    EXPECT_EQ(dumped["transport"]["autopunch"], true);
    auto again = loadScene(dumped.dump());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(again->transport.autopunch);

    // The demo has the mode off, and the dump then leaves the member out instead of writing false.
    auto off = nlohmann::json::parse(dumpScene(demoScene()));
    EXPECT_FALSE(off["transport"].contains("autopunch")) << off["transport"];
    auto malformed = loadScene(R"({"transport": {"autopunch": "on"}})");
    ASSERT_FALSE(malformed);
    EXPECT_NE(malformed.error().message.find("transport.autopunch"), std::string::npos) << malformed.error().message;
}

TEST(Scene, LifecycleFaultsLoadDumpAndRefuseUnknownWords) {
    // The two faults get different words, so a mix-up between activating and quitting would show.
    auto faulty = loadScene(R"({"application": {"activateFault": "slow", "quitFault": "ignore", "lifecycleDelay": 7}})");
    ASSERT_TRUE(faulty) << faulty.error().message;
    EXPECT_EQ(faulty->application.activateFault, LifecycleFault::slow);
    EXPECT_EQ(faulty->application.quitFault, LifecycleFault::ignore);
    EXPECT_EQ(faulty->application.lifecycleDelay, 7);
    auto dumped = nlohmann::json::parse(dumpScene(*faulty));
    EXPECT_EQ(dumped["application"]["activateFault"], "slow");
    EXPECT_EQ(dumped["application"]["quitFault"], "ignore");
    EXPECT_EQ(dumped["application"]["lifecycleDelay"], 7);
    auto again = loadScene(dumped.dump());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->application.activateFault, LifecycleFault::slow);

    auto plain = nlohmann::json::parse(dumpScene(demoScene()));
    EXPECT_FALSE(plain["application"].contains("quitFault")) << plain["application"];
    // An unknown word, a negative delay and a boolean where a word belongs are each refused, not
    // replaced by a default.
    for (const char* bad : {R"({"application": {"quitFault": "sometimes"}})", R"({"application": {"lifecycleDelay": -1}})",
                            R"({"application": {"activateFault": true}})"}) {
        auto refused = loadScene(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().message.find("application."), std::string::npos) << refused.error().message;
    }
}

TEST(Scene, OpenFaultsLoadDumpAndRefuseBadWords) {
    // The perturb fault needs a project path with it, and an absolute one. The refused scenes
    // below break this in turn: an unknown word, no path, and a relative path.
    auto perturbed = loadScene(R"({"application": {"openFault": "perturb", "perturbProjectPath": "/x/Other.logicx"}})");
    ASSERT_TRUE(perturbed) << perturbed.error().message;
    EXPECT_EQ(perturbed->application.openFault, "perturb");
    auto dumped = nlohmann::json::parse(dumpScene(*perturbed));
    EXPECT_EQ(dumped["application"]["openFault"], "perturb");
    EXPECT_EQ(dumped["application"]["perturbProjectPath"], "/x/Other.logicx");
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene()))["application"].contains("openFault"));
    for (const char* bad : {R"({"application": {"openFault": "later"}})",
                            R"({"application": {"openFault": "perturb"}})",
                            R"({"application": {"openFault": "perturb", "perturbProjectPath": "Other.logicx"}})"}) {
        auto refused = loadScene(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().message.find("application."), std::string::npos) << refused.error().message;
    }
}

TEST(Scene, ASavedTrackCountLoadsDumpsAndRefusesNegatives) {
    auto counted = loadScene(R"({"project": {"savedTrackCount": 5}})");
    ASSERT_TRUE(counted) << counted.error().message;
    // The count is optional, so a scene that leaves it out differs from one that says 0.
    EXPECT_EQ(counted->project.savedTrackCount, std::optional(5));
    auto dumped = nlohmann::json::parse(dumpScene(*counted));
    EXPECT_EQ(dumped["project"]["savedTrackCount"], 5);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene()))["project"].contains("savedTrackCount"));
    // A number written as a string is refused and not converted, and the negative count is refused
    // by the same path.
    for (const char* bad : {R"({"project": {"savedTrackCount": -1}})", R"({"project": {"savedTrackCount": "5"}})"}) {
        auto refused = loadScene(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().message.find("project.savedTrackCount"), std::string::npos) << refused.error().message;
    }
}

TEST(Scene, TheControlSurfaceMemberSaysWhetherASurfaceIsInstalled) {
    struct Case {
        const char* json;
        bool bound;     // a Mackie Control with both ports on the internal pair
        bool answering; // Logic Pro talks to the surface
        const char* dumped;
    };
    // Saying nothing differs from saying that no surface is installed: neither has a bound
    // surface, but only the first still answers. Adding silent changes neither flag and is seen
    // here only in the dump.
    const Case cases[] = {
        {R"({})", false, true, nullptr}, // older scenes: nothing said, nothing dumped
        {R"({"controlSurface": {"installed": true}})", true, true, R"({"installed":true})"},
        {R"({"controlSurface": {"installed": false}})", false, false, R"({"installed":false})"},
        {R"({"controlSurface": {"installed": true, "silent": true}})", true, true,
         R"({"installed":true,"silent":true})"},
    };
    for (const auto& c : cases) {
        auto m = loadScene(c.json);
        ASSERT_TRUE(m) << c.json << ": " << m.error().message;
        EXPECT_EQ(mackieControlBound(m->controlSurfaces), c.bound) << c.json;
        EXPECT_EQ(m->controlSurfaces.answering, c.answering) << c.json;
        auto dumped = nlohmann::json::parse(dumpScene(*m));
        // A null expectation means that the member must be missing altogether, not present and
        // empty.
        if (c.dumped) {
            EXPECT_EQ(dumped["controlSurface"], nlohmann::json::parse(c.dumped)) << c.json;
        } else {
            EXPECT_FALSE(dumped.contains("controlSurface")) << c.json;
        }
        // The second load shows that the unsaid state survives as well: it must not come back as
        // installed or not installed.
        auto again = loadScene(dumpScene(*m));
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(dumpScene(*again), dumpScene(*m)) << c.json;
    }
}

TEST(Scene, WritingAndReadingAFile) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    auto dir = std::filesystem::temp_directory_path() / ("corvane-scene-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Model m = demoScene();
    m.project.tempo = 133;
    ASSERT_TRUE(writeSceneFile(m, dir / "out.json"));
    auto back = loadSceneFile(dir / "out.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->project.tempo, 133);
    // A missing file is a failed load and does not fall back to the demo scene, although missing
    // members do.
    EXPECT_FALSE(loadSceneFile(dir / "missing.json"));
    std::filesystem::remove_all(dir);
}
