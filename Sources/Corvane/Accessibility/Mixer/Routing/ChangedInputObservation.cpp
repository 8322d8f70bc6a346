/*
 * Decides whether a recorded input change may still be relied on, by reading the live interface
 * again and comparing it with what was recorded. isCurrent runs the whole chain and fails on the
 * first mismatch; currentCheckedReading hands out the stored reading only after that chain passes.
 * The second half keeps one set of bound values per thread, which a Scope replaces on construction
 * and puts back on destruction. The accessor functions read that set and give null or empty
 * results when nothing is bound.
 */
#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"

#include <algorithm>
#include <utility>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using InputChangeObservation = AccessibilityChannel::ChangedInputObservation;

// The gate passes only when the acquisition checkpoint returns no value.
bool observationGatePasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

bool observationBusInRange(std::int64_t n) { return n >= 1 && n <= 256; }

// The authority of the change: a Bus replaced by another Bus with no creation behind it, or the
// physical input a creation left replaced by the Bus that creation authorised on its own strip and
// header; No Input never.
bool observationAuthorityHolds(const InputChangeObservation& o) {
    // With no creation proof, Bus 3 to Bus 7 holds, while Bus 3 to Bus 3 or to Bus 257 does not.
    if (o.before.isBus()) {
        const auto before = std::get<InputAssignment::Bus>(o.before.value()).number;
        return !o.creation && observationBusInRange(before) && o.after != before && observationBusInRange(o.after) &&
               observationGatePasses();
    }
    // No Input is neither a bus nor physical, so it fails here, as does a physical input without a
    // creation proof.
    if (!o.before.isPhysical() || !o.creation) return false;
    const auto& proof = *o.creation;
    // The proof must match the change at both ends: the same earlier input and destination, and
    // the same original track and strip. The current strip is not compared here; isCurrent ties it
    // to the original or to the renewal.
    if (!(proof.before == o.before) || proof.destination != o.after || !proof.pair.track.equals(o.original.track) ||
        !(proof.pair.strip == o.original.strip) || !o.current.track.equals(proof.pair.track))
        return false;
    return observationBusInRange(o.after) && observationGatePasses();
}

// Logic Pro in front with the strip's window, and its focused element the observed one.
std::optional<AXElement> observationFrontmostFocus(const E::Runtime& runtime, const AXMixerStripBinding::Binding& strip) {
    // Both process providers and the app factory may be unset, and each gap gives no focus.
    // Comparing against filled optionals makes an unreadable attribute fail just like a wrong one.
    const auto& ax = runtime.ax;
    auto logic = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    if (!logic || !focused || *focused != *logic || !ax.axApp) return std::nullopt;
    auto again = runtime.logicProPID();
    if (!again) return std::nullopt;
    const AXElement app = ax.axApp(*again);
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional<bool>(true)) return std::nullopt;
    if (AXHelpers::readElementAttribute(app, "AXMainWindow", ax) != std::optional<AXElement>(strip.window) ||
        AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax) != std::optional<AXElement>(strip.window))
        return std::nullopt;
    return AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
}

// The slot is thread-local, so values bound on one thread are not visible to work that moves to
// another.
struct ObservationScopeSlot {
    static std::shared_ptr<const InputBusWriteScope::Scope::Values>& bound() {
        thread_local std::shared_ptr<const InputBusWriteScope::Scope::Values> values;
        return values;
    }
};

} // namespace

std::optional<std::vector<AXElement>> InputChangeObservation::channelStrips(const AXElement& mixer,
                                                                           const AXHelpers::Runtime& ax) {
    auto children = E::readChildren(mixer, ax);
    if (!children) return std::nullopt;
    auto items = E::filterLayoutItems(*children, ax);
    // A child with an unreadable role could be a strip, and a list missing it could not be
    // compared with the recorded population.
    if (items.unreadableRoles > 0) return std::nullopt;
    return items.items;
}

