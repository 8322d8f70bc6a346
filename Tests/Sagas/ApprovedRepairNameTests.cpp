// The approved repair's name records and name evidence on the simulated Logic Pro: the held scene
// (Bass selected, Keys, Drums and Lead shown), a census of it issued by the registry that knows the
// project, and a repair bound to that project, cache and journal. The evidence is read from the
// header between custody checks and proved through the census or the rename's own inverse; the
// restored-name refresh's strip reads and its single refusal.

#include <regex>

#include "Corvane/Core/Log.hpp"
#include "Mixer/PopupSimFixture.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace N = ExactTrackNameAdapter;
using assoctest::ExactRenameSim;
using nlohmann::json;
using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;

// ---- Track name evidence ----

TEST(ApprovedRepairNames, EvidenceComesFromTheHeaderOnceEveryCheckAndProofHolds) {
    // The same visible word in two byte forms: the first ends in one two-byte letter (5 bytes in
    // all), the second in a plain e and a two-byte combining accent (6 bytes). A byte comparison
    // tells them apart.
    const std::string nfc = "Caf\xC3\xA9", nfd = "Cafe\xCC\x81";
    // One scene, one goal and at most a few bends. The fields are filled by position, so a new
    // field must go at the end or every row shifts.
    struct Row {
        const char* name;
        std::function<void(simlogic::Model&)> scene; // before the application starts
        std::function<ASR::NameGoal(NameWorld&)> goal;
        bool renames = true;      // the repair keeps the census as its rename capture
        bool expectsApproved = true;
        std::function<void(NameWorld&, ASR::NameGoal&, std::optional<AXTrackBinding::Binding>&)> bend = {};
        std::function<void(NameWorld&, ASR::ApprovedRepair&)> bendRepair = {};
        // Does double duty: a value means evidence is expected with this text, and none means the
        // read must give no evidence at all.
        std::optional<std::string> observed; // none: no evidence
    };
    // Builds a goal whose before and approved names are equal; coupled ties it to its strip too.
    // The arguments are captured by value because the goal is made later, once the row's world
    // exists.
    const auto kept = [](std::size_t index, std::string name, bool coupled = false) {
        return [=](NameWorld& w) { return w.goal(index, name, name, coupled); };
    };
    // Marks the census population as not stable. The two rows using it differ only in the strip:
    // without one the evidence still reads, with one it is refused.
    const auto unsteady = [](NameWorld& w, ASR::NameGoal&, auto&) { w.census.freshPopulation->stable = false; };
    const std::vector<Row> rows = {
        {"a kept name the header shows, no rename capture", {}, kept(0, "Bass"), false, true, {}, {}, "Bass"},
        {"a kept name of another header", {}, kept(2, "Drums"), false, true, {}, {}, "Drums"},
        {"a kept name without a strip: no proof is asked of the census", {}, kept(0, "Bass"), true, true, unsteady,
         {}, "Bass"},
        {"a kept name with its strip, proved through a steady census", {}, kept(0, "Bass", true), true, true, {}, {},
         "Bass"},
        {"a kept name with its strip: an unsteady census proves nothing", {}, kept(0, "Bass", true), true, true,
         unsteady, {}, std::nullopt},
        {"renamed by hand since the approval",
         {}, kept(0, "Bass"), false, true,
         [](NameWorld& w, auto&, auto&) { w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "Sub"; }); },
         {}, std::nullopt},
        {"a changing goal not yet run, expecting its before name", {},
         [](NameWorld& w) { return w.goal(0, "Bass", "Bass 2"); }, true, false, {}, {}, "Bass"},
        {"a changing goal not yet run, expecting its approved name", {},
         [](NameWorld& w) { return w.goal(0, "Bass", "Bass 2"); }, true, true, {}, {}, std::nullopt},
        {"the goal names another header than its reference's",
         {}, kept(0, "Bass"), false, true,
         [](NameWorld& w, ASR::NameGoal& g, auto&) { g.binding = w.header(1); }, {}, std::nullopt},
        {"the header moves between its two index reads",
         {}, kept(0, "Bass"), false, true,
         [](NameWorld& w, ASR::NameGoal& g, auto&) {
             // The first AXValue read of Bass's name field swaps the first two tracks, so the
             // header is at index 0 before the name is read and at index 1 after. Evidence read
             // across that move must not count.
             g.binding.runtime =
                 onFirstRead(g.binding.runtime, "AXValue", w.s.element("track/" + std::to_string(w.s.trackId("Bass")) + "/name"),
                             [&w] { w.s.mutate([](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[1]); }); });
         },
         {}, std::nullopt},
        {"precomposed against decomposed", [=](simlogic::Model& m) { m.trackByName("Bass")->name = nfd; },
         kept(0, nfc), false, true, {}, {}, std::nullopt},
        {"decomposed throughout", [=](simlogic::Model& m) { m.trackByName("Bass")->name = nfd; }, kept(0, nfd), false,
         true, {}, {}, nfd},
        {"the retained selection origin still the only selected track", {}, kept(0, "Bass"), false, true,
         [](NameWorld& w, auto&, std::optional<AXTrackBinding::Binding>& origin) { origin = w.header(0); }, {},
         "Bass"},
        {"the selection origin no longer the only selected track", {}, kept(0, "Bass"), false, true,
         [](NameWorld& w, auto&, std::optional<AXTrackBinding::Binding>& origin) {
             // The origin is Bass's header, and Keys is then selected beside it. Bass is still
             // selected, so the row shows that being selected is not enough: it must be the only
             // one.
             origin = w.header(0);
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->selected = true; });
         },
         {}, std::nullopt},
        {"the saga asked to cancel", {}, kept(0, "Bass"), false, true, {},
         [](NameWorld& w, ASR::ApprovedRepair& r) {
             // Needs the repair's own plan to begin the saga, which is why this bend runs after
             // the repair is built.
             EXPECT_EQ(w.journal->begin(r.plan).kind, SagaJournal::BeginResult::Case::started);
             w.journal->requestCancellation("repair-1");
         },
         std::nullopt},
        {"the project's file saved elsewhere", {}, kept(0, "Bass"), false, true, {},
         [](NameWorld& w, ASR::ApprovedRepair&) {
             // Only the file path points elsewhere; the project name is still "Held". A matching
             // name must not be enough to keep the evidence.
             w.cache->isolated([](StateCache::Isolated& state) {
                 ProjectInfo info;
                 info.name = "Held";
                 info.filePath = "/home/user/Music/Other.logicx";
                 state.updateProject(info);
             });
         },
         std::nullopt},
    };
    // Matched against the whole timestamp below: a UTC time ending in Z that must carry a fraction
    // of a second.
    const std::regex fractional(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's scene change goes in before the application starts, so the world is built on
        // it. A rename made in bend comes later and counts as a change by hand.
        NameWorld w(assoctest::heldScene(row.scene));
        auto goal = row.goal(w);
        std::optional<AXTrackBinding::Binding> origin;
        // Runs before the repair is built because it may change the goal and the origin handed to
        // it.
        if (row.bend) row.bend(w, goal, origin);
        auto repair = w.repair({goal}, row.renames, origin);
        ASSERT_TRUE(repair);
        if (row.bendRepair) row.bendRepair(w, *repair);
        // Clears what the setup did, so that the zero checked below covers the evidence read
        // alone.
        w.s.clearCounts();
        const auto evidence = repair->readTrackNameEvidence(goal, row.expectsApproved);
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u) << "nothing pressed or written";
        EXPECT_EQ(evidence.has_value(), row.observed.has_value());
        // A wrong presence has already been reported by the line above; skipping here keeps the
        // checks below from dereferencing an empty optional.
        if (!evidence || !row.observed) continue;
        EXPECT_EQ(evidence->readSource, SagaReadSource::axTrackName);
        EXPECT_EQ(evidence->provenance, SagaProvenance::liveIndependent);
        // Compared with the header's own index rather than a fixed one, since the rows read
        // different tracks: Bass at 0, Drums at 2.
        EXPECT_EQ(evidence->trackIndex, goal.binding.stableHeaderIndex());
        EXPECT_EQ(evidence->projectReference, w.s.project);
        EXPECT_EQ(evidence->field, "name");
        EXPECT_EQ(evidence->observed, json(*row.observed));
        EXPECT_TRUE(std::regex_match(evidence->sampledAt, fractional)) << evidence->sampledAt;
        EXPECT_FALSE(evidence->hostDisplay);
        const auto encoded = evidence->toJSON();
        EXPECT_EQ(encoded["read_source"], "ax_track_name");
        EXPECT_EQ(encoded["provenance"], "live_independent");
    }
}

