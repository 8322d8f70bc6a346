#include "Corvane/Server/Log.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/MainEntrypoint.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;

class ServerPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(1, false);
        Log::setSinkForTesting([this](std::string_view line) { logs.emplace_back(line); });
    }
    void TearDown() override {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    LogicProServerRuntimeOverrides recordingOverrides() {
        LogicProServerRuntimeOverrides o;
        auto note = [this](const char* step) { return [this, step] { steps.emplace_back(step); }; };
        o.cleanupStartupArtifacts = note("cleanup");
        o.startPorts = [this]() -> std::expected<void, std::string> {
            steps.emplace_back("startPorts");
            return {};
        };
        o.registerChannels = note("registerChannels");
        o.startChannels = [this] {
            steps.emplace_back("startChannels");
            return report;
        };
        o.startPoller = note("startPoller");
        o.registerHandlers = note("registerHandlers");
        o.serve = [this]() -> std::expected<void, std::string> {
            steps.emplace_back("serve");
            return serveOutcome;
        };
        o.stopPoller = note("stopPoller");
        o.stopChannels = note("stopChannels");
        o.stopPorts = note("stopPorts");
        return o;
    }
    std::shared_ptr<LogicProServer> makeServer(LogicProServerRuntimeOverrides overrides,
                                               std::shared_ptr<LogicMutationGate> gate = nullptr) {
        LogicProServerServices services;
        services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
        return std::make_shared<LogicProServer>(overrides, StatePoller::Runtime{}, journal, gate, false, services);
    }
    std::vector<std::string> steps;
    std::vector<std::string> logs;
    ChannelRouter::StartReport report;
    std::expected<void, std::string> serveOutcome;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
};

TEST_F(ServerPlanTest, StartRunsEveryStepInOrderAndStopsAfterServing) {
    auto server = makeServer(recordingOverrides());
    auto generation = journal->generation();
    ASSERT_TRUE(server->start());
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "startPorts", "registerChannels", "startChannels",
                                               "startPoller", "registerHandlers", "serve", "stopPoller",
                                               "stopChannels", "stopPorts"}));
    EXPECT_EQ(journal->generation(), generation + 2); // reset at start and in the stop-poller step
}

TEST_F(ServerPlanTest, RequiredChannelFailureStopsAndFails) {
    report.failures = {{ChannelID::cgEvent, "no event source"}, {ChannelID::appleScript, "no osascript"}};
    report.degraded = {{ChannelID::coreMIDI, "no client"}, {ChannelID::accessibility, "not trusted"}};
    auto server = makeServer(recordingOverrides());
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Channel startup failed \u2014 AppleScript: no osascript; CGEvent: no event source");
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "startPorts", "registerChannels", "startChannels",
                                               "stopChannels", "stopPorts"}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("[WARN] [server] Starting in degraded mode \u2014 Accessibility: not trusted; CoreMIDI: "
                           "no client"),
              std::string::npos);
}

TEST_F(ServerPlanTest, FailingPortOverrideEndsStartAtOnce) {
    auto overrides = recordingOverrides();
    overrides.startPorts = [] { return std::expected<void, std::string>(std::unexpected("ports busy")); };
    auto server = makeServer(overrides);
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "ports busy");
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup"}));
}

TEST_F(ServerPlanTest, ServeFailureStillStopsEverything) {
    serveOutcome = std::unexpected(std::string("stdin read failed"));
    auto server = makeServer(recordingOverrides());
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "stdin read failed");
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"stopPoller", "stopChannels", "stopPorts"}));
}

TEST_F(ServerPlanTest, StopRunsTheStopStepsWithoutServing) {
    auto server = makeServer(recordingOverrides());
    server->stop();
    EXPECT_EQ(steps, (std::vector<std::string>{"stopPoller", "stopChannels", "stopPorts"}));
}

TEST_F(ServerPlanTest, BannerAndProtocolTestGuard) {
    EXPECT_EQ(LogicProServer::startupBanner(7),
              "Starting corvane v3.18.0 \u2014 7 curated tools, 0 resources, 7 channels");
    auto server = makeServer(recordingOverrides());
    EXPECT_TRUE(server->serveProtocolTest()); // not protocol-test-only: returns at once, reads nothing
    EXPECT_TRUE(steps.empty());
}

