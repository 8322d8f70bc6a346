// The stock Compressor saga workflow: the step and plan checks, the insert binding, the live
// before-state read through the plug-ins tool's own entry, and the nested verified call with its lease,
// deadline and task-local context.

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Server/ToolCallDeadlines.hpp"
#include "Corvane/Tools/Plugins/CompressorParameterSaga.hpp"
#include "PluginsTool/PluginsToolFixture.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace corvane::testing {
namespace {

namespace Saga = CompressorParameterSaga;
using namespace std::chrono_literals;

const char* const sagaCompressor = "logic.stock.effect.compressor";
// These texts are compared whole with the message a failed check returns, so rewording one in the
// saga code fails the tests until it is changed here too.
const std::string sagaThresholdText = "threshold requires finite raw 0..100 percent values and before-state";
// The key-set text answers more than a wrong set of keys. The cases below also expect it for a
// param or unit that is no text, for a parameter the Compressor lacks, for an alias such as
// "limiter on", and when the catalogue has no Compressor entry. A parameter the Compressor has but
// the workflow does not use, such as ratio, gets the next text instead.
const std::string sagaKeySetText = "Compressor steps require only param, unit, value and expected_before";
const std::string sagaOtherText = "only Compressor threshold and limiter_on are selected";
const std::string sagaLimiterText = "limiter_on requires literal Boolean value and before-state";
const std::string sagaWorkflowText = "the selected workflow requires exactly threshold and limiter_on on one occupied insert";

// The defaults form a threshold step that passes validation: 40 and 30 both lie within 0..100 and
// "%" is an accepted unit. A case then changes just the part it is about. The default numbers are
// JSON integers, which matters where a test tells integers from doubles.
SagaParams sagaThresholdParams(json value = 40, json before = 30, json unit = "%") {
    return {{"param", "threshold"}, {"unit", std::move(unit)}, {"value", std::move(value)}, {"expected_before", std::move(before)}};
}
// The defaults are a passing limiter_on step with literal Booleans. The arguments are JSON values
// rather than bool so that a case can pass the integer 1 or 0 and see it refused.
SagaParams sagaLimiterParams(json value = true, json before = false, json unit = "boolean") {
    return {{"param", "limiter_on"}, {"unit", std::move(unit)}, {"value", std::move(value)}, {"expected_before", std::move(before)}};
}
// A value sets or replaces the key, and no value removes it. The parameters are taken by copy, so
// the set a case starts from stays as it was.
SagaParams sagaWith(SagaParams params, const std::string& key, std::optional<json> value) {
    if (value) params[key] = *value;
    else params.erase(key);
    return params;
}

// The default inverse, the same verified write carrying "value", is the one the plan check accepts
// for a parameter step. Cases about a wrong inverse or operation pass their own. Without a ref the
// step has no target reference at all, which differs from a reference that resolves to nothing.
SagaStep sagaStep(std::optional<std::string> ref, SagaParams params, OperationID operation = OperationID::pluginsSetParamVerified,
                  SagaExpectedInverse inverse = {OperationID::pluginsSetParamVerified, "value"}) {
    SagaStep step;
    step.operationID = operation;
    if (ref) step.targetRef = TargetReference{*ref};
    step.params = std::move(params);
    step.expectedInverse = std::move(inverse);
    return step;
}

// The shipped Compressor entry with one change to its threshold metadata.
StockPluginEntryLookup sagaCatalogWithThreshold(std::function<void(StockPluginParameterMetadata&)> change) {
    // The change is applied to a local copy of the entry on each lookup, so the shipped metadata
    // stays intact for the other cases. An id without an entry passes through unchanged, and so do
    // parameters other than threshold.
    return [change](std::string_view id) {
        auto entry = stockPluginCatalogEntry(id);
        if (entry)
            for (auto& metadata : entry->parameters)
                if (metadata.id == "threshold") change(metadata);
        return entry;
    };
}

// An accepted threshold comes back rewritten: "%" or "percent" becomes "normalized" while the
// number keeps its size, so 12.5 percent stays 12.5 and is not scaled to 0.125. An accepted
// limiter_on comes back as it went in. Units are matched as written, so " %" and "Percent" are
// refused.
TEST(CompressorSagaSteps, ValidationAcceptsTheTwoParametersAndNamesEachFailure) {
    struct Case {
        const char* name;
        SagaParams params;
        std::optional<std::string> error;    // none: accepted
        std::optional<SagaParams> normalised; // when accepted
    };
    // NaN needs a check of its own, because NaN < 0 and NaN > 100 are both false and a plain range
    // test written that way would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"threshold in % at the top of the range", sagaThresholdParams(100, 0), std::nullopt,
         SagaParams{{"param", "threshold"}, {"unit", "normalized"}, {"value", 100.0}, {"expected_before", 0.0}}},
        {"threshold in percent", sagaThresholdParams(12.5, 99.0, "percent"), std::nullopt,
         SagaParams{{"param", "threshold"}, {"unit", "normalized"}, {"value", 12.5}, {"expected_before", 99.0}}},
        {"threshold above the range", sagaThresholdParams(100.5), sagaThresholdText, std::nullopt},
        {"threshold below the range", sagaThresholdParams(-0.5), sagaThresholdText, std::nullopt},
        {"threshold as text", sagaThresholdParams("50"), sagaThresholdText, std::nullopt},
        {"threshold not a number", sagaThresholdParams(nan), sagaThresholdText, std::nullopt},
        {"threshold as a Boolean", sagaThresholdParams(true), sagaThresholdText, std::nullopt},
        {"threshold before-state above the range", sagaThresholdParams(50, 101), sagaThresholdText, std::nullopt},
        {"threshold in dB", sagaThresholdParams(50, 40, "dB"), sagaThresholdText, std::nullopt},
        {"a unit is not trimmed", sagaThresholdParams(50, 40, " %"), sagaThresholdText, std::nullopt},
        {"a unit is not case-folded", sagaThresholdParams(50, 40, "Percent"), sagaThresholdText, std::nullopt},
        {"no before-state", sagaWith(sagaThresholdParams(), "expected_before", std::nullopt), sagaKeySetText, std::nullopt},
        {"an extra mode", sagaWith(sagaThresholdParams(), "mode", json("duplicate_applyback")), sagaKeySetText, std::nullopt},
        {"a unit that is no text", sagaThresholdParams(50, 40, 1), sagaKeySetText, std::nullopt},
        {"a param that is no text", sagaWith(sagaThresholdParams(), "param", json(3)), sagaKeySetText, std::nullopt},
        {"ratio", sagaWith(sagaThresholdParams(), "param", json("ratio")), sagaOtherText, std::nullopt},
        {"a parameter the Compressor lacks", sagaWith(sagaThresholdParams(), "param", json("knee")), sagaKeySetText,
         std::nullopt},
        {"a parameter named by its alias", sagaWith(sagaLimiterParams(), "param", json("limiter on")), sagaKeySetText,
         std::nullopt},
        {"limiter_on with literal Booleans", sagaLimiterParams(true, false), std::nullopt, sagaLimiterParams(true, false)},
        {"limiter_on as an integer", sagaLimiterParams(1, false), sagaLimiterText, std::nullopt},
        {"limiter_on before-state as an integer", sagaLimiterParams(true, 0), sagaLimiterText, std::nullopt},
        {"limiter_on in Boolean", sagaLimiterParams(true, false, "Boolean"), sagaLimiterText, std::nullopt},
        {"limiter_on in %", sagaLimiterParams(true, false, "%"), sagaLimiterText, std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace adds the case name to a failure message, since the assertions are shared by
        // the whole table.
        SCOPED_TRACE(c.name);
        auto checked = Saga::validateSteps(c.params);
        if (c.error) {
            ASSERT_FALSE(checked.has_value());
            // The whole wire error is compared, not just its text, so a failure reported as
            // another kind of error would also fail here.
            EXPECT_EQ(checked.error(), SagaWireError::invalid(*c.error));
            continue;
        }
        ASSERT_TRUE(checked.has_value()) << checked.error().message;
        ASSERT_TRUE(c.normalised);
        // JSON equality treats the integer 100 and the double 100.0 as equal, so this comparison
        // alone would not notice a threshold left as an integer. The loop below checks the stored
        // kind separately.
        EXPECT_EQ(*checked, *c.normalised);
        // A normalised threshold holds doubles, whatever kind of number was given.
        for (const char* key : {"value", "expected_before"})
            EXPECT_EQ(checked->at(key).is_number_float(), c.params.at("param") == "threshold") << key;
    }
}

