// The `--qualify` run: set-up, the drive of a snapshot of this executable, the observed axis check,
// the case-forming steps (operation cases, axis cases with the transcripts, adopted external cases,
// the atlas case) and the sealing of the bundle with its two manifests and the attestation. Every
// file is encoded once and digested from exactly the bytes written.

#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileWriter.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Named as the source of each axis case's readback, which holds the health text read after the
// negative probe.
constexpr const char* healthSource = "logic://system/health";
constexpr const char* operationEvidenceFailed = "operation-specific protocol evidence failed";
// Given for the run's own axis when the operations are fine but a drive-wide check is not. If an
// operation fell short, the next text is used instead, even when both are true.
constexpr const char* liveChecksFailed = "live protocol checks failed";
constexpr const char* operationChecksFailed = "one or more operation-specific protocol checks failed";
constexpr const char* axisWaived = "required axis covered by a governed per-axis waiver";
constexpr const char* axisUnavailable = "required axis unavailable: different observed Logic variant or UI locale";

// A step hands back either its value or the error that ends the run; callers pass the error up
// unchanged.
template <class T> using Step = std::expected<T, QualificationError>;
using Failure = std::unexpected<QualificationError>;

Failure encoderFailure(const JSONError& error) { return Failure(QualificationError::other(error.description())); }
Failure bindingMismatch(std::string detail) { return Failure(RunnerError::evidenceBindingMismatch(std::move(detail))); }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every file of the bundle is read back through the evidence reader; one it could not take is never
// written, so a run never seals a bundle its own verifier refuses.
std::optional<QualificationError> unreadableEvidence(const fs::path& destination, const std::string& bytes) {
    // A file of exactly the limit is still accepted.
    if (bytes.size() <= evidenceFileSizeLimit) return std::nullopt;
    return QualificationError::other("Evidence file " + destination.string() + " would be " + std::to_string(bytes.size()) +
                                     " bytes, more than the " + std::to_string(evidenceFileSizeLimit) +
                                     " a bundle's reader takes");
}

std::expected<void, QualificationError> writeReadableEvidence(const fs::path& destination, const std::string& bytes) {
    // The size is tested before the write, so a refused file leaves nothing at its destination.
    if (auto refused = unreadableEvidence(destination, bytes)) return Failure(std::move(*refused));
    return writeEvidenceFileAtomically(destination, bytes);
}

// `--out` is the one file beside the bundle that is not the run's own: never a name the run writes
// there (a manifest, a transcript, the evidence directory), never a directory.
bool namesARunFileOrDirectory(const fs::path& out) {
    // Folding the case makes "Evidence" collide with "evidence", as it would on a file system that
    // ignores case.
    const auto name = lowercased(out.filename().string());
    for (const char* own : {EvidenceBundleLayout::evidenceManifestName, EvidenceBundleLayout::caseManifestName,
                            EvidenceBundleLayout::rawTranscript, EvidenceBundleLayout::publicTranscript,
                            EvidenceBundleLayout::mutationRestoreCompensation, "evidence"})
        if (name == own) return true;
    std::error_code error;
    // The name is empty when the path ends in a separator. With the error_code form, a path that
    // does not exist yet simply answers false instead of throwing.
    return name.empty() || fs::is_directory(out, error);
}

// What one run holds between its steps; never shared.
struct RunState {
    // Both references point at what the caller of qualify owns, so the state must not outlive that
    // call.
    const QualifyOptions& options;
    const QualificationRunner::Runtime& runtime;
    QualificationAxis axis;
    std::vector<QualificationWaiver> waivers;
    // Digest of the snapshot. It is copied into each entry and case, so it must be set before the
    // first call to write.
    std::string binarySHA256;
    fs::path bundle;
    // Holds every registered operation, including mutations that are not driven; each one gets a
    // case.
    std::vector<OperationSpec> sortedSpecs;
    // Number of operations sent to the drive. It falls below the number of specs when mutations
    // are left out.
    std::size_t drivenCount = 0;
    QualificationDriveResult drive;
    std::vector<QualificationCase> cases;
    // One entry for each evidence file, written here or adopted, which becomes the evidence
    // manifest's file list. The manifests and the attestation are not in it.
    std::vector<EvidenceManifest::Entry> entries;

    // Writes `bytes` to `relative` in the bundle and lists it; answers the digest.
    Step<std::string> write(const std::string& relative, const std::string& bytes, const std::string& caseID,
                            const QualificationAxis& caseAxis, EvidenceManifest::Kind kind) {
        // The entry is added after the write has succeeded, so the list does not name a file that
        // failed to land.
        if (auto written = writeReadableEvidence(bundle / relative, bytes); !written) return Failure(written.error());
        auto digest = EvidenceManifest::digest(bytes);
        entries.push_back({relative, digest, caseID, binarySHA256, caseAxis, kind});
        return digest;
    }

    // Without a health answer the version is the text "unknown", which is also what the atlas
    // pairs must then name.
    std::string observedLogicVersion() const { return drive.health ? drive.health->logicProVersion : "unknown"; }
};

