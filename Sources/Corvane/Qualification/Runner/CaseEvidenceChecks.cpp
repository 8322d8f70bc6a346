// Whether a case's evidence can be credited. The qualify run applies these to the cases it adopts
// from an operator's case list, and a bundle's verification applies them to every case again, so an
// adopted case is judged by the same rules twice.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;
using VerificationKind = QualificationVerificationKind;
using Status = QualificationStatus;

namespace {

// Axis cases carry operation ids made of this prefix and the axis key, while operation cases carry
// the registry's id. The rules below use the prefix to tell which artifacts a record must have.
bool isAxisOperation(const std::string& operationID) { return operationID.starts_with("qualification."); }

// Passing false is not the negation of passing true: a record without a readback fails both.
bool readbackVerified(const CaseEvidence& record, bool verified) {
    return record.readback && record.readback->verified == verified;
}

// A mutating row that a run without `--mutate-open-project` never sent: nothing was asked, so there
// is no answer, readback or restore to show, only the reason it was not run. Anything the drive
// would have added means the record is not what that run wrote.
bool isUndrivenMutation(const CaseEvidence& r) {
    // Reads the deferral without testing it, so the caller must already have established that
    // there is one.
    return !isAxisOperation(r.operationID) && r.deferral->code == QualificationDeferralCode::liveMutationNotRun &&
           r.deferral->detail == liveMutationNotRunDetail && !r.readback && !r.operationResponseSHA256 &&
           !r.operationRequestID && !r.operationIsError && !r.operationState && !r.operationError &&
           !r.operationWriteAttempted && !r.mutationRestoreRecordSHA256 && !r.availabilityReason &&
           !r.availabilityObservation;
}

// A typed deferral explains why a case did not pass. Three shapes are accepted for a deferred or
// waived case: a mutation that was not sent, an axis that was not available, and an operation that
// was answered without reaching a verified result.
bool creditableTypedDeferral(const CaseEvidence& r) {
    switch (r.status) {
    case Status::failed:
        // A failure needs no deferral or artifacts to be credited as a failure; it just may not
        // claim to be verified.
        return !r.verified;
    case Status::notQualified:
    case Status::waived:
        break;
    default:
        return false;
    }
    if (r.verified || !r.deferral) return false;
    // Has to come before the readback test, since a mutation that was not sent has no readback and
    // would be refused there.
    if (isUndrivenMutation(r)) return true;
    if (!r.readback) return false;
    // An axis case answers no single operation, so a response digest or request id would
    // contradict it. It must instead say how the axis differs and what was observed.
    if (isAxisOperation(r.operationID))
        return !r.operationResponseSHA256 && !r.operationRequestID && r.availabilityReason && r.availabilityObservation;
    if (!r.operationResponseSHA256 || !r.operationRequestID || r.availabilityObservation) return false;
    // These two codes mean the operation itself answered without error but its meaning was not
    // confirmed, so the readback must be unverified. Any other code requires an error answer.
    if (r.deferral->code == QualificationDeferralCode::semanticMismatch ||
        r.deferral->code == QualificationDeferralCode::semanticValidatorUnavailable)
        return r.operationIsError == false && !r.readback->verified;
    return r.operationIsError == true;
}

// A member of the payload compared with an optional field of the record: present as `T` only
// alongside the same value, otherwise only with the field absent.
template <class T>
bool payloadFieldAgrees(const json& payload, const char* key, const std::optional<T>& field) {
    auto found = payload.find(key);
    const bool present = found != payload.end() &&
                         (std::is_same_v<T, bool> ? found->is_boolean() : found->is_string());
    // A member of the wrong type counts as absent: a payload with "state": 3 agrees with a record
    // whose state is empty and disagrees with one whose state is "C".
    if (!present) return !field;
    return field && found->get<T>() == *field;
}

} // namespace

