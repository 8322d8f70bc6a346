/*
 * Runs the server's start and stop plan, its protocol answers, the packaged command line and the
 * process exit paths without real ports or channels. The plan tests replace the steps with
 * callbacks that note their names, so the order can be compared as a list. Protocol tests feed
 * JSON-RPC frames straight to the server object and read the reply text. The remaining tests use
 * scripted servers or channels to pin exit statuses and the wording of messages.
 */
#include "Corvane/Core/Log.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/MainEntrypoint.hpp"
#include "Corvane/Server/ToolListing.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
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
    // The sink captures this fixture, so it is taken out before logs goes away.
    void TearDown() override {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    // These callbacks keep a pointer to the fixture, so a server built from them must not outlive
    // it. The values report and serveOutcome are read when their step runs, which lets a test set
    // them up to the moment it calls start.
    LogicProServerRuntimeOverrides recordingOverrides() {
        LogicProServerRuntimeOverrides o;
        // Makes a callback for the steps that return nothing. Steps with a result are written out
        // below because they must also hand one back.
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
        // Reports no registry problems, so the outcome of start depends on the steps a test has
        // set up.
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
    // Read before start, because the journal belongs to the fixture and the check below compares
    // against this value rather than a fixed number.
    auto generation = journal->generation();
    ASSERT_TRUE(server->start());
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "startPorts", "registerChannels", "startChannels",
                                               "startPoller", "registerHandlers", "serve", "stopPoller",
                                               "stopChannels", "stopPorts"}));
    EXPECT_EQ(journal->generation(), generation + 2); // reset at start and in the stop-poller step
}

TEST_F(ServerPlanTest, RequiredChannelFailureStopsAndFails) {
    // Both lists are filled in the reverse of the order expected in the text, where channels
    // appear alphabetically: AppleScript before CGEvent, Accessibility before CoreMIDI. Failures
    // make start return an error, while degraded channels just produce a warning.
    report.failures = {{ChannelID::cgEvent, "no event source"}, {ChannelID::appleScript, "no osascript"}};
    report.degraded = {{ChannelID::coreMIDI, "no client"}, {ChannelID::accessibility, "not trusted"}};
    auto server = makeServer(recordingOverrides());
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Channel startup failed \u2014 AppleScript: no osascript; CGEvent: no event source");
    // Start gives up before the poller and the handlers, so stopPoller is absent. The channels and
    // ports have already been started and are stopped again.
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "startPorts", "registerChannels", "startChannels",
                                               "stopChannels", "stopPorts"}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("[WARN] [server] Starting in degraded mode \u2014 Accessibility: not trusted; CoreMIDI: "
                           "no client"),
              std::string::npos);
}

TEST_F(ServerPlanTest, FailingPortOverrideEndsStartAtOnce) {
    auto overrides = recordingOverrides();
    // This replacement does not note its own name, which is why startPorts is missing from the
    // steps. Unlike a channel failure, a port failure ends start without running any stop step.
    overrides.startPorts = [] { return std::expected<void, std::string>(std::unexpected("ports busy")); };
    auto server = makeServer(overrides);
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "ports busy");
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup"}));
}

TEST_F(ServerPlanTest, ServeFailureStillStopsEverything) {
    // The error from serve has to survive the stop steps: they run in full, and start then returns
    // this text unchanged.
    serveOutcome = std::unexpected(std::string("stdin read failed"));
    auto server = makeServer(recordingOverrides());
    auto started = server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "stdin read failed");
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"stopPoller", "stopChannels", "stopPorts"}));
}

// Stop works on a server that was never started and runs the same three steps, in the same order,
// as the end of a normal run.
TEST_F(ServerPlanTest, StopRunsTheStopStepsWithoutServing) {
    auto server = makeServer(recordingOverrides());
    server->stop();
    EXPECT_EQ(steps, (std::vector<std::string>{"stopPoller", "stopChannels", "stopPorts"}));
}