// The drive-wide observations every case's evidence repeats.
void fillDriveObservations(CaseEvidence& record, const QualificationDriveResult& drive) {
    record.handshakeOK = drive.handshake && drive.handshake->isComplete();
    record.healthOK = drive.healthOK();
    record.catalogCountMatch = drive.catalogCountMatch();
    record.traceOK = drive.traceOK();
    record.negativeFailclosed = drive.negativeFailclosed();
    record.observedVariant = drive.observedVariant();
    record.observedLocale = drive.observedLocale;
    // Without a negative probe these fields keep their defaults.
    if (drive.negative) {
        record.negativeState = drive.negative->state;
        record.negativeWriteAttempted = drive.negative->writeAttempted;
        // Stability means that the texts read before and after the probe are identical, so any
        // difference counts as a change.
        record.healthReadStable = drive.negative->healthBefore == drive.negative->healthAfter;
        record.catalogReadStable = drive.negative->catalogBefore == drive.negative->catalogAfter;
    }
}

// Conclusions over all operations that the axis step needs. Each flag starts true and a single bad
// operation turns it false for good.
struct OperationStepResults {
    bool allRowsFound = true;
    bool allHandlersBound = true;
    bool everyPassedOrWaived = true;
};

// Forms one case for each registered operation, driven or not, and writes its evidence. A failed
// operation is recorded and the loop goes on; an error is returned when a file cannot be encoded
// or written.
Step<OperationStepResults> formOperationCases(RunState& run) {
    // A hook that was not supplied counts as reporting no problems. A problem reported by either
    // hook affects every operation, because the lists are tested as a whole below.
    const auto registryProblems = run.runtime.registryValidationErrors ? run.runtime.registryValidationErrors()
                                                                       : std::vector<std::string>{};
    const auto handlerProblems = run.runtime.handlerValidationErrors ? run.runtime.handlerValidationErrors()
                                                                     : std::vector<std::string>{};
    const auto& drive = run.drive;
    OperationStepResults results;
    // A drive that left driven rows unanswered cannot have every case passed.
    results.everyPassedOrWaived = drive.operationResults.size() == run.drivenCount;

    for (const auto& spec : run.sortedSpecs) {
        const std::string operationID(rawValue(spec.id));
        const std::string tool(rawValue(spec.tool));
        const std::string caseID = "in-process/" + operationID;
        const auto matching = std::ranges::count_if(run.sortedSpecs, [&](const OperationSpec& other) {
            return other.id == spec.id && other.tool == spec.tool && other.command == spec.command;
        });
        // The count includes the spec itself, so 1 means unique. Two identical rows give 2, and
        // both are marked as not found.
        const bool registrySpecFound = matching == 1 && registryProblems.empty();
        const bool handlerBound =
            run.runtime.handlerExists && run.runtime.handlerExists(tool, spec.command) && handlerProblems.empty();
        results.allRowsFound = results.allRowsFound && registrySpecFound;

        auto found = drive.operationResults.find(operationID);
        // Null when the drive gave no answer for this operation; the code below must test it
        // before each use.
        const QualificationOperationResult* result = found == drive.operationResults.end() ? nullptr : &found->second;
        // Failure is the starting point. A read-only operation without an answer stays failed,
        // while a mutation that was left out on purpose is deferred just below.
        QualificationStatus status = QualificationStatus::failed;
        std::optional<QualificationDeferral> deferral;
        if (result) {
            status = result->qualificationStatus();
            deferral = result->qualificationDeferral();
        } else if (!run.options.mutateOpenProject && spec.mutability != Mutability::readOnly) {
            status = QualificationStatus::notQualified;
            deferral = QualificationDeferral{QualificationDeferralCode::liveMutationNotRun, liveMutationNotRunDetail};
        }
        QualificationVerificationKind kind = result ? result->verificationKind() : QualificationVerificationKind::typedDeferral;
        // A waiver can cover what was not qualified or merely smoke-tested. A failed operation
        // does not reach this test, so no waiver hides it.
        if (status == QualificationStatus::notQualified || status == QualificationStatus::protocolSmoke) {
            const bool covered = std::ranges::any_of(run.waivers, [&](const QualificationWaiver& waiver) {
                return QualificationWaiver::coversOperationCase(waiver, caseID, operationID, run.options.releaseVersion);
            });
            if (covered) {
                status = QualificationStatus::waived;
                // isCreditable accepts the waived status only as a typed deferral; keeping the
                // smoke kind would make the record uncreditable. The deferral itself is kept as
                // the explanation.
                kind = QualificationVerificationKind::typedDeferral;
            }
        }
        // A case left as not qualified or as a smoke test also clears the flag. One mutation that
        // was not driven and has no waiver is therefore enough to keep the run's own axis from
        // passing.
        results.everyPassedOrWaived = results.everyPassedOrWaived &&
                                      (status == QualificationStatus::passed || status == QualificationStatus::waived);
        // The drive holds the detail of one trace, so just the operation it belongs to gets an id;
        // for the others it stays empty and the trace counts as not started.
        const std::string traceID =
            drive.traceDetail && drive.traceDetail->operationID == operationID ? drive.traceDetail->traceID : "";

        CaseEvidence record;
        record.caseID = caseID;
        record.operationID = operationID;
        record.tool = tool;
        record.command = spec.command;
        record.registrySpecFound = registrySpecFound;
        record.handlerBound = handlerBound;
        record.traceStarted = !traceID.empty();
        record.traceCompleted = record.traceStarted && drive.traceOK();
        fillDriveObservations(record, drive);
        // The operation's own reason comes first, and the drive's is the fallback. This can fill
        // the record even for a case that passed.
        record.failureReason = result && result->failureReason ? result->failureReason : drive.failureReason;
        record.binarySHA256 = run.binarySHA256;
        record.axis = run.axis;
        record.status = status;
        record.verified = status == QualificationStatus::passed;
        record.verificationKind = kind;
        record.deferral = deferral;
        std::optional<QualificationRestoreEvidence> restore;
        // An operation without an answer leaves all these fields unset, which is the shape
        // isUndrivenMutation requires of a mutation that was not sent.
        if (result) {
            record.readback = result->readbackEvidence();
            record.operationResponseSHA256 = result->responseSHA256();
            record.operationRequestID = result->requestID;
            record.operationIsError = result->isError;
            record.operationState = result->state;
            record.operationError = result->error;
            record.operationWriteAttempted = result->writeAttempted;
            restore = result->restoreEvidence();
            // The record holds just the digest and the case the whole restore evidence;
            // bindsToCase compares the two digests.
            if (restore) record.mutationRestoreRecordSHA256 = restore->recordSHA256;
        }

        auto bytes = QualificationRunner::encodeCaseEvidence(record);
        if (!bytes) return encoderFailure(bytes.error());
        const auto evidencePath = EvidenceBundleLayout::operationEvidence(operationID);
        if (auto written = run.write(evidencePath, *bytes, caseID, run.axis, EvidenceManifest::Kind::caseEvidence); !written)
            return Failure(written.error());
        // The order is fixed as record, response, readback. It is the order in which
        // admitExternalCases walks the files of an adopted case.
        std::vector<std::string> evidenceFiles{evidencePath};
        if (result) {
            if (auto response = result->responseArtifactJSON()) {
                const auto path = EvidenceBundleLayout::operationResponse(operationID);
                if (auto written = run.write(path, *response, caseID, run.axis, EvidenceManifest::Kind::operationResponse);
                    !written)
                    return Failure(written.error());
                evidenceFiles.push_back(path);
            }
            if (auto readback = result->readbackArtifactJSON()) {
                const auto path = EvidenceBundleLayout::operationReadback(operationID);
                if (auto written = run.write(path, *readback, caseID, run.axis, EvidenceManifest::Kind::readbackResponse);
                    !written)
                    return Failure(written.error());
                evidenceFiles.push_back(path);
            }
        }

        std::optional<std::string> reason;
        if (status != QualificationStatus::passed) {
            // The deferral's detail wins because it explains the status most exactly; the generic
            // text is used when neither the operation nor the drive gave a reason.
            if (deferral) reason = deferral->detail;
            else if (result && result->failureReason) reason = result->failureReason;
            else if (drive.failureReason) reason = drive.failureReason;
            else reason = operationEvidenceFailed;
        }

        QualificationCase c;
        c.id = caseID;
        c.status = status;
        c.tool = tool;
        c.command = spec.command;
        c.traceID = traceID;
        // Taken from the record, like the request id and readback below, so that the case and its
        // evidence cannot drift apart.
        c.verified = record.verified;
        c.evidenceFiles = std::move(evidenceFiles);
        c.reason = reason;
        c.binarySHA256 = run.binarySHA256;
        c.axis = run.axis;
        c.operationID = operationID;
        c.operationRequestID = record.operationRequestID;
        c.verificationKind = kind;
        c.deferral = deferral;
        c.readback = record.readback;
        c.restore = restore;
        run.cases.push_back(std::move(c));
        results.allHandlersBound = results.allHandlersBound && handlerBound;
    }
    return results;
}

