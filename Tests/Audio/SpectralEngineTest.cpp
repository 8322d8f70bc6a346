// The spectral engine over generated files read through the real decoder, over closures that model a
// decoder's faults, and paired with the numerical reference (scipy's welch) on seeded noise.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Audio/Spectral/FeatureExtractionEngine.hpp"
#include "Corvane/Audio/Spectral/PCMReader.hpp"
#include "Corvane/Audio/Spectral/SlidingWelch.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {
namespace {

namespace AFE = AudioFeatureExtractionEngine;
namespace fs = std::filesystem;
using nlohmann::json;

// The engine over a file as the spectral commands run it: the decoder, chunks of 64,000 frames.
SpectralAnalysisResult analyseFile(const fs::path& path, AFE::EngineWorkers workers = {}) {
    auto opened = AudioAnalyzer::openAudioFile(path.string());
    // This helper returns a value, so it cannot use ASSERT_TRUE, which returns void. The failure
    // is recorded here and the caller gets a default result, which its own check of complete then
    // meets.
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return {};
    }
    // The reference points into opened, and both closures below capture it and buffer by
    // reference. Both locals must therefore outlive the engine call, which they do because the
    // call hands back its result by value before the function returns.
    AudioAnalyzer::AudioFile& file = **opened;
    AFE::PCMBuffer buffer(AFE::spectralChunkFrames, file.channelCount());
    // The two numbers after the chunk size are the duration limit in seconds and the limit in
    // frames. At 48,000 Hz, 7,200 seconds is 345,600,000 frames, so the duration limit is the one
    // a long file meets first.
    return AFE::extractSpectralFeatures(
        file.length(), file.channelCount(), "audio.analyze_spectrum", "not_computed", file.sampleRate(),
        AFE::Config::defaultConfig(), AFE::spectralChunkFrames, 7200.0, 1'382'400'000,
        [&] { return AFE::rewindAudioFile(file); },
        [&](std::int64_t count, std::vector<std::vector<double>>& chunk) {
            return AFE::readPCMChunk(count, file, file.channelCount(), buffer, chunk);
        }, workers);
}

// The same over the decoder's interleaved float frames, as the spectral commands feed the engine.
SpectralAnalysisResult analyseFileFrames(const fs::path& path, AFE::EngineWorkers workers = {}) {
    auto opened = AudioAnalyzer::openAudioFile(path.string());
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return {};
    }
    AudioAnalyzer::AudioFile& file = **opened;
    AFE::PCMBuffer buffer(AFE::spectralChunkFrames, file.channelCount());
    // The arguments match those of analyseFile except for the read closure, which returns a chunk
    // instead of filling one. Keep the two calls in step, because the interleaved test compares
    // their results bit for bit.
    return AFE::extractSpectralFeatures(
        file.length(), file.channelCount(), "audio.analyze_spectrum", "not_computed", file.sampleRate(),
        AFE::Config::defaultConfig(), AFE::spectralChunkFrames, 7200.0, 1'382'400'000,
        [&] { return AFE::rewindAudioFile(file); },
        [&](std::int64_t count) { return AFE::readPCMFrames(count, file, file.channelCount(), buffer); }, workers);
}

