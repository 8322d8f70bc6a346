/*
 * Exercises the single operations behind the key command setup: naming chords, recognising and
 * closing the assignments window, matching and selecting rows, reading checkboxes and declining
 * conflicts. Each test builds accessibility elements by hand, places some in the window list, runs
 * an operation and checks its answer along with the presses, chords and sleeps it caused. A press
 * does not change the window list, so a test decides beforehand whether a window seems to stay or
 * to be gone.
 */
#include <gtest/gtest.h>

#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "UILookup/LookupFixture.hpp"

using namespace corvane;
// The setups share type names (Evidence, Runtime, Outcome): each test file sees its setup's names
// inside a namespace of its own, so the files can compile in one unit.
namespace key_commands_window_tests {
using namespace corvane::ArmKeyCommandSetup;
using corvane::testing::Attrs;
using corvane::testing::LookupFixture;

namespace {

// Records the chords and pauses an operation asks for, and offers switches for cancellation, gate
// ownership and the process id. The runtime refers back to the fixture, so a switch may be flipped
// after the runtime is made.
struct WindowFixture : LookupFixture {
    int sleeps = 0;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> posted;
    bool cancelled = false;
    bool gate = true;
    bool pidKnown = true;

    Runtime runtime() {
        Runtime r;
        r.ax = ax();
        // The qualification is needed because this method hides the base class's runtime.
        r.elements = LookupFixture::runtime();
        r.elements.logicProPID = [this]() -> std::optional<std::int32_t> {
            if (!pidKnown) return std::nullopt;
            return pid;
        };
        // Only counts, so polling loops run through without real waiting.
        r.sleep = [this](double) { ++sleeps; };
        r.isCancelled = [this] { return cancelled; };
        r.ownsGate = [this] { return gate; };
        // Each chord is reported as delivered; what it would cause has to be arranged by the test.
        r.postChord = [this](std::uint16_t k, std::uint64_t f) {
            posted.emplace_back(k, f);
            return true;
        };
        return r;
    }
    // Counts each action performed on the element, whatever its name.
    std::size_t presses(const AXElement& e) const { return tree->callCount(platform::AXCall::performAction, e); }
};

} // namespace

TEST(KeyCommandsWindowOps, ChordDescriptions) {
    // Modifiers come out in the fixed order ⌃⌥⇧⌘. A key without a known letter falls back to its
    // number, as in key(40), and the flag bit 0x10000, which is none of the four modifiers, leaves
    // no mark in the text.
    const struct {
        std::uint16_t key;
        std::uint64_t flags;
        const char* text;
    } cases[] = {
        {14, kControl | kShift, "⌃⇧E"},
        {15, kOption | kCommand, "⌥⌘R"},
        {40, kShift, "⇧key(40)"},
        {14, kControl | kOption | kShift | kCommand | 0x10000, "⌃⌥⇧⌘E"},
    };
    for (const auto& c : cases) EXPECT_EQ(chordDescription(c.key, c.flags), c.text);
}

TEST(KeyCommandsWindowOps, WindowTestNeedsTitleAndNoDocument) {
    WindowFixture f;
    // The title may go on after the window's name, here with the layout and the edited mark.
    auto edited = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments – U.S. – Edited")}});
    // A project can bear the same title; its document attribute is what tells it apart.
    auto project = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")},
                                       {"AXDocument", AXValue("file:///Users/me/Song.logicx/")}});
    auto other = f.node("AXWindow", {{"AXTitle", AXValue("Mixer")}});
    // The lower-case title still matches, so the answer hangs on the document attribute. When that
    // read fails the result is neither true nor false but empty.
    auto undecided = f.node("AXWindow", {{"AXTitle", AXValue("key command assignments")}});
    f.forceRead(undecided, "AXDocument", platform::AXError::cannotComplete);
    auto rt = f.runtime();
    EXPECT_EQ(isKeyCommandsWindow(edited, rt), true);
    EXPECT_EQ(isKeyCommandsWindow(project, rt), false);
    EXPECT_EQ(isKeyCommandsWindow(other, rt), false);
    EXPECT_EQ(isKeyCommandsWindow(undecided, rt), std::nullopt);
    // The project comes first, so the search has to pass over a window with a matching title.
    f.windows({project, edited});
    EXPECT_EQ(findKeyCommandsWindow(rt), edited);
}

TEST(KeyCommandsWindowOps, ClosingProvesTheWindowGone) {
    {
        WindowFixture f;
        auto close = f.node("AXButton");
        auto window = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")}, {"AXCloseButton", AXValue(close)}});
        // The pid is known and the list is empty, which proves the window is gone without a press.
        f.windows({});
        EXPECT_TRUE(closeKeyCommandsWindow(window, f.runtime()));
        EXPECT_EQ(f.presses(close), 0u) << "nothing left to close";
    }
    {
        WindowFixture f;
        auto close = f.node("AXButton");
        auto window = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")}, {"AXCloseButton", AXValue(close)}});
        f.windows({window});
        // Without a pid the window list proves nothing, so closing has to answer false even though
        // the press was made. The button is pressed once, not once per scan.
        f.pidKnown = false;
        EXPECT_FALSE(closeKeyCommandsWindow(window, f.runtime()));
        EXPECT_EQ(f.presses(close), 1u);
        EXPECT_EQ(f.sleeps, 11) << "11 scans, 0.2 s apart";
    }
}

