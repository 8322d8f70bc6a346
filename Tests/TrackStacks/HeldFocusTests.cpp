/*
 * Checks when a Navigation may keep treating keyboard focus as its own while it works on a closed
 * track stack. HeaderTree builds a fake accessibility tree and fills a Navigation by hand so that
 * the two agree; a test then changes one side and asks nav to prove, accept or refuse. Two records
 * of header controls carry the state: originalPassiveFocus stands until a proof fails, and
 * completedClickFocus is taken by clicked() from the controls as they are at that moment. A change
 * meant to count as drift after the click therefore has to follow clicked().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Accessibility/AXFixture.hpp"
#include "TrackStacks/TrackStackFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::trackstackstest {
namespace {

// A main window with a header rail of two rows; the first is a selected, closed stack header
// with a volume slider, a chosen radio button and a name field that is not being edited.
struct HeaderTree : testing::AXFixture {
    // Owned reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    AXElement application = app();
    AXElement window, rail, stack, plain, triangle, slider, radio, field;
    AXLogicProElements::Runtime logic;
    std::shared_ptr<Navigation> nav = std::make_shared<Navigation>();

    HeaderTree() {
        tree->setCallRecording(false);
        triangle = node("AXDisclosureTriangle", {{"AXValue", AXValue(0)}});
        slider = node("AXSlider", {{"AXValue", AXValue(0.5)}});
        tree->setSettable(slider, "AXValue", true);
        radio = node("AXRadioButton", {{"AXValue", AXValue(1)}});
        tree->setSettable(radio, "AXValue", false);
        field = node("AXTextField", {{"AXValue", AXValue(0)}});
        tree->setSettable(field, "AXValue", false);
        // The order of the children matters: the first test expects the controls back as slider,
        // radio button, field, with the triangle left out.
        stack = node("AXLayoutItem", {{"AXSelected", AXValue(true)}}, {triangle, slider, radio, field});
        plain = node("AXLayoutItem", {{"AXSelected", AXValue(false)}});
        rail = node("AXGroup", {}, {stack, plain});
        window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")},
                                   {"AXDocument", AXValue("file:///Users/me/Demo.logicx/")}},
                      {rail});
        tree->setChildren(application, {window});
        tree->setAttribute(application, "AXFrontmost", AXValue(true));
        tree->setAttribute(application, "AXMainWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedWindow", AXValue(window));
        focus(radio);
        logic = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); },
                                                  lockCheckedRuntime(runtime));
        // Set before logic is assigned to nav below, so that nav finds its own process in front.
        logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(pid); };

        nav->logic = logic;
        nav->pid = pid;
        nav->app = application;
        nav->window = window;
        // Title and document repeat the window's attributes word for word. A document that differs
        // is enough to make proveHeld() fail, so change both places together.
        nav->title = "Demo - Tracks";
        nav->document = "file:///Users/me/Demo.logicx/";
        nav->rail = rail;
        nav->header = stack;
        nav->disclosure = triangle;
        nav->originalHeaders = {stack, plain};
        nav->selected = {stack};
        nav->originalFocus = radio;
        nav->observedFocus = radio;
        nav->pending = {{stack, triangle}};
        // Built last because headerControlValues reads the finished header through nav, which
        // needs its runtime and elements in place by then.
        nav->originalPassiveFocus = Navigation::PassiveFocusRecord{{stack, triangle}, headerControlValues(stack, *nav)};
    }
    // Moves focus in the tree only; nav->observedFocus stays on the radio button until
    // acceptObservedFocus() takes a new one.
    void focus(const AXElement& e) { tree->setAttribute(application, "AXFocusedUIElement", AXValue(e)); }
    // As after a completed click on the stack's triangle.
    void clicked() {
        // Only nav changes here. The triangle still reads 0 and focus stays where it was, so a
        // test that wants the stack open or focus elsewhere sets that itself.
        nav->effects.navigationPerformed = true;
        nav->effects.restoration = "not_restored";
        // The record keeps the slider's value as it is now, 0.5 in an untouched tree, and later
        // proofs are measured against it.
        nav->completedClickFocus = Navigation::PassiveFocusRecord{{stack, triangle}, headerControlValues(stack, *nav)};
    }
};

TEST(TrackStackHeldFocus, TheHeaderControlsThatCountAsPassive) {
    HeaderTree t;
    auto controls = headerControlValues(t.stack, *t.nav);
    // Stops the test on a wrong count, since the indexing below would otherwise run past the end.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].element, t.slider);
    EXPECT_EQ(controls[0].sliderValue, std::optional(0.5));
    EXPECT_EQ(controls[1].element, t.radio);
    EXPECT_EQ(controls[2].element, t.field);
    // Only the slider carries a sliderValue here; the field has none although it reads 0 in the
    // tree.
    EXPECT_FALSE(controls[2].sliderValue);

    struct Case {
        const char* name;
        std::function<void(HeaderTree&)> change;
        // A pointer to member lets a case name its element before the tree exists; the loop
        // resolves it against its own fresh tree.
        AXElement HeaderTree::*element;
        bool passive;
    };
    const std::vector<Case> cases = {
        {"a chosen radio button", [](HeaderTree&) {}, &HeaderTree::radio, true},
        {"a radio button not chosen", [](HeaderTree& t) { t.tree->setAttribute(t.radio, "AXValue", AXValue(0)); },
         &HeaderTree::radio, false},
        {"a name field being edited",
         [](HeaderTree& t) { t.tree->setAttribute(t.field, "AXInsertionPointLineNumber", AXValue(0)); },
         &HeaderTree::field, false},
        {"a name field with a selection",
         [](HeaderTree& t) { t.tree->setAttribute(t.field, "AXSelectedTextRange", AXValue(AXPoint{0, 2})); },
         &HeaderTree::field, false},
        {"a writable name field", [](HeaderTree& t) { t.tree->setSettable(t.field, "AXValue", true); },
         &HeaderTree::field, false},
        {"a slider with text", [](HeaderTree& t) { t.tree->setAttribute(t.slider, "AXSelectedText", AXValue("")); },
         &HeaderTree::slider, false},
        {"a read-only slider", [](HeaderTree& t) { t.tree->setSettable(t.slider, "AXValue", false); },
         &HeaderTree::slider, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderTree u;
        c.change(u);
        const AXElement e = u.*(c.element);
        auto role = *AXHelpers::readStringAttribute(e, "AXRole", u.runtime);
        std::optional<double> value;
        // Matches the 0.5 the fixture gives the slider, so that a refusal in the slider cases
        // comes from the changed attribute and not from a differing value.
        if (role == "AXSlider") value = 0.5;
        EXPECT_EQ(u.nav->provePassiveFocusControl(e, role, value), c.passive);
    }
    // A second text field makes the header's controls unreadable as a whole.
    HeaderTree u;
    // The result is empty rather than short: the slider and radio button are dropped too, although
    // nothing about them changed.
    u.tree->appendChild(u.stack, u.node("AXTextField", {{"AXValue", AXValue(0)}}));
    EXPECT_TRUE(headerControlValues(u.stack, *u.nav).empty());
}

TEST(TrackStackHeldFocus, PassiveStateHoldsUntilAnythingMovesAndThenForGood) {
    struct Case {
        const char* name;
        std::function<void(HeaderTree&)> change;
        bool held;
    };
    // These cases run before any click, where the rule is strictest: an added row or an opened
    // stack fails here, yet both are accepted once a click has completed.
    const std::vector<Case> cases = {
        {"nothing moved", [](HeaderTree&) {}, true},
        {"the radio button let go", [](HeaderTree& t) { t.tree->setAttribute(t.radio, "AXValue", AXValue(0)); }, false},
        {"a row added to the rail",
         [](HeaderTree& t) { t.tree->appendChild(t.rail, t.node("AXLayoutItem", {{"AXSelected", AXValue(false)}})); },
         false},
        {"the stack opened", [](HeaderTree& t) { t.tree->setAttribute(t.triangle, "AXValue", AXValue(1)); }, false},
        {"another header selected", [](HeaderTree& t) { t.tree->setAttribute(t.plain, "AXSelected", AXValue(true)); },
         false},
        {"a mouse-down without its mouse-up", [](HeaderTree& t) { t.nav->releaseUnverified = true; }, false},
        {"focus on the slider, never recorded as passive", [](HeaderTree& t) { t.focus(t.slider); }, false},
        {"another document", [](HeaderTree& t) { t.tree->setAttribute(t.window, "AXDocument", AXValue("file:///x/")); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderTree t;
        c.change(t);
        // This call has to come before the check on originalPassiveFocus, because the failing
        // proof itself clears the record.
        EXPECT_EQ(t.nav->proveHeld(), c.held);
        EXPECT_EQ(t.nav->originalPassiveFocus.has_value(), c.held) << "a failed proof in passive state drops it";
    }
    // Once dropped, the original focus never proves again, even with the interface back as it was.
    HeaderTree t;
    // Value 1 to 0 and back to 1 leaves the tree as it began, so the second failure can only come
    // from the record that the first one dropped.
    t.tree->setAttribute(t.radio, "AXValue", AXValue(0));
    EXPECT_FALSE(t.nav->proveHeld());
    t.tree->setAttribute(t.radio, "AXValue", AXValue(1));
    EXPECT_FALSE(t.nav->proveHeld());
}

TEST(TrackStackHeldFocus, AfterAClickTheClickedHeaderControlsProve) {
    HeaderTree t;
    t.clicked();
    t.focus(t.slider);
    // Outside passive state a new row may appear while the original headers keep their order.
    t.tree->appendChild(t.rail, t.node("AXLayoutItem", {{"AXSelected", AXValue(false)}}));
    // An open stack is what the click was for, so the triangle going from 0 to 1 does not count as
    // drift now.
    t.tree->setAttribute(t.triangle, "AXValue", AXValue(1));
    EXPECT_TRUE(t.nav->proveHeld());
    // Moving the slider by a step is someone else's doing.
    t.tree->setAttribute(t.slider, "AXValue", AXValue(0.51));
    // The click recorded 0.5 and the slider now reads 0.51, so a difference of 0.01 is enough to
    // fail.
    EXPECT_FALSE(t.nav->proveHeld());
    // Two controls of one record naming the same element: the record is not answered.
    HeaderTree u;
    u.clicked();
    // The first control is the slider, so the record now lists slider, radio button, field,
    // slider. A lookup of the slider is ambiguous and gets no target, while the radio button
    // occurs once and is still found.
    u.nav->completedClickFocus->controls.push_back(u.nav->completedClickFocus->controls.front());
    EXPECT_FALSE(u.nav->passiveFocusTarget(u.slider));
    EXPECT_TRUE(u.nav->passiveFocusTarget(u.radio));
}

TEST(TrackStackHeldFocus, AcceptingAnObservedFocus) {
    HeaderTree t;
    EXPECT_TRUE(t.nav->acceptObservedFocus(t.radio)) << "the observed focus itself";
    // The slider is listed in originalPassiveFocus as well, but that record does not justify a
    // change of focus; it takes the record of a completed click.
    EXPECT_FALSE(t.nav->acceptObservedFocus(t.slider)) << "no completed click explains a change";
    t.clicked();
    // The tree's focus moves first, so that the element offered to acceptObservedFocus() is the
    // one that really has focus.
    t.focus(t.slider);
    ASSERT_TRUE(t.nav->acceptObservedFocus(t.slider));
    EXPECT_EQ(t.nav->observedFocus, t.slider);
    ASSERT_TRUE(t.nav->acceptedPassiveClickFocus);
    EXPECT_EQ(t.nav->acceptedPassiveClickFocus->target.header, t.stack);
    t.focus(t.field);
    // A second move within the clicked header, from slider to field, is accepted as well, but adds
    // no second entry to effects.changed.
    ASSERT_TRUE(t.nav->acceptObservedFocus(t.field));
    EXPECT_EQ(t.nav->effects.changed, (std::vector<std::string>{"keyboard_focus"})) << "recorded once";
    // Focus on something the click did not make: refused, nothing changes.
    t.focus(t.plain);
    EXPECT_FALSE(t.nav->acceptObservedFocus(t.plain));
    EXPECT_EQ(t.nav->observedFocus, t.field);
}

TEST(TrackStackHeldFocus, UnclaimedTargets) {
    HeaderTree t;
    using T = Navigation::Target;
    // Claims the plain header and, as its disclosure, the slider. Together with the pending stack
    // and triangle from the fixture, this gives the test both kinds of claim.
    t.nav->acquired.push_back({{t.plain, t.slider}, {}, {}, false});
    const AXElement fresh = t.node("AXLayoutItem"), freshTriangle = t.node("AXDisclosureTriangle");
    EXPECT_TRUE(t.nav->isUnclaimedTarget(T{fresh, freshTriangle}));
    // From here one half of the pair is claimed and the other is new: a single match on either
    // header or disclosure is enough to refuse.
    EXPECT_FALSE(t.nav->isUnclaimedTarget(T{t.stack, freshTriangle})) << "a pending header";
    EXPECT_FALSE(t.nav->isUnclaimedTarget(T{fresh, t.triangle})) << "a pending disclosure";
    EXPECT_FALSE(t.nav->isUnclaimedTarget(T{t.plain, freshTriangle})) << "an acquired header";
    // An empty list has no claimed target, so it passes; callers that need at least one target
    // must check that themselves.
    EXPECT_TRUE(allTargetsUnclaimed({}, *t.nav));
    // The second pair uses the slider, the disclosure of the acquired entry, and the list is
    // refused as a whole although its first pair alone would pass.
    EXPECT_FALSE(allTargetsUnclaimed({T{fresh, freshTriangle}, T{fresh, t.slider}}, *t.nav));
}

} // namespace
} // namespace corvane::trackstackstest