TEST(SpectralEngineDecoded, BinCentreSineFillsBandFortyAlone) {
    corvane::testing::TempDirectory dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const fs::path path = dir.path() / ("sine" + std::to_string(channels) + ".wav");
        // The frequency sits on a bin of both windows: 48000 / 8192 is 5.859375 Hz and 348 of
        // those make 2039.0625, while 48000 / 2048 is 23.4375 Hz and 87 of those make the same. A
        // tone between bins would leak into neighbouring bands and lift them off the floor.
        ASSERT_TRUE(test::writeAudioFile(path, 48000, channels, 48000, test::sineGenerator(2039.0625, 48000)));
        const SpectralAnalysisResult result = analyseFile(path);
        ASSERT_TRUE(result.complete) << json(result).dump();
        EXPECT_EQ(result.analysisRef, "audio.analyze_spectrum");
        EXPECT_EQ(result.artifactFingerprint, "not_computed");
        EXPECT_EQ(result.channelMode, channels == 1 ? ChannelMode::mono : ChannelMode::stereoEnergyAverage);
        // Per channel, 48,000 frames hold 20 windows of 8,192 frames stepped by 2,048 and 90
        // windows of 2,048 stepped by 512. Each channel is counted separately, so the stereo file
        // gives 220.
        EXPECT_EQ(result.windowsAnalyzed, channels * (20 + 90));
        EXPECT_DOUBLE_EQ(result.durationSeconds, 1.0);
        ASSERT_EQ(result.bands.size(), 60u);
        for (std::size_t i = 0; i < 60; ++i) {
            // A full-scale sine has a mean square of 0.5, and 10 * log10(0.5) is -3.0103 dB. The
            // stereo file gives the same level because channel energies are averaged, not added.
            if (i == 40) EXPECT_NEAR(result.bands[i].energyDb, -3.0103, 1e-4);
            else EXPECT_DOUBLE_EQ(result.bands[i].energyDb, -80.0) << i;
            // A band is unmeasured when no bin falls between its edges. Band 0 spans about 18.9 to
            // 21.2 Hz, but the neighbouring bins of the long window lie at 17.58 and 23.44 Hz.
            // Bands 2 and 4 fall into such gaps as well, while bands 1 and 3 each catch one bin.
            EXPECT_EQ(result.bands[i].measured, i != 0 && i != 2 && i != 4) << i;
        }
        ASSERT_EQ(result.resonances.size(), 1u);
        // The resonance is reported at the centre of band 40, not at the tone's own 2039.0625 Hz,
        // so its precision is that of the band grid. The centroid below lands on the same value
        // because only this band holds energy.
        EXPECT_NEAR(result.resonances[0].hz, 2031.8733, 1e-4);
        // This is the Q of a band one sixth of an octave wide: 2^(1/12) / (2^(1/6) - 1) is about
        // 8.651. The peak is no wider than its band, so the Q describes the grid rather than the
        // sound, which is what resolutionLimited reports.
        EXPECT_NEAR(result.resonances[0].q, 8.65136, 1e-5);
        EXPECT_TRUE(result.resonances[0].resolutionLimited);
        ASSERT_TRUE(result.spectralCentroidHz);
        EXPECT_NEAR(*result.spectralCentroidHz, 2031.8733, 1e-4);
        ASSERT_EQ(result.frequencyPeaks.size(), 1u);
        // The peak's magnitude is linear power, the same 0.5 that reads as -3.0103 dB in the band.
        EXPECT_NEAR(result.frequencyPeaks[0].magnitude, 0.5, 1e-5);
        EXPECT_EQ(result.classification, SourceClassification::vocal);
        EXPECT_DOUBLE_EQ(result.levelConfidence, 0.9);
        ASSERT_TRUE(result.analysisPolicy);
        EXPECT_EQ(result.analysisPolicy->algorithm, "welch_energy_average.v1");
        EXPECT_TRUE(result.analysisPolicy->removesDC);
        EXPECT_EQ(result.analysisPolicy->config, AFE::Config::defaultConfig());
        EXPECT_FALSE(result.partialReason);
    }
}

TEST(SpectralEngineDecoded, LengthsSilenceAndWindowCounts) {
    corvane::testing::TempDirectory dir;
    const fs::path stereo = dir.path() / "ten.wav";
    ASSERT_TRUE(test::writeAudioFile(stereo, 48000, 2, 480000, test::noiseGenerator(2)));
    const SpectralAnalysisResult ten = analyseFile(stereo);
    ASSERT_TRUE(ten.complete);
    // Each channel has 231 long windows, from (480000 - 8192) / 2048 rounded down plus one, and
    // 934 short ones, from (480000 - 2048) / 512 rounded down plus one. Two channels of 1,165
    // windows make 2,330.
    EXPECT_EQ(ten.windowsAnalyzed, 2330);
    EXPECT_DOUBLE_EQ(ten.durationSeconds, 10.0);

    const fs::path shortFile = dir.path() / "short.wav";
    // One frame less than the long window needs. The short window alone would fit, but the engine
    // refuses the whole file rather than report a spectrum without its low bands.
    ASSERT_TRUE(test::writeAudioFile(shortFile, 48000, 1, 8191, test::noiseGenerator(1)));
    const SpectralAnalysisResult tooShort = analyseFile(shortFile);
    EXPECT_FALSE(tooShort.complete);
    EXPECT_EQ(tooShort.partialReason, "input_too_short");
    // The duration still comes from the file's length, although nothing was analysed.
    EXPECT_DOUBLE_EQ(tooShort.durationSeconds, 8191.0 / 48000);
    EXPECT_TRUE(tooShort.bands.empty());
    EXPECT_FALSE(tooShort.analysisPolicy);
    EXPECT_EQ(tooShort.classification, SourceClassification::unknown);

    const fs::path exact = dir.path() / "exact.wav";
    ASSERT_TRUE(test::writeAudioFile(exact, 48000, 1, 8192, test::noiseGenerator(1)));
    const SpectralAnalysisResult exactly = analyseFile(exact);
    EXPECT_TRUE(exactly.complete);
    // At exactly 8,192 frames the long window fits once and the short one 13 times: (8192 - 2048)
    // / 512 + 1.
    EXPECT_EQ(exactly.windowsAnalyzed, 1 + 13);

    const fs::path silent = dir.path() / "silence.wav";
    ASSERT_TRUE(test::writeAudioFile(silent, 48000, 2, 96000, test::silenceGenerator()));
    const SpectralAnalysisResult silence = analyseFile(silent);
    ASSERT_TRUE(silence.complete);
    // Zero power has no logarithm, so every band has to come out at the floor and not at minus
    // infinity.
    for (const SpectralBand& band : silence.bands) EXPECT_DOUBLE_EQ(band.energyDb, -80.0);
    EXPECT_TRUE(silence.resonances.empty());
    // With no energy there is nothing to weight a mean frequency by, so the centroid is absent
    // instead of 0 Hz, which a reader could take for a measurement.
    EXPECT_FALSE(silence.spectralCentroidHz);
    EXPECT_TRUE(silence.frequencyPeaks.empty());
    EXPECT_EQ(silence.classification, SourceClassification::unknown);
    EXPECT_EQ(silence.levelConfidence, 0);
}

