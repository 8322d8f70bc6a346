#pragma once

// Measures one audio file on the local disk and judges it against a policy. An analysis never fails
// towards its caller: every refusal and every decoding failure becomes a result whose verification is
// "fail" with a stable code, so a caller always has one document to return or store. The disk is
// reached only through the caller's file-system record and audio only through the reader, so the
// rules run against substitutes.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane::AudioAnalyzer {

/// The attributes of one item that an analysis reads: its size, and whether it is a regular file (a
/// FIFO, device or socket is never opened: its reads may block or never end).
struct ItemAttributes {
    std::optional<std::int64_t> fileSize;
    bool regularFile = true;
};

struct FileSystem {
    /// Whether an item exists at the path; sets the flag when it is a directory.
    std::function<bool(const std::string& path, bool& isDirectory)> fileExists;
    /// The item's attributes, or the platform's description of why they cannot be read.
    std::function<std::expected<ItemAttributes, std::string>(const std::string& path)> itemAttributes;
    /// Every symbolic link resolved, then standardised.
    std::function<std::string(const std::string& path)> canonicalPath;
};

bool liveFileExists(const std::string& path, bool& isDirectory);
std::expected<ItemAttributes, std::string> liveItemAttributes(const std::string& path);
std::string liveCanonicalPath(const std::string& path);
/// The production record: exactly the three live operations.
FileSystem liveFileSystem();

struct AnalysisPolicy {
    std::optional<double> minimumDurationSeconds;
    std::optional<double> maximumDurationDriftSeconds;
    std::optional<double> expectedDurationSeconds;
    std::optional<std::int64_t> minimumFileSizeBytes;
    std::optional<std::int64_t> maximumInputFileSizeBytes;
    std::optional<double> maximumInputDurationSeconds;
    std::optional<std::int64_t> maximumDecodedFrames;
    std::optional<double> maximumPeakDbfs;
    double nearSilenceThresholdDbfs = -60.0;
    double maximumSilenceRatio = 0.98;
    std::optional<std::int64_t> expectedSampleRate;
    std::optional<std::int64_t> expectedChannelCount;
    std::optional<std::string> outputRoot;

    /// The shared default: 2 GiB, 7200 s, 7200 s at 192 kHz of frames, -60 dBFS, 0.98.
    static const AnalysisPolicy& makeDefault();
    friend bool operator==(const AnalysisPolicy&, const AnalysisPolicy&) = default;
};

struct AnalysisError {
    enum class Case {
        unsafePath,
        unsupportedFormat,
        unreadableMetadata,
        analysisLimitExceeded,
        decoderError,
        missingFile,
        directoryPath,
        zeroLengthFile,
        specialFile,
    };
    Case kind;
    std::string text; // zeroLengthFile: empty for a file of no bytes, else why it holds no frames

    std::string code() const;
    std::string message() const;
    friend bool operator==(const AnalysisError&, const AnalysisError&) = default;
};

enum class VerificationStatus { pass, warn, fail };
std::string_view verificationStatusText(VerificationStatus status);

struct Verification {
    VerificationStatus status = VerificationStatus::pass;
    std::vector<std::string> reasons;
    std::optional<std::string> detail;
    friend bool operator==(const Verification&, const Verification&) = default;
};

struct FrequencyPeak {
    double frequencyHz = 0;
    double magnitude = 0;
    friend bool operator==(const FrequencyPeak&, const FrequencyPeak&) = default;
};

struct Result {
    static constexpr std::string_view schemaName = "corvane_audio_analysis.v1";

    std::string schema{schemaName};
    std::string path;
    bool exists = false;
    std::string format;
    double durationSeconds = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    std::int64_t frameCount = 0;
    std::int64_t fileSizeBytes = 0;
    double rmsDbfs = -120;
    double peakDbfs = -120;
    std::optional<double> truePeakDbfs;
    std::optional<double> loudnessEstimateLufs;
    std::string loudnessMethod = "none";
    double silenceRatio = 1.0;
    double nonSilentDurationSeconds = 0;
    std::optional<double> spectralCentroidHz;
    std::vector<FrequencyPeak> frequencyPeaks;
    Verification verification;
    friend bool operator==(const Result&, const Result&) = default;
};

/// The document's JSON object (absent optional members left out) and its reading back.
nlohmann::json resultJSON(const Result& result);
std::expected<Result, std::string> resultFromJSON(const nlohmann::json& document);
/// The same object for the shared encoder.
void to_json(nlohmann::json& json, const Result& result);
/// "frequency_hz" and "magnitude", both required on reading.
void to_json(nlohmann::json& json, const FrequencyPeak& peak);
void from_json(const nlohmann::json& json, FrequencyPeak& peak);

/// The refusal texts every audio command gives for a file that is not a regular one and for a file with
/// bytes but no audio frames.
inline constexpr const char* specialFileText = "non-regular file (fifo/device/socket) rejected";
inline constexpr const char* noFramesText = "Audio file holds no audio frames.";

/// The accepted lower-cased extensions: wav, wave, aif, aiff, aifc, m4a, mp3.
const std::vector<std::string>& supportedExtensions();

/// One opened audio file: deinterleaving is the reader's business; samples arrive interleaved floats.
class AudioFile {
public:
    virtual ~AudioFile() = default;
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channelCount() const = 0;
    /// The frames the file states it holds.
    virtual std::int64_t length() const = 0;
    /// The frames the decoder finds it can deliver; differs from `length` when the header's count is at
    /// odds with the samples present.
    virtual std::int64_t decodableFrames() const { return length(); }
    /// Decodes up to `frames` frames into `interleaved` (room for frames x channels); answers the
    /// frames delivered, 0 at the end, or the reader's description of a failure.
    virtual std::expected<std::int64_t, std::string> read(std::span<float> interleaved, std::int64_t frames) = 0;
    /// False when the decoder cannot deliver float samples.
    virtual bool deliversFloat() const { return true; }
    /// The frame the next read starts at.
    virtual std::int64_t framePosition() const = 0;
    /// Moves the read position back to the first frame; the spectral engine reads every file twice.
    virtual std::expected<void, std::string> rewind() = 0;
};
using AudioFileOpener = std::function<std::expected<std::unique_ptr<AudioFile>, std::string>(const std::string& path)>;

/// Opens a file with the platform's reader (libsndfile).
std::expected<std::unique_ptr<AudioFile>, std::string> openAudioFile(const std::string& path);
/// Decodes an already open descriptor, the one whose bytes were fingerprinted, so that no second open
/// of the path can meet another file. The descriptor stays the caller's: closing the audio file leaves
/// it open.
std::expected<std::unique_ptr<AudioFile>, std::string> openAudioFileDescriptor(int descriptor);

bool isICloudPath(std::string_view path);
/// The path policy alone: the canonical path of an existing, non-directory file inside the root.
std::expected<std::string, AnalysisError> validatedFileURL(const std::string& path, const AnalysisPolicy& policy,
                                                           const FileSystem& fileSystem);
Result verify(Result result, const AnalysisPolicy& policy);
/// `sizeBytes`: the file's size once it is known, reported as it is.
Result errorResult(const std::string& path, const AnalysisError& error, std::int64_t sizeBytes = 0);
/// The reporting rounding: to the nearest thousandth, halves away from zero; not finite reads -120.
double reported(double value);

Result analyze(const std::string& path, const AnalysisPolicy& policy, const FileSystem& fileSystem,
               const AudioFileOpener& opener = openAudioFile);
/// The analysis every production caller runs: the live file system and reader.
Result analyzeFile(const std::string& path, const AnalysisPolicy& policy);

}  // namespace corvane::AudioAnalyzer
