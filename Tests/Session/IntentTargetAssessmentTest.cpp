// The main-output and send findings of one target, one row per reason: only a resolved target, a
// graph of the same epoch, complete coverage and an unambiguous observation give a verdict.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Session/IntentAssessmentFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;

namespace {

using Bend = std::function<void(IntentRig&)>;
using R = IntentReason;
using S = IntentStatus;

// Scans the nodes in order and returns a pointer into graph.nodes, which stays valid only until
// that vector reallocates, so the bends use it at once within one expression. A missing id records
// a failure without stopping the test and falls back to the first node, which lets callers
// dereference without a null check. The graph must hold at least one node for that fallback.
RoutingNode* nodeWithId(RoutingGraph::Graph& graph, const std::string& id) {
    for (auto& node : graph.nodes)
        if (node.id == id) return &node;
    ADD_FAILURE() << "no node " << id;
    return &graph.nodes.front();
}

// The bend prepares the rig, the next four fields are arguments of assessTargetMainOutput, and the
// rest are the expected result. Rows are filled by position, so a field that is added or moved
// here has to be matched in each row of the table.
struct MainOutputCase {
    const char* name;
    // Must hold a callable, since invoking an empty std::function throws; rows that change nothing
    // pass kAsBuilt.
    Bend bend;
    std::string trackRef;
    IntentMainOutput destination;
    // When set, it carries a status and a reason decided before the assessment. The
    // PreconditionFailed row expects both back unchanged, with no track index and no observation,
    // although the rig itself would comply.
    IntentPrecondition precondition;
    IntentStatus status;
    // Compared as an ordered vector, so the sequence counts: PartialAndUnobserved needs
    // mainOutputCoverageIncomplete before outputEdgeAmbiguous.
    std::vector<IntentReason> reasons;
    // Empty in the rows that stop before the reference resolves to one track. Later failures keep
    // the index: EpochMismatch still expects 0.
    std::optional<std::int64_t> trackIndex;
    // Independent of the status: with partial coverage the endpoint is still reported while the
    // verdict is withheld.
    bool observed;
    // Not the same as observed. TwoMainOutputEdges sees edges but can't settle on an endpoint
    // (false, true), while NoOutputCompliant has an endpoint without needing an edge (true,
    // false).
    bool outputEdgeObserved;
};

class MainOutputTable : public ::testing::TestWithParam<MainOutputCase> {};

// Each row gets its own rig, so one bend can't leak into the next. The checks are EXPECTs rather
// than ASSERTs, so a failing row shows all its mismatches in one run.
TEST_P(MainOutputTable, DecidesByTheFirstStepThatFails) {
    const auto& row = GetParam();
    IntentRig rig;
    // Has to come before the assessment, which reads the bent capture and graph.
    row.bend(rig);
    auto finding = assessTargetMainOutput("lead", std::nullopt, row.trackRef, row.destination, row.precondition,
                                          rig.capture, rig.graph);
    EXPECT_EQ(finding.status, row.status);
    EXPECT_EQ(finding.reasons, row.reasons);
    EXPECT_EQ(finding.target.trackIndex, row.trackIndex);
    EXPECT_EQ(finding.observed.has_value(), row.observed);
    EXPECT_EQ(finding.coverage.outputEdgeObserved, row.outputEdgeObserved);
    // Severity has no field in the row because it follows from the status: warn for a violation,
    // info for the other statuses.
    EXPECT_EQ(finding.severity, row.status == S::violation ? IntentSeverity::warn : IntentSeverity::info);
    // The identifier is built from the handle "lead", not from the track reference, so the rows
    // for trk_B expect the same text.
    EXPECT_EQ(finding.id, "main_output.target.lead");
    // The expectation and the graph's own coverage are reported on every path.
    EXPECT_EQ(finding.expected, expectedEndpoint(row.destination));
    // Compared with the rig after the bend, so a row that lowers the coverage also proves that the
    // lowered state reaches the finding.
    EXPECT_EQ(finding.coverage.mainOutput, rig.graph.coverage.mainOutput);
    EXPECT_EQ(finding.coverage.graphComplete, rig.graph.complete);
}

// The destination that the unbent rig satisfies for trk_A. With it a row isolates its bend:
// without the bend the result would be compliant.
const auto kBus2 = IntentMainOutput::busNumber(2);
const Bend kAsBuilt = [](IntentRig&) {};

// Rows follow the order of the decision: precondition, references, target, epoch, coverage, source
// node, classification, edge, destination, then the verdict. For trk_A as built, expecting bus 2
// complies, and expecting bus 3 is a violation without reasons. Expecting bus 9, which no node
// carries, is still a violation but adds expectedBusNotObserved. Stereo and physical destinations
// stay unverified even when an endpoint is observed.
const MainOutputCase kMainOutputCases[] = {
    {"Compliant", kAsBuilt, "trk_A", kBus2, std::nullopt, S::compliant, {}, 0, true, true},
    {"PreconditionFailed", kAsBuilt, "trk_A", kBus2, std::pair{S::outsideScope, R::policyProjectMismatch}, S::outsideScope,
     {R::policyProjectMismatch}, std::nullopt, false, false},
    {"ReferencesUnavailable", [](IntentRig& r) { r.capture.referencesEnabled = false; }, "trk_A", kBus2, std::nullopt,
     S::unverified, {R::referencesUnavailable}, std::nullopt, false, false},
    {"NoIssuedReferences", [](IntentRig& r) { r.capture.issued.reset(); }, "trk_A", kBus2, std::nullopt, S::unverified,
     {R::targetSnapshotStale}, std::nullopt, false, false},
    {"TargetNotInSnapshot", kAsBuilt, "trk_Z", kBus2, std::nullopt, S::outsideScope, {R::targetNotInSnapshot},
     std::nullopt, false, false},
    {"TargetAmbiguous", [](IntentRig& r) { r.capture.issued->byTrackIndex[5] = TargetReference{"trk_A"}; }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::targetAmbiguousInSnapshot}, std::nullopt, false, false},
    {"EpochMismatch", [](IntentRig& r) { r.capture.targetSnapshot->projectEpoch = 4; }, "trk_A", kBus2, std::nullopt,
     S::unverified, {R::graphEpochMismatch}, 0, false, false},
    {"NoRegistrySnapshot", [](IntentRig& r) { r.capture.targetSnapshot.reset(); }, "trk_A", kBus2, std::nullopt,
     S::unverified, {R::graphEpochMismatch}, 0, false, false},
    {"MainOutputPartialStillReportsObservation", [](IntentRig& r) { r.makePartial(RoutingCoverageState::partial); },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::mainOutputCoverageIncomplete}, 0, true, true},
    {"AssociationIncomplete",
     [](IntentRig& r) {
         // Only the association is lowered, so the edge and endpoint are still reported; what is
         // lost is the certainty that the strip belongs to the track, and with it the verdict.
         r.graph.coverage.stripTrackAssociation.state = RoutingCoverageState::partial;
     },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::stripTrackAssociationIncomplete}, 0, true, true},
    {"PartialAndUnobserved",
     [](IntentRig& r) {
         // Incomplete coverage doesn't end the work here: the observation is still tried, and its
         // own failure is appended as a second reason.
         r.makePartial(RoutingCoverageState::partial);
         // Drops the main output edges and keeps the other kinds, so the sends of the graph are
         // untouched.
         std::erase_if(r.graph.edges, [](const RoutingEdge& e) { return e.kind == RoutingEdgeKind::mainOutput; });
     },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::mainOutputCoverageIncomplete, R::outputEdgeAmbiguous}, 0, false,
     false},
    {"TrackNotInGraph", [](IntentRig& r) { nodeWithId(r.graph, "track.A")->targetRef.reset(); }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::trackNotInGraph}, 0, false, false},
    {"TwoNodesCarryTheReference",
     [](IntentRig& r) { nodeWithId(r.graph, "bus.3")->targetRef = TargetReference{"trk_A"}; }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::sourceNodeAmbiguous}, 0, false, false},
    {"SourceIdRepeated",
     [](IntentRig& r) { r.graph.nodes.push_back(intentNode("track.A", RoutingNodeKind::aux)); }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::sourceNodeAmbiguous}, 0, false, false},
    {"SourceNotTrack", [](IntentRig& r) { nodeWithId(r.graph, "track.A")->kind = RoutingNodeKind::aux; }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::sourceNodeNotTrack}, 0, false, false},
    {"OutputUnclassified",
     [](IntentRig& r) { nodeWithId(r.graph, "track.A")->outputClassification = RoutingOutputClassification::unclassified; },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::outputUnclassified}, 0, false, false},
    {"PhysicalOutputWithAnEdge",
     [](IntentRig& r) { nodeWithId(r.graph, "track.A")->outputClassification = RoutingOutputClassification::physicalOutput; },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::outputEdgeAmbiguous}, 0, false, true},
    {"BusOutputWithoutEdge",
     [](IntentRig& r) {
         // The node still says its output is a bus, but no edge backs that up. Coverage is left as
         // built, so outputEdgeAmbiguous stands alone here; this reason covers a missing edge as
         // well as a duplicated one.
         std::erase_if(r.graph.edges, [](const RoutingEdge& e) { return e.kind == RoutingEdgeKind::mainOutput; });
     },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::outputEdgeAmbiguous}, 0, false, false},
    {"TwoMainOutputEdges",
     [](IntentRig& r) { r.graph.edges.push_back(routingEdge(RoutingEdgeKind::mainOutput, "track.A", "bus.3")); }, "trk_A",
     kBus2, std::nullopt, S::unverified, {R::outputEdgeAmbiguous}, 0, false, true},
    {"EdgeLeadsNowhere", [](IntentRig& r) { r.graph.edges.front().destination = "bus.9"; }, "trk_A", kBus2, std::nullopt,
     S::unverified, {R::outputEdgeAmbiguous}, 0, false, true},
    {"DestinationIdRepeated", [](IntentRig& r) { r.graph.nodes.push_back(intentNode("bus.2", RoutingNodeKind::bus, 7)); },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::outputDestinationAmbiguous}, 0, false, true},
    {"DestinationBus257", [](IntentRig& r) { nodeWithId(r.graph, "bus.2")->busNumber = 257; }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::outputEdgeAmbiguous}, 0, false, true},
    {"DestinationNotABus", [](IntentRig& r) { nodeWithId(r.graph, "bus.2")->kind = RoutingNodeKind::aux; }, "trk_A", kBus2,
     std::nullopt, S::unverified, {R::outputEdgeAmbiguous}, 0, false, true},
    {"BusNumberCarriedTwice", [](IntentRig& r) { r.graph.nodes.push_back(intentNode("aux.2", RoutingNodeKind::aux, 2)); },
     "trk_A", kBus2, std::nullopt, S::unverified, {R::outputDestinationAmbiguous}, 0, false, true},
    {"ViolationWhileExpectedBusExists", kAsBuilt, "trk_A", IntentMainOutput::busNumber(3), std::nullopt, S::violation, {},
     0, true, true},
    {"ViolationWhileExpectedBusMissing", kAsBuilt, "trk_A", IntentMainOutput::busNumber(9), std::nullopt, S::violation,
     {R::expectedBusNotObserved}, 0, true, true},
    {"NoOutputCompliant", kAsBuilt, "trk_B", IntentMainOutput::noOutput(), std::nullopt, S::compliant, {}, 1, true, false},
    {"NoOutputViolated", kAsBuilt, "trk_A", IntentMainOutput::noOutput(), std::nullopt, S::violation, {}, 0, true, true},
    {"StereoOutputNeverJudged",
     [](IntentRig& r) { nodeWithId(r.graph, "track.B")->outputClassification = RoutingOutputClassification::physicalOutput; },
     "trk_B", IntentMainOutput::stereoOutput(), std::nullopt, S::unverified, {R::outputUnclassified}, 1, true, false},
    {"PhysicalPairNeverJudged", kAsBuilt, "trk_B", IntentMainOutput::physicalPair(3, 4), std::nullopt, S::unverified,
     {R::outputUnclassified}, 1, true, false},
};

