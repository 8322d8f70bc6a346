// Readers of the track headers and what surrounds them: the Hide Track checkbox, the selection as
// raw bytes, the Toggle Hide View menu path, scroll positions, an element's chain up to its window,
// its frame and the collapsed stacks. Each reads through the injected runtime, demands exact and
// unique matches and answers nothing instead of a guess; none presses, types or scrolls.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {

namespace {

// True once the acquisition checkpoint returns something. Callers answer a stop with nothing, just
// as they do a failed read, so the two look alike from outside.
bool stopped() { return SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

// Trims the text and ignores case: with a form "Mute", the text " mute " matches. Missing or blank
// text matches no form.
bool isFormOf(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text) return false;
    auto trimmed = TextRules::trim(*text);
    if (trimmed.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

// The one child with the role (and, when given, a title that is a form of the label).
std::optional<AXElement> uniqueChild(const AXElement& parent, const std::string& role,
                                     const AXLocalePolicy::LabelSet* label, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(parent, ax);
    if (!children) return std::nullopt;
    std::optional<AXElement> found;
    int matches = 0;
    for (const auto& child : *children) {
        if (stopped()) return std::nullopt;
        auto childRole = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        // An unreadable role fails the whole search and not just this child, because the child
        // might be a second match and the result could no longer be called unique.
        if (!childRole || !*childRole) return std::nullopt;
        if (**childRole != role) continue;
        if (label) {
            auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
            // A title read that fails ends the search, while a title that is merely missing rules
            // out this child alone.
            if (!title) return std::nullopt;
            if (!isFormOf(*title, *label)) continue;
        }
        found = child;
        ++matches;
    }
    // `found` holds the last match, so the count has to be checked before it is returned; two
    // matches are refused just as none is.
    if (matches != 1) return std::nullopt;
    return found;
}

// The type is checked as well as the value, so something that is not stored as a number gives
// nothing, as do a failed read and a missing value.
std::optional<double> plainNumber(const AXHelpers::ValueResult& read) {
    if (!read || !*read || !(*read)->isNumber()) return std::nullopt;
    return (*read)->number();
}

} // namespace

// Answers true for 1 and false for 0, once a single matching checkbox is proved to belong here.
// Being listed among the header's children is not enough: the box must also name the header as its
// parent and the given window as its window.
std::optional<bool> AccessibilityChannel::readHideTrackCheckbox(const AXElement& header, const AXElement& window,
                                                                const AXLogicProElements::Runtime& runtime,
                                                                const ExposurePtr& exposure) {
    const auto& ax = runtime.ax;
    auto children = AXHelpers::readChildrenResult(header, ax);
    if (!children) return std::nullopt;
    if (exposure) exposure->observeChildren(header, *children);
    std::vector<AXElement> candidates;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        if (exposure) exposure->observeRole(child, *role);
        if (**role != "AXCheckBox") continue;
        auto description = AXHelpers::readStringAttributeResult(child, "AXDescription", ax);
        // A missing description fails the read, since this checkbox could be the one sought; a
        // blank one only drops it from the candidates.
        if (!description || !*description) return std::nullopt;
        if (TextRules::trim(**description).empty()) continue;
        if (isFormOf(*description, AXLocalePolicy::hideTrackCheckboxLabel())) candidates.push_back(child);
    }
    if (candidates.size() != 1) return std::nullopt;
    const auto& box = candidates.front();
    auto parent = AXHelpers::readElementAttributeResult(box, "AXParent", ax);
    if (!parent || !*parent || !(**parent == header)) return std::nullopt;
    auto owner = AXHelpers::readElementAttributeResult(box, "AXWindow", ax);
    if (!owner || !*owner || !(**owner == window)) return std::nullopt;
    auto value = plainNumber(AXHelpers::readAttributeResult(box, "AXValue", ax));
    // Exactly 0 or 1 is accepted; a value such as 2 is neither checked nor unchecked and gives
    // nothing.
    if (!value || (*value != 0 && *value != 1)) return std::nullopt;
    // Asked last so that it covers the children and roles reported above; an exposure that is no
    // longer intact voids the value just read.
    if (exposure && !exposure->isIntact()) return std::nullopt;
    return *value == 1;
}

// Gives role, name and description for each selected header, in the order of `selected`. The names
// of all headers are read first, selected or not, because a selected name has to be unique among
// all of them. One unreadable or empty name therefore voids the whole answer.
std::optional<std::vector<std::array<std::string, 3>>>
AccessibilityChannel::selectionPresentation(const std::vector<AXElement>& selected, const std::vector<AXElement>& headers,
                                            const AXHelpers::Runtime& ax) {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        auto name = AXLogicProElements::readTrackHeaderName(header, ax);
        if (!name || !*name || (*name)->empty()) return std::nullopt;
        names.push_back(**name);
    }
    std::vector<std::array<std::string, 3>> triples;
    for (const auto& header : selected) {
        auto at = std::find(headers.begin(), headers.end(), header);
        if (at == headers.end()) return std::nullopt;
        // `names` has one entry per header in the same order, so the position found in `headers`
        // is also the index of the name.
        const auto& name = names[static_cast<std::size_t>(at - headers.begin())];
        // With the names Bass, Drums, Bass, selecting the second header works, but selecting the
        // first or third gives nothing, since the name would not tell them apart.
        if (std::count(names.begin(), names.end(), name) != 1) return std::nullopt;
        auto role = AXHelpers::readStringAttributeResult(header, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        auto description = AXHelpers::readStringAttributeResult(header, "AXDescription", ax);
        if (!description || !*description || (*description)->empty()) return std::nullopt;
        triples.push_back({**role, name, **description});
    }
    return triples;
}

// Goes down one level at a time and needs a unique match at each, so a duplicate anywhere gives
// nothing. The result lists the four elements from the top: menu bar, bar item, menu and menu
// item.
std::optional<std::vector<AXElement>>
AccessibilityChannel::toggleHideViewMenuPath(const AXElement& application, const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (stopped()) return std::nullopt;
    auto bar = AXHelpers::readElementAttributeResult(application, "AXMenuBar", ax);
    if (!bar || !*bar) return std::nullopt;
    auto barRole = AXHelpers::readStringAttributeResult(**bar, "AXRole", ax);
    if (!barRole || *barRole != std::optional<std::string>("AXMenuBar")) return std::nullopt;
    auto track = uniqueChild(**bar, "AXMenuBarItem", &AXLocalePolicy::trackMenuTitle(), ax);
    if (!track) return std::nullopt;
    auto menu = uniqueChild(*track, "AXMenu", nullptr, ax);
    if (!menu) return std::nullopt;
    auto item = uniqueChild(*menu, "AXMenuItem", &AXLocalePolicy::toggleHideViewMenuItem(), ax);
    if (!item) return std::nullopt;
    // The path is withheld unless the item is enabled now and offers AXPress, so finding the item
    // is not enough.
    auto enabled = AXHelpers::readBoolAttributeResult(*item, "AXEnabled", ax);
    if (!enabled || *enabled != std::optional<bool>(true)) return std::nullopt;
    std::vector<std::string> actions;
    // The form that can report failure is preferred. With neither function set the list stays
    // empty and the path is refused below.
    if (ax.actionNamesResult) {
        auto names = ax.actionNamesResult(*item);
        if (!names) return std::nullopt;
        actions = *names;
    } else if (ax.actionNames) {
        actions = ax.actionNames(*item);
    }
    if (std::find(actions.begin(), actions.end(), "AXPress") == actions.end()) return std::nullopt;
    return std::vector<AXElement>{**bar, *track, *menu, *item};
}

// An empty list is a real answer: the walk succeeded and met no scroll bar. Nothing means that the
// walk or one of the values failed.
std::optional<std::vector<std::pair<AXElement, double>>>
AccessibilityChannel::scrollBarValues(const AXElement& root, const AXHelpers::Runtime& ax, const ExposurePtr& exposure) {
    std::vector<AXElement> bars;
    AXHelpers::RoleObserver roles;
    AXHelpers::ChildrenObserver children;
    // The observers capture the exposure pointer by copy; without an exposure they stay empty and
    // the walk reports to nobody.
    if (exposure) {
        roles = [exposure](const AXElement& e, const std::optional<std::string>& role) { exposure->observeRole(e, role); };
        children = [exposure](const AXElement& e, const std::vector<AXElement>& kids) { exposure->observeChildren(e, kids); };
    }
    auto walk = AXHelpers::collectDescendantsWithStatus(root, AXHelpers::WalkFilter{"AXScrollBar"}, 32, ax, true, {},
                                                        roles, children, bars);
    if (!walk) return std::nullopt;
    std::vector<std::pair<AXElement, double>> values;
    for (const auto& bar : bars) {
        auto value = plainNumber(AXHelpers::readAttributeResult(bar, "AXValue", ax));
        // One unreadable or non-finite value voids the list, so a caller does not get positions
        // for only some of the bars.
        if (!value || !std::isfinite(*value)) return std::nullopt;
        values.emplace_back(bar, *value);
    }
    return values;
}

// The chain starts with the element and ends with the window. The element must be a layout area or
// a group, or a list when admitList is set, and must itself name the window as its AXWindow before
// the climb begins.
std::optional<std::vector<AXElement>> AccessibilityChannel::ancestorChain(const AXElement& element,
                                                                          const AXElement& window,
                                                                          const AXHelpers::Runtime& ax, bool admitList) {
    if (stopped()) return std::nullopt;
    auto role = AXHelpers::readStringAttribute(element, "AXRole", ax);
    if (!role || !(*role == "AXLayoutArea" || *role == "AXGroup" || (admitList && *role == "AXList")))
        return std::nullopt;
    auto owner = AXHelpers::readElementAttributeResult(element, "AXWindow", ax);
    if (!owner || !*owner || !(**owner == window)) return std::nullopt;
    std::vector<AXElement> chain{element};
    for (int steps = 0;;) {
        if (stopped()) return std::nullopt;
        if (chain.back() == window) return chain;
        auto parent = AXHelpers::readElementAttributeResult(chain.back(), "AXParent", ax);
        if (!parent || !*parent) return std::nullopt;
        // A parent already in the chain means a cycle, which is refused here without waiting for
        // the step limit.
        if (std::find(chain.begin(), chain.end(), **parent) != chain.end()) return std::nullopt;
        // The link is proved from above as well: the parent must list this element exactly once,
        // or the climb ends with nothing.
        auto siblings = AXHelpers::readChildrenResult(**parent, ax);
        if (!siblings || std::count(siblings->begin(), siblings->end(), chain.back()) != 1) return std::nullopt;
        chain.push_back(**parent);
        // The window test is at the top of the loop, so the thirty-second parent is refused before
        // it can be compared. A chain that succeeds holds at most 32 elements, the starting one
        // and 31 parents.
        if (++steps == 32) return std::nullopt;
    }
}

// Both values must be of the right kind and finite, and the size must be positive, so an element
// collapsed to zero width has no frame. The position may be negative, as on a display left of the
// main one.
std::optional<AXRect> AccessibilityChannel::elementFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto position = AXHelpers::readAttributeResult(element, "AXPosition", ax);
    auto size = AXHelpers::readAttributeResult(element, "AXSize", ax);
    if (!position || !size || !*position || !*size) return std::nullopt;
    if ((*position)->kind() != platform::AXValueKind::point || (*size)->kind() != platform::AXValueKind::size)
        return std::nullopt;
    auto p = (*position)->point();
    auto z = (*size)->size();
    if (!p || !z) return std::nullopt;
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(z->width) || !std::isfinite(z->height) ||
        z->width <= 0 || z->height <= 0)
        return std::nullopt;
    return AXRect{*p, *z};
}

