// logic_plugins insert_verified served with the full tool set against the simulated Logic Pro: the
// plug-in the dumped state shows, what reached the application (and where its Escape was posted), and
// what a client is told.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

// The scene writes this path as the open project and insertRequest sends the same string as
// project_expected_path, so the two must stay equal. The "other project" case overrides it to get
// project_identity_mismatch.
constexpr const char* kServedSongPath = "/tmp/corvane-insert-serve/Song.logicx";

// Keys (track 1) holds a Channel EQ, so its empty slot is insert 1; Bass (track 0) is full up to its
// empty slot 3. `popup` is the Mixer's "insertPopup" member, `editors` its "editors" member.
std::filesystem::path insertServeScene(const std::filesystem::path& home, const json& popup = json::object(),
                                       const json& editors = json::object()) {
    // The order of the strips matters: Bass comes first and is track 0, Keys second and is track
    // 1, which is what the requests count by. Empty slots are not written in the scene; they
    // follow from the number of inserts listed.
    json mixer{{"strips",
                {{{"track", "Bass"},
                  {"inserts", {{{"name", "Channel EQ"}}, {{"name", "Compressor"}, {"bypassed", true}},
                               {{"name", "Space Designer"}}}}},
                 {{"track", "Keys"}, {"inserts", {{{"name", "Channel EQ"}}}}}}}};
    // An empty object means the default behaviour, so the member is left out of the scene
    // altogether instead of being written empty.
    if (!popup.empty()) mixer["insertPopup"] = popup;
    if (!editors.empty()) mixer["editors"] = editors;
    json scene{{"project", {{"name", "Song"}, {"path", kServedSongPath}}},
               {"windows", {{"mixer", true}}},
               {"mixer", mixer}};
    auto path = home / "scene.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before the path goes back to the caller, which hands it to Serve.
    std::ofstream(path) << scene.dump();
    return path;
}

// Builds a request that is valid for the untouched scene and then lays the overrides on top, so
// each case states only what differs. An override of {"insert", 0} changes just the slot and keeps
// track 1, "Keys" and the rest.
json insertRequest(json overrides = json::object()) {
    json params{{"track", 1},
                {"expected_name", "Keys"},
                {"insert", 1},
                {"plugin", "Compressor"},
                {"mode", "duplicate_applyback"},
                {"project_expected_path", kServedSongPath}};
    for (const auto& [key, value] : overrides.items()) {
        // A null override removes the member instead of sending a null. That is how the
        // by-reference request drops track, insert and expected_name.
        if (value.is_null())
            params.erase(key);
        else
            params[key] = value;
    }
    return params;
}

// The plug-in insert reference the inventory gave a track's slot.
std::optional<std::string> insertReference(const json& inventory, int slot) {
    // A row without an insert number reads as -1 and matches no real slot. A slot that is missing,
    // or listed without a reference, gives nullopt, which the caller asserts on before it
    // dereferences.
    for (const auto& row : inventory.value("plugins", json::array()))
        if (row.value("insert", -1) == slot && row.contains("plugin_insert_ref"))
            return row["plugin_insert_ref"].get<std::string>();
    return std::nullopt;
}

