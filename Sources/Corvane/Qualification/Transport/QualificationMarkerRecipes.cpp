// The marker write-and-restore recipes (goto, rename, delete, create) and what they share: the
// marker-list read that waits for names to appear or go, the lookup of a row by name and the cleanup
// that deletes by name. Every marker a cycle makes carries a probe name, a cycle touches only rows
// carrying one of its names, and it refuses to start when such a marker is already there.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <algorithm>

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace marker_recipes {

const std::string kMarkers = "logic://markers";
const std::string& kProbe = QualificationRecipeSupport::probeName;
const std::string kRenamed = "qualification_phase_b_renamed";
// Completes a message that already names the marker found, which is why it begins with a space.
const std::string kLeftover = " is already in the project — an earlier run left it, and this cycle cannot tell its own marker "
                              "from that one";

// The count covers all rows while the names cover only rows with a text name, so a list of three
// rows with one unnamed has a count of 3 and two names.
struct MarkerList {
    std::int64_t count = 0;
    std::vector<std::string> names;
};

/// Anything but an object whose "data" is an array of objects reads as an empty list.
MarkerList parseMarkerList(std::string_view text) {
    MarkerList list;
    auto root = Reading::parseObject(text);
    const json* rows = root ? Reading::array(*root, "data") : nullptr;
    // A single row that is not an object empties the whole list, so a malformed answer reads as
    // count 0 and the recipes' count checks see it.
    if (!rows || !Reading::allObjects(*rows)) return list;
    list.count = std::int64_t(rows->size());
    for (const auto& row : *rows)
        if (auto name = Reading::text(row, "name")) list.names.push_back(*name);
    return list;
}

bool carries(const MarkerList& list, const std::string& name) {
    return std::find(list.names.begin(), list.names.end(), name) != list.names.end();
}

} // namespace marker_recipes

// Refreshes and reads the marker list up to six times until the expectation is met. Running out of
// rounds is not an error: the last reading is returned as it is, so a caller that waited for a
// name must look for it again. Request ids are computed from `firstID`, and `idsUsed` tells the
// caller how far to advance.
QualificationTransport::Result<QualificationTransport::MarkerListReading>
QualificationTransport::readRefreshedMarkers(QualificationSubprocessSession& session, std::int64_t firstID,
                                             const MarkerListExpectation& expectation, const std::string& label) const {
    using namespace marker_recipes;
    MarkerListReading reading;
    for (std::int64_t k = 0; k < 6; ++k) {
        // No wait before the first round, so a list that is already right costs no delay; the five
        // later pauses add up to at most 4 seconds.
        if (k > 0) pause(std::chrono::milliseconds(800));
        // A failed refresh does not stop the round; the list is read anyway and judged by what it
        // holds.
        if (auto refreshed = callTool(firstID + 2 * k, "logic_system", "refresh_cache", json::object(), label + ".refresh",
                                      std::nullopt, session))
            (void)textContent(label + ".refresh", refreshed->content);
        auto contents = readResource(firstID + 2 * k + 1, kMarkers, label, std::nullopt, session);
        if (!contents) return std::unexpected(contents.error());
        if (contents->empty() || contents->front().uri != kMarkers || !contents->front().text)
            return std::unexpected(violation(label + ": missing readback content"));
        reading.text = *contents->front().text;
        const MarkerList list = parseMarkerList(reading.text);
        reading.count = list.count;
        // Two ids per round: starting at 20 and settling in the third round uses 20 to 25, and
        // this holds 6.
        reading.idsUsed = 2 * (k + 1);
        if (expectation.singleRead) break;
        // An empty list of present or absent names is met automatically. The time condition
        // applies only if one was given, and it asks for a different "fetched_at", not a later
        // one.
        const bool settled =
            std::all_of(expectation.present.begin(), expectation.present.end(), [&](const auto& n) { return carries(list, n); }) &&
            std::none_of(expectation.absent.begin(), expectation.absent.end(), [&](const auto& n) { return carries(list, n); }) &&
            (!expectation.fetchedAtOtherThan || MarkerListExpectation::fetchedAtOf(reading.text) != *expectation.fetchedAtOtherThan);
        if (settled) break;
    }
    return reading;
}

