#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Core/ToolResult.hpp"

/// Whether a track operation that names its track by a bare index may go on. A bare index is an
/// unproven ordinal; depending on the operation's index binding it is refused, or must first be
/// corroborated against the live track names through "expected_name". Every refusal is made before
/// anything is written ("write_attempted": false). Nothing means the request may go on.
namespace corvane::TrackTargetBinding {

/// Refuses "target_ref" combined with an expected name under `corroborated`.
std::optional<ToolResult> checkSingleTargetBinding(std::optional<IndexBindingPolicy> policy, const std::string& operation,
                                                   const nlohmann::json& params);

std::optional<ToolResult> enforceIndexBindingPolicy(std::optional<IndexBindingPolicy> policy, const std::string& operation,
                                                    const nlohmann::json& params, std::int64_t requestedIndex,
                                                    const std::optional<HandlerDependencies::LiveTrackNames>& liveNames);

std::optional<ToolResult> corroborateIndexBinding(const std::string& operation, std::int64_t requestedIndex,
                                                  const std::string& expectedName,
                                                  const std::optional<HandlerDependencies::LiveTrackNames>& liveNames);

ToolResult indexIdentityMismatchResult(const std::string& operation, std::int64_t requestedIndex,
                                       const std::string& expectedName, const std::optional<std::string>& observedName,
                                       const std::string& reason);

/// The trimmed "expected_name" when it is a non-blank string.
std::optional<std::string> expectedName(const nlohmann::json& params);

/// Exact equality of canonically equivalent (NFC) texts.
bool namesEqual(const std::string& a, const std::string& b);

} // namespace corvane::TrackTargetBinding
