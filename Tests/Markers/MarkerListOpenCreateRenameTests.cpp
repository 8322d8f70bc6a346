// Opening the Marker List, creating and renaming markers against the simulated Logic Pro.

#include "Markers/MarkerRig.hpp"

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

using namespace corvane;
using corvane::test::body;
using corvane::test::MarkerRig;
using nlohmann::json;

namespace {

// Sets the flag in the model before the simulated host exists, so the list counts as already open
// and no script has run for it.
void openList(simlogic::Model& m) { m.windows.markerList = true; }

} // namespace

// ---- Opening ----

TEST(MarkerListOpening, OpensOnlyWhatIsMissingAndRefusesWhatItCannotTie) {
    // Each row states what the reply, the number of Navigate scripts and the window must be after
    // one call. The count covers scripts that ran, with or without effect: press_without_effect
    // expects 1 although the window stays closed, while 0 means the list was found open or refused
    // because there were two.
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        bool success;
        json expected;
        std::size_t scripts;
        bool openAfter;
    };
    const std::vector<Case> cases = {
        {"already_open", openList, true, {{"state", "A"}, {"already_open", true}}, 0, true},
        {"closed", {}, true, {{"state", "A"}, {"already_open", false}, {"operation", "nav.open_marker_list"}}, 1, true},
        {"two_windows_for_the_project",
         [](simlogic::Model& m) {
             m.windows.markerList = true;
             m.markerListUI.faults.secondWindow = true;
         },
         false,
         {{"state", "C"}, {"error", "readback_unavailable"}, {"hint", "The requested marker view could not be verified."},
          {"write_attempted", false}},
         0, true},
        {"press_without_effect", [](simlogic::Model& m) { m.markerListUI.faults.openIgnored = true; }, false,
         {{"state", "C"},
          {"error", "element_not_found"},
          {"hint", "Navigate > Open Marker List was pressed, but the Marker List window did not appear."}},
         1, false},
        {"no_project", [](simlogic::Model& m) { m.project.open = false; }, false,
         {{"state", "C"},
          {"error", "element_not_found"},
          {"hint", "Navigate > Open Marker List was not found or could not be pressed."}},
         1, false},
    };
    for (const auto& c : cases) {
        MarkerRig rig(c.arrange);
        auto result = AccessibilityChannel::openMarkerList(rig.logic);
        auto j = body(result);
        EXPECT_EQ(result.isSuccess(), c.success) << c.name << ": " << result.text;
        // A member missing from the reply reads as null through operator[] and so fails against
        // the expected value instead of being passed over.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        // The text searched for is an error name written into the Navigate script itself, so it
        // marks a script as that one. It does not mean that the error was raised.
        EXPECT_EQ(rig.scriptsContaining("NAVIGATE_MENU_ITEM_NOT_FOUND"), c.scripts) << c.name;
        EXPECT_EQ(rig.model().windows.markerList, c.openAfter) << c.name;
    }
}

TEST(MarkerListOpening, WaitsTwentyLooksForAWindowThatNeverComes) {
    MarkerRig rig([](simlogic::Model& m) { m.markerListUI.faults.openIgnored = true; });
    AccessibilityChannel::openMarkerList(rig.logic);
    // Counts calls, not time: a different interval leaves 20 standing, while a different number of
    // looks changes it.
    EXPECT_EQ(rig.pauses, 20); // 19 between the looks, one after the last
}

// ---- Creation ----

TEST(MarkerCreation, AnswersStateBWithTheRowCounts) {
    // The position lies between the two demo markers, so the new marker takes row 1 and pushes
    // Verse to row 2. Code that took the last row for the new one would pick Verse.
    MarkerRig rig([](simlogic::Model& m) { m.transport.position = "5.1.1.1"; });
    auto result = AccessibilityChannel::createMarker({}, rig.logic);
    auto j = body(result);
    ASSERT_TRUE(result.isSuccess()) << result.text;
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "readback_unavailable");
    EXPECT_EQ(j["marker_count_before_channel"], 2);
    EXPECT_EQ(j["marker_count_after_channel"], 3);
    EXPECT_EQ(j["menu_path"], "Navigate > Create Marker");
    EXPECT_FALSE(j.contains("requested_name"));
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Intro", "Marker 1", "Verse"}));
}

