// The band grid, the bin-to-band sums, the measured flags, the configuration's JSON, the real FFT and
// the streaming Welch accumulator.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "Corvane/Audio/Spectral/RealFFT.hpp"
#include "Corvane/Audio/Spectral/SlidingWelch.hpp"
#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane {
namespace {

namespace AFE = AudioFeatureExtractionEngine;
using nlohmann::json;

// Tests the numeric stages from samples to band powers: the band grid and its bin sums, the
// configuration's JSON, the real FFT, and the Welch averaging built on windowed frames. Expected
// values come from closed forms, from a direct transform written here, or from the same work done
// by a plainer route. Comparisons are exact where two routes must perform the same arithmetic, and
// carry a tolerance where rounding may differ. Random inputs use fixed seeds, so a failure
// repeats.
TEST(SpectralBandGrid, DefaultGridHasSixtyBandsOnSixthOctaves) {
    const AFE::BandGrid grid = AFE::makeBandGrid(AFE::Config::defaultConfig());
    ASSERT_EQ(grid.centres.size(), 60u);
    // One more edge than bands: band i runs from edges[i] to edges[i + 1], so its upper edge is
    // the next band's lower one.
    ASSERT_EQ(grid.edges.size(), 61u);
    EXPECT_DOUBLE_EQ(grid.centres[0], 20.0);
    EXPECT_NEAR(grid.centres[59], 18245.606, 1e-3);
    // Thirty sixth-octaves are five octaves: 20 * 2^5 = 640. Edges lie a twelfth of an octave from
    // the centres, so the first is 20 * 2^(-1/12) = 18.8775.
    EXPECT_DOUBLE_EQ(grid.centres[30], 640.0);
    EXPECT_NEAR(grid.edges[0], 18.8775, 1e-4);
    EXPECT_NEAR(grid.edges[60], 19330.546, 1e-3);
    EXPECT_NEAR(grid.centres[40], 2031.8733, 1e-4);
    EXPECT_NEAR(grid.edges[40], 1917.8, 0.05);
    EXPECT_NEAR(grid.edges[41], 2152.7, 0.05);
    // Band 35 is the first whose lower edge reaches the crossover.
    EXPECT_LT(grid.edges[34], 1000.0);
    EXPECT_NEAR(grid.edges[35], 1076.35, 0.01);
    EXPECT_NEAR(grid.centres[35], 1140.35, 0.01);
    for (std::size_t i = 0; i < grid.centres.size(); ++i) {
        EXPECT_LT(grid.edges[i], grid.centres[i]);
        EXPECT_GT(grid.edges[i + 1], grid.centres[i]);
    }
    // One full frame of the longer window; a shorter input could not fill it.
    EXPECT_EQ(AFE::minimumAnalysisFrames(), 8192);
}

TEST(SpectralBandGrid, EveryBinLandsInOneBand) {
    const AFE::BandGrid grid = AFE::makeBandGrid(AFE::Config::defaultConfig());
    // A spectrum of 8192-point bins at 48 kHz with a distinct power in each bin.
    std::vector<double> power(4097);
    // Whole numbers keep the sums exact in doubles whatever the order of adding: the total is 4097
    // * 4098 / 2 = 8394753. A bin lost or counted twice changes it.
    for (std::size_t i = 0; i < power.size(); ++i) power[i] = 1.0 + static_cast<double>(i);
    const std::vector<double> bands = AFE::sumBinsIntoBands(power, 8192, grid.centres, grid.edges, 48000);
    double total = 0;
    for (double p : power) total += p;
    double summed = 0;
    for (double b : bands) summed += b;
    EXPECT_DOUBLE_EQ(summed, total);
    const double binHz = 48000.0 / 8192;
    // Band 0 holds DC and every bin below its upper edge; the last band everything up to Nyquist.
    double band0 = 0;
    double last = 0;
    double band40 = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        const double f = static_cast<double>(i) * binHz;
        // Bands are half-open, so a bin exactly on an edge belongs to the band above. The two
        // outer bands also collect what lies beyond the grid, such as the bins from 19330 Hz up to
        // 24000 Hz in the last.
        if (f < grid.edges[1]) band0 += power[i];
        if (f >= grid.edges[59]) last += power[i];
        if (f >= grid.edges[40] && f < grid.edges[41]) band40 += power[i];
    }
    EXPECT_DOUBLE_EQ(bands[0], band0);
    EXPECT_DOUBLE_EQ(bands[59], last);
    EXPECT_DOUBLE_EQ(bands[40], band40);
    // 2039.0625 Hz and both its neighbours of either window lie in band 40.
    for (double n : {2048.0, 8192.0}) {
        // The tone is bin 87 of the 2048-point window and bin 348 of the 8192-point one. In the
        // coarser case the neighbours are 2015.6 and 2062.5 Hz, inside the band's 1917.8 to 2152.7
        // Hz.
        const double k = 2039.0625 / (48000.0 / n);
        for (double bin : {k - 1, k, k + 1}) {
            EXPECT_GE(bin * 48000.0 / n, grid.edges[40]);
            EXPECT_LT(bin * 48000.0 / n, grid.edges[41]);
        }
    }
    // No bins still gives one zero per band, so the result can be indexed by band.
    EXPECT_EQ(AFE::sumBinsIntoBands({}, 8192, grid.centres, grid.edges, 48000), std::vector<double>(60, 0.0));
}

