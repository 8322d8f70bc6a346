// The bounded, link-free evidence reader on real files, and the containment and presence questions
// asked of a bundle.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// Runs the evidence reader against real files, links, pipes and directories made in a temporary
// bundle. The first two tests judge paths, file types and sizes through `readEvidenceBytes`; the
// third passes a hook that alters the file between its opening checks and the end of the read. The
// last two turn to `containedEvidenceURL`, `readEvidenceFile` and `isArtifactPresent`, which
// decide whether a name belongs to the bundle. Outcomes are mostly folded into one text by
// `readOutcomeText`, so a table row can state a success or a refusal in the same column.
void writeBundleFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file's modification time put in the past, so that a later write is seen whatever the clock's
// granularity.
void ageModificationTime(const fs::path& path) {
    // The two slots are access time and modification time, in that order, each 1,000,000,000
    // seconds after the epoch, which falls in 2001. A write made during the test therefore gets a
    // clearly different modification time, even if it follows the file's creation within one clock
    // tick.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A success gives just the byte count, such as "<read 2 bytes>", so a comparison through this text
// does not prove the content. Tests that care about the bytes compare the result itself.
std::string readOutcomeText(const std::expected<std::string, QualificationError>& result) {
    if (result) return "<read " + std::to_string(result->size()) + " bytes>";
    return result.error().description();
}

// `root` is built from `temp.path()`, so `temp` has to stay declared before it: members are
// initialised in declaration order. The directory is made in `SetUp`, before each test body runs.
struct EvidenceReader : ::testing::Test {
    TempDirectory temp;
    fs::path root = temp.path() / "bundle";
    void SetUp() override { fs::create_directories(root); }
};

// Builds one bundle holding a sample of each kind of entry, then reads it by many paths. The
// expected texts show the stages of a read: the path's form, the root, the directories on the way,
// the opening of the file, and last its type and link count.
TEST_F(EvidenceReader, RefusalsOfPathsAndFiles) {
    writeBundleFile(root / "a.json", "{}");
    writeBundleFile(root / "sub" / "b.json", "{\"b\":1}");
    writeBundleFile(temp.path() / "outside.json", "{}");
    fs::create_symlink(root / "sub", root / "linked-dir");
    fs::create_symlink(root / "a.json", root / "linked.json");
    writeBundleFile(root / "twice.json", "{}");
    // A second hard link raises the file's link count to 2. Both names are ordinary regular files
    // to the eye, yet the table expects `twice.json` to be refused.
    ASSERT_EQ(::link((root / "twice.json").c_str(), (root / "twice-again.json").c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, and none comes here. A reader that
    // opened it in that way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "dir");
    fs::create_symlink(root, temp.path() / "root-link");

    struct Case {
        std::string path;
        fs::path root;
        std::string expected;
    };
    const std::string invalid = "Invalid evidence path";
    const std::vector<Case> cases = {
        {"a//b.json", root, invalid},
        {"./a.json", root, invalid},
        {"a/../b.json", root, invalid},
        {"/etc/x", root, invalid},
        {"", root, invalid},
        {"sub/", root, invalid},
        // The path is judged before anything is opened.
        {"a//b.json", temp.path() / "missing", invalid},
        {"a.json", temp.path() / "root-link", "Unable to open evidence directory"},
        {"a.json", temp.path() / "missing", "Unable to open evidence directory"},
        {"linked-dir/b.json", root, "Unable to open evidence directory component"},
        {"missing/b.json", root, "Unable to open evidence directory component"},
        {"a.json/b.json", root, "Unable to open evidence directory component"},
        {"linked.json", root, "Unable to open evidence file"},
        {"missing.json", root, "Unable to open evidence file"},
        {"twice.json", root, "Evidence path is not a regular file"},
        {"pipe", root, "Evidence path is not a regular file"},
        {"dir", root, "Evidence path is not a regular file"},
        {"a.json", root, "<read 2 bytes>"},
        {"sub/b.json", root, "<read 7 bytes>"},
    };
    for (const auto& c : cases) {
        int hookCalls = 0;
        auto result = readEvidenceBytes(c.path, c.root, evidenceFileSizeLimit, [&](const fs::path&) { ++hookCalls; });
        EXPECT_EQ(readOutcomeText(result), c.expected) << c.path;
        if (!result) {
            // `runnerError()` gives a pointer that is null for other kinds of error, so this has
            // to be an ASSERT: it leaves the test before the next line follows the pointer.
            ASSERT_NE(result.error().runnerError(), nullptr) << c.path;
            EXPECT_EQ(result.error().runnerError()->kind, RunnerError::Kind::invalidArguments) << c.path;
        }
        // The hook sees only files that passed their opening checks.
        EXPECT_EQ(hookCalls, result ? 1 : 0) << c.path;
    }
    EXPECT_EQ(readEvidenceBytes("sub/b.json", root, evidenceFileSizeLimit), "{\"b\":1}");
}

// The limit is inclusive: a file of exactly `evidenceFileSizeLimit` bytes is read whole, and one
// byte more is refused. The refusal has the same text as for a wrong file type, since size is
// judged with the opening checks.
TEST_F(EvidenceReader, EmptyFilesAndTheSizeLimit) {
    writeBundleFile(root / "empty.json", "");
    writeBundleFile(root / "full.bin", std::string(evidenceFileSizeLimit, 'x'));
    writeBundleFile(root / "over.bin", std::string(evidenceFileSizeLimit + 1, 'x'));

    EXPECT_EQ(readEvidenceBytes("empty.json", root, evidenceFileSizeLimit), "");
    auto full = readEvidenceBytes("full.bin", root, evidenceFileSizeLimit);
    ASSERT_TRUE(full) << full.error().description();
    EXPECT_EQ(full->size(), evidenceFileSizeLimit);
    EXPECT_EQ(readOutcomeText(readEvidenceBytes("over.bin", root, evidenceFileSizeLimit)), "Evidence path is not a regular file");
    // A smaller limit is the caller's own: the same file read whole at a larger one.
    EXPECT_EQ(readOutcomeText(readEvidenceBytes("full.bin", root, 1024)), "Evidence path is not a regular file");
}

TEST_F(EvidenceReader, ChangesBetweenOpeningAndTheEndOfTheReadAreRefused) {
    struct Case {
        const char* name;
        std::size_t size;
        std::function<void(const fs::path&)> change;
        std::string expected;
    };
    // This is the same directory as `root`, spelled out again. Staying inside the temporary
    // directory keeps `other` on the file's own filesystem, which both `rename` and `link`
    // require.
    const fs::path other = temp.path() / "bundle" / "other.bin";
    // Adds one byte. Starting at the limit this gives limit + 1 and the size error; starting at 10
    // it gives 11, still within the limit, so the change itself has to be noticed.
    auto append = [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'y'; };
    const std::vector<Case> cases = {
        {"grown past the limit", evidenceFileSizeLimit, append, "Evidence file exceeds size limit"},
        {"grown within the limit", 10, append, "Evidence path changed during read"},
        {"shrunk", 10, [](const fs::path& path) { fs::resize_file(path, 4); }, "Evidence path changed during read"},
        {"renamed over",
         10,
         [&](const fs::path& path) {
             // The replacement has the same 10 bytes of length as the original, so size alone
             // cannot reveal the swap; the path now leads to a different inode.
             writeBundleFile(other, std::string(10, 'z'));
             fs::rename(other, path);
         },
         "Evidence path changed during read"},
        {"linked a second time",
         10,
         [&](const fs::path& path) { ASSERT_EQ(::link(path.c_str(), other.c_str()), 0); },
         "Evidence path changed during read"},
        {"replaced by a link",
         10,
         [&](const fs::path& path) {
             writeBundleFile(other, std::string(10, 'z'));
             fs::remove(path);
             fs::create_symlink(other, path);
         },
         "Evidence path changed during read"},
        // Same inode, same size, other bytes: only the file's times show it.
        {"rewritten in place",
         10,
         [](const fs::path& path) {
             // Opening with both `in` and `out` keeps the existing content, where `out` alone
             // would truncate the file. The ten Z's then cover the ten x's exactly, leaving size
             // and inode as they were.
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(0);
             file << "ZZZZZZZZZZ";
         },
         "Evidence path changed during read"},
        {"left alone", 10, [](const fs::path&) {}, "<read 10 bytes>"},
    };
    for (const auto& c : cases) {
        // Leftovers of the previous row would spoil the next: `link` fails if `other` exists, and
        // a `file` left as a symbolic link would send the fresh write to its target. Removing a
        // path that does not exist is no error.
        fs::remove(other);
        const fs::path file = root / "evidence" / "file.bin";
        fs::remove(file);
        writeBundleFile(file, std::string(c.size, 'x'));
        ageModificationTime(file);
        std::vector<fs::path> seen;
        // The hook runs after the file has passed its opening checks and before the read is
        // finished, so the change lands inside the window under test.
        auto result = readEvidenceBytes("evidence/file.bin", root, evidenceFileSizeLimit, [&](const fs::path& path) {
            seen.push_back(path);
            c.change(path);
        });
        EXPECT_EQ(readOutcomeText(result), c.expected) << c.name;
        EXPECT_EQ(seen, std::vector<fs::path>{root / "evidence" / "file.bin"}) << c.name;
    }
}

TEST_F(EvidenceReader, ContainmentOfManifestPaths) {
    writeBundleFile(root / "evidence" / "case-manifest.json", "{}");
    writeBundleFile(temp.path() / "outside" / "x.json", "{}");
    fs::create_symlink(temp.path() / "outside", root / "out");
    fs::create_symlink(root / "evidence", root / "alias");
    fs::create_symlink(root, temp.path() / "root-link");

    struct Case {
        std::string path;
        fs::path root;
        std::optional<fs::path> expected;
    };
    // Expected paths start from the canonical root because the system's temporary directory may
    // itself be reached through a link, and the function answers with resolved paths.
    const fs::path resolvedRoot = fs::canonical(root);
    const std::vector<Case> cases = {
        {"Case-Manifest.JSON", root, std::nullopt},
        {"EVIDENCE-MANIFEST.json", root, std::nullopt},
        {"case-manifest.json", root, std::nullopt},
        {"evidence/case-manifest.json", root, resolvedRoot / "evidence" / "case-manifest.json"},
        {"", root, std::nullopt},
        {"/etc/passwd", root, std::nullopt},
        {"evidence/../evidence/case-manifest.json", root, std::nullopt},
        {"out/x.json", root, std::nullopt},
        // A link that stays inside still is a link.
        {"alias/case-manifest.json", root, std::nullopt},
        // A file yet to be written is inside all the same.
        {"evidence/new.json", root, resolvedRoot / "evidence" / "new.json"},
        // The root is resolved first, so a root reached through a link holds its files.
        {"evidence/case-manifest.json", temp.path() / "root-link", resolvedRoot / "evidence" / "case-manifest.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(containedEvidenceURL(c.path, c.root), c.expected) << c.path;

    EXPECT_EQ(readEvidenceFile("evidence/case-manifest.json", root), "{}");
    // Here the refusal names the path as the caller gave it, and the same wording covers a
    // reserved name and a path that leaves through a link.
    EXPECT_EQ(readOutcomeText(readEvidenceFile("Case-Manifest.JSON", root)), "Invalid or unreadable evidence file: Case-Manifest.JSON");
    EXPECT_EQ(readOutcomeText(readEvidenceFile("out/x.json", root)), "Invalid or unreadable evidence file: out/x.json");
}

TEST_F(EvidenceReader, PresenceOfRequiredArtifacts) {
    writeBundleFile(root / "evidence-manifest.json", "{}");
    writeBundleFile(root / "Corvane", "binary");
    writeBundleFile(root / "evidence" / "a.json", "{}");
    writeBundleFile(root / "stray.json", "{}");
    writeBundleFile(temp.path() / "elsewhere.json", "{}");
    fs::create_symlink(root / "evidence" / "a.json", root / "evidence" / "link.json");
    fs::create_directories(root / "evidence" / "dir");
    const std::string absolute = (temp.path() / "elsewhere.json").string();
    // The list stands for the paths a manifest names. Being listed is not enough, as the link, the
    // directory and the missing file show; the absolute path counts as present although it lies
    // outside `root`.
    const std::vector<std::string> manifestPaths = {"evidence/a.json", "evidence/link.json", "evidence/dir",
                                                    "evidence/missing.json", absolute};

    struct Case {
        std::string name;
        bool present;
    };
    const Case cases[] = {
        {"evidence-manifest.json", true}, {"Corvane", true},
        {"evidence/a.json", true},        {absolute, true},
        {"stray.json", false}, // on disk, but nothing names it
        {"evidence/link.json", false},    {"evidence/dir", false},
        {"evidence/missing.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isArtifactPresent(c.name, root, "Corvane", manifestPaths), c.present) << c.name;

    // The manifest's own name needs no entry in `manifestPaths`, but the file still has to exist.
    fs::remove(root / "evidence-manifest.json");
    EXPECT_FALSE(isArtifactPresent("evidence-manifest.json", root, "Corvane", manifestPaths));
}

} // namespace
} // namespace corvane::test
