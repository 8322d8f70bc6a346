/*
 * Exercises the path a trace phase takes to the store: a context is bound to the running thread, a
 * trace id is registered on it, and each recording is appended to the trace registered at that
 * moment. The write boundary arm adds one step on top, since the first commit inside an arm
 * records a single crossing and calls the observer once, however many attempts or threads follow.
 * Both bindings belong to a thread, so work handed to another thread has to carry captured locals
 * and open a scope on them. The fixture keeps a fresh store bound during each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Tracing/TraceTaskLocals.hpp"

namespace corvane {
namespace {

// A trace the store no longer holds gives "<missing>" instead of an empty list, so a comparison
// can tell a lost trace from one that recorded nothing.
std::vector<std::string> phasesOf(const OperationTraceStore& store, const TraceID& id) {
    std::vector<std::string> phases;
    auto trace = store.trace(id);
    if (!trace) return {"<missing>"};
    for (const auto& event : trace->events) phases.emplace_back(rawValue(event.phase));
    return phases;
}

class TraceContextTest : public ::testing::Test {
  protected:
    std::shared_ptr<OperationTraceStore> store = std::make_shared<OperationTraceStore>();
    // Declared after the store because members are initialised in order and destroyed in reverse:
    // the binding is made from a live store and released before the fixture lets go of it.
    OperationTraceStore::Binding bindStore{store};
};

TEST_F(TraceContextTest, RecordingOutsideARequestOrBeforeRegistrationDoesNothing) {
    auto id = store->begin("op");
    OperationTraceContext::recordOnCurrentTrace(TracePhase::targetResolved, {{"outcome", "resolved"}});
    auto context = OperationTraceContext::make();
    // From here a context is bound but has no registered trace, so the second recording takes a
    // different path from the first and must still leave the begun trace empty.
    OperationTraceContext::Binding bind(context);
    OperationTraceContext::recordOnCurrentTrace(TracePhase::targetResolved, {{"outcome", "resolved"}});
    EXPECT_TRUE(store->trace(id)->events.empty());
}

TEST_F(TraceContextTest, RegisteringASecondTraceRedirectsLaterPhases) {
    auto first = store->begin("first");
    auto second = store->begin("second");
    auto context = OperationTraceContext::make();
    OperationTraceContext::Binding bind(context);
    context->registerTrace(first);
    OperationTraceContext::recordOnCurrentTrace(TracePhase::routeEvaluated);
    // Registering replaces the current trace and moves nothing: the phase recorded before this
    // line stays with the first trace.
    context->registerTrace(second);
    OperationTraceContext::recordOnCurrentTrace(TracePhase::channelStarted, {{"channel", "AX"}});
    EXPECT_EQ(phasesOf(*store, first), std::vector<std::string>{"route.evaluated"});
    EXPECT_EQ(phasesOf(*store, second), std::vector<std::string>{"channel.started"});
}

TEST_F(TraceContextTest, DefaultCallablesAndChildContexts) {
    auto top = OperationTraceContext::make();
    EXPECT_TRUE(top->ownsGate());
    EXPECT_FALSE(top->cancellationRequested());

    bool cancelled = false;
    // Deadlines are built from the zero instant, so the comparisons below don't depend on when the
    // test runs.
    const auto deadline = MonotonicInstant{} + std::chrono::seconds(10);
    // The gate is acquired here but not owned, the opposite of the ownership a default context
    // reports, so the child's answers below can only come from this parent.
    auto parent = OperationTraceContext::make({std::nullopt, true, [] { return false; }, deadline,
                                               [&] { return cancelled; }, {}});
    auto t = store->begin("parent");
    parent->registerTrace(t);
    // A child keeps the earlier of its own deadline and the parent's: 4 s against 10 s gives 4 s
    // here, while the 40 s asked for further down is cut to 10 s.
    auto child = parent->makeChild(MonotonicInstant{} + std::chrono::seconds(4));
    EXPECT_EQ(child->parentTraceID(), t);
    EXPECT_FALSE(child->currentTraceID());
    EXPECT_TRUE(child->mutationGateAcquired());
    EXPECT_FALSE(child->ownsGate());
    EXPECT_EQ(child->deadline(), MonotonicInstant{} + std::chrono::seconds(4));
    // Flipped after the child was made: the child must ask the parent's callable each time, not
    // keep the answer from its creation.
    cancelled = true;
    EXPECT_TRUE(child->cancellationRequested());
    EXPECT_EQ(parent->makeChild(MonotonicInstant{} + std::chrono::seconds(40))->deadline(), deadline);

    // The saga step executor falls back to the parent's own parent when nothing is registered.
    auto grandchild = child->makeChild(std::nullopt, true);
    EXPECT_EQ(grandchild->parentTraceID(), t);
    // The child never registered a trace, so without the fallback flag its own child has no parent
    // trace; with the flag, the grandchild above got the child's parent.
    EXPECT_FALSE(child->makeChild()->parentTraceID());
}

TEST_F(TraceContextTest, TaskLocalsFollowCapturedWorkToAnotherThread) {
    auto id = store->begin("op");
    auto context = OperationTraceContext::make();
    context->registerTrace(id);
    OperationTraceContext::Binding bind(context);
    // Captured while the context is bound; a capture taken before the binding would carry no
    // context to the worker.
    auto locals = TraceTaskLocals::capture();
    std::thread worker([locals] {
        TraceTaskLocals::Scope scope(locals);
        OperationTraceContext::recordOnCurrentTrace(TracePhase::verificationPoll);
    });
    worker.join();
    // This thread opens no scope, so its recording finds no context and is dropped, which leaves
    // the worker's phase as the only one.
    std::thread bare([] { OperationTraceContext::recordOnCurrentTrace(TracePhase::verificationPoll); });
    bare.join();
    EXPECT_EQ(phasesOf(*store, id), std::vector<std::string>{"verification.poll"});
}

// A router stand-in: records channel.started, commits the arm, then "executes".
void routedAttempt(const std::string& channel) {
    OperationTraceContext::recordOnCurrentTrace(TracePhase::channelStarted, {{"channel", channel}});
    // The commit sits between the two phases, so a crossing shows up after channel.started; on a
    // second attempt in the same arm it adds nothing.
    OperationTraceWriteBoundaryArm::commitIfArmed();
    OperationTraceContext::recordOnCurrentTrace(TracePhase::channelCompleted, {{"channel", channel}});
}

TEST_F(TraceContextTest, FailoverInsideOneArmRecordsOneCrossing) {
    auto id = store->begin("transport.play");
    auto context = OperationTraceContext::make();
    context->registerTrace(id);
    OperationTraceContext::Binding bind(context);
    int observed = 0;
    OperationTraceWriteBoundaryArm::ObserverBinding observer(
        std::make_shared<OperationTraceWriteBoundaryArm::Observer>([&] { ++observed; }));
    // The arm hands back the callable's own result, and both attempts run inside it, so the
    // failover to the second channel finds the arm already committed.
    int result = OperationTraceWriteBoundaryArm::withArmed(id, [&] {
        routedAttempt("MCU");
        routedAttempt("AX");
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(phasesOf(*store, id),
              (std::vector<std::string>{"channel.started", "write_boundary.crossed", "channel.completed",
                                        "channel.started", "channel.completed"}));
}

TEST_F(TraceContextTest, NestedArmsCommitSeparatelyAndRecordOneCrossingEach) {
    auto outer = store->begin("outer");
    auto inner = store->begin("inner");
    OperationTraceWriteBoundaryArm::withArmed(outer, [&] {
        // The inner arm hides the outer one until it returns. Its commits must not settle the
        // outer arm, or the outer operation's own write would go unrecorded.
        OperationTraceWriteBoundaryArm::withArmed(inner, [&] {
            OperationTraceWriteBoundaryArm::commitIfArmed();
            OperationTraceWriteBoundaryArm::commitIfArmed();
            return 0;
        });
        EXPECT_TRUE(store->trace(outer)->events.empty());
        EXPECT_FALSE(OperationTraceWriteBoundaryArm::current()->committed());
        OperationTraceWriteBoundaryArm::commitIfArmed();
        OperationTraceWriteBoundaryArm::commitIfArmed();
        return 0;
    });
    EXPECT_EQ(phasesOf(*store, inner), std::vector<std::string>{"write_boundary.crossed"});
    EXPECT_EQ(phasesOf(*store, outer), std::vector<std::string>{"write_boundary.crossed"});
    EXPECT_FALSE(OperationTraceWriteBoundaryArm::current());
}

TEST_F(TraceContextTest, RacingCommitsInsideOneArmCrossOnce) {
    auto id = store->begin("op");
    // Atomic because the observer runs on whichever thread wins the race.
    std::atomic<int> observed{0};
    OperationTraceWriteBoundaryArm::ObserverBinding observer(
        std::make_shared<OperationTraceWriteBoundaryArm::Observer>([&] { ++observed; }));
    OperationTraceWriteBoundaryArm::withArmed(id, [&] {
        // All eight threads get the same arm through these locals, so they compete for one commit;
        // separate arms would give eight crossings.
        auto locals = TraceTaskLocals::capture();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([locals] {
                TraceTaskLocals::Scope scope(locals);
                OperationTraceWriteBoundaryArm::commitIfArmed();
            });
        // Joined inside the arm, so every commit is made while the arm is still bound.
        for (auto& t : threads) t.join();
        return 0;
    });
    EXPECT_EQ(observed.load(), 1);
    EXPECT_EQ(store->trace(id)->events.size(), 1u);
}

TEST_F(TraceContextTest, CommitWithoutArmAndCrossingWithoutTrace) {
    int observed = 0;
    OperationTraceWriteBoundaryArm::ObserverBinding observer(
        std::make_shared<OperationTraceWriteBoundaryArm::Observer>([&] { ++observed; }));
    OperationTraceWriteBoundaryArm::commitIfArmed(); // no arm bound: the observer is not called
    EXPECT_EQ(observed, 0);
    OperationTraceWriteBoundaryArm::withArmed(std::nullopt, [] {
        OperationTraceWriteBoundaryArm::commitIfArmed(); // tracing off: observer once, nothing recorded
        OperationTraceWriteBoundaryArm::commitIfArmed();
        return 0;
    });
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(store->traceCount(), 0);

    auto evicted = store->begin("gone");
    store->clear();
    // Called directly, without an arm: the observer still counts it, going from 1 to 2, although
    // there is no trace left to record on and none is created.
    OperationTraceWriteBoundaryArm::markCrossed(evicted); // a vanished trace is ignored
    EXPECT_EQ(store->traceCount(), 0);
    EXPECT_EQ(observed, 2);
}

} // namespace
} // namespace corvane
