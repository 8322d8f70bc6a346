#pragma once

// Absolute band-energy targets a caller gives with analyze_spectrum: validated against the shipped
// configuration, interpolated in dB over log frequency inside their span only, and compared with each
// band of a finished analysis. Targets are band energies, never EQ gains.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"

namespace corvane {

struct SpectralTargetCurve {
    struct Point {
        double centerHz = 0;
        double energyDbfs = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    std::vector<Point> points;
    friend bool operator==(const SpectralTargetCurve&, const SpectralTargetCurve&) = default;
};

struct SpectralTargetCurveComparison {
    struct Band {
        double centerHz = 0;
        std::optional<double> targetEnergyDbfs;
        std::optional<double> deltaDb;
        std::optional<std::string> unavailableReason;
        friend bool operator==(const Band&, const Band&) = default;
    };
    std::vector<SpectralTargetCurve::Point> targetCurve;
    std::vector<Band> bands;
    bool complete = false;
    std::vector<std::string> limitations;
    friend bool operator==(const SpectralTargetCurveComparison&, const SpectralTargetCurveComparison&) = default;
};

/// Nothing unless 2 .. (the shipped grid's band count) points with exactly the keys "center_hz" and
/// "energy_dbfs", finite numbers inside the shipped frequency range and floor..0 dBFS, strictly ascending.
std::optional<SpectralTargetCurve> parseTargetCurve(const nlohmann::json& value);
std::optional<double> interpolatedTargetEnergy(const SpectralTargetCurve& curve, double frequencyHz);
SpectralTargetCurveComparison compareToTargetCurve(const SpectralAnalysisResult& analysis, const SpectralTargetCurve& curve);

void to_json(nlohmann::json& json, const SpectralTargetCurve::Point& point);
void from_json(const nlohmann::json& json, SpectralTargetCurve::Point& point);
void to_json(nlohmann::json& json, const SpectralTargetCurve& curve);
void from_json(const nlohmann::json& json, SpectralTargetCurve& curve);
void to_json(nlohmann::json& json, const SpectralTargetCurveComparison& comparison);
void from_json(const nlohmann::json& json, SpectralTargetCurveComparison& comparison);

} // namespace corvane
