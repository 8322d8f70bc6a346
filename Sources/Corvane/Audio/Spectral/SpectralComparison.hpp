#pragma once

// Two analyses compared band by band: after minus before, only under the same policy, sample rate and
// channel interpretation, only for content-bound analyses on the same grid; with an optional shape
// comparison that removes the median band difference. Nothing is aligned, normalised or judged.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"

namespace corvane {

enum class SpectralComparisonMode { absolute, spectralShape };

struct SpectralComparisonResult {
    struct Band {
        double centerHz = 0;
        std::optional<double> deltaDb;
        std::optional<std::string> unavailableReason;
        friend bool operator==(const Band&, const Band&) = default;
    };
    struct ShapeComparison {
        struct Band {
            double centerHz = 0;
            std::optional<double> residualDb;
            std::optional<std::string> unavailableReason;
            friend bool operator==(const Band&, const Band&) = default;
        };
        std::string method;
        std::int64_t referenceBandCount = 0;
        std::optional<double> levelOffsetDb;
        std::vector<Band> bands;
        bool complete = false;
        std::vector<std::string> limitations;
        friend bool operator==(const ShapeComparison&, const ShapeComparison&) = default;
    };
    enum class Failure { incompleteInput, incompatibleAnalysis, invalidBands, unboundArtifact };

    SpectralAnalysisResult before;
    SpectralAnalysisResult after;
    std::vector<Band> bands;
    bool complete = false;
    std::vector<std::string> limitations;
    std::optional<ShapeComparison> shapeComparison;
    friend bool operator==(const SpectralComparisonResult&, const SpectralComparisonResult&) = default;
};

std::string_view rawValue(SpectralComparisonResult::Failure failure);

std::expected<SpectralComparisonResult, SpectralComparisonResult::Failure>
compareSpectra(const SpectralAnalysisResult& before, const SpectralAnalysisResult& after, SpectralComparisonMode mode);

void to_json(nlohmann::json& json, const SpectralComparisonResult& result);
/// Every key that is not optional is required.
void from_json(const nlohmann::json& json, SpectralComparisonResult& result);

} // namespace corvane
