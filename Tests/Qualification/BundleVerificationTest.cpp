// Bundle verification over a bundle laid out by hand: sealed, it binds; each tamper adds exactly its
// own reasons to what the untouched bundle earns, in their fixed place. Then the write-cycle records
// against their compensation file, and the atlas case a bundle that requires the atlas must carry.

#include "Qualification/HandMadeBundle.hpp"

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Promotion/PromotionGate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace corvane::test::bundle_verification {
namespace {

using namespace hand_made_bundle;
using corvane::testing::TempDirectory;
using Reason = PromotionRejectionReason;
using Kind = PromotionRejectionReason::Kind;

// Turns reasons into one line for failure messages. The second value is printed only when there is
// one, so a reason with a single value shows no stray comma.
std::string describe(const std::vector<Reason>& reasons) {
    std::string out;
    for (const auto& r : reasons)
        out += std::string(Reason::name(r.kind)) + "(" + r.value + (r.secondValue.empty() ? "" : ", " + r.secondValue) + ") ";
    return out;
}

// Binary mode keeps the bytes exactly as they are on disk, which the digests depend on. A file
// that cannot be opened gives an empty string and no error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bundle with a candidate executable of its own beside it.
struct Fixture {
    // Members are built in the order of their declaration. The directory comes first because the
    // executable's path and the bundle's place are both derived from it.
    TempDirectory home;
    std::filesystem::path executable = home.path() / "bin" / "candidate";
    // Has to stay above the bundle, whose constructor is given this digest.
    std::string executableDigest;
    Bundle bundle;
    std::set<std::string> required;
    std::string expectedCommit = commit;
    // Holds the true digest after construction. A test may put in another text, or clear it so
    // that no comparison is made.
    std::optional<std::string> expectedBinary;

    // The digest is computed from the same literal that is then written to the executable, so the
    // two agree. The bundle is written to disk last, and a fixture is therefore complete and
    // sealed as soon as it exists.
    Fixture() : executableDigest(sha256Hex("candidate executable bytes")), bundle(home.path() / "bundle", executableDigest) {
        writeBytes(executable, "candidate executable bytes");
        expectedBinary = executableDigest;
        bundle.write();
    }

    // Reads the attestation back from disk and not from the bundle object. A tamper that changes
    // the attestation in memory has no effect until it is written out, and what it writes must
    // still decode, because the decoded value is used at once.
    std::vector<Reason> verify() const {
        auto attestation = *QualificationJSON::decode<ReleaseQualificationAttestation>(readFile(bundle.attestationPath()));
        auto result = BundleVerification::verifyBundle({.attestation = attestation,
                                                        .bundle = bundle.dir,
                                                        .executable = executable,
                                                        .expectedBinarySHA256 = expectedBinary,
                                                        .releaseVersion = "3.18.0",
                                                        .expectedCommit = expectedCommit,
                                                        .requiredArtifacts = required,
                                                        .requiredOperationIDs = {writeOperation},
                                                        .beforeRead = {},
                                                        .trustedPublicKey = std::nullopt});
        // A verification that ends in an error is recorded as a test failure here, and the empty
        // list lets the caller go on without touching a result that is not there.
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::vector<Reason>{};
    }
};

// What `tampered` holds beyond `base`, when `base` is kept in order within it.
std::optional<std::vector<Reason>> added(const std::vector<Reason>& base, const std::vector<Reason>& tampered) {
    std::vector<Reason> extra;
    // Index of the next base reason still to be met. With base A, B and tampered A, X, B it ends
    // at 2 and the extra list is X. With tampered B, A the B counts as extra, only A is matched,
    // and the index stops at 1.
    std::size_t next = 0;
    for (const auto& reason : tampered) {
        // A reason equal to the awaited base reason is used up as that one. A second copy of it
        // counts as extra, so base A against tampered A, A gives one extra A.
        if (next < base.size() && base[next] == reason) ++next;
        else extra.push_back(reason);
    }
    // Some base reason was lost or moved out of order, so no clean difference can be given.
    if (next != base.size()) return std::nullopt;
    return extra;
}

// Most tampers are reported under this one kind, and the detail text tells which check refused.
Reason binding(const std::string& detail) { return Reason::of(Kind::evidenceBindingMismatch, detail); }

// Paths relative to the bundle directory. They stand at namespace scope, so the tamper lambdas can
// use them without a capture.
const std::string writeResponse = EvidenceBundleLayout::operationResponse(writeOperation);
const std::string writeReadback = EvidenceBundleLayout::operationReadback(writeOperation);
const std::string writeRecord = EvidenceBundleLayout::operationEvidence(writeOperation);
const std::string compensation = EvidenceBundleLayout::mutationRestoreCompensation;

// Changes exactly one byte and keeps the length. An 'a' becomes 'b' and any other letter becomes
// 'a', so the content is sure to differ: "schema" turns into "achema". The file must hold at least
// one letter, since the position found is written to directly.
void flipFirstLetter(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    auto at = std::ranges::find_if(bytes, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    *at = static_cast<char>(*at == 'a' ? 'b' : 'a');
    writeBytes(path, bytes);
}

TEST(BundleVerification, TheSealedBundleBindsAndEarnsOnlyTheDecisionsReasons) {
    Fixture f;
    // Requiring the three files makes the verification judge their presence and their content too,
    // so the loop below also proves that the hand-made transcripts are well formed.
    f.required = {EvidenceBundleLayout::rawTranscript, EvidenceBundleLayout::publicTranscript, compensation};
    // The binding check is called on its own first. No value means that everything binds.
    EXPECT_EQ(BundleVerification::checkEvidenceBinding(f.bundle.attestation, f.bundle.dir, {}), std::nullopt);
    // The list need not be empty. The loop rules out the kinds that would point to a fault in the
    // bundle itself, and leaves room for other reasons, which the tests below treat as their base.
    const auto reasons = f.verify();
    for (const auto& reason : reasons) {
        EXPECT_NE(reason.kind, Kind::evidenceBindingMismatch) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::requiredArtifactSchemaInvalid) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::missingArtifact) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::binarySHAMismatch) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::releaseCommitMismatch) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::provenanceSignatureMissing) << describe(reasons);
        EXPECT_NE(reason.kind, Kind::provenanceSignatureInvalid) << describe(reasons);
    }
    // The write cycle's record verified, so its operation counts as satisfied.
    EXPECT_EQ(std::ranges::count(reasons, Kind::requiredOperationNotSatisfied, &Reason::kind), 0) << describe(reasons);
}

