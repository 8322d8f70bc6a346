#pragma once

// Logic Pro key commands the operator has bound (MIDI Learn) to control changes on channel 16 of
// "Corvane-KeyCmd-Internal": a press is the controller at 127, then at 0. The same port carries the
// seven direct sends ("midi.*.keycmd"). Ready for key commands only once the operator approved it.

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/MIDI/TimedNotes.hpp"
#include "Corvane/Channels/ScripterChannel.hpp"

#include <atomic>
#include <condition_variable>
#include <map>

namespace corvane {

class MIDIKeyCommandsChannel final : public Channel {
public:
    using Transport = ScripterChannel::Transport;
    using ApprovalCheck = ScripterChannel::ApprovalCheck;
    static constexpr std::uint8_t keyCmdWireChannel = 15;

    struct Runtime {
        Transport transport;
        ApprovalCheck isApproved;
        MIDIClock clock;
        std::function<bool()> requestCancelled;
    };

    explicit MIDIKeyCommandsChannel(Runtime runtime);

    static const std::map<std::string, std::uint8_t>& mappingTable();

    ChannelID id() const override { return ChannelID::midiKeyCommands; }
    std::expected<void, ChannelStartError> start() override;
    /// Pending note-offs of direct sends in flight go out at once.
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

private:
    ChannelResult executeDirectSend(const std::string& operation, const ChannelParams& params);
    ChannelResult sendNote(const std::string& operation, const ChannelParams& params);
    ChannelResult sendChord(const std::string& operation, const ChannelParams& params);
    ChannelResult playSequence(const std::string& operation, const ChannelParams& params);
    std::expected<void, std::string> send(std::initializer_list<std::uint8_t> bytes);
    bool interrupted() const;
    void wait(std::uint64_t milliseconds);

    Runtime runtime_;
    std::atomic<bool> stopping_{false};
    std::mutex callsMutex_;
    std::condition_variable callsDone_;
    int callsInFlight_ = 0;
};

} // namespace corvane
