// The input-bus saga adapter: which steps it owns and the deadline its reads and writes run under, the
// owned-input footprint proof against a census of the simulated session, and whole saga runs on the
// simulated Logic Pro through the production executor (a change and its compensation, an ignored
// Bus item, an input set by hand, a retired strip renewed, a pop-up left open, a second compensation
// and a matching-only adapter), and a repair's input goal written under the census custody.

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaRouteAvailability.hpp"
#include "Sagas/InputBusSagaRig.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "Support/GateHoldingRequest.hpp"

#include <gtest/gtest.h>

namespace corvane::inputsagatest {
namespace {

using HandEdit = simlogic::SimulatedLogicPro::HandEdit;

// A held change standing in for an observed one where only its presence matters.
InputBusSagaAdapter::Observation heldChangeStandIn() {
    // Default elements and bindings are enough because the ownership test looks only at whether a
    // change is held. Nothing here can be read against a live session.
    AXTrackBinding::Binding track(AXElement(), AXElement(), "doc", AXLogicProElements::Runtime{}, nullptr, nullptr);
    const Pair p{track, AXMixerStripBinding::Binding{}, "Lead"};
    return InputBusSagaAdapter::Observation{p, p, std::nullopt, AXMixerInputSlotBinding{}, {},
                                            OutputAssignment::stereoOutput(), InputAssignment::bus(3), 5, std::nullopt,
                                            AXElement(), {}, "", nullptr};
}

// The key "input-1" is the one the tests pass to requestCancellation; a different key there would
// not name this plan.
SagaPlan inputSagaPlan(SagaStep step) { return SagaPlan{{std::move(step)}, "input-1", std::nullopt, std::nullopt}; }

// The production executor holding the run's adapter; counts what it is asked and hooks after writes.
struct InputSagaRun final : SagaStepExecutor {
    // Held by reference, so the rig has to outlive the run.
    InputSagaRig& rig;
    // The test and the production executor share this one adapter, which lets a test inspect its
    // effect and flags after the saga has finished.
    std::shared_ptr<InputBusSagaAdapter> adapter;
    ProductionSagaStepExecutor production;
    std::vector<SagaStep> executed;
    // Keyed by the zero-based position of the executed step: 0 is the forward write and 1 the
    // inverse.
    std::map<int, std::function<void()>> afterWrite;

    InputSagaRun(InputSagaRig& r, const SagaPlan& plan) : rig(r), adapter(InputBusSagaAdapter::initForPlan(plan)) {
        production.targetRegistry = rig.registry;
        SagaStepRoutes::holdInputBusAdapter(production, adapter, rig.dependencies());
    }
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        return production.captureBeforeState(step);
    }
    // The step is recorded before it runs, so a refused or failed step counts as well. After the
    // first call the size is 1 and hook 0 runs, when the write is over but the saga has not yet
    // seen its result. That gap is where tests cancel the plan or touch the input.
    StepResult executeStep(const SagaStep& step) override {
        executed.push_back(step);
        auto result = production.executeStep(step);
        if (auto hook = afterWrite.find(static_cast<int>(executed.size()) - 1); hook != afterWrite.end()) hook->second();
        return result;
    }
};

// The saga is built from the rig's registry and router, so the rig must stay declared before it.
struct InputSagaSession {
    InputSagaRig rig;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    MutationSaga saga{rig.registry, true, std::nullopt, sagaRouteAvailability(rig.router)};

