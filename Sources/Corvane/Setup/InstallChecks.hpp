#pragma once
// How this copy was installed, whether a canonical install location holds a different version than
// the running one, and whether the share directory holds the helper assets.

#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::SetupDoctor {

using StaticVersionReader = std::function<StaticVersionResult(const std::string& path)>;

// The marker the program carries in its own executable, read back without running it.
inline constexpr std::string_view staticVersionMarker = "CORVANE_VERSION=";
// Updates the checkout and, only when that succeeded, builds the release configuration.
inline constexpr std::string_view sourceBuildCommand = "git pull --ff-only && BUILD_TYPE=Release scripts/build";

InstallSource detectInstallSource(const std::optional<std::string>& executablePath, const Runtime& runtime);
Check checkInstallSource(InstallSource source, const std::optional<std::string>& executablePath);
Check checkBinaryInventory(const std::optional<std::string>& executablePath, InstallSource source,
                           const Runtime& runtime, const ClaudeRegistration& registration,
                           const StaticVersionReader& staticVersionForPath);
Check checkShareDir(const Runtime& runtime, InstallSource source);
StaticVersionResult parseStaticVersion(std::string_view strings);

// `command` for Homebrew and source builds, `docs` otherwise.
SetupRemediationType remediationTypeForSource(InstallSource source);
std::string upgradeRemediationValue(InstallSource source);
std::string binaryInventoryRemediationValue(InstallSource source);
std::string shareDirRemediationValue(InstallSource source);
Evidence shareDirEvidence(const std::string& path, const std::string& source);

} // namespace corvane::SetupDoctor
