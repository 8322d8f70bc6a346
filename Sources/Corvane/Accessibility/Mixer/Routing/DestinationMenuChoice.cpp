// Naming exactly one entry of an open routing pop-up for a requested destination: a bus below the
// Bus submenu (nested range submenus included), a physical pair or the stereo output among the
// Output submenu's own leaves, No Output at the top level, "No Send" in a send pop-up. Reads only,
// never falls back to a similar entry.

#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
using Choice = AC::DestinationMenuChoice;
using Lookup = AC::SubmenuLookup::Kind;

// Upper bound for bus numbers read from menu titles. A title that reads as bus 257 is neither
// listed nor matched, so a request for bus 257 ends as destinationNotOffered once the Bus submenu
// has been read.
constexpr std::int64_t kDestinationHighestBus = 256;

// The submenu lookup turned into the choice's failure, or nothing when found.
std::optional<Choice> destinationLookupFailure(const AC::SubmenuLookup& lookup) {
    if (lookup.kind == Lookup::missing) return Choice::submenuNotOffered(lookup.title);
    if (lookup.kind == Lookup::repeated) return Choice::submenuTitleRepeated(lookup.title, lookup.count);
    return std::nullopt;
}

// Turns the collected matches into the answer: none gives the offered list, exactly one gives that
// entry with its path, more give their number. The list is dropped in the last two cases, so two
// matches report just a count of 2.
template <class Leaf> Choice destinationFromMatches(const std::vector<Leaf>& matches, std::vector<std::string> offered) {
    if (matches.empty()) return Choice::destinationNotOffered(std::move(offered));
    if (matches.size() > 1) return Choice::destinationTitleRepeated(static_cast<int>(matches.size()));
    return Choice::found(matches.front().element, matches.front().path);
}

// Writes a parsed pair as canonical text, so the offered list has one form however the menu titles
// spell the pair.
std::string physicalOffer(const std::pair<std::int64_t, std::int64_t>& pair) {
    return OutputAssignment::physicalPair(pair.first, pair.second).canonicalText();
}

// Finds the Bus submenu by its label set, collects its leaves with their paths and compares bus
// numbers instead of titles. The paths start with the submenu's title because that title is passed
// as the prefix.
Choice resolveBusEntry(std::int64_t bus, const std::vector<AC::TitledMenuItem>& top, const AXHelpers::Runtime& ax,
                       std::string_view separator) {
    const auto lookup = AC::menuItemsMatchingLabelSet(AXLocalePolicy::outputPopupBusSubmenu(), top);
    // This check has to come before the submenu is dereferenced below, since a missing or repeated
    // submenu leaves no single one to walk.
    if (auto failure = destinationLookupFailure(lookup)) return *failure;
    auto leaves = AC::collectMenuItemPaths(*lookup.submenu, {lookup.title}, 0, ax);
    if (!leaves) return Choice::menuNotRead({lookup.title});
    std::vector<AC::MenuLeafPath> matches;
    std::vector<std::string> offered;
    for (const auto& leaf : *leaves) {
        // A title that does not read as a bus, or reads as one outside 1 to 256, is left out of
        // both lists. It therefore cannot appear in the offered texts of a failure.
        auto number = OutputAssignment::busNumberFromSlotText(leaf.title, separator);
        if (!number || *number < 1 || *number > kDestinationHighestBus) continue;
        offered.push_back(OutputAssignment::busNumber(*number).canonicalText());
        // The loop goes on after a match. Two leaves that read as the same bus are then reported
        // as repeated, where stopping early would silently pick the first.
        if (*number == bus) matches.push_back(leaf);
    }
    return destinationFromMatches(matches, std::move(offered));
}

// The Output submenu's own leaves (one level), each with its two-title path.
std::expected<std::vector<AC::MenuLeafPath>, Choice> outputSubmenuLeaves(const std::vector<AC::TitledMenuItem>& top,
                                                                         const AXHelpers::Runtime& ax) {
    const auto lookup = AC::menuItemsMatchingLabelSet(AXLocalePolicy::outputPopupOutputSubmenu(), top);
    if (auto failure = destinationLookupFailure(lookup)) return std::unexpected(*failure);
    auto entries = AC::readTitledMenuItems(*lookup.submenu, ax);
    if (!entries) return std::unexpected(Choice::menuNotRead({lookup.title}));
    std::vector<AC::MenuLeafPath> leaves;
    // An entry that opens a further submenu is not a destination in itself, so it is dropped and
    // can be neither offered nor matched.
    for (const auto& entry : *entries)
        if (!entry.submenu) leaves.push_back({entry.element, entry.title, {lookup.title, entry.title}});
    return leaves;
}

