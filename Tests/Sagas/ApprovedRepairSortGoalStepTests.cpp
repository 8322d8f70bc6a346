// The approved sort step inside the saga on a simulated Logic Pro (Charlie, Alpha, Bravo sorted by
// track name): the checks before the native sort refuse with nothing pressed, a verified sort records
// the registry state and project reference later steps rely on, the restoring sort runs once after
// it, and a written sort that does not prove answers State B and is still read back.

#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing::sortgoalstep {
using namespace trackorder;
namespace {

const char* const kNameSortItem = "menubar/Track/menu/Sort Tracks by/menu/Track Name";

struct SortStepWorld {
    TrackOrderRig rig;
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::vector<std::string> captured; // Charlie, Alpha, Bravo
    std::vector<std::string> sorted;   // Alpha, Bravo, Charlie

    explicit SortStepWorld(const std::function<void(simlogic::Model&)>& scene = {}) : rig(scene) {
        EXPECT_TRUE(rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"}));
        repair = rig.repair();
        EXPECT_TRUE(repair && repair->sortTask && repair->plan.steps.size() == 1) << rig.plan.dump();
        for (const char* name : {"Charlie", "Alpha", "Bravo"}) captured.push_back(rig.reference(name));
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) sorted.push_back(rig.reference(name));
    }
    SagaStep forwardStep() const { return repair->plan.steps.front(); }
    // The plan's step carrying `order` as its list text instead.
    SagaStep stepWithOrder(const std::vector<std::string>& order) const {
        auto step = forwardStep();
        step.params["expected_order"] = *encodeStringListJSON(order);
        return step;
    }
    ToolResult run(const SagaStep& step) { return repair->executeSortGoalStep(step, rig.tracksTool()); }
};

json stepBody(const ToolResult& result) { return json::parse(result.text, nullptr, false); }

void expectRefusedUntouched(SortStepWorld& w, const ToolResult& answer, std::size_t pressesBefore) {
    EXPECT_TRUE(answer.isError) << answer.text;
    const auto b = stepBody(answer);
    EXPECT_EQ(b.value("error", ""), "stale_target_reference") << answer.text;
    EXPECT_EQ(b.value("state", ""), "C") << answer.text;
    EXPECT_EQ(b.value("write_attempted", true), false) << answer.text;
    EXPECT_EQ(w.rig.census.actions(kNameSortItem, "AXPress"), pressesBefore);
    EXPECT_FALSE(w.repair->sortLeafOrder);
}

TEST(ApprovedRepairSortGoalStep, EachCheckBeforeTheSortRefusesWithNothingPressed) {
    struct Row {
        const char* name;
        std::function<SagaStep(SortStepWorld&)> step;
        std::function<void(SortStepWorld&)> before; // what happened since planning
        std::vector<std::string> shown;             // the order Logic Pro shows afterwards
    };
    const std::vector<Row> rows = {
        {"the step carries the captured order while nothing was written",
         [](SortStepWorld& w) { return w.stepWithOrder(w.captured); },
         {},
         {"Charlie", "Alpha", "Bravo"}},
        {"the step names another criterion",
         [](SortStepWorld& w) {
             auto step = w.forwardStep();
             step.params["criterion"] = "creation_date";
             return step;
         },
         {},
         {"Charlie", "Alpha", "Bravo"}},
        {"the tracks were already sorted to the expected order by hand",
         [](SortStepWorld& w) { return w.forwardStep(); },
         [](SortStepWorld& w) {
             const auto answer = w.rig.tracksTool()("sort_verified", json{{"criterion", "track_name"},
                                                                          {"expected_order", w.sorted},
                                                                          {"confirmed", true}});
             ASSERT_FALSE(answer.isError) << answer.text;
         },
         {"Alpha", "Bravo", "Charlie"}},
        {"a restoring step before any verified sort",
         [](SortStepWorld& w) { return w.stepWithOrder(w.captured); },
         [](SortStepWorld& w) { w.repair->sortAttempted = true; },
         {"Charlie", "Alpha", "Bravo"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SortStepWorld w;
        ASSERT_TRUE(w.repair);
        if (row.before) row.before(w);
        const bool attempted = w.repair->sortAttempted;
        const auto presses = w.rig.census.actions(kNameSortItem, "AXPress");
        const auto generation = w.rig.registry->topologyGeneration();
        const auto answer = w.run(row.step(w));
        expectRefusedUntouched(w, answer, presses);
        EXPECT_EQ(w.repair->sortAttempted, attempted);
        EXPECT_FALSE(w.repair->sortApplied);
        EXPECT_FALSE(w.repair->sortInverseConsumed);
        EXPECT_EQ(w.rig.registry->topologyGeneration(), generation);
        EXPECT_EQ(w.rig.shownOrder(), row.shown);
    }
}

TEST(ApprovedRepairSortGoalStep, AVerifiedSortRecordsTheNewRegistryStateAndRestoresOnce) {
    SortStepWorld w;
    ASSERT_TRUE(w.repair);
    const auto before = w.rig.registry->snapshot();
    const auto forward = w.run(w.forwardStep());
    ASSERT_FALSE(forward.isError) << forward.text;
    EXPECT_EQ(stepBody(forward).value("state", ""), "A") << forward.text;
    EXPECT_EQ(w.rig.census.actions(kNameSortItem, "AXPress"), 1u);
    EXPECT_EQ(w.rig.shownOrder(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_TRUE(w.repair->sortAttempted);
    EXPECT_TRUE(w.repair->sortApplied);
    EXPECT_FALSE(w.repair->sortLeafOrder);
    ASSERT_TRUE(w.repair->sortSnapshot);
    EXPECT_EQ(w.repair->sortSnapshot->projectEpoch, before.projectEpoch);
    EXPECT_EQ(w.repair->sortSnapshot->topologyGeneration, before.topologyGeneration + 1);
    ASSERT_TRUE(w.repair->sortProject);
    const auto project = w.rig.registry->resolveProjectReference(w.repair->sortProject->rawValue);
    EXPECT_TRUE(project) << w.repair->sortProject->rawValue;
    // The repair's later custody runs against the recorded state.
    EXPECT_TRUE(w.repair->checkSortProjectEpoch());

    // Sent again forward, the step is now read as the restoring one and its order is the wrong one.
    const auto again = w.run(w.forwardStep());
    expectRefusedUntouched(w, again, 1u);
    EXPECT_FALSE(w.repair->sortInverseConsumed);

    const auto restoring = w.run(w.stepWithOrder(w.captured));
    EXPECT_TRUE(w.repair->sortInverseConsumed);
    const auto restoredBody = stepBody(restoring);
    EXPECT_EQ(restoredBody.value("write_attempted", false), true) << restoring.text;
    EXPECT_EQ(restoredBody.value("state", ""), "A") << restoring.text;
    EXPECT_EQ(restoredBody.value("criterion", ""), std::string(TrackSortCriteria::rawValue(w.repair->sortTask->policy.inverseCriterion)));
    EXPECT_EQ(w.rig.shownOrder(), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));

    // The inverse is consumed whatever it answered: a second restoring step is refused.
    const auto presses = w.rig.census.actions(kNameSortItem, "AXPress");
    const auto second = w.run(w.stepWithOrder(w.captured));
    expectRefusedUntouched(w, second, presses);
}

TEST(ApprovedRepairSortGoalStep, AWrittenSortThatDoesNotProveAnswersStateB) {
    SortStepWorld w([](simlogic::Model& m) { m.pressFaults.ignore.push_back(kNameSortItem); });
    ASSERT_TRUE(w.repair);
    const auto generation = w.rig.registry->topologyGeneration();
    const auto answer = w.run(w.forwardStep());
    EXPECT_TRUE(answer.isError) << answer.text;
    const auto b = stepBody(answer);
    EXPECT_EQ(b.value("write_attempted", false), true) << answer.text;
    EXPECT_EQ(b.value("state", ""), "B") << answer.text;
    EXPECT_EQ(b.value("reason", ""), "readback_unavailable") << answer.text;
    EXPECT_EQ(w.rig.shownOrder(), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
    EXPECT_TRUE(w.repair->sortAttempted);
    EXPECT_FALSE(w.repair->sortApplied);
    EXPECT_FALSE(w.repair->sortSnapshot);
    EXPECT_FALSE(w.repair->sortLeafOrder);
    EXPECT_LE(w.rig.registry->topologyGeneration(), generation + 1);
    // Read back all the same, under the custody the write left: the captured order shows it never took.
    const auto evidence = w.repair->readTrackOrderEvidence(w.forwardStep());
    ASSERT_TRUE(evidence) << "the order after an unproven sort reads";
    EXPECT_EQ(evidence->value, *encodeStringListJSON(w.captured));
    EXPECT_FALSE(w.repair->checkSortProjectEpoch()) << "the write's own generation dropped the bindings";
    // Never proven applied, the sort gets no restoring step.
    const auto restoring = w.run(w.stepWithOrder(w.captured));
    expectRefusedUntouched(w, restoring, w.rig.census.actions(kNameSortItem, "AXPress"));
    w.rig.registry->advanceTopologyGeneration();
    EXPECT_FALSE(w.repair->readTrackOrderEvidence(w.forwardStep())) << "the registry moved on after the write";
}

} // namespace
} // namespace corvane::testing::sortgoalstep
