// The session inspection through the dispatcher: the request read from its params, retention and the
// byte-identical lookup on the cache's clock, the untitled project, the producer's failures and the
// checkpoint passes. The report itself is a stand-in that carries the capture's id and retention.

#include "ProjectTool/ProjectToolFixture.hpp"

namespace corvane::test {
namespace {

using SessionPopulationObservation::AcquisitionError;
using SessionPopulationObservation::Domain;
using SessionPopulationObservation::Scope;

// Replaces the report builder with a small counting one, so the tests can tell a stored answer
// from a newly built one and read back the retention the dispatcher decided on.
struct ProjectInspection : ProjectToolFixture {
    // Counts the reports built and doubles as their serial number. An unchanged count after a
    // lookup proves that nothing was generated again.
    int reports = 0;
    void SetUp() override {
        ProjectToolFixture::SetUp();
        // Each report is distinct, so a lookup that regenerated would show.
        services.populationReport = [this](const SessionPopulationObservation::Request&,
                                           const SessionPopulationObservation::Capture& capture,
                                           const ProjectDispatcher::SnapshotRetention& retention)
            -> std::expected<std::string, std::string> {
            json retentionJSON = {{"retained", retention.retained}, {"ttl_seconds", retention.ttlSeconds},
                                  {"capacity", retention.capacity}, {"max_bytes", retention.maxBytes}};
            // The key is present only when there is a reason. The exact comparison of a retained
            // report's four fields depends on its being absent there.
            if (retention.reason) retentionJSON["reason"] = *retention.reason;
            return json{{"snapshot_id", capture.captureID}, {"serial", ++reports},
                        {"snapshot_retention", retentionJSON}}
                .dump();
        };
    }
    // Returns the parsed body alone. Tests that need isError or the exact bytes use call directly.
    json inspect(const json& params = json::object()) { return body(call("inspect_session", params)); }
};

TEST_F(ProjectInspection, RequestsReadTheirDefaultsInOrderWithoutRepeats) {
    auto defaults = ProjectDispatcher::parseInspectionRequest(json::object());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->scope, Scope::wholeProject);
    EXPECT_EQ(defaults->domains,
              (std::vector<Domain>{Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy}));
    EXPECT_FALSE(defaults->allowUINavigation);
    EXPECT_FALSE(defaults->projectRef);

    // The repeated color is dropped and the first appearance sets the order, so color, tracks,
    // color becomes color, tracks. The reference loses its surrounding blanks and line break.
    auto given = ProjectDispatcher::parseInspectionRequest(
        {{"scope", "selection"}, {"domains", {"color", "tracks", "color"}}, {"allow_ui_navigation", true},
         {"project_ref", "  prj_1\n"}});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->scope, Scope::selection);
    EXPECT_EQ(given->domains, (std::vector<Domain>{Domain::color, Domain::tracks}));
    EXPECT_TRUE(given->allowUINavigation);
    EXPECT_EQ(given->projectRef, "prj_1");
}

TEST_F(ProjectInspection, ABoundReportIsAnsweredAgainByteForByteUntilItExpires) {
    // Gives the cache an identified project, which retention needs; the untitled test below shows
    // the same request answered without being kept.
    openProjectAt("/music/Song.logicx");
    auto first = call("inspect_session");
    ASSERT_FALSE(first.isError) << first.text;
    auto report = body(first);
    EXPECT_EQ(report["snapshot_retention"],
              json({{"retained", true}, {"ttl_seconds", 60}, {"capacity", 8}, {"max_bytes", 2097152}}));
    const std::string id = report["snapshot_id"];

    // One millisecond short of the 60 second lifetime, so the report must still be found.
    monotonic += std::chrono::milliseconds(59999);
    auto again = call("inspect_session", {{"snapshot_id", id}});
    EXPECT_FALSE(again.isError);
    // Compares the raw text and not the parsed JSON, so a change in key order or spacing would
    // fail as well.
    EXPECT_EQ(again.text, first.text);
    EXPECT_EQ(reports, 1);

    // A lookup never extends a report's life.
    monotonic += std::chrono::milliseconds(1);
    // The age is now exactly 60000 ms, which already counts as expired. Had the lookup a
    // millisecond earlier renewed the report, it would still be answered here.
    auto expired = call("inspect_session", {{"snapshot_id", id}});
    ASSERT_TRUE(expired.isError);
    EXPECT_EQ(body(expired)["error"], "stale_snapshot");
    EXPECT_EQ(body(expired)["hint"], "snapshot_id is unknown, expired, evicted, or belongs to another project or "
                                     "session; no replacement report was generated");
    EXPECT_EQ(body(expired)["write_attempted"], false);
    EXPECT_EQ(reports, 1);
}

