/*
 * Checks how links are opened, that the clipboard and save panel refuse, and where the default
 * library folder is made. Link tests run a small shell script as the opener, which logs each start
 * and argument to files that the test reads back. The folder tests use temporary homes, and the
 * last one runs under a throwaway user to show that the HOME variable is not consulted.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.hpp"
#include "library/DesktopServices.hpp"
#include "library/FileSystem.hpp"
#include "testing/ThrowawayChild.hpp"

namespace {

using namespace orvo::library;
namespace desktop = orvo::share::system;
using orvo::testing::modeOf;
using orvo::testing::readText;
using orvo::testing::TempFolder;
using orvo::testing::writeText;

// A stand-in opener that records each start and its arguments, then exits as told.
class StandInOpener {
public:
  // The script logs its pid, then each argument on a line of its own, and runs the given behaviour
  // last, so the log is complete even if that never ends. The paths stand in single quotes, so the
  // temporary folder's path must not contain one.
  explicit StandInOpener(const std::string& behaviour) {
    writeText(path(), "#!/bin/sh\necho \"$$\" >> '" + (tmp / "starts") + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                          (tmp / "arguments") + "'; done\n" + behaviour + "\n");
    ::chmod(path().c_str(), 0700);
  }
  std::string path() const { return tmp / "opener"; }
  // Each start adds one line, so counting line ends counts the starts.
  int starts() const {
    const std::string text = readText(tmp / "starts");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::string arguments() const { return readText(tmp / "arguments"); }
  // Reads only the first number in the log, so it suits an opener that was started exactly once.
  pid_t lastPid() const { return static_cast<pid_t>(std::atoi(readText(tmp / "starts").c_str())); }

private:
  TempFolder tmp;
};

TEST(OpenHttpsUrl, RefusesEverythingButAPlainHttpsLinkBeforeTheOpenerStarts) {
  // This opener would report success, so a false answer can only come from the check of the link.
  StandInOpener opener("exit 0");
  // The scheme must be written in lower case and be followed by something. Blanks, line breaks,
  // tabs, quotes and angle brackets are refused anywhere in the link.
  for (const std::string url : {"http://x", "HTTPS://x", "Https://x", "https://a b", "https://a\nb", "https://a\tb",
                                "https://a\rb", "https://a\"b", "https://a<b", "https://a>b", "https://", "", "x"}) {
    EXPECT_FALSE(desktop::openHttpsUrl(url, opener.path())) << url;
  }
  EXPECT_EQ(opener.starts(), 0);
}

TEST(OpenHttpsUrl, HandsTheLinkAsTheOnlyArgumentAndAnswersTheExitStatus) {
  StandInOpener opener("exit 0");
  EXPECT_TRUE(desktop::hasBrowser(opener.path()));
  EXPECT_TRUE(desktop::openHttpsUrl("https://example.invalid/a?b=1", opener.path()));
  EXPECT_EQ(opener.starts(), 1);
  // One line in the log means one argument, with the question mark and equals sign unchanged.
  EXPECT_EQ(opener.arguments(), "https://example.invalid/a?b=1\n");

  StandInOpener failing("exit 1");
  EXPECT_FALSE(desktop::openHttpsUrl("https://example.invalid/", failing.path()));
  EXPECT_EQ(failing.starts(), 1);
}

TEST(OpenHttpsUrl, KillsAndReapsAnOpenerThatNeverExits) {
  // With exec the sleep takes over the shell's pid, so the logged pid is that of the process which
  // has to be killed.
  StandInOpener hanging("exec sleep 60");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop::openHttpsUrl("https://example.invalid/", hanging.path(), std::chrono::milliseconds(300)));
  // The lower bound shows that the opener was given its full 300 ms before being killed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Fatal, because an empty log would give pid 0, and kill would then probe the test's own process
  // group.
  ASSERT_EQ(hanging.starts(), 1);
  // Reaped: not even a zombie is left under its id.
  EXPECT_EQ(::kill(hanging.lastPid(), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(OpenHttpsUrl, NoOpenerMeansNoBrowser) {
  TempFolder tmp;
  EXPECT_FALSE(desktop::hasBrowser(tmp / "missing"));
  EXPECT_FALSE(desktop::openHttpsUrl("https://example.invalid/", tmp / "missing"));
  // The script itself would work; only its missing execute permission rules it out. A folder, by
  // contrast, does carry execute bits, so testing for those alone would accept it.
  writeText(tmp / "plain", "#!/bin/sh\nexit 0\n");
  ::chmod((tmp / "plain").c_str(), 0600);
  EXPECT_FALSE(desktop::hasBrowser(tmp / "plain")) << "not executable";
  EXPECT_FALSE(desktop::hasBrowser(tmp.path())) << "a folder";
  // Whether the default opener exists depends on the machine, so the expected value is worked out
  // in place.
  EXPECT_EQ(desktop::hasBrowser(), ::access(desktop::kDefaultOpener, X_OK) == 0);
}

TEST(DesktopServices, ClipboardAndSavePanelRefuseAndTouchNothing) {
  EXPECT_FALSE(desktop::hasClipboard());
  EXPECT_FALSE(desktop::hasSavePanel());
  EXPECT_FALSE(desktop::copyText("text"));
  EXPECT_FALSE(makeSystemClipboardWriter()->write("text"));
  TempFolder tmp;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // Working in an empty folder would reveal a file saved under the bare name. The old folder is
  // restored before any result is checked, so that later tests are not affected.
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  std::string error = "stale";
  const SaveResult result = desktop::saveTextFile("preset.json", "{}", error);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(result, SaveResult::failed);
  EXPECT_EQ(error, "Could not save the file.");
  EXPECT_TRUE(orvo::library::fs::list(tmp.path()).empty());
}

TEST(DefaultLibraryRoot, IsThePrivateOrvoLibraryOfTheHome) {
  TempFolder home;
  const std::string root = home.path() + "/Library/Application Support/Orvo/Library";
  EXPECT_EQ(defaultLibraryRoot(home.path()), root);
  for (const std::string folder : {"/Library", "/Library/Application Support", "/Library/Application Support/Orvo",
                                   "/Library/Application Support/Orvo/Library"})
    EXPECT_EQ(modeOf(home.path() + folder), 0700u) << folder;

  // An existing folder that others can read is refused with an empty path, and its mode is left
  // alone.
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  EXPECT_EQ(defaultLibraryRoot(home.path()), "");
  EXPECT_EQ(modeOf(root), 0755u);

  EXPECT_EQ(defaultLibraryRoot(""), "");

  TempFolder linked;
  TempFolder elsewhere;
  // The first component below the home is a link here, so following it would create folders in the
  // other place.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (linked / "Library").c_str()), 0);
  EXPECT_EQ(defaultLibraryRoot(linked.path()), "");
  EXPECT_TRUE(orvo::library::fs::list(elsewhere.path()).empty()) << "nothing made through the link";
}

TEST(DefaultLibraryRoot, TakesTheHomeFromTheUserDatabase) {
  const std::string why = orvo::testing::throwawayUserUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  const auto outcome = orvo::testing::runAsThrowawayUser([](const orvo::testing::ThrowawayUser& user) {
    // HOME will point here, so an implementation that trusts the variable would build the library
    // inside this folder.
    const std::string decoy = user.home + "/decoy";
    // Each return value names the step that failed: 10 setting up, 11 a wrong path, 12 a wrong
    // owner or mode, 13 something made in the decoy.
    if (::mkdir(decoy.c_str(), 0700) != 0) return 10;
    ::setenv("HOME", decoy.c_str(), 1);
    const std::string root = defaultLibraryRoot();
    if (root != user.home + "/Library/Application Support/Orvo/Library") {
      std::fprintf(stderr, "root: %s\n", root.c_str());
      return 11;
    }
    struct stat st {};
    // lstat looks at the entry itself, so a link at this path would not pass on the strength of
    // its target.
    if (::lstat(root.c_str(), &st) != 0 || st.st_uid != user.uid || (st.st_mode & 07777) != 0700) return 12;
    if (!orvo::library::fs::list(decoy).empty()) return 13;
    return 0;
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
