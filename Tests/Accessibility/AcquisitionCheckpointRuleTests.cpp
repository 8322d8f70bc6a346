// The acquisition checkpoint's rule on a virtual clock: one row per edge of the order (cancellation,
// exemption, ownership, deadline), and which of the context's answers it asks for.

#include <gtest/gtest.h>

#include <set>

#include "Corvane/Accessibility/AcquisitionCheckpointRule.hpp"

namespace corvane {
namespace {

namespace SPO = SessionPopulationObservation;
using SPO::AcquisitionError;
using SPO::CheckpointExemption;
using namespace std::chrono_literals;

// Runs the rule once per row with callbacks that count their use, so a row checks the answer and
// also what was asked to reach it.
TEST(AcquisitionCheckpointRule, EveryEdgeOfTheOrder) {
    // A default instant is the zero of the virtual clock. Other times are offsets from it, so
    // nothing waits and the boundary can be tested to the nanosecond.
    const MonotonicInstant start{};
    const MonotonicInstant deadline = start + 10s;
    struct Case {
        const char* what;
        bool context;
        bool taskCancelled;
        bool requested;  // the context's cancellation request
        bool gateAcquired;
        bool ownsGate;
        // Empty means no time limit: the row 100000 hours after the start still passes.
        std::optional<MonotonicInstant> deadline;
        MonotonicInstant now;
        std::set<CheckpointExemption> flags;
        // Empty means the work may go on.
        std::optional<AcquisitionError> expected;
    };
    // The flags differ in reach. The stack flag lifts cancellation but not the deadline, while the
    // popup and rename rows pass after the deadline too. None of them lifts the ownership check.
    const auto stack = CheckpointExemption::trackStackRestorationInProgress;
    const auto popup = CheckpointExemption::outputPopupReversalInProgress;
    const auto rename = CheckpointExemption::temporaryRenameInProgress;
    const auto lost = AcquisitionError::ownershipLost;
    const auto cancelled = AcquisitionError::cancelled;
    const auto late = AcquisitionError::deadline;
    // Rows that break several conditions at once fix the order. With the task cancelled, the lease
    // lost and the time at one hour against a ten second deadline, the answer is cancelled. The
    // deadline itself already counts as late, and one nanosecond earlier does not.
    const Case cases[] = {
        {"no context, not cancelled", false, false, false, false, false, {}, start, {}, lost},
        {"no context, cancelled, no flag", false, true, false, false, false, {}, start, {}, cancelled},
        {"no context, cancelled, stack flag", false, true, false, false, false, {}, start, {stack}, lost},
        {"no context, cancelled, popup flag", false, true, false, false, false, {}, start, {popup}, lost},
        {"no context, cancelled, rename flag", false, true, false, false, false, {}, start, {rename}, lost},
        {"gate held, no deadline, much later", true, false, false, true, true, {}, start + 100000h, {}, {}},
        {"request without the gate", true, false, false, false, true, deadline, start, {}, lost},
        {"lease taken over", true, false, false, true, false, deadline, start, {}, lost},
        {"lease taken over, every flag", true, false, false, true, false, deadline, start, {stack, popup, rename}, lost},
        {"cancelled task, lease taken over: cancellation first", true, true, false, true, false, deadline, start + 1h,
         {}, cancelled},
        {"cancellation requested", true, false, true, true, true, deadline, start, {}, cancelled},
        {"cancellation requested, stack flag, in time", true, false, true, true, true, deadline, start, {stack}, {}},
        {"cancellation requested, popup flag, in time", true, false, true, true, true, deadline, start, {popup}, {}},
        {"cancellation requested, stack flag, late", true, false, true, true, true, deadline, deadline + 1s, {stack},
         late},
        {"cancellation requested, popup flag, lost gate", true, false, true, true, false, deadline, start, {popup}, lost},
        {"cancelled task, rename flag, late", true, true, false, true, true, deadline, deadline + 1h, {rename}, {}},
        {"deadline passed", true, false, false, true, true, deadline, deadline + 1ns, {}, late},
        {"deadline passed, rename flag", true, false, false, true, true, deadline, deadline + 1h, {rename}, {}},
        {"deadline passed, rename flag, lost gate", true, false, false, true, false, deadline, deadline + 1h, {rename},
         lost},
        {"deadline passed, stack flag only", true, false, false, true, true, deadline, deadline + 1s, {stack}, late},
        // The routing pop-up's reversal closes what the request opened, past its deadline too.
        {"cancellation requested, popup flag, late", true, false, true, true, true, deadline, deadline + 1s, {popup}, {}},
        {"deadline passed, popup flag, lost gate", true, false, false, true, false, deadline, deadline + 1s, {popup},
         lost},
        {"exactly at the deadline", true, false, false, true, true, deadline, deadline, {}, late},
        {"just before the deadline", true, false, false, true, true, deadline, deadline - 1ns, {}, {}},
    };
    for (const auto& c : cases) {
        int requestedCalls = 0;
        int ownsCalls = 0;
        int clockReads = 0;
        OperationTraceContext::Fields fields;
        // Kept apart from ownsGate because either one being false means ownership is lost: the row
        // without the gate fails although its ownsGate would answer true.
        fields.mutationGateAcquired = c.gateAcquired;
        fields.ownsGate = [&] {
            ++ownsCalls;
            return c.ownsGate;
        };
        // Stands for a request made through the context, which is separate from the task's own
        // cancellation passed as an argument.
        fields.cancellationRequested = [&] {
            ++requestedCalls;
            return c.requested;
        };
        fields.deadline = c.deadline;
        OperationTraceContext context(fields);
        auto flag = [&](CheckpointExemption e) { return c.flags.contains(e); };
        auto now = [&] {
            ++clockReads;
            return c.now;
        };
        // A null context is a valid input: unless the task is cancelled without an exemption, the
        // answer is ownershipLost.
        auto answer = SPO::evaluateAcquisitionCheckpoint(c.context ? &context : nullptr, c.taskCancelled, flag, now);
        EXPECT_EQ(answer, c.expected) << c.what;
        // The context's cancellation request is not asked once the task itself is cancelled.
        EXPECT_EQ(requestedCalls, c.context && !c.taskCancelled ? 1 : 0) << c.what;
        // Ownership is asked only of a context that acquired the gate.
        if (!c.gateAcquired) {
            EXPECT_EQ(ownsCalls, 0) << c.what;
        }
        // Reading the clock at most once means the decision rests on a single instant.
        EXPECT_LE(clockReads, 1) << c.what;
        if (!c.deadline) {
            // With no deadline there is nothing to compare, so the clock must stay untouched. The
            // rows without a context fall under this as well.
            EXPECT_EQ(clockReads, 0) << c.what;
        }
    }
}

} // namespace
} // namespace corvane
