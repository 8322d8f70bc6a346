// The cache core: empty-poll debounce, versioned writes, the project epoch, placeholders, the pan
// clamp, the display rows, idle and active, capture boundaries and fresh population acceptance.

#include <gtest/gtest.h>

#include <functional>

#include "StateCacheFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;
using SessionPopulationObservation::Domain;
using SessionPopulationObservation::FreshPopulation;
using SessionPopulationObservation::Request;

namespace {

// Shared base of the tests: a cache that runs on virtual clocks, so time moves only when a test
// advances it. GoogleTest builds a new object for each test, which means revisions, counts and the
// epoch start over every time.
struct CacheTest : ::testing::Test {
    VirtualClocks clocks;
    // Built from clocks, so clocks must stay declared above it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<StateCache> cache = clocks.makeCache();

    // Runs f on the isolated state and hands back its result by value. Tests therefore compare
    // copies, and nothing they hold points into the cache once the call is over.
    template <class F> auto with(F&& f) { return cache->isolated(std::forward<F>(f)); }
    std::uint64_t revision(CacheSectionID s) {
        return with([s](Isolated& c) { return c.sectionVersion(s).sectionRevision; });
    }
    std::uint64_t epoch() {
        return with([](Isolated& c) { return c.projectEpoch; });
    }
};

} // namespace

TEST_F(CacheTest, TheThirdEmptyPollIsStoredAndOnlyWhileADocumentHasTracks) {
    // Three tracks give the debounce something to protect. Time, revision and size are noted next,
    // so that an ignored poll can be shown to leave all of them alone.
    with([](Isolated& c) { c.updateTracks(namedTracks({"A", "B", "C"})); });
    const auto storedAt = with([](Isolated& c) { return c.tracksFetchedAt; });
    const auto rev = revision(CacheSectionID::tracks);
    // Moves time on before the empty polls; otherwise a wrongly renewed fetch time would equal the
    // old one and go unnoticed.
    clocks.advance(std::chrono::seconds(3));
    for (int n = 1; n <= 2; ++n) {
        with([](Isolated& c) { c.updateTracks({}); });
        EXPECT_EQ(with([](Isolated& c) { return c.tracks.size(); }), 3u) << "empty poll " << n << " is ignored";
        EXPECT_EQ(with([](Isolated& c) { return c.tracksFetchedAt; }), storedAt);
        EXPECT_EQ(revision(CacheSectionID::tracks), rev);
        EXPECT_EQ(with([](Isolated& c) { return c.consecutiveEmptyPolls; }), n);
    }
    // The third empty poll in a row is believed: the list is emptied, the revision moves by one
    // and the count returns to 0.
    with([](Isolated& c) { c.updateTracks({}); });
    EXPECT_TRUE(with([](Isolated& c) { return c.tracks.empty(); }));
    EXPECT_EQ(revision(CacheSectionID::tracks), rev + 1);
    EXPECT_EQ(with([](Isolated& c) { return c.consecutiveEmptyPolls; }), 0);

    // A non-empty list between two empty ones restarts the count.
    with([](Isolated& c) {
        // The count runs 0, 1, 0, 1 through these four calls. Without the restart it would end at
        // 2, and the next empty poll would wrongly wipe the track list.
        c.updateTracks(namedTracks({"A"}));
        c.updateTracks({});
        c.updateTracks(namedTracks({"A"}));
        c.updateTracks({});
    });
    EXPECT_EQ(with([](Isolated& c) { return c.consecutiveEmptyPolls; }), 1);

    // Without a document an empty list is stored at once and the count stays as it was.
    with([](Isolated& c) {
        // The cache still holds track A and a count of 1 from above. With no document open the
        // debounce does not apply, so one empty list is enough and the count is not touched.
        c.hasDocument = false;
        c.updateTracks({});
    });
    EXPECT_TRUE(with([](Isolated& c) { return c.tracks.empty(); }));
    EXPECT_EQ(with([](Isolated& c) { return c.consecutiveEmptyPolls; }), 1);
}

