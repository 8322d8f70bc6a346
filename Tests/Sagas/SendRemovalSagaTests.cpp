// The send removal saga adapter on a simulated Logic Pro: Lead's strip holds one Stereo Output send
// (post-fader, level 0.0, not bypassed) beside one empty slot, or only its sole empty slot. Whole saga
// runs through the production executor: a removal, a creation and a replacement, each completed and
// each put back by a journal cancellation during its step; what the strip must show before anything is
// read as a before-state, and an approved repair's proof asked there; the refusals that press nothing;
// an ignored menu item and an inverse without effect.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaRouteAvailability.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Sagas/InputBusSagaRig.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::sendremovaltest {
namespace {

using inputsagatest::InputSagaRig;
using json = nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
using Sends = std::vector<std::optional<simlogic::SimSend>>;

// The defaults describe the plain send that the tests start from: level 0, active, post-fader. A
// caller changes one argument to get a near miss, as stereoSend(0.5) does for a raised level. The
// mode is assigned after the initialiser, which stops at the bypass flag.
simlogic::SimSend stereoSend(double level = 0, bool bypassed = false, std::string mode = "post_fader") {
    simlogic::SimSend send{"Stereo Output", level, "", bypassed};
    send.mode = std::move(mode);
    return send;
}

// An empty optional in the list stands for an empty slot, so {std::nullopt} is Lead with no send
// at all. The base scene must contain a track named Lead, because the lookup is dereferenced
// without a check.
simlogic::Model sendScene(Sends sends, const std::function<void(simlogic::Model&)>& change = {}) {
    return inputsagatest::inputSagaScene([&](simlogic::Model& m) {
        m.mixer.slots[m.trackByName("Lead")->id].sends = sends;
        m.mixer.routingPopups.buses = 8;
        // Runs after Lead's sends and the bus count are set, so a caller's change sees the
        // finished scene and can override any of it.
        if (change) change(m);
    });
}

// The same two values serve as destination and as expected current content. Removal goes from
// kStereo to kNoSend, and creation is the same pair swapped.
const json kNoSend{{"kind", "no_send"}};
const json kStereo{{"kind", "stereo_output"}};
[[maybe_unused]] json bus(int n) { return {{"kind", "bus"}, {"number", n}}; }

// The step states both what the slot must become and what it must hold now. The removal, for
// example, names ordinal 1, destination no_send, expected stereo_output and replace true, while
// the creation names ordinal 0 with the two routings swapped and replace false.
SagaStep sendStep(const std::string& reference, std::int64_t ordinal, json destination, json expected, bool replace) {
    SagaStep s;
    s.operationID = OperationID::mixerSetSendOutputVerified;
    s.targetRef = TargetReference{reference};
    s.params = {{"ordinal", ordinal},
                {"destination", std::move(destination)},
                {"expected_current", std::move(expected)},
                {"replace_existing", replace}};
    // A send write is undone by another send write with a different destination, so the inverse
    // names the same operation as the forward step.
    s.expectedInverse = {OperationID::mixerSetSendOutputVerified, "destination"};
    return s;
}

// The key "send-1" is also what the tests pass to requestCancellation. Changing it here alone
// would leave those cancellations pointing at no run.
SagaPlan sendPlan(SagaStep step) { return SagaPlan{{std::move(step)}, "send-1", std::nullopt, std::nullopt}; }

// The handler's services as the server wires them: target resolution reads the cache the census filled.
HandlerDependencies sendDependencies(InputSagaRig& rig) {
    // Without a census the cache stays as the rig left it. With one, the strips, tracks and
    // project path are replaced inside a single isolated call, so a reader does not meet strips
    // from the census beside older tracks.
    if (rig.census)
        rig.cache->isolated([&](StateCache::Isolated& state) {
            state.channelStrips = rig.census->channelStrips;
            state.tracks = rig.census->tracks;
            state.project.filePath = rig.sim.model().project.path;
            // Every session report gets the path just given to the project, so the cached project
            // and its reports name the same document.
            for (auto& report : state.sessionReports) report.projectPath = state.project.filePath;
        });
    auto d = rig.dependencies();
    // The three readers below hold the cache weakly. They are stored in the dependencies and so do
    // not prolong its life; once it is gone they answer with an empty project or an empty list.
    std::weak_ptr<StateCache> cache = rig.cache;
    d.targetCache.project = [cache] {
        auto held = cache.lock();
        return held ? held->isolated([](StateCache::Isolated& state) { return state.project; }) : ProjectInfo{};
    };
    // The inner lambda returns by value, so the list is copied while the cache is isolated and the
    // caller keeps no reference into its state.
    d.targetCache.channelStrips = [cache] {
        auto held = cache.lock();
        return held ? held->isolated([](StateCache::Isolated& state) { return state.channelStrips; })
                    : std::vector<ChannelStripState>{};
    };
    d.targetCache.tracks = [cache] {
        auto held = cache.lock();
        return held ? held->isolated([](StateCache::Isolated& state) { return state.tracks; }) : std::vector<TrackState>{};
    };
    return d;
}

// Member order matters here: dependencies and saga are both initialised from rig, so rig has to
// stay declared first. The journal is shared so that a hook can request a cancellation on the same
// object the running saga consults.
struct SendSession {
    InputSagaRig rig;
    HandlerDependencies dependencies;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    MutationSaga saga{rig.registry, true, std::nullopt, sagaRouteAvailability(rig.router)};

