// The assessment's frame: the gate every finding passes, how outputs spread over targets and roles,
// roles nobody accepted (findings and questions), the order of findings, change_required and the
// JSON form of the answer.

#include <functional>

#include <gtest/gtest.h>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Session/IntentAssessmentFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// Lays the given sections over a minimal document and runs the real reader, so tests work with
// policies the reader accepts. A "targets" section replaces the empty default.
IntentPolicy parsedPolicy(json sections) {
    json document{{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}};
    for (auto& item : sections.items()) document[item.key()] = item.value();
    auto parsed = parseIntentPolicy(document);
    if (!parsed) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with an empty policy.
        ADD_FAILURE() << intentPolicyRejectionMessage(parsed.error());
        return {};
    }
    return *parsed;
}

json target(const std::string& handle, const std::string& ref) { return {{"handle", handle}, {"track_ref", ref}}; }
// `accepted` decides whether the role's output is spread to this handle. A member that is not
// accepted is at most a candidate in a question.
json member(const std::string& handle, bool accepted) { return {{"handle", handle}, {"accepted", accepted}}; }

// One change to a steady rig, the project the policy names if it names one, and the expected
// answer. An empty `expected` means that every check passed.
struct PreconditionCase {
    const char* name;
    std::function<void(IntentRig&)> bend;
    std::optional<std::string> policyProject;
    IntentPrecondition expected;
};

class PreconditionTable : public ::testing::TestWithParam<PreconditionCase> {};

TEST_P(PreconditionTable, FirstFailingCheckDecides) {
    const auto& row = GetParam();
    IntentRig rig;
    row.bend(rig);
    IntentPolicy policy;
    // The gate is given a policy with at most a project reference, built directly, as the rows
    // vary nothing else in it.
    if (row.policyProject) policy.projectRef = TargetReference{*row.policyProject};
    EXPECT_EQ(checkIntentPreconditions(policy, rig.capture, rig.graph), row.expected);
}

using P = std::pair<IntentStatus, IntentReason>;
P unverifiedBy(IntentReason reason) { return {IntentStatus::unverified, reason}; }

// Rows that bend several facts at once fix the order of the checks, since the reason of the
// earliest failing one is answered. Every failure here is unverified except a policy of another
// project, which is outside scope.
const PreconditionCase kPreconditionCases[] = {
    {"AllPass", [](IntentRig&) {}, std::nullopt, std::nullopt},
    {"AllPassForTheCapturedProject", [](IntentRig&) {}, "prj_1", std::nullopt},
    {"CacheMovedWinsOverEverything",
     [](IntentRig& r) {
         // Four facts are wrong together, counting the policy's prj_9. Only the moved cache is
         // reported, so it has to be checked before the others.
         r.capture.after.occlusionRevision += 1;
         r.graph.snapshotId = "other";
         r.graph.complete = false;
     },
     "prj_9", unverifiedBy(IntentReason::cacheMovedDuringCapture)},
    {"GraphOfAnotherCapture", [](IntentRig& r) { r.graph.snapshotId = "other"; }, std::nullopt,
     unverifiedBy(IntentReason::graphNotFromCapture)},
    {"GraphOfAnotherProject", [](IntentRig& r) { r.graph.projectReference = TargetReference{"prj_2"}; }, std::nullopt,
     unverifiedBy(IntentReason::graphProjectMismatch)},
    {"GraphNamesAProjectNobodyIssued",
     [](IntentRig& r) { r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Unobserved{"no path"}}; },
     std::nullopt, unverifiedBy(IntentReason::graphProjectMismatch)},
    {"InconsistentBeforeDocumentFlags",
     [](IntentRig& r) {
         // An incomplete graph and a missing document meet here. The graph's reason wins, so its
         // consistency is checked before the document flags.
         r.graph.complete = false;
         r.capture.before.hasDocument = r.capture.after.hasDocument = false;
     },
     std::nullopt, unverifiedBy(IntentReason::routingGraphInconsistent)},
    {"NoDocument", [](IntentRig& r) { r.capture.before.hasDocument = r.capture.after.hasDocument = false; }, std::nullopt,
     unverifiedBy(IntentReason::noDocument)},
    {"Occluded", [](IntentRig& r) { r.capture.before.axOccluded = r.capture.after.axOccluded = true; }, std::nullopt,
     unverifiedBy(IntentReason::axOccluded)},
    {"PolicyProjectWithoutIssuedReference",
     [](IntentRig& r) {
         // The graph's project reference is cleared along with the issuance. Left in place, it
         // would name a project nobody issued and the earlier project mismatch would answer
         // instead.
         r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}};
         r.graph.projectReference.reset();
     },
     "prj_1", unverifiedBy(IntentReason::projectReferenceUnavailable)},
    {"PolicyOfAnotherProject", [](IntentRig&) {}, "prj_9", P{IntentStatus::outsideScope, IntentReason::policyProjectMismatch}},
};