TEST_F(CacheTest, VersionedWritesAreRefusedCountedAndLoggedWhenStale) {
    CapturedLog log;
    EXPECT_TRUE(cache->admitVersionedWrite({0, 0}, CacheSectionID::mixer)) << "a never-bumped section is at 0";
    // The test is for equality, not order: a version ahead of the current one is refused as well.
    // The pair is written as epoch first, then revision.
    EXPECT_FALSE(cache->admitVersionedWrite({0, 1}, CacheSectionID::mixer));
    EXPECT_EQ(with([](Isolated& c) { return c.droppedStaleWriteCounts[CacheSectionID::mixer]; }), 1u);
    ASSERT_EQ(log.containing("stale write refused").size(), 1u);
    // The refusal is logged at debug level with both versions, the observed one and the current
    // one, so a dropped write can be traced from the log alone.
    EXPECT_NE(log.lines()[0].find("[DEBUG] [cache] stale write refused for mixer: observed (epoch 0, rev 1) vs current "
                                  "(epoch 0, rev 0)"),
              std::string::npos)
        << log.lines()[0];

    with([](Isolated& c) { c.updateTracks(namedTracks({"A", "B"})); });
    // Taken before the selection below bumps the section. This plays a poll that started reading,
    // was overtaken by a tool write and then tries to store what it read.
    const auto old = cache->sectionVersion(CacheSectionID::tracks);
    with([](Isolated& c) { c.markSelectedTrack(1); }); // a tool write moves the section
    // Set by hand to a value other than 0, so that a refused write that reset or raised the count
    // would show.
    with([](Isolated& c) { c.consecutiveEmptyPolls = 1; });
    EXPECT_FALSE(with([&](Isolated& c) { return c.updateTracksIfCurrent(namedTracks({"X"}), old); }));
    EXPECT_EQ(with([](Isolated& c) { return c.tracks[0].name; }), "A");
    EXPECT_EQ(with([](Isolated& c) { return c.droppedStaleWriteCounts[CacheSectionID::tracks]; }), 1u);
    EXPECT_EQ(with([](Isolated& c) { return c.consecutiveEmptyPolls; }), 1) << "a refused write leaves the count alone";

    const auto current = cache->sectionVersion(CacheSectionID::tracks);
    // False has two causes here. The version is current, but this is only the second empty poll,
    // so the list is ignored by the debounce. The count of stale writes stays at 1, which tells
    // the two apart.
    EXPECT_FALSE(with([&](Isolated& c) { return c.updateTracksIfCurrent({}, current); })) << "an ignored empty list";
    EXPECT_EQ(with([](Isolated& c) { return c.droppedStaleWriteCounts[CacheSectionID::tracks]; }), 1u);
    // The same version is still good, because the ignored list did not move the revision.
    EXPECT_TRUE(with([&](Isolated& c) { return c.updateTracksIfCurrent(namedTracks({"Y"}), current); }));
}

