// The three spectral commands of logic_audio: the spectrum of one file (optionally against a target
// curve), two files compared band by band, and advisory EQ cuts. Every answer that names content is
// bound to the bytes read: the held file is opened once without links, fingerprinted, decoded through
// that descriptor and proven unchanged before and after.

#include "Corvane/Tools/Audio/AudioDispatcher.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "Corvane/Audio/Spectral/EQRecommendation.hpp"
#include "Corvane/Audio/Spectral/FeatureExtractionEngine.hpp"
#include "Corvane/Audio/Spectral/PCMReader.hpp"
#include "Corvane/Audio/Spectral/SpectralComparison.hpp"
#include "Corvane/Audio/Spectral/TargetCurve.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Tools/Audio/AudioAnswers.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

using nlohmann::json;

namespace {

namespace AFE = AudioFeatureExtractionEngine;
using FEError = AFE::FeatureExtractionError;
using FECase = FEError::Case;

// Stands in the fingerprint field of analyses made through the path, so a reader can tell that no
// digest was taken. The held-file analysis uses an empty text until its digest is ready.
constexpr const char* spectralNoFingerprint = "not_computed_by_dispatcher";

// Guards the hook below. Both are function-local statics, so they exist from first use whatever
// the order in which other globals are initialised.
std::mutex& spectralHookLock() {
    static std::mutex lock;
    return lock;
}

// Hold `spectralHookLock` while reading or replacing what this returns; the reference itself gives
// no protection.
AudioDispatcher::DecodeHook& spectralHook() {
    static AudioDispatcher::DecodeHook hook;
    return hook;
}

// Closes the descriptor on every way out.
struct SpectralDescriptor {
    // A negative value means nothing is held. Copying this struct would close the same number
    // twice, so it stays a plain local in the function that opened the file.
    int descriptor = -1;
    ~SpectralDescriptor() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// The content fingerprint of the held descriptor, taken on a thread of its own (here when no thread can
// be started); `result` waits for it, and so does the end of the fingerprint's scope, which lies inside
// the descriptor's.
class SpectralFingerprint {
public:
    SpectralFingerprint(int descriptor, const AFE::FileIdentity& identity) {
        // The thread writes its result through `this`, which is why the object can be neither
        // copied nor moved. The descriptor number and the identity are captured by value and do
        // not depend on the constructor's arguments staying alive.
        const auto take = [this, descriptor, identity] {
            digest_ = AFE::sha256Fingerprint(descriptor, identity, [this] { return abandoned_.load(); });
        };
        try {
            thread_ = std::thread(take);
        } catch (const std::system_error&) {
            // The digest is then complete before the constructor returns: decoding starts later,
            // and a call to `abandon` has nothing left to cut short.
            take();
        }
    }
    SpectralFingerprint(const SpectralFingerprint&) = delete;
    SpectralFingerprint& operator=(const SpectralFingerprint&) = delete;
    // Destroying a thread that is still joinable ends the process, so every early return of the
    // analysis has to pass through this join.
    ~SpectralFingerprint() { wait(); }