    explicit InputSagaSession(simlogic::Model m = inputSagaScene()) : rig(std::move(m)) {}
    SagaOutcome run(const SagaPlan& plan, InputSagaRun& executor) {
        // The journal has to know the plan before the saga runs, since a cancellation from a hook
        // refers to it by key.
        EXPECT_EQ(journal->begin(plan).kind, SagaJournal::BeginResult::Case::started);
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        // The binding makes this gate-holding request the current one until execute returns. Calls
        // a test makes after run no longer have it.
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        return saga.execute(plan, executor, {{}, false, nullptr, journal, {}});
    }
    std::string dumpedInput() {
        // Parsing and dumping again yields JSON without blanks, so a search for "input":"Bus 5"
        // does not depend on how the scene was formatted.
        auto scene = json::parse(simlogic::dumpScene(rig.sim.model()));
        return scene.dump();
    }
};

// ---- Ownership and the step deadline ----

TEST(InputBusSagaOwnership, TheForwardStepAlwaysAndItsInverseOnlyOnceTheChangeIsHeld) {
    const auto plan = inputSagaPlan([] {
        SagaStep s;
        s.operationID = OperationID::mixerSetInputBusVerified;
        s.targetRef = TargetReference{"mix_1"};
        s.params = {{"destination", busValue(5)}, {"expected_current", busValue(3)}, {"replace_existing", true}};
        s.expectedInverse = {OperationID::mixerSetInputBusVerified, "destination"};
        return s;
    }());
    auto adapter = InputBusSagaAdapter::initForPlan(plan);
    ASSERT_TRUE(adapter);
    const auto forward = plan.steps.front();
    auto inverse = forward;
    // The inverse keeps the forward step's other parameters and replaces the destination by the
    // text form of the old input: an expected_current of bus 3 becomes "bus:3".
    inverse.params["destination"] = "bus:3";
    auto withParam = [&](const char* key, json value) {
        auto s = inverse;
        s.params[key] = std::move(value);
        return s;
    };
    auto otherTarget = inverse;
    otherTarget.targetRef = TargetReference{"mix_2"};
    auto otherInverse = inverse;
    // Differs from the declared parameter only in its capital letter, so the comparison has to be
    // exact.
    otherInverse.expectedInverse.valueParameter = "Destination";
    struct Case {
        const char* name;
        SagaStep step;
        bool beforeEffect;
        bool afterEffect;
    };
    // The first flag is the answer before a change is held, the second the answer after. The row
    // with replace_existing as the text "true" shows that the type counts too, since the forward
    // step holds a Boolean.
    const std::vector<Case> cases{
        {"the forward step", forward, true, true},
        {"the inverse the saga builds", inverse, false, true},
        {"the inverse with another replace_existing", withParam("replace_existing", "true"), false, false},
        {"the inverse to another bus", withParam("destination", "bus:4"), false, false},
        {"the inverse of another target", otherTarget, false, false},
        {"the inverse declaring another inverse", otherInverse, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.beforeEffect) << c.name;
    adapter->effect = heldChangeStandIn(); // any held change makes the inverse owned
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.afterEffect) << c.name;

    // A forward step whose expected input is no Bus owns the forward step without "destination".
    SagaStep odd = forward;
    // Text where the adapter expects the kind and number object, so no bus can be taken from it
    // for an inverse.
    odd.params["expected_current"] = "bus:3";
    InputBusSagaAdapter loose(odd, std::nullopt, nullptr, false);
    loose.effect = heldChangeStandIn();
    auto dropped = odd;
    dropped.params.erase("destination");
    EXPECT_TRUE(loose.handlesStep(dropped));
    EXPECT_FALSE(loose.handlesStep(inverse));

    // The repair constructors answer nothing without a repair offering an input task.
    EXPECT_FALSE(InputBusSagaAdapter::initForApprovedPlan(nullptr, plan));
    auto empty = std::make_shared<InputTaskRepair>();
    EXPECT_FALSE(InputBusSagaAdapter::initForApprovedPlan(empty, plan));
    EXPECT_FALSE(InputBusSagaAdapter::initForApprovedRepair(empty));
    EXPECT_FALSE(InputBusSagaAdapter::initForPlan(SagaPlan{{forward, forward}, "k", std::nullopt, std::nullopt}));
}

TEST(InputBusSagaOwnership, TheStepDeadlineIsTheEarlierOfTheCallersAndTheWritesOwn) {
    const auto* spec = OperationRegistry::findSpec("logic_mixer", "set_input_bus_verified");
    ASSERT_TRUE(spec);
    // The limit is taken from the registered operation, so the expectations follow if its deadline
    // class is changed.
    const auto own = std::chrono::seconds(deadlineSeconds(spec->deadline));
    const MonotonicInstant start = MonotonicInstant{} + std::chrono::hours(1);
    // The parent's clock stands still, which allows exact equality on the deadlines instead of a
    // tolerance.
    auto clock = [start] { return start; };
    struct Case {
        const char* name;
        bool parent;
        std::optional<std::chrono::seconds> parentDeadline;
        MonotonicInstant expected;
    };
    // With the clock at start, a parent with 5 seconds left gives start + 5 s, and a parent with
    // 60 seconds more than the write's own limit gives start + own. The first row relies on that
    // limit being longer than 5 seconds.
    const std::vector<Case> cases{
        {"a parent 5 seconds from its end", true, std::chrono::seconds(5), start + std::chrono::seconds(5)},
        {"a parent with more time than the write", true, own + std::chrono::seconds(60), start + own},
        {"a parent without a deadline", true, std::nullopt, start + own},
    };
    for (const auto& c : cases) {
        OperationTraceContext::Fields fields;
        fields.clock = clock;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        if (c.parentDeadline) fields.deadline = start + *c.parentDeadline;
        OperationTraceContext::Binding parent(OperationTraceContext::make(std::move(fields)));
        auto child = InputBusSagaAdapter::stepDeadlineContext();
        EXPECT_EQ(child->deadline(), std::optional(c.expected)) << c.name;
        EXPECT_TRUE(child->mutationGateAcquired()) << c.name;
        EXPECT_TRUE(child->ownsGate()) << c.name;
        EXPECT_FALSE(child->cancellationRequested()) << c.name;
        // The body sees the child, and the caller's context comes back after it.
        auto seen = InputBusSagaAdapter::withStepDeadline([] { return OperationTraceContext::current(); });
        EXPECT_NE(seen, OperationTraceContext::current()) << c.name;
        EXPECT_EQ(seen->deadline(), std::optional(c.expected)) << c.name;
    }
    // Without a parent: no gate, and the write's own class from now.
    auto before = std::chrono::steady_clock::now();
    auto orphan = InputBusSagaAdapter::stepDeadlineContext();
    ASSERT_TRUE(orphan->deadline());
    EXPECT_GE(*orphan->deadline(), before + own);
    EXPECT_FALSE(orphan->mutationGateAcquired());
    EXPECT_FALSE(orphan->ownsGate());
    // A cancelled task cancels the child although its parent does not ask.
    OperationTraceContext::Fields calm;
    calm.cancellationRequested = [] { return false; };
    OperationTraceContext::Binding parent(OperationTraceContext::make(std::move(calm)));
    // The task's cancellation reaches the child by another way than the request's own callback,
    // which keeps answering false. The child must report true when either one does.
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    EXPECT_TRUE(InputBusSagaAdapter::stepDeadlineContext()->cancellationRequested());
}

// ---- The owned-input footprint ----

TEST(InputBusSagaFootprint, OnlyTheOwnedInputMayDifferFromTheCensus) {
    // The bus is what the proof is told the slot should hold, apart from what the session shows.
    // Bus 4 fails in an untouched session because the step knows only 3 as expected and 5 as
    // destination.
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change;
        std::int64_t bus;
        bool proven;
    };
    const std::vector<Case> cases{
        {"nothing changed", {}, 3, true},
        {"a bus that is neither the expected nor the destination", {}, 4, false},
        {"another strip's volume moved", [](simlogic::Model& m) { m.trackByName("Bass")->volume -= 6; }, 3, false},
        {"a strip added",
         [](simlogic::Model& m) {
             simlogic::Track aux;
             aux.name = "Aux 9";
             aux.type = simlogic::TrackType::aux;
             m.tracks.push_back(aux);
             m.assignIds();
         },
         3, false},
        {"another track renamed", [](simlogic::Model& m) { m.trackByName("Keys")->name = "Keys 2"; }, 3, false},
        {"only the owned input, now the destination",
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Lead")->id].input = "Bus 5"; }, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The proof's association starts from the owned track's header, selected with focus on its strip.
        InputSagaRig rig(inputSagaScene([](simlogic::Model& m) {
            m.trackByName("Bass")->selected = false;
            m.trackByName("Lead")->selected = true;
            m.mixer.focusedStrip = m.trackByName("Lead")->id;
        }));
        ASSERT_TRUE(rig.pair && rig.slot && rig.census);
        auto repair = std::make_shared<InputTaskRepair>();
        repair->goal = InputBusApprovedRepair::InputGoal{rig.step(3, 5, rig.stripReference), *rig.pair, *rig.slot,
                                                        *rig.census};
        auto adapter = InputBusSagaAdapter::initForApprovedRepair(repair);
        ASSERT_TRUE(adapter);
        EXPECT_TRUE(adapter->matchingOnly);
        // Made after the rig took its census, so this change is exactly the difference the proof
        // has to judge.
        if (c.change) rig.sim.sim.app().mutate(c.change);
        // The slot's source is read again after the change. In the last case the rig's copy still
        // describes Bus 3, while the proof is asked about Bus 5.
        auto slot = *rig.slot;
        if (auto [reading, control] = AXLogicProElements::readInputSlot(rig.pair->strip.strip, rig.sim.logic.ax); control)
            slot.source = reading.source;
        // The count must be the same after the proof, which shows that it decides by reading and
        // presses nothing.
        const auto presses = rig.sim.platformActions();
        EXPECT_EQ(adapter->proveOwnedInputFootprint(*rig.pair, nullptr, c.bus, slot, std::nullopt), c.proven);
        // A failed proof must leave nothing behind that a later step could take for a valid one.
        EXPECT_EQ(static_cast<bool>(adapter->footprintProof), c.proven);
        EXPECT_EQ(rig.sim.platformActions(), presses);
    }
}

TEST(InputBusSagaFootprint, WithoutACensusEveryPairIsProvenWithoutReading) {
    InputSagaRig rig;
    ASSERT_TRUE(rig.pair && rig.slot);
    auto adapter = InputBusSagaAdapter::initForPlan(inputSagaPlan(rig.step(3, 5, rig.stripReference)));
    ASSERT_TRUE(adapter);
    // Building the rig reads a great deal, so the counters are cleared to leave only the proof's
    // own calls.
    rig.sim.clearCounts();
    // Bus 4 is refused in the census test above but accepted here: with no census there is nothing
    // to compare against. No proof object is kept, so the two kinds of success can be told apart.
    EXPECT_TRUE(adapter->proveOwnedInputFootprint(*rig.pair, nullptr, 4, *rig.slot, std::nullopt));
    EXPECT_FALSE(adapter->footprintProof);
    EXPECT_EQ(rig.sim.platformCalls(platform::AXCall::copyAttributeValue), 0u);
}

// ---- Whole runs ----

TEST(InputBusSagaLive, Bus3ToBus5CompletesAndAJournalCancellationPutsBus3Back) {
    {
        InputSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        const auto plan = inputSagaPlan(s.rig.step(3, 5, s.rig.stripReference));
        InputSagaRun executor(s.rig, plan);
        auto outcome = s.run(plan, executor);
        EXPECT_EQ(outcome.state, SagaState::completed);
        ASSERT_EQ(outcome.journal.size(), 1u);
        ASSERT_TRUE(outcome.journal[0].beforeState);
        EXPECT_EQ(outcome.journal[0].beforeState->value, "bus:3");
        // The evidence names row 3, Lead's index in the issued descriptor, and says that the value
        // came from the menu's checkmark.
        EXPECT_EQ(outcome.journal[0].beforeState->evidence, "ax_live tracks[3].input_bus (input_menu_checkmark)");
        ASSERT_TRUE(outcome.journal[0].verificationEvidence);
        EXPECT_EQ(outcome.journal[0].verificationEvidence->disposition, VerificationDisposition::applied);
        EXPECT_EQ(s.rig.input(), "Bus 5");
        EXPECT_NE(s.dumpedInput().find("\"input\":\"Bus 5\""), std::string::npos);
        EXPECT_EQ(executor.executed.size(), 1u);
        EXPECT_TRUE(executor.adapter->effect);
    }
    {
        InputSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        const auto plan = inputSagaPlan(s.rig.step(3, 5, s.rig.stripReference));
        InputSagaRun executor(s.rig, plan);
        // The cancellation arrives once the write has finished, so the saga has a completed change
        // to undo and not an unsent step to drop.
        executor.afterWrite[0] = [&] { s.journal->requestCancellation("input-1"); };
        auto outcome = s.run(plan, executor);
        EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
        EXPECT_EQ(s.rig.input(), "Bus 3");
        ASSERT_EQ(executor.executed.size(), 2u); // the forward step, then the inverse once
        EXPECT_EQ(executor.executed[1].params.at("destination"), "bus:3");
        ASSERT_EQ(outcome.journal.size(), 1u);
        ASSERT_TRUE(outcome.journal[0].compensationEvidence);
        EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::verified);
        // These two flags say different things: the first that the single inverse was used up, the
        // second that the old input was proven to be back. An ignored inverse sets only the first.
        EXPECT_TRUE(executor.adapter->inverseConsumed);
        EXPECT_TRUE(executor.adapter->restored);

        // A second compensation is refused and writes nothing.
        const auto presses = s.rig.sim.platformActions();
        // Goes straight to the production executor, past the run's own executeStep, so it is
        // neither recorded nor followed by a hook.
        auto again = executor.production.executeStep(executor.executed[1]);
        EXPECT_EQ(again, (StepResult{StepResultState::stateC, false, "Owned changed input is no longer current"}));
        EXPECT_EQ(s.rig.sim.platformActions(), presses);
        EXPECT_EQ(s.rig.input(), "Bus 3");
    }
}

