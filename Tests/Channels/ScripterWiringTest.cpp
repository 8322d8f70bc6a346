// The Scripter channel over the production key-command transport and the operator approval store.

#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// A port manager whose send-only port fails until the test clears fail. A bidirectional request
// returns an error in either state, so the start below can succeed only through the send-only
// port.
struct FakePortManager : VirtualPortManaging {
    bool fail = true;
    std::expected<MIDIPortPair, MIDITransportError> createBidirectionalPort(const std::string&, MIDIReadHandler) override {
        return std::unexpected(MIDITransportError{"test", 1, "unused"});
    }
    std::expected<MIDIPortPair, MIDITransportError> createSendOnlyPort(const std::string& name) override {
        if (fail) return std::unexpected(MIDITransportError{"test", 2, "no MIDI server"});
        // Endpoint 7 is an arbitrary mark that the delivery check looks for, and the missing
        // second endpoint fits a port that only sends.
        return MIDIPortPair{name, 7, std::nullopt, MIDIPortMode::sendOnly};
    }
};

} // namespace

TEST(ScripterWiring, HealthFollowsThePortAndTheApprovalFile) {
    ScopedChannelLogSink quiet([](ChannelLogLevel, std::string_view, std::string_view) {});
    // The process id keeps test processes that run at the same time out of each other's approval
    // files.
    fs::path dir = fs::temp_directory_path() / ("corvane-scripter-" + std::to_string(::getpid()));
    // Process ids are reused, so a directory left by an earlier run could otherwise bring in an
    // old approval.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto store = std::make_shared<ManualValidationStore>(dir / "operator-approvals.json");
    auto ports = std::make_shared<FakePortManager>();
    // The packet sink captures this by reference, so it is declared before the transport and is
    // destroyed after it.
    std::vector<std::pair<MIDIEndpointRef, std::vector<std::uint8_t>>> delivered;
    MIDITransportRuntime runtime;
    runtime.writeMayProceed = [] { return true; };
    runtime.traceEnabled = [] { return false; };
    runtime.writeStandardError = [](std::string_view) {};
    runtime.warn = [](std::string_view, std::string_view) {};
    auto transport = std::make_shared<ProductionKeyCmdTransport>(
        ports, ProductionKeyCmdTransport::scripterPortName,
        [&](MIDIEndpointRef endpoint, std::span<const std::uint8_t> bytes) -> std::expected<void, MIDITransportError> {
            // The bytes are a view that belongs to the sender, so they are copied before the sink
            // returns.
            delivered.emplace_back(endpoint, std::vector(bytes.begin(), bytes.end()));
            return {};
        },
        runtime);
    ScripterChannel channel(ChannelsLive::scripterTransport(transport), ChannelsLive::scripterApproval(store));

    // Asked before start, health reports that no port was prepared and does not create one itself;
    // fail is still true, and a creation attempt would show a different detail.
    auto h = channel.healthCheck();
    EXPECT_EQ(h.detail, "Virtual MIDI port 'Corvane-Scripter-Internal' has not been prepared");
    auto started = channel.start();
    ASSERT_FALSE(started);
    // The start error is the manager's bare message, while the health detail below puts the port
    // name in front of the same message.
    EXPECT_EQ(started.error().description, "no MIDI server");
    EXPECT_EQ(channel.healthCheck().detail, "Failed to create virtual MIDI port 'Corvane-Scripter-Internal': no MIDI server");

    // The failure is not final: the same channel and transport start successfully once the manager
    // can create the port.
    ports->fail = false;
    ASSERT_TRUE(channel.start());
    h = channel.healthCheck();
    EXPECT_EQ(h.verificationStatus, ChannelVerificationStatus::manualValidationRequired);
    // A recorded skip is an entry in the store but not an approval, so the status must not change.
    ASSERT_TRUE(store->recordSkip(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_EQ(channel.healthCheck().verificationStatus, ChannelVerificationStatus::manualValidationRequired);
    ASSERT_TRUE(store->record(ManualValidationChannel::scripter, std::string("checked the insert")));
    // The running channel notices the approval without a restart, which shows that health consults
    // the store anew.
    EXPECT_TRUE(channel.healthCheck().ready());

    ASSERT_TRUE(channel.execute("plugin.set_param", {{"param", "3"}, {"value", "0.5"}}).isSuccess());
    ASSERT_EQ(delivered.size(), 1u);
    // The write goes to the endpoint that the manager returned when the port was created.
    EXPECT_EQ(delivered[0].first, 7u);
    EXPECT_EQ(delivered[0].second, (std::vector<std::uint8_t>{0xBF, 105, 64}));

    // Withdrawing the approval takes effect on the next health check, just as granting it did.
    ASSERT_TRUE(store->revoke(ManualValidationChannel::scripter));
    EXPECT_FALSE(channel.healthCheck().ready());
    fs::remove_all(dir);
}
