// The routing intent audit over a real census: the state poller's population producer reads the
// simulated Logic Pro's Mixer (tracks, strips, associations and routing, navigating as inspect_session
// does when routing is asked for) on virtual time, issues references from a registry, and the policy is
// judged against that one capture and the routing graph built from it. In the held-association scene
// every track is paired with its strip and each strip's own pop-ups are read, so the capture holds
// checked outputs, sends and inputs.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Session/IntentAssessment.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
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

json censusPolicyDocument(const SessionPopulationObservation::Capture& capture) {
    return json{{"schema", "corvane_repair_policy.v1"},
                  {"targets", {{{"handle", "A"}, {"track_ref", censusRefOf(capture, "Bass")}},
                               {{"handle", "B"}, {"track_ref", censusRefOf(capture, "Keys")}},
                               {{"handle", "C"}, {"track_ref", censusRefOf(capture, "Drums")}}}},
                  {"roles", {{{"role", "lead"}, {"members", {{{"handle", "C"}, {"accepted", false}}}}}}},
                  {"outputs", {{{"target", "A"}, {"bus", 2}}, {{"target", "B"}, {"output", "no_output"}},
                               {{"role", "lead"}, {"bus", 5}}}},
                  {"sends", {{{"target", "A"}, {"physical_slot", 0}, {"bus", 3}}}},
                  {"inputs", {{{"target", "A"}, {"bus", 4}}}}};
}

std::int64_t censusTrackIndex(const SessionPopulationObservation::Capture& capture, const std::string& name) {
    for (const auto& track : capture.tracks)
        if (track.name == name) return track.id;
    ADD_FAILURE() << "no captured track " << name;
    return -1;
}

