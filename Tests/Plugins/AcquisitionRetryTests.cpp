// The acquisition's continuation after its opener, on a simulated Logic Pro: what is recorded as
// opened by this request, the pop-up check, the view asked for and the deferred restoration; when
// the opener answered nothing, the late record of an editor that opened anyway and the refusals of
// the two censuses; the window refresher and the resolver the view switch re-proves with.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Plugins/AcquisitionFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;
using nlohmann::json;

// Most tests build a simulator, a rig over it and a request from the rig, then call one stage of
// the acquisition directly with the inputs that stage would get: a census and an opener answer, a
// window to hand over, or a view to prove. Outcomes are read from the returned JSON and error
// flag, from the request's cells, and from what the rig recorded. The request's callbacks point
// back at the rig and the rig at the simulator, so the three are made in that order, afresh for
// each case. The helper here takes the pre-open census; an unreadable list fails the test but
// still yields an empty one.
std::vector<AXElement> allPluginWindows(OpenerSim& sim) {
    auto windows = AXLogicProElements::pluginWindows(sim.logic);
    EXPECT_TRUE(windows.has_value());
    return windows.value_or(std::vector<AXElement>{});
}

TEST(AcquisitionRetry, AWindowFromTheOpenerIsRecordedOnlyWhenThisRequestOpenedIt) {
    struct Case {
        const char* name;
        bool openBefore;  // the editor was open before the opener ran
        bool withCensus;  // the pre-open census was taken
        // True when openedEditors must end as exactly the new editor; false when the entry placed
        // there beforehand must survive untouched.
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"opened by this request", false, true, true},
        {"already open before", true, true, false},
        {"no pre-open census", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        std::string key;
        // The editor opens on one side of the census or the other. Opened first, it is already
        // listed and cannot count as this request's; opened after, it is the one window the census
        // lacks.
        if (c.openBefore) key = sim.openEditor(1);
        auto before = allPluginWindows(sim);
        if (!c.openBefore) key = sim.openEditor(1);
        auto request = rig.request(1, liveRead());
        VerifiedRequestCells cells;
        // A strip element that is no editor at all stands in the list, so the final comparison can
        // tell three outcomes apart: replaced, appended to, or left alone. Recording has to
        // replace it, since the expected list holds the editor only.
        cells.openedEditors = {sim.el("mixer/strip/" + std::to_string(sim.trackId()))}; // a stale entry
        const auto stale = cells.openedEditors;
        // In the third case the editor really did open after the census was read, but the census
        // is withheld here. Without it nothing proves the window is new, so it must stay
        // unrecorded although it is still used.
        auto result = finishPluginWindowAcquisition(
            request, cells, c.withCensus ? std::optional(before) : std::nullopt, AXUIElementSendable{sim.el(key)});
        // The core's answer and its false error flag come through unchanged, whether or not the
        // window was recorded.
        EXPECT_EQ(result.first, R"({"state":"A"})");
        EXPECT_FALSE(result.second);
        ASSERT_EQ(rig.coreWindows.size(), 1u);
        EXPECT_EQ(sim.keyOf(rig.coreWindows[0]), key);
        EXPECT_EQ(cells.openedEditors, c.recorded ? std::vector<AXElement>{sim.el(key)} : stale);
        // Asserted before the call below, because calling an empty std::function throws. The
        // action is set in all three cases, so giving the view back does not depend on who opened
        // the window.
        ASSERT_TRUE(cells.deferredViewAction);
        EXPECT_EQ(rig.restores, 0) << "the restoration waits for the closing steps";
        auto restored = cells.deferredViewAction();
        ASSERT_TRUE(restored.has_value());
        EXPECT_EQ(rig.restores, 1);
        // The opener's answer is passed in as an argument, so the rig's pressing opener has no
        // part in this stage.
        EXPECT_TRUE(sim.presses().empty());
    }
}

