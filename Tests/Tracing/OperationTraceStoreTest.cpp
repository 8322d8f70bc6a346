/*
 * Exercises the trace store directly, under its two limits: a number of traces and a budget of
 * bytes. The tests begin traces, record events and complete them, then compare lookups, counts and
 * byte totals with what should remain. Evictions run from the oldest trace on, and the captured
 * log shows which of them deserve a warning. The last tests cover clearing and the clocks that a
 * caller can supply.
 */
#include <gtest/gtest.h>

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "LogCapture.hpp"

namespace corvane {
namespace {

class TraceStoreTest : public ::testing::Test {
  protected:
    std::shared_ptr<OperationTraceStore> store = std::make_shared<OperationTraceStore>();
    // Captures from before the test body runs, so a test can also assert that the store stayed
    // silent.
    testing::LogCapture log;
};

TEST_F(TraceStoreTest, OneHundredTwentyNinthBeginEvictsTheOldest) {
    std::vector<TraceID> ids;
    // The store holds 128 traces, so the 129th begin pushes out `op.0` and nothing else. Dropping
    // a trace for the count is routine and logs nothing.
    for (int i = 0; i < 129; ++i) ids.push_back(store->begin("op." + std::to_string(i)));
    EXPECT_EQ(store->traceCount(), 128);
    EXPECT_FALSE(store->trace(ids.front()).has_value());
    EXPECT_TRUE(store->trace(ids[1]).has_value());
    EXPECT_TRUE(store->trace(ids.back()).has_value());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TraceStoreTest, RecentTracesClampsAndListsNewestFirst) {
    auto a = store->begin("a");
    auto b = store->begin("b");
    EXPECT_TRUE(store->recentTraces(-5).empty());
    EXPECT_TRUE(store->recentTraces(0).empty());
    auto both = store->recentTraces(3);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].traceID, b);
    EXPECT_EQ(both[1].traceID, a);
    // Together with `a` and `b` this makes 202 begins, of which 128 remain, so a limit of 500 is
    // bounded by what is stored.
    for (int i = 0; i < 200; ++i) store->begin("x");
    EXPECT_EQ(store->recentTraces(500).size(), 128u);
}

