// The poller's lifecycle and its cycle slot: the loop skips rather than waits, refreshes that
// arrive during a pass share one drain pass, acquisitions go first, stop answers waiters false, and
// keys cut short by typing are held for a later publication.

#include <future>

#include <gtest/gtest.h>

#include "StatePollerFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::testing;
using SessionPopulationObservation::AcquisitionError;
using SessionPopulationObservation::Request;

namespace {

// Holds the next project read open until the test opens the gate.
std::shared_ptr<Gate> holdProjectRead(PollerRig& rig) {
    auto gate = std::make_shared<Gate>();
    rig.logic->with([gate](ScriptedLogic& s) {
        s.during["project.get_info"] = [gate, once = std::make_shared<std::once_flag>()] {
            std::call_once(*once, [&] { gate->arrive(); });
        };
    });
    return gate;
}

} // namespace

TEST(StatePollerLifecycle, StartTwiceRunsOneLoopAndStopThenStartRunsANewOne) {
    CapturedLog log(1);
    PollerRig rig;
    rig.poller->start();
    rig.poller->start();
    ASSERT_TRUE(eventually([&] { return rig.sleepCount() == 1; })) << "the first pass runs at once, then it sleeps";
    EXPECT_EQ(rig.logic->count("hasVisibleWindow"), 1);
    EXPECT_EQ(log.containing("[WARN] [poller] StatePoller already running").size(), 1u);
    EXPECT_EQ(log.containing("StatePoller started").size(), 1u);
    EXPECT_EQ(rig.sleeps.front(), 3'000'000'000u);

    rig.poller->stop();
    EXPECT_TRUE(rig.poller->fields().stopped);
    EXPECT_FALSE(rig.poller->fields().polling);
    EXPECT_FALSE(rig.poller->runCoalescedCycle(false)) << "a stopped poller refuses refreshes";
    EXPECT_TRUE(rig.poller->awaitStopped(std::chrono::seconds(5)));
    EXPECT_EQ(log.containing("StatePoller stop requested without awaiting current AX poll").size(), 1u);
    EXPECT_EQ(log.containing("AX Supplementary Poller loop exited").size(), 1u);

    rig.poller->start();
    EXPECT_FALSE(rig.poller->fields().stopped);
    ASSERT_TRUE(eventually([&] { return rig.sleepCount() == 2; }));
    EXPECT_EQ(log.containing("StatePoller started").size(), 2u);
    rig.poller->stop();
    EXPECT_TRUE(rig.poller->awaitStopped(std::chrono::seconds(5)));
}

TEST(StatePollerLifecycle, TheLoopSkipsWhileAMutationRunsOrTheUserTypes) {
    struct Case {
        const char* what;
        bool mutation;
        LogicKeyboardFocus focus;
        int passes;
    };
    const std::vector<Case> cases{
        {"mutation in flight", true, LogicKeyboardFocus::notTextEditing(), 0},
        {"text field focused", false, LogicKeyboardFocus::textEditing("AXTextField", false), 0},
        {"insertion point focused", false, LogicKeyboardFocus::textEditing("AXGroup", true), 0},
        {"focus unreadable", false, LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::focusedElement), 3},
        {"nothing in the way", false, LogicKeyboardFocus::notTextEditing(), 3},
    };
    for (const auto& c : cases) {
        PollerRig rig;
        rig.sleepsBeforeEnd = 3;
        rig.logic->with([&](ScriptedLogic& s) {
            s.mutation = c.mutation;
            s.focus = c.focus;
        });
        rig.poller->start();
        ASSERT_TRUE(rig.poller->awaitStopped(std::chrono::seconds(5))) << c.what;
        EXPECT_EQ(rig.logic->count("hasVisibleWindow"), c.passes) << c.what;
        EXPECT_EQ(rig.sleeps, (std::vector<std::uint64_t>(3, 3'000'000'000u))) << c.what << ": a full sleep either way";
    }
}

TEST(StatePollerSlot, RefreshesArrivingDuringAPassShareOneDrainPass) {
    PollerRig rig;
    auto gate = holdProjectRead(rig);
    auto first = std::async(std::launch::async, [&] { return rig.pass(); });
    gate->awaitArrivals(1);
    // The loop skips while the slot is taken.
    EXPECT_FALSE(rig.poller->pollOnce());
    auto second = std::async(std::launch::async, [&] { return rig.pass(); });
    auto third = std::async(std::launch::async, [&] { return rig.pass(); });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().waitingForNextCycle == 2; }));
    // The drain pass will see a new transport, so its result differs from nothing-changed.
    rig.logic->with([](ScriptedLogic& s) {
        TransportState playing;
        playing.isPlaying = true;
        s.transport = jsonResult(playing);
    });
    gate->open();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(third.get());
    EXPECT_EQ(rig.logic->count("hasVisibleWindow"), 2) << "one pass, then exactly one drain pass";
    EXPECT_TRUE(eventually([&] { return !rig.poller->fields().cycleInProgress; }));
    EXPECT_TRUE(rig.withCache([](StateCache::Isolated& c) { return c.transport.isPlaying; }));
}

