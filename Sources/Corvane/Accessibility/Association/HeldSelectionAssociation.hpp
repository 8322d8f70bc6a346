#pragma once

// The held track-and-strip selection association: one request's record of the exact interface it
// started from (process, arrange window, document, track rail and headers, Mixer and strips, the one
// selected header, keyboard focus, transport, scroll and zoom controls), the proofs that Logic Pro
// still shows it, and what the request's later steps expect to see now. A failed proof that shows
// lost ownership sets the sticky `lost` flag; from then on every proof answers false without
// reading. Acquisition only reads (AccessibilityChannel::acquireHeldSelectionAssociation).
//
// The operations live in files of their own beside this one:
//   HeldSelectionAssociation.cpp            the record and its small readers
//   HeldSelectionAssociation+Ownership.cpp  the ordered ownership proof and its refusal lines
//   HeldSelectionAssociation+Focus.cpp      the selection and keyboard focus proofs
//   HeldSelectionAssociation+Liveness.cpp   liveness and binding revalidation
//   HeldSelectionAssociation+Acquisition.cpp acquisition and renewal
// Selection steps, restorations, pairs and pop-up custody add their own files.
//
// Also here: the two task-local values through which an operation scopes the exact strip (or the
// track-and-strip pair) that the strip readers below it must act on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane {

class PassiveHeaderReadFocus; // ReadFocusScope.hpp

class AccessibilityChannel::HeldSelectionAssociation {
  public:
    // One track header and the Mixer strip that belongs to it (the state cache hands these out too).
    using Pair = corvane::HeldSelectionAssociation::Pair;
    using ViewportEntry = AccessibilityChannel::ViewportEntry;
    using MixerViewportGeometry = HeldMixerViewportGeometry;
    using MixerViewportPosition = HeldMixerViewportPosition;
    using MixerSelectedChild = AccessibilityChannel::MixerSelectedChild;
    using StripBinding = AXMixerStripBinding::Binding;
    using TrackBinding = AXTrackBinding::Binding;

    using ExpectedProject = corvane::HeldSelectionAssociation::ExpectedProject;

    // An association that was never acquired: lost from the start, it proves nothing.
    HeldSelectionAssociation() = default;

    // ---- The record (fixed at acquisition unless noted "changing") ----
    AXLogicProElements::Runtime logic;
    AXElement app;
    std::int32_t pid = 0;
    AXElement window;
    std::string document;
    std::string title;
    AXElement rail;
    std::vector<AXElement> railPath; // rail first, window last
    std::vector<AXElement> headers;  // at least two
    AXElement mixer;
    std::vector<AXElement> strips;
    std::vector<AXElement> path; // Mixer first, window last
    std::size_t originalIndex = 0;
    AXElement originalFocus;
    AXLogicProElements::ObservedTransportActivity transport; // never playing or recording
    std::vector<std::vector<AXElement>> transportPaths;     // play path, then record path
    std::vector<ViewportEntry> viewport;
    std::vector<std::vector<AXElement>> viewportPaths;
    std::vector<ViewportEntry> expectedViewport;                // changing
    std::optional<MixerViewportGeometry> expectedMixerViewport; // changing
    std::size_t expectedIndex = 0;                              // changing
    AXElement expectedFocus;                                    // changing
    std::optional<AXElement> originalSelectedChild;             // changing
    std::optional<AXElement> expectedSelectedChild;             // changing
    std::optional<AXElement> originalRailFocus;
    std::shared_ptr<PassiveHeaderReadFocus> originalHeaderFocus;
    std::optional<std::vector<TrackBinding>> retainedTrackBindings;
    bool lost = true; // changing; sticky once set (an acquired association starts false)
    SessionPopulationObservation::UIEffects effects;  // changing

    // ---- Small readers (never log, never mark) ----
    MixerSelectedChild readMixerSelectedChild() const;
    bool proveWindowIdentity() const;
    static bool viewportEntriesEqual(const ViewportEntry& a, const ViewportEntry& b, bool compareValues);

