#pragma once

// The working state of one planning run, shared by its two halves (the routing families, then names,
// sort, visibility and the document). Everything lives for one call; nothing is shared.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane::ProjectSessionAudit {

struct PlanRun {
    PlanRun(const IntentPolicy& policy, const nlohmann::json& approvedPolicy, const std::vector<ApprovedName>& names,
            const SessionPopulationObservation::Capture& capture, const SessionPopulationObservation::Request& request,
            bool snapshotCurrent, const PlanningOptions& options, RoutingGraph::Graph graph,
            const RepairPlanningEnvironment& environment)
        : policy(policy), approvedPolicy(approvedPolicy), names(names), capture(capture), request(request),
          snapshotCurrent(snapshotCurrent), options(options), graph(std::move(graph)), environment(environment) {}

    const IntentPolicy& policy;
    const nlohmann::json& approvedPolicy;
    const std::vector<ApprovedName>& names;
    const SessionPopulationObservation::Capture& capture;
    const SessionPopulationObservation::Request& request;
    bool snapshotCurrent = false;
    const PlanningOptions& options;
    RoutingGraph::Graph graph;
    const RepairPlanningEnvironment& environment;

    IntentPolicy effective;
    std::map<std::string, std::string> namingReasons;
    IntentAssessment assessment;
    std::optional<nlohmann::json> outputStep, sendStep, inputStep;
    std::optional<std::string> unchangedSendID, unchangedInputID;
    ReceiverObservations existing;
    bool adapterHandled = false;
    bool exempt = false;
    bool trusted = false;
    bool referencesUsable = false;

    RepairPlanWork work;
    ReasonSet routingReasons;
    RoutingReplay replay;
    std::vector<nlohmann::json> steps;
    std::vector<std::string> unchangedTasks;
    std::vector<std::string> routingStepIDs;

    void prepare();
    void planLevelChecks();
    void planReceivers();
    void planInputs();
    void planMainOutputs();
    void planSends();
    void planNames();
    void planTrackSort();
    void planMixerVisibility();
    CanonicalRepairPlan seal();

    bool sagaEnabled() const;
    bool registered(std::string_view tool, std::string_view command) const;
    bool goalsCaptured() const;
    bool routingRequested() const;

    struct BusDependency {
        ReasonSet proposalReasons;
        nlohmann::json dependencies;
    };
    // The receiver rule of a step to `bus` (none: no bus): its reasons join `blocked`.
    BusDependency busDependency(std::optional<std::int64_t> bus, ReasonSet& blocked);
    // The project reference and transport checks of the presentation steps.
    void checkProjectReference(ReasonSet& blocked) const;
    void checkTransport(ReasonSet& blocked) const;
    // The "id" of every step so far, sorted.
    nlohmann::json allStepIDsSorted() const;
};

} // namespace corvane::ProjectSessionAudit
