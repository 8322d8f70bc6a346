/*
 * Exercises descriptor-based file access below a home directory against a real temporary tree.
 * Each fixture test gets a fresh home and a sibling directory outside it, and plants links,
 * swapped directories or unsuitable files between calls. The checks look both at the returned
 * error and at the disk, since a refusal must also leave the outside directory untouched. Most
 * calls start from the one home descriptor opened in SetUp; path resolution and the plain file
 * read take full paths instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Support/PlantedFifo.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace SecureFD;
using Kind = FDError::Kind;

// A link where a directory is expected fails to open; the platform reports ELOOP or, on Linux with
// O_DIRECTORY, ENOTDIR.
void expectLinkRefused(const FDError& error, const std::string& component) {
    EXPECT_EQ(error.kind, Kind::componentOpenFailed);
    EXPECT_EQ(error.component, component);
    EXPECT_TRUE(error.error == ELOOP || error.error == ENOTDIR) << error.description();
}

// Owns the temporary tree and the open home descriptor. Tests lend the descriptor out through
// get() and leave it open for later calls.
class SecureFDTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's trees.
        root = fs::temp_directory_path() / ("corvane-securefd-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left; stale files would
        // break the tests that expect a name to be new.
        fs::remove_all(root);
        home = root / "home" / "me";
        outside = root / "outside";
        fs::create_directories(home);
        fs::create_directories(outside);
        auto opened = openHome(home.string());
        // A fatal failure here makes the framework skip the test body, so no test runs with an
        // unopened home descriptor.
        ASSERT_TRUE(opened);
        homeFD = std::move(*opened);
    }
    // remove_all deletes a symbolic link itself and not its target, so planted links need no
    // separate cleanup.
    void TearDown() override { fs::remove_all(root); }

    fs::path root, home, outside;
    UniqueFD homeFD;
};

TEST_F(SecureFDTest, TargetsMustLieStrictlyBelowHome) {
    // The path is normalized before it is split: the "." disappears and "audit/../audit" collapses
    // to one "audit", leaving five components.
    auto below = resolveUnderHome((home / "Library/Logs/./Corvane/audit/../audit/r.log").string(), home.string());
    ASSERT_TRUE(below);
    EXPECT_EQ(below->second, (std::vector<std::string>{"Library", "Logs", "Corvane", "audit", "r.log"}));
    // Home itself is refused because nothing remains below it. "me2" begins with the same letters
    // as "me", so a plain string prefix test would wrongly accept it, and ".." climbs out again
    // after a matching prefix.
    for (auto target : {home.string(), (root / "home" / "me2" / "x").string(), (home / ".." / "other").string(),
                        std::string("relative/x"), outside.string()}) {
        auto refused = resolveUnderHome(target, home.string());
        ASSERT_FALSE(refused) << target;
        EXPECT_EQ(refused.error(), (FDError{Kind::baseNotUnderHome, target, 0}));
    }
}

TEST_F(SecureFDTest, BadComponentsAreRefusedBeforeAnythingIsCreated) {
    // The explicit length 5 keeps the embedded null byte; without it the string would end at
    // "nul", an ordinary name.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string("nul\0x", 5)}) {
        // "fresh" is valid and comes first, so its absence afterwards proves that all components
        // are checked before the first directory is made.
        auto result = openDirectoryChain(homeFD.get(), {"fresh", bad}, 0700);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::badComponent);
        EXPECT_FALSE(fs::exists(home / "fresh"));
    }
    EXPECT_EQ(createExclusiveFile(homeFD.get(), "..", 0600).error().kind, Kind::badComponent);
}

TEST_F(SecureFDTest, ChainIsCreatedAndALinkInItIsNeverFollowed) {
    auto chain = openDirectoryChain(homeFD.get(), {"Library", "Logs", "Corvane"}, 0700);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(fs::is_directory(home / "Library/Logs/Corvane"));
    // Walking again (as a second process would) accepts the existing directories.
    EXPECT_TRUE(openDirectoryChain(homeFD.get(), {"Library", "Logs", "Corvane"}, 0700));

    fs::create_directory_symlink(outside, home / "Library" / "Logs" / "Corvane" / "audit");
    // "deeper" comes after the link on purpose: had the link been followed, the directory would
    // have been created in outside, which is_empty would reveal.
    auto planted = openDirectoryChain(homeFD.get(), {"Library", "Logs", "Corvane", "audit", "deeper"}, 0700);
    ASSERT_FALSE(planted);
    expectLinkRefused(planted.error(), "audit");
    EXPECT_TRUE(fs::is_empty(outside));

    std::ofstream(home / "plainfile") << "x";
    EXPECT_EQ(openDirectoryChain(homeFD.get(), {"plainfile"}, 0700).error(),
              (FDError{Kind::componentOpenFailed, "plainfile", ENOTDIR}));

    // An empty chain still answers with a descriptor of its own, so closing the result does not
    // close the caller's home descriptor.
    auto same = openDirectoryChain(homeFD.get(), {}, 0700);
    ASSERT_TRUE(same);
    EXPECT_NE(same->get(), homeFD.get());
}

TEST_F(SecureFDTest, FilesAreCreatedExclusivelyAndOpenedOnlyWhenSingleLinked) {
    // receipt.log has one link at this point, which is why both opens below succeed. The hard link
    // must be added after them.
    auto created = createExclusiveFile(homeFD.get(), "receipt.log", 0600);
    ASSERT_TRUE(created);
    EXPECT_EQ(::write(created->get(), "line\n", 5), 5);
    EXPECT_EQ(createExclusiveFile(homeFD.get(), "receipt.log", 0600).error(),
              (FDError{Kind::componentOpenFailed, "receipt.log", EEXIST}));
    EXPECT_TRUE(openExistingForAppend(homeFD.get(), "receipt.log"));
    EXPECT_TRUE(openExistingForRead(homeFD.get(), "receipt.log"));

    // A symbolic link planted at the name: never created through, never opened through.
    std::ofstream(outside / "victim") << "keep";
    fs::create_symlink(outside / "victim", home / "link.log");
    // Exclusive creation fails on any existing name, links included, hence EEXIST; opening the
    // existing name without following a link reports ELOOP.
    EXPECT_EQ(createExclusiveFile(homeFD.get(), "link.log", 0600).error(),
              (FDError{Kind::componentOpenFailed, "link.log", EEXIST}));
    EXPECT_EQ(openExistingForAppend(homeFD.get(), "link.log").error(),
              (FDError{Kind::componentOpenFailed, "link.log", ELOOP}));

    // A hard link to a file elsewhere: refused by the link count.
    fs::create_hard_link(home / "receipt.log", outside / "alias");
    // The alias raised the link count of the same file from 1 to 2, so the name that opened
    // earlier is now refused for appending and reading alike.
    EXPECT_EQ(openExistingForAppend(homeFD.get(), "receipt.log").error(), (FDError{Kind::notExclusive, "receipt.log", 0}));
    EXPECT_EQ(openExistingForRead(homeFD.get(), "receipt.log").error().kind, Kind::notExclusive);

    fs::create_directory(home / "adir");
    EXPECT_EQ(openExistingForRead(homeFD.get(), "adir").error().kind, Kind::notRegularFile);
}

TEST_F(SecureFDTest, StagingDirectoryMustBeNew) {
    auto staging = createStagingDirectory(homeFD.get(), ".bundle.tmp-1", 0700);
    ASSERT_TRUE(staging);
    EXPECT_EQ((fs::status(home / ".bundle.tmp-1").permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_EQ(createStagingDirectory(homeFD.get(), ".bundle.tmp-1", 0700).error(),
              (FDError{Kind::componentOpenFailed, ".bundle.tmp-1", EEXIST}));
    std::ofstream(home / ".bundle.tmp-1" / "f") << "x";
    // The second argument is only a label that comes back in the error: "s" is reported, not the
    // directory's name.
    EXPECT_EQ(assertDirectoryEmpty(staging->first.get(), "s").error(), (FDError{Kind::stagingNotEmpty, "s", 0}));
}

TEST_F(SecureFDTest, SwappedDirectoryIsDetectedByIdentity) {
    fs::create_directories(home / "Library/Logs/bundle");
    auto first = openVerifiedDirectoryChain(homeFD.get(), {"Library", "Logs", "bundle"});
    ASSERT_TRUE(first);
    // One identity is recorded per component. The assertion also protects the begin() + 2 further
    // down.
    ASSERT_EQ(first->second.size(), 3u);
    // Swap the bundle directory for another one with the same name.
    fs::rename(home / "Library/Logs/bundle", home / "Library/Logs/old");
    // The old directory still exists under its new name, so the file system cannot give its inode
    // number to the replacement.
    fs::create_directory(home / "Library/Logs/bundle");
    auto swapped = openVerifiedDirectoryChain(homeFD.get(), {"Library", "Logs", "bundle"}, first->second);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), (FDError{Kind::verificationMismatch, "bundle", 0}));
    // Library and Logs still match, but the third component has no recorded identity. A list that
    // is too short is a mismatch and not a partial check.
    auto shortList = std::vector<DirectoryIdentity>(first->second.begin(), first->second.begin() + 2);
    EXPECT_EQ(openVerifiedDirectoryChain(homeFD.get(), {"Library", "Logs", "bundle"}, shortList).error(),
              (FDError{Kind::verificationMismatch, "bundle", 0}));
    // A link swapped in for a directory fails to open.
    fs::remove(home / "Library/Logs/bundle");
    fs::create_directory_symlink(outside, home / "Library/Logs/bundle");
    // No identities are passed here, so the refusal comes from opening the link and not from
    // comparing.
    expectLinkRefused(openVerifiedDirectoryChain(homeFD.get(), {"Library", "Logs", "bundle"}).error(), "bundle");
}

TEST_F(SecureFDTest, TeardownRemovesTheTreeButNeverFollowsLinks) {
    fs::create_directories(home / "stage/sub/deeper");
    std::ofstream(home / "stage/a") << "1";
    std::ofstream(home / "stage/sub/deeper/b") << "2";
    std::ofstream(outside / "precious") << "keep";
    // The link sits inside the tree being removed. Teardown has to delete the link itself for
    // stage to disappear, while the file behind it survives.
    fs::create_directory_symlink(outside, home / "stage/sub/escape");
    ASSERT_TRUE(teardownDirectory(homeFD.get(), "stage"));
    EXPECT_FALSE(fs::exists(home / "stage"));
    EXPECT_TRUE(fs::exists(outside / "precious"));

    std::ofstream(home / "file") << "x";
    EXPECT_EQ(teardownDirectory(homeFD.get(), "file").error(), (FDError{Kind::notDirectory, "file", 0}));
    fs::create_directory_symlink(outside, home / "dirlink");
    // The link leads to a real directory, yet it is judged as a link and refused.
    EXPECT_EQ(teardownDirectory(homeFD.get(), "dirlink").error().kind, Kind::notDirectory);
    // A directory that is already gone counts as a failure with ENOENT, not as a completed
    // teardown.
    EXPECT_EQ(teardownDirectory(homeFD.get(), "missing").error(), (FDError{Kind::teardownFailed, "", ENOENT}));
}

// Whatever stands at the path, the read answers at once: only a regular file (reached through links
// too) gives its content.
TEST_F(SecureFDTest, ReadRegularFileAnswersAtOnceAndOnlyForARegularFile) {
    std::ofstream(outside / "config.json") << "{\"a\": 1}";
    std::ofstream(outside / "empty.json");
    std::ofstream(outside / "cap.json") << std::string(16, 'x');
    fs::create_directories(outside / "directory");
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless read would
    // hang here.
    testing::PlantedFifo fifo(outside / "fifo");
    ASSERT_TRUE(fifo.made());
    fs::create_symlink(outside / "fifo", outside / "link-to-fifo");
    fs::create_symlink(outside / "config.json", outside / "link-to-config");
    fs::create_symlink(outside / "nowhere", outside / "dangling");

    struct Case {
        std::string name;
        std::size_t maximumBytes;
        Result<std::string> expected;
    };
    // The expected error carries the path as it was asked for; for link-to-fifo that is the link's
    // path, not its target's.
    auto refused = [&](Kind kind, const std::string& name, int error = 0) {
        return Result<std::string>(std::unexpected(FDError{kind, (outside / name).string(), error}));
    };
    // The cap is inclusive: 16 bytes pass at 16 and are refused at 15, with no shortened content.
    // Links are followed here, so the type that counts is the target's, and a dangling link looks
    // like a missing file.
    const std::vector<Case> cases{
        {"config.json", 1024, std::string("{\"a\": 1}")},
        {"empty.json", 1024, std::string()},
        {"link-to-config", 1024, std::string("{\"a\": 1}")},
        {"cap.json", 16, std::string(16, 'x')},
        {"cap.json", 15, refused(Kind::tooLarge, "cap.json")},
        {"fifo", 1024, refused(Kind::notRegularFile, "fifo")},
        {"link-to-fifo", 1024, refused(Kind::notRegularFile, "link-to-fifo")},
        {"directory", 1024, refused(Kind::notRegularFile, "directory")},
        {"missing", 1024, refused(Kind::componentOpenFailed, "missing", ENOENT)},
        {"dangling", 1024, refused(Kind::componentOpenFailed, "dangling", ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " capped at " + std::to_string(c.maximumBytes));
        std::optional<Result<std::string>> read;
        testing::BoundedCall call([&] { read = readRegularFile((outside / c.name).string(), c.maximumBytes); });
        // Must pass before the dereference below, because read stays empty until the call has
        // stored its result.
        ASSERT_TRUE(fifo.finishesPromptly(call));
        EXPECT_EQ(*read, c.expected);
    }
}

} // namespace
} // namespace corvane
