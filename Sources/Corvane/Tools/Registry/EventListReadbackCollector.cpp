/*
 * Reads Logic Pro's Event List through its accessibility elements into rows of raw cells, without
 * pressing or selecting anything. Both probes first run the same preparation: main window, Event
 * tab, tab state, table, header, row elements; the first step that fails ends the probe with its
 * reason. One probe then needs every row to be readable, while the other keeps the good rows and
 * notes why the rest failed. Columns are matched by position, so the order of the event-level
 * column table governs the header check, the column IDs and the choice of cell reader. The
 * document functions turn a finished probe into JSON.
 */
#include "Corvane/Tools/Registry/EventListReadbackCollector.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

namespace {

using Error = EventListReadbackCollectorError;
using Kind = EventListReadbackCollectorError::Kind;

std::unexpected<EventListFailure> fail(Error error) { return std::unexpected(EventListFailure(std::move(error))); }
// For kinds that need no detail; the counts, names and indices keep their defaults, and message()
// does not use them for these kinds.
std::unexpected<EventListFailure> fail(Kind kind) { return fail(Error{.kind = kind}); }

// Unicode case folding rather than byte comparison, so titles with non-ASCII letters also match in
// either case. caseCompare gives 0 for equal text.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// One matching form is enough. The text is not trimmed here, so callers that expect stray blanks
// trim it first.
bool matchesLabel(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels()) {
        if (equalsIgnoringCase(text, form)) return true;
    }
    return false;
}

std::optional<std::string> stringAttribute(const AXElement& element, std::string_view name, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(element, name, ax);
}

// A runtime without a children function makes every element look like a leaf, so searches find
// nothing instead of calling an empty function.
std::vector<AXElement> childrenOf(const AXElement& element, const AXHelpers::Runtime& ax) {
    return ax.children ? ax.children(element) : std::vector<AXElement>{};
}

// Titles of the header's sort-button children (subrole only), titleless ones skipped.
std::vector<std::string> sortButtonTitles(const AXElement& header, const AXHelpers::Runtime& ax) {
    std::vector<std::string> titles;
    for (const auto& child : childrenOf(header, ax)) {
        // An absent subrole compares unequal to the text, so such a child is skipped too.
        if (stringAttribute(child, "AXSubrole", ax) != "AXSortButton") continue;
        if (auto title = stringAttribute(child, "AXTitle", ax)) titles.push_back(*title);
    }
    return titles;
}

// The sizes are compared first because titlesMatch looks only at the columns both lists have.
// Without that check an empty header would match either level, and one holding just the first
// three columns would fit both.
bool headerMatchesKnownLevel(const AXElement& table, const AXHelpers::Runtime& ax) {
    auto header = AXHelpers::readElementAttribute(table, "AXHeader", ax);
    if (!header) return false;
    auto titles = sortButtonTitles(*header, ax);
    std::vector<std::optional<std::string>> optionalTitles(titles.begin(), titles.end());
    const auto& events = EventListReadbackCollector::eventLevelColumns();
    const auto& regions = EventListReadbackCollector::regionLevelColumns();
    return (titles.size() == events.size() && EventListReadbackCollector::titlesMatch(optionalTitles, events)) ||
           (titles.size() == regions.size() && EventListReadbackCollector::titlesMatch(optionalTitles, regions));
}

std::vector<AXElement> descendantsWithRole(const AXElement& start, const std::string& role, int depth,
                                           const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    AXHelpers::collectDescendantsByRole(start, role, depth, ax, false, std::nullopt, {}, {}, found);
    return found;
}

// What both probes need before reading cells. The rows keep the order of AXRows, and a row's index
// in results and messages is its zero-based place in this list.
struct Preamble {
    AXElement table;
    EventListReadbackCollector::HeaderBinding binding;
    std::vector<AXElement> rows;
};