TEST_F(ProjectInspection, ANinthReportEvictsTheOldestAndAProjectChangeDropsTheRest) {
    openProjectAt("/music/Song.logicx");
    std::vector<std::string> ids;
    // Nine reports against a capacity of eight push out only the first. The checks look at both
    // ends of what remains, ids[1] as the oldest survivor and ids[8] as the newest.
    for (int i = 0; i < 9; ++i) ids.push_back(inspect()["snapshot_id"]);
    EXPECT_EQ(body(call("inspect_session", {{"snapshot_id", ids[0]}}))["error"], "stale_snapshot");
    EXPECT_FALSE(call("inspect_session", {{"snapshot_id", ids[1]}}).isError);
    EXPECT_FALSE(call("inspect_session", {{"snapshot_id", ids[8]}}).isError);
    // The id is compared exactly as given.
    EXPECT_TRUE(call("inspect_session", {{"snapshot_id", " " + ids[8]}}).isError);

    // The clock has not moved in this test and ids[8] was found just above, so only the change of
    // project can make it stale.
    openProjectAt("/music/Other.logicx");
    EXPECT_EQ(body(call("inspect_session", {{"snapshot_id", ids[8]}}))["error"], "stale_snapshot");
}

TEST_F(ProjectInspection, AnUntitledProjectIsAnsweredButNeverRetained) {
    // Only the name is set, so no project identity is observed. The report still carries a
    // snapshot_id, but looking it up fails because nothing was stored under it.
    cache->isolated([](StateCache::Isolated& s) { s.project.name = "Untitled"; });
    auto report = inspect();
    EXPECT_EQ(report["snapshot_retention"]["retained"], false);
    EXPECT_EQ(report["snapshot_retention"]["reason"], "project_identity_unobserved");
    EXPECT_EQ(body(call("inspect_session", {{"snapshot_id", report["snapshot_id"]}}))["error"], "stale_snapshot");
}

TEST_F(ProjectInspection, AReportTooLargeToRetainIsNotAnswered) {
    openProjectAt("/music/Song.logicx");
    services.populationReport = [](const SessionPopulationObservation::Request&,
                                   const SessionPopulationObservation::Capture&,
                                   const ProjectDispatcher::SnapshotRetention&) -> std::expected<std::string, std::string> {
        // The padding alone equals the 2097152 byte limit and the JSON around it adds ten bytes,
        // so the report is just over.
        return json{{"pad", std::string(2097152, 'x')}}.dump();
    };
    auto refused = call("inspect_session");
    ASSERT_TRUE(refused.isError);
    auto answer = body(refused);
    // The report was built but is withheld, because its snapshot_id could never be looked up
    // afterwards. The caller gets an error instead of a report it cannot refer back to.
    EXPECT_EQ(answer["error"], "stale_snapshot");
    EXPECT_EQ(answer["hint"], "capture could not be retained (project changed, document closed, or report exceeds 2 "
                              "MiB); no reusable snapshot was issued");
    EXPECT_EQ(answer["ui_effects"]["restoration"], "not_applicable");
    EXPECT_TRUE(answer["ui_effects"]["reason"].is_null());
}

