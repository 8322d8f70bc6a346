// The readers and comparisons the held track-and-strip selection association builds on: element-list
// and path equality, the proved ancestor path, the exclusive selected index, and the routing transport
// acquisition. Every one only reads, answers false or nothing on any unreadable or malformed value, and
// never throws.

#include <algorithm>
#include <cmath>
#include <map>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

// Longest path, both ends counted. Reading a path stops here so that a parent chain that never
// meets the root still ends, and a supplied path that is longer is refused.
constexpr std::size_t kMaxPathLength = 32;

bool contains(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

} // namespace

// Compares only as far as the shorter list goes: {a, b} against {a} is true, and so is anything
// against an empty list. A caller that needs equal lengths must check them itself, as
// pathsPairwiseEqual does.
bool AccessibilityChannel::elementsPairwiseEqual(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool AccessibilityChannel::pathsPairwiseEqual(const std::vector<std::vector<AXElement>>& a,
                                              const std::vector<std::vector<AXElement>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || !elementsPairwiseEqual(a[i], b[i])) return false;
    return true;
}

// Counts from the element to the end of a path, both included, and takes the largest count over
// the paths. In {play, bar, window} play gives 3, bar 2 and window 1; an element on no path gives
// 0.
int AccessibilityChannel::pathDepth(const AXElement& element, const std::vector<std::vector<AXElement>>& paths) {
    int depth = 0;
    for (const auto& path : paths) {
        auto it = std::find(path.begin(), path.end(), element);
        if (it == path.end()) continue;
        depth = std::max(depth, static_cast<int>(path.end() - it));
    }
    return depth;
}

bool AccessibilityChannel::occursExactlyOnce(const AXElement& element, const std::vector<AXElement>& elements) {
    return std::count(elements.begin(), elements.end(), element) == 1;
}

// The check hands back an error when acquisition must stop, so an empty answer means go on.
bool AccessibilityChannel::checkpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); }

// Climbs AXParent from the element and proves each step from both sides: the parent must also list
// the child exactly once. The path runs from the element to the root, both included; an element
// that is the root gives a path of one without a read.
std::optional<std::vector<AXElement>> AccessibilityChannel::readAncestorPathToRoot(const AXElement& element,
                                                                                   const AXElement& root,
                                                                                   const AXHelpers::Runtime& ax) {
    std::vector<AXElement> path{element};
    while (true) {
        if (path.back() == root) return path;
        if (!checkpointPasses()) return std::nullopt;
        // Tested after the root comparison, so a root that is the 32nd entry is still accepted.
        if (path.size() >= kMaxPathLength) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(path.back(), "AXParent", ax);
        // A parent already on the path would make the climb go round in a circle.
        if (!parent || contains(path, *parent)) return std::nullopt;
        auto children = AXHelpers::readChildrenResult(*parent, ax);
        if (!children || !occursExactlyOnce(path.back(), *children)) return std::nullopt;
        path.push_back(*parent);
    }
}

// Gives the index only when every element answers and exactly one is selected. Values false, 1, 0
// give index 1; an empty list, no selection or two selections give nothing.
std::optional<std::size_t> AccessibilityChannel::readExclusiveSelectedIndex(const std::vector<AXElement>& elements,
                                                                            const AXHelpers::Runtime& ax) {
    std::optional<std::size_t> selected;
    int count = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto value = AXHelpers::readAttribute(elements[i], "AXSelected", ax);
        // One unreadable element voids the whole answer, since it might be a second selected one.
        if (!value) return std::nullopt;
        std::optional<bool> on;
        if (value->isBoolean()) on = value->boolean();
        else if (auto number = value->number(); value->isNumber() && number && (*number == 0.0 || *number == 1.0))
            on = *number == 1.0;
        if (!on) return std::nullopt; // 0.5, a text, anything else: unreadable
        if (*on) {
            selected = i;
            ++count;
        }
    }
    if (count != 1) return std::nullopt;
    return selected;
}

// True when the first element of each path is a checkbox whose value is the number 0 and whose
// parent is still the path's second entry. A boolean false does not count as 0 here.
bool AccessibilityChannel::transportPathsIdle(const std::vector<std::vector<AXElement>>& paths,
                                              const AXHelpers::Runtime& ax) {
    for (const auto& path : paths) {
        if (path.size() < 2) return false;
        if (!checkpointPasses()) return false;
        auto role = AXHelpers::readStringAttribute(path[0], "AXRole", ax);
        auto value = AXHelpers::readAttribute(path[0], "AXValue", ax);
        auto parent = AXHelpers::readElementAttribute(path[0], "AXParent", ax);
        if (!role || *role != "AXCheckBox") return false;
        if (!value || !value->isNumber() || value->number() != 0.0) return false;
        if (!parent || !(*parent == path[1])) return false;
    }
    // Asked once more so that a checkpoint that failed during the last reads is not missed.
    return checkpointPasses();
}

// Checks recorded paths, play's first and record's second, against the live interface. Each must
// start at its control, pass through the control bar and end at the window. Shape is tested before
// anything is read.
bool AccessibilityChannel::acquireRoutingTransport(const std::vector<std::vector<AXElement>>& paths,
                                                   const AXElement& controlBar, const AXElement& play,
                                                   const AXElement& record, const AXElement& window,
                                                   const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (paths.size() != 2 || play == record) return false;
    for (const auto& path : paths) {
        if (path.size() < 2 || path.size() > kMaxPathLength) return false;
        if (!(path.back() == window) || !contains(path, controlBar)) return false;
    }
    if (!(paths[0][0] == play) || !(paths[1][0] == record)) return false;
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) {
        Log::info(std::string("Routing transport acquisition refused: ") +
                      SessionPopulationObservation::acquisitionErrorName(*error),
                  "ax");
        return false;
    }
    // Every (child, parent) edge once; a child recorded under two parents is no path at all.
    std::vector<std::pair<AXElement, AXElement>> edges;
    std::vector<AXElement> parents;
    for (const auto& path : paths) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            // The two paths usually share their upper part, so a known child is skipped if its
            // parent agrees. {play, bar, window} and {record, bar, window} leave three edges and
            // two parents.
            auto known = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == path[i]; });
            if (known != edges.end()) {
                if (!(known->second == path[i + 1])) return false;
                continue;
            }
            edges.emplace_back(path[i], path[i + 1]);
            if (!contains(parents, path[i + 1])) parents.push_back(path[i + 1]);
        }
    }
    // Deepest parents first, so the reads go from the controls up to the window; the stable sort
    // keeps parents of equal depth in the order they were found.
    std::stable_sort(parents.begin(), parents.end(), [&](const AXElement& a, const AXElement& b) {
        return pathDepth(a, paths) > pathDepth(b, paths);
    });
    // The idle test stands before and after the structure reads, so a control that is no longer at
    // 0 once they are done refuses the acquisition.
    if (!transportPathsIdle(paths, ax)) return false;
    for (const auto& parent : parents) {
        if (!checkpointPasses()) return false;
        auto children = AXHelpers::readChildrenResult(parent, ax);
        if (!children) return false;
        for (const auto& [child, recorded] : edges)
            if (recorded == parent && !occursExactlyOnce(child, *children)) return false;
        // The window is the end of every path, so it has no recorded parent to compare.
        if (parent == window) continue;
        if (!checkpointPasses()) return false;
        auto grandparent = AXHelpers::readElementAttribute(parent, "AXParent", ax);
        auto own = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == parent; });
        if (!grandparent || own == edges.end() || !(own->second == *grandparent)) return false;
    }
    return transportPathsIdle(paths, ax);
}

} // namespace corvane