// Names how an axis differs from the one that was driven. Nothing is returned when variant and
// locale agree, as for the run's own axis.
std::optional<QualificationAvailabilityReason> availabilityReason(const QualificationAxis& axis, const QualificationAxis& observed) {
    const bool variant = axis.variant != observed.variant;
    const bool locale = axis.locale != observed.locale;
    if (variant && locale) return QualificationAvailabilityReason::differentLogicVariantAndUILocale;
    if (variant) return QualificationAvailabilityReason::differentLogicVariant;
    if (locale) return QualificationAvailabilityReason::differentLogicUILocale;
    return std::nullopt;
}

// Forms a case for each axis of the matrix. Just the run's own axis was observed, so it alone can
// pass; the others are waived or left unqualified. It needs the results of the operation step, so
// it runs after it.
Step<void> formAxisCases(RunState& run, const OperationStepResults& operations) {
    const auto& drive = run.drive;
    for (const auto& axis : QualificationAxis::matrix(run.axis.profile, run.axis.cache, ProjectFixture::empty)) {
        const std::string key = axis.pathKey();
        const bool own = axis == run.axis;
        const auto reasonOfAvailability = availabilityReason(axis, run.axis);
        // The run's own axis is excluded, so a waiver cannot stand in for checks that the run has
        // made itself.
        const bool waived = !own && std::ranges::any_of(run.waivers, [&](const QualificationWaiver& waiver) {
            return QualificationWaiver::coversHostAxisAvailability(waiver, key, run.options.releaseVersion);
        });

        QualificationStatus status = QualificationStatus::failed;
        std::optional<std::string> reason;
        // A failure of the drive is tested first and leaves every axis failed, including those
        // with a waiver.
        if (drive.failureReason) {
            reason = drive.failureReason;
        } else if (own) {
            // Two things must hold: the drive's protocol checks and the outcome of all operations.
            // With passing checks but one unwaived smoke test, the axis fails and names the
            // operations as the cause.
            if (drive.protocolChecksPass() && operations.everyPassedOrWaived) status = QualificationStatus::passed;
            else reason = operations.everyPassedOrWaived ? liveChecksFailed : operationChecksFailed;
        } else if (waived) {
            status = QualificationStatus::waived;
            reason = axisWaived;
        } else {
            status = QualificationStatus::notQualified;
            reason = axisUnavailable;
        }
        std::optional<QualificationDeferral> deferral;
        // The reason is set in both branches that give these statuses, so it can be dereferenced
        // here.
        if (status == QualificationStatus::waived || status == QualificationStatus::notQualified)
            deferral = QualificationDeferral{QualificationDeferralCode::operationUnavailable, *reason};

        // The axis key makes the id unique to each axis, although all of them store the same
        // health text.
        const std::string healthRequestID = "axis-health-" + key;
        std::optional<std::string> health;
        // Text that is not UTF-8 cannot be held in the JSON artifact, so the case then goes
        // without a readback.
        if (drive.negative && isValidUTF8(drive.negative->healthAfter)) {
            // An artifact that cannot be encoded is simply not there.
            if (auto bytes = QualificationRunner::encodeReadbackArtifact({healthSource, healthRequestID, drive.negative->healthAfter}))
                health = std::move(*bytes);
        }

        CaseEvidence record;
        record.caseID = key;
        record.operationID = "qualification." + key;
        record.tool = "qualification";
        record.command = "stdio_jsonrpc_drive";
        record.registrySpecFound = operations.allRowsFound;
        record.handlerBound = operations.allHandlersBound;
        record.traceStarted = drive.traceDetail.has_value();
        record.traceCompleted = drive.traceOK();
        fillDriveObservations(record, drive);
        record.failureReason = drive.failureReason;
        record.binarySHA256 = run.binarySHA256;
        record.axis = axis;
        record.status = status;
        record.verified = status == QualificationStatus::passed;
        // An axis that did not pass falls back to the deferral kind, since an independent readback
        // may be claimed only with a verified pass.
        record.verificationKind = record.verified ? QualificationVerificationKind::independentReadback
                                                  : QualificationVerificationKind::typedDeferral;
        record.deferral = deferral;
        // Each axis refers to the health text, but it counts as verified just for the run's own
        // axis when that passed. The digest is of the encoded artifact, the same bytes written
        // below.
        if (health)
            record.readback = QualificationReadbackEvidence{healthSource, healthRequestID,
                                                            own && status == QualificationStatus::passed,
                                                            EvidenceManifest::digest(*health)};
        record.availabilityReason = reasonOfAvailability;
        // Records the observed application for other axes as well, since it is the proof that they
        // were not available.
        if (drive.health) record.availabilityObservation = drive.health->availabilityObservation();

        auto bytes = QualificationRunner::encodeCaseEvidence(record);
        if (!bytes) return encoderFailure(bytes.error());
        const auto evidencePath = EvidenceBundleLayout::axisEvidence(key);
        if (auto written = run.write(evidencePath, *bytes, key, axis, EvidenceManifest::Kind::caseEvidence); !written)
            return Failure(written.error());
        std::vector<std::string> evidenceFiles{evidencePath};
        if (health) {
            const auto path = EvidenceBundleLayout::axisHealth(key);
            if (auto written = run.write(path, *health, key, axis, EvidenceManifest::Kind::readbackResponse); !written)
                return Failure(written.error());
            evidenceFiles.push_back(path);
        }
        // The transcripts belong to the drive and not to an axis, so they are written once and
        // listed under the axis that was driven.
        if (own) {
            auto transcripts = QualificationRunner::encodeTranscriptArtifacts(drive.wireFrames, drive.mutationRestoreRecords);
            if (!transcripts) return encoderFailure(transcripts.error());
            // The table holds pointers into the encoded transcripts, which must stay alive and
            // unmoved until both loops have finished.
            const std::pair<const char*, std::pair<const std::string*, EvidenceManifest::Kind>> files[] = {
                {EvidenceBundleLayout::rawTranscript, {&transcripts->raw, EvidenceManifest::Kind::rawTranscript}},
                {EvidenceBundleLayout::publicTranscript, {&transcripts->published, EvidenceManifest::Kind::publicTranscript}},
                {EvidenceBundleLayout::mutationRestoreCompensation,
                 {&transcripts->compensation, EvidenceManifest::Kind::mutationRestoreCompensation}},
            };
            // The three stand or fall together.
            for (const auto& [path, content] : files)
                if (auto refused = unreadableEvidence(run.bundle / path, *content.first)) return Failure(std::move(*refused));
            // A separate loop, so that the sizes of all three have been tested before the first
            // one is written.
            for (const auto& [path, content] : files) {
                if (auto written = run.write(path, *content.first, key, axis, content.second); !written)
                    return Failure(written.error());
                evidenceFiles.emplace_back(path);
            }
        }

        QualificationCase c;
        c.id = key;
        c.status = status;
        c.tool = record.tool;
        c.command = record.command;
        // Unlike an operation case, each axis case carries the trace id, whichever operation the
        // trace belongs to.
        c.traceID = drive.traceDetail ? drive.traceDetail->traceID : "";
        c.verified = record.verified;
        c.evidenceFiles = std::move(evidenceFiles);
        c.reason = reason;
        c.binarySHA256 = run.binarySHA256;
        c.axis = axis;
        c.operationID = record.operationID;
        // No operation request id is set on the case or on the record; the rules for axis cases
        // refuse a record that has one.
        c.verificationKind = record.verificationKind;
        c.deferral = deferral;
        c.readback = record.readback;
        c.availabilityReason = reasonOfAvailability;
        c.availabilityObservation = record.availabilityObservation;
        run.cases.push_back(std::move(c));
    }
    return {};
}

