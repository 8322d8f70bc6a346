/*
 * Cleans up after a plug-in request and folds the outcome into its one result text. Success and
 * State C failure both run the deferred view action first and then close the opened editors. A
 * close counts only once the window is gone from Logic Pro's window list, not because a press was
 * sent. Reads re-prove their target before each press and end the shared context when that fails;
 * writes skip the proof.
 */
#include "Corvane/Accessibility/Plugins/EditorClose.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using nlohmann::json;

namespace {

// Logic Pro's windows as listed now, or nothing when the process or the list cannot be had.
std::optional<std::vector<AXElement>> logicWindows(const E::Runtime& runtime) {
    // Callers must keep nothing apart from an empty list: an empty list proves that a window is
    // gone, nothing proves neither way.
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    return H::readElementsAttribute(runtime.ax.axApp(*pid), "AXWindows", runtime.ax);
}

bool listed(const std::vector<AXElement>& windows, const AXElement& window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The flag is tested first, so once the context has ended no further slot or window check is made.
bool prePressProofHolds(const AXElement& window, const VerifiedParameterAccess& access, bool contextEnded,
                        const HeldTarget& held, const E::Runtime& runtime) {
    return !contextEnded && access.contextHolds() && recheckTargetInsertSlot(held, runtime) &&
           windowStillListed(held, window, runtime);
}

void pause(const E::Runtime& runtime) {
    if (runtime.sleep) runtime.sleep(kClosePauseSeconds);
}

} // namespace

bool closePluginEditorWindows(const std::vector<AXElement>& windows, const E::Runtime& runtime,
                              const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                              bool* closeAttempted) {
    // One window that stays open turns this false, but the loop still goes on to the others.
    bool allClosed = true;
    for (const auto& window : windows) {
        // Read once per window and reused for its attempts; a window whose button cannot be read
        // gets no press.
        auto closeButton = H::readElementAttribute(window, "AXCloseButton", runtime.ax);
        if (!closeButton) {
            allClosed = false;
            continue;
        }
        bool closed = false;
        for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
            // The flag also holds back the remaining windows, since their proof tests it first: if
            // the first of two editors fails here, the second gets no press.
            if (access.isRead() && !prePressProofHolds(window, access, contextEnded, held, runtime)) {
                contextEnded = true;
                break;
            }
            if (closeAttempted) *closeAttempted = true;
            // The answer of the press is ignored; the window list read next decides. An unreadable
            // list is no proof of closing, so it leads to another attempt.
            if (runtime.ax.performAction) (void)runtime.ax.performAction(*closeButton, "AXPress");
            auto now = logicWindows(runtime);
            if (now && !listed(*now, window)) {
                closed = true;
                break;
            }
            // No pause follows the last attempt, so three failed attempts wait twice, 0.3 s in
            // all.
            if (attempt + 1 < kCloseAttempts) pause(runtime);
        }
        if (!closed) allClosed = false;
    }
    return allClosed;
}

void recordViewRestoration(const std::optional<ViewRestoration>& restoration, json& evidence) {
    if (!restoration) return;
    evidence["plugin_view_restore_attempted"] = restoration->attempted;
    evidence["plugin_view_restore_observed"] = restoration->confirmed;
    const std::string expected = restoration->entryView == ViewRestoration::View::editor ? "editor" : "controls";
    // A view seen to differ outranks `confirmed`: with entry view editor and observed "controls",
    // the restoration is reported as left changed even if `confirmed` is true.
    if (restoration->observedStructure && *restoration->observedStructure != expected) {
        evidence["plugin_view_left_changed"] = true;
        evidence["plugin_view_restore_observed_structure"] = *restoration->observedStructure;
        evidence["plugin_view_restore_recovery_hint"] = "The plug-in view could not be restored to the view observed "
                                                        "before this operation. Select the prior view manually before "
                                                        "continuing.";
        return;
    }
    if (restoration->confirmed) return;
    // Here the structure is either unknown, written as null, or equal to the entry view without
    // being confirmed, so no change is claimed.
    evidence["plugin_view_restore_unobserved"] = true;
    evidence["plugin_view_restore_observed_structure"] =
        restoration->observedStructure ? json(*restoration->observedStructure) : json(nullptr);
    evidence["plugin_view_restore_recovery_hint"] =
        "The plug-in view restoration could not be observed. Verify the prior view before continuing.";
}

