// Deleting a marker through the Marker List's own Edit menu, proven by the settled read-back.

#include "Markers/MarkerRig.hpp"

using namespace corvane;
using corvane::test::body;
using corvane::test::MarkerRig;
using nlohmann::json;

TEST(MarkerDeletion, AnswersWhatTheSettledReadBackProves) {
    struct Case {
        const char* name;
        std::int64_t index;
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MarkerRig&)> fault;
        bool success;
        json expected;
        std::vector<std::string> markersAfter;
    };
    auto none = [](MarkerRig&) {};
    const std::vector<Case> cases = {
        {"verified", 0, {}, none, true,
         {{"state", "A"}, {"write_attempted", true}, {"readback_settled", true}, {"target_name", "Intro"},
          {"marker_count_before", 2}, {"marker_count_after", 1}, {"observed_marker_count_before", 2},
          {"observed_marker_count_after", 1}, {"item_count_witness_state", "readable"},
          {"target_row_still_selected_after_pick", false}, {"selection_changed", true}},
         {"Verse"}},
        {"the_only_marker", 0, [](simlogic::Model& m) { m.markers = {{"Intro", "1.1.1.1", false}}; }, none, true,
         {{"state", "A"}, {"observed_empty_survivor_set", true}, {"observed_position_evidence_canonical", false},
          {"position_evidence_canonical", true}, {"expected_survivor_position_multiset", ""},
          {"observed_survivor_position_multiset", ""}},
         {}},
        {"shared_position", 0, [](simlogic::Model& m) { m.markers.insert(m.markers.begin() + 1, {"Also Intro", "1.1.1.1", false}); },
         none, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}, {"target_position_unique", false},
          {"reason_detail", AccessibilityChannel::sharedTargetPositionDetail(2, "1.1.1.1")}},
         {"Also Intro", "Verse"}},
        {"pick_without_effect", 1, [](simlogic::Model& m) { m.markerListUI.faults.pickIgnored = true; }, none, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}, {"write_attempted", true},
          {"reason_detail", "The settled survivor set differs from the requested target; a different marker may have "
                            "been deleted."}},
         {"Intro", "Verse"}},
        // The count drops by one, but Logic Pro took the other marker: only the survivors tell.
        {"another_marker_deleted", 0, [](simlogic::Model& m) { m.markerListUI.faults.deletesNextRow = true; }, none, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}, {"write_attempted", true}, {"marker_count_after", 1},
          {"reason_detail", "The settled survivor set differs from the requested target; a different marker may have "
                            "been deleted."}},
         {"Intro"}},
        // The rows lost the target, but the list's own count did not move.
        {"item_count_unchanged", 0, [](simlogic::Model& m) { m.markerListUI.faults.staleItemCount = true; }, none, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}, {"write_attempted", true}, {"marker_count_after", 1},
          {"observed_marker_count_after", 2},
          {"reason_detail", "The Marker List Number of Items count did not drop by one (observed 2 \u2192 2) while the "
                            "settled table inventory claimed the target left."}},
         {"Verse"}},
        {"pick_ignored_by_the_menu", 1, {},
         [](MarkerRig& r) { r.host->logic()->ignoreAction("markerlist/edit/menu/Delete", "AXPick"); }, true,
         {{"state", "B"}, {"reason", "readback_mismatch"}}, {"Intro", "Verse"}},
        {"no_exact_delete_entry", 0, [](simlogic::Model& m) { m.markerListUI.faults.deleteEntryTitle = "Delete Marker"; },
         none, false,
         {{"state", "C"}, {"error", "ax_write_failed"}, {"write_attempted", false},
          {"edit_menu_route_state", "exact_delete_entry_missing_or_disabled"}, {"safe_to_retry", true},
          {"fallback_unsafe", true},
          {"hint", "The Marker List Edit menu's exact Delete entry was missing or disabled, so it was not picked. No "
                   "deletion was issued because no element-targeted Marker List route is available."}},
         {"Intro", "Verse"}},
        {"menu_never_shown", 0, {}, [](MarkerRig& r) { r.host->logic()->ignoreAction("markerlist/edit", "AXShowMenu"); },
         false,
         {{"state", "C"}, {"error", "ax_write_failed"}, {"edit_menu_route_state", "menu_absent"},
          {"menu_state", "could_not_be_closed"}, {"safe_to_retry", false},
          {"hint", "The Marker List Edit menu was not available, so its Delete entry was not picked. The Edit menu "
                   "could not be confirmed closed, so no deletion was issued."}},
         {"Intro", "Verse"}},
        // The marker group's "Edit" button does not show a menu: it is no Delete route.
        {"only_a_plain_edit_button", 0, {}, [](MarkerRig& r) { r.host->logic()->vanish("markerlist/edit"); }, false,
         {{"state", "C"}, {"error", "ax_write_failed"}, {"edit_menu_route_state", "menu_absent"},
          {"safe_to_retry", true},
          {"hint", "The Marker List Edit menu was not available, so its Delete entry was not picked. No deletion was "
                   "issued because no element-targeted Marker List route is available."}},
         {"Intro", "Verse"}},
        {"row_not_selectable", 0, {},
         [](MarkerRig& r) { r.host->logic()->ignoreAction("markerlist/row/0", "set:AXSelected"); }, false,
         {{"state", "C"}, {"error", "ax_write_failed"}, {"selection_state", "not_confirmed"},
          {"hint", "Marker index 0 could not be selected, so nothing was pressed"}},
         {"Intro", "Verse"}},
        {"index_past_the_rows", 2, {}, none, false,
         {{"state", "C"}, {"error", "element_not_found"}, {"marker_count", 2}, {"write_attempted", false},
          {"hint", "Marker index 2 was not found in the Marker List"}},
         {"Intro", "Verse"}},
    };
    for (const auto& c : cases) {
        MarkerRig rig([&](simlogic::Model& m) {
            m.windows.markerList = true;
            if (c.arrange) c.arrange(m);
        });
        c.fault(rig);
        auto result = AccessibilityChannel::deleteMarker(c.index, rig.logic, rig.sleep());
        auto j = body(result);
        EXPECT_EQ(result.isSuccess(), c.success) << c.name << ": " << result.text;
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        EXPECT_EQ(rig.markerNames(), c.markersAfter) << c.name;
        EXPECT_FALSE(rig.model().ui.markerEditMenuOpen) << c.name << ": the Edit menu was left open";
        for (auto m : rig.micros) EXPECT_EQ(m, 250000u) << c.name;
    }
}

