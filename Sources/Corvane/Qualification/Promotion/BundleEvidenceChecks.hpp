#pragma once

// The rules a bundle on disk is judged by beyond its digests: whether a case-evidence record says
// what its case says and has the shape its verification kind demands, whether the response and
// health readback files agree with it, and whether a required transcript or compensation file is
// the well-formed file the manifest lists. All answer instead of failing: an unreadable or
// malformed input is simply not valid.

#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane::BundleEvidenceChecks {

/// The record says the same as the case that cites it.
bool bindsToCase(const CaseEvidence& record, const QualificationCase& c);
/// The record, by itself, has the shape its verification kind demands.
bool isCreditable(const CaseEvidence& record);
/// The operation response file agrees with the record.
bool matchesOperationResponse(const QualificationOperationResponseArtifact& artifact, const CaseEvidence& record);
/// The health readback payload shows exactly the observation the record carries.
bool matchesHealthPayload(std::string_view payload, const QualificationAvailabilityObservation& observation);

bool isValidRawTranscript(std::string_view bytes);
bool isValidPublicTranscript(std::string_view publicBytes, const std::optional<std::string>& rawBytes);
bool isValidCompensationArtifact(std::string_view bytes);

/// The records of a compensation file, or nothing when it does not decode as one.
std::optional<std::vector<QualificationMutationRestoreRecord>> compensationRecords(std::string_view bytes);
/// The checks a write-and-restore record must pass for its cycle to count as verified.
bool restoreRecordVerified(const QualificationMutationRestoreRecord& record);

/// One required transcript or compensation file against its manifest entry: none when it is not
/// required, no manifest decoded, the manifest does not list it exactly once or it cannot be read;
/// else `requiredArtifactSchemaInvalid` with `path` for a wrong digest, kind or content.
std::optional<PromotionRejectionReason>
checkTranscriptArtifact(std::string_view path, const std::set<std::string>& requiredArtifacts,
                        const std::optional<EvidenceManifest>& manifest, const std::filesystem::path& bundle,
                        const EvidenceReadHook& hook, const std::map<std::string, EvidenceManifest::Kind>& expectedKinds);

} // namespace corvane::BundleEvidenceChecks
