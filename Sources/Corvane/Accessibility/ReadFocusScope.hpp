#pragma once

// The owners a population read records while it holds Logic Pro's interface in view: a routing
// pop-up it opened, the Mixer it shows, a track stack it opened, a held track-to-strip
// association, a header it keeps selected. While one of them still proves the read's focus, the
// user's text editing is the read's own doing and must not stop it.

#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

class ReadFocusScope {
  public:
    enum class OwnerKind {
        routingPopupFocus,
        passiveMixerFocus,
        trackStackNavigation,
        heldAssociation,
        passiveHeader,
        passiveRoutingHeader,
        mixerInverseFocus,
    };
    /// Answers whether the owner still proves the read's focus.
    using Proof = std::function<bool()>;

    void record(OwnerKind kind, Proof proof);
    /// True as soon as one recorded owner still proves the focus; the owners are snapshotted under
    /// the lock and asked outside it.
    bool proveAnyHeldFocus() const;
    /// The scope's lock, for callers that inspect it with `holdsOnlyRoutingPopupFocusLocked`.
    std::mutex& lock() const { return lock_; }
    /// A routing pop-up focus and no other owner. The caller holds `lock()`.
    bool holdsOnlyRoutingPopupFocusLocked() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::pair<OwnerKind, Proof>> owners_;
};

} // namespace corvane
