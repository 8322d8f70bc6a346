#pragma once

// The project tool's dispatcher driven directly: a router with recording channels, a state cache on
// injected clocks, a target registry, and a lifecycle whose probe, executor and sleep are scripted.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Registry/FakeChannel.hpp"

namespace corvane::test {

using nlohmann::json;

struct ProjectToolFixture : ::testing::Test {
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    std::shared_ptr<fakes::FakeChannel> accessibility =
        std::make_shared<fakes::FakeChannel>(ChannelID::accessibility, ChannelResult::success("ax answer"));
    std::shared_ptr<fakes::FakeChannel> appleScript =
        std::make_shared<fakes::FakeChannel>(ChannelID::appleScript, ChannelResult::success("script answer"));
    MonotonicInstant monotonic = MonotonicInstant{} + std::chrono::hours(1);
    Date wall = Date{} + std::chrono::hours(24 * 365 * 50);
    // Both clocks read the members at each call, so a test moves the cache's time by assigning
    // `monotonic` or `wall`. They are declared above the cache so that they hold values before it
    // is built.
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([this] { return monotonic; }, [this] { return wall; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();

    // The lifecycle: the probe answers `running` until `flipAfterReads` reads, then the opposite.
    bool running = true;
    // Negative means the probe never flips.
    int flipAfterReads = -1;
    // Counts from the start of the test and is not reset between commands, so earlier reads use up
    // `flipAfterReads`.
    int probeReads = 0;
    std::vector<std::uint64_t> sleeps;
    std::vector<std::string> scripts;
    ProjectDispatcher::LifecycleExecution execution;
    bool dialog = false;
    std::vector<std::string> refusedOperations;

    ProjectDispatcher::Services services;
    std::vector<std::string> logLines;

    void SetUp() override {
        router->registerChannel(accessibility);
        router->registerChannel(appleScript);
        services.router = router;
        services.cache = cache;
        services.targetRegistry = registry;
        // With `running` true and `flipAfterReads` 2, reads 1 and 2 give true, and read 3 onwards
        // gives false.
        services.logicRunning = [this] {
            ++probeReads;
            return flipAfterReads >= 0 && probeReads > flipAfterReads ? !running : running;
        };
        // Returns at once and leaves both clocks where they are; only the requested length is
        // kept.
        services.sleep = [this](std::uint64_t nanoseconds) { sleeps.push_back(nanoseconds); };
        services.lifecycleExecute = [this](const std::string& script) {
            scripts.push_back(script);
            return execution;
        };
        services.appleScriptTarget = [] {
            LogicProAppleScriptTarget target;
            target.activateByBundleID = "tell application id \"com.apple.logic10\" to activate";
            target.quitByBundleID = "tell application id \"com.apple.logic10\" to quit";
            return target;
        };
        services.dialogPresent = [this] { return dialog; };
        // Stays empty even when `dialog` is true, so the refusal below carries no dialog details.
        services.blockingDialog = [] { return std::optional<AXLogicProElements::BlockingDialogInfo>(); };
        services.blockingDialogRefusal = [this](const std::string& operation,
                                                const std::optional<AXLogicProElements::BlockingDialogInfo>&) {
            refusedOperations.push_back(operation);
            return makeToolResult(R"({"error":"unsupported_state","failure_stage":"preflight_blocking_dialog"})", true);
        };
        services.cancelled = [] { return false; };
        services.idempotencyKeyAccepted = [](const std::string& key) { return !key.empty(); };
        services.clock = [this] { return wall; };
        Log::overrideConfigurationForTesting(1, false); // info and above
        Log::resetRateTableForTesting();
        // The line is copied into a string because a view need not outlive the call.
        Log::setSinkForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it must be gone before the fixture is destroyed.
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }

    ToolResult call(const std::string& command, const json& params = json::object()) {
        return ProjectDispatcher::handle(command, params, services);
    }
    // Text that is not JSON gives a discarded value instead of throwing.
    static json body(const ToolResult& result) { return json::parse(result.text, nullptr, false); }
    std::size_t routedCount() const { return accessibility->calls().size() + appleScript->calls().size(); }
    bool logged(const std::string& text) const {
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void openProjectAt(const std::string& path) {
        // Name, path and revision change inside one isolated call.
        cache->isolated([&](StateCache::Isolated& state) {
            state.project.name = "Song";
            state.project.filePath = path;
            state.bumpSectionRevision(CacheSectionID::project);
        });
    }
};

} // namespace corvane::test
