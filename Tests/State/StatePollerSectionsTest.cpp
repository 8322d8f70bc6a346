// The section polls of one pass: the 3-miss rules for the window and the reads, the occlusion a
// dialog causes, versioned writes against tool writes, the project path from the project file,
// markers on every fifth pass, and the stop and focus checks.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "StatePollerFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;
using Keys = std::vector<ResourceCacheKey>;

namespace {

// A copy of the cache's document and occlusion fields, so a test can compare the state before and
// after a pass.
struct Flags {
    bool hasDocument;
    bool axOccluded;
    std::uint64_t occlusionRevision;
    std::uint64_t epoch;
};

// All four fields are read in one isolated call, so they describe the same moment and cannot mix
// two states of the cache.
Flags flags(PollerRig& rig) {
    return rig.withCache([](Isolated& c) { return Flags{c.hasDocument, c.axOccluded, c.occlusionRevision, c.projectEpoch}; });
}

} // namespace

// One refresh with each section scripted to answer. It pins the order of the published keys and
// that the whole pass makes a single publication, rather than one per section.
TEST(StatePollerSections, AFullPassWritesEverySectionAndPublishesItsKeys) {
    PollerRig rig;
    rig.logic->with([](ScriptedLogic& s) {
        // Only the dialog's description is scripted here, not the `dialog` flag. Its button titles
        // must reach the cache even though the reads behind it succeed.
        s.dialogInfo = AXLogicProElements::BlockingDialogInfo{"Save?", "AXWindow", "Song", {"Save", "Cancel"}, "press"};
        TransportState t;
        t.tempo = 97;
        s.transport = jsonResult(t);
        ChannelStripState strip;
        strip.trackIndex = 0;
        s.mixer = jsonArrayResult(std::vector<ChannelStripState>{strip});
        // Markers are read on this very first pass because a new poller's marker tick starts one
        // short of its turn.
        s.markers = jsonArrayResult(std::vector<MarkerState>{{0, "Intro", "1 1 1 1", PositionSource::parser}});
    });
    EXPECT_TRUE(rig.pass());
    EXPECT_EQ(rig.publications(), (std::vector<Keys>{{ResourceCacheKey::project, ResourceCacheKey::tracks,
                                                      ResourceCacheKey::transport, ResourceCacheKey::mixer,
                                                      ResourceCacheKey::markers}}));
    rig.withCache([](Isolated& c) {
        EXPECT_EQ(c.project.filePath, "/Music/Song.logicx");
        ASSERT_EQ(c.tracks.size(), 2u);
        EXPECT_TRUE(c.tracksProjectIdentity);
        EXPECT_EQ(c.transport.tempo, 97);
        EXPECT_EQ(c.channelStrips.size(), 1u);
        // Equality with `now()` holds only while the rig's clock stands still between the write
        // and this check.
        EXPECT_EQ(c.mixerFetchedAt, c.now());
        EXPECT_EQ(c.markers.size(), 1u);
        EXPECT_TRUE(c.markersReadable);
        EXPECT_EQ(c.blockingDialogButtons, (std::vector<std::string>{"Save", "Cancel"}));
    });
    EXPECT_EQ(rig.logic->count("trackStates"), 1) << "a refresh reads tracks directly, not stopping";
    EXPECT_EQ(rig.logic->count("track.get_tracks"), 0) << "the JSON operation is only the fallback";
}

