// The pop-up menu sampling on a substitute window list and a small element tree, the menu
// cancellation's search, the parent path and its comparison, and the text-editing focus test.

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginChecks;
using corvane::testing::AXFixture;
using nlohmann::json;
using platform::AXCall;

namespace {

// Scripted window counts and small element trees stand in for Logic Pro while the pop-up sampling,
// the menu cancellation, the parent path and the text-editing focus test run. Screen builds a
// runtime whose closures write counts, cancellations, Escapes and pauses to one log, so a case
// checks the order of the steps as well as the final state. Chain builds a straight line of
// elements for the path reader, and the later tests set up their own tree and runtime. A stopped
// request changes the answer of both the path reader and the focus test, so some tests bind one on
// purpose.
constexpr std::int32_t kOtherPID = 77;

// One entry of the window list with just its owner, number and layer. Layer 0 serves as an
// ordinary window; what the sampling counts is a window at the pop-up menu level that belongs to
// Logic Pro's process.
WindowInfoDictionary window(std::int32_t pid, std::int64_t number, std::int64_t layer) {
    return {{"kCGWindowOwnerPID", pid}, {"kCGWindowNumber", number}, {"kCGWindowLayer", layer}};
}

// A window list whose pop-up count follows a script: each read takes the next count (nothing: the
// list is unavailable), the last one repeating. Another process's pop-up is always listed and must
// never count.
struct Screen {
    AXFixture ax;
    // An empty script reads as a count of 0, while an empty entry inside it is a list that does
    // not read.
    std::deque<std::optional<int>> counts;
    // Shared by all the closures, because the order across counts, cancellations, Escapes and
    // pauses is what the cases compare.
    std::vector<std::string> log;
    std::optional<AXElement> menu;

    // The parameter covers Logic Pro's own pop-ups only. listWith(0) still holds two windows, one
    // ordinary and one foreign pop-up, so a count that ignored the owner would give 1 here.
    WindowList listWith(int popUps) const {
        const auto levels = WindowLevels::current();
        WindowList list{window(AXFixture::pid, 1, 0), window(kOtherPID, 2, levels.popUpMenu)};
        // Numbering from 10 keeps these windows apart from numbers 1 and 2 above.
        for (int i = 0; i < popUps; ++i) list.push_back(window(AXFixture::pid, 10 + i, levels.popUpMenu));
        return list;
    }

    // One open menu in Logic Pro's only window, offering AXCancel.
    void openMenu() {
        // The menu sits under a group inside the window, so the cancellation has to search for it
        // below the window's direct children.
        menu = ax.node("AXMenu");
        ax.tree->setActions(*menu, {"AXCancel"});
        auto w = ax.node("AXWindow", {}, {ax.node("AXGroup", {}, {*menu})});
        ax.tree->setAttribute(ax.app(), "AXWindows", AXValue::elements({w}));
    }

    // The closures hold a pointer to this Screen, which therefore has to outlive the runtime and
    // stay where it is. A test may replace single closures afterwards and keep the logging of the
    // others.
    AXLogicProElements::Runtime runtime() {
        AXLogicProElements::Runtime r;
        r.logicProPID = [] { return std::optional<std::int32_t>(AXFixture::pid); };
        r.ax = ax.runtime;
        r.onScreenWindowList = [this]() -> std::optional<WindowList> {
            std::optional<int> next = counts.empty() ? std::optional<int>(0) : counts.front();
            // The last entry is left in the queue and so repeats: {1, 0} gives 1, 0, 0 and so on,
            // and a sampling that reads too often shows up as extra log lines, not as an empty
            // script.
            if (counts.size() > 1) counts.pop_front();
            // Logged before the early return, so that a failed read leaves its place in the order
            // too.
            log.push_back(next ? "count " + std::to_string(*next) : "count unavailable");
            if (!next) return std::nullopt;
            return listWith(*next);
        };
        // Escape goes to Logic Pro's process: one at the system tap, or to another process, shows
        // in the log as what it is.
        r.postEscapeToProcess = [this](std::int32_t pid) {
            log.push_back(pid == AXFixture::pid ? "escape" : "escape to process " + std::to_string(pid));
        };
        r.postPopupMenuEscape = [this] { log.push_back("escape at the tap"); };
        // Records the pause in whole milliseconds and returns at once: 0.05 seconds becomes "sleep
        // 50" and the test does not wait.
        r.sleep = [this](double seconds) { log.push_back("sleep " + std::to_string(static_cast<int>(seconds * 1000))); };
        // The fixture's own action is copied out first, since the wrapper replaces the very member
        // it has to forward to.
        auto perform = r.ax.performAction;
        r.ax.performAction = [this, perform](const AXElement& e, std::string_view action) {
            log.push_back("cancel");
            return perform(e, action);
        };
        return r;
    }
};

using State = PopupMenuState;

} // namespace