// The row name becomes the last part of the test name, as in
// Target/MainOutputTable.DecidesByTheFirstStepThatFails/Compliant. GoogleTest needs it to be
// unique within the table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Target, MainOutputTable, ::testing::ValuesIn(kMainOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table checks only whether an endpoint is present, so its contents are checked here by
// calling observeMainOutput directly.
TEST(MainOutputAssessment, ObservedBusEndpointNamesTheNode) {
    IntentRig rig;
    auto observation = observeMainOutput("trk_A", rig.graph);
    // An ASSERT, because the following lines dereference the endpoint.
    ASSERT_TRUE(observation.observed());
    EXPECT_EQ(observation.endpoint->nodeId, std::optional<std::string>("bus.2"));
    EXPECT_EQ(observation.endpoint->busNumber, std::optional<std::int64_t>(2));
    EXPECT_EQ(observation.endpoint->output, RoutingOutputClassification::bus);
}

// The noDocument precondition rules out a verdict in all three calls, which shows that the search
// for the expected bus doesn't depend on getting that far.
TEST(MainOutputAssessment, ExpectedBusIsLookedForOnEveryPath) {
    IntentRig rig;
    auto exists = assessTargetMainOutput("a", std::nullopt, "trk_A", IntentMainOutput::busNumber(3),
                                         std::pair{S::unverified, R::noDocument}, rig.capture, rig.graph);
    EXPECT_EQ(exists.coverage.expectedBusObserved, std::optional<bool>(true));
    auto missing = assessTargetMainOutput("a", std::nullopt, "trk_A", IntentMainOutput::busNumber(9),
                                          std::pair{S::unverified, R::noDocument}, rig.capture, rig.graph);
    // False means that a bus was named and not found, which differs from the empty value below.
    EXPECT_EQ(missing.coverage.expectedBusObserved, std::optional<bool>(false));
    auto none = assessTargetMainOutput("a", std::nullopt, "trk_A", IntentMainOutput::noOutput(),
                                       std::pair{S::unverified, R::noDocument}, rig.capture, rig.graph);
    // An expectation of no output names no bus, so there is nothing to look for and the field
    // stays empty.
    EXPECT_FALSE(none.coverage.expectedBusObserved.has_value());
}

