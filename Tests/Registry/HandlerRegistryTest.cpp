#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "FakeChannel.hpp"

using namespace corvane;
namespace OHR = corvane::OperationHandlerRegistry;
using nlohmann::json;

namespace {

HandlerDependencies dependenciesWith(std::shared_ptr<ChannelRouter> router) {
    HandlerDependencies dependencies;
    dependencies.router = std::move(router);
    dependencies.targetRegistry = std::make_shared<TargetRegistry>();
    dependencies.dialogPresent = [] { return false; };
    return dependencies;
}

} // namespace

TEST(HandlerRegistry, InvariantHoldsForTheShippedTables) {
    EXPECT_TRUE(OHR::invariantProblems().empty());
    OHR::assertInvariants();
    ASSERT_EQ(OHR::bindings().size(), 135u);
    ASSERT_EQ(OperationRegistry::specs().size(), OHR::bindings().size());
    for (std::size_t i = 0; i < OHR::bindings().size(); ++i) {
        EXPECT_EQ(OHR::bindings()[i].id, OperationRegistry::specs()[i].id);
    }
    EXPECT_EQ(OHR::handlerIDTexts().size(), 135u);
    EXPECT_EQ(OHR::handlerKeyTexts().size(), 135u);
    EXPECT_TRUE(OHR::handlerExists("logic_system", "health"));
    EXPECT_FALSE(OHR::handlerExists("logic_mixer", "set_send"));
}

TEST(HandlerRegistry, BrokenRegistriesFailTheCheck) {
    auto base = OHR::currentInvariantInputs();
    {
        auto missing = base;
        auto dropped = missing.bindings[0];
        missing.bindings.erase(missing.bindings.begin());
        missing.byIDCount = missing.byKeyCount = 134;
        EXPECT_EQ(OHR::invariantProblems(missing),
                  (std::vector<std::string>{"binding count: expected 135, got 134", "missing handler IDs: transport.play",
                                            "missing handler keys: logic_transport:play"}));
        (void)dropped;
    }
    {
        auto repeated = base;
        repeated.bindings.push_back(repeated.bindings[0]);
        EXPECT_EQ(OHR::invariantProblems(repeated),
                  (std::vector<std::string>{"binding count: expected 135, got 136", "duplicate handler IDs: transport.play",
                                            "duplicate handler keys: logic_transport:play",
                                            "operation ID table count: expected 136, got 135",
                                            "tool-command table count: expected 136, got 135"}));
    }
    {
        // A table row that repeats an operation under the tracks tool as "set_color".
        auto overlap = base;
        auto row = overlap.rows.back();
        row.command = "set_color";
        overlap.rows.push_back(row);
        overlap.bindings.push_back({row.id, "logic_tracks", "set_color"});
        overlap.byIDCount = 135;
        overlap.byKeyCount = 136;
        overlap.handled[ToolID::logicTracks].insert("set_color");
        auto problems = OHR::invariantProblems(overlap);
        ASSERT_GE(problems.size(), 2u);
        EXPECT_TRUE(problems.front().starts_with("operation spec: "));
        EXPECT_EQ(problems[problems.size() - 2], "not-exposed/handled overlap for logic_tracks: set_color");
        EXPECT_EQ(problems.back(), "not-exposed/registry overlap for logic_tracks: set_color");
    }
    EXPECT_EQ(OHR::invariantFailureMessage({"a", "b"}), "Operation handler registry invariant failed:\na\nb");
}

TEST(HandlerRegistryDeathTest, BrokenTableStopsTheProcess) {
    auto inputs = OHR::currentInvariantInputs();
    inputs.bindings.push_back(inputs.bindings[0]);
    EXPECT_DEATH(OHR::assertInvariants(inputs),
                 "Operation handler registry invariant failed:\nbinding count: expected 135, got 136\nduplicate handler IDs");
}

