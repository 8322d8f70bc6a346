/*
 * Signs and verifies the provenance of an evidence bundle and turns each outcome into a command
 * result. runTrusted picks the subcommand, parses the options and takes keys as Base64 text from
 * the environment map; the commands that concern public evidence are handed on. Both signing and
 * verifying load the attestation from the bundle and run the same bundle verification on it.
 * Signing does so twice, before and after adding the signature, and then replaces the attestation
 * file, which is the state that later runs see. Errors travel as values and end as a JSON
 * rejection, or as a fixed text if that JSON cannot be written.
 */
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Trusted/PublicEvidenceCommand.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

namespace corvane::TrustedQualification {

namespace {

using Kind = PromotionRejectionReason::Kind;

// Last-resort texts for when the JSON answer itself cannot be produced. This one serves the stage
// of arguments and environment, for sign as well as verify; the next two serve the verifying and
// signing steps.
constexpr const char* argumentFallback = "trusted-verifier failed\n";
constexpr const char* verifierFallback = "trusted verifier failed\n";
constexpr const char* signerFallback = "trusted signer failed\n";
constexpr const char* expectedSubCommand = "Expected sign or verify";

// parseTrustedOptions demands each of these names, so adding one here makes it mandatory.
constexpr std::array<std::string_view, 4> optionNames = {"--candidate", "--bundle", "--release-version",
                                                         "--expected-commit"};
constexpr std::array<std::string_view, 0> flagNames = {};

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

QualificationCommandResult fallback(const char* text) { return {1, "", text}; }

// An actual text that is not valid UTF-8 makes rejectionResult fail, and the caller then gets the
// fallback text instead of a broken JSON document.
QualificationCommandResult rejectedOr(const std::string& reason, const std::optional<std::string>& actual,
                                      const char* fallbackText) {
    auto result = rejectionResult(reason, actual);
    return result ? *result : fallback(fallbackText);
}

// An empty list is the accepting decision: signTrusted ends by passing one.
QualificationCommandResult decisionOr(const std::vector<PromotionRejectionReason>& rejections, const char* fallbackText) {
    auto result = PromotionVerification::promotionResult(rejections);
    return result ? *result : fallback(fallbackText);
}

// Purely textual, so symbolic links are not resolved: with /work as the current directory,
// "out/../bundle" becomes /work/bundle whatever "out" is. If the current directory cannot be had,
// the path stays relative and is only normalised.
std::filesystem::path standardised(const std::string& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal();
}

struct TrustedOptions {
    std::filesystem::path candidate;
    std::filesystem::path bundle;
    std::string releaseVersion;
    std::string expectedCommit;
};

// Missing names are reported in the order of optionNames, so a call lacking both --bundle and
// --expected-commit is told about --bundle. The commit's form is examined only once all four are
// present.
std::expected<TrustedOptions, RunnerError> parseTrustedOptions(std::span<const std::string> arguments) {
    auto values = QualificationRunner::parseOptions(arguments, optionNames, flagNames);
    if (!values) return std::unexpected(values.error());
    for (const auto name : optionNames)
        if (!values->contains(std::string(name))) return std::unexpected(RunnerError::missingOption(std::string(name)));
    // The loop above has proved that each name is there, so none of the at() calls from here on
    // can throw.
    const auto& commit = values->at("--expected-commit");
    if (!isCommitIdentity(commit)) return std::unexpected(RunnerError::invalidOption("--expected-commit", commit));
    return TrustedOptions{standardised(values->at("--candidate")), standardised(values->at("--bundle")),
                          values->at("--release-version"), commit};
}

// The attestation goes down beside itself under a fresh name and is renamed over the old one, so a
// failed write leaves the unsigned attestation whole.
std::expected<void, QualificationError> replaceAtomically(const std::filesystem::path& target, const std::string& bytes) {
    // The temporary file lies in the target's own directory because a rename is atomic only within
    // one file system.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // The call writes the chosen name into the pattern, so from here on the pattern is the real
    // path that the unlink and rename calls use.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(QualificationError::other(std::strerror(errno)));
    // The error number arrives by value, read before close and unlink can overwrite errno.
    auto failed = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return std::unexpected(QualificationError::other(std::strerror(error)));
    };
    std::size_t written = 0;
    // A write may take only part of the data: if 6 of 10 bytes go out, the next round starts at
    // offset 6 with 4 left. An interrupted call is simply repeated.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The temporary file starts out readable by its owner alone; fchmod sets 0644 regardless of
    // the umask. The flush comes before the rename, so the final name is not given to data that
    // has yet to reach the disk.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return failed(errno);
    // After a failed close the descriptor must not be closed again, so this path cleans up by
    // itself and does not use the lambda above.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        return std::unexpected(QualificationError::other(std::strerror(error)));
    }
    // Until this call succeeds the target still holds the old attestation; if it fails, only the
    // temporary file is removed.
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        return std::unexpected(QualificationError::other(std::strerror(error)));
    }
    return {};
}


