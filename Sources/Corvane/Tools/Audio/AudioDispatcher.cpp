/*
 * Turns a command name and its JSON parameters into a tool result. The file analysis is answered
 * here: the parameters become a policy, the analyzer runs under it, and its record is encoded with
 * an error flag that follows the verdict. The three spectral commands go to their own handlers,
 * which share the policy builder and the parameter refusal defined here. The tool definition and
 * the command set are function-local statics, built at first use and then shared by later calls.
 */
#include "Corvane/Tools/Audio/AudioDispatcher.hpp"
#include "Corvane/Tools/Audio/AudioAnswers.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Audio/Spectral/SpectralConfig.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

using nlohmann::json;

namespace {

// The band count is passed in rather than written into the text, so the upper limit stated for
// target curve points follows the grid the definition is built from.
std::string audioToolDescription(std::size_t bandCount) {
    return std::string(
        "Read-only audio artifact analysis for post-bounce/export verification. Commands: analyze_file,"
        " analyze_spectrum, recommend_eq, compare_spectra. Params: analyze_file -> { path: absolute audio"
        " file path, output_root?: absolute allowlist root, min_duration_seconds?: number,"
        " expected_duration_seconds?: number, max_duration_drift_seconds?: number, min_file_size_bytes?: int,"
        " max_input_file_size_bytes?: int, max_input_duration_seconds?: number, max_decoded_frames?: int,"
        " max_peak_dbfs?: number, near_silence_dbfs?: number, max_silence_ratio?: number,"
        " expected_sample_rate?: int, expected_channel_count?: int }; analyze_spectrum -> { path: absolute"
        " audio file path, target_curve?: [{center_hz: number, energy_dbfs: number}] }; target_curve"
        " evaluates absolute band-energy targets, not EQ gains, with 2 through the shipped grid's band count"
        " (") +
           std::to_string(bandCount) +
           std::string(
        ") ascending unique points inside the configured frequency and floor-to-0-dBFS range. It returns"
        " {analysis, targetCurveComparison}, hashes the held file content, interpolates dB over log frequency"
        " only inside the curve span, and reports target-minus-observed deltaDb only for uncensored measured"
        " bands. Outside-span/unmeasured/floor bands have explicit unavailableReason; complete means every"
        " analysis band is comparable. Without a curve, the flat analysis response is unchanged. No level"
        " normalization or gain application; recommend_eq -> { path: absolute audio file path,"
        " minimum_level?: number }; its existing bands/reason are advisory only, and nested analysis retains"
        " the actual content SHA-256 artifactFingerprint, native format, duration, window count, policy and"
        " completeness used to produce them. Incomplete analysis is not complete provenance; this is no"
        " plug-in binding, confirmation or apply authority; compare_spectra -> { before_path: absolute audio"
        " file path, after_path: absolute audio file path, output_root?: absolute allowlist root,"
        " comparison_mode?: absolute|spectral_shape }; comparison returns content-bound native-format"
        " analyses and raw after-minus-before band energy differences under matching analysis policy and"
        " channel interpretation; unavailable or floor-censored bands have no deltaDb, complete means every"
        " band is comparable, and limitations disclose unequal duration/window coverage. Default absolute"
        " mode preserves the existing response. Opt-in spectral_shape adds shapeComparison: levelOffsetDb is"
        " the median of shared measured uncensored band deltas, residualDb subtracts that offset, and"
        " unavailable bands retain their reason; no eligible bands means no offset and an incomplete result."
        " This band offset is not perceived loudness or applied signal gain; neither mode aligns or"
        " normalizes audio, judges quality or applies EQ. Each recommended band carries reason, prominenceDb"
        " (how far the peak stood above its local baseline), resolutionLimited, and a confidence derived from"
        " those two — 0 where the peak only just cleared the detection threshold, 1 where it cleared it by as"
        " much again, capped at 0.5 when Q is a lower bound. analyze_spectrum returns per-band energy; a band"
        " whose edges enclose no FFT bin at the file's sample rate is marked measured:false and its energyDb"
        " is the floor sentinel, not a reading. `classification` is a coarse advisory heuristic — it reads"
        " white noise as drums and a pure tone as vocal — and `levelConfidence` is a loudness figure, not a"
        " measure of how sure that classification is. Returns analysis/recommendation JSON and never mutates"
        " files or Logic Pro.");
}


ToolResult audioAnalyzeFile(const json& params, const AudioAnalyzer::FileSystem& fileSystem) {
    const std::string path = readAliasedStringParam(params, {"path"}, "");
    // An empty path still goes through the analyzer, so the caller gets a record of the usual
    // shape. The other parameters are not read in that case, and the error flag is set whatever
    // the record says.
    if (path.empty()) {
        const AudioAnalyzer::Result result =
            AudioAnalyzer::analyze(path, AudioAnalyzer::AnalysisPolicy::makeDefault(), fileSystem);
        return makeToolResult(audioEncoded(result).first, true);
    }
    const AudioAnalyzer::Result result =
        AudioAnalyzer::analyze(path, AudioDispatcher::makeAnalysisPolicy(params), fileSystem);
    // A failed verification keeps its full record as the text and only raises the error flag, so
    // the caller can read which check failed. The flag is also set when the text is the encoder's
    // failure object.
    auto [text, encodingFailed] = audioEncoded(result);
    return makeToolResult(std::move(text),
                          encodingFailed || result.verification.status == AudioAnalyzer::VerificationStatus::fail);
}

} // namespace

