#pragma once

// The Mixer readers: the Mixer area of the document's main window (by its identifier, or by a
// bounded census walk that tells an unreadable Mixer from one that is not shown), its channel
// strips, and on one strip the volume fader, the pan control, the name text and the input and
// output slots. Every reader refuses rather than guesses: an ambiguous or unreadable interface
// answers nothing, `unknown` or a refusal (the plain strip pan lookup is the one exception).

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingGraphVocabulary.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"

namespace corvane::AXTrackBinding {
class Exposure;
}

namespace corvane::AXLogicProElements {

using AcquisitionError = SessionPopulationObservation::AcquisitionError;
using MixerExposure = std::shared_ptr<AXTrackBinding::Exposure>;

// ---- Mixer area ----

// A located Mixer area with its route, or why there is none: `unknown` when the search could not
// see enough of the window to rule one out, `absent` when it saw enough to say there is none.
struct MixerAreaLookup {
    enum class Kind { found, unknown, absent };
    Kind kind = Kind::absent;
    std::optional<MixerAreaBinding> binding; // found

    static MixerAreaLookup found(MixerAreaBinding b) { return {Kind::found, std::move(b)}; }
    static MixerAreaLookup unknown() { return {Kind::unknown, std::nullopt}; }
    static MixerAreaLookup absent() { return {Kind::absent, std::nullopt}; }
    std::optional<AXElement> mixer() const { return binding ? std::optional(binding->mixer) : std::nullopt; }
};

// The element-only form of the same answer.
struct MixerGroupLookup {
    MixerAreaLookup::Kind kind = MixerAreaLookup::Kind::absent;
    std::optional<AXElement> mixer;
};

// ---- Census walk ----

inline constexpr int kMixerCensusBudget = 4096;
inline constexpr int kMixerCensusDepthLimit = 13;

// One instance of the census walk: the multi-attribute reader a strict visit uses and the check
// made before every read (none for the plain instance). The nine instances differ only in these.
struct MixerCensusInstance {
    enum class Kind {
        plain,                  // collectMixerAreaCandidates
        cancellable,            // collectMixerAreaCandidatesCancellable
        checkingCancellation,   // collectMixerAreaCandidatesCheckingCancellation
        atCheckpoint,           // collectMixerAreaCandidatesAtCheckpoint
        yielding,               // collectMixerAreaCandidatesYielding
        withReader,             // collectMixerAreaCandidatesWithReader (plug-in insert, Mixer reveal)
        freshPopulation,        // collectMixerAreaCandidatesForFreshPopulation
        populationPresentation, // collectMixerAreaCandidatesForPopulationPresentation
        populationSurface,      // collectMixerAreaCandidatesForPopulationSurface
    };
    using Reader = std::function<std::vector<AXHelpers::ValueResult>(
        const AXElement&, const std::vector<std::string>&, const AXHelpers::Runtime&,
        AXHelpers::FirstErrorSlot&)>;
    using Check = std::function<std::optional<AcquisitionError>()>;

    Kind kind = Kind::plain;
    Reader reader;
    Check check;

