/*
 * Reads tempo events from a Tempo List window through accessibility calls and turns each doubt
 * into a ReadRefusal value. findTempoListTable picks the window; readSnapshot then runs readPass
 * over it twice, and a pass goes from the table to its rows, to the item-count text and then
 * through the rows cell by cell. Results travel up as std::expected, so the first refusal ends the
 * pass and a half-built snapshot is dropped. The helpers keep no state between calls apart from
 * the numeric locale inside parseTempo, so the caller must hand the same window to each step.
 */
#include "Corvane/Accessibility/Library/TempoMapAX.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::TempoMapAX {

namespace {

using AXHelpers::AXStatusError;
// Shared by the table walk and the label walk, in window discovery as well as in the passes, so a
// window is chosen and later read with the same reach.
constexpr int kWalkDepth = 12;

// Strips ASCII whitespace from both ends. For " 120 " the first kept index is 1 and the last is 3,
// which gives a length of 3. An all-blank string has no first index and must return early, before
// the length is worked out from it.
std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

std::string n(std::int64_t value) { return std::to_string(value); }

// Every element of `role` below `root`, to the walk depth; a failed read ends the walk.
AXHelpers::Result<std::vector<AXElement>> walk(const AXElement& root, const std::string& role,
                                               const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    auto r = AXHelpers::collectDescendantsWithStatus(root, AXHelpers::WalkFilter{role}, kWalkDepth, ax, false,
                                                     [] { return true; }, {}, {}, found);
    if (!r) return std::unexpected(r.error());
    return found;
}

// Compares the whole text without regard to case, not a part of it: a text that merely contains a
// label is no match. A missing or empty text is turned away first, so an empty form could not
// match it either.
bool matchesLabel(const std::optional<std::string>& value, const std::vector<std::string>& forms) {
    if (!value || value->empty()) return false;
    const auto lower = AXLocalePolicy::lowercased(*value);
    for (const auto& form : forms)
        if (AXLocalePolicy::lowercased(form) == lower) return true;
    return false;
}

} // namespace

// ---- Refusals ----

ReadRefusal ReadRefusal::unmeasuredLocale(std::string locale) { return {Case::unmeasuredLocale, std::move(locale), {}, {}}; }
// The site is a phrase, not a sentence: description() sets it after "AX read at", so callers pass
// the name of the read that failed.
ReadRefusal ReadRefusal::axReadFailed(std::string site, AXStatusError status) {
    return {Case::axReadFailed, std::move(site), status, {}};
}
ReadRefusal ReadRefusal::tableAmbiguous(std::int64_t count) { return {Case::tableAmbiguous, {}, {}, {count}}; }
// The numbers are stored as row, expected, actual, but the message prints the actual count before
// the expected one. For {4, 3, 2} it reads "row 4 has 2 cells; expected 3". Change the order here
// and in description() together.
ReadRefusal ReadRefusal::rowShapeMismatch(std::int64_t row, std::int64_t expected, std::int64_t actual) {
    return {Case::rowShapeMismatch, {}, {}, {row, expected, actual}};
}
ReadRefusal ReadRefusal::cellGroupMissing(std::int64_t row, std::int64_t cell) {
    return {Case::cellGroupMissing, {}, {}, {row, cell}};
}
ReadRefusal ReadRefusal::cellDescriptionMissing(std::int64_t row, std::int64_t cell) {
    return {Case::cellDescriptionMissing, {}, {}, {row, cell}};
}
ReadRefusal ReadRefusal::invalidTempo(std::int64_t row, std::string description) {
    return {Case::invalidTempo, std::move(description), {}, {row}};
}
ReadRefusal ReadRefusal::invalidItemCount(std::string text) { return {Case::invalidItemCount, std::move(text), {}, {}}; }
ReadRefusal ReadRefusal::incompleteRead(std::int64_t reported, std::int64_t rows) {
    return {Case::incompleteRead, {}, {}, {reported, rows}};
}
ReadRefusal ReadRefusal::inventoryUnstable(std::int64_t firstReported, std::int64_t firstRows,
                                           std::int64_t secondReported, std::int64_t secondRows) {
    return {Case::inventoryUnstable, {}, {}, {firstReported, firstRows, secondReported, secondRows}};
}
// Meant for kinds whose message needs no text or numbers. A kind that does need numbers would
// print them as 0.
ReadRefusal ReadRefusal::of(Case kind) { return {kind, {}, {}, {}}; }

