// Acquiring a held association: read the interface the request starts from, prove it coherent and
// record it. Acquisition only reads (it presses, selects, scrolls and focuses nothing), so a failed
// acquisition leaves Logic Pro as it was; it answers nothing and gives no reason, since every caller
// words its own refusal. A request that gave its association back and needs it again renews it: the
// new record must match the earlier one and inherits its original focus.

#include <algorithm>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;
namespace E = AXLogicProElements;

namespace {

bool includesElement(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

// The pairwise comparison ignores surplus elements, so the sizes must be compared first.
bool sameList(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    return a.size() == b.size() && AccessibilityChannel::elementsPairwiseEqual(a, b);
}

// Values are compared as well as elements, so a viewport that was scrolled or zoomed in between
// does not match.
bool sameViewport(const std::vector<Association::ViewportEntry>& a, const std::vector<Association::ViewportEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Association::viewportEntriesEqual(a[i], b[i], true)) return false;
    return true;
}

// The Mixer area of the window by the checkpointed census walk; nothing when none is found or the
// walk was stopped.
std::optional<AXElement> locateMixerArea(const AXElement& window, const E::Runtime& logic) {
    auto lookup = E::mixerAreaCandidatesAtCheckpoint(window, logic.ax, false, E::CheckpointEntry::request);
    if (!lookup || lookup->kind != E::MixerAreaLookup::Kind::found) return std::nullopt;
    return lookup->mixer();
}

// The earlier association of the same request, given back, still shows the same interface.
bool renewalHolds(const Association& earlier, const Association& renewed) {
    // The earlier record must not be lost, and its expected selection must be back where it began.
    // An association given back with another track still expected as selected cannot be renewed.
    if (earlier.lost || earlier.expectedIndex != earlier.originalIndex || earlier.originalIndex != renewed.originalIndex)
        return false;
    if (!(earlier.app == renewed.app) || earlier.pid != renewed.pid || !(earlier.window == renewed.window)) return false;
    if (earlier.document != renewed.document || earlier.title != renewed.title) return false;
    if (!(earlier.rail == renewed.rail) || !(earlier.mixer == renewed.mixer)) return false;
    if (!sameList(earlier.headers, renewed.headers) || !sameList(earlier.strips, renewed.strips) ||
        !sameList(earlier.railPath, renewed.railPath) || !sameList(earlier.path, renewed.path))
        return false;
    // The earlier record holds the viewport it started from and the one it last expected. Both
    // must equal the new reading, so scrolling during the earlier hold must have been undone.
    if (!sameViewport(earlier.viewport, renewed.viewport) || !sameViewport(earlier.expectedViewport, renewed.viewport))
        return false;
    if (!AccessibilityChannel::pathsPairwiseEqual(earlier.viewportPaths, renewed.viewportPaths) ||
        !AccessibilityChannel::pathsPairwiseEqual(earlier.transportPaths, renewed.transportPaths))
        return false;
    if (!(earlier.transport.play == renewed.transport.play) || !(earlier.transport.record == renewed.transport.record))
        return false;
    // Only the earlier transport is tested, because acquisition has already refused a playing or
    // recording one before it calls this.
    return !earlier.transport.isPlaying && !earlier.transport.isRecording;
}

} // namespace

// Compares with the window and document of this association, so both must be set before the call.
// A binding without an exposure needs no further proof; one that has an exposure must still find
// it intact.
bool Association::retainedBindingMatchesHeader(const TrackBinding& binding, const AXElement& header) const {
    if (!(binding.window == window) || !(binding.header == header) || binding.document != document) return false;
    return !binding.exposure || binding.exposure->isIntact();
}

// Pairs bindings with headers by position and stops at the end of the shorter list. Surplus
// entries go unchecked, so the caller compares the sizes beforehand.
bool AccessibilityChannel::trackBindingsMatchHeaders(
    const std::vector<AXTrackBinding::Binding>& bindings, const std::vector<AXElement>& headers,
    const std::function<bool(const AXTrackBinding::Binding&, const AXElement&)>& matches) {
    for (std::size_t i = 0; i < bindings.size() && i < headers.size(); ++i)
        if (!matches(bindings[i], headers[i])) return false;
    return true;
}

void AccessibilityChannel::recordRetainedExposureControls(const std::vector<AXTrackBinding::Binding>& bindings,
                                                          const std::vector<AXElement>& rows) {
    for (const auto& binding : bindings)
        if (binding.exposure) binding.exposure->recordControls(rows);
}

