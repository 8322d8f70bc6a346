// The browser primitives over a small element tree: finding the Library browser, reading its two
// columns and selections, and a preset selection that stops writing the moment its gate closes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "Support/BoundedCall.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Platform/AX/AX.hpp"

using namespace corvane;

namespace {

// The nodes, the application element and rt.logicProPID must all use this one id, or the lookup
// would not arrive at the tree built here.
constexpr std::int32_t kPid = 4242;

// main window -> [a decoy browser, the Library browser -> [categories list, presets list, bar]].
struct BrowserTree {
    // Declared before ax, which is initialised from it; members are initialised in the order of
    // their declaration.
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    AXHelpers::Runtime ax = AXHelpers::Runtime::live(tree);
    AXLogicProElements::Runtime rt;
    AXElement browser, decoy, categories, presets, bar;
    // Values written to the scroll bar, in order, which lets a test count the steps of a search.
    std::vector<double> barWrites;

    // Creates an element with its role, attributes and children. Children must exist before their
    // parent, so the tree is built from the leaves up.
    AXElement node(const std::string& role, std::map<std::string, AXValue> attributes = {},
                   std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(kPid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }
    // Every row measures 190 by 20, so its centre lies at x + 95 and y + 10. The expected column
    // positions and click points follow from this.
    AXElement row(const std::string& text, double x, double y) {
        return node("AXStaticText", {{"AXValue", AXValue(text)},
                                     {"AXPosition", AXValue(AXPoint{x, y})},
                                     {"AXSize", AXValue(AXSize{190, 20})}});
    }

    BrowserTree() {
        tree->setProcessRunning(kPid, true);
        // Two columns: categories at x 0 and presets at x 220. The blanks around Warm are
        // deliberate, as tests check where they are trimmed and where they are kept.
        auto bass = row("Bass", 0, 100), keys = row("Keys", 0, 120);
        auto sub = row("Sub", 220, 100), warm = row(" Warm ", 220, 120);
        categories = node("AXList", {}, {bass, keys});
        presets = node("AXList", {}, {sub, warm});
        // Each list has a selection of its own, so a reader must tell the current category from
        // the current preset by column.
        tree->setAttribute(categories, "AXSelectedChildren", AXValue::elements({bass}));
        tree->setAttribute(presets, "AXSelectedChildren", AXValue::elements({warm}));
        bar = node("AXScrollBar", {{"AXOrientation", AXValue("AXVerticalOrientation")},
                                   {"AXPosition", AXValue(AXPoint{410, 100})},
                                   {"AXSize", AXValue(AXSize{10, 400})}});
        tree->setAttribute(bar, "AXValue", AXValue(0.0), true);
        // Records each write and reports success. A value that is not a number is stored as -1,
        // outside the 0 to 1 range of a search, so it would stand out. The handler captures this,
        // so the struct must stay where it was constructed.
        tree->setWriteHandler(bar, "AXValue", [this](const AXValue& v) {
            barWrites.push_back(v.number().value_or(-1));
            return platform::AXError::success;
        });
        browser = node("AXBrowser", {{"AXDescription", AXValue("LIBRARY")},
                                     {"AXPosition", AXValue(AXPoint{0, 100})},
                                     {"AXSize", AXValue(AXSize{420, 400})}},
                       {categories, presets, bar});
        decoy = node("AXBrowser", {{"AXDescription", AXValue("Loops")}});
        // The decoy comes first, so a lookup that simply took the first browser would miss the
        // Library.
        auto window = node("AXWindow", {}, {decoy, browser});
        auto app = tree->createApplication(kPid);
        tree->setAttribute(app, "AXMainWindow", AXValue(window));
        rt.logicProPID = [] { return std::optional<std::int32_t>(kPid); };
        rt.ax = ax;
    }
};

} // namespace

// Covers the lookup by description and the reading of both columns, then the fallback when no
// description matches.
TEST(LibraryBrowser, FindsTheLibraryAndReadsItsColumns) {
    BrowserTree t;
    EXPECT_EQ(LibraryAccessor::findLibraryBrowser(t.rt), t.browser) << "matched by description, ignoring case";
    EXPECT_TRUE(LibraryAccessor::isLibraryPanelVisible(t.rt));
    auto inv = LibraryAccessor::readBrowserTextItems(t.rt);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->categories, (std::vector<std::string>{"Bass", "Keys"}));
    EXPECT_EQ(inv->currentCategory, "Bass");
    EXPECT_EQ(inv->currentPreset, "Warm") << "the rightmost selection, trimmed";
    // The visible presets are filed under the selected category. Their names keep their blanks
    // here, unlike the current preset above.
    EXPECT_EQ(inv->presetsByCategory.at("Bass"), (std::vector<std::string>{"Sub", " Warm "}));
    EXPECT_EQ(LibraryAccessor::readPresetColumn(t.rt), (std::vector<std::string>{"Sub", " Warm "}));

    // Without a matching description the first browser is taken, and the panel does not count as shown.
    t.tree->setAttribute(t.browser, "AXDescription", AXValue("Browser"));
    EXPECT_EQ(LibraryAccessor::findLibraryBrowser(t.rt), t.decoy);
    EXPECT_FALSE(LibraryAccessor::isLibraryPanelVisible(t.rt));
}

