// The undo and redo write-and-restore recipe. A history step can only be proved on an edit this
// cycle made itself, so it stages one (the first track renamed to the probe name; for redo undone at
// once), moves the history by the operation, proves the step by the track's name, moves it back and
// finally gives the track its own name again. A track that changed identity stops every write.

#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

namespace corvane {

using json = nlohmann::json;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace history_recipe {

// Binding a reference does not read the string during static initialisation, so it does not matter
// which source file is initialised first.
const std::string& kProbeName = QualificationRecipeSupport::probeName;

} // namespace history_recipe

// Gives the track its own name back in at most four passes and reports nothing to the caller. Each
// pass reads first and renames only if the same track still carries the probe name, so the next
// pass's reading also confirms the previous rename and ends the loop once it has taken hold.
void QualificationTransport::restoreProbeTrackName(bool enabled, bool withheld, std::int64_t counter,
                                                   QualificationSubprocessSession& session, std::int64_t index,
                                                   const std::string& ownName, const std::string& trackRef,
                                                   const std::string& probeName) const {
    if (!enabled || withheld) return;
    // The offset keeps these ids apart from the recipe's own. With a counter of 40, the first
    // reading uses 940 and 941, the rename 942, and the next pass starts at 943.
    std::int64_t id = counter + 900;
    for (int pass = 0; pass < 4; ++pass) {
        auto reading = readRefreshedTrack(session, id, index, "name", "phase_b.cleanup_readback");
        id += 2;
        // Only the probe name on the same track is this cycle's to take back.
        if (!reading || reading->trackRef != trackRef || reading->value != probeName) return;
        // The rename addresses the track by its reference, not its index, so a reordering after
        // the reading cannot redirect it. A failed rename is not handled here; the next pass
        // simply tries again.
        if (auto renamed = callTool(id++, "logic_tracks", "rename", json{{"target_ref", trackRef}, {"name", ownName}},
                                    "phase_b.cleanup", std::nullopt, session))
            (void)textContent("phase_b.cleanup", renamed->content);
    }
}

// Runs the cycle on track 0: stage a rename, undo it first when redo is the operation, apply the
// operation, apply its inverse, then clean up. Each write is followed by a reading that must show
// the same track reference and the expected name. A changed reference or a failed reading after
// staging returns at once without further writes, while a wrong name or a refused history call
// goes through `cleanUp`.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runHistoryRecipe(QualificationSubprocessSession& session, std::int64_t firstID, const OperationSpec& spec,
                                         HistoryDirection direction) const {
    using history_recipe::kProbeName;
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    const std::string inverse = direction == HistoryDirection::undo ? "redo" : "undo";
    std::int64_t counter = firstID;

    auto read = [&](const std::string& label) {
        // A reading takes two request ids, the counter and the one after it, and the counter moves
        // on only when the reading succeeds.
        auto reading = readRefreshedTrack(session, counter, 0, "name", label);
        if (reading) counter += 2;
        return reading;
    };
    auto call = [&](const std::string& toolName, const std::string& command, const json& params, const std::string& label,
                    std::optional<double> timeout) -> Result<std::string> {
        auto result = callTool(counter++, toolName, command, params, label, timeout, session);
        if (!result) return std::unexpected(result.error());
        return textContent(label, result->content);
    };

    auto first = read("phase_b.stage_precondition");
    if (!first) return std::unexpected(first.error());
    const std::string trackRef = first->trackRef;
    const std::string ownName = first->value;
    // With the probe name already there, the staging rename would change nothing, and the cleanup
    // would have no real name to give back.
    if (ownName == kProbeName)
        return std::unexpected(violation("phase_b.stage_precondition: track 0 is already called " + kProbeName +
                                         " — an earlier run left it, and this cycle cannot tell its own edit from that one"));
    // Tries to take the probe name off the track and then passes on the error it was given; the
    // outcome of the cleanup does not alter that error.
    auto cleanUp = [&](QualificationTransportError error) -> Result<RecipeOutcome> {
        restoreProbeTrackName(true, false, counter, session, 0, ownName, trackRef, kProbeName);
        return std::unexpected(std::move(error));
    };
    auto rename = [&](const std::string& name, const std::string& label) {
        return call("logic_tracks", "rename", json{{"target_ref", trackRef}, {"name", name}}, label, std::nullopt);
    };

    auto staged = rename(kProbeName, "phase_b.stage");
    if (!staged) return std::unexpected(staged.error());
    // A refused rename leaves no edit of this cycle to move over, and an undo would then act on
    // the user's own last change. Stopping here prevents that.
    if (responseReportsFailure(*staged))
        return std::unexpected(violation("phase_b.stage: rename refused, so there is no edit for " + operation +
                                         " to move over: " + first220(*staged)));
    auto stagedRead = read("phase_b.stage_readback");
    if (!stagedRead) return std::unexpected(stagedRead.error());
    // Track 0 is read by index, so another track may now stand there. Renaming or undoing on the
    // strength of that reading could touch somebody else's work.
    if (stagedRead->trackRef != trackRef)
        return std::unexpected(violation("phase_b.stage_readback: track identity changed; history and cleanup withheld"));
    if (stagedRead->value != kProbeName)
        return cleanUp(violation("phase_b.stage_readback: track 0 reads " + stagedRead->value +
                                 ", so the edit this cycle meant to stage is not on the stack"));

    // Redo needs something that has been undone, so the staged rename is undone once in advance.
    // This also returns the track to its own name, which is the state redo starts from.
    if (direction == HistoryDirection::redo) {
        auto undone = call(tool, "undo", json::object(), "phase_b.stage_undo", std::nullopt);
        if (!undone) return cleanUp(undone.error());
        auto undoneRead = read("phase_b.stage_undo_readback");
        if (!undoneRead) return std::unexpected(undoneRead.error());
        if (undoneRead->trackRef != trackRef)
            return std::unexpected(
                violation("phase_b.stage_undo_readback: track identity changed; history and cleanup withheld"));
        // If the name did not come back, the undo did not reach the staged edit, and a redo would
        // prove nothing.
        if (undoneRead->value != ownName)
            return cleanUp(violation("phase_b.stage_undo_readback: track 0 reads " + undoneRead->value +
                                     ", so there is nothing for redo to move forward to"));
    }

    // The names the history must show after the operation and after its inverse.
    const std::string before = direction == HistoryDirection::undo ? kProbeName : ownName;
    const std::string after = direction == HistoryDirection::undo ? ownName : kProbeName;

    // Taken just before the operation, so that the record shows the state it started from. The
    // track reference is checked once more because this is the last look before the history moves.
    auto pre = read("phase_b.pre_state");
    if (!pre) return std::unexpected(pre.error());
    if (pre->trackRef != trackRef)
        return std::unexpected(violation("phase_b.pre_state: track identity changed; history and cleanup withheld"));

    auto mutation = call(tool, spec.command, json::object(), "phase_b.mutation", writeTimeout(spec));
    // A call that ends in an error may still have reached the application, so the cleanup reads
    // the track to find out whether the probe name is on it.
    if (!mutation) return cleanUp(mutation.error());
    if (responseReportsFailure(*mutation))
        return cleanUp(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto readback = read("phase_b.readback");
    if (!readback) return std::unexpected(readback.error());
    if (readback->trackRef != trackRef)
        return std::unexpected(violation("phase_b.readback: track identity changed; inverse and cleanup withheld"));
    // The name is the proof: an accepted request that did not move the staged edit fails here and
    // never reaches the inverse.
    if (readback->value != after)
        return cleanUp(violation("phase_b.readback: track 0 reads " + readback->value + ", expected " + after));

    auto restore = call(tool, inverse, json::object(), "phase_b.restore", std::nullopt);
    if (!restore) return cleanUp(restore.error());
    if (responseReportsFailure(*restore))
        return cleanUp(violation("phase_b.restore: " + inverse + " refused the restore: " + first220(*restore)));

    auto back = read("phase_b.restore_readback");
    if (!back) return std::unexpected(back.error());
    if (back->trackRef != trackRef)
        return std::unexpected(violation("phase_b.restore_readback: track identity changed; cleanup withheld"));
    if (back->value != before)
        return cleanUp(violation("phase_b.restore_readback: track 0 reads " + back->value + ", expected " + before));

    // After an undo cycle the inverse has put the probe name back, so this rename is what returns
    // the track's own name. After a redo cycle the name is already right, and the helper stops
    // after its first reading.
    restoreProbeTrackName(true, false, counter, session, 0, ownName, trackRef, kProbeName);
    return RecipeOutcome{{operation, pre->text, *mutation, readback->text, *restore, back->text, std::nullopt, std::nullopt},
                         counter};
}

} // namespace corvane
