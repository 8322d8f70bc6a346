// The selector-atlas diff on hand-built snapshot documents: which selectors a scope measures, the row
// containers and their coverage, the drift records of each pair, the unmeasured selectors, the verdict
// and its one-line text.

#include "AtlasSamples.hpp"
#include "Corvane/Qualification/Atlas/AtlasDiff.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace AtlasQualification;
using Status = SelectorDriftStatus;
using R = QualificationReuse;

// Compares hand-built trees, with no application or baseline file involved, and follows the result
// from single selectors up to the verdict and its text. The early tests check the parts: which
// selectors a scope has, how a tree is flattened and where its rows are found. The middle ones
// pass document pairs to the diff, usually with one side altered, and pick out the drift record
// that should react. The last ones look at what stayed unmeasured and at the wording. The small
// lookup functions here keep those expectations in terms of selector ids.
std::vector<SelectorID> ids(const std::vector<SemanticSelector>& selectors) {
    std::vector<SelectorID> out;
    for (const auto& s : selectors) out.push_back(s.id);
    return out;
}

// Returns a reference into the atlas list and not a copy, so it is good for as long as that list
// lives. An id without an entry throws, which ends the test with a clear cause.
const SemanticSelector& selector(SelectorID id) {
    for (const auto& s : atlasSelectors())
        if (s.id == id) return s;
    throw std::logic_error("not an atlas selector");
}

// The pointer leads into the outcome's own drift list, so the outcome must be kept in a variable
// while it is used. Null means that the selector has no record.
const SelectorDrift* driftOf(const Outcome& outcome, SelectorID id) {
    for (const auto& d : outcome.drifts)
        if (d.selectorID == id) return &d;
    return nullptr;
}

