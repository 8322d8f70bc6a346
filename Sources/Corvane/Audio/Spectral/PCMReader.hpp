#pragma once

// The two reading closures of the spectral engine over an opened audio file: rewind, and the next chunk
// of float PCM as one array of doubles per channel.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Audio/Spectral/FeatureExtractionEngine.hpp"

namespace corvane::AudioFeatureExtractionEngine {

/// The frames requested per read by the spectral commands.
inline constexpr std::int64_t spectralChunkFrames = 64000;

/// The caller's decode buffer, reused by every read: interleaved floats for `capacity` frames.
struct PCMBuffer {
    std::int64_t capacity = 0;
    std::vector<float> interleaved;
    std::int64_t frameLength = 0;

    PCMBuffer(std::int64_t frames, std::uint32_t channels);
};

std::expected<void, std::string> rewindAudioFile(AudioAnalyzer::AudioFile& file);

/// The next frames as `readPCMChunk` reads them, left interleaved in the buffer for the engine's own
/// reading closure; no frames at the end, with the same refusals.
std::expected<InterleavedChunk, std::string> readPCMFrames(std::int64_t count, AudioAnalyzer::AudioFile& file,
                                                           std::int64_t channelCount, PCMBuffer& buffer);

/// At most max(count, 1) frames, the buffer's capacity and what remains of the file's stated length;
/// `channelCount` empty arrays at the end. A decoder that cannot give float samples is refused with
/// "decoded audio is not float PCM"; a read failure carries the decoder's own text.
/// The arrays are written into `channels`, reusing its storage.
std::expected<void, std::string> readPCMChunk(std::int64_t count, AudioAnalyzer::AudioFile& file,
                                              std::int64_t channelCount, PCMBuffer& buffer,
                                              std::vector<std::vector<double>>& channels);

} // namespace corvane::AudioFeatureExtractionEngine
