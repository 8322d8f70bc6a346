// The readers and comparisons the held track-and-strip selection association builds on: element-list
// and path equality, the proved ancestor path, the exclusive selected index, and the routing transport
// acquisition. Every one only reads, answers false or nothing on any unreadable or malformed value, and
// never throws.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

// The count includes both ends. A path of 32 elements that ends at the root is accepted, while a
// climb that holds 32 elements and has not reached the root gives up.
constexpr std::size_t kMaxPathLength = 32;

bool contains(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

} // namespace

// Compares only the positions both lists have, so {A} equals {A, B} and an empty list equals
// anything. Callers that need full equality must compare the sizes first.
bool AccessibilityChannel::elementsPairwiseEqual(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// The size test turns the prefix comparison into full equality. Order counts: {A, B} and {B, A}
// differ.
bool AccessibilityChannel::sameElementSequence(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    return a.size() == b.size() && elementsPairwiseEqual(a, b);
}

bool AccessibilityChannel::pathsPairwiseEqual(const std::vector<std::vector<AXElement>>& a,
                                              const std::vector<std::vector<AXElement>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameElementSequence(a[i], b[i])) return false;
    return true;
}

// Counts from the element to the end of the path, itself included. For {play, bar, window} that
// gives play 3, bar 2 and window 1, and 0 for an element on no path. An element on several paths
// gets its largest count.
int AccessibilityChannel::pathDepth(const AXElement& element, const std::vector<std::vector<AXElement>>& paths) {
    int depth = 0;
    for (const auto& path : paths) {
        auto it = std::find(path.begin(), path.end(), element);
        if (it == path.end()) continue;
        depth = std::max(depth, static_cast<int>(path.end() - it));
    }
    return depth;
}

// Refuses a duplicate as well as an absence, because an element listed twice has no single place
// in its parent.
bool AccessibilityChannel::occursExactlyOnce(const AXElement& element, const std::vector<AXElement>& elements) {
    return std::count(elements.begin(), elements.end(), element) == 1;
}

// The checkpoint returns an error when the read must stop, so an empty result is the passing case.
bool AccessibilityChannel::checkpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); }

// Climbs from the element through its parents and accepts a step only when the parent also lists
// the child exactly once, so each link is proved from both ends. The path runs from the element to
// the root; when the two are equal it holds one element and nothing is read. Any failure drops the
// partial path.
std::optional<std::vector<AXElement>> AccessibilityChannel::readAncestorPathToRoot(const AXElement& element,
                                                                                   const AXElement& root,
                                                                                   const AXHelpers::Runtime& ax) {
    std::vector<AXElement> path{element};
    // With the batched read, each parent's children and its own parent come in one request.
    const bool batched = static_cast<bool>(ax.attributeValuesResult);
    std::optional<AXElement> parent;
    while (true) {
        if (path.back() == root) return path;
        if (!checkpointPasses()) return std::nullopt;
        if (path.size() >= kMaxPathLength) return std::nullopt;
        // With the batched read only the first parent needs a request of its own. Later ones
        // arrive with the previous parent's children and are carried over in `next`.
        if (!batched || path.size() == 1) parent = AXHelpers::readElementAttribute(path.back(), "AXParent", ax);
        // A parent that is already on the path would make the climb circle, so it is refused here
        // rather than left to run into the length limit.
        if (!parent || contains(path, *parent)) return std::nullopt;
        std::optional<std::vector<AXElement>> children;
        std::optional<AXElement> next;
        if (batched) {
            // The climb ends at the root, so the root's own parent is not asked for; requiring one
            // would refuse a root that has none.
            const bool atRoot = *parent == root;
            std::vector<std::string> names{"AXChildren"};
            if (!atRoot) names.push_back("AXParent");
            AXHelpers::FirstErrorSlot slot;
            auto entries = AXHelpers::readAttributeValuesWithCheckpoint(*parent, names, ax, slot);
            // An entry can fail in two ways, as a failed read or as a read without a value, so
            // both layers are tested before the value is used.
            if (entries.size() != names.size() || !entries[0] || !*entries[0] || !(*entries[0])->isArray())
                return std::nullopt;
            auto list = AXHelpers::validatedElementArray(0, *entries[0]);
            if (!list) return std::nullopt;
            children = *list;
            if (!atRoot) {
                if (!entries[1] || !*entries[1] || !(*entries[1])->isElement()) return std::nullopt;
                next = (*entries[1])->element();
            }
        } else {
            auto read = AXHelpers::readChildrenResult(*parent, ax);
            if (!read) return std::nullopt;
            children = *read;
        }
        // This must run before the parent is appended, while the last path entry is still the
        // child whose membership is being proved.
        if (!occursExactlyOnce(path.back(), *children)) return std::nullopt;
        path.push_back(*parent);
        // Without the batched read `next` is empty here, and the top of the loop reads the parent
        // afresh.
        parent = next;
    }
}