// ---- Sends ----

IntentSend slotSend(std::int64_t slot, IntentSend::Destination destination) {
    // Fixes the handle to "lead" and the selector to a physical slot. The row that needs an
    // observed ordinal builds its IntentSend in full.
    return {"lead", {IntentSend::Selector::Kind::physicalSlot, slot}, destination};
}
// The values after the kind are positional: the bus number comes first, and the last two are used
// by the physical destination, as in {physical, 0, 3, 4}. Those that don't apply are 0.
const IntentSend::Destination kToBus3{IntentSend::Destination::Kind::bus, 3, 0, 0};
// Asks for the slot to be empty, so the verdict is reversed: the empty slot 5 complies and the
// occupied slot 0 is a violation.
const IntentSend::Destination kRemove{IntentSend::Destination::Kind::remove, 0, 0, 0};

// Laid out like MainOutputCase, but without a track reference, since the test passes trk_A for
// each row. It is filled by position too.
struct SendCase {
    const char* name;
    Bend bend;
    IntentSend send;
    IntentPrecondition precondition;
    IntentStatus status;
    // Order matters here as well: PopulationPartialSendsUnstable expects the population reason
    // before the send reason.
    std::vector<IntentReason> reasons;
    // Also empty for ObservedOrdinal: that selector is turned down before the target is resolved,
    // although trk_A exists in the rig.
    std::optional<std::int64_t> trackIndex;
    // False doesn't imply an unverified status. An empty slot has nothing to observe, yet it gives
    // a violation when a bus is expected and compliance when removal is.
    bool observed;
};

