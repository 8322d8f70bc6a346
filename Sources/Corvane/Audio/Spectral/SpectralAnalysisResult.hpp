#pragma once

// The record one spectral analysis produces and every spectral answer reads: the band energies with
// their features, bound to the analysed artefact, complete or with the reason it is not. Its JSON is
// read back as well as written (results come back inside later requests), including the older key
// "confidence" for the level figure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane {

struct SpectralBand {
    double centerHz = 0;
    double energyDb = 0;
    bool measured = true;
    friend bool operator==(const SpectralBand&, const SpectralBand&) = default;
};

struct SpectralResonance {
    double hz = 0;
    double gainDb = 0;
    double q = 0;
    bool resolutionLimited = false;
    friend bool operator==(const SpectralResonance&, const SpectralResonance&) = default;
};

enum class SourceClassification { vocal, drums, bass, fullMix, unknown };
std::string_view rawValue(SourceClassification classification);

enum class ChannelMode { mono, stereoEnergyAverage, multiChannelEnergyAverage };
std::string_view rawValue(ChannelMode mode);

struct SpectralAnalysisPolicy {
    std::string algorithm;
    AudioFeatureExtractionEngine::Config config;
    bool removesDC = false;
    friend bool operator==(const SpectralAnalysisPolicy&, const SpectralAnalysisPolicy&) = default;
};

struct SpectralAnalysisResult {
    std::string analysisRef;
    std::string artifactFingerprint;
    double sampleRate = 0;
    std::int64_t channelCount = 0;
    double durationSeconds = 0;
    std::int64_t windowsAnalyzed = 0;
    ChannelMode channelMode = ChannelMode::mono;
    std::optional<SpectralAnalysisPolicy> analysisPolicy;
    bool complete = false;
    std::optional<std::string> partialReason;
    std::vector<SpectralBand> bands;
    std::vector<SpectralResonance> resonances;
    std::optional<double> spectralCentroidHz;
    std::vector<AudioAnalyzer::FrequencyPeak> frequencyPeaks;
    SourceClassification classification = SourceClassification::unknown;
    double levelConfidence = 0;
    friend bool operator==(const SpectralAnalysisResult&, const SpectralAnalysisResult&) = default;
};

void to_json(nlohmann::json& json, const SpectralBand& band);
void from_json(const nlohmann::json& json, SpectralBand& band);
void to_json(nlohmann::json& json, const SpectralResonance& resonance);
void from_json(const nlohmann::json& json, SpectralResonance& resonance);
void to_json(nlohmann::json& json, SourceClassification classification);
void from_json(const nlohmann::json& json, SourceClassification& classification);
void to_json(nlohmann::json& json, ChannelMode mode);
void from_json(const nlohmann::json& json, ChannelMode& mode);
void to_json(nlohmann::json& json, const SpectralAnalysisPolicy& policy);
void from_json(const nlohmann::json& json, SpectralAnalysisPolicy& policy);
/// Absent optionals are left out; "confidence" is never written.
void to_json(nlohmann::json& json, const SpectralAnalysisResult& result);
/// Reader defaults for the optional keys; "levelConfidence", else "confidence", limited to [0, 1].
void from_json(const nlohmann::json& json, SpectralAnalysisResult& result);

} // namespace corvane
