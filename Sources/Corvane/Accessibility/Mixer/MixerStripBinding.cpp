// The Mixer area lookups that choose among census candidates, the strip list, and the strip
// binding's revalidation and task-local values.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

#include <algorithm>
#include <variant>

#include <utility>

namespace corvane {

namespace AXLogicProElements {

namespace H = AXHelpers;

std::optional<std::vector<AXElement>> readChildren(const AXElement& element, const H::Runtime& ax) {
    auto children = H::readChildrenResult(element, ax);
    // Moves the list out of the local result. An element that reports nothing there becomes an
    // empty list below, while any other failure becomes nullopt, so callers can tell a childless
    // element from an unread one.
    if (children)
        return std::move(*children);
    if (children.error().source == H::AXStatusError::Source::axStatus && children.error().isNothingThere())
        return std::vector<AXElement>{};
    return std::nullopt;
}

// Pairs elements and roles by index; an element beyond the end of roles counts as unreadable. For
// three elements with roles AXLayoutItem, none and AXGroup, items holds the first element and
// unreadableRoles is 1.
LayoutItems filterLayoutItems(const std::vector<AXElement>& elements,
                              const std::vector<std::optional<std::string>>& roles) {
    LayoutItems out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& role = i < roles.size() ? roles[i] : std::nullopt;
        if (!role)
            ++out.unreadableRoles;
        else if (*role == "AXLayoutItem")
            out.items.push_back(elements[i]);
    }
    // A Mixer area whose children do not report AXLayoutItem has all of them treated as strips.
    if (out.items.empty())
        out.items = elements;
    // The unreadable count survives the fallback above, so a caller can still notice that the full
    // list was taken because roles were missing.
    return out;
}

// Reads one role per element, pushing an empty optional where none was obtained, which keeps both
// lists the same length and in step.
LayoutItems filterLayoutItems(const std::vector<AXElement>& elements, const H::Runtime& ax) {
    std::vector<std::optional<std::string>> roles;
    roles.reserve(elements.size());
    for (const auto& e : elements)
        roles.push_back(H::readStringAttribute(e, "AXRole", ax));
    return filterLayoutItems(elements, roles);
}

// Returns the error to report, or nullopt when the walk may go on, so a set value means stop.
std::optional<AcquisitionError> checkMixerWalkCancellation() {
    if (SessionPopulationObservation::isCurrentTaskCancelled())
        return AcquisitionError::cancelled;
    return std::nullopt;
}

const MixerAreaCandidate* chosenMixerAreaCandidate(const MixerCensusWalk& walk) {
    return chosenMixerAreaCandidate(walk.candidates);
}

// The role passes come first, so an AXGroup wins over an AXScrollArea with more strips. The result
// points into the given vector and is valid only while that vector lives unchanged; an empty
// vector gives nullptr.
const MixerAreaCandidate* chosenMixerAreaCandidate(const std::vector<MixerAreaCandidate>& candidates) {
    for (const auto& c : candidates)
        if (c.legacyRole == std::optional<std::string>("AXGroup"))
            return &c;
    for (const auto& c : candidates)
        if (c.legacyRole == std::optional<std::string>("AXScrollArea"))
            return &c;
    // Most strips, then most children; the first recorded among equals (a stable sort's front).
    const MixerAreaCandidate* best = nullptr;
    // Strict comparisons keep the earlier candidate on a full tie. With strips and children of
    // 8/10, 8/12 and 8/12, the second is chosen: it beats the first on children, and the third
    // does not exceed it.
    for (const auto& c : candidates)
        if (!best || c.stripCount > best->stripCount ||
            (c.stripCount == best->stripCount && c.totalChildCount > best->totalChildCount))
            best = &c;
    return best;
}

const MixerCensusWalk::CandidateChildren* recordedChildren(const MixerCensusWalk& walk,
                                                           const MixerAreaCandidate& candidate) {
    // The index is recovered from the candidate's address, so the argument must refer to an entry
    // of walk.candidates itself, as chosenMixerAreaCandidate returns, and not to a copy. Anything
    // outside that range has no recorded children.
    if (walk.candidates.empty() || &candidate < walk.candidates.data() ||
        &candidate >= walk.candidates.data() + walk.candidates.size())
        return nullptr;
    const auto index = static_cast<std::size_t>(&candidate - walk.candidates.data());
    // candidateChildren runs parallel to candidates but may be shorter; an index past its end
    // yields nullptr and the caller has to read the children itself.
    return index < walk.candidateChildren.size() ? &walk.candidateChildren[index] : nullptr;
}

// A chosen candidate settles the answer whatever the walk's flags say. Without one, a Mixer
// subtree cut short is unknown in both modes, while general incompleteness prevents the answer
// absent only in strict mode.
MixerAreaLookup chooseMixerArea(const MixerCensusWalk& walk, bool strict) {
    if (const auto* c = chosenMixerAreaCandidate(walk))
        return MixerAreaLookup::found(MixerAreaBinding{c->element, c->owners, c->path});
    if (walk.mixerSubtreeCutShort)
        return MixerAreaLookup::unknown();
    if (strict && walk.incomplete)
        return MixerAreaLookup::unknown();
    return MixerAreaLookup::absent();
}

namespace {

using Instance = MixerCensusInstance;

std::expected<MixerAreaLookup, AcquisitionError> lookup(const AXElement& root, const H::Runtime& runtime,
                                                        bool strict, const Instance& instance,
                                                        const std::optional<AcquisitionError>& before) {
    // Callers evaluate their check while building the arguments, so a stop that is already pending
    // is reported before the census reads anything.
    if (before)
        return std::unexpected(*before);
    auto walk = runMixerCensus(root, runtime, strict, instance);
    if (!walk)
        return std::unexpected(walk.error());
    return chooseMixerArea(*walk, strict);
}

// Drops the owners and path and folds an acquisition error into unknown. Reporting absent instead
// would claim that there is no Mixer when the search merely did not finish.
MixerGroupLookup elementOnly(const std::expected<MixerAreaLookup, AcquisitionError>& answer) {
    if (!answer)
        return {MixerAreaLookup::Kind::unknown, std::nullopt};
    return {answer->kind, answer->mixer()};
}

// Steps 2 to 4 of the identifier lookup with the plain census as its fallback.
MixerGroupLookup identifierLookup(const AXElement& root, const H::Runtime& runtime) {
    // Searches the tree for a group first and for a scroll area only if no group matches, the same
    // preference the census choice uses. The census runs only when both searches come back empty.
    for (const char* role : {"AXGroup", "AXScrollArea"}) {
        if (auto found =
                H::findFirstDescendant(root, H::WalkFilter{role, std::nullopt, "Mixer"}, 10, runtime))
            return {MixerAreaLookup::Kind::found, found};
    }
    return elementOnly(mixerAreaCandidates(root, runtime, false));
}

} // namespace

// The plain variant passes no prior check, so it goes straight to the walk. The variants below
// differ from it in the check made up front and in the instance kind handed to the census.
std::expected<MixerAreaLookup, AcquisitionError> mixerAreaCandidates(const AXElement& root,
                                                                     const H::Runtime& runtime, bool strict) {
    return lookup(root, runtime, strict, Instance::make(Instance::Kind::plain), std::nullopt);
}

std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesCancellable(const AXElement& root, const H::Runtime& runtime, bool strict) {
    return lookup(root, runtime, strict, Instance::make(Instance::Kind::cancellable),
                  checkMixerWalkCancellation());
}

std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesCheckingCancellation(const AXElement& root, const H::Runtime& runtime, bool strict) {
    return lookup(root, runtime, strict, Instance::make(Instance::Kind::checkingCancellation),
                  SessionPopulationObservation::checkPopulationAcquisitionCancellation());
}

std::expected<MixerAreaLookup, AcquisitionError> mixerAreaCandidatesAtCheckpoint(const AXElement& root,
                                                                                 const H::Runtime& runtime,
                                                                                 bool strict,
                                                                                 CheckpointEntry) {
    // The five entry points bind the same checkpointed reader; they differ only in who calls them.
    return lookup(root, runtime, strict, Instance::make(Instance::Kind::atCheckpoint),
                  SessionPopulationObservation::checkAcquisitionCheckpoint());
}

std::expected<MixerAreaLookup, AcquisitionError>
mixerAreaCandidatesYielding(const AXElement& root, const H::Runtime& runtime, bool strict,
                            const std::function<bool()>& stop) {
    // The checkpoint takes precedence: stop is asked only when the checkpoint passed and a
    // callback was supplied. The same callback also goes into the instance for use during the
    // walk.
    std::optional<AcquisitionError> before = SessionPopulationObservation::checkAcquisitionCheckpoint();
    if (!before && stop && stop())
        before = AcquisitionError::textEditing;
    return lookup(root, runtime, strict, Instance::make(Instance::Kind::yielding, stop), before);
}

// With structuralOnly the identifier search is skipped and the census runs strict, so an
// incomplete walk without candidates gives unknown where the other path could give absent.
MixerGroupLookup findMixerGroup(const AXElement& root, const H::Runtime& runtime, bool structuralOnly) {
    if (structuralOnly)
        return elementOnly(mixerAreaCandidates(root, runtime, true));
    return identifierLookup(root, runtime);
}

MixerGroupLookup findMainWindowMixerArea(const Runtime& runtime) {
    auto window = findMainWindow(runtime);
    // Having no main window is answered as absent, not unknown, so callers cannot tell it from a
    // window without a Mixer.
    if (!window)
        return {MixerAreaLookup::Kind::absent, std::nullopt};
    return identifierLookup(*window, runtime.ax);
}

} // namespace AXLogicProElements

