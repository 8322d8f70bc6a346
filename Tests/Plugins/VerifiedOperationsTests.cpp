// The four verified parameter operations end to end over a simulated Logic Pro, bound as the
// Accessibility channel's rows bind them: the driver's track binding, selection and inventory, the
// acquisition, the live value routes and the completion. A read never selects or writes and closes
// only the editor it opened; a write that did not land is never State A; nothing is pressed before
// the refusals that come first.

#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Plugins/VerifiedOperationsFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::pluginstest {
namespace {

using simlogic::PluginSliderWrites;

// Log entries end in the action's name, so the suffix "AXPress" counts presses on any element,
// while a longer one such as "/open AXPress" picks out one kind of button.
std::size_t countEnding(const std::vector<std::string>& actions, const std::string& suffix) {
    std::size_t n = 0;
    for (const auto& a : actions)
        n += a.ends_with(suffix) ? 1 : 0;
    return n;
}

TEST(VerifiedParamRead, AThresholdReadOpensAndClosesItsOwnEditorAndSelectsNothing) {
    VerifiedOperationsSim sim;
    const auto selected = sim.selection();
    // Starts as true, so the expectation below also fails if the call never sets it.
    bool isError = true;
    auto j = sim.getParam(verifiedReadParams(), &isError);
    EXPECT_FALSE(isError);
    EXPECT_EQ(j["state"], "A") << j.dump();
    // The scene's slider runs from 0 to 100 raw and shows percent, so the value 30 answers as 30.0
    // and "30 %".
    EXPECT_EQ(j["observed_raw"], 30.0);
    EXPECT_EQ(j["observed_display"], "30 %");
    EXPECT_EQ(j["parameter_read_status"], "read");
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(j["opener_action_attempted"], true);
    EXPECT_EQ(j["editor_close_observed"], true);
    EXPECT_EQ(sim.editorCount(), 0u) << "the editor the read opened is closed";
    EXPECT_EQ(sim.selection(), selected) << "a read selects nothing";
    // Stepping a slider up and back down would leave its value unchanged, so the log is checked
    // for steps as well as the model for its value.
    EXPECT_EQ(countEnding(*sim.actions, "AXIncrement") + countEnding(*sim.actions, "AXDecrement"), 0u);
    EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
}

// The channel's own rows, bound as production binds them: each read answers from the editor.
TEST(VerifiedParameterRows, TheReadRowsAnswerThroughTheLiveRoutes) {
    VerifiedOperationsSim sim;
    // The three requests cover a slider parameter, the limiter's checkbox and the Channel EQ's
    // bands. They go through the router by operation name instead of the fixture's bindings, so a
    // row bound to the wrong route would show here.
    const std::vector<std::pair<std::string, ChannelParams>> rows{
        {"plugin.get_param_verified", verifiedReadParams()},
        {"plugin.get_param_verified", verifiedReadParams("limiter_on")},
        {"plugin.get_channel_eq_state_verified", verifiedEQReadParams()}};
    for (const auto& [operation, params] : rows) {
        // The Channel EQ request has no `param` key, and `at` would throw on it.
        SCOPED_TRACE(operation + " " + params.at("plugin") + " " +
                     (params.contains("param") ? params.at("param") : ""));
        auto result = sim.router->route(operation, params);
        auto j = json::parse(result.text, nullptr, false);
        ASSERT_TRUE(j.is_object()) << result.text;
        EXPECT_TRUE(result.isSuccess()) << result.text;
        EXPECT_EQ(j["state"], "A") << result.text;
        // `value` supplies the default when the answer has no error key, as a State A answer is
        // expected to.
        EXPECT_NE(j.value("error", ""), "unsupported_param_readback") << result.text;
        EXPECT_EQ(sim.editorCount(), 0u);
    }
}

TEST(VerifiedParamRead, AnEditorAlreadyOpenIsReadAndLeftOpen) {
    VerifiedOperationsSim sim;
    sim.openEditor(1);
    // The helper's own assertions do not end this test, so the open editor is confirmed before the
    // read relies on it.
    ASSERT_EQ(sim.editorCount(), 1u);
    auto j = sim.getParam(verifiedReadParams());
    EXPECT_EQ(j["state"], "A") << j.dump();
    EXPECT_EQ(j["observed_raw"], 30.0);
    EXPECT_EQ(j["opener_action_attempted"], false);
    EXPECT_EQ(sim.editorCount(), 1u) << "an editor the read did not open stays open";
    // The helper cleared the log after its own press, so any press counted here would be the
    // read's.
    EXPECT_EQ(countEnding(*sim.actions, "AXPress"), 0u) << "nothing was pressed";
}

TEST(VerifiedParamRead, AValueThatIsNotStableOrAContextThatEndsGivesNoValue) {
    struct Case {
        const char* name;
        std::function<void(VerifiedOperationsSim&)> arrange;
        const char* error;
        // True when the refusal must come before the opener. The other rows get as far as opening
        // the editor and so also say what becomes of it.
        bool pressesNothing;
    };
    const std::vector<Case> cases{
        {"jitter between the two readings",
         [](VerifiedOperationsSim& s) {
             // With jitter the value moves between readings although nobody writes it, so no
             // reading can be confirmed by a second one.
             s.mutatePlugin(0, 1, [](simlogic::SimPlugin& p) { p.sliders["Threshold"].jitter = 0.5; });
         },
         "readback_unavailable", false},
        {"a modal dialog",
         [](VerifiedOperationsSim& s) {
             simlogic::Dialog dialog;
             dialog.title = "Save changes?";
             dialog.buttons = {"Save", "Cancel"};
             dialog.defaultButton = "Save";
             s.app().showDialog(dialog);
         },
         "readback_unavailable", true},
        {"the project switched once the editor opened",
         [](VerifiedOperationsSim& s) {
             *s.afterAction = [&s](const std::string& entry) {
                 // Waiting for the opener's press puts the switch after the checks made before
                 // opening. Switching the project earlier would test the refusal at the start
                 // instead.
                 if (!entry.ends_with("/open AXPress"))
                     return;
                 s.app().mutate(
                     [](simlogic::Model& m) { m.project.path = "/tmp/corvane-verified-tests/Other.logicx"; });
             };
         },
         "project_identity_mismatch", false},
    };
    // The hook set by the last row captures the simulation by reference, so each row builds its
    // own simulation and finishes with it before the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        c.arrange(sim);
        bool isError = false;
        auto j = sim.getParam(verifiedReadParams(), &isError);
        EXPECT_TRUE(isError);
        EXPECT_EQ(j["state"], "C") << j.dump();
        EXPECT_EQ(j["error"], c.error) << j.dump();
        EXPECT_FALSE(j.contains("observed_raw")) << "no value is answered";
        EXPECT_EQ(j["write_attempted"], false);
        if (c.pressesNothing) {
            EXPECT_TRUE(sim.actions->empty()) << "nothing was pressed";
        } else if (j["error"] == "project_identity_mismatch") {
            // Another project's window is no longer the read's to close: it is left, and said so.
            EXPECT_EQ(sim.editorCount(), 1u);
            EXPECT_EQ(j["editor_cleanup_unobserved"], true) << j.dump();
            EXPECT_EQ(j["editor_close_attempted"], false);
        } else {
            // The jitter row ends here: the value is refused, but the project is still the read's
            // own, so its editor is closed.
            EXPECT_EQ(sim.editorCount(), 0u) << "the editor the read opened is closed";
        }
    }
}

