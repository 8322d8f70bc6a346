// The approved repair's name proofs on the simulated Logic Pro, against a census taken on the held
// scene and the registry that issued its references: the name a track shows, a rename the repair made
// that still stands, and a pending rename's read renewed through the original header. None of them
// may press, write or type anything, on any road.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedFlows.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;
using Capture = SessionPopulationObservation::Capture;

// Nothing reached Logic Pro since the counters were cleared.
void expectNothingTouched(ExactRenameSim& s) {
    // Attribute writes, actions and key presses are counted apart, since a rename could reach the
    // application by any of them. Callers clear the counters after their own setup, which may
    // itself write.
    EXPECT_EQ(s.platformWrites(), 0u);
    EXPECT_EQ(s.platformActions(), 0u);
    EXPECT_EQ(s.keysDown(), 0u);
}

// Counts the AXValue reads of one element through a track binding's runtime and runs `hook` right
// before the read numbered `trigger`.
struct NameReadTripwire {
    AXElement field;
    // Shared, so a copy of the tripwire would go on counting in the same place.
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    int trigger = 0; // 0: never
    std::function<void()> hook;

    // True exactly once, on the read whose number equals `trigger`. With a trigger of 3, reads one
    // and two return false, the third returns true and the fourth returns false again. Counting
    // starts at 1, which is why 0 never fires.
    bool seen(const AXElement& element, bool value) {
        if (!(element == field) || !value) return false;
        return ++*reads == trigger;
    }
    // Wraps the three ways a value can be read, all feeding one counter, so the numbering holds
    // whichever of them the code under test uses. The wrappers keep `this`: the tripwire must stay
    // in place and outlive the returned runtime.
    AXLogicProElements::Runtime wrap(AXLogicProElements::Runtime logic) {
        auto& ax = logic.ax;
        // A reader that is absent stays absent. Wrapping it would make it look available and then
        // fail when the empty inner function is called.
        if (ax.attributeValue)
            ax.attributeValue = [this, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
                // The hook runs before the inner read, so the triggering read already returns the
                // changed interface.
                if (seen(e, a == "AXValue") && hook) hook();
                return inner(e, a);
            };
        if (ax.attributeValueResult)
            ax.attributeValueResult = [this, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
                if (seen(e, a == "AXValue") && hook) hook();
                return inner(e, a);
            };
        if (ax.attributeValuesResult)
            ax.attributeValuesResult = [this, inner = ax.attributeValuesResult](const AXElement& e,
                                                                               const std::vector<std::string>& a) {
                // A batch that includes AXValue counts as one read, however many other attributes
                // it asks for.
                if (seen(e, std::find(a.begin(), a.end(), "AXValue") != a.end()) && hook) hook();
                return inner(e, a);
            };
        return logic;
    }
};

