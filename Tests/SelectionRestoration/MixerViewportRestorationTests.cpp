// Bringing the held Mixer back to a captured viewport on the simulated Logic Pro: the two Scroll To
// passes through the Mixer's own View button, the proven axis writes, the final checks, every
// stage's single refusal line, the menus cancelled on the way out, and the waits on virtual time.

#include <cmath>
#include <limits>
#include <set>

#include "SelectionRestoration/MixerViewportFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::viewporttest {
namespace {

using Strings = std::vector<std::string>;

// The caller's proof, answering false on the calls a test names.
struct Proof {
    // The count is shared between this struct and every closure made from it, so a test can read
    // after a run how often the proof was asked, or see that it was never asked.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<std::set<int>> failing = std::make_shared<std::set<int>>();
    // Runs at the start of a call, before the answer is worked out. A test uses it to change the
    // scene at an exact point of the run, while the proof itself may still answer true.
    std::shared_ptr<std::function<void(int)>> onCall = std::make_shared<std::function<void(int)>>();
    std::function<bool()> closure() const {
        // Captures the three pointers rather than the struct, so names added to `failing` or a
        // hook set after the closure was made still take effect.
        return [c = calls, f = failing, on = onCall] {
            // Incremented before use, so calls are numbered from 1, as in `failing` and in the
            // hook's argument.
            const int n = ++*c;
            if (*on) (*on)(n);
            return !f->contains(n);
        };
    }
};

// One complete run: the scene is built, the association acquired and the viewport captured in the
// constructor. What a test passes as the scene is therefore part of the capture, and what it does
// afterwards is a change the restoration has to deal with. Hooks in the tests hold references to
// this object, so it must stay where it is until the run ends.
struct Restoration {
    ViewportSim sim;
    std::shared_ptr<Association> held;
    std::optional<Geometry> original;
    Proof proof;
    explicit Restoration(Model m = viewportScene()) : sim(std::move(m)) {
        held = sim.acquire();
        // Either step may come back empty. Both `restore` overloads dereference without checking,
        // so each test asserts `held && original` first.
        if (held) original = held->readMixerViewportGeometry();
    }
    bool restore() { return restore(*original); }
    // Each call makes a new closure over the same counter. A second restore on one object would go
    // on counting instead of starting again at 1.
    bool restore(const Geometry& geometry) {
        // Copied to a local so that the lambda needs no `this`. The flag behind it is read at each
        // call, so setting it later still cancels.
        auto cancelled = sim.cancelled;
        return held->restoreMixerViewport(geometry, proof.closure(), [cancelled] { return *cancelled; });
    }
    // Returns a reference to the association's own record. A test that wants to compare before and
    // after must copy it, as the foreign geometry test does.
    const auto& effects() const { return held->effects; }
};

// These four strings are compared word for word and in order with what the simulation recorded, so
// an extra press or a swapped step fails a test just as a missing one does.
const std::string kView = "AXPress mixer/view";
const std::string kOutputs = "AXPress AXMenuItem:Outputs";
const std::string kAudio = "AXPress AXMenuItem:Audio";
const std::string kCancel = "AXCancel mixer/viewmenu";

TEST(MixerViewportRestoration, BringsAScrolledMixerBackAndProvesIt) {
    Restoration run;
    ASSERT_TRUE(run.held && run.original);
    const auto arrangeBefore = run.held->viewport;
    // Moves both bars off the captured 0.25 and 0.5, so a run that did nothing could not pass.
    run.sim.scroll(0.75, 0.0);
    ASSERT_TRUE(run.restore());
    EXPECT_EQ(run.sim.viewport().horizontal, 0.25);
    EXPECT_EQ(run.sim.viewport().vertical, 0.5);
    EXPECT_FALSE(run.sim.viewport().menuOpen);
    // Outputs, then Audio (the Mixer stands far left and top), then the vertical value, then the
    // horizontal one.
    EXPECT_EQ(run.sim.recorded->events,
              (Strings{kView, kOutputs, kView, kAudio, "mixer/vscroll AXValue=0.5", "mixer/hscroll AXValue=0.25"}));
    const auto& e = run.effects();
    EXPECT_TRUE(e.navigationPerformed);
    EXPECT_EQ(e.restoration, "restored");
    EXPECT_EQ(e.attempted, (Strings{"mixer_scroll_to_output", "mixer_scroll_to_audio", "mixer_vertical_viewport",
                                    "mixer_horizontal_viewport"}));
    // The two lists are kept apart because a step counts as attempted once it is tried and as
    // changed only when its effect was seen. On success they must be equal.
    EXPECT_EQ(e.changed, e.attempted);
    EXPECT_FALSE(e.reason) << "the caller words the reason";
    EXPECT_TRUE(run.sim.refusals().empty());
    // Reads the geometry again from the simulation, so the result does not rest on what the run
    // reported about itself.
    auto now = run.held->readMixerViewportGeometry();
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->hasSameViewport(*run.original));
    EXPECT_FALSE(run.held->lost);
}

