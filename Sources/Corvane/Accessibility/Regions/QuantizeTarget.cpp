// The Region inspector quantize target: a strict, bounded census of the main window from which the
// track content, its layout areas, the regions and their selection (proven against each area's
// selected children), the header rows and the quantize row are taken. Every read either answers or
// fails naming its stage and status; nothing here presses anything.

#include "Corvane/Accessibility/Regions/Quantize.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <algorithm>
#include <cmath>
#include <unicode/unistr.h>

namespace corvane {

namespace {

namespace LP = AXLogicProElements;
using Failure = AccessibilityChannel::QuantizeReadFailure;
// Each strict read returns this: the value, or a Failure that callers hand upward unchanged, so
// the stage a request finally sees is that of the first read that failed.
template <class T>
using R = std::expected<T, Failure>;

// Depth limit for one census, counted from its own root at 0: elements at depth 32 are still read,
// and one at depth 33 fails the whole census instead of being cut off.
constexpr int kCensusBound = 32;

Failure fail(std::string stage, std::string status) { return Failure{std::move(stage), std::move(status)}; }

// Linear search by AXElement equality. The lists here serve as small sets, and nearly every
// membership test in the target goes through this function.
bool contains(const std::vector<AXElement>& list, const AXElement& e) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

// The attribute's value; nothing when absent (no value, unsupported, or none answered).
R<std::optional<AXValue>> readValue(const AXElement& element, std::string_view attribute, const std::string& stage,
                                    const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readAttributeResult(element, attribute, ax);
    if (!read) {
        // An absent attribute is an answer, not a failure, so it comes back as an empty optional
        // and each caller decides whether absence is acceptable. Any other error ends the read
        // with its own code.
        if (read.error().isNothingThere()) return std::optional<AXValue>{};
        return std::unexpected(fail(stage, read.error().code()));
    }
    return *read;
}

// Text attribute: nothing when absent, "malformed" for another type.
R<std::optional<std::string>> readText(const AXElement& element, std::string_view attribute, const std::string& stage,
                                       const AXHelpers::Runtime& ax) {
    auto value = readValue(element, attribute, stage, ax);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<std::string>{};
    auto text = (*value)->string();
    if (!text) return std::unexpected(fail(stage, "malformed"));
    return text;
}

// An element without children yields an empty list, so leaves need no special case. Other errors
// fail under the stage "children", whichever caller asked.
R<std::vector<AXElement>> readChildren(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto kids = AXHelpers::readChildrenResult(element, ax);
    if (!kids) {
        if (kids.error().isNothingThere()) return std::vector<AXElement>{};
        return std::unexpected(fail("children", kids.error().code()));
    }
    return *kids;
}

// Stricter than readChildren: an absent attribute fails, while an array that is present but empty
// succeeds. Callers can therefore tell "nothing selected" from "no answer".
R<std::vector<AXElement>> readElementList(const AXElement& element, std::string_view attribute,
                                          const std::string& stage, const AXHelpers::Runtime& ax) {
    auto value = readValue(element, attribute, stage, ax);
    if (!value) return std::unexpected(value.error());
    const auto* items = *value ? (*value)->array() : nullptr;
    if (!items) return std::unexpected(fail(stage, "malformed_or_absent"));
    std::vector<AXElement> out;
    for (const auto& item : *items) {
        auto e = item.element();
        if (!e) return std::unexpected(fail(stage, "malformed"));
        // Rejecting repeats lets the selection proof compare sizes plus one-way membership. With a
        // repeat, {A, A} would pass for {A, B}.
        if (contains(out, *e)) return std::unexpected(fail(stage, "duplicate"));
        out.push_back(*e);
    }
    return out;
}

// Absence is a failure here, unlike in readText: a region whose AXSelected cannot be read must not
// be counted as unselected.
R<bool> readBool(const AXElement& element, std::string_view attribute, const std::string& stage,
                 const AXHelpers::Runtime& ax) {
    auto value = readValue(element, attribute, stage, ax);
    if (!value) return std::unexpected(value.error());
    auto flag = *value ? (*value)->boolean() : std::nullopt;
    if (!flag) return std::unexpected(fail(stage, "malformed_or_absent"));
    return *flag;
}

struct Frame {
    double x, y, width, height;
    bool inside(const Frame& outer) const {
        // Touching edges count as inside. In a window at x 0 with width 1000, an element at x 900
        // with width 100 ends at 1000 and passes; with width 101 it does not.
        return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width && y + height <= outer.y + outer.height;
    }
};

// Position and size are two separate reads and both must be present. Failed reads keep the stage
// "position" or "size", while absent or unusable values are reported under "frame".
R<Frame> readFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto position = readValue(element, "AXPosition", "position", ax);
    if (!position) return std::unexpected(position.error());
    if (!*position) return std::unexpected(fail("frame", "unavailable"));
    auto size = readValue(element, "AXSize", "size", ax);
    if (!size) return std::unexpected(size.error());
    if (!*size) return std::unexpected(fail("frame", "unavailable"));
    auto p = (*position)->point();
    auto s = (*size)->size();
    // A NaN or an infinity would make the comparisons in inside() meaningless, and an element with
    // no area has no place to check, so these values are refused before a Frame exists.
    if (!p || !s || !std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(s->width) ||
        !std::isfinite(s->height) || s->width <= 0 || s->height <= 0)
        return std::unexpected(fail("frame", "malformed"));
    return Frame{p->x, p->y, s->width, s->height};
}

// Depth-first pre-order, menus left out, text fields ending their branch, bounded and repetition-free.
R<void> censusInto(const AXElement& element, int depth, const AXHelpers::Runtime& ax, std::vector<AXElement>& out) {
    // Too great a depth is an error and not a truncation, because a partial list could hide a
    // second content group or quantize row and make the uniqueness checks below pass wrongly.
    if (depth > kCensusBound) return std::unexpected(fail("census_bound", "unavailable"));
    auto role = readText(element, "AXRole", "role", ax);
    if (!role) return std::unexpected(role.error());
    if (!*role) return std::unexpected(fail("role", "unavailable"));
    // Menus are dropped before the repetition check and before being recorded, so neither the menu
    // nor its items reach the census. An open popup menu therefore does not alter the lists built
    // from it.
    if (**role == "AXMenu") return {};
    // Meeting an element twice means the tree is cyclic or shared. It fails under the same stage
    // as the depth limit, and it also guarantees that census lists hold no duplicates.
    if (contains(out, element)) return std::unexpected(fail("census_bound", "unavailable"));
    out.push_back(element);
    // The text field itself has already been recorded; only its children are skipped.
    if (**role == "AXTextField") return {};
    auto kids = readChildren(element, ax);
    if (!kids) return std::unexpected(kids.error());
    for (const auto& child : *kids)
        if (auto r = censusInto(child, depth + 1, ax, out); !r) return r;
    return {};
}

// The root is the first entry of its own census unless it is a menu, in which case the list is
// empty. Code comparing an area with its own census has to allow for that.
R<std::vector<AXElement>> census(const AXElement& root, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    if (auto r = censusInto(root, 0, ax, out); !r) return std::unexpected(r.error());
    return out;
}

R<bool> isTrackContentGroup(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto role = readText(element, "AXRole", "content_role", ax);
    if (!role) return std::unexpected(role.error());
    // Comparing the optional directly means an absent role is simply "not a group". The
    // description is read only for groups, which spares a read on every other element.
    if (*role != "AXGroup") return false;
    auto description = readText(element, "AXDescription", "content_description", ax);
    if (!description) return std::unexpected(description.error());
    return AXLocalePolicy::trackContentGroupLabel().matchesCollapsingWhitespace(*description);
}

// Looks for any localized form of the keyword anywhere in the help text. Both sides are
// case-folded through ICU, so the comparison also holds for letters outside ASCII.
bool containsKeyword(const std::string& help) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(help);
    text.foldCase();
    for (const auto& form : AXLocalePolicy::regionHelpKeyword().allLabels()) {
        icu::UnicodeString f = icu::UnicodeString::fromUTF8(form);
        f.foldCase();
        // An empty form is skipped because a search for nothing must not count as a match.
        if (!f.isEmpty() && text.indexOf(f) >= 0) return true;
    }
    return false;
}

} // namespace