TEST(HandlerRegistry, LookupsAndFallback) {
    EXPECT_TRUE(OHR::binding("logic_transport", "play").has_value());
    for (auto [tool, command] : std::vector<std::pair<const char*, const char*>>{
             {"LOGIC_TRANSPORT", "play"}, {"logic_transport", "Play"}, {"logic_transport", "play "},
             {"logic_transport", "set_color"}, {"logic_mixer", "set_send"}, {"logic_bogus", "play"}}) {
        EXPECT_FALSE(OHR::binding(tool, command).has_value()) << tool << " " << command;
    }
    EXPECT_TRUE(OHR::dispatcherFallback("logic_mixer", "set_send").has_value());
    EXPECT_TRUE(OHR::dispatcherFallback("logic_tracks", "set_color").has_value());
    EXPECT_TRUE(OHR::dispatcherFallback("logic_transport", "play").has_value());
    EXPECT_FALSE(OHR::dispatcherFallback("logic_transport", "set_color").has_value());
    EXPECT_FALSE(OHR::dispatcherFallback("logic_mixer", "set_color").has_value());
    EXPECT_FALSE(OHR::dispatcherFallback("logic_tracks", "set_send").has_value());
    EXPECT_FALSE(OHR::dispatcherFallback("logic_bogus", "play").has_value());

    auto dependencies = dependenciesWith(std::make_shared<ChannelRouter>());
    auto setSend = (*OHR::dispatcherFallback("logic_mixer", "set_send"))(dependencies, json::object());
    EXPECT_TRUE(setSend.isError);
    auto body = json::parse(setSend.text);
    EXPECT_EQ(body["error"], "command_not_exposed");
    EXPECT_EQ(body["operation"], "mixer.set_send");
    EXPECT_EQ(body["hint"], "mixer.set_send is not exposed in the production MCP contract \u2014 targeted send/bus "
                            "control is not yet deterministic");
    auto setColor = (*OHR::dispatcherFallback("logic_tracks", "set_color"))(dependencies, json::object());
    EXPECT_EQ(json::parse(setColor.text)["operation"], "track.set_color");
}

TEST(HandlerRegistry, EditCommandsReachTheirHandlerAndUnbuiltToolsFailHonestly) {
    auto router = std::make_shared<ChannelRouter>();
    auto accessibility = std::make_shared<fakes::FakeChannel>(ChannelID::accessibility);
    router->registerChannel(accessibility);
    auto dependencies = dependenciesWith(router);

    auto undo = (*OHR::binding("logic_edit", "undo"))(dependencies, json::object());
    EXPECT_FALSE(undo.isError);
    ASSERT_EQ(accessibility->calls().size(), 1u);
    EXPECT_EQ(accessibility->calls()[0].first, "edit.undo");

    // Health without the server's cache wired answers that it is not available, naming itself.
    auto unbuilt = (*OHR::binding("logic_system", "health"))(dependencies, json::object());
    EXPECT_TRUE(unbuilt.isError);
    auto body = json::parse(unbuilt.text);
    EXPECT_EQ(body["success"], false);
    EXPECT_EQ(body["error"], "not_implemented");
    EXPECT_EQ(body["operation"], "system.health");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(accessibility->calls().size(), 1u);

    // The Mixer tool is built: a verified read without its reference is refused before anything is read.
    auto mixerRead = (*OHR::binding("logic_mixer", "get_output_verified"))(dependencies, json::object());
    EXPECT_TRUE(mixerRead.isError);
    EXPECT_EQ(json::parse(mixerRead.text)["error"], "invalid_params");
    EXPECT_EQ(accessibility->calls().size(), 1u);

    // The transport tool is built: play reads the transport through the router before anything else.
    (void)(*OHR::binding("logic_transport", "play"))(dependencies, json::object());
    ASSERT_GE(accessibility->calls().size(), 2u);
    EXPECT_EQ(accessibility->calls()[1].first, "transport.get_state");

    // The plug-ins tool is built: its inventory reads the open project (to bind its references to it)
    // and reaches the Accessibility operation.
    auto before = accessibility->calls().size();
    (*OHR::binding("logic_plugins", "get_inventory"))(dependencies, json{{"track", 0}});
    ASSERT_EQ(accessibility->calls().size(), before + 2);
    EXPECT_EQ(accessibility->calls()[before].first, "project.get_info");
    EXPECT_EQ(accessibility->calls().back().first, "plugin.get_inventory");
}