std::string ReadRefusal::description() const {
    // The fields are public, so a refusal can be built with fewer numbers than its message uses. A
    // missing one prints as "0" instead of reading past the end of the vector.
    auto at = [this](std::size_t i) { return i < numbers.size() ? n(numbers[i]) : std::string("0"); };
    switch (kind) {
    case Case::unmeasuredLocale:
        return "Tempo List is unmeasured for Logic UI locale '" + text + "'; only en-US and ko-KR are allowed.";
    case Case::axReadFailed: {
        const auto s = status.value_or(AXStatusError{});
        // Only a status that came from an AX call has its raw value looked up by name. Other
        // sources, and codes without a name, fall back to "AX status" and are told apart by the
        // code in brackets.
        std::string name(s.source == AXStatusError::Source::axStatus ? AXHelpers::axErrorName(s.raw) : "");
        if (name.empty()) name = "AX status";
        return "Tempo List AX read at " + text + " failed with " + name + " (" + s.code() + ").";
    }
    case Case::tableAmbiguous: return "Tempo List table is ambiguous (" + at(0) + " candidates).";
    case Case::rowShapeMismatch:
        return "Tempo List row " + at(0) + " has " + at(2) + " cells; expected " + at(1) + ".";
    case Case::cellGroupMissing:
        return "Tempo List row " + at(0) + ", cell " + at(1) + " does not expose its AXGroup.";
    case Case::cellDescriptionMissing:
        return "Tempo List row " + at(0) + ", cell " + at(1) + " has no AXGroup description.";
    case Case::invalidTempo: return "Tempo List row " + at(0) + " has an invalid tempo description '" + text + "'.";
    case Case::invalidItemCount: return "Tempo List item-count value '" + text + "' has no leading count.";
    case Case::incompleteRead:
        return "Tempo List read is incomplete: item-count says " + at(0) + ", table exposes " + at(1) + " rows.";
    case Case::inventoryUnstable:
        return "Tempo List witnesses changed between passes: (" + at(0) + ", " + at(1) + ") became (" + at(2) + ", " +
               at(3) + ").";
    case Case::tempoListWindowUnavailable: return "Tempo List window is unavailable.";
    case Case::tempoListWindowCustodyLost:
        return "The chosen Tempo List window no longer belongs to the held current project.";
    case Case::tableMissing: return "Tempo List table is unavailable.";
    case Case::rowsUnavailable: return "Tempo List AXRows is unavailable.";
    case Case::itemCountMissing: {
        const auto& labels = AXLocalePolicy::tempoListItemCountLabel();
        return "Tempo List " + labels.canonical + " text is unavailable (searched " + n(labels.allLabels().size()) +
               " localized labels).";
    }
    }
    // The switch handles each enumerator, so only a value outside the enum gets here.
    return "Tempo List read refused.";
}

nlohmann::json toJSON(const Event& event) {
    return {{"position", event.position}, {"tempo", event.tempo}, {"smpte", event.smpte}};
}

nlohmann::json toJSON(const Snapshot& snapshot) {
    // Starts as an array rather than null, so a snapshot without events still writes "events" as
    // [].
    auto events = nlohmann::json::array();
    for (const auto& e : snapshot.events) events.push_back(toJSON(e));
    return {{"reportedEventCount", snapshot.reportedEventCount}, {"events", events}};
}

// ---- Building blocks ----

