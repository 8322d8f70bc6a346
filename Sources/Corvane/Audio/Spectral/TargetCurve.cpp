/*
 * Checks a caller's target points, interpolates between them and subtracts a finished analysis
 * from the result band by band. parseTargetCurve establishes the ordering and range that
 * interpolatedTargetEnergy relies on, and compareToTargetCurve calls the latter once per analysis
 * band. A band without a difference carries a reason instead. The JSON functions store and restore
 * these values without repeating the checks of parseTargetCurve.
 */
#include "Corvane/Audio/Spectral/TargetCurve.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane {

std::optional<SpectralTargetCurve> parseTargetCurve(const nlohmann::json& value) {
    using AudioFeatureExtractionEngine::Config;
    const Config& config = Config::defaultConfig();
    // The limit follows the shipped grid, 60 bands with the default values, and is computed once.
    static const std::size_t maximumPoints = AudioFeatureExtractionEngine::makeBandGrid(config).centres.size();
    if (!value.is_array() || value.size() < 2 || value.size() > maximumPoints) return std::nullopt;
    SpectralTargetCurve curve;
    for (const nlohmann::json& point : value) {
        // Size 2 plus both keys rules out extra keys. The test must precede the lookups below,
        // since operator[] on a const object requires the key to exist.
        if (!point.is_object() || point.size() != 2 || !point.contains("center_hz") || !point.contains("energy_dbfs")) {
            return std::nullopt;
        }
        const nlohmann::json& hz = point["center_hz"];
        const nlohmann::json& db = point["energy_dbfs"];
        if (!hz.is_number() || !db.is_number()) return std::nullopt;
        const double f = hz.get<double>();
        const double e = db.get<double>();
        if (!std::isfinite(f) || !std::isfinite(e)) return std::nullopt;
        if (!(config.fMinHz <= f && f <= config.fMaxHz) || !(config.floorDbfs <= e && e <= 0)) return std::nullopt;
        // Strict ascent rejects duplicates too, so the interpolation never divides by log(1),
        // which is zero.
        if (!curve.points.empty() && !(f > curve.points.back().centerHz)) return std::nullopt;
        curve.points.push_back({f, e});
    }
    return curve;
}

std::optional<double> interpolatedTargetEnergy(const SpectralTargetCurve& curve, double f) {
    const auto& p = curve.points;
    if (p.empty() || std::isnan(f) || f < p.front().centerHz || f > p.back().centerHz) return std::nullopt;
    // The segments below exclude their upper end, so the last point needs its own case.
    if (f == p.back().centerHz) return p.back().energyDbfs;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i].centerHz <= f && f < p[i + 1].centerHz) {
            // Linear in dB over log frequency: between 100 Hz at -20 and 400 Hz at -40, 200 Hz is
            // halfway because log 2 / log 4 is 0.5, giving -30. The base of the logarithm cancels
            // out.
            return p[i].energyDbfs + (p[i + 1].energyDbfs - p[i].energyDbfs) * std::log(f / p[i].centerHz) /
                                         std::log(p[i + 1].centerHz / p[i].centerHz);
        }
    }
    // Not reached for ascending points; a curve filled by from_json has had no order check and may
    // end here.
    return std::nullopt;
}