    explicit SendSession(simlogic::Model m) : rig(std::move(m)), dependencies(sendDependencies(rig)) {}
    // Runs one plan from start to outcome. The journal must accept the plan as newly started
    // before execute is called, so a second run of the same key needs a new session with its own
    // journal.
    SagaOutcome run(const SagaPlan& plan, SagaStepExecutor& executor) {
        EXPECT_EQ(journal->begin(plan).kind, SagaJournal::BeginResult::Case::started);
        OperationTraceContext::Fields fields;
        // These two fields present the run as coming from a request that holds the mutation gate.
        // The binding is a local object, so that claim ends when run returns.
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        return saga.execute(plan, executor, {{}, false, nullptr, journal, {}});
    }
    // Lead's sends as the dumped scene shows them.
    json dumpedSends() {
        // Goes through the scene's dump and not through the adapter, so the expected sends are
        // checked independently of the code under test. An empty slot appears as null in the
        // returned array.
        auto scene = json::parse(simlogic::dumpScene(rig.sim.model()));
        for (const auto& strip : scene["mixer"]["strips"])
            if (strip["track"] == "Lead") return strip["sends"];
        // Null here means that no strip belongs to Lead, which differs from an array holding a
        // null, the form a strip with one empty slot takes.
        return nullptr;
    }
    // A running count, so tests take it before and after a call and compare; equal values show
    // that nothing was pressed in between.
    std::size_t presses() { return rig.sim.platformActions(); }
    void armHandEdit(HandEdit::Kind kind, std::string text = {}) {
        HandEdit edit;
        edit.kind = kind;
        edit.track = "Lead";
        edit.text = std::move(text);
        EXPECT_TRUE(rig.sim.sim.app().armHandEdit(edit));
        (void)rig.sim.model(); // the user acts now: the edit lands when Logic Pro is next looked at
    }
    // Adds the fault to the live scene. Called from an afterWrite hook, it comes too late for the
    // forward step and is met by the inverse.
    void fault(simlogic::RoutingPopupFaultKind kind) {
        rig.sim.sim.app().mutate([kind](simlogic::Model& m) { m.mixer.routingPopups.faults.push_back({kind, "", -25204}); });
    }
};

// The production executor holding the run's adapter; counts what it is asked and hooks before and
// after the steps.
struct SendRun final : SagaStepExecutor {
    // Held by reference, so the session must be declared before the executor and outlive it.
    SendSession& session;
    std::shared_ptr<SendRemovalSagaAdapter> adapter;
    ProductionSagaStepExecutor production;
    std::vector<SagaStep> executed;
    std::vector<StepResult> results;
    // Both hook maps are keyed by the zero-based position of the executed step: 0 is the forward
    // step and 1 is the inverse, if the saga runs one.
    std::map<int, std::function<void()>> beforeWrite;
    std::map<int, std::function<void()>> afterWrite;

