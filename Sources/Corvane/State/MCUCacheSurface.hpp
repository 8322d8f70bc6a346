#pragma once

// The Mackie Control channel's view of the state cache: its connection, echoes, LEDs and display
// rows, each read or written in one turn of the cache.

#include <memory>

#include "Corvane/Channels/Mackie/MCUSurfaceState.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane {

class MCUCacheSurface final : public MCUSurfaceState {
  public:
    explicit MCUCacheSurface(std::shared_ptr<StateCache> cache) : cache_(std::move(cache)) {}

    Date now() override;
    MCUConnectionRecord connection() override;
    void noteFeedback() override;
    void resetConnection(const std::string& portName, const VirtualMIDIEndpointCensus& census) override;
    void setPortCensus(const VirtualMIDIEndpointCensus& census) override;
    void markDisconnected() override;
    void markSelectedTrack(std::int64_t index) override;
    void deselectTrack(std::int64_t index) override;
    void setTrackSoloed(std::int64_t index, bool soloed) override;
    void updateStripVolume(std::int64_t index, double volume) override;
    void updateStripPan(std::int64_t index, double pan) override;
    void updateMasterVolume(double volume) override;
    MCUEchoReading faderReading(std::int64_t index) override;
    MCUEchoReading panReading(std::int64_t index) override;
    MCUEchoReading masterReading() override;
    void writeDisplay(bool upperRow, const std::string& text, int offset) override;
    MCUUpperRowReading upperRow() override;

  private:
    std::shared_ptr<StateCache> cache_;
};

} // namespace corvane
