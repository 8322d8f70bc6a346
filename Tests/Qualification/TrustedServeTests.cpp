// `corvane-harness trusted ...` end to end: the argument and key refusals, `sign` on a bundle that
// may not be promoted and on one already signed, and `verify` with and without a trusted key. Every
// key is made in memory at run time and handed only to the one child's environment; the child's
// streams and the bundle's files must never hold its text.

#include "Qualification/HandMadeBundle.hpp"
#include "Qualification/ProvenanceKeys.hpp"

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test::trusted_serve {
namespace {

using corvane::testing::TempDirectory;
using nlohmann::json;
using namespace hand_made_bundle;

// A file that cannot be opened reads as an empty string, so a missing stream file looks like a
// child that printed nothing; the exit status has to tell the two apart.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    // Stays -1 for a child that did not exit normally, a value no exit status can have.
    int status = -1;
    std::string out;
    std::string err;
};

using Variables = std::vector<std::pair<std::string, std::string>>;

// The harness's trusted verb with `arguments`; neither key variable unless `variables` names it.
Outcome trusted(const std::vector<std::string>& arguments, const std::filesystem::path& home, const Variables& variables = {}) {
    const std::string binary = corvane::testing::harnessBinary();
    // Files instead of pipes, so the child cannot block on a full pipe while the parent waits.
    // They have fixed names in `home`, so two calls must not share a home at the same time.
    auto outPath = home / ".stdout", errPath = home / ".stderr";
    std::vector<std::string> environment;
    // Key variables inherited from the surrounding environment are dropped, or a row such as `no
    // signing key` would depend on the machine. The `=` makes the match exact, so a longer name
    // with the same start is kept.
    for (auto& entry : corvane::testing::harnessEnvironment(home))
        if (!entry.starts_with(std::string(TrustedQualification::signingKeyVariable) + "=") &&
            !entry.starts_with(std::string(trustedPublicKeyVariable) + "="))
            environment.push_back(entry);
    // Added after the filter, which would otherwise remove the very keys the test hands over.
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    // The pointers lead into the strings of `environment`, so that vector must not grow or change
    // between here and execve. The same holds for `argv` and `all`.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{binary, "trusted"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // All strings and pointer arrays are ready before the fork, which leaves the child nothing to
    // do but open, redirect and exec.
    pid_t pid = ::fork();
    // If execve fails, the child leaves with 127 through `_exit`, so it never returns into the
    // test program. The tests expect 0 or 1, so this shows up as a failure.
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Waiting comes before reading, so the streams are complete when they are loaded below.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto outcome = Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
    // Removed after each call, so the output of one child is not left lying in the home beside a
    // bundle the next one works on.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return outcome;
}

// The candidate the commands judge: a small executable of the test's, read whatever the harness's size.
const std::filesystem::path& candidate() { return hand_made_bundle::SmallCandidate::shared().path; }
// The bundle is sealed with this digest while the commands receive the path; both come from the
// same shared candidate, so they agree.
const std::string& candidateDigest() { return hand_made_bundle::SmallCandidate::shared().digest; }

// The default commit is the hand-made bundle's own. Only the rows about malformed commits pass
// another text.
std::vector<std::string> options(const std::string& subCommand, const std::filesystem::path& bundle,
                                 const std::string& commitText = commit) {
    return {subCommand, "--candidate", candidate().string(), "--bundle", bundle.string(), "--release-version", "3.18.0",
            "--expected-commit", commitText};
}

// Builds the complete decision, so comparing with it also proves there is no second rejection.
// Without `actual` the field is left out, not set to null: `signingKeyUnavailable` gives an object
// with `reason` alone.
json rejectionOnly(const std::string& reason, const std::optional<std::string>& actual = std::nullopt) {
    json rejection = {{"reason", reason}};
    if (actual) rejection["actual"] = *actual;
    return {{"promotable", false}, {"rejections", json::array({rejection})}};
}

// Every file under `dir`, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    // Keyed by relative path, so two snapshots are equal only if the same files hold the same
    // bytes. Directories are not recorded, so an added empty one goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), dir).string()] = readFile(entry.path());
    return files;
}

