// The health document over plain inputs (rounding, staleness on an injected clock, channel order,
// absent keys, the encoder's failure) and the Logic Pro observation over substitute workspaces.

#include "Corvane/Tools/System/SystemHealth.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace corvane::SystemDispatcher {
namespace {

using json = nlohmann::json;
using PermissionChecker::CheckState;

const Date kNow = Date(std::chrono::seconds(1'800'000'000));

HealthInputs baseInputs() {
    HealthInputs in;
    in.now = kNow;
    in.metrics.cpuPercentStatus = "sampled";
    in.cache.pollMode = "idle";
    in.permissions = {CheckState::granted, CheckState::granted, CheckState::granted, CheckState::granted};
    return in;
}

json document(const HealthInputs& in) {
    auto result = healthResult(in);
    EXPECT_FALSE(result.isError) << result.text;
    return json::parse(result.text);
}

TEST(HealthDocument, NumbersAreRoundedAndWholeOnesWrittenPlain) {
    auto in = baseInputs();
    in.channels[ChannelID::accessibility] = {true, 12.34, "AX ok", ChannelVerificationStatus::runtimeReady};
    in.cache.transportAge = 2.94;
    in.metrics.cpuSampleWindowSec = 7.12345;
    in.metrics.memoryMB = 3.04;
    in.metrics.cpuPercent = 0.96;
    const auto text = healthResult(in).text;
    auto d = json::parse(text);
    EXPECT_EQ(d["channels"][0]["latency_ms"], 12.3);
    EXPECT_EQ(d["cache"]["transport_age_sec"], 2.9);
    EXPECT_EQ(d["process"]["cpu_sample_window_sec"], 7.123);
    EXPECT_NE(text.find("\"memory_mb\": 3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"cpu_percent\": 1,"), std::string::npos) << text;
    EXPECT_EQ(roundedTo(2.95, 1), 3.0);
}

// Before the poller's first pass the cache holds no transport reading and no track list: the report
// says so with null, not with the age of the distant past or the empty list's 0.
TEST(HealthDocument, UnreadCacheSectionsAreNull) {
    auto in = baseInputs();
    auto d = document(in);
    EXPECT_TRUE(d["cache"].contains("transport_age_sec"));
    EXPECT_EQ(d["cache"]["transport_age_sec"], nullptr);
    EXPECT_EQ(d["cache"]["track_count"], nullptr);
    in.cache.transportAge = 0.04;
    in.cache.trackCount = 0;
    d = document(in);
    EXPECT_EQ(d["cache"]["transport_age_sec"], 0);
    EXPECT_EQ(d["cache"]["track_count"], 0);
}

TEST(HealthDocument, FeedbackStalenessOnTheInjectedClock) {
    struct Case {
        const char* label;
        bool connected;
        std::optional<double> secondsAgo;
        bool stale;
        const char* detail;
    };
    const Case cases[] = {
        {"5.0 s ago", true, 5.0, false, "MCU ok, feedback active"},
        {"5.1 s ago", true, 5.1, true, "MCU ok, feedback stale"},
        {"never", true, std::nullopt, true, "MCU ok, feedback stale"},
        {"not connected", false, 30.0, false, "MCU ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto in = baseInputs();
        in.channels[ChannelID::mcu] = {true, std::nullopt, "MCU ok", ChannelVerificationStatus::runtimeReady};
        in.mcu.isConnected = c.connected;
        in.mcu.portName = "Corvane-MCU-Internal";
        if (c.secondsAgo)
            in.mcu.lastFeedbackAt = kNow - std::chrono::milliseconds(static_cast<int>(*c.secondsAgo * 1000));
        auto d = document(in);
        EXPECT_EQ(d["mcu"]["feedback_stale"], c.stale);
        EXPECT_EQ(d["mcu"]["connected"], c.connected);
        EXPECT_EQ(d["mcu"].contains("last_feedback_at"), c.secondsAgo.has_value());
        EXPECT_EQ(d["channels"][0]["detail"], c.detail);
    }
}

TEST(HealthDocument, ChannelsSortedByRawNameWithReadinessAndStatus) {
    auto in = baseInputs();
    // The map holds the channels in its own order (CoreMIDI first): the document sorts by raw name.
    in.channels[ChannelID::coreMIDI] = {true, 0.5, "midi", ChannelVerificationStatus::runtimeReady};
    in.channels[ChannelID::scripter] = {true, std::nullopt, "needs approval",
                                        ChannelVerificationStatus::manualValidationRequired};
    in.channels[ChannelID::mcu] = {false, std::nullopt, "MCU is deferred until an MCU write or consented setup",
                                   ChannelVerificationStatus::unavailable};
    in.channels[ChannelID::appleScript] = {false, 3.0, "off", ChannelVerificationStatus::runtimeReady};
    in.channels[ChannelID::accessibility] = {true, 1.0, "ax", ChannelVerificationStatus::runtimeReady};
    in.channels[ChannelID::cgEvent] = {true, 0.25, "events", ChannelVerificationStatus::runtimeReady};
    in.channels[ChannelID::midiKeyCommands] = {true, std::nullopt, "keys", ChannelVerificationStatus::runtimeReady};
    auto d = document(in);
    std::vector<std::string> names;
    for (const auto& c : d["channels"]) names.push_back(c["channel"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Accessibility", "AppleScript", "CGEvent", "CoreMIDI", "MCU",
                                                "MIDIKeyCommands", "Scripter"}));
    const auto& scripter = d["channels"][6];
    EXPECT_EQ(scripter["ready"], false);
    EXPECT_EQ(scripter["verification_status"], "manual_validation_required");
    const auto& mcu = d["channels"][4];
    EXPECT_EQ(mcu, json::parse(R"({"channel": "MCU", "available": false, "ready": false,
        "detail": "MCU is deferred until an MCU write or consented setup", "verification_status": "unavailable"})"));
    // Unavailable is never ready, whatever its status says.
    EXPECT_EQ(d["channels"][1]["ready"], false);
    EXPECT_EQ(d["channels"][1]["latency_ms"], 3);
}

TEST(HealthDocument, AutomationNotVerifiableLeavesTheGrantedKeyOut) {
    auto in = baseInputs();
    in.permissions.automationState = CheckState::notVerifiable;
    in.postEventAccess = true;
    const auto text = healthResult(in).text;
    EXPECT_EQ(text.find("automation_granted"), std::string::npos) << text;
    auto p = json::parse(text)["permissions"];
    EXPECT_EQ(p["automation"], false);
    EXPECT_EQ(p["automation_verifiable"], false);
    EXPECT_EQ(p["automation_status"], "not_verifiable");
    EXPECT_EQ(p["post_event_access"], true);

    in.permissions.automationState = CheckState::notGranted;
    p = document(in)["permissions"];
    EXPECT_EQ(p["automation_granted"], false);
    EXPECT_EQ(p["automation_verifiable"], true);
}

TEST(HealthDocument, PrettySortedTextWithTheCensusAsItIs) {
    auto in = baseInputs();
    in.mcu.portCensus = VirtualMIDIEndpointCensus::unknown("enumeration failed");
    const auto text = healthResult(in).text;
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"cache\""), text.find("\"channels\""));
    EXPECT_LT(text.find("\"channels\""), text.find("\"logic_pro_bundle_id\""));
    auto census = json::parse(text)["mcu"]["port_census"];
    EXPECT_EQ(census, (json{{"state", "unknown"}, {"reason", "enumeration failed"}}));
    in.mcu.portCensus = VirtualMIDIEndpointCensus::observed(2, true);
    EXPECT_EQ(document(in)["mcu"]["port_census"],
              (json{{"state", "observed"}, {"endpoint_count", 2}, {"has_foreign_endpoint", true}}));
}

TEST(HealthDocument, TheEncodersFailureIsAnsweredAsAFailure) {
    auto in = baseInputs();
    in.metrics.cpuPercent = std::nan("");
    auto result = healthResult(in);
    EXPECT_TRUE(result.isError);
    auto b = json::parse(result.text);
    ASSERT_TRUE(b.contains("error")) << result.text;
    EXPECT_EQ(b["error"].get<std::string>().rfind("Failed to encode HealthResponse: ", 0), 0u) << result.text;
}

// ---- The observation ----

struct Workspace {
    std::vector<LogicProTarget::RunningApplication> running;
    std::map<std::string, std::string> installed; // bundle id -> location
    std::map<std::string, LogicProTarget::BundleInfo> bundles; // location -> Info.plist
    std::optional<std::string> environmentBundle;
    std::optional<std::string> locale = "en-US";

