// The restored-name closures of an approved repair that owns an output goal's source strip, on the
// simulated Logic Pro's held scene with Bass's header and strip as the output pair: the footprint
// closure while the name editor is open, the renewal closure after the restoring rename, and the
// focus restoration's three rules. The footprint check itself is the repair's, handed in; here a
// recorder answers it and keeps every question.

#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace N = ExactTrackNameAdapter;
using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
using Association = AccessibilityChannel::HeldSelectionAssociation;
using Query = ASR::ApprovedRepair::RestoredNameFootprintQuery;

// A repair whose output task holds Bass's pair (Stereo Output to Bus 5), with the footprint answered
// by `footprintHolds`, every question kept, and output source associations acquired on the scene.
struct RestoredNameWorld : NameWorld {
    std::shared_ptr<ASR::ApprovedRepair> approved;
    // Entry 0 of the census is Bass's pair. The output task, the effects and the acquisition check
    // all start from this value, so they agree unless a test bends one of them.
    Pair pair = census.freshPopulation->selectionAssociations.at(0);
    // This and the three values below are shared pointers so that a test can change an answer, or
    // read a count, after the capture's closures have been built.
    std::shared_ptr<std::vector<Query>> asked = std::make_shared<std::vector<Query>>();
    std::shared_ptr<bool> footprintHolds = std::make_shared<bool>(true);
    std::shared_ptr<int> acquisitions = std::make_shared<int>(0);
    std::shared_ptr<bool> acquisitionFails = std::make_shared<bool>(false);

    RestoredNameWorld() {
        approved = repair({goal(0, "Bass", "Bass 2")}, true);
        // The output task is added after the repair is built. Stereo Output is the state before
        // the repair and Bus 5 the goal; the footprint queries below must expect the former.
        approved->outputTask = ASR::OutputTask{census.issued->byTrackIndex.at(0), *census.mixerReferences->at(0), pair,
                                             OutputAssignment::stereoOutput(), OutputAssignment::busNumber(5), census,
                                             "a"};
    }
    // The refresh's capture: the primary and secondary names, the effect and the proof it held.
    ASR::ApprovedRepair::RestoredNameCapture capture(bool direction, const std::string& primary,
                                                      const std::string& secondary,
                                                      const std::optional<N::VerifiedNameEffect>& effect,
                                                      std::shared_ptr<Association> proof = nullptr) {
        // The services start empty and are filled in below. Primary and secondary depend on the
        // moment: the tests pass "Bass 2" then "Bass" for the restoring direction, and one passes
        // them the other way round.
        ASR::ApprovedRepair::RestoredNameCapture c{*approved->outputTask, direction, primary, secondary, effect,
                                                   std::move(proof), s.logic, {}};
        // The query is kept before the answer is given, so a refused footprint is recorded as
        // well. Only the shared pointers are captured here.
        c.services.checkProtectedFootprint = [asked = asked, holds = footprintHolds](const Query& query) {
            asked->push_back(query);
            return *holds;
        };
        // This closure captures the world itself, so a capture must not outlive the
        // RestoredNameWorld that made it.
        c.services.acquireOutputSourceAssociation = [this](const AXTrackBinding::Binding& track,
                                                           const std::shared_ptr<Association>& earlier) {
            // Counted before the failure switch is looked at, so an acquisition that fails still
            // shows as 1.
            ++*acquisitions;
            EXPECT_TRUE(track.equals(pair.track)) << "acquired for the working pair's header";
            if (*acquisitionFails) return std::shared_ptr<Association>();
            assoctest::HeldSim::Options options;
            // A raw pointer to the earlier association, which the caller's shared pointer keeps
            // alive while the acquisition runs.
            options.renewing = earlier.get();
            return s.acquire(options);
        };
        return c;
    }
    // An effect is proven on the working pair by default; rows that need another header replace
    // pair.track afterwards and leave the strip as it is.
    N::VerifiedNameEffect effect(const std::string& trackName, const std::string& stripName) const {
        return {pair, trackName, stripName};
    }
};

using Names = std::optional<std::vector<std::string>>;