// The order runs from recorded facts to live reads, and the identity checks are repeated at the
// end. Every step must hold; there is no partial result.
bool InputChangeObservation::isCurrent() const {
    const auto& runtime = current.track.runtime;
    const auto& strip = current.strip;
    if (!observationAuthorityHolds(*this) || !original.track.equals(current.track)) return false;
    // With a renewal, the current pair must be the renewed one and the renewal must itself be
    // current. Without one, the strip must be the very strip the change started on.
    if (renewal) {
        if (!renewal->pair.track.equals(current.track) || !(renewal->pair.strip == strip) ||
            !renewal->isCurrent(runtime, std::nullopt, false))
            return false;
    } else if (!(original.strip == strip)) {
        return false;
    }
    if (!current.track.stableHeaderIndex() || !strip.revalidate(runtime) || strip.document != current.track.document)
        return false;
    auto focused = observationFrontmostFocus(runtime, strip);
    if (!focused || !(*focused == focus)) return false;
    // Without a renewal, focus that is not classed as outside text editing is accepted only if the
    // held association owns it.
    if (!renewal && AccessibilityChannel::classifyKeyboardFocus(focus, runtime).kind !=
                        AccessibilityChannel::LogicKeyboardFocus::Kind::notTextEditing &&
        !heldFocusHolds(focus))
        return false;
    const auto transport =
        E::readMainWindowPlayAndRecord(runtime, [](const E::TriState& p) { return p == E::TriState(false); });
    // Play and record must each equal a definite false, so any other state fails.
    if (transport.play != E::TriState(false) || transport.record != E::TriState(false))
        return false;
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
    auto strips = InputChangeObservation::channelStrips(strip.mixer, runtime.ax);
    // The comparison covers order as well as membership, so a moved, added or removed strip fails,
    // and the changed strip must occur exactly once.
    if (!strips || *strips != population || std::count(strips->begin(), strips->end(), strip.strip) != 1) return false;
    if (!AccessibilityChannel::inputSinkIsReady(strip.strip, runtime, sink)) return false;
    auto [reading, button] = E::readInputSlot(strip.strip, runtime.ax);
    // Strip, button and source text are compared together, so the same button showing another
    // source fails.
    if (reading.kind != E::InputSlotReading::Kind::source || !button ||
        !(AXMixerInputSlotBinding{strip, *button, reading.source} == control))
        return false;
    // The reads above take time, so the renewal, header, strip and gate are checked again to catch
    // a change made while they ran.
    if (renewal && !renewal->isCurrent(runtime, std::nullopt, false)) return false;
    return current.track.stableHeaderIndex() && strip.revalidate(runtime) && observationGatePasses();
}

// Either the output or the input in the retained reading may show the new bus. These stored values
// are compared first, so the live reads of isCurrent run only if they match.
std::optional<AccessibilityChannel::CheckedOutputReading> InputChangeObservation::currentCheckedReading() const {
    const bool showsAfter = checkedAfter.assignment && checkedAfter.assignment->kind == OutputAssignment::Kind::bus &&
                            checkedAfter.assignment->bus == after;
    const bool inputShowsAfter = checkedAfter.inputAssignment == std::optional<InputAssignment>(InputAssignment::bus(after));
    if (!(showsAfter || inputShowsAfter) || !checkedAfter.inputSlot || !(*checkedAfter.inputSlot == control) ||
        !isCurrent())
        return std::nullopt;
    auto reading = checkedAfter;
    // The renewal is copied into shared storage; with none, any renewal already in the retained
    // reading is cleared.
    reading.inputRenewal = renewal ? std::make_shared<const OriginalHeaderSourceRenewal>(*renewal) : nullptr;
    return reading;
}

// The index is bounds-checked before it is used on the headers, and the live isStillHeld test runs
// last, after the recorded window, mixer, document and strips have matched.
bool InputChangeObservation::heldFocusHolds(const AXElement& focusElement) const {
    if (!heldFocus) return false;
    auto& held = *heldFocus;
    if (!(held.originalFocus == focusElement) || !(held.window == current.strip.window) ||
        !(held.mixer == current.strip.mixer) || held.document != current.strip.document ||
        held.originalIndex >= held.headers.size() || !(held.headers[held.originalIndex] == current.track.header) ||
        held.strips != population || held.lost)
        return false;
    return held.isStillHeld();
}

namespace InputBusWriteScope {

// The pointer refers into the bound values, so it must not be kept past the Scope that bound them.
// An empty function gives null, which lets callers test the pointer alone.
const Observer* changedInputObserver() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound && bound->observer ? &bound->observer : nullptr;
}

// Returns a shared owner, so the association stays alive for the caller even after the scope ends.
std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> heldFocus() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound ? bound->heldFocus : nullptr;
}

std::optional<AXMixerInputSlotBinding> heldInputSlot() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound ? bound->heldInputSlot : std::nullopt;
}

const NameContinuityCheck* nameContinuityCheck() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound && bound->nameContinuityCheck ? &bound->nameContinuityCheck : nullptr;
}

const CustodyHook* inputCustodyHook() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound && bound->inputCustodyHook ? &bound->inputCustodyHook : nullptr;
}

// The new set replaces the old one whole: a member left empty hides the outer value rather than
// inheriting it. To change one value, start from boundValues().
Scope::Scope(Values values)
    : previous_(std::exchange(ObservationScopeSlot::bound(), std::make_shared<const Values>(std::move(values)))) {}

// Scopes must end in reverse order on the thread that opened them, or the wrong set is put back.
Scope::~Scope() { ObservationScopeSlot::bound() = std::move(previous_); }

Scope::Values boundValues() {
    const auto& bound = ObservationScopeSlot::bound();
    return bound ? *bound : Scope::Values{};
}

} // namespace InputBusWriteScope

} // namespace corvane
