// The canonical Send of a repair that also renames the Send's own track, proven again after Logic Pro
// rebuilt the source strip: Gtr was renamed "Gtr 2" under its mirror (the repair holds the rename's
// goal and its owned inverse), its Send still on Bus 3 is to move to Bus 5, and every input pop-up's
// cancel rebuilds the strip (Sagas/SendRenewalWorld.hpp). The run renews the source through its
// original header, carries the name inverse over to the rebuilt strip, checks the footprint with the
// rename folded in, and proves the Send by the deciding pop-up's before-state instead of a native read.

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

// The send world with Gtr renamed to "Gtr 2" by the repair's own executed name goal.
struct RenamedSendWorld : SendWorld {
    std::string trackRef;
    std::optional<ExactTrackNameAdapter::OwnedInverse> inverse;

    RenamedSendWorld() {
        if (!repair || !gtr) return;
        // The references an inspection issues for Gtr's header and strip.
        TargetDescriptor d{0, "Gtr", std::nullopt, std::nullopt, std::nullopt};
        trackRef = registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, gtr->track).rawValue;
        const auto stripRef = registry->issueReference(TargetKind::mixerStrip, d, d.fingerprint() + "|strip",
                                                       std::nullopt, std::nullopt, gtr->strip);
        ExactTrackNameAdapter::CoupledMirror m{*gtr, stripRef, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
        for (const auto& p : pairs) {
            if (p.track.equals(gtr->track)) continue;
            TrackState t;
            t.physicalBinding = p.track;
            m.preservedTracks.push_back(t);
            ChannelStripState c;
            c.physicalBinding = p.strip;
            m.preservedStrips.push_back(c);
        }
        m.snapshot = registry->snapshot();
        auto captured = ExactTrackNameAdapter::captureUnderHelpReadGuard(m);
        if (!captured) {
            ADD_FAILURE() << "Gtr's mirror was not captured";
            return;
        }
        // The rename's write, as it landed: the header and the strip both show the new name.
        sim.sim.app().mutate([](simlogic::Model& model) { model.trackByName("Gtr")->name = "Gtr 2"; });
        captured->retainedStripName = "Gtr 2";
        inverse = ExactTrackNameAdapter::OwnedInverse{repair->projectRef, TargetReference{trackRef}, "Gtr", "Gtr 2",
                                                      registry, cache, *captured, std::nullopt, "Gtr", false};

        task().reference = TargetReference{trackRef};
        repair->nameGoals = {ASR::NameGoal{TargetReference{trackRef}, std::nullopt, "Gtr", "Gtr 2", gtr->track}};
        repair->renameCapture = *census;
        auto record = Repair::emptyNameExecution();
        record.ran = true;
        record.inverse = inverse;
        repair->nameExecutions[trackRef] = record;
        EXPECT_TRUE(repair->hasCanonicalSendTask());

        // The deciding pop-up's before-state: the Send as captured, Post Fader.
        decidingBefore = footprint;
        decidingChecks = {"Post Fader"};
        sim.sim.app().mutate(
            [](simlogic::Model& model) { model.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel}; });
        association = sim.acquire();
        sim.clearCounts();
    }
    bool ready() const { return repair && inverse; }
    // The rebuilt strips' elements are gone by the time the presses are looked at: count them.
    std::size_t presses() { return pressed().size(); }
};

TEST(ApprovedRenamedSendRenewal, TheRenewedSourceIsProvenByItsDecidingBeforeStateWithTheRenameFoldedIn) {
    RenamedSendWorld w;
    ASSERT_TRUE(w.ready());
    const auto before = simlogic::dumpScene(w.sim.model());
    LogCapture log;
    const auto custody = w.renew();
    ASSERT_TRUE(custody) << w.stage << " / " << *w.sourceCurrent;
    EXPECT_EQ(w.stage, "final_custody");
    EXPECT_EQ(*w.sourceCurrent, "current");
    EXPECT_TRUE(*w.suppressed);
    ASSERT_TRUE(*w.renewedSource);
    const auto& renewed = **w.renewedSource;
    EXPECT_FALSE(renewed.pair.strip == w.gtr->strip) << "the rebuilt strip";
    EXPECT_TRUE(custody->pair.strip == renewed.pair.strip);
    EXPECT_EQ(custody->control.ordinal, w.ordinal);
    EXPECT_FALSE(Control::equals(custody->control, *w.control)) << "the control read on the renewed strip";
    EXPECT_FALSE(custody->continuedChange) << "the before-state proves the Send without a change";
    // Gtr's, Aux 3's and Aux 5's input pop-ups were opened and cancelled; the Send itself was not read
    // natively, and nothing was picked.
    EXPECT_EQ(w.presses(), 3u);
    EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before);
    // The rename's inverse now names the rebuilt strip.
    const auto& record = w.repair->nameExecutions.at(w.trackRef);
    ASSERT_TRUE(record.inverse && record.inverse->mirror);
    EXPECT_TRUE(record.inverse->mirror->pair.strip == renewed.pair.strip);
    EXPECT_EQ(record.inverse->mirror->retainedStripName, std::optional<std::string>("Gtr 2"));
    EXPECT_TRUE(messages(log, "Canonical output footprint refused").empty());
}

