#pragma once
// The Library panel of the simulated Logic Pro: its categories and presets, what is selected and
// scrolled, the patch each track carries, and the panel's faults. Plain data in the model.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct LibraryCategory {
    std::string name;
    std::vector<std::string> presets;
};

struct LibraryPanelState {
    bool shown = false;
    std::vector<LibraryCategory> categories;
    // Seconds between a category click and its preset column showing.
    double columnDelay = 0.05;
    // What the user or a walk selected; the preset column shows once `columnOpensAt` has passed.
    std::optional<std::size_t> selectedCategory;
    std::optional<std::size_t> selectedPreset;
    std::optional<double> columnOpensAt;
    bool columnOpen = false;
    double categoryScroll = 0; // 0 top .. 1 bottom
    double presetScroll = 0;
    double horizontalScroll = 0;
    // The patch loaded on each track, "Category/Preset".
    std::map<std::uint64_t, std::string> patches;

    // Faults.
    struct Faults {
        // After this many category selections the category list changes (a new first category).
        std::optional<int> categoriesChangeAfterSelections;
        // Each category selection makes another application frontmost.
        bool focusLeavesOnSelection = false;
        bool ignoreClicks = false;        // clicks on rows do nothing
        bool ignoreDoubleClick = false;   // a double click selects but loads nothing
        bool ignoreSelection = false;     // AXSelectedChildren writes and presses on rows do nothing
        double slowColumnSeconds = 0;     // added to the column delay
    } faults;
    int categorySelections = 0;
};

} // namespace corvane::simlogic
