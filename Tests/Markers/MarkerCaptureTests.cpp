// The marker capture: an open Marker List read in place, a closed one opened through the
// Accessibility opener, owned, read, closed, and the interface given back.

#include "Markers/MarkerRig.hpp"

using namespace corvane;
using corvane::test::body;
using corvane::test::MarkerRig;
using nlohmann::json;

namespace {

// Nothing is pressed until the returned function is called. It holds the rig by reference, so the
// rig has to outlive it.
std::function<ChannelResult()> axOpener(MarkerRig& rig) {
    return [&rig] { return AccessibilityChannel::openMarkerListForCapture(rig.logic); };
}

// Keeps the order of the answer, so comparing the result also checks the order of the markers. A
// name that is not a string throws and fails the test.
std::vector<std::string> names(const json& markers) {
    std::vector<std::string> out;
    for (const auto& m : markers) out.push_back(m["name"].get<std::string>());
    return out;
}

} // namespace

TEST(MarkerCapture, ReadsAnOpenListInPlaceWithoutWriting) {
    // Runs once with the list's main flag off and once with it on, as both must be accepted as an
    // already open list.
    for (bool listIsMain : {false, true}) {
        MarkerRig rig([&](simlogic::Model& m) {
            m.windows.markerList = true;
            m.markerListUI.main = listIsMain;
        });
        // The opener would answer with an error, but the count is the stronger proof: zero shows
        // it was not called at all, rather than called and its answer ignored.
        int openerCalls = 0;
        auto result = AccessibilityChannel::captureMarkers(rig.logic, [&] {
            ++openerCalls;
            return ChannelResult::error("unused");
        });
        auto j = body(result);
        ASSERT_TRUE(result.isSuccess()) << listIsMain << ": " << result.text;
        EXPECT_EQ(j["state"], "A");
        EXPECT_EQ(j["already_open"], true);
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_EQ(j["ui_restored"], true);
        EXPECT_EQ(names(j["markers"]), (std::vector<std::string>{"Intro", "Verse"}));
        EXPECT_EQ(j["markers"][1]["positionSource"], "parser");
        EXPECT_EQ(openerCalls, 0);
        // The capture did not open this list, so it must not close it either.
        EXPECT_TRUE(rig.model().windows.markerList);
    }
}

// Starts with the list closed, so the capture has to open it, read it and undo its own traces.
// Unlike the in-place read, this path reports write_attempted true, because opening and closing
// act on the interface.
TEST(MarkerCapture, OpensOwnsClosesAndGivesBackTheInterface) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
    };
    // "plain" hands the rig an empty function, which stands for the unchanged scene. The other two
    // cases aim at the scroll position: one has it disturbed by the opening itself, the other
    // starts at 0.25, which must come back as 0.25 and not as zero.
    const std::vector<Case> cases = {
        {"plain", {}},
        {"opening_scrolls_the_main_window", [](simlogic::Model& m) { m.markerListUI.faults.perturbOnOpen = true; }},
        {"scrolled_main_window", [](simlogic::Model& m) { m.trackStacks.verticalScroll = 0.25; }},
    };
    for (const auto& c : cases) {
        MarkerRig rig(c.arrange);
        // Taken before the capture and compared exactly afterwards, so a restore that lands merely
        // near the old position fails.
        const double scrollBefore = rig.model().trackStacks.verticalScroll;
        auto result = AccessibilityChannel::captureMarkers(rig.logic, axOpener(rig));
        auto j = body(result);
        ASSERT_TRUE(result.isSuccess()) << c.name << ": " << result.text;
        EXPECT_EQ(j["already_open"], false) << c.name;
        EXPECT_EQ(j["write_attempted"], true) << c.name;
        EXPECT_EQ(j["ui_restored"], true) << c.name;
        EXPECT_EQ(names(j["markers"]), (std::vector<std::string>{"Intro", "Verse"})) << c.name;
        // One snapshot serves the checks below, so they all describe the same moment after the
        // capture has returned.
        const auto after = rig.model();
        EXPECT_FALSE(after.windows.markerList) << c.name;
        EXPECT_FALSE(after.markerListUI.main) << c.name;
        EXPECT_EQ(after.trackStacks.verticalScroll, scrollBefore) << c.name;
    }
}

