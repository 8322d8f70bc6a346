// What track.set_instrument answers when a load cannot be confirmed or cannot start: a patch that
// does not read back (State B), an indexed track that is not provably the only selected one, a
// closed Library panel and its one opening through the View menu, and a browser walk that cannot
// reach the patch (with the panel put back when it closed on the way); and nothing of the simulated
// application outlives the fixture.

#include "Library/InstrumentLoadFixture.hpp"

#include <algorithm>
#include <atomic>

using namespace corvane;
using namespace corvane::librarytest;
using json = nlohmann::json;

namespace {

// Key of the View menu item in the simulated application. Cases pass it to vanish, refuseAction or
// ignoreAction to break the one route by which a closed Library panel is opened.
const char* const kShowLibrary = "menubar/View/menu/Show Library";

// Nothing is selected unless a test asks for it, so a scene built from bare track("Keys") calls
// has no selected track and therefore no default target for a load without an index.
json track(const std::string& name, bool selected = false) {
    return {{"name", name}, {"type", "software_instrument"}, {"selected", selected}};
}

// An open panel with two categories, changed by top-level overrides.
json library(const json& overrides = json::object()) {
    json lib{{"shown", true},
             {"columnDelay", 0.02},
             {"categories",
              {{{"name", "Bass"}, {"presets", {"Fingered Bass", "Sub Bass"}}},
               {{"name", "Synth"}, {"presets", {"Warm Pad"}}}}}};
    // The merge is shallow: {"shown", false} closes the panel and keeps both categories, while an
    // override of "categories" would replace the whole list instead of adding to it.
    lib.update(overrides);
    return lib;
}

// The mixer member is written only for a non-null selectionFollow. With null it stays out of the
// scene, so the fixture's demo scene supplies it.
json scene(const json& tracks, const json& lib = library(), const json& selectionFollow = nullptr) {
    json s{{"tracks", tracks}, {"library", lib}};
    if (!selectionFollow.is_null()) s["mixer"] = {{"selectionFollow", selectionFollow}};
    return s;
}

// The request keys every parsed request answers with.
void expectRequestKeys(const json& body, const std::string& path, const std::string& category,
                       const std::string& patch) {
    // Each requested value is answered under more than one key, and the aliases must agree. The
    // path is the joined form even when the request gave category and preset separately: "Bass"
    // and "Sub Bass" still answer "Bass/Sub Bass".
    EXPECT_EQ(body["requested"], patch);
    EXPECT_EQ(body["requested_patch_name"], patch);
    EXPECT_EQ(body["preset"], patch);
    EXPECT_EQ(body["requested_category"], category);
    EXPECT_EQ(body["category"], category);
    EXPECT_EQ(body["requested_path"], path);
    EXPECT_EQ(body["path"], path);
}

// These four keys appear together or not at all, depending on whether the request named a track
// index.
const char* const kSelectionKeys[] = {"target_track_selection_verified", "target_track_selection_reason",
                                      "target_track_selection_observed_index", "target_track_selection_verify_source"};

// State B is a successful answer with verified false: the load was carried out, but the browser's
// selection does not confirm it. A selection that reads as another patch gives readback_mismatch,
// one that cannot be read gives readback_unavailable.
TEST(InstrumentLoadAnswers, ALoadThatDoesNotReadBackIsStateB) {
    struct Case {
        const char* what;
        json tracks;
        json lib;
        ChannelParams params;
        // Makes AXSelectedChildren fail on every element, so the browser offers no selection to
        // compare with the request.
        bool selectionUnreadable;
        std::string reason;
        json observed;
        // Null when the request has no index and no track is selected, because then there is no
        // track to report as the target.
        json targetIndex;
        json targetName;
        json patches; // what the tracks carry afterwards
    };
    // In the first case Keys carries Fingered Bass and the simulated browser ignores the double
    // click. Sub Bass is requested, Fingered Bass is still highlighted, so the answer is a
    // mismatch and the track's patch is unchanged. In the second the load does take effect, and
    // only its confirmation is lost.
    const Case cases[] = {
        {"the browser highlights the track's old patch",
         {track("Keys", true), track("Pad")},
         library({{"faults", {{"ignoreDoubleClick", true}}}, {"patches", {{"Keys", "Bass/Fingered Bass"}}}}),
         {{"path", "Bass/Sub Bass"}, {"index", "0"}},
         false,
         "readback_mismatch",
         "Fingered Bass",
         0,
         "Keys",
         {{"Keys", "Bass/Fingered Bass"}}},
        {"the browser's selection cannot be read back",
         {track("Keys", true), track("Pad")},
         library(),
         {{"category", "Bass"}, {"preset", "Sub Bass"}},
         true,
         "readback_unavailable",
         nullptr,
         0,
         "Keys",
         {{"Keys", "Bass/Sub Bass"}}},
        {"no track selected and nothing read back",
         {track("Keys"), track("Pad")},
         library(),
         {{"path", "Bass/Sub Bass"}},
         true,
         "readback_unavailable",
         nullptr,
         nullptr,
         nullptr,
         json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulated application for each case, so that neither an armed fault nor a loaded
        // patch reaches the next one.
        InstrumentLoad sim(scene(c.tracks, c.lib));
        if (c.selectionUnreadable) sim.failReads("", "AXSelectedChildren");
        auto body = sim.load(c.params);
        // State B must arrive as a success of the channel, not as an error. A failed ASSERT leaves
        // the whole test, so the later cases do not run.
        ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
        EXPECT_EQ(body["state"], "B") << body;
        EXPECT_EQ(body["success"], true);
        EXPECT_EQ(body["verified"], false);
        EXPECT_EQ(body["reason"], c.reason);
        EXPECT_EQ(body["readback_state"], c.reason);
        EXPECT_EQ(body["observed"], c.observed);
        EXPECT_EQ(body["observed_patch_name"], c.observed);
        EXPECT_EQ(body["verify_source"], "library_selected_children");
        EXPECT_EQ(body["target_track_index"], c.targetIndex);
        EXPECT_EQ(body["target_track_name"], c.targetName);
        expectRequestKeys(body, "Bass/Sub Bass", "Bass", "Sub Bass");
        // The selection proof is reported only for an indexed track.
        const bool indexed = c.params.contains("index");
        // Presence is checked before any of these keys is read with body[key]: on a non-const json
        // object that operator inserts a missing key as null, after which contains would be true.
        for (const char* key : kSelectionKeys) EXPECT_EQ(body.contains(key), indexed) << key;
        if (indexed) {
            EXPECT_EQ(body["target_track_selection_verified"], true);
            EXPECT_EQ(body["target_track_selection_reason"], "verified");
            EXPECT_EQ(body["target_track_selection_observed_index"], c.targetIndex);
            EXPECT_EQ(body["target_track_selection_verify_source"], "ax_selected");
        }
        // Taken from the application's own state rather than from the answer, which shows what was
        // really loaded even where the answer could not confirm it.
        EXPECT_EQ(sim.state()["library"]["patches"], c.patches);
    }
}

// A load with an index must first prove that this track, and no other, is selected. Each case
// spoils that proof in a different way and expects a State C answer that says what was observed,
// with the Library left untouched.
TEST(InstrumentLoadAnswers, AnIndexedTrackMustBeProvablyTheOnlySelectedOne) {
    struct Case {
        const char* what;
        std::vector<std::string> selected;
        json selectionFollow;
        // Sets a read fault on the finished fixture; left empty where the scene's own faults are
        // enough.
        std::function<void(InstrumentLoad&)> arm;
        std::string index;
        std::string error;
        std::string hint;
        std::string reason;
        // The index of the track found selected in place of, or as well as, the target; null when
        // no selected track could be named.
        json observedIndex;
        // An unset optional means the key must be absent from the answer, which is not the same as
        // an empty list.
        std::optional<std::vector<int>> alsoSelected;
        std::optional<std::vector<int>> unreadable;
        std::string targetName;
    };
    // With this fault the selection stays as the scene set it. Starting from Keys and Pad, track 1
    // is selected but not alone; starting from nothing, no track ends up selected.
    const json railIgnored{{"faults", {{"railSelection", "ignored"}}}};
    // Indexes count from zero: Keys 0, Pad 1, Lead 2. In the first case Keys and Pad are both
    // selected and Lead cannot be read, so a request for track 1 observes 1, lists [0] as also
    // selected and [2] as unreadable. In the second the user's click on Lead turns the observed
    // index into 2.
    const Case cases[] = {
        {"others stay selected beside it",
         {"Keys", "Pad"},
         railIgnored,
         [](InstrumentLoad& s) { s.failReads(s.rowKey("Lead"), "AXSelected"); },
         "1",
         "track_selection_failed",
         "Track 1 was not the only selected track before instrument load (also selected: [0]; selection "
         "unreadable: [2])",
         "readback_mismatch",
         1,
         std::vector<int>{0},
         std::vector<int>{2},
         "Pad"},
        {"the user clicks another header",
         {"Keys"},
         {{"faults", {{"userClick", {{"track", "Lead"}, {"afterSelectionWrites", 1}}}}}},
         {},
         "1",
         "track_selection_failed",
         "Track 1 selection settled on a different track before instrument load",
         "readback_mismatch",
         2,
         std::nullopt,
         std::nullopt,
         "Pad"},
        {"the selection lands nowhere",
         {},
         railIgnored,
         {},
         "1",
         "track_selection_failed",
         "Track 1 selection settled on a different track before instrument load",
         "readback_mismatch",
         nullptr,
         std::nullopt,
         std::nullopt,
         "Pad"},
        {"no header's selection can be read",
         {"Keys"},
         nullptr,
         [](InstrumentLoad& s) { s.failReads("", "AXSelected"); },
         "1",
         "track_selection_failed",
         "Track 1 selection could not be verified before instrument load",
         "retry_exhausted",
         nullptr,
         std::nullopt,
         std::nullopt,
         "Pad"},
        {"the track is deleted as it is selected",
         {"Keys"},
         {{"faults", {{"userDeletion", {{"track", "Lead"}, {"afterSelectionWrites", 1}}}}}},
         {},
         "2",
         "element_not_found",
         "Track at index 2 disappeared during selection verification",
         "readback_unavailable",
         nullptr,
         std::nullopt,
         std::nullopt,
         "Lead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json tracks = json::array();
        // The order of these names fixes the indexes that the expected hints and lists refer to.
        for (const char* name : {"Keys", "Pad", "Lead"})
            tracks.push_back(track(name, std::find(c.selected.begin(), c.selected.end(), name) != c.selected.end()));
        InstrumentLoad sim(scene(tracks, library(), c.selectionFollow));
        // Arming has to follow construction, since rowKey looks the track's id up in the running
        // application. The check is needed because calling an empty std::function throws.
        if (c.arm) c.arm(sim);
        auto body = sim.load({{"path", "Bass/Sub Bass"}, {"index", c.index}});
        ASSERT_FALSE(sim.last.isSuccess()) << sim.last.text;
        EXPECT_EQ(body["state"], "C") << body;
        EXPECT_EQ(body["error"], c.error);
        EXPECT_EQ(body["hint"], c.hint);
        // The index is sent as text and answered as a number.
        EXPECT_EQ(body["target_track_index"], std::stoi(c.index));
        EXPECT_EQ(body["target_track_name"], c.targetName);
        expectRequestKeys(body, "Bass/Sub Bass", "Bass", "Sub Bass");
        EXPECT_EQ(body["observed"], nullptr);
        EXPECT_EQ(body["observed_patch_name"], nullptr);
        EXPECT_EQ(body["target_track_selection_verified"], false);
        EXPECT_EQ(body["target_track_selection_reason"], c.reason);
        EXPECT_EQ(body["target_track_selection_observed_index"], c.observedIndex);
        EXPECT_EQ(body["target_track_selection_verify_source"], "ax_selected");
        // Both presence checks come before the lists are read below, because reading a missing key
        // from body would create it.
        EXPECT_EQ(body.contains("target_track_selection_also_selected"), c.alsoSelected.has_value());
        EXPECT_EQ(body.contains("target_track_selection_unreadable"), c.unreadable.has_value());
        if (c.alsoSelected) {
            EXPECT_EQ(body["target_track_selection_also_selected"], json(*c.alsoSelected));
        }
        if (c.unreadable) {
            EXPECT_EQ(body["target_track_selection_unreadable"], json(*c.unreadable));
        }
        auto lib = sim.state()["library"];
        EXPECT_FALSE(lib.contains("selection")) << "nothing was clicked in the Library";
        EXPECT_EQ(lib["patches"], json::object());
    }
}

// With the panel closed, a load tries the View menu a single time. Either the panel opens and the
// load goes on to a confirmed State A, or the request ends in library_panel_unavailable with no
// patch changed.
TEST(InstrumentLoadAnswers, AClosedLibraryIsOpenedThroughTheViewMenuOnce) {
    struct Case {
        const char* what;
        std::function<void(simlogic::SimulatedLogicPro&)> arm;
        bool opens;
        int escapes; // Escape closes the View menu when no item was pressed
    };
    // A missing item and a refused press both leave the View menu hanging open, so one Escape is
    // expected. A press that is accepted but has no effect counts as pressed, so none is sent and
    // only the panel's absence reveals the failure.
    const Case cases[] = {
        {"Show Library pressed", {}, true, 0},
        {"no Show Library item", [](simlogic::SimulatedLogicPro& app) { app.vanish(kShowLibrary); }, false, 1},
        {"the press refused",
         [](simlogic::SimulatedLogicPro& app) {
             app.refuseAction(kShowLibrary, "AXPress", platform::AXError::cannotComplete);
         },
         false, 1},
        {"the press changes nothing",
         [](simlogic::SimulatedLogicPro& app) { app.ignoreAction(kShowLibrary, "AXPress"); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentLoad sim(scene(json::array({track("Keys", true)}), library({{"shown", false}})));
        if (c.arm) c.arm(sim.app());
        // Looked up before the load, so that the recorded calls can afterwards be counted for
        // exactly this element.
        const auto view = sim.element("menubar/View");
        auto body = sim.load({{"path", "Bass/Sub Bass"}});
        // The count relies on the call recording that the fixture switches on. It covers presses
        // of the View menu itself, not of the item inside it.
        EXPECT_EQ(sim.host->tree()->callCount(platform::AXCall::performAction, view, "AXPress"), 1u)
            << "one opening attempt per request";
        EXPECT_EQ(sim.escapes(), c.escapes);
        auto lib = sim.state()["library"];
        EXPECT_EQ(lib["shown"], c.opens);
        if (c.opens) {
            ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
            EXPECT_EQ(body["state"], "A") << body;
            EXPECT_EQ(body["observed"], "Sub Bass");
            EXPECT_EQ(lib["patches"], json({{"Keys", "Bass/Sub Bass"}}));
            // The remaining checks describe the refusal and do not apply once the panel has
            // opened.
            continue;
        }
        ASSERT_FALSE(sim.last.isSuccess()) << sim.last.text;
        EXPECT_EQ(body["state"], "C") << body;
        EXPECT_EQ(body["error"], "library_panel_unavailable");
        EXPECT_EQ(body["hint"], "Library panel not found. Open Library (Y) in Logic Pro, then retry.");
        EXPECT_EQ(body["precondition"], "panel_closed");
        // No index was requested, so the selected track is reported as the target.
        EXPECT_EQ(body["target_track_index"], 0);
        EXPECT_EQ(body["target_track_name"], "Keys");
        expectRequestKeys(body, "Bass/Sub Bass", "Bass", "Sub Bass");
        EXPECT_EQ(lib["patches"], json::object());
        if (c.escapes) {
            EXPECT_EQ(sim.app().snapshot().menus.openMenu, "") << "Escape closed the View menu";
        }
    }
}

// The requested path cannot be resolved, so each case fails with library_nav_failed. What differs
// is the panel: if it was closed during the walk, the load tries to open it again before
// answering.
TEST(InstrumentLoadAnswers, AWalkThatCannotReachThePatchPutsAClosedPanelBack) {
    struct Case {
        const char* what;
        std::string path;
        std::string category, patch;
        bool closedDuringWalk;
        // When false, the Show Library item is removed, so a panel that closes cannot be brought
        // back.
        bool reopenable;
        bool openAfter;
        // Tells that reopening was attempted, not that it worked: in the last case it is true
        // while openAfter is false.
        bool restaged;
    };
    const Case cases[] = {
        {"a preset the category lacks", "Bass/Nope", "Bass", "Nope", false, true, true, false},
        {"a category the panel lacks", "Strings/Warm Pad", "Strings", "Warm Pad", false, true, true, false},
        {"the panel closed on the way is opened again", "Bass/Nope", "Bass", "Nope", true, true, true, true},
        {"the panel closed on the way stays closed", "Bass/Nope", "Bass", "Nope", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentLoad sim(scene(json::array({track("Keys", true)})));
        if (!c.reopenable) sim.app().vanish(kShowLibrary);
        if (c.closedDuringWalk) {
            // Another hand closes the Library once the walk has opened a category.
            auto app = sim.host->logic();
            // Shared because the clock copies its look-in for each pause and all copies must see
            // the same flag; atomic because a pause may come from any thread.
            auto closed = std::make_shared<std::atomic<bool>>(false);
            // The clock runs the look-in after releasing its mutex. That matters here, since the
            // application called from it may read the same clock.
            sim.clock->onPause([app, closed] {
                // Waiting for the first category selection puts the closing in the middle of the
                // walk. The flag limits it to one time; without it the next pause would close the
                // reopened panel again and the third case could not end open.
                if (*closed || app->snapshot().library.categorySelections == 0) return;
                *closed = true;
                app->mutate([](simlogic::Model& m) { m.library.shown = false; });
            });
        }
        auto body = sim.load({{"path", c.path}});
        ASSERT_FALSE(sim.last.isSuccess()) << sim.last.text;
        EXPECT_EQ(body["state"], "C") << body;
        EXPECT_EQ(body["error"], "ax_write_failed");
        EXPECT_EQ(body["hint"], "Library path not fully resolvable: " + c.path);
        EXPECT_EQ(body["precondition"], "library_nav_failed");
        EXPECT_EQ(body["panel_open_after_failure"], c.openAfter);
        EXPECT_EQ(body["panel_restaged_after_failure"], c.restaged);
        expectRequestKeys(body, c.path, c.category, c.patch);
        auto lib = sim.state()["library"];
        EXPECT_EQ(lib["shown"], c.openAfter);
        EXPECT_EQ(lib["patches"], json::object());
    }
}

// A look-in may hold the application, whose clock is the fixture's clock: once the fixture is gone
// nothing may keep the simulated Logic Pro or its interface tree (with every call it recorded) alive.
TEST(InstrumentLoadAnswers, NothingHoldsTheSimulatedAppOnceTheFixtureIsGone) {
    // Weak pointers observe the objects without keeping them alive, and they are declared outside
    // the block so they can be asked after the fixture is destroyed.
    std::weak_ptr<simlogic::SimulatedLogicPro> app;
    std::weak_ptr<platform::AXElementTree> tree;
    // Shared with the look-in, so the count can still be read when the look-in itself has been
    // dropped.
    auto pauses = std::make_shared<std::atomic<int>>(0);
    {
        InstrumentLoad sim(scene(json::array({track("Keys", true)})));
        app = sim.host->logic();
        tree = sim.host->tree();
        // Closes a ring on purpose: the clock holds this look-in, the look-in holds the
        // application, and the application's clock function holds the clock. The fixture's
        // destructor has to break it by clearing the look-in.
        sim.clock->onPause([held = sim.host->logic(), pauses] {
            if (held) ++*pauses;
        });
        auto body = sim.load({{"path", "Bass/Sub Bass"}});
        EXPECT_EQ(body["state"], "A") << body;
    }
    // Without a pause that really ran the look-in, the two expiry checks below would prove little.
    EXPECT_GT(pauses->load(), 0) << "the look-in ran";
    EXPECT_TRUE(app.expired()) << "the simulated Logic Pro outlived its fixture";
    EXPECT_TRUE(tree.expired()) << "the interface tree outlived its fixture";
}

} // namespace
