// "plugin.insert_verified" through the Accessibility channel's dispatch, as the plug-ins tool routes
// it, on the production channel record over a simulated Logic Pro on virtual time.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

namespace I = VerifiedPluginInsert;

// Used three times: as the scene's project path, as the front document InsertSim reports and as
// the request's expected project. They agree by default, so a test provokes a project mismatch by
// changing just one.
constexpr const char* kProject = "/tmp/corvane-insert-tests/Song.logicx";

// Keys (track 1) holds a Channel EQ, so its empty slot is insert 1; Bass (track 0, selected) is
// full up to its empty slot 3.
simlogic::Model insertScene() {
    // Only the Keys strip is replaced; everything else comes from the shared insertsScene.
    auto m = insertsScene();
    m.project.path = kProject;
    simlogic::StripSlots keys;
    keys.inserts = {simlogic::SimPlugin{"Channel EQ", false, {}}};
    m.mixer.slots[m.tracks[1].id] = keys;
    return m;
}

// Runs the production insert row with two services and one hook replaced. The replacements capture
// this object and read its fields at call time, so a test can set the fields after construction,
// but the object must stay where it was built while the handler is installed.
struct InsertSim : InventorySim {
    std::optional<std::string> frontDocument = std::string(kProject);
    std::vector<std::int32_t> escapesToProcess;
    // With 1, the first check passes and lowers the count to 0, and every later check refuses. A
    // count that has reached 0 never turns negative, so it cannot slip back to allowing all.
    int writeChecksLeft = -1; // how many write checks still pass; negative: all of them

    explicit InsertSim(simlogic::Model model) : InventorySim(std::move(model)) {
        // Starts from a copy of the live services, so whatever is not overridden below behaves as
        // in production.
        auto services = std::make_shared<I::RowServices>(*I::liveRowServices(channel->runtime()));
        services->frontDocumentPath = [this] { return frontDocument; };
        services->mayContinueWriting = [this] {
            if (writeChecksLeft < 0) return true;
            if (writeChecksLeft == 0) return false;
            --writeChecksLeft;
            return true;
        };
        auto hooks = std::make_shared<AccessibilityChannel::MixerRevealHooks>(*channel->runtime().mixerReveal);
        // The original hook is taken out before it is overwritten. The wrapper must forward to
        // this copy, because calling through hooks would make it call itself without end.
        auto post = hooks->postKeyEvent;
        hooks->postKeyEvent = [this, post](std::uint16_t key, std::uint64_t flags, std::int32_t pid) {
            // Key code 53 is Escape. The target process is noted first and the key is then passed
            // on, so the simulated application still reacts to it.
            if (key == 53) escapesToProcess.push_back(pid);
            return post(key, flags, pid);
        };
        // Installed last, once both copies are complete; the row shares ownership of them.
        channel->installHandler("plugin.insert_verified", I::insertVerifiedRow(services, hooks));
    }