    // The join comes before the read, so the thread's write to `digest_` is finished and visible
    // to the caller. Calling this again is cheap and returns the same digest.
    const std::expected<std::string, FEError>& result() {
        wait();
        return digest_;
    }
    /// The analysis stopped: the digest ends at its next piece and is never read.
    void abandon() { abandoned_ = true; }

private:
    void wait() {
        // After the first join, or when the digest was taken without a thread, there is nothing to
        // join and this does nothing.
        if (thread_.joinable()) thread_.join();
    }
    std::expected<std::string, FEError> digest_;
    std::atomic<bool> abandoned_ = false;
    std::thread thread_;
};

// An oversized file is a successful but incomplete result, not an error. The plain spectrum
// command answers it as a record, while the target curve command turns it into an
// "incomplete_input" failure.
SpectralAnalysisResult spectralOversized(const std::string& analysisRef, const std::string& fingerprint) {
    SpectralAnalysisResult result;
    result.analysisRef = analysisRef;
    result.artifactFingerprint = fingerprint;
    result.complete = false;
    result.partialReason = "input_too_large";
    return result;
}

// fstat of the fresh descriptor: a regular file with bytes, and its status record. A file of no bytes
// is refused as the file analysis refuses it, before the decoder is asked.
std::expected<AFE::FileIdentity, AudioDispatcher::SpectralError> spectralRegularFile(int descriptor) {
    struct stat status {};
    // The checks use the descriptor and not the path, so they judge the file that was really
    // opened even if the name has since come to point elsewhere.
    if (::fstat(descriptor, &status) != 0) return std::unexpected(FEError{FECase::unreadable, "fstat failed"});
    if (!S_ISREG(status.st_mode)) return std::unexpected(FEError{FECase::specialFile, AudioAnalyzer::specialFileText});
    if (status.st_size <= 0) return std::unexpected(AudioAnalyzer::AnalysisError{AudioAnalyzer::AnalysisError::Case::zeroLengthFile, {}});
    return AFE::FileIdentity::of(status);
}

// A missing limit, or one below 1, imposes nothing. The limit itself is still allowed: with 1000
// bytes a file of 1000 passes and one of 1001 does not.
bool spectralOverLimit(const AudioAnalyzer::AnalysisPolicy& policy, const AFE::FileIdentity& identity) {
    return policy.maximumInputFileSizeBytes && *policy.maximumInputFileSizeBytes >= 1 &&
           identity.size > *policy.maximumInputFileSizeBytes;
}

// Looks the path up again and compares device and inode, which shows whether the name still leads
// to the held file. A change of content in place keeps both numbers, so it needs
// `verifyDescriptorUnchanged` as well.
std::expected<void, FEError> spectralSameFile(const std::string& path, const AFE::FileIdentity& identity) {
    auto now = AFE::statIdentity(path);
    if (!now) return std::unexpected(now.error());
    if (now->device != identity.device || now->inode != identity.inode) {
        return std::unexpected(FEError{FECase::pathIdentityChanged, {}});
    }
    return {};
}

// Steps common to both ways of reading: the stream's shape, the buffer, the engine.
std::expected<SpectralAnalysisResult, AudioDispatcher::SpectralError> spectralDecode(AudioAnalyzer::AudioFile& file,
                                                              const AudioAnalyzer::AnalysisPolicy& policy,
                                                              const std::string& analysisRef,
                                                              const std::string& fingerprint,
                                                              const std::string& hookPath, bool hooked) {
    // The order of the checks decides which answer a bad stream gets: no frames at all, then a
    // header that understates the frames, then an unusable shape, then too many channels. The
    // engine runs only after these have passed.
    const std::int64_t length = file.length();
    const std::int64_t decodable = file.decodableFrames();
    const std::int64_t channels = file.channelCount();
    const double rate = file.sampleRate();
    // A stream with no frames at all is the file analysis's "no audio frames"; one whose header states
    // fewer frames than the decoder finds (an AIFF saying 0 over seconds of audio) is truncated, as a
    // file cut short of its stated length is.
    if (channels != 0 && rate > 0 && length <= 0 && decodable <= 0) {
        return std::unexpected(AudioAnalyzer::AnalysisError{AudioAnalyzer::AnalysisError::Case::zeroLengthFile,
                                                            AudioAnalyzer::noFramesText});
    }
    // With a stated length of 0 and 441000 decodable frames this answers an incomplete record with
    // "decode_truncated", not an error. The engine is skipped, so rate, channel count and mode are
    // filled in here. A channel count above the maximum is left to the checks below.
    if (channels != 0 && rate > 0 && decodable > length && channels <= AFE::maximumSpectralChannels) {
        SpectralAnalysisResult truncated;
        truncated.analysisRef = analysisRef;
        truncated.artifactFingerprint = fingerprint;
        truncated.sampleRate = rate;
        truncated.channelCount = channels;
        truncated.channelMode = channels < 2   ? ChannelMode::mono
                                : channels == 2 ? ChannelMode::stereoEnergyAverage
                                                : ChannelMode::multiChannelEnergyAverage;
        truncated.complete = false;
        truncated.partialReason = "decode_truncated";
        return truncated;
    }
    // The comparisons are written as negations so that a sample rate that is not a number is
    // refused too; `rate <= 0` would be false for it and let it through.
    if (!(length > 0) || channels == 0 || !(rate > 0)) {
        return std::unexpected(FEError{FECase::decode, "empty or unreadable audio stream"});
    }
    // Refusing the channel count first means no buffer is allocated for a stream that will not be
    // analysed.
    if (auto refusal = AFE::spectralChannelCountRefusal(channels)) return std::unexpected(FEError{FECase::decode, *refusal});
    // One buffer serves every chunk. The reading callback refers to it and to the counter below,
    // so both must outlive the extraction call.
    AFE::PCMBuffer buffer(AFE::spectralChunkFrames, file.channelCount());
    std::int64_t chunksRead = 0;
    // The engine drives the reading through two callbacks, one that rewinds the file and one that
    // fetches the next chunk, and applies the duration and frame limits of the policy it is given.
    return AFE::extractSpectralFeatures(
        length, channels, analysisRef, fingerprint, rate, AFE::Config::defaultConfig(), AFE::spectralChunkFrames,
        policy.maximumInputDurationSeconds, policy.maximumDecodedFrames, [&] { return AFE::rewindAudioFile(file); },
        [&](std::int64_t count) {
            auto read = AFE::readPCMFrames(count, file, channels, buffer);
            if (hooked) {
                // The hook is copied under the lock and called after it is released. The mutex is
                // not recursive, so a hook that calls `setDecodeHook` would otherwise block
                // itself. The chunk counter advances only while a hook is set, and its first value
                // is 1.
                AudioDispatcher::DecodeHook hook;
                {
                    std::lock_guard lock(spectralHookLock());
                    hook = spectralHook();
                }
                if (hook) hook(hookPath, ++chunksRead);
            }
            return read;
        });
}

std::string spectralNumberText(double value) { return shortestDoubleText(value); }

// The one shape for failures past the parameter checks: `hint` is the sentence for a reader,
// `analysisError` the code a program can test. Analysis errors, incomplete input and refused
// comparisons end here with the error flag set.
ToolResult spectralFailureDocument(const std::string& hint, const std::string& analysisError,
                                   const std::string& operation) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::spectralAnalysisFailed, hint,
                                                        json{{"analysis_error", analysisError},
                                                             {"operation", operation},
                                                             {"write_attempted", false}}),
                          true);
}