bool AccessibilityChannel::QuantizeTarget::sameAs(const QuantizeTarget& newer) const {
    // Equal sizes plus one-way membership amount to set equality when the lists have no repeats,
    // as those taken from a census do. Only element identity is compared: a changed popup value or
    // frame does not make two targets differ.
    auto sameList = [](const std::vector<AXElement>& held, const std::vector<AXElement>& read) {
        if (held.size() != read.size()) return false;
        return std::all_of(held.begin(), held.end(), [&](const AXElement& e) { return contains(read, e); });
    };
    return window == newer.window && content == newer.content && row == newer.row && mode == newer.mode &&
           value == newer.value && sameList(selectionAreas, newer.selectionAreas) && sameList(areas, newer.areas) &&
           sameList(headers, newer.headers) && sameList(regions, newer.regions) && sameList(selected, newer.selected);
}

// Looks only at direct children of the popup. An empty list is a valid answer, so the caller has
// to decide what no menu, or more than one, means.
AccessibilityChannel::QuantizeRead<std::vector<AXElement>>
AccessibilityChannel::popupMenus(const AXElement& popup, const AXHelpers::Runtime& ax) {
    auto kids = readChildren(popup, ax);
    if (!kids) return std::unexpected(kids.error());
    std::vector<AXElement> menus;
    for (const auto& child : *kids) {
        auto role = readText(child, "AXRole", "menu_role", ax);
        if (!role) return std::unexpected(role.error());
        if (!*role) return std::unexpected(fail("menu_role", "unavailable"));
        if (**role == "AXMenu") menus.push_back(child);
    }
    return menus;
}

