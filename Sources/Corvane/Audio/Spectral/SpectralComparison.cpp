/*
 * Compares two finished spectral analyses band by band and converts the outcome to and from JSON.
 * compareSpectra first refuses inputs that cannot be compared, then takes after minus before for
 * each band, giving a reason in place of a difference where a band has no usable level. In
 * spectralShape mode makeShapeComparison goes on from those differences and removes their median,
 * leaving the change in shape apart from the change in level. The checks must come first, since
 * the later steps index both band lists together and read the policy without testing it.
 */
#include "Corvane/Audio/Spectral/SpectralComparison.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Failure = SpectralComparisonResult::Failure;

// 71 is the 7 characters of "sha256:" plus 64 hex digits. Uppercase digits are refused. Only the
// form is checked, not that the digest belongs to any audio.
bool comparisonBoundFingerprint(const std::string& fingerprint) {
    if (fingerprint.size() != 71 || !fingerprint.starts_with("sha256:")) return false;
    return std::ranges::all_of(fingerprint.substr(7),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Expects a positive count, which compareSpectra tests earlier in the same condition: 1 gives
// mono, 2 stereo, 6 multichannel.
ChannelMode comparisonImpliedMode(std::int64_t channels) {
    if (channels == 1) return ChannelMode::mono;
    return channels == 2 ? ChannelMode::stereoEnergyAverage : ChannelMode::multiChannelEnergyAverage;
}

// Deltas of 1, 2 and 6 dB give an offset of 2 and residuals of -1, 0 and 4. The median keeps one
// strongly changed band from pulling the offset along with it, as a mean would. Bands without a
// delta take no part in the median, but stay in the output with their reason.
std::expected<SpectralComparisonResult::ShapeComparison, Failure>
makeShapeComparison(const std::vector<SpectralComparisonResult::Band>& bands) {
    SpectralComparisonResult::ShapeComparison shape;
    shape.method = "median_shared_uncensored_band_delta.v1";
    std::vector<double> reference;
    for (const auto& band : bands) {
        if (band.deltaDb) reference.push_back(*band.deltaDb);
    }
    // Sorting needs values free of NaN; compareSpectra has already refused non-finite deltas.
    std::sort(reference.begin(), reference.end());
    shape.referenceBandCount = static_cast<std::int64_t>(reference.size());
    if (!reference.empty()) {
        const std::size_t n = reference.size();
        // For an even count the two middle values are averaged: 1, 2, 4, 6 gives 3. Each is halved
        // before adding, so two very large values cannot overflow in the sum.
        shape.levelOffsetDb = n % 2 == 1 ? reference[n / 2] : reference[n / 2 - 1] * 0.5 + reference[n / 2] * 0.5;
    }
    for (const auto& band : bands) {
        SpectralComparisonResult::ShapeComparison::Band out{band.centerHz, std::nullopt, band.unavailableReason};
        if (shape.levelOffsetDb && band.deltaDb) {
            const double residual = *band.deltaDb - *shape.levelOffsetDb;
            // Two finite numbers can still overflow when subtracted. The error makes
            // compareSpectra fail as a whole, not just its shape part.
            if (!std::isfinite(residual)) return std::unexpected(Failure::invalidBands);
            out.residualDb = residual;
        }
        shape.bands.push_back(std::move(out));
    }
    // The test for more than zero keeps an empty band list from counting as complete. When no band
    // has a delta, the offset stays unset and both conditional limitations below are added.
    shape.complete = shape.referenceBandCount > 0 && shape.referenceBandCount == static_cast<std::int64_t>(bands.size());
    shape.limitations = {"band_offset_not_perceived_loudness", "no_signal_alignment_or_audio_normalization"};
    if (reference.empty()) shape.limitations.emplace_back("no_shared_uncensored_bands");
    if (!shape.complete) shape.limitations.emplace_back("some_bands_unavailable");
    return shape;
}

void comparisonOptional(nlohmann::json& out, const char* key, const std::optional<double>& value) {
    if (value) out[key] = *value;
}

void comparisonOptional(nlohmann::json& out, const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
}

// An absent key gives nullopt, matching the writer, which leaves unset values out. A key holding
// null is present, so get() throws.
std::optional<double> comparisonReadNumber(const nlohmann::json& in, const char* key) {
    if (!in.contains(key)) return std::nullopt;
    return in.at(key).get<double>();
}

std::optional<std::string> comparisonReadText(const nlohmann::json& in, const char* key) {
    if (!in.contains(key)) return std::nullopt;
    return in.at(key).get<std::string>();
}

} // namespace

std::string_view rawValue(Failure failure) {
    switch (failure) {
    case Failure::incompleteInput: return "incomplete_input";
    case Failure::incompatibleAnalysis: return "incompatible_analysis";
    case Failure::invalidBands: return "invalid_bands";
    case Failure::unboundArtifact: return "unbound_artifact";
    }
    return "invalid_bands";
}

// The first failed check decides the failure reported: incomplete input, then incompatible
// analysis, then unbound artefact, then invalid bands. An overflow in the shape step can still
// return invalidBands at the very end.
std::expected<SpectralComparisonResult, Failure>
compareSpectra(const SpectralAnalysisResult& before, const SpectralAnalysisResult& after, SpectralComparisonMode mode) {
    if (!before.complete || !after.complete) return std::unexpected(Failure::incompleteInput);
    // Policy, sample rate, channel count and channel mode must be equal. Durations and window
    // counts need only be positive, and a difference there becomes a limitation further down.
    const bool compatible =
        before.analysisPolicy && after.analysisPolicy && *before.analysisPolicy == *after.analysisPolicy &&
        before.sampleRate > 0 && before.sampleRate == after.sampleRate && before.channelCount > 0 &&
        before.channelCount == after.channelCount && before.channelMode == after.channelMode &&
        before.channelMode == comparisonImpliedMode(before.channelCount) && std::isfinite(before.durationSeconds) &&
        before.durationSeconds > 0 && std::isfinite(after.durationSeconds) && after.durationSeconds > 0 &&
        before.windowsAnalyzed > 0 && after.windowsAnalyzed > 0;
    if (!compatible) return std::unexpected(Failure::incompatibleAnalysis);
    if (!comparisonBoundFingerprint(before.artifactFingerprint) || !comparisonBoundFingerprint(after.artifactFingerprint)) {
        return std::unexpected(Failure::unboundArtifact);
    }
    // Empty lists fail here; the all_of further down would otherwise call an empty comparison
    // complete.
    if (before.bands.empty() || before.bands.size() != after.bands.size()) return std::unexpected(Failure::invalidBands);
    for (std::size_t i = 0; i < before.bands.size(); ++i) {
        const SpectralBand& b = before.bands[i];
        const SpectralBand& a = after.bands[i];
        // Centres must be exactly equal, with no tolerance, since bands are paired by index.
        if (b.centerHz != a.centerHz) return std::unexpected(Failure::invalidBands);
        // Written as a negated > so that a NaN centre fails as well. Equal neighbours fail too,
        // which rules out duplicate bands.
        if (i > 0 && !(b.centerHz > before.bands[i - 1].centerHz)) return std::unexpected(Failure::invalidBands);
        for (const SpectralBand* band : {&b, &a}) {
            if (!std::isfinite(band->centerHz) || !(band->centerHz > 0) || !std::isfinite(band->energyDb)) {
                return std::unexpected(Failure::invalidBands);
            }
        }
    }
    // The grids are identical and strictly ascending by now: differences pair bands by position.
    std::vector<std::optional<double>> differences(before.bands.size());
    for (std::size_t i = 0; i < before.bands.size(); ++i) {
        if (!before.bands[i].measured || !after.bands[i].measured) continue;
        const double delta = after.bands[i].energyDb - before.bands[i].energyDb;
        // Finite levels such as 1e308 and -1e308 still overflow when subtracted. This runs before
        // the floor test, so such a pair fails the whole comparison even if one side lies at the
        // floor.
        if (!std::isfinite(delta)) return std::unexpected(Failure::invalidBands);
        differences[i] = delta;
    }
    SpectralComparisonResult result;
    result.before = before;
    result.after = after;
    // The policies are known to be present and equal by now, so the floor of one holds for both
    // sides.
    const double floor = before.analysisPolicy->config.floorDbfs;
    for (std::size_t i = 0; i < before.bands.size(); ++i) {
        SpectralComparisonResult::Band band{before.bands[i].centerHz, std::nullopt, std::nullopt};
        // Each band ends with either a delta or a reason, never both. A band that is unmeasured
        // and also at the floor is reported as unmeasured. Being exactly at the floor already
        // withholds the delta: with a floor of -120, going from -120 to -60 does not give 60.
        if (!before.bands[i].measured || !after.bands[i].measured) {
            band.unavailableReason = "unmeasured_band";
        } else if (before.bands[i].energyDb <= floor || after.bands[i].energyDb <= floor) {
            band.unavailableReason = "at_analysis_floor";
        } else {
            band.deltaDb = differences[i];
        }
        result.bands.push_back(std::move(band));
    }
    result.complete = std::ranges::all_of(result.bands, [](const auto& band) { return band.deltaDb.has_value(); });
    result.limitations = {"whole_artifact_not_time_aligned", "raw_energy_not_level_normalized",
                          "no_musical_quality_or_applied_eq_claim"};
    if (before.durationSeconds != after.durationSeconds || before.windowsAnalyzed != after.windowsAnalyzed) {
        result.limitations.emplace_back("unequal_temporal_coverage");
    }
    if (!result.complete) result.limitations.emplace_back("some_bands_unavailable");
    // Must follow the loop above, because it works on the finished bands and so leaves out the
    // ones at the floor.
    if (mode == SpectralComparisonMode::spectralShape) {
        auto shape = makeShapeComparison(result.bands);
        if (!shape) return std::unexpected(shape.error());
        result.shapeComparison = std::move(*shape);
    }
    return result;
}

void to_json(nlohmann::json& out, const SpectralComparisonResult& result) {
    nlohmann::json bands = nlohmann::json::array();
    for (const auto& band : result.bands) {
        nlohmann::json entry{{"centerHz", band.centerHz}};
        comparisonOptional(entry, "deltaDb", band.deltaDb);
        comparisonOptional(entry, "unavailableReason", band.unavailableReason);
        bands.push_back(std::move(entry));
    }
    out = nlohmann::json{{"before", result.before},
                         {"after", result.after},
                         {"bands", std::move(bands)},
                         {"complete", result.complete},
                         {"limitations", result.limitations}};
    // The key is written only when a shape was computed, so its absence tells the reader that
    // there is none.
    if (result.shapeComparison) {
        const auto& shape = *result.shapeComparison;
        nlohmann::json shapeBands = nlohmann::json::array();
        for (const auto& band : shape.bands) {
            nlohmann::json entry{{"centerHz", band.centerHz}};
            comparisonOptional(entry, "residualDb", band.residualDb);
            comparisonOptional(entry, "unavailableReason", band.unavailableReason);
            shapeBands.push_back(std::move(entry));
        }
        nlohmann::json written{{"method", shape.method},
                               {"referenceBandCount", shape.referenceBandCount},
                               {"bands", std::move(shapeBands)},
                               {"complete", shape.complete},
                               {"limitations", shape.limitations}};
        comparisonOptional(written, "levelOffsetDb", shape.levelOffsetDb);
        out["shapeComparison"] = std::move(written);
    }
}

} // namespace corvane