TEST(HandlerAdapters, VerifiedMIDIImportAdvancesTheTopology) {
    auto dependencies = dependenciesWith(nullptr);
    auto& registry = *dependencies.targetRegistry;
    auto verified = makeToolResult(R"({"success":true,"verified":true,"state":"A"})", false);
    ToolHandlerAdapters::finishMIDICommand("import_file", verified, dependencies);
    EXPECT_EQ(registry.topologyGeneration(), 1u);
    for (const auto& result : {makeToolResult(R"({"success":true,"verified":false,"state":"B"})", false),
                               makeToolResult(R"({"verified":true})", true), makeToolResult("text", false)}) {
        ToolHandlerAdapters::finishMIDICommand("import_file", result, dependencies);
    }
    ToolHandlerAdapters::finishMIDICommand("send_note", verified, dependencies);
    EXPECT_EQ(registry.topologyGeneration(), 1u);
}

TEST(HandlerAdapters, TrackNamesProviderPrefersTheInjectedReader) {
    auto dependencies = dependenciesWith(nullptr);
    // Unset, the names are read live from the track headers of the running application (the demo
    // project of the simulated Logic Pro here).
    auto live = ToolHandlerAdapters::trackNamesProvider(dependencies)();
    ASSERT_TRUE(live.has_value());
    ASSERT_TRUE(live->contains(0) && live->contains(2));
    EXPECT_EQ(live->at(0), "Bass");
    EXPECT_EQ(live->at(2), "Drums");
    dependencies.liveTrackNames = [] { return std::optional<HandlerDependencies::TrackNames>({{0, "Bass"}}); };
    EXPECT_EQ(ToolHandlerAdapters::trackNamesProvider(dependencies)()->at(0), "Bass");
}

TEST(HandlerDependencies, SagaLifecycleDeadlineOnlyForTheSagaDrivingCommands) {
    MonotonicInstant now{std::chrono::seconds(1000)};
    EXPECT_EQ(HandlerDependencies::sagaLifecycleDeadlineFor("logic_system", "saga_execute", now),
              now + std::chrono::seconds(300));
    EXPECT_EQ(HandlerDependencies::sagaLifecycleDeadlineFor("logic_project", "apply_session_repair", now),
              now + std::chrono::seconds(300));
    EXPECT_FALSE(HandlerDependencies::sagaLifecycleDeadlineFor("logic_system", "saga_status", now));
    EXPECT_FALSE(HandlerDependencies::sagaLifecycleDeadlineFor("logic_project", "save", now));
    auto dependencies = dependenciesWith(nullptr);
    auto copy = dependencies.withSagaLifecycleDeadline(now);
    EXPECT_EQ(copy.sagaLifecycleDeadline, now);
    EXPECT_EQ(copy.targetRegistry, dependencies.targetRegistry);
    EXPECT_FALSE(dependencies.sagaLifecycleDeadline);
}

TEST(HandlerRegistry, BoundHandlerForTheToolsCallHandler) {
    auto router = std::make_shared<ChannelRouter>();
    auto accessibility = std::make_shared<fakes::FakeChannel>(ChannelID::accessibility);
    router->registerChannel(accessibility);
    auto dependencies = dependenciesWith(router);
    auto undo = OHR::boundHandler("logic_edit", "undo", dependencies, MonotonicInstant{});
    ASSERT_TRUE(undo.has_value());
    EXPECT_FALSE((*undo)(json::object()).isError);
    EXPECT_EQ(accessibility->calls().size(), 1u);
    EXPECT_FALSE(OHR::boundHandler("logic_transport", "set_color", dependencies).has_value());
    auto setSend = OHR::boundHandler("logic_mixer", "set_send", dependencies);
    ASSERT_TRUE(setSend.has_value());
    EXPECT_EQ(json::parse((*setSend)(json::object()).text)["error"], "command_not_exposed");
}
