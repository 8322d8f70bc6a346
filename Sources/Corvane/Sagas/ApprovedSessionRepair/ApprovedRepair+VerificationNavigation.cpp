// The owned interface work a repair's checks run under: a Mixer observation navigation acquired only
// where the Mixer goal was captured, and the held selection association of the output task's source.
// Both answer an object the caller owns and releases, or nothing; neither logs.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;

// Runs the numbered proofs in order and returns the navigation only if all of them hold; a null
// result does not say which one failed.
std::shared_ptr<Navigation> ApprovedRepair::acquireVerificationMixerNavigation(const AXLogicProElements::Runtime& runtime,
                                                                               bool skipJournalCheck) const {
    // 1. The approved order, read live; its tracks stand in for the baseline's headers and selection.
    std::optional<std::vector<TrackState>> leafTracks;
    // Without a sort task leafTracks stays empty, and the captured baseline supplies headers and
    // selection instead.
    if (sortTask) {
        auto read = readTrackLeafOrder();
        const auto expected = expectedSortOrder();
        if (!read || !expected || read->second != *expected) return nullptr;
        leafTracks = std::move(read->first);
    }
    // 2, 3.
    if (!mixerTask || !registry || !checkProjectCustody(skipJournalCheck)) return nullptr;
    const auto& binding = mixerTask->binding;
    // 4. The same process, application and keyboard focus.
    const auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // Stricter than the sort's presentation check: a process ID missing on either side refuses
    // here.
    if (!binding.pid || !pid || *pid != *binding.pid || !binding.app || !runtime.ax.axApp) return nullptr;
    const AXElement app = runtime.ax.axApp(*pid);
    if (!(app == *binding.app)) return nullptr;
    const auto focus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", runtime.ax);
    // Focus must be on the very element captured with the goal, so a click elsewhere in the
    // application is enough to refuse.
    if (!focus || !binding.focus || !(*focus == *binding.focus)) return nullptr;
    // 5, 6.
    const auto resolved = registry->resolveBinding((sortProject ? *sortProject : projectRef).rawValue);
    if (!resolved || !binding.navigationBaseline || !binding.navigationBaseline->navigation) return nullptr;
    const auto& baseline = *binding.navigationBaseline->navigation;
    // 7. The navigation holds only while the custody does.
    const auto& d = resolved->descriptor;
    const SessionPopulationObservation::ResolvedProjectDescriptor descriptor{d.trackIndex, d.trackName, d.projectName,
                                                                             d.projectFilePath, d.projectEpoch};
    // The navigation keeps this closure, so a strong pointer would let it hold the repair alive.
    // With a weak one, custody simply ends once the repair is gone.
    std::weak_ptr<const ApprovedRepair> weak = weak_from_this();
    auto navigation = Navigation::acquire(binding.window, runtime, descriptor, true, [weak, skipJournalCheck] {
        const auto repair = weak.lock();
        return repair && repair->checkProjectCustody(skipJournalCheck);
    });
    if (!navigation) return nullptr;
    // 8.
    if (navigation->title != binding.title || navigation->document != binding.document) return nullptr;
    // 9, 10. Headers and selection as the leaf tracks show them, else as the baseline recorded them.
    std::vector<AXElement> expectedHeaders = baseline.headers;
    std::vector<bool> expectedSelection = baseline.selected;
    // After a sort the baseline's order is out of date, so both lists are rebuilt from the live
    // tracks. readTrackLeafOrder already refused tracks without a binding, so no header drops out
    // here. A missing selection readback shortens its list, which must equal the navigation's in
    // length as well as content.
    if (leafTracks) {
        expectedHeaders.clear();
        expectedSelection.clear();
        for (const auto& track : *leafTracks) {
            if (track.physicalBinding) expectedHeaders.push_back(track.physicalBinding->header);
            if (track.selectionReadback) expectedSelection.push_back(*track.selectionReadback);
        }
    }
    if (navigation->headers.size() != baseline.headers.size()) return nullptr;
    // Compares no further than the shorter list, which keeps the iterators in range; the total
    // count was already held against the baseline.
    const auto compared = std::min(expectedHeaders.size(), navigation->headers.size());
    if (!std::equal(expectedHeaders.begin(), expectedHeaders.begin() + static_cast<std::ptrdiff_t>(compared),
                    navigation->headers.begin()))
        return nullptr;
    if (navigation->selected != expectedSelection) return nullptr;
    // 11.
    if (!checkProjectCustody(skipJournalCheck)) return nullptr;
    return navigation;
}

std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation>
ApprovedRepair::acquireOutputSourceAssociation(const AXTrackBinding::Binding& binding,
                                               const AccessibilityChannel::HeldSelectionAssociation* earlier) const {
    const auto task = effectiveOutputTask();
    // The task may be the one derived for an input goal with a rename. The binding must be its
    // track and still have a stable header index.
    if (!task || !task->pair.track.equals(binding) || !binding.stableHeaderIndex()) return nullptr;
    auto association = AccessibilityChannel::acquireHeldSelectionAssociation(
        binding.window, binding.runtime, std::nullopt, false, nullptr, std::nullopt, earlier, std::nullopt);
    if (!association) return nullptr;
    const auto& a = *association;
    // The index is checked against the size before it is used, and the header there must be the
    // binding's own.
    if (a.originalIndex >= a.headers.size() || !(a.headers[a.originalIndex] == binding.header)) return nullptr;
    if (!(a.mixer == task->pair.strip.mixer) || a.document != document) return nullptr;
    // The strip must appear exactly once: none means that it is gone, two that the association
    // cannot tell which is meant.
    if (std::count(a.strips.begin(), a.strips.end(), task->pair.strip.strip) != 1) return nullptr;
    // Asked last, so that the comparisons above are known to concern an association that still
    // holds.
    if (!association->isStillHeld()) return nullptr;
    return association;
}

} // namespace corvane::ApprovedSessionRepair
