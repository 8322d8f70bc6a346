// The preset menu walk, its path texts, and the live reads and presses of an open preset menu.

#include "Corvane/Accessibility/Library/PluginInspector.hpp"

#include <charconv>
#include <map>
#include <set>

#include "Corvane/Core/ParamValues.hpp"

namespace corvane {

namespace {

// Stand-ins for the two escapes while a path text is split at its slashes.
constexpr std::string_view kEscapedBackslash = "\xEE\x80\x81"; // U+E001
constexpr std::string_view kEscapedSlash = "\xEE\x80\x82";     // U+E002

// Joins with plain slashes and escapes nothing: {"A/B", "C"} gives "A/B/C". Text that parsePath
// must split again has to come from encodePath.
std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "/" : "") + path[i];
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Going on after the inserted text keeps a replacement that contains the pattern, such as
        // one backslash turned into two, from being matched again without end.
        at += to.size();
    }
    return text;
}

std::string roleOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(e, "AXRole", ax).value_or("");
}

std::string titleOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(e, "AXTitle", ax).value_or("");
}

std::vector<AXElement> childrenOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return ax.children ? ax.children(e) : std::vector<AXElement>{};
}

// The submenu of a menu item: its first AXMenu child.
std::optional<AXElement> submenuOf(const AXElement& item, const AXHelpers::Runtime& ax) {
    for (const auto& c : childrenOf(item, ax))
        if (roleOf(c, ax) == "AXMenu") return c;
    return std::nullopt;
}

bool isBlankForSeparator(std::string_view name) {
    return name.find_first_not_of(" \t") == std::string_view::npos;
}

// State of one depth-first walk. The visited set and the cycle count are shared by all levels of
// the recursion, so a new walk needs a new object.
struct Walk {
    const PluginPresetProbe& probe;
    int maxDepth;
    int settleMs;
    std::set<std::uint64_t> visited;
    int cycles = 0;

    // Builds the node for one menu and recurses into its folders. A changed menu or lost focus is
    // an error that ends the whole walk, while a depth limit, a repeated menu or a failed read
    // only marks this node and lets its siblings go on.
    std::expected<PluginPresetNode, PluginError> node(const std::string& name, const std::vector<std::string>& path,
                                                      int depth) {
        PluginPresetNode n{name, joined(path), PluginPresetNodeKind::folder, {}};
        // The root has depth 0. With maxDepth 1 the root and its folders are listed, and a folder
        // at depth 2 becomes a truncated node without its menu being read.
        if (depth > maxDepth) {
            n.kind = PluginPresetNodeKind::truncated;
            return n;
        }
        if (probe.mutationSinceLastCheck && probe.mutationSinceLastCheck())
            return std::unexpected(PluginError::menuMutated());
        if (probe.focusOK && !probe.focusOK()) return std::unexpected(PluginError::focusLost());
        const auto hash = probe.visitedHash ? probe.visitedHash(path) : PluginInspector::menuPathHash(path);
        // Hashes are never taken out again, so a menu met anywhere earlier in the walk counts as a
        // repeat, not just one among its ancestors.
        if (!visited.insert(hash).second) {
            n.kind = PluginPresetNodeKind::cycle;
            ++cycles;
            return n;
        }
        auto items = probe.menuItemsAt ? probe.menuItemsAt(path) : std::nullopt;
        // No list at all marks the node as timed out; an empty list leaves an ordinary folder
        // without children.
        if (!items) {
            n.kind = PluginPresetNodeKind::probeTimeout;
            return n;
        }
        std::map<std::string, int> titled;
        // Titles are counted before any is named, so the first of a repeated pair gets a suffix
        // too: two entries "Warm" become "Warm[0]" and "Warm[1]".
        for (const auto& item : *items) ++titled[item.name];
        std::map<std::string, int> seen;
        for (const auto& item : *items) {
            // Untitled entries (separators) name nothing that could be chosen.
            if (trimWhitespaceAndNewlines(item.name).empty()) continue;
            // A repeated title is told apart by its occurrence, so that every entry has its own path.
            std::string segment = item.name;
            if (titled[item.name] >= 2) segment += "[" + std::to_string(seen[item.name]++) + "]";
            auto childPath = path;
            childPath.push_back(segment);
            // Only folders are entered: pressing anything else would choose a preset or run a command.
            if (item.hasSubmenu && item.kind == PluginPresetNodeKind::folder) {
                if (probe.sleep) probe.sleep(settleMs);
                auto child = node(segment, childPath, depth + 1);
                if (!child) return child;
                n.children.push_back(std::move(*child));
            } else {
                n.children.push_back({segment, joined(childPath), item.kind, {}});
            }
        }
        return n;
    }
};