TEST_F(ProjectInspection, AnEncodingFailureIsAPlainErrorObject) {
    services.populationReport = [](const SessionPopulationObservation::Request&,
                                   const SessionPopulationObservation::Capture&,
                                   const ProjectDispatcher::SnapshotRetention&) -> std::expected<std::string, std::string> {
        // The quotes inside the message test the escaping: they must arrive as \" in the answer,
        // which is compared as a whole and therefore has no further fields.
        return std::unexpected(std::string("number \"nan\" not finite"));
    };
    auto failed = call("inspect_session");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, R"({"error":"inspect_session encode failed: number \"nan\" not finite"})");
}

TEST_F(ProjectInspection, NavigationNeedsAProducerAndCancellationComesFirst) {
    // No population producer is set in this test. Navigation needs one and is refused before a
    // report is built, while the same request without navigation is answered from the cache.
    auto refused = inspect({{"allow_ui_navigation", true}});
    EXPECT_EQ(refused["error"], "not_implemented");
    EXPECT_EQ(refused["navigation_performed"], false);
    EXPECT_EQ(reports, 0);
    auto cacheOnly = inspect({{"allow_ui_navigation", false}});
    EXPECT_FALSE(cacheOnly.contains("error")) << cacheOnly;

    services.cancelled = [] { return true; };
    // The reference is stale as well, so the answer shows the order of the checks: cancellation is
    // reported before the reference is looked at.
    auto cancelled = inspect({{"project_ref", "prj_stale"}});
    EXPECT_EQ(cancelled["error"], "cancelled");
    EXPECT_EQ(cancelled["hint"], "Session inspection was cancelled before acquisition; no report was generated.");
    // With a snapshot id the cancellation is not tested here.
    EXPECT_EQ(inspect({{"snapshot_id", "x"}})["error"], "stale_snapshot");
}

TEST_F(ProjectInspection, AcquisitionFailuresNameTheirCodeAndCarryTheEffectsMade) {
    using SessionPopulationObservation::NavigationAcquisitionError;
    using SessionPopulationObservation::PopulationReadError;
    // The third member comes back as changed and the last as reason, which the assertions in the
    // loop read from the answer.
    SessionPopulationObservation::UIEffects navigated{true, "restored", {"mixer_revealed"}, {"mixer_reveal"}, "done"};
    // The failure can be a bare error, a failed read, or an error together with the navigation
    // already made. The first and last rows share a code and message, so the effects are all that
    // sets them apart.
    struct Case {
        StatePoller::AcquisitionFailure failure;
        std::string code;
        std::string message;
        bool navigated;
    } cases[] = {
        {AcquisitionError::cancelled, "cancelled",
         "Fresh population acquisition was cancelled; no replacement report was published.", false},
        {AcquisitionError::deadline, "operation_timeout",
         "Fresh population acquisition exceeded its owned deadline; no replacement report was published.", false},
        {AcquisitionError::ownershipLost, "readback_unavailable",
         "Fresh population could not retain operation ownership or cache/project custody; no replacement report was "
         "published.",
         false},
        {AcquisitionError::pollerStopped, "readback_unavailable",
         "The registered population producer is stopped; no replacement report was published.", false},
        {AcquisitionError::textEditing, "readback_unavailable",
         "Fresh population acquisition was stopped by its keyboard-focus/observation guard; no replacement report was "
         "published.",
         false},
        {PopulationReadError{std::nullopt, "rail unreadable"}, "readback_unavailable",
         "Fresh population acquisition could not verify its owned observation; no replacement report was published.",
         false},
        {NavigationAcquisitionError{AcquisitionError::cancelled, navigated}, "cancelled",
         "Fresh population acquisition was cancelled; no replacement report was published.", true},
    };
    for (const auto& c : cases) {
        // The producer captures the row by reference, so it may only be called within the same
        // pass of the loop; the next pass replaces it.
        services.populationProducer = [&](const SessionPopulationObservation::Request&)
            -> std::expected<SessionPopulationObservation::Capture, StatePoller::AcquisitionFailure> {
            return std::unexpected(c.failure);
        };
        auto answer = inspect();
        EXPECT_EQ(answer["error"], c.code) << c.message;
        EXPECT_EQ(answer["hint"], c.message);
        EXPECT_EQ(answer["write_attempted"], false);
        // The flag appears both at the top level and inside ui_effects, and the two must agree.
        // write_attempted stays false even when the interface was navigated.
        EXPECT_EQ(answer["navigation_performed"], c.navigated);
        EXPECT_EQ(answer["ui_effects"]["navigation_performed"], c.navigated);
        if (c.navigated) {
            EXPECT_EQ(answer["ui_effects"]["changed"], json::array({"mixer_revealed"}));
            EXPECT_EQ(answer["ui_effects"]["reason"], "done");
        }
    }
    EXPECT_EQ(reports, 0);
}