// An empty list passes, as there is no pair that could name another version.
bool pairsNameVersion(const std::vector<AtlasQualification::Pair>& pairs, const std::string& version) {
    return std::ranges::all_of(pairs, [&](const AtlasQualification::Pair& pair) { return pair.current.logicVersion == version; });
}

// Adopts cases proven elsewhere for the same binary. The list and its files are checked for
// identity, collisions, binding, credit and digests, and one bad case refuses the whole list. The
// evidence files must already lie in the bundle, as they are read and listed but not copied.
Step<void> admitExternalCases(RunState& run, const fs::path& url) {
    // A bare file name has an empty parent, which stands for the current directory.
    const auto directory = url.parent_path().empty() ? fs::path(".") : url.parent_path();
    auto bytes = readEvidenceBytes(url.filename().string(), directory, evidenceFileSizeLimit, run.runtime.beforeEvidenceRead);
    if (!bytes) return Failure(bytes.error());
    auto manifest = QualificationJSON::decode<QualificationCaseManifest>(*bytes);
    if (!manifest) return bindingMismatch("invalid external case manifest");
    // Evidence for another build proves nothing about this one, so the digest must equal that of
    // this run's snapshot.
    if (manifest->schema != caseManifestSchema || manifest->binarySHA256 != run.binarySHA256)
        return bindingMismatch("case manifest binary or schema");

    // Seeded with the run's own ids, so one insertion finds both a clash with them and a duplicate
    // inside the list.
    std::set<std::string> ids;
    for (const auto& c : run.cases) ids.insert(c.id);
    for (const auto& c : manifest->cases)
        if (!ids.insert(c.id).second) return bindingMismatch("duplicate or colliding case id");
    // A path may be listed by a single case. The set includes the files that this run has written,
    // so an adopted case cannot claim one of them.
    std::set<std::string> paths;
    for (const auto& entry : run.entries) paths.insert(entry.path);
    for (const auto& c : manifest->cases)
        for (const auto& path : c.evidenceFiles)
            if (!paths.insert(path).second) return bindingMismatch("duplicate or colliding evidence path");

    // Nothing is adopted until every case is proven; the entries join the run's at the end.
    std::vector<EvidenceManifest::Entry> entries;
    const auto& hook = run.runtime.beforeEvidenceRead;
    const std::string observedVersion = run.observedLogicVersion();
    for (const auto& c : manifest->cases) {
        // The test for an empty file list protects the access to the first file just below.
        if (c.binarySHA256 != run.binarySHA256 || c.evidenceFiles.empty()) return bindingMismatch("case binary or evidence path");
        auto recordBytes = readEvidenceFile(c.evidenceFiles[0], run.bundle, hook);
        if (!recordBytes) return Failure(recordBytes.error());
        auto record = QualificationJSON::decode<CaseEvidence>(*recordBytes);
        if (!record) return bindingMismatch("invalid evidence for " + c.id);
        // Both are needed: binding shows that the case repeats its record, and credit shows that
        // the record holds the proof its kind claims.
        if (!CaseEvidence::bindsToCase(*record, c) || !CaseEvidence::isCreditable(*record))
            return bindingMismatch("case/evidence mismatch for " + c.id);
        // A comparison counts just for the application version that this run observed.
        if (record->atlasComparison && !pairsNameVersion(record->atlasComparison->pairs, observedVersion))
            return bindingMismatch("atlas current Logic version binding");
        entries.push_back({c.evidenceFiles[0], EvidenceManifest::digest(*recordBytes), c.id, run.binarySHA256, c.axis,
                           EvidenceManifest::Kind::caseEvidence});
        // Index of the next file not yet accounted for. A record with a response and a readback
        // needs three files: the position goes from 1 to 2 to 3, which equals the size. With a
        // fourth file the test at the end refuses the case.
        std::size_t position = 1;
        if (record->operationResponseSHA256) {
            if (position >= c.evidenceFiles.size()) return bindingMismatch("missing operation response for " + c.id);
            const auto& path = c.evidenceFiles[position];
            auto response = readEvidenceFile(path, run.bundle, hook);
            if (!response) return Failure(response.error());
            const auto digest = EvidenceManifest::digest(*response);
            auto artifact = QualificationJSON::decode<QualificationOperationResponseArtifact>(*response);
            // The artifact is tested before it is dereferenced, which the short-circuit order
            // ensures. The digest proves that the bytes are the recorded ones, and the match
            // proves that their content agrees with the record.
            if (digest != *record->operationResponseSHA256 || !artifact ||
                !CaseEvidence::matchesOperationResponse(*artifact, *record))
                return bindingMismatch("operation response digest for " + c.id);
            entries.push_back({path, digest, c.id, run.binarySHA256, c.axis, EvidenceManifest::Kind::operationResponse});
            ++position;
        }
        if (record->readback) {
            if (position >= c.evidenceFiles.size()) return bindingMismatch("missing readback response for " + c.id);
            const auto& path = c.evidenceFiles[position];
            auto readback = readEvidenceFile(path, run.bundle, hook);
            if (!readback) return Failure(readback.error());
            const auto digest = EvidenceManifest::digest(*readback);
            auto artifact = QualificationJSON::decode<QualificationReadbackArtifact>(*readback);
            bool agrees = digest == record->readback->sha256 && artifact.has_value();
            // With an availability observation, the digest alone is not enough: the stored health
            // text must itself show the variant, locale and variant list that the record claims.
            if (agrees && record->availabilityObservation) {
                const auto& o = *record->availabilityObservation;
                agrees = QualificationAvailabilityObservation::matchesHealthPayload(artifact->payload, o.activeBundleID,
                                                                                    o.activeVariant, o.logicUILocale, o.variants);
            }
            if (!agrees) return bindingMismatch("readback response digest for " + c.id);
            entries.push_back({path, digest, c.id, run.binarySHA256, c.axis, EvidenceManifest::Kind::readbackResponse});
            ++position;
        }
        // Files left over would be in the bundle without any rule having looked at them, so they
        // are refused.
        if (position != c.evidenceFiles.size()) return bindingMismatch("unexpected evidence artifact for " + c.id);
    }
    // The cases follow those of the run in the order of the list; the entries are sorted later,
    // when the bundle is sealed.
    run.entries.insert(run.entries.end(), entries.begin(), entries.end());
    run.cases.insert(run.cases.end(), manifest->cases.begin(), manifest->cases.end());
    return {};
}

