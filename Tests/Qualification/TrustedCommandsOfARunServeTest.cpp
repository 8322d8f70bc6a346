// The trusted commands on bundles that real `--qualify` runs wrote. One suite, three runs of S-base
// made when first needed: the plain mutating run (its operation cases neither passed nor failed stand
// unwaived), the same run with governed waivers, and the governed run with the application ignoring the mute write (its
// case, passed on S-base, stands unwaived: not State A). Every key is made at run time, handed only
// to the one child that needs it, and looked for in every stream and file afterwards.

#include "Qualification/ProvenanceKeys.hpp"
#include "Qualification/PublicEvidenceSupport.hpp"
#include "Qualification/QualifyRunSupport.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Trusted/PublicEvidenceCommand.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace corvane::test::trusted_commands_of_a_run {
namespace {

using namespace qualify_run;
using public_evidence::expectNoKeyText;
using public_evidence::filesUnder;
using public_evidence::rejectionReason;
using public_evidence::trustedChild;
using public_evidence::Variables;
namespace PE = QualificationPublicEvidence;

// One path plays several parts: the program whose size SetUp checks, the `--candidate` of the
// child commands and the executable given to verifyBundle in-process, so both sides judge the same
// file.
const std::string harness = corvane::testing::harnessBinary();

// `sign` and `verify` take the same options, so only the first word differs. The version string
// must stay equal to the one the read-only run is qualified under and the one decisionText passes.
// The key is not an argument; it reaches the child through its environment.
std::vector<std::string> signOrVerify(const std::string& subCommand, const fs::path& bundle) {
    return {subCommand, "--candidate", harness, "--bundle", bundle.string(), "--release-version", "3.18.0",
            "--expected-commit", commit40};
}

// Names both the public directory to fill and the private bundle with its candidate, because the
// export judges the bundle again before it writes anything.
std::vector<std::string> exportPublic(const fs::path& publicDirectory, const fs::path& bundle) {
    return {"export-public", "--public-directory", publicDirectory.string(), "--release-version", "3.18.0",
            "--expected-commit", commit40, "--candidate", harness, "--bundle", bundle.string()};
}

// Takes neither bundle nor candidate: the published file has to be judged from the public
// directory, the expected release, commit and axis, and the trusted key in the environment.
std::vector<std::string> verifyPublic(const fs::path& publicDirectory) {
    return {"verify-public", "--public-directory", publicDirectory.string(), "--release-version", "3.18.0",
            "--expected-commit", commit40, "--expected-axis", ownAxisKey};
}

// The decision a trusted command prints for `bundle`: the bundle verified with the trusted defaults.
std::string decisionText(const fs::path& bundle, const std::optional<std::string>& trustedKey) {
    // Read from disk at the time of the call, so the answer belongs to the bundle as it stands
    // then, including a signature added in the meantime.
    const auto attestation = attestationOf(bundle);
    auto rejections = BundleVerification::verifyBundle({
        .attestation = attestation,
        .bundle = bundle,
        .executable = harness,
        .expectedBinarySHA256 = std::nullopt,
        .releaseVersion = "3.18.0",
        .expectedCommit = commit40,
        .requiredArtifacts = TrustedQualification::defaultRequiredArtifacts(),
        .requiredOperationIDs = TrustedQualification::allOperationIDs(),
        .beforeRead = {},
        .trustedPublicKey = trustedKey,
    });
    // An ASSERT cannot be used in a function that returns a value, so a failed verification is
    // recorded here and the empty text returned below then fails the caller's comparison too.
    EXPECT_TRUE(rejections.has_value());
    return rejections ? PromotionVerification::promotionResult(*rejections)->stdoutText : "";
}

// Holds one harness for the suite and hands out bundles of real runs. The runs are shared between
// tests, so a test that signs, exports or edits must work on a copyOf() and leave the original as
// the run wrote it.
class TrustedCommandsOfARun : public ::testing::Test {
  protected:
    // Owns the home under which the runs, waiver files and copies lie. It is a pointer so that
    // construction waits for SetUpTestSuite; the static helpers below dereference it and may be
    // called only between that and TearDownTestSuite.
    static inline std::unique_ptr<QualifyHarness> shared;
    static inline fs::path sceneFile;

