#pragma once

// The intent rig made ready for repair planning: the request asks for every domain the planner reads,
// the graph gains bus 5, an aux strip receiving bus 2 and a physical output, and a naming chain ties
// the Mixer strip "mix_A" to the header of Bass (one window, one document) so that a target given by
// that strip can be proven. Plans are built through the planner with a fixed UUID.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Session/RepairPlanning.hpp"
#include "Session/IntentAssessmentFixture.hpp"

namespace corvane::testing {

inline ProjectSessionAudit::IntentPolicy repairPolicy(nlohmann::json sections) {
    nlohmann::json document{{"schema", "corvane_repair_policy.v1"}, {"targets", nlohmann::json::array()}};
    for (auto& [key, value] : sections.items()) document[key] = value;
    auto parsed = ProjectSessionAudit::parseIntentPolicy(document);
    if (!parsed) {
        ADD_FAILURE() << ProjectSessionAudit::intentPolicyRejectionMessage(parsed.error());
        return {};
    }
    return *parsed;
}

struct RepairRig : IntentRig {
    SimScene scene;
    AXTrackBinding::Binding header = scene.bind(0);
    AXMixerStripBinding::Binding strip{header.window, scene.tree->createElement(9, "AXGroup"),
                                       scene.tree->createElement(9, "AXGroup"), header.document};
    SessionPopulationObservation::Request& request = report.request;
    ProjectSessionAudit::RepairPlanningEnvironment environment;

    RepairRig() {
        using SessionPopulationObservation::Domain;
        request.domains = {Domain::tracks, Domain::strips, Domain::associations, Domain::routing};
        graph.nodes.push_back(intentNode("bus.5", RoutingNodeKind::bus, 5));
        graph.nodes.push_back(intentNode("aux.1", RoutingNodeKind::aux, std::nullopt, "mix_aux"));
        graph.nodes.push_back(intentNode("out.1", RoutingNodeKind::output));
        graph.edges.push_back(routingEdge(RoutingEdgeKind::inputAssignment, "bus.2", "aux.1"));
        capture.project.filePath = SimScene::projectPath;
        capture.tracks[0].physicalBinding = header;
        capture.channelStrips[0].physicalBinding = strip;
        auto& fresh = report.fresh();
        fresh.project = capture.project;
        fresh.tracks = capture.tracks;
        fresh.strips = capture.channelStrips;
        fresh.uiEffects.restoration = "restored";
        fresh.selectionAssociations = {{header, strip, "held_selection"}};
        fresh.checkedOutputs.clear();
        fresh.checkedInputs.clear();
        environment.makeUUID = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
        environment.mutationSagaEnabled = [] { return true; };
        environment.operationRegistered = [](std::string_view, std::string_view) { return true; };
    }

    ProjectSessionAudit::CanonicalRepairPlan plan(const nlohmann::json& sections,
                                                  const std::vector<ProjectSessionAudit::ApprovedName>& names = {},
                                                  const ProjectSessionAudit::PlanningOptions& options = {},
                                                  bool current = true) {
        nlohmann::json value{{"schema", "corvane_repair_policy.v1"}, {"targets", nlohmann::json::array()}};
        for (auto& [key, member] : sections.items()) value[key] = member;
        return ProjectSessionAudit::buildCanonicalRepairPlan(repairPolicy(sections), value, names, capture, request,
                                                             current, options, graph, environment);
    }
    nlohmann::json document(const nlohmann::json& sections, const std::vector<ProjectSessionAudit::ApprovedName>& names = {},
                            const ProjectSessionAudit::PlanningOptions& options = {}, bool current = true) {
        return nlohmann::json::parse(plan(sections, names, options, current).json);
    }
};

// The plan's step of this id, or null.
inline nlohmann::json planStep(const nlohmann::json& plan, const std::string& id) {
    for (const auto& step : plan["steps"])
        if (step["id"] == id) return step;
    return nullptr;
}

inline bool planHasReason(const nlohmann::json& plan, const std::string& reason) {
    for (const auto& r : plan["reasons"])
        if (r == reason) return true;
    return false;
}

} // namespace corvane::testing
