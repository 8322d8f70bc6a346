#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Tools/Registry/EventListReadbackCollector.hpp"
#include "UILookup/LookupFixture.hpp"

namespace {

using corvane::AXElement;
using corvane::AXValue;
namespace C = corvane::EventListReadbackCollector;
using Kind = corvane::EventListReadbackCollectorError::Kind;

// A main window holding the List Editors pane: the Event tab and one table under a shared group.
struct EventListFixture : corvane::testing::LookupFixture {
    AXElement window, pane, tab, table, header;
    std::vector<AXElement> rows;

    explicit EventListFixture(std::vector<std::string> titles = C::eventLevelColumnIDs(), int tabValue = 1) {
        tab = node("AXRadioButton", {{"AXDescription", AXValue("Event")}, {"AXValue", AXValue(std::int64_t{tabValue})}});
        std::vector<AXElement> buttons;
        for (const auto& title : titles) {
            buttons.push_back(node("AXButton", {{"AXSubrole", AXValue("AXSortButton")}, {"AXTitle", AXValue(title)}}));
        }
        header = node("AXGroup", {}, buttons);
        table = node("AXTable", {{"AXHeader", AXValue(header)}});
        pane = node("AXGroup", {}, {tab, table});
        set(tab, "AXParent", AXValue(pane));
        window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}}, {pane});
        set(pane, "AXParent", AXValue(window));
        windows({window});
    }

    AXElement cell(const std::map<std::string, AXValue>& childAttributes) {
        return node("AXCell", {}, {node("AXStaticText", childAttributes)});
    }
    AXElement eventRow(const std::string& position = "1 1 1 1") {
        std::vector<AXElement> cells = {
            node("AXCell"),                                                   // L: no child
            node("AXCell"),                                                   // M: no child
            cell({{"AXDescription", AXValue(position)}}),                     // Position
            cell({{"AXDescription", AXValue("Note")}}),                       // Status
            cell({{"AXValue", AXValue(std::int64_t{1})}}),                    // Ch
            cell({{"AXValue", AXValue("60")}}),                               // Num
            cell({{"AXValueDescription", AXValue("C3")}}),                    // Val
            cell({{"AXDescription", AXValue("0 1 0 0")}}),                    // Length/Info
        };
        return node("AXRow", {}, cells);
    }
    void setRows(std::vector<AXElement> list) {
        rows = std::move(list);
        set(table, "AXRows", AXValue::elements(rows));
    }
};

corvane::EventListReadbackCollectorError errorOf(const corvane::EventListFailure& failure) {
    return std::get<corvane::EventListReadbackCollectorError>(failure);
}

} // namespace

TEST(EventListReadback, ReadsEventRowsAsRawCells) {
    EXPECT_EQ(C::eventLevelColumnIDs(),
              (std::vector<std::string>{"L", "M", "Position", "Status", "Ch", "Num", "Val", "Length/Info"}));
    EventListFixture f;
    f.setRows({f.eventRow(), f.eventRow("2 1 1 1")});
    auto probe = C::probeEventList(f.runtime());
    ASSERT_TRUE(probe.has_value()) << corvane::describe(probe.error());
    ASSERT_EQ(probe->rows.size(), 2u);
    const auto& first = probe->rows[0];
    EXPECT_EQ(first.at({"L"}), corvane::RawCell{});
    EXPECT_EQ(first.at({"Position"}).groupSliderValues, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(first.at({"Num"}).sliderValue, 60.0);
    EXPECT_EQ(first.at({"Ch"}).sliderValue, 1.0);
    EXPECT_EQ(first.at({"Val"}).valueDescription, "C3");
    EXPECT_EQ(first.at({"Status"}).valueDescription, "Note");
    EXPECT_EQ(probe->firstRowCellChildren.at("L"), 0);
    EXPECT_EQ(probe->firstRowCellChildren.at("Val"), 1);
    EXPECT_EQ(probe->liveColumns.size(), 8u);
    auto document = C::probeDocument(*probe);
    EXPECT_EQ(document["rows"], 2);
    EXPECT_TRUE(document["all_rows"][0]["L"]["sliderValue"].is_null());
}

TEST(EventListReadback, WindowProbeKeepsGoingPastABadRow) {
    EventListFixture f;
    std::vector<AXElement> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(f.eventRow());
    rows[3] = f.node("AXRow", {}, std::vector<AXElement>(7, f.node("AXCell")));
    f.setRows(rows);
    auto window = C::probeEventListWindow(f.runtime());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->totalRows, 10);
    EXPECT_EQ(window->readableIndices.size(), 9u);
    EXPECT_EQ(window->unreadable.at(3), "Event List row 3 has 7 cells; expected 8.");
    auto whole = C::probeEventList(f.runtime());
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(corvane::describe(whole.error()), "Event List row 3 has 7 cells; expected 8.");
}

