#include "Corvane/Accessibility/WriteContinuation.hpp"

#include <chrono>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace {
thread_local bool boundWriteExemption = false;
} // namespace

namespace ExactTrackNameAdapter {

bool writeExemption() {
    return boundWriteExemption;
}

WriteExemptionScope::WriteExemptionScope() : previous_(boundWriteExemption) {
    boundWriteExemption = true;
}
WriteExemptionScope::~WriteExemptionScope() {
    boundWriteExemption = previous_;
}

} // namespace ExactTrackNameAdapter

bool operationMayContinueWriting() {
    if (SessionPopulationObservation::isCurrentTaskCancelled() && !ExactTrackNameAdapter::writeExemption())
        return false;
    auto context = OperationTraceContext::current();
    if (!context)
        return true;
    if (context->cancellationRequested() && !ExactTrackNameAdapter::writeExemption())
        return false;
    // The exemption never lifts this: a request that lost the mutation gate does not write.
    if (!context->ownsGate())
        return false;
    const auto& deadline = context->deadline();
    if (!deadline)
        return true;
    if (std::chrono::steady_clock::now() >= *deadline)
        return ExactTrackNameAdapter::writeExemption();
    return true;
}

bool operationMustStopWriting() {
    return !operationMayContinueWriting();
}

} // namespace corvane
