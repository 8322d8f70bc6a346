/*
 * Checks an audio file's path, decodes the file once in blocks, and turns the levels it finds into
 * a pass or fail report that can go to JSON and back. A path is first cleared as text, then
 * resolved and confined to the policy's output root; size and extension are tested before the
 * decoder is opened, and the stated length before the first block is read. Measuring may leave
 * reasons in the result, and the policy check adds its own before it sets the status, so it has to
 * run last. A failure at any stage becomes a failed result, not an exception. File access and the
 * decoder come in as functions, with live versions here that share one lazily loaded libsndfile.
 */
#include "Corvane/Audio/AudioAnalyzer.hpp"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Corvane/Audio/AudioContainerLength.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Platform/Files/PathResolution.hpp"

namespace corvane::AudioAnalyzer {

namespace {

// Counted in frames, not samples: the buffer that holds one block is this many times the channel
// count.
constexpr std::int64_t audioAnalyzerBufferFrames = 4096;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// non-ASCII path bytes would be where char is signed.
std::string audioAnalyzerLowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits at each slash and keeps empty pieces: "/a//b" gives "", "a", "", "b", and an empty path
// gives one empty piece. Callers that don't want the empty ones skip them.
std::vector<std::string> audioAnalyzerComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Compares whole components, so "/a/../b" is caught while a file named "a..b.wav" is not.
bool audioAnalyzerHasTraversal(std::string_view path) {
    const std::vector<std::string> parts = audioAnalyzerComponents(path);
    return std::ranges::find(parts, "..") != parts.end();
}

// Removes "." components and each ".." with the component before it, and a trailing separator; the
// file system is not asked.
std::string audioAnalyzerStandardized(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> kept;
    for (std::string& part : audioAnalyzerComponents(path)) {
        if (part.empty() || part == ".") continue;
        // A ".." takes back the component before it, so "/a/./b/../c/" becomes "/a/c". With
        // nothing to take back it is kept in a relative path ("../a" stays) and dropped in an
        // absolute one ("/../a" becomes "/a"), since the root has no parent.
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (part != ".." || !absolute) {
            kept.push_back(std::move(part));
        }
    }
    std::string joined = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '/';
        joined += kept[i];
    }
    // Nothing is left of a relative path such as "a/..", which is then named "."; an absolute one
    // still has its "/".
    return joined.empty() ? "." : joined;
}

// The text after the last "." of the last component; empty when there is none.
std::string audioAnalyzerExtension(std::string_view path) {
    // Looking at the last component alone keeps a dot in a directory name out: "/a.b/c" has no
    // extension, and "/a.b/c.WAV" gives "wav".
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : audioAnalyzerLowered(std::string(last.substr(dot + 1)));
}

// The shortest text that reads back as the same double, with a digit after the point.
std::string audioAnalyzerNumberText(double value) {
    // The shortest form of a double needs far fewer than 64 characters, so the conversion cannot
    // run out of room and its error code is not looked at.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    // The "n" in the set catches "nan" and "inf", and the "e" an exponent, so that none of them
    // gets ".0" appended. 7200 becomes "7200.0".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// Builds the error for a refused path; message() later hands the text on unchanged.
AnalysisError audioAnalyzerUnsafe(std::string text) { return {AnalysisError::Case::unsafePath, std::move(text)}; }

// Opens the file, tests its header and the policy's limits, then reads it in blocks while keeping
// running sums, so memory use does not grow with the length. Reasons it leaves in the result
// survive into verify, which fails the file for them.
std::expected<Result, AnalysisError> audioAnalyzerMeasure(const std::string& canonical, std::int64_t sizeBytes,
                                                          const AnalysisPolicy& policy, const AudioFileOpener& opener) {
    using Case = AnalysisError::Case;
    auto opened = opener(canonical);
    if (!opened) return std::unexpected(AnalysisError{Case::decoderError, opened.error()});
    AudioFile& file = **opened;
    const double rate = file.sampleRate();
    const std::uint32_t channels = file.channelCount();
    const std::int64_t length = file.length();
    // Written as a negation so that a NaN rate is refused too; the rate is a divisor further down.
    if (!(rate > 0) || channels == 0) {
        return std::unexpected(AnalysisError{Case::unreadableMetadata, "sample rate or channel count is zero"});
    }
    if (length <= 0) return std::unexpected(AnalysisError{Case::zeroLengthFile, {}});
    // Tested against the stated length, so an oversized file is refused before a block is decoded.
    // An absent limit, or one below 1, is no limit.
    if (policy.maximumDecodedFrames && *policy.maximumDecodedFrames >= 1 && *policy.maximumDecodedFrames < length) {
        return std::unexpected(AnalysisError{Case::analysisLimitExceeded,
                                             "Audio frame count " + std::to_string(length) + " exceeds maximum " +
                                                 std::to_string(*policy.maximumDecodedFrames)});
    }
    // Frames divided by rate give seconds: 48,000 frames at 48,000 Hz last 1 s. A limit of zero or
    // less is ignored.
    if (policy.maximumInputDurationSeconds && *policy.maximumInputDurationSeconds > 0 &&
        static_cast<double>(length) / rate > *policy.maximumInputDurationSeconds) {
        return std::unexpected(AnalysisError{
            Case::analysisLimitExceeded,
            "Audio duration " + audioAnalyzerNumberText(reported(static_cast<double>(length) / rate)) +
                "s exceeds maximum " + audioAnalyzerNumberText(reported(*policy.maximumInputDurationSeconds)) + "s"});
    }
    // Turns the dBFS threshold into a linear amplitude once, so that the loop can compare samples
    // without a logarithm each: -60 dBFS gives 10^-3, or 0.001.
    const double threshold = std::pow(10.0, policy.nearSilenceThresholdDbfs / 20.0);
    std::vector<float> buffer(static_cast<std::size_t>(audioAnalyzerBufferFrames) * channels);
    // Counts down from the stated length, while `decoded` counts what really arrives; the two are
    // compared at the end to find a short file.
    std::int64_t remaining = length;
    std::int64_t decoded = 0;
    double samples = 0;
    // A NaN or infinite sample would make the sums themselves NaN, which report as a silent -120 dBFS:
    // the levels are taken over the finite samples, and the file does not verify.
    double finiteSamples = 0;
    // Remembered across all blocks, because the skipped samples leave no other trace in the sums.
    bool nonFinite = false;
    double sumSquares = 0;
    double peak = 0;
    double silentFrames = 0;
    while (true) {
        // Asking for no more than what remains keeps the reading within the stated length: 5000
        // frames are asked for as 4096 and then 904. A reader may deliver fewer, and the loop
        // simply goes on.
        const auto delivered = file.read(buffer, std::min(remaining, audioAnalyzerBufferFrames));
        if (!delivered) return std::unexpected(AnalysisError{Case::decoderError, delivered.error()});
        const std::int64_t n = *delivered;
        // The data ended before the stated length was reached. That is no error here: what was
        // decoded is measured and the shortfall becomes a reason.
        if (n == 0) break;
        decoded += n;
        if (!file.deliversFloat()) {
            return std::unexpected(AnalysisError{Case::decoderError, "decoded audio is not float PCM"});
        }
        for (std::int64_t frame = 0; frame < n; ++frame) {
            double frameMax = 0;
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                // Samples are interleaved, so with two channels frame 3 occupies indexes 6 and 7.
                // The absolute value serves peak and silence, and squaring does not mind it.
                const double x = std::fabs(static_cast<double>(buffer[frame * channels + channel]));
                if (!std::isfinite(x)) {
                    nonFinite = true;
                    continue;
                }
                finiteSamples += 1;
                sumSquares += x * x;
                peak = std::max(peak, x);
                frameMax = std::max(frameMax, x);
            }
            // A frame is silent when its loudest channel is below the threshold, so sound in one
            // channel is enough to keep it. A frame with no finite sample has a maximum of 0 and
            // counts as silent.
            if (frameMax < threshold) silentFrames += 1;
            samples += channels;
        }
        remaining -= n;
        if (remaining <= 0) break;
    }
    // Catches a header that promises frames when none could be read, and keeps the silence ratio
    // below from dividing by zero.
    if (samples == 0 || decoded == 0) return std::unexpected(AnalysisError{Case::zeroLengthFile, {}});
    const double duration = static_cast<double>(decoded) / rate;
    // Divides by the finite samples, the same ones the sum was taken over; dividing by all of them
    // would lower the level. With none there is no quotient, and the level falls to the floor.
    const double rms = finiteSamples > 0 ? std::sqrt(sumSquares / finiteSamples) : 0.0;
    // An RMS of 0.5 gives about -6.02 dBFS. Zero is handled apart because its logarithm is minus
    // infinity, and quieter values are held at -120.
    const double rmsLevel = rms > 0 ? std::max(-120.0, 20 * std::log10(rms)) : -120.0;
    const double peakLevel = peak > 0 ? std::max(-120.0, 20 * std::log10(peak)) : -120.0;
    const double ratio = std::clamp(silentFrames / static_cast<double>(decoded), 0.0, 1.0);
    Result result;
    result.path = canonical;
    result.exists = true;
    result.format = audioAnalyzerExtension(canonical);
    // Based on the frames decoded, not on the stated length, so a truncated file reports the time
    // it really holds.
    result.durationSeconds = reported(duration);
    result.sampleRate = static_cast<std::int64_t>(std::llround(rate));
    result.channelCount = channels;
    result.frameCount = decoded;
    result.fileSizeBytes = sizeBytes;
    result.rmsDbfs = reported(rmsLevel);
    result.peakDbfs = reported(peakLevel);
    // The loudness is the rounded RMS level under another name, without frequency weighting or
    // gating; the method field next to it tells readers so.
    result.loudnessEstimateLufs = result.rmsDbfs;
    result.loudnessMethod = "rms_estimate";
    result.silenceRatio = reported(ratio);
    // Uses the unrounded duration and ratio, so rounding happens once: 10 s with a ratio of 0.25
    // leaves 7.5 s.
    result.nonSilentDurationSeconds = reported(duration * (1 - ratio));
    // If the header states 48,000 frames and 40,000 are read, the levels still stand, but this
    // reason makes verify fail the file.
    if (decoded != length) result.verification.reasons.emplace_back("truncated_or_short_data");
    if (nonFinite) result.verification.reasons.emplace_back("non_finite_input");
    return result;
}

// libsndfile and the codec libraries it brings (FLAC, Vorbis, Opus, MPEG) took several milliseconds of
// loading at every start of the server, for the few calls that analyse audio: the first analysis loads
// them. The library stays loaded for the life of the process.
struct SndfileLibrary {
    // decltype takes each signature from the libsndfile header without using the function, so the
    // pointer types match and the program needs no link-time reference to the library.
    decltype(&sf_open_fd) openDescriptor = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_float) readfFloat = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    std::string failure; // why it cannot be used; empty when it can
};