TEST(InputBusSagaLive, ASecondCompensationIsRefusedEvenWhenTheFirstChangedNothing) {
    InputSagaRig rig;
    ASSERT_TRUE(rig.pair);
    auto adapter = InputBusSagaAdapter::initForPlan(inputSagaPlan(rig.step(3, 5, rig.stripReference)));
    ASSERT_TRUE(adapter);
    // The saga runs inside a tool call that holds the mutation gate.
    testsupport::GateHoldingRequest saga;
    // The captured state is kept because the inverse is built from it further down.
    auto before = adapter->captureBeforeState(adapter->forward, *rig.cache, *rig.registry);
    ASSERT_TRUE(before);
    EXPECT_EQ(adapter->executeStep(adapter->forward, rig.services()).state, StepResultState::stateA);
    ASSERT_TRUE(adapter->effect);
    EXPECT_EQ(rig.input(), "Bus 5");
    // Logic Pro ignores the inverse's Bus item: the change still stands, yet the inverse was spent.
    rig.sim.sim.app().mutate([](simlogic::Model& m) {
        // Set only after the forward write has succeeded, so the fault affects the inverse alone.
        m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::leafIgnored};
    });
    // Built by the saga's own function from the forward step and the before-state "bus:3", so the
    // test cannot drift from the form the saga really sends.
    const auto inverse = MutationSaga::inverseStep(adapter->forward, *before);
    ASSERT_TRUE(adapter->handlesStep(inverse));
    auto first = adapter->executeStep(inverse, rig.services());
    EXPECT_NE(first.state, StepResultState::stateA);
    // The input did not move, yet the boundary counts as crossed, because the attempt went far
    // enough that its outcome cannot be assumed.
    EXPECT_TRUE(first.writeBoundaryCrossed);
    EXPECT_EQ(rig.input(), "Bus 5");
    EXPECT_FALSE(adapter->restored);
    const auto presses = rig.sim.platformActions();
    // Bus 5 is still in place, so a retry might look reasonable. It is refused because the inverse
    // may be tried once, whatever came of it.
    auto second = adapter->executeStep(inverse, rig.services());
    EXPECT_EQ(second, (StepResult{StepResultState::stateC, false, "Owned changed input is no longer current"}));
    EXPECT_EQ(rig.sim.platformActions(), presses);
}

