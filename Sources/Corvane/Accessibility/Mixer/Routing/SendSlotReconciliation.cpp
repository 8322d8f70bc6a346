// Which send slot a send write owns, and whether the rest of the Mixer stayed as recorded: the
// strip's one occupied send, its sole empty slot, the footprints a written strip may show, whether a recorded control is still the slot's, and
// the population and peer-census proofs of a send-mode change. Logic Pro may rebuild a strip's
// elements while it changes a send, so a renewed strip element stands in for the retired one.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using Control = E::AssignedSendMenuControl;

// The recorded population with every element equal to the retired strip replaced by the renewed one.
std::vector<AXElement> slotReconciliationSubstituted(std::vector<AXElement> recorded, const AXElement& retired,
                                                     const std::optional<AXElement>& renewed) {
    // With no renewed element the recorded list goes back untouched, so the caller's comparison
    // then demands exactly the strips that were recorded.
    if (!renewed) return recorded;
    // Replacement is in place, so order and length stay as recorded: {A, B, C} with B retired and
    // B2 renewed becomes {A, B2, C}. If the retired strip is not in the list, nothing changes.
    for (auto& element : recorded)
        if (element == retired) element = *renewed;
    return recorded;
}

// Every recorded peer (all but the changed strip) still shows its recorded census. The population has
// already been proved equal, so positions line up.
bool slotReconciliationPeersUnchanged(const std::vector<AXElement>& current, const std::vector<AXElement>& recorded,
                                      const AccessibilityChannel::PeerCensuses& censuses, const AXElement& changed,
                                      const AXHelpers::Runtime& ax) {
    // The loop indexes `recorded` and `censuses` by the position in `current` without a bounds
    // check, so callers must have compared all three sizes first.
    for (std::size_t i = 0; i < current.size(); ++i) {
        // The skip tests the recorded element, because the current one at this position may
        // already be the renewed strip, which need not equal `changed`.
        if (recorded[i] == changed) continue;
        auto fresh = E::sendSlotCensus(current[i], ax);
        // A census that cannot be read counts as a change, and the comparison covers the whole
        // census, not just its destinations.
        if (!fresh || !(*fresh == censuses[i])) return false;
    }
    return true;
}

} // namespace

// Runs one census and demands that its two outputs agree: the records it returns and the assigned
// controls it hands to the callback. With records {0: occupied, 1: empty}, a single reported
// control at ordinal 0 is accepted; one at ordinal 1, or two reported controls, gives nothing.
std::optional<AccessibilityChannel::SingleOccupiedSend>
AccessibilityChannel::resolveSendSlotOccupancy(const AXElement& strip, const AXHelpers::Runtime& ax) {
    std::vector<Control> reported;
    auto census = E::sendSlotCensus(strip, ax, [&](const Control& c) { reported.push_back(c); });
    if (!census) return std::nullopt;
    // A record in some third state rejects the whole strip instead of being skipped. An empty
    // census passes this test but falls at the count below.
    const bool onlyEmptyOrUnknown = std::ranges::all_of(*census, [](const SendSlotObservation& o) {
        return o.state == SendSlotState::observedEmpty || o.state == SendSlotState::occupiedUnknownDestination;
    });
    if (!onlyEmptyOrUnknown) return std::nullopt;
    auto occupied = [](const SendSlotObservation& o) { return o.state == SendSlotState::occupiedUnknownDestination; };
    if (std::ranges::count_if(*census, occupied) != 1 || reported.size() != 1) return std::nullopt;
    // The count above was exactly one, so the search cannot come back as the end iterator when it
    // is dereferenced here.
    if (std::ranges::find_if(*census, occupied)->ordinal != reported.front().ordinal) return std::nullopt;
    return SingleOccupiedSend{std::move(*census), reported.front()};
}

// Accepts a strip whose census is one observed-empty record with exactly one empty control
// reported for it. The answer keeps the path to that control as well, which `sendSlotStillOwned`
// compares later.
std::optional<E::EmptySendMenuControl> AccessibilityChannel::classifySendSlotOccupancy(const AXElement& strip,
                                                                                       const AXHelpers::Runtime& ax) {
    std::vector<E::EmptySendMenuControl> reported;
    // The assigned-control callback is left empty; an occupied slot is caught by the record's
    // state in the check below.
    auto census = E::sendSlotCensus(strip, ax, {}, [&](const AXElement& control, const std::vector<AXElement>& path) {
        reported.push_back({control, path});
    });
    if (!census || census->size() != 1 || census->front().state != SendSlotState::observedEmpty ||
        reported.size() != 1)
        return std::nullopt;
    return reported.front();
}

// Ownership is proved in one of two ways. With a recorded assigned control, the control at
// `ordinal` is read again and compared, and the empty-slot arguments are ignored. Without one, the
// strip must still have the recorded empty slot as its sole slot.
bool AccessibilityChannel::sendSlotStillOwned(const std::optional<Control>& recorded, std::int64_t ordinal,
                                              const AXElement& strip, const AXHelpers::Runtime& ax,
                                              const std::optional<Control>& second,
                                              const std::optional<AXElement>& recordedEmpty,
                                              const std::vector<AXElement>& recordedEmptyPath) {
    if (recorded) {
        auto current = E::assignedSendControl(strip, ordinal, ax);
        if (!current || !Control::equals(*current, *recorded)) return false;
        // When a second reading is supplied, the live control must match it too, so a control that
        // differed between the two recorded readings fails.
        return !second || Control::equals(*current, *second);
    }
    // With neither an assigned nor an empty control recorded there is nothing to own, and the
    // answer is no.
    if (!recordedEmpty) return false;
    auto empty = classifySendSlotOccupancy(strip, ax);
    // The path must match along with the control, so the same element reached through different
    // ancestors does not count as the recorded slot.
    return empty && empty->control == *recordedEmpty && empty->sourcePath == recordedEmptyPath;
}

