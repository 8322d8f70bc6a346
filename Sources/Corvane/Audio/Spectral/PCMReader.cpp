/*
 * Pulls bounded chunks of decoded float PCM from an open audio file into one reusable buffer. The
 * interleaved reader does the checks and the decoding; the per-channel reader calls it, then
 * spreads its frames into arrays of doubles. Both continue from the file's current position, so a
 * new pass needs a rewind first. Each read overwrites the buffer and with it the samples of the
 * previous chunk.
 */
#include "Corvane/Audio/Spectral/PCMReader.hpp"

#include <algorithm>

namespace corvane::AudioFeatureExtractionEngine {

// A negative frame count is clamped before the cast, which would otherwise turn it into a huge
// size.
PCMBuffer::PCMBuffer(std::int64_t frames, std::uint32_t channels)
    : capacity(frames), interleaved(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * channels) {}

std::expected<void, std::string> rewindAudioFile(AudioAnalyzer::AudioFile& file) { return file.rewind(); }

std::expected<InterleavedChunk, std::string> readPCMFrames(std::int64_t count, AudioAnalyzer::AudioFile& file,
                                                           std::int64_t channelCount, PCMBuffer& buffer) {
    const InterleavedChunk endOfStream{buffer.interleaved.data(), 0, channelCount};
    const std::int64_t remaining = file.length() - file.framePosition();
    if (remaining < 1) return endOfStream;
    const std::int64_t fileChannels = file.channelCount();
    if (fileChannels != channelCount || buffer.interleaved.size() < static_cast<std::size_t>(buffer.capacity * fileChannels)) {
        return std::unexpected(std::string("decoded channel layout does not match the buffer"));
    }
    // A count of 0 still asks for one frame, because an empty chunk means the end. With count
    // 64000, capacity 64000 and 1000 frames remaining, 1000 are requested.
    const std::int64_t frames = std::min({std::max<std::int64_t>(count, 1), buffer.capacity, remaining});
    const auto delivered = file.read(buffer.interleaved, frames);
    if (!delivered) return std::unexpected(delivered.error());
    buffer.frameLength = *delivered;
    // The decoder may run dry before the stated length; that is a normal end, not an error.
    if (buffer.frameLength == 0) return endOfStream;
    if (!file.deliversFloat()) return std::unexpected(std::string("decoded audio is not float PCM"));
    return InterleavedChunk{buffer.interleaved.data(), buffer.frameLength, channelCount};
}

std::expected<void, std::string> readPCMChunk(std::int64_t count, AudioAnalyzer::AudioFile& file,
                                              std::int64_t channelCount, PCMBuffer& buffer,
                                              std::vector<std::vector<double>>& channels) {
    channels.resize(static_cast<std::size_t>(std::max<std::int64_t>(channelCount, 0)));
    const auto read = readPCMFrames(count, file, channelCount, buffer);
    if (!read) return std::unexpected(read.error());
    const std::size_t n = static_cast<std::size_t>(read->frames);
    const std::size_t stride = static_cast<std::size_t>(std::max<std::int64_t>(channelCount, 1));
    for (std::size_t c = 0; c < channels.size(); ++c) {
        std::vector<double>& out = channels[c];
        out.resize(n); // the storage of the last chunk: nothing to clear when the size holds; empty at the end
        // Channel c starts at sample c and advances by the stride: in stereo, frame 2 of channel 1
        // is sample 1 + 2 * 2 = 5.
        const float* in = read->samples + c;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(in[i * stride]);
    }
    return {};
}

} // namespace corvane::AudioFeatureExtractionEngine