TEST(InputBusSagaLive, AnIgnoredBusItemIsNeverStateAAndNothingIsWrittenAfter) {
    InputSagaSession s(inputSagaScene([](simlogic::Model& m) {
        // Present from the start, so the forward write itself opens the pop-up and picks an item
        // that does nothing.
        m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::leafIgnored};
    }));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = inputSagaPlan(s.rig.step(3, 5, s.rig.stripReference));
    InputSagaRun executor(s.rig, plan);
    auto outcome = s.run(plan, executor);
    EXPECT_NE(outcome.state, SagaState::completed);
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].executionResult);
    EXPECT_NE(outcome.journal[0].executionResult->state, StepResultState::stateA);
    EXPECT_EQ(s.rig.input(), "Bus 3");
    // With no change held there is nothing to compensate, so the saga sends no inverse.
    EXPECT_EQ(executor.executed.size(), 1u);
    EXPECT_FALSE(executor.adapter->effect);
    // An attempt is remembered even when no effect is, which keeps "tried without result" apart
    // from "not tried".
    EXPECT_TRUE(executor.adapter->attempted);
}

TEST(InputBusSagaLive, AnInputSetByHandBeforeTheCompensationIsKept) {
    InputSagaSession s;
    ASSERT_TRUE(s.rig.pair);
    const auto plan = inputSagaPlan(s.rig.step(3, 5, s.rig.stripReference));
    InputSagaRun executor(s.rig, plan);
    executor.afterWrite[0] = [&] {
        // The assertion returns from the lambda only. If arming fails, the cancellation is not
        // requested either and the expectations below fail as well.
        ASSERT_TRUE(s.rig.sim.sim.app().armHandEdit({HandEdit::Kind::setInput, "Lead", "Bus 7", 0, "", 1, 0}));
        s.journal->requestCancellation("input-1");
    };
    auto outcome = s.run(plan, executor);
    // Bus 7 is neither the saga's Bus 5 nor the old Bus 3. Writing Bus 3 would destroy the user's
    // choice, so the saga reports an uncertain rollback and leaves the inverse unspent.
    EXPECT_EQ(outcome.state, SagaState::rollbackUncertain);
    EXPECT_EQ(s.rig.input(), "Bus 7");
    EXPECT_EQ(executor.executed.size(), 1u); // the inverse never ran
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].compensationEvidence);
    EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::uncertain);
    EXPECT_FALSE(executor.adapter->inverseConsumed);
}

