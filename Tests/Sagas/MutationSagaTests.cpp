// The saga engine against a scripted Logic Pro: what the preflight refuses and in which order, how a
// run walks its steps, judges each read-back and stops, and how the unwind restores only what still
// shows the saga's value.

#include "Corvane/Sagas/Engine/MutationSaga.hpp"

#include <gtest/gtest.h>

#include <map>

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using Code = PreflightIssue::Code;
using States = std::vector<SagaState>;

// A scripted Logic Pro: one value per (target, operation). A write stores the step's value unless the
// script says the application ignores it; reads can be made to fail; hooks run after the Nth write or
// read so a test can move a value by hand or cancel the run at an exact point.
struct ScriptedLogic final : SagaStepExecutor {
    // The letter is the result state a write reports, and the verb says what happens to the value.
    // applyB stores the value yet reports state B, while ignoreA reports state A and stores
    // nothing, so a test can make the report and the read-back disagree. Of the two C answers,
    // refuseC leaves the value alone and failCCrossed stores it and then reports failure.
    enum class Answer { applyA, ignoreA, applyB, ignoreB, refuseC, failCCrossed };

    // Indexed by the string key() builds. Volume and mute are their own inverses, so a forward
    // step and its undo share one entry and the undo overwrites what the forward step stored.
    std::map<std::string, json> values;
    std::map<std::string, Answer> answers;        // by "<target>/<operation>", forward and inverse
    // Forward steps and undos share one numbering. In a volume-then-mute run, write 0 is the
    // volume, write 1 the mute, and write 2 the first undo, if there is one.
    std::map<int, Answer> answerForWrite;         // by write number, from 0; wins over `answers`
    // A key that is absent counts as readable. A value can sit in `values` and still be
    // unreadable, which is how a test hides a setting without losing it.
    std::map<std::string, bool> unreadable;
    std::map<int, std::function<void()>> afterWrite;
    std::map<int, std::function<void()>> afterRead;
    std::vector<SagaStep> written;
    // Before-state reads and read-backs both go through captureBeforeState and share this counter.
    // A volume-then-mute run reads the volume before (0), the volume back (1), the mute before (2)
    // and the mute back (3); the afterRead hooks in the tests below rely on that order.
    int reads = 0;

    static std::string key(const SagaStep& step) {
        return (step.targetRef ? step.targetRef->rawValue : std::string("?")) + "/" +
               std::string(rawValue(step.operationID));
    }
    // Returns nothing when the key has no value or is marked unreadable; the engine sees the same
    // empty answer in both cases. The read is counted either way, so a failed read still uses up a
    // hook number.
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        const int n = reads++;
        std::optional<ObservedState> state;
        auto found = values.find(key(step));
        if (found != values.end() && !unreadable[key(step)]) state = ObservedState{found->second, "scripted " + key(step), {}};
        // The hook runs once the state has been copied, so a value it changes appears in the next
        // read and not in the one being returned.
        if (auto hook = afterRead.find(n); hook != afterRead.end()) hook->second();
        return state;
    }
    StepResult executeStep(const SagaStep& step) override {
        // The number is taken before the step is appended, so the first write is 0, matching the
        // keys of answerForWrite and afterWrite.
        const int n = static_cast<int>(written.size());
        written.push_back(step);
        auto answer = Answer::applyA;
        if (auto a = answers.find(key(step)); a != answers.end()) answer = a->second;
        if (auto a = answerForWrite.find(n); a != answerForWrite.end()) answer = a->second;
        // The value to store is found through the name the inverse declares, "value" for volume
        // and "enabled" for mute. at() throws if params lacks that name, so a step must be well
        // formed to get this far.
        const auto& value = step.params.at(step.expectedInverse.valueParameter);
        if (answer == Answer::applyA || answer == Answer::applyB || answer == Answer::failCCrossed)
            values[key(step)] = value;
        // Running the hook after the store lets a scripted hand edit win over the step's value. It
        // also runs before the result is returned, so the engine has not yet judged the write.
        if (auto hook = afterWrite.find(n); hook != afterWrite.end()) hook->second();
        switch (answer) {
        case Answer::applyA:
        case Answer::ignoreA:
            return {StepResultState::stateA, true, "scripted: verified=true"};
        case Answer::applyB:
        case Answer::ignoreB:
            return {StepResultState::stateB, true, "scripted: verified=false"};
        case Answer::refuseC:
            return {StepResultState::stateC, false, "scripted: error=invalid_params"};
        case Answer::failCCrossed:
            return {StepResultState::stateC, true, "scripted: error=ax_write_failed"};
        }
        // Each enumerator returns inside the switch; this covers the path the compiler cannot rule
        // out.
        return {};
    }
};

// The last field names the operation that undoes the step and the parameter that carries the
// value. Volume is undone by another volume write, so both halves name the same operation.
SagaStep volumeStep(const std::string& ref, double value) {
    return {OperationID::mixerSetVolume, TargetReference{ref}, {{"value", value}}, {OperationID::mixerSetVolume, "value"}};
}
SagaStep muteStep(const std::string& ref, bool enabled) {
    return {OperationID::tracksMute, TargetReference{ref}, {{"enabled", enabled}}, {OperationID::tracksMute, "enabled"}};
}

// Member order matters: `track` is filled from `registry`, which therefore has to be declared
// first. Sagas made here hold a pointer to the rig through their route check, so the rig must
// outlive them and must not move.
struct SagaRig {
    SagaRegistryRig registry;
    std::string track = registry.track(1);
    bool routeUp = true;
    bool enabled = true;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    ScriptedLogic logic;

    // `enabled` is handed over when the saga is built, so a test has to set it beforehand.
    // `routeUp` is read through the captured rig at each check, so changing it later also affects
    // a saga that already exists.
    std::unique_ptr<MutationSaga> saga(std::optional<MutationSagaApproval> approval = std::nullopt) {
        return std::make_unique<MutationSaga>(registry.registry, enabled, std::move(approval),
                                              [this](OperationID) { return routeUp; });
    }
    // The default key is the one the tests look up with storedOutcome("k-1"). The two empty fields
    // are the repair identifier and digest, so a plan made here does not refer to an approved
    // repair.
    SagaPlan plan(std::vector<SagaStep> steps, std::string key = "k-1") {
        return SagaPlan{std::move(steps), std::move(key), std::nullopt, std::nullopt};
    }
    // Spelled by hand in the format of ScriptedLogic::key. If the two drift apart, seeded values
    // are no longer found and the steps read as having no before-state.
    std::string volumeKey() const { return track + "/mixer.set_volume"; }
    std::string muteKey() const { return track + "/tracks.mute"; }
    // The journal claims the key first, as the system tool does.
    SagaOutcome run(MutationSaga& saga, const SagaPlan& plan, MutationSaga::StopCheck abandoned = {}) {
        auto begun = journal->begin(plan);
        // EXPECT is used because ASSERT needs a function that returns void, and this one returns
        // the outcome.
        EXPECT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        // The options are, in order, the abandonment check, whether the trace context is
        // consulted, the trace context, the journal and the task cancellation check. Here the
        // journal and the caller's abandonment check are the stop sources in play.
        return saga.execute(plan, logic, {std::move(abandoned), false, nullptr, journal, {}});
    }
};

// The states a run passes through before its first step is judged. Expected histories are written
// as this prefix plus a tail, so a new state ahead of running is changed here once.
const States runningHistory{SagaState::draft, SagaState::validated, SagaState::awaitingConfirmation,
                            SagaState::running};
