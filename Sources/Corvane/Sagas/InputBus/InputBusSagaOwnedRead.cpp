// The input-bus saga's proof that what it reads is its own: the held pair and input slot are the
// census's, and every header and strip of the session reads back as captured except the one input
// the saga changes. Cheap checks first; custody is proven before and after each read phase, and the
// help reads stop as soon as the selection they rely on is gone.

#include <algorithm>
#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using Adapter = InputBusSagaAdapter;

// An empty checkpoint result lets the read go on; a value in it counts as a stop.
bool ownedReadGatePasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

// A binding that carries no exposure counts as intact; only one whose exposure has ended fails.
bool ownedReadExposureIntact(const AXTrackBinding::Binding& binding) {
    return !binding.exposure || !binding.exposure->ended();
}

// The records' canonical form (keys sorted); nothing when the writer refuses a value.
template <class T> std::optional<std::string> ownedReadEncoding(const std::vector<T>& records) {
    // dump() throws on a string that is not valid UTF-8, so a text read from the screen could
    // raise here. The caller refuses when either side comes back as nothing, so two failed
    // encodings never pass as equal.
    try {
        return toJSONArray(records).dump();
    } catch (...) {
        return std::nullopt;
    }
}

// The input slot as it reads now, bound to `owner`; nothing without a source text and its element.
std::optional<AXMixerInputSlotBinding> ownedReadSlot(const AXMixerStripBinding::Binding& owner,
                                                     const AXHelpers::Runtime& ax) {
    auto [reading, control] = E::readInputSlot(owner.strip, ax);
    if (reading.kind != E::InputSlotReading::Kind::source || !control) return std::nullopt;
    return AXMixerInputSlotBinding{owner, *control, reading.source};
}

// One read under a help-read guard that stops once custody is lost.
template <class Read>
auto ownedReadGuarded(const std::optional<AXElement>& popup, Adapter::Association& held, Read&& read) {
    // The guard keeps its own copy of the pop-up but only a reference to the association, so the
    // association has to outlive the read. The binding below is a local that lives until read()
    // has returned, which puts the whole read under the guard and nothing after it.
    auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
        [popup, &held] { return Adapter::custodyLost(popup, held); }, true);
    AXHelpers::HelpReadGuardBinding binding(guard);
    return read();
}

bool ownedReadCustody(const std::optional<AXElement>& popup, Adapter::Association& held) {
    return ownedReadGatePasses() && !Adapter::custodyLost(popup, held);
}

} // namespace

// A failed checkpoint counts as lost before the association is asked anything. With a pop-up
// given, custody is proven through that pop-up instead of through isStillHeld(). The help-read
// guard uses this same test, so a read is stopped by the rule that later judges it.
bool InputBusSagaAdapter::custodyLost(const std::optional<AXElement>& popup, Association& association) {
    if (!ownedReadGatePasses()) return true;
    if (popup) return !association.provePopupCustody(*popup, std::nullopt);
    return !association.isStillHeld();
}

// Compares by position and stops at the shorter list, so three headers against five tracks would
// pass on the first three alone. The caller therefore compares the counts first. A captured track
// without a physical binding fails.
bool InputBusSagaAdapter::headersMatchCapturedTracks(const std::vector<AXElement>& headers,
                                                      const std::vector<TrackState>& tracks) {
    for (std::size_t i = 0; i < headers.size() && i < tracks.size(); ++i) {
        const auto& binding = tracks[i].physicalBinding;
        if (!binding || !(binding->header == headers[i]) || !ownedReadExposureIntact(*binding)) return false;
    }
    return true;
}

