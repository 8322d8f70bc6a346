// The peer headers of the repair's Send: the track headers of the strips whose input is a Bus the
// send leaves or joins. They are looked for once per repair, before the Send's first read: the
// receivers are picked from the capture's input slots, the send's source is renewed through its
// original track header (the walk may stop once it has seen every receiver), and each receiver's
// header is taken from the one pair the renewal observed on its strip. The headers are kept only when
// every Bus of the send was seen; anything in doubt keeps none.

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

// The Bus a captured strip row receives, when it is one of `buses` and the row is not the source's.
// A Bus outside 1…256 is no Bus Logic Pro shows, so it never makes a receiver.
std::optional<std::int64_t> receivedBus(const ChannelStripState& row, const SendTask& task,
                                        const std::vector<std::int64_t>& buses) {
    if (!row.inputSlotBinding) return std::nullopt;
    if (row.inputSlotBinding->owner == task.pair.strip) return std::nullopt;
    const auto label = RoutingGraph::classifyOutputSlotDescription(row.inputSlotBinding->source);
    if (label.kind != RoutingOutputClassification::bus || !label.bus) return std::nullopt;
    if (*label.bus < 1 || *label.bus > 256) return std::nullopt;
    if (std::find(buses.begin(), buses.end(), *label.bus) == buses.end()) return std::nullopt;
    return label.bus;
}

bool ownedByAssociation(const AXMixerStripBinding::Binding& owner, const AccessibilityChannel::HeldSelectionAssociation& a) {
    if (!(owner.window == a.window) || !(owner.mixer == a.mixer) || owner.document != a.document) return false;
    return std::count(a.strips.begin(), a.strips.end(), owner.strip) == 1;
}

bool peerMixerAreaFound(const AXMixerStripBinding::Binding& strip, const AXLogicProElements::Runtime& runtime) {
    const auto lookup = AXLogicProElements::findMainWindowMixerArea(runtime);
    return lookup.mixer && *lookup.mixer == strip.mixer;
}

// The stop rule of the guard bound around the peer search's renewal: the outer guard's refusal (its
// own stop rule latches one) stops it; an outer guard that reads no help texts at all is left to
// answer for itself; otherwise the search stops once the scope no longer proves a held focus.
bool peerSearchHelpReadStop(const std::shared_ptr<AXHelpers::HelpReadGuard>& outer, const ReadFocusScope& scope) {
    if (outer) {
        if (outer->refused() || outer->stopRequested()) return true;
        if (!outer->allowsHelpReads()) return false;
    }
    return !scope.proveAnyHeldFocus();
}

} // namespace

bool ApprovedRepair::prepareSendInputPeerHeaders(const Pair& pair) {
    try {
        const auto enclosing = AXHelpers::currentHelpReadGuard();
        if (enclosing && enclosing->refused()) return false;
        if (!sendTask) return true;
        const auto buses = sendReceiverBuses(*sendTask);
        if (!buses) return true;
        // Set before any interface work: a run that fails or finds nothing is not repeated.
        if (sendInputPeerHeadersPrepared) return true;
        sendInputPeerHeadersPrepared = true;
        const SendTask& task = *sendTask;
        if (!pair.track.equals(task.pair.track)) return false;
        if (!checkProjectCustody(true)) return false;

        const auto& runtime = pair.track.runtime;
        auto association = AccessibilityChannel::acquireHeldSelectionAssociation(
            pair.track.window, runtime, std::nullopt, false, nullptr, std::nullopt, nullptr, pair.strip);
        if (!association || !association->isStillHeld()) return true;

        const auto& rows = task.capture.channelStrips;
        std::vector<AXMixerStripBinding::Binding> receivers;
        std::set<std::int64_t> seen;
        for (const auto& row : rows) {
            const auto bus = receivedBus(row, task, *buses);
            if (!bus || !ownedByAssociation(row.inputSlotBinding->owner, *association)) continue;
            receivers.push_back(row.inputSlotBinding->owner);
            seen.insert(*bus);
        }
        std::optional<std::vector<AXMixerStripBinding::Binding>> handed;
        if (allNumbersIn(*buses, seen)) handed = receivers;

        auto scope = std::make_shared<ReadFocusScope>();
        scope->setAssociation(association);
        HeaderRenewalArguments arguments{pair, pair.strip, runtime, true, std::nullopt, std::nullopt, scope, handed};
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
            [enclosing, scope] { return peerSearchHelpReadStop(enclosing, *scope); }, true);
        const auto answer = renewHeaderSourceUnderGuard(arguments, guard);
        const auto& renewal = answer.renewal;
        if (answer.effects.restoration != "restored" || !renewal || !(renewal->pair.strip == pair.strip) ||
            !renewal->pair.track.equals(pair.track) || !renewal->isCurrent(runtime))
            return answer.effects.attempted.empty();

        std::vector<AXTrackBinding::Binding> headers;
        seen.clear();
        for (const auto& row : rows) {
            const auto bus = receivedBus(row, task, *buses);
            if (!bus) continue;
            const auto& owner = row.inputSlotBinding->owner;
            if (!peerMixerAreaFound(owner, runtime)) continue;
            const Pair* match = nullptr;
            std::size_t matches = 0;
            for (const auto& observed : renewal->observedPairs)
                if (observed.strip == owner) {
                    match = &observed;
                    ++matches;
                }
            // A receiver strip seen under no header, or under two, leaves the peers unknown.
            if (matches != 1) return true;
            const bool listed = std::any_of(headers.begin(), headers.end(),
                                            [&](const AXTrackBinding::Binding& h) { return h.equals(match->track); });
            if (!listed) headers.push_back(match->track);
            seen.insert(*bus);
        }
        if (allNumbersIn(*buses, seen)) sendInputPeerHeaders = std::move(headers);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace corvane::ApprovedSessionRepair
