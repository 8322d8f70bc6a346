// The session audit over MCP against small scenes: the audit and cleanup plan documents, the audit
// resource running the same pipeline, bounce refused at its gate before the Bounce window opens (also
// right after a close or an open, before the poller has read the new state), a bounce that only opens
// the Bounce window answered unverified, and cleanup apply renaming through the verified rename, also
// when the application ignores a rename or a track moves under the step.

#include "CommandLine/TempDirectory.hpp"
#include "ProjectTool/ExportServePackage.hpp"
#include "Transport/HarnessServe.hpp"

#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// A saved project (the server learns its path from the package), the Mixer and Marker List showing.
fs::path auditServeScene(const fs::path& home, const json& tracks, const json& extra = json::object()) {
    // The package holds only MetaData.plist, without the ProjectData and ProjectInformation.plist
    // a full save would have. The audits built on this scene ask for nothing more than the path
    // and the track count.
    auto package = home / "Song.logicx";
    fs::create_directories(package / "Alternatives" / "000");
    // The count comes from `tracks.size()`, so the file and the simulated track list agree from
    // the start: three tracks give `<integer>3</integer>`. `+` binds tighter than `<<`, so the
    // adjacent literals and the number are joined into one string before anything is streamed.
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>NumberOfTracks</key>"
           "<integer>" + std::to_string(tracks.size()) + "</integer>\n</dict>\n</plist>\n";
    json scene = {{"project", {{"name", "Song"}, {"path", package.string()}}},
                  {"windows", {{"mixer", true}, {"markerList", true}}},
                  {"tracks", tracks},
                  {"dialogs", json::array()}};
    // Each key of `extra` replaces the whole top-level value rather than merging into it. Passing
    // `dialogs` swaps out the empty array set above, and passing `windows` with only one entry
    // would drop both the Mixer and the Marker List, which settledAudit depends on being readable.
    for (const auto& [key, value] : extra.items()) scene[key] = value;
    auto path = home / "scene.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches the harness.
    std::ofstream(path) << scene.dump();
    return path;
}

std::vector<std::string> auditServeEnvironment(const fs::path& home) {
    auto run = home / "run";
    fs::create_directories(run);
    // `replace` sets the mode to exactly owner-only whatever the umask left behind, as the XDG
    // convention demands of a runtime directory. Keeping it under the test's own home stops
    // sessions from sharing runtime files.
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    return {"XDG_RUNTIME_DIR=" + run.string(), "LOG_LEVEL=info"};
}