// The static is initialised once, even when several threads arrive together. A failure is kept as
// well: a library that could not be loaded is not tried again in this process.
const SndfileLibrary& sndfileLibrary() {
    static const SndfileLibrary library = [] {
        SndfileLibrary loaded;
        constexpr const char* soname = "libsndfile.so.1";
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a decode;
        // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror may return null, and a std::string must not be built from null.
            const char* reason = ::dlerror();
            loaded.failure = reason != nullptr ? reason : std::string(soname) + " could not be loaded";
            return loaded;
        }
        // Looks a symbol up and casts it to the type of the field it fills. The first missing name
        // is the one reported; later lookups still run but don't overwrite it.
        auto bind = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
            if (entry == nullptr && loaded.failure.empty()) loaded.failure = std::string(soname) + " lacks " + name;
        };
        bind(loaded.openDescriptor, "sf_open_fd");
        bind(loaded.seek, "sf_seek");
        bind(loaded.close, "sf_close");
        bind(loaded.readfFloat, "sf_readf_float");
        bind(loaded.error, "sf_error");
        bind(loaded.strerror, "sf_strerror");
        return loaded;
    }();
    return library;
}

// Adapts an open libsndfile handle to the AudioFile interface. It keeps a reference to the library
// table, which is valid because the table passed in is the process-wide static.
class SndfileAudioFile final : public AudioFile {
public:
    // `stated` is the container's own length when its header gives one. The handle owns its
    // descriptor: sf_close closes it.
    SndfileAudioFile(const SndfileLibrary& library, SNDFILE* handle, const SF_INFO& info,
                     std::optional<std::int64_t> stated)
        : library_(library), handle_(handle), info_(info), stated_(stated) {}
    ~SndfileAudioFile() override { library_.close(handle_); }
    // Copying is barred because two objects with one handle would both close it.
    SndfileAudioFile(const SndfileAudioFile&) = delete;
    SndfileAudioFile& operator=(const SndfileAudioFile&) = delete;

