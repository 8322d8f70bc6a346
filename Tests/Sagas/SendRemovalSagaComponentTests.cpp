// The send removal saga adapter in parts: which steps it owns, the deadline of its child trace context,
// the dispatch scope (what its three sinks keep and pass on, which custody values the write sees, and
// that a value bound as absent hides an enclosing one), and the approved repair's pre-Send and inverse
// branches against a repair stand-in. The Mixer tool stands in as a recording command.

#include <gtest/gtest.h>

#include <memory>

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Sagas/InputBusSagaRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::sendremovalparts {
namespace {

using inputsagatest::InputSagaRig;
using json = nlohmann::json;
using AC = AccessibilityChannel;
using Adapter = SendRemovalSagaAdapter;
namespace Observers = SendChangeObservers;

// Destinations come in two forms in this suite. A forward step carries an object with a kind, such
// as this one, while an inverse carries a plain string such as "stereo_output". The ownership test
// relies on the difference, so swapping one form for the other changes what a case proves.
const json kNoSend{{"kind", "no_send"}};
const json kStereo{{"kind", "stereo_output"}};
json bus(int n) { return {{"kind", "bus"}, {"number", n}}; }

// Builds a forward step in the shape the adapter recognises. The expected inverse names the same
// operation, so the tests make an inverse by copying this step and overwriting its destination
// alone; ordinal, expected_current and replace_existing stay as they were.
SagaStep partStep(json destination, json expected, std::int64_t ordinal, bool replace) {
    SagaStep s;
    s.operationID = OperationID::mixerSetSendOutputVerified;
    s.targetRef = TargetReference{"mix_1"};
    s.params = {{"ordinal", ordinal},
                {"destination", std::move(destination)},
                {"expected_current", std::move(expected)},
                {"replace_existing", replace}};
    s.expectedInverse = {OperationID::mixerSetSendOutputVerified, "destination"};
    return s;
}
SagaStep removal() { return partStep(kNoSend, kStereo, 1, true); }
// A creation uses ordinal 0, expects no send and replaces nothing. The ordinal is part of what
// makes it a creation: the same parameters at ordinal 1 give no adapter at all, as the ownership
// test shows.
SagaStep creation() { return partStep(kStereo, kNoSend, 0, false); }
// Plans a change from stereo output to bus 4. The sink test depends on both ends: an observation
// that starts at bus 2 or ends at bus 5 is not this step's change.
SagaStep replacement() { return partStep(bus(4), kStereo, 1, true); }
SagaPlan partPlan(SagaStep step) { return SagaPlan{{std::move(step)}, "k", std::nullopt, std::nullopt}; }

// The original strip is passed apart from the pair so that a test can build a renewal whose header
// is one track's and whose strip is another's. Passing pair.strip gives the matching case.
AC::OriginalHeaderSourceRenewal renewalOf(const Adapter::Pair& pair, const AXMixerStripBinding::Binding& original) {
    return AC::OriginalHeaderSourceRenewal{pair, 0, original, pair.track, nullptr, {}};
}

// A recorded removal standing in for an observed one where only its presence matters.
AC::RemovedSendObservation removalStandIn() {
    // The binding wraps an empty accessibility element, so this observation must not be resolved
    // against a strip. It serves tests that store it straight into adapter->removal, which
    // bypasses the sink and its strip comparison.
    AXTrackBinding::Binding track(AXElement(), AXElement(), "doc", AXLogicProElements::Runtime{}, nullptr, nullptr);
    const Adapter::Pair p{track, AXMixerStripBinding::Binding{}, "Lead"};
    return {renewalOf(p, p.strip), {}, {}, OutputAssignment::stereoOutput(), {}, {}};
}

// The order of the last two arguments matters: the destination seen before the change comes first,
// the one seen after it second. Swapping them would describe bus 4 to stereo output, which the
// replacement step does not plan.
AC::ChangedSendObservation changedOn(const AC::OriginalHeaderSourceRenewal& source, OutputAssignment before,
                                     OutputAssignment after) {
    return {source, {}, {}, before, after, {}, {}};
}

// ---- Ownership ----

TEST(SendRemovalSagaOwnership, TheForwardStepAlwaysAndItsInverseOnlyOnceAnEffectIsRecorded) {
    struct Case {
        const char* name;
        SagaStep forward;
        std::string inverseDestination;
    };
    // The inverse destination is what the forward step expected to find, written as a string. A
    // replacement from stereo output to bus 4 therefore goes back to "stereo_output", and a
    // creation, which expected no send, goes back to "no_send".
    const std::vector<Case> cases{
        {"a removal", removal(), "stereo_output"},
        {"a creation", creation(), "no_send"},
        {"a replacement", replacement(), "stereo_output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = Adapter::initForPlan(partPlan(c.forward));
        ASSERT_TRUE(adapter);
        auto inverse = c.forward;
        inverse.params["destination"] = c.inverseDestination;
        // Three near misses, each with one thing wrong: the destination value, the target, or the
        // form of the destination. For the replacement case "bus:4" is the forward destination
        // itself written as a string, and it is still refused as an inverse.
        auto otherValue = inverse;
        otherValue.params["destination"] = "bus:4";
        auto otherTarget = inverse;
        otherTarget.targetRef = TargetReference{"mix_2"};
        auto objectValue = inverse;
        objectValue.params["destination"] = json{{"kind", c.inverseDestination}};
        EXPECT_TRUE(adapter->handlesStep(c.forward));
        // With no effect recorded even the correct inverse is refused, since there is nothing to
        // undo yet. The second loop below leaves the correct inverse out, because by then it has
        // become the one variant that is owned.
        for (const auto* step : {&inverse, &otherValue, &otherTarget, &objectValue}) EXPECT_FALSE(adapter->handlesStep(*step));
        adapter->removal = removalStandIn(); // any recorded effect makes the inverse owned
        EXPECT_TRUE(adapter->handlesStep(c.forward));
        EXPECT_TRUE(adapter->handlesStep(inverse));
        for (const auto* step : {&otherValue, &otherTarget, &objectValue}) EXPECT_FALSE(adapter->handlesStep(*step));
    }
    // A creation's parameters at ordinal 1 are no creation and have no expected destination.
    EXPECT_FALSE(Adapter::initForPlan(partPlan(partStep(kStereo, kNoSend, 1, false))));
    // Two identical removals are refused as well: the plan must hold a single send step, so a
    // duplicate is not folded into one.
    EXPECT_FALSE(Adapter::initForPlan(SagaPlan{{removal(), removal()}, "k", std::nullopt, std::nullopt}));
}

// ---- The step's trace context ----

TEST(SendRemovalSagaFrame, TheChildDeadlineIsTheEarlierOfTheCallersAndTheSendWritesOwnAndNeverLater) {
    const auto* spec = OperationRegistry::findSpec("logic_mixer", "set_send_output_verified");
    ASSERT_TRUE(spec);
    // The write's own limit is read from the registry instead of being written here, so the
    // expected deadlines follow a change of the operation's specification.
    const auto own = std::chrono::seconds(deadlineSeconds(spec->deadline));
    // A frozen clock lets the deadlines be compared for equality. It also shows that the child
    // reads its caller's clock: a deadline computed from the real steady clock would not land on
    // start plus a round number of seconds.
    const MonotonicInstant start = MonotonicInstant{} + std::chrono::hours(1);
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> parentDeadline; // from `start`; nothing: the parent has none
        MonotonicInstant expected;
    };
    // Without a parent deadline the limit is the smaller of the write's own and 25 seconds: an own
    // limit of 60 would give 25, one of 10 would give 10. With a parent deadline the 25 second cap
    // plays no part, so the second case expects the full own limit, which holds while that limit
    // is no longer than two hours.
    const std::vector<Case> cases{
        {"a parent 5 seconds from its end", std::chrono::seconds(5), start + std::chrono::seconds(5)},
        {"a parent far from its end", std::chrono::hours(2), start + own},
        {"a parent without a deadline", std::nullopt, start + std::min<std::chrono::seconds>(own, std::chrono::seconds(25))},
    };
    for (const auto& c : cases) {
        OperationTraceContext::Fields fields;
        fields.clock = [start] { return start; };
        if (c.parentDeadline) fields.deadline = start + *c.parentDeadline;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        // The binding lasts for one iteration. It must be gone before the context without a caller
        // is made below, otherwise that context would inherit this gate and deadline.
        OperationTraceContext::Binding parent(OperationTraceContext::make(std::move(fields)));
        auto child = Adapter::stepContext();
        ASSERT_TRUE(child->deadline()) << c.name;
        EXPECT_EQ(*child->deadline(), c.expected) << c.name;
        if (c.parentDeadline) {
            EXPECT_LE(*child->deadline(), start + *c.parentDeadline) << c.name;
        }
        EXPECT_TRUE(child->mutationGateAcquired()) << c.name;
        EXPECT_TRUE(child->ownsGate()) << c.name;
    }
    // Without a caller: at most 25 seconds away and no gate.
    auto lone = Adapter::stepContext();
    ASSERT_TRUE(lone->deadline());
    // This context uses the real clock, so equality is not possible. The comparison time is read
    // after the context was made, so a slow run can only loosen the bound and cannot make the
    // check fail.
    EXPECT_LE(*lone->deadline(), std::chrono::steady_clock::now() + std::chrono::seconds(25));
    EXPECT_FALSE(lone->ownsGate());
    EXPECT_FALSE(lone->mutationGateAcquired());
}

// ---- The dispatch scope ----

// Lead's pair and a renewal naming it (or Bass's strip under Lead's header).
struct ScopeRig {
    // The rig has to be declared before bass, because members are initialised in declaration order
    // and bass is looked up in the rig's simulation.
    InputSagaRig rig;
    std::optional<Adapter::Pair> bass = rig.sim.provenPair("Bass");

    // Both optionals are dereferenced without a check. A test must assert rig.pair before calling
    // this, and bass too if it passes false.
    AC::OriginalHeaderSourceRenewal renewal(bool sameStrip) const {
        return renewalOf(*rig.pair, sameStrip ? rig.pair->strip : bass->strip);
    }
};

// What the stand-in send output command saw while it ran.
struct SeenValues {
    // The flags start false and are set inside the command, so a command that does not run leaves
    // the positive expectations failing. The call count is what gives the negative ones their
    // meaning.
    bool heldPair = false;
    bool pairIsLead = false;
    bool required = false;
    bool control = false;
    bool stripCheck = false;
    bool renewal = false;
    bool peers = false;
    int calls = 0;
};

TEST(SendRemovalSagaScope, EachSinkKeepsOnlyTheHeldStripsPlannedChangeAndPassesOnExactlyThat) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair && f.bass);
    enum class Kind { created, changed, removed };
    struct Case {
        const char* name;
        SagaStep forward;
        Kind kind;
        bool sameStrip;
        // Creation and removal rows pass {} here, which yields an empty assignment and not these
        // defaults. That is harmless because before and after are read for Kind::changed alone.
        OutputAssignment before = OutputAssignment::stereoOutput();
        OutputAssignment after = OutputAssignment::busNumber(4);
        bool kept;
    };
    // The rows show how strict each sink is. A creation needs a creation step; a change needs a
    // replacement step and both of its ends, here stereo output to bus 4; a removal is kept
    // whatever the step's shape. All three also require the observed strip to be the held one, so
    // each kind has a row on another strip.
    const std::vector<Case> cases{
        {"a creation observed on the held strip", creation(), Kind::created, true, {}, {}, true},
        {"a creation observed for a removal step", removal(), Kind::created, true, {}, {}, false},
        {"a creation observed for a replacement step", replacement(), Kind::created, true, {}, {}, false},
        {"a creation on another strip", creation(), Kind::created, false, {}, {}, false},
        {"the planned change", replacement(), Kind::changed, true, OutputAssignment::stereoOutput(),
         OutputAssignment::busNumber(4), true},
        {"a change to another destination", replacement(), Kind::changed, true, OutputAssignment::stereoOutput(),
         OutputAssignment::busNumber(5), false},
        {"a change from another destination", replacement(), Kind::changed, true, OutputAssignment::busNumber(2),
         OutputAssignment::busNumber(4), false},
        {"a change for a removal step", removal(), Kind::changed, true, OutputAssignment::stereoOutput(),
         OutputAssignment::busNumber(4), false},
        {"the planned change on another strip", replacement(), Kind::changed, false, OutputAssignment::stereoOutput(),
         OutputAssignment::busNumber(4), false},
        {"a removal on the held strip", removal(), Kind::removed, true, {}, {}, true},
        {"a removal whatever the step's shape", replacement(), Kind::removed, true, {}, {}, true},
        {"a removal on another strip", removal(), Kind::removed, false, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = Adapter::initForPlan(partPlan(c.forward));
        ASSERT_TRUE(adapter);
        int outer = 0;
        // The enclosing sinks are bound before the dispatch, so the adapter's own sinks nest
        // inside them. The shared counter does not tell the kinds apart, which is enough because
        // each case publishes a single observation.
        Observers::CreatedSendObserverTaskLocal::Scope outerCreated(
            std::make_shared<Observers::CreatedSendObserver>([&](const AC::CreatedSendObservation&) { ++outer; }));
        Observers::ChangedSendObserverTaskLocal::Scope outerChanged(
            std::make_shared<Observers::ChangedSendObserver>([&](const AC::ChangedSendObservation&) { ++outer; }));
        Observers::RemovedSendObserverTaskLocal::Scope outerRemoved(
            std::make_shared<Observers::RemovedSendObserver>([&](const AC::RemovedSendObservation&) { ++outer; }));
        Adapter::Services services;
        // This runs inside the dispatch scope, so get() returns the adapter's sink and not the
        // enclosing one. The counter can therefore rise only if the adapter passes the observation
        // on.
        services.sendOutput = [&](const json&) {
            // The write publishes one observation to whatever sink is bound for its kind.
            if (c.kind == Kind::created) {
                const AC::CreatedSendObservation o{f.renewal(c.sameStrip), {}, {}, {}, {AC::SendMode::postFader, false, {}},
                                                   {}, {}, {}};
                (*Observers::CreatedSendObserverTaskLocal::get())(o);
            } else if (c.kind == Kind::changed) {
                (*Observers::ChangedSendObserverTaskLocal::get())(changedOn(f.renewal(c.sameStrip), c.before, c.after));
            } else {
                const AC::RemovedSendObservation o{f.renewal(c.sameStrip), {}, {}, OutputAssignment::stereoOutput(), {}, {}};
                (*Observers::RemovedSendObserverTaskLocal::get())(o);
            }
            return makeToolResult(R"({"success":true,"verified":true,"state":"A"})", false);
        };
        // The scope is run directly, without executeStep, so no pre-Send check takes part. Apart
        // from the held pair the optional custody values are absent, which leaves the sinks as the
        // one thing under test.
        Adapter::ForwardDispatch dispatch{*f.rig.pair, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, json::object()};
        adapter->runForwardDispatch(dispatch, services);
        // The kept observation must land in the field of its own kind, and the other two must stay
        // empty. For a rejected one all three are empty and effectRecorded() is false, so the
        // inverse would not become owned.
        EXPECT_EQ(adapter->effectRecorded(), c.kept);
        EXPECT_EQ(adapter->creation.has_value(), c.kept && c.kind == Kind::created);
        EXPECT_EQ(adapter->change.has_value(), c.kept && c.kind == Kind::changed);
        EXPECT_EQ(adapter->removal.has_value(), c.kept && c.kind == Kind::removed);
        EXPECT_EQ(outer, c.kept ? 1 : 0) << "the enclosing sink sees exactly what the adapter kept";
    }
}

TEST(SendRemovalSagaScope, TheWriteSeesTheCustodyAndAnAbsentValueHidesAnEnclosingOne) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair);
    // An enclosing caller bound every value of its own.
    SagaExecution::sagaSendRequiredBeforeState::Scope outerRequired(
        std::make_shared<SagaExecution::SendRequiredBeforeState>());
    SagaExecution::sagaSendCapturedControl::Scope outerControl(std::make_shared<Adapter::Control>());
    SagaExecution::sagaSendStripCheck::Scope outerCheck(
        std::make_shared<Adapter::StripCheck>([](const AXMixerStripBinding::Binding&) { return true; }));
    SagaExecution::sagaSendSourceRenewal::Scope outerRenewal(
        std::make_shared<AC::OriginalHeaderSourceRenewal>(f.renewal(true)));
    // The held pair is the one value that is not bound out here. That is why it must read as null
    // once the scope ends, while the five enclosing values must come back.
    SagaExecution::sagaSendPeerHeaders::Scope outerPeers(std::make_shared<std::vector<AXTrackBinding::Binding>>());
    struct Case {
        const char* name;
        SagaStep forward;
        bool required;
    };
    // The two steps differ in the required before-state: the removal gets one and must show it to
    // the write, while the creation has none and must hide the enclosing one. A scope that skipped
    // absent values instead of binding them would leak the outer value in the creation case.
    for (const Case& c : {Case{"a removal", removal(), true}, Case{"a creation", creation(), false}}) {
        SCOPED_TRACE(c.name);
        auto adapter = Adapter::initForPlan(partPlan(c.forward));
        SeenValues seen;
        json params;
        Adapter::Services services;
        services.sendOutput = [&](const json& p) {
            ++seen.calls;
            params = p;
            auto held = SagaExecution::sagaSendHeldPair::get();
            seen.heldPair = held != nullptr;
            // Both halves of the pair are compared, since a pair with the right strip under a
            // different track header would otherwise pass.
            seen.pairIsLead = held && held->strip == f.rig.pair->strip && held->track.equals(f.rig.pair->track);
            seen.required = SagaExecution::sagaSendRequiredBeforeState::get() != nullptr;
            seen.control = SagaExecution::sagaSendCapturedControl::get() != nullptr;
            seen.stripCheck = SagaExecution::sagaSendStripCheck::get() != nullptr;
            seen.renewal = SagaExecution::sagaSendSourceRenewal::get() != nullptr;
            seen.peers = SagaExecution::sagaSendPeerHeaders::get() != nullptr;
            return makeToolResult(R"({"success":true,"verified":true,"state":"A"})", false);
        };
        // What the pre-Send checks hand over for a plain plan.
        adapter->pair = *f.rig.pair;
        // These fields are filled by hand because no repair or earlier check runs here to supply
        // them. An empty footprint is still a present one, which is different from leaving the
        // optional unset.
        adapter->footprint = std::vector<SendSlotObservation>{};
        adapter->checkedBeforeNonRouting = std::vector<std::string>{"Post Fader"};
        // Holds the mutation gate while executeStep runs. It must stay alive until the step has
        // returned, so it is a named local and not a temporary.
        testsupport::GateHoldingRequest saga;
        Adapter::Services withCache = services;
        withCache.cache = f.rig.cache;
        withCache.registry = f.rig.registry;
        // The removal takes the whole path through executeStep, so its checks below also cover the
        // parameters and the result. For the creation the default StepResult is a placeholder that
        // is not examined.
        auto result = c.required ? adapter->executeStep(adapter->forward, withCache) : StepResult{};
        if (!c.required) {
            // A creation's re-read needs the live strip; the scope itself is run directly.
            Adapter::ForwardDispatch dispatch{*f.rig.pair, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
                                              json::object()};
            adapter->runForwardDispatch(dispatch, services);
        } else {
            EXPECT_EQ(result.state, StepResultState::stateA);
            EXPECT_TRUE(adapter->attempted);
            // The target is not among the step's own params; it is held in targetRef. Finding it
            // here shows that executeStep adds it to the parameters it hands to the write, next to
            // the unchanged ordinal and destination.
            EXPECT_EQ(params["target_ref"], "mix_1");
            EXPECT_EQ(params["ordinal"], 1);
            EXPECT_EQ(params["destination"], kNoSend);
        }
        EXPECT_EQ(seen.calls, 1);
        EXPECT_TRUE(seen.heldPair && seen.pairIsLead);
        EXPECT_EQ(seen.required, c.required);
        EXPECT_FALSE(seen.control) << "no captured control: bound as absent";
        EXPECT_FALSE(seen.stripCheck) << "a plain plan has no strip check";
        EXPECT_FALSE(seen.renewal);
        EXPECT_FALSE(seen.peers);
    }
    // Everything the scope bound is undone: the enclosing values are visible again.
    EXPECT_FALSE(SagaExecution::sagaSendHeldPair::get());
    // Each enclosing binding is still in scope here, so a null would mean that the dispatch scope
    // had cleared a value for good instead of restoring it on exit.
    EXPECT_TRUE(SagaExecution::sagaSendRequiredBeforeState::get());
    EXPECT_TRUE(SagaExecution::sagaSendCapturedControl::get());
    EXPECT_TRUE(SagaExecution::sagaSendStripCheck::get());
    EXPECT_TRUE(SagaExecution::sagaSendSourceRenewal::get());
    EXPECT_TRUE(SagaExecution::sagaSendPeerHeaders::get());
}