// The cases fall into two groups by write_attempted. It is false where the capture stops before
// pressing anything: two lists, two menu rows, or the application not in front. It is true where a
// press was made and the opening, the closing or the scroll restore then failed.
TEST(MarkerCapture, RefusesOrReportsTheInterfaceNotRestored) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MarkerRig&)> fault;
        // A subset of the answer: the keys listed here are compared and others are left free.
        json expected;
        // True in two cases for different reasons: with two lists one was open from the start, and
        // with the ignored close button the capture could not shut the one it opened.
        bool listOpenAfter;
    };
    // The loop calls fault without a test, and calling an empty std::function throws, so cases
    // without a fault need this no-op. An empty arrange is accepted by the rig.
    auto none = [](MarkerRig&) {};
    const std::vector<Case> cases = {
        {"two_marker_lists",
         [](simlogic::Model& m) {
             m.windows.markerList = true;
             m.markerListUI.faults.secondWindow = true;
         },
         none,
         {{"hint", "More than one Marker List matches the project."}, {"write_attempted", false},
          {"ui_restored", false}, {"observation", "AXDocument"}},
         true},
        {"two_open_marker_list_rows", [](simlogic::Model& m) { m.markerListUI.faults.duplicateOpenRow = true; }, none,
         {{"hint", "The opener made no UI write; a concurrent window is not capture-owned."},
          {"write_attempted", false}, {"ui_restored", false}},
         false},
        {"close_button_without_effect", [](simlogic::Model& m) { m.markerListUI.faults.closeIgnored = true; }, none,
         {{"hint", "Marker List closure or original UI ownership could not be verified."}, {"write_attempted", true},
          {"ui_restored", false}},
         true},
        {"press_without_effect", [](simlogic::Model& m) { m.markerListUI.faults.openIgnored = true; }, none,
         {{"hint", "The new Marker List could not be uniquely owned; no window was closed."},
          {"write_attempted", true}, {"ui_restored", false}},
         false},
        {"logic_not_frontmost", {}, [](MarkerRig& r) { r.host->desktop()->setFrontmost(101); },
         {{"hint", "Capture stopped before opening Marker List."}, {"write_attempted", false}}, false},
        {"scroll_bar_not_settable", [](simlogic::Model& m) { m.markerListUI.faults.perturbOnOpen = true; },
         [](MarkerRig& r) { r.host->logic()->refuseAction("tracks/vscroll", "set:AXValue", platform::AXError::cannotComplete); },
         {{"hint", "Original scroll positions and focus were not observed restored."}, {"ui_restored", false},
          {"write_attempted", true}},
         false},
    };
    for (const auto& c : cases) {
        MarkerRig rig(c.arrange);
        // Faults act on the built host, so they come after construction, while arrange shapes the
        // model the rig starts from.
        c.fault(rig);
        auto result = AccessibilityChannel::captureMarkers(rig.logic, axOpener(rig));
        auto j = body(result);
        EXPECT_FALSE(result.isSuccess()) << c.name << ": " << result.text;
        EXPECT_EQ(j["state"], "C") << c.name;
        // j is not const, so a key absent from the answer reads as null and fails the comparison
        // with the case name and key instead of aborting the test.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        // Holds even where the list was opened and closed again and just the scroll restore
        // failed: a capture that ends in state C hands out no markers.
        EXPECT_FALSE(j.contains("markers")) << c.name;
        EXPECT_EQ(rig.model().windows.markerList, c.listOpenAfter) << c.name;
        // Whatever went wrong with the windows, the project's two markers must be untouched.
        EXPECT_EQ(rig.model().markers.size(), 2u) << c.name;
    }
}