// The key texts must not be empty, since an empty string is found at position 0 of any text. On
// failure the message shows a position and a path, not the key itself.
void expectNoKeyText(const Outcome& outcome, const std::map<std::string, std::string>& files,
                     const std::vector<std::string>& keyTexts) {
    for (const auto& text : keyTexts) {
        EXPECT_EQ(outcome.out.find(text), std::string::npos);
        EXPECT_EQ(outcome.err.find(text), std::string::npos);
        for (const auto& [path, bytes] : files) EXPECT_EQ(bytes.find(text), std::string::npos) << path;
    }
}

// The hand-made bundle under the attestation name the trusted commands read, sealed for the candidate.
struct TrustedBundle {
    // Declared before `bundle`, whose initialiser needs its path. Members are destroyed in reverse
    // order, so the directory also outlives the bundle object.
    TempDirectory home;
    Bundle bundle{home.path() / "bundle", candidateDigest()};
    TrustedBundle() {
        // The name has to be set before `write`, or the attestation would land under a name the
        // trusted commands do not read.
        bundle.attestationFile = EvidenceBundleLayout::trustedAttestationName;
        bundle.write();
    }

    // The decision's reasons but those the hand-made bundle earns for the cases it lacks.
    std::vector<json> reasons(const Outcome& outcome) const {
        // Besides filtering, this checks the form of the answer: nothing on the error stream and
        // output that parses.
        EXPECT_EQ(outcome.err, "");
        auto decision = json::parse(outcome.out, nullptr, false);
        EXPECT_FALSE(decision.is_discarded()) << outcome.out;
        // Judged on the unfiltered list. A decision whose only rejections are the ones filtered
        // out below returns an empty vector here, yet its status must be 1.
        EXPECT_EQ(outcome.status, decision["rejections"].empty() ? 0 : 1);
        std::vector<json> out;
        for (const auto& r : decision["rejections"])
            if (r["reason"] != "requiredOperationNotSatisfied" && r["reason"] != "requiredCombinationNotQualified" &&
                r["reason"] != "requiredCaseFailed")
                out.push_back(r);
        return out;
    }
};

