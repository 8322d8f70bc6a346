// The verified input read of a strip Logic Pro rebuilds while the read's pop-up closes: with the
// original header's pair held, the source is renewed through that header and the renewed strip's
// input control adopted only when provably the same; without it, or when the renewal does not hold,
// the read answers nothing. Against the simulated Logic Pro on virtual time.

#include <algorithm>

#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

const std::vector<int> kInputReadTimings{1500, 1000, 2000, 80};

AC::CheckedOutputReading readBassInput(RenewalSim& sim, const std::optional<Pair>& pair,
                                       const AXMixerStripBinding::Binding& strip) {
    AXMixerStripBinding::HeldBindingScope heldScope(strip);
    AXMixerStripBinding::HeldSelectionPairScope pairScope(pair);
    return AC::runCheckedRoutingPopup(AC::routingToolRead({AC::RoutingReadRequest::Kind::physicalInputBus, 0},
                                                          std::make_shared<AXLogicProElements::Runtime>(sim.logic),
                                                          kInputReadTimings, {}));
}

TEST(CheckedInputRenewal, AStripRebuiltMidReadIsRenewedThroughItsHeaderOrRefused) {
    using IK = simlogic::InputPopupFaultKind;
    struct Case {
        const char* name;
        bool rebuilt;       // closing the pop-up rebuilds Bass's strip
        bool held;          // the original header's pair is held for the read
        bool walkIgnored;   // the rail ignores the renewal's selection writes
        bool answered;      // State A with Bus 3
        bool renewed;       // the answer carries the renewal
        const char* logged; // a line the read logs, or nothing
    };
    const std::vector<Case> cases = {
        {"rebuilt, the pair held", true, true, false, true, true, nullptr},
        {"rebuilt, no pair held", true, false, false, false, false, nullptr},
        {"rebuilt, the renewal's walk ignored", true, true, true, false, false,
         "Checked input original-header renewal is not current: observed=false"},
        {"standing, the pair held", false, true, false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewalSim sim(renewalScene([&](simlogic::Model& m) {
            m.mixer.routing[m.trackByName("Bass")->id].input = "Bus 3";
            m.mixer.inputPopup.buses = 8;
            if (c.rebuilt) m.mixer.inputPopup.faults.push_back(IK::stripRebuiltOnCancel);
        }));
        auto pair = sim.provenPair("Bass");
        ASSERT_TRUE(pair);
        const auto strip = pair->strip;
        if (c.walkIgnored)
            sim.mutate([](simlogic::Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored; });
        const auto before = sim.strip("Bass");
        LogCapture log;
        auto reading = readBassInput(sim, c.held ? pair : std::nullopt, strip);
        auto body = json::parse(reading.result, nullptr, false);
        ASSERT_TRUE(body.is_object()) << reading.result;
        EXPECT_EQ(body.value("state", ""), c.answered ? "A" : "C") << body.dump();
        EXPECT_EQ(body.value("write_attempted", true), false);
        EXPECT_EQ(sim.model().mixer.inputPopup.openOn.has_value(), false) << "the pop-up was cancelled";
        EXPECT_EQ(!(sim.strip("Bass") == before), c.rebuilt);
        if (c.answered) {
            ASSERT_TRUE(reading.inputAssignment);
            EXPECT_EQ(*reading.inputAssignment, InputAssignment::bus(3));
            EXPECT_EQ(body.value("popup_menu_state", ""), "closed");
            ASSERT_TRUE(reading.inputSlot);
            EXPECT_EQ(reading.inputSlot->owner.strip, sim.strip("Bass")) << "the slot of the strip standing now";
            EXPECT_EQ(reading.inputSlot->source, "Bus 3");
        } else {
            EXPECT_EQ(body.value("error", ""), "readback_unavailable") << body.dump();
            EXPECT_FALSE(reading.inputAssignment);
        }
        EXPECT_EQ(body.contains("source_renewal"), c.renewed) << body.dump();
        EXPECT_EQ(reading.inputRenewal != nullptr, c.renewed);
        // What the renewal did to the interface is reported whether it held or not.
        EXPECT_EQ(body.contains("ui_effects"), c.rebuilt && c.held) << body.dump();
        if (c.renewed) {
            EXPECT_EQ(body.value("reference_reread_required", false), true);
            EXPECT_EQ(body.value("source_index_after", -1), reading.inputRenewal->index);
            EXPECT_EQ(reading.inputRenewal->pair.strip.strip, sim.strip("Bass"));
            EXPECT_EQ(reading.inputSlot->owner, reading.inputRenewal->pair.strip);
            EXPECT_EQ(body["ui_effects"].value("restoration", ""), "restored") << body["ui_effects"];
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
        EXPECT_EQ(sim.model().mixer.routing[sim.model().trackByName("Bass")->id].input, "Bus 3") << "a read changes nothing";
    }
}

// The renewed strip's control is adopted only when it reads the original label twice as one control
// with no pop-up open; each refusal names its stage.
TEST(CheckedInputRenewal, TheRenewedControlIsAdoptedOnlyWhenProvablyTheSame) {
    RenewalSim sim(renewalScene([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Bass")->id].input = "Bus 3"; }));
    auto pair = sim.provenPair("Bass");
    ASSERT_TRUE(pair);
    sim.rebuildStrip("Bass");
    auto answer = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, false, std::nullopt);
    ASSERT_TRUE(answer.renewal);
    const auto& renewal = *answer.renewal;
    auto [slot, control] = AXLogicProElements::readInputSlot(renewal.pair.strip.strip, sim.logic.ax);
    ASSERT_TRUE(control);
    const auto pid = sim.sim.app().pid();
    const auto mixer = renewal.pair.strip.mixer;
    {
        LogCapture log;
        EXPECT_EQ(AC::verifyRenewedCheckedInput(slot, control, sim.logic, "Bus 3", renewal, mixer, pid), control);
        EXPECT_FALSE(log.contains("Renewed checked input refused at "));
        EXPECT_TRUE(AC::inputControlBookendHolds(*control, renewal, sim.logic, "Bus 3"));
    }
    struct Refusal {
        const char* name;
        std::function<std::optional<AXElement>()> ask;
        const char* stage;
    };
    const auto other = sim.strip("Keys");
    const std::vector<Refusal> refusals = {
        {"no slot read", [&] { return AC::verifyRenewedCheckedInput(AXLogicProElements::InputSlotReading::noSlot(), control,
                                                                    sim.logic, "Bus 3", renewal, mixer, pid); },
         "input_slot: noSlot"},
        {"another label", [&] { return AC::verifyRenewedCheckedInput(slot, control, sim.logic, "Bus 4", renewal, mixer, pid); },
         "input_description: source(\"Bus 3\")"},
        {"another control", [&] { return AC::verifyRenewedCheckedInput(slot, other, sim.logic, "Bus 3", renewal, mixer, pid); },
         "input_"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        EXPECT_FALSE(r.ask());
        EXPECT_TRUE(log.contains(std::string("Renewed checked input refused at ") + r.stage)) << r.stage;
    }
    // An input pop-up open on the renewed strip: the absence of any pop-up is a bookend too.
    ASSERT_TRUE(AXHelpers::performActionResult(*control, "AXPress", sim.logic.ax));
    LogCapture log;
    EXPECT_FALSE(AC::verifyRenewedCheckedInput(slot, control, sim.logic, "Bus 3", renewal, mixer, pid));
    EXPECT_TRUE(log.contains("Renewed checked input refused at popup_absence")) << "the pop-up stays in the way";
}

} // namespace
} // namespace corvane::renewaltest