TEST(StatePollerSlot, AWaitingAcquisitionGoesBeforeAWaitingRefresh) {
    // The order in which the poller serves them, seen at each window check (the first step of a pass
    // and of an acquisition), not the order in which their threads happen to return.
    static thread_local bool onAcquisitionThread = false;
    std::vector<std::string> order;
    std::mutex orderMutex;
    PollerRig rig;
    rig.poller = std::make_unique<StatePoller>(rig.channel, rig.cache, rig.pollerRuntime(), nullptr);
    rig.logic->with([&](ScriptedLogic& s) {
        s.during["hasVisibleWindow"] = [&] {
            std::lock_guard guard(orderMutex);
            order.push_back(onAcquisitionThread ? "acquisition" : "pass");
        };
    });
    auto gate = holdProjectRead(rig);
    auto holder = std::async(std::launch::async, [&] { return rig.pass(); });
    gate->awaitArrivals(1);
    auto refresh = std::async(std::launch::async, [&] { return rig.pass(); });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().waitingForNextCycle == 1; }));
    auto acquisition = std::async(std::launch::async, [&] {
        onAcquisitionThread = true;
        corvane::testsupport::GateHoldingRequest census;
        auto r = rig.poller->acquireFreshPopulation(Request{}, std::nullopt);
        return r.has_value();
    });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().populationWaiters == 1; }));
    rig.logic->with([](ScriptedLogic& s) { s.window = false; }); // the acquisition takes the empty population
    gate->open();
    holder.get();
    EXPECT_TRUE(acquisition.get());
    refresh.get();
    std::lock_guard guard(orderMutex);
    EXPECT_EQ(order, (std::vector<std::string>{"pass", "acquisition", "pass"}))
        << "the held pass, then the acquisition, then the refresh's drain pass";
}

TEST(StatePollerSlot, StopAnswersWaitersFalseWhenTheRunningPassEnds) {
    PollerRig rig;
    auto gate = holdProjectRead(rig);
    auto holder = std::async(std::launch::async, [&] { return rig.pass(); });
    gate->awaitArrivals(1);
    auto refresh = std::async(std::launch::async, [&] { return rig.pass(); });
    auto acquisition = std::async(std::launch::async, [&] {
        corvane::testsupport::GateHoldingRequest census;
        return rig.poller->acquireFreshPopulation(Request{}, std::nullopt);
    });
    ASSERT_TRUE(eventually([&] {
        auto f = rig.poller->fields();
        return f.waitingForNextCycle == 1 && f.populationWaiters == 1;
    }));
    rig.poller->stop();
    EXPECT_EQ(refresh.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "stop itself resumes nobody";
    gate->open();
    holder.get();
    EXPECT_FALSE(refresh.get());
    auto acquired = acquisition.get();
    ASSERT_FALSE(acquired);
    EXPECT_EQ(std::get<AcquisitionError>(acquired.error()), AcquisitionError::pollerStopped);
    auto f = rig.poller->fields();
    EXPECT_FALSE(f.cycleInProgress);
    EXPECT_EQ(f.waitingForNextCycle + f.populationWaiters, 0u);
}

TEST(StatePollerSlot, ACancelledPopulationWaiterIsAnsweredFalseAndRemoved) {
    PollerRig rig;
    auto gate = holdProjectRead(rig);
    auto holder = std::async(std::launch::async, [&] { return rig.pass(); });
    gate->awaitArrivals(1);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto waiter = std::async(std::launch::async, [&] {
        SessionPopulationObservation::TaskCancellationScope scope([cancelled] { return cancelled->load(); });
        return rig.poller->beginPopulationCycle();
    });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().populationWaiters == 1; }));
    cancelled->store(true);
    EXPECT_FALSE(waiter.get());
    EXPECT_EQ(rig.poller->fields().populationWaiters, 0u);
    gate->open();
    holder.get();
    EXPECT_TRUE(eventually([&] { return !rig.poller->fields().cycleInProgress; }))
        << "the finished pass does not hand the slot to the cancelled waiter";
}

