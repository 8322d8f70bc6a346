// The stem planning readiness over a state cache on injected clocks: each refusal in its order, the
// 10-second age edge, the path comparison after standardising, and the subjects of a fresh scan.

#include "ProjectTool/ProjectToolFixture.hpp"

#include "Corvane/Tools/Project/ProjectExportCommands.hpp"

namespace corvane::test {
namespace {

// Tests fill the cache through scanned(), optionally spoil one part of it, then ask readiness()
// for a verdict at a time they choose. Age is the distance between that time and the stamps
// scanned() takes from wall, so no test has to sleep.
struct StemReadinessForExport : ProjectToolFixture {
    static constexpr const char* songPath = "/Users/a/Song.logicx";

    // A fresh, coherent scan of Bass (1), Keys (2) and Pad (3); regions on Bass and Pad.
    void scanned() {
        cache->isolated([&](StateCache::Isolated& state) {
            state.axOccluded = false;
            state.projectEpoch = 7;
            state.project.name = "Song";
            state.project.filePath = songPath;
            state.projectFetchedAt = wall;
            state.tracks = {track(1, "Bass"), track(2, "Keys"), track(3, "Pad")};
            // The project, tracks and regions all carry the same stamp, so moving the query time
            // ages them together; a case that wants just one of them stale has to move that stamp
            // back itself.
            state.tracksFetchedAt = wall;
            // Epoch and path repeat projectEpoch and project.filePath above. The track and region
            // identities must both agree with them, or the scan counts as incoherent and is
            // refused.
            state.tracksProjectIdentity = StateCache::ProjectIdentity{7, songPath};
            // Two regions on Pad and none on Keys: the subjects must list Pad once and leave Keys
            // out.
            state.regions = {region(1), region(3), region(3)};
            state.regionsFetchedAt = wall;
            state.regionsComplete = true;
            state.regionsProjectIdentity = StateCache::ProjectIdentity{7, songPath};
        });
    }
    static TrackState track(std::int64_t id, const std::string& name) {
        TrackState t;
        t.id = id;
        t.name = name;
        // Both flags are set to the values that pass, so a case can flip either one alone and be
        // refused for that row.
        t.liveIdentityBacked = true;
        t.placeholder = false;
        return t;
    }
    static RegionState region(std::int64_t trackIndex) {
        RegionState r;
        r.trackIndex = trackIndex;
        return r;
    }
    StemPlanningReadiness readiness(const json& params, Date now) {
        return ProjectDispatcher::stemPlanningReadiness(params, *cache, now);
    }
    static std::string refusal(const StemPlanningReadiness& r) {
        // The pointer looks into r, so the reason is copied out before returning. The fallback
        // text turns an unexpected verdict into a readable string mismatch instead of a null
        // dereference.
        const auto* refused = std::get_if<StemPlanningReadiness::Refused>(&r.value);
        return refused ? refused->reason : std::string("(not refused)");
    }
    json stems(const std::string& project = songPath) const { return {{"project", project}, {"artifacts", {"stem"}}}; }
};

TEST_F(StemReadinessForExport, NotApplicableWithoutStemsWhateverTheCacheHolds) {
    // scanned() is not called in this test, so neither these verdicts nor the batch refusal below
    // may depend on a fresh scan.
    for (const json& params : {json{{"project", songPath}}, json{{"project", songPath}, {"artifacts", {"bounce"}}},
                               json{{"project", songPath}, {"artifacts", {"wav"}}}}) {
        EXPECT_TRUE(std::holds_alternative<StemPlanningReadiness::NotApplicable>(readiness(params, wall).value))
            << params.dump();
    }
    // One stem among other artifacts is enough to leave the not-applicable path, and the plural
    // key is then refused as a batch.
    EXPECT_EQ(refusal(readiness(json{{"projects", {songPath, "/b/B.logicx"}}, {"artifacts", {"bounce", "stem"}}}, wall)),
              "stem export plans one currently scanned project at a time; a batch has no per-project live subject "
              "scan");
}

TEST_F(StemReadinessForExport, ReadyWithThePopulatedTracksInScanOrder) {
    scanned();
    // Ten seconds old passes; a trailing slash on the planned path standardises away.
    const auto ready = readiness(stems("/Users/a/Song.logicx/"), wall + std::chrono::seconds(10));
    const auto* value = std::get_if<StemPlanningReadiness::Ready>(&ready.value);
    ASSERT_NE(value, nullptr) << refusal(ready);
    // The reported path has no trailing slash although the request had one.
    EXPECT_EQ(value->observedProjectPath, songPath);
    EXPECT_EQ(value->subjects, (std::vector<ProjectExportStemSubject>{{1, "Bass"}, {3, "Pad"}}));

    // Tracks but no regions: ready, with nothing to export.
    cache->isolated([](StateCache::Isolated& state) { state.regions.clear(); });
    // regionsComplete is still true here, so an empty list proves that no track is populated; the
    // same flag set to false is a refusal in the next test.
    const auto empty = readiness(stems(), wall);
    const auto* none = std::get_if<StemPlanningReadiness::Ready>(&empty.value);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->subjects.empty());
}

TEST_F(StemReadinessForExport, EachRefusalInItsOrder) {
    using Isolated = StateCache::Isolated;
    // The cast is explicit because chrono does not implicitly convert fractional seconds to an
    // integer tick count.
    const auto later = [](double seconds) {
        return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    };
    struct Case {
        std::string name;
        std::function<void(Isolated&)> change;
        json params;
        // An empty initialiser means zero, so the query time equals wall.
        Date::duration age;
        std::string reason;
    };
    const json song = stems();
    // Rows that break several things at once pin the order. The occluded row also has an unread
    // project, yet occlusion is reported. At 10.001 s all three stamps are too old, yet the
    // project is named first. With Other.logicx scanned, the track and region identities still
    // hold the Song path, yet the path mismatch wins over incoherence.
    const std::vector<Case> cases{
        {"occluded", [](Isolated& s) { s.axOccluded = true; s.projectFetchedAt = distantPast; }, song, {},
         "the live track scan is occluded by a Logic panel or dialog"},
        {"project never read", [](Isolated& s) { s.projectFetchedAt = distantPast; }, song, {},
         "the observed project identity is stale or has not been read within 10 seconds"},
        {"everything 10.001 s old", [](Isolated&) {}, song, later(10.001),
         "the observed project identity is stale or has not been read within 10 seconds"},
        {"tracks old", [this](Isolated& s) { s.tracksFetchedAt = wall - std::chrono::seconds(11); }, song, {},
         "the live track scan is stale or has not completed within 10 seconds"},
        {"regions old", [this](Isolated& s) { s.regionsFetchedAt = wall - std::chrono::seconds(11); }, song, {},
         "a fresh complete region inventory is required to prove which tracks are populated"},
        {"regions partial", [](Isolated& s) { s.regionsComplete = false; }, song, {},
         "a fresh complete region inventory is required to prove which tracks are populated"},
        {"no path", [](Isolated& s) { s.project.filePath = ""; }, song, {},
         "the live scan has no observed project identity"},
        {"letter case", [](Isolated&) {}, stems("/Users/a/song.logicx"), {},
         "the live scan belongs to /Users/a/Song.logicx, not planned project /Users/a/song.logicx"},
        {"another project scanned", [](Isolated& s) { s.project.filePath = "/Users/a/Other.logicx"; }, song, {},
         "the live scan belongs to /Users/a/Other.logicx, not planned project /Users/a/Song.logicx"},
        {"tracks of another epoch", [](Isolated& s) { s.tracksProjectIdentity->epoch = 6; }, song, {},
         "the live track scan is not coherently associated with the observed project identity"},
        {"tracks unbound", [](Isolated& s) { s.tracksProjectIdentity.reset(); }, song, {},
         "the live track scan is not coherently associated with the observed project identity"},
        {"regions of another path", [](Isolated& s) { s.regionsProjectIdentity->path = "/x.logicx"; }, song, {},
         "the complete region inventory is not coherently associated with the observed project identity"},
        {"placeholder row", [](Isolated& s) { s.tracks[1].placeholder = true; }, song, {},
         "the live track scan contains placeholder or identity-unbacked rows"},
        {"unbacked row", [](Isolated& s) { s.tracks[2].liveIdentityBacked = false; }, song, {},
         "the live track scan contains placeholder or identity-unbacked rows"},
        {"region of a missing track", [](Isolated& s) { s.regions.push_back(region(9)); }, song, {},
         "the complete region inventory refers to a track absent from the live track scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a full refill, so changes do not leak into the next one. This works
        // because scanned() assigns every field the rows alter; a new row that touches another
        // field needs it reset there too.
        scanned();
        cache->isolated([&](Isolated& state) { c.change(state); });
        EXPECT_EQ(refusal(readiness(c.params, wall + c.age)), c.reason);
    }
    // A placeholder flag nobody read passes.
    scanned();
    // An empty optional differs from the false that track() sets; in the table above, a
    // placeholder of true is what gets refused.
    cache->isolated([](Isolated& state) { state.tracks[0].placeholder.reset(); });
    EXPECT_TRUE(std::holds_alternative<StemPlanningReadiness::Ready>(readiness(stems(), wall).value));
}

}  // namespace
}  // namespace corvane::test
