#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <cstdlib>

// The tempo slider's number entry: a double-click on the slider opens its field, typed digits and
// a point fill it, Return sets the tempo (when the text is a tempo within 5...990), Escape abandons.
// A press fault on the slider makes the application ignore the double-click too.

namespace corvane::simlogic {

bool SimulatedLogicPro::Impl::tempoClick(const std::string& key, std::int64_t clickCount) {
    if (key != "controlbar/tempo") return false;
    if (clickCount >= 2 && !takeActionFault(key, "AXPress")) {
        model.ui.tempoEntryOpen = true;
        model.ui.tempoEntryText.clear();
    }
    return true;
}

bool SimulatedLogicPro::Impl::tempoEntryTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.tempoEntryOpen) return false;
    if (isReturnKey(k)) {
        const std::string text = trim(model.ui.tempoEntryText);
        model.ui.tempoEntryOpen = false;
        model.ui.tempoEntryText.clear();
        char* end = nullptr;
        double tempo = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size() && tempo >= 5.0 && tempo <= 990.0) {
            settlePlayhead();
            model.project.tempo = tempo;
            model.project.dirty = true;
        }
        return true;
    }
    if (k.virtualKey == platform::keycode::escape) {
        model.ui.tempoEntryOpen = false;
        model.ui.tempoEntryText.clear();
        return true;
    }
    const bool shift = (k.flags & platform::eventflags::shift) != 0;
    model.ui.tempoEntryText += !k.unicodeText.empty() ? utf8(k.unicodeText) : usLayoutText(k.virtualKey, shift);
    return true;
}

} // namespace corvane::simlogic
