#pragma once

// The front door of the qualification commands. The command line hands the whole argument list over
// when the first argument after the program path is "--qualify" or "--verify-promotion"; the runner
// parses the options, runs exactly one command to completion and answers its result. Everything it
// needs of the process and the server comes through its `Runtime`, so every command can run against
// substitutes. Beside the entry sit the services the commands share: the executable snapshot, the
// evidence encoders (one byte form for everything written, digested or signed) and the waivers file.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Qualification/Atlas/AtlasCapture.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"
#include "Corvane/Qualification/Runner/QualificationCommandResult.hpp"
#include "Corvane/Qualification/Runner/QualificationTranscripts.hpp"
#include "Corvane/Qualification/Runner/RunnerError.hpp"
#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct CaseEvidence;
struct QualificationCaseManifest;
struct QualificationReadbackArtifact;
struct QualificationWaiver;
struct ReleaseQualificationAttestation;

/// The options of a `--qualify` run.
struct QualifyOptions {
    std::filesystem::path outputURL;
    bool mutateOpenProject = false;
    bool requireAtlas = false;
    std::optional<std::filesystem::path> externalCasesURL;
    std::optional<std::filesystem::path> waiversURL;
    std::string releaseVersion;
    LogicVariant variant = LogicVariant::desktop;
    QualificationLocale locale = QualificationLocale::enUS;
    SetupProfile profile = SetupProfile::core;
    CacheState cache = CacheState::cold;

    friend bool operator==(const QualifyOptions&, const QualifyOptions&) = default;
};

class QualificationRunner {
  public:
    /// What the runner asks of the process and the server. Each closure is called afresh whenever its
    /// value is needed and may be called from any thread.
    struct Runtime {
        std::function<std::expected<std::filesystem::path, RunnerError>()> executableURL;
        std::function<std::map<std::string, std::string>()> environment;
        std::function<Date()> now;
        std::function<std::string()> serverVersion;
        std::function<std::vector<OperationSpec>()> specs;
        std::function<std::vector<std::string>()> registryValidationErrors;
        std::function<std::vector<std::string>()> handlerValidationErrors;
        std::function<bool(std::string_view tool, std::string_view command)> handlerExists;
        /// Called before the run reads an evidence file back; the production hook does nothing.
        EvidenceReadHook beforeEvidenceRead;
        /// Starts the snapshot as a child server and drives it; called once per run.
        std::function<std::expected<QualificationDriveResult, QualificationError>(const QualificationDriveRequest&)> drive;
        /// The selector-atlas capture against the recorded baselines; called only by a run armed for it.
        std::function<AtlasQualification::CaptureResult()> atlasPairs;

        /// The production values: this process's executable, environment and clock, the operation
        /// table and the two registries' own checks, the qualification transport's drive (45 s for the
        /// handshake, 10 s a request, 1 s shutdown grace) and the atlas capture over the environment's
        /// baselines. `arguments` is the process's argument list (its first names the executable when the
        /// system cannot); `serverVersion` is the server's release. `childArguments` follow the
        /// executable when the child is started (none: server mode).
        static Runtime live(std::vector<std::string> arguments, std::string serverVersion,
                            std::vector<std::string> childArguments = {});
        /// The running executable: `selfLink` resolved (the system's link to the running image), else
        /// the first argument made absolute against the current directory, standardised and resolved;
        /// `executableUnavailable` when neither names anything.
        static std::expected<std::filesystem::path, RunnerError>
        resolveExecutable(const std::filesystem::path& selfLink, const std::vector<std::string>& arguments);
    };

    explicit QualificationRunner(Runtime runtime) : runtime_(std::move(runtime)) {}
    const Runtime& runtime() const { return runtime_; }

    /// Runs one command; never fails: every error becomes exit status 1 with "Qualification failed: "
    /// + its description + a line feed on standard error.
    QualificationCommandResult run(const std::vector<std::string>& arguments) const;

    /// The options after "--qualify". Stops at the first problem; reads the environment only once
    /// "--out" is known to be there.
    std::expected<QualifyOptions, RunnerError> parseQualifyOptions(std::span<const std::string> arguments) const;

    /// Scans options left to right: names outside `allowed` and repeated names are refused, a flag
    /// holds the empty text, any other option takes the next argument verbatim (even one beginning
    /// with "--"), and a value option at the end is missing.
    static std::expected<std::map<std::string, std::string>, RunnerError>
    parseOptions(std::span<const std::string> arguments, std::span<const std::string_view> allowed,
                 std::span<const std::string_view> flags);

    /// The `--qualify` run: drives a snapshot of this executable, writes the evidence bundle beside the
    /// `--out` file and the attestation to it, and answers the attestation; the snapshot is removed on
    /// every way out.
    std::expected<ReleaseQualificationAttestation, QualificationError> qualify(const QualifyOptions& options) const;

    /// The text without one leading "v" or "V".
    static std::string normalizedReleaseVersion(std::string_view version);
    /// `GIT_COMMIT` when it is 40 or 64 hexadecimal digits (either case), unchanged.
    static std::expected<std::string, RunnerError> commitIdentity(const std::map<std::string, std::string>& environment);

    /// The waivers of a run: none without a file, else the file read (at the evidence limit, with the
    /// hook), decoded and validated; the first problem decides.
    static std::expected<std::vector<QualificationWaiver>, QualificationError>
    loadWaivers(const std::optional<std::filesystem::path>& url, const EvidenceReadHook& hook);