States historyThen(States tail) {
    auto history = runningHistory;
    history.insert(history.end(), tail.begin(), tail.end());
    return history;
}

// ---- Preflight ----

TEST(MutationSagaPreflight, IssuesComeInTheOrderTheChecksFindThem) {
    SagaRig rig;
    ASSERT_TRUE(OperationRegistry::tableProblems().empty());
    // The table below counts on mute being a short operation without confirmation. Checking that
    // first makes a changed registry entry fail here rather than as a puzzling extra issue or a
    // wrong deadline result.
    ASSERT_EQ(OperationRegistry::spec(OperationID::tracksMute).deadline, DeadlineClass::short_);
    ASSERT_EQ(OperationRegistry::spec(OperationID::tracksMute).confirmation, ConfirmationPolicy::none);
    const auto t = rig.track;
    auto noTarget = muteStep(t, true);
    noTarget.targetRef.reset();
    auto wrongParameter = muteStep(t, true);
    // The operation still matches, but mute carries its value in "enabled", so naming "value"
    // makes the declared inverse wrong.
    wrongParameter.expectedInverse.valueParameter = "value";
    auto missingValue = muteStep(t, true);
    // Here the declaration is right and the params are wrong: the inverse points at "enabled",
    // which the step no longer carries.
    missingValue.params = {{"value", true}};
    // The params and the value parameter agree on "name", so the mismatch left to find is a rename
    // that declares mute as its undo.
    auto renameAsMute = SagaStep{OperationID::tracksRename, TargetReference{t}, {{"name", "Bass"}},
                                 {OperationID::tracksMute, "name"}};
    auto unknownRef = muteStep("trk_unknown", true);
    auto five = std::vector<SagaStep>(5, muteStep(t, true));
    auto six = std::vector<SagaStep>(6, muteStep(t, true));

    struct Case {
        const char* name;
        bool enabled;
        bool routeUp;
        SagaPlan plan;
        PreflightReport expected;
    };
    // Reports are compared whole, so a missing, extra or reordered issue fails. The first row has
    // an empty plan, a blank key and a dead route as well, yet reports just the disabled feature.
    // After that, issues accumulate: an empty plan comes before its blank key, and with the route
    // down both steps report it (0, then 1) before the stale target of step 1. The two budget rows
    // mark the edge, with five short steps accepted and six refused.
    const std::vector<Case> cases{
        {"flag off stops everything", false, false, rig.plan({}, " \n"),
         {PreflightVerdict::rejected, {PreflightIssue::forPlan(Code::featureDisabled)}}},
        {"empty plan with a blank key", true, true, rig.plan({}, " \n\t"),
         {PreflightVerdict::rejected,
          {PreflightIssue::forPlan(Code::emptyPlan), PreflightIssue::forPlan(Code::invalidIdempotencyKey)}}},
        {"spaces around a key are fine", true, true, rig.plan({muteStep(t, true)}, " k "), {PreflightVerdict::proceed, {}}},
        {"a step without target", true, true, rig.plan({noTarget}),
         {PreflightVerdict::rejected, {PreflightIssue::forStep(Code::staleTarget, 0)}}},
        {"an unknown reference", true, true, rig.plan({muteStep(t, true), unknownRef}),
         {PreflightVerdict::rejected, {PreflightIssue::forStep(Code::staleTarget, 1)}}},
        {"the wrong value parameter", true, true, rig.plan({wrongParameter}),
         {PreflightVerdict::rejected, {PreflightIssue::forStep(Code::invalidExpectedInverse, 0)}}},
        {"the value parameter missing from params", true, true, rig.plan({missingValue}),
         {PreflightVerdict::rejected, {PreflightIssue::forStep(Code::invalidExpectedInverse, 0)}}},
        {"rename declared with the mute inverse", true, true, rig.plan({renameAsMute}),
         {PreflightVerdict::rejected, {PreflightIssue::forStep(Code::invalidExpectedInverse, 0)}}},
        {"route down for every step, then the stale target", true, false, rig.plan({muteStep(t, true), noTarget}),
         {PreflightVerdict::rejected,
          {PreflightIssue::forOperation(Code::routeUnavailable, 0, OperationID::tracksMute),
           PreflightIssue::forOperation(Code::routeUnavailable, 1, OperationID::tracksMute),
           PreflightIssue::forStep(Code::staleTarget, 1)}}},
        {"five short steps fit the budget", true, true, rig.plan(five), {PreflightVerdict::proceed, {}}},
        {"six short steps do not", true, true, rig.plan(six),
         {PreflightVerdict::rejected, {PreflightIssue::deadlineBudget(300, 300)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set before rig.saga() is called, because the saga takes `enabled` at
        // construction. A fresh saga per row also keeps rows from sharing stored outcomes.
        rig.enabled = c.enabled;
        rig.routeUp = c.routeUp;
        EXPECT_EQ(rig.saga()->preflight(c.plan), c.expected);
    }
}

TEST(MutationSagaPreflight, AnOperationNobodyCanUndoIsNotReversible) {
    SagaRig rig;
    // The inverse is declared in the usual self-inverse form, so the refusal has to come from the
    // operation itself and not from a malformed step.
    SagaStep step{OperationID::transportToggleCycle, TargetReference{rig.track}, {{"value", true}},
                  {OperationID::transportToggleCycle, "value"}};
    auto report = rig.saga()->preflight(rig.plan({step}));
    EXPECT_EQ(report.verdict, PreflightVerdict::rejected);
    auto issue = PreflightIssue::forOperation(Code::operationNotReversible, 0, OperationID::transportToggleCycle);
    // Searches the list instead of comparing the whole report, which leaves room for other issues
    // the registry entry may raise for this operation.
    EXPECT_NE(std::find(report.issues.begin(), report.issues.end(), issue), report.issues.end());
    // Without a definition there is nothing to check the declared inverse against.
    for (const auto& i : report.issues) EXPECT_NE(i.code, Code::invalidExpectedInverse);
}

TEST(MutationSagaPreflight, AnEpochMovedSinceTheReferenceWasIssuedIsReported) {
    SagaRig rig;
    // The plan is built before the project changes, so its target still carries a reference issued
    // under the previous identity.
    const auto plan = rig.plan({muteStep(rig.track, true)});
    ProjectInfo other;
    other.name = "Other";
    other.filePath = "/Users/demo/Other.logicx";
    // A different name and path make the registry treat this as another project.
    rig.registry.registry->noteProjectIdentity(other, rig.registry.registry->snapshot(), [] { return false; });
    auto report = rig.saga()->preflight(plan);
    // A reference of the previous project either no longer resolves or resolves with its old epoch.
    ASSERT_EQ(report.issues.size(), 1u);
    // Either answer refuses the stale reference, so the test accepts both. What it pins down is
    // that there is exactly one issue and that it belongs to step 0.
    EXPECT_TRUE(report.issues[0] == PreflightIssue::forStep(Code::projectEpochMismatch, 0) ||
                report.issues[0] == PreflightIssue::forStep(Code::staleTarget, 0));
}

TEST(MutationSagaPreflight, AStoredOutcomeIsReplayedOrBlockedByItsState) {
    SagaRig rig;
    const auto plan = rig.plan({muteStep(rig.track, true)});
    struct Case {
        SagaState stored;
        PreflightReport expected;
    };
    const PreflightReport replay{PreflightVerdict::replay, {}};
    const PreflightReport blocked{PreflightVerdict::rejected, {PreflightIssue::forPlan(Code::automaticReplayBlocked)}};
    // A completed run and the three in-progress states replay the stored outcome. States where the
    // effect was stopped, undone or left in doubt block the key, so a caller cannot get a second
    // run by sending the same plan again.
    const std::vector<Case> cases{{SagaState::completed, replay},        {SagaState::running, replay},
                                  {SagaState::reconciling, replay},      {SagaState::compensating, replay},
                                  {SagaState::cancelled, blocked},       {SagaState::partiallyApplied, blocked},
                                  {SagaState::rollbackUncertain, blocked}, {SagaState::fullyCompensated, blocked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.stored)));
        // A new saga per row, since recordState stores the outcome under the same key and would
        // otherwise mix with the previous row's.
        auto saga = rig.saga();
        auto outcome = SagaOutcome::make(plan.idempotencyKey);
        // Plants the outcome directly, without a run, so states that are normally passing, such as
        // reconciling, can be tested as stored ones.
        saga->recordState(c.stored, outcome);
        EXPECT_EQ(saga->preflight(plan), c.expected);
        // The key is matched as given: another spelling is a fresh plan.
        EXPECT_EQ(saga->preflight(rig.plan(plan.steps, " k-1")).verdict, PreflightVerdict::proceed);
    }
}

// A repair that admits every step; only the preflight's approval rule is asked of it here.
struct AdmitAllRepair final : SagaApprovedRepair {
    // Admitting everything takes this question out of the test, leaving the match of repair
    // identifier and digest to decide.
    bool admitsStep(const SagaStep&) const override { return true; }
    std::optional<ObservedState> captureStepBeforeState(const SagaStep&) override { return std::nullopt; }
    ToolResult executeRenameStep(const SagaStep&) override { return {}; }
    ToolResult executeSortStep(const SagaStep&) override { return {}; }
    ToolResult executeOutputStep(const SagaStep&) override { return {}; }
    // Runs the body directly, with nothing set up around it.
    ToolResult withRepairBound(const std::function<ToolResult()>& body) override { return body(); }
};

TEST(MutationSagaPreflight, ASortStepNeedsNoConfirmationOnlyInsideItsApprovedRepair) {
    SagaRig rig;
    // Without a confirmation policy on the sort operation, the approved half of this test would
    // pass for the wrong reason.
    ASSERT_NE(OperationRegistry::spec(OperationID::tracksSortVerified).confirmation, ConfirmationPolicy::none);
    SagaStep sort{OperationID::tracksSortVerified, TargetReference{rig.track}, {{"expected_order", json::array({"A"})}},
                  {OperationID::tracksSortVerified, "expected_order"}};
    // The last two fields tie the plan to a repair. They must equal the identifier and digest of
    // the approval for the sort step to be let through.
    SagaPlan plan{{sort}, "k-1", std::string("repair-1"), std::string("digest-1")};
    const MutationSagaApproval approval{std::make_shared<AdmitAllRepair>(), std::string("repair-1"),
                                        std::string("digest-1")};
    const auto confirmation = PreflightIssue::forOperation(Code::confirmationRequired, 0, OperationID::tracksSortVerified);
    const auto notReversible = PreflightIssue::forOperation(Code::operationNotReversible, 0, OperationID::tracksSortVerified);
    // Membership is checked instead of the whole report, so other issues on the sort step do not
    // disturb what the approval is meant to lift.
    const auto has = [](const PreflightReport& r, const PreflightIssue& i) {
        return std::find(r.issues.begin(), r.issues.end(), i) != r.issues.end();
    };
    auto approved = rig.saga(approval)->preflight(plan);
    EXPECT_FALSE(has(approved, confirmation));
    EXPECT_FALSE(has(approved, notReversible));

    auto otherDigest = approval;
    // Only the digest changes; the repair object and its identifier still match. One differing
    // field has to cost the plan both exemptions.
    otherDigest.canonicalDigest = "digest-2";
    // A missing approval and an approval for another digest must give the same two issues.
    for (const auto& report : {rig.saga()->preflight(plan), rig.saga(otherDigest)->preflight(plan)}) {
        EXPECT_TRUE(has(report, confirmation));
        EXPECT_TRUE(has(report, notReversible));
    }
}

// ---- Bookkeeping ----

TEST(MutationSagaBookkeeping, RecordStateKeepsOneEntryPerRunAndStoresTheOutcome) {
    SagaRig rig;
    auto saga = rig.saga();
    auto outcome = SagaOutcome::make("k");
    saga->recordState(SagaState::running, outcome);
    saga->recordState(SagaState::running, outcome);
    saga->recordState(SagaState::completed, outcome);
    saga->recordState(SagaState::running, outcome);
    // make() starts the history at draft. The repeated running is folded into one entry, but
    // running after completed is added again, so it is consecutive repeats that are dropped and
    // not states seen before.
    EXPECT_EQ(outcome.stateHistory,
              (States{SagaState::draft, SagaState::running, SagaState::completed, SagaState::running}));
    auto stored = saga->storedOutcome("k");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, outcome);
}

