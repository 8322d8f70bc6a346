// The executor as the server builds it, on a simulated Logic Pro: each live step reaches its tool's
// handler with the step's own "target_ref" and answers State A inside the saga's gate lease; steps no
// owner accepts are refused with nothing pressed; writes the application ignores never answer State A.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/SagaLiveTrackReaders.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/SagaStepRoutes.hpp"
#include "Sagas/SagaLiveHost.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

TEST(SagaStepRoutes, EachLiveStepReachesItsHandlerAndStateA) {
    SagaRoutesHost f;
    const auto keys = f.issue(1, "Keys");
    const auto bass = f.issue(0, "Bass");
    auto mute = f.run(SagaRoutesHost::step(OperationID::tracksMute, keys, {{"enabled", true}, {"target_ref", bass}}));
    EXPECT_EQ(mute.state, StepResultState::stateA) << mute.detail;
    EXPECT_TRUE(f.track("Keys").mute);
    EXPECT_FALSE(f.track("Bass").mute); // the step's own reference, not the one in its params
    auto volume = f.run(SagaRoutesHost::step(OperationID::mixerSetVolume, bass, {{"value", 0.25}}));
    EXPECT_EQ(volume.state, StepResultState::stateA) << volume.detail;
    EXPECT_NEAR(f.track("Bass").volume, -96 + 0.25 * 102, 0.6);
}

TEST(SagaStepRoutes, StepsNoOwnerAcceptsAreRefusedWithNothingPressed) {
    SagaRoutesHost f;
    const auto keys = f.issue(1, "Keys");
    const auto before = f.sim.presses();
    for (auto operation : {OperationID::tracksArmOnly, OperationID::mixerSetOutputVerified}) {
        auto result = f.run(SagaRoutesHost::step(operation, keys, {{"output", "Bus 1"}}));
        EXPECT_EQ(result.state, StepResultState::stateC) << rawValue(operation);
        EXPECT_FALSE(result.writeBoundaryCrossed) << rawValue(operation);
        EXPECT_EQ(result.detail, ProductionSagaStepExecutor::notAllowlisted) << rawValue(operation);
    }
    EXPECT_EQ(f.sim.presses(), before);
}

TEST(SagaStepRoutes, IgnoredWritesNeverAnswerStateA) {
    struct Case {
        const char* part;
        const char* action;
        OperationID operation;
        json params;
    };
    const Case cases[] = {
        {"mute", "AXPress", OperationID::tracksMute, {{"enabled", true}}},
        // Every value write and detent press on the fader.
        {"volume", "", OperationID::mixerSetVolume, {{"value", 0.25}}},
    };
    for (const auto& c : cases) {
        SagaRoutesHost f;
        const auto keys = f.issue(1, "Keys");
        const auto id = f.track("Keys").id;
        f.sim.app().ignoreAction("track/" + std::to_string(id) + "/" + c.part, c.action);
        auto result = f.run(SagaRoutesHost::step(c.operation, keys, c.params));
        EXPECT_NE(result.state, StepResultState::stateA) << c.part << " " << result.detail;
        EXPECT_FALSE(f.track("Keys").mute) << c.part;
        EXPECT_EQ(f.track("Keys").volume, 0.0) << c.part;
    }
}

TEST(SagaStepRoutes, AHandEditLandsRightAfterTheStepsPress) {
    // The user moves Bass's fader right after the saga's Mute press on Keys: the next live read sees it.
    SagaRoutesHost f;
    const auto keys = f.issue(1, "Keys");
    const auto bass = f.issue(0, "Bass");
    const auto keysMute = "track/" + std::to_string(f.track("Keys").id) + "/mute";
    using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
    ASSERT_TRUE(f.sim.app().armHandEdit({HandEdit::Kind::moveFader, "Bass", "", -96, keysMute, 1, 0}));
    auto executor = SagaStepRoutes::makeProductionExecutor(f.dependencies, {});
    auto before = executor.captureBeforeState(SagaRoutesHost::step(OperationID::mixerSetVolume, bass));
    ASSERT_TRUE(before.has_value());
    EXPECT_NEAR(before->value.get<double>(), 0.5, 1e-9);
    EXPECT_EQ(f.track("Bass").volume, -45);
    auto mute = f.run(SagaRoutesHost::step(OperationID::tracksMute, keys, {{"enabled", true}}));
    EXPECT_EQ(mute.state, StepResultState::stateA) << mute.detail;
    EXPECT_EQ(f.track("Bass").volume, -96);
    auto after = executor.captureBeforeState(SagaRoutesHost::step(OperationID::mixerSetVolume, bass));
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR(after->value.get<double>(), 0.0, 1e-9);
}

} // namespace
} // namespace corvane