    /// Copies the executable into a fresh private directory (0700) of the private temporary directory
    /// as a file of its own name (0500); nothing is left behind on failure.
    static std::expected<std::filesystem::path, QualificationError> snapshotExecutable(const std::filesystem::path& executable);
    /// The same inside `temporaryDirectory`.
    static std::expected<std::filesystem::path, QualificationError>
    snapshotExecutable(const std::filesystem::path& executable, const std::filesystem::path& temporaryDirectory);
    /// Removes the snapshot's whole directory; a failed removal is ignored.
    static void removeSnapshot(const std::filesystem::path& snapshot);

    // The evidence encoders: one form for everything written to a bundle (pretty, keys sorted, "/"
    // unescaped, absent optional fields left out, no final newline); a non-finite number fails.
    static std::expected<std::string, JSONError> encodeMutationRestoreRecord(const QualificationMutationRestoreRecord& record);
    static std::expected<std::string, JSONError> encodeCaseEvidence(const CaseEvidence& evidence);
    static std::expected<std::string, JSONError> encodeCaseManifest(const QualificationCaseManifest& manifest);
    static std::expected<std::string, JSONError> encodeWaivers(const std::vector<QualificationWaiver>& waivers);
    static std::expected<std::string, JSONError> encodeReadbackArtifact(const QualificationReadbackArtifact& artifact);
    static std::expected<std::string, JSONError> encodeEvidenceManifest(const EvidenceManifest& manifest);
    static std::expected<std::string, JSONError> encodeTranscriptArtifact(const RawTranscriptArtifact& artifact);
    static std::expected<std::string, JSONError> encodeTranscriptArtifact(const PublicTranscriptArtifact& artifact);
    static std::expected<std::string, JSONError> encodeTranscriptArtifact(const MutationRestoreCompensationArtifact& artifact);

    // The transcripts of a drive.
    /// One public frame per frame, in order: the payload replaced by its digest.
    static std::vector<PublicTranscriptArtifact::Frame> publicFrames(const std::vector<QualificationWireFrame>& frames);
    struct TranscriptBytes {
        std::string raw;
        std::string published;
        std::string compensation;
    };
    /// A normalised frame as the raw transcript holds it: unchanged up to `transcriptPayloadLimit`
    /// bytes of payload, else the bounded stand-in that names the payload's length and digest.
    static QualificationWireFrame boundedTranscriptFrame(QualificationWireFrame frame);
    /// All three encoded (the frames normalised with one state for the whole list, each bounded) before
    /// any is written.
    static std::expected<TranscriptBytes, JSONError>
    encodeTranscriptArtifacts(const std::vector<QualificationWireFrame>& frames,
                              const std::vector<QualificationMutationRestoreRecord>& records);
    /// A required transcript of a bundle: none when it is not required, the manifest is unknown, it is not
    /// listed exactly once or cannot be read (others report those); else its digest, kind and content
    /// rule decide. Never fails. Without `writeCyclesCited` (no case of the bundle cites a write
    /// cycle) a compensation artifact without records is valid.
    static std::optional<PromotionRejectionReason>
    checkTranscriptArtifact(const std::string& path, const std::set<std::string>& requiredArtifacts,
                            const std::optional<EvidenceManifest>& manifest, const std::filesystem::path& bundle,
                            const EvidenceReadHook& hook, const std::map<std::string, EvidenceManifest::Kind>& expectedKinds,
                            bool writeCyclesCited = true);
    static bool isValidRawTranscript(std::string_view bytes);
    /// The public bytes against the raw transcript's (none when it could not be read).
    static bool isValidPublicTranscript(std::string_view publicBytes, const std::optional<std::string>& rawBytes);
    /// `recordsRequired` false: a run that wrote nothing (a read-only one) owes no record, and its
    /// empty list is valid.
    static bool isValidCompensationArtifact(std::string_view bytes, bool recordsRequired = true);
    /// A write-and-restore record whose readbacks are valid envelopes, whose write is seen, whose
    /// restore brought back the pre-state and whose write and restore both read as a success.
    static bool isVerifiedRestoreRecord(const QualificationMutationRestoreRecord& record);
    static bool containsDirections(const std::set<QualificationWireFrame::Direction>& required,
                                   const std::set<QualificationWireFrame::Direction>& present);
    static bool rawFramesAreWellFormed(const std::vector<QualificationWireFrame>& frames);
    static bool publicFramesMatch(const std::vector<PublicTranscriptArtifact::Frame>& published,
                                  const std::vector<QualificationWireFrame>& raw);
    static bool publicFrameMatches(const PublicTranscriptArtifact::Frame& published, const QualificationWireFrame& raw,
                                   std::int64_t index);
    /// Any record with a JSON form (the attestation, the provenance record).
    template <class T> static std::expected<std::string, JSONError> encodeEvidenceValue(const T& value) {
        return QualificationJSON::encodeEvidence(value);
    }

  private:
    Runtime runtime_;
};

/// The digest (lower-case hexadecimal SHA-256) of a mutation-restore record's evidence bytes.
std::expected<std::string, JSONError> mutationRestoreRecordDigest(const QualificationMutationRestoreRecord& record);

} // namespace corvane