TEST_F(ServerPlanTest, GivenGateReachesThePollerAndHandlers) {
    auto gate = std::make_shared<LogicMutationGate>();
    auto server = makeServer(recordingOverrides(), gate);
    EXPECT_EQ(server->mutationGate(), gate);
    EXPECT_EQ(server->makeHandlerDependencies([] { return false; }).gate, gate);
    EXPECT_TRUE(server->poller().pollOnce());
    auto lease = gate->tryAcquire("logic_transport.play", std::chrono::steady_clock::now(),
                                  LogicMutationGate::ReclaimPolicy::automatic);
    ASSERT_TRUE(lease);
    EXPECT_FALSE(server->poller().pollOnce()); // a mutation is in flight: the cycle is skipped
    gate->release(lease->epoch);
    auto own = makeServer(recordingOverrides());
    EXPECT_NE(own->mutationGate(), nullptr);
    EXPECT_EQ(own->mutationGate()->staleHolderTTL(), 360);
    EXPECT_EQ(own->mutationGate()->timedOutReclaimGrace(), 15);
}

TEST_F(ServerPlanTest, InitializeDeclaresToolsOnly) {
    auto server = makeServer(recordingOverrides());
    auto reply = server->mcpServer().handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", false});
    ASSERT_TRUE(reply);
    auto result = json::parse(*reply)["result"];
    EXPECT_EQ(result["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(result["serverInfo"], (json{{"name", "corvane"}, {"version", "3.18.0"}}));
}

TEST_F(ServerPlanTest, InstalledHandlersServeListAndCall) {
    auto server = makeServer(recordingOverrides());
    server->registerHandlers([] { return false; });
    auto& mcp = server->mcpServer();
    auto list = json::parse(*mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", false}));
    EXPECT_EQ(list["result"]["tools"].size(), 7u);
    EXPECT_FALSE(list["result"].contains("nextCursor"));
    auto cursor = json::parse(
        *mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})", false}));
    EXPECT_EQ(cursor["error"]["code"], -32602);
    auto unknown = json::parse(*mcp.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"logic_audio","arguments":{"command":"analyze"}}})",
         false}));
    EXPECT_EQ(unknown["error"]["message"], "Unknown tool: logic_audio");
    auto resources = json::parse(*mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", false}));
    EXPECT_EQ(resources["error"]["code"], -32601);
}

TEST(PackagedCompanion, ArgumentListsByTable) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        bool fallback;
    };
    const Case cases[] = {
        {{"Corvane", "--version"}, 0, "3.18.0\n", "", false},
        {{"Corvane", "-V"}, 0, "3.18.0\n", "", false},
        {{"Corvane"}, 7, "", "", true},
        {{}, 7, "", "", true},
        {{"Corvane", "--version", "--help"}, 1, "", "Unsupported packaged companion arguments.\n", false},
        {{"Corvane", "--help"}, 1, "", "Unsupported packaged companion arguments.\n", false},
        {{"Corvane", "--version", "--version"}, 1, "", "Unsupported packaged companion arguments.\n", false},
        {{"Corvane", "doctor"}, 1, "", "Unsupported packaged companion arguments.\n", false},
    };
    for (const auto& c : cases) {
        std::string out, err;
        bool fellBack = false;
        CommandLineEnvironment environment;
        int status = runPackagedCompanion(
            c.arguments, [&](std::string_view t) { out += t; }, [&](std::string_view t) { err += t; },
            [&](const CommandLineEnvironment&) {
                fellBack = true;
                return 7;
            },
            environment);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(fellBack, c.fallback);
    }
}

TEST(PackagedCompanion, PackageInfoAndProtocolTestOutcomes) {
    std::string out, err;
    CommandLineEnvironment environment;
    auto writeOut = [&](std::string_view t) { out += t; };
    auto writeErr = [&](std::string_view t) { err += t; };
    auto never = [](const CommandLineEnvironment&) { return 99; };
    EXPECT_EQ(runPackagedCompanion({"Corvane", "--orvo-package-info"}, writeOut, writeErr, never, environment), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(json::parse(out)["profile"], "orvo-logic-curated-v1");
    EXPECT_TRUE(err.empty());

    out.clear();
    auto failing = [] { return std::expected<void, std::string>(std::unexpected("stdin closed badly")); };
    EXPECT_EQ(runPackagedCompanion({"Corvane", "--orvo-protocol-test"}, writeOut, writeErr, never, environment,
                                   failing),
              1);
    EXPECT_EQ(err, "Package protocol test failed: stdin closed badly\n");
    EXPECT_TRUE(out.empty());
}

TEST(CorvaneMain, RunnerStatusBecomesTheExitCode) {
    EXPECT_EQ(CorvaneMain::exitCode({"Corvane"}, [](const std::vector<std::string>&) { return 3; }), 3);
}

} // namespace
} // namespace corvane