// Steps after the attestation is in hand; an error is the verifier's failure.
std::expected<std::vector<PromotionRejectionReason>, QualificationError>
verifyLoaded(const ReleaseQualificationAttestation& attestation, const TrustedOptions& options,
             const std::optional<std::string>& trustedKey) {
    // The required artefacts and operations are the full default sets here; unlike signTrusted,
    // this path gives its caller no way to narrow them.
    auto rejections = BundleVerification::verifyBundle(bundleInputs(attestation, options.bundle, options.candidate,
                                                                    options.releaseVersion, options.expectedCommit,
                                                                    defaultRequiredArtifacts(), allOperationIDs(),
                                                                    trustedKey));
    if (!rejections) return std::unexpected(rejections.error());
    // The bundle is examined even without a key, so its own rejections are reported too. The extra
    // entry keeps the list from being empty, so a verification without a key cannot be accepted.
    if (!trustedKey) rejections->push_back(PromotionRejectionReason::of(Kind::trustedProvenanceKeyUnavailable));
    return rejections;
}

// Keeps two outcomes apart: a check that could not be carried out becomes "verifierFailure", while
// a finished check reports its list of rejections, empty or not.
QualificationCommandResult verifyDecision(const std::expected<std::vector<PromotionRejectionReason>, QualificationError>& rejections) {
    if (!rejections) return rejectedOr("verifierFailure", rejections.error().description(), verifierFallback);
    return decisionOr(*rejections, verifierFallback);
}

} // namespace

// The trusted callers name no executable digest: the candidate's own is what the bundle must bind.
BundleVerification::Inputs bundleInputs(const ReleaseQualificationAttestation& attestation,
                                        const std::filesystem::path& bundle, const std::filesystem::path& candidate,
                                        const std::string& releaseVersion, const std::string& expectedCommit,
                                        const std::set<std::string>& artifacts, const std::set<std::string>& operations,
                                        std::optional<std::string> trustedKey) {
    // Designated initialisers must stay in the order in which Inputs declares its members. The
    // hook before each read gets a function that does nothing.
    return {
        .attestation = attestation,
        .bundle = bundle,
        .executable = candidate,
        .expectedBinarySHA256 = std::nullopt,
        .releaseVersion = releaseVersion,
        .expectedCommit = expectedCommit,
        .requiredArtifacts = artifacts,
        .requiredOperationIDs = operations,
        .beforeRead = [](const std::filesystem::path&) {},
        .trustedPublicKey = std::move(trustedKey),
    };
}

// The lengths are those of a full SHA-1 or SHA-256 commit id in hex, so an abbreviated id of 7
// digits is refused. Upper case passes, unlike in the digests of the public evidence, and the text
// is kept as typed.
bool isCommitIdentity(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::set<std::string> defaultRequiredArtifacts() {
    return {"raw-transcript.json", "public-transcript.json", "mutation-restore-compensation.json",
            "evidence/atlas-drift-diff.json"};
}

// Built from the registry at each call, so an operation added there joins the required set without
// a change here.
std::set<std::string> allOperationIDs() {
    std::set<std::string> ids;
    for (const auto& spec : OperationRegistry::specs()) ids.insert(std::string(rawValue(spec.id)));
    return ids;
}

// The public half is derived from the private bytes and not supplied by the caller, so the two
// halves of a SigningKey made here belong together. Anything but 32 bytes, the size of a raw
// Ed25519 private key, gives no key.
std::optional<SigningKey> SigningKey::from(const std::string& privateKey) {
    if (privateKey.size() != 32) return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(privateKey.data()), privateKey.size()),
            EVP_PKEY_free);
    if (!key) return std::nullopt;
    // The length goes in as the buffer's capacity and comes back as the number of bytes written,
    // hence the second look at it after the call.
    std::size_t length = ProvenanceChecks::publicKeyLength;
    std::string publicKey(length, '\0');
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length) != 1 ||
        length != ProvenanceChecks::publicKeyLength)
        return std::nullopt;
    return SigningKey{std::move(publicKey), privateKey};
}

