// "plugin.insert" (the mixer tool's insert_plugin) through the Accessibility channel's dispatch on
// the simulated Logic Pro, and its menu walker's parts on small inputs.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Plugins/PluginMenuPathInsert.hpp"
#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

namespace P = PluginMenuPathInsert;
using Kind = P::MenuPathOutcome::Kind;

// Keys (strip 1) holds a Channel EQ, so its empty slot is slot 1.
simlogic::Model menuInsertScene() {
    auto m = insertsScene();
    simlogic::StripSlots keys;
    keys.inserts = {simlogic::SimPlugin{"Channel EQ", false, {}}};
    // Replaces the whole slot record of the second track, so whatever the shared scene put on that
    // strip is gone. The record is keyed by the track's id, not by its position.
    m.mixer.slots[m.tracks[1].id] = keys;
    return m;
}

// Sends inserts through the router and reads the simulated strip separately, so a test can compare
// what the answer claims with what the model really holds.
struct MenuInsertSim : InventorySim {
    using InventorySim::InventorySim;
    json insert(ChannelParams params) {
        // The raw result is kept in last, so a failed parse can print the text that was received.
        last = router->route("plugin.insert", params);
        // With exceptions turned off, bad JSON gives a discarded value. The expectation below does
        // not end the test, so that value still reaches the caller.
        auto parsed = json::parse(last.text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << last.text;
        return parsed;
    }
    // Plug-in names on strip 1 in slot order, taken from the model and not from the insert's
    // answer.
    std::vector<std::string> keys() {
        std::vector<std::string> names;
        // The snapshot is held in a local copy, so the subscript on slots in the loop cannot
        // change the running simulation.
        auto model = app().snapshot();
        for (const auto& p : model.mixer.slots[model.tracks[1].id].inserts) names.push_back(p.name);
        return names;
    }
    bool zReceived() {
        // A search from position 0 makes this a prefix test. The space after the 6 keeps longer
        // key codes such as 60 from matching.
        for (const auto& key : keysReceived())
            if (key.rfind("key 6 ", 0) == 0) return true;
        return false;
    }
};

// The defaults describe the one insert this scene accepts: Compressor into the empty slot 1 of
// strip 1. A case then overrides just the argument it is about. The values are strings because
// that is how the channel receives its parameters.
ChannelParams menuInsert(std::string track = "1", std::string slot = "1", std::string plugin = "Compressor") {
    return {{"track", std::move(track)}, {"slot", std::move(slot)}, {"plugin_name", std::move(plugin)}};
}

TEST(MenuPathInsert, CompressorIntoTheEmptySlotIsConfirmedByItsReadBack) {
    struct Case {
        const char* name;
        std::optional<std::string> configuration;
        const char* leaf;
    };
    // The configuration is trimmed before use: " \n" becomes nothing and falls back to the Stereo
    // leaf, while " Mono " picks Mono.
    const std::vector<Case> cases{
        {"no configuration", std::nullopt, "Stereo"},
        {"a blank configuration is none", " \n", "Stereo"},
        {"a configuration the strip offers", " Mono ", "Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuInsertSim sim(menuInsertScene());
        // Loose spellings that must still work: a signed track number, and a plug-in name in lower
        // case with spaces around it.
        auto params = menuInsert("+1", "1", "  compressor ");
        if (c.configuration) params["configuration"] = *c.configuration;
        auto r = sim.insert(params);
        EXPECT_EQ(r.value("state", ""), "A") << r.dump();
        // The observed name is the one read back from the slot, so it is "Compressor" and not the
        // "  compressor " that was asked for.
        EXPECT_EQ(r.value("observed_plugin_name", ""), "Compressor");
        EXPECT_EQ(r.value("menu_leaf_chosen", ""), c.leaf);
        EXPECT_EQ(r.value("verify_source", ""), "ax_plugin_slot");
        // The model has to agree with the answer. The Channel EQ in slot 0 stays and the new
        // plug-in follows it in slot 1.
        EXPECT_EQ(sim.keys(), (std::vector<std::string>{"Channel EQ", "Compressor"}));
    }
}

// Every refusal is checked from three sides: no accessibility action performed, no event received
// by the application, and the strip's plug-ins unchanged. A refusal that came only after a press
// would fail here even with the right error text.
TEST(MenuPathInsert, RefusalsPressNothing) {
    struct Case {
        const char* name;
        ChannelParams params;
        const char* error;
        const char* hint; // a part of it
        std::function<void(simlogic::Model&)> scene;
    };
    // Takes the parameters by value, so the change stays in the returned copy.
    auto with = [](ChannelParams p, const char* key, const char* value) {
        p[key] = value;
        return p;
    };
    // Track and slot are parsed strictly: " 1" and "1 " are refused, not trimmed, unlike plug-in
    // names and configurations. A bad track also stays an error beside a usable index, so the
    // request never moves silently to another strip. Strip 1 has its plug-in in slot 0 and its
    // empty slot at 1, which makes slot 0 occupied and slot 2 out of range.
    const std::vector<Case> cases{
        {"track with a space", menuInsert(" 1"), "invalid_params", "explicit 'track'", {}},
        {"track with a decimal point", menuInsert("1.0"), "invalid_params", "explicit 'track'", {}},
        {"empty track", menuInsert(""), "invalid_params", "explicit 'track'", {}},
        {"negative track", menuInsert("-1"), "invalid_params", "explicit 'track'", {}},
        {"bad track beside a good index", with(menuInsert("x"), "index", "1"), "invalid_params", "explicit 'track'", {}},
        {"slot with a space", menuInsert("1", "1 "), "invalid_params", "explicit 'slot'", {}},
        {"negative slot", menuInsert("1", "-1"), "invalid_params", "explicit 'slot'", {}},
        {"a name without a recipe", menuInsert("1", "1", "EQ"), "invalid_params", "unsupported plugin", {}},
        {"a blank name", menuInsert("1", "1", "  "), "invalid_params", "unsupported plugin", {}},
        {"occupied slot", menuInsert("1", "0"), "ax_write_failed", "slot_occupied", {}},
        {"slot out of range", menuInsert("1", "2"), "element_not_found", "out of range", {}},
        {"strip out of range", menuInsert("40"), "element_not_found", "track index out of range", {}},
        {"hidden Mixer", menuInsert(), "element_not_found", "Cannot locate visible mixer",
         [](simlogic::Model& m) { m.windows.mixer = false; }},
        {"unreadable strip children", menuInsert(), "element_not_found", "strip's children did not read",
         [](simlogic::Model& m) {
             // The fault is bound to the target strip's id. The Mixer itself is still found, and
             // the refusal comes from reading that strip's children.
             m.mixer.faults.push_back({simlogic::MixerFaultKind::childrenUnreadable, m.tracks[1].id});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = menuInsertScene();
        // Changes go into the scene before the simulation is built, since the scene is moved into
        // it on the next line.
        if (c.scene) c.scene(scene);
        MenuInsertSim sim(std::move(scene));
        sim.forget();
        auto r = sim.insert(c.params);
        // A discarded parse result is not an object, and value() below would throw on it.
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.value("error", ""), c.error) << r.dump();
        // A missing hint reads as an empty string, in which the expected part cannot be found, so
        // the case fails.
        EXPECT_NE(r.value("hint", "").find(c.hint), std::string::npos) << r.dump();
        EXPECT_EQ(sim.calls(platform::AXCall::performAction), 0u);
        EXPECT_TRUE(sim.app().receivedEvents().empty());
        EXPECT_EQ(sim.keys(), (std::vector<std::string>{"Channel EQ"}));
    }
}

TEST(MenuPathInsert, ANameWithoutRecipeIsEchoedAsReceived) {
    MenuInsertSim sim(menuInsertScene());
    auto r = sim.insert(menuInsert("1", "1", " EQ "));
    // The echo keeps the spaces, so a caller can recognise exactly what it sent.
    EXPECT_EQ(r.value("requested_plugin_name", ""), " EQ ") << r.dump();
    auto none = sim.insert({{"track", "1"}, {"slot", "1"}});
    // The key has to exist and hold null. Subscripting a missing key would create a null and let
    // the next check pass, so its presence is tested first.
    ASSERT_TRUE(none.contains("requested_plugin_name")) << none.dump();
    EXPECT_TRUE(none["requested_plugin_name"].is_null());
}

// What the application does after the leaf press, and what the insert answers and undoes.
TEST(MenuPathInsert, AnythingButTheRequestedPluginIsNeverStateA) {
    // The two faults are independent: one sets what the leaf press does to the strip, the other
    // what the following Undo does. The last field is the strip's content once both have run.
    struct Case {
        const char* name;
        simlogic::InsertPopupFault fault;
        simlogic::UndoFault undoFault;
        std::vector<std::string> undo; // history before the insert
        const char* state;
        const char* error;
        bool rollbackAttempted;
        bool rollbackSucceeded;
        std::vector<std::string> after;
    };
    // With otherPlugin the strip becomes Channel EQ and Gain. The read-back finds Gain instead of
    // Compressor, so the answer is C and an undo is tried. It counts as succeeded only in the case
    // where Gain is gone again.
    const std::vector<Case> cases{
        // Nothing landed: nothing of this request to undo, and the user's last edit stays.
        {"leaf press without effect", simlogic::InsertPopupFault::noMount, simlogic::UndoFault::none,
         {"Insert Plug-in in Channel Strip"}, "B", "", false, false, {"Channel EQ"}},
        {"another plug-in, undone", simlogic::InsertPopupFault::otherPlugin, simlogic::UndoFault::none, {}, "C",
         "readback_mismatch", true, true, {"Channel EQ"}},
        {"another plug-in, an Undo without effect", simlogic::InsertPopupFault::otherPlugin,
         simlogic::UndoFault::noEffect, {}, "C", "readback_mismatch", true, false, {"Channel EQ", "Gain"}},
        {"another plug-in, another action on top", simlogic::InsertPopupFault::otherPlugin,
         simlogic::UndoFault::otherAction, {}, "C", "readback_mismatch", true, false, {"Channel EQ", "Gain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = menuInsertScene();
        scene.mixer.insertPopup.fault = c.fault;
        scene.menus.undoFault = c.undoFault;
        // The first case seeds the history with an insert entry the user made. An insert that
        // undid whatever entry of that title it found would remove the user's work.
        scene.menus.undo = c.undo;
        MenuInsertSim sim(std::move(scene));
        auto r = sim.insert(menuInsert());
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.value("state", ""), c.state) << r.dump();
        EXPECT_EQ(r.value("error", ""), c.error) << r.dump();
        // A missing flag counts as not verified, so this fails only on an explicit true.
        EXPECT_NE(r.value("verified", false), true);
        // The fallback is the opposite of the expected value, so an answer that leaves the key out
        // fails instead of passing by chance.
        EXPECT_EQ(r.value("rollback_attempted", !c.rollbackAttempted), c.rollbackAttempted);
        EXPECT_EQ(r.value("rollback_succeeded", !c.rollbackSucceeded), c.rollbackSucceeded);
        EXPECT_EQ(sim.keys(), c.after);
        // Any rollback has to work without the Z key, whose keystroke would undo whatever action
        // is on top.
        EXPECT_FALSE(sim.zReceived());
        // The history can be compared only where no rollback ran, because a landed insert and its
        // undo change it themselves.
        if (!c.rollbackAttempted) {
            EXPECT_EQ(sim.app().snapshot().menus.undo, c.undo);
        }
    }
}

TEST(MenuPathInsert, AWalkThatPressesNoLeafNamesWhereItStopped) {
    struct Case {
        const char* name;
        simlogic::InsertPopupFault fault;
        ChannelParams params;
        const char* failure;
        std::vector<std::string> offered;
    };
    // Surround is not among the leaves the strip offers, so the walk reaches the last menu and
    // then finds nothing to press.
    auto configured = menuInsert();
    configured["configuration"] = " Surround ";
    // The cases stop one level deeper each time: at the root menu, at the submenu, and at the
    // leaf. Leaves are listed only in the last one, because only that walk got far enough to see
    // them.
    const std::vector<Case> cases{
        {"no menu", simlogic::InsertPopupFault::noMenu, menuInsert(), "root_menu_not_found", {}},
        {"submenu never opens", simlogic::InsertPopupFault::noSubmenu, menuInsert(), "submenu_never_appeared", {}},
        {"configuration not offered", simlogic::InsertPopupFault::none, configured, "leaf_not_offered_by_this_strip",
         {"Stereo", "Mono", "Mono->Stereo", "Dual Mono"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = menuInsertScene();
        scene.mixer.insertPopup.fault = c.fault;
        MenuInsertSim sim(std::move(scene));
        auto r = sim.insert(c.params);
        EXPECT_EQ(r.value("error", ""), "ax_write_failed") << r.dump();
        EXPECT_EQ(r.value("menu_failure", ""), c.failure);
        // An empty vector converts to an empty array, so the field must be a list even when no
        // leaves were seen.
        EXPECT_EQ(r["menu_leaf_offered"], json(c.offered));
        ASSERT_TRUE(r["menu_paths_tried"].is_array());
        // The first path ends in the default leaf in all three cases, including the one that asked
        // for Surround.
        EXPECT_EQ(r["menu_paths_tried"].front(), "Dynamics > Compressor > Stereo");
        // The menu it left open is gone: no recovery hint is needed.
        EXPECT_FALSE(sim.app().snapshot().mixer.insertPopup.openOn.has_value());
        EXPECT_FALSE(r.contains("recovery_hint")) << r.dump();
        // Time moves on before the strip is read again, so a plug-in that landed late would still
        // be noticed.
        sim.time->sleep(3'000'000);
        EXPECT_EQ(sim.keys(), (std::vector<std::string>{"Channel EQ"}));
    }
}

TEST(MenuPathWalker, LibraryMenuRecognition) {
    struct Case {
        std::vector<std::string> titles;
        bool library;
    };
    // Three things have to be present: an exact category title (Dynamics or EQ here), Utility, and
    // a title that begins with Audio Units. The last two ignore case and surrounding spaces, and a
    // suffix such as ": Apple" is allowed. Each false case breaks one of these conditions, so
    // dropping a condition from the check would show.
    const std::vector<Case> cases{
        {{"Dynamics", "EQ", "Utility", "Audio Units"}, true},
        {{"EQ", "Utility", "Audio Units: Apple"}, true},
        {{"Dynamics", "Audio Units"}, false},
        {{"Dynamics", "Utility"}, false},
        {{"Utility", "Audio Units"}, false},
        {{"dynamics", "Utility", "Audio Units"}, false}, // the category must be exact
        {{"Dynamics", " utility ", " AUDIO UNITS "}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(P::isPluginLibraryMenu(c.titles), c.library) << c.titles.front();
}

TEST(MenuPathWalker, LeafChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::optional<std::string> configuration;
        std::optional<std::string> chosen;
    };
    // Without a configuration the default leaf wins, then a sole leaf, and two leaves without the
    // default give no choice rather than a guess. A requested configuration has no fallback:
    // asking for Mono where only Stereo is offered chooses nothing, although Stereo is both the
    // default and the sole leaf.
    const std::vector<Case> cases{
        {"default offered", {"Mono", "Stereo"}, std::nullopt, "Stereo"},
        {"only one offered", {"Mono"}, std::nullopt, "Mono"},
        {"two, neither default", {"Mono", "Dual Mono"}, std::nullopt, std::nullopt},
        {"configuration offered", {"Mono", "Stereo"}, "Mono", "Mono"},
        {"configuration not offered", {"Stereo"}, "Mono", std::nullopt},
        {"empty configuration", {"Stereo"}, "", "Stereo"},
        {"nothing offered", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(P::chooseMenuLeaf("Stereo", c.offered, c.configuration), c.chosen) << c.name;
}

TEST(MenuPathWalker, FailureCodesOfferedLeavesAndMessages) {
    using Walk = P::PluginMenuWalk;
    // Each outcome holds its kind, the segment it ended at and the leaves seen there. The two
    // leafMissing outcomes differ only in whether any leaves were seen.
    const P::MenuPathOutcome missing{Kind::segmentMissing, "Dynamics", {}};
    const P::MenuPathOutcome never{Kind::submenuNeverAppeared, "Dynamics", {}};
    const P::MenuPathOutcome leaf{Kind::leafMissing, "Stereo", {"Mono", "Dual Mono"}};
    const P::MenuPathOutcome emptyLeaf{Kind::leafMissing, "Stereo", {}};
    const P::MenuPathOutcome refused{Kind::pressRefused, "Stereo", {}};
    struct Case {
        const char* name;
        Walk walk;
        const char* code;
        std::vector<std::string> offered;
    };
    // When several paths fail, the code names the failure that got furthest, not the first or the
    // last one. A missing leaf outranks a missing submenu or segment, a refused press outranks a
    // missing submenu, and that outranks a missing segment. The offered leaves come from the first
    // outcome that has any, so the empty list ahead of Mono and Dual Mono is passed over.
    const std::vector<Case> cases{
        {"pressed", {Walk::Kind::leafPressed, {{Kind::pressed, "Stereo", {}}}}, "none", {}},
        {"no menu", {Walk::Kind::rootMenuNotFound, {}}, "root_menu_not_found", {}},
        {"leaf missing in any order", {Walk::Kind::allPathsFailed, {missing, never, emptyLeaf, leaf}},
         "leaf_not_offered_by_this_strip", {"Mono", "Dual Mono"}},
        {"refused over a missing submenu", {Walk::Kind::allPathsFailed, {never, refused}}, "leaf_press_refused", {}},
        {"submenu over a missing segment", {Walk::Kind::allPathsFailed, {missing, never}}, "submenu_never_appeared", {}},
        {"segments only", {Walk::Kind::allPathsFailed, {missing}}, "no_path_segment_matched", {}},
        {"no paths", {Walk::Kind::allPathsFailed, {}}, "no_path_segment_matched", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P::menuFailureCode(c.walk), c.code);
        EXPECT_EQ(P::menuLeafOffered(c.walk), c.offered);
    }
    // Paths of different length show the joining: " > " between segments and " | " between whole
    // paths.
    const std::vector<std::vector<std::string>> paths{{"Dynamics", "Compressor", "Stereo"}, {"A", "B"}};
    EXPECT_EQ(P::menuFailureMessage({Walk::Kind::allPathsFailed, {missing}}, "Compressor", paths),
              "no configured menu path matched: none of Dynamics > Compressor > Stereo | A > B walked this menu");
    // Only the start of the message is fixed here; the words after it may change.
    EXPECT_EQ(P::menuFailureMessage({Walk::Kind::allPathsFailed, {leaf}}, "Compressor", paths).rfind(
                  "Compressor was found, but this strip offers Mono, Dual Mono for it", 0),
              0u);
    // A pressed leaf is no failure, so there is no message at all, to match the code "none" above.
    EXPECT_EQ(P::menuFailureMessage({Walk::Kind::leafPressed, {}}, "Compressor", paths), "");
}

} // namespace
} // namespace corvane::pluginstest