TEST_F(ServerPlanTest, ThePollerIsStoppedOnceWhateverEndsTheServer) {
    const std::string stopLine = "StatePoller stop requested without awaiting current AX poll";
    // Counts the log line instead of a recorded step, since this test lets the server use its own
    // poller stop.
    auto countStops = [&] {
        return std::count_if(logs.begin(), logs.end(),
                             [&](const std::string& line) { return line.find(stopLine) != std::string::npos; });
    };
    struct Case {
        const char* label;
        bool serve;      // the start plan runs (and stops after serving)
        bool stopAfter;  // a termination signal's stop follows
    };
    // Up to three things may ask for the stop: the end of the start plan, an explicit stop and the
    // destructor. Whichever comes first must do it and the others must add nothing, so the count
    // is 1 in each row.
    for (auto c : {Case{"plan then destructor", true, false}, Case{"plan, stop, destructor", true, true},
                   Case{"stop then destructor", false, true}, Case{"destructor alone", false, false}}) {
        // Clearing the lines keeps the cases apart, but the rate table is not reset between them.
        // One stop line per case makes four, below the limit of ten identical messages per window,
        // so none is withheld.
        logs.clear();
        auto overrides = recordingOverrides();
        overrides.stopPoller = nullptr; // the server's own step
        auto server = makeServer(overrides);
        if (c.serve) {
            ASSERT_TRUE(server->start()) << c.label;
        }
        if (c.stopAfter) server->stop();
        // This was the test's only pointer to the server, and dropping it is meant to run the
        // destructor, which has to happen before the count.
        server.reset();
        EXPECT_EQ(countStops(), 1) << c.label;
    }
}

TEST_F(ServerPlanTest, BannerAndProtocolTestGuard) {
    // The argument is the number of channels, not tools. Both are 7 in this call, so the next one
    // tells them apart: 4 channels with the full set of 10 tools.
    EXPECT_EQ(LogicProServer::startupBanner(7),
              "Starting corvane v3.18.0 \u2014 7 curated tools, 0 resources, 7 channels");
    EXPECT_EQ(LogicProServer::startupBanner(4, true), "Starting corvane v3.18.0 \u2014 10 tools, 0 resources, 4 channels");
    auto server = makeServer(recordingOverrides());
    EXPECT_TRUE(server->serveProtocolTest()); // not protocol-test-only: returns at once, reads nothing
    EXPECT_TRUE(steps.empty());
}

TEST_F(ServerPlanTest, GivenGateReachesThePollerAndHandlers) {
    auto gate = std::make_shared<LogicMutationGate>();
    auto server = makeServer(recordingOverrides(), gate);
    EXPECT_EQ(server->mutationGate(), gate);
    EXPECT_EQ(server->makeHandlerDependencies([] { return false; }).gate, gate);
    // With the gate free, a poll cycle runs and reports true. The false result further down comes
    // from the lease on the very same gate object, which proves that the poller shares it.
    EXPECT_TRUE(server->poller().pollOnce());
    // This gate was built without a test clock, so the lease is stamped with the real steady time
    // and is fresh when the poller looks at it.
    auto lease = gate->tryAcquire("logic_transport.play", std::chrono::steady_clock::now(),
                                  LogicMutationGate::ReclaimPolicy::automatic);
    ASSERT_TRUE(lease);
    EXPECT_FALSE(server->poller().pollOnce()); // a mutation is in flight: the cycle is skipped
    gate->release(lease->epoch);
    // Without a gate from the caller the server makes its own, with the 360 s TTL and 15 s grace.
    auto own = makeServer(recordingOverrides());
    EXPECT_NE(own->mutationGate(), nullptr);
    EXPECT_EQ(own->mutationGate()->staleHolderTTL(), 360);
    EXPECT_EQ(own->mutationGate()->timedOutReclaimGrace(), 15);
}