TEST(SpectralBandGrid, MeasuredFlagsFollowTheServingWindow) {
    const AFE::Config& config = AFE::Config::defaultConfig();
    const AFE::BandGrid grid = AFE::makeBandGrid(config);
    struct Case {
        double sampleRate;
        std::vector<std::size_t> unmeasured;
    };
    // A band is unmeasured when no bin centre of its window falls inside it. At 48 kHz the long
    // window's bins are 5.859 Hz apart: 17.58 and 23.44 step over band 0 (18.88 to 21.19). At 44.1
    // kHz they are 5.383 Hz apart, so 32.30 now lands in band 4, while 37.68 and 43.07 step over
    // band 6 (37.76 to 42.38).
    for (const Case& c : {Case{48000, {0, 2, 4}}, Case{44100, {0, 2, 6}}}) {
        SCOPED_TRACE(c.sampleRate);
        const std::vector<bool> flags = AFE::measuredBandFlags(grid.centres, grid.edges, config, c.sampleRate);
        ASSERT_EQ(flags.size(), 60u);
        std::vector<std::size_t> unmeasured;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (!flags[i]) unmeasured.push_back(i);
        }
        EXPECT_EQ(unmeasured, c.unmeasured);
    }
    // A rate that is not positive, or an empty grid, gives an empty list rather than sixty false
    // flags. The band features read an empty list as nothing excluded, so the two must not be
    // confused.
    EXPECT_TRUE(AFE::measuredBandFlags(grid.centres, grid.edges, config, 0).empty());
    EXPECT_TRUE(AFE::measuredBandFlags(grid.centres, grid.edges, config, -1).empty());
    EXPECT_TRUE(AFE::measuredBandFlags({}, {}, config, 48000).empty());
}

TEST(SpectralConfigJSON, ElevenKeysRoundTripAndDecodingIsStrict) {
    AFE::Config config;
    // Values unlike the defaults, so a key ignored by the reader would fail the comparison below.
    config.bandsPerOctave = 3;
    config.overlap = 0.5;
    config.floorDbfs = -90.5;
    const json written = config;
    EXPECT_EQ(written.size(), 11u);
    // Integer fields must be written as JSON integers, because the reader refuses a real number
    // for a window length.
    EXPECT_TRUE(written["bandsPerOctave"].is_number_integer());
    EXPECT_TRUE(written["windowLarge"].is_number_integer());
    EXPECT_EQ(written.get<AFE::Config>(), config);
    for (const char* key : {"bandsPerOctave", "fMinHz", "overlap", "maxResonanceWidthOctaves"}) {
        SCOPED_TRACE(key);
        json missing = written;
        missing.erase(key);
        // A missing key is an error, not a default, so a stored configuration cannot silently take
        // on other settings.
        EXPECT_THROW((void)missing.get<AFE::Config>(), json::exception);
        json wrongType = written;
        wrongType[key] = "6";
        EXPECT_THROW((void)wrongType.get<AFE::Config>(), json::exception);
    }
    json realWindow = written;
    // Must throw rather than be cut down to 2048.
    realWindow["windowSmall"] = 2048.5;
    EXPECT_THROW((void)realWindow.get<AFE::Config>(), json::exception);
}

