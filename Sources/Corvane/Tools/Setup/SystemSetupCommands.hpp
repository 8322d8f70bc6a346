#pragma once

// The logic_system setup commands "setup_control_surface" and "setup_arm_key": consent first, then
// the setup drive, then the result with the setup's evidence merged in.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "Corvane/Accessibility/Setup/ControlSurfaceSetup.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace corvane {
struct HandlerDependencies;
}

namespace corvane::SystemDispatcher {

struct ControlSurfaceSetupFront {
    // Starts the Mackie Control channel on demand; an error text when it cannot.
    std::function<std::optional<std::string>()> ensureMCUStarted;
    // The cached Mackie Control connection state.
    std::function<MCUConnectionState()> connection;
    // The drive with consent and the production runtime.
    std::function<ControlSurfaceSetup::DriveOutcome()> runDrive;
    std::function<void(double seconds)> sleep;
};

ToolResult setupControlSurface(const nlohmann::json& params, const ControlSurfaceSetupFront& front);
// Polls the connection for feedback later than `baseline`: at once, then after each 250 ms pause, 20
// pauses in all.
ControlSurfaceSetup::EffectVerdict awaitMCUEffect(const std::optional<Date>& baseline,
                                                  const std::function<MCUConnectionState()>& connection,
                                                  const std::function<void(double seconds)>& sleep);
ToolResult controlSurfaceOutcomeResult(const ControlSurfaceSetup::Outcome& outcome);

struct ArmKeySetupFront {
    std::function<std::optional<std::string>(const char* name)> environment;
    std::function<ArmKeyCommandSetup::Outcome(bool consent, std::uint16_t keyCode, std::uint64_t flags)>
        runArmKeySetup;
};

ToolResult setupArmKey(const nlohmann::json& params, const ArmKeySetupFront& front);
ToolResult armKeyOutcomeResult(const ArmKeyCommandSetup::Outcome& outcome, std::uint16_t keyCode,
                               std::uint64_t flags);

// The production runners and fronts.
ControlSurfaceSetup::DriveOutcome runMCUSetup(bool consent);
ArmKeyCommandSetup::Outcome runArmKeySetup(bool consent, std::uint16_t keyCode, std::uint64_t flags);
ControlSurfaceSetupFront liveControlSurfaceSetupFront(const HandlerDependencies& dependencies);
ArmKeySetupFront liveArmKeySetupFront();

// The locale code of Logic's interface as its menu bar reads: nothing when the menu bar cannot be
// read, "und" when it reads in a language this server has no table for.
std::optional<std::string> menuBarLocale(const AXLogicProElements::Runtime& elements);

} // namespace corvane::SystemDispatcher