// A serve session over an audit scene. The scene and the run directory are written while the base
// class arguments are evaluated, before `home_` exists, so the constructor passes its `home`
// parameter there and the member is used only later, by log().
class AuditServe : public corvane::test::Serve {
  public:
    // Pass `recordEvents` as true in any test that calls events() afterwards; the tests that leave
    // it at false judge only answers and the final state.
    AuditServe(const fs::path& home, const json& tracks, const json& extra = json::object(), bool recordEvents = false)
        : corvane::test::Serve(home, {}, auditServeScene(home, tracks, extra), auditServeEnvironment(home), false,
                               recordEvents),
          home_(home) {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        // A call that got no reply becomes an error answer with a null body, so a test fails on
        // its expectations with "(no answer)" as the text instead of dereferencing an empty
        // result.
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The audit once the poller has read the tracks and the Mixer of the scene.
    Answer settledAudit() {
        Answer answer;
        // Up to 100 audits with a pause of 100 ms between them, so roughly ten seconds of waiting
        // plus the time of the calls. Tracks, Mixer and markers must all be ready in the same
        // answer; one that has the tracks but not yet the Mixer is thrown away and asked for
        // again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            answer = project("audit");
            const auto& evidence = answer.body["evidence"];
            if (answer.body.is_object() && evidence["tracks"]["freshness"]["available"] == true &&
                evidence["mixer"]["data_source"] == "ax_poll" && evidence["markers"]["freshness"]["available"] == true)
                return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Running out of attempts is not reported here: the last answer is returned as it is, and
        // the caller's own expectations have to notice it.
        return answer;
    }
    // The tests read this after finish(), once the session has ended and its log lines have been
    // written.
    std::string log() const { return corvane::test::slurp(home_ / "stderr.log"); }

  private:
    fs::path home_;
};

json findingIDs(const json& report) {
    // Starting from an empty array makes a report without findings compare as `[]` rather than
    // null. Order and duplicates are kept, so comparing two results also compares the order of the
    // findings.
    json ids = json::array();
    for (const auto& finding : report["findings"]) ids.push_back(finding["id"]);
    return ids;
}

// Two pairs that each start with a string are read by the JSON library as an object, giving
// `{"name": ..., "type": ...}`.
json track(const std::string& name, const std::string& type = "audio") { return {{"name", name}, {"type", type}}; }

// Returns the first match, or null when there is none. The pointer leads into `report`, so the
// report must outlive it and stay unchanged while it is used.
const json* findingNamed(const json& report, const std::string& id) {
    for (const auto& finding : report["findings"])
        if (finding["id"] == id) return &finding;
    return nullptr;
}

// The clicks on File > Bounce > Project or Section… among what reached the application.
std::size_t bounceMenuClicks(const json& events) {
    std::size_t clicks = 0;
    for (const auto& event : events["events"])
        if (event.get<std::string>().starts_with("menu Bounce")) ++clicks;
    return clicks;
}

// Each test gets a fresh home. Tests that loop over several sessions make a further directory per
// round, so that one session's package, scene and log never reach the next.
struct AuditServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(AuditServed, ATidySessionAuditsOkAndTheResourceRunsTheSamePipeline) {
    AuditServe serve(home.path(), {track("Bass"), track("Keys")});
    ASSERT_TRUE(serve.initialized());
    auto audit = serve.settledAudit();
    EXPECT_FALSE(audit.isError);
    // Key order is lost once the text is parsed, so it is checked on the raw answer:
    // `cleanup_plan` sorts before the other top-level keys.
    EXPECT_TRUE(audit.text.starts_with(R"({"cleanup_plan":[{)")) << audit.text.substr(0, 60);
    EXPECT_EQ(audit.body["status"], "ok") << audit.text;
    // The regions are never read in this session, which leaves one finding; the status is still
    // `ok`, so a finding alone does not degrade an audit.
    EXPECT_EQ(findingIDs(audit.body), json::array({"region_inventory_unread"}));
    EXPECT_EQ(audit.body["evidence"]["export_readiness"]["status"], "review_ready");
    EXPECT_EQ(audit.body["evidence"]["mixer"]["data_source"], "ax_poll");
    // Even with nothing to tidy the plan has one step. It names no tool and no command, so there
    // is nothing in it to execute.
    ASSERT_EQ(audit.body["cleanup_plan"].size(), 1u);
    EXPECT_EQ(audit.body["cleanup_plan"][0]["id"], "read_audit_snapshot");
    EXPECT_FALSE(audit.body["cleanup_plan"][0].contains("tool"));
    EXPECT_FALSE(audit.body["cleanup_plan"][0].contains("command"));

    auto read = serve.request("resources/read", {{"uri", "logic://project/audit"}});
    ASSERT_TRUE(read && read->contains("result")) << (read ? read->dump() : "");
    // The resource arrives as a string inside the MCP result, so it has to be parsed a second time
    // before its members can be compared.
    auto resource = json::parse((*read)["result"]["contents"][0]["text"].get<std::string>());
    EXPECT_EQ(findingIDs(resource), findingIDs(audit.body));
    EXPECT_EQ(resource["evidence"]["export_readiness"], audit.body["evidence"]["export_readiness"]);
    EXPECT_EQ(resource["cleanup_plan"], audit.body["cleanup_plan"]);