    double sampleRate() const override { return info_.samplerate; }
    // A negative count would turn into a huge unsigned one; held at 0, it is refused by the
    // measuring code as unreadable metadata.
    std::uint32_t channelCount() const override { return static_cast<std::uint32_t>(std::max(info_.channels, 0)); }
    // libsndfile counts the frames present, so a file cut short would read as complete.
    std::int64_t length() const override { return stated_.value_or(info_.frames); }
    // `frames` counts frames, so the span must hold that many times the channel count; the size is
    // not checked here. Zero from libsndfile can mean the end or a failure, and its error state
    // tells them apart: end of data returns 0, a failure returns text.
    std::expected<std::int64_t, std::string> read(std::span<float> interleaved, std::int64_t frames) override {
        const sf_count_t got = library_.readfFloat(handle_, interleaved.data(), frames);
        if (got < 0 || (got == 0 && library_.error(handle_) != SF_ERR_NO_ERROR)) {
            return std::unexpected(std::string(library_.strerror(handle_)));
        }
        position_ += got;
        return static_cast<std::int64_t>(got);
    }
    std::int64_t framePosition() const override { return position_; }
    std::expected<void, std::string> rewind() override {
        // sf_seek returns the new offset, or -1 on failure, so anything but 0 means the start was
        // not reached. The position is reset only after success.
        if (library_.seek(handle_, 0, SEEK_SET) != 0) return std::unexpected(std::string(library_.strerror(handle_)));
        position_ = 0;
        return {};
    }

private:
    const SndfileLibrary& library_;
    SNDFILE* handle_;
    SF_INFO info_;
    std::optional<std::int64_t> stated_;
    std::int64_t position_ = 0;
};

}  // namespace