// Waits for the poller's first pass, which references are checked against.
bool tracksPolled(Serve& serve) {
    // At most 100 attempts with 50 ms between them, so about five seconds of waiting plus the time
    // of the requests themselves.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto answer = serve.request("resources/read", {{"uri", "logic://tracks"}});
        // A missing answer or one without a result ends the wait at once; only a source other than
        // "ax_live" is worth another attempt.
        if (!answer || !answer->contains("result")) return false;
        // Parsing runs with exceptions off. Text that is not JSON gives a discarded value, which
        // is not an object, so the loop simply tries again.
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        if (body.is_object() && body["source"] == "ax_live") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(InsertVerifiedServe, CompressorIntoTheEmptySlotIsStateAAndInTheDumpedState) {
    // Each form of addressing gets its own home and server, because the first insert fills slot 1
    // and a second round in the same scene would find it occupied.
    for (bool byReference : {false, true}) {
        SCOPED_TRACE(byReference ? "by the slot's reference" : "by the index, corroborated by name");
        testing::TempDirectory home;
        Serve serve(home.path(), {}, insertServeScene(home.path()));
        ASSERT_TRUE(serve.initialized());
        // The reference has to come from an inventory taken after the first poll, so this wait
        // precedes get_inventory. The index round waits too, since it also sends the reference
        // later on.
        ASSERT_TRUE(tracksPolled(serve));
        auto inventory = serve.call("logic_plugins", "get_inventory", {{"track", 1}});
        ASSERT_TRUE(inventory);
        auto emptySlot = insertReference(inventory->body, 1);
        ASSERT_TRUE(emptySlot) << inventory->text;
        // After the merge only target_ref, plugin, mode and project_expected_path remain, so this
        // request identifies the slot by its reference alone.
        const json byRef = insertRequest(
            {{"target_ref", *emptySlot}, {"track", nullptr}, {"insert", nullptr}, {"expected_name", nullptr}});

        auto insert = serve.call("logic_plugins", "insert_verified", byReference ? byRef : insertRequest());
        ASSERT_TRUE(insert);
        EXPECT_FALSE(insert->isError) << insert->text;
        EXPECT_EQ(insert->body.value("state", ""), "A") << insert->text;
        EXPECT_EQ(insert->body.value("operation", ""), "logic_plugins.insert_verified");
        EXPECT_EQ(insert->body.value("observed_slot", -1), 1);
        EXPECT_EQ(insert->body.value("observed_plugin_id", ""), "logic.stock.effect.compressor");
        // Indexing a missing member would yield null here, and value() throws on null, so an
        // answer without a select_trace fails the test instead of passing on defaults.
        const auto& trace = insert->body["select_trace"];
        EXPECT_EQ(trace.value("slot_popup_open_action", ""), "custom_action") << insert->text;
        EXPECT_EQ(trace.value("winning_strategy", ""), "slot_popup_recursive_exact_leaf");
        EXPECT_EQ(trace.value("winning_menu_path", ""), "Dynamics > Compressor");

        // The reference issued before the insert named an empty slot; it no longer binds.
        auto stale = serve.call("logic_plugins", "insert_verified", byRef);
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->body.value("error", ""), "stale_target_reference") << stale->text;
        // The default is true, the opposite of what is expected, so an answer that omits
        // write_attempted fails as well.
        EXPECT_EQ(stale->body.value("write_attempted", true), false);

        auto state = serve.finish();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), (std::vector<std::string>{"Channel EQ", "Compressor"}))
            << state.dump();
        // Bass still holds its three plug-ins, which shows that the insert did not land on the
        // neighbouring strip.
        EXPECT_EQ(dumpedInsertNames(state, "Bass").size(), 3u);
    }
}

TEST(InsertVerifiedServe, RefusalsReachNothingInTheApplication) {
    testing::TempDirectory home;
    // The tests that read serve.events() afterwards are the ones that pass true as the last
    // argument; the others leave it out.
    Serve serve(home.path(), {}, insertServeScene(home.path()), {}, false, true);
    ASSERT_TRUE(serve.initialized());
    struct Case {
        const char* name;
        json overrides;
        const char* error;
    };
    // The slot cases follow from Keys holding one plug-in: insert 0 is occupied, 1 is the empty
    // slot, and 2 lies beyond it. Each override spoils one member, so the expected error can come
    // only from that member.
    const Case cases[] = {
        {"unknown plug-in", {{"plugin", "Noise Gate"}}, "unknown_plugin_identity"},
        {"occupied slot", {{"insert", 0}}, "slot_occupied"},
        {"out of range", {{"insert", 2}}, "invalid_params"},
        {"stale name", {{"expected_name", "Drums"}}, "target_identity_mismatch"},
        {"other project", {{"project_expected_path", "/tmp/corvane-insert-serve/Other.logicx"}},
         "project_identity_mismatch"},
        {"negative insert", {{"insert", -1}}, "invalid_params"},
        {"blank plug-in", {{"plugin", "  "}}, "invalid_params"},
    };
    // All the cases go to one server, so the checks after the loop cover the sum of them: a single
    // press or write in any case makes the totals differ from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = serve.call("logic_plugins", "insert_verified", insertRequest(c.overrides));
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError) << answer->text;
        EXPECT_EQ(answer->body.value("error", ""), c.error) << answer->text;
        EXPECT_EQ(answer->body.value("write_attempted", true), false) << answer->text;
        EXPECT_NE(answer->body.value("state", ""), "A");
    }
    auto state = serve.finish();
    EXPECT_EQ(dumpedInsertNames(state, "Keys"), (std::vector<std::string>{"Channel EQ"}));
    auto events = serve.events();
    // The type is asserted before the members are indexed; if there is no event record, the
    // server's error log is shown as the reason.
    ASSERT_TRUE(events.is_object()) << slurp(home.path() / "stderr.log");
    EXPECT_EQ(events["events"], json::array()) << events.dump();
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["writes"], 0) << events.dump();
}

