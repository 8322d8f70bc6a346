/*
 * Reads the Accessibility tree around Logic's track headers, menus and scroll bars under a strict
 * rule: a failed read or an ambiguous match voids the whole answer, so a caller never gets a
 * partial list. The small helpers compare elements for equality, and the walks up the tree use
 * them to refuse cycles. The menu lookup goes down level by level and demands exactly one match at
 * each. Nothing here presses or changes anything.
 */
#include "Corvane/Accessibility/TrackStackReads.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::TrackStackReads {

namespace E = AXLogicProElements;

std::size_t countOf(const std::vector<AXElement>& list, const AXElement& element) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), element));
}

bool sameElement(const std::optional<AXElement>& read, const AXElement& expected) {
    return read && *read == expected;
}

bool sameList(const std::vector<AXElement>& a, const std::vector<AXElement>& b) { return a == b; }

// Checks the link from both ends: the parent lists the child exactly once, and the child names
// that parent. A failed read at either end gives false.
bool linkHolds(const AXElement& parent, const AXElement& child, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(parent, ax);
    if (!children || countOf(*children, child) != 1) return false;
    return sameElement(AXHelpers::readElementAttribute(child, "AXParent", ax), parent);
}

// True when the read succeeded without a value or with a null one, or failed with an error that
// itself means there is none. Any other failure gives false, so false does not prove that the
// attribute has a value.
bool readsAbsent(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttributeResult(element, attribute, ax);
    if (value) return !*value || (*value)->isNull();
    return value.error().raw == AXHelpers::kNoValue || value.error().raw == AXHelpers::kAttributeUnsupported;
}

// The chain includes both ends, and maxLength counts them: a limit of 3 admits one element between
// from and to. When both are the same element, the chain is that one element and nothing is read.
std::optional<std::vector<AXElement>> parentPath(const AXElement& from, const AXElement& to,
                                                 const AXHelpers::Runtime& ax, std::size_t maxLength) {
    std::vector<AXElement> chain{from};
    while (!(chain.back() == to)) {
        if (chain.size() >= maxLength) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(chain.back(), "AXParent", ax);
        // A parent already in the chain means a cycle, which would otherwise go round until the
        // limit.
        if (!parent || countOf(chain, *parent) != 0) return std::nullopt;
        chain.push_back(*parent);
    }
    return chain;
}

// Finding no rows gives nullopt just as a failed walk does, so the caller cannot tell the two
// apart.
std::optional<std::vector<AXElement>> readHeaderRows(const AXElement& root, const E::Runtime& runtime,
                                                     const E::ExposurePtr& exposure) {
    auto read = E::readTrackHeaderCandidates(root, E::kTrackHeaderWalkDepth, runtime.ax, exposure);
    if (!read.candidates) return std::nullopt;
    const auto& c = *read.candidates;
    auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (!rows.hasRows()) return std::nullopt;
    return rows.rows;
}