    // Parsing runs with exceptions off, so text that is not JSON gives a discarded value and a
    // failed expectation showing the text. It is an EXPECT because GoogleTest's fatal assertions
    // cannot be used in a function that returns a value; callers that index the result check
    // is_object themselves.
    json insert(ChannelParams params) {
        last = router->route("plugin.insert_verified", params);
        auto parsed = json::parse(last.text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << last.text;
        return parsed;
    }

    // Names come from the simulator's own model in slot order, not from the accessibility reads
    // under test, so a lagging or faulty read cannot hide what is really mounted.
    std::vector<std::string> insertNames(std::size_t track) {
        std::vector<std::string> names;
        auto model = app().snapshot();
        for (const auto& p : model.mixer.slots[model.tracks[track].id].inserts) names.push_back(p.name);
        return names;
    }

    // Every press, pick, value write and event Logic Pro received since `forget`.
    std::size_t writes() {
        // Accessibility reads are left out of the sum, so a refusal may inspect the mixer freely
        // and still count as zero writes. Call forget first, or earlier activity is included.
        return calls(platform::AXCall::performAction) + calls(platform::AXCall::setAttributeValue) +
               app().receivedEvents().size();
    }
};

// Values are strings, as the channel receives them, which lets tests send malformed or overflowing
// numbers. The defaults ask for the Compressor in the empty slot 1 of Keys and succeed on an
// unmodified insertScene.
ChannelParams request(std::string track = "1", std::string insert = "1", std::string plugin = "Compressor") {
    return {{"track", std::move(track)},
            {"insert", std::move(insert)},
            {"plugin", std::move(plugin)},
            {"mode", "duplicate_applyback"},
            {"project_expected_path", kProject}};
}

TEST(InsertVerifiedChannel, CompressorIntoTheEmptySlotIsVerifiedFromTheInventory) {
    // The slot's menu can be opened by its custom action or, when the slot offers none, by a click
    // at its centre. Both ways must end in the same verified result and differ only in the traced
    // open action.
    for (bool customAction : {true, false}) {
        SCOPED_TRACE(customAction ? "custom action" : "centre click");
        auto scene = insertScene();
        scene.mixer.insertPopup.customAction = customAction;
        InsertSim sim(std::move(scene));
        auto r = sim.insert(request());
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.value("state", ""), "A") << r.dump();
        EXPECT_EQ(r.value("observed_plugin_id", ""), "logic.stock.effect.compressor");
        EXPECT_EQ(r.value("observed_slot", -1), 1);
        EXPECT_EQ(r.value("verify_source", ""), "ax_plugin_inventory");
        const auto& trace = r["select_trace"];
        EXPECT_EQ(trace.value("slot_popup_open_action", ""), customAction ? "custom_action" : "coordinate_fallback");
        EXPECT_EQ(trace.value("winning_strategy", ""), "slot_popup_recursive_exact_leaf");
        EXPECT_EQ(trace.value("winning_menu_path", ""), "Dynamics > Compressor");
        EXPECT_EQ(trace.value("slot_popup_anchor_verified", false), true);
        EXPECT_EQ(sim.insertNames(1), (std::vector<std::string>{"Channel EQ", "Compressor"}));
        auto model = sim.app().snapshot();
        ASSERT_FALSE(model.menus.undo.empty());
        // The rollback recognises an insert by this very title, so the simulated mount has to
        // leave it on top of the history.
        EXPECT_EQ(model.menus.undo.back(), "Insert Plug-in in Channel Strip");
        EXPECT_NE(sim.app().dumpState().find("\"Compressor\""), std::string::npos);
    }
}

TEST(InsertVerifiedChannel, RefusalsPressNothing) {
    struct Case {
        const char* name;
        ChannelParams params;
        const char* error;
        std::function<void(simlogic::Model&)> scene;
    };
    // Takes the parameters by value and returns the changed copy, so calls can be nested to
    // override several keys.
    auto with = [](ChannelParams p, const char* key, const char* value) {
        p[key] = value;
        return p;
    };
    // Keys has a plug-in at 0 and its empty slot at 1, so insert 2 is out of range. 2147483648 is
    // one more than a 32-bit int holds, and the twenty-digit value exceeds even 64 bits; both must
    // be refused, not wrapped to a valid slot.
    const std::vector<Case> cases{
        {"unknown plug-in", request("1", "1", "Noise Gate"), "unknown_plugin_identity", {}},
        {"other name", request("1", "1", "Space Designer"), "unknown_plugin_identity", {}},
        {"occupied slot", request("1", "0"), "slot_occupied", {}},
        {"out of range", request("1", "2"), "invalid_params", {}},
        {"stale name", with(request(), "expected_track_name", "Drums"), "stale_target_reference", {}},
        {"other project", with(request(), "project_expected_path", "/tmp/corvane-insert-tests/Other.logicx"),
         "project_identity_mismatch", {}},
        {"incomplete inventory", request(), "incomplete_inventory",
         [](simlogic::Model& m) { m.mixer.slots[m.tracks[1].id].inserts[0].genericLabel = true; }},
        {"track with a space", request(" 1"), "invalid_params", {}},
        {"fractional insert", request("1", "1.0"), "invalid_params", {}},
        {"negative track", request("-1"), "invalid_params", {}},
        {"overflowing insert", request("1", "99999999999999999999"), "invalid_params", {}},
        {"insert past an int", request("1", "2147483648"), "invalid_params", {}},
        {"blank plug-in", request("1", "1", "  \n"), "invalid_params", {}},
        {"other mode", with(request(), "mode", "in_place"), "unsupported_mode", {}},
        {"odd expected status", with(with(request(), "expected_slot_read_status", "maybe"), "expected_plugin_identity", ""),
         "stale_target_reference", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = insertScene();
        if (c.scene) c.scene(scene);
        InsertSim sim(std::move(scene));
        // Clears what construction recorded, so the zero expected below covers the request alone.
        sim.forget();
        auto r = sim.insert(c.params);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r.value("error", ""), c.error) << r.dump();
        // The fallback is true, so a refusal that does not mention write_attempted fails.
        EXPECT_EQ(r.value("write_attempted", true), false);
        EXPECT_EQ(r.value("operation", ""), "logic_plugins.insert_verified");
        EXPECT_EQ(sim.writes(), 0u);
        EXPECT_EQ(sim.insertNames(1), (std::vector<std::string>{"Channel EQ"}));
    }
}