// The same set of texts is searched with either column preference, so a name is found only in the
// column where it stands.
TEST(LibraryBrowser, ChoosesTheTextInTheWantedColumn) {
    BrowserTree t;
    std::vector<AXElement> texts;
    AXHelpers::collectDescendantsByRole(t.browser, "AXStaticText", 6, t.ax, false, std::nullopt, {}, {}, texts);
    auto frame = LibraryAccessor::readFrame(t.browser, t.ax);
    using P = LibraryAccessor::ColumnPreference;
    EXPECT_TRUE(LibraryAccessor::textElement("Warm", texts, P::rightmost, frame, t.ax)) << "matched without its blanks";
    EXPECT_FALSE(LibraryAccessor::textElement("Warm", texts, P::leftmost, frame, t.ax));
    EXPECT_TRUE(LibraryAccessor::textElement("Bass", texts, P::leftmost, frame, t.ax));
    // Names are compared with case, unlike the browser's description.
    EXPECT_FALSE(LibraryAccessor::textElement("bass", texts, P::leftmost, frame, t.ax));
    // Positions are column centres, one for each column although each has two rows: 0 + 95 and 220
    // + 95.
    EXPECT_EQ(LibraryAccessor::columnPositions(LibraryAccessor::textCandidates(texts, frame, t.ax)),
              (std::vector<double>{95, 315}));
}

TEST(LibraryBrowser, ScrollSearchStopsWhenItsGateCloses) {
    BrowserTree t;
    int clicks = 0;
    // Both callbacks count and report success, so any click of either kind made by the calls below
    // shows up in clicks.
    LibraryAccessor::BrowserRuntime clicker{[&](LibraryAccessor::Point) { return ++clicks, true; },
                                            [&](LibraryAccessor::Point) { return ++clicks, true; }};
    // A name that never shows: all 41 positions, top to bottom.
    EXPECT_FALSE(LibraryAccessor::selectPreset("Gone", false, t.rt, clicker));
    // An ASSERT, because front and back must not be called on an empty vector.
    ASSERT_EQ(t.barWrites.size(), 41u);
    EXPECT_EQ(t.barWrites.front(), 0.0);
    EXPECT_EQ(t.barWrites.back(), 1.0);

    // The deadline answered after three writes: no further write, no click.
    t.barWrites.clear();
    // The gate answers true for 3, 2 and 1 and false from then on, which allows exactly three
    // writes.
    int allowed = 3;
    EXPECT_FALSE(LibraryAccessor::selectPreset("Gone", true, t.rt, clicker, [&] { return allowed-- > 0; }));
    EXPECT_EQ(t.barWrites.size(), 3u);
    // Set before the walk begins, so although both Bass and Sub exist in the tree, the walk must
    // give up without a click.
    std::atomic<bool> abandoned{true};
    EXPECT_FALSE(navigateLibraryPath({"Bass", "Sub"}, t.rt, clicker, {}, abandoned));
    EXPECT_EQ(clicks, 0);

    // A found preset is clicked at its centre.
    std::vector<LibraryAccessor::Point> points;
    // Only the first callback is supplied: a selection with false as its second argument has to
    // manage with that one.
    LibraryAccessor::BrowserRuntime recorder{[&](LibraryAccessor::Point p) { return points.push_back(p), true; }, {}};
    EXPECT_TRUE(LibraryAccessor::selectPreset("Sub", false, t.rt, recorder));
    // The row for Sub starts at 220, 100, so its centre is 220 + 95 and 100 + 10.
    EXPECT_EQ(points, (std::vector<LibraryAccessor::Point>{{315, 110}}));
}

// Without a clock of its own the walk times its waits for the next level on the runtime's clock:
// a name that never shows ends the wait after its second, it does not wait for ever.
TEST(LibraryBrowser, WalkWaitsOnTheRuntimesClock) {
    BrowserTree t;
    // Virtual time shared by the two functions below: sleep moves it forward and monotonicNow
    // reports it. Nothing else advances it, so the test takes no real second.
    auto seconds = std::make_shared<double>(0);
    auto sleeps = std::make_shared<int>(0);
    // A wait that never ends is cut short here, so the test fails instead of hanging.
    t.rt.sleep = [seconds, sleeps](double s) {
        if (++*sleeps > 100000) throw std::runtime_error("the wait for a missing name never ended");
        *seconds += s;
    };
    // The cast is needed because fractional seconds do not convert implicitly to the steady
    // clock's whole ticks.
    t.rt.monotonicNow = [seconds] {
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*seconds)));
    };
    // Clicks report success but change nothing in the tree, so Missing never appears and the wait
    // can end only by time.
    LibraryAccessor::BrowserRuntime clicker{[](LibraryAccessor::Point) { return true; },
                                            [](LibraryAccessor::Point) { return true; }};
    std::atomic<bool> abandoned{false};
    // Stays unset if the walk never returns or throws, which keeps that apart from a walk that
    // returned false.
    std::optional<bool> walked;
    {
        // The empty fourth argument leaves the walk without its own clock. The call is bounded in
        // case it hangs without ever sleeping, which the sleep counter could not catch.
        corvane::testing::BoundedCall walk([&] { walked = navigateLibraryPath({"Bass", "Missing"}, t.rt, clicker, {}, abandoned); });
        EXPECT_TRUE(walk.finishedWithin());
    }
    EXPECT_EQ(walked, std::optional(false)) << "the wait for a missing name never ended";
    // Rules out a walk that gave up at once, which would also have returned false.
    EXPECT_GE(*seconds, 1.0) << "the one-second wait for the next level was timed";
}
