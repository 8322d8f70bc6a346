#pragma once

// The CoreMIDI channel: routed operations become MIDI messages out of the engine's internal source
// "Corvane-MIDI-Internal". Nothing it sends can be read back, so a success never claims that Logic
// Pro acted.

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/MIDI/MIDIEngine.hpp"
#include "Corvane/Channels/MIDI/MIDIPortManager.hpp"
#include "Corvane/Channels/MIDI/TimedNotes.hpp"

#include <atomic>
#include <condition_variable>

namespace corvane {

class CoreMIDIChannel final : public Channel {
public:
    struct PortListing {
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
    };
    struct Runtime {
        std::shared_ptr<MIDIEngine> engine;
        std::shared_ptr<MIDIPortManager> portManager; // absent: no ports made on request
        std::function<PortListing()> listEndpoints;
        MIDIClock clock;
        /// Whether the calling request was cancelled (its waits then end at once).
        std::function<bool()> requestCancelled;
    };

    explicit CoreMIDIChannel(Runtime runtime);

    ChannelID id() const override { return ChannelID::coreMIDI; }
    std::expected<void, ChannelStartError> start() override;
    /// Pending note-offs of calls in flight go out at once before the engine stops.
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    /// Every endpoint's display name, else its name, else "Unnamed MIDI Endpoint", in index order.
    static PortListing listPlatformEndpoints(platform::MIDIServices& midi);
    static std::string sanitizePortName(std::string_view name);
    static std::optional<std::vector<std::uint8_t>> parseLocateTime(std::string_view text);
    // The hex tokens of a SysEx text: "0x" prefixes dropped, commas and any Unicode white space or
    // line break separating them.
    static std::vector<std::string> sysExHexTokens(std::string_view text);
    static std::expected<std::vector<std::uint8_t>, std::string> parseSysExHex(std::string_view text);

private:
    ChannelResult run(const std::string& operation, const ChannelParams& params);
    ChannelResult sendNote(const std::string& operation, const ChannelParams& params);
    ChannelResult sendChord(const std::string& operation, const ChannelParams& params);
    ChannelResult playSequence(const std::string& operation, const ChannelParams& params);
    ChannelResult stepInput(const std::string& operation, const ChannelParams& params);
    ChannelResult createVirtualPort(const std::string& operation, const ChannelParams& params);
    bool interrupted() const;
    void wait(std::uint64_t milliseconds);

    Runtime runtime_;
    std::atomic<bool> stopping_{false};
    std::mutex callsMutex_;
    std::condition_variable callsDone_;
    int callsInFlight_ = 0;
};

} // namespace corvane