// The bundle path in these rows does not exist, so a command that got as far as the bundle would
// answer with the directory error. Any other reason shows it stopped earlier.
TEST(TrustedServe, ArgumentAndKeyRefusalsAreSingleRejections) {
    TempDirectory home;
    const auto pair = provenance_keys::KeyPair::make();
    const auto key = Base64::encode(pair.secretKey);
    // Encoded afresh from 31 bytes, so the text is still well-formed Base64 and only the length is
    // wrong.
    const auto shortKey = Base64::encode(pair.secretKey.substr(0, 31));
    const auto absent = home.path() / "absent";
    // Has the right length of 40 with one character that is not a hex digit, which separates this
    // check from the length check in the row with 39 digits.
    const std::string g40 = std::string(39, 'a') + "g";
    const std::string expected = "Expected sign or verify";
    const Variables signing{{TrustedQualification::signingKeyVariable, key}};
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Variables variables;
        json expected;
    };
    // Takes the arguments by value, so each row extends its own list. The addition goes at the
    // end, after a complete set of options, so the extra one is the only thing wrong.
    auto withOption = [&](std::vector<std::string> arguments, std::vector<std::string> extra) {
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    // The rows follow the order in which a command checks: sub-command, options, signing key, then
    // the bundle. The `sign` rows about arguments carry a good key, so their refusal cannot be put
    // down to a missing one.
    const std::vector<Case> cases = {
        {"no sub-command", {}, signing, rejectionOnly("invalidArguments", expected)},
        {"a capital Sign", options("Sign", absent), signing, rejectionOnly("invalidArguments", expected)},
        {"an unknown sub-command", options("publish", absent), signing, rejectionOnly("invalidArguments", expected)},
        {"no options", {"sign"}, signing, rejectionOnly("invalidArguments", "Missing required option: --candidate")},
        {"no commit",
         {"verify", "--candidate", candidate().string(), "--bundle", absent.string(), "--release-version", "3.18.0"},
         {},
         rejectionOnly("invalidArguments", "Missing required option: --expected-commit")},
        {"a commit with a g", options("sign", absent, g40), signing,
         rejectionOnly("invalidArguments", "Invalid value for --expected-commit: " + g40)},
        {"a commit of 39 digits", options("verify", absent, std::string(39, 'a')), {},
         rejectionOnly("invalidArguments", "Invalid value for --expected-commit: " + std::string(39, 'a'))},
        {"an option of the other commands", withOption(options("sign", absent), {"--out", "x"}), signing,
         rejectionOnly("invalidArguments", "Unknown option: --out")},
        {"a repeated option", withOption(options("sign", absent), {"--bundle", "x"}), signing,
         rejectionOnly("invalidArguments", "Duplicate option: --bundle")},
        {"no signing key", options("sign", absent), {}, rejectionOnly("signingKeyUnavailable")},
        {"a key that is not Base64", options("sign", absent), {{TrustedQualification::signingKeyVariable, key + "\n"}},
         rejectionOnly("invalidSigningKey")},
        // Built before the attestation is read: a bundle that is not there is never reached.
        {"a key of 31 bytes", options("sign", absent), {{TrustedQualification::signingKeyVariable, shortKey}},
         rejectionOnly("invalidSigningKey")},
        {"a good key, no bundle", options("sign", absent), signing,
         rejectionOnly("signerFailure", "Unable to open evidence directory")},
        {"verify, no bundle", options("verify", absent), {}, rejectionOnly("verifierFailure", "Unable to open evidence directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = trusted(c.arguments, home.path(), c.variables);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "");
        // Pins the layout, which parsing would ignore: indented output that closes the list and
        // the object and ends in one newline.
        EXPECT_TRUE(outcome.out.ends_with("]\n}\n")) << outcome.out;
        EXPECT_EQ(json::parse(outcome.out, nullptr, false), c.expected) << outcome.out;
        expectNoKeyText(outcome, {}, {key, shortKey});
    }
    // None of the commands may create the bundle directory they were pointed at.
    EXPECT_FALSE(std::filesystem::exists(absent));
}

// The expected decision is computed in this process with the same inputs, then compared with the
// child's text. The snapshots around the call show that a refused `sign` leaves the bundle as it
// was.
TEST(TrustedServe, SignAnswersTheDecisionOfABundleThatMayNotBePromotedAndWritesNothing) {
    TrustedBundle served;
    const auto pair = provenance_keys::KeyPair::make();
    const auto key = Base64::encode(pair.secretKey);
    const auto before = snapshot(served.bundle.dir);

    auto outcome = trusted(options("sign", served.bundle.dir), served.home.path(),
                           {{TrustedQualification::signingKeyVariable, key}});

    // The first verification's decision, as `verifyBundle` gives it for the trusted defaults.
    auto rejections = BundleVerification::verifyBundle({
        .attestation = served.bundle.attestation,
        .bundle = served.bundle.dir,
        .executable = candidate(),
        .expectedBinarySHA256 = std::nullopt,
        .releaseVersion = "3.18.0",
        .expectedCommit = commit,
        .requiredArtifacts = TrustedQualification::defaultRequiredArtifacts(),
        .requiredOperationIDs = TrustedQualification::allOperationIDs(),
        .beforeRead = {},
        .trustedPublicKey = std::nullopt,
    });
    ASSERT_TRUE(rejections.has_value());
    // The premise of the test: if the bundle had no rejections, `sign` would go on to write a
    // signature and there would be no refusal to compare.
    ASSERT_FALSE(rejections->empty());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, PromotionVerification::promotionResult(*rejections)->stdoutText);
    // What the bundle lacks besides the cases: the atlas the trusted commands require.
    EXPECT_EQ(served.reasons(outcome),
              (std::vector<json>{{{"reason", "missingArtifact"}, {"name", "evidence/atlas-drift-diff.json"}},
                                 {{"reason", "evidenceBindingMismatch"}, {"actual", "required atlas case binding"}}}));
    // Reused for the key search below, so the files searched are the ones the child left behind.
    const auto after = snapshot(served.bundle.dir);
    EXPECT_EQ(after, before);
    expectNoKeyText(outcome, after, {key});
}

// Shows the order of checks by making two things wrong at once, a signature in place and a missing
// manifest, and expecting only the first to be reported.
TEST(TrustedServe, AnAttestationAlreadySignedIsRefusedBeforeAnyBundleCheck) {
    TrustedBundle served;
    const auto signer = provenance_keys::KeyPair::make();
    served.bundle.attestation.provenanceSignature = provenance_keys::sign(signer, *served.bundle.attestation.provenance);
    // The constructor already wrote the unsigned attestation, so the signed one has to be written
    // again for the child to see it.
    served.bundle.writeAttestation();
    // A bundle that would fail every check: its evidence manifest is gone.
    std::filesystem::remove(served.bundle.dir / EvidenceBundleLayout::evidenceManifestName);
    // Taken after the manifest is removed, so its absence is part of the expected state.
    const auto before = snapshot(served.bundle.dir);
    const auto key = Base64::encode(signer.secretKey);

    auto outcome = trusted(options("sign", served.bundle.dir), served.home.path(),
                           {{TrustedQualification::signingKeyVariable, key}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(json::parse(outcome.out, nullptr, false), rejectionOnly("provenanceAlreadySigned"));
    EXPECT_EQ(snapshot(served.bundle.dir), before);
    expectNoKeyText(outcome, before, {key});
}

// Covers the pairings of signature and key. A key that cannot be used, whether absent, undecodable
// or too short, counts as unavailable; a usable key that does not match the signature makes it
// invalid.
TEST(TrustedServe, VerifyTrustsASignatureOnlyThroughTheTrustedKey) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto other = provenance_keys::KeyPair::make();
    const Variables trustedKey{{trustedPublicKeyVariable, Base64::encode(signer.publicKey)}};
    const json invalid = {{"reason", "provenanceSignatureInvalid"}};
    const json unavailable = {{"reason", "trustedProvenanceKeyUnavailable"}};
    struct Case {
        const char* name;
        bool sign;
        // Applied after signing, so an edit here changes what the signature covers without
        // renewing it.
        std::function<void(ReleaseQualificationAttestation&)> edit;
        Variables variables;
        std::vector<json> expected;
    };
    // In the last row both signature and key are missing, and only the key is reported: a missing
    // signature is named only once there is a key to check it with.
    const std::vector<Case> cases = {
        {"genuine, the trusted key", true, [](auto&) {}, trustedKey, {}},
        {"genuine, no key", true, [](auto&) {}, {}, {unavailable}},
        {"genuine, a key text that is not Base64", true, [](auto&) {}, {{trustedPublicKeyVariable, "%%%%"}}, {unavailable}},
        {"genuine, another key", true, [](auto&) {}, {{trustedPublicKeyVariable, Base64::encode(other.publicKey)}}, {invalid}},
        {"genuine, 31 bytes of key", true, [](auto&) {},
         {{trustedPublicKeyVariable, Base64::encode(signer.publicKey.substr(0, 31))}}, {unavailable}},
        {"the run id changed after signing", true,
         [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; }, trustedKey, {invalid}},
        {"unsigned, the trusted key", false, [](auto&) {}, trustedKey, {{{"reason", "provenanceSignatureMissing"}}}},
        {"unsigned, no key", false, [](auto&) {}, {}, {unavailable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bundle for each row, so a signature or an edited run id does not carry over to the
        // next.
        TrustedBundle served;
        auto& attestation = served.bundle.attestation;
        // Must stay before the edit. Signing afterwards would cover the changed run id, and the
        // row that expects an invalid signature would find a genuine one.
        if (c.sign) attestation.provenanceSignature = provenance_keys::sign(signer, *attestation.provenance);
        c.edit(attestation);
        served.bundle.writeAttestation();
        auto outcome = trusted(options("verify", served.bundle.dir), served.home.path(), c.variables);
        auto reasons = served.reasons(outcome);
        // Sets aside the two reasons the bundle earns for its missing atlas, leaving only what
        // concerns the signature and the key.
        std::vector<json> provenance;
        for (const auto& r : reasons)
            if (r["reason"] != "missingArtifact" && r["reason"] != "evidenceBindingMismatch") provenance.push_back(r);
        EXPECT_EQ(provenance, c.expected);
        // Holds even for the genuine signature with the right key, because the bundle still lacks
        // the atlas and cases. The status therefore cannot tell the rows apart; the filtered list
        // does.
        EXPECT_EQ(outcome.status, 1);
    }
}

} // namespace
} // namespace corvane::test::trusted_serve