SpectralTargetCurveComparison compareToTargetCurve(const SpectralAnalysisResult& analysis,
                                                   const SpectralTargetCurve& curve) {
    // The floor the analysis ran with counts, and the shipped one only stands in when no policy is
    // attached.
    const double floor = analysis.analysisPolicy ? analysis.analysisPolicy->config.floorDbfs
                                                 : AudioFeatureExtractionEngine::Config::defaultConfig().floorDbfs;
    SpectralTargetCurveComparison out;
    out.targetCurve = curve.points;
    for (const SpectralBand& band : analysis.bands) {
        SpectralTargetCurveComparison::Band entry;
        entry.centerHz = band.centerHz;
        const auto target = interpolatedTargetEnergy(curve, band.centerHz);
        // The first matching reason wins, so a band outside the span reports that even when it is
        // also unmeasured, and it gets no target value.
        if (!target) {
            entry.unavailableReason = "outside_target_span";
        } else {
            entry.targetEnergyDbfs = target;
            if (!band.measured) entry.unavailableReason = "unmeasured_band";
            else if (band.energyDb <= floor) entry.unavailableReason = "at_analysis_floor";
            else if (*target <= floor) entry.unavailableReason = "target_at_analysis_floor";
            else entry.deltaDb = *target - band.energyDb;
        }
        out.bands.push_back(std::move(entry));
    }
    // all_of is true for an empty list, hence the separate test. One band outside the target span
    // is enough to make the comparison incomplete.
    out.complete = analysis.complete && !out.bands.empty() &&
                   std::ranges::all_of(out.bands, [](const auto& band) { return band.deltaDb.has_value(); });
    out.limitations = {"absolute_band_energy_not_eq_gain", "not_level_normalized", "no_extrapolation",
                       "no_quality_or_applied_eq_claim"};
    return out;
}

void to_json(nlohmann::json& json, const SpectralTargetCurve::Point& point) {
    json = nlohmann::json{{"center_hz", point.centerHz}, {"energy_dbfs", point.energyDbfs}};
}

void from_json(const nlohmann::json& json, SpectralTargetCurve::Point& point) {
    point.centerHz = json.at("center_hz").get<double>();
    point.energyDbfs = json.at("energy_dbfs").get<double>();
}

// Writes an object with a "points" key, whereas parseTargetCurve takes the bare array.
void to_json(nlohmann::json& json, const SpectralTargetCurve& curve) { json = nlohmann::json{{"points", curve.points}}; }

void from_json(const nlohmann::json& json, SpectralTargetCurve& curve) {
    curve.points = json.at("points").get<std::vector<SpectralTargetCurve::Point>>();
}

void from_json(const nlohmann::json& json, SpectralTargetCurveComparison& comparison) {
    comparison.targetCurve = json.at("targetCurve").get<std::vector<SpectralTargetCurve::Point>>();
    comparison.bands.clear();
    for (const auto& band : json.at("bands")) {
        SpectralTargetCurveComparison::Band read;
        read.centerHz = band.at("centerHz").get<double>();
        // Optional keys may be absent but not null: get would throw on a null. The writer below
        // matches this by leaving out unset values.
        if (band.contains("targetEnergyDbfs")) read.targetEnergyDbfs = band.at("targetEnergyDbfs").get<double>();
        if (band.contains("deltaDb")) read.deltaDb = band.at("deltaDb").get<double>();
        if (band.contains("unavailableReason")) read.unavailableReason = band.at("unavailableReason").get<std::string>();
        comparison.bands.push_back(std::move(read));
    }
    comparison.complete = json.at("complete").get<bool>();
    comparison.limitations = json.at("limitations").get<std::vector<std::string>>();
}

void to_json(nlohmann::json& json, const SpectralTargetCurveComparison& comparison) {
    // Starts as an array so that a comparison without bands is written as [] and not as null.
    nlohmann::json bands = nlohmann::json::array();
    for (const auto& band : comparison.bands) {
        nlohmann::json entry{{"centerHz", band.centerHz}};
        if (band.targetEnergyDbfs) entry["targetEnergyDbfs"] = *band.targetEnergyDbfs;
        if (band.deltaDb) entry["deltaDb"] = *band.deltaDb;
        if (band.unavailableReason) entry["unavailableReason"] = *band.unavailableReason;
        bands.push_back(std::move(entry));
    }
    json = nlohmann::json{{"targetCurve", comparison.targetCurve},
                          {"bands", std::move(bands)},
                          {"complete", comparison.complete},
                          {"limitations", comparison.limitations}};
}

} // namespace corvane
