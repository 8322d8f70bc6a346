// The proven close and its evidence on a simulated Logic Pro: a close that lands at the first press,
// a close button that ignores presses (three presses, two pauses), one that is missing or no element,
// a slot replaced before a read's close, a write's close without the proof; the evidence of the
// three closing forms; and the window census and refusals that go under a failed acquisition.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/EditorClose.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;
using nlohmann::json;

// The predicate stands for the read's context and answers true on every call, so a read refused
// under it was stopped by the target slot and not by an ended context.
VerifiedParameterAccess liveRead() {
    return VerifiedParameterAccess::read([] { return true; });
}

// Looks the window up in the simulated model and not through accessibility elements, so it can
// contradict what the close itself reports. The key is rebuilt from the editor's id in the form
// openEditor returns, for example id 4 gives "pluginwindow/4".
bool listedInDump(OpenerSim& sim, const std::string& key) {
    for (const auto& e : sim.app().snapshot().mixer.editors)
        if ("pluginwindow/" + std::to_string(e.id) == key) return true;
    return false;
}

// Each case opens one Compressor editor, sets how its close button behaves and runs the close. The
// result is then checked four ways: the return value, the logged presses, the virtual time slept
// and the model's own list of editors.
TEST(ProvenEditorClose, PressesUntilTheWindowIsGoneAtMostThreeTimes) {
    struct Case {
        const char* name;
        Behaviour::CloseButton button;
        bool write;
        bool closed;
        std::size_t presses;
        // Virtual seconds slept during the close, summed over its pauses.
        double paused;
    };
    // The 0.3 s is the total of the two pauses between three presses, so a pause after the last
    // press would make the sum larger and fail the case. A write with a stubborn button follows
    // the same limit as a read. Without a usable button there is nothing to press or wait for,
    // hence zero for both.
    const std::vector<Case> cases = {
        {"closes at the first press", Behaviour::CloseButton::works, false, true, 1, 0},
        {"ignores presses", Behaviour::CloseButton::ignoresPresses, false, false, 3, 0.3},
        {"ignores presses, a write", Behaviour::CloseButton::ignoresPresses, true, false, 3, 0.3},
        {"missing", Behaviour::CloseButton::missing, false, false, 0, 0},
        {"not an element", Behaviour::CloseButton::notAnElement, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulation for each case starts the clock at zero and the action log empty, which
        // the press and time checks below depend on.
        OpenerSim sim;
        const std::string key = sim.openEditor(1);
        auto held = sim.held(1, kCompressor);
        // The button is changed only after the editor is open, and before the close looks for it.
        sim.behave([&](Behaviour& b) { b.closeButton = c.button; });
        // Both are written by the close. The context flag goes in by reference, while the attempt
        // flag goes in by pointer and may be null, as the next test does.
        bool contextEnded = false, attempted = false;
        const auto access = c.write ? VerifiedParameterAccess::write() : liveRead();
        EXPECT_EQ(closePluginEditorWindows({sim.el(key)}, sim.logic, access, contextEnded, held, &attempted),
                  c.closed);
        EXPECT_EQ(sim.presses().size(), c.presses);
        // An attempt means a press was really sent: a window without a usable close button fails
        // to close and still counts as not attempted.
        EXPECT_EQ(attempted, c.presses > 0);
        EXPECT_NEAR(sim.seconds(), c.paused, 1e-9);
        EXPECT_EQ(listedInDump(sim, key), !c.closed) << "the dumped state agrees";
        // A window that stays open is a failed close and not an ended context, so the caller can
        // tell the two apart.
        EXPECT_FALSE(contextEnded);
    }
}

// Two windows are handed over so that the test also shows what happens after the first refusal.
// The read stops at the changed slot and leaves both open, while the write goes on to close both.
TEST(ProvenEditorClose, AReadPressesNothingOnceItsTargetChangedAWriteStillCloses) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        OpenerSim sim;
        const std::string first = sim.openEditor(1);
        const std::string second = sim.openEditor(0);
        // The target has to be captured before the slot is renamed. Its inventory then still lists
        // the Compressor, and the later difference is what the read notices; captured afterwards,
        // it would agree with the changed slot.
        auto held = sim.held(1, kCompressor);
        // The Compressor slot now holds another plug-in.
        sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
        bool contextEnded = false;
        const auto access = write ? VerifiedParameterAccess::write() : liveRead();
        const bool closed =
            closePluginEditorWindows({sim.el(first), sim.el(second)}, sim.logic, access, contextEnded, held, nullptr);
        // For a read the changed slot is reported as an ended context through this flag. A write
        // leaves the flag as it was.
        EXPECT_EQ(contextEnded, !write);
        // The two presses of a write are one for each window.
        EXPECT_EQ(sim.presses().size(), write ? 2u : 0u) << "a read refuses every later window too";
        EXPECT_EQ(closed, write);
    }
}

