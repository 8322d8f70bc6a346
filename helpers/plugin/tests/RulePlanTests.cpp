#include "plugin/guard/RulePlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using orvo_helper_guard::DirEntry;
using orvo_helper_guard::EntryKind;
using orvo_helper_guard::ListDirectory;
using orvo_helper_guard::Rule;

constexpr std::uint64_t kDir = 0xffff;
constexpr std::uint64_t kFile = 0x0007;

constexpr auto D = EntryKind::directory;
constexpr auto F = EntryKind::file;
constexpr auto L = EntryKind::link;

// A small machine: the home folder /home/u with a few personal folders, a device folder with sound
// and video devices and terminals (a serial line among them), and a directory that cannot be listed.
using Tree = std::map<std::string, std::vector<DirEntry>>;
Tree fakeTree() {
  return {
      {"/", {{".", D}, {"..", D}, {"bin", L}, {"dev", D}, {"etc", D}, {"home", D}, {"tmp", D},
             {"Volumes", D}, {"vmlinuz", F}}},
      {"/home", {{"u", D}, {"other", D}}},
      {"/home/u",
       {{"Desktop", D}, {"Documents", D}, {"Library", D}, {"Videos", D}, {".config", D},
        {"notes.txt", F}, {"docs", L}}},
      {"/home/u/Library",
       {{"Audio", D}, {"Keychains", D}, {"Mail", D}, {"Preferences", D}, {"Application Support", D},
        {"prefs.db", F}}},
      {"/home/u/Library/Application Support", {{"AddressBook", D}, {"Vendor", D}}},
      {"/dev",
       {{"null", F}, {"snd", D}, {"video0", F}, {"video10", F}, {"pts", D}, {"shm", D},
        {"fd", L}, {"tty", F}, {"tty1", F}, {"ttyS0", F}, {"console", F}, {"ptmx", F}}},
  };
}

ListDirectory lister(const Tree& tree, std::vector<std::string>* listed = nullptr) {
  return [&tree, listed](const std::string& path) -> std::optional<std::vector<DirEntry>> {
    if (listed != nullptr) listed->push_back(path);
    auto it = tree.find(path);
    if (it == tree.end()) return std::nullopt;
    return it->second;
  };
}

std::vector<Rule> plan(const Tree& tree, const std::string& home) {
  auto list = lister(tree);
  return orvo_helper_guard::planRules(orvo_helper_guard::deniedPaths(home, list), list, kDir, kFile);
}

TEST(GuardRulePlan, DeniedPathsAreTheFoldersAccountVolumesCaptureDevicesAndTerminals) {
  Tree tree = fakeTree();
  auto denied = orvo_helper_guard::deniedPaths("/home/u", lister(tree));
  ASSERT_EQ(denied.size(), 17u + 12u);
  EXPECT_EQ(denied.front(), "/home/u/Desktop");
  EXPECT_EQ(denied[16], "/home/u/Library/Application Support/CallHistoryDB");
  EXPECT_EQ(std::vector<std::string>(denied.begin() + 17, denied.end()),
            (std::vector<std::string>{"/home/u/Library/Keychains",
                                      "/home/u/Library/Application Support/Orvo",
                                      "/home/u/Library/Application Support/Orvo Desktop",
                                      "/home/u/Library/Application Support/Orvo Studio",
                                      "/Volumes", "/dev/snd", "/dev/tty", "/dev/pts",
                                      "/dev/console", "/dev/video0", "/dev/video10", "/dev/tty1"}));
}

TEST(GuardRulePlan, AllowsEverythingBesideTheWayAndNothingOnIt) {
  Tree tree = fakeTree();
  const std::vector<Rule> expected = {
      {"/dev/null", kFile},
      {"/dev/ptmx", kFile},
      {"/dev/shm", kDir},
      {"/dev/ttyS0", kFile},
      {"/etc", kDir},
      {"/home/other", kDir},
      {"/home/u/.config", kDir},
      {"/home/u/Library/Application Support/Vendor", kDir},
      {"/home/u/Library/Audio", kDir},
      {"/home/u/Library/Preferences", kDir},
      {"/home/u/Library/prefs.db", kFile},
      {"/home/u/Videos", kDir},
      {"/home/u/notes.txt", kFile},
      {"/tmp", kDir},
      {"/vmlinuz", kFile},
  };
  EXPECT_EQ(plan(tree, "/home/u"), expected);
}