// Gives the row's place in "data", which the recipes send as the marker's index. With duplicate
// names the first row wins, and rows that are not objects are skipped but still counted in the
// index. The index is good only for the list it was read from: any later insertion or deletion can
// shift it.
std::optional<std::int64_t> QualificationTransport::markerRowIndex(const std::string& name, std::string_view text) {
    auto root = Reading::parseObject(text);
    const json* rows = root ? Reading::array(*root, "data") : nullptr;
    if (!rows) return std::nullopt;
    for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i].is_object() && Reading::text((*rows)[i], "name") == name) return std::int64_t(i);
    return std::nullopt;
}

// Dumps the value as JSON, so a stamp compares the same way whether it is text or a number. A body
// without the member yields an empty string, which makes two such readings look equally old.
std::string QualificationTransport::MarkerListExpectation::fetchedAtOf(std::string_view body) {
    auto root = Reading::parseObject(body);
    if (!root) return {};
    auto at = root->find("fetched_at");
    return at == root->end() ? std::string() : at->dump();
}

namespace marker_recipes {

/// The positions in "data" of the rows named `name` at `position`.
std::vector<std::int64_t> rowsAt(std::string_view text, const std::string& name, const std::string& position) {
    std::vector<std::int64_t> found;
    auto root = Reading::parseObject(text);
    const json* rows = root ? Reading::array(*root, "data") : nullptr;
    if (!rows) return found;
    for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i].is_object() && Reading::text((*rows)[i], "name") == name &&
            Reading::text((*rows)[i], "position") == position)
            found.push_back(std::int64_t(i));
    return found;
}

} // namespace marker_recipes

// Recognises a marker that the application created under a name of its own choosing. It takes the
// observed name and position from the answer and counts the rows that already matched both
// beforehand, so that the cleanup can later tell an extra row from the user's own.
std::optional<QualificationTransport::AnsweredMarker> QualificationTransport::answeredMarker(std::string_view createAnswer,
                                                                                            std::string_view listBefore) {
    using namespace marker_recipes;
    auto answer = Reading::parseObject(createAnswer);
    if (!answer) return std::nullopt;
    auto name = Reading::text(*answer, "observed_marker_name");
    auto position = Reading::text(*answer, "observed_marker_position");
    // The cycle's own two names are left out because the cleanup already finds those by name;
    // without both a name and a position there is nothing to match on.
    if (!name || name->empty() || !position || position->empty() || *name == kProbe || *name == kRenamed) return std::nullopt;
    return AnsweredMarker{*name, *position, std::int64_t(rowsAt(listBefore, *name, *position).size())};
}

// Best-effort cleanup that deletes at most one marker per pass, because each deletion may shift
// the indices of the rows behind it. Every delete therefore gets its index from a reading of its
// own. It stops as soon as nothing of the cycle's remains, a reading fails or the list does not
// get any newer, and it tells the caller nothing.
void QualificationTransport::deleteMarkersNamed(std::int64_t nextID, QualificationSubprocessSession& session,
                                                const std::vector<std::string>& names, int passes,
                                                const OperationSpec& spec,
                                                const std::vector<AnsweredMarker>& answered) const {
    using namespace marker_recipes;
    // Starts well above the recipe's own ids; from a counter of 50 the first cleanup request is
    // 950.
    std::int64_t id = nextID + 900;
    // The row a delete named came from a reading; the next delete waits for a newer one, since the
    // cache can hand back the list it had before the delete, whose index would now name a user's marker.
    std::optional<std::string> actedOn;
    for (int pass = 0; pass < passes; ++pass) {
        // The first pass has acted on nothing yet and takes a single reading; later passes wait
        // for a list with another stamp than the one last acted on.
        auto expectation = actedOn ? MarkerListExpectation::newerThan(*actedOn) : MarkerListExpectation::single();
        auto reading = readRefreshedMarkers(session, id, expectation, "phase_b.cleanup_readback");
        if (!reading) return;
        id += reading->idsUsed;
        // The read returns its last list even if no newer one arrived, so the stamp is compared
        // again here. Without this, a second delete could use an index from before the first one.
        if (actedOn && MarkerListExpectation::fetchedAtOf(reading->text) == *actedOn) return;
        actedOn = MarkerListExpectation::fetchedAtOf(reading->text);
        std::optional<std::int64_t> row;
        // The first listed name that has a row wins, and the rest wait for a later pass. The
        // assignment inside the condition is intended: it leaves `row` set when the loop breaks.
        for (const auto& name : names)
            if ((row = markerRowIndex(name, reading->text))) break;
        // A marker the application named itself is the cycle's only while the list holds more rows of
        // that name and position than before the create; the last of them goes.
        for (const auto& marker : answered) {
            // Probe names come first, and one chosen row ends the search, since only one delete
            // may follow each reading.
            if (row) break;
            auto rows = rowsAt(reading->text, marker.name, marker.position);
            // If one row matched before the create and two match now, the second is deleted. On
            // the next reading one row is left, which is not more than one, so the user's marker
            // stays.
            if (std::int64_t(rows.size()) > marker.rowsBefore) row = rows.back();
        }
        if (!row) return;
        // The result does not steer the loop: whether the delete worked shows in the next, newer
        // reading.
        if (auto deleted = callTool(id++, std::string(rawValue(spec.tool)), "delete_marker", json{{"index", *row}},
                                    "phase_b.cleanup", std::nullopt, session))
            (void)textContent("phase_b.cleanup", deleted->content);
    }
}