// The passes leave both bars at 0, and here 0 is also the captured value on both axes. Each axis
// write depends on a difference, so the event list ends with the Audio leaf and neither viewport
// step appears among the changes.
TEST(MixerViewportRestoration, NoWriteWhenTheScrollToPassesLeaveTheCapturedValues) {
    Restoration run(viewportScene([](Model& m) {
        m.mixer.viewport.horizontal = 0;
        m.mixer.viewport.vertical = 0;
    }));
    ASSERT_TRUE(run.held && run.original);
    run.sim.scroll(0.5, 0.5);
    ASSERT_TRUE(run.restore());
    EXPECT_EQ(run.sim.recorded->events, (Strings{kView, kOutputs, kView, kAudio}));
    EXPECT_EQ(run.effects().changed, (Strings{"mixer_scroll_to_output", "mixer_scroll_to_audio"}));
    EXPECT_EQ(run.effects().restoration, "restored");
}

// Discovery must accept a name from either attribute. The route after that is the same as for a
// titled button, so the result alone is checked.
TEST(MixerViewportRestoration, AViewButtonNamedByItsDescriptionIsTaken) {
    Restoration run(viewportScene([](Model& m) { m.mixer.viewport.viewButtonDescribed = true; }));
    ASSERT_TRUE(run.held && run.original);
    run.sim.scroll(1, 1);
    EXPECT_TRUE(run.restore());
}

TEST(MixerViewportRestoration, TheMenuWaitsRunOnTheInjectedClock) {
    // The menu opens 0.3 s after the first press and 0.6 s into the run for the second.
    Restoration run(viewportScene([](Model& m) { m.mixer.viewport.fault = simlogic::ScrollToFault::neverOpens; }));
    ASSERT_TRUE(run.held && run.original);
    // Acquiring and capturing may already have moved the virtual clock, so the openings below are
    // set relative to this moment and not to zero.
    const std::uint64_t start = run.sim.sim.time->micros;
    for (std::uint64_t at : {start + 300000, start + 600000})
        run.sim.sim.time->at(at, [&sim = run.sim] { sim.mutate([](Model& m) { m.mixer.viewport.menuOpen = true; }); });
    // The leaves close a menu the press did not open as well.
    ASSERT_TRUE(run.restore());
    // The second menu appears at 0.6 s, so the run cannot finish earlier. The upper bound of 0.8 s
    // leaves 0.2 s for the pauses between readings and shows that no wait ran on to its limit
    // after the menu had appeared.
    EXPECT_GE(run.sim.seconds() - start / 1e6, 0.6);
    EXPECT_LT(run.sim.seconds() - start / 1e6, 0.8);

    // No menu at all: the wait ends 1.5 s after the press, by the virtual clock alone.
    Restoration never(viewportScene([](Model& m) { m.mixer.viewport.fault = simlogic::ScrollToFault::neverOpens; }));
    ASSERT_TRUE(never.held && never.original);
    const double began = never.sim.seconds();
    EXPECT_FALSE(never.restore());
    // The lower bound shows that the wait is not given up early, the upper one that it ends within
    // 0.1 s of its limit.
    EXPECT_GE(never.sim.seconds() - began, 1.5);
    EXPECT_LT(never.sim.seconds() - began, 1.6);
    EXPECT_EQ(never.sim.refusals(), Strings{"output_root_timeout"});
    const auto& e = never.effects();
    // True although no menu came: the View press was sent, and a sent press counts as navigation
    // whatever follows. The same press puts the step in `attempted` but not in `changed`.
    EXPECT_TRUE(e.navigationPerformed);
    EXPECT_EQ(e.restoration, "not_restored");
    EXPECT_EQ(e.attempted, Strings{"mixer_scroll_to_output"});
    EXPECT_TRUE(e.changed.empty());
}

