// The value routes of a verified plug-in operation on a simulated Logic Pro (virtual time): the slider
// rollback (single and repeated writes, from a read after-state only), the slider write by one
// AXValue or by the increment walk against sliders that set exactly, quantise, refuse, ignore, step,
// stall or run away, the two-reading slider read, and the Controls-view checkbox write. A write that
// did not land is never reported verified, and no inverse is sent from an after-state nobody read.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "ControlsView/ControlsViewFixture.hpp"
#include "Corvane/Accessibility/Plugins/ControlsViewCheckboxWrite.hpp"
#include "Corvane/Accessibility/Plugins/PluginSliderStep.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterReads.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterWrite.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using nlohmann::json;
using simlogic::PluginSliderBehaviour;
using simlogic::PluginSliderWrites;

// The Compressor's Threshold as a 0...100 slider showing percent, starting at 30.
PluginSliderBehaviour thresholdSlider(PluginSliderWrites writes, double quantum = 1, int stallAfter = 0) {
    // The bounds and the starting value set by the callers leave room on both sides, so a walk can
    // be seen to go up, down or run into an end.
    PluginSliderBehaviour s;
    s.min = 0;
    s.max = 100;
    s.display = {"%", 0, 100, 0};
    s.writes = writes;
    // The size of one step or of the rounding grid, depending on the write behaviour. With
    // quantise and 5 a write of 31 lands on 30; with unit and 10 a write aimed at 30 only takes 60
    // to 50.
    s.quantum = quantum;
    // How many steps a stalling slider still makes before it stops moving. With 1 and a quantum of
    // 10, a walk down from 60 reaches 50 and its second write changes nothing.
    s.stallAfter = stallAfter;
    return s;
}

// Places the behaviour on insert 1 of the first mixer slot. SliderRig opens, reads and changes
// that same insert, so the index here must stay in step with the one used there.
simlogic::Model sliderScene(const PluginSliderBehaviour& behaviour, double start = 30) {
    auto m = openerScene();
    auto& compressor = m.mixer.slots.begin()->second.inserts[1];
    compressor.parameters["Threshold"] = start;
    compressor.sliders["Threshold"] = behaviour;
    return m;
}

// The Compressor's editor opened and its Threshold slider acquired; every AXValue write is counted,
// and the tails record what they were handed.
struct SliderRig {
    OpenerSim sim;
    ParameterRoute route;
    AcquiredSlider slider;
    // Shared with the hook installed in the constructor, so the count the tests read is the one
    // the hook raises.
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    // Payloads in the order the verified tail received them. An empty vector is how the tests
    // prove that a failed or refused operation was not reported as verified.
    std::vector<json> verified;
    ClosingTails tails;

    explicit SliderRig(const PluginSliderBehaviour& behaviour, double start = 30) : sim(sliderScene(behaviour, start)) {
        // Keeps the simulator's own setter so the hook can count and then pass the write on
        // unchanged.
        auto set = sim.logic.ax.setAttributeValue;
        sim.logic.ax.setAttributeValue = [set, count = writes](const AXElement& e, std::string_view a, const AXValue& v) {
            // Counted before the setter runs, so a write the slider refuses still counts as one.
            // That is why the refusing cases expect 1 write and an unchanged value.
            if (a == "AXValue") ++*count;
            return set(e, a, v);
        };
        const std::string window = sim.openEditor(1);
        route.held = sim.held(1, kCompressor);
        route.window = sim.el(window);
        // The counting hook is already in place by now, so writes made through the route's runtime
        // reach the counter. Installing the hook after this line could leave them uncounted.
        route.runtime = sim.logic;
        route.operation = "logic_plugins.set_param_verified";
        route.targetIdentity = {{"track_index", 0}};
        route.param = "threshold";
        auto found = AXLogicProElements::findSliderByDescription(route.window, "Threshold", sim.logic.ax);
        // An ASSERT cannot be used in a constructor because it returns from the function, so the
        // failure is recorded here and the next line must cope with a missing slider by itself.
        EXPECT_TRUE(found && found->slider);
        slider = {route.window, found && found->slider ? *found->slider : AXElement(), "Threshold"};
        // The lambda holds the rig's address, so a rig must stay where it was built; a copied or
        // moved rig would go on recording into the first one.
        tails.verified = [this](json payload) {
            verified.push_back(payload);
            return HonestContract::encodeVerifiedV2(payload);
        };
        // Marks the payload instead of closing anything, which keeps the editor open for the
        // checks that follow the operation.
        tails.closeInPlace = [](json& payload) { payload["closed_in_place"] = true; };
    }
    // Reads the model itself and not the slider's accessibility value, so the tests compare
    // against what the slider really holds, not against what the code under test was shown. It
    // throws if the parameter is missing.
    double value() { return sim.app().snapshot().mixer.slots.begin()->second.inserts[1].parameters.at("Threshold"); }
    // Changes the model behind the slider's back; the hook does not see it, so it is not counted
    // as a write.
    void setValue(double v) {
        sim.app().mutate([v](simlogic::Model& m) { m.mixer.slots.begin()->second.inserts[1].parameters["Threshold"] = v; });
    }
};

