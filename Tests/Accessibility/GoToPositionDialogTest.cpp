// The Go To Position driver: its parameters, the classification of the script's ends and the results
// they give, the frontmost gate, the cross-process lock, the per-run ledger directory, and whole runs
// against the simulated Logic Pro stopped at each stage.

#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Outcome = AccessibilityChannel::GoToPositionDialogOutcome;
using CleanupMode = AccessibilityChannel::GoToPositionCleanupMode;

namespace {

// Parsing runs with exceptions off, so bad JSON comes back as a discarded value and the raw text
// is returned as a JSON string instead. A plain-text refusal can therefore still be compared, but
// looking up a key such as body["error"] in it throws, because a JSON string has no members.
json parsedDialogResult(const ChannelResult& r) {
    auto j = json::parse(r.text, nullptr, false);
    return j.is_discarded() ? json(r.text) : j;
}

// Wraps a script text in the {"result": ...} envelope the classifier expects. A bare "OK" without
// the envelope is classified as malformed_payload, so tests that mean a real script answer have to
// go through here.
std::string scriptResult(const std::string& text) { return json{{"result", text}}.dump(); }

// The temporary stream closes at the end of the statement, so the content is on disk before the
// caller goes on. An existing file is truncated and no newline is added, which matters because the
// snapshot reader refuses a trailing newline.
void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Lists the run directories directly inside dir, without descending. The lock file
// "corvane-goto-position-dialog.lock" shares the same name prefix, so the directory check is what
// keeps it from counting as a leftover run.
std::vector<fs::path> runDirectories(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("corvane-goto-position-") && e.is_directory())
            out.push_back(e.path());
    return out;
}

// A bar that reads as an integer decides the answer, even when it is out of range: "0" and "10000"
// are refused although a valid position stands beside them. A bar that is no number, such as "x"
// or an empty text, is passed over and the position is used.
TEST(GoToPositionParameters, PositionTextsAndRefusals) {
    struct Case {
        ChannelParams params;
        std::string expected; // the position text, or the error code / plain text
        bool accepted;
    };
    // This refusal is plain text, not a JSON body with error and hint, so the loop below has to
    // compare it before it tries to parse anything.
    const std::string timecode = "AX gotoPosition cannot handle timecode (use MCU mmc_locate)";
    const std::vector<Case> cases = {
        {{{"bar", "9"}}, "9.1.1.1", true},
        {{{"bar", "+12"}}, "12.1.1.1", true},
        {{{"bar", "0"}, {"position", "5.1.1.1"}}, "invalid_params", false},
        {{{"bar", "10000"}, {"position", "5.1.1.1"}}, "invalid_params", false},
        {{{"bar", "x"}, {"position", "5.1.1.1"}}, "5.1.1.1", true},
        {{{"bar", ""}, {"position", "5.1.1.1"}}, "5.1.1.1", true},
        {{{"position", "12.4.16.999"}}, "12.4.16.999", true},
        {{{"position", "007.01.01.001"}}, "7.1.1.1", true},
        {{{"position", "+09.1.1.1"}}, "9.1.1.1", true},
        {{{"position", "1.1.1"}}, "invalid_params", false},
        {{{"position", "1..1.1"}}, "invalid_params", false},
        {{{"position", "12.4.17.1"}}, "invalid_params", false},
        {{{"position", "1.1.1.1000"}}, "invalid_params", false},
        {{{"position", "00:01:00:00"}}, timecode, false},
        {{}, "invalid_params", false},
    };
    for (const auto& c : cases) {
        auto answer = GoToPositionDialog::positionText(c.params);
        if (c.accepted) {
            // The assertion has to come before std::get, which throws when the variant holds the
            // other alternative; this way a wrong answer is reported with its case.
            ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << c.expected;
            EXPECT_EQ(std::get<std::string>(answer), c.expected);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ChannelResult>(answer)) << c.expected;
        const auto& refusal = std::get<ChannelResult>(answer);
        EXPECT_FALSE(refusal.isSuccess());
        if (c.expected == timecode) {
            EXPECT_EQ(refusal.text, timecode);
        } else {
            auto body = parsedDialogResult(refusal);
            EXPECT_EQ(body["error"], c.expected) << refusal.text;
            EXPECT_EQ(body["hint"], "goto_position requires 'bar' (Int 1..9999) or 'position' (B.B.S.S)");
        }
    }
}

