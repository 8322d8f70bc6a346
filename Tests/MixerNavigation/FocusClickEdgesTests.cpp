// The guarded click that gives a Mixer strip keyboard focus, and the proof that focus and selection
// are exactly the step's: the click is posted only while the strip's frame, the hit test and the
// focus still read as they did, and a selection or focus other than the expected one never proves.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"

namespace corvane::mixernavtest {
namespace {
namespace focusclick {

using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;

// Focus parked on the selected second track's name field, the Mixer shown in full; that track's
// strip has no output slot, so the middle of its upper quarter is the strip itself.
simlogic::Model parkedScene() {
    auto m = simlogic::demoScene();
    // Ids first: the routing entry and the focus key below depend on them.
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    for (auto& t : m.tracks) t.selected = false;
    m.tracks.at(1).selected = true;
    m.mixer.routing[m.tracks.at(1).id].output = "";
    m.trackStacks.focusedKey = "track/" + std::to_string(m.tracks.at(1).id) + "/name";
    return m;
}

// What a strip's frame reads as on its nth read (1-based) during the click; nothing: as it is.
using FrameBend = std::function<std::optional<std::pair<platform::AXPoint, platform::AXSize>>(
    int nth, platform::AXPoint, platform::AXSize)>;
// What the nth hit test (1-based) answers; nothing: as it is.
using HitBend = std::function<std::optional<AXElement>(int nth, const AXElement& hit)>;

// Carries one strip click from acquisition to the post, with hooks that falsify chosen frame reads
// and hit tests. The hooks go in at the end of the constructor, so acquisition sees true values
// and both counters start at the click. They capture this, so a rig must stay where it was built
// and not be copied or moved.
struct ClickRig {
    MixerSim s{parkedScene()};
    std::uint64_t id = s.model().tracks.at(1).id;
    std::shared_ptr<MixerNavigation> nav;
    std::shared_ptr<PassiveHeaderReadFocus> header;
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> held;
    std::optional<Pair> pair;
    FrameBend frame;
    HitBend hit;
    int frameReads = 0;
    int hitTests = 0;