// A tamper that re-seals renews the digests after its change, so the digest check is satisfied and
// a more specific check has to notice. One that does not re-seal is expected to be caught by the
// digests. The expected reasons are listed in the order in which the verification gives them.
TEST(BundleVerification, EachTamperAddsItsOwnReasons) {
    // A local value, which is why the lambdas that need it capture it by copy.
    const auto raw = EvidenceBundleLayout::rawTranscript;
    struct Case {
        const char* name;
        std::function<void(Fixture&)> tamper;
        std::vector<Reason> expected;
    };
    const std::vector<Case> cases = {
        {"a byte of an operation file", [](Fixture& f) { flipFirstLetter(f.bundle.dir / writeResponse); },
         {binding("evidence digest")}},
        {"a manifest entry removed, the attestation re-sealed",
         [](Fixture& f) {
             // The hook edits the entries and the bundle is then written again. The mismatch left
             // over is between the sets of paths, not between contents.
             f.bundle.editEntries = [](auto& entries) { std::erase_if(entries, [](auto& e) { return e.path == writeReadback; }); };
             f.bundle.write();
         },
         {binding("evidence path set")}},
        {"a file replaced by a symbolic link to its own copy",
         [](Fixture& f) {
             // The link leads to the very same bytes, so hashing through it would find nothing
             // wrong. The refusal comes from the file being a link, although it is reported under
             // the digest text.
             const auto file = f.bundle.dir / writeReadback;
             std::filesystem::rename(file, f.home.path() / "copy.json");
             std::filesystem::create_symlink(f.home.path() / "copy.json", file);
         },
         {binding("evidence digest")}},
        {"a file given a second hard link",
         [](Fixture& f) { std::filesystem::create_hard_link(f.bundle.dir / writeResponse, f.home.path() / "second.json"); },
         {binding("evidence digest")}},
        {"the case manifest edited",
         [](Fixture& f) { flipFirstLetter(f.bundle.dir / EvidenceBundleLayout::caseManifestName); },
         {binding("case manifest digest or attestation binding")}},
        {"the evidence manifest removed",
         [](Fixture& f) { std::filesystem::remove(f.bundle.dir / EvidenceBundleLayout::evidenceManifestName); },
         {Reason::of(Kind::missingArtifact, EvidenceBundleLayout::evidenceManifestName),
          binding("evidence manifest digest, schema, or binary")}},
        {"the compensation record edited",
         [](Fixture& f) {
             auto text = readFile(f.bundle.dir / compensation);
             // The record is JSON held as a string inside JSON, so its quotes appear with
             // backslashes in the file. Both texts are 17 characters long: 13 for the escaped key
             // and colon, then 4 for true or 1==1. The outer document still parses and the inner
             // text no longer does.
             text.replace(text.find("\\\"verified\\\":true"), 17, "\\\"verified\\\":1==1");
             writeBytes(f.bundle.dir / compensation, text);
         },
         {binding("evidence digest")}},
        {"the compensation record edited, its entry and the attestation re-sealed",
         [](Fixture& f) {
             // The edited record still verifies, as the expected text shows. Only this file and
             // its entry are renewed, so the operation goes on citing the digest of the record as
             // it was before.
             f.bundle.record.mutation = R"({"state":"A","verified":true,"note":"edited"})";
             auto document = nlohmann::json::parse(f.bundle.files.at(compensation));
             document["records"][0] = encodeMutationRestoreRecord(f.bundle.record);
             writeBytes(f.bundle.dir / compensation, *writeJSON(document, QualificationJSON::evidenceForm()));
             f.bundle.resealFile(compensation);
         },
         {binding("mutation restore binding: tracks.create_audio cites a record that is not this one")}},
        {"the compensation record's restore no longer verifies, re-sealed",
         [](Fixture& f) {
             // Unlike the edit above, this one spoils the restore itself, and the reason names the
             // failed verification and not the citation.
             auto document = nlohmann::json::parse(f.bundle.files.at(compensation));
             document["records"][0]["restore"] = R"({"state":"C"})";
             writeBytes(f.bundle.dir / compensation, *writeJSON(document, QualificationJSON::evidenceForm()));
             f.bundle.resealFile(compensation);
         },
         {binding("mutation restore binding: tracks.create_audio cites a record whose write cycle or restore did not verify")}},
        {"a stated total changed",
         [](Fixture& f) {
             // The bundle counts two cases. The reason gives the stated total first and the
             // counted one second, here 3 and 2.
             f.bundle.attestation.total = 3;
             f.bundle.writeAttestation();
         },
         {Reason::summaryCountMismatch("total", 3, 2)}},
        {"the raw transcript required and edited",
         [raw](Fixture& f) {
             // Without a re-seal the edit is noticed twice. The content check of the required file
             // reports first and the digest check follows.
             f.required = {raw};
             flipFirstLetter(f.bundle.dir / raw);
         },
         {Reason::of(Kind::requiredArtifactSchemaInvalid, raw), binding("evidence digest")}},
        {"the raw transcript required, its first sequence 1, re-sealed",
         [raw](Fixture& f) {
             // The digests agree this time, so the content check is the only one left to object,
             // and it does so because the first frame must not be numbered 1.
             f.required = {raw};
             f.bundle.rawFrames[0]["sequence"] = 1;
             f.bundle.write();
         },
         {Reason::of(Kind::requiredArtifactSchemaInvalid, raw)}},
        {"the public transcript required, an extra key in a frame, re-sealed",
         [](Fixture& f) {
             // The file is required so that its content is judged at all. A key beyond the known
             // ones is enough to refuse a frame.
             f.required = {EvidenceBundleLayout::publicTranscript};
             auto document = nlohmann::json::parse(f.bundle.files.at(EvidenceBundleLayout::publicTranscript));
             document["frames"][0]["extra"] = true;
             writeBytes(f.bundle.dir / EvidenceBundleLayout::publicTranscript,
                        *writeJSON(document, QualificationJSON::evidenceForm()));
             f.bundle.resealFile(EvidenceBundleLayout::publicTranscript);
         },
         {Reason::of(Kind::requiredArtifactSchemaInvalid, EvidenceBundleLayout::publicTranscript)}},
        {"another expected commit", [](Fixture& f) { f.expectedCommit = std::string(64, 'd'); },
         {Reason::pair(Kind::releaseCommitMismatch, std::string(64, 'd'), commit)}},
        {"the provenance record's commit alone differs",
         [](Fixture& f) {
             // Two checks notice the same change: the signature no longer fits the record, and the
             // record's commit is not the expected one. In the second reason the expected commit
             // comes first and the recorded one after it.
             f.bundle.attestation.provenance->commitSHA = std::string(40, 'e');
             f.bundle.writeAttestation();
         },
         {Reason::of(Kind::provenanceSignatureInvalid), Reason::pair(Kind::releaseCommitMismatch, commit, std::string(40, 'e'))}},
        {"no provenance record",
         [](Fixture& f) {
             // A missing record gives one reason only. Neither the signature nor the commit is
             // judged without it.
             f.bundle.attestation.provenance.reset();
             f.bundle.writeAttestation();
         },
         {Reason::of(Kind::provenanceSignatureMissing)}},
        {"the atlas required and absent",
         [](Fixture& f) { f.required = {EvidenceBundleLayout::atlasDriftDiffEvidence}; },
         {Reason::of(Kind::missingArtifact, EvidenceBundleLayout::atlasDriftDiffEvidence), binding("required atlas case binding")}},
        {"a manifest entry of another axis, re-sealed",
         [](Fixture& f) {
             // One entry with another cache state is enough, because an entry has to agree with
             // its case on the axis as well as on the path.
             f.bundle.editEntries = [](auto& entries) { entries.front().axis.cache = CacheState::warm; };
             f.bundle.write();
         },
         {binding("manifest entry case, binary, or axis")}},
        {"a case citing one path twice, re-sealed",
         [](Fixture& f) {
             // The case already cites this path. Citing it again is reported as wrong cardinality
             // and not as a wrong path set.
             f.bundle.writeCase.evidenceFiles.push_back(writeRecord);
             f.bundle.write();
         },
         {binding("duplicate case id, binary, or evidence cardinality")}},
        {"the case evidence saying another status than its case, re-sealed",
         [](Fixture& f) {
             // Only the evidence changes and the case keeps saying that it is verified, so the two
             // records of one operation contradict each other.
             f.bundle.writeEvidence.verified = false;
             f.bundle.write();
         },
         {binding("case evidence binding")}},
        {"a response file the case evidence does not name, re-sealed",
         [](Fixture& f) {
             // The added file is a well-formed response with its own manifest entry and is cited
             // by the axis case. What is wrong is only that the evidence of that case names no
             // such response.
             const std::string extra = "evidence/extra-response.json";
             f.bundle.axisCase.evidenceFiles.push_back(extra);
             f.bundle.axisExtras[extra] = {*QualificationJSON::encodeEvidence(f.bundle.response),
                                           EvidenceManifest::Kind::operationResponse};
             f.bundle.write();
         },
         {binding("unexpected operation response")}},
        {"the readback evidence naming another request, re-sealed",
         [](Fixture& f) {
             // The evidence names a request that the stored readback response does not carry, so
             // the two can no longer belong to the same call.
             f.bundle.editWriteEvidence = [](CaseEvidence& e) { e.readback->requestID = "9"; };
             f.bundle.write();
         },
         {binding("readback response binding")}},
        {"the response evidence naming another digest, re-sealed",
         [](Fixture& f) {
             f.bundle.editWriteEvidence = [](CaseEvidence& e) { e.operationResponseSHA256 = std::string(64, '0'); };
             f.bundle.write();
         },
         {binding("operation response binding")}},
        {"a semantic readback whose verdict holds",
         [](Fixture& f) {
             // The counterpart to the next case: a semantic readback adds no reason by itself, so
             // the reason expected there must come from the changed payload.
             f.bundle.withSemanticCase = true;
             f.bundle.write();
         },
         {}},
        {"a semantic readback whose response the oracle refuses, re-sealed",
         [](Fixture& f) {
             f.bundle.withSemanticCase = true;
             f.bundle.semanticResponse.payload = "maybe";
             f.bundle.write();
         },
         {binding("semantic readback binding")}},
        {"the response artifact saying the write was attempted, re-sealed",
         [](Fixture& f) {
             // No digest reason is expected, so the file and its entry agree. The refusal has to
             // come from what the payload says about the write.
             f.bundle.response.payload = R"({"error":"invalid_params","state":"C","write_attempted":true})";
             f.bundle.write();
         },
         {binding("operation response binding")}},
    };
    Fixture untouched;
    // Computed once and compared with every case. This works because each fixture is built from
    // the same values, so the reasons they share are equal although their directories differ.
    const auto base = untouched.verify();
    for (const auto& c : cases) {
        // Names the case for failures raised inside verify as well, whose own messages do not
        // mention it.
        SCOPED_TRACE(c.name);
        Fixture f;
        c.tamper(f);
        const auto reasons = f.verify();
        auto extra = added(base, reasons);
        // The difference is dereferenced below, so the test has to stop here when there is none.
        ASSERT_TRUE(extra) << "the untouched reasons are no longer all there: " << describe(reasons);
        EXPECT_EQ(*extra, c.expected) << describe(*extra);
    }
}