bool AccessibilityChannel::classifyAssignedSendSlot(const std::vector<AXElement>& population,
                                                    const std::optional<AXElement>& renewed,
                                                    const SendReplacement& replacement,
                                                    const std::optional<std::vector<AXElement>>& peerPopulation,
                                                    const std::optional<PeerCensuses>& peerCensuses,
                                                    const AXElement& changedStrip, const AXHelpers::Runtime& ax) {
    // True here means that no peer proof is required, not that the peers were compared.
    if (!replacement.modeChange) return true; // the peer proof belongs to send-mode changes only
    if (!peerPopulation || !peerCensuses) return false;
    // Equal sizes are what let the peer check below use one index for the population, its recorded
    // copy and the censuses.
    if (population.size() != peerPopulation->size() || population.size() != peerCensuses->size()) return false;
    // The population first, so a moved Mixer fails before any census is read.
    if (slotReconciliationSubstituted(*peerPopulation, changedStrip, renewed) != population) return false;
    return slotReconciliationPeersUnchanged(population, *peerPopulation, *peerCensuses, changedStrip, ax);
}

// Reads the Mixer's strips afresh and accepts them if they are the original ones with the retired
// strip swapped for the renewed one. `population` is written on success alone, so after a false
// answer the caller still holds its previous list.
bool AccessibilityChannel::reconcileSendSlotCensus(const AXElement& mixer, const AXElement& retired,
                                                   const AXHelpers::Runtime& ax, const std::vector<AXElement>& original,
                                                   const AXElement& renewed, const SendReplacement& replacement,
                                                   const std::optional<std::vector<AXElement>>& peerPopulation,
                                                   const std::optional<PeerCensuses>& peerCensuses,
                                                   std::vector<AXElement>& population) {
    auto strips = readCompleteMixerStrips(mixer, ax);
    if (!strips) return false;
    const auto& fresh = *strips;
    // Order and count matter as well as membership: for an original {A, B} with A renewed as A2,
    // the fresh read must be {A2, B}. An added, lost or moved strip fails.
    if (slotReconciliationSubstituted(original, retired, renewed) != fresh) return false;
    if (replacement.modeChange) {
        if (!peerPopulation || !peerCensuses) return false;
        if (peerPopulation->size() != fresh.size() || peerCensuses->size() != fresh.size()) return false;
        // The peer population is a separate recording from `original`, so it has to reconcile with
        // the fresh strips on its own before its positions can be paired with the censuses.
        if (slotReconciliationSubstituted(*peerPopulation, retired, renewed) != fresh) return false;
        // The retired strip is passed as the changed one because the recorded peer list still
        // holds it; passing the renewed element would make the changed strip be compared as a
        // peer.
        if (!slotReconciliationPeersUnchanged(fresh, *peerPopulation, *peerCensuses, retired, ax)) return false;
    }
    population = fresh;
    return true;
}

namespace SendSlotReaders {

bool isSingletonFootprint(const Census& census) {
    auto count = [&](SendSlotState state) {
        return std::ranges::count_if(census, [state](const SendSlotObservation& o) { return o.state == state; });
    };
    // Size two with one record of each state leaves no room for a third state. Two empties, or a
    // lone occupied record, fail.
    return census.size() == 2 && count(SendSlotState::observedEmpty) == 1 &&
           count(SendSlotState::occupiedUnknownDestination) == 1;
}

bool isEmptyFootprint(const Census& census) {
    // The size test comes first because `front()` on an empty census is undefined.
    return census.size() == 1 && census.front().state == SendSlotState::observedEmpty;
}

Census maskSendSlotCensusControl(Census census, std::int64_t ordinal) {
    // The census was taken by value, so the caller's copy keeps its text. An ordinal that matches
    // no record leaves the copy equal to the input.
    for (auto& record : census)
        if (record.ordinal == ordinal) record.destinationDisplay.reset();
    return census;
}

// Joins three sources for one send: the census records, the control reported during that census,
// and a direct read of the level knob. Where they disagree the answer is nothing, so a caller
// never gets a control paired with another slot's record.
std::optional<FreshSendControl> readFreshSendControl(const AXElement& strip, const AXHelpers::Runtime& ax) {
    std::vector<Control> reported;
    auto census = E::sendSlotCensus(strip, ax, [&](const Control& c) { reported.push_back(c); });
    if (!census || census->size() != 2 || reported.size() != 1) return std::nullopt;
    if (std::ranges::count_if(*census, [](const SendSlotObservation& o) {
            return o.state == SendSlotState::observedEmpty;
        }) != 1)
        return std::nullopt;
    const auto occupied = SendSlotState::occupiedUnknownDestination;
    // `chosen` points into the census, so it may be used only until the census is moved into the
    // result at the end.
    const SendSlotObservation* chosen = (*census)[0].state == occupied   ? &(*census)[0]
                                        : (*census)[1].state == occupied ? &(*census)[1]
                                                                         : nullptr;
    const Control& control = reported.front();
    // The ordinal ties the record to the reported control. The finite check rules out a NaN, which
    // would fail the equality below, and an infinity, which could pass it.
    if (!chosen || chosen->ordinal != control.ordinal || !chosen->bypassed || !chosen->levelRaw ||
        !std::isfinite(*chosen->levelRaw) || !control.level)
        return std::nullopt;
    // Exactly the census's level, read again from the knob: no tolerance.
    if (SendLevelWrite::readSendKnobValue(*control.level, ax) != chosen->levelRaw) return std::nullopt;
    return FreshSendControl{control, std::move(*census)};
}

} // namespace SendSlotReaders

} // namespace corvane
