#pragma once
// The Marker List's editing side (MarkerListEditing.cpp): which window is main, the "Edit Marker"
// check box, the marker group's Edit button with its text editor, and the faults the marker
// operations are tested against. Its scene member, read and dumped in the same shape:
//   "markerList": {"main": true,
//                  "faults": {"secondWindow": true, "duplicateOpenRow": true, "openIgnored": true,
//                             "commitIgnored": true, "closeIgnored": true, "pickIgnored": true,
//                             "deleteEntryTitle": "Delete Marker", "perturbOnOpen": true,
//                             "deletesNextRow": true, "staleItemCount": true,
//                             "deleteLeavesMenuOpen": true, "clickRowAsMenuOpens": 1}}

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::simlogic {

struct Model;

struct MarkerListInterface {
    bool main = false;       // the Marker List is the main (and focused) window
    bool editMarker = false; // the "Edit Marker" check box
    // The marker's text editor, opened by the group's Edit button and committed by pressing it again.
    bool editorOpen = false;
    bool editorFocused = false;
    std::string editorText;
    // The count a stale "Number of Items" text still shows (the staleItemCount fault).
    std::optional<std::size_t> shownItemCount;
    struct Faults {
        bool secondWindow = false;     // a second window with the same title and document
        bool duplicateOpenRow = false; // Navigate lists "Open Marker List" twice
        bool openIgnored = false;      // Navigate > Open Marker List opens nothing
        bool commitIgnored = false;    // the editor closes without renaming
        bool closeIgnored = false;     // the close button closes nothing
        bool pickIgnored = false;      // Delete closes the menu and deletes nothing
        std::string deleteEntryTitle;  // the Edit menu's delete entry; empty: "Delete"
        bool perturbOnOpen = false;    // opening scrolls the main window and moves its focus
        bool deletesNextRow = false;   // Delete removes the row after the selected one (the first after the last)
        bool staleItemCount = false;   // the "Number of Items" text keeps the count it showed before a Delete
        bool deleteLeavesMenuOpen = false; // Delete deletes and leaves the Edit menu open until it is cancelled
        // The user clicks this row just as the Edit menu opens, once: the row becomes the sole
        // selection and the menu opens over it.
        std::optional<std::size_t> clickRowAsMenuOpens;
        bool operator==(const Faults&) const = default;
    } faults;
};

std::optional<std::string> readMarkerListScene(const nlohmann::ordered_json& markerList, Model& model);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpMarkerListScene(const Model& model);

} // namespace corvane::simlogic
