/*
 * Converts qualification cases, the small records inside them and the two artifact records to and
 * from JSON, and derives two things from cases: totals by outcome and the capability label of an
 * operation. Each reader first requires an object, then builds a whole value from its keys and
 * assigns it last, so an exception on the way leaves the target untouched. A case is converted by
 * handing its axis, deferral, readback, restore and observation to their own converters.
 */
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

using namespace QualificationJSON;

// One pass, each case raising at most one outcome counter. A passed, a failed and a third case of
// some other status give total 3, passed 1, failed 1 and waived 0, so the outcome counters need
// not add up to the total.
QualificationCaseTotals QualificationCase::summaryCounts(const std::vector<QualificationCase>& cases) {
    QualificationCaseTotals totals;
    totals.total = static_cast<std::int64_t>(cases.size());
    for (const auto& c : cases) {
        if (c.status == QualificationStatus::passed)
            ++totals.passed;
        else if (c.status == QualificationStatus::failed)
            ++totals.failed;
        else if (c.status == QualificationStatus::waived)
            ++totals.waived;
    }
    return totals;
}

// Scans the operation table in order and stops at the first row whose id text matches, so the cost
// grows with the table.
std::string QualificationCase::capabilityForOperation(std::string_view operationID) {
    for (const auto& spec : OperationRegistry::specs())
        if (rawValue(spec.id) == operationID)
            return "operation:" + spec.capability.rawValue;
    // The view is copied into a string first, because a literal and a string_view cannot simply be
    // joined with +.
    return "operation:" + std::string(operationID);
}

void to_json(json& j, const QualificationDeferral& value) {
    // nlohmann turns a braced list into an object only when every element is a pair that starts
    // with a string; one element of another shape would make the whole list an array. The other
    // small records below rely on the same rule.
    j = json{{"code", value.code}, {"detail", value.detail}};
}
void from_json(const json& j, QualificationDeferral& value) {
    requireObject(j);
    value = {required<QualificationDeferralCode>(j, "code"), required<std::string>(j, "detail")};
}

void to_json(json& j, const QualificationReadbackEvidence& value) {
    j = json{{"source", value.source}, {"request_id", value.requestID}, {"verified", value.verified},
             {"sha256", value.sha256}};
}
void from_json(const json& j, QualificationReadbackEvidence& value) {
    requireObject(j);
    // The values are matched to fields by position, in declaration order. Source, request id and
    // digest are all strings, so two of them swapped would compile and silently land in each
    // other's fields.
    value = {required<std::string>(j, "source"), required<std::string>(j, "request_id"),
             required<bool>(j, "verified"), required<std::string>(j, "sha256")};
}

void to_json(json& j, const QualificationRestoreEvidence& value) {
    j = json{{"record_sha256", value.recordSHA256}, {"verified", value.verified}};
}
void from_json(const json& j, QualificationRestoreEvidence& value) {
    requireObject(j);
    value = {required<std::string>(j, "record_sha256"), required<bool>(j, "verified")};
}

void to_json(json& j, const QualificationVariantAvailability& value) {
    j = json{{"variant", value.variant}, {"bundle_id", value.bundleID}, {"installed", value.installed},
             {"running", value.running}};
}
void from_json(const json& j, QualificationVariantAvailability& value) {
    requireObject(j);
    value = {required<LogicVariant>(j, "variant"), required<std::string>(j, "bundle_id"),
             required<bool>(j, "installed"), required<bool>(j, "running")};
}

void to_json(json& j, const QualificationAvailabilityObservation& value) {
    j = json{{"active_bundle_id", value.activeBundleID}, {"active_variant", value.activeVariant},
             {"logic_ui_locale", value.logicUILocale}, {"variants", value.variants}};
}
void from_json(const json& j, QualificationAvailabilityObservation& value) {
    requireObject(j);
    // The list's elements are read by the QualificationVariantAvailability converter above, and
    // their order is kept; it counts, since comparing two observations compares the vectors
    // element by element.
    value = {required<std::string>(j, "active_bundle_id"), required<LogicVariant>(j, "active_variant"),
             required<QualificationLocale>(j, "logic_ui_locale"),
             required<std::vector<QualificationVariantAvailability>>(j, "variants")};
}

