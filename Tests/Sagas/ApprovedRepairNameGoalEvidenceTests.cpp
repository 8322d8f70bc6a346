// The name set's evidence with the Mixer goal beside it, on a simulated Logic Pro: the Mixer goal drawn
// from a tracks-and-strips census (the Mixer hidden, to be shown) and name goals for Alpha and Bravo
// captured from the same census. With the Mixer asked for, the names prove only while the Mixer shows
// as the goal wants; the Send step's question on the repair answers exactly whether that evidence reads.

#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing::trackorder {
namespace {

struct NamesBesideMixer : MixerGoalRepair {
    NamesBesideMixer() {
        if (!repair) return;
        for (const char* name : {"Alpha", "Bravo"}) {
            const auto& tracks = rig.capture->tracks;
            for (const auto& track : tracks)
                if (track.name == name && track.physicalBinding)
                    repair->nameGoals.push_back(
                        ASR::NameGoal{TargetReference{rig.reference(name)}, std::nullopt, name, name, *track.physicalBinding});
        }
        EXPECT_EQ(repair->nameGoals.size(), 2u);
    }
    void showMixer() { rig.census.sim.app().mutate([](simlogic::Model& m) { m.windows.mixer = true; }); }
};

TEST(ApprovedRepairNameGoalEvidence, WithTheMixerAskedForTheNamesProveOnlyWhileTheMixerShowsAsApproved) {
    NamesBesideMixer s;
    ASSERT_TRUE(s.repair && s.repair->mixerTask && s.repair->mixerTask->desired);
    const auto writes = s.rig.census.writes();
    const auto plain = s.repair->nameGoalEvidence(false, false);
    ASSERT_TRUE(plain) << "the names read as captured";
    ASSERT_EQ(plain->size(), 2u);
    EXPECT_EQ((*plain)[0]["target_ref"], s.rig.reference("Alpha"));
    EXPECT_EQ((*plain)[1]["target_ref"], s.rig.reference("Bravo"));
    EXPECT_EQ((*plain)[1]["read"]["observed"], "Bravo");
    EXPECT_EQ((*plain)[1]["before"]["read_source"], "ax_track_name");
    EXPECT_FALSE(s.repair->nameGoalEvidence(true, false)) << "the Mixer is still hidden";

    s.showMixer();
    const auto withMixer = s.repair->nameGoalEvidence(true, false);
    ASSERT_TRUE(withMixer) << "the Mixer shown as the goal approved it";
    EXPECT_EQ(withMixer->size(), 2u);
    EXPECT_EQ((*withMixer)[0]["read"]["observed"], "Alpha");
    EXPECT_EQ(s.rig.census.writes(), writes) << "the evidence only reads";

    s.repair->mixerTask.reset();
    EXPECT_FALSE(s.repair->nameGoalEvidence(true, false)) << "no Mixer goal to show";
    EXPECT_TRUE(s.repair->nameGoalEvidence(false, false));
}

TEST(ApprovedRepairNameGoalEvidence, TheSendStepsQuestionAnswersWhetherTheEvidenceReads) {
    struct Row {
        const char* name;
        std::function<void(NamesBesideMixer&)> bend;
        bool requireMixer, expectApproved, reads;
    };
    const std::vector<Row> rows = {
        {"the captured names", [](NamesBesideMixer&) {}, false, false, true},
        {"the Mixer asked for while hidden", [](NamesBesideMixer&) {}, true, false, false},
        {"the Mixer asked for once shown", [](NamesBesideMixer& s) { s.showMixer(); }, true, false, true},
        {"the approved names, one not yet written",
         [](NamesBesideMixer& s) { s.repair->nameGoals[1].name = "Bravo 2"; }, false, true, false},
        {"the approved names, all as shown", [](NamesBesideMixer&) {}, false, true, true},
        {"Bravo renamed by hand",
         [](NamesBesideMixer& s) {
             s.rig.census.sim.app().mutate([](simlogic::Model& m) { m.trackByName("Bravo")->name = "Bravo 2"; });
         },
         false, false, false},
        {"no name goal", [](NamesBesideMixer& s) { s.repair->nameGoals.clear(); }, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NamesBesideMixer s;
        ASSERT_TRUE(s.repair);
        row.bend(s);
        SendRemovalApprovedRepair& asked = *s.repair;
        EXPECT_EQ(asked.readNameGoalEvidence(row.requireMixer, row.expectApproved), row.reads);
    }
}

// A name written in another Unicode normal form is another name: a track captured as "Café" (NFC)
// that now shows the same letters decomposed (NFD) no longer proves its goal.
TEST(ApprovedRepairNameGoalEvidence, ANameIsComparedByteForByte) {
    const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
    TrackOrderRig rig([&](simlogic::Model& m) { m.tracks[1].name = composed; });
    rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips};
    ASSERT_TRUE(rig.take());
    ASSERT_TRUE(rig.draw({{"mixer_visible", true}})) << rig.plan.dump();
    auto repair = rig.repair();
    ASSERT_TRUE(repair);
    for (const auto& track : rig.capture->tracks)
        if (track.name == composed && track.physicalBinding)
            repair->nameGoals.push_back(ASR::NameGoal{TargetReference{rig.reference(composed)}, std::nullopt, composed,
                                                      composed, *track.physicalBinding});
    ASSERT_EQ(repair->nameGoals.size(), 1u);
    const auto read = repair->nameGoalEvidence(false, false);
    ASSERT_TRUE(read) << "the name reads as captured";
    EXPECT_EQ((*read)[0]["read"]["observed"], composed);

    rig.census.sim.app().mutate([&](simlogic::Model& m) {
        for (auto& t : m.tracks)
            if (t.name == composed) t.name = decomposed;
    });
    EXPECT_FALSE(repair->nameGoalEvidence(false, false)) << "the decomposed spelling is another name";
}

} // namespace
} // namespace corvane::testing::trackorder
