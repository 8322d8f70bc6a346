// What a compiled approved repair admits as its own goal steps, the goal context it hands the saga
// adapters, its No Output authority and the binding of its record to the running thread.

#include <functional>
#include <stdexcept>

#include "Sagas/ApprovedRepairRig.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;

// The step is taken by value, so the caller's base step stays as it was. The key is overwritten
// when present and added when absent, so the same helper makes both a changed value
// ("destination") and an extra key ("ordinal").
SagaStep withParam(SagaStep step, const std::string& key, const json& value) {
    step.params[key] = value;
    return step;
}

// The rig's sections and strip states have to be set before this call, because the plan is drawn
// here and the repair is captured from it at once. EXPECT_TRUE does not stop on a null repair, so
// each test asserts the result before using it; the drawn plan is printed to show why a capture
// failed.
std::shared_ptr<ASR::ApprovedRepair> drawn(RetainedRepairRig& rig, const json& names = json::array()) {
    rig.draw(names);
    auto repair = rig.captureRepair();
    EXPECT_TRUE(repair) << rig.plan.dump();
    return repair;
}

// One variation of a base step and the answer admitsStep must give to it. The change gets its own
// copy of the base, so rows don't build on one another.
struct Admission {
    const char* name;
    std::function<SagaStep(SagaStep)> change;
    bool admitted;
};

// Applies each row to the same unchanged base and asks the repair. The trace carries the row's
// name, since a failure inside the loop would otherwise not tell which variation was answered
// wrongly.
void expectAdmissions(const ASR::ApprovedRepair& repair, const SagaStep& base, const std::vector<Admission>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(repair.admitsStep(row.change(base)), row.admitted);
    }
}

// The goal sends the output to Bus 5 from a captured Bus 2, so exactly two destinations pass: the
// plan's own and "bus:2", which puts the captured output back. Another bus, the same bus in
// another JSON shape, an added key, another target or another inverse is refused.
TEST(ApprovedRepairAdmission, AnOutputStepIsTheForwardOrRestoringWriteOfTheTrackOnly) {
    RetainedRepairRig rig;
    rig.sections["outputs"] = outputTo({{"bus", 5}});
    auto repair = drawn(rig);
    ASSERT_TRUE(repair);
    const SagaStep base = repair->plan.steps.at(0);
    // The reference of the strip in the first row, the same channel as the track. The step still
    // has to name the track's reference, so being the right channel is not enough.
    const std::string strip = rig.mixerRefs[0];
    expectAdmissions(*repair, base,
                     {{"the forward write", [](SagaStep s) { return s; }, true},
                      {"the restoring write", [](SagaStep s) { return withParam(s, "destination", "bus:2"); }, true},
                      {"a third bus", [](SagaStep s) { return withParam(s, "destination", "bus:3"); }, false},
                      {"the destination as an object",
                       [](SagaStep s) { return withParam(s, "destination", json{{"kind", "bus"}, {"number", 5}}); }, false},
                      {"an extra project_ref", [&](SagaStep s) { return withParam(s, "project_ref", rig.projectRef); }, false},
                      {"by the strip's reference",
                       [&](SagaStep s) {
                           s.targetRef = TargetReference{strip};
                           return s;
                       },
                       false},
                      {"without a target",
                       [](SagaStep s) {
                           s.targetRef.reset();
                           return s;
                       },
                       false},
                      {"another inverse parameter",
                       [](SagaStep s) {
                           // The declared inverse is part of what is admitted: a step with the
                           // right destination is refused when its inverse names another parameter
                           // or another operation.
                           s.expectedInverse.valueParameter = "output";
                           return s;
                       },
                       false},
                      {"another inverse operation",
                       [](SagaStep s) {
                           s.expectedInverse.operationID = OperationID::mixerSetInputBusVerified;
                           return s;
                       },
                       false}});
    // A rename of the output's track is no goal of this repair.
    EXPECT_FALSE(repair->admitsStep(SagaStep{OperationID::tracksRename, TargetReference{rig.trackRefs[0]},
                                             {{"name", "Lead"}}, {OperationID::tracksRename, "name"}}));
}

