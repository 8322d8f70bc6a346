/*
 * Checks and stores the cycle's start and end and the project's tempo. A locator reaches
 * model.transport either through locatorWrite, one text field at a time, or through setLocators,
 * both at once; renderLocatorFields shows the result. The public setters take the mutex and render
 * themselves, while locatorWrite does neither. A malformed position is refused with an error by
 * locatorWrite but quietly left out by setLocators.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The cycle locators: shown as the control bar's "Cycle Start" and "Cycle End" text fields when the
// scene asks for that variant (most builds show none), and set by Navigate > Set Locators.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// bar.beat.division.tick, each a positive integer.
bool isPosition(const std::string& text) {
    int pieces = 0;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The size and digit tests run before std::stoi, so it sees one to four digits and can
        // neither throw nor overflow.
        if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) < 1)
            return false;
        ++pieces;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return pieces == 4;
}

void locatorField(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english,
                  const std::string& value, platform::AXRect frame) {
    NodeSpec& f = b.add(key, "AXTextField", frame);
    f.attributes["AXDescription"] = AXValue(b.L(english));
    f.attributes["AXValue"] = AXValue(value);
    f.settable = {"AXValue"};
    f.actions = {"AXConfirm"};
    b.child(parent, key);
}

} // namespace

void renderLocatorFields(ViewBuilder& b, const Model& m, const std::string& controlBar) {
    if (!m.transport.locatorFields) return;
    locatorField(b, controlBar, "controlbar/cyclestart", "Cycle Start", m.transport.cycleStart, rect(1040, 62, 80, 28));
    locatorField(b, controlBar, "controlbar/cycleend", "Cycle End", m.transport.cycleEnd, rect(1130, 62, 80, 28));
}

std::optional<AXError> SimulatedLogicPro::Impl::locatorWrite(const std::string& key, const std::string& attribute,
                                                             const AXValue& value) {
    // nullopt leaves other keys to other handlers.
    if (key != "controlbar/cyclestart" && key != "controlbar/cycleend") return std::nullopt;
    auto text = value.string();
    if (attribute != "AXValue" || !text || !isPosition(*text)) return AXError::illegalArgument;
    (key == "controlbar/cyclestart" ? model.transport.cycleStart : model.transport.cycleEnd) = *text;
    return AXError::success;
}

bool SimulatedLogicPro::setLocators(const std::string& start, const std::string& end) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.project.open) return false;
    if (impl_->takeActionFault("menu/navigate/setlocators", "AXPress")) return true; // the dialog ignored the entry
    // Both are checked before either is stored, so one bad locator leaves the pair unchanged.
    if (!isPosition(start) || !isPosition(end)) return true;                     // Logic keeps the old locators
    impl_->model.transport.cycleStart = start;
    impl_->model.transport.cycleEnd = end;
    impl_->render();
    return true;
}

// False means only that no project is open or the application is not running; a rejected text
// still returns true.
bool SimulatedLogicPro::setTempoFromSettings(const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.project.open) return false;
    char* endPtr = nullptr;
    double tempo = std::strtod(text.c_str(), &endPtr);
    // strtod has to consume the whole text, so "120 bpm" is refused, and "nan" fails the range
    // test. The fault is consulted last, only for a tempo that would be accepted.
    if (!text.empty() && endPtr == text.c_str() + text.size() && tempo >= 5.0 && tempo <= 990.0 &&
        !impl_->takeActionFault("controlbar/tempo", "AXPress")) {
        impl_->settlePlayhead();
        impl_->model.project.tempo = tempo;
        impl_->model.project.dirty = true;
    }
    impl_->render();
    return true;
}

} // namespace corvane::simlogic
