#include "plugin/guard/RulePlan.hpp"

#include <algorithm>
#include <map>

namespace orvo_helper_guard {

const std::vector<std::string_view> kPersonalFolders = {
    "Desktop",
    "Documents",
    "Downloads",
    "Movies",
    "Music",
    "Pictures",
    "Public",
    "Library/Mobile Documents",
    "Library/CloudStorage",
    "Library/Mail",
    "Library/Messages",
    "Library/Safari",
    "Library/Calendars",
    "Library/Reminders",
    "Library/HomeKit",
    "Library/Application Support/AddressBook",
    "Library/Application Support/CallHistoryDB",
};

namespace {

// One node per directory on the way; a limited node carries its limit.
struct WayNode {
  std::optional<std::uint64_t> limit;
  std::map<std::string, WayNode, std::less<>> children;
};

// The path's components with "." dropped and ".." folded, so that two spellings of one path meet in
// the same node.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.emplace_back(part);
  }
  return out;
}

// The rights beneath one entry of a listed directory, 0 for none.
std::uint64_t entryRights(const DirEntry& entry, std::uint64_t rights, std::uint64_t fileRights) {
  if (entry.kind == EntryKind::link) return 0;
  return entry.kind == EntryKind::directory ? rights : rights & fileRights;
}

void collect(const WayNode& node, const std::string& path, const ListDirectory& list,
             std::uint64_t rights, std::uint64_t fileRights, std::vector<Rule>& out) {
  auto entries = list(path.empty() ? std::string("/") : path);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find('/') != std::string::npos)
      continue;
    std::string child = path + "/" + entry.name;
    std::uint64_t beneath = rights;
    auto next = node.children.find(entry.name);
    if (next != node.children.end()) {
      if (next->second.limit) beneath &= *next->second.limit;
      // Nothing below a denied path can be allowed; a way goes on only through a directory.
      if (beneath == 0) continue;
      if (!next->second.children.empty()) {
        if (entry.kind == EntryKind::directory)
          collect(next->second, child, list, beneath, fileRights, out);
        continue;
      }
    }
    if (std::uint64_t access = entryRights(entry, beneath, fileRights); access != 0)
      out.push_back({child, access});
  }
}

}  // namespace

std::vector<std::string> deniedPaths(std::string_view home, const ListDirectory& list) {
  std::vector<std::string> out;
  for (auto folder : kPersonalFolders) out.push_back(std::string(home) + "/" + std::string(folder));
  // Where the account helper's file store keeps the tokens (on the Mac they sit in a keychain that
  // no file rule opens), its library root with the account lock, and the desktop application's
  // records, the instance-link record among them.
  out.push_back(std::string(home) + "/Library/Keychains");
  for (const char* folder : {"Orvo", "Orvo Desktop", "Orvo Studio"})
    out.push_back(std::string(home) + "/Library/Application Support/" + folder);
  out.emplace_back("/Volumes");
  out.emplace_back("/dev/snd");
  // The terminals of the user's sessions: the caller's controlling one (the module stays in its
  // session), every pseudo-terminal and the consoles. Through one a module would write past the
  // relay, change the settings or the size (signalling the terminal's foreground processes) or
  // stop the output of the user's programs.
  for (const char* terminal : {"/dev/tty", "/dev/pts", "/dev/console"}) out.emplace_back(terminal);
  if (auto devices = list("/dev")) {
    for (const auto& entry : *devices) {
      const bool console = entry.name.size() > 3 && entry.name.starts_with("tty") &&
                           entry.name[3] >= '0' && entry.name[3] <= '9';
      if (entry.name.starts_with("video") || console) out.push_back("/dev/" + entry.name);
    }
  }
  return out;
}

std::vector<std::string> readOnlyPaths(std::string_view home) {
  const std::string h(home);
  return {h + "/Library/Audio/Plug-Ins", "/Library/Audio/Plug-Ins", h + "/.clap", h + "/.vst3",
          "/usr/lib/clap", "/usr/lib/vst3", "/usr/local/lib/clap", "/usr/local/lib/vst3"};
}

std::vector<Rule> planRules(const std::vector<std::string>& denied, const ListDirectory& list,
                            std::uint64_t dirRights, std::uint64_t fileRights) {
  std::vector<Limit> limits;
  for (const auto& path : denied) limits.push_back({path, 0});
  return planRules(limits, list, dirRights, fileRights);
}

std::vector<Rule> planRules(const std::vector<Limit>& limits, const ListDirectory& list,
                            std::uint64_t dirRights, std::uint64_t fileRights) {
  WayNode root;
  for (const auto& limit : limits) {
    WayNode* node = &root;
    for (const auto& part : components(limit.path)) node = &node->children[part];
    node->limit = node->limit ? *node->limit & limit.access : limit.access;
  }
  std::vector<Rule> out;
  const std::uint64_t rights = root.limit ? *root.limit & dirRights : dirRights;
  if (rights == 0) return out;
  if (root.children.empty()) {
    out.push_back({"/", rights});
    return out;
  }
  collect(root, "", list, rights, fileRights, out);
  std::sort(out.begin(), out.end(), [](const Rule& a, const Rule& b) { return a.path < b.path; });
  return out;
}

}  // namespace orvo_helper_guard
