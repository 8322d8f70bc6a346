// The Scripter channel over the production transport, the port manager and the in-process bus, with
// the simulated Logic Pro at the far end: once the port manager has stopped, a parameter write is
// refused and reaches nobody, instead of being claimed as sent.

#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Support/PrivatePortManager.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;

// The same write is made twice, before and after the manager stops, so the stop is the one thing
// that can explain the different answers.
TEST(ScripterSendStatus, AWriteAfterThePortManagerStoppedIsRefusedAndNotClaimed) {
    ScopedChannelLogSink quiet([](ChannelLogLevel, std::string_view, std::string_view) {});
    auto host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    host->setTestRecording(true);
    corvane::testing::PrivatePortManager ports(host->midi());
    auto manager = ports.manager;
    ASSERT_TRUE(manager->start());
    MIDITransportRuntime runtime;
    // The write gate stays open throughout, so the refusal further down cannot come from it.
    runtime.writeMayProceed = [] { return true; };
    runtime.traceEnabled = [] { return false; };
    runtime.writeStandardError = [](std::string_view) {};
    runtime.warn = [](std::string_view, std::string_view) {};
    auto transport = std::make_shared<ProductionKeyCmdTransport>(manager, ProductionKeyCmdTransport::scripterPortName,
                                                                 makePlatformPacketSink(host->midi()), runtime);
    // Approval is fixed to yes, which leaves the port as the deciding factor for readiness.
    ScripterChannel channel(ChannelsLive::scripterTransport(transport), [] { return true; });
    ASSERT_TRUE(channel.start());
    ASSERT_TRUE(channel.healthCheck().ready());

    const ChannelParams write{{"param", "3"}, {"value", "0.5"}};
    ASSERT_TRUE(channel.execute("plugin.set_param", write).isSuccess());
    // This one message is the reference count for the check after the refused write.
    ASSERT_EQ(host->logic()->receivedMIDI().size(), 1u);
    // Controller 102 + 3 = 105, and 0.5 becomes 64.
    EXPECT_EQ(host->logic()->receivedMIDI()[0].bytes, (std::vector<std::uint8_t>{0xBF, 105, 64}));

    manager->stop();
    // Health is asked before another write is tried, so the channel has to learn of the stop from
    // the port's state and not from a failed send.
    auto health = channel.healthCheck();
    EXPECT_FALSE(health.available);
    EXPECT_EQ(health.detail, "Virtual MIDI port 'Corvane-Scripter-Internal' is unavailable");

    auto refused = channel.execute("plugin.set_param", write);
    // Reporting success here would claim a parameter change that nobody received.
    ASSERT_FALSE(refused.isSuccess()) << refused.text;
    auto answer = nlohmann::json::parse(refused.text);
    EXPECT_EQ(answer["error"], "port_unavailable") << refused.text;
    EXPECT_EQ(answer["state"], "C") << refused.text;
    // The manager's own reason must survive the way up through the transport and the channel into
    // the reply.
    EXPECT_NE(refused.text.find("MIDI port manager is not running"), std::string::npos) << refused.text;
    // Still 1, the message from before the stop: the refusal is compared with what arrived at the
    // far end, not just with the reply text.
    EXPECT_EQ(host->logic()->receivedMIDI().size(), 1u) << "Logic Pro heard a write reported as refused";
    // The refused attempt must not make the port look available again.
    EXPECT_FALSE(channel.healthCheck().available);
}