// How far a live navigation got: the submenu reached, and for the last item whether its press
// went through.
struct Navigation {
    std::optional<AXElement> submenu;
    bool lastPressed = false;
};

// Follows the path from the open menu by pressing each item in turn, the last one included. A
// title that isn't found, or an item before the last that has no submenu, ends it with an empty
// result, though the items before that point have already been pressed.
Navigation navigate(const std::vector<std::string>& path, const AXElement& menu, int settleMs,
                    const AXHelpers::Runtime& ax, const PluginInspector::MenuSleep& sleep) {
    if (path.empty()) return {menu, false};
    AXElement current = menu;
    Navigation out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto& segment = path[i];
        const auto indexed = PluginInspector::parseIndexedSegment(segment);
        std::vector<AXElement> candidates;
        for (const auto& child : childrenOf(current, ax)) {
            const auto title = titleOf(child, ax);
            // An indexed segment matches both its literal title and its base title. For "Pad[1]"
            // with two items "Pad", both are candidates and the second is taken. With a single
            // item really titled "Pad[1]", index 1 is out of range and the first candidate is that
            // item.
            if (title == segment || (indexed && title == indexed->first)) candidates.push_back(child);
        }
        if (candidates.empty()) return {};
        // An occurrence past the listed ones (or a negative one) falls back to the first candidate.
        std::size_t chosen = 0;
        if (indexed && indexed->second >= 0 && static_cast<std::uint64_t>(indexed->second) < candidates.size())
            chosen = static_cast<std::size_t>(indexed->second);
        const AXElement item = candidates[chosen];
        const bool pressed = AXHelpers::performActionResult(item, "AXPress", ax).has_value();
        if (sleep) sleep(settleMs < 0 ? 0 : settleMs);
        // The submenu is looked up after the press and the pause, so one that is filled in on
        // opening can be found.
        auto sub = submenuOf(item, ax);
        // Only the last press is reported. For earlier items the submenu's presence decides
        // whether to go on, whatever their press returned.
        if (i + 1 == path.size()) {
            out.lastPressed = pressed;
            out.submenu = sub;
            return out;
        }
        if (!sub) return {};
        current = *sub;
    }
    return out;
}

} // namespace

