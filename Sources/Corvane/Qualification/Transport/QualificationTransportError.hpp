#pragma once

// Every failure of the qualification transport: a fixed prefix followed directly by its detail.

#include <cstdint>
#include <string>

namespace corvane {

struct QualificationTransportError {
    enum class Kind { requestTimeout, nonZeroExit, malformedFrame, closedPipe, launchFailed, protocolViolation, shutdownTimeout };

    Kind kind = Kind::protocolViolation;
    // The phase, the detail or, for a non-zero exit, the standard error text.
    std::string detail;
    std::int32_t status = 0; // non-zero exit only

    static QualificationTransportError requestTimeout(std::string phase) { return {Kind::requestTimeout, std::move(phase), 0}; }
    static QualificationTransportError nonZeroExit(std::int32_t status, std::string stderrText) {
        return {Kind::nonZeroExit, std::move(stderrText), status};
    }
    static QualificationTransportError malformedFrame(std::string detail) { return {Kind::malformedFrame, std::move(detail), 0}; }
    static QualificationTransportError closedPipe(std::string phase) { return {Kind::closedPipe, std::move(phase), 0}; }
    static QualificationTransportError launchFailed(std::string detail) { return {Kind::launchFailed, std::move(detail), 0}; }
    static QualificationTransportError protocolViolation(std::string detail) {
        return {Kind::protocolViolation, std::move(detail), 0};
    }
    /// `late`, when given, names the requests still unanswered when the child had to be stopped.
    static QualificationTransportError shutdownTimeout(std::string late = {}) { return {Kind::shutdownTimeout, std::move(late), 0}; }

    std::string description() const;
    friend bool operator==(const QualificationTransportError&, const QualificationTransportError&) = default;
};

} // namespace corvane