    // One adapter serves the forward step and its inverse, which is how it can remember the
    // attempt, and tests read its flags after the run. initForPlan returns a pointer, which the
    // first whole-run test checks before going on.
    SendRun(SendSession& s, const SagaPlan& plan) : session(s), adapter(SendRemovalSagaAdapter::initForPlan(plan)) {
        production.targetRegistry = s.rig.registry;
        SagaStepRoutes::holdSendRemovalAdapter(production, adapter, s.dependencies);
    }
    // Passed straight through without being recorded, so the length of executed counts writes and
    // not before-reads.
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        return production.captureBeforeState(step);
    }
    StepResult executeStep(const SagaStep& step) override {
        // Taken before the push, so the first step gets index 0.
        const int n = static_cast<int>(executed.size());
        executed.push_back(step);
        // Runs after the saga has taken its before-state and before production acts. A scene
        // change made here therefore falls in the gap that the adapter has to recheck.
        if (auto hook = beforeWrite.find(n); hook != beforeWrite.end()) hook->second();
        results.push_back(production.executeStep(step));
        // The result is already stored, so a hook can alter the journal or the scene but not what
        // this step reports to the saga.
        if (auto hook = afterWrite.find(n); hook != afterWrite.end()) hook->second();
        return results.back();
    }
};

// Removal and replacement both expect Stereo Output at ordinal 1 and differ in destination alone;
// creation expects an empty slot at ordinal 0.
SagaStep removalStep(const SendSession& s) { return sendStep(s.rig.stripReference, 1, kNoSend, kStereo, true); }
SagaStep creationStep(const SendSession& s) { return sendStep(s.rig.stripReference, 0, kStereo, kNoSend, false); }
SagaStep replacementStep(const SendSession& s) { return sendStep(s.rig.stripReference, 1, bus(4), kStereo, true); }

// Drums reads Bus 4, so a send to Bus 4 has its receiver (Logic Pro would otherwise add an aux).
simlogic::Model replacementScene() {
    return sendScene({stereoSend()}, [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Drums")->id].input = "Bus 4"; });
}

// ---- Whole runs ----

TEST(SendRemovalSagaLive, RemovalCreationAndReplacementCompleteAndAJournalCancellationPutsEachBack) {
    // The scene and the step are functions because each case is run twice, and the second run
    // needs an untouched scene and a reference issued by its own session.
    struct Case {
        const char* name;
        std::function<simlogic::Model()> scene;
        std::function<SagaStep(const SendSession&)> step;
        json before;
        SagaReadSource source;
        json after;    // Lead's sends in the dumped scene once the step completed
        json restored; // Lead's first send after the compensation
    };
    const json stereoDump{{"bypassed", false}, {"destination", "Stereo Output"}, {"level", 0.0}, {"levelText", ""},
                          {"mode", "post_fader"}};
    // A replacement must change the destination and nothing else, so the expected Bus 4 send keeps
    // the level, mode and bypass flag of the Stereo Output one.
    auto busDump = stereoDump;
    busDump["destination"] = "Bus 4";
    const std::vector<Case> cases{
        {"removal of the Stereo Output send", [] { return sendScene({stereoSend()}); }, removalStep, "stereo_output",
         SagaReadSource::axSendMenuCheckmark, json::array({nullptr}), stereoDump},
        {"creation in the sole empty slot", [] { return sendScene({std::nullopt}); }, creationStep, "no_send",
         SagaReadSource::axSendSlotFootprint, json::array({stereoDump}), nullptr},
        {"replacement of Stereo Output by Bus 4", replacementScene, replacementStep, "stereo_output",
         SagaReadSource::axSendMenuCheckmark, json::array({busDump}), stereoDump},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SendSession s(c.scene());
            ASSERT_TRUE(s.rig.pair);
            const auto plan = sendPlan(c.step(s));
            SendRun executor(s, plan);
            ASSERT_TRUE(executor.adapter);
            auto outcome = s.run(plan, executor);
            EXPECT_EQ(outcome.state, SagaState::completed);
            ASSERT_EQ(outcome.journal.size(), 1u);
            ASSERT_TRUE(outcome.journal[0].beforeState);
            EXPECT_EQ(outcome.journal[0].beforeState->value, c.before);
            ASSERT_TRUE(outcome.journal[0].beforeState->read);
            EXPECT_EQ(outcome.journal[0].beforeState->read->field, "send_destination");
            // An occupied slot is read from the checkmark in its menu. An empty slot has no such
            // destination to read, so the creation's evidence comes from the slot footprint.
            EXPECT_EQ(outcome.journal[0].beforeState->read->readSource, c.source);
            ASSERT_TRUE(outcome.journal[0].verificationEvidence);
            EXPECT_EQ(outcome.journal[0].verificationEvidence->disposition, VerificationDisposition::applied);
            EXPECT_EQ(s.dumpedSends(), c.after);
            // One execution shows that a completed saga did not go on to run the inverse.
            EXPECT_EQ(executor.executed.size(), 1u);
            EXPECT_TRUE(executor.adapter->attempted);
            EXPECT_TRUE(executor.adapter->effectRecorded());
        }
        {
            SendSession s(c.scene());
            ASSERT_TRUE(s.rig.pair);
            const auto plan = sendPlan(c.step(s));
            SendRun executor(s, plan);
            // Logic Pro rebuilds the strip when the send comes back, as it does for a fresh send.
            executor.afterWrite[0] = [&] {
                // The cancellation arrives when the write has already taken effect, so stopping is
                // not enough and the saga has to undo the step.
                s.journal->requestCancellation("send-1");
                s.fault(simlogic::RoutingPopupFaultKind::stripRebuilt);
            };
            auto outcome = s.run(plan, executor);
            EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
            ASSERT_EQ(executor.executed.size(), 2u); // the forward step, then the inverse once
            // The inverse takes its destination from the recorded before-state. That is a plain
            // string such as "stereo_output", not the object with a kind that the forward step
            // carried.
            EXPECT_EQ(executor.executed[1].params.at("destination"), c.before);
            ASSERT_EQ(outcome.journal.size(), 1u);
            ASSERT_TRUE(outcome.journal[0].compensationEvidence);
            EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::verified);
            EXPECT_TRUE(executor.adapter->inverseConsumed);
            EXPECT_EQ(s.dumpedSends()[0], c.restored);
        }
    }
}

