/*
 * Checks how a menu or dialog left on the screen is judged and closed, first the decision alone,
 * then the screen reading, then the loop that joins them. Screens are hand-made window lists, and
 * a census of window numbers tells what was already there: a number outside it may be a dialog
 * that appeared. Settling reads the screen, decides between doing nothing, sending Escape and
 * refusing, then reads again and decides afresh. The Screen helper hands the settlement a runtime
 * whose windows, process and focus a test can change midway, even in answer to an Escape.
 */
#include "Corvane/Accessibility/Modal/PostLeafSettlement.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace corvane;
using nlohmann::json;
using Menu = PostLeafScreenReading::Menu;
using Dialog = PostLeafScreenReading::Dialog;
using Kind = PostLeafAction::Kind;

namespace {

// The two process numbers are arbitrary and need only differ, so that windows and focus can belong
// to Logic or to something else.
constexpr std::int32_t kLogic = 4242;
constexpr std::int32_t kOther = 77;
const WindowLevels kLevels = WindowLevels::current();

// Without a name the key is left out altogether instead of being set empty; the evidence then
// shows the name as null, as for window 160 in the two-window case.
WindowInfoDictionary window(std::int32_t pid, std::int64_t number, std::int64_t layer,
                            std::optional<std::string> name = {}) {
    WindowInfoDictionary d{{"kCGWindowOwnerPID", pid}, {"kCGWindowNumber", number}, {"kCGWindowLayer", layer}};
    if (name) d["kCGWindowName"] = *name;
    return d;
}

// Number 101 is the one the tests put in the census, so this window never counts as newly
// appeared.
WindowInfoDictionary mainWindow() { return window(kLogic, 101, 0, std::string("Song - Tracks")); }
// Its number is outside the census too, but its layer makes it a menu, so it raises the menu count
// and stays out of appeared_windows.
WindowInfoDictionary popUp(std::int64_t number = 300) { return window(kLogic, number, kLevels.popUpMenu); }
// Number 150 is not in the census, so this window counts as new. Whether it is recognised as ours
// then depends on the name.
WindowInfoDictionary goToDialog(std::string name = "Go To Position") {
    return window(kLogic, 150, kLevels.modalPanel, std::move(name));
}

// A screen that the Escape key changes as a test says: every read, Escape and pause is counted.
struct Screen {
    std::optional<std::int32_t> pid = kLogic;
    // An empty optional stands for a list that could not be read, which is different from a list
    // without windows.
    std::optional<WindowList> list = WindowList{mainWindow()};
    std::optional<std::int32_t> focused = kLogic;
    std::function<void(Screen&)> onEscape = [](Screen&) {};
    int escapes = 0;
    int reads = 0;
    std::vector<std::uint32_t> pauses;

    // The callbacks point back to this object, so it must outlive the runtime and stay in place.
    // They read the fields at call time, so a test may change the screen after building the
    // runtime.
    AXLogicProElements::Runtime runtime() {
        AXLogicProElements::Runtime r;
        r.logicProPID = [this] { return pid; };
        r.onScreenWindowList = [this] {
            ++reads;
            return list;
        };
        r.focusedApplicationPID = [this] { return focused; };
        // The count rises before the test's callback runs, so the callback can tell from it which
        // Escape it is answering.
        r.postPopupMenuEscape = [this] {
            ++escapes;
            onEscape(*this);
        };
        return r;
    }
    // Builds a new runtime on each call, so a test that replaces one of the callbacks has to call
    // PostLeafSettlement::settle itself. The counters carry over from one call to the next.
    PostLeafSettlement settle(EscapeOverDialogPolicy policy,
                              std::optional<std::set<std::int64_t>> census = std::set<std::int64_t>{101}) {
        auto r = runtime();
        return PostLeafSettlement::settle(census, r, policy, [this](std::uint32_t us) { pauses.push_back(us); });
    }
};

// Keeps the counts consistent with the states: one menu when open, one dialog when unidentified,
// and otherwise zero.
PostLeafScreenReading reading(Menu menu, Dialog dialog, std::optional<bool> owner) {
    PostLeafScreenReading r;
    r.menu = menu;
    r.menuCount = menu == Menu::open ? 1 : 0;
    r.dialog = dialog;
    r.dialogCount = dialog == Dialog::unidentified ? 1 : 0;
    r.logicOwnsKeyboard = owner;
    return r;
}

// The two policies part over a menu lying on top of our own dialog: the first refuses to send
// Escape there, the second allows it.
constexpr auto kWithheld = EscapeOverDialogPolicy::withheldWhileDialogPresent;
constexpr auto kMeasured = EscapeOverDialogPolicy::menuEscapeMeasuredToLeaveDialog;

} // namespace