Read<LabelCensus> censusTextsByLabel(const AXElement& root, const AXLocalePolicy::LabelSet& labels,
                                     const std::string& site, const AXHelpers::Runtime& ax) {
    // Counts the static texts whose title or description equals one of the labels. It sweeps
    // twice: the first sweep counts the matches, the second only proves that the texts can still
    // be read.
    auto texts = walk(root, "AXStaticText", ax);
    if (!texts) return std::unexpected(ReadRefusal::axReadFailed(site, texts.error()));
    const auto forms = labels.allLabels();
    LabelCensus census;
    // A failed read is held back here instead of ending the sweep, because a match in another text
    // can still answer the question. It is reported after the sweep only if nothing matched, when
    // "no such text" and "could not read it" cannot be told apart.
    std::optional<AXStatusError> remembered;
    for (const auto& text : *texts) {
        std::optional<AXStatusError> titleFailure, descriptionFailure;
        auto title = AXHelpers::readStringAttributeResult(text, "AXTitle", ax);
        std::optional<std::string> titleValue;
        if (title) titleValue = *title;
        else if (!title.error().isNothingThere()) titleFailure = title.error();
        bool matched = matchesLabel(titleValue, forms);
        // The description is asked for only when the title did not match, so a text that carries
        // the label in both places counts once.
        if (!matched) {
            auto description = AXHelpers::readStringAttributeResult(text, "AXDescription", ax);
            if (description) matched = matchesLabel(*description, forms);
            else if (!description.error().isNothingThere()) descriptionFailure = description.error();
        }
        // The latest text's failure replaces an earlier one; its title failure wins over its description's.
        if (titleFailure) remembered = titleFailure;
        else if (descriptionFailure) remembered = descriptionFailure;
        if (matched) {
            ++census.count;
            // Each match overwrites the one before, so with several matches this holds the last.
            // It is cleared before the return unless the count is exactly one.
            census.only = text;
        }
    }
    if (census.count == 0 && remembered) return std::unexpected(ReadRefusal::axReadFailed(site, *remembered));
    // The confirmation sweep: the same texts must still read, or the census is not trusted.
    auto again = walk(root, "AXStaticText", ax);
    if (!again) return std::unexpected(ReadRefusal::axReadFailed(site, again.error()));
    // This sweep does not match labels again or compare its texts with the first. Any real read
    // error refuses the census, even when a match was found; an attribute that is simply absent is
    // accepted.
    for (const auto& text : *again) {
        for (const char* attribute : {"AXTitle", "AXDescription"}) {
            auto r = AXHelpers::readStringAttributeResult(text, attribute, ax);
            if (!r && !r.error().isNothingThere())
                return std::unexpected(ReadRefusal::axReadFailed(site + " " + attribute, r.error()));
        }
    }
    if (census.count != 1) census.only.reset();
    return census;
}

// Insists on exactly one table anywhere within the walk depth. None and several are separate
// refusals, and the second carries the number found.
Read<AXElement> tableCensus(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto tables = walk(window, "AXTable", ax);
    if (!tables) return std::unexpected(ReadRefusal::axReadFailed("Tempo List table census", tables.error()));
    if (tables->empty()) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::tableMissing));
    if (tables->size() > 1)
        return std::unexpected(ReadRefusal::tableAmbiguous(static_cast<std::int64_t>(tables->size())));
    return tables->front();
}

// The absence of AXRows can arrive as a "nothing there" error or as a successful read with no
// value, and both become rowsUnavailable. An existing but empty list is a success: a pass then
// holds no events and is accepted only if the item count is 0 too.
Read<std::vector<AXElement>> readRows(const AXElement& table, const AXHelpers::Runtime& ax) {
    auto rows = AXHelpers::readElementsAttributeResult(table, "AXRows", ax);
    if (!rows) {
        if (rows.error().isNothingThere()) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::rowsUnavailable));
        return std::unexpected(ReadRefusal::axReadFailed("Tempo List AXRows", rows.error()));
    }
    if (!*rows) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::rowsUnavailable));
    return **rows;
}