// ---- What gives no before-state ----

TEST(SendRemovalSagaLive, OnlyThePlainPostFaderSendAtZeroBesideOneEmptySlotIsABeforeState) {
    struct Case {
        const char* name;
        Sends sends;
        bool creation;
        std::optional<std::string> value;
        std::string locale = "en";
    };
    // Equal to the plain send in level, bypass and mode, so in the two-send case the second
    // occupied slot is what makes the difference.
    simlogic::SimSend other{"Bus 4", 0, "", false};
    other.mode = "post_fader";
    // Each refused removal departs from the first row in one respect, so a failing row points at
    // the property that was not checked. An empty value means that no before-state may be given.
    const std::vector<Case> cases{
        {"the plain Stereo Output send", {stereoSend()}, false, "stereo_output"},
        {"the plain send on a Korean interface", {stereoSend()}, false, "stereo_output", "ko"},
        {"a bypassed send", {stereoSend(0, true)}, false, std::nullopt},
        {"a Pre Fader send", {stereoSend(0, false, "pre_fader")}, false, std::nullopt},
        {"a raw level other than 0.0", {stereoSend(0.5)}, false, std::nullopt},
        {"two occupied sends", {stereoSend(), other}, false, std::nullopt},
        {"the sole empty slot for a creation", {std::nullopt}, true, "no_send"},
        {"two empty slots for a creation", {std::nullopt, std::nullopt}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSession s(sendScene(c.sends, [&](simlogic::Model& m) { m.application.locale = c.locale; }));
        ASSERT_TRUE(s.rig.pair);
        auto adapter = SendRemovalSagaAdapter::initForPlan(sendPlan(c.creation ? creationStep(s) : removalStep(s)));
        ASSERT_TRUE(adapter);
        // The adapter is called directly here, without SendSession::run, so the gate-holding
        // request has to come from this object.
        testsupport::GateHoldingRequest saga;
        auto before = adapter->captureBeforeState(adapter->forward, *s.rig.cache, *s.rig.registry, {});
        // The returned state, the footprint and the pair must be present or absent together; a
        // refused read leaves no partial record for a later step to rely on.
        EXPECT_EQ(before.has_value(), c.value.has_value());
        EXPECT_EQ(adapter->footprint.has_value(), c.value.has_value());
        EXPECT_EQ(adapter->pair.has_value(), c.value.has_value());
        // The checks above do not end the test when they fail, so this guard keeps the lines below
        // from dereferencing an empty optional.
        if (!before || !c.value) continue;
        EXPECT_EQ(before->value, *c.value);
        // Only an occupied slot has non-routing properties to record; a creation starts from an
        // empty slot and leaves this unset.
        EXPECT_EQ(adapter->checkedBeforeNonRouting.has_value(), !c.creation);
        if (!c.creation) {
            // The recorded check is the label in the interface's language, so the expected text
            // follows the locale of the case.
            const std::string postFader = c.locale == "ko" ? "\uD3EC\uC2A4\uD2B8 \uD398\uC774\uB354" : "Post Fader";
            EXPECT_EQ(*adapter->checkedBeforeNonRouting, std::vector<std::string>{postFader});
        }
    }
}

// ---- Ignored presses and refusals ----

TEST(SendRemovalSagaLive, AnIgnoredSendItemIsNeverStateAAndTheForwardStepNeverRunsAgain) {
    // The fault is in the scene from the start, so it is the forward step's item press that gets
    // ignored.
    SendSession s(sendScene({stereoSend()}, [](simlogic::Model& m) {
        m.mixer.routingPopups.faults.push_back({simlogic::RoutingPopupFaultKind::leafIgnored, "", -25204});
    }));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = sendPlan(removalStep(s));
    SendRun executor(s, plan);
    auto outcome = s.run(plan, executor);
    EXPECT_NE(outcome.state, SagaState::completed);
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].executionResult);
    EXPECT_NE(outcome.journal[0].executionResult->state, StepResultState::stateA);
    EXPECT_EQ(s.dumpedSends()[0]["destination"], "Stereo Output");
    // The two flags separate trying from succeeding: the step was attempted, yet no effect was
    // recorded. The first alone is enough to bar the repeat below.
    EXPECT_TRUE(executor.adapter->attempted);
    EXPECT_FALSE(executor.adapter->effectRecorded());

    // The forward step again: refused with nothing pressed, and no before-state any more.
    testsupport::GateHoldingRequest saga;
    const auto presses = s.presses();
    EXPECT_EQ(executor.production.executeStep(plan.steps[0]),
              (StepResult{StepResultState::stateC, false, "Send was already attempted"}));
    EXPECT_FALSE(executor.production.captureBeforeState(plan.steps[0]));
    EXPECT_EQ(s.presses(), presses);
}

