// The write-and-restore recipes on rows of logic://tracks: the selection moved between the first
// two rows and back, a volume or pan nudged on the first track (addressed by its reference, never by
// index, and put back by a compensating write whenever a step fails after the write), and a mute,
// solo or arm flag flipped and back (arm only on a selection the cycle owns, given back afterwards).

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::firstCharacters;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace track_row_recipes {

const std::string kTracks = "logic://tracks";

std::string number(double value) { return BoundedProcessRunner::shortestDecimal(value); }
std::string truth(bool value) { return value ? "true" : "false"; }

} // namespace track_row_recipes

// Operations whose write needs track 0 to be the sole selected row; tracks.arm is the one entry.
// An operation added here takes the select, confirm and give-back steps of runTrackFlagRecipe,
// which shifts its later request ids by two or five.
const QualificationOperationSet& QualificationTransport::selectionPreconditionOperations() {
    static const QualificationOperationSet table{{"tracks.arm", QualificationTableMember{}}};
    return table;
}

// Reads one boolean field of one row, rereading while it differs from the expected value. There
// are at most six reads, 800 ms apart, so a change that shows up late gets four seconds of pauses.
// Running out of reads is not an error: the last value is returned as seen, and the caller must
// compare it. Without an expected value the first reading is returned.
QualificationTransport::Result<QualificationTransport::TrackFlagReading>
QualificationTransport::readRefreshedTrackFlag(QualificationSubprocessSession& session, std::int64_t firstID, std::int64_t row,
                                               const std::string& field, const std::string& label,
                                               std::optional<bool> expected) const {
    using namespace track_row_recipes;
    for (std::int64_t k = 0;; ++k) {
        if (k > 0) pause(std::chrono::milliseconds(800));
        // Two request ids are set aside for each refreshed read, so three reads from 20 use 20 to
        // 25. The total goes back as idsUsed, and callers add it to find their next id.
        auto text = readRefreshed(session, firstID + 2 * k, kTracks, label);
        if (!text) return std::unexpected(text.error());
        const json root = json::parse(*text, nullptr, false);
        if (root.is_discarded()) return std::unexpected(violation(label + ": logic://tracks is not JSON"));
        std::optional<bool> value;
        if (auto found = root.is_object() ? dataRow(root, row) : std::nullopt) value = Reading::boolean(*found, field);
        // An absent row or field ends the reading at once; only a value that is present but not
        // the expected one earns another try.
        if (!value)
            return std::unexpected(
                violation(label + ": logic://tracks did not report " + field + " for track " + std::to_string(row)));
        if (!expected || *value == *expected || k == 5) return TrackFlagReading{*value, std::move(*text), 2 * (k + 1)};
    }
}

// Reads a number together with the row's track_ref, with no rereads. Both come from the same
// document, so the reference belongs to the track whose value was read. Callers set aside two ids
// for it.
QualificationTransport::Result<QualificationTransport::TrackValueReading>
QualificationTransport::readRefreshedTrackValue(QualificationSubprocessSession& session, std::int64_t firstID, std::int64_t row,
                                                const std::string& field, const std::string& label) const {
    using namespace track_row_recipes;
    auto text = readRefreshed(session, firstID, kTracks, label);
    if (!text) return std::unexpected(text.error());
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://tracks is not JSON"));
    auto found = root.is_object() ? dataRow(root, row) : std::nullopt;
    std::optional<double> value = found ? Reading::number(*found, field) : std::nullopt;
    if (!value)
        return std::unexpected(violation(label + ": logic://tracks did not report " + field + " for track " + std::to_string(row)));
    // A value was read, so found holds a row here and can be dereferenced. An empty reference is
    // refused like a missing one, because later writes are addressed by it.
    auto ref = Reading::text(*found, "track_ref");
    if (!ref || ref->empty())
        return std::unexpected(violation(label + ": logic://tracks row " + std::to_string(row) +
                                         " carries no track_ref, so this cycle has no identity to address. It does NOT fall "
                                         "back to the bare index: the index is what the identity exists to replace."));
    return TrackValueReading{*value, std::move(*text), *ref};
}

