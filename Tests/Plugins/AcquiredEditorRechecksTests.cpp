// The acquired-editor rechecks on a simulated Logic Pro: each held fact failing once (track renamed,
// slot replaced, editor gone, slider replaced, value moved, mutation gate lost, deadline passed,
// context ended) fails the variants that check it; the read context checks latch; the press gate of
// a write asks whether the request may still write.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using nlohmann::json;

struct Acquired {
    HeldTarget held;
    AcquiredSlider slider;
};

Acquired acquire(OpenerSim& sim) {
    const std::string key = sim.openEditor(1);
    // The window has to be in place before the slider can be looked up in it, so the slider starts
    // as an empty element.
    Acquired a{sim.held(1, kCompressor), {sim.el(key), AXElement(), "Ratio"}};
    auto found = AXLogicProElements::findSliderByDescription(a.slider.window, "Ratio", sim.logic.ax);
    // ASSERT_TRUE needs a function returning void, so this one reports the failure and goes on;
    // the test on the next line keeps it from using a missing slider.
    EXPECT_TRUE(found && found->slider);
    if (found && found->slider) a.slider.slider = *found->slider;
    return a;
}

// Runs four rechecks on the same changed state, to show which facts each of them depends on. They
// press nothing, so one does not disturb the next.
TEST(AcquiredEditorRechecks, EachHeldFactFailsTheVariantsThatCheckIt) {
    struct Case {
        const char* name;
        std::function<void(OpenerSim&)> change;
        // These three act through the trace context and the context callback, not through the
        // model.
        bool gateLost = false, pastDeadline = false, contextEnded = false;
        // recheckTargetInsertSlot, recheckEditorAfterRead, acquiredEditorStillProven, recheckBeforeSliderWrite
        bool slot, afterRead, stillProven, beforeWrite;
    };
    auto mutate = [](std::function<void(simlogic::Model&, std::uint64_t)> f) {
        // The track id is read before the model is locked for the change.
        return [f](OpenerSim& sim) { sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { f(m, t); }); };
    };
    // The last four values of a row are the expected answers. The slot recheck looks at the track
    // and the slot only, so it survives a missing editor. A moved value, a lost gate and a passed
    // deadline stop just the recheck before a write, and an ended read context stops just the one
    // after a read.
    const std::vector<Case> cases = {
        {"nothing changed", {}, false, false, false, true, true, true, true},
        {"track renamed", mutate([](simlogic::Model& m, std::uint64_t) { m.tracks[0].name = "Vocals"; }), false,
         false, false, false, false, false, false},
        {"slot replaced by another plug-in",
         mutate([](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].name = "Gain"; }), false, false,
         false, false, false, false, false},
        {"editor gone", mutate([](simlogic::Model& m, std::uint64_t) { m.mixer.editors.clear(); }), false, false,
         false, true, false, false, false},
        {"slider replaced",
         // A parameter drawn above it: the Ratio slider is now another element.
         mutate([](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].parameters["Attack"] = 0.1; }),
         false, false, false, true, false, false, false},
        {"value moved",
         mutate([](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].parameters["Ratio"] = 0.2000001; }),
         false, false, false, true, true, true, false},
        {"mutation gate lost", {}, true, false, false, true, true, false, false},
        {"deadline passed", {}, false, true, false, true, true, false, false},
        {"read context ended", {}, false, false, true, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        // Acquired before the change, so the elements held are those from before it.
        auto a = acquire(sim);
        if (c.change) c.change(sim);
        OperationTraceContext::Fields fields;
        fields.ownsGate = [&c] { return !c.gateLost; };
        if (c.pastDeadline) fields.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        auto context = [&c] { return !c.contextEnded; };
        EXPECT_EQ(recheckTargetInsertSlot(a.held, sim.logic), c.slot);
        EXPECT_EQ(recheckEditorAfterRead(a.held, a.slider, context, sim.logic), c.afterRead);
        EXPECT_EQ(acquiredEditorStillProven(a.held, a.slider, sim.logic), c.stillProven);
        // No saga is bound in this test, so the empty request parameters have no record to
        // disagree with.
        EXPECT_EQ(recheckBeforeSliderWrite(a.held, a.slider, {0.2, 0, "ratio", {}}, sim.logic), c.beforeWrite);
        EXPECT_TRUE(sim.actions->empty()) << "a recheck never presses";
    }
}

TEST(AcquiredEditorRechecks, ASecondMatchingEditorFailsTheSliderLookupButNotTheTitleCensus) {
    OpenerSim sim;
    auto a = acquire(sim);
    // Opens another editor of the same insert, so two windows now match the held target.
    sim.openEditor(1);
    EXPECT_FALSE(acquiredEditorStillProven(a.held, a.slider, sim.logic));
    // No value means no refusal: this check accepts the held window although a second one matches.
    EXPECT_EQ(recheckControlsViewHeader(a.held, a.slider.window, "op", json::object(), sim.logic), std::nullopt);
    // The refusal is a JSON text. It carries the error code, the observation passed in here and
    // the slider description that was asked for.
    auto refusal = recheckAcquiredWindowUnique(a.held, a.slider, "op", json::object(), "the editor changed", sim.logic);
    ASSERT_TRUE(refusal.has_value());
    auto parsed = json::parse(*refusal);
    EXPECT_EQ(parsed["error"], "window_identity_unresolved");
    EXPECT_EQ(parsed["what_was_observed"], "the editor changed");
    EXPECT_EQ(parsed["requested_slider_description"], "Ratio");
}

TEST(ReadContextChecks, LatchOnceEndedAndTheWritePressGateAsksWhetherTheRequestMayWrite) {
    {
        SCOPED_TRACE("a read whose slot was replaced");
        OpenerSim sim;
        auto held = sim.held(1, kCompressor);
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
        bool ended = false, attempted = false;
        // The context callback keeps answering true, so it must be the replaced slot that ends the
        // read.
        auto access = VerifiedParameterAccess::read([] { return true; });
        // A refused press sets ended and leaves attempted false, as nothing was about to be
        // pressed.
        EXPECT_FALSE(readTargetSlotPressGate(access, ended, attempted, held, sim.logic));
        EXPECT_TRUE(ended);
        EXPECT_FALSE(attempted);
        // Puts the right plug-in back, so the slot alone would prove again; the false answer below
        // can only come from the flag set earlier.
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Compressor"; });
        EXPECT_FALSE(readTargetSlotStillProven(access, ended, held, sim.logic)) << "once ended, stays ended";
    }
    for (bool owns : {true, false}) {
        SCOPED_TRACE(owns ? "a write owning its gate" : "a write whose gate was taken");
        OpenerSim sim;
        auto held = sim.held(1, kCompressor);
        OperationTraceContext::Fields fields;
        fields.ownsGate = [owns] { return owns; };
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        // Starts as true on purpose: a write does not heed this flag, which belongs to reads.
        bool ended = true, attempted = false;
        EXPECT_TRUE(readTargetSlotStillProven(VerifiedParameterAccess::write(), ended, held, sim.logic));
        // For a write the gate answers as the request's own gate does, and attempted is set only
        // when the press may go ahead.
        EXPECT_EQ(readTargetSlotPressGate(VerifiedParameterAccess::write(), ended, attempted, held, sim.logic), owns);
        EXPECT_EQ(attempted, owns);
    }
}

} // namespace
} // namespace corvane::openertest
