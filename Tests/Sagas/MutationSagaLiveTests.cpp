// Whole saga runs on a simulated Logic Pro through the production executor: a plan that completes,
// writes the application ignores (forward and undo), a fader moved by hand behind the saga's back,
// and journal cancellations, each judged by the dumped scene and by the response the run earns.

#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Sagas/Engine/SagaRouteAvailability.hpp"
#include "Sagas/SagaLiveHost.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

using nlohmann::json;
using States = std::vector<SagaState>;

// The production executor with hooks after the Nth write, for changes that land between steps.
struct HookedExecutor final : SagaStepExecutor {
    // Held by reference, so the wrapped executor must outlive this one; LiveSaga ensures that by
    // declaring surface before executor.
    SagaStepExecutor& base;
    // Keyed by the zero-based count of executeStep calls: afterWrite[0] fires after the first step
    // executed, before the saga sees its result.
    std::map<int, std::function<void()>> afterWrite;
    int writes = 0;
    explicit HookedExecutor(SagaStepExecutor& b) : base(b) {}
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override { return base.captureBeforeState(step); }
    StepResult executeStep(const SagaStep& step) override {
        // The result is taken before the hook runs, so a hook cannot alter what this step reports,
        // only what later reads and writes meet. The count advances even when no hook matches.
        auto result = base.executeStep(step);
        if (auto hook = afterWrite.find(writes++); hook != afterWrite.end()) hook->second();
        return result;
    }
};

// A fresh, empty home and temporary directory for one run; whatever the run leaves there is reported.
struct SagaLiveScratch {
    // The process id separates test processes running side by side, since an unseeded rand() gives
    // each the same sequence; rand() separates runs within one process.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("saga-live-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    // Member initializers run before the constructor body, so the old values are saved before
    // setenv replaces them. The null check is needed because a std::string cannot be built from a
    // null pointer.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    SagaLiveScratch() {
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "tmp");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    }
    ~SagaLiveScratch() {
        ::setenv("HOME", oldHome.c_str(), 1);
        // An empty saved value stands for a variable that was not set, so it is removed again
        // instead of being left defined as empty.
        if (oldTmp.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", oldTmp.c_str(), 1);
        // The error_code overload reports a failed removal instead of throwing, which inside a
        // destructor would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    bool untouched() const {
        return std::filesystem::is_empty(root / "home") && std::filesystem::is_empty(root / "tmp");
    }
};

// Member order matters: scratch comes first so that HOME and TMPDIR are redirected before the host
// is built and restored only after all else is destroyed. A step passes from saga through executor
// and surface to production, each layer declared after the one it refers to.
struct LiveSaga {
    SagaLiveScratch scratch;
    SagaRoutesHost host;
    std::string bass = host.issue(0, "Bass");
    std::string keys = host.issue(1, "Keys");
    // One journal serves the claim, the run and any cancellation request; a request made on
    // another instance would not reach the run.
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    ProductionSagaStepExecutor production = SagaStepRoutes::makeProductionExecutor(host.dependencies, {});
    int refreshes = 0;
    // Counts the surface's refresh callbacks, so a test can tell how many steps caused one.
    SagaSurfaceStepExecutor surface{production, [this] { ++refreshes; }};
    HookedExecutor executor{surface};
    MutationSaga saga{host.registry, true, std::nullopt, sagaRouteAvailability(host.router)};

    // Looked up from the scene on each call; the tests build element paths such as
    // "track/<id>/mute" from it.
    int keysID() { return host.track("Keys").id; }
    int bassID() { return host.track("Bass").id; }
    SagaStep volume(double value) {
        auto step = SagaRoutesHost::step(OperationID::mixerSetVolume, bass, {{"value", value}});
        // Undo is the same operation with its "value" argument changed, which is how Bass can
        // return to -45 after a write of 0.25.
        step.expectedInverse = {OperationID::mixerSetVolume, "value"};
        return step;
    }
    // Works for mute and solo alike, but always on Keys, while volume() always targets Bass, so
    // undoing one never disturbs the other's track.
    SagaStep toggle(OperationID operation, bool enabled) {
        auto step = SagaRoutesHost::step(operation, keys, {{"enabled", enabled}});
        step.expectedInverse = {operation, "enabled"};
        return step;
    }
    // Every plan shares the key "live-1", which cancellation and storedOutcome use as well. Reuse
    // across runs is harmless because each LiveSaga has its own journal.
    SagaPlan plan(std::vector<SagaStep> steps) { return SagaPlan{std::move(steps), "live-1", std::nullopt, std::nullopt}; }

