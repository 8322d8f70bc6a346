/*
 * Carries results from an arrange window down to single track headers in stages: container
 * candidates are gathered by role, rows are taken from them, and the rows then serve the ancestry,
 * disclosure and button lookups. Functions that take an element work on what the caller already
 * holds, while those that take only an index and a Runtime have to find the header themselves.
 * Result structs keep a failed read apart from an absent container, so callers should test the
 * kind before using the rows. The optional exposure pointer is shared by several stages of one
 * lookup.
 */
#pragma once
// Track-header lookups of the arrange window: the candidate containers and their rows (strict and
// tolerant), the rail, the ancestry proof with the hidden-track control, the disclosure reads, and
// the header controls and selection.
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace corvane::AXLogicProElements {

using ExposurePtr = std::shared_ptr<AXTrackBinding::Exposure>;

// Four separate buckets, one for each kind of container that may hold the headers. trackHeaderRows
// takes the same four vectors in this same order, and since they share one type, swapped arguments
// would still compile.
struct TrackHeaderCandidates {
    std::vector<AXElement> lists;
    std::vector<AXElement> scrollAreas;
    std::vector<AXElement> groups;
    std::vector<AXElement> outlinesAndTables;
};

// An engaged but empty candidate set means the search finished and found nothing, whereas a
// disengaged one means it did not finish. Test complete() rather than looking for empty buckets.
struct TrackHeaderCandidatesRead {
    std::optional<TrackHeaderCandidates> candidates;  // present: complete
    std::string stage;
    std::string status;
    bool complete() const { return candidates.has_value(); }
};

// Starts out as unavailable, so a result returned before any stage has filled it in cannot pass
// for a successful read with zero rows.
struct VerifiedTrackHeaderRead {
    enum class Kind { read, unreadable, unavailable };
    Kind kind = Kind::unavailable;
    std::vector<AXElement> rows;
    std::string stage;
    std::string status;
};

// Rows, or one of the two absent outcomes.
struct TrackHeaderRowsRead {
    // hasRows() looks at the kind and not at the vector, so kind rows with an empty vector still
    // answers true. Code that needs a first row must check the vector as well.
    enum class Kind { rows, noContainer, rowsUnreadable };
    Kind kind = Kind::noContainer;
    std::vector<AXElement> rows;
    bool hasRows() const { return kind == Kind::rows; }
};

// Being inline constexpr, the limit is one shared value across all sources that include this
// header.
inline constexpr int kTrackHeaderWalkDepth = 32;

// A chooser-shaped window title must be backed by a document.
bool passesChooserTitleGuard(const AXElement& window, const Runtime& runtime);

TrackHeaderCandidatesRead readTrackHeaderCandidates(const AXElement& root, int depth, const AXHelpers::Runtime& ax,
                                                    const ExposurePtr& exposure = nullptr);
// Returns nothing and appends to the caller's candidates, so a branch that could not be read
// leaves no trace in the result. Use readTrackHeaderCandidates where completeness matters.
void walkTrackHeaderCandidatesTolerant(const AXElement& element, int depthRemaining, const AXHelpers::Runtime& ax,
                                       const ExposurePtr& exposure, TrackHeaderCandidates& candidates);
TrackHeaderRowsRead layoutItemChildren(const AXElement& container, const AXHelpers::Runtime& ax);
std::optional<std::vector<AXElement>> descendantsToDepth(const AXElement& element, int depth,
                                                         const AXHelpers::Runtime& ax);
TrackHeaderRowsRead trackHeaderRows(const std::vector<AXElement>& lists, const std::vector<AXElement>& scrollAreas,
                                    const std::vector<AXElement>& groups,
                                    const std::vector<AXElement>& outlinesAndTables, const AXHelpers::Runtime& ax);
std::optional<AXElement> findTrackHeaderContainer(const AXElement& root, const Runtime& runtime,
                                                  const ExposurePtr& exposure = nullptr);
TrackHeaderRowsRead readTrackHeaderRowsTolerant(const AXElement& window, const Runtime& runtime,
                                                const ExposurePtr& exposure = nullptr);
VerifiedTrackHeaderRead readVerifiedTrackHeaders(const AXElement& window, const Runtime& runtime,
                                                 const ExposurePtr& exposure = nullptr);

// ---- Rail, ancestry and disclosure ----

struct HiddenTrackViewRead {
    // The element is kept beside its state so that a caller can act on the same control that was
    // read.
    AXElement control;
    bool shown = false;
};

// (has a disclosure triangle, collapsed), each on, off or unknown.
struct DisclosurePair {
    // Equality compares the optionals too: unknown equals unknown, but unknown differs from off. A
    // pair of (on, unknown) is therefore not equal to (on, off).
    std::optional<bool> hasDisclosure;
    std::optional<bool> collapsed;
    bool operator==(const DisclosurePair&) const = default;
};
using DisclosureObserver =
    std::function<void(const std::vector<AXElement>& children, const std::optional<AXElement>& triangle)>;

std::optional<AXElement> findTrackHeaderRail(const Runtime& runtime);
std::vector<AXElement> layoutItemsOfContainer(const Runtime& runtime);
std::optional<AXElement> layoutItemAtIndex(int index, const Runtime& runtime);
// An empty result is not the same as a control that was read with shown false; only an engaged one
// says anything about hidden tracks.
std::optional<HiddenTrackViewRead> verifyTrackHeaderAncestry(const std::vector<AXElement>& headers,
                                                             const AXElement& window, const Runtime& runtime,
                                                             const ExposurePtr& exposure = nullptr);
DisclosurePair readDisclosureExpanded(const AXElement& header, const AXHelpers::Runtime& ax,
                                      const DisclosureObserver& observer = {});
std::optional<int> readDisclosureTriangleValue(const AXElement& header, const AXElement& expectedDisclosure,
                                               const Runtime& runtime);

// ---- Header controls ----

SemanticSelector headerButtonSelector(const std::vector<std::string>& labelForms);
std::vector<AXElement> resolveHeaderButtonSelector(const std::vector<AXElement>& candidates,
                                                   const std::vector<std::string>& labelForms,
                                                   const AXHelpers::Runtime& ax);
std::optional<AXElement> findHeaderButton(const AXElement& header, const std::vector<std::string>& labelForms,
                                          const std::string& buttonTitle, const AXHelpers::Runtime& ax,
                                          const ExposurePtr& exposure = nullptr);
std::optional<AXElement> findTrackMuteButton(int index, const Runtime& runtime);
std::optional<AXElement> findTrackSoloButton(int index, const Runtime& runtime);
std::optional<AXElement> findTrackArmButton(int index, const Runtime& runtime);
// Both callbacks default to empty std::function objects, which throw std::bad_function_call when
// invoked, so they have to be tested before each call.
bool selectTrackHeaderAtIndex(int index, const Runtime& runtime, const std::optional<AXElement>& expectedHeader = {},
                              const std::function<bool()>& mayContinue = {},
                              const std::function<void()>& beforeWrite = {});
std::optional<AXElement> findHorizontalZoomSlider(const Runtime& runtime);
std::optional<AXElement> findTextFieldOrStaticText(const AXElement& element, const Runtime& runtime);

}  // namespace corvane::AXLogicProElements
