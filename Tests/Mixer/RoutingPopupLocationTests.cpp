// Which routing pop-up is open: the menus under the Mixer area, a native pop-up in a window of its
// own found by one hit test and proven item, menu, pop-up button, Mixer area, and the proof that a
// pop-up has gone.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "../Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Platform/Events/WindowList.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane {
namespace {

using platform::AXPoint;
using platform::AXSize;
using platform::WindowInfo;

// The listed window and the menu element share this frame, which is how the two are matched. Its
// centre is x = 300 + 260 / 2 = 430 and y = 480 + 140 / 2 = 550, the one point where the scene's
// hit test finds an item.
constexpr double kPopupX = 300, kPopupY = 480, kPopupW = 260, kPopupH = 140;

// A Mixer window whose Mixer area holds one native pop-up: pop-up button, menu, two items; Logic
// Pro frontmost and its one pop-up window listed where the menu lies.
struct NativePopupScene {
    // Members are initialised in the order they are declared, so the fixture must come first and
    // each child before the parent that lists it. Moving the menu below its pop-up button, for
    // example, would use it before it exists.
    testing::AXFixture fx;
    AXElement app = fx.app();
    AXElement item = fx.node("AXMenuItem", {{"AXTitle", AXValue("Bus 1")}});
    AXElement otherItem = fx.node("AXMenuItem", {{"AXTitle", AXValue("Bus 2")}});
    AXElement menu = fx.node("AXMenu",
                             {{"AXPosition", AXValue(AXPoint{kPopupX, kPopupY})},
                              {"AXSize", AXValue(AXSize{kPopupW, kPopupH})}},
                             {item, otherItem});
    AXElement wrapper = fx.node("AXPopUpButton", {}, {menu});
    AXElement mixer = fx.node("AXGroup", {}, {wrapper});
    AXElement window = fx.node("AXWindow", {}, {mixer});
    // The pop-up window must stay first: the cases change it as windows[0] and remove it by
    // erasing the first entry.
    std::vector<WindowInfo> windows{popupWindow(300), mainWindow()};
    std::optional<std::int32_t> logicPid = testing::AXFixture::pid;
    std::optional<std::int32_t> focusedPid = testing::AXFixture::pid;
    // Lets a case change the scene between two reads of the window list, for instance by moving
    // the window when the count reaches 2.
    std::function<void(int)> onListRead; // called with the read's count before it answers
    int listReads = 0;
    int hitTests = 0;
    AXLogicProElements::Runtime runtime;

    // Only the number varies, so two of these windows have the same frame and level and can't be
    // told apart by position.
    static WindowInfo popupWindow(std::int64_t number) {
        return WindowInfo{testing::AXFixture::pid, "Logic Pro", number, platform::windowlevel::popUpMenu,
                          {kPopupX, kPopupY, kPopupW, kPopupH}, std::string(), true, 1};
    }
    // An ordinary window of the same process. It stays in the list after the pop-up has gone, so a
    // reader must go by window level and not just by owner.
    static WindowInfo mainWindow() {
        return WindowInfo{testing::AXFixture::pid, "Logic Pro", 101, platform::windowlevel::normal,
                          {0, 25, 1440, 875}, std::string("Song - Mixer"), true, 1};
    }

    // The callbacks capture this scene's address and read its fields at each call. A case can
    // therefore change a pid or a window after construction, but the scene must not be copied or
    // moved while its runtime is in use.
    NativePopupScene() {
        fx.tree->setAttribute(app, "AXFrontmost", AXValue(true));
        fx.tree->setAttribute(wrapper, "AXWindow", AXValue(window));
        // This assignment has to come before the hit test is installed below, since it replaces
        // the whole accessibility runtime and would wipe out the scene's own callback.
        runtime.ax = fx.runtime;
        runtime.logicProPID = [this] { return logicPid; };
        runtime.focusedApplicationPID = [this] { return focusedPid; };
        runtime.onScreenWindowList = [this]() -> std::optional<WindowList> {
            ++listReads;
            // The hook runs after the count goes up and before the list is built, so its changes
            // already show in the read that triggered it.
            if (onListRead) onListRead(listReads);
            return windowInfoDictionaries(windows);
        };
        runtime.ax.elementAtPosition = [this](const AXElement&, double x, double y)
            -> AXHelpers::Result<std::optional<AXElement>> {
            // Counted on every call, including one that finds nothing, so a test can prove that
            // the location took a single hit test.
            ++hitTests;
            // The centre of the listed pop-up window lies on the first item.
            if (x == kPopupX + kPopupW / 2 && y == kPopupY + kPopupH / 2) return std::optional<AXElement>(item);
            return std::optional<AXElement>{};
        };
    }