namespace AXMixerStripBinding {

namespace H = AXHelpers;
namespace E = AXLogicProElements;

// Proves the binding link by link: main window, window list, document, Mixer area, then strip. The
// first link that cannot be confirmed ends it with nullopt. On success the result is the strip's
// current zero-based position, which may differ from an earlier one.
std::optional<int> Binding::revalidate(const E::Runtime& runtime) const {
    if (SessionPopulationObservation::isCurrentTaskCancelled())
        return std::nullopt;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* mainWindow = std::get_if<AXElement>(&main);
    if (!mainWindow || !(*mainWindow == window))
        return std::nullopt;
    // These runtime hooks are optional callables; invoking an empty std::function would throw, so
    // a runtime without them counts as unproved.
    if (!runtime.logicProPID || !runtime.ax.axApp)
        return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid)
        return std::nullopt;
    auto windows = H::readElementsAttributeResult(runtime.ax.axApp(*pid), "AXWindows", runtime.ax);
    if (!windows || !*windows)
        return std::nullopt;
    if (std::find((*windows)->begin(), (*windows)->end(), window) == (*windows)->end())
        return std::nullopt;
    // The same window can come to show another document, so matching the window element alone does
    // not prove the binding still applies.
    auto shown = E::documentText(E::readWindowDocument(window, runtime));
    if (!shown || *shown != document)
        return std::nullopt;

