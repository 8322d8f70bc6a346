// The spectral commands of logic_audio through the built test executable: spectra by path and held,
// against a target curve, compared, and EQ advice, each bound to the bytes read; files changed under a
// running analysis, special files and missing ones refused; paired with scipy's welch; nothing written.

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <openssl/sha.h>
#include <cstdio>
#include <sys/stat.h>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Hashes the whole file in memory and returns lowercase hex, the form that follows "sha256:" in
// the server's artifactFingerprint, so the two can be compared as plain strings.
std::string spectralServeSha256(const fs::path& file) {
    const std::string bytes = corvane::test::slurp(file);
    unsigned char sum[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The byte is unsigned, so the shift gives 0 to 15 and can index the digits: 0x3f adds "3" and
    // then "f". A signed char could give a negative index here.
    for (unsigned char byte : sum) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Snapshot of one directory, without going into subdirectories. Two equal maps mean that no entry
// was added, removed or renamed and that no regular file has other bytes; a change of times or
// permissions does not show.
std::map<std::string, std::string> spectralServeChecksums(const fs::path& dir) {
    std::map<std::string, std::string> sums;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // is_regular_file follows links, so the second check keeps a link from being hashed as its
        // target. Whatever is not a plain file is only listed, because reading a FIFO would wait
        // for a writer.
        if (entry.is_regular_file() && !entry.is_symlink()) sums[entry.path().string()] = spectralServeSha256(entry.path());
        else sums[entry.path().string()] = "other";
    }
    return sums;
}

// Each test gets two fresh directories: home is handed to the server, disk holds the audio. SetUp
// writes the same files before each test, so a test may add to disk without affecting the next
// one.
struct SpectralServed : ::testing::Test {
    corvane::testing::TempDirectory home;
    corvane::testing::TempDirectory disk;
    fs::path sine, noise, noiseStereo, half, noise44, shortFile, silence;

    void SetUp() override {
        using corvane::test::writeAudioFile;
        sine = disk.path() / "sine.wav";
        noise = disk.path() / "noise.wav";
        noiseStereo = disk.path() / "noise-stereo.wav";
        half = disk.path() / "half.wav";
        noise44 = disk.path() / "noise44.wav";
        shortFile = disk.path() / "short.wav";
        silence = disk.path() / "silence.wav";
        // 2039.0625 Hz makes exactly 348 cycles in 8192 frames at 48000 Hz (348 * 48000 / 8192),
        // so over such a stretch the tone does not leak into neighbouring frequencies. The exact
        // band values expected below lean on this.
        ASSERT_TRUE(writeAudioFile(sine, 48000, 1, 48000, corvane::test::sineGenerator(2039.0625, 48000)));
        ASSERT_TRUE(writeAudioFile(noise, 48000, 1, 96000, corvane::test::noiseGenerator(1)));
        ASSERT_TRUE(writeAudioFile(noiseStereo, 48000, 2, 96000, corvane::test::noiseGenerator(2)));
        const auto base = corvane::test::noiseGenerator(1);
        // Calls the same generator and scales each sample by 0.5, so this file differs from
        // noise.wav in level alone.
        ASSERT_TRUE(writeAudioFile(half, 48000, 1, 96000, [&](std::int64_t i, int c) { return 0.5 * base(i, c); }));
        // 88200 frames at 44100 Hz last two seconds, as 96000 do at 48000 Hz, which leaves the
        // sample rate as the difference that the comparison test is after.
        ASSERT_TRUE(writeAudioFile(noise44, 44100, 1, 88200, corvane::test::noiseGenerator(1)));
        // One frame fewer than 8192: the tests expect this length to be reported as
        // input_too_short.
        ASSERT_TRUE(writeAudioFile(shortFile, 48000, 1, 8191, corvane::test::noiseGenerator(1)));
        ASSERT_TRUE(writeAudioFile(silence, 48000, 2, 96000, corvane::test::silenceGenerator()));
    }

    // Turns a missing reply into an answer flagged as an error with a null body, so the checks
    // that follow fail with "(no answer)" instead of dereferencing an empty optional.
    static corvane::test::Serve::Answer ask(corvane::test::Serve& serve, const std::string& command, const json& params) {
        auto answer = serve.call("logic_audio", command, params);
        return answer ? *answer : corvane::test::Serve::Answer{json(), true, "(no answer)"};
    }
};

TEST_F(SpectralServed, SpectrumByPathAndAgainstATargetCurve) {
    // Taken before the server starts and compared again after finish(), so files written at any
    // point between the two would show.
    const auto before = spectralServeChecksums(disk.path());
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());

    auto byPath = ask(serve, "analyze_spectrum", {{"path", sine.string()}});
    EXPECT_FALSE(byPath.isError) << byPath.text;
    EXPECT_EQ(byPath.body["analysisRef"], "audio.analyze_spectrum");
    // With only a path, the answer carries this fixed text in place of a hash. Once a target curve
    // is given, the analysis moves under "analysis" and has the real digest of the file.
    EXPECT_EQ(byPath.body["artifactFingerprint"], "not_computed_by_dispatcher");
    EXPECT_EQ(byPath.body["complete"], true);
    // -3.0103 dB is 10 * log10(0.5), the mean square of a sine of amplitude 1. The very next band
    // is expected at exactly -80, so the tone's energy must stay within band 40.
    EXPECT_NEAR(byPath.body["bands"][40]["energyDb"].get<double>(), -3.0103, 1e-4);
    EXPECT_EQ(byPath.body["bands"][41]["energyDb"], -80.0);
    EXPECT_EQ(byPath.body["windowsAnalyzed"], 110);
    EXPECT_EQ(byPath.body["classification"], "vocal");
    EXPECT_EQ(byPath.body["levelConfidence"], 0.9);
    EXPECT_NEAR(byPath.body["resonances"][0]["q"].get<double>(), 8.65136, 1e-5);
    EXPECT_EQ(byPath.body["analysisPolicy"]["algorithm"], "welch_energy_average.v1");

    // Too little input is not an error on this route: the caller gets a partial answer with a
    // reason and without a policy. The same file with a target curve is an error further down,
    // since there is nothing complete to compare.
    auto tooShort = ask(serve, "analyze_spectrum", {{"path", shortFile.string()}});
    EXPECT_FALSE(tooShort.isError) << tooShort.text;
    EXPECT_EQ(tooShort.body["complete"], false);
    EXPECT_EQ(tooShort.body["partialReason"], "input_too_short");
    EXPECT_FALSE(tooShort.body.contains("analysisPolicy"));

    const json curve = {{{"center_hz", 100}, {"energy_dbfs", -20}}, {{"center_hz", 1000}, {"energy_dbfs", -30}}};
    auto held = ask(serve, "analyze_spectrum", {{"path", sine.string()}, {"target_curve", curve}});
    EXPECT_FALSE(held.isError) << held.text;
    EXPECT_EQ(held.body["analysis"]["artifactFingerprint"], "sha256:" + spectralServeSha256(sine));
    const json& bands = held.body["targetCurveComparison"]["bands"];
    ASSERT_EQ(bands.size(), 60u);
    // Band 0 lies outside the curve's 100 to 1000 Hz, so it has no target value at all. Band 20
    // does get one, although no point of the curve sits at 203 Hz, but has no usable measurement.
    // The presence of targetEnergyDbfs tells the two cases apart.
    EXPECT_EQ(bands[0]["unavailableReason"], "outside_target_span");
    EXPECT_FALSE(bands[0].contains("targetEnergyDbfs"));
    EXPECT_EQ(bands[20]["unavailableReason"], "at_analysis_floor"); // 203 Hz: in the span, at the floor
    EXPECT_TRUE(bands[20].contains("targetEnergyDbfs"));
    EXPECT_EQ(held.body["targetCurveComparison"]["complete"], false);
    EXPECT_EQ(held.body["targetCurveComparison"]["limitations"].size(), 4u);

    auto shortHeld = ask(serve, "analyze_spectrum", {{"path", shortFile.string()}, {"target_curve", curve}});
    EXPECT_TRUE(shortHeld.isError);
    EXPECT_EQ(shortHeld.body["error"], "spectral_analysis_failed") << shortHeld.text;
    EXPECT_EQ(shortHeld.body["analysis_error"], "incomplete_input");
    EXPECT_EQ(shortHeld.body["hint"], "Artifact analysis is incomplete: input_too_short");

    // The request has no path either, yet the hint must be about the curve: one point is below the
    // minimum of two.
    auto onePoint = ask(serve, "analyze_spectrum", {{"target_curve", {{{"center_hz", 100}, {"energy_dbfs", -20}}}}});
    EXPECT_TRUE(onePoint.isError);
    EXPECT_EQ(onePoint.body["error"], "invalid_params");
    EXPECT_TRUE(onePoint.body["hint"].get<std::string>().starts_with("target_curve requires 2...60 ascending"));
    serve.finish();
    EXPECT_EQ(spectralServeChecksums(disk.path()), before);
}

