/*
 * Builds a tree of Library categories and presets by asking a TreeProbe for the names under each
 * path, depth first, and adds counters and timing to the resulting root. The scan touches the
 * interface only through the probe's closures, and makeLiveProbe supplies those that operate the
 * real browser. Each probing step runs in a fixed order: focus check, read, settling pause,
 * mutation check. Lost focus or a detected mutation discards the whole scan, whereas an unreadable
 * branch below the top is kept as a marked node.
 */
#include "Corvane/Accessibility/Library/LibraryPanelScan.hpp"

#include <map>
#include <memory>
#include <set>

#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::LibraryAccessor {

namespace {

// One instance is passed by reference through the whole recursion, so the visited hashes and the
// counters cover the complete scan and not a single branch.
struct ScanState {
    std::set<std::uint64_t> visited;
    int truncated = 0;
    int timeouts = 0;
    int cycles = 0;
};

bool isBlank(const std::string& name) {
    for (char c : name)
        if (c != ' ' && c != '\t') return false;
    // The other space separators are blanks as well.
    return true;
}

bool isBlankUnicode(const std::string& name) {
    static const std::string spaces[] = {"\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                         "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
                                         "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                         "\xE3\x80\x80"};
    // Removes every multi-byte space first, so isBlank only has to look for ordinary spaces and
    // tabs. A no-break space followed by a space leaves " " and counts as blank, as does an empty
    // name.
    std::string rest = name;
    for (const auto& s : spaces)
        for (std::size_t pos; (pos = rest.find(s)) != std::string::npos;) rest.erase(pos, s.size());
    return isBlank(rest);
}

std::vector<std::string> nonBlank(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!isBlankUnicode(n)) out.push_back(n);
    return out;
}

std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "/" : "") + path[i];
    return out;
}

// An empty result means the scan must be given up, and each caller passes it upwards at once.
// Problems limited to one branch come back as a node of a special kind instead.
std::optional<LibraryNode> walk(const std::string& name, const std::vector<std::string>& path, int depth, int maxDepth,
                                int settle, const TreeProbe& probe, ScanState& state) {
    const std::string nodePath = joined(path);
    // Checked before the probe is used, so a branch that is too deep costs no click. Categories
    // start at depth 1; with maxDepth 1 their presets are recorded as truncated.
    if (depth > maxDepth) {
        ++state.truncated;
        return LibraryNode{name, nodePath, LibraryNodeKind::truncated, {}};
    }
    if (!probe.focusOK()) return std::nullopt;
    auto names = probe.childrenAt(path);
    if (!names) {
        ++state.timeouts;
        return LibraryNode{name, nodePath, LibraryNodeKind::probeTimeout, {}};
    }
    // The pause precedes the mutation check so that changes still arriving are seen by it, before
    // the names just read are trusted.
    probe.sleep(settle);
    if (probe.mutationSinceLastCheck()) return std::nullopt;
    if (names->empty()) return LibraryNode{name, nodePath, LibraryNodeKind::leaf, {}};
    LibraryNode node{name, nodePath, LibraryNodeKind::folder, {}};
    for (const auto& [childName, segment] : disambiguateSiblings(*names)) {
        auto childPath = path;
        childPath.push_back(segment);
        // The child's hash is recorded before descending. A path already present becomes a
        // childless cycle node, which keeps the recursion from entering it again.
        if (!state.visited.insert(probe.visitedHash(childPath)).second) {
            ++state.cycles;
            node.children.push_back({childName, joined(childPath), LibraryNodeKind::cycle, {}});
            continue;
        }
        auto child = walk(childName, childPath, depth + 1, maxDepth, settle, probe, state);
        if (!child) return std::nullopt;
        node.children.push_back(std::move(*child));
    }
    return node;
}

} // namespace

