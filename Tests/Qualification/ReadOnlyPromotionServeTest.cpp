// `--verify-promotion` of bundles that read-only `--qualify` runs wrote (no `--mutate-open-project`):
// the mutating rows were never sent, so their cases carry only the reason. Two runs of S-base made
// once, when first needed: the plain read-only run, and the same run with governed waivers for every
// case it could not qualify; and one run of S-base with 140 tracks.

#include "Qualification/ProvenanceKeys.hpp"
#include "Qualification/QualifyRunSupport.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Runner/QualificationTranscripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace corvane::test::read_only_promotion {
namespace {

using namespace qualify_run;

const json keyUnavailable = {{"reason", "trustedProvenanceKeyUnavailable"}};

bool earnedByACase(const json& r) {
    return r["reason"] == "requiredOperationNotSatisfied" || r["reason"] == "requiredCombinationNotQualified" ||
           r["reason"] == "requiredCaseFailed";
}

// The decision printed on standard output; its exit status follows "promotable".
json decisionOf(const RunOutcome& outcome) {
    EXPECT_EQ(outcome.err, "");
    auto decision = json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(decision.is_discarded()) << outcome.out.substr(0, 200);
    if (decision.is_discarded()) return json::object();
    EXPECT_EQ(outcome.status, decision["promotable"] == true ? 0 : 1);
    return decision;
}

class ReadOnlyPromotion : public ::testing::Test {
  protected:
    static inline std::unique_ptr<QualifyHarness> shared;
    static inline fs::path sceneFile;
    static inline std::optional<std::pair<fs::path, RunOutcome>> plain;
    static inline std::optional<std::pair<fs::path, RunOutcome>> governed;

    static void SetUpTestSuite() {
        shared = std::make_unique<QualifyHarness>();
        sceneFile = shared->scene(drive_serve::savedSBaseWithUserMarkers(shared->home.path()), "s-base.json");
    }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override {
        if (fs::file_size(corvane::testing::harnessBinary()) > executableSizeLimit)
            GTEST_SKIP() << "a harness larger than the executable reader takes cannot qualify itself";
    }

