// The viewport reads, the Mixer's selected child and the window identity on small element fixtures.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using AC = AccessibilityChannel;

// Taken from the locale policy instead of being spelled out, so the fixture's slider keeps a label
// the policy knows if the wording changes.
const std::string kHorizontal = AXLocalePolicy::horizontalZoomSlider().canonical;

// window > area > (scroll bar, zoom slider, other slider)
struct ViewportFixture : LookupFixture {
    // The elements start without children and are linked in the constructor, after all of them
    // exist.
    AXElement window = node("AXWindow");
    AXElement area = node("AXGroup");
    AXElement bar = node("AXScrollBar", {{"AXValue", AXValue(0.25)}});
    AXElement zoom = node("AXSlider", {{"AXValue", AXValue(3)}, {"AXDescription", AXValue(kHorizontal)}});
    // Has the same role as the zoom slider and a readable number, so only its description can keep
    // it out of the entries.
    AXElement volume = node("AXSlider", {{"AXValue", AXValue(-6)}, {"AXDescription", AXValue(std::string("Volume"))}});
    ViewportFixture() {
        tree->setChildren(area, {bar, zoom, volume});
        tree->setChildren(window, {area});
    }
};

TEST(SelectionAssociationViewport, ReadsScrollBarsAndZoomSliders) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    ViewportFixture f;
    // No held list is passed, so the controls are read without being compared. The result then
    // serves as the held list further down.
    auto entries = AC::readViewportControls(f.window, f.runtime(), std::nullopt);
    ASSERT_TRUE(entries);
    // Three controls are in the area but two come back: the volume slider is left out. The entries
    // follow child order, scroll bar first.
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].element, f.bar);
    EXPECT_EQ((*entries)[0].value, 0.25);
    // A scroll bar entry carries no label, while a zoom slider entry keeps the one it was found
    // by.
    EXPECT_FALSE((*entries)[0].zoomDescription);
    EXPECT_EQ((*entries)[1].element, f.zoom);
    EXPECT_EQ((*entries)[1].zoomDescription, kHorizontal);
    auto paths = AC::readViewportPaths(*entries, f.window, f.runtime());
    ASSERT_TRUE(paths);
    // A path runs upwards from the control to the window and includes both ends.
    EXPECT_EQ((*paths)[0], (std::vector<AXElement>{f.bar, f.area, f.window}));

    // Against the held list: the same zoom slider and label.
    EXPECT_TRUE(AC::readViewportControls(f.window, f.runtime(), entries));
    // The slider is still the same element with the value 3; the changed label alone makes the
    // comparison with the held list fail.
    f.set(f.zoom, "AXDescription", AXValue(std::string("Zoom horizontal")));
    EXPECT_FALSE(AC::readViewportControls(f.window, f.runtime(), entries));

    // Equality with and without values.
    AC::ViewportEntry moved = (*entries)[0];
    // Only the value differs, 0.25 against 0.5, so the last argument decides the outcome: false
    // ignores values and true compares them.
    moved.value = 0.5;
    EXPECT_TRUE(AC::viewportEntriesEqual((*entries)[0], moved, false));
    EXPECT_FALSE(AC::viewportEntriesEqual((*entries)[0], moved, true));
}

