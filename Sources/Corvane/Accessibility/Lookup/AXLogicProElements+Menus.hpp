/*
 * Declares two families of menu lookups that differ in how they report trouble: optionals that are
 * empty for whatever reason, and result structs with three outcomes. In the structs, unreadable
 * means the question stayed open, while absent means the reads finished without finding the thing.
 */
#pragma once
// Menu-bar reads: the interface locale from the menu titles, walks to a menu item along localised
// label sets, exact titles or an identifier, and the menu bar itself.
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::AXLogicProElements {

// Which fields are filled follows from kind: element for found, stage and status for unreadable,
// none for absent. Check kind before dereferencing element.
struct MenuItemRead {
    enum class Kind { found, unreadable, absent };
    Kind kind = Kind::absent;
    std::optional<AXElement> element;
    std::string stage;
    std::string status;
    static MenuItemRead found(AXElement e) { return {Kind::found, std::move(e), {}, {}}; }
    static MenuItemRead unreadable(std::string stage, std::string status) {
        return {Kind::unreadable, std::nullopt, std::move(stage), std::move(status)};
    }
    // Relies on the member default of Kind::absent, so changing that default would change what
    // this returns.
    static MenuItemRead absent() { return {}; }
    bool operator==(const MenuItemRead&) const = default;
};

// Here locale is a plain string that stays empty unless kind is locale, so test kind rather than
// the string.
struct LogicUILocaleRead {
    enum class Kind { locale, unreadable, absent };
    Kind kind = Kind::absent;
    std::string locale;
    std::string stage;
    std::string status;
    bool operator==(const LogicUILocaleRead&) const = default;
};

std::optional<std::string> detectInterfaceLocale(const Runtime& runtime);
LogicUILocaleRead readInterfaceLocale(const Runtime& runtime);
MenuItemRead readMenuBar(const Runtime& runtime);
// On failure the error is a finished MenuItemRead of kind absent or unreadable, with the given
// stage copied into the latter.
std::expected<std::vector<AXElement>, MenuItemRead> readMenuChildren(const AXElement& element, const std::string& stage,
                                                                     const AXHelpers::Runtime& ax);
std::optional<AXElement> findMenuItem(const std::vector<AXLocalePolicy::LabelSet>& path, const Runtime& runtime);
MenuItemRead readMenuItemAlongPath(const std::vector<AXLocalePolicy::LabelSet>& path, const Runtime& runtime);
std::optional<AXElement> findMenuItemByTitles(const std::vector<std::string>& path, const Runtime& runtime);
std::optional<AXElement> findMenuItemByIdentifier(const std::string& identifier, const AXLocalePolicy::LabelSet& menu,
                                                  const Runtime& runtime);

}  // namespace corvane::AXLogicProElements
