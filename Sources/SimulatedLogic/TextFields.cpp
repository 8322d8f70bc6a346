#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// The text field being edited (a track name in its header row, a marker name in the Marker List):
// focus, typing, commit and abandon. One field at a time, as in Logic Pro.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::focusField(const std::string& key, const std::string& current) {
    model.ui.focusedField = key;
    model.ui.editBuffer = current;
    model.ui.replaceOnType = true;
}

void SimulatedLogicPro::Impl::commitField() {
    if (!model.ui.focusedField) return;
    const std::string key = *model.ui.focusedField;
    const std::string text = trim(model.ui.editBuffer);
    model.ui.focusedField.reset();
    model.ui.editBuffer.clear();
    if (text.empty()) return; // an empty name is not accepted; the old one stays
    if (Track* t = trackOfKey(key)) {
        if (text == t->name) return; // confirmed unchanged: nothing renamed
        if (model.trackRename.takeRename()) {
            noteRenameUndo(t->id, t->name, text);
            model.mixer.noteRename(t->id, t->stripName.has_value(), t->name, text);
            t->name = text;
        }
        model.project.dirty = true;
    } else if (Marker* m = markerOfKey(key)) {
        m->name = text;
        model.project.dirty = true;
    }
}

void SimulatedLogicPro::Impl::cancelField() {
    model.ui.focusedField.reset();
    model.ui.editBuffer.clear();
}

std::optional<std::string> SimulatedLogicPro::Impl::fieldText(const std::string& key) {
    std::string rest;
    if (Track* t = trackOfKey(key, &rest)) return t->name;
    if (Marker* m = markerOfKey(key, &rest)) return m->name;
    return std::nullopt;
}

// The field being edited takes every key: typed text (the first keystroke replaces the whole text,
// as a focused field selects it), Delete, Return or Tab to commit, Escape to abandon.
bool SimulatedLogicPro::Impl::fieldTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.focusedField) return false;
    namespace kc = platform::keycode;
    const bool shift = (k.flags & platform::eventflags::shift) != 0;
    const bool command = (k.flags & (platform::eventflags::command | platform::eventflags::control)) != 0;
    const std::string text = !k.unicodeText.empty() ? utf8(k.unicodeText) : usLayoutText(k.virtualKey, shift);
    if (isReturnKey(k)) confirmTrackNameField();
    else if (k.virtualKey == kc::tab) commitField();
    else if (k.virtualKey == kc::escape) cancelField();
    else if (k.virtualKey == kc::deleteKey) {
        auto& buf = model.ui.editBuffer;
        if (model.ui.replaceOnType) buf.clear();
        while (!buf.empty() && (static_cast<unsigned char>(buf.back()) & 0xC0) == 0x80) buf.pop_back();
        if (!buf.empty()) buf.pop_back();
        model.ui.replaceOnType = false;
    } else if (!command && !text.empty()) {
        if (model.ui.replaceOnType) model.ui.editBuffer = text;
        else model.ui.editBuffer += text;
        model.ui.replaceOnType = false;
    }
    return true;
}

} // namespace corvane::simlogic
