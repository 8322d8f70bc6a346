#pragma once

// Logic Pro's Library browser: finding it in the main window, reading its columns into a
// snapshot, choosing the one static text that carries a name in the leftmost or rightmost
// column, scrolling, and selecting a category or preset with a real click at the row's centre
// (backed by AXSelectedChildren and AXPress). Every read and write goes through the runtime the
// caller passes; clicks go through the browser runtime; pauses through the runtime's sleep.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace LibraryAccessor {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The click closures the selections take; each answers whether its events could be made.
struct BrowserRuntime {
    std::function<bool(Point)> click;
    std::function<bool(Point)> doubleClick;
};

enum class ColumnPreference { leftmost, rightmost };

struct TextCandidate {
    AXElement element;
    std::string value;
    double columnX = 0;
    double y = 0;
};

struct ColumnItem {
    std::string text;
    Point centre;
};
struct ColumnGroup {
    double x = 0;
    std::vector<ColumnItem> items;
};

std::optional<AXElement> findLibraryBrowser(const AXLogicProElements::Runtime& rt);
bool isLibraryPanelVisible(const AXLogicProElements::Runtime& rt);

// The texts grouped into columns by their centre x (key: x truncated to a multiple of 20; a
// text joins the first group less than 30 away), sorted left to right.
std::vector<ColumnGroup> groupColumns(const std::vector<ColumnItem>& items);

// Nothing when no browser is found; a browser without readable texts gives empty lists.
std::optional<Inventory> readBrowserTextItems(const AXLogicProElements::Runtime& rt);
std::vector<std::string> readPresetColumn(const AXLogicProElements::Runtime& rt);

std::optional<std::string> selectedTextInRange(const AXElement& browser, const AXHelpers::Runtime& ax, double minX,
                                               double maxX);
std::optional<std::string> selectedCategoryText(const std::vector<ColumnItem>& items, const AXElement& browser,
                                                const AXHelpers::Runtime& ax);
std::optional<std::string> rightmostSelectedText(const AXElement& browser, const AXHelpers::Runtime& ax);

std::vector<TextCandidate> textCandidates(const std::vector<AXElement>& texts, const std::optional<AXRect>& frame,
                                          const AXHelpers::Runtime& ax);
std::vector<double> columnPositions(const std::vector<TextCandidate>& candidates);
std::optional<AXElement> textElement(const std::string& name, const std::vector<AXElement>& texts,
                                     ColumnPreference preference, const std::optional<AXRect>& frame,
                                     const AXHelpers::Runtime& ax);

std::optional<AXElement> verticalScrollBar(const AXElement& root, bool preferRightmost,
                                           const std::optional<AXRect>& frame, const AXHelpers::Runtime& ax);

// Each selection answers true as soon as one of its means was accepted; it proves nothing.
// `mayWrite` is asked before every click, press and value write: when it answers false the
// selection stops there and answers false (an abandoned walk must not keep operating).
using WriteGate = std::function<bool()>;
bool selectCategory(const std::string& name, const AXLogicProElements::Runtime& rt, const BrowserRuntime& runtime,
                    const WriteGate& mayWrite = {});
bool selectPreset(const std::string& name, bool commit, const AXLogicProElements::Runtime& rt,
                  const BrowserRuntime& runtime, const WriteGate& mayWrite = {});

// Polls until the name shows (in the rightmost column, or anywhere) or the timeout passes.
void waitForBrowserText(const std::string& name, bool inRightmostColumn, const AXLogicProElements::Runtime& rt,
                        const std::function<double()>& now, double timeout, double pollInterval,
                        const std::function<void(double)>& sleep);

// Appends a line to the opt-in click-debug log (LOGIC_LIBRARY_CLICK_DEBUG=1).
void clickDebugLog(const std::string& message);

std::optional<AXRect> readFrame(const AXElement& element, const AXHelpers::Runtime& ax);

} // namespace LibraryAccessor
} // namespace corvane