// A leading plus is valid in an index although a leading space is not, while the plug-in name is
// matched without regard to case or surrounding blanks.
TEST(InsertVerifiedChannel, PlusSignedIndicesAndAliasesAreAccepted) {
    InsertSim sim(insertScene());
    auto r = sim.insert(request("+1", "+1", "  compressor "));
    EXPECT_EQ(r.value("state", ""), "A") << r.dump();
}

TEST(InsertVerifiedChannel, AGoToPositionWindowLeftOpenIsClosedByItsCancel) {
    auto scene = insertScene();
    scene.ui.goToPositionFloating = true;
    scene.ui.goToPositionOpen = true;
    InsertSim sim(std::move(scene));
    auto r = sim.insert(request());
    EXPECT_EQ(r.value("state", ""), "A") << r.dump();
    EXPECT_EQ(r["select_trace"].value("go_to_position_closed", false), true);
    EXPECT_FALSE(sim.app().snapshot().ui.goToPositionOpen);
    // No Escape may be posted during the whole insert: the window goes by its own button and the
    // slot's menu by the successful pick.
    EXPECT_TRUE(sim.escapesToProcess.empty());
}

TEST(InsertVerifiedChannel, AGoToPositionWindowWithoutButtonsGetsEscapeAtLogicProOnly) {
    auto scene = insertScene();
    scene.ui.goToPositionFloating = true;
    scene.ui.goToPositionOpen = true;
    InsertSim sim(std::move(scene));
    // With both buttons gone the only way left to close the window is a key, which brings out the
    // Escape fallback.
    sim.app().vanish("gotoposition/cancel");
    sim.app().vanish("gotoposition/close");
    auto r = sim.insert(request());
    EXPECT_EQ(r["select_trace"].value("go_to_position_closed", false), true) << r.dump();
    // Exactly one Escape, addressed to the simulated application's process; a second could close
    // something else there.
    ASSERT_EQ(sim.escapesToProcess.size(), 1u);
    EXPECT_EQ(sim.escapesToProcess.front(), sim.app().pid());
    EXPECT_EQ(sim.escapeTargets(), std::vector<std::string>{"logic"}) << "never at the tap";
    EXPECT_FALSE(sim.app().snapshot().ui.goToPositionOpen);
    EXPECT_EQ(r.value("state", ""), "A");
}

TEST(InsertVerifiedChannel, AMenuFarFromTheSlotIsASetupFailureClosedByEscape) {
    auto scene = insertScene();
    scene.mixer.insertPopup.fault = simlogic::InsertPopupFault::farMenu;
    InsertSim sim(std::move(scene));
    auto r = sim.insert(request());
    EXPECT_EQ(r.value("error", ""), "insert_setup_failed") << r.dump();
    EXPECT_EQ(r.value("setup_stage", ""), "slot_popup_not_anchored_to_target_slot");
    // Opening the slot's menu already counts as an attempted write, although nothing was picked
    // and the strip is unchanged.
    EXPECT_EQ(r.value("write_attempted", false), true);
    EXPECT_EQ(r["select_trace"].value("slot_popup_anchor_verified", true), false);
    EXPECT_EQ(sim.escapesToProcess, std::vector<std::int32_t>{sim.app().pid()});
    EXPECT_EQ(sim.escapeTargets(), std::vector<std::string>{"logic"}) << "the menu closed by Escape to Logic Pro only";
    // The menu must not stay open after the failure, or it would be in the way of the next
    // operation.
    EXPECT_FALSE(sim.app().snapshot().mixer.insertPopup.openOn.has_value());
    EXPECT_EQ(sim.insertNames(1), (std::vector<std::string>{"Channel EQ"}));
}

