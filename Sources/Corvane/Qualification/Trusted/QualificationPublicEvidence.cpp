/*
 * Builds the publishable projection of a private qualification bundle, signs it, and reads it back
 * with every check. Going out, the steps are makePayload, encodePayload, signPayload and
 * encodeEnvelope, each fed by the one before; none of them calls isWellFormed, so a caller that
 * publishes has to ask it. Coming in, verifyEnvelope decodes the envelope, checks the signature
 * over the stored bytes, and only then decodes the payload and applies isWellFormed. The JSON
 * library finds the to_json and from_json pairs by argument type, so both halves of a pair must
 * agree on the key names.
 */
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane::QualificationPublicEvidence {

namespace {

using nlohmann::json;
using QualificationJSON::optional;
using QualificationJSON::required;

constexpr const char* invalidDescription = "The public evidence is not valid";

// A passed status is not enough: the case and its readback must both be verified before the kind
// is looked at. A write cycle must also show a verified restore, so a passed write with a good
// readback but no restore yields false. Kinds without a branch here, typedDeferral among them,
// earn no credit.
bool isCredited(const QualificationCase& c) {
    if (c.status != QualificationStatus::passed || !c.verified || !c.readback || !c.readback->verified) return false;
    switch (c.verificationKind) {
    // An operation whose oracle says nothing independent reads it back is not proven live; an unknown
    // operation or one without an oracle has no such deferral.
    case QualificationVerificationKind::semanticReadback: return !independentReadbackDeferral(c.operationID).has_value();
    case QualificationVerificationKind::verifiedWriteCycle: return c.restore && c.restore->verified;
    default: return false;
    }
}

std::string kindText(EvidenceManifest::Kind kind) { return std::string(rawValue(kind)); }

// The key is a pointer to a member, applied to both sides. The sort is stable, so two waivers of
// one case, whose keys are equal, keep their order from the attestation and the same input gives
// the same list.
template <class T, class Key> void sortBy(std::vector<T>& items, Key key) {
    std::ranges::stable_sort(items, [&](const T& a, const T& b) { return a.*key < b.*key; });
}

} // namespace

QualificationError invalid() { return QualificationError::other(invalidDescription); }

std::string hexDigest(std::string_view text) { return sha256Hex(text); }

// Upper-case digits are refused because digests are compared as plain text in this code; with two
// spellings of one digest, the duplicate checks in isWellFormed would miss a repeat.
bool isHex64(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Copies and hashes without judging anything. A waiver's reasonCode, owningIssue and expiryVersion
// go out in clear, as do the commit, the versions and the axis, while ids, paths, capability and
// impact texts pass through hexDigest. A new field needs that same choice made here.
Payload makePayload(const ReleaseQualificationAttestation& attestation, const QualificationProvenanceRecord& provenance,
                    const EvidenceManifest& manifest, const std::string& releaseVersion,
                    const std::vector<Artifact>& artifacts) {
    Payload payload;
    payload.commitSHA = attestation.commitSHA;
    payload.releaseVersion = releaseVersion;
    payload.binarySHA256 = attestation.binarySHA256;
    payload.logicVersion = attestation.logicVersion;
    payload.axis = provenance.axis;
    payload.runIDHash = hexDigest(provenance.runID);
    // Both instants get the same shift: an attestation value of 10 is published as
    // qualificationEpochUnixSeconds + 10.
    payload.startedAt = attestation.startedAt + qualificationEpochUnixSeconds;
    payload.completedAt = attestation.completedAt + qualificationEpochUnixSeconds;
    payload.privateManifestSHA256 = attestation.evidenceManifestSHA256;
    payload.artifacts = artifacts;

    for (const auto& c : attestation.cases) {
        // An id the operation table does not know stays empty here, so its text is not published;
        // the case itself is still listed under its digest.
        std::optional<std::string> operationID;
        if (operationIDFromRawValue(c.operationID)) operationID = c.operationID;
        payload.cases.push_back({hexDigest(c.id), operationID, c.status, c.verificationKind, isCredited(c)});
    }
    // The published order comes from the digests, not from the attestation's own sequence.
    sortBy(payload.cases, &Case::caseIDHash);
    for (const auto& w : attestation.waivers)
        payload.waivers.push_back({hexDigest(w.caseID), w.reasonCode, w.owningIssue, hexDigest(w.affectedCapability),
                                   hexDigest(w.userImpact), w.affectsDefaultProfile, w.expiryVersion});
    sortBy(payload.waivers, &Waiver::caseIDHash);
    for (const auto& entry : manifest.files)
        payload.evidence.push_back({hexDigest(entry.path), entry.sha256, hexDigest(entry.caseID), kindText(entry.kind)});
    sortBy(payload.evidence, &Evidence::pathHash);

    // The totals are counted afresh from the same cases that were just projected, which is what
    // lets isWellFormed recount them and compare.
    const auto totals = QualificationCase::summaryCounts(attestation.cases);
    payload.total = totals.total;
    payload.passed = totals.passed;
    payload.failed = totals.failed;
    payload.waived = totals.waived;
    return payload;
}

bool Payload::isWellFormed() const {
    if (schema != QualificationPublicEvidence::schema) return false;

    // Three entries and a set of names equal to the expected one together mean that each name
    // occurs exactly once. "Corvane" listed twice plus one archive has the right size but gives a
    // set of two names, and is refused.
    if (artifacts.size() != artifactNames.size()) return false;
    std::set<std::string> names;
    for (const auto& artifact : artifacts) {
        if (!isHex64(artifact.sha256)) return false;
        names.insert(artifact.name);
    }
    if (names != std::set<std::string>(artifactNames.begin(), artifactNames.end())) return false;
    // The comparison of names above guarantees a hit, which is why the iterator is used without an
    // end check; this lookup must stay below it.
    const auto executable = std::ranges::find(artifacts, std::string(artifactNames[0]), &Artifact::name);
    if (executable->sha256 != binarySHA256 || !isHex64(binarySHA256)) return false;

    if (!isHex64(privateManifestSHA256) || !isHex64(runIDHash)) return false;

    // With no cases, zero totals would all match, so emptiness is refused separately.
    if (cases.empty()) return false;
    std::set<std::string> caseKeys;
    std::int64_t passedCases = 0, failedCases = 0, waivedCases = 0;
    for (const auto& c : cases) {
        // The insertion reports false for a digest already seen, so a repeated case fails here.
        if (!isHex64(c.caseIDHash) || !caseKeys.insert(c.caseIDHash).second) return false;
        passedCases += c.status == QualificationStatus::passed;
        failedCases += c.status == QualificationStatus::failed;
        waivedCases += c.status == QualificationStatus::waived;
    }
    // Both the stated and the recounted failures must be zero. Five cases, four passed and one
    // waived, need total 5, passed 4, failed 0 and waived 1.
    if (total != static_cast<std::int64_t>(cases.size()) || passed != passedCases || failed != 0 || failedCases != 0 ||
        waived != waivedCases)
        return false;

    // Several entries may belong to one case, so only the path digest has to be unique.
    if (evidence.empty()) return false;
    std::set<std::string> pathKeys;
    for (const auto& e : evidence)
        if (!isHex64(e.pathHash) || !isHex64(e.sha256) || !isHex64(e.caseIDHash) || !pathKeys.insert(e.pathHash).second)
            return false;

    // An empty list passes, and one case may carry more than one waiver.
    for (const auto& w : waivers)
        if (!isHex64(w.caseIDHash) || !isHex64(w.userImpactHash) || !isHex64(w.capabilityHash)) return false;

    // Two infinite instants would satisfy the comparison alone, hence the finiteness tests. Equal
    // instants are accepted.
    return std::isfinite(startedAt) && std::isfinite(completedAt) && completedAt >= startedAt;
}

void to_json(json& j, const Artifact& a) { j = {{"name", a.name}, {"sha256", a.sha256}}; }
void from_json(const json& j, Artifact& a) {
    QualificationJSON::requireObject(j);
    a = {required<std::string>(j, "name"), required<std::string>(j, "sha256")};
}

void to_json(json& j, const Case& c) {
    j = {{"caseIDHash", c.caseIDHash},
         {"status", c.status},
         {"verificationKind", c.verificationKind},
         {"liveCredited", c.liveCredited}};
    QualificationJSON::putOptional(j, "operationID", c.operationID);
}
// The braces fill Case by position and are evaluated left to right, so this list must follow the
// order of the struct's members.
void from_json(const json& j, Case& c) {
    QualificationJSON::requireObject(j);
    c = {required<std::string>(j, "caseIDHash"), optional<std::string>(j, "operationID"),
         required<QualificationStatus>(j, "status"), required<QualificationVerificationKind>(j, "verificationKind"),
         required<bool>(j, "liveCredited")};
}

// The JSON object sorts its keys, so the order written here has no effect on the output; in the
// reader below, position decides which member gets which text.
void to_json(json& j, const Waiver& w) {
    j = {{"caseIDHash", w.caseIDHash},         {"reasonCode", w.reasonCode},
         {"owningIssue", w.owningIssue},       {"capabilityHash", w.capabilityHash},
         {"userImpactHash", w.userImpactHash}, {"affectsDefaultProfile", w.affectsDefaultProfile},
         {"expiryVersion", w.expiryVersion}};
}
void from_json(const json& j, Waiver& w) {
    QualificationJSON::requireObject(j);
    w = {required<std::string>(j, "caseIDHash"),     required<std::string>(j, "reasonCode"),
         required<std::string>(j, "owningIssue"),    required<std::string>(j, "capabilityHash"),
         required<std::string>(j, "userImpactHash"), required<bool>(j, "affectsDefaultProfile"),
         required<std::string>(j, "expiryVersion")};
}

void to_json(json& j, const Evidence& e) {
    j = {{"pathHash", e.pathHash}, {"sha256", e.sha256}, {"caseIDHash", e.caseIDHash}, {"kind", e.kind}};
}
// The three digests have the same type and the same form, so swapping two of them would compile
// and still pass isWellFormed.
void from_json(const json& j, Evidence& e) {
    QualificationJSON::requireObject(j);
    e = {required<std::string>(j, "pathHash"), required<std::string>(j, "sha256"), required<std::string>(j, "caseIDHash"),
         required<std::string>(j, "kind")};
}

void to_json(json& j, const Payload& p) {
    j = {{"schema", p.schema},
         {"commitSHA", p.commitSHA},
         {"releaseVersion", p.releaseVersion},
         {"binarySHA256", p.binarySHA256},
         {"logicVersion", p.logicVersion},
         {"axis", p.axis},
         {"runIDHash", p.runIDHash},
         {"startedAt", p.startedAt},
         {"completedAt", p.completedAt},
         {"privateManifestSHA256", p.privateManifestSHA256},
         {"artifacts", p.artifacts},
         {"cases", p.cases},
         {"waivers", p.waivers},
         {"evidence", p.evidence},
         {"total", p.total},
         {"passed", p.passed},
         {"failed", p.failed},
         {"waived", p.waived},
         {"disclosure", p.disclosure}};
}
// Each member is assigned from the file, so no default of the struct survives a read. The schema
// text is taken as it stands; isWellFormed judges it.
void from_json(const json& j, Payload& p) {
    QualificationJSON::requireObject(j);
    p.schema = required<std::string>(j, "schema");
    p.commitSHA = required<std::string>(j, "commitSHA");
    p.releaseVersion = required<std::string>(j, "releaseVersion");
    p.binarySHA256 = required<std::string>(j, "binarySHA256");
    p.logicVersion = required<std::string>(j, "logicVersion");
    p.axis = required<QualificationAxis>(j, "axis");
    p.runIDHash = required<std::string>(j, "runIDHash");
    p.startedAt = required<double>(j, "startedAt");
    p.completedAt = required<double>(j, "completedAt");
    p.privateManifestSHA256 = required<std::string>(j, "privateManifestSHA256");
    p.artifacts = required<std::vector<Artifact>>(j, "artifacts");
    p.cases = required<std::vector<Case>>(j, "cases");
    p.waivers = required<std::vector<Waiver>>(j, "waivers");
    p.evidence = required<std::vector<Evidence>>(j, "evidence");
    p.total = required<std::int64_t>(j, "total");
    p.passed = required<std::int64_t>(j, "passed");
    p.failed = required<std::int64_t>(j, "failed");
    p.waived = required<std::int64_t>(j, "waived");
    p.disclosure = required<std::string>(j, "disclosure");
}

// Base64 carries the payload as one opaque string, so the signed bytes come back unchanged
// whatever the envelope's own formatting: a payload of "{}" is stored as "e30=".
void to_json(json& j, const Envelope& e) {
    j = {{"schema", e.schema}, {"payload", Base64::encode(e.payload)}, {"signature", e.signature}};
}
void from_json(const json& j, Envelope& e) {
    QualificationJSON::requireObject(j);
    e.schema = required<std::string>(j, "schema");
    QualificationJSON::within("payload", [&] {
        auto bytes = Base64::decode(required<std::string>(j, "payload"));
        if (!bytes) QualificationJSON::fail(QualificationDecodingError::Kind::dataCorrupted, "text that is not Base64");
        e.payload = std::move(*bytes);
    });
    e.signature = required<QualificationProvenanceSignature>(j, "signature");
}

std::expected<std::string, JSONError> encodePayload(const Payload& payload) {
    return QualificationJSON::encodeEvidence(payload);
}

std::expected<std::string, JSONError> encodeEnvelope(const Envelope& envelope) {
    return QualificationJSON::encodeEvidence(envelope);
}

// Takes bytes, not a Payload, so what is signed is exactly what the envelope stores.
// verifyEnvelope compares the key id with hexDigest of the public key, so ProvenanceChecks::keyID
// has to yield that same text.
std::expected<Envelope, QualificationError> signPayload(const std::string& payloadBytes,
                                                        const TrustedQualification::SigningKey& key) {
    // The same kind of key signs bare provenance records in signTrusted; the domain text in front
    // keeps a signature made for one use from holding for the other.
    auto signature = key.sign(std::string(domain) + payloadBytes);
    if (!signature) return std::unexpected(QualificationError::other("Unable to sign the public evidence"));
    return Envelope{std::string(schema), payloadBytes,
                    {std::string(ProvenanceChecks::signatureAlgorithm), ProvenanceChecks::keyID(key.publicKey),
                     Base64::encode(*signature)}};
}

std::expected<Payload, QualificationError> verifyEnvelope(std::string_view fileBytes, std::string_view trustedPublicKey) {
    auto envelope = QualificationJSON::decode<Envelope>(fileBytes);
    if (!envelope) return std::unexpected(QualificationError::other(envelope.error().description()));
    // A wrong length is the caller's mistake, not the file's, so it gets its own message before
    // the file's fields are judged.
    if (trustedPublicKey.size() != ProvenanceChecks::publicKeyLength)
        return std::unexpected(QualificationError::other("The trusted public key is not 32 bytes"));
    if (envelope->schema != schema || envelope->signature.algorithm != ProvenanceChecks::signatureAlgorithm ||
        envelope->signature.keyID != hexDigest(trustedPublicKey))
        return std::unexpected(invalid());
    auto signature = Base64::decode(envelope->signature.value);
    if (!signature ||
        !ProvenanceChecks::verifyEd25519(trustedPublicKey, std::string(domain) + envelope->payload, *signature))
        return std::unexpected(invalid());
    // Decoding waits until the signature holds, so payload bytes that the trusted key did not sign
    // never reach the payload decoder.
    auto payload = QualificationJSON::decode<Payload>(envelope->payload);
    if (!payload) return std::unexpected(QualificationError::other(payload.error().description()));
    if (!payload->isWellFormed()) return std::unexpected(invalid());
    return std::move(*payload);
}

} // namespace corvane::QualificationPublicEvidence
