// The session audit's project file and what cleanup apply trusts of the inventory: the file's track
// count counts only when the file is the cached project's own bundle (the cached path trimmed,
// absolute, and the same bundle once links are resolved), and cleanup apply refuses a step while no
// document is open or while the file reports more tracks than the interface surfaced.

#include "ProjectTool/ProjectToolFixture.hpp"

#include <filesystem>
#include <fstream>

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// A project package on disk whose metadata file records `tracks` tracks (none: no track count).
fs::path writeAuditBundle(const fs::path& home, const std::string& name, std::optional<int> tracks) {
    auto bundle = home / (name + ".logicx");
    // Creates the missing parents too, home included, so a caller may pass a folder that does not
    // exist yet, as the cleanup test does with one folder per case.
    fs::create_directories(bundle / "Alternatives" / "000");
    std::string dict = "<key>BeatsPerMinute</key><real>120</real>";
    // With no count the dictionary still holds the tempo and the plist stays well formed, so that
    // case tests an absent track count and not an unreadable file.
    if (tracks) dict += "<key>NumberOfTracks</key><integer>" + std::to_string(*tracks) + "</integer>";
    std::ofstream(bundle / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" << dict
        << "</dict>\n</plist>\n";
    return bundle;
}

// The file reader over the disk, with Logic Pro's front document at `document` (none: no document).
LogicProjectFileReader::Runtime auditFileReader(std::optional<std::string> document) {
    // The document is captured by value, because the callback outlives this function's argument.
    // The front document therefore stays fixed for the life of the reader, while the metadata and
    // its modification time come from the real disk.
    return LogicProjectFileReader::Runtime{[document] { return document; },
                                           [] { return std::chrono::system_clock::now(); },
                                           LogicProjectFileReader::readPlistDataFromDisk,
                                           LogicProjectFileReader::modificationTime, [](std::uint64_t) {}};
}

TEST(ProjectAuditFileBinding, TheFileTrackCountCountsOnlyForTheCachedProjectsOwnBundle) {
    corvane::testing::TempDirectory home;
    const auto song = writeAuditBundle(home.path(), "Song", 7);
    const auto other = writeAuditBundle(home.path(), "Other", 9);
    const auto uncounted = writeAuditBundle(home.path(), "Uncounted", std::nullopt);
    fs::create_directories(home.path() / "links");
    // The link has another name and folder than its target, so comparing the two paths as text
    // cannot match them; only resolving the link does.
    fs::create_directory_symlink(song, home.path() / "links" / "Alias.logicx");
    const std::string songPath = song.string();
    struct Case {
        const char* name;
        std::optional<std::string> cachedPath;
        std::optional<std::string> document; // Logic Pro's front document
        std::optional<int> count;
    };
    // The first four rows spell the same bundle in different ways and keep its count of 7. The
    // relative path also leads to Song from the working directory, yet gives no count because it
    // is not absolute.
    const std::vector<Case> cases{
        {"the same bundle", songPath, songPath, 7},
        {"the cached path with blanks and a line end around it", " \t" + songPath + "\n ", songPath, 7},
        {"the cached path through a symbolic link", (home.path() / "links" / "Alias.logicx").string(), songPath, 7},
        {"the cached path with a trailing slash and a dot segment",
         (home.path() / "." / "Song.logicx").string() + "/", songPath, 7},
        {"a relative cached path", fs::relative(song, fs::current_path()).string(), songPath, std::nullopt},
        {"another bundle open", songPath, other.string(), std::nullopt},
        {"no track count in the file", uncounted.string(), uncounted.string(), std::nullopt},
        {"no document open", songPath, std::nullopt, std::nullopt},
        {"no cached path", std::nullopt, songPath, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonotonicInstant monotonic = MonotonicInstant{} + std::chrono::hours(1);
        Date wall = Date{} + std::chrono::hours(24 * 365 * 50);
        auto cache = StateCache::makeDefault([&] { return monotonic; }, [&] { return wall; });
        cache->isolated([&](StateCache::Isolated& s) {
            // This stays true even for the row with no document open, so the missing count there
            // comes from the file reader's front document and not from this flag.
            s.hasDocument = true;
            s.project.name = "Song";
            s.project.filePath = c.cachedPath;
        });
        auto snapshot = ProjectSessionAudit::takeSnapshot(wall, *cache, auditFileReader(c.document), std::nullopt);
        EXPECT_EQ(snapshot.fileTrackCount, c.count);
    }
}

// Tracks 1 and 2 share a name, so the audit plans a rename step; everything read just now, the
// project at its own bundle on disk.
struct CleanupInventory : ProjectToolFixture {
    corvane::testing::TempDirectory home;
    std::vector<json> renames;

    // Puts cache and services into a state where the step can run, and undoes a hasDocument that
    // an earlier case set to false. It does not put axOccluded back, so a case that sets it has to
    // come last.
    void cacheProject(const fs::path& bundle) {
        cache->isolated([&](StateCache::Isolated& s) {
            s.hasDocument = true;
            s.project.name = "Song";
            s.project.filePath = bundle.string();
            s.projectFetchedAt = wall;
            s.transport.lastUpdated = wall;
            // The fixture's cache is shared by the cases, so without this the list would grow by
            // three tracks each time.
            s.tracks.clear();
            for (auto [id, name] : std::vector<std::pair<int, std::string>>{{0, "Bass"}, {1, "Lead Vox 2"}, {2, "Lead Vox 2"}}) {
                TrackState t;
                t.id = id;
                t.name = name;
                t.isMuted = t.isSoloed = t.isArmed = false;
                s.tracks.push_back(t);
            }
            s.tracksFetchedAt = wall;
            s.markersFetchedAt = wall;
            s.mixerFetchedAt = wall;
        });
        // The front document is the bundle the cache names, so the file's count is bound to the
        // project and the case's number reaches the check.
        services.projectFileReader = auditFileReader(bundle.string());
        services.liveTrackNames = []() -> std::optional<HandlerDependencies::TrackNames> {
            return HandlerDependencies::TrackNames{{0, "Bass"}, {1, "Lead Vox 2"}, {2, "Lead Vox 2"}};
        };
        services.renameTrack = [this](const json& params) {
            renames.push_back(params);
            return makeToolResult(R"({"success":true,"state":"A","verified":true})", false);
        };
    }
    // The step id joins the shared name, lowercased and hyphenated, with the two track ids: Lead
    // Vox 2 on tracks 1 and 2 gives lead-vox-2_1_2. The names are given one per track, split by a
    // comma.
    json apply() {
        return body(call("cleanup_apply", {{"step_id", "rename_duplicate_lead-vox-2_1_2"},
                                           {"confirmed", true},
                                           {"names", "Lead Vox A,Lead Vox B"}}));
    }
};

TEST_F(CleanupInventory, NoOpenDocumentOrATrackReadbackGapRefusesTheStepBeforeAnyRename) {
    const std::string noDocument = "cleanup_apply: no open Logic document is confirmed; refusing to mutate.";
    const std::string gap = "cleanup_apply: the project file reports more tracks than Accessibility surfaced "
                            "(track_readback_gap); plan target indices may not match the live arrange. Bring the "
                            "arrange window forward, re-run the audit, and retry.";
    const std::string occluded = "cleanup_apply: Accessibility readback is occluded (modal/floating window); the "
                                 "plan's targets cannot be trusted. Dismiss the dialog, re-run the audit, and retry.";
    struct Case {
        const char* name;
        std::optional<int> fileTracks;
        std::function<void(StateCache::Isolated&)> change;
        std::string hint; // empty: the step runs
    };
    // The interface surfaces three tracks in each case, so file counts of 3 and 2 let the step run
    // and 5 refuses it. The last two rows have two reasons to refuse at once and fix which hint is
    // given.
    const std::vector<Case> cases{
        {"the file agrees with the interface", 3, {}, ""},
        {"the file reports fewer tracks", 2, {}, ""},
        {"the file reports more tracks", 5, {}, gap},
        {"no document open", 3, [](StateCache::Isolated& s) { s.hasDocument = false; }, noDocument},
        {"no document open outranks the gap", 5, [](StateCache::Isolated& s) { s.hasDocument = false; }, noDocument},
        {"occluded outranks the gap", 5, [](StateCache::Isolated& s) { s.axOccluded = true; }, occluded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renames.clear();
        // The refusing cases look for the same log line, so one left from an earlier case would
        // satisfy the check below.
        logLines.clear();
        Log::resetRateTableForTesting();
        const auto bundle = writeAuditBundle(home.path() / c.name, "Song", c.fileTracks);
        cacheProject(bundle);
        // Has to follow cacheProject, which would set hasDocument back to true. Rows with no
        // change hold an empty function, which must not be called.
        if (c.change) cache->isolated(c.change);
        auto answer = apply();
        if (c.hint.empty()) {
            EXPECT_EQ(answer["state"], "A") << answer;
            EXPECT_EQ(renames.size(), 2u);
            continue;
        }
        EXPECT_EQ(answer["error"], "stale_snapshot") << answer;
        EXPECT_EQ(answer["hint"], c.hint);
        EXPECT_EQ(answer["operation"], "project.cleanup_apply");
        EXPECT_EQ(answer["step_id"], "rename_duplicate_lead-vox-2_1_2");
        EXPECT_TRUE(logged("[AUDIT] project.cleanup_apply rejected \u2014 stale inventory"));
        EXPECT_TRUE(renames.empty()) << "nothing renamed";
    }
}

} // namespace
} // namespace corvane::test