TEST(BundleVerification, TheExpectedExecutableIsComparedAsText) {
    Fixture untouched;
    const auto base = untouched.verify();
    // Stands for the same digest in other letters. It is reported as a mismatch and not as
    // unparseable: upper-case hex digits are accepted as a digest, but they are not folded before
    // the comparison.
    std::string upper = untouched.executableDigest;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    struct Case {
        std::optional<std::string> expected;
        std::vector<Reason> reasons;
    };
    // The two unparseable texts fail for different reasons. "abc" has valid digits but only three
    // of them, and the run of 'g' has the right length but no hex digit. Each reason carries the
    // given text first and the measured digest second.
    const std::vector<Case> cases = {
        {upper, {Reason::pair(Kind::binarySHAMismatch, upper, untouched.executableDigest)}},
        {"abc", {Reason::pair(Kind::binarySHAUnparseable, "abc", untouched.executableDigest)}},
        {std::string(64, 'g'), {Reason::pair(Kind::binarySHAUnparseable, std::string(64, 'g'), untouched.executableDigest)}},
        // The trusted callers give none: nothing is compared.
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Replaces the true digest that the constructor put there.
        f.expectedBinary = c.expected;
        auto extra = added(base, f.verify());
        ASSERT_TRUE(extra);
        EXPECT_EQ(*extra, c.reasons) << c.expected.value_or("none");
    }
}

