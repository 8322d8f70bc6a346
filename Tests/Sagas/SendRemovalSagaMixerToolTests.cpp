// The Mixer tool's send output command under a saga step, on a recording channel: unbound, the
// retained pair is used as for any other caller; a bound pair that no longer names the proven strip,
// disagrees with the retained pair or comes with a renewal of another strip is refused before anything
// is routed. (The bound pair taking effect is shown on the simulated Logic Pro, in SendRemovalSagaTests.)

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Mixer/MixerDispatcherFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::sendremovaltool {
namespace {

using testing::MixerRig;
using json = nlohmann::json;
using HeldPair = AXMixerStripBinding::HeldPair;

json removalParams(const std::string& reference) {
    return {{"target_ref", reference},
            {"ordinal", 1},
            {"destination", {{"kind", "no_send"}}},
            {"expected_current", {{"kind", "stereo_output"}}},
            {"replace_existing", true}};
}

TEST(SendRemovalSagaMixerTool, TheSagasHeldPairIsUsedWhileItNamesTheStripElseTheRetainedOne) {
    struct Case {
        const char* name;
        bool retained;              // the cache retains the strip's own pair
        std::optional<int> heldRow; // the saga step's pair: the strip with this track row
        bool heldOnOtherStrip = false;
        bool renewal = false;       // a renewal whose original is not the proven strip
        bool refused;
        std::optional<int> routedRow; // the track row of the pair the write was routed with
    };
    const std::vector<Case> cases{
        {"unbound, the retained pair", true, std::nullopt, false, false, false, 0},
        {"bound to another track than the retained pair", true, 1, false, false, true, std::nullopt},
        {"bound to another strip", false, 0, true, false, true, std::nullopt},
        {"bound with a renewal of another strip", false, 0, false, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        if (c.retained) rig.retained = rig.pairOfStrip();
        const auto reference = rig.mixRef();
        std::shared_ptr<HeldPair> held;
        if (c.heldRow) {
            auto strip = rig.strip;
            if (c.heldOnOtherStrip) strip.strip = rig.scene.bind(1).header;
            held = std::make_shared<HeldPair>(HeldPair{rig.scene.bind(static_cast<std::size_t>(*c.heldRow)), strip, "saga"});
        }
        std::shared_ptr<AccessibilityChannel::OriginalHeaderSourceRenewal> renewal;
        if (c.renewal && held) {
            auto other = rig.strip;
            other.strip = rig.scene.bind(1).header;
            renewal = std::make_shared<AccessibilityChannel::OriginalHeaderSourceRenewal>(
                AccessibilityChannel::OriginalHeaderSourceRenewal{*held, 0, other, held->track, nullptr, {}});
        }
        std::optional<testsupport::GateHoldingRequest> saga;
        if (c.heldRow) saga.emplace(); // the held pair's own proofs pass the acquisition checkpoint
        SagaExecution::sagaSendHeldPair::Scope pairScope(held);
        SagaExecution::sagaSendSourceRenewal::Scope renewalScope(renewal);
        auto body = json::parse(rig.call("set_send_output_verified", removalParams(reference)).text);
        EXPECT_FALSE(rig.gate.inProgress());
        if (c.refused) {
            EXPECT_EQ(body["error"], "stale_target_reference") << body;
            EXPECT_EQ(body["target_ref"], reference);
            EXPECT_EQ(body["write_attempted"], false);
            EXPECT_TRUE(rig.ax->seen().empty());
            continue;
        }
        const auto seen = rig.ax->seen();
        ASSERT_EQ(seen.size(), 1u) << body;
        const auto& routed = seen[0].pair;
        ASSERT_TRUE(routed) << body;
        EXPECT_TRUE(routed->track.equals(rig.scene.bind(static_cast<std::size_t>(*c.routedRow))));
        EXPECT_EQ(routed->source, c.heldRow ? "saga" : "census") << "whose pair was routed";
    }
}

} // namespace
} // namespace corvane::sendremovaltool
