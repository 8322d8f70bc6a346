/*
 * Builds the system health report in three steps: `health` gathers the inputs from the router, the
 * cache and the probes, `healthDocument` turns them into JSON, and `healthResult` encodes that as
 * a tool result. `healthDocument` reads no clock and calls no probe, so the same inputs give the
 * same document. What is known about Logic Pro comes from `observeLogicHealth`, which reaches
 * `health` as a callback. Both the probes and the observation can be replaced, and an empty one
 * leaves its part of the inputs at a default or false.
 */
#include "Corvane/Tools/System/SystemHealth.hpp"

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvane::SystemDispatcher {

using nlohmann::json;

namespace {

// The record the shared encoder writes, and names in its failure text.
struct HealthResponse {
    json document;
};

// The JSON library finds this overload through the argument's namespace, so it has to stay in the
// same namespace as `HealthResponse`.
void to_json(json& out, const HealthResponse& response) { out = response.document; }

} // namespace

// ---- Logic Pro observation ----

LogicHealthRuntime LogicHealthRuntime::live() {
    LogicHealthRuntime runtime;
    runtime.target = LogicProTarget::Operations::live();
    runtime.menuBarLocale = [](std::int32_t pid) {
        // Only the menu-bar read is used, through the live Accessibility runtime, for this process.
        AXLogicProElements::Runtime elements = AXLogicProElements::Runtime::live();
        // Pins the lookup to the process the observation found, so that the locale belongs to the
        // same application as the version and the variant.
        elements.logicProPID = [pid]() -> std::optional<std::int32_t> { return pid; };
        elements.focusedApplicationPID = [] { return std::optional<std::int32_t>{}; };
        elements.observeFrontmost = nullptr;
        elements.observeHost = [](std::int32_t) { return std::optional<ProcessUtils::LogicHostObservation>{}; };
        return AXLogicProElements::detectInterfaceLocale(elements);
    };
    return runtime;
}

// Works in two passes: first the availability of each supported edition, then the details of the
// one running application. Each early return in the second pass leaves `running` at its default
// but keeps the filled `variants` list, so an application without a bundle id, or with one the
// policy has no record of, still yields a usable observation.
LogicHealthObservation observeLogicHealth(const LogicHealthRuntime& runtime) {
    const auto& operations = runtime.target;
    const auto policy = operations.policy ? operations.policy : LogicProVariantPolicy::shared();
    LogicHealthObservation observation;
    // Every supported edition, always, whatever runs.
    for (auto variant : policy->supportedVariants()) {
        LogicHealthObservation::VariantAvailability entry;
        entry.variant = variant;
        if (variant != LogicProVariant::unknown)
            if (auto record = policy->recordNamed(rawValue(variant))) entry.bundleID = record->bundleID;
        if (!entry.bundleID.empty()) {
            // A running edition counts as installed without asking for its application URL; that
            // lookup is made only when nothing runs under the bundle id. An edition without a
            // bundle id skips both and keeps its default flags.
            entry.running = operations.runningApplicationsWithBundleID &&
                            !operations.runningApplicationsWithBundleID(entry.bundleID).empty();
            entry.installed = entry.running || (operations.applicationURLForBundleID &&
                                                 operations.applicationURLForBundleID(entry.bundleID).has_value());
        }
        observation.variants.push_back(std::move(entry));
    }

    auto app = LogicProTarget::findRunningLogicPro(operations);
    if (!app || !app->bundleID) return observation;
    auto record = policy->recordWithBundleID(*app->bundleID);
    if (!record) return observation;
    // The record's name must map back to a variant before any detail is set, so a partly filled
    // observation never leaves here.
    auto variant = logicProVariantFromRaw(record->name);
    if (!variant) return observation;

    observation.running = true;
    observation.processMetadataResolved = true;
    observation.bundleID = *app->bundleID;
    observation.variant = *variant;
    if (app->bundleURL && operations.bundleInfo)
        if (auto info = operations.bundleInfo(*app->bundleURL); info && info->shortVersion)
            observation.version = *info->shortVersion;
    if (runtime.menuBarLocale)
        if (auto locale = runtime.menuBarLocale(app->pid)) observation.uiLocale = *locale;
    return observation;
}

LogicHealthObservation defaultLogicHealthObservation() { return observeLogicHealth(LogicHealthRuntime::live()); }

// ---- The report ----

double roundedTo(double value, int decimals) {
    // Rounds by printing and reading back: 12.34 with one decimal prints as "12.3" and returns
    // 12.3. Only 3 selects three places; any other `decimals` gives one. If the text does not read
    // back as a whole, the value is returned unrounded.
    char text[64];
    std::snprintf(text, sizeof text, decimals == 3 ? "%.3f" : "%.1f", value);
    char* end = nullptr;
    const double read = std::strtod(text, &end);
    if (end == text || *end != '\0') return value;
    return read;
}

namespace {

// A rounded number whose decimals are zero is written as a plain number (3.0 as 3).
json roundedNumber(double value, int decimals) {
    // With one decimal, 3.04 rounds to 3.0 and is written as 3, while 3.06 becomes 3.1. The finite
    // test and the size limit come before the cast, because converting a double outside the
    // integer's range is undefined. The limit lies below 2^53, where a double still holds each
    // whole number exactly.
    const double rounded = roundedTo(value, decimals);
    if (std::isfinite(rounded) && rounded == std::trunc(rounded) && std::fabs(rounded) < 9.0e15)
        return static_cast<std::int64_t>(rounded);
    return rounded;
}

std::string_view permissionRaw(PermissionChecker::CheckState state) { return PermissionChecker::rawValue(state); }

// A disconnected device is not called stale, while a connected one that has never sent feedback
// is. The limit itself still counts as fresh: an age of 5000 ms is not stale, 5001 ms is.
bool feedbackIsStale(const MCUConnectionState& mcu, Date now) {
    if (!mcu.isConnected) return false;
    if (!mcu.lastFeedbackAt) return true;
    return now - *mcu.lastFeedbackAt > std::chrono::milliseconds(5000);
}

} // namespace

json healthDocument(const HealthInputs& in) {
    // Computed once, so that the MCU channel's detail and the `mcu` section cannot disagree.
    const bool stale = feedbackIsStale(in.mcu, in.now);

    std::vector<std::pair<std::string, ChannelHealth>> channels;
    // Sorting by name makes the order in the report independent of the order in which the inputs
    // hold the channels.
    for (const auto& [id, health] : in.channels) channels.emplace_back(std::string(rawValue(id)), health);
    std::sort(channels.begin(), channels.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json channelSections = json::array();
    for (const auto& [name, health] : channels) {
        json section = {{"channel", name},
                        {"available", health.available},
                        {"ready", health.ready()},
                        {"verification_status", std::string(rawValue(health.verificationStatus))}};
        if (health.latencyMs) section["latency_ms"] = roundedNumber(*health.latencyMs, 1);
        std::string detail = health.detail;
        if (name == "MCU" && in.mcu.isConnected) detail += stale ? ", feedback stale" : ", feedback active";
        section["detail"] = std::move(detail);
        channelSections.push_back(std::move(section));
    }

    // Each state other than observed is reported as "unknown". The optional census fields are left
    // out when unset, not written as null.
    json census = {{"state", in.mcu.portCensus.state == VirtualMIDIEndpointCensusState::observed ? "observed" : "unknown"}};
    if (in.mcu.portCensus.endpointCount) census["endpoint_count"] = *in.mcu.portCensus.endpointCount;
    if (in.mcu.portCensus.hasForeignEndpoint) census["has_foreign_endpoint"] = *in.mcu.portCensus.hasForeignEndpoint;
    if (in.mcu.portCensus.reason) census["reason"] = *in.mcu.portCensus.reason;
    json mcu = {{"connected", in.mcu.isConnected},
                {"registered_as_device", in.mcu.registeredAsDevice},
                {"feedback_stale", stale},
                {"port_name", in.mcu.portName},
                {"port_census", std::move(census)}};
    if (in.mcu.lastFeedbackAt) mcu["last_feedback_at"] = formatISO8601Fractional(*in.mcu.lastFeedbackAt);

    using PermissionChecker::CheckState;
    const auto& p = in.permissions;
    // The plain booleans are true only for a granted state, so a refused permission and an
    // unverifiable one both read false; the status strings tell them apart. An unverifiable
    // automation state gives `automation` false, `automation_verifiable` false and no
    // `automation_granted`. `post_event_access` comes from its own probe, not from the permission
    // status.
    json permissions = {{"accessibility", p.accessibilityState == CheckState::granted},
                        {"automation", p.automationState == CheckState::granted},
                        {"accessibility_status", std::string(permissionRaw(p.accessibilityState))},
                        {"automation_status", std::string(permissionRaw(p.automationState))},
                        {"automation_verifiable", p.automationState != CheckState::notVerifiable},
                        {"automation_system_events", p.systemEventsAutomationState == CheckState::granted},
                        {"automation_system_events_status", std::string(permissionRaw(p.systemEventsAutomationState))},
                        {"post_event_access", in.postEventAccess}};
    // Present only when the state could be verified: absent, never null.
    if (p.automationState != CheckState::notVerifiable)
        permissions["automation_granted"] = p.automationState == CheckState::granted;

    json variants = json::array();
    for (const auto& v : in.logic.variants)
        variants.push_back({{"variant", std::string(rawValue(v.variant))},
                            {"bundle_id", v.bundleID},
                            {"installed", v.installed},
                            {"running", v.running}});

    // The JSON library makes an object from a braced list only if each entry is a pair that starts
    // with a string. One entry of another shape would turn the whole document into an array.
    return json{
        {"logic_pro_running", in.logic.running},
        {"logic_pro_has_window", in.logicHasWindow},
        {"logic_pro_has_document", in.hasDocument},
        {"logic_pro_project_chooser_visible", in.projectChooserVisible},
        {"logic_pro_version", in.logic.version},
        {"logic_pro_bundle_id", in.logic.bundleID},
        {"logic_pro_variant", std::string(rawValue(in.logic.variant))},
        {"logic_pro_ui_locale", in.logic.uiLocale},
        {"logic_pro_variants", std::move(variants)},
        {"process_metadata_resolved", in.logic.processMetadataResolved},
        {"mcu", std::move(mcu)},
        {"channels", std::move(channelSections)},
        {"cache",
         {{"poll_mode", in.cache.pollMode},
          // null until the poller's first pass has read the section.
          {"transport_age_sec", in.cache.transportAge ? roundedNumber(*in.cache.transportAge, 1) : json(nullptr)},
          {"track_count", in.cache.trackCount ? json(*in.cache.trackCount) : json(nullptr)},
          {"project", in.cache.projectName}}},
        {"permissions", std::move(permissions)},
        {"process",
         {{"memory_mb", roundedNumber(in.metrics.memoryMB, 1)},
          {"cpu_percent", roundedNumber(in.metrics.cpuPercent, 1)},
          {"uptime_sec", in.metrics.uptimeSec},
          {"cpu_percent_status", in.metrics.cpuPercentStatus},
          {"cpu_percent_units", in.metrics.cpuPercentUnits},
          {"cpu_sample_window_sec", roundedNumber(in.metrics.cpuSampleWindowSec, 3)}}},
    };
}

// The first encoder returns nothing on failure, without saying why. The second call then encodes
// the same response again just to obtain the failure object, which goes out flagged as an error.
ToolResult healthResult(const HealthInputs& inputs) {
    const HealthResponse response{healthDocument(inputs)};
    if (auto text = encodeJSONStringThrowing(response, false)) return makeToolResult(std::move(*text), false);
    // The shared helper's failure object ("Failed to encode HealthResponse: ..."): a failure, flagged.
    return makeToolResult(encodeJSONString(response, false), true);
}

// The lambdas ask the system anew on each call, so one set of probes can serve many reports
// without repeating old answers.
HealthProbes HealthProbes::live() {
    HealthProbes probes;
    probes.permissions = [] { return PermissionChecker::check(ProcessUtils::Runtime::live()); };
    probes.postEventAccess = [] {
        const auto& platform = HostPlatform::live();
        // A platform that offers no preflight function counts as having no access.
        return platform.preflightPostEventAccess && platform.preflightPostEventAccess();
    };
    probes.metrics = [] { return ProcessUtils::ProcessMetrics::current(); };
    probes.logicHasWindow = [] { return ProcessUtils::hasVisibleLogicProWindow(ProcessUtils::Runtime::live()); };
    probes.now = [] { return std::chrono::system_clock::now(); };
    return probes;
}

ToolResult health(ChannelRouter& router, StateCache& cache,
                  const std::function<LogicHealthObservation()>& logicHealthObservation,
                  const std::function<bool()>& projectChooserVisible, const HealthProbes& probes) {
    HealthInputs in;
    in.channels = router.healthAll();
    // The cache is read in three separate steps here, so its sections can stem from slightly
    // different moments. The MCU state is copied before the clock is read, which keeps feedback
    // arriving in between from looking newer than `now`.
    in.mcu = cache.isolated([](StateCache::Isolated& state) { return state.mcuConnection; });
    in.now = probes.now ? probes.now() : std::chrono::system_clock::now();
    in.cache = cache.snapshot();
    if (probes.permissions) in.permissions = probes.permissions();
    in.postEventAccess = probes.postEventAccess && probes.postEventAccess();
    if (probes.metrics) in.metrics = probes.metrics();
    if (logicHealthObservation) in.logic = logicHealthObservation();
    in.logicHasWindow = probes.logicHasWindow && probes.logicHasWindow();
    in.hasDocument = cache.isolated([](StateCache::Isolated& state) { return state.hasDocument; });
    in.projectChooserVisible = projectChooserVisible && projectChooserVisible();
    return healthResult(in);
}

} // namespace corvane::SystemDispatcher
