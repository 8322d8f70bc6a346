#include "Corvane/Audio/Spectral/FeatureExtractionEngine.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

#include "Corvane/Audio/Spectral/BandFeatures.hpp"
#include "Corvane/Audio/Spectral/SlidingWelch.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::AudioFeatureExtractionEngine {

namespace {

constexpr int engineMaximumWorkers = 16;
// Below this many samples (all channels) the workers' start costs more than they save.
constexpr std::int64_t engineParallelSamples = 1'000'000;
// Frames per job: a long frame costs about four short ones.
constexpr std::int64_t engineJobFrames[2] = {4, 16};

ChannelMode engineChannelMode(std::int64_t channels) {
    if (channels < 2) return ChannelMode::mono;
    return channels == 2 ? ChannelMode::stereoEnergyAverage : ChannelMode::multiChannelEnergyAverage;
}

// The members every result carries, partial or complete.
SpectralAnalysisResult engineBase(const std::string& analysisRef, const std::string& fingerprint, double sampleRate,
                                  std::int64_t channels) {
    SpectralAnalysisResult result;
    result.analysisRef = analysisRef;
    result.artifactFingerprint = fingerprint;
    result.sampleRate = sampleRate;
    result.channelCount = channels;
    result.channelMode = engineChannelMode(channels);
    return result;
}

SpectralAnalysisResult enginePartial(SpectralAnalysisResult base, std::string reason, double duration) {
    base.durationSeconds = duration;
    base.complete = false;
    base.partialReason = std::move(reason);
    return base;
}

// The request's stop signal, read at the checkpoints; empty outside a request, where nothing stops.
using EngineStopCheck = std::function<bool()>;

EngineStopCheck engineStopCheck() {
    auto context = OperationTraceContext::current();
    if (!context) return {};
    return [context] { return context->stopRequested(); };
}

// Threads an analysis starts for one pass and joins before it answers, taking jobs in the order they
// were posted. With no threads every job runs on the caller as it is posted. Given a stop check, a
// thread that sees the request stop drops every job left, and `finish` says the pass is incomplete.
class EnginePool {
public:
    using Job = std::function<void(std::size_t worker)>;

    EnginePool(int workers, EngineStopCheck stop) : stop_(std::move(stop)) {
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this, i] { work(static_cast<std::size_t>(i)); });
        }
        width_ = std::max<std::size_t>(threads_.size(), 1);
    }
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;
    ~EnginePool() {
        abandoned_ = true;
        join();
    }

    bool threaded() const { return !threads_.empty(); }
    /// The worker indices jobs are given: 0 up to this.
    std::size_t width() const { return width_; }

    void post(Job job) {
        if (!threaded()) {
            job(0);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        queued_.notify_one();
    }

    /// Waits for every job posted; false when jobs were dropped because the request stopped.
    bool finish() {
        join();
        return !abandoned_;
    }

private:
    void work(std::size_t worker) {
        while (true) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!abandoned_ && stop_ && stop_()) abandoned_ = true;
            if (!abandoned_) job(worker);
            job = nullptr; // its captures may take other locks: released outside this one
        }
    }

    void join() {
        std::deque<Job> dropped; // released outside the lock, as in `work`
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            if (abandoned_) dropped.swap(queue_);
        }
        queued_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

    const EngineStopCheck stop_;
    std::vector<std::thread> threads_;
    std::size_t width_ = 1;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Job> queue_;
    bool closing_ = false;
    std::atomic<bool> abandoned_ = false;
};

// Storage whose resizing leaves new samples unwritten: a read writes every one of them at once.
template <class T>
struct EngineUninitialized : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = EngineUninitialized<U>;
    };
    EngineUninitialized() = default;
    template <class U>
    EngineUninitialized(const EngineUninitialized<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(at)) U;
        else ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};


// What a read gave: the end of the stream, a chunk the stream can take, one with another channel count,
// or one whose channels differ in length (`count` is the first channel's length).
enum class EngineChunk { end, usable, mismatched, ragged };
struct EngineRead {
    EngineChunk shape = EngineChunk::end;
    std::int64_t count = 0;
};

