// The open rename editor: its custody in nine logged stages, and typing into it (or into the field
// Track > Rename Track opened) one UTF-16 code unit at a time under custody, then Return; never Escape.

#include "TrackRename/RenameFixture.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::renametest {
namespace {

using Shape = simlogic::TrackRenameState::NameShape;
using Focus = AccessibilityChannel::LogicKeyboardFocus;
using Kind = RenameTypingOutcome::Kind;

// The adjustment runs last, so a test can override any default of the static text shape.
simlogic::TrackRenameState editorScene(std::function<void(simlogic::TrackRenameState&)> adjust = {}) {
    auto r = shape(Shape::staticText);
    if (adjust) adjust(r);
    return r;
}

TEST(RenameEditorCustody, EachLostCustodyFailsAtItsNamedStage) {
    struct Case {
        std::string name;
        // Runs after the editor is open and the custody taken, so it changes either the simulated
        // Logic Pro or the custody's own record, and the two no longer agree.
        std::function<void(RenameSim&, RenameEditorCustody&)> change;
        std::string stage; // empty: custody holds
    };
    const std::vector<Case> cases{
        {"unchanged", {}, ""},
        {"Logic Pro relaunched", [](RenameSim&, RenameEditorCustody& c) { c.pid += 1; }, "logic_process"},
        {"another application in front", [](RenameSim& s, RenameEditorCustody&) { s.frontmostFinder(); },
         "focused_process"},
        {"another window owns the keyboard",
         [](RenameSim&, RenameEditorCustody& c) { c.logicOwnsKeyboard = [] { return false; }; }, "keyboard_owner"},
        {"the focus left the editor",
         [](RenameSim& s, RenameEditorCustody&) {
             s.app().mutate([](simlogic::Model& m) { m.ui.focusedField.reset(); });
         },
         "focused_editor"},
        {"a second track selected as well", [](RenameSim& s, RenameEditorCustody&) { s.selectOnly({0, 1}); },
         "original_target"},
        {"unbound, another track already named the new name",
         [](RenameSim& s, RenameEditorCustody& c) {
             // Track 1 of the scene is already called "Keys", so the wanted name belongs to
             // another track and the custody fails on its target, before the name is looked at.
             c.target = s.held(0, false);
             c.desiredName = "Keys";
         },
         "original_target"},
        {"someone renamed the track meanwhile",
         [](RenameSim& s, RenameEditorCustody&) {
             // The custody still expects the name it was taken with, so a rename from elsewhere is
             // caught even though the track itself is unchanged.
             s.app().mutate([](simlogic::Model& m) { m.tracks.front().name = "Bass 2"; });
         },
         "original_name"},
        {"the expected name differs only in normalisation",
         [](RenameSim&, RenameEditorCustody& c) { c.expectedName = "Bass\u0301"; }, "original_name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        // A fresh simulation for each case, so a change made by one cannot hide or cause the
        // failure of the next.
        RenameSim s(scene(editorScene()));
        s.openEditor();
        auto custody = s.custody(0, true, "Lead");
        if (c.change) c.change(s, custody);
        EXPECT_EQ(AccessibilityChannel::checkRenameEditorCustody(false, custody, *s.logic), c.stage.empty());
        auto focus = AccessibilityChannel::readRenameEditorFocus(custody, *s.logic);
        if (c.stage.empty()) {
            EXPECT_EQ(focus.kind, Focus::Kind::textEditing);
            EXPECT_EQ(log.count("custody unavailable"), 0u);
        } else {
            // Whatever the stage, a lost custody reads as an unreadable focused element, so typing
            // has one way to stop; the stage is found only in the log.
            EXPECT_EQ(focus, Focus::unreadable(Focus::UnreadableStage::focusedElement));
            // At least one line, not exactly one, because the check and the focus reading each go
            // through the custody.
            EXPECT_GE(log.count("Ordinary rename editor custody unavailable: " + c.stage), 1u);
            // Equal counts mean each custody line names this stage. The stages run in order and
            // end at the first failure, so a change that breaks several is reported under the
            // earliest.
            EXPECT_EQ(log.count("custody unavailable"), log.count("custody unavailable: " + c.stage))
                << "the later stages are not evaluated";
        }
    }
}

TEST(RenameEditorCustody, TheDesiredNameIsAcceptedOnlyWhenAllowedAndACancelledRequestHoldsNoTarget) {
    RenameSim s(scene(editorScene()));
    s.openEditor();
    auto custody = s.custody(0, true, "Lead");
    // The track now has the wanted name, as it would after a finished rename. Only a caller
    // passing true accepts that; with false the old name is required.
    s.app().mutate([](simlogic::Model& m) { m.tracks.front().name = "Lead"; });
    EXPECT_FALSE(AccessibilityChannel::checkRenameEditorCustody(false, custody, *s.logic));
    EXPECT_TRUE(AccessibilityChannel::checkRenameEditorCustody(true, custody, *s.logic));
    // Reading the focus does not accept the wanted name either, so no further key would be typed
    // once the rename has taken effect.
    EXPECT_EQ(AccessibilityChannel::readRenameEditorFocus(custody, *s.logic).kind, Focus::Kind::unreadable);
    // A request that may no longer write holds no target.
    LogLines log;
    corvane::testsupport::GateHoldingRequest request;
    // The same check with true held a moment ago, so the refusal below comes from the request's
    // state and not from the editor. The log starts after the earlier failures, so it counts this
    // one alone.
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    EXPECT_FALSE(AccessibilityChannel::checkRenameEditorCustody(true, custody, *s.logic));
    EXPECT_EQ(log.count("custody unavailable"), 1u);
    EXPECT_EQ(log.count("Ordinary rename editor custody unavailable: original_target"), 1u);
}

// The names are compared byte for byte, so a decomposed accent must not come back precomposed. The
// counts are UTF-16 units: the guitar takes two, the blank one and "Gtr" three, which makes six.
TEST(RenameTyping, NamesWithAstralCombiningAndRightToLeftTextReadBackByteExact) {
    const std::vector<std::pair<std::string, int>> names{
        {"Lead", 4},
        {"\xF0\x9F\x8E\xB8 Gtr", 6},                   // an astral guitar: two code units
        {"Cafe\xCC\x81", 5},                            // e and a combining acute
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 2", 6},      // Hebrew, then a digit
    };
    for (const auto& [name, units] : names) {
        SCOPED_TRACE(name);
        RenameSim s(scene(editorScene()));
        s.openEditor();
        auto custody = s.custody(0, true, name);
        int guarded = 0;
        // The continue check always agrees and only counts its calls, which shows how often typing
        // asks for permission.
        auto outcome = AccessibilityChannel::typeIntoRenameEditor(name, s.keys(), 10, 50'000,
                                                                  [&] { return ++guarded > 0; }, custody, *s.logic);
        EXPECT_EQ(outcome, RenameTypingOutcome::completed());
        EXPECT_EQ(guarded, units + 1) << "the continue check before every code unit and before Return";
        EXPECT_EQ(s.track(0).name, name);
        EXPECT_EQ(s.track(1).name, "Keys");
        EXPECT_FALSE(s.received("key 53 ")) << "no Escape";
        // Simulated time: 12 ms for each unit and 50 ms ahead of Return, so "Lead" takes 4 * 12 +
        // 50 = 98 ms. The focus is there at the first reading, so no waiting is added.
        EXPECT_EQ(s.time->micros, static_cast<std::uint64_t>(units) * 12'000 + 50'000);
    }
}

// Each case stops typing at a different point. The outcome carries the number of units already
// posted, and what was typed is left in the editor: neither Return nor Escape follows.
TEST(RenameTyping, StopsAtTheFirstDoubtAndPostsNothingMore) {
    struct Case {
        std::string name;
        std::function<void(simlogic::TrackRenameState&)> scene;
        std::function<bool(std::uint16_t)> postCodeUnit; // empty: the live poster
        int continueUntil;                                 // the continue check answers false from this call on; 0: never
        RenameTypingOutcome expected;
        // The simulated time spent up to the stop. It shows where typing ended, since any further
        // wait or key would add to it.
        std::uint64_t pausedMicros;
    };
    const std::string name = "Lead\xF0\x9F\x8E\xB8"; // six code units
    // Ten readings have nine pauses between them, hence 9 * 50 ms. Losing the focus after five
    // keys leaves four letters and the first half of the guitar; the second half is not sent. A
    // failed first post adds no pause, so its time is 0.
    const std::vector<Case> cases{
        {"the focus never reaches a text editor", [](auto& r) { r.editorTakesFocus = false; }, {}, 0,
         RenameTypingOutcome::focusNotReached(Focus::notTextEditing()), 9 * 50'000},
        {"the focus leaves after three keys", [](auto& r) { r.focusLeavesAfterKeys = 3; }, {}, 0,
         RenameTypingOutcome::focusLost(3, Focus::unreadable(Focus::UnreadableStage::focusedElement)), 3 * 12'000},
        {"the focus leaves between the two halves of an astral character", [](auto& r) { r.focusLeavesAfterKeys = 5; },
         {}, 0, RenameTypingOutcome::focusLost(5, Focus::unreadable(Focus::UnreadableStage::focusedElement)),
         5 * 12'000},
        {"the first post fails", {}, [](std::uint16_t) { return false; }, 0, RenameTypingOutcome::keyPostFailed(0), 0},
        {"the continue check refuses just before Return", {}, {}, 7, RenameTypingOutcome::keyPostFailed(6),
         6 * 12'000 + 50'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s(scene(editorScene(c.scene)));
        s.openEditor();
        auto custody = s.custody(0, true, name);
        auto keys = s.keys();
        // Only the poster is replaced, so the pauses still run on the simulated clock.
        if (c.postCodeUnit) keys.postCodeUnit = c.postCodeUnit;
        int calls = 0;
        // With 7, calls one to six agree and the seventh refuses. Six units use up six calls, so
        // the refusal falls on Return, after its 50 ms pause. With 0 the check agrees each time.
        auto proceed = [&] { return c.continueUntil == 0 || ++calls < c.continueUntil; };
        auto outcome = AccessibilityChannel::typeIntoRenameEditor(name, keys, 10, 50'000, proceed, custody, *s.logic);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_FALSE(s.received("key 36 ")) << "no Return";
        EXPECT_FALSE(s.received("key 53 ")) << "no Escape";
        // The typed text becomes the track's name only through Return, so a stop at any earlier
        // point leaves the old name.
        EXPECT_EQ(s.track(0).name, "Bass");
        EXPECT_EQ(s.time->micros, c.pausedMicros);
    }
}

TEST(TrackMenuTyping, WaitsForTextFocusThenChecksItBeforeEveryKey) {
    {
        // The field never takes the focus: ten readings, nine pauses of 50 ms, nothing posted.
        RenameSim s(scene(editorScene([](auto& r) { r.editorTakesFocus = false; })));
        s.openEditor();
        auto outcome = AccessibilityChannel::typeIntoTrackMenuRenameField("Lead", s.keys(), *s.logic);
        EXPECT_EQ(outcome, RenameTypingOutcome::focusNotReached(Focus::notTextEditing()));
        EXPECT_EQ(s.time->micros, 9u * 50'000);
        EXPECT_TRUE(s.keyDowns().empty());
    }
    {
        // Logic Pro is gone: the first reading is unreadable and the wait ends at once.
        RenameSim s(scene(editorScene()));
        s.openEditor();
        // An unreadable reading is not waited out, unlike a focus that simply isn't on text yet:
        // no pause is spent here, against nine in the block above.
        s.app().quit();
        auto outcome = AccessibilityChannel::typeIntoTrackMenuRenameField("Lead", s.keys(), *s.logic);
        EXPECT_EQ(outcome, RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::appRoot)));
        EXPECT_EQ(s.time->micros, 0u);
    }
    {
        RenameSim s(scene(editorScene()));
        s.openEditor();
        EXPECT_EQ(AccessibilityChannel::typeIntoTrackMenuRenameField("", s.keys(), *s.logic),
                  RenameTypingOutcome::completed());
        EXPECT_EQ(s.keyDowns(), (std::vector<std::string>{"key 36 down"})) << "an empty name posts only Return";
    }
}

// The wait goes on only while the focus reads as something other than text. A text focus starts
// the typing, and a failed reading ends the wait with the stage that failed.
TEST(TrackMenuTyping, TheFocusWaitTypesOnceFocusLandsAndEndsAtOnceOnAnUnreadableReading) {
    struct Case {
        std::string name;
        int afterWaits; // the change comes during this pause of the wait (from 1)
        std::function<void(RenameSim&)> change;
        RenameTypingOutcome expected;
        std::uint64_t pausedMicros;
    };
    // The first case spends 3 * 50 ms waiting, 4 * 12 ms typing and 50 ms before Return, 248 ms in
    // all. The ninth pause is the last one, so a focus landing in it is seen by the tenth and
    // final reading.
    const std::vector<Case> cases{
        {"the field takes the focus late", 3,
         [](RenameSim& s) { s.app().mutate([](simlogic::Model& m) { m.ui.focusedField = "renameeditor"; }); },
         RenameTypingOutcome::completed(), 3 * 50'000 + 4 * 12'000 + 50'000},
        {"the focus lands in the ninth pause, just in time", 9,
         [](RenameSim& s) { s.app().mutate([](simlogic::Model& m) { m.ui.focusedField = "renameeditor"; }); },
         RenameTypingOutcome::completed(), 9 * 50'000 + 4 * 12'000 + 50'000},
        {"Logic Pro quits during the wait", 2, [](RenameSim& s) { s.app().quit(); },
         RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::appRoot)), 2 * 50'000},
        {"the focused element stops answering", 2,
         [](RenameSim& s) {
             // An error is not the same as a focus elsewhere: the wait ends at the next reading,
             // after two pauses, instead of trying again.
             s.host->tree()->forceStatus({platform::AXCall::copyAttributeValue, {}, "AXFocusedUIElement",
                                          platform::AXError::cannotComplete, {}});
         },
         RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::focusedElement)), 2 * 50'000},
        {"the focused element's role stops answering", 4,
         [](RenameSim& s) {
             // The focused element can still be read but its role cannot, so the outcome names the
             // role stage, not the focused element.
             s.host->tree()->forceStatus(
                 {platform::AXCall::copyAttributeValue, {}, "AXRole", platform::AXError::cannotComplete, {}});
         },
         RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::role)), 4 * 50'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor never takes the focus by itself, so only the case's change can end the wait
        // early.
        RenameSim s(scene(editorScene([](auto& r) { r.editorTakesFocus = false; })));
        // Selected before the editor opens, so the editor belongs to track 1, whose name is
        // checked at the end.
        s.selectOnly({1});
        s.openEditor();
        auto keys = s.keys();
        int waits = 0;
        // The capture copies the old sleep before the assignment replaces it, so the wrapper calls
        // the original and not itself.
        keys.sleep = [&, inner = keys.sleep](std::uint32_t us) {
            inner(us);
            // The pause runs first, so the change is in place for the next reading. The 12 ms
            // pauses between keys are not counted, and the equality lets the change happen once at
            // most.
            if (us == 50'000 && ++waits == c.afterWaits) c.change(s);
        };
        auto outcome = AccessibilityChannel::typeIntoTrackMenuRenameField("Lead", keys, *s.logic);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(s.time->micros, c.pausedMicros);
        if (c.expected == RenameTypingOutcome::completed()) {
            EXPECT_EQ(s.keyDowns().size(), 5u) << "four characters and Return";
            EXPECT_EQ(s.track(1).name, "Lead");
        } else {
            EXPECT_TRUE(s.keyDowns().empty()) << "nothing posted after an unreadable reading";
        }
    }
}

TEST(RenameTyping, ALostCustodyDuringTheFocusWaitEndsItAtOnce) {
    RenameSim s(scene(editorScene([](auto& r) { r.editorTakesFocus = false; })));
    s.openEditor();
    auto custody = s.custody(0, true, "Lead");
    auto keys = s.keys();
    int waits = 0;
    keys.sleep = [&, inner = keys.sleep](std::uint32_t us) {
        inner(us);
        // The custody is lost in the second of nine possible pauses. From then on the focus reads
        // as unreadable instead of not on text, so the wait ends instead of running its full
        // length.
        if (++waits == 2) s.frontmostFinder();
    };
    auto outcome = AccessibilityChannel::typeIntoRenameEditor("Lead", keys, 10, 50'000, {}, custody, *s.logic);
    EXPECT_EQ(outcome, RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::focusedElement)));
    EXPECT_EQ(s.time->micros, 2u * 50'000) << "no pause after the custody was lost";
    EXPECT_TRUE(s.keyDowns().empty());
}

// A typing that stopped is reported as a success in state B, unconfirmed, because a write was
// attempted and the editor may still be open. A caller has to read the state and not just the
// success flag.
TEST(TypingFailureResult, EveryStoppedTypingIsUnconfirmedSinceTheMenuPressReachedLogic) {
    struct Case {
        RenameTypingOutcome outcome;
        std::string refused;
        std::string precondition;
        // Code units posted before the stop, 0 when the focus was never reached.
        int sent;
        json focus;
    };
    // The focus is reported in three ways: "unreadable_" with the failed stage, the plain role
    // when it was on a text field, and null when the key post failed, since no focus reading is
    // involved there.
    const std::vector<Case> cases{
        {RenameTypingOutcome::focusNotReached(Focus::notTextEditing()), "unsafe_focus_for_synthetic_key",
         "text_focus_not_reached", 0, "not_text_editing"},
        {RenameTypingOutcome::focusNotReached(Focus::unreadable(Focus::UnreadableStage::role)),
         "unsafe_focus_for_synthetic_key", "text_focus_not_reached", 0, "unreadable_role"},
        {RenameTypingOutcome::focusLost(3, Focus::unreadable(Focus::UnreadableStage::appRoot)),
         "unsafe_focus_for_synthetic_key", "text_focus_lost", 3, "unreadable_appRoot"},
        {RenameTypingOutcome::focusLost(2, Focus::textEditing("AXTextField", false)), "unsafe_focus_for_synthetic_key",
         "text_focus_lost", 2, "AXTextField"},
        {RenameTypingOutcome::keyPostFailed(4), "ax_write_failed", "key_post_failed", 4, nullptr},
    };
    const json extras{{"track", 1}, {"requested", "Lead"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.precondition + " " + std::to_string(c.sent));
        // The last argument is the track name read after the stop and comes back as "observed";
        // the extras are merged into the body beside it.
        auto result = AccessibilityChannel::typingFailureResult(c.outcome, extras, std::string("Keys"));
        auto body = json::parse(result.text);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["reason"], "readback_unavailable");
        EXPECT_EQ(body["refused"], c.refused);
        EXPECT_EQ(body["precondition"], c.precondition);
        EXPECT_EQ(body["sent_code_units"], c.sent);
        EXPECT_EQ(body["keyboard_focus"], c.focus);
        EXPECT_EQ(body["observed"], "Keys");
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["via"], "track_menu");
        EXPECT_EQ(body["track"], 1);
        EXPECT_EQ(body["requested"], "Lead");
        EXPECT_NE(body["hint"].get<std::string>().find("Return or Escape"), std::string::npos)
            << "every stop says what was not posted";
    }
    // A completed typing is no failure, so passing one here is a caller's mistake. It comes back
    // as an error and not in state B, so it can't pass for an unconfirmed rename.
    auto inconsistent = AccessibilityChannel::typingFailureResult(RenameTypingOutcome::completed(), extras, {});
    auto body = json::parse(inconsistent.text);
    EXPECT_FALSE(inconsistent.isSuccess());
    EXPECT_EQ(body["error"], "unsafe_focus_for_synthetic_key");
    EXPECT_EQ(body["hint"], "track.rename: a completed typing was reported as a focus failure");
}

} // namespace
} // namespace corvane::renametest
