// Deleting a marker through the Marker List's own Edit menu, proven by the settled read-back.

#include "Markers/MarkerRig.hpp"

using namespace corvane;
using corvane::test::body;
using corvane::test::MarkerRig;
using nlohmann::json;
using platform::AXValue;

// Each case starts with the list open and deletes by zero-based index. State A means the read-back
// proved the deletion. State B means Delete was attempted but the read-back does not prove the
// result, and it still counts as success. State C is a failure that leaves both markers in place.
TEST(MarkerDeletion, AnswersWhatTheSettledReadBackProves) {
    struct Case {
        const char* name;
        std::int64_t index;
        std::function<void(simlogic::Model&)> arrange;
        std::function<void(MarkerRig&)> fault;
        // Whether the call is a success, which is not the same as proven: the state B cases expect
        // true here.
        bool success;
        // Only the keys named are compared. The hints and reason details are matched as whole
        // strings, so rewording one in the channel breaks its case.
        json expected;
        // Read from the simulated model, not from the answer, so a wrong claim shows. In
        // "another_marker_deleted" index 0 was asked for, yet "Intro" is what remains.
        std::vector<std::string> markersAfter;
    };
    // Stands in where a case has no fault, because the loop calls fault unconditionally and an
    // empty std::function would throw.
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
        // Another hand clicks the other row as the Edit menu opens: Delete would now take the wrong marker.
        {"user_clicks_another_row_before_the_pick", 0,
         [](simlogic::Model& m) { m.markerListUI.faults.clickRowAsMenuOpens = 1; }, none, false,
         {{"state", "C"}, {"error", "ax_write_failed"}, {"write_attempted", false},
          {"edit_menu_route_state", "target_selection_changed_before_pick"}, {"target_selection_before_pick", "changed"},
          {"safe_to_retry", true}, {"fallback_unsafe", true}},
         {"Intro", "Verse"}},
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
            // The list is opened first and arrange runs second, so a case can change anything set
            // here. The check before the call is needed because many cases leave arrange empty.
            m.windows.markerList = true;
            if (c.arrange) c.arrange(m);
        });
        // Needs the built host, since these faults make elements of the rendered interface ignore
        // an action or vanish.
        c.fault(rig);
        // rig.sleep() notes the length of each pause in rig.micros instead of leaving the timing
        // unseen; the last check of the loop reads it.
        auto result = AccessibilityChannel::deleteMarker(c.index, rig.logic, rig.sleep());
        auto j = body(result);
        EXPECT_EQ(result.isSuccess(), c.success) << c.name << ": " << result.text;
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << c.name << " " << key;
        EXPECT_EQ(rig.markerNames(), c.markersAfter) << c.name;
        // Holds for the failures too. In "menu_never_shown" the answer says that closing could not
        // be confirmed, although the model shows no open menu: the answer reports what could be
        // observed, not what is true.
        EXPECT_FALSE(rig.model().ui.markerEditMenuOpen) << c.name << ": the Edit menu was left open";
        // Any pause taken must be 250 ms. A case that stops before its first pause has nothing to
        // check here.
        for (auto m : rig.micros) EXPECT_EQ(m, 250000u) << c.name;
    }
}

TEST(MarkerDeletion, TheSurvivorEvidenceNamesWhatStayed) {
    MarkerRig rig([](simlogic::Model& m) { m.windows.markerList = true; });
    auto j = body(AccessibilityChannel::deleteMarker(0, rig.logic, rig.sleep()));
    ASSERT_EQ(j["state"], "A") << j.dump();
    // The identities are gathered before the write, so both markers are present and index 1 is the
    // one that survives.
    const std::string verse = j["prewrite_marker_identities"][1].get<std::string>();
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    EXPECT_EQ(verse.rfind("5:Verse", 0), 0u) << verse;
    EXPECT_EQ(j["expected_survivor_position_multiset"], j["observed_survivor_position_multiset"]);
    EXPECT_EQ(j["prewrite_marker_identities"].size(), 2u);
    // Each part carries its length: "Intro" has 5 characters and "1 1 1 1" has 7. The lengths keep
    // two different name and position pairs from joining into the same text, even when a name
    // contains digits or a colon.
    EXPECT_EQ(AccessibilityChannel::markerIdentity("Intro", "1 1 1 1"), "5:Intro7:1 1 1 1");
}