// stat follows symbolic links, so a link to a directory counts as a directory. Any failure of
// stat, a refused permission included, reads as absent, and isDirectory is then left as it was.
bool liveFileExists(const std::string& path, bool& isDirectory) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// The text for errno is taken at once, before another call can change it.
std::expected<ItemAttributes, std::string> liveItemAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return ItemAttributes{static_cast<std::int64_t>(info.st_size)};
}

// The resolved path is put in the same standard form as the output root, so a doubled or trailing
// slash cannot upset the prefix comparison in validatedFileURL.
std::string liveCanonicalPath(const std::string& path) {
    return audioAnalyzerStandardized(platform::resolvedStandardPath(path));
}

FileSystem liveFileSystem() { return {liveFileExists, liveItemAttributes, liveCanonicalPath}; }

// Sets the three input limits and leaves every other field at its declared default.
const AnalysisPolicy& AnalysisPolicy::makeDefault() {
    static const AnalysisPolicy policy = [] {
        AnalysisPolicy made;
        // This is 2^31 bytes, or 2 GiB, one more than a signed 32-bit integer can hold.
        made.maximumInputFileSizeBytes = 2'147'483'648;
        made.maximumInputDurationSeconds = 7200.0;
        // Equals 7200 s at 192,000 frames a second. Below that rate the duration limit is reached
        // first, above it this one.
        made.maximumDecodedFrames = 1'382'400'000;
        return made;
    }();
    return policy;
}

// Stable identifiers that errorResult places in the reasons list. The return after the switch
// covers a value outside the enumeration.
std::string AnalysisError::code() const {
    switch (kind) {
        case Case::unsafePath: return "unsafe_path";
        case Case::unsupportedFormat: return "unsupported_format";
        case Case::unreadableMetadata: return "unreadable_metadata";
        case Case::analysisLimitExceeded: return "analysis_limit_exceeded";
        case Case::decoderError: return "decoder_error";
        case Case::missingFile: return "missing_file";
        case Case::directoryPath: return "directory_path";
        case Case::zeroLengthFile: return "zero_length_file";
    }
    return "decoder_error";
}