// Two passes without a window are tolerated and leave the document alone; from the third on, each
// pass clears it, moves the epoch and publishes the document key. The counter does not start over
// after a clear, so the fourth pass clears again.
TEST(StatePollerSections, WindowMissesClearTheDocumentFromTheThirdPassOn) {
    PollerRig rig;
    ASSERT_TRUE(rig.pass());
    // Taken after a successful pass, so the epoch expectations below are relative and do not
    // depend on how many steps the first pass used.
    const auto before = flags(rig);
    rig.logic->with([](ScriptedLogic& s) { s.window = false; });
    for (int pass = 1; pass <= 4; ++pass) {
        const bool changed = rig.pass();
        const auto now = flags(rig);
        EXPECT_EQ(rig.poller->fields().consecutiveWindowMisses, pass);
        if (pass < 3) {
            EXPECT_FALSE(changed);
            EXPECT_TRUE(now.hasDocument);
            EXPECT_EQ(now.epoch, before.epoch);
            // The single publication counted here is the one from the opening successful pass.
            EXPECT_EQ(rig.publications().size(), 1u) << "nothing held, nothing published";
        } else {
            EXPECT_TRUE(changed);
            EXPECT_FALSE(now.hasDocument);
            // With the epoch at E before the misses, pass 3 gives E + 1 and pass 4 gives E + 2.
            EXPECT_EQ(now.epoch, before.epoch + (pass - 2)) << "every further pass clears again";
            ASSERT_FALSE(rig.publications().empty());
            EXPECT_EQ(rig.publications().back(), Keys{ResourceCacheKey::document});
        }
    }
    EXPECT_TRUE(rig.withCache([](Isolated& c) { return c.tracks.empty() && c.project.name.empty(); }));
    rig.logic->with([](ScriptedLogic& s) { s.window = true; });
    rig.pass();
    // One pass that finds the window takes the counter from 4 straight to 0; it does not count
    // down.
    EXPECT_EQ(rig.poller->fields().consecutiveWindowMisses, 0);
    EXPECT_TRUE(flags(rig).hasDocument);
}

// A pass counts as a miss only when both the project and the track read fail and no dialog
// explains it. One successful read, or a dialog in front, keeps the count at 0 and the document in
// place.
TEST(StatePollerSections, ReadMissesDialogsAndTheDocumentState) {
    struct Case {
        const char* what;
        bool projectOK, tracksOK, dialog;
        std::vector<int> misses;      // after each of three failing passes
        std::vector<bool> document;   // after each pass
        // Expected after each of the three passes: a dialog in front marks the cache occluded from
        // the first failing pass.
        bool occluded;
    };
    // Only the last row reaches the limit: its misses run 1, 2, 3 and the document goes on the
    // third. The dialog row fails the same reads but stays at 0, with the occlusion raised
    // instead.
    const std::vector<Case> cases{
        {"project fails, tracks read", false, true, false, {0, 0, 0}, {true, true, true}, false},
        {"project read, tracks fail", true, false, false, {0, 0, 0}, {true, true, true}, false},
        {"both fail behind a dialog", false, false, true, {0, 0, 0}, {true, true, true}, true},
        {"both fail without a dialog", false, false, false, {1, 2, 3}, {true, true, false}, false},
    };
    for (const auto& c : cases) {
        PollerRig rig;
        rig.pass(); // a document is known
        rig.logic->with([&](ScriptedLogic& s) {
            if (!c.projectOK) s.project = ChannelResult::error("Cannot locate Logic Pro main window");
            // Both track sources have to fail, since the JSON operation is the fallback when the
            // direct read gives nothing.
            if (!c.tracksOK) {
                s.directTracks.reset();
                s.tracks = ChannelResult::error("Cannot read Logic Pro track headers");
            }
            s.dialog = c.dialog;
        });
        for (std::size_t pass = 0; pass < 3; ++pass) {
            rig.pass();
            EXPECT_EQ(rig.poller->fields().consecutivePollMisses, c.misses[pass]) << c.what << " pass " << pass;
            EXPECT_EQ(flags(rig).hasDocument, c.document[pass]) << c.what << " pass " << pass;
            EXPECT_EQ(flags(rig).axOccluded, c.occluded) << c.what << " pass " << pass;
        }
        if (!c.document.back()) {
            EXPECT_EQ(rig.publications().back(), Keys{ResourceCacheKey::document}) << c.what;
        }
        // The dialog question is asked only once both reads have failed; a pass with either read
        // intact does not spend a call on it.
        EXPECT_EQ(rig.logic->count("dialogPresent") > 0, !c.projectOK && !c.tracksOK) << c.what;
    }
}

