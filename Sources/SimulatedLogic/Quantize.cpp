#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The Region inspector's quantize row: an AXRow holding the quantize-mode pop-up (showing "Quantize",
// Classic Quantize) and the value pop-up showing the first selected region's grid. Pressing the value
// pop-up opens its menu of the ten grids (a pop-up-menu window in the window list); choosing an item
// sets the grid of every selected region and closes the menu; AXCancel on the menu closes it.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Grid text of the model → canonical item title.
const std::vector<std::pair<std::string, std::string>>& gridTitles() {
    static const std::vector<std::pair<std::string, std::string>> titles = {
        {"1/1", "1/1 Note"},           {"1/2", "1/2 Note"},           {"1/4", "1/4 Note"},
        {"1/8", "1/8 Note"},           {"1/16", "1/16 Note"},         {"1/32", "1/32 Note"},
        {"1/64", "1/64 Note"},         {"1/4T", "1/4 Triplet (1/6)"}, {"1/8T", "1/8 Triplet (1/12)"},
        {"1/16T", "1/16 Triplet (1/24)"}};
    return titles;
}

std::string titleOfGrid(const std::string& grid) {
    for (const auto& [g, title] : gridTitles())
        if (g == grid) return title;
    return "Off";
}

constexpr const char* kRow = "inspector/quantize";
constexpr const char* kValue = "inspector/quantize/value";
constexpr const char* kMenu = "inspector/quantize/value/menu";

} // namespace

void renderRegionInspector(ViewBuilder& b, const Model& m) {
    NodeSpec& inspector = b.add("inspector", "AXGroup", rect(0, 860, 300, 30));
    inspector.attributes["AXDescription"] = AXValue(b.L("Region"));
    b.child("main", "inspector");
    b.add(kRow, "AXRow", rect(0, 860, 300, 30));
    b.child("inspector", kRow);
    NodeSpec& mode = b.add("inspector/quantize/mode", "AXPopUpButton", rect(10, 864, 120, 22));
    mode.attributes["AXValue"] = AXValue(b.L("Quantize"));
    mode.actions = {"AXPress"};
    b.child(kRow, "inspector/quantize/mode");
    std::string grid = "off";
    for (const auto& r : m.regions.items)
        if (r.selected) {
            grid = r.quantize;
            break;
        }
    NodeSpec& value = b.add(kValue, "AXPopUpButton", rect(140, 864, 150, 22));
    value.attributes["AXValue"] = AXValue(b.L(titleOfGrid(grid)));
    value.actions = {"AXPress", "AXShowMenu"};
    b.child(kRow, kValue);
    if (m.regions.quantizeMenuOpen) {
        std::vector<MenuEntry> items;
        for (const auto& [g, title] : gridTitles()) items.push_back({title, true, g == grid});
        addMenu(b, kValue, kMenu, items, 150, 600);
    }
}

std::optional<AXError> SimulatedLogicPro::Impl::quantizeAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kRow)) return std::nullopt;
    auto& regions = model.regions;
    if (key == kValue) {
        if (action == "AXPress" || action == "AXShowMenu") regions.quantizeMenuOpen = true;
        return AXError::success;
    }
    if (key == kMenu) {
        if (action == "AXCancel" && !regions.faults.quantizeMenuStaysOpen) regions.quantizeMenuOpen = false;
        return AXError::success;
    }
    const std::string prefix = std::string(kMenu) + "/";
    if (startsWith(key, prefix)) {
        if (action == "AXCancel") {
            if (!regions.faults.quantizeMenuStaysOpen) regions.quantizeMenuOpen = false;
            return AXError::success;
        }
        const std::string title = key.substr(prefix.size());
        if (!regions.faults.quantizeNotApplied)
            for (const auto& [grid, t] : gridTitles())
                if (t == title)
                    for (auto& r : regions.items)
                        if (r.selected) {
                            r.quantize = grid;
                            model.project.dirty = true;
                        }
        if (!regions.faults.quantizeMenuStaysOpen) regions.quantizeMenuOpen = false;
        return AXError::success;
    }
    return AXError::success;
}

} // namespace corvane::simlogic
