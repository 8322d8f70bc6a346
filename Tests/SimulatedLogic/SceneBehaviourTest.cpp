// What the simulated application does on its own and the states tests put it in: scheduled track
// additions on the injected clock, a hidden application, a track name being edited.

#include <gtest/gtest.h>

#include "Platform/Events/WindowList.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using namespace corvane::simlogic;

namespace {

// Runs a simulated host on a clock that moves only when a test changes seconds. The clock lambda
// holds this, so the object must stay where it was built: a copy's host would go on reading the
// first object's seconds.
struct Clocked {
    // Starting above zero makes a scheduled time count from the load and not from the clock's
    // zero.
    double seconds = 10;
    std::shared_ptr<SimulatedHost> host;
    explicit Clocked(Model model) {
        SimulatedLogicOptions options;
        options.clock = [this] { return seconds; };
        host = std::make_shared<SimulatedHost>(std::move(model), options);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : host->logic()->snapshot().tracks) out.push_back(t.name);
        return out;
    }
    // Counts the application's windows by owner pid, since the list may hold windows of other
    // processes; each match adds one.
    std::size_t logicWindows(platform::WindowListOption option) {
        auto list = host->windowList()->copyWindowInfo(option);
        std::size_t n = 0;
        for (const auto& w : *list) n += w.ownerPid == host->logic()->pid();
        return n;
    }
};

} // namespace

TEST(SceneBehaviour, ScheduledChangesLoadDumpAndRefuseWhatTheyDoNotKnow) {
    auto m = loadScene(R"({"application":{"hidden":true},
                          "scheduled":[{"at":1.5,"addTrack":{"name":"Pad","type":"software_instrument"}},
                                       {"at":0,"addTrack":{"name":"Now"}}]})");
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_TRUE(m->application.hidden);
    ASSERT_EQ(m->scheduled.size(), 2u);
    // The later change comes first in the scene and stays first: the list keeps the order it was
    // written in and is not sorted by time.
    EXPECT_EQ(m->scheduled[0].at, 1.5);
    EXPECT_EQ(m->scheduled[0].addTrack.type, TrackType::softwareInstrument);
    auto again = loadScene(dumpScene(*m));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(dumpScene(*again), dumpScene(*m));
    EXPECT_EQ(dumpScene(demoScene()).find("scheduled"), std::string::npos) << "left out when nothing is to come";

    struct Bad {
        const char* scene;
        const char* error;
    };
    // Each message must give the path down to the member, index included. The cases are an unknown
    // member, a negative time, a missing track, a stack on a scheduled track, an unknown type word
    // and a misspelled application member.
    for (const auto& bad : std::vector<Bad>{
             {R"({"scheduled":[{"at":1,"addTrack":{"name":"x"},"remove":true}]})", "scheduled[0].remove"},
             {R"({"scheduled":[{"at":-1,"addTrack":{"name":"x"}}]})", "scheduled[0].at"},
             {R"({"scheduled":[{"at":1}]})", "scheduled[0].addTrack"},
             {R"({"scheduled":[{"at":1,"addTrack":{"name":"x","stack":"Strings"}}]})", "scheduled[0].addTrack.stack"},
             {R"({"scheduled":[{"at":1,"addTrack":{"name":"x","type":"audio_track"}}]})", "scheduled[0].addTrack.type"},
             {R"({"application":{"hiden":true}})", "application.hiden"},
         }) {
        auto refused = loadScene(bad.scene);
        ASSERT_FALSE(refused) << bad.scene;
        EXPECT_NE(refused.error().message.find(bad.error), std::string::npos) << refused.error().message;
    }
}

