/*
 * Averages windowed power spectra over a stream of samples. The kernel holds the window, the norm
 * and the transform for one frame length; push() buffers the input and hands over each full frame,
 * the kernel adds that frame's power into acc_, and average() divides by the frame count.
 * Positions count from the start of the stream and consumed_ is the position of buffer_[0], so a
 * frame begins at nextFrameStart_ - consumed_ within the buffer.
 */
#include "Corvane/Audio/Spectral/SlidingWelch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::AudioFeatureExtractionEngine {

// For n = 4 the weights are 0, 0.5, 1, 0.5, so sum is 2 and sumOfSquares 1.5. A length of zero or
// less gives an empty window with both sums 0.
HannWindow makeHannWindow(std::int64_t n) {
    HannWindow made;
    if (n <= 0) return made;
    made.window.resize(static_cast<std::size_t>(n));
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (std::int64_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(static_cast<double>(i) * step);
        made.window[static_cast<std::size_t>(i)] = w;
        made.sum += w;
        made.sumOfSquares += w * w;
    }
    return made;
}

namespace {

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8.
bool slidingWelchPowerOfTwo(std::int64_t n) { return n >= 2 && (n & (n - 1)) == 0; }

} // namespace

// 1024 samples at overlap 0.75 give 256. push() depends on the lower bound of 1: with a hop of 0
// its loop would take the same frame forever.
std::int64_t welchHop(std::int64_t n, double overlap) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround((1.0 - overlap) * static_cast<double>(n))));
}

std::optional<WelchFrameKernel> WelchFrameKernel::make(std::int64_t n) {
    if (!slidingWelchPowerOfTwo(n)) return std::nullopt;
    return WelchFrameKernel(n, makeHannWindow(n));
}

// Only the vector is moved out of `window`, so sumOfSquares can still be read for norm_. For n = 4
// that is 1.5 * 4 = 6.
WelchFrameKernel::WelchFrameKernel(std::int64_t n, HannWindow window)
    : n_(n), window_(std::move(window.window)), norm_(window.sumOfSquares * static_cast<double>(n)),
      fft_(static_cast<std::size_t>(n)) {}

namespace {

// The inner bins' power, the second half of every frame's work: built for AVX2 as well, that build
// taken when the processor has it (chosen at the first call: an ifunc resolver would run before a
// sanitizer's runtime is up), never fused, so that both builds give the same bits.
[[gnu::always_inline]] inline void welchInnerPowerLoop(const double* __restrict x, std::size_t first,
                                                       std::size_t last, double inner, double* __restrict sum) {
    for (std::size_t k = first; k < last; ++k) sum[k] += (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) * inner;
}

void welchInnerPowerPortable(const double* x, std::size_t first, std::size_t last, double inner, double* sum) {
    welchInnerPowerLoop(x, first, last, inner, sum);
}

[[gnu::target("avx2")]] void welchInnerPowerAVX2(const double* x, std::size_t first, std::size_t last, double inner,
                                                 double* sum) {
    welchInnerPowerLoop(x, first, last, inner, sum);
}

void welchInnerPower(const double* x, std::size_t first, std::size_t last, double inner, double* sum) {
    using Power = void (*)(const double*, std::size_t, std::size_t, double, double*);
    static const Power chosen = __builtin_cpu_supports("avx2") ? welchInnerPowerAVX2 : welchInnerPowerPortable;
    chosen(x, first, last, inner, sum);
}

} // namespace

template <class Sample>
void WelchFrameKernel::accumulateFrame(const Sample* samples, double offset, double* __restrict sum, BinRange range) {
    const std::size_t half = static_cast<std::size_t>(n_) / 2;
    const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(range.first, 0, bins()));
    const auto last = static_cast<std::size_t>(std::clamp<std::int64_t>(range.last, 0, bins()));
    // A range that is empty, or becomes so by clamping, returns before the transform is paid for.
    if (first >= last) return;
    const double* __restrict x = fft_.forwardWindowed(samples, window_.data(), offset); // (re, im) pairs
    // One-sided: the inner bins carry their mirror images too; DC and Nyquist have none.
    const double scale = 1.0 / norm_;
    const double inner = 2.0 * scale;
    if (first == 0) sum[0] += x[0] * x[0] * scale;
    if (last == half + 1) sum[half] += x[2 * half] * x[2 * half] * scale;
    // These limits keep DC and Nyquist out of the doubled bins: the range {0, 1} becomes [1, 1)
    // here and adds nothing more.
    welchInnerPower(x, std::max<std::size_t>(first, 1), std::min(last, half), inner, sum);
}

void WelchFrameKernel::accumulate(const double* samples, double offset, double* sum, BinRange range) {
    accumulateFrame(samples, offset, sum, range);
}

void WelchFrameKernel::accumulate(const float* samples, double offset, double* sum, BinRange range) {
    accumulateFrame(samples, offset, sum, range);
}

std::optional<SlidingWelch> SlidingWelch::make(std::int64_t n, double overlap) {
    auto kernel = WelchFrameKernel::make(n);
    if (!kernel) return std::nullopt;
    return SlidingWelch(std::move(*kernel), welchHop(n, overlap));
}

SlidingWelch::SlidingWelch(WelchFrameKernel kernel, std::int64_t hop)
    : kernel_(std::move(kernel)), hop_(hop), acc_(static_cast<std::size_t>(kernel_.bins()), 0.0) {}

void SlidingWelch::push(std::span<const double> samples) {
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    const std::int64_t n = kernel_.n();
    // One push may complete no frame or several. With n = 4 and a hop of 2, five samples complete
    // the frame at 0; the next needs samples up to 6, so two are dropped, consumed_ becomes 2 and
    // three stay held. Where the hop exceeds n, the next start can lie past everything held, and
    // the buffer is emptied.
    while (true) {
        const std::int64_t frameEnd = nextFrameStart_ + n;
        const auto held = static_cast<std::int64_t>(buffer_.size());
        if (consumed_ + held < frameEnd) {
            // Everything before the next frame's start is no longer needed.
            const std::int64_t discard = std::min(held, nextFrameStart_ - consumed_);
            if (discard > 0) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + discard);
                consumed_ += discard;
            }
            return;
        }
        kernel_.accumulate(buffer_.data() + (nextFrameStart_ - consumed_), acc_.data());
        ++frames_;
        nextFrameStart_ += hop_;
    }
}

// Changes no state, so it can be read in mid-stream. Samples that have not yet filled a frame do
// not count.
SlidingWelch::Average SlidingWelch::average() const {
    Average average;
    if (frames_ <= 0) return average;
    const double scale = 1.0 / static_cast<double>(frames_);
    average.power.reserve(acc_.size());
    for (double value : acc_) average.power.push_back(value * scale);
    average.frames = frames_;
    return average;
}

} // namespace corvane::AudioFeatureExtractionEngine