// Bass renamed to "Bass 2" under its mirror by the verified rename; the goal is that rename's.
struct RenamedWorld : NameWorld {
    // Empty if the rename in the constructor failed. A constructor cannot use ASSERT, so each test
    // must check this before going on.
    std::optional<N::OwnedInverse> inverse;
    // Built before the constructor body renames the track, so its before name and header come from
    // the scene while it still shows "Bass".
    ASR::NameGoal renamed = goal(0, "Bass", "Bass 2");

    RenamedWorld() {
        inverse = s.renamedUnderMirror();
        if (!inverse) return;
        // Takes the reference the inverse was issued for, so the goal, the inverse and the
        // execution record all use the same key.
        renamed.reference = inverse->target;
    }
    // The record as a forward step leaves it: marked as run and owning its inverse. It holds a
    // copy, so a row can bend it without touching the world's own inverse.
    ASR::NameExecution ranRecord() const {
        auto record = ASR::ApprovedRepair::emptyNameExecution();
        record.ran = true;
        record.inverse = inverse;
        return record;
    }
};

// After a rename the census still has the old name, so the proof comes from the inverse the rename
// left. The rows change the strip name its mirror retained, the names now shown, and the name
// expected.
TEST(ApprovedRepairNames, ARenameTheRepairMadeIsProvedThroughItsOwnInverse) {
    struct Row {
        const char* name;
        std::function<void(RenamedWorld&, ASR::NameGoal&, ASR::NameExecution&)> bend;
        bool expectsApproved;
        std::optional<std::string> observed;
    };
    const std::vector<Row> rows = {
        {"the rename as it stands", {}, true, "Bass 2"},
        {"a coupled strip, as the rename retained it", [](RenamedWorld& w, ASR::NameGoal& g, ASR::NameExecution&) {
             g.mixerRef = w.inverse->mirror->reference;
         },
         true, "Bass 2"},
        {"a coupled strip whose mirror retained no strip name",
         [](RenamedWorld& w, ASR::NameGoal& g, ASR::NameExecution& r) {
             // Coupling the goal to the strip makes the strip's retained name part of the proof.
             // The uncoupled first row passes without that question, while a coupled goal with no
             // retained name proves nothing.
             g.mixerRef = w.inverse->mirror->reference;
             r.inverse->mirror->retainedStripName.reset();
         },
         true, std::nullopt},
        {"a coupled strip that retained the approved name",
         [](RenamedWorld& w, ASR::NameGoal& g, ASR::NameExecution& r) {
             g.mixerRef = w.inverse->mirror->reference;
             // A strip may have retained the approved name as well. "Bass 2" is accepted here,
             // while the next row's "Bass", the name from before the rename, is not.
             r.inverse->mirror->retainedStripName = "Bass 2";
         },
         true, "Bass 2"},
        {"a coupled strip that retained another name",
         [](RenamedWorld& w, ASR::NameGoal& g, ASR::NameExecution& r) {
             g.mixerRef = w.inverse->mirror->reference;
             r.inverse->mirror->retainedStripName = "Bass";
         },
         true, std::nullopt},
        {"the renamed header renamed again by hand, the registry not told",
         [](RenamedWorld& w, auto&, auto&) {
             // Only the case of the first letter changes, yet that is another name: the comparison
             // does not fold case.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->name = "bass 2"; });
         },
         true, std::nullopt},
        {"another header renamed by hand: the inverse's mirror no longer holds",
         [](RenamedWorld& w, auto&, auto&) {
             // Drums is not part of the goal, but the mirror covers the other headers too. One of
             // them changing is enough to void the proof for Bass.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Drums")->name = "Kit"; });
         },
         true, std::nullopt},
        {"expecting the before name once renamed", {}, false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenamedWorld w;
        ASSERT_TRUE(w.inverse && w.inverse->mirror);
        auto goal = w.renamed;
        auto record = w.ranRecord();
        if (row.bend) row.bend(w, goal, record);
        auto repair = w.repair({goal}, true);
        ASSERT_TRUE(repair);
        // Stored under the goal's reference, where the repair looks for it. Without this record
        // the goal would count as not yet run.
        repair->nameExecutions[goal.reference.rawValue] = record;
        w.s.clearCounts();
        const auto evidence = repair->readTrackNameEvidence(goal, row.expectsApproved);
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u);
        EXPECT_EQ(evidence.has_value(), row.observed.has_value());
        if (!evidence || !row.observed) continue;
        EXPECT_EQ(evidence->observed, json(*row.observed));
        // Bass is the first track and the rename does not move it, so the index stays 0 in every
        // row that gives evidence.
        EXPECT_EQ(evidence->trackIndex, 0);
    }
}

