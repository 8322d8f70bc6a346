// A plug-in that landed where it was not asked for, removed only through Logic Pro's own Undo, and
// the mixer tool's confirmed insert_plugin: served with the full tool set against the simulated
// Logic Pro, read back from the dumped state and from what reached the application.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The scene gives this as the project's path and the verified insert request repeats it as
// project_expected_path, so the two must stay equal for that request to get past the project
// identity check.
constexpr const char* kUndoServeSongPath = "/tmp/corvane-insert-serve/Song.logicx";

// Keys (track and strip 1) holds a Channel EQ, so its empty slot is insert 1.
std::filesystem::path undoServeScene(const std::filesystem::path& home, const json& popup = json::object(),
                                     const json& menus = json::object(), const json& faults = json::array()) {
    // Both strips hold a plug-in of the same name, so a test that reads Bass back can tell that
    // only Keys changed.
    json mixer{{"strips",
                {{{"track", "Bass"}, {"inserts", {{{"name", "Channel EQ"}}}}},
                 {{"track", "Keys"}, {"inserts", {{{"name", "Channel EQ"}}}}}}}};
    // Each optional member is written only when a test supplies it; otherwise it is left out of
    // the scene instead of appearing as an empty object.
    if (!popup.empty()) mixer["insertPopup"] = popup;
    if (!faults.empty()) mixer["faults"] = faults;
    json scene{{"project", {{"name", "Song"}, {"path", kUndoServeSongPath}}},
               {"windows", {{"mixer", true}}},
               {"mixer", mixer}};
    if (!menus.empty()) scene["menus"] = menus;
    auto path = home / "scene.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller hands its path to the server.
    std::ofstream(path) << scene.dump();
    return path;
}

// Tests only the start of each event text, so a Z key counts whatever follows the code. The space
// after the 6 keeps a longer code such as 60 from matching, and a missing events member counts as
// no events.
bool commandZReceived(const json& events) {
    for (const auto& e : events.value("events", json::array()))
        if (e.get<std::string>().rfind("key 6 ", 0) == 0) return true;
    return false;
}

// Track 1 must be the strip named Keys and insert 1 its first empty slot in undoServeScene, or the
// request is refused before it reaches the menu.
json verifiedInsertRequest() {
    return {{"track", 1},
            {"expected_name", "Keys"},
            {"insert", 1},
            {"plugin", "Compressor"},
            {"mode", "duplicate_applyback"},
            {"project_expected_path", kUndoServeSongPath}};
}

// The popup fault mounts the Compressor at slot 0 instead of the requested 1, which pushes the
// Channel EQ down. A successful Undo therefore leaves Channel EQ alone, and a refused one leaves
// Compressor followed by Channel EQ.
TEST(InsertUndoServe, AnInsertLandingOneSlotOffIsUndoneOnlyWhenUndoNamesIt) {
    struct Case {
        const char* name;
        json menus;
        bool removed;
        const char* lastClick;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"our insert on top", json::object(), true, "ok", {"Channel EQ"}},
        {"another action on top", {{"undoFault", "other_action"}}, false, "not_ours", {"Compressor", "Channel EQ"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server, so it is destroyed after it and the directory outlives the
        // process working in it.
        testing::TempDirectory home;
        Serve serve(home.path(), {}, undoServeScene(home.path(), {{"fault", "other_slot"}, {"otherSlot", 0}}, c.menus),
                    {}, false, true);
        ASSERT_TRUE(serve.initialized());
        auto insert = serve.call("logic_plugins", "insert_verified", verifiedInsertRequest());
        ASSERT_TRUE(insert);
        EXPECT_TRUE(insert->isError) << insert->text;
        EXPECT_EQ(insert->body.value("error", ""), "insert_landed_at_different_slot") << insert->text;
        EXPECT_EQ(insert->body.value("observed_slot", -1), 0);
        // The fallback is the opposite of the expected value, so an answer without this member
        // fails in both cases.
        EXPECT_EQ(insert->body.value("rollback_succeeded", !c.removed), c.removed) << insert->text;
        EXPECT_EQ(insert->body.value("rollback_last_click", ""), c.lastClick);
        // The recovery text names slot 0 exactly when the stray is still there; after a successful
        // rollback an absent text passes, since the search then finds nothing.
        EXPECT_EQ(insert->body.value("recovery_action", "").find("remains mounted at slot 0") != std::string::npos,
                  !c.removed);
        auto state = serve.finish();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), c.after) << state.dump();
        auto events = serve.events();
        EXPECT_FALSE(commandZReceived(events)) << events.dump();
        const auto log = slurp(home.path() / "stderr.log");
        // The refusal must be logged with the title the menu really offered, and must not be
        // logged when the Undo was pressed.
        EXPECT_EQ(log.find("rollback refused: Edit menu offers 'Undo Move Region', not our plug-in insert") !=
                      std::string::npos,
                  !c.removed)
            << log;
    }
}

// This tool calls the position slot and the plug-in plugin_name, where insert_verified takes
// insert and plugin. Confirmation is already given, so a refusal in these tests has another cause.
json mixerInsert(int track, int slot) {
    return {{"track", track}, {"slot", slot}, {"plugin_name", "Compressor"}, {"confirmed", true}};
}