// The rig starts with the list closed, so finding it still closed, with no script run, shows that
// the index was checked before the interface was touched.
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
    // The menu is closed already, so both polls miss it. The single recorded pause is the gap
    // between them.
    EXPECT_TRUE(AccessibilityChannel::confirmEditMenuClosed(button, true, rig.logic.ax, rig.sleep()));
    EXPECT_EQ(rig.micros.size(), 1u);
    // Opens the menu directly in the model. The next confirmation sees it at the first poll and
    // answers false at once, without a pause.
    rig.host->logic()->mutate([](simlogic::Model& m) { m.ui.markerEditMenuOpen = true; });
    // The record accumulates, so the pause of the first confirmation has to go before the empty
    // check means anything.
    rig.micros.clear();
    EXPECT_FALSE(AccessibilityChannel::confirmEditMenuClosed(button, true, rig.logic.ax, rig.sleep()));
    EXPECT_TRUE(rig.micros.empty());
}

namespace {

using Route = AccessibilityChannel::MarkerDeleteRouteOutcome;

// The Marker List open with its first row selected, as the deletion leaves it before the route.
MarkerRig routeRig(const std::function<void(simlogic::Model&)>& arrange = {}) {
    return MarkerRig([&](simlogic::Model& m) {
        m.windows.markerList = true;
        m.markers[0].selected = true;
        if (arrange) arrange(m);
    });
}

// ax is passed apart from the rig so that a test can hand in a runtime with replaced functions,
// while the elements still come from the rig. The list has to be open, since the list, its row and
// its table are looked up here.
Route pickRow0(MarkerRig& rig, const AXHelpers::Runtime& ax) {
    return AccessibilityChannel::pickMarkerListDelete(rig.element("markerlist"), rig.element("markerlist/row/0"),
                                                      rig.element("markerlist/table"), ax, rig.sleep());
}

// Counts attempts from the tree's call record, so a cancel that the menu ignores is included. The
// comparison adds 0 or 1 for each call.
std::size_t cancels(MarkerRig& rig) {
    std::size_t n = 0;
    for (const auto& c : rig.host->tree()->calls())
        n += c.call == platform::AXCall::performAction && c.name == "AXCancel";
    return n;
}

} // namespace

