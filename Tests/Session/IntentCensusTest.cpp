// The routing intent audit over a real census: the state poller's population producer reads the
// simulated Logic Pro's Mixer (tracks, strips, associations and routing, navigating as inspect_session
// does when routing is asked for) on virtual time, issues references from a registry, and the policy is
// judged against that one capture and the routing graph built from it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Session/IntentAssessment.hpp"
#include "State/FreshPopulationFixture.hpp"

namespace corvane {
namespace {

using namespace ProjectSessionAudit;
using namespace testing::freshcensus;
using nlohmann::json;

const std::vector<Domain> kCensusDomains{Domain::tracks, Domain::strips, Domain::associations, Domain::routing};

std::uint64_t censusTrackId(const simlogic::Model& m, const std::string& name) {
    for (const auto& t : m.tracks)
        if (t.name == name) return t.id;
    ADD_FAILURE() << "no track " << name;
    return 0;
}

std::string censusRefOf(const SessionPopulationObservation::Capture& capture, const std::string& name) {
    for (const auto& track : capture.tracks)
        if (track.name == name && capture.issued && capture.issued->byTrackIndex.contains(track.id))
            return capture.issued->byTrackIndex.at(track.id).rawValue;
    ADD_FAILURE() << "no issued reference for " << name;
    return "trk_none";
}

IntentPolicy censusPolicy(const SessionPopulationObservation::Capture& capture) {
    json document{{"schema", "corvane_repair_policy.v1"},
                  {"targets", {{{"handle", "A"}, {"track_ref", censusRefOf(capture, "Bass")}},
                               {{"handle", "B"}, {"track_ref", censusRefOf(capture, "Keys")}},
                               {{"handle", "C"}, {"track_ref", censusRefOf(capture, "Drums")}}}},
                  {"roles", {{{"role", "lead"}, {"members", {{{"handle", "C"}, {"accepted", false}}}}}}},
                  {"outputs", {{{"target", "A"}, {"bus", 2}}, {{"target", "B"}, {"output", "no_output"}},
                               {{"role", "lead"}, {"bus", 5}}}},
                  {"sends", {{{"target", "A"}, {"physical_slot", 0}, {"bus", 3}}}},
                  {"inputs", {{{"target", "A"}, {"bus", 4}}}}};
    auto parsed = parseIntentPolicy(document);
    if (!parsed) ADD_FAILURE() << intentPolicyRejectionMessage(parsed.error());
    return parsed.value_or(IntentPolicy{});
}

auto censusScene = [](simlogic::Model& m) {
    m.windows.mixer = true;
    m.mixer.routing[censusTrackId(m, "Bass")].output = "Bus 2";
    m.mixer.routing[censusTrackId(m, "Keys")].output = "";
};

struct CensusAudit {
    std::optional<SessionPopulationObservation::Capture> capture;
    std::optional<IntentAssessment> assessment;
};

// One census as inspect_session takes it with routing asked for, and the policy judged against it.
CensusAudit auditCensus(CensusRig& rig) {
    StatePoller::PopulationTargets targets;
    targets.registry = std::make_shared<TargetRegistry>();
    auto capture = rig.acquire(kCensusDomains, true, targets);
    CensusAudit audit;
    if (!capture) return audit;
    audit.capture = *capture;
    IntentPolicy policy = capture->issued ? censusPolicy(*capture) : IntentPolicy{};
    if (!capture->issued) {
        // Without issued references the policy names the tracks by references of an earlier census.
        CensusRig earlier(censusScene);
        StatePoller::PopulationTargets again;
        again.registry = targets.registry;
        auto previous = earlier.acquire(kCensusDomains, true, again);
        if (previous && previous->issued) policy = censusPolicy(*previous);
    }
    audit.assessment = assessIntent(policy, *capture, capture->routingGraph());
    return audit;
}

std::vector<std::string> censusReasons(const std::vector<IntentReason>& reasons) {
    std::vector<std::string> out;
    for (auto reason : reasons) out.emplace_back(rawValue(reason));
    return out;
}

// The census pairs no strip with its track yet, so the graph's main-output domain is partial: the
// main outputs are "unverified" with that reason, the role nobody accepted is a question, and nothing
// is a verdict the capture cannot carry.
TEST(IntentCensus, TheMixerSceneIsJudgedAsTheCaptureAllows) {
    CensusRig rig(censusScene);
    auto audit = auditCensus(rig);
    ASSERT_TRUE(audit.capture && audit.assessment);
    const auto& capture = *audit.capture;
    ASSERT_TRUE(capture.freshPopulation);
    EXPECT_TRUE(capture.freshPopulation->stable);
    EXPECT_EQ(capture.before, capture.after);
    const auto graph = capture.routingGraph();
    ASSERT_NE(graph.coverage.mainOutput.state, RoutingCoverageState::complete);
    const auto& assessment = *audit.assessment;
    EXPECT_EQ(assessment.snapshotId, capture.captureID);

    ASSERT_EQ(assessment.findings.size(), 3u);
    const auto& role = assessment.findings[0];
    EXPECT_EQ(role.id, "main_output.role.lead");
    EXPECT_EQ(role.status, IntentStatus::needsInput);
    EXPECT_EQ(censusReasons(role.reasons), std::vector<std::string>{"role_has_no_accepted_member"});
    ASSERT_EQ(assessment.questions.size(), 1u);
    EXPECT_EQ(assessment.questions[0].candidates,
              (std::vector<IntentCandidate>{{"C", censusRefOf(capture, "Drums")}}));

    for (std::size_t i = 1; i < 3; ++i) {
        const auto& finding = assessment.findings[i];
        EXPECT_EQ(finding.status, IntentStatus::unverified) << finding.id;
        ASSERT_FALSE(finding.reasons.empty()) << finding.id;
        EXPECT_EQ(finding.reasons.front(), IntentReason::mainOutputCoverageIncomplete) << finding.id;
        EXPECT_TRUE(finding.target.trackIndex.has_value()) << finding.id;
        EXPECT_FALSE(finding.observed.has_value()) << finding.id;
    }
    ASSERT_TRUE(assessment.sendFindings && assessment.inputFindings);
    EXPECT_EQ(assessment.sendFindings->front().status, IntentStatus::unverified);
    EXPECT_EQ(censusReasons(assessment.sendFindings->front().reasons),
              (std::vector<std::string>{"population_coverage_incomplete", "strip_track_association_incomplete",
                                        "send_coverage_incomplete"}));
    // No checked Input-menu reading is tied to the track's strip in this capture.
    EXPECT_EQ(assessment.inputFindings->front().status, IntentStatus::unverified);
    EXPECT_EQ(assessment.inputFindings->front().reasons,
              std::vector<std::string>{std::string(kCapturedInputAssociationUnverified)});
    EXPECT_FALSE(assessment.changeRequired);

    auto written = writeJSON(toJSON(assessment), true);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->rfind("{\"change_required\":false,", 0), 0u) << "keys in byte order";
}

// A track added while the census reads: the population is not stable, nothing is issued for it, and no
// finding is a verdict.
TEST(IntentCensus, TheApplicationChangingUnderTheReadNeverGivesAVerdict) {
    const auto reads = titleReads(kCensusDomains, true, censusScene);
    ASSERT_GT(reads, 20u);
    CensusRig rig(censusScene);
    ASSERT_TRUE(simlogic::armPerturbation(
        *rig.sim.host, {"main", "AXTitle", static_cast<int>(reads / 2), simlogic::Perturbation::Kind::trackAdded, "Late"}));
    auto audit = auditCensus(rig);
    ASSERT_TRUE(audit.capture && audit.assessment);
    ASSERT_TRUE(audit.capture->freshPopulation);
    EXPECT_FALSE(audit.capture->freshPopulation->stable);
    const auto& assessment = *audit.assessment;
    ASSERT_EQ(assessment.findings.size(), 3u);
    for (const auto& finding : assessment.findings) {
        EXPECT_EQ(finding.status, IntentStatus::unverified) << finding.id;
        EXPECT_EQ(censusReasons(finding.reasons), std::vector<std::string>{"target_snapshot_stale"}) << finding.id;
    }
    ASSERT_TRUE(assessment.sendFindings && assessment.inputFindings);
    EXPECT_EQ(assessment.sendFindings->front().status, IntentStatus::unverified);
    EXPECT_EQ(assessment.inputFindings->front().status, IntentStatus::unverified);
    EXPECT_TRUE(assessment.questions.empty());
    EXPECT_FALSE(assessment.changeRequired);
}

} // namespace
} // namespace corvane