// Also stops at the shorter list and relies on the caller's count check. Header, window and
// document must all agree, and the exposure is tested on the captured side, since that is the
// binding the saga goes on holding.
bool InputBusSagaAdapter::tracksMatchCaptured(const std::vector<TrackState>& fresh,
                                              const std::vector<TrackState>& captured) {
    for (std::size_t i = 0; i < fresh.size() && i < captured.size(); ++i) {
        const auto& a = fresh[i].physicalBinding;
        const auto& b = captured[i].physicalBinding;
        if (!a || !b || !(a->header == b->header) || !(a->window == b->window) || a->document != b->document ||
            !ownedReadExposureIntact(*b))
            return false;
    }
    return true;
}

// Tells whether the pair and slot taken at the saga's read still describe the live mixer.
// runForward asks this right before it spends its only attempt.
bool InputBusSagaAdapter::isHeldInputReadCurrent() const {
    if (!pair || !readControl) return false;
    const auto& runtime = pair->track.runtime;
    if (!pair->track.stableHeaderIndex() || !pair->strip.revalidate(runtime)) return false;
    // When the read went through a renewal, the held pair must be the one that renewal led to, and
    // the renewal itself must still be current.
    if (readRenewal && (!(pair->strip == readRenewal->pair.strip) || !pair->track.equals(readRenewal->pair.track) ||
                        !readRenewal->isCurrent(runtime, std::nullopt, false)))
        return false;
    // The slot is read last and compared whole, so a changed source text fails even where the
    // owner and the element are the same.
    auto slot = ownedReadSlot(pair->strip, runtime.ax);
    return slot && *slot == *readControl;
}

