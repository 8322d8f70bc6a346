// The poller against the simulated Logic Pro: the channel's real reads, the window list, the
// dialog census and the keyboard focus, on the simulated clock.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "StateCacheFixture.hpp"
#include "Corvane/State/StatePoller.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;

namespace {

// Joins a real StatePoller to a simulated host. The logic runtime and the channel both read the
// host's accessibility tree, pollOnce() stores what they read in the cache, and the publish
// callback records the changed keys. The clock and publish lambdas capture this; the unique_ptr
// member and the declared destructor leave the struct neither copyable nor movable, so those
// captures stay valid.
struct SimulatedPoller {
    // The host's clock, read through options.clock. It moves when a test adds to it, so a
    // scheduled change comes due without real waiting. Times in a scene count from its loading: at
    // = 4.0 means 104 here.
    double seconds = 100;
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<AccessibilityChannel> channel;
    VirtualClocks clocks;
    std::shared_ptr<StateCache> cache = clocks.makeCache();
    // One entry per publish call, holding the keys in the order the poller passed them.
    std::vector<std::vector<ResourceCacheKey>> published;
    std::unique_ptr<StatePoller> poller;

    explicit SimulatedPoller(simlogic::Model model = simlogic::demoScene()) {
        simlogic::SimulatedLogicOptions options;
        options.clock = [this] { return seconds; };
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), options);
        // The pid lambda holds its own reference to the host, so a copy of the runtime that
        // outlives this struct still has a live host to ask.
        auto h = host;
        logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility())));
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        // Waits asked for through this hook return at once, which keeps the tests independent of
        // real time.
        in.sleepMicros = [](std::uint32_t) {};
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
        // The poller takes the channel's own window check, so both give the same answer when a
        // test hides the application.
        auto runtime = StatePoller::Runtime::over(logic, channel->runtime().hasVisibleWindow,
                                                  LogicProjectFileReader::Runtime::inert());
        poller = std::make_unique<StatePoller>(channel, cache, runtime, [this](const auto& keys, const auto&) {
            published.push_back(keys);
            return true;
        });
        // This hook is not tied to an instance and would outlast the fixture; the destructor
        // resets it for the tests that follow.
        AXLogicProElements::setCensusSleepForTesting([](double) {});
    }
    ~SimulatedPoller() { AXLogicProElements::setCensusSleepForTesting(nullptr); }
    // The plain auto return type gives the result by value, so a list or optional read inside the
    // isolated call is a copy and no reference into the cache leaves it.
    template <class F> auto with(F&& f) { return cache->isolated(std::forward<F>(f)); }
    std::vector<std::string> trackNames() {
        return with([](Isolated& c) {
            std::vector<std::string> names;
            for (const auto& t : c.tracks) names.push_back(t.name);
            return names;
        });
    }
};

} // namespace

TEST(StatePollerSimulated, TheFirstPassReadsTheDemoProject) {
    SimulatedPoller sim;
    EXPECT_TRUE(sim.poller->pollOnce());
    EXPECT_EQ(sim.trackNames(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}))
        << "the shown rows: stack members behind their closed stack, the hidden track hidden";
    sim.with([](Isolated& c) {
        EXPECT_EQ(c.project.name, "Demo");
        EXPECT_TRUE(c.hasDocument);
        EXPECT_FALSE(c.axOccluded);
        // The field is an optional, so this checks that no dialog was recorded, not that its
        // button list is empty.
        EXPECT_FALSE(c.blockingDialogButtons);
        ASSERT_EQ(c.tracks.size(), 4u);
        EXPECT_TRUE(c.tracks[0].isSelected);
        EXPECT_EQ(c.tracks[0].type, TrackType::audio);
        EXPECT_EQ(c.tracks[1].type, TrackType::softwareInstrument);
        EXPECT_TRUE(c.tracks[3].isStackHeader.value_or(false));
        EXPECT_TRUE(c.tracks[0].liveIdentityBacked);
        EXPECT_TRUE(c.tracks[0].physicalBinding) << "each entry keeps the header it was read from";
        EXPECT_EQ(c.transport.tempo, 120.0);
        EXPECT_FALSE(c.transport.isPlaying);
        EXPECT_NE(c.transport.lastUpdated, distantPast);
        EXPECT_FALSE(c.markersReadable) << "the Marker List is closed";
        // Together with markersReadable being false, this tells "tried and could not read" apart
        // from "not tried yet".
        EXPECT_TRUE(c.markersPollAttempted);
        EXPECT_TRUE(c.channelStrips.empty()) << "no Mixer read in this build";
    });
    // One pass publishes a single batch. Markers are not in it, since the closed list gave nothing
    // to store.
    ASSERT_EQ(sim.published.size(), 1u);
    EXPECT_EQ(sim.published[0], (std::vector<ResourceCacheKey>{ResourceCacheKey::project, ResourceCacheKey::tracks,
                                                               ResourceCacheKey::transport}));
}

