/*
 * Reads and drives the Library browser in the main window of Logic Pro through the accessibility
 * tree. Columns are not taken from the tree's structure: texts are grouped by the horizontal
 * centre of their frames, so the leftmost group holds the categories and the next one the presets.
 * Selecting looks up a text by name and column, then clicks its centre or falls back to
 * accessibility selection. Each scroll, selection and click first asks the write gate, which may
 * stop a sequence halfway. The tree is read afresh on each call; the only state kept between calls
 * is the path of the debug log.
 */
#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Platform/Files/UserDirectories.hpp"

namespace corvane::LibraryAccessor {

namespace {

std::vector<AXElement> collectByRole(const AXElement& root, const std::string& role, int depth,
                                     const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    AXHelpers::collectDescendantsByRole(root, role, depth, ax, false, std::nullopt, {}, {}, out);
    return out;
}

// Without a sleep function the wait is skipped, so the sequences below run straight through.
void pause(const AXLogicProElements::Runtime& rt, double seconds) {
    if (rt.sleep) rt.sleep(seconds);
}

// An empty gate means writing is permitted. Callers ask again before each write instead of once at
// the start, because the answer may change during the pauses.
bool allowed(const WriteGate& gate) { return !gate || gate(); }

// Shortest decimal form that reads back as the same number, with at least one fractional digit.
std::string number(double v) {
    char shortest[64];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(shortest, sizeof shortest, "%.*g", p, v);
        if (std::strtod(shortest, nullptr) == v) break;
    }
    std::string t = shortest;
    // Looking for e and n as well as the point keeps the suffix off exponent forms, inf and nan.
    // For example, 125 first reads back at precision 3 and becomes "125.0". A nan never equals
    // itself, so it runs through all 17 precisions and stays "nan".
    if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
    return t;
}

std::string describeFrame(const std::optional<AXRect>& f) {
    if (!f) return "nil";
    return "Optional((" + number(f->origin.x) + ", " + number(f->origin.y) + ", " + number(f->size.width) + ", " +
           number(f->size.height) + "))";
}

std::string describePoint(Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

// The comparisons are strict, so frames that only share an edge do not intersect.
bool framesIntersect(const AXRect& a, const AXRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

// The bar's horizontal extent overlaps the frame's, with 8 points of slack.
bool barNearFrame(const AXRect& bar, const AXRect& frame) {
    // With a frame from x=100 to x=300, a bar starting at 308 still counts as near and one
    // starting at 309 does not. Vertical position plays no part.
    return bar.origin.x + bar.size.width >= frame.origin.x - 8 && bar.origin.x <= frame.origin.x + frame.size.width + 8;
}

struct BrowserTexts {
    AXElement browser;
    std::optional<AXRect> frame;
    std::vector<AXElement> texts;
};

// Texts come back even when the browser's own frame can't be read; the frame is then empty and
// later filters let everything through.
std::optional<BrowserTexts> browserTexts(const AXLogicProElements::Runtime& rt) {
    auto browser = findLibraryBrowser(rt);
    if (!browser) return std::nullopt;
    return BrowserTexts{*browser, readFrame(*browser, rt.ax), collectByRole(*browser, "AXStaticText", 6, rt.ax)};
}

// Sets the horizontal scroll bars under the root to 0 and returns true if at least one write was
// accepted. A bar is skipped only when both frames are known and they lie apart; a bar without a
// readable frame is still reset.
bool resetHorizontalScroll(const AXElement& root, const std::optional<AXRect>& frame, const AXLogicProElements::Runtime& rt,
                           const WriteGate& mayWrite) {
    bool wrote = false;
    for (const auto& bar : collectByRole(root, "AXScrollBar", 10, rt.ax)) {
        if (AXHelpers::readStringAttribute(bar, "AXOrientation", rt.ax) != "AXHorizontalOrientation") continue;
        if (frame) {
            if (auto f = readFrame(bar, rt.ax); f && !barNearFrame(*f, *frame)) continue;
        }
        if (!allowed(mayWrite)) return wrote;
        if (rt.ax.setAttributeValue && rt.ax.setAttributeValue(bar, "AXValue", AXValue(std::int64_t{0}))) wrote = true;
    }
    // Gives the layout time to move before frames are read again; not needed when nothing was
    // written.
    if (wrote) pause(rt, 0.1);
    return wrote;
}

// Tries the element itself and then up to four ancestors, since the scroll bar may belong to an
// enclosing scroll area. The element's own frame is the filter at each level, which keeps bars of
// distant panels out as the search widens. Without that frame, all horizontal bars found on the
// way are reset. A higher level contains the lower ones, so the same bar may be set several times.
bool resetHorizontalScrollAround(const AXElement& element, const AXLogicProElements::Runtime& rt,
                                 const WriteGate& mayWrite) {
    auto frame = readFrame(element, rt.ax);
    if (!frame) clickDebugLog("reset frame=nil");
    bool any = false;
    std::optional<AXElement> level = element;
    for (int i = 0; i < 5 && level; ++i) {
        if (resetHorizontalScroll(*level, frame, rt, mayWrite)) any = true;
        level = AXHelpers::readElementAttribute(*level, "AXParent", rt.ax);
    }
    return any;
}

std::optional<Point> centreOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    auto f = readFrame(e, ax);
    if (!f) return std::nullopt;
    return Point{f->origin.x + f->size.width * 0.5, f->origin.y + f->size.height * 0.5};
}

// Selects without the mouse in two steps: the element is made the parent's only selected child,
// then pressed. Either step succeeding gives true, and a failed press does not undo an earlier
// success. An element with no parent gets only the press. If the gate closes between the steps,
// the result of the first one is returned.
bool selectThroughParent(const AXElement& element, const AXLogicProElements::Runtime& rt, const WriteGate& mayWrite,
                         double afterSelect) {
    bool ok = false;
    if (auto parent = AXHelpers::readElementAttribute(element, "AXParent", rt.ax)) {
        if (!allowed(mayWrite)) return false;
        ok = rt.ax.setAttributeValue && rt.ax.setAttributeValue(*parent, "AXSelectedChildren", AXValue::elements({element}));
        if (afterSelect > 0) pause(rt, afterSelect);
    }
    if (!allowed(mayWrite)) return ok;
    if (rt.ax.performAction && rt.ax.performAction(element, "AXPress")) ok = true;
    pause(rt, 0.3);
    return ok;
}

} // namespace

std::optional<AXRect> readFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto p = AXHelpers::readPosition(element, ax);
    auto s = AXHelpers::readSize(element, ax);
    // Both parts are required; half a frame would give a wrong centre to click.
    if (!p || !s) return std::nullopt;
    return AXRect{*p, *s};
}