// Reads on after finding a selected element, because a later one that is also selected or
// unreadable must refuse the answer. Values of off, on, off give index 1; on, on gives nothing,
// and so does a list with none selected.
std::optional<std::size_t> AccessibilityChannel::readExclusiveSelectedIndex(const std::vector<AXElement>& elements,
                                                                            const AXHelpers::Runtime& ax) {
    std::optional<std::size_t> selected;
    int count = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto value = AXHelpers::readAttribute(elements[i], "AXSelected", ax);
        if (!value) return std::nullopt;
        std::optional<bool> on;
        // The flag may arrive as a boolean or as the number 0 or 1, and both forms are accepted.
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

// Checks the control at the head of each path: it must be a check box with the numeric value 0
// whose parent is still the path's second element. An empty list of paths has nothing to refuse
// and depends on the checkpoint alone.
bool AccessibilityChannel::transportPathsIdle(const std::vector<std::vector<AXElement>>& paths,
                                              const AXHelpers::Runtime& ax) {
    for (const auto& path : paths) {
        // The second element is compared as the parent below, so a shorter path cannot be checked.
        if (path.size() < 2) return false;
        AXHelpers::FirstErrorSlot slot;
        auto entries = AXHelpers::readAttributeValuesWithCheckpoint(path[0], {"AXRole", "AXValue", "AXParent"}, ax, slot);
        if (entries.size() != 3) return false;
        for (const auto& entry : entries)
            if (!entry || !*entry) return false;
        const auto& role = **entries[0];
        const auto& value = **entries[1];
        const auto& parent = **entries[2];
        if (role.string() != std::optional<std::string>("AXCheckBox")) return false;
        if (!value.isNumber() || value.number() != std::optional<double>(0.0)) return false;
        if (!parent.isElement() || !(*parent.element() == path[1])) return false;
    }
    // The last test catches a stop that came up during the final read.
    return checkpointPasses();
}

// Checks the shape of the two paths without reading anything, then proves every recorded link
// between two readings of the idle state. The second reading notices playback or recording that
// began while the links were being read. The play path must come first and the record path second.
bool AccessibilityChannel::acquireRoutingTransport(const std::vector<std::vector<AXElement>>& paths,
                                                   const AXElement& controlBar, const AXElement& play,
                                                   const AXElement& record, const AXElement& window,
                                                   const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (paths.size() != 2 || play == record) return false;
    for (const auto& path : paths) {
        // A path needs a control and at least one parent, and may be no longer than the ancestor
        // climb can produce.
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
            auto known = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == path[i]; });
            // The two paths share their upper part, so a link that is already known is skipped.
            // {play, bar, window} and {record, bar, window} give three links, play to bar, bar to
            // window and record to bar, and two parents, bar and window.
            if (known != edges.end()) {
                if (!(known->second == path[i + 1])) return false;
                continue;
            }
            edges.emplace_back(path[i], path[i + 1]);
            if (!contains(parents, path[i + 1])) parents.push_back(path[i + 1]);
        }
    }
    // Parents are read deepest first: in that example bar has depth 2 and window depth 1. The
    // stable sort keeps parents of equal depth in the order they were found.
    std::stable_sort(parents.begin(), parents.end(), [&](const AXElement& a, const AXElement& b) {
        return pathDepth(a, paths) > pathDepth(b, paths);
    });
    if (!transportPathsIdle(paths, ax)) return false;
    for (const auto& parent : parents) {
        const bool isWindow = parent == window;
        std::optional<std::vector<AXElement>> children;
        std::optional<AXElement> grandparent;
        if (ax.attributeValuesResult) {
            std::vector<std::string> names{"AXChildren"};
            if (!isWindow) names.push_back("AXParent");
            AXHelpers::FirstErrorSlot slot;
            auto entries = AXHelpers::readAttributeValuesWithCheckpoint(parent, names, ax, slot);
            if (entries.size() != names.size() || !entries[0] || !*entries[0]) return false;
            auto list = AXHelpers::validatedElementArray(0, *entries[0]);
            if (!list) return false;
            children = *list;
            // A failed parent read is not refused here; it leaves `grandparent` empty, and the
            // comparison at the end of the loop refuses that.
            if (!isWindow && entries[1] && *entries[1]) grandparent = (*entries[1])->element();
        } else {
            if (!checkpointPasses()) return false;
            auto read = AXHelpers::readChildrenResult(parent, ax);
            if (!read) return false;
            children = *read;
            if (!isWindow) {
                if (!checkpointPasses()) return false;
                grandparent = AXHelpers::readElementAttribute(parent, "AXParent", ax);
            }
        }
        // One parent can have several recorded children, as bar has play and record, and each must
        // occur exactly once in the list just read.
        for (const auto& [child, recorded] : edges)
            if (recorded == parent && !occursExactlyOnce(child, *children)) return false;
        // The paths end at the window, so no parent is recorded for it to be compared with.
        if (isWindow) continue;
        // Every parent below the window is itself the child in another link, and that link names
        // the parent it must still report.
        auto own = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == parent; });
        if (!grandparent || own == edges.end() || !(own->second == *grandparent)) return false;
    }
    return transportPathsIdle(paths, ax);
}

} // namespace corvane

