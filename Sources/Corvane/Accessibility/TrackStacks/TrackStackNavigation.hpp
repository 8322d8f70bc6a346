#pragma once

// The request-owned track-stack navigation: a population read that must see hidden tracks and
// the members of collapsed stacks opens them, reads, and puts the interface back. The navigation
// records at creation everything it will later re-prove and restore, keeps a ledger of what it
// attempted and changed, and has no lost flag of its own: every step proves ownership afresh.
// One request uses it at a time, in sequence; it takes no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane {

class AccessibilityChannel::OwnedTrackStackObservationNavigation final {
  public:
    struct Target {
        AXElement header;
        AXElement disclosure;
        bool operator==(const Target&) const = default;
    };
    struct PassiveFocusControl {
        AXElement element;
        std::string role;
        std::optional<double> sliderValue;
    };
    // A target with the header's passive focus controls as read at the time.
    struct PassiveFocusRecord {
        Target target;
        std::vector<PassiveFocusControl> controls;
    };
    struct AcquiredDisclosure {
        Target target;
        std::vector<AXElement> beforeHeaders;
        std::vector<AXElement> afterHeaders;
        bool revealedStacksWereClosed = false;
    };
    using Viewport = corvane::Viewport;
    using ReferenceIsCurrent = std::function<bool()>;
    using StopTest = std::function<bool()>;

    // What the acquisition is given by the population read.
    struct AcquisitionInputs {
        AXElement window;
        AXLogicProElements::Runtime logic;
        AXMouseHelper::Runtime mouse;
        std::optional<SessionPopulationObservation::ResolvedProjectDescriptor> project;
        bool requestNamesProject = false;
        ReferenceIsCurrent referenceIsCurrent;
    };

    // Fixed at creation.
    AXLogicProElements::Runtime logic;
    AXMouseHelper::Runtime mouse;
    std::int32_t pid = 0;
    AXElement app;
    AXElement window;
    std::string title;
    std::string document;
    AXElement rail;
    AXElement header;
    AXElement disclosure;
    std::optional<AXElement> hiddenControl;
    std::optional<std::vector<AXElement>> hiddenMenuPath;
    // Each selected header as its role, track name and description, byte for byte.
    std::optional<std::vector<std::array<std::string, 3>>> originalSelectionPresentation;
    std::vector<AXElement> originalHeaders;
    AXElement originalFocus;
    std::optional<std::vector<AXElement>> originalWorkspacePath;
    std::vector<AXElement> selected;
    AXLogicProElements::ObservedTransportActivity transport;
    ReferenceIsCurrent referenceIsCurrent;
    std::vector<Viewport> viewport;

    // Variable: they move forward only.
    AXElement observedFocus;
    std::optional<std::vector<AXElement>> expandedHeaders;
    bool releaseUnverified = false;
    std::optional<PassiveFocusRecord> completedClickFocus;
    std::optional<PassiveFocusRecord> acceptedPassiveClickFocus;
    std::optional<PassiveFocusRecord> originalPassiveFocus;
    bool restorationStarted = false;
    std::vector<AcquiredDisclosure> acquired;
    std::vector<Target> pending;
    std::shared_ptr<AXTrackBinding::Exposure> exposure;
    SessionPopulationObservation::UIEffects effects{false, "not_applicable", {}, {}, std::nullopt};

    // Creation: reads the interface, changes nothing; nothing when a precondition fails (the
    // named refusals are logged).
    static std::shared_ptr<OwnedTrackStackObservationNavigation> acquire(const AcquisitionInputs& inputs);

    // Held read-focus proof: focus parked on a passive control of the header the navigation
    // clicked or found selected, nothing edited, the interface otherwise the one it holds.
    bool proveHeld();
    std::optional<PassiveFocusRecord> passiveFocusTarget(const AXElement& focused) const;
    bool provePassiveFocusControl(const AXElement& element, const std::string& role,
                                  std::optional<double> sliderValue) const;
    bool acceptObservedFocus(const AXElement& focused);

