// A spectral call that runs past its deadline, through the deadline runner on virtual time: the client
// is answered at the deadline in the audio tool's own terms, and the abandoned work stops at its next
// chunk instead of reading both files to the end.

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"
#include "ServingTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using servertest::VirtualTime;

// Puts the process-wide decode hook back when the test returns, also through a failed assertion.
struct DecodeHookReset {
    ~DecodeHookReset() { AudioDispatcher::setDecodeHook({}); }
};

TEST(AudioCallDeadline, AnAbandonedComparisonStopsAtItsNextChunk) {
    corvane::testing::TempDirectory disk;
    const fs::path before = disk.path() / "before.wav";
    const fs::path after = disk.path() / "after.wav";
    // Four chunks of 64,000 frames each: the comparison has plenty left to read at the second.
    ASSERT_TRUE(test::writeAudioFile(before, 48000, 1, 240000, test::noiseGenerator(1)));
    ASSERT_TRUE(test::writeAudioFile(after, 48000, 1, 240000, test::noiseGenerator(1, 7)));

    // The decoder holds the before file's second chunk until the deadline has answered.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int64_t>> decoded;
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DecodeHookReset reset;
    AudioDispatcher::setDecodeHook([&](const std::string& path, std::int64_t chunksRead) {
        {
            std::lock_guard lock(mutex);
            decoded.emplace_back(path, chunksRead);
        }
        if (path == before.string() && chunksRead == 2) {
            reached.set_value();
            released.wait();
        }
    });

    VirtualTime time;
    const json params = {{"before_path", before.string()}, {"after_path", after.string()}};
    ToolCallDeadlines::Call call{"logic_audio", "compare_spectra", &params, std::nullopt, std::nullopt, nullptr, false,
                                 nullptr};
    std::optional<ToolResult> workAnswer;
    auto pending = std::async(std::launch::async, [&] {
        return ToolCallDeadlines::runWithDeadline(time.runtime(), call, [&] {
            ToolResult result = AudioDispatcher::audioDispatch("compare_spectra", params, AudioAnalyzer::liveFileSystem());
            workAnswer = result;
            return result;
        });
    });
    const bool heldInTime = reached.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!heldInTime) release.set_value();
    ASSERT_TRUE(heldInTime) << "the decoder never reached the before file's second chunk";
    ASSERT_TRUE(time.waitForTimers(1));
    time.advance(std::chrono::seconds(25));
    const ToolResult answer = pending.get();
    release.set_value();
    ASSERT_TRUE(time.waitForWorkers());

    ASSERT_TRUE(answer.structuredContent);
    const json& timedOut = *answer.structuredContent;
    EXPECT_EQ(timedOut["error"], "operation_timeout");
    EXPECT_EQ(timedOut["operation"], "logic_audio.compare_spectra");
    EXPECT_EQ(timedOut["hint"], "logic_audio.compare_spectra exceeded the 25s server-side deadline and was abandoned "
                                "so the stdio loop stays responsive.");
    EXPECT_EQ(timedOut["recovery_hint"], "The audio analysis ran past the call's deadline; nothing was written and "
                                         "Logic Pro was not involved. Analyse a shorter excerpt of the file and retry.");

    // The work stopped right after the chunk it was in: nothing more of the before file, nothing of the
    // after file; its own answer (dropped by the runner) says it stopped.
    std::lock_guard lock(mutex);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{before.string(), 1}, {before.string(), 2}};
    EXPECT_EQ(decoded, expected);
    ASSERT_TRUE(workAnswer && workAnswer->structuredContent);
    const json& stopped = *workAnswer->structuredContent;
    EXPECT_EQ(stopped["error"], "cancelled") << stopped.dump();
    EXPECT_EQ(stopped["operation"], "audio.compare_spectra");
    EXPECT_EQ(stopped["write_attempted"], false);
    EXPECT_TRUE(workAnswer->isError);
}

// A spectral read whose request is cancelled stops as it does at its deadline: at the chunk it is in,
// answering the cancellation, with the timer never fired and the after file never opened.
TEST(AudioCallDeadline, ACancelledComparisonStopsAtItsNextChunk) {
    corvane::testing::TempDirectory disk;
    const fs::path before = disk.path() / "before.wav";
    const fs::path after = disk.path() / "after.wav";
    ASSERT_TRUE(test::writeAudioFile(before, 48000, 1, 240000, test::noiseGenerator(1)));
    ASSERT_TRUE(test::writeAudioFile(after, 48000, 1, 240000, test::noiseGenerator(1, 7)));

    std::mutex mutex;
    std::vector<std::pair<std::string, std::int64_t>> decoded;
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DecodeHookReset reset;
    AudioDispatcher::setDecodeHook([&](const std::string& path, std::int64_t chunksRead) {
        {
            std::lock_guard lock(mutex);
            decoded.emplace_back(path, chunksRead);
        }
        if (path == before.string() && chunksRead == 2) {
            reached.set_value();
            released.wait();
        }
    });

    VirtualTime time;
    const json params = {{"before_path", before.string()}, {"after_path", after.string()}};
    auto cancellation = std::make_shared<mcp::RequestCancellation>("7");
    ToolCallDeadlines::Call call{"logic_audio", "compare_spectra", &params, std::nullopt, std::nullopt, nullptr, false,
                                 cancellation};
    auto pending = std::async(std::launch::async, [&] {
        return ToolCallDeadlines::runWithDeadline(time.runtime(), call, [&] {
            return AudioDispatcher::audioDispatch("compare_spectra", params, AudioAnalyzer::liveFileSystem());
        });
    });
    const bool heldInTime = reached.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!heldInTime) release.set_value();
    ASSERT_TRUE(heldInTime) << "the decoder never reached the before file's second chunk";
    cancellation->cancel();
    release.set_value();
    // No time passes: only the cancellation can end the call before the whole comparison is read.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ToolResult answer = pending.get();
    ASSERT_TRUE(time.waitForWorkers());

    ASSERT_TRUE(answer.structuredContent);
    const json& stopped = *answer.structuredContent;
    EXPECT_EQ(stopped["error"], "cancelled") << stopped.dump();
    EXPECT_EQ(stopped["operation"], "audio.compare_spectra");
    EXPECT_EQ(stopped["write_attempted"], false);
    EXPECT_TRUE(answer.isError);
    std::lock_guard lock(mutex);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{before.string(), 1}, {before.string(), 2}};
    EXPECT_EQ(decoded, expected);
}

// The audio tool's timeout names no Logic Pro dialog; every other tool keeps the Logic Pro advice.
TEST(AudioCallDeadline, OnlyTheAudioToolHasItsOwnRecoveryHint) {
    const json audio =
        *ToolCallDeadlines::deadlineExceededResult("logic_audio", "analyze_spectrum", false, true, 25, false)
             .structuredContent;
    EXPECT_EQ(audio["recovery_hint"].get<std::string>().find("dialog"), std::string::npos) << audio.dump();
    const json mixer = *ToolCallDeadlines::deadlineExceededResult("logic_mixer", "set_volume", true, true, 25, false)
                            .structuredContent;
    EXPECT_EQ(mixer["recovery_hint"], "Logic Pro may be busy, occluded, or showing a modal dialog. Dismiss any dialog "
                                      "and retry; check logic_system.health.");
}

} // namespace
} // namespace corvane
