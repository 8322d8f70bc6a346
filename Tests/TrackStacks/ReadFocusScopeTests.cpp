/*
 * Checks when keyboard focus counts as held for a read, first for a single Mixer focus and then
 * for a scope that keeps several owners. A simulated accessibility tree starts in a state that
 * proves, a case changes one condition, and the proof is asked again. The reader tests build the
 * focus from the window instead of by hand and vary the cancellation and gate conditions around
 * the call. The scope tests record the order in which owners are asked, which owners a setter
 * keeps or drops, and whether an accessibility read happens under a lock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "TrackStacks/TrackStackFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::trackstackstest {
namespace {

// A main window whose Mixer area holds two strips, keyboard focus on the first.
struct MixerTree : testing::AXFixture {
    // Owned reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    // The base fixture is constructed before the members, so app() is usable in this initialiser;
    // the elements declared next are filled in by the constructor body.
    AXElement application = app();
    AXElement window, split, mixer, strip, other;
    AXLogicProElements::Runtime logic;
    // Read again on each focusedApplicationPID call, so a case can put another application in
    // front after the tree is built.
    std::optional<std::int32_t> front = pid;

    MixerTree() {
        tree->setCallRecording(false);
        // The tree is built from the leaves up, because node() takes children that already exist.
        strip = makeStrip();
        other = makeStrip();
        // The padded " Mixer " here and the lower-case "mixer" on the group both belong to the
        // accepted state, so the label checks have to tolerate the spaces and the lower case.
        mixer = node("AXLayoutArea", {{"AXDescription", AXValue(" Mixer ")}}, {strip, other});
        split = node("AXGroup", {{"AXDescription", AXValue("mixer")}}, {mixer});
        // The title holds é as the single code point U+00E9, while the document URL carries its
        // UTF-8 bytes as %C3%A9. focus() repeats both texts exactly, and the normalisation case
        // depends on this form of the title.
        window = node("AXWindow", {{"AXTitle", AXValue("Caf\u00e9 - Mixer")},
                                   {"AXDocument", AXValue("file:///Users/me/Caf%C3%A9.logicx/")}},
                      {split});
        tree->setChildren(application, {window});
        tree->setAttribute(application, "AXFrontmost", AXValue(true));
        tree->setAttribute(application, "AXMainWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedUIElement", AXValue(strip));
        logic = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); },
                                                  lockCheckedRuntime(runtime));
        // Captures this, so a copied or moved MixerTree would still read the front of the
        // original; build each one in place.
        logic.focusedApplicationPID = [this] { return front; };
    }
    AXElement makeStrip() {
        AXElement e = node("AXLayoutItem", {{"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue()},
                                            {"AXNumberOfCharacters", AXValue(0)},
                                            {"AXInsertionPointLineNumber", AXValue(0)}});
        tree->setSettable(e, "AXValue", false);
        return e;
    }
    // Assembles the focus by hand, so that proveHeld is tested apart from the code that finds a
    // focus. The closure is the checkpoint and permits by default. The binding lists window and
    // split, then the same chain ending in the mixer.
    PassiveMixerReadFocus focus(std::function<bool()> permitted = [] { return true; }) {
        return PassiveMixerReadFocus{std::move(permitted), logic, pid, application, window, "Caf\u00e9 - Mixer",
                                     "file:///Users/me/Caf%C3%A9.logicx/", strip,
                                     MixerAreaBinding{mixer, {window, split}, {window, split, mixer}}};
    }
};

// Each row gets a fresh tree and one change, so a failure points at that condition. The change
// comes before focus() is called, but focus() takes its texts from constants and its elements from
// members, so it still describes the unchanged state.
TEST(PassiveMixerReadFocus, HoldsOnlyOnAnUneditedStripOfTheHeldWindow) {
    struct Case {
        const char* name;
        std::function<void(MixerTree&)> change;
        bool held;
    };
    // The normalisation row writes é as e followed by U+0301. It looks the same as U+00E9 but
    // differs in bytes, so the title has to be compared exactly and not by canonical equivalence.
    const std::vector<Case> cases = {
        {"at rest", [](MixerTree&) {}, true},
        {"selected text on the strip",
         [](MixerTree& t) { t.tree->setAttribute(t.strip, "AXSelectedText", AXValue("x")); }, false},
        {"characters on the strip",
         [](MixerTree& t) { t.tree->setAttribute(t.strip, "AXNumberOfCharacters", AXValue(3)); }, false},
        {"an insertion line", [](MixerTree& t) { t.tree->setAttribute(t.strip, "AXInsertionPointLineNumber", AXValue(1)); },
         false},
        {"a value on the strip", [](MixerTree& t) { t.tree->setAttribute(t.strip, "AXValue", AXValue(0.5)); }, false},
        {"the title in another normalisation",
         [](MixerTree& t) { t.tree->setAttribute(t.window, "AXTitle", AXValue("Cafe\u0301 - Mixer")); }, false},
        {"focus on the other strip",
         [](MixerTree& t) { t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.other)); }, false},
        {"another application in front", [](MixerTree& t) { t.front = 77; }, false},
        {"no focused window", [](MixerTree& t) { t.tree->setAttribute(t.application, "AXFocusedWindow", AXValue()); },
         false},
        {"the Mixer area renamed",
         [](MixerTree& t) { t.tree->setAttribute(t.mixer, "AXDescription", AXValue("Inspector")); }, false},
        {"the strip moved out of the Mixer area", [](MixerTree& t) { t.tree->setChildren(t.mixer, {t.other}); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerTree t;
        c.change(t);
        EXPECT_EQ(t.focus().proveHeld(), c.held);
    }
    // A tree at rest would prove held, so only the refusing checkpoint can turn this result to
    // false.
    MixerTree t;
    EXPECT_FALSE(t.focus([] { return false; }).proveHeld()) << "a refused checkpoint proves nothing";
}

// Without a focused window the Mixer focus fails alone, as the first row shows, and the pop-up has
// to supply the missing evidence: an owner in the same document, a slot that still shows the
// stored source, and a closure that answers true.
TEST(PassiveMixerReadFocus, NoFocusedWindowHoldsOnlyWithAProvenInputPopup) {
    MixerTree t;
    t.tree->setAttribute(t.application, "AXFocusedWindow", AXValue());
    // The slot's live description is what a pop-up's stored source is held against: "Input 1"
    // agrees, "Input 2" must fail.
    AXElement slot = t.node("AXButton", {{"AXDescription", AXValue("Input 1")}});
    t.tree->setChildren(t.strip, {slot});
    const AXMixerStripBinding::Binding owner{t.window, t.mixer, t.strip, "file:///Users/me/Caf%C3%A9.logicx/"};
    struct Case {
        const char* name;
        // Absent means that no pop-up is claimed. A pop-up that is present with an empty closure
        // is a separate case and must also count as no proof.
        std::optional<HeldInputPopup> popup;
        bool held;
    };
    const std::vector<Case> cases = {
        {"no pop-up", std::nullopt, false},
        {"the pop-up still open", HeldInputPopup{{owner, slot, "Input 1"}, [] { return true; }}, true},
        {"the pop-up closed", HeldInputPopup{{owner, slot, "Input 1"}, [] { return false; }}, false},
        {"another source shown", HeldInputPopup{{owner, slot, "Input 2"}, [] { return true; }}, false},
        {"an owner in another document",
         HeldInputPopup{{{t.window, t.mixer, t.strip, "file:///other.logicx/"}, slot, "Input 1"}, [] { return true; }},
         false},
        {"no pop-up proof from its owner", HeldInputPopup{{owner, slot, "Input 1"}, {}}, false},
    };
    // One tree serves all rows, because they vary only the pop-up passed in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.focus().proveHeld(c.popup), c.held);
    }
}

TEST(PassiveMixerReadFocus, FocusedMixerContainerBuildsTheBindingFromTheWindow) {
    MixerTree t;
    auto found = AccessibilityChannel::focusedMixerContainer(t.window, t.logic);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->focus, t.strip);
    EXPECT_EQ(found->binding.mixer, t.mixer);
    // The path runs from the window down to the Mixer area, the same order focus() uses.
    EXPECT_EQ(found->binding.path, (std::vector<AXElement>{t.window, t.split, t.mixer}));
    // Focus on something that is not a strip of the Mixer area: nothing.
    t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.mixer));
    EXPECT_FALSE(AccessibilityChannel::focusedMixerContainer(t.window, t.logic));
    // A parent cycle above the Mixer area ends the walk without an answer.
    t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.strip));
    // Split names the mixer as its parent while the mixer still sits under split, so climbing
    // would go mixer, split, mixer and never reach the window. Focus was put back on the strip
    // first; otherwise the previous change would already explain the refusal.
    t.tree->setAttribute(t.split, "AXParent", AXValue(t.mixer));
    EXPECT_FALSE(AccessibilityChannel::focusedMixerContainer(t.window, t.logic));
}

TEST(PassiveMixerReadFocus, FocusedMixerContainerNeedsTheLabelledAreaAndGroup) {
    struct Case {
        const char* name;
        std::function<void(MixerTree&)> change;
    };
    const std::vector<Case> cases = {
        {"the area is a group", [](MixerTree& t) { t.tree->setAttribute(t.mixer, "AXRole", AXValue("AXGroup")); }},
        {"the group around the area is unlabelled",
         [](MixerTree& t) { t.tree->setAttribute(t.split, "AXDescription", AXValue("Tracks")); }},
        {"a document that is not a local file",
         [](MixerTree& t) { t.tree->setAttribute(t.window, "AXDocument", AXValue("file://server/x.logicx")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerTree t;
        c.change(t);
        EXPECT_FALSE(AccessibilityChannel::focusedMixerContainer(t.window, t.logic));
    }
}

TEST(PassiveMixerReadFocus, TheThreeEntryPointsDifferOnlyInTheirGate) {
    using Reader = std::optional<PassiveMixerReadFocus> (*)(const AXElement&, const AXLogicProElements::Runtime&);
    // The shared signature lets the same window and runtime go to each reader, so differing
    // results can only come from their stop conditions.
    const Reader checkpoint = &AccessibilityChannel::focusedMixerContainer;
    const Reader notCancelled = &AccessibilityChannel::focusedMixerContainerIfNotCancelled;
    const Reader whileWriting = &AccessibilityChannel::focusedMixerContainerWhileWriting;
    struct Case {
        const char* name;
        // These flags set up the row; the three after them are the answers expected from the
        // readers.
        bool checkpointStops, cancelled, gateLost;
        bool byCheckpoint, byNotCancelled, byWhileWriting;
    };
    // Cancellation stops all three. A lost gate stops the checkpoint and the writing reader, but
    // not the one that looks at cancellation. A request that took no gate stops the checkpoint
    // alone.
    const std::vector<Case> cases = {
        {"nothing stops", false, false, false, true, true, true},
        {"a request without the gate: only the checkpoint stops", true, false, false, false, true, true},
        {"the task is cancelled", false, true, false, false, false, false},
        {"the mutation gate is lost", false, false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerTree t;
        SessionPopulationObservation::TaskCancellationScope scope([&] { return c.cancelled; });
        // Bound after the tree, and so on top of the request inside MixerTree. Taking over its
        // lease therefore changes the gate the readers see; declared before the tree, it would lie
        // underneath.
        corvane::testsupport::GateHoldingRequest request;
        if (c.gateLost) request.takeOverLease();
        // A read's request as the server binds one when it takes no gate.
        std::optional<OperationTraceContext::Binding> gateless;
        if (c.checkpointStops) {
            OperationTraceContext::Fields fields;
            fields.mutationGateAcquired = false;
            fields.ownsGate = [] { return true; };
            // Emplaced last, so it is the innermost binding during the calls and is destroyed
            // before the request below it. ownsGate still answers true, so the row rests on
            // mutationGateAcquired being false.
            gateless.emplace(OperationTraceContext::make(fields));
        }
        EXPECT_EQ(static_cast<bool>(checkpoint(t.window, t.logic)), c.byCheckpoint);
        EXPECT_EQ(static_cast<bool>(notCancelled(t.window, t.logic)), c.byNotCancelled);
        EXPECT_EQ(static_cast<bool>(whileWriting(t.window, t.logic)), c.byWhileWriting);
    }
    // The gate stays with the focus: once writing must stop, its later proof fails.
    MixerTree t;
    corvane::testsupport::GateHoldingRequest request;
    auto focus = whileWriting(t.window, t.logic);
    ASSERT_TRUE(focus);
    // Passing here shows that the later failure comes from the lost lease and not from the tree.
    EXPECT_TRUE(focus->proveHeld());
    request.takeOverLease();
    EXPECT_FALSE(focus->proveHeld());
}

// A held association acquired on a simulated scene that records when it is asked (its first read
// after acquisition); `answer` false moves keyboard focus away so that its proof fails.
struct AskedAssociation {
    assoctest::HeldSim sim;
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> association;
    AskedAssociation(std::vector<std::string>& asked, bool answer) {
        // Shared with the closure stored in the runtime, which outlives this constructor. It stays
        // false through acquire() and the focus change, so reads made there are not recorded.
        auto recording = std::make_shared<bool>(false);
        sim.observed.ax = assoctest::observedRuntime(sim.observed.ax, [&asked, recording](const char*) {
            // One proof may read many attributes, so consecutive entries are folded into one. The
            // vector is captured by reference and has to outlive this object.
            if (*recording && (asked.empty() || asked.back() != "association")) asked.push_back("association");
        });
        association = sim.acquire();
        EXPECT_TRUE(association) << "the scene holds";
        // Focus moves only after acquire(), which needs the intact scene.
        if (!answer) sim.mutate([](simlogic::Model& m) { m.mixer.focusedStrip = m.tracks.at(1).id; });
        *recording = true;
    }
};

TEST(ReadFocusScope, OwnersAreTriedInTheirFixedOrder) {
    MixerTree t;
    std::vector<std::string> asked;
    // Makes a closure that notes its name and then answers. For a Mixer focus it serves as the
    // checkpoint, so the name is noted when the proof asks for permission, and true lets the tree
    // at rest complete the proof.
    auto recording = [&](const char* name, bool answer) {
        return [&asked, name, answer] {
            asked.push_back(name);
            return answer;
        };
    };
    struct Case {
        const char* name;
        bool popup, inverse, passive, association;
        std::vector<std::string> expected;
        bool held;
    };
    // The expected list also shows where asking stops: in the second row all four would hold, yet
    // only the pop-up is asked.
    const std::vector<Case> cases = {
        {"nothing holds", false, false, false, false, {"popup", "inverse", "passive", "association"}, false},
        {"the pop-up first", true, true, true, true, {"popup"}, true},
        {"the inverse focus before the passive Mixer focus", false, true, true, false, {"popup", "inverse"}, true},
        {"the association last", false, false, false, true, {"popup", "inverse", "passive", "association"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        ReadFocusScope scope;
        AskedAssociation held(asked, c.association);
        auto association = held.association;
        // The setters run in a different order from the expected one, so the asking order cannot
        // come from the order of installation.
        scope.setPassiveMixer(t.focus(recording("passive", false)));
        scope.setAssociation(association);
        scope.setMixerInverseFocus(t.focus(recording("inverse", false)));
        scope.setRoutingPopupFocus(recording("popup", c.popup));
        // Has to replace the refusing owner set above; if it were added beside it, "inverse" would
        // be recorded twice.
        if (c.inverse) scope.setMixerInverseFocus(t.focus(recording("inverse", true)));
        if (c.passive) scope.setPassiveMixer(t.focus(recording("passive", true)));
        EXPECT_EQ(scope.proveAnyHeldFocus(), c.held);
        EXPECT_EQ(asked, c.expected);
    }
}

// One scope runs through the whole test, so each step depends on the owners the previous one left.
TEST(ReadFocusScope, InstallingAndClearingOwners) {
    MixerTree t;
    ReadFocusScope scope;
    EXPECT_FALSE(scope.proveAnyHeldFocus()) << "an empty scope proves nothing";

    // The passive Mixer focus is built from the interface, then kept by a later association.
    scope.installPassiveMixerFocus(t.window, t.logic, false);
    ASSERT_TRUE(scope.snapshotOwners().passiveMixer);
    EXPECT_TRUE(scope.proveAnyHeldFocus());
    // An association never acquired proves nothing.
    auto association = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
    scope.setAssociation(association);
    EXPECT_TRUE(scope.snapshotOwners().passiveMixer);
    {
        std::lock_guard guard(scope.lock());
        // False because the passive Mixer focus is still installed beside the association.
        EXPECT_FALSE(scope.holdsOnlyAssociation());
    }

    // A navigation drops every other owner; none empties the scope.
    scope.setRoutingPopupFocus([] { return true; });
    // With this the navigation has four owners to drop: the passive Mixer focus, the association,
    // the pop-up focus and the inverse focus.
    scope.setMixerInverseFocus(t.focus());
    scope.setNavigation(std::make_shared<Navigation>());
    auto owners = scope.snapshotOwners();
    EXPECT_TRUE(owners.navigation);
    EXPECT_FALSE(owners.passiveMixer || owners.passiveHeader || owners.passiveRoutingHeader || owners.association ||
                 owners.routingPopupFocus || owners.mixerInverseFocus);
    scope.setNavigation(nullptr);
    // The earlier snapshot is a copy and would not show the change, so it is taken again.
    owners = scope.snapshotOwners();
    EXPECT_FALSE(owners.navigation);
    EXPECT_FALSE(scope.proveAnyHeldFocus());

    scope.setAssociation(association);
    {
        std::lock_guard guard(scope.lock());
        EXPECT_TRUE(scope.holdsOnlyAssociation());
        EXPECT_FALSE(scope.holdsOnlyRoutingPopupFocusLocked());
    }
    scope.setAssociation(nullptr);
    scope.setRoutingPopupFocus([] { return false; });
    {
        std::lock_guard guard(scope.lock());
        // The query is about which owner is installed, not whether it proves: the pop-up closure
        // answers false and still counts.
        EXPECT_TRUE(scope.holdsOnlyRoutingPopupFocusLocked());
        EXPECT_FALSE(scope.holdsOnlyAssociation());
    }

    // Focus off the strips: the install leaves no passive Mixer focus.
    t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.window));
    // The navigation already dropped the earlier passive focus, so this checks that the install
    // adds none.
    scope.installPassiveMixerFocus(t.window, t.logic, false);
    EXPECT_FALSE(scope.snapshotOwners().passiveMixer);
}

TEST(ReadFocusScope, NoAccessibilityCallWhileTheLockIsHeld) {
    MixerTree t;
    // Shared counters, because the closure captures by copy and its copies must count into the
    // same integers.
    auto callsUnderLock = std::make_shared<int>(0);
    auto calls = std::make_shared<int>(0);
    // Kept before the member is replaced; calling the member from inside the wrapper would call
    // the wrapper itself without end.
    auto base = t.logic.ax.attributeValueResult;
    t.logic.ax.attributeValueResult = [=](const AXElement& e, std::string_view a) {
        ++*calls;
        if (AXCallLockWitness::anyHeld()) ++*callsUnderLock;
        return base(e, a);
    };
    {
        // Without this check, a count of zero under the lock could also mean that anyHeld never
        // reports a lock.
        AXCallLockWitness witness;
        EXPECT_TRUE(AXCallLockWitness::anyHeld()) << "the witness sees a held lock";
    }
    ReadFocusScope scope;
    scope.installPassiveMixerFocus(t.window, t.logic, true);
    scope.installPassiveRoutingFocus(t.window, t.logic, true);
    EXPECT_TRUE(scope.proveAnyHeldFocus());
    // Zero calls under the lock means something only if the wrapped reader was called at all.
    EXPECT_GT(*calls, 0);
    EXPECT_EQ(*callsUnderLock, 0);
}

} // namespace
} // namespace corvane::trackstackstest