// With the batched reader each element below the window is one request (its role and its children);
// the entries, and which unreadable children fail the walk, are those of the plain walk.
TEST(SelectionAssociationViewport, BatchedLevelReadsFindTheSameControlsInOneRequestPerElement) {
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        std::string name;
        std::function<void(ViewportFixture&)> damage;
        bool read;
    };
    // The error code matters, not just the failure. A noValue answer counts as having no children
    // and the walk goes on, while cannotComplete on the area fails the whole read instead of
    // returning a shorter list.
    const std::vector<Case> cases = {
        {"the fixture as it is", [](ViewportFixture&) {}, true},
        {"a child without children", [](ViewportFixture& f) { f.forceRead(f.bar, "AXChildren", platform::AXError::noValue); },
         true},
        {"a child whose children cannot be read",
         [](ViewportFixture& f) { f.forceRead(f.area, "AXChildren", platform::AXError::cannotComplete); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each reader gets its own tree with the same damage, so the call counts of the two walks
        // stay apart.
        ViewportFixture plain, batched;
        c.damage(plain);
        c.damage(batched);
        const auto expected = AC::readViewportControls(plain.window, plain.runtime(), std::nullopt);
        // Taken after the damage and just before the batched read, so the later difference covers
        // that read alone.
        const auto before = batched.tree->totalCalls();
        const auto entries = AC::readViewportControls(batched.window, batched.runtime(true), std::nullopt);
        ASSERT_EQ(entries.has_value(), c.read);
        ASSERT_EQ(expected.has_value(), c.read);
        // A refused read has no entries to dereference, and the counts below hold only for a walk
        // that reached all four elements.
        if (!c.read) continue;
        ASSERT_EQ(entries->size(), expected->size());
        // The two fixtures are alike but not the same elements: compare what each entry is in its own.
        const auto named = [](const ViewportFixture& f, const AXElement& e) {
            return e == f.bar ? "bar" : e == f.zoom ? "zoom" : e == f.volume ? "volume" : "other";
        };
        for (std::size_t i = 0; i < entries->size(); ++i) {
            // One side is wrapped in std::string so that the names are compared as text, not as
            // two pointers.
            EXPECT_EQ(std::string(named(batched, (*entries)[i].element)), named(plain, (*expected)[i].element));
            EXPECT_EQ((*entries)[i].value, (*expected)[i].value);
            EXPECT_EQ((*entries)[i].zoomDescription, (*expected)[i].zoomDescription);
        }
        // The window's children, one batch for each of the four elements below it, then the two
        // sliders' role and description and each entry's value.
        EXPECT_EQ(batched.tree->callCount(platform::AXCall::copyMultipleAttributeValues), 4u);
        // The scroll bar's role already came with its batch, so asking for it singly would mean
        // the batch was wasted.
        EXPECT_EQ(batched.tree->callCount(platform::AXCall::copyAttributeValue, batched.bar, "AXRole"), 0u);
        // Only the order of the two totals is fixed, so the plain walk may change its exact number
        // of calls.
        EXPECT_LT(batched.tree->totalCalls() - before, plain.tree->totalCalls());
    }
}

TEST(SelectionAssociationViewport, FailedValuesFailTheRead) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        std::string name;
        std::function<void(ViewportFixture&)> damage;
        bool read;
    };
    // One bad value on a control that counts refuses the whole read, and a boolean is not taken as
    // 0 or 1. The volume slider shows the boundary: its value may be text because it is no entry,
    // but its description must be readable text, since that is what tells a zoom slider from
    // another one.
    const std::vector<Case> cases = {
        {"not a number", [](ViewportFixture& f) { f.set(f.zoom, "AXValue", AXValue(std::numeric_limits<double>::quiet_NaN())); }, false},
        {"infinite", [](ViewportFixture& f) { f.set(f.bar, "AXValue", AXValue(std::numeric_limits<double>::infinity())); }, false},
        {"a boolean", [](ViewportFixture& f) { f.set(f.bar, "AXValue", AXValue(true)); }, false},
        {"a description that is not text", [](ViewportFixture& f) { f.set(f.volume, "AXDescription", AXValue(3)); }, false},
        {"a non-zoom slider's value", [](ViewportFixture& f) { f.set(f.volume, "AXValue", AXValue(std::string("x"))); }, true},
    };
    for (const auto& c : cases) {
        ViewportFixture f;
        c.damage(f);
        EXPECT_EQ(AC::readViewportControls(f.window, f.runtime(), std::nullopt).has_value(), c.read) << c.name;
    }
    // A window with no controls is a successful read with an empty list, which callers can tell
    // apart from a failed read.
    LookupFixture empty;
    auto window = empty.node("AXWindow", {}, {empty.node("AXGroup")});
    auto none = AC::readViewportControls(window, empty.runtime(), std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// mixer > three strips
struct MixerFixture : LookupFixture {
    // Must stay declared before the mixer: members are initialized in declaration order, and the
    // mixer's initializer reads this list.
    std::vector<AXElement> strips{node("AXLayoutItem"), node("AXLayoutItem"), node("AXLayoutItem")};
    AXElement mixer = node("AXLayoutArea", {}, strips);
};

TEST(SelectionAssociationMixer, SelectedChild) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    using Kind = AC::MixerSelectedChild::Kind;
    struct Case {
        std::string name;
        std::function<void(MixerFixture&)> setup;
        Kind kind;
    };
    // Only an explicit noValue answer means that nothing is selected. An empty list, two strips or
    // a failed read are all unreadable, so an unclear answer is not reported as no selection.
    const std::vector<Case> cases = {
        {"one strip", [](MixerFixture& f) { f.set(f.mixer, "AXSelectedChildren", AXValue::elements({f.strips[1]})); },
         Kind::element},
        {"an empty list", [](MixerFixture& f) { f.set(f.mixer, "AXSelectedChildren", AXValue::elements({})); },
         Kind::unreadable},
        {"two strips",
         [](MixerFixture& f) { f.set(f.mixer, "AXSelectedChildren", AXValue::elements({f.strips[0], f.strips[1]})); },
         Kind::unreadable},
        {"no value",
         [](MixerFixture& f) { f.forceRead(f.mixer, "AXSelectedChildren", platform::AXError::noValue); }, Kind::none},
        {"a failed read",
         [](MixerFixture& f) { f.forceRead(f.mixer, "AXSelectedChildren", platform::AXError::cannotComplete); },
         Kind::unreadable},
        {"a strip outside the Mixer",
         [](MixerFixture& f) { f.set(f.mixer, "AXSelectedChildren", AXValue::elements({f.node("AXLayoutItem")})); },
         Kind::unreadable},
        {"a strip inserted since",
         [](MixerFixture& f) {
             // The selected strip is in both the old and the new child list, yet the read is
             // refused. The Mixer now has four children against the three held ones, and the
             // second strip has moved from index 1 to index 2.
             f.set(f.mixer, "AXSelectedChildren", AXValue::elements({f.strips[0]}));
             f.tree->setChildren(f.mixer, {f.strips[0], f.node("AXLayoutItem"), f.strips[1], f.strips[2]});
         },
         Kind::unreadable},
    };
    for (const auto& c : cases) {
        MixerFixture f;
        c.setup(f);
        // The fixture's strip list plays the held list: no setup changes it, even when the Mixer's
        // children change.
        auto read = AC::readMixerSelectedChild(f.mixer, f.strips, f.ax());
        EXPECT_EQ(read.kind, c.kind) << c.name;
        if (c.kind == Kind::element) {
            // The second strip is selected rather than the first, so a reader that returned the
            // first child regardless would fail here.
            EXPECT_EQ(read.element, f.strips[1]);
        }
    }
}

// Title and document must both match in full: "Song" is a prefix of the window's title and is
// still refused, and a matching title does not make up for another document.
TEST(SelectionAssociationMixer, WindowIdentity) {
    LookupFixture f;
    auto window = f.node("AXWindow", {{"AXTitle", AXValue(std::string("Song - Tracks"))},
                                      {"AXDocument", AXValue(std::string("file:///Users/me/Song.logicx"))}});
    EXPECT_TRUE(AC::proveWindowIdentity(window, "Song - Tracks", "file:///Users/me/Song.logicx", f.runtime()));
    EXPECT_FALSE(AC::proveWindowIdentity(window, "Song", "file:///Users/me/Song.logicx", f.runtime()));
    EXPECT_FALSE(AC::proveWindowIdentity(window, "Song - Tracks", "file:///Users/me/Other.logicx", f.runtime()));
    // Comes last because the forced error stands in the way of a passing check. The arguments are
    // those of the first, successful call, so the unreadable document alone causes the refusal.
    f.forceRead(window, "AXDocument", platform::AXError::cannotComplete);
    EXPECT_FALSE(AC::proveWindowIdentity(window, "Song - Tracks", "file:///Users/me/Song.logicx", f.runtime()));
}

} // namespace
} // namespace corvane::testing