// The two ways the engine is fed, each writing a chunk's samples into the pass's own per-channel arrays
// from a given index on (after the samples a pass keeps), each array resized to end with the chunk.
//
// The closures' arrays of doubles.
class EngineClosureSource {
public:
    using Channel = std::vector<double>;
    EngineClosureSource(const RewindStream& rewind, const ReadChunk& read, std::size_t channels)
        : rewind_(rewind), read_(read), channels_(channels) {}

    std::expected<void, std::string> rewind() const { return rewind_(); }

    std::expected<EngineRead, std::string> read(std::int64_t count, std::vector<std::vector<double>>& into,
                                                std::size_t offset) {
        if (offset == 0) { // straight into the pass's storage
            if (auto read = read_(count, into); !read) return std::unexpected(read.error());
            return shape(into);
        }
        if (auto read = read_(count, scratch_); !read) return std::unexpected(read.error());
        const EngineRead got = shape(scratch_);
        if (got.shape != EngineChunk::usable) return got;
        into.resize(channels_);
        for (std::size_t c = 0; c < channels_; ++c) {
            into[c].resize(offset + scratch_[c].size());
            std::copy(scratch_[c].begin(), scratch_[c].end(), into[c].begin() + static_cast<std::ptrdiff_t>(offset));
        }
        return got;
    }

private:
    EngineRead shape(const std::vector<std::vector<double>>& chunk) const {
        if (chunk.empty() || chunk.front().empty()) return {EngineChunk::end, 0};
        if (chunk.size() != channels_) return {EngineChunk::mismatched, 0};
        const auto count = static_cast<std::int64_t>(chunk.front().size());
        const bool ragged = std::ranges::any_of(chunk, [&](const auto& channel) {
            return static_cast<std::int64_t>(channel.size()) != count;
        });
        return {ragged ? EngineChunk::ragged : EngineChunk::usable, count};
    }

    const RewindStream& rewind_;
    const ReadChunk& read_;
    std::size_t channels_;
    std::vector<std::vector<double>> scratch_;
};

// The decoder's interleaved floats, split into channels in the one copy every sample needs anyway. The
// samples stay floats until they are weighted or summed, where each becomes the double it would have
// been read as: the same values, half the memory traffic.
class EngineInterleavedSource {
public:
    using Channel = std::vector<float, EngineUninitialized<float>>;
    EngineInterleavedSource(const RewindStream& rewind, const ReadInterleavedChunk& read, std::size_t channels)
        : rewind_(rewind), read_(read), channels_(channels) {}

    std::expected<void, std::string> rewind() const { return rewind_(); }

    std::expected<EngineRead, std::string> read(std::int64_t count, std::vector<Channel>& into, std::size_t offset) {
        auto read = read_(count);
        if (!read) return std::unexpected(read.error());
        if (read->frames <= 0 || read->samples == nullptr) return EngineRead{EngineChunk::end, 0};
        if (read->channels != static_cast<std::int64_t>(channels_)) return EngineRead{EngineChunk::mismatched, 0};
        const auto frames = static_cast<std::size_t>(read->frames);
        into.resize(channels_);
        for (Channel& channel : into) channel.resize(offset + frames);
        const float* __restrict in = read->samples;
        if (channels_ == 2) { // the common case in one sweep
            float* __restrict left = into[0].data() + offset;
            float* __restrict right = into[1].data() + offset;
            for (std::size_t i = 0; i < frames; ++i) {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        } else {
            for (std::size_t c = 0; c < channels_; ++c) {
                float* __restrict out = into[c].data() + offset;
                for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * channels_ + c];
            }
        }
        return EngineRead{EngineChunk::usable, read->frames};
    }

private:
    const RewindStream& rewind_;
    const ReadInterleavedChunk& read_;
    std::size_t channels_;
};