EventListReadbackCollector::Result<Preamble> preamble(const AXLogicProElements::Runtime& runtime) {
    namespace C = EventListReadbackCollector;
    const auto& ax = runtime.ax;
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return fail(Kind::mainWindowUnavailable);
    auto tab = C::findEventTab(*window, ax);
    if (!tab) return std::unexpected(tab.error());
    auto state = AXLogicProElements::readCheckboxState(*tab, ax);
    // Either the read itself or the value inside it can be missing, and both count as an unknown
    // state. Only a definite value goes on to the selection check.
    if (!state || !state->has_value()) return fail(Kind::eventTabStateUnavailable);
    // A tab that is definitely not selected is a refusal, a separate alternative of the failure
    // type, so callers can tell it from a broken lookup.
    if (!**state) return std::unexpected(EventListFailure(EventListProbeRefusal{}));
    auto located = C::findEventTable(*tab, *window, ax);
    if (!located) return std::unexpected(located.error());
    auto binding = C::bindHeader(located->second, ax);
    if (!binding) return std::unexpected(binding.error());
    // A table whose AXRows cannot be read counts as having no rows, so the probe then succeeds
    // with an empty list.
    auto rows = AXHelpers::readElementsAttribute(located->second, "AXRows", ax).value_or(std::vector<AXElement>{});
    return Preamble{located->second, *binding, std::move(rows)};
}

// Both keys are written for each cell, with null for a value that was not read. The parsed
// groupSliderValues are not part of the document.
nlohmann::json rowDocument(const EventListRow& row) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [column, cell] : row) {
        out[column.id] = {{"sliderValue", cell.sliderValue ? nlohmann::json(*cell.sliderValue) : nlohmann::json(nullptr)},
                          {"valueDescription",
                           cell.valueDescription ? nlohmann::json(*cell.valueDescription) : nlohmann::json(nullptr)}};
    }
    return out;
}

} // namespace

// Each case uses only the fields that the place raising that kind fills in, so a new use of a kind
// must set the same fields.
std::string EventListReadbackCollectorError::message() const {
    switch (kind) {
    case Kind::eventTabAmbiguous: return "Event List tab is ambiguous (" + std::to_string(count) + " matches).";
    case Kind::eventTableAmbiguous: return "Event List table is ambiguous (" + std::to_string(count) + " matches).";
    case Kind::headerMismatch:
        return "Event List column mismatch at " + expected + ": found " + actual.value_or("<missing>") + ".";
    case Kind::rowCellCountMismatch:
        return "Event List row " + std::to_string(row) + " has " + std::to_string(actualCount) + " cells; expected " +
               std::to_string(expectedCount) + ".";
    case Kind::cellChildCountMismatch:
        return "Event List row " + std::to_string(row) + ", column " + column + " has " + std::to_string(actualCount) +
               " cell children; expected 1.";
    case Kind::mainWindowUnavailable: return "Logic Pro main window is unavailable.";
    // Lists each accepted label in backquotes joined by " or ", so forms A and B read as `A` or
    // `B`. The text follows the label set and needs no edit when a form is added.
    case Kind::eventTabNotFound: {
        std::string forms;
        for (const auto& form : AXLocalePolicy::listEditorsEventTab().allLabels()) {
            if (!forms.empty()) forms += " or ";
            forms += "`" + form + "`";
        }
        return "Event List tab was not found (looked for an AXRadioButton described " + forms +
               "). The List Editors pane may be closed.";
    }
    case Kind::eventTabStateUnavailable: return "Event List tab selection state is unavailable.";
    case Kind::eventTableNotFound: return "Event List table was not found in the Event pane.";
    case Kind::headerUnavailable: return "Event List table has no AXHeader.";
    case Kind::headerSortButtonsUnavailable: return "Event List header does not expose only sort-button columns.";
    case Kind::paneAtRegionLevel: return "Event List is at region level; event-level rows are unavailable.";
    }
    // Reached only by a value outside the enumerators; it keeps the return defined.
    return "";
}

std::string EventListProbeRefusal::message() const {
    return "Event List tab is not selected. This entry observes and will not select it; open the Event List and "
           "choose the Event tab first.";
}

// The generic lambda compiles only while each alternative of the failure type has a message()
// method.
std::string describe(const EventListFailure& failure) {
    return std::visit([](const auto& value) { return value.message(); }, failure);
}

