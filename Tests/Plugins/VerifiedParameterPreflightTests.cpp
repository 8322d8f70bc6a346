// The verified write preflight over the production stock catalogue and a small substitute one:
// name resolution, the allowlist, measured interface paths, check boxes, units, ranges and the
// walk targets, and the number format of the display targets.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedParameterPreflight.hpp"
#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginChecks;
using nlohmann::json;
using SliderIncrementWalk::DisplayTarget;
using SliderIncrementWalk::RawTarget;
using Target = std::optional<SliderIncrementWalk::Target>;

namespace {

constexpr const char* kGain = "logic.stock.effect.gain";
constexpr const char* kEQ = "logic.stock.effect.channel_eq";

StockPluginParameterMetadata param(std::string id, std::optional<std::string> unit,
                                   std::optional<std::vector<std::string>> accepted,
                                   std::optional<StockPluginValueRange> range, std::optional<std::string> write,
                                   std::optional<std::string> readback, std::optional<double> tolerance) {
    StockPluginParameterMetadata p;
    p.id = std::move(id);
    p.unit = std::move(unit);
    p.acceptedUnits = std::move(accepted);
    p.valueRange = range;
    p.writeMethod = std::move(write);
    p.readbackMethod = std::move(readback);
    p.tolerance = tolerance;
    return p;
}

// No Sample Delay entry; a Gain entry shaped to reach every branch: a normalised slider walked in dB, a check box, a walk
// in samples without tolerance, a parameter without any unit, one without a read-back method.
std::optional<StockPluginCatalogEntry> substituteCatalogue(std::string_view id) {
    if (id == "logic.stock.effect.sample_delay") return std::nullopt;
    if (id != kGain) return stockPluginCatalogEntry(id);
    StockPluginCatalogEntry entry;
    entry.id = kGain;
    const std::string walk = "ax_slider_increment_walk", slider = "ax_slider_axvalue";
    entry.parameters = {
        param("gain", "normalized", std::vector<std::string>{"normalized", "dB"}, StockPluginValueRange{0, 1, {}},
              walk, slider, 0.01),
        param("phase_invert", "boolean", std::nullopt, StockPluginValueRange{0, 1, {}},
              "ax_controls_view_checkbox_press", "ax_controls_view_checkbox_value", 0.0),
        param("phase_invert_left", "samples", std::nullopt, StockPluginValueRange{0, 20000, {}}, walk, slider,
              std::nullopt),
        param("swap_lr", std::nullopt, std::nullopt, std::nullopt, slider, slider, std::nullopt),
        param("mono", "raw_ax_value", std::nullopt, std::nullopt, slider, "", std::nullopt),
        // A second record of the same id is never consulted: the first in list order answers.
        param("gain", "raw_ax_value", std::nullopt, std::nullopt, slider, slider, std::nullopt),
    };
    return entry;
}

struct Request {
    std::string identity;
    std::string parameter;
    std::optional<std::string> unit;
    double value;
    bool eq = false;
};

VerifiedParameterResolution run(const Request& r, const ParameterAliasResolver& resolver = {}) {
    PreflightRequest request{{r.identity, r.parameter, r.eq}, r.unit,
                             r.eq ? "logic_plugins.set_eq_band_verified" : "logic_plugins.set_param_verified",
                             3, r.value, 1};
    auto identity = requestedPluginIdentity(request.requested);
    identity["track_index"] = 3;
    if (r.eq) return preflightVerifiedEQBandParameter(request, substituteCatalogue, identity);
    auto resolve = resolver ? resolver : [](std::string_view id, std::string_view alias) {
        return stockParameterAlias(id, alias);
    };
    return preflightVerifiedParameter(request, substituteCatalogue, resolve, identity);
}

json resolutionRefusal(const VerifiedParameterResolution& resolution) {
    auto* text = std::get_if<std::string>(&resolution);
    if (!text) return json();
    return json::parse(*text);
}

} // namespace