// Cleanup for a caller with a single probe name and no markers the application named itself.
void QualificationTransport::removeProbeMarkers(std::int64_t nextID, QualificationSubprocessSession& session,
                                                const std::string& name, const OperationSpec& spec) const {
    deleteMarkersNamed(nextID, session, {name}, 6, spec);
}

namespace marker_recipes {

/// The request counter and the calls every marker recipe makes through it.
struct MarkerCycle {
    const QualificationTransport& transport;
    QualificationSubprocessSession& session;
    const OperationSpec& spec;
    std::int64_t counter;

    // The id is used up even when the call fails. `isError` is written as soon as a result
    // arrives, before its text is examined; if the call itself fails, the caller's value stays as
    // it was.
    QualificationTransport::Result<std::string> call(const std::string& command, const json& params, const std::string& label,
                                                     std::optional<double> timeout, std::optional<bool>* isError = nullptr) {
        auto result = transport.callTool(counter++, std::string(rawValue(spec.tool)), command, params, label, timeout, session);
        if (!result) return std::unexpected(result.error());
        if (isError) *isError = result->isError;
        return QualificationTransport::textContent(label, result->content);
    }
    QualificationTransport::Result<QualificationTransport::MarkerListReading>
    markers(const QualificationTransport::MarkerListExpectation& expectation, const std::string& label) {
        auto reading = transport.readRefreshedMarkers(session, counter, expectation, label);
        // Advances by what the reading really used, which depends on how many rounds it took to
        // settle.
        if (reading) counter += reading->idsUsed;
        return reading;
    }
    struct BarReading {
        std::int64_t bar = 0;
        std::string text;
    };
    // Returns the bar together with the raw state text, because the recipes compare the number and
    // record the text. The two ids are counted before the bar is parsed, so an unreadable bar does
    // not cause them to be used again.
    QualificationTransport::Result<BarReading> bar(const std::string& label) {
        auto text = transport.readRefreshedTransportState(session, counter, label);
        if (!text) return std::unexpected(text.error());
        counter += 2;
        auto bar = QualificationTransport::readTransportBar(*text, label);
        if (!bar) return std::unexpected(bar.error());
        return BarReading{*bar, std::move(*text)};
    }
};

} // namespace marker_recipes

