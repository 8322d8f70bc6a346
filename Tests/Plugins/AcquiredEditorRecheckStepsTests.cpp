// The rechecks that run right before a slider write and before a Controls-view read, on a simulated
// Logic Pro: each held fact failing once (the gate, the deadline, the read context, the track, the
// slot, the window, the slider or checkbox, the value, the saga's approved before-state) fails the
// recheck at its own step. A log of every interface read shows that no later step was reached, and
// nothing is ever pressed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterAccessCore.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using nlohmann::json;

// Every attribute and children read of the runtime, as "<element key> <attribute>".
struct RecheckReadLog {
    // Shared, so the hooks installed by attach write to the same list this struct reads, even if
    // the struct is copied.
    std::shared_ptr<std::vector<std::string>> entries = std::make_shared<std::vector<std::string>>();

    // Replaces the read hooks of the simulated runtime in place, each with a wrapper that logs and
    // then calls the hook it replaced. Attach after the setup of a test: whatever is read from
    // then on counts as read by the recheck.
    void attach(OpenerSim& sim) {
        auto& ax = sim.logic.ax;
        auto host = sim.host;
        auto log = entries;
        auto note = [host, log](const AXElement& e, std::string_view what) {
            // An element the simulation has no key for is logged as "?", so the read still makes
            // the log non-empty.
            log->push_back(host->logic()->keyOf(e).value_or("?") + " " + std::string(what));
        };
        // The wrapper holds a copy of the old hook; calling through ax instead would call the
        // wrapper itself without end. A hook that is not set stays unset, so code that tests for
        // its presence behaves as before.
        if (auto f = ax.attributeValue)
            ax.attributeValue = [f, note](const AXElement& e, std::string_view a) {
                note(e, a);
                return f(e, a);
            };
        if (auto f = ax.attributeValueResult)
            ax.attributeValueResult = [f, note](const AXElement& e, std::string_view a) {
                note(e, a);
                return f(e, a);
            };
        if (auto f = ax.attributeValuesResult)
            ax.attributeValuesResult = [f, note](const AXElement& e, const std::vector<std::string>& names) {
                // A batched read gives one entry per attribute name, so the searches and counts
                // below need not care whether an attribute was read alone or in a batch.
                for (const auto& a : names) note(e, a);
                return f(e, names);
            };
        if (auto f = ax.children)
            ax.children = [f, note](const AXElement& e) {
                note(e, "children");
                return f(e);
            };
        if (auto f = ax.childrenResult)
            ax.childrenResult = [f, note](const AXElement& e) {
                note(e, "children");
                return f(e);
            };
    }
    bool any(const std::function<bool(const std::string&)>& match) const {
        return std::any_of(entries->begin(), entries->end(), match);
    }
    // The slot step places the strip's insert slots by their frames; the track binding walks the
    // strip without reading where its slots are.
    static bool placesASlot(const std::string& e) {
        // Matches an entry such as "mixer/strip/0/insert/1 AXPosition". All three parts are
        // needed: a position read of the strip itself, or another attribute of a slot, does not
        // count.
        return e.starts_with("mixer/strip/") && e.find("/insert/") != e.npos && e.ends_with(" AXPosition");
    }
    bool reachedSlot() const { return any(placesASlot); }
    // The window step lists the application's windows again once the slots were placed.
    bool reachedWindows() const {
        // The search for the window list begins at the first slot placement, so an earlier read of
        // the same list by the track binding is not taken for the window step. With no slot
        // placed, it begins at the end and finds nothing.
        auto slot = std::find_if(entries->begin(), entries->end(), placesASlot);
        return std::find(slot, entries->end(), std::string("app AXWindows")) != entries->end();
    }
    // Counts exact matches of the whole entry, key and attribute together.
    std::size_t count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(entries->begin(), entries->end(), entry));
    }
};

// How far a recheck read: each step reads what the ones before it read, and more.
enum class Reached { nothing, track, slot, windows, checkbox };

