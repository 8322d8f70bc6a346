/*
 * Exercises the guards around verified operations. A VerifiedOpGate admits one holder at a time
 * and answers at once instead of waiting. A VerifiedPluginSagaLease takes the gate for a whole run
 * of commands, counts its workers and gives the gate back when it is closed and no worker is left.
 * Binding a lease for a scope makes admit judge commands by that lease, and
 * PluginSagaExpectedBefore uses the same kind of scope to carry an observed value. That value is
 * compared strictly by kind, as exactValuesEqual does.
 */
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;

// Takes the gate by hand first, then under contention, then looks at the shared instance.
TEST(VerifiedOpGate, AdmitsOneHolderAndRefusesTheRestWithoutWaiting) {
    VerifiedOpGate gate;
    EXPECT_TRUE(gate.tryAcquire());
    EXPECT_TRUE(gate.inProgress());
    // The holder itself is refused as well: the gate does not nest, even on the same thread.
    EXPECT_FALSE(gate.tryAcquire());
    gate.release();
    EXPECT_FALSE(gate.inProgress());
    EXPECT_TRUE(gate.tryAcquire());
    gate.release();

    // Racing requests: exactly one wins while the gate is held.
    std::atomic<int> admitted{0};
    // No racer releases the gate, so one success is the right count however the threads are
    // scheduled. Losers return at once, so the joins cannot hang on the gate.
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&] {
            if (gate.tryAcquire()) ++admitted;
        });
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(admitted.load(), 1);
    // The shared gate is one object for the process and is separate from the local gate, which the
    // winning racer still holds at this point.
    EXPECT_EQ(&VerifiedOpGate::shared(), &VerifiedOpGate::shared());
    EXPECT_FALSE(VerifiedOpGate::shared().inProgress());
}

// One step of a lease's life and what the gate and the lease show after it.
enum class Step { admit, end, close };
// The fields after answer are the state expected once the step is done. For example {close, false,
// true, true, true, 2} reads: after close the gate is still held, the lease is active and closing,
// and two workers remain.
struct LeaseStep {
    Step step;
    bool answer; // admitWorker's answer; ignored for the others
    bool gateHeld;
    // Falls together with gateHeld in every row of the table, since a lease stops being active
    // when it gives the gate back.
    bool active;
    // Set by close and never cleared again, even after the gate is free.
    bool closing;
    std::int64_t workers;
};
struct LeaseCase {
    const char* name;
    std::vector<LeaseStep> steps;
};

