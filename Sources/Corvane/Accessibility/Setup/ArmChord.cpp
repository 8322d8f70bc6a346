/*
 * Lends the track header arm flip test to the key-command setup. The caller's callbacks are packed
 * into ArmFlipServices, runArmFlipTest is run with the chord, and its verdict kind is translated
 * into the setup's own result kind.
 */
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

// The record-arm key-command setup proves its chord with the track header flip test, so a chord is
// judged the same way wherever it is posted.

namespace corvane {

ArmKeyCommandSetup::VerifyResult AccessibilityChannel::runArmChordFlipTest(
    std::uint16_t keyCode, std::uint64_t modifierFlags, const AXLogicProElements::Runtime& elements,
    const std::function<void(std::uint32_t micros)>& sleepMicros,
    const std::function<bool(std::uint16_t, std::uint64_t)>& postChord, const std::function<void()>& activateLogic,
    const std::function<bool()>& logicOwnsKeyboard, const std::function<bool()>& ownsGate) {
    using Result = ArmKeyCommandSetup::VerifyResult;
    ArmFlipServices services;
    services.sleepMicros = sleepMicros;
    services.postChord = postChord;
    services.activate = activateLogic;
    services.logicFrontmost = logicOwnsKeyboard;
    services.ownsGate = [ownsGate] {
        // The trace context is looked up on each call, so a cancellation that arrives during the
        // test is seen at the next gate check and reads as a lost gate.
        if (auto context = OperationTraceContext::current(); context && context->cancellationRequested()) return false;
        // Without an ownership callback the gate counts as owned.
        return !ownsGate || ownsGate();
    };
    auto verdict = runArmFlipTest(ArmChord{keyCode, modifierFlags}, elements, services);
    switch (verdict.kind) {
    case ArmFlipVerdict::Kind::verified: return Result::of(Result::Kind::verified);
    case ArmFlipVerdict::Kind::unmapped: return Result::of(Result::Kind::unmapped);
    case ArmFlipVerdict::Kind::couldNotPost: return Result::of(Result::Kind::couldNotPost);
    case ArmFlipVerdict::Kind::environmentUnavailable: return Result::of(Result::Kind::environmentUnavailable);
    // This kind alone carries a detail text, which the setup quotes in its failure hint.
    case ArmFlipVerdict::Kind::partialRestore: return Result::partial(verdict.detail);
    }
    // Reached only by a kind outside the cases above; it claims neither a working nor a missing
    // mapping.
    return Result::of(Result::Kind::environmentUnavailable);
}

} // namespace corvane