TEST(InsertVerifiedServe, AnApplicationThatIgnoresThePickIsNeverStateA) {
    struct Case {
        const char* name;
        json popup;
        const char* error;
    };
    // In the first case the pick changes nothing and the wait for the plug-in runs out. In the
    // second the plug-in is mounted at slot 0 while slot 1 was asked for, and the answer must name
    // that difference rather than report a timeout.
    const Case cases[] = {
        {"pick without effect", {{"fault", "no_mount"}}, "operation_timeout"},
        {"mount at another slot", {{"fault", "other_slot"}, {"otherSlot", 0}}, "insert_landed_at_different_slot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, insertServeScene(home.path(), c.popup));
        ASSERT_TRUE(serve.initialized());
        auto insert = serve.call("logic_plugins", "insert_verified", insertRequest());
        ASSERT_TRUE(insert);
        EXPECT_TRUE(insert->isError) << insert->text;
        EXPECT_NE(insert->body.value("state", ""), "A") << insert->text;
        // A missing "verified" reads as true and fails here, so the answer has to deny
        // verification explicitly.
        EXPECT_NE(insert->body.value("verified", true), true);
        EXPECT_EQ(insert->body.value("error", ""), c.error) << insert->text;
        auto state = serve.finish();
        // Nothing landed in the requested slot: no Compressor after the Channel EQ.
        auto keys = dumpedInsertNames(state, "Keys");
        // This must be an assertion that stops the test, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(keys.empty()) << state.dump();
        // Only the last name is compared, because the stray mount at slot 0 may leave a Compressor
        // earlier in the chain.
        EXPECT_NE(keys.back(), "Compressor") << state.dump();
    }
}

// Window > All Plug-in Windows is a toggle: every insert, and the Undo of a stray mount, must leave
// the user's editor on Bass hidden (not shown again by a second press), and the evidence must say
// what the dumped window list shows.
TEST(InsertVerifiedServe, TheUsersPluginEditorsStayHiddenAndTheEvidenceAgreesWithTheDump) {
    // Used both as the scene's starting value and as the expected hidden list at the end, so the
    // editor must come back with the same track and insert.
    const json bassEditor = json::array({{{"track", "Bass"}, {"insert", 0}}});
    // Insert 2 is out of range in the untouched scene. It becomes the empty slot only once the
    // first request has filled slot 1, so this request must come second.
    const json secondInsert = insertRequest({{"insert", 2}, {"plugin", "Gain"}});
    struct Case {
        const char* name;
        json editors; // the scene's
        json popup;
        std::vector<json> requests;
        const char* error; // of every answer; "" for State A
        std::vector<std::string> keysAfter;
    };
    // The three cases start the toggle from both sides. With the editor open, the first insert has
    // to hide it and the second must leave it hidden; with it already hidden, the right number of
    // presses is none. The last case mounts a different plug-in, so the Undo must also restore
    // Keys to its single Channel EQ.
    const Case cases[] = {
        {"editors shown, two inserts", {{"open", bassEditor}}, json::object(), {insertRequest(), secondInsert}, "",
         {"Channel EQ", "Compressor", "Gain"}},
        // A press would show them: nothing may press the toggle.
        {"editors hidden by the user, an insert", {{"hidden", bassEditor}}, json::object(), {insertRequest()}, "",
         {"Channel EQ", "Compressor"}},
        {"editors shown, a stray mount undone", {{"open", bassEditor}}, {{"fault", "other_plugin"}}, {insertRequest()},
         "insert_not_ax_automatable", {"Channel EQ"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, insertServeScene(home.path(), c.popup, c.editors));
        ASSERT_TRUE(serve.initialized());
        for (const auto& request : c.requests) {
            auto insert = serve.call("logic_plugins", "insert_verified", request);
            ASSERT_TRUE(insert);
            // State A answers carry no error, so the default "" matches the empty string of those
            // cases, and the same field then chooses the branch below.
            EXPECT_EQ(insert->body.value("error", ""), c.error) << insert->text;
            const auto& trace = insert->body["select_trace"];
            // The trace must report the windows as hidden even where they were hidden from the
            // start, since it describes the outcome and not whether a press was made.
            EXPECT_EQ(trace.value("plugin_windows_hidden", false), true) << insert->text;
            if (std::string(c.error).empty()) {
                EXPECT_EQ(insert->body.value("state", ""), "A") << insert->text;
            } else {
                EXPECT_EQ(trace.value("stray_rollback_succeeded", false), true) << insert->text;
            }
        }
        auto state = serve.finish();
        // Members absent from the dump read as empty. That satisfies the check on "open", but the
        // check on "hidden" still needs the Bass editor to be listed.
        const auto editors = state["mixer"].value("editors", json::object());
        EXPECT_EQ(editors.value("open", json::array()), json::array()) << state.dump();
        EXPECT_EQ(editors.value("hidden", json::array()), bassEditor) << state.dump();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), c.keysAfter) << state.dump();
    }
}