// Runs closeAcquiredEditor on a successful result and checks which close keys it adds. A read
// reports its attempts and what it observed. A write adds keys only when its editor stays open, so
// a write that opened nothing gets none.
TEST(EditorCloseEvidence, TheThreeFormsReportWhatTheyCouldProve) {
    struct Case {
        const char* name;
        bool write;
        Behaviour::CloseButton button;
        // Whether the editor is recorded as opened by this operation. The simulation has an editor
        // on screen in every case, so false means a window that is there but not recorded.
        bool opened;
        bool openerAttempted;
        // Set before the close runs, as if an earlier step of the read had already lost its
        // context.
        bool contextEnded;
        json expected; // the close keys written
    };
    // The hint is built from the held plug-in id and the track index 0 passed to the close, so it
    // changes with either argument.
    const std::string stillOpenHint = "The logic.stock.effect.compressor editor opened for this operation is still "
                                      "visible on track 0. Close it before another duplicate-instance write.";
    // In the third case no window is recorded, though the opener ran and the context ended. The
    // close then has nothing to observe and says that cleanup was unobserved, without claiming
    // that an editor was closed or left open.
    const std::vector<Case> cases = {
        {"a read, closed", false, Behaviour::CloseButton::works, true, true, false,
         {{"opener_action_attempted", true}, {"editor_close_observed", true}, {"editor_close_attempted", true}}},
        {"a read, still open", false, Behaviour::CloseButton::ignoresPresses, true, true, false,
         {{"opener_action_attempted", true},
          {"editor_close_observed", false},
          {"editor_close_attempted", true},
          {"editor_still_open", true},
          {"recovery_hint", stillOpenHint}}},
        {"a read whose opener ran but whose context ended", false, Behaviour::CloseButton::works, false, true, true,
         {{"opener_action_attempted", true}, {"editor_cleanup_unobserved", true}}},
        {"a write, still open", true, Behaviour::CloseButton::ignoresPresses, true, true, false,
         {{"editor_close_observed", false}, {"editor_still_open", true}, {"recovery_hint", stillOpenHint}}},
        {"a write, nothing opened", true, Behaviour::CloseButton::works, false, true, false, json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        const std::string key = sim.openEditor(1);
        auto held = sim.held(1, kCompressor);
        sim.behave([&](Behaviour& b) { b.closeButton = c.button; });
        VerifiedRequestCells cells;
        // Only recorded editors are closed; the cells are the close's list of work.
        if (c.opened) cells.openedEditors = {sim.el(key)};
        cells.openerActionAttempted = c.openerAttempted;
        cells.contextEnded = c.contextEnded;
        const auto access = c.write ? VerifiedParameterAccess::write() : liveRead();

        // The verified result goes in as an object and comes back as JSON text with the close keys
        // merged in.
        auto verified = json::parse(closeAcquiredEditor({{"value", 1}}, access, cells, held, 0, sim.logic));
        EXPECT_EQ(verified["state"], "A") << "closing never changes the outcome";
        EXPECT_EQ(verified["verified"], true);
        // Copies just the expected keys out of the result. A key that is absent becomes null and
        // fails the comparison with a readable difference, and the keys that have nothing to do
        // with closing are left out of it.
        json written = json::object();
        for (const auto& [k, v] : c.expected.items()) written[k] = verified.value(k, json());
        EXPECT_EQ(written, c.expected);
        // The comparison above cannot notice an extra key, so this loop checks that every close
        // key the case does not expect is absent. Together they fix the exact set.
        for (const char* k : {"editor_close_observed", "editor_close_attempted", "editor_still_open",
                              "editor_cleanup_unobserved", "recovery_hint", "opener_action_attempted"})
            if (!c.expected.contains(k)) {
                EXPECT_FALSE(verified.contains(k)) << k;
            }
        // The list is emptied even when the window stayed open, so a second call with the same
        // cells would not press its button again.
        EXPECT_TRUE(cells.openedEditors.empty()) << "each editor is closed or tried once";
    }
}

// Evidence is merged only when the error flag is set and the text is a State C object. Any other
// text must come back unchanged, with its editors still recorded in the cells.
TEST(EditorCloseEvidence, TheFailureFormMergesIntoStateCTextsOnly) {
    OpenerSim sim;
    const std::string key = sim.openEditor(1);
    auto held = sim.held(1, kCompressor);
    // The button ignores presses so that the merged case has an open editor to report. It also
    // keeps the one shared window alive, so its key still finds an element in each round of the
    // loop.
    sim.behave([](Behaviour& b) { b.closeButton = Behaviour::CloseButton::ignoresPresses; });
    // Carries a recovery hint of its own, to show which of the two hints survives the merge.
    const std::string failure = R"({"error":"window_open_failed","recovery_hint":"old","state":"C"})";
    struct Case {
        const char* name;
        std::string text;
        bool isError;
        bool merged;
    };
    // The first case meets both conditions and each of the next two lacks one. The last is plain
    // text, which must pass through without a parsing error reaching the caller.
    const std::vector<Case> cases = {
        {"State C with the error flag", failure, true, true},
        {"State C without the error flag", failure, false, false},
        {"State B with the error flag", R"({"state":"B"})", true, false},
        {"not JSON", "Logic Pro is busy", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedRequestCells cells;
        cells.openedEditors = {sim.el(key)};
        auto [text, isError] = closeEditorAfterFailure(c.text, c.isError, VerifiedParameterAccess::write(), cells,
                                                       held, 0, sim.logic);
        // Closing may add evidence to a failure but must not turn it into a success, or the
        // reverse.
        EXPECT_EQ(isError, c.isError);
        if (!c.merged) {
            // Compares the raw text and not the parsed value, so even a rewrite of equal JSON
            // would fail here.
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(cells.openedEditors.size(), 1u) << "nothing was closed";
            continue;
        }
        auto merged = json::parse(text);
        // The original error stays the reported one; the close only adds to it.
        EXPECT_EQ(merged["error"], "window_open_failed");
        EXPECT_EQ(merged["editor_still_open"], true);
        EXPECT_NE(merged["recovery_hint"], "old") << "the editor hint replaces the failure's";
    }
}

// Checks the keys recorded for putting a plug-in window back to its earlier view. The confirmation
// flag alone does not decide them: the view observed afterwards is also compared with the view on
// entry.
TEST(EditorCloseEvidence, ViewRestorationKeys) {
    using View = ViewRestoration::View;
    struct Case {
        const char* name;
        // Filled in order with attempted, confirmed, the structure observed afterwards if there
        // was one, and the view on entry.
        ViewRestoration restoration;
        json expected;
    };
    // One hint is for a restoration that could not be observed, the other for a different view
    // seen afterwards. They ask the user for different things, so they must not be swapped.
    const std::string unobserved =
        "The plug-in view restoration could not be observed. Verify the prior view before continuing.";
    const std::string changed = "The plug-in view could not be restored to the view observed before this operation. "
                                "Select the prior view manually before continuing.";
    // The last two cases differ only in the entry view. Observing "controls" after entering in the
    // editor view counts as left changed, although the restoration was confirmed. Observing
    // "controls" after entering in the controls view is a plain success and needs no hint.
    const std::vector<Case> cases = {
        {"confirmed", {true, true, std::nullopt, View::editor},
         {{"plugin_view_restore_attempted", true}, {"plugin_view_restore_observed", true}}},
        {"unconfirmed, nothing observed", {true, false, std::nullopt, View::editor},
         {{"plugin_view_restore_attempted", true},
          {"plugin_view_restore_observed", false},
          {"plugin_view_restore_unobserved", true},
          {"plugin_view_restore_observed_structure", nullptr},
          {"plugin_view_restore_recovery_hint", unobserved}}},
        {"confirmed but another view observed", {true, true, "controls", View::editor},
         {{"plugin_view_restore_attempted", true},
          {"plugin_view_restore_observed", true},
          {"plugin_view_left_changed", true},
          {"plugin_view_restore_observed_structure", "controls"},
          {"plugin_view_restore_recovery_hint", changed}}},
        {"the entry view observed", {true, true, "controls", View::controls},
         {{"plugin_view_restore_attempted", true}, {"plugin_view_restore_observed", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json evidence = json::object();
        recordViewRestoration(c.restoration, evidence);
        // The whole object is compared, so an extra key fails as surely as a missing one.
        EXPECT_EQ(evidence, c.expected);
    }
    // No restoration at all adds nothing, which keeps it distinct from one that was tried and
    // failed.
    json none = json::object();
    recordViewRestoration(std::nullopt, none);
    EXPECT_EQ(none, json::object());
}

// A failed read must produce an error of its own, because treating an unreadable window as absent
// could let an operation go on beside an editor it did not see.
TEST(PluginWindowEvidence, ReadFailuresAreNamedNeverTakenForAbsence) {
    using Err = AXHelpers::AXStatusError;
    struct Case {
        Err error;
        const char* detail;
    };
    // A status error is named by its number and a malformed answer by a word. Both go in the same
    // place in the sentence, for example "(AX status malformed_children)".
    for (const auto& c : {Case{Err::status(-25204), "-25204"}, Case{Err::malformedChildren(), "malformed_children"},
                          Case{Err::malformedAttribute(), "malformed_attribute"}}) {
        SCOPED_TRACE(c.detail);
        auto result = json::parse(pluginWindowReadFailureResult("op", {{"track", 0}}, c.error, "the census"));
        EXPECT_EQ(result["error"], "window_identity_unresolved");
        EXPECT_EQ(result["plugin_window_read_failure"], c.detail);
        EXPECT_EQ(result["what_was_observed"], std::string("plugin-window acquisition could not complete the census "
                                                           "(AX status ") +
                                                   c.detail + "); unreadable candidates were not treated as absent");
        EXPECT_EQ(result["safe_to_retry"], false);
    }
}

// Checks the two limits, 12 windows and 8 slider descriptions, with more of each than fits, and
// then that the fuller record depends on an exact title.
TEST(PluginWindowEvidence, TheCensusIsBoundedAndDetailsOnlyTheRequestedTitle) {
    OpenerSim sim;
    // Replaces the Compressor's parameters with eleven: P0 to P9 and one whose name is a single
    // space.
    sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) {
        auto& params = m.mixer.slots[t].inserts[1].parameters;
        params.clear();
        for (int i = 0; i < 10; ++i) params["P" + std::to_string(i)] = 0.1;
        params[" "] = 0.1; // blank descriptions are dropped
    });
    for (int i = 0; i < 14; ++i) sim.openEditor(1);
    auto evidence = pluginWindowResolutionFailureResult("Vocal", "Ratio", sim.logic);
    EXPECT_EQ(evidence["opener_action_attempted"], true);
    ASSERT_TRUE(evidence["window_candidates"].is_array());
    ASSERT_EQ(evidence["window_candidates"].size(), 12u) << "the main window and 14 editors: the first 12";
    // Without this flag the loop would also pass if no record had the requested title, and the
    // detailed checks would never have run.
    bool sawEditor = false;
    for (const auto& record : evidence["window_candidates"]) {
        // The presence of "subrole" is what tells a detailed record from a basic one here.
        if (record["title"] != "Vocal") {
            EXPECT_FALSE(record.contains("subrole")) << "another title gets the basic record";
            continue;
        }
        sawEditor = true;
        EXPECT_EQ(record["slider_descriptions"].size(), 8u) << "10 named sliders and a blank one: the first 8 named";
        EXPECT_EQ(record["slider_descriptions"][0], "P0");
        EXPECT_EQ(record["close_button_present"], true);
        EXPECT_TRUE(record["main"].is_boolean());
        EXPECT_TRUE(record["direct_header_candidates"].is_array());
    }
    EXPECT_TRUE(sawEditor);
    // The trailing space matches no window, so no record gets details: titles are compared as they
    // stand, without trimming.
    auto trailing = pluginWindowResolutionFailureResult("Vocal ", "Ratio", sim.logic);
    for (const auto& record : trailing["window_candidates"]) EXPECT_FALSE(record.contains("subrole"));

    // With the application gone, the candidates must still be an array, only an empty one, so that
    // readers of the evidence need no separate case.
    sim.app().quit();
    auto gone = pluginWindowResolutionFailureResult("Vocal", "Ratio", sim.logic);
    EXPECT_EQ(gone["window_candidates"], json::array());
    EXPECT_EQ(gone["opener_action_attempted"], true);
}

// The hints are built from what was observed, and an empty observation has wording of its own, so
// the message does not claim a mismatch against texts that were never read.
TEST(PluginWindowEvidence, HeaderMismatchAndPopupHints) {
    auto empty = json::parse(pluginHeaderMismatchResult("op", {}, kCompressor, {}));
    EXPECT_EQ(empty["error"], "plugin_window_plugin_mismatch");
    EXPECT_EQ(empty["observed_plugin_window_static_texts"], json::array());
    EXPECT_EQ(empty["what_was_observed"], "the candidate plugin window exposed no readable direct AXStaticText "
                                          "values, so its plugin identity could not be verified");
    // Each text is quoted and they are joined with commas in the order given, followed by the
    // plug-in id that none of them matched.
    auto two = json::parse(pluginHeaderMismatchResult("op", {}, kCompressor, {"Gain", "Stereo"}));
    EXPECT_EQ(two["what_was_observed"], "the candidate plugin window's direct AXStaticText values were 'Gain', "
                                        "'Stereo'; none mapped to requested plugin id "
                                        "'logic.stock.effect.compressor'");
    // A menu that was dismissed or was not there leaves nothing to recover from, so neither state
    // adds a key.
    EXPECT_EQ(popupAcquisitionEvidence(PopupMenuState::dismissed()), json::object());
    EXPECT_EQ(popupAcquisitionEvidence(PopupMenuState::noPopupObserved()), json::object());
    // The remaining count comes from the second argument, so 2 and 1 give 1. Different numbers are
    // used so that mixing them up would show.
    auto open = popupAcquisitionEvidence(PopupMenuState::couldNotBeDismissed(2, 1));
    EXPECT_EQ(open["plugin_popup_menu_remaining_window_count"], 1);
    EXPECT_TRUE(open["recovery_hint"].get<std::string>().starts_with("A Logic popup menu remained open"));
    // A count that cannot be read gets its own hint and is not reported as a menu that stayed open
    // or as none.
    auto unread = popupAcquisitionEvidence(PopupMenuState::windowCountUnavailable());
    EXPECT_TRUE(unread["recovery_hint"].get<std::string>().starts_with("Logic popup-menu state could not be read"));
}

} // namespace
} // namespace corvane::openertest
