/*
 * Derives features from a banded spectrum: narrow resonances, the power-weighted centroid with its
 * strongest peaks, and a rough source class with a confidence. The functions share no state and
 * work on parallel lists in which index i means the same band. Energies are levels in dB and serve
 * for thresholds and comparisons, while powers are linear and serve for sums and weights. The
 * centroid from spectralCentroidAndPeaks has the form classifySource expects. Energies, powers and
 * non-empty flags are indexed by the centres, so energies and powers must be at least as long.
 */
#include "Corvane/Audio/Spectral/BandFeatures.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::AudioFeatureExtractionEngine {

namespace {

// An empty list means that every band counts as measured; with a shorter list, the bands past its
// end count as unmeasured.
bool bandFeaturesMeasured(const std::vector<bool>& flags, std::size_t i) {
    return flags.empty() || (i < flags.size() && flags[i]);
}

} // namespace

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 5, 2, 4 gives
// 3.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t count = values.size();
    if (count % 2 == 1) return values[count / 2];
    return (values[count / 2 - 1] + values[count / 2]) * 0.5;
}

std::vector<SpectralResonance> detectResonances(const std::vector<double>& centres, const std::vector<double>& energies,
                                                const std::vector<bool>& flags, const Config& config,
                                                const std::vector<double>& edges) {
    std::vector<SpectralResonance> found;
    const std::size_t bands = centres.size();
    if (bands == 0) return found;
    // The window is counted in bands, at least one to each side: 24 bands per octave and half an
    // octave give 12.
    const auto halfWindow = static_cast<std::size_t>(std::max<long long>(
        1, std::llround(static_cast<double>(config.bandsPerOctave) * config.resonanceHalfWindowOctaves)));
    // The walk to the right below is bounded by the energies, not the centres. The edges must
    // number one more than the bands.
    const std::size_t lastEnergy = energies.size() - 1;
    for (std::size_t i = 0; i < bands; ++i) {
        // The comparisons here are written negated so that a NaN energy is skipped instead of
        // passing.
        if (!(energies[i] > config.floorDbfs + 1) || !bandFeaturesMeasured(flags, i)) continue;
        std::vector<double> neighbourhood;
        const std::size_t from = i >= halfWindow ? i - halfWindow : 0;
        const std::size_t to = std::min(i + halfWindow, bands - 1);
        for (std::size_t k = from; k <= to; ++k) {
            if (bandFeaturesMeasured(flags, k)) neighbourhood.push_back(energies[k]);
        }
        // The band itself is part of its neighbourhood. Energies of -50, -48, -30, -49 and -51
        // have the median -49, so the middle band stands out by 19 dB.
        const double prominence = energies[i] - median(std::move(neighbourhood));
        if (!(prominence >= config.prominenceMinDb)) continue;
        // Equal neighbours pass, so two level bands at a summit can both be reported.
        if (i > 0 && !(energies[i] >= energies[i - 1])) continue;
        if (i < bands - 1 && !(energies[i] >= energies[i + 1])) continue;
        // Three dB down is about half the power. With a summit of -10 the region takes in
        // adjoining bands above -13 and stops at the first one at or below it.
        const double threshold = energies[i] - 3;
        std::size_t low = i;
        while (low > 0 && energies[low - 1] > threshold) --low;
        std::size_t high = i;
        while (high < lastEnergy && energies[high + 1] > threshold) ++high;
        const double ownWidth = edges[i + 1] - edges[i];
        double octaves;
        bool limited;
        double bandwidth;
        // No neighbour lies within 3 dB, so the peak is narrower than the bands can resolve; the
        // band's own width stands in and the entry is marked as limited.
        if (low == i && high == i) {
            octaves = std::log2(edges[i + 1] / edges[i]);
            limited = true;
            bandwidth = ownWidth;
        } else {
            // The region may reach past the last centre only when more energies than centres were given.
            const double lowCentre = centres[std::min(low, bands - 1)];
            const double highCentre = centres[std::min(high, bands - 1)];
            octaves = std::log2(highCentre / lowCentre);
            limited = false;
            // Never less than the band's own width, which keeps q from exceeding what the band
            // spacing supports. A centre of 1000 Hz and a bandwidth of 200 Hz give a q of 5.
            bandwidth = std::max(ownWidth, highCentre - lowCentre);
        }
        if (!(config.maxResonanceWidthOctaves >= octaves)) continue;
        const double q = bandwidth > 0 ? centres[i] / bandwidth : 0;
        found.push_back({centres[i], prominence, q, limited});
    }
    return found;
}

