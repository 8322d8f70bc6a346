// The executable snapshot, the evidence encoders' bytes and the atomic evidence write.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileWriter.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"
#include "Platform/Files/UserDirectories.hpp"
#include "Qualification/QualificationSamples.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// Covers three ways in which qualification data reaches the disk: the private copy of an
// executable, the exact bytes of the evidence encoders, and the atomic replacement of an evidence
// file. The helpers look at the result from outside, through content, permission bits and
// directory listings, so leftovers show up as well as wrong output. Snapshots are made by
// `snapshotExecutable` and given back through `removeSnapshot`, which takes the copy's path and
// clears its directory too. A file that cannot be opened reads here as an empty text, so a test
// that relies on content must also rule out emptiness.
std::string snapshotFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// `lstat` describes a link itself and not its target. The mask drops the file type bits and keeps
// the permission bits with setuid, setgid and sticky, so a stray special bit would also break a
// comparison with 0700 or 0500.
mode_t snapshotModeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<fs::path> directoryEntriesOf(const fs::path& directory) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory)) entries.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted to allow comparison with a
    // fixed list.
    std::ranges::sort(entries);
    return entries;
}

TEST(ExecutableSnapshot, AnExecutableIsCopiedIntoAPrivateDirectory) {
    // A small executable of the test's own: a sanitizer build's harness (ASan's is about 370 MB)
    // outgrows the executable limit, whose refusal the next test shows.
    TempDirectory made;
    const fs::path harness = made.path() / "Corvane";
    std::ofstream(harness, std::ios::binary) << "#!/bin/sh\n# an executable made for the test\nexit 0\n";
    fs::permissions(harness, fs::perms::owner_all, fs::perm_options::replace);
    const auto original = snapshotFileBytes(harness);
    // Guards the digest comparison below: two unreadable files would both give an empty text and
    // so compare equal.
    ASSERT_FALSE(original.empty());
    // The call without a second argument is expected to place its copies directly below this
    // directory, which the loop checks through the parent of each snapshot's own directory.
    auto temporary = platform::UserDirectories().privateTemporary();
    ASSERT_TRUE(temporary) << temporary.error().message();

    auto first = QualificationRunner::snapshotExecutable(harness);
    ASSERT_TRUE(first) << first.error().description();
    auto second = QualificationRunner::snapshotExecutable(harness);
    ASSERT_TRUE(second) << second.error().description();

    for (const auto& snapshot : {*first, *second}) {
        const auto directory = snapshot.parent_path();
        EXPECT_EQ(directory.parent_path(), *temporary);
        const auto name = directory.filename().string();
        const std::string prefix = "qualification-executable-snapshot-";
        ASSERT_TRUE(name.starts_with(prefix)) << name;
        const auto uuid = name.substr(prefix.size());
        EXPECT_TRUE(isUUIDText(uuid)) << name;
        // `isUUIDText` alone does not settle the case of the letters, so lower-case hexadecimal
        // digits are ruled out separately.
        EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << name; // the upper-case form
        EXPECT_EQ(snapshot.filename(), harness.filename());
        EXPECT_EQ(snapshotModeOf(directory), 0700u);
        // 0500 lets the owner read and run the copy but not write to it, and gives group and
        // others nothing. The directory keeps 0700 so that its owner can still create and remove
        // entries.
        EXPECT_EQ(snapshotModeOf(snapshot), 0500u);
        EXPECT_EQ(directoryEntriesOf(directory), std::vector<fs::path>{harness.filename()});
        EXPECT_EQ(sha256Hex(snapshotFileBytes(snapshot)), sha256Hex(original));
    }
    // Two snapshots never share a directory, so neither can overwrite the other.
    EXPECT_NE(first->parent_path(), second->parent_path());

    // Removing the first snapshot must take its whole directory and leave the second one
    // untouched.
    QualificationRunner::removeSnapshot(*first);
    EXPECT_FALSE(fs::exists(first->parent_path()));
    EXPECT_TRUE(fs::exists(*second));
    QualificationRunner::removeSnapshot(*second);
    EXPECT_FALSE(fs::exists(second->parent_path()));
    // Removing again fails quietly.
    QualificationRunner::removeSnapshot(*second);
}

// Passes the directory for snapshots explicitly, so the test can list it after each refusal. An
// empty listing shows that a failed attempt leaves neither a partial copy nor the directory meant
// to hold it.
TEST(ExecutableSnapshot, RefusalsLeaveNothingBehind) {
    TempDirectory temp;
    const auto snapshots = temp.path() / "snapshots";
    fs::create_directories(snapshots);
    const auto oversized = temp.path() / "oversized";
    {
        // The stream is a temporary that closes at the end of this statement, so the byte is on
        // file before `resize_file` sets the final length.
        std::ofstream(oversized, std::ios::binary).put('x');
    }
    fs::resize_file(oversized, executableSizeLimit + 1); // sparse: nothing of it is written
    const auto atLimit = temp.path() / "at-limit";
    {
        std::ofstream(atLimit, std::ios::binary).put('x');
    }
    // The result is an 'x' followed by 1023 zero bytes. The link row and the row without a
    // temporary directory both start from this file.
    fs::resize_file(atLimit, 1024);
    fs::create_symlink(atLimit, temp.path() / "link");

    struct Case {
        const char* name;
        fs::path executable;
        fs::path temporary;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one byte past the limit", oversized, snapshots, "Evidence path is not a regular file"},
        {"a link", temp.path() / "link", snapshots, "Unable to open evidence file"},
        {"missing", temp.path() / "missing", snapshots, "Unable to open evidence file"},
        // Missing parents are not created.
        {"no temporary directory", atLimit, temp.path() / "absent" / "deeper", ""},
    };
    for (const auto& c : cases) {
        auto snapshot = QualificationRunner::snapshotExecutable(c.executable, c.temporary);
        ASSERT_FALSE(snapshot) << c.name;
        // An empty `expected` means that the refusal matters but its wording is not compared.
        if (!c.expected.empty()) {
            EXPECT_EQ(snapshot.error().description(), c.expected) << c.name;
        }
        EXPECT_EQ(directoryEntriesOf(snapshots), std::vector<fs::path>{}) << c.name;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "absent"));

    // The same file is accepted once it is named directly and the directory exists, so the two
    // refusals above came from the link and the absent directory, not from the file.
    auto made = QualificationRunner::snapshotExecutable(atLimit, snapshots);
    ASSERT_TRUE(made) << made.error().description();
    EXPECT_EQ(snapshotFileBytes(*made), snapshotFileBytes(atLimit));
}

