#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

/// One operation with its policies as published texts.
struct OperationCatalogEntry {
    std::string id;
    std::string tool;
    std::string command;
    std::string mutability;
    std::string target;
    std::string confirmation;
    std::string verification;
    std::string retry;
    std::string deadline;
    std::string availability;
    std::vector<std::string> allowedParams;
    std::string capability;
    std::vector<std::string> dirtySections;
    std::optional<std::string> indexBinding;

    friend bool operator==(const OperationCatalogEntry&, const OperationCatalogEntry&) = default;
};

/// The published form of the whole operation table; rebuilt on every request.
struct OperationCatalogSnapshot {
    std::int64_t schemaVersion = 1;
    std::string generatedAt;
    std::int64_t operationCount = 0;
    std::vector<OperationCatalogEntry> operations;

    friend bool operator==(const OperationCatalogSnapshot&, const OperationCatalogSnapshot&) = default;
};

/// Every row, sorted by operation id, generated at `now`.
OperationCatalogSnapshot makeOperationCatalogSnapshot(Date now);

// JSON form: snake_case top-level keys, field names inside entries, "indexBinding" only when present.
// Decoding requires every other key with its JSON type and ignores unknown keys.
void to_json(nlohmann::json& j, const OperationCatalogEntry& entry);
void from_json(const nlohmann::json& j, OperationCatalogEntry& entry);
void to_json(nlohmann::json& j, const OperationCatalogSnapshot& snapshot);
void from_json(const nlohmann::json& j, OperationCatalogSnapshot& snapshot);

/// Parses a catalogue document; a missing key or wrong type is an error with its description.
std::expected<OperationCatalogSnapshot, std::string> decodeOperationCatalogSnapshot(std::string_view text);

} // namespace corvane
