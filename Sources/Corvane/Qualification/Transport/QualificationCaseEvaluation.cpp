// Each driven operation turned into one qualification case: its status, the typed deferral that
// explains a status other than passed, its verification kind and its evidence digests, and the
// run-level checks every case records. Pure functions of the records; nothing is sent or written.

#include "Corvane/Qualification/Transport/QualificationTransport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace Freshness = QualificationReadbackFreshness;

namespace {

using Code = QualificationDeferralCode;

// The readback as it is digested: source, request id and data must all be set. JSON text has to be
// UTF-8, so data with invalid bytes yields no artifact instead of reaching the encoder.
std::optional<QualificationReadbackArtifact> readbackArtifact(const QualificationOperationResult& r) {
    if (!r.readbackSource || !r.readbackRequestID || !r.readbackData || !isValidUTF8(*r.readbackData)) return std::nullopt;
    return QualificationReadbackArtifact{*r.readbackSource, *r.readbackRequestID, *r.readbackData};
}

// An absent artifact and one that cannot be encoded both come back as nullopt, so callers have a
// single "no evidence" case to handle.
template <class T> std::optional<std::string> canonicalJSON(const std::optional<T>& artifact) {
    if (!artifact) return std::nullopt;
    auto bytes = QualificationJSON::encodeArtifact(*artifact);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The chain a write-and-restore record must pass, in order.
bool recordVerified(const QualificationMutationRestoreRecord& record) {
    // The first check passes when its answer is empty or false, hence the negation; the other four
    // pass on true. Evaluation stops at the first that does not hold, and the write and the
    // restore must each report success by themselves.
    return !QualificationTransport::checkReadbackEnvelope(record) && QualificationTransport::mutationEffectObserved(record) &&
           QualificationTransport::compareRestoredState(record) && QualificationTransport::readSuccessState(record.mutation) &&
           QualificationTransport::readSuccessState(record.restore);
}

} // namespace

// Operation results.

Freshness::Verdict QualificationOperationResult::readbackVerdict() const {
    // The verdict is worked out anew on each call from the stored fields, so status and deferral
    // agree as long as the result is not changed between the two calls.
    return Freshness::verdict(readbackData, readbackSource, verification == VerificationPolicy::readbackRequired,
                              deadlineSeconds(deadline));
}

// The answer wanted from a mutating operation's plain probe: an error in state C, for one of two
// reasons, with no write attempted. A field that was never filled in does not compare equal, so an
// answer that could not be decoded is not taken for a refusal.
bool QualificationOperationResult::refusedWithoutWrite() const {
    return isError == true && state == std::optional<std::string>("C") &&
           (error == std::optional<std::string>("consent_required") || error == std::optional<std::string>("invalid_params")) &&
           writeAttempted == false;
}

// The order of the tests decides the status. Transport failures and missing evidence are failed
// before anything is judged; after that, read-only operations are judged by their meaning and
// mutating ones by their refusal and their write-and-restore record.
QualificationStatus QualificationOperationResult::qualificationStatus() const {
    using S = QualificationStatus;
    if (failureReason) return S::failed;
    if (!responseData || !readbackSource || !readbackRequestID || !readbackData) return S::failed;
    // Only proves that the readback evidence can be written.
    if (!readbackArtifactJSON()) return S::failed;
    const bool admissible = readbackVerdict().kind == Freshness::Verdict::Kind::admissible;
    if (mutability == Mutability::readOnly) {
        if (!admissible) return S::notQualified;
        // An unset error flag counts as an error, so a read-only case cannot pass without an
        // explicit false.
        if (isError.value_or(true)) return S::notQualified;
        auto verdict = QualificationTransport::semanticVerdict(operationID, *responseData, *readbackData);
        // An empty verdict means there is no answer on the meaning, which is neither a pass nor a
        // mismatch. For example, empty gives protocolSmoke, true gives passed and false gives
        // notQualified.
        if (!verdict) return S::protocolSmoke;
        return *verdict ? S::passed : S::notQualified;
    }
    // The plain probe must be turned away without a write. If the child accepts it, the case is
    // failed even when the recipe's record would verify.
    if (!refusedWithoutWrite()) return S::failed;
    // A correct refusal alone shows only that the guard works, so without a write-and-restore
    // record the case stays notQualified.
    if (!mutationRestore) return S::notQualified;
    if (!admissible) return S::notQualified;
    return recordVerified(*mutationRestore) ? S::passed : S::notQualified;
}

// Derives the reason from qualificationStatus, so the two cannot drift apart. The branches run
// from the most specific reason to the most general, and their order matters because several
// conditions can hold at once.
std::optional<QualificationDeferral> QualificationOperationResult::qualificationDeferral() const {
    using S = QualificationStatus;
    const S status = qualificationStatus();
    const auto rejection = Freshness::rejectionCode(readbackVerdict());
    // A mutating operation reaches notQualified only with isError true, so this branch concerns
    // read-only ones: the child answered, but the readback was rejected.
    if (status == S::notQualified && isError == false && rejection) return QualificationDeferral{Code::semanticMismatch, *rejection};
    if (status == S::protocolSmoke) {
        // A deferral declared for the operation takes precedence over the general text below.
        if (auto declared = QualificationTransport::readbackDeferral(operationID)) return declared;
        return QualificationDeferral{Code::semanticValidatorUnavailable,
                                     "protocol transport succeeded without an operation-specific semantic validator"};
    }
    // Passed and failed cases carry no deferral; a failed one is explained by its failureReason or
    // by its missing evidence.
    if (status != S::notQualified) return std::nullopt;
    if (mutability == Mutability::readOnly) {
        // Only an explicit false counts as a mismatch; an empty verdict does not equal false.
        if (isError == false && responseData && readbackData &&
            QualificationTransport::semanticVerdict(operationID, *responseData, *readbackData) == false) {
            if (auto declared = QualificationTransport::readbackDeferral(operationID))
                return QualificationDeferral{Code::semanticMismatch,
                                             "response/readback protocol consistency check failed; " + declared->detail};
            return QualificationDeferral{Code::semanticMismatch,
                                         "read-only response did not match its operation-specific independent readback"};
        }
        if (error == std::optional<std::string>("command_not_exposed"))
            return QualificationDeferral{Code::notExposedInProductionContract,
                                         "the production MCP contract does not expose this operation; no probe parameter "
                                         "can qualify it while its feature flag is off"};
        // What is left here is a read-only operation that the child refused, so the reason is
        // built from the error and hint it sent.
        return QualificationDeferral{Code::operationUnavailable, QualificationTransport::readOnlyRefusalReason(error, hint)};
    }
    if (mutationRestore && rejection)
        return QualificationDeferral{Code::semanticMismatch, "a Phase-B write-and-restore cycle VERIFIED, but its independent "
                                                             "readback was not admissible: " + *rejection};
    if (!mutationRestoreRefusal)
        return QualificationDeferral{Code::liveMutationNotRun,
                                     "deferred to ADR-001-c: live mutation requires an operation-specific fixture and "
                                     "independent readback"};
    // driveOperation sets the refusal only when a routed recipe failed, which sets this case apart
    // from an operation that has no recipe.
    return QualificationDeferral{Code::liveMutationNotRun,
                                 "a Phase-B write-and-restore recipe RAN and refused: " + *mutationRestoreRefusal};
}

QualificationVerificationKind QualificationOperationResult::verificationKind() const {
    using K = QualificationVerificationKind;
    switch (qualificationStatus()) {
    case QualificationStatus::protocolSmoke: return K::protocolSmoke;
    // A pass is named after its proof: a record means the value was written and restored, no
    // record means a read-only answer agreed with its readback.
    case QualificationStatus::passed: return mutationRestore ? K::verifiedWriteCycle : K::semanticReadback;
    default: return K::typedDeferral;
    }
}

std::optional<std::string> QualificationOperationResult::readbackArtifactJSON() const {
    return canonicalJSON(readbackArtifact(*this));
}

std::optional<std::string> QualificationOperationResult::responseArtifactJSON() const {
    // The error flag is part of the artifact, so a response whose flag is unknown has no artifact
    // and therefore no digest.
    if (!requestID || !responseData || !isError || !isValidUTF8(*responseData)) return std::nullopt;
    return canonicalJSON(std::optional<QualificationOperationResponseArtifact>(
        QualificationOperationResponseArtifact{operationID, tool, command, *requestID, *isError, *responseData}));
}

std::optional<QualificationReadbackEvidence> QualificationOperationResult::readbackEvidence() const {
    auto bytes = readbackArtifactJSON();
    if (!bytes) return std::nullopt;
    // Source and request id can be dereferenced because readbackArtifact gives no bytes without
    // them. The digest covers the whole encoded artifact, not the readback data alone.
    return QualificationReadbackEvidence{*readbackSource, *readbackRequestID,
                                         qualificationStatus() == QualificationStatus::passed, sha256Hex(*bytes)};
}

std::optional<std::string> QualificationOperationResult::responseSHA256() const {
    auto bytes = responseArtifactJSON();
    if (!bytes) return std::nullopt;
    return sha256Hex(*bytes);
}

std::optional<QualificationRestoreEvidence> QualificationOperationResult::restoreEvidence() const {
    if (!mutationRestore) return std::nullopt;
    auto digest = mutationRestoreRecordDigest(*mutationRestore);
    if (!digest) return std::nullopt;
    // The flag reflects the record alone. With an inadmissible readback the restore can be
    // verified here while the case itself is notQualified.
    return QualificationRestoreEvidence{*digest, recordVerified(*mutationRestore)};
}

// Run-level checks.

bool QualificationHandshake::isComplete() const {
    return !protocolVersion.empty() && !serverName.empty() && !serverVersion.empty();
}

// Answers only when the edition and locale are both recognised and a single variant entry matches
// the edition, has the reported bundle id and is running. A running entry of the other edition
// does not help.
std::optional<QualificationAvailabilityObservation> QualificationHealth::availabilityObservation() const {
    std::optional<LogicVariant> edition;
    if (logicProVariant == "desktop") edition = LogicVariant::desktop;
    if (logicProVariant == "creator_studio") edition = LogicVariant::creatorStudio;
    auto locale = fromRawValue<QualificationLocale>(logicProUILocale);
    if (!edition || !locale) return std::nullopt;
    for (const auto& entry : variants)
        if (entry.variant == *edition && entry.bundleID == logicProBundleID && entry.running)
            return QualificationAvailabilityObservation{entry.bundleID, *edition, *locale, variants};
    return std::nullopt;
}

bool QualificationDriveResult::healthOK() const {
    if (!health) return false;
    const auto& h = *health;
    // Version "unknown" is text like any other to the emptiness test, so it is ruled out
    // separately at the end.
    return !h.logicProVersion.empty() && !h.logicProVariant.empty() &&
           fromRawValue<QualificationLocale>(h.logicProUILocale).has_value() && h.availabilityObservation().has_value() &&
           h.logicProRunning && h.processMetadataResolved && h.logicProVersion != "unknown";
}

bool QualificationDriveResult::catalogCountMatch() const {
    // Three counts must agree: the expected one, the one the catalogue states and the entries it
    // lists. With 120 expected and 120 stated but 119 listed, the check fails.
    return catalog && catalog->operationCount == expectedOperationCount &&
           catalog->operationCount == std::int64_t(catalog->operations.size());
}

// The detail must run from request received to result emitted, so one phase alone cannot satisfy
// both ends. The list must then hold the same trace and operation.
bool QualificationDriveResult::traceOK() const {
    if (!traceDetail || !traceList) return false;
    const auto& detail = *traceDetail;
    if (detail.operationID != "system.saga_execute" || detail.phases.empty() || detail.phases.front() != "request.received" ||
        detail.phases.back() != "result.emitted")
        return false;
    for (const auto& entry : traceList->traces)
        if (entry.traceID == detail.traceID && entry.operationID == detail.operationID)
            return entry.phaseCount == std::int64_t(detail.phases.size());
    return false;
}

// The refusal must say that nothing was written, and the catalogue text taken before and after the
// run must be identical to back it up.
bool QualificationDriveResult::negativeFailclosed() const {
    if (!negative) return false;
    const auto& n = *negative;
    return n.toolIsError && n.state == "C" && n.error == "invalid_params" && !n.writeAttempted &&
           n.catalogBefore == n.catalogAfter;
}

bool QualificationDriveResult::protocolChecksPass() const {
    // The handshake is tested for presence before it is dereferenced, and one check that does not
    // hold fails the whole set.
    return handshake && handshake->isComplete() && healthOK() && catalogCountMatch() && traceOK() && negativeFailclosed();
}

std::string QualificationDriveResult::observedVariant() const {
    if (!health) return "unknown";
    // The observed name for this edition is shorter than the health report's spelling; any other
    // value, even an empty one, passes through unchanged.
    if (health->logicProVariant == "creator_studio") return "creator";
    return health->logicProVariant;
}

} // namespace corvane