// The digits must start at the first character. "12 items" gives 12, while " 12" and "items 12"
// give none.
std::optional<std::int64_t> leadingCount(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == 0) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int digit = text[i] - '0';
        // Tests for overflow before multiplying, since signed overflow is undefined. The largest
        // value is 9223372036854775807: after 922337203685477580 a digit of 7 still fits, but a
        // digit of 8 lowers the limit to 922337203685477579 and the text is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Read<std::int64_t> readItemCount(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto census =
        censusTextsByLabel(window, AXLocalePolicy::tempoListItemCountLabel(), "Tempo List item-count census", ax);
    if (!census) return std::unexpected(census.error());
    // No matching text and several matching texts give the same refusal. Testing `only` as well
    // guards the dereference that follows.
    if (census->count != 1 || !census->only) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::itemCountMissing));
    auto value = AXHelpers::readStringAttributeResult(*census->only, "AXValue", ax);
    if (!value) {
        if (value.error().isNothingThere()) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::itemCountMissing));
        return std::unexpected(ReadRefusal::axReadFailed("Tempo List item-count AXValue", value.error()));
    }
    if (!*value) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::itemCountMissing));
    auto count = leadingCount(**value);
    // The refusal carries the text as it was read, so the message shows what stood where the count
    // was expected.
    if (!count) return std::unexpected(ReadRefusal::invalidItemCount(**value));
    return *count;
}

// Looks at direct children only, in the order the element lists them. An element without children
// gives an empty list and no refusal; whether the number found is right is for the caller to
// judge.
Read<std::vector<AXElement>> childrenWithRole(const AXElement& element, const std::string& role,
                                              const std::string& site, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> children;
    auto read = AXHelpers::readChildrenResult(element, ax);
    if (read) children = std::move(*read);
    else if (!read.error().isNothingThere()) return std::unexpected(ReadRefusal::axReadFailed(site, read.error()));
    std::vector<AXElement> kept;
    for (const auto& child : children) {
        auto r = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!r) {
            // A child that has no role is passed over, but any other failure refuses. Silently
            // dropping a child that could not be read would give the caller a wrong count.
            if (r.error().isNothingThere()) continue;
            return std::unexpected(ReadRefusal::axReadFailed(site + " role", r.error()));
        }
        if (*r && **r == role) kept.push_back(child);
    }
    return kept;
}

// Only the blank test uses the trimmed text; the answer is the text as exposed, which is how the
// position and SMPTE strings keep their spacing. An absent description and one of pure whitespace
// are refused alike.
Read<std::string> cellDescription(const AXElement& group, std::int64_t row, std::int64_t cell,
                                  const AXHelpers::Runtime& ax) {
    const std::string site = "row " + n(row) + " cell " + n(cell) + " AXDescription";
    auto r = AXHelpers::readStringAttributeResult(group, "AXDescription", ax);
    if (!r && !r.error().isNothingThere()) return std::unexpected(ReadRefusal::axReadFailed(site, r.error()));
    if (!r || !*r || trimmed(**r).empty()) return std::unexpected(ReadRefusal::cellDescriptionMissing(row, cell));
    return **r;
}

std::optional<double> parseTempo(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    // The "C" syntax whatever the process locale: a point is the only decimal separator.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(t.c_str(), &end, cLocale);
    // The number must use up the whole trimmed text. "120.5" passes, while "120 BPM" stops at the
    // space and "120,5" at the comma, and both are refused.
    if (end != t.c_str() + t.size()) return std::nullopt;
    // strtod also accepts "nan" and "inf". NaN compares false against both bounds and would slip
    // through them, so finiteness is tested first. The bounds themselves, 5 and 999, are accepted.
    if (!std::isfinite(value) || value < 5 || value > 999) return std::nullopt;
    return value;
}

