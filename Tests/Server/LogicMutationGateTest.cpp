/*
 * Exercises the gate that lets one mutation run at a time. A grant hands out a lease with a new
 * epoch, and release, timeout marking and holder checks name that epoch, so a former holder cannot
 * disturb its successor. A holder that does not release can be displaced in two ways: by age if
 * its policy is automatic, or by a grace period after it was marked timed out. Time is passed in
 * or read from a settable clock, so hours pass without waiting.
 */
#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/Log.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Policy = LogicMutationGate::ReclaimPolicy;

class MutationGateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    // The sink refers to logLines in this fixture and must be gone before the fixture is
    // destroyed.
    void TearDown() override {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    // Starting at 1000 s rather than zero leaves room for a test to ask for a time before the
    // grant.
    MonotonicInstant clock = MonotonicInstant{} + 1000s;
    // The gate takes a TTL of 360 s, a grace of 15 s and a clock. The callback reads the member at
    // each call, so assigning to clock moves the gate's time. tryAcquire and markTimedOut do not
    // rely on it here, since they are handed their time.
    LogicMutationGate gate{360, 15, [this] { return clock; }};
    std::vector<std::string> logLines;
};

TEST_F(MutationGateTest, EpochsCountGrantsAndReleaseFrees) {
    auto first = gate.tryAcquire("logic_transport.play", clock, Policy::automatic);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->epoch, 1u);
    EXPECT_TRUE(gate.isHolder(1));
    EXPECT_FALSE(gate.tryAcquire("other", clock + 10s, Policy::automatic));
    auto held = gate.snapshot();
    EXPECT_EQ(held.activeOperation, "logic_transport.play");
    EXPECT_EQ(held.acquiredAt, clock);
    gate.release(first->epoch);
    EXPECT_FALSE(gate.activeOperation());
    auto second = gate.tryAcquire("b", clock, Policy::automatic);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->epoch, 2u);
}

TEST_F(MutationGateTest, StaleAutomaticHolderIsReclaimedAtExactlyTTL) {
    ASSERT_TRUE(gate.tryAcquire("a", clock, Policy::automatic));
    // At 359 s the holder keeps the gate and at 360 s it loses it, so the age test includes the
    // TTL itself. A refused request leaves the holder and its grant time as they were.
    EXPECT_FALSE(gate.tryAcquire("b", clock + 359s, Policy::automatic));
    auto lease = gate.tryAcquire("b", clock + 360s, Policy::automatic);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->epoch, 2u);
    // Just the takeover is logged; the refusal at 359 s leaves no record.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("[WARN] [server] Reclaiming stale mutation gate from a held 360s (TTL 360s) — prior "
                               "op may still be wedged"),
              std::string::npos);
}

TEST_F(MutationGateTest, ReleaseOnlyHolderNeedsTimeoutAndGrace) {
    auto saga = gate.tryAcquire("system.saga_execute", clock, Policy::releaseOnly);
    ASSERT_TRUE(saga);
    // Age alone does not free a releaseOnly holder, even after 10 hours against a TTL of 360 s.
    EXPECT_FALSE(gate.tryAcquire("b", clock + 10h, Policy::automatic));
    gate.markTimedOut(saga->epoch, clock + 10h, true); // automatic-only marking skips releaseOnly
    EXPECT_FALSE(gate.snapshot().timedOutAt);
    gate.markTimedOut(saga->epoch, clock + 10h, false);
    // The grace runs from the moment of marking, not from the grant: 14.9 s later is refused, 15 s
    // later is granted.
    EXPECT_FALSE(gate.tryAcquire("b", clock + 10h + 14900ms, Policy::automatic));
    auto lease = gate.tryAcquire("b", clock + 10h + 15s, Policy::automatic);
    ASSERT_TRUE(lease);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("Reclaiming timed-out mutation gate from system.saga_execute (grace 15s elapsed) — "
                               "prior op was abandoned by the command/lifecycle deadline"),
              std::string::npos);
    // The first holder's late release and holder test change nothing.
    gate.release(saga->epoch);
    EXPECT_EQ(gate.activeOperation(), "b");
    EXPECT_FALSE(gate.isHolder(saga->epoch));
    EXPECT_TRUE(gate.isHolder(lease->epoch));
}

