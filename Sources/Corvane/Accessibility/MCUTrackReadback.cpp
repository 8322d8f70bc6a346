/*
 * Builds a set of callbacks that read mute, solo, arm, automation mode and track selection from
 * accessibility elements. The callbacks look their elements up again on each call and keep no
 * results between calls. An empty optional means the state could not be determined, which callers
 * must keep apart from false or off.
 */
#include "Corvane/Accessibility/MCUTrackReadback.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"

namespace corvane::MCUTrackReadback {
namespace {

// A missing button and an unreadable state both give nothing, so neither is mistaken for an unlit
// button.
std::optional<bool> checkbox(const std::optional<AXElement>& button, const AXHelpers::Runtime& ax) {
    if (!button)
        return std::nullopt;
    auto state = AXLogicProElements::readCheckboxState(*button, ax);
    if (!state)
        return std::nullopt;
    return *state;
}

// The switch has no default, which lets compilers warn about an unhandled enumerator; a value
// outside the cases gives nothing.
std::optional<MCUAutomationMode> toChannelMode(AXLogicProElements::AutomationMode mode) {
    switch (mode) {
    case AXLogicProElements::AutomationMode::off:
        return MCUAutomationMode::off;
    case AXLogicProElements::AutomationMode::read:
        return MCUAutomationMode::read;
    case AXLogicProElements::AutomationMode::trim:
        return MCUAutomationMode::trim;
    case AXLogicProElements::AutomationMode::touch:
        return MCUAutomationMode::touch;
    case AXLogicProElements::AutomationMode::latch:
        return MCUAutomationMode::latch;
    case AXLogicProElements::AutomationMode::write:
        return MCUAutomationMode::write;
    }
    return std::nullopt;
}

} // namespace

MCUChannel::AXReadback make(const AXLogicProElements::Runtime& runtime) {
    MCUChannel::AXReadback r;
    auto index = [](std::int64_t i) { return static_cast<int>(i); };
    // The runtime is captured by value because the callback outlives this call and a reference to
    // the parameter could dangle.
    r.readMuted = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackMuteButton(index(i), runtime), runtime.ax);
    };
    r.readSoloed = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackSoloButton(index(i), runtime), runtime.ax);
    };
    r.readArmed = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackArmButton(index(i), runtime), runtime.ax);
    };
    r.readAutomationMode = [runtime](std::int64_t i) -> std::optional<MCUAutomationMode> {
        // Must precede the indexing: a negative number would pass the signed upper-bound test and
        // then wrap to a huge size_t.
        if (i < 0)
            return std::nullopt;
        // The bound is checked against the same list that is indexed, so a track count that
        // changes between calls cannot put the index out of range.
        auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
        if (i >= static_cast<std::int64_t>(headers.size()))
            return std::nullopt;
        auto mode = AXLogicProElements::readAutomationMode(headers[static_cast<std::size_t>(i)], runtime.ax);
        if (!mode)
            return std::nullopt;
        return toChannelMode(*mode);
    };
    // Answers with a zero-based position only when exactly one header reads as selected. With
    // three headers, selecting the second gives 1; selecting the second and third gives nothing,
    // as does no selection.
    r.readSelectedTrack = [runtime]() -> std::optional<std::int64_t> {
        auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
        std::optional<std::int64_t> selected;
        // A header whose selection cannot be read is passed over like an unselected one.
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // A number 1 (on macOS a Boolean is a number) marks the selected header.
            if (AXLogicProElements::readSelected(headers[i], runtime.ax) != std::optional<bool>(true))
                continue;
            if (selected)
                return std::nullopt;
            selected = static_cast<std::int64_t>(i);
        }
        return selected;
    };
    return r;
}

} // namespace corvane::MCUTrackReadback
