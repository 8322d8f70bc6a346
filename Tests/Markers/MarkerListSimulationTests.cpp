// The simulated Logic Pro's Marker List on its own: its scene member, its editing controls, the
// Edit menu's Delete, and the marker scripts of the osascript substitute.

#include "Markers/MarkerRig.hpp"

using namespace corvane;
using corvane::test::MarkerRig;
using platform::AXError;
using platform::AXValue;

namespace {

// Looks the key up on each call, so a row replaced by an earlier Delete is reached through its
// current element.
AXError press(MarkerRig& rig, const std::string& key, const char* action = "AXPress") {
    return rig.host->accessibility()->performAction(rig.element(key), action);
}

AXError write(MarkerRig& rig, const std::string& key, const char* attribute, const AXValue& value) {
    return rig.host->accessibility()->setAttributeValue(rig.element(key), attribute, value);
}

} // namespace

// The dumped marker list must hold exactly the members that the scene set, with no defaults added.
// The demo scene leaves the list alone, so its dump has no markerList member at all.
TEST(SimulatedMarkerList, SceneMemberRoundTripsAndRefusesUnknownMembers) {
    const std::string scene = R"({"windows": {"markerList": true, "mixer": false},
        "markerList": {"main": true, "faults": {"secondWindow": true, "deleteEntryTitle": "Delete Marker"}}})";
    auto model = simlogic::loadScene(scene);
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_TRUE(model->markerListUI.main);
    EXPECT_TRUE(model->markerListUI.faults.secondWindow);
    auto dumped = nlohmann::json::parse(simlogic::dumpScene(*model));
    EXPECT_EQ(dumped["markerList"],
              (nlohmann::json{{"main", true}, {"faults", {{"secondWindow", true}, {"deleteEntryTitle", "Delete Marker"}}}}));
    EXPECT_FALSE(nlohmann::json::parse(simlogic::dumpScene(simlogic::demoScene())).contains("markerList"));
    // The misspelt member stops the load and is named in the message. If it were skipped, the
    // scene would run without the fault it asked for.
    auto typo = simlogic::loadScene(R"({"markerList": {"faults": {"closeIgnore": true}}})");
    ASSERT_FALSE(typo);
    EXPECT_NE(typo.error().message.find("closeIgnore"), std::string::npos);
}

// One button does two jobs: with Edit Marker on, the first press of markerlist/marker/edit opens
// the editor for the selected row, and the next press commits the text and closes it. The value
// written in between is a draft that the marker names do not show yet.
TEST(SimulatedMarkerList, TheEditorRenamesTheSelectedMarkerWhenCommitted) {
    MarkerRig rig([](simlogic::Model& m) { m.windows.markerList = true; });
    EXPECT_EQ(write(rig, "markerlist/row/1", "AXSelected", AXValue(true)), AXError::success);
    // Selecting row 0 second lets the next check see row 1 lose its selection, and it makes Intro
    // the marker that the editor will rename.
    EXPECT_EQ(write(rig, "markerlist/row/0", "AXSelected", AXValue(true)), AXError::success);
    EXPECT_FALSE(rig.model().markers[1].selected) << "one row at a time";
    press(rig, "markerlist/marker/edit");
    EXPECT_FALSE(rig.host->logic()->element("markerlist/editor")) << "no editor while Edit Marker is off";
    press(rig, "markerlist/editmarker");
    press(rig, "markerlist/marker/edit");
    ASSERT_TRUE(rig.host->logic()->element("markerlist/editor"));
    EXPECT_EQ(write(rig, "markerlist/editor", "AXFocused", AXValue(true)), AXError::success);
    EXPECT_EQ(write(rig, "markerlist/editor", "AXValue", AXValue(std::string("Opening"))), AXError::success);
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Intro", "Verse"})) << "nothing before the commit";
    press(rig, "markerlist/marker/edit");
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Opening", "Verse"}));
    EXPECT_FALSE(rig.host->logic()->element("markerlist/editor"));
}

// Delete acts on the selection at the moment of the pick. Intro is selected at first, the injected
// click moves the selection to row 1 while the menu opens, and so Delete removes Verse and leaves
// Intro.
TEST(SimulatedMarkerList, DeleteFaultsOfTheEditMenuRoundTripAndAct) {
    const std::string scene =
        R"({"markerList": {"faults": {"deleteLeavesMenuOpen": true, "clickRowAsMenuOpens": 1}}})";
    auto model = simlogic::loadScene(scene);
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(nlohmann::json::parse(simlogic::dumpScene(*model))["markerList"],
              (nlohmann::json{{"faults", {{"deleteLeavesMenuOpen", true}, {"clickRowAsMenuOpens", 1}}}}));
    // The value is a row index, so a negative one is refused on loading.
    auto negative = simlogic::loadScene(R"({"markerList": {"faults": {"clickRowAsMenuOpens": -1}}})");
    ASSERT_FALSE(negative);
    EXPECT_NE(negative.error().message.find("clickRowAsMenuOpens"), std::string::npos);

    MarkerRig rig([&](simlogic::Model& m) {
        m.windows.markerList = true;
        m.markers[0].selected = true;
        // Takes only the faults from the loaded scene; the markers stay those of the demo scene.
        m.markerListUI.faults = model->markerListUI.faults;
    });
    press(rig, "markerlist/edit", "AXShowMenu");
    EXPECT_FALSE(rig.model().markers[0].selected);
    EXPECT_TRUE(rig.model().markers[1].selected) << "the click landed as the menu opened";
    EXPECT_TRUE(rig.model().ui.markerEditMenuOpen);
    EXPECT_FALSE(rig.model().markerListUI.faults.clickRowAsMenuOpens) << "one click only";
    press(rig, "markerlist/edit/menu/Delete", "AXPick");
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Intro"}));
    EXPECT_TRUE(rig.model().ui.markerEditMenuOpen) << "Delete left the menu open";
    // Needed because the deleteLeavesMenuOpen fault keeps the menu up; without it, Delete closes
    // the menu, as the next test checks.
    press(rig, "markerlist/edit/menu", "AXCancel");
    EXPECT_FALSE(rig.model().ui.markerEditMenuOpen);
}