// The direct sum, with the twiddle of each product taken at j*k mod n so that its angle stays exact.
void directRealDFT(const std::vector<double>& in, std::vector<double>& re, std::vector<double>& im) {
    const std::size_t n = in.size();
    // A real input's upper bins mirror the lower ones as conjugates, so DC to Nyquist, n / 2 + 1
    // bins, is the whole result.
    re.assign(n / 2 + 1, 0.0);
    im.assign(n / 2 + 1, 0.0);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            // Whole turns drop out before the division: for n = 2048, j = 2047 and k = 1024 the
            // product 2096128 leaves 1024, an angle of -pi instead of -2047 pi. Rounding of large
            // angles would otherwise spoil the reference.
            const double angle = -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            re[k] += in[j] * std::cos(angle);
            im[k] += in[j] * std::sin(angle);
        }
    }
}

TEST(SpectralRealFFT, MatchesTheDirectTransformUnscaled) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    // Starts at 2, where DC and Nyquist are the only bins.
    for (std::size_t n : {2u, 4u, 8u, 16u, 32u, 512u, 2048u}) {
        SCOPED_TRACE(n);
        std::vector<double> in(n);
        for (double& x : in) x = uniform(random);
        AFE::RealFFT fft(n);
        std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
        fft.forward(in.data(), re.data(), im.data());
        std::vector<double> wantRe, wantIm;
        directRealDFT(in, wantRe, wantIm);
        // Grows with the length, as the unscaled sums do: about 2e-9 for 2048 points.
        const double tolerance = 1e-12 * static_cast<double>(n);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(re[k], wantRe[k], tolerance) << k;
            EXPECT_NEAR(im[k], wantIm[k], tolerance) << k;
        }
        // Exactly zero, not merely small: the imaginary parts of DC and Nyquist vanish for real
        // input.
        EXPECT_EQ(im[0], 0);
        EXPECT_EQ(im[n / 2], 0);
    }
}

// The engine's workers each hold copies of one kernel and run them at once; a copy must not share the
// original's buffers, and the windowing must weight every sample.
TEST(SpectralRealFFT, CopiesRunWindowedOnTheirOwnThreads) {
    constexpr std::size_t n = 8192;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<double> window(n);
    // Random weights, negative ones included, so a sample weighted by the wrong entry shows up; a
    // symmetric window would hide a reversed index.
    for (double& w : window) w = uniform(random);
    constexpr int threads = 4;
    std::vector<std::vector<double>> inputs(threads, std::vector<double>(n));
    for (auto& in : inputs) {
        for (double& x : in) x = uniform(random);
    }
    std::vector<std::vector<double>> want(threads);
    {
        // The expected spectra are made beforehand on a single thread with a separate kernel,
        // weighting by hand and storing real and imaginary parts in turn, the layout that
        // forwardWindowed returns.
        AFE::RealFFT fft(n);
        std::vector<double> weighted(n), re(n / 2 + 1), im(n / 2 + 1);
        for (int t = 0; t < threads; ++t) {
            for (std::size_t i = 0; i < n; ++i) weighted[i] = inputs[t][i] * window[i];
            fft.forward(weighted.data(), re.data(), im.data());
            for (std::size_t k = 0; k <= n / 2; ++k) {
                want[t].push_back(re[k]);
                want[t].push_back(im[k]);
            }
        }
    }
    const AFE::RealFFT original(n);
    std::vector<AFE::RealFFT> copies(threads, original);
    std::vector<std::vector<double>> got(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop goes on changing it. Each thread touches
        // only its own copy and its own result slot, so any interference must come from inside the
        // kernels.
        running.emplace_back([&, t] {
            // Repeated so that the threads really overlap; the last round's output is the one
            // compared.
            for (int round = 0; round < 50; ++round) {
                const double* out = copies[t].forwardWindowed(inputs[t].data(), window.data());
                // 4097 complex bins make 8194 doubles, copied out before the kernel runs again.
                got[t].assign(out, out + 2 * (n / 2 + 1));
            }
        });
    }
    for (std::thread& thread : running) thread.join();
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(got[t].size(), want[t].size());
        for (std::size_t i = 0; i < want[t].size(); ++i) ASSERT_DOUBLE_EQ(got[t][i], want[t][i]) << i;
    }
}