TEST(EventListReadback, RefusesWhatItCannotProve) {
    {
        EventListFixture off({}, 0);
        auto probe = C::probeEventList(off.runtime());
        ASSERT_FALSE(probe.has_value());
        EXPECT_TRUE(std::holds_alternative<corvane::EventListProbeRefusal>(probe.error()));
    }
    {
        EventListFixture f;
        f.set(f.tab, "AXValue", AXValue("mixed"));
        EXPECT_EQ(errorOf(C::probeEventList(f.runtime()).error()).kind, Kind::eventTabStateUnavailable);
    }
    {
        EventListFixture f;
        AXElement second = f.node("AXRadioButton", {{"AXDescription", AXValue("event")}});
        AXElement titled = f.node("AXRadioButton", {{"AXDescription", AXValue("Event")}, {"AXTitle", AXValue("Event")}});
        f.tree->setChildren(f.pane, {f.tab, f.table, second, titled});
        auto error = errorOf(C::findEventTab(f.window, f.ax()).error());
        EXPECT_EQ(error.kind, Kind::eventTabAmbiguous);
        EXPECT_EQ(error.count, 2);
    }
    {
        EventListFixture f;
        f.set(f.tab, "AXDescription", AXValue("Event "));
        EXPECT_EQ(errorOf(C::findEventTab(f.window, f.ax()).error()).kind, Kind::eventTabNotFound);
    }
    {
        EventListFixture empty(std::vector<std::string>{});
        auto error = errorOf(C::bindHeader(empty.table, empty.ax()).error());
        EXPECT_EQ(error.message(), "Event List column mismatch at L: found <missing>.");
    }
    {
        auto titles = C::eventLevelColumnIDs();
        titles.push_back("Extra");
        EventListFixture nine(titles);
        EXPECT_EQ(errorOf(C::bindHeader(nine.table, nine.ax()).error()).message(),
                  "Event List column mismatch at <end of header>: found Extra.");
        auto padded = C::eventLevelColumnIDs();
        padded[2] = "  Position ";
        EventListFixture paddedFixture(padded);
        EXPECT_TRUE(C::bindHeader(paddedFixture.table, paddedFixture.ax()).has_value());
        padded[2] = "   ";
        EventListFixture blank(padded);
        EXPECT_EQ(errorOf(C::bindHeader(blank.table, blank.ax()).error()).message(),
                  "Event List column mismatch at Position: found    .");
    }
    {
        std::vector<std::string> regionTitles;
        for (const auto& set : C::regionLevelColumns()) regionTitles.push_back(set.canonical);
        EventListFixture regions(regionTitles);
        EXPECT_EQ(errorOf(C::bindHeader(regions.table, regions.ax()).error()).kind, Kind::paneAtRegionLevel);
    }
    {
        EventListFixture f;
        f.tree->setChildren(f.header, {f.node("AXStaticText")});
        EXPECT_EQ(errorOf(C::bindHeader(f.table, f.ax()).error()).kind, Kind::headerSortButtonsUnavailable);
    }
}

TEST(EventListReadback, BarBeatParsing) {
    EXPECT_EQ(C::parseBBTDescription("12 3 4 240"), (std::vector<double>{12, 3, 4, 240}));
    for (const char* bad : {"1 1 1", "1  1 1 1", "-1 1 1 1", "1.5 1 1 1", "1 1 1 \u0661"}) {
        EXPECT_FALSE(C::parseBBTDescription(std::string(bad)).has_value()) << bad;
    }
    EXPECT_FALSE(C::parseBBTDescription(std::nullopt).has_value());
}
