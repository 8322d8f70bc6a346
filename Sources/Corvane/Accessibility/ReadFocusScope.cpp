#include "Corvane/Accessibility/ReadFocusScope.hpp"

#include <algorithm>

namespace corvane {

void ReadFocusScope::record(OwnerKind kind, Proof proof) {
    std::lock_guard guard(lock_);
    owners_.emplace_back(kind, std::move(proof));
}

bool ReadFocusScope::proveAnyHeldFocus() const {
    std::vector<std::pair<OwnerKind, Proof>> owners;
    {
        std::lock_guard guard(lock_);
        owners = owners_;
    }
    return std::any_of(owners.begin(), owners.end(), [](const auto& owner) { return owner.second && owner.second(); });
}

bool ReadFocusScope::holdsOnlyRoutingPopupFocusLocked() const {
    const bool popup = std::any_of(owners_.begin(), owners_.end(),
                                   [](const auto& owner) { return owner.first == OwnerKind::routingPopupFocus; });
    const bool other = std::any_of(owners_.begin(), owners_.end(),
                                   [](const auto& owner) { return owner.first != OwnerKind::routingPopupFocus; });
    return popup && !other;
}

} // namespace corvane