// The logs spell out the sequence: a count, a cancellation of open menus unless that count is 0,
// and a second count. If pop-ups may remain, one Escape follows with up to three counts 50 ms
// apart, and then a fourth that only supplies the remaining number. A list that does not read
// after the Escape ends the sampling at once.
TEST(PopupMenuSampling, FollowsTheCountsThroughCancellationAndEscape) {
    // A count that does not read, named to keep the table short.
    const std::optional<int> na;
    struct Case {
        const char* name;
        std::vector<std::optional<int>> counts;
        bool menuOpen;
        State expected;
        std::vector<std::string> log;
    };
    // With {na, 2, 1, 1, 1, 1} the first count is unknown, so the 2 read after the cancellation
    // becomes the initial count, and the three 1s after Escape plus the fourth give
    // couldNotBeDismissed(2, 1). With {3, 3, 3, 3, 3, 0} the 0 arrives only at the fourth count,
    // too late to change the verdict, and is reported as the remaining number. For {na, 0} the
    // verdict depends on whether a menu was cancelled in between.
    const std::vector<Case> cases{
        {"nothing open: no menu is cancelled, no Escape", {0}, true, State::noPopupObserved(), {"count 0"}},
        {"a pop-up the cancellation closes", {1, 0}, true, State::dismissed(), {"count 1", "cancel", "count 0"}},
        {"unknown first count, nothing cancelled, none open", {na, 0}, false, State::noPopupObserved(),
         {"count unavailable", "count 0"}},
        {"unknown first count, a menu cancelled", {na, 0}, true, State::dismissed(),
         {"count unavailable", "cancel", "count 0"}},
        {"the list never reads", {na, na}, true, State::windowCountUnavailable(),
         {"count unavailable", "cancel", "count unavailable"}},
        {"the count after cancelling becomes the initial count", {na, 2, 1, 1, 1, 1}, false,
         State::couldNotBeDismissed(2, 1),
         {"count unavailable", "count 2", "escape", "count 1", "sleep 50", "count 1", "sleep 50", "count 1", "count 1"}},
        {"a fourth count of 0 still could not be dismissed", {3, 3, 3, 3, 3, 0}, false,
         State::couldNotBeDismissed(3, 0),
         {"count 3", "count 3", "escape", "count 3", "sleep 50", "count 3", "sleep 50", "count 3", "count 0"}},
        {"Escape closes it at once", {1, 1, 0}, false, State::dismissed(), {"count 1", "count 1", "escape", "count 0"}},
        {"Escape closes it after one pause", {1, 1, 1, 0}, false, State::dismissed(),
         {"count 1", "count 1", "escape", "count 1", "sleep 50", "count 0"}},
        {"an unreadable second count with an initial one goes on to Escape", {1, na, 0}, false, State::dismissed(),
         {"count 1", "count unavailable", "escape", "count 0"}},
        {"the list lost after Escape", {1, 1, na}, false, State::windowCountUnavailable(),
         {"count 1", "count 1", "escape", "count unavailable"}},
        {"the fourth count lost", {2, 2, 2, 2, 2, na}, false, State::windowCountUnavailable(),
         {"count 2", "count 2", "escape", "count 2", "sleep 50", "count 2", "sleep 50", "count 2", "count unavailable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        // An open menu only makes a "cancel" entry possible. Cancelling it does not alter the
        // script, so a case has to state the count that follows.
        if (c.menuOpen) screen.openMenu();
        screen.counts.assign(c.counts.begin(), c.counts.end());
        EXPECT_EQ(samplePopupMenuState(screen.runtime()), c.expected);
        // Compared after the sampling has run, because the log is filled by that call.
        EXPECT_EQ(screen.log, c.log);
    }
}

// The process is looked up before anything else, so the log stays empty even though a menu that
// could be cancelled is open.
TEST(PopupMenuSampling, AnUnknownProcessCountsAsNoWindowList) {
    Screen screen;
    screen.openMenu();
    auto runtime = screen.runtime();
    // Replaced after runtime() has built the closures, so a count or a cancellation made by
    // mistake would still be logged.
    runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    EXPECT_EQ(samplePopupMenuState(runtime), State::windowCountUnavailable());
    EXPECT_EQ(screen.log, std::vector<std::string>{}) << "neither the list nor a menu is touched";
}

// Only the stuck state carries the two counts. couldNotBeDismissed(2, 0) shows that a remaining
// count of 0 is written out like any other number and not dropped as empty.
TEST(PopupMenuSampling, EvidenceNamesTheStateAndTheCountsOnlyWhenStuck) {
    EXPECT_EQ(pluginPopupMenuState(State::noPopupObserved()), json({{"plugin_popup_menu_state", "no_popup_observed"}}));
    EXPECT_EQ(pluginPopupMenuState(State::dismissed()), json({{"plugin_popup_menu_state", "dismissed"}}));
    EXPECT_EQ(pluginPopupMenuState(State::windowCountUnavailable()),
              json({{"plugin_popup_menu_state", "window_count_unavailable"}}));
    EXPECT_EQ(pluginPopupMenuState(State::couldNotBeDismissed(2, 0)),
              json({{"plugin_popup_menu_state", "could_not_be_dismissed"},
                    {"plugin_popup_menu_initial_window_count", 2},
                    {"plugin_popup_menu_remaining_window_count", 0}}));
}

// The expected total of 3 is made up of asWindow, deep and shared. Of the other two, tooDeep lies
// beyond the depth limit and noCancel does not offer AXCancel.
TEST(MenuCancellation, CancelsEachMenuOnceWithinEightLevels) {
    AXFixture ax;
    // The menu that cannot be cancelled still offers AXPress, so having some action is not enough
    // to be chosen.
    auto menu = [&](bool cancellable) {
        auto m = ax.node("AXMenu");
        ax.tree->setActions(m, cancellable ? std::vector<std::string>{"AXPress", "AXCancel"}
                                           : std::vector<std::string>{"AXPress"});
        return m;
    };
    // Depth from the window: 1 (a pop-up window that is itself a menu is a root), 8 and 9.
    auto nest = [&](AXElement inner, int levels) {
        // Wraps from the inside out: 7 groups put the menu on level 8 below the window, 8 groups
        // put it on level 9.
        for (int i = 0; i < levels; ++i) inner = ax.node("AXGroup", {}, {inner});
        return inner;
    };
    auto asWindow = menu(true);
    auto deep = menu(true);
    auto tooDeep = menu(true);
    auto noCancel = menu(false);
    auto shared = menu(true);
    auto main = ax.node("AXWindow", {}, {nest(deep, 7), nest(tooDeep, 8), noCancel, shared});
    ax.tree->setAttribute(ax.app(), "AXWindows", AXValue::elements({main, asWindow}));
    // The same menu also hangs from the application (a menu bar menu): it is cancelled once.
    ax.tree->setChildren(ax.app(), {ax.node("AXMenuBar", {}, {shared})});

    AXLogicProElements::Runtime runtime;
    runtime.logicProPID = [] { return std::optional<std::int32_t>(AXFixture::pid); };
    runtime.ax = ax.runtime;
    EXPECT_EQ(cancelOpenMenus(runtime), 3);
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, asWindow, "AXCancel"), 1u);
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, deep, "AXCancel"), 1u);
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, shared, "AXCancel"), 1u);
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, tooDeep, "AXCancel"), 0u) << "nine levels down";
    // Counts actions of every name on this menu, so a press used in place of the missing AXCancel
    // would be caught as well.
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, noCancel), 0u);
}