// Slices of the stream on workers: only the order of additions differs from one thread's sums.
TEST(SpectralEngineDecoded, WorkersGiveTheSameSpectrum) {
    corvane::testing::TempDirectory dir;
    const fs::path path = dir.path() / "noise.wav";
    // The length, 308,823 frames, is not a multiple of the 64,000-frame chunk, so the fifth and
    // last chunk is a partial one of 52,823 frames. That exercises the uneven tail as well as the
    // joins between slices.
    ASSERT_TRUE(test::writeAudioFile(path, 44100, 2, 44100 * 7 + 123, test::noiseGenerator(2, 5)));
    // Zero workers keeps the sums on the calling thread, which makes this the baseline for the
    // shared runs.
    const SpectralAnalysisResult alone = analyseFile(path, {0});
    ASSERT_TRUE(alone.complete);
    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        const SpectralAnalysisResult shared = analyseFile(path, {workers});
        ASSERT_TRUE(shared.complete);
        // An exact count catches windows lost or taken twice where slices meet, which a small
        // change in the averaged levels might not show.
        EXPECT_EQ(shared.windowsAnalyzed, alone.windowsAnalyzed);
        ASSERT_EQ(shared.bands.size(), alone.bands.size());
        for (std::size_t i = 0; i < alone.bands.size(); ++i) {
            EXPECT_NEAR(shared.bands[i].energyDb, alone.bands[i].energyDb, 1e-9) << i;
        }
    }
}

// The decoder's float frames read interleaved give the spectrum of the same samples read as arrays of
// doubles, bit for bit on one thread (odd channel counts included), and on workers up to the order of
// the additions.
TEST(SpectralEngineDecoded, InterleavedFramesGiveTheSpectrumOfTheirDoubles) {
    corvane::testing::TempDirectory dir;
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
    };
    // Each file takes more than one chunk, and the last two end in a partial chunk: 110,327
    // frames, for example, are read as 64,000 and then 46,327. The mono length of 144,000 also
    // leaves a remainder.
    for (const Case& c : {Case{"mono", 48000, 1, 48000 * 3}, Case{"stereo", 44100, 2, 44100 * 7 + 123},
                          Case{"three channels", 22050, 3, 22050 * 5 + 77}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / (std::string(c.name) + ".wav");
        ASSERT_TRUE(test::writeAudioFile(path, c.rate, c.channels, c.frames, test::noiseGenerator(c.channels, 31)));
        const SpectralAnalysisResult arrays = analyseFile(path, {0});
        ASSERT_TRUE(arrays.complete);
        for (int workers : {0, 3}) {
            SCOPED_TRACE(workers);
            const SpectralAnalysisResult frames = analyseFileFrames(path, {workers});
            ASSERT_TRUE(frames.complete) << json(frames).dump();
            EXPECT_EQ(frames.windowsAnalyzed, arrays.windowsAnalyzed);
            EXPECT_EQ(frames.durationSeconds, arrays.durationSeconds);
            EXPECT_EQ(frames.channelMode, arrays.channelMode);
            ASSERT_EQ(frames.bands.size(), arrays.bands.size());
            for (std::size_t i = 0; i < arrays.bands.size(); ++i) {
                if (workers == 0) EXPECT_EQ(frames.bands[i].energyDb, arrays.bands[i].energyDb) << i;
                else EXPECT_NEAR(frames.bands[i].energyDb, arrays.bands[i].energyDb, 1e-9) << i;
            }
        }
    }
}

// A stream held in memory behind the engine's two closures, with the faults a decoder can show.
struct ScriptedStream {
    std::vector<std::vector<double>> channels;
    // The next frame to deliver. A successful rewind sets it back to 0, which is how the second
    // pass gets the same samples again.
    std::int64_t position = 0;
    // Counts reads over both passes and is not reset by a rewind. With 30,000 frames in chunks of
    // 10,000, the first pass makes reads 0 to 3, the last of them empty, so a fault set at read 5
    // strikes the second chunk of the second pass.
    int reads = 0;
    int rewinds = 0;
    // Measured from the start of the stream, so the limit holds again after a rewind. A negative
    // value means no limit.
    std::int64_t stopAfter = -1;     // deliver no more than this many frames in all
    int otherChannelsAtRead = -1;    // this read answers one channel more
    int failingRead = -1;            // this read fails
    bool failingRewind = false;