// One channel's running sum of a chunk, in sample order from zero, and whether a sample is infinite or
// NaN; two channels at a time, so that the two chains of additions overlap.
template <class Channel>
void engineChunkSums(const std::vector<Channel>& chunk, std::size_t channels, double* sums, bool& nonFinite) {
    using Sample = typename Channel::value_type;
    // `probe` stays 0 while every sample is finite: x * 0 is NaN for an infinite or NaN x.
    std::size_t c = 0;
    for (; c + 1 < channels; c += 2) {
        const Sample* a = chunk[c].data();
        const Sample* b = chunk[c + 1].data();
        double runningA = 0, runningB = 0, probeA = 0, probeB = 0;
        for (std::size_t i = 0, n = chunk[c].size(); i < n; ++i) {
            const auto x = static_cast<double>(a[i]);
            const auto y = static_cast<double>(b[i]);
            runningA += x;
            runningB += y;
            probeA += x * 0.0;
            probeB += y * 0.0;
        }
        sums[c] = runningA;
        sums[c + 1] = runningB;
        if (probeA != 0.0 || probeB != 0.0) nonFinite = true; // NaN compares unequal to everything
    }
    if (c < channels) {
        double running = 0, probe = 0;
        for (const Sample x : chunk[c]) {
            running += static_cast<double>(x);
            probe += static_cast<double>(x) * 0.0;
        }
        sums[c] = running;
        if (probe != 0.0) nonFinite = true;
    }
}

// The first pass's sums. Each chunk's running sum of a channel starts at zero and is added to the
// channel's sum in stream order, so workers may sum whole chunks while the caller reads the next ones
// and the means are exactly those of one thread. A chunk is read into one of a few slots; a slot is
// read into again only once its sums have been added.
template <class Channel>
class EngineFirstPass {
public:
    EngineFirstPass(std::size_t channels, int workers, std::size_t slots)
        : channels_(channels), slots_(workers > 0 ? slots : 1),
          sums_(channels, 0.0), pool_(workers, {}) {
        for (Slot& slot : slots_) slot.sums.assign(channels, 0.0);
    }

    /// The storage the next chunk is read into.
    std::vector<Channel>& next() {
        Slot& slot = slots_[static_cast<std::size_t>(submitted_) % slots_.size()];
        if (slot.pending) settle(slot);
        return slot.chunk;
    }

    /// The chunk read into `next()` is summed: on a worker, or here without workers.
    void submit() {
        Slot& slot = slots_[static_cast<std::size_t>(submitted_) % slots_.size()];
        slot.pending = true;
        slot.done = false;
        ++submitted_;
        pool_.post([this, &slot](std::size_t) {
            engineChunkSums(slot.chunk, channels_, slot.sums.data(), slot.nonFinite);
            {
                std::lock_guard lock(mutex_);
                slot.done = true;
            }
            summed_.notify_all();
        });
    }

    struct Totals {
        std::vector<double> sums;
        bool nonFinite = false;
    };
    /// Every submitted chunk's sums, added in stream order.
    Totals finish() {
        for (std::int64_t index = added_; index < submitted_; ++index) {
            Slot& slot = slots_[static_cast<std::size_t>(index) % slots_.size()];
            if (slot.pending) settle(slot);
        }
        pool_.finish();
        return {sums_, nonFinite_};
    }

private:
    struct Slot {
        std::vector<Channel> chunk;
        std::vector<double> sums;
        bool nonFinite = false;
        bool pending = false; // submitted and not yet added
        bool done = false;    // summed
    };

    // Waits for the slot's sums and adds them: the slots are settled in the order they were submitted.
    void settle(Slot& slot) {
        {
            std::unique_lock lock(mutex_);
            summed_.wait(lock, [&] { return slot.done; });
        }
        for (std::size_t c = 0; c < channels_; ++c) sums_[c] += slot.sums[c];
        if (slot.nonFinite) nonFinite_ = true;
        slot.nonFinite = false;
        slot.pending = false;
        ++added_;
    }

    std::size_t channels_;
    std::vector<Slot> slots_;
    std::vector<double> sums_;
    bool nonFinite_ = false;
    std::int64_t submitted_ = 0;
    std::int64_t added_ = 0;
    std::mutex mutex_;
    std::condition_variable summed_;
    EnginePool pool_; // last: its threads are joined before the slots go
};