    // The scene has to be written before baselines can be recorded from it, and both must be done
    // before the first run, since the runs on S-base reuse this one scene file.
    static void SetUpTestSuite() {
        shared = std::make_unique<QualifyHarness>();
        sceneFile = shared->scene(drive_serve::savedSBaseWithUserMarkers(shared->home.path()), "s-base.json");
        shared->recordBaselines(sceneFile);
    }
    static void TearDownTestSuite() { shared.reset(); }

    // Skipping here keeps the test body from starting, and as runs are made only from test bodies,
    // no qualification run is spent on a harness that cannot read itself.
    void SetUp() override {
        if (fs::file_size(harness) > executableSizeLimit)
            GTEST_SKIP() << "a harness larger than the executable reader takes cannot qualify itself";
    }

    // Each run is made once, when a test first needs it (ctest runs every test in its own process).
    static fs::path madeOnce(const std::string& name, const std::function<void(const fs::path&)>& make) {
        // The name is also the directory name under the home, so two different runs must never
        // share one.
        const auto bundle = shared->home.path() / name;
        // The attestation file, not the directory, marks a run as made. A run that stopped before
        // writing it leaves the mark absent, is reported by the check below and is tried again on
        // the next call.
        if (!fs::exists(bundle / EvidenceBundleLayout::trustedAttestationName)) make(bundle);
        EXPECT_TRUE(fs::exists(bundle / EvidenceBundleLayout::trustedAttestationName)) << name;
        return bundle;
    }
    // Serves twice: as a bundle that must be refused, and as the source from which waivers()
    // learns which cases need a waiver.
    static fs::path plainRun() {
        return madeOnce("plain", [](const fs::path& bundle) { shared->qualify(sceneFile, bundle); });
    }
    // Depends on the plain run and makes it if it is not there yet. The file is kept, so the
    // governed and the faulted run are given the same waivers.
    static fs::path waivers() {
        const auto file = shared->home.path() / "waivers.json";
        if (!fs::exists(file)) writeAll(file, waiversFor(attestationOf(plainRun())).dump());
        return file;
    }
    // The first call sets off a chain: waivers() needs plainRun(), so two qualification runs
    // happen before this returns. Later calls in the same process only look up the path.
    static fs::path governedRun() {
        return madeOnce("governed", [](const fs::path& bundle) {
            shared->qualify(sceneFile, bundle, {"--waivers", waivers().string()});
        });
    }
    // Uses the waivers drawn from the plain run. Making waivers from this run's own attestation
    // would cover the ignored write as well, and the bundle would no longer be refused for it.
    static fs::path faultedRun() {
        return madeOnce("faulted", [](const fs::path& bundle) {
            json faulted = drive_serve::savedSBaseWithUserMarkers(shared->home.path());
            // The fault goes into a fresh copy of the scene saved under another file name, so the
            // scene the other runs use stays without it.
            faulted["pressFaults"] = {{"ignore", {"track/1/mute"}}};
            shared->qualify(shared->scene(faulted, "s-faulted.json"), bundle, {"--waivers", waivers().string()});
        });
    }

    // `--qualify --require-atlas` without `--mutate-open-project`: no write cycle, so no compensation record.
    static RunOutcome qualifyReadOnly(const fs::path& bundle, const std::vector<std::string>& extra = {}) {
        // The child state goes beside the bundle, not in it: for `read-only-plain` the file is
        // `read-only-plain-child.json` in the home. That keeps it out of the evidence directory,
        // and apart for each run.
        std::vector<std::string> args{"--scene", sceneFile.string(), "--child-state-out",
                                      (bundle.parent_path() / (bundle.filename().string() + "-child.json")).string(),
                                      "--qualify", "--out", (bundle / EvidenceBundleLayout::trustedAttestationName).string(),
                                      "--require-atlas", "--release-version", "3.18.0"};
        // Appended last, which lets a caller add options such as `--waivers` but not take away or
        // replace the ones above.
        args.insert(args.end(), extra.begin(), extra.end());
        return shared->router(args);
    }
    // Cannot borrow waivers(): a run without writes leaves other cases unsatisfied than a mutating
    // one, so the waivers are drawn from a plain read-only run first and kept in a file of their
    // own.
    static fs::path readOnlyGovernedRun() {
        const auto plain = madeOnce("read-only-plain", [](const fs::path& bundle) { qualifyReadOnly(bundle); });
        const auto file = shared->home.path() / "read-only-waivers.json";
        if (!fs::exists(file)) writeAll(file, waiversFor(attestationOf(plain)).dump());
        return madeOnce("read-only-governed", [file](const fs::path& bundle) {
            const auto outcome = qualifyReadOnly(bundle, {"--waivers", file.string()});
            // Checked only when the run is actually made; a later call that finds the bundle there
            // skips it.
            EXPECT_EQ(outcome.err, "");
        });
    }

