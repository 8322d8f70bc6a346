/*
 * Reads the present state of the EQ parameter a step addresses and compares a reading with the
 * wanted value. readSelectedEQState resolves the insert, calls the supplied reader, has
 * selectedEQAnswerReading examine the answer, and confirms afterwards that reference and project
 * still hold. The result keeps both the raw number and the host's display text, because
 * parameterStepComparison later picks one of them by the step's unit. A doubtful answer gives
 * nothing instead of a partial state.
 */
#include "Corvane/Sagas/Plugins/SelectedEQState.hpp"

#include <cmath>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

constexpr std::string_view selectedEQStatePluginID = "logic.stock.effect.channel_eq";
constexpr std::string_view selectedEQStateBand = "Peak 1";
constexpr std::string_view selectedEQStateRawUnit = "raw_ax_value";

bool selectedEQStateTextIs(const nlohmann::json& object, const char* key, std::string_view expected) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

bool selectedEQStateBooleanIs(const nlohmann::json& object, const char* key, bool expected) {
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>() == expected;
}

// Absent, or anything but the Boolean true.
bool selectedEQStateNotTrue(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || !(found->is_boolean() && found->get<bool>());
}

// Accepts integers and floating-point numbers, but not Booleans. Infinity and NaN are not filtered
// here; callers that care test for them.
std::optional<double> selectedEQStateNumber(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// The number a display shows in exactly `unit` ("1200 Hz"), or nothing.
std::optional<double> selectedEQStateDisplayed(const std::string& display, const std::string& unit) {
    auto parsed = SliderIncrementWalk::parseNumericPrefix(display);
    if (!parsed || !std::isfinite(parsed->first)) return std::nullopt;
    // Units are compared, not converted: a remainder of "kHz" does not match "Hz", so such a
    // display counts as unreadable.
    if (trimWhitespaceAndNewlines(parsed->second) != unit) return std::nullopt;
    return parsed->first;
}

std::optional<std::string> selectedEQStateParameterName(const SagaStep& step) {
    auto found = step.params.find("parameter");
    if (found == step.params.end() || !found->second.is_string()) return std::nullopt;
    return found->second.get<std::string>();
}

} // namespace

std::optional<SagaBoundInsert> resolveSelectedEQBinding(const SagaStep& step, const TargetRegistry& registry) {
    return resolveSagaInsertBinding(step, registry, selectedEQStatePluginID);
}

std::optional<std::pair<double, std::string>> selectedEQAnswerReading(const nlohmann::json& answer,
                                                                      const SagaBoundInsert& bound,
                                                                      const ChannelEQBandCatalog::Parameter& parameter,
                                                                      const std::string& parameterName) {
    if (!answer.is_object()) return std::nullopt;
    // The first four fields must be present with exactly these values. The last two are warnings
    // that refuse the answer only when they are true, so leaving them out is fine.
    if (!selectedEQStateTextIs(answer, "state", "A") || !selectedEQStateBooleanIs(answer, "complete", true) ||
        !selectedEQStateBooleanIs(answer, "write_attempted", false) ||
        !selectedEQStateTextIs(answer, "observation_scope", "current_insert_eight_band_raw_and_host_display") ||
        !selectedEQStateNotTrue(answer, "editor_cleanup_unobserved") ||
        !selectedEQStateNotTrue(answer, "plugin_view_left_changed"))
        return std::nullopt;

    auto identity = answer.find("target_identity");
    if (identity == answer.end() || !identity->is_object() || identity->empty()) return std::nullopt;
    // Indexes are compared as doubles, so 3 and 3.0 in the answer both match track 3.
    auto track = selectedEQStateNumber(*identity, "track_index");
    auto insert = selectedEQStateNumber(*identity, "insert");
    // Needs a binding with an insert index, as resolveSagaInsertBinding guarantees. It ties the
    // answer to the insert asked about, so a reading from another track or slot is not taken for
    // this one.
    if (!selectedEQStateTextIs(*identity, "plugin_id", selectedEQStatePluginID) || !track || !insert ||
        *track != static_cast<double>(bound.binding.descriptor.trackIndex) ||
        *insert != static_cast<double>(*bound.binding.pluginInsertIndex))
        return std::nullopt;

    auto bands = answer.find("bands");
    if (bands == answer.end() || !bands->is_array()) return std::nullopt;
    // Points into `answer` and stays valid because the answer is not changed. The loop runs to the
    // end even after a match, in order to notice a second one.
    const nlohmann::json* band = nullptr;
    for (const auto& entry : *bands) {
        // A single entry that is not an object voids the whole answer, even if the wanted band is
        // fine.
        if (!entry.is_object()) return std::nullopt;
        if (!selectedEQStateTextIs(entry, "name", selectedEQStateBand)) continue;
        if (band) return std::nullopt; // two bands of that name
        band = &entry;
    }
    if (!band) return std::nullopt;
    auto reading = band->find(parameterName);
    if (reading == band->end() || !reading->is_object()) return std::nullopt;

    // Both the raw value and its display must have been read; one without the other is not enough.
    if (!selectedEQStateTextIs(*reading, "read_status", "read") ||
        !selectedEQStateTextIs(*reading, "raw_unit", parameter.rawUnit) ||
        !selectedEQStateTextIs(*reading, "display_read_status", "read"))
        return std::nullopt;
    auto raw = selectedEQStateNumber(*reading, "observed_raw");
    // The finite test is needed beside the limits: NaN is neither below the lower nor above the
    // upper one and would pass both comparisons.
    if (!raw || !std::isfinite(*raw) || *raw < parameter.lower || *raw > parameter.upper) return std::nullopt;
    auto display = reading->find("observed_display");
    if (display == reading->end() || !display->is_string() || !parameter.displayUnit) return std::nullopt;
    const auto& text = display->get_ref<const std::string&>();
    // The display only has to be a number in the right unit. Its text is returned as it was read,
    // not the parsed number, and is not matched against the raw value.
    if (!selectedEQStateDisplayed(text, *parameter.displayUnit)) return std::nullopt;
    return std::pair{*raw, text};
}