    auto plan = serve.project("cleanup_plan");
    EXPECT_EQ(plan.body["schema"], "corvane_project_cleanup_plan.v1");
    // The same steps appear under `steps` in the plan document and under `cleanup_plan` in the
    // audit.
    EXPECT_EQ(plan.body["steps"], audit.body["cleanup_plan"]);
    serve.finish();
}

TEST_F(AuditServed, DuplicateNamesBecomeAFindingAndARenameStep) {
    AuditServe serve(home.path(), {track("Bass"), track("Lead Vox 2"), track("Lead Vox 2")});
    ASSERT_TRUE(serve.initialized());
    auto audit = serve.settledAudit();
    EXPECT_EQ(audit.body["status"], "degraded") << audit.text;
    EXPECT_EQ(audit.body["evidence"]["export_readiness"]["status"], "review_ready");
    const auto ids = findingIDs(audit.body);
    // The id is built from the name and the zero-based track positions: "Lead Vox 2" becomes
    // `lead-vox-2`, and `_1_2` stands for the second and third tracks. The 2 before it belongs to
    // the name.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "duplicate_track_names_lead-vox-2_1_2"), ids.end()) << ids;
    ASSERT_GE(audit.body["cleanup_plan"].size(), 2u);
    EXPECT_EQ(audit.body["cleanup_plan"][1]["id"], "rename_duplicate_lead-vox-2_1_2");
    // The target repeats the two positions from the id, so a step can be matched to its tracks
    // without parsing the id.
    EXPECT_EQ(audit.body["cleanup_plan"][1]["target_identifier"], "tracks:1,2");
    serve.finish();
}

TEST_F(AuditServed, ADialogIsABlockerOfTheAuditButNotOfTheCleanupPlan) {
    const json dialog = {{"title", "Save changes?"}, {"blocking", true}, {"buttons", {"Save", "Don't Save", "Cancel"}},
                         {"default", "Save"}};
    // `json::array` is spelled out because a brace list with a single JSON value may be taken as a
    // copy of that value, which would turn the track list into one track object.
    AuditServe serve(home.path(), json::array({track("Bass")}), {{"dialogs", json::array({dialog})}});
    ASSERT_TRUE(serve.initialized());
    auto audit = serve.project("audit");
    const json* blocked = nullptr;
    for (const auto& finding : audit.body["findings"])
        if (finding["id"] == "export_blocked_by_modal_dialog") blocked = &finding;
    ASSERT_NE(blocked, nullptr) << audit.text;
    // The button titles are joined with commas in the order the scene lists them.
    EXPECT_EQ((*blocked)["evidence"]["values"],
              json::array({"blocking_dialog_present=true", "dialog_buttons=Save,Don't Save,Cancel"}));
    EXPECT_EQ(audit.body["status"], "failed");
    auto plan = serve.project("cleanup_plan");
    EXPECT_FALSE(plan.isError);
    EXPECT_NE(plan.body["status"], "failed") << plan.text;
    serve.finish();
}

TEST_F(AuditServed, BounceRefusesAtTheGateBeforeTheBounceWindowOpens) {
    // The region lies on Synth, the external MIDI track, and that pairing is what raises the
    // blocker. Bass has no region and plays no part in it.
    json regions = {{"items", {{{"track", "Synth"}, {"name", "Riff"}, {"kind", "midi"}, {"start", 1}, {"end", 3}}}}};
    AuditServe serve(home.path(), {track("Bass"), track("Synth", "external_midi")}, {{"regions", regions}}, true);
    ASSERT_TRUE(serve.initialized());
    // The gate judges what the poller has read: the tracks' types come with its first pass, and the regions
    // are read after it (a first pass that finds the project opens a new epoch, which drops earlier reads).
    ASSERT_EQ(serve.settledAudit().body["evidence"]["tracks"]["freshness"]["available"], true);
    ASSERT_FALSE(serve.project("get_regions").isError); // the regions are read into the cache
    // The three calls climb through the checks in turn. Without `confirmed` the answer is a
    // confirmation request, not an error; the number 1 is refused as malformed instead of being
    // read as true; only the real `true` gets as far as the readiness gate.
    auto ask = serve.project("bounce");
    EXPECT_FALSE(ask.isError);
    EXPECT_EQ(ask.body["level"], "L2");
    auto malformed = serve.project("bounce", {{"confirmed", 1}});
    EXPECT_EQ(malformed.body["error"], "invalid_params");
    auto refused = serve.project("bounce", {{"confirmed", true}});
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.text.starts_with(R"({"blocker_findings":[{"category":"export","id":"external_midi_regions_bounce_risk")"))
        << refused.text;
    EXPECT_EQ(refused.body["error"], "export_readiness_blocked");
    EXPECT_EQ(refused.body["status"], "blocked");
    EXPECT_EQ(refused.body["blockers"], json::array({"external_midi_regions_bounce_risk"}));
    // The target is the zero-based track position as a string: Synth is the second track, so "1".
    EXPECT_EQ(refused.body["blocker_findings"][0]["target"], "1");
    serve.finish();
    EXPECT_NE(serve.log().find("[AUDIT] project.bounce rejected \u2014 export readiness blocked"), std::string::npos);
    // Nothing was pressed: the Bounce window was never asked for.
    auto events = serve.events();
    ASSERT_TRUE(events.is_object()) << events;
    // Leaving off the first letter matches both "Bounce" and "bounce" in the dumped presses.
    EXPECT_EQ(events["presses"].dump().find("ounce"), std::string::npos) << events["presses"];
    EXPECT_EQ(bounceMenuClicks(events), 0u) << events["events"];
}