// Rebuilds the OpenSSL key from the seed on each call, so a SigningKey holds plain strings and no
// handle that needs releasing. Ed25519 is deterministic: the same seed and message give the same
// signature.
std::optional<std::string> SigningKey::sign(const std::string& message) const {
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                         seed.size()),
            EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context) return std::nullopt;
    // An Ed25519 signature has 64 bytes. The value is the buffer's capacity on the way in and is
    // checked again as the written size.
    std::size_t length = 64;
    std::string signature(length, '\0');
    // Ed25519 hashes internally: no digest is named and the message goes in whole.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != 64)
        return std::nullopt;
    return signature;
}

std::expected<std::pair<std::filesystem::path, ReleaseQualificationAttestation>, QualificationError>
loadAttestation(const std::filesystem::path& bundle) {
    // A file that cannot be read and one that does not decode both come back as a
    // QualificationError. On success the file's path is returned with the value, so that
    // signTrusted writes to the very file it read.
    auto bytes = readEvidenceBytes(EvidenceBundleLayout::trustedAttestationName, bundle, evidenceFileSizeLimit);
    if (!bytes) return std::unexpected(bytes.error());
    auto attestation = QualificationJSON::decode<ReleaseQualificationAttestation>(*bytes);
    if (!attestation) return std::unexpected(QualificationError::other(attestation.error().description()));
    return std::pair{bundle / EvidenceBundleLayout::trustedAttestationName, std::move(*attestation)};
}

// Works on a copy, so the attestation passed in stays unsigned. The signature covers the
// provenance record alone, so adding it beside the record does not alter the signed bytes.
ReleaseQualificationAttestation withProvenanceSignature(const ReleaseQualificationAttestation& attestation,
                                                        const QualificationProvenanceSignature& signature) {
    auto signedAttestation = attestation;
    signedAttestation.provenanceSignature = signature;
    return signedAttestation;
}

// Gives a document such as {"promotable": false, "rejections": [{"reason": "signerFailure",
// "actual": "..."}]} with exit code 1. Without an actual text that key is left out, not written as
// null.
std::expected<QualificationCommandResult, QualificationError> rejectionResult(const std::string& reason,
                                                                              const std::optional<std::string>& actual) {
    nlohmann::json rejection = {{"reason", reason}};
    if (actual) rejection["actual"] = *actual;
    // The explicit array call matters: with plain braces the JSON library could take a single
    // element for the object itself and not for a list of one.
    const nlohmann::json document = {{"promotable", false}, {"rejections", nlohmann::json::array({rejection})}};
    auto text = writeJSON(document, QualificationJSON::evidenceForm());
    if (!text || !isValidUTF8(*text)) return std::unexpected(RunnerError::invalidArguments("Unable to encode rejection"));
    return QualificationCommandResult{1, *text + "\n", ""};
}

// Nothing is written before the last step, so each refusal on the way leaves the attestation file
// as it was.
QualificationCommandResult signTrusted(const std::filesystem::path& candidate, const std::filesystem::path& bundle,
                                       const std::string& releaseVersion, const std::string& expectedCommitSHA,
                                       const std::string& signingPrivateKey,
                                       const std::set<std::string>& requiredArtifacts,
                                       const std::set<std::string>& requiredOperationIDs) {
    // The key first: a key that is no key touches no file.
    auto key = SigningKey::from(signingPrivateKey);
    if (!key) return rejectedOr("invalidSigningKey", std::nullopt, signerFallback);
    auto signerFailure = [](const std::string& description) {
        return rejectedOr("signerFailure", description, signerFallback);
    };

    auto loaded = loadAttestation(bundle);
    if (!loaded) return signerFailure(loaded.error().description());
    // The names refer into the loaded pair, which must therefore live until the file has been
    // replaced.
    const auto& [attestationURL, attestation] = *loaded;
    // A second run on the same bundle stops here, so an existing signature is never replaced by
    // this command.
    if (attestation.provenanceSignature) return rejectedOr("provenanceAlreadySigned", std::nullopt, signerFallback);

    // Unsigned and without a key: only the record's binding is examined, never a signature.
    auto first = BundleVerification::verifyBundle(bundleInputs(attestation, bundle, candidate, releaseVersion,
                                                               expectedCommitSHA, requiredArtifacts,
                                                               requiredOperationIDs, std::nullopt));
    if (!first) return signerFailure(first.error().description());
    if (!first->empty()) return decisionOr(*first, signerFallback);
    // Asked only after the bundle passed, so the bundle's own rejections are reported first. The
    // record is dereferenced just below and must exist by then.
    if (!attestation.provenance) return rejectedOr("provenanceSignatureMissing", std::nullopt, signerFallback);

    // The message to sign is the record in its evidence encoding, not the whole attestation.
    auto message = QualificationJSON::encodeEvidence(*attestation.provenance);
    if (!message) return signerFailure(message.error().description());
    auto signature = key->sign(*message);
    if (!signature) return signerFailure("Unable to sign provenance");
    // The key id and the signature come from the same SigningKey, whose public half is also the
    // trusted key of the check that follows.
    const auto signedAttestation = withProvenanceSignature(
        attestation, {std::string(ProvenanceChecks::signatureAlgorithm), ProvenanceChecks::keyID(key->publicKey),
                      Base64::encode(*signature)});

    // The new signature verified end to end before anything is written.
    auto second = BundleVerification::verifyBundle(bundleInputs(signedAttestation, bundle, candidate, releaseVersion,
                                                                expectedCommitSHA, requiredArtifacts,
                                                                requiredOperationIDs, key->publicKey));
    if (!second) return signerFailure(second.error().description());
    if (!second->empty()) return decisionOr(*second, signerFallback);

    // What is written is the signed copy that has just passed the second check, not the
    // attestation as loaded.
    auto bytes = QualificationRunner::encodeEvidenceValue(signedAttestation);
    if (!bytes) return signerFailure(bytes.error().description());
    if (auto written = replaceAtomically(attestationURL, *bytes); !written)
        return signerFailure(written.error().description());
    return decisionOr({}, signerFallback);
}