TEST(MarkerCreation, NamesOnlyTheOneNewSelectedMarker) {
    struct Case {
        const char* name;
        bool createIgnored; // the press makes no marker; Intro stays selected
        json expected;
        std::vector<std::string> markersAfter;
    };
    const std::vector<Case> cases = {
        {"new_marker_named", false,
         {{"marker_count_after_channel", 3}, {"requested_name", "Bridge"}, {"name_write_attempted", true}},
         {"Intro", "Bridge", "Verse"}},
        // No new row, Intro selected: writing the name to the selection would rename Intro.
        {"no_new_row", true,
         {{"marker_count_after_channel", 2}, {"requested_name", "Bridge"}, {"name_write_attempted", false},
          {"name_applied", false}},
         {"Intro", "Verse"}},
    };
    for (const auto& c : cases) {
        MarkerRig rig([&](simlogic::Model& m) {
            m.transport.position = "5.1.1.1";
            // A selected old marker makes a misdirected write visible: it would turn Intro into
            // Bridge in markersAfter.
            m.markers[0].selected = true;
        });
        // The press is disabled on the built simulation rather than in the model, so this has to
        // come after the rig is constructed and before createMarker.
        if (c.createIgnored) rig.host->logic()->ignoreAction("menubar/Navigate/menu/Create Marker", "AXPress");
        auto result = AccessibilityChannel::createMarker({{"name", "Bridge"}}, rig.logic);
        auto j = body(result);
        EXPECT_EQ(j["state"], "B") << c.name << ": " << result.text;
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        EXPECT_EQ(rig.markerNames(), c.markersAfter) << c.name;
    }
}

// The name has to be checked before the press, since a later refusal would leave an unwanted
// marker behind. The list starts closed, so an attempt to open it would show up as a script.
TEST(MarkerCreation, RefusesANameWithAControlCharacterBeforeOpening) {
    for (const std::string& name : std::vector<std::string>{"Bridge\nsecond line", "Tab\there", "Next\u2028line"}) {
        MarkerRig rig;
        auto result = AccessibilityChannel::createMarker({{"name", name}}, rig.logic);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(body(result)["error"], "invalid_params") << name;
        EXPECT_EQ(rig.scripts(), 0u) << name;
        EXPECT_EQ(rig.model().markers.size(), 2u);
    }
}

// ---- Rename ----

TEST(MarkerRename, ReadsTheMarkerBackByItsPosition) {
    // Each row runs one rename against an open list. The index is text and counts from zero: with
    // Intro and Verse in the list, 1 is Verse and 2 is past the end.
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        // Acts on the finished rig, because refusals and denials are set on the simulated host and
        // not in the model.
        std::function<void(MarkerRig&)> fault;
        ChannelParams params;
        bool success;
        json expected;
        std::vector<std::string> markersAfter;
    };
    // The loop calls fault without testing it, and calling an empty std::function throws, so rows
    // with no fault need this one that does nothing. arrange may be left empty because it is
    // tested first.
    auto none = [](MarkerRig&) {};
    const std::vector<Case> cases = {
        {"verified", {}, none, {{"index", "1"}, {"name", "Chorus"}}, true,
         {{"state", "A"}, {"previous_name", "Verse"}, {"observed_name", "Chorus"}, {"write_attempted", true},
          {"index", 1}},
         {"Intro", "Chorus"}},
        {"plus_sign_index", {}, none, {{"index", "+0"}, {"name", "Start"}}, true,
         {{"state", "A"}, {"observed_name", "Start"}}, {"Start", "Verse"}},
        {"already_named", {}, none, {{"index", "0"}, {"name", "Intro"}}, true,
         {{"state", "A"}, {"write_attempted", false}, {"observed_name", "Intro"}}, {"Intro", "Verse"}},
        {"index_past_the_rows", {}, none, {{"index", "2"}, {"name", "Chorus"}}, false,
         {{"state", "C"}, {"error", "element_not_found"}, {"hint", "Marker index 2 was not found in the Marker List"},
          {"marker_count", 2}},
         {"Intro", "Verse"}},
        {"shared_position",
         [](simlogic::Model& m) { m.markers.insert(m.markers.begin() + 1, {"Also Intro", "1.1.1.1", false}); }, none,
         {{"index", "0"}, {"name", "Opening"}}, true,
         {{"state", "B"}, {"reason", "readback_unavailable"}, {"write_attempted", true}},
         {"Opening", "Also Intro", "Verse"}},
        {"commit_without_effect", [](simlogic::Model& m) { m.markerListUI.faults.commitIgnored = true; }, none,
         {{"index", "1"}, {"name", "Chorus"}}, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}, {"observed_name", "Verse"}}, {"Intro", "Verse"}},
        {"value_write_refused_falls_back_to_the_script", {},
         [](MarkerRig& r) { r.host->logic()->refuseAction("markerlist/editor", "set:AXValue", platform::AXError::cannotComplete); },
         {{"index", "1"}, {"name", "Say \"hi\" \\ bye"}}, true,
         {{"state", "A"}, {"observed_name", "Say \"hi\" \\ bye"}}, {"Intro", "Say \"hi\" \\ bye"}},
        {"system_events_denied", {},
         [](MarkerRig& r) {
             // Both routes have to be closed: refusing the value write alone leads to the script,
             // which succeeds in the row before. With System Events denied as well, nothing was
             // typed, so write_attempted is false.
             r.host->logic()->refuseAction("markerlist/editor", "set:AXValue", platform::AXError::cannotComplete);
             r.host->osascript()->setSystemEventsDenied(true);
         },
         {{"index", "1"}, {"name", "Chorus"}}, false,
         {{"state", "C"}, {"error", "system_events_automation_denied"}, {"write_attempted", false},
          {"hint", "The selected marker name write could not be attempted"}},
         {"Intro", "Verse"}},
    };
    for (const auto& c : cases) {
        MarkerRig rig([&](simlogic::Model& m) {
            // Set first, so that a row's own arrange starts from an open list.
            m.windows.markerList = true;
            if (c.arrange) c.arrange(m);
        });
        c.fault(rig);
        auto result = AccessibilityChannel::renameMarker(c.params, rig.logic);
        auto j = body(result);
        EXPECT_EQ(result.isSuccess(), c.success) << c.name << ": " << result.text;
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        // Compared for failures and for state B too, since the reply alone would not show a marker
        // renamed by mistake.
        EXPECT_EQ(rig.markerNames(), c.markersAfter) << c.name;
    }
}