TEST_F(ProjectInspection, AProducedReportStopsAtTheCheckpointBeforeAndAfterRetention) {
    openProjectAt("/music/Song.logicx");
    // Takes a genuine capture from the cache, so every failure in this test comes from the
    // checkpoint and not from the producer.
    services.populationProducer = [this](const SessionPopulationObservation::Request& request)
        -> std::expected<SessionPopulationObservation::Capture, StatePoller::AcquisitionFailure> {
        return SessionPopulationObservation::capture(*cache, request.projectRef, [this] { return wall; }, std::nullopt,
                                                     {});
    };
    int checks = 0;
    std::optional<AcquisitionError> failAt;
    int failFrom = 0;
    // Counts each pass and returns failAt from pass failFrom onwards. With the starting values, 0
    // and an empty failAt, every pass succeeds. Once failing it keeps failing, so later checks see
    // the same error.
    services.acquisitionCheckpoint = [&]() -> std::optional<AcquisitionError> {
        ++checks;
        if (checks >= failFrom) return failAt;
        return std::nullopt;
    };
    // Passing checkpoints: answered and retained.
    auto passed = inspect();
    ASSERT_FALSE(passed.contains("error")) << passed;
    EXPECT_FALSE(call("inspect_session", {{"snapshot_id", passed["snapshot_id"]}}).isError);

    // The first pass fails: the built report is not published.
    checks = 0;
    failAt = AcquisitionError::ownershipLost;
    failFrom = 1;
    auto stopped = inspect();
    EXPECT_EQ(stopped["error"], "readback_unavailable");
    // A single check proves that the command stops at the first failure and does not go on to
    // retention.
    EXPECT_EQ(checks, 1);

    // The first pass holds, the retention's stop check then fails: nothing kept, the checkpoint decides.
    checks = 0;
    failAt = AcquisitionError::deadline;
    // Pass 1 holds, pass 2 stops the retention, and a later pass supplies the error that is
    // answered. The deadline therefore surfaces as operation_timeout and not as the stale_snapshot
    // given for a report that could not be kept.
    failFrom = 2;
    auto late = inspect();
    EXPECT_EQ(late["error"], "operation_timeout");
    // At least three, because the first pass, the retention's stop check and the deciding check
    // must each have happened; further checks are allowed.
    EXPECT_GE(checks, 3);
}