    // ---- Ownership ----
    // The ordered proof that the interface is still the recorded one; marks lost on failure.
    bool proveOwnership(bool census, const std::optional<AXElement>& ownedMenu, bool checkTransport,
                        const std::optional<StripBinding>& stripBinding);
    // Logs the checkpoint refusal with its label, marks lost, answers false.
    bool refuseOwnership(const std::string& checkpointLabel);
    bool ownsOpenMenu(const AXElement& menu, const std::optional<StripBinding>& stripBinding) const;
    bool acceptsOpenOutputPopup(const AXElement& menu, const StripBinding& stripBinding) const;
    bool proveRailCensus(bool census) const;
    bool proveHeldMixerCensus(bool census) const;
    static void logNativeOutputPopupRefusal(bool outputPopupRead, bool succeeded, const std::string& stage);

    // ---- Selection and focus ----
    bool proveSelectionAndFocus();
    bool proveExpectedFocus();
    bool proveSelectedChildChain();
    // The answer a read-focus scope gets: a passive read may go on with focus where it is.
    bool proveReadFocus();
    bool proveFocusedElementIsHeld(const AXElement& focused);
    bool proveStripNotEditing(const AXElement& focused);
    bool proveMixerStripLayout() const;

    // ---- Liveness and bindings ----
    bool isStillHeld();
    // The strip's position among the held strips, or nothing.
    std::optional<int> revalidateStripBinding(const StripBinding& binding,
                                              const std::optional<AXElement>& ownedMenu = std::nullopt);
    bool revalidateTrackBinding(const TrackBinding& binding) const;
    using RowsObserver = std::function<void(const std::vector<AXElement>&)>;
    std::optional<std::vector<AXElement>> proveTrackBindingRows(const TrackBinding& binding, bool requireSelection,
                                                                const std::optional<AXElement>& ownedMenu,
                                                                const RowsObserver& observer);
    bool proveRailRows(const TrackBinding& binding);
    bool proveMixerRole();
    std::optional<std::vector<ViewportEntry>> proveViewportUnchanged();
    bool provesPairHeld(const Pair& pair);
    bool proveSelectedChildUnchanged();

    // ---- Acquisition ----
    // Window, header and document of a retained binding are this row's, and its exposure is intact.
    bool retainedBindingMatchesHeader(const TrackBinding& binding, const AXElement& header) const;

    // ---- Pairs ----
    // The pair's track is the retained binding of the original track, and the association still sits
    // at its original selection in the same window, Mixer and document.
    bool matchesRetainedOriginalTrack(const Pair& pair);

    // ---- Mixer viewport and pop-up custody ----
    // The Mixer's own scroll bar on one axis, hit-tested just inside the visible edge and read twice;
    // nothing on any difference. Never marks the association lost.
    std::optional<MixerViewportPosition> observeMixerScrollPosition(bool horizontal);
    // Every held strip's frame and both scroll positions, read under the full proofs and stable
    // across two readings; nothing otherwise.
    std::optional<MixerViewportGeometry> readMixerViewportGeometry();
    // True while no Mixer viewport is expected or the one on screen is exactly it; marks lost otherwise.
    bool proveMixerViewportUnchanged();
    // Accepts a scroll the request made on `control` to `value` (every strip shifted alike along that
    // axis only) and expects the new viewport from now on; marks lost otherwise.
    bool acceptMixerViewportScroll(const AXElement& control, double value);
    std::optional<std::vector<AXElement>> readOwnedMixerMenus(const AXElement& container, const AXElement& viewButton,
                                                              const std::vector<AXElement>& viewPath,
                                                              const AXElement& mixerParent);
    std::optional<AXElement> findMenuItem(const AXElement& menu, const AXLocalePolicy::LabelSet& label);
    static void logScrollToRecoveryRefusal(bool finished, const std::string& stage);
    // Brings the Mixer back to `original` (read from this association earlier) through its own View
    // > Scroll To menu and scroll bar writes, each proven; false with one refusal line otherwise.
    bool restoreMixerViewport(const MixerViewportGeometry& original, const std::function<bool()>& proveStillApplies,
                              const std::function<bool()>& isCancelled);
    bool proveOwnedViewPath(const std::function<bool()>& isCancelled, const AXElement& mixerParent,
                            const std::vector<AXElement>& mixerParentPath, const AXElement& viewButton,
                            const std::vector<AXElement>& viewPath);
    void cancelOwnedMixerMenu(const AXElement& menu, const std::function<bool()>& isCancelled,
                              const AXElement& mixerParent, const std::vector<AXElement>& mixerParentPath,
                              const AXElement& viewButton, const std::vector<AXElement>& viewPath,
                              const std::function<bool()>& proveStillApplies, const MixerViewportGeometry& original);
    // The open pop-up still belongs to this association (input mode, or an output read of the
    // bound strip): focus is the expected one or inside the pop-up's own search field.
    bool provePopupCustody(const AXElement& popup, const std::optional<StripBinding>& stripBinding);

