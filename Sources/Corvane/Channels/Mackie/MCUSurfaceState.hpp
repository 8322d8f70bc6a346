#pragma once

// What the Mackie Control channel reads and writes of the server's state cache: the surface's
// connection, the strip echoes, the solo and select LEDs and the display rows. The cache lives in a
// layer above the channels, so the channel holds this interface and the server hands it the
// cache-backed one.

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Core/Host/VirtualMIDIEndpointCensus.hpp"
#include "Corvane/Core/JSONHelpers.hpp" // Date

namespace corvane {

struct MCUConnectionRecord {
    bool isConnected = false;
    bool registeredAsDevice = false;
    std::optional<Date> lastFeedbackAt;
    std::string portName;
    VirtualMIDIEndpointCensus portCensus;

    /// Whole milliseconds from the last feedback to `at` (0 when below one), or nothing.
    std::optional<std::int64_t> millisecondsSinceLastFeedback(Date at) const;
};

/// A cached echo: the value and when feedback last wrote it.
struct MCUEchoReading {
    std::optional<double> value;
    std::optional<Date> updatedAt;
};

struct MCUUpperRowReading {
    std::string row;
    std::uint64_t sequence = 0; // upper-row writes since the server started; 0: never received
};

class MCUSurfaceState {
  public:
    virtual ~MCUSurfaceState() = default;

    /// The clock the echo times are stamped with.
    virtual Date now() = 0;

    virtual MCUConnectionRecord connection() = 0;
    /// Feedback arrived: connected, stamped, registered when the port has a name.
    virtual void noteFeedback() = 0;
    /// The record written at start: not connected, no feedback, this port and census.
    virtual void resetConnection(const std::string& portName, const VirtualMIDIEndpointCensus& census) = 0;
    virtual void setPortCensus(const VirtualMIDIEndpointCensus& census) = 0;
    virtual void markDisconnected() = 0;

    virtual void markSelectedTrack(std::int64_t index) = 0;
    virtual void deselectTrack(std::int64_t index) = 0;
    virtual void setTrackSoloed(std::int64_t index, bool soloed) = 0;

    virtual void updateStripVolume(std::int64_t index, double volume) = 0;
    virtual void updateStripPan(std::int64_t index, double pan) = 0;
    /// The master fader has a slot of its own: it is no track's strip.
    virtual void updateMasterVolume(double volume) = 0;
    virtual MCUEchoReading faderReading(std::int64_t index) = 0;
    virtual MCUEchoReading panReading(std::int64_t index) = 0;
    virtual MCUEchoReading masterReading() = 0;

    virtual void writeDisplay(bool upperRow, const std::string& text, int offset) = 0;
    /// The upper row and its write counter, read together.
    virtual MCUUpperRowReading upperRow() = 0;
};

} // namespace corvane
