// The closing half of a planning run: approved renames, the track sort and the Mixer visibility, the
// final order of steps, the last executability check and the sealed document.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Population/PopulationCensus.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Session/CanonicalRepairPlan.hpp"
#include "Corvane/Session/RepairPlanRun.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"

namespace corvane::ProjectSessionAudit {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

// Sorting makes the list independent of the order in which steps were added. Steps without a
// string id are skipped, and no steps give an empty array.
json closingStepIDs(const std::vector<json>& steps) {
    std::vector<std::string> ids;
    for (const auto& step : steps)
        if (step.is_object() && step.contains("id") && step["id"].is_string()) ids.push_back(step["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    return json(ids);
}

// Keeps "not observed" (null) apart from an observed false.
json closingOptionalBool(const std::optional<bool>& value) { return value ? json(*value) : json(nullptr); }

} // namespace

// Reflects `steps` at the moment of the call. The track sort therefore does not list itself, while
// the Mixer step, planned later, does list "track_sort" when that step exists.
json PlanRun::allStepIDsSorted() const { return closingStepIDs(steps); }

// Blocks unless the capture issued a project reference and the policy names exactly that one. Two
// missing references do not count as a match.
void PlanRun::checkProjectReference(ReasonSet& blocked) const {
    const auto* issued = capture.projectIssuance ? std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome)
                                                 : nullptr;
    if (!issued || !effective.projectRef || issued->reference.rawValue != effective.projectRef->rawValue)
        blocked.insert("approved_project_reference_required");
}

// Both flags must be known before either is judged. A transport seen as not playing, but with
// recording unknown, is "unobserved" rather than stopped.
void PlanRun::checkTransport(ReasonSet& blocked) const {
    const auto* observation = capture.freshPopulation && capture.freshPopulation->presentationObservation
                                  ? &*capture.freshPopulation->presentationObservation
                                  : nullptr;
    if (!observation || !observation->isPlaying || !observation->isRecording)
        blocked.insert("transport_state_unobserved");
    else if (*observation->isPlaying || *observation->isRecording)
        blocked.insert("transport_not_stopped");
}

// Has work to do even without names, because its last lines put the receiver creation steps into
// `steps`. It must therefore run once, after the routing stages and before the sort and visibility
// steps collect their dependencies.
void PlanRun::planNames() {
    std::vector<std::string> dependencyIDs;
    // Every rename gets the same dependencies: all created receivers and all routing steps built
    // by the output and send stages. Sorting keeps the list stable whichever stage added an id.
    for (const auto& [bus, id] : work.createdReceivers) dependencyIDs.push_back(id);
    dependencyIDs.insert(dependencyIDs.end(), routingStepIDs.begin(), routingStepIDs.end());
    std::sort(dependencyIDs.begin(), dependencyIDs.end());
    // A plan-level reason only; it blocks the plan without appearing in the individual rename
    // steps.
    if (!names.empty() && !sagaEnabled()) work.planReasons.insert("mutation_saga_unavailable");
    for (const auto& approved : names) {
        const auto* target = targetForHandle(effective, approved.target);
        // An approval for a target the policy does not declare ends the whole planning run, since
        // there is no track reference to build a step on.
        if (!target) throw RepairPlanError("approved name for undeclared target " + approved.target);
        ReasonSet blocked;
        if (auto reason = namingReasons.find(approved.target); reason != namingReasons.end()) blocked.insert(reason->second);
        if (!snapshotCurrent) blocked.insert("snapshot_changed");
        if (!hasDomain(request.domains, SPO::Domain::tracks)) blocked.insert("tracks_not_requested");
        for (auto reason : capture.trackReasons()) blocked.insert(std::string(SPO::wireString(reason)));
        json before = json::object();
        bool unchanged = false;
        if (capture.referencesEnabled && capture.issued) {
            // The issued map runs from index to reference, so it is searched backwards. Exactly
            // one index must carry the reference; none or several both count as
            // "target_not_in_snapshot".
            std::vector<std::int64_t> indices;
            for (const auto& [index, reference] : capture.issued->byTrackIndex)
                if (reference.rawValue == target->trackRef.rawValue) indices.push_back(index);
            if (indices.size() != 1) {
                // The index must then lead to exactly one captured row. Anything else, including
                // no row at all, is reported as ambiguous, and `before` stays an empty object.
                blocked.insert("target_not_in_snapshot");
            } else if (auto rows = capturedTracksWithIndex(capture, indices.front()); rows.size() != 1) {
                blocked.insert("target_ambiguous_in_snapshot");
            } else {
                before = {{"name", rows.front()->name}};
                // An equal name is enough only when nothing has blocked so far. A track already
                // named as approved still gets a step if, say, tracks were not requested, because
                // the captured name cannot be relied on then.
                unchanged = blocked.empty() && rows.front()->name == approved.name;
            }
        } else {
            blocked.insert("target_not_in_snapshot");
        }
        if (unchanged) {
            unchangedTasks.push_back("name_" + approved.target);
            continue;
        }
        // These two checks come after the unchanged test on purpose: keeping a name needs neither
        // an adapter nor a rename operation, so their absence must not block it.
        if (!goalsCaptured()) blocked.insert("naming_preservation_adapter_unavailable");
        if (!registered("logic_tracks", "rename")) blocked.insert("naming_operation_unregistered");
        work.planReasons.insert(blocked.begin(), blocked.end());
        json step = {{"id", "name_" + approved.target},
                     {"kind", "name"},
                     {"target_ref", target->trackRef.rawValue},
                     {"before", before},
                     {"after", {{"name", approved.name}}},
                     {"associated_strip_names",
                      associatedStripNames(target->trackRef, effective, capture, request.domains, snapshotCurrent)},
                     {"dependencies", dependencyIDs},
                     {"blocked_reasons", sortedReasons(blocked)},
                     {"required_invariants", {"exact_track_identity", "coupled_name_preservation", "inverse_name"}}};
        if (target->mixerRef) {
            step["requested_mixer_ref"] = target->mixerRef->rawValue;
            // The coupled names are promised only when the naming assessment raised nothing
            // against this target. The requested Mixer reference is recorded either way.
            if (!namingReasons.contains(approved.target))
                step["coupled_after"] = coupledNames({target->trackRef, *target->mixerRef}, approved.name);
        }
        steps.push_back(std::move(step));
    }
    if (!names.empty()) {
        // The approved repair's own steps go behind the renames, each once.
        for (const auto* planned : {&outputStep, &sendStep, &inputStep}) {
            if (!*planned) continue;
            // An earlier stage may have placed the step ahead of the renames already, so its kind
            // is cleared before it is added again. With all three present, the tail reads output,
            // send, input.
            removeStepsOfKind(steps, (**planned).value("kind", ""));
            steps.push_back(**planned);
        }
    }
    // Receivers must exist before anything routes to them. With one creation step and `steps`
    // holding an output and a rename, the result is creation, output, rename.
    std::vector<json> ordered = work.createSteps;
    ordered.insert(ordered.end(), steps.begin(), steps.end());
    steps = std::move(ordered);
}

// Compares the captured order of track references with the approved one and adds a step unless
// they already agree. Blocking reasons do not stop the step from being written; they are recorded
// in it and in the plan.
void PlanRun::planTrackSort() {
    if (!effective.trackSort) return;
    const auto& sort = *effective.trackSort;
    const auto report = SPO::makeReport(request, capture);
    std::vector<std::string> captured;
    // Rows without a reference are dropped here, and the count check below notices: five rows with
    // four references raise "sort_track_references_unavailable".
    for (const auto& row : report.tracks.rows)
        if (row.trackRef) captured.push_back(*row.trackRef);
    ReasonSet blocked;
    // Both reasons hang on the same captured goals, so they appear together or not at all.
    if (!goalsCaptured()) blocked.insert({"sort_coupled_footprint_unavailable", "sort_preservation_adapter_unavailable"});
    const auto* fresh = capture.freshPopulation ? &*capture.freshPopulation : nullptr;
    std::optional<std::string> observedLocale, boundLocale;
    if (fresh && fresh->presentationObservation) observedLocale = fresh->presentationObservation->uiLocale;
    if (fresh && fresh->presentationBinding) boundLocale = fresh->presentationBinding->uiLocale;
    // The observed interface language must agree with the bound one, and both criteria need a menu
    // label in it. The inverse is tested too because the step promises a way back, which would
    // otherwise have no known menu item.
    if (observedLocale != boundLocale || !TrackSortCriteria::localizedMenuLabel(observedLocale, sort.criterion) ||
        !TrackSortCriteria::localizedMenuLabel(observedLocale, sort.inverseCriterion))
        blocked.insert("sort_locale_measurement_unavailable");
    if (report.tracks.coverage != SPO::Coverage::complete) blocked.insert("track_population_incomplete");
    // A sorted copy brings duplicates side by side for the search. `captured` itself must keep its
    // order, since it becomes the step's `before` and the inverse's expected order.
    auto sortedCaptured = captured;
    std::sort(sortedCaptured.begin(), sortedCaptured.end());
    if (captured.size() != report.tracks.rows.size() ||
        std::adjacent_find(sortedCaptured.begin(), sortedCaptured.end()) != sortedCaptured.end())
        blocked.insert("sort_track_references_unavailable");
    // Comparing sorted copies tests for the same references in any order. For captured A, B, C an
    // expected C, A, B passes, while C, A, A fails although the count is right.
    auto sortedExpected = sort.expectedOrder;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    if (sort.expectedOrder.size() != captured.size() || sortedExpected != sortedCaptured)
        blocked.insert("sort_expected_order_not_capture_permutation");
    checkProjectReference(blocked);
    checkTransport(blocked);
    work.planReasons.insert(blocked.begin(), blocked.end());
    // Order matters here, unlike in the permutation test. A matching order is accepted as done
    // only when no reason casts doubt on the capture.
    if (blocked.empty() && captured == sort.expectedOrder) {
        unchangedTasks.push_back("track_sort");
        return;
    }
    json step = {{"id", "track_sort"},
                 {"kind", "track_sort"},
                 {"target_ref", effective.projectRef ? json(effective.projectRef->rawValue) : json(nullptr)},
                 {"before", {{"order", captured}, {"coverage", SPO::wireString(report.tracks.coverage)}}},
                 {"after", {{"criterion", TrackSortCriteria::rawValue(sort.criterion)}, {"order", sort.expectedOrder}}},
                 {"inverse",
                  {{"criterion", TrackSortCriteria::rawValue(sort.inverseCriterion)}, {"expected_order", captured}}},
                 {"dependencies", allStepIDsSorted()},
                 {"blocked_reasons", sortedReasons(blocked)},
                 {"required_invariants",
                  {"complete_issued_track_order", "observed_stopped_non_recording", "measured_sort_menu",
                   "conditional_inverse_order", "coupled_sort_preservation"}}};
    steps.push_back(std::move(step));
}

// There is no unchanged shortcut: a step is written even when the observed visibility already
// equals the desired one. An absent setting skips the stage, while false is a real request to
// hide.
void PlanRun::planMixerVisibility() {
    if (!effective.mixerVisible) return;
    const bool desired = *effective.mixerVisible;
    ReasonSet blocked;
    if (!sagaEnabled()) blocked.insert("mutation_saga_unavailable");
    const auto* fresh = capture.freshPopulation ? &*capture.freshPopulation : nullptr;
    const auto* binding = fresh && fresh->presentationBinding ? &*fresh->presentationBinding : nullptr;
    // The population must be present, stable and bound to a project view; failing any of these
    // gives the same reason.
    if (!fresh || !fresh->stable || !binding) blocked.insert("project_view_binding_unavailable");
    const auto* observation = fresh && fresh->presentationObservation ? &*fresh->presentationObservation : nullptr;
    std::optional<bool> observed;
    if (!observation) {
        // The transport reason is added directly because checkTransport runs only in the other
        // branch, where an observation exists.
        blocked.insert({"mixer_visibility_unobserved", "transport_state_unobserved"});
    } else {
        observed = observation->mixerVisible;
        if (!observed) blocked.insert("mixer_visibility_unobserved");
        // Focus matters only if visibility will really change. Showing an already visible Mixer
        // passes without the qualification; hiding it needs a binding that has it.
        if (observed && *observed != desired && !(binding && binding->finalVisibilityFocusQualified))
            blocked.insert("workspace_focus_restoration_unavailable");
        // Applies to hiding a Mixer known to be visible. An unknown visibility does not compare
        // equal to true, so it raises only the unobserved reason above.
        if (!desired && observed == true && binding && SPO::heldElementIsObserved(*binding))
            blocked.insert("mixer_focus_would_be_retired");
        checkTransport(blocked);
    }
    checkProjectReference(blocked);
    work.planReasons.insert(blocked.begin(), blocked.end());
    json step = {{"id", "mixer_visibility"},
                 {"kind", "mixer_visibility"},
                 {"target_ref", effective.projectRef ? json(effective.projectRef->rawValue) : json(nullptr)},
                 {"before", {{"visible", closingOptionalBool(observed)}}},
                 {"after", {{"visible", desired}}},
                 {"dependencies", allStepIDsSorted()},
                 {"blocked_reasons", sortedReasons(blocked)},
                 {"required_invariants",
                  {"project_bound_view", "observed_stopped_non_recording", "conditional_inverse_visibility",
                   "menu_cleanup"}}};
    steps.push_back(std::move(step));
}

// Must come last: `executable` is taken from `planReasons`, and a reason added afterwards would
// not reach the document.
CanonicalRepairPlan PlanRun::seal() {
    // Asked only when nothing else blocks, so this reason always stands alone in the plan. It
    // keeps an otherwise clear plan from being executable without captured goals.
    if (work.planReasons.empty() && !goalsCaptured()) work.planReasons.insert("retained_goal_verification_unavailable");
    json findings = json::array();
    // Main output findings disappear as soon as any family is handled, even if only an input step
    // was planned. Send and input findings below depend on their own step or unchanged id alone.
    if (!adapterHandled)
        for (auto& value : jsonValue(assessment.findings)) findings.push_back(std::move(value));
    if (assessment.sendFindings && !sendStep && !unchangedSendID)
        for (auto& value : jsonValue(*assessment.sendFindings)) findings.push_back(std::move(value));
    if (assessment.inputFindings && !inputStep && !unchangedInputID)
        for (auto& value : jsonValue(*assessment.inputFindings)) findings.push_back(std::move(value));
    // The set merges buses from receivers, outputs and sends, so each is reported once in
    // ascending order: a receiver on 5, an output to 5 and a send to 3 give 3, 5.
    std::set<std::int64_t> buses;
    for (const auto& [bus, intent] : effective.receivers) buses.insert(bus);
    for (const auto& finding : assessment.findings)
        if (finding.expected.output == RoutingOutputClassification::bus && finding.expected.busNumber)
            buses.insert(*finding.expected.busNumber);
    if (assessment.sendFindings)
        for (const auto& finding : *assessment.sendFindings)
            if (finding.expected.destination.kind == IntentSend::Destination::Kind::bus)
                buses.insert(finding.expected.destination.bus);
    json approvedNames = json::array();
    for (const auto& name : names) approvedNames.push_back({{"target", name.target}, {"name", name.name}});
    json receiverQuestions = json::array();
    for (const auto& [bus, question] : work.receiverQuestions) receiverQuestions.push_back(question);
    // "approved_policy" holds the caller's JSON, not the `effective` policy the stages worked
    // with. "steps" and "preview" are copies of the same list, and "executable" is true only when
    // "reasons" is empty.
    json document = {{"schema", std::string(kRepairPlanSchema)},
                     {"read_only", true},
                     {"requires_plan_confirmation", true},
                     {"approved_names", approvedNames},
                     {"approved_policy", approvedPolicy},
                     {"baseline_snapshot_id", capture.captureID},
                     {"executable", work.planReasons.empty()},
                     {"findings", findings},
                     {"new_object_inventory", work.newObjects},
                     {"planning_options", options.jsonValue()},
                     {"steps", steps},
                     {"preview", steps},
                     {"questions", jsonValue(assessment.questions)},
                     {"reasons", sortedReasons(work.planReasons)},
                     {"receiver_questions", receiverQuestions},
                     {"unchanged_tasks", unchangedTasks}};
    // The key is omitted when no bus is involved, rather than written as an empty list; the
    // protected invariants below follow the same rule.
    if (!buses.empty()) {
        json observations = json::array();
        for (auto bus : buses)
            observations.push_back(
                existingReceiverObservation(bus, existing, trusted, graph, snapshotCurrent, request, capture));
        document["existing_receiver_observations"] = observations;
    }
    if (!replay.reads.empty()) {
        json invariants = json::array();
        for (const auto& read : replay.reads) invariants.push_back(read.jsonValue());
        document["protected_invariants"] = invariants;
    }
    // A bound generator replaces the random one, which lets a caller control the identifiers used
    // in sealing.
    const std::function<std::string()> uuid =
        environment.makeUUID ? environment.makeUUID : std::function<std::string()>(makeRandomUUIDString);
    // `document` is moved from here and must not be read afterwards. A sealing failure is turned
    // into an exception, so the caller gets either a sealed plan or none.
    auto plan = sealCanonicalRepairPlan(std::move(document), uuid);
    if (!plan) throw RepairPlanError(plan.error());
    return std::move(*plan);
}

} // namespace corvane::ProjectSessionAudit
