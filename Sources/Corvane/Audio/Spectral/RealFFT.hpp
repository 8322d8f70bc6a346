#pragma once

// Forward FFT of real frames whose length is a power of two, unscaled: X_k = sum_j x_j e^(-2 pi i jk/n)
// for the bins 0 .. n/2. The spectral engine spends nearly all its time here, so the transform is
// FFTW's (its SIMD codelets are several times faster than a portable transform). One plan per length
// serves the whole process: FFTW's planner is not thread-safe, so plans are made once under a lock;
// executing a plan on other arrays is, so every instance owns its own aligned buffers and serves one
// thread at a time.

#include <cstddef>

namespace corvane::AudioFeatureExtractionEngine {

class RealFFT {
public:
    /// `n` must be a power of two and at least 2.
    explicit RealFFT(std::size_t n);
    /// A copy shares the plan and has buffers of its own, so the copies may run on different threads.
    RealFFT(const RealFFT& other);
    RealFFT& operator=(const RealFFT& other);
    RealFFT(RealFFT&& other) noexcept;
    RealFFT& operator=(RealFFT&& other) noexcept;
    ~RealFFT();

    std::size_t size() const { return n_; }
    /// `in`: n samples. `re`, `im`: n/2 + 1 values each; the imaginary parts of bins 0 and n/2 are 0.
    void forward(const double* in, double* re, double* im);
    /// The transform of (in[i] - offset) * window[i], the offset's removal and the weighting done in the
    /// copy into the transform's input: n/2 + 1 interleaved (real, imaginary) pairs, valid until the
    /// next call on this instance.
    const double* forwardWindowed(const double* in, const double* window, double offset = 0);
    /// The same of float samples, each taken as the double it converts to.
    const double* forwardWindowed(const float* in, const double* window, double offset = 0);

private:
    const double* execute();
    void allocate();
    void release();

    std::size_t n_ = 0;
    void* plan_ = nullptr; // the process-wide plan of this length; never destroyed
    double* input_ = nullptr; // n values
    double* output_ = nullptr; // n/2 + 1 complex values
};

} // namespace corvane::AudioFeatureExtractionEngine