    // True when neither element of the pair is one of a pending or acquired target.
    bool isUnclaimedTarget(const Target& target) const;
    // The pair's header stands once among `headers`, and its disclosure is `expected` or the
    // navigation's own recount finds the pair opened exactly once.
    bool isAcquiredPairStillUnique(const Target& pair, const std::vector<AXElement>& headers,
                                   const AXElement& expected) const;
    // How many verified openings hold exactly this pair; nothing when a stack pair's triangle can no
    // longer be read as the header's one disclosure triangle.
    std::optional<std::size_t> recountAcquiredPair(const AXElement& header, const AXElement& disclosure) const;

    // The passive state: nothing changed yet and the original focus is a passive header control.
    bool inPassiveState() const;

    // Ownership re-proof before and after every press: six groups, each refusal logged.
    bool proveOwnership(const AXElement& header, const AXElement& control,
                        const std::optional<std::vector<AXElement>>& expectedHeaders, int expectedValue,
                        bool hiddenViewRestoration, const StopTest& stop);
    struct ControlValue {
        int value = 0;
        bool unreadable = true;
    };
    ControlValue readControlValue(const AXElement& header, const AXElement& control);
    bool proveMenuPressIdentity(const StopTest& stop) const;
    bool headersNotMarkedHidden(const std::vector<AXElement>& headers) const;
    bool exposureIntact(const std::vector<AXElement>& headers) const;
    // The control is the held hidden control and the Track menu still resolves to the held path.
    bool matchesRetainedHeader(const AXElement& control) const;

    // Focus after a click, and focus restoration.
    bool acceptClickFocus(const AXElement& header, const AXElement& disclosure);
    bool restoreKeyboardFocus(bool hiddenViewOnly, const StopTest& stop);
    bool focusRestorationPermitted();
    bool proveWindowIdentity(const StopTest& stop) const;
    bool isHeldHeaderFocus(const AXElement& element) const;

    // Opening and closing.
    bool pressNavigationControl(const AXElement& header, const AXElement& control,
                                const std::vector<AXElement>& expectedHeaders, int expectedValue, const StopTest& stop);
    void makeTrackExposure(const StopTest& stop);
    // Restoration under the restoration exemption, so the request's cancellation does not stop it.
    SessionPopulationObservation::UIEffects restore(const StopTest& stop);
    SessionPopulationObservation::UIEffects performRestoration(const StopTest& stop);

    // Bindings of the revealed tracks while every opening is still held.
    std::vector<SessionPopulationObservation::HeldDisclosureExposure>
    revealedTrackBindings(const std::vector<TrackState>& tracks) const;
    bool tracksBoundToOriginalHeaders(const std::optional<std::vector<TrackState>>& tracks) const;
    bool trackMatchesExpandedHeader(const TrackState& track, const AXElement& header) const;
    std::optional<AXTrackBinding::Binding> uniqueTrackBinding(const std::vector<TrackState>& tracks,
                                                              const AXElement& header) const;
    bool revealedHeaderIsSettled(const std::vector<TrackState>& tracks, const AXElement& header) const;

  private:
    bool exposureInForce() const;
    // Polls a control's value up to three times, 25 ms apart, for `wanted`.
    bool readBack(const AXElement& header, const AXElement& control, int wanted, const StopTest& stop);
    void sleepMillis(double millis) const;
};

// The header's passive focus controls in child order: sliders with a numeric value, the text
// field and the radio button, each only when the navigation's passive-control check accepts it;
// empty when the children or a role cannot be read or a second text field or radio button is met.
std::vector<AccessibilityChannel::OwnedTrackStackObservationNavigation::PassiveFocusControl>
headerControlValues(const AXElement& header, const AccessibilityChannel::OwnedTrackStackObservationNavigation& navigation);
// Every pair passes the navigation's unclaimed-target test (an empty list passes).
bool allRevealedHeadersSettled(const std::vector<AXElement>& headers, const std::vector<TrackState>& tracks,
                               const AccessibilityChannel::OwnedTrackStackObservationNavigation& navigation);
bool tracksMatchHeaders(const std::vector<TrackState>& tracks, const std::vector<AXElement>& headers,
                        const std::function<bool(const TrackState&, const AXElement&)>& matches);
bool allTargetsUnclaimed(const std::vector<AccessibilityChannel::OwnedTrackStackObservationNavigation::Target>& targets,
                         const AccessibilityChannel::OwnedTrackStackObservationNavigation& navigation);

} // namespace corvane
