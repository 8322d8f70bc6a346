// The track header readers over small element trees: each answers nothing (never a guess) when a
// read fails, a value has another type or a match is missing or not unique.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using Channel = AccessibilityChannel;

// Shared by the tests in this file: a window and a Logic Pro runtime that reads through the
// fixture's own tree and reports the fixture's process id. A header built here is attached to that
// window, so readers that check where a header hangs can accept it.
struct HeaderTree : AXFixture {
    AXElement window = node("AXWindow");
    AXLogicProElements::Runtime logic;
    HeaderTree() {
        logic.ax = runtime;
        logic.logicProPID = [] { return std::optional<std::int32_t>(pid); };
    }
    AXElement checkbox(const std::string& description, AXValue value) {
        return node("AXCheckBox", {{"AXDescription", description}, {"AXValue", value}});
    }
    AXElement header(std::vector<AXElement> children) {
        // The children go in at creation and the header joins the window last. A test that needs a
        // header elsewhere builds its own AXLayoutItem instead.
        auto h = node("AXLayoutItem", {}, std::move(children));
        tree->appendChild(window, h);
        return h;
    }
};

TEST(HideTrackCheckbox, OnlyOneMatchingCheckboxOfThisHeaderAndWindowReadsZeroOrOne) {
    struct Case {
        std::string name;
        // A builder rather than a finished element, because elements belong to one tree and the
        // loop makes a fresh HeaderTree for each case.
        std::function<AXElement(HeaderTree&)> header;
        std::optional<bool> answer;
    };
    const std::vector<Case> cases{
        {"on", [](HeaderTree& t) { return t.header({t.checkbox("Hide Track", 1)}); }, true},
        {"off, case and spaces aside", [](HeaderTree& t) { return t.header({t.checkbox("  hide track\n", 0)}); }, false},
        {"value 2", [](HeaderTree& t) { return t.header({t.checkbox("Hide Track", 2)}); }, std::nullopt},
        {"two matches",
         [](HeaderTree& t) { return t.header({t.checkbox("Hide Track", 1), t.checkbox("Hide Track", 1)}); },
         std::nullopt},
        {"none", [](HeaderTree& t) { return t.header({t.checkbox("Mute", 1)}); }, std::nullopt},
        {"a child without a role",
         [](HeaderTree& t) {
             // Created directly on the tree, so it gets no role. This one sibling voids the
             // answer, although the checkbox beside it would read as on by itself.
             auto odd = t.tree->createElement(t.pid);
             return t.header({t.checkbox("Hide Track", 1), odd});
         },
         std::nullopt},
        {"another window",
         [](HeaderTree& t) {
             // The checkbox is a good match, but its header hangs under a second AXWindow while
             // the loop passes t.window, so the answer is nothing.
             auto h = t.node("AXLayoutItem", {}, {t.checkbox("Hide Track", 1)});
             t.tree->appendChild(t.node("AXWindow"), h);
             return h;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        HeaderTree t;
        auto h = c.header(t);
        EXPECT_EQ(Channel::readHideTrackCheckbox(h, t.window, t.logic), c.answer) << c.name;
    }
}

TEST(SelectionPresentation, NamesMustBeReadableAndUniqueForTheSelected) {
    HeaderTree t;
    // The track name is the AXValue of a text field below the header, not an attribute of the
    // header.
    auto named = [&](const std::string& name) {
        return t.header({t.node("AXTextField", {{"AXValue", name}})});
    };
    auto a = named("Bass");
    auto b = named("Keys");
    // Both headers now share role and description, which leaves the text field's value as the
    // difference between them.
    for (auto h : {a, b}) t.tree->setAttribute(h, "AXDescription", AXValue("Audio Track"));
    // The first list is the selection, the second the headers it is looked up in. One entry comes
    // back per selected header, here one for b.
    auto triples = Channel::selectionPresentation({b}, {a, b}, t.runtime);
    ASSERT_TRUE(triples);
    ASSERT_EQ(triples->size(), 1u);
    EXPECT_EQ((*triples)[0][0], "AXLayoutItem");
    EXPECT_EQ((*triples)[0][2], "Audio Track");
    // An empty selection is a successful read with no entries, which callers must keep apart from
    // a failed read.
    auto none = Channel::selectionPresentation({}, {a, b}, t.runtime);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Neither attached to the window nor listed among the headers. A selected element outside the
    // list fails the whole read, also when the list is empty.
    auto stranger = t.node("AXLayoutItem");
    EXPECT_FALSE(Channel::selectionPresentation({stranger}, {a, b}, t.runtime));
    EXPECT_FALSE(Channel::selectionPresentation({stranger}, {}, t.runtime));
}

TEST(ToggleHideViewMenuPath, OneEnabledPressableItemUnderOneTrackMenu) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    struct Case {
        std::string name;
        // One attribute map per menu item, so two maps put two items into the same menu.
        std::vector<std::map<std::string, AXValue>> items;
        bool pressable;
        bool found;
    };
    const std::vector<Case> cases{
        {"the item", {{{"AXTitle", "Toggle Hide View"}, {"AXEnabled", true}}}, true, true},
        {"listed twice",
         {{{"AXTitle", "Toggle Hide View"}, {"AXEnabled", true}}, {{"AXTitle", "toggle hide view"}, {"AXEnabled", true}}},
         true, false},
        {"disabled", {{{"AXTitle", "Toggle Hide View"}, {"AXEnabled", false}}}, true, false},
        {"no AXPress", {{{"AXTitle", "Toggle Hide View"}, {"AXEnabled", true}}}, false, false},
    };
    for (const auto& c : cases) {
        HeaderTree t;
        auto application = t.app();
        std::vector<AXElement> items;
        for (const auto& attributes : c.items) {
            auto item = t.node("AXMenuItem", attributes);
            // The handler is what makes the item offer AXPress. Without it an enabled item with
            // the right title is still not found.
            if (c.pressable) t.tree->setActionHandler(item, "AXPress", [] { return platform::AXError::success; });
            items.push_back(item);
        }
        auto menu = t.node("AXMenu", {}, items);
        auto track = t.node("AXMenuBarItem", {{"AXTitle", "Track"}}, {menu});
        // File comes before Track and has no menu, so the lookup has to choose by title instead of
        // taking the first entry.
        auto bar = t.node("AXMenuBar", {}, {t.node("AXMenuBarItem", {{"AXTitle", "File"}}), track});
        t.tree->setAttribute(application, "AXMenuBar", AXValue(bar));
        auto path = Channel::toggleHideViewMenuPath(application, t.logic);
        ASSERT_EQ(path.has_value(), c.found) << c.name;
        if (path) {
            // The path runs from the menu bar down to the item, with each level between them
            // included.
            EXPECT_EQ(*path, (std::vector<AXElement>{bar, track, menu, items.front()}));
            EXPECT_EQ(t.tree->callCount(platform::AXCall::performAction), 0u) << "nothing is pressed";
        }
    }
}

TEST(ScrollBarsFramesAndChains, ReadOnlyWhatIsWhole) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    HeaderTree t;
    auto bar = t.node("AXScrollBar", {{"AXValue", 0.25}});
    // The bar sits two levels below the window, so the reader has to descend through the scroll
    // area to find it.
    auto area = t.node("AXScrollArea", {}, {bar});
    t.tree->appendChild(t.window, area);
    auto values = Channel::scrollBarValues(t.window, t.runtime);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].second, 0.25);
    // No scroll bars gives an empty list, not a failure; only an unusable value, as below, fails
    // the read.
    EXPECT_EQ(Channel::scrollBarValues(t.node("AXGroup"), t.runtime)->size(), 0u);
    // One infinite value voids the whole reading instead of dropping just that bar.
    t.tree->setAttribute(bar, "AXValue", AXValue(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Channel::scrollBarValues(t.window, t.runtime));

    struct FrameCase {
        std::string name;
        // Held as raw AXValue so that a case can store the wrong kind, such as a size under
        // AXPosition.
        AXValue position, size;
        bool whole;
    };
    const std::vector<FrameCase> frames{
        {"whole", AXValue(platform::AXPoint{10, 20}), AXValue(platform::AXSize{30, 40}), true},
        {"zero width", AXValue(platform::AXPoint{10, 20}), AXValue(platform::AXSize{0, 40}), false},
        {"position as a size", AXValue(platform::AXSize{10, 20}), AXValue(platform::AXSize{30, 40}), false},
    };
    for (const auto& c : frames) {
        auto e = t.node("AXGroup", {{"AXPosition", c.position}, {"AXSize", c.size}});
        // A frame needs both values of the right kind and a real extent: 30 by 40 is whole, while
        // 0 by 40 gives nothing although both attributes are readable.
        EXPECT_EQ(Channel::elementFrame(e, t.runtime).has_value(), c.whole) << c.name;
    }

    auto list = t.node("AXList");
    auto group = t.node("AXGroup", {}, {list});
    t.tree->appendChild(t.window, group);
    // This call and the next differ only in the last argument: with false a chain starting at this
    // AXList is refused, with true it is given. For a plain AXGroup under the window, the test
    // below gets a chain with false too.
    EXPECT_FALSE(Channel::ancestorChain(list, t.window, t.runtime, false));
    auto chain = Channel::ancestorChain(list, t.window, t.runtime, true);
    ASSERT_TRUE(chain);
    // The chain runs upward from the element to the window, both ends included.
    EXPECT_EQ(*chain, (std::vector<AXElement>{list, group, t.window}));
    t.tree->appendChild(group, list); // listed twice by its parent
    EXPECT_FALSE(Channel::ancestorChain(list, t.window, t.runtime, true));
}