// An analysis the engine stopped because its request was cancelled or ran past its deadline. The
// server has answered the caller already; the call ends here rather than reading another file.
bool spectralStopped(const SpectralAnalysisResult& result) {
    // The reason is optional, and an absent one compares unequal, so a complete analysis does not
    // count as stopped. Callers test this before looking at `complete` or using the result;
    // otherwise a cancelled request could be answered as incomplete input or as a record.
    return result.partialReason == AFE::stoppedPartialReason;
}

ToolResult spectralStoppedResult(const std::string& operation) {
    return makeToolResult(
        HonestContract::encodeFailure(HonestContract::FailureError::cancelled,
                                      operation + " stopped before it finished: its request was cancelled or its "
                                                  "deadline passed.",
                                      json{{"operation", operation}, {"write_attempted", false}}),
        true);
}

// Holds references, not copies, so it must not outlive the analysis and the comparison. It is
// built as a temporary inside the call that encodes it.
struct SpectralTargetCurveResponse {
    const SpectralAnalysisResult& analysis;
    const SpectralTargetCurveComparison& comparison;
};

void to_json(json& out, const SpectralTargetCurveResponse& response) {
    out = json{{"analysis", response.analysis}, {"targetCurveComparison", response.comparison}};
}

struct SpectralEQResponse {
    std::vector<EQBandRecommendation> bands;
    std::optional<std::string> reason;
    const SpectralAnalysisResult& analysis;
};