// Unlike the output step, the input step passes only in its planned form; this test admits no
// restoring variant.
TEST(ApprovedRepairAdmission, AnInputStepIsAdmittedOnlyAsItsPlanStepWithItsJSONKinds) {
    RetainedRepairRig rig;
    // The captured input is Bus 1 and the goal is Bus 2, so the input really changes and the plan
    // gets a step for it.
    rig.gtrInput("Bus 1", InputAssignment::bus(1));
    rig.mainOutput(OutputAssignment::stereoOutput());
    rig.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}};
    auto repair = drawn(rig);
    ASSERT_TRUE(repair);
    const SagaStep base = repair->plan.steps.at(0);
    // The JSON library treats the numbers 2 and 2.0 as equal, so a plain comparison of parameters
    // would let the double through. Admission therefore has to look at the kind of the number as
    // well as its value.
    expectAdmissions(
        *repair, base,
        {{"the plan step", [](SagaStep s) { return s; }, true},
         {"the bus as a double",
          [](SagaStep s) { return withParam(s, "destination", json{{"kind", "bus"}, {"number", 2.0}}); }, false},
         {"replace_existing false", [](SagaStep s) { return withParam(s, "replace_existing", false); }, false},
         {"another project_ref", [](SagaStep s) { return withParam(s, "project_ref", "prj_other"); }, false},
         {"an extra key", [](SagaStep s) { return withParam(s, "ordinal", 0); }, false}});

    // The input goal's context: the plan's last and only step, with the canonical identity.
    ASSERT_TRUE(repair->inputGoalForStep(base));
    EXPECT_TRUE(repair->inputGoalForStep(base)->pair.track.equals(rig.pair().track));
    // The goal lookup is as strict as admission: a step that differs in one parameter gets no
    // goal, so an adapter cannot work under a goal that belongs to another step.
    EXPECT_FALSE(repair->inputGoalForStep(withParam(base, "replace_existing", false)));
    // These parameters are handed out for an input that is kept. Here Bus 1 becomes Bus 2, so
    // there are none.
    EXPECT_FALSE(repair->inputBusParameters()) << "the bus changes";
    // With no rename in the plan there is no name effect to wait for, so the check holds at once.
    // The next test shows it failing while a planned rename has not run.
    EXPECT_TRUE(repair->verifiedNameEffectForInputStep(rig.pair())) << "no name goals";
    EXPECT_FALSE(repair->sendGoalForStep(base));
    // This alters the repair's own plan, so it has to stay the last check: later goal lookups on
    // this repair would fail for want of the digest.
    repair->plan.canonicalDigest.reset();
    EXPECT_FALSE(repair->inputGoalForStep(base)) << "no canonical digest";
}

TEST(ApprovedRepairAdmission, AnInputStepAfterItsTrackRenameIsTheGoalOnlyAsTheSecondOfTwoSteps) {
    RetainedRepairRig rig;
    rig.gtrInput("Bus 1", InputAssignment::bus(1));
    rig.mainOutput(OutputAssignment::stereoOutput());
    rig.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}};
    auto repair = drawn(rig, json::array({{{"target", "a"}, {"name", "Lead"}}}));
    ASSERT_TRUE(repair);
    // The rename is compiled ahead of the input write, which makes the input step the second and
    // last step. The checks below rely on those positions.
    ASSERT_EQ(repair->plan.steps.size(), 2u) << repair->plan.toJSON().dump();
    EXPECT_EQ(repair->plan.steps[0].operationID, OperationID::tracksRename);
    const SagaStep input = repair->plan.steps[1];
    EXPECT_TRUE(repair->inputGoalForStep(input));
    // The output goal the input step works against keeps the strip's own output.
    ASSERT_TRUE(repair->effectiveOutputTask());
    // No output was asked for, yet the input step still gets an output goal. Its before and
    // desired values are both the captured Stereo Output, meaning that the output must stay as it
    // is while the input changes.
    EXPECT_EQ(repair->effectiveOutputTask()->before, OutputAssignment::stereoOutput());
    EXPECT_EQ(repair->effectiveOutputTask()->desired, OutputAssignment::stereoOutput());
    // No rename has run: no owned name effect to trust yet.
    EXPECT_FALSE(repair->nameCustodyForInputStep(rig.pair()));
    // The same question was answered true in the test without name goals. A planned rename turns
    // it into a condition that only a performed rename can meet.
    EXPECT_FALSE(repair->verifiedNameEffectForInputStep(rig.pair()));

    auto reordered = repair->plan.steps;
    // After the swap the copy holds the input step at 0 and the rename at 1. The later list of
    // three is built from these swapped positions.
    std::swap(reordered[0], reordered[1]);
    repair->plan.steps = reordered;
    EXPECT_FALSE(repair->inputGoalForStep(input)) << "not the plan's last step";
    // This reads as rename, rename, input. The input step is last again, so the refusal comes from
    // the number of steps and not from its position.
    repair->plan.steps = {reordered[1], reordered[1], reordered[0]};
    EXPECT_FALSE(repair->inputGoalForStep(input)) << "three steps";
}