TEST(SendRemovalSagaLive, AnInverseWithoutEffectIsNotFullyCompensatedAndIsNeverRunTwice) {
    SendSession s(sendScene({stereoSend()}));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = sendPlan(removalStep(s));
    SendRun executor(s, plan);
    // Logic Pro ignores the restoring item press.
    executor.afterWrite[0] = [&] {
        // The forward removal has already succeeded when this runs, so the ignored press falls on
        // the inverse that the cancellation brings about.
        s.journal->requestCancellation("send-1");
        s.fault(simlogic::RoutingPopupFaultKind::leafIgnored);
    };
    auto outcome = s.run(plan, executor);
    EXPECT_NE(outcome.state, SagaState::fullyCompensated);
    ASSERT_EQ(executor.executed.size(), 2u);
    EXPECT_NE(executor.results[1].state, StepResultState::stateA);
    // The inverse counts as used although it changed nothing, and Lead's slot stays empty as the
    // removal left it.
    EXPECT_TRUE(executor.adapter->inverseConsumed);
    EXPECT_EQ(s.dumpedSends(), json::array({nullptr}));

    testsupport::GateHoldingRequest saga;
    const auto presses = s.presses();
    // Replays the very step the saga ran as its inverse. The slot is still empty, so the refusal
    // comes from the spent inverse and not from a change in the scene.
    EXPECT_EQ(executor.production.executeStep(executor.executed[1]),
              (StepResult{StepResultState::stateC, false, "Owned empty send is no longer current"}));
    EXPECT_EQ(s.presses(), presses);
}