// A text is matched on its leading marker, and some markers are split further by the reason after
// it. MENU_PICK_FAILED gives three codes: not closed at entry means no actuation, cleanup not
// observed after actuation means one took place, and any other reason stays menu_pick_failed.
TEST(GoToPositionOutcomes, ScriptTextsClassifyToTheirCodes) {
    // The cleanup_closed part of a code turns false when the text says that a menu or dialog
    // cleanup was not observed. "dialog was not observed closed after Return" is a different
    // phrase and still gives cleanup_closed_true, so rewording the script's messages changes the
    // codes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {scriptResult("OK"), "driven"},
        {scriptResult("MENU_NOT_FOUND: NAVIGATE_MENU_BAR_NOT_FOUND"), "menu_not_found"},
        {scriptResult("MENU_STATE_UNREADABLE"), "menu_state_unreadable"},
        {scriptResult("MENU_DISABLED"), "menu_disabled"},
        {scriptResult("MENU_VALIDATION_UNREADABLE"), "menu_validation_unreadable"},
        {scriptResult("DIALOG_PREEXISTING: Go To Position dialog was already present before leaf click "
                      "menu_actuation_attempted=false"),
         "dialog_preexisting"},
        {scriptResult("MENU_PICK_FAILED: menu state was not observed closed at entry (NOT_FRONTMOST)"),
         "menu_could_not_be_closed_menu_actuation_attempted_false"},
        {scriptResult("MENU_PICK_FAILED: menu cleanup was not observed after menu actuation (OPEN)"),
         "menu_could_not_be_closed_menu_actuation_attempted_true"},
        {scriptResult("MENU_PICK_FAILED: could not persist dialog issuance before leaf click "
                      "menu_actuation_attempted=true"),
         "menu_pick_failed"},
        {scriptResult("DIALOG_UNIDENTIFIED_NEW_WINDOW"), "dialog_unidentified_new_window"},
        {scriptResult("DIALOG_APPEARANCE_UNREADABLE"), "dialog_appearance_unreadable"},
        {scriptResult("DIALOG_ACTUATION_ISSUED: dialog did not become ready"), "dialog_actuation_issued_cleanup_closed_true"},
        {scriptResult("DIALOG_SUBMISSION_NOT_ISSUED: observed Go To Position dialog was not focused before typing "
                      "(NOT_FRONTMOST)"),
         "dialog_submission_not_issued_cleanup_closed_true"},
        {scriptResult("DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED: menu cleanup was not observed after menu actuation (OPEN)"),
         "dialog_input_issued_SELECT_ALL_ARMED_cleanup_closed_false"},
        {scriptResult("DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED: dialog cleanup was not observed (OPEN)"),
         "dialog_input_issued_POSITION_INPUT_ARMED_cleanup_closed_false"},
        {scriptResult("DIALOG_SUBMISSION_ISSUED: dialog was not observed closed after Return"),
         "dialog_submission_issued_cleanup_closed_true"},
        {scriptResult("SOMETHING_NEW"), "unexpected_result"},
        {"OK", "malformed_payload"},
        {R"({"result":7})", "malformed_payload"},
    };
    // The last rows separate two kinds of surprise: a well-formed envelope with an unknown marker
    // is unexpected_result, while a missing envelope or a result that is not a string, such as the
    // number 7, is malformed_payload.
    for (const auto& [text, code] : cases)
        EXPECT_EQ(AccessibilityChannel::classifyGoToPositionScriptResult(text).code(), code) << text;

    // Menu actuation read from the end of the text.
    auto attempted = AccessibilityChannel::classifyGoToPositionScriptResult(
        scriptResult("MENU_VALIDATION_UNREADABLE: menu_actuation_attempted=false"));
    EXPECT_EQ(attempted.derivedMenuActuation(), Outcome::MenuActuation::notAttempted);
    // With no flag at the end of the text, the same marker counts as actuated; it takes an
    // explicit menu_actuation_attempted=false to rule that out.
    auto bare = AccessibilityChannel::classifyGoToPositionScriptResult(scriptResult("MENU_VALIDATION_UNREADABLE"));
    EXPECT_EQ(bare.derivedMenuActuation(), Outcome::MenuActuation::attempted);
    // A flag that is present but neither true nor false, here "maybe", is kept apart as
    // indeterminate and does not fall back to the default for a missing flag.
    auto garbled = AccessibilityChannel::classifyGoToPositionScriptResult(
        scriptResult("DIALOG_PREEXISTING: x menu_actuation_attempted=maybe"));
    EXPECT_EQ(garbled.derivedMenuActuation(), Outcome::MenuActuation::indeterminate);
}

// The driver with a substitute script runner and reconciler: no lock, the ledger in a test directory.
struct DriverFixture : ::testing::Test {
    corvane::testing::TempDirectory temp;
    // Every cleanup mode the driver passes to the substitute reconciler, in call order. An empty
    // list shows that the driver did not ask for a reconciliation.
    std::vector<CleanupMode> cleanups;
    std::vector<std::string> scripts;
    // Filled when the driver calls makeLedger, and dereferenced by the script runner, so the
    // ledger has to be made before the script runs. It stays empty if the driver refuses earlier.
    // The copy kept here outlives the run directory, and after a run it is good only for comparing
    // paths.
    std::optional<DialogIssuanceLedger> ledger;
    // What the substitute reconciler reports back: true means that the menus and the dialog were
    // found closed.
    bool reconcilerAnswer = false;
    int settlements = 0;

