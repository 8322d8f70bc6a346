#include "Corvane/Core/Host/VirtualMIDIEndpointCensus.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::string_view rawValue(VirtualMIDIEndpointCensusState state) {
    return state == VirtualMIDIEndpointCensusState::observed ? "observed" : "unknown";
}

std::optional<VirtualMIDIEndpointCensusState> virtualMIDIEndpointCensusStateFromRaw(std::string_view raw) {
    if (raw == "observed") return VirtualMIDIEndpointCensusState::observed;
    if (raw == "unknown") return VirtualMIDIEndpointCensusState::unknown;
    return std::nullopt;
}

bool VirtualMIDIEndpointCensus::hasForeignConflict() const {
    return state == VirtualMIDIEndpointCensusState::observed && endpointCount && *endpointCount > 0 &&
           hasForeignEndpoint && *hasForeignEndpoint;
}

bool VirtualMIDIEndpointCensus::isComplete() const {
    return state == VirtualMIDIEndpointCensusState::observed && endpointCount && hasForeignEndpoint;
}

nlohmann::json VirtualMIDIEndpointCensus::toJSON() const {
    nlohmann::json j{{"state", std::string(rawValue(state))}};
    if (endpointCount) j["endpoint_count"] = *endpointCount;
    if (hasForeignEndpoint) j["has_foreign_endpoint"] = *hasForeignEndpoint;
    if (reason) j["reason"] = *reason;
    return j;
}

std::expected<VirtualMIDIEndpointCensus, std::string> VirtualMIDIEndpointCensus::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string("portCensus: expected an object"));
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = value.find(key);
        return it == value.end() || it->is_null() ? nullptr : &*it;
    };
    VirtualMIDIEndpointCensus census;
    census.endpointCount.reset();
    census.hasForeignEndpoint.reset();
    const auto* state = member("state");
    if (!state || !state->is_string()) return std::unexpected(std::string("portCensus.state: expected a string"));
    auto parsed = virtualMIDIEndpointCensusStateFromRaw(state->get<std::string>());
    if (!parsed) return std::unexpected("portCensus.state: unknown value \"" + state->get<std::string>() + "\"");
    census.state = *parsed;
    if (const auto* count = member("endpoint_count")) {
        if (!count->is_number_integer()) return std::unexpected(std::string("portCensus.endpoint_count: expected an integer"));
        census.endpointCount = count->get<std::int64_t>();
    }
    if (const auto* foreign = member("has_foreign_endpoint")) {
        if (!foreign->is_boolean()) return std::unexpected(std::string("portCensus.has_foreign_endpoint: expected a boolean"));
        census.hasForeignEndpoint = foreign->get<bool>();
    }
    if (const auto* reason = member("reason")) {
        if (!reason->is_string()) return std::unexpected(std::string("portCensus.reason: expected a string"));
        census.reason = reason->get<std::string>();
    }
    if (census.state != VirtualMIDIEndpointCensusState::observed) {
        // An unobserved census never claims counts.
        census.endpointCount.reset();
        census.hasForeignEndpoint.reset();
        if (!census.reason) census.reason = unobservedReason;
    }
    return census;
}

} // namespace corvane
