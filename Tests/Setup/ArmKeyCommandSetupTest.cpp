/*
 * Drives the record-arm key command setup against a simulated Logic and checks how each run ends.
 * A test builds a `SetupSim`, bends its model, its UI elements or the `Runtime` taken from it,
 * calls `run`, and flattens the returned `Outcome` with `endingOf` into a stage, a hint and
 * evidence. It then reads the model back, since a run must leave the Key Commands window, Learn
 * mode and the track's arm state as promised even when it fails. The simulator also records posted
 * chords and presses, so a test can show that something was not done. Runtime replacements have to
 * be in place before `run` is called.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Setup/SetupFixture.hpp"

using namespace corvane;
// The setups share type names (Evidence, Runtime, Outcome): each test file sees its setup's names
// inside a namespace of its own, so the files can compile in one unit.
namespace arm_key_command_setup_tests {
using namespace corvane::ArmKeyCommandSetup;
using corvane::testing::SetupSim;

namespace {

// Matches the ⌃⇧ that the expected hints spell out, so changing these modifiers means changing the
// hint texts too.
constexpr std::uint64_t kCtrlShift = kControl | kShift;

// One flat shape for the variant's alternatives, so a table of cases can compare a stage and a
// piece of a hint without naming the alternative type.
struct Ending {
    std::string stage;
    std::string hint;
    // Empty for `consent` and `config_invalid`, which carry no evidence. Tests that dereference it
    // first assert or expect a stage that has some.
    std::optional<Evidence> evidence;
};

Ending endingOf(const Outcome& outcome) {
    // The alternatives are told apart at compile time. The last branch takes whatever type is left
    // and needs its `why` and `evidence`, so a new alternative without those members stops
    // compiling here instead of passing as unverified.
    return std::visit(
        [](const auto& o) -> Ending {
            using T = std::decay_t<decltype(o)>;
            // A failure keeps its own stage name; the other alternatives get a fixed one.
            // `config_invalid` is therefore a label made here, while names such as `search_field`
            // come from the setup itself.
            if constexpr (std::is_same_v<T, Failed>) return {o.stage, o.hint, o.evidence};
            else if constexpr (std::is_same_v<T, ConfigInvalid>) return {"config_invalid", o.hint, std::nullopt};
            else if constexpr (std::is_same_v<T, ConsentRequired>) return {"consent", "", std::nullopt};
            else if constexpr (std::is_same_v<T, AlreadyConfigured>) return {"already_configured", "", o.evidence};
            else if constexpr (std::is_same_v<T, ConfiguredAndVerified>) return {"configured", "", o.evidence};
            else return {"configured_unverified", o.why, o.evidence};
        },
        outcome);
}

// Empty in two cases: the command has no chord, or no command has that exact name. A test that
// erased the command therefore also sees an empty result.
std::optional<std::pair<std::uint16_t, std::uint64_t>> chordOf(const simlogic::Model& m, const std::string& name) {
    for (const auto& c : m.keyCommands.commands)
        if (c.name == name) return c.chord;
    return std::nullopt;
}

// Reads the first selected track. With no selected track the answer is false, the same as for a
// track that is not armed, so comparing before and after says something just when a track is
// selected.
bool armOfSelected(const simlogic::Model& m) {
    for (const auto& t : m.tracks)
        if (t.selected) return t.arm;
    return false;
}

} // namespace

// Consent and the shape of the chord are settled before the host is touched, which the empty chord
// and press records at the end prove.
TEST(ArmKeyCommandSetupRun, RefusalsBeforeAnythingHappens) {
    SetupSim sim;
    // Key code 16 would be refused as well, as the next call shows, so getting `ConsentRequired`
    // here proves that consent is checked first.
    EXPECT_EQ(run(false, 16, 0, sim.armRuntime()), Outcome(ConsentRequired{}));
    auto unsupported = endingOf(run(true, 16, 0, sim.armRuntime()));
    EXPECT_EQ(unsupported.stage, "config_invalid");
    EXPECT_NE(unsupported.hint.find("resolves to key code 16, which is not in the server's known-safe key-glyph map"),
              std::string::npos);
    // The key is acceptable this time and the missing modifiers are the fault: the same `kKeyE`
    // with Control and Shift is accepted in the tests below.
    auto bare = endingOf(run(true, kKeyE, 0, sim.armRuntime()));
    EXPECT_EQ(bare.stage, "config_invalid");
    EXPECT_NE(bare.hint.find("The record-arm chord has no modifier keys."), std::string::npos);
    // Checked after all three calls, so one stray key or press from any of the refusals would show
    // up.
    EXPECT_TRUE(sim.chords->empty());
    EXPECT_TRUE(sim.presses->empty());
}

TEST(ArmKeyCommandSetupRun, AnExistingMappingIsConfirmedWithoutOpeningTheWindow) {
    SetupSim sim;
    // The chord is given to the command up front, so the very first test flip succeeds and nothing
    // is left to assign.
    sim.mutate([](simlogic::Model& m) {
        for (auto& c : m.keyCommands.commands)
            if (c.name == "Toggle Track Record Enable") c.chord = std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift};
    });
    const bool armBefore = armOfSelected(sim.model());
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
    ASSERT_EQ(ending.stage, "already_configured") << ending.hint;
    EXPECT_FALSE(sim.model().keyCommands.open);
    EXPECT_EQ(armOfSelected(sim.model()), armBefore) << "the test flip is undone";
    const auto json = evidenceJSON(*ending.evidence);
    // Compares the whole object, not single keys. An extra entry such as `search_query` or
    // `window_closed` would fail the test, so evidence about the window has to stay out of this
    // path's report.
    EXPECT_EQ(json, nlohmann::json({{"write_source", "existing_mapping_verify"},
                                    {"configuration_write_attempted", false},
                                    {"verification_mutation_attempted", true},
                                    {"restored", true},
                                    {"safe_to_retry", true},
                                    {"arm_flip_observed", true}}));
}

// The full path: test the chord, find it unmapped, open the window with Option-K, search, select
// the row, engage Learn, post the chord, clean up, then test again.
TEST(ArmKeyCommandSetupRun, AssignsThroughTheWindowRestoresLearnAndClosesIt) {
    SetupSim sim;
    const bool armBefore = armOfSelected(sim.model());
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
    ASSERT_EQ(ending.stage, "configured") << ending.hint;
    const auto model = sim.model();
    EXPECT_EQ(chordOf(model, "Toggle Track Record Enable"), (std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift}));
    EXPECT_FALSE(model.keyCommands.learn) << "Learn put back off";
    EXPECT_FALSE(model.keyCommands.open) << "window closed";
    EXPECT_EQ(armOfSelected(model), armBefore);
    ASSERT_GE(sim.chords->size(), 1u);
    // The chord is posted once before any assignment, to find out whether it already works. At
    // that point no command holds it, so the flip test sees no change and the run goes on to the
    // window.
    EXPECT_EQ(sim.chords->front(), (std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift})) << "tested first";
    EXPECT_NE(std::find(sim.chords->begin(), sim.chords->end(), std::pair<std::uint16_t, std::uint64_t>{kKeyK, kOption}),
              sim.chords->end());
    const auto json = evidenceJSON(*ending.evidence);
    EXPECT_EQ(json["write_source"], "gui_assignment");
    EXPECT_EQ(json["search_query"], "Toggle Track Record Enable");
    EXPECT_EQ(json["match_identity"], "Toggle Track Record Enable");
    EXPECT_EQ(json["match_count"], 1);
    // The three Learn entries tell one story: off at first, on while the chord was captured, and
    // put back. `learn_after` is the state after engaging, not the state at the end of the run.
    EXPECT_EQ(json["learn_before"], false);
    EXPECT_EQ(json["learn_after"], true);
    EXPECT_EQ(json["learn_restored"], true);
    EXPECT_EQ(json["window_closed"], true);
    EXPECT_EQ(json["close_confirmed"], true);
    EXPECT_EQ(json["conflict_observed"], false);
    EXPECT_EQ(json["chord_posted"], true);
    // `restored` and `verify_restored` are separate facts. The second concerns the arm state
    // changed by the test flip, and `SafeToRetryRules` below shows that its being false is enough
    // to make a retry unsafe.
    EXPECT_EQ(json["restored"], true);
    EXPECT_EQ(json["safe_to_retry"], true);
    EXPECT_EQ(json["arm_flip_observed"], true);
    EXPECT_EQ(json["verify_restored"], true);
}

// Learn is a toggle, so pressing it while it is on would switch it off and the chord would not be
// captured. The run has to read the state first and press just when it is off.
TEST(ArmKeyCommandSetupRun, LearnAlreadyOnIsNeitherPressedNorTurnedOff) {
    SetupSim sim;
    sim.mutate([](simlogic::Model& m) {
        m.keyCommands.open = true;
        m.keyCommands.learn = true;
    });
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
    ASSERT_EQ(ending.stage, "configured") << ending.hint;
    EXPECT_FALSE(sim.pressed("keycommands/learn"));
    // Learn goes back to how it was found, not simply to off. Compare the previous test, where it
    // began off and ended off.
    EXPECT_TRUE(sim.model().keyCommands.learn);
    EXPECT_FALSE(sim.model().keyCommands.open) << "an open window is closed like one the run opened";
    EXPECT_EQ(std::find(sim.chords->begin(), sim.chords->end(), std::pair<std::uint16_t, std::uint64_t>{kKeyK, kOption}),
              sim.chords->end())
        << "no Option-K for a window already open";
}

// The interface language decides which text is typed into the search field, while the model's
// command is still looked up by its English name.
TEST(ArmKeyCommandSetupRun, KoreanInterfaceSearchesTheKoreanName) {
    SetupSim sim("ko");
    sim.locale = "ko-KR";
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
    ASSERT_EQ(ending.stage, "configured") << ending.hint;
    EXPECT_EQ(ending.evidence->searchQuery, "트랙 녹음 활성화 토글");
    EXPECT_EQ(chordOf(sim.model(), "Toggle Track Record Enable"),
              (std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift}));
}

// Another command already owns the chord, so Logic asks before moving it. The run must decline and
// still clean up.
TEST(ArmKeyCommandSetupRun, ConflictIsDeclinedAndTheSurfaceRestored) {
    SetupSim sim;
    sim.mutate([](simlogic::Model& m) {
        for (auto& c : m.keyCommands.commands)
            if (c.name == "Toggle Track Mute") c.chord = std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift};
    });
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
    ASSERT_EQ(ending.stage, "chord_conflict") << ending.hint;
    // The dialog's own text is quoted inside the hint, so this also proves that the dialog was
    // read before it was dismissed.
    EXPECT_NE(ending.hint.find("Posting ⌃⇧E raised a Logic dialog (This key is already assigned to \"Toggle Track "
                               "Mute\".); it was declined (Cancel) and no command was reassigned."),
              std::string::npos)
        << ending.hint;
    const auto model = sim.model();
    // Both sides are checked: the old owner keeps its chord and the record-arm command gains none.
    // Either check alone would miss half of a reassignment.
    EXPECT_EQ(chordOf(model, "Toggle Track Mute"), (std::pair<std::uint16_t, std::uint64_t>{kKeyE, kCtrlShift}));
    EXPECT_FALSE(chordOf(model, "Toggle Track Record Enable"));
    EXPECT_FALSE(model.keyCommands.learn);
    EXPECT_FALSE(model.keyCommands.open);
    EXPECT_TRUE(sim.pressed("keycommands/conflict/Cancel"));
    EXPECT_EQ(ending.evidence->conflictObserved, true);
    // `restored` speaks of the surface, not of success, so a failed run can still report true.
    EXPECT_TRUE(ending.evidence->restored);
}

// Each failure with its stage, a piece of its hint and what the Key Commands window is left as.
TEST(ArmKeyCommandSetupRun, StagesAndHints) {
    struct Case {
        const char* name;
        std::function<void(SetupSim&)> arrange;
        std::string stage;
        std::string hintPart;
    };
    // The cases follow the order of the run, from the first flip test to the assignment post,
    // apart from the frontmost case near the end. Each one breaks a single step, so the stage
    // shows how far the run got.
    const std::vector<Case> cases = {
        {"no track to test on",
         [](SetupSim& s) { s.mutate([](simlogic::Model& m) { m.tracks.clear(); }); },
         "verify_environment_unavailable", "No selectable track was available"},
        {"unknown interface language", [](SetupSim& s) { s.locale = "sv-SE"; }, "key_command_name_unknown_for_locale",
         "Logic's menus read as sv-SE, and this server has no Apple spelling"},
        {"Option-K refused",
         [](SetupSim& s) { s.refusedChords->emplace_back(kKeyK, kOption); },
         "open_key_commands", "Could not post Option+K to open the Key Commands window"},
        {"no search field", [](SetupSim& s) { s.host->logic()->vanish("keycommands/search"); }, "search_field",
         "Could not find the Key Commands search field (no AXSearchField in the window)."},
        {"focus refused",
         [](SetupSim& s) {
             s.host->logic()->refuseAction("keycommands/search", "set:AXFocused", platform::AXError::cannotComplete);
         },
         "search_focus", "Could not confirm the Key Commands search field positively holds keyboard focus"},
        {"command missing",
         [](SetupSim& s) {
             // The row is removed from the model itself, so the search works but finds nothing.
             // The hint must then name the chord for assigning it by hand.
             s.mutate([](simlogic::Model& m) {
                 std::erase_if(m.keyCommands.commands,
                               [](const auto& c) { return c.name == "Toggle Track Record Enable"; });
             });
         },
         "command_not_found",
         "Could not find the \"Toggle Track Record Enable\" command in Logic's Key Commands list. Assign the record-arm "
         "command to ⌃⇧E manually."},
        {"two matching rows",
         [](SetupSim& s) {
             // The added name differs by a trailing asterisk and still counts as a match, which
             // gives the 2 in the hint. The run must refuse to choose between them.
             s.mutate([](simlogic::Model& m) { m.keyCommands.commands.push_back({"Toggle Track Record Enable*", {}}); });
         },
         "command_ambiguous", "resolved to 2 commands, not exactly one"},
        {"selection refused",
         [](SetupSim& s) {
             // The element key holds a row position. If the simulator's rows change order, this
             // must follow the record-arm command's row, or the refusal will miss the row being
             // selected.
             s.host->logic()->refuseAction("keycommands/row/1", "set:AXSelected", platform::AXError::cannotComplete);
         },
         "select_command", "Logic did not confirm its selection"},
        {"no Learn checkbox", [](SetupSim& s) { s.host->logic()->vanish("keycommands/learn"); }, "learn_checkbox",
         "Could not find the \"Learn by Key Label\" control."},
        {"Learn ignores its press",
         [](SetupSim& s) { s.host->logic()->ignoreAction("keycommands/learn", "AXPress"); }, "learn_engage",
         "Could not confirm Logic's \"Learn by Key Label\" mode engaged; refused to send ⌃⇧E"},
        {"Logic not frontmost", [](SetupSim& s) { s.frontmost = false; }, "search_focus", "positively holds"},
        {"assignment chord refused",
         [](SetupSim& s) {
             // The first test posts the chord (accepted); the assignment's post is refused.
             auto count = std::make_shared<int>(0);
             *s.afterPress = [&s, count](const std::string& key) {
                 // The refusal starts at the first Learn press, which comes after the first test
                 // has posted the chord and before the assignment does. Cleanup presses Learn
                 // again, and the count keeps that second press from adding another refusal. The
                 // counter is shared because the callback is stored and may be copied.
                 if (key == "keycommands/learn" && ++*count == 1) s.refusedChords->emplace_back(kKeyE, kCtrlShift);
             };
         },
         "assignment_post_failed", "The assignment chord ⌃⇧E could not be posted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator for each case, since refusals, vanished elements and model changes
        // would otherwise carry over.
        SetupSim sim;
        c.arrange(sim);
        auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
        // Expectations, not assertions, so a wrong stage still lets the cleanup checks below run
        // and report.
        EXPECT_EQ(ending.stage, c.stage);
        EXPECT_NE(ending.hint.find(c.hintPart), std::string::npos) << ending.hint;
        const auto model = sim.model();
        EXPECT_FALSE(model.keyCommands.open) << "the window is closed at every ending";
        EXPECT_FALSE(model.keyCommands.learn) << "Learn is off at every ending";
        // Holds for all the cases because none gets as far as an accepted assignment chord; where
        // the command was erased, the lookup finds no name at all.
        EXPECT_FALSE(chordOf(model, "Toggle Track Record Enable"));
    }
}

TEST(ArmKeyCommandSetupRun, DeadlineAtEachCheckpointPostsNothingFurther) {
    struct Case {
        const char* name;
        std::string afterKey; // cancel right after this press; empty: before the run
        std::string hintPart;
    };
    const std::vector<Case> cases = {
        {"before anything", "", "before any verification; no key was posted."},
        {"after Learn engaged", "keycommands/learn",
         "Cleanup — \"Learn by Key Label\" restored: true; Key Commands window closed: true."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupSim sim;
        // This case has no press to hang the cancellation on, so the flag is set before the run
        // starts.
        if (c.afterKey.empty()) *sim.cancelled = true;
        *sim.afterPress = [&sim, c](const std::string& key) {
            // Cancels from inside the press, so the run meets the deadline at its next checkpoint
            // with Learn already on.
            if (key == c.afterKey) *sim.cancelled = true;
        };
        auto ending = endingOf(run(true, kKeyE, kCtrlShift, sim.armRuntime()));
        EXPECT_EQ(ending.stage, "deadline");
        // The second case shows that cancellation stops the setup but not the cleanup: Learn and
        // the window are both reported as put back after the flag was set.
        EXPECT_NE(ending.hint.find(c.hintPart), std::string::npos) << ending.hint;
        EXPECT_FALSE(chordOf(sim.model(), "Toggle Track Record Enable"));
        EXPECT_FALSE(sim.model().keyCommands.open);
    }
}

TEST(ArmKeyCommandSetupRun, WindowThatNeverOpensEndsAtOpenKeyCommands) {
    SetupSim sim;
    sim.mutate([](simlogic::Model& m) { m.project.open = false; }); // no project: Option-K does nothing
    auto runtime = sim.armRuntime();
    // Answers unmapped without a real flip, so the run goes on to open the window. With the
    // project closed, a real test could end the run earlier.
    runtime.verifyArmFlip = [](std::uint16_t, std::uint64_t) { return VerifyResult::of(VerifyResult::Kind::unmapped); };
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, runtime));
    EXPECT_EQ(ending.stage, "open_key_commands");
    EXPECT_EQ(ending.hint, "The Key Commands window did not open (Option+K). Open it manually (Logic Pro ▸ Key Commands "
                           "▸ Edit) and assign \"Toggle Track Record Enable\" to a shortcut.");
    EXPECT_FALSE(ending.evidence->windowOpened);
    EXPECT_EQ(evidenceJSON(*ending.evidence)["safe_to_retry"], true);
}

TEST(ArmKeyCommandSetupRun, CleanupIncompleteWhenTheWindowWillNotClose) {
    SetupSim sim;
    // The close button's press has no effect, so the window stays open after an otherwise good
    // assignment.
    sim.host->logic()->ignoreAction("keycommands/close", "AXPress");
    // The open window keeps its search field focused, where the flip test's focus guard would post
    // nothing; what is under test is the cleanup report after a flip that proved the chord.
    auto runtime = sim.armRuntime();
    auto flips = std::make_shared<int>(0);
    // The first answer, unmapped, sends the run into the assignment; later answers are verified,
    // so the chord counts as proven and the open window is all that is wrong.
    runtime.verifyArmFlip = [flips](std::uint16_t, std::uint64_t) {
        return ++*flips == 1 ? VerifyResult::of(VerifyResult::Kind::unmapped) : VerifyResult::of(VerifyResult::Kind::verified);
    };
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, runtime));
    // A proven chord does not make up for a dirty surface: the run ends as a failure, not as
    // `configured`.
    ASSERT_EQ(ending.stage, "cleanup_incomplete");
    EXPECT_EQ(ending.hint, "⌃⇧E was assigned and confirmed by a live arm flip, but the Key Commands surface was left "
                           "dirty (Key Commands window still open; close/reset it manually). Setup did not claim "
                           "success.");
    EXPECT_FALSE(ending.evidence->restored);
    EXPECT_EQ(evidenceJSON(*ending.evidence)["safe_to_retry"], false);
}

// A test flip that could not be undone leaves the host dirty: never safe to retry.
TEST(ArmKeyCommandSetupRun, PartialRestoreIsNeverSafeToRetry) {
    // The two rounds place the failed undo before and after the assignment, since the same stage
    // must come out of both flip tests.
    for (bool afterAssignment : {false, true}) {
        SCOPED_TRACE(afterAssignment);
        SetupSim sim;
        auto runtime = sim.armRuntime();
        auto calls = std::make_shared<int>(0);
        runtime.verifyArmFlip = [calls, afterAssignment](std::uint16_t, std::uint64_t) {
            ++*calls;
            // With `afterAssignment` false, call 1 already returns partial. With it true, call 1
            // returns unmapped, so the run assigns the chord, and call 2 returns partial.
            if (!afterAssignment || *calls == 2) return VerifyResult::partial("the transport recording state could not be restored");
            return VerifyResult::of(VerifyResult::Kind::unmapped);
        };
        auto ending = endingOf(run(true, kKeyE, kCtrlShift, runtime));
        ASSERT_EQ(ending.stage, "verify_partial_restore") << ending.hint;
        EXPECT_NE(ending.hint.find("(the transport recording state could not be restored)"), std::string::npos);
        const auto json = evidenceJSON(*ending.evidence);
        EXPECT_EQ(json["safe_to_retry"], false);
        EXPECT_EQ(json["restored"], false);
        EXPECT_EQ(sim.model().keyCommands.open, false);
    }
}

TEST(ArmKeyCommandSetupRun, NoTrackAfterAssignmentIsUnverified) {
    SetupSim sim;
    auto runtime = sim.armRuntime();
    auto calls = std::make_shared<int>(0);
    runtime.verifyArmFlip = [calls](std::uint16_t, std::uint64_t) {
        // The same answer has two meanings depending on when it comes. Before the assignment it
        // ends the run as `verify_environment_unavailable`; here, on call 2, the chord is already
        // written, so the outcome is configured but unverified.
        return VerifyResult::of(++*calls == 1 ? VerifyResult::Kind::unmapped
                                              : VerifyResult::Kind::environmentUnavailable);
    };
    auto ending = endingOf(run(true, kKeyE, kCtrlShift, runtime));
    ASSERT_EQ(ending.stage, "configured_unverified");
    EXPECT_EQ(ending.hint, "no selectable track to test on; arm a track and re-run to confirm ⌃⇧E works");
    EXPECT_TRUE(ending.evidence->restored);
}

// Builds evidence by hand to test the rule apart from any run. What counts is whether something
// was changed and not put back.
TEST(ArmKeyCommandSetupEvidence, SafeToRetryRules) {
    struct Case {
        const char* name;
        std::function<void(Evidence&)> set;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"nothing done", [](Evidence&) {}, true},
        {"window failed to close, nothing written", [](Evidence& e) { e.armFlipObserved = false; }, true},
        {"Learn pressed, not restored", [](Evidence& e) { e.configurationWriteAttempted = true; }, false},
        {"written and restored",
         [](Evidence& e) {
             // This case and the one before it differ just in `restored`. A write alone makes a
             // retry unsafe, and a restored surface makes it safe again.
             e.configurationWriteAttempted = true;
             e.restored = true;
         },
         true},
        {"flip observed, not restored", [](Evidence& e) { e.armFlipObserved = true; }, false},
        {"test flip not undone", [](Evidence& e) { e.verifyRestored = false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Evidence e;
        c.set(e);
        EXPECT_EQ(evidenceJSON(e)["safe_to_retry"], c.safe);
    }
}

// An unknown language must give no name at all, not the English one; the `sv-SE` run above depends
// on that to stop before searching. A missing language does fall back to English.
TEST(ArmKeyCommandSetupNames, LocalisedCommandNames) {
    EXPECT_EQ(localizedCommandName(std::nullopt), "Toggle Track Record Enable");
    EXPECT_EQ(localizedCommandName("ja"), "トラックの録音可能を切り替え");
    EXPECT_EQ(localizedCommandName("zh-TW"), "切換音軌錄音啟用");
    EXPECT_EQ(localizedCommandName("sv-SE"), std::nullopt);
    // Pins the size of the table, so adding or removing a spelling has to be matched here.
    EXPECT_EQ(localizedCommandNames().size(), 18u);
}

// Endings that come from what the runtime answers rather than from the window itself.
TEST(ArmKeyCommandSetupRun, StageTextsFromTheRuntime) {
    using Kind = VerifyResult::Kind;
    // Unlike the earlier table, `arrange` also gets the runtime, so a case can replace a single
    // callback while the simulated window keeps working.
    struct Case {
        const char* name;
        std::function<void(SetupSim&, Runtime&)> arrange;
        std::string stage;
        std::string hintPart;
    };
    // Makes a scripted flip test that gives the listed answers in turn and then repeats the last
    // one. The list must not be empty, because the index is taken from its size minus one.
    auto verifies = [](std::vector<Kind> answers) {
        auto calls = std::make_shared<std::size_t>(0);
        return [answers, calls](std::uint16_t, std::uint64_t) {
            // With {unmapped, couldNotPost}, call 1 takes index 0 and calls 2 and later take index
            // 1. With {unmapped} alone, min(1, 0) keeps call 2 at index 0, so the chord never
            // appears to work.
            const Kind k = answers[std::min(*calls, answers.size() - 1)];
            ++*calls;
            return VerifyResult::of(k);
        };
    };
    const std::vector<Case> cases = {
        {"first test could not post",
         [&](SetupSim&, Runtime& r) { r.verifyArmFlip = verifies({Kind::couldNotPost}); }, "verify_post_failed",
         "Could not drive the verification chord to test the existing mapping (Logic did not accept the key). No Key "
         "Commands change was made."},
        {"no flip after the assignment",
         [&](SetupSim&, Runtime& r) { r.verifyArmFlip = verifies({Kind::unmapped}); }, "verify",
         "Assigned ⌃⇧E but a test arm did not flip record-enable — the assignment may not have taken."},
        {"second test could not post",
         [&](SetupSim&, Runtime& r) { r.verifyArmFlip = verifies({Kind::unmapped, Kind::couldNotPost}); },
         "verify_post_failed", "Assigned ⌃⇧E but could not drive a verification arm flip"},
        {"Learn state unreadable",
         [](SetupSim& s, Runtime& r) {
             auto read = r.ax.attributeValue;
             auto logic = s.host->logic();
             // Emptied so that a read through this second reader cannot return the checkbox's real
             // value while the wrapper below answers `mixed`.
             r.ax.attributeValueResult = nullptr;
             r.ax.attributeValue = [read, logic](const AXElement& e, std::string_view attribute) {
                 // Fakes a single attribute of a single element. Other reads pass through to the
                 // saved reader, so the run still finds the window, the search field and the row.
                 if (attribute == "AXValue" && logic->keyOf(e) == std::optional<std::string>("keycommands/learn"))
                     return std::optional<AXValue>(AXValue("mixed"));
                 return read(e, attribute);
             };
         },
         "learn_state_unreadable",
         "Logic's \"Learn by Key Label\" state was unreadable; refused to press or send ⌃⇧E (a checkbox whose state "
         "cannot be read must never be toggled)."},
        {"Logic leaves the foreground",
         [](SetupSim&, Runtime& r) {
             // The first read says frontmost, which lets the run past the search focus step where
             // the earlier frontmost case stops. The next read says no, so Logic seems to leave
             // just before the chord is sent.
             auto reads = std::make_shared<int>(0);
             r.logicIsFrontmost = [reads] { return ++*reads == 1; };
         },
         "logic_not_frontmost", "Logic left the foreground before ⌃⇧E could be sent; refused to post it."},
        {"typing stopped by the deadline",
         [](SetupSim&, Runtime& r) { r.typeText = [](const std::string&) { return false; }; }, "deadline",
         "Setup was cancelled by the command deadline; no further key was posted. Cleanup — Key Commands window "
         "closed: true."},
        {"cancelled once the chord was assigned",
         [](SetupSim& s, Runtime& r) {
             // Keeps the simulator's own post, so the chord really reaches the model before the
             // cancellation takes effect.
             auto post = r.postChord;
             auto posts = std::make_shared<int>(0);
             r.postChord = [post, posts, cancelled = s.cancelled](std::uint16_t k, std::uint64_t f) {
                 const bool ok = post(k, f);
                 // Option-K also comes through this callback, so the key is checked before
                 // counting. The first E seen here is the assignment, and cancelling after it
                 // skips the second flip test but not the cleanup.
                 if (k == kKeyE && ++*posts == 1) *cancelled = true; // the flip tests post on their own
                 return ok;
             };
         },
         "deadline",
         "Setup was cancelled after the assignment; no verification was attempted. Cleanup — \"Learn by Key Label\" "
         "restored: true; Key Commands window closed: true."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupSim sim;
        auto runtime = sim.armRuntime();
        // Changes this case's runtime before it is handed to `run`, so the replaced callbacks are
        // in force from the first flip test onwards.
        c.arrange(sim, runtime);
        auto ending = endingOf(run(true, kKeyE, kCtrlShift, runtime));
        EXPECT_EQ(ending.stage, c.stage);
        EXPECT_NE(ending.hint.find(c.hintPart), std::string::npos) << ending.hint;
        // Whatever the runtime answered, the window must end closed and Learn off, including the
        // cases that fail or are cancelled after the chord was assigned.
        EXPECT_FALSE(sim.model().keyCommands.open);
        EXPECT_FALSE(sim.model().keyCommands.learn);
    }
}

} // namespace arm_key_command_setup_tests