// A read nested in a verified saga, under the saga's lease, whose editor does not come up after the
// first press: once its gate was taken over, its deadline passed or its cancellation was asked, it
// presses nothing more and answers no value, instead of trying the slot's other openers while it
// holds the verified gate.
TEST(VerifiedParamRead, ASagasReadThatMayNoLongerActStopsPressingTheSlot) {
    using Request = corvane::testsupport::GateHoldingRequest;
    struct Case {
        const char* name;
        std::function<void(Request&)> change;
    };
    // The three rows end the request's right to act in different ways, and all must give the same
    // answer.
    const std::vector<Case> cases{
        {"the saga's gate was taken over", [](Request& r) { r.takeOverLease(); }},
        {"the deadline passed", [](Request& r) { r.reachDeadline(); }},
        {"the saga's cancellation was asked", [](Request& r) { r.requestCancellation(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        // The press is accepted but no editor appears, which is the situation in which a read
        // would go on to the slot's next opener.
        sim.app().mutate([](simlogic::Model& m) { m.mixer.editorBehaviour.openNever = true; });
        // Locals are destroyed in reverse order, so the binding ends before the lease and the
        // lease before the gate it was made from. Keep this order.
        VerifiedOpGate gate;
        auto lease = VerifiedPluginSagaLease::make(gate);
        ASSERT_TRUE(lease);
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        Request request;
        *sim.afterAction = [&](const std::string& entry) {
            // The change comes after the first press has been sent, so the read starts with every
            // right to act and loses it while waiting for the editor.
            if (entry.ends_with("AXPress")) c.change(request);
        };
        bool isError = false;
        auto j = sim.getParam(verifiedReadParams(), &isError);
        // A second opener would add another AXPress entry, so a count of one shows that the read
        // stopped rather than failed after trying them all.
        EXPECT_EQ(countEnding(*sim.actions, "AXPress"), 1u) << "only the first opener was pressed";
        EXPECT_TRUE(isError);
        EXPECT_EQ(j["state"], "C") << j.dump();
        EXPECT_EQ(j["error"], "project_identity_mismatch") << j.dump();
        EXPECT_EQ(j["what_was_observed"],
                  "the acquired target/project context ended during parameter acquisition or cleanup");
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_FALSE(j.contains("observed_raw")) << "no value is answered";
        EXPECT_EQ(j["opener_action_attempted"], true);
        // An opener was pressed and no editor was seen, so the answer cannot claim a cleanup,
        // although the model confirms that no editor is open.
        EXPECT_EQ(j["editor_cleanup_unobserved"], true) << j.dump();
        EXPECT_EQ(sim.editorCount(), 0u);
    }
}

TEST(VerifiedParamWrite, AThresholdWriteSelectsTheTrackAndLandsInTheModel) {
    VerifiedOperationsSim sim;
    bool isError = true;
    // The scene starts with Bass selected and Threshold at 30, so both the selection and the value
    // have to change for this write to pass.
    auto j = sim.setParam(verifiedWriteParams("42"), &isError);
    EXPECT_FALSE(isError);
    EXPECT_EQ(j["state"], "A") << j.dump();
    // The value is on the slider's own scale of 0 to 100: a request for "42" answers 42.0 and not
    // 0.42.
    EXPECT_EQ(j["observed_normalized"], 42.0);
    EXPECT_EQ(j["observed_display"], "42 %");
    EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 42.0);
    EXPECT_EQ(sim.selection(), (std::vector<bool>{true, false})) << "the write selected its track";
    EXPECT_EQ(sim.editorCount(), 0u);
}

// Writes that Logic Pro refuses, ignores or rounds: never State A, the before value standing or
// written back only from an after-state that was read.
TEST(VerifiedParamWrite, AWriteThatDidNotLandIsNeverStateA) {
    struct Case {
        const char* name;
        PluginSliderWrites writes;
        double quantum;
        const char* error;
        // Tells apart rows that end at the same value. All three finish at 30, the first two
        // because the slider never moved and the last because the old value was written back.
        bool rollbackAttempted;
        double finalValue;
    };
    // In the last row 42 is not a multiple of 5, so the slider settles on another value and the
    // readback differs. The before value 30 is a multiple of 5, so the rollback can land on it
    // exactly.
    const std::vector<Case> cases{
        {"AXValue refused", PluginSliderWrites::refuse, 1, "ax_write_failed", false, 30},
        // The slider still reads its before value: there is nothing to write back.
        {"AXValue without effect", PluginSliderWrites::ignore, 1, "readback_mismatch", false, 30},
        {"quantised beyond the tolerance", PluginSliderWrites::quantise, 5, "readback_mismatch", true, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        // The whole slider behaviour is replaced while the parameter's value stays at 30, so the
        // before value is the same in every row.
        sim.mutatePlugin(0, 1, [&](simlogic::SimPlugin& p) {
            p.sliders["Threshold"] = verifiedThresholdSlider(c.writes, c.quantum);
        });
        bool isError = false;
        auto j = sim.setParam(verifiedWriteParams("42"), &isError);
        EXPECT_TRUE(isError);
        EXPECT_EQ(j["state"], "C") << j.dump();
        EXPECT_EQ(j["error"], c.error) << j.dump();
        EXPECT_EQ(j["write_attempted"], true);
        EXPECT_EQ(j["rollback_attempted"], c.rollbackAttempted) << j.dump();
        EXPECT_EQ(sim.parameter(0, 1, "Threshold"), c.finalValue);
        EXPECT_EQ(sim.editorCount(), 0u) << "the editor the write opened is closed";
    }
}

TEST(VerifiedParamWrite, AWriteWhoseGateWasReclaimedChangesNoSelection) {
    VerifiedOperationsSim sim;
    const auto selected = sim.selection();
    // If Vocal were selected already, a selection made by mistake would change nothing and the
    // test would pass without proving anything.
    ASSERT_EQ(selected, (std::vector<bool>{false, true}));
    OperationTraceContext::Fields fields;
    // The trace context answers that the request no longer owns its gate. It stays bound until the
    // end of the test, so the write meets this answer from its first check on.
    fields.ownsGate = [] { return false; };
    OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
    bool isError = false;
    auto j = sim.setParam(verifiedWriteParams("42"), &isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(j["state"], "C") << j.dump();
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(sim.selection(), selected) << "the selection stayed where the user left it";
    EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
    EXPECT_EQ(sim.editorCount(), 0u);
}

TEST(VerifiedParamWrite, RequestsRefusedBeforeAnythingIsPressed) {
    struct Case {
        const char* name;
        ChannelParams params;
        std::function<void(VerifiedOperationsSim&)> arrange;
        const char* error;
    };
    // The parameters are taken by value, so each row changes its own copy of the request.
    auto with = [](ChannelParams p, const std::string& key, const std::string& value) {
        p[key] = value;
        return p;
    };
    auto without = [](ChannelParams p, const std::string& key) {
        p.erase(key);
        return p;
    };
    // An empty `arrange` leaves the scene as it is. "140" lies above the slider's maximum of 100,
    // and 0.5 is neither of a checkbox's two states.
    const std::vector<Case> cases{
        {"a wrong mode", with(verifiedWriteParams("42"), "mode", "direct"), {}, "unsupported_mode"},
        {"another project in front", verifiedWriteParams("42"),
         [](VerifiedOperationsSim& s) { s.frontDocument = "/tmp/corvane-verified-tests/Other.logicx"; },
         "project_identity_mismatch"},
        {"out of range", verifiedWriteParams("140"), {}, "invalid_params"},
        {"limiter at 0.5", verifiedWriteParams("0.5", "limiter_on"), {}, "invalid_params"},
        {"a second editor of the plug-in open on the track", verifiedWriteParams("42"),
         [](VerifiedOperationsSim& s) {
             // Vocal's Gain at insert 2 becomes a second Compressor, and its editor is the one
             // opened. The write is aimed at insert 1, so the open editor belongs to the wrong
             // slot.
             s.mutatePlugin(0, 2, [](simlogic::SimPlugin& p) {
                 p.name = "Compressor";
                 p.parameters = {{"Threshold", 10}};
             });
             s.openEditor(2);
         },
         "duplicate_plugin_editor_already_open"},
        {"an ambiguous track name", with(verifiedWriteParams("42"), "expected_track_name", "Vocal"),
         [](VerifiedOperationsSim& s) {
             // Both tracks are now called Vocal, so the expected name no longer points to a single
             // track, even though the request also gives an index.
             s.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Vocal"; });
         },
         "ambiguous_target_name"},
        {"an empty mode", without(verifiedWriteParams("42"), "mode"), {}, "unsupported_mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        if (c.arrange)
            c.arrange(sim);
        // Taken after the arrangement, because the duplicate-editor row starts with one editor
        // open and a refusal must leave that one open too.
        const auto editors = sim.editorCount();
        const auto selected = sim.selection();
        bool isError = false;
        auto j = sim.setParam(c.params, &isError);
        EXPECT_TRUE(isError);
        EXPECT_EQ(j["error"], c.error) << j.dump();
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_TRUE(sim.actions->empty()) << "pressed: " << sim.actions->front();
        EXPECT_EQ(sim.editorCount(), editors);
        EXPECT_EQ(sim.selection(), selected) << "a refused write leaves the selection alone";
        EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
        // The action log covers the two accessibility action entries alone, so events sent to the
        // application are checked separately.
        EXPECT_TRUE(sim.app().receivedEvents().empty());
    }
}

// Writes the driver refuses by the track's selection, the Mixer and the strip's inserts, before
// any editor is opened: each with its code and its observation, nothing pressed, the value
// unchanged.
TEST(VerifiedParamWrite, TheDriverRefusesByTheStripBeforeOpeningAnEditor) {
    struct Case {
        const char* name;
        // Kept as text because it goes straight into the request, where all parameters are
        // strings.
        std::string insert;
        std::function<void(VerifiedOperationsSim&)> arrange;
        const char* error;
        const char* observed;
    };
    // Vocal holds plug-ins at inserts 0, 1 and 2, and the free slot below them makes four. So
    // insert 3 exists but is empty, while insert 9 is out of range. In the unreadable row the
    // target itself is readable, and its neighbour at insert 2 is enough to refuse the write.
    const std::vector<Case> cases{
        {"no Mixer shown", "1",
         [](VerifiedOperationsSim& s) { s.app().mutate([](simlogic::Model& m) { m.windows.mixer = false; }); },
         "incomplete_inventory", "mixer area was not locatable"},
        {"the insert below the last plug-in", "3", {}, "incomplete_inventory",
         "insert 3 is empty \u2014 no plugin to write into"},
        {"an insert beyond the strip", "9", {}, "incomplete_inventory", "insert 9 is out of range (4 slots)"},
        {"another plug-in in the insert", "2", {}, "target_plugin_mismatch", "insert 2 contains 'Gain'"},
        {"an unreadable slot beside the target", "1",
         [](VerifiedOperationsSim& s) { s.mutatePlugin(0, 2, [](simlogic::SimPlugin& p) { p.genericLabel = true; }); },
         "incomplete_inventory", "one or more insert slots are unreadable (complete:false)"},
        {"a selection that never shows", "1",
         [](VerifiedOperationsSim& s) {
             // The model is told to ignore selection in the rail, so the driver finds the track
             // unselected when it reads the selection back.
             s.app().mutate([](simlogic::Model& m) {
                 m.mixer.selectionFollow.enabled = true;
                 m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored;
             });
         },
         "track_selection_failed", "track 0 selection could not be verified via AXSelected readback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        if (c.arrange)
            c.arrange(sim);
        auto params = verifiedWriteParams("42");
        params["insert"] = c.insert;
        bool isError = false;
        auto j = sim.setParam(params, &isError);
        EXPECT_TRUE(isError);
        EXPECT_EQ(j["error"], c.error) << j.dump();
        EXPECT_EQ(j["what_was_observed"], c.observed) << j.dump();
        EXPECT_EQ(j["write_attempted"], false);
        // Only presses are ruled out here. The selection is not compared, since the driver may
        // already have selected the track when the strip refuses the write.
        EXPECT_EQ(countEnding(*sim.actions, "AXPress"), 0u) << "nothing was pressed";
        EXPECT_EQ(sim.editorCount(), 0u);
        EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
    }
}

TEST(VerifiedParamWrite, TheLimiterCheckboxIsPressedOnceAndTheEditorViewComesBack) {
    VerifiedOperationsSim sim;
    auto before = sim.app().snapshot();
    bool isError = true;
    auto j = sim.setParam(verifiedWriteParams("1", "limiter_on"), &isError);
    EXPECT_FALSE(isError);
    EXPECT_EQ(j["state"], "A") << j.dump();
    // Presses are counted by the "/controlsview/" part of the key, which leaves out the presses
    // that open the editor, switch its view and close it.
    std::size_t checkboxPresses = 0;
    for (const auto& a : *sim.actions)
        checkboxPresses += a.find("/controlsview/") != std::string::npos && a.ends_with("AXPress") ? 1 : 0;
    EXPECT_EQ(checkboxPresses, 1u) << ::testing::PrintToString(*sim.actions);
    auto after = sim.app().snapshot();
    // The Controls-view state is kept per track id and insert index, so this key picks out Vocal's
    // Compressor.
    const simlogic::InsertKey vocalCompressor{sim.trackId(0), 1};
    EXPECT_FALSE(after.mixer.controlsView.controls.contains(vocalCompressor))
        << "the window is back in the editor view";
    // Asserted first, because `at` on the next line would throw if the Controls view had never
    // been shown for this insert.
    ASSERT_TRUE(after.mixer.controlsView.values.contains(vocalCompressor));
    EXPECT_EQ(after.mixer.controlsView.values.at(vocalCompressor).at("Limiter On"), 1.0);
    EXPECT_EQ(sim.editorCount(), 0u);
}

TEST(VerifiedParamWrite, AnIgnoredCheckboxPressIsNeverStateA) {
    VerifiedOperationsSim sim;
    // The press is delivered and logged but the checkbox keeps its state, so only a readback can
    // tell that the write failed.
    sim.app().mutate([](simlogic::Model& m) { m.mixer.controlsView.faults.pressIgnored = true; });
    bool isError = false;
    auto j = sim.setParam(verifiedWriteParams("1", "limiter_on"), &isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(j["state"], "C") << j.dump();
    // The press was sent, so the answer must report an attempt even though nothing changed.
    EXPECT_EQ(j["write_attempted"], true);
    std::size_t checkboxPresses = 0;
    for (const auto& a : *sim.actions)
        checkboxPresses += a.find("/controlsview/") != std::string::npos && a.ends_with("AXPress") ? 1 : 0;
    // A checkbox toggles, so pressing again after a press that landed late would undo it. One
    // press and an honest failure is the rule.
    EXPECT_EQ(checkboxPresses, 1u) << "an ignored press is not pressed again";
}

TEST(VerifiedEQState, EightBandsThroughTheControlsViewWithTheViewRestored) {
    VerifiedOperationsSim sim;
    auto j = sim.getEQState(verifiedEQReadParams());
    EXPECT_EQ(j["state"], "A") << j.dump();
    EXPECT_EQ(j["complete"], true);
    ASSERT_TRUE(j["bands"].is_array()) << j.dump();
    // The scene's Channel EQ declares a single parameter, so the eight bands come from the
    // Controls view and not from the parameters listed in the scene.
    EXPECT_EQ(j["bands"].size(), 8u);
    EXPECT_EQ(j["write_attempted"], false);
    auto after = sim.app().snapshot();
    // Checks the map for all inserts, so no window of any plug-in is left in the Controls view.
    EXPECT_TRUE(after.mixer.controlsView.controls.empty()) << "the view is restored";
    EXPECT_EQ(sim.editorCount(), 0u) << "the editor is closed";
}

TEST(VerifiedEQState, WithoutAViewSwitcherTheViewIsNotConfirmed) {
    VerifiedOperationsSim sim;
    // With no switcher in the editor's window, the read has no way into the Controls view, where
    // the bands are.
    sim.app().mutate([](simlogic::Model& m) { m.mixer.controlsView.faults.switchers = 0; });
    auto j = sim.getEQState(verifiedEQReadParams());
    // Any state other than A passes. What matters is that bands, if there are some, are never
    // declared complete, and that the editor is still closed.
    EXPECT_NE(j["state"], "A") << j.dump();
    EXPECT_FALSE(j.contains("bands") && j["complete"] == true);
    EXPECT_EQ(sim.editorCount(), 0u);
}

// The Channel EQ's Peak 1 Gain as Logic Pro draws it: raw 0...480 showing -24...+24 dB.
simlogic::PluginSliderBehaviour peakGainSlider(PluginSliderWrites writes, double quantum,
                                               int stallAfter = 0) {
    // The 480 raw steps span 48 dB, so one decibel is 10 raw. Raw 240 is 0 dB, and the +3 dB the
    // test asks for is 240 + 3 * 10 = 270.
    simlogic::PluginSliderBehaviour s;
    s.min = 0;
    s.max = 480;
    s.display = {"dB", -24, 24, 1};
    s.writes = writes;
    s.quantum = quantum;
    s.stallAfter = stallAfter;
    s.step = quantum;
    return s;
}

TEST(VerifiedEQBandWrite, TheWalkArrivesInDecibelsOrIsNeverStateA) {
    // The request speaks in decibels while the slider is written in raw values, so the operation
    // has to find its way to the right raw value by the display.
    ChannelParams request{{"track", "0"},
                          {"insert", "0"},
                          {"band", "Peak 1"},
                          {"parameter", "Gain"},
                          {"value", "3"},
                          {"unit", "dB"},
                          {"mode", "duplicate_applyback"},
                          {"project_expected_path", kVerifiedProject}};
    struct Case {
        const char* name;
        simlogic::PluginSliderBehaviour slider;
        const char* state;
        double finalValue;
        json rollbackSucceeded; // null: no rollback keys
    };
    // The first slider arrives at 270, which is +3 dB. The second stops at 242, only 0.2 dB above
    // the start, and the rollback cannot move it back to 240. The third never leaves 240, so there
    // is nothing to roll back.
    const std::vector<Case> cases{
        {"a slider that steps toward each write", peakGainSlider(PluginSliderWrites::unit, 10), "A", 270,
         nullptr},
        // Two steps land, then nothing moves it, not even the rollback, which says so.
        {"a slider that stalls after two steps", peakGainSlider(PluginSliderWrites::stall, 10, 2), "C", 242,
         false},
        {"a slider that ignores every write", peakGainSlider(PluginSliderWrites::ignore, 10), "C", 240,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationsSim sim;
        // The scene's Channel EQ has no "Peak 1 Gain", so the parameter is added here at its
        // centre, 0 dB, together with the row's slider.
        sim.mutatePlugin(0, 0, [&](simlogic::SimPlugin& p) {
            p.parameters["Peak 1 Gain"] = 240;
            p.sliders["Peak 1 Gain"] = c.slider;
        });
        auto j = sim.setEQBand(request);
        EXPECT_EQ(j["state"], c.state) << j.dump();
        EXPECT_EQ(sim.parameter(0, 0, "Peak 1 Gain"), c.finalValue) << j.dump();
        // `false` is a JSON value and not null, so the stalled row is compared while the two rows
        // given `nullptr` skip this check.
        if (!c.rollbackSucceeded.is_null()) {
            EXPECT_EQ(j["rollback_succeeded"], c.rollbackSucceeded) << j.dump();
        }
        // Both sides are C strings, so one is made a `std::string` to compare the text instead of
        // the pointers.
        if (std::string(c.state) == "A") {
            EXPECT_EQ(j["observed_display"], "3.0 dB");
            EXPECT_EQ(j["display_unit"], "dB");
        }
        EXPECT_EQ(sim.editorCount(), 0u);
    }
    // A new simulation keeps the log free of earlier presses, so the empty log below speaks for
    // the refused request alone.
    VerifiedOperationsSim sim;
    auto withoutUnit = request;
    withoutUnit.erase("unit");
    auto refused = sim.setEQBand(withoutUnit);
    EXPECT_EQ(refused["error"], "invalid_params") << refused.dump();
    EXPECT_TRUE(sim.actions->empty());
}

} // namespace
} // namespace corvane::pluginstest

namespace corvane::pluginstest {
namespace {

// The completion proves a Controls-view read's track, strip and insert once more after the core
// closed the editor: a track renamed meanwhile leaves the bands without a target to stand by.
TEST(VerifiedCompletion, AChannelEQReadWhoseTrackChangedBeforeTheEndIsStale) {
    VerifiedOperationsSim sim;
    *sim.afterAction = [&sim](const std::string& entry) {
        // Waiting for the close press puts the rename after the bands were read and the editor was
        // dismissed. Up to then the target held, so only a check made at the very end can notice
        // the change.
        if (!entry.ends_with("/close AXPress")) return;
        sim.app().mutate([](simlogic::Model& m) { m.tracks[0].name = "Lead"; });
    };
    auto j = sim.getEQState(verifiedEQReadParams());
    EXPECT_EQ(j["state"], "C") << j.dump();
    // The request expects "Vocal" and the track is now "Lead". The bands were read correctly, but
    // they can no longer be tied to the track the caller named, so the answer becomes an error.
    EXPECT_EQ(j["error"], "stale_target_reference") << j.dump();
    EXPECT_EQ(j["write_attempted"], false);
}

} // namespace
} // namespace corvane::pluginstest
