#pragma once

// A physical Mixer source found again through its original track header, after Logic Pro may have
// rebuilt the strip (a routing pop-up write, for instance). The record keeps what was proved when the
// renewal was made; it carries no time stamp and proves nothing by itself: `isCurrent` re-proves it
// against the live interface at every use. Copies share the association and the original header's
// exposure, so a loss marked through one copy is seen by every holder (the sticky losses).
//
// The renewal itself (one procedure behind four entry points) and the output writer's renewed read
// live in OriginalHeaderSourceRenewal.cpp; the proofs a later step runs on a renewal beside it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

namespace corvane {

struct AccessibilityChannel::OriginalHeaderSourceRenewal {
    using Association = AccessibilityChannel::HeldSelectionAssociation;
    using Pair = Association::Pair;

    Pair pair;                                // the renewed pair; its strip is the source from now on
    int index = 0;                            // the renewed strip among the association's strips
    AXMixerStripBinding::Binding original;    // the retired (or surviving) source binding asked for
    AXTrackBinding::Binding originalTrack;    // the original header's binding
    std::shared_ptr<Association> observation; // the association that proved it (shared, sticky loss)
    std::vector<Pair> observedPairs;          // every pair the walk observed, in its order

    // True while the renewal still holds. Snapshot form (no pop-up, or `live` false): the pair's strip
    // is still the association's strip at `index` and nowhere else, the association still holds its
    // Mixer area, the original window is still the main window with the same document (a failure ends
    // the original header's exposure for good), the original header still resolves under the
    // association (and, with a pop-up, the association has its custody). Live form (a pop-up and
    // `live`): the strip and header re-resolve against the interface instead of the snapshot, with
    // pop-up custody for the strip. Both then require Logic Pro to be the focused process the
    // association recorded and the acquisition checkpoint to pass. Never throws, never logs.
    bool isCurrent(const AXLogicProElements::Runtime& runtime,
                   const std::optional<AXElement>& popup = std::nullopt, bool live = false) const;
    // Logic Pro's main window is still `original.window` and shows `original.document` byte for byte.
    bool originalWindowIsCurrent(const AXLogicProElements::Runtime& runtime) const;
    // The renewal still names exactly `binding`, both associations sit on the original header and the
    // expected focus, and the renewal is current.
    bool matchesPair(const Association& association, const AXMixerStripBinding::Binding& binding,
                     const AXLogicProElements::Runtime& runtime) const;
    // After the association restored what it changed: the renewal rebased on a retained original pair
    // and proved again; nothing when any step fails.
    std::optional<OriginalHeaderSourceRenewal>
    verifyRestored(const Pair& retained, const AXLogicProElements::Runtime& runtime) const;
};

// The answer of a renewal: the renewal (nothing on every refusal) and what its navigation did.
struct AccessibilityChannel::SourceRenewalAnswer {
    std::optional<OriginalHeaderSourceRenewal> renewal;
    SessionPopulationObservation::UIEffects effects;
};

// The output writer's renewed read: the renewed strip's output slot text, read while the renewal was
// current, with the renewal's index and the renewed pair's source; the effects always.
struct AccessibilityChannel::RenewedSourceOutputRead {
    struct Renewed {
        std::string label;
        int index = 0;
        std::string source;
    };
    std::optional<Renewed> renewed;
    SessionPopulationObservation::UIEffects effects;
    // The renewal the read was taken through, so that later reads can go on addressing the renewed
    // strip while it stays current.
    std::optional<OriginalHeaderSourceRenewal> renewal;
};

// How one renewal publishes its freshly acquired association when no original geometry was given.
struct AccessibilityChannel::RenewalPublication {
    std::function<void(std::shared_ptr<HeldSelectionAssociation>)> associationHook; // routing reads
    std::shared_ptr<ReadFocusScope> readFocusScope;                                 // the repair variants
};

} // namespace corvane