    const fs::path& home() const { return shared->home.path(); }

    // The trusted child with the run's editions table and the row's keys.
    static public_evidence::Outcome trusted(const std::vector<std::string>& arguments, Variables variables = {}) {
        // `variables` is a copy, so the caller's list keeps only its keys and can be passed to
        // several commands. `at` throws if the harness has no manifest path, rather than letting
        // the child run with none.
        variables.emplace_back("CORVANE_MANIFEST_PATH", shared->variables.at("CORVANE_MANIFEST_PATH"));
        return trustedChild(arguments, shared->home.path(), variables);
    }

    // The bundle sits one level down, at `copies/<name>/bundle`, so a test can take a snapshot of
    // its parent and also catch anything written next to the bundle.
    fs::path copyOf(const fs::path& run, const std::string& name) const {
        const auto copy = home() / "copies" / name / "bundle";
        // Clears the whole `<name>` directory, the public directory included. For one name, copyOf
        // must therefore come before publicDirectoryFor, or the laid-out archives are lost.
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy.parent_path());
        fs::copy(run, copy, fs::copy_options::recursive);
        return copy;
    }

    // With the name given to copyOf, the directory becomes a sibling of the bundle, and one
    // snapshot of their parent covers private and public files together.
    fs::path publicDirectoryFor(const std::string& name) const {
        const auto directory = home() / "copies" / name / "public";
        public_evidence::layOutPublicDirectory(directory, harness, home());
        return directory;
    }
};

// Both bundles get a good signing key, so the refusals can come only from the decision about the
// bundle. `sign` answers with that full decision, `export-public` with a single reason, and
// neither may change a byte on disk.
TEST_F(TrustedCommandsOfARun, ABundleThatMayNotBePromotedIsNeitherSignedNorExported) {
    const auto pair = provenance_keys::KeyPair::make();
    const auto key = Base64::encode(pair.secretKey);
    const Variables signing{{TrustedQualification::signingKeyVariable, key}};
    // The list is built before the first pass, so both runs, and the waivers the faulted one
    // needs, are made before anything is checked.
    for (const auto& [name, run] : {std::pair{"plain", plainRun()}, std::pair{"faulted", faultedRun()}}) {
        SCOPED_TRACE(name);
        const auto bundle = copyOf(run, std::string("refused-") + name);
        const auto publicDirectory = publicDirectoryFor(std::string("refused-") + name);
        // Taken after the public directory is laid out; otherwise its archives would look like
        // files the commands had added.
        const auto before = filesUnder(bundle.parent_path());

        const auto signedOutcome = trusted(signOrVerify("sign", bundle), signing);
        EXPECT_EQ(signedOutcome.status, 1);
        EXPECT_EQ(signedOutcome.err, "");
        // Compared as text, not as parsed JSON, so order and layout must match too. No trusted key
        // is passed, because a bundle about to be signed has no signature to check.
        EXPECT_EQ(signedOutcome.out, decisionText(bundle, std::nullopt));
        const auto decision = json::parse(signedOutcome.out, nullptr, false);
        EXPECT_EQ(decision["promotable"], false);

        const auto exported = trusted(exportPublic(publicDirectory, bundle), signing);
        EXPECT_EQ(rejectionReason(exported), "privateQualificationRejected");
        // One snapshot after both commands is enough: a change made by either would make it differ
        // from `before`.
        const auto after = filesUnder(bundle.parent_path());
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(publicDirectory / PE::fileName));
        expectNoKeyText(signedOutcome, after, {key});
        expectNoKeyText(exported, after, {key});
    }
    // The faulted run: the write the application ignored is the case that keeps it from State A.
    const auto faulted = json::parse(trusted(signOrVerify("sign", copyOf(faultedRun(), "faulted-again")), signing).out, nullptr, false);
    // Looks for this one rejection among however many there are, matching the whole object, so an
    // extra field in it would count as a mismatch.
    EXPECT_NE(std::ranges::find(faulted["rejections"], json{{"reason", "requiredOperationNotSatisfied"}, {"key", "tracks.mute"}}),
              faulted["rejections"].end())
        << faulted.dump();
}

