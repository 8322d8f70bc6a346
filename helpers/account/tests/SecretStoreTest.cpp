/*
 * Exercises three secret stores through the same calls, get, set, remove and lastError: one in
 * memory, one that keeps each key as a file in a private folder, and one placed under the user's
 * home. The file tests work from both sides, altering the folder with modes, links and locks to
 * provoke refusals and reading the disk to see what the store left. lastError speaks of the latest
 * call, so it is read right after the call it belongs to. The home test runs as a throwaway user
 * and reports through a status number.
 */
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.hpp"
#include "library/FileSystem.hpp"
#include "library/SecretStore.hpp"
#include "testing/ThrowawayChild.hpp"

namespace {

using namespace orvo::library;
using orvo::testing::modeOf;
using orvo::testing::readText;
using orvo::testing::TempFolder;
using orvo::testing::writeText;

// Also the name of the folder that holds the items under Library/Keychains.
const std::string kService = "com.orvoaudio.desktop.account";

TEST(MemorySecretStore, KeepsValuesByteForByteAndNeverFails) {
  MemorySecretStore store;
  EXPECT_EQ(store.get("session"), std::nullopt);
  EXPECT_TRUE(store.remove("session"));
  // The length is given because the first byte is NUL; without it the string would be empty.
  const std::string bytes("\0\xFF\xC3", 3);
  EXPECT_TRUE(store.set("session", "first"));
  EXPECT_TRUE(store.set("session", bytes));
  EXPECT_EQ(store.get("session"), bytes);
  EXPECT_TRUE(store.remove("session"));
  EXPECT_EQ(store.get("session"), std::nullopt);
  EXPECT_EQ(store.lastError(), "");
}

// Each member is built from the one before it, so their order must stay. GoogleTest makes a new
// fixture for every test, so none sees another's files.
class FileStore : public ::testing::Test {
protected:
  TempFolder tmp;
  std::string folder = tmp / "Keychains/service";
  FileSecretStore store{folder};
};

TEST_F(FileStore, StoresEachKeyAsAPrivateFileReplacedWhole) {
  EXPECT_EQ(store.get("session"), std::nullopt);
  EXPECT_EQ(store.lastError(), "") << "no value is no error";
  EXPECT_TRUE(store.remove("session"));
  EXPECT_EQ(store.lastError(), "");
  // Nothing has been set yet, so the private folder exists before the first value is stored.
  EXPECT_EQ(modeOf(folder), 0700u);

  EXPECT_TRUE(store.set("session", "first value, longer"));
  // Shorter than the first value on purpose: written over the old bytes without cutting the file,
  // it would read back as "secondvalue, longer".
  EXPECT_TRUE(store.set("session", "second"));
  EXPECT_EQ(store.get("session"), "second");
  EXPECT_EQ(readText(folder + "/session"), "second");
  EXPECT_EQ(modeOf(folder + "/session"), 0600u);

  // An empty value is still a value: get must return an empty string for it, not nullopt.
  for (const auto& value : {std::string(), std::string("\0a\0", 3), std::string("\xFF\xFE\xC0\x80")}) {
    ASSERT_TRUE(store.set("metadata-key", value));
    EXPECT_EQ(store.get("metadata-key"), value);
  }
  EXPECT_TRUE(store.remove("session"));
  EXPECT_FALSE(orvo::library::fs::exists(folder + "/session"));
  EXPECT_EQ(store.get("session"), std::nullopt);
  EXPECT_EQ(store.lastError(), "");
}

TEST_F(FileStore, RefusesKeysThatAreNotPlainNames) {
  // One valid key first, so the listing at the end can show that the refused keys added nothing
  // beside it.
  ASSERT_TRUE(store.set("revoke-pending", "x"));
  for (const std::string key : {"../x", "a/b", ".h", "", "..", "a b", "\xC3\xA9"}) {
    EXPECT_FALSE(store.set(key, "leak")) << key;
    EXPECT_EQ(store.lastError(), "keychain status -22") << key;
    EXPECT_EQ(store.get(key), std::nullopt) << key;
    EXPECT_EQ(store.lastError(), "keychain status -22") << key;
    EXPECT_FALSE(store.remove(key)) << key;
    EXPECT_EQ(store.lastError(), "keychain status -22") << key;
  }
  // From Keychains/service, the key ../x would have landed here.
  EXPECT_FALSE(orvo::library::fs::exists(tmp / "Keychains/x"));
  EXPECT_FALSE(orvo::library::fs::exists(folder + "/a"));
  EXPECT_EQ(orvo::library::fs::list(folder), (std::vector<std::string>{"revoke-pending"}));
}

TEST_F(FileStore, RefusesWhatIsNotTheUsersOwnPrivateFile) {
  ASSERT_TRUE(store.set("probe", "x"));
  // The target is the user's own file with mode 0600, so only the link itself can be the reason
  // for the refusal.
  writeText(tmp / "outside", "readable secret");
  ::chmod((tmp / "outside").c_str(), 0600);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (folder + "/linked").c_str()), 0);
  writeText(folder + "/open", "open");
  ::chmod((folder + "/open").c_str(), 0644);
  ASSERT_EQ(::mkdir((folder + "/dir").c_str(), 0700), 0);
  // Gives the folder content that a replacement or removal would destroy, which is checked further
  // down.
  writeText(folder + "/dir/inside", "inside");
  // One byte over 1 MiB, while the file named limit has exactly 1 MiB and must still be read.
  writeText(folder + "/big", std::string(1024 * 1024 + 1, 'b'));
  ::chmod((folder + "/big").c_str(), 0600);
  writeText(folder + "/limit", std::string(1024 * 1024, 'l'));
  ::chmod((folder + "/limit").c_str(), 0600);

  const struct {
    std::string key;
    std::string error;
  } refusals[] = {
      {"linked", "keychain status -40"},
      {"open", "keychain status -13"},
      {"dir", "keychain status -21"},
      {"big", "keychain status -27"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(store.get(r.key), std::nullopt) << r.key;
    EXPECT_EQ(store.lastError(), r.error) << r.key;
  }
  EXPECT_EQ(store.get("limit")->size(), 1024u * 1024);

  EXPECT_FALSE(store.set("dir", "over a folder"));
  EXPECT_EQ(store.lastError(), "keychain status -21");
  EXPECT_EQ(readText(folder + "/dir/inside"), "inside");
  EXPECT_FALSE(store.remove("dir"));
  EXPECT_EQ(store.lastError(), "keychain status -21");
  EXPECT_TRUE(orvo::library::fs::isDirectory(folder + "/dir"));
  EXPECT_EQ(readText(tmp / "outside"), "readable secret");

  // The next success clears the error again.
  EXPECT_EQ(store.get("probe"), "x");
  EXPECT_EQ(store.lastError(), "");

  // Giving a file to another user takes root, so other users skip this part. The mode is 0600
  // here, which leaves the owner as the only reason to refuse.
  if (::getuid() == 0) {
    writeText(folder + "/theirs", "theirs");
    ::chmod((folder + "/theirs").c_str(), 0600);
    ASSERT_EQ(::chown((folder + "/theirs").c_str(), 61999, 61999), 0);
    EXPECT_EQ(store.get("theirs"), std::nullopt);
    EXPECT_EQ(store.lastError(), "keychain status -13");
  }
}