// ---- Name execution records ----

TEST(ApprovedRepairNames, AnInverseIsRenewedOnlyForTheOneChangingGoalThroughItsOwnHeader) {
    struct Row {
        const char* name;
        // Bends the goals, the stored record and the renewal; answers the reference handed in.
        std::function<std::string(RenamedWorld&, std::vector<ASR::NameGoal>&, ASR::NameExecution&,
                                  AccessibilityChannel::OriginalHeaderSourceRenewal&, Pair&)>
            bend;
        // What the call must answer. True does not mean that something was renewed; the next field
        // says that.
        bool answer;
        bool renewed; // the stored inverse now carries the renewal
    };
    // Leaves everything as built and answers the renamed goal's own reference, the one combination
    // that renews.
    const auto same = [](RenamedWorld& w, auto&, auto&, auto&, auto&) { return w.renamed.reference.rawValue; };
    const std::vector<Row> rows = {
        {"the renamed track's own source", same, true, true},
        {"another reference", [](auto&, auto&, auto&, auto&, auto&) { return std::string("trk_other"); }, false,
         false},
        {"a pair of another track",
         [](RenamedWorld& w, auto&, auto&, auto&, Pair& p) {
             // The reference is right but the pair's track is now Keys's header. Both have to name
             // the renamed track.
             p.track = w.header(1);
             return w.renamed.reference.rawValue;
         },
         false, false},
        {"no name goal changes, whatever the reference",
         [](RenamedWorld& w, std::vector<ASR::NameGoal>& goals, auto&, auto&, auto&) {
             // Keys keeps its name, so there is no inverse to look after and the answer is yes
             // even for a reference that matches nothing. The stored inverse must stay as it was.
             goals = {w.goal(1, "Keys", "Keys")};
             return std::string("trk_other");
         },
         true, false},
        {"two changing name goals",
         [](RenamedWorld& w, std::vector<ASR::NameGoal>& goals, auto&, auto&, auto&) {
             // With two changing goals the call refuses outright, although the reference still
             // matches the first of them.
             goals.push_back(w.goal(1, "Keys", "Keys 2"));
             return w.renamed.reference.rawValue;
         },
         false, false},
        {"a record holding only a restored inverse",
         [](RenamedWorld& w, auto&, ASR::NameExecution& r, auto&, auto&) {
             // Moves the inverse into the restored slot, as a finished undo does. Such a record
             // owns nothing more to renew.
             r.restored = r.inverse;
             r.inverse.reset();
             return w.renamed.reference.rawValue;
         },
         false, false},
        {"the original strip found at another index than the renewal's",
         [](RenamedWorld& w, auto&, auto&, AccessibilityChannel::OriginalHeaderSourceRenewal& r, auto&) {
             // Puts the renewal one index off the place where its strip really is, leaving the
             // reference and the pair right.
             r.index += 1;
             return w.renamed.reference.rawValue;
         },
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenamedWorld w;
        ASSERT_TRUE(w.inverse && w.inverse->mirror);
        const auto& mirror = *w.inverse->mirror;
        // Made from the inverse's own mirror, so it is a real renewal that the first row can use
        // unchanged. The other rows bend it, or what is handed in beside it.
        auto renewal = AccessibilityChannel::renewOriginalHeaderSource(mirror.pair, mirror.pair.strip,
                                                                       mirror.pair.track.runtime, true, true,
                                                                       std::nullopt)
                           .renewal;
        ASSERT_TRUE(renewal);
        std::vector<ASR::NameGoal> goals{w.renamed};
        auto record = w.ranRecord();
        // Copied before the bend, so a row can change the pair handed in while the renewal keeps
        // its own.
        Pair pair = renewal->pair;
        const auto reference = row.bend(w, goals, record, *renewal, pair);
        auto repair = w.repair(goals, true);
        ASSERT_TRUE(repair);
        repair->nameExecutions[w.renamed.reference.rawValue] = record;
        EXPECT_EQ(repair->renewNameInverseCustody(*renewal, reference, pair), row.answer);
        // Read with at(), which throws if the record is gone; operator[] would hide that by adding
        // an empty one.
        const auto& stored = repair->nameExecutions.at(w.renamed.reference.rawValue);
        // Whatever the answer, the call neither drops an owned inverse nor makes one where the
        // record had none.
        EXPECT_EQ(stored.inverse.has_value(), record.inverse.has_value());
        EXPECT_FALSE(stored.restored.has_value() && !record.restored.has_value()) << "never creates a restored record";
        if (!stored.inverse) continue;
        ASSERT_TRUE(stored.inverse->mirror);
        EXPECT_EQ(stored.inverse->mirror->renewal.has_value(), row.renewed);
        EXPECT_EQ(repair->nameExecutions.size(), 1u);
    }
}

// The records are filled in another order than the goals, so the expected list shows that goal
// order decides. Inverses no goal names come after those.
TEST(ApprovedRepairNames, TheExecutedInversesAreThoseTheRecordsHoldInGoalOrder) {
    NameWorld w;
    // The goals are given as Keys, Bass, Drums, which is not the order of their headers (1, 0, 2),
    // so neither order can be mistaken for the other.
    const auto keys = w.goal(1, "Keys", "Keys 2"), bass = w.goal(0, "Bass", "Bass 2"), drums = w.goal(2, "Drums", "Kit");
    auto repair = w.repair({keys, bass, drums}, true);
    ASSERT_TRUE(repair);
    EXPECT_TRUE(repair->executedNameInverses().empty());
    // Only the target is filled in, since it is all this test compares.
    const auto owned = [](const std::string& target) {
        N::OwnedInverse inverse;
        inverse.target = TargetReference{target};
        return inverse;
    };
    auto& records = repair->nameExecutions;
    records[bass.reference.rawValue].inverse = owned(bass.reference.rawValue);
    records[keys.reference.rawValue].inverse = owned(keys.reference.rawValue);
    // Drums holds a restored inverse alone. It has already been taken back, so it must not be
    // listed.
    records[drums.reference.rawValue].restored = owned(drums.reference.rawValue);
    // No goal has this reference. The inverse is still owned, so it must be listed rather than
    // lost.
    records["trk_unplanned"].inverse = owned("trk_unplanned");
    std::vector<std::string> targets;
    for (const auto& inverse : repair->executedNameInverses()) targets.push_back(inverse.target.rawValue);
    EXPECT_EQ(targets, (std::vector<std::string>{keys.reference.rawValue, bass.reference.rawValue, "trk_unplanned"}));
}

// The origin has to be selected, be the only track selected, and stay at one index through the
// check. With no origin retained there is nothing to hold to, and the answer is yes.
TEST(ApprovedRepairNames, TheSelectionOriginHoldsWhileItIsTheOnlySelectedTrackAtOneIndex) {
    struct Row {
        const char* name;
        std::function<std::optional<AXTrackBinding::Binding>(NameWorld&)> origin;
        bool holds;
    };
    const std::vector<Row> rows = {
        {"none retained", [](NameWorld&) { return std::optional<AXTrackBinding::Binding>(); }, true},
        {"Bass, selected alone", [](NameWorld& w) { return std::optional(w.header(0)); }, true},
        {"Keys, not selected", [](NameWorld& w) { return std::optional(w.header(1)); }, false},
        {"Bass with Keys selected too",
         [](NameWorld& w) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->selected = true; });
             return std::optional(w.header(0));
         },
         false},
        {"Bass's header gone",
         [](NameWorld& w) {
             w.s.mutate([](simlogic::Model& m) { m.tracks.erase(m.tracks.begin()); });
             return std::optional(w.header(0));
         },
         false},
        {"Bass moving to another index during the selection check",
         [](NameWorld& w) {
             auto origin = w.header(0);
             // The first AXSelected read of any element swaps Bass and Keys. Bass is still the
             // only selected track, so only a second look at its index can notice the move.
             origin.runtime = onFirstRead(origin.runtime, "AXSelected", std::nullopt, [&w] {
                 w.s.mutate([](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[1]); });
             });
             return std::optional(origin);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NameWorld w;
        // Needs no goals and no rename capture: the answer depends on the retained origin and the
        // tracks as they are now.
        auto repair = w.repair({}, false, row.origin(w));
        ASSERT_TRUE(repair);
        EXPECT_EQ(repair->selectionOriginHolds(), row.holds);
    }
}