// Reads into local values first: the project, the track rows, the selection and focus, the Mixer,
// the viewport and the transport. Only then is the record filled in, compared with an earlier one
// when renewing, and checked once more as a whole. Every failure returns null, so a caller never
// receives a partly filled record.
std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> AccessibilityChannel::acquireHeldSelectionAssociation(
    const AXElement& window, const AXLogicProElements::Runtime& logic,
    const std::optional<::corvane::HeldSelectionAssociation::ExpectedProject>& project, bool verifyProject,
    const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
    const std::optional<std::vector<AXTrackBinding::Binding>>& retainedTrackBindings,
    const HeldSelectionAssociation* renewing, const std::optional<AXMixerStripBinding::Binding>& stripBinding) {
    const auto& ax = logic.ax;
    auto held = std::make_shared<HeldSelectionAssociation>();
    auto& a = *held;
    // The changing state as acquisition leaves it; `lost` stays set until every proof below held.
    a.effects = SessionPopulationObservation::UIEffects{false, "not_applicable", {}, {}, std::nullopt};
    if (!checkpointPasses()) return nullptr;

    auto pid = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return nullptr;
    const AXElement app = ax.axApp(*pid);

    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    if (!title) return nullptr;
    auto document = E::documentText(E::readWindowDocument(window, logic));
    if (!document || !TrackStackReads::isLocalFileURL(*document)) return nullptr;
    // A strip binding made for another window or document would bring in a foreign Mixer, so it is
    // refused before it is used.
    if (stripBinding && (!(stripBinding->window == window) || stripBinding->document != *document)) return nullptr;

    if (verifyProject) {
        if (!project || !project->projectName) return nullptr;
        auto split = splitMainWindowTitle(*title);
        // A title that cannot be split is compared whole with the project name.
        const std::string shown = split ? split->first : *title;
        if (shown != *project->projectName) return nullptr;
        // The file path is compared only when the caller gave one; otherwise a matching name is
        // enough.
        if (project->projectFilePath) {
            auto documentPath = TrackStackReads::localFileURLPath(*document);
            if (!documentPath || *documentPath != *project->projectFilePath) return nullptr;
        }
    }

    auto rail = E::findTrackHeaderContainer(window, logic);
    if (!rail) return nullptr;
    auto railPath = readAncestorPathToRoot(*rail, window, ax);
    if (!railPath) return nullptr;

    // A window titled like the project chooser must be backed by a document.
    if (!E::passesChooserTitleGuard(window, logic)) return nullptr;

    auto candidates = E::readTrackHeaderCandidates(window, E::kTrackHeaderWalkDepth, ax);
    if (!candidates.complete()) return nullptr;
    const auto& k = *candidates.candidates;
    auto rows = E::trackHeaderRows(k.lists, k.scrollAreas, k.groups, k.outlinesAndTables, ax);
    // A single track row is refused; the association needs at least two.
    if (!rows.hasRows() || rows.rows.size() < 2) return nullptr;
    const auto& headers = rows.rows;

    // Window and document are stored ahead of the other fields because the check of the retained
    // bindings just below reads them from the record.
    a.window = window;
    a.document = *document;
    if (retainedTrackBindings) {
        // Without this test a shorter list of bindings would pass, since the pairing stops at the
        // shorter list.
        if (retainedTrackBindings->size() != headers.size()) return nullptr;
        auto matches = [&a](const AXTrackBinding::Binding& binding, const AXElement& header) {
            return a.retainedBindingMatchesHeader(binding, header);
        };
        if (!trackBindingsMatchHeaders(*retainedTrackBindings, headers, matches)) return nullptr;
    }

    auto originalIndex = readExclusiveSelectedIndex(headers, ax);
    if (!originalIndex) return nullptr;
    auto focus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focus) return nullptr;
    // A header focus handed in must describe what was just read: the same focused element, window
    // and rail, and the header of the selected row. It must also prove that it is still held.
    if (headerFocus) {
        if (!(headerFocus->focus == *focus) || !(headerFocus->window == window) || !(headerFocus->rail == *rail) ||
            !(headerFocus->header == headers[*originalIndex]) || !headerFocus->proveHeld(*focus))
            return nullptr;
    }

    // With focus on the rail (or a header focus handed in) the Mixer is found; otherwise focus rests
    // on a strip and the Mixer is its parent.
    const bool railFocused = includesElement(*railPath, *focus);
    std::optional<AXElement> mixer;
    if (railFocused || headerFocus) {
        if (stripBinding) {
            // The path itself is not kept. The climb only proves that the bound Mixer still
            // belongs to this window.
            if (!readAncestorPathToRoot(stripBinding->mixer, window, ax)) return nullptr;
            mixer = stripBinding->mixer;
        } else {
            mixer = locateMixerArea(window, logic);
        }
    } else {
        mixer = AXHelpers::readElementAttribute(*focus, "AXParent", ax);
    }
    if (!mixer) return nullptr;

    auto children = E::readChildren(*mixer, ax);
    if (!children) return nullptr;
    auto layout = E::filterLayoutItems(*children, ax);
    if (layout.unreadableRoles > 0) return nullptr;
    const auto& strips = layout.items;
    // When the Mixer was taken as the parent of the focus, this proves that the focus really is
    // one of its strips and occurs once. Focus on the rail or a header needs no such proof.
    if (std::count(strips.begin(), strips.end(), *focus) != 1 && !railFocused && !headerFocus) return nullptr;

    auto mixerPath = readAncestorPathToRoot(*mixer, window, ax);
    if (!mixerPath) return nullptr;
    auto viewport = readViewportControls(window, logic, std::nullopt);
    if (!viewport) return nullptr;
    auto viewportPaths = readViewportPaths(*viewport, window, logic);
    if (!viewportPaths) return nullptr;

    auto observed = E::observeTransportActivity(window, logic, nullptr);
    if (!observed || !*observed) return nullptr;
    const auto& transport = **observed;
    // An association starts only from a stopped transport.
    if (transport.isPlaying || transport.isRecording) return nullptr;
    auto playPath = readAncestorPathToRoot(transport.play, window, ax);
    auto recordPath = readAncestorPathToRoot(transport.record, window, ax);
    // Both buttons must lie below the same control bar, so that they belong to one transport.
    if (!playPath || !recordPath || !includesElement(*playPath, transport.controlBar) ||
        !includesElement(*recordPath, transport.controlBar))
        return nullptr;

    a.logic = logic;
    a.app = app;
    a.pid = *pid;
    a.title = *title;
    a.rail = *rail;
    a.railPath = *railPath;
    a.headers = headers;
    a.mixer = *mixer;
    a.strips = strips;
    a.path = *mixerPath;
    a.originalIndex = *originalIndex;
    a.transport = transport;
    // The order is play, then record, the order in which the routing transport check expects its
    // paths.
    a.transportPaths = {*playPath, *recordPath};
    a.viewport = *viewport;
    a.viewportPaths = *viewportPaths;
    // The expected values start out equal to the original ones.
    a.expectedViewport = *viewport;
    a.expectedIndex = *originalIndex;
    a.expectedFocus = *focus;
    // A renewal keeps the focus the request first started from, while the expected focus is the
    // one just read.
    a.originalFocus = renewing ? renewing->originalFocus : *focus;
    // This is set whenever the focus is not a strip, which covers a header focus as well as the
    // rail and its ancestors.
    if (!includesElement(strips, *focus)) a.originalRailFocus = *focus;
    a.originalHeaderFocus = headerFocus;
    a.retainedTrackBindings = retainedTrackBindings;

    // The comparison reads nearly every field of the new record, so it has to come after the
    // assignments.
    if (renewing && !renewalHolds(*renewing, a)) return nullptr;
    // With the focus outside the strips, the Mixer's own selected child is recorded too. Having no
    // selected child refuses just as an unreadable one does.
    if (a.originalRailFocus) {
        auto selected = a.readMixerSelectedChild();
        if (selected.kind != MixerSelectedChild::Kind::element || !selected.element) return nullptr;
        a.originalSelectedChild = selected.element;
        a.expectedSelectedChild = selected.element;
    }

    // The flag is cleared just before the final check. If that check fails, the record is dropped
    // and no caller sees it.
    a.lost = false;
    if (!a.isStillHeld()) return nullptr;
    // The rail must accept a change of its selected children. An unknown answer, or no way to ask,
    // refuses just as a plain no does.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(a.rail, "AXSelectedChildren") != std::optional<bool>(true))
        return nullptr;
    return held;
}

} // namespace corvane