    // Builds inputs that pass the frontmost gate at once and do not really sleep, with the given
    // function standing in for the script. The closures capture this fixture, so the inputs must
    // not outlive it. Tests override single members afterwards.
    AccessibilityChannel::GoToPositionInputs inputs(std::function<ChannelResult(const DialogIssuanceLedger&)> run) {
        AccessibilityChannel::GoToPositionInputs in;
        in.params = {{"position", "9.1.1.1"}};
        in.isFrontmost = [] { return true; };
        in.activate = [] { return true; };
        in.sleep = [](std::uint32_t) {};
        in.makeLedger = [this] {
            ledger = GoToPositionDialog::makeDialogIssuanceLedger(temp.path());
            return ledger;
        };
        // The script text is recorded before the substitute runs, so a test can look at what the
        // driver built whatever the run then answers.
        in.scriptRunner = [this, run](const std::string& script) {
            scripts.push_back(script);
            return run(*ledger);
        };
        in.timeoutReconciler = [this](const CleanupMode& mode) {
            cleanups.push_back(mode);
            return reconcilerAnswer;
        };
        // Counts the calls and returns a fragment in the shape of a settlement report. The window
        // set is ignored, so these tests show whether settlement was asked for, not what it was
        // given.
        in.postLeafSettlement = [this](const std::optional<std::set<std::int64_t>>&) {
            ++settlements;
            return json{{"post_leaf_settlement", {{"action", "none"}}}};
        };
        return in;
    }
    // A run whose script came to its end and returned the given text. The ledger files keep their
    // first state, since nothing here writes to them.
    static std::function<ChannelResult(const DialogIssuanceLedger&)> answers(const std::string& text) {
        return [text](const DialogIssuanceLedger&) { return ChannelResult::success(scriptResult(text)); };
    }
    // A run killed after writing `stage` (and, when given, the snapshot).
    static std::function<ChannelResult(const DialogIssuanceLedger&)> killedAt(const std::string& stage,
                                                                               const std::string& snapshot = "") {
        // Replaces the ledger's first state with the given stage and reports a timeout, so the
        // driver has no script text and must judge from the files. Without a snapshot argument the
        // snapshot file keeps its initial "UNAVAILABLE", as when the run died before recording the
        // windows.
        return [stage, snapshot](const DialogIssuanceLedger& l) {
            writeFile(l.url, stage);
            if (!snapshot.empty()) writeFile(l.preLeafWindowSnapshotURL, snapshot);
            return ChannelResult::error("osascript timed out");
        };
    }
};