class SendTable : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendTable, DecidesByTheFirstStepThatFails) {
    const auto& row = GetParam();
    IntentRig rig;
    row.bend(rig);
    // The handle travels inside the send, while the track reference is a separate argument; the
    // finding's identifier uses the former.
    auto finding = assessSend(row.send, "trk_A", row.precondition, rig.capture, rig.graph);
    EXPECT_EQ(finding.status, row.status);
    EXPECT_EQ(finding.reasons, row.reasons);
    EXPECT_EQ(finding.target.trackIndex, row.trackIndex);
    EXPECT_EQ(finding.observed.has_value(), row.observed);
    // The whole coverage is compared, after the bend and for early stops too, so a path that
    // returns without copying it fails its row.
    EXPECT_EQ(finding.coverage, rig.graph.coverage);
    EXPECT_EQ(finding.expected, row.send);
}

// Returns the first send in edge order, which the bends take to be the one in slot 0. The
// reference points into the edge vector and is valid only until that vector grows. Without a send
// the test is marked failed and the first edge is returned, so the list must not be empty.
RoutingEdge& firstSend(IntentRig& r) {
    for (auto& edge : r.graph.edges)
        if (edge.kind == RoutingEdgeKind::send) return edge;
    ADD_FAILURE() << "no send edge";
    return r.graph.edges.front();
}