// The input is captured as Bus 1 and wanted as Bus 1, so nothing is to be written to it, but the
// repair keeps the task and can still hand out a full step. The output goal, in contrast, depends
// on how far the output write has come.
TEST(ApprovedRepairAdmission, AKeptInputHandsOutItsStepAndAnOutputGoalOnlyAfterTheWriteApplied) {
    RetainedRepairRig rig;
    rig.gtrInput("Bus 1", InputAssignment::bus(1));
    rig.mainOutput(OutputAssignment::stereoOutput());
    rig.sections["inputs"] = {{{"target", "a"}, {"bus", 1}}};
    rig.sections["outputs"] = outputTo({{"output", {{"kind", "physical"}, {"ports", {3, 4}}}}});
    auto repair = drawn(rig);
    ASSERT_TRUE(repair && repair->inputTask && repair->outputTask);
    const auto parameters = repair->inputBusParameters();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->step.params.at("destination"), (json{{"kind", "bus"}, {"number", 1}}));
    // Destination and expected current value are the same bus because the input is kept. For a
    // changing input no such parameters are returned.
    EXPECT_EQ(parameters->step.params.at("expected_current"), (json{{"kind", "bus"}, {"number", 1}}));
    EXPECT_EQ(parameters->step.params.at("replace_existing"), true);
    EXPECT_EQ(parameters->step.params.at("project_ref"), rig.projectRef);

    const auto pair = rig.pair();
    EXPECT_FALSE(repair->outputGoalForStep(pair)) << "before the write applied";
    // The flags are set by hand in place of running the output step. Both are set, as they would
    // stand after a write that was tried and took effect.
    repair->outputAttempted = repair->outputApplied = true;
    EXPECT_EQ(repair->outputGoalForStep(pair), OutputAssignment::physicalPair(3, 4));
    auto other = pair;
    // Only the strip is exchanged and the track stays the same, which shows that the goal is tied
    // to the whole pair and not to the track alone.
    other.strip = rig.strip(1);
    EXPECT_FALSE(repair->outputGoalForStep(other)) << "another strip";
    // Once the inverse is taken the desired output is no longer what the strip should show, so the
    // goal is withdrawn even though the applied flag is still set.
    repair->outputInverseConsumed = true;
    EXPECT_FALSE(repair->outputGoalForStep(pair)) << "after the inverse";
}

// Name and output both change here, giving a plan with the rename at 0 and the output step at 1.
// For the rename, "Lead" is the approved name and "Gtr" the captured one, and no third name
// passes.
TEST(ApprovedRepairAdmission, ARenameIsTheApprovedOrTheCapturedNameOfAChangingGoal) {
    RetainedRepairRig rig;
    rig.mainOutput(OutputAssignment::physicalPair(1, 2));
    rig.sections["outputs"] = outputTo({{"output", {{"kind", "stereo_output"}}}});
    auto repair = drawn(rig, json::array({{{"target", "a"}, {"name", "Lead"}}}));
    ASSERT_TRUE(repair);
    const SagaStep base = repair->plan.steps.at(0);
    expectAdmissions(*repair, base,
                     {{"the forward rename", [](SagaStep s) { return s; }, true},
                      {"the restoring rename", [](SagaStep s) { return withParam(s, "name", "Gtr"); }, true},
                      {"a third name", [](SagaStep s) { return withParam(s, "name", "Bass"); }, false},
                      {"the name as an array", [](SagaStep s) { return withParam(s, "name", json::array({"Lead"})); }, false},
                      {"a Mixer step on the renamed track",
                       [](SagaStep s) {
                           // The parameters of this Mixer step are well formed, but this repair
                           // has no Mixer goal and the target is a track, so having a goal for
                           // that track does not open it to other operations.
                           return SagaStep{OperationID::navigateToggleView, s.targetRef, {{"view", "mixer"}, {"visible", true}},
                                           {OperationID::navigateToggleView, "visible"}};
                       },
                       false}});
    // The output step keeps its own rule beside the names; the effective output goal is the task.
    EXPECT_TRUE(repair->admitsStep(repair->plan.steps.at(1)));
    ASSERT_TRUE(repair->effectiveOutputTask());
    EXPECT_EQ(repair->effectiveOutputTask()->desired, OutputAssignment::stereoOutput());
}

