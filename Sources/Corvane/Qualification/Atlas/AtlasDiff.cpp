/*
 * Compares recorded baseline snapshots with current ones and turns the differences into a verdict
 * on reuse. For each pair, diff takes two measures through pairDrifts: the best confidence a
 * selector reaches anywhere in the document, and the share of rows in one container where it finds
 * a control. Confidence sets the drift status first, and a fall in coverage can then only worsen
 * it. Selectors that no pair could measure are gathered separately, because they block reuse even
 * when the drifts look good. Flattened candidates point into the snapshot, so the document must
 * outlive them.
 */
#include "Corvane/Qualification/Atlas/AtlasDiff.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

#include <algorithm>
#include <iterator>

namespace corvane::AtlasQualification {

namespace {

using AXSnapshot::Node;
using Mode = AXLocalePolicy::MatchMode;

// Follows child indexes down from the root; an empty path gives the root itself. An index past the
// last child gives null, so a path found in one tree can be tried on another.
const Node* nodeAt(const Node& root, const IndexPath& path) {
    const Node* node = &root;
    for (auto index : path) {
        if (index >= node->children.size()) return nullptr;
        node = &node->children[index];
    }
    return node;
}

// At least two children must share one role, so a list of rows qualifies, while a lone child or a
// mix of roles does not. What lies deeper in the children is not looked at.
bool isContainer(const Node& node) {
    if (node.children.size() < 2) return false;
    for (const auto& child : node.children)
        if (child.role != node.children.front().role) return false;
    return true;
}

// A row counts once, whatever the depth or number of its matching controls: 3 matching rows of 4
// give 0.75.
double coverage(const Node& container, const SemanticSelector& selector) {
    // Without this, 0 divided by 0 would give not-a-number, and every later less-than test against
    // it would be false.
    if (container.children.empty()) return 0;
    std::size_t found = 0;
    for (const auto& row : container.children)
        if (rowMatches(selector, row)) ++found;
    return static_cast<double>(found) / static_cast<double>(container.children.size());
}

void flattenInto(const Node& node, const std::vector<std::string>& ancestors, std::vector<FlatCandidate>& out) {
    ResolvableCandidate candidate;
    candidate.axIdentifier = node.identifier;
    candidate.role = node.role;
    candidate.subrole = node.subrole;
    candidate.ancestors = ancestors;
    if (node.description) candidate.attributes["AXDescription"] = *node.description;
    if (node.help) candidate.attributes["AXHelp"] = *node.help;
    candidate.valueSignature = node.valueRange;
    // The node goes in before its descendants, so position 0 is the node the walk started from;
    // rootIsSelectedScope depends on that. The pointer refers to the caller's tree, not to a copy.
    out.push_back(FlatCandidate{std::move(candidate), &node});
    // This node's role goes in front to keep the nearest ancestor first: under a root with role A
    // and its child B, a child of B gets B, A.
    std::vector<std::string> childAncestors;
    childAncestors.reserve(ancestors.size() + 1);
    childAncestors.push_back(node.role);
    childAncestors.insert(childAncestors.end(), ancestors.begin(), ancestors.end());
    for (const auto& child : node.children) flattenInto(child, childAncestors, out);
}

struct Best {
    IndexPath path;
    std::size_t count = 0;
    double ratio = 0;
};

// Visits the whole tree and keeps the leader in best. Because a row counts once, an outer
// container with the entire track list inside one child scores 1 for it, while the list itself
// scores once per matching track and wins.
void searchContainers(const Node& node, const SemanticSelector& selector, IndexPath& path, std::optional<Best>& best) {
    if (isContainer(node)) {
        std::size_t count = 0;
        for (const auto& row : node.children)
            if (rowMatches(selector, row)) ++count;
        // A container without a match is never a candidate, so the search can end with no result,
        // and a container it does find has a coverage above 0.
        if (count > 0) {
            // For example, 8 matches in 8 rows give 1 and 8 in 10 give 0.8; the counts tie, so the
            // container with 10 rows leads.
            double ratio = static_cast<double>(count) / static_cast<double>(node.children.size());
            // More matching rows win; with equal counts the container with more rows (the lower
            // ratio); with both equal the first found stays.
            if (!best || count > best->count || (count == best->count && best->ratio > ratio))
                best = Best{path, count, ratio};
        }
    }
    // The search goes on below a container, since a better one may be nested in it. The shared
    // path grows before each call and shrinks after it, so siblings start from the same prefix;
    // best holds its own copy.
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        path.push_back(i);
        searchContainers(node.children[i], selector, path, best);
        path.pop_back();
    }
}

bool namesControlBar(const std::string& scope) {
    return AXLocalePolicy::controlBarGroupLabel().matches(scope, Mode::exactStrict);
}
bool namesTrackHeaderRail(const std::string& scope) {
    return AXLocalePolicy::trackHeaderRailLabel().matches(scope, Mode::exactStrict);
}

// Whatever is not the control bar or Play counts as a track-header selector, so a selector added
// to the atlas joins that group unless it is named here.
bool isTrackHeaderSelector(SelectorID id) { return id != SelectorID::controlBar && id != SelectorID::transportPlayButton; }

// Locates each container in the baseline only and reads the same path in the current tree, so both
// coverages describe one place. Searching the current tree afresh could settle on a different
// container and hide a loss.
std::vector<SelectorDrift> pairDrifts(const Pair& pair) {
    std::map<SelectorID, double> baselineCoverage, currentCoverage;
    for (const auto& selector : atlasSelectors()) {
        auto path = findRowContainer(pair.baseline.root, selector);
        // A selector without a container gets no entry in either map, and applyCoverageLoss then
        // leaves its drift as the confidences set it.
        if (!path) continue;
        auto baselineRoles = rowRolePath(pair.baseline.root, *path);
        if (!baselineRoles) continue;
        baselineCoverage[selector.id] = coverage(*nodeAt(pair.baseline.root, *path), selector);
        auto currentRoles = rowRolePath(pair.current.root, *path);
        // Coverage stays 0 unless the roles along the path are the same in both trees. If a fully
        // matching row list gets wrapped in one extra group, the old path ends at that group,
        // which has a single child, and coverage falls from 1 to 0. Equal role paths also
        // guarantee that nodeAt does not return null here.
        double current = 0;
        if (currentRoles && *currentRoles == *baselineRoles) current = coverage(*nodeAt(pair.current.root, *path), selector);
        currentCoverage[selector.id] = current;
    }
    auto drifts = SelectorDrift::computeAll(bestConfidences(pair.baseline), bestConfidences(pair.current), {});
    return applyCoverageLoss(std::move(drifts), baselineCoverage, currentCoverage);
}

// Takes the items by value, so sorting leaves the caller's list alone. Pass false for sort where
// the order carries meaning.
std::string joined(std::vector<std::string> items, const std::string& separator, bool sort = true) {
    if (sort) std::sort(items.begin(), items.end());
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

} // namespace

Outcome Outcome::noBaselines(std::string reason) {
    Outcome o;
    o.kind = Kind::noBaselines;
    o.reason = std::move(reason);
    return o;
}

Outcome Outcome::notArmed() { return Outcome{}; }

Outcome Outcome::diffed(QualificationReuse verdict, std::vector<SelectorDrift> drifts, std::set<SelectorID> unmeasured,
                        std::vector<std::string> dropped) {
    Outcome o;
    o.kind = Kind::diffed;
    o.verdict = verdict;
    o.drifts = std::move(drifts);
    o.unmeasured = std::move(unmeasured);
    o.dropped = std::move(dropped);
    return o;
}

// Only the fields that the shared kind uses are compared, so a leftover reason does not make two
// diffed outcomes differ.
bool operator==(const Outcome& a, const Outcome& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Outcome::Kind::noBaselines: return a.reason == b.reason;
    case Outcome::Kind::notArmed: return true;
    case Outcome::Kind::diffed: break;
    }
    return a.verdict == b.verdict && a.drifts == b.drifts && a.unmeasured == b.unmeasured && a.dropped == b.dropped;
}