// ---- Viewport, Mixer selection and window identity ----

namespace corvane {

namespace {

// These two statuses mean that an attribute has nothing to give. The readers below take them as an
// empty answer, while other errors refuse the read.
constexpr std::int32_t kNoValueStatus = -25212;
constexpr std::int32_t kUnsupportedStatus = -25205;

// Leaves out NaN and infinity. A NaN value would never compare equal to itself, so a viewport that
// had not moved would still look changed.
std::optional<double> finiteNumber(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttribute(element, "AXValue", ax);
    if (!value || !value->isNumber()) return std::nullopt;
    auto number = value->number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

} // namespace

// With `compareValues` false only the element and its zoom label must agree, so a control that has
// merely moved still matches.
bool AccessibilityChannel::viewportEntriesEqual(const ViewportEntry& a, const ViewportEntry& b, bool compareValues) {
    return a.element == b.element && a.zoomDescription == b.zoomDescription && (!compareValues || a.value == b.value);
}

// Collects the scroll bars and sliders below the window, keeps every scroll bar and the zoom
// sliders, and reads their values last. Without `held` the zoom sliders are chosen by label; with
// it, exactly the held sliders must be found again under the same labels. Held scroll bars are not
// compared here. The result lists scroll bars first, then sliders, and one failure discards it
// all.
std::optional<std::vector<AccessibilityChannel::ViewportEntry>> AccessibilityChannel::readViewportControls(
    const AXElement& window, const AXLogicProElements::Runtime& runtime,
    const std::optional<std::vector<ViewportEntry>>& held) {
    const auto& ax = runtime.ax;
    std::vector<AXElement> scrollBars, sliders;
    const auto nothingThere = [](const AXHelpers::AXStatusError& error) {
        return error.raw == kNoValueStatus || error.raw == kUnsupportedStatus;
    };
    // An element whose role cannot be read is not collected, but the walks still look at its
    // children.
    const auto collect = [&](const AXElement& child, const std::optional<std::string>& role) {
        if (role && *role == "AXScrollBar") scrollBars.push_back(child);
        else if (role && *role == "AXSlider") sliders.push_back(child);
    };
    // Depth-first in child order; children that have no value or are unsupported count as none.
    std::function<bool(const AXElement&, int)> walk = [&](const AXElement& element, int depth) {
        // Reaching the limit ends this branch without failing the walk. The window is level 0, and
        // elements down to level 32 are collected.
        if (depth >= 32) return true;
        if (!checkpointPasses()) return false;
        auto children = AXHelpers::readChildrenResult(element, ax);
        if (!children) return nothingThere(children.error());
        for (const auto& child : *children) {
            // The child is collected before its own children are walked, which fixes the order of
            // the result; callers compare these lists position by position.
            collect(child, AXHelpers::readStringAttribute(child, "AXRole", ax));
            if (!walk(child, depth + 1)) return false;
        }
        return true;
    };
    // The same walk in batched level reads: each child's role and children in one request.
    std::function<bool(const std::vector<AXElement>&, int)> walkLevel = [&](const std::vector<AXElement>& level,
                                                                             int depth) {
        for (const auto& child : level) {
            if (!checkpointPasses()) return false;
            // Depth 0 here is the window's children, so depth 31 is level 32: its roles are read
            // but its children are not, the same limit as in the walk above.
            const bool descend = depth + 1 < 32;
            std::vector<std::string> names{"AXRole"};
            if (descend) names.emplace_back("AXChildren");
            AXHelpers::FirstErrorSlot slot;
            const auto entries = AXHelpers::readAttributeValuesWithCheckpoint(child, names, ax, slot);
            if (slot || entries.size() != names.size()) return false;
            std::optional<std::string> role;
            if (entries[0] && *entries[0]) role = (*entries[0])->string();
            collect(child, role);
            if (!descend) continue;
            std::vector<AXElement> grandchildren;
            if (!entries[1]) {
                // A child without children is a leaf. Another error could hide controls, so it
                // ends the whole walk.
                if (!nothingThere(entries[1].error())) return false;
            } else if (*entries[1]) {
                auto list = (*entries[1])->elementArray();
                if (!list) return false;
                grandchildren = std::move(*list);
            }
            // An empty list ends the recursion at once and counts as success.
            if (!walkLevel(grandchildren, depth + 1)) return false;
        }
        return true;
    };
    bool walked = false;
    if (ax.attributeValuesResult) {
        if (!checkpointPasses()) return std::nullopt;
        // The batched walk takes a list of siblings, so the window's children are read separately
        // to start it.
        auto children = AXHelpers::readChildrenResult(window, ax);
        if (children) walked = walkLevel(*children, 0);
        else walked = nothingThere(children.error());
    } else {
        walked = walk(window, 0);
    }
    if (!walked || !checkpointPasses()) return std::nullopt;
    // Labels for both directions go into one list, since a slider only has to match one of them,
    // in whichever language the interface shows.
    std::vector<std::string> zoomLabels = AXLocalePolicy::horizontalZoomSlider().allLabels();
    for (const auto& form : AXLocalePolicy::verticalZoomSlider().allLabels()) zoomLabels.push_back(form);

    std::vector<ViewportEntry> entries;
    // The 0 is a placeholder that the last loop replaces with the value read.
    for (const auto& bar : scrollBars) entries.push_back({bar, 0, std::nullopt});
    // The two layers of optional mean different things: an empty outer one refuses the read, an
    // empty inner one says that the slider has no description. The role is read again because the
    // element may have changed since the walk.
    auto sliderDescription = [&](const AXElement& slider) -> std::optional<std::optional<std::string>> {
        if (!checkpointPasses()) return std::nullopt;
        auto role = AXHelpers::readStringAttribute(slider, "AXRole", ax);
        if (!role || *role != "AXSlider") return std::nullopt;
        auto description = AXHelpers::readAttributeResult(slider, "AXDescription", ax);
        if (!description) {
            if (description.error().raw == kNoValueStatus || description.error().raw == kUnsupportedStatus)
                return std::optional<std::string>();
            return std::nullopt;
        }
        if (!*description) return std::optional<std::string>();
        if (!(*description)->isString()) return std::nullopt;
        return (*description)->string();
    };
    if (!held) {
        for (const auto& slider : sliders) {
            auto description = sliderDescription(slider);
            if (!description) return std::nullopt;
            // A slider without a description cannot be told to be a zoom slider, so it is passed
            // over rather than refused.
            if (!*description) continue;
            if (std::find(zoomLabels.begin(), zoomLabels.end(), **description) == zoomLabels.end()) continue;
            entries.push_back({slider, 0, *description});
        }
    } else {
        for (const auto& entry : *held) {
            // Held entries without a label are scroll bars, which the fresh walk has already
            // supplied.
            if (!entry.zoomDescription) continue;
            // A held slider that has vanished, or that the walk met twice, no longer stands for
            // one known control.
            if (std::count(sliders.begin(), sliders.end(), entry.element) != 1) return std::nullopt;
            auto description = sliderDescription(entry.element);
            if (!description || *description != entry.zoomDescription) return std::nullopt;
            entries.push_back({entry.element, 0, entry.zoomDescription});
        }
    }
    for (auto& entry : entries) {
        auto value = finiteNumber(entry.element, ax);
        if (!value) return std::nullopt;
        entry.value = *value;
    }
    return entries;
}

// Path i belongs to entry i. Skipping a failed one would shift the rest against their entries, so
// a single failure refuses the whole list.
std::optional<std::vector<std::vector<AXElement>>> AccessibilityChannel::readViewportPaths(
    const std::vector<ViewportEntry>& entries, const AXElement& window, const AXLogicProElements::Runtime& runtime) {
    std::vector<std::vector<AXElement>> paths;
    for (const auto& entry : entries) {
        auto path = readAncestorPathToRoot(entry.element, window, runtime.ax);
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

// Tells apart no selection, one proved strip, and a state that cannot be relied on. A strip is
// returned only when it is the sole selected child, the Mixer still shows exactly the given
// strips, the strip is among them once, and it names the Mixer as its parent.
AccessibilityChannel::MixerSelectedChild AccessibilityChannel::readMixerSelectedChild(
    const AXElement& mixer, const std::vector<AXElement>& strips, const AXHelpers::Runtime& ax) {
    using Kind = MixerSelectedChild::Kind;
    const MixerSelectedChild unreadable{Kind::unreadable, std::nullopt};
    if (!checkpointPasses()) return unreadable;
    auto selected = AXHelpers::readAttributeResult(mixer, "AXSelectedChildren", ax);
    if (!selected) {
        const auto raw = selected.error().raw;
        return raw == kNoValueStatus || raw == kUnsupportedStatus ? MixerSelectedChild{Kind::none, std::nullopt}
                                                                  : unreadable;
    }
    // A missing or null value means that nothing is selected. An empty array is different: it
    // fails the size test below and counts as unreadable.
    if (!*selected || (*selected)->isNull()) return {Kind::none, std::nullopt};
    if (!(*selected)->isArray()) return unreadable;
    auto elements = AXHelpers::elementsFromArray(**selected);
    if (elements.size() != 1) return unreadable;
    // The Mixer is read again so that the selected child is matched against its present strips and
    // not just the list passed in.
    auto children = AXLogicProElements::readChildren(mixer, ax);
    if (!children) return unreadable;
    auto items = AXLogicProElements::filterLayoutItems(*children, ax);
    if (items.unreadableRoles > 0 || !sameElementSequence(items.items, strips))
        return unreadable;
    if (!occursExactlyOnce(elements.front(), items.items)) return unreadable;
    auto parent = AXHelpers::readElementAttribute(elements.front(), "AXParent", ax);
    if (!parent || !(*parent == mixer)) return unreadable;
    return {Kind::element, elements.front()};
}

// Both ways of reading require an exact match of title and document, and a missing value refuses.
// The batched one takes both from a single request; the other returns on a wrong title before it
// reads the document.
bool AccessibilityChannel::proveWindowIdentity(const AXElement& window, const std::string& title,
                                               const std::string& document, const AXLogicProElements::Runtime& runtime) {
    if (runtime.ax.attributeValuesResult) {
        AXHelpers::FirstErrorSlot slot;
        auto entries = AXHelpers::readAttributeValuesWithCheckpoint(window, {"AXTitle", "AXDocument"}, runtime.ax, slot);
        if (entries.size() != 2 || !entries[0] || !*entries[0] || !entries[1] || !*entries[1]) return false;
        return (*entries[0])->string() == std::optional<std::string>(title) && (*entries[0])->isString() &&
               (*entries[1])->isString() && (*entries[1])->string() == std::optional<std::string>(document);
    }
    auto shownTitle = AXHelpers::readStringAttribute(window, "AXTitle", runtime.ax);
    if (!shownTitle || *shownTitle != title) return false;
    auto shownDocument = AXLogicProElements::readWindowDocument(window, runtime);
    if (!shownDocument) return false;
    auto text = AXLogicProElements::documentText(shownDocument);
    return text && *text == document;
}

} // namespace corvane

// ---- Rail and held Mixer census ----

namespace corvane {

namespace {

// Indices 0 and 2 give "[0, 2]", and an empty list gives "[]".
std::string indexList(const std::vector<std::size_t>& indices) {
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size(); ++i) out += (i ? ", " : "") + std::to_string(indices[i]);
    return out + "]";
}

// The result is 0 both when no member was given and when the member is not among the strips, so a
// 0 in the log can mean either.
std::size_t countOf(const std::optional<AXElement>& member, const std::vector<AXElement>& strips) {
    if (!member) return 0;
    return static_cast<std::size_t>(std::count(strips.begin(), strips.end(), *member));
}

} // namespace

// Passes only when the Mixer shows the held strips in the held order. The rest of the work
// describes a mismatch in the log and has no effect on the answer.
bool AccessibilityChannel::proveHeldMixerCensus(const HeldMixerCensus& census, const AXHelpers::Runtime& ax) {
    auto children = AXLogicProElements::readChildren(census.mixer, ax);
    if (!children) {
        Log::info("Held Mixer census refused: children_unreadable", "ax");
        return false;
    }
    auto observed = AXLogicProElements::filterLayoutItems(*children, ax);
    const auto& held = census.strips;
    const auto& seen = observed.items;
    // An item with an unreadable role might be a strip, so the list seen cannot be taken as
    // complete and is refused before any comparison.
    if (observed.unreadableRoles > 0) {
        Log::info("Held Mixer census refused: unreadable_roles=" + std::to_string(observed.unreadableRoles) +
                      ", expected_count=" + std::to_string(held.size()) + ", observed_count=" + std::to_string(seen.size()),
                  "ax");
        return false;
    }
    if (sameElementSequence(held, seen)) return true;
    // With {A, B, C} held and {A, C, D} seen, missing is [1], unexpected is [2] and changed is [1,
    // 2]. A pure reordering fills only the changed list. Missing indices refer to the held list,
    // unexpected ones to the list seen.
    std::vector<std::size_t> missing, unexpected, changed;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (!contains(seen, held[i])) missing.push_back(i);
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!contains(held, seen[i])) unexpected.push_back(i);
    // Only positions present in both lists are compared; a difference in length shows in the two
    // counts.
    for (std::size_t i = 0; i < std::min(held.size(), seen.size()); ++i)
        if (!(held[i] == seen[i])) changed.push_back(i);
    Log::info("Held Mixer census refused: population_mismatch, expected_count=" + std::to_string(held.size()) +
                  ", observed_count=" + std::to_string(seen.size()) + ", missing_indices=" + indexList(missing) +
                  ", unexpected_indices=" + indexList(unexpected) + ", changed_positions=" + indexList(changed) +
                  ", original_member_count=" + std::to_string(countOf(census.originalMember, seen)) +
                  ", expected_member_count=" + std::to_string(countOf(census.expectedMember, seen)),
              "ax");
    return false;
}

// Needs both proofs: the rail still hangs from the window by the recorded path, and its direct
// children are exactly the headers in order. An added, removed or moved row therefore refuses.
bool AccessibilityChannel::proveRailCensus(const AXElement& rail, const AXElement& window,
                                           const std::vector<AXElement>& railPath, const std::vector<AXElement>& headers,
                                           const AXHelpers::Runtime& ax) {
    auto path = readAncestorPathToRoot(rail, window, ax);
    if (!path || !sameElementSequence(*path, railPath)) return false;
    auto rows = AXHelpers::readChildrenResult(rail, ax);
    return rows && sameElementSequence(*rows, headers);
}

} // namespace corvane