TEST(InputBusSagaLive, AHeldStripGoneAtTheBeforeReadIsRenewedOnceThroughItsHeader) {
    InputSagaRig rig;
    ASSERT_TRUE(rig.pair);
    // The step targets the track reference, which is bound to the header and not to the strip that
    // is about to be replaced.
    auto adapter = InputBusSagaAdapter::initForPlan(inputSagaPlan(rig.step(3, 5, rig.trackReference)));
    ASSERT_TRUE(adapter);
    // Replaces the strip after the rig proved its pair, so the strip binding held there no longer
    // matches the session.
    rig.sim.rebuildStrip("Lead");
    // The saga runs inside a tool call that holds the mutation gate.
    testsupport::GateHoldingRequest saga;
    auto before = adapter->captureBeforeState(adapter->forward, *rig.cache, *rig.registry);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->value, "bus:3");
    ASSERT_TRUE(adapter->readRenewal && adapter->pair && adapter->readControl);
    // The adapter must have taken over the renewed pair as a whole: its strip equals the
    // renewal's, differs from the rig's, is the element now on screen, and owns the control that
    // was read.
    EXPECT_TRUE(adapter->pair->strip == adapter->readRenewal->pair.strip);
    EXPECT_FALSE(adapter->pair->strip == rig.pair->strip);
    EXPECT_EQ(adapter->pair->strip.strip, rig.sim.strip("Lead"));
    EXPECT_TRUE(adapter->readControl->owner == adapter->pair->strip);
    // Read again under the held renewed pair: no second renewal.
    const auto renewal = adapter->readRenewal->observation;
    auto again = adapter->captureBeforeState(adapter->forward, *rig.cache, *rig.registry);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value, "bus:3");
    // Comparing the observation with the one kept from the first read shows that the renewal was
    // reused and not repeated with an equal outcome.
    EXPECT_EQ(adapter->readRenewal->observation, renewal);
}

