// The rename's coupled mirror built from a population census, and a mirror brought up to date with
// the renames made earlier in the same run. Both compare values the census or the earlier receipts
// already hold: each case changes one value of a good census (or run) and expects no mirror.

#include <gtest/gtest.h>

#include <functional>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;
using Capture = SessionPopulationObservation::Capture;

// Three track headers and their three Mixer strips; the held track is the middle one, "Bass".
struct CensusScene : AXFixture {
    const std::string document = "file:///Users/me/Song.logicx/";
    AXElement window = node("AXWindow");
    AXElement mixer = node("AXGroup");
    // headers, strips, tracks and names run in parallel: index i is the same channel in each, and
    // index 1 is the held track.
    std::vector<AXElement> headers{node("AXLayoutItem"), node("AXLayoutItem"), node("AXLayoutItem")};
    std::vector<AXElement> strips{node("AXLayoutItem"), node("AXLayoutItem"), node("AXLayoutItem")};
    std::vector<AXTrackBinding::Binding> tracks;
    AXLogicProElements::Runtime logic;
    const std::vector<std::string> names{"Keys", "Bass", "Drums"};

    CensusScene() {
        // The runtime has to be in place before the loop, because each binding is made through
        // logic. Every binding is also given the full header list, not just its own header.
        logic.ax = runtime;
        for (const auto& header : headers)
            tracks.push_back(AXTrackBinding::Binding::make(window, header, document, logic, headers));
    }
    AXMixerStripBinding::Binding strip(std::size_t i) const { return {window, mixer, strips.at(i), document}; }
    HeldSelectionAssociation::Pair pair(std::size_t i) const { return {tracks.at(i), strip(i), "census"}; }

    // A settled census with every row bound, references issued and the pairs held.
    Capture census() const {
        // Each field set here is one that a refusal case below takes away or changes, so a new
        // requirement on the census has to be met here first or every case would be refused for
        // the wrong reason.
        Capture c;
        c.referencesEnabled = true;
        // The earlier renames in RunScene carry this same pair of counters, and the two must stay
        // equal for a run to be accepted.
        c.targetSnapshot = TargetRegistrySnapshot{3, 7};
        c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{"prj_A"}}};
        c.issued = SessionPopulationObservation::IssuedTrackReferences{};
        // The list is created empty and gets one entry per strip in the loop, so that entry i
        // belongs to channelStrips[i].
        c.mixerReferences.emplace();
        SessionPopulationObservation::FreshPopulation fresh;
        fresh.stable = true;
        fresh.uiEffects.restoration = "restored";
        for (std::size_t i = 0; i < names.size(); ++i) {
            AXLogicProElements::TrackState t;
            t.id = static_cast<std::int64_t>(i);
            t.name = names[i];
            t.physicalBinding = tracks[i];
            c.tracks.push_back(t);
            ChannelStripState s;
            s.name = names[i];
            s.physicalBinding = strip(i);
            c.channelStrips.push_back(s);
            // References are looked up by the track's id and not by its place in the tracks
            // vector; here the two agree because the ids are given out from 0.
            c.issued->byTrackIndex[static_cast<std::int64_t>(i)] = TargetReference{"trk_" + names[i]};
            c.mixerReferences->push_back(TargetReference{"mix_" + names[i]});
            fresh.selectionAssociations.push_back(pair(i));
        }
        // The copy is made after the loop, since the loop is still adding pairs to the local
        // value.
        c.freshPopulation = fresh;
        return c;
    }
    // The defaults agree with the census: prj_A is the issued project, and trk_Bass is the
    // reference issued for index 1, whose row shows "Bass".
    N::Action action(std::string expected = "Bass", std::string desired = "Bass 2") const {
        return {TargetReference{"prj_A"}, TargetReference{"trk_Bass"}, std::move(expected), std::move(desired)};
    }
};

