#pragma once

// The acquisition checkpoint that every owned interface step passes first. It holds no state: it
// decides over what the current task carries, the request's `OperationTraceContext` (bound by the
// code that runs the request), the task's own cancellation and the clean-up exemption flags. No
// context never passes, reads included; work that runs outside every request (the state poller's
// own passes) binds a cancellation-only scope instead and is stopped by its cancellation alone.

#include <bitset>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class OperationTraceContext;

namespace SessionPopulationObservation {

enum class AcquisitionError { cancelled, deadline, ownershipLost, pollerStopped, textEditing };

const char* acquisitionErrorName(AcquisitionError error);

// Answers true when the current unit of work was cancelled.
using CancellationFunction = std::function<bool()>;

// Binds the current task's cancellation (a worker's or a loop's own stop) for the life of the scope.
class TaskCancellationScope {
  public:
    explicit TaskCancellationScope(CancellationFunction cancelled);
    ~TaskCancellationScope();
    TaskCancellationScope(const TaskCancellationScope&) = delete;
    TaskCancellationScope& operator=(const TaskCancellationScope&) = delete;

  private:
    CancellationFunction previous_;
};

// Work that runs outside every request (no request context can be bound for it, so the full
// checkpoint could only answer `ownershipLost`): while no context is bound, the checkpoint answers
// its task's cancellation alone. A request context bound inside the scope is decided by the rule.
class CancellationOnlyScope {
  public:
    explicit CancellationOnlyScope(CancellationFunction cancelled);
    ~CancellationOnlyScope();
    CancellationOnlyScope(const CancellationOnlyScope&) = delete;
    CancellationOnlyScope& operator=(const CancellationOnlyScope&) = delete;

  private:
    TaskCancellationScope task_;
    bool previous_;
};

// Work its caller awaits as a task of its own: the caller's cancellation does not reach it, while the
// bound checkpoint and the request's context still do. For the life of the scope.
class AwaitedTaskScope {
public:
    AwaitedTaskScope();
    ~AwaitedTaskScope();
    AwaitedTaskScope(const AwaitedTaskScope&) = delete;
    AwaitedTaskScope& operator=(const AwaitedTaskScope&) = delete;

private:
    CancellationFunction previousCancelled_;
};

// Clean-up that must finish after its request was cancelled binds one of these for its own run.
// Every flag exempts from cancellation; the temporary rename's also outlasts the deadline. None
// exempts from a lost mutation gate.
enum class CheckpointExemption {
    // The restoration of an owned observation navigation (track stacks, the revealed Mixer).
    trackStackRestorationInProgress,
    outputPopupReversalInProgress,
    temporaryRenameInProgress
};
class ExemptionScope {
  public:
    explicit ExemptionScope(CheckpointExemption exemption);
    ~ExemptionScope();
    ExemptionScope(const ExemptionScope&) = delete;
    ExemptionScope& operator=(const ExemptionScope&) = delete;

  private:
    CheckpointExemption exemption_;
};
bool exemptionBound(CheckpointExemption exemption);

// What the checkpoint reads from the current thread, captured so that work moved to another thread
// is decided as it would have been on the thread that moved it.
struct CheckpointTaskLocals {
    std::shared_ptr<OperationTraceContext> context;
    CancellationFunction cancelled;
    bool cancellationOnly = false;
    std::bitset<3> exemptions;

    static CheckpointTaskLocals capture();

    // Binds the captured values on the current thread for the scope's life.
    class Scope {
      public:
        explicit Scope(const CheckpointTaskLocals& locals);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };
};

// The full checkpoint over the current task: cancellation, then ownership of the mutation gate, then
// the deadline on the context's clock, with the bound exemptions applied. Allocates nothing.
std::optional<AcquisitionError> checkAcquisitionCheckpoint();
// Only the cancellation part: `cancelled` when the task was cancelled or its request's context asks
// for a cancellation.
std::optional<AcquisitionError> checkPopulationAcquisitionCancellation();
// Whether the current unit of work was cancelled.
bool isCurrentTaskCancelled();

} // namespace SessionPopulationObservation

} // namespace corvane
