// logic_audio through the built test executable serving its full tool set: the tool's listed
// description, analyze_file over generated files on disk (each answer's document and error flag), the
// unknown and not yet built commands, and the files left exactly as they were.

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Every file below the directory with its bytes' digest: what the calls must leave unchanged.
std::map<std::string, std::string> audioServeListing(const fs::path& dir) {
    std::map<std::string, std::string> listing;
    // The iterator does not descend into linked directories by default, so a link appears as one
    // entry and its target's files are listed once, under their real path.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // This value also stays for whatever is neither a regular file nor a link. A FIFO is
        // therefore listed without being opened, which would block while nobody writes to it.
        std::string digest = "dir";
        // is_regular_file follows links, so the second test is needed to send a link to a file
        // into the branch below instead of hashing its target.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            const std::string bytes = corvane::test::slurp(entry.path());
            unsigned char sum[SHA256_DIGEST_LENGTH];
            ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
            // The digest is kept as raw bytes, not hex. They may include zeros, so the length is
            // passed explicitly; without it the copy would end at the first zero.
            digest.assign(reinterpret_cast<const char*>(sum), sizeof sum);
        } else if (entry.is_symlink()) {
            // Stores where the link points, so that redirecting it shows up even if the new target
            // has the same content.
            digest = "link:" + fs::read_symlink(entry.path()).string();
        }
        // With the full path as key, an added, removed or renamed entry makes two listings differ
        // just as changed bytes do.
        listing[entry.path().string()] = digest;
    }
    return listing;
}

// Serve is given home, while the audio files live in disk. Keeping the two apart means that
// whatever appears under home does not disturb the listings of disk. GoogleTest builds a new
// fixture for each test, so no files carry over.
struct AudioServed : ::testing::Test {
    corvane::testing::TempDirectory home;
    corvane::testing::TempDirectory disk;
    // Only joins the name to the directory; nothing is created or checked.
    fs::path at(const std::string& name) const { return disk.path() / name; }
};

// Reads the description through a tools/list request, as a client would get it, and checks its
// start, one middle phrase and its end. The dispatcher's own test covers the exact bytes.
TEST_F(AudioServed, ToolsListCarriesTheDescription) {
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto list = serve.request("tools/list", json::object());
    ASSERT_TRUE(list && list->contains("result"));
    std::optional<std::string> description;
    for (const auto& tool : (*list)["result"]["tools"]) {
        // description stays absent if no listed tool has this name, and the ASSERT after the loop
        // then reports it before the value is used.
        if (tool["name"] == "logic_audio") description = tool["description"];
    }
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->starts_with("Read-only audio artifact analysis for post-bounce/export verification."));
    EXPECT_NE(description->find("with 2 through the shipped grid's band count (60) ascending unique points"),
              std::string::npos);
    EXPECT_TRUE(description->ends_with("never mutates files or Logic Pro."));
    serve.finish();
}