// The row name becomes part of the test name, so it must be unique in the table and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Gate, PreconditionTable, ::testing::ValuesIn(kPreconditionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing asked for, the send and input lists stay unset rather than empty, and their keys
// are missing from the JSON. The schema and the read_only mark are written even then.
TEST(IntentAssessmentDriver, EmptyPolicyGivesAnEmptyAssessment) {
    IntentRig rig;
    auto assessment = assessIntent(parsedPolicy(json::object()), rig.capture, rig.graph);
    EXPECT_TRUE(assessment.findings.empty());
    EXPECT_TRUE(assessment.questions.empty());
    EXPECT_FALSE(assessment.changeRequired);
    EXPECT_FALSE(assessment.sendFindings.has_value());
    EXPECT_FALSE(assessment.inputFindings.has_value());
    EXPECT_EQ(assessment.snapshotId, rig.capture.captureID);
    auto written = toJSON(assessment);
    EXPECT_FALSE(written.contains("send_findings"));
    EXPECT_FALSE(written.contains("input_findings"));
    EXPECT_EQ(written["schema"], "corvane_intent_assessment.v1");
    EXPECT_EQ(written["read_only"], true);
}

TEST(IntentAssessmentDriver, PolicyAgainstTheSceneAsCaptured) {
    IntentRig rig;
    // The policy describes what the scene already holds: A goes to bus 2, B has no output, and A's
    // slot 0 sends to bus 3.
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A"), target("b", "trk_B")}},
                                {"outputs", {{{"target", "a"}, {"bus", 2}}, {{"target", "b"}, {"output", "no_output"}}}},
                                {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"bus", 3}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 2u);
    EXPECT_EQ(assessment.findings[0].status, IntentStatus::compliant);
    EXPECT_EQ(assessment.findings[1].status, IntentStatus::compliant);
    ASSERT_TRUE(assessment.sendFindings.has_value());
    EXPECT_EQ(assessment.sendFindings->front().status, IntentStatus::compliant);
    EXPECT_FALSE(assessment.changeRequired);

    // The scene routes A to bus 3 instead: a violation, and a change is required.
    rig.graph.edges.front().destination = "bus.3";
    // The policy is unchanged, so the altered edge alone turns the first finding from compliant
    // into a violation.
    auto moved = assessIntent(policy, rig.capture, rig.graph);
    EXPECT_EQ(moved.findings[0].status, IntentStatus::violation);
    EXPECT_TRUE(moved.changeRequired);
}

