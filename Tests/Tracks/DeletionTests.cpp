// "track.delete" through the router on a simulated Logic Pro: the delete sheet is confirmed once
// and the track is gone from the dumped scene; a press without effect, a drop by more than one
// track and an unknown sheet are never State A, and the unknown sheet is not pressed.

#include "TracksFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"

namespace corvane::trackstest {
namespace {

std::size_t deletionDumpedTracks(SimTracks& s) {
    auto dumped = json::parse(s.app().dumpState());
    return dumped.at("tracks").size();
}

TEST(TrackDelete, ConfirmsTheDeleteSheetOnceAndProvesOneFewer) {
    SimTracks s;
    s.app().mutate([](simlogic::Model& m) { m.ui.confirmTrackDeletion = true; });
    s.selectOnly({1});
    const auto name = s.track(1).name;
    const auto tracksBefore = deletionDumpedTracks(s);
    auto r = s.route("track.delete", {});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "A") << r.dump();
    EXPECT_EQ(r["observed_delta"], -1);
    EXPECT_EQ(r["track_count_after"], r["track_count_before"].get<int>() - 1);
    EXPECT_EQ(r["reconciled_modal_kind"], "delete_confirm");
    EXPECT_EQ(r["reconciled_action"], "confirm_delete");
    EXPECT_EQ(r["menu_clicked"], "Delete Track");
    EXPECT_EQ(s.app().dialogButtonLog(), std::vector<std::string>({"Delete Tracks: Delete"}));
    EXPECT_EQ(deletionDumpedTracks(s), tracksBefore - 1);
    EXPECT_FALSE(s.model().trackByName(name));
}

TEST(TrackDelete, UnprovenDeletionsAreStateB) {
    struct Case {
        std::string name;
        std::function<void(SimTracks&)> arrange;
        std::string reason, modalKind;
        json delta;
        std::size_t deleted;
    };
    const std::vector<Case> cases{
        {"press without effect",
         [](SimTracks& s) {
             auto item = AXLogicProElements::findMenuItemByTitles({"Track", "Delete Track"}, *s.logic);
             ASSERT_TRUE(item);
             s.app().ignoreAction(s.app().keyOf(*item).value_or("?"), "AXPress");
         },
         "retry_exhausted", "", 0, 0},
        {"two tracks went", [](SimTracks& s) { s.selectOnly({0, 1}); }, "readback_mismatch", "", -2, 2},
        {"unknown sheet",
         [](SimTracks& s) {
             simlogic::Dialog d;
             d.title = "Something Else";
             d.buttons = {"OK"};
             d.sheet = true;
             s.app().showDialog(d);
         },
         "retry_exhausted", "unknown_sheet", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        s.selectOnly({1});
        c.arrange(s);
        const auto before = deletionDumpedTracks(s);
        auto r = s.route("track.delete", {});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "B") << r.dump();
        EXPECT_EQ(r["reason"], c.reason);
        EXPECT_EQ(r["observed_delta"], c.delta);
        if (!c.modalKind.empty()) {
            EXPECT_EQ(r["reconciled_modal_kind"], c.modalKind);
            EXPECT_EQ(r["reconciled_action"], "none");
        }
        EXPECT_TRUE(s.app().dialogButtonLog().empty()) << "no sheet but the delete sheet is ever pressed";
        EXPECT_EQ(deletionDumpedTracks(s), before - c.deleted);
    }
}

// Every modal after the press goes through the modal reconciler: a Delete press the sheet refuses
// or ignores confirms nothing and is never repeated; an informational alert is acknowledged and the
// deletion still proven.
TEST(TrackDelete, ModalsAreAnsweredThroughTheReconciler) {
    using Button = simlogic::InterfaceState::DeleteButton;
    struct Case {
        std::string name;
        bool confirm;
        Button button;
        bool alert;
        std::string state, action;
        std::optional<std::string> actionError;
        std::vector<std::string> dialogPresses;
        std::size_t deleted;
    };
    const std::vector<Case> cases{
        {"Delete refuses the press", true, Button::refuses, false, "B", "none", "ax_-25204", {}, 0},
        {"Delete ignores the press", true, Button::ignores, false, "B", "confirm_delete", std::nullopt, {}, 0},
        {"informational alert", false, Button::works, true, "A", "acknowledge_alert", std::nullopt, {"Note: OK"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        s.app().mutate([&](simlogic::Model& m) {
            m.ui.confirmTrackDeletion = c.confirm;
            m.ui.deleteButton = c.button;
        });
        s.selectOnly({1});
        if (c.alert)
            s.time->at(s.time->micros + 100'000, [&s] {
                simlogic::Dialog note;
                note.title = "Note";
                note.buttons = {"OK"};
                note.defaultButton = "OK";
                s.app().showDialog(note);
            });
        const auto before = deletionDumpedTracks(s);
        const auto pressesBefore = s.presses();
        auto r = s.route("track.delete", {});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], c.state) << r.dump();
        EXPECT_EQ(r["reconciled_modal_kind"], c.confirm ? "delete_confirm" : "informational_alert") << r.dump();
        EXPECT_EQ(r["reconciled_action"], c.action) << r.dump();
        if (c.actionError) {
            EXPECT_EQ(r["reconcile_action_error"], *c.actionError) << r.dump();
        } else {
            EXPECT_FALSE(r.contains("reconcile_action_error")) << r.dump();
        }
        EXPECT_TRUE(r.contains("modal_reconciliation_witness")) << r.dump();
        // The menu item and one press of the modal's button, however often the modal was seen.
        EXPECT_EQ(s.presses() - pressesBefore, 2u);
        EXPECT_EQ(s.app().dialogButtonLog(), c.dialogPresses);
        EXPECT_EQ(deletionDumpedTracks(s), before - c.deleted);
    }
}