TEST_F(DriverFixture, DrivenRunIsStateBWithTheFrontmostFieldsAndLeavesNoRunDirectory) {
    bool sawLedger = false;
    auto result = AccessibilityChannel::gotoPosition(inputs([&](const DialogIssuanceLedger& l) {
        // The run's private directory exists while the script runs, with both files in their first state.
        struct stat st {};
        // These checks sit inside the runner because the directory is gone once gotoPosition
        // returns. Mode 0700 keeps the ledger and snapshot private to the user; results are
        // gathered in one flag and asserted after the run.
        sawLedger = ::stat(l.directory().c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
        std::ifstream marker(l.url), snapshot(l.preLeafWindowSnapshotURL);
        std::string m, s;
        std::getline(marker, m);
        std::getline(snapshot, s);
        sawLedger = sawLedger && m == "NOT_ISSUED" && s == "UNAVAILABLE";
        return ChannelResult::success(scriptResult("OK"));
    }));
    EXPECT_TRUE(sawLedger);
    ASSERT_TRUE(result.isSuccess()) << result.text;
    auto body = parsedDialogResult(result);
    // Even a script that ends with "OK" gives State B: the driver has no readback of the playhead
    // here, so it reports the write as attempted and not as confirmed.
    EXPECT_EQ(body["state"], "B");
    EXPECT_EQ(body["reason"], "readback_unavailable");
    EXPECT_EQ(body["via"], "dialog");
    EXPECT_EQ(body["requested"], "9.1.1.1");
    EXPECT_EQ(body["write_attempted"], true);
    EXPECT_EQ(body["menu_actuation_attempted"], true);
    EXPECT_EQ(body["dialog_cleanup"], "closed");
    EXPECT_EQ(body["frontmost_preparation"], "already_frontmost");
    ASSERT_EQ(scripts.size(), 1u);
    // The script has to carry both the normalised position and the path of this run's ledger; a
    // script writing to another path would leave the driver reading a stale NOT_ISSUED.
    EXPECT_NE(scripts[0].find("set requestedPosition to \"9.1.1.1\""), std::string::npos);
    EXPECT_NE(scripts[0].find(ledger->url.string()), std::string::npos);
    EXPECT_TRUE(cleanups.empty());
    EXPECT_TRUE(runDirectories(temp.path()).empty());
}

// Three things decide the shape: the script's text or, after a kill, the ledger stage; whether
// cleanup was confirmed; and whether input may have reached the dialog. Once it may have, the
// answer is State B with its doubts spelled out, and not an error that would invite another
// attempt.
TEST_F(DriverFixture, EachEndOfTheScriptGivesItsShape) {
    struct Case {
        std::string name;
        std::function<ChannelResult(const DialogIssuanceLedger&)> run;
        bool reconciler;
        bool success;               // State B (input shape) rather than an error
        std::string error;          // the failure code of an error
        std::string code;           // dialog_route_outcome
        json expected;              // fields that must hold
        std::vector<CleanupMode> cleanups;
        bool settled;
    };
    // Both modes go without a snapshot. The first polls for a dialog that may still appear after a
    // kill; the second is used when the script itself ended but left a menu open, so there is no
    // late dialog to wait for.
    const CleanupMode poll{std::nullopt, true}, menuOnly{std::nullopt, false};
    // A killed run with a valid snapshot is reconciled against that snapshot without polling;
    // "READY\n007\n9" is invalid for its leading zeros, so that run falls back to polling. When
    // the script ended by itself, an unobserved menu cleanup goes to the reconciler and an
    // unobserved dialog cleanup goes to settlement instead. The two runs killed at NOT_ISSUED
    // differ by the reconciler's answer: false gives ax_write_failed with fallback_unsafe, true
    // gives not_supported with safe_to_retry.
    const std::vector<Case> cases = {
        {"input boundary, dialog not closed",
         answers("DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED: dialog cleanup was not observed (OPEN)"), false, true, "",
         "dialog_input_issued_POSITION_INPUT_ARMED_cleanup_closed_false",
         {{"dialog_input_boundary", "POSITION_INPUT_ARMED"}, {"dialog_input_target", "unknown"},
          {"dialog_cleanup", "unobserved"}, {"fallback_unsafe", true}, {"write_attempted", true},
          {"dialog_submission_attempted", false}, {"menu_state", "unobserved"}},
         {}, true},
        {"menu not found", answers("MENU_NOT_FOUND: NAVIGATE_MENU_BAR_NOT_FOUND"), false, false, "ax_write_failed",
         "menu_not_found",
         {{"menu_state", "closed"}, {"dialog_cleanup", "unobserved"}, {"dialog_actuation_attempted", false},
          {"fallback_unsafe", true}, {"write_attempted", false}, {"menu_actuation_attempted", false}},
         {}, false},
        {"focus lost before select all, everything closed",
         answers("DIALOG_SUBMISSION_NOT_ISSUED: observed Go To Position dialog was not focused before typing "
                 "(NOT_FRONTMOST)"),
         false, false, "not_supported", "dialog_submission_not_issued_cleanup_closed_true",
         {{"position_route", "unavailable"}, {"safe_to_retry", true}, {"write_attempted", false}}, {}, false},
        {"unknown result", answers("NEW_MARKER"), false, false, "ax_write_failed", "unexpected_result",
         {{"menu_actuation_indeterminate", true}, {"menu_state", "unobserved"}}, {}, false},
        {"menu left open, later reconciled",
         answers("DIALOG_SUBMISSION_ISSUED: menu cleanup was not observed after menu actuation (OPEN)"), true, true,
         "", "dialog_submission_issued_cleanup_closed_false",
         {{"menu_state", "closed"}, {"dialog_cleanup", "closed"}, {"dialog_input_boundary", "RETURN_ARMED"},
          {"dialog_submission_attempted", true}},
         {menuOnly}, false},
        {"killed after the leaf was armed", killedAt("LEAF_ARMED", "READY\n0\n2"), false, true, "",
         "execution_failed_issuance_LEAF_ARMED_cleanup_closed_false",
         {{"dialog_submission_indeterminate", true}, {"dialog_actuation_attempted", false},
          {"menu_actuation_indeterminate", true}},
         {CleanupMode{"", false}}, false},
        {"killed while typing", killedAt("POSITION_INPUT_ARMED", "READY\n0\n2"), false, true, "",
         "execution_failed_issuance_POSITION_INPUT_ARMED_cleanup_closed_false",
         {{"dialog_input_indeterminate", true}, {"dialog_input_boundary", "POSITION_INPUT_ARMED"},
          {"write_attempted_indeterminate", true}, {"dialog_submission_attempted", false},
          {"dialog_input_target", "unknown"}},
         {CleanupMode{"", false}}, false},
        {"killed before the leaf, after the snapshot", killedAt("NOT_ISSUED", "READY\n0\n2"), false, false,
         "ax_write_failed", "execution_failed_issuance_NOT_ISSUED_cleanup_closed_false",
         {{"fallback_unsafe", true}, {"menu_state", "unobserved"}}, {CleanupMode{"", false}}, false},
        {"killed early, nothing appeared", killedAt("NOT_ISSUED"), true, false, "not_supported",
         "execution_failed_issuance_NOT_ISSUED_cleanup_closed_true", {{"safe_to_retry", true}}, {poll}, false},
        {"killed with a garbled ledger and an invalid snapshot", killedAt("HALF", "READY\n007\n9"), false, true, "",
         "execution_failed_issuance_unknown_cleanup_closed_false",
         {{"dialog_submission_indeterminate", true}, {"write_attempted_indeterminate", true}}, {poll}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders belong to the fixture and one fixture serves all cases, so they are
        // cleared here; otherwise a cleanup from an earlier case would count against the next one.
        cleanups.clear();
        settlements = 0;
        reconcilerAnswer = c.reconciler;
        auto result = AccessibilityChannel::gotoPosition(inputs(c.run));
        auto body = parsedDialogResult(result);
        EXPECT_EQ(result.isSuccess(), c.success) << result.text;
        if (c.success) {
            EXPECT_EQ(body["state"], "B");
        } else {
            EXPECT_EQ(body["error"], c.error) << result.text;
        }
        EXPECT_EQ(body["dialog_route_outcome"], c.code) << result.text;
        EXPECT_EQ(body["requested"], "9.1.1.1");
        // Only the listed fields are compared, so the body may carry more. A field that is missing
        // reads as null and fails against its expected value.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(body[it.key()], it.value()) << it.key() << " in " << result.text;
        // Stops the case when the counts differ, since the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(cleanups.size(), c.cleanups.size());
        for (std::size_t i = 0; i < cleanups.size(); ++i) {
            EXPECT_EQ(cleanups[i].poll, c.cleanups[i].poll);
            // A snapshot mode names the run's own snapshot file.
            EXPECT_EQ(cleanups[i].snapshotPath.has_value(), c.cleanups[i].snapshotPath.has_value());
            // The table can say only that a path is expected, because each run makes a directory
            // of its own; the exact path is checked here against the ledger of the run that has
            // just ended.
            if (cleanups[i].snapshotPath) {
                EXPECT_EQ(*cleanups[i].snapshotPath, ledger->preLeafWindowSnapshotURL.string());
            }
        }
        EXPECT_EQ(settlements > 0, c.settled);
        EXPECT_TRUE(runDirectories(temp.path()).empty());
    }
}

// The application is not frontmost at any check. If activation is refused the driver gives up at
// once; if it is accepted but the application still does not come forward, the wait runs out and
// the preparation is reported as timed out.
TEST_F(DriverFixture, TheFrontmostGateRefusesBeforeAnythingIsTouched) {
    struct Case {
        bool activates;
        std::string preparation;
    };
    for (const auto& c : {Case{false, "activation_refused"}, Case{true, "activation_timed_out"}}) {
        auto in = inputs(answers("OK"));
        in.isFrontmost = [] { return false; };
        in.activate = [c] { return c.activates; };
        in.scriptRunner = nullptr; // the lock would be taken by a real run
        // With no substitute runner the default one would take the lock at this path, so the
        // absence of the file afterwards proves that the gate comes before the lock.
        in.lockPath = (temp.path() / "corvane-goto-position-dialog.lock").string();
        auto result = AccessibilityChannel::gotoPosition(in);
        auto body = parsedDialogResult(result);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(body["error"], "ax_write_failed");
        EXPECT_EQ(body["frontmost_preparation"], c.preparation);
        EXPECT_EQ(body["method"], "ax_goto_position_dialog");
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_FALSE(fs::exists(in.lockPath)) << "the lock file was touched";
        // The fixture's makeLedger was not called either, so a refusal at the gate leaves no run
        // directory to remove.
        EXPECT_FALSE(ledger.has_value());
    }
}

// A real lock: the default runner over a runtime whose AppleScript closure is the test's.
struct LockFixture : DriverFixture {
    std::string lockPath;
    // Counts how often the runtime was really asked to run a script. Zero proves that a refusal
    // came before any script was started.
    int runs = 0;
    std::shared_ptr<AXLogicProElements::Runtime> runtime = std::make_shared<AXLogicProElements::Runtime>();
    // The lock path is set in the body because it needs the temporary directory of the base
    // fixture. The closure stored in the runtime captures this fixture and reads the path at each
    // run, so a test may replace the closure but must not let the runtime outlive the fixture.
    LockFixture() {
        lockPath = (temp.path() / "corvane-goto-position-dialog.lock").string();
        runtime->executeAppleScriptWithTimeout = [this](const std::string&, double) {
            ++runs;
            // While the run holds the lock, nobody else can take it.
            auto busy = GoToPositionDialog::acquireGoToPositionDialogExecutionLock(lockPath);
            // The second attempt comes from the same process as the first. POSIX record locks
            // taken with fcntl do not conflict within one process, so the lock must not rest on
            // those alone. The error is read only after the check that there is no value.
            EXPECT_TRUE(!busy && busy.error().kind == GoToPositionLockRefusal::Kind::held);
            return ChannelResult::success(scriptResult("OK"));
        };
    }
    // Clearing the runner and the reconciler selects the driver's own ones, which take the lock
    // and go through the runtime. The open frontmost gate and the recorded ledger still come from
    // the base inputs.
    AccessibilityChannel::GoToPositionInputs lockedInputs() {
        auto in = inputs(answers("OK"));
        in.scriptRunner = nullptr;
        in.timeoutReconciler = nullptr;
        in.logicRuntime = runtime;
        in.lockPath = lockPath;
        return in;
    }
};

TEST_F(LockFixture, ALockHeldElsewhereRefusesAtOnceAndAFinishedRunFreesIt) {
    // Held by another process.
    int ready[2], done[2];
    // Two pipes keep the processes in step: the child reports on the first that it has tried the
    // lock, then blocks on the second until the parent has seen its refusal. Without them the
    // parent could run before the lock is taken or after it is gone.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    // The child leaves through _exit, so it runs no destructors and no test framework code; a
    // normal return would carry on with the test and delete the temporary directory that the
    // parent is still using.
    if (child == 0) {
        auto held = GoToPositionDialog::acquireGoToPositionDialogExecutionLock(lockPath);
        // A failed attempt is reported too, as '0', so the parent fails with a clear mismatch and
        // not in the later checks.
        char byte = held.has_value() ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(done[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');
    auto refused = AccessibilityChannel::gotoPosition(lockedInputs());
    auto body = parsedDialogResult(refused);
    EXPECT_FALSE(refused.isSuccess());
    // A busy lock has its own error code, whose hint asks for a retry. The checks below show that
    // the driver gave up before it started a script and that no run directory remained.
    EXPECT_EQ(body["error"], "mutating_operation_in_progress");
    EXPECT_EQ(body["hint"], "Another Go To Position request is resolving Logic's modal dialog; retry after it completes.");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["method"], "dialog");
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(runDirectories(temp.path()).empty());
    (void)!::write(done[1], &byte, 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);

    // Free again: the run goes ahead, and the lock is released after it.
    auto driven = AccessibilityChannel::gotoPosition(lockedInputs());
    EXPECT_TRUE(driven.isSuccess()) << driven.text;
    EXPECT_EQ(runs, 1);
    struct stat st {};
    // The lock file stays on disk after the run, so its existence does not mean that it is held;
    // only an attempt to take it tells. Mode 0600 keeps other users from opening it.
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    auto again = GoToPositionDialog::acquireGoToPositionDialogExecutionLock(lockPath);
    ASSERT_TRUE(again);
    (*again)->release();
}

// A lock that cannot be taken at all is no busy lock: the refusal names the cause and says a retry
// will not help.
TEST_F(LockFixture, AnUnusableLockNamesItsCauseAndIsNotRetryable) {
    struct Case {
        const char* what;
        // Sets up one obstacle, either on disk at the usual lock path or in the inputs, after the
        // working inputs have been made.
        std::function<void(AccessibilityChannel::GoToPositionInputs&)> arrange;
        std::string cause; // found in the hint
    };
    // Does not exist and must not appear. Opening a link with permission to create would make its
    // target, so the check at the end reveals whether the link was followed.
    const fs::path target = temp.path() / "elsewhere";
    const std::vector<Case> cases = {
        {"a planted link", [&](auto&) { fs::create_symlink(target, lockPath); }, "cannot open " + lockPath},
        {"no private directory",
         [](auto& in) {
             // With no path, the reason travels in a separate text, and the case expects to find
             // that reason in the hint that reaches the caller.
             in.lockPath.clear();
             in.lockPathProblem = "the private temporary directory is unusable: /run/x is a symbolic link";
         },
         "/run/x is a symbolic link"},
        {"a directory in the lock's place", [&](auto& in) { in.lockPath = temp.path().string(); }, "cannot open"},
    };
    for (const auto& c : cases) {
        auto in = lockedInputs();
        c.arrange(in);
        auto refused = AccessibilityChannel::gotoPosition(in);
        auto body = parsedDialogResult(refused);
        EXPECT_FALSE(refused.isSuccess()) << c.what;
        // The code differs from the one for a busy lock, and safe_to_retry is false, so a caller
        // can tell a lasting obstacle from a run that will soon be over.
        EXPECT_EQ(body["error"], "unsupported_state") << c.what << ": " << refused.text;
        EXPECT_EQ(body["safe_to_retry"], false) << c.what;
        EXPECT_EQ(body["write_attempted"], false) << c.what;
        EXPECT_EQ(body["method"], "dialog") << c.what;
        EXPECT_NE(body["hint"].get<std::string>().find(c.cause), std::string::npos) << c.what << ": " << body["hint"];
        // Removes the link itself and not its target. In the cases that put nothing at this path
        // the call just returns false.
        fs::remove(lockPath);
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
    EXPECT_EQ(runs, 0);
}

// However a run ends, an exception included, the lock is free afterwards.
TEST_F(LockFixture, AnExceptionInTheRunStillReleasesTheLock) {
    // Replaces the fixture's closure, so the exception starts in the middle of the run, when the
    // lock is already held.
    runtime->executeAppleScriptWithTimeout = [](const std::string&, double) -> ChannelResult {
        throw std::runtime_error("script host vanished");
    };
    // The exception has to reach the caller unchanged; the lock can then be freed only while the
    // stack unwinds, which the next attempt to take it confirms.
    EXPECT_THROW(AccessibilityChannel::gotoPosition(lockedInputs()), std::runtime_error);
    auto again = GoToPositionDialog::acquireGoToPositionDialogExecutionLock(lockPath);
    ASSERT_TRUE(again) << "the lock was kept after the exception";
    (*again)->release();
}

TEST(GoToPositionLedger, SnapshotFilesAreReadStrictly) {
    corvane::testing::TempDirectory temp;
    const fs::path file = temp.path() / "snapshot";
    // The accepted form is READY and two integers on lines of their own, with no newline at the
    // end, no sign and no leading zeros, and the first number no greater than the second: 1 and 1
    // pass, 4 and 3 do not. A strict form lets the driver treat a half-written file as no snapshot
    // at all.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"READY\n0\n3", true},   {"READY\n1\n1", true},   {"READY\n0\n3\n", false}, {"READY\n007\n9", false},
        {"READY\n+1\n3", false}, {"READY\n4\n3", false},  {"UNAVAILABLE", false},   {"READY\n-1\n3", false},
    };
    for (const auto& [content, valid] : cases) {
        writeFile(file, content);
        EXPECT_EQ(GoToPositionDialog::readPreLeafSnapshot(file).has_value(), valid) << content;
    }
    EXPECT_FALSE(GoToPositionDialog::readPreLeafSnapshot(temp.path() / "missing"));
    EXPECT_EQ(GoToPositionDialog::readPreLeafSnapshot(temp.path() / "missing"), std::nullopt);
    writeFile(file, "READY\n1\n4");
    // Both numbers come back in file order, so "READY\n1\n4" gives the pair 1 and 4.
    EXPECT_EQ(GoToPositionDialog::readPreLeafSnapshot(file), (std::pair<std::int64_t, std::int64_t>{1, 4}));

    // No directory to create the run in: no ledger, and nothing left behind.
    EXPECT_FALSE(GoToPositionDialog::makeDialogIssuanceLedger(temp.path() / "missing"));
}

TEST(GoToPositionScripts, InputsAreInsertedAsLiteralsWithTheirSiteMarkers) {
    // The path holds double quotes and a backslash, the two characters that need escaping in an
    // AppleScript string. Unescaped, a quote would end the literal early and the rest of the path
    // would be read as script.
    auto script = AccessibilityChannel::buildGoToPositionDialogScript("9.1.1.1", "/tmp/a \"b\"\\c/ledger", "");
    EXPECT_NE(script.find("set requestedPosition to \"9.1.1.1\""), std::string::npos);
    EXPECT_NE(script.find("set issuanceLedgerPath to \"/tmp/a \\\"b\\\"\\\\c/ledger\""), std::string::npos);
    EXPECT_NE(script.find("set preLeafSnapshotPath to \"\""), std::string::npos);
    // The markers begin with --, which makes them AppleScript comments without effect on a run.
    // They let this test see that each refusal and cleanup site is still in the script.
    for (const char* site : {"locale_resolution", "enabled_read", "revalidation", "issuance_ledger"})
        EXPECT_NE(script.find(std::string("-- MENU_CLEANUP_REFUSAL_SITE: ") + site), std::string::npos) << site;
    for (const char* site : {"leaf_click_error", "dialog_not_ready", "select_all_ledger", "select_all_focus",
                             "select_all_error", "position_ledger", "position_focus", "position_error",
                             "return_ledger", "return_focus", "return_error", "post_return_state"})
        EXPECT_NE(script.find(std::string("-- POST_LEAF_CLEANUP_SITE: ") + site), std::string::npos) << site;

    // Titles with a quote or a backslash are left out, not escaped as paths are: of these three
    // only "Go To Position" becomes a comparison.
    auto titles = AccessibilityChannel::knownGoToPositionDialogTitleHandler({"Go To Position", "Bad \"one\"", "C\\D"});
    EXPECT_NE(titles.find("theTitle is \"Go To Position\""), std::string::npos);
    EXPECT_EQ(titles.find("Bad"), std::string::npos);
    EXPECT_EQ(titles.find("C\\D"), std::string::npos);
    // When no title is usable, the handler still has a body and answers false, so no window is
    // taken for the dialog by its title.
    EXPECT_NE(AccessibilityChannel::knownGoToPositionDialogTitleHandler({"Q\""}).find("return false"), std::string::npos);

    auto snapshotMode = AccessibilityChannel::buildGoToPositionTimeoutCleanupScript({"/run/x\"y/preleaf-windows", false});
    EXPECT_NE(snapshotMode.find("set snapshotPath to \"/run/x\\\"y/preleaf-windows\""), std::string::npos);
    EXPECT_NE(snapshotMode.find("set pollForDialog to false"), std::string::npos);
    // A missing snapshot path is written as an empty literal, so the script defines the same
    // variables in both modes.
    auto pollMode = AccessibilityChannel::buildGoToPositionTimeoutCleanupScript({std::nullopt, true});
    EXPECT_NE(pollMode.find("set snapshotPath to \"\""), std::string::npos);
    EXPECT_NE(pollMode.find("set pollForDialog to true"), std::string::npos);
}

// Whole runs against the simulated Logic Pro, showing the playhead in Beats.
struct SimulatedRun : ::testing::Test {
    corvane::testing::TempDirectory temp;
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> runtime;

    SimulatedRun() {
        auto model = simlogic::demoScene();
        model.ui.displayMode = "Beats";
        model.transport.position = "5.1.1.1";
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model));
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        auto logic = host->logic();
        runtime = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [logic]() -> std::optional<std::int32_t> { return logic->pid(); },
            AXHelpers::Runtime::live(host->accessibility()),
            [runner](const std::string& script, double limit) {
                return AppleScriptChannel::runOsascript(runner, script, limit);
            }));
    }
    // The script runner and the reconciler are left unset, so the driver uses its own, with the
    // real lock, ledger and cleanup script. The activation closure really brings the simulated
    // application forward, which lets the gate pass after focus was lost.
    ChannelResult run(const ChannelParams& params) {
        AccessibilityChannel::GoToPositionInputs in;
        in.params = params;
        in.logicRuntime = runtime;
        auto logic = host->logic();
        in.isFrontmost = [logic] { return logic->frontmost(); };
        in.activate = [logic] {
            logic->setFrontmost(true);
            return true;
        };
        in.sleep = [](std::uint32_t) {};
        in.makeLedger = [this] { return GoToPositionDialog::makeDialogIssuanceLedger(temp.path()); };
        in.lockPath = (temp.path() / "corvane-goto-position-dialog.lock").string();
        return AccessibilityChannel::gotoPosition(in);
    }
    // Reads the playhead from the simulation's own state and not from the driver's answer, which
    // makes no claim about where it ended up.
    std::string position() const { return host->logic()->snapshot().transport.position; }
};