TEST(PopulationMirror, BuiltFromASettledCensusWithoutThePairsOwnRows) {
    CensusScene s;
    auto c = s.census();
    // A row without a binding is kept among the preserved rows as it is.
    AXLogicProElements::TrackState unbound;
    // Id 9 has no issued reference and the row has no binding, so nothing can link it to the pair.
    unbound.id = 9;
    unbound.name = "Unbound";
    c.tracks.push_back(unbound);
    ChannelStripState unboundStrip;
    unboundStrip.name = "Loose";
    c.channelStrips.push_back(unboundStrip);
    // An empty reference goes in with the loose strip to keep the references in step with the
    // strips.
    c.mixerReferences->push_back(std::nullopt);
    auto mirror = N::CoupledMirror::fromPopulationCapture(s.action(), c, s.tracks[1]);
    ASSERT_TRUE(mirror);
    EXPECT_TRUE(mirror->pair.track.equals(s.tracks[1]));
    EXPECT_EQ(mirror->pair.strip, s.strip(1));
    // The reference is found through the strip's row: the strip at index 1 gives entry 1 of the
    // Mixer references.
    EXPECT_EQ(mirror->reference.rawValue, "mix_Bass");
    EXPECT_EQ(mirror->snapshot, (TargetRegistrySnapshot{3, 7}));
    std::vector<std::string> tracks, strips;
    for (const auto& t : mirror->preservedTracks) tracks.push_back(t.name);
    for (const auto& t : mirror->preservedStrips) strips.push_back(t.name.value_or("-"));
    // Census order is kept and only the Bass row is left out, from the tracks and from the strips
    // alike.
    EXPECT_EQ(tracks, (std::vector<std::string>{"Keys", "Drums", "Unbound"}));
    EXPECT_EQ(strips, (std::vector<std::string>{"Keys", "Drums", "Loose"}));
    // A mirror built from a census alone starts with both of these empty.
    EXPECT_FALSE(mirror->registryStrip);
    EXPECT_FALSE(mirror->retainedStripName);
}

TEST(PopulationMirror, RefusedForEachCensusThatIsNotStableCompleteAndUnambiguous) {
    // The scene is passed along because some changes need its bindings to build a further pair.
    struct Case {
        std::string name;
        std::function<void(Capture&, const CensusScene&)> change;
    };
    // Every case starts from the good census and breaks one condition. The two boundary cases
    // change only the closing boundary, which shows that the opening and closing readings must
    // match even when all the rows are in order.
    const std::vector<Case> cases{
        {"the boundaries differ only in the occlusion revision", [](Capture& c, auto&) { c.after.occlusionRevision = 1; }},
        {"the boundaries differ only in occlusion", [](Capture& c, auto&) { c.after.axOccluded = true; }},
        {"references were not enabled", [](Capture& c, auto&) { c.referencesEnabled = false; }},
        {"track references were never issued", [](Capture& c, auto&) { c.issued.reset(); }},
        {"no fresh population", [](Capture& c, auto&) { c.freshPopulation.reset(); }},
        {"the fresh population is not stable", [](Capture& c, auto&) { c.freshPopulation->stable = false; }},
        {"the interface was not restored", [](Capture& c, auto&) { c.freshPopulation->uiEffects.restoration = "partial"; }},
        {"no registry snapshot", [](Capture& c, auto&) { c.targetSnapshot.reset(); }},
        {"the project was unobserved",
         [](Capture& c, auto&) { c.projectIssuance = ProjectIssuance{ProjectIssuance::Unobserved{"no path"}}; }},
        {"the project issuance went stale",
         [](Capture& c, auto&) { c.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}}; }},
        {"another project was issued",
         [](Capture& c, auto&) { c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{"prj_B"}}}; }},
        {"the track is held by two associations",
         [](Capture& c, const CensusScene& s) { c.freshPopulation->selectionAssociations.push_back(s.pair(1)); }},
        {"its strip is held with another header too",
         [](Capture& c, const CensusScene& s) {
             // The Bass header still occurs in just one pair, so a search by header finds nothing
             // wrong; the refusal has to come from the strip being held twice.
             c.freshPopulation->selectionAssociations.push_back({s.tracks[0], s.strip(1), "census"});
         }},
        {"two track rows are bound to the header", [](Capture& c, auto&) { c.tracks.push_back(c.tracks[1]); }},
        {"the track row shows another name", [](Capture& c, auto&) { c.tracks[1].name = "Bass 2"; }},
        {"the strip row has no name", [](Capture& c, auto&) { c.channelStrips[1].name.reset(); }},
        {"the strip row differs only in case", [](Capture& c, auto&) { c.channelStrips[1].name = "bass"; }},
        {"the strip has no stable Mixer reference", [](Capture& c, auto&) { (*c.mixerReferences)[1].reset(); }},
        {"two strip rows are bound to the strip",
         [](Capture& c, auto&) {
             // The copy brings the same binding with it, and a reference is added too, so the
             // lists stay the same length and the doubled binding is the only fault in the census.
             c.channelStrips.push_back(c.channelStrips[1]);
             c.mixerReferences->push_back(TargetReference{"mix_Twin"});
         }},
    };
    // The scene can be shared by all cases because census() builds a new value on each call and
    // the changes get the scene as const.
    CensusScene s;
    ASSERT_TRUE(N::CoupledMirror::fromPopulationCapture(s.action(), s.census(), s.tracks[1])) << "the good census";
    for (const auto& c : cases) {
        auto census = s.census();
        c.change(census, s);
        EXPECT_FALSE(N::CoupledMirror::fromPopulationCapture(s.action(), census, s.tracks[1])) << c.name;
    }
}