    // `stop` is the caller's stop predicate (the keyboard-focus probe for `withReader`); true makes
    // the walk stop with `textEditing`. The other instances take none.
    static MixerCensusInstance make(Kind kind, std::function<bool()> stop = {});
};

struct MixerCensusContext {
    bool insideInspector = false;
    bool insideMixerContainer = false;
    bool parentLabelUnread = false;
    bool insideControlCluster = false;
};

// The state one walk shares between its visits; the entry owns it and reads it afterwards.
struct MixerCensusWalk {
    int budget = kMixerCensusBudget;
    bool strict = false;
    MixerExposure exposure;
    std::vector<MixerAreaCandidate> candidates;
    // Beside each recorded candidate, its children and each child's AXRole as the strip count read
    // them (absent: the role did not read as text), so that a proof of the strips in the same look
    // need not read them again.
    struct CandidateChildren {
        std::vector<AXElement> children;
        std::vector<std::optional<std::string>> roles;
    };
    std::vector<CandidateChildren> candidateChildren;
    bool incomplete = false;           // some part of the tree was not examined or could not be read
    bool mixerSubtreeCutShort = false; // part of a labelled Mixer container's subtree was
    int examined = 0;                  // visits that passed the budget (for tests and benchmarks)
};

// One visit: true means stop (a legacy AXGroup "Mixer" was recorded). Errors of the instance's
// check or reader stop the walk and pass through unchanged.
std::expected<bool, AcquisitionError>
collectMixerAreaCandidates(const AXElement& element, const AXHelpers::Runtime& runtime, int depth,
                           const MixerCensusContext& context, const std::vector<AXElement>& path,
                           const std::vector<AXElement>& owners, MixerCensusWalk& walk,
                           const MixerCensusInstance& instance);

// A whole walk from `root` with a fresh budget, through the given instance.
std::expected<MixerCensusWalk, AcquisitionError>
runMixerCensus(const AXElement& root, const AXHelpers::Runtime& runtime, bool strict,
               const MixerCensusInstance& instance, MixerExposure exposure = nullptr);

// The choice among a walk's candidates (legacy AXGroup, then legacy AXScrollArea, then most strips
// and most children, recording order breaking ties), or unknown/absent.
MixerAreaLookup chooseMixerArea(const MixerCensusWalk& walk, bool strict);
// The candidate that choice takes, or none.
const MixerAreaCandidate* chosenMixerAreaCandidate(const MixerCensusWalk& walk);
const MixerAreaCandidate* chosenMixerAreaCandidate(const std::vector<MixerAreaCandidate>& candidates);
// The children the walk recorded beside a candidate of that walk, or none.
const MixerCensusWalk::CandidateChildren* recordedChildren(const MixerCensusWalk& walk,
                                                           const MixerAreaCandidate& candidate);

// ---- Mixer-area lookups ----

std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidates(const AXElement& root, const AXHelpers::Runtime& runtime, bool strict);
std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesCancellable(const AXElement& root, const AXHelpers::Runtime& runtime, bool strict);
std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesCheckingCancellation(const AXElement& root, const AXHelpers::Runtime& runtime,
                                        bool strict);
// The five entry points of the checkpointed lookup, one per multi-attribute reader form.
enum class CheckpointEntry { request, presentation, surface, pluginInsert, mixerReveal };
std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesAtCheckpoint(const AXElement& root, const AXHelpers::Runtime& runtime, bool strict,
                                CheckpointEntry entry);
std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesYielding(const AXElement& root, const AXHelpers::Runtime& runtime, bool strict,
                            const std::function<bool()>& stop);

// The identifier lookup (AXGroup, then AXScrollArea identified "Mixer", 10 levels) with the plain
// census as fallback; with `structuralOnly` the strict census alone. A walk error is `unknown`.
MixerGroupLookup findMixerGroup(const AXElement& root, const AXHelpers::Runtime& runtime,
                                bool structuralOnly);
MixerGroupLookup findMainWindowMixerArea(const Runtime& runtime);

// `cancelled` when the current task was cancelled.
std::optional<AcquisitionError> checkMixerWalkCancellation();

// ---- Strips ----

// The element's children; an empty list for none (also -25212 and -25205); nothing when they
// cannot be read.
std::optional<std::vector<AXElement>> readChildren(const AXElement& element, const AXHelpers::Runtime& ax);

struct LayoutItems {
    std::vector<AXElement> items;
    int unreadableRoles = 0;
};
// The AXLayoutItem children in order (all of the elements when none is one) and how many roles
// could not be read.
LayoutItems filterLayoutItems(const std::vector<AXElement>& elements, const AXHelpers::Runtime& ax);
// The same filter over roles already read, one per element (absent: the role did not read).
LayoutItems filterLayoutItems(const std::vector<AXElement>& elements,
                              const std::vector<std::optional<std::string>>& roles);

// ---- Volume fader and pan control ----

const SemanticSelector& volumeFaderSelector();
const SemanticSelector& panControlSelector();
std::vector<AXElement> resolveVolumeFaderSelector(const std::vector<AXElement>& sliders,
                                                  const AXHelpers::Runtime& ax);
std::vector<AXElement> resolvePanControlSelector(const std::vector<AXElement>& sliders,
                                                 const AXHelpers::Runtime& ax);
// Every AXSlider within depth 4 in tree order, or nothing unless the subtree is wholly readable.
std::optional<std::vector<AXElement>> strictSliderCensus(const AXElement& element,
                                                         const AXHelpers::Runtime& ax);

struct StripSliderClassification {
    std::string text;
    bool isVolume = false;
    bool isPan = false;
};
StripSliderClassification classifyStripSlider(const AXElement& slider, const AXHelpers::Runtime& ax);

std::optional<AXElement> findVolumeFader(const AXElement& element, const AXHelpers::Runtime& ax, bool strict,
                                         const MixerExposure& exposure = nullptr);
std::optional<AXElement> findPanControl(const AXElement& strip, const AXHelpers::Runtime& ax, bool strict);
std::optional<AXElement> findPanControlInHeader(const AXElement& header, const AXHelpers::Runtime& ax,
                                                const MixerExposure& exposure);
std::optional<AXElement> volumeFaderOfTrackHeader(int position, const Runtime& runtime);
std::optional<AXElement> panControlOfTrackHeader(int position, const Runtime& runtime);
std::optional<AXElement> volumeFaderOfStrip(int position, const Runtime& runtime);
std::optional<AXElement> panControlOfStrip(int position, const Runtime& runtime);

// ---- Strip name ----

struct StripNameRead {
    AXElement nameText;
    std::string name; // exactly as read: not trimmed, not normalised
};
std::optional<AXElement> findStripNameText(const AXElement& strip, const AXHelpers::Runtime& ax);
std::optional<StripNameRead> readStripName(const AXElement& strip, const AXHelpers::Runtime& ax);

// ---- Input and output slots ----

struct WalkEntry {
    AXElement element;
    int depth = 0;
};
// Pre-order descendants to `limit` levels (children at `firstDepth`); nothing when a children read fails.
std::optional<std::vector<WalkEntry>> boundedDescendants(const AXElement& element, int limit,
                                                         const AXHelpers::Runtime& ax, int firstDepth);
// A text that may be absent; -25212 and -25205 are absent; another value type is a failure.
AXHelpers::Result<std::optional<std::string>> readOptionalStringAttribute(const AXElement& element,
                                                                          std::string_view attribute,
                                                                          const AXHelpers::Runtime& ax);

struct OutputSlot {
    std::string description;
    AXElement control;
};
std::optional<OutputSlot> findOutputSlot(const AXElement& strip, const AXHelpers::Runtime& ax);
std::optional<std::string> outputSlotDescription(const AXElement& strip, const AXHelpers::Runtime& ax);
std::optional<AXElement> outputSlotControl(const AXElement& strip, const AXHelpers::Runtime& ax);

struct InputSlotReading {
    enum class Kind { source, noSlot, unreadable };
    Kind kind = Kind::unreadable;
    std::string source; // Kind::source: the AXDescription exactly as read

