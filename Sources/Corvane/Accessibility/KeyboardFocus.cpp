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

// The same classification from one multiple-attribute read: the focus is asked for between the items
// of every walk that gives way to typing, so one round trip instead of up to six matters there.
AccessibilityChannel::LogicKeyboardFocus classifyFromOneRead(const AXElement& element, const AXHelpers::Runtime& ax) {
    using Focus = AccessibilityChannel::LogicKeyboardFocus;
    static const std::vector<std::string> names{"AXRole", "AXInsertionPointLineNumber", "AXValue", "AXSelectedText",
                                                "AXNumberOfCharacters"};
    AXHelpers::FirstErrorSlot unused;
    const auto values = AXHelpers::readAttributeValues(element, names, ax, unused);
    if (values.size() != names.size()) return Focus::unreadable(Focus::UnreadableStage::role);
    auto present = [&](std::size_t i) -> const AXValue* {
        return values[i] && *values[i] ? &**values[i] : nullptr;
    };
    auto noValue = [&](std::size_t i) { return !values[i] && values[i].error().raw == AXHelpers::kNoValue; };
    auto zero = [&](std::size_t i) {
        const auto* value = present(i);
        return value && value->number() == std::optional<double>(0);
    };
    const auto* roleValue = present(0);
    const auto role = roleValue ? roleValue->string() : std::nullopt;
    if (!role) return Focus::unreadable(Focus::UnreadableStage::role);
    if (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox") return Focus::textEditing(*role, false);
    const auto* insertion = present(1);
    if (!insertion || !insertion->number()) return Focus::notTextEditing();
    const bool idleStrip = *role == "AXLayoutItem" && noValue(2) && noValue(3) && zero(4) && zero(1);
    return idleStrip ? Focus::notTextEditing() : Focus::textEditing(*role, true);
}

} // namespace

AccessibilityChannel::LogicKeyboardFocus AccessibilityChannel::classifyKeyboardFocus(const AXElement& element,
                                                                                    const AXHelpers::Runtime& ax) {
    if (ax.attributeValuesResult) return classifyFromOneRead(element, ax);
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