// The occlusion revision counts changes of the flag, not occluded passes, so a reader comparing
// revisions notices both the rise and the fall. Two passes behind the dialog add 1, and the
// recovery adds 1 more.
TEST(StatePollerSections, OcclusionRisesOnceEachWay) {
    PollerRig rig;
    rig.pass();
    rig.logic->with([](ScriptedLogic& s) {
        s.project = ChannelResult::error("dialog in front");
        s.directTracks.reset();
        s.dialog = true;
    });
    const auto start = flags(rig).occlusionRevision;
    rig.pass();
    rig.pass();
    EXPECT_TRUE(flags(rig).axOccluded);
    EXPECT_EQ(flags(rig).occlusionRevision, start + 1);
    EXPECT_EQ(rig.poller->fields().consecutivePollMisses, 0);
    // The project read still fails and the dialog is still there: a successful track read alone is
    // enough to lift the occlusion.
    rig.logic->with([](ScriptedLogic& s) { s.directTracks = namedTracks({"Back"}); });
    rig.pass();
    EXPECT_FALSE(flags(rig).axOccluded);
    EXPECT_EQ(flags(rig).occlusionRevision, start + 2);
}

// The poll notes the section's revision before it reads and writes only if that revision still
// holds. A tool write landing in between moves it, so the older list is dropped and counted
// instead of undoing the selection.
TEST(StatePollerSections, AToolWriteDuringTheReadWinsOverThePoll) {
    PollerRig rig;
    rig.pass();
    rig.logic->with([&](ScriptedLogic& s) {
        s.directTracks = namedTracks({"Stale"});
        // The hook runs inside the track read, which places the tool's write after the pass began
        // and before the poll stores its result.
        s.during["trackStates"] = [cache = rig.cache] { cache->isolated([](Isolated& c) { c.markSelectedTrack(1); }); };
    });
    CapturedLog log;
    rig.pass();
    rig.withCache([](Isolated& c) {
        EXPECT_EQ(c.tracks[0].name, "Bass") << "the poll's list was refused";
        EXPECT_TRUE(c.tracks[1].isSelected);
        EXPECT_TRUE(c.hasDocument);
        EXPECT_EQ(c.droppedStaleWriteCounts[CacheSectionID::tracks], 1u);
    });
    // A refused write changed nothing, so the second pass publishes its other keys without the
    // tracks key.
    const auto keys = rig.publications().back();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ResourceCacheKey::tracks), 0);
    EXPECT_EQ(log.containing("stale write refused for tracks").size(), 1u);
}

// A reset during the track read makes all that the pass gathered belong to the earlier document.
// The pass must neither store those tracks nor set `hasDocument` again on the strength of its
// project read.
TEST(StatePollerSections, AResetWhileThePassReadsLeavesTheDocumentToTheNextPass) {
    PollerRig rig;
    ASSERT_TRUE(rig.pass());
    // A close (or an open) resets the project while the pass is reading the earlier one's tracks.
    rig.logic->with([&](ScriptedLogic& s) {
        s.during["trackStates"] = [cache = rig.cache] { cache->isolated([](Isolated& c) { c.resetProject(); }); };
    });
    rig.pass();
    rig.withCache([](Isolated& c) {
        EXPECT_FALSE(c.hasDocument) << "the pass began before the reset and claims no document";
        EXPECT_EQ(c.projectFetchedAt, distantPast);
        EXPECT_TRUE(c.tracks.empty()) << "the earlier document's tracks were refused";
    });
    // That one transport read belongs to the first pass; the second stopped before getting there.
    EXPECT_EQ(rig.logic->count("transport.get_state"), 1) << "the pass ends at the reset";
    // Without removing the hook, the next pass would reset the project again and could not show
    // the recovery.
    rig.logic->with([](ScriptedLogic& s) { s.during.clear(); });
    rig.pass();
    rig.withCache([](Isolated& c) {
        EXPECT_TRUE(c.hasDocument);
        EXPECT_EQ(c.project.filePath, "/Music/Song.logicx");
        EXPECT_EQ(c.projectFetchedAt, c.now()) << "the project is read afresh";
        EXPECT_EQ(c.tracks.size(), 2u);
    });
}