// Walks one cache through a chain of paths and checks after each whether a new epoch began and the
// project sections were cleared. Paths are compared in standardized form, so another spelling of
// the same path must not throw the cached data away.
TEST_F(CacheTest, AChangedProjectPathStartsANewEpochAndClearsTheProjectSections) {
    struct Step {
        std::optional<std::string> path;
        bool newEpoch;
    };
    // The order of the steps matters, since each path is compared with the one the step before
    // left behind. A relative path counts as no path: after none, or after another relative one,
    // nothing changes.
    const std::vector<Step> steps{
        {std::string("/Music/Song.logicx"), true},            // an absolute path after none
        {std::string("  /Music/Song.logicx\n"), false},       // surrounding whitespace
        {std::string("/Music/./Song.logicx/"), false},        // "." and a trailing slash
        {std::string("/Music/Old/../Song.logicx"), false},    // ".." that standardizes away
        {std::string("/Music/Other.logicx"), true},
        {std::nullopt, true},                                 // no path after an absolute one
        {std::string("Song.logicx"), false},                  // relative after none
        {std::string("Other.logicx"), false},                 // relative after relative
    };
    for (const auto& step : steps) {
        // Refills the sections before each step, because an earlier step may have cleared them and
        // an empty section could not show a clearing.
        with([](Isolated& c) {
            c.updateTracks(namedTracks({"A"}));
            c.updateMarkers({MarkerState{0, "Intro", "1 1 1 1", PositionSource::parser}});
            c.ensureStripPlaceholders(0);
            // Regions are stored only under the identity the cache holds at that moment, so it is
            // read afresh inside the same isolated call.
            c.updateRegions({RegionState::fromRegionInfo({"r", 0, 1, 2, "audio", std::nullopt})}, true,
                            c.currentProjectIdentity());
        });
        // Read after the refill, as the refill can itself move the tracks revision.
        const auto before = epoch();
        const auto tracksRev = revision(CacheSectionID::tracks);
        with([&](Isolated& c) { c.updateProject(projectAt(step.path)); });
        EXPECT_EQ(epoch(), before + (step.newEpoch ? 1 : 0)) << step.path.value_or("<none>");
        // True when all the project sections are empty and the markers are no longer readable. For
        // a step without a new epoch it is enough that one of these does not hold.
        const bool cleared = with([](Isolated& c) {
            return c.tracks.empty() && c.channelStrips.empty() && c.regions.empty() && c.markers.empty() &&
                   !c.markersReadable;
        });
        EXPECT_EQ(cleared, step.newEpoch) << step.path.value_or("<none>");
        EXPECT_EQ(revision(CacheSectionID::tracks), tracksRev + (step.newEpoch ? 1 : 0));
    }
    // Spaces at both ends go first, then b is cancelled by the "..", the "." is dropped and the
    // closing slash removed, which leaves /a/c/d.
    EXPECT_EQ(StateCache::standardizedProjectPath(std::string(" /a/b/../c/./d/ ")), "/a/c/d");
    EXPECT_FALSE(StateCache::standardizedProjectPath(std::string("a/b")));
    EXPECT_TRUE(StateCache::isAbsoluteProjectPath(std::string("\n /x")));
    EXPECT_FALSE(StateCache::isAbsoluteProjectPath(std::nullopt));

    // A reset always starts a new epoch and bumps project, transport, tracks and mixer.
    const auto before = with([](Isolated& c) { return c.captureBoundary({CacheSectionID::transport, CacheSectionID::tracks,
                                                                         CacheSectionID::mixer, CacheSectionID::project}); });
    with([](Isolated& c) { c.resetProject(); });
    const auto after = with([](Isolated& c) { return c.captureBoundary({CacheSectionID::transport, CacheSectionID::tracks,
                                                                        CacheSectionID::mixer, CacheSectionID::project}); });
    // Each of the four sections must move by exactly one revision, and each version must carry the
    // new epoch. A write that captured its version before the reset is therefore refused whichever
    // of them it aims at.
    for (auto [section, version] : before.versions) {
        EXPECT_EQ(after.versions.at(section).projectEpoch, version.projectEpoch + 1);
        EXPECT_EQ(after.versions.at(section).sectionRevision, version.sectionRevision + 1) << rawValue(section);
    }
    EXPECT_EQ(with([](Isolated& c) { return c.project.name; }), "");
    // Nothing of the earlier document is claimed: no open document, no project read.
    EXPECT_FALSE(with([](Isolated& c) { return c.hasDocument; }));
    // distantPast stands for "not read yet", so the reset document cannot pass for a recently read
    // one.
    EXPECT_EQ(with([](Isolated& c) { return c.projectFetchedAt; }), distantPast);
}

