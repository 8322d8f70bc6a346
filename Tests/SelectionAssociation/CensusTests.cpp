// The rail census and the held Mixer census with its refusal lines.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using AC = AccessibilityChannel;

// Checks two censuses, one of the strips a held Mixer shows and one of the headers on a track
// rail, against lists recorded beforehand. A test builds elements in a fake accessibility tree,
// then changes the tree or makes a read fail, and compares the verdict. The fixture's strips
// vector keeps its four elements while changes go to the tree, so it serves as the expectation
// that the screen is held against. For the Mixer the logged refusal text is compared too,
// including how repeated refusals are thinned out.
struct CensusFixture : LookupFixture {
    std::vector<AXElement> strips{node("AXLayoutItem"), node("AXLayoutItem"), node("AXLayoutItem"), node("AXLayoutItem")};
    AXElement mixer = node("AXLayoutArea", {}, strips);
    // The third value is the original member and the fourth the expected one, which the refusal
    // line counts separately: with strips[1] gone, original_member_count is 0 and
    // expected_member_count stays 1.
    AC::HeldMixerCensus census() const { return {mixer, strips, strips[1], strips[3]}; }
};

TEST(SelectionAssociationCensus, HeldMixerCensusLines) {
    struct Case {
        std::string name;
        std::function<void(CensusFixture&)> change;
        std::string line; // empty: proved
    };
    // missing_indices count in the expected list and unexpected_indices in the observed one.
    // changed_positions covers the positions both lists have: an insertion at 2 shifts 2 and 3 but
    // does not list 4, and losing strip 1 of four changes 1 and 2 but does not list 3.
    const std::vector<Case> cases = {
        {"unchanged", {}, ""},
        {"a strip inserted at position 2",
         [](CensusFixture& f) {
             // The insertion works on a copy, because changing f.strips would change the
             // expectation along with the screen.
             auto s = f.strips;
             s.insert(s.begin() + 2, f.node("AXLayoutItem"));
             f.tree->setChildren(f.mixer, s);
         },
         "Held Mixer census refused: population_mismatch, expected_count=4, observed_count=5, missing_indices=[], "
         "unexpected_indices=[2], changed_positions=[2, 3], original_member_count=1, expected_member_count=1"},
        {"the second strip gone",
         [](CensusFixture& f) { f.tree->setChildren(f.mixer, {f.strips[0], f.strips[2], f.strips[3]}); },
         "Held Mixer census refused: population_mismatch, expected_count=4, observed_count=3, missing_indices=[1], "
         "unexpected_indices=[], changed_positions=[1, 2], original_member_count=0, expected_member_count=1"},
        {"children unreadable",
         [](CensusFixture& f) { f.forceRead(f.mixer, "AXChildren", platform::AXError::cannotComplete); },
         "Held Mixer census refused: children_unreadable"},
        {"a role unreadable",
         [](CensusFixture& f) { f.forceRead(f.strips[2], "AXRole", platform::AXError::cannotComplete); },
         "Held Mixer census refused: unreadable_roles=1, expected_count=4, observed_count="},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps a line logged by one case from satisfying the next.
        LogCapture log;
        CensusFixture f;
        // The unchanged case holds an empty std::function, and calling that would throw.
        if (c.change) c.change(f);
        EXPECT_EQ(AC::proveHeldMixerCensus(f.census(), f.ax()), c.line.empty()) << c.name;
        if (c.line.empty()) {
            EXPECT_EQ(log.size(), 0u);
        } else {
            EXPECT_TRUE(log.contains(c.line)) << c.name;
        }
    }
}

TEST(SelectionAssociationCensus, IdenticalRefusalsAreRateLimited) {
    LogCapture log;
    // With the clock frozen, the calls of the loop fall into one second however slowly the test
    // runs.
    log.freezeClock();
    CensusFixture f;
    f.tree->setChildren(f.mixer, {f.strips[0]});
    const std::string refusal = "Held Mixer census refused: population_mismatch, expected_count=4, observed_count=1";
    // Ten per second are admitted; the rest are counted for the next admitted copy.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(AC::proveHeldMixerCensus(f.census(), f.ax()));
    // Two of the twelve calls are held back here, and the call at 900 ms makes three. At 1100 ms
    // the summary line comes first and then the refusal, which gives 10 + 1 + 1 = 12 lines.
    ASSERT_EQ(log.size(), 10u);
    log.advance(std::chrono::milliseconds(900));
    EXPECT_FALSE(AC::proveHeldMixerCensus(f.census(), f.ax()));
    EXPECT_EQ(log.size(), 10u) << "still inside the first second";
    log.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(AC::proveHeldMixerCensus(f.census(), f.ax()));
    std::lock_guard<std::mutex> g(*log.lock);
    ASSERT_EQ(log.lines->size(), 12u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NE((*log.lines)[i].find(refusal), std::string::npos) << i;
    EXPECT_NE((*log.lines)[10].find("] Suppressed 3 identical messages ("), std::string::npos) << (*log.lines)[10];
    EXPECT_NE((*log.lines)[11].find(refusal), std::string::npos) << (*log.lines)[11];
}

TEST(SelectionAssociationCensus, RailCensus) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    LookupFixture f;
    std::vector<AXElement> headers{f.node("AXLayoutItem"), f.node("AXLayoutItem")};
    auto rail = f.node("AXLayoutArea", {}, headers);
    auto window = f.node("AXWindow", {}, {rail});
    const std::vector<AXElement> railPath{rail, window};
    EXPECT_TRUE(AC::proveRailCensus(rail, window, railPath, headers, f.ax()));
    f.tree->setChildren(rail, {headers[0], headers[1], f.node("AXLayoutItem")}); // a track added
    EXPECT_FALSE(AC::proveRailCensus(rail, window, railPath, headers, f.ax()));
    // Count and members are unchanged, so this refusal shows that the order of the headers counts
    // as well.
    f.tree->setChildren(rail, {headers[1], headers[0]}); // reordered
    EXPECT_FALSE(AC::proveRailCensus(rail, window, railPath, headers, f.ax()));
}

} // namespace
} // namespace corvane::testing
