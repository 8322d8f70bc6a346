/*
 * Feeds hand-built window lists to the functions that pick out one process's windows, count its
 * pop-up menus, find windows that have newly appeared and decide who owns the front window. A list
 * runs from front to back, so position carries meaning and new windows are inserted at the
 * beginning. A helper builds a well-formed dictionary, and the tests then erase or replace single
 * keys to see which defects drop a window and which merely empty a field. The final test starts
 * from platform window records instead, converting them to the same dictionaries first.
 */
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

#include "Platform/Events/WindowList.hpp"

#include <gtest/gtest.h>

using namespace corvane;
namespace W = corvane::LogicOnScreenWindows;

namespace {

constexpr std::int32_t logic = 501;
constexpr std::int32_t other = 777;
const WindowLevels levels{};

// X is a plain integer and Y a number object, so each expected rectangle also checks that both
// forms are read. Without a name the title key is left out altogether.
WindowInfoDictionary window(std::int32_t pid, std::int64_t number, std::int64_t layer, const char* name = nullptr) {
    WindowInfoDictionary d{{"kCGWindowOwnerPID", WindowInfoValue(pid)},
                           {"kCGWindowNumber", WindowInfoValue(number)},
                           {"kCGWindowLayer", WindowInfoValue(layer)},
                           {"kCGWindowBounds", WindowInfoValue(WindowInfoDictionary{{"X", WindowInfoValue(std::int64_t{10})},
                                                                                   {"Y", WindowInfoValue(WindowInfoValue::NumberObject{20.5})},
                                                                                   {"Width", WindowInfoValue(std::int64_t{300})},
                                                                                   {"Height", WindowInfoValue(std::int64_t{200})}})}};
    if (name) d["kCGWindowName"] = WindowInfoValue(name);
    return d;
}

} // namespace

TEST(LogicOnScreenWindows, EntriesReadOnlyWellFormedWindowsOfTheProcess) {
    // Number and layer are required: a window lacking the first, or with text as the second, gives
    // no entry.
    auto noNumber = window(logic, 1, 0);
    noNumber.erase("kCGWindowNumber");
    auto noLayer = window(logic, 2, 0);
    noLayer["kCGWindowLayer"] = WindowInfoValue("zero");
    // Bounds and title are optional. The entry stays and the unreadable fields become nullopt.
    auto bare = window(logic, 3, 0);
    bare.erase("kCGWindowBounds");
    bare["kCGWindowName"] = WindowInfoValue(std::int64_t{5}); // a title that is not a text
    // The replaced values differ from the helper's, so the expected 44 and 8 can come from the
    // number objects alone, not from 4 and 0.
    auto numberObjects = window(logic, 4, 0, "Mixer");
    numberObjects["kCGWindowNumber"] = WindowInfoValue(WindowInfoValue::NumberObject{44});
    numberObjects["kCGWindowLayer"] = WindowInfoValue(WindowInfoValue::NumberObject{8});
    // A rectangle with X but no Y, Width or Height counts as no bounds at all; it is not filled up
    // with zeros.
    auto badBounds = window(logic, 5, 0);
    badBounds["kCGWindowBounds"] = WindowInfoValue(WindowInfoDictionary{{"X", WindowInfoValue(std::int64_t{1})}});
    // Built for the other process and then given 501 as a number object, so it must be matched to
    // logic.
    auto pidAsNumberObject = window(other, 6, 0);
    pidAsNumberObject["kCGWindowOwnerPID"] = WindowInfoValue(WindowInfoValue::NumberObject{logic});
    // 501 + 2^32 is 4294967797, whose low 32 bits are 501 again. A reader that cut the value down
    // to 32 bits would take this window for logic's.
    auto pidOutOfRange = window(logic, 7, 0);
    pidOutOfRange["kCGWindowOwnerPID"] = WindowInfoValue(std::int64_t{logic} + (std::int64_t{1} << 32));

    WindowList list{window(other, 9, 0, "Finder"), noNumber, noLayer, bare, numberObjects, badBounds,
                    pidAsNumberObject, pidOutOfRange, window(logic, 8, 0, "Demo - Tracks")};
    auto got = W::entries(list, logic);
    // Entries keep the order of the list. Numbers 1, 2, 7 and 9 are gone: no number, unreadable
    // layer, pid out of range, other process.
    std::vector<W::Entry> expected = {
        {3, 0, std::nullopt, std::nullopt},
        {44, 8, WindowRect{10, 20.5, 300, 200}, std::string("Mixer")},
        {5, 0, std::nullopt, std::nullopt},
        {6, 0, WindowRect{10, 20.5, 300, 200}, std::nullopt},
        {8, 0, WindowRect{10, 20.5, 300, 200}, std::string("Demo - Tracks")},
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(W::entries({}, logic).empty());
}

TEST(LogicOnScreenWindows, PopUpMenusCountOnlyForTheProcessAndNeverAsNewWindows) {
    WindowList before{window(logic, 1, 0, "Demo - Tracks"), window(other, 2, levels.popUpMenu)};
    EXPECT_EQ(W::popUpMenuWindowCount(before, logic, levels), 0);
    // Holds just number 1, because the other process's menu is filtered out before its number is
    // seen.
    std::set<std::int64_t> known;
    for (const auto& e : W::entries(before, logic)) known.insert(e.number);
    EXPECT_TRUE(W::newNonMenuWindows(known, before, logic, levels).empty());

    // Window 3 is not among the known numbers, yet it is left out of the new windows because of
    // its menu level.
    WindowList after = before;
    after.insert(after.begin(), window(logic, 3, levels.popUpMenu));
    EXPECT_EQ(W::popUpMenuWindowCount(after, logic, levels), 1);
    EXPECT_TRUE(W::newNonMenuWindows(known, after, logic, levels).empty());

    // The list now has two unknown numbers, 3 and 4. The menu is still passed over, so the modal
    // panel is the single result.
    after.insert(after.begin(), window(logic, 4, levels.modalPanel, "Save changes?"));
    auto fresh = W::newNonMenuWindows(known, after, logic, levels);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].name, "Save changes?");
}