    static InputSlotReading sourceText(std::string text) { return {Kind::source, std::move(text)}; }
    static InputSlotReading noSlot() { return {Kind::noSlot, {}}; }
    static InputSlotReading unreadable() { return {Kind::unreadable, {}}; }
    friend bool operator==(const InputSlotReading& a, const InputSlotReading& b) {
        return a.kind == b.kind && (a.kind != Kind::source || a.source == b.source);
    }
};
// The reading and, exactly when it is `source`, the input-slot button.
std::pair<InputSlotReading, std::optional<AXElement>> readInputSlot(const AXElement& strip,
                                                                    const AXHelpers::Runtime& ax);

// The lowercased, space-joined AXHelp, AXIdentifier, AXDescription and AXTitle that could be read.
std::string readElementHintText(const AXElement& element, const AXHelpers::Runtime& ax);

} // namespace corvane::AXLogicProElements

namespace corvane::RoutingGraph {

// The class of an output slot's description: no output, a physical output (the main stereo output
// included), bus N (with its number, at least 1) or unclassified.
struct OutputSlotClass {
    RoutingOutputClassification kind = RoutingOutputClassification::unclassified;
    std::optional<std::int64_t> bus;
};
OutputSlotClass classifyOutputSlotDescription(std::string_view description);

} // namespace corvane::RoutingGraph