// The wanted name equals the captured one, so the goal compiles to no step. The rename built below
// would only write the name that is already there, and it is refused too: a goal that changes
// nothing admits nothing.
TEST(ApprovedRepairAdmission, ARepairWithoutGoalsAdmitsNothing) {
    RetainedRepairRig rig;
    auto repair = drawn(rig, json::array({{{"target", "a"}, {"name", "Gtr"}}}));
    ASSERT_TRUE(repair);
    EXPECT_TRUE(repair->plan.steps.empty());
    const SagaStep rename{OperationID::tracksRename, TargetReference{rig.trackRefs[0]}, {{"name", "Gtr"}},
                          {OperationID::tracksRename, "name"}};
    EXPECT_FALSE(repair->admitsStep(rename));
    EXPECT_FALSE(repair->admitsStep(SagaStep{OperationID::navigateToggleView, TargetReference{rig.projectRef},
                                             {{"view", "mixer"}, {"visible", true}},
                                             {OperationID::navigateToggleView, "visible"}}));
}

// ---- The sort and the Mixer, compiled from goals given by hand ----

struct HandCompiled {
    // The rig is declared before the inputs because the constructor fills the inputs from it. It
    // lends its references, document and services; the plan steps don't come from it but are
    // written by hand in each test.
    RetainedRepairRig rig;
    ASR::CompiledRepairInputs inputs;
    HandCompiled() {
        inputs.goals.projectRef = TargetReference{rig.projectRef};
        inputs.goals.document = rig.document;
        inputs.services = rig.services();
        inputs.planID = "plan_1";
        // A placeholder of 64 characters. The compiled plan has to carry it unchanged as its
        // canonical digest, which the first sort test compares.
        inputs.digest = std::string(64, 'a');
        inputs.idempotencyKey = "repair-1";
    }
    // Records only the goal. The step object is made separately by sortStep, so a test can leave
    // the step out or place it wrongly while the goal stands.
    void sort(std::vector<std::string> before, std::vector<std::string> expected) {
        ASR::SortTask task;
        task.policy = ProjectSessionAudit::IntentSort{TrackSortCriterion::used, std::move(expected),
                                                      TrackSortCriterion::trackName};
        task.before = std::move(before);
        inputs.goals.sort = task;
    }
    void mixer(bool before, bool desired) { inputs.goals.mixer = ASR::MixerTask{before, desired, {}}; }
    // Needs sort() first, since it reads the optional goal directly. Building the step from the
    // goal keeps the two in agreement: the inverse's expected order is the captured order, so
    // undoing the sort leads back to where it began.
    json sortStep() const {
        const auto& s = *inputs.goals.sort;
        return {{"id", "track_sort"},
                {"kind", "track_sort"},
                {"target_ref", rig.projectRef},
                {"before", {{"order", s.before}}},
                {"after", {{"criterion", "used"}, {"order", s.policy.expectedOrder}}},
                {"inverse", {{"criterion", "track_name"}, {"expected_order", s.before}}},
                {"blocked_reasons", json::array()},
                {"dependencies", json::array()}};
    }
    // Needs mixer() first. The dependencies come from the caller because they are what the tests
    // vary: a Mixer step behind a sort must name "track_sort", and one without a sort step before
    // it must name nothing when a sort goal exists.
    json mixerStep(const json& dependencies) const {
        return {{"kind", "mixer_visibility"},
                {"target_ref", rig.projectRef},
                {"before", {{"visible", inputs.goals.mixer->before}}},
                {"after", {{"visible", inputs.goals.mixer->desired}}},
                {"dependencies", dependencies},
                {"blocked_reasons", json::array()}};
    }
    // Works on a copy, so one set of goals can be compiled against several step lists in turn. A
    // list that doesn't match the goals gives a null repair, which the tests read as a refusal.
    std::shared_ptr<ASR::ApprovedRepair> compile(const json& steps) {
        auto copy = inputs;
        copy.planObject = {{"steps", steps}};
        return ASR::compileGoalSteps(copy);
    }
};

