// "nav.delete_marker": the Marker List bound and read, the target row selected and proven, Delete
// picked from the list's own Edit menu, and the rows read back until they settle; the survivors
// are compared with the rows before, with the "Number of Items" text as an independent witness.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

using nlohmann::json;
using FailureError = HonestContract::FailureError;
using Reason = HonestContract::UnverifiedReason;
using Status = AXHelpers::AXStatusError;
using Count = AccessibilityChannel::MarkerListItemCountRead;
using Route = AccessibilityChannel::MarkerDeleteRouteOutcome;
namespace LP = AXLogicProElements;

namespace {

// Wait between read-back passes. The item count loop sleeps at most five times and the settle loop
// at most six, so the latter can add 1500000 to a call.
constexpr std::uint32_t kPause = 250000;

// The byte length in front keeps joined texts unambiguous: "ab" and "c" give "2:ab1:c", while "a"
// and "bc" give "1:a2:bc".
std::string lengthPrefixed(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

// No separator is needed, because the tokens passed in already carry their length.
std::string concatenated(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += t;
    return out;
}

// An empty list gives false, although `all_of` alone would give true: no rows means no evidence.
// Deleting the last marker is therefore handled through `emptySurvivorSet`.
bool canonicalPositions(const std::vector<MarkerState>& rows) {
    if (rows.empty()) return false;
    return std::all_of(rows.begin(), rows.end(),
                       [](const MarkerState& m) { return m.positionSource == PositionSource::parser; });
}

// Sorting makes two inventories comparable as multisets: row order does not matter, but duplicates
// do. The two lists are sorted separately, so the same index in both need not mean the same
// marker.
AccessibilityChannel::MarkerDeleteInventoryReadback inventoryOf(const std::vector<MarkerState>& rows) {
    AccessibilityChannel::MarkerDeleteInventoryReadback inv;
    for (const auto& m : rows) {
        inv.survivorPositions.push_back(lengthPrefixed(m.position));
        inv.survivors.push_back(AccessibilityChannel::markerIdentity(m.name, m.position));
    }
    std::sort(inv.survivorPositions.begin(), inv.survivorPositions.end());
    std::sort(inv.survivors.begin(), inv.survivors.end());
    inv.positionEvidenceCanonical = canonicalPositions(rows);
    inv.emptySurvivorSet = rows.empty();
    return inv;
}

// -25204, -25202 and -25200 cost a pass; any other failure ends the read-back.
bool transient(const Status& status) {
    // The source is tested as well as the number, so an equal raw value from another source is not
    // taken for one of these codes.
    return status.source == Status::Source::axStatus &&
           (status.raw == -25204 || status.raw == -25202 || status.raw == -25200);
}

// The state key has a suffix for the read before the delete and none for the read after it, unlike
// the count and text keys, which have one in both cases. Missing and ambiguous counts fall into
// the default and are recorded as "unreadable".
void recordItemCountWitness(const Count& read, bool before, json& evidence) {
    const std::string suffix = before ? "_before" : "_after";
    const std::string state = before ? "item_count_witness_state_before" : "item_count_witness_state";
    switch (read.kind) {
    case Count::Kind::parsed:
        evidence["observed_marker_count" + suffix] = read.count;
        evidence["observed_marker_count_text" + suffix] = read.raw;
        evidence[state] = "readable";
        break;
    case Count::Kind::unparseable:
        evidence["observed_marker_count_text" + suffix] = read.raw;
        evidence[state] = "unparseable";
        break;
    default: evidence[state] = "unreadable"; break;
    }
}

void recordStatus(const Status& status, json& evidence) {
    evidence["readback_ax_status"] = status.raw;
    auto name = AXHelpers::axErrorName(status.raw);
    if (!name.empty()) evidence["readback_ax_status_name"] = std::string(name);
}

// The two row counts are written as a pair or not at all, since they mean something only when
// compared with each other.
void recordMarkerReadbackFailure(const std::string& site, const Status& status, std::optional<std::int64_t> axRows,
                                 std::optional<std::int64_t> structural, json& evidence) {
    evidence["readback_failure_site"] = site;
    recordStatus(status, evidence);
    if (axRows && structural) {
        evidence["readback_ax_rows_count"] = *axRows;
        evidence["readback_structural_children_count"] = *structural;
    }
    if (site == "item_count") evidence["item_count_witness_state"] = "unreadable";
}

// For outcomes in which Delete was not picked. The result is an error, and the evidence tells the
// caller whether a retry is safe.
ChannelResult deletionStateC(FailureError error, const std::string& hint, const json& evidence) {
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, evidence));
}

