/*
 * Wires the Mackie channel to a simulated host so that a test can run an operation and then
 * inspect both the bytes sent and the simulated mixer. An operation goes from run() to the
 * channel, through RigTransport, which logs it, and on through the production transport and the
 * private ports to the host's MIDI bus. Answers come back through the sinks handed over in
 * start(). The host and the cache's wall clock share one seconds value, which the channel's sleep
 * callback moves on. Construction order matters: host, ports, cache and transport have to exist
 * before the channel that uses them, and the destructor stops the channel before the ports.
 */
#pragma once
// The Mackie Control channel against the simulated Logic Pro's surface peer, on virtual time: the
// channel's pause advances the clock and lets the peer deliver what is due.

#include "Corvane/Accessibility/Mixer/MCUTrackReadback.hpp"
#include "Corvane/Channels/Mackie/MCUChannel.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"
#include "Corvane/State/MCUCacheSurface.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/PrivatePortManager.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace mackietest {

using namespace corvane;

/// The production transport over an in-process port manager, with a census the test sets.
class RigTransport final : public MCUTransport {
  public:
    RigTransport(std::shared_ptr<MIDIPortManager> ports,
                 std::shared_ptr<platform::MIDIServices> midi)
        : transport_(std::make_shared<ProductionMCUTransport>(ports, makePlatformPacketSink(midi))) {}
    std::expected<void, std::string> start(EventSink e, DropSink d, DropSink b) override {
        // Counted before the outcome is known, so a failed start is included.
        ++starts;
        auto started = transport_->start(std::move(e), std::move(d), std::move(b));
        if (!started)
            return std::unexpected(started.error().description);
        return {};
    }
    void send(std::span<const std::uint8_t> bytes) override {
        // Copied because a span does not own its bytes, and logged before forwarding so that the
        // entry already exists while the production transport handles the message.
        sent.emplace_back(bytes.begin(), bytes.end());
        transport_->send(bytes);
    }
    void stop() override { transport_->stop(); }
    VirtualMIDIEndpointCensus census(const std::string&) override { return censusAnswer; }

    VirtualMIDIEndpointCensus censusAnswer = VirtualMIDIEndpointCensus::observed(1, false);
    std::vector<std::vector<std::uint8_t>> sent;
    int starts = 0;

  private:
    std::shared_ptr<ProductionMCUTransport> transport_;
};

// Ids and names count from one while the vector counts from zero: mixerOf(2) gives ids 1 and 2,
// "Trk 1" and "Trk 2", and nextId 3. Zero tracks leaves an empty list with nextId 1.
inline simlogic::Model mixerOf(int tracks) {
    auto model = simlogic::demoScene();
    model.tracks.clear();
    for (int i = 0; i < tracks; ++i) {
        simlogic::Track t;
        t.id = static_cast<std::uint64_t>(i + 1);
        t.name = "Trk " + std::to_string(i + 1);
        t.type = simlogic::TrackType::audio;
        model.tracks.push_back(t);
    }
    model.nextId = static_cast<std::uint64_t>(tracks + 1);
    return model;
}

