#pragma once

// What a saga observed in Logic Pro: the value, where it was seen, and the structured evidence of the
// live read that produced it. Plain values.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

/// Which kind of interface element a saga read.
enum class SagaReadSource {
    axTrackHeaderFader,
    axTrackHeaderPan,
    axTrackName,
    axTrackOrder,
    axOutputMenuCheckmark,
    axInputMenuCheckmark,
    axSendMenuCheckmark,
    axSendSlotFootprint,
    axTrackToggle,
    axProjectMixerVisibility,
    axPluginParameter,
};

/// "ax_track_header_fader" and so on: the texts documents and evidence show.
std::string_view rawValue(SagaReadSource source);
std::optional<SagaReadSource> sagaReadSourceFromRaw(std::string_view raw);
/// The short site name a locator shows ("header_fader", "plugin_parameter", ...).
std::string_view siteName(SagaReadSource source);

/// How a read relates to the write it checks; a live read independent of that write is the only kind.
enum class SagaProvenance { liveIndependent };

std::string_view rawValue(SagaProvenance provenance);
std::optional<SagaProvenance> sagaProvenanceFromRaw(std::string_view raw);

struct SagaReadEvidence {
    SagaReadSource readSource{};
    SagaProvenance provenance = SagaProvenance::liveIndependent;
    std::optional<std::int64_t> trackIndex;
    std::optional<std::string> projectReference;
    std::string field;
    nlohmann::json observed;
    std::string sampledAt;
    std::optional<std::string> hostDisplay;

    /// "ax_live tracks[3].volume (header_fader)"; without a track, "ax_live project[<reference or
    /// unobserved>]." and so on. A track index wins over a project reference.
    std::string locator() const;

    /// The one record with snake_case keys: "read_source", "provenance", "track_index", "project_ref",
    /// "field", "observed", "sampled_at", "host_display".
    nlohmann::json toJSON() const;
    static std::expected<SagaReadEvidence, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const SagaReadEvidence&, const SagaReadEvidence&) = default;
};

struct ObservedState {
    nlohmann::json value;
    /// Where and how the value was observed (the read's locator when there is one).
    std::string evidence;
    std::optional<SagaReadEvidence> read;

    /// {"value", "evidence", "read" when present}.
    nlohmann::json toJSON() const;
    static std::expected<ObservedState, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const ObservedState&, const ObservedState&) = default;
};

/// Whether a captured before-state is exactly the step's "expected_before" (the comparator's exact
/// rule); false when either is absent.
bool beforeStateMatchesExpected(const std::optional<ObservedState>& beforeState, const SagaStep& step);

} // namespace corvane
