// The renewal of a retired physical source through its original track header. A fresh held selection
// association on the source's window walks the track selection (original header first), lets the
// Mixer show the strip of each header, restores everything it changed and proves it; the renewed
// strip is accepted only when the original header produced exactly one pair, no other header shows
// that strip, the walk restored, the strip relates to the retired binding as the caller expects and
// the association still proves both. The renewal presses nothing itself.

#include <algorithm>
#include <chrono>
#include <sstream>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
using Renewal = AC::OriginalHeaderSourceRenewal;
using RenewalAssociation = AC::HeldSelectionAssociation;
using RenewalPair = RenewalAssociation::Pair;
using RenewalEffects = SessionPopulationObservation::UIEffects;

// Goes into the last field of the effects when the walk ran but the Mixer viewport could not be
// proved back in place.
constexpr const char* kRenewalViewportUnverified = "association_mixer_viewport_restoration_unverified";

// Effects for a refusal that comes before the walk: no navigation, empty change and attempt lists,
// and a restoration of "not_applicable" because there is nothing to put back.
RenewalEffects renewalUntouched() {
    return RenewalEffects{false, "not_applicable", {}, {}, std::nullopt};
}

// Keeps what the walk reported as changed and attempted but overrides its restoration. A walk that
// put the track selection back still counts as "not_restored" while the viewport is unproved.
RenewalEffects renewalViewportNotRestored(const RenewalEffects& walked) {
    return RenewalEffects{walked.navigationPerformed, "not_restored", walked.changed, walked.attempted,
                          std::string(kRenewalViewportUnverified)};
}

// A track binding's header rows read through the association that holds them.
class RenewalHeaderRows final : public AXTrackBinding::HeaderRowsSource {
  public:
    // Holds a plain reference, so the adapter must not outlive the association;
    // renewalTrackResolves builds one on the stack for a single lookup.
    explicit RenewalHeaderRows(RenewalAssociation& association) : association_(association) {}
    std::optional<std::vector<AXElement>>
    readBindingHeaderRows(const AXTrackBinding::Binding& binding, bool strict,
                          const std::optional<AXElement>& element,
                          const std::function<void(const std::vector<AXElement>&)>& rowsCallback) override {
        return association_.proveTrackBindingRows(binding, strict, element, rowsCallback);
    }

  private:
    RenewalAssociation& association_;
};

// Resolves the track binding to a header index from rows that the association itself proves,
// instead of a separate read of the interface. The second argument is true only without a pop-up;
// with one, the pop-up element is handed along so that the lookup can take it into account.
bool renewalTrackResolves(RenewalAssociation& association, const AXTrackBinding::Binding& track,
                          const std::optional<AXElement>& popup) {
    RenewalHeaderRows rows(association);
    return track.stableHeaderIndexMatching(rows, !popup.has_value(), popup).has_value();
}

// A geometry captured earlier applies only to the same window, Mixer and document, the same
// headers in the same order, and one frame per strip. The header counts are compared before
// std::equal because its three-iterator form reads as many elements from the second range as the
// first one has: three captured headers against four current ones already fail on size.
bool renewalGeometryFits(const HeldMixerViewportGeometry& geometry,
                         const AXMixerStripBinding::Binding& source, const RenewalAssociation& association) {
    return geometry.window == source.window && geometry.mixer == source.mixer &&
           geometry.document == source.document && geometry.headers.size() == association.headers.size() &&
           std::equal(geometry.headers.begin(), geometry.headers.end(), association.headers.begin()) &&
           geometry.frames.size() == association.strips.size();
}

// Writes one line with a disposition for each candidate pair, for example "pairs=5, candidates=2,
// restoration=restored, dispositions=[true, false]", so the log shows which of the later
// conditions failed.
void logRenewalRefusal(std::size_t pairs, const std::vector<bool>& dispositions,
                       const std::string& restoration) {
    std::ostringstream line;
    line << "Original-header source renewal refused: pairs=" << pairs
         << ", candidates=" << dispositions.size() << ", restoration=" << restoration << ", dispositions=[";
    for (std::size_t i = 0; i < dispositions.size(); ++i)
        line << (i ? ", " : "") << (dispositions[i] ? "true" : "false");
    line << "]";
    Log::info(line.str(), Log::Subsystem::ax);
}