void to_json(json& out, const SpectralEQResponse& response) {
    out = json{{"bands", response.bands}, {"analysis", response.analysis}};
    // The key is left out when there is no reason, rather than written as null.
    if (response.reason) out["reason"] = *response.reason;
}

} // namespace

void AudioDispatcher::setDecodeHook(DecodeHook hook) {
    // An empty function removes the hook. A running held-file analysis reads the hook again for
    // each chunk, so it sees the change from its next chunk on.
    std::lock_guard lock(spectralHookLock());
    spectralHook() = std::move(hook);
}

AudioDispatcher::SpectralInputResult AudioDispatcher::readSpectralInput(const std::string& command, const json& params) {
    // The trimmed text is both tested and handed on, so a path of nothing but spaces is refused
    // and surrounding white space does not reach the file system.
    const std::string path = trimWhitespaceAndNewlines(readAliasedStringParam(params, {"path"}, ""));
    if (path.empty()) return invalidParamsResult(command + " requires non-empty string 'path'", "audio." + command);
    return SpectralInput{path};
}

// Gives the code first and the message second. Errors from the path policy bring their own pair;
// the engine's errors are mapped here.
std::pair<std::string, std::string> AudioDispatcher::describeAnalysisError(const SpectralError& error) {
    if (const auto* analysis = std::get_if<AudioAnalyzer::AnalysisError>(&error)) {
        return {analysis->code(), analysis->message()};
    }
    const FEError& failure = std::get<FEError>(error);
    // The two "changed" cases use fixed sentences, because an error such as the one
    // `spectralSameFile` makes carries no text. Without a default label a compiler can warn when a
    // new case is not handled; the return after the switch covers a value outside the list.
    switch (failure.kind) {
    case FECase::specialFile: return {"special_file", failure.text};
    case FECase::unreadable: return {"unreadable", failure.text};
    case FECase::unsupportedFormat: return {"unsupported_format", failure.text};
    case FECase::decode: return {"decode", failure.text};
    case FECase::pathIdentityChanged: return {"path_identity_changed", "path identity changed during analysis"};
    case FECase::contentChanged: return {"content_changed", "artifact content changed during analysis"};
    }
    return {"unknown", failure.text};
}

ToolResult AudioDispatcher::spectralFailureResult(const SpectralError& error, const std::string& operation) {
    const auto [code, message] = describeAnalysisError(error);
    return spectralFailureDocument("Spectral analysis failed: " + message, code, operation);
}