TEST(AcquisitionRetry, TheViewAskedForFollowsTheAccessAndTheParameter) {
    struct Case {
        const char* name;
        VerifiedParameterAccess access;
        // Copied to controlsViewParameter. It is false for the Channel EQ state read, which still
        // asks for the Controls view, so the kind of access can decide the view by itself.
        bool controlsParameter;
        // Copied to controlsViewReader. Both writes set it and still get no witness, and the
        // slider read leaves it unset and gets none either; the rows with a witness are reads that
        // also have this flag.
        bool readerKind;
        PluginWindowView view;
        bool resolver;
    };
    const std::vector<Case> cases = {
        {"a slider write", VerifiedParameterAccess::write(), false, true, PluginWindowView::editor, false},
        {"a Controls-view write", VerifiedParameterAccess::write(), true, true, PluginWindowView::controls, false},
        {"a slider read", liveRead(), false, false, PluginWindowView::editor, false},
        {"a Controls-view read", liveRead(), true, true, PluginWindowView::controls, true},
        {"a Channel EQ state read", VerifiedParameterAccess::readEQState([] { return true; }), false, true,
         PluginWindowView::controls, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        const std::string key = sim.openEditor(1);
        auto request = rig.request(1, c.access);
        request.controlsViewParameter = c.controlsParameter;
        request.controlsViewReader = c.readerKind;
        VerifiedRequestCells cells;
        (void)handOverPluginWindow(request, cells, sim.el(key));
        // Exactly one switch call is expected even for a slider, whose required view is the editor
        // view; the index below relies on it.
        ASSERT_EQ(rig.switches.size(), 1u);
        const auto& call = rig.switches[0];
        EXPECT_EQ(call.required, c.view);
        EXPECT_EQ(sim.keyOf(call.request.boundWindow), key);
        // The menu wait and the structure wait are separate limits, and both are the same for
        // reads and writes, whichever view is asked for.
        EXPECT_EQ(call.request.menuAppearanceTimeout, 2.0);
        EXPECT_EQ(call.request.confirmationTimeout, 3.0);
        // Only the presence of the witness is compared here, so the callable is turned into a bool
        // first.
        EXPECT_EQ(static_cast<bool>(call.request.witness), c.resolver);
        ASSERT_TRUE(call.request.refresher);
        // The refresher looks the window up again when it is called. One editor is open, so it
        // must find the same window that was handed over.
        auto refreshed = call.request.refresher();
        ASSERT_TRUE(refreshed.has_value());
        EXPECT_EQ(sim.keyOf(*refreshed), key);
        // The switch re-proves the request's own target with the view-switch header check, and a
        // context it finds ended is the request's.
        EXPECT_FALSE(call.context.targetProof);
        EXPECT_EQ(sim.keyOf(call.context.heldWindow), key);
        // Addresses are compared, not values. If the context carried its own copy of the flag, a
        // loss noticed during the switch would not reach the request's cells.
        EXPECT_EQ(call.context.contextEnded.get(), &cells.contextEnded);
    }
}

TEST(AcquisitionRetry, APopupLeftOpenOrUnreadableRefusesBeforeTheViewSwitch) {
    struct Case {
        const char* name;
        PopupMenuState state;
        // Both accepted states lead on to the switch and the core; both refused states must stop
        // before either of them.
        bool passes;
        const char* hintStart;
    };
    const std::vector<Case> cases = {
        {"none observed", PopupMenuState::noPopupObserved(), true, ""},
        {"dismissed", PopupMenuState::dismissed(), true, ""},
        {"could not be dismissed", PopupMenuState::couldNotBeDismissed(2, 1), false, "A Logic popup menu remained"},
        {"count unavailable", PopupMenuState::windowCountUnavailable(), false, "Logic popup-menu state could not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        rig.popup = c.state;
        const std::string key = sim.openEditor(1);
        auto request = rig.request(1, liveRead());
        VerifiedRequestCells cells;
        auto result = handOverPluginWindow(request, cells, sim.el(key));
        // The probe runs once in every case, so a refusing answer is neither asked for again nor
        // waited out.
        EXPECT_EQ(rig.probes, 1);
        EXPECT_EQ(rig.switches.size(), c.passes ? 1u : 0u);
        EXPECT_EQ(rig.coreWindows.size(), c.passes ? 1u : 0u);
        // The accepted cases have no refusal body, so the checks below are for the two refused
        // states only.
        if (c.passes) continue;
        EXPECT_TRUE(result.second);
        auto body = parsed(result);
        EXPECT_EQ(body["error"], "window_open_failed");
        // The observation reads the same for a menu that stayed open and for a count that could
        // not be read. The recovery hint is what separates them, which is why its start is checked
        // per case.
        EXPECT_EQ(body["what_was_observed"], "a Logic popup menu remained open after plugin-window acquisition");
        EXPECT_EQ(body["safe_to_retry"], false);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["operation"], "plugin.set_param_verified");
        EXPECT_TRUE(body["recovery_hint"].get<std::string>().starts_with(c.hintStart)) << body["recovery_hint"];
        EXPECT_TRUE(body.contains("plugin_popup_menu_state"));
        EXPECT_EQ(body["requested_window_title"], "Vocal") << "the resolution evidence goes under it";
        EXPECT_FALSE(cells.deferredViewAction) << "no restoration without a switch";
    }
}

TEST(AcquisitionRetry, ARefusedViewSwitchCarriesItsEvidenceAndTheRestoration) {
    OpenerSim sim;
    AcquisitionRig rig(sim);
    namespace W = ControlsViewBooleanParameterWriter;
    W::ViewPreparationResult refused;
    refused.refused = W::ViewSwitchFailure::of(W::ViewSwitchFailure::Kind::viewMenuDidNotAppearBeforeDeadline);
    // The fields are attempted, confirmed, the structure observed and the entry view. This one
    // says a restoration was tried, was not confirmed, and the window still showed the Controls
    // structure instead of its editor view.
    refused.restoration = W::ViewRestoration{true, false, std::string("controls"), PluginWindowView::editor};
    rig.switchAnswer = refused;
    const std::string key = sim.openEditor(1);
    auto request = rig.request(1, VerifiedParameterAccess::write());
    VerifiedRequestCells cells;
    // The canned answer reaches the hand-over in place of a ready session, so what follows tests
    // only how a refusal is translated into the result.
    auto result = handOverPluginWindow(request, cells, sim.el(key));
    EXPECT_TRUE(result.second);
    auto body = parsed(result);
    EXPECT_EQ(body["error"], "plugin_view_not_confirmed");
    // The text names the required view. This request is a plain slider write, so it says editor
    // here, where a Controls-view parameter would make it say controls.
    EXPECT_EQ(body["what_was_attempted"], "select the plugin-window View menu item and confirm the required editor "
                                          "structure before locating its control");
    EXPECT_EQ(body["what_was_observed"], refused.refused->message());
    EXPECT_EQ(body["param"], "ratio");
    // The failure's kind becomes a fixed phase string, which callers can match without reading the
    // message.
    EXPECT_EQ(body["plugin_view_switch_phase"], "menu_never_appeared");
    EXPECT_EQ(body["plugin_view_restore_attempted"], true);
    // Follows from the unconfirmed restoration above: attempted is true, confirmed is false, so
    // the window counts as left in another view.
    EXPECT_EQ(body["plugin_view_left_changed"], true);
    EXPECT_EQ(body["safe_to_retry"], false);
    EXPECT_TRUE(rig.coreWindows.empty());
    // The refusal already carries the outcome of its restoration, so nothing is left over for the
    // closing steps.
    EXPECT_FALSE(cells.deferredViewAction);
}

TEST(AcquisitionRetry, AnOpenerThatAnsweredNothingIsExplainedWithoutAnotherPress) {
    struct Case {
        const char* name;
        VerifiedParameterAccess access;
        // May be empty, as in the case where nothing opens. It runs before the request is built
        // and can also set the rig's probe hook.
        std::function<void(OpenerSim&, AcquisitionRig&)> arrange; // after the pre-open census
        const char* error;
        const char* observedStart;
        bool safe;
        bool lateRecord; // the editor that opened anyway is recorded
        // Shows how far the explanation got: 0 means it was refused before the pop-up check, 1
        // means it went past that check or stopped there.
        int probes;
    };
    // Used by a read and a write alike, so the late record is the only expected difference between
    // those two rows: one recorded editor for the read, none for the write.
    auto openNow = [](OpenerSim& sim, AcquisitionRig&) { sim.openEditor(1); };
    const std::vector<Case> cases = {
        {"a read whose editor opened anyway", liveRead(), openNow, "window_open_failed",
         "no open plugin window titled 'Vocal' exposes the 'Ratio' control", true, true, 1},
        {"a write whose editor opened anyway: no late record", VerifiedParameterAccess::write(), openNow,
         "window_open_failed", "no open plugin window titled 'Vocal'", true, false, 1},
        {"nothing opened", liveRead(), {}, "window_open_failed", "no open plugin window", true, false, 1},
        {"a header naming another plug-in: before the pop-up check", liveRead(),
         [](OpenerSim& sim, AcquisitionRig&) {
             sim.openEditor(1);
             sim.behave([](Behaviour& b) { b.headerName = "Channel EQ"; });
         },
         "plugin_window_plugin_mismatch", "", false, false, 0},
        {"two editors", liveRead(),
         [](OpenerSim& sim, AcquisitionRig&) {
             sim.openEditor(1);
             sim.openEditor(1);
         },
         "window_identity_unresolved", "more than one plugin-editor window exposed", false, false, 1},
        {"the retry census cannot be read", liveRead(),
         [](OpenerSim& sim, AcquisitionRig& rig) {
             // The window list starts failing only when the pop-up probe runs. Everything read
             // before the probe still succeeds, and the census taken after it is the one that
             // fails, which the observed text names.
             rig.onProbe = [&sim] { sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; }); };
         },
         "window_identity_unresolved", "plugin-window acquisition could not complete the plugin-window acquisition retry census",
         false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        // Taken before the arrangement, so an editor opened there is missing from it and can be
        // recognised as new.
        auto before = allPluginWindows(sim);
        if (c.arrange) c.arrange(sim, rig);
        auto request = rig.request(1, c.access);
        VerifiedRequestCells cells;
        // Set by hand because the opener is not run in this test. The refusals that list window
        // candidates report this cell further down.
        cells.openerActionAttempted = true;
        // The last argument is the opener's empty answer, which sends the acquisition into its
        // explaining path instead of the hand-over.
        auto result = finishPluginWindowAcquisition(request, cells, before, std::nullopt);
        EXPECT_TRUE(result.second);
        auto body = parsed(result);
        EXPECT_EQ(body["error"], c.error);
        EXPECT_TRUE(body["what_was_observed"].get<std::string>().starts_with(c.observedStart))
            << body["what_was_observed"];
        EXPECT_EQ(body["safe_to_retry"], c.safe);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(rig.probes, c.probes);
        // In the first row the census was empty and one editor is listed now, so that editor is
        // recorded although the request is still refused.
        EXPECT_EQ(cells.openedEditors.size(), c.lateRecord ? 1u : 0u);
        EXPECT_TRUE(sim.presses().empty()) << "nothing is pressed on the way to the refusal";
        EXPECT_TRUE(rig.coreWindows.empty()) << "a window the census finds now is not taken over";
        // Not every refusal lists candidates, so the opener flag is checked only where the list is
        // present.
        if (body.contains("window_candidates")) {
            EXPECT_EQ(body["opener_action_attempted"], true);
        }
    }
}