TEST_F(FileStore, AFolderOpenToOthersRefusesEveryOperation) {
  ASSERT_TRUE(store.set("session", "kept"));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // The value is there and readable, so an empty result can only come from the folder's mode.
  EXPECT_EQ(store.get("session"), std::nullopt);
  EXPECT_EQ(store.lastError(), "keychain status -13");
  EXPECT_FALSE(store.set("session", "new"));
  EXPECT_EQ(store.lastError(), "keychain status -13");
  EXPECT_FALSE(store.remove("session"));
  EXPECT_EQ(store.lastError(), "keychain status -13");
  EXPECT_EQ(modeOf(folder), 0755u) << "refused, not repaired";
  EXPECT_EQ(readText(folder + "/session"), "kept");

  // A folder reached through a link is refused too, and nothing is made through it.
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "via").c_str()), 0);
  // The link sits in the middle of the path, not at its end, so checking just the last folder
  // would not notice it.
  FileSecretStore linked(tmp / "via/service");
  EXPECT_FALSE(linked.set("session", "x"));
  EXPECT_EQ(linked.lastError(), "keychain status -13");
  EXPECT_TRUE(orvo::library::fs::list(tmp / "real").empty());
  FileSecretStore relative("Library/Keychains/service");
  EXPECT_FALSE(relative.set("session", "x"));
  EXPECT_EQ(relative.lastError(), "keychain status -13");
}

