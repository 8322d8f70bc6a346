// The live acquisition checkpoint over what the current thread carries: the request bound as the
// server binds one, the task's cancellation and the exemption flags; the cancellation-only scope of
// work outside every request; the task-locals carried to another thread; no allocation on the
// passing path.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace {
// Allocations made on this thread while counting.
thread_local bool countingAllocations = false;
thread_local int allocationsCounted = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) ++allocationsCounted;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's buffer takes it), so every scalar allocation and its
// release go through the same pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (countingAllocations) ++allocationsCounted;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace corvane {
namespace {

namespace SPO = SessionPopulationObservation;
using SPO::AcquisitionError;
using SPO::CheckpointExemption;
using testsupport::GateHoldingRequest;

TEST(AcquisitionCheckpoint, TheLiveCheckDecidesOverTheBoundRequest) {
    struct Case {
        const char* what;
        std::function<std::optional<AcquisitionError>()> run;
        std::optional<AcquisitionError> expected;
    };
    const Case cases[] = {
        {"no request bound", [] { return SPO::checkAcquisitionCheckpoint(); }, AcquisitionError::ownershipLost},
        {"a request without the gate (a gate-less read)",
         [] {
             OperationTraceContext::Fields fields;
             fields.mutationGateAcquired = false;
             fields.ownsGate = [] { return true; };
             OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::ownershipLost},
        {"a gate-holding request", [] {
             GateHoldingRequest request;
             return SPO::checkAcquisitionCheckpoint();
         }, std::nullopt},
        {"cancelled by its client",
         [] {
             GateHoldingRequest request;
             request.requestCancellation();
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::cancelled},
        {"its lease taken over",
         [] {
             GateHoldingRequest request;
             request.takeOverLease();
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::ownershipLost},
        {"its virtual clock one step before the deadline",
         [] {
             GateHoldingRequest request;
             request.reachDeadline();
             request.advance(-std::chrono::nanoseconds(1));
             return SPO::checkAcquisitionCheckpoint();
         },
         std::nullopt},
        {"its virtual clock at the deadline",
         [] {
             GateHoldingRequest request;
             request.reachDeadline();
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::deadline},
        {"the task cancelled, no request bound",
         [] {
             SPO::TaskCancellationScope task([] { return true; });
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::cancelled},
        {"the task cancelled, a restoration flag, no request bound",
         [] {
             SPO::TaskCancellationScope task([] { return true; });
             SPO::ExemptionScope flag(CheckpointExemption::trackStackRestorationInProgress);
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::ownershipLost},
        {"cancelled, the pop-up reversal flag",
         [] {
             GateHoldingRequest request;
             request.requestCancellation();
             SPO::ExemptionScope flag(CheckpointExemption::outputPopupReversalInProgress);
             return SPO::checkAcquisitionCheckpoint();
         },
         std::nullopt},
        {"cancelled and late, the restoration flag",
         [] {
             GateHoldingRequest request;
             request.requestCancellation();
             request.reachDeadline();
             SPO::ExemptionScope flag(CheckpointExemption::trackStackRestorationInProgress);
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::deadline},
        {"cancelled and late, the temporary rename flag",
         [] {
             GateHoldingRequest request;
             request.requestCancellation();
             request.reachDeadline();
             SPO::ExemptionScope flag(CheckpointExemption::temporaryRenameInProgress);
             return SPO::checkAcquisitionCheckpoint();
         },
         std::nullopt},
        {"the lease taken over, the temporary rename flag",
         [] {
             GateHoldingRequest request;
             request.takeOverLease();
             SPO::ExemptionScope flag(CheckpointExemption::temporaryRenameInProgress);
             return SPO::checkAcquisitionCheckpoint();
         },
         AcquisitionError::ownershipLost},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
    EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), AcquisitionError::ownershipLost) << "every binding ended";
}

TEST(AcquisitionCheckpoint, WorkOutsideEveryRequestIsStoppedByItsCancellationAlone) {
    bool cancelled = false;
    {
        SPO::CancellationOnlyScope loop([&] { return cancelled; });
        EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), std::nullopt);
        cancelled = true;
        EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), AcquisitionError::cancelled);
        cancelled = false;
        {
            // A request bound inside the scope is decided by the full rule again.
            GateHoldingRequest request;
            request.takeOverLease();
            EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), AcquisitionError::ownershipLost);
        }
        EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), std::nullopt);
    }
    EXPECT_EQ(SPO::checkAcquisitionCheckpoint(), AcquisitionError::ownershipLost) << "the scope ended";
    EXPECT_FALSE(SPO::isCurrentTaskCancelled());
}

TEST(AcquisitionCheckpoint, WorkMovedToAnotherThreadCarriesItsTaskLocals) {
    std::atomic<bool> cancelled = false;
    auto onAnotherThread = [](const std::optional<SPO::CheckpointTaskLocals>& locals, bool underFlag) {
        return std::async(std::launch::async, [locals, underFlag] {
                   std::optional<SPO::CheckpointTaskLocals::Scope> scope;
                   if (locals) scope.emplace(*locals);
                   return std::pair(SPO::checkAcquisitionCheckpoint(),
                                    SPO::exemptionBound(CheckpointExemption::temporaryRenameInProgress) == underFlag);
               })
            .get();
    };
    {
        GateHoldingRequest request;
        EXPECT_EQ(onAnotherThread(std::nullopt, false).first, AcquisitionError::ownershipLost)
            << "nothing carried: no request there";
        EXPECT_EQ(onAnotherThread(SPO::CheckpointTaskLocals::capture(), false), std::pair(std::optional<AcquisitionError>{}, true));
        SPO::TaskCancellationScope task([&] { return cancelled.load(); });
        const auto locals = SPO::CheckpointTaskLocals::capture();
        cancelled = true;
        EXPECT_EQ(onAnotherThread(locals, false).first, AcquisitionError::cancelled) << "the task's own cancellation";
        request.reachDeadline();
        SPO::ExemptionScope rename(CheckpointExemption::temporaryRenameInProgress);
        EXPECT_EQ(onAnotherThread(SPO::CheckpointTaskLocals::capture(), true),
                  std::pair(std::optional<AcquisitionError>{}, true))
            << "the rename flag lifts cancellation and deadline there too";
        request.takeOverLease();
        EXPECT_EQ(onAnotherThread(SPO::CheckpointTaskLocals::capture(), true).first, AcquisitionError::ownershipLost);
    }
    cancelled = false;
    SPO::CancellationOnlyScope loop([&] { return cancelled.load(); });
    EXPECT_EQ(onAnotherThread(SPO::CheckpointTaskLocals::capture(), false).first, std::nullopt)
        << "the cancellation-only scope is carried too";
    EXPECT_FALSE(SPO::exemptionBound(CheckpointExemption::temporaryRenameInProgress)) << "the flags are restored";
}

TEST(AcquisitionCheckpoint, ThePassingPathAllocatesNothing) {
    GateHoldingRequest request;
    SPO::TaskCancellationScope task([] { return false; });
    ASSERT_EQ(SPO::checkAcquisitionCheckpoint(), std::nullopt);
    countingAllocations = true;
    ::operator delete(::operator new(16));
    countingAllocations = false;
    ASSERT_EQ(allocationsCounted, 1) << "the counter sees this thread's allocations";
    allocationsCounted = 0;
    countingAllocations = true;
    std::optional<AcquisitionError> answer;
    for (int i = 0; i < 100 && !answer; ++i)
        answer = SPO::checkAcquisitionCheckpoint();
    countingAllocations = false;
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(allocationsCounted, 0);
}

} // namespace
} // namespace corvane
