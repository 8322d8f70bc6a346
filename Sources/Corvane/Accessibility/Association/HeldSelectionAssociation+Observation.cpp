// The selection walk: select candidate headers one after another through the held association,
// note which strip the Mixer shows for each, walk back to the original header, focus, arrange
// viewport and Mixer viewport, prove every restoration, and only then hand out one pair per header
// whose strip was seen. Whatever cannot be proven ends with no pairs and one reason in the ledger.

#include <algorithm>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionSteps.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;
namespace S = HeldSelectionSteps;

namespace {

// Passed to fail, which puts one of them into effects.reason beside the empty result. The Mixer
// viewport has its own reason, used from step 14 on.
constexpr const char* kSelectionUnverified = "association_selection_unverified";
constexpr const char* kRestorationUnverified = "association_restoration_unverified";
constexpr const char* kMixerViewportUnverified = "association_mixer_viewport_restoration_unverified";

bool railRoleAccepted(const std::optional<std::string>& role) {
    static const std::vector<std::string> roles = {"AXGroup", "AXList", "AXScrollArea", "AXOutline", "AXTable"};
    return role && std::find(roles.begin(), roles.end(), *role) != roles.end();
}

} // namespace

bool Association::bindingNamesHeader(const TrackBinding& binding, std::size_t index) const {
    return binding.header == headers[index] && binding.window == window && binding.document == document &&
           (!binding.exposure || !binding.exposure->ended());
}

// The header must occur once among the held ones: absent or listed twice gives nothing, since the
// index would then be ambiguous. Headers A, B, C and a binding for C give 2.
std::optional<std::size_t> Association::heldHeaderIndex(const TrackBinding& binding) const {
    if (!(binding.window == window) || binding.document != document) return std::nullopt;
    if (binding.exposure && binding.exposure->ended()) return std::nullopt;
    if (std::count(headers.begin(), headers.end(), binding.header) != 1) return std::nullopt;
    return static_cast<std::size_t>(std::find(headers.begin(), headers.end(), binding.header) - headers.begin());
}