// For an unsupported format `text` is the bare extension, empty when the name has none. The kinds
// in the default branch bring a complete sentence or decoder text of their own.
std::string AnalysisError::message() const {
    switch (kind) {
        case Case::unsupportedFormat: return "Unsupported audio format: " + (text.empty() ? "<none>" : text) + ".";
        case Case::missingFile: return "Audio file does not exist.";
        case Case::directoryPath: return "Path resolves to a directory, not an audio file.";
        case Case::zeroLengthFile: return "Audio file has zero bytes.";
        default: return text;
    }
}

std::string_view verificationStatusText(VerificationStatus status) {
    switch (status) {
        case VerificationStatus::pass: return "pass";
        case VerificationStatus::warn: return "warn";
        case VerificationStatus::fail: return "fail";
    }
    return "fail";
}

// Lower case and without the dot, which is the form audioAnalyzerExtension produces, so "Take.WAV"
// matches "wav".
const std::vector<std::string>& supportedExtensions() {
    static const std::vector<std::string> extensions{"wav", "wave", "aif", "aiff", "aifc", "m4a", "mp3"};
    return extensions;
}

std::expected<std::unique_ptr<AudioFile>, std::string> openAudioFile(const std::string& path) {
    const auto& library = sndfileLibrary();
    if (!library.failure.empty()) return std::unexpected("audio decoding unavailable: " + library.failure);
    // One descriptor for the header and the decoder, so both read the same file. It is the decoder's:
    // libsndfile closes it at sf_close, and also, whatever it is told, when it cannot open the stream.
    // A FIFO swapped in after the caller's checks must not hold the open: it does not wait, and the
    // decoder is only given a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat status {};
    // The check is made on the open descriptor, not on the path, so it holds for the very file
    // that will be decoded. The descriptor is closed here because libsndfile has not yet taken it
    // over.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(std::string("not a regular file"));
    }
    // libsndfile expects the format field to be zero when it opens a file for reading, unless the
    // data is raw.
    SF_INFO info{};
    SNDFILE* handle = library.openDescriptor(descriptor, SFM_READ, &info, SF_TRUE);
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed open.
    if (handle == nullptr) return std::unexpected(std::string(library.strerror(nullptr)));
    return std::make_unique<SndfileAudioFile>(library, handle, info, containerStatedFrames(descriptor));
}

// The caller keeps its descriptor and must still close it. A duplicate shares the file offset with
// the original, so decoding moves the caller's position as well.
std::expected<std::unique_ptr<AudioFile>, std::string> openAudioFileDescriptor(int descriptor) {
    const auto& library = sndfileLibrary();
    if (!library.failure.empty()) return std::unexpected("audio decoding unavailable: " + library.failure);
    // libsndfile closes the descriptor it was given when it cannot open the stream, whatever it was
    // told: it gets a duplicate of its own (closed by it on failure and at sf_close), so the caller's
    // stays open, and a number the caller still closes is never one another thread has since opened.
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return std::unexpected(std::string(std::strerror(errno)));
    SF_INFO info{};
    SNDFILE* handle = library.openDescriptor(duplicate, SFM_READ, &info, SF_TRUE);
    if (handle == nullptr) return std::unexpected(std::string(library.strerror(nullptr)));
    return std::make_unique<SndfileAudioFile>(library, handle, info, containerStatedFrames(descriptor));
}

// Matches without regard to case. The slashes in the searched names demand a whole directory
// component with something after it: "/Volumes/iCloud Drive/a.wav" matches, "/Volumes/My iCloud
// Drive/a.wav" does not.
bool isICloudPath(std::string_view path) {
    const std::string lowered = audioAnalyzerLowered(std::string(path));
    if (lowered.find("/mobile documents/") != std::string::npos) return true;
    if (audioAnalyzerExtension(lowered) == "icloud") return true;
    return lowered.find("/icloud drive/") != std::string::npos;
}

