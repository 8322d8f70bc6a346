/*
 * Builds fixed qualification records in memory and reads fixture files whose bytes an encoder's
 * output can be compared with. The larger records grow out of the smaller ones: fullCase starts
 * from bareCase, fullEvidence from bareEvidence, and signedAttestation from
 * attestationWithoutProvenance, which holds both cases and a waiver. A changed value in a small
 * builder therefore shows up in the records above it and in whatever golden bytes cover them.
 * Nothing here reads a clock or a random source, so a call with the same arguments gives an equal
 * record.
 */
#pragma once
// Records with every field filled or none of the optional ones, and the golden files of their bytes.

#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::test {

inline std::string goldenBytes(const std::string& name) {
    // Binary mode keeps the bytes as they are on disk, line endings included. A file that cannot
    // be opened gives an empty string, not an error, so a mistyped name shows up as a mismatch
    // against non-empty output.
    std::ifstream in(std::filesystem::path(CORVANE_FIXTURES_DIR) / "qualification" / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The parentheses matter: (64, 'a') is 64 copies of one character, the length of a SHA-256 in hex,
// while braces would make a two-character string. Two different digests let a comparison notice
// when two digest fields are swapped.
inline const std::string digestA(64, 'a');
inline const std::string digestB(64, 'b');

inline QualificationAxis koreanAxis() {
    return {LogicVariant::desktop, QualificationLocale::koKR, SetupProfile::full, CacheState::warm,
            ProjectFixture::medium};
}

// An operation case without any optional field.
inline QualificationCase bareCase(std::string id = "in-process/transport.play",
                                  QualificationStatus status = QualificationStatus::passed) {
    QualificationCase c;
    c.id = std::move(id);
    c.status = status;
    c.tool = "logic_transport";
    c.command = "play";
    c.traceID = "trace-1";
    c.verified = true;
    c.evidenceFiles = {"evidence/operation-transport.play-response.json"};
    c.binarySHA256 = digestA;
    c.operationID = "transport.play";
    c.verificationKind = QualificationVerificationKind::semanticReadback;
    return c;
}

inline QualificationAvailabilityObservation bothEditionsObserved() {
    return {"com.apple.logic10", LogicVariant::desktop, QualificationLocale::koKR,
            {{LogicVariant::desktop, "com.apple.logic10", true, true},
             {LogicVariant::creatorStudio, "com.apple.logic.creator", true, false}}};
}

// A per-axis case with every optional field.
inline QualificationCase fullCase() {
    // The id spells out the five values of koreanAxis in order, so the two must change together;
    // attestationWithoutProvenance also repeats it for its waiver.
    auto c = bareCase("desktop/ko-KR/full/warm/medium", QualificationStatus::waived);
    c.verified = false;
    c.axis = koreanAxis();
    c.operationID = "system.health";
    c.tool = "logic_system";
    c.command = "health";
    c.evidenceFiles = {"evidence/axis-desktop-ko-KR.json", "evidence/health.json"};
    c.reason = "required axis covered by a governed per-axis waiver";
    c.operationRequestID = "7";
    c.verificationKind = QualificationVerificationKind::typedDeferral;
    c.deferral = QualificationDeferral{QualificationDeferralCode::operationUnavailable, "no Korean interface"};
    c.readback = QualificationReadbackEvidence{"logic://system/health", "8", false, digestB};
    c.restore = QualificationRestoreEvidence{digestA, true};
    c.availabilityReason = QualificationAvailabilityReason::differentLogicUILocale;
    c.availabilityObservation = bothEditionsObserved();
    return c;
}

// The evidence of an operation case without any optional field: the 23 required keys.
inline CaseEvidence bareEvidence() {
    CaseEvidence e;
    e.caseID = "in-process/transport.play";
    e.operationID = "transport.play";
    e.tool = "logic_transport";
    e.command = "play";
    e.registrySpecFound = true;
    e.handlerBound = true;
    e.traceStarted = true;
    e.traceCompleted = true;
    e.handshakeOK = true;
    e.healthOK = true;
    e.catalogCountMatch = true;
    e.traceOK = true;
    e.negativeFailclosed = true;
    e.observedVariant = "desktop";
    e.observedLocale = "en-US";
    e.healthReadStable = true;
    // The one flag left false among those set here, so it cannot be mistaken for healthReadStable
    // beside it.
    e.catalogReadStable = false;
    e.binarySHA256 = digestA;
    e.status = QualificationStatus::passed;
    e.verified = true;
    e.verificationKind = QualificationVerificationKind::semanticReadback;
    return e;
}

inline CaseEvidence fullEvidence() {
    auto e = bareEvidence();
    e.negativeState = "C";
    e.negativeWriteAttempted = false;
    e.failureReason = "readback_not_ax_live";
    e.status = QualificationStatus::failed;
    e.verified = false;
    e.verificationKind = QualificationVerificationKind::typedDeferral;
    e.deferral = QualificationDeferral{QualificationDeferralCode::liveMutationNotRun, "mutation withheld"};
    e.readback = QualificationReadbackEvidence{"logic://transport/state", "3", false, digestB};
    e.operationResponseSHA256 = digestB;
    e.operationRequestID = "2";
    e.operationIsError = true;
    e.operationState = "C";
    e.operationError = "verification_failed";
    e.operationWriteAttempted = true;
    e.mutationRestoreRecordSHA256 = digestA;
    e.availabilityReason = QualificationAvailabilityReason::differentLogicVariantAndUILocale;
    e.availabilityObservation = bothEditionsObserved();
    return e;
}

// The argument replaces the case id alone; the other values, the operation:transport.play label
// among them, stay as written whichever case is waived.
inline QualificationWaiver validWaiver(std::string caseID = "in-process/transport.play") {
    return {std::move(caseID), "known-limitation", "#42", "Play is not proved on this host",
            "operation:transport.play", false, "3.19.0", true};
}

// Repeats the commit, version, start time and two digests of attestationWithoutProvenance, but has
// 1234.25 where that has 20.0 and 12.0.1 where that has unknown. Both times are exact in binary
// floating point, so writing and reading them need lose nothing.
inline QualificationProvenanceRecord provenanceRecord() {
    return {provenanceRecordSchema, digestA,   "0123abc", "3.18.0", koreanAxis(), "4f1c2d3e-0000-4000-8000-00000000abcd",
            10.5,                   1234.25,   digestB,   "12.0.1"};
}

inline ReleaseQualificationAttestation attestationWithoutProvenance() {
    ReleaseQualificationAttestation a;
    a.serverVersion = "3.18.0";
    a.commitSHA = "0123abc";
    a.binarySHA256 = digestA;
    a.logicVersion = "unknown";
    a.startedAt = 10.5;
    a.completedAt = 20.0;
    // The counts have to agree with the cases below: bareCase is the one passed, fullCase the one
    // waived, and 1 + 0 + 1 gives 2.
    a.total = 2;
    a.passed = 1;
    a.failed = 0;
    a.waived = 1;
    a.cases = {bareCase(), fullCase()};
    a.waivers = {validWaiver("desktop/ko-KR/full/warm/medium")};
    a.evidenceManifestSHA256 = digestB;
    return a;
}

inline ReleaseQualificationAttestation signedAttestation() {
    auto a = attestationWithoutProvenance();
    a.provenance = provenanceRecord();
    // A fixed text, not a signature computed over the record, so it stays the same when
    // provenanceRecord changes and serves for encoding, not for verification.
    a.provenanceSignature = QualificationProvenanceSignature{"ed25519", digestB, "c2lnbmF0dXJl"};
    return a;
}

} // namespace corvane::test
