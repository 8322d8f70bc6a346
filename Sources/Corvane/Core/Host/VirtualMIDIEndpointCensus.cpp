#include "Corvane/Core/Host/VirtualMIDIEndpointCensus.hpp"

#include <limits>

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
    // Each state writes only its own keys: an observed census its count and flag, an unknown one its
    // reason, whatever else the value holds.
    nlohmann::json j{{"state", std::string(rawValue(state))}};
    if (state == VirtualMIDIEndpointCensusState::observed) {
        if (endpointCount) j["endpoint_count"] = *endpointCount;
        if (hasForeignEndpoint) j["has_foreign_endpoint"] = *hasForeignEndpoint;
    } else if (reason) {
        j["reason"] = *reason;
    }
    return j;
}

std::expected<VirtualMIDIEndpointCensus, std::string> VirtualMIDIEndpointCensus::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string("portCensus: expected an object"));
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = value.find(key);
        return it == value.end() || it->is_null() ? nullptr : &*it;
    };
    std::optional<std::int64_t> count;
    std::optional<bool> foreign;
    std::optional<VirtualMIDIEndpointCensusState> state;
    if (const auto* found = member("endpoint_count")) {
        if (!found->is_number_integer())
            return std::unexpected(std::string("portCensus.endpoint_count: expected an integer"));
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(std::string("portCensus.endpoint_count: integer out of range"));
        count = found->get<std::int64_t>();
    }
    if (const auto* found = member("has_foreign_endpoint")) {
        if (!found->is_boolean())
            return std::unexpected(std::string("portCensus.has_foreign_endpoint: expected a boolean"));
        foreign = found->get<bool>();
    }
    if (const auto* found = member("state")) {
        if (!found->is_string()) return std::unexpected(std::string("portCensus.state: expected a string"));
        state = virtualMIDIEndpointCensusStateFromRaw(found->get<std::string>());
        if (!state) return std::unexpected("portCensus.state: unknown value \"" + found->get<std::string>() + "\"");
    }
    // An observed census is taken as read (its reason, if any, ignored); a record without a state that
    // still carries both the count and the flag was observed too. Anything else was not observed.
    if (state == VirtualMIDIEndpointCensusState::observed || (!state && count && foreign))
        return VirtualMIDIEndpointCensus{VirtualMIDIEndpointCensusState::observed, count, foreign, std::nullopt};
    std::string why = unobservedReason;
    if (const auto* found = member("reason")) {
        if (!found->is_string()) return std::unexpected(std::string("portCensus.reason: expected a string"));
        why = found->get<std::string>();
    }
    return unknown(std::move(why));
}

} // namespace corvane
