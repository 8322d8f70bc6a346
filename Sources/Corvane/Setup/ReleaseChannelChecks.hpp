#pragma once
// The running executable (path, executable bit, version), its release integrity (signature,
// quarantine), the channels that need a manual setup in Logic Pro, and the click path.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

inline constexpr std::string_view mcuInternalPortName = "Corvane-MCU-Internal";

Check checkBinaryPath(const std::optional<std::string>& executablePath, const Runtime& runtime);
Check checkBinaryExecutable(const std::optional<std::string>& executablePath, const Runtime& runtime);
Check checkBinaryVersion();
Check checkReleaseSignature(const std::optional<std::string>& executablePath, const Runtime& runtime);
Check checkReleaseQuarantine(const std::optional<std::string>& executablePath, const Runtime& runtime);
Check checkManualValidation(const ManualValidationApprovals& approvals, DoctorProfile profile,
                            const ManualValidationStoreHealth& storeHealth, const std::vector<Check>& earlier);
Check checkKeyCommandsReference(const Runtime& runtime, DoctorProfile profile);
Check checkMCUWiringHint(const Runtime& runtime, DoctorProfile profile);
Check checkClickFallback(const Runtime& runtime, const PermissionChecker::PermissionStatus& permissions);

bool lacksOperatorDecision(ManualValidationChannel channel, const ManualValidationApprovals& approvals);
// The installer of the key-commands preset in the share directory, quoted for a shell.
std::string keyCommandsInstallerCommand(const Runtime& runtime);

// Live probes over the user's home.
bool isKeyCommandsPresetStaged(const std::string& home);
// Nothing when Logic Pro's control-surface preferences are absent.
std::optional<bool> findMCUPortReference(const std::string& home,
                                         const std::function<CommandResult(const std::string&, const std::vector<std::string>&)>& run);

} // namespace corvane::SetupDoctor