// Every refusal writes exactly one line naming its stage; menus the run opened and cannot use are
// cancelled first.
TEST(MixerViewportRestoration, EachStageRefusesWithItsOneLine) {
    // A row gives the scene before the capture, a disturbance after it, and the one stage that
    // must refuse. `events` is what had been pressed or written by then, so it also shows that
    // nothing went on past the refusal.
    struct Case {
        std::string name;
        std::function<void(Model&)> scene;
        std::function<void(Restoration&)> arrange; // after the capture
        std::string stage;
        Strings events;
        // True in two rows. In one the menu was open before the run pressed anything, in the other
        // its ownership could not be read. Neither menu can be proven to be the run's own, so no
        // cancel is sent and it stays open.
        bool menuOpenAfter = false;
    };
    // The numbers follow the order of proofs in a run that writes both axes: 1 on entry, 2 before
    // the first View press, 3 before the Outputs leaf, 4 before the second View press, 6 before
    // the vertical write, 7 before the horizontal one, 8 at the end. Adding or removing a proof in
    // the restoration shifts the later numbers, here and in the hooks below.
    const auto proofFailsAt = [](int call) { return [call](Restoration& r) { r.proof.failing->insert(call); }; };
    const auto withFault = [](simlogic::ScrollToFault fault) {
        return [fault](Model& m) { m.mixer.viewport.fault = fault; };
    };
    // The rows roughly follow the run from entry to the final checks, so the expected events grow
    // from none to the full route. Where a menu of the run is open and proven but unusable, the
    // list ends with the cancel.
    const std::vector<Case> cases = {
        {"cancelled before anything", {}, [](Restoration& r) { *r.sim.cancelled = true; }, "original_geometry", {}},
        {"the first proof fails", {}, proofFailsAt(1), "original_geometry", {}},
        {"the association no longer holds",
         {},
         [](Restoration& r) { r.sim.mutate([](Model& m) { m.mixer.focusedStrip.reset(); }); },
         "original_geometry",
         {}},
        {"two View buttons", [](Model& m) { m.mixer.viewport.secondViewButton = true; }, {}, "owned_view_discovery", {}},
        {"a View button title that fails hard",
         [](Model& m) { m.mixer.viewport.viewButtonDescribed = false; },
         [](Restoration& r) {
             // A read that could not complete says nothing about the title, so this button may or
             // may not be the View button. That doubt has to refuse, unlike a plain missing value.
             r.sim.forceRead(r.sim.element("mixer/view"), "AXTitle", platform::AXError::cannotComplete);
             // The description is simply absent, so it cannot settle which button this is and the
             // failed title read decides.
             r.sim.forceRead(r.sim.element("mixer/view"), "AXDescription", platform::AXError::noValue);
         },
         "owned_view_discovery",
         {}},
        {"a menu already open",
         {},
         [](Restoration& r) { r.sim.mutate([](Model& m) { m.mixer.viewport.menuOpen = true; }); },
         "output_view_action",
         {},
         true},
        {"a disabled View button",
         {},
         [](Restoration& r) { r.sim.standIn(r.sim.element("mixer/view"), "AXEnabled", [] { return AXValue(false); }); },
         "output_view_action",
         {}},
        {"the proof fails before the press", {}, proofFailsAt(2), "output_view_action", {}},
        {"the proof fails before the second pass's press",
         {},
         proofFailsAt(4),
         "audio_view_action",
         {kView, kOutputs}},
        {"no menu opens", withFault(simlogic::ScrollToFault::neverOpens), {}, "output_root_timeout", {kView}},
        {"a menu that opens though the press was refused",
         withFault(simlogic::ScrollToFault::opensThoughRefused),
         {},
         "output_owned_root",
         {kView, kCancel}},
        {"the open menu unreadable",
         {},
         [](Restoration& r) {
             // Once the View button is pressed its children can no longer be read.
             *r.proof.onCall = [&r](int n) {
                 // Call 2 is the last proof before the first View press. Breaking the read here
                 // lets the earlier look for an open menu pass and the press go out, so the
                 // failure falls on the reading of the newly opened menu.
                 if (n == 2) r.sim.forceRead(r.sim.element("mixer/view"), "AXChildren", platform::AXError::cannotComplete);
             };
         },
         "output_root_ownership",
         {kView},
         true},
        {"the proof fails before the leaf press", {}, proofFailsAt(3), "output_scoped_leaf", {kView, kCancel}},
        {"a leaf that is disabled",
         {},
         [](Restoration& r) { r.sim.standInForMenuItem("Outputs", "AXEnabled", [] { return AXValue(false); }); },
         "output_scoped_leaf",
         {kView, kCancel}},
        {"a menu that never closes",
         withFault(simlogic::ScrollToFault::neverCloses),
         {},
         "output_closed_root",
         {kView, kOutputs, kCancel}},
        {"a strip frame unreadable at the end",
         {},
         [](Restoration& r) { r.sim.forceRead(r.held->strips[0], "AXSize", platform::AXError::cannotComplete); },
         "final_geometry_read",
         {kView, kOutputs, kView, kAudio}},
        {"the proof fails before the vertical write",
         {},
         proofFailsAt(6),
         "vertical_viewport_inverse",
         {kView, kOutputs, kView, kAudio}},
        {"the proof fails before the horizontal write",
         {},
         proofFailsAt(7),
         "horizontal_viewport_inverse",
         {kView, kOutputs, kView, kAudio, "mixer/vscroll AXValue=0.5"}},
        {"a write the bar ignores",
         [](Model& m) { m.mixer.viewport.barsIgnoreWrites = true; },
         {},
         "mixer_vertical_viewport",
         {kView, kOutputs, kView, kAudio, "mixer/vscroll AXValue=0.5"}},
        {"the final proof fails",
         {},
         proofFailsAt(8),
         "final_reference",
         {kView, kOutputs, kView, kAudio, "mixer/vscroll AXValue=0.5", "mixer/hscroll AXValue=0.25"}},
        {"the user selects another header during the final proof",
         {},
         [](Restoration& r) {
             *r.proof.onCall = [&r](int n) {
                 // The hook acts inside the eighth proof, which still answers true. The refusal
                 // must then come from the association's own check after it, which is why the
                 // stage is `final_native_custody` and not `final_reference`.
                 if (n != 8) return;
                 r.sim.mutate([](Model& m) {
                     for (auto& t : m.tracks) t.selected = t.name == "Keys";
                 });
             };
         },
         "final_native_custody",
         {kView, kOutputs, kView, kAudio, "mixer/vscroll AXValue=0.5", "mixer/hscroll AXValue=0.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each row, so proof counts, forced reads and recorded events start empty.
        Restoration run(viewportScene(c.scene));
        ASSERT_TRUE(run.held && run.original);
        // Scrolled before the disturbance, so both axes differ from the capture when the fault
        // comes into play.
        run.sim.scroll(0.75, 0.0);
        if (c.arrange) c.arrange(run);
        EXPECT_FALSE(run.restore());
        EXPECT_EQ(run.sim.refusals(), Strings{c.stage});
        EXPECT_EQ(run.sim.recorded->events, c.events);
        EXPECT_EQ(run.sim.viewport().menuOpen, c.menuOpenAfter);
        const auto& e = run.effects();
        // Only "restored" is ruled out, because a run refused before its first press need not have
        // written an outcome at all.
        EXPECT_NE(e.restoration, "restored");
        // This also covers rows that got as far as the View button, such as the disabled one: a
        // step is recorded with its press, not when its stage is entered.
        if (c.events.empty()) {
            EXPECT_FALSE(e.navigationPerformed) << "nothing pressed, nothing recorded";
            EXPECT_TRUE(e.attempted.empty());
        }
    }
}

// Cancels through the task's cancellation scope, not through the flag handed to the restoration,
// which stays false here. The menu waits have to notice it by themselves.
TEST(MixerViewportRestoration, ARequestCancelledDuringAMenuWaitStopsThere) {
    struct Case {
        simlogic::ScrollToFault fault;
        std::string stage;
        Strings events;
        bool menuOpenAfter;
    };
    // Without cancellation the same faults end differently: `neverOpens` runs to
    // `output_root_timeout`, and `neverCloses` sends a cancel that closes the menu. Here the first
    // stops at the ownership stage and the second leaves its menu open.
    const std::vector<Case> cases = {
        {simlogic::ScrollToFault::neverOpens, "output_owned_root", {kView}, false},
        {simlogic::ScrollToFault::neverCloses, "output_closed_root", {kView, kOutputs}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        Restoration run(viewportScene([&](Model& m) { m.mixer.viewport.fault = c.fault; }));
        ASSERT_TRUE(run.held && run.original);
        run.sim.scroll(0.75, 0);
        // The request is cancelled while the run pauses between two menu readings.
        const std::uint64_t start = run.sim.sim.time->micros;
        corvane::testsupport::GateHoldingRequest request;
        // True as soon as the virtual clock has moved past `start`. Whatever happens before the
        // first pause is not cancelled, so the View press still goes out, and no real time is
        // involved.
        SessionPopulationObservation::TaskCancellationScope scope(
            [t = run.sim.sim.time, start] { return t->micros > start; });
        EXPECT_FALSE(run.restore());
        EXPECT_EQ(run.sim.refusals(), Strings{c.stage});
        EXPECT_EQ(run.sim.recorded->events, c.events) << "no cancel of a menu after a cancelled pause";
        EXPECT_EQ(run.sim.viewport().menuOpen, c.menuOpenAfter);
        EXPECT_LE(run.sim.seconds() - start / 1e6, 0.1) << "one pause, then the run stops";
    }
}

TEST(MixerViewportRestoration, ACancelledMenuThatLeftEverythingInPlaceCountsAsRestored) {
    // Nothing moved since the capture: the refused press's menu is cancelled and the captured strip
    // frames and the recorded arrange viewport are proven, yet the run itself still refuses.
    Restoration run(viewportScene([](Model& m) { m.mixer.viewport.fault = simlogic::ScrollToFault::opensThoughRefused; }));
    ASSERT_TRUE(run.held && run.original);
    EXPECT_FALSE(run.restore());
    EXPECT_EQ(run.sim.recorded->events, (Strings{kView, kCancel}));
    EXPECT_EQ(run.sim.refusals(), Strings{"output_owned_root"});
    // The outcome describes the state of the Mixer, the return value the run. With the same fault
    // after a scroll, in the table above, the outcome must not be "restored", because the bars
    // then stand elsewhere.
    EXPECT_EQ(run.effects().restoration, "restored");
    EXPECT_FALSE(run.sim.viewport().menuOpen);
}

// Geometry that is not this association's, or not a real reading, refuses before anything is
// pressed or written.
TEST(MixerViewportRestoration, ForeignOrUnsoundGeometryRefusesBeforeWriting) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The change gets the run as well, so a row can borrow a real element of the scene that is
    // merely the wrong one.
    struct Case {
        std::string name;
        std::function<void(Geometry&, Restoration&)> change;
    };
    // The rows cover identity first, then the number and order of entries, then the numbers:
    // frames must be finite with a positive size, and bar values must lie from 0 to 1. The last
    // rows need a captured geometry that has both bars.
    const std::vector<Case> cases = {
        {"another window", [](Geometry& g, Restoration& r) { g.window = r.sim.element("mixer/container"); }},
        {"another Mixer", [](Geometry& g, Restoration& r) { g.mixer = r.sim.element("mixer/container"); }},
        {"another document", [](Geometry& g, Restoration&) { g.document += "x"; }},
        {"a header less", [](Geometry& g, Restoration&) { g.headers.pop_back(); }},
        {"headers in another order", [](Geometry& g, Restoration&) { std::swap(g.headers[0], g.headers[1]); }},
        {"a frame less than strips", [](Geometry& g, Restoration&) { g.frames.pop_back(); }},
        {"a NaN frame", [](Geometry& g, Restoration&) { g.frames[1].origin.y = kNaN; }},
        {"an infinite frame", [](Geometry& g, Restoration&) { g.frames[0].size.width = kInf; }},
        {"a frame of zero size", [](Geometry& g, Restoration&) { g.frames[0].size.height = 0; }},
        {"a frame of negative size", [](Geometry& g, Restoration&) { g.frames[2].size.width = -76; }},
        {"a value above 1", [](Geometry& g, Restoration&) { g.vertical->value = 1.5; }},
        {"a negative value", [](Geometry& g, Restoration&) { g.horizontal->value = -0.25; }},
        {"a NaN value", [](Geometry& g, Restoration&) { g.horizontal->value = kNaN; }},
        {"a bar frame of zero width", [](Geometry& g, Restoration&) { g.vertical->controlFrame.size.width = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restoration run;
        ASSERT_TRUE(run.held && run.original);
        run.sim.scroll(0.75, 0);
        // Altered as a copy, so the association and its own capture stay sound and the argument
        // alone can be the cause of the refusal.
        Geometry g = *run.original;
        c.change(g, run);
        const auto before = run.effects();
        EXPECT_FALSE(run.restore(g));
        EXPECT_EQ(run.sim.refusals(), Strings{"original_geometry"});
        EXPECT_TRUE(run.sim.recorded->events.empty());
        // Unsound geometry is turned away before the caller is asked. The stage name is the same
        // as for a failed first proof, so this count tells the two apart.
        EXPECT_EQ(*run.proof.calls, 0);
        EXPECT_EQ(run.effects(), before) << "effects untouched";
    }
}

// The inverse steps accept only a pure shift of every strip, and the final layout must be exactly the
// captured one.
TEST(MixerViewportRestoration, ShiftsAndLayoutAreProvenExactly) {
    struct Case {
        std::string name;
        std::function<void(Geometry&)> change; // of the captured geometry
    };
    // After the passes the vertical bar is at 0 and the capture says 0.5, so the vertical step
    // comes first. If strips 0 and 1 are off by some amount d, strip 2 is off by d plus 1 in the
    // first row, and no single shift explains all three.
    const std::vector<Case> cases = {
        {"a strip that moved by another amount", [](Geometry& g) { g.frames[2].origin.x += 1; }},
        {"a strip that changed size", [](Geometry& g) { g.frames[1].size.height += 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restoration run;
        ASSERT_TRUE(run.held && run.original);
        run.sim.scroll(0.75, 0);
        Geometry g = *run.original;
        c.change(g);
        EXPECT_FALSE(run.restore(g));
        EXPECT_EQ(run.sim.refusals(), Strings{"vertical_viewport_inverse"});
        EXPECT_EQ(run.sim.recorded->events, (Strings{kView, kOutputs, kView, kAudio})) << "nothing written";
    }

    // Horizontal only differs, but the strips also stand lower than captured: refused, no write.
    {
        // With a captured vertical value of 0 the passes already restore that axis and its step is
        // skipped, which leaves the horizontal value of 0.25 as the first difference.
        Restoration run(viewportScene([](Model& m) { m.mixer.viewport.vertical = 0; }));
        ASSERT_TRUE(run.held && run.original);
        Geometry g = *run.original;
        // All strips move by the same 10, so this is a uniform shift, but along y. A horizontal
        // write cannot undo that, so the step must refuse before writing.
        for (auto& f : g.frames) f.origin.y += 10;
        EXPECT_FALSE(run.restore(g));
        EXPECT_EQ(run.sim.refusals(), Strings{"horizontal_viewport_inverse"});
        EXPECT_EQ(run.sim.recorded->events, (Strings{kView, kOutputs, kView, kAudio}));
    }

    // Values that already match but one strip stands elsewhere: the layout line names that one strip,
    // then the run refuses at the final frames.
    {
        Restoration run(viewportScene([](Model& m) {
            m.mixer.viewport.horizontal = 0;
            m.mixer.viewport.vertical = 0;
        }));
        ASSERT_TRUE(run.held && run.original);
        Geometry g = *run.original;
        // Kept before the change below, because the expected line gives the captured frame first
        // and the live one after the arrow.
        const AXRect real = g.frames[1];
        g.frames[1].origin.x += 0.5;
        EXPECT_FALSE(run.restore(g));
        EXPECT_EQ(run.sim.refusals(), Strings{"final_strip_frames"});
        // An exact comparison: one message with index 1 and its two frames, so strips that stand
        // where they were captured must not be listed.
        EXPECT_EQ(run.sim.messagesAfter("Owned Mixer recovery layout differs: "),
                  Strings{"1:" + SelectionAssociationMixerViewport::describeRect(g.frames[1]) + "->" +
                          SelectionAssociationMixerViewport::describeRect(real)});
    }
}

TEST(MixerViewportRestoration, AnArrangeViewportThatMovedBySmallestStepRefuses) {
    Restoration run;
    ASSERT_TRUE(run.held && run.original);
    run.sim.scroll(0.75, 0);
    // The recorded arrange viewport moved after capture by the smallest step of one of its values.
    ASSERT_FALSE(run.held->expectedViewport.empty());
    // A reference into the association's own record, so the change reaches the final check. The
    // scene itself is left alone.
    auto& entry = run.held->expectedViewport.back();
    // One representable step upwards shows that the comparison is exact, with no tolerance. The
    // target 2.0 lies beyond the range, so even a value of 1 would move.
    entry.value = std::nextafter(entry.value, 2.0);
    EXPECT_FALSE(run.restore());
    EXPECT_EQ(run.sim.refusals(), Strings{"final_expected_viewport"});
    EXPECT_EQ(run.effects().restoration, "not_restored");

    // The association keeps two arrange records, the expected and the original one. This second
    // run disturbs the other record and must stop at that record's own stage.
    Restoration recorded;
    ASSERT_TRUE(recorded.held && recorded.original);
    recorded.sim.scroll(0.75, 0);
    auto& original = recorded.held->viewport.back();
    original.value = std::nextafter(original.value, -1.0);
    EXPECT_FALSE(recorded.restore());
    EXPECT_EQ(recorded.sim.refusals(), Strings{"final_original_viewport"});
}

} // namespace
} // namespace corvane::viewporttest