TEST_F(SimulatedRun, TheDialogMovesThePlayheadAndLeavesNothingBehind) {
    auto result = run({{"bar", "9"}});
    ASSERT_TRUE(result.isSuccess()) << result.text;
    EXPECT_EQ(parsedDialogResult(result)["via"], "dialog");
    EXPECT_EQ(position(), "9.1.1.1");
    EXPECT_FALSE(host->logic()->snapshot().ui.goToPositionOpen);
    EXPECT_TRUE(runDirectories(temp.path()).empty());
}

TEST_F(SimulatedRun, EachStopOfTheScriptIsReportedByItsStage) {
    struct Case {
        std::string stop;
        bool success;
        std::string code;
        std::string positionAfter;
    };
    // The border between error and State B lies at LEAF_ARMED: before it no dialog was asked for,
    // from it on the dialog may be open or typed into. FOCUS_LOST is no kill: the script ends by
    // itself after cancelling, so its code has no issuance stage.
    const std::vector<Case> cases = {
        // Nothing written, no dialog: the poll sees none and the menus close.
        {"ENTRY", false, "execution_failed_issuance_NOT_ISSUED_cleanup_closed_true", "5.1.1.1"},
        // The snapshot was written: the cleanup cannot prove anything closed.
        {"SNAPSHOT", false, "execution_failed_issuance_NOT_ISSUED_cleanup_closed_false", "5.1.1.1"},
        {"LEAF_ARMED", true, "execution_failed_issuance_LEAF_ARMED_cleanup_closed_false", "5.1.1.1"},
        {"SELECT_ALL_ARMED", true, "execution_failed_issuance_SELECT_ALL_ARMED_cleanup_closed_false", "5.1.1.1"},
        {"POSITION_INPUT_ARMED", true, "execution_failed_issuance_POSITION_INPUT_ARMED_cleanup_closed_false", "5.1.1.1"},
        {"RETURN_ARMED", true, "execution_failed_issuance_RETURN_ARMED_cleanup_closed_false", "5.1.1.1"},
        // Another application takes the keyboard once the dialog is open: cancelled, nothing typed.
        {"FOCUS_LOST", false, "dialog_submission_not_issued_cleanup_closed_true", "5.1.1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        // A stopped run can leave its dialog open or the application in the background. Without
        // this reset the next case would meet a preexisting dialog and report that instead of its
        // own stage.
        host->logic()->mutate([](simlogic::Model& m) {
            m.ui.goToPositionOpen = false;
            m.ui.frontmost = true;
        });
        // The stop has to be set before run(), as it applies to the next Go To Position script.
        host->osascript()->stopNextGoToPositionAt(c.stop);
        auto result = run({{"position", "9.1.1.1"}});
        auto body = parsedDialogResult(result);
        EXPECT_EQ(result.isSuccess(), c.success) << result.text;
        EXPECT_EQ(body["dialog_route_outcome"], c.code) << result.text;
        if (c.success) {
            // Something may have been typed: never a verdict, never another route.
            EXPECT_EQ(body["state"], "B");
            EXPECT_EQ(body["fallback_unsafe"], true);
        }
        // The playhead stays put even for RETURN_ARMED, which shows that each stage is recorded
        // before its key takes effect: an armed stage means the step may have happened, not that
        // it did.
        EXPECT_EQ(position(), c.positionAfter);
        EXPECT_TRUE(runDirectories(temp.path()).empty());
    }
}

TEST_F(SimulatedRun, APreexistingDialogIsLeftAloneAndNothingIsTyped) {
    host->logic()->mutate([](simlogic::Model& m) {
        m.ui.goToPositionOpen = true;
        // A text that differs from the requested position, so typing into this dialog by mistake
        // would show up below.
        m.ui.goToPositionText = "3";
    });
    auto result = run({{"position", "9.1.1.1"}});
    auto body = parsedDialogResult(result);
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(body["dialog_route_outcome"], "dialog_preexisting") << result.text;
    EXPECT_EQ(body["fallback_unsafe"], true);
    // Taken after the run. The dialog is still open with its own text, so the driver neither
    // submitted nor cancelled what it had not opened.
    auto after = host->logic()->snapshot();
    EXPECT_TRUE(after.ui.goToPositionOpen);
    EXPECT_EQ(after.ui.goToPositionText, "3");
    EXPECT_EQ(after.transport.position, "5.1.1.1");
}

} // namespace
