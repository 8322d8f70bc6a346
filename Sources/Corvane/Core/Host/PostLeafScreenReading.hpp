#pragma once

// What the on-screen window list says after a menu leaf was pressed: Logic Pro's open pop-up menus,
// the windows that appeared since a census taken before the press, and whether the keyboard would
// reach Logic Pro. Post-leaf settlement decides on it; the CGEvent channel reports it when it refuses
// to type. One definition, so both speak the same evidence.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

namespace corvane {

struct PostLeafScreenReading {
    enum class Menu { open, closed, unreadable };
    enum class Dialog { unidentified, absent, identifiedOurs, unreadable };

    Menu menu = Menu::unreadable;
    int menuCount = 0; // open only
    Dialog dialog = Dialog::unreadable;
    int dialogCount = 0; // unidentified only
    std::optional<bool> logicOwnsKeyboard;
    // The windows that appeared since the census (pop-up menus excepted); nothing when no census was
    // given or nothing could be read.
    std::optional<std::vector<LogicOnScreenWindows::Entry>> appeared;

    // One reading from an already fetched window list and focused process. A missing process id or
    // list gives the all-unreadable reading. `dialogTitles` are the forms of the Go To Position
    // dialog's title; a single new window whose name equals one (case-insensitively, untrimmed) is
    // the caller's dialog.
    static PostLeafScreenReading read(const std::optional<std::set<std::int64_t>>& census,
                                      std::optional<std::int32_t> pid, const std::optional<WindowList>& list,
                                      std::optional<std::int32_t> focusedPID,
                                      const std::vector<std::string>& dialogTitles,
                                      WindowLevels levels = WindowLevels::current());

    // "menu", "menu_count", "dialog", "dialog_count", "appeared_windows", "keyboard_owner".
    nlohmann::json evidence() const;

    bool operator==(const PostLeafScreenReading&) const = default;
};

} // namespace corvane
