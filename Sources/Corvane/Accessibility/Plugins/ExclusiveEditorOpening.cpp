// Opening the editor of a plug-in that sits in several inserts of the strip: a write through an
// editor of it is attributable to the target insert only when this request opened that editor. So
// no matching editor may be open before, the target's own open control is pressed exactly once, and
// exactly one new matching editor must show within 1.25 s. Every census that cannot be read refuses;
// it is never taken for a window that is not there.

#include <algorithm>
#include <chrono>

#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
using HonestContract::FailureError;
using Lookup = E::PluginEditorWindowLookup;
using nlohmann::json;
using Refusal = std::pair<std::string, bool>;

namespace {

constexpr const char* kExclusiveResolveAttempt = "resolve one plugin window before writing";

// `stage` names the census that failed, which keeps the same status error distinguishable before
// and after the press.
Refusal readFailure(const PluginWindowAcquisition& request, const AXHelpers::AXStatusError& error,
                    const std::string& stage) {
    return {pluginWindowReadFailureResult(request.operationName, request.targetIdentity, error, stage), true};
}

Refusal headerMismatch(const PluginWindowAcquisition& request, const Lookup& lookup) {
    return {pluginHeaderMismatchResult(request.operationName, request.targetIdentity, request.held.pluginID,
                                       lookup.seenTexts),
            true};
}

// Looks up the window by title, plug-in and slider. It serves as a screen before the press and
// again to explain a watch that did not end in exactly one new editor.
Lookup identityLookup(const PluginWindowAcquisition& request) {
    return E::uniquePluginEditorWindow(request.held.windowTitle, request.held.pluginID, request.sliderDescription,
                                       request.sliderLookupOption, request.runtime);
}

json duplicateKeys(const PluginWindowAcquisition& request) {
    return {{"requested_plugin_id", request.held.pluginID},
            {"conflicting_insert_indices", request.conflictingInsertIndices}};
}

Refusal alreadyOpen(const PluginWindowAcquisition& request, std::size_t count) {
    const std::string& id = request.held.pluginID;
    const std::string insert = std::to_string(request.held.insertIndex);
    const std::string track = std::to_string(request.trackIndex);
    json evidence = duplicateKeys(request);
    evidence["matching_editor_count_before_press"] = count;
    // An editor found before the press cannot be tied to the target insert, so the hint asks for
    // it to be closed by hand instead of using it.
    evidence["recovery_hint"] = "Close the open " + id + " editor(s) on track " + track +
                                ", then retry. While the plug-in occupies more than one insert, its editor must be "
                                "opened by this operation for the write to be attributable to insert " +
                                insert + ".";
    return {acquisitionRefusal(FailureError::duplicatePluginEditorAlreadyOpen, request,
                               "confirm no " + id + " editor was already open before pressing insert " + insert,
                               std::to_string(count) + " matching " + id + " editor(s) were already open on track " +
                                   track,
                               false, evidence),
            true};
}

// `count` is the size of the last matching census, `fresh` the part of it missing from the census
// before the press. 2 and 1 means that one of the two matching windows was already listed before
// the press.
Refusal countMismatch(const PluginWindowAcquisition& request, std::size_t count, std::size_t fresh) {
    const std::string& id = request.held.pluginID;
    json evidence = duplicateKeys(request);
    evidence["matching_editor_count_after_press"] = count;
    evidence["new_matching_editor_count_after_press"] = fresh;
    return {acquisitionRefusal(FailureError::duplicatePluginEditorCountMismatch, request,
                               "press insert " + std::to_string(request.held.insertIndex) +
                                   "'s open control once and observe exactly one newly created " + id + " editor",
                               "the one target-slot press left " + std::to_string(count) + " matching " + id +
                                   " editor(s), " + std::to_string(fresh) + " newly observed, visible on track " +
                                   std::to_string(request.trackIndex),
                               false, evidence),
            true};
}

} // namespace

// Presses nothing and leaves the request's cells alone. Only a census that was read and is empty
// lets the request go on; an unreadable one and a non-empty one refuse with different errors.
std::optional<Refusal> refuseEditorAlreadyOpen(const PluginWindowAcquisition& request) {
    auto before = E::findPluginWindowByName(request.held.windowTitle, request.held.pluginID, request.runtime);
    if (!before) return readFailure(request, before.error(), "the duplicate-editor pre-count before target-slot AXPress");
    if (!before->empty()) return alreadyOpen(request, before->size());
    return std::nullopt;
}