// Without direct reads the tracks come through the JSON operation. Results that arrive but cannot
// be decoded are logged at debug level and treated as failed reads, so they count towards the
// misses like an error does.
TEST(StatePollerSections, TheJSONFallbackAndDecodeFailures) {
    PollerRig rig(/*withDirectReads=*/false);
    rig.logic->with([](ScriptedLogic& s) { s.tracks = jsonArrayResult(namedTracks({"From", "JSON"})); });
    rig.pass();
    EXPECT_EQ(rig.withCache([](Isolated& c) { return c.tracks.size(); }), 2u);
    EXPECT_EQ(rig.logic->count("track.get_tracks"), 1);

    CapturedLog log;
    rig.logic->with([](ScriptedLogic& s) {
        // The track text is well-formed JSON that does not decode as a track list, while the
        // project bytes are not even valid UTF-8. Both kinds of failure must be caught within the
        // pass.
        s.tracks = ChannelResult::success(R"([{"id":0,"name":"x","type":"Audio"}])");
        s.project = ChannelResult::success("\xff\xfe");
    });
    rig.pass();
    EXPECT_EQ(log.containing("[DEBUG] [poller] Track poll failed: ").size(), 1u);
    EXPECT_EQ(log.containing("[DEBUG] [poller] ProjectInfo poll failed: ").size(), 1u);
    EXPECT_EQ(rig.poller->fields().consecutivePollMisses, 1) << "an undecodable read is a failed read";
    EXPECT_EQ(rig.logic->count("transport.get_state"), 1) << "the pass ended before the transport";

    // Only the project is repaired; the tracks still fail to decode. One good read resets the miss
    // count from 1 to 0 and lets the pass go on to the transport.
    rig.logic->with([](ScriptedLogic& s) {
        s.project = jsonResult(projectAt(std::string("/Music/Song.logicx")));
        s.transport = ChannelResult::success("not json");
    });
    rig.pass();
    EXPECT_EQ(log.containing("[DEBUG] [poller] Transport poll failed: ").size(), 1u);
    EXPECT_EQ(rig.poller->fields().consecutivePollMisses, 0);
    EXPECT_EQ(log.containing("Mixer poll failed").size(), 0u) << "an error result is skipped silently";
}