TEST(AtlasDiff, SelectorsOfEachScope) {
    using S = SelectorID;
    // The order is part of the expectation, because the lists are compared as vectors.
    EXPECT_EQ(ids(atlasSelectors()),
              (std::vector<S>{S::trackHeaderPanControl, S::trackHeaderVolumeFader, S::controlBar, S::transportPlayButton,
                              S::trackHeaderMuteToggle, S::trackHeaderSoloToggle, S::trackHeaderArmToggle}));
    struct Case {
        std::string scope;
        std::vector<S> selectors;
    };
    // The window covers all seven selectors, which the two narrower scopes split into 2 and 5. The
    // control bar is accepted in two spellings, whereas an unknown scope gives an empty list and
    // no error.
    const std::vector<Case> cases = {
        {"window", ids(atlasSelectors())},
        {"control bar", {S::controlBar, S::transportPlayButton}},
        {"Control Bar", {S::controlBar, S::transportPlayButton}},
        {"Track Headers", {S::trackHeaderPanControl, S::trackHeaderVolumeFader, S::trackHeaderMuteToggle,
                           S::trackHeaderSoloToggle, S::trackHeaderArmToggle}},
        {" Track Headers", {}}, // matched untrimmed
        {"Window", {}},
        {"Mixer", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(selectorsForScope(atlasDocument(c.scope, atlasNode("AXGroup")))), c.selectors) << c.scope;
}

TEST(AtlasDiff, FlatteningKeepsPreOrderAndNearestAncestorsFirst) {
    // The tree has four nodes: a group that holds a layout item and a slider, with the check box
    // inside the layout item. Pre-order therefore gives group, layout item, check box, slider.
    auto mute = atlasNode("AXCheckBox", "Mute");
    mute.help = "Mutes the track";
    mute.identifier = "mute-1";
    auto root = atlasNode("AXGroup", "Track Headers", {atlasNode("AXLayoutItem", std::nullopt, {mute}), atlasNode("AXSlider")});
    // The second argument names what lies above the root. It ends up last in each ancestor list,
    // after the nearer roles.
    auto flat = flattenCandidates(root, {"AXWindow"});
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_EQ(flat[0].candidate.ancestors, std::vector<std::string>{"AXWindow"});
    EXPECT_EQ(flat[1].candidate.role, "AXLayoutItem");
    // A node without description or help gets an empty map, with no empty strings standing in for
    // the absent values.
    EXPECT_TRUE(flat[1].candidate.attributes.empty());
    EXPECT_EQ(flat[2].candidate.ancestors, (std::vector<std::string>{"AXLayoutItem", "AXGroup", "AXWindow"}));
    EXPECT_EQ(flat[2].candidate.attributes,
              (std::map<std::string, std::string>{{"AXDescription", "Mute"}, {"AXHelp", "Mutes the track"}}));
    // The identifier travels in a field of its own and does not appear among the attributes
    // compared above.
    EXPECT_EQ(flat[2].candidate.axIdentifier, "mute-1");
    EXPECT_FALSE(flat[2].candidate.title.has_value());
    // The entry points at the node inside root, not at a copy, so root must outlive the flattened
    // list and stay unchanged meanwhile.
    EXPECT_EQ(flat[2].node, &root.children[0].children[0]);
    EXPECT_EQ(flat[3].candidate.role, "AXSlider");
    EXPECT_EQ(flat[3].candidate.ancestors, (std::vector<std::string>{"AXGroup", "AXWindow"}));
}

TEST(AtlasDiff, RowContainersAndRolePaths) {
    const auto& mute = selector(SelectorID::trackHeaderMuteToggle);
    // Two homogeneous groups with three muting rows each: the one of six rows wins over the one of four.
    auto four = railRoot(4, 1, {"mute"});
    // The number of rows with a mute box ties: 4 - 1 = 3 in the first group and 6 - 3 = 3 here.
    // Only the total number of rows can then decide.
    auto six = railRoot(6, 3, {"mute"});
    auto root = atlasNode("AXGroup", "Tracks", {four, six});
    // A path is a list of child indices from the root, so {1} is the second group.
    EXPECT_EQ(findRowContainer(root, mute), (IndexPath{1}));
    // The role path runs from the root through the container and ends with the role its rows
    // share.
    EXPECT_EQ(rowRolePath(root, {1}), (std::vector<std::string>{"AXGroup", "AXGroup", "AXLayoutItem"}));
    EXPECT_FALSE(rowRolePath(root, {2}).has_value());    // leaves the tree
    EXPECT_FALSE(rowRolePath(root, {1, 0}).has_value()); // a row, not a container
    // An empty path is a valid answer and names the root itself. No container at all is an empty
    // optional, as the next checks show.
    EXPECT_EQ(findRowContainer(railRoot(3), mute), IndexPath{});
    // Rows without any mute box: no container.
    EXPECT_FALSE(findRowContainer(railRoot(3, 3, {"mute"}), mute).has_value());
    EXPECT_TRUE(rowMatches(mute, headerRow()));
    // The names handed to the builder are the controls left out of the row, so this row has no
    // mute box to match.
    EXPECT_FALSE(rowMatches(mute, headerRow({"mute"})));
    // A single row is no container.
    EXPECT_FALSE(findRowContainer(atlasNode("AXGroup", "Track Headers", {headerRow()}), mute).has_value());
}

TEST(AtlasDiff, RefusalsAndNotArmed) {
    // Without arming, two complete pairs are ignored and the outcome does not depend on them.
    EXPECT_EQ(diff(false, {railPair(), barPair()}, {}), Outcome::notArmed());
    // A file was there but gave no pair. With nothing to compare the diff refuses, and the refusal
    // does not carry the dropped name along.
    auto refused = diff(true, {}, {"rail.json"});
    EXPECT_EQ(refused, Outcome::noBaselines(noBaselinesReason));
    EXPECT_TRUE(refused.dropped.empty());
    EXPECT_EQ(refused.reason,
              "no atlas baseline was captured, so the diff had nothing to compare \u2014 an armed run with nothing to "
              "measure refuses rather than reporting clean");
}

TEST(AtlasDiff, UnchangedInterfaceReusesInFull) {
    auto outcome = diff(true, {railPair(), barPair()}, {});
    ASSERT_EQ(outcome.kind, Outcome::Kind::diffed);
    EXPECT_EQ(outcome.verdict, R::reuseFull);
    EXPECT_TRUE(outcome.unmeasured.empty());
    // Stable selectors get a record as well: five from the rail and two from the control bar.
    EXPECT_EQ(outcome.drifts.size(), 7u);
    for (const auto& d : outcome.drifts) {
        EXPECT_EQ(d.status, Status::stable) << rawValue(d.selectorID);
        EXPECT_GE(d.currentConfidence, 0.8) << rawValue(d.selectorID);
    }
    EXPECT_EQ(verdictText(outcome.verdict, outcome.drifts, outcome.unmeasured, outcome.dropped),
              "atlas diff verdict reuseFull");

    // The same with a dropped baseline fails closed and says so last.
    auto dropped = diff(true, {railPair(), barPair()}, {"broken.json"});
    // The pairs are the same as before and all stable, so the one dropped name alone changes the
    // verdict.
    EXPECT_EQ(dropped.verdict, R::failClosedMutation);
    EXPECT_EQ(dropped.dropped, std::vector<std::string>{"broken.json"});
    EXPECT_EQ(verdictText(dropped.verdict, dropped.drifts, dropped.unmeasured, dropped.dropped),
              "atlas diff verdict failClosedMutation \u2014 baselines that could not be read or resolved: broken.json");
}

TEST(AtlasDiff, CoverageLossChangesAStableSelector) {
    // Ten rows, each with a mute box, against seven of ten: the best confidence stays, the coverage falls.
    auto pair = atlasPair(atlasDocument("Track Headers", railRoot(10)),
                          atlasDocument("Track Headers", railRoot(10, 3, {"mute"})));
    auto outcome = diff(true, {pair, barPair()}, {});
    const auto* mute = driftOf(outcome, SelectorID::trackHeaderMuteToggle);
    ASSERT_NE(mute, nullptr);
    // The rows that still have a mute box match as well as before, so confidence cannot show the
    // loss. Coverage falls from 10/10 to 7/10, and that alone turns the status to changed.
    EXPECT_EQ(mute->previousConfidence, mute->currentConfidence);
    EXPECT_EQ(mute->status, Status::changed);
    // Coverage is kept for each selector separately: the rows lost only their mute box, so solo is
    // untouched.
    EXPECT_EQ(driftOf(outcome, SelectorID::trackHeaderSoloToggle)->status, Status::stable);
    EXPECT_EQ(outcome.verdict, R::failClosedMutation);

    // Rows of another role at the baseline's container path: no coverage there at all.
    auto other = railRoot(4);
    // The rows keep their place and content and only their role differs. The baseline's role path
    // then no longer fits, which affects each of the three toggles.
    for (auto& row : other.children) row.role = "AXRow";
    auto moved = diff(true, {railPair(other), barPair()}, {});
    for (auto id : {SelectorID::trackHeaderMuteToggle, SelectorID::trackHeaderSoloToggle, SelectorID::trackHeaderArmToggle})
        EXPECT_EQ(driftOf(moved, id)->status, Status::changed) << rawValue(id);

    // One row of four without its mute box changes mute alone.
    auto one = diff(true, {railPair(railRoot(4, 1, {"mute"})), barPair()}, {});
    // Coverage goes from 4/4 to 3/4 for mute, while the fader is still found in each row.
    EXPECT_EQ(driftOf(one, SelectorID::trackHeaderMuteToggle)->status, Status::changed);
    EXPECT_EQ(driftOf(one, SelectorID::trackHeaderVolumeFader)->status, Status::stable);
}

TEST(AtlasDiff, CoverageLossLeavesChangedAndMissingAlone) {
    SelectorDrift missing;
    missing.selectorID = SelectorID::trackHeaderMuteToggle;
    missing.status = Status::missing;
    SelectorDrift minor = missing;
    minor.selectorID = SelectorID::trackHeaderSoloToggle;
    minor.status = Status::minorDrift;
    SelectorDrift kept = missing;
    kept.selectorID = SelectorID::trackHeaderArmToggle;
    kept.status = Status::stable;
    // The two maps are coverage before and after. The drifts are passed in directly, so the rule
    // is tested apart from any tree.
    auto out = applyCoverageLoss({missing, minor, kept},
                                 {{SelectorID::trackHeaderMuteToggle, 1.0}, {SelectorID::trackHeaderSoloToggle, 1.0},
                                  {SelectorID::trackHeaderArmToggle, 1.0}},
                                 {{SelectorID::trackHeaderMuteToggle, 0.5}, {SelectorID::trackHeaderSoloToggle, 0.5},
                                  {SelectorID::trackHeaderArmToggle, 0.9995}});
    // Missing is already the stronger finding, so a fall from 1.0 to 0.5 does not replace it,
    // whereas the same fall raises a minor drift to changed.
    EXPECT_EQ(out[0].status, Status::missing);
    EXPECT_EQ(out[1].status, Status::changed);
    // A loss of 0.0005 is within the tolerance and leaves the selector stable.
    EXPECT_EQ(out[2].status, Status::stable);
}

TEST(AtlasDiff, ADescribedOtherwisePlayButtonDrifts) {
    auto outcome = diff(true, {railPair(), barPair(controlBarRoot("Start"))}, {});
    const auto* play = driftOf(outcome, SelectorID::transportPlayButton);
    ASSERT_NE(play, nullptr);
    // The test fixes only that the new description is noticed and rules out full reuse. Which
    // degree of drift it gets is left open.
    EXPECT_NE(play->status, Status::stable);
    EXPECT_NE(outcome.verdict, R::reuseFull);
}

TEST(AtlasDiff, UnmeasuredSelectorsAreThoseNoPairMeasured) {
    using S = SelectorID;
    auto barOnly = diff(true, {barPair()}, {});
    EXPECT_EQ(barOnly.unmeasured, (std::set<S>{S::trackHeaderPanControl, S::trackHeaderVolumeFader, S::trackHeaderMuteToggle,
                                               S::trackHeaderSoloToggle, S::trackHeaderArmToggle}));
    // A selector that no pair measured is not taken as unchanged: a control bar pair without
    // changes still fails closed when the rail is absent.
    EXPECT_EQ(barOnly.verdict, R::failClosedMutation);
    auto railOnly = diff(true, {railPair()}, {});
    EXPECT_EQ(railOnly.unmeasured, (std::set<S>{S::controlBar, S::transportPlayButton}));
    // A rail whose rows no selector finds leaves the five unmeasured, even where a slider scores.
    auto flat = atlasNode("AXGroup", "Track Headers", {atlasNode("AXCheckBox", "Mute")});
    // Both sides are the same document, so nothing has drifted. The check box sits directly in the
    // group and not in a row, and without rows a mute toggle counts as unmeasured.
    auto unmeasured = unmeasuredSelectors(atlasDocument("Track Headers", flat), atlasDocument("Track Headers", flat));
    EXPECT_TRUE(unmeasured.contains(S::trackHeaderMuteToggle));
    // The control bar is listed for another reason: it is not among the selectors of this scope.
    EXPECT_TRUE(unmeasured.contains(S::controlBar));
}

TEST(AtlasDiff, VerdictTextSortsEveryList) {
    auto withStatus = [](SelectorID id, Status status) {
        SelectorDrift d;
        d.selectorID = id;
        d.status = status;
        // The operations have to be filled in by hand, since the text prints them in brackets
        // after the status.
        d.affectedOperations = selectorOperations(id);
        return d;
    };
    // Mute is put before arm on purpose of the sort, as the expected text has them the other way
    // round. The stable entry must not appear among the drifted ones.
    std::vector<SelectorDrift> drifts{withStatus(SelectorID::trackHeaderMuteToggle, Status::changed),
                                      withStatus(SelectorID::trackHeaderArmToggle, Status::changed),
                                      withStatus(SelectorID::controlBar, Status::stable)};
    EXPECT_EQ(describeDrift(drifts[1]), "trackHeaderArmToggle=changed (tracks.arm,tracks.arm_only)");
    // Three lists arrive unsorted and each is sorted on its own. File names follow byte order, so
    // "B.JSON" comes before "a.json". The sections keep a fixed order: drifted, unmeasured,
    // unreadable baselines.
    EXPECT_EQ(verdictText(R::failClosedMutation, drifts, {SelectorID::trackHeaderVolumeFader, SelectorID::controlBar},
                          {"b.json", "B.JSON", "a.json"}),
              "atlas diff verdict failClosedMutation \u2014 drifted: trackHeaderArmToggle=changed (tracks.arm,tracks.arm_only); "
              "trackHeaderMuteToggle=changed (tracks.mute) \u2014 unmeasured: controlBar, trackHeaderVolumeFader \u2014 "
              "baselines that could not be read or resolved: B.JSON, a.json, b.json");
    // With all three lists empty the text says that nothing was compared, so a failing verdict
    // never stands there without a cause.
    EXPECT_EQ(verdictText(R::failClosedMutation, {}, {}, {}), "atlas diff verdict failClosedMutation \u2014 nothing was compared");
    // The verdict is passed in and printed as given. A minor drift is listed like a changed one,
    // with its own status name.
    EXPECT_EQ(verdictText(R::readOnlyOnly, {withStatus(SelectorID::controlBar, Status::minorDrift)}, {}, {}),
              "atlas diff verdict readOnlyOnly \u2014 drifted: controlBar=minorDrift (transport.play,transport.stop)");
}

} // namespace
} // namespace corvane::test