// The steps build on each other and cannot be reordered freely: verify and export need the
// signature, verify-public needs the export, and the edits that spoil files come last because
// nothing restores them.
TEST_F(TrustedCommandsOfARun, AGovernedRunIsSignedVerifiedAndPublishedWithOnlyHashedIdentifiers) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto secretText = Base64::encode(signer.secretKey);
    const auto publicText = Base64::encode(signer.publicKey);
    const Variables signing{{TrustedQualification::signingKeyVariable, secretText}};
    const Variables trustedKey{{trustedPublicKeyVariable, publicText}};
    const auto bundle = copyOf(governedRun(), "governed");
    const auto publicDirectory = publicDirectoryFor("governed");
    // Must be read before `sign` rewrites the file; it is the reference for showing that only the
    // signature was added.
    const auto unsignedAttestation = attestationOf(bundle);
    const auto promotable = json{{"promotable", true}, {"rejections", json::array()}};

    // sign: the provenance record signed, the attestation otherwise as it was.
    const auto signedOutcome = trusted(signOrVerify("sign", bundle), signing);
    // Stops the test on failure, since the later steps all need a signed bundle. The message is
    // cut at 3000 characters because a refusal can list many rejections.
    ASSERT_EQ(signedOutcome.status, 0) << signedOutcome.out.substr(0, 3000);
    EXPECT_EQ(signedOutcome.err, "");
    // Parsing with exceptions off turns malformed output into a discarded value, which equals
    // nothing, so bad output fails the comparison instead of throwing.
    EXPECT_EQ(json::parse(signedOutcome.out, nullptr, false), promotable);
    const auto signedAttestation = attestationOf(bundle);
    ASSERT_TRUE(signedAttestation.provenanceSignature);
    EXPECT_EQ(signedAttestation.provenanceSignature->algorithm, "ed25519");
    // The key id is the digest of the raw public key bytes, not of their Base64 text.
    EXPECT_EQ(signedAttestation.provenanceSignature->keyID, sha256Hex(signer.publicKey));
    // An Ed25519 signature is 64 bytes. Text that does not decode becomes an empty string of size
    // 0 and fails the same check.
    EXPECT_EQ(Base64::decode(signedAttestation.provenanceSignature->value).value_or("").size(), 64u);
    // Dropping the signature from a copy and comparing the rest in one go covers all the compared
    // fields, without listing them here.
    auto withoutSignature = signedAttestation;
    withoutSignature.provenanceSignature.reset();
    EXPECT_EQ(withoutSignature, unsignedAttestation);
    EXPECT_FALSE(public_evidence::readFile(bundle / EvidenceBundleLayout::trustedAttestationName).ends_with("\n"));

    // verify with the trusted key, without one, and the promotion command with it.
    EXPECT_EQ(json::parse(trusted(signOrVerify("verify", bundle), trustedKey).out, nullptr, false), promotable);
    // The signature is there, but without a trusted key it proves nothing. That this is the only
    // rejection also shows the bundle passes the other checks.
    EXPECT_EQ(json::parse(trusted(signOrVerify("verify", bundle)).out, nullptr, false),
              (json{{"promotable", false}, {"rejections", json::array({{{"reason", "trustedProvenanceKeyUnavailable"}}})}}));
    const auto promotion = shared->verifyPromotion(bundle, {{trustedPublicKeyVariable, publicText}});
    EXPECT_EQ(promotion.status, 0) << promotion.out.substr(0, 2000);
    EXPECT_EQ(json::parse(promotion.out, nullptr, false), promotable);
    // Signing again is refused even with the same key, so a signature in place is not replaced.
    EXPECT_EQ(rejectionReason(trusted(signOrVerify("sign", bundle), signing)), "provenanceAlreadySigned");

    // export-public: one 0600 file of one link, nothing temporary left.
    const auto exported = trusted(exportPublic(publicDirectory, bundle), signing);
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(exported.out, "Exported qualification-public.json\n");
    EXPECT_EQ(exported.err, "");
    const auto published = publicDirectory / PE::fileName;
    // `struct` is needed because `stat` is also the name of the function called below.
    struct stat status {};
    ASSERT_EQ(::stat(published.c_str(), &status), 0);
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode must be
    // exactly 0600 and not merely end in those permissions.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);
    for (const auto& entry : fs::directory_iterator(publicDirectory))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".qualification-public-")) << entry.path();
    // Kept for two later uses: to decode the payload, and to show that the second export left the
    // file alone byte for byte.
    const auto fileBytes = public_evidence::readFile(published);

    // verify-public prints the payload the file carries.
    const auto verified = trusted(verifyPublic(publicDirectory), trustedKey);
    ASSERT_EQ(verified.status, 0) << verified.out;
    EXPECT_EQ(verified.err, "");
    // The file carries its payload as Base64 inside JSON. Comparing the decoded bytes with the
    // output, plus one newline, shows that the payload is printed as stored and not serialised
    // again.
    const auto payloadBytes = *Base64::decode(json::parse(fileBytes)["payload"].get<std::string>());
    EXPECT_EQ(verified.out, payloadBytes + "\n");
    const auto payload = json::parse(payloadBytes);
    EXPECT_EQ(payload["binarySHA256"], signedAttestation.binarySHA256);
    EXPECT_EQ(payload["total"], signedAttestation.total);
    EXPECT_EQ(payload["failed"], 0);
    EXPECT_EQ(payload["runIDHash"], sha256Hex(signedAttestation.provenance->runID));

    // Case ids, waiver ids, evidence paths and the run id appear only as their digests.
    const auto manifest = *EvidenceManifest::decode(public_evidence::readFile(bundle / EvidenceBundleLayout::evidenceManifestName));
    // Case ids and paths are searched for with their JSON quotes, as `"tracks.mute"`, so a short
    // id that happens to be part of a longer word does not count. The run id and waiver texts are
    // searched for bare.
    std::vector<std::string> privateTexts{signedAttestation.provenance->runID};
    for (const auto& c : signedAttestation.cases) privateTexts.push_back("\"" + c.id + "\"");
    for (const auto& w : signedAttestation.waivers) privateTexts.push_back(w.userImpact);
    for (const auto& e : manifest.files) privateTexts.push_back("\"" + e.path + "\"");
    for (const auto& text : privateTexts) {
        EXPECT_EQ(verified.out.find(text), std::string::npos) << text;
        EXPECT_EQ(payloadBytes.find(text), std::string::npos) << text;
    }
    // The search above shows the plain ids are absent; this shows their digests are present.
    // Together they rule out a payload that hides an id simply by leaving the case out.
    std::set<std::string> caseDigests;
    for (const auto& c : payload["cases"]) caseDigests.insert(c["caseIDHash"]);
    for (const auto& c : signedAttestation.cases) EXPECT_TRUE(caseDigests.contains(sha256Hex(c.id))) << c.id;
    std::set<std::string> pathDigests;
    for (const auto& e : payload["evidence"]) pathDigests.insert(e["pathHash"]);
    for (const auto& e : manifest.files) EXPECT_TRUE(pathDigests.contains(sha256Hex(e.path))) << e.path;

    // A second export leaves the first file as it was.
    EXPECT_EQ(rejectionReason(trusted(exportPublic(publicDirectory, bundle), signing)), "publicEvidenceRejected");
    EXPECT_EQ(public_evidence::readFile(published), fileBytes);
    for (const auto& entry : fs::directory_iterator(publicDirectory))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".qualification-public-")) << entry.path();

    // No key text anywhere it could have gone.
    auto files = filesUnder(bundle.parent_path());
    for (const auto& outcome : {signedOutcome, exported, verified}) expectNoKeyText(outcome, files, {secretText});

    // An artefact replaced after the export, then the executable.
    const auto arm = publicDirectory / "Corvane-macOS-arm64.tar.gz";
    // The bytes of the other archive plus one more, so the file is there under its usual name but
    // no longer has the content that was recorded.
    public_evidence::writeFile(arm, public_evidence::readFile(publicDirectory / "Corvane-macOS-universal.tar.gz") + "x");
    EXPECT_EQ(rejectionReason(trusted(verifyPublic(publicDirectory), trustedKey)), "publicArtifactMismatch");
    // The replacement keeps its execute permission. The arm archive is still altered at this
    // point, yet the answer changes, so the executable's failure takes precedence over the
    // mismatch.
    public_evidence::writeFile(publicDirectory / "Corvane", "#!/bin/sh\n", fs::perms::owner_all);
    EXPECT_EQ(rejectionReason(trusted(verifyPublic(publicDirectory), trustedKey)), "publicEvidenceRejected");

    // A provenance field changed after signing breaks the signature.
    auto edited = signedAttestation;
    edited.provenance->runID = "1F8FAD5B-D9CB-469F-A165-70867728950E";
    writeAll(bundle / EvidenceBundleLayout::trustedAttestationName, *QualificationJSON::encodeEvidence(edited));
    EXPECT_EQ(json::parse(trusted(signOrVerify("verify", bundle), trustedKey).out, nullptr, false),
              (json{{"promotable", false}, {"rejections", json::array({{{"reason", "provenanceSignatureInvalid"}}})}}));
}