// What one thread accumulates: its own transforms and one sum per channel and window.
struct EngineWorkerState {
    std::vector<WelchFrameKernel> kernels;
    std::vector<std::vector<double>> sums[2];
};

// The second pass's Welch accumulators of all channels. The samples of every channel from a stream
// position on sit in a segment: the tail the next frames still need, then one chunk read in after it.
// Jobs of a few frames share a segment; the last one to finish hands its storage back for a later
// segment and frees a place for the reader. With no workers every frame is accumulated on the caller's
// thread in stream order, exactly as one streaming accumulator per channel and window would. Each frame
// has its channel's mean removed in the weighting copy, and only the bins the analysis reads of each
// window are summed.
template <class Channel>
class EngineWelchPass {
public:
    using Sample = typename Channel::value_type;
    struct Segment {
        std::int64_t start = 0;
        std::size_t held = 0; // samples of the tail at the front of each channel
        std::vector<Channel> channels;
        EngineWelchPass* owner = nullptr;
        ~Segment() {
            if (owner != nullptr) owner->segmentReleased(std::move(channels));
        }
    };

    EngineWelchPass(std::size_t channels, std::vector<double> means, const WelchFrameKernel& longKernel,
                    const WelchFrameKernel& shortKernel, std::int64_t longHop, std::int64_t shortHop,
                    const WelchFrameKernel::BinRange (&bins)[2], int workers, std::size_t segments,
                    EngineStopCheck stop)
        : channels_(channels), means_(std::move(means)), n_{longKernel.n(), shortKernel.n()},
          hop_{longHop, shortHop}, bins_{bins[0], bins[1]}, tail_(channels),
          maxSegments_(segments), pool_(workers, std::move(stop)) {
        for (std::size_t i = 0; i < pool_.width(); ++i) {
            EngineWorkerState state;
            state.kernels = {longKernel, shortKernel};
            for (int w = 0; w < 2; ++w) {
                state.sums[w].assign(channels, std::vector<double>(static_cast<std::size_t>(n_[w] / 2 + 1), 0.0));
            }
            states_.push_back(std::move(state));
        }
    }
    EngineWelchPass(const EngineWelchPass&) = delete;
    EngineWelchPass& operator=(const EngineWelchPass&) = delete;

