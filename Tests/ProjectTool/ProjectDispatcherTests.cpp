// The project tool's front and lifecycle driven through the dispatcher: the definition, the shared
// checks, the parameter refusals, the guard and its audit lines, the document commands' cache and
// epoch handling, launch and quit over a scripted probe, and the region listing's cache update.

#include "ProjectTool/ProjectToolFixture.hpp"

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/BoundedCall.hpp"

namespace corvane::test {
namespace {

using ProjectTool = ProjectToolFixture;

// The description is one long text built from segments, so the test pins its beginning, its end
// and the joins that are easy to break, instead of repeating the whole.
TEST(ProjectToolDefinition, DescriptionJoinsItsSegmentsAndExportRunFollowsAfterOneSpace) {
    const auto& definition = ProjectDispatcher::toolDefinition();
    EXPECT_EQ(definition.name, "logic_project");
    const std::string& text = definition.description;
    EXPECT_TRUE(text.starts_with("Project lifecycle + read-only project state in Logic Pro. Commands: new, open, save, "
                                 "save_as, close, bounce, is_running, launch, quit, get_regions, export_plan, "
                                 "export_run, export_resume, audit, cleanup_plan, inspect_session, "
                                 "plan_session_repair, apply_session_repair, cleanup_apply. Params: open -> { path: "
                                 "String }; save_as -> { path: String }; close -> { saving?: \"yes\"|\"no\"|\"ask\" "
                                 "}; bounce/launch/quit -> {}; bounce requires confirmation"))
        << text.substr(0, 400);
    // The only join made with a plain space: export_run comes straight after the full stop, where
    // the other segments are separated by a semicolon and a space.
    EXPECT_NE(text.find("skip_existing is refused for stem. export_run -> { ...same as export_plan, confirmed: Bool }"),
              std::string::npos);
    EXPECT_NE(text.find("; export_resume -> { ...same as export_run }"), std::string::npos);
    EXPECT_NE(text.find("Hidden/stacked/virtualized traversal remains incomplete; plan_session_repair -> "),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("Deletion steps are unsupported by construction and are always refused; others -> {}."));
    // Sixteen segments: fifteen joins, one of them the single space.
    std::size_t joins = 0;
    // Segments contain the separator themselves, as in "save_as -> { path: String }; close", so
    // the count can only be a lower bound. Fifteen joins less the one made with a space leave
    // fourteen.
    for (auto at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2)) ++joins;
    EXPECT_GE(joins, 14u);
    ASSERT_TRUE(definition.inputSchema);
    EXPECT_EQ((*definition.inputSchema)["properties"]["command"]["description"], "Project command to execute");
    EXPECT_EQ((*definition.inputSchema)["required"], json::array({"command"}));
}

// Command names are matched by exact case, so "Open" is unknown although "open" exists. The hint
// lists the commands in table order, and a new command has to be added here at its place in the
// table.
TEST_F(ProjectTool, UnknownCommandsListTheNineteenInTableOrder) {
    auto result = call("Open");
    ASSERT_TRUE(result.isError);
    auto answer = body(result);
    EXPECT_EQ(answer["error"], "unhandled_registered_command");
    EXPECT_EQ(answer["hint"], "Unknown project command: Open. Available: new, open, save, save_as, close, bounce, "
                              "is_running, launch, quit, get_regions, export_plan, export_run, export_resume, audit, "
                              "cleanup_plan, inspect_session, plan_session_repair, apply_session_repair, cleanup_apply");
    EXPECT_EQ(answer["tool"], "logic_project");
    EXPECT_EQ(answer["command"], "Open");
    EXPECT_EQ(routedCount(), 0u);
}

// The probe's result is returned as the bare text "true" or "false", with the same text wrapped as
// a message in the structured content. Parameters the command does not know are ignored, but
// project_ref is a shared check and applies even here.
TEST_F(ProjectTool, IsRunningAnswersPlainTextAndAStaleProjectRefRefusesItFirst) {
    auto up = call("is_running", json{{"ignored", 1}});
    EXPECT_FALSE(up.isError);
    EXPECT_EQ(up.text, "true");
    ASSERT_TRUE(up.structuredContent);
    EXPECT_EQ(*up.structuredContent, json({{"message", "true"}}));
    running = false;
    EXPECT_EQ(call("is_running").text, "false");

    // The probe count is taken first to show that a stale reference is refused before the command
    // runs, not after it has read the state.
    const int readsBefore = probeReads;
    auto stale = call("is_running", json{{"project_ref", "prj_nothing"}});
    ASSERT_TRUE(stale.isError);
    EXPECT_EQ(body(stale)["hint"], "project_ref is stale or does not identify the current project");
    EXPECT_EQ(body(stale)["operation"], "project.is_running");
    EXPECT_EQ(probeReads, readsBefore);

    // With no registry there is no identity to compare with, so a reference is refused with a
    // different hint instead of being let through.
    services.targetRegistry = nullptr;
    auto unavailable = call("is_running", json{{"project_ref", "prj_1"}});
    ASSERT_TRUE(unavailable.isError);
    EXPECT_TRUE(body(unavailable)["hint"].get<std::string>().starts_with("project_ref requires an active project identity"));
}

// Each row must be refused on its parameters alone. The save_as and close rows carry no
// confirmation, yet they get invalid_params and not the confirmation question, which fixes the
// order of those two checks.
TEST_F(ProjectTool, ParameterRefusalsNameTheirTextAndRouteNothing) {
    const std::string snapshotHint = "snapshot_id must be a nonempty string and cannot be combined with scope, domains, "
                                     "project_ref or allow_ui_navigation; lookup returns the original report";
    const std::string planHint = "planning requires snapshot_id and an approved policy object";
    const std::string applyHint = "apply_session_repair requires the exact retained plan_id and digest, confirmed:true, "
                                  "and an idempotency_key";
    // Sixty-four characters, the length an approved digest has to have. One of the rows below
    // appends a letter to make 65 and is refused for it.
    const std::string digest(64, 'a');
    struct Case {
        std::string command;
        // A path of the wrong type counts as invalid, while an absent or empty one counts as
        // missing. A "saving" value that is not a string is shown in the hint as JSON text, so
        // true appears as "got: true".
        json params;
        std::string hint;
        std::string audit; // the audit reason, or empty when none is written
    } cases[] = {
        {"open", json::object(), "open requires 'path' param", "missing path"},
        {"open", {{"path", ""}}, "open requires 'path' param", "missing path"},
        {"open", {{"path", 5}}, "open requires an existing absolute .logicx project path", "invalid path"},
        {"open", {{"path", true}}, "open requires an existing absolute .logicx project path", "invalid path"},
        {"open", {{"path", "Music/Song.logicx"}}, "open requires an existing absolute .logicx project path", "invalid path"},
        {"open", {{"path", "/tmp/no-such-project-here.logicx"}}, "open requires an existing absolute .logicx project path",
         "invalid path"},
        {"save_as", {{"path", "/music/../etc/Song.logicx"}}, "save_as requires an absolute .logicx project path",
         "invalid path"},
        {"save_as", {{"path", "/music/So\x01ng.logicx"}}, "save_as requires an absolute .logicx project path",
         "invalid path"},
        {"save_as", {{"path", "/dev/Song.logicx"}}, "save_as requires an absolute .logicx project path", "invalid path"},
        {"save_as", {{"path", "/music/Song.aiff"}}, "save_as requires an absolute .logicx project path", "invalid path"},
        {"save_as", {{"path", ""}}, "save_as requires 'path' param", "missing path"},
        {"close", {{"saving", "YES"}}, "close 'saving' must be one of: yes, no, ask (got: YES)", "invalid saving value"},
        {"close", {{"saving", true}}, "close 'saving' must be one of: yes, no, ask (got: true)", "invalid saving value"},
        {"inspect_session", {{"snapshot_id", ""}}, snapshotHint, ""},
        {"inspect_session", {{"snapshot_id", 7}}, snapshotHint, ""},
        {"inspect_session", {{"snapshot_id", "s"}, {"scope", "selection"}}, snapshotHint, ""},
        {"inspect_session", {{"scope", "Selection"}}, "'scope' must be one of whole_project|selection; got 'Selection'", ""},
        {"inspect_session", {{"scope", 1}}, "'scope' must be a string: whole_project|selection", ""},
        {"inspect_session", {{"domains", "tracks"}},
         "'domains' must be an array of tracks|strips|associations|hierarchy|routing|color", ""},
        {"inspect_session", {{"domains", json::array()}},
         "'domains' must name at least one of tracks|strips|associations|hierarchy|routing|color", ""},
        {"inspect_session", {{"domains", {"tracks", 1}}},
         "'domains' must contain only strings: tracks|strips|associations|hierarchy|routing|color", ""},
        {"inspect_session", {{"domains", {"Tracks"}}},
         "'domains' member 'Tracks' is not one of tracks|strips|associations|hierarchy|routing|color", ""},
        {"inspect_session", {{"allow_ui_navigation", "true"}},
         "'allow_ui_navigation' must be a literal boolean true or false", ""},
        {"plan_session_repair", {{"snapshot_id", "s"}, {"policy", json::object()}, {"extra", 1}},
         "unknown parameter or input exceeds the 2 MiB draft limit", ""},
        {"plan_session_repair", {{"plan_id", ""}}, "plan_id lookup cannot reinterpret snapshot, policy, names or planning options", ""},
        {"plan_session_repair", {{"plan_id", "p"}, {"on_ambiguity", "ask"}},
         "plan_id lookup cannot reinterpret snapshot, policy, names or planning options", ""},
        {"plan_session_repair", {{"plan_id", "p"}, {"digest", 7}}, "digest must be a string", ""},
        {"plan_session_repair", {{"digest", "d"}}, planHint, ""},
        {"plan_session_repair", {{"snapshot_id", "s"}, {"policy", json::array()}}, planHint, ""},
        {"apply_session_repair", {{"plan_id", "p"}, {"digest", digest}, {"confirmed", "true"}, {"idempotency_key", "k"}},
         applyHint, ""},
        {"apply_session_repair",
         {{"plan_id", "p"}, {"digest", digest + "b"}, {"confirmed", true}, {"idempotency_key", "k"}}, applyHint, ""},
        {"apply_session_repair",
         {{"plan_id", "p"}, {"digest", digest}, {"confirmed", true}, {"idempotency_key", "k"}, {"x", 1}}, applyHint, ""},
        {"apply_session_repair", {{"plan_id", ""}, {"digest", digest}, {"confirmed", true}, {"idempotency_key", "k"}},
         applyHint, ""},
    };
    for (const auto& c : cases) {
        logLines.clear();
        // Several rows expect the same audit line, so the log and its rate table start fresh for
        // each. Otherwise a row could match an earlier row's line or miss its own.
        Log::resetRateTableForTesting();
        auto result = call(c.command, c.params);
        ASSERT_TRUE(result.isError) << c.command << c.params;
        auto answer = body(result);
        EXPECT_EQ(answer["error"], "invalid_params") << c.command << c.params;
        EXPECT_EQ(answer["hint"], c.hint) << c.command << c.params;
        EXPECT_EQ(answer["state"], "C");
        EXPECT_FALSE(answer.contains("trace_id"));
        // An empty reason is a claim here: these commands must write no audit line at all when
        // they refuse.
        if (c.audit.empty()) {
            EXPECT_FALSE(logged("[AUDIT]")) << c.command << c.params;
        } else {
            EXPECT_EQ(answer["operation"], "project." + c.command);
            EXPECT_TRUE(logged("[AUDIT] project." + c.command + " rejected \u2014 " + c.audit)) << c.command << c.params;
        }
    }
    // Checked once after the loop, so it covers all rows: a refused parameter reaches neither a
    // channel, nor the probe, nor a script.
    EXPECT_EQ(routedCount(), 0u);
    EXPECT_EQ(probeReads, 0);
    EXPECT_TRUE(scripts.empty());
}

TEST_F(ProjectTool, RepairPlanningInputIsBoundedAtTwoMebibytesOfCanonicalText) {
    // {"names":"<pad>","policy":{},"snapshot_id":"s"}: the pad fills the text to the size wanted.
    const std::size_t overhead = std::string(R"({"names":"","policy":{},"snapshot_id":"s"})").size();
    // The size asked for must be at least the overhead, since the subtraction is unsigned and
    // would wrap round to a huge pad.
    auto paddedTo = [&](std::size_t bytes) {
        return json{{"snapshot_id", "s"}, {"policy", json::object()}, {"names", std::string(bytes - overhead, 'x')}};
    };
    // Only the size refusal is ruled out here. The call may well fail for another reason, because
    // no snapshot "s" was stored by this test.
    auto atLimit = body(call("plan_session_repair", paddedTo(2097152)));
    EXPECT_NE(atLimit["hint"], "unknown parameter or input exceeds the 2 MiB draft limit") << atLimit.dump().substr(0, 200);
    auto over = body(call("plan_session_repair", paddedTo(2097153)));
    EXPECT_EQ(over["hint"], "unknown parameter or input exceeds the 2 MiB draft limit");
    // The slash is written escaped, so it counts twice.
    auto slashes = paddedTo(2097152);
    // The pad is one character shorter and ends in a slash, so its plain length is still exactly
    // at the limit. Escaping the slash brings the text to 2097153 bytes, one too many.
    slashes["names"] = std::string(2097152 - overhead - 1, 'x') + "/";
    EXPECT_EQ(body(call("plan_session_repair", slashes))["hint"], "unknown parameter or input exceeds the 2 MiB draft limit");
}

// A complete request without a provider gives unsupported_state and not invalid_params, so the
// parameters were accepted before the provider was looked for.
TEST_F(ProjectTool, ApprovedRepairNeedsItsProviderAfterTheRequestReads) {
    const json request = {{"plan_id", "p"}, {"digest", std::string(64, 'd')}, {"confirmed", true}, {"idempotency_key", "k"}};
    auto missing = body(call("apply_session_repair", request));
    EXPECT_EQ(missing["error"], "unsupported_state");
    EXPECT_EQ(missing["hint"], "The retained repair execution provider is unavailable.");
    std::optional<ProjectDispatcher::ApprovedRepairRequest> seen;
    services.repairExecution = [&](const ProjectDispatcher::ApprovedRepairRequest& r) {
        seen = r;
        return makeToolResult("repaired", false);
    };
    EXPECT_EQ(call("apply_session_repair", request).text, "repaired");
    ASSERT_TRUE(seen);
    // The provider receives the plan id, the digest and the key. The confirmation is not handed
    // on, because only a request with confirmed:true gets this far.
    EXPECT_EQ(*seen, (ProjectDispatcher::ApprovedRepairRequest{"p", std::string(64, 'd'), "k"}));
    // The provider is still set and the request is the one that has just succeeded, so the refusal
    // comes from the key check alone.
    services.idempotencyKeyAccepted = [](const std::string&) { return false; };
    EXPECT_EQ(body(call("apply_session_repair", request))["error"], "invalid_params");
}

// ---- The guard ----

TEST_F(ProjectTool, ConfirmationIsALiteralBooleanAndEachDecisionIsAudited) {
    // Three kinds of input are told apart. A value that is not a boolean, null included, is an
    // error. An absent value and a plain false both lead to the confirmation question, which is
    // not an error.
    struct Case {
        std::string command;
        json params;
        bool isError;
        std::string expect; // "L2"/"L3": the confirmation object; else the hint
        std::string audit;
    } cases[] = {
        {"close", {{"confirmed", "true"}}, true, "close 'confirmed' must be a literal boolean true or false",
         "[AUDIT] project.close rejected \u2014 invalid confirmed"},
        {"close", {{"confirmed", 1}}, true, "close 'confirmed' must be a literal boolean true or false",
         "[AUDIT] project.close rejected \u2014 invalid confirmed"},
        {"quit", {{"confirmed", nullptr}}, true, "quit 'confirmed' must be a literal boolean true or false",
         "[AUDIT] project.quit rejected \u2014 invalid confirmed"},
        {"close", json::object(), false, "L3", "[AUDIT] project.close confirmation_required"},
        {"close", {{"confirmed", false}}, false, "L3", "[AUDIT] project.close confirmation_required"},
        {"quit", json::object(), false, "L3", "[AUDIT] project.quit confirmation_required"},
    };
    for (const auto& c : cases) {
        logLines.clear();
        Log::resetRateTableForTesting();
        auto result = call(c.command, c.params);
        EXPECT_EQ(result.isError, c.isError) << c.command << c.params;
        auto answer = body(result);
        if (c.expect == "L2" || c.expect == "L3") {
            EXPECT_EQ(answer["status"], "confirmation_required");
            EXPECT_EQ(answer["level"], c.expect);
            // The question carries the exact call that would answer it, built from the command's
            // own name.
            EXPECT_EQ(answer["confirm_command"], "logic_project(\"" + c.command + "\", {confirmed: true})");
        } else {
            EXPECT_EQ(answer["error"], "invalid_params");
            EXPECT_EQ(answer["hint"], c.expect);
        }
        EXPECT_TRUE(logged(c.audit)) << c.command << c.params << (logLines.empty() ? "" : logLines[0]);
    }
    // Neither a refused nor an unanswered confirmation may reach a channel or run a script.
    EXPECT_EQ(routedCount(), 0u);
    EXPECT_TRUE(scripts.empty());
}

// Auditing is for commands that change something. The third call fails, since it asks for a
// snapshot that was not stored, and must still leave no line.
TEST_F(ProjectTool, ReadOnlyCommandsLeaveNoAuditLine) {
    call("is_running");
    call("get_regions");
    call("inspect_session", {{"snapshot_id", "nothing"}});
    EXPECT_FALSE(logged("[AUDIT]"));
    // Asked directly, the line builder returns nothing for a read-only command even when it is
    // given an outcome and a reason. For quit without a reason it leaves out the dash as well.
    EXPECT_FALSE(ProjectDispatcher::auditLine("is_running", ProjectDispatcher::AuditOutcome::rejected, "x"));
    EXPECT_EQ(ProjectDispatcher::auditLine("quit", ProjectDispatcher::AuditOutcome::executed, std::nullopt),
              "[AUDIT] project.quit executed");
}

TEST_F(ProjectTool, ABlockingDialogRefusesEveryDocumentCommandBeforeRouting) {
    dialog = true;
    // The file need not exist, because save_as only wants an absolute path with the right
    // extension.
    const std::string package = ::testing::TempDir() + "Dialog.logicx";
    // save_as and close are confirmed so that they get past the guard and meet the dialog check.
    // new and save are sent without a confirmation.
    for (const auto& [command, params] : std::vector<std::pair<std::string, json>>{
             {"new", json::object()},
             {"save", json::object()},
             {"save_as", {{"path", package}, {"confirmed", true}}},
             {"close", {{"confirmed", true}}}}) {
        logLines.clear();
        Log::resetRateTableForTesting();
        auto result = call(command, params);
        ASSERT_TRUE(result.isError) << command;
        // The stage named in the answer, the recorded operation and the audit line must agree that
        // the dialog stopped the command before any channel was asked.
        EXPECT_EQ(body(result)["failure_stage"], "preflight_blocking_dialog");
        EXPECT_EQ(refusedOperations.back(), "project." + command);
        EXPECT_TRUE(logged("[AUDIT] project." + command + " rejected \u2014 blocking dialog")) << command;
    }
    EXPECT_EQ(routedCount(), 0u);
}

// ---- Document commands ----

TEST_F(ProjectTool, DocumentCommandsPassTheChannelTextAndResetOnlyAfterADocumentChange) {
    openProjectAt("/music/Song.logicx");
    // The registry and the cache each keep an epoch of their own. Both are remembered, because a
    // document change has to move both by exactly one and anything else must move neither.
    const auto epochBefore = registry->snapshot().projectEpoch;
    const auto cacheEpochBefore = cache->isolated([](StateCache::Isolated& s) { return s.projectEpoch; });

    // A save keeps the same document open, so both epochs stay as they are. The channel's text
    // must come through without being rewrapped.
    appleScript->setAnswer(ChannelResult::success(R"({"saved":true})"));
    auto saved = call("save");
    EXPECT_FALSE(saved.isError);
    EXPECT_EQ(saved.text, R"({"saved":true})");
    EXPECT_EQ(registry->snapshot().projectEpoch, epochBefore);
    EXPECT_EQ(cache->isolated([](StateCache::Isolated& s) { return s.projectEpoch; }), cacheEpochBefore);

    appleScript->setAnswer(ChannelResult::error("close failed"));
    auto failed = call("close", {{"confirmed", true}, {"saving", "ask"}});
    EXPECT_TRUE(failed.isError);
    // The router wraps a channel's failure in its own envelope, which carries the channel's text.
    EXPECT_NE(failed.text.find("close failed"), std::string::npos) << failed.text;
    // The close failed, so the project is still open: resetting here would drop the path and the
    // state of a document that is still there.
    EXPECT_EQ(registry->snapshot().projectEpoch, epochBefore);
    EXPECT_EQ(cache->isolated([](StateCache::Isolated& s) { return s.project.filePath; }), "/music/Song.logicx");
    ASSERT_FALSE(appleScript->calls().empty());
    EXPECT_EQ(appleScript->calls().back().first, "project.close");
    // The channel gets "saving" but not "confirmed", which belongs to the guard and goes no
    // further.
    EXPECT_EQ(appleScript->calls().back().second, (ChannelParams{{"saving", "ask"}}));

    appleScript->setAnswer(ChannelResult::success("closed"));
    auto closed = call("close", {{"confirmed", true}});
    EXPECT_EQ(closed.text, "closed");
    // With no "saving" given, the channel is told "yes", so a plain confirmed close saves the
    // document.
    EXPECT_EQ(appleScript->calls().back().second, (ChannelParams{{"saving", "yes"}}));
    // The successful close raises each epoch by one and clears the cached path, so what was known
    // about the closed document is no longer taken as current.
    EXPECT_EQ(registry->snapshot().projectEpoch, epochBefore + 1);
    EXPECT_EQ(cache->isolated([](StateCache::Isolated& s) { return s.projectEpoch; }), cacheEpochBefore + 1);
    EXPECT_FALSE(cache->isolated([](StateCache::Isolated& s) { return s.project.filePath; }));

    // Without a registry the cache alone is reset.
    services.targetRegistry = nullptr;
    accessibility->setAnswer(ChannelResult::success("new project"));
    EXPECT_FALSE(call("new").isError);
    EXPECT_EQ(cache->isolated([](StateCache::Isolated& s) { return s.projectEpoch; }), cacheEpochBefore + 2);
    EXPECT_EQ(accessibility->calls().back().first, "project.new");
    EXPECT_TRUE(accessibility->calls().back().second.empty());
    EXPECT_TRUE(logged("[AUDIT] project.new executed"));
}

// The same path is used with both commands to show the difference: open needs an existing package
// and refuses even when confirmed, while save_as creates one and so takes a path that is not there
// yet.
TEST_F(ProjectTool, SaveAsAcceptsANewPackageWhichOpenRefuses) {
    const std::string path = "/music/NotYetThere.logicx";
    EXPECT_EQ(body(call("open", {{"path", path}, {"confirmed", true}}))["hint"],
              "open requires an existing absolute .logicx project path");
    auto ask = call("save_as", {{"path", path}});
    EXPECT_FALSE(ask.isError);
    // save_as asks at level L2, below the L3 that close and quit ask for.
    EXPECT_EQ(body(ask)["level"], "L2");
    accessibility->setAnswer(ChannelResult::success("saved as"));
    EXPECT_EQ(call("save_as", {{"path", path}, {"confirmed", true}}).text, "saved as");
    EXPECT_EQ(accessibility->calls().back().second, (ChannelParams{{"path", path}}));
}

// ---- Launch and quit ----

TEST_F(ProjectTool, LifecycleOutcomesFollowTheStatementAndTheProbe) {
    const std::string ignored = "Lifecycle command completed but Logic Pro did not reach expected running state";
    struct Case {
        std::string what;
        std::string command;
        bool runningBefore;
        // The number of probe reads after which the running state changes over, which plays an
        // application that is slow to start or to quit.
        int flipAfterReads; // -1: never
        ProjectDispatcher::LifecycleExecution execution;
        std::string text;
        bool isError;
        // The watch is limited to 50 reads, 100 milliseconds apart, or five seconds. A timed-out
        // quit is not watched at all and has 0 reads, while a timed-out launch is still watched,
        // because the application may come up late. It then counts as a success with its own text.
        int reads; // probe reads after the precondition's one
    } cases[] = {
        {"quit ignored", "quit", true, -1, {}, ignored, true, 50},
        {"quit reached", "quit", true, 3, {}, "Logic Pro quit", false, 3},
        {"quit timed out", "quit", true, -1, {std::nullopt, true, -1, ""}, "Failed to quit Logic Pro: timed out after 5s",
         true, 0},
        {"launch reached", "launch", false, 1, {}, "Logic Pro launched", false, 1},
        {"launch slow, up later", "launch", false, 4, {std::nullopt, true, -1, ""},
         "Logic Pro is running after launch; AppleScript activation timed out after 5s", false, 4},
        {"launch slow, never up", "launch", false, -1, {std::nullopt, true, -1, ""},
         "Failed to launch Logic Pro: timed out after 5s", true, 50},
        {"launch exit 1", "launch", false, -1, {std::nullopt, false, 1, ""},
         "Failed to launch Logic Pro: osascript exited with status 1", true, 0},
        {"launch exit 1 with text", "launch", false, -1, {std::nullopt, false, 1, "execution error"},
         "Failed to launch Logic Pro: execution error", true, 0},
        {"launch not started", "launch", false, -1, {std::string("spawn refused"), false, -1, ""},
         "Failed to launch Logic Pro: spawn refused", true, 0},
    };
    for (const auto& c : cases) {
        running = c.runningBefore;
        // The precondition read counts as the first; the flip is counted from there.
        flipAfterReads = c.flipAfterReads < 0 ? -1 : c.flipAfterReads;
        // The recorders belong to the fixture and would otherwise carry over from one row to the
        // next.
        probeReads = 0;
        sleeps.clear();
        scripts.clear();
        execution = c.execution;
        // quit needs its confirmation to reach the script, while launch is sent without one.
        auto result = call(c.command, c.command == "quit" ? json{{"confirmed", true}} : json::object());
        EXPECT_EQ(result.text, c.text) << c.what;
        EXPECT_EQ(result.isError, c.isError) << c.what;
        // One read is taken off for the precondition, which looks at the running state before any
        // script is run.
        EXPECT_EQ(probeReads - 1, c.reads) << c.what;
        ASSERT_EQ(scripts.size(), 1u) << c.what;
        EXPECT_EQ(scripts[0], c.command == "quit" ? "tell application id \"com.apple.logic10\" to quit"
                                                  : "tell application id \"com.apple.logic10\" to activate");
        for (auto nanoseconds : sleeps) EXPECT_EQ(nanoseconds, 100'000'000u) << c.what;
        // Picks out the three success texts, because the number of sleeps depends on whether the
        // expected state was reached.
        const bool reached = c.text == "Logic Pro quit" || c.text == "Logic Pro launched" ||
                             c.text.starts_with("Logic Pro is running");
        if (c.reads > 0) {
            // A sleep follows each read that did not find the expected state. Reached on read 3,
            // that makes 2 sleeps; not reached in 50 reads, it makes 50.
            EXPECT_EQ(sleeps.size(), static_cast<std::size_t>(reached ? c.reads - 1 : c.reads)) << c.what;
        }
    }
}

// A script told to Logic Pro launches it. The front-document read (the poller asks it on every pass)
// that meets a quit waits out the quit's watch, then finds Logic Pro gone and asks it nothing: the
// quit stands.
TEST_F(ProjectTool, AFrontDocumentReadDuringAQuitWaitsForItAndLaunchesNothing) {
    // The document read at the centre of this test is a static function that does not go through
    // the fixture's services. It needs the simulated host behind the platform, and the test stops
    // here if there is none.
    auto host = std::dynamic_pointer_cast<simlogic::SimulatedHost>(platform::PlatformHost::live());
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->logic()->running());
    // A destructor is used so that the application is started again even when an ASSERT leaves the
    // test early. It is declared before the read, so it runs only after the read object has been
    // destroyed.
    struct Relaunch {
        std::shared_ptr<simlogic::SimulatedHost> host;
        ~Relaunch() { host->desktop()->launchApplication(host->logic()->options().bundleIdentifier); }
    } relaunch{host}; // the live application is every later test's too
    // The probe has to follow the simulated application here, not the fixture's flag, or the
    // quit's watch would not see the application go.
    services.logicRunning = [&] { return host->logic()->running(); };
    // Starts with a text that no read returns, so that an empty result at the end proves the read
    // has finished and found no document.
    std::optional<std::string> document = "unread";
    std::unique_ptr<testing::BoundedCall> read;
    bool readDuringTheQuit = false;
    // Stands in for the quit script: it ends the application and starts the read while the quit
    // command is still in progress. The 100 milliseconds give the read time to finish wrongly, and
    // being unfinished after them is the expected result.
    services.lifecycleExecute = [&](const std::string&) {
        host->logic()->quit();
        read = std::make_unique<testing::BoundedCall>([&] { document = AppleScriptChannel::liveCurrentDocumentPath(); });
        readDuringTheQuit = read->finishedWithin(std::chrono::milliseconds(100));
        return ProjectDispatcher::LifecycleExecution{};
    };
    EXPECT_EQ(call("quit", {{"confirmed", true}}).text, "Logic Pro quit");
    ASSERT_TRUE(read);
    // Checked after the quit has returned, because the value was taken inside the script callback,
    // at a moment when the read should have been held back.
    EXPECT_FALSE(readDuringTheQuit) << "the read ran before the quit was watched";
    // Once the quit is over the read must complete by itself. A read that stays blocked fails here
    // instead of hanging the test.
    ASSERT_TRUE(read->finishedWithin());
    EXPECT_EQ(document, std::nullopt);
    EXPECT_FALSE(host->logic()->running()) << "the read launched Logic Pro again";
}

