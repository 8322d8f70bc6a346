#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <charconv>

// The record-arm chord: how the environment configures it, and one live test of whether it flips the
// selected track's record-enable.

namespace corvane {

namespace {

std::string trimSpacesAndTabs(std::string_view text) {
    auto b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

std::optional<std::uint16_t> parseKeyCode(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) return value == 0 ? std::optional<std::uint16_t>(0) : std::nullopt;
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::expected<AccessibilityChannel::ArmChord, AccessibilityChannel::ArmChordConfigError>
AccessibilityChannel::armChordFromEnvironment(
    const std::function<std::optional<std::string>(const char* name)>& environment) {
    ArmChord chord;
    if (auto raw = environment("CORVANE_ARM_KEYCODE")) {
        const std::string trimmed = trimSpacesAndTabs(*raw);
        auto code = parseKeyCode(trimmed);
        if (!code) return std::unexpected(ArmChordConfigError{ArmChordConfigError::Kind::invalidKeyCode, trimmed});
        chord.keyCode = *code;
    }
    if (auto raw = environment("CORVANE_ARM_KEY_MODIFIERS")) {
        std::uint64_t flags = 0;
        std::size_t start = 0;
        while (start <= raw->size()) {
            auto comma = raw->find(',', start);
            std::string piece = raw->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            start = comma == std::string::npos ? raw->size() + 1 : comma + 1;
            std::string token = AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(piece));
            if (token.empty()) continue;
            if (token == "control" || token == "ctrl") flags |= ArmKeyCommandSetup::kControl;
            else if (token == "shift") flags |= ArmKeyCommandSetup::kShift;
            else if (token == "option" || token == "opt" || token == "alt") flags |= ArmKeyCommandSetup::kOption;
            else if (token == "command" || token == "cmd") flags |= ArmKeyCommandSetup::kCommand;
            else return std::unexpected(ArmChordConfigError{ArmChordConfigError::Kind::unknownModifier, token});
        }
        chord.modifierFlags = flags;
    }
    return chord;
}

ArmKeyCommandSetup::VerifyResult AccessibilityChannel::runArmChordFlipTest(
    std::uint16_t keyCode, std::uint64_t modifierFlags, const AXLogicProElements::Runtime& elements,
    const std::function<void(std::uint32_t micros)>& sleepMicros,
    const std::function<bool(std::uint16_t, std::uint64_t)>& postChord, const std::function<void()>& activateLogic,
    const std::function<bool()>& logicOwnsKeyboard, const std::function<bool()>& ownsGate) {
    using Result = ArmKeyCommandSetup::VerifyResult;
    using Kind = Result::Kind;
    auto pause = [&](std::uint32_t micros) {
        if (sleepMicros) sleepMicros(micros);
    };
    // The selected track's header and its record-enable state, read fresh each time (a press re-renders
    // the row).
    auto selectedArm = [&]() -> std::optional<std::pair<int, std::optional<bool>>> {
        auto headers = AXLogicProElements::layoutItemsOfContainer(elements);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            auto state = AXLogicProElements::readTrackHeaderState(headers[i], static_cast<int>(i), elements.ax);
            if (state.isSelected) return std::pair{static_cast<int>(i), state.isArmed};
        }
        return std::nullopt;
    };
    auto armOf = [&](int index) -> std::optional<bool> {
        auto headers = AXLogicProElements::layoutItemsOfContainer(elements);
        if (index < 0 || static_cast<std::size_t>(index) >= headers.size()) return std::nullopt;
        return AXLogicProElements::readTrackHeaderState(headers[index], index, elements.ax).isArmed;
    };
    auto send = [&] {
        if (ownsGate && !ownsGate()) return false;
        if (activateLogic) activateLogic();
        if (logicOwnsKeyboard && !logicOwnsKeyboard()) return false;
        return postChord && postChord(keyCode, modifierFlags);
    };
    // Up to 10 reads 50 ms apart for the record-enable to reach `wanted`.
    auto settlesAt = [&](int index, bool wanted) {
        for (int read = 0; read < 10; ++read) {
            pause(50'000);
            if (armOf(index) == wanted) return true;
        }
        return false;
    };

    if (auto context = OperationTraceContext::current(); context && context->cancellationRequested())
        return Result::of(Kind::couldNotPost);
    auto selected = selectedArm();
    if (!selected || !selected->second) return Result::of(Kind::environmentUnavailable);
    const int index = selected->first;
    const bool before = *selected->second;
    if (!send()) return Result::of(Kind::couldNotPost);
    if (!settlesAt(index, !before)) return Result::of(Kind::unmapped);
    if (!send() || !settlesAt(index, before))
        return Result::partial("record-enable was flipped to test the chord but could not be restored");
    return Result::of(Kind::verified);
}

} // namespace corvane