// The sleep and environment callbacks capture this, so a Rig has to stay where it was built. The
// unique_ptr member rules out copying and the declared destructor rules out an implicit move.
struct Rig {
    // Read by the channel's feedback thread while the test thread moves it on.
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1000.0);
    std::shared_ptr<std::atomic<std::int64_t>> ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::unique_ptr<corvane::testing::PrivatePortManager> privatePorts;
    std::shared_ptr<MIDIPortManager> ports;
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<RigTransport> transport;
    std::shared_ptr<MCUChannel> channel;
    // Looked up at the moment of each query, so a test can add a setting after the rig is built. A
    // name not in the map reads as unset; the real process environment is not consulted.
    std::map<std::string, std::string> environment;
    int sleeps = 0;
    // Runs at each of the channel's pauses, before the peer delivers what is due.
    std::function<void()> duringSleep;

    /// Read-backs through the simulated Logic Pro's track headers, as production reads them.
    struct HeaderReadback {};

    // The readback is passed as nullopt because the last flag makes the main constructor install
    // interfaceReadback() instead.
    Rig(int tracks, HeaderReadback) : Rig(tracks, std::nullopt, true, true) {}

    // With startChannel false the ports are running but the channel is not, and the test has to
    // start it. When headerReadback is true it replaces any readback passed in.
    explicit Rig(int tracks, std::optional<MCUChannel::AXReadback> readback = std::nullopt,
                 bool startChannel = true, bool headerReadback = false) {
        simlogic::SimulatedLogicOptions options;
        auto s = seconds;
        options.clock = [s] { return s->load(); };
        host = std::make_shared<simlogic::SimulatedHost>(mixerOf(tracks), options);
        privatePorts = std::make_unique<corvane::testing::PrivatePortManager>(host->midiBus());
        ports = privatePorts->manager;
        // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(ports->start().has_value());
        // Every reading of the wall clock moves it on a microsecond, so an echo handled right after a
        // send is stamped after it, as on a real machine.
        auto t = ticks;
        // The steady clock stays real; the wall clock alone is virtual. With seconds at 1000.0 the
        // first reading is Date{} plus 1000 s and 1 microsecond.
        cache = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); },
                                        [s, t] {
                                            return Date{} +
                                                   std::chrono::duration_cast<Date::duration>(
                                                       std::chrono::duration<double>(s->load())) +
                                                   std::chrono::microseconds(++*t);
                                        });
        transport = std::make_shared<RigTransport>(ports, host->midiBus());
        MCUChannel::Runtime runtime;
        runtime.transport = transport;
        runtime.surface = std::make_shared<MCUCacheSurface>(cache);
        runtime.axReadback = std::move(readback);
        if (headerReadback)
            runtime.axReadback = interfaceReadback();
        runtime.settleFeedbackBeforeReads = true;
        // No real time passes here. A 250 ms pause takes seconds from 1000.0 to 1000.25, and the
        // pump comes after that step so that the peer works with the new time.
        runtime.sleep = [this](std::chrono::milliseconds d) {
            ++sleeps;
            if (duringSleep)
                duringSleep();
            seconds->fetch_add(static_cast<double>(d.count()) / 1000.0);
            host->mackie()->pump();
        };
        runtime.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto it = environment.find(name);
            if (it == environment.end())
                return std::nullopt;
            return it->second;
        };
        channel = std::make_shared<MCUChannel>(std::move(runtime));
        if (startChannel) {
            EXPECT_TRUE(channel->start().has_value());
            channel->settleFeedback();
        }
    }
    // The channel stops while the ports, the clock and the callbacks into this object still exist,
    // since members are destroyed after this body.
    ~Rig() {
        if (channel)
            channel->stop();
        ports->stop();
    }

    /// The production read-backs over the simulated Logic Pro's interface.
    MCUChannel::AXReadback interfaceReadback() {
        auto logic = host->logic();
        auto lookups = AXLogicProElements::Runtime::make(
            [logic]() -> std::optional<std::int32_t> { return logic->pid(); },
            AXHelpers::Runtime::live(host->tree()));
        // The window list comes from the same simulated host as the element tree, so both describe
        // one application.
        lookups.onScreenWindowList = HostPlatform::fromPlatformHost(host).onScreenWindowList;
        return MCUTrackReadback::make(lookups);
    }

    simlogic::MackiePeer& peer() { return *host->mackie(); }
    // A zero-based copy: track(0) is "Trk 1" with id 1, and later changes do not show in it. An
    // index outside the list throws std::out_of_range.
    simlogic::Track track(int index) {
        return host->logic()->snapshot().tracks.at(static_cast<std::size_t>(index));
    }

    ChannelResult run(const std::string& op, ChannelParams params = {}) {
        return channel->execute(op, params);
    }
    // Counts Note On messages for the two bank buttons at full velocity, so a release with
    // velocity 0 adds nothing. The log covers the rig's whole life, so compare two readings to
    // measure one operation.
    std::size_t bankPresses() const {
        std::size_t n = 0;
        for (const auto& m : transport->sent)
            if (m.size() == 3 && m[0] == 0x90 && (m[1] == 0x2E || m[1] == 0x2F) && m[2] == 0x7F)
                ++n;
        return n;
    }
};

inline nlohmann::json body(const ChannelResult& result) {
    return nlohmann::json::parse(result.text);
}

} // namespace mackietest