TEST_F(ServerPlanTest, InitializeDeclaresToolsAndResourcesWithoutSubscriptions) {
    auto server = makeServer(recordingOverrides());
    // The initialize request is answered although registerHandlers was not called, so the declared
    // capabilities do not depend on the installed handlers.
    auto reply = server->mcpServer().handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", false});
    ASSERT_TRUE(reply);
    auto result = json::parse(*reply)["result"];
    EXPECT_EQ(result["capabilities"], (json{{"tools", {{"listChanged", false}}},
                                            {"resources", {{"subscribe", false}, {"listChanged", false}}}}));
    EXPECT_EQ(result["serverInfo"], (json{{"name", "corvane"}, {"version", "3.18.0"}}));
    // The protocol-test server stays tools-only.
    EXPECT_EQ(LogicProServer::capabilities(true), (json{{"tools", {{"listChanged", false}}}}));
}

// tools/list never changes during a server's life: each profile's listing is built and encoded once in
// the process, and every request on every server of that profile is answered with those bytes, which
// are exactly a fresh encoding of the profile's listing.
TEST_F(ServerPlanTest, ToolsListAnswersTheStoredListingOfItsProfile) {
    std::map<bool, std::string> fresh;
    for (bool full : {false, true}) {
        // Encodes each profile's listing directly, to have a reference that did not pass through a
        // server.
        auto text = writeJSON(ToolListing::handleListTools(full), true);
        ASSERT_TRUE(text);
        fresh[full] = *text;
    }
    // If the two listings were equal, the comparison below could not tell whether a server had
    // answered with the wrong profile's text.
    ASSERT_NE(fresh[false], fresh[true]);
    // Taken after the reference encodings, so that builds they may cause are left out. The loops
    // then send 12 requests (2 profiles, 2 servers, 3 ids), while at most 2 builds are allowed.
    const auto builds = ToolListing::listingBuildCount();
    for (bool full : {false, true}) {
        LogicProServerServices services;
        services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
        services.fullToolSet = full;
        for (int serverNumber = 0; serverNumber < 2; ++serverNumber) {
            auto server = std::make_shared<LogicProServer>(recordingOverrides(), StatePoller::Runtime{}, journal,
                                                           nullptr, false, services);
            server->registerHandlers([] { return false; });
            // The ids are JSON text, so the second is a string with its quotes. The reply must
            // repeat each as it was sent.
            for (const std::string id : {"1", "\"a\"", "7"}) {
                auto frame = server->mcpServer().handleFrameForTesting(
                    {R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/list"})", false});
                ASSERT_TRUE(frame);
                // Compares bytes rather than parsed values, so key order and spacing count as
                // well: id, jsonrpc, result, with the stored listing placed in unchanged.
                EXPECT_EQ(*frame, R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + fresh[full] + "}")
                    << (full ? "full" : "curated") << " server " << serverNumber << ", id " << id;
            }
        }
    }
    // Once per profile at most (none when an earlier test of this process served it already).
    EXPECT_LE(ToolListing::listingBuildCount() - builds, 2u);
}

TEST_F(ServerPlanTest, InstalledHandlersServeListAndCall) {
    auto server = makeServer(recordingOverrides());
    // The list and call methods below are served by the handlers installed here, so this comes
    // before the first frame.
    server->registerHandlers([] { return false; });
    auto& mcp = server->mcpServer();
    auto list = json::parse(*mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", false}));
    EXPECT_EQ(list["result"]["tools"].size(), 7u);
    // The whole list fits in one reply, so no cursor is ever handed out. A request that brings one
    // is therefore refused with -32602, the JSON-RPC code for invalid parameters.
    EXPECT_FALSE(list["result"].contains("nextCursor"));
    auto cursor = json::parse(
        *mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})", false}));
    EXPECT_EQ(cursor["error"]["code"], -32602);
    auto unknown = json::parse(*mcp.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"logic_audio","arguments":{"command":"analyze"}}})",
         false}));
    // An unknown tool is a protocol error under error. The next call names a known tool that
    // fails, and that arrives as a normal result with isError set, so a client has to look in both
    // places.
    EXPECT_EQ(unknown["error"]["message"], "Unknown tool: logic_audio");
    auto stale = json::parse(*mcp.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"logic_mixer","arguments":{"command":"get_output_verified","params":{"project_ref":"prj_1"}}}})",
         false}));
    EXPECT_EQ(stale["result"]["isError"], true);
    // The server owns a target registry, so an unknown project reference is stale, not unavailable.
    EXPECT_EQ(stale["result"]["structuredContent"]["error"], "stale_target_reference");
    EXPECT_EQ(stale["result"]["structuredContent"]["hint"], "project_ref is stale or does not identify the current project");
    EXPECT_EQ(stale["result"]["structuredContent"]["project_ref"], "prj_1");
    auto resources = json::parse(*mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})", false}));
    EXPECT_EQ(resources["result"]["resources"].size(), 19u);
    EXPECT_FALSE(resources["result"].contains("nextCursor"));
    for (const char* method : {"resources/list", "resources/templates/list"}) {
        // Both resource listings follow the same cursor rule as tools/list. The frame is built as
        // a value and dumped because the method name varies.
        json frame{{"jsonrpc", "2.0"}, {"id", 6}, {"method", method}, {"params", {{"cursor", "x"}}}};
        auto refused = json::parse(*mcp.handleFrameForTesting({frame.dump(), false}));
        EXPECT_EQ(refused["error"]["code"], -32602) << method;
    }
    // No subscription handling is installed.
    auto subscribe = json::parse(*mcp.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/subscribe","params":{"uri":"logic://tracks"}})", false}));
    // The JSON-RPC code for method not found, in line with the subscribe flag being declared false
    // at initialize.
    EXPECT_EQ(subscribe["error"]["code"], -32601);
}

