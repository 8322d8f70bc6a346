#pragma once

// The index of an evidence bundle ("evidence-manifest.json"): every evidence file by its path
// relative to the bundle directory with its digest, its case, the qualified executable, the case's
// axis and the kind of file, plus the digests that bind the case manifest and the run's waivers.
// The attestation seals the bundle with the digest of this document's bytes as stored, so a reader
// decodes those bytes and never writes them again. snake_case keys, as the cases.

#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr const char* evidenceManifestSchema = "qualification-evidence-manifest/v3";

struct EvidenceManifest {
    /// What an evidence file holds; its text is the only form written.
    enum class Kind {
        caseEvidence,
        operationResponse,
        readbackResponse,
        rawTranscript,
        publicTranscript,
        mutationRestoreCompensation
    };

    struct Entry {
        std::string path; // relative to the bundle directory, "/" between components
        std::string sha256;
        std::string caseID;
        std::string binarySHA256;
        QualificationAxis axis;
        Kind kind = Kind::caseEvidence;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::string schema = evidenceManifestSchema;
    std::string binarySHA256;
    std::string caseManifestPath = "case-manifest.json";
    std::string caseManifestSHA256;
    std::string waiversSHA256; // of the attestation's waivers as the runner encodes them, even when there are none
    std::vector<Entry> files;

    friend bool operator==(const EvidenceManifest&, const EvidenceManifest&) = default;

    /// The document in the evidence form (pretty, keys sorted, "/" unescaped); fails only when the
    /// writer does.
    std::expected<std::string, JSONError> encode() const;
    /// The document of these bytes: every key of the document and of each entry present with its JSON
    /// type and "kind" one of the six texts, or the first problem (the document is then not used at
    /// all). Keys it does not list are ignored.
    static std::expected<EvidenceManifest, QualificationDecodingError> decode(std::string_view bytes);
    /// The 64 lower-case hexadecimal digits of the SHA-256 of the bytes, the form of every digest in a
    /// bundle (compared as text).
    static std::string digest(std::string_view bytes);
};

template <> struct QualificationTexts<EvidenceManifest::Kind> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<EvidenceManifest::Kind, std::string_view>, 6> table{{
        {EvidenceManifest::Kind::caseEvidence, "case_evidence"},
        {EvidenceManifest::Kind::operationResponse, "operation_response"},
        {EvidenceManifest::Kind::readbackResponse, "readback_response"},
        {EvidenceManifest::Kind::rawTranscript, "raw_transcript"},
        {EvidenceManifest::Kind::publicTranscript, "public_transcript"},
        {EvidenceManifest::Kind::mutationRestoreCompensation, "mutation_restore_compensation"},
    }};
};

/// Where each file of a bundle lies, relative to the bundle directory.
namespace EvidenceBundleLayout {

inline constexpr const char* evidenceManifestName = "evidence-manifest.json";
inline constexpr const char* caseManifestName = "case-manifest.json";
/// The attestation's name that the trusted sub-commands expect (a run writes the one "--out" names).
inline constexpr const char* trustedAttestationName = "release-qualification-attestation.json";
inline constexpr const char* atlasDriftDiffEvidence = "evidence/atlas-drift-diff.json";
inline constexpr const char* rawTranscript = "raw-transcript.json";
inline constexpr const char* publicTranscript = "public-transcript.json";
inline constexpr const char* mutationRestoreCompensation = "mutation-restore-compensation.json";

/// The case evidence, response and readback of the operation case "in-process/" + id.
std::string operationEvidence(std::string_view operationID);
std::string operationResponse(std::string_view operationID);
std::string operationReadback(std::string_view operationID);
/// The case evidence and the health readback of the axis case whose id is `axisKey` (every "/" of the
/// key becomes "-").
std::string axisEvidence(std::string_view axisKey);
std::string axisHealth(std::string_view axisKey);

} // namespace EvidenceBundleLayout

/// The kind's text (documents are read through EvidenceManifest::decode, which checks it).
void to_json(nlohmann::json& json, EvidenceManifest::Kind kind);
void to_json(nlohmann::json& json, const EvidenceManifest::Entry& entry);
void from_json(const nlohmann::json& json, EvidenceManifest::Entry& entry);
void to_json(nlohmann::json& json, const EvidenceManifest& manifest);
void from_json(const nlohmann::json& json, EvidenceManifest& manifest);

} // namespace corvane
