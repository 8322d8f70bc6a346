// The census checks, the bus receiver test and the shared predicates of the approved repair on
// hand-built captures: one row per edge case that can make a goal stand on a guess.

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "Session/ApprovedRepairFixture.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;
using Kind = ASR::VerifiedInputSource::Kind;

// ---- Strip checks ----

// A goal strip and another strip, both read completely: the other holds an occupied send of unknown
// destination with its level, bypass and destination text.
struct CleanStrips {
    // Members are initialised in the order they are declared: the tree has to precede the two
    // bindings made from it, and scene and own have to precede the pair.
    platform::AXElementTree tree;
    // Both strips are made with the same project URL, so the URL cannot be what tells the goal
    // strip from the other one.
    AXMixerStripBinding::Binding own = mixerStrip(tree, "file:///Users/me/Demo.logicx");
    AXMixerStripBinding::Binding other = mixerStrip(tree, "file:///Users/me/Demo.logicx");
    SPO::Capture capture;
    SimScene scene;
    ASR::SelectionPair pair{scene.bind(0), own, "held_selection"};

    // Fills in the fields a clean read needs. Most failing rows below take this state and spoil a
    // single field, so a new requirement in the check also needs its value here, or the two
    // passing rows fail.
    static ChannelStripState clean(const AXMixerStripBinding::Binding& binding, std::vector<SendSlotObservation> slots) {
        ChannelStripState row;
        row.physicalBinding = binding;
        row.volumeReadback = ChannelStripState::ScalarReadback::observed(0.5, 0, 1);
        row.panReadback = ChannelStripState::ScalarReadback::observed(0, -1, 1);
        row.name = "Strip";
        row.pluginsSource = "ax";
        row.pluginsFullyObserved = true;
        // A strip without an input slot still counts as cleanly read. What fails is a
        // default-constructed observation, which one of the rows puts in its place.
        row.inputObservation = InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt};
        row.sendSlots = std::move(slots);
        return row;
    }
    static SendSlotObservation slot(SendSlotState state) {
        SendSlotObservation out;
        out.state = state;
        return out;
    }
    // Level, bypass and destination text are all set, because an occupied slot passes only with
    // the three of them. The rows below remove or spoil them one at a time.
    static SendSlotObservation occupied() {
        auto out = slot(SendSlotState::occupiedUnknownDestination);
        out.levelRaw = 0.25;
        out.bypassed = false;
        out.destinationDisplay = "Bus 4";
        return out;
    }
    CleanStrips() {
        // Index 0 is the goal strip and index 1 the other, and the rows rely on that. Only the
        // other strip gets an occupied slot, since the goal strip may have none.
        capture.channelStrips = {clean(own, {slot(SendSlotState::observedEmpty)}),
                                 clean(other, {occupied(), slot(SendSlotState::observedEmpty)})};
    }
};