// Works one level below deleteMarker, so the route's kind, state and status can be checked
// directly. Both "enabled" cases show that the pick goes through with and without status reads;
// the others must refuse before Delete is picked.
TEST(MarkerDeleteRoute, ADeleteEntryWithoutATrueAXEnabledIsNeverPicked) {
    struct Case {
        const char* name;
        std::optional<AXValue> enabled; // the entry's AXEnabled once the menu shows; nothing: as rendered
        bool failRead;
        bool statusReads; // false: a runtime whose reads cannot tell a failure from an absent value
        Route::Kind kind;
        // Left empty for the picked cases, which leave the loop body before the state is compared.
        Route::RouteState state;
        // The raw accessibility error the route has to carry. It is set where a read answered with
        // an error and empty where a value was read and found unfit.
        std::optional<std::int32_t> status;
    };
    const auto disabled = Route::RouteState::exactDeleteEntryMissingOrDisabled;
    const std::vector<Case> cases = {
        {"enabled", std::nullopt, false, true, Route::Kind::picked, {}, std::nullopt},
        {"enabled_without_status_reads", std::nullopt, false, false, Route::Kind::picked, {}, std::nullopt},
        {"absent", AXValue(), false, false, Route::Kind::refused, disabled, std::nullopt},
        {"not_a_boolean", AXValue(std::string("yes")), false, true, Route::Kind::refused, disabled, std::nullopt},
        {"false", AXValue(false), false, true, Route::Kind::refused, disabled, std::nullopt},
        // With status reads an absent value answers "no value": the menu is unreadable, not the entry disabled.
        {"no_value_answered", AXValue(), false, true, Route::Kind::refused, Route::RouteState::menuUnreadable,
         static_cast<std::int32_t>(platform::AXError::noValue)},
        {"unreadable", std::nullopt, true, true, Route::Kind::refused, Route::RouteState::menuUnreadable,
         static_cast<std::int32_t>(platform::AXError::cannotComplete)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = routeRig();
        // A copy, so that replacing functions below leaves the rig's own runtime as it was.
        auto ax = rig.logic.ax;
        // Without this function the route has to use reads that give no status. That is why an
        // absent value counts as a disabled entry in "absent" and as an unreadable menu in
        // "no_value_answered".
        if (!c.statusReads) ax.attributeValueResult = nullptr;
        // The entry exists only once the menu shows: its AXEnabled is changed right after AXShowMenu.
        ax.performAction = [inner = rig.logic.ax.performAction, &rig, &c](const AXElement& e, std::string_view action) {
            const bool done = inner(e, action);
            if (action == "AXShowMenu" && c.enabled)
                if (auto entry = rig.host->logic()->element("markerlist/edit/menu/Delete"))
                    rig.host->tree()->setAttribute(*entry, "AXEnabled", *c.enabled);
            return done;
        };
        if (c.failRead)
            rig.host->tree()->forceStatus(
                {platform::AXCall::copyAttributeValue, {}, "AXEnabled", platform::AXError::cannotComplete, {}});
        auto route = pickRow0(rig, ax);
        EXPECT_EQ(route.kind, c.kind);
        // After a pick no cancel is needed and one marker is gone, so the refusal checks further
        // down would not hold.
        if (c.kind == Route::Kind::picked) {
            EXPECT_FALSE(route.closeUnconfirmed);
            EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Verse"}));
            continue;
        }
        // Compared as text so that a failure prints the state's words.
        EXPECT_EQ(Route::text(route.state), std::string(Route::text(c.state)));
        EXPECT_EQ(route.status ? std::optional<std::int32_t>(route.status->raw) : std::nullopt, c.status);
        // A refusal must not leave the menu hanging: it is cancelled once and then confirmed
        // closed.
        EXPECT_TRUE(route.menuClosed);
        EXPECT_EQ(cancels(rig), 1u) << "the open menu is cancelled before refusing";
        EXPECT_FALSE(rig.model().ui.markerEditMenuOpen);
        EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Intro", "Verse"}));
    }
}

TEST(MarkerDeleteRoute, AMenuStillOpenAfterThePickGetsOneCancelAndASecondConfirmation) {
    struct Case {
        const char* name;
        bool menuLingers;  // Delete leaves the Edit menu open
        bool cancelIgnored; // AXCancel on the menu does nothing
        bool closeUnconfirmed;
        std::size_t cancels;
        std::size_t pauses;
    };
    // The pauses follow from the two-poll confirmation. If the pick closes the menu, one
    // confirmation takes its single pause. If the cancel closes it, the first confirmation sees
    // the menu and ends without a pause, and the second takes one. If nothing closes it, both end
    // at the first poll, giving 0.
    const std::vector<Case> cases = {
        {"closed_by_the_pick", false, false, false, 0, 1},
        {"closed_by_the_cancel", true, false, false, 1, 1},
        {"never_closes", true, true, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = routeRig([&](simlogic::Model& m) { m.markerListUI.faults.deleteLeavesMenuOpen = c.menuLingers; });
        if (c.cancelIgnored) rig.host->logic()->ignoreAction("markerlist/edit/menu", "AXCancel");
        auto route = pickRow0(rig, rig.logic.ax);
        // The pick counts as made in all three cases: a menu that stays open changes
        // closeUnconfirmed, not the kind.
        ASSERT_EQ(route.kind, Route::Kind::picked);
        EXPECT_EQ(route.closeUnconfirmed, c.closeUnconfirmed);
        EXPECT_EQ(cancels(rig), c.cancels);
        EXPECT_EQ(rig.micros.size(), c.pauses) << "a menu seen open answers its confirmation at once";
        EXPECT_EQ(rig.model().ui.markerEditMenuOpen, c.closeUnconfirmed);
        // The marker is gone in each case, so a lingering menu says nothing about whether Delete
        // took effect.
        EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Verse"}));
    }
    // The deletion says the menu may still be open, and that the call is not safe to repeat.
    auto rig = MarkerRig([](simlogic::Model& m) {
        m.windows.markerList = true;
        m.markerListUI.faults.deleteLeavesMenuOpen = true;
    });
    rig.host->logic()->ignoreAction("markerlist/edit/menu", "AXCancel");
    auto j = body(AccessibilityChannel::deleteMarker(0, rig.logic, rig.sleep()));
    EXPECT_EQ(j["write_attempted"], true) << j.dump();
    EXPECT_EQ(j["menu_state"], json("could_not_be_closed"));
    // "Intro" is already gone, so "Verse" now stands at index 0 and repeating the same call would
    // be aimed at it.
    EXPECT_EQ(j["safe_to_retry"], false);
    EXPECT_EQ(rig.markerNames(), (std::vector<std::string>{"Verse"}));
}