TEST(BundleVerification, AnUnreadableExecutableEndsTheVerification) {
    Fixture f;
    // The fixture wrote the executable, so it has to be removed again after construction.
    std::filesystem::remove(f.executable);
    auto attestation = f.bundle.attestation;
    // Called directly because the fixture's verify treats an error as a test failure. No expected
    // digest is given, so the executable is opened even when there is nothing to compare it with.
    auto result = BundleVerification::verifyBundle({.attestation = attestation,
                                                    .bundle = f.bundle.dir,
                                                    .executable = f.executable,
                                                    .expectedBinarySHA256 = std::nullopt,
                                                    .releaseVersion = "3.18.0",
                                                    .expectedCommit = commit,
                                                    .requiredArtifacts = {},
                                                    .requiredOperationIDs = {},
                                                    .beforeRead = {},
                                                    .trustedPublicKey = std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "Unable to open evidence file");
}

TEST(BundleVerification, WriteCyclesAgainstTheirCompensationRecords) {
    TempDirectory home;
    // Serves only as the source of a good record. It is never written out here, and the
    // compensation file is put into the directory by the loop below.
    Bundle bundle(home.path(), std::string(64, 'a'));
    const auto good = bundle.record;
    // The digest by which a write cycle cites its record. It is computed from the record's
    // content, so a changed record needs a new one.
    const auto digest = *mutationRestoreRecordDigest(good);
    auto unverified = good;
    // The readback after the restore now shows other tracks, so the restore no longer counts as
    // verified while the rest of the record stays good.
    unverified.restoreReadback = tracks({"z"});
    // Builds the file text from any list of records, including an empty or a repeated one. The
    // schema text can be varied on its own.
    auto compensationOf = [](const std::vector<QualificationMutationRestoreRecord>& records,
                             const std::string& schema = "qualification-mutation-restore-compensation/v1") {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : records) list.push_back(encodeMutationRestoreRecord(r));
        return *writeJSON(nlohmann::json{{"schema", schema}, {"records", list}}, QualificationJSON::evidenceForm());
    };
    const std::string prefix = "mutation restore binding: ";
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no compensation file at all
        // Pairs each operation that passed as a write cycle with the digest it cites, or with none
        // when it cites no record.
        BundleVerification::WriteCycles cycles;
        std::optional<std::string> expected;
    };
    // The rule runs one way: a cycle needs its record, but a record needs no cycle. Duplicates are
    // refused even when no cycle is given. The unverified record is cited by its own correct
    // digest, so its verification is the only thing that can fail. A file that does not decode
    // counts as one without records.
    const std::vector<Case> cases = {
        {"the record cited", compensationOf({good}), {{writeOperation, digest}}, std::nullopt},
        {"a record no write cycle cites", compensationOf({good}), {}, std::nullopt},
        {"no compensation file", std::nullopt, {{writeOperation, digest}}, prefix + "no record for tracks.create_audio"},
        {"an undecodable compensation file", std::string("[]"), {{writeOperation, digest}},
         prefix + "no record for tracks.create_audio"},
        // Only the transcript check of a required file reads the schema text; the binding decodes the records.
        {"another schema text", compensationOf({good}, "other/v9"), {{writeOperation, digest}}, std::nullopt},
        {"a write cycle that cites nothing", compensationOf({good}), {{writeOperation, std::nullopt}},
         prefix + "tracks.create_audio passed as a write cycle and cites no record"},
        {"two records for one operation", compensationOf({good, good}), {},
         prefix + "duplicate record for tracks.create_audio"},
        {"a record whose restore did not verify", compensationOf({unverified}), {{writeOperation, *mutationRestoreRecordDigest(unverified)}},
         prefix + "tracks.create_audio cites a record whose write cycle or restore did not verify"},
        {"another record's digest", compensationOf({good}), {{writeOperation, std::string(64, 'f')}},
         prefix + "tracks.create_audio cites a record that is not this one"},
    };
    for (const auto& c : cases) {
        // The cases share one directory, so a file left by the case before would supply the very
        // record that the case without a file must lack. Removing a file that is not there is no
        // error.
        std::filesystem::remove(home.path() / compensation);
        if (c.file) writeBytes(home.path() / compensation, *c.file);
        EXPECT_EQ(BundleVerification::checkMutationRestoreBinding(c.cycles, home.path(), {}), c.expected) << c.name;
    }
}

