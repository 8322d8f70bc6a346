// The session audit as a pure function of one snapshot: the catalogue of findings with its exclusions,
// freshness at its edges, readiness and status, the cleanup steps, and the two documents as text.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

namespace corvane::test {
namespace {

using nlohmann::json;
using namespace ProjectSessionAudit;
using namespace std::chrono_literals;

// Builds one orderly snapshot in memory, changes a detail or two and compares what the audit
// derives from it. The capture time is a field of the snapshot and fetch times are set relative to
// the fixed instant here, so ages are exact and repeatable. The tests follow the audit's own
// chain: findings, freshness, readiness and status, cleanup steps, and finally the encoded
// documents. tidySnapshot is the base for most of them and must raise nothing beyond its occupied
// plugin slot, or its own findings would blur the cases built on it.
const Date auditNow = Date{} + std::chrono::seconds(1767225600); // 2026-01-01T00:00:00Z

// Everything read a second ago: Bass (audio) and Keys (an instrument on an unbypassed ES2), one region
// each, a complete inventory, one marker.
Snapshot tidySnapshot() {
    Snapshot s;
    s.now = auditNow;
    s.project.name = "Song";
    s.project.filePath = "/music/Song.logicx";
    s.projectFetchedAt = auditNow - 1s;
    s.transport.lastUpdated = auditNow - 1s;
    TrackState bass;
    bass.id = 0;
    bass.name = "Bass";
    bass.type = TrackType::audio;
    // The toggles are optional, and an empty one means unread and raises track_toggles_unread, so
    // they are set to false explicitly. Keys is copied from Bass after this line and inherits the
    // read values.
    bass.isMuted = bass.isSoloed = bass.isArmed = false;
    TrackState keys = bass;
    keys.id = 1;
    keys.name = "Keys";
    keys.type = TrackType::softwareInstrument;
    s.tracks = {bass, keys};
    s.tracksFetchedAt = auditNow - 1s;
    // One region for each track keeps empty_tracks_detected away, which a complete inventory would
    // otherwise raise for the track without one.
    RegionState first, second;
    first.trackIndex = 0;
    second.trackIndex = 1;
    s.regions = {first, second};
    s.regionsFetchedAt = auditNow - 1s;
    s.regionsComplete = true;
    s.markers = {MarkerState{}};
    s.markersFetchedAt = auditNow - 1s;
    ChannelStripState bassStrip, keysStrip;
    bassStrip.trackIndex = 0;
    keysStrip.trackIndex = 1;
    // The last value says that the plugin is not bypassed. Keys is an instrument track with a
    // region, so without an audible plugin here the silent bounce finding would appear.
    keysStrip.plugins = {PluginSlotState{0, "ES2", false}};
    keysStrip.pluginsSource = "ax";
    s.channelStrips = {bassStrip, keysStrip};
    s.mixerFetchedAt = auditNow - 1s;
    return s;
}

// Keeps the order of the report, which the sorting check relies on.
std::vector<std::string> ids(const AuditReport& report) {
    std::vector<std::string> out;
    for (const auto& f : report.findings) out.push_back(f.id);
    return out;
}

// Points into the report's own list, so the report has to outlive the result. Gives the first
// match, or null when the id was not raised.
const Finding* findingWithID(const AuditReport& report, const std::string& id) {
    for (const auto& f : report.findings)
        if (f.id == id) return &f;
    return nullptr;
}

TEST(ProjectSessionAudit, ATidySessionIsOkWithOnlyItsOccupiedSlots) {
    auto report = makeAuditReport(tidySnapshot());
    EXPECT_EQ(ids(report), std::vector<std::string>{"occupied_plugin_slots_present"});
    // The occupied slot is reported for information and lowers neither the status nor the export
    // readiness.
    EXPECT_EQ(report.status, Status::ok);
    EXPECT_EQ(report.evidence.exportReadiness, (ExportReadiness{"review_ready", {}, {}}));
    EXPECT_EQ(report.evidence.mixer.dataSource, "ax_poll");
    ASSERT_EQ(report.cleanupPlan.size(), 1u);
    EXPECT_EQ(report.cleanupPlan[0].id, "read_audit_snapshot");
    // The step only asks for reading the audit, so it names no tool to call.
    EXPECT_FALSE(report.cleanupPlan[0].tool);
    EXPECT_EQ(report.generatedAt, "2026-01-01T00:00:00.000Z");
}

TEST(ProjectSessionAudit, TheCatalogueRaisesEachRowOnItsRuleAndKeepsItsExclusions) {
    // A row expects id after change has altered the tidy snapshot, and the findings in absent must
    // not appear with it. Further findings are tolerated. The target is compared in every row,
    // where nullopt means that the finding must have none.
    struct Case {
        std::string id;
        std::function<void(Snapshot&)> change;
        std::vector<std::string> absent;
        std::vector<std::string> values; // checked when given
        std::optional<std::string> target;
    } cases[] = {
        {"no_open_document", [](Snapshot& s) { s.hasDocument = false; }, {}, {"has_document=false"}, std::nullopt},
        {"ax_occluded", [](Snapshot& s) { s.axOccluded = true; }, {}, {"ax_occluded=true"}, std::nullopt},
        {"export_blocked_by_modal_dialog", [](Snapshot& s) { s.blockingDialogButtons = std::vector<std::string>{}; }, {},
         {"blocking_dialog_present=true", "dialog_buttons="}, std::nullopt},
        {"project_identity_ambiguous", [](Snapshot& s) { s.project.filePath.reset(); }, {},
         {"name=Song", "file_path=<nil>"}, std::nullopt},
        {"transport_unread", [](Snapshot& s) { s.transport.lastUpdated = distantPast; }, {}, {"last_updated=<none>"},
         std::nullopt},
        // 6, 7, 8 exclude one another, in that order.
        {"track_inventory_unread",
         [](Snapshot& s) {
             // Two rules could apply here: the tracks were not read, and the file counts 8 against
             // the 2 listed. Only the first may be raised, because an unread list cannot show a
             // gap.
             s.tracksFetchedAt = distantPast;
             s.fileTrackCount = 8;
         },
         {"track_readback_gap", "track_inventory_empty"}, {"track_count=2"}, std::nullopt},
        {"track_readback_gap", [](Snapshot& s) { s.fileTrackCount = 8; }, {"track_inventory_empty"},
         {"file_track_count=8", "ax_track_count=2"}, std::nullopt},
        {"track_inventory_empty",
         [](Snapshot& s) {
             // Without a file count there is nothing to compare the list with, so no gap can be
             // claimed and the empty list is reported as such.
             s.tracks.clear();
             s.fileTrackCount.reset();
         },
         {"track_readback_gap"}, {"track_count=0"}, std::nullopt},
        {"duplicate_track_names_lead-vox-2_0_1",
         [](Snapshot& s) {
             // The names differ in case and in surrounding white space and still form one group.
             // The id is built from the slug and the indices, while the evidence keeps the first
             // track's spelling.
             s.tracks[0].name = "Lead Vox 2";
             s.tracks[1].name = " lead vox 2\n";
         },
         {}, {"name=Lead Vox 2", "indices=0,1"}, "0,1"},
        {"duplicate_track_names_unnamed_0_1",
         [](Snapshot& s) {
             // The name has no letter or digit, so its slug falls back to unnamed. The indices in
             // the id keep such groups apart.
             s.tracks[0].name = "!!";
             s.tracks[1].name = "!!";
         },
         {}, {}, "0,1"},
        {"unnamed_or_placeholder_tracks", [](Snapshot& s) { s.tracks[1].name = " \t"; }, {}, {"indices=1"}, "1"},
        // 11, 12, 13 exclude one another.
        {"region_inventory_unread",
         [](Snapshot& s) {
             // Dropping the last region leaves track 1 without one. As the region list counts as
             // unread, the track must not be called empty.
             s.regionsFetchedAt = distantPast;
             s.regions.pop_back();
         },
         {"region_inventory_partial", "empty_tracks_detected"}, {"regions_fetched_at=<none>"}, std::nullopt},
        {"region_inventory_partial",
         [](Snapshot& s) {
             // The same region is missing, but the list is known to be partial: it covers the
             // visible area only, so the region may lie outside it and no track is called empty.
             s.regionsComplete = false;
             s.regions.pop_back();
         },
         {"empty_tracks_detected"}, {"complete=false", "scope=visible_arrange_area", "visible_region_count=1"},
         std::nullopt},
        {"empty_tracks_detected", [](Snapshot& s) { s.regions.erase(s.regions.begin()); }, {}, {"indices=0"}, "0"},
        {"muted_and_soloed_tracks", [](Snapshot& s) { s.tracks[0].isMuted = s.tracks[0].isSoloed = true; }, {},
         {"indices=0"}, "0"},
        {"muted_and_armed_tracks", [](Snapshot& s) { s.tracks[0].isMuted = s.tracks[0].isArmed = true; }, {},
         {"indices=0"}, "0"},
        {"external_midi_regions_bounce_risk", [](Snapshot& s) { s.tracks[0].type = TrackType::externalMIDI; }, {},
         {"track=0,name=Bass,regions=1", "risk=silent_logic_bounce"}, "0"},
        {"external_midi_regions_bounce_risk", [](Snapshot& s) { s.tracks[0].name = "GM Device Piano"; }, {},
         {"track=0,name=GM Device Piano,regions=1", "risk=silent_logic_bounce"}, "0"},
        {"software_instrument_regions_without_audible_plugin",
         [](Snapshot& s) { s.channelStrips[1].plugins[0].isBypassed = true; }, {},
         {"track=1,name=Keys,regions=1,plugins=1", "track=1,plugins_source=ax,plugins_read_error=<nil>",
          "risk=silent_logic_bounce"},
         "1"},
        {"software_instrument_regions_without_audible_plugin", [](Snapshot& s) { s.channelStrips.pop_back(); }, {},
         {"track=1,name=Keys,regions=1,plugins=0", "track=1,plugins_source=<nil>,plugins_read_error=<nil>",
          "risk=silent_logic_bounce"},
         "1"},
        {"soloed_tracks_present", [](Snapshot& s) { s.tracks[1].isSoloed = true; }, {}, {"soloed_indices=1"}, "1"},
        {"track_toggles_unread",
         [](Snapshot& s) {
             // Track 0 is muted with its solo state unread, so muted and soloed must not be
             // claimed. Solo is unread on 0 and arm on 1, and the target joins them as 0,1. The
             // mute list is empty and is still written.
             s.tracks[0].isMuted = true;
             s.tracks[0].isSoloed.reset();
             s.tracks[1].isArmed.reset();
         },
         {"muted_and_soloed_tracks"},
         {"unread_mute_indices=", "unread_solo_indices=0", "unread_arm_indices=1"}, "0,1"},
        {"armed_tracks_present", [](Snapshot& s) { s.tracks[1].isArmed = true; }, {}, {"armed_indices=1"}, "1"},
        // 21 and 22 exclude one another.
        {"marker_inventory_unread",
         [](Snapshot& s) {
             // The list is empty as well as unread. Being unread takes precedence, since an empty
             // list that was not read says nothing about the project's markers.
             s.markersFetchedAt = distantPast;
             s.markers.clear();
         },
         {"marker_structure_missing"}, {"markers_fetched_at=<none>"}, std::nullopt},
        {"marker_structure_missing", [](Snapshot& s) { s.markers.clear(); }, {}, {"marker_count=0"}, std::nullopt},
        {"mixer_inventory_not_fresh", [](Snapshot& s) { s.mixerFetchedAt = auditNow - 6s; }, {},
         {"data_source=cache_stale"}, std::nullopt},
        {"plugin_inventory_errors", [](Snapshot& s) { s.channelStrips[0].pluginsReadError = "slot 2 unreadable"; }, {},
         {"slot 2 unreadable"}, std::nullopt},
        {"occupied_plugin_slots_present", [](Snapshot&) {}, {}, {"track=1,slot=0,name=ES2"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new snapshot for each row keeps the changes from adding up.
        auto snapshot = tidySnapshot();
        c.change(snapshot);
        auto report = makeAuditReport(snapshot);
        const auto* found = findingWithID(report, c.id);
        // ASSERT, because the pointer is dereferenced below. One missing finding therefore ends
        // the test and the rows after it are not run.
        ASSERT_NE(found, nullptr) << c.id << " not in " << json(ids(report)).dump();
        for (const auto& other : c.absent) EXPECT_EQ(findingWithID(report, other), nullptr) << c.id << " with " << other;
        if (!c.values.empty()) {
            EXPECT_EQ(found->evidence.values, c.values) << c.id;
        }
        EXPECT_EQ(found->evidence.target, c.target) << c.id;
        // One stable sort by id.
        auto sorted = ids(report);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << json(sorted).dump();
    }
}

TEST(ProjectSessionAudit, FreshnessMeasuresEveryAgeAgainstTheCaptureTime) {
    struct Case {
        std::string what;
        std::optional<std::chrono::nanoseconds> age; // nothing: never read
        bool available;
        // Data of exactly 30 s is still fresh and at 30.001 s it is stale, so the limit belongs to
        // the fresh side. Data that was not read counts as stale and unavailable at once.
        bool stale;
        std::string provenance;
        // Ages are rounded to milliseconds: 1.2345 s gives 1.235 and 0.0004 s gives 0.0. A fetch
        // time 2 s after the capture gives 0.0 and not a negative age.
        std::optional<double> cacheAgeSec;
    } cases[] = {
        {"never read", std::nullopt, false, true, "unavailable", std::nullopt},
        {"30 s", 30s, true, false, "ax_live", 30.0},
        {"30.001 s", 30001ms, true, true, "cache_stale", 30.001},
        {"1.2345 s", 1234500us, true, false, "ax_live", 1.235},
        {"0.0004 s", 400us, true, false, "ax_live", 0.0},
        {"fetched after the capture", -2s, true, false, "ax_live", 0.0},
    };
    for (const auto& c : cases) {
        auto snapshot = tidySnapshot();
        // distantPast is the mark for data that was not read. It must not be treated as a very old
        // time, so the age stays empty.
        auto fetched = c.age ? auditNow - *c.age : distantPast;
        auto freshness = makeFreshness(fetched, "ax_live", snapshot);
        EXPECT_EQ(freshness.available, c.available) << c.what;
        EXPECT_EQ(freshness.stale, c.stale) << c.what;
        EXPECT_EQ(freshness.provenance, c.provenance) << c.what;
        EXPECT_EQ(freshness.cacheAgeSec, c.cacheAgeSec) << c.what;
        EXPECT_EQ(freshness.fetchedAt.has_value(), c.available) << c.what;
    }
    // The mixer has two limits. Its source label changes between 5 s and 6 s, but the stale flag
    // keeps the 30 s limit, so at 6 s the label says cache_stale while stale is still false. At 31
    // s both agree.
    struct MixerCase {
        std::chrono::seconds age;
        std::string dataSource;
        bool stale;
    } mixers[] = {{5s, "ax_poll", false}, {6s, "cache_stale", false}, {31s, "cache_stale", true}};
    for (const auto& m : mixers) {
        auto snapshot = tidySnapshot();
        snapshot.mixerFetchedAt = auditNow - m.age;
        auto mixer = makeAuditReport(snapshot).evidence.mixer;
        EXPECT_EQ(mixer.dataSource, m.dataSource) << m.age.count();
        EXPECT_EQ(mixer.freshness.provenance, m.dataSource) << m.age.count();
        EXPECT_EQ(mixer.freshness.stale, m.stale) << m.age.count();
    }
    auto unread = tidySnapshot();
    // An unread mixer gets a label of its own, different from that of an old reading.
    unread.mixerFetchedAt = distantPast;
    EXPECT_EQ(makeAuditReport(unread).evidence.mixer.dataSource, "mixer_not_visible");
}

TEST(ProjectSessionAudit, ReadinessAndStatusFollowSeverityAndCategory) {
    // Only id, severity and category are filled in, which is enough for both functions under test.
    // The text fields stay empty.
    auto f = [](std::string id, Severity severity, std::string category) {
        return Finding{std::move(id), severity, std::move(category), "", {}, ""};
    };
    // A warning in the export or project category asks for a review before export. A warning in
    // system or tracks lowers the status to degraded but leaves the export ready. Blockers make
    // the export blocked and the status failed, while an info finding changes neither.
    struct Case {
        std::vector<Finding> findings;
        // Holds the status, the ids of the blockers and the ids to review. The review list
        // includes export blockers: external_midi_regions_bounce_risk is in both lists and comes
        // before soloed_tracks_present, although the input has them the other way round. The
        // system blocker no_open_document is in the first list only.
        ExportReadiness readiness;
        Status status;
    } cases[] = {
        {{}, {"review_ready", {}, {}}, Status::ok},
        {{f("marker_structure_missing", Severity::info, "markers")}, {"review_ready", {}, {}}, Status::ok},
        {{f("soloed_tracks_present", Severity::warn, "export")},
         {"review_required", {}, {"soloed_tracks_present"}},
         Status::degraded},
        {{f("ax_occluded", Severity::warn, "system")}, {"review_ready", {}, {}}, Status::degraded},
        {{f("project_identity_ambiguous", Severity::warn, "project")},
         {"review_required", {}, {"project_identity_ambiguous"}},
         Status::degraded},
        {{f("duplicate_track_names_a_1_2", Severity::warn, "tracks")}, {"review_ready", {}, {}}, Status::degraded},
        {{f("soloed_tracks_present", Severity::warn, "export"),
          f("external_midi_regions_bounce_risk", Severity::blocker, "export")},
         {"blocked", {"external_midi_regions_bounce_risk"}, {"external_midi_regions_bounce_risk", "soloed_tracks_present"}},
         Status::failed},
        {{f("no_open_document", Severity::blocker, "system")}, {"blocked", {"no_open_document"}, {}}, Status::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeExportReadiness(c.findings), c.readiness) << c.readiness.status;
        EXPECT_EQ(auditStatus(c.findings), c.status) << c.readiness.status;
    }
}

TEST(ProjectSessionAudit, CleanupStepsFollowTheEvidenceInTableOrder) {
    auto snapshot = tidySnapshot();
    // Several conditions are set up together so that the order of the steps can be seen: tracks 0
    // and 1 share a name, 1 is soloed, 0 is armed, there are no markers and the mixer reading is
    // 10 s old.
    snapshot.tracks[0].name = "Lead Vox 2";
    snapshot.tracks[1].name = "Lead Vox 2";
    snapshot.tracks[1].isSoloed = true;
    snapshot.tracks[0].isArmed = true;
    // This track yields two steps at once, as it has neither a name nor a region. Its toggles are
    // set as read, so it adds no finding about unread ones.
    TrackState blank;
    blank.id = 2;
    blank.isMuted = blank.isSoloed = blank.isArmed = false;
    snapshot.tracks.push_back(blank);
    snapshot.markers.clear();
    snapshot.mixerFetchedAt = auditNow - 10s;
    auto plan = makeAuditReport(snapshot).cleanupPlan;
    std::vector<std::string> order;
    for (const auto& step : plan) order.push_back(step.id);
    // The numbered checks below depend on this order: 1 renames the duplicates, 3 reviews empty
    // tracks, 4 clears solos, 6 plans markers and 7 refreshes the mixer. A step added to the table
    // moves those numbers.
    EXPECT_EQ(order, (std::vector<std::string>{"read_audit_snapshot", "rename_duplicate_lead-vox-2_0_1",
                                               "rename_unnamed_or_placeholder_tracks", "review_empty_tracks_no_delete",
                                               "clear_solo_states", "clear_arm_states", "plan_marker_structure",
                                               "refresh_mixer_inventory"}));
    EXPECT_EQ(plan[1].targetIdentifier, "tracks:0,1");
    EXPECT_TRUE(plan[1].supportedByCurrentTools);
    EXPECT_EQ(plan[1].rationale, "Duplicate names make later target selection and handoff ambiguous.");
    EXPECT_EQ(plan[3].targetIdentifier, "tracks:2");
    // Empty tracks are only proposed for review. The step has no support in the tools and does not
    // change the project, so nothing is deleted on the strength of it.
    EXPECT_FALSE(plan[3].supportedByCurrentTools);
    EXPECT_FALSE(plan[3].mutatesProject);
    EXPECT_EQ(plan[4].command, "solo");
    EXPECT_EQ(plan[4].expectedReadback, "logic://tracks shows solo=false for the same indices");
    EXPECT_EQ(plan[7].tool, "logic_system");
    EXPECT_FALSE(plan[7].mutatesProject);

    // Not ready: the track steps are proposed, unsupported, with the re-read sentence.
    snapshot.hasDocument = false;
    auto unready = makeAuditReport(snapshot).cleanupPlan;
    // Clearing the document flag alone is enough. The tracks were still read a second before the
    // capture, yet the rename step loses its support and its rationale gains a second sentence.
    EXPECT_FALSE(unready[1].supportedByCurrentTools);
    EXPECT_EQ(unready[1].rationale, "Duplicate names make later target selection and handoff ambiguous. Re-read "
                                    "logic://tracks first; track inventory is unread or no document is confirmed open.");
    EXPECT_TRUE(unready[6].supportedByCurrentTools); // the marker step ignores readiness
}

TEST(ProjectSessionAudit, DocumentsAreCanonicalTextWithoutNull) {
    auto report = makeAuditReport(tidySnapshot());
    auto plan = encodeCleanupPlanReport(makeCleanupPlanReport(report));
    ASSERT_TRUE(plan) << plan.error();
    // The whole text is compared, so the alphabetical order of keys, the lack of spaces between
    // them and the escaped slashes are part of what is checked. The step has no tool or command,
    // and neither key is written for it.
    EXPECT_EQ(*plan,
              R"({"generated_at":"2026-01-01T00:00:00.000Z","read_only":true,"requires_plan_confirmation":true,)"
              R"("schema":"corvane_project_cleanup_plan.v1","source_audit_schema":"corvane_project_audit.v1",)"
              R"("status":"ok","steps":[{"expected_readback":"schema=corvane_project_audit.v1, read_only=true, )"
              R"(findings[] present","id":"read_audit_snapshot","mutates_project":false,"proposed_operation":)"
              R"("Review logic:\/\/project\/audit before any mutation.","rationale":"Cleanup must start from explicit )"
              R"(evidence and provenance labels.","required_confirmation":"none","risk_level":"low",)"
              R"("rollback_or_recovery":"No rollback required; read-only.","stop_condition":"Stop if audit status is )"
              R"(failed or any required evidence is unavailable.","supported_by_current_tools":true,)"
              R"("target_identifier":"session"}]})");

    auto text = encodeAuditReport(report);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(text->starts_with(R"({"cleanup_plan":[{)")) << text->substr(0, 40);
    // The search runs over the raw text, so a track or plugin name containing these letters would
    // fail it too. The names in the tidy snapshot do not.
    EXPECT_EQ(text->find("null"), std::string::npos);
    EXPECT_NE(text->find(R"("file_path":"\/music\/Song.logicx")"), std::string::npos);
    auto document = json::parse(*text);
    // nlohmann::json keeps object members sorted by key, so this list shows which members exist,
    // not the order in which the text had them. The order in the text is covered by the check on
    // its beginning.
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cleanup_plan", "evidence", "findings", "generated_at", "project",
                                              "read_only", "schema", "status"}));
    const auto& transport = document["evidence"]["transport"]["state"];
    EXPECT_TRUE(transport.contains("isPlaying"));
    // One second before the capture, which falls in the previous year. The time is written as text
    // with milliseconds, like generated_at.
    EXPECT_EQ(transport["lastUpdated"], "2025-12-31T23:59:59.000Z");
    // An empty list is written as an empty list, unlike an absent value, whose key is left out.
    EXPECT_EQ(document["evidence"]["tracks"]["duplicate_names"], json::array());

    // Absent members are left out, never written as null.
    auto bare = tidySnapshot();
    bare.project.filePath.reset();
    bare.markersFetchedAt = distantPast;
    auto bareText = encodeAuditReport(makeAuditReport(bare));
    ASSERT_TRUE(bareText);
    auto bareDocument = json::parse(*bareText);
    EXPECT_FALSE(bareDocument["project"].contains("file_path"));
    // The object is compared as a whole, so this also shows that an unread inventory carries
    // neither a fetch time nor an age.
    EXPECT_EQ(bareDocument["evidence"]["markers"]["freshness"],
              json({{"available", false}, {"provenance", "unavailable"}, {"stale", true}}));
    EXPECT_EQ(bareText->find("null"), std::string::npos);
}

TEST(ProjectSessionAudit, SlugsKeepLettersAndDigits) {
    // Letters are lowered and a space becomes a hyphen. The duplicate-name ids checked above
    // contain this slug, so a change here changes those ids as well.
    EXPECT_EQ(slug("Lead Vox 2"), "lead-vox-2");
    // A run of other characters shrinks to a single hyphen, and none is left at either end: the
    // space, ampersand and space between the words become one.
    EXPECT_EQ(slug("  --Drums & Bass!! "), "drums-bass");
    // With no letter or digit the result would be empty, so a fixed word takes its place.
    EXPECT_EQ(slug("?!"), "unnamed");
    // Letters beyond ASCII are kept and lowered as well, so a capital E with an acute accent
    // becomes the small one and is not dropped as a separator.
    EXPECT_EQ(slug("\u00c9tude 3"), "\u00e9tude-3");
}

} // namespace
} // namespace corvane::test