void expectReached(const RecheckReadLog& reads, Reached reached, const std::string& window, bool bindsCheckbox) {
    // The comparisons rely on the order in which Reached is declared. Each line checks both
    // directions: for Reached::slot the log must hold a slot placement and must hold no window
    // listing after it. A new step therefore has to be inserted at its place in the enum.
    EXPECT_EQ(!reads.entries->empty(), reached >= Reached::track);
    EXPECT_EQ(reads.reachedSlot(), reached >= Reached::slot);
    EXPECT_EQ(reads.reachedWindows(), reached >= Reached::windows);
    // Of a Controls-view recheck, only the checkbox binding walks below the window's own children.
    if (bindsCheckbox) {
        // This looks for the AXChildren attribute read. Calls through the children hooks are
        // logged with the word "children" and do not match.
        EXPECT_EQ(reads.count(window + "/controls AXChildren") > 0, reached >= Reached::checkbox);
    }
}

struct BoundTrace {
    // Left empty, it means the gate is held, so a case written with {} runs with a gate and no
    // passed deadline.
    std::function<bool()> ownsGate;
    bool pastDeadline = false;
};

std::shared_ptr<OperationTraceContext> traceContext(const BoundTrace& t) {
    OperationTraceContext::Fields fields;
    fields.ownsGate = t.ownsGate ? t.ownsGate : [] { return true; };
    // One second in the past, so the deadline has already expired when the recheck starts and no
    // test has to wait.
    if (t.pastDeadline) fields.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return OperationTraceContext::make(fields);
}

constexpr const char* kProject = "/Users/me/Music/Song.logicx";

// The record that agrees with the request in these tests: first track, insert 1, the Compressor,
// the project and the value 0.2. Cases change one field of it at a time, so a refusal can be
// traced to that field.
std::shared_ptr<PluginSagaExpectedBefore> approvedRatio(double value = 0.2) {
    auto saga = std::make_shared<PluginSagaExpectedBefore>();
    saga->track = 0;
    saga->insert = 1;
    saga->projectPath = kProject;
    saga->param = "ratio";
    // Held as json and not as a double because a record may also hold a checkbox state, and
    // because the kind of value takes part in the comparison.
    saga->observed = std::make_shared<const json>(value);
    saga->pluginID = kCompressor;
    return saga;
}