TEST(BundleVerification, TheRequiredAtlasCase) {
    ReleaseQualificationAttestation attestation;
    attestation.binarySHA256 = std::string(64, 'a');
    // Status and verified are left at their defaults and the recorded case is still accepted. The
    // check decides whether this is the right case, not whether it passed.
    QualificationCase atlas;
    atlas.id = "atlas.drift_diff";
    atlas.verificationKind = QualificationVerificationKind::atlasComparison;
    atlas.axis = ownAxis;
    atlas.binarySHA256 = attestation.binarySHA256;
    // The list has to be exactly this one path. Below, a further file and an empty list are both
    // refused.
    atlas.evidenceFiles = {EvidenceBundleLayout::atlasDriftDiffEvidence};
    struct Case {
        const char* name;
        std::function<void(QualificationCase&)> edit;
        bool expected;
    };
    // Each edit breaks one condition and leaves the others fulfilled, so a check that was dropped
    // from the function would show up as a single failing row.
    const std::vector<Case> cases = {
        {"as recorded", [](QualificationCase&) {}, true},
        {"another kind", [](QualificationCase& c) { c.verificationKind = QualificationVerificationKind::readResponse; }, false},
        {"another axis", [](QualificationCase& c) { c.axis.fixture = ProjectFixture::large; }, false},
        {"another binary", [](QualificationCase& c) { c.binarySHA256 = std::string(64, 'b'); }, false},
        {"a second file", [](QualificationCase& c) { c.evidenceFiles.push_back("extra.json"); }, false},
        {"no file", [](QualificationCase& c) { c.evidenceFiles.clear(); }, false},
    };
    for (const auto& c : cases) {
        // Edited as a copy, so that every row starts again from the accepted case.
        auto candidate = atlas;
        c.edit(candidate);
        EXPECT_EQ(BundleVerification::isRequiredAtlasCase(candidate, attestation), c.expected) << c.name;
    }
}

} // namespace
} // namespace corvane::test::bundle_verification
