/*
 * Turns a transport error into one string: a prefix chosen by the kind, then the detail, with the
 * exit status between them for a non-zero exit.
 */
#include "Corvane/Qualification/Transport/QualificationTransportError.hpp"

namespace corvane {

std::string QualificationTransportError::description() const {
    switch (kind) {
    case Kind::requestTimeout: return "qualification_transport_timeout:" + detail;
    // Status 3 with the text "boom" gives "qualification_transport_nonzero_exit:3:boom".
    case Kind::nonZeroExit: return "qualification_transport_nonzero_exit:" + std::to_string(status) + ":" + detail;
    case Kind::malformedFrame: return "qualification_transport_malformed_frame:" + detail;
    case Kind::closedPipe: return "qualification_transport_closed_pipe:" + detail;
    case Kind::launchFailed: return "qualification_transport_launch_failed:" + detail;
    case Kind::protocolViolation: return "qualification_transport_protocol_violation:" + detail;
    case Kind::shutdownTimeout:
        return detail.empty() ? "qualification_transport_shutdown_timeout"
                              : "qualification_transport_shutdown_timeout:late answer to " + detail;
    }
    // Reached only when kind holds a value outside the enumerators, since each of those returns
    // above.
    return {};
}

} // namespace corvane