// The track-stack navigation builds on these readers: a request that may no longer read (here
// cancelled) gets no chain and no menu path, before anything is read.
TEST(ScrollBarsFramesAndChains, AStoppedRequestReadsNoChainAndNoMenuPath) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    HeaderTree t;
    auto group = t.node("AXGroup");
    t.tree->appendChild(t.window, group);
    // The control: the same call succeeds before the cancellation, so the refusal further down
    // cannot come from the tree.
    ASSERT_TRUE(Channel::ancestorChain(group, t.window, t.runtime, false));
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.requestCancellation();
    // Clears the reads made by the control call, so the zero at the end counts only what happens
    // after the cancellation.
    t.tree->resetCalls();
    EXPECT_FALSE(Channel::ancestorChain(group, t.window, t.runtime, false));
    EXPECT_FALSE(Channel::toggleHideViewMenuPath(t.app(), t.logic));
    EXPECT_EQ(t.tree->callCount(platform::AXCall::copyAttributeValue), 0u);
}

TEST(ClosedStackDisclosures, CollapsedStacksAndWhetherAllReadAPlainZero) {
    HeaderTree t;
    auto triangle = [&](AXValue v) { return t.node("AXDisclosureTriangle", {{"AXValue", v}}); };
    auto closedA = t.header({triangle(0)});
    auto plain = t.header({t.node("AXTextField")});
    auto open = t.header({triangle(1)});
    // A header without a triangle is no stack: it is not listed and does not clear the flag, so
    // two headers give one entry and true.
    auto read = Channel::closedStackDisclosures({closedA, plain}, t.runtime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first.size(), 1u);
    EXPECT_TRUE(read->second);
    // The first member lists the closed stacks, the second tells whether each triangle read 0. The
    // open one reads 1, which clears the flag without failing the read.
    read = Channel::closedStackDisclosures({closedA, open}, t.runtime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first.size(), 1u) << "an open stack is left out";
    EXPECT_FALSE(read->second);
    EXPECT_FALSE(Channel::closedStackDisclosures({closedA, closedA}, t.runtime)) << "the same header twice";
    // Two triangles in one header, or a value of 2 as in the next check, leave the state
    // undecided, so there is no answer at all.
    EXPECT_FALSE(Channel::closedStackDisclosures({t.header({triangle(0), triangle(0)})}, t.runtime));
    EXPECT_FALSE(Channel::closedStackDisclosures({t.header({triangle(2)})}, t.runtime));
    // With no headers the read succeeds, and the flag is true because nothing contradicts it.
    auto empty = Channel::closedStackDisclosures({}, t.runtime);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->first.empty());
    EXPECT_TRUE(empty->second);
}

} // namespace
} // namespace corvane::testing