TEST(ApprovedRepairAdmission, TheSortAndMixerStepsCompileInOrderAndAdmitTheirExactForms) {
    HandCompiled hand;
    // Captured order b, a and expected order a, b. They differ, so a sort step is required.
    hand.sort({"trk_b", "trk_a"}, {"trk_a", "trk_b"});
    hand.mixer(false, true);
    const json afterSort = json::array({"track_sort"});
    EXPECT_FALSE(hand.compile({hand.mixerStep(afterSort), hand.sortStep()})) << "the Mixer step first";
    EXPECT_FALSE(hand.compile({hand.sortStep(), hand.mixerStep(json::array())})) << "no dependency on the sort";
    // A single step is wrapped in json::array because a braced list with one JSON value may be
    // read as that value itself rather than as an array of one.
    EXPECT_FALSE(hand.compile(json::array({hand.sortStep()}))) << "the Mixer step missing";
    auto repair = hand.compile({hand.sortStep(), hand.mixerStep(afterSort)});
    ASSERT_TRUE(repair);
    const TargetReference project{hand.rig.projectRef};
    // The expected order travels as JSON text inside a string, not as an array. The same form is
    // demanded at admission, where the array with equal content is refused.
    const SagaPlan expected{{SagaStep{OperationID::tracksSortVerified, project,
                                      {{"criterion", "used"}, {"expected_order", "[\"trk_a\",\"trk_b\"]"}},
                                      {OperationID::tracksSortVerified, "expected_order"}},
                             SagaStep{OperationID::navigateToggleView, project, {{"view", "mixer"}, {"visible", true}},
                                      {OperationID::navigateToggleView, "visible"}}},
                            "repair-1", std::string("plan_1"), std::string(64, 'a')};
    EXPECT_EQ(repair->plan, expected) << repair->plan.toJSON().dump();
    EXPECT_TRUE(repair->sortTask && repair->mixerTask && repair->nameGoals.empty());

    const SagaStep sort = repair->plan.steps[0];
    const SagaStep mixer = repair->plan.steps[1];
    // The text of the captured order passes as well as that of the expected one, since restoring
    // the session means sorting back to b, a.
    expectAdmissions(
        *repair, sort,
        {{"the expected order as text", [](SagaStep s) { return s; }, true},
         {"the captured order as text", [](SagaStep s) { return withParam(s, "expected_order", "[\"trk_b\",\"trk_a\"]"); }, true},
         {"the order as an array",
          [](SagaStep s) { return withParam(s, "expected_order", json::array({"trk_a", "trk_b"})); }, false},
         {"another criterion", [](SagaStep s) { return withParam(s, "criterion", "track_name"); }, false},
         {"no order",
          [](SagaStep s) {
              s.params.erase("expected_order");
              return s;
          },
          false}});
    // Both values of visible pass: true is the goal and false the captured state to return to. The
    // value must be a boolean and the view is matched with its case.
    expectAdmissions(*repair, mixer,
                     {{"visible true", [](SagaStep s) { return s; }, true},
                      {"visible false", [](SagaStep s) { return withParam(s, "visible", false); }, true},
                      {"visible as text", [](SagaStep s) { return withParam(s, "visible", "true"); }, false},
                      {"view Mixer", [](SagaStep s) { return withParam(s, "view", "Mixer"); }, false},
                      {"on a track",
                       [&](SagaStep s) {
                           s.targetRef = TargetReference{hand.rig.trackRefs[0]};
                           return s;
                       },
                       false}});
}

