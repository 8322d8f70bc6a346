// The verification Mixer navigation of an approved Mixer visibility repair on a simulated Logic Pro:
// acquired only while the approved order, the project custody, Logic Pro's process, application and
// keyboard focus and the navigation's window, headers and selection are those of the capture; each
// condition bent alone. And the output source association, which only the output task's source asks for.

#include "Sagas/TrackOrderRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::trackorder {
namespace {

// The plan: show the Mixer, hidden when the census (tracks and strips, navigating) read it.
struct MixerRepair {
    TrackOrderRig rig;
    std::shared_ptr<ASR::ApprovedRepair> repair;

    MixerRepair() {
        rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips};
        EXPECT_TRUE(rig.take());
        EXPECT_TRUE(rig.draw({{"mixer_visible", true}}));
        repair = rig.repair();
        EXPECT_TRUE(repair && repair->mixerTask) << rig.plan.dump();
    }
    std::shared_ptr<AccessibilityChannel::OwnedMixerObservationNavigation> acquire(bool skipJournalCheck = true) {
        return repair->acquireVerificationMixerNavigation(rig.census.logic, skipJournalCheck);
    }
    // A sort goal over the same capture, in its captured order.
    void addSortTask() {
        const auto& capture = *rig.capture;
        ASR::SortTask task;
        task.policy.criterion = TrackSortCriterion::trackName;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) task.policy.expectedOrder.push_back(rig.reference(name));
        for (const char* name : {"Charlie", "Alpha", "Bravo"}) task.before.push_back(rig.reference(name));
        task.rows = capture.tracks;
        task.binding = *capture.freshPopulation->presentationBinding;
        task.snapshot = rig.registry->snapshot();
        repair->sortTask = task;
    }
};

TEST(ApprovedRepairVerificationNavigation, AcquiredWhereTheMixerGoalWasCaptured) {
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    const auto& baseline = *m.repair->mixerTask->binding.navigationBaseline->navigation;
    const auto writes = m.rig.census.writes(); // the census's own navigation
    auto navigation = m.acquire();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->headers, baseline.headers);
    EXPECT_EQ(navigation->selected, baseline.selected);
    EXPECT_EQ(navigation->document, m.repair->document);
    EXPECT_EQ(m.rig.census.writes(), writes) << "acquisition only reads";
}

TEST(ApprovedRepairVerificationNavigation, EachConditionBentAloneLeavesNoNavigation) {
    using Bend = std::function<void(MixerRepair&)>;
    struct Row {
        const char* name;
        Bend bend;
        bool skipJournalCheck = true;
    };
    const std::vector<Row> rows = {
        {"focus moved into a track name field",
         [](MixerRepair& m) { m.rig.census.sim.app().editTrackName("Alpha"); }},
        {"a binding recorded without a process id", [](MixerRepair& m) { m.repair->mixerTask->binding.pid.reset(); }},
        {"another application element recorded",
         [](MixerRepair& m) { m.repair->mixerTask->binding.app = m.repair->mixerTask->binding.window; }},
        {"focus recorded on another element",
         [](MixerRepair& m) { m.repair->mixerTask->binding.focus = m.repair->mixerTask->binding.window; }},
        {"the project reopened", [](MixerRepair& m) { m.rig.registry->advanceProjectEpoch(); }},
        {"the saga asked to cancel, journal checked",
         [](MixerRepair& m) {
             m.rig.journal->begin(m.repair->plan);
             m.rig.journal->requestCancellation("repair-1");
         },
         false},
        {"the request cancelled", [](MixerRepair& m) { m.rig.census.request.requestCancellation(); }},
        {"a track added", [](MixerRepair& m) {
             m.rig.census.sim.app().mutate([](simlogic::Model& model) {
                 simlogic::Track t;
                 t.name = "Delta";
                 model.tracks.push_back(t);
                 model.assignIds();
             });
         }},
        {"no Mixer goal", [](MixerRepair& m) { m.repair->mixerTask.reset(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MixerRepair m;
        ASSERT_TRUE(m.repair);
        ASSERT_TRUE(m.acquire(row.skipJournalCheck)) << "untouched";
        row.bend(m);
        EXPECT_FALSE(m.acquire(row.skipJournalCheck));
    }
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    m.rig.journal->begin(m.repair->plan);
    m.rig.journal->requestCancellation("repair-1");
    EXPECT_TRUE(m.acquire(true)) << "the restoring checks skip the journal";
}

TEST(ApprovedRepairVerificationNavigation, WithASortTaskTheLiveOrderDecidesAndNothingIsTouched) {
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    m.addSortTask();
    auto navigation = m.acquire();
    ASSERT_TRUE(navigation) << "the captured order holds";
    auto leaf = m.repair->readTrackLeafOrder();
    ASSERT_TRUE(leaf);
    std::vector<AXElement> headers;
    for (const auto& track : leaf->first) headers.push_back(track.physicalBinding->header);
    EXPECT_EQ(navigation->headers, headers);
    navigation.reset();

    m.repair->sortAttempted = m.repair->sortApplied = true;
    const auto writes = m.rig.census.writes();
    EXPECT_FALSE(m.acquire()) << "the policy's order is expected and not shown";
    EXPECT_EQ(m.rig.census.writes(), writes);
}

TEST(ApprovedRepairOutputSource, OnlyTheEffectiveOutputTasksSourceHeaderIsAcquired) {
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    const auto& header = *m.rig.capture->tracks.front().physicalBinding;
    const auto writes = m.rig.census.writes();
    EXPECT_FALSE(m.repair->acquireOutputSourceAssociation(header)) << "a repair without an output goal";
    EXPECT_EQ(m.rig.census.writes(), writes);
}

} // namespace
} // namespace corvane::testing::trackorder
