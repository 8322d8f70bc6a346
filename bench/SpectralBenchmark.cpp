// Times the spectral engine against the numerical reference it pairs with (scipy's welch through
// Tests/Audio/welch_reference.py: frames and hops 8192/2048 and 2048/512, periodic Hann, the whole
// stream's mean removed) on generated stereo 48 kHz float files of 1 and 10 minutes, both on the same
// cores: the engine runs over the decoder as analyze_spectrum does, the reference times its read and its
// Welch work inside Python (interpreter start and imports printed apart). Prints both times, their
// ratio, both peak resident sizes and the largest band difference; without python3's numpy, scipy and
// soundfile only the engine's figures.
//
//   corvane-spectral-bench [--cores N] [--workers N] [minutes...]     (default 1 10)
//
// --cores pins the program, and so the reference it starts, to the first N cores it may use;
// --workers sets the engine's second-pass worker count (0: all on the calling thread) instead of its
// own choice. A run whose analysis is incomplete or whose reference fails ends with status 1.
//
//   corvane-spectral-bench [--cores N] --compare MINUTES
//
// times compare_spectra as the tool runs it (the handler, in this process, without a deadline) on two
// generated 16-bit stereo 48 kHz files of that length, the second the first at half the amplitude:
// wall and processor time, peak RSS, and the band differences (every measured one -6.02 dB).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sched.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Audio/Spectral/FeatureExtractionEngine.hpp"
#include "Corvane/Audio/Spectral/PCMReader.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane;
namespace AFE = AudioFeatureExtractionEngine;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool writeNoise(const fs::path& path, double minutes) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return false;
    std::mt19937 random(2039);
    std::uniform_real_distribution<float> uniform(-0.5F, 0.5F);
    const auto frames = static_cast<std::int64_t>(minutes * 60 * 48000);
    std::vector<float> block(2 * 48000);
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t count = std::min<std::int64_t>(48000, frames - done);
        for (std::int64_t i = 0; i < 2 * count; ++i) block[static_cast<std::size_t>(i)] = uniform(random);
        sf_writef_float(out, block.data(), count);
        done += count;
    }
    return sf_close(out) == 0;
}

// Peak resident size in MB of this process, or of the largest child waited for.
double peakResidentMB(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// A 16-bit stereo file of ten seconds of noise repeated, at full or at half amplitude (the halving is
// exact in 16 bits, so every band of the quiet file is 6.02 dB below the loud one's).
bool writeLongPCM16(const fs::path& path, double minutes, bool half) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return false;
    std::mt19937 random(2039);
    std::uniform_int_distribution<int> uniform(-8192, 8191);
    std::vector<short> block(2 * 480000);
    for (short& sample : block) sample = static_cast<short>(uniform(random) * (half ? 1 : 2));
    const auto frames = static_cast<std::int64_t>(minutes * 60 * 48000);
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t count = std::min<std::int64_t>(480000, frames - done);
        sf_writef_short(out, block.data(), count);
        done += count;
    }
    return sf_close(out) == 0;
}

double processorSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int runCompare(const fs::path& dir, double minutes) {
    const fs::path before = dir / "before.wav";
    const fs::path after = dir / "after.wav";
    if (!writeLongPCM16(before, minutes, false) || !writeLongPCM16(after, minutes, true)) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }
    const double startCPU = processorSeconds();
    const auto started = Clock::now();
    const ToolResult answer = AudioDispatcher::handleCompareSpectra(
        {{"before_path", before.string()}, {"after_path", after.string()}}, AudioAnalyzer::liveFileSystem());
    const double wall = secondsSince(started);
    const double cpu = processorSeconds() - startCPU;
    const auto body = nlohmann::json::parse(answer.text, nullptr, false);
    double lowest = 0, highest = -1e300;
    int measured = 0;
    if (!answer.isError && body.is_object()) {
        for (const auto& band : body["bands"]) {
            if (!band.contains("deltaDb")) continue;
            ++measured;
            lowest = std::min(lowest, band["deltaDb"].get<double>());
            highest = std::max(highest, band["deltaDb"].get<double>());
        }
    }
    std::printf("compare_spectra of two %g min stereo 48 kHz 16-bit files: %.2f s (processor %.2f s), peak RSS "
                "%.0f MB; %d measured bands, deltas %.6f..%.6f dB\n",
                minutes, wall, cpu, peakResidentMB(RUSAGE_SELF), measured, lowest, highest);
    fs::remove(before);
    fs::remove(after);
    if (answer.isError || measured == 0) {
        std::fprintf(stderr, "the comparison failed: %s\n", answer.text.substr(0, 400).c_str());
        return 1;
    }
    return 0;
}