// Captured and expected order are equal, so the sort goal yields no step. A list that still
// contains the sort step is refused, and so is a Mixer step that depends on a step the plan
// doesn't have.
TEST(ApprovedRepairAdmission, AnOrderAlreadyExpectedLeavesTheMixerStepFirstWithoutDependencies) {
    HandCompiled hand;
    hand.sort({"trk_a", "trk_b"}, {"trk_a", "trk_b"});
    hand.mixer(true, false);
    EXPECT_FALSE(hand.compile({hand.sortStep(), hand.mixerStep(json::array({"track_sort"}))}));
    EXPECT_FALSE(hand.compile(json::array({hand.mixerStep(json::array({"track_sort"}))})));
    auto repair = hand.compile(json::array({hand.mixerStep(json::array())}));
    ASSERT_TRUE(repair);
    ASSERT_EQ(repair->plan.steps.size(), 1u);
    EXPECT_EQ(repair->plan.steps[0].params.at("visible"), false);
}

// Without a sort goal the Mixer step's dependencies are not looked at, so even an unknown name
// passes. Its before and after values are still compared with the goal, in value and in JSON kind.
TEST(ApprovedRepairAdmission, AMixerOnlyPlanIsReadFromItsOneStep) {
    HandCompiled hand;
    hand.mixer(false, true);
    const json step = {{"kind", "mixer_visibility"},
                       {"target_ref", hand.rig.projectRef},
                       {"before", {{"visible", false}}},
                       {"after", {{"visible", true}}},
                       {"dependencies", json::array({"whatever"})},
                       {"blocked_reasons", json::array()}};
    auto repair = hand.compile(json::array({step}));
    ASSERT_TRUE(repair) << "dependencies are not read without a sort";
    EXPECT_TRUE(repair->mixerTask && !repair->sortTask);
    auto flipped = step;
    // The goal wants the Mixer visible, so a step that ends with it hidden contradicts the goal,
    // although the step is well formed in itself.
    flipped["after"]["visible"] = false;
    EXPECT_FALSE(hand.compile(json::array({flipped}))) << "another desired visibility";
    auto textual = step;
    textual["before"]["visible"] = "false";
    EXPECT_FALSE(hand.compile(json::array({textual})));
    EXPECT_FALSE(hand.compile({step, step})) << "two steps";
    // This removes the goal from the shared inputs, not from a compile's copy, so it holds for the
    // rest of the test. A step without a goal is refused, while no goal and no step together
    // compile to an empty repair.
    hand.inputs.goals.mixer.reset();
    EXPECT_FALSE(hand.compile(json::array({step}))) << "no Mixer goal";
    EXPECT_TRUE(hand.compile(json::array())) << "no goal, no step";
}

// ---- The No Output authority ----