// Each case starts from an editor and slider that were acquired properly, changes one thing, and
// then runs the recheck. Three results are compared: the answer, the furthest step seen in the
// read log, and how often the slider's value was read. The last one tells apart the refusals that
// come after the window step, which the log alone cannot.
TEST(RecheckBeforeSliderWrite, EachFailingCheckStopsAtItsStep) {
    using Saga = std::function<void(PluginSagaExpectedBefore&)>;
    using Change = std::function<void(simlogic::Model&, std::uint64_t)>;
    struct Case {
        const char* name;
        // Empty function members here mean that the case leaves the model or the saga record as it
        // is.
        Change change;
        BoundTrace trace;
        bool sagaBound;
        Saga saga;
        bool withProjectPath;
        bool answer;
        Reached reached;
        std::size_t valueReads; // the value check reads once, the saga check once more
    };
    int calls = 0;
    // The returned gate answers true n times and false from then on. With n = 2 the first two
    // questions pass and the third fails; two value reads are expected as well, so the loss comes
    // after the saga check has read the slider. The lambdas share one counter by reference.
    auto gateLostAfter = [&calls](int n) { return [&calls, n] { return ++calls <= n; }; };
    // The rows follow the order of the steps. A saga record that differs in project, track,
    // insert, parameter or plug-in is refused after one value read, since its target is compared
    // before the slider is read again. Only a differing approved value needs the second read. The
    // value 0.2000001 against 0.2 shows that a tiny move already refuses.
    const std::vector<Case> cases = {
        {"nothing changed, the saga's state matches", {}, {}, true, {}, true, true, Reached::windows, 2},
        {"no saga running", {}, {}, false, {}, true, true, Reached::windows, 1},
        {"no project path in the request: the saga's must be empty", {}, {}, true,
         [](auto& s) { s.projectPath.clear(); }, false, true, Reached::windows, 2},
        {"mutation gate lost before the recheck", {}, {[] { return false; }}, true, {}, true, false, Reached::nothing, 0},
        {"deadline passed", {}, {{}, true}, true, {}, true, false, Reached::nothing, 0},
        {"track renamed", [](simlogic::Model& m, std::uint64_t) { m.tracks[0].name = "Vocals"; }, {}, true, {}, true,
         false, Reached::track, 0},
        {"slot replaced by another plug-in",
         [](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].name = "Gain"; }, {}, true, {}, true,
         false, Reached::slot, 0},
        {"editor gone", [](simlogic::Model& m, std::uint64_t) { m.mixer.editors.clear(); }, {}, true, {}, true, false,
         Reached::windows, 0},
        {"slider replaced",
         [](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].parameters["Attack"] = 0.1; }, {},
         true, {}, true, false, Reached::windows, 0},
        {"value moved",
         [](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].parameters["Ratio"] = 0.2000001; }, {},
         true, {}, true, false, Reached::windows, 1},
        {"saga state for another project", {}, {}, true, [](auto& s) { s.projectPath = "/Users/me/Other.logicx"; },
         true, false, Reached::windows, 1},
        {"saga state with a project path, the request without one", {}, {}, true, {}, false, false, Reached::windows, 1},
        {"saga state for another track", {}, {}, true, [](auto& s) { s.track = 1; }, true, false, Reached::windows, 1},
        {"saga state for another insert", {}, {}, true, [](auto& s) { s.insert = 2; }, true, false, Reached::windows, 1},
        {"saga state for another parameter", {}, {}, true, [](auto& s) { s.param = "threshold"; }, true, false,
         Reached::windows, 1},
        {"saga state for another plug-in", {}, {}, true, [](auto& s) { s.pluginID = kChannelEQ; }, true, false,
         Reached::windows, 1},
        {"saga approved another value", {}, {}, true,
         [](auto& s) { s.observed = std::make_shared<const json>(0.3); }, true, false, Reached::windows, 2},
        {"mutation gate lost after the saga check", {}, {gateLostAfter(2)}, true, {}, true, false, Reached::windows, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter outlives a case, so it has to start from zero for the gate that counts its
        // calls.
        calls = 0;
        OpenerSim sim;
        const std::string key = sim.openEditor(1);
        const HeldTarget held = sim.held(1, kCompressor);
        // The slider is filled in afterwards because finding it needs the window element, which is
        // already part of this struct.
        AcquiredSlider acquired{sim.el(key), AXElement(), "Ratio"};
        auto found = AXLogicProElements::findSliderByDescription(acquired.window, "Ratio", sim.logic.ax);
        ASSERT_TRUE(found && found->slider);
        acquired.slider = *found->slider;
        // Built before the change is applied, so it names the slider that was acquired and not one
        // that took its place.
        const std::string valueRead = sim.keyOf(acquired.slider) + " AXValue";
        // The track id is captured before mutate runs the change, so the change itself does not
        // ask the simulation for it.
        if (c.change) sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { c.change(m, t); });

        // 0.2 is the value the slider must still show, the same as the default in approvedRatio,
        // so an unchanged case passes both the value check and the saga check.
        SliderWriteExpectation expected{0.2, 0, "ratio", {}};
        // Without this entry the request names no project, and then only a saga record with an
        // empty path matches.
        if (c.withProjectPath) expected.requestParams["project_expected_path"] = kProject;
        auto saga = approvedRatio();
        if (c.saga) c.saga(*saga);
        std::optional<PluginSagaExpectedBefore::Binding> sagaScope;
        // The optional lets a case run with no saga bound; when one is bound, it stays so until
        // the end of this iteration.
        if (c.sagaBound) sagaScope.emplace(saga);
        OperationTraceContext::Binding traced(traceContext(c.trace));

        RecheckReadLog reads;
        // Attached last, after the slider lookup and the change. Their reads would otherwise fill
        // the log, and the cases that expect no read would fail.
        reads.attach(sim);
        EXPECT_EQ(recheckBeforeSliderWrite(held, acquired, expected, sim.logic), c.answer);
        expectReached(reads, c.reached, key, false);
        // One read belongs to the value check and a second to the saga check, so 0, 1 or 2 tells
        // which of them ran.
        EXPECT_EQ(reads.count(valueRead), c.valueReads);
        EXPECT_TRUE(sim.actions->empty()) << "a recheck never presses";
    }
}

