// The planning run as a whole: one row per reason the planner records itself, the document's form
// (steps equal to the preview, optional keys absent, reproducible digest, fresh identifiers), the
// approved repair's planners filled with fakes, names, track sort and Mixer visibility.

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Session/RepairPlanFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// Handle "bass" stands for track trk_A. The handle is what step ids are built from, such as
// name_bass, and the track reference is what steps report as target_ref.
const json kBass = {{"handle", "bass"}, {"track_ref", "trk_A"}};
// json::array spells out that this is a list of one target. A bare brace around a single json
// value can be read as a copy of that value instead of an array.
const json kBassTargets = json::array({kBass});

// Works on its own copy, so a shared policy constant is never changed. Calling it with {} passes a
// null json, which becomes an object on the first key access. Any "targets" the caller gave is
// overwritten, which is why rows that need another target, such as trk_Z or mix_A, write their
// policy out in full.
json withBass(json sections) {
    sections["targets"] = kBassTargets;
    return sections;
}

// Replaces the whole presentation binding of the rig's fresh report with a new one that carries at
// most a locale. A test that wants a mixer or focus in the binding has to set it after this call,
// or it is lost.
void bindPresentation(RepairRig& rig, std::optional<std::string> locale = std::nullopt) {
    SessionPopulationObservation::PresentationBinding binding;
    binding.uiLocale = locale;
    rig.report.fresh().presentationBinding = binding;
}

// One row of the table: a policy, the approved names and one change to the rig, which together
// must make the planner record the given reason.
struct ReasonCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    json sections;
    std::vector<ApprovedName> names;
    // Runs once on a new rig, before planning. It may alter the rig, the planning options, and the
    // flag that tells the planner whether the snapshot is still current.
    std::function<void(RepairRig&, PlanningOptions&, bool&)> bend;
    std::string reason;
    std::optional<std::string> step; // the step that carries it too
};

// Holds no state. Each row builds its own RepairRig in the test body, so what one row bends cannot
// reach another.
class PlannerReasonTable : public ::testing::TestWithParam<ReasonCase> {};

// Checks that the reason is present, not that it is the sole one: several rows plan the same
// policy and look for different reasons. SendAdapter and SendPreservation, for example, read two
// reasons off the same send step.
TEST_P(PlannerReasonTable, TheReasonLandsInThePlanAndOnItsStep) {
    const auto& row = GetParam();
    RepairRig rig;
    PlanningOptions options;
    bool current = true;
    // Must come before the plan is built, because the planner is handed the rig's capture,
    // request, graph and environment as they stand at that call.
    row.bend(rig, options, current);
    auto plan = rig.document(row.sections, row.names, options, current);
    EXPECT_TRUE(planHasReason(plan, row.reason)) << plan["reasons"].dump();
    // Holds for every row, whether the reason sits on a step or on the plan alone: one recorded
    // reason is enough to keep the plan from being executable.
    EXPECT_EQ(plan["executable"], false);
    if (row.step) {
        auto step = planStep(plan, *row.step);
        // planStep answers null for an unknown id. Stopping here prints the steps that were
        // planned, rather than reporting a missing reason on a step that does not exist.
        ASSERT_FALSE(step.is_null()) << plan["steps"].dump();
        EXPECT_NE(std::find(step["blocked_reasons"].begin(), step["blocked_reasons"].end(), row.reason),
                  step["blocked_reasons"].end())
            << step.dump();
    }
}

using O = PlanningOptions;
// For rows where the rig as built already produces the reason.
const auto kAsIs = [](RepairRig&, O&, bool&) {};
// Bass goes to bus 2 in the rig's graph, so asking for bus 5 is a real change and yields an output
// step. RepairRig adds the bus.5 node but no receiver for it.
const json kBusFive = withBass({{"outputs", {{{"target", "bass"}, {"bus", 5}}}}});
// The step id is "output_" followed by the task id main_output.target.bass. The same task id
// appears without the prefix in unchanged_tasks when nothing has to change.
const std::string kBassOut = "output_main_output.target.bass";
// The capture lists trk_A before trk_B, so this order is a true reversal and a sort step is
// needed. The project reference is given here so that its absence is not among the reasons;
// SortProjectReference leaves it out on purpose.
const json kSortPolicy = {{"project_ref", "prj_1"},
                    {"presentation",
                     {{"sort", {{"criterion", "track_name"}, {"expected_order", {"trk_B", "trk_A"}},
                                {"inverse_criterion", "track_name"}}}}}};