CentroidAndPeaks spectralCentroidAndPeaks(const std::vector<double>& centres, const std::vector<double>& energies,
                                          const std::vector<double>& powers, const std::vector<bool>& flags,
                                          const Config& config) {
    CentroidAndPeaks out;
    const std::size_t bands = centres.size();
    if (bands == 0) return out;
    // Bands within 3 dB of the floor are left out, so that residual noise does not pull the
    // centroid or appear as a peak.
    const double threshold = config.floorDbfs + 3;
    auto qualifies = [&](std::size_t i) { return energies[i] > threshold && bandFeaturesMeasured(flags, i); };
    double numerator = 0;
    double denominator = 0;
    for (std::size_t i = 0; i < bands; ++i) {
        if (!qualifies(i)) continue;
        numerator += centres[i] * powers[i];
        denominator += powers[i];
    }
    // Powers of 1 at 100 Hz and 3 at 300 Hz give 250 Hz. Without any qualifying power the centroid
    // keeps its default.
    if (denominator > 0) out.centroid = numerator / denominator;
    for (std::size_t i = 0; i < bands; ++i) {
        if (!qualifies(i)) continue;
        bool peak;
        if (bands == 1) peak = true;
        else if (i == 0) peak = energies[0] >= energies[1];
        else if (i == bands - 1) peak = energies[i] >= energies[i - 1];
        else peak = energies[i] >= energies[i - 1] && energies[i] >= energies[i + 1];
        if (peak) out.peaks.push_back({centres[i], powers[i]});
    }
    // Ordered by linear power; the stable sort leaves equal peaks in band order, so the cut to
    // five is repeatable.
    std::stable_sort(out.peaks.begin(), out.peaks.end(),
                     [](const auto& a, const auto& b) { return a.magnitude > b.magnitude; });
    if (out.peaks.size() > 5) out.peaks.resize(5);
    return out;
}

std::pair<SourceClassification, double> classifySource(const std::vector<double>& centres,
                                                       const std::vector<double>& powers,
                                                       std::optional<double> centroid) {
    double total = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) total += powers[i];
    if (!centroid || !(total > 0)) return {SourceClassification::unknown, 0};
    // Maps the total level from -60 dB to 0 and from -20 dB to 1: a total power of 0.0001 is -40
    // dB and gives 0.5. At -60 dB or below the class is unknown.
    double level = (10 * std::log10(total) + 60) / 40;
    if (level <= 0) level = 0;
    level = std::min(1.0, level);
    if (level <= 0) return {SourceClassification::unknown, 0};
    double low = 0;
    double mid = 0;
    double high = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double c = centres[i];
        // A band without a finite centre joins none of the three ranges, yet its power stays in
        // the total and lowers their shares.
        if (!std::isfinite(c)) continue;
        if (c >= 0 && c < 250) low += powers[i];
        else if (c >= 250 && c < 4000) mid += powers[i];
        else if (c >= 4000) high += powers[i];
    }
    SourceClassification kind;
    // The first match wins. Shares of 0.3 low, 0.6 mid and 0.1 high with a centroid of 1200 Hz
    // fail the first two tests and give vocal.
    if (low / total > 0.6 && *centroid < 250) kind = SourceClassification::bass;
    else if (high / total > 0.5) kind = SourceClassification::drums;
    else if (mid / total > 0.5 && *centroid >= 250 && *centroid < 4000) kind = SourceClassification::vocal;
    else kind = SourceClassification::fullMix;
    // The confidence reflects loudness alone, not how clearly the class won, and stops at 0.9,
    // reached at -24 dB.
    return {kind, std::min(level, 0.9)};
}

} // namespace corvane::AudioFeatureExtractionEngine