TEST(PackagedCompanion, ArgumentListsByTable) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        bool fallback;
    };
    // Version output needs exactly one argument after the program name; a second one is refused,
    // even a repeated --version. With no argument, or an empty list without a program name,
    // control passes to the fallback, whose status 7 is returned as it is. Refusals write to the
    // error stream only and return 1.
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
                // A status the companion does not return by itself in these cases, so a 7 must
                // have come from here.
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
    // Stands in for the fallback where it must not run; a call would show up as status 99.
    auto never = [](const CommandLineEnvironment&) { return 99; };
    EXPECT_EQ(runPackagedCompanion({"Corvane", "--orvo-package-info"}, writeOut, writeErr, never, environment), 0);
    // One newline in all means that the package info is a single line of JSON.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(json::parse(out)["profile"], "orvo-logic-curated-v1");
    EXPECT_TRUE(err.empty());

    // Drops the package info text, so that the last check speaks for the protocol test run alone.
    out.clear();
    // Takes the place of the protocol run and fails. Its error text ends up after a fixed prefix
    // on the error stream, and the status becomes 1.
    auto failing = [] { return std::expected<void, std::string>(std::unexpected("stdin closed badly")); };
    EXPECT_EQ(runPackagedCompanion({"Corvane", "--orvo-protocol-test"}, writeOut, writeErr, never, environment,
                                   failing),
              1);
    EXPECT_EQ(err, "Package protocol test failed: stdin closed badly\n");
    EXPECT_TRUE(out.empty());
}

TEST(CorvaneMain, RunnerStatusBecomesTheExitCode) {
    // The status 3 is arbitrary but nonzero, so a runner result that was dropped in favour of
    // success would be noticed.
    EXPECT_EQ(CorvaneMain::exitCode({"Corvane"}, [](const std::vector<std::string>&) { return 3; }), 3);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// A server whose start result and stop duration are set by the test. Left alone, startOutcome
// holds success and stop returns without a noticeable delay, so a test sets just the part it
// needs.
class ScriptedServer : public ServerStarting {
  public:
    std::expected<void, std::string> startOutcome;
    std::chrono::milliseconds stopTakes{0};
    std::expected<void, std::string> start() override { return startOutcome; }
    void stop() override { std::this_thread::sleep_for(stopTakes); }
};

TEST(ServerMode, StartFailureIsReportedWithStatusOne) {
    std::vector<std::string> logs;
    Log::resetRateTableForTesting();
    Log::overrideConfigurationForTesting(1, false);
    Log::setSinkForTesting([&](std::string_view line) { logs.emplace_back(line); });
    CommandLineEnvironment environment;
    // Server mode gets its server from this factory, so replacing the factory swaps in a failing
    // server first and a succeeding one for the second run.
    environment.makeServer = [] {
        auto server = std::make_shared<ScriptedServer>();
        server->startOutcome = std::unexpected(std::string("Channel startup failed \u2014 CGEvent: no source"));
        return server;
    };
    EXPECT_EQ(runServerMode(environment), 1);
    environment.makeServer = [] { return std::make_shared<ScriptedServer>(); };
    EXPECT_EQ(runServerMode(environment), 0);
    // The sink refers to the local logs vector, so it must be removed before the function returns,
    // and before the ASSERT below, which can leave early.
    Log::setSinkForTesting(nullptr);
    Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    // The successful second run adds no record, so the single line belongs to the failure.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("[ERROR] [main] Server failed: Channel startup failed \u2014 CGEvent: no source"),
              std::string::npos);
}

