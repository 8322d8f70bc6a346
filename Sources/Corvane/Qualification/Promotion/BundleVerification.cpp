/*
 * Judges a release attestation against the bundle on disk and turns what it finds into an ordered
 * list of rejection reasons. verifyBundle gathers the manifest, the present artifacts, the binding
 * result and the executable's digest, hands the gate its share and then appends its own findings.
 * checkEvidenceBinding stops at the first stage that breaks, because later stages lean on earlier
 * ones: checkCase works on entries whose owner, path and digest checkEntries has already accepted.
 * Cases that pass as write cycles fill a shared WriteCycles map, which checkMutationRestoreBinding
 * settles last.
 */
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"

#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Promotion/PromotionGate.hpp"
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Runner/QualificationTranscripts.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::BundleVerification {

namespace {

using Kind = PromotionRejectionReason::Kind;
using EntryKind = EvidenceManifest::Kind;
namespace Layout = EvidenceBundleLayout;

// Each text names a stage rather than the exact cause, so different failures can share one: a path
// outside the bundle and a wrong hash both come back as the evidence digest text.
constexpr const char* manifestDetail = "evidence manifest digest, schema, or binary";
constexpr const char* caseManifestDetail = "case manifest digest or attestation binding";
constexpr const char* casesDetail = "duplicate case id, binary, or evidence cardinality";
constexpr const char* pathSetDetail = "evidence path set";
constexpr const char* entryDetail = "manifest entry case, binary, or axis";
constexpr const char* digestDetail = "evidence digest";
constexpr const char* caseEvidenceDetail = "case evidence binding";
constexpr const char* atlasVersionDetail = "atlas current Logic version binding";
constexpr const char* unexpectedResponseDetail = "unexpected operation response";
constexpr const char* responseDetail = "operation response binding";
constexpr const char* unexpectedReadbackDetail = "unexpected readback response";
constexpr const char* readbackDetail = "readback response binding";
constexpr const char* semanticDetail = "semantic readback binding";
constexpr const char* requiredAtlasDetail = "required atlas case binding";
constexpr const char* restorePrefix = "mutation restore binding: ";

// The initialiser is positional, so the order here must follow the order QualificationAxis takes
// its values in.
QualificationAxis attestationAxis(const ReleaseQualificationAttestation& a) {
    return {a.logicVariant, a.locale, a.profile, a.cache, a.fixture};
}

// Copies pointers, not entries: they still point into the manifest's file list and hold only while
// that manifest lives unchanged.
std::vector<const EvidenceManifest::Entry*> entriesOfKind(const std::vector<const EvidenceManifest::Entry*>& entries,
                                                          EntryKind kind) {
    std::vector<const EvidenceManifest::Entry*> out;
    for (const auto* entry : entries)
        if (entry->kind == kind) out.push_back(entry);
    return out;
}

// Stage 1 and 2: the two manifests and what the attestation says of them.
std::optional<EvidenceManifest> boundManifest(const ReleaseQualificationAttestation& attestation,
                                              const std::filesystem::path& bundle, const EvidenceReadHook& hook) {
    // The digest is taken over the raw bytes before anything is decoded, so a file that differs by
    // one space fails even if it would decode to the same values.
    auto bytes = readEvidenceBytes(Layout::evidenceManifestName, bundle, evidenceFileSizeLimit, hook);
    if (!bytes || EvidenceManifest::digest(*bytes) != attestation.evidenceManifestSHA256) return std::nullopt;
    auto manifest = EvidenceManifest::decode(*bytes);
    // The case manifest path is pinned because caseManifestBinds opens the fixed name, not the
    // path given here; a manifest pointing elsewhere would otherwise vouch for a file that is not
    // the one read.
    if (!manifest || manifest->schema != evidenceManifestSchema || manifest->binarySHA256 != attestation.binarySHA256 ||
        manifest->caseManifestPath != Layout::caseManifestName)
        return std::nullopt;
    // The waivers are encoded again from the attestation and hashed, so the encoder must keep
    // producing the same bytes as when the manifest was written; a change in its output breaks
    // existing bundles.
    auto waivers = QualificationRunner::encodeWaivers(attestation.waivers);
    if (manifest->waiversSHA256 != EvidenceManifest::digest(waivers ? *waivers : std::string())) return std::nullopt;
    return std::move(*manifest);
}

// Continues the chain from the manifest boundManifest accepted: that manifest vouches for the
// file's bytes, and only then is the decoded case list compared, as a whole, with the attested
// one.
bool caseManifestBinds(const ReleaseQualificationAttestation& attestation, const EvidenceManifest& manifest,
                       const std::filesystem::path& bundle, const EvidenceReadHook& hook) {
    auto bytes = readEvidenceBytes(Layout::caseManifestName, bundle, evidenceFileSizeLimit, hook);
    if (!bytes || EvidenceManifest::digest(*bytes) != manifest.caseManifestSHA256) return false;
    auto cases = QualificationJSON::decode<QualificationCaseManifest>(*bytes);
    return cases && cases->schema == caseManifestSchema && cases->binarySHA256 == attestation.binarySHA256 &&
           cases->cases == attestation.cases;
}

// Ids must be unique because checkEntries looks up an entry's owner by id and takes the first
// match, so a second case with the same id would never be found.
bool casesAreDistinctAndBound(const ReleaseQualificationAttestation& attestation) {
    std::set<std::string> ids;
    for (const auto& c : attestation.cases) {
        if (!ids.insert(c.id).second || c.binarySHA256 != attestation.binarySHA256 || c.evidenceFiles.empty())
            return false;
        // The sets compared in later stages would hide a repeated path. Here a case citing the
        // same file twice gives a set of 1 against a list of 2 and fails.
        const std::set<std::string> distinct(c.evidenceFiles.begin(), c.evidenceFiles.end());
        if (distinct.size() != c.evidenceFiles.size()) return false;
    }
    return true;
}

// Set equality catches both directions, a cited file that is not listed and a listed file nobody
// cites. Two cases citing the same file pass this stage but not checkCase, because the file's
// single entry carries only one case id.
bool pathSetMatches(const ReleaseQualificationAttestation& attestation, const EvidenceManifest& manifest) {
    std::set<std::string> listed;
    for (const auto& entry : manifest.files)
        if (!listed.insert(entry.path).second) return false;
    std::set<std::string> cited;
    for (const auto& c : attestation.cases) cited.insert(c.evidenceFiles.begin(), c.evidenceFiles.end());
    return listed == cited;
}

// Settles who owns an entry before opening its file: the owner must exist, cite the path, and
// share the entry's binary and axis. The first bad entry in manifest order ends the stage.
std::optional<std::string> checkEntries(const ReleaseQualificationAttestation& attestation, const EvidenceManifest& manifest,
                                        const std::filesystem::path& bundle, const EvidenceReadHook& hook) {
    for (const auto& entry : manifest.files) {
        auto owner = std::ranges::find(attestation.cases, entry.caseID, &QualificationCase::id);
        if (owner == attestation.cases.end() || std::ranges::find(owner->evidenceFiles, entry.path) == owner->evidenceFiles.end() ||
            entry.binarySHA256 != attestation.binarySHA256 || !(entry.axis == owner->axis))
            return entryDetail;
        // Containment is tested before the read, so a path that leads out of the bundle is refused
        // without being opened.
        if (!containedEvidenceURL(entry.path, bundle)) return digestDetail;
        auto bytes = readEvidenceBytes(entry.path, bundle, evidenceFileSizeLimit, hook);
        if (!bytes || EvidenceManifest::digest(*bytes) != entry.sha256) return digestDetail;
    }
    return std::nullopt;
}

// The bytes of a listed file when they still have the entry's digest.
std::optional<std::string> readListed(const EvidenceManifest::Entry& entry, const std::filesystem::path& bundle,
                                      const EvidenceReadHook& hook) {
    // checkEntries has hashed this file already, but it could have changed since. Hashing again on
    // the same buffer that is returned means callers decode exactly the bytes that matched.
    auto bytes = readEvidenceFile(entry.path, bundle, hook);
    if (!bytes || EvidenceManifest::digest(*bytes) != entry.sha256) return std::nullopt;
    return std::move(*bytes);
}

// Stage 6 for one case; the write cycle it proves goes into `writeCycles`.
std::optional<std::string> checkCase(const QualificationCase& c, const ReleaseQualificationAttestation& attestation,
                                     const EvidenceManifest& manifest, const std::filesystem::path& bundle,
                                     const EvidenceReadHook& hook, WriteCycles& writeCycles) {
    std::vector<const EvidenceManifest::Entry*> entries;
    // Selects by case id, which gives the reverse of what checkEntries showed: there each entry is
    // cited by its owner, here each cited path must have an entry under this case's id.
    for (const auto& entry : manifest.files)
        if (entry.caseID == c.id) entries.push_back(&entry);
    std::set<std::string> entryPaths;
    for (const auto* entry : entries) entryPaths.insert(entry->path);
    const std::set<std::string> cited(c.evidenceFiles.begin(), c.evidenceFiles.end());
    const auto evidenceEntries = entriesOfKind(entries, EntryKind::caseEvidence);
    // If a case cites a.json and b.json but only a.json is listed under its id, the sets differ
    // and it fails. Exactly one entry may be the case evidence, since front() below is taken as
    // the record for the whole case.
    if (entries.empty() || entryPaths != cited || evidenceEntries.size() != 1) return caseEvidenceDetail;
    auto evidenceBytes = readListed(*evidenceEntries.front(), bundle, hook);
    if (!evidenceBytes) return caseEvidenceDetail;
    auto evidence = QualificationJSON::decode<CaseEvidence>(*evidenceBytes);
    if (!evidence || !CaseEvidence::bindsToCase(*evidence, c) || !CaseEvidence::isCreditable(*evidence))
        return caseEvidenceDetail;

    // Every pair is tested, so one pair taken on another Logic version spoils the whole
    // comparison. Records without a comparison skip this.
    if (evidence->atlasComparison)
        for (const auto& pair : evidence->atlasComparison->pairs)
            if (pair.current.logicVersion != attestation.logicVersion) return atlasVersionDetail;

    std::optional<QualificationOperationResponseArtifact> response;
    const auto responses = entriesOfKind(entries, EntryKind::operationResponse);
    // Presence must agree both ways: a record without a response digest may have no response file,
    // and one with a digest needs exactly one file listed under that same digest. readListed then
    // ties the digest to the bytes on disk.
    if (!evidence->operationResponseSHA256) {
        if (!responses.empty()) return unexpectedResponseDetail;
    } else {
        if (responses.size() != 1 || responses.front()->sha256 != *evidence->operationResponseSHA256)
            return responseDetail;
        auto bytes = readListed(*responses.front(), bundle, hook);
        if (!bytes) return responseDetail;
        auto artifact = QualificationJSON::decode<QualificationOperationResponseArtifact>(*bytes);
        if (!artifact || !CaseEvidence::matchesOperationResponse(*artifact, *evidence)) return responseDetail;
        // Kept beyond this block because the semantic check below needs the payload of both files.
        response = std::move(*artifact);
    }

    std::optional<QualificationReadbackArtifact> readback;
    const auto readbacks = entriesOfKind(entries, EntryKind::readbackResponse);
    // Follows the same two-way rule as the operation response, with the digest taken from the
    // record's readback.
    if (!evidence->readback) {
        if (!readbacks.empty()) return unexpectedReadbackDetail;
    } else {
        if (readbacks.size() != 1 || readbacks.front()->sha256 != evidence->readback->sha256) return readbackDetail;
        auto bytes = readListed(*readbacks.front(), bundle, hook);
        if (!bytes) return readbackDetail;
        auto artifact = QualificationJSON::decode<QualificationReadbackArtifact>(*bytes);
        // The digest only proves which file this is; source and request id must also agree, so
        // that the file is the answer to the request the record describes.
        if (!artifact || artifact->source != evidence->readback->source ||
            artifact->requestID != evidence->readback->requestID)
            return readbackDetail;
        // Runs only for records that carry an availability observation; for others the payload is
        // not looked into at this point.
        if (evidence->availabilityObservation &&
            !QualificationAvailabilityObservation::matchesHealthPayload(
                artifact->payload, evidence->availabilityObservation->activeBundleID,
                evidence->availabilityObservation->activeVariant, evidence->availabilityObservation->logicUILocale,
                evidence->availabilityObservation->variants))
            return readbackDetail;
        readback = std::move(*artifact);
    }

    // The verdict is worked out again from the two stored payloads instead of being taken from the
    // record. Both files must exist and be valid UTF-8 first, and any answer other than true fails
    // the case.
    if (evidence->verificationKind == QualificationVerificationKind::semanticReadback) {
        if (!response || !readback || !isValidUTF8(response->payload) || !isValidUTF8(readback->payload) ||
            QualificationTransport::semanticVerdict(evidence->operationID, response->payload, readback->payload) != true)
            return semanticDetail;
    }
    // Reached only after every other check of the case has passed. A missing record digest is
    // stored as it is, so that checkMutationRestoreBinding can report the cycle as citing no
    // record.
    if (evidence->verificationKind == QualificationVerificationKind::verifiedWriteCycle)
        writeCycles[evidence->operationID] = evidence->mutationRestoreRecordSHA256;
    return std::nullopt;
}

} // namespace

// The evidence list must equal a list of one, so a case citing the drift diff together with a
// second file is refused. The id is not tested here; verifyBundle selects by id before calling.
bool isRequiredAtlasCase(const QualificationCase& c, const ReleaseQualificationAttestation& attestation) {
    return c.verificationKind == QualificationVerificationKind::atlasComparison && c.axis == attestationAxis(attestation) &&
           c.binarySHA256 == attestation.binarySHA256 &&
           c.evidenceFiles == std::vector<std::string>{Layout::atlasDriftDiffEvidence};
}

std::optional<std::string> checkEvidenceBinding(const ReleaseQualificationAttestation& attestation,
                                                const std::filesystem::path& bundle, const EvidenceReadHook& hook) {
    // Reads the manifest again instead of taking verifyBundle's copy, because that copy has not
    // been held to the attested digest.
    auto manifest = boundManifest(attestation, bundle, hook);
    if (!manifest) return manifestDetail;
    if (!caseManifestBinds(attestation, *manifest, bundle, hook)) return caseManifestDetail;
    if (!casesAreDistinctAndBound(attestation)) return casesDetail;
    if (!pathSetMatches(attestation, *manifest)) return pathSetDetail;
    if (auto detail = checkEntries(attestation, *manifest, bundle, hook)) return detail;
    WriteCycles writeCycles;
    // All cases must be through before the restore check, which needs the complete map of write
    // cycles.
    for (const auto& c : attestation.cases)
        if (auto detail = checkCase(c, attestation, *manifest, bundle, hook, writeCycles)) return detail;
    return checkMutationRestoreBinding(writeCycles, bundle, hook);
}

std::optional<std::string> checkMutationRestoreBinding(const WriteCycles& writeCycles, const std::filesystem::path& bundle,
                                                       const EvidenceReadHook& hook) {
    // A file that cannot be read or decoded leaves this list empty. That is harmless when no write
    // cycle was cited; otherwise the first cited cycle fails for lack of a record.
    std::vector<QualificationMutationRestoreRecord> records;
    if (auto bytes = readEvidenceBytes(Layout::mutationRestoreCompensation, bundle, evidenceFileSizeLimit, hook))
        if (auto decoded = QualificationJSON::decode<MutationRestoreCompensationArtifact>(*bytes))
            records = std::move(decoded->records);
    std::map<std::string, QualificationMutationRestoreRecord> byOperation;
    for (auto& record : records) {
        // Copied before the record is moved into the map, since the message for a duplicate still
        // needs the id. A duplicate fails even when no case cites that operation.
        const std::string id = record.operationID;
        if (!byOperation.emplace(id, std::move(record)).second) return restorePrefix + std::string("duplicate record for ") + id;
    }
    for (const auto& [id, cited] : writeCycles) {
        if (!cited) return restorePrefix + id + " passed as a write cycle and cites no record";
        auto found = byOperation.find(id);
        if (found == byOperation.end()) return restorePrefix + std::string("no record for ") + id;
        // Moved out before the erase, which destroys the map node the record lives in.
        const auto record = std::move(found->second);
        byOperation.erase(found); // one record proves one write cycle
        if (!QualificationRunner::isVerifiedRestoreRecord(record))
            return restorePrefix + id + " cites a record whose " + "write cycle or restore did not verify";
        // The digest is computed from the single decoded record, not from the file, so each case
        // is tied to its own record and other records in the file do not affect it.
        auto digest = mutationRestoreRecordDigest(record);
        if (!digest || *digest != *cited) return restorePrefix + id + " cites a record that is not this one";
    }
    return std::nullopt;
}

std::expected<std::vector<PromotionRejectionReason>, QualificationError> verifyBundle(const Inputs& in) {
    const auto& attestation = in.attestation;
    // The manifest is required even if the caller did not ask for it. The transcript checks
    // further down still use the caller's own set.
    std::set<std::string> required = in.requiredArtifacts;
    required.insert(Layout::evidenceManifestName);

    // Decoded without comparing its digest; it only feeds the presence and transcript checks. A
    // manifest that differs from the attested one is reported through bindingDetail.
    std::optional<EvidenceManifest> manifest;
    if (auto bytes = readEvidenceBytes(Layout::evidenceManifestName, in.bundle, evidenceFileSizeLimit, in.beforeRead))
        if (auto decoded = EvidenceManifest::decode(*bytes)) manifest = std::move(*decoded);
    std::vector<std::string> manifestPaths;
    if (manifest)
        for (const auto& entry : manifest->files) manifestPaths.push_back(entry.path);

    const std::string executableName = in.executable.filename().string();
    std::set<std::string> present;
    for (const auto& name : required)
        if (isArtifactPresent(name, in.bundle, executableName, manifestPaths)) present.insert(name);

    // Worked out here but appended only after the gate, atlas, binary and transcript reasons,
    // which keeps the reported order fixed.
    const auto bindingDetail = checkEvidenceBinding(attestation, in.bundle, in.beforeRead);

    // The executable lies outside the bundle, so its own folder serves as the root, with a
    // separate size limit. Without its digest the gate cannot be asked, hence the early return.
    auto executableBytes = readEvidenceBytes(executableName, in.executable.parent_path(), executableSizeLimit);
    if (!executableBytes) return std::unexpected(executableBytes.error());
    const std::string executableDigest = EvidenceManifest::digest(*executableBytes);

    auto rejections = PromotionGate::evaluate(attestation, in.releaseVersion, executableDigest, required, present,
                                              in.requiredOperationIDs)
                          .rejections;

    if (required.contains(Layout::atlasDriftDiffEvidence)) {
        std::vector<const QualificationCase*> atlasCases;
        // The id must occur exactly once: none and two are both a mismatch, and only a single
        // match is examined further.
        for (const auto& c : attestation.cases)
            if (c.id == PromotionGate::atlasCaseID) atlasCases.push_back(&c);
        if (atlasCases.size() != 1 || !isRequiredAtlasCase(*atlasCases.front(), attestation))
            rejections.push_back(PromotionRejectionReason::of(Kind::evidenceBindingMismatch, requiredAtlasDetail));
    }

    // The kind depends on the expected value's shape: 40 hex digits are reported as unparseable,
    // 64 hex digits that differ from the computed digest as a mismatch.
    if (in.expectedBinarySHA256 && *in.expectedBinarySHA256 != executableDigest)
        rejections.push_back(PromotionRejectionReason::pair(
            PromotionGate::isHexDigest(*in.expectedBinarySHA256) ? Kind::binarySHAMismatch : Kind::binarySHAUnparseable,
            *in.expectedBinarySHA256, executableDigest));

    const std::map<std::string, EntryKind> transcriptKinds = {
        {Layout::rawTranscript, EntryKind::rawTranscript},
        {Layout::publicTranscript, EntryKind::publicTranscript},
        {Layout::mutationRestoreCompensation, EntryKind::mutationRestoreCompensation},
    };
    // A run that cites no write cycle (a read-only one) owes the compensation file no record.
    const bool writeCyclesCited = std::ranges::any_of(attestation.cases, [](const QualificationCase& c) {
        return c.restore || c.verificationKind == QualificationVerificationKind::verifiedWriteCycle;
    });
    for (const char* name : {Layout::rawTranscript, Layout::publicTranscript, Layout::mutationRestoreCompensation})
        if (auto rejection = QualificationRunner::checkTranscriptArtifact(std::string(name), in.requiredArtifacts, manifest,
                                                                          in.bundle, in.beforeRead, transcriptKinds,
                                                                          writeCyclesCited))
            rejections.push_back(std::move(*rejection));

    if (bindingDetail) rejections.push_back(PromotionRejectionReason::of(Kind::evidenceBindingMismatch, *bindingDetail));

    // A supplied key selects the signature check; without one only provenanceRejection is
    // consulted. Either way at most one reason is added.
    const auto provenance = in.trustedPublicKey
                                ? ProvenanceChecks::verifyProvenanceSignature(attestation, *in.trustedPublicKey)
                                : ProvenanceChecks::provenanceRejection(attestation);
    if (provenance) rejections.push_back(*provenance);

    // The provenance commit is compared only when the attested commit agrees, so this step adds at
    // most one commit mismatch.
    if (in.expectedCommit != attestation.commitSHA)
        rejections.push_back(PromotionRejectionReason::pair(Kind::releaseCommitMismatch, in.expectedCommit, attestation.commitSHA));
    else if (attestation.provenance && in.expectedCommit != attestation.provenance->commitSHA)
        rejections.push_back(
            PromotionRejectionReason::pair(Kind::releaseCommitMismatch, in.expectedCommit, attestation.provenance->commitSHA));
    return rejections;
}

} // namespace corvane::BundleVerification
