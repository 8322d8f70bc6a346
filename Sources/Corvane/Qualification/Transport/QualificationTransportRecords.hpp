#pragma once

// The values that pass between a qualification run and the transport that drives the child server:
// the request, what the child answered, and every frame exchanged with it. Plain values, copied when
// passed on. Two have a JSON form of their own, which the runner writes into its evidence files.

#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct QualificationDriveRequest {
    std::filesystem::path executableURL;
    std::map<std::string, std::string> environment;
    std::int64_t expectedOperationCount = 0;
    std::vector<OperationSpec> operations;
    // 64 lower-case hexadecimal digits; compared exactly, so upper-case digits never match.
    std::optional<std::string> expectedExecutableSHA256;
    // Command-line arguments of the child; empty starts it in server mode. A test harness passes
    // its own mode here (such as `serve --scene FILE`).
    std::vector<std::string> arguments;
};

struct QualificationWireFrame {
    enum class Direction { request, response, notification };

    std::int64_t sequence = 0;
    Direction direction = Direction::request;
    std::string operationID;
    std::string payload;

    friend bool operator==(const QualificationWireFrame&, const QualificationWireFrame&) = default;
};

std::string_view rawValue(QualificationWireFrame::Direction direction);
/// Exactly one of "request", "response", "notification"; anything else builds nothing.
std::optional<QualificationWireFrame::Direction> wireFrameDirectionFromRawValue(std::string_view text);

struct QualificationMutationRestoreRecord {
    std::string operationID;
    std::string preState;
    std::string mutation;
    std::string readback;
    std::string restore;
    std::string restoreReadback;
    // Set afterwards by a recipe that stages a precondition with a write of its own.
    std::optional<std::string> stagingMutation;
    std::optional<std::string> stagingReadback;

    friend bool operator==(const QualificationMutationRestoreRecord&, const QualificationMutationRestoreRecord&) = default;
};

struct QualificationHandshake {
    std::string protocolVersion;
    std::string serverName;
    std::string serverVersion;
    friend bool operator==(const QualificationHandshake&, const QualificationHandshake&) = default;

    /// All three members non-empty.
    bool isComplete() const;
};

struct QualificationHealth {
    bool logicProRunning = false;
    std::string logicProVersion;
    std::string logicProBundleID;
    std::string logicProVariant; // the reply's text unchanged
    std::string logicProUILocale;
    bool processMetadataResolved = false;
    std::vector<QualificationVariantAvailability> variants;
    friend bool operator==(const QualificationHealth&, const QualificationHealth&) = default;

    /// The active edition in its locale, when one listed entry of that edition runs under the
    /// reported bundle identifier.
    std::optional<QualificationAvailabilityObservation> availabilityObservation() const;
};

struct QualificationTraceEntry {
    std::string traceID;
    std::string operationID;
    std::int64_t phaseCount = 0;
    std::optional<std::string> readbackState;
    friend bool operator==(const QualificationTraceEntry&, const QualificationTraceEntry&) = default;
};

struct QualificationTraceList {
    std::vector<QualificationTraceEntry> traces;
    friend bool operator==(const QualificationTraceList&, const QualificationTraceList&) = default;
};

struct QualificationTraceDetail {
    std::string traceID;
    std::string operationID;
    std::vector<std::string> phases;
    friend bool operator==(const QualificationTraceDetail&, const QualificationTraceDetail&) = default;
};

struct QualificationNegativeResult {
    bool toolIsError = false;
    std::string state;
    std::string error;
    bool writeAttempted = false;
    std::string healthBefore;
    std::string healthAfter;
    std::string catalogBefore;
    std::string catalogAfter;
    friend bool operator==(const QualificationNegativeResult&, const QualificationNegativeResult&) = default;
};

struct QualificationOperationResult {
    std::string operationID;
    std::string tool;
    std::string command;
    Mutability mutability = Mutability::readOnly;
    std::optional<std::string> requestID;
    std::optional<std::string> responseData;
    std::optional<bool> isError;
    std::optional<std::string> state;
    std::optional<std::string> error;
    std::optional<std::string> hint;
    std::optional<bool> writeAttempted;
    std::optional<std::string> readbackSource;
    std::optional<std::string> readbackRequestID;
    std::optional<std::string> readbackData;
    VerificationPolicy verification = VerificationPolicy::none;
    DeadlineClass deadline = DeadlineClass::short_;
    std::optional<std::string> failureReason;
    std::optional<QualificationMutationRestoreRecord> mutationRestore;
    std::optional<std::string> mutationRestoreRefusal;
    friend bool operator==(const QualificationOperationResult&, const QualificationOperationResult&) = default;

    // The case evaluation: pure over the record, each member recomputing what it needs.
    QualificationStatus qualificationStatus() const;
    /// Why a case is not passed; none for passed and failed cases.
    std::optional<QualificationDeferral> qualificationDeferral() const;
    QualificationVerificationKind verificationKind() const;
    QualificationReadbackFreshness::Verdict readbackVerdict() const;
    /// The probe of a mutating operation was refused before any write.
    bool refusedWithoutWrite() const;
    std::optional<QualificationReadbackEvidence> readbackEvidence() const;
    std::optional<std::string> responseSHA256() const;
    std::optional<QualificationRestoreEvidence> restoreEvidence() const;
    /// The response and readback artefacts in their compact canonical form; the digests are over these bytes.
    std::optional<std::string> responseArtifactJSON() const;
    std::optional<std::string> readbackArtifactJSON() const;
};

struct QualificationDriveResult {
    std::optional<QualificationHandshake> handshake;
    std::optional<QualificationHealth> health;
    std::optional<OperationCatalogSnapshot> catalog;
    std::int64_t expectedOperationCount = 0;
    std::optional<QualificationTraceList> traceList;
    std::optional<QualificationTraceDetail> traceDetail;
    std::optional<QualificationNegativeResult> negative;
    std::string observedLocale;
    // A map compares by its entries, whatever order they were inserted in.
    std::map<std::string, QualificationOperationResult> operationResults;
    std::vector<QualificationWireFrame> wireFrames;
    std::vector<QualificationMutationRestoreRecord> mutationRestoreRecords;
    std::optional<std::string> failureReason;
    friend bool operator==(const QualificationDriveResult&, const QualificationDriveResult&) = default;

    // The run-level checks every case records.
    bool healthOK() const;
    bool catalogCountMatch() const;
    bool traceOK() const;
    bool negativeFailclosed() const;
    /// The handshake and the four checks above.
    bool protocolChecksPass() const;
    /// "unknown" without health, "creator" for the Creator Studio edition, else the reported variant.
    std::string observedVariant() const;
};

// JSON forms. A frame always carries its four keys; a record leaves its staging keys out when they
// are absent. Decoding refuses a missing or null required key, a value of another type and an
// unknown direction text (case-sensitive).
nlohmann::json encodeWireFrame(const QualificationWireFrame& frame);
std::optional<QualificationWireFrame> decodeWireFrame(const nlohmann::json& value);
nlohmann::json encodeMutationRestoreRecord(const QualificationMutationRestoreRecord& record);
std::optional<QualificationMutationRestoreRecord> decodeMutationRestoreRecord(const nlohmann::json& value);

} // namespace corvane