// Prefers a browser whose description matches one of the localized panel labels, ignoring case.
std::optional<AXElement> findLibraryBrowser(const AXLogicProElements::Runtime& rt) {
    auto window = AXLogicProElements::findMainWindow(rt);
    if (!window) return std::nullopt;
    auto browsers = collectByRole(*window, "AXBrowser", 10, rt.ax);
    if (browsers.empty()) return std::nullopt;
    const auto labels = AXLocalePolicy::libraryPanelLabel().allLabels();
    for (const auto& b : browsers) {
        auto description = AXHelpers::readStringAttribute(b, "AXDescription", rt.ax);
        if (!description || description->empty()) continue;
        for (const auto& form : labels)
            if (AXLocalePolicy::equalIgnoringCase(*description, form)) return b;
    }
    // With no matching label the first browser found is used, so a result here does not prove that
    // the Library panel is open. isLibraryPanelVisible has no such fallback and answers that
    // question.
    return browsers.front();
}

bool isLibraryPanelVisible(const AXLogicProElements::Runtime& rt) {
    auto window = AXLogicProElements::findMainWindow(rt);
    if (!window) return false;
    const auto labels = AXLocalePolicy::libraryPanelLabel().allLabels();
    for (const auto& b : collectByRole(*window, "AXBrowser", 10, rt.ax)) {
        auto description = AXHelpers::readStringAttribute(b, "AXDescription", rt.ax);
        if (!description || description->empty()) continue;
        for (const auto& form : labels)
            if (AXLocalePolicy::equalIgnoringCase(*description, form)) return true;
    }
    return false;
}

