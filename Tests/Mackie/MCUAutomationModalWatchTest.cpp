/*
 * Checks how the automation watch turns polled dialog outcomes into evidence fields, and how the
 * channel treats a dialog that comes up after an automation press. The first tests feed hand-made
 * outcomes straight to AutomationModalWatch, through absorb or a poll callback, and compare what
 * recordEvidence writes. The later ones run track.set_automation against the simulated Logic Pro,
 * through a ReconcilingRig whose read-backs are built on first use. A dialog has to be armed on
 * the peer before the command runs, because the automation press raises it.
 */
#include "MackieRig.hpp"

#include "Corvane/Channels/Mackie/AutomationModalWatch.hpp"

using namespace mackietest;
using nlohmann::json;

namespace {

// With the defaults this describes a mere observation: nothing attempted and the action "none".
// Cases that need a refusal, a witness or a failure set those fields on the returned value.
ModalWatchOutcome outcome(std::string kind, bool attempted = false, std::string action = "none") {
    ModalWatchOutcome o;
    o.kind = std::move(kind);
    o.actionAttempted = attempted;
    o.action = std::move(action);
    return o;
}

// The kind keeps its default, so the reason is what marks the outcome as unreadable. The JSON text
// repeats that reason and carries no node detail, which the unreadable_without_node case depends
// on.
ModalWatchOutcome unreadable(std::string reason) {
    ModalWatchOutcome o;
    o.unreadableReason = reason;
    o.unreadableFieldsJSON = json{{"reconciled_modal_unreadable_reason", reason}}.dump();
    return o;
}

// ---- the watch record ----

TEST(AutomationModalWatch, EvidenceFollowsWhatWasAbsorbed) {
    struct Case {
        const char* name;
        std::vector<ModalWatchOutcome> absorbed;
        json expected;
    };
    auto refused = outcome("informational_alert");
    refused.refusal = "alert_target_gone";
    // The witness is held as JSON text but expected back as a nested object with poll_count 3, so
    // the evidence must contain the parsed value and not the string.
    auto acted = outcome("informational_alert", true, "acknowledge_alert");
    acted.witnessSummaryJSON = R"({"poll_count":3})";
    acted.actionFailure = "ax_-25200";
    // modal_after_press follows the latest state while kind and refusal are kept: one refused
    // alert and then two "none" outcomes give "clear" and still name the alert. An empty list
    // gives an empty object, not "clear". Of the two unreadable reasons, window_sheet_read_failed
    // alone gets a filled-in node when no detail came with it.
    const std::vector<Case> cases = {
        {"nothing_polled", {}, json::object()},
        {"clear", {outcome("none"), outcome("none")}, {{"modal_after_press", "clear"}}},
        {"sheet_reported_not_acted",
         {outcome("mandatory_new_track")},
         {{"modal_after_press", "open"}, {"reconciled_modal_kind", "mandatory_new_track"}, {"reconciled_action", "none"}}},
        {"refusal_sticks_after_clear_polls",
         {refused, outcome("none"), outcome("none")},
         {{"modal_after_press", "clear"},
          {"reconciled_modal_kind", "informational_alert"},
          {"reconciled_action", "none"},
          {"reconcile_refused", "alert_target_gone"}}},
        {"unreadable_without_node",
         {unreadable("window_sheet_read_failed")},
         {{"modal_after_press", "unreadable"},
          {"reconciled_modal_observation", "incomplete"},
          {"reconciled_modal_unreadable_reason", "window_sheet_read_failed"},
          {"reconciled_modal_unreadable_node",
           {{"site", "unrecorded"},
            {"note", "the sheet scan reported a failure but no node detail reached this receipt; a set-site for the "
                     "failure reason is missing its companion detail"}}}}},
        {"unreadable_other_reason",
         {unreadable("axwindows_read_failed")},
         {{"modal_after_press", "unreadable"},
          {"reconciled_modal_observation", "incomplete"},
          {"reconciled_modal_unreadable_reason", "axwindows_read_failed"}}},
    };
    // Absorbed outcomes add up within a watch, so each case starts a new one. Whole objects are
    // compared, which means an unexpected extra field fails a case just as a missing one does.
    for (const auto& c : cases) {
        AutomationModalWatch watch;
        for (const auto& o : c.absorbed) watch.absorb(o);
        json fields = json::object();
        watch.recordEvidence(fields);
        EXPECT_EQ(fields, c.expected) << c.name;
    }

    // An acted kind: its stored outcome gives the action, witness and failure.
    AutomationModalWatch watch;
    std::vector<ModalWatchCall> calls;
    // One poll can call back twice: first with reconcile false to look, then, because an alert was
    // seen, with reconcile true to act. The acted outcome is returned for the second call only.
    watch.poll([&](const ModalWatchCall& call) {
        calls.push_back(call);
        return call.reconcile ? acted : outcome("informational_alert");
    });
    json fields = json::object();
    watch.recordEvidence(fields);
    EXPECT_EQ(fields, (json{{"modal_after_press", "open"},
                            {"reconciled_modal_kind", "informational_alert"},
                            {"reconciled_action", "acknowledge_alert"},
                            {"modal_reconciliation_witness", {{"poll_count", 3}}},
                            {"reconcile_action_error", "ax_-25200"}}));
    EXPECT_EQ(calls, (std::vector<ModalWatchCall>{{false, {}}, {true, {}}}));
}

TEST(AutomationModalWatch, ActsOncePerKindAndWithholdsWhatItActedOn) {
    AutomationModalWatch watch;
    std::vector<ModalWatchCall> calls;
    auto reconcile = [&](const ModalWatchCall& call) {
        calls.push_back(call);
        return call.reconcile ? outcome("informational_alert", true, "acknowledge_alert")
                              : outcome("informational_alert");
    };
    watch.poll(reconcile);
    watch.poll(reconcile);
    // The second poll only observes: the kind already acted on is not reconciled again.
    EXPECT_EQ(calls, (std::vector<ModalWatchCall>{{false, {}}, {true, {}}, {false, {}}}));
    EXPECT_EQ(watch.actedKinds, (std::set<std::string>{"informational_alert"}));
    // Both polls observed the alert, so the streak has not begun, even though the first poll also
    // reported an acknowledgement.
    EXPECT_EQ(watch.cleanStreak, 0);
}

// ---- through the channel, with the real reconciler over the simulated Logic Pro ----

struct ReconcilingRig {
    // The closures copy the outer pointer before a host exists. Filling the inner pointer later
    // makes the host visible through those copies, which copying the inner pointer itself would
    // not do.
    std::shared_ptr<std::shared_ptr<simlogic::SimulatedHost>> hostRef =
        std::make_shared<std::shared_ptr<simlogic::SimulatedHost>>();
    std::shared_ptr<int> alertPresses = std::make_shared<int>(0);
    std::shared_ptr<bool> ignorePresses = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<MCUChannel::AXReadback>> inner =
        std::make_shared<std::optional<MCUChannel::AXReadback>>();
    std::unique_ptr<Rig> rig;