// The weighting copy removes an offset (a channel's mean) and takes float samples as the doubles they
// convert to: the transform is bit for bit that of the frame weighted by hand.
TEST(SpectralRealFFT, TheWeightingCopyRemovesTheOffsetOfDoublesAndFloats) {
    constexpr std::size_t n = 2048;
    std::mt19937 random(13);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> floats(n);
    for (float& x : floats) x = uniform(random);
    // Each float converts to double without loss, so both inputs hold the same numbers.
    const std::vector<double> doubles(floats.begin(), floats.end());
    const std::vector<double> window = AFE::makeHannWindow(n).window;
    // 0.3125 is exact in binary and -0.0071 is not, so the second also exercises rounding in the
    // subtraction.
    for (double offset : {0.0, 0.3125, -0.0071}) {
        SCOPED_TRACE(offset);
        std::vector<double> weighted(n), re(n / 2 + 1), im(n / 2 + 1);
        // Subtract first, then weight, both in double. Another order, or a subtraction in float,
        // could change the last bits and fail the exact comparisons below.
        for (std::size_t i = 0; i < n; ++i) weighted[i] = (doubles[i] - offset) * window[i];
        AFE::RealFFT fft(n);
        fft.forward(weighted.data(), re.data(), im.data());
        // Copied into a vector because the same kernel transforms the float samples next and may
        // reuse its output.
        const std::vector<double> fromDoubles = [&] {
            const double* out = fft.forwardWindowed(doubles.data(), window.data(), offset);
            return std::vector<double>(out, out + 2 * (n / 2 + 1));
        }();
        const double* fromFloats = fft.forwardWindowed(floats.data(), window.data(), offset);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            ASSERT_EQ(fromDoubles[2 * k], re[k]) << k;
            ASSERT_EQ(fromDoubles[2 * k + 1], im[k]) << k;
            ASSERT_EQ(fromFloats[2 * k], re[k]) << k;
            ASSERT_EQ(fromFloats[2 * k + 1], im[k]) << k;
        }
    }
}

// Plans are made on first use from any thread; lengths first asked for at once must each get a plan.
TEST(SpectralRealFFT, PlansLengthsFirstAskedForOnManyThreads) {
    const std::vector<std::size_t> lengths = {64, 128, 256, 512, 1024, 4096};
    std::vector<std::thread> running;
    // Sized before the threads start, so each writes its own element and nothing is reallocated
    // under them.
    std::vector<double> dc(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        running.emplace_back([&, i] {
            AFE::RealFFT fft(lengths[i]);
            std::vector<double> ones(lengths[i], 1.0), re(lengths[i] / 2 + 1), im(lengths[i] / 2 + 1);
            fft.forward(ones.data(), re.data(), im.data());
            // The DC bin of an unscaled transform is the plain sum, so n ones give n: a thread
            // that got another length's plan would report a different number.
            dc[i] = re[0];
        });
    }
    for (std::thread& thread : running) thread.join();
    for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_DOUBLE_EQ(dc[i], static_cast<double>(lengths[i])) << i;
}