TEST(InputBusSagaLive, APopupLeftOpenOnTheBeforeReadGivesNoBeforeStateAndNoDispatch) {
    // The capture must exist before the session starts, so that the line logged during the run is
    // collected.
    testing::LogCapture log;
    InputSagaSession s(inputSagaScene([](simlogic::Model& m) {
        // The before-read opens the pop-up to see the checked item and must close it again. Here
        // closing is ignored, and a value read under a menu that stays open is not accepted.
        m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored};
    }));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = inputSagaPlan(s.rig.step(3, 5, s.rig.stripReference));
    InputSagaRun executor(s.rig, plan);
    auto outcome = s.run(plan, executor);
    EXPECT_TRUE(executor.executed.empty());
    ASSERT_EQ(outcome.journal.size(), 1u);
    EXPECT_FALSE(outcome.journal[0].beforeState);
    EXPECT_FALSE(outcome.journal[0].executionResult);
    EXPECT_EQ(s.rig.input(), "Bus 3");
    std::size_t lines = 0;
    for (const auto& line : *log.lines)
        if (line.find("Input Saga before-state unavailable: state=") != std::string::npos) ++lines;
    // Exactly one line: the failure is reported, but not once more by a retry.
    EXPECT_EQ(lines, 1u);
}

TEST(InputBusSagaLive, AnApprovedInputGoalWritesUnderTheCensusCustody) {
    InputSagaRig rig(inputSagaScene([](simlogic::Model& m) {
        m.trackByName("Bass")->selected = false;
        m.trackByName("Lead")->selected = true;
        m.mixer.focusedStrip = m.trackByName("Lead")->id;
    }));
    ASSERT_TRUE(rig.pair && rig.slot && rig.census);
    auto repair = std::make_shared<InputTaskRepair>();
    const auto forward = rig.step(3, 5, rig.stripReference);
    repair->goal = InputBusApprovedRepair::InputGoal{forward, *rig.pair, *rig.slot, *rig.census};
    // Built from the approved plan, this adapter may write. The one built from the repair alone,
    // as in the footprint test, is for matching only.
    auto adapter = InputBusSagaAdapter::initForApprovedPlan(repair, inputSagaPlan(forward));
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->matchingOnly);
    // The saga runs inside a tool call that holds the mutation gate.
    testsupport::GateHoldingRequest saga;
    auto before = adapter->captureBeforeState(forward, *rig.cache, *rig.registry);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->value, "bus:3");
    // The census is compared during the before-read already, so a session that has drifted is
    // stopped before a write is tried.
    EXPECT_TRUE(adapter->footprintProof);
    auto result = adapter->executeStep(forward, rig.services());
    EXPECT_EQ(result.state, StepResultState::stateA) << result.detail;
    EXPECT_EQ(rig.input(), "Bus 5");
    ASSERT_TRUE(adapter->effect);
    // The same forward step now reads "bus:5". Once the change is held, the expected_current of
    // bus 3 no longer limits what a read may report.
    auto after = adapter->captureBeforeState(forward, *rig.cache, *rig.registry);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value, "bus:5");
}

