#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"
#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"

// What a held track-and-strip association watches beyond what the Mixer navigation shows: a focused
// strip that is being typed into reports an insertion point and a selected text, where an idle strip
// reports none; a focused track rail reports an empty value; an open Mixer pop-up may leave the
// application with no focused window, as Logic Pro's own pop-ups do. And a relaunch: Logic Pro quits
// and comes back as a new process.

namespace corvane::simlogic {

void decorateMixerForAssociation(ViewBuilder& b, const Model& m) {
    // The track rail holding keyboard focus has a value attribute that holds nothing and cannot be
    // written (it is no text), as the association's rail focus proof reads it.
    if (m.trackStacks.focusedKey == std::optional<std::string>("rail") && b.index.contains("rail"))
        b.node("rail").attributes["AXValue"] = platform::AXValue();
    const auto& focused = m.mixer.focusedStrip;
    if (!focused || !m.mixer.hasFault(MixerFaultKind::stripEditsText, *focused)) return;
    const std::string key = "mixer/strip/" + std::to_string(*focused);
    if (!b.index.contains(key)) return;
    NodeSpec& strip = b.node(key);
    strip.attributes["AXSelectedText"] = platform::AXValue("");
    strip.attributes["AXInsertionPointLineNumber"] = platform::AXValue(1);
}

bool mixerMenuHidesFocusedWindow(const Model& m) {
    return mixerInputPopupOpen(m) && m.mixer.inputPopup.hidesFocusedWindow;
}

void SimulatedLogicPro::relaunch() {
    std::lock_guard lock(impl_->mutex);
    impl_->quitLocked();
    impl_->render();
    // The new process owns a new application element; nothing of the old interface carries over.
    options_.pid += 1;
    impl_->elements.clear();
    impl_->keysBySerial.clear();
    impl_->shownNodes.clear();
    impl_->model.application.running = true;
    impl_->render();
}

} // namespace corvane::simlogic
