// The comparison of two analyses, target curves and the EQ advice: pure functions over records, and the
// held file's fingerprint and identity checks over real descriptors.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Audio/Spectral/ArtifactIdentity.hpp"
#include "Corvane/Audio/Spectral/EQRecommendation.hpp"
#include "Corvane/Audio/Spectral/SpectralComparison.hpp"
#include "Corvane/Audio/Spectral/TargetCurve.hpp"

namespace corvane {
namespace {

namespace AFE = AudioFeatureExtractionEngine;
using nlohmann::json;
using Failure = SpectralComparisonResult::Failure;

// A complete analysis on the default grid: every band at -40 dB, measured but for bands 0, 2 and 4.
SpectralAnalysisResult sixtyBands(double offsetDb = 0) {
    SpectralAnalysisResult result;
    result.analysisRef = "a";
    // Seven characters of prefix and 64 lower-case hex digits, the form the comparison accepts.
    // The fingerprint cases in ChecksInOrder each break one part of it: letter case, length or
    // prefix.
    result.artifactFingerprint = "sha256:" + std::string(64, '0');
    result.sampleRate = 48000;
    // One channel has to agree with ChannelMode::mono below; raising the count to 2 without
    // changing the mode is expected to be refused as incompatibleAnalysis.
    result.channelCount = 1;
    result.durationSeconds = 2;
    result.windowsAnalyzed = 200;
    result.channelMode = ChannelMode::mono;
    result.analysisPolicy = SpectralAnalysisPolicy{"welch_energy_average.v1", AFE::Config::defaultConfig(), true};
    result.complete = true;
    const auto grid = AFE::makeBandGrid(AFE::Config::defaultConfig());
    for (std::size_t i = 0; i < grid.centres.size(); ++i) {
        // The energy stays at -40 dB plus the offset even in the three unmeasured bands, so a test
        // that finds them unavailable knows the flag decided it and not the level.
        result.bands.push_back({grid.centres[i], -40 + offsetDb, i != 0 && i != 2 && i != 4});
    }
    result.classification = SourceClassification::fullMix;
    // Above the 0.6 minimum the advice tests pass, so recommendEQ accepts this record unless a
    // test changes it.
    result.levelConfidence = 0.9;
    return result;
}

// Starts each case from two comparable analyses, applies one change and expects one specific
// failure. The second case breaks completeness and policy together and still expects
// incompleteInput, which fixes completeness as the earlier check. Swapping those two checks would
// fail it.
TEST(SpectralComparison, ChecksInOrder) {
    struct Case {
        const char* name;
        // Receives both records by reference, so a case can break either side, or both, as when
        // the policy is missing from the two alike: equal but absent policies must not count as
        // compatible.
        std::function<void(SpectralAnalysisResult& before, SpectralAnalysisResult& after)> change;
        Failure failure;
    };
    const std::vector<Case> cases = {
        {"incomplete before", [](auto& b, auto&) { b.complete = false; }, Failure::incompleteInput},
        {"incomplete after, bad policy too", [](auto&, auto& a) { a.complete = false; a.analysisPolicy.reset(); },
         Failure::incompleteInput},
        {"no policy on either", [](auto& b, auto& a) { b.analysisPolicy.reset(); a.analysisPolicy.reset(); },
         Failure::incompatibleAnalysis},
        {"another floor", [](auto&, auto& a) { a.analysisPolicy->config.floorDbfs = -90; }, Failure::incompatibleAnalysis},
        {"another rate", [](auto&, auto& a) { a.sampleRate = 44100; }, Failure::incompatibleAnalysis},
        {"another channel count", [](auto&, auto& a) { a.channelCount = 2; a.channelMode = ChannelMode::stereoEnergyAverage; },
         Failure::incompatibleAnalysis},
        {"two channels labelled mono", [](auto& b, auto& a) { b.channelCount = a.channelCount = 2; },
         Failure::incompatibleAnalysis},
        {"no duration", [](auto& b, auto&) { b.durationSeconds = 0; }, Failure::incompatibleAnalysis},
        {"no windows", [](auto&, auto& a) { a.windowsAnalyzed = 0; }, Failure::incompatibleAnalysis},
        {"upper-case fingerprint", [](auto& b, auto&) { b.artifactFingerprint = "sha256:" + std::string(64, 'A'); },
         Failure::unboundArtifact},
        {"63 digits", [](auto&, auto& a) { a.artifactFingerprint = "sha256:" + std::string(63, 'a'); },
         Failure::unboundArtifact},
        {"no prefix", [](auto& b, auto&) { b.artifactFingerprint = std::string(71, 'a'); }, Failure::unboundArtifact},
        {"the placeholder", [](auto& b, auto&) { b.artifactFingerprint = "not_computed_by_dispatcher"; },
         Failure::unboundArtifact},
        {"60 against 59 bands", [](auto&, auto& a) { a.bands.pop_back(); }, Failure::invalidBands},
        {"no bands before", [](auto& b, auto&) { b.bands.clear(); }, Failure::invalidBands},
        {"another centre", [](auto&, auto& a) { a.bands[7].centerHz += 1; }, Failure::invalidBands},
        {"a non-finite energy", [](auto& b, auto&) { b.bands[9].energyDb = NAN; }, Failure::invalidBands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are rebuilt on every pass because the change edits them in place; sharing
        // them would carry one case's damage into the next and hide which check fired.
        SpectralAnalysisResult before = sixtyBands();
        SpectralAnalysisResult after = sixtyBands();
        c.change(before, after);
        const auto result = compareSpectra(before, after, SpectralComparisonMode::absolute);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.failure);
    }
}

// Covers the per-band outcome in absolute mode: a band carries either a delta or a reason for
// having none, and unavailable bands make the result incomplete without making the comparison
// fail.
TEST(SpectralComparison, BandsReasonsAndLimitations) {
    SpectralAnalysisResult before = sixtyBands();
    // The whole spectrum drops by 6 dB, from -40 to -46, so an untouched band must give after
    // minus before = -6. The sign shows the direction of the subtraction.
    SpectralAnalysisResult after = sixtyBands(-6);
    after.bands[10].energyDb = -80; // at the floor after
    before.bands[11].energyDb = -80; // at the floor exactly, before
    after.bands[12].measured = false;
    // 2 s against 2.5 s is no failure; it only adds unequal_temporal_coverage to the limitations.
    after.durationSeconds = 2.5;
    const auto result = compareSpectra(before, after, SpectralComparisonMode::absolute);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->complete);
    EXPECT_FALSE(result->shapeComparison);
    // Bands 0, 2 and 4 are unmeasured on both sides but band 12 only in the second record, so one
    // unmeasured side is enough to withhold the delta.
    for (std::size_t i : {0u, 2u, 4u, 12u}) {
        EXPECT_EQ(result->bands[i].unavailableReason, "unmeasured_band") << i;
        EXPECT_FALSE(result->bands[i].deltaDb);
    }
    // Band 10 is at the floor only after and band 11 only before. Either side censors the band,
    // and a level equal to the floor counts as at it, so the test must be inclusive.
    EXPECT_EQ(result->bands[10].unavailableReason, "at_analysis_floor");
    EXPECT_EQ(result->bands[11].unavailableReason, "at_analysis_floor");
    EXPECT_EQ(result->bands[20].deltaDb, -6.0);
    EXPECT_FALSE(result->bands[20].unavailableReason);
    // The vector is compared whole, so the order matters too: the three fixed entries come first,
    // then those that depend on the input.
    EXPECT_EQ(result->limitations,
              (std::vector<std::string>{"whole_artifact_not_time_aligned", "raw_energy_not_level_normalized",
                                        "no_musical_quality_or_applied_eq_claim", "unequal_temporal_coverage",
                                        "some_bands_unavailable"}));
    const json written = *result;
    // Empty optionals are left out of the JSON, not written as null, so readers can test for the
    // key's presence.
    EXPECT_FALSE(written.contains("shapeComparison"));
    EXPECT_FALSE(written["bands"][0].contains("deltaDb"));
    EXPECT_FALSE(written["bands"][20].contains("unavailableReason"));
    EXPECT_EQ(written["before"]["analysisRef"], "a");

