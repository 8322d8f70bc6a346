/*
 * Turns accessibility reads and parsed routing values into plain results that a caller can
 * compare. A census taken with censusSendSlots is held and later handed to sendCensusUnchanged,
 * which pairs strips and censuses by position, so both calls need the strips in the same order.
 * The two treat doubt differently from destinationChangeTest: a refused census counts as a change,
 * while an unknown destination is passed on as an empty answer.
 */
#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"

#include <algorithm>

namespace corvane::RoutingEvidence {

std::int32_t roleReadStatus(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
    return read ? 0 : read.error().raw;
}

std::int32_t childrenReadStatus(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readChildrenResult(element, ax);
    return read ? 0 : read.error().raw;
}

std::vector<std::optional<SendCensus>> censusSendSlots(const std::vector<AXElement>& strips,
                                                       const AXHelpers::Runtime& ax) {
    std::vector<std::optional<SendCensus>> censuses;
    censuses.reserve(strips.size());
    // A refused census is stored as an empty entry rather than skipped, which keeps index i of the
    // result on strip i.
    for (const auto& strip : strips) censuses.push_back(AXLogicProElements::sendSlotCensus(strip, ax));
    return censuses;
}

bool sendCensusesEqual(const SendCensus& a, const SendCensus& b) { return a == b; }

bool sendCensusesEqualBesidesBypass(SendCensus a, SendCensus b, std::int64_t ordinal) {
    // The censuses are copies, so clearing the field leaves the caller's held evidence intact.
    // With ordinal 2, a bypass of true against false in send 2 compares equal, while the same
    // difference in send 3 still fails.
    for (auto* census : {&a, &b})
        for (auto& observation : *census)
            if (observation.ordinal == ordinal) observation.bypassed.reset();
    return a == b;
}

bool sendCensusUnchanged(const std::vector<AXElement>& strips, const std::vector<std::optional<SendCensus>>& held,
                         const AXHelpers::Runtime& ax) {
    // This also guards the indexing of `held` below.
    if (strips.size() != held.size()) return false;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // A census that refused at capture proves nothing, so it fails even if the strip would
        // refuse again now.
        if (!held[i]) return false;
        auto fresh = AXLogicProElements::sendSlotCensus(strips[i], ax);
        if (!fresh || !sendCensusesEqual(*fresh, *held[i])) return false;
    }
    return true;
}

std::optional<std::vector<std::pair<std::string, AXElement>>> routingReadbackIfPresent(
    const std::optional<AXLogicProElements::AssignedSendMenuControl>& control, const AXElement& strip) {
    if (!control) return std::nullopt;
    return std::vector<std::pair<std::string, AXElement>>{
        {"strip", strip}, {"send_group", control->group}, {"send_list", control->list}, {"send_bypass", control->bypass}};
}

std::optional<bool> destinationChangeTest(const std::optional<OutputAssignment>& observed,
                                          const std::optional<OutputAssignment>& destination) {
    if (!observed || !destination) return std::nullopt;
    using Kind = OutputAssignment::Kind;
    const Kind seen = observed->kind;
    const Kind wanted = destination->kind;
    // No Output on either side, and physical pairs against each other, say nothing certain.
    if (seen == Kind::noOutput || wanted == Kind::noOutput) return false;
    if (seen == Kind::bus && wanted == Kind::bus) return observed->bus != destination->bus;
    // Stereo on one side only is a difference: stereo seen with bus 3 wanted gives true, stereo on
    // both sides gives false.
    if (seen == Kind::stereoOutput) return wanted != Kind::stereoOutput;
    return wanted == Kind::stereoOutput;
}

bool sendModeChangeDiffers(AccessibilityChannel::SendMode expected, AccessibilityChannel::SendMode desired) {
    return rawValue(expected) != rawValue(desired);
}

bool parameterKeysAllowed(const ChannelParams& params, const std::vector<std::string>& allowed) {
    // An empty parameter set passes; a single key outside the list fails the whole set.
    return std::ranges::all_of(params, [&](const auto& entry) {
        return std::ranges::find(allowed, entry.first) != allowed.end();
    });
}

std::vector<AXElement> elementsEqualTo(const std::vector<AXElement>& elements, const AXElement& element) {
    std::vector<AXElement> equal;
    std::ranges::copy_if(elements, std::back_inserter(equal), [&](const AXElement& e) { return e == element; });
    return equal;
}

} // namespace corvane::RoutingEvidence