TEST(SendRemovalSagaScope, AWriteAnsweringWriteAttemptedFalseCrossesNoBoundary) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair);
    auto adapter = Adapter::initForPlan(partPlan(removal()));
    adapter->pair = *f.rig.pair;
    adapter->footprint = std::vector<SendSlotObservation>{};
    adapter->checkedBeforeNonRouting = std::vector<std::string>{"Post Fader"};
    Adapter::Services services;
    // The answer reports success and still says that nothing was attempted. The step result must
    // follow write_attempted here, so success by itself does not count as a crossed boundary.
    services.sendOutput = [](const json&) {
        return makeToolResult(R"({"state":"B","success":true,"write_attempted":false})", false);
    };
    testsupport::GateHoldingRequest saga;
    auto result = adapter->executeStep(adapter->forward, services);
    EXPECT_FALSE(result.writeBoundaryCrossed);
    // attempted records that the write command was called, whatever it then answered. It differs
    // from writeBoundaryCrossed, which is false for the same step.
    EXPECT_TRUE(adapter->attempted);
    // Not JSON: the envelope's own reading stands.
    EXPECT_EQ(adapter->completeSendDispatch(makeToolResult("not json", true)),
              SagaExecution::stepResultFromDispatchResponse(makeToolResult("not json", true),
                                                            OperationID::mixerSetSendOutputVerified));
}