    // Identical analyses with every band measured and above the floor: only the three fixed limitations.
    SpectralAnalysisResult full = sixtyBands();
    for (auto& band : full.bands) band.measured = true;
    const auto same = compareSpectra(full, full, SpectralComparisonMode::absolute);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->complete);
    EXPECT_EQ(same->limitations.size(), 3u);
    for (const auto& band : same->bands) EXPECT_EQ(band.deltaDb, 0.0);
}

// Shape mode takes the median of the usable band deltas as a common level offset and reports what
// is left in each band. The numbers are chosen so that a mean would give different residuals.
TEST(SpectralComparison, ShapeModeRemovesTheMedianOffset) {
    SpectralAnalysisResult before = sixtyBands();
    // Clearing every flag first leaves exactly four usable bands, so the median depends on nothing
    // but the deltas below.
    for (auto& band : before.bands) band.measured = false;
    for (std::size_t i : {20u, 21u, 22u, 23u}) before.bands[i].measured = true;
    // Copied after the flags are set, so both sides measure the same four bands; only the energies
    // differ from here on.
    SpectralAnalysisResult after = before;
    const double deltas[] = {1, 2, 3, 10};
    for (std::size_t k = 0; k < 4; ++k) after.bands[20 + k].energyDb += deltas[k];
    const auto result = compareSpectra(before, after, SpectralComparisonMode::spectralShape);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->shapeComparison);
    const auto& shape = *result->shapeComparison;
    EXPECT_EQ(shape.method, "median_shared_uncensored_band_delta.v1");
    EXPECT_EQ(shape.referenceBandCount, 4);
    // With an even count the two middle deltas are averaged: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5,
    // where the mean would be 4. The outlier of 10 thus keeps its own residual, 10 - 2.5 = 7.5,
    // and barely shifts the others.
    EXPECT_EQ(shape.levelOffsetDb, 2.5);
    EXPECT_EQ(shape.bands[20].residualDb, -1.5);
    EXPECT_EQ(shape.bands[21].residualDb, -0.5);
    EXPECT_EQ(shape.bands[22].residualDb, 0.5);
    EXPECT_EQ(shape.bands[23].residualDb, 7.5);
    EXPECT_EQ(shape.bands[5].unavailableReason, "unmeasured_band");
    EXPECT_FALSE(shape.bands[5].residualDb);
    // Four good bands do not make the shape complete; the other 56 have no residual.
    EXPECT_FALSE(shape.complete);
    EXPECT_EQ(shape.limitations, (std::vector<std::string>{"band_offset_not_perceived_loudness",
                                                           "no_signal_alignment_or_audio_normalization",
                                                           "some_bands_unavailable"}));

    // With no usable band there is no median. The comparison must still succeed and report a count
    // of 0 and an absent offset, since an offset of 0 would read as a measured match.
    SpectralAnalysisResult none = sixtyBands();
    for (auto& band : none.bands) band.measured = false;
    const auto empty = compareSpectra(none, none, SpectralComparisonMode::spectralShape);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->shapeComparison->referenceBandCount, 0);
    EXPECT_FALSE(empty->shapeComparison->levelOffsetDb);
    EXPECT_FALSE(empty->shapeComparison->complete);
    EXPECT_EQ(empty->shapeComparison->limitations.back(), "some_bands_unavailable");
    // The reason for having no reference bands sits after the two fixed limitations, and
    // some_bands_unavailable still closes the list.
    EXPECT_EQ(empty->shapeComparison->limitations[2], "no_shared_uncensored_bands");
    EXPECT_FALSE(json(*empty)["shapeComparison"].contains("levelOffsetDb"));
    // Both read back as written.
    EXPECT_EQ(json(*result).get<SpectralComparisonResult>(), *result);
    EXPECT_EQ(json(*empty).get<SpectralComparisonResult>(), *empty);
}