TEST(ApprovedRepairAuthority, OnlyTheBoundRepairOwnsItsOwnStereoNoOutputChangeOfItsPair) {
    RetainedRepairRig rig;
    rig.mainOutput(OutputAssignment::stereoOutput());
    rig.sections["outputs"] = outputTo({{"output", "no_output"}});
    auto repair = drawn(rig);
    ASSERT_TRUE(repair && repair->outputTask);
    const auto stereo = OutputAssignment::stereoOutput();
    const auto none = OutputAssignment::noOutput();
    const auto pair = rig.pair();
    // Accepts whatever element it is given, so the refusals in the table come from the direction,
    // the pair or the flags and not from the footprint.
    const ASR::OutputFootprintCheck footprint = [](const AXElement&) { return true; };
    // Asks from inside withRepairBound, because the approval is looked up through the record bound
    // at that moment. The body has to return a tool result, so the verdict is carried out as the
    // text "yes" or "no"; a missing binding also reads as "no".
    const auto ask = [&](const OutputAssignment& current, const OutputAssignment& destination,
                         const HeldSelectionAssociation::Pair& held) {
        return repair->withRepairBound([&] {
                   const auto* bound = ASR::boundRepair();
                   const bool approved = bound && ASR::approvesOutputChange(*bound, current, destination, held);
                   return makeToolResult(approved ? "yes" : "no", false);
               }).text == "yes";
    };

    // Has to come before the footprint binding below, which lasts until the end of the test.
    EXPECT_FALSE(ask(stereo, none, pair)) << "no footprint check bound";
    ASR::FootprintCheckBinding bound(footprint);
    // Asked directly and not through ask, so the footprint check is in place but no repair is
    // bound. Both are needed.
    EXPECT_FALSE(repair->authorizesNoOutputChange(stereo, none, pair)) << "the repair is not bound";

    auto otherStrip = pair;
    otherStrip.strip = rig.strip(1);
    auto otherDocument = pair;
    // Track and strip get the same changed document, so the pair still agrees with itself and
    // differs only from the document the repair was captured for.
    otherDocument.track.document += "#2";
    otherDocument.strip.document += "#2";
    // The three flags describe how far the output write has come. The pair is held by pointer to
    // one of the locals above, which outlive the table.
    struct Row {
        const char* name;
        bool attempted, applied, consumed;
        OutputAssignment current, destination;
        const HeldSelectionAssociation::Pair* held;
        bool granted;
    };
    // Two rows are granted. Stereo to No Output passes only while all three flags are false; No
    // Output to Stereo passes only when all three are true, that is after a write that applied and
    // whose inverse was taken. An attempted write therefore closes the forward direction for good.
    const std::vector<Row> rows = {
        {"forward before anything was attempted", false, false, false, stereo, none, &pair, true},
        {"the inverse direction before the write", false, false, false, none, stereo, &pair, false},
        {"forward for another strip", false, false, false, stereo, none, &otherStrip, false},
        {"forward under another document", false, false, false, stereo, none, &otherDocument, false},
        {"attempted, inverse not taken", true, false, false, stereo, none, &pair, false},
        {"attempted and applied, inverse not taken", true, true, false, none, stereo, &pair, false},
        {"the inverse once applied and taken", true, true, true, none, stereo, &pair, true},
        {"forward again once the inverse was taken", true, true, true, stereo, none, &pair, false},
        {"inverse taken without an applied write", true, false, true, none, stereo, &pair, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets all three flags outright, so no row inherits progress from the one before.
        // The flags are changed on the repair that ask binds, which is how the approval sees them.
        repair->outputAttempted = row.attempted;
        repair->outputApplied = row.applied;
        repair->outputInverseConsumed = row.consumed;
        EXPECT_EQ(ask(row.current, row.destination, *row.held), row.granted);
    }

    // A repair whose output goes to a bus never owns a No Output change.
    RetainedRepairRig busRig;
    // Starts from the same Stereo Output and is asked with the footprint check still bound and the
    // repair bound too, so what is left to refuse the change is its goal of Bus 5.
    busRig.mainOutput(OutputAssignment::stereoOutput());
    busRig.sections["outputs"] = outputTo({{"bus", 5}});
    auto toBus = drawn(busRig);
    ASSERT_TRUE(toBus);
    EXPECT_EQ(toBus->withRepairBound([&] {
                  return makeToolResult(toBus->authorizesNoOutputChange(stereo, none, busRig.pair()) ? "yes" : "no", false);
              }).text,
              "no");
}

// The bound record is looked up without passing the repair along, so one left behind by a failing
// body would lend its authority to whatever runs next.
TEST(ApprovedRepairAuthority, TheBindingIsUndoneWhenTheBodyThrows) {
    RetainedRepairRig rig;
    rig.sections["outputs"] = outputTo({{"bus", 5}});
    auto repair = drawn(rig);
    ASSERT_TRUE(repair);
    EXPECT_EQ(ASR::boundRepair(), nullptr);
    const auto seen = repair->withRepairBound([&] {
        // Compares addresses: the bound record must be this repair's own, not merely one with
        // equal content.
        return makeToolResult(ASR::boundRepair() == &repair->boundRecord() ? "bound" : "unbound", false);
    });
    EXPECT_EQ(seen.text, "bound");
    // The return type is spelled out because a body that only throws would otherwise be deduced to
    // return void, while a tool result is expected.
    EXPECT_THROW(repair->withRepairBound([]() -> ToolResult { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
    EXPECT_EQ(ASR::boundRepair(), nullptr);
    // Later members answer nothing and press nothing.
    const auto refused = repair->executeOutputStep(repair->plan.steps.at(0));
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(json::parse(refused.text)["error"], "unsupported_state");
    EXPECT_EQ(json::parse(refused.text)["write_attempted"], false);
    EXPECT_FALSE(repair->captureStepBeforeState(repair->plan.steps.at(0)));
}

} // namespace
} // namespace corvane::testing
