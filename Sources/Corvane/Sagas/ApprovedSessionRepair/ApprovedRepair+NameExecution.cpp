// The small operations on what the repair's name goals recorded: carrying a rename's owned inverse
// over to a source strip renewed through its original header, the inverses that exist, and whether
// the header selected before the repair is still the one selected. None logs; each answers false or
// an empty list instead of failing.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"

namespace corvane::ApprovedSessionRepair {

bool ApprovedRepair::renewNameInverseCustody(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal,
                                             const std::string& reference, const Pair& pair) {
    if (!pair.track.equals(renewal.originalTrack)) return false;
    const auto changing = changingNameGoals();
    // Nothing renamed: there is no inverse to carry over.
    if (changing.empty()) return true;
    if (changing.size() != 1 || changing.front().reference.rawValue != reference) return false;
    const auto record = nameExecutions.find(reference);
    if (record == nameExecutions.end() || !record->second.inverse) return false;
    const auto renewed = ExactTrackNameAdapter::checkOriginalSourceCustody(*record->second.inverse, renewal);
    if (!renewed) return false;
    // Looked up again: the record may be gone by the time the re-check answers.
    nameExecutions.try_emplace(reference, emptyNameExecution()).first->second.inverse = *renewed;
    return true;
}

std::vector<ExactTrackNameAdapter::OwnedInverse> ApprovedRepair::executedNameInverses() const {
    std::vector<ExactTrackNameAdapter::OwnedInverse> inverses;
    std::vector<const std::string*> listed;
    const auto collect = [&](const std::string& reference) {
        for (const auto* seen : listed)
            if (*seen == reference) return;
        const auto record = nameExecutions.find(reference);
        if (record == nameExecutions.end()) return;
        listed.push_back(&record->first);
        if (record->second.inverse) inverses.push_back(*record->second.inverse);
    };
    // Goal order first, so that logs and tests read the same every run; then any record no goal names.
    for (const auto& goal : nameGoals) collect(goal.reference.rawValue);
    for (const auto& [reference, record] : nameExecutions) collect(reference);
    return inverses;
}

bool ApprovedRepair::selectionOriginHolds() const {
    if (!selectionOrigin) return true;
    const auto first = selectionOrigin->stableHeaderIndex();
    if (!first) return false;
    if (!AccessibilityChannel::isExclusivelySelectedTrack(*first, selectionOrigin->runtime)) return false;
    const auto second = selectionOrigin->stableHeaderIndex();
    return second && *second == *first;
}

} // namespace corvane::ApprovedSessionRepair