ToolResult AudioDispatcher::audioDispatch(const std::string& command, const json& params,
                                          const AudioAnalyzer::FileSystem& fileSystem) {
    // The handlers look parameters up by name, and indexing a constant JSON value by key needs an
    // object; an array, a string or null therefore counts as no parameters. Either branch yields a
    // temporary, which the const reference keeps alive until the handler has returned.
    const json& given = params.is_object() ? params : json::object();
    if (command == "analyze_file") return audioAnalyzeFile(given, fileSystem);
    if (command == "analyze_spectrum") return handleAnalyzeSpectrum(command, given, fileSystem);
    if (command == "compare_spectra") return handleCompareSpectra(given, fileSystem);
    // No file system is passed on here: the EQ handler uses the live one, so a substitute given to
    // this method does not reach it.
    if (command == "recommend_eq") return handleRecommendEQ(command, given);
    return CommandTraces::unknownCommand(ToolID::logicAudio, "audio", command);
}

const ToolDefinition& AudioDispatcher::buildToolDescription() {
    // Initialising a local static is thread-safe, so concurrent first calls still build one
    // definition. The grid comes from the engine's default config, the same one the target curve
    // refusal takes its limits from.
    static const ToolDefinition definition = makeCuratedToolDefinition(
        "logic_audio",
        audioToolDescription(
            AudioFeatureExtractionEngine::makeBandGrid(AudioFeatureExtractionEngine::Config::defaultConfig())
                .centres.size()),
        "Audio command to execute");
    return definition;
}

const std::set<std::string>& AudioDispatcher::commandNames() {
    static const std::set<std::string> names = OperationRegistry::commandsForTool(ToolID::logicAudio);
    return names;
}

// Two kinds of parameter are handled differently. Those assigned directly replace the default with
// whatever was read, including nothing, so an absent one leaves that check unset. Those behind an
// `if` keep the shared default unless a usable value was given.
AudioAnalyzer::AnalysisPolicy AudioDispatcher::makeAnalysisPolicy(const json& params) {
    AudioAnalyzer::AnalysisPolicy policy = AudioAnalyzer::AnalysisPolicy::makeDefault();
    policy.minimumDurationSeconds = readAliasedDoubleParam(params, {"min_duration_seconds", "minimum_duration_seconds"});
    policy.expectedDurationSeconds = readAliasedDoubleParam(params, {"expected_duration_seconds"});
    policy.maximumDurationDriftSeconds =
        readAliasedDoubleParam(params, {"max_duration_drift_seconds", "maximum_duration_drift_seconds"});
    policy.minimumFileSizeBytes = readAliasedIntParam(params, {"min_file_size_bytes", "minimum_file_size_bytes"});
    // A cap of 0 or less is ignored instead of being taken as "no limit": 0 keeps the default cap,
    // 5000 replaces it. The duration and frame caps below follow the same rule.
    if (auto size = readAliasedIntParam(params, {"max_input_file_size_bytes", "maximum_input_file_size_bytes"});
        size && *size > 0) {
        policy.maximumInputFileSizeBytes = size;
    }
    if (auto duration = readAliasedDoubleParam(params, {"max_input_duration_seconds", "maximum_input_duration_seconds"});
        duration && *duration > 0) {
        policy.maximumInputDurationSeconds = duration;
    }
    if (auto frames = readAliasedIntParam(params, {"max_decoded_frames", "maximum_decoded_frames"}); frames && *frames > 0) {
        policy.maximumDecodedFrames = frames;
    }
    policy.maximumPeakDbfs = readAliasedDoubleParam(params, {"max_peak_dbfs", "maximum_peak_dbfs"});
    // Levels in dBFS count down from full scale at 0, so a positive threshold is ignored: -60 and
    // 0 are taken, 3 leaves the default in place.
    if (auto threshold = readAliasedDoubleParam(params, {"near_silence_dbfs", "near_silence_threshold_dbfs"});
        threshold && *threshold <= 0) {
        policy.nearSilenceThresholdDbfs = *threshold;
    }
    if (auto ratio = readAliasedDoubleParam(params, {"max_silence_ratio", "maximum_silence_ratio"})) {
        // The ratio is a share of the whole, so an out-of-range value is pulled to the nearest end
        // rather than refused: 1.5 becomes 1 and -0.2 becomes 0.
        policy.maximumSilenceRatio = std::clamp(*ratio, 0.0, 1.0);
    }
    policy.expectedSampleRate = readAliasedIntParam(params, {"expected_sample_rate"});
    policy.expectedChannelCount = readAliasedIntParam(params, {"expected_channel_count"});
    // Presence of the key is what matters here. An explicit null, a number or a blank string
    // counts as a root that was given, and is not treated as if the parameter were absent.
    if (const auto root = params.find("output_root"); root != params.end()) {
        // A root that cannot be a directory must refuse every file rather than impose nothing.
        const bool usable = root->is_string() && !trimWhitespaceAndNewlines(root->get<std::string>()).empty();
        // Trimming serves the blank test alone; a usable root is stored exactly as it was passed,
        // with any surrounding spaces.
        policy.outputRoot = usable ? root->get<std::string>() : std::string("__invalid_output_root__");
    }
    return policy;
}

// The spectral handlers send their parameter refusals through here too, so these carry the same
// two extra fields whichever command refused. `operation` is the full name, such as
// "audio.compare_spectra".
ToolResult AudioDispatcher::invalidParamsResult(const std::string& message, const std::string& operation) {
    return makeInvalidParamsResult(message, json{{"operation", operation}, {"write_attempted", false}});
}

} // namespace corvane
