// The checked readers of routing pop-ups: which input an input pop-up shows, whether "No Input" or
// "No Send" is its only check, and which checked entries are no destination at all. Each reads the
// marks by its own rule (which statuses are "no mark" differs on purpose: a send pop-up's entries may
// not support the mark attribute, an input pop-up's must) and none ever guesses.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
using Mark = AC::MenuMarkState;

const std::string kCheckMark = "\u2713";

// The error must both come from the AX status source and carry the given code. An error from
// another source that happens to hold the same number is not taken for a missing mark.
bool checkedReadersStatusIs(const AXHelpers::AXStatusError& error, std::int32_t raw) {
    return error.source == AXHelpers::AXStatusError::Source::axStatus && error.raw == raw;
}

// The mark read as a raw value, with which statuses count as no mark.
Mark checkedReadersMark(const AXElement& item, const AXHelpers::Runtime& ax, bool unsupportedIsNoMark) {
    // The flag changes one outcome only. With an unsupported attribute, a send entry (true) is
    // unchecked and an input entry (false) is unreadable; a missing value is unchecked for both,
    // and any other failure is unreadable for both.
    auto read = AXHelpers::readAttributeResult(item, "AXMenuItemMarkChar", ax);
    if (!read) {
        if (checkedReadersStatusIs(read.error(), AXHelpers::kNoValue)) return Mark::unchecked;
        if (unsupportedIsNoMark && checkedReadersStatusIs(read.error(), AXHelpers::kAttributeUnsupported))
            return Mark::unchecked;
        return Mark::unreadable;
    }
    // A read that succeeds but yields nothing, or a null, means there is no mark. A value of
    // another type is different: it says something the reader does not understand, so it becomes
    // unreadable.
    if (!*read || (*read)->isNull()) return Mark::unchecked;
    if (!(*read)->isString()) return Mark::unreadable;
    const std::string text = (*read)->string().value_or("");
    if (text.empty()) return Mark::unchecked;
    // Only the exact check mark counts as checked. A mark such as "-" is neither checked nor
    // unchecked, so a proof that needs either one fails on it.
    return text == kCheckMark ? Mark::checked : Mark::unreadable;
}

// An empty list passes, so a submenu without leaves does not spoil a proof. An unreadable mark
// fails it just as a checked one does.
bool allUnmarked(const std::vector<AXElement>& entries, const AXHelpers::Runtime& ax, bool unsupportedIsNoMark) {
    return std::all_of(entries.begin(), entries.end(), [&](const AXElement& e) {
        return checkedReadersMark(e, ax, unsupportedIsNoMark) == Mark::unchecked;
    });
}

std::vector<AXElement> leafElements(const std::vector<AC::MenuLeafPath>& leaves) {
    std::vector<AXElement> out;
    for (const auto& leaf : leaves) out.push_back(leaf.element);
    return out;
}

// A leaf title that names a routing destination (passed over by the non-routing reader).
bool namesRoutingDestination(const std::string& title) {
    if (AC::menuTitleMatches(title, AXLocalePolicy::noOutputLabel()) ||
        AC::menuTitleMatches(title, AXLocalePolicy::stereoOutputLabel()))
        return true;
    // A bus kind without a bus number is not enough here; such a title still goes through the two
    // parsers below.
    const auto slot = RoutingGraph::classifyOutputSlotDescription(title);
    if (slot.kind == RoutingOutputClassification::bus && slot.bus) return true;
    if (OutputAssignment::parsePhysicalDisplayLabel(title)) return true;
    return OutputAssignment::busNumberFromSlotText(title, "\u2192").has_value();
}

// The title is compared exactly, whereas the output titles above and the "No Input" title go
// through menuTitleMatches.
bool isNoSendTitle(const std::string& title) {
    const auto& titles = AC::noSendMenuTitles();
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

} // namespace