// The flow weighs three sources: the census, the registry that issued its references and the live
// header. Its answer is the name shown now, and it gives none when identity or context no longer
// agrees.
TEST(ApprovedNameFlow, ProvesTheNameTheTargetShowsAgainstTheCensus) {
    // Stays in scope for the whole test, so all cases run inside a request that holds the mutation
    // gate.
    GateHoldingRequest request;
    struct Case {
        const char* name;
        // Everything the flow receives is passed by reference and can be altered after the census
        // was taken. The last parameter chooses whether the flow captures its mirror afresh or
        // uses the census's.
        std::function<void(ExactRenameSim&, N::Action&, Capture&, std::optional<N::CapturedCoupledRead>&,
                           std::vector<N::OwnedInverse>&, bool& recapture)>
            change;
        // Empty means the proof refuses; otherwise the exact name it must return.
        std::optional<std::string> answer;
    };
    // The read the repair captured when it approved the rename, as this census proves it.
    const auto agreeing = [](ExactRenameSim& s, const N::Action& a, const Capture& c) {
        // Built from the untouched census and the first cached binding, which is Bass's. Cases
        // call this first and then spoil one field of the result.
        auto mirror = N::CoupledMirror::fromPopulationCapture(a, c, *s.cached.at(0).physicalBinding);
        // A non-fatal check, because a fatal one returns without a value and this lambda has to
        // return the read.
        EXPECT_TRUE(mirror);
        std::optional<N::CapturedCoupledRead> read;
        if (mirror) read = N::CapturedCoupledRead{a, s.registry, *mirror};
        return read;
    };
    // In the second case the action still expects Bass and the census still records Bass, so the
    // answer is the live name Sub. The third changes the expectation to Bass 0 and is refused: the
    // expected name is held against the census, not against the header.
    const std::vector<Case> cases{
        {"the census as it stands", [](auto&, auto&, auto&, auto&, auto&, bool&) {}, "Bass"},
        {"the target renamed by hand since: the name it shows now",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&, bool&) {
             s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "Sub"; });
         },
         "Sub"},
        {"the census records another name than the one expected",
         [](auto&, N::Action& a, auto&, auto&, auto&, bool&) { a.expectedBefore = "Bass 0"; }, std::nullopt},
        {"a Mixer strip reference as the target",
         [](auto&, N::Action& a, Capture& c, auto&, auto&, bool&) { a.targetReference = *c.mixerReferences->at(0); },
         std::nullopt},
        {"the project reference as the target",
         [](auto&, N::Action& a, auto&, auto&, auto&, bool&) { a.targetReference = a.projectReference; },
         std::nullopt},
        {"the read captured at approval, agreeing",
         [&](ExactRenameSim& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&, bool&) {
             r = agreeing(s, a, c);
         },
         "Bass"},
        {"a captured read on another registry with the same counters",
         [&](ExactRenameSim& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&, bool&) {
             r = agreeing(s, a, c);
             // Action and mirror stay as they were, so the refusal rests on which registry object
             // the read came from.
             if (r) r->registry = std::make_shared<TargetRegistry>();
         },
         std::nullopt},
        {"a captured read whose new name differs by one byte",
         [&](ExactRenameSim& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&, bool&) {
             r = agreeing(s, a, c);
             // The action asks for Bass 2. The captured read holds its own copy of the action, so
             // this edit makes the two disagree in the last byte and leaves the request itself
             // unchanged.
             if (r) r->action.desiredAfter = "Bass 3";
         },
         std::nullopt},
        {"two earlier renames of one other track",
         [](auto&, auto&, auto&, auto&, std::vector<N::OwnedInverse>& e, bool&) {
             // Neither entry concerns the track being proved, but two records for one target leave
             // open which rename is in force, so the list as a whole is refused.
             N::OwnedInverse earlier;
             earlier.target = TargetReference{"trk_other"};
             e = {earlier, earlier};
         },
         std::nullopt},
        {"another header renamed by hand since the census",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&, bool&) {
             // Bass itself is unchanged. The census's mirror also covers the other headers, so one
             // of them showing a new name breaks the proof.
             s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Piano"; });
         },
         std::nullopt},
        {"another header renamed by hand, the mirror captured afresh",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&, bool& recapture) {
             // The same edit as in the case before, now with a fresh mirror that takes Piano as it
             // stands, so Bass is proved again.
             s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Piano"; });
             recapture = true;
         },
         "Bass"},
        {"a track added since the census, the mirror captured afresh",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&, bool& recapture) {
             // A fresh mirror accepts a changed name but not a changed set of tracks: the live
             // interface now has one track more than the census. The new track needs its id
             // assigned before the application can show it.
             s.mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "Pad";
                 m.tracks.push_back(t);
                 m.assignIds();
             });
             recapture = true;
         },
         std::nullopt},
        {"the registry moved on since the census",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&, bool&) { s.registry->advanceTopologyGeneration(); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        auto census = s.census();
        // Track 0 is Bass, and the action is a rename from Bass to Bass 2. Cases edit this copy of
        // the action.
        N::Action action = s.action(ExactRenameSim::issuedTrack(census, 0), "Bass", "Bass 2");
        std::optional<N::CapturedCoupledRead> captured;
        std::vector<N::OwnedInverse> earlier;
        bool recapture = false;
        // Applied after the census, so whatever it changes is something the census does not know
        // about.
        c.change(s, action, census, captured, earlier, recapture);
        // Follows the case's change, so that edits to the scene are not charged to the flow.
        s.clearCounts();
        EXPECT_EQ(N::runApprovedNameFlow(action, census, s.registry, recapture, captured, earlier), c.answer);
        expectNothingTouched(s);
    }
}