    AFE::RewindStream rewind() {
        return [this]() -> std::expected<void, std::string> {
            ++rewinds;
            // The failed attempt is still counted, and position is left as it was.
            if (failingRewind) return std::unexpected(std::string("seek failed"));
            position = 0;
            return {};
        };
    }
    AFE::ReadChunk read() {
        return [this](std::int64_t count, std::vector<std::vector<double>>& chunk) -> std::expected<void, std::string> {
            const int index = reads++;
            // The failure leaves position and the caller's chunk untouched, but the read has
            // already been counted, so only this one index fails.
            if (index == failingRead) return std::unexpected(std::string("read failed"));
            std::int64_t end = std::min<std::int64_t>(position + count, static_cast<std::int64_t>(channels[0].size()));
            // With stopAfter at 25000, a read of 10,000 frames from position 20000 ends at 25000
            // and delivers 5,000. The next read begins and ends there and delivers empty channels,
            // which is how the engine sees the end of the stream.
            if (stopAfter >= 0) end = std::min(end, stopAfter);
            // The engine reuses its chunk storages, so the last contents must go first; otherwise
            // every read would append more channels.
            chunk.clear();
            // The max keeps the range from running backwards should end ever lie before position.
            // An exhausted stream then gives empty channels, but still the right number of them.
            for (const auto& channel : channels) chunk.emplace_back(channel.begin() + position, channel.begin() + std::max(position, end));
            // The extra channel has the same length as the others, so the channel count is the
            // only thing wrong with the chunk. Passing push_back an element of the same vector is
            // allowed by the standard, even when the vector grows.
            if (index == otherChannelsAtRead) chunk.push_back(chunk.front());
            position = std::max(position, end);
            return {};
        };
    }
    // The same stream as interleaved float frames (every sample is a float's value already), with the
    // same faults: the read with another channel count repeats the first channel.
    std::vector<float> frames;
    AFE::ReadInterleavedChunk readInterleaved() {
        return [this](std::int64_t count) -> std::expected<AFE::InterleavedChunk, std::string> {
            const int index = reads++;
            if (index == failingRead) return std::unexpected(std::string("read failed"));
            std::int64_t end = std::min<std::int64_t>(position + count, static_cast<std::int64_t>(channels[0].size()));
            if (stopAfter >= 0) end = std::min(end, stopAfter);
            const std::int64_t delivered = std::max<std::int64_t>(0, end - position);
            // The width is reported with the chunk, so the extra channel shows up both in the
            // sample layout and in the stated count.
            const std::size_t width = channels.size() + (index == otherChannelsAtRead ? 1 : 0);
            frames.clear();
            for (std::int64_t i = position; i < position + delivered; ++i) {
                for (std::size_t c = 0; c < width; ++c) {
                    // Frame by frame, one sample per channel. An index past the real channels
                    // falls back to channel 0.
                    frames.push_back(static_cast<float>(channels[c < channels.size() ? c : 0][static_cast<std::size_t>(i)]));
                }
            }
            position += delivered;
            // The chunk only points into frames, and the next read clears that vector. Whoever
            // keeps samples beyond the next read, as an engine handing them to workers must, has
            // to copy them first.
            return AFE::InterleavedChunk{frames.data(), delivered, static_cast<std::int64_t>(width)};
        };
    }
    // The stated length is passed apart from the real one so that a test can make the two
    // disagree. The chunk size of 10,000 frames is fixed here, and the read indices and durations
    // the tests expect all follow from it.
    SpectralAnalysisResult analyse(std::int64_t stated, std::optional<std::int64_t> maximumFrames = std::nullopt,
                                   std::optional<double> maximumSeconds = std::nullopt, int workers = 0,
                                   bool interleaved = false) {
        if (interleaved) {
            return AFE::extractSpectralFeatures(stated, static_cast<std::int64_t>(channels.size()), "ref", "fp", 48000,
                                                AFE::Config::defaultConfig(), 10000, maximumSeconds, maximumFrames,
                                                rewind(), readInterleaved(), {workers});
        }
        return AFE::extractSpectralFeatures(stated, static_cast<std::int64_t>(channels.size()), "ref", "fp", 48000,
                                            AFE::Config::defaultConfig(), 10000, maximumSeconds, maximumFrames,
                                            rewind(), read(), {workers});
    }
};

// The samples depend only on frame index and channel, so streams made with the same arguments are
// identical and each test run can start from a fresh one.
ScriptedStream noiseStream(std::int64_t frames, int channels) {
    ScriptedStream stream;
    const auto noise = test::noiseGenerator(channels);
    stream.channels.resize(static_cast<std::size_t>(channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) stream.channels[static_cast<std::size_t>(c)].push_back(noise(i, c));
    }
    return stream;
}