TEST(SpectralTargetCurves, ParsingAcceptsOnlyValidCurves) {
    auto points = [](std::size_t count) {
        json curve = json::array();
        // Centres climb in 100 Hz steps, so even the 61st point, at 20 + 6000 = 6020 Hz, is in
        // range and in order. That case can therefore fail only on the number of points.
        for (std::size_t i = 0; i < count; ++i) curve.push_back({{"center_hz", 20.0 + 100.0 * i}, {"energy_dbfs", -20}});
        return curve;
    };
    struct Case {
        const char* name;
        json curve;
        bool valid;
    };
    // The order matters to the end of the test: the integer curve is fetched again as cases[4], so
    // a new case belongs after it, or that index has to move.
    const std::vector<Case> cases = {
        {"one point", points(1), false},
        {"two points", points(2), true},
        {"sixty points", points(60), true},
        {"sixty-one points", points(61), false},
        {"integers", json::parse(R"([{"center_hz":1000,"energy_dbfs":-20},{"center_hz":2000,"energy_dbfs":-30}])"), true},
        {"the range's edges", json::parse(R"([{"center_hz":20,"energy_dbfs":-80},{"center_hz":20000,"energy_dbfs":0}])"), true},
        {"a duplicate", json::parse(R"([{"center_hz":100,"energy_dbfs":-20},{"center_hz":100,"energy_dbfs":-30}])"), false},
        {"descending", json::parse(R"([{"center_hz":200,"energy_dbfs":-20},{"center_hz":100,"energy_dbfs":-30}])"), false},
        {"19.99 Hz", json::parse(R"([{"center_hz":19.99,"energy_dbfs":-20},{"center_hz":100,"energy_dbfs":-30}])"), false},
        {"20,001 Hz", json::parse(R"([{"center_hz":100,"energy_dbfs":-20},{"center_hz":20001,"energy_dbfs":-30}])"), false},
        {"-80.5 dBFS", json::parse(R"([{"center_hz":100,"energy_dbfs":-80.5},{"center_hz":200,"energy_dbfs":-30}])"), false},
        {"+0.1 dBFS", json::parse(R"([{"center_hz":100,"energy_dbfs":0.1},{"center_hz":200,"energy_dbfs":-30}])"), false},
        {"an extra key", json::parse(R"([{"center_hz":100,"energy_dbfs":-20,"q":1},{"center_hz":200,"energy_dbfs":-30}])"), false},
        {"a missing key", json::parse(R"([{"center_hz":100},{"center_hz":200,"energy_dbfs":-30}])"), false},
        {"a string number", json::parse(R"([{"center_hz":"1000","energy_dbfs":-20},{"center_hz":2000,"energy_dbfs":-30}])"), false},
        {"not an array", json::parse(R"({"center_hz":100,"energy_dbfs":-20})"), false},
        {"null", json(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseTargetCurve(c.curve).has_value(), c.valid);
    }
    const auto integral = parseTargetCurve(cases[4].curve);
    ASSERT_TRUE(integral);
    // Integer JSON numbers are accepted and stored as doubles, while the quoted "1000" above is
    // refused.
    EXPECT_EQ(integral->points[0], (SpectralTargetCurve::Point{1000.0, -20.0}));
}

// Checks the interpolation alone first, then the band comparison built on a target curve,
// including which reason wins when a band has more than one.
TEST(SpectralTargetCurves, InterpolationAndComparison) {
    const SpectralTargetCurve curve{{{100, -20}, {1000, -30}}};
    // Interpolation is linear in the logarithm of frequency. The geometric mean, about 316 Hz,
    // lies halfway between 100 and 1000 Hz on that scale, hence -25 dB; linear in Hz it would be
    // about -22.4.
    EXPECT_NEAR(*interpolatedTargetEnergy(curve, std::sqrt(100.0 * 1000.0)), -25, 1e-12);
    // The end points belong to the span and give their own energies exactly, so these two checks
    // need no tolerance.
    EXPECT_EQ(interpolatedTargetEnergy(curve, 100), -20);
    EXPECT_EQ(interpolatedTargetEnergy(curve, 1000), -30);
    // Beyond the end points there is no value, not the nearest point's energy. NaN also yields
    // none, though it compares as neither below nor above the span.
    EXPECT_FALSE(interpolatedTargetEnergy(curve, 50));
    EXPECT_FALSE(interpolatedTargetEnergy(curve, 2000));
    EXPECT_FALSE(interpolatedTargetEnergy(curve, NAN));

    SpectralAnalysisResult analysis = sixtyBands();
    analysis.bands[20].energyDb = -80; // 203 Hz, inside the span, at the floor
    analysis.bands[18].measured = false;
    const SpectralTargetCurveComparison comparison = compareToTargetCurve(analysis, curve);
    ASSERT_EQ(comparison.bands.size(), 60u);
    // Band 0 is unmeasured as well as below 100 Hz, so this also fixes the precedence: the span is
    // judged before the measurement.
    EXPECT_EQ(comparison.bands[0].unavailableReason, "outside_target_span");
    EXPECT_FALSE(comparison.bands[0].targetEnergyDbfs);
    EXPECT_EQ(comparison.bands[20].unavailableReason, "at_analysis_floor");
    // Inside the span the target is kept even when no delta can be formed, so a reader can still
    // see what was asked for at that band.
    EXPECT_TRUE(comparison.bands[20].targetEnergyDbfs);
    EXPECT_EQ(comparison.bands[18].unavailableReason, "unmeasured_band");
    EXPECT_TRUE(comparison.bands[18].targetEnergyDbfs);
    // Band 30 sits at 640 Hz: the target minus the observed -40 dB.
    const double target640 = -20 + (-10) * std::log(640.0 / 100) / std::log(10.0);
    // Worked through: log10(6.4) is about 0.806, so the target is -20 - 8.06 = -28.06 dB, and
    // minus the observed -40 that leaves about +11.94. A positive delta means the band lies below
    // the target.
    EXPECT_NEAR(*comparison.bands[30].deltaDb, target640 + 40, 1e-12);
    EXPECT_FALSE(comparison.complete);
    EXPECT_EQ(comparison.limitations, (std::vector<std::string>{"absolute_band_energy_not_eq_gain", "not_level_normalized",
                                                                "no_extrapolation", "no_quality_or_applied_eq_claim"}));
    // A flat curve at the floor. Band 30 itself is measured at -40 dB, so only the target can be
    // what rules it out.
    const SpectralTargetCurve atFloor{{{20, -80}, {20000, -80}}};
    const auto floorComparison = compareToTargetCurve(analysis, atFloor);
    EXPECT_EQ(floorComparison.bands[30].unavailableReason, "target_at_analysis_floor");
    const json written = comparison;
    // The curve is written as the same array of center_hz and energy_dbfs objects that
    // parseTargetCurve reads.
    EXPECT_EQ(written["targetCurve"][0], (json{{"center_hz", 100.0}, {"energy_dbfs", -20.0}}));
    EXPECT_FALSE(written["bands"][0].contains("targetEnergyDbfs"));
    EXPECT_EQ(written.get<SpectralTargetCurveComparison>(), comparison);
    EXPECT_EQ(json(curve).get<SpectralTargetCurve>(), curve);
}

TEST(SpectralEQAdvice, ConfidenceFollowsProminence) {
    struct Case {
        // Signed on purpose: the last case is negative, and the expectations below use its
        // magnitude.
        double gainDb;
        bool limited;
        double confidence;
    };
    SpectralAnalysisResult analysis = sixtyBands();
    // Confidence rises linearly from 0 at 6 dB to 1 at 12 dB and is held there: 9 gives (9 - 6) /
    // 6 = 0.5. A limited resolution caps it at 0.5 and does not halve it: 20 dB drops from 1 to
    // 0.5, but 7.5 dB keeps its 0.25.
    const std::vector<Case> cases = {{6, false, 0}, {9, false, 0.5}, {12, false, 1}, {20, false, 1},
                                     {20, true, 0.5}, {7.5, true, 0.25}, {-8, false, 1.0 / 3}};
    for (const Case& c : cases) analysis.resonances.push_back({1000 + c.gainDb, c.gainDb, 4.5, c.limited});
    const auto outcome = recommendEQ(analysis, 0.6);
    const auto* recommended = std::get_if<EQRecommendationOutcome::Recommended>(&outcome.value);
    ASSERT_TRUE(recommended);
    // One recommendation per resonance, in the same order. The 6 dB one stays in the list although
    // its confidence is 0.
    ASSERT_EQ(recommended->bands.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].gainDb);
        const EQBandRecommendation& band = recommended->bands[i];
        EXPECT_NEAR(band.confidence, cases[i].confidence, 1e-12);
        // The advice is a cut whatever the resonance's sign: -8 yields a gain of -8 dB and a
        // prominence of +8.
        EXPECT_EQ(band.gainDb, -std::fabs(cases[i].gainDb));
        EXPECT_EQ(band.prominenceDb, std::fabs(cases[i].gainDb));
        EXPECT_EQ(band.centerHz, 1000 + cases[i].gainDb);
        EXPECT_EQ(band.q, 4.5);
        EXPECT_EQ(band.reason, "resonance_cut");
        EXPECT_EQ(band.resolutionLimited, cases[i].limited);
    }
    EXPECT_EQ(json(recommended->bands[0]).size(), 7u);
    EXPECT_EQ(json(recommended->bands[1]).get<EQBandRecommendation>(), recommended->bands[1]);
    json missing = recommended->bands[1];
    // The flag is required on reading: without it the parse must throw, so a resolution-limited
    // band cannot pass silently as an unlimited one.
    missing.erase("resolutionLimited");
    EXPECT_THROW((void)missing.get<EQBandRecommendation>(), json::exception);
}