TEST_F(MutationGateTest, OnlyATimedOutHolderOrAnAutomaticOneOlderThanTheTTLIsReclaimable) {
    struct Case {
        const char* name;
        Policy policy;
        std::optional<std::chrono::seconds> timedOutAfter; // marked timed out this long after the grant
        std::chrono::milliseconds heldFor;                 // when the next request comes
        bool reclaimable;
    };
    // The timed-out rows are marked at 400 s, so the 15 s grace ends at 415 s: a request at 414.9
    // s fails and one at 415 s succeeds. Both lie past the 360 s TTL, which shows that the TTL
    // plays no part for releaseOnly.
    const Case cases[] = {
        {"automatic, just under the TTL", Policy::automatic, std::nullopt, 359s, false},
        {"automatic, at the TTL", Policy::automatic, std::nullopt, 360s, true},
        {"saga, at the TTL", Policy::releaseOnly, std::nullopt, 360s, false},
        {"saga, long past the TTL", Policy::releaseOnly, std::nullopt, 10h, false},
        {"saga timed out, inside the grace", Policy::releaseOnly, 400s, 414900ms, false},
        {"saga timed out, after the grace", Policy::releaseOnly, 400s, 415s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto granted = MonotonicInstant{} + 1000s;
        clock = granted;
        // Each case gets its own gate, because a granted request changes the holder and would
        // carry over into the next row.
        LogicMutationGate fresh{360, 15, [this] { return clock; }};
        const std::string held = c.policy == Policy::releaseOnly ? "system.saga_execute" : "logic_edit.undo";
        auto holder = fresh.tryAcquire(held, granted, c.policy);
        ASSERT_TRUE(holder);
        if (c.timedOutAfter) fresh.markTimedOut(holder->epoch, granted + *c.timedOutAfter, false);
        clock = granted + c.heldFor;
        // This has to be asked before the next tryAcquire, which may replace the holder. It must
        // agree with that request: in flight exactly when a newcomer would be refused.
        EXPECT_EQ(fresh.isMutationInFlight(), !c.reclaimable);
        auto next = fresh.tryAcquire("logic_transport.play", clock, Policy::automatic);
        EXPECT_EQ(next.has_value(), c.reclaimable);
        EXPECT_EQ(fresh.activeOperation(), c.reclaimable ? "logic_transport.play" : held);
    }
}

TEST_F(MutationGateTest, MutationInFlightFollowsReclaimability) {
    EXPECT_FALSE(gate.isMutationInFlight());
    auto lease = gate.tryAcquire("a", clock, Policy::automatic);
    EXPECT_TRUE(gate.isMutationInFlight());
    clock += 100s;
    // The automatic-only flag lets this mark through because the holder is automatic. After 15 s
    // of grace the holder is 115 s old, far below the TTL, and still no longer counts as in
    // flight, although nobody released it.
    gate.markTimedOut(lease->epoch, clock, true);
    EXPECT_TRUE(gate.isMutationInFlight());
    clock += 15s;
    EXPECT_FALSE(gate.isMutationInFlight());
}

TEST_F(MutationGateTest, FutureTimePointsNeverReclaim) {
    ASSERT_TRUE(gate.tryAcquire("a", clock, Policy::automatic));
    // A request dated before the grant gives a negative age, which must not wrap round into a huge
    // one and pass the TTL.
    EXPECT_FALSE(gate.tryAcquire("b", clock - 1000s, Policy::automatic));
}

TEST_F(MutationGateTest, EpochWrapsToZero) {
    // The next grant adds one to the largest 64-bit value and yields 0. Zero is therefore a valid
    // lease epoch and cannot serve as a sign for no holder.
    gate.setEpochForTesting(std::numeric_limits<std::uint64_t>::max());
    auto lease = gate.tryAcquire("a", clock, Policy::automatic);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->epoch, 0u);
}

TEST_F(MutationGateTest, MarkingFreeGateOrOldEpochDoesNothing) {
    // The first grant gets epoch 1, so 0 is what the counter holds before it. Matching the counter
    // is not enough; the gate must also be held.
    gate.markTimedOut(0, clock, false);
    EXPECT_FALSE(gate.snapshot().timedOutAt);
    auto lease = gate.tryAcquire("a", clock, Policy::automatic);
    gate.markTimedOut(lease->epoch + 1, clock, false);
    EXPECT_FALSE(gate.snapshot().timedOutAt);
}

} // namespace
} // namespace corvane