// The counts are of the window that was main before the press: a window that replaced it is
// never counted, so the deletion there is not taken as proven.
TEST(TrackDelete, CountsOnlyTheWindowSeenBeforeThePress) {
    SimTracks s;
    s.selectOnly({1});
    s.time->at(s.time->micros + 100'000, [&s] { s.app().replace("main"); });
    const auto before = deletionDumpedTracks(s);
    auto r = s.route("track.delete", {});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "B") << r.dump();
    EXPECT_TRUE(r["track_count_before"].is_number()) << r.dump();
    EXPECT_TRUE(r["track_count_after"].is_null()) << r.dump();
    EXPECT_TRUE(r["observed_delta"].is_null()) << r.dump();
    EXPECT_EQ(deletionDumpedTracks(s), before - 1);
}

TEST(TrackDelete, NothingToPressIsStateCWithTheCountBefore) {
    SimTracks s;
    s.selectOnly({});
    auto r = s.route("track.delete", {});
    EXPECT_FALSE(s.last.isSuccess());
    EXPECT_EQ(r["error"], "element_not_found") << r.dump();
    EXPECT_EQ(r["hint"], "Track > Delete Track menu item not found / not pressable");
    EXPECT_TRUE(r["track_count_before"].is_number());
}

TEST(TrackDelete, ADropSeenByOnlyOneReadIsNoProof) {
    // The reads come a quarter second after the press and then about a second apart; each change
    // below lands between two of them, so only one read ever shows the track count one lower.
    struct Case {
        std::string name;
        bool pressDeletes;
        std::uint64_t changeAtMicros; // after the press
        bool trackBack;               // the change brings the deleted track back, else deletes it
        json delta;
        std::size_t deleted;
    };
    const std::vector<Case> cases{
        {"the track comes back before the second read", true, 750'000, true, 0, 0},
        {"the track goes only before the last read", false, 2'750'000, false, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        s.selectOnly({1});
        const auto target = s.track(1);
        const auto before = deletionDumpedTracks(s);
        if (!c.pressDeletes) {
            auto item = AXLogicProElements::findMenuItemByTitles({"Track", "Delete Track"}, *s.logic);
            ASSERT_TRUE(item);
            s.app().ignoreAction(s.app().keyOf(*item).value_or("?"), "AXPress");
        }
        s.time->at(s.time->micros + c.changeAtMicros, [&s, &c, target] {
            s.app().mutate([&](simlogic::Model& m) {
                auto at = std::find_if(m.tracks.begin(), m.tracks.end(), [&](const simlogic::Track& t) {
                    return t.id > target.id;
                });
                if (c.trackBack) m.tracks.insert(at, target);
                else std::erase_if(m.tracks, [&](const simlogic::Track& t) { return t.id == target.id; });
            });
        });
        auto r = s.route("track.delete", {});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "B") << r.dump();
        EXPECT_EQ(r["reason"], "retry_exhausted");
        EXPECT_EQ(r["observed_delta"], c.delta);
        EXPECT_TRUE(s.time->due.empty()) << "the change never landed";
        EXPECT_EQ(deletionDumpedTracks(s), before - c.deleted);
    }
}

} // namespace
} // namespace corvane::trackstest