TEST(SpectralEngineFaults, EveryFaultEndsInAStableReason) {
    struct Case {
        const char* name;
        std::function<void(ScriptedStream&)> fault;
        std::int64_t stated;
        std::optional<std::int64_t> maximumFrames;
        std::optional<double> maximumSeconds;
        std::string reason;
        // The expected duration in seconds. For a fault while reading, it counts the frames
        // accepted in the current pass before the fault; for a refusal up front, it is the stated
        // length.
        double duration;
        int readsAtMost; // reads the engine may have made before it answered
    };
    // Reads are numbered from 0 and cover 10,000 frames each. A failure at read 2 leaves 20,000
    // accepted frames, or about 0.417 s, after three reads. A failure at read 5 leaves only
    // 10,000, because the count starts again with the second pass. A failing rewind gives zero
    // reads, which shows that the engine rewinds before it reads anything. The limits on the
    // stated length also cost no read: 0.5 s is 24,000 frames, fewer than the 30,000 stated.
    const std::vector<Case> cases = {
        {"a NaN sample, found after the whole first pass", [](ScriptedStream& s) {
             // Frame 15,000 lies in the second chunk, yet four reads are allowed and the full
             // duration is expected: the first pass runs to its end before the verdict, and the
             // second pass never starts.
             s.channels[0][15000] = std::numeric_limits<double>::quiet_NaN(); }, 30000, {}, {}, "non_finite_input",
         30000.0 / 48000, 4},
        {"an infinite sample", [](ScriptedStream& s) { s.channels[0][0] = -INFINITY; }, 30000, {}, {},
         "non_finite_input", 30000.0 / 48000, 4},
        {"fewer frames than stated", [](ScriptedStream& s) { s.stopAfter = 25000; }, 30000, {}, {}, "decode_truncated",
         25000.0 / 48000, 4},
        {"a chunk with another channel count", [](ScriptedStream& s) { s.otherChannelsAtRead = 1; }, 30000, {}, {},
         "decode_truncated", 10000.0 / 48000, 2},
        {"a failing read", [](ScriptedStream& s) { s.failingRead = 2; }, 30000, {}, {}, "decode_truncated",
         20000.0 / 48000, 3},
        {"a failing read in the second pass", [](ScriptedStream& s) { s.failingRead = 5; }, 30000, {}, {},
         "decode_truncated", 10000.0 / 48000, 6},
        {"a failing rewind", [](ScriptedStream& s) { s.failingRewind = true; }, 30000, {}, {}, "decode_truncated", 0, 0},
        {"more frames than stated overrun the frame limit while reading", [](ScriptedStream&) {}, 20000, 25000, {},
         "input_too_long", 20000.0 / 48000, 3},
        {"the frame limit one below the stated length", [](ScriptedStream&) {}, 30000, 29999, {}, "input_too_long",
         30000.0 / 48000, 0},
        {"the duration limit", [](ScriptedStream&) {}, 30000, {}, 0.5, "input_too_long", 30000.0 / 48000, 0},
        {"too short", [](ScriptedStream&) {}, 8191, {}, {}, "input_too_short", 8191.0 / 48000, 0},
    };
    // Every case through both reading closures, on the caller's thread and on workers.
    struct Reading {
        const char* name;
        bool interleaved;
        int workers;
    };
    const std::vector<Reading> readings = {
        {"arrays", false, 0}, {"arrays on workers", false, 2}, {"interleaved", true, 0}, {"interleaved on workers", true, 2}};
    for (const Case& c : cases) for (const Reading& reading : readings) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(reading.name);
        // A new stream for every combination, because a fault changes its samples or settings and
        // a run advances its counters.
        ScriptedStream stream = noiseStream(30000, 2);
        c.fault(stream);
        const SpectralAnalysisResult result =
            stream.analyse(c.stated, c.maximumFrames, c.maximumSeconds, reading.workers, reading.interleaved);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.partialReason, c.reason);
        EXPECT_DOUBLE_EQ(result.durationSeconds, c.duration);
        // An upper bound, so an engine that gave up sooner would still pass, while one that kept
        // reading after a fault would not.
        EXPECT_LE(stream.reads, c.readsAtMost);
        // A partial result carries no figures that could be taken for a measurement. What was
        // known before reading, namely the channel mode and the two references, is still filled
        // in.
        EXPECT_EQ(result.windowsAnalyzed, 0);
        EXPECT_TRUE(result.bands.empty());
        EXPECT_FALSE(result.analysisPolicy);
        EXPECT_EQ(result.classification, SourceClassification::unknown);
        EXPECT_EQ(result.levelConfidence, 0);
        EXPECT_EQ(result.channelMode, ChannelMode::stereoEnergyAverage);
        EXPECT_EQ(result.analysisRef, "ref");
        EXPECT_EQ(result.artifactFingerprint, "fp");
    }
    // The frame limit equal to the stated length is accepted, and so are 8,192 frames.
    ScriptedStream atLimit = noiseStream(30000, 1);
    EXPECT_TRUE(atLimit.analyse(30000, 30000).complete);
    ScriptedStream minimal = noiseStream(8192, 1);
    const SpectralAnalysisResult least = minimal.analyse(8192);
    EXPECT_TRUE(least.complete);
    // One long window and 13 short ones, as for the file of the same length.
    EXPECT_EQ(least.windowsAnalyzed, 14);
}