    // As the system tool runs it: the key claimed first, the run inside a context holding the gate.
    SagaOutcome run(const SagaPlan& plan, bool claim = true) {
        // Pass false when the test has already claimed the plan itself.
        if (claim) {
            auto begun = journal->begin(plan);
            // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used
            // in a function that returns an outcome.
            EXPECT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        }
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        // The binding must be a named local: it has to stay in place until execute returns.
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        return saga.execute(plan, executor, {{}, false, nullptr, journal, {}});
    }
    json respond(const SagaPlan& plan, const SagaOutcome& outcome) {
        return json::parse(encodeSagaOutcomeResponse(plan, outcome).text);
    }
};

// The states passed through before the end state; a test appends the end it expects.
const States liveRunning{SagaState::draft, SagaState::validated, SagaState::awaitingConfirmation, SagaState::running};

TEST(MutationSagaLive, VolumeThenMuteCompletes) {
    LiveSaga live;
    ASSERT_EQ(live.host.track("Bass").volume, -45);
    const auto plan = live.plan({live.volume(0.25), live.toggle(OperationID::tracksMute, true)});
    auto outcome = live.run(plan);
    EXPECT_EQ(outcome.state, SagaState::completed);
    auto history = liveRunning;
    history.push_back(SagaState::completed);
    EXPECT_EQ(outcome.stateHistory, history);
    // The 0 to 1 argument maps linearly onto -96 to 6, so 0.25 gives -96 + 25.5 = -70.5; the
    // tolerance allows for the fader not landing exactly there.
    EXPECT_NEAR(live.host.track("Bass").volume, -96 + 0.25 * 102, 0.6);
    EXPECT_TRUE(live.host.track("Keys").mute);
    EXPECT_EQ(live.refreshes, 2);
    EXPECT_EQ(live.respond(plan, outcome).value("state", ""), "A");
    EXPECT_TRUE(live.scratch.untouched());
}

TEST(MutationSagaLive, AnIgnoredMuteIsUndoneOrReportedNeverVerified) {
    struct Case {
        const char* name;
        bool undoIgnored;
        SagaState end;
        double bassAfter;
    };
    const std::vector<Case> cases{{"volume restored", false, SagaState::fullyCompensated, -45},
                                  {"volume undo ignored too", true, SagaState::compensationFailed, -96 + 0.25 * 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSaga live;
        // The mute is the second step, so the volume write has already landed when it fails and
        // there is something to undo.
        live.host.sim.app().ignoreAction("track/" + std::to_string(live.keysID()) + "/mute", "AXPress");
        if (c.undoIgnored) {
            // Armed only after the first write. Set before the run, it would block the forward
            // volume change too, and Bass would stay at -45 instead of being stranded at -70.5.
            live.executor.afterWrite[0] = [&] {
                live.host.sim.app().ignoreAction("track/" + std::to_string(live.bassID()) + "/volume", "");
            };
        }
        const auto plan = live.plan({live.volume(0.25), live.toggle(OperationID::tracksMute, true)});
        auto outcome = live.run(plan);
        EXPECT_EQ(outcome.state, c.end);
        EXPECT_FALSE(live.host.track("Keys").mute);
        EXPECT_NEAR(live.host.track("Bass").volume, c.bassAfter, 0.6);
        // The ignored mute is journaled as well, so index 1 exists and carries the evidence
        // checked below.
        ASSERT_EQ(outcome.journal.size(), 2u);
        ASSERT_TRUE(outcome.journal[1].verificationEvidence.has_value());
        EXPECT_NE(outcome.journal[1].verificationEvidence->disposition, VerificationDisposition::applied);
        EXPECT_NE(live.respond(plan, outcome).value("state", ""), "A");
        EXPECT_TRUE(live.scratch.untouched());
    }
}

TEST(MutationSagaLive, AFaderMovedByHandIsLeftAloneAndTheRunIsUncertain) {
    LiveSaga live;
    using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
    const auto keysMute = "track/" + std::to_string(live.keysID()) + "/mute";
    // The user pulls Bass down right after the saga mutes Keys; then the solo is ignored.
    ASSERT_TRUE(live.host.sim.app().armHandEdit({HandEdit::Kind::moveFader, "Bass", "", -20, keysMute, 1, 0}));
    // The ignored solo is what sends the run into undoing the first two steps.
    live.host.sim.app().ignoreAction("track/" + std::to_string(live.keysID()) + "/solo", "AXPress");
    const auto plan = live.plan({live.volume(0.25), live.toggle(OperationID::tracksMute, true),
                                 live.toggle(OperationID::tracksSolo, true)});
    auto outcome = live.run(plan);
    // The saga wrote -70.5 but finds -20 when it comes to undo, so it cannot claim a full
    // rollback. Restoring blindly would have left -45.
    EXPECT_EQ(outcome.state, SagaState::rollbackUncertain);
    EXPECT_EQ(live.host.track("Bass").volume, -20); // never overwritten
    EXPECT_FALSE(live.host.track("Keys").mute);     // the mute still showed the saga's value: undone
    ASSERT_EQ(outcome.journal.size(), 3u);
    ASSERT_TRUE(outcome.journal[0].compensationEvidence.has_value());
    EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::uncertain);
    EXPECT_EQ(live.respond(plan, outcome).value("state", ""), "B");
}

