#include "Corvane/Audio/Spectral/RealFFT.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace corvane::AudioFeatureExtractionEngine {

namespace {

// One radix-4 pass of the self-sorting (Stockham) transform over `length`-point sub-transforms that
// lie `stride` apart. The first pass (stride 1) has its own loop so that its long loop runs over
// contiguous inputs; the later ones run their inner loop over the contiguous stride.
void realFFTRadix4(std::size_t length, std::size_t stride, const double* twiddles, const double* __restrict xr,
                   const double* __restrict xi, double* __restrict yr, double* __restrict yi) {
    const std::size_t m = length / 4;
    const double* w1r = twiddles;
    const double* w1i = twiddles + m;
    const double* w2r = twiddles + 2 * m;
    const double* w2i = twiddles + 3 * m;
    const double* w3r = twiddles + 4 * m;
    const double* w3i = twiddles + 5 * m;
    if (stride == 1) {
        for (std::size_t p = 0; p < m; ++p) {
            const double apcr = xr[p] + xr[p + 2 * m], apci = xi[p] + xi[p + 2 * m];
            const double amcr = xr[p] - xr[p + 2 * m], amci = xi[p] - xi[p + 2 * m];
            const double bpdr = xr[p + m] + xr[p + 3 * m], bpdi = xi[p + m] + xi[p + 3 * m];
            const double jr = xi[p + 3 * m] - xi[p + m], ji = xr[p + m] - xr[p + 3 * m];
            yr[4 * p] = apcr + bpdr;
            yi[4 * p] = apci + bpdi;
            const double t1r = amcr - jr, t1i = amci - ji;
            yr[4 * p + 1] = t1r * w1r[p] - t1i * w1i[p];
            yi[4 * p + 1] = t1r * w1i[p] + t1i * w1r[p];
            const double t2r = apcr - bpdr, t2i = apci - bpdi;
            yr[4 * p + 2] = t2r * w2r[p] - t2i * w2i[p];
            yi[4 * p + 2] = t2r * w2i[p] + t2i * w2r[p];
            const double t3r = amcr + jr, t3i = amci + ji;
            yr[4 * p + 3] = t3r * w3r[p] - t3i * w3i[p];
            yi[4 * p + 3] = t3r * w3i[p] + t3i * w3r[p];
        }
        return;
    }
    const std::size_t s = stride;
    for (std::size_t p = 0; p < m; ++p) {
        const double c1 = w1r[p], s1 = w1i[p], c2 = w2r[p], s2 = w2i[p], c3 = w3r[p], s3 = w3i[p];
        const double* ar = xr + s * p;
        const double* ai = xi + s * p;
        const double* br = xr + s * (p + m);
        const double* bi = xi + s * (p + m);
        const double* cr = xr + s * (p + 2 * m);
        const double* ci = xi + s * (p + 2 * m);
        const double* dr = xr + s * (p + 3 * m);
        const double* di = xi + s * (p + 3 * m);
        double* y0r = yr + s * (4 * p);
        double* y0i = yi + s * (4 * p);
        double* y1r = y0r + s;
        double* y1i = y0i + s;
        double* y2r = y1r + s;
        double* y2i = y1i + s;
        double* y3r = y2r + s;
        double* y3i = y2i + s;
        for (std::size_t q = 0; q < s; ++q) {
            const double apcr = ar[q] + cr[q], apci = ai[q] + ci[q];
            const double amcr = ar[q] - cr[q], amci = ai[q] - ci[q];
            const double bpdr = br[q] + dr[q], bpdi = bi[q] + di[q];
            const double jr = di[q] - bi[q], ji = br[q] - dr[q];
            y0r[q] = apcr + bpdr;
            y0i[q] = apci + bpdi;
            const double t1r = amcr - jr, t1i = amci - ji;
            y1r[q] = t1r * c1 - t1i * s1;
            y1i[q] = t1r * s1 + t1i * c1;
            const double t2r = apcr - bpdr, t2i = apci - bpdi;
            y2r[q] = t2r * c2 - t2i * s2;
            y2i[q] = t2r * s2 + t2i * c2;
            const double t3r = amcr + jr, t3i = amci + ji;
            y3r[q] = t3r * c3 - t3i * s3;
            y3i[q] = t3r * s3 + t3i * c3;
        }
    }
}

// The first pass read straight from the real samples (even samples the real parts, odd ones the
// imaginary parts), each weighted by the window when there is one: the packing and the windowing cost
// no passes of their own.
void realFFTFirstRadix4(std::size_t length, const double* twiddles, const double* __restrict in,
                        const double* __restrict window, double* __restrict yr, double* __restrict yi) {
    const std::size_t m = length / 4;
    const double* w1r = twiddles;
    const double* w1i = twiddles + m;
    const double* w2r = twiddles + 2 * m;
    const double* w2i = twiddles + 3 * m;
    const double* w3r = twiddles + 4 * m;
    const double* w3i = twiddles + 5 * m;
    for (std::size_t p = 0; p < m; ++p) {
        const std::size_t a = 2 * p, b = 2 * (p + m), c = 2 * (p + 2 * m), d = 2 * (p + 3 * m);
        double ar = in[a], ai = in[a + 1], br = in[b], bi = in[b + 1];
        double cr = in[c], ci = in[c + 1], dr = in[d], di = in[d + 1];
        if (window != nullptr) {
            ar *= window[a], ai *= window[a + 1], br *= window[b], bi *= window[b + 1];
            cr *= window[c], ci *= window[c + 1], dr *= window[d], di *= window[d + 1];
        }
        const double apcr = ar + cr, apci = ai + ci;
        const double amcr = ar - cr, amci = ai - ci;
        const double bpdr = br + dr, bpdi = bi + di;
        const double jr = di - bi, ji = br - dr;
        yr[4 * p] = apcr + bpdr;
        yi[4 * p] = apci + bpdi;
        const double t1r = amcr - jr, t1i = amci - ji;
        yr[4 * p + 1] = t1r * w1r[p] - t1i * w1i[p];
        yi[4 * p + 1] = t1r * w1i[p] + t1i * w1r[p];
        const double t2r = apcr - bpdr, t2i = apci - bpdi;
        yr[4 * p + 2] = t2r * w2r[p] - t2i * w2i[p];
        yi[4 * p + 2] = t2r * w2i[p] + t2i * w2r[p];
        const double t3r = amcr + jr, t3i = amci + ji;
        yr[4 * p + 3] = t3r * w3r[p] - t3i * w3i[p];
        yi[4 * p + 3] = t3r * w3i[p] + t3i * w3r[p];
    }
}

// The last pass when the half length is an odd power of two: 2-point transforms without twiddles.
void realFFTRadix2(std::size_t stride, const double* __restrict xr, const double* __restrict xi,
                   double* __restrict yr, double* __restrict yi) {
    for (std::size_t q = 0; q < stride; ++q) {
        const double ar = xr[q], ai = xi[q], br = xr[q + stride], bi = xi[q + stride];
        yr[q] = ar + br;
        yi[q] = ai + bi;
        yr[q + stride] = ar - br;
        yi[q + stride] = ai - bi;
    }
}

} // namespace