TEST_F(AuditServed, ABounceThatOnlyOpensTheBounceWindowIsNotVerified) {
    AuditServe serve(home.path(), {track("Bass"), track("Keys")}, json::object(), true);
    ASSERT_TRUE(serve.initialized());
    // With no blockers the gate lets the call through. If one were present, the bounce below would
    // be refused and the test would never reach the window.
    ASSERT_EQ(serve.settledAudit().body["evidence"]["export_readiness"]["blockers"], json::array());
    auto bounced = serve.project("bounce", {{"confirmed", true}});
    EXPECT_FALSE(bounced.isError) << bounced.text;
    // The window is open and left to the user; nothing was bounced, so nothing was read back.
    EXPECT_EQ(bounced.body["state"], "B") << bounced.text;
    EXPECT_EQ(bounced.body["verified"], false);
    EXPECT_EQ(bounced.body["reason"], "modal_left_open");
    EXPECT_EQ(bounced.body["observed"], "bounce_dialog_open");
    EXPECT_EQ(bounced.body["dialog_opened"], true);
    // `dialog_opened` and `bounce_fired` are separate facts: the window came up, yet no bounce was
    // started from it.
    EXPECT_EQ(bounced.body["bounce_fired"], false);
    auto state = serve.finish();
    EXPECT_EQ(state["projectPanels"]["bounceOpen"], true) << state.dump();
    EXPECT_NE(serve.log().find("[AUDIT] project.bounce executed"), std::string::npos);
    // Exactly one click shows that the unverified result did not lead to a second try.
    EXPECT_EQ(bounceMenuClicks(serve.events()), 1u);
}