// Adds the atlas comparison as one more case. It runs after the adoption step, so its collision
// tests also see the adopted cases and their files.
Step<void> addAtlasCase(RunState& run) {
    // Either the option or the feature flag is enough to arm the step.
    const bool armed = run.options.requireAtlas || isSelectorAtlasEnabled();
    AtlasQualification::CaptureResult capture;
    if (armed) {
        // Without a source the capture stays empty. An empty capture passes the version test, and
        // comparisonEvidence then decides what it means.
        if (run.runtime.atlasPairs) capture = run.runtime.atlasPairs();
        if (!pairsNameVersion(capture.pairs, run.observedLogicVersion()))
            return bindingMismatch("atlas current Logic version binding");
    }
    auto atlas = AtlasQualification::comparisonEvidence(armed, capture.pairs, capture.dropped, run.axis, run.binarySHA256,
                                                        "atlas-drift-diff");
    // No evidence means that there is no case to add, which is not an error.
    if (!atlas) return {};
    const auto& id = atlas->qualificationCase.id;
    if (std::ranges::any_of(run.cases, [&](const QualificationCase& c) { return c.id == id; }))
        return bindingMismatch("case id " + id + " is already present; the ADR-007 step cannot add a " +
                               "second case under the same id");
    auto bytes = QualificationRunner::encodeCaseEvidence(atlas->evidence);
    if (!bytes) return encoderFailure(bytes.error());
    // The first listed file is where readers look for a case's record, so the evidence goes there;
    // the layout's name is used when none is listed.
    const std::string path = atlas->qualificationCase.evidenceFiles.empty() ? std::string(EvidenceBundleLayout::atlasDriftDiffEvidence)
                                                                            : atlas->qualificationCase.evidenceFiles.front();
    // Compared without regard to case, because two paths differing only in case would be the same
    // file on some file systems.
    const auto folded = lowercased(path);
    if (std::ranges::any_of(run.entries, [&](const EvidenceManifest::Entry& e) { return lowercased(e.path) == folded; }))
        return bindingMismatch("evidence path " + path + " is already present; the ADR-007 step cannot overwrite it");
    if (auto written = run.write(path, *bytes, id, run.axis, EvidenceManifest::Kind::caseEvidence); !written)
        return Failure(written.error());
    // Moves the case out, and with it the id referred to above, so nothing may use that reference
    // afterwards.
    run.cases.push_back(std::move(atlas->qualificationCase));
    return {};
}