RealFFT::RealFFT(std::size_t n) : n_(n), half_(n / 2) {
    xr_.resize(half_);
    xi_.resize(half_);
    yr_.resize(half_);
    yi_.resize(half_);
    // The even and odd samples form one complex sequence of half the length; its transform splits in
    // radix-4 passes, with one radix-2 pass left when the half length is an odd power of two.
    std::size_t length = half_;
    while (length >= 4) {
        const std::size_t m = length / 4;
        Stage stage{length, std::vector<double>(6 * m)};
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t k = 1; k <= 3; ++k) {
                const double angle =
                    -2.0 * std::numbers::pi * static_cast<double>(k * p) / static_cast<double>(length);
                stage.twiddles[(2 * (k - 1)) * m + p] = std::cos(angle);
                stage.twiddles[(2 * (k - 1) + 1) * m + p] = std::sin(angle);
            }
        }
        stages_.push_back(std::move(stage));
        length /= 4;
    }
    finalRadix2_ = length == 2;
    unpackCos_.resize(half_);
    unpackSin_.resize(half_);
    for (std::size_t k = 0; k < half_; ++k) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n_);
        unpackCos_[k] = std::cos(angle);
        unpackSin_[k] = std::sin(angle);
    }
}

void RealFFT::forward(const double* in, double* re, double* im) { forwardWindowed(in, nullptr, re, im); }

void RealFFT::forwardWindowed(const double* in, const double* window, double* re, double* im) {
    double* xr = xr_.data();
    double* xi = xi_.data();
    double* yr = yr_.data();
    double* yi = yi_.data();
    std::size_t stride = 1;
    if (stages_.empty()) {
        for (std::size_t j = 0; j < half_; ++j) {
            xr[j] = window ? in[2 * j] * window[2 * j] : in[2 * j];
            xi[j] = window ? in[2 * j + 1] * window[2 * j + 1] : in[2 * j + 1];
        }
    } else {
        realFFTFirstRadix4(stages_.front().length, stages_.front().twiddles.data(), in, window, xr, xi);
        stride = 4;
        for (std::size_t i = 1; i < stages_.size(); ++i) {
            realFFTRadix4(stages_[i].length, stride, stages_[i].twiddles.data(), xr, xi, yr, yi);
            std::swap(xr, yr);
            std::swap(xi, yi);
            stride *= 4;
        }
    }
    if (finalRadix2_) {
        realFFTRadix2(stride, xr, xi, yr, yi);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    // Z_k is the transform of the packed pairs: X_k = (Z_k + conj Z_(h-k)) / 2 - i/2 w^k (Z_k - conj Z_(h-k)).
    re[0] = xr[0] + xi[0];
    im[0] = 0;
    re[half_] = xr[0] - xi[0];
    im[half_] = 0;
    for (std::size_t k = 1; k < half_; ++k) {
        const double zr = xr[k], zi = xi[k];
        const double cr = xr[half_ - k], ci = -xi[half_ - k];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double dr = 0.5 * (zr - cr), di = 0.5 * (zi - ci);
        // -i times the difference, turned by w^k.
        const double orr = di, oi = -dr;
        re[k] = er + (orr * unpackCos_[k] - oi * unpackSin_[k]);
        im[k] = ei + (orr * unpackSin_[k] + oi * unpackCos_[k]);
    }
}

} // namespace corvane::AudioFeatureExtractionEngine