// ---- The approved repair's branches ----

struct RepairStandIn final : SendRemovalApprovedRepair {
    // The switches default to passing, but goal and custody start absent. Without a goal no
    // adapter is built for an approved plan, and without custody the pre-Send checks refuse, so a
    // test that wants to get further must set both.
    std::optional<SendGoal> goal;
    std::size_t nameGoals = 0;
    bool canonical = false;
    bool sendTask = true;
    bool resolves = true;
    bool evidence = true;
    std::optional<SendReadCustody> custody;
    bool continuity = true;
    int resolveCalls = 0, evidenceCalls = 0, custodyCalls = 0, stripChecks = 0, continuityCalls = 0;
    // The two levels answer different questions. An empty outer optional means the custody read
    // did not run; an empty inner one means it ran and was given no required before-state.
    std::optional<std::optional<RequiredBeforeState>> custodyRequired;

    std::optional<SendGoal> sendGoalForStep(const SagaStep&) override { return goal; }
    std::size_t nameGoalCount() const override { return nameGoals; }
    bool hasCanonicalSendTask() const override { return canonical; }
    bool hasSendTask() const override { return sendTask; }
    bool resolveSendTarget(const Pair&) override {
        ++resolveCalls;
        return resolves;
    }
    bool readNameGoalEvidence(bool first, bool second) override {
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        ++evidenceCalls;
        return evidence;
    }
    std::optional<SendReadCustody> readSendInputCustody(const Pair&, const Control&, const OutputAssignment&,
                                                        const std::optional<Change>&,
                                                        const std::optional<RequiredBeforeState>& required) override {
        ++custodyCalls;
        custodyRequired = required;
        return custody;
    }
    // Accepts every strip and counts the calls. The count shows that the check bound for the write
    // really leads back to this repair and is not some other callable that returns true.
    bool acceptsSendStrip(const AXMixerStripBinding::Binding&) override {
        ++stripChecks;
        return true;
    }
    bool checkSendNameContinuity(const Renewal&) override {
        ++continuityCalls;
        return continuity;
    }
    std::optional<Pair> sendBeforeReadPair(const std::string&, const AXMixerStripBinding::Binding&) override {
        return std::nullopt;
    }
    bool prepareSendInputPeerHeaders(const Pair&) override { return true; }
    bool beforeWrite = true;
    int beforeWriteCalls = 0;
    bool checkSendBeforeWrite(const Pair&, const Control&, const OutputAssignment&, const RequiredBeforeState&) override {
        ++beforeWriteCalls;
        return beforeWrite;
    }
    bool footprint = true;
    int footprintCalls = 0;
    bool checkSendWriteFootprint(const Change&) override {
        ++footprintCalls;
        return footprint;
    }
};