// The engine reads only the bins its bands take from each window, which depend on the sample rate: at
// every rate its bands are those of the whole spectra of one streaming accumulator per channel and
// window, summed into bands and chosen at the crossover.
TEST(SpectralEnginePairing, BandsTakeEveryBinOfTheirWindowAtEverySampleRate) {
    const AFE::Config& config = AFE::Config::defaultConfig();
    const AFE::BandGrid grid = AFE::makeBandGrid(config);
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ScriptedStream stream = noiseStream(static_cast<std::int64_t>(rate * 2), 2);
        const std::int64_t frames = static_cast<std::int64_t>(stream.channels[0].size());
        const SpectralAnalysisResult result =
            AFE::extractSpectralFeatures(frames, 2, "ref", "fp", rate, config, 10000, std::nullopt, std::nullopt,
                                         stream.rewind(), stream.read(), {0});
        ASSERT_TRUE(result.complete);
        std::vector<double> power(grid.centres.size(), 0.0);
        for (const std::vector<double>& channel : stream.channels) {
            double sum = 0;
            // The mean is taken over the whole channel, not per window. Removing it window by
            // window would change the lowest bins and break the agreement with the engine's
            // result.
            for (double x : channel) sum += x;
            std::vector<double> meanFree;
            for (double x : channel) meanFree.push_back(x - sum / static_cast<double>(frames));
            auto longWelch = AFE::SlidingWelch::make(config.windowLarge, config.overlap);
            auto shortWelch = AFE::SlidingWelch::make(config.windowSmall, config.overlap);
            // The whole channel goes in at once, whereas the engine gets it in chunks of 10,000
            // frames. Equal results therefore also show that chunk boundaries do not disturb the
            // windows.
            longWelch->push(meanFree);
            shortWelch->push(meanFree);
            const auto longBands = AFE::sumBinsIntoBands(longWelch->average().power, config.windowLarge, grid.centres,
                                                         grid.edges, rate);
            const auto shortBands = AFE::sumBinsIntoBands(shortWelch->average().power, config.windowSmall,
                                                          grid.centres, grid.edges, rate);
            for (std::size_t i = 0; i < power.size(); ++i) {
                // A band takes the long window while edges[i] is below the crossover and the short
                // one from equality upwards. The division by 2 averages the two channels as linear
                // power, which has to happen before the conversion to decibels.
                power[i] += (config.crossoverHz > grid.edges[i] ? longBands[i] : shortBands[i]) / 2;
            }
        }
        ASSERT_EQ(result.bands.size(), power.size());
        for (std::size_t i = 0; i < power.size(); ++i) {
            // The floor is applied to the power, before the logarithm. For -80 dB that is 1e-8, so
            // a band without any power, such as one above 4,000 Hz at a rate of 8,000, gives -80
            // and not minus infinity.
            const double want = 10 * std::log10(std::max(power[i], std::pow(10.0, config.floorDbfs / 10)));
            EXPECT_NEAR(result.bands[i].energyDb, want, 1e-9) << "band " << i;
        }
    }
}

TEST(SpectralEngineFaults, PreconditionsAndTheChannelLimit) {
    // These closures fail the test when called, which proves that the engine refuses such input
    // before it touches the stream, the opening rewind included.
    const auto neverRead = [](std::int64_t, std::vector<std::vector<double>>&) -> std::expected<void, std::string> {
        ADD_FAILURE() << "read";
        return {};
    };
    const auto neverRewound = []() -> std::expected<void, std::string> {
        ADD_FAILURE() << "rewind";
        return {};
    };
    struct Case {
        std::int64_t channels;
        double sampleRate;
        std::string reason;
        double duration;
        ChannelMode mode;
    };
    // Without channels the duration is still 48000 / 48000 = 1 second, but a sample rate of 0
    // gives 0 instead of a division by zero. One channel over the limit is reported as a decoding
    // failure with no duration, not as input that is too short.
    for (const Case& c : {Case{0, 48000, "input_too_short", 1.0, ChannelMode::mono},
                          Case{1, 0, "input_too_short", 0, ChannelMode::mono},
                          Case{65, 48000, "decode_truncated", 0, ChannelMode::multiChannelEnergyAverage}}) {
        SCOPED_TRACE(c.channels);
        const SpectralAnalysisResult result =
            AFE::extractSpectralFeatures(48000, c.channels, "r", "f", c.sampleRate, AFE::Config::defaultConfig(), 64000,
                                         std::nullopt, std::nullopt, neverRewound, neverRead);
        EXPECT_EQ(result.partialReason, c.reason);
        EXPECT_DOUBLE_EQ(result.durationSeconds, c.duration);
        EXPECT_EQ(result.channelMode, c.mode);
    }
    EXPECT_EQ(AFE::spectralChannelCountRefusal(65), "too many channels for spectral analysis: 65");
    // An empty answer means the count is accepted, so the limit of 64 is inclusive.
    EXPECT_FALSE(AFE::spectralChannelCountRefusal(64));
    // 64 channels are analysed.
    ScriptedStream wide = noiseStream(9000, 64);
    EXPECT_TRUE(wide.analyse(9000).complete);
}

