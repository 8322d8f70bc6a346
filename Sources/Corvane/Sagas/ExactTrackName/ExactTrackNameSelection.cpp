/*
 * Moves the track selection to the rename's target, runs the exact rename, then brings the
 * selection back and rewrites the receipt to match what was proven. The guards and the settle
 * passes share the same proofs: stable header positions, names, keyboard focus, and a selection
 * sitting on the origin or the target. One custody object per call runs through them all by
 * reference, so a focus held or lost in an early check counts in later ones. Its write flag must
 * be set between the rename and the restoration, because it decides which names the later checks
 * are given. A selection that cannot be proven restored overrides even a successful rename.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSelection.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

using nlohmann::json;
using KeyboardFocusKind = AccessibilityChannel::LogicKeyboardFocus::Kind;

// Asks the running application afresh on each call, so two calls can return different elements. No
// process, or no way to reach its accessibility element, gives nullopt, which the focus check
// counts as a failure.
std::optional<AXElement> selectionFocusedElement(const AXLogicProElements::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    return AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
}

bool selectionStablySelected(const AXTrackBinding::Binding& binding) {
    // The index is taken before and after the selection test, since the test knows only a
    // position. If the header moved from 3 to 4 in between, the selected row 3 could be another
    // track, and the second reading refuses it.
    auto k = binding.stableHeaderIndex();
    if (!k || !AccessibilityChannel::isExclusivelySelectedTrack(*k, binding.runtime)) return false;
    return binding.stableHeaderIndex() == k;
}

std::optional<std::string> selectionAlternate(const TrackSelectionCustody& custody, const Action& action) {
    // Until the rename's receipt reports a write attempt, no alternate name is passed. Afterwards
    // the desired name goes along with the old one.
    return custody.writeAttempted ? std::optional<std::string>(action.desiredAfter) : std::nullopt;
}

// Leaves out where the selection is, so callers pair it with their own selection test. The focus
// is proven on both sides of the name check, which catches a focus that moved while the names were
// being read.
bool selectionCustodyCore(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                          TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action) {
    if (!origin.stableHeaderIndex() || !target.stableHeaderIndex()) return false;
    if (!focusCustodyHolds(custody, target, mirror, origin)) return false;
    if (!nameEffectHoldsUnderHelpReadGuard(mirror, action.expectedBefore, selectionAlternate(custody, action),
                                           std::nullopt))
        return false;
    return focusCustodyHolds(custody, target, mirror, origin);
}

// The custody and the selection's place, as every guard and settle pass proves them: the focus and the
// names hold, the selection sits on one of the two headers (`first` examined first), the core holds.
bool selectionCustodyAndPlace(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                              TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action,
                              bool targetFirst) {
    if (!focusCustodyHolds(custody, target, mirror, origin) ||
        !nameEffectHoldsUnderHelpReadGuard(mirror, action.expectedBefore, selectionAlternate(custody, action),
                                           std::nullopt) ||
        !focusCustodyHolds(custody, target, mirror, origin))
        return false;
    const auto& first = targetFirst ? target : origin;
    const auto& second = targetFirst ? origin : target;
    // Either header will do; the order only decides which one is read first. A selection on a
    // third track fails.
    if (!selectionStablySelected(first) && !selectionStablySelected(second)) return false;
    // Names, positions and focus are proven once more, because they could have changed while the
    // selection was being read.
    return selectionCustodyCore(origin, target, custody, mirror, action);
}

bool selectionGuard(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                    TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action,
                    bool targetFirst) {
    // The origin's index is compared again after its shape was read, so the shape is known to come
    // from a header that stayed in its place. The target needs only a stable index here.
    auto i = origin.resolveHeaderIndex(nullptr, false, std::nullopt);
    if (!i || !operationMayContinueWriting() || !headerShapeHolds(origin)) return false;
    if (origin.resolveHeaderIndex(nullptr, false, std::nullopt) != i) return false;
    if (!target.stableHeaderIndex()) return false;
    return selectionCustodyAndPlace(origin, target, custody, mirror, action, targetFirst);
}

// At most four passes, 80 ms apart: the two headers keep their places and shapes, the custody holds,
// and the selection arrives on `arrival` at `arrivalIndex`.
bool selectionSettles(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                      TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action,
                      bool targetFirst, int arrivalIndex, const AXTrackBinding::Binding& arrival,
                      const std::function<void(std::chrono::milliseconds)>& settleSleep) {
    auto reference = origin.resolveHeaderIndex(nullptr, false, std::nullopt);
    if (!reference) return false;
    for (int pass = 0; pass < 4; ++pass) {
        if (!operationMayContinueWriting() || !headerShapeHolds(origin)) return false;
        // Movement counts as a failure within one pass only; the reference is taken anew after
        // each wait.
        if (origin.resolveHeaderIndex(nullptr, false, std::nullopt) != reference) return false;
        auto t = target.resolveHeaderIndex(nullptr, false, std::nullopt);
        if (!t || !operationMayContinueWriting() || !headerShapeHolds(target)) return false;
        if (target.resolveHeaderIndex(nullptr, false, std::nullopt) != t) return false;
        // Holds while the selection is still on either header, so a slow move just leads to
        // another pass. A selection on a third track, or lost custody, ends the settling at once.
        if (!selectionCustodyAndPlace(origin, target, custody, mirror, action, targetFirst)) return false;
        // Tests the position noted before the selection was requested. Callers must still prove
        // with selectionStablySelected that the arriving header itself is the one selected.
        if (AccessibilityChannel::isExclusivelySelectedTrack(arrivalIndex, arrival.runtime)) return true;
        // The last pass gives up without sleeping, so four passes wait at most 3 x 80 = 240 ms.
        // Without a sleep function they run back to back.
        if (pass == 3) return false;
        if (settleSleep) settleSleep(std::chrono::milliseconds(80));
        reference = origin.resolveHeaderIndex(nullptr, false, std::nullopt);
        if (!reference) return false;
    }
    return false;
}

// Attempts are recorded by the selector's callbacks, results by separate proofs, so an attempt can
// be reported without a change.
struct SelectionEffects {
    bool selectionAttempted = false;
    bool selectionChanged = false;
    bool restorationAttempted = false;
    bool restoredVerified = false;

    json report() const {
        json attempted = json::array(), changed = json::array();
        if (selectionAttempted) attempted.push_back("track_selection");
        if (restorationAttempted) attempted.push_back("track_selection_restoration");
        if (selectionChanged) changed.push_back("track_selection");
        // A selection that never left the origin is verified without any restoration step. With
        // origin and target the same track, both lists stay empty while "restoration" still says
        // "restored".
        if (restorationAttempted && restoredVerified) changed.push_back("track_selection_restoration");
        return {{"attempted", attempted}, {"changed", changed},
                {"restoration", restoredVerified ? "restored" : "not_restored"}};
    }
};

} // namespace

bool headerShapeHolds(const AXTrackBinding::Binding& binding) {
    auto disclosure = AXLogicProElements::readDisclosureExpanded(binding.header, binding.runtime.ax);
    // An unreadable disclosure state or a binding without a recorded stack state fails this call
    // but does not retire the shape.
    if (!disclosure.hasDisclosure || !binding.shape || !binding.shape->stackHeader) return false;
    // Only a definite mismatch retires. A header bound as a stack that now shows no triangle is
    // refused from then on, even if the triangle comes back.
    if (*disclosure.hasDisclosure != *binding.shape->stackHeader) {
        binding.shape->retire();
        return false;
    }
    return !binding.shape->retired();
}

bool focusCustodyHolds(TrackSelectionCustody& custody, const AXTrackBinding::Binding& target,
                       const CoupledMirror& mirror, const AXTrackBinding::Binding& origin) {
    const auto fail = [&] {
        // Set on every failure, including an unreadable process or focus. A Mixer focus held by
        // this call is not accepted again after that.
        custody.focusLost = true;
        return false;
    };
    const auto& runtime = target.runtime;
    auto p1 = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!p1) return fail();
    auto focusedApp = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    // Two optionals are compared, so a missing reader or an unknown focused application fails as
    // well.
    if (focusedApp != p1) return fail();
    auto focused = selectionFocusedElement(runtime);
    if (!focused) return fail();
    const auto kind = AccessibilityChannel::classifyKeyboardFocus(*focused, runtime).kind;
    if (kind == KeyboardFocusKind::unreadable) return fail();
    if (kind == KeyboardFocusKind::notTextEditing) {
        // Counts as the first examination too: if the focus starts outside text editing, a strip
        // that gains it later is no longer eligible for the Mixer hold below.
        custody.focusExamined = true;
    } else {
        auto h = selectionFocusedElement(runtime);
        if (!h) return fail();
        // Only the first examination may adopt a Mixer focus, so the call can keep a strip focus
        // it found at the start but not one that appears midway.
        if (!custody.focusExamined) {
            custody.focusExamined = true;
            std::vector<AXMixerStripBinding::Binding> candidates{mirror.pair.strip};
            for (const auto& strip : mirror.preservedStrips)
                if (strip.physicalBinding) candidates.push_back(*strip.physicalBinding);
            int matches = 0;
            for (const auto& c : candidates)
                matches += c.strip == *h && c.window == target.window && c.mixer == mirror.pair.strip.mixer &&
                           c.document == target.document;
            // The focused element must match exactly one candidate. With none, or with the same
            // strip listed twice, nothing is adopted and the element has to pass as a header
            // below.
            if (matches == 1) {
                auto f = AccessibilityChannel::focusedMixerContainerWhileWriting(target.window, runtime);
                // Acquiring the container reads the focus again, so its element, Mixer and
                // document are compared with the match before it is kept.
                if (f && f->focus == *h && f->binding.mixer == mirror.pair.strip.mixer &&
                    f->document == target.document)
                    custody.heldMixerFocus = std::move(f);
            }
        }
        bool decided = false;
        if (custody.heldMixerFocus && custody.heldMixerFocus->focus == *h) {
            if (custody.focusLost || !custody.heldMixerFocus->proveHeld()) return fail();
            decided = true;
        } else {
            for (auto& held : custody.heldHeaderFocuses)
                if (held && held->focus == *h) {
                    // A header focus already held must prove itself for the same element; a
                    // failure here is final and no new hold is tried instead.
                    if (!held->proveHeld(*h)) return fail();
                    decided = true;
                    break;
                }
        }
        if (!decided) {
            auto acquired = PassiveHeaderReadFocus::acquire(target.window, runtime);
            // Any header other than the origin's or the target's is refused. An accepted one is
            // stored, so later checks prove that hold rather than acquire another.
            if (!acquired || !(acquired->header == origin.header || acquired->header == target.header)) return fail();
            custody.heldHeaderFocuses.push_back(std::move(acquired));
        }
    }
    auto p2 = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    auto app2 = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    // Process and focused application are read again at the end, so a restart or an application
    // switch during the element reads fails the check.
    if (p2 != p1 || app2 != p1) return fail();
    return true;
}

bool selectionStepGuard(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                        TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action) {
    return selectionGuard(origin, target, custody, mirror, action, false);
}

bool restorationStepGuard(const AXTrackBinding::Binding& origin, const AXTrackBinding::Binding& target,
                          TrackSelectionCustody& custody, const CoupledMirror& mirror, const Action& action) {
    return selectionGuard(origin, target, custody, mirror, action, true);
}

Receipt renameWithTrackSelectionEffects(const Action& action, const RenameServices& services,
                                        const RenameOptions& options,
                                        const std::optional<AXTrackBinding::Binding>& selectionOrigin,
                                        const std::function<void(std::chrono::milliseconds)>& settleSleep) {
    // Without both an origin and a mirror there is nothing to move or prove, and the receipt
    // passes through without a selection report.
    if (!selectionOrigin || !options.mirror) return rename(action, services, options);
    const auto& origin = *selectionOrigin;
    const auto& mirror = *options.mirror;
    const auto& target = mirror.pair.track;
    TrackSelectionCustody custody;
    SelectionEffects effects;

    const bool registryHolds =
        services.registry && mirror.holdsAgainstRegistry(action.expectedBefore, action.projectReference.rawValue,
                                                         action.targetReference.rawValue, *services.registry);
    // Everything is proven before the selection is touched, with the origin required to be
    // selected. A refusal here therefore returns without restoring anything or adding a report.
    // The first focus check in this chain is the one that may adopt a Mixer focus.
    if (!registryHolds || !origin.stableHeaderIndex() || !target.stableHeaderIndex() ||
        !focusCustodyHolds(custody, target, mirror, origin) ||
        !nameEffectHoldsUnderHelpReadGuard(mirror, action.expectedBefore, std::nullopt, std::nullopt) ||
        !focusCustodyHolds(custody, target, mirror, origin) || !selectionStablySelected(origin) ||
        !selectionCustodyCore(origin, target, custody, mirror, action))
        return staleTargetReceipt(action);

    bool runRename = true;
    // When the origin is the target itself, no selection step is needed and the rename runs at
    // once.
    if (!origin.equals(target)) {
        runRename = false;
        if (auto t0 = target.stableHeaderIndex()) {
            // The outcome is judged from the headers afterwards, not from this call's return. Its
            // last callback is the only place that records the attempt, and the restoration below
            // depends on that flag.
            AXLogicProElements::selectTrackHeaderAtIndex(
                *t0, target.runtime, target.header,
                [&] { return selectionStepGuard(origin, target, custody, mirror, action); },
                [&] { effects.selectionAttempted = true; });
            const bool settled =
                selectionSettles(origin, target, custody, mirror, action, false, *t0, target, settleSleep);
            const bool proven = settled && selectionStablySelected(target) &&
                                selectionCustodyCore(origin, target, custody, mirror, action);
            // Read apart from the full proof: if the selection arrived but the custody failed, the
            // rename is skipped, yet the report still shows the change.
            effects.selectionChanged = selectionStablySelected(target);
            runRename = proven;
        }
    }
    // A skipped rename yields a stale-target receipt but still goes through the restoration, since
    // the selection may already have moved.
    Receipt receipt = runRename ? rename(action, services, options) : staleTargetReceipt(action);

    // Restoration.
    json object = json::parse(receipt.result.text, nullptr, false);
    // Parsing does not throw; text that is not a JSON object becomes an empty one, which then
    // counts as no write attempted.
    if (!object.is_object()) object = json::object();
    auto attempted = object.find("write_attempted");
    // Must come before the restoration checks: once a write was attempted the track may bear the
    // new name, and they need it as the alternate.
    custody.writeAttempted = attempted != object.end() && attempted->is_boolean() && attempted->get<bool>();
    if (selectionStablySelected(origin) && selectionCustodyCore(origin, target, custody, mirror, action)) {
        effects.restoredVerified = true;
    } else if (effects.selectionAttempted && selectionStablySelected(target) &&
               selectionCustodyCore(origin, target, custody, mirror, action)) {
        if (auto o0 = origin.stableHeaderIndex()) {
            AXLogicProElements::selectTrackHeaderAtIndex(
                *o0, origin.runtime, origin.header,
                [&] { return restorationStepGuard(origin, target, custody, mirror, action); },
                [&] { effects.restorationAttempted = true; });
            // Settling alone is not enough; the origin must also pass the stable selection test
            // and the custody core afterwards.
            if (selectionSettles(origin, target, custody, mirror, action, true, *o0, origin, settleSleep))
                effects.restoredVerified =
                    selectionStablySelected(origin) && selectionCustodyCore(origin, target, custody, mirror, action);
        }
    }

    object["track_selection_effects"] = effects.report();
    if (effects.restoredVerified) {
        // The inverse remembers the origin only when the selection was proven restored.
        if (receipt.inverse) receipt.inverse->selectionOrigin = origin;
        receipt.result = makeToolResult(HonestContract::encodeFields(object), receipt.result.isError);
        return receipt;
    }
    object["hint"] = std::string(kSelectionNotRestoredHint);
    // The rename's own verdict is removed first, so a "verified" from it cannot survive in a
    // result that is encoded as unverified.
    for (const char* key : {"state", "verified", "error", "reason"}) object.erase(key);
    // Built from scratch: the before and after values carry over, but the rename's status does
    // not, and no inverse is set.
    Receipt unrestored;
    unrestored.status = Status::attemptedUnverified;
    unrestored.before = receipt.before;
    unrestored.after = receipt.after;
    unrestored.result = makeToolResult(
        HonestContract::encodeUnverified(
            HonestContract::UnverifiedReason(HonestContract::UnverifiedReason::Case::readbackUnavailable), object),
        true);
    return unrestored;
}

} // namespace corvane::ExactTrackNameAdapter
