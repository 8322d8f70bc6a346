// The Mixer tool's master volume and bank through the Mackie Control channel to the simulated
// surface peer: what reaches Logic Pro, and a peer that stays silent is not taken for agreement.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "MackieRig.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mackietest {
namespace {

using nlohmann::json;

// Compares whole messages: bytes split over two sends, or joined with others in one, do not match.
bool sentMessage(const Rig& rig, const std::vector<std::uint8_t>& message) {
    return std::find(rig.transport->sent.begin(), rig.transport->sent.end(), message) != rig.transport->sent.end();
}

struct ToolRig {
    Rig rig{16};
    ChannelRouter router;
    VerifiedOpGate gate;
    ToolRig() {
        router.registerChannel(rig.channel);
        // Set after the rig has already started the channel; the lookup happens per query, so it
        // still applies. The value reappears in the reason "echo_timeout_1000ms".
        rig.environment["MCU_ECHO_TIMEOUT_MS"] = "1000";
    }
    json call(const std::string& command, const json& params) {
        MixerDispatcher::Runtime runtime;
        runtime.gate = &gate;
        return json::parse(MixerDispatcher::handle(command, params, router, runtime).text);
    }
};

TEST(MixerToolThroughMackie, MasterVolumeAndBankReachThePeer) {
    ToolRig t;
    auto master = t.call("set_master_volume", {{"value", 0.75}});
    EXPECT_EQ(master["state"], "A") << master;
    // Pitch bend on the ninth MIDI channel, low seven bits first: 0x5F * 128 + 0x7F = 12287, which
    // is 0.75 of 16383 rounded down.
    EXPECT_TRUE(sentMessage(t.rig, {0xE8, 0x7F, 0x5F}));

    auto bank = t.call("bank", {{"direction", "right"}, {"count", 1}});
    EXPECT_EQ(bank["success"], true) << bank;
    // One bank is eight tracks, so the window over the 16 tracks starts at 8. The next call leaves
    // out count and still moves one bank back.
    EXPECT_EQ(t.rig.peer().windowStart(), 8);
    t.call("bank", {{"direction", "left"}});
    EXPECT_EQ(t.rig.peer().windowStart(), 0);
}

TEST(MixerToolThroughMackie, ASilentPeerLeavesMasterVolumeUnverified) {
    ToolRig t;
    t.rig.peer().setSilent(true);
    // Passes "volume" where the test above passes "value", so both parameter names are exercised.
    auto master = t.call("set_master_volume", {{"volume", 0.75}});
    EXPECT_EQ(master["state"], "B") << master;
    EXPECT_EQ(master["reason"], "echo_timeout_1000ms");
    EXPECT_FALSE(master.contains("target_ref"));
}

} // namespace
} // namespace mackietest