TEST(ServerModeDeathTest, GracefulShutdownEndsTheProcess) {
    // The function under test ends its process, so it runs in a child process. The threadsafe
    // style starts the test program afresh for that child instead of just forking, which avoids
    // inheriting a state where other threads held locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto prompt = std::make_shared<ScriptedServer>();
    // A stop without delay finishes well within the 2000 ms limit and gives exit code 0. The text
    // is matched against what the child writes to stderr.
    EXPECT_EXIT(waitForGracefulShutdown(prompt, std::chrono::milliseconds(2000)), ::testing::ExitedWithCode(0),
                "Server stopped \u2014 graceful shutdown complete");
    auto hanging = std::make_shared<ScriptedServer>();
    // Stop would take 5000 ms against a limit of 50 ms, so the wait gives up first and the process
    // exits with 1 while stop is still sleeping.
    hanging->stopTakes = std::chrono::milliseconds(5000);
    EXPECT_EXIT(waitForGracefulShutdown(hanging, std::chrono::milliseconds(50)), ::testing::ExitedWithCode(1),
                "Shutdown timeout exceeded \u2014 exiting without confirmed cleanup");
}

} // namespace
} // namespace corvane

namespace {

// A channel that carries nothing but its id, which is what the plan text is made from. The other
// members exist to satisfy the interface.
struct NamedChannel final : corvane::Channel {
    explicit NamedChannel(corvane::ChannelID id) : id_(id) {}
    corvane::ChannelID id() const override { return id_; }
    std::expected<void, corvane::ChannelStartError> start() override { return {}; }
    void stop() override {}
    corvane::ChannelResult execute(const std::string&, const corvane::ChannelParams&) override {
        return corvane::ChannelResult::error("unused");
    }
    corvane::ChannelHealth healthCheck() override { return {}; }
    corvane::ChannelID id_;
};

} // namespace

TEST(ServerChannelPlan, NamesRegisteredChannelsInPlanOrderAndThoseNotBuilt) {
    using corvane::ChannelID;
    struct Case {
        std::vector<ChannelID> given;
        std::string text;
    };
    // The first row passes four channels out of plan order and expects them back in plan order,
    // with the three absent ones listed the same way. An empty list reads none, and with all seven
    // present the part about missing channels disappears altogether.
    const Case cases[] = {
        {{ChannelID::appleScript, ChannelID::scripter, ChannelID::accessibility, ChannelID::cgEvent},
         "Channels registered: Scripter, Accessibility, CGEvent, AppleScript; not in this build: MCU, MIDIKeyCommands, "
         "CoreMIDI"},
        {{}, "Channels registered: none; not in this build: MCU, MIDIKeyCommands, Scripter, CoreMIDI, Accessibility, "
             "CGEvent, AppleScript"},
        {{corvane::allChannelIDs.begin(), corvane::allChannelIDs.end()},
         "Channels registered: MCU, MIDIKeyCommands, Scripter, CoreMIDI, Accessibility, CGEvent, AppleScript"},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<corvane::Channel>> channels;
        for (auto id : c.given)
            channels.push_back(std::make_shared<NamedChannel>(id));
        EXPECT_EQ(corvane::LogicProServer::channelPlanText(channels), c.text);
    }
}