TEST(KeyCommandsWindowOps, RowTextAndMatchingRows) {
    WindowFixture f;
    // Surrounding spaces and the trailing star are both stripped before comparison.
    auto starred = f.node("AXStaticText", {{"AXValue", AXValue("  Toggle Track Record Enable* ")}});
    auto lower = f.node("AXCell", {{"AXTitle", AXValue("toggle track record enable")}});
    auto search = f.node("AXTextField", {{"AXValue", AXValue("Toggle Track Record Enable")}});
    auto other = f.node("AXStaticText", {{"AXValue", AXValue("Toggle Track Record Enable Ignoring Selection")}});
    // A lone star leaves an empty text, which is distinct from an element with no text at all:
    // that one gives no value.
    auto onlyStar = f.node("AXStaticText", {{"AXValue", AXValue("*")}});
    auto rt = f.runtime();
    EXPECT_EQ(rowText(starred, rt), "Toggle Track Record Enable");
    EXPECT_EQ(rowText(onlyStar, rt), "");
    EXPECT_EQ(rowText(f.node("AXStaticText"), rt), std::nullopt);
    // The search field holds the same words but is left out, since it is not a row. Matching
    // ignores case and needs the whole text, so the longer "Ignoring Selection" command does not
    // count. Matches keep the order of the input.
    auto rows = matchingCommandRows({search, starred, other, lower, onlyStar}, search, rt);
    EXPECT_EQ(rows, (std::vector<AXElement>{starred, lower}));
}

TEST(KeyCommandsWindowOps, CheckboxStates) {
    WindowFixture f;
    // Numbers other than zero mean checked, and some texts are understood regardless of case. Any
    // other text, or no value, gives no state instead of a guess at unchecked.
    const struct {
        std::optional<AXValue> value;
        std::optional<bool> state;
    } cases[] = {
        {AXValue(1), true}, {AXValue(0), false}, {AXValue(2.0), true},        {AXValue("TRUE"), true},
        {AXValue("0"), false}, {AXValue("yes"), std::nullopt}, {std::nullopt, std::nullopt},
    };
    auto rt = f.runtime();
    for (const auto& c : cases) {
        auto box = c.value ? f.node("AXCheckBox", {{"AXValue", *c.value}}) : f.node("AXCheckBox");
        EXPECT_EQ(checkboxState(box, rt), c.state);
    }
}

TEST(KeyCommandsWindowOps, SelectRowClimbsToTheRow) {
    WindowFixture f;
    auto cell = f.node("AXStaticText");
    // Builds cell, four groups and row, six elements in all. The loop links each to the next and
    // stops before the row, which gets no parent.
    std::vector<AXElement> chain{cell};
    for (int i = 0; i < 4; ++i) chain.push_back(f.node("AXGroup"));
    auto row = f.node("AXRow");
    chain.push_back(row);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) f.set(chain[i], "AXParent", AXValue(chain[i + 1]));
    auto rt = f.runtime();
    // Only the row accepts a selection, so the climb has to pass the four groups.
    f.tree->setSettable(row, "AXSelected", true);
    EXPECT_EQ(selectRow(cell, rt), row) << "the row is the fifth ancestor";

    // With no parent to climb to, the element itself is selected if it allows that.
    auto lone = f.node("AXStaticText");
    f.tree->setSettable(lone, "AXSelected", true);
    EXPECT_EQ(selectRow(lone, rt), lone);
}

TEST(KeyCommandsWindowOps, DecliningAConflict) {
    {
        WindowFixture f;
        // The spaces around the title must not keep the button from being recognised.
        auto keep = f.node("AXButton", {{"AXTitle", AXValue(" Don't Reassign ")}});
        auto dialog = f.node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}}, {keep});
        auto window = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")}});
        f.windows({window, dialog});
        // The dialog stays in the list: the press is made, the confirmation fails.
        EXPECT_FALSE(dismissConflictDialog(dialog, window, {}, f.runtime()));
        EXPECT_EQ(f.presses(keep), 1u);
        EXPECT_TRUE(f.posted.empty());
    }
    // The dialog has no known decline button, so Escape is the only way left. The dialog is not in
    // the window list, so it counts as gone in both passes; only the gate decides whether the key
    // is posted.
    for (bool stop : {false, true}) {
        WindowFixture f;
        auto other = f.node("AXButton", {{"AXTitle", AXValue("Replace")}});
        auto dialog = f.node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}}, {other});
        auto window = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")}});
        f.windows({window});
        f.gate = !stop;
        EXPECT_TRUE(dismissConflictDialog(dialog, window, {}, f.runtime()));
        EXPECT_EQ(f.presses(other), 0u) << "a button outside the decline list is never pressed";
        if (stop) EXPECT_TRUE(f.posted.empty()) << "no Escape once the gate is lost";
        else EXPECT_EQ(f.posted, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{53, 0}}));
    }
}

TEST(KeyCommandsWindowOps, ConflictProbeIgnoresDialogsSeenBefore) {
    WindowFixture f;
    auto window = f.node("AXWindow", {{"AXTitle", AXValue("Key Command Assignments")}});
    auto before = f.node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}});
    auto fresh = f.node("AXWindow", {{"AXSubrole", AXValue("AXSystemDialog")}});
    f.windows({window, before});
    auto rt = f.runtime();
    EXPECT_EQ(dialogWindows(rt), std::vector<AXElement>{before});
    EXPECT_EQ(findConflictDialog(window, {before}, rt), std::nullopt);
    // A system dialog counts as a dialog too, and only the one absent from the earlier list is
    // reported.
    f.windows({window, before, fresh});
    EXPECT_EQ(findConflictDialog(window, {before}, rt), fresh);
    // A dialog with no readable text gets this fixed wording.
    EXPECT_EQ(dialogText(fresh, rt), "unexpected dialog");
}

} // namespace key_commands_window_tests