// Finds the row that holds the selection. The index is filled only when exactly one row reports
// isSelected as true; with none or several it stays empty, which is not an error. A row without
// the field counts as not selected.
QualificationTransport::Result<QualificationTransport::SelectedRowReading>
QualificationTransport::readSelectedTrackRow(QualificationSubprocessSession& session, std::int64_t firstID,
                                             const std::string& label) const {
    using namespace track_row_recipes;
    auto text = readRefreshed(session, firstID, kTracks, label);
    if (!text) return std::unexpected(text.error());
    const json root = json::parse(*text, nullptr, false);
    if (root.is_discarded()) return std::unexpected(violation(label + ": logic://tracks is not JSON"));
    const json* rows = root.is_object() ? Reading::array(root, "data") : nullptr;
    if (!rows || !Reading::allObjects(*rows)) return std::unexpected(violation(label + ": logic://tracks did not report any rows"));
    std::vector<std::int64_t> selected;
    for (std::size_t i = 0; i < rows->size(); ++i)
        if (Reading::boolean((*rows)[i], "isSelected") == true) selected.push_back(std::int64_t(i));
    SelectedRowReading reading;
    // Rows reading false, true, false give index 1, while true, true gives an empty index.
    if (selected.size() == 1) reading.index = selected.front();
    return reading;
}

// Writes the old value back by reference, then rereads the row to say what became of it. It
// returns words and not an error, because the caller appends them to the failure that led here.
// LANDED is claimed only when the row still holds the same reference and the value matches
// exactly.
std::string QualificationTransport::compensateTrackValue(QualificationSubprocessSession& session, const OperationSpec& spec,
                                                         const std::string& field, std::int64_t row, const std::string& trackRef,
                                                         double value, std::int64_t& counter) const {
    using namespace track_row_recipes;
    const std::int64_t c = counter;
    // Advanced before the call so that the early returns count the id as spent: a start at 40
    // leaves 41 after a refusal and 43 once the confirming read begins.
    counter = c + 1;
    auto sent = callTool(c, std::string(rawValue(spec.tool)), spec.command, json{{"target_ref", trackRef}, {field, value}},
                         "phase_b.compensate", writeTimeout(spec), session);
    Result<std::string> answer =
        sent ? textContent("phase_b.compensate", sent->content) : Result<std::string>(std::unexpected(sent.error()));
    if (!answer) return "THREW, " + field + " may still be moved: " + answer.error().description();
    if (responseReportsFailure(*answer)) return "REFUSED, " + field + " may still be moved: " + firstCharacters(*answer, 200);
    counter = c + 3;
    auto reread = readRefreshedTrackValue(session, c + 1, row, field, "phase_b.compensate_readback");
    if (!reread)
        return "sent, but the confirming read failed, so whether " + field + " came back is unknown: " +
               reread.error().description();
    // The write went by reference but the reread goes by row, so after a reorder it could show
    // another track's value; references are therefore compared before values.
    if (reread->trackRef != trackRef)
        return "sent and re-read, but row " + std::to_string(row) + " now holds " + reread->trackRef + " rather than " + trackRef +
               ", so this reading does not describe the track that was moved";
    if (reread->value != value) return "SENT BUT NOT LANDED, " + field + " re-read at " + number(reread->value) + ", wanted " + number(value);
    return "LANDED, " + field + " re-read at " + number(value);
}

QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runSelectionRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec) const {
    using namespace track_row_recipes;
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    auto pre = readRefreshedTrackFlag(session, n, 0, "isSelected", "phase_b.pre_state", std::nullopt);
    if (!pre) return std::unexpected(pre.error());
    // With row 0 selected the target is 1 and the original 0, otherwise the other way round;
    // asking for row 0 while it is already selected would show no change.
    const std::int64_t target = pre->value ? 1 : 0;
    const std::int64_t original = 1 - target;

    auto call = [&](std::int64_t id, std::int64_t index, const std::string& label) -> Result<std::string> {
        auto result = callTool(id, tool, spec.command, json{{"index", index}}, label, writeTimeout(spec), session);
        if (!result) return std::unexpected(result.error());
        return textContent(label, result->content);
    };
    auto mutation = call(n + 2, target, "phase_b.mutation");
    if (!mutation) return std::unexpected(mutation.error());
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    std::int64_t id = n + 3;
    auto moved = readRefreshedTrackFlag(session, id, target, "isSelected", "phase_b.readback", true);
    if (!moved) return std::unexpected(moved.error());
    id += moved->idsUsed;
    // The target alone is not enough: if the selection were extended to both rows it would read
    // true as well, so the other row must also read false.
    auto left = readRefreshedTrackFlag(session, id, original, "isSelected", "phase_b.readback_other", false);
    if (!left) return std::unexpected(left.error());
    id += left->idsUsed;
    if (!moved->value || left->value)
        return std::unexpected(violation("phase_b.readback: selection did not MOVE — target " + truth(moved->value) +
                                         ", original " + truth(left->value)));

    // The restore's answer is kept, not judged: the read after it decides.
    auto restore = call(id++, original, "phase_b.restore");
    if (!restore) return std::unexpected(restore.error());
    auto back = readRefreshedTrackFlag(session, id, original, "isSelected", "phase_b.restore_readback", true);
    if (!back) return std::unexpected(back.error());
    id += back->idsUsed;
    if (!back->value) return std::unexpected(violation("phase_b.restore_readback: original row did not regain the selection"));
    return RecipeOutcome{{operation, pre->text, *mutation, moved->text, *restore, back->text, std::nullopt, std::nullopt}, id};
}