// When the application is already in the wanted state the command answers without an error and
// runs no script, yet the audit line records it as rejected with the reason.
TEST_F(ProjectTool, LaunchAndQuitPreconditionsRunNoStatement) {
    running = true;
    auto already = call("launch");
    EXPECT_FALSE(already.isError);
    EXPECT_EQ(already.text, "Logic Pro is already running");
    EXPECT_TRUE(logged("[AUDIT] project.launch rejected \u2014 already running"));

    running = false;
    // The application is not running, and still the unconfirmed quit gets the question: the guard
    // comes before the look at the running state.
    auto ask = call("quit");
    EXPECT_EQ(body(ask)["level"], "L3");
    auto notRunning = call("quit", {{"confirmed", true}});
    EXPECT_FALSE(notRunning.isError);
    EXPECT_EQ(notRunning.text, "Logic Pro is not running");
    EXPECT_TRUE(logged("[AUDIT] project.quit rejected \u2014 not running"));

    // With the application running and the quit confirmed, only the dialog is left to stop it.
    running = true;
    dialog = true;
    auto refused = call("quit", {{"confirmed", true}});
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refusedOperations.back(), "project.quit");
    // Covers all the calls above. Neither a precondition nor the dialog refusal may run a script.
    EXPECT_TRUE(scripts.empty());
}

