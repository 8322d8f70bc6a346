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
    struct Case {
        const char* name;
        std::vector<RoutingPopupFaultKind> faults;
        int labelLag;                           // reads the rebuilt slot still shows the old output
        bool held;                              // a held source and its pair, or the index alone
        bool walkIgnored;                       // the rail ignores the renewal's selection writes
        std::string state;                      // "A" or "B"
        std::string reason;                     // State B's reason
        bool renewed;                           // "source_renewal" and its companions present
        std::optional<std::string> restoration; // "ui_effects" restoration; nothing: no "ui_effects"
    };
    const std::vector<Case> cases = {
        {"rebuilt, held", {RoutingPopupFaultKind::stripRebuilt}, 0, true, false, "A", "", true, "restored"},
        {"rebuilt with a lagging label, held",
         {RoutingPopupFaultKind::stripRebuilt},
         6,
         true,
         false,
         "A",
         "",
         true,
         "restored"},
        {"rebuilt, the renewal's walk ignored",
         {RoutingPopupFaultKind::stripRebuilt},
         0,
         true,
         true,
         "B",
         "readback_unavailable",
         false,
         "not_restored"},
        {"rebuilt, by index",
         {RoutingPopupFaultKind::stripRebuilt},
         0,
         false,
         false,
         "A",
         "",
         false,
         std::nullopt},
        {"the pick ignored, held",
         {RoutingPopupFaultKind::leafIgnored},
         0,
         true,
         false,
         "B",
         "readback_mismatch",
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewalSim sim(renewalScene([&](simlogic::Model& m) {
            for (auto kind : c.faults)
                m.mixer.routingPopups.faults.push_back({kind, "", -25204});
            m.mixer.routingPopups.labelLag = c.labelLag;
        }));
        std::optional<Pair> pair;
        if (c.held) {
            pair = sim.provenPair("Bass");
            ASSERT_TRUE(pair);
        }
        if (c.walkIgnored)
            sim.mutate([](simlogic::Model& m) {
                m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored;
            });
        LogCapture log;
        auto body = writeBassOutput(sim, {{"index", "0"}, {"destination", "bus:2"}}, pair);
        EXPECT_EQ(body["state"], c.state) << body.dump();
        if (c.state == "B") {
            EXPECT_EQ(body["reason"], c.reason);
        }
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body.contains("source_renewal"), c.renewed) << body.dump();
        if (c.renewed) {
            EXPECT_EQ(body["reference_reread_required"], true);
            EXPECT_EQ(body["source_index_after"], 0);
            EXPECT_EQ(body["after"], json({{"kind", "bus"}, {"number", 2}}));
        }
        EXPECT_EQ(body.contains("ui_effects"), c.restoration.has_value()) << body.dump();
        if (c.restoration) {
            EXPECT_EQ(body["ui_effects"]["restoration"], *c.restoration);
            EXPECT_EQ(body["ui_effects"]["navigation_performed"], true);
        }
        EXPECT_EQ(log.contains("Original-header source renewal refused: "), c.walkIgnored);
        const bool picked = !(c.faults.size() == 1 && c.faults[0] == RoutingPopupFaultKind::leafIgnored);
        EXPECT_EQ(sim.outputOf("Bass"), picked ? "Bus 2" : "") << "the dumped scene";
    }
}

} // namespace
} // namespace corvane::renewaltest
