/*
 * Walks the menu bar of the running application from its process id down to an item, and derives
 * the interface locale from the bar's titles. Functions that return a plain optional fold a failed
 * read and a missing element into the same empty answer, while those returning MenuItemRead or
 * LogicUILocaleRead keep the two apart and name the failing stage. The title walks test children
 * and grandchildren for a path step, so an untitled container between a menu and its items needs
 * no step of its own. The identifier lookup collects matches over several levels and accepts a
 * single one.
 */
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"

#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::AXLogicProElements {

using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

namespace {

// Trims the title and ignores case. An empty or blank title is refused before the comparison, so
// it cannot match even if the set holds an empty form.
bool labelMatches(const std::optional<std::string>& title, const AXLocalePolicy::LabelSet& set) {
    if (!title) return false;
    std::string t = TextRules::trim(*title);
    if (t.empty()) return false;
    for (const auto& form : set.allLabels())
        if (TextRules::equalsIgnoringCase(t, form)) return true;
    return false;
}

// The attributeValue closure may be unset in a runtime, so it is tested before the call. Without
// it no element has a title and the walk finds nothing.
std::optional<std::string> plainTitle(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!ax.attributeValue) return std::nullopt;
    auto v = ax.attributeValue(element, "AXTitle");
    if (!v) return std::nullopt;
    return v->string();
}

// Without a process id there is no application element to ask, so the lookup ends before any
// accessibility call.
std::optional<AXElement> menuBarOf(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    return AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXMenuBar", runtime.ax);
}

// Follows one step per level and commits to the first match without backtracking. For the steps
// File, Save, level 0 picks the bar item titled File; level 1 finds no match on its untitled menu
// child and picks Save among that menu's children. Zero levels return the menu bar itself.
template <class Matches>
std::optional<AXElement> plainWalk(const Runtime& runtime, size_t levels, Matches matches) {
    auto bar = menuBarOf(runtime);
    if (!bar) return std::nullopt;
    const auto& ax = runtime.ax;
    AXElement current = *bar;
    for (size_t level = 0; level < levels; ++level) {
        auto kids = ax.children(current);
        if (kids.empty()) return std::nullopt;
        std::optional<AXElement> result;
        // The search order is a child, then that child's children, then the next sibling. A
        // grandchild under the first child therefore wins over a second child with the same title.
        for (const auto& child : kids) {
            if (matches(level, plainTitle(child, ax))) {
                result = child;
                break;
            }
            for (const auto& grandchild : ax.children(child)) {
                if (matches(level, plainTitle(grandchild, ax))) {
                    result = grandchild;
                    break;
                }
            }
            if (result) break;
        }
        if (!result) return std::nullopt;
        current = *result;
    }
    return current;
}

}  // namespace

// Titles that cannot be read are left out, so the locale is judged from the remaining ones.
// readInterfaceLocale is the variant that reports such failures.
std::optional<std::string> detectInterfaceLocale(const Runtime& runtime) {
    auto bar = menuBarOf(runtime);
    if (!bar) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& child : runtime.ax.children(*bar))
        if (auto t = AXHelpers::readStringAttribute(child, "AXTitle", runtime.ax)) titles.push_back(*t);
    return localeFromMenuBarTitles(titles);
}

// A missing process id counts as unreadable, since it says nothing about whether a menu bar
// exists. Both a missing attribute and a successful but empty read count as absent.
MenuItemRead readMenuBar(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return MenuItemRead::unreadable("app_root", "unavailable");
    auto bar = AXHelpers::readElementAttributeResult(runtime.ax.axApp(*pid), "AXMenuBar", runtime.ax);
    if (!bar) {
        if (isMissing(bar.error())) return MenuItemRead::absent();
        return MenuItemRead::unreadable("AXMenuBar", bar.error().code());
    }
    if (!*bar) return MenuItemRead::absent();
    return MenuItemRead::found(**bar);
}

// The error side is already a MenuItemRead, so a path walk can return it unchanged. An empty child
// list is a success here and is left for the caller to interpret.
std::expected<std::vector<AXElement>, MenuItemRead> readMenuChildren(const AXElement& element, const std::string& stage,
                                                                     const AXHelpers::Runtime& ax) {
    auto kids = LookupSupport::childrenPreferringClosure(element, ax);
    if (!kids) {
        if (isMissing(kids.error())) return std::unexpected(MenuItemRead::absent());
        return std::unexpected(MenuItemRead::unreadable(stage, kids.error().code()));
    }
    return *kids;
}

// A title read that fails for a reason other than a missing attribute ends the read, because a
// locale judged from partial titles could be wrong.
LogicUILocaleRead readInterfaceLocale(const Runtime& runtime) {
    auto bar = readMenuBar(runtime);
    if (bar.kind == MenuItemRead::Kind::unreadable)
        return {LogicUILocaleRead::Kind::unreadable, {}, bar.stage, bar.status};
    // A default-built result has kind absent, so empty braces mean that no locale was determined.
    if (bar.kind == MenuItemRead::Kind::absent) return {};
    auto kids = readMenuChildren(*bar.element, "AXMenuBar.AXChildren", runtime.ax);
    if (!kids) {
        if (kids.error().kind == MenuItemRead::Kind::unreadable)
            return {LogicUILocaleRead::Kind::unreadable, {}, kids.error().stage, kids.error().status};
        return {};
    }
    std::vector<std::string> titles;
    for (const auto& child : *kids) {
        auto t = AXHelpers::readStringAttributeResult(child, "AXTitle", runtime.ax);
        if (!t) {
            if (isMissing(t.error())) continue;
            return {LogicUILocaleRead::Kind::unreadable, {}, "AXMenuBarItem.AXTitle", t.error().code()};
        }
        if (*t) titles.push_back(**t);
    }
    auto locale = localeFromMenuBarTitles(titles);
    if (!locale) return {};
    return {LogicUILocaleRead::Kind::locale, *locale, {}, {}};
}