TEST(MarkerRename, RefusesBadParametersBeforeAnythingOpens) {
    // The index is refused when negative, fractional, empty or missing. "3.0" fails although its
    // value is whole, whereas the table above accepts "+0". A name is refused when empty, missing
    // or holding a control character, here a newline and 0x07.
    const std::vector<ChannelParams> cases = {
        {{"index", "-1"}, {"name", "A"}}, {{"index", "3.0"}, {"name", "A"}}, {{"index", ""}, {"name", "A"}},
        {{"name", "A"}},                  {{"index", "0"}, {"name", ""}},    {{"index", "0"}},
        {{"index", "0"}, {"name", "two\nlines"}}, {{"index", "0"}, {"name", "bell\x07"}},
    };
    for (const auto& params : cases) {
        MarkerRig rig;
        auto result = AccessibilityChannel::renameMarker(params, rig.logic);
        auto j = body(result);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(j["error"], "invalid_params") << j.dump();
        EXPECT_FALSE(rig.model().windows.markerList) << j.dump();
        EXPECT_EQ(rig.scripts(), 0u);
    }
}

// Index and name are both valid, so the refusal comes from the window lookup and not from the
// parameter check. Zero scripts rules out both the Navigate press and the typed fallback.
TEST(MarkerRename, RefusesWhenTheProjectHasTwoMarkerListsWithNothingPressed) {
    MarkerRig rig([](simlogic::Model& m) {
        m.windows.markerList = true;
        m.markerListUI.faults.secondWindow = true;
    });
    auto result = AccessibilityChannel::renameMarker({{"index", "0"}, {"name", "A"}}, rig.logic);
    auto j = body(result);
    EXPECT_EQ(j["hint"], "The requested marker target could not be verified.");
    EXPECT_EQ(j["requested_index"], 0);
    EXPECT_EQ(j["requested_name"], "A");
    EXPECT_EQ(rig.scripts(), 0u);
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Intro", "Verse"}));
}

// ---- Script texts ----

