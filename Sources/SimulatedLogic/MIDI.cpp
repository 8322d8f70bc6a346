/*
 * Connects the simulated application to the MIDI services as a client with one input and one
 * virtual source. Each received packet is turned into bytes, logged, then offered to
 * machineControl and midiKeyCommand under the mutex. receivedMIDI returns a copy of the log, and
 * sendMIDI publishes bytes from the virtual source. attachMIDI has to come first: until then
 * sendMIDI answers noConnection.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// MIDI: Logic Pro at the far end of the in-process bus. It logs what it receives, obeys MIDI
// Machine Control (locate included) and the key commands the operator has learnt; like Logic Pro,
// it answers none of them on MIDI.

namespace corvane::simlogic {

void SimulatedLogicPro::attachMIDI(std::shared_ptr<platform::MIDIServices> midi) {
    if (!midi) return;
    auto self = this;
    auto connectAll = [self, midi](platform::MIDIPortRef port, platform::MIDIEndpointRef own) {
        for (std::size_t i = 0; i < midi->numberOfSources(); ++i) {
            auto src = midi->source(i);
            // Its own virtual source is skipped, or what it sends would come back to its input.
            if (src != own) midi->portConnectSource(port, src);
        }
        (void)self;
    };
    auto client = midi->clientCreate(options_.processName, [this, midi](const platform::MIDINotification& n) {
        if (n.kind != platform::MIDINotificationKind::objectAdded) return;
        platform::MIDIPortRef port;
        platform::MIDIEndpointRef own;
        {
            // The refs are copied under the lock and the services are called after it is released.
            std::lock_guard lock(impl_->mutex.modelOnly());
            port = impl_->midiInput;
            own = impl_->midiSource;
        }
        // Port 0 means that the input is not stored yet; the connectAll call at the end of
        // attachMIDI covers the sources present by then.
        if (port == 0 || n.object == own) return;
        // The added object may be something other than a source, so it is connected only if the
        // source list has it.
        for (std::size_t i = 0; i < midi->numberOfSources(); ++i)
            if (midi->source(i) == n.object) midi->portConnectSource(port, n.object);
    });
    if (!client) return;
    auto input = midi->inputPortCreate(
        *client, "Logic Pro Input", platform::MIDIProtocol::midi1,
        [this, midi](const platform::MIDIEventList& list, platform::MIDIEndpointRef source) {
            std::string name = midi->stringProperty(source, platform::midiproperty::name).value_or("");
            for (const auto& packet : list.packets) {
                auto bytes = platform::midi1BytesFromUMPWords(packet.words);
                // Taken per packet, so logging and obeying one packet happen as one step.
                std::lock_guard lock(impl_->mutex);
                impl_->midiLog.append(MIDIReceived{bytes, name});
                impl_->machineControl(bytes);
                impl_->midiKeyCommand(bytes);
            }
        });
    auto source = midi->sourceCreate(*client, "Logic Pro Virtual Out");
    {
        // Stored before connecting; 0 stands for an input or source that could not be created.
        std::lock_guard lock(impl_->mutex.modelOnly());
        impl_->midi = midi;
        impl_->midiClient = *client;
        impl_->midiInput = input ? *input : 0;
        impl_->midiSource = source ? *source : 0;
    }
    if (input) connectAll(*input, source ? *source : 0);
}

std::vector<MIDIReceived> SimulatedLogicPro::receivedMIDI() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->midiLog.snapshot();
}

platform::MIDIStatus SimulatedLogicPro::sendMIDI(std::vector<std::uint8_t> bytes) {
    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIEndpointRef source = 0;
    {
        std::lock_guard lock(impl_->mutex.modelOnly());
        midi = impl_->midi;
        source = impl_->midiSource;
    }
    if (!midi || source == 0) return platform::MIDIStatus::noConnection;
    platform::MIDIPacket packet{0, std::move(bytes)};
    return midi->received(source, std::span<const platform::MIDIPacket>(&packet, 1));
}

// The device byte is not compared, so commands for any device are obeyed.
void SimulatedLogicPro::Impl::machineControl(const std::vector<std::uint8_t>& bytes) {
    // Locate: F0 7F <device> 06 44 06 01 hh mm ss ff sf F7, read at 25 frames per second as the Go To
    // Position dialog reads a time code.
    if (bytes.size() == 13 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x06 && bytes[4] == 0x44 &&
        bytes[5] == 0x06 && bytes[6] == 0x01 && bytes[12] == 0xF7) {
        // The mask keeps the hour's low five bits, and the subframe byte is not used. A time of 2
        // seconds and 12 frames is 2.48 seconds, which at 120 beats per minute lies 4.96 beats in.
        const double seconds = (bytes[7] & 0x1F) * 3600.0 + bytes[8] * 60.0 + bytes[9] + bytes[10] / 25.0;
        settlePlayhead();
        setPosition(static_cast<long long>(seconds * model.project.tempo / 60.0 * kTicksPerBeat));
        if (model.application.running) render();
        return;
    }
    // MIDI Machine Control: F0 7F <device> 06 <command> F7.
    if (bytes.size() == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x06 && bytes[5] == 0xF7) {
        switch (bytes[4]) {
        case 0x01: applyAction("controlbar/stop", "AXPress"); break;
        case 0x02:
        case 0x03: startPlaying(); break;
        case 0x06:
            // Set before playback starts; the command for 0x07 clears the flag and leaves playback
            // running.
            model.transport.recording = true;
            startPlaying();
            break;
        case 0x07: model.transport.recording = false; break;
        case 0x09:
            settlePlayhead();
            model.transport.playing = false;
            model.transport.paused = true;
            break;
        default: break;
        }
        if (model.application.running) render();
    }
}

} // namespace corvane::simlogic