// ---- The restored-name presentation refresh ----

// Every record the log writes while it lives.
struct LogLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    // The sink goes in last, after the rate table and the configuration are set, so every line it
    // collects was written under those settings.
    LogLines() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    // Must run before another capture is opened, since it clears the shared sink whichever capture
    // set it.
    ~LogLines() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
};

// The refusal takes back only what the refresh retained, the restored inverse and its input
// control. That the rename ran and the inverse it owns are kept, since these are still true of the
// track.
TEST(ApprovedRepairNames, TheRefusalForgetsWhatTheRefreshRetainedAndAnswersStateB) {
    NameWorld w;
    const auto bass = w.goal(0, "Bass", "Bass 2"), keys = w.goal(1, "Keys", "Keys 2");
    auto repair = w.repair({bass, keys}, true);
    ASSERT_TRUE(repair);
    N::OwnedInverse owned;
    owned.target = bass.reference;
    auto& record = repair->nameExecutions[bass.reference.rawValue];
    record.ran = true;
    // The same inverse goes into both slots, so the checks below can tell which of the two the
    // refusal clears.
    record.inverse = owned;
    record.restored = owned;
    record.restoredInputControl = AXMixerInputSlotBinding{w.census.channelStrips[0].physicalBinding.value(),
                                                          w.s.strip("Bass"), "Bus 3"};
    LogLines log;
    const auto result = repair->restoredNamePresentationRefusal("input_popup", bass.reference);
    // The whole body is compared, so an added or missing key fails. In state B success is true
    // while verified is false, and the result is still flagged as an error.
    const json expected = {{"hint", "The restored name's original input presentation could not be independently refreshed."},
                           {"reason", "readback_unavailable"},
                           {"state", "B"},
                           {"success", true},
                           {"verified", false},
                           {"write_attempted", true}};
    EXPECT_EQ(json::parse(result.text), expected) << result.text;
    ASSERT_TRUE(result.structuredContent);
    EXPECT_EQ(*result.structuredContent, expected);
    EXPECT_TRUE(result.isError);
    const auto& kept = repair->nameExecutions.at(bass.reference.rawValue);
    EXPECT_TRUE(kept.ran);
    EXPECT_TRUE(kept.inverse);
    EXPECT_FALSE(kept.restored);
    EXPECT_FALSE(kept.restoredInputControl);
    // Exactly one line, so the refusal may not be logged twice or bring other messages with it.
    ASSERT_EQ(log.lines->size(), 1u);
    EXPECT_NE(log.lines->front().find("Restored-name presentation refused at input_popup"), std::string::npos)
        << log.lines->front();
    EXPECT_NE(log.lines->front().find("saga"), std::string::npos) << log.lines->front();

    // A goal without a record is left with an empty one.
    repair->restoredNamePresentationRefusal("receipt_scope", keys.reference);
    const auto& empty = repair->nameExecutions.at(keys.reference.rawValue);
    // Refusing for Keys, which had no record, creates one. It must be blank: a record marked as
    // run would make a later forward step look like a replay.
    EXPECT_FALSE(empty.ran || empty.capturedRead || empty.inverse || empty.restored || empty.restoredInputControl);
}