namespace PluginInspector {

// The walk starts with an empty path, so the label "(root)" appears in no child's path.
std::expected<MenuTree, PluginError> enumerateMenuTree(const PluginPresetProbe& probe, int maxDepth, int settleMs) {
    Walk walk{probe, maxDepth, settleMs, {}, 0};
    auto root = walk.node("(root)", {}, 0);
    if (!root) return std::unexpected(root.error());
    return MenuTree{std::move(*root), walk.cycles};
}

std::expected<std::vector<std::string>, PluginError> parsePath(std::string_view input) {
    std::string text(input);
    // One closing slash is dropped, so "Bass/" reads as "Bass" and "/" as the root, which is an
    // empty list. A slash right after a backslash is kept, as it may belong to a name.
    if (!text.empty() && text.back() == '/' && (text.size() < 2 || text[text.size() - 2] != '\\')) text.pop_back();
    if (text.empty()) return std::vector<std::string>{};
    // Double backslashes must be replaced first. In A\\/B they form one literal backslash followed
    // by a separator; the other order would take the second backslash and the slash as an escaped
    // slash.
    text = replaceAll(std::move(text), "\\\\", kEscapedBackslash);
    text = replaceAll(std::move(text), "\\/", kEscapedSlash);
    // What is left of the backslashes escapes nothing; guessing what it meant could select
    // another preset than the one named.
    if (text.find('\\') != std::string::npos) return std::unexpected(PluginError::invalidPath("dangling escape"));
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        segments.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (auto& s : segments) {
        // A leading or doubled slash ends up here: "A//B" splits into "A", an empty text and "B".
        if (s.empty()) return std::unexpected(PluginError::invalidPath("empty segment"));
        // The literal characters come back only after the split, so a slash inside a name can't
        // divide it.
        s = replaceAll(replaceAll(std::move(s), kEscapedSlash, "/"), kEscapedBackslash, "\\");
    }
    return segments;
}

// The reverse of parsePath: {"A/B", "C"} becomes A\/B/C. Backslashes are doubled before slashes
// are escaped, or the backslashes added for the slashes would be doubled as well.
std::string encodePath(const std::vector<std::string>& segments) {
    std::vector<std::string> escaped;
    escaped.reserve(segments.size());
    for (const auto& s : segments) escaped.push_back(replaceAll(replaceAll(s, "\\", "\\\\"), "/", "\\/"));
    return joined(escaped);
}

// Splits off an occurrence suffix at the last opening bracket: "Pad[12]" gives "Pad" and 12, and
// "A[1][2]" gives "A[1]" and 2. A negative number is returned as it is, so callers must check the
// range themselves.
std::optional<std::pair<std::string, std::int64_t>> parseIndexedSegment(std::string_view segment) {
    if (segment.empty() || segment.back() != ']') return std::nullopt;
    const auto open = segment.rfind('[');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view digits = segment.substr(open + 1, segment.size() - open - 2);
    if (digits.empty()) return std::nullopt;
    // A sign is read as an integer reads it; only digits may follow it.
    const bool plus = digits.front() == '+';
    // from_chars takes a minus sign but no plus, so the plus is removed by hand, and "+-1" is then
    // turned away.
    if (plus) digits.remove_prefix(1);
    if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Rejects a number too large for 64 bits as well as trailing characters, as in "[1a]".
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::make_pair(std::string(segment.substr(0, open)), number);
}

// Looks a path text up in an already enumerated tree without touching the live menu. Malformed
// text is an error, a well-formed path that leads nowhere is an empty optional, and an empty text
// succeeds with no hops.
std::expected<std::optional<std::vector<MenuHop>>, PluginError> resolveMenuPath(std::string_view text,
                                                                                const PluginPresetNode& root) {
    auto segments = parsePath(text);
    if (!segments) return std::unexpected(segments.error());
    std::vector<MenuHop> hops;
    const PluginPresetNode* current = &root;
    for (const auto& segment : *segments) {
        const auto& children = current->children;
        std::optional<std::size_t> chosen;
        // The exact name is tried first because the walk has already put suffixes on repeated
        // titles, so "Pad[1]" is usually a child's full name. Counting occurrences below serves
        // trees whose children still share a plain name.
        for (std::size_t i = 0; i < children.size() && !chosen; ++i)
            if (children[i].name == segment) chosen = i;
        if (!chosen) {
            const auto indexed = parseIndexedSegment(segment);
            if (!indexed || indexed->second < 0) return std::optional<std::vector<MenuHop>>{};
            std::int64_t occurrence = 0;
            // The counter moves only on a matching name: among "Pad", "Lead", "Pad", the segment
            // "Pad[1]" picks index 2.
            for (std::size_t i = 0; i < children.size() && !chosen; ++i)
                if (children[i].name == indexed->first && occurrence++ == indexed->second) chosen = i;
            if (!chosen) return std::optional<std::vector<MenuHop>>{};
        }
        // The index is a position among the tree's children. The walk leaves out untitled entries,
        // so it can differ from the position in the live menu.
        hops.push_back({static_cast<std::int64_t>(*chosen), segment});
        current = &children[*chosen];
    }
    return std::optional<std::vector<MenuHop>>{std::move(hops)};
}

// Presses ever longer prefixes: for Bass then Warm, first {Bass}, then {Bass, Warm}. The first
// refused press stops it and reports that prefix; an empty list of hops succeeds without pressing.
std::expected<void, PluginError> selectMenuPath(const std::vector<MenuHop>& hops, const PluginPresetProbe& probe,
                                                int settleMs) {
    std::vector<std::string> prefix;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        prefix.push_back(hops[i].name);
        if (!probe.pressMenuItem || !probe.pressMenuItem(prefix))
            return std::unexpected(PluginError::pressFailedAt(prefix));
        if (i + 1 < hops.size() && probe.sleep) probe.sleep(settleMs);
    }
    return {};
}

