#pragma once

// The owners a population read records while it holds Logic Pro's interface in view: a routing
// pop-up it opened, the Mixer strip focus it holds, a track stack it opened, a held track-to-strip
// association, a header it keeps focused. While one of them still proves the read's focus, the
// user's text editing is the read's own doing and must not stop it.
//
// The scope's lock guards only the owner slots; every proof runs on a snapshot taken under the
// lock and released before any Accessibility call, so a proof can never block an installer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"

namespace corvane {

// Counts, per thread, the locks that forbid an Accessibility call while held (the read-focus
// scope's). Test runtimes assert `anyHeld()` is false in every Accessibility closure.
class AXCallLockWitness {
  public:
    AXCallLockWitness();
    ~AXCallLockWitness();
    AXCallLockWitness(const AXCallLockWitness&) = delete;
    AXCallLockWitness& operator=(const AXCallLockWitness&) = delete;
    static bool anyHeld();
};

// Element-list predicates shared by the navigations. Each compares over the common length only;
// a caller that needs equal lists compares the counts first.
bool elementsMatchPairwise(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
struct Viewport {
    AXElement control;
    double value = 0;
};
bool viewportsMatchPairwise(const std::vector<Viewport>& a, const std::vector<Viewport>& b);
bool tracksBoundWithoutExposure(const std::vector<TrackState>& tracks, const std::vector<AXElement>& headers);

// The focused element and header of a routing read, held while the read parks focus in a header's
// numeric editor.
struct AccessibilityChannel::PassiveRoutingReadFocus {
    std::int32_t pid = 0;
    AXElement app;
    AXElement window;
    std::string document;
    AXElement rail;
    AXElement header;
    AXElement focus;
};

// A routing pop-up held open on an input slot of a strip. The pop-up's own checks (its menu still
// open, its checked destination still readable) belong to the routing code that opened it and
// arrive as `popupStillOpen`; without that closure nothing is proved.
struct HeldInputPopup {
    AXMixerInputSlotBinding slot;
    std::function<bool()> popupStillOpen;
};

class PassiveHeaderReadFocus;

// Keyboard focus on a channel strip of the Mixer area, nothing navigated. Proven afresh each time.
struct PassiveMixerReadFocus {
    std::function<bool()> acquisitionPermitted;
    AXLogicProElements::Runtime logic;
    std::int32_t pid = 0;
    AXElement app;
    AXElement window;
    std::string title;
    std::string document;
    AXElement focus;
    MixerAreaBinding binding;

    bool proveHeld(const std::optional<HeldInputPopup>& popup = std::nullopt) const;
    bool proveHeldWithHeader(PassiveHeaderReadFocus& header) const;
    bool proveFocusedWindow(const std::optional<HeldInputPopup>& popup) const;
    // The acquisition checkpoint as a Bool: true when it passes.
    static bool checkpointPermits();
};

// Keyboard focus on a track header's text field, nothing navigated. Shared by reference: once a
// proof fails, every holder sees it lost for good.
class PassiveHeaderReadFocus {
  public:
    static std::shared_ptr<PassiveHeaderReadFocus> acquire(const AXElement& window,
                                                          const AXLogicProElements::Runtime& runtime);
    bool proveHeld(const AXElement& expectedFocus);
    bool lost() const;

    AXLogicProElements::Runtime logic;
    std::int32_t pid = 0;
    AXElement app;
    AXElement window;
    std::string title;
    std::string document;
    AXElement focus;
    AXElement header;
    AXElement rail;
    std::vector<AXElement> path; // rail first, window last

  private:
    bool proveSteps(const AXElement& expectedFocus) const;
    mutable std::mutex lock_;
    bool lost_ = false;
};

class ReadFocusScope {
  public:
    using Navigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;
    using Association = AccessibilityChannel::HeldSelectionAssociation;
    using RoutingHeader = std::pair<AccessibilityChannel::PassiveRoutingReadFocus, AXLogicProElements::Runtime>;
    using PopupProof = std::function<bool()>;

    // A copy of the seven owner slots, each retained, for proving outside the lock.
    struct Owners {
        std::shared_ptr<Navigation> navigation;
        std::optional<PassiveMixerReadFocus> passiveMixer;
        std::shared_ptr<PassiveHeaderReadFocus> passiveHeader;
        std::optional<RoutingHeader> passiveRoutingHeader;
        std::shared_ptr<Association> association;
        PopupProof routingPopupFocus;
        std::optional<PassiveMixerReadFocus> mixerInverseFocus;
    };

    // Installs the navigation and drops every other owner; none empties the scope.
    void setNavigation(std::shared_ptr<Navigation> navigation);
    void setAssociation(std::shared_ptr<Association> association);
    void setPassiveMixer(PassiveMixerReadFocus focus);
    void setMixerInverseFocus(std::optional<PassiveMixerReadFocus> focus);
    void setRoutingPopupFocus(PopupProof proof);
    // Builds the passive Mixer focus (and, when asked, a header focus) before taking the lock.
    void installPassiveMixerFocus(const AXElement& window, const AXLogicProElements::Runtime& runtime,
                                  bool withHeaderFocus);
    // Builds a passive header focus on the window's focused header before taking the lock; the other
    // passive owners are dropped.
    void installPassiveHeaderFocus(const AXElement& window, const AXLogicProElements::Runtime& runtime);
    // Builds the passive Mixer focus (and, when asked, the focused routing header) before taking the lock.
    void installPassiveRoutingFocus(const AXElement& window, const AXLogicProElements::Runtime& runtime,
                                    bool withRoutingHeader);

    // A read's own Mixer-inverse owner is removed when it leaves: only when its cell holds a focus.
    static void clearMixerInverseFocusIfHolding(const std::optional<PassiveMixerReadFocus>& cell,
                                                const std::shared_ptr<ReadFocusScope>& scope);
    static void clearMixerInverseFocus(const std::shared_ptr<ReadFocusScope>& scope);

    Owners snapshotOwners() const;
    // True as soon as one owner still proves the focus, tried in a fixed order.
    bool proveAnyHeldFocus() const;

    // The scope's lock, for callers that inspect the owners with the two `holdsOnly` tests.
    std::mutex& lock() const { return lock_; }
    // An association and no other owner. The caller holds `lock()`.
    bool holdsOnlyAssociation() const;
    // A routing pop-up focus and no other owner. The caller holds `lock()`.
    bool holdsOnlyRoutingPopupFocusLocked() const;

  private:
    mutable std::mutex lock_;
    Owners owners_;
};

} // namespace corvane