TEST(MarkerDeletion, TheSurvivorEvidenceNamesWhatStayed) {
    MarkerRig rig([](simlogic::Model& m) { m.windows.markerList = true; });
    auto j = body(AccessibilityChannel::deleteMarker(0, rig.logic, rig.sleep()));
    ASSERT_EQ(j["state"], "A") << j.dump();
    const std::string verse = j["prewrite_marker_identities"][1].get<std::string>();
    EXPECT_EQ(verse.rfind("5:Verse", 0), 0u) << verse;
    EXPECT_EQ(j["expected_survivor_position_multiset"], j["observed_survivor_position_multiset"]);
    EXPECT_EQ(j["prewrite_marker_identities"].size(), 2u);
    EXPECT_EQ(AccessibilityChannel::markerIdentity("Intro", "1 1 1 1"), "5:Intro7:1 1 1 1");
}

TEST(MarkerDeletion, ANegativeIndexIsRefusedBeforeTheListOpens) {
    MarkerRig rig;
    auto result = AccessibilityChannel::deleteMarker(-1, rig.logic, rig.sleep());
    auto j = body(result);
    EXPECT_EQ(j["error"], "invalid_params");
    EXPECT_EQ(j["hint"], "nav.delete_marker requires an index >= 0");
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_FALSE(rig.model().windows.markerList);
    EXPECT_EQ(rig.scripts(), 0u);
}

TEST(MarkerDeleteRoute, ConfirmingTheMenuClosedNeedsTwoPollsWithoutIt) {
    MarkerRig rig([](simlogic::Model& m) { m.windows.markerList = true; });
    const auto button = rig.element("markerlist/edit");
    EXPECT_TRUE(AccessibilityChannel::confirmEditMenuClosed(button, true, rig.logic.ax, rig.sleep()));
    EXPECT_EQ(rig.micros.size(), 1u);
    rig.host->logic()->mutate([](simlogic::Model& m) { m.ui.markerEditMenuOpen = true; });
    rig.micros.clear();
    EXPECT_FALSE(AccessibilityChannel::confirmEditMenuClosed(button, true, rig.logic.ax, rig.sleep()));
    EXPECT_TRUE(rig.micros.empty());
}