// Returns the canonical path, which the later stages use in place of the one given. Tests on the
// text come first, so a path they refuse never reaches the file system; existence and the output
// root are judged on the resolved path.
std::expected<std::string, AnalysisError> validatedFileURL(const std::string& path, const AnalysisPolicy& policy,
                                                           const FileSystem& fileSystem) {
    const std::string trimmed = trimWhitespaceAndNewlines(path);
    if (!trimmed.starts_with('/')) return std::unexpected(audioAnalyzerUnsafe("relative paths are rejected"));
    // Has to look at the text as given, since standardizing would remove the ".." components it
    // searches for.
    if (audioAnalyzerHasTraversal(trimmed)) {
        return std::unexpected(audioAnalyzerUnsafe("path traversal components are rejected"));
    }
    if (isICloudPath(trimmed)) {
        return std::unexpected(audioAnalyzerUnsafe("iCloud paths are rejected for local export verification"));
    }
    const std::string resolved = fileSystem.canonicalPath(trimmed);
    bool isDirectory = false;
    if (!fileSystem.fileExists(resolved, isDirectory)) {
        return std::unexpected(AnalysisError{AnalysisError::Case::missingFile, {}});
    }
    if (isDirectory) return std::unexpected(AnalysisError{AnalysisError::Case::directoryPath, {}});
    // A root that is blank after trimming counts as no root, and the file may then lie anywhere.
    const std::string root = policy.outputRoot ? trimWhitespaceAndNewlines(*policy.outputRoot) : std::string();
    if (!root.empty()) {
        if (!root.starts_with('/')) return std::unexpected(audioAnalyzerUnsafe("output_root must be absolute"));
        if (audioAnalyzerHasTraversal(root)) {
            return std::unexpected(audioAnalyzerUnsafe("output_root traversal components are rejected"));
        }
        if (isICloudPath(root)) return std::unexpected(audioAnalyzerUnsafe("iCloud output roots are rejected"));
        const std::string standardRoot = audioAnalyzerStandardized(root);
        // The root directory would confine nothing, and the prefix formed from it below would be
        // "//", which no standardized path starts with.
        if (standardRoot == "/") {
            return std::unexpected(audioAnalyzerUnsafe("output_root must not be the filesystem root"));
        }
        // The added slash makes the match end at a component: root "/out" accepts "/out/a.wav" and
        // refuses "/output/a.wav".
        if (resolved != standardRoot && !resolved.starts_with(standardRoot + "/")) {
            return std::unexpected(audioAnalyzerUnsafe("resolved file path escapes output_root"));
        }
    }
    return resolved;
}

// Rounds to three decimals, so -6.0206 becomes -6.021. NaN and infinities become -120 whatever the
// quantity, because JSON has no number for them.
double reported(double value) {
    if (!std::isfinite(value)) return -120;
    return std::round(value * 1000) / 1000;
}

// Appends to the reasons already in the result and derives the status from the whole list, so
// those left by the measuring fail the file too. Running it twice on one result would repeat its
// reasons. The optional limits are tested only when set.
Result verify(Result result, const AnalysisPolicy& policy) {
    std::vector<std::string>& reasons = result.verification.reasons;
    if (policy.minimumFileSizeBytes && result.fileSizeBytes < *policy.minimumFileSizeBytes) {
        reasons.emplace_back("file_size_below_minimum");
    }
    if (policy.minimumDurationSeconds && *policy.minimumDurationSeconds > result.durationSeconds) {
        reasons.emplace_back("duration_below_minimum");
    }
    // Needs both the expected length and the tolerance. Drift counts in both directions and the
    // limit itself passes: with 10 s and 0.5 s, 9.5 and 10.5 pass and 10.6 fails.
    if (policy.expectedDurationSeconds && policy.maximumDurationDriftSeconds &&
        std::fabs(result.durationSeconds - *policy.expectedDurationSeconds) > *policy.maximumDurationDriftSeconds) {
        reasons.emplace_back("duration_drift_exceeded");
    }
    if (policy.maximumPeakDbfs && result.peakDbfs > *policy.maximumPeakDbfs) {
        reasons.emplace_back("peak_above_threshold");
    }
    // Applies under every policy. Either sign is enough: a peak that does not rise above the
    // threshold, or too large a share of silent frames even where the peak is high.
    if (result.peakDbfs <= policy.nearSilenceThresholdDbfs || result.silenceRatio >= policy.maximumSilenceRatio) {
        reasons.emplace_back("near_silent_output");
    }
    if (policy.expectedSampleRate && *policy.expectedSampleRate != result.sampleRate) {
        reasons.emplace_back("sample_rate_mismatch");
    }
    if (policy.expectedChannelCount && *policy.expectedChannelCount != result.channelCount) {
        reasons.emplace_back("channel_count_mismatch");
    }
    // One reason is enough to fail; `warn` is not given here.
    result.verification.status = reasons.empty() ? VerificationStatus::pass : VerificationStatus::fail;
    result.verification.detail.reset();
    return result;
}