// The windows and the application's own children are separate starting points for the search, and
// a failure to read the first must not end the second.
TEST(MenuCancellation, UnreadableWindowsLeaveTheApplicationsOwnMenus) {
    AXFixture ax;
    auto menu = ax.node("AXMenu");
    ax.tree->setActions(menu, {"AXCancel"});
    ax.tree->setChildren(ax.app(), {ax.node("AXMenuBar", {}, {menu})});
    ax.force(AXCall::copyAttributeValue, ax.app(), "AXWindows", -25204);
    AXLogicProElements::Runtime runtime;
    runtime.logicProPID = [] { return std::optional<std::int32_t>(AXFixture::pid); };
    runtime.ax = ax.runtime;
    EXPECT_EQ(cancelOpenMenus(runtime), 1);
    // The process disappears between the two calls. The action count below stays at the 1 from the
    // first call, which shows that the second left the menu alone.
    runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    EXPECT_EQ(cancelOpenMenus(runtime), 0) << "no process: nothing is searched";
    EXPECT_EQ(ax.tree->callCount(AXCall::performAction, menu, "AXCancel"), 1u);
}

// ---- Parent paths ----

namespace {

// Holds steps + 1 elements, each the only child of the one before it. With 0 steps the single node
// is both the ancestor and the element.
struct Chain {
    AXFixture ax;
    std::vector<AXElement> nodes; // nodes[0] is the top (the ancestor), nodes.back() the element