const json kHideMixer = {{"project_ref", "prj_1"}, {"presentation", {{"mixer_visible", false}}}};
// The captured name of the target is "Bass", so "Lead" forces a rename step. An equal name would
// end up as an unchanged task.
const std::vector<ApprovedName> kLead{{"bass", "Lead"}};

// Rows with the same policy differ by their bend. AuxMissing and AuxNotAllowed find their reasons
// on the output step while creation is off by default; AuxCreation allows it, and the reason moves
// to the new step create_aux_bus_5. Two bends rely on the order of domains set by RepairRig:
// pop_back drops routing, which is last, and erasing begin() drops tracks, which is first.
// Reordering that list would make these rows test something else.
const ReasonCase kReasonCases[] = {
    {"InputsWithoutPlanner", withBass({{"inputs", {{{"target", "bass"}, {"bus", 4}}}}}), {}, kAsIs,
     "input_goal_verification_unavailable", "input_bass"},
    {"SnapshotChanged", kBusFive, {}, [](RepairRig&, O&, bool& c) { c = false; }, "snapshot_changed", kBassOut},
    {"SelectionScope", kBusFive, {},
     [](RepairRig& r, O&, bool&) { r.request.scope = SessionPopulationObservation::Scope::selection; },
     "whole_project_scope_required", kBassOut},
    {"GraphEpoch", kBusFive, {}, [](RepairRig& r, O&, bool&) { r.graph.projectEpoch = 4; }, "graph_epoch_mismatch",
     kBassOut},
    {"PreconditionFails", kBusFive, {}, [](RepairRig& r, O&, bool&) { r.graph.snapshotId = "snap_other"; },
     "graph_not_from_capture", kBassOut},
    {"RoutingNotRequested", withBass({{"outputs", {{{"target", "bass"}, {"bus", 2}}}}}), {},
     [](RepairRig& r, O&, bool&) { r.request.domains.pop_back(); }, "routing_not_requested", kBassOut},
    {"ProtectedPaths", withBass({{"protected_paths", {{{"target", "bass"}, {"sink_node_id", "bus.2"}}}}}), {}, kAsIs,
     "protected_path_execution_verifier_unavailable", std::nullopt},
    {"SendsWithoutPlanner", withBass({{"sends", {{{"target", "bass"}, {"physical_slot", 0}, {"bus", 5}}}}}), {}, kAsIs,
     "send_goal_verification_unavailable", std::nullopt},
    {"SendAdapter", withBass({{"sends", {{{"target", "bass"}, {"physical_slot", 0}, {"bus", 5}}}}}), {}, kAsIs,
     "exact_target_send_adapter_unavailable", "send_send.target.bass.slot.0"},
    {"SendPreservation", withBass({{"sends", {{{"target", "bass"}, {"physical_slot", 0}, {"bus", 5}}}}}), {}, kAsIs,
     "send_preservation_adapter_unavailable", "send_send.target.bass.slot.0"},
    {"ReportOnly", kBusFive, {}, [](RepairRig&, O& o, bool&) { o.onAmbiguity = O::OnAmbiguity::reportOnly; },
     "report_only_requested", std::nullopt},
    {"AuxMissing", withBass({{"outputs", {{{"target", "bass"}, {"bus", 5}}}}, {"receivers", {{{"bus", 5}, {"aux", "new"}}}}}),
     {}, kAsIs, "receiving_aux_missing", kBassOut},
    {"AuxNotAllowed", withBass({{"outputs", {{{"target", "bass"}, {"bus", 5}}}}, {"receivers", {{{"bus", 5}, {"aux", "new"}}}}}),
     {}, kAsIs, "create_aux_not_allowed", kBassOut},
    {"AuxCreation", withBass({{"outputs", {{{"target", "bass"}, {"bus", 5}}}}, {"receivers", {{{"bus", 5}, {"aux", "new"}}}}}),
     {}, [](RepairRig&, O& o, bool&) { o.allowCreateAux = true; }, "aux_creation_adapter_unavailable", "create_aux_bus_5"},
    {"BusUnverified", kBusFive, {},
     [](RepairRig& r, O&, bool&) { r.graph.coverage.busToAuxInput.state = RoutingCoverageState::partial; },
     "bus_receiver_unverified", kBassOut},
    {"ReceiverQuestion", withBass({{"receivers", {{{"bus", 5}, {"aux", "keep"}}}}}), {}, kAsIs, "receiver_intent_unresolved",
     std::nullopt},
    {"RoutingAdapter", kBusFive, {}, kAsIs, "exact_target_routing_adapter_unavailable", kBassOut},
    {"RoutingUnregistered", kBusFive, {},
     [](RepairRig& r, O&, bool&) { r.environment.operationRegistered = [](auto, auto) { return false; }; },
     "routing_operation_unregistered", kBassOut},
    {"UnresolvedIntent",
     withBass({{"roles", {{{"role", "lead"}, {"members", json::array()}}}}, {"outputs", {{{"role", "lead"}, {"bus", 2}}}}}),
     {}, kAsIs, "unresolved_intent", std::nullopt},
    {"SagaOff", withBass({}), kLead,
     [](RepairRig& r, O&, bool&) { r.environment.mutationSagaEnabled = [] { return false; }; },
     "mutation_saga_unavailable", std::nullopt},
    {"TracksNotRequested", withBass({}), kLead,
     [](RepairRig& r, O&, bool&) { r.request.domains.erase(r.request.domains.begin()); }, "tracks_not_requested",
     "name_bass"},
    {"NameTargetNotInSnapshot", json{{"targets", {{{"handle", "bass"}, {"track_ref", "trk_Z"}}}}}, kLead, kAsIs,
     "target_not_in_snapshot", "name_bass"},
    {"NameTargetAmbiguous", withBass({}), kLead, [](RepairRig& r, O&, bool&) { r.capture.tracks[1].id = 0; },
     "target_ambiguous_in_snapshot", "name_bass"},
    {"NamingPreservation", withBass({}), kLead, kAsIs, "naming_preservation_adapter_unavailable", "name_bass"},
    {"NamingUnregistered", withBass({}), kLead,
     [](RepairRig& r, O&, bool&) { r.environment.operationRegistered = [](auto, auto) { return false; }; },
     "naming_operation_unregistered", "name_bass"},
    {"NamingReason",
     json{{"project_ref", "prj_1"}, {"targets", {{{"handle", "bass"}, {"mixer_ref", "mix_A"}}}}}, kLead, kAsIs,
     "mixer_name_coupled_footprint_unavailable", "name_bass"},
    {"SortFootprint", kSortPolicy, {}, kAsIs, "sort_coupled_footprint_unavailable", "track_sort"},
    {"SortPreservation", kSortPolicy, {}, kAsIs, "sort_preservation_adapter_unavailable", "track_sort"},
    {"SortLocale", kSortPolicy, {}, kAsIs, "sort_locale_measurement_unavailable", "track_sort"},
    {"SortReferences", kSortPolicy, {}, [](RepairRig& r, O&, bool&) { r.capture.issued->byRow[1].reset(); },
     "sort_track_references_unavailable", "track_sort"},
    {"SortNotAPermutation",
     json{{"presentation", {{"sort", {{"criterion", "track_name"}, {"expected_order", {"trk_A", "trk_Z"}},
                                      {"inverse_criterion", "track_name"}}}}}},
     {}, kAsIs, "sort_expected_order_not_capture_permutation", "track_sort"},
    {"SortProjectReference",
     json{{"presentation", {{"sort", {{"criterion", "track_name"}, {"expected_order", {"trk_B", "trk_A"}},
                                      {"inverse_criterion", "track_name"}}}}}},
     {}, kAsIs, "approved_project_reference_required", "track_sort"},
    {"SortTransportPlaying", kSortPolicy, {},
     [](RepairRig& r, O&, bool&) { r.report.fresh().presentationObservation->isPlaying = true; }, "transport_not_stopped",
     "track_sort"},
    {"VisibilitySagaOff", kHideMixer, {},
     [](RepairRig& r, O&, bool&) { r.environment.mutationSagaEnabled = [] { return false; }; },
     "mutation_saga_unavailable", "mixer_visibility"},
    {"VisibilityUnbound", kHideMixer, {}, kAsIs, "project_view_binding_unavailable", "mixer_visibility"},
    {"VisibilityUnobserved", kHideMixer, {},
     [](RepairRig& r, O&, bool&) { r.report.fresh().presentationObservation.reset(); }, "mixer_visibility_unobserved",
     "mixer_visibility"},
    {"VisibilityTransportUnobserved", kHideMixer, {},
     [](RepairRig& r, O&, bool&) { r.report.fresh().presentationObservation.reset(); }, "transport_state_unobserved",
     "mixer_visibility"},
    {"VisibilityFocusRestoration", kHideMixer, {}, kAsIs, "workspace_focus_restoration_unavailable", "mixer_visibility"},
    {"VisibilityFocusRetired", kHideMixer, {},
     [](RepairRig& r, O&, bool&) {
         // Comes first because it replaces the binding. It also fills the optional that the next
         // line dereferences.
         bindPresentation(r);
         auto& binding = *r.report.fresh().presentationBinding;
         binding.mixer = r.strip.mixer;
         // Mixer and focus are the same element, so hiding the Mixer would take away the element
         // that has the focus.
         binding.focus = r.strip.mixer;
         binding.finalVisibilityFocusQualified = true;
     },
     "mixer_focus_would_be_retired", "mixer_visibility"},
    {"VisibilityProjectReference", json{{"presentation", {{"mixer_visible", true}}}}, {},
     [](RepairRig& r, O&, bool&) { bindPresentation(r); }, "approved_project_reference_required", "mixer_visibility"},
    {"RetainedGoals", json{{"project_ref", "prj_1"}, {"presentation", {{"mixer_visible", true}}}}, {},
     [](RepairRig& r, O&, bool&) { bindPresentation(r); }, "retained_goal_verification_unavailable", std::nullopt},
};
// Names each test after its row, so a single reason can be run by filter, for example one ending
// in /SortLocale.
INSTANTIATE_TEST_SUITE_P(Planner, PlannerReasonTable, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The document ----

TEST(RepairPlanDocument, KeysDigestAndIdentifiers) {
    RepairRig rig;
    int uuids = 0;
    // The first call gives A and later calls give B, so two plans in a row get different
    // identifiers. The counter is captured by reference and must outlive the rig's use of this
    // function.
    rig.environment.makeUUID = [&] { return ++uuids == 1 ? std::string("A") : std::string("B"); };
    // The empty braces are a null json without sections, so the policy holds just the schema and
    // an empty list of targets.
    auto first = rig.plan({});
    auto again = rig.plan({});
    // The two plans differ in their identifier, so equal digests show that the identifier does not
    // feed the digest.
    EXPECT_EQ(first.digest, again.digest);
    EXPECT_EQ(first.id, "plan_A");
    EXPECT_EQ(again.id, "plan_B");
    auto plan = json::parse(first.json);
    EXPECT_EQ(plan["plan_id"], first.id);
    EXPECT_EQ(plan["digest"], first.digest);
    EXPECT_EQ(plan["schema"], "corvane_session_repair_plan.v1");
    EXPECT_EQ(plan["read_only"], true);
    EXPECT_EQ(plan["requires_plan_confirmation"], true);
    EXPECT_EQ(plan["steps"], json::array());
    EXPECT_EQ(plan["preview"], plan["steps"]);
    EXPECT_EQ(plan["receiver_questions"], json::array());
    EXPECT_EQ(plan["new_object_inventory"], json::array());
    EXPECT_EQ(plan["baseline_snapshot_id"], rig.capture.captureID);
    EXPECT_EQ(plan["planning_options"], PlanningOptions{}.jsonValue());
    // Optional keys are left out when there is nothing to say; they are not written as null or as
    // empty lists.
    EXPECT_FALSE(plan.contains("existing_receiver_observations"));
    EXPECT_FALSE(plan.contains("protected_invariants"));
    // Nothing blocks but the approved repair's missing goal capture.
    EXPECT_EQ(plan["reasons"], json({"retained_goal_verification_unavailable"}));
    EXPECT_EQ(plan["executable"], false);
    // The digest is the writer's text of everything else.
    auto stripped = plan;
    // The digest cannot cover itself, and plan_id is new on every run, so both are removed before
    // the hash is computed again.
    stripped.erase("digest");
    stripped.erase("plan_id");
    EXPECT_EQ(sha256Hex(*writeJSON(stripped, true)), first.digest);
    // Parsing and writing again gives back the same text. The hash check above depends on this,
    // since it starts from the parsed document and not from the planner's own value.
    EXPECT_EQ(*writeJSON(plan, true), first.json);
    // Another policy value (same meaning to the parser is irrelevant here) changes the digest.
    EXPECT_NE(rig.plan({{"roles", json::array()}}).digest, first.digest);

    // With the goals capturable nothing is left to block: the plan is executable.
    rig.environment.goals.captureGoalsFromPopulation = [](const auto&, const auto&, const auto&, const auto&,
                                                          const auto&) { return true; };
    // The same empty policy as before, now with a goal capture that succeeds. A plan with no steps
    // counts as executable once no reason is left.
    auto executable = rig.document({});
    EXPECT_EQ(executable["reasons"], json::array());
    EXPECT_EQ(executable["executable"], true);
}

TEST(RepairPlanDocument, AMainOutputStepWithItsDiffAndItsBus) {
    RepairRig rig;
    auto plan = rig.document(kBusFive);
    auto step = planStep(plan, kBassOut);
    ASSERT_FALSE(step.is_null()) << plan.dump();
    EXPECT_EQ(plan["preview"], plan["steps"]);
    EXPECT_EQ(step["kind"], "main_output");
    EXPECT_EQ(step["target_ref"], "trk_A");
    EXPECT_EQ(step["before"]["bus_number"], 2);
    EXPECT_EQ(step["after"]["bus_number"], 5);
    EXPECT_EQ(step["proposed_routing_diff"]["status"], "proposed") << step.dump();
    // An exact comparison: the open question about bus 5 is not on this step. It shows up in the
    // plan's reasons below, where it blocks the plan as a whole.
    EXPECT_EQ(step["blocked_reasons"], json({"exact_target_routing_adapter_unavailable"}));
    EXPECT_EQ(step["dependencies"], json::array());
    // Nothing receives bus 5 and the policy says nothing of it: the operator is asked.
    ASSERT_EQ(plan["receiver_questions"].size(), 1u);
    EXPECT_EQ(plan["receiver_questions"][0]["id"], "receiver_bus_5");
    EXPECT_EQ(plan["existing_receiver_observations"][0]["bus"], 5);
    EXPECT_EQ(plan["existing_receiver_observations"][0]["state"], "observed");
    EXPECT_EQ(plan["findings"].size(), 1u);
    EXPECT_EQ(plan["reasons"], json({"exact_target_routing_adapter_unavailable", "receiver_intent_unresolved"}));

    // A compliant output is an unchanged task; created aux strips come first and are depended on.
    auto compliant = rig.document(withBass({{"outputs", {{{"target", "bass"}, {"bus", 2}}}}}));
    // Bass already goes to bus 2, so the task is listed as unchanged under its plain id and no
    // output step is needed.
    EXPECT_EQ(compliant["unchanged_tasks"], json({"main_output.target.bass"}));
    PlanningOptions create;
    create.allowCreateAux = true;
    auto created = rig.document(
        withBass({{"outputs", {{{"target", "bass"}, {"bus", 5}}}}, {"receivers", {{{"bus", 5}, {"aux", "new"}}}}}), {}, create);
    // The output step depends on the new aux, so the creation step has to stand before it in the
    // list.
    EXPECT_EQ(created["steps"][0]["id"], "create_aux_bus_5");
    auto dependent = planStep(created, kBassOut);
    EXPECT_EQ(dependent["dependencies"], json({"create_aux_bus_5"}));
    EXPECT_EQ(dependent["proposed_routing_diff"]["status"], "proposed");
    EXPECT_NE(std::find(dependent["blocked_reasons"].begin(), dependent["blocked_reasons"].end(),
                        "routing_prefix_cycle_unverified"),
              dependent["blocked_reasons"].end())
        << "the created aux is not modelled, so later steps cannot be checked";
    EXPECT_EQ(created["new_object_inventory"].size(), 1u);
}

TEST(RepairPlanDocument, PlannerStepsAreAppendedOnceAndFollowTheNames) {
    RepairRig rig;
    auto& goals = rig.environment.goals;
    // Gives the same step for every output it is asked about. With two outputs in the policy, a
    // single step in the plan shows that a repeated id is appended once.
    goals.planOutputStep = [](const auto&, const auto&, const auto&, const auto&) -> std::optional<json> {
        return json{{"id", "output_bass"}, {"kind", "local_output"}, {"dependencies", {"name_bass"}}};
    };
    // Two targets sent to the same bus, so that the fake planner has more than one output to
    // answer for.
    const json twoOutputs = {{"targets", {kBass, {{"handle", "keys"}, {"track_ref", "trk_B"}}}},
                             {"outputs", {{{"target", "bass"}, {"bus", 5}}, {{"target", "keys"}, {"bus", 5}}}}};
    auto plan = rig.document(twoOutputs);
    ASSERT_EQ(plan["steps"].size(), 1u) << plan["steps"].dump();
    EXPECT_EQ(plan["steps"][0]["id"], "output_bass");
    EXPECT_EQ(plan["findings"], json::array()) << "the approved repair handles the outputs";
    EXPECT_FALSE(planHasReason(plan, "exact_target_routing_adapter_unavailable"));

    // The same policy with one approved name. The rename is placed ahead of output_bass, which
    // names name_bass as its dependency.
    auto named = rig.document(twoOutputs, {{"bass", "Lead"}});
    ASSERT_EQ(named["steps"].size(), 2u) << named["steps"].dump();
    EXPECT_EQ(named["steps"][0]["id"], "name_bass");
    EXPECT_EQ(named["steps"][0]["dependencies"], json::array()) << "never the approved repair's own steps";
    EXPECT_EQ(named["steps"][1]["id"], "output_bass");
    EXPECT_EQ(named["approved_names"], json({{{"target", "bass"}, {"name", "Lead"}}}));

    // A captured input task already at its bus, and receivers the approved repair observed.
    RepairRig inputs;
    // A separate rig keeps the output fake above out of this case. Both numbers are 4, the bus the
    // policy asks for, so the input counts as done and gives an unchanged task instead of a step.
    inputs.environment.goals.captureInputTask = [](const auto&, const auto&, const auto&, const auto&) {
        return std::optional<CapturedInputTask>(CapturedInputTask{4, 4, "bass"});
    };
    // The observation with bus 3 becomes receiver_keep_bus_3. The one whose bus is the text "x"
    // adds no task, because no bus number can be read from it.
    inputs.environment.goals.existingReceiverObservations = [](const auto&, const auto&, const auto&, bool) {
        return ReceiverObservations(std::vector<json>{{{"bus", 3}, {"state", "theirs"}}, {{"bus", "x"}}});
    };
    auto unchanged = inputs.document(withBass({{"inputs", {{{"target", "bass"}, {"bus", 4}}}}}));
    EXPECT_EQ(unchanged["unchanged_tasks"], json({"receiver_keep_bus_3", "input_bass"}));
    EXPECT_EQ(unchanged["steps"], json::array());
    // The InputsWithoutPlanner row gets this reason from the same policy; supplying the capture
    // function is what removes it.
    EXPECT_FALSE(planHasReason(unchanged, "input_goal_verification_unavailable"));
}

TEST(RepairPlanDocument, NamesSortAndVisibility) {
    RepairRig rig;
    // Without this fake the missing goal capture would block each plan here, and the executable
    // check further down could not hold.
    rig.environment.goals.captureGoalsFromPopulation = [](const auto&, const auto&, const auto&, const auto&,
                                                          const auto&) { return true; };
    // The captured name already equals the approved one: nothing to do, unless the snapshot changed.
    auto same = rig.document(withBass({}), {{"bass", "Bass"}});
    EXPECT_EQ(same["unchanged_tasks"], json({"name_bass"}));
    EXPECT_EQ(same["steps"], json::array());
    // The last argument says that the snapshot is no longer current. A name that matched in an
    // outdated capture proves nothing, so the task turns from unchanged into a blocked step.
    auto changed = rig.document(withBass({}), {{"bass", "Bass"}}, {}, false);
    auto step = planStep(changed, "name_bass");
    EXPECT_EQ(step["blocked_reasons"], json({"snapshot_changed"}));
    EXPECT_EQ(step["before"], json({{"name", "Bass"}}));

    // A rename of a Mixer-strip target that the capture proves, with the coupled names.
    rig.environment.uniqueCapturedTrackForName = [](const auto&, const auto&) { return true; };
    // The target is given by its strip alone. The rig's naming chain leads from mix_A to the
    // header of trk_A, so the step targets the track and keeps the strip as requested_mixer_ref.
    // In the NamingReason row the same kind of target stays blocked, as the unique name lookup is
    // not supplied there.
    auto coupled = rig.document({{"project_ref", "prj_1"}, {"targets", {{{"handle", "lead"}, {"mixer_ref", "mix_A"}}}}},
                                {{"lead", "Lead"}});
    auto name = planStep(coupled, "name_lead");
    ASSERT_FALSE(name.is_null()) << coupled.dump();
    EXPECT_EQ(name["target_ref"], "trk_A");
    EXPECT_EQ(name["requested_mixer_ref"], "mix_A");
    // Track and strip share one name, so renaming one changes both, and the step has to announce
    // both results.
    EXPECT_EQ(name["coupled_after"], coupledNames({TargetReference{"trk_A"}, TargetReference{"mix_A"}}, "Lead"));
    EXPECT_EQ(name["associated_strip_names"][0]["target_ref"], "mix_A");
    EXPECT_EQ(name["blocked_reasons"], json::array());
    EXPECT_EQ(coupled["executable"], true);

    // Sort and visibility steps depend on every step before them, each other included.
    bindPresentation(rig, "en_US");
    // The locale is set in the observation as well as in the binding, with the same value in both.
    rig.report.fresh().presentationObservation->uiLocale = "en_US";
    auto both = rig.document(withBass({{"project_ref", "prj_1"},
                                       {"outputs", {{{"target", "bass"}, {"bus", 5}}}},
                                       {"presentation",
                                        {{"mixer_visible", true},
                                         {"sort", {{"criterion", "track_name"}, {"expected_order", {"trk_B", "trk_A"}},
                                                   {"inverse_criterion", "track_name"}}}}}}));
    auto sort = planStep(both, "track_sort");
    ASSERT_FALSE(sort.is_null()) << both.dump();
    EXPECT_EQ(sort["dependencies"], json({kBassOut}));
    EXPECT_EQ(sort["before"]["order"], json({"trk_A", "trk_B"}));
    // The inverse asks for the order found in the capture, so undoing the sort puts trk_A before
    // trk_B again.
    EXPECT_EQ(sort["inverse"]["expected_order"], json({"trk_A", "trk_B"}));
    auto visibility = planStep(both, "mixer_visibility");
    // Dependencies follow plan order: output, then sort, then visibility. The sort step cannot
    // list visibility, which comes after it.
    EXPECT_EQ(visibility["dependencies"], json({kBassOut, "track_sort"}));
    // The Mixer is already visible, as the policy asks, and a step is still planned with that
    // state as its starting point.
    EXPECT_EQ(visibility["before"], json({{"visible", true}}));

    // An approved name whose target the policy does not declare ends planning.
    EXPECT_THROW(rig.plan(withBass({}), {{"nobody", "X"}}), RepairPlanError);
}

} // namespace
