#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Registry/DispatcherTraceWrappers.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "UILookup/LookupFixture.hpp"

namespace {

using namespace corvane::DispatcherTraceWrappers;
using corvane::ChannelID;
using corvane::ChannelParams;
using corvane::ChannelResult;
using corvane::OutputAssignment;
using corvane::SendDestination;

// Records, for each execution, the parameters and what the task had bound at that moment.
class CapturingChannel : public corvane::Channel {
public:
    struct Seen {
        std::string operation;
        ChannelParams params;
        std::optional<StripBinding> strip;
        bool armCommitted = false;
    };
    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, corvane::ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        auto arm = corvane::OperationTraceWriteBoundaryArm::current();
        seen.push_back({operation, params, currentStripBinding(), arm && arm->committed()});
        return answer;
    }
    corvane::ChannelHealth healthCheck() override {
        return {true, std::nullopt, "ready", corvane::ChannelVerificationStatus::runtimeReady};
    }
    std::vector<Seen> seen;
    ChannelResult answer = ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
};

corvane::SendDestination SendDestinationOf(OutputAssignment assignment) {
    return corvane::SendDestination(std::optional<OutputAssignment>(assignment));
}

struct WrapperFixture : corvane::testing::LookupFixture {
    std::shared_ptr<corvane::ChannelRouter> router = std::make_shared<corvane::ChannelRouter>();
    std::shared_ptr<CapturingChannel> channel = std::make_shared<CapturingChannel>();
    StripBinding strip;
    WrapperFixture() {
        router->registerChannel(channel);
        strip = StripBinding{node("AXWindow"), node("AXGroup"), node("AXLayoutItem"), "Demo.logicx"};
    }
};

} // namespace

TEST(DispatcherTraceWrappers, SendOutputParameters) {
    WrapperFixture f;
    auto bus3 = OutputAssignment::busNumber(3);
    armedRouteSendOutput(std::nullopt, *f.router, f.strip, "mixer.set_send_output_verified", 0, SendDestinationOf(bus3),
                         corvane::NoSend{});
    EXPECT_EQ(f.channel->seen.back().params, (ChannelParams{{"send_ordinal", "0"},
                                                            {"destination", "bus:3"},
                                                            {"expected_current", "no_send"},
                                                            {"replace_existing", "false"}}));
    armedRouteSendOutput(std::nullopt, *f.router, f.strip, "mixer.set_send_output_verified", 0, SendDestinationOf(bus3),
                         SendDestinationOf(OutputAssignment::stereoOutput()));
    EXPECT_EQ(f.channel->seen.back().params.at("expected_current"), "stereo_output");
    EXPECT_EQ(f.channel->seen.back().params.at("replace_existing"), "true");
    armedRouteSendOutput(std::nullopt, *f.router, f.strip, "mixer.set_send_output_verified", 1, corvane::NoSend{},
                         SendDestinationOf(OutputAssignment::physicalPair(3, 4)));
    EXPECT_EQ(f.channel->seen.back().params.at("destination"), "no_send");
    EXPECT_EQ(f.channel->seen.back().params.at("expected_current"), "physical:3-4");
}

TEST(DispatcherTraceWrappers, BindingsHoldDuringTheRouteOnly) {
    WrapperFixture f;
    auto result = armedRouteInputBus(std::nullopt, *f.router, f.strip, "mixer.set_input_bus_verified", 12, 7);
    EXPECT_FALSE(result.isError);
    const auto& seen = f.channel->seen.back();
    EXPECT_EQ(seen.params, (ChannelParams{{"destination", "bus:12"}, {"expected_current", "bus:7"}, {"replace_existing", "true"}}));
    EXPECT_EQ(seen.strip, f.strip);
    EXPECT_TRUE(seen.armCommitted);
    EXPECT_FALSE(currentStripBinding().has_value());
    EXPECT_EQ(corvane::OperationTraceWriteBoundaryArm::current(), nullptr);

    armedRouteVolume(std::nullopt, *f.router, std::nullopt, 2, 0.5);
    EXPECT_EQ(f.channel->seen.back().params, (ChannelParams{{"index", "2"}, {"volume", "0.5"}}));
    EXPECT_FALSE(f.channel->seen.back().strip.has_value());

    f.channel->answer = ChannelResult::error(R"({"success":false,"state":"C","error":"element_not_found"})");
    auto failed = armedRouteSendLevel(std::nullopt, *f.router, f.strip, "mixer.set_send_level_verified", 1, "-6", "-\u221e");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, R"({"success":false,"state":"C","error":"element_not_found"})");
    EXPECT_FALSE(currentStripBinding().has_value());
}

TEST(DispatcherTraceWrappers, PluginInsertConfiguration) {
    WrapperFixture f;
    using nlohmann::json;
    armedRoutePluginInsert(std::nullopt, *f.router, 1, 2, "Gain", json{{"channel_configuration", "  Mono \n"}});
    EXPECT_EQ(f.channel->seen.back().params,
              (ChannelParams{{"track", "1"}, {"slot", "2"}, {"plugin_name", "Gain"}, {"configuration", "Mono"}}));
    for (const auto& params : {json{{"configuration", "   "}}, json{{"configuration", "Mono"}, {"channel_configuration", "Stereo"}}}) {
        armedRoutePluginInsert(std::nullopt, *f.router, 1, 2, "Gain", params);
        EXPECT_FALSE(f.channel->seen.back().params.contains("configuration")) << params.dump();
    }
}
