#pragma once

// What a verified plug-in operation reports when it cannot hold its editor window: the refusal for
// an Accessibility read that failed on the way (never taken for a missing window), the bounded
// census of Logic Pro's windows that goes under a resolution refusal, the refusal for an editor
// whose header names another plug-in, and the hint for a pop-up menu left open. Everything here
// only reads; nothing is pressed, focused or changed.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace VerifiedPluginChecks {

// At most this many windows, slider descriptions per window and direct children per matching
// window go into a census, so that a refusal stays cheap and small.
inline constexpr std::size_t kCensusWindowCap = 12;
inline constexpr std::size_t kCensusSliderCap = 8;
inline constexpr std::size_t kCensusChildCap = 24;

// "-25204", "malformed_children" or "malformed_attribute".
std::string readFailureDetail(const AXHelpers::AXStatusError& error);

// State C "window_identity_unresolved" naming the step (`stage`) whose read failed.
std::string pluginWindowReadFailureResult(const std::string& operation, const nlohmann::json& targetIdentity,
                                          const AXHelpers::AXStatusError& error, const std::string& stage);

// The census evidence a resolution refusal carries: the requested title and slider description,
// "opener_action_attempted" true and the first windows of Logic Pro's AXWindows.
nlohmann::json pluginWindowResolutionFailureResult(const std::string& requestedWindowTitle,
                                                   const std::string& requestedSliderDescription,
                                                   const AXLogicProElements::Runtime& runtime);

// One window's record; the extended keys only for a window titled exactly like the request.
nlohmann::json pluginWindowCandidateCensus(const AXElement& window, const std::string& requestedWindowTitle,
                                           const AXLogicProElements::Runtime& runtime, const AXElement& application);

// "role", "value", "title", "description" of one element as text ("" when unreadable).
nlohmann::json pluginWindowChildCensus(const AXElement& element, const AXHelpers::Runtime& ax);

// State C "plugin_window_plugin_mismatch": the window's header texts name no requested plug-in.
std::string pluginHeaderMismatchResult(const std::string& operation, const nlohmann::json& targetIdentity,
                                       const std::string& requestedPluginID,
                                       const std::vector<std::string>& observedTexts);

// Empty for a state that leaves no pop-up open; otherwise its evidence and a "recovery_hint".
nlohmann::json popupAcquisitionEvidence(const PopupMenuState& state);

// Adds to `payload` the keys of `evidence` that it does not set itself.
void addMissingKeys(nlohmann::json& payload, const nlohmann::json& evidence);

} // namespace VerifiedPluginChecks
} // namespace corvane
