#pragma once

// The features one analysis reports beside its band energies: resonances (narrow bands standing out
// of their neighbourhood), the energy-weighted centroid, the strongest local-maximum bands and a coarse
// source class whose confidence follows the signal level. Pure functions over parallel band lists; an
// empty flag list counts every band as measured.

#include <optional>
#include <utility>
#include <vector>

#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"
#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane::AudioFeatureExtractionEngine {

/// 0 for no values; the mean of the middle two for an even count.
double median(std::vector<double> values);

std::vector<SpectralResonance> detectResonances(const std::vector<double>& centres, const std::vector<double>& energiesDb,
                                                const std::vector<bool>& flags, const Config& config,
                                                const std::vector<double>& edges);

struct CentroidAndPeaks {
    std::optional<double> centroid;
    std::vector<AudioAnalyzer::FrequencyPeak> peaks; // at most five, strongest first
};
CentroidAndPeaks spectralCentroidAndPeaks(const std::vector<double>& centres, const std::vector<double>& energiesDb,
                                          const std::vector<double>& powers, const std::vector<bool>& flags,
                                          const Config& config);

std::pair<SourceClassification, double> classifySource(const std::vector<double>& centres,
                                                       const std::vector<double>& powers,
                                                       std::optional<double> centroid);

} // namespace corvane::AudioFeatureExtractionEngine