// Nudges one numeric field of row 0 and puts it back on a fixed id plan: the reads at n, n + 3 and
// n + 6 take two ids each, the writes take n + 2 and n + 5, and the outcome gives n + 8. A failure
// after the first write compensates from the next id in that plan, and the cycle stays a failure
// even when the compensation lands.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runTrackValueRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec,
                                            const std::string& field) const {
    using namespace track_row_recipes;
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    auto pre = readRefreshedTrackValue(session, n, 0, field, "phase_b.pre_state");
    if (!pre) return std::unexpected(pre.error());
    const double v = pre->value;
    const std::string& ref = pre->trackRef;
    // Stepping down from above 0.5 and up otherwise keeps a value within 0 to 1 inside that range:
    // 0.9 gives about 0.8, 0.5 gives 0.6 and 0 gives 0.1. A value of -1 becomes -0.9.
    const double probe = v > 0.5 ? v - 0.1 : v + 0.1;

    // After the write, every failure first puts the value back by reference and says how that went.
    auto compensated = [&](std::int64_t id, const std::string& message) -> Result<RecipeOutcome> {
        std::int64_t counter = id;
        return std::unexpected(
            violation(message + " | compensating restore: " + compensateTrackValue(session, spec, field, 0, ref, v, counter)));
    };
    auto write = [&](std::int64_t id, double value, const std::string& label) -> Result<std::string> {
        auto result = callTool(id, tool, spec.command, json{{"target_ref", ref}, {field, value}}, label, writeTimeout(spec), session);
        if (!result) return std::unexpected(result.error());
        return textContent(label, result->content);
    };

    auto mutation = write(n + 2, probe, "phase_b.mutation");
    // A timeout or an unreadable reply does not prove that nothing was written, so this path
    // compensates too.
    if (!mutation) return compensated(n + 3, mutation.error().description());
    if (responseReportsFailure(*mutation)) {
        const std::string message = "phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation);
        // Only a refusal that says no write was attempted is sure to have left the value alone.
        if (writeAttemptedIsFalse(*mutation)) return std::unexpected(violation(message));
        return compensated(n + 3, message);
    }

    auto readback = readRefreshedTrackValue(session, n + 3, 0, field, "phase_b.readback");
    if (!readback) return compensated(n + 5, readback.error().description());
    // Checked before the value: with another track in row 0, its number says nothing about the one
    // that was nudged.
    if (readback->trackRef != ref)
        return compensated(n + 5, "phase_b.readback: row 0 changed identity mid-cycle — pre " + ref + ", now " + readback->trackRef);
    // Any change from v passes, not just the exact probe, so a value rounded to a nearby step
    // still counts as moved.
    if (readback->value == v) return compensated(n + 5, "phase_b.readback: " + field + " did not move from " + number(v));

    auto restore = write(n + 5, v, "phase_b.restore");
    if (!restore) return compensated(n + 6, restore.error().description());
    if (responseReportsFailure(*restore))
        return compensated(n + 6, "phase_b.restore: " + operation + " refused the restore: " + first220(*restore));

    auto back = readRefreshedTrackValue(session, n + 6, 0, field, "phase_b.restore_readback");
    if (!back) return compensated(n + 8, back.error().description());
    if (back->trackRef != ref)
        return compensated(n + 8, "phase_b.restore_readback: row 0 changed identity — pre " + ref + ", now " + back->trackRef);
    // This comparison is exact: v must come back as the very double that was first read.
    if (back->value != v)
        return compensated(n + 8, "phase_b.restore_readback: " + field + " not restored — observed " + number(back->value) +
                                      ", expected " + number(v) + "; the restore answered: " + firstCharacters(*restore, 300));
    return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt}, n + 8};
}

