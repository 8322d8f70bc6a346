#include "Corvane/Accessibility/KeyboardFocus.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

namespace {

bool readsNoValue(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttributeResult(element, attribute, ax);
    return !value && value.error().raw == AXHelpers::kNoValue;
}

bool numberReadsZero(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readNumberAttributeResult(element, attribute, ax);
    return value && *value && **value == 0;
}

// A focused Mixer channel strip reports an insertion point on line 0, yet has no value, no selected
// text and no characters: nothing there can be typed into. A strip that shows any text, or an
// insertion point past line 0, is being edited.
bool isIdleChannelStrip(const AXElement& element, const std::string& role, const AXHelpers::Runtime& ax) {
    if (role != "AXLayoutItem") return false;
    return readsNoValue(element, "AXValue", ax) && readsNoValue(element, "AXSelectedText", ax) &&
           numberReadsZero(element, "AXNumberOfCharacters", ax) &&
           numberReadsZero(element, "AXInsertionPointLineNumber", ax);
}

} // namespace

AccessibilityChannel::LogicKeyboardFocus AccessibilityChannel::classifyKeyboardFocus(const AXElement& element,
                                                                                    const AXHelpers::Runtime& ax) {
    auto role = AXHelpers::readStringAttribute(element, "AXRole", ax);
    if (!role)
        return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::role);
    if (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox")
        return LogicKeyboardFocus::textEditing(*role, false);
    // Any number, 0 included, says the element shows an insertion point.
    if (AXHelpers::readNumberAttribute(element, "AXInsertionPointLineNumber", ax) &&
        !isIdleChannelStrip(element, *role, ax))
        return LogicKeyboardFocus::textEditing(*role, true);
    return LogicKeyboardFocus::notTextEditing();
}

AccessibilityChannel::LogicKeyboardFocus
AccessibilityChannel::classifyKeyboardFocus(const AXElement& element, const AXLogicProElements::Runtime& runtime) {
    return classifyKeyboardFocus(element, runtime.ax);
}

} // namespace corvane