// The list is built on the first call and shared afterwards, so the returned reference stays valid
// while the program runs normally.
const std::vector<SemanticSelector>& atlasSelectors() {
    static const std::vector<SemanticSelector> selectors{
        SemanticSelector::trackHeaderPanControl(),
        SemanticSelector::trackHeaderVolumeFader(),
        SemanticSelector::controlBar(),
        SemanticSelector::transportPlayButton(),
        SemanticSelector::trackHeaderToggle(AXLocalePolicy::trackMuteButtonLabel().allLabels()),
        SemanticSelector::trackHeaderToggle(AXLocalePolicy::trackSoloButtonLabel().allLabels()),
        SemanticSelector::trackHeaderToggle(AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels()),
    };
    return selectors;
}

// A scope that is none of the three yields an empty list. Its document then gets no confidences,
// and ComparisonEvidence::outcome refuses the pair.
std::vector<SemanticSelector> selectorsForScope(const AXSnapshot::Document& document) {
    const auto& all = atlasSelectors();
    if (document.scope == "window") return all;
    std::vector<SemanticSelector> out;
    if (namesControlBar(document.scope)) {
        for (const auto& s : all)
            if (!isTrackHeaderSelector(s.id)) out.push_back(s);
    } else if (namesTrackHeaderRail(document.scope)) {
        for (const auto& s : all)
            if (isTrackHeaderSelector(s.id)) out.push_back(s);
    }
    return out;
}