// The Compressor's editor opened and shown in its Controls view, "Limiter On" checked; its key.
std::string recheckStepsLimiterControlsView(OpenerSim& sim) {
    // The same insert index is used for the held target, for inserts[1] in the cases and for the
    // control values below.
    const std::string key = sim.openEditor(1);
    sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) {
        // Controls view is kept per track and insert: this pair switches the insert's editor over,
        // and the value 1 makes the row show as checked.
        m.mixer.controlsView.controls.insert({t, 1});
        m.mixer.controlsView.values[{t, 1}]["Limiter On"] = 1;
    });
    return key;
}

// The cases change the simulation or the acquired checkbox after both were bound correctly. No
// value is compared here: the recheck proves that the label still leads to the same checkbox in
// the same window.
TEST(RecheckControlsViewEditor, EachFailingCheckStopsAtItsStep) {
    using Change = std::function<void(OpenerSim&, AcquiredCheckbox&)>;
    // Turns a change of the model alone into the wider signature, which also gets the acquired
    // checkbox because one case swaps that.
    auto model = [](std::function<void(simlogic::Model&, std::uint64_t)> f) -> Change {
        return [f](OpenerSim& sim, AcquiredCheckbox&) {
            sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { f(m, t); });
        };
    };
    struct Case {
        const char* name;
        Change change;
        // What the context callback answers. When false, the recheck must stop before its first
        // read.
        bool contextCurrent;
        bool answer;
        Reached reached;
    };
    // A second editor of the same insert does not refuse, as the held window is still there. A row
    // drawn twice does, since the label no longer leads to exactly one checkbox. The last four
    // rows all have the window intact, so they get as far as the checkbox binding.
    const std::vector<Case> cases = {
        {"nothing changed", {}, true, true, Reached::checkbox},
        {"a second editor of the insert beside it", [](OpenerSim& sim, AcquiredCheckbox&) { sim.openEditor(1); }, true,
         true,
         Reached::checkbox},
        {"read context ended", {}, false, false, Reached::nothing},
        {"track renamed", model([](simlogic::Model& m, std::uint64_t) { m.tracks[0].name = "Vocals"; }), true, false,
         Reached::track},
        {"slot replaced by another plug-in",
         model([](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].name = "Gain"; }), true, false,
         Reached::slot},
        {"editor gone", model([](simlogic::Model& m, std::uint64_t) { m.mixer.editors.clear(); }), true, false,
         Reached::windows},
        {"window back in the editor view",
         model([](simlogic::Model& m, std::uint64_t) { m.mixer.controlsView.controls.clear(); }), true, false,
         Reached::checkbox},
        {"the label binds another checkbox than the one acquired",
         [](OpenerSim& sim, AcquiredCheckbox& acquired) {
             // Takes a real checkbox from another row of the same window and keeps the label
             // "Limiter On". Looking the label up again then gives a different element from the
             // one held.
             auto other = ControlsViewBooleanParameterWriter::uniqueRowCheckbox("Auto Release", acquired.window,
                                                                                 sim.logic.ax);
             ASSERT_TRUE(other && other->checkBox);
             acquired.checkbox = *other->checkBox;
         },
         true, false, Reached::checkbox},
        {"the row drawn twice",
         model([](simlogic::Model& m, std::uint64_t) { m.mixer.controlsView.faults.duplicateRows = {"Limiter On"}; }),
         true, false, Reached::checkbox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        const std::string key = recheckStepsLimiterControlsView(sim);
        const HeldTarget held = sim.held(1, kCompressor);
        auto bound = ControlsViewBooleanParameterWriter::uniqueRowCheckbox("Limiter On", sim.el(key), sim.logic.ax);
        ASSERT_TRUE(bound && bound->checkBox);
        AcquiredCheckbox acquired{sim.el(key), *bound->checkBox, "Limiter On"};
        // Runs after the checkbox was bound, so what is held is from before the change.
        if (c.change) c.change(sim, acquired);

        RecheckReadLog reads;
        reads.attach(sim);
        const bool current = c.contextCurrent;
        EXPECT_EQ(recheckControlsViewEditor(held, acquired, [current] { return current; }, sim.logic), c.answer);
        expectReached(reads, c.reached, key, true);
        EXPECT_TRUE(sim.actions->empty()) << "a recheck never presses";
    }
}