TEST(StatePollerSections, AnEmptyProjectPathIsFilledFromTheProjectFile) {
    // The process id in the name keeps test processes running side by side from sharing, and
    // deleting, one directory.
    auto dir = std::filesystem::temp_directory_path() / ("corvane-poller-" + std::to_string(::getpid()));
    const auto bundle = dir / "Song.logicx";
    std::filesystem::create_directories(bundle / "Alternatives" / "000");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the poller reads it.
    std::ofstream(bundle / "Alternatives" / "000" / "MetaData.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>NumberOfTracks</key>)"
           R"(<integer>2</integer></dict></plist>)";
    PollerRig rig;
    auto runtime = rig.pollerRuntime();
    runtime.projectFileReader =
        LogicProjectFileReader::Runtime::live([bundle] { return std::optional<std::string>(bundle.string()); });
    // The runtime is handed over at construction, so the poller is replaced. It keeps the rig's
    // channel and cache, which lets the rig's helpers see what it writes.
    rig.poller = std::make_unique<StatePoller>(rig.channel, rig.cache, runtime, nullptr);
    // The project read succeeds but its path is an empty string; this is the case in which the
    // path is taken from the project file.
    rig.logic->with([](ScriptedLogic& s) { s.project = jsonResult(projectAt(std::string(""))); });
    rig.pass();
    // The path is copied out and the directory removed before the first assertion, so a failing
    // check does not leave the files behind.
    const auto path = rig.withCache([](Isolated& c) { return c.project.filePath; });
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(path);
    // Only the last component is compared, so a different spelling of the temporary directory does
    // not matter.
    EXPECT_EQ(std::filesystem::path(*path).filename(), "Song.logicx");
    EXPECT_TRUE(path->starts_with("/"));
}

// The tick rises once per pass that gets as far as the markers; at 5 the markers are read and it
// returns to 0. Starting at 4, pass 1 reads, passes 2 to 5 bring it to 4, and pass 6 reads again.
TEST(StatePollerSections, MarkersOnEveryFifthPassAndAFailedReadKeepsTheOldOnes) {
    PollerRig rig;
    rig.logic->with([](ScriptedLogic& s) {
        s.markers = jsonArrayResult(std::vector<MarkerState>{{0, "Intro", "1 1 1 1", PositionSource::parser}});
    });
    EXPECT_EQ(rig.poller->fields().markerPollTick, 4);
    for (int pass = 0; pass < 6; ++pass) rig.pass();
    EXPECT_EQ(rig.logic->count("nav.get_markers"), 2) << "the first pass, then the sixth";
    EXPECT_EQ(rig.poller->fields().markerPollTick, 0);

    rig.logic->with([](ScriptedLogic& s) { s.markers = ChannelResult::error("marker_list_not_open"); });
    // Five more passes take the tick from 0 to 5, so the failing read happens on the last of them.
    // The old markers stay, marked as not readable.
    for (int pass = 0; pass < 5; ++pass) rig.pass();
    rig.withCache([](Isolated& c) {
        EXPECT_EQ(c.markers.size(), 1u);
        EXPECT_FALSE(c.markersReadable);
        EXPECT_TRUE(c.markersPollAttempted);
    });

    // A marker turn that meets the user typing is taken by the next pass that gets that far.
    PollerRig typing;
    // Typing begins during the mixer read, so the pass meets it just before its marker turn.
    typing.logic->with([&](ScriptedLogic& s) {
        s.during["mixer.get_state"] = [l = typing.logic] {
            l->with([](ScriptedLogic& x) { x.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
        };
    });
    typing.poller->pollOnce();
    EXPECT_EQ(typing.logic->count("nav.get_markers"), 0);
    // The tick reached 5 but was not set back, so the turn stays due instead of being lost for
    // five passes.
    EXPECT_EQ(typing.poller->fields().markerPollTick, 5);
    typing.logic->with([](ScriptedLogic& s) {
        s.during.clear();
        s.focus = LogicKeyboardFocus::notTextEditing();
    });
    typing.poller->pollOnce();
    EXPECT_EQ(typing.logic->count("nav.get_markers"), 1);
    EXPECT_EQ(typing.poller->fields().markerPollTick, 0);
}

// Two yielding passes and then a refresh. It shows that a key held by one interrupted pass
// survives a second that is stopped even earlier, and is published by the first pass that runs
// through.
TEST(StatePollerSections, AGuardRefusalDuringTheProjectReadHoldsAndAnswersFalse) {
    PollerRig rig;
    // An earlier yielding pass left the project key held for a later publication.
    rig.logic->with([](ScriptedLogic& s) { s.directYields = true; });
    ASSERT_TRUE(rig.poller->runCoalescedCycle(true));
    ASSERT_EQ(rig.poller->fields().keysHeldByAYield, Keys{ResourceCacheKey::project});
    ASSERT_TRUE(rig.publications().empty());

    rig.logic->with([&](ScriptedLogic& s) {
        s.directYields = false;
        s.project = jsonResult(projectAt(std::string("/Music/Other.logicx")));
        // A help read during the project read meets the user typing: the pass's guard refuses.
        s.during["project.get_info"] = [l = rig.logic] {
            // The focus is changed before the guard is asked, so the guard meets the typing and
            // its refusal is on record when the project read returns.
            l->with([](ScriptedLogic& x) { x.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
            auto guard = AXHelpers::currentHelpReadGuard();
            ASSERT_TRUE(guard) << "a yielding pass binds a guard";
            EXPECT_FALSE(guard->admitHelpRead(false));
        };
    });
    // The pass's own answer: it ends by holding an empty list, so it changed nothing.
    EXPECT_FALSE(rig.poller->runCoalescedCycle(true));
    EXPECT_EQ(rig.logic->count("project.get_info"), 2);
    EXPECT_TRUE(rig.publications().empty()) << "held, not published";
    EXPECT_EQ(rig.poller->fields().keysHeldByAYield, Keys{ResourceCacheKey::project}) << "the earlier key stays held";
    // The read answered with Other.logicx, yet the cache keeps the path from the earlier pass: a
    // result obtained under a refused guard is not stored.
    EXPECT_EQ(rig.withCache([](Isolated& c) { return c.project.filePath; }), std::optional<std::string>("/Music/Song.logicx"))
        << "the read was dropped";
    EXPECT_EQ(rig.logic->count("trackStatesStopping"), 1) << "only the earlier pass reached the tracks";

    // A refresh binds no guard and never yields: it publishes the held key with its own.
    rig.logic->with([](ScriptedLogic& s) {
        s.during["project.get_info"] = [] { EXPECT_FALSE(AXHelpers::currentHelpReadGuard()); };
    });
    EXPECT_TRUE(rig.pass());
    ASSERT_FALSE(rig.publications().empty());
    // The held key goes out in the refresh's own publication, at its front, and the held list is
    // then empty.
    EXPECT_EQ(rig.publications().front().front(), ResourceCacheKey::project);
    EXPECT_TRUE(rig.poller->fields().keysHeldByAYield.empty());
}

// The answer tells whether the pass changed something, not whether it finished: the project was
// stored, so it is true although the pass stopped at the tracks and published nothing yet.
TEST(StatePollerSections, ADirectReadThatYieldsHoldsTheKeysSoFar) {
    PollerRig rig;
    rig.logic->with([](ScriptedLogic& s) { s.directYields = true; });
    EXPECT_TRUE(rig.poller->pollOnce());
    EXPECT_EQ(rig.poller->fields().keysHeldByAYield, Keys{ResourceCacheKey::project});
    EXPECT_EQ(rig.logic->count("transport.get_state"), 0);
}

// The production focus probe looks again only once something was read since its last look: a
// question asked twice with nothing in between must not cost a second round trip, and one asked
// after any other call, or after a pause, must see what changed meanwhile.
TEST(StatePollerSections, TheFocusProbeLooksAgainOnlyAfterAnInterfaceCall) {
    using Focus = AccessibilityChannel::LogicKeyboardFocus;
    // The probe sees only this counter and this clock, so the test decides exactly when a call has
    // happened and when time has passed.
    std::uint64_t calls = 0;
    std::chrono::steady_clock::time_point clock{};
    int looks = 0;
    bool typing = false;
    auto probe = StatePoller::Runtime::reusingUnchangedFocus(
        [&] {
            ++looks;
            // The probe has to remember the count as it stands after its own look. Remembering the
            // count from before would make each look appear as a new call, and the next question
            // would look again.
            ++calls; // the look is itself a call
            return typing ? Focus::textEditing("AXTextField", false) : Focus::notTextEditing();
        },
        [&] { return calls; }, [&] { return clock; });

    EXPECT_FALSE(probe().isTextEditing());
    typing = true; // without a call in between nothing can have been seen to change
    EXPECT_FALSE(probe().isTextEditing());
    EXPECT_EQ(looks, 1);

    ++calls; // some other read
    EXPECT_TRUE(probe().isTextEditing());
    EXPECT_EQ(looks, 2);
    // The user has stopped typing, but no call has been made since the last look, so the earlier
    // answer is repeated even though it is now out of date.
    typing = false;
    EXPECT_TRUE(probe().isTextEditing());
    ++calls;
    EXPECT_FALSE(probe().isTextEditing());
    EXPECT_EQ(looks, 3);

    // After the poll's sleep nothing may have been read at all, yet the user may be typing now.
    typing = true;
    // The call count is unchanged, so only the clock can end the reuse. Advancing by exactly the
    // window is enough: an answer that old is no longer reused.
    clock += StatePoller::Runtime::focusReuseWindow;
    EXPECT_TRUE(probe().isTextEditing());
    EXPECT_EQ(looks, 4);
}
