#pragma once

// Builds the dry-run session plan for one prompt: parses it, plans sections, chords and tracks,
// proposes the reads and calls a client could make afterwards, declines what the planner does not do,
// and checks its own proposals against the public tool surface. Nothing is executed or stored.

#include "Corvane/Resources/Workflow/SessionPlan.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

SessionPlan buildSessionPlan(std::string_view prompt);

/// Against the server's registration tables.
SessionInstrumentCatalogStatus instrumentCatalogStatus();
/// Against the given sets of static resource URIs and templates.
SessionInstrumentCatalogStatus instrumentCatalogStatus(const std::set<std::string>& servable,
                                                       const std::set<std::string>& templates);
/// `catalogStatus` decides the track suggestions' source and the plan's status.
SessionPlan buildSessionPlan(std::string_view prompt, const SessionInstrumentCatalogStatus& catalogStatus);

std::vector<SessionUnsupportedStep> thirdPartyUnsupportedSteps(std::string_view lowercasedPrompt);
std::vector<SessionPlanWorkflowStep> planSessionWorkflowSteps(const SessionParsedIntent& intent,
                                                              const std::vector<SessionTrackPlan>& tracks);
SessionToolSurfaceValidation validateToolSurface(const std::vector<SessionPlanWorkflowStep>& steps);
std::vector<SessionPlanConfirmation> planRequiredConfirmations(const std::vector<SessionPlanWorkflowStep>& steps);

/// The declined operation with its fixed texts ("execute_plan", "automatic_preset_loading",
/// "third_party_plugin_or_instrument", "direct_chord_track_edit", "empty_prompt").
SessionUnsupportedStep declinedOperation(std::string_view operation);

} // namespace corvane
