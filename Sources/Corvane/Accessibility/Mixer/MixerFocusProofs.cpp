/*
 * Reads element frames, proves that focus and selection sit on the expected strips, and posts one
 * click to bring focus to a strip. Doubt counts as failure throughout: an unreadable value, a
 * stopped checkpoint or a mismatch gives nothing or false. The focus proof fills a shared holder
 * on its first success and afterwards proves the held focus again. The click repeats its checks
 * just before posting and records itself in the ledger first, which lets the acquisition code tell
 * a refused click from one that may have gone out.
 */
#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

// The proofs a Mixer navigation runs around a strip it focuses and a selection it widens: frames,
// focus and selection on the expected strips, and the one guarded click on a held strip.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackReads::countOf;
using TrackStackReads::sameElement;

// Position and size come from one combined read where the runtime offers it, otherwise from two
// reads with a checkpoint before each. The combined read must return exactly two values, in the
// order asked for.
std::optional<AXRect> readCheckedFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!acquisitionCheckpointPasses()) return std::nullopt;
    std::vector<AXHelpers::ValueResult> values;
    const std::vector<std::string> names{"AXPosition", "AXSize"};
    if (ax.attributeValuesResult) {
        auto read = ax.attributeValuesResult(element, names);
        if (!read || read->size() != 2 || !acquisitionCheckpointPasses()) return std::nullopt;
        for (const auto& v : *read) {
            if (auto status = v.error()) return std::nullopt;
            // A null entry becomes an empty value, so both ways of reading meet the same test
            // below; an error entry has already ended the read.
            values.emplace_back(v.isNull() ? std::nullopt : std::optional<AXValue>(v));
        }
    } else {
        for (const auto& name : names) {
            if (!acquisitionCheckpointPasses()) return std::nullopt;
            values.push_back(AXHelpers::readAttributeResult(element, name, ax));
        }
    }
    if (!values[0] || !*values[0] || !values[1] || !*values[1]) return std::nullopt;
    auto position = (*values[0])->point();
    auto size = (*values[1])->size();
    if (!position || !size) return std::nullopt;
    // A size of 80 by 0 is refused, as it has no inside to click. Negative positions pass, since a
    // screen may lie left of or above the main one.
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(size->width) ||
        !std::isfinite(size->height) || size->width <= 0 || size->height <= 0)
        return std::nullopt;
    return AXRect{*position, *size};
}

// All or nothing: one unreadable frame voids the list. On success index 0 is the first element and
// index i + 1 belongs to further[i], so callers can match them by position.
std::optional<std::vector<AXRect>> readElementFrames(const AXElement& element, const std::vector<AXElement>& further,
                                                     const AXHelpers::Runtime& ax) {
    std::vector<AXRect> frames;
    auto one = readCheckedFrame(element, ax);
    if (!one) return std::nullopt;
    frames.push_back(*one);
    for (const auto& e : further) {
        auto frame = readCheckedFrame(e, ax);
        if (!frame) return std::nullopt;
        frames.push_back(*frame);
    }
    return frames;
}

// ---- Focus and selection on the expected strips ----

namespace {

// Order does not matter, but the counts must agree first. With A selected and A and B expected,
// every selected element is expected, and only the sizes, 1 against 2, show that B is missing.
bool selectionIsExactly(const AXElement& mixerArea, const std::vector<AXElement>& expected, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readElementsAttribute(mixerArea, "AXSelectedChildren", ax);
    if (!read || read->size() != expected.size()) return false;
    return std::all_of(read->begin(), read->end(),
                       [&](const AXElement& e) { return AccessibilityChannel::occursOnceInBoth(e, *read, expected); });
}

} // namespace

bool Navigation::verifyMixerFocusAndSelection(const std::shared_ptr<bool>& holdFlag,
                                              const std::vector<AXElement>& expected, const AXElement& mixerArea,
                                              const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                              const std::shared_ptr<ReadFocusScope>& scope) const {
    const auto& ax = runtime.ax;
    // The first expected strip is the one that must hold focus. It may not be the element this
    // navigation started from, because that would prove no move.
    if (!holdFlag || !*holdFlag || expected.empty() || expected.front() == focus) return false;
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), expected.front()))
        return false;
    if (!selectionIsExactly(mixerArea, expected, ax)) return false;
    if (!holder) return false;
    // The holder is filled once, and only after the new focus matches the strip, window and
    // document and proves held; a failed attempt leaves it empty for the next call. Later calls
    // reuse it.
    if (!*holder) {
        auto made = AccessibilityChannel::focusedMixerContainer(window, runtime);
        if (!made || !(made->focus == expected.front()) || !(made->window == window) || made->document != document ||
            !made->proveHeld())
            return false;
        *holder = made;
        if (scope) scope->setMixerInverseFocus(made);
    }
    if (!(*holder)->proveHeld()) return false;
    // The selection is read a second time because the focus proofs lie between the two reads and
    // it could have changed meanwhile.
    return selectionIsExactly(mixerArea, expected, ax);
}

