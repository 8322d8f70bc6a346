// The proof of the send level knob's numeric editor field: before the commit the one new editor
// window is focused, its only field shows the expected level and can be set; after the commit either
// the editor is gone with every window back as it was, or it still shows the level it took. Only
// reads; sets the request's editor-closed flag when it proves the editor closed.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"

namespace corvane::SendLevelWrite {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;

bool sendEditorCheckpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); }

} // namespace

bool proveSendNumericEditorField(const std::string& expected, EditorPhase phase,
                                                       Cells& cells, const Snapshot& snapshot,
                                                       const E::Runtime& runtime, const AXElement& knob,
                                                       const AXElement& app, std::int64_t ordinal,
                                                       const AXElement& editor,
                                                       const std::vector<AXElement>& windowsBefore,
                                                       const AXElement& field) {
    const auto& ax = runtime.ax;
    const bool after = phase == EditorPhase::afterCommit;
    const AXElement& window = snapshot.physical.window;
    auto stopped = [&] { return AC::isTransportObservablyStopped(runtime); };
    auto custody = [&](bool masked) {
        return proveSendLevelSourceCustody(masked, CustodyForm::mixerArea, runtime, knob, snapshot, app,
                                           ordinal);
    };
    auto focus = [&] { return proveSendLevelFocus(app, runtime, snapshot, knob, cells.stripFocused); };
    if (!stopped() || !custody(after)) return false;
    auto now = H::readElementsAttribute(app, "AXWindows", ax);
    if (!now) return false;
    if (after && std::ranges::count(*now, editor) == 0) {
        // The editor closed: nothing else may have opened or closed meanwhile.
        if (std::ranges::count(*now, window) != 1) return false;
        for (const auto& w : *now)
            if (std::ranges::count(windowsBefore, w) == 0 || std::ranges::count(*now, w) != 1) return false;
        if (!focus() || !stopped() || !custody(true) || !focus()) return false;
        auto again = H::readElementsAttribute(app, "AXWindows", ax);
        if (!again || *again != *now || !sendEditorCheckpointPasses()) return false;
        cells.editorClosed = true;
        return true;
    }
    if (std::ranges::count(*now, editor) != 1) return false;
    if (H::readElementAttribute(field, "AXWindow", ax) != std::optional(editor)) return false;
    auto text = H::readStringAttribute(field, "AXValue", ax);
    if (!text) return false;
    auto level = AC::normalizeSemanticSendLevel(*text);
    if (!level || *level != expected) return false;
    if (!ax.attributeIsSettable || ax.attributeIsSettable(field, "AXValue") != std::optional(true)) return false;
    if (!stopped() || !custody(after)) return false;
    auto focusedWindow = H::readElementAttribute(app, "AXFocusedWindow", ax);
    if (!focusedWindow) return false;
    if (!after || !(*focusedWindow == window)) {
        if (!(*focusedWindow == editor)) return false;
        if (H::readElementAttribute(app, "AXFocusedUIElement", ax) != std::optional(field)) return false;
        return sendEditorCheckpointPasses();
    }
    // Focus is back on the strip's window while the editor is still listed: it let go of the keyboard.
    if (!stopped() || !custody(true) || !focus() || !sendEditorCheckpointPasses()) return false;
    cells.editorClosed = true;
    return true;
}

} // namespace corvane::SendLevelWrite