std::optional<ObservedState> readSelectedEQState(const SagaStep& step, const TargetRegistry& registry,
                                                 const SelectedEQStateRead& read, Date now) {
    // Resolved before the read so that the answer can be checked against a known insert and
    // project; an empty reader is refused before it would be called.
    auto bound = resolveSelectedEQBinding(step, registry);
    if (!bound || !read) return std::nullopt;
    auto parameterName = selectedEQStateParameterName(step);
    if (!parameterName) return std::nullopt;
    auto parameter = ChannelEQBandCatalog::parameter(selectedEQStateBand, *parameterName);
    if (!parameter) return std::nullopt;

    const std::string reference = bound->binding.reference.rawValue;
    auto result = read(nlohmann::json{{"target_ref", reference}});
    // Answers nested deeper than the limit, like text that is not JSON, end without a state.
    auto answer = parseJSONWithDepthLimit(result.text, 64);
    if (!answer) return std::nullopt;
    auto reading = selectedEQAnswerReading(*answer, *bound, *parameter, *parameterName);
    if (!reading) return std::nullopt;

    // The binding and the project must be the ones the step was bound in on both sides of the read.
    if (!registry.resolveBinding(reference)) return std::nullopt;
    if (registry.currentProjectDescriptor() != std::optional<TargetDescriptor>(bound->project)) return std::nullopt;

    SagaReadEvidence evidence;
    evidence.readSource = SagaReadSource::axPluginParameter;
    evidence.provenance = SagaProvenance::liveIndependent;
    evidence.trackIndex = bound->binding.descriptor.trackIndex;
    evidence.field = parameter->id;
    // The raw number is the observed value; the host's text goes alongside it, so a step in the
    // display unit can still be compared.
    evidence.observed = reading->first;
    evidence.sampledAt = formatRecordDate(now);
    evidence.hostDisplay = reading->second;
    return ObservedState{reading->first, evidence.locator(), evidence};
}

SagaComparisonEvidence parameterStepComparison(const std::optional<ObservedState>& readback,
                                               const nlohmann::json& desired, const SagaStep& step) {
    std::optional<std::string> unit;
    if (auto found = step.params.find("unit"); found != step.params.end() && found->second.is_string())
        unit = found->second.get<std::string>();
    // Stays empty when the step has no unit, when there is no readback, or when the display does
    // not parse in that unit. The comparator is called even then and receives the empty value.
    std::optional<nlohmann::json> observed;
    // The step's unit picks the scale. A step in raw units uses the raw number; one in "Hz" with a
    // display of "1200 Hz" compares 1200 with the desired value.
    if (unit == std::optional<std::string>(selectedEQStateRawUnit)) {
        if (readback) observed = readback->value;
    } else if (unit && readback && readback->read && readback->read->hostDisplay) {
        if (auto shown = selectedEQStateDisplayed(*readback->read->hostDisplay, *unit)) observed = *shown;
    }
    auto evidence = SagaComparator::compareValues(observed, desired);
    // Recorded whatever the comparison gave, and left empty if the step named no unit.
    evidence.unit = unit;
    return evidence;
}

} // namespace corvane
