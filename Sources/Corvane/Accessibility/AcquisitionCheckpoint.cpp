/*
 * Decides whether an owned step may go on, using thread-local state: a cancellation function, a
 * cancellation-only flag and a depth for each exemption. Scope objects change that state when
 * built and put the earlier values back when destroyed, so they must end in reverse order on the
 * thread that built them. The checkpoint functions combine this state with the current trace
 * context and leave the verdict to the rule template, except where cancellation-only work has no
 * context.
 */
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

#include <array>
#include <utility>

#include "Corvane/Accessibility/AcquisitionCheckpointRule.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::SessionPopulationObservation {

namespace {
// Must cover each CheckpointExemption value, because the enum value is the array index, and must
// match the bitset size in CheckpointTaskLocals.
constexpr std::size_t kExemptionCount = 3;
thread_local CancellationFunction boundCancelled;
thread_local bool cancellationOnlyBound = false;
// Depths instead of flags let scopes of one exemption nest: two scopes give 2, and the end of the
// inner one leaves 1, still bound.
thread_local std::array<int, kExemptionCount> exemptionDepth{};

bool cancellationExempt() {
    for (int depth : exemptionDepth)
        if (depth > 0) return true;
    return false;
}
} // namespace

ExemptionScope::ExemptionScope(CheckpointExemption exemption) : exemption_(exemption) {
    ++exemptionDepth[static_cast<std::size_t>(exemption_)];
}
ExemptionScope::~ExemptionScope() { --exemptionDepth[static_cast<std::size_t>(exemption_)]; }
bool exemptionBound(CheckpointExemption exemption) { return exemptionDepth[static_cast<std::size_t>(exemption)] > 0; }

const char* acquisitionErrorName(AcquisitionError error) {
    switch (error) {
    case AcquisitionError::cancelled: return "cancelled";
    case AcquisitionError::deadline: return "deadline";
    case AcquisitionError::ownershipLost: return "ownershipLost";
    case AcquisitionError::pollerStopped: return "pollerStopped";
    case AcquisitionError::textEditing: return "textEditing";
    }
    return "unknown";
}

// The new function replaces the outer one and is not chained to it, so the outer cancellation goes
// unseen until this scope ends.
TaskCancellationScope::TaskCancellationScope(CancellationFunction cancelled)
    : previous_(std::exchange(boundCancelled, std::move(cancelled))) {}
TaskCancellationScope::~TaskCancellationScope() { boundCancelled = std::move(previous_); }

CancellationOnlyScope::CancellationOnlyScope(CancellationFunction cancelled)
    : task_(std::move(cancelled)), previous_(std::exchange(cancellationOnlyBound, true)) {}
CancellationOnlyScope::~CancellationOnlyScope() { cancellationOnlyBound = previous_; }

// The context and the task function are bound by members and released with this object. The flag
// and the depths are plain copies that the Scope destructor must write back itself.
struct CheckpointTaskLocals::Scope::Saved {
    explicit Saved(const CheckpointTaskLocals& locals) : context(locals.context), task(locals.cancelled) {}
    OperationTraceContext::Binding context;
    TaskCancellationScope task;
    bool cancellationOnly = false;
    std::array<int, kExemptionCount> exemptions{};
};

CheckpointTaskLocals CheckpointTaskLocals::capture() {
    CheckpointTaskLocals locals;
    locals.context = OperationTraceContext::current();
    locals.cancelled = boundCancelled;
    locals.cancellationOnly = cancellationOnlyBound;
    // Only whether an exemption is bound is kept, so a depth of 2 is captured as true and bound
    // again as 1.
    for (std::size_t i = 0; i < kExemptionCount; ++i)
        locals.exemptions[i] = exemptionDepth[i] > 0;
    return locals;
}

CheckpointTaskLocals::Scope::Scope(const CheckpointTaskLocals& locals) : saved_(std::make_unique<Saved>(locals)) {
    saved_->cancellationOnly = std::exchange(cancellationOnlyBound, locals.cancellationOnly);
    saved_->exemptions = exemptionDepth;
    // Overwrites the depths instead of adding to them, so an exemption bound here but not at
    // capture is lifted until the scope ends.
    for (std::size_t i = 0; i < kExemptionCount; ++i)
        exemptionDepth[i] = locals.exemptions[i] ? 1 : 0;
}

CheckpointTaskLocals::Scope::~Scope() {
    cancellationOnlyBound = saved_->cancellationOnly;
    exemptionDepth = saved_->exemptions;
}

// A moved-from std::function has an unspecified value, so it is cleared explicitly to make the
// task read as not cancelled.
AwaitedTaskScope::AwaitedTaskScope() : previousCancelled_(std::move(boundCancelled)) { boundCancelled = {}; }
AwaitedTaskScope::~AwaitedTaskScope() { boundCancelled = std::move(previousCancelled_); }

bool isCurrentTaskCancelled() { return boundCancelled && boundCancelled(); }

std::optional<AcquisitionError> checkPopulationAcquisitionCancellation() {
    // Clean-up bound under an exemption goes on after a cancellation, as at the general checkpoint.
    if (cancellationExempt()) return std::nullopt;
    if (isCurrentTaskCancelled()) return AcquisitionError::cancelled;
    // The request's own cancellation, asked by its client, stops the read as well.
    if (auto context = OperationTraceContext::current(); context && context->cancellationRequested())
        return AcquisitionError::cancelled;
    return std::nullopt;
}

std::optional<AcquisitionError> checkAcquisitionCheckpoint() {
    // The context stays alive for the calls into its closures.
    const auto context = OperationTraceContext::current();
    if (!context && cancellationOnlyBound) return checkPopulationAcquisitionCancellation();
    const auto* bound = context.get();
    // The clock closure dereferences the context, which may be null here. That holds because the
    // rule returns for a null context before it reaches the deadline.
    return evaluateAcquisitionCheckpoint(
        bound, isCurrentTaskCancelled(), [](CheckpointExemption flag) { return exemptionBound(flag); },
        [bound] { return bound->now(); });
}

} // namespace corvane::SessionPopulationObservation
