// The two members of the checked pop-up reader: a strip's output menu and its input menu, each
// answering the one assignment the open menu shows checked, or nothing.

#include <optional>
#include <string>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingChoice.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane {

namespace {

constexpr const char* kOutputArrow = "\u2192";
// The shared reader repeats this bound as a literal 256 in its bus census check, so the two must
// change together.
constexpr std::int64_t kHighestBus = 256;

// Empty means the title is no bus slot at all. Zero keeps an out-of-range bus recognisable: for
// 300 the reader still demands a readable, unchecked mark if the title does not parse at the top
// level, and in the Bus submenu the 0 fails its range check, so no census is reported.
std::optional<int> outputBusSlotNumber(const std::string& title) {
    auto number = OutputAssignment::busNumberFromSlotText(title, kOutputArrow);
    if (!number) return std::nullopt;
    if (*number < 1 || *number > kHighestBus) return 0; // a bus slot title, but no bus we accept
    return static_cast<int>(*number);
}

} // namespace

std::optional<OutputAssignment> AccessibilityChannel::parseOutputMenuTitle(const std::string& title) {
    // A bus number outside the range is not refused here but falls through to the display label
    // parser.
    if (auto number = OutputAssignment::busNumberFromSlotText(title, kOutputArrow);
        number && *number >= 1 && *number <= kHighestBus)
        return OutputAssignment::busNumber(*number);
    return OutputAssignment::parseDisplayLabel(title);
}

// The census callback may be empty; otherwise it runs at most once, and only after the checked
// choice has passed every test.
std::optional<OutputAssignment> AccessibilityChannel::readCheckedOutputMenuChoice(
    const AXElement& menu, const AXHelpers::Runtime& ax, const std::function<void(const std::vector<int>&)>& busCensus) {
    CheckedRoutingChoice::Reader<OutputAssignment> reader{
        false,
        OutputAssignment::noOutput(),
        [](const std::string& title) { return parseOutputMenuTitle(title); },
        [](const OutputAssignment& choice) { return choice.kind == OutputAssignment::Kind::bus; },
        outputBusSlotNumber,
        busCensus,
        &AXLocalePolicy::outputPopupOutputSubmenu(),
        &AXLocalePolicy::outputPopupBusSubmenu(),
        nullptr,
    };
    return CheckedRoutingChoice::readCheckedChoice(menu, ax, reader);
}

std::optional<InputAssignment> AccessibilityChannel::readCheckedInputMenuChoice(
    const AXElement& menu, const AXHelpers::Runtime& ax,
    const std::function<std::optional<InputAssignment>(const std::string&)>& parseTitle) {
    // The reader calls the parser without testing it, and calling an empty std::function throws.
    if (!parseTitle) return std::nullopt;
    // Fields are filled by position, in the order Reader declares them. The two empty functions
    // are never called, because the reader uses them only for output menus.
    CheckedRoutingChoice::Reader<InputAssignment> reader{
        true,
        InputAssignment::noInput(),
        parseTitle,
        [](const InputAssignment& choice) { return choice.isBus(); },
        {},
        {},
        nullptr,
        &AXLocalePolicy::outputPopupBusSubmenu(),
        &AXLocalePolicy::inputPopupLabel(),
    };
    return CheckedRoutingChoice::readCheckedChoice(menu, ax, reader);
}

} // namespace corvane