// Pairs each displayed name with a path segment that tells equal siblings apart. Bass, Pad, Bass
// gives segments Bass[0], Pad, Bass[1], while the displayed names stay unchanged. Order is kept
// and blank names are dropped.
std::vector<std::pair<std::string, std::string>> disambiguateSiblings(const std::vector<std::string>& names) {
    auto kept = nonBlank(names);
    std::map<std::string, int> counts, seen;
    for (const auto& n : kept) ++counts[n];
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& n : kept) {
        if (counts[n] == 1) pairs.emplace_back(n, n);
        else pairs.emplace_back(n, n + "[" + std::to_string(seen[n]++) + "]");
    }
    return pairs;
}

std::optional<LibraryRoot> scanLibraryPanel(int maxDepth, int settleDelayMs, const TreeProbe& probe,
                                            const WallClock& clock) {
    auto now = [&] { return clock ? clock() : std::chrono::system_clock::now(); };
    const auto start = now();
    ScanState state;
    if (!probe.focusOK()) return std::nullopt;
    auto top = probe.childrenAt({});
    // Without the top level there is no tree to return, so a failed read here ends the scan,
    // unlike the same failure inside walk.
    if (!top) return std::nullopt;
    probe.sleep(settleDelayMs);
    if (probe.mutationSinceLastCheck()) return std::nullopt;
    auto categories = nonBlank(*top);
    std::vector<LibraryNode> children;
    for (const auto& [name, segment] : disambiguateSiblings(categories)) {
        if (!probe.focusOK()) return std::nullopt;
        std::vector<std::string> path{segment};
        if (!state.visited.insert(probe.visitedHash(path)).second) {
            ++state.cycles;
            children.push_back({name, segment, LibraryNodeKind::cycle, {}});
            continue;
        }
        auto node = walk(name, path, 1, maxDepth, settleDelayMs, probe, state);
        if (!node) return std::nullopt;
        children.push_back(std::move(*node));
    }
    LibraryRoot root = assembleRoot(std::move(children), std::move(categories));
    root.truncatedBranches = state.truncated;
    root.probeTimeouts = state.timeouts;
    root.cycleCount = state.cycles;
    root.measuredSettleDelayMs = settleDelayMs;
    root.generatedAt = formatGeneratedAt(start);
    // The clock is wall time and may be set back during a scan, so a negative duration is raised
    // to 0.
    root.scanDurationMs = static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count()));
    return root;
}

// The closures keep the raw runtime pointer, so the runtime must outlive the returned probe; the
// browser closures and process values are copied.
TreeProbe makeLiveProbe(const LiveProbeInputs& in) {
    TreeProbe probe;
    const AXLogicProElements::Runtime* rt = in.rt;
    auto browser = in.browser;
    probe.childrenAt = [rt, browser](const std::vector<std::string>& path) -> std::optional<std::vector<std::string>> {
        if (path.empty()) {
            auto inv = readBrowserTextItems(*rt);
            if (!inv) return std::nullopt;
            return inv->categories;
        }
        if (path.size() == 1) {
            // Reading a category's presets requires selecting it, so the live scan changes what
            // the browser shows. A failed selection becomes a probeTimeout node in walk.
            if (!selectCategory(path[0], *rt, browser)) return std::nullopt;
            if (rt->sleep) rt->sleep(0.3);
            return readPresetColumn(*rt);
        }
        // Paths of two or more segments report no children without any click, so walk records
        // presets as leaves and the live scan never selects one.
        return std::vector<std::string>{};
    };
    auto pid = in.logicPID;
    auto focused = in.focusedApplicationPID;
    probe.focusOK = [pid, focused] {
        // Focus counts as lost only when a different front process is positively known; a missing
        // id, closure or answer lets the scan continue.
        if (!pid || !focused) return true;
        auto front = focused();
        return !front || *front == *pid;
    };
    // The detector keeps state between checks. Shared ownership makes copies of the probe use the
    // same detector and keeps it alive as long as one of them exists.
    auto detector = std::make_shared<LibraryScanGuards::MutationDetector>([rt] { return readBrowserTextItems(*rt); });
    probe.mutationSinceLastCheck = [detector] { return detector->changed(); };
    probe.sleep = [rt](int millis) {
        if (rt->sleep) rt->sleep(millis / 1000.0);
    };
    probe.visitedHash = LibraryScanGuards::hashLibraryPath;
    return probe;
}

} // namespace corvane::LibraryAccessor
