// The production runners of the two setups, over the live platform host (the simulated Logic Pro
// with the demo project): the real closures post, type, read and wait.

#include <gtest/gtest.h>

#include "Corvane/Tools/Setup/SystemSetupCommands.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;

namespace {

// Gives null when the live host is not the simulated one, so each test asserts the pointer before
// using it.
std::shared_ptr<simlogic::SimulatedHost> liveHost() {
    return std::dynamic_pointer_cast<simlogic::SimulatedHost>(platform::PlatformHost::live());
}

// Used in failure messages: a failed run shows its stage and hint, any other outcome only its
// position in the variant.
std::string describe(const ArmKeyCommandSetup::Outcome& outcome) {
    if (auto* f = std::get_if<ArmKeyCommandSetup::Failed>(&outcome)) return f->stage + ": " + f->hint;
    return "outcome " + std::to_string(outcome.index());
}

} // namespace

// The two runs share one host, and the second relies on the chord the first one assigned.
TEST(LiveSetupRunners, ArmKeySetupAssignsThenFindsTheMappingInPlace) {
    auto host = liveHost();
    ASSERT_TRUE(host);
    // No record-enable chord set up yet: the setup under test is what assigns one.
    host->logic()->mutate([](simlogic::Model& m) { m.ui.armKey = simlogic::InterfaceState::ArmKey::unmapped; });
    constexpr std::uint64_t ctrlShift = ArmKeyCommandSetup::kControl | ArmKeyCommandSetup::kShift;
    auto first = SystemDispatcher::runArmKeySetup(true, ArmKeyCommandSetup::kKeyE, ctrlShift);
    ASSERT_TRUE(std::holds_alternative<ArmKeyCommandSetup::ConfiguredAndVerified>(first)) << describe(first);
    // The setup has to clean up after itself: the window it opened is closed and learn mode is off
    // again.
    auto model = host->logic()->snapshot();
    EXPECT_FALSE(model.keyCommands.open);
    EXPECT_FALSE(model.keyCommands.learn);
    // Stays false both when the command is missing and when it holds another chord, so one check
    // covers both.
    bool assigned = false;
    for (const auto& c : model.keyCommands.commands)
        if (c.name == "Toggle Track Record Enable")
            assigned = c.chord == std::pair<std::uint16_t, std::uint64_t>{ArmKeyCommandSetup::kKeyE, ctrlShift};
    EXPECT_TRUE(assigned);

    auto again = SystemDispatcher::runArmKeySetup(true, ArmKeyCommandSetup::kKeyE, ctrlShift);
    EXPECT_TRUE(std::holds_alternative<ArmKeyCommandSetup::AlreadyConfigured>(again)) << describe(again);
}

TEST(LiveSetupRunners, ControlSurfaceDriveInstallsAndBinds) {
    auto host = liveHost();
    ASSERT_TRUE(host);
    auto drive = SystemDispatcher::runMCUSetup(true);
    // Any other outcome leaves this null, even one that reports an existing binding. The host must
    // therefore start without the control surface, or the test fails.
    auto* configured = std::get_if<ControlSurfaceSetup::Configured>(&drive);
    ASSERT_TRUE(configured) << (std::holds_alternative<ControlSurfaceSetup::Failed>(drive)
                                    ? std::get<ControlSurfaceSetup::Failed>(drive).hint
                                    : std::string("other outcome"));
    EXPECT_EQ(configured->evidence.writeSource, ControlSurfaceSetup::WriteSource::deviceInstalled);
    // Both ports have to be bound, not just the model installed, and the setup window must be
    // closed again.
    const auto cs = host->logic()->snapshot().controlSurfaces;
    EXPECT_EQ(cs.installedModel, "Mackie Control");
    EXPECT_EQ(cs.outputPort, "Corvane-MCU-Internal");
    EXPECT_EQ(cs.inputPort, "Corvane-MCU-Internal");
    EXPECT_FALSE(cs.setupOpen);
}