namespace corvane {

// Takes deltas, flags and reasons as stored and does not recompute them from the two analyses.
// `before` and `after` go through their own reader, so its defaults and confidence limits apply.
// Any other missing key throws, apart from the optional values and the shape.
void from_json(const nlohmann::json& in, SpectralComparisonResult& result) {
    result.before = in.at("before").get<SpectralAnalysisResult>();
    result.after = in.at("after").get<SpectralAnalysisResult>();
    result.bands.clear();
    for (const auto& band : in.at("bands")) {
        result.bands.push_back({band.at("centerHz").get<double>(), comparisonReadNumber(band, "deltaDb"),
                                comparisonReadText(band, "unavailableReason")});
    }
    result.complete = in.at("complete").get<bool>();
    result.limitations = in.at("limitations").get<std::vector<std::string>>();
    // Cleared first so that input without a shape leaves none behind from an earlier use. The new
    // one is built in `read` and moved in only once it is fully read.
    result.shapeComparison.reset();
    if (in.contains("shapeComparison")) {
        const auto& shape = in.at("shapeComparison");
        SpectralComparisonResult::ShapeComparison read;
        read.method = shape.at("method").get<std::string>();
        read.referenceBandCount = shape.at("referenceBandCount").get<std::int64_t>();
        read.levelOffsetDb = comparisonReadNumber(shape, "levelOffsetDb");
        for (const auto& band : shape.at("bands")) {
            read.bands.push_back({band.at("centerHz").get<double>(), comparisonReadNumber(band, "residualDb"),
                                  comparisonReadText(band, "unavailableReason")});
        }
        read.complete = shape.at("complete").get<bool>();
        read.limitations = shape.at("limitations").get<std::vector<std::string>>();
        result.shapeComparison = std::move(read);
    }
}

} // namespace corvane
