/*
 * Adapts the shared StateCache to the surface interface by passing one lambda per call to
 * isolated. Connection writers copy the current state or start a fresh one, change it and hand it
 * back through updateMCUConnection. Where a method changes a track or the master fader directly,
 * it also bumps the revision of that cache section.
 */
#include "Corvane/State/MCUCacheSurface.hpp"

namespace corvane {
namespace {

MCUConnectionRecord toRecord(const MCUConnectionState& s) {
    return {s.isConnected, s.registeredAsDevice, s.lastFeedbackAt, s.portName, s.portCensus};
}

} // namespace

using Isolated = StateCache::Isolated;

Date MCUCacheSurface::now() {
    return cache_->now();
}

MCUConnectionRecord MCUCacheSurface::connection() {
    return cache_->isolated([](Isolated& s) { return toRecord(s.mcuConnection); });
}

// Incoming feedback is what turns a connection on: resetConnection leaves a default state behind,
// and this call then stamps the time from the cache's clock and sets isConnected.
void MCUCacheSurface::noteFeedback() {
    cache_->isolated([](Isolated& s) {
        auto connection = s.mcuConnection;
        connection.lastFeedbackAt = s.now();
        connection.isConnected = true;
        // Without a port name, feedback leaves registeredAsDevice as it was.
        if (!connection.portName.empty())
            connection.registeredAsDevice = true;
        s.updateMCUConnection(connection);
    });
}

// Starts from a default state instead of a copy, so the flags and feedback time of the previous
// connection do not carry over to the new port.
void MCUCacheSurface::resetConnection(const std::string& portName, const VirtualMIDIEndpointCensus& census) {
    cache_->isolated([&](Isolated& s) {
        MCUConnectionState connection;
        connection.portName = portName;
        connection.portCensus = census;
        s.updateMCUConnection(connection);
    });
}

void MCUCacheSurface::setPortCensus(const VirtualMIDIEndpointCensus& census) {
    cache_->isolated([&](Isolated& s) {
        auto connection = s.mcuConnection;
        connection.portCensus = census;
        s.updateMCUConnection(connection);
    });
}

// Clears isConnected alone; port name, census, registration and last feedback time stay, and the
// next noteFeedback connects again.
void MCUCacheSurface::markDisconnected() {
    cache_->isolated([](Isolated& s) {
        auto connection = s.mcuConnection;
        connection.isConnected = false;
        s.updateMCUConnection(connection);
    });
}

void MCUCacheSurface::markSelectedTrack(std::int64_t index) {
    cache_->isolated([&](Isolated& s) { s.markSelectedTrack(index); });
}

void MCUCacheSurface::deselectTrack(std::int64_t index) {
    cache_->isolated([&](Isolated& s) {
        s.ensureTrackPlaceholders(index);
        // The bounds are tested even after placeholders were requested, so a negative index, or
        // one the list still does not cover, changes nothing and bumps no revision. With 8 tracks,
        // 7 passes and 8 is refused.
        if (index < 0 || index >= static_cast<std::int64_t>(s.tracks.size()))
            return;
        s.tracks[static_cast<std::size_t>(index)].isSelected = false;
        s.tracks[static_cast<std::size_t>(index)].selectionReadback.reset();
        s.bumpSectionRevision(CacheSectionID::tracks);
    });
}

void MCUCacheSurface::setTrackSoloed(std::int64_t index, bool soloed) {
    cache_->isolated([&](Isolated& s) {
        s.ensureTrackPlaceholders(index);
        if (index < 0 || index >= static_cast<std::int64_t>(s.tracks.size()))
            return;
        s.tracks[static_cast<std::size_t>(index)].isSoloed = soloed;
        s.bumpSectionRevision(CacheSectionID::tracks);
    });
}

void MCUCacheSurface::updateStripVolume(std::int64_t index, double volume) {
    cache_->isolated([&](Isolated& s) { s.updateStripVolume(index, volume); });
}

void MCUCacheSurface::updateStripPan(std::int64_t index, double pan) {
    cache_->isolated([&](Isolated& s) { s.updateStripPan(index, pan); });
}

void MCUCacheSurface::updateMasterVolume(double volume) {
    // Volume and time change in the same turn, so masterReading cannot pair a new volume with an
    // old time.
    cache_->isolated([&](Isolated& s) {
        s.mcuMasterVolume = volume;
        s.mcuMasterFaderUpdatedAt = s.now();
        s.bumpSectionRevision(CacheSectionID::mixer);
    });
}

MCUEchoReading MCUCacheSurface::faderReading(std::int64_t index) {
    auto r = cache_->isolated([&](Isolated& s) { return s.faderUpdatedAtIndex(index); });
    return {r.first, r.second};
}

MCUEchoReading MCUCacheSurface::panReading(std::int64_t index) {
    auto r = cache_->isolated([&](Isolated& s) { return s.panUpdatedAtIndex(index); });
    return {r.first, r.second};
}

MCUEchoReading MCUCacheSurface::masterReading() {
    return cache_->isolated([](Isolated& s) {
        return MCUEchoReading{s.mcuMasterVolume, s.mcuMasterFaderUpdatedAt};
    });
}

void MCUCacheSurface::writeDisplay(bool upperRow, const std::string& text, int offset) {
    cache_->isolated([&](Isolated& s) { s.writeMCUDisplay(upperRow, text, offset); });
}

MCUUpperRowReading MCUCacheSurface::upperRow() {
    // The row and its write sequence are taken together, so the number belongs to the text it is
    // returned with.
    return cache_->isolated([](Isolated& s) {
        return MCUUpperRowReading{s.mcuDisplay.upperRow, s.mcuUpperRowWriteSequence};
    });
}

} // namespace corvane