TEST(SendRemovalSagaRepair, ThePreSendChecksRefuseBeforeAnyWriteAndHandTheCustodyOn) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair && f.bass);
    const Adapter::Pair lead = *f.rig.pair;
    // Bass is used on purpose. Its strip differs from Lead's, so comparing strips afterwards tells
    // whether the adapter took over the custody's pair or kept the one from the goal.
    const Adapter::Pair custodyPair = *f.bass; // the custody's renewed pair
    struct Case {
        const char* name;
        std::function<void(RepairStandIn&)> set;
        std::optional<std::string> refusal;
        int evidenceCalls;
        // This can be true for a refused step too. The custody's pair is adopted as soon as the
        // custody is read, and a later name check may still refuse.
        bool pairReplaced;
    };
    auto custody = [&](bool withRenewal) {
        SendRemovalApprovedRepair::SendReadCustody c{custodyPair, {}, std::nullopt, std::nullopt, std::nullopt};
        if (withRenewal) c.renewal = f.renewal(true);
        return c;
    };
    // Read together, the rows give the order of the checks. A canonical task first resolves its
    // target, and name goals without one read their evidence. The custody is read next. Last, a
    // canonical task whose custody brings no renewal reads the evidence after all. With canonical
    // set and evidence false, custody(false) gives one evidence call and a refusal, while
    // custody(true) gives no call and a write.
    const std::vector<Case> cases{
        {"no name goals", [&](RepairStandIn& r) { r.custody = custody(false); }, std::nullopt, 0, true},
        {"a canonical send task whose target no longer resolves",
         [](RepairStandIn& r) {
             // The target fails to resolve before the custody is read, so the evidence count stays
             // at 0 and the pair is still Lead's.
             r.nameGoals = 1;
             r.canonical = true;
             r.resolves = false;
         },
         "Approved name changed before Send", 0, false},
        {"name goals whose evidence no longer reads",
         [](RepairStandIn& r) {
             r.nameGoals = 1;
             r.evidence = false;
         },
         "Approved name changed before Send", 1, false},
        {"no Send input custody", [](RepairStandIn&) {}, "Checked Bus input prerequisites changed before Send", 0, false},
        {"a confirmed send task without a renewal and no name footprint",
         [&](RepairStandIn& r) {
             // The evidence is read late here, after the custody's pair was adopted. That is why
             // this refusal has a replaced pair, while the earlier evidence failure, with the same
             // single call, does not.
             r.nameGoals = 1;
             r.canonical = true;
             r.evidence = false;
             r.custody = custody(false);
         },
         "Approved name footprint unavailable before Send", 1, true},
        {"a confirmed send task whose custody renews the source",
         [&](RepairStandIn& r) {
             r.nameGoals = 1;
             r.canonical = true;
             r.evidence = false; // not read again
             r.custody = custody(true);
         },
         std::nullopt, 0, true},
        {"name goals read once when there is no canonical task",
         [&](RepairStandIn& r) {
             r.nameGoals = 1;
             r.custody = custody(false);
         },
         std::nullopt, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repair = std::make_shared<RepairStandIn>();
        // The goal must be in place before the adapter is built. It supplies the pair and the
        // captured control that are asserted below, and without it the factory returns nothing.
        repair->goal = SendRemovalApprovedRepair::SendGoal{lead, {}};
        c.set(*repair);
        auto adapter = Adapter::initForApprovedPlan(repair, partPlan(removal()));
        ASSERT_TRUE(adapter);
        ASSERT_TRUE(adapter->pair);
        ASSERT_TRUE(adapter->capturedControl);
        adapter->footprint = std::vector<SendSlotObservation>{};
        adapter->checkedBeforeNonRouting = std::vector<std::string>{"Post Fader"};
        int dispatched = 0;
        bool stripCheckBound = false, renewalBound = false;
        std::optional<Adapter::Pair> boundPair;
        Adapter::Services services;
        services.sendOutput = [&](const json&) {
            ++dispatched;
            // Calling the bound check from inside the write is what raises stripChecks to the
            // single call expected later. Testing the pointer alone would not show which check was
            // bound.
            if (auto check = SagaExecution::sagaSendStripCheck::get()) stripCheckBound = (*check)(lead.strip);
            renewalBound = SagaExecution::sagaSendSourceRenewal::get() != nullptr;
            if (auto held = SagaExecution::sagaSendHeldPair::get()) boundPair = *held;
            return makeToolResult(R"({"success":true,"verified":true,"state":"A","write_attempted":true})", false);
        };
        testsupport::GateHoldingRequest saga;
        auto result = adapter->executeStep(adapter->forward, services);
        // These two expectations come before the refusal branch because they hold for refused
        // cases as well, and they show how far the checks got before stopping.
        EXPECT_EQ(repair->evidenceCalls, c.evidenceCalls);
        EXPECT_EQ(adapter->pair->strip == custodyPair.strip, c.pairReplaced);
        if (c.refusal) {
            EXPECT_EQ(result, (StepResult{StepResultState::stateC, false, *c.refusal}));
            EXPECT_EQ(dispatched, 0);
            // A refusal before the write leaves attempted false, in contrast to a write that ran
            // and answered that it attempted nothing.
            EXPECT_FALSE(adapter->attempted);
            continue;
        }
        EXPECT_EQ(result.state, StepResultState::stateA);
        EXPECT_EQ(dispatched, 1);
        EXPECT_TRUE(adapter->attempted);
        EXPECT_TRUE(stripCheckBound) << "the repair's strip check is bound for the write";
        EXPECT_EQ(repair->stripChecks, 1);
        EXPECT_EQ(renewalBound, repair->custody && repair->custody->renewal.has_value());
        ASSERT_TRUE(boundPair);
        EXPECT_TRUE(boundPair->strip == custodyPair.strip) << "the custody's pair is the write's held pair";
        // The required before-state goes to the custody read only for a confirmed send task.
        ASSERT_TRUE(repair->custodyRequired);
        // Name goals alone are not enough: the last case has one but no canonical task, so its
        // custody read is still given an empty before-state.
        EXPECT_EQ(repair->custodyRequired->has_value(), repair->canonical);
    }
}

