#pragma once

// The verified track rename's records: the requested rename, its outcome and receipt, what an undo
// of it needs, the coupled capture of a track header with its Mixer strip, and the custody of the
// track-header rail that a coupled rename binds while it writes. Every record is a plain value
// except the rail custody's binding, which lives on the calling thread for its scope.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {
class TargetRegistry;
class StateCache;
namespace SessionPopulationObservation {
struct Capture;
}
} // namespace corvane

namespace corvane::ExactTrackNameAdapter {

// One requested rename; the four fields are the write's "project_ref", "target_ref",
// "expected_name" and "name", compared and sent as exact bytes.
struct Action {
    TargetReference projectReference;
    TargetReference targetReference;
    std::string expectedBefore;
    std::string desiredAfter;
};

enum class Status { applied, alreadySatisfied, rejectedBeforeWrite, attemptedUnverified };

std::string_view statusRawValue(Status status);
// Only the four raw values exactly as written give a status: no case folding, no trimming.
std::optional<Status> statusFromRawValue(std::string_view raw);

// Proves one track header and one Mixer strip show the same track, with the names every other
// header and strip showed when it was taken.
struct Action;
struct OwnedInverse;

struct CoupledMirror {
    HeldSelectionAssociation::Pair pair;
    TargetReference reference;
    TargetRegistrySnapshot snapshot;
    std::vector<TrackState> preservedTracks;
    std::vector<ChannelStripState> preservedStrips;
    std::optional<AXMixerStripBinding::Binding> registryStrip;
    // When the pair's strip was reached again through its original track header: the renewal's held
    // association then supplies the Mixer's strips in order, and the checks prove it current.
    std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal> renewal;
    std::optional<std::string> retainedStripName;

    // ---- Population and names (read only; the caller binds the help-read guard) ----
    // The pair's header first, then every preserved track's binding, in order.
    std::vector<AXTrackBinding::Binding> boundHeaders() const;
    // The pair's strip first, then every preserved strip's binding, in order.
    std::vector<AXMixerStripBinding::Binding> boundStrips() const;
    // The pair's window is still a project window whose header rows and Mixer strips are exactly
    // the bound ones (each bound once, the counts equal; order is not compared).
    bool populationHolds(const std::optional<AXElement>& editor) const;
    bool stripPopulationHolds(const std::vector<AXElement>& liveStrips,
                              const std::vector<AXMixerStripBinding::Binding>& bound) const;
    static bool isSingleBoundHeader(const AXElement& row, const std::vector<AXTrackBinding::Binding>& bound);
    static bool isSingleBoundStrip(const AXElement& strip, const std::vector<AXMixerStripBinding::Binding>& bound);
    // The name a bound header shows, trimmed of white space and line breaks; none when the read fails
    // or gives no name. Every other name compares as exact bytes.
    static std::optional<std::string> readHeaderName(const AXTrackBinding::Binding& binding);
    // Every other header and strip still shows exactly the recorded name. A preserved header whose
    // disclosure triangle came or went since it was bound retires that binding's shape for good.
    bool preservedNamesHold() const;
    // With a renewal: the names of the association's strips other than the pair's, in Mixer order;
    // none without a renewal, on any failed read, or when the count differs from the preserved strips.
    std::optional<std::vector<std::string>> readRenewedPreservedStripNames() const;
    // The capture itself: the pair still located, the population unchanged, every other header and
    // strip read afresh and proved stable; none otherwise. This mirror is not changed.
    std::optional<CoupledMirror> recapturePreservedNames() const;

    // The names the pair's strip presents: the strings of its AXTitle, AXDescription and AXValue, in
    // that order (no value, an unsupported attribute, a number or Boolean value add nothing); none
    // when any other read fails, a value is of another kind, or the request may no longer write.
    std::optional<std::vector<std::string>> readStripPresentedNames() const;

