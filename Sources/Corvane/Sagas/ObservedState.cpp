/*
 * Translates read sources and provenance to and from their text and builds the locator that says
 * where a value was read. One table serves the source lookups in both directions, so the text
 * written for a source is the text that reads back to it. Text that matches no entry gives
 * nothing.
 */
#include "Corvane/Sagas/ObservedState.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

struct ObservedStateSourceRow {
    SagaReadSource source;
    std::string_view raw;
    std::string_view site;
};

// The size is written out, so it must be raised with each new row; a size above the number of rows
// would leave blank entries.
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
    // A source without a row gets the last one, so row order matters here.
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

// The argument is ignored because one text stands for the provenance.
std::string_view rawValue(SagaProvenance) { return "live_independent"; }

std::optional<SagaProvenance> sagaProvenanceFromRaw(std::string_view raw) {
    if (raw == "live_independent") return SagaProvenance::liveIndependent;
    return std::nullopt;
}

std::string SagaReadEvidence::locator() const {
    std::string scope = trackIndex ? "ax_live tracks[" + std::to_string(*trackIndex)
                                   : "ax_live project[" + projectReference.value_or("unobserved");
    return scope + "]." + field + " (" + std::string(siteName(readSource)) + ")";
}

} // namespace corvane
