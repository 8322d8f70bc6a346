/*
 * Produces a sorted, text-only listing of the operation table and converts it to and from JSON.
 * makeOperationCatalogSnapshot flattens each table row into strings, and the to_json and from_json
 * pairs are the hooks that nlohmann::json finds by argument-dependent lookup.
 * decodeOperationCatalogSnapshot drives the reading half, where the require helpers throw on a bad
 * shape and the exception ends up as an error text.
 */
#include "Corvane/Core/Registry/OperationCatalog.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

namespace {

using nlohmann::json;

// Throws the library's own exception types, so the single catch in decodeOperationCatalogSnapshot
// handles these failures along with parse errors. The result refers into j and must not outlive
// it.
const json& requireMember(const json& j, const char* key) {
    if (!j.is_object()) throw json::type_error::create(302, "expected an object", &j);
    auto it = j.find(key);
    if (it == j.end()) throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    return *it;
}

std::string requireString(const json& j, const char* key) {
    const auto& value = requireMember(j, key);
    if (!value.is_string()) throw json::type_error::create(302, std::string("'") + key + "' must be a string", &value);
    return value.get<std::string>();
}

std::int64_t requireInteger(const json& j, const char* key) {
    const auto& value = requireMember(j, key);
    // The test goes by how the number was parsed, so 2 passes and 2.0 is refused instead of being
    // rounded.
    if (!value.is_number_integer()) {
        throw json::type_error::create(302, std::string("'") + key + "' must be an integer", &value);
    }
    return value.get<std::int64_t>();
}

std::vector<std::string> requireStrings(const json& j, const char* key) {
    const auto& value = requireMember(j, key);
    if (!value.is_array()) throw json::type_error::create(302, std::string("'") + key + "' must be an array", &value);
    std::vector<std::string> out;
    // One element of another type rejects the whole list; an empty array is valid and gives an
    // empty vector.
    for (const auto& element : value) {
        if (!element.is_string()) {
            throw json::type_error::create(302, std::string("'") + key + "' must hold strings", &element);
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace

OperationCatalogSnapshot makeOperationCatalogSnapshot(Date now) {
    std::vector<const OperationSpec*> rows;
    // Sorting pointers leaves the table in its own order and avoids copying rows. The rows must
    // stay in place until the entries are built.
    for (const auto& row : OperationRegistry::specs()) rows.push_back(&row);
    // Orders by the text of the id, not by enum value, so reordering the enum does not reorder the
    // listing. Rows with equal text would keep their table order.
    std::ranges::stable_sort(rows, [](const OperationSpec* a, const OperationSpec* b) { return rawValue(a->id) < rawValue(b->id); });

    OperationCatalogSnapshot snapshot;
    snapshot.generatedAt = formatISO8601Fractional(now);
    for (const auto* row : rows) {
        OperationCatalogEntry entry{
            .id = std::string(rawValue(row->id)),
            .tool = std::string(rawValue(row->tool)),
            .command = row->command,
            .mutability = std::string(rawValue(row->mutability)),
            .target = std::string(rawValue(row->target)),
            .confirmation = std::string(rawValue(row->confirmation)),
            .verification = std::string(rawValue(row->verification)),
            .retry = std::string(rawValue(row->retry)),
            .deadline = std::string(rawValue(row->deadline)),
            .availability = std::string(rawValue(row->availability)),
            .allowedParams = {row->allowedParams.begin(), row->allowedParams.end()},
            .capability = row->capability.rawValue,
            .dirtySections = {},
            .indexBinding = std::nullopt,
        };
        for (auto section : row->dirtySections) entry.dirtySections.emplace_back(rawValue(section));
        // Sorted as text, so the output does not depend on the order in which the row holds its
        // sections.
        std::ranges::sort(entry.dirtySections);
        if (row->indexBinding) entry.indexBinding = std::string(rawValue(*row->indexBinding));
        snapshot.operations.push_back(std::move(entry));
    }
    // Counted from the finished list, so the number and the list agree.
    snapshot.operationCount = static_cast<std::int64_t>(snapshot.operations.size());
    return snapshot;
}

void to_json(json& j, const OperationCatalogEntry& entry) {
    j = json{
        {"id", entry.id},
        {"tool", entry.tool},
        {"command", entry.command},
        {"mutability", entry.mutability},
        {"target", entry.target},
        {"confirmation", entry.confirmation},
        {"verification", entry.verification},
        {"retry", entry.retry},
        {"deadline", entry.deadline},
        {"availability", entry.availability},
        {"allowedParams", entry.allowedParams},
        {"capability", entry.capability},
        {"dirtySections", entry.dirtySections},
    };
    // An entry without a binding has no such key at all, rather than a null; from_json accepts
    // both forms.
    if (entry.indexBinding) j["indexBinding"] = *entry.indexBinding;
}

// Fills the entry member by member, so a throw partway leaves the earlier members already
// replaced. Except for "indexBinding", every key is required, and unknown keys are ignored.
void from_json(const json& j, OperationCatalogEntry& entry) {
    entry.id = requireString(j, "id");
    entry.tool = requireString(j, "tool");
    entry.command = requireString(j, "command");
    entry.mutability = requireString(j, "mutability");
    entry.target = requireString(j, "target");
    entry.confirmation = requireString(j, "confirmation");
    entry.verification = requireString(j, "verification");
    entry.retry = requireString(j, "retry");
    entry.deadline = requireString(j, "deadline");
    entry.availability = requireString(j, "availability");
    entry.allowedParams = requireStrings(j, "allowedParams");
    entry.capability = requireString(j, "capability");
    entry.dirtySections = requireStrings(j, "dirtySections");
    // Clears a value left from earlier use, since the key may be absent from the input.
    entry.indexBinding.reset();
    if (auto it = j.find("indexBinding"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) throw json::type_error::create(302, "'indexBinding' must be a string", &*it);
        entry.indexBinding = it->get<std::string>();
    }
}

void to_json(json& j, const OperationCatalogSnapshot& snapshot) {
    j = json{
        {"schema_version", snapshot.schemaVersion},
        {"generated_at", snapshot.generatedAt},
        {"operation_count", snapshot.operationCount},
        {"operations", snapshot.operations},
    };
}

// The version and the count are kept as written in the text; neither is compared with anything
// here.
void from_json(const json& j, OperationCatalogSnapshot& snapshot) {
    snapshot.schemaVersion = requireInteger(j, "schema_version");
    snapshot.generatedAt = requireString(j, "generated_at");
    snapshot.operationCount = requireInteger(j, "operation_count");
    const auto& operations = requireMember(j, "operations");
    if (!operations.is_array()) throw json::type_error::create(302, "'operations' must be an array", &operations);
    // Without this, decoding into a snapshot that already holds entries would append to them.
    snapshot.operations.clear();
    for (const auto& element : operations) snapshot.operations.push_back(element.get<OperationCatalogEntry>());
}

// Malformed text and wrong shapes both come back as the library's message in the error. Exceptions
// of other kinds, such as a failed allocation, still reach the caller.
std::expected<OperationCatalogSnapshot, std::string> decodeOperationCatalogSnapshot(std::string_view text) {
    try {
        return json::parse(text).get<OperationCatalogSnapshot>();
    } catch (const json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

} // namespace corvane
