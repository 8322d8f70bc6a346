#pragma once

// "qualification-public.json", the one file a release publishes about its qualification: a signed
// projection of the private bundle in which every text that could reveal a path, a case or run id or
// a waiver's impact stands only as its SHA-256 digest. The payload travels as bytes inside the
// envelope and the signature covers exactly those bytes behind a fixed domain text, so a reader
// verifies what it was given and never encodes the payload again before checking it.

#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Runner/RunnerError.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::TrustedQualification {
struct SigningKey;
}

namespace corvane::QualificationPublicEvidence {

inline constexpr std::string_view schema = "qualification-public-evidence/v1";
inline constexpr std::string_view disclosure =
    "Authenticated projection; raw evidence, paths, case/run identifiers and waiver impact text remain private. "
    "Raw semantics are not replayed by public verification.";
/// Prefixes every signed message; never written into the file.
inline constexpr std::string_view domain = "corvane/qualification-public-evidence/v1\n";
inline constexpr const char* fileName = "qualification-public.json";
/// The release's executable first, then the two archives that must each hold it.
inline constexpr std::array<std::string_view, 3> artifactNames = {"Corvane", "Corvane-macOS-universal.tar.gz",
                                                                  "Corvane-macOS-arm64.tar.gz"};

struct Artifact {
    std::string name;
    std::string sha256;
    friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Case {
    std::string caseIDHash;
    std::optional<std::string> operationID; // only a text of the operation table is disclosed
    QualificationStatus status = QualificationStatus::failed;
    QualificationVerificationKind verificationKind = QualificationVerificationKind::typedDeferral;
    bool liveCredited = false;
    friend bool operator==(const Case&, const Case&) = default;
};

struct Waiver {
    std::string caseIDHash;
    std::string reasonCode;
    std::string owningIssue;
    std::string capabilityHash;
    std::string userImpactHash;
    bool affectsDefaultProfile = false;
    std::string expiryVersion;
    friend bool operator==(const Waiver&, const Waiver&) = default;
};

struct Evidence {
    std::string pathHash;
    std::string sha256;
    std::string caseIDHash;
    std::string kind; // the manifest kind's text; a reader does not judge it
    friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct Payload {
    std::string schema{QualificationPublicEvidence::schema};
    std::string commitSHA;
    std::string releaseVersion;
    std::string binarySHA256;
    std::string logicVersion;
    QualificationAxis axis;
    std::string runIDHash;
    double startedAt = 0;   // seconds since 1970-01-01T00:00:00Z
    double completedAt = 0; // the same
    std::string privateManifestSHA256;
    std::vector<Artifact> artifacts;
    std::vector<Case> cases;
    std::vector<Waiver> waivers;
    std::vector<Evidence> evidence;
    std::int64_t total = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t waived = 0;
    std::string disclosure{QualificationPublicEvidence::disclosure};
    friend bool operator==(const Payload&, const Payload&) = default;

    /// Whether a release may publish it: the three artefacts with the executable's digest, hashed
    /// fields of 64 lower-case hex digits, unique case and path digests, counts that match, no failed
    /// case, some evidence, and instants in order.
    bool isWellFormed() const;
};

struct Envelope {
    std::string schema{QualificationPublicEvidence::schema};
    std::string payload; // the payload's bytes (standard Base64 in the file)
    QualificationProvenanceSignature signature;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

/// The one refusal of this format and of the export's file steps; callers never tell causes apart.
QualificationError invalid();

/// The lower-case hex SHA-256 of a text's UTF-8 bytes.
std::string hexDigest(std::string_view text);
/// Exactly 64 characters, each 0-9 or a-f.
bool isHex64(std::string_view text);

/// The projection of a private bundle: cases, waivers and evidence sorted by their digest keys, the
/// instants moved to the Unix epoch, `artifacts` as given.
Payload makePayload(const ReleaseQualificationAttestation& attestation, const QualificationProvenanceRecord& provenance,
                    const EvidenceManifest& manifest, const std::string& releaseVersion,
                    const std::vector<Artifact>& artifacts);

/// Pretty, keys sorted, "/" unescaped, no final newline; fails only when the writer does (a
/// non-finite instant).
std::expected<std::string, JSONError> encodePayload(const Payload& payload);
std::expected<std::string, JSONError> encodeEnvelope(const Envelope& envelope);

/// The envelope of `payloadBytes` signed over the domain text followed by those bytes.
std::expected<Envelope, QualificationError> signPayload(const std::string& payloadBytes,
                                                        const TrustedQualification::SigningKey& key);

/// The payload of a file signed by the raw 32-byte `trustedPublicKey`, checked in order: the
/// envelope's form, the key's length, schema, algorithm, key id, the signature's Base64, the
/// signature, the payload's form, its well-formedness. A decoding or key error says so; every other
/// refusal is `invalid()`.
std::expected<Payload, QualificationError> verifyEnvelope(std::string_view fileBytes, std::string_view trustedPublicKey);

} // namespace corvane::QualificationPublicEvidence