// The README's promise for a read-only run: with governed waivers for the rows it did not send, its
// bundle (whose compensation file holds no record, as it made no write cycle) is signed, verifies with
// the key, and `--verify-promotion` with the key finds it promotable.
TEST_F(TrustedCommandsOfARun, AGovernedReadOnlyRunIsSignedVerifiedAndPromotable) {
    // Follows the same path as the mutating run, sign, verify, then promotion, but first confirms
    // that the run really wrote nothing.
    const auto signer = provenance_keys::KeyPair::make();
    const Variables signing{{TrustedQualification::signingKeyVariable, Base64::encode(signer.secretKey)}};
    const auto publicText = Base64::encode(signer.publicKey);
    const auto bundle = copyOf(readOnlyGovernedRun(), "read-only-governed");
    const auto promotable = json{{"promotable", true}, {"rejections", json::array()}};
    const auto a = attestationOf(bundle);
    // These checks are the premise of the test: no failed case, no case with a restore, and a
    // compensation file that is present with an empty list. Without them a promotable answer would
    // say nothing about read-only runs.
    EXPECT_EQ(a.failed, 0);
    for (const auto& c : a.cases) EXPECT_NE(c.status, QualificationStatus::failed) << c.id << ": " << c.reason.value_or("");
    EXPECT_TRUE(std::ranges::none_of(a.cases, [](const QualificationCase& c) { return c.restore.has_value(); }));
    const auto compensation = json::parse(readAll(bundle / "mutation-restore-compensation.json"), nullptr, false);
    EXPECT_EQ(compensation["records"], json::array());

    const auto signedOutcome = trusted(signOrVerify("sign", bundle), signing);
    ASSERT_EQ(signedOutcome.status, 0) << signedOutcome.out.substr(0, 3000);
    EXPECT_EQ(json::parse(signedOutcome.out, nullptr, false), promotable);
    // Read back from disk, because the printed decision alone does not show that the signature was
    // stored.
    EXPECT_TRUE(attestationOf(bundle).provenanceSignature);
    const auto verified = trusted(signOrVerify("verify", bundle), {{trustedPublicKeyVariable, publicText}});
    EXPECT_EQ(json::parse(verified.out, nullptr, false), promotable) << verified.out.substr(0, 2000);
    const auto promotion = shared->verifyPromotion(bundle, {{trustedPublicKeyVariable, publicText}});
    EXPECT_EQ(promotion.status, 0) << promotion.out.substr(0, 2000);
    EXPECT_EQ(json::parse(promotion.out, nullptr, false), promotable);
}

