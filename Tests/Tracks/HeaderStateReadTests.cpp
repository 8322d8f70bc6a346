// The track header state reader over small element trees: the passive read reads the Hide Track
// checkbox back (the full read leaves it unknown), and a row is bound only when its name was read
// from the header and the window's document is a local file.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using Channel = AccessibilityChannel;

struct Rows : AXFixture {
    AXElement window = node("AXWindow");
    AXLogicProElements::Runtime logic;
    explicit Rows(const std::string& document) {
        logic.ax = runtime;
        logic.logicProPID = [] { return std::optional<std::int32_t>(pid); };
        tree->setAttribute(window, "AXDocument", AXValue(document));
    }
    // A header with a name field (unless unnamed) and its Hide Track checkbox.
    AXElement header(std::optional<std::string> name, int hidden) {
        std::vector<AXElement> children;
        if (name) children.push_back(node("AXTextField", {{"AXValue", *name}}));
        children.push_back(node("AXCheckBox", {{"AXDescription", "Hide Track"}, {"AXValue", hidden}}));
        auto h = node("AXLayoutItem", {{"AXSelected", 0}}, children);
        tree->appendChild(window, h);
        return h;
    }
};

TEST(HeaderTrackStates, HideReadBackAndBindingsFollowTheReadAndTheDocument) {
    struct Case {
        std::string name;
        std::string document;
        std::optional<std::string> trackName;
        bool passive, withWindow;
        std::optional<bool> hide;
        bool bound;
    };
    const std::string local = "file:///Users/me/Music/Song.logicx/";
    const std::vector<Case> cases{
        {"passive read of a local project", local, "Bass", true, true, true, true},
        {"localhost is local", "file://localhost/Users/me/Music/Song.logicx/", "Bass", true, true, true, true},
        {"full read leaves Hide unknown", local, "Bass", false, true, std::nullopt, true},
        {"passive read without a window", local, "Bass", true, false, std::nullopt, false},
        {"a row without a readable name is Untitled and unbound", local, std::nullopt, true, true, true, false},
        {"another host's file", "file://otherhost/Users/me/Music/Song.logicx/", "Bass", true, true, true, false},
        {"not a file", "https://localhost/Song.logicx", "Bass", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows t(c.document);
        auto row = t.header(c.trackName, 1);
        auto [states, yielded] = Channel::readHeaderTrackStates(
            {row}, c.withWindow ? std::optional(t.window) : std::nullopt, t.logic, nullptr, !c.passive, {});
        EXPECT_FALSE(yielded);
        ASSERT_TRUE(states);
        ASSERT_EQ(states->size(), 1u);
        const auto& s = states->front();
        EXPECT_EQ(s.name, c.trackName.value_or("Untitled"));
        EXPECT_EQ(s.liveIdentityBacked, c.trackName.has_value());
        EXPECT_EQ(s.hideButtonReadback, c.hide);
        EXPECT_EQ(s.physicalBinding.has_value(), c.bound);
        if (c.passive) {
            EXPECT_EQ(s.type, AXLogicProElements::TrackType::unknown);
        }
    }
}

TEST(HeaderTrackStates, AStopDiscardsTheRowsAlreadyRead) {
    Rows t("file:///Song.logicx/");
    std::vector<AXElement> rows{t.header("Bass", 0), t.header("Keys", 1), t.header("Lead", 0)};
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "full");
        int asked = 0;
        // Stops on the sixth question, part-way through the rows (the passive read: after the third
        // row's selection read); what was read before is discarded.
        auto stop = [&] { return ++asked > 5; };
        auto [states, yielded] = Channel::readHeaderTrackStates(rows, t.window, t.logic, nullptr, !passive, stop);
        EXPECT_TRUE(yielded);
        EXPECT_FALSE(states);
    }
    auto [states, yielded] = Channel::readHeaderTrackStates({}, t.window, t.logic, nullptr, false, [] { return true; });
    EXPECT_FALSE(yielded) << "no rows: no stop check";
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->empty());
}

// The population read compares the Hide Track read-back of its fresh read with a second reading
// of every row: both are real readings.
TEST(HeaderTrackStates, ThePopulationReadersReadTheHideCheckboxBack) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    Rows t("file:///Song.logicx/");
    std::vector<AXElement> rows{t.header("Bass", 1), t.header("Keys", 0)};
    const auto readers = Channel::defaultPopulationReaders();
    ASSERT_TRUE(readers.headerTrackStates);
    ASSERT_TRUE(readers.hideButtonReading);
    auto states = readers.headerTrackStates(rows, t.window, t.logic, nullptr, [] { return false; });
    ASSERT_TRUE(states);
    ASSERT_TRUE(*states);
    ASSERT_EQ((*states)->size(), 2u);
    EXPECT_EQ((**states)[0].hideButtonReadback, std::optional(true));
    EXPECT_EQ((**states)[1].hideButtonReadback, std::optional(false));
    EXPECT_EQ(readers.hideButtonReading(rows[0], t.window, t.logic, nullptr), std::optional(true));
    EXPECT_EQ(readers.hideButtonReading(rows[1], t.window, t.logic, nullptr), std::optional(false));
    auto typing = readers.headerTrackStates(rows, t.window, t.logic, nullptr, [] { return true; });
    ASSERT_FALSE(typing);
    EXPECT_EQ(typing.error(), SessionPopulationObservation::AcquisitionError::textEditing);
}

} // namespace
} // namespace corvane::testing
