#include "Corvane/Accessibility/KeyboardFocus.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

namespace {

// Everything the classification may need, read in one multiple-attribute read: the check runs before
// every step of a long read, so its cost is paid many times over.
const std::vector<std::string> kFocusAttributes{"AXRole", "AXValue", "AXSelectedText", "AXNumberOfCharacters",
                                                "AXInsertionPointLineNumber"};

// A null entry of the batch is the interface's "no value"; an error entry carries its status.
std::vector<AXHelpers::ValueResult> readFocusAttributes(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!ax.attributeValuesResult) {
        AXHelpers::FirstErrorSlot none;
        return AXHelpers::readAttributeValues(element, kFocusAttributes, ax, none);
    }
    auto batch = ax.attributeValuesResult(element, kFocusAttributes);
    if (!batch) return AXHelpers::failedReadResults(batch.error(), kFocusAttributes);
    if (batch->size() != kFocusAttributes.size())
        return AXHelpers::failedReadResults(AXHelpers::AXStatusError::status(AXHelpers::kCannotComplete),
                                            kFocusAttributes);
    std::vector<AXHelpers::ValueResult> out;
    for (const auto& value : *batch) {
        if (value.isNull()) {
            out.push_back(std::unexpected(AXHelpers::AXStatusError::status(AXHelpers::kNoValue)));
        } else if (value.isError()) {
            auto code = value.error();
            out.push_back(std::unexpected(AXHelpers::AXStatusError::status(
                code && platform::rawValue(*code) != 0 ? platform::rawValue(*code) : AXHelpers::kCannotComplete)));
        } else {
            out.push_back(std::optional<AXValue>{value});
        }
    }
    return out;
}

bool readsNoValue(const AXHelpers::ValueResult& value) {
    return !value && value.error().raw == AXHelpers::kNoValue;
}

std::optional<double> numberOf(const AXHelpers::ValueResult& value) {
    if (!value || !*value) return std::nullopt;
    return (*value)->number();
}

// A focused Mixer channel strip reports an insertion point on line 0, yet has no value, no selected
// text and no characters: nothing there can be typed into. A strip that shows any text, or an
// insertion point past line 0, is being edited.
bool isIdleChannelStrip(const std::vector<AXHelpers::ValueResult>& values, const std::string& role) {
    if (role != "AXLayoutItem") return false;
    return readsNoValue(values[1]) && readsNoValue(values[2]) && numberOf(values[3]) == std::optional<double>(0) &&
           numberOf(values[4]) == std::optional<double>(0);
}

} // namespace

AccessibilityChannel::LogicKeyboardFocus AccessibilityChannel::classifyKeyboardFocus(const AXElement& element,
                                                                                    const AXHelpers::Runtime& ax) {
    const auto values = readFocusAttributes(element, ax);
    std::optional<std::string> role;
    if (values.size() == kFocusAttributes.size() && values[0] && *values[0]) role = (*values[0])->string();
    if (!role)
        return LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::role);
    if (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox")
        return LogicKeyboardFocus::textEditing(*role, false);
    // Any number, 0 included, says the element shows an insertion point.
    if (numberOf(values[4]) && !isIdleChannelStrip(values, *role))
        return LogicKeyboardFocus::textEditing(*role, true);
    return LogicKeyboardFocus::notTextEditing();
}

AccessibilityChannel::LogicKeyboardFocus
AccessibilityChannel::classifyKeyboardFocus(const AXElement& element, const AXLogicProElements::Runtime& runtime) {
    return classifyKeyboardFocus(element, runtime.ax);
}

} // namespace corvane
