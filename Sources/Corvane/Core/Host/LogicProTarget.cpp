#include "Corvane/Core/Host/LogicProTarget.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Host/HostPlatform.hpp"

namespace corvane {
namespace {

constexpr std::string_view kWhitespace = " \t\n\r\v\f";

std::string trimWhitespace(std::string_view text) {
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

// Decodes one UTF-8 code point at `i`; invalid bytes come back as themselves, one at a time.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + length > s.size()) length = 1;
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return cp;
}

bool isUnicodeWhitespace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string normaliseWhitespace(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = nextCodePoint(text, i);
        if (isUnicodeWhitespace(cp)) out.push_back(' ');
        else out.append(text.substr(start, i - start));
    }
    return out;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

} // namespace

std::string_view rawValue(LogicProVariant variant) {
    switch (variant) {
    case LogicProVariant::desktop: return "desktop";
    case LogicProVariant::creatorStudio: return "creator_studio";
    case LogicProVariant::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<LogicProVariant> logicProVariantFromRaw(std::string_view raw) {
    if (raw == "desktop") return LogicProVariant::desktop;
    if (raw == "creator_studio") return LogicProVariant::creatorStudio;
    if (raw == "unknown") return LogicProVariant::unknown;
    return std::nullopt;
}

// ---- variant table ---------------------------------------------------------------------------------

LogicProVariantTable::LogicProVariantTable(std::vector<LogicProVariantRecord> records) : records_(std::move(records)) {
    for (const auto& record : records_)
        if (auto variant = logicProVariantFromRaw(record.name)) variants_.push_back(*variant);
}

std::vector<std::string> LogicProVariantTable::supportedBundleIDs() const {
    std::vector<std::string> ids;
    for (const auto& record : records_) ids.push_back(record.bundleID);
    return ids;
}

std::vector<std::string> LogicProVariantTable::supportedProcessNames() const {
    std::vector<std::string> names;
    for (const auto& record : records_) names.push_back(record.processName);
    return names;
}

std::optional<LogicProVariantRecord> LogicProVariantTable::recordNamed(std::string_view name) const {
    for (const auto& record : records_)
        if (record.name == name) return record;
    return std::nullopt;
}

std::optional<LogicProVariantRecord> LogicProVariantTable::recordWithBundleID(std::string_view bundleID) const {
    for (const auto& record : records_)
        if (record.bundleID == bundleID) return record;
    return std::nullopt;
}

bool LogicProVariantTable::isSupportedProcessName(std::string_view name) const {
    const std::string normalised = normaliseWhitespace(name);
    for (const auto& record : records_)
        if (normaliseWhitespace(record.processName) == normalised) return true;
    return false;
}

std::optional<LogicProVariantRecord> LogicProVariantTable::record(LogicProVariant variant) const {
    if (variant == LogicProVariant::unknown) return std::nullopt;
    return recordNamed(rawValue(variant));
}

bool LogicProVariantTable::isSupportedEditionBundleID(std::string_view bundleID) const {
    auto found = recordWithBundleID(bundleID);
    return found && logicProVariantFromRaw(found->name).has_value();
}

// ---- manifest --------------------------------------------------------------------------------------

namespace LogicProVariantPolicy {

const std::vector<LogicProVariantRecord>& embeddedRecords() {
    static const std::vector<LogicProVariantRecord> records = {
        {"desktop", "com.apple.logic10", "Logic Pro", "/Applications/Logic Pro.app"},
        {"creator_studio", "com.apple.mobilelogic", "Logic Pro Creator Studio",
         "/Applications/Logic Pro Creator Studio.app"},
    };
    return records;
}

ManifestSources ManifestSources::live() {
    ManifestSources sources;
    sources.manifestPathVariable = environmentValue("CORVANE_MANIFEST_PATH");
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) sources.installDirectory = executable.parent_path().string();
    return sources;
}

std::optional<std::string> locateManifest(const ManifestSources& sources) {
    if (sources.manifestPathVariable) {
        std::string path = trimWhitespace(*sources.manifestPathVariable);
        if (!path.empty()) {
            std::error_code error;
            if (std::filesystem::exists(path, error)) return path;
            return std::nullopt;
        }
    }
    if (sources.installDirectory && !sources.installDirectory->empty()) {
        std::string path = (std::filesystem::path(*sources.installDirectory) / manifestFileName).string();
        std::error_code error;
        if (std::filesystem::exists(path, error)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> readCheckedManifest(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> content;
    const bool trustedOwner = [&] {
        if (::fstat(fd, &info) != 0) return false;
        return info.st_uid == ::getuid() || info.st_uid == 0;
    }();
    if (trustedOwner && S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
        info.st_size <= 1024 * 1024) {
        std::string data;
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) content = std::move(data);
    }
    ::close(fd);
    return content;
}

std::optional<std::vector<LogicProVariantRecord>> decodeManifest(std::string_view json) {
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto list = document.find("supported_logic_pro_variants");
    if (list == document.end() || !list->is_array()) return std::nullopt;
    std::vector<LogicProVariantRecord> records;
    for (const auto& entry : *list) {
        if (!entry.is_object()) return std::nullopt;
        std::array<std::string, 4> fields;
        const std::array<const char*, 4> keys = {"name", "bundle_id", "process_name", "default_install_path"};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto value = entry.find(keys[i]);
            if (value == entry.end() || !value->is_string()) return std::nullopt;
            fields[i] = value->get<std::string>();
        }
        records.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return records;
}

std::vector<LogicProVariantRecord> loadRecords(const ManifestSources& sources) {
    if (auto path = locateManifest(sources))
        if (auto content = readCheckedManifest(*path))
            if (auto records = decodeManifest(*content); records && !records->empty()) return *records;
    static constexpr std::string_view line =
        "LogicProVariantPolicy: manifest.json unavailable; using embedded emergency fallback\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return embeddedRecords();
}

const std::shared_ptr<const LogicProVariantTable>& shared() {
    static const std::shared_ptr<const LogicProVariantTable> table =
        std::make_shared<const LogicProVariantTable>(loadRecords(ManifestSources::live()));
    return table;
}

const std::vector<LogicProVariantRecord>& records() { return shared()->records(); }

bool isSupportedProcessName(std::string_view name) { return shared()->isSupportedProcessName(name); }

} // namespace LogicProVariantPolicy

// ---- target resolution -----------------------------------------------------------------------------

LogicProTarget::Operations LogicProTarget::Operations::live() {
    return Operations{
        []() -> std::optional<std::string> {
            auto value = environmentValue("LOGIC_PRO_BUNDLE_ID");
            if (!value) return std::nullopt;
            std::string trimmed = trimWhitespace(*value);
            if (trimmed.empty()) return std::nullopt;
            return trimmed;
        },
        []() -> std::optional<std::string> {
            auto app = HostPlatform::live().frontmostApplication();
            if (!app || !app->bundleID) return std::nullopt;
            return app->bundleID;
        },
        [](const std::string& bundleID) { return HostPlatform::live().runningApplicationsWithBundleID(bundleID); },
        [](const std::string& bundleID) { return HostPlatform::live().applicationLocation(bundleID); },
        [](const std::string& path) { return HostPlatform::live().bundleInfo(path); },
        [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        },
        [] { return std::chrono::system_clock::now(); },
        LogicProVariantPolicy::shared(),
        nullptr,
    };
}

LogicProTarget LogicProTarget::desktopDefault(const LogicProVariantTable& policy) {
    auto record = policy.recordNamed("desktop");
    return LogicProTarget{LogicProVariant::desktop, record ? record->bundleID : "", record ? record->processName : "",
                          true};
}

namespace {

LogicProTarget targetOfVariant(LogicProVariant variant, const LogicProVariantTable& policy) {
    auto record = policy.record(variant);
    return LogicProTarget{variant, record ? record->bundleID : "", record ? record->processName : "", true};
}

} // namespace

std::vector<LogicProTarget> LogicProTarget::runningTargets(const Operations& operations) {
    const auto& policy = *operations.policy;
    std::vector<LogicProTarget> targets;
    for (auto variant : policy.supportedVariants()) {
        auto record = policy.record(variant);
        std::string bundleID = record ? record->bundleID : "";
        if (!operations.runningApplicationsWithBundleID(bundleID).empty())
            targets.push_back(targetOfVariant(variant, policy));
    }
    return targets;
}

std::optional<LogicProTarget> LogicProTarget::fromInstalledBundle(const std::string& bundleID,
                                                                  const Operations& operations) {
    auto location = operations.applicationURLForBundleID(bundleID);
    if (!location) return std::nullopt;
    auto info = operations.bundleInfo(*location);
    if (!info) return std::nullopt;
    std::string processName = info->executable ? *info->executable : info->name ? *info->name : bundleID;
    LogicProVariant variant = LogicProVariant::unknown;
    if (auto record = operations.policy->recordWithBundleID(bundleID))
        if (auto named = logicProVariantFromRaw(record->name)) variant = *named;
    return LogicProTarget{variant, bundleID, processName, true};
}

LogicProTarget LogicProTarget::resolveUncached(const Operations& operations) {
    const auto& policy = *operations.policy;
    const auto bundleIDs = policy.supportedBundleIDs();
    std::optional<std::string> candidate;
    if (auto fromEnvironment = operations.bundleIDFromEnvironment()) {
        std::string trimmed = trimWhitespace(*fromEnvironment);
        if (!trimmed.empty()) candidate = trimmed;
    }
    if (!candidate) {
        if (auto frontmost = operations.frontmostBundleID();
            frontmost && std::find(bundleIDs.begin(), bundleIDs.end(), *frontmost) != bundleIDs.end())
            candidate = *frontmost;
    }
    if (!candidate)
        for (const auto& id : bundleIDs)
            if (!operations.runningApplicationsWithBundleID(id).empty()) {
                candidate = id;
                break;
            }
    if (!candidate)
        for (const auto& id : bundleIDs)
            if (operations.applicationURLForBundleID(id)) {
                candidate = id;
                break;
            }
    if (!candidate) candidate = bundleIDs.empty() ? std::string("com.apple.logic10") : bundleIDs.front();

    if (auto environment = operations.bundleIDFromEnvironment()) {
        const std::string& e = *environment;
        if (auto record = policy.recordWithBundleID(e))
            if (auto variant = logicProVariantFromRaw(record->name)) return targetOfVariant(*variant, policy);
        if (auto installed = fromInstalledBundle(e, operations)) return *installed;
        return LogicProTarget{LogicProVariant::unknown, e, e, false};
    }

    auto record = policy.recordWithBundleID(*candidate);
    auto variant = record ? logicProVariantFromRaw(record->name) : std::nullopt;
    if (!variant) return desktopDefault(policy);
    auto running = runningTargets(operations);
    if (running.empty()) return targetOfVariant(*variant, policy);
    if (auto frontmost = operations.frontmostBundleID())
        for (const auto& target : running)
            if (target.bundleID == *frontmost) return target;
    for (const auto& target : running)
        if (target.bundleID == *candidate) return target;
    return running.front();
}

LogicProTarget LogicProTarget::TimedCache::resolve(const Operations& operations) {
    const auto now = operations.now();
    {
        std::lock_guard lock(mutex_);
        if (value_ && expiresAt_ > now) return *value_;
    }
    LogicProTarget target = resolveUncached(operations);
    std::lock_guard lock(mutex_);
    value_ = target;
    expiresAt_ = now + std::chrono::milliseconds(500);
    return target;
}

LogicProTarget::TimedCache& LogicProTarget::processCache() {
    static TimedCache cache;
    return cache;
}

LogicProTarget LogicProTarget::resolveCurrent(const Operations& operations) {
    return (operations.cache ? *operations.cache : processCache()).resolve(operations);
}

LogicProTarget LogicProTarget::resolveCurrent() { return resolveCurrent(Operations::live()); }

std::optional<LogicProTarget::RunningApplication> LogicProTarget::findRunningLogicPro(const Operations& operations) {
    auto first = [](const std::vector<RunningApplication>& list) -> std::optional<RunningApplication> {
        if (list.empty()) return std::nullopt;
        return list.front();
    };
    if (auto environment = operations.bundleIDFromEnvironment())
        return first(operations.runningApplicationsWithBundleID(*environment));
    auto running = runningTargets(operations);
    if (auto frontmost = operations.frontmostBundleID())
        for (const auto& target : running)
            if (target.bundleID == *frontmost)
                if (auto app = first(operations.runningApplicationsWithBundleID(*frontmost))) return app;
    const auto& policy = *operations.policy;
    for (auto variant : policy.supportedVariants()) {
        auto record = policy.record(variant);
        if (auto app = first(operations.runningApplicationsWithBundleID(record ? record->bundleID : ""))) return app;
    }
    // Resolved with the given operations, so that substitutes stay substitutes.
    auto target = resolveCurrent(operations);
    return first(operations.runningApplicationsWithBundleID(target.bundleID));
}

std::optional<LogicProTarget::RunningApplication> LogicProTarget::findRunningLogicPro() {
    return findRunningLogicPro(Operations::live());
}

std::optional<std::string> LogicProTarget::currentApplicationURL(const Operations& operations) {
    auto target = resolveCurrent(operations);
    if (auto running = findRunningLogicPro(operations); running && running->bundleURL) return running->bundleURL;
    return operations.applicationURLForBundleID(target.bundleID);
}

std::optional<std::string> LogicProTarget::applicationURL(const Operations& operations) {
    if (auto url = currentApplicationURL(operations)) return url;
    const auto& policy = *operations.policy;
    for (auto variant : policy.supportedVariants()) {
        auto record = policy.record(variant);
        if (!record) continue;
        if (auto location = operations.applicationURLForBundleID(record->bundleID)) return location;
        if (operations.fileExists(record->defaultInstallPath)) return record->defaultInstallPath;
    }
    if (auto desktop = policy.recordNamed("desktop")) return desktop->defaultInstallPath;
    return std::nullopt;
}

// ---- AppleScript fragments -------------------------------------------------------------------------

std::string LogicProAppleScriptTarget::escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out.push_back(c);
    }
    return out;
}

LogicProAppleScriptTarget LogicProAppleScriptTarget::make(const LogicProTarget& target) {
    std::string tell = "tell application id \"" + escape(target.bundleID) + "\"";
    return LogicProAppleScriptTarget{tell, tell + " to activate", tell + " to quit",
                                     "process \"" + escape(target.processName) + "\""};
}

} // namespace corvane
