/*
 * Writes a case's evidence record as one JSON object and reads it back, under the same snake_case
 * keys in both directions. Nested records such as the axis, the deferral and the readback go
 * through the converters of their own types, so their layout is not fixed here. Reading deals with
 * keys and types alone; whether a record agrees with its case or can be credited is judged by
 * bindsToCase and isCreditable on the finished value.
 */
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

namespace corvane {

// Only the spelling of the keys ties this to from_json, so a key changed or added here has to
// change there as well, or documents no longer survive a round trip.
void to_json(nlohmann::json& j, const CaseEvidence& e) {
    using QualificationJSON::putOptional;
    // Drops whatever `j` held before. A leftover array, for instance, would make nlohmann's
    // operator[] throw on the string keys below.
    j = nlohmann::json::object();
    putOptional(j, "atlas_comparison", e.atlasComparison);
    // The default nlohmann::json keeps its keys sorted, so the order of these statements does not
    // show in the output: "axis", set further down, is dumped before "schema".
    j["schema"] = e.schema;
    j["case_id"] = e.caseID;
    j["operation_id"] = e.operationID;
    j["tool"] = e.tool;
    j["command"] = e.command;
    // The plain booleans are written even when false, since from_json reads them with
    // required<bool>.
    j["registry_spec_found"] = e.registrySpecFound;
    j["handler_bound"] = e.handlerBound;
    j["trace_started"] = e.traceStarted;
    j["trace_completed"] = e.traceCompleted;
    j["handshake_ok"] = e.handshakeOK;
    j["health_ok"] = e.healthOK;
    j["catalog_count_match"] = e.catalogCountMatch;
    j["trace_ok"] = e.traceOK;
    j["negative_failclosed"] = e.negativeFailclosed;
    j["observed_variant"] = e.observedVariant;
    j["observed_locale"] = e.observedLocale;
    putOptional(j, "negative_state", e.negativeState);
    // Three states: absent is not the same as a recorded false, so the two must not be folded
    // together.
    putOptional(j, "negative_write_attempted", e.negativeWriteAttempted);
    j["health_read_stable"] = e.healthReadStable;
    j["catalog_read_stable"] = e.catalogReadStable;
    putOptional(j, "failure_reason", e.failureReason);
    j["binary_sha256"] = e.binarySHA256;
    j["axis"] = e.axis;
    j["status"] = e.status;
    j["verified"] = e.verified;
    j["verification_kind"] = e.verificationKind;
    putOptional(j, "deferral", e.deferral);
    putOptional(j, "readback", e.readback);
    putOptional(j, "operation_response_sha256", e.operationResponseSHA256);
    putOptional(j, "operation_request_id", e.operationRequestID);
    putOptional(j, "operation_is_error", e.operationIsError);
    putOptional(j, "operation_state", e.operationState);
    putOptional(j, "operation_error", e.operationError);
    putOptional(j, "operation_write_attempted", e.operationWriteAttempted);
    // A bare digest here, whereas QualificationCase keeps a restore record's digest together with
    // a verified flag under "restore".
    putOptional(j, "mutation_restore_record_sha256", e.mutationRestoreRecordSHA256);
    putOptional(j, "availability_reason", e.availabilityReason);
    putOptional(j, "availability_observation", e.availabilityObservation);
}

void from_json(const nlohmann::json& j, CaseEvidence& e) {
    using namespace QualificationJSON;
    requireObject(j);
    // The temporary is complete before it is assigned, so an exception from any field leaves `e`
    // as it was. Designated initialisers must follow the struct's declaration order and are
    // evaluated in it; a field left out would still compile and take its default, for example
    // `verified` false.
    e = CaseEvidence{
        .atlasComparison = optional<AtlasQualification::ComparisonEvidence>(j, "atlas_comparison"),
        .schema = required<std::string>(j, "schema"),
        .caseID = required<std::string>(j, "case_id"),
        .operationID = required<std::string>(j, "operation_id"),
        .tool = required<std::string>(j, "tool"),
        .command = required<std::string>(j, "command"),
        .registrySpecFound = required<bool>(j, "registry_spec_found"),
        .handlerBound = required<bool>(j, "handler_bound"),
        .traceStarted = required<bool>(j, "trace_started"),
        .traceCompleted = required<bool>(j, "trace_completed"),
        .handshakeOK = required<bool>(j, "handshake_ok"),
        .healthOK = required<bool>(j, "health_ok"),
        .catalogCountMatch = required<bool>(j, "catalog_count_match"),
        .traceOK = required<bool>(j, "trace_ok"),
        .negativeFailclosed = required<bool>(j, "negative_failclosed"),
        .observedVariant = required<std::string>(j, "observed_variant"),
        .observedLocale = required<std::string>(j, "observed_locale"),
        .negativeState = optional<std::string>(j, "negative_state"),
        .negativeWriteAttempted = optional<bool>(j, "negative_write_attempted"),
        .healthReadStable = required<bool>(j, "health_read_stable"),
        .catalogReadStable = required<bool>(j, "catalog_read_stable"),
        .failureReason = optional<std::string>(j, "failure_reason"),
        .binarySHA256 = required<std::string>(j, "binary_sha256"),
        .axis = required<QualificationAxis>(j, "axis"),
        .status = required<QualificationStatus>(j, "status"),
        .verified = required<bool>(j, "verified"),
        .verificationKind = required<QualificationVerificationKind>(j, "verification_kind"),
        .deferral = optional<QualificationDeferral>(j, "deferral"),
        .readback = optional<QualificationReadbackEvidence>(j, "readback"),
        .operationResponseSHA256 = optional<std::string>(j, "operation_response_sha256"),
        .operationRequestID = optional<std::string>(j, "operation_request_id"),
        .operationIsError = optional<bool>(j, "operation_is_error"),
        .operationState = optional<std::string>(j, "operation_state"),
        .operationError = optional<std::string>(j, "operation_error"),
        .operationWriteAttempted = optional<bool>(j, "operation_write_attempted"),
        .mutationRestoreRecordSHA256 = optional<std::string>(j, "mutation_restore_record_sha256"),
        .availabilityReason = optional<QualificationAvailabilityReason>(j, "availability_reason"),
        .availabilityObservation = optional<QualificationAvailabilityObservation>(j, "availability_observation"),
    };
}

} // namespace corvane