void closeAcquiredEditorInPlace(json& evidence, const VerifiedParameterAccess& access, VerifiedRequestCells& cells,
                                const HeldTarget& held, int trackIndex, const E::Runtime& runtime) {
    const bool read = access.isRead();
    if (read) {
        evidence["opener_action_attempted"] = cells.openerActionAttempted;
        // An opener may have opened an editor this request can no longer identify.
        if (cells.openedEditors.empty() && cells.openerActionAttempted && cells.contextEnded)
            evidence["editor_cleanup_unobserved"] = true;
    }
    if (cells.openedEditors.empty()) return;
    bool closeAttempted = false;
    // Emptied before the presses, so a later call on the same cells returns early and does not
    // press these windows again.
    const auto opened = std::exchange(cells.openedEditors, {});
    const bool closed = closePluginEditorWindows(opened, runtime, access, cells.contextEnded, held, &closeAttempted);
    evidence["editor_close_observed"] = closed;
    if (read) evidence["editor_close_attempted"] = closeAttempted;
    if (closed) return;
    if (read) {
        // Without a valid context the editor can no longer be tied to this request, so the
        // evidence does not claim that it is still open.
        if (cells.contextEnded) {
            evidence["editor_cleanup_unobserved"] = true;
            evidence["recovery_hint"] = "Editor ownership ended before cleanup could be confirmed. Inspect the open "
                                        "editor manually before continuing.";
            return;
        }
        // A read reports an editor as still open only if a window list shows it; when no list can
        // be read, the cleanup is reported as unobserved.
        bool seen = false;
        for (const auto& editor : opened) {
            auto windows = logicWindows(runtime);
            if (windows && listed(*windows, editor)) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            evidence["editor_cleanup_unobserved"] = true;
            return;
        }
    }
    evidence["editor_still_open"] = true;
    evidence["recovery_hint"] = "The " + held.pluginID + " editor opened for this operation is still visible on track " +
                                std::to_string(trackIndex) + ". Close it before another duplicate-instance write.";
}

namespace {

void restoreAndClose(json& evidence, const VerifiedParameterAccess& access, VerifiedRequestCells& cells,
                     const HeldTarget& held, int trackIndex, const E::Runtime& runtime) {
    // The view goes first, while the editor windows have not yet been closed by this request.
    if (cells.deferredViewAction) recordViewRestoration(cells.deferredViewAction(), evidence);
    closeAcquiredEditorInPlace(evidence, access, cells, held, trackIndex, runtime);
}

} // namespace

std::string closeAcquiredEditor(json evidence, const VerifiedParameterAccess& access, VerifiedRequestCells& cells,
                                const HeldTarget& held, int trackIndex, const E::Runtime& runtime) {
    // String-keyed writes throw on an array or a scalar, so anything but an object is replaced by
    // an empty one.
    if (!evidence.is_object()) evidence = json::object();
    restoreAndClose(evidence, access, cells, held, trackIndex, runtime);
    return HonestContract::encodeVerifiedV2(evidence);
}

std::pair<std::string, bool> closeEditorAfterFailure(const std::string& text, bool isError,
                                                     const VerifiedParameterAccess& access,
                                                     VerifiedRequestCells& cells, const HeldTarget& held,
                                                     int trackIndex, const E::Runtime& runtime) {
    // A result passed through here or just below skips the cleanup too: the view action does not
    // run and the opened editors stay in the cells.
    if (!isError) return {text, isError};
    // With exceptions switched off, malformed text comes back as a discarded value instead of
    // throwing.
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {text, isError};
    auto state = parsed.find("state");
    if (state == parsed.end() || *state != "C") return {text, isError};
    json evidence = json::object();
    restoreAndClose(evidence, access, cells, held, trackIndex, runtime);
    // Cleanup keys replace keys of the same name in the failure, so a close hint overwrites an
    // earlier "recovery_hint".
    for (const auto& [key, value] : evidence.items()) parsed[key] = value;
    // Dumping throws on invalid UTF-8. The original failure text is then answered without the
    // evidence, although the cleanup has already run.
    try {
        return {parsed.dump(), true};
    } catch (const json::exception&) {
        return {text, true};
    }
}

} // namespace corvane::VerifiedPluginChecks
