/*
 * Decides whether Logic Pro's focused element is a text being edited. readLogicKeyboardFocus goes
 * from the process to the application element to its focused element, and classifyKeyboardFocus
 * judges that element by role and then by insertion point.
 */
#include "Corvane/Accessibility/LogicKeyboardFocus.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto role = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
    if (role && *role && (**role == "AXTextField" || **role == "AXTextArea" || **role == "AXComboBox"))
        return LogicKeyboardFocus::textEditing(**role, false);
    // Tried before a failed role read is reported, so an element with an insertion point counts as
    // text editing even without a readable role; its role is then left empty.
    auto insertion = AXHelpers::readAttributeResult(element, "AXInsertionPointLineNumber", ax);
    if (insertion && *insertion && !(*insertion)->isNull())
        return LogicKeyboardFocus::textEditing(role && *role ? **role : std::string(), true);
    if (!role) return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::Stage::role);
    return LogicKeyboardFocus::notTextEditing();
}

LogicKeyboardFocus readLogicKeyboardFocus(const AXLogicProElements::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::Stage::appRoot);
    auto focused = AXHelpers::readElementAttributeResult(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
    // A failed read and an absent focused element end at the same stage.
    if (!focused || !*focused) return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::Stage::focusedElement);
    return classifyKeyboardFocus(**focused, runtime.ax);
}

} // namespace corvane