// For outcomes after the pick that could not be proven. The channel result is a success carrying
// an unverified reason, so callers must read the payload. The evidence is taken by value because a
// detail may be added to it.
ChannelResult deletionStateB(Reason::Case reason, json evidence, const std::optional<std::string>& detail = std::nullopt) {
    if (detail) evidence["reason_detail"] = *detail;
    return ChannelResult::success(HonestContract::encodeUnverified(reason, evidence));
}

// The opening sentence of the hint for a refused route; deleteMarker adds a second sentence that
// depends on whether the menu closed.
const char* routeText(Route::RouteState state) {
    switch (state) {
    case Route::RouteState::menuAbsent:
        return "The Marker List Edit menu was not available, so its Delete entry was not picked.";
    case Route::RouteState::menuUnreadable:
        return "The Marker List Edit menu route could not be read, so its Delete entry was not picked.";
    case Route::RouteState::exactDeleteEntryMissingOrDisabled:
        return "The Marker List Edit menu's exact Delete entry was missing or disabled, so it was not picked.";
    case Route::RouteState::targetSelectionChangedBeforePick:
        return "The bound Marker List row was no longer the sole selection immediately before Delete, so it was not "
               "picked.";
    case Route::RouteState::targetSelectionUnreadableBeforePick:
        return "The Marker List selection could not be read immediately before Delete, so it was not picked.";
    }
    return "";
}

} // namespace

// Two unreadable counts do not settle, even with each other. Parsed counts must be equal, so 7 and
// 7 settle but 8 and 7 do not. The other kinds settle on kind alone, with their raw text ignored.
bool Count::settlesWith(const Count& other) const {
    if (kind == Kind::unreadable || other.kind == Kind::unreadable || kind != other.kind) return false;
    return kind != Kind::parsed || count == other.count;
}

// Compares positions, selection and item count. Names are left out, so a marker whose name reads
// differently in two passes does not keep the list from settling.
bool AccessibilityChannel::MarkerDeleteSettledReadback::agreesWith(const MarkerDeleteSettledReadback& other) const {
    return inventory.survivorPositions == other.inventory.survivorPositions &&
           targetRowStillSelected == other.targetRowStillSelected && itemCount.settlesWith(other.itemCount);
}

// For example, name "Verse" at position "5 1 1 1" becomes "5:Verse7:5 1 1 1". Both parts carry
// their length, so different pairs cannot run together into the same identity.
std::string AccessibilityChannel::markerIdentity(const std::string& name, const std::string& position) {
    return lengthPrefixed(name) + lengthPrefixed(position);
}

// `sharedCount` includes the target itself, so two markers at one position are reported as 2.
std::string AccessibilityChannel::sharedTargetPositionDetail(std::int64_t sharedCount, const std::string& targetPosition) {
    return "Delete was attempted and the marker count moved, but " + std::to_string(sharedCount) +
           " pre-write markers shared target position " + targetPosition +
           ", so this readback cannot establish which marker was deleted.";
}

Count AccessibilityChannel::readMarkerListItemCount(const AXElement& window, const AXHelpers::Runtime& ax) {
    Count read;
    auto texts = LP::findMarkerListItemCountTexts(window, ax);
    if (!texts) {
        read.kind = Count::Kind::unreadable;
        read.status = texts.error();
        return read;
    }
    if (texts->empty()) return read; // missing
    // With several matching texts none is chosen, since there is no way here to tell which one is
    // the real count.
    if (texts->size() > 1) {
        read.kind = Count::Kind::ambiguous;
        return read;
    }
    auto value = AXHelpers::readAttributeResult(texts->front(), "AXValue", ax);
    if (!value) {
        read.kind = Count::Kind::unreadable;
        read.status = value.error();
        return read;
    }
    // Set in advance, so a missing value, a value of another type and text that does not parse all
    // leave with this kind. Only a successful parse below replaces it.
    read.kind = Count::Kind::unparseable;
    if (!*value) return read;
    if ((*value)->isString()) {
        read.raw = *(*value)->string();
    } else if ((*value)->isNumber()) {
        double n = *(*value)->number();
        // Whole numbers are written without decimals, so 7.0 becomes "7" and not "7.000000", which
        // the other branch would give. The finite and size checks come first because the cast to
        // `long long` is undefined for values outside its range.
        if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15) read.raw = std::to_string(static_cast<long long>(n));
        else read.raw = std::to_string(n);
    } else {
        return read;
    }
    if (auto count = LP::parseMarkerItemCount(read.raw)) {
        read.kind = Count::Kind::parsed;
        read.count = *count;
    }
    return read;
}

