#pragma once

// The Tempo List reader: the project's tempo events read from Logic Pro's open Tempo List window.
// It never opens, clicks, scrolls or types; every doubt about which window, table, row or text it
// is looking at ends the read with a typed refusal whose text says what was missing. A snapshot is
// only ever returned whole, after two passes that agree on their counts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace TempoMapAX {

// One row of the Tempo List.
struct Event {
    std::string position; // as exposed, untrimmed
    double tempo = 0;     // 5...999 beats per minute
    std::string smpte;    // as exposed, untrimmed
    bool operator==(const Event&) const = default;
};

struct Snapshot {
    std::int64_t reportedEventCount = 0;
    std::vector<Event> events;
    bool operator==(const Snapshot&) const = default;
};

nlohmann::json toJSON(const Event& event);
nlohmann::json toJSON(const Snapshot& snapshot);

struct ReadRefusal {
    enum class Case {
        unmeasuredLocale,
        axReadFailed,
        tableAmbiguous,
        rowShapeMismatch,
        cellGroupMissing,
        cellDescriptionMissing,
        invalidTempo,
        invalidItemCount,
        incompleteRead,
        inventoryUnstable,
        tempoListWindowUnavailable,
        tempoListWindowCustodyLost,
        tableMissing,
        rowsUnavailable,
        itemCountMissing,
    };
    Case kind = Case::tableMissing;
    std::string text;                          // locale, site, tempo description or item-count text
    std::optional<AXHelpers::AXStatusError> status;
    std::vector<std::int64_t> numbers;         // the case's numbers in the order of its text

    static ReadRefusal unmeasuredLocale(std::string locale);
    static ReadRefusal axReadFailed(std::string site, AXHelpers::AXStatusError status);
    static ReadRefusal tableAmbiguous(std::int64_t count);
    static ReadRefusal rowShapeMismatch(std::int64_t row, std::int64_t expectedCells, std::int64_t actualCells);
    static ReadRefusal cellGroupMissing(std::int64_t row, std::int64_t cell);
    static ReadRefusal cellDescriptionMissing(std::int64_t row, std::int64_t cell);
    static ReadRefusal invalidTempo(std::int64_t row, std::string description);
    static ReadRefusal invalidItemCount(std::string text);
    static ReadRefusal incompleteRead(std::int64_t reported, std::int64_t observedRows);
    static ReadRefusal inventoryUnstable(std::int64_t firstReported, std::int64_t firstRows, std::int64_t secondReported,
                                         std::int64_t secondRows);
    static ReadRefusal of(Case kind); // the cases without payload

    std::string description() const;
    bool operator==(const ReadRefusal&) const = default;
};

template <class T>
using Read = std::expected<T, ReadRefusal>;

// The one open window holding exactly one table and exactly one "Number of Items" text; none when
// Logic Pro is not running, no window qualifies or several do.
Read<std::optional<AXElement>> findTempoListTable(const AXLogicProElements::Runtime& runtime);
// Two passes over the chosen window; the second pass's events when both agree on their counts.
Read<Snapshot> readSnapshot(const AXElement& window, const AXHelpers::Runtime& ax);

// Building blocks.
Read<Snapshot> readPass(const AXElement& window, const AXHelpers::Runtime& ax);
Read<AXElement> tableCensus(const AXElement& window, const AXHelpers::Runtime& ax);
Read<std::vector<AXElement>> readRows(const AXElement& table, const AXHelpers::Runtime& ax);
Read<std::int64_t> readItemCount(const AXElement& window, const AXHelpers::Runtime& ax);
// The leading ASCII digits as a count; none for no digits or a count beyond 64 bits.
std::optional<std::int64_t> leadingCount(const std::string& text);
struct LabelCensus {
    int count = 0;
    std::optional<AXElement> only; // the match when there is exactly one
};
Read<LabelCensus> censusTextsByLabel(const AXElement& root, const AXLocalePolicy::LabelSet& labels,
                                     const std::string& site, const AXHelpers::Runtime& ax);
Read<std::vector<AXElement>> childrenWithRole(const AXElement& element, const std::string& role,
                                              const std::string& site, const AXHelpers::Runtime& ax);
Read<std::string> cellDescription(const AXElement& group, std::int64_t row, std::int64_t cell,
                                  const AXHelpers::Runtime& ax);
// A tempo cell's text as a number in 5...999 ("C" syntax, the whole trimmed text); none otherwise.
std::optional<double> parseTempo(const std::string& text);

} // namespace TempoMapAX

} // namespace corvane