TEST(SendRemovalSagaLive, ASlotChangedByHandStopsTheStepBeforeAnyPress) {
    {
        // The emptied slot filled by hand before the removal's inverse.
        SendSession s(sendScene({stereoSend()}));
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendPlan(removalStep(s));
        SendRun executor(s, plan);
        std::size_t presses = 0;
        executor.afterWrite[0] = [&] { s.journal->requestCancellation("send-1"); };
        executor.beforeWrite[1] = [&] {
            s.armHandEdit(HandEdit::Kind::fillEmptySendSlot, "Bus 4");
            // Counted after the edit has landed, so anything the edit itself adds stays out of the
            // comparison.
            presses = s.presses();
        };
        auto outcome = s.run(plan, executor);
        EXPECT_NE(outcome.state, SagaState::fullyCompensated);
        ASSERT_EQ(executor.results.size(), 2u);
        EXPECT_EQ(executor.results[1], (StepResult{StepResultState::stateC, false, "Owned empty send is no longer current"}));
        EXPECT_EQ(s.presses(), presses);
        // A refusal before any press does not use up the inverse, unlike the ignored press in the
        // test above.
        EXPECT_FALSE(executor.adapter->inverseConsumed);
        EXPECT_EQ(s.dumpedSends()[0]["destination"], "Bus 4") << "the hand's send is kept";
    }
    {
        // A send slot added between the before-read and a creation.
        SendSession s(sendScene({std::nullopt}));
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendPlan(creationStep(s));
        SendRun executor(s, plan);
        std::size_t presses = 0;
        executor.beforeWrite[0] = [&] {
            s.armHandEdit(HandEdit::Kind::addSendSlot);
            presses = s.presses();
        };
        auto outcome = s.run(plan, executor);
        EXPECT_NE(outcome.state, SagaState::completed);
        ASSERT_EQ(executor.results.size(), 1u);
        EXPECT_EQ(executor.results[0], (StepResult{StepResultState::stateC, false, "Before send footprint changed"}));
        EXPECT_EQ(s.presses(), presses);
        // The footprint is compared again before the step is marked as attempted, so a changed
        // slot count stops it without spending the attempt.
        EXPECT_FALSE(executor.adapter->attempted);
        // Two nulls: the original empty slot and the one added by hand, with no send created in
        // either.
        EXPECT_EQ(s.dumpedSends(), json::array({nullptr, nullptr}));
    }
}

// An approved repair that answers its before-write proof as told and records what it was asked.
struct BeforeWriteRepair final : SendRemovalApprovedRepair {
    // The one answer a test varies. It decides what checkSendBeforeWrite returns, while the other
    // overrides are fixed.
    bool holds = true;
    struct Asked {
        Pair pair;
        OutputAssignment current;
        RequiredBeforeState observed;
    };
    std::vector<Asked> asked;
    // Fixed answers: the optional results are empty and the send checks agree, so a refusal in the
    // test can be traced to checkSendBeforeWrite.
    std::optional<SendGoal> sendGoalForStep(const SagaStep&) override { return std::nullopt; }
    std::size_t nameGoalCount() const override { return 0; }
    bool hasCanonicalSendTask() const override { return false; }
    bool hasSendTask() const override { return true; }
    bool resolveSendTarget(const Pair&) override { return true; }
    bool readNameGoalEvidence(bool, bool) override { return true; }
    std::optional<SendReadCustody> readSendInputCustody(const Pair&, const Control&, const OutputAssignment&,
                                                        const std::optional<Change>&,
                                                        const std::optional<RequiredBeforeState>&) override {
        return std::nullopt;
    }
    bool acceptsSendStrip(const AXMixerStripBinding::Binding&) override { return true; }
    bool checkSendNameContinuity(const Renewal&) override { return true; }
    std::optional<Pair> sendBeforeReadPair(const std::string&, const AXMixerStripBinding::Binding&) override {
        return std::nullopt;
    }
    bool prepareSendInputPeerHeaders(const Pair&) override { return true; }
    bool checkSendWriteFootprint(const Change&) override { return true; }
    bool checkSendBeforeWrite(const Pair& pair, const Control&, const OutputAssignment& current,
                              const RequiredBeforeState& observed) override {
        // Recorded before answering, so a refused question is counted as well. The values are
        // copied and can be inspected after the call has returned.
        asked.push_back({pair, current, observed});
        return holds;
    }
};