TEST(SpectralWelch, HannWindowIsPeriodic) {
    const AFE::HannWindow window = AFE::makeHannWindow(8);
    ASSERT_EQ(window.window.size(), 8u);
    EXPECT_DOUBLE_EQ(window.window[0], 0.0);
    EXPECT_NEAR(window.window[4], 1.0, 1e-15); // the peak sits at n/2, not at (n-1)/2
    // From 0.5 * (1 - cos(2 pi k / n)), k = 2 of 8 gives one half. Over a full period the weights
    // add up to n / 2 = 4 and their squares to 3n / 8 = 3.
    EXPECT_NEAR(window.window[2], 0.5, 1e-15);
    EXPECT_NEAR(window.sum, 4.0, 1e-12);
    EXPECT_NEAR(window.sumOfSquares, 3.0, 1e-12);
    // A zero length must give an empty window without dividing by it.
    const AFE::HannWindow empty = AFE::makeHannWindow(0);
    EXPECT_TRUE(empty.window.empty());
    EXPECT_EQ(empty.sum, 0);
    EXPECT_EQ(empty.sumOfSquares, 0);
}

TEST(SpectralWelch, RefusesLengthsThatAreNotPowersOfTwo) {
    // 1 is refused too although it is a power of two: the shortest frame is 2.
    for (std::int64_t n : {1000, 1, 0, -8}) EXPECT_FALSE(AFE::SlidingWelch::make(n, 0.75).has_value()) << n;
    for (std::int64_t n : {2, 2048, 8192}) EXPECT_TRUE(AFE::SlidingWelch::make(n, 0.75).has_value()) << n;
    // The hop is the part of the frame that is not overlapped: 2048 * (1 - 0.75) = 512.
    EXPECT_EQ(AFE::SlidingWelch::make(2048, 0.75)->hop(), 512);
    EXPECT_EQ(AFE::SlidingWelch::make(8192, 0.75)->hop(), 2048);
    EXPECT_EQ(AFE::SlidingWelch::make(2048, 0.0)->hop(), 2048);
}

// A cosine at a bin centre: a third of its power in the bin, a twelfth in each neighbour, none elsewhere.
TEST(SpectralWelch, BinCentreCosineSpreadsOverThreeBins) {
    for (const double amplitude : {1.0, 0.25}) {
        for (const std::int64_t n : {2048, 8192}) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(amplitude));
            auto welch = AFE::SlidingWelch::make(n, 0.75);
            ASSERT_TRUE(welch);
            const int bin = 87;
            // Four frame lengths at a hop of n / 4 hold 3n / (n / 4) + 1 = 13 frames.
            std::vector<double> samples(static_cast<std::size_t>(n * 4));
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = amplitude * std::cos(2 * std::numbers::pi * bin * static_cast<double>(i) / static_cast<double>(n));
            }
            welch->push(samples);
            const AFE::SlidingWelch::Average average = welch->average();
            EXPECT_EQ(average.frames, 13);
            ASSERT_EQ(average.power.size(), static_cast<std::size_t>(n / 2 + 1));
            const double a2 = amplitude * amplitude;
            // A cosine of amplitude a has power a^2 / 2. The Hann window splits it 1 : 1/4 : 1/4
            // over three bins, so the centre gets a^2 / 2 / 1.5 = a^2 / 3. For a = 0.25 that is
            // 1/48, with 1/192 on each side and 1/32 in total.
            EXPECT_NEAR(average.power[bin], a2 / 3, 1e-12);
            EXPECT_NEAR(average.power[bin - 1], a2 / 12, 1e-12);
            EXPECT_NEAR(average.power[bin + 1], a2 / 12, 1e-12);
            double total = 0;
            for (std::size_t k = 0; k < average.power.size(); ++k) {
                total += average.power[k];
                if (k + 1 < static_cast<std::size_t>(bin) || k > static_cast<std::size_t>(bin) + 1) {
                    EXPECT_NEAR(average.power[k], 0, 1e-20) << k;
                }
            }
            EXPECT_NEAR(total, a2 / 2, 1e-12);
        }
    }
}