// Gives a failure the same shape as a measurement, so callers handle one type. The path is the one
// passed in, not a resolved one.
Result errorResult(const std::string& path, const AnalysisError& error) {
    Result result;
    result.path = path;
    using Case = AnalysisError::Case;
    // The output root is tested after the file was found, yet a path that escapes it is reported
    // as not existing, like every other unsafe path.
    result.exists = error.kind != Case::unsafePath && error.kind != Case::missingFile;
    const std::string extension = audioAnalyzerExtension(path);
    result.format = extension.empty() ? "unknown" : extension;
    result.verification = {VerificationStatus::fail, {error.code()}, error.message()};
    return result;
}

// Runs the stages from cheap to costly and stops at the first failure, so a file refused for its
// size or extension is never opened by the decoder. Failed results carry the path as given,
// measured ones the canonical path.
Result analyze(const std::string& path, const AnalysisPolicy& policy, const FileSystem& fileSystem,
               const AudioFileOpener& opener) {
    using Case = AnalysisError::Case;
    const auto located = validatedFileURL(path, policy, fileSystem);
    if (!located) return errorResult(path, located.error());
    const auto attributes = fileSystem.itemAttributes(*located);
    if (!attributes) return errorResult(path, {Case::decoderError, attributes.error()});
    // An unknown size is treated like an empty file.
    if (!attributes->fileSize || *attributes->fileSize <= 0) return errorResult(path, {Case::zeroLengthFile, {}});
    const std::int64_t size = *attributes->fileSize;
    if (policy.maximumInputFileSizeBytes && *policy.maximumInputFileSizeBytes > 0 &&
        size > *policy.maximumInputFileSizeBytes) {
        return errorResult(path, {Case::analysisLimitExceeded,
                                  "Audio file size " + std::to_string(size) + " bytes exceeds maximum " +
                                      std::to_string(*policy.maximumInputFileSizeBytes) + " bytes"});
    }
    // Taken from the canonical path, so the name the path resolves to decides, not the name the
    // caller used.
    const std::string extension = audioAnalyzerExtension(*located);
    if (std::ranges::find(supportedExtensions(), extension) == supportedExtensions().end()) {
        return errorResult(path, {Case::unsupportedFormat, extension});
    }
    auto measured = audioAnalyzerMeasure(*located, size, policy, opener);
    if (!measured) return errorResult(path, measured.error());
    return verify(std::move(*measured), policy);
}

Result analyzeFile(const std::string& path, const AnalysisPolicy& policy) {
    return analyze(path, policy, liveFileSystem());
}

// Optional values are left out when unset, not written as null; resultFromJSON relies on that.
nlohmann::json resultJSON(const Result& result) {
    nlohmann::json peaks = nlohmann::json::array();
    for (const FrequencyPeak& peak : result.frequencyPeaks) {
        peaks.push_back({{"frequency_hz", peak.frequencyHz}, {"magnitude", peak.magnitude}});
    }
    nlohmann::json verification{{"status", verificationStatusText(result.verification.status)},
                                {"reasons", result.verification.reasons}};
    if (result.verification.detail) verification["detail"] = *result.verification.detail;
    nlohmann::json document{{"schema", result.schema},
                            {"path", result.path},
                            {"exists", result.exists},
                            {"format", result.format},
                            {"duration_seconds", result.durationSeconds},
                            {"sample_rate", result.sampleRate},
                            {"channel_count", result.channelCount},
                            {"frame_count", result.frameCount},
                            {"file_size_bytes", result.fileSizeBytes},
                            {"rms_dbfs", result.rmsDbfs},
                            {"peak_dbfs", result.peakDbfs},
                            {"loudness_method", result.loudnessMethod},
                            {"silence_ratio", result.silenceRatio},
                            {"non_silent_duration_seconds", result.nonSilentDurationSeconds},
                            {"frequency_peaks", std::move(peaks)},
                            {"verification", std::move(verification)}};
    if (result.truePeakDbfs) document["true_peak_dbfs"] = *result.truePeakDbfs;
    if (result.loudnessEstimateLufs) document["loudness_estimate_lufs"] = *result.loudnessEstimateLufs;
    if (result.spectralCentroidHz) document["spectral_centroid_hz"] = *result.spectralCentroidHz;
    return document;
}