// Returns the matching direct items of the menu and leaves it to the caller to judge their number.
// One unreadable role or title fails the whole read, since the skipped item might have been a
// second match.
AccessibilityChannel::QuantizeRead<std::vector<AXElement>>
AccessibilityChannel::matchingQuantizeItems(const AXElement& menu, const AXLocalePolicy::LabelSet& grid,
                                            const AXHelpers::Runtime& ax) {
    auto kids = readChildren(menu, ax);
    if (!kids) return std::unexpected(kids.error());
    std::vector<AXElement> items;
    for (const auto& child : *kids) {
        auto role = readText(child, "AXRole", "item_role", ax);
        if (!role) return std::unexpected(role.error());
        if (!*role) return std::unexpected(fail("item_role", "unavailable"));
        if (**role != "AXMenuItem") continue;
        auto title = readText(child, "AXTitle", "item_title", ax);
        if (!title) return std::unexpected(title.error());
        if (!*title) return std::unexpected(fail("item_title", "unavailable"));
        const std::string trimmed = AXLocalePolicy::trimmed(**title);
        // Items with a blank title cannot name a grid value and are passed over, whereas an absent
        // title is a failure.
        if (trimmed.empty()) continue;
        for (const auto& form : grid.allLabels())
            if (AXLocalePolicy::equalIgnoringCase(trimmed, form)) {
                items.push_back(child);
                // Stops at the first matching form, so an item that fits two labels of the set is
                // still listed once.
                break;
            }
    }
    return items;
}