TEST(SendRemovalSagaLive, AnApprovedRepairProvesItsSendInTheBeforeStateAndARefusalIsNeverReadAgain) {
    for (bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "the repair's proof holds" : "the repair refuses");
        SendSession s(sendScene({stereoSend()}));
        ASSERT_TRUE(s.rig.pair);
        // Read at ordinal 1, the same slot that removalStep names; the step and the control must
        // describe one send.
        const auto control = AXLogicProElements::assignedSendControl(s.rig.pair->strip.strip, 1, s.rig.sim.logic.ax);
        ASSERT_TRUE(control);
        auto repair = std::make_shared<BeforeWriteRepair>();
        repair->holds = holds;
        // Built directly and not through initForPlan, because this constructor takes the approved
        // repair along with the control.
        SendRemovalSagaAdapter adapter(removalStep(s), *control, repair);
        testsupport::GateHoldingRequest saga;
        const auto first = adapter.captureBeforeState(adapter.forward, *s.rig.cache, *s.rig.registry, {});
        EXPECT_EQ(first.has_value(), holds);
        EXPECT_EQ(adapter.footprint.has_value(), holds) << "a refused read records no custody";
        ASSERT_EQ(repair->asked.size(), 1u);
        // Asked with the pair, the destination and the census and mode checks the before-read just took.
        const auto& asked = repair->asked.front();
        EXPECT_TRUE(asked.pair.strip == s.rig.pair->strip);
        EXPECT_EQ(asked.current, OutputAssignment::stereoOutput());
        EXPECT_EQ(asked.observed.nonRoutingChecks, std::vector<std::string>{"Post Fader"});
        // The census is taken afresh here and must equal the one handed to the repair, which holds
        // because the before-read leaves the slots as they were.
        EXPECT_EQ(asked.observed.footprint, AXLogicProElements::sendSlotCensus(s.rig.pair->strip.strip, s.rig.sim.logic.ax));

        const auto presses = s.presses();
        const auto again = adapter.captureBeforeState(adapter.forward, *s.rig.cache, *s.rig.registry, {});
        EXPECT_EQ(again.has_value(), holds);
        // While the proof holds, a second read asks again and makes two questions. After a refusal
        // the adapter answers by itself, so the count stays at one.
        EXPECT_EQ(repair->asked.size(), holds ? 2u : 1u);
        if (!holds) {
            EXPECT_EQ(s.presses(), presses) << "nothing is read or pressed after the refusal";
        }
        // Reading a before-state, once or twice, must not count as an attempt, or the write that
        // follows would be refused.
        EXPECT_FALSE(adapter.attempted);
    }
}

// ---- The Mixer tool under the saga's held pair ----

TEST(SendRemovalSagaLive, TheMixerToolCreatesWithTheSagasHeldPairWhenNoPairIsRetained) {
    SendSession s(sendScene({std::nullopt}));
    ASSERT_TRUE(s.rig.pair);
    s.rig.cache->isolated([](StateCache::Isolated& state) { state.sessionReports.clear(); }); // nothing retained
    // The same request as creationStep, but shaped as a tool call with the target reference inside
    // the parameters.
    const json params{{"target_ref", s.rig.stripReference},
                      {"ordinal", 0},
                      {"destination", kStereo},
                      {"expected_current", kNoSend},
                      {"replace_existing", false}};
    auto runtime = MixerDispatcher::Runtime::live(s.dependencies);
    testsupport::GateHoldingRequest saga;
    {
        const auto presses = s.presses();
        auto unbound = json::parse(MixerDispatcher::handle("set_send_output_verified", params, *s.rig.router, runtime).text);
        // With neither a retained pair nor a bound one, the tool has nothing to prove the strip by
        // and must stop before pressing.
        EXPECT_EQ(unbound["error"], "stale_snapshot") << unbound;
        EXPECT_EQ(unbound["hint"], "Fresh-empty creation requires its retained original-header association; acquire a "
                                   "fresh selected-source inspection.");
        EXPECT_EQ(s.presses(), presses);
    }
    // This scope is the one difference between the two calls: parameters, runtime and gate request
    // are the same. It holds a copy of the rig's pair and stays bound until the test ends, so the
    // unbound call has to come first.
    SagaExecution::sagaSendHeldPair::Scope held(std::make_shared<SendRemovalSagaAdapter::Pair>(*s.rig.pair));
    auto bound = json::parse(MixerDispatcher::handle("set_send_output_verified", params, *s.rig.router, runtime).text);
    EXPECT_EQ(bound["state"], "A") << bound;
    EXPECT_EQ(s.dumpedSends()[0]["destination"], "Stereo Output");
}

} // namespace
} // namespace corvane::sendremovaltest