TEST(LogicOnScreenWindows, FrontWindowOwnership) {
    struct Case {
        const char* what;
        WindowList list;
        std::optional<std::int32_t> frontmost;
        W::Ownership expected;
    };
    // An unreadable layer makes the search move on to the next window, whereas an unreadable owner
    // on a normal layer leaves the answer undetermined instead of no.
    auto unreadableLayer = window(other, 1, 0);
    unreadableLayer.erase("kCGWindowLayer");
    auto unreadableOwner = window(logic, 2, 0);
    unreadableOwner["kCGWindowOwnerPID"] = WindowInfoValue("logic");
    // The first window at the normal or modal panel level decides; levels such as 3, 25 and the
    // menu level are skipped, and with nothing left the answer is undetermined. A frontmost pid of
    // another app gives no even when logic's window leads the list.
    const std::vector<Case> cases = {
        {"empty list", {}, std::nullopt, W::Ownership::undetermined},
        {"logic in front", {window(logic, 1, 0)}, std::nullopt, W::Ownership::yes},
        {"logic in front and frontmost", {window(logic, 1, 0)}, logic, W::Ownership::yes},
        {"another app in front", {window(other, 1, 0), window(logic, 2, 0)}, std::nullopt, W::Ownership::no},
        {"menus and palettes skipped", {window(other, 1, levels.popUpMenu), window(other, 2, 3), window(logic, 3, 0)},
         std::nullopt, W::Ownership::yes},
        {"modal panel counts", {window(logic, 1, levels.modalPanel), window(other, 2, 0)}, std::nullopt, W::Ownership::yes},
        {"only odd levels", {window(logic, 1, levels.popUpMenu), window(logic, 2, 25)}, std::nullopt, W::Ownership::undetermined},
        {"unreadable layer skipped", {unreadableLayer, window(logic, 2, 0)}, std::nullopt, W::Ownership::yes},
        {"unreadable owner", {unreadableOwner}, std::nullopt, W::Ownership::undetermined},
        {"other app frontmost", {window(logic, 1, 0)}, other, W::Ownership::no},
    };
    for (const auto& c : cases) EXPECT_EQ(W::frontWindowOwnedBy(c.list, logic, c.frontmost, levels), c.expected) << c.what;
}

TEST(LogicOnScreenWindows, WindowInfoPIDReadsIntegersNumberObjectsAndNothingElse) {
    EXPECT_EQ(windowInfoPID(nullptr), std::nullopt);
    // 2^40 does not fit a 32-bit pid and must give nullopt; cut to its low 32 bits it would read
    // as 0. The text "42" is not parsed as a number.
    WindowInfoValue v32(std::int32_t{42}), v64(std::int64_t{42}), big(std::int64_t{1} << 40), num(WindowInfoValue::NumberObject{42.0}),
        text("42");
    EXPECT_EQ(windowInfoPID(&v32), 42);
    EXPECT_EQ(windowInfoPID(&v64), 42);
    EXPECT_EQ(windowInfoPID(&big), std::nullopt);
    EXPECT_EQ(windowInfoPID(&num), 42);
    EXPECT_EQ(windowInfoPID(&text), std::nullopt);
}

TEST(LogicOnScreenWindows, PlatformEntriesReadLikeWindowServerDictionaries) {
    std::vector<platform::WindowInfo> windows(3);
    windows[0] = {logic, "Logic Pro", 11, platform::windowlevel::popUpMenu, {1, 2, 3, 4}, std::nullopt};
    windows[1] = {other, "Finder", 12, platform::windowlevel::normal, {0, 0, 10, 10}, std::string("Desktop")};
    windows[2] = {logic, "Logic Pro", 13, platform::windowlevel::normal, {5, 6, 7, 8}, std::string("Demo - Tracks")};
    auto list = windowInfoDictionaries(windows);
    auto entries = W::entries(list, logic);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (W::Entry{11, platform::windowlevel::popUpMenu, WindowRect{1, 2, 3, 4}, std::nullopt}));
    EXPECT_EQ(entries[1].name, "Demo - Tracks");
    // No levels are passed here, so the default ones have to agree with the platform's own menu
    // level.
    EXPECT_EQ(W::popUpMenuWindowCount(list, logic), 1);
    // Logic's menu is first but is skipped, so the Finder window behind it decides.
    EXPECT_EQ(W::frontWindowOwnedBy(list, logic, std::nullopt), W::Ownership::no);
}
