// compare_spectra of two long stereo files through the built test executable, held to two cores: the
// comparison answers complete inside the call's deadline (past it the answer is the deadline's error),
// and each side carries the SHA-256 of its whole file, taken while the file was being decoded.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t longServeRate = 48000;
constexpr std::int64_t longServeFrames = 45 * 60 * longServeRate;

void longServePut(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit stereo WAV of `frames` frames: one second of `pattern` (interleaved) repeated, written in
// blocks of a few MB so that a long file costs little more than its bytes.
bool writeLongServeFile(const fs::path& path, const std::vector<std::int16_t>& pattern, std::int64_t frames) {
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    out.write("RIFF", 4);
    longServePut(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    longServePut(out, 16, 4);
    longServePut(out, 1, 2); // integer PCM
    longServePut(out, 2, 2);
    longServePut(out, static_cast<std::uint32_t>(longServeRate), 4);
    longServePut(out, static_cast<std::uint32_t>(longServeRate * 4), 4);
    longServePut(out, 4, 2);
    longServePut(out, 16, 2);
    out.write("data", 4);
    longServePut(out, dataBytes, 4);
    std::vector<char> block;
    for (int repeat = 0; repeat < 32; ++repeat) {
        block.insert(block.end(), reinterpret_cast<const char*>(pattern.data()),
                     reinterpret_cast<const char*>(pattern.data() + pattern.size()));
    }
    const std::int64_t blockFrames = static_cast<std::int64_t>(block.size()) / 4;
    for (std::int64_t done = 0; done < frames; done += blockFrames) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(blockFrames, frames - done) * 4));
    }
    return static_cast<bool>(out.flush());
}

// The file's SHA-256 as coreutils computes it, in lower-case hexadecimal; empty when that fails.
std::string longServeDigest(const fs::path& path) {
    FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
    if (pipe == nullptr) return {};
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    if (::pclose(pipe) != 0 || got != 64) return {};
    return std::string(digest, 64);
}

// Holds this thread, and so the server it starts, to the first two cores it may use; the old set comes
// back at the end of the test.
struct TwoCores {
    cpu_set_t before{};
    bool pinned = false;
    TwoCores() {
        if (::sched_getaffinity(0, sizeof before, &before) != 0) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        pinned = ::sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~TwoCores() {
        if (pinned) ::sched_setaffinity(0, sizeof before, &before);
    }
};

// Whether the server process holds `file` open: the analysis of it is under way.
bool longServeHolds(pid_t server, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(server) + "/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == file) return true;
    }
    return false;
}

// A comparison of the longest file the size limit lets through (two hours of six 8-bit channels), with
// itself, takes far longer than the server's 10 s shutdown budget. Cancelled once the server holds the
// file, the analysis stops at its next chunk: the input's end finds nothing running, and no call is
// reported abandoned past the budget.
TEST(SpectralLongServed, ACancelledComparisonOfTwoHourFilesStopsAtOnce) {
    corvane::testing::TempDirectory home;
    corvane::testing::TempDirectory disk;
    const fs::path file = disk.path() / "two-hours.wav";
    {
        constexpr std::uint32_t channels = 6;
        const auto frames = static_cast<std::uint64_t>(7200 * longServeRate);
        const auto dataBytes = static_cast<std::uint32_t>(frames * channels);
        std::ofstream out(file, std::ios::binary);
        out.write("RIFF", 4);
        longServePut(out, 36 + dataBytes, 4);
        out.write("WAVEfmt ", 8);
        longServePut(out, 16, 4);
        longServePut(out, 1, 2);
        longServePut(out, channels, 2);
        longServePut(out, static_cast<std::uint32_t>(longServeRate), 4);
        longServePut(out, static_cast<std::uint32_t>(longServeRate) * channels, 4);
        longServePut(out, channels, 2);
        longServePut(out, 8, 2);
        out.write("data", 4);
        longServePut(out, dataBytes, 4);
        std::mt19937 random(2039);
        std::vector<char> block(static_cast<std::size_t>(longServeRate) * channels * 8);
        for (char& b : block) b = static_cast<char>(64 + random() % 128);
        for (std::uint64_t done = 0; done < dataBytes; done += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), dataBytes - done)));
        }
        ASSERT_TRUE(out.flush());
    }
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    const int id = serve.startCall("logic_audio", "compare_spectra",
                                   {{"before_path", file.string()}, {"after_path", file.string()}});
    ASSERT_TRUE(corvane::test::awaitState([&] { return longServeHolds(serve.pid(), file); }))
        << serve.standardErrorSoFar();
    serve.notify("notifications/cancelled", {{"requestId", id}, {"reason", "changed my mind"}});
    // Answered in order after the cancellation was read: the server has taken it in.
    ASSERT_TRUE(serve.call("logic_system", "health", json::object()));
    serve.finish();
    const std::string log = serve.standardErrorSoFar();
    EXPECT_EQ(log.find("Calls still running past"), std::string::npos) << log;
    EXPECT_FALSE(serve.hasAnswered(id)) << "a cancelled read is not answered";
}

TEST(SpectralLongServed, FortyFiveMinuteStereoFilesCompareInsideTheDeadlineOnTwoCores) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A deadline measured in real time: the sanitizers' own slowdown, not the engine, would decide it.
    GTEST_SKIP() << "timed against the deadline only in an unsanitized build";
#endif
    corvane::testing::TempDirectory home;
    corvane::testing::TempDirectory disk;
    // The after file is the before file halved exactly: every measured band differs by -6.02 dB.
    std::mt19937 random(2039);
    std::uniform_int_distribution<int> uniform(-8192, 8191);
    std::vector<std::int16_t> loud(static_cast<std::size_t>(2 * longServeRate)), quiet(loud.size());
    for (std::size_t i = 0; i < loud.size(); ++i) {
        const int half = uniform(random);
        quiet[i] = static_cast<std::int16_t>(half);
        loud[i] = static_cast<std::int16_t>(2 * half);
    }
    const fs::path before = disk.path() / "before.wav";
    const fs::path after = disk.path() / "after.wav";
    ASSERT_TRUE(writeLongServeFile(before, loud, longServeFrames));
    ASSERT_TRUE(writeLongServeFile(after, quiet, longServeFrames));

    const TwoCores pin;
    ASSERT_TRUE(pin.pinned);
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    const auto started = std::chrono::steady_clock::now();
    const auto answer =
        serve.call("logic_audio", "compare_spectra", {{"before_path", before.string()}, {"after_path", after.string()}});
    ::testing::Test::RecordProperty(
        "answer_seconds", std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->text;
    const std::int64_t windows = 2 * ((longServeFrames - 8192) / 2048 + 1 + (longServeFrames - 2048) / 512 + 1);
    for (const auto& [side, file] : {std::pair{"before", before}, std::pair{"after", after}}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(answer->body[side]["complete"], true);
        EXPECT_EQ(answer->body[side]["windowsAnalyzed"], windows);
        const std::string digest = longServeDigest(file);
        ASSERT_EQ(digest.size(), 64u) << "sha256sum failed";
        EXPECT_EQ(answer->body[side]["artifactFingerprint"], "sha256:" + digest);
    }
    int measured = 0;
    for (const json& band : answer->body["bands"]) {
        if (!band.contains("deltaDb")) continue;
        ++measured;
        EXPECT_NEAR(band["deltaDb"].get<double>(), -6.0206, 1e-4) << band.dump();
    }
    EXPECT_GE(measured, 50);
    serve.finish();
}

} // namespace