    std::optional<AccessibilityChannel::NativeOutputReadPopup> locate() {
        return AccessibilityChannel::locateOpenPopupMenu(window, mixer, app, testing::AXFixture::pid, runtime);
    }
};

// Separates a reliable count of menus, which may be zero, from children that couldn't be read.
// Mistaking the second for zero would let a caller conclude that no pop-up is open.
TEST(ChildMenuRead, UnreadableChildrenAreNeverReadAsNoMenu) {
    struct Case {
        const char* name;
        std::function<void(testing::AXFixture&, const AXElement& owner, const AXElement& child)> arrange;
        std::optional<std::size_t> menus; // nothing: unreadable
    };
    const std::vector<Case> cases = {
        {"one menu among other children", [](auto&, auto&, auto&) {}, 1},
        {"children read without a value", [](testing::AXFixture& fx, const AXElement& owner, const AXElement&) {
             // A read that succeeds with no value at all (the in-memory backend answers -25212 instead).
             fx.runtime.childrenResult = nullptr;
             // The old reader is captured before the assignment overwrites it, so the wrapper
             // passes other attributes on to it and doesn't call itself. Only the owner's children
             // are answered with success and no value, which counts as zero menus.
             fx.runtime.attributeValueResult = [inner = fx.runtime.attributeValueResult, owner](
                                                   const AXElement& e, std::string_view a) -> AXHelpers::ValueResult {
                 if (e == owner && a == "AXChildren") return std::optional<AXValue>{};
                 return inner(e, a);
             };
         }, 0},
        {"no-value status on the children", [](testing::AXFixture& fx, const AXElement& owner, const AXElement&) {
             // Close to the case above but with the opposite outcome: here the read reports an
             // error status, so the answer is unreadable rather than zero menus.
             fx.force(platform::AXCall::copyAttributeValue, owner, "AXChildren", -25212);
         }, std::nullopt},
        {"children are not a list", [](testing::AXFixture& fx, const AXElement& owner, const AXElement& child) {
             // A single element is returned where a list is expected. The read succeeds, yet its
             // type is wrong, so the children remain unknown.
             fx.tree->setReadHandler(owner, "AXChildren", [child] { return std::expected<AXValue, platform::AXError>(AXValue(child)); });
         }, std::nullopt},
        {"a child whose role cannot be read", [](testing::AXFixture& fx, const AXElement&, const AXElement& child) {
             // The failing role belongs to the plain button, not to the menu. One child of unknown
             // role spoils the whole read, because it might be a second menu.
             fx.force(platform::AXCall::copyAttributeValue, child, "AXRole", -25204);
         }, std::nullopt},
        {"a child without a role", [](testing::AXFixture& fx, const AXElement&, const AXElement& child) {
             fx.tree->removeAttribute(child, "AXRole");
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::AXFixture fx;
        AXElement button = fx.node("AXButton");
        AXElement menu = fx.node("AXMenu");
        AXElement owner = fx.node("AXGroup", {}, {button, menu});
        c.arrange(fx, owner, button);
        auto read = AccessibilityChannel::readChildMenu(owner, fx.runtime);
        // Checked with ASSERT so that the test stops before it looks into a result that disagrees
        // with the table.
        ASSERT_EQ(read.has_value(), c.menus.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->size(), *c.menus) << c.name;
        }
    }
}

// The undisturbed scene, and the baseline for the refusals in the next test: each of them changes
// this arrangement and must lose the result found here.
TEST(NativePopupLocation, FindsTheOnePopupUnderTheHeldMixerArea) {
    NativePopupScene s;
    auto found = s.locate();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->root, s.menu);
    EXPECT_EQ(found->wrapper, s.wrapper);
    EXPECT_EQ(found->window.number, 300);
    EXPECT_EQ(s.listReads, 2); // once before the walk, once after
    EXPECT_EQ(s.hitTests, 1);
}

// Every case spoils one link in the proof and leaves the rest of the scene intact. The answer must
// then be none, not a best guess.
TEST(NativePopupLocation, AnyDoubtAnswersNone) {
    struct Case {
        const char* name;
        std::function<void(NativePopupScene&)> arrange;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"two pop-up windows", [](NativePopupScene& s) { s.windows.push_back(NativePopupScene::popupWindow(301)); }},
        {"infinite bounds", [inf](NativePopupScene& s) { s.windows[0].bounds.width = inf; }},
        {"empty bounds", [](NativePopupScene& s) { s.windows[0].bounds.height = 0; }},
        {"no pop-up window", [](NativePopupScene& s) { s.windows.erase(s.windows.begin()); }},
        {"menu one point off its window", [](NativePopupScene& s) {
             // The position is compared exactly: the menu starts at x = 301 and its window at 300,
             // and that single point is enough to refuse.
             s.fx.tree->setAttribute(s.menu, "AXPosition", AXValue(AXPoint{kPopupX + 1, kPopupY}));
         }},
        {"menu a fraction larger than its window", [](NativePopupScene& s) {
             s.fx.tree->setAttribute(s.menu, "AXSize", AXValue(AXSize{kPopupW, kPopupH + 0.5}));
         }},
        {"window moved between the two list reads", [](NativePopupScene& s) {
             s.onListRead = [&s](int read) {
                 // The first read still sees x = 300 and matches the menu. Only the second sees
                 // 310, so this case would pass if the list weren't read again after the walk.
                 if (read == 2) s.windows[0].bounds.x += 10;
             };
         }},
        {"no hit test", [](NativePopupScene& s) { s.runtime.ax.elementAtPosition = nullptr; }},
        {"hit test finds nothing", [](NativePopupScene& s) {
             s.runtime.ax.elementAtPosition = [](const AXElement&, double, double)
                 -> AXHelpers::Result<std::optional<AXElement>> { return std::optional<AXElement>{}; };
         }},
        {"Logic Pro not frontmost", [](NativePopupScene& s) {
             s.fx.tree->setAttribute(s.app, "AXFrontmost", AXValue(false));
         }},
        {"another application focused", [](NativePopupScene& s) { s.focusedPid = 77; }},
        {"a new Logic Pro process", [](NativePopupScene& s) { s.logicPid = 4243; }},
        {"pop-up button holds two children", [](NativePopupScene& s) {
             // The original menu is still in place and still holds the item that is hit. The
             // second child alone makes the button's menu ambiguous.
             s.fx.tree->appendChild(s.wrapper, s.fx.node("AXMenu"));
         }},
        {"pop-up button outside the Mixer area", [](NativePopupScene& s) {
             // The new group sits beside the Mixer area in the same window, so belonging to the
             // right window isn't enough; the button has to be under the area that was passed in.
             AXElement elsewhere = s.fx.node("AXGroup", {}, {s.wrapper});
             s.fx.tree->setChildren(s.window, {s.mixer, elsewhere});
         }},
        {"pop-up button in another window", [](NativePopupScene& s) {
             s.fx.tree->setAttribute(s.wrapper, "AXWindow", AXValue(s.fx.node("AXWindow")));
         }},
        {"item no longer among the menu's children", [](NativePopupScene& s) {
             s.fx.tree->setChildren(s.menu, {s.otherItem});
             // The item still names the menu as its parent although the menu no longer lists it.
             // The upward link alone would succeed, so the downward one must be checked too.
             s.fx.tree->setAttribute(s.item, "AXParent", AXValue(s.menu));
         }},
        {"the menu hangs from a plain button", [](NativePopupScene& s) {
             s.fx.tree->setAttribute(s.wrapper, "AXRole", AXValue("AXButton"));
         }},
    };
    for (const auto& c : cases) {
        // A new scene for each case, because the edits to tree, windows and pids would otherwise
        // pile up.
        NativePopupScene s;
        c.arrange(s);
        EXPECT_FALSE(s.locate().has_value()) << c.name;
    }
    // Nothing in this scene is altered, so it would be found as in the baseline test. The
    // cancelled task is the only reason left for the empty answer.
    NativePopupScene s;
    corvane::testsupport::GateHoldingRequest request;
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    EXPECT_FALSE(s.locate().has_value()) << "request cancelled";
}