// The shared body of the entry points below. Refusals before the walk return the untouched
// effects; from the walk on, every answer carries the association's effects, or those effects
// marked as not restored, so the caller learns what moved even when it gets no renewal.
AC::SourceRenewalAnswer
renewThroughOriginalHeader(const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
                           const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
                           std::optional<bool> expectSameStripElement,
                           const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
                           const std::optional<std::vector<AXTrackBinding::Binding>>& walkTracks,
                           const std::optional<std::vector<AXMixerStripBinding::Binding>>& walkStrips,
                           const AC::RenewalPublication& publish) {
    const AC::SourceRenewalAnswer untouched{std::nullopt, renewalUntouched()};

    // Stage 1: nothing changes yet; every refusal says so.
    if (!(pair.strip == source) || !pair.track.stableHeaderIndex())
        return untouched;
    // Without an expectation about the strip element, the source binding itself is given to the
    // acquisition as the expected strip. With true or false the acquisition gets none, and the
    // strip's identity is judged after the walk.
    std::optional<AXMixerStripBinding::Binding> expectedStrip;
    if (!expectSameStripElement)
        expectedStrip = source;
    auto association = AC::acquireHeldSelectionAssociation(source.window, logic, std::nullopt, false, nullptr,
                                                           std::nullopt, nullptr, expectedStrip);
    if (!association)
        return untouched;
    auto& a = *association;
    // The window was an input of the acquisition, so what remains to compare is the Mixer area and
    // the document text found there.
    if (!(a.mixer == source.mixer) || a.document != source.document)
        return untouched;
    // Zero matches mean the original header is gone; two would leave it open which row the walk
    // has to start from.
    if (std::count(a.headers.begin(), a.headers.end(), pair.track.header) != 1)
        return untouched;
    if (requireOriginalSelection && !(a.headers[a.originalIndex] == pair.track.header))
        return untouched;
    // The viewport that stage 3 has to bring back. A geometry from the caller must fit this
    // association, and then nothing is published. Without one, the association is published first
    // and its own geometry read afterwards; if that reading is empty, stage 3 is skipped rather
    // than refused.
    std::optional<HeldMixerViewportGeometry> original;
    if (originalMixerGeometry) {
        if (!renewalGeometryFits(*originalMixerGeometry, source, a))
            return untouched;
        original = originalMixerGeometry;
    } else {
        if (publish.associationHook)
            publish.associationHook(association);
        if (publish.readFocusScope)
            publish.readFocusScope->setAssociation(association);
        original = a.readMixerViewportGeometry();
    }

    // Stage 2: the walk, the original header first.
    auto stop = [] { return !AC::checkpointPasses(); };
    // Asked by the walk to learn whether the original header still stands: the binding must
    // revalidate, resolve to a row, and the checkpoint must pass. Both closures capture by
    // reference and are meant for use during this call.
    auto holds = [&a, &pair] {
        return a.revalidateTrackBinding(pair.track) && renewalTrackResolves(a, pair.track, std::nullopt) &&
               AC::checkpointPasses();
    };
    // A runtime may supply its own monotonic clock; the steady clock is the fallback when that
    // function is unset.
    auto clock = logic.monotonicNow ? logic.monotonicNow
                                    : std::function<std::chrono::steady_clock::time_point()>(
                                          [] { return std::chrono::steady_clock::now(); });
    // The result has no separate failure value. A walk that was cut short or could not restore
    // shows up through a.effects and through the pair counts checked in stage 4.
    auto pairs = a.observeSelectionPairs(holds, stop, true, {}, pair.track, walkTracks, walkStrips,
                                         std::chrono::steady_clock::duration::zero(), clock);

    // Stage 3: the Mixer viewport the caller started from.
    if (original && a.effects.restoration == "restored") {
        // Reached only when the walk restored its own changes; otherwise stage 4 refuses with the
        // walk's effects as they are. A geometry that cannot be read again leaves the viewport
        // unproved, which is reported as not restored.
        auto again = a.readMixerViewportGeometry();
        if (!again)
            return {std::nullopt, renewalViewportNotRestored(a.effects)};
        if (!original->hasSameViewport(*again)) {
            // Unlike `holds`, this leaves out the checkpoint, since `stop` already passes it to
            // the restoration as a separate condition.
            auto stillApplies = [&a, &pair] {
                return a.revalidateTrackBinding(pair.track) &&
                       renewalTrackResolves(a, pair.track, std::nullopt);
            };
            if (!a.restoreMixerViewport(*original, stillApplies, stop))
                return {std::nullopt, renewalViewportNotRestored(a.effects)};
        }
    }

    // Stage 4: the correspondence.
    std::vector<RenewalPair> candidates;
    // Runs parallel to `candidates`, so entry i judges candidate i. The pairs of other headers
    // stay in `pairs`, where the uniqueness test below needs them.
    std::vector<bool> dispositions;
    for (const auto& p : pairs)
        if (p.track.equals(pair.track)) {
            candidates.push_back(p);
            dispositions.push_back(AC::sourceStripDisposition(p.strip, source, expectSameStripElement));
        }
    auto refuse = [&]() -> AC::SourceRenewalAnswer {
        logRenewalRefusal(pairs.size(), dispositions, a.effects.restoration);
        return {std::nullopt, a.effects};
    };
    // No candidate means the walk did not observe the original header's strip; several mean that
    // the header gave more than one answer.
    if (candidates.size() != 1)
        return refuse();
    const RenewalPair& renewed = candidates.front();
    // The renewed pair counts itself, so the result must be exactly 1. If the original header H1
    // and another header H2 both showed strip S1, the count would be 2 and S1 could not be
    // attributed to H1.
    if (std::count_if(pairs.begin(), pairs.end(),
                      [&](const RenewalPair& p) { return p.strip == renewed.strip; }) != 1)
        return refuse();
    // Reading the front entry is valid because exactly one candidate, and so exactly one
    // disposition, exists at this point.
    if (a.effects.restoration != "restored" || !dispositions.front())
        return refuse();
    // Proved again after the walk and the viewport restoration, because both act on the interface
    // and the earlier proof dates from before them.
    if (!a.revalidateTrackBinding(pair.track) || !renewalTrackResolves(a, pair.track, std::nullopt))
        return refuse();
    auto index = a.revalidateStripBinding(renewed.strip);
    if (!index)
        return refuse();
    // `original` receives the binding the caller asked for, not the renewed one, so later checks
    // can compare the two. Sharing the association keeps it alive for isCurrent.
    return {Renewal{renewed, *index, source, pair.track, association, pairs}, a.effects};
}

} // namespace