TEST(PopulationMirror, AnApprovedRenameNeedsAnAcceptableNameAndOneIssuedRowWithABinding) {
    struct Case {
        std::string name;
        std::string desired;
        std::function<void(Capture&)> change;
        bool expected;
    };
    // The name limit is tested from both sides: 128 characters pass and 129 fail. In the case of
    // two indexes, index 5 has no track row, so the doubled reference alone is enough for a
    // refusal.
    const std::vector<Case> cases{
        {"the good census", "Bass 2", {}, true},
        {"an empty name", "", {}, false},
        {"a name of 129 characters", std::string(129, 'a'), {}, false},
        {"a name of 128 characters", std::string(128, 'a'), {}, true},
        {"a tab in the name", "Bass\t2", {}, false},
        {"no issued references", "Bass 2", [](Capture& c) { c.issued.reset(); }, false},
        {"the target issued for two indexes", "Bass 2",
         [](Capture& c) { c.issued->byTrackIndex[5] = TargetReference{"trk_Bass"}; }, false},
        {"two rows with the target's index", "Bass 2",
         [](Capture& c) {
             // The twin keeps id 1 but loses its binding. With the binding left in, the census
             // would already be refused for two rows bound to one header, and the index rule would
             // go untested.
             auto twin = c.tracks[1];
             twin.physicalBinding.reset();
             c.tracks.push_back(twin);
         },
         false},
        {"the row has no binding", "Bass 2", [](Capture& c) { c.tracks[1].physicalBinding.reset(); }, false},
        {"a census that gives no mirror", "Bass 2", [](Capture& c) { c.freshPopulation->stable = false; }, false},
    };
    CensusScene s;
    for (const auto& c : cases) {
        auto census = s.census();
        // An empty function means that the census is used as built; calling it would throw.
        if (c.change) c.change(census);
        EXPECT_EQ(N::uniqueCapturedTrackForName(s.action("Bass", c.desired), census), c.expected) << c.name;
    }
}

