#pragma once

// The configuration of the spectral engine, its fractional-octave band grid, the assignment of FFT bins
// to bands and the flags telling which bands the serving window resolves at a sample rate. Everything
// that reads band counts or thresholds (the engine, the tool's description, the band features) takes
// them from here.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane::AudioFeatureExtractionEngine {

struct Config {
    std::int64_t bandsPerOctave = 6;
    double fMinHz = 20;
    double fMaxHz = 20000;
    double crossoverHz = 1000;
    double floorDbfs = -80;
    std::int64_t windowLarge = 8192;
    std::int64_t windowSmall = 2048;
    double overlap = 0.75;
    double prominenceMinDb = 6;
    double resonanceHalfWindowOctaves = 0.5;
    double maxResonanceWidthOctaves = 1.0;

    /// The shipped configuration, built once.
    static const Config& defaultConfig();
    friend bool operator==(const Config&, const Config&) = default;
};

/// 8192 frames: the shipped long window, whatever configuration an analysis runs.
std::int64_t minimumAnalysisFrames();

struct BandGrid {
    std::vector<double> centres; // one per band
    std::vector<double> edges;   // one more than the centres; band i spans [edges[i], edges[i + 1])
};
BandGrid makeBandGrid(const Config& config);

/// The band a frequency's power is summed into (with `bandCount` bands over `edges`): below the first
/// edge band 0, at or above the last edge the last band. Needs at least one band and two edges.
std::size_t bandOfFrequency(double hz, const std::vector<double>& edges, std::size_t bandCount);

/// One power sum per band; bins below the first edge land in band 0, bins at or above the last edge in
/// the last band, so no bin is dropped.
std::vector<double> sumBinsIntoBands(const std::vector<double>& power, std::int64_t n, const std::vector<double>& centres,
                                     const std::vector<double>& edges, double sampleRate);

/// Whether a bin centre of the serving window lies in each band at or below Nyquist; empty without
/// bands or without a positive sample rate.
std::vector<bool> measuredBandFlags(const std::vector<double>& centres, const std::vector<double>& edges,
                                    const Config& config, double sampleRate);

/// The eleven fields under their own names, in declaration order; reading requires all eleven.
void to_json(nlohmann::json& json, const Config& config);
void from_json(const nlohmann::json& json, Config& config);

} // namespace corvane::AudioFeatureExtractionEngine
