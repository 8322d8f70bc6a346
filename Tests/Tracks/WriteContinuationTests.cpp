// May the request still write? Judged on the request's own clock, so a deadline on virtual time is
// passed exactly when virtual time reaches it; the write exemption is the acquisition checkpoint's
// temporary-rename exemption, so the two never disagree.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;
namespace P = SessionPopulationObservation;
using namespace std::chrono_literals;

struct ContinuationVirtualClock {
    // Far from the real steady clock's reading, so a predicate reading the wrong clock shows.
    MonotonicInstant now = MonotonicInstant{} + 1000h;
};

// The rows pin down the order of the rules. A lost gate stops writing whatever else holds; an
// exemption lifts cancellation, a cancellation request and a passed deadline, but not the lost
// gate.
TEST(WriteContinuation, PredicateEdgesOnTheRequestsVirtualClock) {
    struct Case {
        const char* name;
        bool cancelled;
        bool requested;
        bool ownsGate;
        std::optional<std::chrono::milliseconds> deadlineFromNow; // none: no deadline
        bool exempt;
        bool expected;
    };
    // Writing goes on only while the time is before the deadline: 1ms ahead may continue, 0ms may
    // not. The exempt rows repeat stopping conditions to show which of them the exemption lifts.
    const std::vector<Case> cases{
        {"nothing asks to stop", false, false, true, std::nullopt, false, true},
        {"deadline at this very instant", false, false, true, 0ms, false, false},
        {"deadline at this very instant, exempt", false, false, true, 0ms, true, true},
        {"one millisecond before the deadline", false, false, true, 1ms, false, true},
        {"deadline passed", false, false, true, -5ms, false, false},
        {"cancelled", true, false, true, std::nullopt, false, false},
        {"cancelled, exempt, deadline passed", true, false, true, -5ms, true, true},
        {"cancellation requested", false, true, true, 10ms, false, false},
        {"cancellation requested, exempt", false, true, true, 10ms, true, true},
        {"gate lost, exempt", false, false, false, std::nullopt, true, false},
        {"cancellation requested, exempt, gate lost", false, true, false, 10ms, true, false},
    };
    for (const auto& c : cases) {
        ContinuationVirtualClock clock;
        // The task's cancellation and the request's cancellation flag are separate sources, and
        // either one alone is enough to stop.
        P::TaskCancellationScope task([&] { return c.cancelled; });
        OperationTraceContext::Fields fields;
        fields.ownsGate = [&] { return c.ownsGate; };
        fields.cancellationRequested = [&] { return c.requested; };
        fields.clock = [&] { return clock.now; };
        if (c.deadlineFromNow) fields.deadline = clock.now + *c.deadlineFromNow;
        OperationTraceContext::Binding request(OperationTraceContext::make(fields));
        // An optional lets the scope open for exempt rows only and still last through both checks;
        // declared inside the if, it would end before them.
        std::optional<N::WriteExemptionScope> exemption;
        if (c.exempt) exemption.emplace();
        EXPECT_EQ(operationMayContinueWriting(), c.expected) << c.name;
        // The two predicates must be exact opposites in every row, so callers may use either.
        EXPECT_EQ(operationMustStopWriting(), !c.expected) << c.name;
    }
}

// The child is made without naming a clock or a deadline, so it can pass the same steps only if it
// takes both from its parent.
TEST(WriteContinuation, VirtualTimeReachingTheDeadlineStopsWritingAndAChildContextKeepsTheClock) {
    ContinuationVirtualClock clock;
    OperationTraceContext::Fields fields;
    fields.clock = [&] { return clock.now; };
    fields.deadline = clock.now + 50ms;
    auto parent = OperationTraceContext::make(fields);
    auto child = parent->makeChild();
    for (const auto& context : {parent, child}) {
        // Both contexts read this one clock, and the parent's round leaves it at the deadline, so
        // it is set back before the child's turn.
        clock.now = MonotonicInstant{} + 1000h;
        OperationTraceContext::Binding request(context);
        EXPECT_TRUE(operationMayContinueWriting());
        // The deadline lies 50ms ahead: at 49 writing may continue, and the next millisecond
        // reaches it exactly.
        clock.now += 49ms;
        EXPECT_TRUE(operationMayContinueWriting());
        clock.now += 1ms;
        EXPECT_FALSE(operationMayContinueWriting()) << "the deadline instant itself counts as passed";
        // Time has not moved since the refusal, so the exemption alone makes the difference.
        EXPECT_TRUE(N::withWriteExemption([] { return operationMayContinueWriting(); }));
    }
}