// Groups texts into columns, ordered left to right, with the items of each column in their input
// order. The key is the centre truncated to a multiple of 20: 119.7 gives 100, and 131 gives 120,
// which joins the group at 100 because the keys differ by less than 30. A centre of 145 gives 140
// and opens a new group. A group keeps the key of its first item, so input order can affect the
// grouping.
std::vector<ColumnGroup> groupColumns(const std::vector<ColumnItem>& items) {
    std::vector<ColumnGroup> groups;
    for (const auto& item : items) {
        // A centre that has no integer column key cannot be placed: it is left out.
        if (!std::isfinite(item.centre.x) || std::fabs(item.centre.x) > 9.2e18) continue;
        const auto truncated = static_cast<std::int64_t>(item.centre.x);
        const double key = static_cast<double>((truncated / 20) * 20);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ColumnGroup& g) { return std::fabs(g.x - key) < 30; });
        if (it != groups.end()) it->items.push_back(item);
        else groups.push_back({key, {item}});
    }
    // Groups were created in the order their first text was met; callers rely on index 0 being the
    // leftmost column and index 1 the next.
    std::stable_sort(groups.begin(), groups.end(), [](const ColumnGroup& a, const ColumnGroup& b) { return a.x < b.x; });
    return groups;
}

namespace {
// Empty only when no browser is found; a browser without usable texts gives an empty list of
// groups. Texts outside the visible frame are included, unlike in textCandidates when it is given
// a frame.
std::optional<std::pair<AXElement, std::vector<ColumnGroup>>> readColumns(const AXLogicProElements::Runtime& rt) {
    auto found = browserTexts(rt);
    if (!found) return std::nullopt;
    std::vector<ColumnItem> items;
    for (const auto& t : found->texts) {
        auto value = AXHelpers::readStringAttribute(t, "AXValue", rt.ax);
        if (!value || value->empty()) continue;
        auto centre = centreOf(t, rt.ax);
        if (!centre) continue;
        items.push_back({*value, *centre});
    }
    return std::make_pair(found->browser, groupColumns(items));
}

std::vector<std::string> textsOf(const ColumnGroup& g) {
    std::vector<std::string> out;
    for (const auto& i : g.items) out.push_back(i.text);
    return out;
}
} // namespace

// No result means no browser, while an empty inventory means a browser without usable texts. The
// current selection and presets are filled in only from two columns up, and the presets are stored
// only if the selected category is known, since it is their key.
std::optional<Inventory> readBrowserTextItems(const AXLogicProElements::Runtime& rt) {
    auto columns = readColumns(rt);
    if (!columns) return std::nullopt;
    const auto& [browser, groups] = *columns;
    Inventory inv;
    if (groups.empty()) return inv;
    inv.categories = textsOf(groups[0]);
    if (groups.size() >= 2) {
        inv.currentCategory = selectedCategoryText(groups[0].items, browser, rt.ax);
        // This looks at the selected rows of all lists, so with a third column showing a selection
        // the value can come from there, while the preset list below is always the second column.
        inv.currentPreset = rightmostSelectedText(browser, rt.ax);
        if (inv.currentCategory) inv.presetsByCategory[*inv.currentCategory] = textsOf(groups[1]);
    }
    return inv;
}

// An empty result covers both a missing browser and a browser showing fewer than two columns.
std::vector<std::string> readPresetColumn(const AXLogicProElements::Runtime& rt) {
    auto columns = readColumns(rt);
    if (!columns || columns->second.size() < 2) return {};
    return textsOf(columns->second[1]);
}