// ---- the decision table ----

struct DecisionCase {
    // Also becomes the suffix of the generated test's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    Menu menu;
    Dialog dialog;
    // Empty means the owner could not be read, which the table treats like another owner whenever
    // a key would have to be sent.
    std::optional<bool> owner;
    EscapeOverDialogPolicy policy;
    Kind kind;
    // Set for refusals and left empty for the actions that go ahead.
    const char* reason;
};

class PostLeafDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(PostLeafDecision, FollowsTheTable) {
    const auto& c = GetParam();
    auto action = PostLeafSettlement::decide(reading(c.menu, c.dialog, c.owner), c.policy);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.reason, c.reason);
}

// An unidentified dialog refuses even with a menu open and Logic owning the keyboard, since an
// Escape might reach the wrong window. A screen with nothing on it is settled even when the owner
// is unread, because no key is needed. Both Escape and cancel require Logic to be the confirmed
// owner. The policy makes the difference in the two rows with a menu over our dialog, where
// withheld refuses and measured sends the key.
INSTANTIATE_TEST_SUITE_P(
    Rows, PostLeafDecision,
    ::testing::Values(
        DecisionCase{"unreadable_menu", Menu::unreadable, Dialog::absent, true, kMeasured, Kind::refuseToAct,
                     "window_list_unreadable"},
        DecisionCase{"unidentified_dialog_with_open_menu", Menu::open, Dialog::unidentified, true, kMeasured,
                     Kind::refuseToAct, "unidentified_dialog_present"},
        DecisionCase{"unidentified_dialog_closed_menu", Menu::closed, Dialog::unidentified, true, kMeasured,
                     Kind::refuseToAct, "unidentified_dialog_present"},
        DecisionCase{"no_census", Menu::closed, Dialog::unreadable, true, kMeasured, Kind::refuseToAct,
                     "dialog_reading_unreadable"},
        DecisionCase{"settled", Menu::closed, Dialog::absent, std::nullopt, kWithheld, Kind::none, ""},
        DecisionCase{"our_dialog_owned", Menu::closed, Dialog::identifiedOurs, true, kWithheld, Kind::dialogCancel,
                     ""},
        DecisionCase{"our_dialog_other_owner", Menu::closed, Dialog::identifiedOurs, false, kMeasured,
                     Kind::refuseToAct, "logic_not_keyboard_owner"},
        DecisionCase{"our_dialog_owner_unread", Menu::closed, Dialog::identifiedOurs, std::nullopt, kMeasured,
                     Kind::refuseToAct, "logic_not_keyboard_owner"},
        DecisionCase{"menu_over_dialog_withheld", Menu::open, Dialog::identifiedOurs, true, kWithheld,
                     Kind::refuseToAct, "dialog_present_escape_withheld"},
        DecisionCase{"menu_over_dialog_measured", Menu::open, Dialog::identifiedOurs, true, kMeasured,
                     Kind::menuEscapeLoop, ""},
        DecisionCase{"menu_alone", Menu::open, Dialog::absent, true, kWithheld, Kind::menuEscapeLoop, ""},
        DecisionCase{"menu_other_owner", Menu::open, Dialog::absent, false, kWithheld, Kind::refuseToAct,
                     "logic_not_keyboard_owner"},
        DecisionCase{"menu_owner_unread", Menu::open, Dialog::identifiedOurs, std::nullopt, kMeasured,
                     Kind::refuseToAct, "logic_not_keyboard_owner"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reading the screen ----

TEST(PostLeafScreen, ReadsMenusDialogsAndOwner) {
    struct Case {
        const char* name;
        // Ordered front to back, which is how the case with another application in front differs
        // from the plain one.
        WindowList list;
        std::optional<std::int32_t> focused;
        json expected;
    };
    // The dialog's name must match as a whole but in any case: "go to POSITION" is ours, while the
    // same title with an ellipsis is not. Two new windows are unidentified even if one bears the
    // right title. Logic owns the keyboard only when the front window and the focused process are
    // both its own. A pop-up on its own is no front window, so the owner stays unread.
    const std::vector<Case> cases = {
        {"nothing_new", {mainWindow()}, kLogic,
         {{"menu", "closed"}, {"dialog", "absent"}, {"appeared_windows", json::array()}, {"keyboard_owner", "logic"}}},
        {"pop_up_counts_toward_the_menu", {popUp(), mainWindow()}, kLogic,
         {{"menu", "open"}, {"menu_count", 1}, {"dialog", "absent"}, {"appeared_windows", json::array()},
          {"keyboard_owner", "logic"}}},
        {"our_dialog_in_another_case", {goToDialog("go to POSITION"), mainWindow()}, kLogic,
         {{"menu", "closed"}, {"dialog", "identified_ours"},
          {"appeared_windows", {{{"number", 150}, {"layer", kLevels.modalPanel}, {"name", "go to POSITION"}}}},
          {"keyboard_owner", "logic"}}},
        {"a_name_containing_the_title_is_not_ours", {goToDialog("Go To Position…"), mainWindow()}, kLogic,
         {{"menu", "closed"}, {"dialog", "unidentified"}, {"dialog_count", 1},
          {"appeared_windows", {{{"number", 150}, {"layer", kLevels.modalPanel}, {"name", "Go To Position…"}}}},
          {"keyboard_owner", "logic"}}},
        {"two_new_windows", {goToDialog(), window(kLogic, 160, 0), mainWindow()}, kLogic,
         {{"menu", "closed"}, {"dialog", "unidentified"}, {"dialog_count", 2},
          {"appeared_windows",
           {{{"number", 150}, {"layer", kLevels.modalPanel}, {"name", "Go To Position"}},
            {{"number", 160}, {"layer", 0}, {"name", nullptr}}}},
          {"keyboard_owner", "logic"}}},
        {"another_application_in_front", {window(kOther, 50, 0), mainWindow()}, kLogic,
         {{"menu", "closed"}, {"dialog", "absent"}, {"appeared_windows", json::array()}, {"keyboard_owner", "other"}}},
        {"focused_elsewhere", {mainWindow()}, kOther,
         {{"menu", "closed"}, {"dialog", "absent"}, {"appeared_windows", json::array()}, {"keyboard_owner", "other"}}},
        {"no_front_window", {popUp()}, kLogic,
         {{"menu", "open"}, {"menu_count", 1}, {"dialog", "absent"}, {"appeared_windows", json::array()},
          {"keyboard_owner", "unread"}}},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.list = c.list;
        screen.focused = c.focused;
        auto r = screen.runtime();
        // The evidence is compared whole, so an unexpected extra key fails as well as a wrong
        // value.
        EXPECT_EQ(PostLeafSettlement::readScreen(std::set<std::int64_t>{101}, kLogic, r).evidence(), c.expected)
            << c.name;
    }
}

TEST(PostLeafScreen, UnreadableWithoutProcessListOrCensus) {
    Screen screen;
    auto r = screen.runtime();
    const json allUnreadable = {
        {"menu", "unreadable"}, {"dialog", "unreadable"}, {"appeared_windows", "unreadable"}, {"keyboard_owner", "unread"}};
    EXPECT_EQ(PostLeafSettlement::readScreen(std::set<std::int64_t>{101}, std::nullopt, r).evidence(), allUnreadable);
    // A failed list read must look the same as a missing process: everything unreadable, and in
    // particular not a closed menu.
    screen.list.reset();
    EXPECT_EQ(PostLeafSettlement::readScreen(std::set<std::int64_t>{101}, kLogic, r).evidence(), allUnreadable);
    screen.list = WindowList{mainWindow()};
    // Without a census there is no telling new windows from old, so the dialog part is lost, while
    // the menu and the keyboard owner can still be read.
    EXPECT_EQ(PostLeafSettlement::readScreen(std::nullopt, kLogic, r).evidence(),
              (json{{"menu", "closed"}, {"dialog", "unreadable"}, {"appeared_windows", "unreadable"},
                    {"keyboard_owner", "logic"}}));
}

// ---- settling ----

TEST(PostLeafSettle, SettledScreenSendsNothing) {
    Screen screen;
    auto s = screen.settle(kMeasured);
    // Takes a copy, so the section remains valid after the JSON returned by evidence() is gone.
    auto e = s.evidence()["post_leaf_settlement"];
    EXPECT_EQ(screen.escapes, 0);
    EXPECT_EQ(e["escapes_sent"], 0);
    EXPECT_EQ(e["settled"], true);
    // "action" records the first decision and "final_action" the last. They agree here because the
    // first reading already finds nothing to do.
    EXPECT_EQ(e["action"], "none");
    EXPECT_EQ(e["final_action"], "none");
    EXPECT_EQ(e["policy"], "menu_escape_measured_to_leave_dialog");
    // Refusal keys are left out entirely when nothing was refused, so their mere presence tells a
    // reader that a pass refused.
    EXPECT_FALSE(e.contains("refusal_reason"));
    EXPECT_FALSE(e.contains("final_refusal_reason"));
}

TEST(PostLeafSettle, RefusalsSendNoEscape) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> arrange;
        std::optional<std::set<std::int64_t>> census;
        const char* reason;
    };
    // The cases run under the more permissive policy, so the refusals come from the reading
    // itself. The third one has an open menu that could be closed, yet the two unknown windows
    // beside it hold the key back.
    const std::vector<Case> cases = {
        {"no_process", [](Screen& s) { s.pid.reset(); }, std::set<std::int64_t>{101}, "window_list_unreadable"},
        {"no_census", [](Screen&) {}, std::nullopt, "dialog_reading_unreadable"},
        {"two_unidentified_windows",
         [](Screen& s) { s.list = WindowList{popUp(), window(kLogic, 160, 0), window(kLogic, 161, 0), mainWindow()}; },
         std::set<std::int64_t>{101}, "unidentified_dialog_present"},
        {"owner_unread",
         [](Screen& s) { s.focused = kOther; s.list = WindowList{popUp(), mainWindow()}; },
         std::set<std::int64_t>{101}, "logic_not_keyboard_owner"},
    };
    for (const auto& c : cases) {
        Screen screen;
        c.arrange(screen);
        auto r = screen.runtime();
        auto s = PostLeafSettlement::settle(c.census, r, kMeasured, [](std::uint32_t) {});
        auto e = s.evidence()["post_leaf_settlement"];
        EXPECT_EQ(screen.escapes, 0) << c.name;
        EXPECT_EQ(e["settled"], false) << c.name;
        EXPECT_EQ(e["refusal_reason"], c.reason) << c.name;
        // The screen never changes in these cases, so the last decision has to give the same
        // reason as the first.
        EXPECT_EQ(e["final_refusal_reason"], c.reason) << c.name;
    }
}

TEST(PostLeafSettle, OneEscapeClosesAPopUpMenu) {
    Screen screen;
    screen.list = WindowList{popUp(), mainWindow()};
    // Stays at -1 until the first Escape, so reads made before it do not count as polls.
    int readsAtEscape = -1;
    screen.onEscape = [&](Screen& s) { readsAtEscape = s.reads; };
    // The menu goes away on the third poll after the key.
    auto r = screen.runtime();
    int polls = 0;
    // Replaces the list reader alone; the other callbacks still come from the Screen. Reads before
    // the Escape show the menu, and so do the first two after it. The third shows just the main
    // window, although screen.list itself never changes.
    r.onScreenWindowList = [&]() -> std::optional<WindowList> {
        ++screen.reads;
        if (readsAtEscape >= 0 && ++polls >= 3) return WindowList{mainWindow()};
        return screen.list;
    };
    auto s = PostLeafSettlement::settle(std::set<std::int64_t>{101}, r, kMeasured,
                                        [&](std::uint32_t us) { screen.pauses.push_back(us); });
    auto e = s.evidence()["post_leaf_settlement"];
    EXPECT_EQ(screen.escapes, 1);
    EXPECT_EQ(e["action"], "menu_escape_loop");
    EXPECT_EQ(e["escape_targets"], json::array({"menu"}));
    EXPECT_EQ(e["escapes_sent"], 1);
    EXPECT_EQ(e["settled"], true);
    EXPECT_EQ(e["read"]["menu"], "open");
    EXPECT_EQ(e["after"]["menu"], "closed");
    // Each poll is preceded by a pause: two polls still see the menu and the third does not, which
    // makes three pauses of 50,000 microseconds. A pause after the menu is gone would fail here.
    EXPECT_EQ(screen.pauses, (std::vector<std::uint32_t>(3, 50'000)));
}

TEST(PostLeafSettle, AMenuThatNeverClosesGetsThreeEscapesAndStaysUnsettled) {
    Screen screen;
    screen.list = WindowList{popUp(), mainWindow()};
    auto s = screen.settle(kMeasured);
    auto e = s.evidence()["post_leaf_settlement"];
    EXPECT_EQ(screen.escapes, 3);
    EXPECT_EQ(e["escape_targets"], json::array({"menu", "menu", "menu"}));
    EXPECT_EQ(e["final_action"], "menu_escape_loop");
    EXPECT_EQ(e["settled"], false);
    // Sixty pauses over three identical passes make twenty for each Escape, so a stuck menu ends
    // the loop by count and cannot hold it up forever.
    EXPECT_EQ(screen.pauses.size(), 60u);
}

TEST(PostLeafSettle, CancelsOurDialogThenMenuPolicyDecidesOverIt) {
    Screen screen;
    screen.list = WindowList{goToDialog(), mainWindow()};
    // The cancel is sent even under the withheld policy, because no menu lies over the dialog.
    screen.onEscape = [](Screen& s) { s.list = WindowList{mainWindow()}; };
    auto e = screen.settle(kWithheld).evidence()["post_leaf_settlement"];
    EXPECT_EQ(e["escape_targets"], json::array({"dialog"}));
    EXPECT_EQ(e["settled"], true);

    Screen both;
    both.list = WindowList{popUp(), goToDialog(), mainWindow()};
    // The refused call sends nothing, so the Escape count is still zero when the same screen is
    // settled again below.
    auto withheld = both.settle(kWithheld).evidence()["post_leaf_settlement"];
    EXPECT_EQ(both.escapes, 0);
    EXPECT_EQ(withheld["refusal_reason"], "dialog_present_escape_withheld");
    // Depends on that zero: the first Escape takes away the pop-up and leaves the dialog, and the
    // second clears the dialog as well.
    both.onEscape = [](Screen& s) {
        s.list = s.escapes == 1 ? WindowList{goToDialog(), mainWindow()} : WindowList{mainWindow()};
    };
    auto measured = both.settle(kMeasured).evidence()["post_leaf_settlement"];
    // The menu's Escape leaves the dialog, which the next pass then cancels.
    EXPECT_EQ(measured["escape_targets"], json::array({"menu", "dialog"}));
    EXPECT_EQ(measured["settled"], true);
}

TEST(PostLeafSettle, EachPassActsOnItsOwnReading) {
    Screen screen;
    screen.list = WindowList{popUp(), mainWindow()};
    screen.focused = kOther; // the first reading refuses
    auto r = screen.runtime();
    r.onScreenWindowList = [&]() -> std::optional<WindowList> {
        // The first read leaves the focus with the other process, so the first pass refuses. From
        // the second read on, Logic has the focus and a later pass may act.
        if (++screen.reads >= 2) screen.focused = kLogic;
        return screen.list;
    };
    screen.onEscape = [](Screen& s) { s.list = WindowList{mainWindow()}; };
    auto e = PostLeafSettlement::settle(std::set<std::int64_t>{101}, r, kMeasured, [](std::uint32_t) {})
                 .evidence()["post_leaf_settlement"];
    // A refusal does not end the loop. The record keeps the first pass's refusal and its reason,
    // while the missing final reason shows that the last pass did not refuse.
    EXPECT_EQ(e["action"], "refuse_to_act");
    EXPECT_EQ(e["refusal_reason"], "logic_not_keyboard_owner");
    EXPECT_EQ(e["escape_targets"], json::array({"menu"}));
    EXPECT_EQ(e["settled"], true);
    EXPECT_FALSE(e.contains("final_refusal_reason"));
}

TEST(PostLeafSettle, WithoutAnEscapePosterNothingIsClaimedSent) {
    Screen screen;
    screen.list = WindowList{popUp(), mainWindow()};
    auto r = screen.runtime();
    // An empty callback must be noticed before it is called, since calling an empty std::function
    // throws.
    r.postPopupMenuEscape = nullptr;
    auto e = PostLeafSettlement::settle(std::set<std::int64_t>{101}, r, kMeasured, [](std::uint32_t) {})
                 .evidence()["post_leaf_settlement"];
    // The count covers keys really sent, not decisions to send them. The last decision is still to
    // close the menu, so the record shows a wish that was never carried out and a screen left
    // unsettled.
    EXPECT_EQ(e["escapes_sent"], 0);
    EXPECT_EQ(e["settled"], false);
    EXPECT_EQ(e["final_action"], "menu_escape_loop");
}