// The walk runs for path.size() levels, which keeps path[level] in range inside the callback.
std::optional<AXElement> findMenuItem(const std::vector<AXLocalePolicy::LabelSet>& path, const Runtime& runtime) {
    return plainWalk(runtime, path.size(), [&](size_t level, const std::optional<std::string>& title) {
        return labelMatches(title, path[level]);
    });
}

// Compares the raw title exactly, with no trimming or case folding, so a trailing space or a
// different ellipsis character is a mismatch.
std::optional<AXElement> findMenuItemByTitles(const std::vector<std::string>& path, const Runtime& runtime) {
    return plainWalk(runtime, path.size(), [&](size_t level, const std::optional<std::string>& title) {
        return title && *title == path[level];
    });
}

// Uses the same search order as plainWalk, but a read failure met before the match ends the walk
// as unreadable instead of being passed over. Elements after the match are not read for that step,
// so their failures have no effect.
MenuItemRead readMenuItemAlongPath(const std::vector<AXLocalePolicy::LabelSet>& path, const Runtime& runtime) {
    auto bar = readMenuBar(runtime);
    if (bar.kind != MenuItemRead::Kind::found) return bar;
    const auto& ax = runtime.ax;
    AXElement current = *bar.element;
    for (const auto& set : path) {
        auto kids = readMenuChildren(current, "AXChildren", ax);
        if (!kids) return kids.error();
        if (kids->empty()) return MenuItemRead::absent();
        std::optional<AXElement> result;
        for (const auto& child : *kids) {
            auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
            std::optional<std::string> t;
            if (!title) {
                if (!isMissing(title.error())) return MenuItemRead::unreadable("AXTitle", title.error().code());
            } else {
                t = *title;
            }
            if (labelMatches(t, set)) {
                result = child;
                break;
            }
            // A child with no title still gets here, because an untitled menu container may hold
            // the wanted item one level down.
            auto grandchildren = LookupSupport::childrenPreferringClosure(child, ax);
            if (!grandchildren) {
                if (isMissing(grandchildren.error())) continue;
                return MenuItemRead::unreadable("AXChildren", grandchildren.error().code());
            }
            for (const auto& g : *grandchildren) {
                // Prefers the closure that reports a status and falls back to the plain one. With
                // neither set, the value stays a successful empty read and the grandchild does not
                // match.
                AXHelpers::ValueResult v = std::optional<AXValue>{};
                if (ax.attributeValueResult) v = ax.attributeValueResult(g, "AXTitle");
                else if (ax.attributeValue) v = ax.attributeValue(g, "AXTitle");
                if (!v) {
                    if (isMissing(v.error())) continue;
                    return MenuItemRead::unreadable("AXTitle", v.error().code());
                }
                std::optional<std::string> gt = *v ? (*v)->string() : std::nullopt;
                if (labelMatches(gt, set)) {
                    result = g;
                    break;
                }
            }
            if (result) break;
        }
        if (!result) return MenuItemRead::absent();
        current = *result;
    }
    return MenuItemRead::found(current);
}

// Picks the first top-level menu whose title fits the set, then searches below it breadth first
// for an AXMenuItem with the identifier. An empty answer covers no match, several matches and a
// failed read alike.
std::optional<AXElement> findMenuItemByIdentifier(const std::string& identifier, const AXLocalePolicy::LabelSet& menuSet,
                                                  const Runtime& runtime) {
    auto bar = menuBarOf(runtime);
    if (!bar) return std::nullopt;
    const auto& ax = runtime.ax;
    std::optional<AXElement> menu;
    for (const auto& child : ax.children(*bar)) {
        if (labelMatches(AXHelpers::readStringAttribute(child, "AXTitle", ax), menuSet)) {
            menu = child;
            break;
        }
    }
    if (!menu) return std::nullopt;
    auto first = AXHelpers::readChildrenResult(*menu, ax);
    if (!first) return std::nullopt;
    std::vector<AXElement> level = *first;
    std::vector<AXElement> matches;
    // Depth 0 is the chosen menu's own children, so four levels are tested. Elements at depth 3
    // are tested but their children are not read.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto id = AXHelpers::readStringAttributeResult(element, "AXIdentifier", ax);
            auto role = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
            bool match = false;
            // The order of these cases matters: a differing identifier, a missing identifier or a
            // missing role settles the element as no match before other errors count. An element
            // with another identifier and a failed role read is thus skipped, not treated as a
            // failure.
            if (id && *id && **id != identifier) {
                match = false;
            } else if (!id && isMissing(id.error())) {
                match = false;
            } else if (!role && isMissing(role.error())) {
                match = false;
            } else if (!id || !role) {
                // This element might be the wanted item or a second copy of it, so a unique match
                // can no longer be shown.
                return std::nullopt;
            } else {
                match = *id && **id == identifier && *role == std::optional<std::string>("AXMenuItem");
            }
            if (match) matches.push_back(element);
            if (depth < 3) {
                auto kids = LookupSupport::childrenPreferringClosure(element, ax);
                if (!kids) {
                    if (isMissing(kids.error())) continue;
                    return std::nullopt;
                }
                next.insert(next.end(), kids->begin(), kids->end());
            }
        }
        level = std::move(next);
    }
    // Duplicates are refused rather than resolved by order: two items with the identifier give the
    // same empty answer as none.
    if (matches.size() != 1) return std::nullopt;
    return matches.front();
}

}  // namespace corvane::AXLogicProElements
