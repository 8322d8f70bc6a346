// The logic_system front: its definition, exact-text dispatch, the help texts byte for byte, and the
// two commands answered in the dispatcher itself (permissions, refresh_cache).

#include "Corvane/Core/Registry/ResourceLists.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/System/SystemHelpTexts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace corvane::SystemDispatcher {
namespace {

using json = nlohmann::json;
using PermissionChecker::CheckState;

std::string golden(const std::string& name) {
    std::ifstream in(std::string(CORVANE_FIXTURES_DIR) + "/system-help/" + name + ".txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

const char* kAvailable = "health, permissions, refresh_cache, list_recent_traces, get_trace, clear_traces, "
                         "export_support_bundle, help, saga_preflight, saga_execute, saga_status, saga_cancel, "
                         "setup_arm_key, setup_control_surface";

Dependencies request(const std::string& command, json params = json::object()) {
    Dependencies d;
    d.command = command;
    d.params = std::move(params);
    return d;
}

json body(const ToolResult& result) { return json::parse(result.text); }

TEST(SystemTool, DefinitionIsTheTwentySentencesAndTheTwoMemberSchema) {
    const auto& tool = makeTool();
    EXPECT_EQ(tool.name, "logic_system");
    EXPECT_EQ(tool.description, golden("description"));
    EXPECT_EQ(tool.outputSchema, nullptr);
    EXPECT_EQ(*tool.inputSchema,
              json::parse(R"({"type": "object", "required": ["command"],
                  "properties": {"command": {"type": "string", "description": "System command to execute"},
                                 "params": {"type": "object", "description": "Command-specific parameters"}}})"));
    EXPECT_EQ(&makeTool(), &tool);
    std::string joined;
    for (const auto& c : registeredCommands()) joined += (joined.empty() ? "" : ", ") + c;
    EXPECT_EQ(joined, kAvailable);
}

// Only the exact text of a command name dispatches; everything else is unknown, echoed unchanged.
TEST(SystemTool, UnknownCommandsListTheFourteenInTableOrder) {
    for (const std::string command : {"Health", "health ", " help", "", "HELP", "saga-status", "setup"}) {
        SCOPED_TRACE("[" + command + "]");
        auto result = handle(request(command));
        EXPECT_TRUE(result.isError);
        auto b = body(result);
        EXPECT_EQ(b["error"], "unhandled_registered_command");
        EXPECT_EQ(b["state"], "C");
        EXPECT_EQ(b["tool"], "logic_system");
        EXPECT_EQ(b["command"], command);
        EXPECT_EQ(b["hint"], "Unknown system command: " + command + ". Available: " + kAvailable);
    }
}

TEST(SystemHelp, TextsAreTheGoldensByteForByte) {
    for (const std::string category :
         {"transport", "tracks", "mixer", "midi", "edit", "navigate", "project", "audio", "plugins", "system"}) {
        SCOPED_TRACE(category);
        auto result = handle(request("help", {{"category", category}}));
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.text, golden(category));
        // Not a JSON object: the structured content carries the text as its message.
        EXPECT_EQ(*result.structuredContent, (json{{"message", golden(category)}}));
    }
    const std::string transport = golden("transport");
    EXPECT_EQ(std::count(transport.begin(), transport.end(), '\n'), 15); // 16 lines
    EXPECT_EQ(golden("system").find("setup_"), std::string::npos);
}

TEST(SystemHelp, TheOverviewForAllAbsentAndNonTextCategories) {
    const std::string overview = golden("all");
    for (const json& params : {json::object(), json{{"category", "all"}}, json{{"category", nullptr}},
                               json{{"category", 3}}, json{{"category", true}}, json{{"category", json::array()}}}) {
        SCOPED_TRACE(params.dump());
        auto result = handle(request("help", params));
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.text, overview);
    }
    // The counts follow the resource lists.
    EXPECT_EQ(overview.substr(0, overview.find('\n')),
              "Corvane \u2014 10 dispatcher tools + " + std::to_string(ResourceHandlers::staticResources().size()) +
                  " resources + " + std::to_string(ResourceHandlers::resourceTemplates().size()) + " templates");
}

TEST(SystemHelp, AStringCategoryOutsideTheElevenIsRefused) {
    const json valid = {"all", "transport", "tracks", "mixer", "midi", "edit", "navigate", "project", "audio",
                        "plugins", "system"};
    for (const std::string category : {"Mixer", "mixer ", "", "logic_mixer", "ALL"}) {
        SCOPED_TRACE("[" + category + "]");
        auto result = handle(request("help", {{"category", category}}));
        EXPECT_TRUE(result.isError);
        auto b = body(result);
        EXPECT_EQ(b["error"], "unknown_category");
        EXPECT_EQ(b["requested_category"], category);
        EXPECT_EQ(b["valid_categories"], valid);
        EXPECT_EQ(b["hint"], "Unknown help category '" + category +
                                 "'. Valid categories: all, transport, tracks, mixer, midi, edit, navigate, project, "
                                 "audio, plugins, system.");
    }
}

TEST(SystemPermissions, StructuredObjectAndOverallState) {
    struct Case {
        const char* label;
        PermissionChecker::PermissionStatus status;
        json allGranted;
    };
    using S = PermissionChecker::PermissionStatus;
    const Case cases[] = {
        {"all granted", S{CheckState::granted, CheckState::granted, CheckState::granted, CheckState::granted}, true},
        {"Logic Pro not running",
         S{CheckState::granted, CheckState::notVerifiable, CheckState::granted, CheckState::granted}, nullptr},
        {"not running and untrusted",
         S{CheckState::notGranted, CheckState::notVerifiable, CheckState::granted, CheckState::granted}, false},
        {"no event posting", S{CheckState::granted, CheckState::granted, CheckState::granted, CheckState::notGranted},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto d = request("permissions");
        d.permissions = [s = c.status] { return s; };
        auto result = handle(d);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.text, PermissionChecker::report(c.status));
        const auto& s = *result.structuredContent;
        EXPECT_EQ(s["operation"], "system.permissions");
        EXPECT_EQ(s["all_granted"], c.allGranted);
        EXPECT_EQ(s["accessibility"], PermissionChecker::rawValue(c.status.accessibilityState));
        EXPECT_EQ(s["automation_logic_pro"], PermissionChecker::rawValue(c.status.automationState));
        EXPECT_EQ(s["automation_system_events"], PermissionChecker::rawValue(c.status.systemEventsAutomationState));
        EXPECT_EQ(s["post_event"], PermissionChecker::rawValue(c.status.postEventAccessState));
        EXPECT_EQ(s["summary"], result.text);
        EXPECT_EQ(s.size(), 7u);
    }
}

TEST(SystemRefreshCache, WithoutAPollerTheCacheIsStillStamped) {
    auto cache = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); });
    const Date before = cache->isolated([](StateCache::Isolated& state) { return state.lastToolAccess; });
    auto d = request("refresh_cache");
    d.cache = cache;
    auto result = handle(d);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text, "State refresh triggered. Cache will be updated on next poll cycle.");
    EXPECT_EQ(*result.structuredContent, (json{{"operation", "system.refresh_cache"}, {"refreshed", false},
                                               {"source", "none"}, {"message", result.text}}));
    EXPECT_GT(cache->isolated([](StateCache::Isolated& state) { return state.lastToolAccess; }), before);
    EXPECT_EQ(cache->snapshot().pollMode, "active");
}

} // namespace
} // namespace corvane::SystemDispatcher
