// The proofs of a renewed source's Send that do not read the Send natively: a change an earlier write
// owned, carried over to the strip Logic Pro rebuilt, and the deciding pop-up's before-state. Gtr's
// Send moves from Bus 3 to Bus 5 (Sagas/SendRenewalWorld.hpp); every input pop-up's cancel rebuilds
// the strip, so the run renews its source through the original header and proves the Send again.

#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

const std::string kInverseLine = "Canonical Send inverse retained its owned effect for the deciding popup";

void rebuildOnEveryCancel(SendWorld& w) {
    w.sim.sim.app().mutate(
        [](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel}; });
}

// The Send goal's write already moved the Send to Bus 5 on Gtr's strip: the change it owns, as its
// observation recorded it on that strip.
std::optional<Repair::Change> ownedMove(SendWorld& w) {
    w.sim.sim.app().mutate(
        [](simlogic::Model& m) { m.mixer.slots[m.trackByName("Gtr")->id].sends[0]->destination = "Bus 5"; });
    const auto& ax = w.sim.logic.ax;
    auto earlier = w.renewSource(*w.gtr);
    if (!earlier || !earlier->observation) {
        ADD_FAILURE() << "no renewal of Gtr";
        return std::nullopt;
    }
    auto control = AXLogicProElements::assignedSendControl(earlier->pair.strip.strip, w.ordinal, ax);
    auto footprint = AXLogicProElements::sendSlotCensus(earlier->pair.strip.strip, ax);
    if (!control || !footprint) {
        ADD_FAILURE() << "the moved Send does not read";
        return std::nullopt;
    }
    const auto strips = earlier->observation->strips;
    return Repair::Change{*earlier, *control, *footprint, OutputAssignment::busNumber(3), OutputAssignment::busNumber(5),
                          {"Post Fader"}, strips};
}

TEST(ApprovedRenewedSendProof, AnOwnedChangeCarriedToTheRebuiltStripIsTheCustodysChange) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&, Repair::Change&)> bend;
        const char* stage; // "final_custody": the custody answered
    };
    const std::vector<Row> rows = {
        {"the change as its write recorded it", [](SendWorld&, Repair::Change&) {}, "final_custody"},
        // What follows passes the footprint (which looks at the track, the footprint and the two
        // destinations only) and fails the carry-over alone.
        {"the change recorded at another ordinal",
         [](SendWorld&, Repair::Change& c) { c.control.ordinal = c.control.ordinal + 1; }, "continued_native_effect"},
        {"the change recorded on another strip than the one renewed",
         [](SendWorld& w, Repair::Change& c) { c.source.pair.strip = w.pairOf("Keys")->strip; },
         "continued_native_effect"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        auto change = ownedMove(w);
        ASSERT_TRUE(change);
        row.bend(w, *change);
        w.continuedChange = change;
        w.association = w.sim.acquire();
        rebuildOnEveryCancel(w);
        w.sim.clearCounts();
        LogCapture log;
        const auto custody = w.renew();
        const bool answered = std::string(row.stage) == "final_custody";
        EXPECT_EQ(custody.has_value(), answered);
        EXPECT_EQ(w.stage, row.stage) << *w.sourceCurrent;
        EXPECT_EQ(messages(log, kInverseLine).size(), answered ? 1u : 0u) << "logged only when carried over";
        EXPECT_FALSE(w.pickedAMenuLeaf());
        ASSERT_TRUE(*w.renewedSource);
        const auto& renewed = **w.renewedSource;
        EXPECT_FALSE(renewed.pair.strip == w.gtr->strip) << "the rebuilt strip";
        if (!custody) continue;
        ASSERT_TRUE(custody->continuedChange) << "the carried change is handed on";
        const auto& carried = *custody->continuedChange;
        EXPECT_TRUE(carried.source.pair.strip == renewed.pair.strip) << "carried to the renewed strip";
        EXPECT_TRUE(Control::equals(carried.control, custody->control));
        EXPECT_EQ(carried.checkedBefore, OutputAssignment::busNumber(3));
        EXPECT_EQ(carried.checkedAfter, OutputAssignment::busNumber(5));
        EXPECT_EQ(carried.nonRoutingChecks, std::vector<std::string>{"Post Fader"});
        EXPECT_EQ(carried.footprint, change->footprint);
        EXPECT_TRUE(custody->pair.strip == renewed.pair.strip);
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
