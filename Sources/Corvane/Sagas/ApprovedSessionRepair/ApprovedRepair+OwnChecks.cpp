/*
 * Builds the bundles of callbacks through which the canonical output reading and the restored-name
 * check call back into the repair's own checks. The closures capture the repair by raw pointer, so
 * a bundle must not be used after the repair is gone.
 */
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

ApprovedRepair::CanonicalOutputChecks ApprovedRepair::ownCanonicalOutputChecks() {
    // The reading outlives no step of the repair, so the closures hold the repair by pointer.
    auto footprint = [this](const Pair& pair, const OutputAssignment& expected) {
        return checkProtectedFootprint(pair, expected);
    };
    CanonicalOutputChecks checks;
    checks.checkProtectedFootprint = footprint;
    // Takes its own copy of footprint, so the bus prerequisites run the same protected check as
    // the field above and do not depend on this local.
    checks.checkCanonicalBusPrerequisites = [this, footprint](const std::shared_ptr<ReadFocusScope>& scope) {
        return checkCanonicalBusPrerequisites(scope, footprint);
    };
    return checks;
}

ApprovedRepair::RestoredNameFootprintServices ApprovedRepair::ownRestoredNameFootprintServices() {
    RestoredNameFootprintServices services;
    services.checkProtectedFootprint = [this](const RestoredNameFootprintQuery& query) {
        return checkProtectedFootprint(query.pair, query.expected, std::nullopt, query.editorNames, query.nameEditor,
                                       query.stripNames, query.nameEffect);
    };
    services.acquireOutputSourceAssociation =
        [this](const AXTrackBinding::Binding& track,
               const std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation>& earlier) {
            // The earlier association is only lent for the call; an empty pointer arrives as null.
            return acquireOutputSourceAssociation(track, earlier.get());
        };
    return services;
}

}  // namespace corvane::ApprovedSessionRepair