TEST(StatePollerSimulated, SceneChangesReachTheCacheOnTheNextPass) {
    simlogic::Model model = simlogic::demoScene();
    model.windows.markerList = true;
    simlogic::ScheduledChange later;
    later.at = 4.0;
    later.addTrack.name = "Pad";
    later.addTrack.type = simlogic::TrackType::softwareInstrument;
    model.scheduled.push_back(later);
    SimulatedPoller sim(model);
    sim.poller->pollOnce();
    sim.with([](Isolated& c) {
        ASSERT_EQ(c.markers.size(), 2u);
        EXPECT_EQ(c.markers[1].name, "Verse");
        EXPECT_EQ(c.markers[1].position, "9.1.1.1");
    });

    // A change made from outside (a track added and playback started) is read by the next pass.
    sim.host->logic()->mutate([](simlogic::Model& m) {
        simlogic::Track t;
        t.name = "Lead";
        // Inserting at index 1 rather than at the end makes the expected order prove that the pass
        // takes over the current order of rows.
        m.tracks.insert(m.tracks.begin() + 1, t);
        m.transport.playing = true;
    });
    sim.poller->pollOnce();
    EXPECT_EQ(sim.trackNames(), (std::vector<std::string>{"Bass", "Lead", "Keys", "Drums", "Strings"}));
    EXPECT_TRUE(sim.with([](Isolated& c) { return c.transport.isPlaying; }));

    // The scene's own change, due after 4 seconds, is not there before and is read right after.
    sim.seconds += 3.0;
    // The clock stands at 103, one second before the change is due, so the five tracks are the
    // four of the scene plus "Lead".
    sim.poller->pollOnce();
    ASSERT_EQ(sim.trackNames().size(), 5u);
    sim.seconds += 1.5;
    // Now it stands at 104.5, past the due time of 104, and this pass must see "Pad".
    sim.poller->pollOnce();
    // Stops the test here if the list is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(sim.trackNames().empty());
    EXPECT_EQ(sim.trackNames().back(), "Pad");
    EXPECT_TRUE(sim.host->logic()->snapshot().scheduled.empty());
}

TEST(StatePollerSimulated, AHiddenLogicProLosesItsDocumentAfterThreePasses) {
    SimulatedPoller sim;
    sim.poller->pollOnce();
    sim.host->logic()->setHidden(true);
    EXPECT_FALSE(sim.channel->runtime().hasVisibleWindow());
    // The pass before hiding has already stored a document, so there is something to lose. The
    // checks below look at the state after the third pass and leave the two before it open.
    for (int pass = 1; pass <= 3; ++pass) sim.poller->pollOnce();
    sim.with([](Isolated& c) {
        EXPECT_FALSE(c.hasDocument);
        EXPECT_TRUE(c.tracks.empty());
        EXPECT_EQ(c.projectEpoch, 1u);
    });
    // The batch that reports the loss names the document key alone, though the tracks were cleared
    // with it.
    EXPECT_EQ(sim.published.back(), std::vector<ResourceCacheKey>{ResourceCacheKey::document});
    sim.host->logic()->setHidden(false);
    sim.poller->pollOnce();
    EXPECT_TRUE(sim.with([](Isolated& c) { return c.hasDocument && c.tracks.size() == 4; }));
}

TEST(StatePollerSimulated, EditingATrackNameHoldsTheLoopBackButNotARefresh) {
    SimulatedPoller sim;
    ASSERT_TRUE(sim.host->logic()->editTrackName("Keys"));
    EXPECT_FALSE(sim.host->logic()->editTrackName("Violins")) << "a member of a closed stack is not shown";
    const auto focus = AccessibilityChannel::readLogicKeyboardFocus(*sim.logic);
    EXPECT_TRUE(focus.isTextEditing());
    EXPECT_EQ(focus.role, "AXTextField");
    EXPECT_FALSE(sim.poller->pollOnce()) << "the loop skips while the user types";
    // Shows that the skipped pass stored nothing, so the four tracks below can come only from the
    // refresh.
    EXPECT_TRUE(sim.trackNames().empty());
    EXPECT_TRUE(sim.poller->runCoalescedCycle(false)) << "a refresh does not yield";
    EXPECT_EQ(sim.trackNames().size(), 4u);

    sim.host->logic()->mutate([](simlogic::Model& m) { m.ui.focusedField.reset(); });
    EXPECT_FALSE(AccessibilityChannel::readLogicKeyboardFocus(*sim.logic).isTextEditing());
    EXPECT_TRUE(sim.poller->pollOnce());
}

TEST(StatePollerSimulated, ABlockingDialogIsRecordedWhileTheDocumentStays) {
    SimulatedPoller sim;
    simlogic::Dialog dialog;
    dialog.title = "Save changes?";
    dialog.buttons = {"Save", "Don't Save", "Cancel"};
    dialog.defaultButton = "Save";
    sim.host->logic()->showDialog(dialog);
    // A second runtime over the same simulated application lets the dialog probe be asked
    // directly, apart from the poller's own pass.
    auto runtime = StatePoller::Runtime::over(sim.logic, [] { return true; }, LogicProjectFileReader::Runtime::inert());
    EXPECT_TRUE(runtime.dialogPresent());
    sim.poller->pollOnce();
    sim.with([](Isolated& c) {
        EXPECT_EQ(c.blockingDialogButtons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
        EXPECT_TRUE(c.hasDocument);
        EXPECT_EQ(c.project.name, "Demo") << "the project is read past the dialog";
        EXPECT_EQ(c.tracks.size(), 4u);
    });
    // A harmless look-alike is not a blocking dialog.
    SimulatedPoller other;
    simlogic::Dialog note;
    note.title = "Note";
    note.blocking = false;
    note.buttons = {"OK"};
    other.host->logic()->showDialog(note);
    other.poller->pollOnce();
    EXPECT_FALSE(other.with([](Isolated& c) { return c.blockingDialogButtons; }));
}