TEST_F(SpectralServed, ComparisonsAndEQAdvice) {
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // Comparing a file with itself must give differences of exactly zero, which is why the loop
    // below uses no tolerance.
    auto same = ask(serve, "compare_spectra", {{"before_path", noise.string()}, {"after_path", noise.string()}});
    EXPECT_FALSE(same.isError) << same.text;
    EXPECT_EQ(same.body["before"]["analysisRef"], "audio.compare_spectra.before");
    EXPECT_EQ(same.body["after"]["analysisRef"], "audio.compare_spectra.after");
    EXPECT_FALSE(same.body.contains("shapeComparison"));
    for (std::size_t i = 0; i < 60; ++i) {
        const json& band = same.body["bands"][i];
        // These three bands have no measurement even in noise. They leave 60 - 3 = 57 usable
        // bands, the referenceBandCount expected for the shape comparison below, and are the cause
        // of "some_bands_unavailable" in the limitations.
        if (i == 0 || i == 2 || i == 4) {
            EXPECT_EQ(band["unavailableReason"], "unmeasured_band") << i;
        } else {
            EXPECT_EQ(band["deltaDb"], 0.0) << i;
        }
    }
    EXPECT_EQ(same.body["limitations"], json({"whole_artifact_not_time_aligned", "raw_energy_not_level_normalized",
                                              "no_musical_quality_or_applied_eq_claim", "some_bands_unavailable"}));

    auto halved = ask(serve, "compare_spectra",
                      {{"before_path", noise.string()}, {"after_path", half.string()}, {"comparison_mode", "spectral_shape"}});
    EXPECT_FALSE(halved.isError) << halved.text;
    const json& shape = halved.body["shapeComparison"];
    // Halving the amplitude lowers the level by 20 * log10(0.5) = -6.0206 dB in every frequency
    // range alike, so the whole difference must end up in the offset.
    EXPECT_NEAR(shape["levelOffsetDb"].get<double>(), -6.0206, 1e-4);
    EXPECT_EQ(shape["referenceBandCount"], 57);
    for (const json& band : shape["bands"]) {
        // With the offset taken out, a measured band keeps -6.0206 - (-6.0206) = 0. Bands without
        // a measurement have no residualDb and are passed over.
        if (band.contains("residualDb")) {
            EXPECT_NEAR(band["residualDb"].get<double>(), 0, 1e-4);
        }
    }

    auto otherRate = ask(serve, "compare_spectra", {{"before_path", noise.string()}, {"after_path", noise44.string()}});
    EXPECT_TRUE(otherRate.isError);
    EXPECT_EQ(otherRate.body["error"], "spectral_analysis_failed");
    EXPECT_EQ(otherRate.body["analysis_error"], "incompatible_analysis");
    EXPECT_EQ(otherRate.body["hint"], "Spectra cannot be compared: incompatible_analysis");
    EXPECT_EQ(otherRate.body["write_attempted"], false);

    // Both inputs exist and can be read, but they lie beside "elsewhere" and not below it, so
    // output_root alone causes the refusal.
    auto outside = ask(serve, "compare_spectra", {{"before_path", noise.string()}, {"after_path", half.string()},
                                                  {"output_root", (disk.path() / "elsewhere").string()}});
    EXPECT_EQ(outside.body["analysis_error"], "unsafe_path") << outside.text;
    EXPECT_EQ(outside.body["hint"], "Spectral analysis failed: resolved file path escapes output_root");

    auto advice = ask(serve, "recommend_eq", {{"path", sine.string()}});
    EXPECT_FALSE(advice.isError) << advice.text;
    ASSERT_EQ(advice.body["bands"].size(), 1u) << advice.text;
    const json& band = advice.body["bands"][0];
    // The advised cut is as large as the drop from the tone's band to the -80 dB next to it:
    // -3.0103 - (-80) = 76.9897.
    EXPECT_NEAR(band["gainDb"].get<double>(), -76.99, 0.01);
    EXPECT_NEAR(band["q"].get<double>(), 8.65, 0.01);
    EXPECT_EQ(band["confidence"], 0.5);
    EXPECT_EQ(band["resolutionLimited"], true);
    EXPECT_FALSE(advice.body.contains("reason"));
    EXPECT_EQ(advice.body["analysis"]["artifactFingerprint"], "sha256:" + spectralServeSha256(sine));

    // Silence is a valid input with nothing to advise: an empty list and a reason, not an error.
    // The sine above has a band and therefore no reason.
    auto quiet = ask(serve, "recommend_eq", {{"path", silence.string()}});
    EXPECT_FALSE(quiet.isError) << quiet.text;
    EXPECT_EQ(quiet.body["bands"], json::array());
    EXPECT_EQ(quiet.body["reason"], "level_below_minimum");
    // The same sine passes a minimum of 0.3 and fails one of 5. The first is sent as a string and
    // the second as a number, so both forms have to be accepted.
    auto lowered = ask(serve, "recommend_eq", {{"path", sine.string()}, {"minimum_level", "0.3"}});
    EXPECT_FALSE(lowered.isError) << lowered.text;
    EXPECT_EQ(lowered.body["bands"].size(), 1u);
    auto raised = ask(serve, "recommend_eq", {{"path", sine.string()}, {"minimum_level", 5}});
    EXPECT_EQ(raised.body["reason"], "level_below_minimum");
    serve.finish();
}