TEST(StatePollerPublication, KeysCutShortByTypingAreHeldAndPublishedFirstLater) {
    PollerRig rig;
    // A yielding pass meets the user typing after the project was written.
    rig.logic->with([&](ScriptedLogic& s) {
        s.during["project.get_info"] = [l = rig.logic] {
            l->with([](ScriptedLogic& x) { x.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
        };
    });
    EXPECT_TRUE(rig.poller->pollOnce());
    EXPECT_EQ(rig.poller->fields().keysHeldByAYield, std::vector<ResourceCacheKey>{ResourceCacheKey::project});
    EXPECT_TRUE(rig.publications().empty());

    // Typing ends; the next pass publishes the held key first, then its own, without duplicates.
    rig.logic->with([](ScriptedLogic& s) {
        s.during.clear();
        s.focus = LogicKeyboardFocus::notTextEditing();
        s.project = jsonResult(projectAt(std::string("/Music/Other.logicx")));
    });
    EXPECT_TRUE(rig.pass());
    ASSERT_EQ(rig.publications().size(), 1u);
    EXPECT_EQ(rig.publications()[0], (std::vector<ResourceCacheKey>{ResourceCacheKey::project, ResourceCacheKey::tracks,
                                                                    ResourceCacheKey::transport, ResourceCacheKey::markers}));
    EXPECT_TRUE(rig.poller->fields().keysHeldByAYield.empty());

    // A hook cut short keeps everything it was given for the next publication.
    rig.hook = [](const auto&, const auto&) { return false; };
    EXPECT_TRUE(rig.pass());
    const std::vector<ResourceCacheKey> everyPass{ResourceCacheKey::project, ResourceCacheKey::tracks,
                                                  ResourceCacheKey::transport};
    EXPECT_EQ(rig.poller->fields().keysHeldByAYield, everyPass);
    // A pass that changed nothing (no window yet) still offers the held keys, and answers false.
    rig.hook = nullptr;
    rig.logic->with([](ScriptedLogic& s) { s.window = false; });
    EXPECT_FALSE(rig.pass());
    EXPECT_EQ(rig.publications().back(), everyPass);
    EXPECT_TRUE(rig.poller->fields().keysHeldByAYield.empty());
    EXPECT_FALSE(rig.pass()) << "nothing held, nothing changed: the hook is not called";
    EXPECT_EQ(rig.publications().size(), 3u);
}

TEST(StatePollerPublication, TheHooksStopPredicateFollowsTheTyping) {
    PollerRig rig;
    std::vector<bool> stops;
    rig.hook = [&](const auto&, const std::function<bool()>& stop) {
        stops.push_back(stop());
        rig.logic->with([](ScriptedLogic& s) { s.focus = LogicKeyboardFocus::textEditing("AXTextArea", false); });
        stops.push_back(stop());
        return true;
    };
    EXPECT_TRUE(rig.poller->pollOnce()); // a yielding loop pass
    EXPECT_EQ(stops, (std::vector<bool>{false, true}));
    stops.clear();
    rig.logic->with([](ScriptedLogic& s) {
        s.focus = LogicKeyboardFocus::notTextEditing();
        s.directTracks = namedTracks({"Changed"});
    });
    EXPECT_TRUE(rig.pass()); // a refresh never yields
    EXPECT_EQ(stops, (std::vector<bool>{false, false}));
}

TEST(StatePollerPublication, DrainPassesNeverGiveWayToTyping) {
    PollerRig rig;
    std::mutex stopsMutex;
    std::vector<bool> stops;
    rig.hook = [&](const auto&, const std::function<bool()>& stop) {
        std::lock_guard guard(stopsMutex);
        stops.push_back(stop());
        return true;
    };
    auto gate = holdProjectRead(rig);
    auto holder = std::async(std::launch::async, [&] { return rig.pass(); });
    gate->awaitArrivals(1);
    auto refresh = std::async(std::launch::async, [&] { return rig.pass(); });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().waitingForNextCycle == 1; }));
    // The user starts typing before the drain pass runs, and the drain pass has a change to publish.
    rig.logic->with([](ScriptedLogic& s) {
        s.focus = LogicKeyboardFocus::textEditing("AXTextField", false);
        TransportState playing;
        playing.isPlaying = true;
        s.transport = jsonResult(playing);
    });
    gate->open();
    holder.get();
    EXPECT_TRUE(refresh.get());
    ASSERT_TRUE(eventually([&] { return !rig.poller->fields().cycleInProgress; }));
    const auto published = rig.publications();
    ASSERT_EQ(published.size(), 2u) << "the pass, then the drain pass, each published despite the typing";
    EXPECT_EQ(published[1], (std::vector<ResourceCacheKey>{ResourceCacheKey::project, ResourceCacheKey::tracks,
                                                           ResourceCacheKey::transport}));
    EXPECT_TRUE(rig.poller->fields().keysHeldByAYield.empty());
    EXPECT_EQ(stops, (std::vector<bool>{false, false})) << "no stop predicate follows the typing";
    EXPECT_EQ(rig.logic->count("trackStatesStopping"), 0) << "no read of the drain pass yields";
    EXPECT_TRUE(rig.withCache([](StateCache::Isolated& c) { return c.transport.isPlaying; }));
}
