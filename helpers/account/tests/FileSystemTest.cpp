/*
 * Checks the file helpers in real temporary folders, with the emphasis on links, modes and what a
 * failed call leaves behind. Tests set up files, folders and links, call one helper and then
 * inspect the disk, not just the result. Output variables often start with a marker text to show
 * whether a call clears, replaces or keeps them. Some cases need root, and others change the umask
 * or working folder and put it back before checking.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempFolder.hpp"
#include "library/FileSystem.hpp"

namespace {

namespace fs = orvo::library::fs;
using orvo::testing::modeOf;
using orvo::testing::readText;
using orvo::testing::TempFolder;
using orvo::testing::writeText;

// The order in which a folder lists its entries is not fixed, so lists are sorted before they are
// compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Entries whose names hold ".tmp-": what an atomic write leaves aside when it fails to clean up.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& name : fs::list(dir))
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  return found;
}

TEST(FileSystemJoin, AddsOneSlashOnlyWhenNeeded) {
  // Only the end of the first part is looked at. A leading slash in the second part is therefore
  // kept, giving "a//x", and an empty second part still gets the slash.
  const struct {
    std::string a, b, joined;
  } cases[] = {
      {"", "x", "x"},
      {"/a/", "x", "/a/x"},
      {"/a", "x", "/a/x"},
      {"/", "x", "/x"},
      {"a", "/x", "a//x"},
      {"a", "", "a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(FileSystemPrivateRoot, RefusesPathsItCannotWalkSafely) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "outside").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "shared").c_str(), 0750), 0);
  // mkdir is subject to the umask: under 077 the folder would end up as 0700 and be accepted.
  // Setting the mode again makes sure it really is 0750.
  ASSERT_EQ(::chmod((tmp / "shared").c_str(), 0750), 0);
  writeText(tmp / "file", "x");
  // Covers relative and empty paths, empty, "." and ".." components, a link in the middle and at
  // the end, a file in the middle, and a final folder that is open to its group.
  const struct {
    std::string path;
    std::string neverMade;  // a folder the refused walk must not have created
  } cases[] = {
      {"relative/root", ""},
      {"", ""},
      {tmp.path() + "//made", tmp / "made"},
      {tmp.path() + "/./made", tmp / "made"},
      {tmp.path() + "/sub/../made", tmp / "made"},
      {tmp.path() + "/link/made", tmp / "outside/made"},
      {tmp.path() + "/link", ""},
      {tmp.path() + "/file/made", ""},
      {tmp.path() + "/shared", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(fs::makePrivateRoot(c.path)) << c.path;
    if (!c.neverMade.empty()) {
      EXPECT_FALSE(fs::exists(c.neverMade)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists("relative")) << "a relative path is refused before anything is made";
  EXPECT_EQ(modeOf(tmp / "shared"), 0750u) << "an open folder is refused, not repaired";
  EXPECT_FALSE(fs::makePrivateRoot("//")) << "no component may be empty";
}

TEST(FileSystemPrivateRoot, MakesEveryMissingFolderPrivate) {
  TempFolder tmp;
  const std::string root = tmp.path() + "/Library/Application Support/Orvo/Library";
  ASSERT_TRUE(fs::makePrivateRoot(root));
  for (const std::string folder : {"/Library", "/Library/Application Support", "/Library/Application Support/Orvo",
                                   "/Library/Application Support/Orvo/Library"}) {
    EXPECT_TRUE(fs::isDirectory(tmp.path() + folder)) << folder;
    EXPECT_EQ(modeOf(tmp.path() + folder), 0700u) << folder;
  }
  // Again over what exists, and with one trailing slash.
  EXPECT_TRUE(fs::makePrivateRoot(root));
  // One trailing slash is tolerated, but a second one makes an empty component, which is refused.
  EXPECT_TRUE(fs::makePrivateRoot(root + "/"));
  EXPECT_FALSE(fs::makePrivateRoot(root + "//"));
}

TEST(FileSystemPrivateRoot, RefusesAFinalFolderOfAnotherUser) {
  if (::getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "theirs").c_str(), 0700), 0);
  // The mode stays 0700, so the owner is the only thing wrong with this folder.
  ASSERT_EQ(::chown((tmp / "theirs").c_str(), 61999, 61999), 0);
  EXPECT_FALSE(fs::makePrivateRoot(tmp / "theirs"));
  EXPECT_TRUE(fs::makePrivateRoot(tmp / "theirs/mine")) << "only the last folder is examined";
}

TEST(FileSystemMakeDirs, MakesEachMissingFolderWithTheGivenMode) {
  TempFolder tmp;
  // A fixed umask makes the modes predictable: 022 takes nothing away from 0750, whereas 077 would
  // leave 0700. It is process-wide, so it is restored straight after the call.
  const mode_t previous = ::umask(022);
  // Doubled and trailing slashes are accepted here, unlike in makePrivateRoot.
  EXPECT_TRUE(fs::makeDirs(tmp / "a/b//c/", 0750));
  ::umask(previous);
  EXPECT_EQ(modeOf(tmp / "a"), 0750u);
  EXPECT_EQ(modeOf(tmp / "a/b/c"), 0750u);
  EXPECT_TRUE(fs::makeDirs(tmp / "a/b", 0700)) << "existing folders are fine and keep their mode";
  EXPECT_EQ(modeOf(tmp / "a/b"), 0750u);
  writeText(tmp / "a/file", "x");
  // A regular file in the middle of the path cannot hold a folder, so the call fails.
  EXPECT_FALSE(fs::makeDirs(tmp / "a/file/d", 0700));
  EXPECT_FALSE(fs::makeDirs("", 0700));
}

TEST(FileSystemQueries, NeverFollowAFinalLink) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "dir").c_str(), (tmp / "dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
  // The link itself counts as existing even though its target does not.
  EXPECT_TRUE(fs::exists(tmp / "dangling"));
  EXPECT_TRUE(fs::isDirectory(tmp / "dir"));
  EXPECT_FALSE(fs::isDirectory(tmp / "dirlink"));
  EXPECT_TRUE(fs::exists(tmp / "dirlink"));
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
  EXPECT_EQ(sorted(fs::list(tmp.path())), (std::vector<std::string>{"dangling", "dir", "dirlink"}));
  // A folder that cannot be read gives the same empty list as an empty one, so callers who care
  // must check separately.
  EXPECT_TRUE(fs::list(tmp / "nowhere").empty());
}

TEST(FileSystemReadFile, ReadsOnlyRegularFilesWithinTheBound) {
  TempFolder tmp;
  writeText(tmp / "five", "12345");
  writeText(tmp / "empty", "");
  ASSERT_EQ(::symlink((tmp / "five").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0700), 0);
  // The bound is inclusive: five bytes pass with a limit of 5. With 4 the read fails as a whole
  // and does not return a shortened text.
  const struct {
    std::string path;
    std::uint64_t maxBytes;
    bool read;
    std::string out;
  } cases[] = {
      {tmp / "five", 5, true, "12345"},
      {tmp / "five", 4, false, "kept"},
      {tmp / "empty", 0, true, ""},
      {tmp / "link", 100, false, "kept"},
      {tmp / "dir", 100, false, "kept"},
      {tmp / "missing", 100, false, "kept"},
  };
  for (const auto& c : cases) {
    // The marker shows that a failed read leaves the output alone, while reading an empty file
    // clears it.
    std::string out = "kept";
    EXPECT_EQ(fs::readFile(c.path, out, c.maxBytes), c.read) << c.path;
    EXPECT_EQ(out, c.out) << c.path;
  }
}

TEST(FileSystemWriteNewFile, NeverWritesOverWhatExists) {
  TempFolder tmp;
  writeText(tmp / "old", "old");
  writeText(tmp / "target", "target");
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "absent").c_str(), (tmp / "dangling").c_str()), 0);
  EXPECT_FALSE(fs::writeNewFile(tmp / "old", "new", 0600));
  EXPECT_EQ(readText(tmp / "old"), "old");
  EXPECT_FALSE(fs::writeNewFile(tmp / "link", "new", 0600));
  EXPECT_EQ(readText(tmp / "target"), "target");
  EXPECT_FALSE(fs::writeNewFile(tmp / "dangling", "new", 0600));
  EXPECT_FALSE(fs::exists(tmp / "absent")) << "nothing made through a dangling link";

  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  EXPECT_TRUE(fs::writeNewFile(tmp / "fresh", std::string("a\0b", 3), 0640));
  EXPECT_EQ(readText(tmp / "fresh"), std::string("a\0b", 3));
  EXPECT_EQ(modeOf(tmp / "fresh"), 0640u);
}

TEST(FileSystemWriteFileAtomic, ReplacesWholeOrLeavesEverythingAsItWas) {
  TempFolder tmp;
  writeText(tmp / "file", "old contents");
  ::chmod((tmp / "file").c_str(), 0644);
  // The old mode 0644 is not carried over: the replacement is private whatever was there before.
  EXPECT_TRUE(fs::writeFileAtomic(tmp / "file", "new"));
  EXPECT_EQ(readText(tmp / "file"), "new");
  EXPECT_EQ(modeOf(tmp / "file"), 0600u);
  EXPECT_TRUE(temporaries(tmp.path()).empty());

  // A link at the path is replaced itself; what it pointed to stays.
  writeText(tmp / "target", "target");
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  EXPECT_TRUE(fs::writeFileAtomic(tmp / "link", "replaced"));
  EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link"));
  EXPECT_EQ(readText(tmp / "link"), "replaced");
  EXPECT_EQ(readText(tmp / "target"), "target");

  // The missing parent folder is not created, so the write fails and leaves nothing behind.
  EXPECT_FALSE(fs::writeFileAtomic(tmp / "missing/file", "x"));
  EXPECT_FALSE(fs::exists(tmp / "missing"));

  // The rename fails onto a folder that holds something: the temporary file goes again.
  ASSERT_EQ(::mkdir((tmp / "busy").c_str(), 0700), 0);
  writeText(tmp / "busy/inside", "inside");
  EXPECT_FALSE(fs::writeFileAtomic(tmp / "busy", "x"));
  EXPECT_TRUE(temporaries(tmp.path()).empty());
  EXPECT_EQ(readText(tmp / "busy/inside"), "inside");
}

TEST(FileSystemWriteFileAtomic, PathWithoutAFolderIsWrittenInTheWorkingFolder) {
  TempFolder tmp;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  // The result is kept and checked only after the old working folder is back, so a failure here
  // cannot disturb later tests.
  const bool written = fs::writeFileAtomic("plain", "here");
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(readText(tmp / "plain"), "here");
}

TEST(FileSystemRemoveTree, RemovesLinksWithoutFollowingThem) {
  TempFolder tmp;
  // Nothing to remove counts as success.
  EXPECT_TRUE(fs::removeTree(tmp / "missing"));

  ASSERT_EQ(::mkdir((tmp / "outside").c_str(), 0700), 0);
  writeText(tmp / "outside/keep", "keep");
  ASSERT_TRUE(fs::makeDirs(tmp / "tree/a/b", 0700));
  writeText(tmp / "tree/a/b/file", "x");
  writeText(tmp / "tree/top", "y");
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "tree/a/link").c_str()), 0);
  // Without write permission on this folder an ordinary user cannot delete its entries, so the
  // removal has to open it up first. Root is not held back by the mode.
  ASSERT_EQ(::chmod((tmp / "tree/a").c_str(), 0500), 0);

  EXPECT_TRUE(fs::removeTree(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_EQ(readText(tmp / "outside/keep"), "keep");

  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "toplink").c_str()), 0);
  // A link given as the top path is removed itself, and the folder it points to stays.
  EXPECT_TRUE(fs::removeTree(tmp / "toplink"));
  EXPECT_FALSE(fs::exists(tmp / "toplink"));
  EXPECT_TRUE(fs::isDirectory(tmp / "outside"));
}

TEST(FileSystemWalk, ListsRegularFilesAndStopsAtTheLimitOrALink) {
  TempFolder tmp;
  ASSERT_TRUE(fs::makeDirs(tmp / "two/sub", 0700));
  writeText(tmp / "two/a", "12");
  writeText(tmp / "two/sub/b", "345");
  std::vector<std::string> out{"stale"};
  // The limit is inclusive: two files pass with a limit of 2. Paths come back relative to the
  // starting folder, and the marker in the output list is dropped.
  EXPECT_TRUE(fs::walkFiles(tmp / "two", out, 2));
  EXPECT_EQ(sorted(out), (std::vector<std::string>{"a", "sub/b"}));
  EXPECT_EQ(fs::treeBytes(tmp / "two"), 5u);

  writeText(tmp / "two/c", "6");
  EXPECT_FALSE(fs::walkFiles(tmp / "two", out, 2));
  // Three entries against a limit of 2: the list is allowed to go one over, which is how the walk
  // notices.
  EXPECT_EQ(out.size(), 3u) << "the walk stops once the list is over its limit";
  EXPECT_TRUE(fs::walkFiles(tmp / "two", out, 3));

  ASSERT_EQ(::symlink((tmp / "two/a").c_str(), (tmp / "two/sub/link").c_str()), 0);
  EXPECT_FALSE(fs::walkFiles(tmp / "two", out, 100));
  // How many files come before the link depends on the order of the folder's entries, so the
  // expected sum is built from what the walk returned and not fixed at 6.
  std::uint64_t gathered = 0;
  for (const auto& f : out) gathered += readText(tmp / ("two/" + f)).size();
  EXPECT_EQ(fs::treeBytes(tmp / "two"), gathered) << "summed up to where the walk stopped";

  EXPECT_TRUE(fs::walkFiles(tmp / "missing", out, 5)) << "an unreadable folder lists nothing";
  EXPECT_TRUE(out.empty());
}

TEST(FileSystemChmodDirs, ChangesFoldersOnlyDeepestFirst) {
  TempFolder tmp;
  ASSERT_TRUE(fs::makeDirs(tmp / "t/a/b", 0700));
  writeText(tmp / "t/a/file", "x");
  ::chmod((tmp / "t/a/file").c_str(), 0600);
  ASSERT_EQ(::mkdir((tmp / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "t/link").c_str()), 0);
  // Going deepest first matters for modes that take access away, since a parent closed early would
  // bar the way to its children.
  EXPECT_TRUE(fs::chmodDirs(tmp / "t", 0750));
  EXPECT_EQ(modeOf(tmp / "t"), 0750u);
  EXPECT_EQ(modeOf(tmp / "t/a"), 0750u);
  EXPECT_EQ(modeOf(tmp / "t/a/b"), 0750u);
  EXPECT_EQ(modeOf(tmp / "t/a/file"), 0600u);
  EXPECT_EQ(modeOf(tmp / "elsewhere"), 0700u) << "a linked folder is not followed";
  // A missing folder is an error here, unlike in removeTree and walkFiles.
  EXPECT_FALSE(fs::chmodDirs(tmp / "missing", 0700));
}

TEST(FileSystemClock, IsoTimeIsUtcWithMilliseconds) {
  // Times before 1970 must round down, not towards zero: -1001 ms is two seconds before the epoch
  // plus 999 ms, hence 58.999. The case from 2000 falls on a leap day.
  const struct {
    std::int64_t ms;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1500, "1970-01-01T00:00:01.500Z"},
      {951782400007, "2000-02-29T00:00:00.007Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-1000, "1969-12-31T23:59:59.000Z"},
      {-1001, "1969-12-31T23:59:58.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::isoTime(c.ms), c.text) << c.ms;

  // Two readings in whole seconds enclose the call, so the check holds even if a second turns over
  // in between.
  const std::int64_t before = static_cast<std::int64_t>(::time(nullptr));
  const std::int64_t now = fs::nowMs();
  const std::int64_t after = static_cast<std::int64_t>(::time(nullptr));
  EXPECT_GE(now / 1000, before);
  EXPECT_LE(now / 1000, after);
}

}  // namespace