// Returns as soon as two reads in a row settle: 8, unreadable, 8, 8 returns on the fourth. After
// six reads without agreement it returns the last one, of whatever kind, so the caller must still
// check the kind.
Count AccessibilityChannel::readStableMarkerListItemCount(const AXElement& window, const AXHelpers::Runtime& ax,
                                                          const SleepMicrosFunction& sleep) {
    std::optional<Count> previous;
    Count read;
    for (int n = 0; n < 6; ++n) {
        read = readMarkerListItemCount(window, ax);
        if (previous && read.settlesWith(*previous)) return read;
        previous = read;
        if (n < 5 && sleep) sleep(kPause);
    }
    return read;
}

AccessibilityChannel::MarkerRowSelection AccessibilityChannel::selectMarkerListRow(const AXElement& row,
                                                                                   const AXElement& table,
                                                                                   const AXHelpers::Runtime& ax) {
    // Read only to tell whether the write changed anything. A failure here does not stop the
    // selection; it just leaves `changed` empty.
    auto first = isSoleSelectedMarkerListRow(row, table, ax);
    if (ax.setAttributeValue) ax.setAttributeValue(row, "AXSelected", AXValue(true));
    // The second read alone decides success, because the outcome of the attribute write is not
    // looked at. An unreadable selection is returned as a status, apart from a plain "not
    // selected".
    auto second = isSoleSelectedMarkerListRow(row, table, ax);
    MarkerRowSelection out;
    if (!second) {
        out.status = second.error();
        return out;
    }
    out.selected = *second;
    if (out.selected && first) out.changed = !*first;
    return out;
}

