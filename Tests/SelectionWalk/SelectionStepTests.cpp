// The held association's selection step and arrange viewport restoration against the simulated
// Logic Pro: how many looks a step takes, what it records, what it refuses before writing, what it
// leaves after a write that did not take, and the pair a walk builds.

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "SelectionWalk/WalkFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::walktest {
namespace {

using simlogic::Model;

bool lists(const Strings& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// A step looks at the screen up to four times, so lags 0 to 3 are the ones that succeed: with lag
// 3 the first three looks still see Bass, three pauses pass and the fourth look sees Keys. At the
// end of each round the way back to header 0 must also work from the expectations the first step
// recorded.
TEST(HeldSelectionStep, SelectionLandsAfterTheSceneSetLooksAndIsRecorded) {
    for (int lag = 0; lag <= 3; ++lag) {
        SCOPED_TRACE(lag);
        WalkSim sim(walkScene([lag](Model& m) { m.mixer.selectionFollow.lag = lag; }));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        const auto start = sim.sim.time->micros;
        ASSERT_TRUE(a->selectHeader(1, kHolds, kNotCancelled, false));
        // One 30 ms pause per observation that still saw the old selection.
        EXPECT_EQ(sim.sim.time->micros - start, static_cast<std::uint64_t>(lag) * 30000);
        EXPECT_EQ(sim.selected(), Strings{"Keys"});
        EXPECT_EQ(a->expectedIndex, 1u);
        EXPECT_EQ(a->expectedFocus, sim.element(sim.stripKey("Keys")));
        EXPECT_FALSE(a->expectedSelectedChild) << "the identified Mixer shows no selected child";
        EXPECT_TRUE(a->effects.navigationPerformed);
        EXPECT_EQ(a->effects.restoration, "not_restored");
        EXPECT_EQ(a->effects.attempted, Strings{"track_selection"});
        EXPECT_EQ(a->effects.changed, Strings{"track_selection"});
        // The step's own scrolls are the new expectation: the next proofs hold against them.
        EXPECT_NE(a->expectedViewport[0].value, a->viewport[0].value + 1);
        EXPECT_TRUE(a->isStillHeld());
        ASSERT_TRUE(a->selectHeader(0, kHolds, kNotCancelled, false));
        EXPECT_EQ(a->expectedFocus, a->originalFocus) << "focus came back with the original header";
    }
}

TEST(HeldSelectionStep, RefusedBeforeWriting) {
    struct Case {
        std::string name;
        std::function<void(WalkSim&, Association&)> arrange;
        bool lost;
    };
    const std::vector<Case> cases = {
        {"a rail whose selection is not settable",
         [](WalkSim& s, Association& a) {
             auto settable = a.logic.ax.attributeIsSettable;
             a.logic.ax.attributeIsSettable = [settable, rail = a.rail](const AXElement& e, std::string_view name) {
                 return e == rail ? std::optional(false) : settable(e, name);
             };
         },
         false},
        {"a scroll value changed since the last step",
         [](WalkSim& s, Association&) {
             // Written through the simulated tree rather than by the association, so
             // expectedViewport still holds the earlier value. A drifted scroll refuses the step
             // but keeps the association, unlike a changed selection.
             s.sim.host->tree()->setAttributeValue(s.element("tracks/vscroll"), "AXValue", AXValue(0.75));
         },
         false},
        {"another header selected by hand",
         [](WalkSim& s, Association&) {
             s.mutate([](Model& m) {
                 for (auto& t : m.tracks) t.selected = t.name == "Drums";
             });
         },
         true},
        {"the caller's own proof fails", [](WalkSim&, Association&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim;
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        c.arrange(sim, *a);
        const bool callerProof = c.name != "the caller's own proof fails";
        // The caller's proof is asked only once a Mixer viewport or selected child is expected.
        a->expectedMixerViewport = a->readMixerViewportGeometry();
        const int writes = sim.railWrites();
        EXPECT_FALSE(a->selectHeader(1, [callerProof] { return callerProof; }, kNotCancelled, false));
        EXPECT_EQ(sim.railWrites(), writes) << "nothing was written";
        EXPECT_FALSE(lists(a->effects.attempted, "track_selection"));
        // The ledger tells two kinds of failure apart: not_applicable as long as no selection
        // write went out, not_restored from the first write on, even one that has no effect.
        EXPECT_EQ(a->effects.restoration, "not_applicable");
        EXPECT_EQ(a->lost, c.lost);
    }
}

TEST(HeldSelectionStep, AStackHeaderMustReadCollapsedWhenAsked) {
    struct Case {
        std::string name;
        bool open;
        bool selected;
    };
    for (const auto& c : std::vector<Case>{{"collapsed stack", false, true}, {"open stack", true, false}}) {
        SCOPED_TRACE(c.name);
        WalkSim sim(walkScene([&](Model& m) {
            m.tracks[2].type = simlogic::TrackType::stack;
            m.tracks[2].stackOpen = c.open;
        }));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        // The last argument asks for a collapsed stack. Track 2 as an open stack is refused before
        // the rail is written, so the write count separates a refusal from a write that did not
        // take.
        EXPECT_EQ(a->selectHeader(2, kHolds, kNotCancelled, true), c.selected);
        EXPECT_EQ(sim.railWrites(), c.selected ? 1 : 0);
    }
}

// Whether the step answers true, whether it lists a change and whether it loses the association
// are three separate results. An ignored or refused write uses all four looks, hence 90000
// microseconds, and keeps the expectations at header 0. Focus that stays on Bass' strip also uses
// them all, yet the step succeeds and records that strip.
TEST(HeldSelectionStep, WhatAStepLeavesWhenLogicProDoesNotFollow) {
    struct Case {
        std::string name;
        std::function<void(Model&)> scene;
        std::function<void(WalkSim&, Association&)> arrange;
        bool answer;
        bool changed;
        bool lost;
        std::uint64_t pausedMicros;
        std::optional<std::string> focusAfter; // the strip expected to hold focus afterwards
    };
    const std::vector<Case> cases = {
        {"the rail ignores the write",
         [](Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored; }, {}, false,
         false, false, 90000, std::nullopt},
        {"the rail refuses the write",
         [](Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::refused; }, {}, false,
         false, false, 90000, std::nullopt},
        {"the write answers failure yet selects", {},
         [](WalkSim&, Association& a) {
             auto write = a.logic.ax.setAttributeValue;
             a.logic.ax.setAttributeValue = [write](const AXElement& e, std::string_view name, const AXValue& v) {
                 write(e, name, v);
                 // The selection does reach the rail, and only the answer is turned into a
                 // failure. The default scene follows after one look, so one 30 ms pause passes
                 // before Keys is seen; the change and the new expectations are recorded, but the
                 // step still answers false.
                 return name != "AXSelectedChildren";
             };
         },
         false, true, false, 30000, "Keys"},
        {"focus does not move by the last observation",
         [](Model& m) { m.mixer.selectionFollow.focusFollows = false; }, {}, true, true, false, 90000, "Bass"},
        {"focus lands outside the Mixer", {},
         [](WalkSim& s, Association& a) {
             auto write = a.logic.ax.setAttributeValue;
             auto app = s.sim.host->logic();
             a.logic.ax.setAttributeValue = [write, app](const AXElement& e, std::string_view name, const AXValue& v) {
                 const bool ok = write(e, name, v);
                 // Focus is put on tracks/contents during the write itself, so the first look
                 // already finds it outside the Mixer: no pause, no recorded change, and the
                 // association is lost.
                 app->mutate([](Model& m) {
                     m.mixer.focusedStrip.reset();
                     m.trackStacks.focusedKey = "tracks/contents";
                 });
                 return ok;
             };
         },
         false, false, true, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim(walkScene(c.scene));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        if (c.arrange) c.arrange(sim, *a);
        const auto start = sim.sim.time->micros;
        EXPECT_EQ(a->selectHeader(1, kHolds, kNotCancelled, false), c.answer);
        EXPECT_EQ(sim.sim.time->micros - start, c.pausedMicros);
        EXPECT_EQ(a->effects.attempted, Strings{"track_selection"});
        EXPECT_EQ(lists(a->effects.changed, "track_selection"), c.changed);
        EXPECT_EQ(a->effects.restoration, "not_restored");
        EXPECT_EQ(a->lost, c.lost);
        if (c.focusAfter) {
            EXPECT_EQ(a->expectedIndex, 1u) << "the expectations were recorded";
            EXPECT_EQ(a->expectedFocus, sim.element(sim.stripKey(*c.focusAfter)));
        } else if (!c.lost) {
            EXPECT_EQ(a->expectedIndex, 0u);
        }
    }
}

TEST(HeldSelectionStep, ACancellationDuringAPauseEndsTheStep) {
    // A lag of 3 would succeed on the fourth look if nothing were cancelled, so a false answer
    // here comes from the cancellation.
    WalkSim sim(walkScene([](Model& m) { m.mixer.selectionFollow.lag = 3; }));
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    auto cancelled = std::make_shared<bool>(false);
    corvane::testsupport::GateHoldingRequest request;
    SessionPopulationObservation::TaskCancellationScope scope([cancelled] { return *cancelled; });
    // The first pause raises the flag and returns at once. The step itself is given kNotCancelled,
    // so it can learn of the cancellation only through the task scope above. By then the one rail
    // write has gone out and no second one follows to undo it; the association is not lost.
    a->logic.sleep = [cancelled](double) { *cancelled = true; };
    EXPECT_FALSE(a->selectHeader(1, kHolds, kNotCancelled, false));
    EXPECT_EQ(sim.railWrites(), 1);
    EXPECT_FALSE(a->lost);
}

TEST(HeldArrangeViewport, WritesEachChangedControlBackAndReadsItBack) {
    // Nothing moved: nothing is written.
    {
        WalkSim sim;
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->restoreArrangeViewport(kHolds, kNotCancelled));
        EXPECT_TRUE(a->effects.attempted.empty());
        EXPECT_TRUE(a->effects.changed.empty());
    }
    struct Case {
        std::string name;
        std::function<void(Model&)> scene;
        std::function<void(Association&)> arrange;
        bool answer;
        std::optional<bool> changed; // unasked where the Mixer's own bar may be written first
    };
    const std::vector<Case> cases = {
        {"scrolled by the step", {}, {}, true, true},
        {"the scroll bar ignores the write",
         [](Model& m) { m.mixer.selectionFollow.viewportWritesIgnored = true; }, {}, false, std::nullopt},
        {"an acquisition value outside 0...1", {},
         [](Association& a) {
             // Only the controls the steps moved get a value out of range, since an unmoved
             // control is not written back. The range is checked before the attempt is listed, so
             // not even an attempt shows.
             for (std::size_t i = 0; i < a.viewport.size(); ++i)
                 if (a.viewport[i].value != a.expectedViewport[i].value) a.viewport[i].value = 1.5;
         },
         false, false},
        {"writing one control moves another", {},
         [](Association& a) {
             auto write = a.logic.ax.setAttributeValue;
             auto zoom = a.viewport.back().element; // a zoom slider comes last
             a.logic.ax.setAttributeValue = [write, zoom](const AXElement& e, std::string_view name, const AXValue& v) {
                 const bool ok = write(e, name, v);
                 // This calls the captured original write, not the wrapper, so it does not call
                 // itself again. The control being restored is still listed as changed, but the
                 // zoom slider now stands at 0.125, so the final answer is false.
                 if (!(e == zoom)) write(zoom, "AXValue", AXValue(0.125));
                 return ok;
             };
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim(walkScene(c.scene));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->selectHeader(2, kHolds, kNotCancelled, false));
        // Going to header 2 and back leaves the original selection with a scrolled viewport, the
        // state a walk is in when it starts to give the viewport back.
        ASSERT_TRUE(a->selectHeader(0, kHolds, kNotCancelled, false));
        if (c.arrange) c.arrange(*a);
        a->effects.attempted.clear();
        EXPECT_EQ(a->restoreArrangeViewport(kHolds, kNotCancelled), c.answer);
        const bool attempted = c.name != "an acquisition value outside 0...1";
        EXPECT_EQ(lists(a->effects.attempted, "viewport"), attempted);
        if (c.changed) {
            EXPECT_EQ(lists(a->effects.changed, "viewport"), *c.changed);
        }
        if (c.name == "the scroll bar ignores the write") {
            // The bar stays at 0.0, where the steps left it, instead of the 0.25 it had at
            // acquisition.
            EXPECT_EQ(sim.model().trackStacks.verticalScroll, 0.0);
        }
        if (c.answer) {
            EXPECT_EQ(sim.model().trackStacks.verticalScroll, 0.25);
            EXPECT_EQ(sim.model().mixer.viewport.horizontal, 0.25) << "the Mixer's own bar is part of the window";
            EXPECT_TRUE(a->isStillHeld());
        }
    }
}

TEST(HeldPairs, SourceAndRetainedOriginalTrack) {
    WalkSim sim;
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    auto rows = a->headers;
    auto pair = a->makePair(2, sim.element(sim.stripKey("Drums")), rows);
    // The label depends on whether an original Mixer selected child is held: without one the pair
    // is credited to focus, and setting originalSelectedChild below turns it into the selected
    // child label.
    EXPECT_EQ(pair.source, "held_exclusive_selection_focus");
    EXPECT_EQ(pair.track.header, a->headers[2]);
    EXPECT_EQ(pair.track.window, a->window);
    EXPECT_EQ(pair.track.document, a->document);
    EXPECT_FALSE(pair.track.exposure);
    EXPECT_EQ(pair.strip, (AXMixerStripBinding::Binding{a->window, a->mixer, sim.element(sim.stripKey("Drums")),
                                                        a->document}));
    a->originalSelectedChild = a->strips[0];
    EXPECT_EQ(a->makePair(0, a->strips[0], rows).source, "held_exclusive_selection_selected_child");
    a->originalSelectedChild.reset();

    // Retained bindings make the pair's track, and the original track's pair then proves.
    WalkSim retained;
    auto bindings = retained.bindingsOfHeaders();
    assoctest::HeldSim::Options options;
    options.retained = bindings;
    auto held = retained.acquire(options);
    ASSERT_TRUE(held);
    auto original = held->makePair(0, held->originalFocus, held->headers);
    // The pair's track must equal the retained binding handed over at acquisition for that header.
    EXPECT_TRUE(original.track.equals(bindings[0]));
    // Matching the retained binding is not enough: this association holds no passive header focus,
    // so the proof answers false even at the original header.
    EXPECT_FALSE(held->matchesRetainedOriginalTrack(original)) << "without a passive header focus";

    // Away from the original header the proof answers without reading anything.
    ASSERT_TRUE(held->selectHeader(1, kHolds, kNotCancelled, false));
    retained.clearCounts();
    // The read count also covers makePair, so building the pair must read nothing either.
    // expectedIndex is 1 here, which settles the answer without a look at the screen.
    EXPECT_FALSE(held->matchesRetainedOriginalTrack(held->makePair(0, held->originalFocus, held->headers)));
    EXPECT_EQ(*retained.reads, 0);
}

} // namespace
} // namespace corvane::walktest
