#pragma once
// The Accessibility channel's transport operations: the live transport state read from the control
// bar, the control-bar check boxes driven with read-back and the legacy transport-button press.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane::TransportControls {

using Runtime = AXLogicProElements::Runtime;
using Sleep = std::function<void(std::uint32_t millis)>;
using CheckboxState = std::optional<bool>;

/// The transport state as one JSON object (absent optional fields left out), or the channel's
/// encoding failure when a text in it cannot be written.
ChannelResult encodeTransportState(const AXLogicProElements::TransportState& state);

/// "transport.get_state": the control bar's reading, or a plain error text.
ChannelResult readTransportState(const Runtime& runtime);

/// On, off or no state, from the raw "AXValue" of a check box.
CheckboxState readCheckboxToggle(const AXElement& checkbox, const Runtime& runtime);

/// The unique readable Autopunch check box among the control bar's direct children, with its state.
std::optional<std::pair<AXElement, bool>> findAutopunchCheckbox(const AXElement& controlBar, const Runtime& runtime);

/// Drives a control-bar check box to a state; nothing when it cannot be located.
std::optional<ChannelResult> setControlBarCheckbox(const AXLocalePolicy::LabelSet& labels, const std::string& control,
                                                   bool requested, const Runtime& runtime, const Sleep& sleep);
/// Flips a control-bar check box; nothing when it cannot be located.
std::optional<ChannelResult> flipControlBarCheckbox(const AXLocalePolicy::LabelSet& labels, const std::string& control,
                                                    const Runtime& runtime, const Sleep& sleep);
ChannelResult toggleAutopunch(const Runtime& runtime, const Sleep& sleep);

/// The channel's press of a logical transport control ("Play", "Stop", "Record", "Cycle",
/// "Metronome", "CountIn", "AutoPunch").
ChannelResult pressTransportButton(const std::string& name, const Runtime& runtime, const Sleep& sleep);

/// At most 12 distinct labels of the root's descendants with the role.
std::vector<std::string> collectControlLabels(const AXElement& root, const std::string& role, const Runtime& runtime);

} // namespace corvane::TransportControls