TEST(EvidenceEncoders, RecordsWriteTheirEvidenceBytes) {
    // The pre-state is itself JSON held as a string, so its quotes are escaped in the output while
    // the slash stays bare. The `std::nullopt` is the staging mutation: an absent value leaves its
    // key out altogether instead of writing null.
    QualificationMutationRestoreRecord record{"tracks.rename", "{\"name\":\"A/B\"}", "m", "r", "s", "rr", std::nullopt, "sr"};
    const std::string expected = "{\n"
                                 "  \"mutation\" : \"m\",\n"
                                 "  \"operation_id\" : \"tracks.rename\",\n"
                                 "  \"pre_state\" : \"{\\\"name\\\":\\\"A/B\\\"}\",\n"
                                 "  \"readback\" : \"r\",\n"
                                 "  \"restore\" : \"s\",\n"
                                 "  \"restore_readback\" : \"rr\",\n"
                                 "  \"staging_readback\" : \"sr\"\n"
                                 "}";
    EXPECT_EQ(QualificationRunner::encodeMutationRestoreRecord(record), expected);
    // The record's digest is the SHA-256 of exactly these encoded bytes, so any change of layout
    // or key order in the encoder changes the digest as well. Setting the optional field below
    // adds a member and must change it too.
    EXPECT_EQ(mutationRestoreRecordDigest(record), sha256Hex(expected));
    auto changed = record;
    changed.stagingMutation = "sm";
    EXPECT_NE(mutationRestoreRecordDigest(changed), mutationRestoreRecordDigest(record));

    // The records of the model write the bytes their golden files hold.
    EXPECT_EQ(QualificationRunner::encodeCaseEvidence(fullEvidence()), goldenBytes("evidence-full.json"));
    EXPECT_EQ(QualificationRunner::encodeCaseEvidence(bareEvidence()), goldenBytes("evidence-bare.json"));
    EXPECT_EQ(QualificationRunner::encodeCaseManifest(QualificationCaseManifest{caseManifestSchema, digestA, {bareCase()}}),
              goldenBytes("manifest.json"));
    EXPECT_EQ(QualificationRunner::encodeWaivers({validWaiver(), validWaiver("x")}), goldenBytes("waivers.json"));
    EXPECT_EQ(QualificationRunner::encodeEvidenceValue(signedAttestation()), goldenBytes("attestation-signed.json"));
    EXPECT_EQ(QualificationRunner::encodeReadbackArtifact({"logic://tracks", "7", "{\"a\":\"/b\"}"}),
              "{\n  \"payload\" : \"{\\\"a\\\":\\\"/b\\\"}\",\n  \"request_id\" : \"7\",\n  \"source\" : \"logic://tracks\"\n}");
}

TEST(EvidenceFileWriting, TheFileIsReplacedWholeOrNotAtAll) {
    TempDirectory temp;
    const auto file = temp.path() / "evidence" / "case.json";
    fs::create_directories(file.parent_path());

    ASSERT_TRUE(writeEvidenceFileAtomically(file, "first"));
    EXPECT_EQ(snapshotFileBytes(file), "first");
    // An empty text is a valid content and must fully replace "first"; it is neither refused nor
    // treated as nothing to do.
    ASSERT_TRUE(writeEvidenceFileAtomically(file, ""));
    EXPECT_EQ(snapshotFileBytes(file), "");
    ASSERT_TRUE(writeEvidenceFileAtomically(file, "second"));
    EXPECT_EQ(snapshotFileBytes(file), "second");
    // After three writes the listing holds the target alone, so the atomic write leaves no
    // temporary file beside it.
    EXPECT_EQ(directoryEntriesOf(file.parent_path()), std::vector<fs::path>{"case.json"});

    // A directory in the way: the write fails and leaves the directory and no temporary file.
    const auto blocked = temp.path() / "evidence" / "blocked.json";
    // The inner directory makes the obstacle non-empty, and a file cannot be renamed over a
    // directory. Checking `inside` afterwards shows that the failed write did not clear the way by
    // deleting it.
    fs::create_directories(blocked / "inside");
    auto refused = writeEvidenceFileAtomically(blocked, "bytes");
    ASSERT_FALSE(refused);
    // A failed write carries no runner error, so a caller must not follow this pointer without
    // testing it first.
    EXPECT_EQ(refused.error().runnerError(), nullptr);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(directoryEntriesOf(file.parent_path()), (std::vector<fs::path>{"blocked.json", "case.json"}));

    // Parent directories are the caller's to create: the write fails when they are absent and does
    // not make them.
    EXPECT_FALSE(writeEvidenceFileAtomically(temp.path() / "missing" / "case.json", "bytes"));
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

} // namespace
} // namespace corvane::test