IntentPolicy censusPolicy(const SessionPopulationObservation::Capture& capture) {
    auto parsed = parseIntentPolicy(censusPolicyDocument(capture));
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

// In the demo scene the read opens the track stack and shows the hidden track, so it reads no routing
// pop-up and pairs no strip with its track: the main outputs are "unverified" with the graph's partial
// main-output domain, the role nobody accepted is a question, and nothing is a verdict the capture
// cannot carry.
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

// The held-association scene with the routing the policy speaks of: Bass (A) out to `outputA`, its
// input on `inputA` (the input pop-up offers four buses), its first send on bus 3; Keys (B) with no
// output and no input slot; Drums (C) the role's only member.
std::function<void(simlogic::Model&)> heldCensusScene(std::string outputA, std::string inputA) {
    return [outputA, inputA](simlogic::Model& m) {
        associationCaptureScene(m);
        m.mixer.inputPopup.buses = 4;
        m.mixer.routing[censusTrackId(m, "Bass")] = {inputA, outputA};
        m.mixer.routing[censusTrackId(m, "Keys")].output = "No Output";
        simlogic::StripSlots slots;
        simlogic::SimSend send;
        send.destination = "Bus 3";
        slots.sends.push_back(send);
        m.mixer.slots[censusTrackId(m, "Bass")] = slots;
    };
}

IntentPolicy heldCensusPolicy(const SessionPopulationObservation::Capture& capture) {
    auto document = censusPolicyDocument(capture);
    document["inputs"].push_back({{"target", "B"}, {"bus", 4}});
    auto parsed = parseIntentPolicy(document);
    if (!parsed) ADD_FAILURE() << intentPolicyRejectionMessage(parsed.error());
    return parsed.value_or(IntentPolicy{});
}

// The destination of the checked main-output edge that leaves the strip named `name`, if any.
std::optional<std::string> checkedOutputOf(const SessionPopulationObservation::Capture& capture,
                                           const RoutingGraph::Graph& graph, const std::string& name) {
    for (std::size_t row = 0; row < capture.channelStrips.size(); ++row) {
        if (capture.channelStrips[row].name != name) continue;
        auto reference = capture.stableMixerReference(row);
        if (!reference) return std::nullopt;
        for (const auto& edge : graph.edges)
            if (edge.kind == RoutingEdgeKind::mainOutput && edge.source == reference->rawValue &&
                edge.provenance == RoutingProvenance::axOutputMenuCheckmark)
                return edge.destination;
    }
    return std::nullopt;
}

const IntentFinding* censusFinding(const IntentAssessment& assessment, const std::string& id) {
    for (const auto& finding : assessment.findings)
        if (finding.id == id) return &finding;
    ADD_FAILURE() << "no finding " << id;
    return nullptr;
}

// Every track paired with its strip, the strips' output, send and input pop-ups read: the inputs are
// judged from their checked readings (compliant, or a violation once A's input is on bus 3), the
// input of a strip without an input slot is unverified, and the main outputs and the send stay
// unverified whatever the scene routes, because a captured graph never has a complete main-output,
// strip-to-track or population domain and holds the checked outputs on Mixer strip nodes, not on the
// tracks the policy names.
TEST(IntentCensus, TheHeldSceneIsJudgedAsItsCheckedReadingsAllow) {
    struct Row {
        const char* what;
        const char* outputA;
        const char* inputA;
        IntentStatus input;
        std::int64_t inputRead;
        const char* outputRead;
        bool changeRequired;
    };
    const Row rows[] = {
        {"routed as the policy asks", "Bus 2", "Bus 4", IntentStatus::compliant, 4, "bus_2", false},
        {"A's output on bus 3", "Bus 3", "Bus 4", IntentStatus::compliant, 4, "bus_3", false},
        {"A's input on bus 3", "Bus 2", "Bus 3", IntentStatus::violation, 3, "bus_2", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CensusRig rig(heldCensusScene(row.outputA, row.inputA), assoctest::heldScene());
        StatePoller::PopulationTargets targets;
        targets.registry = std::make_shared<TargetRegistry>();
        auto capture = rig.acquire(kCensusDomains, true, targets);
        ASSERT_TRUE(capture && capture->freshPopulation && capture->issued);
        ASSERT_TRUE(capture->freshPopulation->stable) << capture->freshPopulation->uiEffects.reason.value_or("-");
        EXPECT_EQ(capture->before, capture->after);
        const auto graph = capture->routingGraph();
        EXPECT_EQ(checkedOutputOf(*capture, graph, "Bass"), std::optional<std::string>(row.outputRead))
            << "the graph holds what A's output pop-up showed checked";
        const auto assessment = assessIntent(heldCensusPolicy(*capture), *capture, graph);

        ASSERT_EQ(assessment.findings.size(), 3u);
        EXPECT_EQ(assessment.findings[0].id, "main_output.role.lead");
        EXPECT_EQ(assessment.findings[0].status, IntentStatus::needsInput);
        EXPECT_EQ(censusReasons(assessment.findings[0].reasons), std::vector<std::string>{"role_has_no_accepted_member"});
        ASSERT_EQ(assessment.questions.size(), 1u);
        EXPECT_EQ(assessment.questions[0].id, "role.lead");
        EXPECT_EQ(assessment.questions[0].candidates,
                  (std::vector<IntentCandidate>{{"C", censusRefOf(*capture, "Drums")}}));
        for (const char* id : {"main_output.target.A", "main_output.target.B"}) {
            const auto* finding = censusFinding(assessment, id);
            ASSERT_TRUE(finding);
            EXPECT_EQ(finding->status, IntentStatus::unverified) << id;
            EXPECT_EQ(censusReasons(finding->reasons),
                      (std::vector<std::string>{"main_output_coverage_incomplete", "strip_track_association_incomplete",
                                                "track_not_in_graph"}))
                << id;
            EXPECT_TRUE(finding->target.trackIndex.has_value()) << id;
            EXPECT_FALSE(finding->observed.has_value()) << id;
        }

        ASSERT_TRUE(assessment.sendFindings && assessment.sendFindings->size() == 1u);
        EXPECT_EQ(assessment.sendFindings->front().status, IntentStatus::unverified);
        EXPECT_EQ(censusReasons(assessment.sendFindings->front().reasons),
                  (std::vector<std::string>{"population_coverage_incomplete", "strip_track_association_incomplete",
                                            "send_coverage_incomplete"}));

        ASSERT_TRUE(assessment.inputFindings && assessment.inputFindings->size() == 2u);
        const auto& inputA = (*assessment.inputFindings)[0];
        EXPECT_EQ(inputA.id, "input.target.A");
        EXPECT_EQ(inputA.status, row.input);
        EXPECT_TRUE(inputA.reasons.empty());
        EXPECT_EQ(inputA.target.trackIndex, std::optional<std::int64_t>(censusTrackIndex(*capture, "Bass")));
        ASSERT_TRUE(inputA.observed.has_value());
        EXPECT_EQ(*inputA.observed,
                  (json{{"kind", "bus"}, {"number", row.inputRead}, {"source", "ax_input_menu_checkmark"}}));
        // Keys has no input slot, so the capture holds no Input-menu reading of its strip.
        const auto& inputB = (*assessment.inputFindings)[1];
        EXPECT_EQ(inputB.id, "input.target.B");
        EXPECT_EQ(inputB.status, IntentStatus::unverified);
        EXPECT_EQ(inputB.reasons, std::vector<std::string>{std::string(kCheckedInputUnavailable)});
        EXPECT_EQ(inputB.target.trackIndex, std::optional<std::int64_t>(censusTrackIndex(*capture, "Keys")));
        EXPECT_FALSE(inputB.observed.has_value());
        EXPECT_EQ(assessment.changeRequired, row.changeRequired);
    }
}

// Another reader records a track the application added while the capture issued its references:
// the cache moved between the capture's two boundaries, so nothing it shows is a verdict.
TEST(IntentCensus, ATrackRecordedBetweenTheBracketingReadsLeavesEveryFindingUnverified) {
    CensusRig rig(heldCensusScene("Bus 2", "Bus 3"), assoctest::heldScene());
    auto cache = rig.poller.cache;
    auto moved = std::make_shared<bool>(false);
    auto runtime = TargetRegistry::Runtime::live();
    auto uuid = runtime.makeUUID;
    auto armed = std::make_shared<bool>(false);
    runtime.makeUUID = [uuid, cache, moved, armed] {
        if (*armed && !*moved) {
            *moved = true;
            cache->isolated([](StateCache::Isolated& state) {
                auto tracks = state.tracks;
                TrackState late;
                late.id = static_cast<std::int64_t>(tracks.size());
                late.name = "Late";
                tracks.push_back(late);
                state.updateTracks(tracks);
            });
        }
        return uuid();
    };
    StatePoller::PopulationTargets targets;
    targets.registry = std::make_shared<TargetRegistry>(runtime);
    *armed = true;
    auto capture = rig.acquire(kCensusDomains, true, targets);
    ASSERT_TRUE(*moved) << "the capture issued no reference";
    ASSERT_TRUE(capture && capture->freshPopulation && capture->issued);
    EXPECT_TRUE(capture->freshPopulation->stable);
    EXPECT_NE(capture->before, capture->after);
    const auto assessment = assessIntent(heldCensusPolicy(*capture), *capture, capture->routingGraph());

    ASSERT_EQ(assessment.findings.size(), 3u);
    for (const auto& finding : assessment.findings) {
        EXPECT_EQ(finding.status, IntentStatus::unverified) << finding.id;
        EXPECT_EQ(censusReasons(finding.reasons), std::vector<std::string>{"cache_moved_during_capture"}) << finding.id;
        EXPECT_FALSE(finding.observed.has_value()) << finding.id;
    }
    EXPECT_TRUE(assessment.questions.empty()) << "a role is asked about only over a capture that holds";
    ASSERT_TRUE(assessment.sendFindings && assessment.inputFindings);
    for (const auto& finding : *assessment.sendFindings) {
        EXPECT_EQ(finding.status, IntentStatus::unverified);
        EXPECT_EQ(censusReasons(finding.reasons), std::vector<std::string>{"cache_moved_during_capture"});
    }
    ASSERT_EQ(assessment.inputFindings->size(), 2u);
    for (const auto& finding : *assessment.inputFindings) {
        EXPECT_EQ(finding.status, IntentStatus::unverified) << finding.id;
        EXPECT_EQ(finding.reasons, std::vector<std::string>{"cache_moved_during_capture"}) << finding.id;
        EXPECT_FALSE(finding.observed.has_value()) << finding.id << " (A's input is on bus 3, not the policy's 4)";
    }
    EXPECT_FALSE(assessment.changeRequired);
}

} // namespace
} // namespace corvane