// A single server session answers all the rows in turn, so an answer that depended on an earlier
// refusal would show up here too. The listings taken before and after prove the files unchanged.
TEST_F(AudioServed, AnalyzeFileAnswersEachFileWithItsDocumentAndFlag) {
    using corvane::test::writeAudioFile;
    // Samples alternating between 1 and -1 have a peak of 1 and an RMS of 1, and 20·log10(1) is 0.
    // Both levels can therefore be compared with 0.0 exactly, without a tolerance.
    ASSERT_TRUE(writeAudioFile(at("square.wav"), 48000, 1, 48000,
                               [](std::int64_t i, int) { return i % 2 == 0 ? 1.0 : -1.0; }));
    ASSERT_TRUE(writeAudioFile(at("silence.wav"), 48000, 2, 96000, corvane::test::silenceGenerator()));
    std::ofstream(at("notes.txt")) << "text";
    // The name passes the check on the extension, so the refusal has to come from the decoder.
    // notes.txt above is the opposite case, refused by its extension.
    std::ofstream(at("claims.wav")) << "this is text, not a RIFF header, whatever the name says";
    // Named like an audio file so that the answer must rest on its being a directory and not on
    // its extension.
    fs::create_directories(at("folder.wav"));
    fs::create_directories(at("sub"));
    fs::create_directories(at("real"));
    ASSERT_TRUE(writeAudioFile(at("real/inside.wav"), 48000, 1, 4800, corvane::test::sineGenerator(441, 48000, 0.5)));
    // linked/inside.wav and real/inside.wav are one file under two paths. The rows use this to
    // show that the resolved path is the one compared with output_root and the one reported.
    fs::create_directory_symlink(at("real"), at("linked"));
    // Nothing writes to this pipe, so a plain open for reading would wait and the call would hang
    // instead of returning its reason.
    ASSERT_EQ(::mkfifo(at("pipe.wav").c_str(), 0600), 0);
    const std::string square = at("square.wav").string();
    // Measured rather than written as a constant because the header's length is up to libsndfile;
    // the text about the exceeded size limit quotes the number.
    const auto squareSize = static_cast<std::int64_t>(fs::file_size(square));
    // Taken once the setup is complete, since a file created later would count as a change.
    const auto before = audioServeListing(disk.path());

    struct Case {
        const char* name;
        json params;
        bool isError;
        std::vector<std::string> reasons;
        // For detail and exists, an absent value means that the row makes no claim about that key.
        // It does not mean that the key must be missing from the answer.
        std::optional<std::string> detail;
        std::optional<bool> exists;
        // May be left empty, and is tested before use because calling an empty std::function
        // throws.
        std::function<void(const json&)> more;
    };
    // The unsafe_path rows expect exists to be false even where square.wav is the file asked for:
    // a path that is refused is not reported as present. A directory, a FIFO or a file over the
    // size limit is reported as existing, because those are refused for what was found there.
    const std::vector<Case> cases = {
        {"a full-scale square passes", {{"path", square}}, false, {}, std::nullopt, true,
         [](const json& body) {
             EXPECT_EQ(body["verification"]["status"], "pass");
             EXPECT_EQ(body["peak_dbfs"], 0.0);
             EXPECT_EQ(body["rms_dbfs"], 0.0);
             // Equal to the RMS level, as loudness_method says: the value is an estimate taken
             // from the RMS.
             EXPECT_EQ(body["loudness_estimate_lufs"], 0.0);
             EXPECT_EQ(body["loudness_method"], "rms_estimate");
             EXPECT_EQ(body["sample_rate"], 48000);
             EXPECT_EQ(body["frame_count"], 48000);
             EXPECT_EQ(body["duration_seconds"], 1.0);
             EXPECT_FALSE(body.contains("true_peak_dbfs"));
             // Tested with contains because body is const, and operator[] on a const json object
             // requires the key to exist.
             EXPECT_FALSE(body["verification"].contains("detail"));
         }},
        {"digital silence fails as near silent", {{"path", at("silence.wav").string()}}, true, {"near_silent_output"},
         std::nullopt, true,
         [](const json& body) {
             // The logarithm of zero is not finite and JSON has no way to write it, so digital
             // silence is reported with the finite level -120.0.
             EXPECT_EQ(body["rms_dbfs"], -120.0);
             EXPECT_EQ(body["peak_dbfs"], -120.0);
             EXPECT_EQ(body["silence_ratio"], 1.0);
             EXPECT_EQ(body["channel_count"], 2);
         }},
        {"a relative path", {{"path", "x.wav"}}, true, {"unsafe_path"}, "relative paths are rejected", false,
         [](const json& body) { EXPECT_EQ(body["path"], "x.wav"); }},
        {"no path at all", json::object(), true, {"unsafe_path"}, "relative paths are rejected", false, {}},
        {"a traversal", {{"path", "/tmp/a/../b.wav"}}, true, {"unsafe_path"}, "path traversal components are rejected",
         false, {}},
        {"a missing file", {{"path", at("gone.wav").string()}}, true, {"missing_file"}, "Audio file does not exist.",
         false, {}},
        {"a directory", {{"path", at("folder.wav").string()}}, true, {"directory_path"},
         "Path resolves to a directory, not an audio file.", true, {}},
        {"a text file", {{"path", at("notes.txt").string()}}, true, {"unsupported_format"},
         "Unsupported audio format: txt.", true, [](const json& body) { EXPECT_EQ(body["format"], "txt"); }},
        {"a size limit given as text", {{"path", square}, {"max_input_file_size_bytes", "1024"}}, true,
         {"analysis_limit_exceeded"},
         "Audio file size " + std::to_string(squareSize) + " bytes exceeds maximum 1024 bytes", true, {}},
        {"another sample rate expected: the measurements stay", {{"path", square}, {"expected_sample_rate", 44100}},
         true, {"sample_rate_mismatch"}, std::nullopt, true,
         [](const json& body) {
             // A mismatch fails the verification but leaves the measurements in place: the rate
             // reported is the file's own 48000 and not the expected 44100.
             EXPECT_EQ(body["sample_rate"], 48000);
             EXPECT_EQ(body["peak_dbfs"], 0.0);
             EXPECT_EQ(body["loudness_method"], "rms_estimate");
         }},
        {"the filesystem root as output root", {{"path", square}, {"output_root", "/"}}, true, {"unsafe_path"},
         "output_root must not be the filesystem root", false, {}},
        {"a file outside the output root", {{"path", square}, {"output_root", at("sub").string()}}, true,
         {"unsafe_path"}, "resolved file path escapes output_root", false, {}},
        {"an output root that is a number", {{"path", square}, {"output_root", 7}}, true, {"unsafe_path"},
         "output_root must be absolute", false, {}},
        {"a file inside the output root, given with spaces", {{"path", square}, {"output_root", "  " + disk.path().string() + "  "}},
         false, {}, std::nullopt, true, {}},
        {"a path through a linked directory escapes the root it names",
         {{"path", at("linked/inside.wav").string()}, {"output_root", at("linked").string()}}, true, {"unsafe_path"},
         "resolved file path escapes output_root", false, {}},
        {"the linked file itself, without a root, reports its resolved path", {{"path", at("linked/inside.wav").string()}},
         false, {}, std::nullopt, true,
         [&](const json& body) { EXPECT_EQ(body["path"], fs::canonical(at("real/inside.wav")).string()); }},
        {"text bytes in a .wav never pass", {{"path", at("claims.wav").string()}}, true, {"decoder_error"},
         std::nullopt, true, [](const json& body) { EXPECT_EQ(body["format"], "wav"); }},
        {"a FIFO is never opened", {{"path", at("pipe.wav").string()}}, true, {"special_file"},
         "non-regular file (fifo/device/socket) rejected", true, {}},
    };
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = serve.call("logic_audio", "analyze_file", c.params);
        // The answer may be absent, and the lines below dereference it, so the test ends here in
        // that case.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->isError, c.isError) << answer->text;
        const json& body = answer->body;
        EXPECT_EQ(body["schema"], "corvane_audio_analysis.v1") << answer->text;
        // An empty vector converts to an empty JSON array and not to null, so a passing row
        // requires the reasons key to hold [].
        EXPECT_EQ(body["verification"]["reasons"], json(c.reasons)) << answer->text;
        // Ties the status to the reasons: it is "pass" exactly when the row expects none.
        EXPECT_EQ(body["verification"]["status"], c.reasons.empty() ? "pass" : "fail");
        if (c.detail) {
            EXPECT_EQ(body["verification"]["detail"], *c.detail) << answer->text;
        }
        if (c.exists) {
            EXPECT_EQ(body["exists"], *c.exists);
        }
        if (c.more) c.more(body);
    }
    // A key the operation does not take is refused by the server before the dispatcher.
    auto extra = serve.call("logic_audio", "analyze_file", {{"path", square}, {"bogus", 1}});
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->isError);
    // The refusal is an error document with its own error key, unlike the analysis documents that
    // the rows above receive.
    EXPECT_EQ(extra->body["error"], "invalid_params") << extra->text;
    serve.finish();
    // Compared after the session has been finished, so that a change made while it was ending
    // would count as well.
    EXPECT_EQ(audioServeListing(disk.path()), before);
}

