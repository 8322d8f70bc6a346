#pragma once

// Where Logic Pro's keyboard focus is, as far as the background reads need to know: in a text the
// user is editing (a field, an area, a combo box, or anything with an insertion point), somewhere
// else, or not readable. Background work gives way only to text editing.

#include <optional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

struct LogicKeyboardFocus {
    enum class Kind { textEditing, unreadable, notTextEditing };
    enum class Stage { appRoot, focusedElement, role };

    Kind kind = Kind::notTextEditing;
    std::string role;                          // textEditing: the role read (may be empty)
    bool recognisedByInsertionPoint = false;   // textEditing: found through its insertion point
    std::optional<Stage> stage;                // unreadable: where the read stopped

    static LogicKeyboardFocus textEditing(std::string role, bool byInsertionPoint) {
        return {Kind::textEditing, std::move(role), byInsertionPoint, std::nullopt};
    }
    static LogicKeyboardFocus unreadable(Stage stage) { return {Kind::unreadable, {}, false, stage}; }
    static LogicKeyboardFocus notTextEditing() { return {}; }

    bool isTextEditing() const { return kind == Kind::textEditing; }
    bool operator==(const LogicKeyboardFocus&) const = default;
};

/// Text editing when the role is AXTextField, AXTextArea or AXComboBox or the element has an
/// insertion point; unreadable (stage role) when the role cannot be read; otherwise not editing.
LogicKeyboardFocus classifyKeyboardFocus(const AXElement& element, const AXHelpers::Runtime& ax);

/// The application's focused element classified: no Logic Pro process is stage appRoot, a focused
/// element that does not read as an element is stage focusedElement.
LogicKeyboardFocus readLogicKeyboardFocus(const AXLogicProElements::Runtime& runtime);

} // namespace corvane
