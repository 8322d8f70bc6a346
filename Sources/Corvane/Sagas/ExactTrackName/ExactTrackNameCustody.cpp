/*
 * Proves through accessibility reads that the rail of track headers and the focused name field are
 * still the ones a rename is working on. A custody record is captured first, holding the pair, the
 * rail and the rail's children while only the pair's header is selected. The editor check later
 * falls back on that record when the field's parent does not list the field; it finds the record
 * and the editor's identity through their current() calls, not through arguments. The capture and
 * both proofs ask for permission to write as their last step, because it can be withdrawn during
 * the reads.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"

#include <algorithm>
#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Tracks/HeaderSelection.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane::ExactTrackNameAdapter {

bool isNotAmong(const std::vector<AXElement>& elements, const AXElement& element) {
    return std::none_of(elements.begin(), elements.end(), [&](const AXElement& e) { return e == element; });
}

// Compares only up to the shorter length, so [a, b] and [a, b, c] count as equal. A caller that
// needs whole lists to match compares the sizes as well.
bool elementsPairwiseEqual(const std::vector<AXElement>& first, const std::vector<AXElement>& second) {
    const auto length = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < length; ++i)
        if (!(first[i] == second[i])) return false;
    return true;
}

// No binding and two bindings both fail, since a header shared by two bindings would not tell
// which track it stands for.
bool isHeaderOfExactlyOneBinding(const AXElement& element, const std::vector<AXTrackBinding::Binding>& bindings) {
    return std::count_if(bindings.begin(), bindings.end(),
                         [&](const AXTrackBinding::Binding& b) { return b.header == element; }) == 1;
}

bool onlyPairHeaderSelected(const std::vector<AXElement>& elements, const HeldSelectionAssociation::Pair& pair,
                            const AXLogicProElements::Runtime& runtime) {
    for (const auto& element : elements) {
        // With headers A, B and C and a pair on B, the readings must be no, yes, no; an unreadable
        // one refuses. An empty list passes, so this alone does not prove that the pair's header
        // is in the list.
        auto selected = HeaderSelection::readSelectedTriState(element, runtime.ax);
        if (!selected || *selected != (element == pair.track.header)) return false;
    }
    return true;
}

bool onlyPairHeaderSelected(const std::vector<AXElement>& elements, const HeldSelectionAssociation::Pair& pair) {
    return onlyPairHeaderSelected(elements, pair, pair.track.runtime);
}

bool proveEditorInMenuRail(const AXElement& parent, const std::vector<AXElement>& children,
                           const HeldSelectionAssociation::Pair& pair, const MenuRailCustody& custody) {
    if (!pair.track.equals(custody.pair.track)) return false;
    if (!pair.strip.equals(custody.pair.strip)) return false;
    if (!(parent == custody.rail)) return false;
    // The sizes come first because elementsPairwiseEqual ignores a longer tail. Order counts too:
    // the same headers in another order refuse.
    if (children.size() != custody.headers.size() || !elementsPairwiseEqual(children, custody.headers)) return false;
    // The custody is an earlier record, so the header's parent is read again to show that it still
    // hangs under that rail.
    auto headerParent = AXHelpers::readElementAttribute(pair.track.header, "AXParent", pair.track.runtime.ax);
    if (!headerParent || !(*headerParent == custody.rail)) return false;
    // Needed beside the selection check, which would also pass a list that lacks the pair's header
    // if nothing in it were selected.
    if (std::count(children.begin(), children.end(), pair.track.header) != 1) return false;
    if (!onlyPairHeaderSelected(children, pair)) return false;
    return operationMayContinueWriting();
}

std::optional<MenuRailCustody> buildMenuRailCustody(const CoupledMirror& mirror) {
    const auto& pair = mirror.pair;
    const auto candidates = mirror.boundHeaders();
    if (!operationMayContinueWriting() || !pair.track.stableHeaderIndex()) return std::nullopt;
    const auto& ax = pair.track.runtime.ax;
    auto parent = AXHelpers::readElementAttribute(pair.track.header, "AXParent", ax);
    if (!parent) return std::nullopt;
    // The rail is reached in two ways, as the header's parent and by a search from the window, and
    // both must give the same element.
    auto list = AXLogicProElements::findTrackHeaderContainer(pair.track.window, pair.track.runtime);
    if (!list || !(*list == *parent)) return std::nullopt;
    auto children = AXHelpers::readChildrenResult(*parent, ax);
    if (!children) return std::nullopt;
    // A preserved track without a binding leaves the candidates one short of the rail.
    if (children->size() != candidates.size() || children->size() != mirror.preservedTracks.size() + 1)
        return std::nullopt;
    // Matching counts would still let a foreign element take a header's place, so each child is
    // matched with the bindings as well.
    for (const auto& child : *children)
        if (!isHeaderOfExactlyOneBinding(child, candidates)) return std::nullopt;
    if (!onlyPairHeaderSelected(*children, pair, pair.track.runtime)) return std::nullopt;
    if (!operationMayContinueWriting()) return std::nullopt;
    return MenuRailCustody{pair, *parent, *children};
}

std::optional<MenuRailCustody> captureMenuRailCustody(const CoupledMirror& mirror) {
    AXHelpers::HelpReadGuardBinding guard(
        std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false));
    return buildMenuRailCustody(CoupledMirror(mirror));
}

namespace {

// The control bar's control carrying the label reads a definite off (neither on nor unreadable).
bool exactNameTransportControlOff(const AXLocalePolicy::LabelSet& label, const AXLogicProElements::Runtime& runtime) {
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return false;
    auto bar = AXLogicProElements::getControlBar(*window, runtime.ax);
    if (!bar) return false;
    std::vector<AXElement> boxes;
    AXHelpers::collectDescendantsByRole(*bar, std::string("AXCheckBox"), 4, runtime.ax, false, std::nullopt, {}, {},
                                        boxes);
    return AXLogicProElements::readLabeledCheckboxState(boxes, label, runtime) == std::optional<bool>(false);
}

} // namespace

// Works from the application's focus to the field itself, then to its parent and window, and reads
// the focus again at the end, because it may have moved during the reads. An empty list of
// accepted names accepts nothing.
bool readFocusedNameEditor(const AXLogicProElements::Runtime& runtime, const AXElement& editor,
                           const std::vector<std::string>& acceptedNames, const HeldSelectionAssociation::Pair& pair,
                           const PairStillHeld& association) {
    const auto& ax = runtime.ax;
    if (!operationMayContinueWriting()) return false;
    auto pid = focusedLogicProPID(runtime);
    if (!pid || !ax.axApp) return false;
    const AXElement application = ax.axApp(*pid);
    auto focused = AXHelpers::readElementAttribute(application, "AXFocusedUIElement", ax);
    if (!focused || !(*focused == editor)) return false;
    if (AXHelpers::readStringAttribute(editor, "AXRole", ax) != std::optional<std::string>("AXTextField"))
        return false;
    // Only a definite yes passes; a runtime without this hook or an unknown answer refuses.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(editor, "AXValue") != std::optional<bool>(true))
        return false;
    // The result has two layers, a read that failed and a value that is absent, and both must be
    // ruled out before the double dereference below.
    auto value = AXHelpers::readStringAttributeResult(editor, "AXValue", ax);
    if (!value || !*value) return false;
    // Exact bytes: no normalisation, case folding or trimming.
    if (std::find(acceptedNames.begin(), acceptedNames.end(), **value) == acceptedNames.end()) return false;
    auto window = AXHelpers::readElementAttribute(editor, "AXWindow", ax);
    if (!window || !(*window == pair.track.window)) return false;
    auto parent = AXHelpers::readElementAttribute(editor, "AXParent", ax);
    if (!parent) return false;
    auto children = AXHelpers::readChildrenResult(*parent, ax);
    if (!children) return false;
    // One listing is the plain case. None leads to the rail proof below, while two or more refuse,
    // because the field is then among the children.
    const auto listed = std::count(children->begin(), children->end(), editor);
    if (listed != 1) {
        // Unlisted: only the editor the rename opened, under the rail the coupled rename holds.
        if (!isNotAmong(*children, editor)) return false;
        const auto* identity = MenuEditorIdentity::current();
        if (!identity || !(identity->editor == editor)) return false;
        const auto* rail = MenuRailCustody::current();
        if (!rail || !proveEditorInMenuRail(*parent, *children, pair, *rail)) return false;
    }
    auto focusedWindow = AXHelpers::readElementAttribute(application, "AXFocusedWindow", ax);
    if (!focusedWindow || !(*focusedWindow == pair.track.window)) return false;
    if (AXLogicProElements::censusReasonBlocks(AXLogicProElements::blockingWindowCensus(runtime))) return false;
    // A given association replaces the checks of the other branch instead of adding to them: play,
    // record, the header index and the strip are then not read here.
    if (association) {
        if (!association(pair)) return false;
    } else {
        if (!exactNameTransportControlOff(AXLocalePolicy::transportPlayLabel(), runtime)) return false;
        if (!exactNameTransportControlOff(AXLocalePolicy::transportRecordLabel(), runtime)) return false;
        if (!pair.track.stableHeaderIndex()) return false;
        if (!pair.strip.revalidate(runtime)) return false;
    }
    auto still = AXHelpers::readElementAttribute(application, "AXFocusedUIElement", ax);
    if (!still || !(*still == editor)) return false;
    return operationMayContinueWriting();
}

} // namespace corvane::ExactTrackNameAdapter