// The snapshot's directory goes on every way out of the run.
struct SnapshotRemoval {
    // Empty until a snapshot exists, so a run that ends before that removes nothing.
    std::optional<fs::path> snapshot;
    ~SnapshotRemoval() {
        if (snapshot) QualificationRunner::removeSnapshot(*snapshot);
    }
};

} // namespace

// Runs the steps in a fixed order and stops at the first error. The options are checked before
// anything is written, the binary is digested before it is driven, and the observed axis is
// confirmed before cases are formed. Files already written stay in place when a later step fails.
std::expected<ReleaseQualificationAttestation, QualificationError> QualificationRunner::qualify(const QualifyOptions& options) const {
    const auto& runtime = runtime_;
    if (namesARunFileOrDirectory(options.outputURL))
        return Failure(RunnerError::invalidOption("--out", options.outputURL.string()));
    const std::string serverVersion = runtime.serverVersion ? runtime.serverVersion() : std::string();
    // A release version of "unknown" skips the comparison. Otherwise both sides are normalized
    // first, so differences that the normalization removes do not count.
    if (options.releaseVersion != "unknown" &&
        normalizedReleaseVersion(options.releaseVersion) != normalizedReleaseVersion(serverVersion))
        return Failure(RunnerError::releaseVersionMismatch(serverVersion, options.releaseVersion));

    RunState run{options, runtime, {options.variant, options.locale, options.profile, options.cache, ProjectFixture::empty},
                 {}, {}, {}, {}, 0, {}, {}, {}};
    // Loaded before the drive, so an unreadable waiver file ends the run before the executable is
    // started.
    auto waivers = loadWaivers(options.waiversURL, runtime.beforeEvidenceRead);
    if (!waivers) return Failure(waivers.error());
    run.waivers = std::move(*waivers);
    // One conversion is used for both ends of the run, so the two instants have the same form when
    // the record and the attestation are compared.
    auto now = [&runtime] { return qualificationInstant(runtime.now ? runtime.now() : Date{}); };
    const auto startedAt = now();
    if (!runtime.executableURL) return Failure(RunnerError::executableUnavailable());
    auto executable = runtime.executableURL();
    if (!executable) return Failure(executable.error());
    auto environment = runtime.environment ? runtime.environment() : std::map<std::string, std::string>{};
    // Reads the environment before the two variables are removed from it below.
    auto commit = commitIdentity(environment);
    if (!commit) return Failure(commit.error());
    // The child never sees the signing material.
    environment.erase("CORVANE_QUALIFICATION_SIGNING_KEY");
    environment.erase("CORVANE_QUALIFICATION_TRUSTED_PUBLIC_KEY");

    // Declared before the snapshot is taken, so its destructor covers every later return.
    SnapshotRemoval removal;
    auto snapshot = snapshotExecutable(*executable);
    if (!snapshot) return Failure(snapshot.error());
    removal.snapshot = *snapshot;
    // The digest is taken from the snapshot, the very file that is driven, so replacing the
    // original executable during the run does not affect what was qualified.
    auto snapshotBytes = readEvidenceBytes(snapshot->filename().string(), snapshot->parent_path(), executableSizeLimit);
    if (!snapshotBytes) return Failure(snapshotBytes.error());
    run.binarySHA256 = EvidenceManifest::digest(*snapshotBytes);
    snapshotBytes->clear();
    // Clearing keeps the capacity; this asks for the memory back, so that a whole executable is
    // not held during the drive.
    snapshotBytes->shrink_to_fit();

    run.bundle = options.outputURL.parent_path().empty() ? fs::path(".") : options.outputURL.parent_path();
    std::error_code error;
    // Directories that already exist are not an error, so a bundle prepared with adopted evidence
    // can be used.
    fs::create_directories(run.bundle / "evidence", error);
    if (error) return Failure(QualificationError::other("Unable to create " + (run.bundle / "evidence").string() + ": " + error.message()));

    run.sortedSpecs = runtime.specs ? runtime.specs() : std::vector<OperationSpec>{};
    // Sorting by id makes the order of driving and of the cases independent of the registry's
    // order.
    std::ranges::stable_sort(run.sortedSpecs, [](const OperationSpec& a, const OperationSpec& b) {
        return rawValue(a.id) < rawValue(b.id);
    });
    QualificationDriveRequest request;
    request.executableURL = *snapshot;
    request.environment = environment;
    // Counts every registered operation, not just those being driven. With 10 operations of which
    // 3 mutate, a run without mutation expects 10 and drives 7.
    request.expectedOperationCount = static_cast<std::int64_t>(run.sortedSpecs.size());
    for (const auto& spec : run.sortedSpecs)
        if (options.mutateOpenProject || spec.mutability == Mutability::readOnly) request.operations.push_back(spec);
    // Gives the drive the digest that the executable is expected to have.
    request.expectedExecutableSHA256 = run.binarySHA256;
    run.drivenCount = request.operations.size();
    if (!runtime.drive) return Failure(QualificationError::other("No qualification drive is available"));
    auto drive = runtime.drive(request);
    if (!drive) return Failure(drive.error());
    run.drive = std::move(*drive);

    // What was really observed is known only after the drive. A mismatch ends the run here, before
    // any case is written for an axis that was not the one asked for.
    const std::string observedVariant = run.drive.observedVariant();
    if (observedVariant != rawValue(options.variant))
        return Failure(RunnerError::logicVariantMismatch(std::string(rawValue(options.variant)), observedVariant));
    if (run.drive.observedLocale != rawValue(options.locale))
        return Failure(RunnerError::logicUILocaleMismatch(std::string(rawValue(options.locale)), run.drive.observedLocale));

    // The order of the four steps matters: axes need the results of the operations, adoption needs
    // the ids and paths of both, and the atlas step needs those of all three.
    auto operations = formOperationCases(run);
    if (!operations) return Failure(operations.error());
    if (auto axes = formAxisCases(run, *operations); !axes) return Failure(axes.error());
    if (options.externalCasesURL)
        if (auto external = admitExternalCases(run, *options.externalCasesURL); !external) return Failure(external.error());
    if (auto atlas = addAtlasCase(run); !atlas) return Failure(atlas.error());

    // Sealing: the case manifest, the evidence manifest over every file, then the attestation.
    QualificationCaseManifest caseManifest;
    caseManifest.binarySHA256 = run.binarySHA256;
    caseManifest.cases = run.cases;
    // Encoded and written first, because the evidence manifest carries the digest of these bytes.
    auto caseManifestBytes = encodeCaseManifest(caseManifest);
    if (!caseManifestBytes) return encoderFailure(caseManifestBytes.error());
    if (auto written = writeReadableEvidence(run.bundle / EvidenceBundleLayout::caseManifestName, *caseManifestBytes); !written)
        return Failure(written.error());
    // Sorted after the last step that adds entries, so the list depends on the paths and not on
    // the order of writing.
    std::ranges::stable_sort(run.entries, [](const auto& a, const auto& b) { return a.path < b.path; });
    auto waiverBytes = encodeWaivers(run.waivers);
    if (!waiverBytes) return encoderFailure(waiverBytes.error());
    EvidenceManifest manifest;
    manifest.binarySHA256 = run.binarySHA256;
    manifest.caseManifestPath = EvidenceBundleLayout::caseManifestName;
    manifest.caseManifestSHA256 = EvidenceManifest::digest(*caseManifestBytes);
    // The waivers are encoded just to be digested; the attestation carries the waivers themselves.
    manifest.waiversSHA256 = EvidenceManifest::digest(*waiverBytes);
    manifest.files = run.entries;
    auto manifestBytes = encodeEvidenceManifest(manifest);
    if (!manifestBytes) return encoderFailure(manifestBytes.error());
    if (auto written = writeReadableEvidence(run.bundle / EvidenceBundleLayout::evidenceManifestName, *manifestBytes); !written)
        return Failure(written.error());
    // Taken after the evidence manifest is written, so the recorded span covers all evidence. The
    // attestation cannot be included, as it contains this instant.
    const auto completedAt = now();
    const auto manifestDigest = EvidenceManifest::digest(*manifestBytes);

    // Every value here is set to the same value in the attestation below, except the run id, which
    // exists just here. recordBinds compares them one by one, so a change to one side must be made
    // to the other.
    QualificationProvenanceRecord provenance;
    provenance.binarySHA256 = run.binarySHA256;
    provenance.commitSHA = *commit;
    provenance.releaseVersion = options.releaseVersion;
    provenance.axis = run.axis;
    // Folded to lower case so that the id has one spelling.
    provenance.runID = lowercased(makeRandomUUIDString());
    provenance.startedAt = startedAt;
    provenance.completedAt = completedAt;
    // Links the record to the evidence: this digest covers the manifest, which in turn holds the
    // digests of the case manifest, the waivers and each listed file.
    provenance.evidenceManifestSHA256 = manifestDigest;
    provenance.logicVersion = run.observedLogicVersion();

    ReleaseQualificationAttestation attestation;
    attestation.serverVersion = options.releaseVersion;
    attestation.commitSHA = *commit;
    attestation.binarySHA256 = run.binarySHA256;
    attestation.logicVariant = run.axis.variant;
    attestation.logicVersion = run.observedLogicVersion();
    attestation.locale = run.axis.locale;
    attestation.profile = run.axis.profile;
    attestation.cache = run.axis.cache;
    attestation.fixture = ProjectFixture::empty;
    attestation.startedAt = startedAt;
    attestation.completedAt = completedAt;
    // Must be counted before the cases are moved into the attestation below, which leaves the
    // run's list without them.
    const auto totals = QualificationCase::summaryCounts(run.cases);
    attestation.total = totals.total;
    attestation.passed = totals.passed;
    attestation.failed = totals.failed;
    attestation.waived = totals.waived;
    attestation.cases = std::move(run.cases);
    attestation.waivers = run.waivers;
    attestation.evidenceManifestSHA256 = manifestDigest;
    attestation.provenance = std::move(provenance);
    auto attestationBytes = encodeEvidenceValue(attestation);
    if (!attestationBytes) return encoderFailure(attestationBytes.error());
    // Written last, so a new attestation appears just when all the evidence it refers to is in
    // place.
    if (auto written = writeReadableEvidence(options.outputURL, *attestationBytes); !written) return Failure(written.error());
    return attestation;
}

} // namespace corvane
