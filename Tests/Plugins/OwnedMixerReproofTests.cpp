// The owned Mixer re-proof over a fake navigation: which census element it answers, and every proof
// or read that turns the answer into failed.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Corvane/Accessibility/Plugins/OwnedMixerReproof.hpp"
#include "Platform/AX/AXElementTree.hpp"

namespace corvane {
namespace {

namespace R = OwnedMixerReproof;
using Kind = R::CensusAnswer::Kind;

// A navigation whose proofs answer as scripted: each check answers true except at the call numbers
// (from 1) listed for it; the census and the binding read answer what the case gives.
struct FakeNavigation {
    // Each list holds the call numbers at which one scripted check misbehaves: {2} lets the first
    // call pass and breaks the second, and an empty list leaves that check passing throughout.
    std::vector<int> stopAt, checkpointFailsAt, referenceFailsAt, heldFailsAt, focusFailsAt;
    std::optional<R::Census> census;
    std::optional<MixerAreaBinding> binding;
    bool censusThrows = false;
    // The counters rise on every call before the answer is worked out, so a census that throws
    // still counts as reached.
    int stops = 0, checkpoints = 0, references = 0, helds = 0, focuses = 0, censuses = 0, bindings = 0;

    static bool hit(const std::vector<int>& at, int call) {
        return std::find(at.begin(), at.end(), call) != at.end();
    }
    // The returned steps capture this, so the FakeNavigation must outlive them.
    R::Steps steps() {
        R::Steps s;
        // The sense is inverted here: a listed call answers true, which means stop, while the
        // other checks answer false at a listed call.
        s.stop = [this] { return hit(stopAt, ++stops); };
        s.checkpointPasses = [this] { return !hit(checkpointFailsAt, ++checkpoints); };
        s.referenceIsCurrent = [this] { return !hit(referenceFailsAt, ++references); };
        s.proveHeldWithKeyboardFocus = [this] { return !hit(heldFailsAt, ++helds); };
        s.isFocusOwned = [this] { return !hit(focusFailsAt, ++focuses); };
        s.census = [this]() -> std::optional<R::Census> {
            ++censuses;
            // The matching case expects failed, so the reader has to turn this exception into an
            // answer rather than let it through.
            if (censusThrows) throw std::runtime_error("walk broke");
            return census;
        };
        s.readBinding = [this] {
            ++bindings;
            return binding;
        };
        return s;
    }
};

TEST(OwnedMixerReproof, AnswersTheCensusPickOnlyWhileEverythingHoldsAndTheBindingIsTheHeldOne) {
    platform::AXElementTree tree;
    auto group = tree.createElement(1, "AXGroup");
    auto scroll = tree.createElement(1, "AXScrollArea");
    auto other = tree.createElement(1, "AXList");
    auto window = tree.createElement(1, "AXWindow");
    auto split = tree.createElement(1, "AXSplitGroup");
    // Mixer element, owners and path, in that order. The mismatch cases below each change one of
    // the three and expect failed, so the fresh binding must agree in all of them.
    const MixerAreaBinding held{group, {window}, {window, split}};
    // The group stands behind the list and the scroll area, so finding it shows that the role
    // decides and not the position. The trailing flag marks an unreadable census: with no
    // candidates, false gives notFound and true gives failed, but a candidate is still found when
    // it is true.
    const R::Census groupLast{{{other, "AXList"}, {scroll, "AXScrollArea"}, {group, "AXGroup"}}, false};

    struct Case {
        const char* name;
        std::function<void(FakeNavigation&)> script;
        Kind kind;
        std::optional<AXElement> area;
        bool censusRead = true; // whether the census was reached at all
    };
    // The call numbers place the guards around the census: stopAt {2} fails with no census read
    // and stopAt {3} fails after one, so the census lies between the second and third stop checks.
    // An extra or dropped check in the reader shifts these numbers, and the rows then test another
    // point than their names say.
    const std::vector<Case> cases{
        {"an AXGroup first", {}, Kind::found, group},
        {"else an AXScrollArea",
         [&](FakeNavigation& n) { n.census = R::Census{{{other, "AXList"}, {scroll, "AXScrollArea"}}, false}; },
         Kind::found, scroll},
        {"else the census's first", [&](FakeNavigation& n) { n.census = R::Census{{{other, std::nullopt}, {split, "AXSplitGroup"}}, true}; },
         Kind::found, other},
        {"a clean census without candidates", [](FakeNavigation& n) { n.census = R::Census{{}, false}; },
         Kind::notFound, std::nullopt},
        {"an unreadable census without candidates", [](FakeNavigation& n) { n.census = R::Census{{}, true}; },
         Kind::failed, std::nullopt},
        {"a failed census", [](FakeNavigation& n) { n.census.reset(); }, Kind::failed, std::nullopt},
        {"a census that throws", [](FakeNavigation& n) { n.censusThrows = true; }, Kind::failed, std::nullopt},
        {"no fresh binding", [](FakeNavigation& n) { n.binding.reset(); }, Kind::failed, std::nullopt},
        {"a path one element off",
         [&](FakeNavigation& n) { n.binding = MixerAreaBinding{group, {window}, {window, other}}; }, Kind::failed,
         std::nullopt},
        {"a shorter path", [&](FakeNavigation& n) { n.binding = MixerAreaBinding{group, {window}, {window}}; },
         Kind::failed, std::nullopt},
        {"other owners", [&](FakeNavigation& n) { n.binding = MixerAreaBinding{group, {split}, {window, split}}; },
         Kind::failed, std::nullopt},
        {"another Mixer element",
         [&](FakeNavigation& n) { n.binding = MixerAreaBinding{scroll, {window}, {window, split}}; }, Kind::failed,
         std::nullopt},
        {"the reference turns stale between the reads", [](FakeNavigation& n) { n.referenceFailsAt = {2}; },
         Kind::failed, std::nullopt},
        {"the reference stale at once", [](FakeNavigation& n) { n.referenceFailsAt = {1}; }, Kind::failed,
         std::nullopt, false},
        {"text editing at the first guard", [](FakeNavigation& n) { n.stopAt = {1}; }, Kind::failed, std::nullopt,
         false},
        {"text editing before the census", [](FakeNavigation& n) { n.stopAt = {2}; }, Kind::failed, std::nullopt,
         false},
        {"text editing after the reads", [](FakeNavigation& n) { n.stopAt = {3}; }, Kind::failed, std::nullopt},
        {"text editing at the last guard", [](FakeNavigation& n) { n.stopAt = {4}; }, Kind::failed, std::nullopt},
        {"the checkpoint refuses at the end", [](FakeNavigation& n) { n.checkpointFailsAt = {4}; }, Kind::failed,
         std::nullopt},
        {"the navigation lost before", [](FakeNavigation& n) { n.heldFailsAt = {1}; }, Kind::failed, std::nullopt,
         false},
        {"the navigation lost after", [](FakeNavigation& n) { n.heldFailsAt = {2}; }, Kind::failed, std::nullopt},
        {"focus no longer owned", [](FakeNavigation& n) { n.focusFailsAt = {2}; }, Kind::failed, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNavigation navigation;
        // The passing defaults go in before the script; the other way round they would overwrite
        // the census or binding that the case has just set.
        navigation.census = groupLast;
        navigation.binding = held;
        if (c.script) c.script(navigation);
        auto answer = R::readOwnedMixerStripCensus(held, navigation.steps());
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.area, c.area);
        EXPECT_EQ(navigation.censuses > 0, c.censusRead);
        // The renewal's form maps the same answer.
        FakeNavigation again;
        // A second navigation is needed because the call counters have moved on: after a run with
        // stopAt {2} the next stop call would be number 3 or higher and never hit.
        again.census = groupLast;
        again.binding = held;
        if (c.script) c.script(again);
        auto renewal = R::readOwnedMixerStripCensusForRenewal(held, again.steps());
        // Only failed gives an empty renewal. A readable census without candidates still yields a
        // value, with visible false and no area, so a caller can tell an absent area from an
        // unproven one.
        EXPECT_EQ(renewal.has_value(), c.kind != Kind::failed);
        if (renewal) {
            EXPECT_EQ(renewal->visible, c.kind == Kind::found);
            EXPECT_EQ(renewal->area, c.area);
        }
    }
}

} // namespace
} // namespace corvane
