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

// One node per directory on the way; a denied node ends its branch.
struct WayNode {
  bool denied = false;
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

void collect(const WayNode& node, const std::string& path, const ListDirectory& list,
             std::uint64_t dirRights, std::uint64_t fileRights, std::vector<Rule>& out) {
  auto entries = list(path.empty() ? std::string("/") : path);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find('/') != std::string::npos)
      continue;
    std::string child = path + "/" + entry.name;
    if (auto next = node.children.find(entry.name); next != node.children.end()) {
      if (!next->second.denied) collect(next->second, child, list, dirRights, fileRights, out);
      continue;
    }
    if (entry.kind == EntryKind::link) continue;
    out.push_back({child, entry.kind == EntryKind::directory ? dirRights : fileRights});
  }
}

}  // namespace

std::vector<std::string> deniedPaths(std::string_view home, const ListDirectory& list) {
  std::vector<std::string> out;
  for (auto folder : kPersonalFolders) out.push_back(std::string(home) + "/" + std::string(folder));
  // Where the account helper's file store keeps the tokens; on the Mac they sit in a keychain that
  // no file rule opens.
  out.push_back(std::string(home) + "/Library/Keychains");
  out.emplace_back("/Volumes");
  out.emplace_back("/dev/snd");
  if (auto devices = list("/dev")) {
    for (const auto& entry : *devices)
      if (entry.name.starts_with("video")) out.push_back("/dev/" + entry.name);
  }
  return out;
}

std::vector<Rule> planRules(const std::vector<std::string>& denied, const ListDirectory& list,
                            std::uint64_t dirRights, std::uint64_t fileRights) {
  WayNode root;
  for (const auto& path : denied) {
    WayNode* node = &root;
    for (const auto& part : components(path)) {
      if (node->denied) break;
      node = &node->children[part];
    }
    // A denied folder's own subtree needs no nodes: nothing below it is ever listed.
    node->denied = true;
    node->children.clear();
  }
  std::vector<Rule> out;
  if (!root.denied) collect(root, "", list, dirRights, fileRights, out);
  std::sort(out.begin(), out.end(), [](const Rule& a, const Rule& b) { return a.path < b.path; });
  return out;
}

}  // namespace orvo_helper_guard