TEST(MutationSagaLive, JournalCancellationBeforeAndDuringTheRun) {
    {
        LiveSaga live;
        const auto plan = live.plan({live.volume(0.25), live.toggle(OperationID::tracksMute, true)});
        // Claimed here rather than in run(), so that the cancellation can be requested under the
        // plan's key before execution starts.
        auto begun = live.journal->begin(plan);
        ASSERT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        live.journal->requestCancellation("live-1");
        // Baseline for showing that the cancelled run pressed nothing; Bass is compared exactly
        // below because no write should have touched it.
        const auto presses = live.host.sim.presses();
        auto outcome = live.run(plan, false);
        EXPECT_EQ(outcome.state, SagaState::cancelled);
        EXPECT_TRUE(outcome.journal.empty());
        EXPECT_EQ(live.host.sim.presses(), presses);
        EXPECT_EQ(live.host.track("Bass").volume, -45);
    }
    {
        LiveSaga live;
        const auto plan = live.plan({live.volume(0.25), live.toggle(OperationID::tracksMute, true)});
        // The request arrives between the steps: the volume write has landed and must be undone,
        // and the mute never starts. The end is therefore fullyCompensated, not cancelled as
        // above, where nothing had been written.
        live.executor.afterWrite[0] = [&] { live.journal->requestCancellation("live-1"); };
        auto outcome = live.run(plan);
        EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
        ASSERT_EQ(outcome.journal.size(), 1u); // step 1 has no record
        EXPECT_NEAR(live.host.track("Bass").volume, -45, 0.6);
        EXPECT_FALSE(live.host.track("Keys").mute);
    }
}

TEST(MutationSagaLive, PreflightRefusalsOnTheLiveHost) {
    using Code = PreflightIssue::Code;
    LiveSaga live;
    const auto mute = live.toggle(OperationID::tracksMute, true);
    // Five copies of one step proceed, so repetition alone is no issue; the sixth brings the
    // budget refusal, and that is the only issue reported.
    EXPECT_EQ(live.saga.preflight(live.plan(std::vector<SagaStep>(5, mute))).verdict, PreflightVerdict::proceed);
    EXPECT_EQ(live.saga.preflight(live.plan(std::vector<SagaStep>(6, mute))).issues,
              std::vector<PreflightIssue>{PreflightIssue::deadlineBudget(300, 300)});

    MutationSaga disabled{live.host.registry, false, std::nullopt, sagaRouteAvailability(live.host.router)};
    EXPECT_EQ(disabled.preflight(live.plan({mute})).issues,
              std::vector<PreflightIssue>{PreflightIssue::forPlan(Code::featureDisabled)});

    // A router without the Accessibility channel: every step's route is unavailable.
    MutationSaga unrouted{live.host.registry, true, std::nullopt, sagaRouteAvailability(std::make_shared<ChannelRouter>())};
    // Preflight does not stop at the first bad step: each gets its own issue, in plan order, with
    // its index and operation.
    EXPECT_EQ(unrouted.preflight(live.plan({live.volume(0.5), mute})).issues,
              (std::vector<PreflightIssue>{
                  PreflightIssue::forOperation(Code::routeUnavailable, 0, OperationID::mixerSetVolume),
                  PreflightIssue::forOperation(Code::routeUnavailable, 1, OperationID::tracksMute)}));
    const auto presses = live.host.sim.presses();
    // execute refuses on its own, without a prior preflight call. It is handed the working
    // executor, so the unchanged press count shows that no step was attempted. The run never
    // leaves draft, and nothing is stored under its key.
    auto refused = unrouted.execute(live.plan({mute}), live.executor, {});
    EXPECT_EQ(refused.state, SagaState::draft);
    EXPECT_EQ(live.host.sim.presses(), presses);
    EXPECT_FALSE(unrouted.storedOutcome("live-1").has_value());
}

} // namespace
} // namespace corvane