// Moves the selection with selectHeader and compares the element the Mixer shows before and after
// a move. The original state is given back and proven before any pair is returned. An empty result
// carries a reason in effects.reason, except where a return {} ends the run before the walk. With
// walkAll the candidates come from the whole rail; otherwise one candidate is visited and the way
// back may prove the original header's pair.
std::vector<Association::Pair> Association::observeSelectionPairs(
    const Check& proveStillApplies, const Check& isCancelled, bool walkAll,
    const std::vector<TrackBinding>& candidateBindings, const std::optional<TrackBinding>& preferredBinding,
    const std::optional<std::vector<TrackBinding>>& requiredTracks,
    const std::optional<std::vector<StripBinding>>& requiredStrips, std::chrono::steady_clock::duration reserve,
    const std::function<std::chrono::steady_clock::time_point()>& now) {
    using Entry = std::pair<std::size_t, AXElement>;
    auto fail = [this](const char* reason) {
        effects.reason = reason;
        return std::vector<Pair>{};
    };
    auto failRestoration = [&] {
        proveViewportUnchanged();
        return fail(kRestorationUnverified);
    };

    // 1-4: the candidates, required tracks first, the preferred header before them all.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The original header is not a candidate: its pair comes from the return trip and is added
        // in step 17.
        if (i == originalIndex) continue;
        if (walkAll) {
            candidates.push_back(i);
            continue;
        }
        auto naming = std::count_if(candidateBindings.begin(), candidateBindings.end(),
                                    [&](const TrackBinding& b) { return bindingNamesHeader(b, i); });
        if (naming == 1) candidates.push_back(i);
    }
    if (requiredTracks) {
        auto required = [&](std::size_t i) {
            return std::any_of(requiredTracks->begin(), requiredTracks->end(),
                               [&](const TrackBinding& b) { return heldHeaderIndex(b) == std::optional(i); });
        };
        // Stable, so rail order survives within both groups: candidates 0, 1, 3, 4 with 3 required
        // become 3, 0, 1, 4. Early required tracks let stopRuleHolds end the walk sooner.
        std::stable_partition(candidates.begin(), candidates.end(), required);
    }
    std::optional<std::size_t> preferredIndex;
    if (preferredBinding) {
        if (!walkAll) return fail(kSelectionUnverified);
        preferredIndex = heldHeaderIndex(*preferredBinding);
        if (!preferredIndex) return fail(kSelectionUnverified);
        // Removed before it is inserted, so it appears once: 3, 0, 1, 4 with 4 preferred becomes
        // 4, 3, 0, 1. When the original header is the preferred one the list stays as it is.
        if (*preferredIndex != originalIndex) {
            candidates.erase(std::remove(candidates.begin(), candidates.end(), *preferredIndex), candidates.end());
            candidates.insert(candidates.begin(), *preferredIndex);
        }
    }
    if (candidates.empty()) return fail(kSelectionUnverified);

    // 5: nothing has changed yet, so a failed proof names no reason.
    if (!proveStillApplies() || !isStillHeld() || isCancelled() || !proveMixerViewportUnchanged()) return {};

    // 6: the Mixer viewport to give back.
    std::optional<MixerViewportGeometry> captured;
    const auto horizontal = observeMixerScrollPosition(true);
    const auto vertical = observeMixerScrollPosition(false);
    if (!horizontal && !vertical) {
        // No bars now although a viewport was expected means the Mixer cannot be matched to it, so
        // the association is lost. Otherwise expectedMixerViewport stays empty and the later Mixer
        // proofs pass without a reading.
        if (expectedMixerViewport || !isStillHeld()) {
            lost = true;
            return {};
        }
    } else {
        auto geometry = readMixerViewportGeometry();
        if (!geometry || !SelectionAssociationMixerViewport::samePosition(horizontal, geometry->horizontal) ||
            !SelectionAssociationMixerViewport::samePosition(vertical, geometry->vertical))
            return fail(kRestorationUnverified);
        // Two copies with different lives: expectedMixerViewport follows scrolls the request
        // accepts, while captured stays as the place step 14 returns to.
        expectedMixerViewport = *geometry;
        captured = *geometry;
    }

    // 7: the Mixer's selected strip now, when it shows one.
    const auto child = readMixerSelectedChild();
    // An unreadable selection ends the run, but a Mixer that shows none does not; the keyboard
    // focus then takes the strip's part in the comparisons.
    if (child.kind == MixerSelectedChild::Kind::unreadable) return fail(kSelectionUnverified);
    if (child.kind == MixerSelectedChild::Kind::element && child.element) {
        originalSelectedChild = child.element;
        expectedSelectedChild = child.element;
        if (!isStillHeld() || isCancelled()) return {};
    }

    // 8: baseline and budget.
    const AXElement baseline = originalSelectedChild.value_or(originalFocus);
    auto currentElement = [this] { return expectedSelectedChild.value_or(expectedFocus); };
    std::optional<std::chrono::steady_clock::time_point> walkEnd;
    std::vector<std::size_t> walkList;
    bool originalProven = false;
    if (walkAll) {
        walkList = candidates;
        auto context = OperationTraceContext::current();
        if (context && context->deadline()) {
            const auto start = now();
            const auto remaining = *context->deadline() - start;
            // The reserve is held back twice, and a negative one counts as zero. With 40 s left
            // and a reserve of 5 s, 10 s are kept and the walk gets 30 s; with no reserve it gets
            // a quarter, 10 s. A deadline already passed ends the run on the next line, as kept is
            // at least zero. Without a deadline walkEnd stays empty and time does not limit the
            // walk.
            const auto kept = std::max(reserve, std::chrono::steady_clock::duration::zero()) * 2;
            if (kept >= remaining) return {};
            walkEnd = start + (kept == kept.zero() ? remaining / 4 : remaining - kept);
        }
    } else {
        walkList = {candidates.front()};
        originalProven = !originalRailFocus;
    }

    std::vector<Entry> observed;
    bool walkCompleted = true;
    // Lets the walk end before its list does. Without required tracks or strips it stays false, so
    // the walk goes on until the list, the time or a proof runs out.
    auto stopRuleHolds = [&] {
        if (observed.empty() || (!requiredTracks && !requiredStrips)) return false;
        auto recorded = [&](std::size_t i) {
            return std::any_of(observed.begin(), observed.end(), [&](const Entry& e) { return e.first == i; });
        };
        if (preferredIndex && *preferredIndex != originalIndex && !recorded(*preferredIndex)) return false;
        if (requiredTracks)
            for (const auto& b : *requiredTracks) {
                auto index = heldHeaderIndex(b);
                if (!index || (*index != originalIndex && !recorded(*index))) return false;
            }
        if (requiredStrips)
            for (const auto& s : *requiredStrips) {
                if (!(s.window == window) || !(s.mixer == mixer) || s.document != document) return false;
                if (std::count(strips.begin(), strips.end(), s.strip) != 1) return false;
                // A required strip must have been seen under one header; seen under two it is
                // ambiguous, and the walk goes on. The baseline strip needs no sighting, as it
                // stands for the original header.
                const auto seen = std::count_if(observed.begin(), observed.end(),
                                                [&](const Entry& e) { return e.second == s.strip; });
                if (!(s.strip == baseline) && seen != 1) return false;
            }
        return true;
    };

    if (walkAll) {
        // 9: the walk.
        for (const std::size_t current : walkList) {
            // Running out of time leaves walkCompleted true, so pairs observed so far can still be
            // returned. A failed selectHeader clears it, and step 15 then refuses them all, after
            // the restoration.
            if (walkEnd && now() >= *walkEnd) break;
            if (!proveStillApplies() || isCancelled()) break;
            const AXElement before = currentElement();
            if (!selectHeader(current, proveStillApplies, isCancelled, false)) {
                walkCompleted = false;
                break;
            }
            const AXElement after = currentElement();
            if (!(after == before)) {
                observed.emplace_back(current, after);
            } else if (!(after == baseline)) {
                // The Mixer kept an earlier candidate's strip: go back to the original header first.
                if (!proveStillApplies() || !selectHeader(originalIndex, proveStillApplies, isCancelled, false)) {
                    walkCompleted = false;
                    break;
                }
                if (!(currentElement() == baseline)) {
                    // The original header did not bring the baseline back, so there is no known
                    // starting point to judge this candidate from; it is skipped and the original
                    // pair loses its proof.
                    originalProven = false;
                    continue;
                }
                originalProven = true;
                if (!proveStillApplies() || !selectHeader(current, proveStillApplies, isCancelled, false)) {
                    walkCompleted = false;
                    break;
                }
                if (!(currentElement() == baseline)) observed.emplace_back(current, currentElement());
            }
            if (stopRuleHolds()) break;
        }
    } else {
        // 10: the one candidate, then straight back.
        if (!proveStillApplies() || isCancelled()) return failRestoration();
        const bool stepped = selectHeader(walkList.front(), proveStillApplies, isCancelled, true);
        const AXElement after = currentElement();
        walkCompleted = stepped && !(after == baseline);
        if (walkCompleted) observed.emplace_back(walkList.front(), after);
        bool baselineBack = false;
        // Looks at expectedIndex and not at stepped, so a step that failed after moving the
        // selection is undone too.
        if (expectedIndex != originalIndex) {
            if (!proveStillApplies()) return failRestoration();
            if (selectHeader(originalIndex, proveStillApplies, isCancelled, false))
                baselineBack = currentElement() == baseline;
        }
        if (walkCompleted && originalSelectedChild && baselineBack) originalProven = true;
    }

    // 11 (and the return of 10): back on the original header with focus and Mixer selection.
    auto childrenAgree = [this] {
        return !originalSelectedChild || !expectedSelectedChild || *originalSelectedChild == *expectedSelectedChild;
    };
    bool settled = false;
    if (walkAll && expectedIndex != originalIndex) {
        if (proveStillApplies()) {
            const AXElement before = currentElement();
            const bool returned = selectHeader(originalIndex, proveStillApplies, isCancelled, false);
            // This return move also proves the original pair, provided it led from another element
            // to the baseline.
            if (currentElement() == baseline && !(before == baseline)) originalProven = true;
            settled = returned && expectedFocus == originalFocus && childrenAgree();
        }
    } else {
        settled = expectedIndex == originalIndex && expectedFocus == originalFocus && childrenAgree() && isStillHeld();
    }
    if (!settled) {
        if (lost || expectedIndex != originalIndex) return failRestoration();
        if (!restoreKeyboardFocus(proveStillApplies, isCancelled) || !childrenAgree()) return fail(kRestorationUnverified);
        // Here the baseline is the focus itself, which was just put back separately, so it no
        // longer shows what selecting the original header leads to.
        if (!originalSelectedChild) originalProven = false;
    }

    // 12-13: the arrange viewport, read back exactly.
    if (!restoreArrangeViewport(proveStillApplies, isCancelled)) return fail(kRestorationUnverified);
    auto readBack = proveViewportUnchanged();
    if (!readBack || !S::entriesMatch(*readBack, viewport)) return fail(kRestorationUnverified);
    if (!proveStillApplies() || !isStillHeld() || isCancelled()) return fail(kRestorationUnverified);

    // 14: the Mixer viewport captured at the start.
    if (captured) {
        auto mixerFail = [&] {
            effects.restoration = "not_restored";
            return fail(kMixerViewportUnverified);
        };
        if (!proveMixerViewportUnchanged() || !expectedMixerViewport) return mixerFail();
        // Comparing first spares an unmoved Mixer the menu presses and writes of
        // restoreMixerViewport.
        if (!captured->hasSameViewport(*expectedMixerViewport) &&
            !restoreMixerViewport(*captured, proveStillApplies, isCancelled))
            return mixerFail();
        expectedMixerViewport = *captured;
    }
    // Stays not_restored while the Mixer viewport awaits its last proof near the end, so a failure
    // in between does not claim a full restoration.
    effects.restoration = expectedMixerViewport ? "not_restored" : "restored";

    // 15-16: the rail still holds exactly the recorded rows.
    if (!walkCompleted || observed.empty()) return fail(kSelectionUnverified);
    const auto railRole = AXHelpers::readStringAttribute(rail, "AXRole", logic.ax);
    const auto rows = AXLogicProElements::layoutItemChildren(rail, logic.ax);
    // A rail without an accepted role or without rows loses the association; rows that merely
    // differ from headers, below, refuse the pairs and leave lost alone.
    if (!railRoleAccepted(railRole) || !rows.hasRows()) {
        lost = true;
        return fail(kSelectionUnverified);
    }
    AccessibilityChannel::recordRetainedExposureControls(retainedTrackBindings.value_or(std::vector<TrackBinding>{}),
                                                         rows.rows);
    if (rows.rows.size() != headers.size() || !AccessibilityChannel::elementsPairwiseEqual(rows.rows, headers))
        return fail(kSelectionUnverified);
    if (!proveStillApplies() || !isStillHeld() || isCancelled()) return fail(kSelectionUnverified);

    // 17: one pair per observed header, and the original one when its round trip proved it.
    std::vector<Entry> entries = walkAll ? observed : std::vector<Entry>{};
    if (originalProven) entries.emplace_back(originalIndex, baseline);
    std::vector<Pair> pairs;
    for (const auto& [index, element] : entries) pairs.push_back(makePair(index, element, rows.rows));
    if (pairs.empty()) return fail(kSelectionUnverified);

    // 18-19: the rail read again through the first pair, and the final proofs.
    if (!proveStillApplies()) return fail(kSelectionUnverified);
    auto again = proveTrackBindingRows(pairs.front().track, false, std::nullopt, {});
    if (!again || again->size() != rows.rows.size() || !AccessibilityChannel::elementsPairwiseEqual(*again, rows.rows) ||
        !isStillHeld())
        return fail(kSelectionUnverified);
    if (!proveStillApplies() || isCancelled()) return fail(kSelectionUnverified);
    if (expectedMixerViewport &&
        (!proveMixerViewportUnchanged() || !AccessibilityChannel::checkpointPasses()))
        return fail(kMixerViewportUnverified);
    effects.restoration = "restored";
    return pairs;
}

} // namespace corvane