// The step used here passes with the shipped catalogue, so each refusal comes from the one thing
// changed in the metadata. With the range narrowed to 0..30, for instance, the before-state 30
// still fits but the value 40 does not. A missing range or readback method refuses the step
// instead of falling back to a default.
TEST(CompressorSagaSteps, ValidationReliesOnWhatTheCatalogueDeclares) {
    struct Case {
        const char* name;
        StockPluginEntryLookup catalog;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no Compressor entry", [](std::string_view) { return std::optional<StockPluginCatalogEntry>(); }, sagaKeySetText},
        {"another write method", sagaCatalogWithThreshold([](auto& m) { m.writeMethod = "ax_value_observed"; }),
         sagaThresholdText},
        {"no readback method", sagaCatalogWithThreshold([](auto& m) { m.readbackMethod.reset(); }), sagaThresholdText},
        {"no range", sagaCatalogWithThreshold([](auto& m) { m.valueRange.reset(); }), sagaThresholdText},
        {"a narrower range", sagaCatalogWithThreshold([](auto& m) { m.valueRange = StockPluginValueRange{0, 30, std::nullopt}; }),
         sagaThresholdText},
        {"no percent among the accepted units", sagaCatalogWithThreshold([](auto& m) { m.acceptedUnits = {{"normalized"}}; }),
         sagaThresholdText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument replaces the shipped catalogue lookup, which the calls with one
        // argument rely on.
        auto checked = Saga::validateSteps(sagaThresholdParams(40, 30, "%"), c.catalog);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, c.error);
    }
    // Its own unit needs no accepted-unit list.
    auto own = Saga::validateSteps(sagaThresholdParams(40, 30, "normalized"),
                                   sagaCatalogWithThreshold([](auto& m) { m.acceptedUnits.reset(); }));
    // "normalized" passes although the accepted-unit list is gone, whereas "%" is refused above as
    // soon as that list does not name it.
    EXPECT_TRUE(own.has_value());
}

