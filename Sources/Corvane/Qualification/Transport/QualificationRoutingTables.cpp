/*
 * Holds the fixed tables that link operations to a recipe's value or to plain membership, and the
 * constructor that checks their rows. Rows are written with raw operation names, which the
 * constructor turns into OperationID keys, so a lookup afterwards compares ids and not text. Each
 * accessor returns a reference to a static that lasts until the process ends, so callers may keep
 * it.
 */
#include "Corvane/Qualification/Transport/QualificationRoutingTables.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <cstdlib>
#include <string>

namespace corvane {

// Besides an unknown name, an operation listed twice also stops the process: a second
// "tracks.mute" row would otherwise be dropped by emplace, leaving the first value in force.
template <class Value> QualificationOperationTable<Value>::QualificationOperationTable(std::initializer_list<Row> rows) {
    for (const auto& [raw, value] : rows) {
        auto id = operationIDFromRawValue(raw);
        if (!id || rows_.contains(*id)) std::abort();
        rows_.emplace(*id, value);
    }
}

// The constructor's body is in this file alone, so a table with a new Value type needs its own
// line here or other files fail to link against it.
template class QualificationOperationTable<QualificationTableMember>;
template class QualificationOperationTable<int>;
template class QualificationOperationTable<std::string_view>;
template class QualificationOperationTable<bool>;
template class QualificationOperationTable<QualificationTransport::HistoryDirection>;
template class QualificationOperationTable<QualificationTransport::MarkerStagedMode>;

namespace {
// Fills the value half of a set's rows, since a Row is always a pair.
constexpr QualificationTableMember member{};
} // namespace

// Function-local statics: built on first use, once, whichever thread asks first.

const QualificationOperationSet& QualificationTransport::barRecipeOperations() {
    static const QualificationOperationSet table{{"navigate.goto_bar", member}, {"transport.goto_position", member}};
    return table;
}

// The sign carries the direction: -1 for rewind, +1 for fast forward.
const QualificationOperationTable<int>& QualificationTransport::seekRecipeDirections() {
    static const QualificationOperationTable<int> table{{"transport.rewind", -1}, {"transport.fast_forward", +1}};
    return table;
}

// The values are views of string literals, which live as long as the process; a view of a
// temporary string would dangle once the table is built.
const QualificationOperationTable<std::string_view>& QualificationTransport::toggleRecipeKeys() {
    static const QualificationOperationTable<std::string_view> table{
        {"transport.toggle_cycle", "isCycleEnabled"},
        {"transport.toggle_metronome", "isMetronomeEnabled"},
        {"transport.toggle_count_in", "isCountInEnabled"},
        {"transport.toggle_autopunch", "isAutopunchEnabled"},
    };
    return table;
}

const QualificationOperationTable<QualificationTransport::HistoryDirection>& QualificationTransport::historyRecipeDirections() {
    static const QualificationOperationTable<HistoryDirection> table{{"edit.undo", HistoryDirection::undo},
                                                                     {"edit.redo", HistoryDirection::redo}};
    return table;
}

const QualificationOperationTable<QualificationTransport::MarkerStagedMode>& QualificationTransport::markerStagedRecipeModes() {
    static const QualificationOperationTable<MarkerStagedMode> table{{"navigate.rename_marker", MarkerStagedMode::rename},
                                                                     {"navigate.delete_marker", MarkerStagedMode::delete_}};
    return table;
}

// false is a real entry here. value() gives a filled optional for transport.stop, so test for
// presence first and then read the flag.
const QualificationOperationTable<bool>& QualificationTransport::motionRecipeFlags() {
    // Pause shares play's flag; the motion recipe and the effect check tell it apart by its id.
    static const QualificationOperationTable<bool> table{
        {"transport.play", true}, {"transport.stop", false}, {"transport.pause", true}};
    return table;
}

const QualificationOperationTable<std::string_view>& QualificationTransport::stripValueRecipeKeys() {
    static const QualificationOperationTable<std::string_view> table{{"mixer.set_volume", "volume"}, {"mixer.set_pan", "pan"}};
    return table;
}

const QualificationOperationTable<std::string_view>& QualificationTransport::trackFlagRecipeKeys() {
    static const QualificationOperationTable<std::string_view> table{
        {"tracks.mute", "isMuted"}, {"tracks.solo", "isSoloed"}, {"tracks.arm", "isArmed"}};
    return table;
}

const QualificationOperationSet& QualificationTransport::trackCreationOperations() {
    static const QualificationOperationSet table{{"tracks.create_audio", member}, {"tracks.create_instrument", member}};
    return table;
}

// These are plain texts, not operations, so the constructor's check does not cover them and a
// misspelling would not stop the process.
const std::vector<std::string_view>& QualificationTransport::unsafeWithheldReasons() {
    static const std::vector<std::string_view> reasons{"fallback_unsafe", "write_attempted_indeterminate", "dialog_input_target"};
    return reasons;
}

} // namespace corvane