// updateRegions compares the identity the regions were read under with the cache's current one, so
// regions of an earlier project cannot land in a later one.
TEST_F(CacheTest, RegionsAreStoredOnlyUnderTheCurrentProjectIdentity) {
    const std::vector<RegionState> regions{RegionState::fromRegionInfo({"r", 0, 1, 2, "audio", std::nullopt})};
    EXPECT_TRUE(with([&](Isolated& c) { return c.updateRegions(regions, false, std::nullopt); })) << "both absent";
    with([](Isolated& c) { c.updateProject(projectAt(std::string("/Music/Song.logicx"))); });
    // Read after the project is set. From here on an absent identity no longer matches, although
    // it did one step before.
    const auto identity = with([](Isolated& c) { return c.currentProjectIdentity(); });
    ASSERT_TRUE(identity);
    EXPECT_FALSE(with([&](Isolated& c) { return c.updateRegions(regions, true, std::nullopt); }));
    EXPECT_FALSE(with([&](Isolated& c) {
        // The path is right and the epoch is one too high, which is enough for a refusal: both
        // parts of the identity have to agree.
        return c.updateRegions(regions, true, StateCache::ProjectIdentity{identity->epoch + 1, identity->path});
    }));
    const auto rev = revision(CacheSectionID::tracks);
    EXPECT_TRUE(with([&](Isolated& c) { return c.updateRegions(regions, true, identity); }));
    // The second argument ends up as regionsComplete. The first accepted call passed false, so
    // true here shows that the flag comes from the latest write.
    EXPECT_TRUE(with([](Isolated& c) { return c.regionsComplete && c.regions.size() == 1; }));
    EXPECT_EQ(revision(CacheSectionID::tracks), rev) << "regions carry no revision";
}

TEST_F(CacheTest, PlaceholdersSelectionAndStripValues) {
    const auto rev = revision(CacheSectionID::tracks);
    // A negative index is ignored outright: no track is made and no revision moves.
    with([](Isolated& c) { c.markSelectedTrack(-1); });
    EXPECT_EQ(revision(CacheSectionID::tracks), rev);
    EXPECT_TRUE(with([](Isolated& c) { return c.tracks.empty(); }));
    // Selecting index 5 in an empty list first fills in tracks 0 to 5. Filling and selecting
    // together move the revision by one, not by six.
    with([](Isolated& c) { c.markSelectedTrack(5); });
    EXPECT_EQ(revision(CacheSectionID::tracks), rev + 1);
    const auto tracks = with([](Isolated& c) { return c.tracks; });
    ASSERT_EQ(tracks.size(), 6u);
    // Ids count from 0 and names from 1, so the selected track has id 5 and is called "Track 6".
    // Neither the placeholder nor the liveIdentityBacked flag is set on these tracks.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tracks[i].id, i);
        EXPECT_EQ(tracks[i].name, "Track " + std::to_string(i + 1));
        EXPECT_EQ(tracks[i].type, TrackType::unknown);
        EXPECT_EQ(tracks[i].isSelected, i == 5);
        EXPECT_FALSE(tracks[i].placeholder);
        EXPECT_FALSE(tracks[i].liveIdentityBacked);
    }

    const auto mixer = revision(CacheSectionID::mixer);
    with([](Isolated& c) {
        // Writing to strip 2 first creates strips 0 to 2, which is why three exist afterwards. The
        // pan is held within -1 and 1: 1.7 becomes 1.0 and -3.0 becomes -1.0.
        c.updateStripPan(2, 1.7);
        c.updateStripPan(0, -3.0);
        c.updateStripVolume(1, 1.7);
        c.updateStripVolume(-1, 0.5);
    });
    // Four calls but three moves: the write to index -1 is ignored, and creating the missing
    // strips adds no move of its own.
    EXPECT_EQ(revision(CacheSectionID::mixer), mixer + 3);
    const auto strips = with([](Isolated& c) { return c.channelStrips; });
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[2].pan, 1.0);
    EXPECT_EQ(strips[0].pan, -1.0);
    EXPECT_EQ(strips[1].volume, 1.7) << "volume is stored unclamped";
    EXPECT_EQ(strips[2].trackIndex, 2);
    EXPECT_TRUE(strips[2].plugins.empty());

    // A time stored for an index outside the strips is answered without a volume.
    with([](Isolated& c) { c.faderUpdatedAt[7] = c.now(); });
    // Index 7 lies beyond the three strips, so there is a time but no volume to go with it.
    // Callers have to check the two parts separately.
    auto [volume, time] = with([](Isolated& c) { return c.faderUpdatedAtIndex(7); });
    EXPECT_FALSE(volume);
    EXPECT_TRUE(time);
    auto [pan, panTime] = with([](Isolated& c) { return c.panUpdatedAtIndex(0); });
    EXPECT_EQ(pan, -1.0);
    EXPECT_TRUE(panTime);
}