// Some outcomes differ from the main output table on purpose of the expectations. A source node
// that isn't a track gives sourceNodeAmbiguous, not sourceNodeNotTrack. Incomplete coverage leaves
// nothing observed. A missing expected bus is unverified instead of a violation: slot 0 leads to
// bus 3, so expecting bus 2, which exists, is a violation, but expecting bus 9 gives only
// expectedBusNotObserved. The same reason applies when two nodes carry bus 3, even though the
// observed send matches.
const SendCase kSendCases[] = {
    {"Compliant", kAsBuilt, slotSend(0, kToBus3), std::nullopt, S::compliant, {}, 0, true},
    {"PreconditionFailed", kAsBuilt, slotSend(0, kToBus3), std::pair{S::unverified, R::axOccluded}, S::unverified,
     {R::axOccluded}, std::nullopt, false},
    {"ObservedOrdinal", kAsBuilt, IntentSend{"lead", {IntentSend::Selector::Kind::observedOrdinal, 0}, kToBus3},
     std::nullopt, S::unverified, {R::sendCoverageIncomplete}, std::nullopt, false},
    {"ReferencesUnavailable", [](IntentRig& r) { r.capture.referencesEnabled = false; }, slotSend(0, kToBus3),
     std::nullopt, S::unverified, {R::referencesUnavailable}, std::nullopt, false},
    {"NoIssuedReferences", [](IntentRig& r) { r.capture.issued.reset(); }, slotSend(0, kToBus3), std::nullopt,
     S::unverified, {R::targetSnapshotStale}, std::nullopt, false},
    {"TargetNotInSnapshot", [](IntentRig& r) { r.capture.issued->byTrackIndex.erase(0); }, slotSend(0, kToBus3),
     std::nullopt, S::outsideScope, {R::targetNotInSnapshot}, std::nullopt, false},
    {"TargetAmbiguous", [](IntentRig& r) { r.capture.issued->byTrackIndex[4] = TargetReference{"trk_A"}; },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::targetAmbiguousInSnapshot}, std::nullopt, false},
    {"EpochMismatch", [](IntentRig& r) { r.graph.projectEpoch = 9; }, slotSend(0, kToBus3), std::nullopt, S::unverified,
     {R::graphEpochMismatch}, 0, false},
    {"PopulationPartialSendsUnstable",
     [](IntentRig& r) {
         // Two areas are lowered at once to show that the coverage step collects its reasons
         // before it stops, instead of returning at the first.
         r.graph.coverage.population.state = RoutingCoverageState::partial;
         // Unstable counts as incomplete just as partial does.
         r.graph.coverage.sends.state = RoutingCoverageState::unstable;
     },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::populationCoverageIncomplete, R::sendCoverageIncomplete}, 0,
     false},
    {"AssociationIncomplete",
     [](IntentRig& r) { r.graph.coverage.stripTrackAssociation.state = RoutingCoverageState::unavailable; },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::stripTrackAssociationIncomplete}, 0, false},
    {"SourceNotTrack", [](IntentRig& r) { r.graph.nodes.front().kind = RoutingNodeKind::aux; }, slotSend(0, kToBus3),
     std::nullopt, S::unverified, {R::sourceNodeAmbiguous}, 0, false},
    {"SourceMissing", [](IntentRig& r) { r.graph.nodes.front().targetRef.reset(); }, slotSend(0, kToBus3), std::nullopt,
     S::unverified, {R::sourceNodeAmbiguous}, 0, false},
    {"TwoEdgesInOneSlot", [](IntentRig& r) { r.graph.edges.push_back(routingSend("track.A", "trk_A", 0, "bus.2", 2)); },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::sendSlotAmbiguous}, 0, false},
    {"EdgeWithoutSendDetails", [](IntentRig& r) { firstSend(r).send.reset(); }, slotSend(0, kToBus3), std::nullopt,
     S::unverified, {R::sendEndpointUnverified}, 0, false},
    {"SendOfAnotherTrackFromThisNode",
     [](IntentRig& r) { firstSend(r).send->sourceTrackRef = TargetReference{"trk_B"}; }, slotSend(0, kToBus3),
     std::nullopt, S::unverified, {R::sendEndpointUnverified}, 0, false},
    {"SendBusNumberDisagreesWithNode", [](IntentRig& r) { firstSend(r).send->destinationBusNumber = 4; },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::sendEndpointUnverified}, 0, false},
    {"SendReferenceWithoutNodeReference",
     [](IntentRig& r) { firstSend(r).send->destinationRef = TargetReference{"mix_3"}; }, slotSend(0, kToBus3),
     std::nullopt, S::unverified, {R::sendEndpointUnverified}, 0, false},
    {"InfiniteLevel",
     [](IntentRig& r) { firstSend(r).send->level = std::numeric_limits<double>::infinity(); }, slotSend(0, kToBus3),
     std::nullopt, S::unverified, {R::sendScalarUnserializable}, 0, false},
    {"NaNLevel", [](IntentRig& r) { firstSend(r).send->level = std::nan(""); }, slotSend(0, kToBus3), std::nullopt,
     S::unverified, {R::sendScalarUnserializable}, 0, false},
    {"OtherBus", kAsBuilt, slotSend(0, {IntentSend::Destination::Kind::bus, 2, 0, 0}), std::nullopt, S::violation, {}, 0,
     true},
    {"EmptySlotForABus", kAsBuilt, slotSend(5, kToBus3), std::nullopt, S::violation, {}, 0, false},
    {"ExpectedBusMissing", kAsBuilt, slotSend(0, {IntentSend::Destination::Kind::bus, 9, 0, 0}), std::nullopt,
     S::unverified, {R::expectedBusNotObserved}, 0, true},
    {"ExpectedBusTwice", [](IntentRig& r) { r.graph.nodes.push_back(intentNode("bus.3b", RoutingNodeKind::bus, 3)); },
     slotSend(0, kToBus3), std::nullopt, S::unverified, {R::expectedBusNotObserved}, 0, true},
    {"RemovalOfAnEmptySlot", kAsBuilt, slotSend(5, kRemove), std::nullopt, S::compliant, {}, 0, false},
    {"RemovalOfAnOccupiedSlot", kAsBuilt, slotSend(0, kRemove), std::nullopt, S::violation, {}, 0, true},
    {"StereoOutputDestination", kAsBuilt, slotSend(0, {IntentSend::Destination::Kind::stereoOutput, 0, 0, 0}),
     std::nullopt, S::unverified, {R::sendEndpointUnverified}, 0, true},
    {"PhysicalDestination", kAsBuilt, slotSend(0, {IntentSend::Destination::Kind::physical, 0, 3, 4}), std::nullopt,
     S::unverified, {R::sendEndpointUnverified}, 0, true},
};

