/*
 * Carries out the two public evidence sub-commands, from options and environment to a command
 * result. publicEvidenceCommand checks the options both share, then takes the export or the
 * verification path. Each path runs its checks in a fixed order: some failures are answered with a
 * refusal that names them, while an error travels back to publicEvidenceCommand and is replaced
 * there by one general reason. Export ends by writing the signed file; verification reads the file
 * and the artefacts and returns the payload as text.
 */
#include "Corvane/Qualification/Trusted/PublicEvidenceCommand.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/ReleaseVersion.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Trusted/PublicArtifacts.hpp"
#include "Corvane/Qualification/Trusted/PublicEvidenceWriter.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <array>
#include <optional>

namespace corvane::TrustedQualification {

namespace {

namespace PE = QualificationPublicEvidence;

constexpr std::array<std::string_view, 5> exportOptionNames = {"--public-directory", "--release-version",
                                                               "--expected-commit", "--candidate", "--bundle"};
constexpr std::array<std::string_view, 4> verifyOptionNames = {"--public-directory", "--release-version",
                                                               "--expected-commit", "--expected-axis"};
constexpr std::array<std::string_view, 0> noFlags = {};

using CommandAnswer = std::expected<QualificationCommandResult, QualificationError>;

CommandAnswer refused(const char* reason) { return rejectionResult(reason); }

std::optional<std::string> valueOf(const std::map<std::string, std::string>& values, const char* name) {
    if (auto found = values.find(name); found != values.end()) return found->second;
    return std::nullopt;
}

// Uses the non-throwing form: when the absolute path cannot be worked out, the path is used as
// given.
std::filesystem::path absolutePath(const std::string& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? std::filesystem::path(path) : absolute;
}

// Dot segments removed and no trailing separator, so the path names the directory itself.
std::filesystem::path standardisedDirectory(const std::string& path) {
    auto normal = absolutePath(path).lexically_normal();
    // lexically_normal turns "/srv/./out/" into "/srv/out/", whose filename is empty, and the
    // parent is then "/srv/out". A trailing separator would let a final symbolic link be followed
    // despite O_NOFOLLOW. The root is its own parent and stays as it is.
    if (normal.has_parent_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

CommandAnswer verifyPublic(const std::filesystem::path& publicDirectory, const std::string& trustedPublicKey,
                           const std::string& releaseVersion, const std::string& expectedCommit,
                           const std::string& expectedAxis) {
    auto bytes = readEvidenceBytes(PE::fileName, publicDirectory, evidenceFileSizeLimit);
    if (!bytes) return std::unexpected(bytes.error());
    auto payload = PE::verifyEnvelope(*bytes, trustedPublicKey);
    if (!payload) return std::unexpected(payload.error());
    // The fields are compared only after verifyEnvelope has accepted the file with the trusted
    // key. A file signed for another release, commit or axis is refused here.
    if (payload->commitSHA != expectedCommit || payload->releaseVersion != releaseVersion ||
        payload->axis.pathKey() != expectedAxis)
        return refused("publicEvidenceContextMismatch");
    auto artifacts = PublicArtifacts::readArtifactDigests(publicDirectory);
    if (!artifacts) return std::unexpected(artifacts.error());
    // A changed executable is an error and ends as "publicEvidenceRejected", while a changed
    // archive alone gets past this line and gives "publicArtifactMismatch".
    if (artifacts->front().sha256 != payload->binarySHA256) return std::unexpected(PE::invalid());
    if (*artifacts != payload->artifacts) return refused("publicArtifactMismatch");
    // The answer is the payload encoded anew from its decoded form, not a piece of the file.
    auto text = PE::encodePayload(*payload);
    if (!text) return std::unexpected(QualificationError::other(text.error().description()));
    return QualificationCommandResult{0, *text + "\n", ""};
}

} // namespace

CommandAnswer exportPublicTrusted(const ReleaseQualificationAttestation& attestation,
                                  const std::string& evidenceManifestBytes, const std::filesystem::path& candidate,
                                  const std::filesystem::path& bundle, const std::filesystem::path& publicDirectory,
                                  const std::string& releaseVersion, const std::string& expectedCommit,
                                  const SigningKey& key, const PublicArtifacts::ProcessRunner& runner) {
    if (!PublicArtifacts::directoriesAreDisjoint(publicDirectory, bundle)) return refused("publicPrivateDirectoryOverlap");
    // The manifest arrives separately from the attestation and feeds the public payload, so its
    // bytes must hash to the value the attestation names before they are decoded.
    if (PE::hexDigest(evidenceManifestBytes) != attestation.evidenceManifestSHA256) return refused("publicManifestMismatch");

    // The whole private verification, the signature checked with the signing key's own public key.
    auto rejections = BundleVerification::verifyBundle(bundleInputs(attestation, bundle, candidate, releaseVersion,
                                                                     expectedCommit, defaultRequiredArtifacts(),
                                                                     allOperationIDs(), key.publicKey));
    if (!rejections) return std::unexpected(rejections.error());
    if (!rejections->empty()) return refused("privateQualificationRejected");

    auto manifest = EvidenceManifest::decode(evidenceManifestBytes);
    if (!manifest) return std::unexpected(QualificationError::other(manifest.error().description()));
    // Provenance is optional in the attestation but is dereferenced for makePayload below, so its
    // absence has to end the export here.
    if (!attestation.provenance) return refused("provenanceMissing");

    auto artifacts = PublicArtifacts::checkPublicArtifacts(publicDirectory, attestation.binarySHA256, runner);
    if (!artifacts) return std::unexpected(artifacts.error());
    const auto payload = PE::makePayload(attestation, *attestation.provenance, *manifest, releaseVersion, *artifacts);
    // Checked before encoding, so a payload that is not well formed is never signed.
    if (!payload.isWellFormed()) return std::unexpected(PE::invalid());
    auto payloadBytes = PE::encodePayload(payload);
    if (!payloadBytes) return std::unexpected(QualificationError::other(payloadBytes.error().description()));
    auto envelope = PE::signPayload(*payloadBytes, key);
    if (!envelope) return std::unexpected(envelope.error());
    auto fileBytes = PE::encodeEnvelope(*envelope);
    if (!fileBytes) return std::unexpected(QualificationError::other(fileBytes.error().description()));

    // The artefacts once more just before the write: what was checked is what lies there now.
    auto again = PublicArtifacts::readArtifactDigests(publicDirectory);
    if (!again) return std::unexpected(again.error());
    // The first check already tied the executable to this digest, so a mismatch means that it
    // changed in between. That gives an error, while a changed archive gives the named refusal
    // below.
    if (again->front().sha256 != attestation.binarySHA256) return std::unexpected(PE::invalid());
    if (*again != *artifacts) return refused("publicArtifactsChanged");

    // The write comes last, so each earlier return leaves no evidence file from this export
    // behind.
    if (auto written = PublicArtifacts::writePublicEvidence(*fileBytes, publicDirectory); !written)
        return std::unexpected(written.error());
    return QualificationCommandResult{0, std::string("Exported ") + PE::fileName + "\n", ""};
}

CommandAnswer publicEvidenceCommand(const std::string& subCommand, const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& environment) {
    const bool exporting = subCommand == "export-public";
    const auto allowed = exporting ? std::span<const std::string_view>(exportOptionNames)
                                   : std::span<const std::string_view>(verifyOptionNames);
    auto values = QualificationRunner::parseOptions(arguments, allowed, noFlags);
    if (!values) return refused("publicEvidenceRejected");

    const auto directory = valueOf(*values, "--public-directory");
    const auto release = valueOf(*values, "--release-version");
    const auto commit = valueOf(*values, "--expected-commit");
    // The parsed version is dropped: parsing only shows that the text is well formed, and the text
    // itself is passed on.
    if (!directory || !release || !ReleaseVersion::parse(*release) || !commit || !isCommitIdentity(*commit))
        return refused("publicEvidenceArguments");
    const auto publicDirectory = standardisedDirectory(*directory);

    if (exporting) {
        const auto candidate = valueOf(*values, "--candidate");
        const auto bundle = valueOf(*values, "--bundle");
        std::optional<SigningKey> key;
        // A missing variable, a failed decode and bytes that SigningKey does not accept all leave
        // the key empty. The refusal below covers them together with a missing --candidate or
        // --bundle.
        if (auto found = environment.find(signingKeyVariable); found != environment.end())
            if (auto bytes = Base64::decode(found->second)) key = SigningKey::from(*bytes);
        if (!candidate || !bundle || !key) return refused("signingKeyUnavailable");
        const auto bundleURL = absolutePath(*bundle);
        auto loaded = loadAttestation(bundleURL);
        if (!loaded) return refused("publicEvidenceRejected");
        // The raw bytes are kept because exportPublicTrusted hashes them before it decodes them.
        auto manifestBytes = readEvidenceBytes(EvidenceBundleLayout::evidenceManifestName, bundleURL, evidenceFileSizeLimit);
        if (!manifestBytes) return refused("publicEvidenceRejected");
        auto exported = exportPublicTrusted(loaded->second, *manifestBytes, absolutePath(*candidate), bundleURL,
                                            publicDirectory, *release, *commit, *key);
        // A named refusal such as "publicArtifactsChanged" is a value here and passes unchanged;
        // only an error is replaced, so its text is not shown.
        return exported ? exported : refused("publicEvidenceRejected");
    }

    const auto axis = valueOf(*values, "--expected-axis");
    std::optional<std::string> trustedKey;
    // A failed decode leaves trustedKey empty, just as a missing variable does, so both end in the
    // same refusal below.
    if (auto found = environment.find(trustedPublicKeyVariable); found != environment.end())
        trustedKey = Base64::decode(found->second);
    if (!axis || !trustedKey) return refused("trustedPublicKeyUnavailable");
    auto verified = verifyPublic(publicDirectory, *trustedKey, *release, *commit, *axis);
    return verified ? verified : refused("publicEvidenceRejected");
}

} // namespace corvane::TrustedQualification
