/*
 * Checks audio analysis from path validation through decoding and measurement to verification and
 * its JSON form. Most tests call the analyser with an in-memory file system and an opener that
 * hands out in-memory audio, so a case sets exactly the sizes, links, stated lengths and samples
 * it needs. The outcome is read from the returned result, whose ordered reason codes matter as
 * much as its pass or fail status. The live tests instead write real files to a temporary
 * directory and read them through libsndfile, damaging the bytes where a case calls for it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <numbers>

#include "Audio/AudioFixtures.hpp"
#include "Corvane/Audio/AudioAnalyzer.hpp"

namespace corvane {
namespace {

namespace AA = AudioAnalyzer;
namespace fs = std::filesystem;

// A disk of named items: files with sizes, directories, and links the canonical path follows.
struct FakeDisk {
    std::map<std::string, std::int64_t> files;
    std::vector<std::string> directories;
    std::map<std::string, std::string> links;
    std::vector<std::string> opened;

    // The three callbacks capture this, so the disk must outlive the returned object and stay
    // where it is. They read the maps at call time, which lets a test add a file and then ask for
    // the file system again or keep using an earlier one.
    AA::FileSystem fileSystem() {
        return {[this](const std::string& path, bool& isDirectory) {
                    // The flag is written on every call, also for a path that does not exist. A
                    // directory counts as existing without an entry in files, so the two
                    // containers can be filled separately.
                    isDirectory = std::ranges::find(directories, path) != directories.end();
                    return isDirectory || files.contains(path);
                },
                [this](const std::string& path) -> std::expected<AA::ItemAttributes, std::string> {
                    const auto found = files.find(path);
                    if (found == files.end()) return std::unexpected(std::string("No such file"));
                    return AA::ItemAttributes{found->second};
                },
                [this](const std::string& path) {
                    const auto found = links.find(path);
                    // A path without an entry comes back unchanged, as nothing is normalised here.
                    // That is why even a plain "/./" component needs its own entry in links.
                    return found == links.end() ? path : found->second;
                }};
    }
};

// Decoded audio held in memory: `stated` frames claimed, `samples` (interleaved) delivered.
struct FakeAudio final : AA::AudioFile {
    double rate = 48000;
    std::uint32_t channels = 1;
    // Kept apart from samples so that a case can claim more frames than it delivers: 5000 stated
    // over 4800 held is how truncated data is made.
    std::int64_t stated = 0;
    std::vector<float> samples;
    bool floatSamples = true;
    // Counted in frames, not samples, so it has to be multiplied by channels to index the
    // interleaved data.
    std::int64_t position = 0;

    double sampleRate() const override { return rate; }
    std::uint32_t channelCount() const override { return channels; }
    std::int64_t length() const override { return stated; }
    bool deliversFloat() const override { return floatSamples; }
    std::int64_t framePosition() const override { return position; }
    std::expected<void, std::string> rewind() override {
        position = 0;
        return {};
    }
    // Hands out at most the frames left and returns 0 at the end, never an error. The division
    // requires a non-zero channel count, so the case with no channels depends on the analyser
    // refusing the file before it reads.
    std::expected<std::int64_t, std::string> read(std::span<float> out, std::int64_t frames) override {
        const std::int64_t available = static_cast<std::int64_t>(samples.size() / channels) - position;
        // Clamping at 0 keeps the count from going negative. With 4800 frames held and position
        // 4096, a request for 4096 frames yields 704, and the next one yields 0.
        const std::int64_t n = std::min(frames, std::max<std::int64_t>(available, 0));
        // The caller's span must have room for n * channels floats, since frames are copied with
        // all their channels.
        std::copy_n(samples.begin() + position * channels, n * channels, out.begin());
        position += n;
        return n;
    }
};

// The audio is captured by value and copied again at each open, so every decoder starts at the
// captured position whatever an earlier one read. The optional list is only pointed to and must
// outlive the opener; it records the paths that reached the decoder.
AA::AudioFileOpener fakeOpener(const FakeAudio& audio, std::vector<std::string>* opened = nullptr) {
    return [audio, opened](const std::string& path) -> std::expected<std::unique_ptr<AA::AudioFile>, std::string> {
        if (opened) opened->push_back(path);
        return std::make_unique<FakeAudio>(audio);
    };
}

// A 1 kHz sine at the default 48 kHz rate, the same in every channel. One cycle is exactly 48
// frames, so the peak is met exactly at frame 12 (a quarter cycle) and the zero crossings fall on
// frames 0 and 24; the expected levels and silence ratios rest on this.
FakeAudio tone(std::int64_t frames, float amplitude, std::uint32_t channels = 1) {
    FakeAudio audio;
    audio.channels = channels;
    audio.stated = frames;
    for (std::int64_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            audio.samples.push_back(
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000)));
        }
    }
    return audio;
}

// Each case pairs a path with an optional root and names the exact refusal, so the table also pins
// which check speaks first when a path could fail several.
TEST(AudioAnalyzerPathPolicy, RefusalsAndAcceptances) {
    FakeDisk disk;
    // Targets of paths that must be refused exist here on purpose: "/outside/y.wav" and
    // "/data/exports-old/x.wav" are present, so their refusal can only come from the root check
    // and not from a missing file.
    disk.files = {{"/Users/b.wav", 10}, {"/Users/a/b.wav", 10}, {"/data/exports/x.wav", 10},
                  {"/data/exports-old/x.wav", 10}, {"/real/out/x.wav", 10}, {"/outside/y.wav", 10}};
    disk.directories = {"/Users/dir.wav", "/data/exports"};
    // One link merely drops a "." component, one leads through a linked directory, and one sits
    // inside the root but points out of it.
    disk.links = {{"/Users/a/./b.wav", "/Users/a/b.wav"}, {"/link/out/x.wav", "/real/out/x.wav"},
                  {"/data/exports/escape.wav", "/outside/y.wav"}};
    struct Case {
        std::string path;
        // No value means no root is imposed. A root of blanks is expected to behave the same way,
        // while "/" is refused because every absolute path would lie beneath it.
        std::optional<std::string> root;
        std::string code;  // empty: accepted
        std::string message;
    };
    // The sibling case guards the component boundary: "/data/exports" is a textual prefix of
    // "/data/exports-old/x.wav", so a bare prefix comparison would let that file through. The
    // iCloud cases vary in letter case and in position, as a directory name and as a file suffix.
    const std::vector<Case> cases{
        {"", std::nullopt, "unsafe_path", "relative paths are rejected"},
        {"   ", std::nullopt, "unsafe_path", "relative paths are rejected"},
        {"Users/b.wav", std::nullopt, "unsafe_path", "relative paths are rejected"},
        {"/Users/a/../b.wav", std::nullopt, "unsafe_path", "path traversal components are rejected"},
        {"/Users/a/./b.wav", std::nullopt, "", ""},
        {" /Users/b.wav\n", std::nullopt, "", ""},
        {"/Users/a/Library/Mobile Documents/x.wav", std::nullopt, "unsafe_path",
         "iCloud paths are rejected for local export verification"},
        {"/Users/a/ICLOUD DRIVE/x.wav", std::nullopt, "unsafe_path",
         "iCloud paths are rejected for local export verification"},
        {"/Users/a/x.wav.icloud", std::nullopt, "unsafe_path", "iCloud paths are rejected for local export verification"},
        {"/Users/none.wav", std::nullopt, "missing_file", "Audio file does not exist."},
        {"/Users/dir.wav", std::nullopt, "directory_path", "Path resolves to a directory, not an audio file."},
        {"/Users/b.wav", std::string("/"), "unsafe_path", "output_root must not be the filesystem root"},
        {"/Users/b.wav", std::string("   "), "", ""},
        {"/Users/b.wav", std::string("out"), "unsafe_path", "output_root must be absolute"},
        {"/Users/b.wav", std::string("/data/../x"), "unsafe_path", "output_root traversal components are rejected"},
        {"/Users/b.wav", std::string("/x/iCloud Drive/y"), "unsafe_path", "iCloud output roots are rejected"},
        {"/data/exports/x.wav", std::string("/data/exports/"), "", ""},
        {"/data/exports-old/x.wav", std::string("/data/exports"), "unsafe_path",
         "resolved file path escapes output_root"},
        {"/data/exports/escape.wav", std::string("/data/exports"), "unsafe_path",
         "resolved file path escapes output_root"},
        // The root is only standardised: a root reached through a link refuses what lies beneath it.
        {"/link/out/x.wav", std::string("/link/out"), "unsafe_path", "resolved file path escapes output_root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " | " + c.root.value_or("<none>"));
        AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
        policy.outputRoot = c.root;
        const auto located = AA::validatedFileURL(c.path, policy, disk.fileSystem());
        // Accepted cases leave the loop body here, because calling error() on an expected that
        // holds a value is undefined behaviour.
        if (c.code.empty()) {
            EXPECT_TRUE(located.has_value());
            continue;
        }
        // A fatal assertion for the same reason: the two lines after it read the error. One
        // unexpected acceptance therefore ends the whole test, not just this case.
        ASSERT_FALSE(located.has_value());
        EXPECT_EQ(located.error().code(), c.code);
        EXPECT_EQ(located.error().message(), c.message);
    }
    // A file exactly at the root is inside it.
    disk.files["/data/file.wav"] = 3;
    AA::AnalysisPolicy atRoot;
    // The root names the file itself, so there is no separator after the root to match. A check
    // that only looked for the root followed by "/" would refuse this path.
    atRoot.outputRoot = "/data/file.wav";
    EXPECT_TRUE(AA::validatedFileURL("/data/file.wav", atRoot, disk.fileSystem()).has_value());
}

// Goes through the whole analysis rather than the path check alone, and looks at what a refused
// file's result still tells the caller.
TEST(AudioAnalyzerErrors, ErrorResultsReportTheCallersPathAndCode) {
    FakeDisk disk;
    // The two large sizes straddle the limit of 2147483648 bytes (2^31): one byte more is refused,
    // the limit itself is accepted.
    disk.files = {{"/w/b.txt", 5}, {"/w/noext", 5}, {"/w/empty.wav", 0}, {"/w/huge.wav", 2147483649LL},
                  {"/w/edge.wav", 2147483648LL}};
    // Gives the caller's path and the resolved path different extensions. The refusal must name
    // the resolved one, "txt", while the result's format field still reports "wav" from the path
    // the caller passed.
    disk.links = {{"/w/a.wav", "/w/b.txt"}};
    std::vector<std::string> opened;
    const FakeAudio fine = tone(4800, 0.5F);
    struct Case {
        std::string path;
        std::string code;
        std::string detail;
        // Whether the file was found before the failure. It is false for a path refused outright
        // or missing, and true once the refusal concerns the file's format or size.
        bool exists;
        std::string format;
    };
    const std::vector<Case> cases{
        {"  ", "unsafe_path", "relative paths are rejected", false, "unknown"},
        {" /w/missing.wav", "missing_file", "Audio file does not exist.", false, "wav"},
        {"/w/a.wav", "unsupported_format", "Unsupported audio format: txt.", true, "wav"},
        {"/w/noext", "unsupported_format", "Unsupported audio format: <none>.", true, "unknown"},
        {"/w/empty.wav", "zero_length_file", "Audio file has zero bytes.", true, "wav"},
        {"/w/huge.wav", "analysis_limit_exceeded", "Audio file size 2147483649 bytes exceeds maximum 2147483648 bytes",
         true, "wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const AA::Result result =
            AA::analyze(c.path, AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), fakeOpener(fine, &opened));
        // The path is returned exactly as given, so the leading space in " /w/missing.wav"
        // survives although the lookup and the format ignore it.
        EXPECT_EQ(result.path, c.path);
        EXPECT_EQ(result.exists, c.exists);
        EXPECT_EQ(result.format, c.format);
        EXPECT_EQ(result.verification.status, AA::VerificationStatus::fail);
        EXPECT_EQ(result.verification.reasons, std::vector<std::string>{c.code});
        EXPECT_EQ(result.verification.detail, std::optional<std::string>(c.detail));
        // An error result carries the values of total silence, ratio 1 and the -120 floor, so its
        // numbers cannot be mistaken for those of a loud file. The loudness estimate is absent
        // instead of being set to the floor.
        EXPECT_EQ(result.silenceRatio, 1.0);
        EXPECT_EQ(result.peakDbfs, -120);
        EXPECT_EQ(result.loudnessMethod, "none");
        EXPECT_FALSE(result.loudnessEstimateLufs.has_value());
    }
    // Size and format refusals come before the decoder is asked.
    EXPECT_TRUE(opened.empty());
    // The fake size comes from the disk and the audio from the opener, so a file at the 2 GiB
    // limit can be analysed without its bytes existing.
    const AA::Result edge =
        AA::analyze("/w/edge.wav", AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), fakeOpener(fine, &opened));
    EXPECT_EQ(edge.verification.status, AA::VerificationStatus::pass);
    // The list is shared with the refused cases, so holding just this one path also confirms that
    // none of them was opened.
    EXPECT_EQ(opened, std::vector<std::string>{"/w/edge.wav"});
}

// Every file here passes the path and size checks; what fails is the decoder or what it states
// about the audio.
TEST(AudioAnalyzerMeasurement, DecoderFailuresAndLimits) {
    FakeDisk disk;
    disk.files = {{"/w/x.wav", 100}};
    struct Case {
        std::string name;
        FakeAudio audio;
        // Adjusts the default policy for one case, so a limit can be changed without affecting its
        // neighbours.
        std::function<void(AA::AnalysisPolicy&)> tune;
        std::string code;
        std::string detail;
    };
    FakeAudio zeroRate = tone(10, 0.5F);
    zeroRate.rate = 0;
    FakeAudio noChannels = tone(10, 0.5F);
    noChannels.channels = 0;
    FakeAudio noLength = tone(10, 0.5F);
    noLength.stated = 0;
    FakeAudio notFloat = tone(10, 0.5F);
    notFloat.floatSamples = false;
    // States 10 frames but holds none, so the emptiness shows only on reading. It is expected to
    // end with the same code and detail as a file that states zero frames.
    FakeAudio nothingDecoded;
    nothingDecoded.stated = 10;
    FakeAudio overFrames;
    // One frame over the limit of 1382400000. No samples are supplied, so the refusal has to rest
    // on the stated length; reading first would find nothing and report an empty file.
    overFrames.stated = 1'382'400'001;
    FakeAudio overDuration;
    // 7200.5 s at 48 kHz is 345624000 frames, half a second past the duration limit yet well below
    // the default frame limit.
    overDuration.stated = static_cast<std::int64_t>(7200.5 * 48000);
    const auto keep = [](AA::AnalysisPolicy&) {};
    // The frames case lasts about 28800 s and so breaks the duration limit too; its expected
    // detail fixes that the frame count is judged first. In the duration case a maximum of 0
    // frames must then mean no frame limit, or the frame message would appear there as well.
    const std::vector<Case> cases{
        {"zero rate", zeroRate, keep, "unreadable_metadata", "sample rate or channel count is zero"},
        {"no channels", noChannels, keep, "unreadable_metadata", "sample rate or channel count is zero"},
        {"no stated length", noLength, keep, "zero_length_file", "Audio file holds no audio frames."},
        {"not float", notFloat, keep, "decoder_error", "decoded audio is not float PCM"},
        {"nothing decoded", nothingDecoded, keep, "zero_length_file", "Audio file holds no audio frames."},
        {"frames over", overFrames, keep, "analysis_limit_exceeded",
         "Audio frame count 1382400001 exceeds maximum 1382400000"},
        {"duration over", overDuration, [](AA::AnalysisPolicy& p) { p.maximumDecodedFrames = 0; },
         "analysis_limit_exceeded", "Audio duration 7200.5s exceeds maximum 7200.0s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
        c.tune(policy);
        const AA::Result result = AA::analyze("/w/x.wav", policy, disk.fileSystem(), fakeOpener(c.audio));
        EXPECT_EQ(result.verification.reasons, std::vector<std::string>{c.code});
        EXPECT_EQ(result.verification.detail, std::optional<std::string>(c.detail));
        EXPECT_TRUE(result.exists);
    }
    // An opener's own error text is expected to reach the caller unchanged as the detail, under
    // the general code decoder_error.
    const AA::AudioFileOpener refusing = [](const std::string&) -> std::expected<std::unique_ptr<AA::AudioFile>, std::string> {
        return std::unexpected(std::string("File contains data in an unknown format."));
    };
    const AA::Result unopened = AA::analyze("/w/x.wav", AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), refusing);
    EXPECT_EQ(unopened.verification.reasons, std::vector<std::string>{"decoder_error"});
    EXPECT_EQ(unopened.verification.detail, std::optional<std::string>("File contains data in an unknown format."));
}

// Each signal has levels that can be worked out by hand, which checks the arithmetic of RMS, peak
// and silence ratio and not just the direction of change.
TEST(AudioAnalyzerMeasurement, LevelsSilenceAndShortData) {
    FakeDisk disk;
    disk.files = {{"/w/x.wav", 100}};
    FakeAudio square;
    square.stated = 4800;
    // Every sample has magnitude 1, so RMS and peak are both 0 dBFS and no frame is silent.
    for (int i = 0; i < 4800; ++i) square.samples.push_back(i % 2 == 0 ? 1.0F : -1.0F);
    FakeAudio silence;
    silence.stated = 9000;
    silence.samples.assign(9000, 0.0F);
    // One silent and one loud channel. RMS covers the samples of both: sqrt(0.25 / 2) = 0.3536, or
    // -9.031 dBFS, while the peak of 0.5 gives -6.021. The ratio of 0 shows that a frame with any
    // loud channel is not silent; counting samples would give 0.5.
    FakeAudio leftSilent;
    leftSilent.channels = 2;
    leftSilent.stated = 4800;
    for (int i = 0; i < 4800; ++i) {
        leftSilent.samples.push_back(0.0F);
        leftSilent.samples.push_back(0.5F);
    }
    // Claims 200 frames more than it holds. The levels must still match the full sine, as they
    // come from the frames that were read.
    FakeAudio shortData = tone(4800, 1.0F);
    shortData.stated = 5000;
    struct Case {
        std::string name;
        FakeAudio audio;
        double rms;
        double peak;
        double silenceRatio;
        std::vector<std::string> reasons;
    };
    // For the sine, 2 / 48 = 0.04167 is reported as 0.042, and an RMS of 1 / sqrt(2) is -3.01
    // dBFS.
    const std::vector<Case> cases{
        {"square", square, 0, 0, 0, {}},
        // Two of each cycle's 48 samples are zero crossings, below the -60 dBFS threshold.
        {"sine", tone(48000, 1.0F), -3.01, 0, 0.042, {}},
        {"silence", silence, -120, -120, 1, {"near_silent_output"}},
        {"left silent", leftSilent, -9.031, -6.021, 0, {}},
        {"short data", shortData, -3.01, 0, 0.042, {"truncated_or_short_data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AA::Result result =
            AA::analyze("/w/x.wav", AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), fakeOpener(c.audio));
        EXPECT_NEAR(result.rmsDbfs, c.rms, 0.0015);
        EXPECT_NEAR(result.peakDbfs, c.peak, 0.0015);
        EXPECT_EQ(result.silenceRatio, c.silenceRatio);
        EXPECT_EQ(result.verification.reasons, c.reasons);
        EXPECT_EQ(result.verification.status, c.reasons.empty() ? AA::VerificationStatus::pass
                                                                : AA::VerificationStatus::fail);
        // Compared exactly: the estimate is the reported RMS itself, not a separately rounded
        // figure.
        EXPECT_EQ(result.loudnessEstimateLufs, std::optional<double>(result.rmsDbfs));
        EXPECT_EQ(result.loudnessMethod, "rms_estimate");
        // Counts the frames held and not those stated, so the short file must report 4800 frames
        // and 0.1 s instead of 5000 frames.
        const auto decoded = static_cast<std::int64_t>(c.audio.samples.size() / c.audio.channels);
        EXPECT_EQ(result.frameCount, decoded);
        EXPECT_EQ(result.durationSeconds, AA::reported(static_cast<double>(decoded) / 48000));
        // The tolerance is needed because the ratio used here is already rounded to three
        // decimals. For the sine, 1 * (1 - 0.042) = 0.958 stands in for 46 / 48 = 0.95833.
        EXPECT_NEAR(result.nonSilentDurationSeconds, result.durationSeconds * (1 - c.silenceRatio), 0.0015);
    }
}

// A NaN or infinite sample must not turn a loud file into a silent-looking pass: the levels are those
// of the finite samples and the file does not verify.
TEST(AudioAnalyzerMeasurement, NonFiniteSamplesDoNotVerify) {
    FakeDisk disk;
    disk.files = {{"/w/x.wav", 100}};
    // Works on its own copy and steps through interleaved samples, not frames, always starting at
    // index 0. A stride of 100 over 48000 samples replaces 480 of them; a stride equal to the
    // sample count replaces just the first.
    const auto spoiled = [](FakeAudio audio, std::size_t every, float value) {
        for (std::size_t i = 0; i < audio.samples.size(); i += every) audio.samples[i] = value;
        return audio;
    };
    FakeAudio shortAndNaN = spoiled(tone(4800, 1.0F), 100, std::nanf(""));
    shortAndNaN.stated = 5000;
    struct Case {
        std::string name;
        FakeAudio audio;
        // A lower bound just under the level of the unspoiled tone: -3.1 for -3.01, and -9.1 for
        // the half-amplitude -9.03. With no finite sample left, -121 lets the -120 floor pass.
        double rmsAbove;
        std::vector<std::string> reasons;
    };
    // The last two cases fix the order of reasons: truncation before non-finite input, and
    // non-finite input before near silence.
    const std::vector<Case> cases{
        {"one sample in a hundred NaN", spoiled(tone(48000, 1.0F), 100, std::nanf("")), -3.1, {"non_finite_input"}},
        {"one infinite sample", spoiled(tone(48000, 1.0F), 48000, INFINITY), -3.1, {"non_finite_input"}},
        {"one negative infinite sample in stereo", spoiled(tone(48000, 0.5F, 2), 95999, -INFINITY), -9.1,
         {"non_finite_input"}},
        {"short and NaN", shortAndNaN, -3.1, {"truncated_or_short_data", "non_finite_input"}},
        {"nothing but NaN", spoiled(tone(4800, 1.0F), 1, std::nanf("")), -121, {"non_finite_input", "near_silent_output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AA::Result result =
            AA::analyze("/w/x.wav", AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), fakeOpener(c.audio));
        EXPECT_EQ(result.verification.reasons, c.reasons) << AA::resultJSON(result).dump();
        EXPECT_EQ(result.verification.status, AA::VerificationStatus::fail);
        EXPECT_GT(result.rmsDbfs, c.rmsAbove);
        // Holds for the infinite samples too, which would otherwise become the peak.
        EXPECT_TRUE(std::isfinite(result.peakDbfs));
        // Spoiled samples are left out of the levels but their frames still count as decoded, so
        // non-finite data does not look like truncation.
        EXPECT_EQ(result.frameCount, static_cast<std::int64_t>(c.audio.samples.size() / c.audio.channels));
    }
}

// Feeds hand-made measurements straight to the verification step, with no disk or decoder, so each
// rule can be tripped alone.
TEST(AudioAnalyzerVerification, EachReasonInItsOrder) {
    // A baseline that meets the default policy, as the case "clean" confirms. Each other case
    // changes only what it needs, so any reason that appears is due to that change.
    AA::Result measured;
    measured.fileSizeBytes = 100;
    measured.durationSeconds = 2.0;
    measured.peakDbfs = -6;
    measured.silenceRatio = 0.5;
    measured.sampleRate = 48000;
    measured.channelCount = 2;
    struct Case {
        std::string name;
        std::function<void(AA::AnalysisPolicy&, AA::Result&)> tune;
        std::vector<std::string> reasons;
    };
    // Several cases sit on a boundary. A size equal to the minimum passes, whereas a peak of -60
    // or a silence ratio of 0.98 already counts as near silent. Drift is the distance from the
    // expected duration, |2 - 3| = 1 against 0.5 allowed, and is not judged when no duration is
    // expected.
    const std::vector<Case> cases{
        {"clean", [](AA::AnalysisPolicy&, AA::Result&) {}, {}},
        {"size", [](AA::AnalysisPolicy& p, AA::Result&) { p.minimumFileSizeBytes = 101; }, {"file_size_below_minimum"}},
        {"size at minimum", [](AA::AnalysisPolicy& p, AA::Result&) { p.minimumFileSizeBytes = 100; }, {}},
        {"duration", [](AA::AnalysisPolicy& p, AA::Result&) { p.minimumDurationSeconds = 2.001; }, {"duration_below_minimum"}},
        {"drift", [](AA::AnalysisPolicy& p, AA::Result&) { p.expectedDurationSeconds = 3; p.maximumDurationDriftSeconds = 0.5; },
         {"duration_drift_exceeded"}},
        {"drift without expectation", [](AA::AnalysisPolicy& p, AA::Result&) { p.maximumDurationDriftSeconds = 0.5; }, {}},
        {"peak", [](AA::AnalysisPolicy& p, AA::Result&) { p.maximumPeakDbfs = -6.5; }, {"peak_above_threshold"}},
        {"peak at threshold", [](AA::AnalysisPolicy&, AA::Result& r) { r.peakDbfs = -60; }, {"near_silent_output"}},
        {"ratio at maximum", [](AA::AnalysisPolicy&, AA::Result& r) { r.silenceRatio = 0.98; }, {"near_silent_output"}},
        {"rate", [](AA::AnalysisPolicy& p, AA::Result&) { p.expectedSampleRate = 44100; }, {"sample_rate_mismatch"}},
        {"channels", [](AA::AnalysisPolicy& p, AA::Result&) { p.expectedChannelCount = 1; }, {"channel_count_mismatch"}},
        {"all in order",
         [](AA::AnalysisPolicy& p, AA::Result& r) {
             // A reason left by the measuring step must be kept and stay in front; verification
             // appends its own after it in a fixed order, not in the order the policy fields were
             // set.
             r.verification.reasons = {"truncated_or_short_data"};
             p.expectedChannelCount = 1;
             p.minimumFileSizeBytes = 1000;
             r.silenceRatio = 1;
         },
         {"truncated_or_short_data", "file_size_below_minimum", "near_silent_output", "channel_count_mismatch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
        // A copy, because the tuning functions write to the result and the baseline serves every
        // case.
        AA::Result result = measured;
        c.tune(policy, result);
        const AA::Result verified = AA::verify(result, policy);
        EXPECT_EQ(verified.verification.reasons, c.reasons);
        EXPECT_EQ(verified.verification.status, c.reasons.empty() ? AA::VerificationStatus::pass
                                                                  : AA::VerificationStatus::fail);
        // Failed rules are told by their codes alone; the free-text detail belongs to errors.
        EXPECT_FALSE(verified.verification.detail.has_value());
    }
}

TEST(AudioAnalyzerReporting, RoundingAndDocument) {
    // Values are rounded to three decimals with halves going away from zero, hence the mirrored
    // negative case. NaN and minus infinity become the -120 floor, which matters as JSON has no
    // number for either.
    EXPECT_EQ(AA::reported(1.0005), 1.001);
    EXPECT_EQ(AA::reported(-1.0005), -1.001);
    EXPECT_EQ(AA::reported(std::nan("")), -120);
    EXPECT_EQ(AA::reported(-INFINITY), -120);

    FakeDisk disk;
    disk.files = {{"/w/x.wav", 100}};
    const AA::Result good =
        AA::analyze("/w/x.wav", AA::AnalysisPolicy::makeDefault(), disk.fileSystem(), fakeOpener(tone(4800, 0.5F)));
    const nlohmann::json document = AA::resultJSON(good);
    EXPECT_EQ(document["schema"], "corvane_audio_analysis.v1");
    // Values that were not measured must be left out altogether; contains() would also be true for
    // a key holding null.
    EXPECT_FALSE(document.contains("true_peak_dbfs"));
    EXPECT_FALSE(document.contains("spectral_centroid_hz"));
    EXPECT_TRUE(document.contains("loudness_estimate_lufs"));
    EXPECT_FALSE(document["verification"].contains("detail"));
    const auto readBack = AA::resultFromJSON(document);
    ASSERT_TRUE(readBack.has_value());
    // Full equality works because the result's numbers are already rounded before they are
    // written, so the round trip loses nothing.
    EXPECT_EQ(*readBack, good);

    const AA::Result failed = AA::errorResult("rel.wav", {AA::AnalysisError::Case::unsafePath, "relative paths are rejected"});
    const nlohmann::json failedDocument = AA::resultJSON(failed);
    EXPECT_FALSE(failedDocument.contains("loudness_estimate_lufs"));
    EXPECT_EQ(failedDocument["verification"]["detail"], "relative paths are rejected");
    const auto failedBack = AA::resultFromJSON(failedDocument);
    ASSERT_TRUE(failedBack.has_value());
    EXPECT_EQ(*failedBack, failed);
    nlohmann::json missingKey = failedDocument;
    // A document lacking a required key must be rejected and not filled in with a default, which
    // could pass for a real measurement of 0 frames.
    missingKey.erase("frame_count");
    EXPECT_FALSE(AA::resultFromJSON(missingKey).has_value());
}

// The live reader and file system: a short WAV written on disk, read back through libsndfile.
TEST(AudioAnalyzerLive, ReadsARealWaveFile) {
    // The process id keeps parallel runs apart, and the removal clears what an earlier run with
    // the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("audio-analyzer-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "tone.wav").string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    std::vector<float> frames;
    for (int i = 0; i < 22050; ++i) {
        // 441 Hz at 44100 Hz gives 100 samples a cycle, so sample 25 reaches the full 0.5, which
        // is -6.02 dBFS.
        const auto x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 441.0 * i / 44100));
        frames.push_back(x);
        frames.push_back(x);
    }
    sf_writef_float(out, frames.data(), 22050);
    // Closing flushes the data and completes the header, so it has to happen before the file is
    // analysed.
    sf_close(out);
    // The temporary stream closes at the end of the statement. The .wav extension gets the text
    // past the format check, so the failure comes from the decoder.
    std::ofstream(dir / "noise.wav") << "not audio at all";

    AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
    policy.outputRoot = dir.string();
    const AA::Result result = AA::analyzeFile(path, policy);
    EXPECT_EQ(result.verification.status, AA::VerificationStatus::pass) << AA::resultJSON(result).dump();
    EXPECT_EQ(result.sampleRate, 44100);
    EXPECT_EQ(result.channelCount, 2);
    EXPECT_EQ(result.frameCount, 22050);
    EXPECT_EQ(result.durationSeconds, 0.5);
    EXPECT_EQ(result.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(path)));
    // The tolerance leaves room for rounding the samples to 16 bits.
    EXPECT_NEAR(result.peakDbfs, -6.02, 0.01);
    EXPECT_EQ(result.format, "wav");

    const AA::Result garbage = AA::analyzeFile((dir / "noise.wav").string(), policy);
    EXPECT_EQ(garbage.verification.reasons, std::vector<std::string>{"decoder_error"});
    fs::remove_all(dir);
}

// The held-file analyses fingerprint a descriptor while its decoder reads it and close it themselves:
// a decoder that cannot open the stream must leave it open and readable (libsndfile closes what it is
// given when it fails), and so must a decoder that opened and was closed again.
TEST(AudioAnalyzerLive, TheCallersDescriptorOutlivesItsDecoder) {
    const fs::path dir = fs::temp_directory_path() / ("audio-analyzer-fd-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path garbage = dir / "noise.wav";
    const std::string bytes = "not audio at all, only text where a header should be";
    std::ofstream(garbage, std::ios::binary) << bytes;
    const fs::path tone = dir / "tone.wav";
    ASSERT_TRUE(test::writeAudioFile(tone, 48000, 1, 4800, test::sineGenerator(1000, 48000)));
    // The first file makes the decoder fail to open, the second lets it open and close normally;
    // the descriptor must survive both.
    for (const fs::path& path : {garbage, tone}) {
        SCOPED_TRACE(path.filename().string());
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        {
            // The result lives only in this block, so an opened decoder is already destroyed when
            // the descriptor is examined below.
            auto opened = AA::openAudioFileDescriptor(descriptor);
            EXPECT_EQ(opened.has_value(), path == tone);
        }
        // fcntl with F_GETFD fails on a closed descriptor and has no effect on an open one, which
        // makes it a plain test for being open.
        ASSERT_NE(::fcntl(descriptor, F_GETFD), -1) << "the decoder closed the caller's descriptor";
        char first[4] = {};
        // pread takes its own offset, so the check does not depend on where the decoder left the
        // file position. Comparing the bytes also shows that the number still refers to the same
        // file.
        EXPECT_EQ(::pread(descriptor, first, sizeof first, 0), static_cast<ssize_t>(sizeof first));
        EXPECT_EQ(std::string(first, sizeof first), path == tone ? "RIFF" : bytes.substr(0, 4));
        EXPECT_EQ(::close(descriptor), 0);
    }
    fs::remove_all(dir);
}

// A scratch directory of the test's own.
struct LiveDirectory {
    // The test's name joins the process id, so tests of one run do not share a directory.
    // current_test_info() is null outside a running test, so the object must be created inside a
    // test body.
    fs::path path = fs::temp_directory_path() /
                    ("audio-analyzer-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LiveDirectory() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    ~LiveDirectory() { fs::remove_all(path); }
};

// Binary mode keeps the bytes as they are on disk, which the cutting by offset relies on. A file
// that cannot be opened gives an empty string.
std::string liveBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces whatever the file held, so one path can serve case after case, and the data is written
// out by the time the function returns.
void liveWrite(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The decoder counts the frames present; the header says how many there were meant to be. Each
// format is written whole, then cut at several points, and analysed through the live reader.
TEST(AudioAnalyzerLive, ACutFileIsTruncatedWhateverItsContainer) {
    const LiveDirectory dir;
    struct Format {
        const char* name;
        const char* extension;
        int format;
    };
    const std::vector<Format> formats{
        {"float WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"PCM16 WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"extensible 24-bit WAV", "wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {"RF64", "wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"AIFF", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"24-bit AIFF", "aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"float AIFF-C", "aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    };
    struct Cut {
        const char* name;
        std::function<std::size_t(std::size_t whole)> keep;
    };
    // Each function maps the size of the whole file to the bytes kept. The last cut is the finest:
    // it spoils only the final frame, so 47999 whole frames remain against 48000 stated.
    const std::vector<Cut> cuts{
        {"three quarters", [](std::size_t whole) { return whole * 3 / 4; }},
        {"half", [](std::size_t whole) { return whole / 2; }},
        {"a quarter", [](std::size_t whole) { return whole / 4; }},
        {"one byte short", [](std::size_t whole) { return whole - 1; }},
    };
    AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
    policy.outputRoot = dir.path.string();
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const fs::path whole = dir.path / (std::string("whole.") + format.extension);
        ASSERT_TRUE(test::writeAudioFile(whole, 48000, 2, 48000, test::sineGenerator(440, 48000, 0.5), format.format));
        // The uncut file must pass first, otherwise the reasons found after cutting would prove
        // nothing about the cut.
        const AA::Result full = AA::analyzeFile(whole.string(), policy);
        EXPECT_EQ(full.verification.status, AA::VerificationStatus::pass) << AA::resultJSON(full).dump();
        EXPECT_EQ(full.frameCount, 48000);
        const std::string bytes = liveBytes(whole);
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.name);
            const fs::path cutPath = dir.path / (std::string("cut.") + format.extension);
            liveWrite(cutPath, bytes.substr(0, cut.keep(bytes.size())));
            const AA::Result result = AA::analyzeFile(cutPath.string(), policy);
            // Truncation has to be the only reason: the remaining tone is loud and long enough for
            // the other rules.
            EXPECT_EQ(result.verification.reasons, std::vector<std::string>{"truncated_or_short_data"})
                << AA::resultJSON(result).dump();
            EXPECT_EQ(result.verification.status, AA::VerificationStatus::fail);
            EXPECT_GT(result.frameCount, 0);
            EXPECT_LT(result.frameCount, 48000);
            // The duration follows the frames that are present, not the length the header claims.
            EXPECT_EQ(result.durationSeconds, AA::reported(static_cast<double>(result.frameCount) / 48000));
        }
    }
}

// What a header may hold besides a cut: a chunk after the data, a streaming writer's placeholder size,
// a file cut inside its header.
TEST(AudioAnalyzerLive, HeadersThatAreNotCutFiles) {
    const LiveDirectory dir;
    AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
    policy.outputRoot = dir.path.string();
    const fs::path whole = dir.path / "whole.wav";
    ASSERT_TRUE(test::writeAudioFile(whole, 48000, 1, 48000, test::sineGenerator(440, 48000, 0.5),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string bytes = liveBytes(whole);
    // Finds the data chunk's id; its 4-byte size is at data + 4 and the first sample byte at data
    // + 8.
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);

    std::string trailing = bytes;
    // The length is passed explicitly because the literal contains zero bytes: 4 for the id, 4 for
    // the size, 5 of text and 1 of padding make 14.
    trailing += std::string("LIST\x05\0\0\0hello\0", 14);  // an odd-sized chunk after the data
    std::string streaming = bytes;
    // Sets the size field to its largest 32-bit value, which cannot be the length of this short
    // file. It must be taken as unknown, not as a sign that nearly 4 GiB are missing.
    streaming.replace(data + 4, 4, "\xff\xff\xff\xff");
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> reasons;
        std::int64_t frames;
    };
    // With nothing after the data header, the result is an empty file and not a truncated one,
    // since there is no frame to measure.
    const std::vector<Case> cases{
        {"a chunk after the data", trailing, {}, 48000},
        {"a streaming placeholder: the frames present", streaming, {}, 48000},
        {"cut right after the data chunk's header", bytes.substr(0, data + 8), {"zero_length_file"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path / "case.wav";
        liveWrite(path, c.bytes);
        const AA::Result result = AA::analyzeFile(path.string(), policy);
        EXPECT_EQ(result.verification.reasons, c.reasons) << AA::resultJSON(result).dump();
        EXPECT_EQ(result.frameCount, c.frames);
    }
}

}  // namespace
}  // namespace corvane