TEST(AcquisitionRetry, TheRefresherAnswersOnlyASingleListedWindow) {
    struct Case {
        const char* name;
        int editors;
        bool unreadable;
        bool answers;
    };
    // The unreadable row has one editor open, so its missing answer can come only from the failed
    // read and not from the count.
    const std::vector<Case> cases = {
        {"one", 1, false, true}, {"none", 0, false, false}, {"two", 2, false, false}, {"unreadable", 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        for (int i = 0; i < c.editors; ++i) sim.openEditor(1);
        auto request = rig.request(1, liveRead());
        // The failure is switched on after the request is built, so building the request still
        // works on a readable window list.
        if (c.unreadable) sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; });
        EXPECT_EQ(refreshPluginWindow(request).has_value(), c.answers);
    }
}

TEST(AcquisitionRetry, TheResolverReprovesAReadsTargetAndChecksTheStructure) {
    struct Case {
        const char* name;
        bool write;
        bool contextCurrent;
        PluginWindowView view;
        // Three different answers of the row lookup: no value means the read failed, 0 means it
        // succeeded and found no row, 2 means rows were found. The first two both refuse.
        std::optional<std::size_t> rows;
        std::function<void(OpenerSim&)> change;
        bool answer;
        // Raised only when the target itself is lost. A context that is no longer current, or a
        // structure that does not hold, answers false and leaves it down.
        bool ended;
    };
    // The request holds the Compressor in insert 1, so giving that slot another name makes the
    // held identity stale. The read is refused for it, while the write passes because it does not
    // prove the slot again.
    auto replaceSlot = [](OpenerSim& sim) {
        sim.app().mutate([t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
    };
    // With two editors listed the held window is no longer the single match, which a read treats
    // as a lost target.
    auto secondEditor = [](OpenerSim& sim) { sim.openEditor(1); };
    const std::vector<Case> cases = {
        {"a read, nothing changed", false, true, PluginWindowView::editor, std::nullopt, {}, true, false},
        {"a read whose slot was replaced", false, true, PluginWindowView::editor, std::nullopt, replaceSlot, false,
         true},
        {"a read with a second editor listed", false, true, PluginWindowView::editor, std::nullopt, secondEditor,
         false, true},
        {"a read whose context is no longer current", false, false, PluginWindowView::editor, std::nullopt, {}, false,
         false},
        {"a read in the Controls view with rows", false, true, PluginWindowView::controls, 2u, {}, true, false},
        {"a read in the Controls view without rows: not its context", false, true, PluginWindowView::controls, 0u,
         {}, false, false},
        {"a read whose Controls rows do not read", false, true, PluginWindowView::controls, std::nullopt, {}, false,
         false},
        {"a write whose slot was replaced: no re-proof", true, true, PluginWindowView::editor, std::nullopt,
         replaceSlot, true, false},
        {"a write in the Controls view without rows", true, true, PluginWindowView::controls, 0u, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        const std::string key = sim.openEditor(1);
        const bool current = c.contextCurrent;
        auto request = rig.request(1, c.write ? VerifiedParameterAccess::write()
                                              : VerifiedParameterAccess::read([current] { return current; }));
        request.controlsViewRowLabel = "Ratio";
        request.controlsTableRows = [&c, &sim](std::string_view label, const AXElement&, const AXHelpers::Runtime&)
            -> std::expected<std::vector<AXElement>, ControlsViewBooleanParameterWriter::RowBindingFailure> {
            // The lookup must be given the request's own row label.
            EXPECT_EQ(label, "Ratio");
            if (!c.rows) return std::unexpected(ControlsViewBooleanParameterWriter::RowBindingFailure::accessibilityReadFailed);
            // The same element is repeated, since only the number of rows matters to the answer.
            return std::vector<AXElement>(*c.rows, sim.el(sim.slotKey(1)));
        };
        // The change comes after the request has captured its held target; made earlier, the
        // request would simply hold the changed slot.
        if (c.change) c.change(sim);
        bool ended = false;
        EXPECT_EQ(pluginWindowHeaderWitness(c.view, request, ended, sim.el(key)), c.answer);
        EXPECT_EQ(ended, c.ended);
        // The proof only reads. It may run in the middle of a view switch, where an action of its
        // own would disturb the menu.
        EXPECT_TRUE(sim.actions->empty());
    }
}

} // namespace
} // namespace corvane::openertest