// Measures first and interferes afterwards: the unchanged case counts the name reads of a
// successful proof, and the later cases make their change just before the read with that number.
TEST(ApprovedNameFlow, ANameCountsOnlyWhenBothReadsAgreeAndTheHeaderKeptItsPlace) {
    GateHoldingRequest request;
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change; // lands right before the proof's last name read
        std::optional<std::string> answer;
    };
    // The case without a change has to stay first, since the others take their trigger from its
    // count. The last case keeps the name Bass on the element and moves its header, so two equal
    // readings alone are not enough.
    const std::vector<Case> cases{
        {"nothing changes", {}, "Bass"},
        {"the name changes between the two reads", [](simlogic::Model& m) { m.trackByName("Bass")->name = "Sub"; },
         std::nullopt},
        {"the header moves between the two reads",
         [](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[1]); }, std::nullopt},
    };
    // The number of name reads a proof that holds makes: its last one is the proof's second reading.
    int lastRead = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        NameReadTripwire wire;
        // Addressed by track id rather than by position, so the tripwire still watches Bass after
        // its header has moved.
        wire.field = s.element("track/" + std::to_string(s.trackId("Bass")) + "/name");
        // If the unchanged proof makes n reads, later cases fire on read n. The unchanged case
        // itself uses 0 and merely counts.
        wire.trigger = c.change ? lastRead : 0;
        // Holds references to the simulation and the case, both alive for the whole loop pass.
        if (c.change) wire.hook = [&] { s.mutate(c.change); };
        auto census = s.census();
        // The census's own pair for Bass reads through the tripwire.
        auto& pair = census.freshPopulation->selectionAssociations.at(0);
        // Wrapped after the census was taken, so the census's own reads do not shift the
        // numbering.
        pair.track.runtime = wire.wrap(pair.track.runtime);
        const auto action = s.action(ExactRenameSim::issuedTrack(census, 0), "Bass", "Bass 2");
        s.clearCounts();
        EXPECT_EQ(N::runApprovedNameFlow(action, census, s.registry, false, std::nullopt, {}), c.answer);
        // Saved for the cases that follow. They must reach the same count, which shows that the
        // change did not land earlier and cut the proof short.
        if (!c.change) lastRead = *wire.reads;
        else EXPECT_EQ(*wire.reads, lastRead) << "the change landed right before the last reading";
        expectNothingTouched(s);
    }
    // Keeps the measurement meaningful: with a count of 0 the tripwire would never fire, and a
    // small count would leave no earlier reading for the last one to disagree with.
    EXPECT_GT(lastRead, 2);
}