// The request's cancellation and deadline, read from the context bound around the call as the server
// binds it. The stream's reads turn the request off after a given read, so no case waits on a clock.
TEST(SpectralEngineStopping, AStoppedRequestEndsTheAnalysisWithinOneChunk) {
    enum class Stop { never, cancel, deadline };
    struct Case {
        const char* name;
        Stop stop;
        int afterRead; // the read during which the request stops (reads 0-3 the first pass, 4-7 the second)
        int workers;
        int reads;     // reads the engine made in all
        const char* reason;
        double duration;
    };
    const std::vector<Case> cases = {
        {"never stopped", Stop::never, -1, 0, 8, nullptr, 30000.0 / 48000},
        {"never stopped, on workers", Stop::never, -1, 2, 8, nullptr, 30000.0 / 48000},
        {"cancelled in the first pass", Stop::cancel, 1, 0, 2, "cancelled", 10000.0 / 48000},
        {"past its deadline in the first pass", Stop::deadline, 2, 0, 3, "cancelled", 20000.0 / 48000},
        {"cancelled in the second pass", Stop::cancel, 5, 0, 6, "cancelled", 10000.0 / 48000},
        {"past its deadline in the second pass, on workers", Stop::deadline, 5, 2, 6, "cancelled", 10000.0 / 48000},
        {"cancelled at the second pass's end of stream, on workers", Stop::cancel, 7, 2, 8, "cancelled",
         30000.0 / 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream stream = noiseStream(30000, 2);
        // Both are atomic because workers may query the request while a read changes it. They are
        // declared before the binding, so they are destroyed after it and the callbacks never
        // outlive what they capture.
        std::atomic<bool> cancelled = false;
        std::atomic<int> ticks = 0;
        const MonotonicInstant start{};
        OperationTraceContext::Fields fields;
        fields.cancellationRequested = [&] { return cancelled.load(); };
        fields.deadline = start + std::chrono::seconds(25);
        // Time moves only when a read sets ticks. Setting it to 25 puts the clock exactly on the
        // deadline, so these cases also require that reaching the deadline counts as being past
        // it.
        fields.clock = [&] { return start + std::chrono::seconds(ticks.load()); };
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        const AFE::ReadChunk inner = stream.read();
        const AFE::ReadChunk read = [&](std::int64_t count, std::vector<std::vector<double>>& chunk) {
            auto answer = inner(count, chunk);
            // The inner read has already raised the counter, so reads - 1 is the index of the read
            // just made. That is never negative, which is why -1 stands for no stop at all.
            if (stream.reads - 1 == c.afterRead) {
                if (c.stop == Stop::cancel) cancelled = true;
                if (c.stop == Stop::deadline) ticks = 25;
            }
            // The read that triggers the stop still delivers its frames, but the engine does not
            // count them: a stop during read 1 gives a duration of 10,000 frames, not 20,000.
            return answer;
        };
        const SpectralAnalysisResult result =
            AFE::extractSpectralFeatures(30000, 2, "ref", "fp", 48000, AFE::Config::defaultConfig(), 10000,
                                         std::nullopt, std::nullopt, stream.rewind(), read, {c.workers});
        EXPECT_EQ(stream.reads, c.reads);
        EXPECT_DOUBLE_EQ(result.durationSeconds, c.duration);
        if (!c.reason) {
            EXPECT_TRUE(result.complete) << json(result).dump();
            continue;
        }
        EXPECT_FALSE(result.complete);
        // The fallback text makes a missing reason show up as a readable mismatch.
        EXPECT_EQ(result.partialReason.value_or("(none)"), std::string(c.reason));
        EXPECT_EQ(result.windowsAnalyzed, 0);
        EXPECT_TRUE(result.bands.empty());
        // Ties the engine's constant to the literal text, so changing one without the other fails
        // here.
        EXPECT_EQ(std::string(AFE::stoppedPartialReason), std::string(c.reason));
    }
}

// The second pass's workers read the request between their jobs: a stop only they see (here, answered
// to every thread but the caller's) drops the jobs left, and sums with frames missing are never
// reported as a spectrum.
TEST(SpectralEngineStopping, WorkersThatSeeTheStopDropTheirJobs) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        ScriptedStream stream = noiseStream(30000, 2);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> workerChecks = 0;
        OperationTraceContext::Fields fields;
        fields.cancellationRequested = [&] {
            // The caller is always told to go on, so reading runs to the end of the stream. That
            // is why the full 30000 / 48000 = 0.625 seconds is expected below although the result
            // is cancelled.
            if (std::this_thread::get_id() == caller) return false;
            ++workerChecks;
            return true;
        };
        OperationTraceContext::Binding bound(OperationTraceContext::make(std::move(fields)));
        const SpectralAnalysisResult result =
            AFE::extractSpectralFeatures(30000, 2, "ref", "fp", 48000, AFE::Config::defaultConfig(), 10000,
                                         std::nullopt, std::nullopt, stream.rewind(), stream.read(), {workers});
        // Without this check the test could not tell whether the workers consulted the request at
        // all. A count above zero also shows that the context bound on the calling thread reaches
        // them.
        EXPECT_GE(workerChecks.load(), 1);
        EXPECT_FALSE(result.complete) << json(result).dump();
        EXPECT_EQ(result.partialReason, "cancelled");
        EXPECT_DOUBLE_EQ(result.durationSeconds, 30000.0 / 48000);
        EXPECT_TRUE(result.bands.empty());
    }
}