// Row keys follow the position, elements do not: after Intro is deleted, markerlist/row/0 names
// the row of Verse, and the element fetched earlier is no longer valid. Code that deletes has to
// look its rows up again.
TEST(SimulatedMarkerList, DeleteInvalidatesTheRowsItShifts) {
    MarkerRig rig([](simlogic::Model& m) { m.windows.markerList = true; });
    const auto first = rig.element("markerlist/row/0");
    write(rig, "markerlist/row/0", "AXSelected", AXValue(true));
    EXPECT_EQ(press(rig, "markerlist/edit", "AXShowMenu"), AXError::success);
    EXPECT_EQ(press(rig, "markerlist/edit/menu/Delete", "AXPick"), AXError::success);
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Verse"}));
    EXPECT_FALSE(rig.model().ui.markerEditMenuOpen);
    EXPECT_FALSE(rig.host->tree()->isValid(first));
    EXPECT_NE(rig.element("markerlist/row/0"), first);
}

TEST(SimulatedMarkerList, MainWindowFollowsOpeningClosingAndAXMain) {
    MarkerRig rig;
    auto mainWindow = [&rig] {
        auto app = rig.host->logic()->applicationElement();
        return rig.host->accessibility()->copyAttributeValue(app, "AXMainWindow")->element();
    };
    rig.host->logic()->chooseMenuItem("Navigate", "Open Marker List");
    EXPECT_EQ(mainWindow(), rig.element("markerlist"));
    EXPECT_EQ(write(rig, "main", "AXMain", AXValue(true)), AXError::success);
    EXPECT_EQ(mainWindow(), rig.element("main"));
    EXPECT_EQ(write(rig, "markerlist", "AXMain", AXValue(true)), AXError::success);
    EXPECT_EQ(mainWindow(), rig.element("markerlist"));
    // Raising the arrange window brings it in front of the Marker List.
    EXPECT_EQ(press(rig, "main", "AXRaise"), AXError::success);
    EXPECT_EQ(mainWindow(), rig.element("main"));
    // Makes the list main again before it is closed. Otherwise the arrange window would be main
    // already, and the last check would not show that closing hands the status over.
    EXPECT_EQ(write(rig, "markerlist", "AXMain", AXValue(true)), AXError::success);
    EXPECT_EQ(press(rig, "markerlist/close"), AXError::success);
    EXPECT_FALSE(rig.model().windows.markerList);
    EXPECT_EQ(mainWindow(), rig.element("main"));
}

TEST(SimulatedMarkerList, NavigateScriptAnswersItsOwnErrors) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        std::string script;
        bool success;
        const char* error; // in the failure text
        bool openAfter;
    };
    const std::string full = AccessibilityChannel::navigateMenuScript(
        "tell application id \"com.apple.logic10\" to activate", "process \"Logic Pro\"", false);
    std::string noNavigate = full;
    // The text searched for is 10 characters long, 8 letters and two quotes, and the quotes keep
    // identifiers such as navigateBarName untouched. The replacement does not contain it, so
    // searching again from the start comes to an end.
    for (std::size_t at; (at = noNavigate.find("\"Navigate\"")) != std::string::npos;)
        noNavigate.replace(at, 10, "\"Navigieren\"");
    // The last two rows fail at different stages: without the title the script stops before a menu
    // is open, while with no project it finds the item but sees that it is disabled.
    const std::vector<Case> cases = {
        {"opens", {}, full, true, "", true},
        {"no_navigate_title", {}, noNavigate, false, "NAVIGATE_MENU_BAR_NOT_FOUND", false},
        {"no_project", [](simlogic::Model& m) { m.project.open = false; }, full, false, "menu item disabled", false},
    };
    for (const auto& c : cases) {
        MarkerRig rig(c.arrange);
        auto ran = rig.logic.executeAppleScript(c.script);
        EXPECT_EQ(ran.isSuccess(), c.success) << c.name << ": " << ran.text;
        if (!c.success) {
            EXPECT_NE(ran.text.find(c.error), std::string::npos) << c.name << ": " << ran.text;
        }
        EXPECT_EQ(rig.model().windows.markerList, c.openAfter) << c.name;
    }
}
