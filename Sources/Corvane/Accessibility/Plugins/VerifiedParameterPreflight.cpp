/*
 * Decides whether a requested plug-in parameter can be written and works out what the write should
 * aim at, without touching a window. The caller's names become catalogue keys, the keys find the
 * parameter's metadata, and that metadata then decides about capability, value, unit and range.
 * The first failed step returns an encoded refusal as a string; success returns a
 * ResolvedVerifiedParameter. Later steps rely on earlier ones: the range test needs the matched
 * unit, and the walk target needs both. Channel EQ bands take the same path and differ in how
 * names are resolved and in having to state a unit.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterPreflight.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Channels/ScripterChannel.hpp"
#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using json = nlohmann::json;

namespace {

constexpr const char* kChannelEQID = "logic.stock.effect.channel_eq";
// This text and the checkbox one below are compared exactly with the catalogue's write method, so
// a changed spelling on either side would silently skip the rules tied to it.
constexpr const char* kSliderWalk = "ax_slider_increment_walk";
constexpr const char* kCheckboxPress = "ax_controls_view_checkbox_press";

std::string lowercased(std::string_view text) { return CatalogText::lowercased(text); }

// Units are spelt as the catalogue spells them; a caller's "db" or "HZ" still names the same unit.
bool sameUnit(std::string_view a, std::string_view b) { return lowercased(a) == lowercased(b); }

// Absent and empty count alike, but text made of spaces does not count as blank.
bool isBlank(const std::optional<std::string>& text) { return !text || text->empty(); }

// The separator goes before each item except the first, so "dB" and "%" give "dB, %", and an empty
// list gives empty text.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text;
}

// Used before anything has been attempted on the plug-in. Retrying is ruled out because the
// obstacle lies in the parameter's catalogue entry, which a repeated request would meet again.
std::string capabilityRefusal(FailureError error, const std::string& operation, const json& targetIdentity,
                              const std::string& alias, const std::string& attempted, const std::string& observed) {
    return HonestContract::encodeFailureV2(error, {{"operation", operation},
                                                   {"target_identity", targetIdentity},
                                                   {"param", alias},
                                                   {"what_was_attempted", attempted},
                                                   {"what_was_observed", observed},
                                                   {"safe_to_retry", false},
                                                   {"write_attempted", false}});
}

} // namespace

// For Channel EQ the identity field holds a band name, so the plug-in id comes from the constant
// and the band is reported under its own key. Other requests show the name as the caller wrote it,
// before any alias is resolved.
json requestedPluginIdentity(const RequestedVerifiedParameter& requested) {
    if (!requested.isChannelEQ) return {{"plugin_id_requested", requested.identity}};
    return {{"plugin_id_requested", kChannelEQID},
            {"band_requested", requested.identity},
            {"parameter_requested", requested.parameter}};
}

// Whole numbers lose their decimal point: 3.0 gives "3" and -0.0 gives "0", while 2.5 stays "2.5".
// The text becomes part of the walk's display target, so its form matters beyond messages.
std::string formatParameterNumber(double value) {
    // 2^63: the first integral double past the signed 64-bit range.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double outside the signed 64-bit range is undefined, hence the bounds before
    // the cast. The lower one is inclusive because -2^63 still fits, the upper one strict because
    // 2^63 does not. Infinity and NaN fail the first test.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -limit && value < limit)
        return std::to_string(static_cast<std::int64_t>(value));
    // Shortest round-trip digits; past the integer range that means an exponent, never 19 digits.
    std::array<char, 64> buffer{};
    // A value such as 1e20 fails the integer test above and comes out here as "1e+20".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general);
    if (ec != std::errc()) return shortestNumberText(value);
    return std::string(buffer.data(), end);
}

// Returns either a refusal string or the resolved parameter. The identity passed in is used only
// while the plug-in name is still unresolved; later refusals use one built from the catalogue id.
VerifiedParameterResolution preflightVerifiedParameter(const PreflightRequest& request,
                                                       const StockPluginEntryLookup& lookup,
                                                       const ParameterAliasResolver& resolveAlias,
                                                       const json& requestedTargetIdentity) {
    const auto& requested = request.requested;
    const std::string& operation = request.operation;
    const double value = request.value;

    // 1. Names to catalogue keys.
    std::string pluginID, key, alias;
    if (requested.isChannelEQ) {
        // Band and parameter names are looked up as a pair, so a valid parameter name under an
        // unknown band is refused too.
        auto band = ChannelEQBandCatalog::parameter(requested.identity, requested.parameter);
        if (!band)
            return AccessibilityChannel::invalidParameterFailure(
                operation, "unknown Channel EQ band/parameter name '" + requested.identity + "' / '" +
                               requested.parameter + "'");
        pluginID = kChannelEQID;
        key = band->id;
        alias = requested.identity + " " + requested.parameter;
    } else {
        auto id = stockPluginIDForAlias(requested.identity);
        if (!id)
            return HonestContract::encodeFailureV2(
                FailureError::unknownPluginIdentity,
                {{"operation", operation},
                 {"target_identity", requestedTargetIdentity},
                 {"what_was_attempted",
                  "resolve plugin identity '" + requested.identity + "' to a canonical catalog id"},
                 {"what_was_observed", "no alias mapping to a logic.stock.* id"},
                 {"safe_to_retry", false},
                 {"write_attempted", false}});
        pluginID = *id;
        // An unset resolver or an unknown alias is no failure yet. The name itself is tried as a
        // key, so " Threshold " becomes "threshold", and step 3 refuses it if the catalogue has no
        // such parameter.
        auto resolved = resolveAlias ? resolveAlias(pluginID, requested.parameter) : std::nullopt;
        key = resolved ? *resolved : lowercased(CatalogText::trimmed(requested.parameter));
        alias = requested.parameter;
    }
    // Contains the alias as the caller knows it, not the catalogue key, since it appears only in
    // messages.
    const std::string qualified = pluginID + "." + alias;

    // 2. From here on the target is named as the catalogue knows it.
    const json targetIdentity = {{"track_index", request.track}, {"insert", request.insert}, {"plugin_id", pluginID}};
    auto unsupported = [&](const std::string& attempted, const std::string& observed) -> VerifiedParameterResolution {
        return capabilityRefusal(FailureError::unsupportedParamReadback, operation, targetIdentity, alias, attempted,
                                 observed);
    };
    // Answers a value or unit that does not fit, while `unsupported` above is for parameters that
    // cannot be served at all.
    auto invalid = [&](const std::string& observed) -> VerifiedParameterResolution {
        return AccessibilityChannel::invalidParameterFailure(operation, observed);
    };
    const std::string capability = "preflight write/readback capability for " + qualified;

    // 3. The allowlist is the catalogue.
    auto entry = lookup ? lookup(pluginID) : std::nullopt;
    // Points into `entry`, which must stay alive for as long as the metadata is used below.
    const StockPluginParameterMetadata* found = nullptr;
    if (entry) {
        auto it = std::find_if(entry->parameters.begin(), entry->parameters.end(),
                               [&](const StockPluginParameterMetadata& p) { return p.id == key; });
        if (it != entry->parameters.end()) found = &*it;
    }
    // An unset lookup, an unknown plug-in and an unknown key all end here, so a missing catalogue
    // refuses instead of letting a write through.
    if (!found) return unsupported(capability, "parameter is not in the verified allowlist");
    const StockPluginParameterMetadata& metadata = *found;

    // 4. Controls-view paths measured not to actuate are refused whatever the value.
    if (metadata.controlsViewActuationState) {
        if (*metadata.controlsViewActuationState == ControlsViewActuationState::measuredNotActuable)
            return unsupported("preflight the measured Controls-view slider actuation path for " + qualified,
                               "Controls-view AXSlider actuation is refused: on 2026-09-02 direct AXValue set and "
                               "AXIncrement both reported success but the measured slider did not change");
        // Reached for whatever state is not measuredNotActuable, so a new state added to the enum
        // would get this popup wording.
        return unsupported("preflight the measured Controls-view popup actuation path for " + qualified,
                           "Controls-view AXPopUpButton actuation is refused: measured 2026-09-04, an opened menu "
                           "exposes only the current choice or several identically-titled options, so no choice can "
                           "be named and no menu action is guessed");
    }

    // 5. A check box is pressed at most once, to a state: only 0 and 1 name one.
    if (metadata.writeMethod == kCheckboxPress && value != 0.0 && value != 1.0)
        return invalid("Controls-view boolean parameter " + qualified + " requires value 0 or 1");

    // 6. The unit to match.
    std::vector<std::string> declared;
    // A list of accepted units replaces the native unit and does not add to it. The native unit
    // must be in that list to be accepted, and an empty list refuses every unit.
    if (metadata.acceptedUnits) declared = *metadata.acceptedUnits;
    else if (metadata.unit) declared = {*metadata.unit};
    std::optional<std::string> candidate;
    // A unit made only of blanks is treated as not given.
    if (request.unit && !CatalogText::trimmed(*request.unit).empty()) {
        candidate = CatalogText::trimmed(*request.unit);
    } else if (requested.isChannelEQ) {
        return invalid("Channel EQ requires a declared 'unit' for " + alias);
    } else {
        // May itself be absent; then nothing matches and the request is refused just below.
        candidate = metadata.unit;
    }
    std::optional<std::string> matched;
    if (candidate) {
        // Keeps the catalogue's spelling, not the caller's, so "db" goes on as "dB" into the
        // display target and the answer.
        auto it = std::find_if(declared.begin(), declared.end(),
                               [&](const std::string& unit) { return sameUnit(unit, *candidate); });
        if (it != declared.end()) matched = *it;
    }
    if (!matched)
        return invalid("unit '" + request.unit.value_or("") + "' is not declared for " + qualified +
                       "; declared units: " + joined(declared));

    // 7. The range is in the native unit; a walk towards a displayed value is bounded by the walk.
    const bool walk = metadata.writeMethod == kSliderWalk;
    const bool native = metadata.unit && sameUnit(*metadata.unit, *matched);
    // Applies to direct writes in any accepted unit and to walks in the native unit, with both
    // bounds allowed. Given a native range of 0 to 1, a walk to 1.5 in that unit is refused,
    // whereas a walk to 40 in another accepted unit passes on.
    if ((!walk || native) && metadata.valueRange &&
        (value < metadata.valueRange->min || value > metadata.valueRange->max))
        return invalid("value " + shortestNumberText(value) + " is outside the valid range [" +
                       shortestNumberText(metadata.valueRange->min) + ", " +
                       shortestNumberText(metadata.valueRange->max) + "] for " + qualified);

    // 8. Nothing is written that cannot be read back.
    if (isBlank(metadata.writeMethod) || isBlank(metadata.readbackMethod))
        return unsupported(capability, "no display-readback parser / write method is available for this parameter");

    // 9. The walk's target.
    std::optional<SliderIncrementWalk::Target> target;
    // In the native unit the walk can aim at a number. Without a tolerance in the catalogue 0.0 is
    // used, which leaves no margin.
    if (walk && native) {
        target = SliderIncrementWalk::RawTarget{value, metadata.tolerance.value_or(0.0)};
    } else if (walk) {
        // In other units the walk aims at display text, where a positive dB value carries a plus
        // sign: 3 gives "+3 dB", 0 gives "0 dB" and -2.5 gives "-2.5 dB". Other units get no plus,
        // as in "40 %".
        const std::string sign = sameUnit(*matched, "dB") && value > 0 ? "+" : "";
        target = SliderIncrementWalk::DisplayTarget{sign + formatParameterNumber(value) + " " + *matched};
    }

    // 10. A normalised parameter is reported in percent.
    const std::string responseUnit = metadata.unit == std::optional<std::string>("normalized") ? "%" : *matched;

    // `target` is still empty here unless the write method is the slider walk.
    return ResolvedVerifiedParameter{pluginID, key, alias, metadata, target, responseUnit};
}

// Supplies the stock alias resolver to satisfy the shared signature. With isChannelEQ set, as
// runWrite does for bands, the shared function resolves names through the band catalogue and does
// not call it.
VerifiedParameterResolution preflightVerifiedEQBandParameter(const PreflightRequest& request,
                                                             const StockPluginEntryLookup& lookup,
                                                             const json& requestedTargetIdentity) {
    return preflightVerifiedParameter(
        request, lookup, [](std::string_view id, std::string_view alias) { return stockParameterAlias(id, alias); },
        requestedTargetIdentity);
}

} // namespace corvane::VerifiedPluginChecks