// Accepts either of two states: focus still where it started with the held Mixer focus proven, or
// focus on the first expected strip. The selection is examined only in the second.
bool Navigation::verifyHeldFocusThenSelection(const PassiveMixerReadFocus& held, const std::shared_ptr<bool>& holdFlag,
                                              const std::vector<AXElement>& expected, const AXElement& mixerArea,
                                              const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                              const std::shared_ptr<ReadFocusScope>& scope) const {
    if (isFocusUnchanged() && held.proveHeld()) return true;
    return verifyMixerFocusAndSelection(holdFlag, expected, mixerArea, holder, scope);
}

// A missing stop or extra predicate raises no objection, but a missing reference check refuses.
// Stop is asked first and also handed on to the hold proof, so it can end that as well.
bool Navigation::proveHeldUnlessStopped(const Predicate& extra, const Predicate& stop) const {
    if (stop && stop()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    if (!referenceIsCurrent || !referenceIsCurrent()) return false;
    if (extra && !extra()) return false;
    return proveHeld(stop);
}

// ---- The strip focus click ----

bool Navigation::focusMixerStripByClick(const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                                        AccessibilityChannel::HeldSelectionAssociation& association,
                                        const AXMixerStripBinding::Binding& strip, const AXTrackBinding::Binding& track,
                                        const AXMouseHelper::Runtime& mouse, const Predicate& isLost) {
    const auto& ax = runtime.ax;
    auto stopped = [&] { return (isLost && isLost()) || !acquisitionCheckpointPasses(); };
    auto current = [&] { return referenceIsCurrent && referenceIsCurrent(); };
    // Gathered in one lambda because the same proofs run twice, before the frame is read and again
    // once the click has been prepared.
    auto proofs = [&] {
        return proveHeld(isLost) && isFocusUnchanged() && headerFocus && headerFocus->proveHeld(headerFocus->focus) &&
               proveFocusPlacement(std::nullopt, headerFocus, nullptr);
    };
    if (stopped() || !current() || !proofs()) return false;
    if (!association.matchesRetainedOriginalTrack(AccessibilityChannel::HeldSelectionAssociation::Pair{track, strip, {}}))
        return false;
    auto frame = readCheckedFrame(strip.strip, ax);
    if (!frame) return false;
    // Aims at the middle of the width and a quarter of the way down. A strip at (100, 200)
    // measuring 80 by 400 is clicked at (140, 300).
    const double x = frame->origin.x + frame->size.width / 2;
    const double y = frame->origin.y + frame->size.height * 0.25;
    if (!std::isfinite(x) || !std::isfinite(y) || !mouse.prepareMouseClick) return false;
    // Prepared ahead of the final checks, so that only posting the events remains after them.
    auto click = mouse.prepareMouseClick(x, y, 1);
    if (!click || !ax.elementAtPosition) return false;
    // The hit test must return the strip itself. A control inside the strip, or another element
    // covering that point, makes the click refuse.
    auto hitsStrip = [&] {
        auto hit = ax.elementAtPosition(acquiredApp, x, y);
        return hit && *hit && **hit == strip.strip;
    };
    if (!hitsStrip()) return false;
    // The reference is asked for on both sides of the proofs, since they make reads of their own
    // and it could go stale during them.
    if (stopped() || !current() || !proofs() || !current()) return false;
    // The last look immediately before the click.
    if (stopped() || readCheckedFrame(strip.strip, ax) != frame || !hitsStrip()) return false;
    // Focus must still be on the original element, and the checks that follow require the same
    // main and focused window, title and document. A change in any of them would send the click
    // into another context.
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), focus)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXMainWindow", ax), window) ||
        !sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedWindow", ax), window))
        return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    if (E::documentText(E::readWindowDocument(window, runtime)) != std::optional(document)) return false;
    if (!acquisitionCheckpointPasses()) return false;
    // Written before the press, so every refusal above leaves the entry absent and every result
    // from here on has it. acquireMixerFocus relies on that order.
    effects.attempted.emplace_back("mixer_focus_click");
    if (!click->postDown()) return false;
    // True says only that press and release were posted. Whether focus reached the strip is for
    // the caller to read.
    return click->postUp();
}

} // namespace corvane