// Each fault breaks a different step, and the error tells which: selecting the track, opening the
// menu, checking its position, or reading back the mount. The expected strip is the one left after
// any rollback.
TEST(InsertVerifiedChannel, IgnoredWritesNeverAnswerStateA) {
    struct Case {
        const char* name;
        simlogic::InsertPopupFault fault;
        bool ignoreSelection;
        const char* error;
        std::vector<std::string> after;
        const char* stage = "";
    };
    const std::vector<Case> cases{
        {"pick without effect", simlogic::InsertPopupFault::noMount, false, "operation_timeout", {"Channel EQ"}},
        {"late mount", simlogic::InsertPopupFault::late, false, "operation_timeout", {"Channel EQ"}},
        {"selection write ignored", simlogic::InsertPopupFault::none, true, "track_selection_failed", {"Channel EQ"}},
        // A stray mount is undone through the Edit menu's Undo of the insert.
        {"mount at another slot", simlogic::InsertPopupFault::otherSlot, false, "insert_landed_at_different_slot",
         {"Channel EQ"}},
        {"another plug-in", simlogic::InsertPopupFault::otherPlugin, false, "insert_not_ax_automatable",
         {"Channel EQ"}},
        {"no menu", simlogic::InsertPopupFault::noMenu, false, "insert_setup_failed", {"Channel EQ"},
         "slot_popup_menu_not_found"},
        // The slot the menu was opened from is gone, so the menu cannot be shown to sit beside it.
        {"slot replaced while open", simlogic::InsertPopupFault::slotReplaced, false, "insert_setup_failed",
         {"Channel EQ"}, "slot_popup_not_anchored_to_target_slot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = insertScene();
        scene.mixer.insertPopup.fault = c.fault;
        InsertSim sim(std::move(scene));
        // Selection is blocked on every route listed here, the rail's selected children, the
        // header's selected attribute and a press on the header; leaving one working could let the
        // insert go ahead.
        if (c.ignoreSelection) {
            // The id is read from the running application because the scene was moved into it
            // above.
            const std::string header = "track/" + std::to_string(sim.app().snapshot().tracks[1].id);
            sim.app().ignoreAction("rail", "set:AXSelectedChildren");
            sim.app().ignoreAction(header, "set:AXSelected");
            sim.app().ignoreAction(header, "AXPress");
        }
        auto r = sim.insert(request());
        ASSERT_TRUE(r.is_object());
        EXPECT_NE(r.value("state", ""), "A") << r.dump();
        EXPECT_EQ(r.value("error", ""), c.error) << r.dump();
        // Cases without a stage expect the empty fallback, so a setup_stage turning up in some
        // other kind of failure is caught as well.
        EXPECT_EQ(r.value("setup_stage", ""), c.stage);
        sim.time->sleep(3'000'000); // a late mount lands after the answer, never in it
        // The late case ends with two plug-ins, the Channel EQ plus the mount that arrived after
        // the timeout answer. The other cases end with one.
        EXPECT_EQ(sim.insertNames(1).size(), c.after.size() + (c.fault == simlogic::InsertPopupFault::late ? 1 : 0));
        if (c.fault != simlogic::InsertPopupFault::late) {
            EXPECT_EQ(sim.insertNames(1), c.after);
        }
    }
}

TEST(InsertVerifiedChannel, AStrayMountIsUndoneOnlyWhileOurInsertIsOnTopOfTheUndoHistory) {
    struct Case {
        const char* name;
        simlogic::UndoFault undoFault;
        bool succeeded;
        const char* lastClick;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases{
        {"our insert on top", simlogic::UndoFault::none, true, "ok", {"Channel EQ"}},
        {"another action on top", simlogic::UndoFault::otherAction, false, "not_ours", {"Compressor", "Channel EQ"}},
        {"an Undo without effect", simlogic::UndoFault::noEffect, false, "ok", {"Compressor", "Channel EQ"}},
        {"no Undo item", simlogic::UndoFault::missing, false, "missing", {"Compressor", "Channel EQ"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = insertScene();
        // The mount lands at slot 0 in front of the Channel EQ, so a stray that stays gives
        // Compressor, then Channel EQ.
        scene.mixer.insertPopup.fault = simlogic::InsertPopupFault::otherSlot;
        scene.menus.undoFault = c.undoFault;
        InsertSim sim(std::move(scene));
        auto r = sim.insert(request());
        EXPECT_EQ(r.value("error", ""), "insert_landed_at_different_slot") << r.dump();
        EXPECT_EQ(r.value("observed_slot", -1), 0) << r.dump();
        // The fallback is the opposite of the expected value, so a missing member fails either
        // way.
        EXPECT_EQ(r.value("rollback_succeeded", !c.succeeded), c.succeeded);
        EXPECT_EQ(r.value("rollback_last_click", ""), c.lastClick);
        // Advice for recovering by hand appears only while the stray is still mounted.
        EXPECT_EQ(r.contains("recovery_action"), !c.succeeded);
        if (!c.succeeded) {
            EXPECT_NE(r.value("recovery_action", "").find("remains mounted at slot 0"), std::string::npos);
        }
        EXPECT_EQ(sim.insertNames(1), c.after);
        // Never a blind Command-Z.
        for (const auto& key : sim.keysReceived()) EXPECT_EQ(key.rfind("key 6 ", 0), std::string::npos) << key;
    }
}

// The user's own Channel EQ insert is next on the undo history, under the same title as the stray's,
// and the strip reads as before for 2 s after the stray's Undo: one Undo, and the user's plug-in stays.
TEST(InsertVerifiedChannel, AStrayUndoneBehindALaggingReadLeavesTheUsersEarlierInsert) {
    auto scene = insertScene();
    // Copied now because the scene is moved into the simulator before the test ends, and the mount
    // record below needs the id.
    const auto keys = scene.tracks[1].id;
    scene.mixer.insertPopup.fault = simlogic::InsertPopupFault::otherPlugin;
    // Two seconds is longer than the roughly 1.5 s for which the rollback watches the strip after
    // an Undo, so the removal cannot be seen in time.
    scene.mixer.insertPopup.readLag = 2.0;
    scene.menus.undo = {"Insert Plug-in in Channel Strip"};
    // Ties the history entry above to the Channel EQ at slot 0. Without this record a wrong second
    // Undo would have no mount to take away and the test could not notice it.
    scene.mixer.insertPopup.mounted = {{0, keys, 0, "Channel EQ"}};
    InsertSim sim(std::move(scene));
    auto r = sim.insert(request());
    // The stray is in fact gone, but the rollback could not confirm it within its watch, so it has
    // to report failure and not press again.
    EXPECT_EQ(r.value("error", ""), "rollback_failed") << r.dump();
    EXPECT_EQ(r.value("rollback_attempted", false), true);
    EXPECT_EQ(r.value("rollback_succeeded", true), false);
    EXPECT_EQ(r["select_trace"].value("stray_mount_name", ""), "Gain");
    EXPECT_EQ(sim.presses("menubar/Edit/menu/Undo"), 1u);
    sim.time->sleep(3'000'000);
    EXPECT_EQ(sim.insertNames(1), (std::vector<std::string>{"Channel EQ"}));
    // The stray's mount made the history two entries long and the single Undo took one off, which
    // leaves the user's entry.
    EXPECT_EQ(sim.app().snapshot().menus.undo, (std::vector<std::string>{"Insert Plug-in in Channel Strip"}));
}

// Permission to write is asked twice, before the slot is pressed and again before the plug-in is
// picked. With 0 the first check refuses and no menu opens; with 1 the menu opens, the second
// check refuses and the menu has to be cancelled.
TEST(InsertVerifiedChannel, ARequestThatMayNoLongerWriteOpensNothingAndPicksNothing) {
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(allowed == 0 ? "before the slot press" : "before the pick");
        InsertSim sim(insertScene());
        sim.writeChecksLeft = allowed;
        auto r = sim.insert(request());
        EXPECT_EQ(r.value("error", ""), "insert_setup_failed") << r.dump();
        EXPECT_EQ(r.value("setup_stage", ""), "operation_may_no_longer_write");
        // The fallback !allowed is true for 0 and false for 1, each the opposite of what is
        // expected, so the member must be present.
        EXPECT_EQ(r.value("write_attempted", !allowed), allowed == 1);
        EXPECT_EQ(r["select_trace"].contains("slot_popup_open_action"), allowed == 1);
        EXPECT_EQ(r["select_trace"].value("slot_popup_cancel_attempted", false), allowed == 1);
        EXPECT_FALSE(sim.app().snapshot().mixer.insertPopup.openOn.has_value());
        // Gives a delayed mount time to show up before the strip is declared unchanged.
        sim.time->sleep(3'000'000);
        EXPECT_EQ(sim.insertNames(1), (std::vector<std::string>{"Channel EQ"}));
    }
}

TEST(InsertVerifiedChannel, WithoutAnyHandlerServicesTheRowRefusesWithNothingPressed) {
    InsertSim sim(insertScene());
    // Takes the place of the handler the constructor installed, so the request reaches a row with
    // neither services nor hooks.
    sim.channel->installHandler("plugin.insert_verified", I::insertVerifiedRow(nullptr, nullptr));
    sim.forget();
    auto r = sim.insert(request());
    EXPECT_EQ(r.value("write_attempted", true), false) << r.dump();
    EXPECT_EQ(sim.writes(), 0u);
}

// A scene file must survive loading, dumping and loading again without losing the popup and window
// settings, and bad values must be refused with a message, not ignored.
TEST(InsertVerifiedScene, ThePopupAndGoToPositionMembersRoundTripAndRefuseUnknowns) {
    const std::string scene = R"({"tracks": [{"name": "Bass", "type": "audio"}],
        "mixer": {"strips": [{"track": "Bass", "inserts": [{"name": "Gain"}]}],
                  "insertPopup": {"customAction": false, "mountDelay": 0.5, "fault": "other_slot", "otherSlot": 0,
                                  "readLag": 2}},
        "goToPosition": {"form": "floating", "open": true}})";
    auto model = simlogic::loadScene(scene);
    ASSERT_TRUE(model.has_value()) << model.error().message;
    EXPECT_FALSE(model->mixer.insertPopup.customAction);
    EXPECT_EQ(model->mixer.insertPopup.fault, simlogic::InsertPopupFault::otherSlot);
    EXPECT_TRUE(model->ui.goToPositionFloating);
    // The second load reads the dump of the first, so a member the dumper forgot would come back
    // as its default and fail the checks below.
    auto again = simlogic::loadScene(simlogic::dumpScene(*model));
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->mixer.insertPopup.mountDelay, 0.5);
    EXPECT_EQ(again->mixer.insertPopup.fault, simlogic::InsertPopupFault::otherSlot);
    EXPECT_EQ(again->mixer.insertPopup.readLag, 2);
    EXPECT_TRUE(again->ui.goToPositionOpen);

    // One sample for each kind of refusal: an unknown fault name, an unknown member, a negative
    // lag and an unknown window form.
    for (const char* bad : {R"({"mixer": {"insertPopup": {"fault": "sometimes"}}})",
                            R"({"mixer": {"insertPopup": {"colour": 1}}})", R"({"mixer": {"insertPopup": {"readLag": -1}}})", R"({"goToPosition": {"form": "sheet"}})"}) {
        SCOPED_TRACE(bad);
        auto refused = simlogic::loadScene(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_FALSE(refused.error().message.empty());
    }
}

} // namespace
} // namespace corvane::pluginstest
