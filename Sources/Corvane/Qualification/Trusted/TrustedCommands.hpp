#pragma once

// The release operator's commands over a qualify run's bundle: `sign` checks the whole bundle
// against a candidate executable and signs its provenance record with an Ed25519 key, `verify`
// checks a signed bundle against a trusted public key; `export-public` and `verify-public`
// (PublicEvidenceCommand) publish and check the bundle's signed public projection. Keys come only
// from the environment as standard Base64 and are never printed, written or handed to a child. No
// mode of the server reaches these commands; every answer is a JSON decision or rejection on
// standard output.

#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Runner/QualificationCommandResult.hpp"
#include "Corvane/Qualification/Runner/RunnerError.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::TrustedQualification {

inline constexpr const char* signingKeyVariable = "CORVANE_QUALIFICATION_SIGNING_KEY";

/// 40 or 64 hexadecimal digits of either case: the form of an expected commit.
bool isCommitIdentity(std::string_view text);

/// The artefacts every trusted command requires of a bundle.
std::set<std::string> defaultRequiredArtifacts();
/// The text ids of every operation the server offers.
std::set<std::string> allOperationIDs();
/// The bundle verification every trusted command asks for: no expected executable digest (the
/// candidate's own is what the bundle must bind), nothing watched between reads.
BundleVerification::Inputs bundleInputs(const ReleaseQualificationAttestation& attestation,
                                        const std::filesystem::path& bundle, const std::filesystem::path& candidate,
                                        const std::string& releaseVersion, const std::string& expectedCommit,
                                        const std::set<std::string>& artifacts, const std::set<std::string>& operations,
                                        std::optional<std::string> trustedKey);

/// `arguments[0]` is the caller's name, `arguments[1]` the sub-command, the rest its options. Never fails.
QualificationCommandResult runTrusted(const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment);

/// Signs the bundle's provenance with the raw 32-byte `signingPrivateKey` once both bundle checks
/// pass, and rewrites the attestation atomically; nothing is written otherwise.
QualificationCommandResult signTrusted(const std::filesystem::path& candidate, const std::filesystem::path& bundle,
                                       const std::string& releaseVersion, const std::string& expectedCommitSHA,
                                       const std::string& signingPrivateKey,
                                       const std::set<std::string>& requiredArtifacts = defaultRequiredArtifacts(),
                                       const std::set<std::string>& requiredOperationIDs = allOperationIDs());

/// The bundle's decision against the raw 32-byte `trustedPublicKey`; without one it is never promotable.
QualificationCommandResult verifyTrusted(const std::filesystem::path& candidate, const std::filesystem::path& bundle,
                                         const std::string& releaseVersion, const std::string& expectedCommitSHA,
                                         const std::optional<std::string>& trustedPublicKey);

/// The attestation file directly inside `bundle` and its decoded value (read at the evidence limit).
std::expected<std::pair<std::filesystem::path, ReleaseQualificationAttestation>, QualificationError>
loadAttestation(const std::filesystem::path& bundle);

/// A copy of `attestation` that carries `signature` and is otherwise unchanged.
ReleaseQualificationAttestation withProvenanceSignature(const ReleaseQualificationAttestation& attestation,
                                                        const QualificationProvenanceSignature& signature);

/// Exit status 1 and a decision that is not promotable with one rejection: `reason`, and `actual`
/// when there is one.
std::expected<QualificationCommandResult, QualificationError> rejectionResult(const std::string& reason,
                                                                              const std::optional<std::string>& actual = std::nullopt);

/// The Ed25519 signature of `message` by the raw 32-byte seed `privateKey`, and the seed's public
/// key; none when the bytes are no private key.
struct SigningKey {
    std::string publicKey;
    std::string seed;
    static std::optional<SigningKey> from(const std::string& privateKey);
    std::optional<std::string> sign(const std::string& message) const;
};

} // namespace corvane::TrustedQualification