TEST(MutationSagaBookkeeping, MarkingUncertainStopsAtTheHighestIndexAndSkipsForeignIndices) {
    SagaRig rig;
    auto saga = rig.saga();
    auto outcome = SagaOutcome::make("k");
    const CompensationEvidence verified{CompensationDisposition::verified, StepResult{}, std::nullopt, std::nullopt};
    // Each record starts with verified evidence that holds a result, so the comparisons below show
    // both the changed disposition and the dropped result.
    for (std::int64_t i = 0; i < 4; ++i) outcome.journal.push_back({i, {}, false, {}, {}, {}, verified});
    // With a limit of 1, indices 0 and 1 are marked. Index 3 exists but lies above the limit,
    // while 9 and -1 match no record and must be passed over without touching memory outside the
    // journal. Index 2 was not named.
    saga->markCompensationUncertain({0, 1, 3, 9, -1}, 1, outcome);
    const CompensationEvidence uncertain{CompensationDisposition::uncertain, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(outcome.journal[0].compensationEvidence, uncertain);
    EXPECT_EQ(outcome.journal[1].compensationEvidence, uncertain);
    EXPECT_EQ(outcome.journal[2].compensationEvidence, verified);
    EXPECT_EQ(outcome.journal[3].compensationEvidence, verified);
    auto stored = saga->storedOutcome("k");
    ASSERT_TRUE(stored.has_value());
    // Marking also stores the outcome, so a reader of the saga sees the uncertainty without a
    // separate recordState call.
    EXPECT_EQ(*stored, outcome);
}

TEST(MutationSagaBookkeeping, VerificationDispositionByReadBack) {
    const ObservedState half{0.5, "x", {}};
    const ObservedState near{0.505, "x", {}};
    const ObservedState far{0.6, "x", {}};
    // Belongs to a verified operation, for which a missing read-back counts differently than for a
    // plain one.
    SagaStep sendLevel{OperationID::mixerSetSendLevelVerified, TargetReference{"t"}, {{"level_db", "-6"}},
                       {OperationID::mixerSetSendLevelVerified, "level_db"}};
    struct Case {
        const char* name;
        std::optional<ObservedState> readback;
        json desired;
        SagaStep step;
        VerificationDisposition expected;
    };
    // A missing read-back leaves a plain operation applied, but a verified one unknown. Volume
    // compares with a tolerance: 0.505 passes for 0.5, and 0.6 does not. Booleans have to be
    // equal. A differing value gives unknown and not notApplied, because this function is not
    // given the before-state that would show the write had no effect.
    const std::vector<Case> cases{
        {"no read-back of a plain operation", std::nullopt, true, muteStep("t", true), VerificationDisposition::applied},
        {"no read-back of a verified operation", std::nullopt, "-6", sendLevel, VerificationDisposition::unknown},
        {"a matching read-back", half, 0.5, volumeStep("t", 0.5), VerificationDisposition::applied},
        {"within the volume's epsilon", near, 0.5, volumeStep("t", 0.5), VerificationDisposition::applied},
        {"outside it", far, 0.5, volumeStep("t", 0.5), VerificationDisposition::unknown},
        {"a Boolean read-back that differs", ObservedState{false, "x", {}}, true, muteStep("t", true),
         VerificationDisposition::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MutationSaga::verificationDisposition(c.readback, c.desired, c.step), c.expected);
    }
}

TEST(MutationSagaBookkeeping, DesiredValueByOperation) {
    const auto bus = [](json destination) {
        SagaStep step{OperationID::mixerSetInputBusVerified, TargetReference{"t"}, {},
                      {OperationID::mixerSetInputBusVerified, "destination"}};
        // A null argument leaves the parameter out altogether, which is the case of a step without
        // a destination rather than one with a null destination.
        if (!destination.is_null()) step.params["destination"] = destination;
        return step;
    };
    auto noEnabled = muteStep("t", true);
    noEnabled.params.clear();
    struct Case {
        const char* name;
        SagaStep step;
        std::optional<json> expected;
    };
    // An input bus is turned into text, so number 7 of kind bus becomes "bus:7". The float 7.0 is
    // refused instead of rounded. Volume and mute pass their parameter on unchanged, and false is
    // a real value, distinct from the empty answer given when the parameter is missing.
    const std::vector<Case> cases{
        {"input bus", bus(json{{"kind", "bus"}, {"number", 7}}), json("bus:7")},
        {"input bus given as a float", bus(json{{"kind", "bus"}, {"number", 7.0}}), std::nullopt},
        {"input bus without destination", bus(nullptr), std::nullopt},
        {"volume", volumeStep("t", 0.25), json(0.25)},
        {"mute", muteStep("t", false), json(false)},
        {"mute without its value", noEnabled, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MutationSaga::desiredValue(c.step), c.expected);
    }
}

// ---- Execution ----

TEST(MutationSagaExecution, VolumeThenMuteCompletes) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    auto saga = rig.saga();
    const auto plan = rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)});
    auto outcome = rig.run(*saga, plan);
    EXPECT_EQ(outcome.state, SagaState::completed);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.stateHistory, historyThen({SagaState::completed}));
    ASSERT_EQ(outcome.journal.size(), 2u);
    for (const auto& record : outcome.journal) {
        ASSERT_TRUE(record.verificationEvidence.has_value());
        EXPECT_EQ(record.verificationEvidence->disposition, VerificationDisposition::applied);
        EXPECT_FALSE(record.compensationEvidence.has_value());
    }
    // The inverse restores what was read before.
    ASSERT_TRUE(outcome.journal[0].inverseOperation.has_value());
    // The step wrote 0.5 over 0.8, so its inverse must hold 0.8. Building it from the step's own
    // params would undo nothing.
    EXPECT_EQ(outcome.journal[0].inverseOperation->params.at("value"), json(0.8));
    EXPECT_EQ(rig.logic.values[rig.volumeKey()], json(0.5));
    EXPECT_EQ(rig.logic.values[rig.muteKey()], json(true));
    auto stored = saga->storedOutcome("k-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, outcome);

    // The same key again: the stored outcome, without a read or a write.
    const auto reads = rig.logic.reads;
    // Empty options mean no journal is involved, so the answer comes from the saga's own store.
    // Comparing the read counter as well shows the interface was not even looked at.
    EXPECT_EQ(saga->execute(plan, rig.logic, {}), outcome);
    EXPECT_EQ(rig.logic.reads, reads);
    EXPECT_EQ(rig.logic.written.size(), 2u);
}