    ReconcilingRig() {
        auto hostRefCopy = hostRef;
        auto presses = alertPresses;
        auto ignore = ignorePresses;
        auto readback = inner;
        // The production read-backs, built once the host exists; presses on dialog buttons are
        // counted (and swallowed when a test says so), pauses are virtual.
        auto get = [hostRefCopy, presses, ignore, readback]() -> MCUChannel::AXReadback& {
            // The result is kept in the shared optional, so the three read-backs work on one
            // MCUTrackReadback and the press wrappers are installed a single time.
            if (!*readback) {
                auto host = *hostRefCopy;
                auto logic = host->logic();
                auto lookups = AXLogicProElements::Runtime::make(
                    [logic]() -> std::optional<std::int32_t> { return logic->pid(); },
                    AXHelpers::Runtime::live(host->tree()));
                lookups.onScreenWindowList = HostPlatform::fromPlatformHost(host).onScreenWindowList;
                // The reconciler's pauses return at once and do not advance the rig's clock or its
                // count of sleeps.
                lookups.sleep = [](double) {};
                // Both originals are copied before the members are replaced, so the wrappers can
                // still forward to them. Both entry points need a wrapper, or a press made through
                // the other one would go uncounted.
                auto press = lookups.ax.performAction;
                auto pressResult = lookups.ax.performActionResult;
                auto tree = host->tree();
                auto isDialogButton = [tree](const AXElement& e, std::string_view action) {
                    return action == "AXPress" &&
                           AXHelpers::readStringAttribute(e, "AXRole", AXHelpers::Runtime::live(tree)) == "AXButton";
                };
                lookups.ax.performAction = [=](const AXElement& e, std::string_view action) {
                    if (isDialogButton(e, action)) {
                        // Counting comes before the ignore check, so a swallowed press is still
                        // seen by the test. The caller is told it succeeded, which imitates a
                        // button that takes the press and does nothing.
                        ++*presses;
                        if (*ignore) return true;
                    }
                    return press(e, action);
                };
                lookups.ax.performActionResult = [=](const AXElement& e,
                                                     std::string_view action) -> AXHelpers::Result<void> {
                    if (isDialogButton(e, action)) {
                        ++*presses;
                        if (*ignore) return {};
                    }
                    return pressResult(e, action);
                };
                *readback = MCUTrackReadback::make(lookups);
            }
            return **readback;
        };
        MCUChannel::AXReadback lazy;
        lazy.readAutomationMode = [get](std::int64_t i) { return get().readAutomationMode(i); };
        lazy.readSelectedTrack = [get] { return get().readSelectedTrack(); };
        lazy.reconcileModal = [get](const ModalWatchCall& call) { return get().reconcileModal(call); };
        // Rig wants the read-backs in its constructor, yet they need the host that Rig creates.
        // None of them may be called until hostRef is filled just after this, since the first call
        // dereferences the host.
        rig = std::make_unique<Rig>(8, lazy);
        *hostRef = rig->host;
    }
    std::size_t dialogs() { return rig->host->logic()->snapshot().dialogs.size(); }
};

simlogic::Dialog oneButtonAlert() {
    simlogic::Dialog d;
    d.title = "Automation is now active for this track.";
    d.buttons = {"OK"};
    d.defaultButton = "OK";
    return d;
}

TEST(MCUAutomationModalWatch, AOneButtonAlertIsAcknowledgedOnceByTheReconciler) {
    struct Case {
        const char* name;
        bool ignorePresses;
        const char* state;
        const char* reason;
        const char* modalAfter;
        std::size_t dialogsLeft;
    };
    // A null reason means the field is not checked. In the second case the press is swallowed, so
    // the action is still reported as acknowledge_alert, but the dialog stays and the state drops
    // from A to B.
    const Case cases[] = {
        {"acknowledged", false, "A", nullptr, "clear", 0},
        {"press_without_effect", true, "B", "modal_left_open", "open", 1},
    };
    for (const auto& c : cases) {
        ReconcilingRig r;
        *r.ignorePresses = c.ignorePresses;
        r.rig->peer().raiseOnAutomationPress(oneButtonAlert());
        auto j = body(r.rig->run("track.set_automation", {{"index", "2"}, {"mode", "write"}}));
        EXPECT_EQ(j["state"], c.state) << c.name << j.dump();
        if (c.reason) {
            EXPECT_EQ(j["reason"], c.reason) << c.name;
        }
        EXPECT_EQ(j["modal_after_press"], c.modalAfter) << c.name;
        EXPECT_EQ(j["reconciled_modal_kind"], "informational_alert") << c.name;
        EXPECT_EQ(j["reconciled_action"], "acknowledge_alert") << c.name;
        EXPECT_EQ(j["observed_mode"], "write") << c.name;
        // Exactly one press is expected in both cases: a press without effect must not be tried
        // again.
        EXPECT_EQ(*r.alertPresses, 1) << c.name;
        EXPECT_EQ(r.dialogs(), c.dialogsLeft) << c.name;
    }
}

TEST(MCUAutomationModalWatch, ASheetIsReportedNeverPressed) {
    ReconcilingRig r;
    simlogic::Dialog sheet;
    sheet.title = "Save changes?";
    // With two buttons on a sheet there is a choice to make, so the kind is unknown_sheet and the
    // dialog must still be there at the end, with no button pressed.
    sheet.buttons = {"Cancel", "Save"};
    sheet.sheet = true;
    r.rig->peer().raiseOnAutomationPress(sheet);
    auto j = body(r.rig->run("track.set_automation", {{"index", "1"}, {"mode", "touch"}}));
    EXPECT_EQ(j["state"], "B") << j.dump();
    EXPECT_EQ(j["reason"], "modal_left_open");
    EXPECT_EQ(j["reconciled_modal_kind"], "unknown_sheet");
    EXPECT_EQ(j["reconciled_action"], "none");
    EXPECT_EQ(*r.alertPresses, 0);
    EXPECT_EQ(r.dialogs(), 1u);
}

TEST(MCUAutomationModalWatch, ClearModalsNeedTwoCleanReads) {
    ReconcilingRig r;
    auto j = body(r.rig->run("track.set_automation", {{"index", "3"}, {"mode", "latch"}}));
    EXPECT_EQ(j["state"], "A") << j.dump();
    EXPECT_EQ(j["modal_after_press"], "clear");
    EXPECT_FALSE(j.contains("reconciled_modal_kind"));
    // The lower bound shows that the command paused at least once on the rig's clock; the number
    // of reads itself is not checked here.
    EXPECT_GE(r.rig->sleeps, 1);
}

} // namespace
