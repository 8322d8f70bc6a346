#pragma once

// The selector-atlas diff: whether the semantic selectors that operations rely on still find their
// controls in a live capture with the confidence, and in as many track rows, as in the recorded
// baseline. A pure computation over the two snapshot documents of each pair.

#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"
#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"
#include "Corvane/Qualification/Atlas/SelectorDrift.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::AtlasQualification {

inline constexpr const char* noBaselinesReason =
    "no atlas baseline was captured, so the diff had nothing to compare \u2014 an armed run with nothing to "
    "measure refuses rather than reporting clean";

/// A refusal when nothing was compared, the caller not asking for the atlas, or a reuse verdict with
/// the drift of each measured selector.
struct Outcome {
    enum class Kind { noBaselines, diffed, notArmed };
    Kind kind = Kind::notArmed;
    std::string reason;                              // noBaselines
    QualificationReuse verdict = QualificationReuse::failClosedMutation; // diffed
    std::vector<SelectorDrift> drifts;               // diffed
    std::set<SelectorID> unmeasured;                 // diffed
    std::vector<std::string> dropped;                // diffed

    static Outcome noBaselines(std::string reason);
    static Outcome notArmed();
    static Outcome diffed(QualificationReuse verdict, std::vector<SelectorDrift> drifts, std::set<SelectorID> unmeasured,
                          std::vector<std::string> dropped);
    /// The same case with equal payloads.
    friend bool operator==(const Outcome& a, const Outcome& b);
};

/// A row finds a control at this confidence.
inline constexpr double rowMatchConfidence = 0.6;
/// A fall of coverage beyond this counts as a change.
inline constexpr double coverageLossTolerance = 0.001;

/// The seven selectors the atlas measures, always in this order: pan, volume, control bar, Play, mute,
/// solo, record enable.
const std::vector<SemanticSelector>& atlasSelectors();
/// All seven for "window", control bar and Play for the control bar, the other five for the rail.
std::vector<SemanticSelector> selectorsForScope(const AXSnapshot::Document& document);

using IndexPath = std::vector<std::size_t>;

struct FlatCandidate {
    ResolvableCandidate candidate;
    const AXSnapshot::Node* node = nullptr;
};
/// The node and its descendants in pre-order, each with the roles of its ancestors nearest first.
std::vector<FlatCandidate> flattenCandidates(const AXSnapshot::Node& node, const std::vector<std::string>& ancestors);

/// The homogeneous node whose children most often hold a control the selector finds.
std::optional<IndexPath> findRowContainer(const AXSnapshot::Node& root, const SemanticSelector& selector);
bool rowMatches(const SemanticSelector& selector, const AXSnapshot::Node& row);
/// The roles from the root down the path, then the rows' common role; nothing when the path leaves
/// the tree or does not end at a container.
std::optional<std::vector<std::string>> rowRolePath(const AXSnapshot::Node& root, const IndexPath& path);
/// Per selector of the scope, its highest confidence over the whole document, when above 0.
std::map<SelectorID, double> bestConfidences(const AXSnapshot::Document& document);
std::set<SelectorID> unmeasuredSelectors(const AXSnapshot::Document& baseline, const AXSnapshot::Document& current);
std::vector<SelectorDrift> applyCoverageLoss(std::vector<SelectorDrift> drifts,
                                             const std::map<SelectorID, double>& baselineCoverage,
                                             const std::map<SelectorID, double>& currentCoverage);
QualificationReuse reuseVerdict(const std::vector<SelectorDrift>& drifts, const std::set<SelectorID>& unmeasured);
/// "trackHeaderArmToggle=changed (tracks.arm,tracks.arm_only)".
std::string describeDrift(const SelectorDrift& drift);

Outcome diff(bool armed, const std::vector<Pair>& pairs, const std::vector<std::string>& dropped);
/// The one-line rendering of a diffed outcome; every list sorted, so it is the same in any process.
std::string verdictText(QualificationReuse verdict, const std::vector<SelectorDrift>& drifts,
                        const std::set<SelectorID>& unmeasured, const std::vector<std::string>& dropped);

} // namespace corvane::AtlasQualification
