#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Landlock only allows, so "allow everything but these subtrees" becomes an allow-list: for every
// directory on the way from "/" to a limited path, each of its entries except the next one on the way
// is allowed with the rights beneath it that hold there. The directories on the way keep no right of
// their own, and a limited path that does not exist is never allowed. A limit only narrows: below a
// denied path nothing is allowed, whatever limit lies further down. Pure: the tree comes in as a
// listing function.
namespace orvo_helper_guard {

// The folders under the home folder the sandbox denies, in the profile's order.
extern const std::vector<std::string_view> kPersonalFolders;

enum class EntryKind { directory, file, link };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::file;
};

// The entries of a directory, or nothing when it cannot be listed (its entries then stay unreachable).
using ListDirectory = std::function<std::optional<std::vector<DirEntry>>(const std::string& path)>;

struct Rule {
  std::string path;
  std::uint64_t access = 0;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// Every path the sandbox denies for this home folder: the personal folders, the account helper's
// folders (the keychain folder Library/Keychains, and below Library/Application Support its library
// root "Orvo" with the account lock and the desktop application's record folders "Orvo Desktop" and
// "Orvo Studio"), "/Volumes", for the camera and microphone "/dev/snd" and each "/dev/video*" the
// listing shows, and the terminals: "/dev/tty", "/dev/pts", "/dev/console" and each virtual console
// "/dev/tty<digit>*" (serial lines such as "/dev/ttyS0" or "/dev/ttyUSB0" stay).
std::vector<std::string> deniedPaths(std::string_view home, const ListDirectory& list);

// The plug-in folders, which a module may read (its own bundle among them) but never change: the
// user's and the system's Library/Audio/Plug-Ins, and the CLAP and VST3 folders of Linux hosts.
std::vector<std::string> readOnlyPaths(std::string_view home);

// A subtree whose rights are at most `access` (0: denied).
struct Limit {
  std::string path;
  std::uint64_t access = 0;
};

// The rules that allow all but the limited paths: directories get dirRights, other entries
// fileRights; links get no rule (what they lead to is allowed or denied on its own). Sorted by path.
std::vector<Rule> planRules(const std::vector<std::string>& denied, const ListDirectory& list,
                            std::uint64_t dirRights, std::uint64_t fileRights);
// The same with limits: beneath a limited path a directory gets the rights both its limit and the
// enclosing ones allow, any other entry those rights within fileRights.
std::vector<Rule> planRules(const std::vector<Limit>& limits, const ListDirectory& list,
                            std::uint64_t dirRights, std::uint64_t fileRights);

}  // namespace orvo_helper_guard
