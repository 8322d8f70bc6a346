/*
 * Turns the runner's evidence values into JSON text. Case evidence, case manifests, waivers and
 * readback artifacts go through the shared evidence encoder, an evidence manifest encodes itself,
 * and a mutation-restore record is first built as a JSON value and then written in the evidence
 * form. The digest function hashes exactly the text the record encoder returns, so a change to
 * that encoding changes the digest too.
 */
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::expected<std::string, JSONError>
QualificationRunner::encodeMutationRestoreRecord(const QualificationMutationRestoreRecord& record) {
    // The `corvane::` qualifier is needed: inside the class the plain name finds this member,
    // which returns text, not a JSON value.
    return writeJSON(corvane::encodeMutationRestoreRecord(record), QualificationJSON::evidenceForm());
}

std::expected<std::string, JSONError> QualificationRunner::encodeCaseEvidence(const CaseEvidence& evidence) {
    return QualificationJSON::encodeEvidence(evidence);
}

std::expected<std::string, JSONError> QualificationRunner::encodeCaseManifest(const QualificationCaseManifest& manifest) {
    return QualificationJSON::encodeEvidence(manifest);
}

std::expected<std::string, JSONError> QualificationRunner::encodeWaivers(const std::vector<QualificationWaiver>& waivers) {
    return QualificationJSON::encodeEvidence(waivers);
}

std::expected<std::string, JSONError> QualificationRunner::encodeReadbackArtifact(const QualificationReadbackArtifact& artifact) {
    return QualificationJSON::encodeEvidence(artifact);
}

std::expected<std::string, JSONError> QualificationRunner::encodeEvidenceManifest(const EvidenceManifest& manifest) {
    return manifest.encode();
}

std::expected<std::string, JSONError> mutationRestoreRecordDigest(const QualificationMutationRestoreRecord& record) {
    auto bytes = QualificationRunner::encodeMutationRestoreRecord(record);
    if (!bytes) return std::unexpected(bytes.error());
    return sha256Hex(*bytes);
}

} // namespace corvane