TEST(SpectralEQAdvice, Declines) {
    struct Case {
        const char* name;
        std::function<void(SpectralAnalysisResult&)> change;
        double minimum;
        // Empty means the case must not be declined.
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"incomplete whatever its level", [](auto& a) { a.complete = false; a.levelConfidence = 1; }, 0.6,
         "analysis_incomplete"},
        {"the minimum itself passes", [](auto& a) { a.levelConfidence = 0.6; }, 0.6, std::nullopt},
        {"just below", [](auto& a) { a.levelConfidence = 0.59; }, 0.6, "level_below_minimum"},
        {"a minimum that is no number", [](auto&) {}, NAN, "level_below_minimum"},
        {"unknown class with resonances", [](auto& a) {
             // A 20 dB resonance would earn full confidence in a known class, so the refusal here
             // can come only from the classification; the level stays at 0.9.
             a.classification = SourceClassification::unknown;
             a.resonances.push_back({1000, 20, 4, false}); }, 0.6, "source_classification_unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectralAnalysisResult analysis = sixtyBands();
        c.change(analysis);
        // The minimum is inclusive, 0.6 against 0.6 passing. Comparisons with NaN are false, so a
        // NaN minimum is refused only if the check asks whether the level reaches it, not whether
        // it falls short.
        const auto outcome = recommendEQ(analysis, c.minimum);
        const auto* declined = std::get_if<EQRecommendationOutcome::Declined>(&outcome.value);
        if (c.reason) {
            ASSERT_TRUE(declined);
            EXPECT_EQ(declined->reason, *c.reason);
        } else {
            EXPECT_FALSE(declined);
        }
    }
}

