/*
 * Turns a Config into a logarithmic band grid, files FFT bins into those bands and tells which
 * bands hold a bin at a given sample rate. makeBandGrid comes first: its centres and edges feed
 * both sumBinsIntoBands and measuredBandFlags, and bandOfFrequency does the lookup for each bin.
 * The functions share no mutable state. The JSON pair at the end checks field types, not ranges.
 */
#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace corvane::AudioFeatureExtractionEngine {

const Config& Config::defaultConfig() {
    static const Config config;
    return config;
}

std::int64_t minimumAnalysisFrames() {
    static const std::int64_t frames = Config::defaultConfig().windowLarge;
    return frames;
}

BandGrid makeBandGrid(const Config& config) {
    BandGrid grid;
    const double perOctave = static_cast<double>(config.bandsPerOctave);
    // With the defaults, log2(20000 / 20) * 6 is about 59.79, so count is 59 and the inclusive
    // loop makes 60 bands, the last centred near 18246 Hz rather than at fMaxHz.
    const auto count = static_cast<std::int64_t>(std::floor(std::log2(config.fMaxHz / config.fMinHz) * perOctave));
    // A maximum below the minimum gives an empty grid; front() and back() below need at least one
    // centre.
    if (count < 0) return grid;
    for (std::int64_t i = 0; i <= count; ++i) {
        grid.centres.push_back(std::pow(2.0, static_cast<double>(i) / perOctave) * config.fMinHz);
    }
    // Half a band step: the outer edges lie as far from their centres, in log frequency, as the
    // geometric means between neighbours do. The default first edge is 20 / 2^(1/12), about 18.88
    // Hz.
    const double e = std::pow(2.0, 0.5 / perOctave);
    grid.edges.push_back(grid.centres.front() / e);
    for (std::size_t i = 0; i + 1 < grid.centres.size(); ++i) {
        grid.edges.push_back(std::sqrt(grid.centres[i] * grid.centres[i + 1]));
    }
    grid.edges.push_back(e * grid.centres.back());
    return grid;
}

std::size_t bandOfFrequency(double hz, const std::vector<double>& edges, std::size_t bandCount) {
    const std::size_t last = bandCount - 1;
    if (hz < edges.front()) return 0;
    if (hz >= edges.back()) return last;
    std::size_t lo = 0;
    std::size_t hi = edges.size() - 1;
    // Binary search that keeps edges[lo] <= hz < edges[hi], so a frequency exactly on an inner
    // edge belongs to the band above it.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (hz >= edges[mid]) lo = mid;
        else hi = mid;
    }
    return std::min(lo, last);
}

std::vector<double> sumBinsIntoBands(const std::vector<double>& power, std::int64_t n, const std::vector<double>& centres,
                                     const std::vector<double>& edges, double sampleRate) {
    std::vector<double> bands(centres.size(), 0.0);
    // bandOfFrequency computes bandCount - 1 and reads both ends of edges, so empty input must
    // stop here.
    if (bands.empty() || edges.size() < 2) return bands;
    const double binHz = sampleRate / static_cast<double>(n);
    for (std::size_t i = 0; i < power.size(); ++i) {
        bands[bandOfFrequency(static_cast<double>(i) * binHz, edges, bands.size())] += power[i];
    }
    return bands;
}

std::vector<bool> measuredBandFlags(const std::vector<double>& centres, const std::vector<double>& edges,
                                    const Config& config, double sampleRate) {
    std::vector<bool> flags;
    // The negated test also refuses a NaN sample rate.
    if (centres.empty() || !(sampleRate > 0)) return flags;
    for (std::size_t i = 0; i < centres.size() && i + 1 < edges.size(); ++i) {
        const double lower = edges[i];
        const double upper = edges[i + 1];
        // The lower edge picks the window, so a band straddling the crossover is judged with the
        // large one.
        const std::int64_t n = config.crossoverHz > lower ? config.windowLarge : config.windowSmall;
        const double binHz = sampleRate / static_cast<double>(n);
        // k is the first bin at or above the lower edge. At 48000 Hz and 8192 frames bins are 5.86
        // Hz apart: the band from 18.88 to 21.19 Hz has k = 4 at 23.44 Hz and is unmeasured, while
        // the next, up to 23.78 Hz, holds that bin.
        const double k = std::ceil(lower / binHz);
        flags.push_back(upper > k * binHz && k <= static_cast<double>(n / 2));
    }
    return flags;
}

void to_json(nlohmann::json& json, const Config& config) {
    json = nlohmann::json{{"bandsPerOctave", config.bandsPerOctave},
                          {"fMinHz", config.fMinHz},
                          {"fMaxHz", config.fMaxHz},
                          {"crossoverHz", config.crossoverHz},
                          {"floorDbfs", config.floorDbfs},
                          {"windowLarge", config.windowLarge},
                          {"windowSmall", config.windowSmall},
                          {"overlap", config.overlap},
                          {"prominenceMinDb", config.prominenceMinDb},
                          {"resonanceHalfWindowOctaves", config.resonanceHalfWindowOctaves},
                          {"maxResonanceWidthOctaves", config.maxResonanceWidthOctaves}};
}

namespace {

// A JSON integer for the integer fields; a real there is refused, as a text would be.
std::int64_t spectralConfigInteger(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    // get would silently truncate a real such as 2048.7 to 2048.
    if (!value.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be an integer", &value);
    }
    return value.get<std::int64_t>();
}

double spectralConfigNumber(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be a number", &value);
    }
    return value.get<double>();
}

} // namespace

// Fields are overwritten in turn, so a throw on an absent key or wrong type leaves config partly
// updated.
void from_json(const nlohmann::json& json, Config& config) {
    config.bandsPerOctave = spectralConfigInteger(json, "bandsPerOctave");
    config.fMinHz = spectralConfigNumber(json, "fMinHz");
    config.fMaxHz = spectralConfigNumber(json, "fMaxHz");
    config.crossoverHz = spectralConfigNumber(json, "crossoverHz");
    config.floorDbfs = spectralConfigNumber(json, "floorDbfs");
    config.windowLarge = spectralConfigInteger(json, "windowLarge");
    config.windowSmall = spectralConfigInteger(json, "windowSmall");
    config.overlap = spectralConfigNumber(json, "overlap");
    config.prominenceMinDb = spectralConfigNumber(json, "prominenceMinDb");
    config.resonanceHalfWindowOctaves = spectralConfigNumber(json, "resonanceHalfWindowOctaves");
    config.maxResonanceWidthOctaves = spectralConfigNumber(json, "maxResonanceWidthOctaves");
}

} // namespace corvane::AudioFeatureExtractionEngine