std::vector<FlatCandidate> flattenCandidates(const AXSnapshot::Node& node, const std::vector<std::string>& ancestors) {
    std::vector<FlatCandidate> out;
    flattenInto(node, ancestors, out);
    return out;
}

std::optional<IndexPath> findRowContainer(const AXSnapshot::Node& root, const SemanticSelector& selector) {
    std::optional<Best> best;
    IndexPath path;
    searchContainers(root, selector, path, best);
    if (!best) return std::nullopt;
    return best->path;
}

// Flattening starts with no ancestors, so the row is judged on its own content and a selector sees
// no roles from above it. The row node itself can be the match.
bool rowMatches(const SemanticSelector& selector, const AXSnapshot::Node& row) {
    for (const auto& flat : flattenCandidates(row, {}))
        if (selector.confidence(flat.candidate) >= rowMatchConfidence) return true;
    return false;
}

// A path of two indexes gives four roles: the root, two steps and the rows. An empty path on a
// root container gives two.
std::optional<std::vector<std::string>> rowRolePath(const AXSnapshot::Node& root, const IndexPath& path) {
    std::vector<std::string> roles{root.role};
    const Node* node = &root;
    for (auto index : path) {
        if (index >= node->children.size()) return std::nullopt;
        node = &node->children[index];
        roles.push_back(node->role);
    }
    if (!isContainer(*node)) return std::nullopt;
    roles.push_back(node->children.front().role);
    return roles;
}

std::map<SelectorID, double> bestConfidences(const AXSnapshot::Document& document) {
    std::map<SelectorID, double> out;
    auto candidates = flattenCandidates(document.root, {});
    for (const auto& selector : selectorsForScope(document)) {
        double best = 0;
        for (const auto& flat : candidates) best = std::max(best, selector.confidence(flat.candidate));
        // A score of 0 must stay absent: SelectorDrift::compute reads an absent entry as a missing
        // or new control, but would compare a stored 0 as an ordinary number.
        if (best > 0) out[selector.id] = best;
    }
    return out;
}

std::set<SelectorID> unmeasuredSelectors(const AXSnapshot::Document& baseline, const AXSnapshot::Document& current) {
    auto before = bestConfidences(baseline);
    auto now = bestConfidences(current);
    std::set<SelectorID> out;
    for (const auto& selector : atlasSelectors()) {
        bool scored = before.contains(selector.id) || now.contains(selector.id);
        // Track-header selectors also need a row container in the baseline, as coverage has no
        // starting point without one. A selector scored only in the baseline still counts as
        // scored; its loss shows up as a missing drift instead.
        bool measured = scored && (!isTrackHeaderSelector(selector.id) ||
                                   findRowContainer(baseline.root, selector).has_value());
        if (!measured) out.insert(selector.id);
    }
    return out;
}

