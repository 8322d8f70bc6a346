// `corvane-harness trusted export-public|verify-public` on hand-made bundles and public directories:
// the option and key refusals, the export's guards that come before and at the private verification,
// and verify-public on a file signed here, against each context and artefact it must match. Every
// key is made in memory at run time and handed only to the one child's environment.

#include "Qualification/HandMadeBundle.hpp"
#include "Qualification/ProvenanceKeys.hpp"
#include "Qualification/PublicEvidenceSupport.hpp"

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"

#include <gtest/gtest.h>

namespace corvane::test::public_evidence_serve {
namespace {

using namespace public_evidence;
using corvane::testing::TempDirectory;
namespace PE = QualificationPublicEvidence;

// The candidate the commands judge: a small executable of the test's, read whatever the harness's size.
const std::filesystem::path& candidate() { return hand_made_bundle::SmallCandidate::shared().path; }
// Taken from the same shared executable as candidate(), so the digest a bundle is built with and
// the file passed as --candidate agree.
const std::string& candidateDigest() { return hand_made_bundle::SmallCandidate::shared().digest; }
const std::string commit = hand_made_bundle::commit;

// A complete, acceptable export command line: the sub-command first, then option and value pairs.
// The tests get their refused variants from it by changing one argument or by passing it through
// without or plus.
std::vector<std::string> exportOptions(const fs::path& publicDirectory, const fs::path& bundle,
                                       const std::string& release = "3.18.0", const std::string& commitText = commit) {
    return {"export-public", "--public-directory", publicDirectory.string(), "--release-version", release,
            "--expected-commit", commitText, "--candidate", candidate().string(), "--bundle", bundle.string()};
}

// The default release, commit and axis are the ones the hand-signed payload carries, so a call
// with only the directory is the accepted case and each row overrides just the value it is about.
std::vector<std::string> verifyOptions(const fs::path& publicDirectory, const std::string& release = "3.18.0",
                                       const std::string& commitText = commit,
                                       const std::string& axis = "desktop/en-US/core/cold/empty") {
    return {"verify-public", "--public-directory", publicDirectory.string(), "--release-version", release,
            "--expected-commit", commitText, "--expected-axis", axis};
}

// Works on its own copy, so the caller's list stays whole for the next row. The option must be
// present and followed by its value, because two elements are erased from where it is found:
// dropping --release-version from the nine verify arguments also drops "3.18.0" and leaves seven.
std::vector<std::string> without(std::vector<std::string> arguments, const std::string& option) {
    const auto at = std::ranges::find(arguments, option);
    arguments.erase(at, at + 2);
    return arguments;
}

// Appends at the very end, which is what lets a row finish on an option with no value after it, or
// repeat an option that already has one.
std::vector<std::string> plus(std::vector<std::string> arguments, std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more);
    return arguments;
}

// The expected reasons trace the order of the checks. Unknown, repeated or valueless options are
// refused first, then a missing or malformed directory, release or commit, then the key together
// with the bundle, candidate or axis, and only after that the files on disk.
TEST(PublicEvidenceServe, OptionAndKeyRefusalsComeBeforeAnyFile) {
    TempDirectory home;
    const auto pair = provenance_keys::KeyPair::make();
    // Each map holds one half of the pair under its own variable, so handing a row the other map
    // tests a child that has a key, but not the one its command reads.
    const Variables signing{{TrustedQualification::signingKeyVariable, Base64::encode(pair.secretKey)}};
    const Variables trusted{{trustedPublicKeyVariable, Base64::encode(pair.publicKey)}};
    const auto publicDirectory = home.path() / "public";
    fs::create_directories(publicDirectory);
    // Left uncreated on purpose: an export row that gets past the option and key checks ends in
    // publicEvidenceRejected, which tells it apart from the rows stopped earlier with
    // signingKeyUnavailable.
    const auto bundle = home.path() / "absent-bundle";
    const auto exporting = exportOptions(publicDirectory, bundle);
    const auto verifying = verifyOptions(publicDirectory);
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        // The only key variables the child sees, since trustedChild strips both from the inherited
        // environment. An empty list therefore means no key at all.
        Variables variables;
        std::string reason;
    };
    // The two bad commits fail for different causes: 39 digits is one short, while 39 digits and a
    // "g" has the right length but is not hexadecimal.
    const std::vector<Row> rows = {
        {"export: verify's option", plus(exporting, {"--expected-axis", "desktop/en-US/core/cold/empty"}), signing,
         "publicEvidenceRejected"},
        {"verify: export's option", plus(verifying, {"--bundle", bundle.string()}), trusted, "publicEvidenceRejected"},
        {"export: a repeated option", plus(exporting, {"--release-version", "3.18.0"}), signing, "publicEvidenceRejected"},
        {"verify: an option without its value", plus(verifying, {"--public-directory"}), trusted, "publicEvidenceRejected"},
        {"export: no options", {"export-public"}, signing, "publicEvidenceArguments"},
        {"export: no public directory", without(exporting, "--public-directory"), signing, "publicEvidenceArguments"},
        {"verify: no release", without(verifying, "--release-version"), trusted, "publicEvidenceArguments"},
        {"verify: a release that does not parse", verifyOptions(publicDirectory, "3.18"), trusted, "publicEvidenceArguments"},
        {"export: no commit", without(exporting, "--expected-commit"), signing, "publicEvidenceArguments"},
        {"export: a commit of 39 digits", exportOptions(publicDirectory, bundle, "3.18.0", std::string(39, 'c')), signing,
         "publicEvidenceArguments"},
        {"verify: a commit with a g", verifyOptions(publicDirectory, "3.18.0", std::string(39, 'c') + "g"), trusted,
         "publicEvidenceArguments"},
        {"export: no bundle", without(exporting, "--bundle"), signing, "signingKeyUnavailable"},
        {"export: no candidate", without(exporting, "--candidate"), signing, "signingKeyUnavailable"},
        {"export: no signing key", exporting, {}, "signingKeyUnavailable"},
        {"export: a signing key that is not Base64", exporting,
         {{TrustedQualification::signingKeyVariable, Base64::encode(pair.secretKey) + " "}}, "signingKeyUnavailable"},
        {"export: a signing key of 31 bytes", exporting,
         {{TrustedQualification::signingKeyVariable, Base64::encode(pair.secretKey.substr(0, 31))}}, "signingKeyUnavailable"},
        {"export: only the public key", exporting, trusted, "signingKeyUnavailable"},
        {"export: a bundle that is not there", exporting, signing, "publicEvidenceRejected"},
        {"verify: no axis", without(verifying, "--expected-axis"), trusted, "trustedPublicKeyUnavailable"},
        {"verify: no public key", verifying, signing, "trustedPublicKeyUnavailable"},
        {"verify: a public key that is not Base64", verifying, {{trustedPublicKeyVariable, "%%%%"}},
         "trustedPublicKeyUnavailable"},
        {"verify: no file to verify", verifying, trusted, "publicEvidenceRejected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = trustedChild(row.arguments, home.path(), row.variables);
        EXPECT_EQ(rejectionReason(outcome), row.reason);
        // No files are passed, so only the two streams are searched. The 31-byte key is looked for
        // separately because its last Base64 group is encoded differently, so its text need not be
        // a prefix of the full key's.
        expectNoKeyText(outcome, {}, {Base64::encode(pair.secretKey), Base64::encode(pair.secretKey.substr(0, 31))});
        // Holds after each row because trustedChild puts its capture files and runtime directory
        // under home, beside this directory and not in it.
        EXPECT_TRUE(fs::is_empty(publicDirectory));
    }
    // Only the exact sub-command names reach the public commands.
    const auto capital = trustedChild({"Export-public", "--public-directory", publicDirectory.string()}, home.path(), signing);
    // Parsing without exceptions turns output that is not JSON into a discarded value, so the
    // comparison fails instead of the test aborting.
    EXPECT_EQ(json::parse(capital.out, nullptr, false), rejectionOnly("invalidArguments", "Expected sign or verify"));
}

// A hand-made bundle signed with a key of the test's, and a public directory apart from it.
struct SignedBundle {
    // Must stay the first member: the bundle and the public directory take their paths from it
    // while the members are initialised in declaration order.
    TempDirectory home;
    provenance_keys::KeyPair signer = provenance_keys::KeyPair::make();
    // Lies under "private" while the public directory is home's other child, so neither contains
    // the other and the overlap guard lets the pair through.
    hand_made_bundle::Bundle bundle{home.path() / "private" / "bundle", candidateDigest()};
    fs::path publicDirectory = home.path() / "public";
    SignedBundle() {
        bundle.attestationFile = EvidenceBundleLayout::trustedAttestationName;
        bundle.write();
        // The signature is set only on the attestation in memory, so writeAttestation has to
        // follow to bring the file on disk up to date.
        bundle.attestation.provenanceSignature = provenance_keys::sign(signer, *bundle.attestation.provenance);
        bundle.writeAttestation();
        layOutPublicDirectory(publicDirectory, candidate(), home.path());
    }
    Variables signing() const { return {{TrustedQualification::signingKeyVariable, Base64::encode(signer.secretKey)}}; }
};

TEST(PublicEvidenceServe, TheExportPublishesNothingForABundleItMayNotProject) {
    SignedBundle served;
    const auto& bundle = served.bundle.dir;
    // Made real so that this row is refused for lying inside the bundle; a missing directory would
    // give the same reason.
    fs::create_directories(bundle / "inner");
    // The link's target is accepted when named directly, as the sibling row shows, so this refusal
    // comes from the path being a link.
    fs::create_directory_symlink(served.publicDirectory, served.home.path() / "link-to-public");
    struct Row {
        const char* name;
        fs::path publicDirectory;
        // Run just before the row's child and not undone afterwards, so a row that edits the
        // bundle has to come after those that need it intact.
        std::function<void()> tamper;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"the bundle itself", bundle, [] {}, "publicPrivateDirectoryOverlap"},
        {"inside the bundle", bundle / "inner", [] {}, "publicPrivateDirectoryOverlap"},
        {"around the bundle", bundle.parent_path(), [] {}, "publicPrivateDirectoryOverlap"},
        {"a link to a sibling", served.home.path() / "link-to-public", [] {}, "publicPrivateDirectoryOverlap"},
        {"missing", served.home.path() / "absent", [] {}, "publicPrivateDirectoryOverlap"},
        // A sibling passes the overlap guard: the hand-made bundle then fails the private verification.
        {"a sibling", served.publicDirectory, [] {}, "privateQualificationRejected"},
        {"a sibling, the manifest edited", served.publicDirectory,
         [&] {
             const auto path = bundle / EvidenceBundleLayout::evidenceManifestName;
             // One added space is enough to change the reason from the previous row's, although
             // the bundle would still fail the private verification: the manifest mismatch is
             // reported ahead of that failure.
             writeFile(path, readFile(path) + " ");
         },
         "publicManifestMismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.tamper();
        // Taken after the tampering so that the row's own edit is not counted as a change. It
        // covers the private bundle as well as the public directory. The child's runtime directory
        // does not disturb it, since only regular files are listed, and the captured streams are
        // removed before trustedChild returns.
        const auto before = filesUnder(served.home.path());
        const auto outcome = trustedChild(exportOptions(row.publicDirectory, bundle), served.home.path(), served.signing());
        EXPECT_EQ(rejectionReason(outcome), row.reason);
        const auto after = filesUnder(served.home.path());
        EXPECT_EQ(after, before);
        expectNoKeyText(outcome, after, {Base64::encode(served.signer.secretKey)});
    }
}

// A public directory whose file was signed here from the hand-made attestation, its failed axis case
// counted as passed so that the projection may be published.
struct PublishedByHand {
    SignedBundle served;
    std::string payloadBytes;
    PublishedByHand() {
        // A copy, so the altered case results go into the payload alone and the bundle's own
        // attestation keeps its failed case.
        auto attestation = served.bundle.attestation;
        for (auto& c : attestation.cases) c.status = QualificationStatus::passed;
        const auto manifest = *EvidenceManifest::decode(served.bundle.files.at(EvidenceBundleLayout::evidenceManifestName));
        std::vector<PE::Artifact> artifacts;
        // The digests are taken from the files as they lie now, so replacing an archive later
        // makes it disagree with the signed payload.
        for (const auto name : PE::artifactNames)
            artifacts.push_back({std::string(name), sha256Hex(readFile(served.publicDirectory / name))});
        const auto payload = PE::makePayload(attestation, *attestation.provenance, manifest, "3.18.0", artifacts);
        EXPECT_TRUE(payload.isWellFormed());
        // Kept as the exact bytes that are signed, because the test compares the command's output
        // with them byte for byte.
        payloadBytes = *PE::encodePayload(payload);
        const auto key = *TrustedQualification::SigningKey::from(served.signer.secretKey);
        writeFile(served.publicDirectory / PE::fileName, *PE::encodeEnvelope(*PE::signPayload(payloadBytes, key)));
    }
    // Takes raw key bytes and encodes them here, so a row can pass another key or a truncated one
    // and still hand over valid Base64.
    Variables trusted(const std::string& publicKey) const { return {{trustedPublicKeyVariable, Base64::encode(publicKey)}}; }
};

TEST(PublicEvidenceServe, VerifyPublicPrintsThePayloadOnlyForTheExpectedReleaseAndItsArtefacts) {
    PublishedByHand published;
    const auto& directory = published.served.publicDirectory;
    const auto& signer = published.served.signer;
    const auto other = provenance_keys::KeyPair::make();
    // Runs before the rows because some of them alter the directory for good. It also shows that
    // the unchanged setup is accepted, so each later refusal is due to what its row changed.
    const auto good = trustedChild(verifyOptions(directory), published.served.home.path(), published.trusted(signer.publicKey));
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(good.out, published.payloadBytes + "\n");

    // Returns the change to be made later, when its row runs. The name and bytes are captured by
    // value because this call's parameters are gone by then; the directory outlives the rows and
    // is held by reference.
    const auto replaced = [&](const char* name, const std::string& bytes) {
        return [&directory, name, bytes] {
            const auto path = directory / name;
            // Read before writing, since writeFile removes the old file and would give the new one
            // its default owner read and write mode. Passing the mode back keeps the executable at
            // 0750, so only the bytes differ.
            auto mode = fs::status(path).permissions();
            writeFile(path, bytes, mode);
        };
    };
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string publicKey;
        std::function<void()> change;
        std::string reason;
    };
    // As long as the real commit and still hexadecimal, so it passes the argument check and is
    // refused in the comparison, which is case-sensitive.
    const std::string upperCommit(commit.size(), 'C');
    // Changes build up from row to row, so the order matters. The archive is still replaced when
    // the executable's row runs, yet the reason becomes publicEvidenceRejected, so the
    // executable's failure is reported first. A 31-byte public key is valid Base64 and is refused
    // later than the "%%%%" of the first test, hence its different reason.
    const std::vector<Row> rows = {
        {"another commit", verifyOptions(directory, "3.18.0", std::string(40, 'd')), signer.publicKey, [] {},
         "publicEvidenceContextMismatch"},
        {"the commit in upper case", verifyOptions(directory, "3.18.0", upperCommit), signer.publicKey, [] {},
         "publicEvidenceContextMismatch"},
        {"the release with a leading v", verifyOptions(directory, "v3.18.0"), signer.publicKey, [] {},
         "publicEvidenceContextMismatch"},
        {"another axis", verifyOptions(directory, "3.18.0", commit, "desktop/ko-KR/core/cold/empty"), signer.publicKey,
         [] {}, "publicEvidenceContextMismatch"},
        {"another key", verifyOptions(directory), other.publicKey, [] {}, "publicEvidenceRejected"},
        {"31 bytes of key", verifyOptions(directory), signer.publicKey.substr(0, 31), [] {}, "publicEvidenceRejected"},
        {"an archive replaced", verifyOptions(directory), signer.publicKey,
         replaced("Corvane-macOS-arm64.tar.gz", "another archive"), "publicArtifactMismatch"},
        {"the executable replaced", verifyOptions(directory), signer.publicKey, replaced("Corvane", "another executable"),
         "publicEvidenceRejected"},
        {"the file given a second link", verifyOptions(directory), signer.publicKey,
         [&] { fs::create_hard_link(directory / PE::fileName, published.served.home.path() / "second-link"); },
         "publicEvidenceRejected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        const auto outcome = trustedChild(row.arguments, published.served.home.path(), published.trusted(row.publicKey));
        // Also requires exit status 1, an empty standard error and exactly one rejection, so a
        // refusal that printed the payload as well would fail here.
        EXPECT_EQ(rejectionReason(outcome), row.reason);
    }
}

} // namespace
} // namespace corvane::test::public_evidence_serve