TEST(MutationSagaExecution, EndsByHowTheSecondStepAndItsUndoAnswer) {
    using A = ScriptedLogic::Answer;
    struct Case {
        const char* name;
        // Applies to write 1. The volume step before it succeeds in each row, so there is an
        // applied step for the unwind to deal with.
        A muteAnswer;
        std::optional<A> volumeUndo; // the third write, the volume's inverse
        SagaState end;
        States tail;
        json volumeAfter;
        std::optional<VerificationDisposition> muteVerification;
    };
    // The mute's report and its read-back decide together. State B with the value still false is
    // notApplied, and with true is applied, so the mute is undone as well. State A with false is a
    // contradiction, hence unknown: the volume still goes back to 0.8, but the run ends
    // rollbackUncertain. failCCrossed does store the value, so it counts as applied and is undone.
    // A refusal before the write skips reconciling, as there is no effect to look for.
    const std::vector<Case> cases{
        {"mute ignored, volume restored", A::ignoreB, std::nullopt, SagaState::fullyCompensated,
         {SagaState::partiallyApplied, SagaState::reconciling, SagaState::compensating, SagaState::fullyCompensated}, 0.8,
         VerificationDisposition::notApplied},
        {"mute ignored and the undo ignored too", A::ignoreB, A::ignoreA, SagaState::compensationFailed,
         {SagaState::partiallyApplied, SagaState::reconciling, SagaState::compensating, SagaState::compensationFailed},
         0.5, VerificationDisposition::notApplied},
        {"mute claimed verified but not seen", A::ignoreA, std::nullopt, SagaState::rollbackUncertain,
         {SagaState::partiallyApplied, SagaState::reconciling, SagaState::compensating, SagaState::rollbackUncertain},
         0.8, VerificationDisposition::unknown},
        {"mute refused before writing", A::refuseC, std::nullopt, SagaState::fullyCompensated,
         {SagaState::partiallyApplied, SagaState::compensating, SagaState::fullyCompensated}, 0.8,
         VerificationDisposition::notApplied},
        {"mute not confirmed but seen: applied and undone too", A::applyB, std::nullopt, SagaState::fullyCompensated,
         {SagaState::partiallyApplied, SagaState::reconciling, SagaState::compensating, SagaState::fullyCompensated}, 0.8,
         VerificationDisposition::applied},
        {"mute failed after writing, not seen", A::failCCrossed, std::nullopt, SagaState::fullyCompensated,
         {SagaState::partiallyApplied, SagaState::reconciling, SagaState::compensating, SagaState::fullyCompensated}, 0.8,
         VerificationDisposition::applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRig rig;
        rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
        rig.logic.answerForWrite[1] = c.muteAnswer;
        // Write 2 is the volume's undo in the row that sets this, because the ignored mute needs
        // none. With an applied mute, write 2 would be the mute's undo and the volume's would be
        // write 3.
        if (c.volumeUndo) rig.logic.answerForWrite[2] = *c.volumeUndo;
        auto saga = rig.saga();
        auto outcome = rig.run(*saga, rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)}));
        EXPECT_EQ(outcome.state, c.end);
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.stateHistory, historyThen(c.tail));
        EXPECT_EQ(rig.logic.values[rig.volumeKey()], c.volumeAfter);
        ASSERT_EQ(outcome.journal.size(), 2u);
        ASSERT_TRUE(outcome.journal[1].verificationEvidence.has_value());
        EXPECT_EQ(outcome.journal[1].verificationEvidence->disposition, c.muteVerification);
        ASSERT_TRUE(outcome.journal[0].compensationEvidence.has_value());
        // A volume back at 0.8 means its undo was seen to work. In the row that ends at 0.5 the
        // undo reported state A but changed nothing, so the read-back overrules the report and the
        // result is failed.
        EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition,
                  c.volumeAfter == json(0.8) ? CompensationDisposition::verified : CompensationDisposition::failed);
        auto stored = saga->storedOutcome("k-1");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, outcome);
    }
}