    ClickRig() {
        // Parked again after construction, because the simulation puts focus on an element of its
        // own when it is built. This must come before the navigation and the header focus are
        // acquired.
        s.mutate([this](simlogic::Model& m) { m.trackStacks.focusedKey = "track/" + std::to_string(id) + "/name"; });
        nav = s.acquireMixer();
        header = PassiveHeaderReadFocus::acquire(s.window(), s.logic);
        const std::string document = nav ? nav->document : "";
        auto rows = AXLogicProElements::readVerifiedTrackHeaders(s.window(), s.logic).rows;
        std::vector<AXTrackBinding::Binding> bindings;
        for (const auto& row : rows)
            bindings.push_back(AXTrackBinding::Binding::make(s.window(), row, document, s.logic, rows));
        held = AccessibilityChannel::acquireHeldSelectionAssociation(s.window(), s.logic, std::nullopt, false, header,
                                                                     bindings, nullptr, std::nullopt);
        const AXElement row = s.element("track/" + std::to_string(id));
        const auto at = std::find(rows.begin(), rows.end(), row);
        // Without a matching header the pair stays empty and the constructor returns before
        // installing the hooks. The tests assert the pair before they click.
        if (at != rows.end())
            pair = Pair{bindings[static_cast<std::size_t>(at - rows.begin())],
                        AXMixerStripBinding::Binding{s.window(), s.element("mixer"),
                                                     s.element("mixer/strip/" + std::to_string(id)), document},
                        "test"};
        if (!nav || !pair) return;
        // The navigation's own reads of the strip's frame and its hit tests pass through the bends.
        auto& ax = nav->runtime.ax;
        const AXElement strip = pair->strip.strip;
        // The original callable is copied out before it is replaced; the wrapper calls that copy
        // and so does not call itself.
        auto values = ax.attributeValuesResult;
        ax.attributeValuesResult = [this, values, strip](const AXElement& e, const std::vector<std::string>& names)
            -> AXHelpers::Result<std::vector<AXValue>> {
            // The real read is made first. Only a successful read of the pair's strip asking for
            // exactly AXPosition then AXSize is counted and open to bending; the rest passes
            // through untouched.
            auto read = values(e, names);
            if (!(e == strip) || names != std::vector<std::string>{"AXPosition", "AXSize"} || !read ||
                read->size() != 2)
                return read;
            // Counted before the bend is asked, so the first matching read is number 1 even when
            // no bend is set.
            ++frameReads;
            auto position = (*read)[0].point();
            auto size = (*read)[1].size();
            // A bend needs both a point and a size; a read that does not give them is returned as
            // it came.
            if (!frame || !position || !size) return read;
            auto bent = frame(frameReads, *position, *size);
            if (!bent) return read;
            return std::vector<AXValue>{AXValue(bent->first), AXValue(bent->second)};
        };
        auto at2 = ax.elementAtPosition;
        ax.elementAtPosition = [this, at2](const AXElement& app, double x, double y)
            -> AXHelpers::Result<std::optional<AXElement>> {
            auto answer = at2(app, x, y);
            // Counted whether or not a bend is set, which lets a test learn the number of hit
            // tests from an undisturbed click.
            ++hitTests;
            // A failed hit test or one that found nothing is not bent; only an element that was
            // really hit can be replaced.
            if (!hit || !answer || !*answer) return answer;
            if (auto bent = hit(hitTests, **answer)) return std::optional<AXElement>(*bent);
            return answer;
        };
    }
    bool click() { return nav->focusMixerStripByClick(header, *held, pair->strip, pair->track, s.mouse, {}); }
    // Tells whether the click was recorded as attempted, which is checked next to the simulated
    // click count: a refusal must leave no trace in either.
    bool clickAttempted() const {
        const auto& a = nav->effects.attempted;
        return std::find(a.begin(), a.end(), "mixer_focus_click") != a.end();
    }
};

TEST(MixerFocusClick, TheClickIsPostedOnlyWhileFrameAndHitTestStillReadAsTheyDid) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        FrameBend frame;
        HitBend hit;
        bool clicked;
    };
    // Builds a bend that acts from a given read onwards. A negative width or height keeps the real
    // one, so zero stays usable as a value. With (2, 1, -1, -1) the first read is true and later
    // ones are one point further right at the same size, so the strip seems to move between the
    // two looks.
    auto fromRead = [](int from, double dx, double width, double height) -> FrameBend {
        return [=](int nth, platform::AXPoint p, platform::AXSize size)
                   -> std::optional<std::pair<platform::AXPoint, platform::AXSize>> {
            if (nth < from) return std::nullopt;
            return std::pair{platform::AXPoint{p.x + dx, p.y}, platform::AXSize{width < 0 ? size.width : width,
                                                                                 height < 0 ? size.height : height}};
        };
    };
    const std::vector<Case> cases{
        {"nothing moved", {}, {}, true},
        {"the strip moved one point before the final look", fromRead(2, 1, -1, -1), {}, false},
        {"the strip has no width", fromRead(1, 0, 0, -1), {}, false},
        {"the strip has no height", fromRead(1, 0, -1, 0), {}, false},
        {"the strip is infinitely wide", fromRead(1, 0, inf, -1), {}, false},
        {"the first hit test lands elsewhere", {},
         [](int nth, const AXElement&) -> std::optional<AXElement> {
             // Only the first hit test is replaced, by an empty element that is not the strip;
             // later ones would answer truthfully, so the refusal comes from that first look.
             if (nth != 1) return std::nullopt;
             return AXElement{};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickRig rig;
        ASSERT_TRUE(rig.nav && rig.header && rig.held && rig.pair);
        ASSERT_FALSE(rig.held->lost);
        // Set after construction, so the association and the pair were acquired on true values and
        // only the click meets the bends.
        rig.frame = c.frame;
        rig.hit = c.hit;
        EXPECT_EQ(rig.click(), c.clicked);
        EXPECT_EQ(*rig.s.clicks, c.clicked ? 1 : 0);
        EXPECT_EQ(rig.clickAttempted(), c.clicked);
    }
}

// The last hit test is found by counting instead of being written in as a number. An undisturbed
// click gives the total, then a second rig of the same scene bends exactly that one. If the first
// run made two, the first answers truthfully and the second names another strip.
TEST(MixerFocusClick, AHitTestThatLandsElsewhereOnlyAtTheFinalLookPostsNothing) {
    ClickRig probe;
    ASSERT_TRUE(probe.nav && probe.header && probe.held && probe.pair);
    ASSERT_TRUE(probe.click());
    const int tests = probe.hitTests;
    ASSERT_GE(tests, 2) << "a hit test before the proofs and one in the final look";

    ClickRig rig;
    ASSERT_TRUE(rig.nav && rig.header && rig.held && rig.pair);
    // A real neighbouring strip, the first track's, so the final look must tell one strip from
    // another and not merely notice an empty answer.
    const AXElement other = rig.s.element("mixer/strip/" + std::to_string(rig.s.model().tracks.at(0).id));
    rig.hit = [tests, other](int nth, const AXElement&) -> std::optional<AXElement> {
        if (nth != tests) return std::nullopt;
        return other;
    };
    EXPECT_FALSE(rig.click());
    EXPECT_EQ(*rig.s.clicks, 0);
    EXPECT_FALSE(rig.clickAttempted());
}

// The Mixer shown in full with keyboard focus on the second track's strip, which is selected.
simlogic::Model focusedStripScene() {
    auto m = simlogic::demoScene();
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    // The selection is cleared first so that the second track alone is selected, matching the
    // focused strip.
    for (auto& t : m.tracks) t.selected = false;
    m.tracks.at(1).selected = true;
    m.mixer.focusedStrip = m.tracks.at(1).id;
    return m;
}

// No click is made: the outcome of a step is written into the model after acquisition, and
// verifyMixerFocusAndSelection then judges it. The selection must equal the expected set.
// Selecting {2, 3} where {2} is expected fails, and so does {2} where {2, 3} is expected.
TEST(MixerFocusProof, OnlyTheExpectedFocusAndExactlyTheExpectedSelectionProve) {
    struct Case {
        const char* name;
        std::vector<std::size_t> selected; // tracks selected once the step ran
        std::size_t focused;               // the track whose strip then holds focus
        std::vector<std::size_t> expected; // the strips the step expects, the first focused
        bool holds;
    };
    // The numbers are zero-based track positions, so 1 is the track whose strip had focus at
    // acquisition. In the second case focus, selection and expectation all agree on 1, yet it must
    // fail because focus is still where it was captured.
    const std::vector<Case> cases{
        {"focus and selection moved as expected", {2}, 2, {2}, true},
        {"the strip focused at acquisition, focused and selected", {1}, 1, {1}, false},
        {"one strip more selected", {2, 3}, 2, {2}, false},
        {"another strip selected", {3}, 2, {2}, false},
        {"one strip fewer selected", {2}, 2, {2, 3}, false},
        {"focus on another strip", {2}, 3, {2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s(focusedStripScene());
        // Clears the focus the simulation keeps in the track area, so that the strip is what holds
        // focus when the navigation is acquired.
        s.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey.reset(); });
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        auto strip = [&s](std::size_t track) {
            return s.element("mixer/strip/" + std::to_string(s.model().tracks.at(track).id));
        };
        ASSERT_EQ(nav->focus, strip(1)) << "acquired with the second strip focused";
        // Changed only after acquisition; done earlier, the navigation would capture the new strip
        // as its starting focus.
        s.mutate([&c](simlogic::Model& m) {
            for (std::size_t i = 0; i < m.tracks.size(); ++i)
                m.tracks[i].selected = std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end();
            // Focus is set apart from the selection, so a case can make the two disagree.
            m.mixer.focusedStrip = m.tracks.at(c.focused).id;
        });
        std::vector<AXElement> expected;
        for (auto track : c.expected) expected.push_back(strip(track));
        // Starts empty and is filled by the proof, which is how a kept passive focus reaches the
        // caller.
        auto holder = std::make_shared<std::optional<PassiveMixerReadFocus>>();
        EXPECT_EQ(nav->verifyMixerFocusAndSelection(std::make_shared<bool>(true), expected, s.element("mixer"), holder,
                                                    nullptr),
                  c.holds);
        EXPECT_EQ(holder->has_value(), c.holds) << "a passive Mixer focus is kept only by a proof that held";
    }
}

} // namespace focusclick
} // namespace
} // namespace corvane::mixernavtest