// Without an expectation, the same window, Mixer and document are enough. True demands that the
// whole binding is equal, false that it differs. For a strip rebuilt in the same Mixer as a new
// element, no expectation accepts, true refuses and false accepts.
bool AC::sourceStripDisposition(const AXMixerStripBinding::Binding& renewed,
                                const AXMixerStripBinding::Binding& source,
                                std::optional<bool> expectSameStripElement) {
    if (!expectSameStripElement)
        return renewed.window == source.window && renewed.mixer == source.mixer &&
               renewed.document == source.document;
    return *expectSameStripElement ? renewed == source : !(renewed == source);
}

// Publishes nothing, and passes the caller's track and strip lists on to the walk.
AC::SourceRenewalAnswer
AC::renewOriginalHeaderSource(const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
                              const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
                              std::optional<bool> expectSameStripElement,
                              const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
                              const std::optional<std::vector<AXTrackBinding::Binding>>& walkTracks,
                              const std::optional<std::vector<AXMixerStripBinding::Binding>>& walkStrips) {
    return renewThroughOriginalHeader(pair, source, logic, requireOriginalSelection, expectSameStripElement,
                                      originalMixerGeometry, walkTracks, walkStrips, {});
}

// Hands the fresh association to the hook before the walk starts, and puts no track or strip list
// on the walk.
AC::SourceRenewalAnswer AC::renewOriginalHeaderSourceForRoutingRead(
    const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
    const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
    std::optional<bool> expectSameStripElement,
    const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
    const std::function<void(std::shared_ptr<HeldSelectionAssociation>)>& associationHook) {
    return renewThroughOriginalHeader(pair, source, logic, requireOriginalSelection, expectSameStripElement,
                                      originalMixerGeometry, std::nullopt, std::nullopt,
                                      {associationHook, nullptr});
}