// An id may be unknown because its trace was evicted, so late calls must do nothing: no new trace,
// no bytes, no warning.
TEST_F(TraceStoreTest, RecordAndCompleteOnUnknownIdsChangeNothing) {
    store->begin("a");
    const auto bytes = store->totalBytes();
    TraceID stranger{"crvqx_00000000-0000-4000-8000-000000000000"};
    store->record(stranger, TracePhase::requestReceived, {{"operation_id", "x"}});
    store->complete(stranger);
    EXPECT_EQ(store->totalBytes(), bytes);
    EXPECT_EQ(store->traceCount(), 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TraceStoreTest, RecordingDropsUnknownKeysAndCompletionAddsSixteenBytes) {
    auto id = store->begin("transport.play");
    store->record(id, TracePhase::requestReceived, {{"operation_id", "x"}, {"track_name", "Bass"}});
    auto trace = store->trace(id);
    ASSERT_TRUE(trace);
    ASSERT_EQ(trace->events.size(), 1u);
    EXPECT_EQ(trace->events[0].attributes, (TraceAttributes{{"operation_id", "x"}}));
    const auto before = store->totalBytes();
    // The running total has to match the trace's own estimate, taken after the unknown key was
    // dropped.
    EXPECT_EQ(before, trace->estimatedByteCount());
    store->complete(id);
    EXPECT_EQ(store->totalBytes(), before + 16);
    store->complete(id); // completing again moves the instant, not the size
    EXPECT_EQ(store->totalBytes(), before + 16);
    // A completed trace still accepts events.
    store->record(id, TracePhase::resultEmitted, {});
    EXPECT_EQ(store->trace(id)->events.size(), 2u);
}

TEST_F(TraceStoreTest, OversizedEventEvictsOlderTracesAndItsOwnTrace) {
    auto older1 = store->begin("older.1");
    auto older2 = store->begin("older.2");
    auto big = store->begin("big");
    auto newer = store->begin("newer");
    // The value alone fills the budget, so the trace exceeds it with its other bytes. Eviction
    // goes from the oldest on: both older traces go, then `big` itself, and `newer` stays. The
    // warning is logged because the trace being recorded was lost.
    store->record(big, TracePhase::routeEvaluated, {{"chain", std::string(OperationTraceStore::maximumBytes, 'x')}});
    EXPECT_FALSE(store->trace(older1));
    EXPECT_FALSE(store->trace(older2));
    EXPECT_FALSE(store->trace(big));
    EXPECT_TRUE(store->trace(newer));
    EXPECT_EQ(store->traceCount(), 1);
    EXPECT_EQ(store->totalBytes(), store->trace(newer)->estimatedByteCount());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN server: Operation trace evicted after exceeding the byte budget"});
}

TEST_F(TraceStoreTest, EvictionByBytesRemovesOnlyAsManyOldestTracesAsNeeded) {
    // Each trace carries about 3 MiB, so a third one pushes the oldest out and no more.
    const std::string chunk(3 * 1024 * 1024, 'y');
    // Two chunks make about 6 MiB and fit; the third brings about 9 MiB, and dropping `first` is
    // enough.
    auto first = store->begin("first");
    store->record(first, TracePhase::routeEvaluated, {{"chain", chunk}});
    auto second = store->begin("second");
    store->record(second, TracePhase::routeEvaluated, {{"chain", chunk}});
    auto third = store->begin("third");
    store->record(third, TracePhase::routeEvaluated, {{"chain", chunk}});
    EXPECT_FALSE(store->trace(first));
    EXPECT_TRUE(store->trace(second));
    EXPECT_TRUE(store->trace(third));
    EXPECT_LE(store->totalBytes(), OperationTraceStore::maximumBytes);
    EXPECT_TRUE(log.lines().empty()); // only the oldest went; the recorded trace stayed
}

// The caller gets a usable id even though nothing is stored. The older trace is lost as well,
// since the oldest goes first. The 42 characters are the 6 of the prefix and the 36 of a UUID.
TEST_F(TraceStoreTest, TraceTooLargeAtBeginIsRejectedButItsIdReturned) {
    auto older = store->begin("older");
    auto id = store->begin(std::string(OperationTraceStore::maximumBytes, 'o'));
    EXPECT_EQ(id.rawValue.size(), 42u);
    EXPECT_FALSE(store->trace(id));
    EXPECT_FALSE(store->trace(older));
    EXPECT_EQ(store->totalBytes(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN server: Operation trace rejected because it exceeds the byte budget"});
}

TEST_F(TraceStoreTest, ClearAnswersTheCountAndResetsBytes) {
    for (int i = 0; i < 7; ++i) store->begin("op");
    EXPECT_EQ(store->clear(), 7);
    EXPECT_EQ(store->totalBytes(), 0);
    EXPECT_EQ(store->clear(), 0);
}

// The traces still being written stay, in their order and with their bytes; the finished ones go.
TEST_F(TraceStoreTest, ClearingTheFinishedKeepsThoseStillBeingWritten) {
    auto done = store->begin("done");
    auto running = store->begin("running");
    auto alsoDone = store->begin("also.done");
    auto later = store->begin("later");
    for (const auto& id : {done, alsoDone}) store->complete(id);
    store->record(running, TracePhase::requestReceived, {});
    // Taken before the clear, from the two unfinished traces. `later` has no events yet; what
    // counts is that it was not completed.
    const auto bytes = store->trace(running)->estimatedByteCount() + store->trace(later)->estimatedByteCount();

    const auto cleared = store->clearFinished();
    EXPECT_EQ(cleared.removed, 2);
    EXPECT_EQ(cleared.kept, (std::vector<TraceID>{running, later}));
    EXPECT_FALSE(store->trace(done));
    EXPECT_FALSE(store->trace(alsoDone));
    ASSERT_TRUE(store->trace(running));
    EXPECT_EQ(store->trace(running)->events.size(), 1u);
    EXPECT_EQ(store->totalBytes(), bytes);
    const auto recent = store->recentTraces(10);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].traceID, later);
    EXPECT_EQ(recent[1].traceID, running);

    // Once finished, the next clear takes it.
    store->complete(running);
    const auto again = store->clearFinished();
    EXPECT_EQ(again.removed, 1);
    EXPECT_EQ(again.kept, std::vector<TraceID>{later});
}

TEST_F(TraceStoreTest, InjectedClocksStampEvents) {
    auto wall = std::chrono::system_clock::time_point{} + std::chrono::seconds(1000);
    auto mono = std::chrono::steady_clock::time_point{} + std::chrono::seconds(5);
    // The callbacks hold references to `mono` and `wall`, which must outlive the store. Their
    // order is steady clock, wall clock, id source.
    auto fixed = std::make_shared<OperationTraceStore>(OperationTraceStore::Runtime{
        [&] { return mono; }, [&] { return wall; }, [] { return TraceID{"crvqx_fixed"}; }});
    auto id = fixed->begin("op");
    EXPECT_EQ(id.rawValue, "crvqx_fixed");
    fixed->record(id, TracePhase::requestReceived, {});
    auto trace = fixed->trace(id);
    // The start comes from the steady clock, while the event's `wallClock` comes from the system
    // clock.
    EXPECT_EQ(trace->startedAt, mono);
    EXPECT_EQ(trace->events[0].wallClock, wall);
}

} // namespace
} // namespace corvane
