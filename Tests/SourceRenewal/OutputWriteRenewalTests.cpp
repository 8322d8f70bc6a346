// The verified output write on a held source whose strip Logic Pro rebuilds with the pick: the
// source is found again through its original header and read while that renewal holds, and an
// index-addressed request never renews. Against the simulated Logic Pro on virtual time.

#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

using simlogic::RoutingPopupFaultKind;

const std::vector<int> kOutputTimings{1500, 1000, 2000, 80};

json writeBassOutput(RenewalSim& sim, const ChannelParams& params, const std::optional<Pair>& pair) {
    std::optional<AXMixerStripBinding::Binding> held;
    if (pair)
        held = pair->strip;
    AXMixerStripBinding::HeldBindingScope heldScope(held);
    AXMixerStripBinding::HeldSelectionPairScope pairScope(pair);
    auto result =
        AC::setOutputVerified(params, sim.logic, kOutputTimings, VerifiedPluginChecks::samplePopupMenuState);
    auto body = json::parse(result.text, nullptr, false);
    EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
    return body;
}

TEST(OutputWriteRenewal, ARebuiltSourceIsReadThroughItsOriginalHeader) {
    const ChannelParams toBus2{{"index", "0"}, {"destination", "bus:2"}};
    const ChannelParams toNoOutput{{"index", "0"}, {"destination", "no_output"}, {"expected_current", "stereo_output"}};
    const json bus2{{"kind", "bus"}, {"number", 2}};
    const json stereo{{"kind", "stereo_output"}};
    struct Case {
        const char* name;
        RoutingPopupFaultKind fault;
        ChannelParams params;
        int labelLag;                           // reads the rebuilt slot still shows the old output
        bool held;                              // a held source and its pair, or the index alone
        bool walkIgnored;                       // the rail ignores the renewal's selection writes
        std::string state;                      // "A" or "B"
        std::string reason;                     // State B's reason
        json after;                             // when renewed: the output read through the renewal
        std::optional<std::string> restoration; // "ui_effects" restoration; nothing: no "ui_effects"
        std::string output;                     // Bass's output in the model after
    };
    using K = RoutingPopupFaultKind;
    const std::vector<Case> cases = {
        {"rebuilt, held", K::stripRebuilt, toBus2, 0, true, false, "A", "", bus2, "restored", "Bus 2"},
        {"rebuilt with a lagging label, held", K::stripRebuilt, toBus2, 6, true, false, "A", "", bus2, "restored",
         "Bus 2"},
        {"rebuilt, the renewal's walk ignored", K::stripRebuilt, toBus2, 0, true, true, "B", "readback_unavailable",
         nullptr, "not_restored", "Bus 2"},
        {"rebuilt, by index", K::stripRebuilt, toBus2, 0, false, false, "A", "", nullptr, std::nullopt, "Bus 2"},
        {"the pick ignored, held", K::leafIgnored, toBus2, 0, true, false, "B", "readback_mismatch", nullptr,
         std::nullopt, ""},
        // A No Output change whose strip still sits at its index without the destination is renewed
        // with the same element expected: the renewal proves it and reads the old output.
        {"No Output, the pick ignored, held", K::leafIgnored, toNoOutput, 0, true, false, "B", "readback_mismatch",
         stereo, "restored", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewalSim sim(renewalScene([&](simlogic::Model& m) {
            m.mixer.routingPopups.faults.push_back({c.fault, "", -25204});
            m.mixer.routingPopups.labelLag = c.labelLag;
        }));
        std::optional<Pair> pair;
        if (c.held) {
            pair = sim.provenPair("Bass");
            ASSERT_TRUE(pair);
        }
        if (c.walkIgnored)
            sim.mutate([](simlogic::Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored; });
        LogCapture log;
        auto body = writeBassOutput(sim, c.params, pair);
        EXPECT_EQ(body["state"], c.state) << body.dump();
        if (c.state == "B") {
            EXPECT_EQ(body["reason"], c.reason);
        }
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body.contains("source_renewal"), !c.after.is_null()) << body.dump();
        if (!c.after.is_null()) {
            EXPECT_EQ(body["reference_reread_required"], true);
            EXPECT_EQ(body["source_index_after"], 0);
            EXPECT_EQ(body["after"], c.after);
        }
        EXPECT_EQ(body.contains("ui_effects"), c.restoration.has_value()) << body.dump();
        if (c.restoration) {
            EXPECT_EQ(body["ui_effects"]["restoration"], *c.restoration);
            EXPECT_EQ(body["ui_effects"]["navigation_performed"], true);
        }
        EXPECT_EQ(log.contains("Original-header source renewal refused: "), c.walkIgnored);
        EXPECT_EQ(sim.outputOf("Bass"), c.output) << "the model after the write";
    }
}

} // namespace
} // namespace corvane::renewaltest