void to_json(json& j, const QualificationReadbackArtifact& value) {
    // The payload goes in as a JSON string, so its inner quotes are escaped on output and reading
    // returns the same text, with its spacing and key order. nlohmann's dump throws by default if
    // such a string is not valid UTF-8.
    j = json{{"source", value.source}, {"request_id", value.requestID}, {"payload", value.payload}};
}
void from_json(const json& j, QualificationReadbackArtifact& value) {
    requireObject(j);
    value = {required<std::string>(j, "source"), required<std::string>(j, "request_id"),
             required<std::string>(j, "payload")};
}

void to_json(json& j, const QualificationOperationResponseArtifact& value) {
    j = json{{"operation_id", value.operationID}, {"tool", value.tool},         {"command", value.command},
             {"request_id", value.requestID},     {"is_error", value.isError}, {"payload", value.payload}};
}
void from_json(const json& j, QualificationOperationResponseArtifact& value) {
    requireObject(j);
    // Positional again, with four strings in a row before the flag: operation id, tool, command,
    // request id. A new field in the struct needs its value at the same place here.
    value = {required<std::string>(j, "operation_id"), required<std::string>(j, "tool"),
             required<std::string>(j, "command"),      required<std::string>(j, "request_id"),
             required<bool>(j, "is_error"),            required<std::string>(j, "payload")};
}

void to_json(json& j, const QualificationCase& value) {
    // Built key by key instead of from one braced list, as the optional fields are handed to
    // putOptional, which works on an existing object.
    j = json::object();
    j["id"] = value.id;
    j["status"] = value.status;
    j["tool"] = value.tool;
    j["command"] = value.command;
    j["trace_id"] = value.traceID;
    j["verified"] = value.verified;
    // An empty list is still written, as [], which the reader needs because it requires this key.
    j["evidence_files"] = value.evidenceFiles;
    putOptional(j, "reason", value.reason);
    j["binary_sha256"] = value.binarySHA256;
    j["axis"] = value.axis;
    j["operation_id"] = value.operationID;
    putOptional(j, "operation_request_id", value.operationRequestID);
    j["verification_kind"] = value.verificationKind;
    putOptional(j, "deferral", value.deferral);
    putOptional(j, "readback", value.readback);
    putOptional(j, "restore", value.restore);
    putOptional(j, "availability_reason", value.availabilityReason);
    putOptional(j, "availability_observation", value.availabilityObservation);
}

void from_json(const json& j, QualificationCase& value) {
    requireObject(j);
    // Designated initialisers name each field, so the many strings cannot be mixed up by position,
    // but they must stay in declaration order. Nothing here compares fields with each other: a
    // case with status failed and `verified` true is read as it stands, and the judgement is left
    // to qualifiesAxis and satisfiesRequiredOperation.
    value = QualificationCase{
        .id = required<std::string>(j, "id"),
        .status = required<QualificationStatus>(j, "status"),
        .tool = required<std::string>(j, "tool"),
        .command = required<std::string>(j, "command"),
        .traceID = required<std::string>(j, "trace_id"),
        .verified = required<bool>(j, "verified"),
        .evidenceFiles = required<std::vector<std::string>>(j, "evidence_files"),
        .reason = optional<std::string>(j, "reason"),
        .binarySHA256 = required<std::string>(j, "binary_sha256"),
        .axis = required<QualificationAxis>(j, "axis"),
        .operationID = required<std::string>(j, "operation_id"),
        .operationRequestID = optional<std::string>(j, "operation_request_id"),
        .verificationKind = required<QualificationVerificationKind>(j, "verification_kind"),
        .deferral = optional<QualificationDeferral>(j, "deferral"),
        .readback = optional<QualificationReadbackEvidence>(j, "readback"),
        .restore = optional<QualificationRestoreEvidence>(j, "restore"),
        .availabilityReason = optional<QualificationAvailabilityReason>(j, "availability_reason"),
        .availabilityObservation = optional<QualificationAvailabilityObservation>(j, "availability_observation"),
    };
}

} // namespace corvane