TEST(ApprovedRepairRestoredName, TheEditorMayShowTheSecondNameOnlyWithTheFlagAndTheStripOnlyItsProvenName) {
    struct Row {
        const char* name;
        // When set, a proven effect on the working pair is required before the footprint is asked
        // about. When clear, the check goes ahead without one and passes no strip names.
        bool direction;
        std::optional<std::pair<std::string, std::string>> effect; // track name, strip name
        bool effectOnAnotherHeader = false;
        bool bothNames = false;
        // Whether the footprint is consulted at all. Where this is false, the check must refuse
        // even though the recorder would have answered yes.
        bool asked = true;
        // An empty optional means the query names no allowed names, which differs from a list
        // holding one. With both names allowed the order matters too: primary first, then
        // secondary.
        Names editorNames = std::nullopt, stripNames = std::nullopt;
    };
    const std::vector<Row> rows = {
        {"direction set and no proven effect: nothing sampled", true, std::nullopt, false, false, false, std::nullopt,
         std::nullopt},
        {"direction set, the effect on another header", true, std::pair{"Bass 2", "Bass 2"}, true, false, false,
         std::nullopt, std::nullopt},
        {"the primary name alone before the flag", true, std::pair{"Bass 2", "Bass 2"}, false, false, true,
         Names{{"Bass 2"}}, Names{{"Bass 2"}}},
        {"either name once the flag is set", true, std::pair{"Bass 2", "Bass 2"}, false, true, true,
         Names{{"Bass 2", "Bass"}}, Names{{"Bass 2", "Bass"}}},
        {"a strip name other than the primary: the strip shows only it", true, std::pair{"Bass 2", "Bass Bus"}, false,
         true, true, Names{{"Bass 2", "Bass"}}, Names{{"Bass Bus"}}},
        {"direction clear without an effect: no strip names", false, std::nullopt, false, true, true,
         Names{{"Bass 2", "Bass"}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RestoredNameWorld w;
        std::optional<N::VerifiedNameEffect> effect;
        if (row.effect) {
            effect = w.effect(row.effect->first, row.effect->second);
            // Only the track half is swapped, so the strip still matches and the header alone
            // decides the refusal.
            if (row.effectOnAnotherHeader) effect->pair.track = w.header(1);
        }
        const auto capture = w.capture(row.direction, "Bass 2", "Bass", effect);
        const auto editor = w.s.element("track/" + std::to_string(w.s.trackId("Bass")) + "/name");
        // Both recorder answers are tried on the same capture. With holds false, an asked row must
        // refuse as well, which shows that the recorder's answer is passed on and not just
        // requested.
        for (bool holds : {true, false}) {
            *w.footprintHolds = holds;
            w.asked->clear();
            EXPECT_EQ(w.approved->checkRestoredNameFootprint(capture, row.bothNames, editor), row.asked && holds);
            EXPECT_EQ(w.asked->size(), row.asked ? 1u : 0u);
            // Skips the query checks when there is no single query, since front() on an empty
            // vector is undefined.
            if (!row.asked || w.asked->size() != 1u) continue;
            const auto& q = w.asked->front();
            EXPECT_TRUE(q.pair.track.equals(w.pair.track) && q.pair.strip.equals(w.pair.strip));
            EXPECT_EQ(q.expected, OutputAssignment::stereoOutput()) << "the output before the repair";
            EXPECT_EQ(q.editorNames, row.editorNames);
            // The open editor is passed through in every asked row, whichever names are allowed in
            // it.
            EXPECT_EQ(q.nameEditor, std::optional(editor));
            EXPECT_EQ(q.stripNames, row.stripNames);
            EXPECT_FALSE(q.nameEffect);
        }
    }
    // The repair's own output pair, once it holds one, is the pair the footprint is asked about.
    RestoredNameWorld w;
    const Pair other = w.census.freshPopulation->selectionAssociations.at(1);
    // outputPair takes precedence over the pair in the task: the task still holds Bass's pair, yet
    // the query must name the second strip.
    w.approved->outputPair = other;
    EXPECT_TRUE(w.approved->checkRestoredNameFootprint(w.capture(false, "Bass 2", "Bass", std::nullopt), false, std::nullopt));
    ASSERT_EQ(w.asked->size(), 1u);
    EXPECT_TRUE(w.asked->front().pair.strip.equals(other.strip));
    // effect() builds on Bass's pair while the working pair is now the other one, so the effect no
    // longer matches. Without outputPair the same arguments are accepted, as the rows above show.
    EXPECT_FALSE(w.approved->checkRestoredNameFootprint(
        w.capture(true, "Bass 2", "Bass", w.effect("Bass 2", "Bass 2")), false, std::nullopt))
        << "an effect on the task's pair is not on the working pair";
}

TEST(ApprovedRepairRestoredName, TheRenewalReholdsTheOutputPairChecksTheFootprintAndRestoresFocus) {
    struct Row {
        const char* name;
        // Gets the effect and the proof by reference, so a row can alter or drop either before the
        // capture is made.
        std::function<void(RestoredNameWorld&, std::optional<N::VerifiedNameEffect>&, std::shared_ptr<Association>&)>
            bend;
        bool answer;
        int acquisitions;   // output source associations asked for
        // Separate from the answer because the two can differ: in the last row the renewed proof
        // is already stored when the footprint refuses, so the call fails and the proof stays.
        bool proofRenewed;  // the repair's output proof is the renewed association afterwards
    };
    const std::vector<Row> rows = {
        {"the restoring rename proven on the working pair", {}, true, 1, true},
        {"no proven effect", [](auto&, std::optional<N::VerifiedNameEffect>& e, auto&) { e.reset(); }, false, 0, false},
        {"a proven track name other than the secondary name",
         [](auto&, std::optional<N::VerifiedNameEffect>& e, auto&) { e->trackName = "Bass 2"; }, false, 0, false},
        {"an effect on another header",
         [](RestoredNameWorld& w, std::optional<N::VerifiedNameEffect>& e, auto&) { e->pair.track = w.header(1); },
         false, 0, false},
        {"no output proof captured", [](auto&, auto&, std::shared_ptr<Association>& proof) { proof.reset(); }, false, 0,
         false},
        {"project custody lost",
         [](RestoredNameWorld& w, auto&, auto&) {
             // The cached project now points to another file. This must refuse before an
             // association is acquired, hence the count of 0.
             w.cache->isolated([](StateCache::Isolated& state) {
                 ProjectInfo info;
                 info.name = "Held";
                 info.filePath = "/home/user/Music/Other.logicx";
                 state.updateProject(info);
             });
         },
         false, 0, false},
        {"no output source association", [](RestoredNameWorld& w, auto&, auto&) { *w.acquisitionFails = true; }, false,
         1, false},
        {"the footprint refused after the re-hold", [](RestoredNameWorld& w, auto&, auto&) { *w.footprintHolds = false; },
         false, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RestoredNameWorld w;
        // The restoring rename brings back the secondary name, so the proven track name has to be
        // "Bass". The row that sets it to "Bass 2" is refused for that reason.
        std::optional<N::VerifiedNameEffect> effect = w.effect("Bass", "Bass");
        std::shared_ptr<Association> proof = w.s.acquire();
        ASSERT_TRUE(proof);
        if (row.bend) row.bend(w, effect, proof);
        // Built after the bend so that it carries the altered effect and proof. The same effect is
        // also passed to the call as its own argument.
        const auto capture = w.capture(true, "Bass 2", "Bass", effect, proof);
        EXPECT_EQ(w.approved->renewRestoredNameFocus(capture, std::nullopt, effect), row.answer);
        EXPECT_EQ(*w.acquisitions, row.acquisitions);
        EXPECT_EQ(w.approved->outputProof != nullptr, row.proofRenewed);
        if (w.approved->outputProof) {
            EXPECT_NE(w.approved->outputProof, proof) << "a new association";
        }
        // After the rename the editor is closed, so these queries carry the proven effect in place
        // of editor and strip names. The loop passes on an empty list; the success branch below
        // checks that something was asked.
        for (const auto& q : *w.asked) {
            EXPECT_FALSE(q.editorNames || q.nameEditor || q.stripNames);
            EXPECT_TRUE(q.nameEffect && q.nameEffect->trackName == effect->trackName);
        }
        if (row.answer) {
            EXPECT_FALSE(w.asked->empty());
            // Read from the newly stored proof, not from the one the capture brought along.
            EXPECT_EQ(w.approved->outputProof->effects.restoration, "restored") << "the focus put back";
        }
    }
}

TEST(ApprovedRepairRestoredName, ARetainedRenewalIsCarriedOntoTheRenewedProofOnlyWhenItsStripsAgree) {
    for (bool agreeing : {true, false}) {
        SCOPED_TRACE(agreeing ? "the same strips" : "one strip fewer");
        RestoredNameWorld w;
        auto renewal = AccessibilityChannel::renewOriginalHeaderSource(w.pair, w.pair.strip, w.pair.track.runtime, true,
                                                                       true, std::nullopt)
                           .renewal;
        ASSERT_TRUE(renewal && renewal->observation);
        // The renewal gets its own copy of the observation, so dropping a strip below cannot alter
        // an association held elsewhere, and the pointer can serve as an identity check
        // afterwards.
        renewal->observation = std::make_shared<Association>(*renewal->observation);
        if (!agreeing) renewal->observation->strips.pop_back();
        // Kept to tell a renewal left untouched from one that was given a new observation, by
        // comparing pointers.
        const auto retained = renewal->observation;
        const auto index = renewal->index;
        w.approved->outputRenewal = *renewal;
        const auto effect = w.effect("Bass", "Bass");
        const auto proof = w.s.acquire();
        EXPECT_EQ(w.approved->renewRestoredNameFocus(w.capture(true, "Bass 2", "Bass", effect, proof), std::nullopt, effect),
                  agreeing);
        ASSERT_TRUE(w.approved->outputRenewal);
        const auto& after = *w.approved->outputRenewal;
        // The index survives in both cases; only the observation and the observed pairs are
        // subject to replacement.
        EXPECT_EQ(after.index, index);
        if (agreeing) {
            EXPECT_EQ(after.observation, w.approved->outputProof) << "the renewed proof";
            // The earlier observed pairs are cleared along with the observation they belonged to.
            EXPECT_TRUE(after.observedPairs.empty());
        } else {
            EXPECT_EQ(after.observation, retained) << "left as it was";
            // Unlike a footprint refusal, which leaves the renewed proof stored, a disagreement of
            // strips must be found before anything on the repair is replaced.
            EXPECT_FALSE(w.approved->outputProof) << "nor the proof stored";
        }
    }
}

TEST(ApprovedRepairRestoredName, TheFocusRestorationStopsOnceTheRequestMayNoLongerWrite) {
    struct Row {
        const char* name;
        std::function<void(RestoredNameWorld&)> bend;
        // Stop is about the request alone: cancellation or loss of the gate. A changed project, a
        // missing header or a closed Mixer leaves stop false and fails only the precondition.
        bool stop, precondition;
    };
    const std::vector<Row> rows = {
        {"the request holding its gate", {}, false, true},
        {"the request cancelled", [](RestoredNameWorld& w) { w.s.request.requestCancellation(); }, true, false},
        {"the mutation gate taken over", [](RestoredNameWorld& w) { w.s.request.takeOverLease(); }, true, false},
        {"the project saved elsewhere",
         [](RestoredNameWorld& w) {
             w.cache->isolated([](StateCache::Isolated& state) {
                 ProjectInfo info;
                 info.name = "Held";
                 info.filePath = "/home/user/Music/Other.logicx";
                 state.updateProject(info);
             });
         },
         false, false},
        {"the source header gone",
         [](RestoredNameWorld& w) { w.s.mutate([](simlogic::Model& m) { m.tracks.erase(m.tracks.begin()); }); }, false,
         false},
        {"the Mixer closed", [](RestoredNameWorld& w) { w.s.mutate([](simlogic::Model& m) { m.windows.mixer = false; }); },
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RestoredNameWorld w;
        if (row.bend) row.bend(w);
        const auto capture = w.capture(false, "Bass", "Bass 2", std::nullopt);
        // Called without a repair or a capture, so its answer can come only from the state of the
        // running request.
        EXPECT_EQ(ASR::ApprovedRepair::restoredFocusStop(), row.stop);
        // A stopped request fails the precondition too, so the two rules never disagree in the
        // direction of writing.
        EXPECT_EQ(w.approved->restoredFocusPrecondition(capture), row.precondition);
        // The footprint rule asks with the proven effect and nothing else, whatever else holds.
        const auto effect = w.effect("Bass", "Bass");
        // The capture was made without an effect, so the one in the query has to come from this
        // argument. It holds in the cancelled rows as well, because this rule does not look at the
        // request.
        EXPECT_TRUE(w.approved->restoredFocusFootprint(capture, effect));
        // Exactly one query also shows that neither the stop rule nor the precondition consulted
        // the footprint.
        ASSERT_EQ(w.asked->size(), 1u);
        const auto& q = w.asked->front();
        EXPECT_EQ(q.expected, OutputAssignment::stereoOutput());
        EXPECT_TRUE(q.nameEffect && q.nameEffect->stripName == "Bass");
        EXPECT_FALSE(q.editorNames || q.nameEditor || q.stripNames);
    }
}

} // namespace
} // namespace corvane::testing