TEST(SendRemovalSagaRepair, TheReplacementInverseNeedsTheRepairsCustodyAndTheNameContinuity) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair && f.bass);
    const auto change = changedOn(f.renewal(true), OutputAssignment::stereoOutput(), OutputAssignment::busNumber(4));
    struct Case {
        const char* name;
        std::function<void(RepairStandIn&)> set;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"no custody", [](RepairStandIn&) {}, "Owned changed Send read continuity is unavailable"},
        {"a renewal without a continued change",
         [&](RepairStandIn& r) {
             // The custody is present and renews the source, which gets past the first refusal,
             // but its remaining optionals are empty. The inverse then has no continued change to
             // work from and stops with the second message.
             r.custody = SendRemovalApprovedRepair::SendReadCustody{*f.bass, {}, f.renewal(true), std::nullopt, std::nullopt};
         },
         "Owned changed Send effect continuity is unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repair = std::make_shared<RepairStandIn>();
        repair->goal = SendRemovalApprovedRepair::SendGoal{*f.rig.pair, {}};
        c.set(*repair);
        auto adapter = Adapter::initForApprovedPlan(repair, partPlan(replacement()));
        ASSERT_TRUE(adapter);
        // These two assignments stand for a forward write that already ran and was observed. The
        // recorded change is what makes the adapter own the inverse built below.
        adapter->attempted = true;
        adapter->change = change;
        auto inverse = adapter->forward;
        inverse.params["destination"] = "stereo_output";
        testsupport::GateHoldingRequest saga;
        EXPECT_EQ(adapter->executeStep(inverse, {}), (StepResult{StepResultState::stateC, false, c.refusal}));
        // A refused inverse is not used up and does not count as restored, so the adapter's state
        // still says that the change stands.
        EXPECT_FALSE(adapter->inverseConsumed);
        EXPECT_FALSE(adapter->restored);
    }

    // After a forward write that recorded the change, a failed name-continuity proof is State B.
    for (const bool sendTask : {false, true}) {
        auto repair = std::make_shared<RepairStandIn>();
        repair->goal = SendRemovalApprovedRepair::SendGoal{*f.rig.pair, {}};
        repair->nameGoals = 1;
        repair->sendTask = sendTask;
        repair->continuity = false;
        auto adapter = Adapter::initForApprovedPlan(repair, partPlan(replacement()));
        ASSERT_TRUE(adapter);
        adapter->change = change;
        EXPECT_EQ(adapter->completeSendDispatch(makeToolResult(R"({"success":true,"verified":true,"state":"A"})", false)),
                  (StepResult{StepResultState::stateB, true, "Owned name continuity after Send is unverified"}));
        // Without a send task the continuity proof cannot be asked for, yet the result is the same
        // as when it was asked and failed: zero calls in the first run, one in the second.
        EXPECT_EQ(repair->continuityCalls, sendTask ? 1 : 0);
    }
}