// Flips a boolean on row 0 and back, securing the selection first when the operation calls for it.
// The flip's own ids start at b: n without the precondition, n + 2 when track 0 is already the
// sole selection, n + 5 when it had to be selected. With b = 105 and single reads, the mutation is
// 107, the restore 110 and the next id 113, which puts the selection give-back at 913.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runTrackFlagRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec,
                                           const std::string& field) const {
    using namespace track_row_recipes;
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    std::int64_t b = n;
    std::optional<std::int64_t> owedSelection;
    if (selectionPreconditionOperations().contains(spec.id)) {
        auto s0 = readSelectedTrackRow(session, n, "phase_b.selection_precondition");
        if (!s0) return std::unexpected(s0.error());
        b = n + 2;
        if (s0->index != std::optional<std::int64_t>(0)) {
            auto selected = callTool(n + 2, tool, "select", json{{"index", 0}}, "phase_b.selection_precondition",
                                     writeTimeout(spec), session);
            if (!selected) return std::unexpected(selected.error());
            // The reply only needs to carry text; whether the select took effect is decided by the
            // read after it.
            if (auto text = textContent("phase_b.selection_precondition", selected->content); !text)
                return std::unexpected(text.error());
            auto s1 = readSelectedTrackRow(session, n + 3, "phase_b.selection_precondition_readback");
            if (!s1) return std::unexpected(s1.error());
            if (s1->index != std::optional<std::int64_t>(0))
                return std::unexpected(violation("phase_b.selection_precondition: track 0 is not the selected row (" +
                                                 (s1->index ? std::to_string(*s1->index) : std::string("none")) + "), and " +
                                                 operation + " refuses to write onto a selection it does not own"));
            // Stays empty when no single row was selected before, and then nothing is given back
            // at the end.
            owedSelection = s0->index;
            b = n + 5;
        }
    }
    // The selection goes back 800 above the ids in use when the cycle ends, failed or not.
    auto giveBackSelection = [&](std::int64_t id) {
        // The result is dropped so that a failed give-back does not replace the outcome of the
        // cycle. With no timeout given, the session's request timeout applies.
        if (owedSelection)
            (void)callTool(id, tool, "select", json{{"index", *owedSelection}}, "phase_b.selection_restore", std::nullopt, session);
    };
    auto fail = [&](std::int64_t selectionID, QualificationTransportError error) -> Result<RecipeOutcome> {
        giveBackSelection(selectionID);
        return std::unexpected(std::move(error));
    };
    auto write = [&](std::int64_t id, bool enabled, const std::string& label) -> Result<std::string> {
        auto result = callTool(id, tool, spec.command, json{{"index", 0}, {"enabled", enabled}}, label, writeTimeout(spec), session);
        if (!result) return std::unexpected(result.error());
        return textContent(label, result->content);
    };

    auto pre = readRefreshedTrackFlag(session, b, 0, field, "phase_b.pre_state", std::nullopt);
    if (!pre) return fail(b + 800, pre.error());
    const bool f0 = pre->value;
    const std::int64_t mutationID = b + 2;
    auto mutation = write(mutationID, !f0, "phase_b.mutation");
    // 801 past the mutation is 800 past b + 3, the id that would have come next.
    if (!mutation) return fail(mutationID + 801, mutation.error());
    if (responseReportsFailure(*mutation))
        return fail(mutationID + 801,
                    violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto readback = readRefreshedTrackFlag(session, b + 3, 0, field, "phase_b.readback", !f0);
    // A failed read does not tell how many ids it took, so the give-back is placed from the
    // mutation id.
    if (!readback) return fail(mutationID + 801, readback.error());
    const std::int64_t restoreID = b + 3 + readback->idsUsed;
    if (readback->value == f0)
        return fail(restoreID + 800, violation("phase_b.readback: " + field + " did not move — observed " + truth(readback->value) +
                                               ", expected " + truth(!f0) + "; the operation answered: " +
                                               firstCharacters(*mutation, 300)));

    auto restore = write(restoreID, f0, "phase_b.restore");
    if (!restore) return fail(restoreID + 801, restore.error());
    if (responseReportsFailure(*restore))
        return fail(restoreID + 801, violation("phase_b.restore: " + operation + " refused the restore: " + first220(*restore)));

    auto back = readRefreshedTrackFlag(session, restoreID + 1, 0, field, "phase_b.restore_readback", f0);
    if (!back) return fail(restoreID + 801, back.error());
    // Reported as the next id without counting the give-back 800 above; sendRequest steps over
    // that one if the counter ever gets there.
    const std::int64_t next = restoreID + 1 + back->idsUsed;
    if (back->value != f0)
        return fail(next + 800, violation("phase_b.restore_readback: " + field + " not restored — observed " + truth(back->value) +
                                          ", expected " + truth(f0) + "; the restore answered: " + firstCharacters(*restore, 300)));
    giveBackSelection(next + 800);
    return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt}, next};
}

} // namespace corvane
