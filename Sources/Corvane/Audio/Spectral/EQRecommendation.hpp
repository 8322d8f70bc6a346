#pragma once

// Advisory cut bands from one analysis's resonances: one band per resonance, cutting by its
// prominence, with its Q and a confidence; or a declining reason when the analysis cannot support a
// safe cut. Nothing names a plug-in or applies anything.

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"

namespace corvane {

struct EQBandRecommendation {
    double centerHz = 0;
    double gainDb = 0;
    double q = 0;
    std::string reason;
    double prominenceDb = 0;
    double confidence = 0;
    bool resolutionLimited = false;
    friend bool operator==(const EQBandRecommendation&, const EQBandRecommendation&) = default;
};

struct EQRecommendationOutcome {
    struct Recommended {
        std::vector<EQBandRecommendation> bands;
    };
    struct Declined {
        std::string reason;
    };
    std::variant<Recommended, Declined> value;
};

EQRecommendationOutcome recommendEQ(const SpectralAnalysisResult& analysis, double minimumLevel);

void to_json(nlohmann::json& json, const EQBandRecommendation& band);
/// All seven members are required.
void from_json(const nlohmann::json& json, EQBandRecommendation& band);

} // namespace corvane