TEST(MutationSagaExecution, AVolumeMovedByHandIsNeverOverwritten) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    // Replaces the 0.5 just written, so the read-back shows 0.3, which is neither the value asked
    // for nor the 0.8 from before.
    rig.logic.afterWrite[0] = [&] { rig.logic.values[rig.volumeKey()] = 0.3; };
    rig.logic.answerForWrite[1] = ScriptedLogic::Answer::ignoreB;
    auto saga = rig.saga();
    // The hand edit lands after the write and before the read-back: the step is not seen applied.
    auto outcome = rig.run(*saga, rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)}));
    EXPECT_EQ(outcome.state, SagaState::rollbackUncertain);
    EXPECT_EQ(rig.logic.values[rig.volumeKey()], json(0.3));
    // One write in total: the run stops before the mute, and no undo is sent to a volume whose
    // owner is in doubt.
    EXPECT_EQ(rig.logic.written.size(), 1u);

    // A hand edit after the read-back: applied, then left alone by the unwind.
    SagaRig later;
    later.logic.values = {{later.volumeKey(), 0.8}, {later.muteKey(), false}};
    // Read 1 is the volume's read-back. It has already returned 0.5 when the hook runs, so the
    // step is recorded as applied, and the edit comes to light when the unwind reads the live
    // value.
    later.logic.afterRead[1] = [&] { later.logic.values[later.volumeKey()] = 0.3; };
    later.logic.answerForWrite[1] = ScriptedLogic::Answer::ignoreB;
    auto saga2 = later.saga();
    auto outcome2 = later.run(*saga2, later.plan({volumeStep(later.track, 0.5), muteStep(later.track, true)}));
    EXPECT_EQ(outcome2.state, SagaState::rollbackUncertain);
    EXPECT_EQ(later.logic.values[later.volumeKey()], json(0.3));
    // The volume and the ignored mute. A third write would be an undo pressed over the user's 0.3.
    EXPECT_EQ(later.logic.written.size(), 2u);
    ASSERT_EQ(outcome2.journal.size(), 2u);
    ASSERT_TRUE(outcome2.journal[0].compensationEvidence.has_value());
    const auto& evidence = *outcome2.journal[0].compensationEvidence;
    EXPECT_EQ(evidence.disposition, CompensationDisposition::uncertain);
    // No result together with a read-back shows that the unwind looked, compared the live 0.3 with
    // the recorded 0.5 and held back.
    EXPECT_FALSE(evidence.executionResult.has_value());
    ASSERT_TRUE(evidence.readback.has_value());
    EXPECT_EQ(evidence.readback->value, json(0.3));
    ASSERT_TRUE(evidence.comparison.has_value());
    EXPECT_FALSE(evidence.comparison->equal);
}

TEST(MutationSagaExecution, JournalCancellationStopsAtTheNextCheckpoint) {
    struct Case {
        const char* name;
        int cancelAfterRead; // -1: before the run
        SagaState end;
        std::size_t records;
        std::size_t writes;
    };
    // A stop after read 1 leaves one record and two writes, the volume and its undo. After read 2
    // the mute has a record but was not dispatched, so there are again two writes. After read 3
    // both steps were applied, which makes two writes and two undos. The cancellation stays
    // requested during the unwind, and the undos must run all the same.
    const std::vector<Case> cases{
        {"before the run", -1, SagaState::cancelled, 0, 0},
        {"after step 0 was read back", 1, SagaState::fullyCompensated, 1, 2},
        {"after step 1 was read before", 2, SagaState::fullyCompensated, 2, 2},
        {"after the last read-back", 3, SagaState::fullyCompensated, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRig rig;
        rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
        const auto plan = rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)});
        auto begun = rig.journal->begin(plan);
        ASSERT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        if (c.cancelAfterRead < 0) rig.journal->requestCancellation("k-1");
        else rig.logic.afterRead[c.cancelAfterRead] = [&] { rig.journal->requestCancellation("k-1"); };
        auto saga = rig.saga();
        auto outcome = saga->execute(plan, rig.logic, {{}, false, nullptr, rig.journal, {}});
        EXPECT_EQ(outcome.state, c.end);
        EXPECT_EQ(outcome.journal.size(), c.records);
        EXPECT_EQ(rig.logic.written.size(), c.writes);
        // Whatever the point of cancellation, both settings must end where they started.
        EXPECT_EQ(rig.logic.values[rig.volumeKey()], json(0.8));
        EXPECT_EQ(rig.logic.values[rig.muteKey()], json(false));
        // Selects the row that stops between reading the mute's before-state and dispatching the
        // mute.
        if (c.records == 2 && c.writes == 2) {
            // Stopped before its dispatch: the record keeps no result.
            EXPECT_FALSE(outcome.journal[1].executionResult.has_value());
            EXPECT_FALSE(outcome.journal[1].verificationEvidence.has_value());
        }
        if (c.end == SagaState::cancelled) {
            EXPECT_EQ(outcome.stateHistory, historyThen({SagaState::cancelled}));
        }
    }
}

TEST(MutationSagaExecution, AbandonmentAndTaskCancellationAreHonoured) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}};
    const auto plan = rig.plan({volumeStep(rig.track, 0.5)});
    auto saga = rig.saga();
    bool cancelled = true;
    // The last option is the task cancellation check. Unlike an abandonment, it takes effect at
    // the dispatch: the before-state is read and a record is made, and then the write is refused
    // with the cancelledBeforeDispatch detail.
    auto outcome = saga->execute(plan, rig.logic, {{}, false, nullptr, nullptr, [&] { return cancelled; }});
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].executionResult.has_value());
    EXPECT_EQ(outcome.journal[0].executionResult->detail, MutationSaga::cancelledBeforeDispatch);
    EXPECT_FALSE(outcome.journal[0].writeBoundaryCrossed);
    EXPECT_TRUE(rig.logic.written.empty());
    // One step refused before its write ends as the unwind of nothing, not as cancelled.
    EXPECT_EQ(outcome.stateHistory, historyThen({SagaState::partiallyApplied}));

    SagaRig abandoned;
    abandoned.logic.values = {{abandoned.volumeKey(), 0.8}};
    auto saga2 = abandoned.saga();
    // The first option is the abandonment check. It is already true at the first checkpoint, so
    // the run ends cancelled before a record exists.
    auto outcome2 = saga2->execute(abandoned.plan({volumeStep(abandoned.track, 0.5)}), abandoned.logic,
                                   {[] { return true; }, false, nullptr, nullptr, {}});
    EXPECT_EQ(outcome2.state, SagaState::cancelled);
    EXPECT_TRUE(outcome2.journal.empty());
}