// Proves a jump to a marker by the playhead's bar. It parks the playhead three bars away, drops
// the probe marker there, returns to the starting bar, jumps by the marker's name and goes back.
// Failures before the marker is created return directly; once the create has been accepted, the
// steps run in a lambda so that one cleanup follows them on success and failure alike.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runGotoMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                            const OperationSpec& spec) const {
    using namespace marker_recipes;
    const std::string operation(rawValue(spec.id));
    MarkerCycle cycle{*this, session, spec, firstID};

    auto start = cycle.bar("phase_b.stage_precondition");
    if (!start) return std::unexpected(start.error());
    // Moves back three bars when there is room and forward otherwise: a start at bar 5 parks at 2,
    // bar 12 at 9, bar 4 at 7 and bar 1 at 4. The distance makes arrival at the marker
    // distinguishable from not having moved.
    const std::int64_t park = start->bar >= 5 ? start->bar - 3 : start->bar + 3;
    auto leftover = cycle.markers(MarkerListExpectation::single(), "phase_b.stage_precondition");
    if (!leftover) return std::unexpected(leftover.error());
    // A marker with this name from before would make the jump ambiguous, and the cleanup, which
    // goes by name, would delete it.
    if (markerRowIndex(kProbe, leftover->text))
        return std::unexpected(violation("phase_b.stage_precondition: a marker named " + kProbe + kLeftover));
    auto parking = cycle.call("goto_bar", json{{"bar", park}}, "phase_b.stage", std::nullopt);
    if (!parking) return std::unexpected(parking.error());
    // The reply to goto_bar is not judged by its text; the bar read back afterwards decides
    // whether parking worked.
    auto parked = cycle.bar("phase_b.stage");
    if (!parked) return std::unexpected(parked.error());
    if (parked->bar != park)
        return std::unexpected(violation("phase_b.stage: could not park the playhead at bar " + std::to_string(park) +
                                         ", so a marker dropped here would not be where this cycle thinks it is"));
    auto created = cycle.call("create_marker", json{{"name", kProbe}}, "phase_b.stage", std::nullopt);
    if (!created) return std::unexpected(created.error());
    if (responseReportsFailure(*created))
        return std::unexpected(violation("phase_b.stage: create_marker refused, so there is nothing for " + operation +
                                         " to navigate to: " + first220(*created)));
    std::vector<AnsweredMarker> answered;
    // The list read before the create serves as the baseline, so that a marker the application
    // named differently can still be told from those already there.
    if (auto marker = answeredMarker(*created, leftover->text)) answered.push_back(*marker);

    // From here the probe marker may be in the project: every way out deletes it.
    auto steps = [&]() -> Result<RecipeOutcome> {
        auto staged = cycle.markers(MarkerListExpectation::names({kProbe}, {}), "phase_b.stage_readback");
        if (!staged) return std::unexpected(staged.error());
        // The waiting read also returns when its rounds run out, so the marker has to be looked up
        // again.
        if (!markerRowIndex(kProbe, staged->text))
            return std::unexpected(violation("phase_b.stage_readback: " + kProbe + " never appeared in the marker list"));
        auto returned = cycle.call("goto_bar", json{{"bar", start->bar}}, "phase_b.stage_return", std::nullopt);
        if (!returned) return std::unexpected(returned.error());
        auto pre = cycle.bar("phase_b.pre_state");
        if (!pre) return std::unexpected(pre.error());
        // If the return did not leave the marker's bar, a jump that does nothing would look like a
        // success.
        if (pre->bar == park)
            return std::unexpected(violation("phase_b.pre_state: the playhead is already at the marker's bar " +
                                             std::to_string(park) + ", so arriving there would prove nothing"));
        // The marker is addressed by name here, while the rename and delete steps elsewhere use
        // its index.
        auto mutation = cycle.call(spec.command, json{{"name", kProbe}}, "phase_b.mutation", writeTimeout(spec));
        if (!mutation) return std::unexpected(mutation.error());
        if (responseReportsFailure(*mutation))
            return std::unexpected(
                violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));
        auto readback = cycle.bar("phase_b.readback");
        if (!readback) return std::unexpected(readback.error());
        // The operation must land on the bar where the marker was dropped; an accepted request
        // alone is not proof.
        if (readback->bar != park)
            return std::unexpected(violation("phase_b.readback: playhead is at bar " + std::to_string(readback->bar) +
                                             ", expected the marker's bar " + std::to_string(park)));
        // The restore aims at the bar read just before the jump, so the last reading is compared
        // with the recorded pre-state.
        auto restore = cycle.call("goto_bar", json{{"bar", pre->bar}}, "phase_b.restore", std::nullopt);
        if (!restore) return std::unexpected(restore.error());
        if (responseReportsFailure(*restore))
            return std::unexpected(violation("phase_b.restore: goto_bar refused the restore: " + first220(*restore)));
        auto back = cycle.bar("phase_b.restore_readback");
        if (!back) return std::unexpected(back.error());
        if (back->bar != pre->bar)
            return std::unexpected(violation("phase_b.restore_readback: playhead is at bar " + std::to_string(back->bar) +
                                             ", expected " + std::to_string(pre->bar)));
        return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt},
                             cycle.counter};
    };
    auto outcome = steps();
    // Runs whatever the steps returned, since a successful jump leaves the probe marker in place
    // too. It does not change the outcome.
    deleteMarkersNamed(cycle.counter, session, {kProbe}, 6, spec, answered);
    return outcome;
}