// Texts come back in the order title, description, value. An empty text counts, while a number, an
// element, a null or a missing attribute is left out without stopping the rest.
TEST(ApprovedRepairNames, TheStripTextsAreItsTitleDescriptionAndValueThatAreTexts) {
    NameWorld w;
    const Pair pair = w.census.freshPopulation->selectionAssociations.at(0);
    struct Row {
        const char* name;
        std::map<std::string, AXValue> strip; // the strip's attributes; every other element has none
        std::vector<std::string> texts;
    };
    const std::vector<Row> rows = {
        {"all three, an empty value counting",
         {{"AXTitle", AXValue("Bass")}, {"AXDescription", AXValue("Bass strip")}, {"AXValue", AXValue("")}},
         {"Bass", "Bass strip", ""}},
        {"only a value", {{"AXValue", AXValue("Bass")}}, {"Bass"}},
        {"a title that is a number",
         {{"AXTitle", AXValue(3)}, {"AXDescription", AXValue("Bass")}, {"AXValue", AXValue("Bass 2")}},
         {"Bass", "Bass 2"}},
        {"a description that is an element, a value that is null",
         {{"AXTitle", AXValue("Bass")}, {"AXDescription", AXValue(pair.strip.strip)}, {"AXValue", AXValue(nullptr)}},
         {"Bass"}},
        {"nothing readable", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy of the scene's runtime, so replacing its attribute read below changes nothing for
        // the world itself.
        AXLogicProElements::Runtime runtime = w.s.logic;
        runtime.ax.attributeValue = [&](const AXElement& element, std::string_view attribute) -> std::optional<AXValue> {
            // Any other element answers with a text no row expects, so reading the wrong element
            // fails the row instead of passing as an empty answer.
            if (!(element == pair.strip.strip)) return AXValue("not the strip");
            const auto found = row.strip.find(std::string(attribute));
            // A missing attribute gives no value at all, which is not the same as the null value
            // another row stores. Both must be left out of the texts.
            if (found == row.strip.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(ASR::ApprovedRepair::readStripTexts(pair, runtime), row.texts);
    }
}

// Each row changes one part of a copy, so a part left out of the comparison shows up as one
// failing row. A new part of the binding needs a row of its own.
TEST(ApprovedRepairNames, TwoInputControlsAreTheSameOnlyWhenEveryPartIs) {
    NameWorld w;
    const auto strip = w.census.channelStrips[0].physicalBinding.value();
    // The control element is Bass's strip itself; the comparison only asks whether two elements
    // are equal, not whether one is really an input slot.
    const AXMixerInputSlotBinding base{strip, w.s.strip("Bass"), "Bus 3"};
    struct Row {
        const char* name;
        std::function<void(AXMixerInputSlotBinding&)> bend;
        bool same;
    };
    const std::vector<Row> rows = {
        {"the same", [](auto&) {}, true},
        {"only the source text differs", [](AXMixerInputSlotBinding& b) { b.source = "Bus 4"; }, false},
        {"another control element", [&](AXMixerInputSlotBinding& b) { b.control = w.s.strip("Keys"); }, false},
        {"another strip", [&](AXMixerInputSlotBinding& b) { b.owner.strip = w.s.strip("Keys"); }, false},
        {"another document", [](AXMixerInputSlotBinding& b) { b.owner.document += "x"; }, false},
        {"another Mixer area", [&](AXMixerInputSlotBinding& b) { b.owner.mixer = w.s.strip("Keys"); }, false},
        {"another window", [&](AXMixerInputSlotBinding& b) { b.owner.window = w.s.strip("Keys"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto other = base;
        row.bend(other);
        EXPECT_EQ(ASR::ApprovedRepair::sameInputControl(base, other), row.same);
        // Asked both ways round, so the comparison cannot depend on which control comes first.
        EXPECT_EQ(ASR::ApprovedRepair::sameInputControl(other, base), row.same);
    }
}

// The read goes through the control the change left and only while that control is still current.
// The three bent rows change its source, element or owner, and each must be refused with nothing
// pressed.
TEST(ApprovedRepairNames, TheRestoredInputBusIsReadThroughTheChangedControlWithThePairHeld) {
    struct Row {
        const char* name;
        // Bends the control after it was read from the live strip. Empty in the first row, which
        // uses it as read.
        std::function<void(AXMixerInputSlotBinding&, const mixertest::PopupSim&)> bend;
        bool read; // else refused before anything was pressed
    };
    const std::vector<Row> rows = {
        {"the control the change left", {}, true},
        {"the control showing another source than it does",
         [](AXMixerInputSlotBinding& c, const auto&) { c.source = "Bus 2"; }, false},
        {"another control element", [](AXMixerInputSlotBinding& c, const auto&) { c.control = c.owner.strip; }, false},
        {"the control of another strip",
         [](AXMixerInputSlotBinding& c, const mixertest::PopupSim& f) { c.owner = f.source; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mixertest::PopupSim f;
        f.s.app().mutate([](simlogic::Model& m) {
            // The second track's strip takes its input from "Bus 3". The popup offers eight buses,
            // so the answer bus(3) has to be picked out from others.
            m.mixer.routing[m.tracks[1].id].input = "Bus 3";
            m.mixer.inputPopup.buses = 8;
        });
        const auto receiver = f.s.bind("Aux A");
        // Gives the slot's text and its button. Both go into the control, so the unbent one agrees
        // with what the strip shows at that moment.
        const auto [slot, button] = AXLogicProElements::readInputSlot(receiver.strip, f.s.logic->ax);
        ASSERT_TRUE(button);
        AXMixerInputSlotBinding control{receiver, *button, slot.source};
        if (row.bend) row.bend(control, f);
        const auto rows = AXLogicProElements::readVerifiedTrackHeaders(receiver.window, *f.s.logic).rows;
        ASSERT_EQ(rows.size(), 2u);
        // Joins the second header to the strip bound above, from the same window and document, so
        // the pair describes one track.
        const Pair pair{AXTrackBinding::Binding::make(receiver.window, rows[1], receiver.document, *f.s.logic, rows),
                        receiver, "test"};
        // Only the changed control matters to the read.
        const AccessibilityChannel::ChangedInputObservation observation{
            pair,        pair, std::nullopt, control, {}, OutputAssignment::noOutput(), InputAssignment::noInput(), 0,
            std::nullopt, {},  {},           "",      nullptr};
        // Whether the pair was held while the executor read.
        auto heldDuringRead = std::make_shared<bool>(false);
        // The first AXDescription read of any element notes whether a pair is held at that moment.
        // After the call it would be too late to ask, as the pair is released by then.
        auto runtime = onFirstRead(*f.s.logic, "AXDescription", std::nullopt, [heldDuringRead] {
            *heldDuringRead = AXMixerStripBinding::heldSelectionPair().has_value();
        });
        // Taken after the setup and before the read, so a refused row can show that the count has
        // not moved.
        const auto actions = f.actions();
        AccessibilityChannel::CheckedOutputReading reading;
        {
            // Lives only to the closing brace, so the check after the block runs with this binding
            // released too.
            AXMixerStripBinding::HeldBindingScope held(receiver);
            reading = ASR::ApprovedRepair::readHeldRestoredInputBus(pair, runtime, observation);
        }
        EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "unbound after the read";
        // Expected in the refused rows as well: the pair is already held when the control is
        // looked at and turned down.
        EXPECT_TRUE(*heldDuringRead);
        const auto body = json::parse(reading.result, nullptr, false);
        EXPECT_EQ(body.value("operation", ""), "mixer.get_input_bus_verified") << reading.result;
        if (row.read) {
            // The number comes from the slot's own text: "Bus 3" reads as bus 3. The popup must
            // also be closed again, as the next check asks.
            EXPECT_EQ(reading.inputAssignment, InputAssignment::bus(3)) << reading.result;
            EXPECT_EQ(body.value("popup_menu_state", ""), "closed") << reading.result;
            // The reading must name the very control it was given, by element, owner and source,
            // not merely one that shows the same bus.
            EXPECT_TRUE(reading.inputSlot && ASR::ApprovedRepair::sameInputControl(*reading.inputSlot, control));
        } else {
            EXPECT_EQ(body.value("error", ""), "stale_target_reference") << reading.result;
            EXPECT_EQ(body.value("hint", ""), "The previewed input control is no longer current; nothing was pressed.");
            EXPECT_EQ(body.value("popup_menu_state", ""), "not_opened");
            EXPECT_EQ(f.actions(), actions) << "nothing pressed";
            EXPECT_FALSE(reading.inputAssignment);
        }
        // Checked for every row: the read that opens the popup must close it without choosing, so
        // the routing still says "Bus 3".
        auto m = f.s.app().snapshot();
        EXPECT_EQ(m.mixer.routing[m.tracks[1].id].input, std::optional<std::string>("Bus 3")) << "nothing chosen";
    }
}

} // namespace
} // namespace corvane::testing
