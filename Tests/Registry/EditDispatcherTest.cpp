#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/Edit/EditDispatcher.hpp"
#include "FakeChannel.hpp"

using namespace corvane;
using nlohmann::json;

namespace {

class EditDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        router = std::make_shared<ChannelRouter>();
        accessibility = std::make_shared<fakes::FakeChannel>(ChannelID::accessibility);
        cgEvent = std::make_shared<fakes::FakeChannel>(ChannelID::cgEvent);
        router->registerChannel(accessibility);
        router->registerChannel(cgEvent);
    }
    std::vector<std::pair<std::string, ChannelParams>> allCalls() const {
        auto calls = accessibility->calls();
        for (auto& call : cgEvent->calls()) calls.push_back(call);
        return calls;
    }
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<fakes::FakeChannel> accessibility;
    std::shared_ptr<fakes::FakeChannel> cgEvent;
};

const std::string unverified = R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})";

} // namespace

TEST(EditDispatcherDefinition, DefinitionAndCommands) {
    const auto& definition = EditDispatcher::toolDefinition();
    EXPECT_EQ(definition.name, "logic_edit");
    EXPECT_EQ(definition.description.size(), 668u);
    EXPECT_TRUE(definition.description.starts_with("Editing actions in Logic Pro. Commands:"));
    EXPECT_EQ((*definition.inputSchema)["properties"]["command"]["description"], "Edit command to execute");
    EXPECT_EQ(EditDispatcher::supportedCommands().size(), 15u);
}

TEST_F(EditDispatcherTest, QuantizeValidation) {
    struct Case {
        json params;
        std::string hint; // empty: routed
        std::string routedValue;
    };
    const std::string m1 = "must be a string naming one of 1/1, 1/2, 1/4, 1/8, 1/16, 1/32, 1/64, 1/4T, 1/8T, 1/16T";
    for (const auto& c : std::vector<Case>{
             {json{{"value", "1/16"}, {"grid", "1/16"}}, "", "1/16"},
             {json{{"grid", "1/8T"}}, "", "1/8T"},
             {json{{"value", "1/16"}, {"grid", "1/8"}}, "quantize 'value' and 'grid' must agree when both are supplied", ""},
             {json{{"value", "1/3"}, {"grid", "1/8"}}, "quantize 'value' " + m1, ""},
             {json{{"value", "1/8"}, {"grid", "1/3"}}, "quantize 'grid' " + m1, ""},
             {json{{"value", 16}}, "quantize 'value' " + m1, ""},
             {json{{"value", nullptr}}, "quantize 'value' " + m1, ""},
             {json{{"value", "1/4t"}}, "quantize 'value' " + m1, ""},
             {json{{"value", " 1/4"}}, "quantize 'value' " + m1, ""},
             {json::object(), "quantize requires explicit 'value' or 'grid'", ""},
             {json(), "quantize requires explicit 'value' or 'grid'", ""},
         }) {
        SCOPED_TRACE(c.params.dump());
        auto before = allCalls().size();
        auto result = EditDispatcher::handle("quantize", c.params, *router);
        if (c.hint.empty()) {
            ASSERT_EQ(allCalls().size(), before + 1);
            EXPECT_EQ(allCalls().back().first, "edit.quantize");
            EXPECT_EQ(allCalls().back().second, (ChannelParams{{"value", c.routedValue}}));
            EXPECT_FALSE(result.isError);
        } else {
            EXPECT_TRUE(result.isError);
            EXPECT_EQ(allCalls().size(), before); // nothing reached a channel
            EXPECT_EQ(json::parse(result.text),
                      json({{"error", "invalid_params"}, {"hint", c.hint}, {"state", "C"}, {"success", false}}));
        }
    }
}

TEST_F(EditDispatcherTest, RoutesAndJudgesUnverifiedPerCommand) {
    accessibility->setAnswer(ChannelResult::success(unverified));
    cgEvent->setAnswer(ChannelResult::success(unverified));

    auto undo = EditDispatcher::handle("undo", json{{"ignored", 1}}, *router);
    EXPECT_FALSE(undo.isError);
    EXPECT_EQ(undo.text, unverified);
    EXPECT_EQ(accessibility->calls().back(), (std::pair<std::string, ChannelParams>{"edit.undo", {}}));

    auto selectAll = EditDispatcher::handle("select_all", json::object(), *router);
    EXPECT_TRUE(selectAll.isError);
    EXPECT_EQ(selectAll.text, unverified);

    auto move = EditDispatcher::handle("move_to_playhead", json{{"bar", 3}}, *router);
    EXPECT_TRUE(move.isError);
    EXPECT_EQ(accessibility->calls().back(), (std::pair<std::string, ChannelParams>{"region.move_to_playhead", {}}));

    accessibility->setAnswer(ChannelResult::success("not json"));
    EXPECT_FALSE(EditDispatcher::handle("move_to_playhead", json::object(), *router).isError);

    auto failing = ChannelResult::error(R"({"success":false,"state":"C","error":"element_not_found"})");
    accessibility->setAnswer(failing);
    cgEvent->setAnswer(failing);
    auto failed = EditDispatcher::handle("redo", json::object(), *router);
    EXPECT_TRUE(failed.isError);
}

TEST_F(EditDispatcherTest, UnknownCommandAndTrace) {
    auto unknown = EditDispatcher::handle("explode", json::object(), *router);
    EXPECT_TRUE(unknown.isError);
    auto body = json::parse(unknown.text);
    EXPECT_EQ(body["error"], "unhandled_registered_command");
    EXPECT_EQ(body["tool"], "logic_edit");
    EXPECT_EQ(body["command"], "explode");
    EXPECT_EQ(body["hint"],
              "Unknown edit command: explode. Available: undo, redo, cut, copy, paste, delete, select_all, split, join, "
              "quantize, bounce_in_place, normalize, duplicate, toggle_step_input, move_to_playhead");
    EXPECT_TRUE(allCalls().empty());

    auto store = std::make_shared<OperationTraceStore>();
    OperationTraceStore::Binding binding(store);
    EditDispatcher::handle("undo", json::object(), *router);
    auto traces = store->recentTraces(5);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].operationID, "edit.undo");
    EXPECT_TRUE(traces[0].completedAt.has_value());
    EXPECT_EQ(traces[0].events.back().attributes.at("readback_state"), "A");
}