// The JSON library finds this by argument-dependent lookup, so a Result can be assigned to a json
// value directly.
void to_json(nlohmann::json& json, const Result& result) { json = resultJSON(result); }

void to_json(nlohmann::json& json, const FrequencyPeak& peak) {
    json = nlohmann::json{{"frequency_hz", peak.frequencyHz}, {"magnitude", peak.magnitude}};
}

// Throws the library's exception when a key is missing or has the wrong type.
void from_json(const nlohmann::json& json, FrequencyPeak& peak) {
    peak.frequencyHz = json.at("frequency_hz").get<double>();
    peak.magnitude = json.at("magnitude").get<double>();
}

// Reads what resultJSON writes. at() throws for a missing key and get() for a wrong type, and the
// handler below turns both into an error text, so no partly filled result gets out.
std::expected<Result, std::string> resultFromJSON(const nlohmann::json& document) {
    if (!document.is_object()) return std::unexpected(std::string("analysis document is not an object"));
    try {
        Result result;
        result.schema = document.at("schema").get<std::string>();
        result.path = document.at("path").get<std::string>();
        result.exists = document.at("exists").get<bool>();
        result.format = document.at("format").get<std::string>();
        result.durationSeconds = document.at("duration_seconds").get<double>();
        result.sampleRate = document.at("sample_rate").get<std::int64_t>();
        result.channelCount = document.at("channel_count").get<std::int64_t>();
        result.frameCount = document.at("frame_count").get<std::int64_t>();
        result.fileSizeBytes = document.at("file_size_bytes").get<std::int64_t>();
        result.rmsDbfs = document.at("rms_dbfs").get<double>();
        result.peakDbfs = document.at("peak_dbfs").get<double>();
        result.loudnessMethod = document.at("loudness_method").get<std::string>();
        result.silenceRatio = document.at("silence_ratio").get<double>();
        result.nonSilentDurationSeconds = document.at("non_silent_duration_seconds").get<double>();
        // These three may be absent. If present they must be numbers: a null makes get() throw,
        // and the whole document is refused.
        for (const char* key : {"true_peak_dbfs", "loudness_estimate_lufs", "spectral_centroid_hz"}) {
            if (!document.contains(key)) continue;
            const double value = document.at(key).get<double>();
            if (std::string_view(key) == "true_peak_dbfs") result.truePeakDbfs = value;
            else if (std::string_view(key) == "loudness_estimate_lufs") result.loudnessEstimateLufs = value;
            else result.spectralCentroidHz = value;
        }
        for (const nlohmann::json& peak : document.at("frequency_peaks")) {
            result.frequencyPeaks.push_back(
                {peak.at("frequency_hz").get<double>(), peak.at("magnitude").get<double>()});
        }
        const nlohmann::json& verification = document.at("verification");
        const std::string status = verification.at("status").get<std::string>();
        // An unknown status is refused, not mapped to a failure, so a damaged document cannot pass
        // for a real verdict.
        if (status == "pass") result.verification.status = VerificationStatus::pass;
        else if (status == "warn") result.verification.status = VerificationStatus::warn;
        else if (status == "fail") result.verification.status = VerificationStatus::fail;
        else return std::unexpected("unknown verification status: " + status);
        result.verification.reasons = verification.at("reasons").get<std::vector<std::string>>();
        if (verification.contains("detail")) result.verification.detail = verification.at("detail").get<std::string>();
        return result;
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace corvane::AudioAnalyzer