    // ---- Checks against the screen and the registry ----
    // The pair's header shows `trackName` (or `alternateName`), its strip the name it must keep,
    // nothing else moved, and with an editor the editor still holds the keyboard focus.
    bool nameEffectHolds(const std::optional<AXElement>& editor, const std::string& trackName,
                         const std::optional<std::string>& alternateName) const;
    // The strip keeps its retained name (or follows the track name when it has none); logs a refusal.
    // The screen check of a mirror whose strip was reached through its original header: the renewal
    // names the mirror's pair, its association holds exactly the mirror's headers and strips, it is
    // current, and the names hold.
    bool renewedNameEffectHolds(const std::string& trackName, const std::optional<std::string>& alternateName,
                                const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) const;
    bool retainedStripNameHolds(const std::string& observed, const std::string& trackName,
                                const std::optional<std::string>& alternateName) const;
    // The registry still stands where the mirror was captured and resolves the references to the
    // mirror's header and strip in the same project file; the screen check bracketed by a second
    // reading of the registry. Refusals are logged with three fixed texts.
    bool holdsAgainstRegistry(const std::string& name, const std::string& projectReference,
                              const std::string& targetReference, TargetRegistry& registry) const;
    // The name the pair's header shows, read twice around the registry check and counted only when
    // both reads agree (and equal `expectedName` when one is given) and the header kept its place.
    // The caller binds the help-read guard.
    std::optional<std::string> provenHeaderName(const std::optional<std::string>& expectedName,
                                                const std::string& projectReference,
                                                const std::string& targetReference, TargetRegistry& registry) const;

    // ---- Earlier renames and the population census ----
    // The positions in [first, last) whose preserved strip is bound to `other`'s pair strip.
    std::vector<std::size_t> preservedStripPositions(std::size_t first, std::size_t last,
                                                     const CoupledMirror& other) const;
    // The mirror with every earlier rename of the run (other tracks) recorded by its written names;
    // none whenever an earlier rename cannot be placed beyond doubt.
    std::optional<CoupledMirror> reconcileEarlierRenames(const std::vector<OwnedInverse>& earlier,
                                                         const std::string& projectReference,
                                                         const std::string& targetReference,
                                                         const TargetRegistry* registry) const;
    // The mirror of `track` built from a stable, complete census that shows the expected name; none
    // otherwise. Reads nothing from the interface.
    static std::optional<CoupledMirror> fromPopulationCapture(const Action& action,
                                                              const SessionPopulationObservation::Capture& capture,
                                                              const AXTrackBinding::Binding& track);
};

// What an undo of one rename needs.
struct OwnedInverse {
    TargetReference project;
    TargetReference target;
    std::string before;
    std::string written;
    std::shared_ptr<TargetRegistry> registry;
    std::shared_ptr<StateCache> cache;
    std::optional<CoupledMirror> mirror;
    std::optional<AXTrackBinding::Binding> selectionOrigin;
    std::optional<std::string> stripBefore;
    bool restoresMixerFocus = false;
};

// The undo's request: the same track, expecting the written name and writing the old one back.
Action undoAction(const OwnedInverse& inverse);

struct Receipt {
    Status status = Status::rejectedBeforeWrite;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<TargetReference> survivingReference;
    std::optional<OwnedInverse> inverse;
    ToolResult result;
};

struct CapturedCoupledRead {
    Action action;
    std::shared_ptr<TargetRegistry> registry;
    CoupledMirror mirror;
};

struct VerifiedNameEffect {
    HeldSelectionAssociation::Pair pair;
    std::string trackName;
    std::string stripName;
};

// A fresh capture of `mirror` under a help-read guard that refuses every help text and stops once
// the request may no longer write; none when the pair, the population or a name cannot be proved.
std::optional<CoupledMirror> captureUnderHelpReadGuard(const CoupledMirror& mirror);
// `CoupledMirror::nameEffectHolds` under a fresh help-read guard of the same kind.
bool nameEffectHoldsUnderHelpReadGuard(const CoupledMirror& mirror, const std::string& name,
                                       const std::optional<std::string>& alternateName,
                                       const std::optional<AXElement>& editor);
// Whether an approved rename can be carried out against the census at all: an acceptable name, a
// target issued for exactly one track row with a binding, and a mirror built from the census.
bool uniqueCapturedTrackForName(const Action& action, const SessionPopulationObservation::Capture& capture);

} // namespace corvane::ExactTrackNameAdapter

namespace corvane {

// The custody of the track-header rail a coupled rename holds while it writes: the rail element and
// its complete children at capture time, in Logic Pro's order.
struct MenuRailCustody {
    HeldSelectionAssociation::Pair pair;
    AXElement rail;
    std::vector<AXElement> headers;

    // The custody bound on this thread, or none.
    static const MenuRailCustody* current();
    class Binding;
};

class MenuRailCustody::Binding {
  public:
    explicit Binding(MenuRailCustody custody);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    MenuRailCustody custody_;
    const MenuRailCustody* previous_;
};

} // namespace corvane

template <> struct std::hash<corvane::ExactTrackNameAdapter::Status> {
    // A status hashes as its raw value does.
    std::size_t operator()(corvane::ExactTrackNameAdapter::Status status) const noexcept {
        return std::hash<std::string_view>{}(corvane::ExactTrackNameAdapter::statusRawValue(status));
    }
};