TEST(MarkerCapture, AnOpenerErrorAfterTheWindowAppearedStillCleansUp) {
    MarkerRig rig;
    // Really opens the list and then reports a failure. The capture must therefore judge by the
    // window that appeared, not by the opener's answer, or the list would stay open.
    auto result = AccessibilityChannel::captureMarkers(rig.logic, [&rig] {
        AccessibilityChannel::openMarkerListForCapture(rig.logic);
        return ChannelResult::error(R"({"success":false,"write_attempted":true,"error":"readback_unavailable"})");
    });
    auto j = body(result);
    EXPECT_EQ(j["hint"], "Opening failed; the owned window was cleaned up.");
    EXPECT_EQ(j["error"], "ax_write_failed");
    // The error concerns the opening and ui_restored the cleanup, so a failed capture can still
    // report the interface as restored.
    EXPECT_EQ(j["ui_restored"], true);
    EXPECT_TRUE(j.contains("opener_error"));
    EXPECT_FALSE(rig.model().windows.markerList);
}

// Calls the opener directly, without the capture around it, so these are the opener's own hints.
// The duplicate row, for example, is called ambiguous here, while the capture answers the same
// fault with a hint about ownership.
TEST(MarkerCaptureOpener, RefusesWithoutTheBoundApplicationOrAUniqueEntry) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MarkerRig&)> fault;
        const char* hint;
        // True in the last case alone: there the menu entry was pressed and no window followed.
        // The other cases refuse before the press.
        bool written;
    };
    auto none = [](MarkerRig&) {};
    const std::vector<Case> cases = {
        {"duplicate_row", [](simlogic::Model& m) { m.markerListUI.faults.duplicateOpenRow = true; }, none,
         "Open Marker List was ambiguous, disabled or not pressable.", false},
        {"no_project_disabled", [](simlogic::Model& m) { m.project.open = false; }, none,
         "Capture menu could not be completely observed.", false},
        {"not_frontmost", {}, [](MarkerRig& r) { r.host->desktop()->setFrontmost(101); },
         "Logic must already own focus; capture never activates another application.", false},
        {"window_never_appears", [](simlogic::Model& m) { m.markerListUI.faults.openIgnored = true; }, none,
         "The menu entry was pressed but a bound Marker List was not observed.", true},
    };
    for (const auto& c : cases) {
        MarkerRig rig(c.arrange);
        c.fault(rig);
        auto result = AccessibilityChannel::openMarkerListForCapture(rig.logic);
        auto j = body(result);
        EXPECT_FALSE(result.isSuccess()) << c.name;
        EXPECT_EQ(j["hint"], c.hint) << c.name;
        EXPECT_EQ(j["write_attempted"], c.written) << c.name;
        EXPECT_EQ(j["opener_source"], "ax_menu_item") << c.name;
        EXPECT_FALSE(rig.model().windows.markerList) << c.name;
    }
}

TEST(MarkerCapture, ACloseButtonWithoutABooleanEnabledIsNotPressed) {
    // An absent value, the integer 1 and a plain false. The integer is the telling one: it is
    // truthy but no boolean, so a loose conversion would press the button.
    for (const auto& enabled : {platform::AXValue(), platform::AXValue(1), platform::AXValue(false)}) {
        MarkerRig rig;
        // The close button exists only while the list is open, so AXEnabled is altered between the
        // opening and the return. The opener's real answer is passed on, which lets the capture go
        // ahead to the close step.
        auto result = AccessibilityChannel::captureMarkers(rig.logic, [&rig, &enabled] {
            auto opened = AccessibilityChannel::openMarkerListForCapture(rig.logic);
            rig.host->tree()->setAttribute(rig.element("markerlist/close"), "AXEnabled", enabled);
            return opened;
        });
        auto j = body(result);
        EXPECT_EQ(j["hint"], "The owned Marker List close button could not be pressed.") << result.text;
        EXPECT_EQ(j["error"], "ax_write_failed");
        EXPECT_EQ(j["ui_restored"], false);
        EXPECT_TRUE(rig.model().windows.markerList) << "nothing may be closed";
    }
}