// A slot pop-up the insert cannot use (none shows up, one far from the slot, one whose category never
// opens) is closed with Escape sent to Logic Pro's process, never at the system tap, where it would
// reach whatever application holds the keyboard; and nothing is inserted.
TEST(InsertVerifiedServe, APopupItCannotUseIsClosedByEscapeToLogicProOnly) {
    struct Case {
        const char* name;
        const char* fault;
        const char* stage;
    };
    // All three faults give the same error, insert_setup_failed, so setup_stage is what tells a
    // client how far the attempt got: no menu found, a menu in the wrong place, or a menu without
    // the wanted leaf.
    const Case cases[] = {
        {"no menu", "no_menu", "slot_popup_menu_not_found"},
        {"a menu far from the slot", "far_menu", "slot_popup_not_anchored_to_target_slot"},
        {"a category that never opens", "no_submenu", "plugin_exact_leaf_not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, insertServeScene(home.path(), {{"fault", c.fault}}), {}, false, true);
        ASSERT_TRUE(serve.initialized());
        auto insert = serve.call("logic_plugins", "insert_verified", insertRequest());
        ASSERT_TRUE(insert);
        EXPECT_TRUE(insert->isError) << insert->text;
        EXPECT_EQ(insert->body.value("error", ""), "insert_setup_failed") << insert->text;
        EXPECT_EQ(insert->body.value("setup_stage", ""), c.stage) << insert->text;
        auto state = serve.finish();
        EXPECT_EQ(dumpedInsertNames(state, "Keys"), (std::vector<std::string>{"Channel EQ"})) << state.dump();
        std::vector<std::string> escapes;
        // Posted keys are strings that begin with the key code, and 53 is Escape. The trailing
        // space in the prefix keeps a longer code that starts with 53 from matching.
        for (const auto& key : serve.events().value("posted_keys", json::array()))
            if (key.get<std::string>().rfind("53 ", 0) == 0) escapes.push_back(key.get<std::string>());
        // The whole list is compared, so a second Escape, a missing key-up or any other
        // destination fails, as well as no Escape at all.
        EXPECT_EQ(escapes, (std::vector<std::string>{"53 down to logic", "53 up to logic"}));
    }
}

} // namespace
} // namespace corvane::test