    /// A segment holding the tail, once there is room for one more; the next chunk is read in after
    /// `held` samples. Released unused, it only gives its place back.
    std::shared_ptr<Segment> acquire() {
        auto segment = std::make_shared<Segment>();
        {
            std::unique_lock lock(mutex_);
            if (pool_.threaded()) {
                released_.wait(lock, [&] { return liveSegments_ < maxSegments_; });
                ++liveSegments_;
            }
            if (!spare_.empty()) {
                segment->channels = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        segment->owner = this;
        segment->start = tailStart_;
        segment->held = tail_.empty() ? 0 : tail_.front().size();
        segment->channels.resize(channels_);
        for (std::size_t c = 0; c < channels_; ++c) {
            segment->channels[c].resize(segment->held);
            std::copy(tail_[c].begin(), tail_[c].end(), segment->channels[c].begin());
        }
        return segment;
    }

    /// The segment with its chunk read in: every frame it completes goes to the jobs.
    void commit(const std::shared_ptr<Segment>& segment) {
        const std::int64_t segmentEnd = segment->start + static_cast<std::int64_t>(segment->channels[0].size());
        const std::int64_t firsts[2] = {next_[0], next_[1]};
        std::int64_t completes[2] = {0, 0};
        for (int w = 0; w < 2; ++w) {
            if (next_[w] + n_[w] > segmentEnd) continue;
            completes[w] = (segmentEnd - n_[w] - next_[w]) / hop_[w] + 1;
            next_[w] += completes[w] * hop_[w];
            frames_[w] += completes[w];
        }
        // Keep what the next frames of either window still need.
        const std::int64_t keepFrom = std::min({next_[0], next_[1], segmentEnd});
        for (std::size_t c = 0; c < channels_; ++c) {
            const Channel& samples = segment->channels[c];
            tail_[c].assign(samples.begin() + (keepFrom - segment->start), samples.end());
        }
        tailStart_ = keepFrom;
        for (int w = 0; w < 2; ++w) {
            for (std::size_t c = 0; c < channels_; ++c) {
                for (std::int64_t first = 0; first < completes[w]; first += engineJobFrames[w]) {
                    const std::int64_t start = firsts[w] + first * hop_[w];
                    const std::int64_t frames = std::min(engineJobFrames[w], completes[w] - first);
                    pool_.post([this, segment, c, w, start, frames](std::size_t worker) {
                        run(states_[worker], *segment, c, w, start, frames);
                    });
                }
            }
        }
    }

    struct Sums {
        std::vector<std::vector<double>> sums[2]; // per window, per channel
        std::int64_t frames[2] = {0, 0};
    };
    /// The sums of every frame committed, or none when workers dropped jobs because the request stopped.
    std::optional<Sums> finish() {
        if (!pool_.finish()) return std::nullopt;
        Sums out;
        for (int w = 0; w < 2; ++w) {
            out.sums[w] = std::move(states_.front().sums[w]);
            for (std::size_t i = 1; i < states_.size(); ++i) {
                for (std::size_t c = 0; c < channels_; ++c) {
                    std::vector<double>& into = out.sums[w][c];
                    const std::vector<double>& add = states_[i].sums[w][c];
                    for (std::size_t k = 0; k < into.size(); ++k) into[k] += add[k];
                }
            }
            out.frames[w] = frames_[w];
        }
        return out;
    }

private:
    void segmentReleased(std::vector<Channel>&& storage) {
        {
            std::lock_guard lock(mutex_);
            if (pool_.threaded()) --liveSegments_;
            if (spare_.size() < maxSegments_) spare_.push_back(std::move(storage));
        }
        released_.notify_all();
    }

    void run(EngineWorkerState& state, const Segment& segment, std::size_t channel, int window,
             std::int64_t firstStart, std::int64_t frames) {
        const Sample* samples = segment.channels[channel].data() - segment.start;
        double* sum = state.sums[window][channel].data();
        WelchFrameKernel& kernel = state.kernels[static_cast<std::size_t>(window)];
        for (std::int64_t i = 0; i < frames; ++i) {
            kernel.accumulate(samples + firstStart + i * hop_[window], means_[channel], sum, bins_[window]);
        }
    }

    std::size_t channels_;
    std::vector<double> means_;
    std::int64_t n_[2];
    std::int64_t hop_[2];
    WelchFrameKernel::BinRange bins_[2];
    std::int64_t next_[2] = {0, 0};
    std::int64_t frames_[2] = {0, 0};
    std::vector<Channel> tail_;
    std::int64_t tailStart_ = 0;
    std::vector<EngineWorkerState> states_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::size_t liveSegments_ = 0;
    std::vector<std::vector<Channel>> spare_; // storage of released segments
    const std::size_t maxSegments_;
    EnginePool pool_; // last: its threads are joined, and its dropped jobs released, before the rest goes
};

// The bins of a window's spectrum that reach the result: those of the bands the window serves (the
// long one below the crossover, the short one above). Bins map to bands monotonically, so they form
// one run; the run from the first to the last such bin is summed, and no other bin is read.
WelchFrameKernel::BinRange engineServedBins(const BandGrid& grid, const Config& config, double sampleRate,
                                            std::int64_t n, bool longWindow) {
    const std::size_t bands = grid.centres.size();
    if (bands == 0 || grid.edges.size() < 2) return {};
    const double binHz = sampleRate / static_cast<double>(n);
    WelchFrameKernel::BinRange range{n / 2 + 1, 0};
    for (std::int64_t k = 0; k <= n / 2; ++k) {
        const std::size_t band = bandOfFrequency(static_cast<double>(k) * binHz, grid.edges, bands);
        if ((config.crossoverHz > grid.edges[band]) != longWindow) continue;
        range.first = std::min(range.first, k);
        range.last = std::max(range.last, k + 1);
    }
    return range.first < range.last ? range : WelchFrameKernel::BinRange{};
}

// The cores this process may run on, not the machine's: a process held to two cores of a large machine
// ran its second pass about 1.8 times slower with a worker per machine core than with one per allowed
// core (more workers than that gained nothing).
int engineOfferedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
    return static_cast<int>(std::thread::hardware_concurrency());
}

int engineWorkerCount(const EngineWorkers& workers, std::int64_t totalFrames, std::int64_t channels) {
    if (workers.count) return std::max(*workers.count, 0);
    if (totalFrames * channels < engineParallelSamples) return 0;
    return std::clamp(engineOfferedCores(), 1, engineMaximumWorkers);
}

struct EngineCall {
    std::int64_t totalFrames;
    std::int64_t channelCount;
    const std::string& analysisRef;
    const std::string& artifactFingerprint;
    double sampleRate;
    const Config& config;
    std::int64_t chunkFrames;
    std::optional<double> maximumDurationSeconds;
    std::optional<std::int64_t> maximumFrames;
    EngineWorkers workers;
};

template <class Source>
SpectralAnalysisResult engineRun(const EngineCall& call, Source& source) {
    using Channel = typename Source::Channel;
    const std::int64_t totalFrames = call.totalFrames;
    const std::int64_t channelCount = call.channelCount;
    const double sampleRate = call.sampleRate;
    const Config& config = call.config;
    const auto& maximumFrames = call.maximumFrames;
    const auto& maximumDurationSeconds = call.maximumDurationSeconds;
    const SpectralAnalysisResult base = engineBase(call.analysisRef, call.artifactFingerprint, sampleRate, channelCount);
    const double totalSeconds = static_cast<double>(std::max<std::int64_t>(0, totalFrames)) / sampleRate;
    if (channelCount <= 0 || !(sampleRate > 0) || totalFrames < minimumAnalysisFrames()) {
        return enginePartial(base, "input_too_short", sampleRate > 0 ? totalSeconds : 0);
    }
    if (maximumFrames && *maximumFrames >= 1 && *maximumFrames < totalFrames) {
        return enginePartial(base, "input_too_long", static_cast<double>(totalFrames) / sampleRate);
    }
    if (maximumDurationSeconds && *maximumDurationSeconds > 0 &&
        static_cast<double>(totalFrames) / sampleRate > *maximumDurationSeconds) {
        return enginePartial(base, "input_too_long", totalSeconds);
    }
    // The callers refuse such a file before they get here; the engine keeps its own memory bounded too.
    if (spectralChannelCountRefusal(channelCount)) return enginePartial(base, "decode_truncated", 0);
    const std::size_t channels = static_cast<std::size_t>(channelCount);
    const std::int64_t request = std::max<std::int64_t>(1, call.chunkFrames);
    auto seconds = [&](std::int64_t frames) { return static_cast<double>(frames) / sampleRate; };
    const EngineStopCheck stop = engineStopCheck();
    const auto stopped = [&] { return stop && stop(); };
    const auto stoppedAt = [&](std::int64_t frames) { return enginePartial(base, stoppedPartialReason, seconds(frames)); };
    const int workerCount = engineWorkerCount(call.workers, totalFrames, channelCount);
    const std::size_t inFlight =
        spectralChunksInFlight(workerCount, request, channels, sizeof(typename Channel::value_type));

    // First pass: limits, non-finite samples, each channel's mean. The reads and their checks stay on
    // this thread; the sums of the chunks go to workers.
    std::int64_t framesRead = 0;
    std::vector<double> means(channels);
    {
        EngineFirstPass<Channel> first(channels, workerCount, inFlight);
        if (stopped()) return stoppedAt(0);
        if (!source.rewind()) return enginePartial(base, "decode_truncated", 0);
        while (true) {
            const auto read = source.read(request, first.next(), 0);
            if (!read) return enginePartial(base, "decode_truncated", seconds(framesRead));
            if (stopped()) return stoppedAt(framesRead);
            if (read->shape == EngineChunk::end) break;
            if (read->shape == EngineChunk::mismatched) return enginePartial(base, "decode_truncated", seconds(framesRead));
            const std::int64_t total = framesRead + read->count;
            if ((maximumFrames && *maximumFrames >= 1 && total > *maximumFrames) ||
                (maximumDurationSeconds && *maximumDurationSeconds > 0 && seconds(total) > *maximumDurationSeconds)) {
                return enginePartial(base, "input_too_long", seconds(framesRead));
            }
            if (read->shape == EngineChunk::ragged) return enginePartial(base, "decode_truncated", seconds(framesRead));
            first.submit();
            framesRead = total;
        }
        const typename EngineFirstPass<Channel>::Totals totals = first.finish();
        if (totals.nonFinite) return enginePartial(base, "non_finite_input", seconds(framesRead));
        if (framesRead < totalFrames) return enginePartial(base, "decode_truncated", seconds(framesRead));
        for (std::size_t c = 0; c < channels; ++c) means[c] = totals.sums[c] / static_cast<double>(framesRead);
    }

    const BandGrid grid = makeBandGrid(config);
    const auto longKernel = WelchFrameKernel::make(config.windowLarge);
    const auto shortKernel = WelchFrameKernel::make(config.windowSmall);
    if (!longKernel || !shortKernel) return enginePartial(base, "input_too_short", seconds(framesRead));
    const WelchFrameKernel::BinRange served[2] = {
        engineServedBins(grid, config, sampleRate, config.windowLarge, true),
        engineServedBins(grid, config, sampleRate, config.windowSmall, false)};

    // Second pass: mean removal and the Welch accumulators.
    if (stopped()) return stoppedAt(0);
    EngineWelchPass<Channel> pass(channels, means, *longKernel, *shortKernel, welchHop(config.windowLarge, config.overlap),
                                 welchHop(config.windowSmall, config.overlap), served, workerCount, inFlight, stop);
    if (!source.rewind()) return enginePartial(base, "decode_truncated", 0);
    std::int64_t framesRead2 = 0;
    while (true) {
        const auto segment = pass.acquire();
        const auto read = source.read(request, segment->channels, segment->held);
        if (!read) return enginePartial(base, "decode_truncated", seconds(framesRead2));
        if (stopped()) return stoppedAt(framesRead2);
        if (read->shape == EngineChunk::end) break;
        if (read->shape != EngineChunk::usable || framesRead2 + read->count > framesRead) {
            return enginePartial(base, "decode_truncated", seconds(framesRead2));
        }
        pass.commit(segment);
        framesRead2 += read->count;
    }
    if (framesRead2 != framesRead) return enginePartial(base, "decode_truncated", seconds(framesRead2));
    const auto finished = pass.finish();
    if (!finished) return stoppedAt(framesRead2);
    const typename EngineWelchPass<Channel>::Sums& welch = *finished;

    // Combination: each channel's averages summed into bands, long below the crossover, then the
    // energy average over the channels.
    const std::size_t bandCount = grid.centres.size();
    std::vector<double> bandPower(bandCount, 0.0);
    std::int64_t windowsAnalyzed = 0;
    const std::int64_t windowLength[2] = {config.windowLarge, config.windowSmall};
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<double> bandSums[2];
        for (int w = 0; w < 2; ++w) {
            std::vector<double> average;
            if (welch.frames[w] > 0) {
                const double scale = 1.0 / static_cast<double>(welch.frames[w]);
                average.reserve(welch.sums[w][c].size());
                for (double value : welch.sums[w][c]) average.push_back(value * scale);
            }
            windowsAnalyzed += welch.frames[w];
            bandSums[w] = sumBinsIntoBands(average, windowLength[w], grid.centres, grid.edges, sampleRate);
        }
        for (std::size_t i = 0; i < bandCount; ++i) {
            bandPower[i] += config.crossoverHz > grid.edges[i] ? bandSums[0][i] : bandSums[1][i];
        }
    }
    const double duration = seconds(framesRead);
    for (double& power : bandPower) power /= static_cast<double>(channelCount);
    if (std::ranges::any_of(bandPower, [](double power) { return !std::isfinite(power); })) {
        return enginePartial(base, "non_finite_input", duration);
    }
    const double floorPower = std::pow(10.0, config.floorDbfs / 10.0);
    std::vector<double> energies(bandCount);
    for (std::size_t i = 0; i < bandCount; ++i) {
        if (bandPower[i] <= floorPower) bandPower[i] = floorPower;
        energies[i] = 10 * std::log10(bandPower[i]);
    }
    const std::vector<bool> flags = measuredBandFlags(grid.centres, grid.edges, config, sampleRate);

