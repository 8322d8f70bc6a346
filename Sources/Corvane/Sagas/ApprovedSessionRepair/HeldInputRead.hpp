#pragma once

// The checked read of one strip's input that the repair's prerequisite and renewal checks share: the
// strip and its pair (when known) held for this read only, the executor's input read of
// "mixer.get_input_bus_verified" answering any source, opened and cancelled with nothing chosen.
// Defined in ApprovedRepair+HeldRoutingReads.cpp.

#include <memory>
#include <optional>
#include <vector>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

struct HeldInputRead {
    AXMixerStripBinding::Binding strip;  // held as the task's strip for the read
    std::optional<ApprovedRepair::Pair> pair; // held as the task's pair; none holds no pair
    bool physicalSource = false;         // the source of a Send or an output, not a Bus receiver
    bool pairedRead = false;             // the read is tied to a known track header
    std::optional<AXMixerInputSlotBinding> expectedControl;
    std::shared_ptr<ApprovedRepair::HeldAssociation> association;
    std::optional<std::vector<AXTrackBinding::Binding>> peerHeaders;
    std::optional<HeldMixerViewportGeometry> geometry;
};

// The executor's reading unchanged; focus proofs and the association it reports go to `scope`.
ApprovedRepair::CheckedOutputReading runHeldInputRead(const HeldInputRead& read,
                                                      const AXLogicProElements::Runtime& runtime,
                                                      const std::shared_ptr<ReadFocusScope>& scope);

// An output label Logic Pro can show: a Bus in 1…256, an ascending physical pair, Stereo Output or
// No Output.
std::optional<OutputAssignment> knownOutputLabel(const std::string& label);

} // namespace corvane::ApprovedSessionRepair