// Exercises rename or delete on a marker the cycle created itself. Both modes follow one path:
// create the probe, find its index, apply the operation, check names and count, undo the effect
// and check again. A rename is undone by a second rename, a delete by creating the marker again,
// so either way a successful cycle ends with a probe marker that the final cleanup must remove.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runStagedMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& spec, MarkerStagedMode mode) const {
    using namespace marker_recipes;
    const std::string operation(rawValue(spec.id));
    MarkerCycle cycle{*this, session, spec, firstID};

    auto leftover = cycle.markers(MarkerListExpectation::single(), "phase_b.stage_precondition");
    if (!leftover) return std::unexpected(leftover.error());
    // Both names are checked, whatever the mode, because the cleanup at the end deletes by both; a
    // marker of either name from before would be lost.
    for (const auto& name : {kProbe, kRenamed})
        if (markerRowIndex(name, leftover->text))
            return std::unexpected(violation("phase_b.stage_precondition: a marker named " + name + kLeftover));
    auto created = cycle.call("create_marker", json{{"name", kProbe}}, "phase_b.stage", std::nullopt);
    if (!created) return std::unexpected(created.error());
    if (responseReportsFailure(*created))
        return std::unexpected(violation("phase_b.stage: create_marker refused, so there is nothing to exercise " + operation +
                                         " against: " + first220(*created)));
    std::vector<AnsweredMarker> answered;
    if (auto marker = answeredMarker(*created, leftover->text)) answered.push_back(*marker);

    auto steps = [&]() -> Result<RecipeOutcome> {
        // This reading is both the recorded pre-state and the source of the index, so the
        // operation acts on the very list the record shows.
        auto pre = cycle.markers(MarkerListExpectation::names({kProbe}, {}), "phase_b.pre_state");
        if (!pre) return std::unexpected(pre.error());
        auto target = markerRowIndex(kProbe, pre->text);
        if (!target)
            return std::unexpected(violation("phase_b.pre_state: the staged marker " + kProbe +
                                             " is not in the list, so the cycle has no target it can name"));
        json params{{"index", *target}};
        // Delete needs only the index; rename also carries the new name.
        if (mode == MarkerStagedMode::rename) params["name"] = kRenamed;
        auto mutation = cycle.call(spec.command, params, "phase_b.mutation", writeTimeout(spec));
        if (!mutation) return std::unexpected(mutation.error());
        if (responseReportsFailure(*mutation))
            return std::unexpected(
                violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

        const bool renaming = mode == MarkerStagedMode::rename;
        // Rename waits for the new name to appear and the old one to go, delete only for the old
        // one to go.
        auto readback = cycle.markers(renaming ? MarkerListExpectation::names({kRenamed}, {kProbe})
                                               : MarkerListExpectation::names({}, {kProbe}),
                                      "phase_b.readback");
        if (!readback) return std::unexpected(readback.error());
        const MarkerList after = parseMarkerList(readback->text);
        std::string restoreCommand;
        json restoreParams;
        if (!renaming) {
            // Name and count are both needed. With 4 markers before, 3 must remain and none may be
            // the probe: a count of 3 with the probe still listed means another marker went, and a
            // missing probe at a count of 2 means more than one did.
            if (readback->count != pre->count - 1 || carries(after, kProbe))
                return std::unexpected(violation("phase_b.readback: after delete_marker " + kProbe + " must be absent at a count of " +
                                                 std::to_string(pre->count - 1) + "; the list reports " +
                                                 std::to_string(readback->count)));
            restoreCommand = "create_marker";
            restoreParams = {{"name", kProbe}};
        } else {
            // A rename must not add or remove rows, so an unchanged count is required as well as
            // the exchange of names.
            if (readback->count != pre->count || carries(after, kProbe) || !carries(after, kRenamed))
                return std::unexpected(violation("phase_b.readback: after rename_marker the list must carry " + kRenamed +
                                                 " and not qualification_phase_b_probe, at an unchanged count of " +
                                                 std::to_string(pre->count) + "; it reports " + std::to_string(readback->count)));
            // The index is looked up anew because the one used for the rename belongs to the
            // earlier list.
            auto renamed = markerRowIndex(kRenamed, readback->text);
            if (!renamed)
                return std::unexpected(violation("phase_b.readback: " + kRenamed +
                                                 " is not in the list, so the restore has no target it can name"));
            restoreCommand = spec.command;
            restoreParams = {{"index", *renamed}, {"name", kProbe}};
        }

        auto restore = cycle.call(restoreCommand, restoreParams, "phase_b.restore", std::nullopt);
        if (!restore) return std::unexpected(restore.error());
        // Recreating the marker may again produce one under the application's own name. It is
        // noted before the refusal check, so that a refused restore still leaves the cleanup
        // something to go by, and the baseline is the list read after the delete.
        if (!renaming)
            if (auto marker = answeredMarker(*restore, readback->text)) answered.push_back(*marker);
        if (responseReportsFailure(*restore))
            return std::unexpected(
                violation("phase_b.restore: " + restoreCommand + " refused the restore: " + first220(*restore)));
        auto back = cycle.markers(MarkerListExpectation::names({kProbe}, {kRenamed}), "phase_b.restore_readback");
        if (!back) return std::unexpected(back.error());
        const MarkerList restored = parseMarkerList(back->text);
        // The list must match the pre-state in number and carry the probe name again, with the
        // renamed one gone.
        if (back->count != pre->count || !carries(restored, kProbe) || carries(restored, kRenamed))
            return std::unexpected(violation("phase_b.restore_readback: the list must be back to " + std::to_string(pre->count) +
                                             " rows carrying qualification_phase_b_probe and not qualification_phase_b_renamed; "
                                             "it reports " +
                                             std::to_string(back->count)));
        return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt},
                             cycle.counter};
    };
    auto outcome = steps();
    // Covers both names, because a failure halfway through a rename can leave the marker under
    // either of them.
    deleteMarkersNamed(cycle.counter, session, {kProbe, kRenamed}, 6, spec, answered);
    return outcome;
}

