#pragma once
// The Mac and Logic Pro before anything else can work: the macOS version, which Logic Pro editions
// are installed and whether the primary one is in the supported range, whether Logic Pro runs with a
// visible window, and whether a modal dialog blocks it.

#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

inline constexpr std::int64_t minimumMacOSMajor = 14;
inline constexpr std::string_view supportedLogicFloor = "12.0.1";
inline constexpr std::string_view latestValidatedLogic = "12.3";

// Where Logic Pro bundles are looked for and how one is read.
struct LogicAppSources {
    std::shared_ptr<const LogicProVariantTable> policy;
    std::string home;
    std::function<std::optional<std::string>(const std::string& bundleID)> applicationLocation;
    // A bundle's Info.plist texts: from disk, else as the platform describes its own bundles.
    std::function<std::optional<LogicProTarget::BundleInfo>(const std::string& bundlePath)> bundleInfo;

    static LogicAppSources fromPlatform(const HostPlatform& platform, std::shared_ptr<const LogicProVariantTable> policy,
                                        std::string home);
    // The process's manifest records, the user's home and the live platform.
    static LogicAppSources live();
};

std::vector<LogicAppInfo> findLogicApps(const LogicAppSources& sources);
std::vector<LogicAppInfo> findLogicApps();
std::optional<LogicAppInfo> readLogicAppInfo(const std::string& path, const LogicAppSources& sources);

std::vector<LogicAppInfo> recognizedLogicApps(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy);
std::optional<LogicAppInfo> selectPrimaryLogicApp(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy);
bool onlyUnshippedVariantFound(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy);
std::optional<LogicAppInfo> primaryReadableLogicApp(const std::vector<LogicAppInfo>& apps,
                                                    const LogicProVariantTable& policy);

Check checkMacOSVersion(const Runtime& runtime);
Check checkLogicInstallation(const std::vector<LogicAppInfo>& apps, const LogicProVariantTable& policy);
Check checkLogicVersionSupport(const std::vector<LogicAppInfo>& apps, const std::vector<Check>& earlier,
                               const LogicProVariantTable& policy);
Check checkLogicApplicationState(const Runtime& runtime);
Check checkLogicBlockingDialog(const Runtime& runtime, const std::vector<Check>& earlier);

// The info of the dialog that blocks Logic Pro, found through the interface lookups; none when none.
std::optional<AXLogicProElements::BlockingDialogInfo> blockingDialogInfo(const AXLogicProElements::Runtime& runtime);

} // namespace corvane::SetupDoctor
