// The band features (median, resonances, centroid and peaks, source class) and the analysis record's
// JSON, written and read back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "Corvane/Audio/Spectral/BandFeatures.hpp"
#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"

namespace corvane {
namespace {

namespace AFE = AudioFeatureExtractionEngine;
using nlohmann::json;

// Checks the band features and the analysis record's JSON against hand-worked values. The feature
// tests raise a few bands of a sixty-band spectrum resting at -80 dB and pass it to the resonance,
// centroid, peak and source functions. Levels are held in dB, and linear powers are derived from
// them on each call, so a test edits only the energies. The JSON tests start from a filled record
// or a minimal document and change one thing at a time, so that a failure points at one rule of
// the reader or writer.
struct Grid {
    AFE::BandGrid grid = AFE::makeBandGrid(AFE::Config::defaultConfig());
    std::vector<double> energies = std::vector<double>(60, -80.0);
    std::vector<double> powers() const {
        std::vector<double> out;
        for (double e : energies) out.push_back(std::pow(10.0, e / 10));
        return out;
    }
    std::vector<SpectralResonance> resonances(const std::vector<bool>& flags = {}) const {
        return AFE::detectResonances(grid.centres, energies, flags, AFE::Config::defaultConfig(), grid.edges);
    }
    AFE::CentroidAndPeaks centroidAndPeaks(const std::vector<bool>& flags = {}) const {
        return AFE::spectralCentroidAndPeaks(grid.centres, energies, powers(), flags, AFE::Config::defaultConfig());
    }
};

TEST(SpectralFeatures, Median) {
    // An empty list gives 0. An even count averages the middle pair: 4, 1, 3, 2 sorts to 1, 2, 3,
    // 4 and gives (2 + 3) / 2 = 2.5.
    EXPECT_EQ(AFE::median({}), 0);
    EXPECT_EQ(AFE::median({3, 1, 2}), 2);
    EXPECT_EQ(AFE::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(AFE::median({-80}), -80);
}

TEST(SpectralFeatures, ASingleToneBandIsAResolutionLimitedResonance) {
    Grid g;
    // Half of full power is -3.0103 dB. With the other 59 bands at -80 the median stays at -80, so
    // the gain expected below is 80 - 3.0103 = 76.9897 dB.
    g.energies[40] = 10 * std::log10(0.5);
    const auto resonances = g.resonances();
    ASSERT_EQ(resonances.size(), 1u);
    // Band centres climb by a sixth of an octave from 20 Hz: 20 * 2^(40/6) = 2031.8733.
    EXPECT_NEAR(resonances[0].hz, 2031.8733, 1e-4);
    EXPECT_NEAR(resonances[0].gainDb, 76.9897, 1e-4);
    // No neighbour comes within 3 dB, so the width is that of the band itself, edge to edge, a
    // twelfth of an octave either side of the centre. Q can get no higher than this on the grid,
    // which is what the resolution flag tells the reader.
    EXPECT_NEAR(resonances[0].q, 1 / (std::pow(2.0, 1.0 / 12) - std::pow(2.0, -1.0 / 12)), 1e-9);
    EXPECT_NEAR(resonances[0].q, 8.65136, 1e-5);
    EXPECT_TRUE(resonances[0].resolutionLimited);
    const auto features = g.centroidAndPeaks();
    ASSERT_TRUE(features.centroid);
    // Bands at the floor must stay out of the centroid. Weighted in at 1e-8 each, the other 59
    // would lift it by about 0.0009 Hz, nine times the tolerance.
    EXPECT_NEAR(*features.centroid, 2031.8733, 1e-4);
    ASSERT_EQ(features.peaks.size(), 1u);
    // Magnitude is the band's linear power, not its dB level.
    EXPECT_NEAR(features.peaks[0].magnitude, 0.5, 1e-12);
    const auto [kind, confidence] = AFE::classifySource(g.grid.centres, g.powers(), features.centroid);
    EXPECT_EQ(kind, SourceClassification::vocal);
    EXPECT_DOUBLE_EQ(confidence, 0.9);
}

TEST(SpectralFeatures, ResonanceShapes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, double>> raised; // band, dB
        std::vector<double> expectedHz;                       // band centres of the resonances
        std::vector<bool> limited;
    };
    const Grid reference;
    const auto& c = reference.grid.centres;
    // Two rows turn on sizes: bands 10 to 17 span 7/6 of an octave even between their outer
    // centres, and -75 dB stands only 5 dB above the -80 median. In the last row band 25 lies 10
    // dB under band 26, too far down to widen it, so band 26 stays limited by the resolution.
    const std::vector<Case> cases = {
        {"neighbours within 3 dB widen it", {{20, -20}, {19, -22}, {21, -22}}, {c[20]}, {false}},
        {"a plateau of two: both", {{30, -20}, {31, -20}}, {c[30], c[31]}, {false, false}},
        {"a hump wider than an octave: none", {{10, -20}, {11, -20}, {12, -20}, {13, -20}, {14, -20}, {15, -20},
                                                {16, -20}, {17, -20}}, {}, {}},
        {"below the prominence: none", {{25, -75}}, {}, {}},
        {"not above its neighbour: only the higher", {{25, -30}, {26, -20}}, {c[26]}, {true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Grid g;
        for (const auto& [band, db] : k.raised) g.energies[band] = db;
        const auto found = g.resonances();
        std::vector<double> hz;
        std::vector<bool> limited;
        for (const auto& r : found) {
            hz.push_back(r.hz);
            limited.push_back(r.resolutionLimited);
        }
        // Compared exactly: a resonance reports its band's centre as it stands in the grid, with
        // no interpolation between bands, and the results come in ascending frequency.
        EXPECT_EQ(hz, k.expectedHz);
        EXPECT_EQ(limited, k.limited);
    }
    // A widened resonance's Q spans the outer centres of its region.
    Grid wide;
    wide.energies[20] = -20;
    wide.energies[19] = wide.energies[21] = -22;
    const auto found = wide.resonances();
    ASSERT_EQ(found.size(), 1u);
    // The centres of bands 19 and 21 lie a sixth of an octave either side, so Q is 1 / (2^(1/6) -
    // 2^(-1/6)), about 4.32, half that of a single band.
    EXPECT_NEAR(found[0].q, c[20] / (c[21] - c[19]), 1e-12);
}

TEST(SpectralFeatures, UnmeasuredBandsAreNeverFeatures) {
    Grid g;
    g.energies[4] = -20;
    std::vector<bool> flags(60, true);
    // True means measured. The raised band is the one excluded, and the 59 left at the floor yield
    // no centroid, so the optional stays empty instead of holding 0.
    flags[4] = false;
    EXPECT_TRUE(g.resonances(flags).empty());
    const auto features = g.centroidAndPeaks(flags);
    EXPECT_FALSE(features.centroid);
    EXPECT_TRUE(features.peaks.empty());
    // Measured, the same band is both.
    EXPECT_EQ(g.resonances().size(), 1u);
    EXPECT_EQ(g.centroidAndPeaks().peaks.size(), 1u);
}

TEST(SpectralFeatures, FiveStrongestPeaksStrongestFirst) {
    Grid g;
    // Seven candidates for five places: bands 52 (-45 dB) and 20 (-50 dB) drop out, and the rest
    // are ordered by level, not by frequency.
    const std::vector<std::pair<std::size_t, double>> raised = {{5, -40}, {12, -30}, {20, -50}, {28, -20},
                                                                 {36, -35}, {44, -25}, {52, -45}};
    for (const auto& [band, db] : raised) g.energies[band] = db;
    const auto features = g.centroidAndPeaks();
    std::vector<double> hz;
    for (const auto& peak : features.peaks) hz.push_back(peak.frequencyHz);
    const auto& c = g.grid.centres;
    EXPECT_EQ(hz, (std::vector<double>{c[28], c[44], c[12], c[36], c[5]}));
}

TEST(SpectralFeatures, SourceClassesAndLevelConfidence) {
    const Grid reference;
    const auto& c = reference.grid.centres;
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, double>> powers; // band, linear power
        // Passed separately from the powers, so it need not match them: the first two rows share
        // the same 63.5 Hz band and differ only in the centroid, which alone moves the class from
        // bass to full mix.
        std::optional<double> centroid;
        SourceClassification kind;
        double confidence;
    };
    // Confidence follows level, not how clear the class is: 1e-4 is -40 dB and gives 0.5, 0.1 is
    // -10 dB and gives 0.9, and 1e-7 is -70 dB, which gives no class at all.
    const std::vector<Case> cases = {
        {"bass", {{10, 1e-4}}, 100.0, SourceClassification::bass, 0.5},
        {"low energy but a high centroid: not bass", {{10, 1e-4}}, 300.0, SourceClassification::fullMix, 0.5},
        {"drums", {{50, 1.0}}, 8000.0, SourceClassification::drums, 0.9},
        {"vocal", {{30, 0.1}}, 640.0, SourceClassification::vocal, 0.9},
        {"spread: full mix", {{10, 0.1}, {30, 0.1}, {50, 0.1}}, 2000.0, SourceClassification::fullMix, 0.9},
        {"no centroid", {{30, 0.1}}, std::nullopt, SourceClassification::unknown, 0},
        {"too quiet", {{30, 1e-7}}, 640.0, SourceClassification::unknown, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Zero rather than the floor's 1e-8, so the listed bands carry the whole power.
        std::vector<double> powers(60, 0.0);
        for (const auto& [band, p] : k.powers) powers[band] = p;
        const auto [kind, confidence] = AFE::classifySource(c, powers, k.centroid);
        EXPECT_EQ(kind, k.kind);
        EXPECT_NEAR(confidence, k.confidence, 1e-12);
    }
    // Digital silence: every band at the floor.
    const auto [kind, confidence] = AFE::classifySource(c, std::vector<double>(60, 1e-8), 1000.0);
    // Sixty floors add up to 6e-7, about -62 dB, and that still has to count as silence even
    // though a centroid was supplied.
    EXPECT_EQ(kind, SourceClassification::unknown);
    EXPECT_EQ(confidence, 0);
}

// A record with its optional parts filled in except the partial reason, which the reader would
// drop from a complete record and so break the round trip. Where the reader has a default, values
// differ from it (an unmeasured band, a limited resonance, a stereo mode), so a key the writer
// forgot would show up as a difference.
SpectralAnalysisResult completeResult() {
    SpectralAnalysisResult result;
    result.analysisRef = "audio.analyze_spectrum";
    result.artifactFingerprint = "sha256:" + std::string(64, 'a');
    result.sampleRate = 48000;
    result.channelCount = 2;
    result.durationSeconds = 1.5;
    result.windowsAnalyzed = 321;
    result.channelMode = ChannelMode::stereoEnergyAverage;
    result.analysisPolicy = SpectralAnalysisPolicy{"welch_energy_average.v1", AFE::Config::defaultConfig(), true};
    result.complete = true;
    result.bands = {{20, -80, false}, {22.4, -12.5, true}};
    result.resonances = {{22.4, 67.5, 8.65, true}};
    result.spectralCentroidHz = 22.4;
    result.frequencyPeaks = {{22.4, 0.05}};
    result.classification = SourceClassification::fullMix;
    result.levelConfidence = 0.9;
    return result;
}

TEST(SpectralResultJSON, RoundTripWithoutTheLegacyKeyOrNulls) {
    const SpectralAnalysisResult result = completeResult();
    const json written = result;
    EXPECT_FALSE(written.contains("confidence"));
    EXPECT_FALSE(written.contains("partialReason"));
    EXPECT_EQ(written["channelMode"], "stereo_energy_average");
    EXPECT_EQ(written["classification"], "fullMix");
    EXPECT_EQ(written["frequencyPeaks"][0]["frequency_hz"], 22.4);
    EXPECT_EQ(written["analysisPolicy"]["config"]["windowLarge"], 8192);
    EXPECT_EQ(written["analysisPolicy"]["removesDC"], true);
    // Searches the whole text, so an absent optional must be left out at any depth, and no string
    // in the record may contain these four letters.
    EXPECT_EQ(written.dump().find("null"), std::string::npos);
    EXPECT_EQ(written.get<SpectralAnalysisResult>(), result);

    SpectralAnalysisResult partial;
    partial.analysisRef = "x";
    partial.partialReason = "input_too_short";
    const json partialJSON = partial;
    EXPECT_FALSE(partialJSON.contains("analysisPolicy"));
    EXPECT_FALSE(partialJSON.contains("spectralCentroidHz"));
    // The reason comes back only because this record is not marked complete.
    EXPECT_EQ(partialJSON.get<SpectralAnalysisResult>(), partial);
}

TEST(SpectralResultJSON, ReaderDefaultsAndTheLevelConfidence) {
    // Leaves out the keys that have a default. The reference and the completeness flag have none
    // and must be present.
    const json minimal = {{"analysisRef", "r"}, {"bands", {{{"centerHz", 20}, {"energyDb", -80}}}},
                          {"resonances", {{{"hz", 20}, {"gainDb", 7}, {"q", 4}}}}, {"classification", "vocal"},
                          {"complete", false}};
    const auto read = minimal.get<SpectralAnalysisResult>();
    EXPECT_TRUE(read.bands[0].measured);
    EXPECT_FALSE(read.resonances[0].resolutionLimited);
    EXPECT_EQ(read.channelMode, ChannelMode::mono);
    EXPECT_EQ(read.sampleRate, 0);
    EXPECT_TRUE(read.frequencyPeaks.empty());
    EXPECT_EQ(read.artifactFingerprint, "");
    EXPECT_FALSE(read.analysisPolicy);
    EXPECT_EQ(read.levelConfidence, 0);

    struct Case {
        const char* name;
        json extra;
        double level;
    };
    // The level is clamped to 0..1 whichever key it came from, and the older key is read only when
    // the current one is missing.
    for (const Case& c : {Case{"legacy key only", {{"confidence", 0.7}}, 0.7},
                          Case{"both keys: the current one", {{"levelConfidence", 0.2}, {"confidence", 0.9}}, 0.2},
                          Case{"above one", {{"levelConfidence", 1.5}}, 1.0},
                          Case{"below zero", {{"confidence", -0.5}}, 0.0},
                          Case{"an integer", {{"levelConfidence", 1}}, 1.0}}) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so a key added by one is not seen by the next.
        json document = minimal;
        document.update(c.extra);
        EXPECT_DOUBLE_EQ(document.get<SpectralAnalysisResult>().levelConfidence, c.level);
    }
    json completeWithReason = minimal;
    completeWithReason["complete"] = true;
    completeWithReason["partialReason"] = "decode_truncated";
    // Completeness wins: a reason stored beside a true flag is discarded on reading, not rejected.
    EXPECT_FALSE(completeWithReason.get<SpectralAnalysisResult>().partialReason);
    json incompleteWithReason = completeWithReason;
    incompleteWithReason["complete"] = false;
    EXPECT_EQ(incompleteWithReason.get<SpectralAnalysisResult>().partialReason, "decode_truncated");
}

TEST(SpectralResultJSON, MalformedDocumentsFail) {
    // Starts from a valid document, so the one altered key is the only cause for the throw.
    const json minimal = completeResult();
    struct Case {
        const char* name;
        const char* key;
        json value; // null removes the key
    };
    // Enum names match exactly, case included. The 2.5 needs a check in the reader, since the JSON
    // library by itself converts a real number to an integer by truncating it.
    for (const Case& c : {Case{"snake-case class", "classification", "full_mix"},
                          Case{"lower-case class", "classification", "fullmix"},
                          Case{"unknown channel mode", "channelMode", "stereo"},
                          Case{"missing reference", "analysisRef", nullptr},
                          Case{"missing completeness", "complete", nullptr},
                          Case{"text sample rate", "sampleRate", "48000"},
                          Case{"real channel count", "channelCount", 2.5},
                          Case{"text level", "levelConfidence", "0.9"}}) {
        SCOPED_TRACE(c.name);
        json document = minimal;
        if (c.value.is_null()) document.erase(c.key);
        else document[c.key] = c.value;
        EXPECT_THROW((void)document.get<SpectralAnalysisResult>(), json::exception);
    }
}

} // namespace
} // namespace corvane