// Runs from cheap to costly: path policy, canonical path, open, file type, size limit, and only
// then digest and decoding side by side. The result is released after the digest has succeeded and
// the file has been checked again.
std::expected<SpectralAnalysisResult, AudioDispatcher::SpectralError>
AudioDispatcher::analyzeHeldFile(const std::string& path, const AudioAnalyzer::AnalysisPolicy& policy,
                                 const AudioAnalyzer::FileSystem& fileSystem, const std::string& analysisRef) {
    auto validated = AudioAnalyzer::validatedFileURL(path, policy, fileSystem);
    if (!validated) return std::unexpected(validated.error());
    auto resolved = AFE::verifyCanonicalPath(*validated);
    if (!resolved) return std::unexpected(resolved.error());
    auto opened = AFE::openWithoutLinks(*resolved);
    if (!opened) return std::unexpected(FEError{FECase::unreadable, std::strerror(opened.error())});
    // Declared before the fingerprint, so it is destroyed after it. Closing earlier could let the
    // system give the same number to another file while the digest thread still reads from it.
    SpectralDescriptor held{*opened};
    auto identity = spectralRegularFile(held.descriptor);
    if (!identity) return std::unexpected(identity.error());
    // Returns before the digest starts, so an oversized file is neither hashed nor decoded and its
    // fingerprint stays empty.
    if (spectralOverLimit(policy, *identity)) return spectralOversized(analysisRef, "");
    // The fingerprint reads the descriptor by offset on a thread of its own while the decoder reads it
    // from the front; the analysis answers only once it is done, and its failure comes first, as when
    // it is taken before decoding.
    SpectralFingerprint fingerprint(held.descriptor, *identity);
    // Waits for the digest and prefers its error. If the decoder fails because the file changed
    // underneath and the digest reports "content_changed", the caller gets that code instead of
    // "decode".
    const auto failing = [&](SpectralError error) -> std::expected<SpectralAnalysisResult, SpectralError> {
        if (const auto& digest = fingerprint.result(); !digest) return std::unexpected(digest.error());
        return std::unexpected(std::move(error));
    };
    auto reader = AudioAnalyzer::openAudioFileDescriptor(held.descriptor);
    if (!reader) return failing(FEError{FECase::decode, reader.error()});
    // The file was opened through the resolved path, while this looks up the validated one; both
    // have to lead to the same device and inode before any decoding starts.
    if (auto same = spectralSameFile(*validated, *identity); !same) return failing(same.error());
    // The fingerprint is passed empty because the digest may still be running; it is filled in
    // below once the digest has succeeded.
    auto result = spectralDecode(**reader, policy, analysisRef, "", *validated, true);
    reader->reset(); // the decoder lets go of the descriptor before the last checks
    if (!result) return failing(result.error());
    if (spectralStopped(*result)) {
        // Its request was cancelled or its deadline passed: nothing of the file is reported.
        fingerprint.abandon();
        // Leaving this scope joins the digest thread, so without the call above a cancelled
        // request would still wait for the whole file to be hashed.
        return std::move(*result);
    }
    const auto& digest = fingerprint.result();
    if (!digest) return std::unexpected(digest.error());
    result->artifactFingerprint = *digest;
    // The descriptor is checked on both sides of the path lookup, so a write that lands while the
    // path is being looked up is caught by the second check.
    if (auto unchanged = AFE::verifyDescriptorUnchanged(held.descriptor, *identity); !unchanged) {
        return std::unexpected(unchanged.error());
    }
    if (auto same = spectralSameFile(*validated, *identity); !same) return std::unexpected(same.error());
    if (auto unchanged = AFE::verifyDescriptorUnchanged(held.descriptor, *identity); !unchanged) {
        return std::unexpected(unchanged.error());
    }
    return std::move(*result);
}