// The case in the manifest and its evidence record state the same facts twice. Each shared fact
// must be equal here, so neither copy can be changed alone; whether those facts deserve credit is
// left to isCreditable.
bool CaseEvidence::bindsToCase(const CaseEvidence& r, const QualificationCase& c) {
    if (r.schema != caseEvidenceSchema) return false;
    if (r.caseID != c.id || r.operationID != c.operationID) return false;
    if (r.operationRequestID != c.operationRequestID) return false;
    if (r.tool != c.tool || r.command != c.command) return false;
    if (r.binarySHA256 != c.binarySHA256 || r.axis != c.axis || r.status != c.status || r.verified != c.verified) return false;
    if (r.verificationKind != c.verificationKind) return false;
    if (r.deferral != c.deferral || r.readback != c.readback) return false;
    // The restore's own verdict is the bundle verification's to check against its record.
    if (c.restore ? r.mutationRestoreRecordSHA256 != c.restore->recordSHA256 : r.mutationRestoreRecordSHA256.has_value())
        return false;
    if (r.availabilityReason != c.availabilityReason || r.availabilityObservation != c.availabilityObservation) return false;
    // Just the atlas comparison repeats its reason word for word. An operation case may take its
    // reason from the deferral's detail while the record's failure reason comes from the drive, so
    // the two can differ.
    if (r.verificationKind == VerificationKind::atlasComparison && r.failureReason != c.reason) return false;
    return true;
}

// Each verification kind claims a certain proof, and the record must hold the parts of that proof
// and none that contradict it. A verified pass is required for the four kinds that claim success;
// the smoke and deferral kinds require the opposite.
bool CaseEvidence::isCreditable(const CaseEvidence& r) {
    if (r.verificationKind == VerificationKind::atlasComparison) return AtlasQualification::isConsistentCaseEvidence(r);
    // Comparison data under any other kind would go unexamined by the rules below, so it is
    // refused.
    if (r.atlasComparison) return false;
    const bool passedAndVerified = r.status == Status::passed && r.verified;
    switch (r.verificationKind) {
    case VerificationKind::readResponse:
        return passedAndVerified && r.operationResponseSHA256 && r.operationRequestID && r.operationIsError == false &&
               r.readback && !r.availabilityObservation;
    case VerificationKind::independentReadback:
        // The pass of an axis rests on the observations of the whole drive: every check must hold,
        // and the negative probe must have ended in state "C" without attempting a write.
        return passedAndVerified && isAxisOperation(r.operationID) && !r.operationResponseSHA256 && !r.operationRequestID &&
               r.readback && r.availabilityObservation && r.handshakeOK && r.healthOK && r.catalogCountMatch && r.traceOK &&
               r.negativeFailclosed && r.negativeState == "C" && r.negativeWriteAttempted == false && r.catalogReadStable;
    case VerificationKind::semanticReadback:
        return passedAndVerified && !isAxisOperation(r.operationID) && r.operationResponseSHA256 && r.operationRequestID &&
               r.operationIsError == false && readbackVerified(r, true) && !r.availabilityObservation;
    case VerificationKind::verifiedWriteCycle: {
        // An absent error becomes empty text, which equals neither accepted code, so the case is
        // refused. This kind expects the operation to be turned down with one of two errors before
        // any write, and a restore record to be present.
        const std::string error = r.operationError.value_or("");
        return passedAndVerified && !isAxisOperation(r.operationID) && r.operationResponseSHA256 && r.operationRequestID &&
               r.operationIsError == true && r.operationState == "C" && r.operationWriteAttempted == false &&
               (error == "consent_required" || error == "invalid_params") && readbackVerified(r, true) &&
               r.mutationRestoreRecordSHA256 && !r.availabilityObservation;
    }
    case VerificationKind::protocolSmoke:
        // The operation answered without error but nothing could judge its meaning, so the status,
        // the deferral and the unverified readback must all say so.
        return r.status == Status::protocolSmoke && !r.verified && r.operationResponseSHA256 && r.operationRequestID &&
               r.operationIsError == false && r.deferral &&
               r.deferral->code == QualificationDeferralCode::semanticValidatorUnavailable && readbackVerified(r, false) &&
               !r.availabilityObservation;
    case VerificationKind::typedDeferral:
        return creditableTypedDeferral(r);
    case VerificationKind::atlasComparison:
        break;
    }
    return false;
}