// One complete read of the window. Rows and cells are counted from 0, and those same numbers
// appear in the site names and refusals.
Read<Snapshot> readPass(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto table = tableCensus(window, ax);
    if (!table) return std::unexpected(table.error());
    auto rows = readRows(*table, ax);
    if (!rows) return std::unexpected(rows.error());
    auto reported = readItemCount(window, ax);
    if (!reported) return std::unexpected(reported.error());
    Snapshot snapshot;
    snapshot.reportedEventCount = *reported;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto row = static_cast<std::int64_t>(i);
        auto cells = childrenWithRole((*rows)[i], "AXCell", "row " + n(row) + " AXCells", ax);
        if (!cells) return std::unexpected(cells.error());
        // Cells are known only by their place: 0 is the position, 1 the tempo, 2 the SMPTE time. A
        // row with any other number of cells could shift these meanings, so it is refused rather
        // than read in part.
        if (cells->size() != 3)
            return std::unexpected(ReadRefusal::rowShapeMismatch(row, 3, static_cast<std::int64_t>(cells->size())));
        std::string texts[3];
        double tempo = 0;
        for (std::int64_t c = 0; c < 3; ++c) {
            const std::string site = "row " + n(row) + " cell " + n(c) + " AXGroup";
            auto groups = childrenWithRole((*cells)[static_cast<std::size_t>(c)], "AXGroup", site, ax);
            if (!groups) return std::unexpected(groups.error());
            // A cell with no group and a cell with several are both refused, because there would
            // be no single description to take.
            if (groups->size() != 1) return std::unexpected(ReadRefusal::cellGroupMissing(row, c));
            auto text = cellDescription(groups->front(), row, c, ax);
            if (!text) return std::unexpected(text.error());
            texts[c] = *text;
            // The tempo is judged before the SMPTE cell is touched.
            if (c == 1) {
                auto parsed = parseTempo(*text);
                if (!parsed) return std::unexpected(ReadRefusal::invalidTempo(row, *text));
                tempo = *parsed;
            }
        }
        // Reached only after all three cells have been read and the tempo has parsed, so each row
        // adds exactly one event and the event count equals the row count.
        snapshot.events.push_back(Event{texts[0], tempo, texts[2]});
    }
    const auto observed = static_cast<std::int64_t>(snapshot.events.size());
    // The item-count text is a second witness to the table's rows. With 5 reported and 4 rows
    // read, the pass refuses with (5, 4) instead of returning a short list.
    if (snapshot.reportedEventCount != observed)
        return std::unexpected(ReadRefusal::incompleteRead(snapshot.reportedEventCount, observed));
    return snapshot;
}

// The passes run one after the other, and a refusal in either is returned unchanged, so
// inventoryUnstable can only follow two passes that were each complete.
Read<Snapshot> readSnapshot(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto first = readPass(window, ax);
    if (!first) return first;
    auto second = readPass(window, ax);
    if (!second) return second;
    const auto firstRows = static_cast<std::int64_t>(first->events.size());
    const auto secondRows = static_cast<std::int64_t>(second->events.size());
    // Each pass has already matched its count to its rows, so a change shows up as, say, (4, 4)
    // becoming (5, 5). The events themselves are not compared; the second pass is returned because
    // it is the newer reading.
    if (first->reportedEventCount != second->reportedEventCount || firstRows != secondRows)
        return std::unexpected(ReadRefusal::inventoryUnstable(first->reportedEventCount, firstRows,
                                                              second->reportedEventCount, secondRows));
    return second;
}

// Answers the window element, not the table inside it; readSnapshot takes that window. An empty
// optional means no single window was found, while an unexpected value means that a read failed.
Read<std::optional<AXElement>> findTempoListTable(const AXLogicProElements::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::optional<AXElement>();
    const auto& ax = runtime.ax;
    const AXElement app = ax.axApp(*pid);
    auto windows = AXHelpers::readElementsAttributeResult(app, "AXWindows", ax);
    if (!windows) {
        if (windows.error().isNothingThere()) return std::optional<AXElement>();
        return std::unexpected(ReadRefusal::axReadFailed("Tempo List window discovery AXWindows", windows.error()));
    }
    if (!*windows) return std::optional<AXElement>();
    std::vector<AXElement> candidates;
    for (const auto& window : **windows) {
        // A failed read in one window ends the whole search. That window might be the wanted one
        // or a second candidate, so skipping it could make the choice look clear when it is not.
        auto tables = walk(window, "AXTable", ax);
        if (!tables)
            return std::unexpected(ReadRefusal::axReadFailed("Tempo List window table census", tables.error()));
        // Tested before the label census, so the two text sweeps run only for windows that hold
        // exactly one table.
        if (tables->size() != 1) continue;
        auto census = censusTextsByLabel(window, AXLocalePolicy::tempoListItemCountLabel(),
                                         "Tempo List window item-count census", ax);
        if (!census) return std::unexpected(census.error());
        if (census->count == 1) candidates.push_back(window);
    }
    // Several matching windows count as none, so the first is not picked by chance.
    if (candidates.size() != 1) return std::optional<AXElement>();
    return std::optional<AXElement>(candidates.front());
}

} // namespace corvane::TempoMapAX
