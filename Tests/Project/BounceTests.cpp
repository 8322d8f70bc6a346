// project.bounce through the router over the simulated Logic Pro: the dialog proven open, nothing
// bounced, and so State B, never verified; a denied preflight runs no bounce script; a dialog that
// never appears, also for a project whose own window title holds "Bounce", is dialog_not_found.

#include "Project/ProjectFixture.hpp"

namespace corvane::projecttest {
namespace {

// Counts the recorded scripts that contain the marker text, at most once per script however often
// the marker occurs in it. Scripts without the marker, such as the preflight, add nothing, so the
// count isolates runs of the bounce script.
std::size_t bounceScripts(ProjectSim& sim) {
    std::size_t n = 0;
    for (const auto& s : sim.scripts()) n += s.find("BOUNCE_DIALOG_OPENED") != std::string::npos ? 1 : 0;
    return n;
}

TEST(Bounce, TheDialogOpensAndNothingIsBounced) {
    ProjectSim sim;
    auto body = sim.route("project.bounce");
    // Stops the test here on failure: a plain-text answer becomes a JSON string, and indexing a
    // JSON string by key throws.
    ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
    EXPECT_EQ(body["state"], "B");
    EXPECT_EQ(body["verified"], false);
    EXPECT_EQ(body["reason"], "modal_left_open");
    EXPECT_EQ(body["observed"], "bounce_dialog_open");
    EXPECT_EQ(body["dialog_opened"], true);
    // Read together with dialog_opened above: opening the dialog is reported as done, the bounce
    // itself as not done, which is why the state stays B.
    EXPECT_EQ(body["bounce_fired"], false);
    EXPECT_EQ(body["via"], "file-menu");
    // Reads the simulator's own model, so the claim in the answer is checked against what happened
    // in the application.
    EXPECT_TRUE(sim.model().projectPanels.bounceOpen);
    EXPECT_EQ(bounceScripts(sim), 1u);
}

TEST(Bounce, WithoutANewDialogTheAnswerIsNeverStateA) {
    // The members are laid over the demo scene before the simulator starts, while closeProject
    // acts on the running simulator afterwards.
    struct Case {
        std::string name;
        json members;
        bool closeProject;
    };
    // The "Bounce Mix" row has the word in a window title before anything is pressed. A check that
    // only looked for that word in the titles would report a dialog that is not there, so this row
    // must fail just like the plain one.
    const std::vector<Case> cases{
        {"dialog never appears", {{"projectPanels", {{"faults", {{"bounceNeverOpens", true}}}}}}, false},
        {"project named like the dialog",
         {{"project", {{"name", "Bounce Mix"}}}, {"projectPanels", {{"faults", {{"bounceNeverOpens", true}}}}}},
         false},
        {"no project: the item is disabled", json::object(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim(c.members);
        if (c.closeProject) sim.closeProject();
        auto body = sim.route("project.bounce");
        EXPECT_FALSE(sim.last.isSuccess());
        EXPECT_EQ(body["error"], "dialog_not_found") << body.dump();
        EXPECT_EQ(body["failure_stage"], "verify_bounce_dialog");
        // True in the disabled-item row as well: the answer reports that the press was tried, not
        // that it had an effect.
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_FALSE(sim.model().projectPanels.bounceOpen);
    }
}

TEST(Bounce, ADeniedPreflightRunsNoBounceScript) {
    ProjectSim sim;
    // Must be set before the route call, because the preflight is the first script that call runs.
    sim.host->osascript()->setSystemEventsDenied(true);
    auto body = sim.route("project.bounce");
    EXPECT_EQ(body["error"], "system_events_automation_denied");
    EXPECT_EQ(body["failure_stage"], "preflight_system_events_permission");
    EXPECT_EQ(body["safe_to_retry"], false);
    EXPECT_EQ(bounceScripts(sim), 0u);
    EXPECT_EQ(sim.scripts().size(), 1u); // the preflight alone
    EXPECT_FALSE(sim.model().projectPanels.bounceOpen);
}

TEST(Bounce, ScriptFailuresAreTold) {
    {
        SCOPED_TRACE("menu missing in this language");
        // Translates one label for one language and returns nullopt for the rest. The Bounce menu
        // therefore carries a title the script does not know, and the failure comes at the lookup,
        // before any press.
        auto translator = [](std::string_view english, std::string_view language) -> std::optional<std::string> {
            if (language == "eo" && english == "Bounce") return std::string("Eksporti");
            return std::nullopt;
        };
        ProjectSim sim(json::object(), translator);
        sim.app().setLanguage("eo");
        auto body = sim.route("project.bounce");
        EXPECT_EQ(body["error"], "element_not_found");
        EXPECT_EQ(body["failure_stage"], "locate_bounce_menu_item");
        EXPECT_EQ(body["write_attempted"], false);
    }
    {
        SCOPED_TRACE("script times out");
        ProjectSim sim;
        // The preflight answers; the bounce script then runs past its limit.
        sim.host->osascript()->setLatency(std::chrono::milliseconds(0));
        platform::ScriptOutcome timedOut;
        timedOut.timedOut = true;
        timedOut.exitStatus = -1;
        // Works on a copy of the services record, so replacing the preflight below leaves the
        // simulator's own record as it was.
        auto services = std::make_shared<AccessibilityChannel::ProjectServices>(*sim.services);
        // The outcome queued below hits whichever script runs next. A real preflight would use it
        // up, and the bounce script would then run normally, so this one answers without running a
        // script.
        services->preflight = [] { return true; };
        sim.host->osascript()->failNextRun(timedOut);
        // Calls the operation directly instead of through the router, because the replaced
        // preflight lives only in the copied record. The script limit is 5 seconds here.
        auto answer = AccessibilityChannel::bounceProject(
            services->preflight, [&](const std::string& s) { return services->runScript(s, 5.0); },
            services->processReference());
        auto body = json::parse(answer.text);
        EXPECT_EQ(body["error"], "ax_write_failed");
        EXPECT_EQ(body["failure_stage"], "open_bounce_menu");
        // The cause is a JSON document stored as a string inside the answer, so it has to be
        // parsed a second time before its error can be read.
        EXPECT_EQ(json::parse(body["cause"].get<std::string>())["error"], "operation_timeout") << body["cause"];
    }
}

// Names and labels reach the script only as escaped string literals.
TEST(Bounce, TheScriptEscapesTheProcessNameAndLabels) {
    LogicProTarget target;
    // The name holds both characters that need escaping inside an AppleScript literal, the double
    // quote and the backslash.
    target.processName = "Logic \"Pro\" \\ X";
    const auto reference = LogicProAppleScriptTarget::make(target).systemEventsProcessTarget;
    const auto script = AccessibilityChannel::bounceScript(reference);
    EXPECT_NE(script.find("    tell process \"Logic \\\"Pro\\\" \\\\ X\"\n"), std::string::npos) << script;
    // The label ends in the single ellipsis character U+2026. Three dots would be a different
    // string and would not match.
    EXPECT_NE(script.find("repeat with targetName in {\"Project or Section\u2026\", "), std::string::npos);
    EXPECT_NE(script.find("set windowCountBefore to count of windows"), std::string::npos);
}

} // namespace
} // namespace corvane::projecttest