// After a close no document comes back: the gate is asked at once and again whenever, with the same
// answer. After an open the poller finds the new document in its own time, so only the audit taken at
// once is asked about the moment before it does.
TEST_F(AuditServed, AfterACloseOrAnOpenNoDocumentIsClaimedUntilThePollerReadsOne) {
    for (const std::string command : {"close", "open"}) {
        SCOPED_TRACE(command);
        corvane::testing::TempDirectory dir;
        const auto other = corvane::test::writeExportServePackage(dir.path() / "Other.logicx", 0);
        AuditServe serve(dir.path(), {track("Bass"), track("Keys")}, json::object(), true);
        ASSERT_TRUE(serve.initialized());
        ASSERT_EQ(serve.settledAudit().body["evidence"]["has_document"], true);
        const json params = command == "close" ? json{{"confirmed", true}, {"saving", "no"}}
                                               : json{{"confirmed", true}, {"path", other.string()}};
        auto changed = serve.project(command, params);
        ASSERT_FALSE(changed.isError) << changed.text;

        // At once: the earlier document is gone from the cache and the new one is not read yet.
        auto audit = serve.project("audit");
        EXPECT_EQ(audit.body["evidence"]["has_document"], false) << audit.text;
        EXPECT_NE(findingNamed(audit.body, "no_open_document"), nullptr) << audit.text;
        EXPECT_EQ(audit.body["evidence"]["project"]["available"], false) << audit.text;
        EXPECT_EQ(audit.body["project"]["provenance"], "unavailable");
        EXPECT_EQ(audit.body["status"], "failed");

        // Only a close is followed by a bounce. After an open the poller could read the new
        // document between the two calls, and the gate would then judge that document instead of
        // the missing one.
        if (command == "close") {
            // The gate refuses before the Bounce window is asked for.
            auto refused = serve.project("bounce", {{"confirmed", true}});
            EXPECT_TRUE(refused.isError) << refused.text;
            EXPECT_EQ(refused.body["state"], "C");
            EXPECT_EQ(refused.body["write_attempted"], false);
            EXPECT_EQ(refused.body["error"], "export_readiness_blocked");
            EXPECT_EQ(refused.body["failure_stage"], "pre_bounce_audit");
            // The missing document is the sole blocker, so nothing left over from the closed
            // project is still being judged.
            EXPECT_EQ(refused.body["blockers"], json::array({"no_open_document"})) << refused.text;
            EXPECT_EQ(refused.body["hint"],
                      "logic_project.bounce refused before opening the Bounce dialog because project audit export "
                      "readiness is blocked. Resolve blockers, then re-run logic_project.audit and bounce.");
            const json state = serve.finish();
            // value() with defaults reads an absent panel section as a closed window; indexing a
            // const JSON object with a missing key is not allowed.
            EXPECT_EQ(state.value("projectPanels", json::object()).value("bounceOpen", false), false) << state.dump();
            EXPECT_NE(serve.log().find("[AUDIT] project.bounce rejected \u2014 export readiness blocked"),
                      std::string::npos);
            EXPECT_EQ(serve.log().find("[AUDIT] project.bounce executed"), std::string::npos);
            auto events = serve.events();
            EXPECT_EQ(bounceMenuClicks(events), 0u) << events["events"];
        } else {
            // The poller still reads the opened project afresh.
            auto read = serve.project("audit");
            // The first audit was taken before the loop, so a document that is already there costs
            // no pause. After 100 further attempts the last answer goes on to the expectations
            // below, which then fail and print it.
            for (int attempt = 0; attempt < 100 && read.body["evidence"]["has_document"] != true; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                read = serve.project("audit");
            }
            EXPECT_EQ(read.body["evidence"]["has_document"], true) << read.text;
            EXPECT_EQ(read.body["evidence"]["project"]["available"], true) << read.text;
            // The path tells the opened project from the earlier one, which had a document too.
            EXPECT_EQ(read.body["project"]["file_path"], other.string()) << read.text;
            EXPECT_EQ(findingNamed(read.body, "no_open_document"), nullptr) << read.text;
            EXPECT_EQ(serve.finish()["project"]["path"], other.string());
        }
    }
}