TEST(InputBusSagaLive, TheFootprintExpectsTheNamesTheRepairsOwnRenameProvedAndNoOthers) {
    // Lead is renamed after the census, as the repair's rename step before the input step renames it.
    struct Case {
        const char* name;
        std::optional<std::string> proved; // the name the repair's rename proved, if any
        bool read;
    };
    // The session shows "Lead 2" and the census "Lead". The difference is accepted only in the row
    // whose proven name is the one shown; "Lead 3" is a proven rename too, but not of this state.
    const Case cases[] = {
        {"no rename proved", std::nullopt, false},
        {"the rename proved as shown", std::string("Lead 2"), true},
        {"another name proved", std::string("Lead 3"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputSagaRig rig(inputSagaScene([](simlogic::Model& m) {
            m.trackByName("Bass")->selected = false;
            m.trackByName("Lead")->selected = true;
            m.mixer.focusedStrip = m.trackByName("Lead")->id;
        }));
        ASSERT_TRUE(rig.pair && rig.slot && rig.census);
        auto repair = std::make_shared<InputTaskRepair>();
        const auto forward = rig.step(3, 5, rig.stripReference);
        repair->goal = InputBusApprovedRepair::InputGoal{forward, *rig.pair, *rig.slot, *rig.census};
        // The same name is given for both texts of the effect, so header and strip are expected to
        // agree.
        if (c.proved) repair->renamed = ExactTrackNameAdapter::VerifiedNameEffect{*rig.pair, *c.proved, *c.proved};
        auto adapter = InputBusSagaAdapter::initForApprovedPlan(repair, inputSagaPlan(forward));
        ASSERT_TRUE(adapter);
        rig.sim.sim.app().mutate([](simlogic::Model& m) { m.trackByName("Lead")->name = "Lead 2"; });
        testsupport::GateHoldingRequest saga;
        const auto before = adapter->captureBeforeState(forward, *rig.cache, *rig.registry);
        EXPECT_EQ(before.has_value(), c.read);
        if (before) {
            EXPECT_EQ(before->value, "bus:3");
        }
        EXPECT_EQ(adapter->footprintProof != nullptr, c.read);
        // Looked up under the new name, because the model no longer has a track called "Lead". The
        // input is unchanged in all three rows.
        EXPECT_EQ(rig.input("Lead 2"), "Bus 3");
    }
}

TEST(InputBusSagaLive, AnotherFaderMovedByHandWhileThePopupOpensStopsTheWriteBeforeTheBusItem) {
    InputSagaRig rig(inputSagaScene([](simlogic::Model& m) {
        m.trackByName("Bass")->selected = false;
        m.trackByName("Lead")->selected = true;
        m.mixer.focusedStrip = m.trackByName("Lead")->id;
    }));
    ASSERT_TRUE(rig.pair && rig.slot && rig.census);
    auto repair = std::make_shared<InputTaskRepair>();
    const auto forward = rig.step(3, 5, rig.stripReference);
    repair->goal = InputBusApprovedRepair::InputGoal{forward, *rig.pair, *rig.slot, *rig.census};
    auto adapter = InputBusSagaAdapter::initForApprovedPlan(repair, inputSagaPlan(forward));
    ASSERT_TRUE(adapter);
    // The saga runs inside a tool call that holds the mutation gate.
    testsupport::GateHoldingRequest saga;
    // The before-read runs ahead of the arming, so its own presses of the slot are not counted
    // towards the second press.
    ASSERT_TRUE(adapter->captureBeforeState(forward, *rig.cache, *rig.registry));
    // The user pulls Bass down as the write opens Lead's input pop-up (its second press of the slot,
    // after the write's own checked read).
    const auto slotKey = "mixer/strip/" + std::to_string(rig.sim.trackId("Lead")) + "/input";
    // The first press after this belongs to the write's checked read and the second opens the
    // pop-up for the change. The fader therefore moves after the last check that still matched the
    // census and before the Bus item is chosen.
    ASSERT_TRUE(rig.sim.sim.app().armHandEdit({HandEdit::Kind::moveFader, "Bass", "", -30, slotKey, 2, 0}));
    auto result = adapter->executeStep(forward, rig.services());
    EXPECT_EQ(result.state, StepResultState::stateC) << result.detail;
    // The pop-up was pressed, so the answer's write_attempted false does not clear the boundary.
    EXPECT_TRUE(result.writeBoundaryCrossed) << result.detail;
    EXPECT_EQ(rig.input(), "Bus 3");
    // The user's fader keeps its new level; stopping the write must not put it back.
    EXPECT_EQ(rig.sim.model().trackByName("Bass")->volume, -30);
    EXPECT_FALSE(adapter->effect);
    EXPECT_TRUE(adapter->attempted);
}

TEST(InputBusSagaLive, AMatchingOnlyAdapterRefusesEveryStep) {
    InputSagaRig rig;
    ASSERT_TRUE(rig.pair && rig.slot && rig.census);
    auto repair = std::make_shared<InputTaskRepair>();
    repair->goal = InputBusApprovedRepair::InputGoal{rig.step(3, 5, rig.stripReference), *rig.pair, *rig.slot, *rig.census};
    // The goal is complete and valid, so the refusal below can come only from how this adapter was
    // built.
    auto matching = InputBusSagaAdapter::initForApprovedRepair(repair);
    ASSERT_TRUE(matching);
    // Cleared after the rig and its census, so the zero counts below concern the two adapters
    // alone.
    rig.sim.clearCounts();
    auto refused = matching->executeStep(matching->forward, rig.services());
    EXPECT_EQ(refused, (StepResult{StepResultState::stateC, false, "Matching input custody is read-only"}));
    EXPECT_FALSE(matching->attempted);
    EXPECT_EQ(rig.sim.platformActions(), 0u);
    EXPECT_EQ(rig.input(), "Bus 3");
    // A plan's adapter reads no matching input.
    auto planned = InputBusSagaAdapter::initForPlan(inputSagaPlan(rig.step(3, 5, rig.stripReference)));
    ASSERT_TRUE(planned);
    EXPECT_FALSE(planned->readMatchingInput(*rig.cache, *rig.registry));
    EXPECT_EQ(rig.sim.platformCalls(platform::AXCall::copyAttributeValue), 0u);
}

// ---- The write's answer ----

TEST(InputBusSagaResult, TheWritesAnswerDecidesTheBoundaryUnlessThePopupWasPressed) {
    // The step has no parameters because the judgement under test rests on the answer's text and
    // needs no session.
    InputBusSagaAdapter adapter(SagaStep{OperationID::mixerSetInputBusVerified, TargetReference{"mix_1"}, {}, {}},
                                std::nullopt, nullptr, false);
    // Kept without its braces so that each row can append fields and close the object itself.
    const std::string c = R"("success":false,"state":"C","error":"readback_unavailable","hint":"h")";
    const std::string readback = "mixer.set_input_bus_verified: error=readback_unavailable";
    struct Case {
        const char* name;
        std::string text;
        bool crossed;
        std::string detail;
    };
    // A missing write_attempted counts as crossed, and only a Boolean false clears it. A
    // successful pop-up press overrides that false, while a failed press does not. The text
    // "false" makes the whole answer malformed, which again counts as crossed and replaces the
    // error in the detail.
    const std::vector<Case> cases{
        {"State C without write_attempted", "{" + c + "}", true, readback},
        {"write_attempted false", "{" + c + R"(,"write_attempted":false})", false, readback},
        {"write_attempted false after the pop-up was pressed",
         "{" + c + R"(,"write_attempted":false,"popup_press_succeeded":true})", true, readback},
        {"write_attempted false and a failed pop-up press",
         "{" + c + R"(,"write_attempted":false,"popup_press_succeeded":false})", false, readback},
        {"write_attempted true", "{" + c + R"(,"write_attempted":true})", true, readback},
        {"write_attempted not a Boolean: a malformed answer", "{" + c + R"(,"write_attempted":"false"})", true,
         "mixer.set_input_bus_verified: error=malformed_hc_response"},
    };
    for (const auto& k : cases) {
        auto result = adapter.stepResultForWrite(adapter.forward, makeToolResult(k.text, true));
        // The state is C in each row, so only the boundary flag tells the saga whether something
        // may have been written.
        EXPECT_EQ(result.state, StepResultState::stateC) << k.name;
        EXPECT_EQ(result.writeBoundaryCrossed, k.crossed) << k.name;
        EXPECT_EQ(result.detail, k.detail) << k.name;
    }
}

} // namespace
} // namespace corvane::inputsagatest