TEST(WriteContinuation, TheExemptionIsTheCheckpointsTemporaryRenameFlagAndEndsEvenOnFailure) {
    // Shows that no exemption is bound at the start, so the true reading below comes from the
    // scope.
    EXPECT_FALSE(N::writeExemption());
    {
        P::ExemptionScope checkpointSide(P::CheckpointExemption::temporaryRenameInProgress);
        EXPECT_TRUE(N::writeExemption()) << "bound by the checkpoint, seen by the predicate";
    }
    bool cancelled = true;
    corvane::testsupport::GateHoldingRequest request;
    // Two reasons to stop now hold together, the cancelled task and the reached deadline. The
    // checkpoint names cancellation, and the exemption has to lift both.
    request.reachDeadline();
    P::TaskCancellationScope task([&] { return cancelled; });
    EXPECT_EQ(P::checkAcquisitionCheckpoint(), std::optional(P::AcquisitionError::cancelled));
    auto insideExemption = N::withWriteExemption([] {
        EXPECT_TRUE(P::exemptionBound(P::CheckpointExemption::temporaryRenameInProgress));
        return P::checkAcquisitionCheckpoint();
    });
    EXPECT_EQ(insideExemption, std::nullopt) << "the predicate's exemption lifts cancellation and deadline there too";
    // The return type is spelled out because a lambda that only throws would otherwise deduce
    // void.
    EXPECT_THROW(N::withWriteExemption([]() -> int { throw std::runtime_error("restoration failed"); }),
                 std::runtime_error);
    // Both names for the flag are read after the throw, since a binding left behind would exempt
    // whatever ran next on this thread.
    EXPECT_FALSE(N::writeExemption()) << "the binding ends when the operation throws";
    EXPECT_FALSE(P::exemptionBound(P::CheckpointExemption::temporaryRenameInProgress));
}

// The exempted operation runs as a task of its own that its caller awaits: the caller's cancellation
// does not reach the readers inside it, while the bound checkpoint and the request's gate still do,
// and the caller's cancellation is back once it returns or throws.
TEST(WriteContinuation, TheExemptedOperationIsATaskTheCallersCancellationDoesNotReach) {
    P::TaskCancellationScope task([] { return true; });
    // Captured by reference below, so the gate can be lost between two calls while the same
    // request stays bound.
    bool owns = true;
    OperationTraceContext::Fields fields;
    fields.mutationGateAcquired = true;
    fields.ownsGate = [&] { return owns; };
    OperationTraceContext::Binding request(OperationTraceContext::make(fields));
    // The caller must be cancelled beforehand, or the uncancelled reading inside would prove
    // nothing.
    ASSERT_TRUE(P::isCurrentTaskCancelled());
    struct Inside {
        bool cancelled;
        bool mayWrite;
        std::optional<P::AcquisitionError> checkpoint;
    };
    // These readings exist only while the operation runs, so they are taken together inside it and
    // returned for checking outside.
    const auto look = [] {
        return Inside{P::isCurrentTaskCancelled(), operationMayContinueWriting(), P::checkAcquisitionCheckpoint()};
    };
    auto held = N::withWriteExemption(look);
    EXPECT_FALSE(held.cancelled);
    EXPECT_TRUE(held.mayWrite);
    EXPECT_EQ(held.checkpoint, std::nullopt) << "the request holding its gate passes the checkpoint inside";
    // The second call differs from the first in the gate alone. The checkpoint then names the lost
    // ownership and not cancellation, although the caller is cancelled all the while.
    owns = false;
    const auto lost = N::withWriteExemption(look);
    EXPECT_FALSE(lost.mayWrite) << "a lost gate stops it";
    EXPECT_EQ(lost.checkpoint, std::optional(P::AcquisitionError::ownershipLost)) << "the checkpoint still decides";
    EXPECT_TRUE(P::isCurrentTaskCancelled()) << "the caller is still cancelled";
    EXPECT_THROW(N::withWriteExemption([]() -> int { throw std::runtime_error("restoration failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(P::isCurrentTaskCancelled()) << "also after the operation threw";
}

} // namespace
} // namespace corvane::testing
