#pragma once

// The request-owned Mixer navigation: a read that needs the Mixer shown, keyboard focus on a strip
// or the whole Mixer selected changes the interface through one of these. It records at creation
// what it will re-prove before every step (process, window, title, document, focus and its path,
// the track headers and their selection), keeps a ledger of what it attempted and changed, and puts
// back what it changed, reporting every undo it could not prove. It has no lost flag: every step
// proves ownership afresh and asks the caller's stop predicate. One request uses it, in sequence;
// it takes no lock.

#include <chrono>
#include <cstdint>
#include <expected>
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
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane {

class AccessibilityChannel::OwnedMixerObservationNavigation final {
  public:
    using Predicate = std::function<bool()>;
    using FocusCheck = std::function<bool(const AXElement&)>;
    using Instant = std::chrono::steady_clock::time_point;
    using Census = std::expected<AXLogicProElements::MixerAreaLookup, SessionPopulationObservation::AcquisitionError>;

    // Fixed at acquisition.
    AXLogicProElements::Runtime runtime;
    AXElement window;
    std::string title;
    std::string document;
    AXElement focus;
    std::optional<std::vector<AXElement>> focusPath; // window first, focus last
    AXElement acquiredApp;
    std::int32_t acquiredPID = 0;
    std::vector<AXElement> headers;
    std::vector<bool> selected;
    Predicate referenceIsCurrent;

    // Moved forward by the steps.
    std::optional<AXElement> bar;
    std::optional<AXElement> revealedMixer;
    bool menuOpen = false;
    bool focusRestoreAttempted = false;
    bool mixerSelectionRestorationPending = false;
    bool topologyRefreshIssued = false;
    SessionPopulationObservation::UIEffects effects{false, "not_applicable", {}, {}, std::nullopt};

    // Reads only; nothing when a precondition fails (silently: the caller reports its own reason).
    static std::shared_ptr<OwnedMixerObservationNavigation>
    acquire(const AXElement& window, const AXLogicProElements::Runtime& runtime,
            const std::optional<SessionPopulationObservation::ResolvedProjectDescriptor>& descriptor,
            bool verifyProjectIdentity, Predicate referenceIsCurrent);

    // ---- Ownership and focus proofs ----
    bool proveHeld(const Predicate& isLost = {}) const;
    // isLost, the checkpoint, the reference, the extra predicate, then the ownership proof.
    bool isStillHeld(const Predicate& isLost = {}, const Predicate& extra = {}) const;
    bool isFocusUnchanged() const;
    // The captured focus, or (while the navigation's menu may be open) focus inside that menu.
    bool isFocusOwned() const;
    // The captured focus is still in place and can be given back; a strip is not a text being edited.
    bool proveFocusPlacement(const std::optional<AXElement>& mixerArea = std::nullopt,
                             const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus = nullptr,
                             const PassiveMixerReadFocus* mixerFocus = nullptr) const;

    // ---- Focus and visibility checks ----
    bool isFocusGroupOrList() const;
    bool isFocusWhereNavigationLeftIt(const AXElement& element, bool mixerExpectedHidden) const;
    std::optional<AXRect> readFocusFrame() const;
    // The Mixer's visibility for an approved repair: shown (with its area), hidden, or not known
    // (any failed proof or read, playback or recording, or another transport than the approved one).
    struct ApprovedVisibility {
        enum class Kind { shown, hidden, unknown };
        Kind kind = Kind::unknown;
        std::optional<AXElement> mixer;
    };
    ApprovedVisibility readApprovedMixerVisibility(
        const std::optional<AXLogicProElements::ObservedTransportActivity>& approvedTransport, const Predicate& stop);
    // The ownership proof behind a text-editing test of Logic Pro's focus: false while text is edited.
    bool proveHeldWithKeyboardFocus(const Predicate& stop) const;

    // ---- View menu ----
    // Opens View and presses Show or Hide Mixer; true when the item was pressed. Does not wait.
    bool toggleMixerThroughViewMenu(std::optional<bool> desired, const Predicate& gate, const Predicate& isLost);
    // Reveals a hidden Mixer and waits for it; the outcome is in `revealedMixer` and `effects`.
    void revealMixer(const Predicate& isLost);
    // True when no menu of the navigation is open afterwards.
    bool closeMenu(const Predicate& preCancel, const Predicate& isLost);

    // ---- Restoration ----
    // Once per navigation: focus back on the captured element by AXFocused, or by a click on it in its
    // header when a passive header focus proves that focus sits there.
    bool restoreCapturedFocus(bool mixerExpectedHidden, const std::optional<AXElement>& mixerArea,
                              const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                              std::optional<PassiveMixerReadFocus>* mixerFocus, const AXMouseHelper::Runtime* mouse,
                              const FocusCheck& focusCheck, const Predicate& isLost);
    SessionPopulationObservation::UIEffects restore(const Predicate& isLost);

    // ---- Mixer visibility ----
    // The result JSON and whether it is an error (State C).
    std::pair<std::string, bool> setMixerVisibility(bool visible, std::optional<bool> approvedVisibleBefore,
                                        const std::optional<AXElement>& approvedMixer, const Predicate& approvalCheck,
                                        const Predicate& isLost);
    bool proveViewCustody(const Predicate& isLost, std::int32_t pid, const AXElement& app) const;
    bool proveViewGate(const Predicate& isLost, std::int32_t pid, const AXElement& app,
                       const Predicate& approvalCheck) const;
    std::optional<bool> bindObservedMixer(const Census& census);

    // ---- The Mixer selection read ----
    // Selects every strip with Edit > Select All, proves the selection global, restores the original
    // selection and focus, and answers one binding per strip; nothing unless all of that was proven
    // (the reason is then in `effects`). Runs once, on a navigation that has changed nothing yet.
    std::optional<std::vector<AXMixerStripBinding::Binding>>
    readMixerSelectionState(const std::shared_ptr<ReadFocusScope>& scope, const Predicate& stopOverride,
                            const Predicate& isLost);

    // ---- Focus acquisition ----
    // From a header holding focus to its associated strip (AXFocused, else one click), the selection
    // read on a nested navigation, then focus handed back to the header. The read's answer when all
    // of that was proven; nothing otherwise, with the reason in `effects`.
    std::optional<std::vector<AXMixerStripBinding::Binding>>
    acquireMixerFocus(const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                      AccessibilityChannel::HeldSelectionAssociation& association,
                      const AccessibilityChannel::HeldSelectionAssociation::Pair& pair,
                      const std::shared_ptr<ReadFocusScope>& scope, const AXMouseHelper::Runtime* mouse,
                      const Predicate& stopOverride, const Predicate& isLost);

    // ---- Strip focus and selection proofs ----
    // Focus on the first expected strip (not the captured focus) and the Mixer's selection exactly
    // the expected strips, under a passive Mixer focus that the holder keeps (and the scope gets as
    // its Mixer-inverse owner) on first success.
    bool verifyMixerFocusAndSelection(const std::shared_ptr<bool>& holdFlag, const std::vector<AXElement>& expected,
                                      const AXElement& mixerArea,
                                      const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                      const std::shared_ptr<ReadFocusScope>& scope) const;
    // The captured focus untouched with the held passive focus proving, or the proof above.
    bool verifyHeldFocusThenSelection(const PassiveMixerReadFocus& held, const std::shared_ptr<bool>& holdFlag,
                                      const std::vector<AXElement>& expected, const AXElement& mixerArea,
                                      const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                      const std::shared_ptr<ReadFocusScope>& scope) const;
    // ---- Selection step check ----
    // What a step that changes the Mixer's selection captured before it and must find unchanged after
    // it: the Mixer area and its path to the window, its strips, the strips a target is looked up in,
    // the track-header anchor, the Mixer presentation and the transport elements.
    struct SelectionStepExpectation {
        MixerAreaBinding area;
        std::vector<AXElement> strips;
        std::vector<AXElement> lookupStrips;
        std::vector<AXElement> mixerPath;
        AXElement headerAnchor;
        MixerPresentationRead presentation;
        AXLogicProElements::ObservedTransportActivity transport;
    };
    // Without a target: stopped (the second stop predicate when given, else the stop predicate)
    // answers false; once the hold flag is set and focus has moved, focus and selection must be the
    // expected strips; otherwise true.
    bool checkSelectionStepWithoutTarget(const Predicate& secondStop, const Predicate& stop,
                                         const std::shared_ptr<bool>& holdFlag, const SelectionStepExpectation& expected,
                                         const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                         const std::shared_ptr<ReadFocusScope>& scope) const;
    // The full check after a selection step: the navigation still holds, Logic Pro is the focused
    // application, focus is owned (or on the target, or on the expected strips with their selection),
    // and the Mixer, its strips, the header anchor, the presentation and the idle transport are the
    // captured ones; the stop predicate, checkpoint and reference are asked before and after.
    bool verifySelectionStepHeld(const std::optional<AXElement>& target, const Predicate& secondStop,
                                 const Predicate& stop, const std::shared_ptr<bool>& holdFlag,
                                 const SelectionStepExpectation& expected,
                                 const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                 const std::shared_ptr<ReadFocusScope>& scope) const;
    // The stop predicate, the checkpoint, the reference, the extra predicate, then the ownership proof
    // with the stop predicate in place of the caller's lost predicate.
    bool proveHeldUnlessStopped(const Predicate& extra, const Predicate& stop) const;
    // One guarded click a quarter down the held pair's strip; true when both events were posted.
    bool focusMixerStripByClick(const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                                AccessibilityChannel::HeldSelectionAssociation& association,
                                const AXMixerStripBinding::Binding& strip, const AXTrackBinding::Binding& track,
                                const AXMouseHelper::Runtime& mouse, const Predicate& isLost);

    // The clock and pause of the navigation's waits; a pause that ends with the task cancelled
    // answers false.
    Instant now() const;
    bool pause(double seconds) const;
    // The earlier of the request deadline and `seconds` from now.
    Instant settleDeadline(double seconds) const;

  private:
    // isLost, checkpoint, reference, ownership, then the focus test.
    bool reprove(const Predicate& isLost, bool focusOwned) const;
    bool reproveWithoutFocus(const Predicate& isLost) const;
    std::optional<std::vector<AXElement>> readHeaderRows() const;
    std::optional<std::vector<bool>> readSelection(const std::vector<AXElement>& rows) const;
    bool pidAndAppUnchanged() const;
    std::optional<AXElement> focusedElement() const;
    bool barReadsClosed() const;
    bool focusPathUnchanged() const;
};

// A presentation's navigation baseline: the navigation acquired on the window as it stood when the
// presentation was captured; nothing is ever asked to change through it.
struct SessionPopulationObservation::MixerNavigationBaseline {
    std::shared_ptr<AccessibilityChannel::OwnedMixerObservationNavigation> navigation;
};

// The acquisition checkpoint as a Bool.
bool acquisitionCheckpointPasses();

// The frames of the element and then of each further element, or nothing on any failure.
std::optional<std::vector<AXRect>> readElementFrames(const AXElement& element, const std::vector<AXElement>& further,
                                                     const AXHelpers::Runtime& ax);
// The Mixer area's AXLayoutItem children (its strips) in order; nothing when the children or a
// role cannot be read.
std::optional<std::vector<AXElement>> readMixerLayoutStrips(const AXElement& area, const AXHelpers::Runtime& ax);
// The frame of one element (position and size, finite, positive size), read with the checkpoint.
std::optional<AXRect> readCheckedFrame(const AXElement& element, const AXHelpers::Runtime& ax);

// The checkpoint, then the text-editing predicate: `textEditing` when it answers true.
std::optional<SessionPopulationObservation::AcquisitionError>
checkpointRefusingTextEditing(const std::function<bool()>& isTextEditing);

// The plug-in window routine of the verified parameter writes, passed in by its owner: opener,
// plug-in id, window title, slider description, slider requirement, runtime, then the gate asked
// before every change it makes in Logic Pro and the gate asked before every wait.
using OpenOrRaisePluginWindow = std::function<std::optional<AXElement>(
    const AXElement& opener, const std::string& pluginID, const std::string& title,
    const std::optional<std::string>& slider, bool requireSlider, const AXLogicProElements::Runtime& runtime,
    const std::function<bool()>& changeGate, const std::function<bool()>& waitGate)>;
// The raiser the channel hands to those writes. Both gates stop the routine once the request was
// cancelled, lost its mutation gate or passed its deadline, so nothing is pressed after that.
std::optional<AXElement> liveOpenOrRaisePluginWindow(const OpenOrRaisePluginWindow& routine, const AXElement& opener,
                                                     const std::string& pluginID, const std::string& title,
                                                     const std::optional<std::string>& slider,
                                                     const AXLogicProElements::Runtime& runtime);

// The hand-off an approved session repair installs for the request it runs; none is bound until
// the repair exists.
using ApprovedMixerVisibilityStep =
    std::function<std::pair<std::string, bool>(bool visible, const AXLogicProElements::Runtime&)>;
const ApprovedMixerVisibilityStep* currentApprovedMixerVisibilityStep();
class ApprovedMixerVisibilityStepScope {
  public:
    explicit ApprovedMixerVisibilityStepScope(ApprovedMixerVisibilityStep step);
    ~ApprovedMixerVisibilityStepScope();
    ApprovedMixerVisibilityStepScope(const ApprovedMixerVisibilityStepScope&) = delete;
    ApprovedMixerVisibilityStepScope& operator=(const ApprovedMixerVisibilityStepScope&) = delete;

  private:
    ApprovedMixerVisibilityStep step_;
    const ApprovedMixerVisibilityStep* previous_;
};

} // namespace corvane
