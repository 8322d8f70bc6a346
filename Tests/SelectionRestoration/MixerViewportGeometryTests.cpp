// The held Mixer's viewport read on the simulated Logic Pro: its own scroll bars found by hit tests
// just inside the visible edges, every strip frame, two stable readings, the proof that nothing
// moved and the acceptance of a scroll the request made itself.

#include <cmath>
#include <limits>

#include "SelectionRestoration/MixerViewportFixture.hpp"

namespace corvane::viewporttest {
namespace {

// Every expectation is read from the simulated application's own elements or from the scene values
// 0.25 and 0.5, so the test holds for whatever strips the held scene carries. The identity fields
// must equal what the association captured when it was acquired.
TEST(HeldMixerViewport, ReadsTheMixersOwnBarsAndEveryStripFrame) {
    ViewportSim sim;
    auto held = sim.acquire();
    ASSERT_TRUE(held);
    auto geometry = held->readMixerViewportGeometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->window, held->window);
    EXPECT_EQ(geometry->mixer, held->mixer);
    EXPECT_EQ(geometry->document, held->document);
    EXPECT_EQ(geometry->headers, held->headers);
    // Asserted rather than expected, because the loop below indexes both lists with one counter.
    ASSERT_EQ(geometry->frames.size(), held->strips.size());
    for (std::size_t i = 0; i < held->strips.size(); ++i)
        EXPECT_EQ(geometry->frames[i], *AccessibilityChannel::readElementFrame(held->strips[i], sim.logic.ax));
    ASSERT_TRUE(geometry->horizontal);
    ASSERT_TRUE(geometry->vertical);
    EXPECT_EQ(geometry->horizontal->control, sim.element("mixer/hscroll"));
    EXPECT_EQ(geometry->vertical->control, sim.element("mixer/vscroll"));
    EXPECT_EQ(geometry->horizontal->owner, sim.element("mixer/container"));
    EXPECT_EQ(geometry->horizontal->value, 0.25);
    EXPECT_EQ(geometry->vertical->value, 0.5);
    EXPECT_FALSE(held->lost);
    EXPECT_EQ(*sim.writes + *sim.actions, 0) << "reading the viewport changes nothing";
}

// Each case says which of the two bars can still be read. The axes are judged apart: a fault on
// one bar must leave the other readable, and the geometry must mirror what the position reader
// answers for each axis.
TEST(HeldMixerViewport, ScrollPositionEdgeCases) {
    struct Case {
        std::string name;
        // Changes the model before the association is acquired, whereas `damage` acts on a scene
        // that is already held. Either may be empty: the scene builder skips an empty change and
        // the loop checks `damage` before calling it.
        std::function<void(Model&)> scene;
        std::function<void(ViewportSim&)> damage;
        bool horizontal;
        bool vertical;
    };
    const std::vector<Case> cases = {
        {"no horizontal bar", [](Model& m) { m.mixer.viewport.horizontalBar = false; }, {}, false, true},
        {"the hit lands on the thumb", [](Model& m) { m.mixer.viewport.valueIndicators = true; }, {}, true, true},
        {"a value just above 1",
         {},
         [](ViewportSim& s) { s.mutate([](Model& m) { m.mixer.viewport.horizontal = 1.0000001; }); },
         false,
         true},
        {"a value that is not settable",
         {},
         [](ViewportSim& s) {
             // Only the settable query of this one bar fails. Its value still reads, yet the
             // vertical axis has to be absent, so a position needs a bar that can also be written.
             auto bar = s.element("mixer/vscroll");
             s.sim.host->tree()->forceStatus(
                 {platform::AXCall::isAttributeSettable, bar, "AXValue", platform::AXError::cannotComplete, {}});
         },
         true,
         false},
        {"a bar read that fails",
         {},
         [](ViewportSim& s) { s.forceRead(s.element("mixer/hscroll"), "AXOrientation", platform::AXError::cannotComplete); },
         false,
         true},
        {"a bar that answers another orientation",
         {},
         [](ViewportSim& s) {
             s.standIn(s.element("mixer/hscroll"), "AXOrientation", [] { return AXValue("AXVerticalOrientation"); });
         },
         false,
         true},
        {"a hit test that misses the Mixer's window",
         {},
         [](ViewportSim& s) {
             s.standIn(s.element("mixer/vscroll"), "AXWindow", [] { return std::optional<AXValue>(); });
         },
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportSim sim(viewportScene(c.scene));
        auto held = sim.acquire();
        ASSERT_TRUE(held);
        if (c.damage) c.damage(sim);
        // The argument picks the axis: true asks for the horizontal bar, false for the vertical
        // one.
        EXPECT_EQ(held->observeMixerScrollPosition(true).has_value(), c.horizontal);
        EXPECT_EQ(held->observeMixerScrollPosition(false).has_value(), c.vertical);
        auto geometry = held->readMixerViewportGeometry();
        ASSERT_TRUE(geometry) << "a missing bar leaves the geometry without that axis";
        EXPECT_EQ(geometry->horizontal.has_value(), c.horizontal);
        EXPECT_EQ(geometry->vertical.has_value(), c.vertical);
        EXPECT_FALSE(held->lost) << "the position reader never marks the association";
    }
}

// The limit is strict: a width of exactly 17 gives no vertical position, and 18 gives one.
TEST(HeldMixerViewport, TheVerticalBarNeedsAVisibleMixerWiderThan17Points) {
    for (double width : {17.0, 18.0}) {
        SCOPED_TRACE(width);
        ViewportSim sim;
        auto held = sim.acquire();
        ASSERT_TRUE(held);
        // The Mixer reads as a strip of that width flush with its real right edge.
        auto real = *AccessibilityChannel::readElementFrame(held->mixer, sim.logic.ax);
        const double right = real.origin.x + real.size.width;
        sim.standIn(held->mixer, "AXPosition", [=] { return AXValue(AXPoint{right - width, real.origin.y}); });
        sim.standIn(held->mixer, "AXSize", [=] { return AXValue(AXSize{width, real.size.height}); });
        EXPECT_EQ(held->observeMixerScrollPosition(false).has_value(), width > 17);
    }
}

// A single bad strip frame or a change between the readings refuses the whole geometry, not just a
// part of it. `marksLost` separates a refusal that leaves the association usable from a changed
// selection, which ends it.
TEST(HeldMixerViewport, GeometryIsAllOrNothingAndStable) {
    struct Case {
        std::string name;
        std::function<void(ViewportSim&, Association&)> damage;
        bool marksLost;
    };
    const std::vector<Case> cases = {
        {"one strip of width 0",
         [](ViewportSim& s, Association& held) {
             s.standIn(held.strips[1], "AXSize", [] { return AXValue(AXSize{0, 320}); });
         },
         false},
        {"one strip whose position is NaN",
         [](ViewportSim& s, Association& held) {
             s.standIn(held.strips[2], "AXPosition",
                       [] { return AXValue(AXPoint{std::numeric_limits<double>::quiet_NaN(), 10}); });
         },
         false},
        {"Logic Pro scrolls between the two readings",
         [](ViewportSim& s, Association&) {
             // The count sits behind a shared pointer so that it survives copies of the hook. The
             // first reading sees the scene's 0.25 and 0.5; the scroll then runs before the fifth
             // hit test, so the second reading sees 0.5 and 0.5 and the two disagree.
             auto hits = std::make_shared<int>(0);
             *s.beforeHitTest = [hits, &s] {
                 // Two hit tests per axis, two axes per reading: the fifth starts the second reading.
                 if (++*hits == 5) s.scroll(0.5, 0.5);
             };
         },
         false},
        {"the user selects another header",
         [](ViewportSim& s, Association&) {
             // Leaves the header named Keys as the only selected one, which no longer fits the
             // selection the association holds.
             s.mutate([](Model& m) {
                 for (auto& t : m.tracks) t.selected = t.name == "Keys";
             });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportSim sim;
        auto held = sim.acquire();
        ASSERT_TRUE(held);
        // Runs after the acquisition, so the association is captured from an intact scene and only
        // the viewport reading meets the damage.
        c.damage(sim, *held);
        EXPECT_FALSE(held->readMixerViewportGeometry());
        EXPECT_EQ(held->lost, c.marksLost);
    }
}

// The test goes through the life of `expectedMixerViewport`: while it is empty both checks pass,
// once set it is what the viewport is compared with, and an accepted scroll replaces it. A refusal
// by either check marks the association lost.
TEST(HeldMixerViewport, UnchangedProofAndAcceptedScroll) {
    ViewportSim sim;
    auto held = sim.acquire();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->proveMixerViewportUnchanged()) << "nothing expected, nothing checked";
    EXPECT_TRUE(held->acceptMixerViewportScroll(sim.element("mixer/hscroll"), 0.5)) << "nothing expected yet";
    held->expectedMixerViewport = held->readMixerViewportGeometry();
    ASSERT_TRUE(held->expectedMixerViewport);
    EXPECT_TRUE(held->proveMixerViewportUnchanged());

    // The request scrolls horizontally and names the bar and the value it wrote: every strip moved
    // by the same horizontal offset, so the move is accepted and expected from now on.
    const auto before = held->expectedMixerViewport->frames;
    // Only the horizontal position changes, from the scene's 0.25 to 0.5; the vertical one is
    // passed again at its old 0.5.
    sim.scroll(0.5, 0.5);
    EXPECT_TRUE(held->acceptMixerViewportScroll(sim.element("mixer/hscroll"), 0.5));
    ASSERT_TRUE(held->expectedMixerViewport);
    EXPECT_EQ(held->expectedMixerViewport->horizontal->value, 0.5);
    // Scrolling right by a quarter of the range moves the strips 100 points to the left. The old
    // frames had to be copied beforehand, since the acceptance overwrites the expectation they
    // came from.
    EXPECT_EQ(held->expectedMixerViewport->frames[0].origin.x, before[0].origin.x - 100);
    // Without the replaced expectation this would fail, because the strips no longer stand where
    // they were first read.
    EXPECT_TRUE(held->proveMixerViewportUnchanged());

    // The two numbers are where the viewport really goes, starting from 0.25 and 0.5; `control`
    // and `value` are what the request claims to have written.
    struct Case {
        std::string name;
        double horizontal;
        double vertical;
        std::string control;
        double value;
    };
    // Each claim is wrong in one respect only. In the first, 0.5 is indeed the vertical bar's
    // value, but the strips moved horizontally. In the second, the bar and 0.75 fit, but the
    // vertical position moved too. In the third, the bar reads 0.75, not 0.7.
    const std::vector<Case> refusals = {
        {"the shift named with the vertical bar", 0.75, 0.5, "mixer/vscroll", 0.5},
        {"a vertical shift after a horizontal write", 0.75, 0.25, "mixer/hscroll", 0.75},
        {"another value than the one written", 0.75, 0.5, "mixer/hscroll", 0.7},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        // A new simulation for each case, because a refused acceptance leaves its association
        // lost.
        ViewportSim s;
        auto h = s.acquire();
        ASSERT_TRUE(h);
        h->expectedMixerViewport = h->readMixerViewportGeometry();
        s.scroll(c.horizontal, c.vertical);
        EXPECT_FALSE(h->acceptMixerViewportScroll(s.element(c.control), c.value));
        EXPECT_TRUE(h->lost);
    }
    // A strip that moved by another offset than the others is no rigid shift.
    ViewportSim s;
    auto h = s.acquire();
    ASSERT_TRUE(h);
    h->expectedMixerViewport = h->readMixerViewportGeometry();
    s.scroll(0.5, 0.5);
    const AXElement third = h->strips[2];
    auto frame = *AccessibilityChannel::readElementFrame(third, s.logic.ax);
    s.standIn(third, "AXPosition", [frame] { return AXValue(AXPoint{frame.origin.x + 1, frame.origin.y}); });
    EXPECT_FALSE(h->acceptMixerViewportScroll(s.element("mixer/hscroll"), 0.5));
    EXPECT_TRUE(h->lost);

    // Any move the request did not make fails the unchanged proof and loses the association.
    ViewportSim moved;
    auto m = moved.acquire();
    ASSERT_TRUE(m);
    m->expectedMixerViewport = m->readMixerViewportGeometry();
    // The horizontal position keeps its 0.25, so a vertical move alone is enough to fail the
    // proof.
    moved.scroll(0.25, 0.75);
    EXPECT_FALSE(m->proveMixerViewportUnchanged());
    EXPECT_TRUE(m->lost);
}

} // namespace
} // namespace corvane::viewporttest