TEST(GuardRulePlan, SpellingsOfTheHomeMeetInOnePlan) {
  Tree tree = fakeTree();
  const auto reference = plan(tree, "/home/u");
  for (std::string home : {"/home/u/", "//home//u", "/home/./u", "/home/other/../u"}) {
    EXPECT_EQ(plan(tree, home), reference) << home;
  }
}

TEST(GuardRulePlan, MissingOrUnlistableFoldersAreNeverAllowed) {
  Tree tree = fakeTree();
  // No Library at all: nothing named Library is allowed, so one made later stays unreachable.
  tree["/home/u"] = {{"Documents", D}, {"Music", D}, {"Videos", D}};
  tree.erase("/home/u/Library");
  // The home's parent cannot be listed: its other entries stay unreachable too.
  tree.erase("/home");
  std::vector<std::string> listed;
  auto list = lister(tree, &listed);
  auto rules = orvo_helper_guard::planRules(orvo_helper_guard::deniedPaths("/home/u", list), list,
                                            kDir, kFile);
  std::vector<std::string> paths;
  for (const auto& r : rules) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/null", "/dev/ptmx", "/dev/shm", "/dev/ttyS0",
                                             "/etc", "/tmp", "/vmlinuz"}));
  // The walk stops where the tree does: the home itself is never listed through an unlisted parent.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "/home/u"), 0);
}

// A limited path gets its own rights beneath it; a limit inside another only narrows it.
TEST(GuardRulePlan, LimitsNarrowAndNeverWiden) {
  using orvo_helper_guard::Limit;
  constexpr std::uint64_t kRead = 0x000d;
  Tree tree = fakeTree();
  tree["/home/u/Library/Audio"] = {{"Plug-Ins", D}, {"Presets", D}};
  tree["/home/u/Library/Audio/Plug-Ins"] = {{"CLAP", D}, {"secret", D}, {"one.so", F}};
  const std::vector<Limit> limits = {
      {"/home/u/Library/Audio/Plug-Ins", kRead},
      {"/home/u/Library/Audio/Plug-Ins/secret", 0},  // denied inside a read-only folder
      {"/home/u/Documents/Scores", kDir},            // all rights inside a denied one
      {"/home/u/Documents", 0},
      {"/home/u/.config/missing", kRead},  // not there: never allowed, however it is made later
  };
  std::vector<Rule> rules = orvo_helper_guard::planRules(limits, lister(tree), kDir, kFile);
  std::map<std::string, std::uint64_t> byPath;
  for (const auto& r : rules) byPath[r.path] = r.access;
  EXPECT_EQ(byPath["/home/u/Library/Audio/Plug-Ins/CLAP"], kRead);
  EXPECT_EQ(byPath["/home/u/Library/Audio/Plug-Ins/one.so"], kRead & kFile);
  EXPECT_EQ(byPath["/home/u/Library/Audio/Presets"], kDir);
  EXPECT_EQ(byPath["/home/u/Desktop"], kDir);
  for (const char* never : {"/home/u/Library/Audio/Plug-Ins", "/home/u/Library/Audio/Plug-Ins/secret",
                            "/home/u/Documents", "/home/u/Documents/Scores", "/home/u/.config",
                            "/home/u/.config/missing"})
    EXPECT_EQ(byPath.count(never), 0u) << never;
  // Beside the limits the plan is the plain one.
  EXPECT_EQ(byPath["/home/u/notes.txt"], kFile);
  EXPECT_EQ(byPath["/tmp"], kDir);
}

TEST(GuardRulePlan, DenyingTheRootAllowsNothing) {
  Tree tree = fakeTree();
  EXPECT_TRUE(orvo_helper_guard::planRules(std::vector<std::string>{"/home/u/Desktop", "/"}, lister(tree), kDir, kFile).empty());
}

}  // namespace
