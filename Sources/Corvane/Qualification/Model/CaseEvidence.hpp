#pragma once

// The evidence document of one qualification case: the case's identity and outcome again, with every
// protocol-level observation of the run that the case relies on, so that a reader can recheck it from
// this document and the artifact files it cites.

#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* caseEvidenceSchema = "qualification-case-evidence/v3";
/// Why a run without `--mutate-open-project` has nothing to show for a mutating row.
inline constexpr const char* liveMutationNotRunDetail = "live mutation was not run: --mutate-open-project was not supplied";

struct CaseEvidence {
    std::optional<AtlasQualification::ComparisonEvidence> atlasComparison;
    std::string schema = caseEvidenceSchema;
    std::string caseID;
    std::string operationID;
    std::string tool;
    std::string command;
    bool registrySpecFound = false;
    bool handlerBound = false;
    bool traceStarted = false;
    bool traceCompleted = false;
    bool handshakeOK = false;
    bool healthOK = false;
    bool catalogCountMatch = false;
    bool traceOK = false;
    bool negativeFailclosed = false;
    std::string observedVariant; // any text: "creator", "unknown" or what the health read reported
    std::string observedLocale;
    std::optional<std::string> negativeState;
    std::optional<bool> negativeWriteAttempted;
    bool healthReadStable = false;
    bool catalogReadStable = false;
    std::optional<std::string> failureReason;
    std::string binarySHA256;
    QualificationAxis axis;
    QualificationStatus status = QualificationStatus::failed;
    bool verified = false;
    QualificationVerificationKind verificationKind = QualificationVerificationKind::typedDeferral;
    std::optional<QualificationDeferral> deferral;
    std::optional<QualificationReadbackEvidence> readback;
    std::optional<std::string> operationResponseSHA256;
    std::optional<std::string> operationRequestID;
    std::optional<bool> operationIsError;
    std::optional<std::string> operationState;
    std::optional<std::string> operationError;
    std::optional<bool> operationWriteAttempted;
    std::optional<std::string> mutationRestoreRecordSHA256;
    std::optional<QualificationAvailabilityReason> availabilityReason;
    std::optional<QualificationAvailabilityObservation> availabilityObservation;

    friend bool operator==(const CaseEvidence&, const CaseEvidence&) = default;

    // The checks that decide whether evidence can be credited; pure, never failing, never explaining
    // (callers word a false). Defined with the runner, which applies them to adopted cases.
    /// The record says the same as the case that cites it.
    static bool bindsToCase(const CaseEvidence& record, const QualificationCase& qualificationCase);
    /// The record, by itself, has the shape its verification kind demands.
    static bool isCreditable(const CaseEvidence& record);
    /// The operation response artifact agrees with the record.
    static bool matchesOperationResponse(const QualificationOperationResponseArtifact& artifact, const CaseEvidence& record);
};

void to_json(nlohmann::json& json, const CaseEvidence& evidence);
void from_json(const nlohmann::json& json, CaseEvidence& evidence);

} // namespace corvane