// Finds the owned pair in the capture, settles which association may make the read, reads all
// tracks and strips again, and compares them with a copy of the capture in which only the allowed
// differences are filled in. Each refusal names its stage. Success leaves the association in
// footprintProof, where a later call with an open pop-up picks it up.
bool InputBusSagaAdapter::proveOwnedInputFootprint(const Pair& p, const Renewal* renewal, std::int64_t bus,
                                                   const AXMixerInputSlotBinding& slot,
                                                   const std::optional<AXElement>& popup) {
    // Without a capture there is no session to compare with, so this passes; executeStep binds the
    // hook that leads here only when there is one.
    if (!capture) return true;
    // No log line of its own; a preflight reading the step names the check that failed in its issue.
    const auto refuse = [](const std::string& stage) {
        SagaRefusalReasons::note("Input Saga footprint refused at " + stage);
        return false;
    };
    if (!capture->freshPopulation) return refuse("retained_capture");
    const auto& associations = capture->freshPopulation->selectionAssociations;
    // The search goes by track alone, because after a renewal p.strip may differ from the captured
    // strip. The strip is checked separately further down.
    auto owned = std::find_if(associations.begin(), associations.end(),
                              [&](const Pair& q) { return q.track.equals(p.track); });
    if (owned == associations.end()) return refuse("owned_pair");
    const auto& strips = capture->channelStrips;
    // j is the position of the strip as captured. The fresh strip at the same position must later
    // turn out to be p.strip.
    std::size_t j = 0;
    while (j < strips.size() && !(strips[j].physicalBinding && *strips[j].physicalBinding == owned->strip)) ++j;
    if (j == strips.size()) return refuse("owned_pair");
    // Both ends of the planned change are accepted, as the proof runs before and after the write.
    // For a change from Bus 3 to Bus 7, 3 passes before it and 7 after it, while 5 is refused.
    if (expectedBus() != std::optional<std::int64_t>(bus) && destinationBus() != std::optional<std::int64_t>(bus))
        return refuse("owned_bus");
    if (!owned->track.equals(p.track) || !p.track.stableHeaderIndex()) return refuse("owned_pair");
    const auto& runtime = p.track.runtime;

    // The association that makes the read.
    std::shared_ptr<Association> held;
    // A renewal brings the association it was observed with. Without one, an open pop-up reuses
    // the association of the last successful proof and is refused if there was none. Only with
    // neither is a new association acquired, and then p.strip must be the captured strip itself.
    if (renewal) {
        if (!(p.strip == renewal->pair.strip) || !p.track.equals(renewal->pair.track) ||
            !renewal->isCurrent(runtime, popup, false))
            return refuse("renewal_current");
        held = renewal->observation;
    } else if (popup) {
        held = footprintProof;
    } else {
        if (!(*strips[j].physicalBinding == p.strip)) return refuse("owned_pair");
        held = AccessibilityChannel::acquireHeldSelectionAssociation(p.track.window, runtime, std::nullopt, false,
                                                                     nullptr, std::nullopt, nullptr, std::nullopt);
    }
    if (!held) return refuse("held_association");
    auto& h = *held;
    // The association must speak of the same window, mixer and document as the pair. The range
    // test on originalIndex has to come before the header lookup that uses it. The strip must
    // occur exactly once, since with none or two its position would not identify it.
    if (!(h.window == p.track.window) || !(h.window == p.strip.window) || !(h.mixer == p.strip.mixer) ||
        h.document != p.track.document || h.document != p.strip.document || h.originalIndex >= h.headers.size() ||
        !(h.headers[h.originalIndex] == p.track.header) ||
        std::count(h.strips.begin(), h.strips.end(), p.strip.strip) != 1)
        return refuse("held_association");
    if (!ownedReadCustody(popup, h)) return refuse("initial_custody");
    // The count comes first because headersMatchCapturedTracks ignores surplus entries.
    if (h.headers.size() != capture->tracks.size() || !headersMatchCapturedTracks(h.headers, capture->tracks))
        return refuse("captured_headers");

    // The whole session afresh.
    std::optional<std::vector<TrackState>> freshTracks;
    std::optional<std::vector<ChannelStripState>> freshStrips;
    // The lambda's 0 carries no meaning. A read that yields or fails leaves its optional empty,
    // and that is what is tested afterwards.
    ownedReadGuarded(popup, h, [&] {
        // The passive header read, as the census that is the capture read its tracks: a type only a
        // help read classifies would differ from the capture's every time.
        auto [tracks, yielded] =
            AccessibilityChannel::readHeaderTrackStates(h.headers, p.track.window, runtime, nullptr, false, {});
        if (!yielded) freshTracks = std::move(tracks);
        auto children = E::readChildren(p.strip.mixer, runtime.ax);
        if (!children) return 0;
        auto items = E::filterLayoutItems(*children, runtime.ax);
        // One child whose role cannot be read voids the whole strip read. Leaving it out could
        // shift the strips after it, and the comparison below pairs them by position.
        if (items.unreadableRoles == 0)
            freshStrips = AccessibilityChannel::readStripStates(items.items, runtime, p.strip.window, p.strip.mixer,
                                                                true, true, true);
        return 0;
    });
    if (!freshTracks || !freshStrips) return refuse("session_read");
    if (!ownedReadCustody(popup, h)) return refuse("session_read_custody");
    // Equal counts keep the lookups at j and u below within range.
    if (freshTracks->size() != capture->tracks.size() || freshStrips->size() != strips.size())
        return refuse("session_counts");
    const auto& s = (*freshStrips)[j];
    // The fresh strip must be the pair's, its slot must be the caller's, and its input text must
    // match the slot's source. Later this input is copied into the expectation, so this is the
    // check that really judges it.
    if (!s.physicalBinding || !(*s.physicalBinding == p.strip) || !s.inputSlotBinding || !(*s.inputSlotBinding == slot) ||
        s.input != std::optional<std::string>(slot.source))
        return refuse("owned_input_slot");
    if (!tracksMatchCaptured(*freshTracks, capture->tracks)) return refuse("captured_tracks");
    // The owned strip is included: its volume and pan may not move either. A readback missing on
    // either side is refused, not skipped.
    for (std::size_t u = 0; u < strips.size(); ++u) {
        const auto& e = strips[u];
        const auto& f = (*freshStrips)[u];
        const std::string index = std::to_string(u);
        if (!f.volumeReadback || !f.panReadback || !e.volumeReadback || !(*e.volumeReadback == *f.volumeReadback))
            return refuse("protected_scalars_plugins_" + index);
        if (!e.panReadback || !(*e.panReadback == *f.panReadback)) return refuse("protected_scalars_plugins_" + index);
        // An unknown state is refused just like false.
        if (f.pluginsFullyObserved != std::optional<bool>(true)) return refuse("protected_scalars_plugins_" + index);
        // Without a renewal each strip must be the captured element. With one, the captured
        // elements may have been replaced, so identity is judged against the association's own
        // strip at the same position.
        if (!renewal) {
            if (!e.physicalBinding || !f.physicalBinding || !(*e.physicalBinding == *f.physicalBinding))
                return refuse("strip_identity_" + index);
        } else if (h.strips.size() != freshStrips->size() || !f.physicalBinding ||
                   !(*f.physicalBinding ==
                     AXMixerStripBinding::Binding{p.strip.window, p.strip.mixer, h.strips[u], p.strip.document})) {
            return refuse("strip_identity_" + index);
        }
    }

    // Only the owned input may differ from the capture, beside the names the repair's own rename of
    // this pair proved.
    auto expectedTracks = capture->tracks;
    // Both expectations are copies; the adjustments below leave the capture as it was for the next
    // proof.
    auto expectedStrips = strips;
    if (approved)
        if (const auto renamed = approved->nameCustodyForInputStep(p)) {
            const auto k = std::find_if(expectedTracks.begin(), expectedTracks.end(), [&](const TrackState& t) {
                return t.physicalBinding && t.physicalBinding->equals(p.track);
            });
            if (k == expectedTracks.end()) return refuse("owned_name");
            k->name = renamed->trackName;
            // The strip's type label is read from its name field: one that showed the captured name
            // follows the rename.
            auto& strip = expectedStrips[j];
            // This has to come before strip.name is replaced, because it compares the label with
            // the captured name. A label that showed something else stays as captured.
            if (strip.typeLabelObservation && strip.name && strip.typeLabelObservation->label == *strip.name)
                strip.typeLabelObservation->label = renamed->stripName;
            strip.name = renamed->stripName;
        }
    // The input was matched against the slot above, so it is taken from the fresh read and cannot
    // cause a difference in the encoded strips.
    expectedStrips[j].input = s.input;
    expectedStrips[j].inputObservation = s.inputObservation;
    // A second reading, made after the session read, catches an input that changed meanwhile. It
    // is judged only after the encodings, so a difference there is reported first.
    auto again = ownedReadGuarded(popup, h, [&] { return ownedReadSlot(p.strip, runtime.ax); });
    auto tracksBefore = ownedReadEncoding(expectedTracks);
    auto tracksNow = ownedReadEncoding(*freshTracks);
    if (!tracksBefore || !tracksNow || *tracksBefore != *tracksNow) return refuse("encoded_tracks");
    auto stripsBefore = ownedReadEncoding(expectedStrips);
    auto stripsNow = ownedReadEncoding(*freshStrips);
    if (!stripsBefore || !stripsNow || *stripsBefore != *stripsNow) return refuse("encoded_strips");
    if (!again || !(*again == slot)) return refuse("owned_input_slot");
    if (!ownedReadCustody(popup, h)) return refuse("final_custody");
    // The strip must still be found, and at its captured position: for j = 4 an answer of 3 is
    // refused as much as none.
    if (p.strip.revalidate(runtime) != std::optional<int>(static_cast<int>(j))) return refuse("final_custody");
    if (E::documentText(E::readWindowDocument(p.strip.window, runtime)) != std::optional<std::string>(p.strip.document))
        return refuse("final_custody");
    // Set only after the last check, so a refused proof leaves the earlier association in place.
    footprintProof = held;
    return true;
}

} // namespace corvane
