// The repair's checked routing reads of a held track/strip pair, and the small census predicates and
// read-focus recorders they share. Each read binds its pair as the thread's held pair for the length
// of one executor run only (the executor and every strip reader below it see it; nothing after the
// answer does) and hands the executor's reading back untouched: its refusals travel inside it.

#include <utility>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/HeldInputRead.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using AC = AccessibilityChannel;

// Search, settle and close deadlines and the pause between looks, in the executor's order.
const std::vector<int>& heldReadTimings() {
    static const std::vector<int> timings{1500, 1000, 2000, 80};
    return timings;
}

AC::RoutingPopupRead heldRoutingRead(AC::RoutingReadRequest::Kind kind, std::int64_t ordinal,
                                 const AXLogicProElements::Runtime& runtime) {
    return AC::routingToolRead(AC::RoutingReadRequest{kind, ordinal},
                               std::make_shared<const AXLogicProElements::Runtime>(runtime), heldReadTimings(),
                               {});
}

} // namespace

ApprovedRepair::CheckedOutputReading runHeldInputRead(const HeldInputRead& input,
                                                      const AXLogicProElements::Runtime& runtime,
                                                      const std::shared_ptr<ReadFocusScope>& scope) {
    AC::RoutingPopupRead read;
    read.operation = "mixer.get_input_bus_verified";
    read.sendOrdinal = 0;
    read.isInput = true;
    read.notASend = true;
    read.sourceIsNotBus = input.physicalSource;
    read.readSendMode = input.pairedRead;
    read.inputReadOption = true;
    read.secondOption = false;
    read.runtime = std::make_shared<const AXLogicProElements::Runtime>(runtime);
    const auto& timings = heldReadTimings();
    read.searchMillis = timings[0];
    read.settleMillis = timings[1];
    read.closeMillis = timings[2];
    read.pauseMillis = timings[3];
    read.geometry = input.geometry;
    read.registerRoutingPopupFocus = ApprovedRepair::routingPopupFocusRecorder(scope);
    read.registerAssociation = ApprovedRepair::associationRecorder(scope);
    read.associationTracks = input.peerHeaders;
    read.scopeAssociation = input.association;
    read.previewedInputControl = input.expectedControl;
    AXMixerStripBinding::HeldBindingScope strip(input.strip);
    AXMixerStripBinding::HeldSelectionPairScope held(input.pair);
    // One checked read: the bound help-read guard asks its stop rule once for it; the executor proves
    // the held focus itself before and after its press.
    AXHelpers::HelpReadGuard::SingleQuestionScope one;
    return AC::runCheckedRoutingPopup(read);
}

std::optional<OutputAssignment> knownOutputLabel(const std::string& label) {
    auto parsed = OutputAssignment::parseDisplayLabel(label);
    if (!parsed) return std::nullopt;
    if (parsed->kind == OutputAssignment::Kind::bus && (parsed->bus < 1 || parsed->bus > 256)) return std::nullopt;
    return parsed;
}

bool ApprovedRepair::isObservedEmptySlot(SendSlotState state) { return state == SendSlotState::observedEmpty; }

bool ApprovedRepair::stripStateMatchesPair(const ChannelStripState& record, const Pair& pair) {
    return record.physicalBinding && record.physicalBinding->equals(pair.strip);
}

bool ApprovedRepair::checkedInputMatchesPair(const SessionPopulationObservation::HeldCheckedInput& record,
                                             const Pair& pair) {
    const auto& receiver = record.receiver;
    return receiver.window == pair.strip.window && receiver.mixer == pair.strip.mixer &&
           receiver.strip == pair.strip.strip && receiver.document == pair.strip.document;
}

std::function<void(std::function<bool()>)> ApprovedRepair::routingPopupFocusRecorder(std::shared_ptr<ReadFocusScope> scope) {
    return [scope = std::move(scope)](std::function<bool()> proof) {
        if (scope) scope->setRoutingPopupFocus(std::move(proof));
    };
}

std::function<void(std::shared_ptr<ApprovedRepair::HeldAssociation>)>
ApprovedRepair::associationRecorder(std::shared_ptr<ReadFocusScope> scope) {
    return [scope = std::move(scope)](std::shared_ptr<HeldAssociation> association) {
        if (scope) scope->setAssociation(std::move(association));
    };
}

ApprovedRepair::CheckedOutputReading ApprovedRepair::readHeldPairSendRouting(const std::shared_ptr<const Pair>& pairCell,
                                                                             const AXLogicProElements::Runtime& runtime,
                                                                             const SendTask& task,
                                                                             const SourceRenewal& renewal,
                                                                             const std::shared_ptr<ReadFocusScope>& scope) {
    // The cell may be renewed by the caller later on; this read uses the pair it holds now.
    const std::optional<Pair> pair = pairCell ? std::optional<Pair>(*pairCell) : std::nullopt;
    AXMixerStripBinding::HeldSelectionPairScope held(pair);
    auto read = heldRoutingRead(AC::RoutingReadRequest::Kind::sendDestination, task.ordinal, runtime);
    read.scopeAssociation = renewal.observation;
    read.registerRoutingPopupFocus = routingPopupFocusRecorder(scope);
    return AC::runCheckedRoutingPopup(read);
}

ApprovedRepair::CheckedOutputReading ApprovedRepair::readHeldSendDestination(const SendTask& task) const {
    AXMixerStripBinding::HeldSelectionPairScope held(task.pair);
    return AC::runCheckedRoutingPopup(
        heldRoutingRead(AC::RoutingReadRequest::Kind::sendDestination, task.ordinal, task.pair.track.runtime));
}

ApprovedRepair::CheckedOutputReading
ApprovedRepair::readHeldReceiverInputBus(const ReceiverKeep& keep, const AXLogicProElements::Runtime& runtime) const {
    AXMixerStripBinding::HeldSelectionPairScope held(keep.pair);
    return AC::runCheckedRoutingPopup(heldRoutingRead(AC::RoutingReadRequest::Kind::physicalInputBus, 0, runtime));
}

} // namespace corvane::ApprovedSessionRepair