// The gate is freed when the lease is closing and the worker count is zero, whichever comes last.
// With two workers, close leaves the gate held at 2, the first end lowers the count to 1, and the
// second reaches 0 and frees it. Once closing, admitWorker answers false and leaves the count
// alone.
TEST(VerifiedPluginSagaLease, FreesTheGateAtTheLaterOfCloseAndTheLastWorker) {
    const std::vector<LeaseCase> cases = {
        {"close with no worker frees at once; a second close changes nothing",
         {{Step::close, false, false, false, true, 0}, {Step::close, false, false, false, true, 0},
          {Step::admit, false, false, false, true, 0}}},
        {"close with two workers waits for the second end",
         {{Step::admit, true, true, true, false, 1}, {Step::admit, true, true, true, false, 2},
          {Step::close, false, true, true, true, 2}, {Step::admit, false, true, true, true, 2},
          {Step::end, false, true, true, true, 1}, {Step::end, false, false, false, true, 0}}},
        {"workers that end before close leave the gate to close",
         {{Step::admit, true, true, true, false, 1}, {Step::end, false, true, true, false, 0},
          {Step::close, false, false, false, true, 0}}},
        // An end with nothing admitted must not push the count below zero: that would let close free
        // the gate under a running worker, or keep it held for good.
        {"an unmatched end leaves the count at zero and a later worker still holds the gate",
         {{Step::end, false, true, true, false, 0}, {Step::admit, true, true, true, false, 1},
          {Step::close, false, true, true, true, 1}, {Step::end, false, false, false, true, 0}}},
        {"an extra end after the last worker does not keep the gate held",
         {{Step::admit, true, true, true, false, 1}, {Step::end, false, true, true, false, 0},
          {Step::end, false, true, true, false, 0}, {Step::close, false, false, false, true, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOpGate gate;
        // Making the lease takes the gate itself, so the test does not acquire it first.
        auto lease = VerifiedPluginSagaLease::make(gate);
        ASSERT_TRUE(lease);
        EXPECT_TRUE(gate.inProgress());
        int index = 0;
        for (const auto& s : c.steps) {
            // The trace adds the step's number, counted from zero, so a failure points at one row
            // of the case.
            SCOPED_TRACE(index++);
            switch (s.step) {
            case Step::admit: EXPECT_EQ(lease->admitWorker(), s.answer); break;
            case Step::end: lease->endWorker(); break;
            case Step::close: lease->close(); break;
            }
            EXPECT_EQ(gate.inProgress(), s.gateHeld);
            EXPECT_EQ(lease->active(), s.active);
            EXPECT_EQ(lease->closing(), s.closing);
            EXPECT_EQ(lease->workers(), s.workers);
            // Active alone is not enough: a closing lease that still waits for workers holds the
            // gate but is no longer usable for new commands.
            EXPECT_EQ(lease->isUsable(gate), s.active && !s.closing);
        }
    }
}

TEST(VerifiedPluginSagaLease, IsRefusedWhileTheGateIsHeldAndDecidesAdmissionWhenBound) {
    VerifiedOpGate gate;
    ASSERT_TRUE(gate.tryAcquire());
    // A lease that cannot get the gate is not created, and the failed attempt must not release the
    // gate of its present holder.
    EXPECT_FALSE(VerifiedPluginSagaLease::make(gate));
    EXPECT_TRUE(gate.inProgress());
    gate.release();

    auto lease = VerifiedPluginSagaLease::make(gate);
    ASSERT_TRUE(lease);
    // Without a bound lease the held gate refuses; with it bound the saga's commands pass and take nothing.
    EXPECT_EQ(gate.admit(), VerifiedOpGate::Admission::refused);
    {
        // The lease is current until this scope ends. A command admitted under it does not own the
        // gate and so has nothing to release.
        VerifiedPluginSagaLease::Binding bound(lease);
        EXPECT_EQ(VerifiedPluginSagaLease::current(), lease);
        EXPECT_EQ(gate.admit(), VerifiedOpGate::Admission::underLease);
        EXPECT_TRUE(gate.inProgress());

        // A lease on another gate admits nothing there, even though that gate is free.
        VerifiedOpGate other;
        EXPECT_FALSE(lease->isUsable(other));
        EXPECT_EQ(other.admit(), VerifiedOpGate::Admission::refused);
        EXPECT_FALSE(other.inProgress());

        // Inside a closing saga nothing new starts.
        ASSERT_TRUE(lease->admitWorker());
        lease->close();
        EXPECT_EQ(gate.admit(), VerifiedOpGate::Admission::refused);
        lease->endWorker();
        EXPECT_FALSE(gate.inProgress());
        // The lease is spent, so even the free gate stays refused to a command bound to it.
        EXPECT_EQ(gate.admit(), VerifiedOpGate::Admission::refused);
        EXPECT_FALSE(gate.inProgress());
    }
    EXPECT_FALSE(VerifiedPluginSagaLease::current());
    // With the binding gone the spent lease has no more say, and admit takes the free gate in the
    // ordinary way.
    EXPECT_EQ(gate.admit(), VerifiedOpGate::Admission::acquired);
    EXPECT_TRUE(gate.inProgress());
}

// Each pair is compared in both orders, so the answer may not depend on which side was observed.
TEST(ExactValueEquality, ComparesByKindWithoutTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        json observed;
        json desired;
        bool equal;
    };
    // Numbers must agree in kind before value, so 5 and 5.0 differ, while signed and unsigned 7
    // are both integers and agree. The value -1 must not be cast to unsigned, where it would
    // become the largest 64-bit number and match. The sum 0.1 + 0.2 is 0.30000000000000004 as a
    // double, so it differs from 0.3. Text is the one lenient kind: canonically equivalent
    // spellings agree. Null, arrays, infinity and not-a-number do not match even themselves.
    const std::vector<Case> cases = {
        {"equal Booleans", true, true, true},
        {"different Booleans", true, false, false},
        {"Boolean against one", true, 1, false},
        {"equal integers", 5, 5, true},
        {"integer against the same double", 5, 5.0, false},
        {"double against the same integer", 5.0, 5, false},
        {"signed and unsigned of one value", json(std::int64_t{7}), json(std::uint64_t{7}), true},
        {"negative against a huge unsigned", json(std::int64_t{-1}),
         json(std::numeric_limits<std::uint64_t>::max()), false},
        {"equal doubles", -12.5, -12.5, true},
        {"doubles one ulp apart", 0.1 + 0.2, 0.3, false},
        {"not-a-number equals nothing", nan, nan, false},
        {"infinity equals nothing", inf, inf, false},
        {"equal texts", "Peak 1", "Peak 1", true},
        {"texts in other compositions", "caf\u00e9", "cafe\u0301", true},
        {"different texts", "Peak 1", "peak 1", false},
        {"null equals nothing", nullptr, nullptr, false},
        {"arrays equal nothing", json::array({1}), json::array({1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exactValuesEqual(c.observed, c.desired), c.equal);
        EXPECT_EQ(exactValuesEqual(c.desired, c.observed), c.equal);
    }
}

TEST(PluginSagaExpectedBefore, IsBoundOnlyInsideItsScope) {
    EXPECT_FALSE(PluginSagaExpectedBefore::current());
    auto expected = std::make_shared<PluginSagaExpectedBefore>();
    expected->track = 2;
    expected->param = "threshold";
    // Stored as a double, so below -20.0 matches and the integer -20 does not.
    expected->observed = std::make_shared<const json>(-20.0);
    {
        PluginSagaExpectedBefore::Binding bound(expected);
        auto current = PluginSagaExpectedBefore::current();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->track, 2);
        EXPECT_TRUE(current->observedMatches(-20.0));
        EXPECT_FALSE(current->observedMatches(-20));
        // Another thread sees nothing unless the value is carried there.
        std::shared_ptr<PluginSagaExpectedBefore> seen = expected;
        std::thread([&] { seen = PluginSagaExpectedBefore::current(); }).join();
        EXPECT_FALSE(seen);
    }
    EXPECT_FALSE(PluginSagaExpectedBefore::current());
    // With no observation recorded the value reads as null, yet a null does not match it. A
    // missing reading can therefore not pass as agreement.
    PluginSagaExpectedBefore none;
    EXPECT_FALSE(none.observedMatches(json()));
    EXPECT_TRUE(none.observedValue().is_null());
}

} // namespace
} // namespace corvane