bool pinToCores(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return taken == count && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

bool referenceAvailable() {
    return std::system("/usr/bin/python3 -c 'import numpy, scipy, soundfile' >/dev/null 2>&1") == 0;
}

std::optional<nlohmann::json> runReference(const fs::path& file, double& wallSeconds) {
    const std::string command =
        "/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) + "/Tests/Audio/welch_reference.py '" + file.string() + "'";
    const auto started = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = ::pclose(pipe);
    wallSeconds = secondsSince(started);
    if (status != 0) return std::nullopt;
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<double> sizes;
    std::optional<int> cores;
    AFE::EngineWorkers workers;
    std::optional<double> compareMinutes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compare" && i + 1 < argc) {
            compareMinutes = std::atof(argv[++i]);
        } else if ((arg == "--cores" || arg == "--workers") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (arg == "--cores") cores = value;
            else workers.count = value;
        } else {
            sizes.push_back(std::atof(arg.c_str()));
        }
    }
    if (sizes.empty()) sizes = {1, 10};
    if (cores && !pinToCores(*cores)) {
        std::fprintf(stderr, "could not pin to %d cores\n", *cores);
        return 1;
    }
    if (compareMinutes) {
        const fs::path dir = fs::temp_directory_path() / ("corvane-spectral-compare-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const int status = runCompare(dir, *compareMinutes);
        fs::remove_all(dir);
        return status;
    }
    const bool withReference = referenceAvailable();
    if (!withReference) std::printf("python3 with numpy, scipy and soundfile not found: the engine alone\n");
    const fs::path dir = fs::temp_directory_path() / ("corvane-spectral-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf("machine: %u hardware threads; running on %d; engine workers %s\n",
                std::thread::hardware_concurrency(), CPU_COUNT(&allowed),
                workers.count ? std::to_string(*workers.count).c_str() : "its own choice");
    int status = 0;
    for (double minutes : sizes) {
        const fs::path file = dir / ("noise-" + std::to_string(minutes) + "min.wav");
        if (!writeNoise(file, minutes)) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            status = 1;
            continue;
        }
        const auto started = Clock::now();
        auto opened = AudioAnalyzer::openAudioFile(file.string());
        if (!opened) {
            std::fprintf(stderr, "could not open %s: %s\n", file.c_str(), opened.error().c_str());
            status = 1;
            continue;
        }
        AudioAnalyzer::AudioFile& audio = **opened;
        AFE::PCMBuffer buffer(AFE::spectralChunkFrames, audio.channelCount());
        const SpectralAnalysisResult result = AFE::extractSpectralFeatures(
            audio.length(), audio.channelCount(), "audio.analyze_spectrum", "not_computed", audio.sampleRate(),
            AFE::Config::defaultConfig(), AFE::spectralChunkFrames, 7200.0, 1'382'400'000,
            [&] { return AFE::rewindAudioFile(audio); },
            [&](std::int64_t count) { return AFE::readPCMFrames(count, audio, audio.channelCount(), buffer); },
            workers);
        const double engineSeconds = secondsSince(started);
        opened->reset();
        const double engineMB = peakResidentMB(RUSAGE_SELF);
        if (!result.complete) {
            std::fprintf(stderr, "%g min: analysis incomplete\n", minutes);
            status = 1;
            fs::remove(file);
            continue;
        }
        if (!withReference) {
            std::printf("%g min stereo 48 kHz float: engine %.3f s, peak RSS %.0f MB; windows %lld\n", minutes,
                        engineSeconds, engineMB, static_cast<long long>(result.windowsAnalyzed));
            fs::remove(file);
            continue;
        }
        double referenceWall = 0;
        const auto reference = runReference(file, referenceWall);
        if (!reference) {
            std::fprintf(stderr, "%g min: reference failed\n", minutes);
            status = 1;
            fs::remove(file);
            continue;
        }
        const double referenceWork = (*reference)["read_seconds"].get<double>() + (*reference)["welch_seconds"].get<double>();
        double largest = 0;
        const auto& bands = (*reference)["bands"];
        for (std::size_t i = 0; i < bands.size() && i < result.bands.size(); ++i) {
            largest = std::max(largest, std::fabs(bands[i].get<double>() - result.bands[i].energyDb));
        }
        // The children's figure is the largest of all references run so far, as the engine's is its own.
        std::printf("%g min stereo 48 kHz float: engine %.3f s; reference read+welch %.3f s (imports %.3f s, "
                    "whole process %.3f s); ratio %.1f; peak RSS engine %.0f MB, reference %.0f MB; largest band "
                    "difference %.3g dB; windows %lld\n",
                    minutes, engineSeconds, referenceWork, (*reference)["import_seconds"].get<double>(), referenceWall,
                    referenceWork / engineSeconds, engineMB, peakResidentMB(RUSAGE_CHILDREN), largest,
                    static_cast<long long>(result.windowsAnalyzed));
        fs::remove(file);
    }
    fs::remove_all(dir);
    return status;
}