// A tolerance counts as usable when it is finite and not negative. Zero is therefore kept and
// means an exact match, while -1.0 and infinity are treated like a missing tolerance.
TEST(CompressorSagaSteps, ThresholdToleranceComesFromTheCatalogueWhenUsable) {
    struct Case {
        const char* name;
        SagaParams params;
        StockPluginEntryLookup catalog;
        std::optional<double> tolerance;
    };
    const std::vector<Case> cases = {
        {"the shipped threshold", sagaThresholdParams(), stockPluginCatalogEntry, 1.0},
        {"limiter_on has none", sagaLimiterParams(), stockPluginCatalogEntry, std::nullopt},
        {"a param that is no text", sagaWith(sagaThresholdParams(), "param", json(1)), stockPluginCatalogEntry, std::nullopt},
        {"a zero tolerance", sagaThresholdParams(), sagaCatalogWithThreshold([](auto& m) { m.tolerance = 0.0; }), 0.0},
        {"a negative tolerance", sagaThresholdParams(), sagaCatalogWithThreshold([](auto& m) { m.tolerance = -1.0; }),
         std::nullopt},
        {"an infinite tolerance", sagaThresholdParams(),
         sagaCatalogWithThreshold([](auto& m) { m.tolerance = std::numeric_limits<double>::infinity(); }), std::nullopt},
        {"no tolerance", sagaThresholdParams(), sagaCatalogWithThreshold([](auto& m) { m.tolerance.reset(); }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so a tolerance of 0.0 and no tolerance at all are told apart.
        // The reference "ins_A" belongs to no registry and need not, because the lookup uses the
        // step's parameters and the catalogue.
        EXPECT_EQ(Saga::thresholdParameterMetadata(sagaStep("ins_A", c.params), c.catalog), c.tolerance);
    }
}

// The two parameter steps may come in either order, but there must be exactly one of each on the
// same insert. A plan without a parameter step passes, because this check leaves other workflows
// alone. As soon as one parameter step is present, the whole plan has to fit the shape.
TEST(CompressorSagaPlans, OnlyTheOneShapeOfTheWorkflowPasses) {
    // The two references are equally well formed and differ in the last digit alone, so the case
    // with different inserts fails on the comparison and not on the form of a reference.
    const std::string ins = "ins_0F1E2D3C-0000-4000-8000-000000000001";
    const std::string other = "ins_0F1E2D3C-0000-4000-8000-000000000002";
    auto plan = [](std::vector<SagaStep> steps) {
        SagaPlan p;
        p.steps = std::move(steps);
        p.idempotencyKey = "key";
        return p;
    };
    // The helpers take an optional reference so that a case can leave it out of one step while the
    // other step keeps its own.
    auto threshold = [&](std::optional<std::string> ref) { return sagaStep(std::move(ref), sagaThresholdParams()); };
    auto limiter = [&](std::optional<std::string> ref) { return sagaStep(std::move(ref), sagaLimiterParams()); };
    struct Case {
        const char* name;
        SagaPlan plan;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"threshold then limiter_on", plan({threshold(ins), limiter(ins)}), std::nullopt},
        {"limiter_on then threshold", plan({limiter(ins), threshold(ins)}), std::nullopt},
        {"no parameter step at all",
         plan({sagaStep("trk_A", {{"value", 0.5}}, OperationID::mixerSetVolume, {OperationID::mixerSetVolume, "value"})}),
         std::nullopt},
        {"two threshold steps", plan({threshold(ins), threshold(ins)}), sagaWorkflowText},
        {"one step only", plan({threshold(ins)}), sagaWorkflowText},
        {"a third step", plan({threshold(ins), limiter(ins), limiter(ins)}), sagaWorkflowText},
        {"different inserts", plan({threshold(ins), limiter(other)}), sagaWorkflowText},
        {"the second step without a reference", plan({threshold(ins), limiter(std::nullopt)}), sagaWorkflowText},
        {"a track reference", plan({threshold("trk_A"), limiter("trk_A")}), sagaWorkflowText},
        {"an inverse carrying another parameter",
         plan({threshold(ins), sagaStep(ins, sagaLimiterParams(), OperationID::pluginsSetParamVerified,
                                        {OperationID::pluginsSetParamVerified, "enabled"})}),
         sagaWorkflowText},
        {"an inverse through another operation",
         plan({sagaStep(ins, sagaThresholdParams(), OperationID::pluginsSetParamVerified,
                        {OperationID::pluginsSetEQBandVerified, "value"}),
               limiter(ins)}),
         sagaWorkflowText},
        {"a mixer step beside a parameter step",
         plan({threshold(ins),
               sagaStep(ins, sagaLimiterParams(), OperationID::mixerSetVolume, {OperationID::mixerSetVolume, "value"})}),
         sagaWorkflowText},
        {"a step's own failure passes through",
         plan({threshold(ins), sagaStep(ins, sagaLimiterParams(1, false))}), sagaLimiterText},
        {"the first failing step answers", plan({sagaStep(ins, sagaThresholdParams(150)), sagaStep(ins, sagaLimiterParams(1))}),
         sagaThresholdText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = Saga::validateWorkflowSelection(c.plan);
        if (!c.error) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        // The expected text also fixes the order of the checks. A step that is wrong in itself
        // reports its own error and not the workflow text, and with two bad steps the earlier one
        // answers: threshold 150 before limiter_on 1 gives the threshold text.
        EXPECT_EQ(checked.error().message, *c.error);
    }
    // For an empty list the answers are those of an empty set: no two steps disagree about their
    // insert, so they share it, and there is no parameter step to find.
    EXPECT_TRUE(Saga::stepsShareInsertTarget({}, ins));
    EXPECT_FALSE(Saga::planHasSetParamStep(plan({})));
}

// A deadline race that runs the work at once on the caller's thread and records what it was told. Its
// clock stands still at the moment it was made (the router itself checks deadlines on the real clock).
struct SagaInlineRace {
    std::vector<Saga::NestedCall> calls;
    MonotonicInstant now = std::chrono::steady_clock::now();
    // This hook runs after the work has finished and before its result goes back to the saga code.
    // Tests use that gap to change the registry between the read and the checks that follow it.
    std::function<void()> afterWork;

    // The returned functions hold a pointer to this object, so the race must outlive the services
    // made from it.
    Saga::NestedCallServices services() {
        Saga::NestedCallServices s;
        s.runWithDeadline = [this](const Saga::NestedCall& call, std::function<ToolResult()> work) {
            calls.push_back(call);
            auto result = work();
            if (afterWork) afterWork();
            return result;
        };
        // The clock is read through the object at each call. Because it does not advance, a
        // deadline can be compared for equality, for example now + 3 s, without allowing for time
        // spent in the test.
        s.now = [this] { return now; };
        s.isTaskCancelled = [] { return false; };
        return s;
    }
};

// A binding needs a reference the registry still knows, a Compressor in that slot and a recorded
// project. If one of them is lacking, the result is empty, with no error to tell the reasons
// apart.
TEST(CompressorSagaBinding, ResolvesOnlyACompressorInsertOfARecordedProject) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(PluginsRig&)> ref;
        bool binds;
    };
    const std::vector<Case> cases = {
        {"a Compressor insert", [](PluginsRig& r) { return r.insRef(1, "Keys", 2, sagaCompressor); }, true},
        {"a Channel EQ insert", [](PluginsRig& r) { return r.insRef(1, "Keys", 2, "logic.stock.effect.channel_eq"); }, false},
        {"an empty slot", [](PluginsRig& r) { return r.insRef(1, "Keys", 2, ""); }, false},
        {"a track", [](PluginsRig& r) { return r.trackRef(1, "Keys"); }, false},
        {"an unknown reference", [](PluginsRig&) { return std::string("ins_0F1E2D3C-0000-4000-8000-000000000009"); }, false},
        {"no reference", [](PluginsRig&) { return std::optional<std::string>(); }, false},
        {"a reference the registry has since dropped",
         [](PluginsRig& r) {
             auto ref = r.insRef(1, "Keys", 2, sagaCompressor);
             // Advancing the generation makes a reference issued before it stale, although the
             // track, the insert and the plug-in are the same. A reference must not outlive the
             // layout it was issued for.
             r.registry->advanceTopologyGeneration();
             return ref;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto step = sagaStep(c.ref(rig), sagaThresholdParams());
        auto bound = Saga::resolveTargetBinding(step, *rig.registry);
        ASSERT_EQ(bound.has_value(), c.binds);
        if (!bound) continue;
        EXPECT_EQ(bound->binding.reference, *step.targetRef);
        EXPECT_EQ(bound->binding.pluginInsertIndex, 2);
        // The binding carries the project recorded when it was made, which gives a later check
        // something to compare the current project with.
        EXPECT_EQ(bound->project, *rig.registry->currentProjectDescriptor());
    }
    // A registry that records no project binds nothing.
    PluginsRig rig;
    auto registry = std::make_shared<TargetRegistry>();
    // The rig is switched to the bare registry before the reference is requested, and the same
    // registry is then asked to resolve it.
    rig.registry = registry;
    EXPECT_FALSE(Saga::resolveTargetBinding(sagaStep(rig.insRef(1, "Keys", 2, sagaCompressor), sagaThresholdParams()),
                                            *registry));
}

// An answer is accepted when it reports State A, names the requested parameter and unit,
// identifies the same track, insert and plug-in, and holds a value of the right kind and range. A
// failing part gives no before-state at all, never a partial or corrected one: 100.01 is dropped,
// not cut back to 100.
TEST(CompressorSagaBeforeState, ReadsTheBoundInsertThroughTheToolAndAcceptsOnlyAMatchingAnswer) {
    // The answer of the verified read for track 1, insert 2 (the reference's), with one change.
    auto answer = [](const std::string& param, const std::string& unit, json raw, json change = json::object()) {
        json body = {{"success", true}, {"verified", true}, {"state", "A"}, {"hc_schema", 2}, {"param", param},
                     {"raw_unit", unit}, {"observed_raw", std::move(raw)},
                     {"target_identity", {{"track_index", 1}, {"insert", 2}, {"plugin_id", sagaCompressor}}}};
        // A merge patch goes into nested objects, so {"target_identity": {"insert": 3}} changes
        // the insert and leaves the track and plug-in id in place. A null in the patch removes the
        // key, which is how the cases without an observed value or target identity are made.
        body.merge_patch(change);
        return body.dump();
    };
    struct Case {
        const char* name;
        SagaParams params;
        std::string answer;
        std::optional<json> value; // none: no before-state
    };
    const std::vector<Case> cases = {
        {"threshold at the top of the range", sagaThresholdParams(50, 40, "%"), answer("threshold", "%", 100), json(100.0)},
        {"threshold at zero", sagaThresholdParams(50, 40, "%"), answer("threshold", "%", 0.0), json(0.0)},
        {"threshold past the range", sagaThresholdParams(50, 40, "%"), answer("threshold", "%", 100.01), std::nullopt},
        {"threshold below the range", sagaThresholdParams(50, 40, "%"), answer("threshold", "%", -1), std::nullopt},
        {"threshold as text", sagaThresholdParams(50, 40, "%"), answer("threshold", "%", "50"), std::nullopt},
        {"limiter_on true", sagaLimiterParams(), answer("limiter_on", "boolean", true), json(true)},
        {"limiter_on as the number 1", sagaLimiterParams(), answer("limiter_on", "boolean", 1), std::nullopt},
        {"no observed value", sagaLimiterParams(), answer("limiter_on", "boolean", nullptr, {{"observed_raw", nullptr}}),
         std::nullopt},
        {"State B", sagaLimiterParams(), answer("limiter_on", "boolean", true, {{"state", "B"}}), std::nullopt},
        {"another unit", sagaThresholdParams(50, 40, "%"), answer("threshold", "normalized", 50), std::nullopt},
        {"another parameter", sagaThresholdParams(50, 40, "%"), answer("ratio", "%", 50), std::nullopt},
        {"another track", sagaLimiterParams(),
         answer("limiter_on", "boolean", true, {{"target_identity", {{"track_index", 0}}}}), std::nullopt},
        {"the track as text", sagaLimiterParams(),
         answer("limiter_on", "boolean", true, {{"target_identity", {{"track_index", "1"}}}}), std::nullopt},
        {"another insert", sagaLimiterParams(), answer("limiter_on", "boolean", true, {{"target_identity", {{"insert", 3}}}}),
         std::nullopt},
        {"another plug-in", sagaLimiterParams(),
         answer("limiter_on", "boolean", true, {{"target_identity", {{"plugin_id", "logic.stock.effect.gain"}}}}),
         std::nullopt},
        {"no target identity", sagaLimiterParams(), answer("limiter_on", "boolean", true, {{"target_identity", nullptr}}),
         std::nullopt},
        {"an editor left open", sagaLimiterParams(),
         answer("limiter_on", "boolean", true, {{"editor_cleanup_unobserved", true}}), std::nullopt},
        {"a view left changed", sagaLimiterParams(),
         answer("limiter_on", "boolean", true, {{"plugin_view_left_changed", true}}), std::nullopt},
        {"cleanup flags that are no Booleans", sagaLimiterParams(),
         answer("limiter_on", "boolean", false, {{"editor_cleanup_unobserved", "yes"}, {"plugin_view_left_changed", 1}}),
         json(false)},
        {"cleanup flags that are false", sagaLimiterParams(),
         answer("limiter_on", "boolean", false, {{"editor_cleanup_unobserved", false}, {"plugin_view_left_changed", false}}),
         json(false)},
        {"an answer that is no JSON", sagaLimiterParams(), "not json", std::nullopt},
    };
    const auto sampledAt = WallClockInstant{} + std::chrono::seconds(1772600767); // 2026-03-04T05:06:07Z
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto ref = rig.insRef(1, "Keys", 2, sagaCompressor);
        // The answer is set per case on a new rig, so the routed calls counted below belong to
        // this case alone.
        rig.ax->answer = [&](const std::string&) { return ChannelResult::success(c.answer); };
        SagaInlineRace race;
        // The read goes through the plug-ins tool's own entry with the router and the runtime, not
        // straight to a channel. The tool's argument handling and gate are therefore part of what
        // is tested.
        auto observed = Saga::readBeforeState(sagaStep(ref, c.params), *rig.router, rig.runtime(), sampledAt,
                                              race.services());
        // One read of the bound insert, routed as the tool routes it, whatever the answer.
        auto seen = rig.routed();
        // The count is checked before the result, so a refused answer must not lead to a second
        // attempt.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].operation, "plugin.get_param_verified");
        // The tool passes the track and insert on as text. Both come from the bound reference,
        // since the step's parameters hold no position.
        EXPECT_EQ(seen[0].params.at("track"), "1");
        EXPECT_EQ(seen[0].params.at("insert"), "2");
        EXPECT_EQ(seen[0].params.at("param"), c.params.at("param").get<std::string>());
        // The unit is sent as the step gave it, "%" in the threshold cases, and the answer has to
        // repeat that same unit. This is why a reading of 50 in "normalized" is refused for a step
        // in "%".
        EXPECT_EQ(seen[0].params.at("unit"), c.params.at("unit").get<std::string>());
        ASSERT_EQ(race.calls.size(), 1u);
        EXPECT_EQ(race.calls[0].command, "get_param_verified");
        // The verified read must give the gate back when it ends, even if its answer was refused,
        // or the next verified operation would find it held.
        EXPECT_FALSE(rig.gate.inProgress());
        ASSERT_EQ(observed.has_value(), c.value.has_value());
        if (!observed) continue;
        EXPECT_EQ(observed->value, *c.value);
        // The first case answers with the integer 100 and must yield the double 100.0. The
        // equality above would pass for both kinds, so the kind is compared as well.
        EXPECT_EQ(observed->value.is_number_float(), c.value->is_number_float());
        const auto param = c.params.at("param").get<std::string>();
        EXPECT_EQ(observed->evidence, "ax_live tracks[1]." + param + " (plugin_parameter)");
        ASSERT_TRUE(observed->read);
        SagaReadEvidence expected{SagaReadSource::axPluginParameter, SagaProvenance::liveIndependent, 1, std::nullopt,
                                  param, *c.value, "2026-03-04T05:06:07Z", std::nullopt};
        // The structured evidence repeats the parameter, the value and the sampling time given to
        // the read. The time is the one passed in, not a clock reading, which is what lets the
        // test expect an exact text.
        EXPECT_EQ(*observed->read, expected);
    }
}

// The reads column tells early refusals from late ones. With 0 the step was refused before the
// tool was called; with 1 the read took place and its good answer was thrown away, because the
// project or the layout was no longer the one the step was bound to.
TEST(CompressorSagaBeforeState, NothingWhenTheStepCannotBeBoundOrTheProjectMovesDuringTheRead) {
    const std::string readAnswer = R"({"success":true,"verified":true,"state":"A","hc_schema":2,"param":"limiter_on",)"
                                   R"("raw_unit":"boolean","observed_raw":true,)"
                                   R"("target_identity":{"track_index":1,"insert":2,"plugin_id":"logic.stock.effect.compressor"}})";
    struct Case {
        const char* name;
        std::function<SagaParams()> params;
        std::function<std::string(PluginsRig&)> ref;
        std::function<void(PluginsRig&)> afterRead; // after the tool answered, before the saga checks
        std::size_t reads;
    };
    auto compressorRef = [](PluginsRig& r) { return r.insRef(1, "Keys", 2, sagaCompressor); };
    auto nothing = [](PluginsRig&) {};
    const std::vector<Case> cases = {
        {"unchanged", [] { return sagaLimiterParams(); }, compressorRef, nothing, 1},
        {"a Channel EQ insert", [] { return sagaLimiterParams(); },
         [](PluginsRig& r) { return r.insRef(1, "Keys", 2, "logic.stock.effect.channel_eq"); }, nothing, 0},
        {"a unit that is no text", [] { return sagaWith(sagaLimiterParams(), "unit", json(true)); }, compressorRef, nothing,
         0},
        {"the tracks' topology moved on and the same project was recorded again", [] { return sagaLimiterParams(); },
         compressorRef,
         [](PluginsRig& r) {
             // The descriptor is copied before the generation advances and the same project is
             // then recorded again. The result is still nothing, so an equal project is not
             // enough: the binding has to be from the same topology generation too.
             auto project = *r.registry->currentProjectDescriptor();
             r.registry->advanceTopologyGeneration();
             r.registry->issueReference(TargetKind::project, project, project.fingerprint());
         },
         1},
        {"another project opened", [] { return sagaLimiterParams(); }, compressorRef,
         [](PluginsRig& r) {
             ProjectInfo info;
             info.name = "Other";
             info.filePath = "/home/user/Music/Other.logicx";
             // Here the project changes through the identity the registry is told about, while the
             // next case changes it by issuing a project reference. Both routes replace the
             // recorded project, so the check after the read has to notice either.
             r.registry->noteProjectIdentity(info, r.registry->snapshot(), [] { return false; });
         },
         1},
        {"the recorded project replaced by a project reference", [] { return sagaLimiterParams(); }, compressorRef,
         [](PluginsRig& r) {
             TargetDescriptor project{0, "", std::string("Other"), std::string("/home/user/Music/Other.logicx"), 0};
             r.registry->issueReference(TargetKind::project, project, project.fingerprint());
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto ref = c.ref(rig);
        rig.ax->answer = [&](const std::string&) { return ChannelResult::success(readAnswer); };
        SagaInlineRace race;
        // The change is made through the race's hook, so it falls after the tool has answered.
        // Made any earlier, it would stop the binding and the read count would be 0 instead of 1.
        race.afterWork = [&] { c.afterRead(rig); };
        auto observed = Saga::readBeforeState(sagaStep(ref, c.params()), *rig.router, rig.runtime(), WallClockInstant{},
                                              race.services());
        EXPECT_EQ(rig.routed().size(), c.reads);
        // The expectation depends on the case's name, so renaming the "unchanged" case without
        // changing this line makes the test fail.
        EXPECT_EQ(observed.has_value(), std::string(c.name) == "unchanged");
    }
}

// The threshold's tolerance of 1.0 plays no part here: 40.5 does not match an expected 40.0. The
// kind of number counts as well, so 40.0 does not match the integer 40. Steps should therefore
// have been through validation, which turns threshold numbers into doubles, before they are
// compared.
TEST(CompressorSagaBeforeState, ExpectedBeforeComparesExactly) {
    auto observed = [](json value) { return std::optional<ObservedState>(ObservedState{std::move(value), "", std::nullopt}); };
    struct Case {
        const char* name;
        std::optional<ObservedState> observed;
        SagaParams params;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"equal thresholds", observed(40.0), sagaThresholdParams(50, 40.0), true},
        {"a threshold off by less than its tolerance", observed(40.5), sagaThresholdParams(50, 40.0), false},
        {"a double against an integer", observed(40.0), sagaThresholdParams(50, 40), false},
        {"equal Booleans", observed(false), sagaLimiterParams(true, false), true},
        {"different Booleans", observed(true), sagaLimiterParams(true, false), false},
        {"nothing observed", std::nullopt, sagaLimiterParams(true, false), false},
        {"no expected before-state", observed(false), sagaWith(sagaLimiterParams(), "expected_before", std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Saga::expectedBeforeMatches(c.observed, sagaStep("ins_A", c.params)), c.matches);
    }
}

// What the nested operation saw of its task-local context.
struct SagaSeenContext {
    std::shared_ptr<VerifiedPluginSagaLease> lease;
    std::shared_ptr<PluginSagaExpectedBefore> expected;
    std::shared_ptr<OperationTraceWriteBoundaryArm::Observer> hook;
    std::shared_ptr<OperationTraceContext> trace;
};

// A plain State A success stands for the nested operation's result, so that an error in a result
// must come from the code around the operation.
ToolResult sagaStateA() { return makeToolResult(stateA(), false); }

// The nested call gets the smaller of the saga's remaining time and its own limit of 25 seconds.
// With 3 s left it gets 3 s, with 40 s left it gets 25 s, and without a saga deadline it gets 25
// s.
TEST(CompressorSagaNestedCall, RunsTheOperationInsideTheSagasContextUnderTheEarlierDeadline) {
    VerifiedOpGate gate;
    // The lease holds the gate for the whole saga. An operation started under it is admitted
    // through the lease and does not compete for the gate its own saga already holds.
    auto lease = VerifiedPluginSagaLease::make(gate);
    ASSERT_TRUE(lease);
    auto expected = std::make_shared<PluginSagaExpectedBefore>();
    expected->param = "threshold";
    auto hook = std::make_shared<OperationTraceWriteBoundaryArm::Observer>([] {});
    const auto sagaTraceID = TraceID::generate();

    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> sagaDeadline; // from now; none: the saga has none
        std::chrono::seconds granted;
    };
    const std::vector<Case> cases = {
        {"a saga 3 seconds from its deadline", 3s, 3s},
        {"a saga without a deadline", std::nullopt, 25s},
        {"a saga with more time than a call may take", 40s, 25s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaInlineRace race;
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        // The deadline is built from the race's still clock, the same one the nested call reads,
        // so the granted time can be compared exactly.
        if (c.sagaDeadline) fields.deadline = race.now + *c.sagaDeadline;
        auto sagaTrace = OperationTraceContext::make(std::move(fields));
        // The saga's trace id is registered here so that the nested context can be seen to name it
        // as its parent.
        sagaTrace->registerTrace(sagaTraceID);

        SagaSeenContext seen;
        std::optional<VerifiedOpGate::Admission> admission;
        std::optional<std::int64_t> workersDuring;
        ToolResult result;
        {
            // The four bindings last until the closing brace and apply to this thread. They stand
            // for what a running saga step has around it when it calls the tool.
            VerifiedPluginSagaLease::Binding leaseScope(lease);
            PluginSagaExpectedBefore::Binding expectedScope(expected);
            OperationTraceWriteBoundaryArm::ObserverBinding hookScope(hook);
            OperationTraceContext::Binding traceScope(sagaTrace);
            // The race runs the work apart from the caller's context, as the server's race does.
            auto services = race.services();
            services.runWithDeadline = [&race](const Saga::NestedCall& call, std::function<ToolResult()> work) {
                race.calls.push_back(call);
                std::optional<ToolResult> answer;
                // A new thread does not inherit these bindings, so the operation sees them only if
                // the nested call captured them and bound them again around the work. Joining at
                // once makes it valid to capture the answer by reference and to read it without a
                // lock.
                std::thread([&] { answer = work(); }).join();
                return *answer;
            };
            result = Saga::invokeVerifiedPluginTool(
                "set_param_verified",
                [&] {
                    // The context is recorded from inside the operation, since the nested bindings
                    // are gone once the call returns.
                    seen = {VerifiedPluginSagaLease::current(), PluginSagaExpectedBefore::current(),
                            OperationTraceWriteBoundaryArm::writeBoundaryObserver(), OperationTraceContext::current()};
                    // Asking for admission here is the real test of the lease binding. Without it
                    // on this thread, the gate would treat the operation as a stranger and not
                    // answer underLease.
                    admission = gate.admit();
                    workersDuring = lease->workers();
                    return sagaStateA();
                },
                services);
        }
        EXPECT_FALSE(result.isError) << result.text;
        ASSERT_EQ(race.calls.size(), 1u);
        EXPECT_EQ(race.calls[0].tool, "logic_plugins");
        EXPECT_EQ(race.calls[0].command, "set_param_verified");
        // The override stays at 25 seconds even when the saga has just 3 left. The shorter limit
        // travels separately, as the outer deadline checked below.
        EXPECT_EQ(race.calls[0].deadlineOverrideSeconds, 25.0);
        EXPECT_TRUE(race.calls[0].externallyManagedMutation);
        EXPECT_EQ(race.calls[0].outerDeadline, race.now + c.granted);

        EXPECT_EQ(seen.lease, lease);
        EXPECT_EQ(seen.expected, expected);
        EXPECT_EQ(seen.hook, hook);
        ASSERT_TRUE(seen.trace);
        // The nested operation gets a trace context of its own, linked to the saga's by the parent
        // id and with no trace id registered yet. Its trace therefore does not overwrite the
        // saga's, while the gate flag and the shortened deadline are handed down.
        EXPECT_NE(seen.trace, sagaTrace);
        EXPECT_EQ(seen.trace->parentTraceID(), sagaTraceID);
        EXPECT_FALSE(seen.trace->currentTraceID().has_value());
        EXPECT_TRUE(seen.trace->mutationGateAcquired());
        EXPECT_EQ(seen.trace->deadline(), race.now + c.granted);
        EXPECT_EQ(admission, VerifiedOpGate::Admission::underLease);
        EXPECT_EQ(workersDuring, 1);
        // The work counts as a worker of the lease only while it runs. The lease itself stays
        // active, because later steps of the saga need it.
        EXPECT_EQ(lease->workers(), 0);
        EXPECT_TRUE(lease->active());
    }
    // Nothing of the saga's context is left bound on the caller's side.
    EXPECT_FALSE(VerifiedPluginSagaLease::current());
    EXPECT_FALSE(PluginSagaExpectedBefore::current());
}

// Reads may run under a lease without a saga context, but a write may not. Where there is a
// context, it has to own the gate, be neither cancelled nor past its deadline, and the calling
// task must not be cancelled. A deadline of 0 s equals the current time and already counts as
// past.
TEST(CompressorSagaNestedCall, RefusesWithNothingRunWhenTheSagaMayNotGoOn) {
    struct Case {
        const char* name;
        std::string command;
        bool closingLease = false;
        bool withTrace = true;
        bool sagaOwnsGate = true;
        bool sagaCancelled = false;
        bool taskCancelled = false;
        std::optional<std::chrono::seconds> sagaDeadline; // from now
        bool runs;
    };
    const std::vector<Case> cases = {
        {"a saga step", "set_param_verified", false, true, true, false, false, 10s, true},
        {"a closing lease", "get_param_verified", true, true, true, false, false, std::nullopt, false},
        {"a read without a saga context", "get_param_verified", false, false, true, false, false, std::nullopt, true},
        {"an EQ read without a saga context", "get_channel_eq_state_verified", false, false, true, false, false, std::nullopt,
         true},
        {"a write without a saga context", "set_param_verified", false, false, true, false, false, std::nullopt, false},
        {"a saga that lost the gate", "get_param_verified", false, true, false, false, false, std::nullopt, false},
        {"a cancelled saga", "set_param_verified", false, true, true, true, false, std::nullopt, false},
        {"a cancelled task", "get_param_verified", false, true, true, false, true, std::nullopt, false},
        {"a saga past its deadline", "set_param_verified", false, true, true, false, false, 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOpGate gate;
        auto lease = VerifiedPluginSagaLease::make(gate);
        ASSERT_TRUE(lease);
        if (c.closingLease) lease->admitWorker(); // another step still runs, so closing keeps the lease active
        if (c.closingLease) lease->close();
        // In the closing-lease case one worker was admitted by hand, so the count starts at 1.
        // Comparing with this value shows that a refused call neither leaves a worker behind nor
        // takes away another step's.
        const auto workersBefore = lease->workers();
        SagaInlineRace race;
        std::shared_ptr<OperationTraceContext> sagaTrace;
        // Without a trace the pointer stays null and is still bound below, which is how a call
        // outside a saga context is represented.
        if (c.withTrace) {
            OperationTraceContext::Fields fields;
            fields.ownsGate = [owns = c.sagaOwnsGate] { return owns; };
            fields.cancellationRequested = [cancelled = c.sagaCancelled] { return cancelled; };
            if (c.sagaDeadline) fields.deadline = race.now + *c.sagaDeadline;
            sagaTrace = OperationTraceContext::make(std::move(fields));
        }
        auto services = race.services();
        services.isTaskCancelled = [cancelled = c.taskCancelled] { return cancelled; };
        int runs = 0;
        ToolResult result;
        {
            VerifiedPluginSagaLease::Binding leaseScope(lease);
            OperationTraceContext::Binding traceScope(sagaTrace);
            result = Saga::invokeVerifiedPluginTool(c.command, [&] { ++runs; return sagaStateA(); }, services);
        }
        // The counter shows whether the operation itself was entered. An error result alone would
        // not prove that, as the operation could have run and its answer been replaced.
        EXPECT_EQ(runs, c.runs ? 1 : 0);
        EXPECT_EQ(lease->workers(), workersBefore);
        if (c.runs) {
            EXPECT_FALSE(result.isError);
            continue;
        }
        EXPECT_TRUE(result.isError);
        auto b = body(result);
        EXPECT_EQ(b["error"], "cancelled") << result.text;
        EXPECT_EQ(b["state"], "C");
        // A refusal must state that no write was attempted, so the caller knows that the plug-in
        // was left untouched by this step.
        EXPECT_EQ(b["write_attempted"], false);
        // A closed lease refuses before the race; every other refusal comes from inside it.
        EXPECT_EQ(race.calls.size(), c.closingLease ? 0u : 1u);
    }
}

// The work passes through three stages: it starts, the caller is told that the deadline has
// passed, and the work ends later. The lease has to close at the second stage and may free the
// gate only at the third, or another operation could start while the abandoned one is still acting
// on the plug-in.
TEST(CompressorSagaNestedCall, AWorkAbandonedAtItsDeadlineClosesTheLeaseWhichFreesTheGateWhenItEnds) {
    VerifiedOpGate gate;
    auto lease = VerifiedPluginSagaLease::make(gate);
    ASSERT_TRUE(lease);
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are read and written under the mutex, since the test's thread and the worker
    // share them.
    bool started = false, released = false;
    std::thread worker;
    Saga::NestedCallServices services;
    services.now = [] { return std::chrono::steady_clock::now(); };
    services.isTaskCancelled = [] { return false; };
    // The race hands the work to a worker and, once it runs, answers the deadline without waiting.
    services.runWithDeadline = [&](const Saga::NestedCall&, std::function<ToolResult()> work) {
        // The worker takes its own copy of the work, because the call returns and drops its copy
        // while the worker is still inside it.
        worker = std::thread([work] { work(); });
        std::unique_lock lock(mutex);
        // Bounded, so a work that never starts fails the test instead of hanging it.
        changed.wait_for(lock, 10s, [&] { return started; });
        return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::operationTimeout), true);
    };
    ToolResult result;
    {
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        result = Saga::invokeVerifiedPluginTool(
            "get_param_verified",
            [&] {
                std::unique_lock lock(mutex);
                started = true;
                changed.notify_all();
                // The work stays here until the test releases it, which keeps it running past its
                // deadline for as long as the checks below need.
                changed.wait(lock, [&] { return released; });
                return sagaStateA();
            },
            services);
    }
    // From here to the join the checks are EXPECT and not ASSERT. An ASSERT would leave the test
    // with the worker still joinable, and destroying a joinable std::thread ends the process.
    EXPECT_EQ(body(result)["error"], "operation_timeout");
    // The lease now refuses every later step, and the gate stays held while the abandoned work runs.
    EXPECT_TRUE(lease->closing());
    EXPECT_TRUE(lease->active());
    EXPECT_TRUE(gate.inProgress());
    int laterRuns = 0;
    {
        // The refusal of a later step is tested with a race that would run the work at once, so it
        // can only come from the closed lease.
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        SagaInlineRace laterRace;
        auto later = Saga::invokeVerifiedPluginTool("get_param_verified", [&] { ++laterRuns; return sagaStateA(); },
                                                    laterRace.services());
        EXPECT_EQ(body(later)["error"], "cancelled");
    }
    EXPECT_EQ(laterRuns, 0);
    {
        // The flag is set under the mutex, so the worker cannot miss the change between testing
        // its condition and going to sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    worker.join();
    // The test still holds its pointer to the lease at this point. The gate is therefore freed by
    // the end of the last worker on a closing lease, and not by the lease being destroyed.
    EXPECT_FALSE(lease->active());
    EXPECT_EQ(lease->workers(), 0);
    EXPECT_FALSE(gate.inProgress());
}

// The server's own race on virtual time: a timer that fires only when the test says, and workers the
// test runs by hand.
struct SagaVirtualServer {
    MonotonicInstant clock = std::chrono::steady_clock::now();
    std::vector<std::pair<MonotonicInstant, std::function<void()>>> timers;
    std::vector<std::function<void()>> queued;
    // The mutex guards the two lists, because the calling thread adds to them while the test's
    // thread polls them. The clock does not change and needs no guard.
    std::mutex mutex;

    DeadlineRuntime runtime() {
        DeadlineRuntime r;
        r.now = [this] { return clock; };
        // The cancel function handed back does nothing, so a timer stays in the list even after
        // the work has answered. It fires only if the test calls it.
        r.schedule = [this](MonotonicInstant due, std::function<void()> fire) {
            std::lock_guard lock(mutex);
            timers.emplace_back(due, std::move(fire));
            return std::function<void()>([] {});
        };
        // Returning true reports that a worker was started, although the work merely waits in the
        // queue until the test runs it.
        r.spawn = [this](std::function<void()> work, std::string) {
            std::lock_guard lock(mutex);
            queued.push_back(std::move(work));
            return true;
        };
        return r;
    }
    Saga::NestedCallServices services() {
        // The services come from the server's own code with time and threads replaced.
        // Cancellation alone is overridden, so the result does not depend on a surrounding task.
        auto s = ToolCallDeadlines::nestedPluginCallServices(runtime());
        s.isTaskCancelled = [] { return false; };
        return s;
    }
};

// The first case lets the timer win while the work is still queued, the second lets the work win.
// The due times again follow the smaller limit: 25 s without a saga deadline, and 3 s when the
// saga has 3 s left.
TEST(CompressorSagaNestedCall, TheServersRaceBoundsTheCallAndAWorkItDroppedStillFreesTheGate) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> sagaDeadline; // from now; none: no saga trace at all
        std::chrono::seconds due;
        bool deadlineFirst;
    };
    const std::vector<Case> cases = {
        {"no saga context, the deadline fires before a worker runs it", std::nullopt, 25s, true},
        {"3 seconds left, the work answers first", 3s, 3s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOpGate gate;
        auto lease = VerifiedPluginSagaLease::make(gate);
        ASSERT_TRUE(lease);
        SagaVirtualServer server;
        std::shared_ptr<OperationTraceContext> sagaTrace;
        if (c.sagaDeadline) {
            OperationTraceContext::Fields fields;
            fields.deadline = server.clock + *c.sagaDeadline;
            sagaTrace = OperationTraceContext::make(std::move(fields));
        }
        std::atomic<int> runs = 0;
        ToolResult result;
        // The nested call blocks until either the timer or the work answers. It needs a thread of
        // its own, because the test's thread has to trigger one of the two.
        std::thread caller([&] {
            VerifiedPluginSagaLease::Binding leaseScope(lease);
            OperationTraceContext::Binding traceScope(sagaTrace);
            // The command is a read because the first case has no saga context, and a write would
            // be refused there before the deadline could matter.
            result = Saga::invokeVerifiedPluginTool("get_param_verified", [&] { ++runs; return sagaStateA(); },
                                                    server.services());
        });
        std::optional<std::pair<MonotonicInstant, std::function<void()>>> timer;
        std::function<void()> task;
        // The wait is bounded at 10000 rounds of 1 ms, about 10 seconds. It ends when exactly one
        // timer and one queued work are present, so neither side is triggered before the race is
        // set up.
        for (int waited = 0; waited < 10000 && !(timer && task); ++waited) {
            {
                std::lock_guard lock(server.mutex);
                if (server.timers.size() == 1 && server.queued.size() == 1) {
                    timer = server.timers.front();
                    task = server.queued.front();
                    // Clearing the queue leaves the local task as the test's only copy of the
                    // work. Otherwise, setting it to null later would not destroy the work, and
                    // the lease would stay active.
                    server.queued.clear();
                }
            }
            if (!(timer && task)) std::this_thread::sleep_for(1ms);
        }
        if (!(timer && task)) {
            caller.detach();
            FAIL() << "the race never started the call";
        }
        EXPECT_EQ(timer->first, server.clock + c.due);
        if (c.deadlineFirst) {
            timer->second();
            caller.join();
            EXPECT_EQ(body(result)["error"], "operation_timeout") << result.text;
            EXPECT_TRUE(lease->closing());
            // The gate is still held although nothing has run, because the queued work could still
            // be picked up. It counts until it is destroyed.
            EXPECT_TRUE(gate.inProgress());
            task();         // the worker comes too late and does not run the work
            task = nullptr; // and drops it
            EXPECT_EQ(runs, 0);
            // This holds only after the task has been dropped. Destroying a work that never ran
            // has to end its place in the lease just as finishing it does, or a call whose worker
            // came too late would hold the gate for good.
            EXPECT_FALSE(lease->active());
            EXPECT_FALSE(gate.inProgress());
        } else {
            task();
            caller.join();
            EXPECT_FALSE(result.isError) << result.text;
            EXPECT_EQ(runs, 1);
            // A call that answers in time leaves the lease open and the gate held for the saga's
            // next step. Closing is reserved for a work that was given up at its deadline.
            EXPECT_FALSE(lease->closing());
            EXPECT_TRUE(gate.inProgress());
        }
        EXPECT_EQ(lease->workers(), 0);
    }
}

} // namespace
} // namespace corvane::testing