// Tests how the runner's outcome is turned into a lifecycle execution, with a fake runner in place
// of a real process.
TEST(ProjectLifecycleScript, OsascriptRunsBoundedAndItsOutcomeIsRead) {
    struct Case {
        // Four outcomes are covered. An exit keeps its status and the error text trimmed, so "
        // execution error \n" becomes "execution error", and the normal output is dropped. A
        // timeout sets only its flag, and a failed start gives its message. Both of these have
        // status -1, since there was no exit to report.
        BoundedProcessRunner::Result result;
        ProjectDispatcher::LifecycleExecution expected;
    } cases[] = {
        {BoundedProcessRunner::Output{1, "", " execution error \n", false, false}, {std::nullopt, false, 1, "execution error"}},
        {BoundedProcessRunner::Output{0, "ok\n", "", false, false}, {std::nullopt, false, 0, ""}},
        {BoundedProcessRunner::TimedOut{}, {std::nullopt, true, -1, ""}},
        {BoundedProcessRunner::SpawnFailed{"no such file"}, {std::string("no such file"), false, -1, ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        // The limits are checked inside the fake, on every call. The timeout of 5.0 is the same
        // five seconds that the timeout messages of launch and quit speak of.
        auto runner = [&](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t cap,
                          double timeout) {
            EXPECT_EQ(executable, "/usr/bin/osascript");
            EXPECT_EQ(cap, 32768);
            EXPECT_EQ(timeout, 5.0);
            seen = arguments;
            return c.result;
        };
        auto execution = ProjectDispatcher::runLifecycleScript("tell application id \"x\" to quit", runner);
        // The statement is a single argument after -e, passed in a list and not as a command line,
        // so its inner quotes need no escaping.
        EXPECT_EQ(seen, (std::vector<std::string>{"-e", "tell application id \"x\" to quit"}));
        EXPECT_EQ(execution.executionError, c.expected.executionError);
        EXPECT_EQ(execution.timedOut, c.expected.timedOut);
        EXPECT_EQ(execution.terminationStatus, c.expected.terminationStatus);
        EXPECT_EQ(execution.stderrOutput, c.expected.stderrOutput);
    }
}

// ---- Regions ----

TEST_F(ProjectTool, RegionListingsAreCachedAsCompleteOnlyWhenTheyClaimIt) {
    openProjectAt("/music/Song.logicx");
    const std::string region = R"({"name":"Verse","trackIndex":1,"startBar":1,"endBar":5,"kind":"midi"})";
    struct Case {
        std::string what;
        ChannelResult answer;
        // Three outcomes: true or false is the flag cached with the regions, and no value means
        // that the section must be left untouched.
        std::optional<bool> complete; // nothing: nothing cached
        std::size_t regions;
    } cases[] = {
        {"bare array", ChannelResult::success("[" + region + "," + region + "]"), false, 2},
        {"inventory without complete", ChannelResult::success(R"({"regions":[)" + region + "]}"), false, 1},
        {"inventory complete", ChannelResult::success(R"({"regions":[)" + region + R"(],"complete":true})"), true, 1},
        {"not JSON", ChannelResult::success("no regions here"), std::nullopt, 0},
        {"channel failure", ChannelResult::error("[" + region + "]"), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Puts the section back to its unread state for each row. Without this, the rows that
        // cache nothing would still see the regions and the time left by the row before.
        cache->isolated([](StateCache::Isolated& s) {
            s.regions.clear();
            s.regionsComplete = false;
            s.regionsFetchedAt = distantPast;
        });
        accessibility->setAnswer(c.answer);
        auto result = call("get_regions");
        // The text is compared only on success, where it passes through unchanged. For a failure
        // the router puts its own envelope around it.
        if (c.answer.isSuccess()) {
            EXPECT_EQ(result.text, c.answer.text) << c.what;
        }
        EXPECT_EQ(result.isError, !c.answer.isSuccess()) << c.what;
        auto [regions, complete, fetched] = cache->isolated([](StateCache::Isolated& s) {
            return std::tuple{s.regions, s.regionsComplete, s.regionsFetchedAt};
        });
        EXPECT_EQ(regions.size(), c.regions) << c.what;
        if (c.complete) {
            EXPECT_EQ(complete, *c.complete) << c.what;
            // The time has moved off its starting value, so the section was stored by this call.
            // In the other branch it must not have moved, even for the failed answer, whose text
            // holds a region that could be parsed.
            EXPECT_GT(fetched, distantPast) << c.what;
        } else {
            EXPECT_EQ(fetched, distantPast) << c.what;
        }
    }
    EXPECT_EQ(accessibility->calls().back().first, "region.get_regions");
}

// A channel that switches the cached project while it answers, as a project change mid-read does.
class ProjectSwitchingChannel : public fakes::FakeChannel {
  public:
    // Shares ownership of the fixture's cache, so the switch happens in the very cache that the
    // command under test reads and writes.
    ProjectSwitchingChannel(std::shared_ptr<StateCache> cache, std::string answer)
        : FakeChannel(ChannelID::accessibility, ChannelResult::success(std::move(answer))), cache_(std::move(cache)) {}
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        // The switch comes before the answer is returned, so the regions arrive when the cache
        // already belongs to another project. The reset and the new path are set in one isolated
        // call, so no reader sees one without the other.
        cache_->isolated([](StateCache::Isolated& s) { s.resetProject(); s.project.filePath = "/music/Other.logicx"; });
        return FakeChannel::execute(operation, params);
    }

  private:
    std::shared_ptr<StateCache> cache_;
};

TEST_F(ProjectTool, AProjectSwitchDuringTheReadLeavesTheRegionsSection) {
    openProjectAt("/music/Song.logicx");
    auto switching = std::make_shared<ProjectSwitchingChannel>(
        cache, R"({"regions":[{"name":"A","trackIndex":0,"startBar":1,"endBar":2,"kind":"audio"}],"complete":true})");
    // A router of its own, because this channel has to stand where the fixture's accessibility
    // channel otherwise answers.
    auto switchingRouter = std::make_shared<ChannelRouter>();
    switchingRouter->registerChannel(switching);
    services.router = switchingRouter;
    auto result = call("get_regions");
    EXPECT_FALSE(result.isError);
    // The caller still gets the listing in full, since the read itself succeeded. Only the caching
    // is given up.
    EXPECT_TRUE(result.text.find("\"complete\":true") != std::string::npos);
    // The answer claims to be complete and would normally be stored, but it describes the project
    // that was open before. Stored now, it would show that project's regions under the new one.
    // The fetch time stays unset as well, so the section still counts as unread.
    EXPECT_TRUE(cache->isolated([](StateCache::Isolated& s) { return s.regions.empty(); }));
    EXPECT_TRUE(cache->isolated([](StateCache::Isolated& s) { return s.regionsFetchedAt == distantPast; }));
}

} // namespace
} // namespace corvane::test