// Proves a name the repair itself wrote, using the inverse kept from that rename. The mirror in
// the inverse ties the name to the headers around it, and `recapture` decides whether those may
// have changed since.
TEST(ApprovedNameFlow, AnOwnedNameStandsOnlyWhileItsMirrorStillHolds) {
    // Optional so that the request can be ended in the middle of the test, before the last part
    // binds a different context.
    std::optional<GateHoldingRequest> request(std::in_place);
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&, N::OwnedInverse&, std::vector<N::OwnedInverse>&)> change;
        bool recapture;
        std::optional<std::string> answer;
    };
    // The two Drums cases make the same edit and differ in `recapture` alone: the stored mirror
    // refuses it, a fresh one accepts it. A changed name on the renamed track itself is not
    // forgiven either way.
    const std::vector<Case> cases{
        {"the stored mirror as it is", {}, false, "Bass 2"},
        {"the stored mirror captured afresh", {}, true, "Bass 2"},
        {"the inverse itself among the earlier renames", [](auto&, N::OwnedInverse& i, auto& e) { e = {i}; }, false,
         "Bass 2"},
        {"an inverse without a mirror", [](auto&, N::OwnedInverse& i, auto&) { i.mirror.reset(); }, false,
         std::nullopt},
        {"the renamed header renamed again by hand",
         [](ExactRenameSim& s, auto&, auto&) {
             // Differs from Bass 2 in letter case alone, and a fresh mirror does not help: the
             // owned name has to match exactly.
             s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->name = "bass 2"; });
         },
         true, std::nullopt},
        {"another header renamed by hand, the stored mirror",
         [](ExactRenameSim& s, auto&, auto&) {
             s.mutate([](simlogic::Model& m) { m.trackByName("Drums")->name = "Kit"; });
         },
         false, std::nullopt},
        {"another header renamed by hand, captured afresh",
         [](ExactRenameSim& s, auto&, auto&) {
             s.mutate([](simlogic::Model& m) { m.trackByName("Drums")->name = "Kit"; });
         },
         true, "Bass 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        // Carries out a real rename on the simulation, so the track is called Bass 2 from here on
        // and the cases look it up by that name.
        auto renamed = s.renamedUnderMirror();
        ASSERT_TRUE(renamed);
        // A copy for the case to edit; the second case lists this same inverse among the earlier
        // renames.
        auto inverse = *renamed;
        std::vector<N::OwnedInverse> earlier;
        if (c.change) c.change(s, inverse, earlier);
        // Needed after the rename, whose own writes or key presses would otherwise fail the
        // untouched check.
        s.clearCounts();
        EXPECT_EQ(N::verifyOwnedName(inverse, c.recapture, earlier), c.answer);
        // Without a mirror the refusal has to come before the interface is consulted, so both
        // single and batched attribute copies must be at zero.
        if (!inverse.mirror) {
            EXPECT_EQ(s.platformCalls(platform::AXCall::copyAttributeValue) +
                          s.platformCalls(platform::AXCall::copyMultipleAttributeValues),
                      0u)
                << "nothing read without a mirror";
        }
        expectNothingTouched(s);
    }
    // Once the request lost its mutation gate the proof fails although every read holds.
    request.reset();
    ExactRenameSim s;
    auto renamed = s.renamedUnderMirror();
    ASSERT_TRUE(renamed);
    OperationTraceContext::Fields fields;
    // Describes a request that did acquire the gate but no longer owns it, which is what
    // `ownsGate` answers when asked.
    fields.mutationGateAcquired = true;
    fields.ownsGate = [] { return false; };
    // Bound after the rename has succeeded, so the lost gate affects the proof alone. It stays
    // bound until the test ends.
    OperationTraceContext::Binding gateLost(OperationTraceContext::make(fields));
    EXPECT_EQ(N::verifyOwnedName(*renamed, false, {}), std::nullopt);
}