// The receivers become the walk's strip list, and the association is set on the focus scope
// instead of being passed to a hook.
AC::SourceRenewalAnswer AC::renewOriginalHeaderSourceForRepairGoals(
    const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
    const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
    std::optional<bool> expectSameStripElement,
    const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
    const std::shared_ptr<ReadFocusScope>& readFocusScope,
    const std::optional<std::vector<AXMixerStripBinding::Binding>>& receivers) {
    return renewThroughOriginalHeader(pair, source, logic, requireOriginalSelection, expectSameStripElement,
                                      originalMixerGeometry, std::nullopt, receivers,
                                      {{}, readFocusScope});
}

AC::SourceRenewalAnswer AC::renewOriginalHeaderSourceForRepairRenewal(
    const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
    const AXLogicProElements::Runtime& logic, bool requireOriginalSelection,
    std::optional<bool> expectSameStripElement,
    const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry,
    const std::shared_ptr<ReadFocusScope>& readFocusScope) {
    // The receiver renewal publishes exactly as the goals do.
    return renewOriginalHeaderSourceForRepairGoals(pair, source, logic, requireOriginalSelection,
                                                   expectSameStripElement, originalMixerGeometry, readFocusScope);
}

// Insists that the original header was the selected one when the association was acquired, and
// always states whether the strip must be the same element.
AC::RenewedSourceOutputRead
AC::readRenewedSourceOutput(const RenewalPair& pair, const AXMixerStripBinding::Binding& source,
                            const AXLogicProElements::Runtime& runtime, bool expectSameStripElement,
                            const std::optional<HeldMixerViewportGeometry>& originalMixerGeometry) {
    auto answer =
        renewOriginalHeaderSource(pair, source, runtime, true, expectSameStripElement, originalMixerGeometry);
    RenewedSourceOutputRead read{std::nullopt, answer.effects, std::nullopt};
    if (!answer.renewal)
        return read;
    // The slot is read first and currency proved afterwards, so a label is reported only if the
    // renewal still held once the text had been read. If either step fails, the caller gets the
    // effects alone.
    auto slot = AXLogicProElements::findOutputSlot(answer.renewal->pair.strip.strip, runtime.ax);
    if (!slot || !answer.renewal->isCurrent(runtime))
        return read;
    // Copies the index and source out of the renewal before the move below empties it.
    read.renewed = RenewedSourceOutputRead::Renewed{slot->description, answer.renewal->index,
                                                    answer.renewal->pair.source};
    read.renewal = std::move(answer.renewal);
    return read;
}

// ---- The proofs on a renewal ----

bool Renewal::originalWindowIsCurrent(const AXLogicProElements::Runtime& runtime) const {
    // A lookup that ends in a status instead of an element counts as not current, just like a
    // different main window.
    auto main = AXLogicProElements::findMainWindowWithStatus(runtime);
    if (!std::holds_alternative<AXElement>(main) || !(std::get<AXElement>(main) == original.window))
        return false;
    // The same window element can come to show another document, so its text is read again and
    // compared as well.
    auto document =
        AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(original.window, runtime));
    return document && *document == original.document;
}

bool Renewal::isCurrent(const AXLogicProElements::Runtime& runtime, const std::optional<AXElement>& popup,
                        bool live) const {
    if (!observation)
        return false;
    auto& a = *observation;
    // `live` without a pop-up falls through to the snapshot form.
    if (popup && live) {
        // Comparing optionals rejects both a binding that no longer resolves and one that now
        // resolves to a different index.
        if (pair.strip.revalidate(runtime) != std::optional<int>(index))
            return false;
        if (!originalTrack.stableHeaderIndex())
            return false;
        if (!a.provePopupCustody(*popup, pair.strip))
            return false;
        if (!originalWindowIsCurrent(runtime))
            return false;
    } else {
        if (!(pair.strip.window == a.window) || !(pair.strip.mixer == a.mixer) ||
            a.document != pair.strip.document)
            return false;
        // The sign is tested before the cast, because a negative index would turn into a huge
        // unsigned value.
        if (index < 0 || static_cast<std::size_t>(index) >= a.strips.size() ||
            !(a.strips[static_cast<std::size_t>(index)] == pair.strip.strip))
            return false;
        if (!AC::occursExactlyOnce(pair.strip.strip, a.strips))
            return false;
        if (!a.proveMixerRole())
            return false;
        if (!originalWindowIsCurrent(runtime)) {
            // Another window in front ends the original header's exposure for good.
            if (originalTrack.exposure)
                originalTrack.exposure->end();
            return false;
        }
        if (!a.revalidateTrackBinding(originalTrack) || !renewalTrackResolves(a, originalTrack, popup))
            return false;
        // The live form ties custody to the renewed strip; here no strip is named, as the strip
        // was already checked against the snapshot.
        if (popup && !a.provePopupCustody(*popup, std::nullopt))
            return false;
    }
    // An unset function or an empty answer counts as a lost process. Comparing with the recorded
    // pid also catches a relaunched Logic Pro, which runs under a new one.
    auto logicPid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!logicPid || *logicPid != a.pid)
        return false;
    auto focusedPid = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    if (!focusedPid || *focusedPid != a.pid)
        return false;
    return AC::checkpointPasses();
}