std::optional<std::string> localFileURLPath(const std::string& document) {
    // Built only to carry the document text into documentPath, so the URL is interpreted by the
    // same code the track binding uses; the elements, runtime and pointers stay empty.
    AXTrackBinding::Binding binding(AXElement{}, AXElement{}, document, E::Runtime{}, nullptr, nullptr);
    auto path = AXTrackBinding::Binding::documentPath(binding);
    // A URL's path names the package without the trailing slash its URL carries.
    if (path && path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

bool isLocalFileURL(const std::string& document) { return localFileURLPath(document).has_value(); }

// An empty list means the element was read and has no submenu; nullopt means that this could not
// be established.
std::optional<std::vector<AXElement>> readChildMenu(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(element, ax);
    if (!children) {
        // This error is an answer in its own right: there are no children.
        if (children.error().isNothingThere()) return std::vector<AXElement>{};
        return std::nullopt;
    }
    std::vector<AXElement> menus;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        // A child whose role cannot be read might be a menu, so leaving it out would make the list
        // wrong.
        if (!role) return std::nullopt;
        if (*role == std::optional<std::string>("AXMenu")) menus.push_back(child);
    }
    return menus;
}


// Returns the headers whose triangle reads 0, each with its triangle, and a flag that stays true
// while no triangle reads 1. Headers whose triangles read 0, none and 1 give one target and false.
// If no header has a triangle, the list is empty and the flag is true.
std::optional<std::pair<std::vector<HeaderTarget>, bool>> disclosureTriangleState(const std::vector<AXElement>& headers,
                                                                                const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    std::vector<HeaderTarget> closed;
    bool allZero = true;
    for (const auto& header : headers) {
        auto children = AXHelpers::readChildrenResult(header, ax);
        if (!children) return std::nullopt;
        std::optional<AXElement> triangle;
        for (const auto& child : *children) {
            auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
            if (!role) return std::nullopt;
            if (*role != std::optional<std::string>("AXDisclosureTriangle")) continue;
            // With two triangles in one header there is no telling which one governs it.
            if (triangle) return std::nullopt;
            triangle = child;
        }
        if (!triangle) continue;
        auto value = AXHelpers::readNumberAttributeResult(*triangle, "AXValue", ax);
        // Only 0 and 1 have a meaning here; a missing value or anything in between voids the
        // reading.
        if (!value || !*value || (**value != 0 && **value != 1)) return std::nullopt;
        if (**value != 0) {
            allZero = false;
            continue;
        }
        // A header or triangle that turns up twice would put the same target in the list twice, so
        // the headers passed in must be distinct.
        for (const auto& seen : closed)
            if (seen.header == header || seen.disclosure == *triangle) return std::nullopt;
        closed.push_back({header, *triangle});
    }
    return std::pair{closed, allZero};
}

std::optional<std::vector<ScrollBarReading>> scrollBarValue(const AXElement& window, const AXHelpers::Runtime& ax,
                                                            const E::ExposurePtr& exposure) {
    std::vector<AXElement> bars;
    auto walked = AXHelpers::collectDescendantsWithStatus(window, {.role = "AXScrollBar"}, E::kTrackHeaderWalkDepth, ax,
                                                          true, {}, AXTrackBinding::roleObserver(exposure),
                                                          AXTrackBinding::childrenObserver(exposure), bars);
    // Bars collected before the walk failed are dropped, since others may have been missed. A
    // window without scroll bars gives an empty list instead.
    if (!walked) return std::nullopt;
    std::vector<ScrollBarReading> readings;
    for (const auto& bar : bars) {
        auto value = AXHelpers::readNumberAttributeResult(bar, "AXValue", ax);
        // NaN never equals itself, so letting it through would make an unchanged bar look moved in
        // a later comparison.
        if (!value || !*value || !std::isfinite(**value)) return std::nullopt;
        readings.push_back({bar, **value});
    }
    return readings;
}

// With null labels the role alone decides. The loop goes on after a match because a second one
// makes the answer nullopt.
std::optional<AXElement> uniqueLabelledElement(const std::vector<AXElement>& elements, const std::string& role,
                                               const AXLocalePolicy::LabelSet* labels, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> matches;
    for (const auto& element : elements) {
        // Asked before every element, so a long run of reads can be abandoned midway.
        if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
        auto read = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
        // An element without a readable role could be a second match, so it voids the search
        // instead of being skipped.
        if (!read || !*read) return std::nullopt;
        if (**read != role) continue;
        if (labels) {
            auto title = AXHelpers::readStringAttributeResult(element, "AXTitle", ax);
            // A failed title read voids the search, while a missing or blank title merely rules
            // this element out.
            if (!title) return std::nullopt;
            if (!*title) continue;
            const auto trimmed = TextRules::trim(**title);
            if (trimmed.empty()) continue;
            const auto forms = labels->allLabels();
            if (std::none_of(forms.begin(), forms.end(),
                             [&](const std::string& f) { return TextRules::equalsIgnoringCase(trimmed, f); }))
                continue;
        }
        matches.push_back(element);
    }
    if (matches.size() != 1) return std::nullopt;
    return matches.front();
}

// Returns the menu bar, the Track item, its menu and the final item, outermost first. The path is
// given only if that last item is enabled and offers AXPress, so a caller that gets it can press
// the last element.
std::optional<std::vector<AXElement>> resolveToggleHideViewMenuPath(const AXElement& app, const AXHelpers::Runtime& ax) {
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
    auto top = AXHelpers::readChildrenResult(app, ax);
    if (!top) return std::nullopt;
    auto bar = uniqueLabelledElement(*top, "AXMenuBar", nullptr, ax);
    if (!bar) return std::nullopt;
    auto barItems = AXHelpers::readChildrenResult(*bar, ax);
    if (!barItems) return std::nullopt;
    auto trackItem = uniqueLabelledElement(*barItems, "AXMenuBarItem", &AXLocalePolicy::trackMenuTitle(), ax);
    if (!trackItem) return std::nullopt;
    auto menus = AXHelpers::readChildrenResult(*trackItem, ax);
    if (!menus) return std::nullopt;
    auto menu = uniqueLabelledElement(*menus, "AXMenu", nullptr, ax);
    if (!menu) return std::nullopt;
    auto items = AXHelpers::readChildrenResult(*menu, ax);
    if (!items) return std::nullopt;
    auto item = uniqueLabelledElement(*items, "AXMenuItem", &AXLocalePolicy::toggleHideViewMenuItem(), ax);
    if (!item) return std::nullopt;
    // Comparing with an optional true also refuses an item whose enabled state could not be read.
    if (AXHelpers::readBoolAttribute(*item, "AXEnabled", ax) != std::optional(true)) return std::nullopt;
    if (!ax.actionNames) return std::nullopt;
    const auto actions = ax.actionNames(*item);
    if (std::find(actions.begin(), actions.end(), "AXPress") == actions.end()) return std::nullopt;
    return std::vector<AXElement>{*bar, *trackItem, *menu, *item};
}

// Stricter than parentPath: the element needs an admitted role and must name the window as its
// AXWindow before the climb starts. The fixed limit counts both ends of the chain.
std::optional<std::vector<AXElement>> ancestorChain(const AXElement& element, const AXElement& window,
                                                    const AXHelpers::Runtime& ax, bool admitList) {
    auto role = AXHelpers::readStringAttribute(element, "AXRole", ax);
    if (!role || !(*role == "AXLayoutArea" || *role == "AXGroup" || (admitList && *role == "AXList")))
        return std::nullopt;
    if (!sameElement(AXHelpers::readElementAttribute(element, "AXWindow", ax), window)) return std::nullopt;
    std::vector<AXElement> chain{element};
    while (!(chain.back() == window)) {
        // Each step up costs another read, so the checkpoint is asked again on every one.
        if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
        if (chain.size() >= kMaxAncestorChain) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(chain.back(), "AXParent", ax);
        if (!parent || countOf(chain, *parent) != 0) return std::nullopt;
        chain.push_back(*parent);
    }
    return chain;
}

// Groups keep the order in which their description first appears in rows, and rows keep their
// order inside a group. Selected rows A, B and C described "x", "y" and "x" give {A, C} and {B}.
// Rows without a description share one group. A selected element that is not in rows is left out.
std::optional<std::vector<std::vector<AXElement>>> headerGroupsByDescription(const std::vector<AXElement>& selected,
                                                                           const std::vector<AXElement>& rows,
                                                                           const AXHelpers::Runtime& ax) {
    std::vector<std::pair<std::optional<std::string>, std::vector<AXElement>>> groups;
    for (const auto& row : rows) {
        if (countOf(selected, row) == 0) continue;
        auto description = AXHelpers::readStringAttributeResult(row, "AXDescription", ax);
        if (!description) return std::nullopt;
        // A linear search over a vector keeps first-appearance order; a map would sort the groups
        // by their text.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *description; });
        if (it == groups.end()) groups.push_back({*description, {row}});
        else it->second.push_back(row);
    }
    std::vector<std::vector<AXElement>> presentation;
    for (auto& group : groups) presentation.push_back(std::move(group.second));
    return presentation;
}

std::optional<AXRect> elementFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto position = AXHelpers::readPosition(element, ax);
    auto size = AXHelpers::readSize(element, ax);
    if (!position || !size) return std::nullopt;
    // The finite tests are needed besides the size tests: NaN <= 0 is false, so a NaN width would
    // pass as positive. A frame without area is refused because it has no point inside it.
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(size->width) ||
        !std::isfinite(size->height) || size->width <= 0 || size->height <= 0)
        return std::nullopt;
    return AXRect{*position, *size};
}

} // namespace corvane::TrackStackReads