// A bounce cut short and a loud file with NaN samples, as a client asks about them: neither verifies,
// and the NaN file's levels are the finite samples'. The spectral commands give the same reasons.
TEST_F(AudioServed, CutShortAndNonFiniteFilesDoNotVerify) {
    using corvane::test::writeAudioFile;
    // Writes a complete file, keeps the first half of its bytes under the requested name and
    // removes the original. The header survives and still announces the full length, which is what
    // makes the shortage detectable. The check inside is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    const auto cutInHalf = [&](const std::string& name, int format) {
        const fs::path whole = at("whole-" + name);
        EXPECT_TRUE(writeAudioFile(whole, 48000, 2, 48000, corvane::test::sineGenerator(440, 48000, 0.5), format));
        const std::string bytes = corvane::test::slurp(whole);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(at(name), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        fs::remove(whole);
        return at(name).string();
    };
    const std::string wav = cutInHalf("half.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string aiff = cutInHalf("half.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    const auto sine = corvane::test::sineGenerator(441, 48000, 1.0);
    // Frames 7, 107, 207 and so on become NaN, 480 of the 48000. The rest is a full-scale sine, so
    // the file is clearly not silent and non_finite_input has to be its one reason.
    ASSERT_TRUE(writeAudioFile(at("nan.wav"), 48000, 1, 48000, [&](std::int64_t i, int c) {
        return i % 100 == 7 ? std::nan("") : sine(i, c);
    }));
    const auto before = audioServeListing(disk.path());

    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // reasons is what analyze_file gives; spectral is the partialReason of analyze_spectrum. For
    // the cut files the two commands use different words for the same fact.
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> reasons;
        std::string spectral;
    };
    const std::vector<Case> cases{
        {"a PCM16 WAV cut in half", wav, {"truncated_or_short_data"}, "decode_truncated"},
        {"a 24-bit AIFF cut in half", aiff, {"truncated_or_short_data"}, "decode_truncated"},
        {"a loud sine with NaN samples", at("nan.wav").string(), {"non_finite_input"}, "non_finite_input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = serve.call("logic_audio", "analyze_file", {{"path", c.path}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError) << answer->text;
        EXPECT_EQ(answer->body["verification"]["status"], "fail") << answer->text;
        EXPECT_EQ(answer->body["verification"]["reasons"], json(c.reasons)) << answer->text;
        // A sine of amplitude 0.5 has an RMS of 0.5/√2, about -9.03 dBFS, just above this bound.
        // The NaN file lies well above it at about -3.01. The samples that could be read are thus
        // measured even though the file fails.
        EXPECT_GT(answer->body["rms_dbfs"].get<double>(), -9.1) << answer->text;
        // Half of the data leaves about 24000 of the 48000 frames in both formats, so the bound
        // shows that the surviving part was decoded and not given up at the first problem.
        EXPECT_GT(answer->body["frame_count"].get<std::int64_t>(), 20000);
        auto spectrum = serve.call("logic_audio", "analyze_spectrum", {{"path", c.path}});
        ASSERT_TRUE(spectrum);
        // Here the spectral command answers with an analysis marked incomplete, and partialReason
        // says why.
        EXPECT_EQ(spectrum->body["complete"], false) << spectrum->text;
        EXPECT_EQ(spectrum->body["partialReason"], c.spectral) << spectrum->text;
    }
    auto loud = serve.call("logic_audio", "analyze_file", {{"path", at("nan.wav").string()}});
    ASSERT_TRUE(loud);
    // 20·log10(1/√2) is -3.01, the level of the sine alone. Counting the 480 NaN samples as zeros
    // would lower the mean square by one per cent and the level by about 0.04 dB, outside the
    // tolerance.
    EXPECT_NEAR(loud->body["rms_dbfs"].get<double>(), -3.01, 0.01) << loud->text;
    // The NaN frames still count as frames, although they are left out of the level.
    EXPECT_EQ(loud->body["frame_count"], 48000);
    serve.finish();
    EXPECT_EQ(audioServeListing(disk.path()), before);
}

// A file no decoder recognises is one failure whichever command reads it: the file analysis and the
// spectral commands name the same decoder text, never an empty file on one side.
TEST_F(AudioServed, AFileNoDecoderRecognisesIsOneDecoderFailureForEveryCommand) {
    // A fixed seed gives the same bytes on each run. The generator is shared by the three files,
    // so their contents differ from one another.
    std::mt19937 random(7);
    for (const char* name : {"noise.mp3", "noise.wav", "noise.aiff"}) {
        std::string bytes(20000, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xff);
        bytes[0] = 'x'; // no container's magic by chance
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    const auto before = audioServeListing(disk.path());
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // The three extensions are accepted ones, so the expected reason is decoder_error and not
    // unsupported_format.
    for (const char* name : {"noise.mp3", "noise.wav", "noise.aiff"}) {
        SCOPED_TRACE(name);
        auto file = serve.call("logic_audio", "analyze_file", {{"path", at(name).string()}});
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isError) << file->text;
        EXPECT_EQ(file->body["verification"]["reasons"], json::array({"decoder_error"})) << file->text;
        // value() returns the empty string when the key is missing, so a missing detail fails the
        // next check instead of throwing. The text is taken from this answer rather than written
        // here, and then serves as the expected text for the spectral commands below.
        const std::string detail = file->body["verification"].value("detail", "");
        EXPECT_FALSE(detail.empty()) << file->text;
        for (const char* command : {"analyze_spectrum", "recommend_eq"}) {
            auto spectral = serve.call("logic_audio", command, {{"path", at(name).string()}});
            ASSERT_TRUE(spectral);
            EXPECT_TRUE(spectral->isError) << spectral->text;
            EXPECT_EQ(spectral->body["analysis_error"], "decode") << spectral->text;
            // The hint must repeat the detail of analyze_file word for word after its fixed
            // prefix, which is what makes it one failure and not two similar ones.
            EXPECT_EQ(spectral->body["hint"], "Spectral analysis failed: " + detail) << spectral->text;
        }
    }
    serve.finish();
    EXPECT_EQ(audioServeListing(disk.path()), before);
}

// The canonical path of a link whose target's name is not UTF-8 cannot be written as JSON: the encoder's
// own text is answered, and it must carry the error flag, even for a file that measured as a pass.
TEST_F(AudioServed, AnUnencodableDocumentIsAnError) {
    // The byte 0xff does not occur in valid UTF-8, so this name cannot be put into a JSON string
    // as it stands.
    const fs::path strange = disk.path() / std::string("\xff\xfe.wav");
    // Samples of ±0.5 give a level of about -6 dBFS, far from silence, so the error expected below
    // is not owed to the audio. If the disk refuses the name, writeAudioFile returns false and the
    // test stops here.
    ASSERT_TRUE(corvane::test::writeAudioFile(strange, 48000, 1, 48000,
                                              [](std::int64_t i, int) { return i % 2 == 0 ? 0.5 : -0.5; }));
    // The request names the link, whose own path is plain text. The unusable name enters only when
    // the server resolves the link.
    fs::create_symlink(strange, at("plain.wav"));
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.call("logic_audio", "analyze_file", {{"path", at("plain.wav").string()}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError) << answer->text;
    // value() throws on anything but an object, so the type is settled first.
    ASSERT_TRUE(answer->body.is_object()) << answer->text;
    const std::string error = answer->body.value("error", "");
    EXPECT_TRUE(error.starts_with("Failed to encode ") || error.starts_with("UTF-8 decode failed for ")) << answer->text;
    // The failed encoding replaces the document completely; no part of the analysis is sent beside
    // the error.
    EXPECT_FALSE(answer->body.contains("schema"));
    serve.finish();
}

// Sends a command that the dispatcher would answer with "unhandled_registered_command" and expects
// "invalid_params" instead, which shows that the refusal came from the server's own table.
TEST_F(AudioServed, CommandsDifferingInCaseAreNotTheTools) {
    // The file is valid, so the letter case of the command is the one thing left to refuse.
    ASSERT_TRUE(corvane::test::writeAudioFile(at("tone.wav"), 48000, 1, 48000,
                                              corvane::test::sineGenerator(2039.0625, 48000)));
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    // The server matches the command against the operation table before the dispatcher sees it, and
    // the match is case-sensitive: a command that differs only in letter case is not the tool's.
    auto cased = serve.call("logic_audio", "Analyze_file", {{"path", at("tone.wav").string()}});
    ASSERT_TRUE(cased);
    EXPECT_TRUE(cased->isError);
    EXPECT_EQ(cased->body["error"], "invalid_params") << cased->text;
    EXPECT_EQ(cased->body["hint"], "Command 'Analyze_file' is not registered for MCP tool 'logic_audio'");
    EXPECT_EQ(cased->body["tool"], "logic_audio");
    serve.finish();
}

} // namespace

namespace {

// A small file of each kind the commands once told apart, and what every command answers for it: one
// reason for one file, and the size the file analysis learnt. Failure rows name the code and detail
// the spectral failure document repeats; truncated rows fail the file analysis and leave the spectra
// incomplete.
TEST_F(AudioServed, EachFileHasOneReasonFromEveryCommand) {
    using corvane::test::writeAudioFile;
    // Copies of this generator share their random engines through a shared_ptr, so each file
    // written with it continues the sequence where the last one stopped.
    const auto noise = corvane::test::noiseGenerator(2);
    const auto cutInHalf = [&](const std::string& name, int format) {
        const fs::path whole = at("whole-" + name);
        EXPECT_TRUE(writeAudioFile(whole, 48000, 2, 48000, noise, format));
        const std::string bytes = corvane::test::slurp(whole);
        std::ofstream(at(name), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        fs::remove(whole);
    };
    // The big-endian flag makes libsndfile write the RIFX form of WAV, which the ASSERT below
    // confirms. Without that check the row could quietly test an ordinary RIFF file.
    cutInHalf("half-rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG);
    cutInHalf("half-w64.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16);
    ASSERT_EQ(corvane::test::slurp(at("half-rifx.wav")).substr(0, 4), "RIFX");
    // Two seconds of audio whose COMM chunk says it holds no frames.
    ASSERT_TRUE(writeAudioFile(at("comm-zero.aiff"), 48000, 1, 96000, corvane::test::noiseGenerator(1),
                               SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    {
        // The whole file is read, changed in memory and written back over itself, so its size and
        // its audio data stay as they were.
        std::string bytes = corvane::test::slurp(at("comm-zero.aiff"));
        const std::size_t comm = bytes.find("COMM");
        ASSERT_NE(comm, std::string::npos);
        // In an AIFF the COMM chunk starts with four bytes of name, four of size and two of
        // channel count, so the 32-bit frame count begins ten bytes in. Setting it to zero
        // contradicts the two seconds of samples that follow.
        bytes.replace(comm + 10, 4, std::string(4, '\0'));
        std::ofstream(at("comm-zero.aiff"), std::ios::binary) << bytes;
    }
    // Opening the stream for writing creates the file; nothing is written, so its size is zero.
    std::ofstream(at("empty.wav"), std::ios::binary).flush();
    // With zero frames the writing loop does not run and the file is just its header: 12 bytes of
    // RIFF header, 24 of format chunk and 8 of data chunk header, 44 in total. The next line
    // checks this because the table states the size as a constant.
    ASSERT_TRUE(writeAudioFile(at("header-only.wav"), 48000, 2, 0, noise, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(fs::file_size(at("header-only.wav")), 44u);
    ASSERT_EQ(::mkfifo(at("pipe.wav").c_str(), 0600), 0);
    // One 'x' and 41 further bytes make the 42 that the row expects as file_size_bytes.
    std::ofstream(at("junk.wav"), std::ios::binary) << "x" + std::string(41, '\x5a');
    // Used as the second input of compare_spectra, so that a failure there can be put down to the
    // file under test.
    ASSERT_TRUE(writeAudioFile(at("good.wav"), 48000, 2, 48000, noise));

    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    struct Case {
        const char* name;
        std::string file;
        std::string reason;             // of the file analysis
        // Three cases: absent means that the spectral commands return an incomplete analysis, a
        // text means that they fail with exactly that text, and an empty string means that they
        // fail with whatever detail analyze_file gave.
        std::optional<std::string> detail; // its text, when the spectral commands fail with it too
        std::int64_t size;
        std::string spectral;           // the spectral failure code, or the incomplete analysis's reason
    };
    // The sizes of the first three files are read from disk since they depend on the written
    // headers. The others are known beforehand: 0, 44 and 42 bytes, and 0 for the FIFO.
    const std::vector<Case> cases{
        {"a RIFX WAV cut in half", "half-rifx.wav", "truncated_or_short_data", std::nullopt,
         static_cast<std::int64_t>(fs::file_size(at("half-rifx.wav"))), "decode_truncated"},
        {"a Wave64 file cut in half", "half-w64.wav", "truncated_or_short_data", std::nullopt,
         static_cast<std::int64_t>(fs::file_size(at("half-w64.wav"))), "decode_truncated"},
        {"an AIFF whose COMM says 0 frames", "comm-zero.aiff", "truncated_or_short_data", std::nullopt,
         static_cast<std::int64_t>(fs::file_size(at("comm-zero.aiff"))), "decode_truncated"},
        {"a WAV of no bytes", "empty.wav", "zero_length_file", "Audio file has zero bytes.", 0, "zero_length_file"},
        {"a header-only WAV", "header-only.wav", "zero_length_file", "Audio file holds no audio frames.", 44,
         "zero_length_file"},
        {"a FIFO", "pipe.wav", "special_file", "non-regular file (fifo/device/socket) rejected", 0, "special_file"},
        {"42 bytes no decoder reads", "junk.wav", "decoder_error", "", 42, "decode"},
    };
    // Meets the rules for a target curve with the smallest number of points, two, in ascending
    // order and with energies between -80 and 0. A refusal below is therefore owed to the file and
    // not to the curve.
    const json curve = json::array({{{"center_hz", 100.0}, {"energy_dbfs", -30.0}},
                                    {{"center_hz", 1000.0}, {"energy_dbfs", -30.0}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = at(c.file).string();
        auto file = serve.call("logic_audio", "analyze_file", {{"path", path}});
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isError) << file->text;
        // Looks at the first reason only, so a file may carry further ones after it.
        EXPECT_EQ(file->body["verification"]["reasons"][0], c.reason) << file->text;
        EXPECT_EQ(file->body["file_size_bytes"], c.size) << file->text;
        // Whether the row has a detail decides which of the two groups of checks below applies.
        const bool failure = c.detail.has_value();
        std::string detail = c.detail.value_or("");
        // For the bytes that no decoder reads, the text is taken from the answer itself. It must
        // not be empty, or the comparison with the spectral hints would prove little.
        if (failure && detail.empty()) {
            detail = file->body["verification"].value("detail", "");
            EXPECT_FALSE(detail.empty()) << file->text;
        }
        if (failure) {
            EXPECT_EQ(file->body["verification"]["detail"], detail) << file->text;
        }

        auto spectrum = serve.call("logic_audio", "analyze_spectrum", {{"path", path}});
        // The same command with a curve takes another route: it answers an incomplete file with a
        // refusal in hint, where the call without a curve returns the partial analysis itself.
        auto held = serve.call("logic_audio", "analyze_spectrum", {{"path", path}, {"target_curve", curve}});
        auto compared = serve.call("logic_audio", "compare_spectra",
                                   {{"before_path", path}, {"after_path", at("good.wav").string()}});
        auto advice = serve.call("logic_audio", "recommend_eq", {{"path", path}});
        // Checked together because the branches below dereference all four answers.
        ASSERT_TRUE(spectrum && held && compared && advice);
        if (failure) {
            // The list holds pointers to the values inside the optionals, which avoids copying the
            // answers and is valid while those variables live.
            for (const auto* answer : {&*spectrum, &*held, &*compared, &*advice}) {
                EXPECT_TRUE(answer->isError) << answer->text;
                EXPECT_EQ(answer->body["analysis_error"], c.spectral) << answer->text;
                EXPECT_EQ(answer->body["hint"], "Spectral analysis failed: " + detail) << answer->text;
            }
        } else {
            // An incomplete file is reported in four shapes: at the top level by analyze_spectrum,
            // within the hint when a curve is given, as "incomplete_input" by compare_spectra, and
            // in the nested analysis by recommend_eq, which adds its own reason for declining.
            EXPECT_EQ(spectrum->body["partialReason"], c.spectral) << spectrum->text;
            EXPECT_EQ(held->body["hint"], "Artifact analysis is incomplete: " + c.spectral) << held->text;
            EXPECT_EQ(compared->body["analysis_error"], "incomplete_input") << compared->text;
            EXPECT_EQ(advice->body["reason"], "analysis_incomplete") << advice->text;
            EXPECT_EQ(advice->body["analysis"]["partialReason"], c.spectral) << advice->text;
        }
    }
    serve.finish();
}

// Which answers carry the SHA-256 of the bytes read, checked against sha256 of the file and against
// the README's own account of it.
TEST_F(AudioServed, TheAnswersThatHoldTheirFileCarryItsDigestAsTheReadmeSays) {
    ASSERT_TRUE(corvane::test::writeAudioFile(at("a.wav"), 48000, 2, 48000, corvane::test::noiseGenerator(2)));
    const std::string bytes = corvane::test::slurp(at("a.wav"));
    unsigned char sum[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    std::string digest = "sha256:";
    for (unsigned char b : sum) {
        char hex[3];
        // The width of two keeps the leading zero, so a byte of 5 becomes "05" and the text keeps
        // 64 digits. The buffer has room for two digits and the terminating zero.
        std::snprintf(hex, sizeof hex, "%02x", b);
        digest += hex;
    }
    const std::string path = at("a.wav").string();
    const json curve = json::array({{{"center_hz", 100.0}, {"energy_dbfs", -30.0}},
                                    {{"center_hz", 1000.0}, {"energy_dbfs", -30.0}}});
    corvane::test::Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto file = serve.call("logic_audio", "analyze_file", {{"path", path}});
    auto byPath = serve.call("logic_audio", "analyze_spectrum", {{"path", path}});
    auto held = serve.call("logic_audio", "analyze_spectrum", {{"path", path}, {"target_curve", curve}});
    // Both sides name the same file, so one expected digest serves for before and after.
    auto compared = serve.call("logic_audio", "compare_spectra", {{"before_path", path}, {"after_path", path}});
    auto advice = serve.call("logic_audio", "recommend_eq", {{"path", path}});
    ASSERT_TRUE(file && byPath && held && compared && advice);
    // Searches the raw text and not one key, so a digest with this prefix is noticed wherever it
    // might appear in the answer.
    EXPECT_EQ(file->text.find("sha256"), std::string::npos) << file->text;
    // A fixed text stands where the digest would be, so a client can tell that none was computed.
    EXPECT_EQ(byPath->body["artifactFingerprint"], "not_computed_by_dispatcher");
    EXPECT_EQ(held->body["analysis"]["artifactFingerprint"], digest) << held->text;
    EXPECT_EQ(compared->body["before"]["artifactFingerprint"], digest) << compared->text;
    EXPECT_EQ(compared->body["after"]["artifactFingerprint"], digest) << compared->text;
    EXPECT_EQ(advice->body["analysis"]["artifactFingerprint"], digest) << advice->text;
    serve.finish();

    // The README names exactly these: the held answers with the digest, the other two without.
    std::string readme = corvane::test::slurp(fs::path(CORVANE_SOURCE_DIR) / "README.md");
    // Holds the README as one long line, so that the phrases below are found wherever its lines
    // happen to wrap.
    std::string flat;
    for (char ch : readme) {
        // A line break is dropped and not replaced by a space. Two words parted by a break match
        // the phrases only if a space stands beside it, and the next test then reduces a run of
        // spaces to one.
        if (ch == '\n') continue;
        if (ch == ' ' && !flat.empty() && flat.back() == ' ') continue;
        flat += ch;
    }
    // These sentences are matched literally, so rewording them in the README means changing them
    // here too. Together with the digest checks above they keep the text and the answers in step.
    EXPECT_NE(flat.find("(`analyze_spectrum` with a `target_curve`, `compare_spectra` and `recommend_eq`) carry the "
                        "SHA-256 of the bytes analysed in `artifactFingerprint`"),
              std::string::npos);
    EXPECT_NE(flat.find("`analyze_file` carries no digest, and `analyze_spectrum` without a curve reads the file by "
                        "its path and says `\"artifactFingerprint\": \"not_computed_by_dispatcher\"`"),
              std::string::npos);
}

} // namespace
