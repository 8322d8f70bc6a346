#pragma once

// Welch's estimate of one channel's mean power spectrum, fed while the samples stream in: frames of n
// samples every `hop` samples, each weighted by a periodic Hann window, transformed, and its one-sided
// power spectrum added to a running sum. The scale makes the band sums mean-square powers relative to
// full scale: a full-scale sine carries 0.5 in all.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Corvane/Audio/Spectral/RealFFT.hpp"

namespace corvane::AudioFeatureExtractionEngine {

struct HannWindow {
    std::vector<double> window;
    double sum = 0;
    double sumOfSquares = 0;
};
/// w[i] = 0.5 - 0.5 cos(i 2 pi / n): periodic, the denominator n.
HannWindow makeHannWindow(std::int64_t n);

/// The per-frame work, shared by the streaming accumulator and the engine's parallel workers: window,
/// transform, and the frame's one-sided power added to a sum of n/2 + 1 bins. Owns its work buffers, so
/// one instance serves one thread.
class WelchFrameKernel {
public:
    /// Nothing when n is below 2 or not a power of two.
    static std::optional<WelchFrameKernel> make(std::int64_t n);

    std::int64_t n() const { return n_; }
    std::int64_t bins() const { return n_ / 2 + 1; }
    /// Adds the power of the frame `samples[0 .. n)` into `sum` (n/2 + 1 values).
    void accumulate(const double* samples, double* sum) { accumulate(samples, 0, sum, {0, bins()}); }
    /// The bins [first, last) of a frame's power spectrum: the bins an analysis reads.
    struct BinRange {
        std::int64_t first = 0;
        std::int64_t last = 0;
    };
    /// Adds the power of the frame `samples[0 .. n)` less `offset` (a channel's mean) into the bins of
    /// `range` of `sum`; the other bins of `sum` are left as they are.
    void accumulate(const double* samples, double offset, double* sum, BinRange range);
    /// The same of float samples, each taken as the double it converts to.
    void accumulate(const float* samples, double offset, double* sum, BinRange range);

private:
    WelchFrameKernel(std::int64_t n, HannWindow window);
    template <class Sample>
    void accumulateFrame(const Sample* samples, double offset, double* sum, BinRange range);
    std::int64_t n_;
    std::vector<double> window_;
    double norm_; // n * sum of squares of the window
    RealFFT fft_;
};

class SlidingWelch {
public:
    /// Nothing when n is below 2 or not a power of two.
    static std::optional<SlidingWelch> make(std::int64_t n, double overlap);

    std::int64_t n() const { return kernel_.n(); }
    std::int64_t hop() const { return hop_; }
    /// Appends samples and accumulates every frame they complete.
    void push(std::span<const double> samples);

    struct Average {
        std::vector<double> power; // n/2 + 1 values; empty without frames
        std::int64_t frames = 0;
    };
    Average average() const;

private:
    SlidingWelch(WelchFrameKernel kernel, std::int64_t hop);
    WelchFrameKernel kernel_;
    std::int64_t hop_;
    std::vector<double> acc_;
    std::vector<double> buffer_;
    std::int64_t consumed_ = 0;
    std::int64_t nextFrameStart_ = 0;
    std::int64_t frames_ = 0;
};

/// The frame step for a window length and overlap: (1 - overlap) n rounded half away from zero, at least 1.
std::int64_t welchHop(std::int64_t n, double overlap);

} // namespace corvane::AudioFeatureExtractionEngine