TEST_F(CacheTest, DisplayRowsKeepTheirWidthAndCountUpperRowWrites) {
    // Offsets run across both rows, 56 columns each, and the lower row starts at 56. Written from
    // 50, A to F land on 50 to 55 and are dropped, G falls on 56 and H on 57, which are columns 0
    // and 1 of the lower row.
    with([](Isolated& c) { c.writeMCUDisplay(false, "ABCDEFGH", 50); });
    auto lower = with([](Isolated& c) { return c.mcuDisplay.lowerRow; });
    EXPECT_EQ(lower.substr(0, 2), "GH") << "the first six characters fall before the lower row";
    EXPECT_EQ(lower.size(), 56u);
    // A lower-row write leaves this sequence alone; it counts writes to the upper row.
    EXPECT_EQ(with([](Isolated& c) { return c.mcuUpperRowWriteSequence; }), 0u);
    // W and X fill columns 54 and 55. Y and Z would pass the end of the upper row and are cut off,
    // so they neither lengthen it nor spill into the lower one.
    with([](Isolated& c) { c.writeMCUDisplay(true, "WXYZ", 54); });
    auto upper = with([](Isolated& c) { return c.mcuDisplay.upperRow; });
    EXPECT_EQ(upper.substr(54), "WX");
    EXPECT_EQ(upper.size(), 56u);
    with([](Isolated& c) { c.writeMCUDisplay(true, "", 0); });
    EXPECT_EQ(with([](Isolated& c) { return c.mcuUpperRowWriteSequence; }), 2u) << "an empty upper-row write counts";
    with([](Isolated& c) {
        // Puts the sequence at its largest value, so that one more write takes it to 0. Readers
        // should compare sequences for being different, not for being greater.
        c.mcuUpperRowWriteSequence = std::numeric_limits<std::uint64_t>::max();
        c.writeMCUDisplay(true, "é", 0);
    });
    EXPECT_EQ(with([](Isolated& c) { return c.mcuUpperRowWriteSequence; }), 0u) << "the sequence wraps";
    // In UTF-8 this letter takes two bytes, so it fills two places of the row, and substr has to
    // take both to get the whole letter back.
    EXPECT_EQ(with([](Isolated& c) { return c.mcuDisplay.upperRow.substr(0, 2); }), "é");
}

TEST_F(CacheTest, SnapshotIsIdleFromFiveSecondsAfterTheLastToolCall) {
    EXPECT_EQ(cache->snapshot().pollMode, "idle") << "no tool call yet";
    // Nothing read yet: no age and no count, not an age from the distant past and an empty list's 0.
    EXPECT_FALSE(cache->snapshot().transportAge.has_value());
    EXPECT_FALSE(cache->snapshot().trackCount.has_value());
    // No tracks are held yet, so the debounce does not hold this empty list back. What changes the
    // answer from no count to 0 is that a read has now taken place.
    with([](Isolated& c) { c.updateTracks({}); });
    EXPECT_EQ(cache->snapshot().trackCount, 0) << "a read that found no tracks is a count";
    EXPECT_FALSE(cache->snapshot().transportAge.has_value());
    with([](Isolated& c) { c.lastToolAccess = c.now(); });
    // At 4.9 seconds the cache is still active. The next 100 milliseconds reach exactly 5 seconds,
    // and that limit already belongs to idle.
    clocks.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(cache->snapshot().pollMode, "active");
    clocks.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(cache->snapshot().pollMode, "idle");
    with([](Isolated& c) {
        c.transport.lastUpdated = c.now();
        c.updateTracks(namedTracks({"A", "B"}));
        c.project.name = "Song";
    });
    // Time moves after the transport was stamped, so the age is the 2 seconds between the stamp
    // and the snapshot.
    clocks.advance(std::chrono::seconds(2));
    auto s = cache->snapshot();
    ASSERT_TRUE(s.transportAge.has_value());
    EXPECT_DOUBLE_EQ(*s.transportAge, 2.0);
    EXPECT_EQ(s.trackCount, 2);
    EXPECT_EQ(s.projectName, "Song");
}

