/*
 * Pins a set of observed tracks to the live Logic Pro process, window, document and track headers,
 * and later tells whether that picture still holds. The factory captures a frame twice, accepts it
 * only if both captures agree, and then matches it against the supplied bindings position by
 * position. Verification captures a fresh frame from the same window and compares it with the
 * stored one. Reads are interleaved with a permission callback, and a refusal counts as a failure.
 * The first failed verification ends the hold for good.
 */
#include "Corvane/Export/MIDI/MIDITrackNativeHold.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/DocumentFileLocation.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

// An unreadable document and one whose value is not a string both come back as nullopt, so callers
// cannot tell them apart and must treat both as no proof.
std::optional<std::string> documentOf(const AXElement& window, const E::Runtime& runtime) {
    auto read = E::readWindowDocument(window, runtime);
    if (!read)
        return std::nullopt;
    const auto* text = std::get_if<std::string>(&*read);
    if (!text)
        return std::nullopt;
    return *text;
}

// The application's window list must be readable and name the main window exactly once.
bool listsWindowOnce(const AXElement& app, const AXElement& window, const E::Runtime& runtime) {
    auto read = AXHelpers::readElementArrayAttributeResult(app, "AXWindows", runtime.ax);
    if (!read || read->kind != AXHelpers::ElementArrayRead::Kind::elements)
        return false;
    // Entries that are not elements are skipped rather than failing the read. A window listed
    // twice counts 2 and is refused just like one that is absent.
    return std::count_if(read->items.begin(), read->items.end(), [&](const AXValue& item) {
               auto element = item.element();
               return element && *element == window;
           }) == 1;
}

} // namespace

// Checks nothing itself: the factory has to prove the frame and the bindings before it hands the
// object out.
MIDITrackNativeHold::MIDITrackNativeHold(Made, MIDITrackFileExport::Observation observation,
                                         E::Runtime runtime, PermittingRead permittingRead, Frame frame,
                                         std::vector<AXTrackBinding::Binding> bindings)
    : observation_(std::move(observation)), runtime_(std::move(runtime)),
      permittingRead_(std::move(permittingRead)), frame_(std::move(frame)), bindings_(std::move(bindings)) {}

bool MIDITrackNativeHold::checkpointPermitsRead() {
    return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value();
}

std::optional<MIDITrackNativeHold::Frame>
MIDITrackNativeHold::captureFrame(const AXElement& window, const std::optional<std::string>& projectPath,
                                  const std::vector<MIDITrackFileExport::Track>& tracks,
                                  const E::Runtime& runtime, const PermittingRead& permittingRead) {
    // An empty callback counts as a refusal, so a returned frame also proves that the callback can
    // be called.
    auto permitted = [&] { return permittingRead && permittingRead(); };
    if (!permitted() || !runtime.logicProPID || !runtime.ax.axApp)
        return std::nullopt;
    const auto pid = runtime.logicProPID();
    if (!pid)
        return std::nullopt;
    // The first read is stored as the pid while the second yields the application element. If they
    // give 100 and 200 and the closing read gives 200, the comparison with the stored 100 rejects
    // the frame.
    const auto again = runtime.logicProPID();
    if (!again)
        return std::nullopt;
    Frame frame;
    frame.pid = *pid;
    frame.app = runtime.ax.axApp(*again);

    // The window the tracks were bound in, not the main window: another window of the project (the
    // Marker List that create_marker leaves open) can be main while the tracks stay where they were.
    frame.window = window;
    auto document = documentOf(frame.window, runtime);
    if (!document)
        return std::nullopt;
    frame.document = *document;
    auto path = documentFilePath(frame.document);
    if (!path || !SessionPopulationObservation::documentMatchesProjectPath(*path, projectPath))
        return std::nullopt;
    if (!listsWindowOnce(frame.app, frame.window, runtime))
        return std::nullopt;
    if (!permitted())
        return std::nullopt;

    auto rail = E::findTrackHeaderContainer(frame.window, runtime);
    if (!rail)
        return std::nullopt;
    frame.rail = *rail;
    auto headers = E::layoutItemChildren(frame.rail, runtime.ax);
    // Rows and tracks are paired by index below, so unequal counts must stop here, before
    // tracks[i] could run past the end.
    if (!headers.hasRows() || headers.rows.size() != tracks.size())
        return std::nullopt;
    for (std::size_t i = 0; i < headers.rows.size(); ++i) {
        if (!permitted())
            return std::nullopt;
        const auto& header = headers.rows[i];
        // Searches only the rows before this one: at i = 2 it looks at rows 0 and 1, and at i = 0
        // the range is empty and passes. A repeated header would let one element stand for two
        // tracks.
        if (std::find(headers.rows.begin(), headers.rows.begin() + static_cast<std::ptrdiff_t>(i), header) !=
            headers.rows.begin() + static_cast<std::ptrdiff_t>(i))
            return std::nullopt;
        auto name = E::readTrackHeaderName(header, runtime.ax);
        // Refuses a failed read, a header without a name, and a name that differs from the track
        // at the same position.
        if (!name || !*name || **name != tracks[i].name)
            return std::nullopt;
    }
    frame.headers = std::move(headers.rows);

    // Nothing may have moved while the headers were read.
    if (!permitted())
        return std::nullopt;
    const auto pidAfter = runtime.logicProPID();
    if (!pidAfter || *pidAfter != frame.pid || !(runtime.ax.axApp(*pidAfter) == frame.app))
        return std::nullopt;
    if (!listsWindowOnce(frame.app, frame.window, runtime))
        return std::nullopt;
    auto documentAfter = documentOf(frame.window, runtime);
    if (!documentAfter || *documentAfter != frame.document)
        return std::nullopt;
    if (!permitted())
        return std::nullopt;
    return frame;
}