// Row names must be unique within this table only, since the suite name separates them: Compliant
// occurs in both tables.
INSTANTIATE_TEST_SUITE_P(Send, SendTable, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks only the identifier and the selector fields, not the status, so it doesn't matter whether
// slot 2 is occupied.
TEST(SendAssessment, IdentifierAndSelectorFollowTheSelector) {
    IntentRig rig;
    auto slot = assessSend(slotSend(2, kToBus3), "trk_A", std::nullopt, rig.capture, rig.graph);
    EXPECT_EQ(slot.id, "send.target.lead.slot.2");
    EXPECT_EQ(slot.physicalSlot, std::optional<std::int64_t>(2));
    // Just the field that matches the selector is filled, so a reader can tell the two kinds apart
    // without parsing the identifier.
    EXPECT_FALSE(slot.observedOrdinal.has_value());
    auto ordinal = assessSend(IntentSend{"lead", {IntentSend::Selector::Kind::observedOrdinal, 4}, kToBus3}, "trk_A",
                              std::nullopt, rig.capture, rig.graph);
    // The kind is part of the identifier, so ordinal 4 can't collide with slot 4 of the same
    // target.
    EXPECT_EQ(ordinal.id, "send.target.lead.ordinal.4");
    EXPECT_EQ(ordinal.observedOrdinal, std::optional<std::int64_t>(4));
    EXPECT_FALSE(ordinal.physicalSlot.has_value());
    // Compared with its order, and present even though an ordinal selector gets no verdict.
    EXPECT_EQ(ordinal.notVerified, (std::vector<IntentAspect>{IntentAspect::sidechain, IntentAspect::monitoring}));
}

} // namespace
