#include "Corvane/Core/Host/ProcessUtils.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::ProcessUtils {
namespace {

constexpr std::string_view kLineWhitespace = " \t\n\r\v\f";

std::string_view trim(std::string_view text, std::string_view characters = kLineWhitespace) {
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<PID> parsePID(std::string_view text) {
    if (text.starts_with("+")) text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether the text's last character is whitespace (ASCII or the no-break and typographic spaces).
bool endsWithWhitespace(std::string_view text) {
    if (text.empty()) return false;
    if (kLineWhitespace.find(text.back()) != std::string_view::npos) return true;
    for (std::string_view space : {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                   "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F",
                                   "\u205F", "\u3000", "\u0085"})
        if (text.ends_with(space)) return true;
    return false;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string lastPathComponent(std::string_view path) {
    auto components = pathComponents(path);
    return components.empty() ? std::string() : std::string(components.back());
}

const WindowInfoValue* lookup(const WindowInfoDictionary& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

std::optional<double> readNumber(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&value->value)) return *i;
    if (auto* i = std::get_if<std::int64_t>(&value->value)) return static_cast<double>(*i);
    if (auto* n = std::get_if<WindowInfoValue::NumberObject>(&value->value)) return n->value;
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&value->value)) return *i;
    if (auto* i = std::get_if<std::int64_t>(&value->value)) return *i;
    if (auto* n = std::get_if<WindowInfoValue::NumberObject>(&value->value)) {
        if (!std::isfinite(n->value) || std::fabs(n->value) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(n->value);
    }
    return std::nullopt;
}

const WindowInfoDictionary* boundsOf(const WindowInfoDictionary& info) {
    auto* bounds = lookup(info, "kCGWindowBounds");
    if (!bounds) return nullptr;
    auto* dict = std::get_if<std::shared_ptr<WindowInfoDictionary>>(&bounds->value);
    return dict && *dict ? dict->get() : nullptr;
}

// True when the bounds are a dictionary with numeric width and height, both greater than 0.
bool hasPositiveSize(const WindowInfoDictionary& info) {
    auto* bounds = boundsOf(info);
    if (!bounds) return false;
    auto width = readNumber(lookup(*bounds, "Width"));
    auto height = readNumber(lookup(*bounds, "Height"));
    return width && height && *width > 0 && *height > 0;
}

} // namespace

// ---- PID cache and runtime -------------------------------------------------------------------------

std::optional<std::optional<PID>> PIDCache::lookup(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (filled_ && expiresAt_ > now) return value_;
    return std::nullopt;
}

void PIDCache::store(std::optional<PID> value, std::chrono::steady_clock::time_point expiresAt) {
    std::lock_guard lock(mutex_);
    filled_ = true;
    value_ = value;
    expiresAt_ = expiresAt;
}

Runtime Runtime::live() {
    static const std::shared_ptr<PIDCache> processCache = std::make_shared<PIDCache>();
    return Runtime{HostPlatform::live(), LogicProTarget::Operations::live(), HostProcessRunner::live(),
                   [] { return std::chrono::steady_clock::now(); }, processCache};
}

// ---- tool runs -------------------------------------------------------------------------------------

std::optional<std::string> captureToolOutput(const std::string& executable, const std::vector<std::string>& arguments,
                                             const Runtime& runtime) {
    auto result = runtime.runProcess(executable, arguments, toolOutputCap, toolTimeout);
    auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
    if (!output || output->exitCode != 0) return std::nullopt;
    if (output->stdoutTruncated)
        Log::warn("Process output truncated at " + std::to_string(toolOutputCap) + " bytes for " + executable +
                      "; downstream parsing (e.g. PID lookup) may be incomplete",
                  "process");
    return output->stdout;
}

std::vector<std::string> osascriptArguments(std::string_view source) {
    std::vector<std::string> arguments;
    for (auto line : splitLines(source)) {
        auto trimmed = trim(line, " \t");
        if (trimmed.empty()) continue;
        arguments.emplace_back("-e");
        arguments.emplace_back(trimmed);
    }
    return arguments;
}

std::optional<std::string> runScript(std::string_view source, const Runtime& runtime) {
    return captureToolOutput("/usr/bin/osascript", osascriptArguments(source), runtime);
}

// ---- PID probes ------------------------------------------------------------------------------------

std::optional<PID> windowInfoPID(const WindowInfoValue* value) { return corvane::windowInfoPID(value); }

namespace {

// No running application, no bundle identifier, or a bundle identifier of a supported edition.
bool isAcceptableCandidate(PID pid, const Runtime& runtime) {
    auto app = runtime.platform.runningApplicationWithPID(pid);
    if (!app || !app->bundleID) return true;
    return runtime.targetOperations.policy->isSupportedEditionBundleID(*app->bundleID);
}

} // namespace

std::optional<PID> chooseLogicProPID(const std::vector<PID>& candidates, const Runtime& runtime) {
    if (candidates.empty()) return std::nullopt;
    auto target = LogicProTarget::resolveCurrent(runtime.targetOperations);
    for (PID pid : candidates) {
        auto app = runtime.platform.runningApplicationWithPID(pid);
        if (app && app->bundleID && *app->bundleID == target.bundleID) return pid;
    }
    if (auto frontmost = runtime.platform.frontmostApplication();
        frontmost && std::find(candidates.begin(), candidates.end(), frontmost->pid) != candidates.end()) {
        if (isAcceptableCandidate(frontmost->pid, runtime)) return frontmost->pid;
    }
    for (PID pid : candidates)
        if (isAcceptableCandidate(pid, runtime)) return pid;
    return std::nullopt;
}

std::optional<PID> logicProPIDFromProcessList(std::string_view text, const Runtime& runtime) {
    const auto& policy = *runtime.targetOperations.policy;
    std::vector<std::string> suffixes;
    for (const auto& record : policy.records())
        suffixes.push_back("/" + lastPathComponent(record.defaultInstallPath) + "/Contents/MacOS/" + record.processName);

    std::vector<PID> candidates;
    for (auto rawLine : splitLines(text)) {
        auto line = trim(rawLine);
        if (line.empty()) continue;
        auto split = line.find_first_of(" \t\v\f");
        if (split == std::string_view::npos) continue;
        auto pid = parsePID(line.substr(0, split));
        if (!pid || *pid < 1) continue;
        std::string_view command = line.substr(split + 1);

        bool accepted = policy.isSupportedProcessName(command);
        if (!accepted && command.starts_with("/")) {
            auto components = pathComponents(command);
            if (!components.empty() && policy.isSupportedProcessName(components.back())) {
                bool whitespaceEnding = false, bundleComponent = false;
                for (std::size_t i = 0; i + 1 < components.size(); ++i) {
                    whitespaceEnding |= endsWithWhitespace(components[i]);
                    bundleComponent |= components[i].ends_with(".app") || components[i].ends_with(".appex");
                }
                bool expectedSuffix = std::any_of(suffixes.begin(), suffixes.end(),
                                                  [&](const std::string& s) { return command.ends_with(s); });
                accepted = !whitespaceEnding && (!bundleComponent || expectedSuffix);
            }
        }
        if (accepted) candidates.push_back(*pid);
    }
    return chooseLogicProPID(candidates, runtime);
}

std::optional<PID> logicProPIDFromWindowList(const WindowList& list, const Runtime& runtime) {
    const auto& policy = *runtime.targetOperations.policy;
    std::vector<PID> candidates;
    for (const auto& entry : list) {
        auto* owner = lookup(entry, "kCGWindowOwnerName");
        auto* name = owner ? std::get_if<std::string>(&owner->value) : nullptr;
        if (!name || !policy.isSupportedProcessName(*name)) continue;
        auto pid = ProcessUtils::windowInfoPID(lookup(entry, "kCGWindowOwnerPID"));
        if (!pid || *pid <= 0) continue;
        if (auto* bounds = boundsOf(entry)) {
            auto width = readNumber(lookup(*bounds, "Width"));
            auto height = readNumber(lookup(*bounds, "Height"));
            if (width && height && !(*width > 0 && *height > 0)) continue;
        }
        candidates.push_back(*pid);
    }
    return chooseLogicProPID(candidates, runtime);
}

bool isSupportedLogicPID(PID pid, const Runtime& runtime) { return isAcceptableCandidate(pid, runtime); }

std::optional<PID> runningLogicProPID(const Runtime& runtime) {
    auto app = LogicProTarget::findRunningLogicPro(runtime.targetOperations);
    if (!app) return std::nullopt;
    return app->pid;
}

std::optional<PID> logicProPID(const Runtime& runtime) {
    const auto started = runtime.monotonicNow();
    if (auto cached = runtime.pidCache->lookup(started)) return *cached;
    std::optional<PID> answer;
    if (auto list = captureToolOutput("/bin/ps", {"-axo", "pid=,comm="}, runtime))
        answer = logicProPIDFromProcessList(*list, runtime);
    if (!answer) {
        for (const auto& name : runtime.targetOperations.policy->supportedProcessNames()) {
            auto output = captureToolOutput("/usr/bin/pgrep", {"-fl", name}, runtime);
            if (!output) continue;
            if ((answer = logicProPIDFromProcessList(*output, runtime))) break;
        }
    }
    runtime.pidCache->store(answer, started + std::chrono::milliseconds(500));
    return answer;
}

std::optional<PID> logicProPIDViaSystemEvents(const Runtime& runtime) {
    auto target = LogicProTarget::resolveCurrent(runtime.targetOperations);
    const std::string script = "tell application \"System Events\"\n    try\n        return unix id of first "
                               "application process whose name is \"" +
                               LogicProAppleScriptTarget::escape(target.processName) +
                               "\"\n    on error\n        return \"\"\n    end try\nend tell";
    auto output = runScript(script, runtime);
    if (!output) return std::nullopt;
    auto text = trim(*output);
    if (text.empty()) return std::nullopt;
    auto pid = parsePID(text);
    if (!pid || *pid <= 0 || !isSupportedLogicPID(*pid, runtime)) return std::nullopt;
    return pid;
}

std::optional<PID> resolveLogicProPID(const Runtime& runtime) {
    if (auto list = runtime.platform.onScreenWindowList())
        if (auto pid = logicProPIDFromWindowList(*list, runtime)) return pid;
    // The workspace knows a running Logic Pro that shows no window yet; only when it does not answer
    // is the process list spawned for.
    if (auto pid = runningLogicProPID(runtime)) return pid;
    if (auto pid = logicProPID(runtime)) return pid;
    return logicProPIDViaSystemEvents(runtime);
}

bool isLogicProRunning(const Runtime& runtime) {
    if (LogicProTarget::findRunningLogicPro(runtime.targetOperations)) return true;
    if (auto list = runtime.platform.onScreenWindowList())
        if (logicProPIDFromWindowList(*list, runtime)) return true;
    return logicProPID(runtime).has_value();
}

bool hasVisibleLogicProWindow(const Runtime& runtime) {
    std::optional<PID> pid = runningLogicProPID(runtime);
    if (!pid)
        if (auto list = runtime.platform.onScreenWindowList()) pid = logicProPIDFromWindowList(*list, runtime);
    if (!pid) pid = logicProPID(runtime);
    if (!pid) pid = logicProPIDViaSystemEvents(runtime);
    if (!pid) return false;
    auto list = runtime.platform.onScreenWindowList();
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [&](const WindowInfoDictionary& entry) {
        return ProcessUtils::windowInfoPID(lookup(entry, "kCGWindowOwnerPID")) == pid && hasPositiveSize(entry);
    });
}

