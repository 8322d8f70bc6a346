// The production transports over the production port manager and the in-process bus: what they send
// leaves from their virtual source, feedback reaches the Mackie Control transport, oversized received
// packets are dropped and counted, and a manager that could not start leaves the transports unready.

#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "MIDI/MIDITestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Starts from the live runtime and swaps two hooks: tracing is off, and a warning's second
// argument is appended to the caller's vector while the first is ignored. The hook keeps a
// reference to that vector, so it has to outlive the transports given this runtime.
MIDITransportRuntime quietRuntime(std::vector<std::string>& warnings) {
    MIDITransportRuntime r = MIDITransportRuntime::live();
    r.traceEnabled = [] { return false; };
    r.warn = [&warnings](std::string_view, std::string_view m) { warnings.emplace_back(m); };
    return r;
}

TEST(TransportsOverBus, TransportsTalkOverTheInProcessBus) {
    miditest::BusWorld world;
    auto manager = std::make_shared<MIDIPortManager>(world.portRuntime());
    ASSERT_TRUE(manager->start());
    std::vector<std::string> warnings;
    auto sink = makePlatformPacketSink(world.bus);

    ProductionMCUTransport mcu(manager, sink, quietRuntime(warnings));
    std::vector<MIDIFeedbackEvent> events;
    ASSERT_TRUE(mcu.start([&](const MIDIFeedbackEvent& e) { events.push_back(e); }, nullptr, nullptr));
    auto pair = mcu.port();
    ASSERT_TRUE(pair && pair->destination);

    // Pitch bend on channel 1, low seven bits first: (0x40 << 7) | 0x00 = 8192, the centre
    // position.
    const std::uint8_t fader[] = {0xE0, 0x00, 0x40};
    mcu.send(fader);
    auto traffic = world.bus->traffic();
    ASSERT_FALSE(traffic.empty());
    // The record names the pair's own source and is not marked as a send, which tells published
    // traffic from the output-port send() used for the feedback below.
    EXPECT_EQ(traffic.back().endpoint, pair->source);
    EXPECT_FALSE(traffic.back().viaSend);
    EXPECT_EQ(traffic.back().bytes, (std::vector<std::uint8_t>{0xE0, 0x00, 0x40}));

    // Logic Pro's side sends feedback to our destination.
    auto logic = world.bus->clientCreate("Logic Pro", nullptr);
    ASSERT_TRUE(logic);
    auto out = world.bus->outputPortCreate(*logic, "out");
    ASSERT_TRUE(out);
    std::vector<platform::MIDIPacket> packets{{0, {0x90, 0x5E, 0x7F}}};
    ASSERT_EQ(world.bus->send(*out, *pair->destination, packets), platform::MIDIStatus::noError);
    // Checked with no wait after send(), so the bus has to run the feedback callback before send()
    // returns.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes, (std::vector<std::uint8_t>{0x90, 0x5E, 0x7F}));

    ProductionKeyCmdTransport keys(manager, ProductionKeyCmdTransport::keyCommandPortName, sink, quietRuntime(warnings));
    // Controller 1 at 127 on channel 16 (0xB0 | 15). No prepare() comes first, so send() alone has
    // to bring the port up.
    const std::uint8_t cc[] = {0xBF, 0x01, 0x7F};
    ASSERT_TRUE(keys.send(cc));
    EXPECT_EQ(world.bus->traffic().back().bytes, (std::vector<std::uint8_t>{0xBF, 0x01, 0x7F}));
    EXPECT_TRUE(keys.status().ready);

    // A name already used in the other mode is refused rather than handed out twice.
    EXPECT_FALSE(manager->createSendOnlyPort(ProductionMCUTransport::portName));
    manager->stop();
}

TEST(TransportsOverBus, OversizedReceivedPacketsAreDroppedAndCounted) {
    platform::MIDIEventList list;
    list.packets.push_back({0, {0x20905E7F}});
    list.packets.push_back({0, std::vector<std::uint32_t>(65, 0x20905E7F)});
    list.packets.push_back({0, {0x20905E7F}});
    auto storage = eventListStorage(list);
    ProductionMCUTransport::FeedbackSink sink;
    int delivered = 0;
    std::vector<std::int64_t> dropped;
    sink.eventSink = [&](const MIDIFeedbackEvent&) { ++delivered; };
    sink.ingressDropSink = [&](std::int64_t n) { dropped.push_back(n); };
    std::vector<std::string> warnings;
    ProductionMCUTransport::handleIncoming({3, storage}, sink, quietRuntime(warnings));
    // Three packets go in and one event comes out: an ordinary packet is lost together with the
    // 65-word one, and the loss is reported in a single call as 2, not once per packet.
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(dropped, (std::vector<std::int64_t>{2}));
}

TEST(TransportsOverBus, FailuresWhenTheMIDIServerIsAway) {
    miditest::BusWorld world;
    // Has to precede start(), which is expected to fail because of it.
    world.bus->setServerAvailable(false);
    auto manager = std::make_shared<MIDIPortManager>(world.portRuntime());
    EXPECT_FALSE(manager->start());
    std::vector<std::string> warnings;
    ProductionKeyCmdTransport keys(manager, ProductionKeyCmdTransport::scripterPortName,
                                   makePlatformPacketSink(world.bus), quietRuntime(warnings));
    EXPECT_FALSE(keys.prepare());
    EXPECT_EQ(keys.status().text,
              "Failed to create virtual MIDI port 'Corvane-Scripter-Internal': MIDI port manager is not running");
    // The failed prepare() warns once, and reading the status adds no second warning. Both texts
    // end in the manager's own reason.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "KeyCmd port creation failed: MIDI port manager is not running");
}

} // namespace
