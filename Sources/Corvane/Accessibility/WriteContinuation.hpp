#pragma once

// May the current request still take its next writing step? Every interface writer asks before
// each press, click or value write. Cancellation, a cancellation request on the request's trace
// context, a passed deadline and the loss of the mutation gate stop it; a bound write exemption
// lets restoration work finish after a cancellation or a passed deadline, never after the gate
// was lost.

#include <functional>
#include <utility>

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

namespace corvane {

bool operationMayContinueWriting();
bool operationMustStopWriting();

namespace ExactTrackNameAdapter {

// How a name writer posted its events, kept so that focus can later be restored the same way.
struct NameFocusTransport {
    AXMouseHelper::Runtime mouse;
    std::function<bool()> canPostEvents;
};

// The write exemption bound on this thread (false outside any binding). It is the acquisition
// checkpoint's `temporaryRenameInProgress`: one flag, which the checkpoint reads too.
bool writeExemption();

// Binds the write exemption for the life of the scope.
class WriteExemptionScope {
  public:
    WriteExemptionScope();
    WriteExemptionScope(const WriteExemptionScope&) = delete;
    WriteExemptionScope& operator=(const WriteExemptionScope&) = delete;

  private:
    SessionPopulationObservation::ExemptionScope scope_;
};

// Runs `operation` on the calling thread (there is no main actor to hop to) as a task of its own that
// the caller awaits, with the write exemption bound, and answers its result; the bindings end whether
// it returns or throws. The caller's cancellation does not reach that task, so readers that stop a
// cancelled task let the restoration through; the request's cancellation request and deadline are
// lifted by the exemption, and a lost mutation gate still stops it everywhere.
template <class Operation> auto withWriteExemption(Operation&& operation) {
    SessionPopulationObservation::AwaitedTaskScope task;
    WriteExemptionScope scope;
    return std::forward<Operation>(operation)();
}

} // namespace ExactTrackNameAdapter

} // namespace corvane