std::vector<SelectorDrift> applyCoverageLoss(std::vector<SelectorDrift> drifts,
                                             const std::map<SelectorID, double>& baselineCoverage,
                                             const std::map<SelectorID, double>& currentCoverage) {
    for (auto& drift : drifts) {
        auto before = baselineCoverage.find(drift.selectorID);
        auto now = currentCoverage.find(drift.selectorID);
        if (before == baselineCoverage.end() || now == currentCoverage.end()) continue;
        // Losing one of 8 matching rows takes coverage from 1 to 0.875, well past the tolerance of
        // 0.001, while a tiny rounding difference is ignored. A rise is not a loss.
        bool lost = now->second < before->second - coverageLossTolerance;
        // A missing status is kept, since changed would hide that the control was not found at
        // all.
        if (lost && (drift.status == SelectorDriftStatus::stable || drift.status == SelectorDriftStatus::minorDrift))
            drift.status = SelectorDriftStatus::changed;
    }
    return drifts;
}

QualificationReuse reuseVerdict(const std::vector<SelectorDrift>& drifts, const std::set<SelectorID>& unmeasured) {
    return QualificationReuseRules::verdict(drifts, unmeasured);
}

std::string describeDrift(const SelectorDrift& drift) {
    std::vector<std::string> operations;
    for (auto id : drift.affectedOperations) operations.emplace_back(rawValue(id));
    return rawValue(drift.selectorID) + "=" + std::string(rawValue(drift.status)) + " (" +
           joined(operations, ",", false) + ")";
}

Outcome diff(bool armed, const std::vector<Pair>& pairs, const std::vector<std::string>& dropped) {
    if (!armed) return Outcome::notArmed();
    if (pairs.empty()) return Outcome::noBaselines(noBaselinesReason);
    std::vector<SelectorDrift> drifts;
    for (const auto& pair : pairs) {
        auto more = pairDrifts(pair);
        drifts.insert(drifts.end(), more.begin(), more.end());
    }
    // The optional tells the first pair from an empty result. Starting with an empty set instead
    // would make every intersection empty and report nothing as unmeasured.
    std::optional<std::set<SelectorID>> unmeasured;
    for (const auto& pair : pairs) {
        auto set = unmeasuredSelectors(pair.baseline, pair.current);
        if (!unmeasured) {
            unmeasured = std::move(set);
            continue;
        }
        // One pair that measures a selector is enough. A rail pair leaves control bar and Play
        // unmeasured and a control-bar pair leaves the other five, so together they can leave
        // none.
        std::set<SelectorID> both;
        std::set_intersection(unmeasured->begin(), unmeasured->end(), set.begin(), set.end(),
                              std::inserter(both, both.begin()));
        unmeasured = std::move(both);
    }
    // A dropped baseline refuses reuse whatever the remaining drifts say. The verdict has to be
    // computed before the next statement moves the drifts and the set away.
    auto verdict = dropped.empty() ? reuseVerdict(drifts, *unmeasured) : QualificationReuse::failClosedMutation;
    return Outcome::diffed(verdict, std::move(drifts), std::move(*unmeasured), dropped);
}

std::string verdictText(QualificationReuse verdict, const std::vector<SelectorDrift>& drifts,
                        const std::set<SelectorID>& unmeasured, const std::vector<std::string>& dropped) {
    std::vector<std::string> lines{"atlas diff verdict " + std::string(caseName(verdict))};
    std::vector<std::string> moved;
    for (const auto& drift : drifts)
        if (drift.status != SelectorDriftStatus::stable) moved.push_back(describeDrift(drift));
    if (!moved.empty()) lines.push_back("drifted: " + joined(moved, "; "));
    if (!unmeasured.empty()) {
        std::vector<std::string> names;
        for (auto id : unmeasured) names.push_back(rawValue(id));
        lines.push_back("unmeasured: " + joined(names, ", "));
    }
    if (!dropped.empty()) lines.push_back("baselines that could not be read or resolved: " + joined(dropped, ", "));
    if (drifts.empty() && unmeasured.empty() && dropped.empty()) lines.push_back("nothing was compared");
    // The parts keep their fixed order, verdict first; only the entries inside each part are
    // sorted.
    return joined(lines, " \u2014 ", false);
}

} // namespace corvane::AtlasQualification