    explicit Chain(int steps) {
        nodes.push_back(ax.node("AXWindow"));
        for (int i = 0; i < steps; ++i) {
            auto child = ax.node("AXGroup");
            ax.tree->setChildren(nodes.back(), {child});
            nodes.push_back(child);
        }
    }
    // Climbs from the last node towards the first, while the result is expected in the order of
    // nodes.
    std::optional<std::vector<AXElement>> path() {
        return AccessibilityChannel::readAXParentPath(nodes.back(), nodes.front(), ax.runtime);
    }
};

} // namespace

// The limit is on steps, not elements: 31 steps give a path of 32 elements, and 0 steps give a
// path of one. One step more yields no path at all, not a shortened one.
TEST(ParentPath, FindsTheAncestorAtMostThirtyOneStepsUpAncestorFirst) {
    // Owned editor work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest request;
    for (int steps : {0, 1, 31}) {
        SCOPED_TRACE(steps);
        Chain chain(steps);
        auto path = chain.path();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, chain.nodes) << "the ancestor first, the element last";
    }
    Chain tooFar(32);
    EXPECT_EQ(tooFar.path(), std::nullopt);
}

TEST(ParentPath, BrokenLinksHaveNoPath) {
    struct Case {
        const char* name;
        std::function<void(Chain&)> breakIt;
    };
    const std::vector<Case> cases{
        {"the parent lists the element twice",
         [](Chain& c) { c.ax.tree->setChildren(c.nodes[1], {c.nodes[2], c.nodes[2]}); }},
        {"the parent does not list the element",
         [](Chain& c) {
             auto parent = c.nodes[1];
             c.ax.tree->setChildren(parent, {c.ax.node("AXGroup")});
             // The old parent now lists a different child, and the handler keeps AXParent pointing
             // at it, so the upward and downward links disagree.
             c.ax.tree->setReadHandler(c.nodes[2], "AXParent", [parent] { return AXValue(parent); });
         }},
        {"the parent's children do not read",
         [](Chain& c) { c.ax.force(AXCall::copyAttributeValue, c.nodes[1], "AXChildren", -25204); }},
        {"the parent does not read",
         [](Chain& c) { c.ax.force(AXCall::copyAttributeValue, c.nodes[2], "AXParent", -25204); }},
        {"the chain loops back below the ancestor",
         [](Chain& c) {
             // Climbing goes from node 4 to 3, 2 and 1 and then back to 3, so node 0 is not
             // reached. Node 3 lists node 1 as a child, which leaves the looping link consistent
             // in both directions.
             auto below = c.nodes[3];
             c.ax.tree->setChildren(below, {c.nodes[3 + 1], c.nodes[1]});
             c.ax.tree->setReadHandler(c.nodes[1], "AXParent", [below] { return AXValue(below); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four steps make nodes 0 to 4, and the breaks are applied to nodes 1 to 3, between the
        // two ends.
        Chain chain(4);
        c.breakIt(chain);
        EXPECT_EQ(chain.path(), std::nullopt);
    }
}

// The second call asks for the path from the ancestor to itself, which needs no climbing and would
// succeed under a running request. The stopped request therefore has to be noticed before the
// ancestor is compared.
TEST(ParentPath, AStoppedCheckpointHasNoPathEvenAtTheAncestor) {
    Chain chain(2);
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.takeOverLease();
    EXPECT_EQ(chain.path(), std::nullopt);
    EXPECT_EQ(AccessibilityChannel::readAXParentPath(chain.nodes[0], chain.nodes[0], chain.ax.runtime), std::nullopt);
}

// The comparison runs from the front over the shorter length and works the same in both
// directions. An empty path agrees with any other, while {b, a} and {a, b} differ although they
// hold the same elements.
TEST(ParentPath, PathsAgreeWhenOneIsAPrefixOfTheOther) {
    AXFixture ax;
    auto a = ax.node("AXWindow"), b = ax.node("AXGroup"), c = ax.node("AXGroup");
    using List = std::vector<AXElement>;
    struct Case {
        List first, second;
        bool agree;
    };
    for (const auto& k : {Case{{a, b}, {a, b, c}, true}, Case{{a, b, c}, {a, b}, true}, Case{{a, b}, {a, c}, false},
                          Case{{}, {}, true}, Case{{}, {a}, true}, Case{{b, a}, {a, b}, false}}) {
        EXPECT_EQ(parentPathsAgree(k.first, k.second), k.agree) << k.first.size() << " " << k.second.size();
    }
}

// A flag that is unknown counts against the result just as false does, and an empty map passes
// because nothing in it fails.
TEST(FlagCheck, EveryFlagMustBeTrue) {
    using Flags = std::map<std::string, std::optional<bool>>;
    EXPECT_TRUE(allFlagsTrue(Flags{}));
    EXPECT_TRUE(allFlagsTrue(Flags{{"a", true}, {"b", true}}));
    EXPECT_FALSE(allFlagsTrue(Flags{{"a", true}, {"b", false}}));
    EXPECT_FALSE(allFlagsTrue(Flags{{"a", true}, {"b", std::nullopt}}));
}

// The comparison is exact: a different case or a trailing space is enough to fail, and so is a
// role that did not read.
TEST(RoleTest, OnlyTheExactGroupAndListRoles) {
    using R = std::optional<std::string>;
    for (const auto& [role, expected] : std::vector<std::pair<R, bool>>{
             {R("AXGroup"), true}, {R("AXList"), true}, {R("axgroup"), false}, {R("AXGroup "), false},
             {R("AXScrollArea"), false}, {std::nullopt, false}})
        EXPECT_EQ(AccessibilityChannel::isGroupOrListRole(role), expected) << role.value_or("(none)");
}

// ---- Text-editing focus ----

TEST(TextEditingFocus, AsksTheKeyboardFocusRuleOfTheWholeChannel) {
    // Owned editor work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        const char* name;
        std::function<std::optional<AXElement>(AXFixture&)> focus; // nothing: no focused element
        bool editing;
    };
    const std::vector<Case> cases{
        {"a text field", [](AXFixture& f) { return f.node("AXTextField"); }, true},
        {"an insertion point in a group",
         [](AXFixture& f) { return f.node("AXGroup", {{"AXInsertionPointLineNumber", AXValue(2)}}); }, true},
        // A channel strip with focus shows an insertion point on line 0 and no text: not editing.
        {"an idle channel strip",
         [](AXFixture& f) {
             return f.node("AXLayoutItem", {{"AXInsertionPointLineNumber", AXValue(0)},
                                            {"AXNumberOfCharacters", AXValue(0)},
                                            {"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue()}});
         },
         false},
        {"a button", [](AXFixture& f) { return f.node("AXButton"); }, false},
        {"a focus whose role does not read",
         [](AXFixture& f) {
             // The element is a text field, but its role cannot be read, so the answer has to be
             // no despite what the element is.
             auto e = f.node("AXTextField");
             f.force(AXCall::copyAttributeValue, e, "AXRole", -25204);
             return e;
         },
         false},
        {"no focused element", [](AXFixture&) { return std::optional<AXElement>(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXFixture ax;
        // Without a focus the attribute is left unset, so that case has no focused element to
        // read.
        if (auto focus = c.focus(ax)) ax.tree->setAttribute(ax.app(), "AXFocusedUIElement", AXValue(*focus));
        AXLogicProElements::Runtime runtime;
        runtime.logicProPID = [] { return std::optional<std::int32_t>(AXFixture::pid); };
        runtime.ax = ax.runtime;
        EXPECT_EQ(AccessibilityChannel::isTextEditingFocused(runtime), c.editing);
    }
}

// The two unknowns resolve in opposite directions. With no process the answer is no, even with a
// text field in focus; with a stopped request it is yes, even with a button in focus.
TEST(TextEditingFocus, UnknownProcessIsNotEditingButAStoppedCheckpointIsUnsafe) {
    // Owned editor work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest request;
    AXFixture ax;
    ax.tree->setAttribute(ax.app(), "AXFocusedUIElement", AXValue(ax.node("AXTextField")));
    AXLogicProElements::Runtime runtime;
    runtime.ax = ax.runtime;
    runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    EXPECT_FALSE(AccessibilityChannel::isTextEditingFocused(runtime));
    runtime.logicProPID = [] { return std::optional<std::int32_t>(AXFixture::pid); };
    // A button alone reads as not editing, so the yes expected below can only come from the
    // stopped request.
    ax.tree->setAttribute(ax.app(), "AXFocusedUIElement", AXValue(ax.node("AXButton")));
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.reachDeadline();
    EXPECT_TRUE(AccessibilityChannel::isTextEditingFocused(runtime)) << "the caller must refuse";
}