// Follows one file through being empty, rewritten and truncated, then turns to its path. The
// fingerprint takes an open descriptor with the identity recorded for it, so a change between the
// two can be noticed.
TEST(SpectralArtifactIdentity, FingerprintAndChanges) {
    corvane::testing::TempDirectory dir;
    const std::string path = (dir.path() / "bytes.bin").string();
    { std::ofstream(path, std::ios::binary) << ""; }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    const auto empty = AFE::sha256Fingerprint(fd, AFE::FileIdentity::of(status));
    EXPECT_EQ(empty, "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ::close(fd);

    std::string bytes(200000, 'x');
    // The byte pattern repeats every 256 positions, since 7 is odd, and runs through all byte
    // values, zero included.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::fstat(fd, &status), 0);
    // Taken anew after the rewrite, because the identity recorded for the empty file no longer
    // describes these bytes.
    const AFE::FileIdentity identity = AFE::FileIdentity::of(status);
    const auto whole = AFE::sha256Fingerprint(fd, identity);
    ASSERT_TRUE(whole);
    // 7 characters of "sha256:" plus 64 hex digits, the length the comparison's fingerprint check
    // expects.
    EXPECT_EQ(whole->size(), 71u);
    EXPECT_TRUE(AFE::verifyDescriptorUnchanged(fd, identity).has_value());
    // Truncated under the descriptor: the bytes are no longer there.
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    // The identity still describes 200000 bytes while the open descriptor now reaches only 1000.
    // Hashing must report contentChanged and not return a digest of the shorter content.
    const auto truncated = AFE::sha256Fingerprint(fd, identity);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, AFE::FeatureExtractionError::Case::contentChanged);
    ::close(fd);

    // The canonical path must be the real path; a link swapped in is another path.
    const std::string real = std::filesystem::canonical(path).string();
    EXPECT_EQ(AFE::verifyCanonicalPath(real), real);
    // Only the directory is resolved; canonicalising the finished link path would lead back to the
    // real file and leave nothing to detect.
    const std::string link = (std::filesystem::canonical(dir.path()) / "link.bin").string();
    std::filesystem::create_symlink(real, link);
    ASSERT_FALSE(AFE::verifyCanonicalPath(link));
    EXPECT_EQ(AFE::verifyCanonicalPath(link).error().kind, AFE::FeatureExtractionError::Case::pathIdentityChanged);
    EXPECT_EQ(AFE::verifyCanonicalPath(real + ".gone").error().text, "could not resolve the validated input");
    EXPECT_EQ(AFE::statIdentity(real + ".gone").error().text, "stat failed: No such file or directory");
    // The open follows no link anywhere in the path.
    const auto throughLink = AFE::openWithoutLinks(link);
    ASSERT_FALSE(throughLink);
    // The error is the plain errno value; ELOOP is what open gives when O_NOFOLLOW meets a link.
    EXPECT_EQ(throughLink.error(), ELOOP);
    // The same file by its real path opens, which shows that the refusal above was due to the
    // link. The descriptor belongs to the caller, who has to close it.
    const auto direct = AFE::openWithoutLinks(real);
    ASSERT_TRUE(direct);
    ::close(*direct);
}

} // namespace
} // namespace corvane
