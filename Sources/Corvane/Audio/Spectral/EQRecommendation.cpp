/*
 * Turns each resonance of an analysis into a cut band, or declines with the first failing check's
 * reason. The JSON functions write and read single bands under the same keys, so a key must change
 * in both.
 */
#include "Corvane/Audio/Spectral/EQRecommendation.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane {

EQRecommendationOutcome recommendEQ(const SpectralAnalysisResult& analysis, double minimumLevel) {
    if (!analysis.complete) return {EQRecommendationOutcome::Declined{"analysis_incomplete"}};
    // Negated so that a NaN on either side declines too.
    if (!(analysis.levelConfidence >= minimumLevel)) return {EQRecommendationOutcome::Declined{"level_below_minimum"}};
    if (analysis.classification == SourceClassification::unknown) {
        return {EQRecommendationOutcome::Declined{"source_classification_unknown"}};
    }
    // The detection threshold a resonance had to clear, from the shipped configuration.
    const double threshold = AudioFeatureExtractionEngine::Config::defaultConfig().prominenceMinDb;
    // An analysis without resonances yields this with no bands, not a decline.
    EQRecommendationOutcome::Recommended recommended;
    for (const SpectralResonance& resonance : analysis.resonances) {
        const double p = std::fabs(resonance.gainDb);
        // Confidence is 0 at the threshold and 1 at twice it: were it 6 dB, a 9 dB prominence
        // would give 0.5.
        double c = (p - threshold) / threshold;
        if (c <= 0) c = 0;
        if (c > 1) c = 1;
        if (resonance.resolutionLimited && c > 0.5) c = 0.5;
        // The gain is never positive, since p is an absolute value.
        recommended.bands.push_back({resonance.hz, -p, resonance.q, "resonance_cut", p, c, resonance.resolutionLimited});
    }
    return {std::move(recommended)};
}

void to_json(nlohmann::json& json, const EQBandRecommendation& band) {
    json = nlohmann::json{{"centerHz", band.centerHz},         {"gainDb", band.gainDb},
                          {"q", band.q},                       {"reason", band.reason},
                          {"prominenceDb", band.prominenceDb}, {"confidence", band.confidence},
                          {"resolutionLimited", band.resolutionLimited}};
}

// A missing key or wrong type throws, leaving the members read before it already overwritten.
void from_json(const nlohmann::json& json, EQBandRecommendation& band) {
    band.centerHz = json.at("centerHz").get<double>();
    band.gainDb = json.at("gainDb").get<double>();
    band.q = json.at("q").get<double>();
    band.reason = json.at("reason").get<std::string>();
    band.prominenceDb = json.at("prominenceDb").get<double>();
    band.confidence = json.at("confidence").get<double>();
    band.resolutionLimited = json.at("resolutionLimited").get<bool>();
}

} // namespace corvane
