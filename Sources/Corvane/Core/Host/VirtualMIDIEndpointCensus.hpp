#pragma once

// How many virtual MIDI endpoints carry one port name, and whether one of them belongs to another
// process. The Mackie Control connection record carries it; a census that could not be taken says
// why instead of claiming a count.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

enum class VirtualMIDIEndpointCensusState { observed, unknown };

std::string_view rawValue(VirtualMIDIEndpointCensusState state);
std::optional<VirtualMIDIEndpointCensusState> virtualMIDIEndpointCensusStateFromRaw(std::string_view raw);

struct VirtualMIDIEndpointCensus {
    VirtualMIDIEndpointCensusState state = VirtualMIDIEndpointCensusState::observed;
    std::optional<std::int64_t> endpointCount = 0;
    std::optional<bool> hasForeignEndpoint = false;
    std::optional<std::string> reason;

    bool operator==(const VirtualMIDIEndpointCensus&) const = default;

    static constexpr const char* unobservedReason = "CoreMIDI endpoint census was not observed";

    /// Keys "state", "endpoint_count", "has_foreign_endpoint", "reason"; only present values are written.
    nlohmann::json toJSON() const;
    /// Counts are kept only for an observed census; a census that is not observed always has a reason.
    static std::expected<VirtualMIDIEndpointCensus, std::string> fromJSON(const nlohmann::json& value);
};

} // namespace corvane
