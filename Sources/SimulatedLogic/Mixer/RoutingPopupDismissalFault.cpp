#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// A fault armed to land at a chosen press: from then on the strips' routing pop-ups (output and send)
// ignore AXCancel and Escape, so one opened after it stays open. The project itself is untouched.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::ignoreRoutingPopupDismissal() {
    auto& faults = model.mixer.routingPopups.faults;
    for (const auto kind : {RoutingPopupFaultKind::cancelIgnored, RoutingPopupFaultKind::escapeIgnored}) {
        RoutingPopupFault fault;
        fault.kind = kind;
        faults.push_back(fault);
    }
}

} // namespace corvane::simlogic
