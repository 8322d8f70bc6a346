#pragma once

// Forward FFT of real frames whose length is a power of two, unscaled: X_k = sum_j x_j e^(-2 pi i jk/n)
// for the bins 0 .. n/2. The spectral engine spends nearly all its time here, so this is our own
// split-array radix-4 transform (about twice the speed of kissfft's real transform at the window
// lengths the engine uses) rather than a general library.

#include <cstddef>
#include <vector>

namespace corvane::AudioFeatureExtractionEngine {

class RealFFT {
public:
    /// `n` must be a power of two and at least 2.
    explicit RealFFT(std::size_t n);

    std::size_t size() const { return n_; }
    /// `in`: n samples. `re`, `im`: n/2 + 1 values each; the imaginary parts of bins 0 and n/2 are 0.
    void forward(const double* in, double* re, double* im);
    /// The same transform of in[i] * window[i], the weighting done on the way in.
    void forwardWindowed(const double* in, const double* window, double* re, double* im);

private:
    struct Stage {
        std::size_t length; // the sub-transform length this radix-4 pass splits
        std::vector<double> twiddles; // w^p, w^2p, w^3p: real parts then imaginary parts, per power
    };
    std::size_t n_;
    std::size_t half_;
    std::vector<double> xr_, xi_, yr_, yi_;
    std::vector<Stage> stages_;
    bool finalRadix2_ = false;
    std::vector<double> unpackCos_, unpackSin_;
};

} // namespace corvane::AudioFeatureExtractionEngine
