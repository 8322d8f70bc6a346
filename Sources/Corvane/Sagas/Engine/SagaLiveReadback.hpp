#pragma once

// The live before-state of the six plain track operations (rename, volume, pan, mute, solo, arm): read
// from the track's header through Accessibility, never from the state cache, between two re-proofs of
// the header binding, and only while the track at the bound index still carries the bound name.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

enum class SagaToggleField { mute, solo, arm };

std::string_view rawValue(SagaToggleField field);
std::optional<SagaToggleField> sagaToggleFieldFromRaw(std::string_view raw);

/// The four live readers of a track header by track index; each answers nothing when it cannot read.
struct SagaLiveReadback {
    std::function<std::optional<std::string>(std::int64_t index)> readTrackName;
    /// The fader's 0…1 position, as the volume steps and their inverses carry it.
    std::function<std::optional<double>(std::int64_t index)> readTrackVolume;
    /// -1…1.
    std::function<std::optional<double>(std::int64_t index)> readTrackPan;
    std::function<std::optional<bool>(std::int64_t index, SagaToggleField field)> readTrackToggle;
};

namespace SagaExecution {

/// The header still resolves, stably, at `expectedIndex` with its recorded shape (a header that became
/// or stopped being a stack header retires the binding), while the request may still write.
bool reproveTrackBinding(const AXTrackBinding::Binding& binding, std::int64_t expectedIndex);

/// The before-state of one of the six operations on a track binding; nothing for any other binding,
/// a track renamed since it was bound, a failed proof or an unreadable value.
std::optional<ObservedState> readLiveTrackBeforeState(const SagaLiveReadback& readback,
                                                      const std::function<Date()>& now, OperationID operation,
                                                      const std::optional<TargetBinding>& binding);

} // namespace SagaExecution
} // namespace corvane