// A run of renames over the census scene: the current rename works on "Bass" (index 1).
struct RunScene : CensusScene {
    // The registry is shared by pointer with every inverse made here, because a run is tied to the
    // registry object itself.
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::optional<N::CoupledMirror> current() const {
        return N::CoupledMirror::fromPopulationCapture(action(), census(), tracks[1]);
    }
    // The inverse of an earlier rename of track `i` from `before` to `written`, with its strip names.
    N::OwnedInverse earlier(std::size_t i, std::string before, std::string written) const {
        // Only the pair, the snapshot and the strip name matter in the earlier mirror, so its
        // preserved rows stay empty. The written name goes into retainedStripName and the old one
        // into stripBefore, as if the strip had followed the track.
        N::OwnedInverse inverse;
        inverse.project = TargetReference{"prj_A"};
        // The target comes from the census name at index i and not from `before`, so two renames
        // of track 0 share trk_Keys whatever names they carry.
        inverse.target = TargetReference{"trk_" + names.at(i)};
        inverse.before = before;
        inverse.written = written;
        inverse.registry = registry;
        N::CoupledMirror theirs{pair(i), {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
        theirs.snapshot = TargetRegistrySnapshot{3, 7};
        theirs.retainedStripName = written;
        inverse.mirror = theirs;
        inverse.stripBefore = before;
        return inverse;
    }
    // Tracks come first and strips after them, in one flat list, so one comparison covers both; a
    // strip without a name shows as "-".
    std::vector<std::string> preserved(const N::CoupledMirror& m) const {
        std::vector<std::string> out;
        for (const auto& t : m.preservedTracks) out.push_back(t.name);
        for (const auto& t : m.preservedStrips) out.push_back(t.name.value_or("-"));
        return out;
    }
};

TEST(EarlierRenames, EachIsRecordedByItsWrittenNamesOrTheMirrorIsRefused) {
    struct Case {
        std::string name;
        std::function<std::vector<N::OwnedInverse>(RunScene&)> run;
        std::function<void(N::CoupledMirror&)> changeMirror;
        // An empty optional means that the whole reconciliation is refused, which is not the same
        // as a mirror that comes back unchanged.
        std::optional<std::vector<std::string>> expected; // tracks then strips; none: refused
    };
    // Bass is missing because it is the mirror's own pair and so is not among the preserved rows.
    const std::vector<std::string> unchanged{"Keys", "Drums", "Keys", "Drums"};
    // A preserved track and its strip must both show the old name, and are then updated, or both
    // show the written one, and are then left alone. With Keys renamed to Piano, Keys/Keys becomes
    // Piano/Piano, while Piano/Keys is refused, and so is "keys", since case counts.
    const std::vector<Case> cases{
        {"no earlier renames, even under another snapshot", [](RunScene&) { return std::vector<N::OwnedInverse>{}; },
         [](N::CoupledMirror& m) { m.snapshot = {9, 9}; }, unchanged},
        {"two earlier renames of different tracks, in order",
         [](RunScene& s) {
             // The two inverses touch indexes 0 and 2, which are places 0 and 1 among the
             // preserved rows, since Bass at index 1 is not there.
             return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano"), s.earlier(2, "Drums", "Kit")};
         },
         {}, std::vector<std::string>{"Piano", "Kit", "Piano", "Kit"}},
        {"an earlier rename already shown by the mirror",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Piano", "Keys")}; }, {}, unchanged},
        {"an earlier rename of the track renamed now is skipped",
         [](RunScene& s) {
             // The wrong project and the lost mirror would each refuse the run for any other
             // track, as later cases show. That this one passes proves that the current target is
             // skipped before those checks.
             auto own = s.earlier(1, "x", "y");
             own.project = TargetReference{"prj_other"};
             own.mirror.reset();
             return std::vector<N::OwnedInverse>{own};
         },
         {}, unchanged},
        {"two earlier renames of one track",
         [](RunScene& s) {
             // The names chain correctly from Keys to Piano to Organ, but a second earlier rename
             // of the same track is refused even so.
             return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano"), s.earlier(0, "Piano", "Organ")};
         },
         {}, std::nullopt},
        {"another project",
         [](RunScene& s) {
             auto i = s.earlier(0, "Keys", "Piano");
             i.project = TargetReference{"prj_B"};
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"another registry",
         [](RunScene& s) {
             // The new registry is as empty as the scene's own, so nothing but its identity sets
             // it apart.
             auto i = s.earlier(0, "Keys", "Piano");
             i.registry = std::make_shared<TargetRegistry>();
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"no mirror in the earlier rename",
         [](RunScene& s) {
             auto i = s.earlier(0, "Keys", "Piano");
             i.mirror.reset();
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"the earlier mirror's snapshot differs",
         [](RunScene& s) {
             // 8 matches neither counter of the shared snapshot {3, 7}, so this differs whichever
             // of them the field holds.
             auto i = s.earlier(0, "Keys", "Piano");
             i.mirror->snapshot.topologyGeneration = 8;
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"the track recorded twice among the preserved tracks",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano")}; },
         [](N::CoupledMirror& m) { m.preservedTracks.push_back(m.preservedTracks[0]); }, std::nullopt},
        {"the track not among the preserved tracks",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano")}; },
         [](N::CoupledMirror& m) { m.preservedTracks.erase(m.preservedTracks.begin()); }, std::nullopt},
        {"the strip recorded twice",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano")}; },
         [](N::CoupledMirror& m) { m.preservedStrips.push_back(m.preservedStrips[0]); }, std::nullopt},
        {"no strip name from before the earlier rename",
         [](RunScene& s) {
             // Without the strip's old name there is nothing to compare the preserved strip with,
             // so the rename cannot be confirmed.
             auto i = s.earlier(0, "Keys", "Piano");
             i.stripBefore.reset();
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"no retained strip name in the earlier mirror",
         [](RunScene& s) {
             auto i = s.earlier(0, "Keys", "Piano");
             i.mirror->retainedStripName.reset();
             return std::vector<N::OwnedInverse>{i};
         },
         {}, std::nullopt},
        {"the track shows the written name while its strip still shows the old one",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano")}; },
         [](N::CoupledMirror& m) { m.preservedTracks[0].name = "Piano"; }, std::nullopt},
        {"the track shows a name that is neither",
         [](RunScene& s) { return std::vector<N::OwnedInverse>{s.earlier(0, "Keys", "Piano")}; },
         [](N::CoupledMirror& m) { m.preservedTracks[0].name = "keys"; }, std::nullopt},
    };
    for (const auto& c : cases) {
        // The inverses have to come from the same scene as the mirror, because their pairs are
        // matched by elements and their registry by pointer.
        RunScene s;
        auto current = s.current();
        ASSERT_TRUE(current) << c.name;
        auto mirror = *current;
        if (c.changeMirror) c.changeMirror(mirror);
        // The rows are noted after the case's own change, so that the later comparison shows only
        // what reconciling did.
        const auto before = s.preserved(mirror);
        auto reconciled = mirror.reconcileEarlierRenames(c.run(s), "prj_A", "trk_Bass", s.registry.get());
        // This has to be an ASSERT: past it, a reconciled mirror guarantees that c.expected holds
        // a value to dereference.
        ASSERT_EQ(reconciled.has_value(), c.expected.has_value()) << c.name;
        EXPECT_EQ(s.preserved(mirror), before) << c.name << ": the mirror asked is not changed";
        if (!reconciled) continue;
        EXPECT_EQ(s.preserved(*reconciled), *c.expected) << c.name;
        // Reconciling rewrites preserved names only; the pair being renamed now and the snapshot
        // carry over.
        EXPECT_TRUE(reconciled->pair.track.equals(mirror.pair.track)) << c.name;
        EXPECT_EQ(reconciled->snapshot, mirror.snapshot) << c.name;
    }
}

TEST(EarlierRenames, StripPositionsSkipUnboundStripsAndKeepTheRange) {
    RunScene s;
    auto current = s.current();
    ASSERT_TRUE(current);
    auto mirror = *current;
    // An unbound strip goes in front and a copy of Keys at the end, which makes the list unbound,
    // Keys, Drums, Keys. Keys is therefore found at 1 and 3, and from position 2 onwards only at
    // 3.
    mirror.preservedStrips.insert(mirror.preservedStrips.begin(), ChannelStripState{});
    mirror.preservedStrips.push_back(mirror.preservedStrips[1]);
    N::CoupledMirror theirs{s.pair(0), {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(mirror.preservedStripPositions(0, mirror.preservedStrips.size(), theirs),
              (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(mirror.preservedStripPositions(2, mirror.preservedStrips.size(), theirs), (std::vector<std::size_t>{3}));
    // Bass is the mirror's own pair and was never among the preserved strips, so the search finds
    // no position.
    theirs.pair = s.pair(1);
    EXPECT_TRUE(mirror.preservedStripPositions(0, mirror.preservedStrips.size(), theirs).empty());
}

// The approved rename from a census: a target issued for the census's Bass row, a writer that counts
// its calls. A request the entry accepts goes on to the rename, whose registry check then logs its
// refusal on this element fixture; a refused request logs nothing and reaches nothing.
struct ApprovedEntryScene : RunScene {
    std::string target;
    int writerCalls = 0;
    ApprovedEntryScene() {
        TargetDescriptor d{1, "Bass", std::nullopt, std::nullopt, std::nullopt};
        // The registry chooses the reference, so the fixed "trk_Bass" of the base scene cannot be
        // used for this target. The header binding is issued along with it.
        target = registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, tracks[1]).rawValue;
    }
    Capture entryCensus() const {
        auto c = census();
        // The snapshot is read at the time of the call, after the constructor has issued the
        // target, so census and registry agree until a case moves one of them.
        c.targetSnapshot = registry->snapshot();
        c.issued->byTrackIndex[1] = TargetReference{target};
        return c;
    }
    N::Action entryAction(std::string desired = "Bass 2") const {
        return {TargetReference{"prj_A"}, TargetReference{target}, "Bass", std::move(desired)};
    }
    N::Receipt run(const N::Action& action, const Capture& census, const std::optional<N::CapturedCoupledRead>& captured,
                   const std::vector<N::OwnedInverse>& earlierRenames) {
        // The writer only counts and answers with an empty success, so a write that did get
        // through would show in writerCalls.
        N::RenameServices services{[this](const nlohmann::json&) {
                                       ++writerCalls;
                                       return makeToolResult("{}", false);
                                   },
                                   registry, nullptr};
        return N::renameFromPopulationCapture(action, census, services, captured, earlierRenames, std::nullopt, {}, {},
                                              false, {});
    }
};

TEST(ApprovedRenameEntry, RefusesBeforeAnythingWhenTheRequestNoLongerMatchesTheCensus) {
    struct Case {
        const char* name;
        std::function<void(ApprovedEntryScene&, N::Action&, Capture&, std::optional<N::CapturedCoupledRead>&,
                           std::vector<N::OwnedInverse>&)>
            change;
        // True means that the request gets past the entry's comparison with the census and reaches
        // the rename itself.
        bool goesOn;
    };
    // The read the repair captured when it was approved, as this census proves it.
    const auto agreeing = [](ApprovedEntryScene& s, const N::Action& a, const Capture& c) {
        // The mirror is built from the very action and census given, so the read agrees with them
        // until the case changes it.
        auto mirror = N::CoupledMirror::fromPopulationCapture(a, c, s.tracks[1]);
        EXPECT_TRUE(mirror);
        std::optional<N::CapturedCoupledRead> read;
        if (mirror) read = N::CapturedCoupledRead{a, s.registry, *mirror};
        return read;
    };
    const std::vector<Case> cases{
        {"the census as it stands", [](auto&, auto&, auto&, auto&, auto&) {}, true},
        {"a census without the registry's snapshot",
         [](auto&, auto&, Capture& c, auto&, auto&) { c.targetSnapshot.reset(); }, false},
        {"the registry moved on since the census (the target issued again since)",
         [](ApprovedEntryScene& s, N::Action& a, auto&, auto&, auto&) {
             // The target is issued again after the registry moves on, so the reference itself is
             // current and only the census's snapshot and issued reference are behind.
             s.registry->advanceTopologyGeneration();
             TargetDescriptor d{1, "Bass", std::nullopt, std::nullopt, std::nullopt};
             a.targetReference =
                 s.registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, s.tracks[1]);
         },
         false},
        {"a target that is a Mixer strip",
         [](ApprovedEntryScene& s, N::Action& a, auto&, auto&, auto&) {
             TargetDescriptor d{1, "Bass", std::nullopt, std::nullopt, std::nullopt};
             // The suffix keeps the strip's fingerprint apart from the one that the track was
             // issued under, while the descriptor stays the same.
             a.targetReference = s.registry->issueReference(TargetKind::mixerStrip, d, d.fingerprint() + "|strip",
                                                            std::nullopt, std::nullopt, s.strip(1));
         },
         false},
        {"the read captured at approval, agreeing",
         [&](ApprovedEntryScene& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&) {
             r = agreeing(s, a, c);
         },
         true},
        {"a captured read on another registry with the same counters",
         [&](ApprovedEntryScene& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&) {
             r = agreeing(s, a, c);
             // The mirror and its snapshot stay as they were, so equal counters must not make up
             // for a different registry object.
             if (r) r->registry = std::make_shared<TargetRegistry>();
         },
         false},
        {"a captured read asking the name in another normalisation",
         [&](ApprovedEntryScene& s, N::Action& a, Capture& c, std::optional<N::CapturedCoupledRead>& r, auto&) {
             // Both spellings show as the same word, but the first ends in one composed character
             // (bytes C3 A9) and the second in a plain e with a combining accent (65 CC 81). The
             // names must match byte for byte, not just as equivalent text.
             a.desiredAfter = "Caf\xC3\xA9";
             r = agreeing(s, a, c);
             if (r) r->action.desiredAfter = "Cafe\xCC\x81";
         },
         false},
        {"two earlier renames of one other track",
         [](ApprovedEntryScene& s, auto&, auto&, auto&, std::vector<N::OwnedInverse>& e) {
             e = {s.earlier(0, "Keys", "Keys 2"), s.earlier(0, "Keys 2", "Keys 3")};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovedEntryScene s;
        auto action = s.entryAction();
        auto census = s.entryCensus();
        std::optional<N::CapturedCoupledRead> captured;
        std::vector<N::OwnedInverse> earlierRenames;
        // The change runs before the log capture starts, so what it does to the registry cannot
        // add lines to the log under test.
        c.change(s, action, census, captured, earlierRenames);
        LogCapture log;
        auto receipt = s.run(action, census, captured, earlierRenames);
        // Accepted and refused requests end in the same status and error here, since the rename's
        // own check also refuses on this fixture. The log line is what tells the two apart.
        EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
        auto body = nlohmann::json::parse(receipt.result.text, nullptr, false);
        EXPECT_EQ(body["error"], "stale_target_reference");
        EXPECT_EQ(body["target_ref"], action.targetReference.rawValue);
        EXPECT_EQ(s.writerCalls, 0);
        EXPECT_EQ(log.contains("Owned name mirror refused: "), c.goesOn) << "the rename's own check ran";
    }
}

} // namespace
} // namespace corvane::testing