// Runs in a fixed order: open and bind the list, take a snapshot, prove the selection, pick
// Delete, read back until stable, then judge. Up to the pick a problem ends in an error with
// `write_attempted` false; after it, the result is verified or unverified but no longer an error.
ChannelResult AccessibilityChannel::deleteMarker(std::int64_t index, const LP::Runtime& runtime,
                                                 const SleepMicrosFunction& sleep) {
    const auto& ax = runtime.ax;
    // Checked before the list is opened, so a negative index leaves the interface untouched. It
    // also makes the later casts to `size_t` valid.
    if (index < 0)
        return deletionStateC(FailureError::invalidParams, "nav.delete_marker requires an index >= 0",
                      {{"operation", "nav.delete_marker"}, {"write_attempted", false}});
    auto opened = openMarkerList(runtime);
    if (!opened.isSuccess()) return opened;
    // One object gathers evidence through the whole call, and each return sends what it holds at
    // that point. `write_attempted` turns true only once the pick has been issued.
    json evidence = {{"operation", "nav.delete_marker"}, {"requested_index", index}, {"write_attempted", false}};

    // Binding and the rows before.
    auto bound = LP::findMarkerListWindow(runtime);
    if (!bound) return deletionStateC(FailureError::readbackUnavailable, "The Marker List could not be bound after opening.", evidence);
    const AXElement window = bound->first;
    std::optional<LP::MarkerListRows> before;
    // A missing table, a failed table lookup and failed rows all leave `before` empty and share
    // the one refusal below.
    if (auto table = LP::findMarkerListTable(window, ax); table && *table)
        if (auto rows = LP::readMarkerListRows(**table, window, ax)) before = std::move(*rows);
    if (!before)
        return deletionStateC(FailureError::readbackUnavailable, "Marker List rows could not be read before deleting a marker.",
                      evidence);
    const AXElement table = before->table;
    // Both lists are checked because both are indexed below: `rows` for the element to select and
    // `markers` for its name and position.
    if (static_cast<std::size_t>(index) >= before->markers.size() || static_cast<std::size_t>(index) >= before->rows.size()) {
        evidence["marker_count"] = before->markers.size();
        return deletionStateC(FailureError::elementNotFound,
                      "Marker index " + std::to_string(index) + " was not found in the Marker List", evidence);
    }
    const AXElement row = before->rows[static_cast<std::size_t>(index)];
    const MarkerState target = before->markers[static_cast<std::size_t>(index)];

    // The snapshot kept for the whole call.
    std::int64_t shared = 0;
    // The markers that should remain. The target is left out by its `id`, whereas it was fetched
    // by its place in the list, so ids must number the rows in the same way, from zero.
    std::vector<MarkerState> expected;
    json identities = json::array();
    for (const auto& m : before->markers) {
        if (m.position == target.position) ++shared;
        if (m.id != index) expected.push_back(m);
        identities.push_back(markerIdentity(m.name, m.position));
    }
    // With positions A, B, B and index 1, `shared` is 2 and the expected rest is A, B. Removing
    // either B leaves that same rest, so the read-back cannot tell them apart. The position text
    // "unreadable" identifies no marker and so does not count as unique.
    const bool unique = shared == 1 && target.position != "unreadable";
    const bool prewriteCanonical = canonicalPositions(before->markers);
    const auto expectedInventory = inventoryOf(expected);
    const std::int64_t countBefore = static_cast<std::int64_t>(before->markers.size());
    const std::int64_t countAfterExpected = countBefore - 1;
    evidence["target_name"] = target.name;
    evidence["target_position"] = target.position;
    evidence["target_position_unique"] = unique;
    evidence["prewrite_position_evidence_canonical"] = prewriteCanonical;
    evidence["prewrite_marker_identities"] = identities;
    evidence["marker_count_before"] = countBefore;

    // Taken before the selection and the pick, as the baseline for the count afterwards. A bad
    // count does not stop the delete; it only prevents a verified result at the end.
    const Count witnessBefore = readStableMarkerListItemCount(window, ax, sleep);
    recordItemCountWitness(witnessBefore, true, evidence);

    // The selection, proven.
    auto selection = selectMarkerListRow(row, table, ax);
    evidence["selection_write_attempted"] = true;
    // Nothing has been picked at this point, so a retry is safe. The two branches below separate a
    // selection that was read but is not the target alone from one that could not be read.
    if (!selection.selected) {
        evidence["safe_to_retry"] = true;
        evidence["fallback_unsafe"] = true;
        if (!selection.status) {
            evidence["selection_state"] = "not_confirmed";
            return deletionStateC(FailureError::axWriteFailed,
                          "Marker index " + std::to_string(index) + " could not be selected, so nothing was pressed",
                          evidence);
        }
        evidence["selection_state"] = "unreadable";
        evidence["selection_ax_status"] = selection.status->raw;
        return deletionStateC(FailureError::readbackUnavailable,
                      "Marker index " + std::to_string(index) +
                          " could not be selected because the Marker List selection could not be read, so nothing was "
                          "pressed",
                      evidence);
    }
    if (selection.changed) evidence["selection_changed"] = *selection.changed;

    // The route.
    auto route = pickMarkerListDelete(window, row, table, ax, sleep);
    if (route.kind == Route::Kind::refused) {
        // The route's refusal is translated into evidence here. Selection problems get keys of
        // their own, while other failures record their status under the general route key.
        evidence["edit_menu_route_state"] = Route::text(route.state);
        if (route.state == Route::RouteState::targetSelectionChangedBeforePick) {
            evidence["target_selection_before_pick"] = "changed";
        } else if (route.state == Route::RouteState::targetSelectionUnreadableBeforePick) {
            evidence["target_selection_before_pick"] = "unreadable";
            if (route.status) evidence["target_selection_ax_status_before_pick"] = route.status->raw;
        } else if (route.status) {
            evidence["edit_menu_route_ax_status"] = route.status->raw;
        }
        evidence["fallback_unsafe"] = true;
        std::string hint = routeText(route.state);
        // A menu that may still be open makes a retry unsafe, although no deletion was issued.
        // This case is reported as a failed write whatever the route state was.
        if (!route.menuClosed) {
            evidence["safe_to_retry"] = false;
            evidence["menu_state"] = "could_not_be_closed";
            if (route.cancelAction) evidence["menu_cancel_action_state"] = Route::text(*route.cancelAction);
            return deletionStateC(FailureError::axWriteFailed,
                          hint + " The Edit menu could not be confirmed closed, so no deletion was issued.", evidence);
        }
        evidence["safe_to_retry"] = true;
        const auto code = route.state == Route::RouteState::targetSelectionUnreadableBeforePick
                              ? FailureError::readbackUnavailable
                              : FailureError::axWriteFailed;
        return deletionStateC(code, hint + " No deletion was issued because no element-targeted Marker List route is available.",
                      evidence);
    }
    // The pick has been issued and may have taken effect, so from here on no path may return an
    // error that reads as "nothing happened".
    evidence["write_attempted"] = true;
    // An unconfirmed close does not end the call: the rows are still read back, and the evidence
    // warns against a retry whatever the verdict.
    if (route.closeUnconfirmed) {
        evidence["safe_to_retry"] = false;
        evidence["fallback_unsafe"] = true;
        evidence["menu_state"] = "could_not_be_closed";
    }

    // The settle loop over the bound table, window and row.
    struct Note {
        // Holds why the latest pass broke off, for the report if the loop runs out. A pass that
        // reads everything clears it, so an old failure is not blamed for a list that merely kept
        // changing.
        enum class Kind { none, rows, itemCount, selection } kind = Kind::none;
        std::string site;
        Status status;
        std::optional<std::int64_t> axRows, structural;
    } note;
    // The last complete pass, or empty after a pass that broke off, so that agreement always means
    // two consecutive good passes.
    std::optional<MarkerDeleteSettledReadback> previous;
    // Positions from the pass before, kept apart from `previous` because they outlive a failed
    // selection read: the rows were still read properly in that pass.
    std::optional<std::vector<std::string>> previousMultiset;
    // Used only when the target's position is not unique. It records that the rows look as
    // expected even if the selection or the count never settles.
    std::optional<MarkerDeleteInventoryReadback> candidate;
    std::optional<MarkerDeleteSettledReadback> settled;
    for (int pass = 0; pass < 6 && !settled; ++pass) {
        // Cleared on each pass, so after the loop it can only describe the last one.
        candidate.reset();
        auto rows = LP::readMarkerListRows(table, window, ax);
        if (!rows) {
            const auto& f = rows.error();
            const std::string site(LP::markerListReadFailureSiteText(f.site));
            // A corroboration failure ends the read-back at once, even when its code is one that
            // would otherwise cost just a pass.
            if (f.origin == LP::MarkerListReadFailureOrigin::corroboration || !transient(f.status)) {
                evidence["readback_settled"] = false;
                evidence["readback_unreadable"] = true;
                recordMarkerReadbackFailure(site, f.status, f.axRowsCount, f.structuralChildrenCount, evidence);
                return deletionStateB(Reason::Case::readbackUnavailable, evidence);
            }
            note = {Note::Kind::rows, site, f.status, f.axRowsCount, f.structuralChildrenCount};
            // Without these resets, readings from either side of a failed pass could be taken for
            // two in a row.
            previous.reset();
            previousMultiset.reset();
            if (sleep) sleep(kPause);
            continue;
        }
        auto inventory = inventoryOf(rows->markers);
        // Asks for the expected number of rows, the expected positions, and the same positions in
        // the pass before. That shows a row has gone, though with a shared position not which one.
        if (!unique && static_cast<std::int64_t>(inventory.survivorPositions.size()) == countAfterExpected &&
            inventory.survivorPositions == expectedInventory.survivorPositions && previousMultiset &&
            *previousMultiset == inventory.survivorPositions)
            candidate = inventory;
        auto sole = isSoleSelectedMarkerListRow(row, table, ax);
        if (!sole) {
            note = {Note::Kind::selection, "selected_rows", sole.error(), std::nullopt, std::nullopt};
            previous.reset();
            // The rows of this pass were good, so their positions stay available for comparison
            // while `previous` is dropped. A `candidate` set just above also survives.
            previousMultiset = inventory.survivorPositions;
            if (sleep) sleep(kPause);
            continue;
        }
        auto count = readMarkerListItemCount(window, ax);
        if (count.kind == Count::Kind::unreadable) {
            // A count without a status is given a code that `transient` accepts, so it costs a
            // pass instead of ending the read-back.
            const Status status = count.status.value_or(Status::status(-25204));
            if (!transient(status)) {
                evidence["readback_settled"] = false;
                evidence["readback_unreadable"] = true;
                evidence["item_count_witness_state"] = "unreadable";
                evidence["readback_failure_site"] = "item_count";
                recordStatus(status, evidence);
                return deletionStateB(Reason::Case::readbackUnavailable, evidence,
                              std::string("The Marker List Number of Items count was unreadable as an independent "
                                          "deletion witness."));
            }
            note = {Note::Kind::itemCount, "item_count", status, std::nullopt, std::nullopt};
            previous.reset();
            previousMultiset.reset();
            // Unlike a failed selection read, a failed count discards the candidate too, so the
            // final report falls back to "readback unavailable".
            candidate.reset();
            if (sleep) sleep(kPause);
            continue;
        }
        MarkerDeleteSettledReadback current{inventory, *sole, count};
        // Settled means stable, not deleted. With three markers before, passes of 3, 2, 2 settle
        // on the third with two rows, but 3, 3 settles on the second with the list unchanged, and
        // the checks after the loop report that as a mismatch.
        if (previous && previous->agreesWith(current)) {
            settled = current;
            break;
        }
        previous = current;
        previousMultiset = inventory.survivorPositions;
        note = {};
        if (sleep) sleep(kPause);
    }

    // Shared by the ambiguous and the settled outcome so that both write the same keys. An empty
    // list has no positions to judge, so there the overall flag rests on the rows before the
    // delete alone.
    auto writeInventoryKeys = [&](const MarkerDeleteInventoryReadback& inv) {
        evidence["marker_count_after"] = inv.survivorPositions.size();
        evidence["observed_position_evidence_canonical"] = inv.positionEvidenceCanonical;
        evidence["observed_empty_survivor_set"] = inv.emptySurvivorSet;
        evidence["position_evidence_canonical"] = prewriteCanonical && (inv.emptySurvivorSet || inv.positionEvidenceCanonical);
    };
    if (!settled) {
        evidence["readback_settled"] = false;
        // Tested before the failure notes, because an ambiguous but repeated row set says more
        // than the last read error. The note then only tells whether the selection was unreadable
        // or merely had not settled.
        if (candidate) {
            writeInventoryKeys(*candidate);
            evidence["inventory_readback_state"] = "settled_ambiguous";
            if (note.kind == Note::Kind::selection) {
                evidence["target_selection_readback_state"] = "unreadable";
                evidence["readback_failure_site"] = "selected_rows";
                recordStatus(note.status, evidence);
            } else {
                evidence["target_selection_readback_state"] = "not_settled";
            }
            return deletionStateB(Reason::Case::readbackMismatch, evidence, sharedTargetPositionDetail(shared, target.position));
        }
        // The last pass broke off on the rows or the count, so its site and status are reported.
        // Failures of earlier passes are not listed.
        if (note.kind == Note::Kind::rows || note.kind == Note::Kind::itemCount) {
            evidence["readback_unreadable"] = true;
            recordMarkerReadbackFailure(note.site, note.status, note.axRows, note.structural, evidence);
            return deletionStateB(Reason::Case::readbackUnavailable, evidence);
        }
        if (note.kind == Note::Kind::selection) {
            evidence["readback_unreadable"] = true;
            evidence["target_selection_readback_state"] = "unreadable";
            evidence["readback_failure_site"] = "selected_rows";
            recordStatus(note.status, evidence);
            return deletionStateB(Reason::Case::readbackUnavailable, evidence);
        }
        // The last pass read everything, but no two consecutive passes agreed, so there is no
        // status to report and the loop itself is named as the site.
        evidence["readback_failure_site"] = "settle_loop";
        return deletionStateB(Reason::Case::readbackUnavailable, evidence);
    }

    // Settled.
    const auto& inv = settled->inventory;
    evidence["readback_settled"] = true;
    writeInventoryKeys(inv);
    evidence["inventory_readback_state"] = "settled";
    evidence["target_selection_readback_state"] = "settled";
    evidence["target_row_still_selected_after_pick"] = settled->targetRowStillSelected;
    // The first of the verdict checks, which run from the strongest contradiction to missing
    // support. A wrong count or wrong positions means that another marker, or none, was removed;
    // both identity lists are added so that a caller can compare them.
    if (static_cast<std::int64_t>(inv.survivorPositions.size()) != countAfterExpected ||
        inv.survivorPositions != expectedInventory.survivorPositions) {
        evidence["observed_survivors"] = inv.survivors;
        evidence["expected_survivors"] = expectedInventory.survivors;
        return deletionStateB(Reason::Case::readbackMismatch, evidence,
                      std::string("The settled survivor set differs from the requested target; a different marker may "
                                  "have been deleted."));
    }
    if (!unique)
        return deletionStateB(Reason::Case::readbackMismatch, evidence, sharedTargetPositionDetail(shared, target.position));
    // Reached only with a unique target position and the expected rows. If the target's element
    // still reads as the sole selection, its absence from the rows is contradicted, so the delete
    // is not called verified.
    if (settled->targetRowStillSelected)
        return deletionStateB(Reason::Case::readbackMismatch, evidence,
                      std::string("The exact target row remained selected after the Delete pick, so the settled row "
                                  "omission is not sufficient evidence of deletion."));
    evidence["expected_survivor_position_multiset"] = concatenated(expectedInventory.survivorPositions);
    evidence["observed_survivor_position_multiset"] = concatenated(inv.survivorPositions);
    // Needs parser-derived positions before the delete, and after it too unless no markers remain.
    // Matching positions that did not come from the parser cannot identify the target.
    if (!evidence["position_evidence_canonical"].get<bool>())
        return deletionStateB(Reason::Case::readbackUnavailable, evidence,
                      std::string("Delete was attempted and the marker count moved, but at least one marker position came "
                                  "from an ordinal parse fallback; synthetic positions cannot support a verified target "
                                  "identity."));
    const Count& witnessAfter = settled->itemCount;
    recordItemCountWitness(witnessAfter, false, evidence);
    const std::string unparsedText = "The Marker List Number of Items count was unreadable: the value could not be parsed.";
    const std::string unreadableText =
        "The Marker List Number of Items count was unreadable as an independent deletion witness.";
    // The count must be a parsed number to serve as a witness. A missing or ambiguous count gets
    // the same text as an unreadable one; only an unparseable value has its own.
    if (witnessAfter.kind != Count::Kind::parsed)
        return deletionStateB(Reason::Case::readbackUnavailable, evidence,
                      witnessAfter.kind == Count::Kind::unparseable ? unparsedText : unreadableText);
    // The baseline is held to the same standard, since a drop by one cannot be shown without a
    // starting number.
    if (witnessBefore.kind != Count::Kind::parsed)
        return deletionStateB(Reason::Case::readbackUnavailable, evidence,
                      witnessBefore.kind == Count::Kind::unparseable ? unparsedText : unreadableText);
    // If the text said 9 while the table held 8 rows, a later 7 would prove nothing, so the two
    // sources must agree on the start before the drop is judged.
    if (witnessBefore.count != countBefore)
        return deletionStateB(Reason::Case::readbackMismatch, evidence,
                      "The Marker List Number of Items count before the delete (observed " +
                          std::to_string(witnessBefore.count) + ") did not agree with the pre-write table inventory (" +
                          std::to_string(countBefore) +
                          " markers), so this independent witness cannot corroborate the delete.");
    // With 8 markers before, only 7 passes. The message shows `countBefore` as the starting value,
    // which by now is known to equal the count text's own.
    if (witnessAfter.count != countAfterExpected)
        return deletionStateB(Reason::Case::readbackMismatch, evidence,
                      "The Marker List Number of Items count did not drop by one (observed " +
                          std::to_string(countBefore) + " \u2192 " + std::to_string(witnessAfter.count) +
                          ") while the settled table inventory claimed the target left.");
    // Reached only when rows, uniqueness, selection, position source and both item counts all
    // agree; this is the single verified exit of the method.
    return ChannelResult::success(HonestContract::encodeVerified(evidence));
}

} // namespace corvane
