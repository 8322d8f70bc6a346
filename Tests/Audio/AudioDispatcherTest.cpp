// The logic_audio dispatcher below the server: the analysis policy read from parameters, the command
// switch, the answers' error flags and the tool's description.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Audio/Spectral/EQRecommendation.hpp"
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"

namespace corvane {
namespace {

namespace AA = AudioAnalyzer;
using nlohmann::json;

// Each row lists its parameters and the change they should make to the default policy. The whole
// policies are then compared, so a parameter that also altered a second field would fail its row.
TEST(AudioDispatcherPolicy, ParametersFillThePolicy) {
    const AA::AnalysisPolicy defaults = AA::AnalysisPolicy::makeDefault();
    struct Case {
        const char* name;
        json params;
        // Edits a copy of the default in place. An empty body states that the parameters are
        // ignored and the policy stays as makeDefault() gave it.
        std::function<void(AA::AnalysisPolicy&)> expect; // applied to the default
    };
    // The rows pin three rules. Two aliases of one setting must agree: 5 with 6 leaves the
    // default, 5 with 5 gives 5. Text counts as a number only when the whole of it parses, so
    // "2.5" is taken and "2.5s" is not. Values out of range are handled per field: a size limit of
    // 0 or -1 falls back to the default, a silence ratio of 1.7 is clamped to 1, and a minimum
    // duration of -3 is kept.
    const std::vector<Case> cases = {
        {"nothing given", json::object(), [](AA::AnalysisPolicy&) {}},
        {"aliases that disagree leave it absent", {{"min_duration_seconds", 5}, {"minimum_duration_seconds", 6}},
         [](AA::AnalysisPolicy&) {}},
        {"aliases that agree", {{"min_duration_seconds", 5}, {"minimum_duration_seconds", 5}},
         [](AA::AnalysisPolicy& p) { p.minimumDurationSeconds = 5; }},
        {"a numeric text is a number", {{"expected_duration_seconds", "2.5"}},
         [](AA::AnalysisPolicy& p) { p.expectedDurationSeconds = 2.5; }},
        {"trailing text is not", {{"expected_duration_seconds", "2.5s"}}, [](AA::AnalysisPolicy&) {}},
        {"a negative minimum passes through", {{"min_duration_seconds", -3}},
         [](AA::AnalysisPolicy& p) { p.minimumDurationSeconds = -3; }},
        {"size limit 0 keeps the default", {{"max_input_file_size_bytes", 0}}, [](AA::AnalysisPolicy&) {}},
        {"size limit -1 keeps the default", {{"max_input_file_size_bytes", -1}}, [](AA::AnalysisPolicy&) {}},
        {"size limit abc keeps the default", {{"max_input_file_size_bytes", "abc"}}, [](AA::AnalysisPolicy&) {}},
        {"size limit as text", {{"max_input_file_size_bytes", "1024"}},
         [](AA::AnalysisPolicy& p) { p.maximumInputFileSizeBytes = 1024; }},
        {"size limit under its long alias", {{"maximum_input_file_size_bytes", 2048}},
         [](AA::AnalysisPolicy& p) { p.maximumInputFileSizeBytes = 2048; }},
        {"a fractional frame limit keeps the default", {{"max_decoded_frames", 1.5}}, [](AA::AnalysisPolicy&) {}},
        {"integral frame limit", {{"maximum_decoded_frames", 96000.0}},
         [](AA::AnalysisPolicy& p) { p.maximumDecodedFrames = 96000; }},
        {"duration limit", {{"max_input_duration_seconds", 60}},
         [](AA::AnalysisPolicy& p) { p.maximumInputDurationSeconds = 60; }},
        {"duration limit zero keeps the default", {{"max_input_duration_seconds", 0}}, [](AA::AnalysisPolicy&) {}},
        {"near silence above 0 keeps -60", {{"near_silence_dbfs", 3}}, [](AA::AnalysisPolicy&) {}},
        {"near silence 0", {{"near_silence_threshold_dbfs", 0}},
         [](AA::AnalysisPolicy& p) { p.nearSilenceThresholdDbfs = 0; }},
        {"silence ratio lowered to 1", {{"max_silence_ratio", 1.7}}, [](AA::AnalysisPolicy& p) { p.maximumSilenceRatio = 1; }},
        {"silence ratio raised to 0", {{"maximum_silence_ratio", -0.2}},
         [](AA::AnalysisPolicy& p) { p.maximumSilenceRatio = 0; }},
        {"peak limit", {{"max_peak_dbfs", -1}}, [](AA::AnalysisPolicy& p) { p.maximumPeakDbfs = -1; }},
        {"expected rate and channels", {{"expected_sample_rate", 44100}, {"expected_channel_count", "2"}},
         [](AA::AnalysisPolicy& p) {
             // One call mixes both accepted forms, the rate as the number 44100 and the channel
             // count as the text "2". The next row gives 44100.5, which is dropped instead of
             // being rounded to a rate nobody asked for.
             p.expectedSampleRate = 44100;
             p.expectedChannelCount = 2;
         }},
        {"an integer that is a real is not one", {{"expected_sample_rate", 44100.5}}, [](AA::AnalysisPolicy&) {}},
        {"minimum file size aliases that disagree", {{"min_file_size_bytes", 10}, {"minimum_file_size_bytes", 11}},
         [](AA::AnalysisPolicy&) {}},
        {"root keeps its spaces", {{"output_root", "  /Volumes/out  "}},
         [](AA::AnalysisPolicy& p) { p.outputRoot = "  /Volumes/out  "; }},
        {"an empty root is unusable", {{"output_root", " \n"}},
         [](AA::AnalysisPolicy& p) { p.outputRoot = "__invalid_output_root__"; }},
        {"a number root is unusable", {{"output_root", 7}},
         [](AA::AnalysisPolicy& p) { p.outputRoot = "__invalid_output_root__"; }},
        {"an unrelated key does nothing", {{"path", "/x.wav"}}, [](AA::AnalysisPolicy&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per row, since expect writes into it and one row's change must not reach
        // the next.
        AA::AnalysisPolicy expected = defaults;
        c.expect(expected);
        EXPECT_EQ(AudioDispatcher::makeAnalysisPolicy(c.params), expected);
    }
}

// A disk of nothing: every path is missing, and the canonical path is the path itself.
AA::FileSystem emptyDisk(std::vector<std::string>* asked = nullptr) {
    // The lambda holds the caller's pointer by value, so the vector must outlive the returned
    // FileSystem. A null pointer turns recording off. The bool reference is left unwritten, which
    // keeps whatever the caller had put there.
    return {[asked](const std::string& path, bool&) {
                if (asked) asked->push_back(path);
                return false;
            },
            [](const std::string&) -> std::expected<AA::ItemAttributes, std::string> {
                // Attributes are refused as well, so code that asked for them without first
                // checking existence gets an error and not an invented size or type.
                return std::unexpected(std::string("none"));
            },
            [](const std::string& path) { return path; }};
}

// A refused path is still answered with the full analysis document, its reason placed under
// verification, and not with a separate error document. Clients can therefore read path, exists
// and reasons in the same place whatever went wrong.
TEST(AudioDispatcherSwitch, AnalyzeFileAnswersTheDocumentWithItsFlag) {
    struct Case {
        const char* name;
        json params;
        std::string path;
        std::string reason;
        std::string detail;
    };
    // The first four rows reduce to a text that does not start with a slash: a missing path
    // becomes "", three spaces stay untrimmed and the number 42 becomes "42". The last one is
    // absolute, so it is refused for being absent from emptyDisk.
    for (const Case& c : {Case{"no path", json::object(), "", "unsafe_path", "relative paths are rejected"},
                          Case{"empty path", {{"path", ""}}, "", "unsafe_path", "relative paths are rejected"},
                          Case{"three spaces", {{"path", "   "}}, "   ", "unsafe_path", "relative paths are rejected"},
                          Case{"a number", {{"path", 42}}, "42", "unsafe_path", "relative paths are rejected"},
                          Case{"missing", {{"path", "/nowhere/x.wav"}}, "/nowhere/x.wav", "missing_file",
                               "Audio file does not exist."}}) {
        SCOPED_TRACE(c.name);
        const ToolResult result = AudioDispatcher::audioDispatch("analyze_file", c.params, emptyDisk());
        EXPECT_TRUE(result.isError);
        const json body = json::parse(result.text);
        EXPECT_EQ(body["schema"], "corvane_audio_analysis.v1");
        EXPECT_EQ(body["path"], c.path);
        // Compared as a whole array, so a second reason beside the expected one would fail the
        // row.
        EXPECT_EQ(body["verification"]["reasons"], json::array({c.reason}));
        EXPECT_EQ(body["verification"]["detail"], c.detail);
        EXPECT_EQ(body["exists"], false);
        // The text and the structured content must hold the same document, because a client may
        // read either one.
        EXPECT_EQ(*result.structuredContent, body);
    }
}

// Matching is exact. A capital letter, a trailing space, a shortened name and an empty command are
// each refused instead of being mapped to the nearest command.
TEST(AudioDispatcherSwitch, UnknownCommands) {
    // Taken by value because the list holds character pointers: a std::string is built for each
    // pass, and the concatenation below needs one.
    for (const std::string command : {"Analyze_file", "analyze_file ", "analyze", ""}) {
        SCOPED_TRACE(command);
        const ToolResult result = AudioDispatcher::audioDispatch(command, json::object(), emptyDisk());
        EXPECT_TRUE(result.isError);
        const json body = json::parse(result.text);
        EXPECT_EQ(body["error"], "unhandled_registered_command");
        // The command is echoed unaltered, so the empty one yields "Unknown audio command: .
        // Available: ..." with nothing between the colon's space and the full stop.
        EXPECT_EQ(body["hint"], "Unknown audio command: " + command +
                                    ". Available: analyze_file, analyze_spectrum, recommend_eq, compare_spectra");
        EXPECT_EQ(body["tool"], "logic_audio");
        EXPECT_EQ(body["command"], command);
        EXPECT_EQ(body["state"], "C");
    }
    // A std::set compares the names without regard to order. The order a client sees is the one in
    // the hint, where recommend_eq comes before compare_spectra.
    EXPECT_EQ(AudioDispatcher::commandNames(),
              (std::set<std::string>{"analyze_file", "analyze_spectrum", "compare_spectra", "recommend_eq"}));
}

// Refusals decided from the parameters alone: nothing on the disk is looked at.
TEST(AudioDispatcherSpectral, ParameterRefusals) {
    // Shared by the rows for a one-point curve and a null curve. The comparison is exact, down to
    // the way the limits are printed, such as 20.0...20000.0.
    const std::string curveMessage =
        "target_curve requires 2...60 ascending unique {center_hz, energy_dbfs} numeric points; frequencies must be "
        "within 20.0...20000.0 Hz and energies within -80.0...0 dBFS";
    struct Case {
        const char* name;
        std::string command;
        json params;
        std::string hint;
    };
    // The third row has neither a path nor a valid curve and expects the curve message, which
    // fixes the order: the curve is checked before the path. A target_curve of null counts as
    // given and wrong, not as absent. For minimum_level, true is not accepted as 1, and "0.3dB" is
    // not cut down to 0.3.
    const std::vector<Case> cases = {
        {"no path", "analyze_spectrum", json::object(), "analyze_spectrum requires non-empty string 'path'"},
        {"a blank path", "recommend_eq", {{"path", " \n"}}, "recommend_eq requires non-empty string 'path'"},
        {"a one-point curve without a path", "analyze_spectrum",
         {{"target_curve", {{{"center_hz", 100}, {"energy_dbfs", -20}}}}}, curveMessage},
        {"a null curve", "analyze_spectrum", {{"path", "/x.wav"}, {"target_curve", nullptr}}, curveMessage},
        {"no after path", "compare_spectra", {{"before_path", "/x.wav"}},
         "compare_spectra requires non-empty strings 'before_path' and 'after_path'"},
        {"a mode in another case", "compare_spectra",
         {{"before_path", "/x.wav"}, {"after_path", "/y.wav"}, {"comparison_mode", "Absolute"}},
         "compare_spectra 'comparison_mode' must be 'absolute' or 'spectral_shape'"},
        {"a mode that is a number", "compare_spectra",
         {{"before_path", "/x.wav"}, {"after_path", "/y.wav"}, {"comparison_mode", 1}},
         "compare_spectra 'comparison_mode' must be 'absolute' or 'spectral_shape'"},
        {"a level that is text", "recommend_eq", {{"path", "/x.wav"}, {"minimum_level", "abc"}},
         "recommend_eq 'minimum_level' must be a finite number"},
        {"a level that is a boolean", "recommend_eq", {{"path", "/x.wav"}, {"minimum_level", true}},
         "recommend_eq 'minimum_level' must be a finite number"},
        {"a level with trailing text", "recommend_eq", {{"path", "/x.wav"}, {"minimum_level", "0.3dB"}},
         "recommend_eq 'minimum_level' must be a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a lookup made by one row cannot be blamed on another.
        std::vector<std::string> asked;
        const ToolResult result = AudioDispatcher::audioDispatch(c.command, c.params, emptyDisk(&asked));
        EXPECT_TRUE(result.isError);
        const json body = json::parse(result.text);
        EXPECT_EQ(body["error"], "invalid_params");
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["operation"], "audio." + c.command);
        EXPECT_EQ(body["write_attempted"], false);
        // emptyDisk records a path when its existence is asked about, so an empty list shows that
        // the refusal came before that lookup.
        EXPECT_TRUE(asked.empty());
    }
}

// Builds the refusal directly, without a command. Comparing the complete object means that an
// added or dropped key fails the test, while key order does not matter.
TEST(AudioDispatcherSwitch, InvalidParamsDocument) {
    const ToolResult result = AudioDispatcher::invalidParamsResult("path must be a string", "audio.analyze_spectrum");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(json::parse(result.text), (json{{"error", "invalid_params"},
                                              {"hint", "path must be a string"},
                                              {"operation", "audio.analyze_spectrum"},
                                              {"state", "C"},
                                              {"success", false},
                                              {"write_attempted", false}}));
}

// The phrase checks and the digest work together: the digest notices a change of a single byte,
// and the phrases help to tell which part of the text moved.
TEST(AudioDispatcherDescription, NamesTheGridsBandCount) {
    const ToolDefinition& definition = AudioDispatcher::buildToolDescription();
    EXPECT_EQ(definition.name, "logic_audio");
    const std::string& text = definition.description;
    EXPECT_TRUE(text.starts_with("Read-only audio artifact analysis for post-bounce/export verification. Commands: "
                                 "analyze_file, analyze_spectrum, recommend_eq, compare_spectra."));
    EXPECT_NE(text.find("not EQ gains, with 2 through the shipped grid's band count (60) ascending unique points"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("Returns analysis/recommendation JSON and never mutates files or Logic Pro."));
    std::size_t dashes = 0;
    // In UTF-8 this character takes three bytes, and the search resumes one byte further on. That
    // lands inside the character just found, where no match can start, so none is counted twice.
    for (std::size_t at = text.find("\u2014"); at != std::string::npos; at = text.find("\u2014", at + 1)) ++dashes;
    EXPECT_EQ(dashes, 3u);
    // The whole text, byte for byte: its digest.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        static const char* digits = "0123456789abcdef";
        // The high four bits come first, as in the usual hex notation: the byte 0x19 adds '1' and
        // then '9', the first two digits of the digest below.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    // A deliberate edit of the description needs a new digest here and usually a new size on the
    // next line.
    EXPECT_EQ(hex, "19c29e8f2332cda7eab35b02cddeccb016ad8eb39452b100be599808dff099c1");
    EXPECT_EQ(text.size(), 3467u);
    EXPECT_EQ((*definition.inputSchema)["properties"]["command"]["description"], "Audio command to execute");
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// Over the size limit nothing is hashed or decoded: the handler's own incomplete result.
TEST(AudioDispatcherSpectral, OversizedInputIsNeverRead) {
    corvane::testing::TempDirectory dir;
    const auto path = dir.path() / "tone.wav";
    // 48000 mono frames of 32-bit float hold 192000 bytes of samples. That is far above the limit
    // of 1000 set next and below the 1'000'000 used later, so one file serves both halves of the
    // test.
    ASSERT_TRUE(test::writeAudioFile(path, 48000, 1, 48000, test::sineGenerator(2039.0625, 48000)));
    AA::AnalysisPolicy policy = AA::AnalysisPolicy::makeDefault();
    policy.maximumInputFileSizeBytes = 1000;
    std::vector<std::string> seen;
    // The hook refers to the local vector seen, so it is replaced by an empty one straight after
    // the call, before any ASSERT can leave the function and destroy the vector.
    AudioDispatcher::setDecodeHook([&](const std::string& at, std::int64_t) { seen.push_back(at); });
    const auto held = AudioDispatcher::analyzeHeldFile(path.string(), policy, AA::liveFileSystem(), "audio.recommend_eq");
    AudioDispatcher::setDecodeHook({});
    // Exceeding the limit is not a failure of the call: a value comes back, marked incomplete and
    // carrying its reason.
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->complete);
    EXPECT_EQ(held->partialReason, "input_too_large");
    EXPECT_EQ(held->artifactFingerprint, "");
    // The last argument of analyzeHeldFile comes back as the reference, even though no sample was
    // analysed.
    EXPECT_EQ(held->analysisRef, "audio.recommend_eq");
    EXPECT_EQ(held->sampleRate, 0);
    EXPECT_TRUE(held->bands.empty());
    EXPECT_TRUE(seen.empty()); // nothing decoded
    // The incomplete result is passed on to show that recommendEQ declines it with a reason of its
    // own and does not give advice based on empty bands.
    const auto outcome = recommendEQ(*held, 0.6);
    const auto* declined = std::get_if<EQRecommendationOutcome::Declined>(&outcome.value);
    // get_if gives null when the outcome holds another alternative, so the test has to stop here
    // before reading the reason.
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->reason, "analysis_incomplete");
    // Within the limit the same file is decoded, chunk by chunk, and fingerprinted.
    policy.maximumInputFileSizeBytes = 1'000'000;
    // seen was checked to be empty above, so what it holds after this call comes from the second
    // analysis.
    AudioDispatcher::setDecodeHook([&](const std::string& at, std::int64_t) { seen.push_back(at); });
    const auto analysed = AudioDispatcher::analyzeHeldFile(path.string(), policy, AA::liveFileSystem(), "r");
    AudioDispatcher::setDecodeHook({});
    ASSERT_TRUE(analysed.has_value());
    EXPECT_TRUE(analysed->complete);
    EXPECT_TRUE(analysed->artifactFingerprint.starts_with("sha256:"));
    EXPECT_FALSE(seen.empty());
}

} // namespace
} // namespace corvane