TEST_F(CacheTest, CaptureBoundariesNameEachSectionOnce) {
    // A boundary over no sections still carries the state that belongs to no section, here whether
    // a document is open.
    auto empty = cache->captureBoundary({});
    EXPECT_TRUE(empty.versions.empty());
    EXPECT_TRUE(empty.hasDocument);
    with([](Isolated& c) { c.bumpSectionRevision(CacheSectionID::tracks); });
    // Versions are kept by section, so naming tracks twice gives one entry, at revision 1 after
    // the single bump above.
    auto twice = cache->captureBoundary({CacheSectionID::tracks, CacheSectionID::tracks});
    ASSERT_EQ(twice.versions.size(), 1u);
    EXPECT_EQ(twice.versions.at(CacheSectionID::tracks).sectionRevision, 1u);
}

// Follows one population through the refusals first, an abandoned request, a boundary that is too
// narrow and a moved occlusion, then through an unstable and a stable acceptance. The refusals
// must leave the cache untouched, because the later checks count on an epoch of 0 up to the last
// step.
TEST_F(CacheTest, FreshPopulationAcceptance) {
    CapturedLog log;
    const std::vector<CacheSectionID> all{CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project};
    FreshPopulation population;
    population.stable = true;
    population.project = projectAt(std::string("/Music/Song.logicx"), "Song");
    // The two lists differ in length on purpose. With a captured exposure the cache stores the
    // restored list of two, while the reading returned to the caller shows this list of one.
    population.tracks = namedTracks({"Exposed"});
    population.restoredTracks = namedTracks({"A", "B"});
    population.hasCapturedTrackExposure = true;
    population.strips = std::vector<ChannelStripState>(2);
    // In seconds, and used as the fetch time of what is stored: the data counts as old as its
    // reading, not as its acceptance.
    population.endedAt = 1'700'000'123;

    // An abandoned request is refused although nothing moved.
    EXPECT_FALSE(cache->acceptFreshPopulation(population, cache->captureBoundary(all), std::nullopt, [] { return true; }));
    // The log line has an empty list of changed sections, which shows that the abandoned request
    // alone caused the refusal.
    ASSERT_EQ(log.containing("Fresh population acceptance unavailable").size(), 1u);
    EXPECT_NE(log.lines().back().find("[INFO] [poller] Fresh population acceptance unavailable: changed_sections=[], "
                                      "document_changed=false, occlusion_changed=false, stable=true"),
              std::string::npos)
        << log.lines().back();

    // A boundary over tracks and project does not cover the mixer the acceptance needs.
    auto narrow = cache->captureBoundary({CacheSectionID::tracks, CacheSectionID::project});
    // The mixer is missing from this boundary and is reported as changed: a section that was not
    // captured cannot be shown to have stayed the same.
    EXPECT_FALSE(cache->acceptFreshPopulation(population, narrow, Request{{}, {Domain::strips}, false, std::nullopt}, {}));
    EXPECT_NE(log.lines().back().find("changed_sections=[\"mixer\"]"), std::string::npos) << log.lines().back();

    // An occlusion that moved is named as such.
    auto before = cache->captureBoundary(all);
    // Moves the occlusion after the boundary was captured and leaves the sections alone, so the
    // refusal can come from nothing else.
    with([](Isolated& c) {
        ++c.occlusionRevision;
        c.axOccluded = true;
    });
    EXPECT_FALSE(cache->acceptFreshPopulation(population, before, std::nullopt, {}));
    EXPECT_NE(log.lines().back().find("occlusion_changed=true"), std::string::npos);

    // An unstable population is accepted and changes nothing.
    auto unstable = population;
    // Acceptance and storing are separate: the caller gets a reading built from the population,
    // while the cache keeps its own tracks and their revision.
    unstable.stable = false;
    const auto tracksRev = revision(CacheSectionID::tracks);
    auto accepted = cache->acceptFreshPopulation(unstable, cache->captureBoundary(all), std::nullopt, {});
    ASSERT_TRUE(accepted);
    EXPECT_EQ(revision(CacheSectionID::tracks), tracksRev);
    EXPECT_EQ(accepted->reading.state.tracks.size(), 1u) << "the reading shows the population's own tracks";
    EXPECT_EQ(accepted->reading.state.project.name, "Song");

    // A stable population with project information is applied.
    with([](Isolated& c) { c.hasDocument = false; });
    // The boundary is captured after hasDocument was set to false, so that change does not count
    // as a move. The request lists the tracks domain, yet the two strips are stored as well.
    accepted = cache->acceptFreshPopulation(population, cache->captureBoundary(all),
                                            Request{{}, {Domain::tracks}, false, std::nullopt}, {});
    ASSERT_TRUE(accepted);
    // The cache had no path so far, so this first absolute path starts epoch 1. It also shows that
    // the unstable acceptance before it did not store the project.
    EXPECT_EQ(epoch(), 1u) << "the path changed";
    with([](Isolated& c) {
        EXPECT_TRUE(c.hasDocument);
        ASSERT_EQ(c.tracks.size(), 2u) << "the exposure's restored list";
        EXPECT_EQ(c.tracks[1].name, "B");
        EXPECT_EQ(c.tracksFetchedAt, dateFromSeconds(1'700'000'123));
        // The tracks carry the identity of the new project, so the path has to be applied before
        // they are tied to it.
        ASSERT_TRUE(c.tracksProjectIdentity);
        EXPECT_EQ(c.tracksProjectIdentity->path, "/Music/Song.logicx");
        EXPECT_EQ(c.channelStrips.size(), 2u);
    });
    // The returned boundary describes the cache after the population was stored. Storing moves the
    // epoch, so the boundary passed in would already be stale for a follow-up write.
    EXPECT_EQ(accepted->boundary, cache->captureBoundary(all));
    EXPECT_EQ(accepted->reading.state.tracks.size(), 1u);
    EXPECT_EQ(accepted->reading.state.mixerFetchedAt, dateFromSeconds(1'700'000'123));
}

TEST_F(CacheTest, ControlSurfaceFeedbackDoesNotStarveVersionedMixerWrites) {
    // Gives the mixer section a revision of its own before the version is noted, so the comparison
    // at the end is not between two untouched sections.
    with([](Isolated& c) { c.updateStripVolume(0, 0.5); });
    const auto observed = cache->sectionVersion(CacheSectionID::mixer);
    // A connected surface stamps every feedback event; each stamp changes the connection record.
    for (int event = 0; event < 100; ++event) {
        // Each event gets a different time, which makes its record differ from the last one, so
        // all hundred updates report a change.
        clocks.advance(std::chrono::milliseconds(10));
        const bool changed = with([](Isolated& c) {
            auto connection = c.mcuConnection;
            connection.isConnected = true;
            connection.portName = "Corvane-MCU-Internal";
            connection.registeredAsDevice = true;
            connection.lastFeedbackAt = c.now();
            return c.updateMCUConnection(connection);
        });
        EXPECT_TRUE(changed);
    }
    EXPECT_FALSE(with([](Isolated& c) { return c.updateMCUConnection(c.mcuConnection); })) << "an equal value";
    // A hundred changed records later the mixer version is the same. If feedback moved it, a poll
    // reading strips while a surface is connected could be refused as stale again and again.
    EXPECT_EQ(cache->sectionVersion(CacheSectionID::mixer), observed);
    EXPECT_TRUE(cache->admitVersionedWrite(observed, CacheSectionID::mixer))
        << "a Mixer write that read before the feedback still lands";
    EXPECT_TRUE(with([](Isolated& c) { return c.mcuConnection.isConnected; }));
}

// A poll that reads what the cache holds moves no revision, so a capture over the section stays
// current; a read that tells something else does move it.
TEST_F(CacheTest, AReadThatFindsNothingChangedMovesNoRevision) {
    struct Row {
        const char* name;
        CacheSectionID section;
        std::function<void(Isolated&)> store;
        bool moves;
    };
    // Starts from the same two tracks the loop stores and applies one edit, so a row differs from
    // the baseline in that edit alone.
    const auto tracksWith = [](auto edit) {
        auto list = namedTracks({"A", "B"});
        edit(list);
        return list;
    };
    // Whether a revision moves depends on what the read tells, not on its being stored. A type of
    // unknown for track B says nothing new and does not count, while a different known type such
    // as aux does. Rows name the section they write to, and the loop uses that to check that the
    // other two stay still.
    const std::vector<Row> rows = {
        {"the same tracks", CacheSectionID::tracks, [](Isolated& c) { c.updateTracks(namedTracks({"A", "B"})); }, false},
        {"a type one reader cannot tell", CacheSectionID::tracks,
         [&](Isolated& c) { c.updateTracks(tracksWith([](auto& l) { l[1].type = TrackType::unknown; })); }, false},
        {"a renamed track", CacheSectionID::tracks,
         [&](Isolated& c) { c.updateTracks(tracksWith([](auto& l) { l[1].name = "C"; })); }, true},
        {"another known type", CacheSectionID::tracks,
         [&](Isolated& c) { c.updateTracks(tracksWith([](auto& l) { l[1].type = TrackType::aux; })); }, true},
        {"one track fewer", CacheSectionID::tracks, [](Isolated& c) { c.updateTracks(namedTracks({"A"})); }, true},
        {"the same project read again later by another reader", CacheSectionID::project,
         [](Isolated& c) {
             // The source, the age of the last save and the time of the read all differ here, but
             // they describe the reading and not the project, so the project revision stays.
             auto project = projectAt("/Music/Song.logicx");
             project.source = "ax_request_read";
             project.lastSavedAgeSec = 42;
             project.lastUpdated = c.now();
             c.updateProject(project);
         },
         false},
        {"another tempo", CacheSectionID::project,
         [](Isolated& c) {
             auto project = projectAt("/Music/Song.logicx");
             project.tempo = 90;
             c.updateProject(project);
         },
         true},
        {"the same strips", CacheSectionID::mixer, [](Isolated& c) { c.storeStrips({ChannelStripState{}}); }, false},
        {"a strip with another output", CacheSectionID::mixer,
         [](Isolated& c) {
             ChannelStripState strip;
             strip.output = "Bus 2";
             c.storeStrips({strip});
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The cache lives on across rows, so the baseline is stored again first: after the row
        // that renames B to C, the next one must start from A and B once more. The boundary is
        // taken after this, as restoring the baseline can move revisions.
        with([](Isolated& c) {
            c.updateProject(projectAt("/Music/Song.logicx"));
            c.updateTracks(namedTracks({"A", "B"}));
            c.storeStrips({ChannelStripState{}});
        });
        const auto before = cache->captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
        const auto storedAt = with([](Isolated& c) { return c.tracksFetchedAt; });
        // Three seconds pass so that a renewed fetch time differs from the noted one.
        clocks.advance(std::chrono::seconds(3));
        with(row.store);
        const auto after = cache->captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
        EXPECT_EQ(after.versions.at(row.section) != before.versions.at(row.section), row.moves);
        for (auto section : {CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project}) {
            // The row's own section was judged just above; the others must not move, or a write to
            // one section would make captures over another stale.
            if (section == row.section) continue;
            EXPECT_EQ(after.versions.at(section), before.versions.at(section)) << rawValue(section);
        }
        if (row.section == CacheSectionID::tracks) {
            // Holds for rows that move the revision and for rows that do not: a repeated read
            // renews the age of the tracks even when their content is the same.
            EXPECT_NE(with([](Isolated& c) { return c.tracksFetchedAt; }), storedAt) << "a read is fresh either way";
        }
    }
}