TEST(VerifiedParameterPreflight, AdmittedParametersResolveToTheirTargets) {
    struct Case {
        const char* name;
        Request request;
        std::string pluginID, key, alias;
        Target target;
        std::string unit;
    };
    const std::vector<Case> cases{
        {"normalised slider walked to a dB display: no range check, reported in percent",
         {"Gain", "gain", "dB", 3}, kGain, "gain", "gain", DisplayTarget{"+3 dB"}, "%"},
        {"a negative dB display has its own sign", {"gain", "gain", "db", -12}, kGain, "gain", "gain",
         DisplayTarget{"-12 dB"}, "%"},
        {"the native unit: a raw target with the catalogue tolerance", {"gain", "gain", "NORMALIZED", 0.5}, kGain,
         "gain", "gain", RawTarget{0.5, 0.01}, "%"},
        {"an alias of the parameter; the caller's spelling is kept", {" GAIN ", " Gain_dB ", std::nullopt, 1}, kGain,
         "gain", " Gain_dB ", RawTarget{1, 0.01}, "%"},
        {"no unit: checked in the native unit; no tolerance is 0; bounds inclusive",
         {"logic.stock.effect.gain", "phase_invert_left", std::nullopt, 20000}, kGain, "phase_invert_left",
         "phase_invert_left", RawTarget{20000, 0}, "samples"},
        {"a check box at 1", {"Gain", "phase_invert", std::nullopt, 1.0}, kGain, "phase_invert", "phase_invert",
         std::nullopt, "boolean"},
        {"a check box at 0", {"Gain", "phase_invert", "Boolean", 0}, kGain, "phase_invert", "phase_invert",
         std::nullopt, "boolean"},
        {"an AXValue slider in percent is range-checked and not walked",
         {" COMPRESSOR ", "threshold", "%", 100}, "logic.stock.effect.compressor", "threshold", "threshold",
         std::nullopt, "%"},
        {"the compressor's own id", {"logic.stock.effect.compressor", "Threshold", "percent", 0},
         "logic.stock.effect.compressor", "threshold", "Threshold", std::nullopt, "%"},
        {"a band gain in dB: a display target, no raw range check",
         {"Peak 1", "Gain", "dB", 600, true}, kEQ, "peak_1_gain", "Peak 1 Gain", DisplayTarget{"+600 dB"}, "dB"},
        {"a band frequency in Hz", {" peak 2 ", " FREQUENCY ", " hz ", 440, true}, kEQ, "peak_2_frequency",
         " peak 2   FREQUENCY ", DisplayTarget{"440 Hz"}, "Hz"},
        {"a band gain in raw units: range checked, raw target", {"Peak 1", "Gain", "raw_ax_value", 480, true}, kEQ,
         "peak_1_gain", "Peak 1 Gain", RawTarget{480, 0}, "raw_ax_value"},
        {"a fractional display value", {"High Shelf", "Q", "Q", 0.71, true}, kEQ, "high_shelf_q", "High Shelf Q",
         DisplayTarget{"0.71 Q"}, "Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolution = run(c.request);
        auto* resolved = std::get_if<ResolvedVerifiedParameter>(&resolution);
        ASSERT_NE(resolved, nullptr) << resolutionRefusal(resolution).dump();
        EXPECT_EQ(resolved->pluginID, c.pluginID);
        EXPECT_EQ(resolved->paramKey, c.key);
        EXPECT_EQ(resolved->paramAlias, c.alias);
        EXPECT_EQ(resolved->metadata.id, c.key);
        EXPECT_EQ(resolved->walkTarget, c.target);
        EXPECT_EQ(resolved->responseDisplayUnit, c.unit);
    }
}

TEST(VerifiedParameterPreflight, TheFirstFailingCheckAnswers) {
    struct Case {
        const char* name;
        Request request;
        std::string error;
        std::string observed;
    };
    const std::string notListed = "parameter is not in the verified allowlist";
    const std::vector<Case> cases{
        {"a catalogued plug-in without an alias", {"Vintage Tube EQ", "drive", "dB", 1}, "unknown_plugin_identity",
         "no alias mapping to a logic.stock.* id"},
        {"a parameter the entry does not list", {"Gain", "width", std::nullopt, 1}, "unsupported_param_readback",
         notListed},
        {"a plug-in without an entry", {"Sample Delay", "delay", std::nullopt, 1}, "unsupported_param_readback",
         notListed},
        {"a measured slider, whatever the value", {"Compressor", "Ratio", "nonsense", -1e9},
         "unsupported_param_readback",
         "Controls-view AXSlider actuation is refused: on 2026-09-02 direct AXValue set and AXIncrement both "
         "reported success but the measured slider did not change"},
        {"the measured pop-up", {"compressor", "circuit type", std::nullopt, 0}, "unsupported_param_readback",
         "Controls-view AXPopUpButton actuation is refused: measured 2026-09-04, an opened menu exposes only the "
         "current choice or several identically-titled options, so no choice can be named and no menu action is "
         "guessed"},
        {"a check box between its states", {"Gain", "phase_invert", std::nullopt, 0.5}, "invalid_params",
         "Controls-view boolean parameter logic.stock.effect.gain.phase_invert requires value 0 or 1"},
        {"the check box is refused before its unit", {"Gain", "phase_invert", "dB", 2}, "invalid_params",
         "Controls-view boolean parameter logic.stock.effect.gain.phase_invert requires value 0 or 1"},
        {"a unit the parameter does not declare", {"Gain", "gain", " Hz ", 0.5}, "invalid_params",
         "unit ' Hz ' is not declared for logic.stock.effect.gain.gain; declared units: normalized, dB"},
        {"no unit given and none native", {"Gain", "swap_lr", std::nullopt, 1}, "invalid_params",
         "unit '' is not declared for logic.stock.effect.gain.swap_lr; declared units: "},
        {"above the native range", {"Gain", "gain", std::nullopt, 1.5}, "invalid_params",
         "value 1.5 is outside the valid range [0.0, 1.0] for logic.stock.effect.gain.gain"},
        {"above the range of a walk in samples", {"Gain", "phase_invert_left", "samples", 20001}, "invalid_params",
         "value 20001.0 is outside the valid range [0.0, 20000.0] for logic.stock.effect.gain.phase_invert_left"},
        {"below the range of an AXValue slider in another unit", {"Compressor", "threshold", "%", -0.5},
         "invalid_params", "value -0.5 is outside the valid range [0.0, 100.0] for logic.stock.effect.compressor.threshold"},
        {"no read-back method, units and range passing", {"Gain", "mono", std::nullopt, 1e6},
         "unsupported_param_readback", "no display-readback parser / write method is available for this parameter"},
        {"an unknown band", {"Peak 9", "Gain", "dB", 1, true}, "invalid_params",
         "unknown Channel EQ band/parameter name 'Peak 9' / 'Gain'"},
        {"a cut band has no gain", {" Low Cut", "Gain ", "dB", 1, true}, "invalid_params",
         "unknown Channel EQ band/parameter name ' Low Cut' / 'Gain '"},
        {"a band without a unit", {"Peak 1", "Gain", std::nullopt, 1, true}, "invalid_params",
         "Channel EQ requires a declared 'unit' for Peak 1 Gain"},
        {"a band with a unit of blanks", {"Peak 1", "Gain", "  ", 1, true}, "invalid_params",
         "Channel EQ requires a declared 'unit' for Peak 1 Gain"},
        {"the order has no display unit", {"Low Cut", "Order", "dB", 1, true}, "invalid_params",
         "unit 'dB' is not declared for logic.stock.effect.channel_eq.Low Cut Order; declared units: raw_ax_value"},
        {"a band's raw range", {"Low Shelf", "Q", "raw_ax_value", 53, true}, "invalid_params",
         "value 53.0 is outside the valid range [0.0, 52.0] for logic.stock.effect.channel_eq.Low Shelf Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refusal = resolutionRefusal(run(c.request));
        ASSERT_TRUE(refusal.is_object());
        EXPECT_EQ(refusal.value("error", ""), c.error);
        EXPECT_EQ(refusal.value("what_was_observed", ""), c.observed);
        EXPECT_EQ(refusal.value("write_attempted", true), false);
        EXPECT_EQ(refusal.value("safe_to_retry", true), false);
    }
}

TEST(VerifiedParameterPreflight, RefusalsNameTheTargetAsFarAsItWasResolved) {
    auto unknown = resolutionRefusal(run({"Vintage Tube EQ", "drive", "dB", 1}));
    EXPECT_EQ(unknown["target_identity"], json({{"plugin_id_requested", "Vintage Tube EQ"}, {"track_index", 3}}));
    EXPECT_EQ(unknown["what_was_attempted"], "resolve plugin identity 'Vintage Tube EQ' to a canonical catalog id");
    EXPECT_EQ(unknown["operation"], "logic_plugins.set_param_verified");

    // The resolver knows nothing: the key is the trimmed, lower-cased name; "param" keeps the caller's.
    auto none = [](std::string_view, std::string_view) { return std::optional<std::string>(); };
    auto listed = resolutionRefusal(run({"Gain", "  WIDTH ", std::nullopt, 1}, none));
    EXPECT_EQ(listed["target_identity"], json({{"track_index", 3}, {"insert", 1}, {"plugin_id", kGain}}));
    EXPECT_EQ(listed["param"], "  WIDTH ");
    EXPECT_EQ(listed["what_was_attempted"], "preflight write/readback capability for logic.stock.effect.gain.  WIDTH ");
    auto fallback = run({"Gain", "  PHASE_INVERT ", std::nullopt, 1}, none);
    ASSERT_TRUE(std::holds_alternative<ResolvedVerifiedParameter>(fallback));
    EXPECT_EQ(std::get<ResolvedVerifiedParameter>(fallback).paramKey, "phase_invert");

    auto measured = resolutionRefusal(run({"Compressor", "gain", std::nullopt, 1}));
    EXPECT_EQ(measured["what_was_attempted"],
              "preflight the measured Controls-view slider actuation path for logic.stock.effect.compressor.gain");

    // Invalid parameters carry no target identity.
    auto band = resolutionRefusal(run({"Peak 1", "Gain", std::nullopt, 1, true}));
    EXPECT_FALSE(band.contains("target_identity"));
    EXPECT_EQ(band["what_was_attempted"], "validate request parameters");
}

TEST(VerifiedParameterPreflight, BandRequestsNameTheChannelEQ) {
    EXPECT_EQ(requestedPluginIdentity({" Peak 1", "Gain ", true}),
              json({{"plugin_id_requested", kEQ}, {"band_requested", " Peak 1"}, {"parameter_requested", "Gain "}}));
    EXPECT_EQ(requestedPluginIdentity({" Gain", "gain", false}), json({{"plugin_id_requested", " Gain"}}));
}

TEST(ChannelEQBandLookup, TrimsAndLowerCasesBothNames) {
    struct Case {
        std::string band, parameter;
        std::optional<std::string> id;
    };
    for (const auto& c : std::vector<Case>{{"Peak 1", "Gain", "peak_1_gain"},
                                          {"  HIGH SHELF\n", "\tq ", "high_shelf_q"},
                                          {"low cut", "ORDER", "low_cut_order"},
                                          // Full Unicode lower-casing: the Kelvin sign is a k.
                                          {"PEA\u212A 4", "frequency", "peak_4_frequency"},
                                          {"Low Cut", "Gain", std::nullopt},
                                          {"Peak1", "Gain", std::nullopt},
                                          {"Peak 1", "", std::nullopt}}) {
        auto found = ChannelEQBandCatalog::parameter(c.band, c.parameter);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.band << "/" << c.parameter;
    }
}

TEST(ParameterNumberFormat, IntegersWithinSixtyFourBitsElseShortestDecimal) {
    const double below = std::nextafter(9223372036854775808.0, 0.0);
    struct Case {
        double value;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{3.0, "3"},
                                          {-0.0, "0"},
                                          {-6, "-6"},
                                          {2.5, "2.5"},
                                          {0.1, "0.1"},
                                          {1e30, "1e+30"},
                                          {below, "9223372036854774784"},
                                          {9223372036854775808.0, "9.223372036854776e+18"},
                                          {-9223372036854775808.0, "-9223372036854775808"},
                                          {std::nextafter(-9223372036854775808.0, -1e30), "-9.223372036854778e+18"}})
        EXPECT_EQ(formatParameterNumber(c.value), c.text) << c.value;
}