// Ties the stored response to the record: first the identity and the error flag, then the members
// of the payload that the record repeats.
bool CaseEvidence::matchesOperationResponse(const QualificationOperationResponseArtifact& a, const CaseEvidence& r) {
    if (a.operationID != r.operationID || a.tool != r.tool || a.command != r.command) return false;
    if (r.operationRequestID != a.requestID || r.operationIsError != a.isError) return false;
    // The payload is held as text; text that is not UTF-8 cannot be compared with anything.
    if (!isValidUTF8(a.payload)) return false;
    // For this kind the payload's members are not compared; the identity, error flag and encoding
    // tests above are enough.
    if (r.verificationKind == VerificationKind::semanticReadback) return true;
    // Any JSON value may stand at the top; a text that does not parse counts as no object.
    const json payload = json::parse(a.payload, nullptr, false);
    if (payload.is_object())
        return payloadFieldAgrees<std::string>(payload, "state", r.operationState) &&
               payloadFieldAgrees<std::string>(payload, "error", r.operationError) &&
               payloadFieldAgrees<bool>(payload, "write_attempted", r.operationWriteAttempted);
    // Without an object there is nowhere for a state or an error to come from, so the record may
    // hold neither. A write flag may be absent or false, but not true.
    return !r.operationState && !r.operationError && r.operationWriteAttempted != true;
}

std::optional<QualificationVariantAvailability> QualificationVariantAvailability::parse(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto variant = object.find("variant");
    auto bundle = object.find("bundle_id");
    auto installed = object.find("installed");
    auto running = object.find("running");
    // All four members must be present with the right type; a further member is ignored. One
    // faulty member refuses the whole object instead of leaving a default in its place.
    if (variant == object.end() || !variant->is_string() || bundle == object.end() || !bundle->is_string() ||
        installed == object.end() || !installed->is_boolean() || running == object.end() || !running->is_boolean())
        return std::nullopt;
    QualificationVariantAvailability parsed;
    if (*variant == "desktop") parsed.variant = LogicVariant::desktop;
    else if (*variant == "creator_studio") parsed.variant = LogicVariant::creatorStudio;
    else return std::nullopt;
    parsed.bundleID = bundle->get<std::string>();
    parsed.installed = installed->get<bool>();
    parsed.running = running->get<bool>();
    return parsed;
}

// Checks that a stored health answer says the same as the availability observation taken from it:
// the application runs, its metadata is resolved, and the bundle, locale, variant and variant list
// agree.
bool QualificationAvailabilityObservation::matchesHealthPayload(std::string_view text, std::string_view activeBundleID,
                                                                LogicVariant activeVariant, QualificationLocale locale,
                                                                const std::vector<QualificationVariantAvailability>& variants) {
    const json payload = json::parse(text, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) return false;
    auto isTrue = [&](const char* key) {
        auto found = payload.find(key);
        return found != payload.end() && found->is_boolean() && found->get<bool>();
    };
    // An absent or mistyped member gives an empty optional, which equals no text, so the
    // comparisons below fail without a separate test.
    auto textOf = [&](const char* key) -> std::optional<std::string> {
        auto found = payload.find(key);
        if (found == payload.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    if (!isTrue("logic_pro_running") || !isTrue("process_metadata_resolved")) return false;
    if (textOf("logic_pro_bundle_id") != std::string(activeBundleID)) return false;
    if (textOf("logic_pro_ui_locale") != std::string(rawValue(locale))) return false;
    const auto variant = textOf("logic_pro_variant");
    // Stays empty for an unknown or absent variant name, and an empty optional differs from every
    // variant.
    std::optional<LogicVariant> named;
    if (variant == "desktop") named = LogicVariant::desktop;
    else if (variant == "creator_studio") named = LogicVariant::creatorStudio;
    if (named != activeVariant) return false;
    auto listed = payload.find("logic_pro_variants");
    // The lists are compared by position, so the same variants in another order do not match.
    // Equal sizes also keep the index below within both lists.
    if (listed == payload.end() || !listed->is_array() || listed->size() != variants.size()) return false;
    for (std::size_t index = 0; index < variants.size(); ++index) {
        auto parsed = QualificationVariantAvailability::parse((*listed)[index]);
        if (!parsed || *parsed != variants[index]) return false;
    }
    return true;
}

} // namespace corvane