// The descriptor opened here serves the type, size and identity checks; the decoder opens the file
// by name for itself. That is why the identity is compared after the decoder has opened it.
std::expected<SpectralAnalysisResult, AudioDispatcher::SpectralError>
AudioDispatcher::analyzeSpectrumByPath(const std::string& path, const std::string& command) {
    const AudioAnalyzer::AnalysisPolicy& policy = AudioAnalyzer::AnalysisPolicy::makeDefault();
    const std::string analysisRef = "audio." + command;
    auto validated = AudioAnalyzer::validatedFileURL(path, policy, AudioAnalyzer::liveFileSystem());
    if (!validated) return std::unexpected(validated.error());
    // `O_NONBLOCK` lets the open of a pipe without a writer return at once, so the file type check
    // can refuse it instead of the call hanging. `O_NOFOLLOW` refuses a link as the last part of
    // the path, and `O_CLOEXEC` keeps the descriptor out of programs started meanwhile.
    const int descriptor = ::open(validated->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(FEError{FECase::unreadable, std::strerror(errno)});
    SpectralDescriptor held{descriptor};
    auto identity = spectralRegularFile(held.descriptor);
    if (!identity) return std::unexpected(identity.error());
    if (spectralOverLimit(policy, *identity)) return spectralOversized(analysisRef, spectralNoFingerprint);
    auto reader = AudioAnalyzer::openAudioFile(*validated);
    if (!reader) return std::unexpected(FEError{FECase::decode, reader.error()});
    // The held descriptor is still open here, so the file system cannot give its inode number to a
    // new file; equal numbers therefore do mean the same file.
    if (auto same = spectralSameFile(*validated, *identity); !same) return std::unexpected(same.error());
    auto result = spectralDecode(**reader, policy, analysisRef, spectralNoFingerprint, *validated, false);
    if (!result) return std::unexpected(result.error());
    return std::move(*result);
}

ToolResult AudioDispatcher::handleAnalyzeSpectrum(const std::string& command, const json& params,
                                                  const AudioAnalyzer::FileSystem& fileSystem) {
    const std::string operation = "audio." + command;
    std::optional<SpectralTargetCurve> curve;
    if (!params.empty() && params.contains("target_curve")) {
        // The curve is parsed before the path is read or a file is opened, so a call with both
        // wrong hears about the curve. A curve that does not parse is refused and not treated as
        // absent.
        curve = parseTargetCurve(params["target_curve"]);
        if (!curve) {
            // The limits in the message come from the default config and its grid, so they change
            // along with it.
            const AFE::Config& config = AFE::Config::defaultConfig();
            return invalidParamsResult(
                "target_curve requires 2..." + std::to_string(AFE::makeBandGrid(config).centres.size()) +
                    " ascending unique {center_hz, energy_dbfs} numeric points; frequencies must be within " +
                    spectralNumberText(config.fMinHz) + "..." + spectralNumberText(config.fMaxHz) +
                    " Hz and energies within " + spectralNumberText(config.floorDbfs) + "...0 dBFS",
                operation);
        }
    }
    auto input = readSpectralInput(command, params);
    if (auto* refusal = std::get_if<ToolResult>(&input)) return std::move(*refusal);
    const std::string& path = std::get<SpectralInput>(input).path;
    // Without a curve an incomplete analysis is still answered as a normal record, with no
    // fingerprint. With one, the held-file route is taken and the analysis must be complete before
    // it is compared.
    if (!curve) {
        auto result = analyzeSpectrumByPath(path, command);
        if (!result) return spectralFailureResult(result.error(), operation);
        if (spectralStopped(*result)) return spectralStoppedResult(operation);
        return audioRecordResult(*result);
    }
    auto result = analyzeHeldFile(path, AudioAnalyzer::AnalysisPolicy::makeDefault(), fileSystem, operation);
    if (!result) return spectralFailureResult(result.error(), operation);
    if (spectralStopped(*result)) return spectralStoppedResult(operation);
    // An oversized file, for example, gives "Artifact analysis is incomplete: input_too_large"
    // under the code "incomplete_input".
    if (!result->complete) {
        return spectralFailureDocument("Artifact analysis is incomplete: " + result->partialReason.value_or("unavailable"),
                                       "incomplete_input", operation);
    }
    const SpectralTargetCurveComparison comparison = compareToTargetCurve(*result, *curve);
    return audioRecordResult(SpectralTargetCurveResponse{*result, comparison});
}

ToolResult AudioDispatcher::handleCompareSpectra(const json& params, const AudioAnalyzer::FileSystem& fileSystem) {
    const std::string operation = "audio.compare_spectra";
    const std::string before = trimWhitespaceAndNewlines(readAliasedStringParam(params, {"before_path"}, ""));
    const std::string after = trimWhitespaceAndNewlines(readAliasedStringParam(params, {"after_path"}, ""));
    if (before.empty() || after.empty()) {
        return invalidParamsResult("compare_spectra requires non-empty strings 'before_path' and 'after_path'", operation);
    }
    SpectralComparisonMode mode = SpectralComparisonMode::absolute;
    if (params.contains("comparison_mode")) {
        // Comparing a JSON value with a text is false for any other type, so null or a number
        // falls through to the refusal instead of raising an error.
        const json& given = params["comparison_mode"];
        if (given == "absolute") {
            mode = SpectralComparisonMode::absolute;
        } else if (given == "spectral_shape") {
            mode = SpectralComparisonMode::spectralShape;
        } else {
            return invalidParamsResult("compare_spectra 'comparison_mode' must be 'absolute' or 'spectral_shape'",
                                       operation);
        }
    }
    // Only the root is handed to the policy builder, so other limits a caller sends, such as
    // `max_decoded_frames`, have no effect on this command. Both files are read under the same
    // policy.
    json rootOnly = json::object();
    if (params.contains("output_root")) rootOnly["output_root"] = params["output_root"];
    const AudioAnalyzer::AnalysisPolicy policy = makeAnalysisPolicy(rootOnly);
    // The ".before" and ".after" labels are given to the analyses; a failure of either file is
    // reported under the plain operation name.
    auto beforeResult = analyzeHeldFile(before, policy, fileSystem, "audio.compare_spectra.before");
    if (!beforeResult) return spectralFailureResult(beforeResult.error(), operation);
    if (spectralStopped(*beforeResult)) return spectralStoppedResult(operation);
    // The before file is closed by now: one open file at a time.
    auto afterResult = analyzeHeldFile(after, policy, fileSystem, "audio.compare_spectra.after");
    if (!afterResult) return spectralFailureResult(afterResult.error(), operation);
    if (spectralStopped(*afterResult)) return spectralStoppedResult(operation);
    // Incomplete analyses are not refused here but passed on, so whether they can be compared is
    // decided by `compareSpectra`.
    auto comparison = compareSpectra(*beforeResult, *afterResult, mode);
    if (!comparison) {
        // The same text serves as the end of the sentence and as the failure code.
        const std::string reason(rawValue(comparison.error()));
        return spectralFailureDocument("Spectra cannot be compared: " + reason, reason, operation);
    }
    return audioRecordResult(*comparison);
}

ToolResult AudioDispatcher::handleRecommendEQ(const std::string& command, const json& params) {
    const std::string operation = "audio." + command;
    auto input = readSpectralInput(command, params);
    if (auto* refusal = std::get_if<ToolResult>(&input)) return std::move(*refusal);
    double minimumLevel = 0.6;
    // An absent key keeps the default, while a key that is present but cannot be read as a number
    // is refused, so a mistyped level does not quietly run with 0.6.
    if (params.contains("minimum_level")) {
        const auto level = readAliasedDoubleParam(params, {"minimum_level"});
        if (!level) return invalidParamsResult("recommend_eq 'minimum_level' must be a finite number", operation);
        minimumLevel = *level;
    }
    auto result = analyzeHeldFile(std::get<SpectralInput>(input).path, AudioAnalyzer::AnalysisPolicy::makeDefault(),
                                  AudioAnalyzer::liveFileSystem(), operation);
    if (!result) return spectralFailureResult(result.error(), operation);
    if (spectralStopped(*result)) return spectralStoppedResult(operation);
    const EQRecommendationOutcome outcome = recommendEQ(*result, minimumLevel);
    // Declining to recommend is a normal answer: empty bands, the reason and the full analysis,
    // without the error flag. The `get` below relies on there being just these two outcomes; with
    // a third one it would throw.
    if (const auto* declined = std::get_if<EQRecommendationOutcome::Declined>(&outcome.value)) {
        return audioRecordResult(SpectralEQResponse{{}, declined->reason, *result});
    }
    return audioRecordResult(
        SpectralEQResponse{std::get<EQRecommendationOutcome::Recommended>(outcome.value).bands, std::nullopt, *result});
}

} // namespace corvane
