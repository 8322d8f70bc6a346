// The planning rules one by one: what a bus's receiver is taken to be and what each policy intent
// makes of it, the replay of routing steps (cycles, lost protected paths), the proposed routing of
// output and send steps, the fifteen proofs that settle a target given by its Mixer strip, and the
// value conversions.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Session/RepairPlanFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;
using nlohmann::json;

namespace {

using GraphBend = std::function<void(RoutingGraph::Graph&)>;

// ---- Receivers ----

struct ReceiverCase {
    // Becomes part of the test's name through the generator passed to the instantiation, so it has
    // to be unique within the table and use only characters GoogleTest accepts in a parameter
    // name, which rules out spaces and dashes.
    const char* name;
    // Applied to a fresh rig's graph before classification. An empty body leaves the graph as the
    // rig built it.
    GraphBend bend;
    std::int64_t bus;
    ReceiverObservation expected;
};

// Holds no state of its own. The rig is built in the test body, so what one row does to the graph
// cannot reach the next row.
class BusReceiverTable : public ::testing::TestWithParam<ReceiverCase> {};

// Only the bus number and the graph go in. No policy, capture or evidence flag takes part, which
// sets this classification apart from observeReceiver further down.
TEST_P(BusReceiverTable, ClassifiesFromTheGraphAlone) {
    RepairRig rig;
    GetParam().bend(rig.graph);
    EXPECT_EQ(classifyBusReceiver(GetParam().bus, rig.graph), GetParam().expected);
}

// The rows without a bend read three different buses of the same graph. "none" is an answer only
// while the graph can be relied on: bus 5 gives none untouched, but unverified once busToAuxInput
// coverage is partial. A second node with number 2 likewise turns "present" into unverified, and
// an input edge from bus 5 into track.B gives unverified, not present.
const ReceiverCase kReceiverCases[] = {
    {"AuxReceivesBus2", [](RoutingGraph::Graph&) {}, 2, ReceiverObservation::present},
    {"NothingReceivesBus5", [](RoutingGraph::Graph&) {}, 5, ReceiverObservation::none},
    {"NoBusNodeAtAll", [](RoutingGraph::Graph&) {}, 9, ReceiverObservation::none},
    {"IncompleteBusCoverage", [](RoutingGraph::Graph& g) { g.coverage.busToAuxInput.state = RoutingCoverageState::partial; },
     5, ReceiverObservation::unverified},
    {"TwoBusNodesOfOneNumber",
     [](RoutingGraph::Graph& g) { g.nodes.push_back(intentNode("bus.2b", RoutingNodeKind::bus, 2)); }, 2,
     ReceiverObservation::unverified},
    {"InputOfAnAudioTrack",
     [](RoutingGraph::Graph& g) { g.edges.push_back(routingEdge(RoutingEdgeKind::inputAssignment, "bus.5", "track.B")); },
     5, ReceiverObservation::unverified},
};
INSTANTIATE_TEST_SUITE_P(Receivers, BusReceiverTable, ::testing::ValuesIn(kReceiverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One planning situation and its outcome. The bus number selects the observation, intent and
// allowCreateAux are the policy and option side, and the last three fields are what the planner
// has to record.
struct PolicyReceiverCase {
    const char* name;
    std::int64_t bus; // 2: present, 5: none, 7 with partial coverage: unverified
    const char* intent;
    bool allowCreateAux;
    // Compared as a vector with the planner's reasons in their own iteration order, so a row with
    // two reasons must list them in that order, as NoneNewWithoutCreation does.
    std::vector<std::string> reasons;
    std::optional<std::string> question; // observed
    // True works only for bus 5, because the ids and handle expected in the test body are written
    // out for that bus.
    bool createsAux;
};

class PolicyReceiverTable : public ::testing::TestWithParam<PolicyReceiverCase> {};

// Two calls share one work object: planPolicyReceivers records questions, create steps and new
// objects in it, and receiverDependency is then asked what a step routed to the same bus takes
// over. The order matters, since the dependency names the create step planned by the first call.
TEST_P(PolicyReceiverTable, DecidesByObservationAndIntent) {
    const auto& row = GetParam();
    RepairRig rig;
    // Coverage belongs to the whole graph, not to one bus. Bending it for bus 5 as well would turn
    // its "none" into unverified, so only bus 7 does it.
    if (row.bus == 7) rig.graph.coverage.busToAuxInput.state = RoutingCoverageState::unavailable;
    // The doubled braces build a list holding one receiver object; with one pair fewer the section
    // would be the object itself.
    auto policy = repairPolicy({{"receivers", {{{"bus", row.bus}, {"aux", row.intent}}}}});
    PlanningOptions options;
    options.allowCreateAux = row.allowCreateAux;
    RepairPlanWork work;
    planPolicyReceivers(policy, std::nullopt, true, rig.graph, options, work);
    EXPECT_EQ(std::vector<std::string>(work.planReasons.begin(), work.planReasons.end()), row.reasons);
    // Checked with ASSERT so that a missing question ends the test here and does not surface as an
    // exception from at() below.
    ASSERT_EQ(work.receiverQuestions.size(), row.question ? 1u : 0u);
    if (row.question) {
        const auto& question = work.receiverQuestions.at(row.bus);
        EXPECT_EQ(question["observed"], *row.question);
        EXPECT_EQ(question["id"], "receiver_bus_" + std::to_string(row.bus));
        // Each answer is a policy fragment that would settle the question. A receiver that is
        // present can only be kept, while a bus without one offers two ways out, new or none.
        // json::array spells out the outer list so that a single fragment stays a list of one.
        const json keep = json::array({{{"receivers", {{{"bus", row.bus}, {"aux", "keep"}}}}}});
        const json fresh = json::array(
            {{{"receivers", {{{"bus", row.bus}, {"aux", "new"}}}}}, {{"receivers", {{{"bus", row.bus}, {"aux", "none"}}}}}});
        EXPECT_EQ(question["answers"], *row.question == "receiver_present" ? keep : fresh);
    }
    // The count is asserted first because the lines below index element 0.
    ASSERT_EQ(work.createSteps.size(), row.createsAux ? 1u : 0u);
    if (row.createsAux) {
        EXPECT_EQ(work.createSteps[0]["id"], "create_aux_bus_5");
        // The create step is planned even though it cannot be carried out. Permission from the
        // options decides whether the step exists, and the missing adapter shows up as a block on
        // it.
        EXPECT_EQ(work.createSteps[0]["blocked_reasons"], json({"aux_creation_adapter_unavailable"}));
        // created_by repeats the id of the create step, which ties the planned aux to the step
        // that makes it.
        EXPECT_EQ(work.newObjects[0],
                  json({{"handle", "new:aux_bus_5"}, {"kind", "aux"}, {"input_bus", 5}, {"created_by", "create_aux_bus_5"}}));
    }
    // A step to the bus inherits the bus's blocks and depends on its creation.
    auto dependency = receiverDependency(row.bus, policy, std::nullopt, true, rig.graph, work);
    std::set<std::string> blocks;
    // Two reasons stay with the plan and are not passed to the step. An unresolved intent is
    // raised as a question, and the adapter block reaches the step through its dependency on the
    // create step. For NoneNewWithCreation the blocks are therefore empty and the dependency is
    // create_aux_bus_5; for NoneNewWithoutCreation both reasons are inherited.
    for (const auto& r : row.reasons)
        if (r != "receiver_intent_unresolved" && r != "aux_creation_adapter_unavailable") blocks.insert(r);
    EXPECT_EQ(dependency.blocked, blocks);
    EXPECT_EQ(dependency.dependencies, row.createsAux ? std::vector<std::string>{"create_aux_bus_5"} : std::vector<std::string>{});
}

// Has to stay above the table that copies it: namespace-scope objects of one source file are
// initialised in the order they are defined.
const std::vector<std::string> kNoReasons;
// With a receiver present only "keep" goes through. With none, "none" goes through and "new"
// depends on allowCreateAux. An unverified bus is blocked for all three intents, and permission to
// create an aux does not help, as UnverifiedNew shows.
const PolicyReceiverCase kPolicyReceiverCases[] = {
    {"PresentNew", 2, "new", false, {"receiver_intent_unresolved"}, "receiver_present", false},
    {"PresentNone", 2, "none", false, {"receiver_intent_unresolved"}, "receiver_present", false},
    {"PresentKeep", 2, "keep", false, kNoReasons, std::nullopt, false},
    {"NoneNewWithoutCreation", 5, "new", false, {"create_aux_not_allowed", "receiving_aux_missing"}, std::nullopt, false},
    {"NoneNewWithCreation", 5, "new", true, {"aux_creation_adapter_unavailable"}, std::nullopt, true},
    {"NoneNone", 5, "none", false, kNoReasons, std::nullopt, false},
    {"NoneKeep", 5, "keep", false, {"receiver_intent_unresolved"}, "no_receiver", false},
    {"UnverifiedNew", 7, "new", true, {"bus_receiver_unverified"}, std::nullopt, false},
    {"UnverifiedNone", 7, "none", false, {"bus_receiver_unverified"}, std::nullopt, false},
    {"UnverifiedKeep", 7, "keep", false, {"bus_receiver_unverified"}, std::nullopt, false},
};
INSTANTIATE_TEST_SUITE_P(Receivers, PolicyReceiverTable, ::testing::ValuesIn(kPolicyReceiverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows a bus through three sources of knowledge: the graph, no usable evidence, and
// observations handed in with an approved repair. Questions land in work and blocks in the
// returned value, so the test looks at both.
TEST(RepairReceivers, ObservationsOfTheApprovedRepairAndUndeclaredBuses) {
    RepairRig rig;
    const auto policy = repairPolicy({});
    RepairPlanWork work;
    // A bus the policy does not mention and nothing receives: a question, no block.
    auto undeclared = receiverDependency(5, policy, std::nullopt, true, rig.graph, work);
    EXPECT_TRUE(undeclared.blocked.empty());
    EXPECT_EQ(work.receiverQuestions.at(5)["observed"], "no_receiver");
    // Without usable evidence a bus is unverified.
    EXPECT_EQ(receiverDependency(2, policy, std::nullopt, false, rig.graph, work).blocked,
              ReasonSet{"bus_receiver_unverified"});
    // An observation of the approved repair stands for its bus and is reported unchanged.
    const ReceiverObservations given = std::vector<json>{{{"bus", 5}, {"state", "theirs"}}, {{"bus", "6"}}};
    // The evidence flag is false and the graph has no receiver for bus 5, so the answer can come
    // only from the entry handed in. Its state "theirs" is no known observation; having an entry
    // for the bus is enough for present.
    EXPECT_EQ(observeReceiver(5, given, false, rig.graph), ReceiverObservation::present);
    // The entry holds the text "6", which does not match the number 6. Without a match the lookup
    // falls back to the missing evidence.
    EXPECT_EQ(observeReceiver(6, given, false, rig.graph), ReceiverObservation::unverified) << "a bus that is not an integer";
    // The whole entry comes back, "theirs" included, and is not translated into the observed or
    // unverified states used for entries built from the graph.
    EXPECT_EQ(existingReceiverObservation(5, given, false, rig.graph, true, rig.request, rig.capture), given->front());

    // From the graph: the aux receiving bus 2 is the one candidate; everything says "not_observed".
    auto observed = existingReceiverObservation(2, std::nullopt, true, rig.graph, true, rig.request, rig.capture);
    EXPECT_EQ(observed, json({{"bus", 2},
                              {"state", "observed"},
                              {"candidates", {{{"node_id", "aux.1"}, {"target_ref", "mix_aux"}, {"display_name", "aux.1"}}}},
                              {"namespace_availability", "not_observed"}}));
    // No candidate gives an empty list, not null and not a missing key, so a reader can iterate
    // without a check.
    EXPECT_EQ(existingReceiverObservation(5, std::nullopt, true, rig.graph, true, rig.request, rig.capture)["candidates"],
              json::array());
    // Only the flag for the capture's currency differs from the call on bus 2 above, so the
    // graph's answer alone does not make an observation.
    EXPECT_EQ(existingReceiverObservation(2, std::nullopt, true, rig.graph, false, rig.request, rig.capture)["state"],
              "unverified")
        << "a capture that is no longer current";
}

// ---- Replay ----

// A policy protecting Bass's path to bus 2, read in the rig's graph.
struct ReplayRig : RepairRig {
    // Holds the graph the steps are replayed on and the protected paths read from it.
    // checkRoutingPrefix adds to it on each call, so a test must call it in step order.
    RoutingReplay replay;
    // Collects the reasons that concern the plan as a whole. Reasons against a single step come
    // back from checkRoutingPrefix instead, and the tests check the two separately.
    ReasonSet reasons;
    // Reads the protected path once, before any step. Bass is routed to bus 2 in the rig, so the
    // path starts out connected and there is something to lose.
    ReplayRig() {
        auto policy = repairPolicy({{"targets", {{{"handle", "bass"}, {"track_ref", "trk_A"}}}},
                                    {"protected_paths", {{{"target", "bass"}, {"sink_node_id", "bus.2"}}}}});
        // A copy, so replayed steps leave the rig's own graph as it was observed.
        replay.running = graph;
        auto read = readProtectedPath(policy.protectedPaths[0], policy, true, capture, graph, reasons);
        // EXPECT and not ASSERT, because ASSERT returns from the function it is used in and a
        // constructor does not allow that.
        EXPECT_TRUE(read.has_value());
        replay.reads.push_back(*read);
    }
    // Gives the graph as it would stand after a step moved Bass's main output. It edits a copy and
    // leaves replay.running alone; recording the step is up to checkRoutingPrefix.
    RoutingGraph::Graph routedTo(const std::string& bus) const {
        auto g = replay.running;
        for (auto& edge : g.edges)
            if (edge.kind == RoutingEdgeKind::mainOutput && edge.source == "track.A") edge.destination = bus;
        return g;
    }
};

// A path's status remembers the worst that happened on the way, while its final state tells only
// where it ended. The second half covers a step whose resulting graph cannot be foreseen.
TEST(RepairReplay, APathRoutedAwayIsLostForGoodAndCreatedAuxMakesLaterStepsUnverified) {
    ReplayRig rig;
    EXPECT_TRUE(rig.reasons.empty());
    EXPECT_EQ(rig.replay.reads[0].jsonValue()["status"], "preserved") << "no step touched it";
    // Losing the path does not block the step itself, hence the empty return value. The loss is
    // entered in the plan's reasons.
    EXPECT_TRUE(checkRoutingPrefix("output_a", rig.routedTo("bus.5"), rig.replay, rig.reasons, true, rig.capture).empty());
    EXPECT_TRUE(rig.reasons.contains("protected_path_lost"));
    // Routing it back does not clear the loss.
    checkRoutingPrefix("output_b", rig.routedTo("bus.2"), rig.replay, rig.reasons, true, rig.capture);
    // After output_a the path is disconnected, after output_b it is connected again. The final
    // state is therefore "connected", yet the status stays "violated", because the steps run one
    // after another and the path was broken between them.
    auto value = rig.replay.reads[0].jsonValue();
    EXPECT_EQ(value["status"], "violated");
    EXPECT_EQ(value["final"], "connected");
    EXPECT_EQ(value["prefixes"], json({{{"step_id", "output_a"}, {"state", "disconnected"}},
                                       {{"step_id", "output_b"}, {"state", "connected"}}}));

    // A second rig, since the loss recorded in the first one cannot be taken back.
    ReplayRig created;
    // No graph is passed for the create step. The step itself draws no reason; the uncertainty
    // falls on what follows it.
    EXPECT_TRUE(checkRoutingPrefix("create_aux_bus_5", std::nullopt, created.replay, created.reasons, true, created.capture)
                    .empty());
    // This graph keeps Bass on bus 2, where the path would be intact, and still the answer is
    // unverified. Once one step had no graph, a complete graph for a later step does not restore
    // certainty.
    auto later = checkRoutingPrefix("output_a", created.routedTo("bus.2"), created.replay, created.reasons, true,
                                    created.capture);
    EXPECT_EQ(later, ReasonSet{"routing_prefix_cycle_unverified"});
    EXPECT_TRUE(created.reasons.contains("protected_path_evidence_unavailable"));
    EXPECT_EQ(created.replay.reads[0].jsonValue()["status"], "unverified");
}

// Covers the two ways a replay gives no good answer: a step that closes a loop, and a protected
// path that was not proven connected to begin with.
TEST(RepairReplay, ALoopClosedByAStepIsDetectedAndNoEvidenceLeavesEveryPathUnverified) {
    ReplayRig rig;
    auto looped = rig.replay.running;
    looped.nodes.push_back(intentNode("track.C", RoutingNodeKind::track, std::nullopt, "trk_C",
                                      RoutingOutputClassification::bus));
    // This edge and the next close the circle bus.5, track.C, bus.5. Either one alone would be
    // ordinary routing.
    looped.edges.push_back(routingEdge(RoutingEdgeKind::mainOutput, "track.C", "bus.5"));
    looped.edges.push_back(routingEdge(RoutingEdgeKind::inputAssignment, "bus.5", "track.C"));
    // The loop lies away from Bass's path to bus 2, so the step draws the cycle reason for itself
    // even though no protected path runs through it.
    EXPECT_EQ(checkRoutingPrefix("send_x", looped, rig.replay, rig.reasons, true, rig.capture),
              ReasonSet{"routing_prefix_cycle_detected"});

    ReasonSet reasons;
    // The sink is now bus 5, to which Bass is not routed, so the path is missing before any step
    // runs.
    auto policy = repairPolicy({{"targets", {{{"handle", "bass"}, {"track_ref", "trk_A"}}}},
                                {"protected_paths", {{{"target", "bass"}, {"sink_node_id", "bus.5"}}}}});
    auto disconnected = readProtectedPath(policy.protectedPaths[0], policy, true, rig.capture, rig.graph, reasons);
    // A path that was not connected at the start cannot be preserved or violated. It is reported
    // unverified, with a reason of its own.
    EXPECT_EQ(disconnected->jsonValue()["status"], "unverified");
    EXPECT_EQ(reasons, ReasonSet{"protected_path_not_observed"});
    // readProtectedPath adds to the set it is given, so the set is emptied before the next exact
    // comparison.
    reasons.clear();
    auto unproven = readProtectedPath(policy.protectedPaths[0], policy, false, rig.capture, rig.graph, reasons);
    // Same path and graph, but with the evidence flag false the baseline is unverified, not
    // disconnected, and the reason says that evidence was unavailable.
    EXPECT_EQ(unproven->baseline, RoutingPathState::unverified);
    EXPECT_EQ(reasons, ReasonSet{"protected_path_evidence_unavailable"});
}

// ---- Proposals ----

IntentFinding outputFinding(const RepairRig& rig, std::int64_t bus) {
    // Runs the real assessor on a policy with one target and one output, so a proposal is tested
    // with a finding of the shape it gets in use. The single output entry is what makes at(0) the
    // right finding.
    auto policy = repairPolicy({{"targets", {{{"handle", "bass"}, {"track_ref", "trk_A"}}}},
                                {"outputs", {{{"target", "bass"}, {"bus", bus}}}}});
    return assessIntent(policy, rig.capture, rig.graph).findings.at(0);
}

// The same for one send, chosen by physical slot. Dereferencing sendFindings relies on the policy
// having a sends section.
IntentSendFinding sendFinding(const RepairRig& rig, std::int64_t slot, std::int64_t bus) {
    auto policy = repairPolicy({{"targets", {{{"handle", "bass"}, {"track_ref", "trk_A"}}}},
                                {"sends", {{{"target", "bass"}, {"physical_slot", slot}, {"bus", bus}}}}});
    return assessIntent(policy, rig.capture, rig.graph).sendFindings->at(0);
}

// The proposal works on a finding and the observed graph and yields both a proposed graph and a
// record of the difference. The record is checked for a move and for a first assignment.
TEST(RepairProposals, AMainOutputMovesFromOneBusToAnother) {
    RepairRig rig;
    // The rig routes Bass to bus 2; the policy wants bus 5.
    auto finding = outputFinding(rig, 5);
    // A precondition of the rest: a compliant finding would get an unverified proposal without a
    // graph.
    ASSERT_EQ(finding.status, IntentStatus::violation);
    auto proposal = proposeMainOutput(finding, rig.graph, {});
    ASSERT_TRUE(proposal.proposedGraph.has_value()) << proposal.proposal.dump();
    EXPECT_TRUE(proposal.reasons.empty());
    const auto& changes = proposal.proposal["output_changes"];
    ASSERT_EQ(changes.size(), 1u) << proposal.proposal.dump();
    EXPECT_EQ(changes[0]["before"]["destination"], "bus.2");
    EXPECT_EQ(changes[0]["after"]["destination"], "bus.5");
    EXPECT_EQ(changes[0]["after"]["provenance"], "other");
    // The record says outright that the new edge is planned and was not read from the session.
    EXPECT_EQ(proposal.proposal["observation"], "proposed_not_observed");
    EXPECT_EQ(proposal.proposal["added_sends"], json::array());

    // A track without an output routed to bus 5: nothing before.
    auto& keys = rig.graph.nodes[1];
    // Pins the node order of the rig. The SourceAmbiguous row below also changes nodes[1] by index
    // and relies on it being another track than Bass.
    ASSERT_EQ(keys.id, "track.B");
    auto policy = repairPolicy({{"targets", {{{"handle", "keys"}, {"track_ref", "trk_B"}}}},
                                {"outputs", {{{"target", "keys"}, {"bus", 5}}}}});
    auto fromNothing = proposeMainOutput(assessIntent(policy, rig.capture, rig.graph).findings.at(0), rig.graph, {});
    ASSERT_EQ(fromNothing.proposal["output_changes"].size(), 1u) << fromNothing.proposal.dump();
    // With no earlier output the "before" key is still there and holds null, so a first assignment
    // has the same shape as a move.
    EXPECT_TRUE(fromNothing.proposal["output_changes"][0]["before"].is_null());
    EXPECT_EQ(fromNothing.proposal["output_changes"][0]["after"]["source"], "track.B");
}

struct ProposalCase {
    const char* name;
    // Takes the whole rig and runs after the finding has been made, as the order in the test body
    // requires.
    std::function<void(RepairRig&)> bend;
    std::int64_t bus;
    // Doubts the caller already has. They pass straight into the proposal's reasons.
    ReasonSet handedIn;
    ReasonSet expected;
};

class MainOutputProposalTable : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(MainOutputProposalTable, EveryDoubtGivesTheUnverifiedRecord) {
    const auto& row = GetParam();
    RepairRig rig;
    // The finding is taken from the untouched graph and the graph is bent afterwards. The other
    // way round the assessor would see the damage too, and the row would no longer test the
    // proposal's own checks.
    auto finding = outputFinding(rig, row.bus);
    row.bend(rig);
    auto proposal = proposeMainOutput(finding, rig.graph, row.handedIn);
    EXPECT_FALSE(proposal.proposedGraph.has_value());
    EXPECT_EQ(proposal.reasons, row.expected);
    // Compares the entire record, so a doubtful proposal must not carry a partial output_changes
    // list beside its reasons.
    EXPECT_EQ(proposal.proposal, json({{"status", "unverified"},
                                       {"basis", "approved_policy"},
                                       {"observation", "proposed_not_observed"},
                                       {"reasons", sortedReasons(row.expected)}}));
}

// The rows want bus 5 against an observed bus 2, so each has a real change to propose and is
// stopped only by its doubt. NaNLevel shows that a send's level can stop an output proposal: JSON
// has no way to write NaN, even for an edge that does not move.
const ProposalCase kProposalCases[] = {
    {"HandedInReasons", [](RepairRig&) {}, 5, {"snapshot_changed"}, {"snapshot_changed"}},
    {"CoverageIncomplete",
     [](RepairRig& r) {
         // Three coverages are degraded and two reasons expected. Physical output coverage does
         // not count for a move between buses.
         r.graph.coverage.mainOutput.state = RoutingCoverageState::partial;
         r.graph.coverage.sends.state = RoutingCoverageState::unavailable;
         r.graph.coverage.physicalOutput.state = RoutingCoverageState::partial;
     },
     5, {}, {"proposed_main_output_coverage_incomplete", "proposed_sends_coverage_incomplete"}},
    {"NaNLevel", [](RepairRig& r) { r.graph.edges[1].send->level = std::nan(""); }, 5, {}, {"send_scalar_unserializable"}},
    {"SourceAmbiguous", [](RepairRig& r) { r.graph.nodes[1].targetRef = TargetReference{"trk_A"}; }, 5, {},
     {"proposed_source_ambiguous"}},
    {"BeforeOnPhysicalOutput",
     [](RepairRig& r) { r.graph.nodes[0].outputClassification = RoutingOutputClassification::physicalOutput; }, 5, {},
     {"proposed_before_output_not_bus"}},
    {"DestinationNotUnique", [](RepairRig& r) { r.graph.nodes.push_back(intentNode("bus.5b", RoutingNodeKind::bus, 5)); },
     5, {}, {"proposed_destination_not_unique_bus"}},
};
INSTANTIATE_TEST_SUITE_P(Proposals, MainOutputProposalTable, ::testing::ValuesIn(kProposalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A compliant finding leaves nothing to change, so no graph is proposed although neither the graph
// nor the caller gives cause for doubt.
TEST(RepairProposals, ACompliantOutputGetsAnUnverifiedProposal) {
    RepairRig rig;
    auto finding = outputFinding(rig, 2);
    ASSERT_EQ(finding.status, IntentStatus::compliant);
    EXPECT_EQ(proposeMainOutput(finding, rig.graph, {}).reasons, ReasonSet{"main_output_proposal_unverified"});
}

// The last argument is the permission to replace. The finding and the graph stay the same across
// the first two calls, so that flag alone decides.
TEST(RepairProposals, AnOccupiedSlotIsReplacedOnlyWhenAllowed) {
    RepairRig rig;
    // Slot 0 of Bass sends to bus 3; the policy wants bus 5.
    auto finding = sendFinding(rig, 0, 5);
    ASSERT_EQ(finding.status, IntentStatus::violation) << toJSON(finding).dump();
    EXPECT_EQ(proposeSend(finding, rig.graph, {}, false).reasons, ReasonSet{"send_replacement_not_allowed"});
    auto replaced = proposeSend(finding, rig.graph, {}, true);
    ASSERT_TRUE(replaced.proposedGraph.has_value()) << replaced.proposal.dump();
    const auto& changed = replaced.proposal["changed_sends"];
    ASSERT_EQ(changed.size(), 1u) << replaced.proposal.dump();
    // The change is recorded as one send with a before and an after, bus 3 to bus 5, and not as a
    // removal plus an addition.
    EXPECT_EQ(changed[0]["before"]["destinationBusNumber"], 3);
    EXPECT_EQ(changed[0]["after"]["destinationBusNumber"], 5);

    // Set only after the successful proposal, because it spoils the graph for any further one.
    // Infinity, like NaN, cannot be written as a JSON number.
    rig.graph.edges[1].send->level = std::numeric_limits<double>::infinity();
    EXPECT_EQ(proposeSend(finding, rig.graph, {}, true).reasons, ReasonSet{"send_scalar_unserializable"});
    // A send that does not exist yet cannot be made from the graph.
    RepairRig empty;
    // Slot 4 has no send to copy level and mode from, and permission to replace does not supply
    // them. A new rig is used because the first now holds an infinite level.
    EXPECT_EQ(proposeSend(sendFinding(empty, 4, 5), empty.graph, {}, true).reasons,
              ReasonSet{"send_creation_metadata_unavailable"});
}

// ---- Naming targets ----

struct NamingCase {
    const char* name;
    // May change the capture side, the policy or the approved names, which are the three inputs of
    // the assessment.
    std::function<void(RepairRig&, IntentPolicy&, std::vector<ApprovedName>&)> bend;
    bool footprint; // what the rename check answers
    // No value means the chain is proven and the target has to be settled; otherwise this is the
    // exact reason expected for "lead".
    std::optional<std::string> reason;
};

IntentPolicy namingPolicy() {
    IntentPolicy policy;
    policy.projectRef = TargetReference{"prj_1"};
    // Both references name the strip mix_A. Settling the target means replacing the first with the
    // track's own reference, trk_A, while the second stays.
    policy.targets = {IntentTarget{"lead", TargetReference{"mix_A"}, TargetReference{"mix_A"}}};
    return policy;
}

class NamingProofTable : public ::testing::TestWithParam<NamingCase> {};

// The assessment has to get from strip mix_A to its track through the held selection, and then ask
// whether the rename can be carried out. The success branch checks the resolved reference and the
// question asked; the failure branch checks the reason and that nothing was replaced.
TEST_P(NamingProofTable, OnlyAProvenChainSettlesTheTarget) {
    const auto& row = GetParam();
    RepairRig rig;
    auto policy = namingPolicy();
    std::vector<ApprovedName> names{{"lead", "Lead Bass"}};
    row.bend(rig, policy, names);
    // Filled by the callback, so the test can see what the rename check was asked and not just how
    // its answer was used.
    std::vector<NamingRenameProbe> probes;
    auto result = assessNamingTargets(policy, names, rig.capture, rig.request.domains,
                                      [&](const NamingRenameProbe& probe, const SessionPopulationObservation::Capture&) {
                                          probes.push_back(probe);
                                          return row.footprint;
                                      });
    if (!row.reason) {
        EXPECT_TRUE(result.reasons.empty());
        EXPECT_EQ(result.policy.targets[0].trackRef.rawValue, "trk_A");
        EXPECT_EQ(result.policy.targets[0].mixerRef->rawValue, "mix_A");
        // One target gives one question. The current name in it comes from the capture, the
        // approved one from the names list.
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0].currentName, "Bass");
        EXPECT_EQ(probes[0].approvedName, "Lead Bass");
        EXPECT_EQ(probes[0].projectRef.rawValue, "prj_1");
        return;
    }
    ASSERT_TRUE(result.reasons.contains("lead"));
    EXPECT_EQ(result.reasons.at("lead"), *row.reason);
    // The alias row is exempt because its conflict shows only once the strip has been resolved to
    // trk_A, so its reference may already be replaced.
    if (*row.reason != std::string(kNamingTargetAliasConflict)) {
        EXPECT_EQ(result.policy.targets[0].trackRef.rawValue, "mix_A") << "an unsettled target keeps its reference";
    }
}

using NB = RepairRig;
// Copied into a std::string for the rows and, like kNoReasons, needed before the table that uses
// it is initialised.
const std::string kUnverified(kMixerNameAssociationUnverified);
// AllProven is the base, and the other rows each break one link of its chain. The footprint answer
// is true except in RenameCannotBeCarriedOut, so elsewhere a failure must come from the bend.
const NamingCase kNamingCases[] = {
    {"AllProven", [](NB&, IntentPolicy&, std::vector<ApprovedName>&) {}, true, std::nullopt},
    {"NoAssociationsDomain",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.request.domains.erase(r.request.domains.begin() + 2); },
     true, kUnverified},
    {"ReferencesDisabled", [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.referencesEnabled = false; },
     true, kUnverified},
    {"CacheMoved", [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.after.occlusionRevision = 9; }, true,
     kUnverified},
    {"RequestedProjectMismatch",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.requestedProjectMatches = false; }, true, kUnverified},
    {"NotRestored", [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.report.fresh().uiEffects.restoration = "not_applicable"; },
     true, kUnverified},
    {"NoPolicyProject", [](NB&, IntentPolicy& p, std::vector<ApprovedName>&) { p.projectRef.reset(); }, true, kUnverified},
    {"NoFilePath", [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.project.filePath.reset(); }, true,
     kUnverified},
    {"NoApprovedName", [](NB&, IntentPolicy&, std::vector<ApprovedName>& n) { n.clear(); }, true, kUnverified},
    {"TwoStripsOneReference",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { (*r.capture.mixerReferences)[1] = TargetReference{"mix_A"}; },
     true, kUnverified},
    {"StripOfAnotherDocument",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.channelStrips[0].physicalBinding->document = "file:///x.logicx"; },
     true, kUnverified},
    {"StripPairedTwice",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) {
         // The same pair twice says nothing contradictory, yet it is refused: a strip has to occur
         // in exactly one association.
         auto& pairs = r.report.fresh().selectionAssociations;
         pairs.push_back(pairs.front());
     },
     true, kUnverified},
    {"TrackPairedWithAnotherStripToo",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) {
         // The reverse case: the header keeps its pair with the strip and gains a second one with
         // another strip.
         auto& pairs = r.report.fresh().selectionAssociations;
         pairs.push_back({r.header, r.report.bound, "held_selection"});
     },
     true, kUnverified},
    {"StripInAnotherWindowThanItsHeader",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) {
         // The strip is moved in the capture and in the association alike, so the two still agree
         // with each other. What remains wrong is that the header lies in a different window.
         const auto other = r.report.bound.window;
         r.capture.channelStrips[0].physicalBinding->window = other;
         r.report.fresh().selectionAssociations.front().strip.window = other;
     },
     true, kUnverified},
    {"NoCapturedTrackWithTheHeader",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.tracks[0].physicalBinding.reset(); }, true, kUnverified},
    {"TrackNotIssued", [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.issued->byTrackIndex.erase(0); },
     true, kUnverified},
    {"ReferenceIssuedTwice",
     [](NB& r, IntentPolicy&, std::vector<ApprovedName>&) { r.capture.issued->byTrackIndex[1] = TargetReference{"trk_A"}; },
     true, kUnverified},
    {"RenameCannotBeCarriedOut", [](NB&, IntentPolicy&, std::vector<ApprovedName>&) {}, false,
     std::string(kMixerNameCoupledFootprintUnavailable)},
    {"AliasOfAPlainTarget",
     [](NB&, IntentPolicy& p, std::vector<ApprovedName>&) {
         // "bass" names trk_A directly, which is also where "lead" ends up, so two targets would
         // stand for one track.
         p.targets.push_back(IntentTarget{"bass", TargetReference{"trk_A"}, std::nullopt});
     },
     true, std::string(kNamingTargetAliasConflict)},
};
INSTANTIATE_TEST_SUITE_P(Naming, NamingProofTable, ::testing::ValuesIn(kNamingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairNaming, APolicyWithoutStripTargetsComesBackUnchangedAndTheAliasMarksBoth) {
    RepairRig rig;
    IntentPolicy plain;
    plain.targets = {IntentTarget{"a", TargetReference{"trk_A"}, std::nullopt},
                     IntentTarget{"b", TargetReference{"trk_A"}, std::nullopt}};
    // Passing no callback works because a policy without strip targets gives nothing to ask. Two
    // plain targets on the same track are also left alone; the alias rule concerns resolved
    // strips.
    auto unchanged = assessNamingTargets(plain, {}, rig.capture, rig.request.domains, nullptr);
    EXPECT_EQ(unchanged.policy, plain);
    EXPECT_TRUE(unchanged.reasons.empty());

    auto policy = namingPolicy();
    policy.targets.push_back(IntentTarget{"bass", TargetReference{"trk_A"}, std::nullopt});
    auto both = assessNamingTargets(policy, {{"lead", "Lead"}}, rig.capture, rig.request.domains,
                                    [](const auto&, const auto&) { return true; });
    // The whole map is compared: the plain target is marked too, though its own reference needed
    // no resolving.
    EXPECT_EQ(both.reasons, (std::map<std::string, std::string>{{"bass", std::string(kNamingTargetAliasConflict)},
                                                                {"lead", std::string(kNamingTargetAliasConflict)}}));
}

// Strip names are reported as evidence for a track only when the pairing is beyond doubt. All
// failures look the same, a null value, so each doubtful rig differs from the good one in one
// point.
TEST(RepairNaming, StripEvidenceOnlyForAProvenPair) {
    RepairRig rig;
    const auto policy = namingPolicy();
    const TargetReference bass{"trk_A"};
    EXPECT_EQ(associatedStripNames(bass, policy, rig.capture, rig.request.domains, true),
              json({{{"target_ref", "mix_A"}, {"observed_name", "Bass"}, {"source", "held_selection"}}}));
    // Same track and capture as above; only the final flag differs.
    EXPECT_TRUE(associatedStripNames(bass, policy, rig.capture, rig.request.domains, false).is_null());
    EXPECT_TRUE(associatedStripNames(TargetReference{"trk_B"}, policy, rig.capture, rig.request.domains, true).is_null());
    RepairRig unnamed;
    // The pair still holds, but without a name on the strip there is nothing to report.
    unnamed.capture.channelStrips[0].name.reset();
    EXPECT_TRUE(associatedStripNames(bass, policy, unnamed.capture, unnamed.request.domains, true).is_null());
    RepairRig twice;
    // Pairs the strip with track 1 as well, so it can no longer speak for trk_A.
    twice.report.fresh().selectionAssociations.push_back(
        {twice.scene.bind(1), twice.strip, "held_selection"});
    EXPECT_TRUE(associatedStripNames(bass, policy, twice.capture, twice.request.domains, true).is_null())
        << "a strip paired with two tracks";
    RepairRig moved;
    // Only the revision after the read is changed, so it no longer agrees with the one before it.
    moved.capture.after.occlusionRevision = 4;
    EXPECT_TRUE(associatedStripNames(bass, policy, moved.capture, moved.request.domains, true).is_null());

    // The references keep the order they were given in, and both get the same name, since renaming
    // the track also renames its strip.
    EXPECT_EQ(coupledNames({bass, TargetReference{"mix_A"}}, "Lead"),
              json({{{"target_ref", "trk_A"}, {"name", "Lead"}}, {{"target_ref", "mix_A"}, {"name", "Lead"}}}));
}

// ---- Conversions ----

TEST(RepairConversions, AbsentMembersAreLeftOutAndAnUnwritableNumberThrows) {
    IntentEndpoint endpoint;
    endpoint.busNumber = 4;
    endpoint.output = RoutingOutputClassification::bus;
    auto value = jsonValue(endpoint);
    // An unset member leaves no key at all, which a reader can tell apart from a key holding null.
    EXPECT_FALSE(value.contains("node_id")) << value.dump();
    EXPECT_EQ(value["bus_number"], 4) << value.dump();
    SendEdge send;
    send.sourceTrackRef = TargetReference{"trk_A"};
    send.level = std::nan("");
    // nlohmann would write NaN as null when dumping, and the level would be lost without notice.
    // The conversion throws before that can happen.
    EXPECT_THROW(jsonValue(send), RepairPlanError);
}

} // namespace
