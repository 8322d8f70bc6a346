#pragma once

// The track header operations: the selection reads, the header button ladder (an Accessibility
// press, then a key command to the exclusively selected track), the guards every synthetic track
// key passes first, and the selection of a track by index. A key is posted only once the focus,
// frontmost and exclusive-selection guards hold; every refusal on that path says so.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

// One refusal of a rung: the refusing step posted no key.
struct AccessibilityChannel::RungRefusal {
    HonestContract::FailureError error = HonestContract::FailureError::axWriteFailed;
    std::string hint;
    std::map<std::string, std::string> extras;
    bool operator==(const RungRefusal&) const = default;
};

// What one actuator of a header toggle reports.
struct AccessibilityChannel::RungOutcome {
    enum class Kind { refused, actuated, alreadyLanded, landed, exhausted };
    Kind kind = Kind::actuated;
    std::optional<RungRefusal> refusal;

    static RungOutcome refused(RungRefusal r) { return {Kind::refused, std::move(r)}; }
    static RungOutcome of(Kind k) { return {k, std::nullopt}; }
    bool operator==(const RungOutcome&) const = default;
};

// The record-arm chord: a virtual key code and Core Graphics modifier flags.
struct AccessibilityChannel::ArmChord {
    std::uint16_t keyCode = 14;
    std::uint64_t flags = 0x60000;
    bool operator==(const ArmChord&) const = default;
};

struct AccessibilityChannel::ArmKeyConfigError {
    enum class Kind { invalidKeyCode, unknownModifier };
    Kind kind = Kind::invalidKeyCode;
    std::string value; // the trimmed key code, or the trimmed lower-cased token
    bool operator==(const ArmKeyConfigError&) const = default;
};

// The answer of the bounded wait for an exclusive selection.
struct AccessibilityChannel::ExclusiveSelectionWait {
    enum class Kind { exclusive, missing, unreadable, notExclusive, notSelected };
    Kind kind = Kind::unreadable;
    std::vector<int> alsoSelected;          // notExclusive
    std::vector<int> selectionUnreadable;   // notExclusive
    std::optional<int> observed;            // notSelected
    bool operator==(const ExclusiveSelectionWait&) const = default;
};

// The answer of the record-arm flip test; the key-command setup maps it to its own verdict.
struct AccessibilityChannel::ArmFlipVerdict {
    enum class Kind { verified, unmapped, couldNotPost, environmentUnavailable, partialRestore };
    Kind kind = Kind::environmentUnavailable;
    std::string detail; // partialRestore
    bool operator==(const ArmFlipVerdict&) const = default;
};

// What the flip test works with: the chord poster and the process closures.
struct AccessibilityChannel::ArmFlipServices {
    std::function<void(std::uint32_t micros)> sleepMicros;
    std::function<bool(std::uint16_t keyCode, std::uint64_t flags)> postChord;
    std::function<void()> activate;
    std::function<bool()> logicFrontmost;
    std::function<bool()> ownsGate; // false once the request is cancelled or lost the mutation gate
};

// What the creation hands the New Track dialog flow after its press.
struct AccessibilityChannel::NewTrackVerification {
    std::string menuItemTitle;
    TrackType requestedType = TrackType::unknown;
    std::optional<std::vector<TrackState>> before;
    AXLogicProElements::MainWindowStatus mainWindow = AXLogicProElements::MainWindowNone{};
    bool dialogConfirmationAttempted = false;
    ModalReconcile::ModalReconcileOutcome outcome;
    bool sheetCleanupPermitted = false;
    int cleanupPollLimit = 10;
    std::uint64_t cleanupPollIntervalNanoseconds = 200'000'000;
};

} // namespace corvane