    // ---- Selection steps and restorations ----
    // A caller's proof that its own target still applies, or its cancellation test.
    using Check = std::function<bool()>;
    // Makes the header at `index` the rail's only selected header, watches Logic Pro settle (up to
    // four looks 30 ms apart) and records the selection, focus, Mixer selection and viewports it
    // expects now. True only when the write answered success and everything was proven.
    bool selectHeader(std::size_t index, const Check& proveStillApplies, const Check& isCancelled,
                      bool requireCollapsed);
    // Writes every scroll and zoom control back to its acquisition value, one at a time, each read back.
    bool restoreArrangeViewport(const Check& proveStillApplies, const Check& isCancelled);
    // The pair of the header at `index` and the strip seen for it; `headerRows` shape a new binding.
    Pair makePair(std::size_t index, const AXElement& strip, const std::vector<AXElement>& headerRows) const;
    // Focus back on the original strip by an AXFocused write, once back on the original header.
    bool restoreKeyboardFocus(const Check& proveStillApplies, const Check& isCancelled);
    // Focus back on the original strip by one proven click on it, then the arrange viewport.
    bool restoreStripFocus(const StripBinding& stripBinding, const std::string& stripName,
                           const std::optional<ExactTrackNameAdapter::NameFocusTransport>& pointerRuntime,
                           const Check& stripStillApplies, const Check& proveStillApplies, const Check& isCancelled);
    // The strip is the one focus (or, focus on the rail, the Mixer's selection) held at acquisition,
    // and the association still sits there. Reads nothing.
    bool provesStripAtOriginalSelection(const StripBinding& stripBinding) const;
    // Selects candidate headers in turn, notes the strip the Mixer shows for each, walks everything
    // back and proves it; one pair per header seen, or none with a reason in the ledger.
    std::vector<Pair> observeSelectionPairs(const Check& proveStillApplies, const Check& isCancelled, bool walkAll,
                                            const std::vector<TrackBinding>& candidateBindings,
                                            const std::optional<TrackBinding>& preferredBinding,
                                            const std::optional<std::vector<TrackBinding>>& requiredTracks,
                                            const std::optional<std::vector<StripBinding>>& requiredStrips,
                                            std::chrono::steady_clock::duration reserve,
                                            const std::function<std::chrono::steady_clock::time_point()>& now);

  private:
    friend class AccessibilityChannel;
    // Marks lost and answers false (the shape of most failed proofs).
    bool loseHold() {
        lost = true;
        return false;
    }

    // Selection steps and restorations: their shared proofs.
    bool ownershipHeld();
    bool viewportMatches();
    bool originalFocusIsHeldStrip();
    bool awaitOriginalFocus(const AXElement& previous);
    bool bindingNamesHeader(const TrackBinding& binding, std::size_t index) const;
    std::optional<std::size_t> heldHeaderIndex(const TrackBinding& binding) const;
};

namespace AXMixerStripBinding {

// Revalidation through a held association instead of the interface alone.
std::optional<int> revalidateInHeldAssociation(const Binding& binding,
                                               AccessibilityChannel::HeldSelectionAssociation& association);

// The strip the current operation must act on, bound for the life of a scope on this thread.
std::optional<Binding> heldBinding();
class HeldBindingScope {
  public:
    explicit HeldBindingScope(std::optional<Binding> binding);
    ~HeldBindingScope();
    HeldBindingScope(const HeldBindingScope&) = delete;
    HeldBindingScope& operator=(const HeldBindingScope&) = delete;

  private:
    std::shared_ptr<const Binding> previous_;
};

using HeldPair = AccessibilityChannel::HeldSelectionAssociation::Pair;
std::optional<HeldPair> heldSelectionPair();
class HeldSelectionPairScope {
  public:
    explicit HeldSelectionPairScope(std::optional<HeldPair> pair);
    ~HeldSelectionPairScope();
    HeldSelectionPairScope(const HeldSelectionPairScope&) = delete;
    HeldSelectionPairScope& operator=(const HeldSelectionPairScope&) = delete;

  private:
    std::shared_ptr<const HeldPair> previous_;
};

} // namespace AXMixerStripBinding

} // namespace corvane
