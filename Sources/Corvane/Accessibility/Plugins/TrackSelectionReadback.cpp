#include "Corvane/Accessibility/Plugins/TrackSelectionReadback.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"

namespace corvane::VerifiedPluginChecks {

namespace {

constexpr int kPauses = 5;
constexpr double kPause = 0.1;

bool headerReadsSelected(int trackIndex, const AXLogicProElements::Runtime& runtime) {
    auto rows = AXLogicProElements::layoutItemsOfContainer(runtime);
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= rows.size()) return false;
    auto value = AXHelpers::readAttribute(rows[static_cast<std::size_t>(trackIndex)], "AXSelected", runtime.ax);
    // A number object (a Boolean is one) whose value is exactly 1; text, 0 or any other number is not.
    if (!value || !(value->isNumber() || value->isBoolean())) return false;
    return value->number() == 1.0;
}

} // namespace

bool awaitTrackSelectionReadback(int trackIndex, const AXLogicProElements::Runtime& runtime) {
    if (headerReadsSelected(trackIndex, runtime)) return true;
    for (int pause = 0; pause < kPauses; ++pause) {
        // A cancelled task's sleep ends at once; the reads that follow still answer.
        if (!SessionPopulationObservation::isCurrentTaskCancelled() && runtime.sleep) runtime.sleep(kPause);
        if (headerReadsSelected(trackIndex, runtime)) return true;
    }
    return false;
}

} // namespace corvane::VerifiedPluginChecks
