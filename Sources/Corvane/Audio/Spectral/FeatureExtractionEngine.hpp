#pragma once

// One decoded audio stream turned into a fractional-octave power spectrum with its band features. The
// stream is read twice through the caller's closures: the first pass checks limits, finds non-finite
// samples and measures each channel's mean; the second removes the mean and feeds Welch estimates of a
// long and a short window, which serve the bands below and above the crossover. Every way the analysis
// cannot finish ends in a result with `complete` false and a stable reason; nothing is thrown.
//
// A long file takes longer than a call's deadline allows. The engine reads the request context bound on
// the calling thread at every chunk of both passes, and the second pass's workers read it between their
// jobs: once the request is cancelled or past its deadline, the analysis ends as `stoppedPartialReason`
// and every worker it started has exited before it returns.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Audio/Spectral/SpectralAnalysisResult.hpp"
#include "Corvane/Audio/Spectral/SpectralConfig.hpp"

namespace corvane::AudioFeatureExtractionEngine {

using RewindStream = std::function<std::expected<void, std::string>()>;
/// The next at most `count` frames as one array per channel, written into `chunk` (whose storage the
/// engine hands back at every read, so that a pass allocates nothing per chunk); no arrays, or an empty
/// first one, is the end.
using ReadChunk =
    std::function<std::expected<void, std::string>(std::int64_t count, std::vector<std::vector<double>>& chunk)>;

/// The next at most `count` frames left interleaved in the caller's decode buffer (valid until the next
/// read): the spectral commands' way of feeding the engine, without a copy into arrays of doubles. No
/// frames is the end; `channels` other than the stream's ends the analysis as a chunk of another
/// channel count would.
struct InterleavedChunk {
    const float* samples = nullptr;
    std::int64_t frames = 0;
    std::int64_t channels = 0;
};
using ReadInterleavedChunk = std::function<std::expected<InterleavedChunk, std::string>(std::int64_t count)>;

/// The reason of an analysis that stopped because its request was cancelled or ran past its deadline.
inline constexpr const char* stoppedPartialReason = "cancelled";

/// Each channel holds two accumulators and a chunk of samples in the second pass; a crafted header
/// with hundreds of channels would exhaust memory, so more than this many are refused before any
/// accumulator is made.
inline constexpr std::int64_t maximumSpectralChannels = 64;
/// "too many channels for spectral analysis: N" for a count above the limit; nothing otherwise.
std::optional<std::string> spectralChannelCountRefusal(std::int64_t channelCount);

/// The samples a pass holds in chunks at once while its workers take them, at most (beside the floor
/// of two chunks, so that reading and working overlap): a file of many channels has large chunks.
inline constexpr std::size_t spectralChunkBudgetBytes = std::size_t{64} << 20;
/// The chunks a pass holds at once: enough to keep every worker busy while the caller reads the next
/// one, within the budget for chunks of `chunkFrames` frames of `channels` samples of `sampleBytes`.
std::size_t spectralChunksInFlight(int workers, std::int64_t chunkFrames, std::size_t channels, std::size_t sampleBytes);

/// How the second pass spreads its frames. The Welch sums add over frames, so slices of the stream run
/// on workers the call starts and joins before it answers; the sums then differ from one thread's only
/// in the order of additions.
struct EngineWorkers {
    /// 0: every frame on the calling thread. Absent: as many workers as the cores this process may run
    /// on, up to 16, for streams long enough to repay them.
    std::optional<int> count;
};

SpectralAnalysisResult extractSpectralFeatures(std::int64_t totalFrames, std::int64_t channelCount,
                                               const std::string& analysisRef, const std::string& artifactFingerprint,
                                               double sampleRate, const Config& config, std::int64_t chunkFrames,
                                               std::optional<double> maximumDurationSeconds,
                                               std::optional<std::int64_t> maximumFrames, const RewindStream& rewind,
                                               const ReadChunk& readChunk, EngineWorkers workers = {});
/// The same analysis over float frames: every sample is taken as the double it converts to, so the
/// result is the one of arrays of those doubles.
SpectralAnalysisResult extractSpectralFeatures(std::int64_t totalFrames, std::int64_t channelCount,
                                               const std::string& analysisRef, const std::string& artifactFingerprint,
                                               double sampleRate, const Config& config, std::int64_t chunkFrames,
                                               std::optional<double> maximumDurationSeconds,
                                               std::optional<std::int64_t> maximumFrames, const RewindStream& rewind,
                                               const ReadInterleavedChunk& readChunk, EngineWorkers workers = {});

} // namespace corvane::AudioFeatureExtractionEngine