// A failed gate overrides every kind of finding. Each item is still listed, but as unverified with
// the gate's reason, so nothing can look compliant or violated on a capture that moved.
TEST(IntentAssessmentDriver, CacheMovedDuringCaptureIsNeverAVerdict) {
    IntentRig rig;
    rig.graph.edges.front().destination = "bus.3"; // a violation, were the capture trustworthy
    rig.capture.after.occlusionRevision += 1;
    // The policy asks for a target output, a role output, a send and an input, so that each kind
    // of finding passes the gate once.
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A")}},
                                {"roles", {{{"role", "z"}, {"members", json::array()}}}},
                                {"outputs", {{{"target", "a"}, {"bus", 2}}, {{"role", "z"}, {"bus", 2}}}},
                                {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"remove", true}}}},
                                {"inputs", {{{"target", "a"}, {"bus", 4}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 2u);
    for (const auto& finding : assessment.findings) {
        EXPECT_EQ(finding.status, IntentStatus::unverified) << finding.id;
        EXPECT_EQ(finding.reasons, std::vector{IntentReason::cacheMovedDuringCapture}) << finding.id;
    }
    ASSERT_TRUE(assessment.sendFindings && assessment.inputFindings);
    EXPECT_EQ(assessment.sendFindings->front().reasons, std::vector{IntentReason::cacheMovedDuringCapture});
    // Input findings hold their reasons as strings, not as IntentReason values, so the gate's
    // reason appears in its raw spelling.
    EXPECT_EQ(assessment.inputFindings->front().reasons, std::vector<std::string>{"cache_moved_during_capture"});
    // A role without members would normally raise a question. The failed gate suppresses it,
    // because no answer could be judged on this capture.
    EXPECT_TRUE(assessment.questions.empty());
    EXPECT_FALSE(assessment.changeRequired);
}

TEST(IntentAssessmentDriver, FindingsOrderedRolesFirst) {
    IntentRig rig;
    // Targets and outputs are listed with b before a and the role in between, so the expected
    // order cannot come from the policy's own order.
    auto policy = parsedPolicy({{"targets", {target("b", "trk_B"), target("a", "trk_A")}},
                                {"roles", {{{"role", "z"}, {"members", json::array()}}}},
                                {"outputs", {{{"target", "b"}, {"bus", 2}}, {{"role", "z"}, {"bus", 2}},
                                             {{"target", "a"}, {"bus", 2}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    std::vector<std::string> ids;
    for (const auto& finding : assessment.findings) ids.push_back(finding.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"main_output.role.z", "main_output.target.a", "main_output.target.b"}));
}

// A target can get its destination from one role and its role label from another. The destination
// is that of the first output entry reaching it, while the label is the smallest role name, and
// the target still gets only one finding.
TEST(IntentAssessmentDriver, TargetReachedThroughRolesTakesTheFirstDestinationAndTheSmallestRole) {
    IntentRig rig;
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A")}},
                                {"roles", {{{"role", "b"}, {"members", {member("a", true)}}},
                                           {{"role", "a"}, {"members", {member("a", true)}}}}},
                                {"outputs", {{{"role", "b"}, {"bus", 2}}}}});
    // Two roles asking different buses of one accepted member would be refused; the same bus is not.
    policy.outputs.push_back({IntentSubject::role("a"), IntentMainOutput::busNumber(3)});
    // The outputs are now role b to bus 2, then role a to bus 3. The finding expects bus 2, from
    // the first entry, but names role "a", the smaller text.
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 1u);
    const auto& finding = assessment.findings.front();
    EXPECT_EQ(finding.expected.busNumber, std::optional<std::int64_t>(2));
    EXPECT_EQ(finding.target.role, std::optional<std::string>("a"));
    EXPECT_TRUE(assessment.questions.empty());
}

// The target is reached through the role and by its own handle, both asking for bus 2. The two
// merge into one finding, and the direct entry takes precedence by leaving the role out.
TEST(IntentAssessmentDriver, TargetNamedDirectlyCarriesNoRole) {
    IntentRig rig;
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A")}},
                                {"roles", {{{"role", "lead"}, {"members", {member("a", true)}}}}},
                                {"outputs", {{{"role", "lead"}, {"bus", 2}}, {{"target", "a"}, {"bus", 2}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 1u);
    EXPECT_FALSE(assessment.findings.front().target.role.has_value());
}

// Declaring a target only makes its handle known. Without an output entry for it, no main output
// finding is made.
TEST(IntentAssessmentDriver, DeclaredTargetWithoutOutputIsNotJudged) {
    IntentRig rig;
    auto assessment = assessIntent(parsedPolicy({{"targets", {target("a", "trk_A")}}}), rig.capture, rig.graph);
    EXPECT_TRUE(assessment.findings.empty());
}

// ---- Roles nobody accepted ----

struct RoleCase {
    const char* name;
    std::function<void(IntentRig&)> bend;
    json members;
    IntentStatus status;
    std::vector<IntentReason> reasons;
    // An unset value means no question, while an empty list means a question without candidates,
    // as for a role with no members.
    std::optional<std::vector<IntentCandidate>> question; // the candidates when a question is raised
};

class UnacceptedRoleTable : public ::testing::TestWithParam<RoleCase> {};

// One policy declares all the handles, and each row chooses which of them are unaccepted members
// of "lead". The finding must name only the role, since no track was settled on.
TEST_P(UnacceptedRoleTable, GivesOneFindingAndAtMostOneQuestion) {
    const auto& row = GetParam();
    IntentRig rig;
    row.bend(rig);
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A"), target("n", "trk_N"), target("n2", "trk_N2"), target("c", "trk_C")}},
                                {"roles", {{{"role", "lead"}, {"members", row.members}}}},
                                {"outputs", {{{"role", "lead"}, {"bus", 2}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 1u);
    const auto& finding = assessment.findings.front();
    EXPECT_EQ(finding.id, "main_output.role.lead");
    EXPECT_EQ(finding.status, row.status);
    EXPECT_EQ(finding.reasons, row.reasons);
    EXPECT_EQ(finding.severity, IntentSeverity::info);
    // The handle, track reference and index stay empty even when exactly one candidate is
    // resolvable: a candidate is offered, not chosen.
    EXPECT_EQ(finding.target, (IntentTargetEvidence{std::nullopt, "lead", std::nullopt, std::nullopt}));
    EXPECT_FALSE(finding.coverage.outputEdgeObserved);
    // Bus 2 is known to the graph in every row, including those that are unverified, so this holds
    // whatever the status.
    EXPECT_EQ(finding.coverage.expectedBusObserved, std::optional<bool>(true));
    if (!row.question) {
        EXPECT_TRUE(assessment.questions.empty());
        return;
    }
    ASSERT_EQ(assessment.questions.size(), 1u);
    const auto& question = assessment.questions.front();
    EXPECT_EQ(question.id, "role.lead");
    EXPECT_EQ(question.rule, "main_output_assignment");
    EXPECT_EQ(question.expected, expectedEndpoint(IntentMainOutput::busNumber(2)));
    EXPECT_EQ(question.candidates, *row.question);
}

// trk_A is issued once, trk_C twice, trk_N never.
void issueCTwice(IntentRig& r) {
    // Two track indices share one reference, so trk_C cannot be resolved to a single track and
    // counts as ambiguous.
    r.capture.issued->byTrackIndex[2] = TargetReference{"trk_C"};
    r.capture.issued->byTrackIndex[3] = TargetReference{"trk_C"};
}

// A role with no members, or with at least one resolvable member, needs input. If none resolves,
// the status is outside scope when all are absent and unverified when one is ambiguous. Each
// reason is listed once: two absent members still give a single targetNotInSnapshot. Partial main
// output coverage still allows the question, while unstable coverage does not.
const RoleCase kRoleCases[] = {
    {"NoMembers", [](IntentRig&) {}, json::array(), IntentStatus::needsInput, {IntentReason::roleHasNoAcceptedMember},
     std::vector<IntentCandidate>{}},
    {"OneResolvableAmongThree", issueCTwice, {member("a", false), member("n", false), member("c", false)},
     IntentStatus::needsInput, {IntentReason::roleHasNoAcceptedMember}, std::vector<IntentCandidate>{{"a", "trk_A"}}},
    {"NoneResolvableMixed", issueCTwice, {member("n", false), member("c", false)}, IntentStatus::unverified,
     {IntentReason::targetNotInSnapshot, IntentReason::targetAmbiguousInSnapshot}, std::nullopt},
    {"NoneInTheCapture", [](IntentRig&) {}, {member("n", false), member("n2", false)}, IntentStatus::outsideScope,
     {IntentReason::targetNotInSnapshot}, std::nullopt},
    {"MainOutputPartialStillAsks", [](IntentRig& r) { r.makePartial(RoutingCoverageState::partial); },
     {member("a", false)}, IntentStatus::needsInput, {IntentReason::roleHasNoAcceptedMember},
     std::vector<IntentCandidate>{{"a", "trk_A"}}},
    {"MainOutputUnstable", [](IntentRig& r) { r.makePartial(RoutingCoverageState::unstable); }, {member("a", false)},
     IntentStatus::unverified, {IntentReason::mainOutputCoverageIncomplete}, std::nullopt},
    {"NoRegistrySnapshot", [](IntentRig& r) { r.capture.targetSnapshot.reset(); }, {member("a", false)},
     IntentStatus::unverified, {IntentReason::graphEpochMismatch}, std::nullopt},
    {"ReferencesUnavailable", [](IntentRig& r) { r.capture.referencesEnabled = false; }, {member("a", false)},
     IntentStatus::unverified, {IntentReason::referencesUnavailable}, std::nullopt},
    {"NoIssuedReferences", [](IntentRig& r) { r.capture.issued.reset(); }, {member("a", false)}, IntentStatus::unverified,
     {IntentReason::targetSnapshotStale}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Role, UnacceptedRoleTable, ::testing::ValuesIn(kRoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The main output agrees, but slot 0 holds a send that the policy wants removed. changeRequired
// must therefore look at the send findings too and not only at the main list.
TEST(IntentAssessmentDriver, OneSendViolationRequiresAChange) {
    IntentRig rig;
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A")}},
                                {"outputs", {{{"target", "a"}, {"bus", 2}}}},
                                {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"remove", true}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 1u);
    EXPECT_EQ(assessment.findings.front().status, IntentStatus::compliant);
    ASSERT_TRUE(assessment.sendFindings.has_value());
    EXPECT_EQ(assessment.sendFindings->front().status, IntentStatus::violation);
    EXPECT_TRUE(assessment.changeRequired);
}

TEST(IntentAssessmentDriver, OneInputViolationRequiresAChange) {
    InputRig rig;
    // The held input is bus 3 while the policy asks for bus 4, so the input is the only thing that
    // disagrees.
    rig.heldInput(InputAssignment::bus(3));
    auto policy = parsedPolicy({{"targets", {target("a", "trk_A")}},
                                {"outputs", {{{"target", "a"}, {"bus", 2}}}},
                                {"inputs", {{{"target", "a"}, {"bus", 4}}}}});
    auto assessment = assessIntent(policy, rig.capture, rig.graph);
    ASSERT_EQ(assessment.findings.size(), 1u);
    EXPECT_EQ(assessment.findings.front().status, IntentStatus::compliant);
    ASSERT_TRUE(assessment.inputFindings.has_value());
    EXPECT_EQ(assessment.inputFindings->front().status, IntentStatus::violation);
    EXPECT_TRUE(assessment.changeRequired);
    // With bus 4 held instead, the same policy needs no change, which ties the earlier result to
    // the input alone.
    rig.heldInput(InputAssignment::bus(4));
    EXPECT_FALSE(assessIntent(policy, rig.capture, rig.graph).changeRequired);
}

// ---- JSON forms ----

TEST(IntentAssessmentJSON, FindingKeysAreWrittenSortedAndAbsentOnesLeftOut) {
    IntentRig rig;
    auto finding = assessTargetMainOutput("a", std::nullopt, "trk_A", IntentMainOutput::busNumber(2), std::nullopt,
                                          rig.capture, rig.graph);
    auto text = writeJSON(toJSON(finding), true);
    ASSERT_TRUE(text.has_value());
    auto written = json::parse(*text);
    // The parsed object keeps its keys sorted whatever the text looked like, so this list proves
    // only which members exist. The position checks on the text below prove the written order.
    std::vector<std::string> keys;
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"basis", "coverage", "expected", "id", "observed", "reasons", "rule",
                                              "severity", "status", "target"}));
    // Keys are written in that order by the canonical writer itself.
    EXPECT_LT(text->find("\"basis\""), text->find("\"coverage\""));
    EXPECT_LT(text->find("\"status\""), text->find("\"target\""));
    EXPECT_EQ(written["expected"], json::parse(R"({"bus_number":2,"output":"bus"})"));
    EXPECT_EQ(written["observed"], json::parse(R"({"bus_number":2,"display_name":"bus.2","node_id":"bus.2","output":"bus"})"));
    // An empty reason list is still written as an array, unlike an absent optional member, whose
    // key is left out.
    EXPECT_EQ(written["reasons"], json::array());
    // The finding was made without a role, so "role" is missing here rather than null.
    EXPECT_EQ(written["target"], json::parse(R"({"handle":"a","track_index":0,"track_ref":"trk_A"})"));
    EXPECT_EQ(written["coverage"]["not_verified"], json::parse(R"(["sends","sidechain","monitoring"])"));
    EXPECT_EQ(written["coverage"]["expected_bus_observed"], true);
}

// Ports are written only for a physical pair. The stereo output shares "physical_output" with it
// and is told apart by "kind", and no_output carries nothing more.
TEST(IntentAssessmentJSON, ExpectedEndpointsByDestination) {
    struct Row {
        IntentMainOutput destination;
        const char* json;
    };
    const Row rows[] = {
        {IntentMainOutput::busNumber(7), R"({"bus_number":7,"output":"bus"})"},
        {IntentMainOutput::physicalPair(3, 4), R"({"kind":"physical","output":"physical_output","ports":[3,4]})"},
        {IntentMainOutput::stereoOutput(), R"({"kind":"stereo_output","output":"physical_output"})"},
        {IntentMainOutput::noOutput(), R"({"output":"no_output"})"},
    };
    // Comparing parsed values makes the check independent of key order and spacing, and the
    // destination's text key names the row that fails.
    for (const auto& row : rows)
        EXPECT_EQ(toJSON(expectedEndpoint(row.destination)), json::parse(row.json)) << row.destination.textKey();
}

// A role finding has info severity even when its status is violation, as the severity does not
// follow the status here.
TEST(IntentAssessmentJSON, RoleFindingWritesOnlyItsRole) {
    IntentRig rig;
    auto finding = makeRoleMainOutputFinding(IntentStatus::violation, {}, "lead", IntentMainOutput::noOutput(), rig.graph);
    auto written = toJSON(finding);
    EXPECT_EQ(written["target"], json::parse(R"({"role":"lead"})"));
    EXPECT_EQ(written["severity"], "info");
    EXPECT_FALSE(written.contains("observed"));
    // The expected destination is no output, so there is no bus to look for and the key is left
    // out instead of being false. The other two coverage flags are written as false.
    EXPECT_FALSE(written["coverage"].contains("expected_bus_observed"));
    EXPECT_EQ(written["coverage"]["output_edge_observed"], false);
    EXPECT_EQ(written["coverage"]["destination_bus_observed"], false);
}

// A list that is set but empty is written like one that was never set: its key is left out.
// Findings and questions are treated differently and appear as empty arrays.
TEST(IntentAssessmentJSON, EmptyFindingListsAreNeverWritten) {
    IntentAssessment assessment;
    assessment.sendFindings = std::vector<IntentSendFinding>{};
    assessment.inputFindings = std::vector<IntentInputFinding>{};
    auto written = toJSON(assessment);
    EXPECT_FALSE(written.contains("send_findings"));
    EXPECT_FALSE(written.contains("input_findings"));
    EXPECT_EQ(written["findings"], json::array());
    EXPECT_EQ(written["questions"], json::array());
}

TEST(IntentAssessmentJSON, SendFindingEmbedsTheGraphRecords) {
    IntentRig rig;
    // The send is picked by physical slot 0, so the result carries physical_slot and no
    // observed_ordinal.
    auto finding = assessSend({"a", {IntentSend::Selector::Kind::physicalSlot, 0}, {IntentSend::Destination::Kind::bus, 3, 0, 0}},
                              "trk_A", std::nullopt, rig.capture, rig.graph);
    auto written = toJSON(finding);
    EXPECT_EQ(written["expected"], json::parse(R"({"bus":3,"physical_slot":0,"target":"a"})"));
    EXPECT_EQ(written["physical_slot"], 0);
    EXPECT_FALSE(written.contains("observed_ordinal"));
    ASSERT_TRUE(finding.observed.has_value());
    // The observed send and the coverage must be written exactly as the graph writes them, so the
    // comparison goes through the graph's own writer instead of repeating the fields.
    EXPECT_EQ(written["observed"], RoutingGraph::toJSON(*finding.observed));
    EXPECT_EQ(written["coverage"], RoutingGraph::toJSON(rig.graph.coverage));
    // Unlike a main output finding, a send finding does not list "sends" among the things not
    // verified.
    EXPECT_EQ(written["not_verified"], json::parse(R"(["sidechain","monitoring"])"));
}

TEST(IntentAssessmentRecords, RawStringsReadBack) {
    // The loop depends on the reasons being numbered without gaps from 0 and on
    // sendScalarUnserializable being the last. A reason added after it would not be visited until
    // this bound is moved.
    for (int i = 0; i <= static_cast<int>(IntentReason::sendScalarUnserializable); ++i) {
        auto reason = static_cast<IntentReason>(i);
        EXPECT_EQ(intentReasonFromRaw(rawValue(reason)), reason) << rawValue(reason);
    }
    // The round trip would hold for any unique spelling, so a few texts are pinned here because
    // they appear in the written answer.
    EXPECT_EQ(rawValue(IntentReason::cacheMovedDuringCapture), "cache_moved_during_capture");
    EXPECT_EQ(rawValue(IntentReason::sendScalarUnserializable), "send_scalar_unserializable");
    EXPECT_EQ(rawValue(IntentStatus::outsideScope), "outside_scope");
    EXPECT_EQ(rawValue(IntentStatus::needsInput), "needs_input");
    // Reading back is case sensitive: "Compliant" is not a status, and an unknown text gives an
    // empty result rather than a default.
    EXPECT_FALSE(intentStatusFromRaw("Compliant").has_value());
    EXPECT_FALSE(intentReasonFromRaw("captured_input_association_unverified").has_value());
}

TEST(IntentAssessmentRecords, InputFindingLookupTakesTheEarlierOfTwo) {
    std::vector<IntentInputFinding> findings(3);
    // This finding names only a role. Without a handle it must be passed over by the lookup.
    findings[0].target.role = "x";
    findings[1].target.handle = "lead";
    findings[1].id = "first";
    findings[2].target.handle = "lead";
    findings[2].id = "second";
    // The result points into `findings`, so it stays valid only while the vector lives and is not
    // resized.
    const IntentInputFinding* found = findInputFinding(findings, "lead");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "first");
    // A handle that no finding carries gives a null pointer, which callers must check before use.
    EXPECT_EQ(findInputFinding(findings, "other"), nullptr);
}

} // namespace