std::uint64_t menuPathHash(const std::vector<std::string>& path) {
    // std::hash promises equal values only within one run of the program, so the result must not
    // be stored.
    return static_cast<std::uint64_t>(std::hash<std::string>{}(joined(path)));
}

// Every item on the path is pressed on the way, the last one too. Naming an item without a submenu
// therefore presses it and still returns nothing.
std::optional<AXElement> navigateMenuPath(const std::vector<std::string>& path, const AXUIElementSendable& menu,
                                          int settleMs, const AXHelpers::Runtime& ax, const MenuSleep& sleep) {
    return navigate(path, menu.element, settleMs, ax, sleep).submenu;
}

// Returns nothing when the path leads to no submenu, which the tree walk records as a timeout, and
// an empty list when the submenu holds no menu items. Children with another role are dropped.
std::optional<std::vector<PluginMenuItemInfo>> listMenuItems(const std::vector<std::string>& path,
                                                             const AXUIElementSendable& menu, int settleMs,
                                                             const AXHelpers::Runtime& ax, const MenuSleep& sleep) {
    auto reached = navigateMenuPath(path, menu, settleMs, ax, sleep);
    if (!reached) return std::nullopt;
    std::vector<PluginMenuItemInfo> out;
    for (const auto& child : childrenOf(*reached, ax))
        if (auto info = menuItemInfo(child, ax)) out.push_back(std::move(*info));
    return out;
}

bool pressMenuPath(const std::vector<std::string>& path, const AXUIElementSendable& menu, int settleMs,
                   const AXHelpers::Runtime& ax, const MenuSleep& sleep) {
    const auto reached = navigate(path, menu.element, settleMs, ax, sleep);
    // When the path ends at a submenu, or is empty and so means the menu itself, that menu
    // receives a press of its own and its outcome is the answer.
    if (reached.submenu) return AXHelpers::performActionResult(*reached.submenu, "AXPress", ax).has_value();
    // An item without a submenu was chosen by the navigation's own press of it.
    return reached.lastPressed;
}

std::optional<PluginMenuItemInfo> menuItemInfo(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (roleOf(element, ax) != "AXMenuItem") return std::nullopt;
    PluginMenuItemInfo info;
    info.name = titleOf(element, ax);
    const bool submenu = submenuOf(element, ax).has_value();
    // The blank title is tested before the submenu, so an untitled item counts as a separator even
    // if it has one, and the walk won't enter it.
    if (isBlankForSeparator(info.name)) {
        info.kind = PluginPresetNodeKind::separator;
        info.hasSubmenu = false;
    } else if (submenu) {
        info.kind = PluginPresetNodeKind::folder;
        info.hasSubmenu = true;
    } else {
        info.kind = PluginPresetNodeKind::leaf;
        info.hasSubmenu = false;
    }
    return info;
}

// Builds the probe that lets the tree walk and selectMenuPath work on an open menu. The callbacks
// hold their own copies of the arguments. Each read or press starts again from the top menu with
// the full path, so no element is kept between calls.
PluginPresetProbe liveProbe(const AXUIElementSendable& menu, int settleMs, const AXHelpers::Runtime& ax,
                            MenuSleep sleep) {
    PluginPresetProbe probe;
    probe.menuItemsAt = [menu, settleMs, ax, sleep](const std::vector<std::string>& path) {
        return listMenuItems(path, menu, settleMs, ax, sleep);
    };
    probe.pressMenuItem = [menu, settleMs, ax, sleep](const std::vector<std::string>& path) {
        return pressMenuPath(path, menu, settleMs, ax, sleep);
    };
    // These two answers are fixed, so a walk over this probe doesn't end with a lost-focus or
    // changed-menu error.
    probe.focusOK = [] { return true; };
    probe.mutationSinceLastCheck = [] { return false; };
    probe.sleep = sleep;
    probe.visitedHash = menuPathHash;
    return probe;
}

} // namespace PluginInspector

} // namespace corvane