    std::optional<AXElement> area;
    std::optional<E::LayoutItems> strips;
    // The census path needs this reader. A runtime without it takes the other branch, which
    // locates the area by identifier and leaves strips unset, so the children are read further
    // down.
    if (runtime.ax.attributeValuesResult) {
        // The cancellable strict census (its check first, then the walk); the chosen area's children
        // and their roles, just read by the walk's strip count, are this proof's strip list too.
        if (E::checkMixerWalkCancellation())
            return std::nullopt;
        auto walk = E::runMixerCensus(window, runtime.ax, true,
                                      E::MixerCensusInstance::make(E::MixerCensusInstance::Kind::cancellable));
        if (!walk)
            return std::nullopt;
        // The pointer refers into walk, which is why the element is copied and the recorded
        // children are used before this block ends.
        const auto* chosen = E::chosenMixerAreaCandidate(*walk);
        if (!chosen)
            return std::nullopt;
        area = chosen->element;
        if (const auto* read = E::recordedChildren(*walk, *chosen))
            strips = E::filterLayoutItems(read->children, read->roles);
    } else {
        auto located = E::findMixerGroup(window, runtime.ax, false);
        if (located.kind != E::MixerAreaLookup::Kind::found)
            return std::nullopt;
        area = located.mixer;
    }
    // Finding some Mixer area is not enough; it has to be the very element the binding was made
    // with.
    if (!area || !(*area == mixer))
        return std::nullopt;
    // Reached without strips when the area came from findMixerGroup, or when the census kept no
    // children for the chosen candidate.
    if (!strips) {
        auto children = E::readChildren(*area, runtime.ax);
        if (!children)
            return std::nullopt;
        strips = E::filterLayoutItems(*children, runtime.ax);
    }
    // An element with an unread role may be a strip missing from items, which would shift every
    // later position, so no position is given at all.
    if (strips->unreadableRoles != 0)
        return std::nullopt;
    std::optional<int> position;
    // The scan does not stop at the first match, because a second one must be noticed. For items
    // A, B, C a binding to B gives 1; for A, B, B it gives nullopt.
    for (std::size_t i = 0; i < strips->items.size(); ++i) {
        if (!(strips->items[i] == strip))
            continue;
        if (position)
            return std::nullopt; // listed twice: not one exact strip
        position = static_cast<int>(i);
    }
    return position;
}

std::optional<int> revalidateInHeldAssociation(const Binding& binding,
                                               AccessibilityChannel::HeldSelectionAssociation& association) {
    return association.revalidateStripBinding(binding);
}

namespace {
// Per-thread slots; work moved to another thread binds them again there.
thread_local std::shared_ptr<const Binding> boundBinding;
thread_local std::shared_ptr<const HeldPair> boundPair;
} // namespace

// Returns a copy, so the caller's value stays usable after the scope that bound it has ended.
std::optional<Binding> heldBinding() {
    if (!boundBinding)
        return std::nullopt;
    return *boundBinding;
}

// The exchange installs the new value and saves the old one in a single step. Passing nullopt
// hides an outer binding for the lifetime of this scope instead of leaving it visible.
HeldBindingScope::HeldBindingScope(std::optional<Binding> binding)
    : previous_(std::exchange(boundBinding,
                              binding ? std::make_shared<const Binding>(std::move(*binding)) : nullptr)) {}

HeldBindingScope::~HeldBindingScope() {
    // Restores what was bound before. Nested scopes must therefore end in reverse order, and on
    // the thread that created them, because the slot is thread-local.
    boundBinding = std::move(previous_);
}

std::optional<HeldPair> heldSelectionPair() {
    if (!boundPair)
        return std::nullopt;
    return *boundPair;
}

// Works like HeldBindingScope but on its own slot, so a pair and a binding can be held, hidden and
// restored independently.
HeldSelectionPairScope::HeldSelectionPairScope(std::optional<HeldPair> pair)
    : previous_(
          std::exchange(boundPair, pair ? std::make_shared<const HeldPair>(std::move(*pair)) : nullptr)) {}

HeldSelectionPairScope::~HeldSelectionPairScope() {
    boundPair = std::move(previous_);
}

} // namespace AXMixerStripBinding

} // namespace corvane
