#include "Corvane/Accessibility/KeyboardFocus.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

AccessibilityChannel::LogicKeyboardFocus
AccessibilityChannel::classifyKeyboardFocus(const AXElement& element,
                                            const AXLogicProElements::Runtime& runtime) {
    auto role = AXHelpers::readStringAttribute(element, "AXRole", runtime.ax);
    if (!role)
        return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::role);
    if (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox")
        return LogicKeyboardFocus::textEditing(*role, false);
    // Any number, 0 included, says the element shows an insertion point.
    if (AXHelpers::readNumberAttribute(element, "AXInsertionPointLineNumber", runtime.ax))
        return LogicKeyboardFocus::textEditing(*role, true);
    return LogicKeyboardFocus::notTextEditing();
}

} // namespace corvane