// A renewal finds the strip again through the header it was first paired with. The cases alter the
// renewal, the captured read or the scene, and a successful result must combine the renewed pair
// with what the census had recorded.
TEST(ApprovedNameFlow, APendingReadIsRenewedOnlyThroughItsOwnOriginalHeader) {
    GateHoldingRequest request;
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&, N::Action&, Capture&, std::optional<N::CapturedCoupledRead>&,
                           AccessibilityChannel::OriginalHeaderSourceRenewal&)>
            change;
        bool renewed;
    };
    // Where `change` is empty, the renewal goes in exactly as the channel produced it.
    const std::vector<Case> cases{
        {"the renewal of the census's own pair", {}, true},
        {"a captured read carrying a retained strip name of its own",
         [](ExactRenameSim& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&) {
             auto mirror = N::CoupledMirror::fromPopulationCapture(a, c, *s.cached.at(0).physicalBinding);
             // A fatal check inside a lambda leaves the lambda and not the test. The captured read
             // would then stay empty, with the failure already recorded.
             ASSERT_TRUE(mirror);
             // A name that differs from the track's own, to show that a captured read may carry it
             // while the renewed mirror does not take it over.
             mirror->retainedStripName = "Bass Bus";
             r = N::CapturedCoupledRead{a, s.registry, *mirror};
         },
         true},
        {"the header no longer shows the expected name",
         [](ExactRenameSim& s, auto&, auto&, auto&, auto&) {
             // The renewal was made while the header still showed Bass, so the name has to be read
             // again here. A difference in letter case is enough to refuse.
             s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "bass"; });
         },
         false},
        {"a captured read whose new name differs by one byte",
         [](ExactRenameSim& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&) {
             auto mirror = N::CoupledMirror::fromPopulationCapture(a, c, *s.cached.at(0).physicalBinding);
             ASSERT_TRUE(mirror);
             r = N::CapturedCoupledRead{a, s.registry, *mirror};
             // One trailing space against the action's Bass 2: names are compared without
             // trimming.
             r->action.desiredAfter = "Bass 2 ";
         },
         false},
        {"the original strip is found at another index than the renewal's",
         [](auto&, auto&, auto&, auto&, AccessibilityChannel::OriginalHeaderSourceRenewal& r) { r.index += 1; },
         false},
        {"the renewal holds another strip while the original is still in the Mixer",
         [](ExactRenameSim& s, auto&, auto&, auto&, AccessibilityChannel::OriginalHeaderSourceRenewal& r) {
             // Bass's strip is still present in the Mixer, so there is no ground for accepting
             // another one in its place.
             r.pair.strip.strip = s.strip("Keys");
         },
         false},
        {"a renewal of another track's header",
         [](ExactRenameSim& s, auto&, auto&, auto&, AccessibilityChannel::OriginalHeaderSourceRenewal& r) {
             // The second cached binding belongs to another track, so the renewal no longer starts
             // from the header the action targets.
             r.originalTrack = *s.cached.at(1).physicalBinding;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        auto census = s.census();
        N::Action action = s.action(ExactRenameSim::issuedTrack(census, 0), "Bass", "Bass 2");
        // A reference into the census, which must therefore outlive it. The final checks compare
        // the result with this pair.
        const auto& pair = census.freshPopulation->selectionAssociations.at(0);
        // Made before the case's change, so it describes the scene as the census saw it.
        auto renewal = AccessibilityChannel::renewOriginalHeaderSourceForRoutingRead(pair, pair.strip, pair.track.runtime,
                                                                                     true, true, std::nullopt,
                                                                                     [](auto) {})
                           .renewal;
        // A missing renewal would make the refusing cases pass for the wrong reason, and the cases
        // below dereference it.
        ASSERT_TRUE(renewal) << "Bass's strip is renewed through its header";
        std::optional<N::CapturedCoupledRead> captured;
        // Receives the renewal itself and not a copy, so edits to its index, strip or original
        // track reach the call being tested.
        if (c.change) c.change(s, action, census, captured, *renewal);
        s.clearCounts();
        auto read = N::renewCapturedCoupledRead(action, census, s.registry, captured, *renewal);
        EXPECT_EQ(read.has_value(), c.renewed);
        expectNothingTouched(s);
        // For refused cases the empty answer and the untouched interface are the whole
        // expectation; the rest needs a read to look into.
        if (!read) continue;
        EXPECT_EQ(read->registry, s.registry);
        EXPECT_EQ(read->action.desiredAfter, "Bass 2");
        // The new mirror points at the renewed strip and track for reading, and keeps the census
        // pair's strip separately as the one the registry knows.
        ASSERT_TRUE(read->mirror.renewal);
        EXPECT_TRUE(read->mirror.renewal->pair.strip.equals(renewal->pair.strip)) << "the renewal given";
        EXPECT_TRUE(read->mirror.pair.track.equals(renewal->pair.track));
        // Also holds for the case that put Bass Bus into its captured read: the retained name is
        // dropped.
        EXPECT_FALSE(read->mirror.retainedStripName) << "the strip must show the track's own name";
        ASSERT_TRUE(read->mirror.registryStrip);
        EXPECT_TRUE(read->mirror.registryStrip->equals(pair.strip)) << "the census pair's strip";
        // The tracks to be left alone are all those of the census except the target: with four
        // tracks, three are preserved.
        EXPECT_EQ(read->mirror.preservedTracks.size(), census.tracks.size() - 1);
    }
}

} // namespace
} // namespace corvane::assoctest