namespace EventListReadbackCollector {

// The order is the expected left-to-right order of the header. bindHeader picks Position, Num and
// Val by the fixed places 2, 5 and 6, so moving an entry here means changing those as well.
const std::vector<AXLocalePolicy::LabelSet>& eventLevelColumns() {
    static const std::vector<AXLocalePolicy::LabelSet> sets = {
        AXLocalePolicy::eventListLockColumn(),    AXLocalePolicy::eventListMuteColumn(),
        AXLocalePolicy::eventListPositionColumn(), AXLocalePolicy::eventListStatusColumn(),
        AXLocalePolicy::eventListChannelColumn(), AXLocalePolicy::eventListNumberColumn(),
        AXLocalePolicy::eventListValueColumn(),   AXLocalePolicy::eventListLengthColumn(),
    };
    return sets;
}

// Derived from the column table so that the two cannot drift apart. readCell compares these
// canonical names with literals, so a renamed canonical label would send its column to another
// reader.
const std::vector<std::string>& eventLevelColumnIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& set : eventLevelColumns()) out.push_back(set.canonical);
        return out;
    }();
    return ids;
}

// Shares its first three columns with the event level and differs from the fourth on; it has six
// entries against eight, which is why length alone already separates the two.
const std::vector<AXLocalePolicy::LabelSet>& regionLevelColumns() {
    static const std::vector<AXLocalePolicy::LabelSet> sets = {
        AXLocalePolicy::eventListLockColumn(),    AXLocalePolicy::eventListMuteColumn(),
        AXLocalePolicy::eventListPositionColumn(), AXLocalePolicy::regionListNameColumn(),
        AXLocalePolicy::regionListTrackColumn(),  AXLocalePolicy::regionListLengthColumn(),
    };
    return sets;
}

// Searches up to 20 levels below the window for radio buttons whose description is one of the
// tab's labels, and succeeds only with exactly one left.
Result<AXElement> findEventTab(const AXElement& window, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> candidates;
    for (const auto& button : descendantsWithRole(window, "AXRadioButton", 20, ax)) {
        auto description = stringAttribute(button, "AXDescription", ax);
        if (!description || description->empty() || !matchesLabel(*description, AXLocalePolicy::listEditorsEventTab())) {
            continue;
        }
        auto title = stringAttribute(button, "AXTitle", ax);
        // A button with a title of its own is rejected even when its description matches; a
        // missing or empty title is required.
        if (title && !title->empty()) continue;
        candidates.push_back(button);
    }
    if (candidates.empty()) return fail(Kind::eventTabNotFound);
    // Several matches are reported with their count rather than settled by taking the first, which
    // could read another pane.
    if (candidates.size() > 1) return fail(Error{.kind = Kind::eventTabAmbiguous, .count = static_cast<std::int64_t>(candidates.size())});
    return candidates.front();
}

// Depth-first search that returns the chain with both ends included, such as {window, group, tab}.
// The limit drops by one per level and the target is still accepted at 0, so a limit of 20 reaches
// 20 levels below the start.
std::optional<std::vector<AXElement>> pathToElement(const AXElement& start, const AXElement& target, int limit,
                                                    const AXHelpers::Runtime& ax) {
    if (limit < 0) return std::nullopt;
    if (start == target) return std::vector<AXElement>{start};
    for (const auto& child : childrenOf(start, ax)) {
        if (auto path = pathToElement(child, target, limit - 1, ax)) {
            path->insert(path->begin(), start);
            return path;
        }
    }
    return std::nullopt;
}

