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

// Runs `operation` on the calling thread with the write exemption bound (there is no main actor
// to hop to) and answers its result; the binding ends whether it returns or throws.
template <class Operation> auto withWriteExemption(Operation&& operation) {
    WriteExemptionScope scope;
    return std::forward<Operation>(operation)();
}

} // namespace ExactTrackNameAdapter

} // namespace corvane