std::optional<std::string> logicProApplicationURL(const Runtime& runtime) {
    return LogicProTarget::currentApplicationURL(runtime.targetOperations);
}

bool activateLogicProViaSystemEvents(const Runtime& runtime) {
    auto target = LogicProTarget::resolveCurrent(runtime.targetOperations);
    auto fragments = LogicProAppleScriptTarget::make(target);
    const std::string script = fragments.activateByBundleID +
                               "\ntry\n    tell application \"System Events\"\n        tell " +
                               fragments.systemEventsProcessTarget +
                               " to set frontmost to true\n    end tell\nend try\nreturn \"ok\"";
    return runScript(script, runtime).has_value();
}

bool activateLogicPro(const Runtime& runtime) {
    auto app = LogicProTarget::findRunningLogicPro(runtime.targetOperations);
    if (!app) return activateLogicProViaSystemEvents(runtime);
    // The platform layer's activation is safe from any thread, so no main-thread hop is needed here.
    const bool direct = runtime.platform.activateApplication(app->pid);
    const bool scripted = activateLogicProViaSystemEvents(runtime);
    return direct || scripted;
}

// ---- keyboard ownership ----------------------------------------------------------------------------

namespace {

using Reason = KeyboardOwnershipObservation::Reason;
using FocusRead = KeyboardOwnershipObservation::FocusRead;

constexpr std::array<std::pair<Reason, std::string_view>, 7> kReasons{{
    {Reason::windowListUnavailable, "window_list_unavailable"},
    {Reason::keyboardWindowAbsent, "keyboard_window_absent"},
    {Reason::keyboardOwnerUnavailable, "keyboard_owner_unavailable"},
    {Reason::keyboardBundleUnavailable, "keyboard_bundle_unavailable"},
    {Reason::keyboardOwnerNotLogic, "keyboard_owner_not_logic"},
    {Reason::focusedApplicationMismatch, "focused_application_mismatch"},
    {Reason::logicOwnsKeyboard, "logic_owns_keyboard"},
}};

constexpr std::array<std::pair<FocusRead, std::string_view>, 3> kFocusReads{{
    {FocusRead::read, "read"},
    {FocusRead::unavailable, "unavailable"},
    {FocusRead::notAttempted, "not_attempted"},
}};

} // namespace

