#pragma once
// The View menu and Controls view of the simulated plug-in editor windows (ControlsView.cpp): which
// inserts show their Controls view, the values of the Controls rows that differ from the plug-in's
// defaults, the View menu that is open, and the faults a scene arms. Plain data.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace corvane::simlogic {

struct ControlsViewFaults {
    int switchers = 1;            // View menu buttons in a window: 0, 1 or 2
    bool foreignSwitcher = false; // the switcher is described "Affichage", a name no table knows
    enum class Menu { one, absent, doubled };
    Menu menu = Menu::one;        // what a press on the switcher shows
    bool itemsDisabled = false;   // the menu's items report AXEnabled false
    double switchLate = 0;        // a pick switches the view this many seconds later
    bool switchNever = false;     // a pick is accepted and the view stays
    bool twoTables = false;       // the Controls view holds a second, empty table
    std::set<std::string> missingRows;   // row labels left out
    std::set<std::string> duplicateRows; // row labels drawn twice
    bool pressIgnored = false;    // a checkbox press answers success and changes nothing
    bool readMixed = false;       // a pressed checkbox reads 2 afterwards
    std::set<std::string> movingRows; // slider rows whose value moves on every read
    bool operator==(const ControlsViewFaults&) const = default;
};

using InsertKey = std::pair<std::uint64_t, int>; // (track id, insert index)

struct ControlsViewState {
    std::set<InsertKey> controls;                                  // inserts showing the Controls view
    std::map<InsertKey, std::map<std::string, double>> values;     // row label -> value, by insert
    std::optional<std::uint64_t> menuOpen;                         // the editor whose View menu is shown
    std::optional<std::pair<double, std::pair<InsertKey, bool>>> pending; // (due at, (insert, controls))
    std::set<InsertKey> mixed;                                     // pressed under readMixed
    ControlsViewFaults faults;
    mutable std::map<std::string, int> reads;                      // moving rows: reads so far
};

} // namespace corvane::simlogic