// Nothing returned means success, with the new editor in both `openedEditors` and `heldWindow`.
// The order matters: the refusals that need no press come first, then the full census, the last
// permission test, the single press and the watch. A refusal before the press leaves the cells'
// list of opened editors untouched.
std::optional<Refusal> openEditorExclusively(const PluginWindowAcquisition& request, VerifiedRequestCells& cells) {
    const HeldTarget& held = request.held;
    const E::Runtime& runtime = request.runtime;
    const bool read = request.access.isRead();

    if (auto refusal = refuseEditorAlreadyOpen(request)) return refusal;

    // Only a header without the requested plug-in refuses here. A failed read is not refused yet,
    // because the lookup just below reads again and its failure is the one that counts.
    auto identity = identityLookup(request);
    if (identity.kind == Lookup::Kind::noMatchingPlugin) return headerMismatch(request, identity);
    auto again = identityLookup(request);
    if (again.kind == Lookup::Kind::readFailed)
        return readFailure(request, again.error.value_or(AXHelpers::AXStatusError::malformedAttribute()),
                           "the duplicate-editor identity census before target-slot AXPress");

    // Only the target's own open control: a list or other control could open another insert's editor.
    std::optional<AXElement> opener;
    // Takes the first control of rank 0 and ignores the other ranks, even when that leaves nothing
    // to press.
    for (const auto& [rank, button] : rankInsertSlotOpenControls(held.heldSlotElement(), runtime.ax))
        if (rank == 0) {
            opener = button;
            break;
        }
    if (!opener)
        return Refusal{acquisitionRefusal(FailureError::windowOpenFailed, request,
                                          "acquire the plugin window before writing",
                                          "the target insert exposes no AXPress-capable open control", true,
                                          pluginWindowResolutionFailureResult(held.windowTitle,
                                                                              request.sliderDescription, runtime)),
                       true};

    // Takes in plug-in windows of other names as well. A window listed here never counts as new
    // later, even if it comes to match the title and plug-in only after the press.
    auto prePress = E::pluginWindows(runtime);
    if (!prePress) return readFailure(request, prePress.error(), "the complete editor census before target-slot AXPress");

    // Tested after the census, directly before the press, to keep short the time in which the
    // proven slot could change.
    if (read && !readTargetSlotStillProven(request.access, cells.contextEnded, held, runtime))
        return Refusal{acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kExclusiveResolveAttempt,
                                          "the read's acquired context ended before opening its editor", false),
                       true};
    // A write abandoned at its deadline, or whose gate another call took over, presses nothing.
    if (!read && !operationMayContinueWriting())
        return Refusal{acquisitionRefusal(FailureError::windowIdentityUnresolved, request, kExclusiveResolveAttempt,
                                          "the write could no longer continue before opening its editor", false),
                       true};

    // Set before the press, so it stays on record whatever the watch finds. The cleanup uses it to
    // report an editor that may have opened but was never identified.
    cells.openerActionAttempted = true;
    // Stands outside the loop so that it is sent once; a repeated press would break the link
    // between one press and one new editor. Its answer is dropped, since the census decides.
    if (runtime.ax.performAction) (void)runtime.ax.performAction(*opener, "AXPress");
    auto now = [&request] { return request.wallNow ? request.wallNow() : std::chrono::system_clock::now(); };
    // Counted from after the press, so the time spent on the earlier lookups does not shorten the
    // watch.
    const auto deadline = now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(kOpenerWatchSeconds));

    std::vector<AXElement> last;
    std::vector<AXElement> fresh;
    // The census comes before the time test, so at least one is taken even if the deadline has
    // already passed.
    while (true) {
        auto listed = E::findPluginWindowByName(held.windowTitle, held.pluginID, runtime);
        if (!listed) return readFailure(request, listed.error(), "the duplicate-editor post-press census");
        last = *listed;
        // The first census with a match ends the watch, whatever its size; it does not wait to see
        // whether more editors follow.
        if (!last.empty()) {
            for (const auto& window : last)
                if (std::find(prePress->begin(), prePress->end(), window) == prePress->end()) fresh.push_back(window);
            break;
        }
        // A read whose slot proof ends stops waiting and goes on to the refusals below with both
        // counts at 0.
        if (read && !readTargetSlotStillProven(request.access, cells.contextEnded, held, runtime)) break;
        if (now() >= deadline) break;
        // A pause cut short by cancellation counts as completed; the deadline still bounds the watch.
        if (runtime.sleep) runtime.sleep(kOpenerCensusPauseSeconds);
        // The pause may use up the remaining time. Without this second test another census would
        // start after the deadline, and an editor found by it would count as opened in time.
        if (now() >= deadline) break;
    }

    // Stored before the counts are judged, so that editors new since the press can still be closed
    // when the request is refused.
    cells.openedEditors = fresh;
    // Both counts must be 1. With 1 and 0 the only match was open before the press; with 2 and 2
    // nothing shows which editor belongs to the target insert.
    if (last.size() == 1 && fresh.size() == 1) {
        cells.heldWindow = AXUIElementSendable{fresh.front()};
        return std::nullopt;
    }
    // Asked before the counts are reported, because a header without the requested plug-in
    // explains the failure better than numbers do.
    auto after = identityLookup(request);
    if (after.kind == Lookup::Kind::noMatchingPlugin) return headerMismatch(request, after);
    return countMismatch(request, last.size(), fresh.size());
}

} // namespace corvane::VerifiedPluginChecks