bool Renewal::matchesPair(const RenewalAssociation& association, const AXMixerStripBinding::Binding& binding,
                          const AXLogicProElements::Runtime& runtime) const {
    // The two associations expect different focus elements: the caller's must sit on the retired
    // strip, the renewal's own on the strip that replaced it. The original header must be the same
    // for both.
    if (!observation || !(original == binding) || !(association.originalFocus == binding.strip))
        return false;
    // An index outside the header list gives an empty optional, which cannot equal the wrapped
    // header, so the comparison fails without a separate branch.
    auto headerAt = [](const RenewalAssociation& a) -> std::optional<AXElement> {
        if (a.originalIndex >= a.headers.size())
            return std::nullopt;
        return a.headers[a.originalIndex];
    };
    if (headerAt(association) != std::optional<AXElement>(pair.track.header))
        return false;
    if (!(observation->originalFocus == pair.strip.strip))
        return false;
    if (headerAt(*observation) != std::optional<AXElement>(pair.track.header))
        return false;
    return isCurrent(runtime);
}

// Walks nothing again: it looks for the retained track among the pairs observed when the renewal
// was made, then proves that result against the live interface.
std::optional<Renewal> Renewal::verifyRestored(const RenewalPair& retained,
                                               const AXLogicProElements::Runtime& runtime) const {
    if (!observation || !isCurrent(runtime))
        return std::nullopt;
    auto& a = *observation;
    if (a.effects.restoration != "restored")
        return std::nullopt;
    if (!a.revalidateTrackBinding(retained.track) || !renewalTrackResolves(a, retained.track, std::nullopt))
        return std::nullopt;
    if (!(retained.strip.window == original.window) || !(retained.strip.mixer == pair.strip.mixer))
        return std::nullopt;
    if (a.document != retained.strip.document)
        return std::nullopt;
    if (std::count(a.headers.begin(), a.headers.end(), retained.track.header) != 1)
        return std::nullopt;
    // Applies the renewal's own uniqueness rules to the retained track: one pair for the track,
    // and no other header with the same strip. `found` may be dereferenced below because exactly
    // one match has been established.
    std::optional<RenewalPair> found;
    int tracks = 0;
    for (const auto& p : observedPairs)
        if (p.track.equals(retained.track)) {
            ++tracks;
            found = p;
        }
    if (tracks != 1)
        return std::nullopt;
    if (std::count_if(observedPairs.begin(), observedPairs.end(),
                      [&](const RenewalPair& p) { return p.strip == found->strip; }) != 1)
        return std::nullopt;
    if (!AC::occursExactlyOnce(found->strip.strip, a.strips))
        return std::nullopt;
    // The proofs in between take time and touch the interface, so currency is checked a second
    // time before the result is built.
    auto at = a.revalidateStripBinding(found->strip);
    if (!at || !isCurrent(runtime))
        return std::nullopt;
    // If the walk saw H1 with strip S9 and the retained pair was H1 with S1, the result names S9
    // as its strip and S1 as its original. It shares this renewal's association, so a loss marked
    // there reaches both.
    return Renewal{*found, *at, retained.strip, retained.track, observation, observedPairs};
}

} // namespace corvane