std::string_view rawValue(Reason reason) {
    for (const auto& [value, raw] : kReasons)
        if (value == reason) return raw;
    return {};
}

std::string_view rawValue(FocusRead focusRead) {
    for (const auto& [value, raw] : kFocusReads)
        if (value == focusRead) return raw;
    return {};
}

std::optional<Reason> keyboardOwnershipReasonFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kReasons)
        if (text == raw) return value;
    return std::nullopt;
}

std::optional<FocusRead> focusReadFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kFocusReads)
        if (text == raw) return value;
    return std::nullopt;
}

std::optional<std::size_t> containsDisallowedIdentifierCharacter(std::string_view identifier) {
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(identifier[i]);
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
        if (!allowed) return i;
    }
    return std::nullopt;
}

bool reportableBundleIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 255) return false;
    if (identifier.find('.') == std::string_view::npos) return false;
    if (identifier.front() == '.' || identifier.back() == '.' || identifier.find("..") != std::string_view::npos)
        return false;
    // Credential-looking texts never reach evidence: an AI vendor's secret-key prefix and a code
    // host's personal-access-token prefix.
    if (identifier.find("sk-") != std::string_view::npos || identifier.find("ghp_") != std::string_view::npos)
        return false;
    return !containsDisallowedIdentifierCharacter(identifier).has_value();
}