// Climbs from the tab and looks for tables below each ancestor, nearest first, so a table in the
// tab's own pane is preferred to one elsewhere in the window. The first ancestor with any table
// below it decides the outcome, success or failure. The result pairs that ancestor with the table.
Result<std::pair<AXElement, AXElement>> findEventTable(const AXElement& tab, const AXElement& window,
                                                       const AXHelpers::Runtime& ax) {
    std::vector<AXElement> ancestors;
    AXElement current = tab;
    // Twelve ancestors is the cap, and meeting one already listed also stops the climb, so a
    // looping parent chain cannot run on.
    while (ancestors.size() < 12) {
        auto parent = AXHelpers::readElementAttribute(current, "AXParent", ax);
        if (!parent || std::ranges::find(ancestors, *parent) != ancestors.end()) break;
        ancestors.push_back(*parent);
        current = *parent;
    }
    // When the tab reports no parent, the ancestors are rebuilt from the window downwards. The tab
    // is dropped from the path and the rest reversed, so {window, group, tab} becomes {group,
    // window}, the nearest-first order the loop below relies on.
    if (ancestors.empty()) {
        if (auto path = pathToElement(window, tab, 20, ax)) {
            path->pop_back();
            ancestors.assign(path->rbegin(), path->rend());
        }
    }
    if (ancestors.empty()) return fail(Kind::eventTableNotFound);
    for (const auto& ancestor : ancestors) {
        auto tables = descendantsWithRole(ancestor, "AXTable", 12, ax);
        if (tables.empty()) continue;
        std::vector<AXElement> candidates;
        for (const auto& table : tables) {
            if (headerMatchesKnownLevel(table, ax)) candidates.push_back(table);
        }
        // One table with a known header wins even if other tables sit beside it.
        if (candidates.size() == 1) return std::make_pair(ancestor, candidates.front());
        if (candidates.size() > 1) {
            return fail(Error{.kind = Kind::eventTableAmbiguous, .count = static_cast<std::int64_t>(candidates.size())});
        }
        // A lone table is returned although its header is unknown, so that bindHeader can name the
        // exact column that differs instead of reporting that no table was found.
        if (tables.size() == 1) return std::make_pair(ancestor, tables.front());
        return fail(Error{.kind = Kind::eventTableAmbiguous, .count = static_cast<std::int64_t>(tables.size())});
    }
    return fail(Kind::eventTableNotFound);
}

// Compares only as many columns as both lists have, so callers must check the lengths themselves.
// A missing or blank title fails the whole match.
bool titlesMatch(const std::vector<std::optional<std::string>>& titles, const std::vector<AXLocalePolicy::LabelSet>& sets) {
    for (std::size_t i = 0; i < titles.size() && i < sets.size(); ++i) {
        if (!titles[i]) return false;
        auto trimmed = trimWhitespaceAndNewlines(*titles[i]);
        if (trimmed.empty() || !matchesLabel(trimmed, sets[i])) return false;
    }
    return true;
}

// Checks the live header against the event-level columns one by one and returns their IDs in
// order. Rows may be read only with a binding obtained this way, since cells carry no column name
// and are matched by place.
Result<HeaderBinding> bindHeader(const AXElement& table, const AXHelpers::Runtime& ax) {
    auto header = AXHelpers::readElementAttribute(table, "AXHeader", ax);
    if (!header) return fail(Kind::headerUnavailable);
    auto children = childrenOf(*header, ax);
    std::vector<AXElement> buttons;
    for (const auto& child : children) {
        if (stringAttribute(child, "AXRole", ax) == "AXButton" && stringAttribute(child, "AXSubrole", ax) == "AXSortButton") {
            buttons.push_back(child);
        }
    }
    // One child that is not a sort button makes the places of the columns unreliable, so the
    // header is refused. A header without children passes here and fails below as a mismatch at
    // the first column, found "<missing>".
    if (buttons.size() != children.size()) return fail(Kind::headerSortButtonsUnavailable);
    std::vector<std::optional<std::string>> titles;
    for (const auto& button : buttons) titles.push_back(stringAttribute(button, "AXTitle", ax));
    // Tested before the column loop, which would otherwise report a region-level pane as a plain
    // title mismatch and hide the real cause.
    if (titles.size() == regionLevelColumns().size() && titlesMatch(titles, regionLevelColumns())) {
        return fail(Kind::paneAtRegionLevel);
    }
    const auto& sets = eventLevelColumns();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i >= titles.size() || !titles[i]) {
            return fail(Error{.kind = Kind::headerMismatch, .expected = sets[i].canonical, .actual = std::nullopt});
        }
        auto trimmed = trimWhitespaceAndNewlines(*titles[i]);
        if (trimmed.empty() || !matchesLabel(trimmed, sets[i])) {
            // The title is reported as read, before trimming, so the message shows what the header
            // really holds.
            return fail(Error{.kind = Kind::headerMismatch, .expected = sets[i].canonical, .actual = titles[i]});
        }
    }
    // The loop above covers only the eight known columns. A ninth title is caught here and
    // reported as found where the header should have ended.
    if (titles.size() > sets.size()) {
        return fail(Error{.kind = Kind::headerMismatch, .expected = "<end of header>", .actual = titles[sets.size()]});
    }
    HeaderBinding binding;
    // The canonical names serve as IDs, not the live titles, so rows have the same keys whatever
    // language the header is shown in.
    for (const auto& id : eventLevelColumnIDs()) binding.orderedIDs.push_back(AXColumnID{id});
    binding.positionID = binding.orderedIDs[2];
    binding.numberID = binding.orderedIDs[5];
    binding.valueID = binding.orderedIDs[6];
    return binding;
}