    SpectralAnalysisResult result = base;
    result.durationSeconds = duration;
    result.windowsAnalyzed = windowsAnalyzed;
    result.analysisPolicy = SpectralAnalysisPolicy{"welch_energy_average.v1", config, true};
    result.complete = true;
    for (std::size_t j = 0; j < std::min(bandCount, energies.size()); ++j) {
        result.bands.push_back({grid.centres[j], energies[j], j < flags.size() ? bool(flags[j]) : true});
    }
    result.resonances = detectResonances(grid.centres, energies, flags, config, grid.edges);
    CentroidAndPeaks centroidAndPeaks = spectralCentroidAndPeaks(grid.centres, energies, bandPower, flags, config);
    result.spectralCentroidHz = centroidAndPeaks.centroid;
    result.frequencyPeaks = std::move(centroidAndPeaks.peaks);
    const auto [classification, confidence] = classifySource(grid.centres, bandPower, result.spectralCentroidHz);
    result.classification = classification;
    result.levelConfidence = std::isfinite(confidence) ? std::clamp(confidence, 0.0, 1.0) : 0;
    return result;
}

} // namespace

std::size_t spectralChunksInFlight(int workers, std::int64_t chunkFrames, std::size_t channels, std::size_t sampleBytes) {
    const std::size_t chunkBytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(chunkFrames) * std::max<std::size_t>(channels, 1) * sampleBytes);
    const std::size_t wanted = static_cast<std::size_t>(std::max(workers, 0)) * 2 + 2;
    return std::clamp<std::size_t>(spectralChunkBudgetBytes / chunkBytes, 2, std::max<std::size_t>(wanted, 2));
}

