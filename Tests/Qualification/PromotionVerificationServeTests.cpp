// `corvane-harness router --verify-promotion ...` end to end: the option refusals and the bounded
// reader's texts on standard error, the full decision on a directory that holds nothing but an
// attestation, and a hand-made bundle judged with and without a trusted key that the test makes in
// memory and hands only to the child's environment.

#include "Qualification/HandMadeBundle.hpp"
#include "Qualification/ProvenanceKeys.hpp"

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test::promotion_verification_serve {
namespace {

using corvane::testing::TempDirectory;
using nlohmann::json;
using namespace hand_made_bundle;

// A file that cannot be opened reads as an empty string, with no error raised here, so a child
// that never created its output files looks like one that printed nothing. Binary mode keeps the
// bytes exact for the text comparisons below.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    // Stays -1 for a child that did not exit normally, a value no expectation of 0 or 1 can match.
    int status = -1;
    std::string out;
    std::string err;
};

// The router with `arguments`; the trusted key variable only as `trustedKey` gives it.
Outcome verifyPromotion(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                        const std::optional<std::string>& trustedKey = std::nullopt) {
    const std::string binary = corvane::testing::harnessBinary();
    // Both names are fixed, so a second call with the same home overwrites the first call's
    // output. The returned Outcome holds its own copy of the texts, which keeps earlier results
    // valid.
    auto outPath = home / ".stdout", errPath = home / ".stderr";
    std::vector<std::string> environment;
    // Any trusted key inherited from the surrounding environment is dropped first; left in, it
    // would change which provenance rejections the child reports. The "=" in the prefix limits the
    // match to that exact variable name.
    for (auto& entry : corvane::testing::harnessEnvironment(home))
        if (!entry.starts_with(std::string(trustedPublicKeyVariable) + "=")) environment.push_back(entry);
    // An absent key and an empty one are different inputs: nullopt leaves the variable out, while
    // an empty string still sets it to nothing.
    if (trustedKey) environment.push_back(std::string(trustedPublicKeyVariable) + "=" + *trustedKey);
    // The executable the verification judges is a small one of the test's, not the (maybe sanitized) harness.
    environment.push_back(candidateExecutableEntry(SmallCandidate::shared().path));
    // These pointers borrow the buffers of the strings in the environment vector, so nothing may
    // be added to that vector from here on. execve needs the closing null pointer.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{binary, "router", "--verify-promotion"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The output goes to files and not to pipes, so the parent can simply wait: a long decision
    // cannot fill a pipe that nobody is draining.
    pid_t pid = ::fork();
    // If execve fails, the child leaves with 127 through _exit, which skips the exit handlers and
    // stream buffers it copied from the test process.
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
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

// The digest belongs to the same shared candidate whose path verifyPromotion puts in the child's
// environment, so by default the expected digest and the judged executable agree.
const std::string& candidateDigest() { return SmallCandidate::shared().digest; }

// The commit text is passed on unchecked, which lets a test hand over a malformed one. The router
// subcommand and the verb itself are added by verifyPromotion.
std::vector<std::string> options(const std::filesystem::path& attestation, const std::string& commitText,
                                 const std::string& expectedBinary = candidateDigest()) {
    return {"--attestation", attestation.string(), "--release-version", "3.18.0", "--expected-binary-sha256", expectedBinary,
            "--expected-commit", commitText};
}

TEST(PromotionVerificationServe, OptionsAndUnreadableAttestationsFailOnStandardError) {
    TempDirectory home;
    const std::string failed = "Qualification failed: ";
    const auto link = home.path() / "link.json";
    const auto big = home.path() / "big.json";
    writeBytes(home.path() / "real.json", "{}");
    std::filesystem::create_symlink(home.path() / "real.json", link);
    {
        // The inner block closes the stream, so all the bytes are in the file before a child opens
        // it. The size is one byte over 16 MiB: 16 * 1,048,576 + 1 = 16,777,217.
        std::ofstream out(big, std::ios::binary);
        out << std::string(16'777'217, ' ');
    }
    // Each bad commit breaks one rule alone: this one has the right length, 39 + 1 = 40, but ends
    // in a letter that is not hexadecimal; the next is all hexadecimal but one character short.
    const std::string g40 = std::string(39, 'a') + "g";
    const std::string hex39(39, 'a');
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The rows also pin which complaint wins. A missing commit is reported although the binary
    // digest is just "x", and a bad commit is reported although a.json is never created here. The
    // link points at the same real.json that the last row opens, so the link itself is what gets
    // refused. The absent file is paired with a commit of 64 upper-case letters, which must pass
    // the option check for the file error to appear.
    const std::vector<Case> cases = {
        {{}, failed + "Missing required option: --attestation\n"},
        {{"--attestation", "a.json", "--release-version", "3.18.0", "--expected-binary-sha256", "x"},
         failed + "Missing required option: --expected-commit\n"},
        {options("a.json", g40), failed + "Invalid value for --expected-commit: " + g40 + "\n"},
        {options("a.json", hex39), failed + "Invalid value for --expected-commit: " + hex39 + "\n"},
        {options(link, std::string(40, 'a')), failed + "Unable to open evidence file\n"},
        {options(big, std::string(40, 'a')), failed + "Evidence path is not a regular file\n"},
        {options(home.path() / "absent.json", std::string(64, 'A')), failed + "Unable to open evidence file\n"},
        {options(home.path() / "real.json", std::string(40, 'a')), failed + "the required key \"schema\" is missing\n"},
    };
    for (const auto& c : cases) {
        auto outcome = verifyPromotion(c.arguments, home.path());
        const auto shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.status, 1) << shown;
        EXPECT_EQ(outcome.out, "") << shown;
        EXPECT_EQ(outcome.err, c.err) << shown;
    }
}

// Comparing two JSON objects ignores the order in which members were added but not their number,
// so a rejection carrying an extra or a missing member does not equal the one built here.
json rejection(std::initializer_list<std::pair<const char*, std::string>> members) {
    json out = json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
}

TEST(PromotionVerificationServe, ADirectoryHoldingOnlyAnAttestationEarnsEveryReasonInOrder) {
    TempDirectory home;
    // The same text goes into the attestation and the option, so no commit mismatch joins the
    // expected list.
    const std::string commitText = std::string(64, 'A');
    ReleaseQualificationAttestation attestation;
    attestation.serverVersion = "3.18.0";
    attestation.commitSHA = commitText;
    // Three different digests are in play: zeros claimed by the attestation, ones expected on the
    // command line, and the candidate's real one. That is how the two binarySHAMismatch entries
    // can be told apart.
    attestation.binarySHA256 = std::string(64, '0');
    const auto path = home.path() / "bundle" / "attestation.json";
    writeBytes(path, *QualificationJSON::encodeEvidence(attestation));

    auto outcome = verifyPromotion(options(path, commitText, std::string(64, '1')), home.path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    json expected = json::array();
    expected.push_back(rejection({{"reason", "binarySHAMismatch"}, {"expected", candidateDigest()}, {"actual", std::string(64, '0')}}));
    expected.push_back(rejection({{"reason", "missingArtifact"}, {"name", "evidence-manifest.json"}}));
    // The set sorts the identifiers, so the operation rejections are expected in sorted order and
    // not in the registry's order.
    std::set<std::string> operations;
    for (const auto& spec : OperationRegistry::specs()) operations.insert(std::string(rawValue(spec.id)));
    // A change in the number of registered operations stops the test here, before the long
    // comparison. With 135 of them the full list has 2 + 135 + 2 + 4 = 143 rejections.
    ASSERT_EQ(operations.size(), 135u);
    for (const auto& id : operations) expected.push_back(rejection({{"reason", "requiredOperationNotSatisfied"}, {"key", id}}));
    expected.push_back(rejection({{"reason", "requiredCombinationNotQualified"}, {"key", "desktop/en-US/core/cold/empty"}}));
    expected.push_back(rejection({{"reason", "requiredCombinationNotQualified"}, {"key", "desktop/ko-KR/core/cold/empty"}}));
    // Here the candidate's digest is the actual value, set against the command line's; in the
    // first entry it was the expected value, set against the attestation's.
    expected.push_back(rejection({{"reason", "binarySHAMismatch"}, {"expected", std::string(64, '1')}, {"actual", candidateDigest()}}));
    expected.push_back(rejection({{"reason", "evidenceBindingMismatch"}, {"actual", "evidence manifest digest, schema, or binary"}}));
    // No signature was set and no key is given, and both are reported. The hand-made bundle, which
    // does carry a provenance record, is expected to earn just the missing key in the same
    // situation.
    expected.push_back(rejection({{"reason", "provenanceSignatureMissing"}}));
    expected.push_back(rejection({{"reason", "trustedProvenanceKeyUnavailable"}}));
    // With exceptions turned off, bad output gives a discarded value, so the next line can fail
    // with the text the child printed.
    const auto decision = json::parse(outcome.out, nullptr, false);
    ASSERT_FALSE(decision.is_discarded()) << outcome.out;
    EXPECT_EQ(decision["promotable"], false);
    // Array equality covers order and completeness: an additional, absent or moved rejection fails
    // the test.
    EXPECT_EQ(decision["rejections"], expected) << outcome.out.substr(0, 2000);
    EXPECT_TRUE(outcome.out.ends_with("}\n"));
}

// The hand-made bundle sealed for the candidate the verification judges.
struct ServedBundle {
    // The directory must be declared before the bundle, whose initializer uses its path; members
    // are also destroyed in reverse, so the directory outlives the bundle.
    TempDirectory home;
    Bundle bundle{home.path() / "bundle", candidateDigest()};
    ServedBundle() { bundle.write(); }

    Outcome verify(const std::optional<std::string>& trustedKey, std::vector<std::string> extra = {}) {
        auto arguments = options(bundle.attestationPath(), commit);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return verifyPromotion(arguments, home.path(), trustedKey);
    }

    // An empty result does not mean promotable: the three kinds of rejection that come from cases
    // are filtered out, while the exit status is checked against the unfiltered list.
    std::vector<json> reasons(const std::optional<std::string>& trustedKey,
                              std::vector<std::string> extra = {}) {
        auto outcome = verify(trustedKey, std::move(extra));
        EXPECT_EQ(outcome.err, "");
        auto decision = json::parse(outcome.out, nullptr, false);
        EXPECT_FALSE(decision.is_discarded()) << outcome.out;
        EXPECT_EQ(outcome.status, decision["rejections"].empty() ? 0 : 1);
        std::vector<json> out;
        for (const auto& r : decision["rejections"])
            if (r["reason"] != "requiredOperationNotSatisfied" && r["reason"] != "requiredCombinationNotQualified" &&
                r["reason"] != "requiredCaseFailed")
                out.push_back(r);
        return out;
    }
};

TEST(PromotionVerificationServe, AHandMadeBundleThroughTheRouter) {
    ServedBundle served;
    const auto unavailable = rejection({{"reason", "trustedProvenanceKeyUnavailable"}});
    // What the untouched bundle earns without a key besides the cases it lacks: only the missing key.
    EXPECT_EQ(served.reasons(std::nullopt), std::vector<json>{unavailable});
    // Required and well-formed transcripts add nothing; an atlas it does not carry is refused.
    EXPECT_EQ(served.reasons(std::nullopt, {"--required-artifacts", "raw-transcript.json, public-transcript.json"}),
              std::vector<json>{unavailable});
    // Requiring a file the bundle lacks earns two reasons, the missing artifact and the atlas
    // binding, ahead of the missing key.
    EXPECT_EQ(served.reasons(std::nullopt, {"--required-artifacts", "evidence/atlas-drift-diff.json"}),
              (std::vector<json>{rejection({{"reason", "missingArtifact"}, {"name", "evidence/atlas-drift-diff.json"}}),
                                 rejection({{"reason", "evidenceBindingMismatch"}, {"actual", "required atlas case binding"}}),
                                 unavailable}));
    // Another expected commit: the attestation's commit is the actual.
    auto arguments = options(served.bundle.attestationPath(), std::string(40, 'd'));
    // Called directly because ServedBundle::verify fixes the expected commit to the bundle's own.
    auto outcome = verifyPromotion(arguments, served.home.path());
    auto decision = json::parse(outcome.out);
    // The size is unsigned, so subtracting 2 from a shorter list would wrap around to a huge
    // index.
    ASSERT_GE(decision["rejections"].size(), 2u);
    EXPECT_EQ(decision["rejections"][decision["rejections"].size() - 2],
              rejection({{"reason", "releaseCommitMismatch"}, {"expected", std::string(40, 'd')}, {"actual", commit}}));
}

// A key text that is not strict Base64 is a refusal of the command: nothing on standard output.
void expectKeyTextRefused(const Outcome& outcome) {
    // A refused promotion also exits with 1; the empty standard output and the text on standard
    // error are what set this failure apart.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("Qualification failed: ") + undecodableTrustedKeyText + "\n");
}

TEST(PromotionVerificationServe, OnlyASignatureTheTrustedKeyVerifiesPasses) {
    const auto signer = provenance_keys::KeyPair::make();
    const auto other = provenance_keys::KeyPair::make();
    const auto trusted = Base64::encode(signer.publicKey);
    const auto missing = std::vector<json>{rejection({{"reason", "provenanceSignatureMissing"}})};
    const auto invalid = std::vector<json>{rejection({{"reason", "provenanceSignatureInvalid"}})};
    const auto unavailable = std::vector<json>{rejection({{"reason", "trustedProvenanceKeyUnavailable"}})};

    ServedBundle unsigned_;
    // Unsigned: without a key the binding is checked and the missing key refuses it.
    EXPECT_EQ(unsigned_.reasons(std::nullopt), unavailable);
    EXPECT_EQ(unsigned_.reasons(trusted), missing);
    // Texts that do not decode: not Base64, the key with a line break, with the padding dropped.
    for (const auto& text : {std::string("not base64!"), trusted + "\n", trusted.substr(0, trusted.size() - 1)}) {
        SCOPED_TRACE(text);
        expectKeyTextRefused(unsigned_.verify(text));
    }

    // Another run's record signed by the trusted key: a genuine signature over other bytes.
    auto anotherRecord = *ServedBundle().bundle.attestation.provenance;
    // The record was copied out of a temporary bundle, so it outlives that bundle, and changing it
    // leaves the bundles of the rows below alone.
    anotherRecord.runID = "0b5e0d1c-8a4f-4c1e-9d2a-7f6e5d4c3b2a";
    const auto anotherRunsSignature = provenance_keys::sign(signer, anotherRecord);
    struct Case {
        const char* name;
        // Applied after signing, so a change to the record leaves a signature over the old bytes.
        std::function<void(ReleaseQualificationAttestation&)> edit;
        std::optional<std::string> key;
        std::vector<json> expected;
    };
    // Without a key the signature is not judged: a changed run id then earns the missing key, not
    // an invalid signature. Key texts split in two as well. Thirty-one bytes, or an empty text,
    // still lead to a decision that calls the key unavailable, whereas text that does not decode
    // ends the command with no decision.
    const std::vector<Case> cases = {
        {"signed, the trusted key", [](auto&) {}, trusted, {}},
        {"signed, no key", [](auto&) {}, std::nullopt, unavailable},
        {"the run id changed in the record", [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; },
         trusted, invalid},
        {"the run id changed, no key", [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; },
         std::nullopt, unavailable},
        {"another run's signature", [&](auto& a) { a.provenanceSignature = anotherRunsSignature; }, trusted, invalid},
        {"another run's signature, no key", [&](auto& a) { a.provenanceSignature = anotherRunsSignature; }, std::nullopt,
         unavailable},
        {"the key id in upper case",
         [](auto& a) {
             // The cast to unsigned char is required because toupper is undefined for negative
             // values other than EOF.
             for (auto& ch : a.provenanceSignature->keyID) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         },
         trusted, invalid},
        {"another key", [](auto&) {}, Base64::encode(other.publicKey), invalid},
        {"31 bytes of key", [](auto&) {}, Base64::encode(signer.publicKey.substr(0, 31)), unavailable},
        {"an empty key text", [](auto&) {}, std::string(), unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bundle for each row keeps one row's edit from reaching the next.
        ServedBundle served;
        served.bundle.attestation.provenanceSignature = provenance_keys::sign(signer, *served.bundle.attestation.provenance);
        c.edit(served.bundle.attestation);
        // The constructor already wrote the attestation unsigned, so without this second write the
        // child would not see the signature or the edit.
        served.bundle.writeAttestation();
        EXPECT_EQ(served.reasons(c.key), c.expected);
    }
    // A genuine signature with a key text that does not decode is refused as well.
    ServedBundle genuine;
    genuine.bundle.attestation.provenanceSignature = provenance_keys::sign(signer, *genuine.bundle.attestation.provenance);
    genuine.bundle.writeAttestation();
    // Four characters is a valid Base64 length, so it is the alphabet and not the length that
    // makes this text undecodable.
    expectKeyTextRefused(genuine.verify(std::string("%%%%")));
}

} // namespace
} // namespace corvane::test::promotion_verification_serve