// The one check of a write against the saga step that approved it, as the slider write (a number
// read from the slider) and the checkbox write (the state it expects) both ask it.
TEST(MatchesSagaExpectedBefore, OnlyTheApprovedTargetAndBeforeValueLetTheWriteGoOn) {
    using Change = std::function<void(PluginSagaExpectedBefore&)>;
    using TargetChange = std::function<void(SagaWriteTarget&)>;
    // The observations member is how often the before value may be asked for: 0 when there is no
    // saga or the target differs, 1 when the target matches.
    struct Case {
        const char* name;
        bool sagaBound;
        Change saga;
        TargetChange target;
        std::optional<json> observed; // none: the before value does not read
        bool answer;
        int observations;
    };
    auto approves = [](json value) {
        return [value](PluginSagaExpectedBefore& s) { s.observed = std::make_shared<const json>(value); };
    };
    // The kind of value counts as well as its size. The json library's own equality treats 2 and
    // 2.0 as equal, yet the row that approves an integer and observes 2.0 must refuse. The same
    // holds for true against 1.0.
    const std::vector<Case> cases = {
        {"no saga running: nothing is observed", false, {}, {}, json(0.5), true, 0},
        {"the approved target and value", true, {}, {}, json(0.2), true, 1},
        {"another track", true, [](auto& s) { s.track = 1; }, {}, json(0.2), false, 0},
        {"another insert", true, [](auto& s) { s.insert = 2; }, {}, json(0.2), false, 0},
        {"another plug-in", true, [](auto& s) { s.pluginID = kChannelEQ; }, {}, json(0.2), false, 0},
        {"another parameter", true, [](auto& s) { s.param = "threshold"; }, {}, json(0.2), false, 0},
        {"another project", true, [](auto& s) { s.projectPath = "/Users/me/Other.logicx"; }, {}, json(0.2), false,
         0},
        {"the request names no project, the saga one", true, {}, [](auto& t) { t.requestParams = nullptr; },
         json(0.2), false, 0},
        {"neither names a project", true, [](auto& s) { s.projectPath.clear(); },
         [](auto& t) { t.requestParams = nullptr; }, json(0.2), true, 1},
        {"the before value moved", true, {}, {}, json(0.2000001), false, 1},
        {"the before value does not read", true, {}, {}, std::nullopt, false, 1},
        {"an integer where a number was approved", true, approves(json(2)), {}, json(2.0), false, 1},
        {"the checkbox state approved", true, approves(json(true)), {}, json(true), true, 1},
        {"the other checkbox state", true, approves(json(true)), {}, json(false), false, 1},
        {"a number where a state was approved", true, approves(json(true)), {}, json(1.0), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saga = approvedRatio();
        if (c.saga) c.saga(*saga);
        std::optional<PluginSagaExpectedBefore::Binding> sagaScope;
        if (c.sagaBound) sagaScope.emplace(saga);
        // The target keeps a pointer to these parameters, so they must outlive it. A null pointer
        // is the case of a request that names no project.
        const ChannelParams params{{"project_expected_path", kProject}};
        SagaWriteTarget target{0, 1, kCompressor, "ratio", &params};
        if (c.target) c.target(target);
        int observations = 0;
        // The before value is passed as a callback so that it is read only once the target has
        // matched. A callback that gives no value refuses the write.
        const bool answer = matchesSagaExpectedBefore(target, [&] {
            ++observations;
            return c.observed;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(observations, c.observations);
    }
}

// The checkbox pre-press proof under a saga: the approved record names the parameter as the request
// did and the state the press starts from. A record for anything else refuses before any interface
// read; a matching one goes on to prove the slot, the window and the checkbox's state.
TEST(RecheckAcquiredEditorHeader, ASagaRecordIsComparedByParameterNameAndTheExpectedState) {
    using Change = std::function<void(PluginSagaExpectedBefore&)>;
    struct Case {
        const char* name;
        bool sagaBound;
        Change saga;
        // Applied after the checkbox is bound, so 0 is a state that changed between the
        // acquisition and the proof.
        int checkboxValue; // what the row shows
        BoundTrace trace;
        bool answer;
        Reached reached;
    };
    // With no saga bound the proof passes without any interface read. With one, the record is
    // compared first, and only a match leads on to the slot, the window and the checkbox. The last
    // row has a matching record and is refused by what the checkbox shows.
    const std::vector<Case> cases = {
        {"the approved name and state", true, {}, 1, {}, true, Reached::checkbox},
        {"no saga running", false, {}, 1, {}, true, Reached::nothing},
        {"a record by the parameter key", true, [](auto& s) { s.param = "limiter_on"; }, 1, {}, false,
         Reached::nothing},
        {"a record of the other state", true, [](auto& s) { s.observed = std::make_shared<const json>(false); }, 1, {},
         false, Reached::nothing},
        {"a record of a number", true, [](auto& s) { s.observed = std::make_shared<const json>(1.0); }, 1, {}, false,
         Reached::nothing},
        {"a record for another project", true, [](auto& s) { s.projectPath = "/Users/me/Other.logicx"; }, 1, {}, false,
         Reached::nothing},
        {"the gate lost", true, {}, 1, {[] { return false; }}, false, Reached::nothing},
        {"the checkbox no longer shows the state", true, {}, 0, {}, false, Reached::checkbox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        const std::string key = recheckStepsLimiterControlsView(sim);
        auto bound = ControlsViewBooleanParameterWriter::uniqueRowCheckbox("Limiter On", sim.el(key), sim.logic.ax);
        ASSERT_TRUE(bound && bound->checkBox);
        const AXElement checkbox = *bound->checkBox;
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) {
            m.mixer.controlsView.values[{t, 1}]["Limiter On"] = c.checkboxValue;
        });

        PluginWindowAcquisition request;
        request.held = sim.held(1, kCompressor);
        request.trackIndex = 0;
        request.access = VerifiedParameterAccess::write();
        AccessCoreInputs inputs;
        inputs.controlsViewRowLabel = "Limiter On";
        inputs.controlsViewCheckbox = true;
        inputs.paramKey = "limiter_on";
        // The row label, the key and the name are three different texts. The record is compared
        // with this one, so "limiter" matches and "limiter_on" does not.
        inputs.paramName = "limiter";
        inputs.params["project_expected_path"] = kProject;

        // Track, insert, project and plug-in are taken over from the slider's record; only the
        // parameter and the approved state are replaced.
        auto saga = approvedRatio();
        saga->param = "limiter";
        saga->observed = std::make_shared<const json>(true);
        if (c.saga) c.saga(*saga);
        std::optional<PluginSagaExpectedBefore::Binding> sagaScope;
        if (c.sagaBound) sagaScope.emplace(saga);
        OperationTraceContext::Binding traced(traceContext(c.trace));

        RecheckReadLog reads;
        reads.attach(sim);
        // Assigned after attach, so the request carries the wrapped hooks.
        request.runtime = sim.logic; // the logged reads
        // The second argument is the state the press expects to start from; it has to agree with
        // the record and with the row.
        EXPECT_EQ(recheckAcquiredEditorHeader(checkbox, true, request, inputs, sim.el(key)), c.answer);
        expectReached(reads, c.reached, key, true);
        EXPECT_TRUE(sim.actions->empty()) << "the proof never presses";
    }
}

} // namespace
} // namespace corvane::openertest