// Here the operation itself creates the marker, so no staging is needed and its restore is the
// delete. The marker list before the create is both the recorded pre-state and the baseline for
// the counts.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runCreateMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& spec) const {
    using namespace marker_recipes;
    const std::string operation(rawValue(spec.id));
    MarkerCycle cycle{*this, session, spec, firstID};

    auto pre = cycle.markers(MarkerListExpectation::single(), "phase_b.pre_state");
    if (!pre) return std::unexpected(pre.error());
    // A probe marker already present would make the new one impossible to tell apart, and the
    // restore might delete the older one.
    if (markerRowIndex(kProbe, pre->text))
        return std::unexpected(violation("phase_b.pre_state: a marker named " + kProbe + kLeftover));
    auto mutation = cycle.call(spec.command, json{{"name", kProbe}}, "phase_b.mutation", writeTimeout(spec));
    if (!mutation) return std::unexpected(mutation.error());
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));
    std::vector<AnsweredMarker> answered;
    if (auto marker = answeredMarker(*mutation, pre->text)) answered.push_back(*marker);

    auto steps = [&]() -> Result<RecipeOutcome> {
        auto readback = cycle.markers(MarkerListExpectation::names({kProbe}, {}), "phase_b.readback");
        if (!readback) return std::unexpected(readback.error());
        // Exactly one row must have been added: a list of 3 has to become 4. Any other number
        // fails the step and leaves the rest to the cleanup.
        if (readback->count != pre->count + 1)
            return std::unexpected(violation("phase_b.readback: marker count is " + std::to_string(readback->count) +
                                             ", expected " + std::to_string(pre->count + 1)));
        // The index to delete comes from the list that has just proved the creation, not from the
        // create's reply.
        auto row = markerRowIndex(kProbe, readback->text);
        if (!row)
            return std::unexpected(violation("phase_b.readback: the marker count rose but no row carries " + kProbe +
                                             " — the cycle cannot identify what it created and will not delete by guess"));
        // Here the tool result's error flag, not the text, says whether the delete was refused.
        std::optional<bool> isError;
        auto restore = cycle.call("delete_marker", json{{"index", *row}}, "phase_b.restore", std::nullopt, &isError);
        if (!restore) return std::unexpected(restore.error());
        if (isError == true)
            return std::unexpected(violation("phase_b.restore: delete_marker refused — the probe marker is still in the project"));
        // Waits for the probe name to disappear, then checks name and count below, because the
        // wait can also end without the name having gone.
        auto back = cycle.markers(MarkerListExpectation::names({}, {kProbe}), "phase_b.restore_readback");
        if (!back) return std::unexpected(back.error());
        if (back->count != pre->count || carries(parseMarkerList(back->text), kProbe))
            return std::unexpected(violation("phase_b.restore_readback: marker count is " + std::to_string(back->count) +
                                             ", expected " + std::to_string(pre->count) + ", and " + kProbe +
                                             " must be absent — a balanced count is not proof the right marker went"));
        return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt},
                             cycle.counter};
    };
    auto outcome = steps();
    // Needed only after a failure: on success the restore has already deleted the marker and the
    // last reading has shown it gone. The original error is returned either way.
    if (!outcome) deleteMarkersNamed(cycle.counter, session, {kProbe}, 4, spec, answered);
    return outcome;
}

} // namespace corvane