// Turns a result into JSON text so that one comparison covers all four fields and a failure prints
// both sides in full. An absent optional becomes null, which keeps "nothing observed" apart from a
// value of 0.
std::string describe(const SliderRollback& r) {
    return json{{"attempted", r.attempted},
                {"succeeded", r.succeeded},
                {"observed", r.observed ? json(*r.observed) : json(nullptr)},
                {"walkOutcome", r.walkOutcome ? json(*r.walkOutcome) : json(nullptr)}}
        .dump();
}

// Builds an expected result in a single table cell. An empty observed value means the rollback
// claims no knowledge of where the slider ended.
SliderRollback rb(bool attempted, bool succeeded, std::optional<double> observed, std::optional<std::string> outcome) {
    return {attempted, succeeded, observed, std::move(outcome)};
}

// Each row starts the slider at one value, states what the earlier write's read-back saw, and then
// checks the reported result, the number of writes and the value really left. The report and the
// model are checked separately, so a rollback that claims too much fails even when the slider
// looks right.
TEST(PluginSliderRollback, WritesBackOnlyFromTheReadAfterStateAndProvesWhatItLeft) {
    const std::string single = kSliderAXValueWrite, walk = kSliderIncrementWalk;
    struct Case {
        const char* name;
        PluginSliderBehaviour behaviour;
        double current;                   // the slider's value when the rollback starts
        // Empty when the after-state was not read. A rollback needs this to match the slider's
        // present value: 59 against a slider at 60 means something else moved it, and writing 30
        // over that would destroy an unknown change.
        std::optional<double> lastObserved; // what the write's read-back saw
        double restore, tolerance;
        std::string method;
        // The most writes a walk may make. At 0 the walk ends as exhausted before its first write,
        // so attempted stays false; at 1 it goes from 60 to 50 and ends as exhausted with
        // attempted true.
        int budget;
        SliderRollback expected;
        // Includes refused and ignored writes, so it shows whether a write was tried and not
        // whether it worked.
        int writes;
        double left; // the slider's value afterwards
    };
    const auto exact = thresholdSlider(PluginSliderWrites::exact);
    // Moves one quantum towards the written value per write, so going back from 60 to 30 takes
    // three: 50, 40, 30.
    const auto stepping = thresholdSlider(PluginSliderWrites::unit, 10);
    // Restoring 31 on a grid of 5 leaves 30, which is 1 away: accepted with tolerance 1, not with
    // 0.5. A tolerance of -2 still accepts a walk that starts 1 away from its goal, with no write.
    // A failed single write reports the value it read back, while a failed walk reports no
    // observed value, only its outcome.
    const std::vector<Case> cases = {
        {"single write lands", exact, 60, 60, 30, 1, single, 1100, rb(true, true, 30, {}), 1, 30},
        {"restore already shown (single)", exact, 30, 30, 30, 1, single, 1100, rb(false, true, 30, {}), 0, 30},
        {"restore already shown (walk)", exact, 30, 30, 30, 0, walk, 10, rb(false, true, 30, {}), 0, 30},
        {"after-state never read", exact, 60, std::nullopt, 30, 1, single, 1100, rb(false, false, {}, {}), 0, 60},
        {"after-state never read (walk)", stepping, 60, std::nullopt, 30, 0, walk, 10, rb(false, false, {}, {}), 0, 60},
        {"slider moved since the read-back", exact, 60, 59, 30, 1, single, 1100, rb(false, false, {}, {}), 0, 60},
        {"refused write", thresholdSlider(PluginSliderWrites::refuse), 60, 60, 30, 1, single, 1100,
         rb(true, false, 60, {}), 1, 60},
        {"ignored write", thresholdSlider(PluginSliderWrites::ignore), 60, 60, 30, 1, single, 1100,
         rb(true, false, 60, {}), 1, 60},
        {"quantised within tolerance", thresholdSlider(PluginSliderWrites::quantise, 5), 60, 60, 31, 1, single, 1100,
         rb(true, true, 30, {}), 1, 30},
        {"quantised beyond tolerance", thresholdSlider(PluginSliderWrites::quantise, 5), 60, 60, 31, 0.5, single,
         1100, rb(true, false, 30, {}), 1, 30},
        {"walk steps back", stepping, 60, 60, 30, 0, walk, 10, rb(true, true, 30, "arrived"), 3, 30},
        {"walk within tolerance at once", stepping, 31, 31, 30, -2, walk, 10, rb(false, true, 31, "arrived"), 0, 31},
        {"walk budget 0", stepping, 60, 60, 30, 0, walk, 0, rb(false, false, {}, "budgetExhausted"), 0, 60},
        {"walk budget 1", stepping, 60, 60, 30, 0, walk, 1, rb(true, false, {}, "budgetExhausted"), 1, 50},
        {"walk on an ignoring slider", thresholdSlider(PluginSliderWrites::ignore), 60, 60, 30, 0, walk, 10,
         rb(true, false, {}, "noProgress"), 1, 60},
        {"walk on a refusing slider", thresholdSlider(PluginSliderWrites::refuse), 60, 60, 30, 0, walk, 10,
         rb(true, false, {}, "noProgress"), 1, 60},
        {"walk on a stalling slider", thresholdSlider(PluginSliderWrites::stall, 10, 1), 60, 60, 30, 0, walk, 10,
         rb(true, false, {}, "noProgress"), 2, 50},
        {"walk on a runaway slider", thresholdSlider(PluginSliderWrites::overshoot, 10), 60, 60, 30, 0, walk, 10,
         rb(true, false, {}, "overshot"), 2, 10},
        {"walk from a moved slider", stepping, 60, 55, 30, 0, walk, 10, rb(false, false, {}, {}), 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so the write count starts at 0 and no stall or changed value
        // carries over from the row before.
        SliderRig rig(c.behaviour, c.current);
        auto r = rollbackPluginSlider(rig.route, rig.slider, c.restore, c.lastObserved, c.tolerance, c.method, c.budget);
        EXPECT_EQ(describe(r), describe(c.expected));
        EXPECT_EQ(*rig.writes, c.writes);
        // Exact comparison holds here because every expected value is a whole number that the
        // slider reaches by whole steps.
        EXPECT_EQ(rig.value(), c.left);
    }
}

// Two separate reasons to hold back: the slider does not give the same value twice, or the
// operation no longer owns the right to change anything. Each must stop both write methods before
// their first write.
TEST(PluginSliderRollback, ASliderThatMovesBetweenReadsOrALostGateIsNeverWrittenBack) {
    for (bool gateLost : {false, true}) {
        SCOPED_TRACE(gateLost ? "mutation gate lost" : "slider drifting between reads");
        auto behaviour = thresholdSlider(PluginSliderWrites::exact);
        // Set only in the drifting pass, so that in the other pass the lost gate is the sole
        // possible cause of the refusal.
        if (!gateLost) behaviour.drift = 0.25;
        SliderRig rig(behaviour, 60);
        OperationTraceContext::Fields fields;
        fields.ownsGate = [gateLost] { return !gateLost; };
        // The binding makes these fields the current context for as long as it is in scope, so it
        // has to be alive around both rollback calls below.
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        for (const auto& method : {std::string(kSliderAXValueWrite), std::string(kSliderIncrementWalk)}) {
            // The last observed value is taken from the model at the moment of the call, so the
            // refusal cannot be put down to an old read-back.
            auto r = rollbackPluginSlider(rig.route, rig.slider, 30.0, rig.value(), 0, method, 10);
            EXPECT_FALSE(r.attempted) << method;
            EXPECT_FALSE(r.succeeded) << method;
        }
        // Checked after the loop, so the zero covers both methods on the same rig.
        EXPECT_EQ(*rig.writes, 0);
    }
}

// The first part of a result is its JSON text and the second its error flag. Text that is not
// valid JSON makes the parser throw, which fails the test.
json parsed(const TextResult& r) { return json::parse(r.first); }

// A complete request for the single write. It leaves the walk's target and budget at their
// defaults; walkRequest builds on it and sets them.
SliderWriteRequest axValueRequest(double requested, double tolerance) {
    SliderWriteRequest request;
    request.requested = requested;
    request.displayUnit = "%";
    request.sliderDescription = "Threshold";
    request.writeMethod = kSliderAXValueWrite;
    request.tolerance = tolerance;
    return request;
}

// Runs the whole write: before value, one AXValue write, read-back, and a rollback when the
// read-back is off. Both the answer and the slider's final value are checked, because a failure
// must also say truthfully whether it left a change behind.
TEST(VerifiedSliderWrite, OneAXValueWriteIsVerifiedOnlyWithinToleranceAndRolledBackOtherwise) {
    struct Case {
        const char* name;
        PluginSliderBehaviour behaviour;
        double requested, tolerance;
        const char* state;          // "A" or the failure code
        // Three states matter: true for a value written back, false for a rollback that wrote
        // nothing back, and absent when there was nothing to roll back, as after a success or when
        // no write took place.
        std::optional<bool> rolledBack; // absent: no rollback keys
        int writes;
        double left;
    };
    // On a grid of 2, 45 lands on 46. That is exactly 1 away, so tolerance 1 accepts it, while
    // 0.999 rejects it and a second write restores 30. The stepping slider only gets to 31 and
    // needs one write back. Jitter and drift stop the operation at the before value, so no write
    // is made; the two reads at 0.001 each leave the drifting slider at 30.002.
    const std::vector<Case> cases = {
        {"exact", thresholdSlider(PluginSliderWrites::exact), 45, 1, "A", {}, 1, 45},
        {"quantised to the tolerance's edge", thresholdSlider(PluginSliderWrites::quantise, 2), 45, 1, "A", {}, 1, 46},
        {"quantised a hair beyond it", thresholdSlider(PluginSliderWrites::quantise, 2), 45, 0.999, "readback_mismatch",
         true, 2, 30},
        {"refused", thresholdSlider(PluginSliderWrites::refuse), 45, 1, "ax_write_failed", false, 1, 30},
        {"ignored", thresholdSlider(PluginSliderWrites::ignore), 45, 1, "readback_mismatch", false, 1, 30},
        {"stepping slider", thresholdSlider(PluginSliderWrites::unit, 1), 45, 1, "readback_mismatch", true, 2, 30},
        {"jittering slider", [] { auto s = thresholdSlider(PluginSliderWrites::exact); s.jitter = 0.5; return s; }(), 45,
         1, "readback_unavailable", {}, 0, 30},
        {"drifting slider", [] { auto s = thresholdSlider(PluginSliderWrites::exact); s.drift = 0.001; return s; }(), 45,
         1, "readback_unavailable", {}, 0, 30.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SliderRig rig(c.behaviour);
        auto result = writeSliderParameter(rig.route, axValueRequest(c.requested, c.tolerance), rig.tails);
        auto j = parsed(result);
        // Wrapped in a string so that the text is compared; two bare character pointers would be
        // compared by address.
        if (std::string(c.state) == "A") {
            EXPECT_FALSE(result.second);
            EXPECT_EQ(j["state"], "A");
            // Must stop the test when it fails, since the next lines index the first element.
            ASSERT_EQ(rig.verified.size(), 1u);
            EXPECT_EQ(rig.verified[0]["observed_normalized"], c.left);
            // The cast to int matches a display without decimals, so 46.0 becomes "46 %". It works
            // because each accepted row lands on a whole number.
            EXPECT_EQ(rig.verified[0]["observed_display"], std::to_string(static_cast<int>(c.left)) + " %");
        } else {
            EXPECT_TRUE(result.second);
            EXPECT_EQ(j["state"], "C");
            EXPECT_EQ(j["error"], c.state);
            EXPECT_TRUE(rig.verified.empty()) << "a write that did not land is never verified";
            // The answer must admit an attempt even if the slider refused it; only rows with no
            // write at all may say false.
            EXPECT_EQ(j["write_attempted"], c.writes > 0);
        }
        // Checked on successes as well: a verified answer must not carry a rollback key.
        if (c.rolledBack) {
            EXPECT_EQ(j["rolled_back"], *c.rolledBack) << j.dump();
        } else {
            EXPECT_FALSE(j.contains("rolled_back")) << j.dump();
        }
        EXPECT_EQ(*rig.writes, c.writes);
        // Compared with a small rounding allowance, because 30 plus 0.001 twice need not give
        // exactly the double 30.002.
        EXPECT_DOUBLE_EQ(rig.value(), c.left);
    }
}

// Both sliders still hold 30 afterwards, yet the answers differ. What counts is what was read:
// after a refusal no after-state is known, while the ignored write has a read-back that proves it.
TEST(VerifiedSliderWrite, ARefusedOrIgnoredWriteSaysWhatTheRollbackCouldProve) {
    {
        SCOPED_TRACE("refused: the after-state is unknown, so nothing is written back");
        SliderRig rig(thresholdSlider(PluginSliderWrites::refuse));
        auto j = parsed(writeSliderParameter(rig.route, axValueRequest(45, 1), rig.tails));
        EXPECT_EQ(j["rollback_attempted"], false);
        EXPECT_EQ(j["rollback_succeeded"], false);
        EXPECT_TRUE(j["rollback_observed"].is_null());
        // Null and not false: with no after-state the operation cannot say whether the parameter
        // changed, and for the same reason a retry is not offered.
        EXPECT_TRUE(j["parameter_left_changed"].is_null());
        EXPECT_EQ(j["safe_to_retry"], false);
    }
    {
        SCOPED_TRACE("ignored: the read-back already equals the before value");
        SliderRig rig(thresholdSlider(PluginSliderWrites::ignore));
        auto j = parsed(writeSliderParameter(rig.route, axValueRequest(45, 1), rig.tails));
        EXPECT_EQ(j["rollback_attempted"], false);
        // Succeeded without an attempt: the read-back shows 30, the value to restore, so the goal
        // is met with no inverse write. The key rolled_back is still false in this case, as the
        // table test above expects.
        EXPECT_EQ(j["rollback_succeeded"], true);
        EXPECT_EQ(j["rollback_observed"], 30.0);
        EXPECT_EQ(j["parameter_left_changed"], false);
        EXPECT_EQ(j["rollback_to"], 30.0);
        EXPECT_EQ(j["what_was_observed"], "observed 30.0 differs from requested 45.0 beyond tolerance");
    }
}

// Two conditions come before the first write: a before value that could be restored later, and,
// when a saga is bound, agreement with the value and parameter that saga approved. Failing either
// must leave the write count at 0.
TEST(VerifiedSliderWrite, NothingIsWrittenWithoutAFiniteBeforeValueAndAMatchingSagaBeforeState) {
    {
        SCOPED_TRACE("infinite before value");
        SliderRig rig(thresholdSlider(PluginSliderWrites::exact));
        // Goes through the model because the operation must meet the infinite value in its own
        // before read. No rollback could aim at infinity, so the write is refused, and a retry is
        // allowed since nothing was touched.
        rig.setValue(std::numeric_limits<double>::infinity());
        auto j = parsed(writeSliderParameter(rig.route, axValueRequest(45, 1), rig.tails));
        EXPECT_EQ(j["error"], "readback_unavailable");
        EXPECT_EQ(j["safe_to_retry"], true);
        EXPECT_EQ(*rig.writes, 0);
    }
    struct Case {
        const char* name;
        double sagaObserved;
        std::string sagaParam;
        bool writes;
    };
    // Only the first row matches the rig, whose Threshold starts at 30. The others differ in one
    // thing each, 31 for the value or "ratio" for the parameter, so each check is shown to refuse
    // on its own.
    for (const auto& c : {Case{"saga approved this value", 30.0, "threshold", true},
                          Case{"saga approved another value", 31.0, "threshold", false},
                          Case{"saga approved another parameter", 30.0, "ratio", false}}) {
        SCOPED_TRACE(c.name);
        SliderRig rig(thresholdSlider(PluginSliderWrites::exact));
        auto saga = std::make_shared<PluginSagaExpectedBefore>();
        // Track, insert and plug-in match the rig's target in every row. If they did not, the
        // refusals below could come from the wrong check.
        saga->track = 0;
        saga->insert = 1;
        saga->pluginID = kCompressor;
        saga->param = c.sagaParam;
        saga->observed = std::make_shared<const json>(c.sagaObserved);
        // Has to stay in scope until the write returns; the write finds the approved state through
        // this binding and not through an argument.
        PluginSagaExpectedBefore::Binding bound(saga);
        auto j = parsed(writeSliderParameter(rig.route, axValueRequest(45, 1), rig.tails));
        EXPECT_EQ(j["state"], c.writes ? "A" : "C");
        EXPECT_EQ(*rig.writes, c.writes ? 1 : 0);
        if (!c.writes) {
            EXPECT_EQ(j["what_was_attempted"],
                      "require the retained before-value and target immediately before the first parameter mutation");
        }
    }
}

// Keeps the requested value of 45 but sets a tolerance of 0, so arrival is judged by the walk's
// own target. Passing no target builds the request that must be refused.
SliderWriteRequest walkRequest(std::optional<SliderIncrementWalk::Target> target, int budget = 20) {
    SliderWriteRequest request = axValueRequest(45, 0);
    request.writeMethod = kSliderIncrementWalk;
    request.walkTarget = std::move(target);
    request.budget = budget;
    return request;
}

// A failed walk may have moved the slider several steps, so it is undone by a second walk towards
// the before value. The table pins both outcomes, the error for the walk itself and
// rollback_outcome for the way back, because the way back can fail as well.
TEST(VerifiedSliderWrite, TheIncrementWalkArrivesOrIsRolledBackByItsOutcome) {
    using SliderIncrementWalk::DisplayTarget;
    using SliderIncrementWalk::RawTarget;
    struct Case {
        const char* name;
        PluginSliderBehaviour behaviour;
        SliderWriteRequest request;
        const char* state;                // "A" or the failure code
        // An empty optional and a JSON null mean different things here: null is an expected
        // rollback_outcome for a rollback that needed no walk, while empty on a failing row means
        // the request was turned down at the start.
        std::optional<json> rollbackOutcome; // absent: refused before any write
        double left;
    };
    // With a quantum of 5 the walk goes 35, 40, 45 and arrives. The stalling slider makes one step
    // to 35 and can neither go on nor return, so it is left there. A budget of 3 with steps of 1
    // ends at 33 and is walked back to 30. The display row ends at 33 although the request says
    // 45, so the walk's target decides. Method names are matched with their letter case.
    const std::vector<Case> cases = {
        {"stepping slider arrives", thresholdSlider(PluginSliderWrites::unit, 5), walkRequest(RawTarget{45, 0}), "A", {}, 45},
        {"display target arrives", thresholdSlider(PluginSliderWrites::exact), walkRequest(DisplayTarget{"33 %"}), "A", {},
         33},
        {"stalled", thresholdSlider(PluginSliderWrites::stall, 5, 1), walkRequest(RawTarget{45, 0}),
         "increment_walk_no_progress", json("noProgress"), 35},
        // The slider never left the before value: nothing to write back, so no rollback walk ran.
        {"ignored", thresholdSlider(PluginSliderWrites::ignore), walkRequest(RawTarget{45, 0}),
         "increment_walk_no_progress", json(nullptr), 30},
        {"budget exhausted and walked back", thresholdSlider(PluginSliderWrites::unit, 1), walkRequest(RawTarget{45, 0}, 3),
         "increment_walk_budget_exhausted", json("arrived"), 30},
        // It runs on away from the before value too, until its end stops it.
        {"runaway", thresholdSlider(PluginSliderWrites::overshoot, 5), walkRequest(RawTarget{45, 0}),
         "increment_walk_overshot", json("noProgress"), 100},
        {"no target", thresholdSlider(PluginSliderWrites::exact), walkRequest(std::nullopt),
         "unsupported_param_readback", {}, 30},
        {"write method in other letter case", thresholdSlider(PluginSliderWrites::exact),
         [] { auto r = axValueRequest(45, 1); r.writeMethod = "AX_SLIDER_AXVALUE"; return r; }(),
         "unsupported_param_readback", {}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SliderRig rig(c.behaviour);
        auto result = writeSliderParameter(rig.route, c.request, rig.tails);
        auto j = parsed(result);
        if (std::string(c.state) == "A") {
            EXPECT_EQ(j["state"], "A") << j.dump();
            ASSERT_EQ(rig.verified.size(), 1u);
            EXPECT_EQ(rig.verified[0]["observed_normalized"], c.left);
        } else {
            EXPECT_EQ(j["error"], c.state) << j.dump();
            EXPECT_TRUE(rig.verified.empty());
            // True for a JSON null too, so the ignored row checks its null outcome here and does
            // not fall into the branch for refused requests.
            if (c.rollbackOutcome) {
                EXPECT_EQ(j["rollback_outcome"], *c.rollbackOutcome) << j.dump();
                EXPECT_EQ(j["rollback_to"], 30.0);
            } else {
                EXPECT_EQ(*rig.writes, 0) << "refused before any write";
            }
        }
        EXPECT_DOUBLE_EQ(rig.value(), c.left);
    }
}

// Zero steps still lead to a verified claim, so the right to act must be proved even when nothing
// needs writing. With the gate lost, the same slider at 45 gives a failure.
TEST(VerifiedSliderWrite, AWalkAlreadyAtItsTargetStillNeedsTheBeforeWriteProof) {
    for (bool gateLost : {false, true}) {
        SCOPED_TRACE(gateLost ? "gate lost" : "gate held");
        SliderRig rig(thresholdSlider(PluginSliderWrites::exact), 45);
        OperationTraceContext::Fields fields;
        fields.ownsGate = [gateLost] { return !gateLost; };
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        auto j = parsed(writeSliderParameter(rig.route, walkRequest(SliderIncrementWalk::RawTarget{45, 0}), rig.tails));
        EXPECT_EQ(j["state"], gateLost ? "C" : "A") << j.dump();
        if (!gateLost) {
            ASSERT_EQ(rig.verified.size(), 1u);
            // The answer states that the target was met without moving, so a success does not
            // suggest that a write was made.
            EXPECT_EQ(rig.verified[0]["walk_steps"], 0);
        }
        EXPECT_EQ(*rig.writes, 0);
    }
}

// A single reading could catch the slider in motion, so two must agree. The reason for a refusal
// is reported in its own place: instability as a read status, a lost context as the error code.
TEST(VerifiedSliderRead, TwoAgreeingReadingsOrAStatedReason) {
    struct Case {
        const char* name;
        double jitter, drift;
        bool contextHolds;
        const char* expected; // "A", or the parameter read status, or the refusal code
    };
    // The drift of 1e-9 shows that the two readings are not compared with a loose margin; even a
    // change that small counts as movement.
    for (const auto& c : {Case{"steady", 0, 0, true, "A"}, Case{"jitter", 0.5, 0, true, "unstable"},
                          Case{"moving between reads", 0, 1e-9, true, "unstable"},
                          Case{"context ended", 0, 0, false, "window_identity_unresolved"}}) {
        SCOPED_TRACE(c.name);
        auto behaviour = thresholdSlider(PluginSliderWrites::exact);
        behaviour.jitter = c.jitter;
        behaviour.drift = c.drift;
        SliderRig rig(behaviour);
        // The context is asked through a callback and not passed as a value, so the reader can ask
        // again while it works.
        auto result = readSliderParameter(rig.route, "Threshold", [&] { return c.contextHolds; }, "normalized", rig.tails);
        auto j = parsed(result);
        if (std::string(c.expected) == "A") {
            EXPECT_FALSE(result.second);
            ASSERT_EQ(rig.verified.size(), 1u);
            EXPECT_EQ(rig.verified[0]["observed_raw"], 30.0);
            EXPECT_EQ(rig.verified[0]["observed_display"], "30 %");
            EXPECT_EQ(rig.verified[0]["display_read_status"], "read");
        } else if (std::string(c.expected) == "window_identity_unresolved") {
            EXPECT_EQ(j["error"], c.expected);
            EXPECT_TRUE(rig.verified.empty());
        } else {
            EXPECT_EQ(j["error"], "readback_unavailable");
            EXPECT_EQ(j["parameter_read_status"], c.expected);
            EXPECT_TRUE(rig.verified.empty());
        }
        EXPECT_EQ(*rig.writes, 0) << "a read never writes";
    }
}

// These readers feed the comparisons above, so a value of the wrong kind must come out as absent
// and not as a number that could pass a tolerance check.
TEST(VerifiedSliderRead, TheSmallReadersKeepBooleansAndTextsApart) {
    EXPECT_EQ(finiteDoubleValue(AXValue(0.25)), 0.25);
    // Numeric text is accepted only when all of it is a number: "0.25" gives 0.25, while "0.25 dB"
    // below gives nothing.
    EXPECT_EQ(finiteDoubleValue(AXValue("0.25")), 0.25);
    EXPECT_EQ(finiteDoubleValue(AXValue(true)), std::nullopt) << "a Boolean is malformed, never 1";
    EXPECT_EQ(finiteDoubleValue(AXValue(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(finiteDoubleValue(AXValue("0.25 dB")), std::nullopt);
    EXPECT_EQ(finiteDoubleValue(std::nullopt), std::nullopt);
    SliderRig rig(thresholdSlider(PluginSliderWrites::exact));
    // The last argument says whether a display text is required. The Threshold slider has one, so
    // both parts of the reading are filled.
    auto shown = readSliderValueDescription(rig.sim.logic.ax, rig.slider.slider, true);
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (SliderIncrementWalk::Reading{30, "30 %"}));
    auto ratio = AXLogicProElements::findSliderByDescription(rig.route.window, "Ratio", rig.sim.logic.ax);
    ASSERT_TRUE(ratio && ratio->slider);
    EXPECT_EQ(readSliderValueDescription(rig.sim.logic.ax, *ratio->slider, true), std::nullopt)
        << "a display is required and the plain slider has none";
    // The same slider is readable once the display is optional; its missing text then becomes an
    // empty string beside the raw 0.2.
    EXPECT_EQ(readSliderValueDescription(rig.sim.logic.ax, *ratio->slider, false), (SliderIncrementWalk::Reading{0.2, ""}));
    EXPECT_EQ(readValueDescription(*ratio->slider, rig.sim.logic.ax).second, "absent");
}

} // namespace
} // namespace corvane::openertest

namespace corvane::controlsviewtest {
namespace {

using namespace VerifiedPluginChecks;
using nlohmann::json;

// A checkbox can only be toggled, so a second press would undo the first. The table therefore
// counts presses as well as outcomes, and expects none when the box already has the wanted state,
// the guard refuses or the row has no single usable checkbox.
TEST(ControlsViewCheckboxWrite, PressesAtMostOnceAndReportsEveryOutcome) {
    struct Case {
        const char* name;
        const char* row;
        // Only 1 asks for on. With 0.5 the box that is already on gets one press and must then
        // read as off.
        double requested;
        std::function<void(simlogic::ControlsViewFaults&)> faults;
        bool guardAllows;
        const char* state; // "A" or the failure code
        int presses;
        bool writeAttempted;
    };
    // The two failures after a press differ in what was seen: an ignored press reads back the old
    // state, a mismatch, while a mixed value is no usable state, so the read-back counts as lost.
    // Duplicate rows are refused because either one could be the wrong box.
    const std::vector<Case> cases = {
        {"off to on", "Limiter On", 1, {}, true, "A", 1, true},
        {"already on", "Auto Release", 1, {}, true, "A", 0, false},
        {"0.5 asks for off", "Auto Release", 0.5, {}, true, "A", 1, true},
        {"press ignored", "Limiter On", 1, [](auto& f) { f.pressIgnored = true; }, true, "readback_mismatch", 1, true},
        {"mixed after the press", "Limiter On", 1, [](auto& f) { f.readMixed = true; }, true,
         "readback_lost_after_write", 1, true},
        {"guard refuses", "Limiter On", 1, {}, false, "readback_mismatch", 0, false},
        {"pop-up row", "Circuit Type", 1, {}, true, "unsupported_param_readback", 0, false},
        // Two sliders and a value indicator in one row: no control is chosen by position.
        {"slider pair row", "Threshold", 1, {}, true, "param_control_not_found", 0, false},
        {"duplicate rows", "Limiter On", 1, [](auto& f) { f.duplicateRows = {"Limiter On"}; }, true,
         "param_control_not_found", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsSim sim;
        // The track id is fetched before the change begins and carried in by value, so the
        // simulator is not asked for it from inside its own update.
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) {
            // Rows without a fault hold an empty function, and calling one would throw.
            m.mixer.controlsView.controls.insert({t, compressor});
            if (c.faults) c.faults(m.mixer.controlsView.faults);
        });
        // Opened after the change, so the window comes up in the Controls view with the faults
        // already active.
        const std::string window = sim.openEditor(compressor);
        std::vector<json> successes;
        auto result = writeControlsViewCheckbox(
            "logic_plugins.set_param_verified", json{{"track_index", 0}}, "limiter_on", c.row, c.requested,
            sim.el(window), sim.logic.ax,
            [&](json payload) {
                successes.push_back(payload);
                return HonestContract::encodeVerifiedV2(payload);
            },
            [](HonestContract::FailureError code, const json& payload) {
                return HonestContract::encodeFailureV2(code, payload);
            },
            [&](const AXElement&, bool) { return c.guardAllows; });
        auto j = json::parse(result.first);
        // Rows that expect 0 also show that opening the editor adds nothing to this count, so it
        // measures the checkbox presses alone.
        EXPECT_EQ(sim.count(" AXPress"), static_cast<std::size_t>(c.presses));
        if (std::string(c.state) == "A") {
            EXPECT_FALSE(result.second);
            ASSERT_EQ(successes.size(), 1u);
            EXPECT_EQ(successes[0]["write_attempted"], c.writeAttempted);
            // Follows the same rule as the request: 0.5 must be observed as false.
            EXPECT_EQ(successes[0]["observed_boolean"], c.requested == 1);
        } else {
            EXPECT_TRUE(result.second);
            EXPECT_TRUE(successes.empty());
            EXPECT_EQ(j["error"], c.state) << j.dump();
            EXPECT_EQ(j["write_attempted"], c.writeAttempted);
            // The pop-up shares its error code with other unsupported requests, so the start of
            // the message is checked to prove that the kind of control was the reason.
            if (std::string(c.row) == "Circuit Type") {
                EXPECT_TRUE(j["what_was_observed"].get<std::string>().starts_with(
                    "Controls-view AXPopUpButton actuation is refused"));
            }
        }
    }
}

// In both cases a press was sent and did not give the wanted state, but only the first has a
// readable state afterwards. The test checks that the answer separates a proven return from an
// unknown one.
TEST(ControlsViewCheckboxWrite, AnIgnoredPressIsSeenAsRestoredAndAnUnreadOneAsUnknown) {
    struct Case {
        std::function<void(simlogic::ControlsViewFaults&)> faults;
        // JSON values and not booleans, so that null can stand for "not known" beside true and
        // false.
        json restoreObserved, leftChanged;
        std::string restoreText;
    };
    for (const auto& c :
         {Case{[](auto& f) { f.pressIgnored = true; }, true, false, "restore observed: AXValue returned to the pre-press state"},
          Case{[](auto& f) { f.readMixed = true; }, nullptr, nullptr,
               "restore not observed: the after-state is unknown and no inverse was sent"}}) {
        ControlsSim sim;
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) {
            m.mixer.controlsView.controls.insert({t, compressor});
            c.faults(m.mixer.controlsView.faults);
        });
        const std::string window = sim.openEditor(compressor);
        auto result = writeControlsViewCheckbox(
            "op", json::object(), "limiter_on", "Limiter On", 1, sim.el(window), sim.logic.ax,
            [](json p) { return HonestContract::encodeVerifiedV2(p); },
            [](HonestContract::FailureError code, const json& p) { return HonestContract::encodeFailureV2(code, p); },
            [](const AXElement&, bool) { return true; });
        auto j = json::parse(result.first);
        SCOPED_TRACE(j.dump());
        EXPECT_EQ(j["restore_observed"], c.restoreObserved);
        EXPECT_EQ(j["parameter_left_changed"], c.leftChanged);
        // False in both cases: an ignored press needs no undoing, and after an unreadable state
        // another press might switch the box the wrong way.
        EXPECT_EQ(j["restore_attempted"], false);
        // The restore text is the last part of a longer message, so only the ending is compared,
        // with its separator.
        EXPECT_TRUE(j["what_was_observed"].get<std::string>().ends_with("; " + c.restoreText));
    }
}

} // namespace
} // namespace corvane::controlsviewtest
