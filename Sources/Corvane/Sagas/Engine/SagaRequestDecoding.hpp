#pragma once

// The strict reading of a saga request's params: the plan of saga_preflight and saga_execute, the key
// of saga_status and saga_cancel. Every object is tested for unknown keys, every value for its kind and
// size, and the first violation refuses the whole request with one message naming its path. Nothing is
// coerced but a step's selected parameters (a volume or pan value becomes a double, the plug-in and
// Channel EQ workflows normalise theirs). Pure: a refusal resolves, reads and records nothing.

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

namespace SagaRequestLimits {
inline constexpr std::size_t maxSteps = 16;
inline constexpr std::size_t maxKeyBytes = 256;
inline constexpr std::size_t maxTargetRefBytes = 256;
inline constexpr std::size_t maxValueParameterBytes = 64;
inline constexpr std::size_t maxEncodedParamsBytes = 4096;
inline constexpr int maxDepth = 4;
inline constexpr std::size_t maxStringBytes = 4096;
inline constexpr std::size_t maxContainerEntries = 32;
inline constexpr std::size_t maxObjectKeyBytes = 128;
inline constexpr std::size_t maxNameCharacters = 128;
} // namespace SagaRequestLimits

/// A plan from {"steps", "idempotency_key", "confirmed_plan_hash"}: the key kept exactly as given, the
/// canonical fields absent. A confirmed plan hash is accepted only for a plan of a confirmed workflow;
/// its value is compared by the caller.
std::expected<SagaPlan, SagaWireError> decodeSagaPlanRequest(const nlohmann::json& params);

/// The key of {"idempotency_key"}, exactly as given.
std::expected<std::string, SagaWireError> decodeIdempotencyKeyRequest(const nlohmann::json& params);

/// One step object at `index` of the plan.
std::expected<SagaStep, SagaWireError> decodeSagaStep(const nlohmann::json& step, std::size_t index);

/// The limits on a step's params (the params object itself at depth 0); the message is `path` with
/// the violated limit's suffix.
std::expected<void, SagaWireError> validateSagaValueLimits(const nlohmann::json& value, int depth,
                                                           const std::string& path);

/// The params of the reversible operations checked and normalised; those of the two plug-in workflows
/// through their own checks; any other operation's unchanged.
std::expected<SagaParams, SagaWireError> normalizeSagaStepParams(const SagaParams& params, OperationID operation,
                                                                 std::size_t index);

/// "<context> contains unknown keys: a, b" with the keys outside `allowed` in code-point order.
std::expected<void, SagaWireError> rejectUnknownKeys(const nlohmann::json& object, const std::set<std::string>& allowed,
                                                     std::string_view context);

/// The member's text unchanged, when it is a text that is not blank and has at most 256 UTF-8 bytes.
std::expected<std::string, SagaWireError> decodeRequiredKeyString(const nlohmann::json* member,
                                                                  std::string_view keyName);

} // namespace corvane