// Closed has to be proved by two readings together: a window list without a pop-up window and a
// Mixer area without a menu. If either can't be read, the answer stays false.
TEST(PopupMenuClosed, AnyListedPopupWindowOrMenuKeepsItOpen) {
    struct Case {
        const char* name;
        std::function<void(NativePopupScene&)> arrange;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"native pop-up window still listed", [](NativePopupScene&) {}, false},
        {"no pop-up window, no menu", [](NativePopupScene& s) { s.windows.erase(s.windows.begin()); }, true},
        {"a menu under the Mixer area", [](NativePopupScene& s) {
             s.windows.erase(s.windows.begin());
             s.fx.tree->appendChild(s.mixer, s.fx.node("AXMenu"));
         }, false},
        {"Mixer area unreadable", [](NativePopupScene& s) {
             s.windows.erase(s.windows.begin());
             s.fx.force(platform::AXCall::copyAttributeValue, s.mixer, "AXChildren", -25204);
         }, false},
        {"window list unavailable", [](NativePopupScene& s) {
             s.windows.erase(s.windows.begin());
             // An unavailable list is not an empty one. The pop-up window has been removed as
             // well, but nobody can see that, so the pop-up isn't taken as closed.
             s.runtime.onScreenWindowList = [] { return std::optional<WindowList>{}; };
         }, false},
    };
    for (const auto& c : cases) {
        NativePopupScene s;
        // This runs before the case's own changes, so a case that adds a menu under the area isn't
        // undone. It also leaves the listed window as the only sign of an open pop-up in the first
        // case.
        s.fx.tree->setChildren(s.mixer, {}); // a native pop-up shows no menu under the area
        c.arrange(s);
        EXPECT_EQ(AccessibilityChannel::popupMenuClosed(s.mixer, s.runtime, testing::AXFixture::pid), c.closed)
            << c.name;
    }
}