// The binding's file path only has to be obtainable; it is not compared here. A missing exposure
// passes, but one that is present must be intact.
bool MIDITrackNativeHold::bindingMatches(const AXTrackBinding::Binding& binding, const AXElement& header,
                                         const Frame& frame) {
    if (!(binding.window == frame.window) || !(binding.header == header) ||
        binding.document != frame.document)
        return false;
    if (!documentFilePath(binding))
        return false;
    return !binding.exposure || binding.exposure->isIntact();
}

bool MIDITrackNativeHold::bindingsMatch(const Frame& frame) const {
    if (bindings_.size() != frame.headers.size())
        return false;
    for (std::size_t i = 0; i < bindings_.size(); ++i)
        if (!bindingMatches(bindings_[i], frame.headers[i], frame))
            return false;
    return true;
}

std::unique_ptr<MIDITrackNativeHold> MIDITrackNativeHold::make(MIDITrackFileExport::Observation observation,
                                                               std::vector<AXTrackBinding::Binding> bindings,
                                                               E::Runtime runtime,
                                                               PermittingRead permittingRead) {
    if (observation.coverage != SessionPopulationObservation::Coverage::complete)
        return nullptr;
    if (!observation.projectReference || observation.tracks.empty())
        return nullptr;
    // Every header was bound in one window: that window is the one held.
    if (bindings.empty() || std::any_of(bindings.begin(), bindings.end(), [&](const AXTrackBinding::Binding& b) {
            return !(b.window == bindings.front().window);
        }))
        return nullptr;
    const AXElement window = bindings.front().window;
    auto first = captureFrame(window, observation.projectPath, observation.tracks, runtime, permittingRead);
    if (!first)
        return nullptr;
    // Things may change during or after a single pass, so a second full capture must equal the
    // first before the frame is kept.
    auto second = captureFrame(window, observation.projectPath, observation.tracks, runtime, permittingRead);
    if (!second || !(*first == *second))
        return nullptr;
    auto hold = std::make_unique<MIDITrackNativeHold>(Made{}, std::move(observation), std::move(runtime),
                                                      std::move(permittingRead), std::move(*first),
                                                      std::move(bindings));
    if (!hold->bindingsMatch(hold->frame_))
        return nullptr;
    // Permission may have been withdrawn since the second capture ended, so it is asked for again
    // before the hold is released to the caller.
    if (!hold->permittingRead_())
        return nullptr;
    return hold;
}

// Failure is permanent, whatever its cause: if a track is renamed, this returns false, and it
// still does so after the old name is put back. A refused permission ends the hold in the same
// way.
bool MIDITrackNativeHold::verify() {
    if (ended_)
        return false;
    auto fresh = captureFrame(frame_.window, observation_.projectPath, observation_.tracks, runtime_, permittingRead_);
    if (fresh && *fresh == frame_ && bindingsMatch(*fresh) && permittingRead_())
        return true;
    ended_ = true;
    return false;
}

} // namespace corvane
