#pragma once

// The small proofs and probes the routing reads and send writes record around a press: read
// statuses, the per-strip send census of a population and whether it still holds, the labelled send
// anchors, whether a destination or send mode would change, the allowed parameter keys. None of them
// presses, logs or keeps state.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane::RoutingEvidence {

using SendCensus = std::vector<SendSlotObservation>;

// 0 when the read succeeded (with or without a value), else the failed read's status; a children
// value that is not a list of elements gives the smallest 32-bit integer.
std::int32_t roleReadStatus(const AXElement& element, const AXHelpers::Runtime& ax);
std::int32_t childrenReadStatus(const AXElement& element, const AXHelpers::Runtime& ax);

// One census per element, in order; nothing for a strip whose census refuses.
std::vector<std::optional<SendCensus>> censusSendSlots(const std::vector<AXElement>& strips,
                                                       const AXHelpers::Runtime& ax);
// Field by field, same length; a NaN level equals nothing.
bool sendCensusesEqual(const SendCensus& a, const SendCensus& b);
// The same, with the bypass state of the send at `ordinal` left out on both sides: the one field a
// bypass press may change.
bool sendCensusesEqualBesidesBypass(SendCensus a, SendCensus b, std::int64_t ordinal);
// Every strip's fresh census equals the one held for it. A population that grew or shrank since
// (a different count of held censuses) is not unchanged.
bool sendCensusUnchanged(const std::vector<AXElement>& strips, const std::vector<std::optional<SendCensus>>& held,
                         const AXHelpers::Runtime& ax);

// ("strip", strip), ("send_group", …), ("send_list", …), ("send_bypass", …); nothing without a control.
std::optional<std::vector<std::pair<std::string, AXElement>>> routingReadbackIfPresent(
    const std::optional<AXLogicProElements::AssignedSendMenuControl>& control, const AXElement& strip);

// Whether showing `observed` means the send's destination differs from the requested one, as far as
// the menu can tell; nothing when either side is unknown.
std::optional<bool> destinationChangeTest(const std::optional<OutputAssignment>& observed,
                                          const std::optional<OutputAssignment>& destination);
bool sendModeChangeDiffers(AccessibilityChannel::SendMode expected, AccessibilityChannel::SendMode desired);
bool parameterKeysAllowed(const ChannelParams& params, const std::vector<std::string>& allowed);
// The list's elements equal to `element`, in order; callers count them.
std::vector<AXElement> elementsEqualTo(const std::vector<AXElement>& elements, const AXElement& element);

} // namespace corvane::RoutingEvidence