// A cancelled request can't vouch that the pop-up has gone. The same scene is asked twice, with
// the cancelling context bound in between.
TEST(PopupMenuClosed, TheRequestsOwnCancellationAnswersFalse) {
    NativePopupScene s;
    s.fx.tree->setChildren(s.mixer, {});
    s.windows.erase(s.windows.begin());
    // Proves first that the scene counts as closed. Without this step the false answer at the end
    // could come from the scene rather than from the cancellation.
    ASSERT_TRUE(AccessibilityChannel::popupMenuClosed(s.mixer, s.runtime, testing::AXFixture::pid));
    OperationTraceContext::Fields fields;
    fields.cancellationRequested = [] { return true; };
    auto context = OperationTraceContext::make(fields);
    OperationTraceContext::Binding bound(context);
    // Confirms that the bound context reaches the cancellation check, so the false answer below
    // has a known cause.
    EXPECT_EQ(SessionPopulationObservation::checkPopulationAcquisitionCancellation(),
              std::optional(SessionPopulationObservation::AcquisitionError::cancelled));
    EXPECT_FALSE(AccessibilityChannel::popupMenuClosed(s.mixer, s.runtime, testing::AXFixture::pid));
}

// The result has three forms: one menu if the held pop-up is still there, an empty list if it has
// gone, and nothing if that is in doubt. The steps share one scene and build on each other, so
// their order matters.
TEST(OpenRoutingPopupMenu, HeldNativePopupIsAskedForAgain) {
    NativePopupScene s;
    auto held = s.locate();
    ASSERT_TRUE(held.has_value());
    auto shows = [](const AXElement&) { return true; };
    // Asks with the same held pop-up each time and reads the scene as it stands then. Only the
    // predicate, which says whether the menu still shows the label, is chosen by each call.
    auto ask = [&](const std::function<bool(const AXElement&)>& still) {
        return AccessibilityChannel::openRoutingPopupMenu(s.window, s.mixer, s.runtime, held, s.app,
                                                          testing::AXFixture::pid, still);
    };
    auto open = ask(shows);
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ(open->front(), s.menu);
    EXPECT_FALSE(ask([](const AXElement&) { return false; }).has_value()) << "menu no longer shows the label";

    // Another pop-up in another window is not the held one.
    s.windows[0].number = 302;
    // The frame and the menu are the same as before; just the window number went from 300 to 302.
    // The number is thus part of what makes a pop-up the held one.
    EXPECT_FALSE(ask(shows).has_value());
    // Once the pop-up window has gone: nothing open, which is not unreadable.
    s.windows.erase(s.windows.begin());
    // An empty list is a definite answer that a caller may act on, so it is checked in two steps:
    // there is a value, and that value holds no menu.
    auto gone = ask(shows);
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->empty());
    // A menu under the Mixer area beside a held native pop-up is doubt.
    s.fx.tree->appendChild(s.mixer, s.fx.node("AXMenu"));
    // The pop-up window was already removed above, so without the added menu this would again give
    // the empty list. The menu directly under the area is what turns it into no answer.
    EXPECT_FALSE(ask(shows).has_value());
}

} // namespace
} // namespace corvane
