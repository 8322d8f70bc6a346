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

    static VirtualMIDIEndpointCensus observed(std::int64_t count, bool foreign) {
        return {VirtualMIDIEndpointCensusState::observed, count, foreign, std::nullopt};
    }
    static VirtualMIDIEndpointCensus unknown(std::string reason) {
        return {VirtualMIDIEndpointCensusState::unknown, std::nullopt, std::nullopt, std::move(reason)};
    }
    /// Another process's endpoint of the name was seen.
    bool hasForeignConflict() const;
    /// Observed with both the count and the flag: the only census a creation may go on with.
    bool isComplete() const;

    static constexpr const char* unobservedReason = "CoreMIDI endpoint census was not observed";

    /// Keys "state", "endpoint_count", "has_foreign_endpoint", "reason"; only present values are written.
    nlohmann::json toJSON() const;
    /// Counts are kept only for an observed census; a census that is not observed always has a reason.
    static std::expected<VirtualMIDIEndpointCensus, std::string> fromJSON(const nlohmann::json& value);
};

} // namespace corvane