    static std::pair<fs::path, RunOutcome> readOnlyRun(const std::string& name, std::vector<std::string> extra) {
        const auto bundle = shared->home.path() / name;
        std::vector<std::string> args{"--scene",   sceneFile.string(),
                                      "--child-state-out", (shared->home.path() / (name + "-child.json")).string(),
                                      "--qualify", "--out",
                                      (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
                                      "--release-version", "3.18.0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return {bundle, shared->router(args)};
    }

    static const std::pair<fs::path, RunOutcome>& plainRun() {
        if (!plain) plain = readOnlyRun("read-only", {});
        return *plain;
    }
    static const std::pair<fs::path, RunOutcome>& governedRun() {
        if (!governed) {
            const auto waivers = shared->home.path() / "read-only-waivers.json";
            writeAll(waivers, waiversFor(attestationOf(plainRun().first)).dump());
            governed = readOnlyRun("read-only-governed", {"--waivers", waivers.string()});
        }
        return *governed;
    }
};

TEST_F(ReadOnlyPromotion, AnUntouchedReadOnlyBundleEarnsOnlyItsOwnCasesRejections) {
    const auto& [bundle, outcome] = plainRun();
    ASSERT_TRUE(fs::exists(bundle / EvidenceBundleLayout::trustedAttestationName)) << outcome.err;
    const auto a = attestationOf(bundle);
    const auto* rename = caseOf(a, "in-process/tracks.rename");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->status, QualificationStatus::notQualified);
    EXPECT_EQ(rename->evidenceFiles, std::vector<std::string>{"evidence/operation-tracks.rename.json"});
    const auto decision = decisionOf(shared->verifyPromotion(bundle));
    EXPECT_EQ(decision["promotable"], false);
    std::vector<json> others;
    for (const auto& r : decision["rejections"])
        if (!earnedByACase(r)) others.push_back(r);
    EXPECT_EQ(others, std::vector<json>{keyUnavailable});
    // The rows it did not send stand unsatisfied until a governed waiver covers them.
    EXPECT_NE(std::ranges::find(decision["rejections"], json{{"reason", "requiredOperationNotSatisfied"}, {"key", "tracks.rename"}}),
              decision["rejections"].end());
}

// The README's promise: governed waivers cover the mutating rows a read-only run does not drive.
TEST_F(ReadOnlyPromotion, AGovernedReadOnlyRunIsPromotableOnceSigned) {
    const auto& [bundle, outcome] = governedRun();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto a = attestationOf(bundle);
    EXPECT_EQ(a.failed, 0);
    std::size_t undriven = 0;
    for (const auto& c : a.cases) {
        if (!c.deferral || c.deferral->detail != liveMutationNotRunDetail) continue;
        ++undriven;
        EXPECT_EQ(c.status, QualificationStatus::waived) << c.id;
        EXPECT_FALSE(c.operationRequestID) << c.id;
        EXPECT_FALSE(c.readback) << c.id;
    }
    EXPECT_GT(undriven, 0u);
    EXPECT_EQ(caseOf(a, ownAxisKey)->status, QualificationStatus::passed) << caseOf(a, ownAxisKey)->reason.value_or("");

    EXPECT_EQ(decisionOf(shared->verifyPromotion(bundle)),
              (json{{"promotable", false}, {"rejections", json::array({keyUnavailable})}}));

    const auto signer = provenance_keys::KeyPair::make();
    const auto signedCopy = shared->home.path() / "read-only-signed";
    fs::copy(bundle, signedCopy, fs::copy_options::recursive);
    auto signedAttestation = attestationOf(signedCopy);
    ASSERT_TRUE(signedAttestation.provenance);
    signedAttestation.provenanceSignature = provenance_keys::sign(signer, *signedAttestation.provenance);
    writeAll(signedCopy / EvidenceBundleLayout::trustedAttestationName,
             *QualificationRunner::encodeEvidenceValue(signedAttestation));
    const auto verified =
        shared->verifyPromotion(signedCopy, {{trustedPublicKeyVariable, Base64::encode(signer.publicKey)}});
    EXPECT_EQ(decisionOf(verified), (json{{"promotable", true}, {"rejections", json::array()}})) << verified.out.substr(0, 2000);
}

// A larger project reads back larger answers, and the run reads the whole project again and again:
// the raw transcript holds each long payload as its length and digest, so it grows with its frames,
// not with the project, and the bundle still verifies.
TEST_F(ReadOnlyPromotion, ALargerProjectsTranscriptGrowsNoFurtherAndItsBundleVerifies) {
    const auto& [small, smallOutcome] = plainRun();
    ASSERT_TRUE(fs::exists(small / "raw-transcript.json")) << smallOutcome.err;
    json document = drive_serve::savedSBaseWithUserMarkers(shared->home.path());
    // Enough tracks that the session inspection answers past the bound (about 84 KB), few enough that
    // a sanitizer build still answers it well inside the 10-second request limit.
    constexpr int tracks = 140;
    while (document["tracks"].size() < tracks)
        document["tracks"].push_back({{"name", "Track " + std::to_string(document["tracks"].size())}, {"type", "audio"}});
    const auto bundle = shared->home.path() / "read-only-large";
    const auto outcome = shared->router({"--scene", shared->scene(document, "large.json").string(), "--child-state-out",
                                         (shared->home.path() / "large-child.json").string(), "--qualify", "--out",
                                         (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
                                         "--release-version", "3.18.0"});
    ASSERT_TRUE(fs::exists(bundle / EvidenceBundleLayout::trustedAttestationName)) << outcome.err;

    auto artifact = QualificationJSON::decode<RawTranscriptArtifact>(readAll(bundle / "raw-transcript.json"));
    ASSERT_TRUE(artifact);
    auto smallArtifact = QualificationJSON::decode<RawTranscriptArtifact>(readAll(small / "raw-transcript.json"));
    ASSERT_TRUE(smallArtifact);
    // Frame for frame: the same operation's frames in both runs, in order. A payload past the limit is
    // held as a stand-in of its length and digest, which does not grow with the project: the frames
    // the larger run holds as stand-ins together weigh no more per track than a few bytes against the
    // same frames of the small run. A shorter payload is held whole and may carry the project's rows
    // (a track list that read incomplete, say), but never more than the limit, so the transcript is
    // bounded by its frames whatever the project.
    std::map<std::string, std::vector<std::size_t>> smallFrames;
    for (const auto& frame : smallArtifact->frames) smallFrames[frame.operationID].push_back(frame.payload.size());
    std::map<std::string, std::size_t> seen;
    double grown = 0;
    std::size_t matched = 0, bounded = 0;
    for (const auto& frame : artifact->frames) {
        EXPECT_LE(frame.payload.size(), transcriptPayloadLimit) << frame.operationID;
        const bool standIn = frame.payload.find("\"transcript_bounded\"") != std::string::npos;
        if (standIn) {
            ++bounded;
            EXPECT_LE(frame.payload.size(), 1024u) << frame.operationID << ": " << frame.payload.substr(0, 300);
        }
        const auto found = smallFrames.find(frame.operationID);
        if (found == smallFrames.end()) continue;
        const auto nth = seen[frame.operationID]++;
        if (nth >= found->second.size()) continue;
        ++matched;
        if (standIn) grown += static_cast<double>(frame.payload.size()) - static_cast<double>(found->second[nth]);
    }
    EXPECT_GT(matched, smallArtifact->frames.size() / 2) << "the two runs share most of their frames";
    EXPECT_GT(bounded, 0u);
    // Whole, each track added about 1.7 KB to a read-only run's transcript (20 KB to a mutating one's).
    EXPECT_LT(grown / (tracks - 2), 50.0) << bounded << " stand-ins";

    const auto decision = decisionOf(shared->router(
        {"--verify-promotion", "--attestation", (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
         "--release-version", "3.18.0", "--expected-binary-sha256", sha256Hex(readAll(corvane::testing::harnessBinary())),
         "--expected-commit", commit40, "--required-artifacts", "raw-transcript.json,public-transcript.json"}));
    std::vector<json> others;
    for (const auto& r : decision["rejections"])
        if (!earnedByACase(r)) others.push_back(r);
    EXPECT_EQ(others, std::vector<json>{keyUnavailable});
}

} // namespace
} // namespace corvane::test::read_only_promotion