    LogicHealthRuntime runtime() const {
        LogicHealthRuntime r;
        auto self = *this;
        r.target.bundleIDFromEnvironment = [self] { return self.environmentBundle; };
        r.target.frontmostBundleID = [] { return std::optional<std::string>{}; };
        r.target.runningApplicationsWithBundleID = [self](const std::string& id) {
            std::vector<LogicProTarget::RunningApplication> out;
            for (const auto& app : self.running)
                if (app.bundleID == id) out.push_back(app);
            return out;
        };
        r.target.applicationURLForBundleID = [self](const std::string& id) -> std::optional<std::string> {
            auto it = self.installed.find(id);
            return it == self.installed.end() ? std::nullopt : std::optional(it->second);
        };
        r.target.bundleInfo = [self](const std::string& path) -> std::optional<LogicProTarget::BundleInfo> {
            auto it = self.bundles.find(path);
            return it == self.bundles.end() ? std::nullopt : std::optional(it->second);
        };
        r.target.fileExists = [](const std::string&) { return false; };
        r.target.now = [] { return std::chrono::system_clock::now(); };
        r.target.policy = std::make_shared<const LogicProVariantTable>(LogicProVariantPolicy::embeddedRecords());
        r.target.cache = std::make_shared<LogicProTarget::TimedCache>();
        r.menuBarLocale = [self](std::int32_t) { return self.locale; };
        return r;
    }
};

const std::string kDesktopPath = "/Applications/Logic Pro.app";
const std::string kStudioPath = "/Applications/Logic Pro Creator Studio.app";

TEST(LogicHealthObservation, EditionsAndTheRunningOne) {
    using V = LogicHealthObservation::VariantAvailability;
    struct Case {
        const char* label;
        Workspace workspace;
        bool running;
        std::string version, bundleID, locale;
        LogicProVariant variant;
        std::vector<V> variants;
    };
    LogicProTarget::BundleInfo desktopInfo;
    desktopInfo.shortVersion = "12.3";
    LogicProTarget::BundleInfo studioInfo;
    studioInfo.shortVersion = "2.0";
    const LogicProTarget::RunningApplication desktop{4242, "com.apple.logic10", kDesktopPath, false};
    const LogicProTarget::RunningApplication studio{5151, "com.apple.mobilelogic", kStudioPath, false};
    const std::vector<Case> cases = {
        {"nothing runs, desktop installed",
         {{}, {{"com.apple.logic10", kDesktopPath}}, {}, std::nullopt, "en-US"},
         false, "unknown", "unknown", "unknown", LogicProVariant::unknown,
         {{LogicProVariant::desktop, "com.apple.logic10", true, false},
          {LogicProVariant::creatorStudio, "com.apple.mobilelogic", false, false}}},
        {"both installed, Creator Studio runs",
         {{studio}, {{"com.apple.logic10", kDesktopPath}, {"com.apple.mobilelogic", kStudioPath}},
          {{kStudioPath, studioInfo}}, std::nullopt, "ko-KR"},
         true, "2.0", "com.apple.mobilelogic", "ko-KR", LogicProVariant::creatorStudio,
         {{LogicProVariant::desktop, "com.apple.logic10", true, false},
          {LogicProVariant::creatorStudio, "com.apple.mobilelogic", true, true}}},
        {"running, no version in its bundle, menu bar unreadable",
         {{desktop}, {}, {{kDesktopPath, LogicProTarget::BundleInfo{}}}, std::nullopt, std::nullopt},
         true, "unknown", "com.apple.logic10", "unknown", LogicProVariant::desktop,
         {{LogicProVariant::desktop, "com.apple.logic10", true, true},
          {LogicProVariant::creatorStudio, "com.apple.mobilelogic", false, false}}},
        {"the override names an application without an edition record",
         {{desktop, {777, "com.example.other", "/Applications/Other.app", false}},
          {{"com.apple.logic10", kDesktopPath}}, {{kDesktopPath, desktopInfo}}, "com.example.other", "en-US"},
         false, "unknown", "unknown", "unknown", LogicProVariant::unknown,
         {{LogicProVariant::desktop, "com.apple.logic10", true, true},
          {LogicProVariant::creatorStudio, "com.apple.mobilelogic", false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto o = observeLogicHealth(c.workspace.runtime());
        EXPECT_EQ(o.running, c.running);
        EXPECT_EQ(o.processMetadataResolved, c.running);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.bundleID, c.bundleID);
        EXPECT_EQ(o.uiLocale, c.locale);
        EXPECT_EQ(o.variant, c.variant);
        EXPECT_EQ(o.variants, c.variants);
    }
}

TEST(LogicHealthObservation, TheDocumentCarriesItsKeys) {
    auto in = baseInputs();
    in.logic.running = true;
    in.logic.version = "12.3";
    in.logic.bundleID = "com.apple.logic10";
    in.logic.variant = LogicProVariant::desktop;
    in.logic.uiLocale = "en-US";
    in.logic.processMetadataResolved = true;
    in.logic.variants = {{LogicProVariant::desktop, "com.apple.logic10", true, true}};
    in.logicHasWindow = true;
    in.hasDocument = true;
    auto d = document(in);
    EXPECT_EQ(d["logic_pro_running"], true);
    EXPECT_EQ(d["logic_pro_version"], "12.3");
    EXPECT_EQ(d["logic_pro_variant"], "desktop");
    EXPECT_EQ(d["logic_pro_ui_locale"], "en-US");
    EXPECT_EQ(d["logic_pro_has_window"], true);
    EXPECT_EQ(d["logic_pro_has_document"], true);
    EXPECT_EQ(d["logic_pro_project_chooser_visible"], false);
    EXPECT_EQ(d["logic_pro_variants"],
              json::parse(R"([{"variant": "desktop", "bundle_id": "com.apple.logic10", "installed": true, "running": true}])"));
}

} // namespace
} // namespace corvane::SystemDispatcher