// Titles as shown, untrimmed and for reporting only; a table without a header gives an empty list.
std::vector<std::string> liveColumnTitles(const AXElement& table, const AXHelpers::Runtime& ax) {
    auto header = AXHelpers::readElementAttribute(table, "AXHeader", ax);
    if (!header) return {};
    return sortButtonTitles(*header, ax);
}

Result<EventListRow> readRow(const AXElement& row, std::int64_t index, const HeaderBinding& binding,
                             const AXHelpers::Runtime& ax) {
    auto cells = childrenOf(row, ax);
    // A cell too few or too many would shift values into the wrong columns, so the count must
    // equal the bound columns before any cell is read.
    if (cells.size() != binding.orderedIDs.size()) {
        return fail(Error{.kind = Kind::rowCellCountMismatch,
                          .row = index,
                          .expectedCount = static_cast<std::int64_t>(binding.orderedIDs.size()),
                          .actualCount = static_cast<std::int64_t>(cells.size())});
    }
    // Only the lock and mute cells may be empty; in any other column a cell without a child is an
    // error.
    static const std::set<std::string> childless = {AXLocalePolicy::eventListLockColumn().canonical,
                                                    AXLocalePolicy::eventListMuteColumn().canonical};
    EventListRow out;
    for (std::size_t d = 0; d < cells.size(); ++d) {
        const auto& column = eventLevelColumnIDs()[d];
        auto children = childrenOf(cells[d], ax);
        // An empty lock or mute cell still gets an entry, so each row read has all the columns.
        // With one child it is read like any other cell, and with two it fails the check below.
        if (childless.contains(column) && children.empty()) {
            out[binding.orderedIDs[d]] = RawCell{};
            continue;
        }
        if (children.size() != 1) {
            return fail(Error{.kind = Kind::cellChildCountMismatch,
                              .row = index,
                              .actualCount = static_cast<std::int64_t>(children.size()),
                              .column = column});
        }
        out[binding.orderedIDs[d]] = readCell(column, children.front(), ax);
    }
    return out;
}

// Each column keeps its value in a different attribute: Position and Length/Info as description
// text, Ch and Num as a number, Val as a value description. Attributes that cannot be read leave
// the field empty and do not fail the row.
RawCell readCell(const std::string& column, const AXElement& element, const AXHelpers::Runtime& ax) {
    RawCell cell;
    if (column == "Position" || column == "Length/Info") {
        cell.valueDescription = stringAttribute(element, "AXDescription", ax);
        // The text is kept even when it does not parse; then only the numbers are missing.
        cell.groupSliderValues = parseBBTDescription(cell.valueDescription);
    } else if (column == "Ch" || column == "Num") {
        cell.sliderValue = AXLogicProElements::readDoubleValue(element, ax);
    } else if (column == "Val") {
        cell.valueDescription = stringAttribute(element, "AXValueDescription", ax);
    } else {
        // Lock, mute and status fall through to here, with the value description as a second
        // source when there is no description.
        cell.valueDescription = stringAttribute(element, "AXDescription", ax);
        if (!cell.valueDescription) cell.valueDescription = stringAttribute(element, "AXValueDescription", ax);
    }
    return cell;
}