// The capture decides whether the named project is the one it saw; a verdict of false refuses with the
// effects the read made, and nothing is built or retained.
TEST_F(ProjectInspection, ACaptureOfAnotherProjectThanTheNamedOneBuildsNoReport) {
    openProjectAt("/music/Song.logicx");
    struct Case {
        std::optional<bool> matches;
        bool refused;
    };
    // Only an explicit false refuses. Without a verdict the report is built just as it is for
    // true, so a producer that cannot tell does not block the request.
    for (const auto& c : {Case{std::nullopt, false}, Case{true, false}, Case{false, true}}) {
        services.populationProducer = [&](const SessionPopulationObservation::Request&)
            -> std::expected<SessionPopulationObservation::Capture, StatePoller::AcquisitionFailure> {
            SessionPopulationObservation::Capture capture;
            capture.captureID = "snap_case";
            capture.requestedProjectMatches = c.matches;
            SessionPopulationObservation::FreshPopulation fresh;
            // Set in every case, so that the refused one can show these effects reaching the
            // answer although no report carries them.
            fresh.uiEffects = {true, "restored", {"mixer"}, {"mixer"}, std::nullopt};
            capture.freshPopulation = fresh;
            return capture;
        };
        // The accepted cases build reports, so the refused one is measured against the count at
        // the start of its own pass and not against zero.
        const int before = reports;
        // Past the dispatcher's own check of the reference, straight to the command.
        SessionPopulationObservation::Request request;
        // The request does not pass through parseInspectionRequest here, so its defaults are not
        // applied and the domains are filled in by hand.
        request.domains = {Domain::tracks};
        request.projectRef = "prj_named";
        auto answer = body(ProjectDispatcher::inspectSession(request, services));
        if (!c.refused) {
            EXPECT_FALSE(answer.contains("error")) << answer;
            continue;
        }
        EXPECT_EQ(answer["error"], "stale_target_reference") << answer;
        EXPECT_EQ(answer["project_ref"], "prj_named");
        EXPECT_EQ(answer["operation"], "project.inspect_session");
        EXPECT_EQ(answer["ui_effects"]["restoration"], "restored") << "the effects the read made";
        EXPECT_EQ(reports, before) << "no report was built";
    }
}

TEST(ProjectApprovedRepairRequest, OnlyTheExactFourKeysMakeARequest) {
    const std::string digest(64, 'f');
    // The caller supplies the rule for idempotency keys; here exactly one key passes, which lets
    // key-2 be refused below although it is a string like the good one.
    auto accept = [](const std::string& key) { return key == "key-1"; };
    const json good = {{"plan_id", "plan"}, {"digest", digest}, {"confirmed", true}, {"idempotency_key", "key-1"}};
    EXPECT_TRUE(ProjectDispatcher::readApprovedRepairRequest(good, accept));
    std::vector<json> bad;
    // Each bad request is a copy of the good one with a single change, so a wrongly accepted entry
    // points straight at the rule that failed.
    for (const char* key : {"plan_id", "digest", "confirmed", "idempotency_key"}) {
        auto missing = good;
        missing.erase(key);
        bad.push_back(missing);
    }
    // Only the boolean true confirms. The string "true" and the number 1 are listed because a
    // lenient conversion would let them through.
    for (const json& confirmed : {json(false), json("true"), json(1), json(nullptr)}) {
        auto changed = good;
        changed["confirmed"] = confirmed;
        bad.push_back(changed);
    }
    // One character short, one too long, and the number 64, which has the wrong type even though
    // it equals the required length.
    for (const json& digestValue : {json(std::string(63, 'f')), json(std::string(65, 'f')), json(64)}) {
        auto changed = good;
        changed["digest"] = digestValue;
        bad.push_back(changed);
    }
    auto unknownKey = good;
    unknownKey["idempotency_key"] = "key-2";
    bad.push_back(unknownKey);
    auto numberPlan = good;
    numberPlan["plan_id"] = 7;
    bad.push_back(numberPlan);
    for (const auto& params : bad) EXPECT_FALSE(ProjectDispatcher::readApprovedRepairRequest(params, accept)) << params;
    // Sixty-four bytes, not characters.
    auto multibyte = good;
    // The accented letter takes two bytes in UTF-8, so 62 + 2 gives 64 bytes but only 63
    // characters. A check that counted characters would refuse it.
    multibyte["digest"] = std::string(62, 'f') + "\u00e9";
    EXPECT_TRUE(ProjectDispatcher::readApprovedRepairRequest(multibyte, accept));
}

} // namespace
} // namespace corvane::test