// The reference: /usr/bin/python3 with scipy, numpy and soundfile over the same file.
std::optional<json> referenceSpectrum(const fs::path& file) {
    // The quotes keep a path with spaces together as one shell argument.
    const std::string command = "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) +
                                "/Tests/Audio/welch_reference.py '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // The output has been read to its end by now, so the script cannot be stuck on a full pipe
    // while pclose waits for it. A non-zero exit discards whatever was printed.
    if (::pclose(pipe) != 0) return std::nullopt;
    // The false turns off exceptions, so malformed output comes back as a discarded value and ends
    // as nullopt, like the other failures.
    auto parsed = json::parse(out, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

TEST(SpectralEnginePairing, EveryBandMatchesScipysWelchOnNoise) {
    corvane::testing::TempDirectory dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const fs::path path = dir.path() / ("noise" + std::to_string(channels) + ".wav");
        ASSERT_TRUE(test::writeAudioFile(path, 48000, channels, 96000, test::noiseGenerator(channels)));
        const auto reference = referenceSpectrum(path);
        // A reference that cannot run fails the test instead of skipping it, and the message names
        // the packages it needs.
        ASSERT_TRUE(reference) << "the reference script failed (python3-scipy, python3-numpy, python3-soundfile)";
        const SpectralAnalysisResult result = analyseFile(path);
        ASSERT_TRUE(result.complete);
        const auto& bands = (*reference)["bands"];
        ASSERT_EQ(bands.size(), result.bands.size());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            // The tolerance is wider than the 1e-9 used between the engine's own paths, because
            // this comparison is with a separate implementation.
            EXPECT_NEAR(result.bands[i].energyDb, bands[i].get<double>(), 1e-6) << "band " << i;
        }
        // The script reports windows per channel while the engine counts them over all channels.
        // For 96,000 frames that is 43 long and 184 short ones, so 227 for mono and 454 for
        // stereo.
        EXPECT_EQ(result.windowsAnalyzed, channels * ((*reference)["frames_long"].get<std::int64_t>() +
                                                      (*reference)["frames_short"].get<std::int64_t>()));
    }
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The chunks a pass holds while its workers take them stay within the chunk budget however many
// channels a chunk carries: counted as the distinct storages the first pass hands the reader, which
// it reuses round-robin. The stream states more frames than it delivers, so the analysis ends after
// the first pass.
TEST(SpectralEngineMemory, ChunksHeldStayWithinTheBudgetOnSixtyFourChannels) {
    constexpr int reads = 40;
    struct Row {
        std::size_t channels;
        bool budgetBinds; // whether the budget, not the workers, sets the count
    };
    // With 64 channels a chunk takes 64000 * 64 * 8 = 32,768,000 bytes, with two channels only
    // 1,024,000. The same 16 workers therefore run into the budget in the first row but not in the
    // second.
    for (const Row row : {Row{64, true}, Row{2, false}}) {
        SCOPED_TRACE(row.channels);
        std::set<const void*> storages;
        int delivered = 0;
        const SpectralAnalysisResult result = AFE::extractSpectralFeatures(
            (reads + 1) * AFE::spectralChunkFrames, static_cast<std::int64_t>(row.channels), "audio.analyze_spectrum",
            "not_computed", 48000, AFE::Config::defaultConfig(), AFE::spectralChunkFrames, std::nullopt, std::nullopt,
            [&]() -> std::expected<void, std::string> { return {}; },
            [&](std::int64_t count, std::vector<std::vector<double>>& chunk) -> std::expected<void, std::string> {
                // The address of the outer vector identifies a storage. It stays the same when the
                // sample arrays inside are resized, so the set grows only when the engine brings
                // in another chunk.
                storages.insert(&chunk);
                chunk.resize(row.channels);
                // After 40 full chunks the channels come back empty but in the right number, so
                // the engine sees the end of the stream and not a change of channel count. One
                // chunk is then missing from the stated 41.
                for (auto& channel : chunk) channel.assign(delivered < reads ? static_cast<std::size_t>(count) : 0, 0.0);
                ++delivered;
                return {};
            },
            AFE::EngineWorkers{16});
        EXPECT_EQ(result.partialReason, "decode_truncated");
        const std::size_t chunkBytes = static_cast<std::size_t>(AFE::spectralChunkFrames) * row.channels * sizeof(double);
        if (row.budgetBinds) {
            // Two chunks are allowed even when they exceed the budget, so the bound still holds
            // for chunks so wide that the budget would not cover a pair.
            EXPECT_LE(storages.size() * chunkBytes, std::max(AFE::spectralChunkBudgetBytes, 2 * chunkBytes))
                << storages.size() << " chunks of " << chunkBytes << " bytes";
        } else {
            // Small chunks: enough for every worker, which shows the count is measured at all.
            EXPECT_GT(storages.size(), 8u);
        }
    }
}

} // namespace
} // namespace corvane
