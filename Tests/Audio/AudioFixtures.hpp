#pragma once
// Audio files generated for the tests: a generator gives each sample by frame and channel, and the file
// is written through libsndfile as 32-bit float WAV unless another format is asked for.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::test {

using SampleGenerator = std::function<double(std::int64_t frame, int channel)>;

inline bool writeAudioFile(const std::filesystem::path& path, int sampleRate, int channels, std::int64_t frames,
                           const SampleGenerator& sample, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return false;
    std::vector<float> block;
    constexpr std::int64_t blockFrames = 16384;
    for (std::int64_t start = 0; start < frames; start += blockFrames) {
        const std::int64_t count = std::min(blockFrames, frames - start);
        block.resize(static_cast<std::size_t>(count * channels));
        for (std::int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                block[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(sample(start + i, c));
            }
        }
        sf_writef_float(out, block.data(), count);
    }
    return sf_close(out) == 0;
}

inline SampleGenerator sineGenerator(double hz, double sampleRate, double amplitude = 1.0) {
    return [=](std::int64_t frame, int) {
        return amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / sampleRate);
    };
}

/// Seeded uniform noise in [-amplitude, amplitude); every channel its own sequence, the same on every run.
inline SampleGenerator noiseGenerator(int channels, std::uint32_t seed = 2039, double amplitude = 0.5) {
    auto engines = std::make_shared<std::vector<std::mt19937>>();
    for (int c = 0; c < channels; ++c) engines->emplace_back(seed + static_cast<std::uint32_t>(c));
    return [engines, amplitude](std::int64_t, int channel) {
        std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
        return uniform((*engines)[static_cast<std::size_t>(channel)]);
    };
}

inline SampleGenerator silenceGenerator() {
    return [](std::int64_t, int) { return 0.0; };
}

} // namespace corvane::test