// Calls the export in this process instead of through the child, as the only way to pass in a
// runner that changes files at a chosen moment.
TEST_F(TrustedCommandsOfARun, AnArtefactChangedWhileTheExportChecksItIsNeverPublished) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto bundle = copyOf(governedRun(), "changed-while-checked");
    ASSERT_EQ(trusted(signOrVerify("sign", bundle), {{TrustedQualification::signingKeyVariable, Base64::encode(signer.secretKey)}})
                  .status,
              0);
    // Read after signing, so the export is given the signed attestation and the manifest bytes
    // that belong to it.
    const auto attestation = attestationOf(bundle);
    const auto manifestBytes = public_evidence::readFile(bundle / EvidenceBundleLayout::evidenceManifestName);
    const auto key = *TrustedQualification::SigningKey::from(signer.secretKey);
    const auto other = home() / "copies" / "other.tar.gz";
    // A well-formed archive whose bytes differ from the laid-out one, so its row can fail only
    // because the file changed during the check, not because the new one is bad.
    public_evidence::buildArchives(harness, {{other, json::array({public_evidence::executableMember(), public_evidence::member("NOTICE")})}},
                                   home());
    // The real check; while the second archive is being checked, `change` alters what was read before.
    struct Row {
        const char* name;
        // Called by the runner below with the row's own public directory, once, after the second
        // process has finished.
        std::function<void(const fs::path& publicDirectory)> change;
        std::optional<std::string> reason; // none: the export fails with an error (publicEvidenceRejected)
        bool published;
    };
    // The first row is the control: with the same runner and no change the export succeeds, so the
    // failures in the other rows are due to their change.
    const std::vector<Row> rows = {
        {"nothing changed", [](const fs::path&) {}, std::nullopt, true},
        {"the universal archive replaced by another good one",
         [&](const fs::path& d) { public_evidence::writeFile(d / "Corvane-macOS-universal.tar.gz", public_evidence::readFile(other)); },
         "publicArtifactsChanged", false},
        {"the executable replaced",
         [](const fs::path& d) { public_evidence::writeFile(d / "Corvane", "#!/bin/sh\n", fs::perms::owner_all); }, std::nullopt,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Laid out afresh for each row, since a row may publish a file or replace an artefact. The
        // signed bundle is shared, as the changes touch only the public directory.
        const auto publicDirectory = publicDirectoryFor(std::string("changed-") + row.name);
        int calls = 0;
        auto runner = [&](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t limit,
                          double deadline) {
            auto result = BoundedProcessRunner::run(executable, arguments, limit, deadline);
            // The first call leaves `calls` at 1 and changes nothing; the second makes it 2 and
            // applies the change before the result goes back, while the export still has to
            // finish.
            if (++calls == 2) row.change(publicDirectory);
            return result;
        };
        const auto answer = TrustedQualification::exportPublicTrusted(attestation, manifestBytes, harness, bundle, publicDirectory,
                                                                      "3.18.0", commit40, key, runner);
        // Guards the test itself: with fewer than two calls the change would never have been made
        // and the row would prove nothing.
        EXPECT_EQ(calls, 2);
        // Three outcomes are told apart: published, refused with a reason as an ordinary answer,
        // and failed with an error. `published` has to be tested first, because the successful row
        // has no reason either.
        if (row.published) {
            ASSERT_TRUE(answer.has_value()) << answer.error().description();
            EXPECT_EQ(answer->stdoutText, "Exported qualification-public.json\n");
        } else if (row.reason) {
            ASSERT_TRUE(answer.has_value()) << answer.error().description();
            EXPECT_EQ(json::parse(answer->stdoutText, nullptr, false), public_evidence::rejectionOnly(*row.reason));
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), PE::invalid());
        }
        // Checked on disk in each row, so a file left behind by a refused export is caught
        // whatever the answer said.
        EXPECT_EQ(fs::exists(publicDirectory / PE::fileName), row.published);
    }
}

} // namespace
} // namespace corvane::test::trusted_commands_of_a_run