// Accepts exactly four groups of digits separated by single blanks: "12 3 1 120" gives {12, 3, 1,
// 120}. Blanks are not merged, so "1  2 3" splits into "1", "", "2", "3" and is refused for its
// empty piece.
std::optional<std::vector<double>> parseBBTDescription(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto blank = text->find(' ', start);
        pieces.push_back(text->substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    if (pieces.size() != 4) return std::nullopt;
    std::vector<double> numbers;
    for (const auto& piece : pieces) {
        // Digits only, checked before conversion, because strtod would also take signs, exponents,
        // "inf" and leading blanks. It also keeps the locale's decimal sign out of play.
        if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        double value = std::strtod(piece.c_str(), nullptr);
        // A digit run too long for a double converts to infinity, which is refused here.
        if (!std::isfinite(value)) return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

// All or nothing: the first row that fails ends the read with its error, and the rows already read
// are dropped.
Result<std::vector<EventListRow>> readAllRows(const std::vector<AXElement>& rows, const HeaderBinding& binding,
                                              const AXHelpers::Runtime& ax) {
    std::vector<EventListRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto row = readRow(rows[i], static_cast<std::int64_t>(i), binding, ax);
        if (!row) return std::unexpected(row.error());
        out.push_back(std::move(*row));
    }
    return out;
}

std::map<std::string, std::int64_t> cellChildCounts(const AXElement& row, const HeaderBinding& binding,
                                                    const AXHelpers::Runtime& ax) {
    std::map<std::string, std::int64_t> counts;
    auto cells = childrenOf(row, ax);
    // Stops at the shorter of the two lists, so it also works on a row that readRow would refuse
    // for its cell count.
    for (std::size_t i = 0; i < binding.orderedIDs.size() && i < cells.size(); ++i) {
        counts[binding.orderedIDs[i].id] = static_cast<std::int64_t>(childrenOf(cells[i], ax).size());
    }
    return counts;
}

// The strict probe: one unreadable row fails it as a whole. The child counts come from the first
// row alone and stay empty when the table has no rows.
Result<EventListProbe> probeEventList(const AXLogicProElements::Runtime& runtime) {
    auto ready = preamble(runtime);
    if (!ready) return std::unexpected(ready.error());
    EventListProbe probe;
    probe.liveColumns = liveColumnTitles(ready->table, runtime.ax);
    auto rows = readAllRows(ready->rows, ready->binding, runtime.ax);
    if (!rows) return std::unexpected(rows.error());
    probe.rows = std::move(*rows);
    if (!ready->rows.empty()) probe.firstRowCellChildren = cellChildCounts(ready->rows.front(), ready->binding, runtime.ax);
    return probe;
}

// The tolerant probe: a failed preparation still ends it, but a failed row is only noted. Of five
// rows with row 2 unreadable, readableIndices is {0, 1, 3, 4}, unreadable holds the message under
// 2 and totalRows is 5. Each index lands in exactly one of the two groups.
Result<EventListWindowProbe> probeEventListWindow(const AXLogicProElements::Runtime& runtime) {
    auto ready = preamble(runtime);
    if (!ready) return std::unexpected(ready.error());
    EventListWindowProbe probe;
    for (std::size_t i = 0; i < ready->rows.size(); ++i) {
        auto index = static_cast<std::int64_t>(i);
        auto row = readRow(ready->rows[i], index, ready->binding, runtime.ax);
        if (row) {
            probe.rows[index] = std::move(*row);
            probe.readableIndices.push_back(index);
        } else {
            probe.unreadable[index] = describe(row.error());
        }
    }
    probe.liveColumns = liveColumnTitles(ready->table, runtime.ax);
    probe.totalRows = static_cast<std::int64_t>(ready->rows.size());
    return probe;
}

// Here "rows" is the number of rows and the rows themselves are under "all_rows"; the window
// document uses "rows" for the row data instead.
nlohmann::json probeDocument(const EventListProbe& probe) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : probe.rows) rows.push_back(rowDocument(row));
    return {{"ok", true},
            {"rows", probe.rows.size()},
            {"live_columns", probe.liveColumns},
            {"first_row_cell_children", probe.firstRowCellChildren},
            {"all_rows", std::move(rows)}};
}

nlohmann::json windowProbeDocument(const EventListWindowProbe& probe) {
    nlohmann::json rows = nlohmann::json::object();
    // JSON object keys must be text, so the indices become strings and sort as such, "10" before
    // "2". Use readable_indices for the numeric order.
    for (const auto& [index, row] : probe.rows) rows[std::to_string(index)] = rowDocument(row);
    nlohmann::json unreadable = nlohmann::json::object();
    for (const auto& [index, message] : probe.unreadable) unreadable[std::to_string(index)] = message;
    return {{"ok", true},
            {"total_rows", probe.totalRows},
            {"readable_rows", probe.readableIndices.size()},
            {"readable_indices", probe.readableIndices},
            {"unreadable", std::move(unreadable)},
            {"rows", std::move(rows)},
            {"live_columns", probe.liveColumns}};
}

} // namespace EventListReadbackCollector
} // namespace corvane