const std::vector<std::string>& AccessibilityChannel::noSendMenuTitles() {
    // The list is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    static const std::vector<std::string> titles{"No Send", "\uC13C\uB4DC \uC5C6\uC74C"};
    return titles;
}

AccessibilityChannel::MenuMarkState AccessibilityChannel::readMenuItemMark(const AXElement& item,
                                                                           const AXHelpers::Runtime& ax) {
    return checkedReadersMark(item, ax, true);
}

// An empty string means no mark and nullopt means the mark could not be read, which includes an
// unsupported attribute. Unlike the mark states, this keeps the text itself, so the caller decides
// which mark it accepts.
std::optional<std::string> AccessibilityChannel::readMenuItemMarkText(const AXElement& item,
                                                                      const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readAttributeResult(item, "AXMenuItemMarkChar", ax);
    if (!read) {
        if (checkedReadersStatusIs(read.error(), AXHelpers::kNoValue)) return std::string();
        return std::nullopt;
    }
    if (!*read || (*read)->isNull()) return std::string();
    if (!(*read)->isString()) return std::nullopt;
    return (*read)->string().value_or("");
}

AccessibilityChannel::MenuMarkState AccessibilityChannel::readMenuItemMarkState(const AXElement& item,
                                                                                const AXHelpers::Runtime& ax) {
    return checkedReadersMark(item, ax, false);
}

bool AccessibilityChannel::areAllLeavesUnchecked(const std::vector<AXElement>& entries, const AXHelpers::Runtime& ax) {
    return allUnmarked(entries, ax, true);
}

bool AccessibilityChannel::areAllLeavesUncheckedStrict(const std::vector<AXElement>& entries,
                                                       const AXHelpers::Runtime& ax) {
    return allUnmarked(entries, ax, false);
}

std::optional<InputAssignment> AccessibilityChannel::readCheckedInputAssignment(const AXElement& menu,
                                                                                const AXHelpers::Runtime& ax) {
    return readCheckedInputMenuChoice(menu, ax, [](const std::string& title) { return parseBusNumberFromLabel(title); });
}

// The proof needs one "No Input" leaf carrying the check mark and strictly no mark on anything
// else, submenu parents and their leaves included. Whatever cannot be read makes it false, so
// false means "not proven" and not "an input is checked".
bool AccessibilityChannel::proveOnlyNoInputChecked(const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items) return false;
    // These pointers refer to entries of *items, which must not be changed while they are in use.
    std::vector<const TitledMenuItem*> noInput;
    for (const auto& item : *items)
        if (menuTitleMatches(item.title, AXLocalePolicy::noInputMenuItem())) noInput.push_back(&item);
    if (noInput.size() != 1 || noInput.front()->submenu) return false;
    // Both an unreadable mark (nullopt) and an absent one (an empty string) differ from the check
    // mark, so this one comparison rejects them together.
    if (readMenuItemMarkText(noInput.front()->element, ax) != std::optional<std::string>(kCheckMark)) return false;
    for (const auto& item : *items) {
        if (item.element == noInput.front()->element) continue;
        if (readMenuItemMarkState(item.element, ax) != Mark::unchecked) return false;
        if (!item.submenu) continue;
        auto leaves = collectMenuItemPaths(*item.submenu, {item.title}, 0, ax);
        if (!leaves || !areAllLeavesUncheckedStrict(leafElements(*leaves), ax)) return false;
    }
    return true;
}