// Builds the target in dependent steps: main window, track content, layout areas, regions,
// selection proof, headers, frames, quantize row. The first failing step ends the read, so a
// returned target has passed every check.
AccessibilityChannel::QuantizeRead<AccessibilityChannel::QuantizeTarget>
AccessibilityChannel::readQuantizeTarget(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return std::unexpected(fail("app", "unavailable"));
    const AXElement app = ax.axApp(*pid);
    auto windows = readElementList(app, "AXWindows", "windows", ax);
    if (!windows) return std::unexpected(windows.error());
    auto mainValue = readValue(app, "AXMainWindow", "main_window", ax);
    if (!mainValue) return std::unexpected(mainValue.error());
    auto main = *mainValue ? (*mainValue)->element() : std::nullopt;
    // The main window must also appear in the application's window list, so the two reads confirm
    // each other before anything below relies on it.
    if (!main || !contains(*windows, *main)) return std::unexpected(fail("main_window", "unavailable"));
    auto role = readText(*main, "AXRole", "window_role", ax);
    if (!role) return std::unexpected(role.error());
    if (*role != "AXWindow") return std::unexpected(fail("main_window", "unavailable"));
    auto subrole = readText(*main, "AXSubrole", "window_subrole", ax);
    if (!subrole) return std::unexpected(subrole.error());
    // An absent subrole passes this test; only the two dialog subroles are turned away.
    if (*subrole == "AXDialog" || *subrole == "AXSystemDialog") return std::unexpected(fail("main_window", "unavailable"));

    // The main window stands in for each single-element field until the real one is found. The
    // target leaves this function only at the final return, after content, row, mode and value
    // have been replaced.
    QuantizeTarget target{*main, *main, {}, {}, *main, *main, *main, {}, {}, {}};
    auto windowCensus = census(*main, ax);
    if (!windowCensus) return std::unexpected(windowCensus.error());
    std::vector<AXElement> contents;
    for (const auto& e : *windowCensus) {
        auto is = isTrackContentGroup(e, ax);
        if (!is) return std::unexpected(is.error());
        if (*is) contents.push_back(e);
    }
    // Zero or several matching groups both fail, because choosing one would make the regions
    // depend on tree order.
    if (contents.size() != 1) return std::unexpected(fail("track_content", "unavailable"));
    target.content = contents.front();

    auto contentCensus = census(target.content, ax);
    if (!contentCensus) return std::unexpected(contentCensus.error());
    // Runs parallel to target.areas: entry i lists everything under area i, the area included.
    // Both lists must grow together, since the code below indexes them with the same number.
    std::vector<std::vector<AXElement>> areaCensus;
    for (const auto& e : *contentCensus) {
        auto areaRole = readText(e, "AXRole", "area_role", ax);
        if (!areaRole) return std::unexpected(areaRole.error());
        if (*areaRole != "AXLayoutArea") continue;
        auto c = census(e, ax);
        if (!c) return std::unexpected(c.error());
        target.areas.push_back(e);
        areaCensus.push_back(std::move(*c));
    }
    std::vector<std::size_t> topLevel;
    for (std::size_t i = 0; i < target.areas.size(); ++i) {
        bool nested = false;
        // An area lies in its own census, hence the i != j test. If A contains B and C stands
        // apart, areaCensus[0] holds B, so topLevel becomes {0, 2} and selectionAreas becomes {A,
        // C}.
        for (std::size_t j = 0; j < target.areas.size(); ++j)
            if (i != j && contains(areaCensus[j], target.areas[i])) nested = true;
        if (!nested) {
            topLevel.push_back(i);
            target.selectionAreas.push_back(target.areas[i]);
        }
    }
    if (topLevel.empty())
        return std::unexpected(fail("selection_area", "candidate_count_" + std::to_string(target.areas.size())));

    for (const auto& e : *contentCensus) {
        auto itemRole = readText(e, "AXRole", "region_role", ax);
        if (!itemRole) return std::unexpected(itemRole.error());
        if (*itemRole != "AXLayoutItem") continue;
        // Only top-level areas are counted, so a region in a nested area still has one owner. A
        // layout item outside them all fails the read instead of being ignored.
        int owners = 0;
        for (auto i : topLevel) owners += contains(areaCensus[i], e) ? 1 : 0;
        if (owners != 1) return std::unexpected(fail("region_owner", "unavailable"));
        auto help = readText(e, "AXHelp", "region_help", ax);
        if (!help) return std::unexpected(help.error());
        // A layout item without the region keyword in its help stops the read. Skipping it would
        // leave the region list incomplete without any sign of it.
        if (!containsKeyword(help->value_or(""))) return std::unexpected(fail("region_help", "unavailable"));
        target.regions.push_back(e);
        auto selected = readBool(e, "AXSelected", "region_selected", ax);
        if (!selected) return std::unexpected(selected.error());
        if (*selected) target.selected.push_back(e);
    }

    // Checks the selection from the other side: each top-level area's AXSelectedChildren must
    // equal the regions in that area whose AXSelected was true. With nothing selected, an area
    // must still answer with an empty array.
    for (auto i : topLevel) {
        auto children = readElementList(target.areas[i], "AXSelectedChildren", "selected_children", ax);
        if (!children) return std::unexpected(children.error());
        std::vector<AXElement> expected;
        for (const auto& s : target.selected)
            if (contains(areaCensus[i], s)) expected.push_back(s);
        // Neither list has repeats, so equal size and one-way membership prove the same set:
        // children {R2, R1} agree with {R1, R2}, but {R1} does not.
        const bool agree = children->size() == expected.size() &&
                           std::all_of(children->begin(), children->end(),
                                       [&](const AXElement& c) { return contains(expected, c); });
        if (!agree) return std::unexpected(fail("selected_children", "unavailable"));
    }

    auto headers = LP::readVerifiedTrackHeaders(*main, runtime);
    using HK = LP::VerifiedTrackHeaderRead::Kind;
    // An unreadable header read brings its own stage and status, which are passed on. Any other
    // result without rows becomes "track_headers".
    if (headers.kind == HK::unreadable) return std::unexpected(fail(headers.stage, headers.status));
    if (headers.kind != HK::read || headers.rows.empty()) return std::unexpected(fail("track_headers", "unavailable"));
    target.headers = headers.rows;

    auto windowFrame = readFrame(*main, ax);
    if (!windowFrame) return std::unexpected(windowFrame.error());
    // Each header and region must lie wholly within the window frame; one that is partly scrolled
    // out fails the target.
    for (const auto* list : {&target.headers, &target.regions})
        for (const auto& e : *list) {
            auto frame = readFrame(e, ax);
            if (!frame) return std::unexpected(frame.error());
            if (!frame->inside(*windowFrame)) return std::unexpected(fail("outside_arrangement", "unavailable"));
        }

    int candidates = 0;
    for (const auto& e : *windowCensus) {
        auto rowRole = readText(e, "AXRole", "row_role", ax);
        if (!rowRole) return std::unexpected(rowRole.error());
        if (*rowRole != "AXRow") continue;
        auto kids = readChildren(e, ax);
        if (!kids) return std::unexpected(kids.error());
        std::vector<AXElement> popups, modes;
        for (const auto& child : *kids) {
            auto childRole = readText(child, "AXRole", "popup_role", ax);
            if (!childRole) return std::unexpected(childRole.error());
            if (*childRole != "AXPopUpButton") continue;
            popups.push_back(child);
            auto shown = readText(child, "AXValue", "popup_value", ax);
            if (!shown) return std::unexpected(shown.error());
            // The mode popup is recognized by its displayed value, which must match a classic
            // label exactly. Every popup is still collected, because the row's shape is judged
            // afterwards.
            if (AXLocalePolicy::quantizeModeClassicLabel().matches(*shown, AXLocalePolicy::MatchMode::exact))
                modes.push_back(child);
        }
        if (modes.empty()) continue;
        // Once a row shows the classic mode it must have exactly two popups, one of them the mode.
        // Any other shape is an error and not a reason to try the next row.
        if (modes.size() != 1 || popups.size() != 2) return std::unexpected(fail("quantize_row", "unavailable"));
        ++candidates;
        target.row = e;
        target.mode = modes.front();
        // With two popups and one known to be the mode, the other is the value, whichever comes
        // first.
        target.value = popups.front() == modes.front() ? popups.back() : popups.front();
    }
    // The loop goes through the whole window instead of stopping at the first hit, so a second
    // matching row is noticed. The fields then hold the last match, but this check keeps them from
    // being returned.
    if (candidates != 1) return std::unexpected(fail("quantize_row", "unavailable"));
    return target;
}

} // namespace corvane
