#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class LogicProVariant { desktop, creatorStudio, unknown };

std::string_view rawValue(LogicProVariant variant);
// Exact, case-sensitive match of "desktop", "creator_studio" or "unknown".
std::optional<LogicProVariant> logicProVariantFromRaw(std::string_view raw);

// One edition as the manifest describes it.
struct LogicProVariantRecord {
    std::string name;
    std::string bundleID;
    std::string processName;
    std::string defaultInstallPath;
    friend bool operator==(const LogicProVariantRecord&, const LogicProVariantRecord&) = default;
};

// The supported editions, in manifest order, with the lookups derived from them.
class LogicProVariantTable {
  public:
    explicit LogicProVariantTable(std::vector<LogicProVariantRecord> records);

    const std::vector<LogicProVariantRecord>& records() const { return records_; }
    const std::vector<LogicProVariant>& supportedVariants() const { return variants_; }
    std::vector<std::string> supportedBundleIDs() const;
    std::vector<std::string> supportedProcessNames() const;
    std::optional<LogicProVariantRecord> recordNamed(std::string_view name) const;
    std::optional<LogicProVariantRecord> recordWithBundleID(std::string_view bundleID) const;
    // Every whitespace character counts as one ASCII space; no trimming, no collapsing of runs.
    bool isSupportedProcessName(std::string_view name) const;
    // The record of a variant; `unknown` has none.
    std::optional<LogicProVariantRecord> record(LogicProVariant variant) const;
    // Whether the bundle identifier belongs to a record whose name is a variant raw value.
    bool isSupportedEditionBundleID(std::string_view bundleID) const;

  private:
    std::vector<LogicProVariantRecord> records_;
    std::vector<LogicProVariant> variants_;
};

namespace LogicProVariantPolicy {

inline constexpr std::string_view manifestFileName = "manifest.json";

const std::vector<LogicProVariantRecord>& embeddedRecords();

// Where the manifest may come from. Only the file named by CORVANE_MANIFEST_PATH or the manifest in
// the install directory (beside the executable) is accepted: a file planted in the working directory
// must not choose which application receives scripts and keys.
struct ManifestSources {
    std::optional<std::string> manifestPathVariable; // CORVANE_MANIFEST_PATH as read
    std::optional<std::string> installDirectory;     // the directory of the running executable
    static ManifestSources live();
};

// The path of the manifest to use: CORVANE_MANIFEST_PATH when it is set (and then nothing else), else
// the install directory's manifest.json when one exists there.
std::optional<std::string> locateManifest(const ManifestSources& sources);
// The manifest's content, read through the descriptor that passed the checks: a regular file owned by
// this user or by root and writable by nobody else. None otherwise.
std::optional<std::string> readCheckedManifest(const std::string& path);

// Decodes the manifest document; none when malformed, a key is missing or a value is not a text.
std::optional<std::vector<LogicProVariantRecord>> decodeManifest(std::string_view json);

// The records from these sources, or the embedded ones (with the standard-error line) when no usable
// manifest exists.
std::vector<LogicProVariantRecord> loadRecords(const ManifestSources& sources);

// The process-wide table, loaded once on first use.
const std::shared_ptr<const LogicProVariantTable>& shared();
const std::vector<LogicProVariantRecord>& records();
bool isSupportedProcessName(std::string_view name);

} // namespace LogicProVariantPolicy

// The resolved Logic Pro that the system drives.
struct LogicProTarget {
    LogicProVariant variant = LogicProVariant::desktop;
    std::string bundleID;
    std::string processName;
    bool processMetadataResolved = false;
    friend bool operator==(const LogicProTarget&, const LogicProTarget&) = default;

    // A running application as the workspace reports it.
    struct RunningApplication {
        std::int32_t pid = 0;
        std::optional<std::string> bundleID;
        std::optional<std::string> bundleURL; // the ".app" bundle location as a path
        bool terminated = false;
        friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
    };

    // The texts of an application bundle's Info.plist that resolution reads.
    struct BundleInfo {
        std::optional<std::string> identifier;
        std::optional<std::string> executable;
        std::optional<std::string> name;
        std::optional<std::string> shortVersion;
        std::optional<std::string> version;
        friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
    };

    class TimedCache;

    // The platform services resolution needs; live ones by default, substitutes in tests.
    struct Operations {
        std::function<std::optional<std::string>()> bundleIDFromEnvironment;
        std::function<std::optional<std::string>()> frontmostBundleID;
        std::function<std::vector<RunningApplication>(const std::string&)> runningApplicationsWithBundleID;
        std::function<std::optional<std::string>(const std::string&)> applicationURLForBundleID;
        // Opens the bundle at a location; none when it cannot be opened.
        std::function<std::optional<BundleInfo>(const std::string&)> bundleInfo;
        std::function<bool(const std::string&)> fileExists;
        std::function<std::chrono::system_clock::time_point()> now;
        std::shared_ptr<const LogicProVariantTable> policy;
        // The cache `resolveCurrent` uses; the process-wide one when empty (tests give their own).
        std::shared_ptr<TimedCache> cache;

        static Operations live();
    };

    static LogicProTarget desktopDefault(const LogicProVariantTable& policy);

    static LogicProTarget resolveUncached(const Operations& operations);
    static std::optional<LogicProTarget> fromInstalledBundle(const std::string& bundleID, const Operations& operations);
    static std::vector<LogicProTarget> runningTargets(const Operations& operations);
    // Through the process-wide 0.5-second cache.
    static LogicProTarget resolveCurrent(const Operations& operations);
    static LogicProTarget resolveCurrent();
    static std::optional<RunningApplication> findRunningLogicPro(const Operations& operations);
    static std::optional<RunningApplication> findRunningLogicPro();
    static std::optional<std::string> currentApplicationURL(const Operations& operations);
    static std::optional<std::string> applicationURL(const Operations& operations);

    static TimedCache& processCache();
};

// A cache of the resolved target for 0.5 seconds; the process has one, tests may build their own.
class LogicProTarget::TimedCache {
  public:
    LogicProTarget resolve(const Operations& operations);

  private:
    std::mutex mutex_;
    std::optional<LogicProTarget> value_;
    std::chrono::system_clock::time_point expiresAt_{};
};

// The AppleScript fragments that address a target.
struct LogicProAppleScriptTarget {
    std::string tellApplicationByBundleID;
    std::string activateByBundleID;
    std::string quitByBundleID;
    std::string systemEventsProcessTarget;
    friend bool operator==(const LogicProAppleScriptTarget&, const LogicProAppleScriptTarget&) = default;

    static LogicProAppleScriptTarget make(const LogicProTarget& target);
    // Backslashes doubled first, then a backslash before every double quote.
    static std::string escape(std::string_view text);
};

} // namespace corvane
