#include "Corvane/Audio/Spectral/RealFFT.hpp"

#include <map>
#include <mutex>
#include <new>
#include <utility>

#include <fftw3.h>

namespace corvane::AudioFeatureExtractionEngine {

namespace {

// Plans by length. They live as long as the process: instances on any thread use them.
fftw_plan realFFTPlan(std::size_t n) {
    static std::mutex planner;
    static std::map<std::size_t, fftw_plan>* plans = new std::map<std::size_t, fftw_plan>();
    std::lock_guard lock(planner);
    if (auto found = plans->find(n); found != plans->end()) return found->second;
    // Planned on scratch arrays of the alignment every instance's have (fftw_malloc's). Estimated, not
    // measured: measuring costs about 0.3 s a length at every process start for no faster plan at
    // these lengths, and an estimated plan is the same in every run, so the same file gives the same
    // figures. The input may be overwritten: each call fills it afresh.
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    if (in == nullptr || out == nullptr) {
        fftw_free(in);
        fftw_free(out);
        throw std::bad_alloc();
    }
    const fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftw_free(in);
    fftw_free(out);
    if (plan == nullptr) throw std::bad_alloc();
    plans->emplace(n, plan);
    return plan;
}

} // namespace

RealFFT::RealFFT(std::size_t n) : n_(n), plan_(realFFTPlan(n)) { allocate(); }

RealFFT::RealFFT(const RealFFT& other) : n_(other.n_), plan_(other.plan_) { allocate(); }

RealFFT& RealFFT::operator=(const RealFFT& other) {
    if (this != &other) {
        RealFFT copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RealFFT::RealFFT(RealFFT&& other) noexcept
    : n_(other.n_), plan_(other.plan_), input_(std::exchange(other.input_, nullptr)),
      output_(std::exchange(other.output_, nullptr)) {}

RealFFT& RealFFT::operator=(RealFFT&& other) noexcept {
    if (this != &other) {
        release();
        n_ = other.n_;
        plan_ = other.plan_;
        input_ = std::exchange(other.input_, nullptr);
        output_ = std::exchange(other.output_, nullptr);
    }
    return *this;
}

RealFFT::~RealFFT() { release(); }

void RealFFT::allocate() {
    input_ = fftw_alloc_real(n_);
    output_ = reinterpret_cast<double*>(fftw_alloc_complex(n_ / 2 + 1));
    if (input_ == nullptr || output_ == nullptr) {
        release();
        throw std::bad_alloc();
    }
}

void RealFFT::release() {
    fftw_free(input_);
    fftw_free(output_);
    input_ = nullptr;
    output_ = nullptr;
}

const double* RealFFT::execute() {
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), input_, reinterpret_cast<fftw_complex*>(output_));
    return output_;
}

void RealFFT::forward(const double* in, double* re, double* im) {
    for (std::size_t i = 0; i < n_; ++i) input_[i] = in[i];
    const double* out = execute();
    for (std::size_t k = 0; k <= n_ / 2; ++k) {
        re[k] = out[2 * k];
        im[k] = out[2 * k + 1];
    }
}

namespace {

// Every sample of every frame passes through here once per window length, so the loop is built for
// AVX2 as well and that build is taken when the processor has it (chosen at the first call rather than
// by an ifunc, whose resolver runs before a sanitizer's runtime is up). Only subtractions and
// multiplications, never fused: both builds give the same bits.
template <class Sample>
[[gnu::always_inline]] inline void realFFTWeighLoop(std::size_t n, const Sample* __restrict in,
                                                    const double* __restrict window, double offset,
                                                    double* __restrict into) {
    for (std::size_t i = 0; i < n; ++i) into[i] = (static_cast<double>(in[i]) - offset) * window[i];
}

template <class Sample>
void realFFTWeighPortable(std::size_t n, const Sample* in, const double* window, double offset, double* into) {
    realFFTWeighLoop(n, in, window, offset, into);
}

template <class Sample>
[[gnu::target("avx2")]] void realFFTWeighAVX2(std::size_t n, const Sample* in, const double* window, double offset,
                                              double* into) {
    realFFTWeighLoop(n, in, window, offset, into);
}

template <class Sample>
void realFFTWeigh(std::size_t n, const Sample* in, const double* window, double offset, double* into) {
    using Weigh = void (*)(std::size_t, const Sample*, const double*, double, double*);
    static const Weigh chosen = __builtin_cpu_supports("avx2") ? realFFTWeighAVX2<Sample> : realFFTWeighPortable<Sample>;
    chosen(n, in, window, offset, into);
}

} // namespace

const double* RealFFT::forwardWindowed(const double* in, const double* window, double offset) {
    realFFTWeigh(n_, in, window, offset, input_);
    return execute();
}

const double* RealFFT::forwardWindowed(const float* in, const double* window, double offset) {
    realFFTWeigh(n_, in, window, offset, input_);
    return execute();
}

} // namespace corvane::AudioFeatureExtractionEngine