TEST(MutationSagaExecution, AnUnreadableBeforeStateLeavesARecordWithoutInverse) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    // The mute keeps its value but cannot be read. Without a before-state there would be nothing
    // to restore, so the step must not be dispatched.
    rig.logic.unreadable[rig.muteKey()] = true;
    auto saga = rig.saga();
    auto outcome = rig.run(*saga, rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)}));
    EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
    ASSERT_EQ(outcome.journal.size(), 2u);
    const auto& record = outcome.journal[1];
    EXPECT_FALSE(record.beforeState.has_value());
    EXPECT_FALSE(record.inverseOperation.has_value());
    EXPECT_FALSE(record.executionResult.has_value());
    ASSERT_TRUE(record.verificationEvidence.has_value());
    // Verification is unknown because the step was not carried out, while compensation is
    // notNeeded for the same reason. That is why the whole run can still end fullyCompensated and
    // not rollbackUncertain.
    EXPECT_EQ(record.verificationEvidence->disposition, VerificationDisposition::unknown);
    ASSERT_TRUE(record.compensationEvidence.has_value());
    EXPECT_EQ(record.compensationEvidence->disposition, CompensationDisposition::notNeeded);
    EXPECT_EQ(rig.logic.written.size(), 2u); // the volume and its undo
}

TEST(MutationSagaExecution, ReconciliationDecidesByBothMatches) {
    using A = ScriptedLogic::Answer;
    struct Case {
        const char* name;
        double before;
        double desired;
        A answer;
        VerificationDisposition disposition;
        SagaState end;
        std::optional<double> movedByHand = std::nullopt; // right after the write
    };
    // The read-back is compared with the value asked for and with the one from before. Before 0.8
    // and desired 0.5: reading 0.5 means applied, and the step is undone; reading 0.8 means
    // notApplied, with nothing to undo. When both are 0.5 the match proves nothing, and a reading
    // of 0.3 matches neither, so those two are unknown and the value is left alone.
    const std::vector<Case> cases{
        {"desired, not before", 0.8, 0.5, A::applyB, VerificationDisposition::applied, SagaState::fullyCompensated},
        {"before, not desired", 0.8, 0.5, A::ignoreB, VerificationDisposition::notApplied, SagaState::partiallyApplied},
        {"both: the value did not change", 0.5, 0.5, A::applyB, VerificationDisposition::unknown,
         SagaState::rollbackUncertain},
        {"neither: moved elsewhere", 0.8, 0.5, A::ignoreB, VerificationDisposition::unknown, SagaState::rollbackUncertain,
         0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRig rig;
        rig.logic.values = {{rig.volumeKey(), c.before}};
        rig.logic.answerForWrite[0] = c.answer;
        if (c.movedByHand) rig.logic.afterWrite[0] = [&] { rig.logic.values[rig.volumeKey()] = *c.movedByHand; };
        auto saga = rig.saga();
        // The mute has no scripted value and is present just to show that the run does not reach
        // it. A run that went on would leave a second journal record.
        auto outcome = rig.run(*saga, rig.plan({volumeStep(rig.track, c.desired), muteStep(rig.track, true)}));
        EXPECT_EQ(outcome.state, c.end);
        ASSERT_EQ(outcome.journal.size(), 1u); // never goes on after a reconciliation
        ASSERT_TRUE(outcome.journal[0].verificationEvidence.has_value());
        EXPECT_EQ(outcome.journal[0].verificationEvidence->disposition, c.disposition);
        // An applied step has been restored and an ignored one did not change, so the volume is
        // back at its before-value unless a hand edit moved it, in which case the edit stays.
        EXPECT_EQ(rig.logic.values[rig.volumeKey()], json(c.movedByHand.value_or(c.before)));
    }
}

TEST(MutationSagaExecution, EveryChangeIsStoredBeforeTheNextInterfaceCall) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    auto saga = rig.saga();
    std::vector<std::optional<SagaOutcome>> seenAtWrite;
    std::vector<std::optional<SagaOutcome>> seenAtRead;
    // storedOutcome is called from inside execute, while a step is in progress. The engine
    // therefore has to allow lookups during a step and must have stored its record before calling
    // the executor.
    rig.logic.afterWrite[0] = [&] { seenAtWrite.push_back(saga->storedOutcome("k-1")); };
    rig.logic.afterWrite[1] = [&] { seenAtWrite.push_back(saga->storedOutcome("k-1")); };
    // Read 2 is the mute's before-state, the first interface call after the volume has been
    // judged.
    rig.logic.afterRead[2] = [&] { seenAtRead.push_back(saga->storedOutcome("k-1")); };
    rig.run(*saga, rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)}));
    ASSERT_EQ(seenAtWrite.size(), 2u);
    // When a step is dispatched its record, with its before-state and inverse, is already stored.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(seenAtWrite[i].has_value());
        // During write i the journal holds i + 1 records: the earlier steps and the one being
        // dispatched. If the process ended here, the stored inverse would still tell how to undo
        // the write.
        ASSERT_EQ(seenAtWrite[i]->journal.size(), i + 1);
        EXPECT_TRUE(seenAtWrite[i]->journal[i].inverseOperation.has_value());
        EXPECT_EQ(seenAtWrite[i]->state, SagaState::running);
    }
    // When the next step is read, the previous one's applied verification is stored.
    ASSERT_EQ(seenAtRead.size(), 1u);
    ASSERT_TRUE(seenAtRead[0].has_value());
    ASSERT_EQ(seenAtRead[0]->journal.size(), 1u);
    ASSERT_TRUE(seenAtRead[0]->journal[0].verificationEvidence.has_value());
    EXPECT_EQ(seenAtRead[0]->journal[0].verificationEvidence->disposition, VerificationDisposition::applied);
}

TEST(MutationSagaExecution, ABlockedReplayLeavesTheStoredOutcomeAlone) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}};
    auto saga = rig.saga();
    const auto plan = rig.plan({volumeStep(rig.track, 0.5)});
    // An abandonment that is true from the start is the shortest way to a stored outcome in a
    // state that blocks replay.
    auto first = saga->execute(plan, rig.logic, {[] { return true; }, false, nullptr, nullptr, {}});
    ASSERT_EQ(first.state, SagaState::cancelled);
    auto again = saga->execute(plan, rig.logic, {});
    // The answer is a fresh outcome holding just the issue. Storing it would replace the record of
    // what really happened under this key, which the next lines check against.
    EXPECT_EQ(again, SagaOutcome::make("k-1", {PreflightIssue::forPlan(PreflightIssue::Code::automaticReplayBlocked)}));
    auto stored = saga->storedOutcome("k-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, first);
    EXPECT_TRUE(rig.logic.written.empty());
}

TEST(MutationSagaExecution, AnUnreadAppliedStepIsLeftUncertainByTheUnwind) {
    // A volume step verified by its State A alone (no read-back) counts as applied; the unwind has no
    // recorded value to compare with the live one and presses nothing.
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    // The write goes through and the value then becomes unreadable, so the before-state is known
    // while both the read-back and the unwind's own read come back empty.
    rig.logic.afterWrite[0] = [&] { rig.logic.unreadable[rig.volumeKey()] = true; };
    // A refused mute forces the unwind without adding an effect of its own, so the uncertain
    // ending comes from the volume alone.
    rig.logic.answerForWrite[1] = ScriptedLogic::Answer::refuseC;
    auto saga = rig.saga();
    auto outcome = rig.run(*saga, rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)}));
    ASSERT_EQ(outcome.journal.size(), 2u);
    ASSERT_TRUE(outcome.journal[0].verificationEvidence.has_value());
    EXPECT_EQ(outcome.journal[0].verificationEvidence->disposition, VerificationDisposition::applied);
    ASSERT_TRUE(outcome.journal[0].compensationEvidence.has_value());
    EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::uncertain);
    EXPECT_EQ(outcome.state, SagaState::rollbackUncertain);
    EXPECT_EQ(rig.logic.written.size(), 2u); // the two forward steps, no undo
}

