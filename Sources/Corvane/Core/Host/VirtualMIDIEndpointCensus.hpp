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

    /// "state", then "endpoint_count" and "has_foreign_endpoint" (observed) or "reason" (unknown), each
    /// only when present.
    nlohmann::json toJSON() const;
    /// Every key optional: an observed state, or no state with both count and flag, reads as observed
    /// (no reason); anything else reads as unknown with its reason or the default one.
    static std::expected<VirtualMIDIEndpointCensus, std::string> fromJSON(const nlohmann::json& value);
};

} // namespace corvane