// Matches by parsed port numbers, and both must agree in order: a request for 3 and 4 takes a leaf
// that parses to (3, 4), not one that parses to (3, 5).
Choice resolvePhysicalEntry(std::int64_t first, std::int64_t second, const std::vector<AC::TitledMenuItem>& top,
                            const AXHelpers::Runtime& ax) {
    auto leaves = outputSubmenuLeaves(top, ax);
    // The error is already a finished choice, either a submenu failure or an unread menu, and is
    // passed on unchanged.
    if (!leaves) return leaves.error();
    std::vector<AC::MenuLeafPath> matches;
    std::vector<std::string> offered;
    for (const auto& leaf : *leaves) {
        auto pair = OutputAssignment::parsePhysicalDisplayLabel(leaf.title);
        if (!pair) continue;
        offered.push_back(physicalOffer(*pair));
        if (pair->first == first && pair->second == second) matches.push_back(leaf);
    }
    return destinationFromMatches(matches, std::move(offered));
}

// Sorts each leaf into one class by the first test it passes. The stereo class alone yields a
// match; the other classes just fill the offered list, and a leaf that passes no test is left out.
Choice resolveStereoEntry(const std::vector<AC::TitledMenuItem>& top, const AXHelpers::Runtime& ax) {
    auto leaves = outputSubmenuLeaves(top, ax);
    if (!leaves) return leaves.error();
    std::vector<AC::MenuLeafPath> matches;
    std::vector<std::string> offered;
    for (const auto& leaf : *leaves) {
        // Tested before the stereo label, so a title that fitted both label sets would be listed
        // as no_output and not be chosen for a stereo request.
        if (AC::menuTitleMatches(leaf.title, AXLocalePolicy::noOutputLabel())) {
            offered.push_back("no_output");
        } else if (AC::menuTitleMatches(leaf.title, AXLocalePolicy::stereoOutputLabel())) {
            offered.push_back("stereo_output");
            matches.push_back(leaf);
        } else if (auto slot = RoutingGraph::classifyOutputSlotDescription(leaf.title); slot.kind == RoutingOutputClassification::bus && slot.bus) {
            offered.push_back(OutputAssignment::busNumber(*slot.bus).canonicalText());
        } else if (auto pair = OutputAssignment::parsePhysicalDisplayLabel(leaf.title)) {
            offered.push_back(physicalOffer(*pair));
        }
    }
    return destinationFromMatches(matches, std::move(offered));
}

// Looks at the top level alone and needs no submenu lookup. The matches are pointers into `top`,
// which outlives them, and the chosen element is handed to the result.
Choice resolveNoOutputEntry(const std::vector<AC::TitledMenuItem>& top) {
    std::vector<const AC::TitledMenuItem*> matches;
    for (const auto& item : top)
        if (AC::menuTitleMatches(item.title, AXLocalePolicy::noOutputLabel())) matches.push_back(&item);
    // Other entries are not collected here, so the offered list stays empty even when the menu has
    // some.
    if (matches.empty()) return Choice::destinationNotOffered({});
    if (matches.size() > 1) return Choice::destinationTitleRepeated(static_cast<int>(matches.size()));
    // A lone match that opens a submenu is not an entry to choose, so it counts as unread, with
    // its title as the path reached. Repetition is tested first, so two matches give a count of 2
    // whether or not one has a submenu.
    if (matches.front()->submenu) return Choice::menuNotRead({matches.front()->title});
    return Choice::found(matches.front()->element, {matches.front()->title});
}

} // namespace

// Reads the top level once and hands it to the resolver for the destination's kind. The separator
// matters for buses alone.
AccessibilityChannel::DestinationMenuChoice AccessibilityChannel::resolveOutputMenuChoice(
    const OutputAssignment& destination, const AXElement& menu, const AXHelpers::Runtime& ax,
    std::string_view busTitleSeparator) {
    auto top = readTitledMenuItems(menu, ax);
    // The empty path tells the caller that not even the top level could be read; a failure further
    // down carries the submenu's title.
    if (!top) return Choice::menuNotRead({});
    switch (destination.kind) {
    case OutputAssignment::Kind::bus: return resolveBusEntry(destination.bus, *top, ax, busTitleSeparator);
    case OutputAssignment::Kind::physical:
        return resolvePhysicalEntry(destination.firstPort, destination.secondPort, *top, ax);
    case OutputAssignment::Kind::stereoOutput: return resolveStereoEntry(*top, ax);
    case OutputAssignment::Kind::noOutput: return resolveNoOutputEntry(*top);
    }
    // Reached when the kind equals none of the cases above; it ends as a failure, not as a guess.
    return Choice::menuNotRead({});
}