TEST(MarkerScripts, NavigateScriptPressesTheItemAndClosesTheMenuOnError) {
    const std::string activate = "tell application id \"com.apple.logic10\" to activate";
    const std::string process = "process \"Logic Pro\"";
    // Takes the labels from the policy at run time, so the test fixes the text around the lists
    // and not the labels themselves.
    auto list = [](const AXLocalePolicy::LabelSet& s) { return AppleScriptSafety::candidateListLiteral(s.allLabels()); };
    const std::string itemPath = " of menu 1 of menu bar item navigateBarName of menu bar 1";
    auto expected = [&](bool create) {
        std::string text = activate + "\ntell application \"System Events\"\n    tell " + process +
                           "\n        set frontmost to true\n";
        // Creating first brings the arrange window to the front; opening the list skips this
        // block. Each search stands in its own try because a window search with no match raises an
        // error, which would otherwise end the loop at the first label that does not fit.
        if (create)
            text += "        set arrangeWindow to missing value\n        repeat with candidate in {" +
                    list(AXLocalePolicy::arrangeTracksAreaLabel()) +
                    "}\n            try\n                set arrangeWindow to first window whose name ends with candidate\n"
                    "                exit repeat\n            end try\n        end repeat\n"
                    "        if arrangeWindow is missing value then error \"ARRANGE_WINDOW_NOT_FOUND\"\n"
                    "        set value of attribute \"AXMain\" of arrangeWindow to true\n"
                    "        perform action \"AXRaise\" of arrangeWindow\n        delay 0.1\n";
        // The try begins only after the menu bar item is clicked. A missing menu title therefore
        // fails without a key press, while a missing or disabled item sends one to close the open
        // menu and then raises the same message again.
        text += "        set navigateBarName to missing value\n        repeat with candidate in {" +
                list(AXLocalePolicy::navigateMenuTitle()) +
                "}\n            if exists menu bar item candidate of menu bar 1 then\n"
                "                set navigateBarName to candidate as text\n                exit repeat\n"
                "            end if\n        end repeat\n"
                "        if navigateBarName is missing value then error \"NAVIGATE_MENU_BAR_NOT_FOUND\"\n"
                "        click menu bar item navigateBarName of menu bar 1\n        delay 0.1\n        try\n"
                "            set navigateItemName to missing value\n            repeat with candidate in {" +
                list(create ? AXLocalePolicy::createMarkerMenuItem() : AXLocalePolicy::openMarkerListMenuItem()) +
                "}\n                if exists menu item candidate" + itemPath +
                " then\n                    set navigateItemName to candidate as text\n"
                "                    exit repeat\n                end if\n            end repeat\n"
                "            if navigateItemName is missing value then error \"NAVIGATE_MENU_ITEM_NOT_FOUND\"\n"
                "            if not (enabled of menu item navigateItemName" + itemPath +
                ") then error \"menu item disabled\"\n            click menu item navigateItemName" + itemPath +
                "\n        on error errMsg\n            key code 53\n            delay 0.1\n            error errMsg\n"
                "        end try\n    end tell\nend tell\nreturn \"clicked\"";
        return text;
    };
    for (bool create : {false, true})
        EXPECT_EQ(AccessibilityChannel::navigateMenuScript(activate, process, create), expected(create)) << create;
}

TEST(MarkerScripts, RenameFallbackCarriesTitleAndNameEscaped) {
    const std::string title = LogicProAppleScriptTarget::escape("My \"Song\" \\ 2 - Marker List");
    const std::string name = LogicProAppleScriptTarget::escape("Say \"hi\" \\ bye");
    EXPECT_EQ(title, "My \\\"Song\\\" \\\\ 2 - Marker List");
    EXPECT_EQ(name, "Say \\\"hi\\\" \\\\ bye");
    auto list = [](const AXLocalePolicy::LabelSet& s) { return AppleScriptSafety::candidateListLiteral(s.allLabels()); };
    // Keystrokes go to whatever has the focus, so the script stops unless the editor has it.
    // Command-A selects the old name so that the typing replaces it, and the click on the edit
    // button commits the text.
    const std::string expected =
        "tell application \"System Events\"\n    tell process \"Logic Pro\"\n"
        "        set markerWindow to first window whose name is \"My \\\"Song\\\" \\\\ 2 - Marker List\"\n"
        "        set markerGroup to missing value\n        repeat with candidate in {" +
        list(AXLocalePolicy::markerRulerKeywords()) +
        "}\n            try\n                set markerGroup to first group of markerWindow whose description is candidate\n"
        "                exit repeat\n            end try\n        end repeat\n"
        "        if markerGroup is missing value then error \"MARKER_GROUP_NOT_FOUND\"\n"
        "        set editButton to missing value\n        repeat with candidate in {" +
        list(AXLocalePolicy::markerListEditMenuButton()) +
        "}\n            try\n                set editButton to first button of markerGroup whose description is candidate\n"
        "                exit repeat\n            end try\n        end repeat\n"
        "        if editButton is missing value then error \"MARKER_EDIT_BUTTON_NOT_FOUND\"\n"
        "        set editor to text area 1 of scroll area 1 of markerGroup\n"
        "        if not (focused of editor) then error \"marker editor is not focused\"\n"
        "        keystroke \"a\" using command down\n        keystroke \"Say \\\"hi\\\" \\\\ bye\"\n        delay 0.1\n"
        "        click editButton\n    end tell\nend tell\nreturn \"renamed\"";
    EXPECT_EQ(AccessibilityChannel::markerRenameFallbackScript("process \"Logic Pro\"", title, name), expected);
}