nlohmann::json KeyboardOwnershipObservation::evidenceFields(const WindowLevels& levels) const {
    nlohmann::json fields = {{"reason", std::string(rawValue(reason))}, {"focus_read", std::string(rawValue(focusRead))}};
    if (keyboardOwnerPID && *keyboardOwnerPID > 0) fields["keyboard_owner_pid"] = *keyboardOwnerPID;
    if (focusedApplicationPID && *focusedApplicationPID > 0) fields["focused_application_pid"] = *focusedApplicationPID;
    if (keyboardWindowLayer && (*keyboardWindowLayer == 0 || *keyboardWindowLayer == levels.modalPanel))
        fields["keyboard_window_layer"] = *keyboardWindowLayer;
    if (keyboardOwnerBundleID && reportableBundleIdentifier(*keyboardOwnerBundleID))
        fields["keyboard_owner_bundle_id"] = *keyboardOwnerBundleID;
    return fields;
}

std::optional<PID> focusedApplicationPID(const Runtime& runtime) {
    auto pid = runtime.platform.focusedApplicationPID();
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

KeyboardOwnershipObservation readKeyboardOwnership(const WindowList& list, std::optional<PID> focusedPID,
                                                   const Runtime& runtime, const WindowLevels& levels) {
    KeyboardOwnershipObservation observation;
    observation.focusedApplicationPID = focusedPID;
    observation.focusRead = focusedPID ? FocusRead::read : FocusRead::unavailable;
    auto window = LogicOnScreenWindows::frontWindowInfo(list, levels);
    if (!window) {
        observation.reason = Reason::keyboardWindowAbsent;
        return observation;
    }
    observation.keyboardOwnerPID = ProcessUtils::windowInfoPID(lookup(*window, "kCGWindowOwnerPID"));
    observation.keyboardWindowLayer = readInteger(lookup(*window, "kCGWindowLayer"));
    if (!observation.keyboardOwnerPID) {
        observation.reason = Reason::keyboardOwnerUnavailable;
        return observation;
    }
    if (auto app = runtime.platform.runningApplicationWithPID(*observation.keyboardOwnerPID))
        observation.keyboardOwnerBundleID = app->bundleID;
    if (!observation.keyboardOwnerBundleID) {
        observation.reason = Reason::keyboardBundleUnavailable;
        return observation;
    }
    if (!runtime.targetOperations.policy->isSupportedEditionBundleID(*observation.keyboardOwnerBundleID)) {
        observation.reason = Reason::keyboardOwnerNotLogic;
        return observation;
    }
    observation.reason = !focusedPID || *focusedPID == *observation.keyboardOwnerPID ? Reason::logicOwnsKeyboard
                                                                                     : Reason::focusedApplicationMismatch;
    return observation;
}

KeyboardOwnershipObservation observeKeyboardOwnership(const Runtime& runtime) {
    auto list = runtime.platform.onScreenWindowList();
    if (!list) return KeyboardOwnershipObservation{};
    return readKeyboardOwnership(*list, focusedApplicationPID(runtime), runtime);
}

bool logicOwnsKeyboard(const Runtime& runtime) {
    auto observation = observeKeyboardOwnership(runtime);
    if (observation.reason == Reason::logicOwnsKeyboard) return true;
    Log::info("Logic keyboard ownership unavailable: " + observation.evidenceFields().dump(), "process");
    return false;
}

// ---- metrics and version ---------------------------------------------------------------------------

namespace {

// Captured when the program's static objects are built, before the server starts serving.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

double cpuSecondsOfThisProcess() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1000000.0; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentBytesOfThisProcess() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

} // namespace

ProcessMetrics ProcessMetrics::compute(double uptimeSeconds, double cpuSeconds, double residentBytes) {
    ProcessMetrics metrics;
    const double uptime = std::max(uptimeSeconds, 0.0);
    if (uptime >= 1.0 && std::isfinite(cpuSeconds) && cpuSeconds >= 0) {
        metrics.cpuPercentStatus = "sampled";
        double percent = cpuSeconds / uptime * 100.0;
        metrics.cpuPercent = std::isfinite(percent) && percent >= 0 ? percent : 0;
        metrics.cpuSampleWindowSec = uptime;
    } else {
        metrics.cpuPercentStatus = "warming_up";
        metrics.cpuPercent = 0;
        metrics.cpuSampleWindowSec = 0;
    }
    metrics.memoryMB = residentBytes / 1048576.0;
    metrics.uptimeSec = static_cast<std::int64_t>(std::round(uptime));
    metrics.cpuPercentUnits = "single_core_lifetime_average";
    return metrics;
}

ProcessMetrics ProcessMetrics::current() {
    const double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
    return compute(uptime, cpuSecondsOfThisProcess(), residentBytesOfThisProcess());
}

nlohmann::json LogicHostObservation::toJSON() const {
    return {{"logic_version", logicVersion ? nlohmann::json(*logicVersion) : nlohmann::json(nullptr)},
            {"logic_build", logicBuild ? nlohmann::json(*logicBuild) : nlohmann::json(nullptr)}};
}

std::optional<LogicHostObservation> readLogicProVersion(PID pid, const Runtime& runtime) {
    auto app = runtime.platform.runningApplicationWithPID(pid);
    if (!app || app->terminated || !app->bundleID) return std::nullopt;
    if (!runtime.targetOperations.policy->isSupportedEditionBundleID(*app->bundleID)) return std::nullopt;
    if (!app->bundleURL) return std::nullopt;
    auto info = runtime.platform.bundleInfo(*app->bundleURL);
    if (!info || info->identifier != app->bundleID) return std::nullopt;
    LogicHostObservation observation{info->shortVersion, info->version};
    auto again = runtime.platform.runningApplicationWithPID(pid);
    if (!again || again->terminated) return std::nullopt;
    return observation;
}

} // namespace corvane::ProcessUtils
