/*
 * Checks the JSON that resource reads produce, above all what they say about where the data came
 * from and how far it can be relied on. A test seeds the cache inside `isolated`, scripts a
 * channel or writes a small project package to disk, calls `read`, and parses the answer with
 * `body` or `text`. Cache, scripted answers and `services` persist through a test, so the order of
 * steps matters and table cases reset the state they depend on. Setting `services.registry` brings
 * target references into the answers, and those tests also follow the registry's binding count.
 */
#include "ResourceFixture.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/State/TrackReferenceIssuance.hpp"
#include "State/TargetFixtures.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace corvane::testing {
namespace {

using namespace ResourceHandlers;

// The stamp is passed as raw text rather than as a date, so tests can also build a state whose
// `lastUpdated` does not decode.
std::string transportText(std::string_view lastUpdated, double tempo = 96.0) {
    return json{{"isPlaying", true},     {"isRecording", false}, {"isCycleEnabled", false}, {"tempo", tempo},
                {"position", "5.1.1.1"}, {"timePosition", "00:00:10.000"}, {"sampleRate", 48000},
                {"lastUpdated", lastUpdated}}
        .dump();
}

class TransportResource : public ResourceFixture {
  protected:
    // Tests compare this counter before and after a read to tell whether the read wrote the
    // transport section of the cache.
    std::uint64_t revision() {
        return cache->isolated([](StateCache::Isolated& s) { return s.sectionRevisions[CacheSectionID::transport]; });
    }
};

TEST_F(TransportResource, LiveReadRefreshesTheCacheAndReportsTheLiveTempo) {
    // The two operations disagree on purpose: the state says 96.0 and the tempo operation says
    // 96.5. That lets the checks tell which value lands in `observed_tempo` and which in the
    // cache.
    ax->answer("transport.get_state", ChannelResult::success(transportText("2026-01-05T09:30:00.250Z")));
    ax->answer("transport.get_tempo", ChannelResult::success(R"({"tempo":96.5})"));
    // Must be set before the read, because `section_revision` is checked below and versioned
    // members depend on this flag being 1.
    environment["CORVANE_ADR006_VERSIONED_CACHE"] = "1";
    auto before = revision();
    auto answer = body(read("logic://transport/state", services));
    EXPECT_EQ(answer["source"], "ax_live");
    EXPECT_EQ(answer["observed_tempo"], 96.5);
    EXPECT_FALSE(answer.contains("unverified"));
    // The time comes from the channel's own stamp, not from the fixture clock, which stands months
    // later.
    EXPECT_EQ(answer["fetched_at"], "2026-01-05T09:30:00.250Z");
    EXPECT_EQ(answer["data"]["state"]["position"], "5.1.1.1");
    EXPECT_EQ(answer["data"]["has_document"], true);
    // The answer carries the revision after its own write: a start value of n gives n + 1 both
    // here and in the cache, so one read makes one commit.
    EXPECT_EQ(answer["section_revision"], before + 1);
    EXPECT_EQ(revision(), before + 1);
    // The separately read tempo is reported but not stored; the cache keeps the 96.0 of the
    // decoded state.
    EXPECT_EQ(cache->isolated([](StateCache::Isolated& s) { return s.transport.tempo; }), 96.0);
}

// A live read can fail outright or succeed with text that does not decode. Both end in the same
// fallback, and `refresh_error` is what tells them apart.
TEST_F(TransportResource, FailedOrUndecodableLiveReadsFallBackWithProvenance) {
    struct Case {
        const char* name;
        std::optional<ChannelResult> answer;
        bool cachedReading;
        std::string refreshError;
    };
    // An encoded failure carries a code inside its text, which the read passes on as
    // `refresh_error`; bare text such as "boom" has none.
    auto notRunning = HonestContract::encodeFailure(HonestContract::FailureError::logicNotRunning);
    for (const auto& c : std::vector<Case>{
             {"not running, nothing cached", ChannelResult::error(notRunning), false, "logic_not_running"},
             {"not running, cached", ChannelResult::error(notRunning), true, "logic_not_running"},
             // The router names its own failure when the channel's text carries no code.
             {"plain failure text", ChannelResult::error("boom"), false, "channels_exhausted"},
             {"date in another form", ChannelResult::success(transportText("05/01/2026")), true,
              "undecodable_live_transport_state"},
             {"not JSON", ChannelResult::success("ok"), false, "undecodable_live_transport_state"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh transport, otherwise a `lastUpdated` set by an earlier
        // case would turn "default" into "cache". The cached reading is stamped ten seconds before
        // the fixture clock.
        cache->isolated([&](StateCache::Isolated& s) {
            s.transport = TransportState{};
            if (c.cachedReading)
                s.transport.lastUpdated = at(1789999990);
        });
        ax->answer("transport.get_state", *c.answer);
        // The tempo operation succeeds in every case, so the missing `observed_tempo` below shows
        // that a live tempo is not attached to a fallback state.
        ax->answer("transport.get_tempo", ChannelResult::success(R"({"tempo":90})"));
        // Taken after the reset above, so the comparison covers just the read.
        auto revisionBefore = revision();
        auto answer = body(read("logic://transport/state", services));
        EXPECT_EQ(answer["source"], c.cachedReading ? "cache" : "default");
        // Stale describes an old reading. With nothing cached the answer holds defaults, which are
        // unverified but not stale.
        EXPECT_EQ(answer["stale"], c.cachedReading);
        EXPECT_EQ(answer["unverified"], true);
        EXPECT_EQ(answer["refresh_error"], c.refreshError);
        EXPECT_TRUE(answer["recovery_hint"].is_string());
        EXPECT_FALSE(answer.contains("observed_tempo"));
        // A failed refresh must leave the revision alone, or clients comparing revisions would see
        // a change that never happened.
        EXPECT_EQ(revision(), revisionBefore);
    }
}

TEST_F(TransportResource, WholeSecondStampsDecodeAndBadTemposAreLeftOut) {
    // Accepted stamps need a time of day; fractional seconds are optional and an offset may stand
    // in place of Z. A date alone is refused.
    EXPECT_TRUE(decodeTransportState(transportText("2026-01-05T09:30:00Z")));
    EXPECT_TRUE(decodeTransportState(transportText("2026-01-05T09:30:00.5+01:00")));
    EXPECT_FALSE(decodeTransportState(transportText("2026-01-05")));
    // Zero, a negative number, a string and a non-object are all unusable tempos. They cost the
    // answer its `observed_tempo` but not its live source, since the state itself decoded.
    for (const char* tempo : {R"({"tempo":0})", R"({"tempo":-3})", R"({"tempo":"fast"})", "[]"}) {
        ax->answer("transport.get_state", ChannelResult::success(transportText("2026-01-05T09:30:00Z")));
        ax->answer("transport.get_tempo", ChannelResult::success(tempo));
        auto answer = body(read("logic://transport/state", services));
        EXPECT_EQ(answer["source"], "ax_live") << tempo;
        EXPECT_FALSE(answer.contains("observed_tempo")) << tempo;
    }
}

TEST_F(ResourceFixture, TempoMapAnswersTheObservationOrAnHonestFailure) {
    ax->answer("project.get_tempo_map",
               ChannelResult::success(R"({"projectFilePath":"/p/A.logicx","snapshot":{"reportedEventCount":1,)"
                                      R"("events":[{"position":"1 1 1 1","tempo":120,"smpte":"00:00:00:00"}]}})"));
    auto map = body(read("logic://tempo/map", services));
    EXPECT_EQ(map["ax_occluded"], false);
    // Coverage stays partial although the one reported event is also the one listed, so matching
    // counts are not taken as proof of a whole map.
    EXPECT_EQ(map["coverage"], "partial");
    EXPECT_EQ(map["project_file_path"], "/p/A.logicx");
    EXPECT_EQ(map["cache_age_sec"], 0.0);
    EXPECT_EQ(map["data"]["reportedEventCount"], 1);
    // An answer of the wrong shape and a channel error give the same failure. A good map was read
    // just before, so the null data also shows that the earlier map is not served again in its
    // place.
    for (auto answer : {ChannelResult::success(R"({"unexpected":true})"), ChannelResult::error("no window")}) {
        ax->answer("project.get_tempo_map", answer);
        auto failure = body(read("logic://tempo/map", services));
        EXPECT_EQ(failure["error"], "readback_unavailable");
        EXPECT_TRUE(failure["data"].is_null());
        EXPECT_FALSE(failure.contains("cache_age_sec"));
    }
}

class TracksResource : public ResourceFixture {
  protected:
    // Replaces the whole track list, giving each row its position as id. `fetched` selects between
    // a poll one second before the fixture clock and `distantPast`, which stands for no poll yet;
    // `live` sets whether rows count as backed by a live identity.
    void cacheTracks(std::vector<std::string> names, bool fetched, bool live = true) {
        cache->isolated([&](StateCache::Isolated& s) {
            s.tracks.clear();
            for (std::size_t i = 0; i < names.size(); ++i) {
                TrackState row;
                row.id = static_cast<int>(i);
                row.name = names[i];
                row.liveIdentityBacked = live;
                s.tracks.push_back(row);
            }
            s.tracksFetchedAt = fetched ? at(1789999999) : distantPast;
        });
    }
    // A project file that declares `count` tracks.
    void projectFileDeclares(std::int64_t count) {
        // The process id and the count in the name keep parallel test runs, and cases with
        // different counts, out of each other's packages.
        auto directory = std::filesystem::temp_directory_path() /
                         ("corvane-res-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        auto bundle = directory / "Song.logicx";
        std::filesystem::create_directories(bundle / "Alternatives" / "000");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any read opens the file.
        std::ofstream(bundle / "Alternatives" / "000" / "MetaData.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>NumberOfTracks</key><integer>"
            << count << "</integer><key>BeatsPerMinute</key><real>97</real></dict></plist>\n";
        auto path = bundle.string();
        // The path is captured by value because the lambda outlives this function.
        services.projectFiles = LogicProjectFileReader::Runtime::live([path] { return std::optional<std::string>(path); });
        cleanup.push_back(directory);
    }
    // Removal sits in the destructor so that it also happens when an ASSERT leaves the test body
    // early.
    ~TracksResource() override {
        for (const auto& d : cleanup)
            std::filesystem::remove_all(d);
    }
    std::vector<std::filesystem::path> cleanup;
};

// Walks the choice between live rows, cached rows, rows made up from the project file and nothing.
// The label cases model a list whose "names" are really field captions such as "Name:"; with a
// project file at hand they give way to numbered rows, even when one caption has a trailing space.
TEST_F(TracksResource, ProvenanceBySourceTable) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool fetched;
        std::optional<std::int64_t> fileTracks;
        std::string source;
        std::string reason;
        std::size_t listed;
    };
    // In the second label case the rows were polled, so the source names both origins,
    // "ax_live_with_file_count"; without a poll it is plain "project_file". The two-label case has
    // no project file and its rows are listed as they stand.
    for (const auto& c : std::vector<Case>{
             {"live rows", {"Bass", "Keys"}, true, std::nullopt, "ax_live", "track_population_not_verified", 2},
             {"cached rows before any poll", {"Bass"}, false, std::nullopt, "cache", "no_live_track_read_yet", 1},
             {"labels taken for names, file fallback", {"Name:", "Type:", "Color:"}, false, 8, "project_file",
              "track_names_synthesised_from_project_file", 8},
             {"labels after a poll, file fallback", {"Name:", "Type: ", "Color:"}, true, 3, "ax_live_with_file_count",
              "track_names_synthesised_from_project_file", 3},
             {"two label rows are kept", {"Audio:", "Inst:"}, true, std::nullopt, "ax_live",
              "track_population_not_verified", 2},
             {"nothing at all", {}, false, std::nullopt, "default", "no_live_track_read_yet", 0},
         }) {
        SCOPED_TRACE(c.name);
        cacheTracks(c.rows, c.fetched);
        // Drops the project file of the previous case, which would otherwise still be offered to
        // cases that declare none.
        services.projectFiles = LogicProjectFileReader::Runtime::inert();
        if (c.fileTracks)
            projectFileDeclares(*c.fileTracks);
        auto answer = body(read("logic://tracks", services));
        EXPECT_EQ(answer["source"], c.source);
        EXPECT_EQ(answer["reason"], c.reason);
        // Rows made up from a file count are not readable even when a poll took place, so
        // "ax_live_with_file_count" gives false here.
        EXPECT_EQ(answer["readable"], c.source == "ax_live");
        EXPECT_EQ(answer["complete"], false);
        // An empty cache before any poll is no evidence of an empty project, so the last case,
        // with zero rows, must not claim it either.
        EXPECT_EQ(answer["verified_empty"], false);
        // ASSERT rather than EXPECT, since the checks below index into the list and take its last
        // element.
        ASSERT_EQ(answer["data"].size(), c.listed);
        if (c.fileTracks) {
            // Made-up rows take their number from the file, not from the cached rows: three
            // captions and a declared count of 8 give eight rows, "Track 1" first with id 0 and
            // the last with id 7.
            EXPECT_EQ(answer["data"][0]["name"], "Track 1");
            EXPECT_EQ(answer["data"][0]["placeholder"], true);
            EXPECT_EQ(answer["data"].back()["id"], *c.fileTracks - 1);
        }
        // `distantPast` is an internal marker for no poll and has to appear as null, not as a
        // date.
        EXPECT_EQ(answer["fetched_at"].is_null(), !c.fetched);
    }
}

TEST_F(TracksResource, CollapsedStacksAndReferences) {
    cacheTracks({"Drums", "Bass", "Keys", "Gtr", "Strings"}, true);
    // Each altered row tests one condition: row 4 is a collapsed stack, row 2 a placeholder, and
    // row 3 lacks a live identity. Rows 0 and 1 stay ordinary.
    cache->isolated([](StateCache::Isolated& s) {
        s.tracks[4].stackCollapsed = true;
        s.tracks[2].placeholder = true;
        s.tracks[3].liveIdentityBacked = false;
    });
    auto plain = body(read("logic://tracks", services));
    // The collapsed stack takes the place of the usual "track_population_not_verified", since it
    // gives a concrete cause for an incomplete list.
    EXPECT_EQ(plain["reason"], "collapsed_track_stack");
    EXPECT_EQ(plain["collapsed_stacks"], (json::array({json{{"index", 4}, {"name", "Strings"}}})));
    // No registry has been set yet, so there is nothing to issue references from.
    EXPECT_FALSE(plain["data"][0].contains("track_ref"));

    services.registry = std::make_shared<TargetRegistry>();
    auto referenced = body(read("logic://tracks", services));
    auto rows = referenced["data"];
    // Row 4 is among them: being a collapsed stack does not cost a track its own reference.
    for (std::size_t i : {0u, 1u, 4u})
        EXPECT_TRUE(rows[i]["track_ref"].get<std::string>().starts_with("trk_")) << i;
    EXPECT_FALSE(rows[2].contains("track_ref")); // placeholder
    EXPECT_FALSE(rows[3].contains("track_ref")); // not backed by a live identity
    // The same listing again answers the same references.
    EXPECT_EQ(body(read("logic://tracks", services))["data"][0]["track_ref"], rows[0]["track_ref"]);

    // Rows cached before any poll carry no references.
    cacheTracks({"Bass"}, false);
    EXPECT_FALSE(body(read("logic://tracks", services))["data"][0].contains("track_ref"));
}

TEST_F(TracksResource, AProjectSwitchDuringIssuanceFailsTheRead) {
    // Rows read and proved in the demo project, while the registry has recorded another project since.
    SimScene scene;
    auto rows = scene.trackStates();
    ASSERT_GE(rows.size(), 3u);
    // Marks the rows as eligible for references, so a missing proof of identity cannot be the
    // cause of the refusal below.
    for (auto& row : rows) row.liveIdentityBacked = true;
    cache->isolated([&](StateCache::Isolated& s) {
        s.tracks = rows;
        s.tracksFetchedAt = at(1789999999);
    });
    auto registry = std::make_shared<TargetRegistry>();
    services.registry = registry;
    // Issues a project reference and enters it in the registry, which makes that project the one
    // rows are checked against. The ASSERT leaves just this lambda, not the test.
    auto record = [&](const std::string& name, const std::string& path) {
        auto project = ProjectIssuance::issueProjectReference(name, path, 0);
        ASSERT_TRUE(project.has_value());
        registry->issueReference(TargetKind::project, *project, project->fingerprint());
    };
    record("Other", "/home/user/Music/Other.logicx");
    // Baseline with the project's own binding in place; the later counts are measured against it.
    const auto projectOnly = registry->bindingCount();

    // The whole read fails instead of listing rows without references, so a client never gets rows
    // of one project while the registry stands at another.
    auto failed = read("logic://tracks", services);
    ASSERT_FALSE(failed) << failed->front().text;
    EXPECT_EQ(failed.error().kind, ResourceError::Kind::internalError);
    EXPECT_EQ(failed.error().code(), -32603);
    EXPECT_EQ(failed.error().message, "track target snapshot became stale during resource emission");
    EXPECT_EQ(registry->bindingCount(), projectOnly) << "no reference for a row of another project";

    // Back in the project the rows were read in, the same read lists every row with its reference.
    record("Demo", SimScene::projectPath);
    auto listed = body(read("logic://tracks", services));
    ASSERT_EQ(listed["data"].size(), rows.size());
    for (const auto& row : listed["data"]) EXPECT_TRUE(row.value("track_ref", "").starts_with("trk_")) << row;
    // Recording Demo adds nothing to the baseline beyond the rows, so the binding of the earlier
    // project did not survive the switch.
    EXPECT_EQ(registry->bindingCount(), projectOnly + rows.size());

    // The registry moving between the listing's bookmark and the issuance issues nothing at all.
    TargetRegistrySnapshot bookmark = registry->snapshot();
    // Advancing the epoch empties the registry, as the next check shows, and leaves the bookmark
    // behind the registry's current state.
    registry->advanceProjectEpoch();
    ASSERT_EQ(registry->bindingCount(), 0u);
    EXPECT_FALSE(SessionPopulationObservation::issueTrackReferences(rows, *registry, bookmark));
    EXPECT_EQ(registry->bindingCount(), 0u) << "nothing issued under the stale bookmark";
    // The same rows pass with a snapshot taken now, so it was the bookmark and not the rows that
    // caused the refusal.
    auto issued = SessionPopulationObservation::issueTrackReferences(rows, *registry, registry->snapshot());
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->byRow.size(), rows.size());
    EXPECT_EQ(registry->bindingCount(), rows.size());
}

TEST_F(TracksResource, TrackDetailInAndOutOfRange) {
    cacheTracks({"A", "B", "C", "D", "E"}, true);
    // A single track is answered as the row itself, with no envelope, so `name` sits at the top
    // level.
    EXPECT_EQ(body(read("logic://tracks/2", services))["name"], "C");
    EXPECT_NE(text(read("logic://tracks/2", services)).find('\n'), std::string::npos); // pretty-printed, bare
    // Five tracks have the indices 0 to 4, so 5 is the first one past the end and -1 lies below
    // the start. Both are answered as a normal body describing the error, not as a failed read.
    for (std::int64_t index : {5, -1}) {
        auto failure = body(read("logic://tracks/" + std::to_string(index), services));
        EXPECT_EQ(failure["error"], "index_out_of_range");
        EXPECT_EQ(failure["requested_index"], index);
        EXPECT_EQ(failure["available_count"], 5);
        EXPECT_EQ(failure["available_indices"], json::array({0, 1, 2, 3, 4}));
        EXPECT_EQ(failure["collection"], "track");
        EXPECT_EQ(failure["reason"], "track_population_not_verified");
    }
    // With no rows the index list must be an empty array rather than null, and the hint still
    // warns that zero visible tracks may not be all there are.
    cacheTracks({}, false);
    auto empty = body(read("logic://tracks/0", services));
    EXPECT_EQ(empty["available_indices"], json::array());
    EXPECT_EQ(empty["hint"], "No track at index 0; 0 track(s) visible, but the inventory is incomplete. Read the "
                             "parent collection resource for the current valid indices.");
}

// Separates three things a marker list can lack: a readable window, a first poll, and positions
// that came from the parser.
TEST_F(ResourceFixture, MarkersEvidenceTable) {
    auto marker = [](int id, std::string name, std::string position, PositionSource source) {
        return MarkerState{id, std::move(name), std::move(position), source};
    };
    struct Case {
        const char* name;
        std::vector<MarkerState> markers;
        bool readable;
        bool attempted;
        std::string source;
        bool verifiedEmpty;
        bool canonical;
        // No value means that the answer must leave `reason` out altogether, not carry it as null.
        std::optional<std::string> reason;
    };
    // `verified_empty` needs a readable list with no markers; the unpolled case is just as empty
    // but proves nothing. One fallback position among parsed ones makes the whole list
    // non-canonical, and the closed list is non-canonical although its one position was parsed.
    for (const auto& c : std::vector<Case>{
             {"readable and empty", {}, true, true, "ax_live", true, true, std::nullopt},
             {"cached, list closed", {marker(1, "A", "9 1 1 1", PositionSource::parser)}, false, true, "cache", false,
              false, "marker_list_not_open"},
             {"not polled yet", {}, false, false, "unreadable", false, false, "markers_not_polled_yet"},
             {"one fallback position",
              {marker(1, "A", "9 1 1 1", PositionSource::parser), marker(2, "B", "10 1 1 1", PositionSource::fallback)},
              true, true, "ax_live", false, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        cache->isolated([&](StateCache::Isolated& s) {
            s.markers = c.markers;
            s.markersReadable = c.readable;
            s.markersPollAttempted = c.attempted;
        });
        auto answer = body(read("logic://markers", services));
        EXPECT_EQ(answer["source"], c.source);
        EXPECT_EQ(answer["readable"], c.readable);
        EXPECT_EQ(answer["verified_empty"], c.verifiedEmpty);
        EXPECT_EQ(answer["positions_canonical"], c.canonical);
        EXPECT_EQ(answer.contains("reason"), c.reason.has_value());
        if (c.reason) {
            EXPECT_EQ(answer["reason"], *c.reason);
        }
        EXPECT_EQ(answer["data"].size(), c.markers.size());
        // The cases seed markers and their two flags but no fetch time, so there is no age to
        // give, even when the source is "ax_live".
        EXPECT_TRUE(answer["cache_age_sec"].is_null());
    }
    std::vector<MarkerState> pair{marker(1, "A", "9 1 1 1", PositionSource::parser),
                                  marker(2, "B", "10 1 1 1", PositionSource::fallback)};
    // Each position is preceded by its length: "9 1 1 1" has 7 characters and "10 1 1 1" has 8, so
    // joining them gives "7:9 1 1 1" followed directly by "8:10 1 1 1". The lengths keep the
    // pieces apart without a separator.
    EXPECT_EQ(positionMultiset(pair), "7:9 1 1 18:10 1 1 1");
    // Order and names do not enter the value, so swapping the markers and renaming one leaves it
    // equal; moving one position changes it.
    std::vector<MarkerState> reordered{pair[1], pair[0]};
    reordered[0].name = "renamed";
    EXPECT_EQ(positionMultiset(reordered), positionMultiset(pair));
    reordered[1].position = "9 2 1 1";
    EXPECT_NE(positionMultiset(reordered), positionMultiset(pair));
    auto data = json::parse(encodeMarkerData(pair));
    // The source is kept per marker, so a client can still tell which position of a mixed list was
    // not parsed.
    EXPECT_EQ(data[1]["is_canonical"], false);
    EXPECT_EQ(data[1]["position_source"], "fallback");
}

TEST_F(ResourceFixture, MIDIPortsAndControlSurface) {
    struct Case {
        ChannelResult answer;
        std::string expected;
    };
    // Text that is already JSON passes through unchanged, down to its uneven spacing, which is why
    // the comparison is on text and not on parsed values. Other text is wrapped in a `message`
    // member so that the resource still answers JSON.
    for (const auto& c : std::vector<Case>{
             {ChannelResult::success(R"({"sources": ["A"],"destinations":[]})"), R"({"sources": ["A"],"destinations":[]})"},
             {ChannelResult::success("ok"), "{\n  \"message\": \"ok\"\n}"},
         }) {
        midi->answer("midi.list_ports", c.answer);
        EXPECT_EQ(text(read("logic://midi/ports", services)), c.expected);
    }
    // A failure is shown as the one member "error" holding the failure text as routed.
    midi->answer("midi.list_ports", ChannelResult::error("no MIDI"));
    auto failed = body(read("logic://midi/ports", services));
    ASSERT_EQ(failed.size(), 1u);
    // The value of `error` is a string that itself holds JSON, hence the second parse; the
    // channel's own words sit in its `last_error`.
    EXPECT_EQ(json::parse(failed["error"].get<std::string>())["last_error"], "no MIDI");
    auto surface = body(read("logic://mcu/state", services));
    // Before any feedback the member is absent, not null and not a placeholder date.
    EXPECT_FALSE(surface["connection"].contains("lastFeedbackAt"));
    EXPECT_EQ(surface["display"].size(), 2u);
    cache->isolated([](StateCache::Isolated& s) { s.mcuConnection.lastFeedbackAt = at(1789999998, 250); });
    // The stamp lies 1.75 seconds before the fixture clock of 14:13:20, and its milliseconds
    // survive the formatting.
    EXPECT_EQ(body(read("logic://mcu/state", services))["connection"]["lastFeedbackAt"], "2026-09-21T14:13:18.250Z");
}

TEST_F(ResourceFixture, RegionsRefreshTheCacheOnlyForTheSameProject) {
    auto region = [](std::int64_t track, const char* name) {
        return json{{"name", name}, {"trackIndex", track}, {"startBar", 1}, {"endBar", 3}, {"kind", "midi"}};
    };
    // The channel answers with the regions of all tracks, here tracks 2 and 1; the read for track
    // 2 must pick out "a" and drop "b".
    ax->answer("region.get_regions",
               ChannelResult::success(json{{"regions", json::array({region(2, "a"), region(1, "b")})},
                                           {"complete", true}}
                                          .dump()));
    auto listed = body(read("logic://tracks/2/regions", services));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "a");
    EXPECT_TRUE(cache->isolated([](StateCache::Isolated& s) { return s.regionsComplete; }));

    // A bare array is accepted as well, but it says nothing about completeness, so the flag set by
    // the previous answer has to fall back to false.
    ax->answer("region.get_regions", ChannelResult::success(json::array({region(2, "c")}).dump()));
    EXPECT_EQ(body(read("logic://tracks/2/regions", services))[0]["name"], "c");
    EXPECT_FALSE(cache->isolated([](StateCache::Isolated& s) { return s.regionsComplete; }));

    ax->answer("region.get_regions", ChannelResult::error("no window"));
    // With the channel failing, the region comes from the cache that the previous read filled.
    EXPECT_EQ(body(read("logic://tracks/2/regions", services))[0]["name"], "c");
    // Indices without regions, even a negative one, give an empty list here, unlike the track
    // detail, which reports an index error.
    EXPECT_EQ(body(read("logic://tracks/-1/regions", services)), json::array());
    EXPECT_EQ(body(read("logic://tracks/7/regions", services)), json::array());
}

TEST_F(ResourceFixture, ProjectInfoDefaultsAndFileWitness) {
    // Nothing is cached or open, so the values below are defaults; `source` and the null age are
    // what keep a client from taking them for a real project.
    auto nothing = body(read("logic://project/info", services));
    EXPECT_EQ(nothing["source"], "default");
    EXPECT_TRUE(nothing["cache_age_sec"].is_null());
    EXPECT_FALSE(nothing.contains("identity_source"));
    EXPECT_EQ(nothing["data"]["name"], "");
    EXPECT_EQ(nothing["data"]["sampleRate"], 44100);
    EXPECT_EQ(nothing["data"]["timeSignature"], "4/4");
    EXPECT_EQ(nothing["data"]["trackCount"], 0);

    // A cached tempo of exactly 120 gives way to an observed transport.
    cache->isolated([&](StateCache::Isolated& s) {
        s.project.name = "Song";
        s.projectFetchedAt = at(1789999999);
        // The project's own tempo is left untouched. The transport needs `lastUpdated` as well as
        // a tempo, since that stamp is what marks it as observed.
        s.transport.tempo = 88;
        s.transport.lastUpdated = at(1789999998);
    });
    auto observed = body(read("logic://project/info", services));
    EXPECT_EQ(observed["data"]["tempo"], 88.0);
    EXPECT_EQ(observed["source"], "ax_live");
    // The project was fetched one second before the first read, which counted as live. Five more
    // seconds make it six seconds old, and the same data is now reported as coming from the cache.
    now += std::chrono::seconds(5);
    EXPECT_EQ(body(read("logic://project/info", services))["source"], "cache");
}

TEST_F(ResourceFixture, ProjectInfoRefusesAnotherPackageAndIssuesItsReference) {
    auto directory = std::filesystem::temp_directory_path() / ("corvane-res-project-" + std::to_string(::getpid()));
    for (const char* name : {"A.logicx", "B.logicx"}) {
        std::filesystem::create_directories(directory / name / "Alternatives" / "000");
        std::ofstream(directory / name / "Alternatives" / "000" / "MetaData.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SongSignatureNumerator</key><integer>3</integer>"
               "<key>SongSignatureDenominator</key><integer>4</integer></dict></plist>";
    }
    // A second spelling of the same package, so that comparing the paths as text would wrongly
    // tell them apart.
    std::filesystem::create_directory_symlink(directory / "A.logicx", directory / "link.logicx");
    auto open = (directory / "A.logicx").string();
    services.projectFiles = LogicProjectFileReader::Runtime::live([open] { return std::optional<std::string>(open); });
    services.registry = std::make_shared<TargetRegistry>();
    // The cached path is weighed against the open package A: the link leads to A and passes, B is
    // another package and is refused, and a path of blanks names no package and so contradicts
    // nothing.
    for (auto [cached, passes] : std::vector<std::pair<std::string, bool>>{{(directory / "link.logicx").string(), true},
                                                                           {(directory / "B.logicx").string(), false},
                                                                           {"   ", true}}) {
        cache->isolated([&](StateCache::Isolated& s) {
            s.project.name = "Song";
            s.project.filePath = cached;
        });
        auto answer = read("logic://project/info", services);
        EXPECT_EQ(answer.has_value(), passes) << cached;
        if (!answer) {
            // Refusal fails the whole read, as for tracks, so the name of one project is never
            // paired with the file facts of another.
            EXPECT_EQ(answer.error().message, "project target snapshot became stale during resource emission");
        }
    }
    cache->isolated([&](StateCache::Isolated& s) { s.project.filePath = open; });
    auto first = body(read("logic://project/info", services));
    EXPECT_EQ(first["identity_source"], "current_document_project_file");
    EXPECT_TRUE(first["data"]["project_ref"].get<std::string>().starts_with("prj_"));
    // Reading again must not mint a new reference, or one held by a client would stop matching the
    // resource.
    EXPECT_EQ(body(read("logic://project/info", services))["data"]["project_ref"], first["data"]["project_ref"]);
    std::filesystem::remove_all(directory);
}

TEST_F(ResourceFixture, VersionedMembersOnlyWithTheFlagExactlyOne) {
    cache->isolated([](StateCache::Isolated& s) {
        s.tracks.resize(1);
        s.tracksFetchedAt = at(1789999999);
    });
    // The flag is compared with the exact text 1; other common ways of saying yes leave it off.
    for (const char* value : {"true", "0", "", "yes"}) {
        environment["CORVANE_ADR006_VERSIONED_CACHE"] = value;
        // No transport answer is scripted, so that resource runs on its fallback path here and
        // must leave `etag` out there too.
        for (const char* uri : {"logic://tracks", "logic://project/info", "logic://transport/state"})
            EXPECT_FALSE(body(read(uri, services)).contains("etag")) << uri << " with " << value;
    }
    environment["CORVANE_ADR006_VERSIONED_CACHE"] = "1";
    auto tracks = body(read("logic://tracks", services));
    EXPECT_EQ(tracks["project_epoch"], 0);
    EXPECT_EQ(tracks["dropped_stale_writes"], 0);
    EXPECT_EQ(tracks["etag"].get<std::string>().size(), 16u);
    // Markers do not take part in versioning, even with the flag on.
    EXPECT_FALSE(body(read("logic://markers", services)).contains("etag"));
}

TEST_F(ResourceFixture, MixerStripFoundOrListedAsMissing) {
    cache->isolated([](StateCache::Isolated& s) {
        // The indices have a gap, so a strip has to be found by its `trackIndex`: 4 is the third
        // strip in the list and would be missed by a lookup by position.
        for (std::int64_t index : {0, 1, 4}) {
            ChannelStripState strip;
            strip.trackIndex = index;
            s.channelStrips.push_back(strip);
        }
    });
    auto found = body(read("logic://mixer/4", services));
    EXPECT_EQ(found["data_source"], "mixer_not_visible");
    EXPECT_EQ(found["strip"]["trackIndex"], 4);
    auto missing = body(read("logic://mixer/7", services));
    // The actual indices are listed instead of a range, since a count of 3 alone would suggest 0
    // to 2.
    EXPECT_EQ(missing["available_indices"], json::array({0, 1, 4}));
    EXPECT_EQ(missing["hint"], "No channel strip at index 7; 3 channel strip(s) available. Read the parent collection "
                               "resource for the current valid indices.");
    auto collection = body(read("logic://mixer", services));
    EXPECT_EQ(collection["strips"].size(), 3u);
    EXPECT_EQ(collection["registered"], collection["mcu_registered"]);
    // No feedback has arrived, so the age is null rather than zero, which would read as feedback
    // just now.
    EXPECT_TRUE(collection["mcu_last_feedback_age_ms"].is_null());
    EXPECT_EQ(collection["routing_graph"]["error"], "not_implemented");
}

// With a registry the Mixer resources take the census capture with it: strips bound in the open
// project carry their Mixer strip reference; a strip of another document or without a proof none.
TEST_F(ResourceFixture, MixerStripsCarryTheirReferencesFromTheCapture) {
    auto registry = std::make_shared<TargetRegistry>();
    services.registry = registry;
    platform::AXElementTree tree;
    cache->isolated([&](StateCache::Isolated& s) {
        // The open project is what the proofs are held against, so its path must name the same
        // package as the first proof, though the proof gives it as a file URL.
        s.project.name = "Demo";
        s.project.filePath = "/Users/me/Demo.logicx";
        // One strip for each outcome: a proof from the open document, no proof, and a proof from
        // another document. The first alone may receive a reference.
        const std::vector<std::optional<AXMixerStripBinding::Binding>> proofs = {
            mixerStrip(tree, "file:///Users/me/Demo.logicx"), std::nullopt,
            mixerStrip(tree, "file:///Users/me/Other.logicx")};
        for (std::size_t i = 0; i < proofs.size(); ++i) {
            auto strip = cachedStrip(proofs[i]);
            strip.trackIndex = static_cast<std::int64_t>(i);
            s.channelStrips.push_back(strip);
        }
    });
    auto collection = body(read("logic://mixer", services));
    ASSERT_EQ(collection["strips"].size(), 3u) << collection.dump();
    ASSERT_TRUE(collection["strips"][0].contains("mixer_strip_ref")) << collection.dump();
    const auto reference = collection["strips"][0]["mixer_strip_ref"].get<std::string>();
    EXPECT_EQ(reference.rfind("mix_", 0), 0u);
    EXPECT_FALSE(collection["strips"][1].contains("mixer_strip_ref"));
    EXPECT_FALSE(collection["strips"][2].contains("mixer_strip_ref"));
    // The text in the answer must lead back to a live binding in the registry, with the strip kind
    // and not that of a track.
    auto binding = registry->resolveBinding(reference);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->kind, TargetKind::mixerStrip);
    // A different resource that takes its own capture, so equality shows that the reference
    // belongs to the strip and not to one read.
    auto strip = body(read("logic://mixer/0", services));
    EXPECT_EQ(strip["strip"]["mixer_strip_ref"], reference) << "the same strip keeps its reference";
}

} // namespace
} // namespace corvane::testing
