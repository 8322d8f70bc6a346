/*
 * Keeps a set of evidence models in memory and turns them into a sealed folder on disk, with
 * digests that agree from the single artifact up to the attestation. The Bundle constructor fills
 * in what does not depend on encoded bytes. Its write step then encodes from the inside out,
 * because a digest can be taken only once the bytes it covers are final: artifacts, case evidence,
 * case manifest, evidence manifest, attestation. Two hooks let a test interfere halfway through
 * that chain. The remaining helpers supply a stand-alone executable with its digest, small JSON
 * payloads and plain file access.
 */
#pragma once

// A small evidence bundle laid out by hand, every digest computed here: one verified write cycle
// (tracks.create_audio, its response, readback and compensation record) and the own axis case
// carrying the three transcripts. `write` seals the models into files as a qualify run would; a
// test then edits a model and writes again (a consistent re-seal) or edits a file afterwards (a
// tamper the seals must catch).

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test::hand_made_bundle {

/// A file's bytes in one read.
inline std::string wholeFile(const std::filesystem::path& path) {
    // A file that cannot be opened or measured yields an empty string, so a caller cannot tell it
    // from an empty file. The size is taken through the error_code overload, which keeps a missing
    // path from throwing.
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::string bytes(error ? 0 : static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Trims the buffer to what was really read, so a short read leaves no trailing zero bytes to
    // spoil a digest.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

/// A small executable made for the test that stands for a release candidate, so that the executable
/// reader takes it however large a sanitizer makes the harness. One per test process, made on first use.
struct SmallCandidate {
    std::filesystem::path path;
    // SHA-256 in hex of the file as read back from disk, not of the literal it was written from.
    std::string digest;

    static const SmallCandidate& shared() {
        // A function-local static is initialised once, even when several threads arrive together,
        // so later callers share the same path and digest.
        static const SmallCandidate candidate = [] {
            // Static as well, so the folder outlives the lambda. It is constructed before the
            // candidate is complete and therefore destroyed after it, at process exit.
            static const corvane::testing::TempDirectory folder;
            SmallCandidate made;
            made.path = folder.path() / "Corvane";
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file before its permissions change and its digest is taken.
            std::ofstream(made.path, std::ios::binary) << "#!/bin/sh\n# a candidate made for the test\nexit 0\n";
            std::filesystem::permissions(made.path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            made.digest = sha256Hex(wholeFile(made.path));
            return made;
        }();
        return candidate;
    }
};

/// The harness variable that makes a `router` child take `path` as its own executable (the one a
/// --verify-promotion judges), as NAME=VALUE.
inline std::string candidateExecutableEntry(const std::filesystem::path& path) {
    return "CORVANE_HARNESS_CANDIDATE=" + path.string();
}

// The one axis shared by the cases, their evidence and the provenance. Its path key also serves as
// the id of the axis case.
inline const QualificationAxis ownAxis{LogicVariant::desktop, QualificationLocale::enUS, SetupProfile::core,
                                       CacheState::cold, ProjectFixture::empty};
// Forty characters that are valid hex digits, the shape of a full SHA-1 commit id.
inline const std::string commit(40, 'c');
inline const std::string writeOperation = "tracks.create_audio";
// The prefix "in-process/" followed by the operation name, the same form `write` builds for the
// semantic case.
inline const std::string writeCaseID = "in-process/tracks.create_audio";
inline const char* attestationName = "attestation.json";

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // An output stream does not create missing folders, so the parents must exist before the file
    // is opened.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string tracks(const std::vector<std::string>& refs) {
    // Started as an explicit array so that no refs give "data":[] instead of null. For {"a"} the
    // result is {"data":[{"track_ref":"a"}],"source":"ax_live"}, since nlohmann's default object
    // sorts its keys.
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& ref : refs) rows.push_back({{"track_ref", ref}});
    return nlohmann::json{{"source", "ax_live"}, {"data", rows}}.dump();
}

// One transcript frame as JSON text. The payload stays a string inside the frame rather than
// nested JSON, so its exact characters can be hashed for the public transcript.
inline std::string frame(std::int64_t sequence, const char* direction, const std::string& payload) {
    return nlohmann::json{{"sequence", sequence}, {"direction", direction}, {"operation_id", "initialize"}, {"payload", payload}}
        .dump();
}

// The models stay open to edits between calls to `write`, which derives the dependent digests
// again from their current state. Values the constructor copied from one model to another are not
// kept in step afterwards, so a consistent edit has to change both copies.
struct Bundle {
    // Root of the bundle; the relative paths in `files` are resolved against it.
    std::filesystem::path dir;
    std::string binaryDigest;
    std::string attestationFile = attestationName; // the trusted commands read theirs by a fixed name

    // The models a qualify run would seal.
    QualificationMutationRestoreRecord record{writeOperation,
                                              tracks({"a", "b"}),
                                              R"({"state":"A","verified":true})",
                                              tracks({"a", "b", "n"}),
                                              R"({"state":"A","verified":true})",
                                              tracks({"b", "a"}),
                                              std::nullopt,
                                              std::nullopt};
    // The request id "7", the error flag and the state, error and write_attempted values in the
    // text are repeated in writeEvidence by the constructor. Change them together to keep the two
    // in agreement.
    QualificationOperationResponseArtifact response{writeOperation, "logic_tracks", "create_audio", "7", true,
                                                    R"({"error":"invalid_params","state":"C","write_attempted":false})"};
    // Lists tracks a and b, the same list the record above starts with, in line with a response
    // that reports no write attempted.
    QualificationReadbackArtifact readback{"logic://tracks", "8", tracks({"a", "b"})};
    // A request and its response, numbered 0 and 1 and sharing JSON-RPC id 1. They are kept as
    // parsed JSON so that a test can alter a single field of a frame.
    std::vector<nlohmann::json> rawFrames{
        nlohmann::json::parse(frame(0, "request", R"({"id":1,"jsonrpc":"2.0","method":"initialize"})")),
        nlohmann::json::parse(frame(1, "response", R"({"id":1,"jsonrpc":"2.0","result":{}})")),
    };
    // Filled by the constructor except for the response digest and the readback, which `write`
    // sets each time.
    CaseEvidence writeEvidence;
    QualificationCase writeCase;
    CaseEvidence axisEvidence;
    QualificationCase axisCase;
    ReleaseQualificationAttestation attestation;
    // Applied to the manifest's entries before it is sealed.
    std::function<void(std::vector<EvidenceManifest::Entry>&)> editEntries;
    // Applied to the write cycle's evidence once its digests are set, before its case copies them.
    std::function<void(CaseEvidence&)> editWriteEvidence;
    // Further files of the axis case (it must cite them), by path: bytes and kind.
    std::map<std::string, std::pair<std::string, EvidenceManifest::Kind>> axisExtras;
    // A third case, when set: a semantic readback of project.is_running.
    bool withSemanticCase = false;
    // Carries no error, and its payload is the bare JSON scalar false rather than an object.
    QualificationOperationResponseArtifact semanticResponse{"project.is_running", "logic_project", "is_running", "11", false,
                                                            "false"};
    QualificationReadbackArtifact semanticReadback{"logic://project/info", "12", "{}"};
    // The bytes of each file as last written.
    std::map<std::string, std::string> files;

    // Copies the binary digest into the evidence, the cases, the attestation and the provenance. A
    // later change to `binaryDigest` alone reaches just the manifests and the semantic case, which
    // `write` builds from the member.
    Bundle(std::filesystem::path directory, std::string digest) : dir(std::move(directory)), binaryDigest(std::move(digest)) {
        // Taken once from the default record. `write` encodes `record` again but does not repeat
        // this digest, so a test that edits the record and wants a matching seal must also update
        // writeEvidence.mutationRestoreRecordSHA256 and writeCase.restore.
        const auto recordDigest = *mutationRestoreRecordDigest(record);
        writeEvidence.caseID = writeCaseID;
        writeEvidence.operationID = writeOperation;
        writeEvidence.tool = response.tool;
        writeEvidence.command = response.command;
        writeEvidence.binarySHA256 = binaryDigest;
        writeEvidence.axis = ownAxis;
        writeEvidence.status = QualificationStatus::passed;
        writeEvidence.verified = true;
        writeEvidence.verificationKind = QualificationVerificationKind::verifiedWriteCycle;
        writeEvidence.operationRequestID = response.requestID;
        // The cycle passes although its response is an error: these four values restate what the
        // default response says.
        writeEvidence.operationIsError = true;
        writeEvidence.operationState = "C";
        writeEvidence.operationError = "invalid_params";
        writeEvidence.operationWriteAttempted = false;
        writeEvidence.mutationRestoreRecordSHA256 = recordDigest;

        writeCase.id = writeCaseID;
        writeCase.status = QualificationStatus::passed;
        writeCase.tool = response.tool;
        writeCase.command = response.command;
        writeCase.traceID = "trace-1";
        writeCase.verified = true;
        // The order matters: `write` takes index 0 for the evidence, 1 for the response and 2 for
        // the readback.
        writeCase.evidenceFiles = {EvidenceBundleLayout::operationEvidence(writeOperation),
                                   EvidenceBundleLayout::operationResponse(writeOperation),
                                   EvidenceBundleLayout::operationReadback(writeOperation)};
        writeCase.binarySHA256 = binaryDigest;
        writeCase.axis = ownAxis;
        writeCase.operationID = writeOperation;
        writeCase.operationRequestID = response.requestID;
        writeCase.verificationKind = QualificationVerificationKind::verifiedWriteCycle;
        // Uses the same digest as the evidence, tying the case to the compensation record that
        // `write` files under the axis case.
        writeCase.restore = QualificationRestoreEvidence{recordDigest, true};

        axisEvidence.caseID = ownAxis.pathKey();
        axisEvidence.operationID = "system.health";
        axisEvidence.tool = "logic_system";
        axisEvidence.command = "health";
        axisEvidence.binarySHA256 = binaryDigest;
        axisEvidence.axis = ownAxis;
        // The axis case fails while the write case passes, so the totals cover both outcomes. A
        // failed case carries a reason, which is copied to the case below.
        axisEvidence.status = QualificationStatus::failed;
        axisEvidence.failureReason = "one or more operation-specific protocol checks failed";
        axisCase.id = axisEvidence.caseID;
        axisCase.status = QualificationStatus::failed;
        axisCase.tool = axisEvidence.tool;
        axisCase.command = axisEvidence.command;
        // `write` reaches the first path by index and the three transcripts by their layout
        // constants, so the evidence must stay in front.
        axisCase.evidenceFiles = {EvidenceBundleLayout::axisEvidence(axisCase.id), EvidenceBundleLayout::rawTranscript,
                                  EvidenceBundleLayout::publicTranscript, EvidenceBundleLayout::mutationRestoreCompensation};
        axisCase.reason = axisEvidence.failureReason;
        axisCase.binarySHA256 = binaryDigest;
        axisCase.axis = ownAxis;
        axisCase.operationID = axisEvidence.operationID;

        attestation.serverVersion = "3.18.0";
        attestation.commitSHA = commit;
        attestation.binarySHA256 = binaryDigest;
        attestation.logicVersion = "11.1.2";
        // The two times lie 90.5 apart, so a fractional value goes through the encoding too.
        attestation.startedAt = 788000000;
        attestation.completedAt = 788000090.5;
        // Optional in the attestation; a test may reset it, and both sealing methods check for it
        // before setting its manifest digest.
        attestation.provenance = QualificationProvenanceRecord{};
        auto& provenance = *attestation.provenance;
        provenance.binarySHA256 = binaryDigest;
        provenance.commitSHA = commit;
        provenance.releaseVersion = "3.18.0";
        provenance.axis = ownAxis;
        provenance.runID = "0f8fad5b-d9cb-469f-a165-70867728950e";
        provenance.startedAt = attestation.startedAt;
        provenance.completedAt = attestation.completedAt;
        provenance.logicVersion = attestation.logicVersion;
    }

    std::filesystem::path attestationPath() const { return dir / attestationFile; }

    /// Seals the models into files; every digest follows from the bytes written.
    void write() {
        // Forgets the previous seal in memory, but files already on disk are not deleted. A path
        // dropped between two writes therefore stays in the folder without an entry.
        files.clear();
        std::vector<EvidenceManifest::Entry> entries;
        // Records a file's bytes and its manifest entry together, so the digest matches what is
        // later written. A path added twice keeps the last bytes but gets two entries.
        auto add = [&](const std::string& path, const std::string& bytes, const QualificationCase& owner,
                       EvidenceManifest::Kind kind) {
            files[path] = bytes;
            entries.push_back({path, sha256Hex(bytes), owner.id, binaryDigest, owner.axis, kind});
        };
        using K = EvidenceManifest::Kind;
        // Encoded ahead of the evidence because the evidence holds the digests of both artifacts.
        const auto responseBytes = *QualificationJSON::encodeEvidence(response);
        const auto readbackBytes = *QualificationRunner::encodeReadbackArtifact(readback);
        writeEvidence.operationResponseSHA256 = sha256Hex(responseBytes);
        writeEvidence.readback = QualificationReadbackEvidence{readback.source, readback.requestID, true, sha256Hex(readbackBytes)};
        // The hook edits the stored model, so its changes last into the next `write`, apart from
        // the response digest and readback set just above. Running before the encoding gives the
        // altered evidence a matching seal.
        if (editWriteEvidence) editWriteEvidence(writeEvidence);
        writeCase.readback = writeEvidence.readback;
        add(writeCase.evidenceFiles[0], *QualificationRunner::encodeCaseEvidence(writeEvidence), writeCase, K::caseEvidence);
        add(writeCase.evidenceFiles[1], responseBytes, writeCase, K::operationResponse);
        add(writeCase.evidenceFiles[2], readbackBytes, writeCase, K::readbackResponse);

        nlohmann::json publicFrames = nlohmann::json::array();
        // The public form keeps the sequence, direction and operation but replaces the payload
        // with its SHA-256. Each raw frame must hold these four keys, and a payload that is not a
        // string makes get throw.
        for (const auto& raw : rawFrames)
            publicFrames.push_back({{"sequence", raw["sequence"]},
                                    {"direction", raw["direction"]},
                                    {"operation_id", raw["operation_id"]},
                                    {"payload_sha256", sha256Hex(raw["payload"].get<std::string>())}});
        const nlohmann::json raw = {{"schema", "qualification-raw-transcript/v1"}, {"frames", rawFrames}};
        const nlohmann::json published = {{"schema", "qualification-public-transcript/v1"}, {"frames", publicFrames}};
        const nlohmann::json compensation = {{"schema", "qualification-mutation-restore-compensation/v1"},
                                             {"records", nlohmann::json::array({encodeMutationRestoreRecord(record)})}};
        add(axisCase.evidenceFiles[0], *QualificationRunner::encodeCaseEvidence(axisEvidence), axisCase, K::caseEvidence);
        add(EvidenceBundleLayout::rawTranscript, *writeJSON(raw, QualificationJSON::evidenceForm()), axisCase, K::rawTranscript);
        add(EvidenceBundleLayout::publicTranscript, *writeJSON(published, QualificationJSON::evidenceForm()), axisCase,
            K::publicTranscript);
        add(EvidenceBundleLayout::mutationRestoreCompensation, *writeJSON(compensation, QualificationJSON::evidenceForm()),
            axisCase, K::mutationRestoreCompensation);
        for (const auto& [path, extra] : axisExtras) add(path, extra.first, axisCase, extra.second);
        std::optional<QualificationCase> semanticCase;
        // Built from scratch on each write, so a test shapes this case through semanticResponse
        // and semanticReadback, or through the entries hook.
        if (withSemanticCase) {
            const auto& id = semanticResponse.operationID;
            const auto responseText = *QualificationJSON::encodeEvidence(semanticResponse);
            const auto readbackText = *QualificationRunner::encodeReadbackArtifact(semanticReadback);
            CaseEvidence evidence;
            evidence.caseID = "in-process/" + id;
            evidence.operationID = id;
            evidence.tool = semanticResponse.tool;
            evidence.command = semanticResponse.command;
            evidence.binarySHA256 = binaryDigest;
            evidence.axis = ownAxis;
            evidence.status = QualificationStatus::passed;
            evidence.verified = true;
            evidence.verificationKind = QualificationVerificationKind::semanticReadback;
            evidence.operationResponseSHA256 = sha256Hex(responseText);
            evidence.operationRequestID = semanticResponse.requestID;
            evidence.operationIsError = false;
            evidence.readback = QualificationReadbackEvidence{semanticReadback.source, semanticReadback.requestID, true,
                                                              sha256Hex(readbackText)};
            QualificationCase c;
            c.id = evidence.caseID;
            c.status = evidence.status;
            c.tool = evidence.tool;
            c.command = evidence.command;
            c.verified = true;
            c.evidenceFiles = {EvidenceBundleLayout::operationEvidence(id), EvidenceBundleLayout::operationResponse(id),
                               EvidenceBundleLayout::operationReadback(id)};
            c.binarySHA256 = binaryDigest;
            c.axis = ownAxis;
            c.operationID = id;
            c.operationRequestID = evidence.operationRequestID;
            c.verificationKind = evidence.verificationKind;
            c.readback = evidence.readback;
            add(c.evidenceFiles[0], *QualificationRunner::encodeCaseEvidence(evidence), c, K::caseEvidence);
            add(c.evidenceFiles[1], responseText, c, K::operationResponse);
            add(c.evidenceFiles[2], readbackText, c, K::readbackResponse);
            semanticCase = c;
        }
        // Makes the manifest order independent of the order of the add calls. The hook comes after
        // the sort, so a test can leave entries unsorted, repeated or missing.
        std::ranges::sort(entries, {}, &EvidenceManifest::Entry::path);
        if (editEntries) editEntries(entries);

        // Replaces the cases and, below, the totals. Edits made directly to these attestation
        // fields survive only when made after this method and saved with writeAttestation.
        attestation.cases = {writeCase, axisCase};
        if (semanticCase) attestation.cases.push_back(*semanticCase);
        const auto totals = QualificationCase::summaryCounts(attestation.cases);
        attestation.total = totals.total;
        attestation.passed = totals.passed;
        attestation.failed = totals.failed;
        attestation.waived = totals.waived;

        // The case manifest has no entry in the file list; its digest goes into a field of the
        // evidence manifest instead.
        const auto caseManifest = *QualificationRunner::encodeCaseManifest({caseManifestSchema, binaryDigest, attestation.cases});
        files[EvidenceBundleLayout::caseManifestName] = caseManifest;
        EvidenceManifest manifest;
        manifest.binarySHA256 = binaryDigest;
        manifest.caseManifestSHA256 = sha256Hex(caseManifest);
        // The digest covers the encoded waiver list held in the attestation; no waiver file is
        // added to `files`.
        manifest.waiversSHA256 = sha256Hex(*QualificationRunner::encodeWaivers(attestation.waivers));
        manifest.files = entries;
        const auto manifestBytes = *manifest.encode();
        files[EvidenceBundleLayout::evidenceManifestName] = manifestBytes;
        // The last link of the chain. The attestation contains this digest, so it cannot be listed
        // in the manifest itself, and it is kept out of `files` too.
        attestation.evidenceManifestSHA256 = sha256Hex(manifestBytes);
        if (attestation.provenance) attestation.provenance->evidenceManifestSHA256 = attestation.evidenceManifestSHA256;

        for (const auto& [path, bytes] : files) writeBytes(dir / path, bytes);
        writeAttestation();
    }

    /// The attestation alone, as it stands (after an edit that must not re-seal anything else).
    void writeAttestation() const {
        writeBytes(attestationPath(), *QualificationRunner::encodeEvidenceValue(attestation));
    }

    /// Re-seals the evidence manifest after a file was edited in place: its entry takes the file's new
    /// digest and the attestation the manifest's.
    void resealFile(const std::string& path) {
        // Takes the edited bytes from disk but the manifest from memory, so an edit to the
        // manifest on disk is overwritten. `write` must have run first, or files.at throws.
        std::ifstream in(dir / path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto manifest = *EvidenceManifest::decode(files.at(EvidenceBundleLayout::evidenceManifestName));
        // Updates just the matching entry's digest. With a path that has no entry, the manifest
        // keeps its content and is still written out again.
        for (auto& entry : manifest.files)
            if (entry.path == path) entry.sha256 = sha256Hex(bytes);
        const auto manifestBytes = *manifest.encode();
        // Kept in memory so that a second call for another file builds on this one instead of
        // undoing it. The `files` entry of the edited file itself still holds its earlier bytes.
        files[EvidenceBundleLayout::evidenceManifestName] = manifestBytes;
        writeBytes(dir / EvidenceBundleLayout::evidenceManifestName, manifestBytes);
        attestation.evidenceManifestSHA256 = sha256Hex(manifestBytes);
        if (attestation.provenance) attestation.provenance->evidenceManifestSHA256 = attestation.evidenceManifestSHA256;
        writeAttestation();
    }
};

} // namespace corvane::test::hand_made_bundle