// Another writer inside its write holds the folder: its temporary file is its own, not left over.
TEST_F(FileStore, WritesWaitForTheFolderOfAnotherWriterAndLeaveItsTemporaryAlone) {
  ASSERT_TRUE(store.set("session", "kept"));
  // The name has the form the store takes for a temporary of its own: the last write of this test
  // removes it.
  const std::string writing = folder + "/session.tmp-4242-AbCd_-12";
  writeText(writing, "another writer's next value");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open descriptor, so it shuts out the store's own open of the
  // folder even within this process. Closing fd below releases it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(store.set("session", "new"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(store.lastError(), "keychain status -11");
  EXPECT_FALSE(store.remove("session"));
  EXPECT_EQ(store.lastError(), "keychain status -11");
  ::close(fd);
  // The write keeps trying for about two seconds before it gives up. Only a lower limit is
  // checked, so a slow machine cannot fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(readText(folder + "/session"), "kept");
  EXPECT_TRUE(orvo::library::fs::exists(writing));
  // Once the folder is free, a write finds the temporary abandoned and removes it.
  EXPECT_TRUE(store.set("session", "new"));
  EXPECT_FALSE(orvo::library::fs::exists(writing));
}

TEST(KeychainSecretStore, LivesUnderTheHomeOfTheUserDatabase) {
  const std::string why = orvo::testing::throwawayUserUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // Each step returns a number of its own, so the status tells which one failed: 14 means the item
  // is missing, has another owner or is not 0600.
  const auto outcome = orvo::testing::runAsThrowawayUser([](const orvo::testing::ThrowawayUser& user) {
    // The environment names another home: the store never reads it.
    const std::string decoy = user.home + "/decoy";
    if (::mkdir(decoy.c_str(), 0700) != 0) return 10;
    ::setenv("HOME", decoy.c_str(), 1);
    const auto store = makeKeychainSecretStore(kService);
    if (!store->set("session", "{\"id\":\"s1\"}")) return 11;
    if (store->get("session") != std::optional<std::string>("{\"id\":\"s1\"}")) return 12;
    if (!store->lastError().empty()) return 13;
    const std::string item = user.home + "/Library/Keychains/" + kService + "/session";
    // Filled by lstat, which looks at the entry itself: a link in place of the item or a folder
    // would show its own mode, 0777 on Linux, and fail.
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0 || st.st_uid != user.uid || (st.st_mode & 07777) != 0600) return 14;
    for (const std::string& folder : std::vector<std::string>{"/Library", "/Library/Keychains", "/Library/Keychains/" + kService}) {
      if (::lstat((user.home + folder).c_str(), &st) != 0 || (st.st_mode & 07777) != 0700 || st.st_uid != user.uid)
        return 15;
    }
    // The decoy exists and is private, so a store that followed HOME would have left its folders
    // here.
    if (!orvo::library::fs::list(decoy).empty()) return 16;
    return 0;
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