// Differs from resolveOutputMenuChoice for physical and stereo destinations: it collects leaves
// through collectMenuItemPaths instead of taking the Output submenu's direct entries. A bus is
// delegated, and No Output is refused before the menu is read.
AccessibilityChannel::DestinationMenuChoice AccessibilityChannel::classifyOutputMenu(
    const OutputAssignment& destination, const AXElement& menu, const AXHelpers::Runtime& ax) {
    if (destination.kind == OutputAssignment::Kind::bus) return resolveOutputMenuChoice(destination, menu, ax, "\u2192");
    if (destination.kind == OutputAssignment::Kind::noOutput) return Choice::destinationNotOffered({});
    auto top = readTitledMenuItems(menu, ax);
    if (!top) return Choice::menuNotRead({});
    const auto lookup = menuItemsMatchingLabelSet(AXLocalePolicy::outputPopupOutputSubmenu(), *top);
    if (auto failure = destinationLookupFailure(lookup)) return *failure;
    auto leaves = collectMenuItemPaths(*lookup.submenu, {lookup.title}, 0, ax);
    if (!leaves) return Choice::menuNotRead({lookup.title});
    const bool stereo = destination.kind == OutputAssignment::Kind::stereoOutput;
    std::vector<MenuLeafPath> matches;
    std::vector<std::string> offered;
    for (const auto& leaf : *leaves) {
        // No Output entries are skipped without being offered, whereas resolveStereoEntry lists
        // them as no_output.
        if (menuTitleMatches(leaf.title, AXLocalePolicy::noOutputLabel())) continue;
        if (menuTitleMatches(leaf.title, AXLocalePolicy::stereoOutputLabel())) {
            offered.push_back("stereo_output");
            if (stereo) matches.push_back(leaf);
            continue;
        }
        // Bus titles are set aside before the physical parser sees them, so a bus entry cannot be
        // taken for a port pair.
        if (auto slot = RoutingGraph::classifyOutputSlotDescription(leaf.title); slot.kind == RoutingOutputClassification::bus && slot.bus)
            continue;
        auto pair = OutputAssignment::parsePhysicalDisplayLabel(leaf.title);
        if (!pair) continue;
        offered.push_back(physicalOffer(*pair));
        // The ports are compared for a physical destination alone; a stereo request lists the
        // pairs as offered but cannot match one.
        if (!stereo && pair->first == destination.firstPort && pair->second == destination.secondPort)
            matches.push_back(leaf);
    }
    return destinationFromMatches(matches, std::move(offered));
}

// Compares titles by exact string equality, not through menuTitleMatches, and skips entries that
// open a submenu. A failure carries no offered texts.
AccessibilityChannel::DestinationMenuChoice AccessibilityChannel::resolveNoSendMenuChoice(const AXElement& menu,
                                                                                         const AXHelpers::Runtime& ax) {
    auto top = readTitledMenuItems(menu, ax);
    if (!top) return Choice::menuNotRead({});
    const auto& titles = noSendMenuTitles();
    std::vector<MenuLeafPath> matches;
    for (const auto& item : *top)
        if (!item.submenu && std::find(titles.begin(), titles.end(), item.title) != titles.end())
            matches.push_back({item.element, item.title, {item.title}});
    return destinationFromMatches(matches, {});
}

std::string AccessibilityChannel::menuChoiceFailureCode(const DestinationMenuChoice& choice) {
    switch (choice.kind) {
    case DestinationMenuChoice::Kind::found: return "none";
    case DestinationMenuChoice::Kind::submenuNotOffered: return "submenu_not_offered";
    case DestinationMenuChoice::Kind::submenuTitleRepeated: return "submenu_title_repeated";
    case DestinationMenuChoice::Kind::destinationNotOffered: return "destination_not_offered";
    case DestinationMenuChoice::Kind::destinationTitleRepeated: return "destination_title_repeated";
    case DestinationMenuChoice::Kind::menuNotRead: return "menu_not_read";
    }
    // A value outside the enumeration reads as an unread menu, the same state a
    // default-constructed choice has.
    return "menu_not_read";
}

} // namespace corvane
