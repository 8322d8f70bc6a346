// The captured population renewal of the canonical Send goal: every read of the Send's source strip
// first proves that the Mixer it reads is still the population the repair captured when it planned
// the goal (the source header and strip, every strip in its captured place, the captured Send
// control, and an association or renewal that still holds), and names the stage it stopped at. Also
// here: the adoption of a renewal that was restored against the original header, the input read's
// refusal line, and the two tests the input read applies to a changed Send and a source renewal.
// Nothing here presses anything; every routine reads and compares, and none throws.

#include <algorithm>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

namespace SPO = SessionPopulationObservation;

// The source header's rows read through the association that proves them.
class AssociationHeaderRows final : public AXTrackBinding::HeaderRowsSource {
  public:
    explicit AssociationHeaderRows(AccessibilityChannel::HeldSelectionAssociation& association)
        : association_(association) {}
    std::optional<std::vector<AXElement>>
    readBindingHeaderRows(const AXTrackBinding::Binding& binding, bool strict, const std::optional<AXElement>& element,
                          const std::function<void(const std::vector<AXElement>&)>& rowsCallback) override {
        return association_.proveTrackBindingRows(binding, strict, element, rowsCallback);
    }

  private:
    AccessibilityChannel::HeldSelectionAssociation& association_;
};

} // namespace

bool ApprovedRepair::renewCapturedPopulation(const TextCell& stage, const PairCell& source, const RenewalCell& renewal,
                                             const std::shared_ptr<HeldAssociation>& association,
                                             const AXLogicProElements::Runtime& runtime, const SendTask& task,
                                             const Control& capturedControl) const {
    auto set = [&stage](std::string text) {
        if (stage) *stage = std::move(text);
    };
    try {
        if (auto error = SPO::checkAcquisitionCheckpoint()) {
            set(std::string("acquisition:") + SPO::acquisitionErrorName(*error));
            return false;
        }
        set("source_header");
        if (!source) return false;
        const Pair pair = *source;
        const SourceRenewal* held = renewal && *renewal ? &**renewal : nullptr;
        const auto proving = held ? held->observation : association;
        if (!proving) return false;
        if (!proving->revalidateTrackBinding(pair.track)) return false;
        // The selection itself is proven by the association's hold (or the renewal's currentness) below.
        AssociationHeaderRows rows(*proving);
        if (!pair.track.stableHeaderIndexMatching(rows, false, std::nullopt)) return false;

        set("source_strip");
        if (!proving->revalidateStripBinding(pair.strip)) return false;

        set("complete_population");
        const auto& ax = runtime.ax;
        const auto children = AXLogicProElements::readChildren(pair.strip.mixer, ax);
        if (!children) return false;
        const auto layout = AXLogicProElements::filterLayoutItems(*children, ax);
        if (layout.unreadableRoles > 0) return false;
        const auto& live = layout.items;
        const auto& captured = task.capture.channelStrips;
        if (live.size() != captured.size()) return false;

        if (!held) {
            set("captured_control");
            const auto control = AXLogicProElements::assignedSendControl(pair.strip.strip, task.ordinal, ax);
            if (!control || !Control::equals(*control, capturedControl)) return false;

            set("captured_population");
            for (std::size_t i = 0; i < std::min(live.size(), captured.size()); ++i) {
                const auto& binding = captured[i].physicalBinding;
                if (!binding) return false;
                // The strip the repair works on may have been renewed: its place holds the current element.
                const AXElement& expected = *binding == task.pair.strip ? pair.strip.strip : binding->strip;
                if (!(live[i] == expected)) return false;
            }

            set("original_read_scope");
            if (!association || !association->isStillHeld()) return false;
        } else {
            set("read_renewal");
            if (!held->isCurrent(runtime)) return false;

            set("renewed_population");
            if (!held->observation || live != held->observation->strips) return false;
        }
        set("current");
        return true;
    } catch (...) {
        return false;
    }
}

bool ApprovedRepair::renewalMatchesOriginalHeader(const SourceRenewal& renewal, const Pair& pair, const Pair& header,
                                                  const AXLogicProElements::Runtime& runtime, const PairCell& sourceCell,
                                                  const RenewalCell& renewalCell, const RenewalCell& sourceRenewalCell) {
    try {
        if (!(pair.strip == renewal.original) || !pair.track.equals(renewal.originalTrack)) return false;
        auto refreshed = renewal.verifyRestored(header, runtime);
        if (!refreshed) return false;
        if (sourceCell) *sourceCell = refreshed->pair;
        if (renewalCell) *renewalCell = *refreshed;
        if (sourceRenewalCell) *sourceRenewalCell = *refreshed;
        return true;
    } catch (...) {
        return false;
    }
}

void ApprovedRepair::logSendInputReadRefusal(const FlagCell& suppressed, const std::string& stage,
                                             const TextCell& sourceCurrent) {
    if (suppressed && *suppressed) return;
    const std::string text = "Canonical Send input read refused at " + stage +
                             ", source_current=" + (sourceCurrent ? *sourceCurrent : std::string("not_checked"));
    Log::info(text, "saga");
    SagaRefusalReasons::note(text);
}

bool ApprovedRepair::acceptsChangedSendObservation(const Change& observation, const Pair& pair, const Control& control,
                                                   const SendTask& task, const OutputAssignment& destination) {
    try {
        if (!observation.isCurrent(pair.track.runtime)) return false;
        if (!Control::equals(observation.control, control)) return false;
        if (!(observation.checkedBefore == task.before)) return false;
        if (!(observation.checkedAfter == destination)) return false;
        if (!task.desired || !(*task.desired == destination)) return false;
        return SendSlotReaders::maskSendSlotCensusControl(observation.footprint, task.ordinal) ==
               SendSlotReaders::maskSendSlotCensusControl(task.footprint, task.ordinal);
    } catch (...) {
        return false;
    }
}

bool ApprovedRepair::acceptsSourceRenewal(const SourceRenewal& renewal, const Pair& pair, const SendTask& task) {
    try {
        if (!(renewal.pair.strip == pair.strip)) return false;
        if (!renewal.pair.track.equals(pair.track)) return false;
        if (!renewal.originalTrack.equals(task.pair.track)) return false;
        return renewal.isCurrent(pair.track.runtime);
    } catch (...) {
        return false;
    }
}

} // namespace corvane::ApprovedSessionRepair