// Pairs each closed header with its triangle and adds a flag that stays true while each triangle
// read is the plain number 0. Headers without a triangle affect neither, so a list with no stacks
// gives no pairs and true.
std::optional<std::pair<std::vector<std::pair<AXElement, AXElement>>, bool>>
AccessibilityChannel::closedStackDisclosures(const std::vector<AXElement>& headers, const AXHelpers::Runtime& ax) {
    std::vector<std::pair<AXElement, AXElement>> closed;
    bool allPlainZero = true;
    for (const auto& header : headers) {
        auto children = AXHelpers::readChildrenResult(header, ax);
        if (!children) return std::nullopt;
        std::vector<AXElement> triangles;
        for (const auto& child : *children) {
            auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
            if (!role || !*role) return std::nullopt;
            if (**role == "AXDisclosureTriangle") triangles.push_back(child);
        }
        // With two triangles under one header it is unclear which one tells the state, so the
        // whole read is refused.
        if (triangles.size() > 1) return std::nullopt;
        if (triangles.empty()) continue;
        auto read = AXHelpers::readAttributeResult(triangles.front(), "AXValue", ax);
        if (!read || !*read) return std::nullopt;
        auto value = (*read)->number();
        if (!value || (*value != 0 && *value != 1)) return std::nullopt;
        // A Boolean false is not the plain number Logic Pro shows for a closed stack.
        if (*value == 1 || !(*read)->isNumber()) allPlainZero = false;
        // Values of 0, 1 and a Boolean false that reads as 0 give two closed pairs and a false
        // flag: the 1 is open, and the Boolean is closed but no plain number.
        if (*value != 0) continue;
        // A header listed twice, or a triangle shared by two headers, would leave the pairs
        // ambiguous, so either one voids the answer.
        for (const auto& [h, d] : closed)
            if (h == header || d == triangles.front()) return std::nullopt;
        closed.emplace_back(header, triangles.front());
    }
    return std::pair{std::move(closed), allPlainZero};
}

} // namespace corvane