TEST(SceneBehaviour, AScheduledTrackArrivesOnTheClockAndIsRendered) {
    Model model = demoScene();
    ScheduledChange change;
    change.at = 2.0;
    change.addTrack.name = "Pad";
    model.scheduled.push_back(change);
    Clocked sim(model);
    const auto before = sim.names().size();
    // The scene was loaded at 10 with the track due 2.0 later. This makes it 11.9, just too early,
    // and the next step makes it 12.1, just past; staying off 12.0 keeps rounding out of the
    // result.
    sim.seconds += 1.9;
    EXPECT_EQ(sim.names().size(), before);
    EXPECT_FALSE(sim.host->logic()->element("track/" + std::to_string(model.nextId) + "/name"));
    sim.seconds += 0.2;
    // Nothing is called to run the schedule: a snapshot taken once the time has passed already has
    // the track.
    ASSERT_EQ(sim.names().size(), before + 1);
    EXPECT_EQ(sim.names().back(), "Pad");
    // The change leaves the schedule as it is carried out, so it cannot add the track twice.
    EXPECT_TRUE(sim.host->logic()->snapshot().scheduled.empty());
    EXPECT_TRUE(sim.host->logic()->snapshot().project.dirty);
    // The new header row is in the tree.
    const auto id = sim.host->logic()->snapshot().tracks.back().id;
    EXPECT_TRUE(sim.host->logic()->element("track/" + std::to_string(id) + "/name"));

    // A new scene restarts the schedule's clock.
    model.scheduled[0].addTrack.name = "Again";
    // The load happens at 12.1, so the track is now due at 14.1. Counted from the host's own start
    // it would have been due at 12.0 and would show at once, which the next check rules out.
    sim.host->logic()->load(model);
    EXPECT_NE(sim.names().back(), "Again");
    sim.seconds += 2.0;
    EXPECT_EQ(sim.names().back(), "Again");
}

TEST(SceneBehaviour, AHiddenApplicationLeavesTheScreenButStaysReadable) {
    Clocked sim(demoScene());
    EXPECT_EQ(sim.logicWindows(platform::WindowListOption::onScreenOnlyExcludingDesktop), 1u);
    sim.host->logic()->setHidden(true);
    EXPECT_EQ(sim.logicWindows(platform::WindowListOption::onScreenOnly), 0u);
    EXPECT_EQ(sim.logicWindows(platform::WindowListOption::onScreenOnlyExcludingDesktop), 0u);
    // Hiding takes the window out of both on-screen listings but not out of the full one, where it
    // is marked as off screen.
    EXPECT_EQ(sim.logicWindows(platform::WindowListOption::all), 1u);
    const auto all = sim.host->windowList()->copyWindowInfo(platform::WindowListOption::all);
    ASSERT_TRUE(all);
    for (const auto& w : *all) {
        if (w.ownerPid == sim.host->logic()->pid()) {
            EXPECT_FALSE(w.onScreen);
        }
    }
    EXPECT_TRUE(sim.host->logic()->element("main")) << "the interface is still there";
    EXPECT_NE(sim.host->logic()->dumpState().find("\"hidden\": true"), std::string::npos);
    sim.host->logic()->setHidden(false);
    EXPECT_EQ(sim.logicWindows(platform::WindowListOption::onScreenOnly), 1u);
}

TEST(SceneBehaviour, EditingATrackNameFocusesItsField) {
    Clocked sim(demoScene());
    auto logic = sim.host->logic();
    EXPECT_FALSE(logic->editTrackName("Guide Vocal")) << "a hidden track has no shown field";
    ASSERT_TRUE(logic->editTrackName("Keys"));
    // The id is looked up from the snapshot because field keys carry the track's id, not its name
    // or position.
    const auto keys = logic->snapshot().tracks[1];
    const auto field = logic->element("track/" + std::to_string(keys.id) + "/name");
    ASSERT_TRUE(field);
    // Focus is checked from both sides: the attribute a client reads must give the field's
    // element, and the model must hold the same field's key.
    auto focused = sim.host->tree()->copyAttributeValue(logic->applicationElement(), "AXFocusedUIElement");
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->element(), *field);
    EXPECT_EQ(logic->snapshot().ui.focusedField, "track/" + std::to_string(keys.id) + "/name");
}
