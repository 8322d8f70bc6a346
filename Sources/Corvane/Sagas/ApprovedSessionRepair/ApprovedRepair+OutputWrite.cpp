// The repair's one routed output write: the ordinary verified output operation, run on exactly the
// strip and pair the repair holds, under the repair, with its crossing of the write boundary recorded
// against the request's trace. While the writer's pop-up is open the bound hook proves the footprint.

#include <string>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

ToolResult ApprovedRepair::dispatchOutputWrite(const Pair& pair, ChannelRouter& router, std::int64_t index,
                                               const OutputAssignment& destination,
                                               const OutputAssignment& expectedCurrent) {
    // Bound outermost first; the scopes end in the reverse order when the route returns.
    AXMixerStripBinding::HeldBindingScope heldStrip(pair.strip);
    AXMixerStripBinding::HeldSelectionPairScope heldPair(pair);
    Binding active(record_);
    std::optional<TraceID> trace;
    if (const auto context = OperationTraceContext::current())
        trace = context->currentTraceID();
    const ChannelResult answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        return router.route("mixer.set_output_verified",
                            {{"index", std::to_string(index)},
                             {"destination", destination.canonicalText()},
                             {"expected_current", expectedCurrent.canonicalText()}});
    });
    return makeToolResult(answer.text, !answer.isSuccess());
}

bool ApprovedRepair::checkOutputWriteFootprint(const Pair& pair, const OutputAssignment& expectedCurrent,
                                               const AXElement& element) {
    return checkProtectedFootprint(pair, expectedCurrent, element);
}

OutputFootprintCheck ApprovedRepair::outputWriteHook(const Pair& pair,
                                                     const OutputAssignment& expectedCurrent) {
    // The repair outlives every binding of its hook (the output step binds it for the dispatch only).
    return [this, pair, expectedCurrent](const AXElement& element) {
        return checkOutputWriteFootprint(pair, expectedCurrent, element);
    };
}

} // namespace corvane::ApprovedSessionRepair