// expectedTitles are the checked entries that are no destination and may stay checked beside "No
// Send". Any other checked leaf, a marked submenu parent or a marked leaf below one refutes the
// proof.
bool AccessibilityChannel::proveNoSendChecked(const AXElement& menu, const std::vector<std::string>& expectedTitles,
                                              const AXHelpers::Runtime& ax) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items || items->empty()) return false;
    // This counts the "No Send" leaves whatever their marks. Two of them, even with one checked,
    // would leave open which one the menu means.
    const auto noSendLeaves = std::count_if(items->begin(), items->end(), [](const TitledMenuItem& item) {
        return !item.submenu && isNoSendTitle(item.title);
    });
    if (noSendLeaves != 1) return false;
    int checkedNoSend = 0;
    std::vector<std::string> extra;
    for (const auto& item : *items) {
        // The mark is read before the entry's kind is looked at, so an unreadable mark on a
        // submenu parent also ends the proof.
        const Mark mark = readMenuItemMark(item.element, ax);
        if (mark == Mark::unreadable) return false;
        if (item.submenu) {
            if (mark != Mark::unchecked) return false;
            auto leaves = collectMenuItemPaths(*item.submenu, {item.title}, 0, ax);
            if (!leaves || !areAllLeavesUnchecked(leafElements(*leaves), ax)) return false;
            continue;
        }
        if (mark == Mark::unchecked) continue;
        if (isNoSendTitle(item.title)) {
            ++checkedNoSend;
            continue;
        }
        if (std::find(expectedTitles.begin(), expectedTitles.end(), item.title) == expectedTitles.end()) return false;
        extra.push_back(item.title);
    }
    if (checkedNoSend != 1) return false;
    // Order and repeats count in this comparison. With expected titles A and B, checked A then B
    // passes, while B then A, or A alone, fails.
    if (extra == expectedTitles) return true;
    // When none of the expected titles is checked, each must still be present as a single
    // unchecked and disabled leaf. A partly checked set never gets this far round.
    if (extra.empty()) return areAllSoleUncheckedDisabledItems(expectedTitles, *items, ax);
    return false;
}

// Titles come back in menu order, the order that proveNoSendChecked's comparison relies on. An
// empty list means nothing else is checked, while nullopt means a mark could not be judged.
std::optional<std::vector<std::string>> AccessibilityChannel::readCheckedNonRoutingTitles(const AXElement& menu,
                                                                                          const AXHelpers::Runtime& ax) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& item : *items) {
        if (item.submenu || namesRoutingDestination(item.title)) continue;
        // Read as a text: a value of another type is no mark here.
        auto mark = AXHelpers::readStringAttributeResult(item.element, "AXMenuItemMarkChar", ax);
        if (!mark) {
            // Only a missing value is passed over. An unsupported attribute or any other error
            // discards the whole result, because a list with a gap would look complete.
            if (checkedReadersStatusIs(mark.error(), AXHelpers::kNoValue)) continue;
            return std::nullopt;
        }
        if (!*mark || (*mark)->empty()) continue;
        if (**mark != kCheckMark) return std::nullopt;
        titles.push_back(item.title);
    }
    return titles;
}

bool AccessibilityChannel::isSoleUncheckedDisabledItem(const std::string& title,
                                                       const std::vector<TitledMenuItem>& items,
                                                       const AXHelpers::Runtime& ax) {
    std::vector<const TitledMenuItem*> leaves;
    for (const auto& item : items)
        if (!item.submenu && item.title == title) leaves.push_back(&item);
    // A title that is missing or appears twice among the leaves proves nothing. Entries with a
    // submenu are not counted.
    if (leaves.size() != 1) return false;
    if (readMenuItemMark(leaves.front()->element, ax) != Mark::unchecked) return false;
    auto enabled = AXHelpers::readAttributeResult(leaves.front()->element, "AXEnabled", ax);
    if (!enabled || !*enabled) return false;
    // A value that is not a boolean becomes nullopt, which differs from false. Only an explicit
    // false proves the entry disabled.
    const auto flag = (*enabled)->isBoolean() ? (*enabled)->boolean() : std::nullopt;
    return flag == std::optional<bool>(false);
}

bool AccessibilityChannel::areAllSoleUncheckedDisabledItems(const std::vector<std::string>& titles,
                                                            const std::vector<TitledMenuItem>& items,
                                                            const AXHelpers::Runtime& ax) {
    for (const auto& title : titles)
        if (!isSoleUncheckedDisabledItem(title, items, ax)) return false;
    return true;
}

} // namespace corvane