TEST(MutationSagaExecution, StopRequestsAreTestedInOrder) {
    SagaRig rig;
    const auto plan = rig.plan({muteStep(rig.track, true)});
    OperationTraceContext::Fields fields;
    // The context reports a cancellation from the start. Whether that counts depends on the
    // consult flag, which two rows below set differently.
    fields.cancellationRequested = [] { return true; };
    auto cancelledContext = OperationTraceContext::make(std::move(fields));
    auto liveJournal = std::make_shared<SagaJournal>();
    ASSERT_EQ(liveJournal->begin(plan).kind, SagaJournal::BeginResult::Case::started);
    auto cancelJournal = std::make_shared<SagaJournal>();
    auto claim = cancelJournal->begin(plan);
    ASSERT_TRUE(claim.claim.has_value());
    cancelJournal->requestCancellation(plan.idempotencyKey);
    auto doneJournal = std::make_shared<SagaJournal>();
    auto done = doneJournal->begin(plan);
    ASSERT_TRUE(done.claim.has_value());
    // Completing the claim makes the key terminal without a cancellation having been requested,
    // unlike cancelJournal, whose claim is still open.
    doneJournal->complete(*done.claim, "{}", false, true);
    const SagaJournal unknownJournal;
    struct Case {
        const char* name;
        bool check;
        bool consult;
        const OperationTraceContext* context;
        const SagaJournal* journal;
        bool expected;
    };
    // Each row sets up at most one reason to stop. The trace context counts only when consulted,
    // and a journal counts only when cancellation was requested for this plan's key; a live claim,
    // a finished one and an unknown key let the run go on. The unknown key matters when a journal
    // is reset during a run.
    const std::vector<Case> cases{
        {"abandoned", true, false, nullptr, nullptr, true},
        {"trace cancelled and consulted", false, true, cancelledContext.get(), nullptr, true},
        {"trace cancelled, not consulted", false, false, cancelledContext.get(), nullptr, false},
        {"journal cancellation requested", false, false, nullptr, cancelJournal.get(), true},
        {"journal claim in progress", false, false, nullptr, liveJournal.get(), false},
        {"journal key terminal", false, false, nullptr, doneJournal.get(), false},
        {"journal key unknown", false, false, nullptr, &unknownJournal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool check = c.check;
        // A callable is passed even when its answer is false, so the rows about the later sources
        // also show that a negative check does not end the test early.
        EXPECT_EQ(MutationSaga::stopRequested([check] { return check; }, c.consult, c.context, c.journal, plan),
                  c.expected);
    }
}

TEST(MutationSagaExecution, AJournalResetMidRunLeavesAStaleClaimThatStoresNothing) {
    SagaRig rig;
    rig.logic.values = {{rig.volumeKey(), 0.8}, {rig.muteKey(), false}};
    const auto plan = rig.plan({volumeStep(rig.track, 0.5), muteStep(rig.track, true)});
    auto begun = rig.journal->begin(plan);
    ASSERT_TRUE(begun.claim.has_value());
    // The reset drops the claim while the first step is in progress. The checkpoints that follow
    // find no entry for the key, which is not a reason to stop.
    rig.logic.afterWrite[0] = [&] { rig.journal->reset(); };
    auto saga = rig.saga();
    auto outcome = saga->execute(plan, rig.logic, {{}, false, nullptr, rig.journal, {}});
    // The run itself still finishes and answers.
    EXPECT_EQ(outcome.state, SagaState::completed);
    // The claim taken before the reset no longer matches anything. Completing it must not bring
    // the key back, so nothing is recorded and the key has no status.
    auto completion = rig.journal->complete(*begun.claim, "{\"state\":\"A\"}", false, true);
    EXPECT_FALSE(completion.recordedNow);
    EXPECT_FALSE(rig.journal->status(plan.idempotencyKey).has_value());
}

// ---- Compensation ----

struct UnwindRig {
    // `saga` is created from `rig`, so `rig` has to come first. The saga keeps a pointer into it,
    // which means this struct must stay where it was built.
    SagaRig rig;
    std::unique_ptr<MutationSaga> saga = rig.saga();
    // Shares its key with the default plan and is filled in by hand, so the unwind can be tested
    // without a forward run.
    SagaOutcome outcome = SagaOutcome::make("k-1");

    // A record of a volume step applied from `before` to `after`.
    void applied(const std::string& ref, double before, double after) {
        // The position in the journal doubles as the step index, so records must be added in step
        // order for the index lists passed to the unwind to match.
        const auto index = static_cast<std::int64_t>(outcome.journal.size());
        auto step = volumeStep(ref, after);
        ObservedState beforeState{before, "b", {}};
        CompensationJournalRecord record;
        record.stepIndex = index;
        record.beforeState = beforeState;
        record.writeBoundaryCrossed = true;
        record.executionResult = StepResult{StepResultState::stateA, true, "v"};
        // The recorded read-back is what the unwind compares with the live value before it writes.
        // Without it the step would be left uncertain.
        record.verificationEvidence =
            VerificationEvidence{VerificationDisposition::applied, ObservedState{after, "r", {}}, std::nullopt};
        // Built by the engine's own function, so these tests exercise the same undo step a real
        // run would record.
        record.inverseOperation = MutationSaga::inverseStep(step, beforeState);
        outcome.journal.push_back(record);
        // Sets the live value to the one the saga wrote. The unwind would otherwise take the
        // difference for a hand edit and leave the volume alone.
        rig.logic.values[ref + "/mixer.set_volume"] = after;
    }
    void running() {
        // Draft is already in the history from make(), so these three complete the prefix that
        // historyThen expects.
        for (auto s : {SagaState::validated, SagaState::awaitingConfirmation, SagaState::running}) outcome.record(s);
    }
};

TEST(MutationSagaCompensation, TerminalStateByWhatEachUndoShowed) {
    using A = ScriptedLogic::Answer;
    struct Case {
        const char* name;
        std::vector<std::optional<A>> undo; // per step index; nothing: no inverse recorded
        bool uncertain;
        SagaState end;
        std::vector<CompensationDisposition> dispositions;
    };
    using D = CompensationDisposition;
    // Every undo seen to work gives fullyCompensated, unless the forward run was itself in doubt,
    // which keeps the end at rollbackUncertain although both steps are verified. A mix gives
    // partiallyCompensated. With nothing restored the end is compensationFailed, and a missing
    // inverse counts as a failed undo. ignoreA claims success but leaves 0.9 in place, so the
    // read-back makes it failed.
    const std::vector<Case> cases{
        {"all restored", {A::applyA, A::applyA}, false, SagaState::fullyCompensated, {D::verified, D::verified}},
        {"all restored, forward unknown", {A::applyA, A::applyA}, true, SagaState::rollbackUncertain,
         {D::verified, D::verified}},
        {"one of three", {A::ignoreA, A::applyA, A::ignoreA}, false, SagaState::partiallyCompensated,
         {D::failed, D::verified, D::failed}},
        {"no inverse for the only step", {std::nullopt}, false, SagaState::compensationFailed, {D::failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnwindRig u;
        u.running();
        std::vector<std::int64_t> indices;
        for (std::size_t i = 0; i < c.undo.size(); ++i) {
            const auto ref = u.rig.registry.track(static_cast<std::int64_t>(i) + 1);
            u.applied(ref, 0.1 * static_cast<double>(i + 1), 0.9);
            // The answer is set per key and not per write number, because the undos run in the
            // reverse of the order in which the table lists them.
            if (c.undo[i]) u.rig.logic.answers[ref + "/mixer.set_volume"] = *c.undo[i];
            else u.outcome.journal.back().inverseOperation.reset();
            indices.push_back(static_cast<std::int64_t>(i));
        }
        auto out = u.saga->compensateAppliedSteps(indices, c.uncertain, u.rig.logic, u.outcome, {});
        EXPECT_EQ(out.state, c.end);
        EXPECT_EQ(out.stateHistory,
                  historyThen({SagaState::partiallyApplied, SagaState::compensating, c.end}));
        ASSERT_EQ(out.journal.size(), c.dispositions.size());
        for (std::size_t i = 0; i < c.dispositions.size(); ++i) {
            ASSERT_TRUE(out.journal[i].compensationEvidence.has_value());
            EXPECT_EQ(out.journal[i].compensationEvidence->disposition, c.dispositions[i]);
        }
        // Newest first.
        if (u.rig.logic.written.size() >= 2) {
            // The first undo must go to the target of the last record. A later step may build on
            // an earlier one, so unwinding in forward order could restore values in the wrong
            // sequence.
            EXPECT_EQ(u.rig.logic.written.front().targetRef, u.outcome.journal.back().inverseOperation->targetRef);
        }
        auto stored = u.saga->storedOutcome("k-1");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, out);
    }
}

TEST(MutationSagaCompensation, AStopPartWayMarksTheReachedAndEarlierStepsUncertain) {
    UnwindRig u;
    u.running();
    for (std::int64_t i = 1; i <= 3; ++i) u.applied(u.rig.registry.track(i), 0.2, 0.9);
    int checks = 0;
    // Two checks per restorable step: the third check is the first one at the second step walked.
    auto out = u.saga->compensateAppliedSteps({0, 1, 2}, false, u.rig.logic, u.outcome, [&] { return ++checks >= 3; });
    EXPECT_EQ(out.state, SagaState::rollbackUncertain);
    ASSERT_EQ(out.journal.size(), 3u);
    ASSERT_TRUE(out.journal[2].compensationEvidence.has_value());
    EXPECT_EQ(out.journal[2].compensationEvidence->disposition, CompensationDisposition::verified);
    for (std::size_t i : {0u, 1u}) {
        ASSERT_TRUE(out.journal[i].compensationEvidence.has_value());
        EXPECT_EQ(out.journal[i].compensationEvidence->disposition, CompensationDisposition::uncertain);
        // No result distinguishes an undo that was not attempted from one that was tried and
        // failed.
        EXPECT_FALSE(out.journal[i].compensationEvidence->executionResult.has_value());
    }
    EXPECT_EQ(u.rig.logic.written.size(), 1u);
}

TEST(MutationSagaCompensation, ABandUndoCarriesTheLiveValueAsItsExpectedBefore) {
    UnwindRig u;
    u.running();
    // The forward step speaks in hertz, while the before-state is the raw value 0.25. The inverse
    // therefore cannot reuse the step's unit and has to switch it along with the value.
    SagaStep band{OperationID::pluginsSetEQBandVerified, TargetReference{"ins_1"},
                  {{"parameter", "frequency"}, {"value", 1000.0}, {"unit", "hz"}, {"expected_before", 0.25}},
                  {OperationID::pluginsSetEQBandVerified, "value"}};
    ObservedState before{0.25, "b", {}};
    CompensationJournalRecord record;
    record.beforeState = before;
    record.verificationEvidence = VerificationEvidence{VerificationDisposition::applied, ObservedState{0.4, "r", {}}, {}};
    record.inverseOperation = MutationSaga::inverseStep(band, before);
    EXPECT_EQ(record.inverseOperation->params.at("unit"), json("raw_ax_value"));
    EXPECT_EQ(record.inverseOperation->params.at("value"), json(0.25));
    u.outcome.journal.push_back(record);
    // The live value equals the recorded read-back, so the unwind accepts the band as still
    // showing what the saga left.
    u.rig.logic.values["ins_1/plugins.set_eq_band_verified"] = 0.4;
    auto out = u.saga->compensateAppliedSteps({0}, false, u.rig.logic, u.outcome, {});
    ASSERT_EQ(u.rig.logic.written.size(), 1u);
    // The forward step expected 0.25 before its write. At the time of the undo the band shows 0.4,
    // so the old expectation would describe the wrong starting point and has to be replaced when
    // the undo is sent.
    EXPECT_EQ(u.rig.logic.written[0].params.at("expected_before"), json(0.4));
    EXPECT_EQ(out.state, SagaState::fullyCompensated);
}

TEST(MutationSagaCompensation, VerifiedStepsOnlyAndNothingToUndoIsCancelled) {
    UnwindRig u;
    u.running();
    u.applied(u.rig.track, 0.2, 0.9);
    // Takes away the one thing that makes the step eligible. Its inverse and live value stay in
    // place, so skipping it is down to the disposition alone.
    u.outcome.journal[0].verificationEvidence->disposition = VerificationDisposition::unknown;
    auto out = u.saga->compensateVerifiedSteps(u.outcome, u.rig.logic, {});
    EXPECT_EQ(out.state, SagaState::cancelled);
    // With no step to undo, the interface is not even read.
    EXPECT_EQ(u.rig.logic.reads, 0);
    EXPECT_TRUE(u.rig.logic.written.empty());

    u.outcome.journal[0].verificationEvidence->disposition = VerificationDisposition::applied;
    auto undone = u.saga->compensateVerifiedSteps(u.outcome, u.rig.logic, {});
    EXPECT_EQ(undone.state, SagaState::fullyCompensated);
    EXPECT_EQ(u.rig.logic.values[u.rig.volumeKey()], json(0.2));
}

TEST(MutationSagaCompensation, TheUnwindStartsWithItsTracePhase) {
    auto store = std::make_shared<OperationTraceStore>();
    // The store and the context below are bound for the lifetime of these objects, so they have to
    // stay in scope until the unwind has run for its event to reach the trace.
    OperationTraceStore::Binding bindStore{store};
    for (bool uncertain : {false, true}) {
        SCOPED_TRACE(uncertain);
        auto id = store->begin("system.saga_execute");
        auto context = OperationTraceContext::make();
        OperationTraceContext::Binding bind(context);
        // Connects the context with the trace opened in the store, which is where the event is
        // looked up afterwards.
        context->registerTrace(id);
        UnwindRig u;
        u.running();
        u.applied(u.rig.track, 0.2, 0.9);
        u.saga->compensateAppliedSteps({0}, uncertain, u.rig.logic, u.outcome, {});
        auto trace = store->trace(id);
        ASSERT_TRUE(trace.has_value());
        ASSERT_EQ(trace->events.size(), 1u);
        EXPECT_EQ(trace->events[0].phase, TracePhase::compensationStarted);
        // The attribute gives the state that led to the unwind, not its result: the undo succeeds
        // in both passes, and the text follows the `uncertain` argument.
        EXPECT_EQ(trace->events[0].attributes.at("outcome"), uncertain ? "rollback_uncertain" : "partially_applied");
    }
}

} // namespace
} // namespace corvane