// With no fault in the scene the Compressor must appear at slot 1 of Keys, behind the Channel EQ,
// while Bass keeps its single plug-in.
TEST(InsertUndoServe, TheMixerToolsConfirmedInsertIsStateAReadBack) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, undoServeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    auto insert = serve.call("logic_mixer", "insert_plugin", mixerInsert(1, 1));
    ASSERT_TRUE(insert);
    EXPECT_FALSE(insert->isError) << insert->text;
    EXPECT_EQ(insert->body.value("state", ""), "A") << insert->text;
    EXPECT_EQ(insert->body.value("observed_plugin_name", ""), "Compressor");
    auto state = serve.finish();
    EXPECT_EQ(dumpedInsertNames(state, "Keys"), (std::vector<std::string>{"Channel EQ", "Compressor"})) << state.dump();
    EXPECT_EQ(dumpedInsertNames(state, "Bass"), (std::vector<std::string>{"Channel EQ"}));
}

TEST(InsertUndoServe, TheMixerToolsRefusalsPressNothing) {
    struct Case {
        const char* name;
        json faults;
        int slot;
        const char* hint; // a part of it
    };
    // Slot 0 is taken by the Channel EQ. The other two cases ask for the empty slot 1, so only the
    // injected read fault can be the reason for their refusal.
    const Case cases[] = {
        {"occupied slot", json::array(), 0, "slot_occupied"},
        {"unreadable strip children", {{{"kind", "children_unreadable"}, {"track", "Keys"}}}, 1,
         "strip's children did not read"},
        {"unreadable Mixer roles", {{{"kind", "role_unreadable"}}}, 1, "would not report a role"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, undoServeScene(home.path(), json::object(), json::object(), c.faults), {}, false,
                    true);
        ASSERT_TRUE(serve.initialized());
        auto insert = serve.call("logic_mixer", "insert_plugin", mixerInsert(1, c.slot));
        ASSERT_TRUE(insert);
        EXPECT_TRUE(insert->isError) << insert->text;
        EXPECT_NE(insert->body.value("state", ""), "A");
        EXPECT_NE(insert->body.value("hint", "").find(c.hint), std::string::npos) << insert->text;
        auto state = serve.finish();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), (std::vector<std::string>{"Channel EQ"}));
        auto events = serve.events();
        // Indexing a missing member yields null, which equals neither 0 nor an empty array, so an
        // incomplete event record fails here instead of passing as no presses.
        EXPECT_EQ(events["presses"], 0) << events.dump();
        EXPECT_EQ(events["events"], json::array()) << events.dump();
    }
}

// Separates a write that did nothing, which ends in state B without a rollback, from one that
// mounted the wrong plug-in, which ends in state C after a rollback that did not help.
TEST(InsertUndoServe, TheMixerToolsIgnoredWritesAreNeverStateA) {
    struct Case {
        const char* name;
        json popup;
        json menus;
        const char* state;
        bool rollbackAttempted;
        std::vector<std::string> after;
        std::vector<std::string> undo; // the history left
    };
    // In the second case the scene starts with no history: the one entry expected at the end was
    // added by the stray mount and is still there because the Undo had no effect.
    const Case cases[] = {
        // Nothing landed: nothing is undone, the user's own last edit stays on the history.
        {"leaf press without effect", {{"fault", "no_mount"}}, {{"undo", {"Insert Plug-in in Channel Strip"}}}, "B",
         false, {"Channel EQ"}, {"Insert Plug-in in Channel Strip"}},
        // Another plug-in landed and Undo, pressed, changes nothing: never reported removed.
        {"an Undo without effect", {{"fault", "other_plugin"}}, {{"undoFault", "no_effect"}}, "C", true,
         {"Channel EQ", "Gain"}, {"Insert Plug-in in Channel Strip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, undoServeScene(home.path(), c.popup, c.menus), {}, false, true);
        ASSERT_TRUE(serve.initialized());
        auto insert = serve.call("logic_mixer", "insert_plugin", mixerInsert(1, 1));
        ASSERT_TRUE(insert);
        EXPECT_EQ(insert->body.value("state", ""), c.state) << insert->text;
        // An absent verified member is accepted; only an explicit true fails.
        EXPECT_NE(insert->body.value("verified", false), true);
        EXPECT_EQ(insert->body.value("rollback_attempted", !c.rollbackAttempted), c.rollbackAttempted);
        // The fallback is true, so the answer must state false outright, even in the case where no
        // rollback was attempted.
        EXPECT_EQ(insert->body.value("rollback_succeeded", true), false) << insert->text;
        auto state = serve.finish();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), c.after) << state.dump();
        // A dump without an undo list reads as empty and fails, since both cases expect one entry.
        EXPECT_EQ(state["menus"].value("undo", std::vector<std::string>{}), c.undo) << state.dump();
        auto events = serve.events();
        EXPECT_FALSE(commandZReceived(events)) << events.dump();
    }
}

} // namespace
} // namespace corvane::test