std::optional<std::string> spectralChannelCountRefusal(std::int64_t channelCount) {
    if (channelCount <= maximumSpectralChannels) return std::nullopt;
    return "too many channels for spectral analysis: " + std::to_string(channelCount);
}

SpectralAnalysisResult extractSpectralFeatures(std::int64_t totalFrames, std::int64_t channelCount,
                                               const std::string& analysisRef, const std::string& artifactFingerprint,
                                               double sampleRate, const Config& config, std::int64_t chunkFrames,
                                               std::optional<double> maximumDurationSeconds,
                                               std::optional<std::int64_t> maximumFrames, const RewindStream& rewind,
                                               const ReadChunk& readChunk, EngineWorkers workers) {
    const EngineCall call{totalFrames, channelCount, analysisRef, artifactFingerprint, sampleRate, config,
                          chunkFrames, maximumDurationSeconds, maximumFrames, workers};
    EngineClosureSource source(rewind, readChunk, static_cast<std::size_t>(std::max<std::int64_t>(channelCount, 0)));
    return engineRun(call, source);
}

SpectralAnalysisResult extractSpectralFeatures(std::int64_t totalFrames, std::int64_t channelCount,
                                               const std::string& analysisRef, const std::string& artifactFingerprint,
                                               double sampleRate, const Config& config, std::int64_t chunkFrames,
                                               std::optional<double> maximumDurationSeconds,
                                               std::optional<std::int64_t> maximumFrames, const RewindStream& rewind,
                                               const ReadInterleavedChunk& readChunk, EngineWorkers workers) {
    const EngineCall call{totalFrames, channelCount, analysisRef, artifactFingerprint, sampleRate, config,
                          chunkFrames, maximumDurationSeconds, maximumFrames, workers};
    EngineInterleavedSource source(rewind, readChunk,
                                   static_cast<std::size_t>(std::max<std::int64_t>(channelCount, 0)));
    return engineRun(call, source);
}

} // namespace corvane::AudioFeatureExtractionEngine
