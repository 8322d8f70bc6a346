/*
 * Turns what a saga step saw in Logic Pro into JSON and back, and compares a before-state with
 * what the plan expected. One table ties each read source to its raw text and its site name, so
 * writing, parsing and the locator draw on the same rows. An observed state holds a value and its
 * evidence text, plus an optional read record that is encoded and decoded as a nested object. The
 * keys written by each toJSON must match those read by its fromJSON, or a stored state no longer
 * loads.
 */
#include "Corvane/Sagas/Engine/ObservedState.hpp"

#include <array>
#include <utility>

#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"

namespace corvane {

namespace {

struct ObservedStateSourceRow {
    SagaReadSource source;
    std::string_view raw;
    std::string_view site;
};

// The raw text must be unique per row, since parsing returns the first match. Changing one makes
// JSON written earlier unreadable for that source.
constexpr std::array<ObservedStateSourceRow, 11> observedStateSourceRows{{
    {SagaReadSource::axTrackHeaderFader, "ax_track_header_fader", "header_fader"},
    {SagaReadSource::axTrackHeaderPan, "ax_track_header_pan", "header_pan"},
    {SagaReadSource::axTrackName, "ax_track_name", "track_name"},
    {SagaReadSource::axTrackOrder, "ax_track_order", "track_order"},
    {SagaReadSource::axOutputMenuCheckmark, "ax_output_menu_checkmark", "output_menu_checkmark"},
    {SagaReadSource::axInputMenuCheckmark, "ax_input_menu_checkmark", "input_menu_checkmark"},
    {SagaReadSource::axSendMenuCheckmark, "ax_send_menu_checkmark", "send_menu_checkmark"},
    {SagaReadSource::axSendSlotFootprint, "ax_send_slot_footprint", "send_slot_footprint"},
    {SagaReadSource::axTrackToggle, "ax_track_toggle", "track_toggle"},
    {SagaReadSource::axProjectMixerVisibility, "ax_project_mixer_visibility", "mixer_visibility"},
    {SagaReadSource::axPluginParameter, "ax_plugin_parameter", "plugin_parameter"},
}};

const ObservedStateSourceRow& observedStateSourceRow(SagaReadSource source) {
    for (const auto& row : observedStateSourceRows)
        if (row.source == source) return row;
    // A source without a row falls through to the last one, the plugin parameter, and would be
    // read back as that. A new enumerator therefore needs its own row, and the row order matters
    // here.
    return observedStateSourceRows.back();
}

} // namespace

std::string_view rawValue(SagaReadSource source) { return observedStateSourceRow(source).raw; }

std::string_view siteName(SagaReadSource source) { return observedStateSourceRow(source).site; }

std::optional<SagaReadSource> sagaReadSourceFromRaw(std::string_view raw) {
    for (const auto& row : observedStateSourceRows)
        if (row.raw == raw) return row.source;
    return std::nullopt;
}

std::string_view rawValue(SagaProvenance) { return "live_independent"; }

// Any text other than the single known provenance gives nothing, so no other origin can pass as a
// live independent read.
std::optional<SagaProvenance> sagaProvenanceFromRaw(std::string_view raw) {
    if (raw == "live_independent") return SagaProvenance::liveIndependent;
    return std::nullopt;
}

// A track index takes precedence over the project reference. Index 3, field "volume" and the
// header fader source give "ax_live tracks[3].volume (header_fader)"; with neither index nor
// reference the scope becomes "ax_live project[unobserved]".
std::string SagaReadEvidence::locator() const {
    std::string scope = trackIndex ? "ax_live tracks[" + std::to_string(*trackIndex)
                                   : "ax_live project[" + projectReference.value_or("unobserved");
    return scope + "]." + field + " (" + std::string(siteName(readSource)) + ")";
}

nlohmann::json SagaReadEvidence::toJSON() const {
    nlohmann::json object{{"read_source", std::string(rawValue(readSource))},
                          {"provenance", std::string(rawValue(provenance))},
                          {"field", field},
                          {"observed", observed},
                          {"sampled_at", sampledAt}};
    putOptional(object, "track_index", trackIndex);
    putOptional(object, "project_ref", projectReference);
    putOptional(object, "host_display", hostDisplay);
    return object;
}

std::expected<SagaReadEvidence, SagaDecodeError> SagaReadEvidence::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    SagaReadEvidence decoded;
    decoded.readSource = reader.enumeration("read_source", &sagaReadSourceFromRaw);
    decoded.provenance = reader.enumeration("provenance", &sagaProvenanceFromRaw);
    decoded.trackIndex = reader.optionalInteger("track_index");
    decoded.projectReference = reader.optionalText("project_ref");
    decoded.field = reader.text("field");
    decoded.observed = reader.value("observed");
    decoded.sampledAt = reader.text("sampled_at");
    decoded.hostDisplay = reader.optionalText("host_display");
    // The reads above are not checked one by one; finish decides whether the caller gets the
    // record or an error.
    return reader.finish(std::move(decoded));
}

nlohmann::json ObservedState::toJSON() const {
    nlohmann::json object{{"value", value}, {"evidence", evidence}};
    // The key is left out when there was no read, rather than written as null.
    if (read) object["read"] = read->toJSON();
    return object;
}

std::expected<ObservedState, SagaDecodeError> ObservedState::fromJSON(const nlohmann::json& json) {
    SagaJSONReader reader(json);
    ObservedState decoded;
    decoded.value = reader.value("value");
    decoded.evidence = reader.text("evidence");
    decoded.read = reader.optionalRecord<SagaReadEvidence>("read");
    return reader.finish(std::move(decoded));
}

// Fails closed: a missing before-state or a step without "expected_before" counts as no match,
// just like a differing value.
bool beforeStateMatchesExpected(const std::optional<ObservedState>& beforeState, const SagaStep& step) {
    if (!beforeState) return false;
    auto expected = step.params.find("expected_before");
    return expected != step.params.end() && exactValuesEqual(beforeState->value, expected->second);
}

} // namespace corvane
