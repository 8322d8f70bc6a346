// The transports over the in-process MIDI bus report what the bus did with each send: once the port
// manager has stopped (its endpoints disposed), a send fails and the transport is not ready, and the
// bus never saw the bytes.

#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Support/PrivatePortManager.hpp"

#include "Platform/MIDI/MIDIBus.hpp"
#include "Support/BoundedCall.hpp"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct BusFixture : ::testing::Test {
    std::shared_ptr<platform::MIDIBus> bus = std::make_shared<platform::MIDIBus>();
    corvane::testing::PrivatePortManager ports{bus};
    std::shared_ptr<MIDIPortManager> manager = ports.manager;
    std::vector<std::string> warnings;

    void SetUp() override {
        bus->setTrafficRecording(true);
        ASSERT_TRUE(manager->start());
    }
    MIDITransportRuntime runtime() {
        MIDITransportRuntime r;
        r.writeMayProceed = [] { return true; };
        r.traceEnabled = [] { return false; };
        r.writeStandardError = [](std::string_view) {};
        r.warn = [this](std::string_view s, std::string_view m) { warnings.push_back(std::string(s) + ": " + std::string(m)); };
        r.decoder = MIDIFeedbackDecoder::standard();
        return r;
    }
    ProductionKeyCmdTransport scripter() {
        return ProductionKeyCmdTransport(manager, ProductionKeyCmdTransport::scripterPortName, makePlatformPacketSink(bus),
                                         runtime());
    }
};

const std::uint8_t cc[] = {0xBF, 0x69, 0x40};

} // namespace

TEST_F(BusFixture, AKeyCommandSendAfterThePortManagerStoppedFailsAndTheTransportIsNotReady) {
    auto transport = scripter();
    ASSERT_TRUE(transport.send(cc));
    ASSERT_TRUE(transport.status().ready);
    const auto seen = bus->traffic().size();

    manager->stop();
    auto status = transport.status();
    EXPECT_FALSE(status.ready);
    EXPECT_EQ(status.text, "Virtual MIDI port 'Corvane-Scripter-Internal' is unavailable");

    auto sent = transport.send(cc);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().description, "MIDI port manager is not running");
    EXPECT_EQ(bus->traffic().size(), seen) << "bytes reached the bus after stop";
    status = transport.status();
    EXPECT_FALSE(status.ready);
    EXPECT_EQ(status.text,
              "Failed to create virtual MIDI port 'Corvane-Scripter-Internal': MIDI port manager is not running");

    // A manager started again gives the transport a fresh port on its next send.
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(transport.send(cc));
    EXPECT_TRUE(transport.status().ready);
    EXPECT_EQ(bus->traffic().size(), seen + 1);
}

TEST_F(BusFixture, ASendTheBusRefusesIsReportedEvenWhenThePortManagerCannotTell) {
    auto transport = scripter();
    ASSERT_TRUE(transport.prepare());
    // The endpoint vanishes behind the manager's back: only the bus's answer to the send shows it.
    auto source = bus->source(0);
    ASSERT_EQ(bus->endpointDispose(source), platform::MIDIStatus::noError);

    auto sent = transport.send(cc);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().domain, "Corvane.ProductionKeyCmdTransport");
    EXPECT_EQ(sent.error().description, "Virtual MIDI port 'Corvane-Scripter-Internal' is unavailable: the MIDI "
                                        "services refused the packet (kMIDIUnknownEndpoint)");
    EXPECT_EQ(transport.status().text, sent.error().description);
    EXPECT_FALSE(transport.status().ready);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "keycmd: KeyCmd send failed: the MIDI services refused the packet (kMIDIUnknownEndpoint)");
}

TEST_F(BusFixture, TheMackieControlTransportForgetsAPortTheBusNoLongerHas) {
    ProductionMCUTransport mcu(manager, makePlatformPacketSink(bus), runtime());
    ASSERT_TRUE(mcu.start(nullptr, nullptr, nullptr));
    mcu.send(cc);
    const auto seen = bus->traffic().size();
    ASSERT_EQ(seen, 1u);

    manager->stop();
    mcu.send(cc);
    EXPECT_FALSE(mcu.port());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "mcu: MCU send failed: the MIDI services refused the packet (kMIDIUnknownEndpoint)");
    mcu.send(cc);
    EXPECT_EQ(warnings.back(), "mcu: MCU port not started \xE2\x80\x94 dropping 3 bytes");
    EXPECT_EQ(bus->traffic().size(), seen);
}

// The manager calls the MIDI services without its lock: every endpoint it creates or disposes is
// announced to every client of the bus at once, and such a client may call the manager back.
TEST_F(BusFixture, APortManagerCallbackFromTheBusMayCallTheManagerBack) {
    std::vector<corvane::testing::BoundedCall> calls;
    std::vector<std::string> blocked;
    int announced = 0;
    auto observer = bus->clientCreate("Observer", [&](const platform::MIDINotification& note) {
        if (note.kind != platform::MIDINotificationKind::objectAdded &&
            note.kind != platform::MIDINotificationKind::objectRemoved)
            return;
        ++announced;
        if (!blocked.empty()) return; // one wait is proof enough
        auto& call = calls.emplace_back([this] { (void)manager->isOpen(MIDIPortPair{"any", 1, std::nullopt, {}}); });
        if (!call.finishedWithin()) blocked.push_back(note.kind == platform::MIDINotificationKind::objectAdded ? "create"
                                                                                                             : "stop");
    });
    ASSERT_TRUE(observer);

    ASSERT_TRUE(manager->createBidirectionalPort("Corvane-MCU-Internal", nullptr));
    ASSERT_TRUE(manager->createSendOnlyPort("Corvane-Scripter-Internal"));
    manager->stop();
    EXPECT_EQ(announced, 6); // three endpoints added, three removed
    EXPECT_TRUE(blocked.empty()) << "the manager held its lock while the bus called out during " << blocked.front();
    bus->clientDispose(*observer);
}

TEST_F(BusFixture, APairMadeWhileTheManagerStoppedIsNotHandedOut) {
    // The manager stops while it is creating a pair (seen here from the bus's announcement of the new
    // source): the pair it was making goes, and the caller is told its source could not be claimed
    // (the stop disposed of it before its stable unique ID was set).
    bool stopped = false;
    std::vector<corvane::testing::BoundedCall> calls;
    auto observer = bus->clientCreate("Observer", [&](const platform::MIDINotification& note) {
        if (stopped || note.kind != platform::MIDINotificationKind::objectAdded) return;
        stopped = true;
        auto& call = calls.emplace_back([this] { manager->stop(); });
        EXPECT_TRUE(call.finishedWithin());
    });
    ASSERT_TRUE(observer);
    auto pair = manager->createSendOnlyPort("Corvane-Scripter-Internal");
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error().description,
              "MIDI source 'Corvane-Scripter-Internal' could not claim its stable unique ID (-10842)");
    EXPECT_EQ(bus->numberOfSources(), 0u) << "the half-made pair was left on the bus";
    bus->clientDispose(*observer);
}