TEST(ApprovedRepairStripCheck, OnlyACompleteCleanReadPasses) {
    using Bend = std::function<void(CleanStrips&)>;
    // The bend changes a fresh fixture, then the strip at index is checked. Index 0 tests the
    // rules for the goal strip, index 1 those for any other strip.
    struct Row {
        const char* name;
        std::size_t index;
        Bend bend;
        bool clean;
    };
    // The explicit reference return type matters: without it the lambda would return a copy of the
    // slot, the rows would change that copy, and the capture would stay clean.
    auto foreign = [](CleanStrips& s) -> SendSlotObservation& { return s.capture.channelStrips[1].sendSlots->front(); };
    // The same occupied slot is accepted at index 1 and refused at index 0. On the other strip it
    // must have a finite level, a bypass value, a text that isn't empty and the
    // unknown-destination state; even a claimed known destination fails. The last row leaves the
    // strip itself untouched and adds a second entry for it, so the check has to look through the
    // whole capture and not just at the strip it is given.
    const std::vector<Row> rows = {
        {"the goal strip as read", 0, [](CleanStrips&) {}, true},
        {"another strip with an occupied slot it read fully", 1, [](CleanStrips&) {}, true},
        {"no binding", 0, [](CleanStrips& s) { s.capture.channelStrips[0].physicalBinding.reset(); }, false},
        {"no volume read-back", 0, [](CleanStrips& s) { s.capture.channelStrips[0].volumeReadback.reset(); }, false},
        {"no pan read-back", 0, [](CleanStrips& s) { s.capture.channelStrips[0].panReadback.reset(); }, false},
        {"a name read error", 0, [](CleanStrips& s) { s.capture.channelStrips[0].nameReadError = "unreadable"; }, false},
        {"plug-ins from another source", 0, [](CleanStrips& s) { s.capture.channelStrips[0].pluginsSource = "cache"; },
         false},
        {"plug-ins not fully observed", 0,
         [](CleanStrips& s) { s.capture.channelStrips[0].pluginsFullyObserved = false; }, false},
        {"a plug-in read error", 0, [](CleanStrips& s) { s.capture.channelStrips[0].pluginsReadError = "x"; }, false},
        {"an unreadable input slot", 0,
         [](CleanStrips& s) { s.capture.channelStrips[0].inputObservation = InputSlotObservation{}; }, false},
        {"no send slots", 0, [](CleanStrips& s) { s.capture.channelStrips[0].sendSlots.reset(); }, false},
        {"the goal strip with an occupied send", 0,
         [](CleanStrips& s) { s.capture.channelStrips[0].sendSlots = {CleanStrips::occupied()}; }, false},
        {"an infinite level", 1,
         [foreign](CleanStrips& s) { foreign(s).levelRaw = std::numeric_limits<double>::infinity(); }, false},
        {"a level that is not a number", 1,
         [foreign](CleanStrips& s) { foreign(s).levelRaw = std::nan(""); }, false},
        {"no bypass read", 1, [foreign](CleanStrips& s) { foreign(s).bypassed.reset(); }, false},
        {"an empty destination text", 1, [foreign](CleanStrips& s) { foreign(s).destinationDisplay = ""; }, false},
        {"a known destination claimed", 1,
         [foreign](CleanStrips& s) { foreign(s).state = SendSlotState::occupiedKnownDestination; }, false},
        {"an unreadable slot", 1, [foreign](CleanStrips& s) { foreign(s).state = SendSlotState::unreadable; }, false},
        {"the strip listed twice", 0,
         [](CleanStrips& s) { s.capture.channelStrips.push_back(s.capture.channelStrips[0]); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CleanStrips strips;
        row.bend(strips);
        // Read after the bend, so the copy includes the change. The capture is passed as well,
        // because a duplicate entry shows only there.
        const auto strip = strips.capture.channelStrips.at(row.index);
        EXPECT_EQ(ASR::stripCleanlyObserved(strip, strips.pair, strips.capture), row.clean);
    }
}

// An input text is verified when the observation and the slot binding hold the same bytes and the
// slot belongs to the strip itself. With one of these lacking, the result is unverified and
// carries no text, so a caller cannot pick up a doubtful one.
TEST(ApprovedRepairInputSource, OnlyAnAgreeingSlotVerifiesItsText) {
    platform::AXElementTree tree;
    const auto strip = mixerStrip(tree, "file:///Users/me/Demo.logicx");
    // A second strip with the same URL, used as the owner of a slot that must not count for the
    // first.
    const auto elsewhere = mixerStrip(tree, "file:///Users/me/Demo.logicx");
    // All the bindings share this button, so a row's result cannot depend on it.
    const auto button = tree.createElement(7, "AXButton");
    using State = InputSlotObservation::State;
    struct Row {
        const char* name;
        std::optional<InputSlotObservation> observation;
        std::optional<AXMixerInputSlotBinding> slot;
        ASR::VerifiedInputSource expected;
    };
    // "No slot" is believed only if nothing contradicts it: a leftover binding or a source text
    // turns it into unverified. For an observed source, "Bus 2" against "Bus 2 " fails on the
    // trailing blank alone, so texts are not trimmed before they are compared.
    const std::vector<Row> rows = {
        {"no observation", std::nullopt, std::nullopt, {Kind::unverified, {}}},
        {"no slot", InputSlotObservation{State::noSlot, std::nullopt}, std::nullopt, {Kind::noInputSlot, {}}},
        {"no slot yet a slot binding", InputSlotObservation{State::noSlot, std::nullopt},
         AXMixerInputSlotBinding{strip, button, "Input 1"}, {Kind::unverified, {}}},
        {"no slot yet a source text", InputSlotObservation{State::noSlot, "Input 1"}, std::nullopt,
         {Kind::unverified, {}}},
        {"unreadable", InputSlotObservation{State::unreadable, std::nullopt}, std::nullopt, {Kind::unverified, {}}},
        {"observed and bound", InputSlotObservation{State::observedSource, "Bus 2"},
         AXMixerInputSlotBinding{strip, button, "Bus 2"}, {Kind::verified, "Bus 2"}},
        {"a text one byte off", InputSlotObservation{State::observedSource, "Bus 2"},
         AXMixerInputSlotBinding{strip, button, "Bus 2 "}, {Kind::unverified, {}}},
        {"a slot of another strip", InputSlotObservation{State::observedSource, "Bus 2"},
         AXMixerInputSlotBinding{elsewhere, button, "Bus 2"}, {Kind::unverified, {}}},
        {"observed without a slot binding", InputSlotObservation{State::observedSource, "Bus 2"}, std::nullopt,
         {Kind::unverified, {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelStripState state;
        // The row's slot is judged against this binding, which is why the slot owned by the other
        // strip is rejected although its text agrees.
        state.physicalBinding = strip;
        state.inputObservation = row.observation;
        state.inputSlotBinding = row.slot;
        EXPECT_EQ(ASR::verifiedInputSource(state), row.expected);
    }
}

// ---- The bus receiver test ----

// Source strip 0 ("Src", input "Input 1", checked physical) routes to a bus; strip 1 receives Bus 3.
struct BusReceiverCase {
    ApprovedRepairRig rig;
    BusReceiverCase() {
        // Whatever the rig starts with is emptied first. The rows address strips and checked
        // inputs by position, and leftovers would shift the source away from index 0 and the
        // receiver away from index 1.
        rig.capture.channelStrips.clear();
        rig.capture.mixerReferences->clear();
        rig.fresh().checkedInputs.clear();
        // The source has to be added before the aux, as the order of these calls sets the indices.
        rig.addStrip("Src", "Input 1", InputAssignment::physical({1}), "mix_src");
        rig.addAux("Aux 1", 3, "mix_aux");
    }
    // Returns a reference so that the bends change the capture itself.
    ChannelStripState& source() { return rig.capture.channelStrips[0]; }
};

// Two things must hold: the source's own input is shown not to be a bus, and some other strip is
// shown to receive the bus asked for. Where a fresh read exists, a label is not enough for either
// of them and the checked assignment has to agree.
TEST(ApprovedRepairBusReceiver, ABusCountsOnlyWhenAnotherStripProvablyReceivesIt) {
    using Bend = std::function<void(BusReceiverCase&)>;
    struct Row {
        const char* name;
        std::int64_t bus;
        Bend bend;
        bool proven;
    };
    const std::vector<Row> rows = {
        {"a receiver confirmed by its checked read", 3, [](BusReceiverCase&) {}, true},
        {"no strip receives this bus", 4, [](BusReceiverCase&) {}, false},
        {"the source's own input is a bus", 3,
         [](BusReceiverCase& c) {
             // The binding, the observation and the checked assignment all move to bus 5 together.
             // The input is then verified and consistent, so the row fails because the source is
             // fed by a bus, not because its readings disagree.
             c.source().inputSlotBinding->source = "Bus 5";
             c.source().inputObservation->source = "Bus 5";
             c.rig.fresh().checkedInputs[0].assignment = InputAssignment::bus(5);
             c.rig.syncFresh();
         },
         false},
        {"the source's input unverifiable", 3, [](BusReceiverCase& c) { c.source().inputObservation.reset(); }, false},
        {"the source's input not proven by a checked read", 3,
         [](BusReceiverCase& c) { c.rig.fresh().checkedInputs.erase(c.rig.fresh().checkedInputs.begin()); }, false},
        {"the source has no input slot", 3,
         [](BusReceiverCase& c) {
             // The binding goes along with the observation, because a binding left behind would
             // make the input unverified. A source that has no slot at all cannot be fed by a bus,
             // so it needs no checked read and the receiver decides.
             c.source().inputSlotBinding.reset();
             c.source().inputObservation = InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt};
             c.rig.syncFresh();
         },
         true},
        {"without a fresh read the receiver's label suffices", 3,
         [](BusReceiverCase& c) {
             // The source has no slot here, so dropping the fresh population affects only the
             // receiver, whose label is then accepted without a checked read.
             c.source().inputSlotBinding.reset();
             c.source().inputObservation = InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt};
             c.rig.capture.freshPopulation.reset();
         },
         true},
        {"a receiver whose checked read is physical", 3,
         [](BusReceiverCase& c) { c.rig.fresh().checkedInputs[1].assignment = InputAssignment::physical({2}); }, false},
        {"a physical receiver, then one that qualifies", 3,
         [](BusReceiverCase& c) {
             // Aux 1 is labelled with bus 3 but was checked as physical, so it doesn't qualify.
             // The search has to go on to Aux 2; stopping at the first strip with a matching label
             // would give false.
             c.rig.fresh().checkedInputs[1].assignment = InputAssignment::physical({2});
             c.rig.addAux("Aux 2", 3, "mix_aux2");
         },
         true},
        {"a receiver whose checked read names another bus", 3,
         [](BusReceiverCase& c) { c.rig.fresh().checkedInputs[1].assignment = InputAssignment::bus(4); }, false},
        {"a receiver whose slot belongs to another strip", 3,
         [](BusReceiverCase& c) {
             // Strip 1 keeps its text, but its slot now names the source strip as owner, so that
             // text says nothing about what strip 1 receives.
             c.rig.capture.channelStrips[1].inputSlotBinding->owner = *c.source().physicalBinding;
             c.rig.syncFresh();
         },
         false},
        {"a receiver whose slot text differs from the observation", 3,
         [](BusReceiverCase& c) {
             // "Bus 33" begins with "Bus 3", so a comparison by prefix would accept this receiver
             // wrongly.
             c.rig.capture.channelStrips[1].inputObservation->source = "Bus 33";
             c.rig.syncFresh();
         },
         false},
        {"the source alone", 3,
         [](BusReceiverCase& c) {
             // Removes the receiver, the last strip added. The source cannot serve as the receiver
             // of its own send.
             c.rig.capture.channelStrips.pop_back();
             c.rig.syncFresh();
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, since the bends delete strips and reads that later rows need.
        BusReceiverCase c;
        row.bend(c);
        // The last argument is the source's index, which the search for a receiver leaves out.
        EXPECT_EQ(ASR::hasProvenBusReceiver(row.bus, c.rig.capture, 0), row.proven);
    }
}

// ---- Shared predicates ----

TEST(ApprovedRepairListEncoding, TheSharedWriterWritesTheListAsOneText) {
    // The expected value is a JSON string that contains the list as text, not a JSON array:
    // json("[]") holds two characters and is not parsed. An empty optional stands for a list that
    // cannot be encoded.
    struct Row {
        std::vector<std::string> texts;
        std::optional<json> expected;
    };
    // The slash in "a/b" comes out escaped as "a\/b", and "b" stays ahead of "a", so the list is
    // not sorted. The byte 0xff is not valid UTF-8 and fails the whole list, although "ok" beside
    // it could be written.
    for (const Row& row : {Row{{}, json("[]")}, Row{{"a/b"}, json("[\"a\\/b\"]")},
                           Row{{"b", "a"}, json("[\"b\",\"a\"]")}, Row{{"ok", "\xff"}, std::nullopt}}) {
        // The trace names only the list's length. Dumping the texts themselves would throw on the
        // invalid byte in the last row.
        SCOPED_TRACE(json(row.texts.size()).dump());
        EXPECT_EQ(encodeStringListJSON(row.texts), row.expected);
    }
}

TEST(ApprovedRepairNameTarget, OnlyAGoalThatKeepsItsNameByteForByteIsUnchanged) {
    SimScene scene;
    // Declares a single handle, "a", standing for trk_A. An approved name leads to its goal by way
    // of this mapping, so handle "b" finds none, and a goal for trk_B does not answer for "a".
    const auto policy = repairPolicy({{"targets", {{{"handle", "a"}, {"track_ref", "trk_A"}}}}});
    auto goals = [&](std::string reference, std::string before, std::string name) {
        ASR::CapturedGoals out;
        out.names.push_back(ASR::NameGoal{TargetReference{std::move(reference)}, std::nullopt, std::move(before),
                                          std::move(name), scene.bind(0)});
        return out;
    };
    // Both display as the same word but differ in UTF-8: the first is 5 bytes with one accented
    // letter, the second 6 bytes with a plain e and a combining accent.
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    struct Row {
        const char* name;
        ProjectSessionAudit::ApprovedName approved;
        ASR::CapturedGoals goals;
        bool unchanged;
    };
    // In the normalisation row the approved name and the goal's new name agree byte for byte; only
    // the earlier name differs. Writing it would still change the stored bytes, so it is a rename
    // and not an unchanged target.
    const std::vector<Row> rows = {
        {"kept byte for byte", {"a", composed}, goals("trk_A", composed, composed), true},
        {"a rename", {"a", "Lead"}, goals("trk_A", "Bass", "Lead"), false},
        {"equal only under normalisation", {"a", decomposed}, goals("trk_A", composed, decomposed), false},
        {"a target the policy does not declare", {"b", composed}, goals("trk_A", composed, composed), false},
        {"the goal of another track", {"a", composed}, goals("trk_B", composed, composed), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ASR::isUnchangedNameTarget(row.approved, row.goals, policy), row.unchanged);
    }
}

// A scope that proves its focus as told and counts how often it was asked.
struct CountingScope {
    std::atomic<int> asked{0};
    std::atomic<bool> proves{true};
    std::shared_ptr<ReadFocusScope> scope = std::make_shared<ReadFocusScope>();
    CountingScope() {
        // The callback captures this, so the scope must not be asked for focus after this object
        // is gone, even if a guard still shares ownership of it.
        scope->setRoutingPopupFocus([this] {
            // Counts before answering, so a refusal is counted too and a count of zero means the
            // scope was not asked at all.
            ++asked;
            return proves.load();
        });
    }
};

// The order of the questions is the point: first the outer guard, which may forbid help reads or
// ask for a stop, and then the scope. A null outer guard leaves the decision to the scope.
TEST(ApprovedRepairHelpReadStop, TheEnclosingGuardDecidesFirstAndLatchesItsStop) {
    CountingScope focus;
    EXPECT_FALSE(ASR::nestedHelpReadStop(nullptr, *focus.scope)) << "a held focus reads on";
    focus.proves = false;
    EXPECT_TRUE(ASR::nestedHelpReadStop(nullptr, *focus.scope)) << "no held focus stops";

    focus.proves = true;
    // The first argument answers whether to stop, the second whether help reads are allowed. Focus
    // is held again at this point, so the two guards differ in the second argument alone.
    auto allowing = std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, true);
    EXPECT_FALSE(ASR::nestedHelpReadStop(allowing, *focus.scope));
    auto forbidding = std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, false);
    EXPECT_TRUE(ASR::nestedHelpReadStop(forbidding, *focus.scope)) << "an outer guard that forbids help reads";

    bool stop = true;
    // Captures the flag by reference, so that changing it later changes what the guard is told.
    auto stopping = std::make_shared<AXHelpers::HelpReadGuard>([&stop] { return stop; }, true);
    // Earlier calls have already raised the counter. It is reset so that the final check covers
    // just the two calls with the stopping guard.
    focus.asked = 0;
    EXPECT_TRUE(ASR::nestedHelpReadStop(stopping, *focus.scope));
    EXPECT_TRUE(stopping->refused()) << "the outer stop latches";
    // The request to stop is withdrawn, yet the answer below must remain a stop, because the guard
    // remembers its refusal and does not ask again.
    stop = false;
    EXPECT_TRUE(ASR::nestedHelpReadStop(stopping, *focus.scope)) << "every later question stops";
    EXPECT_EQ(focus.asked, 0) << "a refused outer guard answers without the scope";

    // The guard a goal adapter binds admits help reads only while the rule lets it.
    auto nested = ASR::nestedHelpReadGuard(allowing, focus.scope);
    EXPECT_TRUE(nested->allowsHelpReads());
    EXPECT_FALSE(nested->stopRequested());
    // The same guard allowed reading a moment ago. It must notice the lost focus at the next
    // question, so it cannot keep the answer it got when it was made.
    focus.proves = false;
    EXPECT_TRUE(nested->stopRequested());
    EXPECT_TRUE(nested->refused());
}

TEST(ApprovedRepairHelpReadStop, TheRenewalStopsOnlyWhenNeitherFocusNorAssociationHolds) {
    CountingScope focus;
    // The association holds nothing throughout the test, so focus alone decides: reading goes on
    // while it is proven and stops once it is not.
    AccessibilityChannel::HeldSelectionAssociation lost; // an association never acquired holds nothing
    EXPECT_FALSE(ASR::renewalReadStop(*focus.scope, lost));
    focus.proves = false;
    EXPECT_TRUE(ASR::renewalReadStop(*focus.scope, lost));
}

TEST(ApprovedRepairOneLineTests, EachComparesBytesAndAcceptsTheEmptyCase) {
    SimScene scene;
    // Two headers of one scene that share a window and a document, so their goals belong together
    // until one of the two is changed below.
    const auto first = scene.bind(0), second = scene.bind(1);
    // The earlier name and the new name differ, which lets the rows show that a goal is looked up
    // by "Lead" and not by "Bass".
    const ASR::NameGoal lead{TargetReference{"trk_A"}, std::nullopt, "Bass", "Lead", first};
    const ASR::NameGoal keys{TargetReference{"trk_B"}, std::nullopt, "Keys", "Keys", second};
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    using Names = std::vector<ProjectSessionAudit::ApprovedName>;
    SPO::PresentationBinding presentation;
    presentation.window = first.window;
    presentation.document = first.document;
    SPO::PresentationBinding elsewhere = presentation;
    // One added character is enough to make it another document, while the window stays the same.
    elsewhere.document = first.document + "x";
    auto otherWindow = second;
    // Only the window is replaced in this copy. The document still matches, so the row using it
    // shows that an equal document alone is not enough.
    otherWindow.window = scene.tree->createElement(9, "AXWindow");
    const ASR::NameGoal moved{TargetReference{"trk_B"}, std::nullopt, "Keys", "Keys", otherWindow};

    struct Row {
        const char* name;
        bool answer;
        bool expected;
    };
    // The answers are worked out while this table is built, and the loop only compares them. The
    // tests over a whole list are true for an empty one, so a caller that needs at least one goal
    // or name must check for that itself. "trk_a" against "trk_A" shows that case counts, and
    // binding header 0 a second time gives an equal binding.
    const std::vector<Row> rows = {
        {"a strip name in the list", ASR::namesContainStripName({"Bass", "Lead"}, "Lead"), true},
        {"a strip name only canonically equal", ASR::namesContainStripName({composed}, decomposed), false},
        {"a goal name in the list", ASR::namesContainGoalName({"Lead"}, lead), true},
        {"a goal's before name is not its name", ASR::namesContainGoalName({"Bass"}, lead), false},
        {"every target the handle", ASR::allApprovedTargetsEqual(Names{{"a", "x"}, {"a", "y"}}, "a"), true},
        {"one target another", ASR::allApprovedTargetsEqual(Names{{"a", "x"}, {"b", "y"}}, "a"), false},
        {"no targets", ASR::allApprovedTargetsEqual({}, "a"), true},
        {"every name the text", ASR::allApprovedNamesEqual(Names{{"a", composed}}, composed), true},
        {"a name only canonically equal", ASR::allApprovedNamesEqual(Names{{"a", composed}}, decomposed), false},
        {"no names", ASR::allApprovedNamesEqual({}, "x"), true},
        {"goals of one window and document", ASR::nameGoalsShareDocument({lead, keys}), true},
        {"a goal in another window", ASR::nameGoalsShareDocument({lead, moved}), false},
        {"no goals share trivially", ASR::nameGoalsShareDocument({}), true},
        {"goals in the presentation", ASR::nameGoalsInPresentation({lead, keys}, presentation), true},
        {"a presentation of another document", ASR::nameGoalsInPresentation({lead}, elsewhere), false},
        {"no goals in any presentation", ASR::nameGoalsInPresentation({}, elsewhere), true},
        {"the same header", ASR::sameTrackBinding(first, scene.bind(0)), true},
        {"another header", ASR::sameTrackBinding(first, second), false},
        {"the goal's reference", ASR::nameGoalHasReference(lead, "trk_A"), true},
        {"another reference", ASR::nameGoalHasReference(lead, "trk_a"), false},
    };
    // The row's name is printed on failure, and the loop carries on, so one run reports every
    // wrong row.
    for (const auto& row : rows) EXPECT_EQ(row.answer, row.expected) << row.name;
}

} // namespace
} // namespace corvane::testing