TEST_F(AuditServed, CleanupApplyRenamesThroughTheVerifiedRename) {
    struct Case {
        std::string what;
        json extra;
        std::string state;           // "A", or the error code
        std::vector<std::string> names; // the dumped names of tracks 1 and 2
        // Counts the renames that were attempted, including one that failed its readback: the
        // second case expects 2 although only one name changed.
        std::size_t applied;
    } cases[] = {
        {"renamed", json::object(), "A", {"Lead Vox A", "Lead Vox B"}, 2},
        {"second rename ignored", {{"trackRename", {{"ignoresRenamesAfter", 1}}}}, "readback_mismatch",
         {"Lead Vox A", "Lead Vox 2"}, 2},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory dir;
        AuditServe serve(dir.path(), {track("Bass"), track("Lead Vox 2"), track("Lead Vox 2")}, c.extra);
        ASSERT_TRUE(serve.initialized()) << c.what;
        // The answer is not needed, only the wait: the step id below is made from track names and
        // positions that must have been read first.
        serve.settledAudit();
        // The names are given out in track order, the first to track 1 and the second to track 2.
        // With `ignoresRenamesAfter` at 1 the first rename lands and the second does not, so track
        // 1 reads "Lead Vox A" and track 2 keeps "Lead Vox 2". The rename that succeeded is not
        // undone.
        auto answer = serve.project("cleanup_apply", {{"step_id", "rename_duplicate_lead-vox-2_1_2"},
                                                      {"confirmed", true},
                                                      {"names", {"Lead Vox A", "Lead Vox B"}}});
        if (c.state == "A") {
            EXPECT_FALSE(answer.isError) << c.what << answer.text;
            EXPECT_EQ(answer.body["state"], "A") << c.what << answer.text;
        } else {
            EXPECT_TRUE(answer.isError) << c.what;
            EXPECT_EQ(answer.body["error"], c.state) << c.what << answer.text;
            EXPECT_EQ(answer.body["failed_track_index"], 2) << c.what;
        }
        EXPECT_EQ(answer.body["applied"].size(), c.applied) << c.what << answer.text;
        auto state = serve.finish();
        ASSERT_GE(state["tracks"].size(), 3u) << c.what;
        // The names come from the application's final state, so they check the outcome
        // independently of what the answer claimed.
        EXPECT_EQ(state["tracks"][1]["name"], c.names[0]) << c.what;
        EXPECT_EQ(state["tracks"][2]["name"], c.names[1]) << c.what;
    }
}

TEST_F(AuditServed, CleanupApplyRefusesStepsItCannotRun) {
    json tracks = {track("Bass"), track("Keys")};
    // A soloed track is what puts `clear_solo_states` into the plan.
    tracks[1]["solo"] = true;
    AuditServe serve(home.path(), tracks);
    ASSERT_TRUE(serve.initialized());
    serve.settledAudit();
    auto solo = serve.project("cleanup_apply", {{"step_id", "clear_solo_states"}, {"confirmed", true}});
    EXPECT_EQ(solo.body["error"], "not_implemented") << solo.text;
    EXPECT_EQ(solo.body["hint"], "cleanup_apply: step 'clear_solo_states' (tool=logic_tracks command=solo) has no "
                                 "executable cleanup path yet. Currently only rename_* steps are executable; perform "
                                 "other steps through their named tool directly.");
    // The same step without `confirmed` gets the confirmation hint rather than `not_implemented`,
    // so confirmation is checked before whether the step can run at all.
    auto unconfirmed = serve.project("cleanup_apply", {{"step_id", "clear_solo_states"}});
    EXPECT_EQ(unconfirmed.body["hint"], "cleanup_apply requires 'confirmed:true' to execute a mutating cleanup step; "
                                        "re-run logic_project cleanup_plan, confirm the step, then retry with "
                                        "confirmed:true.");
    auto state = serve.finish();
    // Keys is still soloed, so neither refusal touched the track.
    EXPECT_EQ(state["tracks"][1]["solo"], true);
}

} // namespace
