// The reads the state poller runs on the channel (project, tracks, transport, markers). They press
// nothing and change no view.

#include <map>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

// Common last step of the reads here. A value the writer cannot encode becomes an error result
// carrying the writer's description, so a caller gets either complete text or an error.
ChannelResult AccessibilityChannel::encodeJSONResult(const nlohmann::json& value) {
    auto text = writeJSON(value, true);
    if (!text) return ChannelResult::error("JSON encoding failed: " + text.error().description());
    return ChannelResult::success(*text);
}

ChannelResult AccessibilityChannel::readProjectInfo(const AXLogicProElements::Runtime& runtime) {
    auto arrange = AXLogicProElements::readArrangeWindowVerified(runtime);
    // The kind and the window are both tested because the window is dereferenced just below.
    if (arrange.kind != AXLogicProElements::ArrangeWindowVerifiedRead::Kind::found || !arrange.window)
        return ChannelResult::error("Cannot locate Logic Pro main window");
    const auto& window = *arrange.window;
    auto subrole = AXHelpers::readStringAttributeResult(window, "AXSubrole", runtime.ax);
    // A subrole that is simply absent does not stop the read, and the window then counts as an
    // ordinary one. Any other failure does stop it, since a dialog could no longer be ruled out
    // and its title might be reported as a project name.
    if (!subrole && !subrole.error().isNothingThere())
        return ChannelResult::error("Cannot read Logic Pro window classification");
    if (subrole && *subrole && (**subrole == "AXDialog" || **subrole == "AXSystemDialog"))
        return ChannelResult::error("Cannot read project information from a dialog window");
    auto title = AXHelpers::readStringAttributeResult(window, "AXTitle", runtime.ax);
    // Trimming serves only this test, so a title of three spaces is refused, while an accepted
    // title goes on with its outer spaces intact.
    if (!title || !*title || AXLocalePolicy::trimmed(**title).empty())
        return ChannelResult::error("Cannot read Logic Pro project title");
    // Only the name is read; the other members are the record's placeholders.
    ProjectInfo project;
    // A title that cannot be split is used whole as the name.
    auto split = splitMainWindowTitle(**title);
    project.name = split ? split->first : **title;
    project.lastUpdated = std::chrono::system_clock::now();
    return encodeJSONResult(toJSON(project));
}

// Keeps two failures apart: no Marker List window gives elementNotFound with a reason and a hint
// the user can act on, while an open window whose table or rows cannot be read gives
// readbackUnavailable. Rows that were read but hold no markers are still a success.
ChannelResult AccessibilityChannel::readMarkers(const AXLogicProElements::Runtime& runtime) {
    auto unreadable = [] {
        return ChannelResult::error(HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable,
                                                                  std::string("Marker List rows could not be read.")));
    };
    auto window = AXLogicProElements::findMarkerListWindow(runtime);
    if (!window)
        return ChannelResult::error(HonestContract::encodeFailure(
            HonestContract::FailureError::elementNotFound,
            "Open Navigate > Open Marker List so Logic Pro can expose marker rows to Accessibility.",
            nlohmann::json{{"reason", "marker_list_not_open"}}));
    auto table = AXLogicProElements::findMarkerListTable(window->first, runtime.ax);
    // A lookup that failed and a lookup that found no table get the same answer.
    if (!table || !*table) return unreadable();
    auto rows = AXLogicProElements::readMarkerListRows(**table, window->first, runtime.ax);
    if (!rows) return unreadable();
    return encodeJSONResult(toJSONArray(rows->markers));
}

ChannelResult AccessibilityChannel::readTransport(const AXLogicProElements::Runtime& runtime) {
    // The process lookup is optional in the runtime, so its presence is tested before the call,
    // and a runtime without one reports that Logic Pro is not running. The pid serves only as
    // proof of a running process; the window is found through the runtime.
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return ChannelResult::error("Logic Pro is not running");
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return ChannelResult::error("Cannot locate Logic Pro main window");
    return encodeJSONResult(toJSON(AXLogicProElements::readTransportState(*window, runtime.ax)));
}

// The flag tells why states are missing: true means the stop predicate ended the read, false means
// the window or the headers could not be read.
std::pair<std::optional<std::vector<TrackState>>, bool>
AccessibilityChannel::readTrackStates(const AXLogicProElements::Runtime& runtime, const StopPredicate& stop) {
    // An empty predicate never stops the read.
    auto stopped = [&] { return stop && stop(); };
    if (stopped()) return {std::nullopt, true};
    auto found = AXLogicProElements::findMainWindowWithStatus(runtime);
    // Every alternative other than an element yields null here, so the separate lookup statuses
    // all end as a plain unreadable result.
    const auto* window = std::get_if<AXElement>(&found);
    if (!window) return {std::nullopt, false};
    // The verified header read refuses the project chooser until a document is open in it; any other
    // title is read without looking at the document (an unsaved project has none).
    auto headers = AXLogicProElements::readVerifiedTrackHeaders(*window, runtime, nullptr);
    if (headers.kind != AXLogicProElements::VerifiedTrackHeaderRead::Kind::read) return {std::nullopt, false};
    return readHeaderTrackStates(headers.rows, *window, runtime, nullptr, true, stop);
}

// Runs the poller's track read with an empty predicate, so the stop check at its start cannot
// fire. Missing states become one fixed error, whatever step failed.
ChannelResult AccessibilityChannel::readTracks(const AXLogicProElements::Runtime& runtime) {
    auto [states, yielded] = readTrackStates(runtime, {});
    if (!states) return ChannelResult::error(std::string(trackPopulationUnavailable));
    return encodeJSONResult(toJSONArray(*states));
}

} // namespace corvane