TEST_F(SpectralServed, FilesThatAreNotWhatWasValidatedAreRefused) {
    const fs::path pipe = disk.path() / "pipe.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A server that did so would hang instead of answering.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = disk.path() / "link.wav";
    fs::create_symlink(sine, link);
    const fs::path wide = disk.path() / "wide.wav";
    // With 9000 frames the file is longer than the one refused as too short, so the channel count
    // is the only thing left to object to.
    ASSERT_TRUE(corvane::test::writeAudioFile(wide, 48000, 65, 9000, corvane::test::silenceGenerator()));
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    struct Case {
        const char* name;
        std::string command;
        json params;
        std::string code;
        std::string hint;
    };
    // The FIFO and the 65-channel file go through recommend_eq and also through analyze_spectrum
    // with a bare path, because the refusal has to be the same on both routes. In the directory
    // case one bad path out of two is enough.
    const std::vector<Case> cases = {
        {"a FIFO, at once", "recommend_eq", {{"path", pipe.string()}}, "special_file",
         "Spectral analysis failed: non-regular file (fifo/device/socket) rejected"},
        {"a FIFO by path", "analyze_spectrum", {{"path", pipe.string()}}, "special_file",
         "Spectral analysis failed: non-regular file (fifo/device/socket) rejected"},
        {"more channels than the analysis holds", "recommend_eq", {{"path", wide.string()}}, "decode",
         "Spectral analysis failed: too many channels for spectral analysis: 65"},
        {"more channels by path", "analyze_spectrum", {{"path", wide.string()}}, "decode",
         "Spectral analysis failed: too many channels for spectral analysis: 65"},
        {"a missing file", "recommend_eq", {{"path", (disk.path() / "gone.wav").string()}}, "missing_file",
         "Spectral analysis failed: Audio file does not exist."},
        {"a directory", "compare_spectra", {{"before_path", disk.path().string()}, {"after_path", sine.string()}},
         "directory_path", "Spectral analysis failed: Path resolves to a directory, not an audio file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = ask(serve, c.command, c.params);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body["error"], "spectral_analysis_failed") << answer.text;
        EXPECT_EQ(answer.body["analysis_error"], c.code);
        EXPECT_EQ(answer.body["hint"], c.hint);
        EXPECT_EQ(answer.body["write_attempted"], false);
    }
    // A link in the given path is resolved by the path policy: the answer is about the resolved file.
    auto linked = ask(serve, "recommend_eq", {{"path", link.string()}});
    EXPECT_FALSE(linked.isError) << linked.text;
    EXPECT_EQ(linked.body["analysis"]["artifactFingerprint"], "sha256:" + spectralServeSha256(sine));
    serve.finish();
}

// The reference: /usr/bin/python3 with scipy, numpy and soundfile over the same file.
std::optional<json> spectralServeReference(const fs::path& file) {
    // popen hands this to a shell. The single quotes keep spaces in the path together, so a path
    // passed in must not contain a single quote itself.
    const std::string command = "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) +
                                "/Tests/Audio/welch_reference.py '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    // The output is read to its end before pclose, since a script that fills the pipe would
    // otherwise wait for a reader while pclose waits for the script.
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // A non-zero exit status discards whatever was printed, so half a result is never used as the
    // reference.
    if (::pclose(pipe) != 0) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value and ends in nullopt
    // like the other failures.
    auto parsed = json::parse(out, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

TEST_F(SpectralServed, EveryBandPairsWithScipysWelch) {
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    for (const fs::path& file : {noise, noiseStereo}) {
        SCOPED_TRACE(file.string());
        const auto reference = spectralServeReference(file);
        // A missing Python package makes the test fail, not skip, so the comparison cannot drop
        // out unnoticed.
        ASSERT_TRUE(reference) << "the reference script failed (python3-scipy, python3-numpy, python3-soundfile)";
        auto answer = ask(serve, "analyze_spectrum", {{"path", file.string()}});
        ASSERT_FALSE(answer.isError) << answer.text;
        const json& bands = answer.body["bands"];
        ASSERT_EQ(bands.size(), (*reference)["bands"].size());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_NEAR(bands[i]["energyDb"].get<double>(), (*reference)["bands"][i].get<double>(), 1e-6) << i;
        }
        // Windows are counted per channel and over both window lengths, so the stereo file reports
        // twice as many as a mono file with the same number of frames.
        EXPECT_EQ(answer.body["windowsAnalyzed"], (*reference)["channels"].get<int>() *
                                                      ((*reference)["frames_long"].get<int>() +
                                                       (*reference)["frames_short"].get<int>()));
    }
    serve.finish();
}

// The harness changes the file once the decoder has read its first chunk: the answer is a refusal,
// never an analysis of other bytes.
TEST_F(SpectralServed, AFileChangedDuringDecodingIsRefused) {
    using corvane::test::writeAudioFile;
    struct Case {
        const char* name;
        std::string hook; // what the harness does after the first chunk; OTHER stands for the other directory
        std::string code;
        std::string hint;
    };
    // Renaming a file over the held one changes the held file too (it loses its name, and with it its
    // status-change time), so that is a content change; moving the directory aside leaves the held file
    // untouched while the path comes to name another file.
    const std::vector<Case> cases = {
        {"another file renamed over it", "1|rename|OTHER/long.wav", "content_changed",
         "Spectral analysis failed: artifact content changed during analysis"},
        {"appended to", "1|append|more bytes", "content_changed",
         "Spectral analysis failed: artifact content changed during analysis"},
        {"its directory swapped for another", "1|swapdir|OTHER", "path_identity_changed",
         "Spectral analysis failed: path identity changed during analysis"},
    };
    // The hooks move or alter files, so each case gets its own directories and its own server,
    // which receives its hook as an environment setting when it is started.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory area;
        const fs::path held = area.path() / "held";
        const fs::path other = area.path() / "other";
        fs::create_directories(held);
        fs::create_directories(other);
        const fs::path target = held / "long.wav";
        ASSERT_TRUE(writeAudioFile(target, 48000, 1, 200000, corvane::test::noiseGenerator(1)));
        // Same rate, channel count and length as the target but other samples, so the format and
        // the size do not give the exchange away.
        ASSERT_TRUE(writeAudioFile(other / "long.wav", 48000, 1, 200000, corvane::test::noiseGenerator(1, 99)));
        std::string hook = c.hook;
        // Fills in the real directory: "1|rename|OTHER/long.wav" ends with the path of the second
        // long.wav. The append hook has no placeholder and is left as it is.
        if (const auto at = hook.find("OTHER"); at != std::string::npos) hook.replace(at, 5, other.string());
        corvane::testing::TempDirectory serveHome;
        corvane::test::Serve serve(serveHome.path(), {}, std::nullopt, {"CORVANE_HARNESS_AUDIO_DECODE=" + hook});
        ASSERT_TRUE(serve.initialized());
        auto answer = ask(serve, "recommend_eq", {{"path", target.string()}});
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body["error"], "spectral_analysis_failed") << answer.text;
        EXPECT_EQ(answer.body["analysis_error"], c.code);
        EXPECT_EQ(answer.body["hint"], c.hint);
        // A refusal must not carry a partial analysis along with the error.
        EXPECT_FALSE(answer.body.contains("analysis"));
        serve.finish();
    }
}

} // namespace
