#pragma once

// The evidence payloads every verified plug-in operation answers with: one schema-2 result text
// per request, its body the keys the steps assembled. The shared refusals live here so that every
// operation words them alike.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

namespace HonestContract {
enum class FailureError;
}

namespace VerifiedPluginPayloads {

// A result text and its failure flag.
using TextResult = std::pair<std::string, bool>;

// The cleanup evidence a replacing failure keeps from the result it replaces: every "plugin_view_"
// key and these.
bool isCarriedCleanupKey(std::string_view key);

// The refusal answered when an acquired window, slot, slider or context identity no longer holds:
// "window_identity_unresolved", nothing sent to a parameter, not safe to retry. The acquisition's
// window-resolution evidence goes under the payload (the payload's own keys win).
std::string windowRefusal(const std::string& operation, const nlohmann::json& targetIdentity,
                          const std::string& observed, const nlohmann::json& resolutionEvidence);

} // namespace VerifiedPluginPayloads

} // namespace corvane
