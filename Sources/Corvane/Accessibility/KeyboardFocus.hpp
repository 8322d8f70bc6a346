#pragma once

// Whether the element holding keyboard focus accepts typed text: a key press or a click sent
// while a text field is being edited would type into it instead of reaching its target. Text
// editing is a text role (field, area, combo box) or an insertion point; an idle Mixer channel
// strip, which reports an insertion point on line 0 but holds no text at all, is not editing.

#include <string>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

struct AccessibilityChannel::LogicKeyboardFocus {
    enum class Kind { textEditing, unreadable, notTextEditing };
    enum class UnreadableStage { appRoot, focusedElement, role };

    Kind kind = Kind::notTextEditing;
    std::string role;              // textEditing
    bool byInsertionPoint = false; // textEditing: the insertion point, not the role, decided
    UnreadableStage stage = UnreadableStage::role;

    static LogicKeyboardFocus textEditing(std::string role, bool byInsertionPoint) {
        return {Kind::textEditing, std::move(role), byInsertionPoint, UnreadableStage::role};
    }
    static LogicKeyboardFocus unreadable(UnreadableStage stage) {
        return {Kind::unreadable, {}, false, stage};
    }
    static LogicKeyboardFocus notTextEditing() { return {}; }

    // Only text editing counts: an unreadable focus is not typing.
    bool isTextEditing() const { return kind == Kind::textEditing; }

    friend bool operator==(const LogicKeyboardFocus& a, const LogicKeyboardFocus& b) {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::textEditing)
            return a.role == b.role && a.byInsertionPoint == b.byInsertionPoint;
        if (a.kind == Kind::unreadable)
            return a.stage == b.stage;
        return true;
    }
};

// The poller's record names it without the channel.
using LogicKeyboardFocus = AccessibilityChannel::LogicKeyboardFocus;

} // namespace corvane