// The engine sums only the bins its bands read, from frames whose channel mean the weighting removes:
// each bin of a range gets what the whole spectrum of the mean-free frame gives it, DC and Nyquist
// undoubled, and no bin outside the range is touched.
TEST(SpectralWelch, TheKernelSumsTheBinsOfItsRangeOfTheMeanFreeFrame) {
    constexpr std::int64_t n = 64;
    constexpr std::int64_t bins = n / 2 + 1;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> floats(n);
    for (float& x : floats) x = uniform(random);
    const std::vector<double> doubles(floats.begin(), floats.end());
    // Any number will do: the kernel subtracts the value it is given and does not work out the
    // mean of the frame.
    const double mean = 0.25;
    std::vector<double> meanFree(n);
    for (std::int64_t i = 0; i < n; ++i) meanFree[i] = doubles[i] - mean;
    auto kernel = AFE::WelchFrameKernel::make(n);
    ASSERT_TRUE(kernel);
    std::vector<double> whole(bins, 0.0);
    kernel->accumulate(meanFree.data(), whole.data());
    struct Case {
        const char* name;
        std::int64_t first;
        std::int64_t last;
    };
    // A start value no power can equal. It shows both that bins outside the range keep their
    // content and that the kernel adds to what is there instead of overwriting it.
    const double untouched = -1;
    // Ranges are half-open, and one reaching past the 33 bins is cut to them: -3 to 42 acts as 0
    // to 33. Equal ends select nothing.
    for (const Case& c : {Case{"all", 0, bins}, Case{"DC alone", 0, 1}, Case{"Nyquist alone", bins - 1, bins},
                          Case{"inner", 5, 20}, Case{"beyond both ends", -3, bins + 9}, Case{"empty", 7, 7}}) {
        SCOPED_TRACE(c.name);
        for (const bool fromFloats : {false, true}) {
            std::vector<double> sum(bins, untouched);
            if (fromFloats) kernel->accumulate(floats.data(), mean, sum.data(), {c.first, c.last});
            else kernel->accumulate(doubles.data(), mean, sum.data(), {c.first, c.last});
            for (std::int64_t k = 0; k < bins; ++k) {
                const bool inside = k >= c.first && k < c.last;
                EXPECT_EQ(sum[k], inside ? untouched + whole[k] : untouched) << "bin " << k << (fromFloats ? " floats" : "");
            }
        }
    }
}

TEST(SpectralWelch, FrameCountsAndRunSizesDoNotMatter) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> stream(480000);
    for (double& x : stream) x = uniform(random);
    struct Case {
        std::int64_t n;
        std::int64_t frames;
    };
    // Frames are (480000 - n) / hop + 1, rounded down: 471808 / 2048 = 230.4 gives 231, and 477952
    // / 512 = 933.5 gives 934. The incomplete tail is not counted.
    for (const Case& c : {Case{8192, 231}, Case{2048, 934}}) {
        SCOPED_TRACE(c.n);
        auto whole = AFE::SlidingWelch::make(c.n, 0.75);
        whole->push(stream);
        auto single = AFE::SlidingWelch::make(c.n, 0.75);
        for (double x : stream) single->push(std::span<const double>(&x, 1));
        auto uneven = AFE::SlidingWelch::make(c.n, 0.75);
        // Run lengths go 1, 4, 13, 40 and on, staying below 7920, so frame ends fall at varied
        // places within a run.
        for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step * 3 % 7919 + 1) {
            uneven->push(std::span<const double>(stream).subspan(at, std::min(step, stream.size() - at)));
        }
        EXPECT_EQ(whole->average().frames, c.frames);
        // Bit for bit: frames must be cut at the same samples and added in the same order however
        // the stream was split.
        EXPECT_EQ(single->average().power, whole->average().power);
        EXPECT_EQ(single->average().frames, c.frames);
        EXPECT_EQ(uneven->average().power, whole->average().power);
    }
    auto shortStream = AFE::SlidingWelch::make(2048, 0.75);
    shortStream->push(std::span<const double>(stream).first(2047));
    EXPECT_EQ(shortStream->average().frames, 0);
    // No frame yet means an empty spectrum, not zeros, so a caller has to look at the frame count
    // before indexing.
    EXPECT_TRUE(shortStream->average().power.empty());
    // The 2047 samples are kept between pushes, and the one that follows completes the first
    // frame.
    shortStream->push(std::span<const double>(stream).subspan(2047, 1));
    EXPECT_EQ(shortStream->average().frames, 1);
}

} // namespace
} // namespace corvane
