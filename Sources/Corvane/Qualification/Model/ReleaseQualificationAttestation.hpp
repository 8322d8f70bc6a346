/*
 * Plain value types that carry the outcome of a qualification run to and from JSON. The
 * attestation holds the tested binary, the environment, four stated totals and the cases and
 * waivers behind them, and may embed a provenance record with its signature. The record states the
 * binary, commit, times and evidence manifest digest again in its own fields, and nothing in these
 * types keeps the two copies in step. The totals are likewise plain numbers beside the case list,
 * so countMismatches sets a recount against them.
 */
#pragma once

// The run's final statement, the provenance record a trusted step signs, and that signature. These
// use their field names as JSON keys ("binarySHA256"), while the cases inside keep snake_case.

#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* provenanceRecordSchema = "qualification-provenance/v2";
inline constexpr const char* attestationSchema = "release-qualification-attestation/v2";

struct QualificationProvenanceRecord {
    std::string schema = provenanceRecordSchema;
    std::string binarySHA256;
    std::string commitSHA;
    std::string releaseVersion;
    QualificationAxis axis;
    std::string runID;
    QualificationInstant startedAt = 0;
    QualificationInstant completedAt = 0;
    std::string evidenceManifestSHA256;
    // Optional, so a record without a Logic version differs from one with an empty text; the
    // attestation's own logicVersion is a plain string and cannot make that distinction.
    std::optional<std::string> logicVersion;
    friend bool operator==(const QualificationProvenanceRecord&, const QualificationProvenanceRecord&) = default;
};

struct QualificationProvenanceSignature {
    std::string algorithm;
    std::string keyID;
    std::string value;
    friend bool operator==(const QualificationProvenanceSignature&, const QualificationProvenanceSignature&) = default;
};

/// One stated total that differs from its recount.
struct QualificationCountMismatch {
    // With 12 stated and 11 counted, the entry reads "total", 12, 11.
    std::string counter; // "total", "passed", "failed" or "waived"
    std::int64_t stated = 0;
    std::int64_t recounted = 0;
    friend bool operator==(const QualificationCountMismatch&, const QualificationCountMismatch&) = default;
};

// Equality is memberwise and depends on order: the same two cases swapped make unequal
// attestations.
struct ReleaseQualificationAttestation {
    std::string schema = attestationSchema;
    std::string serverVersion;
    std::string commitSHA;
    std::string binarySHA256;
    // The environment fields start at real enumerators, so one left unset reads as a genuine
    // choice.
    LogicVariant logicVariant = LogicVariant::desktop;
    std::string logicVersion;
    QualificationLocale locale = QualificationLocale::enUS;
    SetupProfile profile = SetupProfile::core;
    CacheState cache = CacheState::cold;
    ProjectFixture fixture = ProjectFixture::empty;
    QualificationInstant startedAt = 0;
    QualificationInstant completedAt = 0;
    std::int64_t total = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t waived = 0;
    std::vector<QualificationCase> cases;
    std::vector<QualificationWaiver> waivers;
    std::string evidenceManifestSHA256;
    // Two independent optionals: the type allows a signature without a record, so readers have to
    // test both.
    std::optional<QualificationProvenanceRecord> provenance;
    std::optional<QualificationProvenanceSignature> provenanceSignature;
    friend bool operator==(const ReleaseQualificationAttestation&, const ReleaseQualificationAttestation&) = default;

    /// The counters whose stated value differs from the recount, in the order total, passed, failed,
    /// waived; empty when all four agree.
    static std::vector<QualificationCountMismatch> countMismatches(const QualificationCaseTotals& recounted,
                                                                   const QualificationCaseTotals& stated);
};

// nlohmann::json finds these pairs by argument-dependent lookup, so they must stay in the
// namespace of their types.
void to_json(nlohmann::json& json, const QualificationProvenanceRecord& record);
void from_json(const nlohmann::json& json, QualificationProvenanceRecord& record);
void to_json(nlohmann::json& json, const QualificationProvenanceSignature& signature);
void from_json(const nlohmann::json& json, QualificationProvenanceSignature& signature);
void to_json(nlohmann::json& json, const ReleaseQualificationAttestation& attestation);
void from_json(const nlohmann::json& json, ReleaseQualificationAttestation& attestation);

} // namespace corvane
