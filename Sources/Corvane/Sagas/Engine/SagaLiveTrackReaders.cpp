#include "Corvane/Sagas/Engine/SagaLiveTrackReaders.hpp"

#include <climits>
#include <memory>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/FaderPosition.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

// The header at `index` of the track list as it reads now; nothing outside the list.
std::optional<AXElement> sagaLiveHeaderAt(std::int64_t index, const E::Runtime& runtime) {
    if (index < 0) return std::nullopt;
    auto headers = E::layoutItemsOfContainer(runtime);
    if (index >= static_cast<std::int64_t>(headers.size())) return std::nullopt;
    return headers[static_cast<std::size_t>(index)];
}

} // namespace

std::optional<double> sagaPanPositionOfValue(double value, const std::optional<std::pair<double, double>>& range) {
    if (!range || !(range->first < range->second)) return std::nullopt;
    const double half = (range->second - range->first) * 0.5;
    if (!(half > 0)) return std::nullopt;
    double position = (value + (range->first + range->second) * -0.5) / half;
    if (-1.0 > position) position = -1.0;
    if (position > 1.0) position = 1.0;
    return position;
}

namespace {

// Each reader asks `runtimeOf` for the runtime when it reads, so the process-wide one is made only once
// a saga reads a header.
SagaLiveReadback sagaLiveReadersOver(std::function<const E::Runtime&()> runtimeOf) {
    SagaLiveReadback readback;
    readback.readTrackName = [runtimeOf](std::int64_t index) -> std::optional<std::string> {
        const auto& runtime = runtimeOf();
        auto header = sagaLiveHeaderAt(index, runtime);
        if (!header) return std::nullopt;
        auto name = E::readTrackHeaderName(*header, runtime.ax);
        if (!name || !*name) return std::nullopt;
        return **name;
    };
    // The position the volume writes take and their read-back answers; a fader without a usable range
    // has no position to offer.
    readback.readTrackVolume = [runtimeOf](std::int64_t index) -> std::optional<double> {
        const auto& runtime = runtimeOf();
        auto header = sagaLiveHeaderAt(index, runtime);
        if (!header) return std::nullopt;
        auto fader = E::findHeaderVolumeFader(*header, runtime.ax);
        if (!fader) return std::nullopt;
        return E::readFaderPosition(*fader, runtime.ax);
    };
    // The range is read first: a control without a usable range is never asked for its value.
    readback.readTrackPan = [runtimeOf](std::int64_t index) -> std::optional<double> {
        const auto& runtime = runtimeOf();
        auto header = sagaLiveHeaderAt(index, runtime);
        if (!header) return std::nullopt;
        auto pan = E::findHeaderPanControl(*header, runtime.ax, nullptr);
        if (!pan) return std::nullopt;
        auto range = E::readValueRange(*pan, runtime.ax);
        if (!range || !(range->first < range->second)) return std::nullopt;
        auto value = E::readDoubleValue(*pan, runtime.ax);
        if (!value) return std::nullopt;
        return sagaPanPositionOfValue(*value, range);
    };
    readback.readTrackToggle = [runtimeOf](std::int64_t index, SagaToggleField field) -> std::optional<bool> {
        const auto& runtime = runtimeOf();
        if (index < 0 || index > INT_MAX) return std::nullopt;
        const int at = static_cast<int>(index);
        auto button = field == SagaToggleField::mute   ? E::findTrackMuteButton(at, runtime)
                      : field == SagaToggleField::solo ? E::findTrackSoloButton(at, runtime)
                                                       : E::findTrackArmButton(at, runtime);
        if (!button) return std::nullopt;
        auto state = E::readCheckboxState(*button, runtime.ax);
        if (!state) return std::nullopt;
        return *state;
    };
    return readback;
}

} // namespace

SagaLiveReadback liveSagaReadback(E::Runtime runtime) {
    auto held = std::make_shared<const E::Runtime>(std::move(runtime));
    return sagaLiveReadersOver([held]() -> const E::Runtime& { return *held; });
}

SagaLiveReadback liveSagaReadback() {
    return sagaLiveReadersOver([]() -> const E::Runtime& { return E::Runtime::live(); });
}

} // namespace corvane
