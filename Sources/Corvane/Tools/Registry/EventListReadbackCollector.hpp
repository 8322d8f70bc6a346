/*
 * Declares the data and the steps for turning Event List rows into raw cells. The steps hand
 * results to one another: a window gives the tab, the tab and window give the pane and table, and
 * the table gives a header binding that the row readers need. A step that can fail returns a
 * Result, so a caller must test it before using its value. The two probes take only a runtime and
 * return either a plain list of rows or rows keyed by index.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

// A type of its own keeps column ids apart from other strings. The ordering lets it serve as a map
// key, so an EventListRow iterates by id text ("10" before "9") and not by screen position.
struct AXColumnID {
    std::string id;
    friend bool operator==(const AXColumnID&, const AXColumnID&) = default;
    friend auto operator<=>(const AXColumnID&, const AXColumnID&) = default;
};

// Absent and empty are different here: a missing slider value is not 0, and a missing list is not
// an empty one. Equality keeps that difference.
struct RawCell {
    std::optional<double> sliderValue;
    std::optional<std::string> valueDescription;
    std::optional<std::vector<double>> groupSliderValues;
    friend bool operator==(const RawCell&, const RawCell&) = default;
};

using EventListRow = std::map<AXColumnID, RawCell>;

// One struct carries the details of every kind, so which fields mean something depends on kind. A
// count of 0 may simply be the default. Set kind explicitly, as it has no default of its own.
struct EventListReadbackCollectorError {
    enum class Kind {
        eventTabAmbiguous,
        eventTableAmbiguous,
        headerMismatch,
        rowCellCountMismatch,
        cellChildCountMismatch,
        mainWindowUnavailable,
        eventTabNotFound,
        eventTabStateUnavailable,
        eventTableNotFound,
        headerUnavailable,
        headerSortButtonsUnavailable,
        paneAtRegionLevel,
    };
    Kind kind;
    std::int64_t count = 0;
    std::int64_t row = 0;
    std::int64_t expectedCount = 0;
    std::int64_t actualCount = 0;
    std::string expected{}; // headerMismatch
    // Nothing here is distinct from a title that was read as empty text.
    std::optional<std::string> actual{};
    std::string column{};   // cellChildCountMismatch

    std::string message() const;
    friend bool operator==(const EventListReadbackCollectorError&, const EventListReadbackCollectorError&) = default;
};

// Kept as a separate alternative of EventListFailure, so a caller can tell a refusal from a read
// error by type, without comparing kinds.
struct EventListProbeRefusal {
    enum class Kind { eventTabNotSelected };
    Kind kind = Kind::eventTabNotSelected;
    std::string message() const;
    friend bool operator==(const EventListProbeRefusal&, const EventListProbeRefusal&) = default;
};

using EventListFailure = std::variant<EventListReadbackCollectorError, EventListProbeRefusal>;
std::string describe(const EventListFailure& failure);

struct EventListProbe {
    std::vector<std::string> liveColumns;
    std::vector<EventListRow> rows;
    std::map<std::string, std::int64_t> firstRowCellChildren;
};

// Rows are keyed by number, so gaps are possible, and a row with no cells can have its text in
// unreadable instead.
struct EventListWindowProbe {
    std::int64_t totalRows = 0;
    std::vector<std::int64_t> readableIndices;
    std::map<std::int64_t, EventListRow> rows;
    std::map<std::int64_t, std::string> unreadable;
    std::vector<std::string> liveColumns;
};

/// Reads Logic Pro's Event List (the Event tab of the List Editors) row by row as raw cells. It only
/// observes: it never presses the tab, selects a row or opens a menu, and it proves the tab, the table
/// and the eight event-level columns before it reads a row.
namespace EventListReadbackCollector {

// The three named ids are copies, not references into orderedIDs, so a binding can be copied or
// moved freely.
struct HeaderBinding {
    std::vector<AXColumnID> orderedIDs;
    AXColumnID positionID;
    AXColumnID numberID;
    AXColumnID valueID;
};

template <class T> using Result = std::expected<T, EventListFailure>;

Result<EventListProbe> probeEventList(const AXLogicProElements::Runtime& runtime);
Result<EventListWindowProbe> probeEventListWindow(const AXLogicProElements::Runtime& runtime);

Result<AXElement> findEventTab(const AXElement& window, const AXHelpers::Runtime& ax);
/// The pane and the table.
Result<std::pair<AXElement, AXElement>> findEventTable(const AXElement& tab, const AXElement& window,
                                                       const AXHelpers::Runtime& ax);
// The optional separates "no path" from a path with no elements; callers must test it first.
std::optional<std::vector<AXElement>> pathToElement(const AXElement& start, const AXElement& target, int limit,
                                                    const AXHelpers::Runtime& ax);
bool titlesMatch(const std::vector<std::optional<std::string>>& titles,
                 const std::vector<AXLocalePolicy::LabelSet>& sets);
// Has to succeed before readRow, readAllRows or cellChildCounts can be called, since each takes
// its binding.
Result<HeaderBinding> bindHeader(const AXElement& table, const AXHelpers::Runtime& ax);
std::vector<std::string> liveColumnTitles(const AXElement& table, const AXHelpers::Runtime& ax);
Result<EventListRow> readRow(const AXElement& row, std::int64_t index, const HeaderBinding& binding,
                             const AXHelpers::Runtime& ax);
// Has no error channel: whatever is not available can show only as an empty optional in the cell.
RawCell readCell(const std::string& column, const AXElement& element, const AXHelpers::Runtime& ax);
// Takes an optional so that a cell's valueDescription can be passed straight in, present or not.
std::optional<std::vector<double>> parseBBTDescription(const std::optional<std::string>& text);
// Yields either a list or one failure, so a caller never gets both a partial list and an error.
Result<std::vector<EventListRow>> readAllRows(const std::vector<AXElement>& rows, const HeaderBinding& binding,
                                              const AXHelpers::Runtime& ax);
std::map<std::string, std::int64_t> cellChildCounts(const AXElement& row, const HeaderBinding& binding,
                                                    const AXHelpers::Runtime& ax);

const std::vector<AXLocalePolicy::LabelSet>& eventLevelColumns();
const std::vector<std::string>& eventLevelColumnIDs();
const std::vector<AXLocalePolicy::LabelSet>& regionLevelColumns();

/// The documents the command-line probes print (sorted keys; absent values as null).
nlohmann::json probeDocument(const EventListProbe& probe);
nlohmann::json windowProbeDocument(const EventListWindowProbe& probe);

} // namespace EventListReadbackCollector
} // namespace corvane
