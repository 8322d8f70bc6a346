#pragma once

// What a send saga runs before it trusts a send step's observation or compensates the step: the
// evidence proved once more, then exactly one call of the routing pop-up engine on that send with the
// strip and selection pair of the evidence bound for the call. The re-reads prove the evidence again
// after the call and withhold the reading when it no longer holds; a compensation hands the engine's
// reading back unchanged. The engine is passed in: the reads need the pop-up engine's checked read,
// the compensations its send write. (Accessibility/Mixer/Routing/SendSagaRechecks.cpp.)

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane::SendSagaRechecks {

using AC = AccessibilityChannel;

// One engine call: the checked read of the send slot and, for a compensation, the send intent it writes.
using SendEngine =
    std::function<AC::CheckedOutputReading(const AC::RoutingPopupRead& read, const std::optional<AC::SendReplacement>& intent)>;

// The send-destination operation whose canonical output a withheld reading carries.
inline constexpr const char* kSendDestinationOperation = "mixer.get_send_destination_verified";

// The re-reads. `expected` is the strip binding the caller expects the restored evidence to name. Each
// proves its evidence with the observation's own currentness check, before and after the call.
AC::CheckedOutputReading readRestoredSendDestination(const AC::RestoredSendObservation& evidence,
                                                     const AXMixerStripBinding::Binding& expected,
                                                     const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                                                     const std::vector<int>& timings, const SendEngine& engine);
AC::CheckedOutputReading readChangedSendDestination(const AC::ChangedSendObservation& evidence,
                                                    const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                                                    const std::vector<int>& timings, const SendEngine& engine);
// Nothing when the created send no longer reads as created, before or after the read.
std::optional<AC::CheckedOutputReading>
readCreatedSendDestination(const AC::CreatedSendObservation& evidence,
                           const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                           const std::vector<int>& timings, const SendEngine& engine);

// Whether an AXHelp read under the restored-send read's guard must stop: the outer guard (if any)
// decides first; then a focus the read's scope still proves lets it go on; otherwise it stops once
// the evidence's selection association is no longer held.
bool restoredSendHelpReadStop(const std::shared_ptr<AXHelpers::HelpReadGuard>& outer, const ReadFocusScope& scope,
                              const std::shared_ptr<AC::HeldSelectionAssociation>& association);

// The compensations.
AC::CheckedOutputReading removeCreatedSend(const AC::CreatedSendObservation& evidence,
                                           const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                                           const std::vector<int>& timings, const SendEngine& engine);
AC::CheckedOutputReading restoreRemovedSend(const AC::RemovedSendObservation& evidence,
                                            const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                                            const std::vector<int>& timings, const SendEngine& engine);
AC::CheckedOutputReading restoreChangedOccupiedSend(const AC::ChangedSendObservation& evidence,
                                                    const std::shared_ptr<const AXLogicProElements::Runtime>& runtime,
                                                    const std::vector<int>& timings, const SendEngine& engine);

} // namespace corvane::SendSagaRechecks