// A forward change the Send confirmed is left unconfirmed when the repair's footprint shows something
// else moved with it; what the Send did not confirm, what was no change and the inverse are not asked.
TEST(SendRemovalSagaRepair, AConfirmedForwardChangeHoldsOnlyWhileTheRepairsFootprintDoes) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair);
    const auto change = changedOn(f.renewal(true), OutputAssignment::stereoOutput(), OutputAssignment::busNumber(4));
    const std::string confirmed = R"({"success":true,"verified":true,"state":"A","write_attempted":true})";
    const std::string unconfirmed = R"({"success":true,"verified":false,"state":"B","write_attempted":true})";
    // Reads the expected result from the same envelope through the shared parser. A case that
    // expects the Send's own answer therefore checks that the adapter added nothing to it.
    const auto answered = [](const std::string& text) {
        return SagaExecution::stepResultFromDispatchResponse(makeToolResult(text, false),
                                                             OperationID::mixerSetSendOutputVerified);
    };
    const StepResult refused{StepResultState::stateB, true, "Protected footprint changed after Send"};
    struct Case {
        const char* name;
        std::function<void(Adapter&)> record;
        std::string response;
        bool footprint;
        // The call count matters as much as the result. In the last three cases the footprint is
        // set to fail, so asking and ignoring the answer would give the right result but the wrong
        // count.
        int asked;
        std::optional<StepResult> result; // absent: the Send's own answer
    };
    // The repair is asked when three things hold together: a recorded change, a verified answer
    // and an inverse not yet consumed. Each of the last three rows breaks one of them, and only a
    // failed footprint in the fully matching case turns State A into State B.
    const std::vector<Case> cases{
        {"a confirmed change whose footprint holds", [&](Adapter& a) { a.change = change; }, confirmed, true, 1, {}},
        {"a confirmed change whose footprint moved", [&](Adapter& a) { a.change = change; }, confirmed, false, 1, refused},
        {"an unconfirmed change", [&](Adapter& a) { a.change = change; }, unconfirmed, false, 0, {}},
        {"a confirmed removal", [](Adapter& a) { a.removal = removalStandIn(); }, confirmed, false, 0, {}},
        {"the inverse of the change",
         [&](Adapter& a) {
             a.change = change;
             // This flag is how completeSendDispatch knows that the answer belongs to the inverse.
             // The recorded change is still there, so the change alone could not tell the two
             // directions apart.
             a.inverseConsumed = true;
         },
         confirmed, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repair = std::make_shared<RepairStandIn>();
        repair->goal = SendRemovalApprovedRepair::SendGoal{*f.rig.pair, {}};
        repair->footprint = c.footprint;
        auto adapter = Adapter::initForApprovedPlan(repair, partPlan(replacement()));
        ASSERT_TRUE(adapter);
        c.record(*adapter);
        EXPECT_EQ(adapter->completeSendDispatch(makeToolResult(c.response, false)), c.result.value_or(answered(c.response)));
        EXPECT_EQ(repair->footprintCalls, c.asked);
    }
}

TEST(SendRemovalSagaRepair, AnApprovedPlanNeedsExactlyOneSendStepWithASendGoal) {
    ScopeRig f;
    ASSERT_TRUE(f.rig.pair);
    auto repair = std::make_shared<RepairStandIn>();
    EXPECT_FALSE(Adapter::initForApprovedPlan(repair, partPlan(removal()))) << "no send goal";
    repair->goal = SendRemovalApprovedRepair::SendGoal{*f.rig.pair, {}};
    EXPECT_TRUE(Adapter::initForApprovedPlan(repair, partPlan(removal())));
    // The repair now has a goal that would suit either step, so the refusal comes from the count
    // of send steps and not from a missing goal.
    EXPECT_FALSE(Adapter::initForApprovedPlan(repair, SagaPlan{{removal(), creation()}, "k", std::nullopt, std::nullopt}));
    // A null repair gives no adapter instead of falling back to the behaviour of a plain plan,
    // even though the same plan is valid for initForPlan.
    EXPECT_FALSE(Adapter::initForApprovedPlan(nullptr, partPlan(removal())));
}

} // namespace
} // namespace corvane::sendremovalparts
