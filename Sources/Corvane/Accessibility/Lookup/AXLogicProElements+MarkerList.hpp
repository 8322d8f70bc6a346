/*
 * Declares the lookup chain for markers: a window, then a table under a root, then row elements,
 * cell text and finally marker records. The row reads return either their data or a
 * MarkerListReadFailure, so a caller can tell a list with no rows from a list that could not be
 * read. Single attribute reads use AXHelpers::Result and keep the plain accessibility status.
 */
#pragma once
// The Marker List: its window for the open project, its table and item count, and its rows read
// into marker records, with every failure naming the read and whether it failed or disagreed.
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::AXLogicProElements {

// ---- Window, table and item count ----

std::vector<AXElement> windowsMatchingMainTitle(const Runtime& runtime);
std::optional<std::pair<AXElement, std::string>> findMarkerListWindow(const Runtime& runtime);
// An error means a read failed, while a successful result holding an empty optional means no table
// was found. Callers need to test both layers.
AXHelpers::Result<std::optional<AXElement>> findMarkerListTable(const AXElement& root, const AXHelpers::Runtime& ax);
AXHelpers::Result<std::vector<AXElement>> findMarkerListItemCountTexts(const AXElement& root,
                                                                       const AXHelpers::Runtime& ax);
// A count (zero included) or the status of the read that did not give one.
AXHelpers::Result<int64_t> readMarkerListItemCount(const AXElement& table, const std::optional<AXElement>& window,
                                                   const AXHelpers::Runtime& ax);

// ---- Rows ----

enum class MarkerListReadFailureSite { tableLookup, axRows, structuralChildren, cell, itemCount, settleLoop };
std::string_view markerListReadFailureSiteText(MarkerListReadFailureSite site);
// The empty optional leaves room for text that names no site, so check it before use.
std::optional<MarkerListReadFailureSite> markerListReadFailureSiteFromText(std::string_view text);
enum class MarkerListReadFailureOrigin { axRead, corroboration };

// A default-built value describes a failed axRows read. The two counts are independent optionals,
// and equality compares them too, so failures with the same site but different counts are unequal.
struct MarkerListReadFailure {
    MarkerListReadFailureSite site = MarkerListReadFailureSite::axRows;
    AXHelpers::AXStatusError status;
    MarkerListReadFailureOrigin origin = MarkerListReadFailureOrigin::axRead;
    std::optional<int64_t> axRowsCount;
    std::optional<int64_t> structuralChildrenCount;
    bool operator==(const MarkerListReadFailure&) const = default;
};

// Rows and markers are separate vectors, and the type itself does not force equal lengths.
struct MarkerListRows {
    AXElement table;
    std::vector<AXElement> rows;
    std::vector<MarkerState> markers;
};

// Being inline constexpr, it is one constant shared by the sources that include this header.
inline constexpr size_t kMarkerListRowLimit = 512;

AXHelpers::Result<std::vector<AXElement>> childrenWithRole(const AXElement& element, std::string_view role,
                                                          bool tolerateMissing, const AXHelpers::Runtime& ax);
std::expected<std::vector<AXElement>, MarkerListReadFailure> collectMarkerListRowElements(
    const AXElement& table, const std::optional<AXElement>& window, const AXHelpers::Runtime& ax);
bool sameElementSet(const std::vector<AXElement>& first, const std::vector<AXElement>& second);
AXHelpers::Result<std::optional<std::string>> readMarkerListCellText(const AXElement& cell,
                                                                     const AXHelpers::Runtime& ax);
std::expected<MarkerListRows, MarkerListReadFailure> readMarkerListRows(const AXElement& table,
                                                                        const std::optional<AXElement>& window,
                                                                        const AXHelpers::Runtime& ax);

}  // namespace corvane::AXLogicProElements