// Returns the first selected row, in tree order, whose horizontal centre lies in the range, both
// ends included. Rows without text or without a frame can't be matched to a column and are passed
// over.
std::optional<std::string> selectedTextInRange(const AXElement& browser, const AXHelpers::Runtime& ax, double minX,
                                               double maxX) {
    for (const auto& list : collectByRole(browser, "AXList", 6, ax)) {
        auto selected = AXHelpers::readElementsAttribute(list, "AXSelectedChildren", ax);
        if (!selected) continue;
        for (const auto& row : *selected) {
            auto value = AXHelpers::readStringAttribute(row, "AXValue", ax);
            if (!value || value->empty()) continue;
            auto f = readFrame(row, ax);
            if (!f) continue;
            const double mid = f->origin.x + f->size.width * 0.5;
            if (minX <= mid && mid <= maxX) return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> selectedCategoryText(const std::vector<ColumnItem>& items, const AXElement& browser,
                                                const AXHelpers::Runtime& ax) {
    if (items.empty()) return std::nullopt;
    double lo = items[0].centre.x, hi = items[0].centre.x;
    for (const auto& i : items) {
        lo = std::min(lo, i.centre.x);
        hi = std::max(hi, i.centre.x);
    }
    // The margin of 10 allows for a row whose centre differs slightly from the texts' centres:
    // centres from 100 to 118 give a search range of 90 to 128.
    return selectedTextInRange(browser, ax, lo - 10, hi + 10);
}

std::optional<std::string> rightmostSelectedText(const AXElement& browser, const AXHelpers::Runtime& ax) {
    std::optional<std::string> best;
    double bestX = std::numeric_limits<double>::lowest();
    for (const auto& list : collectByRole(browser, "AXList", 6, ax)) {
        auto selected = AXHelpers::readElementsAttribute(list, "AXSelectedChildren", ax);
        if (!selected) continue;
        for (const auto& row : *selected) {
            auto value = AXHelpers::readStringAttribute(row, "AXValue", ax);
            if (!value) continue;
            std::string text = AXLocalePolicy::trimmed(*value);
            if (text.empty()) continue;
            if (auto f = readFrame(row, ax)) {
                const double mid = f->origin.x + f->size.width * 0.5;
                // On equal centres the later row wins. The starting value is the lowest double, so
                // the first row with a frame replaces a frameless one taken earlier.
                if (mid >= bestX) {
                    bestX = mid;
                    best = text;
                }
            } else if (!best) {
                best = text;
            }
        }
    }
    return best;
}

// Keeps non-empty texts that sit inside a list, looking at most four ancestors up, which leaves
// out texts placed elsewhere in the browser. Values are trimmed, so names passed in for comparison
// must be trimmed too. A frame only filters texts whose own frame is known; a text without one is
// kept with column and y at 0.
std::vector<TextCandidate> textCandidates(const std::vector<AXElement>& texts, const std::optional<AXRect>& frame,
                                          const AXHelpers::Runtime& ax) {
    std::vector<TextCandidate> out;
    for (const auto& t : texts) {
        auto value = AXHelpers::readStringAttribute(t, "AXValue", ax);
        if (!value) continue;
        bool inList = false;
        std::optional<AXElement> level = t;
        for (int i = 0; i < 4 && !inList; ++i) {
            level = AXHelpers::readElementAttribute(*level, "AXParent", ax);
            if (!level) break;
            inList = AXHelpers::readStringAttribute(*level, "AXRole", ax) == "AXList";
        }
        if (!inList) continue;
        std::string trimmed = AXLocalePolicy::trimmed(*value);
        if (trimmed.empty()) continue;
        auto f = readFrame(t, ax);
        if (f && frame && !framesIntersect(*f, *frame)) continue;
        TextCandidate c{t, trimmed, 0, 0};
        if (f) {
            c.columnX = f->origin.x + f->size.width / 2;
            c.y = f->origin.y;
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<double> columnPositions(const std::vector<TextCandidate>& candidates) {
    std::vector<double> xs;
    for (const auto& c : candidates) xs.push_back(c.columnX);
    std::sort(xs.begin(), xs.end());
    std::vector<double> kept;
    for (double x : xs)
        if (kept.empty() || !(x - kept.back() < 40)) kept.push_back(x);
    return kept;
}

// Finds an exact, case-sensitive match in the wanted column; the topmost one wins if there are
// several. Only texts that pass the frame filter can be returned, so the result can be clicked
// where it stands.
std::optional<AXElement> textElement(const std::string& name, const std::vector<AXElement>& texts,
                                     ColumnPreference preference, const std::optional<AXRect>& frame,
                                     const AXHelpers::Runtime& ax) {
    auto candidates = textCandidates(texts, frame, ax);
    if (candidates.empty()) return std::nullopt;
    auto positions = columnPositions(candidates);
    std::string line = "textElement name=" + name + " prefer=" +
                       (preference == ColumnPreference::leftmost ? "leftmost" : "rightmost") + " columns=[";
    for (std::size_t i = 0; i < positions.size(); ++i) line += (i ? ", " : "") + number(positions[i]);
    line += "] matches=[";
    bool first = true;
    for (const auto& c : candidates)
        if (c.value == name) {
            line += (first ? "\"" : ", \"") + c.value + "@x=" + number(c.columnX) + ",y=" + number(c.y) + "\"";
            first = false;
        }
    clickDebugLog(line + "]");
    double target = 0;
    if (preference == ColumnPreference::leftmost) {
        if (positions.empty()) return std::nullopt;
        target = positions.front();
    } else {
        // The rightmost column is worked out from all texts, including those out of view.
        // Otherwise, with the presets scrolled away, the category column would look rightmost and
        // a category of the same name could be returned. With columns at 100 and 300, a match at
        // 100 is refused because it is 200 from the target. A single column is no preset column,
        // hence the minimum of two.
        auto all = columnPositions(textCandidates(texts, std::nullopt, ax));
        if (all.size() < 2) return std::nullopt;
        target = all.back();
    }
    const TextCandidate* best = nullptr;
    for (const auto& c : candidates)
        if (c.value == name && std::fabs(c.columnX - target) < 40 && (!best || c.y < best->y)) best = &c;
    if (!best) return std::nullopt;
    return best->element;
}

// Picks the leftmost or rightmost vertical bar near the frame. A bar whose frame can't be read
// passes the filter and is sorted as if its centre were at x=0.
std::optional<AXElement> verticalScrollBar(const AXElement& root, bool preferRightmost, const std::optional<AXRect>& frame,
                                           const AXHelpers::Runtime& ax) {
    std::vector<std::pair<double, AXElement>> kept;
    for (const auto& bar : collectByRole(root, "AXScrollBar", 10, ax)) {
        if (AXHelpers::readStringAttribute(bar, "AXOrientation", ax) != "AXVerticalOrientation") continue;
        auto f = readFrame(bar, ax);
        if (frame && f && !barNearFrame(*f, *frame)) continue;
        kept.emplace_back(f ? f->origin.x + f->size.width / 2 : 0.0, bar);
    }
    if (kept.empty()) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return preferRightmost ? kept.back().second : kept.front().second;
}

// True means that a click or a selection was accepted, not that the category is seen to be
// selected; waitForBrowserText can be used to wait for the resulting texts.
bool selectCategory(const std::string& name, const AXLogicProElements::Runtime& rt, const BrowserRuntime& runtime,
                    const WriteGate& mayWrite) {
    auto browser = findLibraryBrowser(rt);
    if (!browser) return false;
    // Must come before the frames are read: scrolling moves the texts, and a centre computed
    // earlier would point to the wrong place.
    resetHorizontalScrollAround(*browser, rt, mayWrite);
    auto frame = readFrame(*browser, rt.ax);
    auto texts = collectByRole(*browser, "AXStaticText", 6, rt.ax);
    auto element = textElement(name, texts, ColumnPreference::leftmost, frame, rt.ax);
    if (!element) return false;
    auto elementFrame = readFrame(*element, rt.ax);
    if (elementFrame) {
        Point centre{elementFrame->origin.x + elementFrame->size.width * 0.5,
                     elementFrame->origin.y + elementFrame->size.height * 0.5};
        clickDebugLog("selectCategory name=" + name + " frame=" + describeFrame(elementFrame) + " point=" +
                      describePoint(centre));
        if (!allowed(mayWrite)) return false;
        if (runtime.click && runtime.click(centre)) {
            pause(rt, 0.3);
            return true;
        }
    }
    return selectThroughParent(*element, rt, mayWrite, 0);
}

// Without commit, a single click is tried first and accessibility selection is the fallback. With
// commit, the element is selected through its parent and then double-clicked; lacking a parent, it
// gets only the double click. An element with neither frame nor parent can't be acted on and gives
// false.
bool selectPreset(const std::string& name, bool commit, const AXLogicProElements::Runtime& rt,
                  const BrowserRuntime& runtime, const WriteGate& mayWrite) {
    auto browser = findLibraryBrowser(rt);
    if (!browser) return false;
    auto frame = readFrame(*browser, rt.ax);
    auto element = textElement(name, collectByRole(*browser, "AXStaticText", 6, rt.ax), ColumnPreference::rightmost,
                               frame, rt.ax);
    if (!element) {
        // The preset list has its own scroll bar, the rightmost one. The name may just be out of
        // view, so the list is swept before giving up.
        auto bar = verticalScrollBar(*browser, true, frame, rt.ax);
        if (!bar) return false;
        for (int i = 0;; ++i) {
            double v = std::fma(static_cast<double>(i), 0.025, 0.0);
            // The sweep takes 41 positions, from 0 for i=0 to 1.0 for i=40; i=41 gives 1.025 and
            // ends it. The limit slightly above 1 keeps rounding from dropping the last step, and
            // the value written is capped at 1.
            if (!(v < 1.0001)) break;
            if (!allowed(mayWrite)) return false;
            if (rt.ax.setAttributeValue) rt.ax.setAttributeValue(*bar, "AXValue", AXValue(std::min(v, 1.0)));
            pause(rt, 0.04);
            // The texts are collected again at each step because scrolling changes their frames
            // and may change which elements exist. The pause before it lets the list settle.
            element = textElement(name, collectByRole(*browser, "AXStaticText", 6, rt.ax), ColumnPreference::rightmost,
                                  frame, rt.ax);
            if (element) break;
        }
        if (!element) return false;
    }
    auto elementFrame = readFrame(*element, rt.ax);
    Point centre;
    if (!elementFrame) {
        if (!AXHelpers::readElementAttribute(*element, "AXParent", rt.ax)) return false;
    } else {
        centre = {elementFrame->origin.x + elementFrame->size.width * 0.5,
                  elementFrame->origin.y + elementFrame->size.height * 0.5};
        if (!commit) {
            clickDebugLog("selectPreset name=" + name + " commit=false frame=" + describeFrame(elementFrame) +
                          " point=" + describePoint(centre));
            if (!allowed(mayWrite)) return false;
            bool clicked = runtime.click && runtime.click(centre);
            pause(rt, 0.3);
            if (clicked) return true;
            // The click failed and there is no parent to select through, so one more click is all
            // that is left to try.
            if (!AXHelpers::readElementAttribute(*element, "AXParent", rt.ax)) {
                if (!allowed(mayWrite)) return false;
                bool again = runtime.click && runtime.click(centre);
                pause(rt, 0.2);
                return again;
            }
        } else if (!AXHelpers::readElementAttribute(*element, "AXParent", rt.ax)) {
            if (!allowed(mayWrite)) return false;
            bool ok = runtime.doubleClick && runtime.doubleClick(centre);
            pause(rt, 0.2);
            return ok;
        }
    }
    // Reached with commit, or when the plain click failed, and here the element has a parent. The
    // 0.2 second pause separates the selection from the press.
    bool ok = selectThroughParent(*element, rt, mayWrite, 0.2);
    if (commit && elementFrame) {
        clickDebugLog("selectPreset name=" + name + " commit=true frame=" + describeFrame(elementFrame) + " point=" +
                      describePoint(centre));
        if (!allowed(mayWrite)) return ok;
        bool doubled = runtime.doubleClick && runtime.doubleClick(centre);
        pause(rt, 0.5);
        // An accepted selection counts as success even if the double click was not accepted.
        // Without a frame there is no point to click, and the selection result alone is returned
        // below.
        return doubled || ok;
    }
    return ok;
}

// Polls until the text shows up or the time runs out, and returns nothing, so the caller can't
// tell which happened. There is at least one check, even with a timeout of 0. The clock function
// must be set; without a sleep function the loop polls without rest.
void waitForBrowserText(const std::string& name, bool inRightmostColumn, const AXLogicProElements::Runtime& rt,
                        const std::function<double()>& now, double timeout, double pollInterval,
                        const std::function<void(double)>& sleep) {
    const double deadline = now() + timeout;
    while (true) {
        if (auto found = browserTexts(rt)) {
            if (inRightmostColumn) {
                if (textElement(name, found->texts, ColumnPreference::rightmost, found->frame, rt.ax)) return;
            } else {
                // Here a match in any visible column is enough, not just in the leftmost one.
                for (const auto& c : textCandidates(found->texts, found->frame, rt.ax))
                    if (c.value == name) return;
            }
        }
        if (sleep) sleep(pollInterval);
        // The time is tested after the sleep, with no final look. With a timeout of 1 and an
        // interval of 0.3, and reads taking no time, checks happen at 0, 0.3, 0.6 and 0.9, and the
        // call returns at 1.2.
        if (!(now() < deadline)) return;
    }
}

void clickDebugLog(const std::string& message) {
    const char* flag = std::getenv("LOGIC_LIBRARY_CLICK_DEBUG");
    if (!flag || std::string(flag) != "1") return;
    static std::once_flag once;
    static std::optional<std::string> file;
    // The directory is chosen once per process, on the first message with the flag set. If that
    // fails, the path stays empty and later messages are dropped without another try.
    std::call_once(once, [] {
        auto base = platform::UserDirectories().privateTemporary();
        if (!base) return;
        std::string templ = (*base / "logic-library-click-debug.XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so afterwards the string holds the
        // real directory name.
        if (::mkdtemp(templ.data())) file = templ + "/click-debug.log";
    });
    if (!file) return;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[40];
    // The offset can be fixed text because gmtime_r yields UTC.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &tm);
    std::ofstream out(*file, std::ios::app);
    if (out) out << stamp << ' ' << message << '\n';
}

} // namespace corvane::LibraryAccessor