TEST(ApprovedRenamedSendRenewal, EachProofOfTheRenewedSourceRefusesAtItsStage) {
    struct Row {
        const char* name;
        std::function<void(RenamedSendWorld&)> bend;
        const char* stage; // "final_custody": the custody answered
        bool sendRead = false; // the Send's own pop-up was opened for a native read, after the three inputs
    };
    const std::vector<Row> rows = {
        {"the Korean Post Fader title",
         [](RenamedSendWorld& w) { w.decidingChecks = {"포스트 페이더"}; },
         "final_custody"},
        {"a Pre Fader before-state", [](RenamedSendWorld& w) { w.decidingChecks = {"Pre Fader"}; },
         "deciding_send_before_state"},
        {"no mode check", [](RenamedSendWorld& w) { w.decidingChecks.clear(); }, "deciding_send_before_state"},
        {"Post Fader checked beside another item",
         [](RenamedSendWorld& w) { w.decidingChecks = {"Post Fader", "Pre Fader"}; }, "deciding_send_before_state"},
        {"a before-state whose Send showed another level",
         [](RenamedSendWorld& w) {
             auto& own = (*w.decidingBefore)[w.ownSlot()];
             own.levelDescription = std::string("-6.0");
         },
         "deciding_send_before_state"},
        {"a before-state with the Send in the other slot",
         [](RenamedSendWorld& w) { std::swap((*w.decidingBefore)[0].state, (*w.decidingBefore)[1].state); },
         "deciding_send_before_state"},
        // Not the deciding pop-up's destination: the Send is read natively and shows Bus 3.
        {"a destination the step does not ask for",
         [](RenamedSendWorld& w) { w.destination = OutputAssignment::busNumber(3); }, "final_custody", true},
        // With a second name goal the repair's Send is not the canonical one: read natively, it is still
        // on Bus 3, not on the Bus 5 the deciding pop-up was to pick.
        {"a second name goal, keeping Keys's name",
         [](RenamedSendWorld& w) {
             auto keys = w.repair->nameGoals.front();
             keys.reference = TargetReference{"trk_K"};
             keys.before = keys.name = "Keys";
             keys.binding = w.pairOf("Keys")->track;
             w.repair->nameGoals.push_back(keys);
         },
         "renewed_checked_send", true},
        // A goal keeping Gtr's name owns no rename: the footprint meets a name it cannot explain.
        {"the name goal keeping the name",
         [](RenamedSendWorld& w) { w.repair->nameGoals.front().name = "Gtr"; }, "renewed_footprint"},
        {"the rename's record without its inverse",
         [](RenamedSendWorld& w) { w.repair->nameExecutions.at(w.trackRef).inverse.reset(); }, "renewed_owned_name"},
        {"the strip renamed by hand after the rename",
         [](RenamedSendWorld& w) {
             w.sim.sim.app().mutate([](simlogic::Model& m) { m.trackByName("Gtr 2")->stripName = "Gtr DI"; });
         },
         "renewed_owned_name"},
        // The owned inverse holds; the footprint then folds the name the goal approved, which the rename
        // did not write.
        {"a goal approving another name than the one written",
         [](RenamedSendWorld& w) { w.repair->nameGoals.front().name = "Gtr 3"; }, "renewed_footprint"},
        {"a mirror that retained no strip name",
         [](RenamedSendWorld& w) { w.repair->nameExecutions.at(w.trackRef).inverse->mirror->retainedStripName.reset(); },
         "renewed_footprint"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenamedSendWorld w;
        ASSERT_TRUE(w.ready());
        row.bend(w);
        const auto before = simlogic::dumpScene(w.sim.model());
        LogCapture log;
        const auto custody = w.renew();
        const bool answered = std::string(row.stage) == "final_custody";
        EXPECT_EQ(custody.has_value(), answered);
        EXPECT_EQ(w.stage, row.stage) << *w.sourceCurrent;
        EXPECT_EQ(*w.suppressed, answered);
        EXPECT_EQ(w.presses(), row.sendRead ? 4u : 3u);
        EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before) << "nothing picked";
        // The renewal is adopted whatever followed it.
        ASSERT_TRUE(*w.renewedSource);
        EXPECT_FALSE((*w.renewedSource)->pair.strip == w.gtr->strip);
        if (custody) {
            EXPECT_FALSE(custody->continuedChange);
        }
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