// Does the same work as the verify subcommand for callers that already hold typed values; the
// paths are used as given, without being made absolute. The braces below fill TrustedOptions by
// position, and its two paths come first, candidate before bundle.
QualificationCommandResult verifyTrusted(const std::filesystem::path& candidate, const std::filesystem::path& bundle,
                                         const std::string& releaseVersion, const std::string& expectedCommitSHA,
                                         const std::optional<std::string>& trustedPublicKey) {
    auto loaded = loadAttestation(bundle);
    if (!loaded) return rejectedOr("verifierFailure", loaded.error().description(), verifierFallback);
    return verifyDecision(verifyLoaded(loaded->second, {candidate, bundle, releaseVersion, expectedCommitSHA},
                                       trustedPublicKey));
}

QualificationCommandResult runTrusted(const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment) {
    // The subcommand is the second argument; the first is not looked at.
    if (arguments.size() < 2) return rejectedOr("invalidArguments", expectedSubCommand, argumentFallback);
    const auto& subCommand = arguments[1];
    // These two parse their own options, so they branch off before parseTrustedOptions, which
    // would insist on its four names.
    if (subCommand == "export-public" || subCommand == "verify-public") {
        auto result = publicEvidenceCommand(subCommand, {arguments.begin() + 2, arguments.end()}, environment);
        return result ? *result : rejectedOr("invalidArguments", result.error().description(), argumentFallback);
    }
    if (subCommand != "sign" && subCommand != "verify")
        return rejectedOr("invalidArguments", expectedSubCommand, argumentFallback);
    // At least two arguments are certain by now, so the subspan is valid; with exactly two it is
    // empty and the missing --candidate is reported.
    auto options = parseTrustedOptions(std::span(arguments).subspan(2));
    if (!options) return rejectedOr("invalidArguments", options.error().description(), argumentFallback);

    if (subCommand == "sign") {
        // The options are judged first, so a faulty command line is reported before an absent
        // signing key.
        const auto found = environment.find(signingKeyVariable);
        if (found == environment.end()) return rejectedOr("signingKeyUnavailable", std::nullopt, argumentFallback);
        // Only the Base64 form is judged here. A text that decodes to 31 bytes goes on to
        // signTrusted, which refuses it with the same "invalidSigningKey" reason.
        auto keyBytes = Base64::decode(found->second);
        if (!keyBytes) return rejectedOr("invalidSigningKey", std::nullopt, argumentFallback);
        return signTrusted(options->candidate, options->bundle, options->releaseVersion, options->expectedCommit,
                           *keyBytes);
    }

    // A key text that is absent or does not decode is no key.
    std::optional<std::string> trustedKey;
    // Verification goes on without a usable key, and verifyLoaded then adds the rejection that
    // names the missing key.
    if (auto found = environment.find(trustedPublicKeyVariable); found != environment.end())
        trustedKey = Base64::decode(found->second);
    auto loaded = loadAttestation(options->bundle);
    if (!loaded) return rejectedOr("verifierFailure", loaded.error().description(), verifierFallback);
    return verifyDecision(verifyLoaded(loaded->second, *options, trustedKey));
}

} // namespace corvane::TrustedQualification
