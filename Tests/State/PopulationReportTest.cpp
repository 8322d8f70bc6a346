// The session population report built from a hand-made capture: the whole document against its golden
// text, then one table per domain rule and the fixed forms of absent fields.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "State/PopulationReportFixture.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ReportRig;
namespace SPO = SessionPopulationObservation;
using nlohmann::json;

// Builds population reports from a capture rig that the tests bend first, then checks what gets
// encoded. One test compares the whole text with the golden below; the table tests parse the
// document, pick one domain section and compare its coverage word and its reasons in order; the
// row test skips the rig and hands single rows to toJSON. Changes to the rig come before the
// report() or reportJSON() call, where the capture is turned into a report. The golden is a raw
// string, so a backslash in it, as in \/Users, is a literal character of the expected output.
const char* const populationGolden = R"GOLDEN({"associations":{"coverage":"unavailable","reasons":["no_observed_association_evidence"]},"capture":{"began_at":"2023-11-14T22:13:20.000Z","ended_at":"2023-11-14T22:13:20.250Z"},"color":{"coverage":"unavailable","reasons":["color_deferred_to_issue_970"]},"hierarchy":{"coverage":"unavailable","reasons":["parent_depth_not_observed"]},"host_observation":{"logic_build":"1234","logic_version":"11.1"},"overall":{"complete":false,"incomplete_domains":["tracks","strips","routing","color"]},"presentation_observation":{"is_playing":false,"is_recording":false,"mixer_visible":true,"ui_locale":"en"},"project":{"file_path":"\/Users\/me\/Demo.logicx","name":"Demo","project_epoch":3,"project_ref":"prj_1","status":"issued","topology_generation":5},"read_only":true,"requested_domains":["tracks","strips","routing","color"],"routing":{"coverage":"partial","edges":[{"destination":"mix_A","kind":"inputAssignment","provenance":"axInputMenuCheckmark","source":"input_physical_1_2"},{"destination":"bus_3","kind":"mainOutput","provenance":"axOutputMenuCheckmark","source":"mix_A"},{"destination":"bus_5","kind":"send","observedSendOrdinal":0,"provenance":"axSendMenuCheckmark","source":"mix_A"}],"graph":{"bus_to_aux_input":{"reasons":["only request-held bus or physical inputs have checked-menu evidence; hardware namespace, aux kind and receiving-population completeness remain unverified"],"state":"partial"},"main_output":{"reasons":["bus identity parsed from the source output slot description","I\/O label renames defeat the parse","positional strip-to-track association unverified until #965 O2","only request-held main outputs have checked-menu evidence"],"state":"partial"},"physical_output":{"reasons":["positional strip-to-track association unverified until #965 O2","output-slot display labels alone establish no physical output node or edge"],"state":"partial"},"population":{"reasons":["mixer filters unread: hidden or filtered strips are not accounted for"],"state":"partial"},"sends":{"reasons":["send slots unreadable for track_index=1","only request-held sends have checked-menu evidence; source census ordinals do not establish physical write slots or receiving-strip identity"],"state":"partial"},"strip_track_association":{"reasons":["positional strip-to-track association unverified until #965 O2"],"state":"partial"}},"nodes":[{"busNumber":3,"displayName":"Bus 3","id":"bus_3","kind":"bus"},{"busNumber":5,"displayName":"Bus 5","id":"bus_5","kind":"bus"},{"displayName":"Input 1-2","id":"input_physical_1_2","kind":"input"},{"displayName":"Bass","id":"mix_A","kind":"physical_strip","observed_input_slot":{"source":"Input 1","state":"observed_source"},"observed_output_label":"Bus 3","output_classification":"bus","targetRef":{"rawValue":"mix_A"}},{"displayName":"Keys","id":"trk_B","kind":"track","observed_output_label":"Output 1-2","output_classification":"physical_output","targetRef":{"rawValue":"trk_B"}}],"reasons":["routing_graph_partial"],"snapshot_id":"snap_0F0E0D0C-0B0A-4908-8706-050403020100"},"schema":"corvane_session_population.v1","scope":"whole_project","snapshot_id":"snap_0F0E0D0C-0B0A-4908-8706-050403020100","snapshot_retention":{"capacity":8,"max_bytes":2097152,"retained":true,"ttl_seconds":60},"sources":{"expected_count":"project_file","strips":"ax_request_read","tracks":"ax_request_read"},"strips":{"coverage":"partial","reasons":["count_is_the_only_end_witness"],"rows":[{"checked_input":{"kind":"physical","ports":[1,2],"source":"ax_input_menu_checkmark"},"input":"Input 1","input_observation":{"source":"Input 1","state":"observed_source"},"input_status":"observed_source","mixer_strip_ref":"mix_A","name":"Bass","name_status":"observed","observed_bus_namespace":{"bus_numbers":[3,4],"namespace_availability":"not_observed","source":"ax_output_bus_menu"},"output":"Bus 3","plugin_count":1,"plugins_source":"ax_inserts","send_slots":[{"checked_destination":"bus:5","destination_display":"Bus 5","destination_source":"ax_send_menu_checkmark","independent_pan":false,"level_raw":0.5,"mode":"pre_fader","mode_source":"ax_send_mode_menu_census","ordinal":0,"state":"occupied_known_destination"},{"ordinal":1,"state":"occupied_unknown_destination"}],"strip_index":0},{"input_status":"not_read","name":null,"name_read_error":"unreadable","name_status":"unknown","output":"Output 1-2","plugin_count":0,"strip_index":1}],"witnesses":{"count":2,"presentation":{"mode":"all","type_filters":{"audio":true,"aux":true,"bus":true,"input":true,"instrument":true,"master_vca":true,"midi":true,"output":true}}}},"tracks":{"ambiguous_track_indices":[],"collapsed_stack_rows":[],"coverage":"partial","reasons":["stack_state_unreadable"],"rows":[{"depth":"unknown","hidden":false,"is_selected":true,"is_stack_header":false,"name":"Bass","parent":"unknown","placeholder":false,"row":0,"stack_collapsed":false,"track_index":0,"track_ref":"trk_A","type":"audio","type_source":"header_aggregate"},{"depth":"unknown","hidden":"unknown","is_selected":null,"is_stack_header":null,"name":"Keys","parent":"unknown","placeholder":null,"row":1,"stack_collapsed":null,"track_index":1,"track_ref":"trk_B","type":"software_instrument","type_source":"header_aggregate"}],"witnesses":{"count":2,"expected_count":2,"expected_count_matches_rail":true,"expected_count_source":"project_file","first_row":0,"hidden_tracks_shown":true,"last_row":1,"population_end_source":"ax_all_shown_single_page"}},"ui_effects":{"attempted":[],"changed":[],"navigation_performed":false,"restoration":"not_applicable"}})GOLDEN";

// Keeps the reasons in document order, so the comparisons below fail on a swapped pair as well as
// on a wrong word. at() throws when the section has no reasons key, which makes such a section
// fail the test instead of passing as an empty list.
std::vector<std::string> reportReasonTexts(const json& section) {
    std::vector<std::string> out;
    for (const auto& r : section.at("reasons")) out.push_back(r.get<std::string>());
    return out;
}

TEST(PopulationReport, TheWholeDocumentIsWrittenCompactlyInKeyOrder) {
    ReportRig rig;
    auto report = rig.report();
    EXPECT_FALSE(report.snapshotRetention) << "the builder leaves the retention to the command";
    // The second member is the reason for not retaining. Left empty here, it puts no reason key
    // into the golden's snapshot_retention; the absent-fields test fills it and expects the key to
    // appear.
    report.snapshotRetention = SPO::SnapshotRetention{true, std::nullopt};
    auto text = SPO::encodePopulationReportJSONString(report);
    // The encoder gives either a text or an error. Stopping here keeps the next line from
    // dereferencing a result that holds no text.
    ASSERT_TRUE(text) << text.error();
    // Compared as text, not as parsed JSON: key order, the lack of whitespace and the escaped
    // slashes all count, and a parsed comparison would let differences in them pass.
    EXPECT_EQ(*text, populationGolden);
}

// In this table an unavailable or unstable outcome carries exactly one reason, because the first
// such rule ends the decision. A partial outcome instead collects the reasons that hold, in a
// fixed order: the occluded case lists four. A new rule therefore needs a place both among the
// deciding rules and in the order of the collected reasons.
TEST(PopulationReport, TracksTakeTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        const char* coverage;
        std::vector<std::string> reasons;
    };
    // The age limit for tracks is inclusive and measured back from endedAt: at exactly 30 s the
    // result is the same as for the untouched rig, and one millisecond more puts track_cache_stale
    // in front of stack_state_unreadable. An old cache lowers nothing further; the coverage stays
    // partial.
    const Case cases[] = {
        {"as built", [](ReportRig&) {}, "partial", {"stack_state_unreadable"}},
        {"not wanted", [](ReportRig& r) { r.request.domains = {SPO::Domain::strips}; }, "unavailable",
         {"domain_not_requested"}},
        {"cache moved", [](ReportRig& r) { r.capture.after.occlusionRevision = 9; }, "unstable",
         {"cache_moved_during_capture"}},
        {"live population moved", [](ReportRig& r) { r.fresh().stable = false; }, "unstable",
         {"live_population_moved"}},
        {"fresh read without tracks", [](ReportRig& r) { r.fresh().tracks.reset(); }, "unavailable",
         {"fresh_track_read_unavailable"}},
        {"no document", [](ReportRig& r) { r.capture.before.hasDocument = r.capture.after.hasDocument = false; },
         "unavailable", {"no_document"}},
        {"never read", [](ReportRig& r) { r.capture.tracksFetchedAt = distantPast; }, "unavailable",
         {"no_live_track_read_yet"}},
        {"inspector rows",
         [](ReportRig& r) {
             // Three tracks, against the rig's two, are also the mark by which the row count check
             // at the end of the loop recognises this case. Another case with three tracks would
             // be expected to yield no rows.
             r.capture.tracks.resize(3);
             for (auto& t : r.capture.tracks) t.name = "Gain: ";
         },
         "unavailable", {"inspector_subtree_contamination"}},
        {"references missing", [](ReportRig& r) { r.capture.issued.reset(); }, "unstable", {"target_snapshot_stale"}},
        {"exactly 30 s old", [](ReportRig& r) { r.capture.tracksFetchedAt = r.capture.endedAt - 30s; }, "partial",
         {"stack_state_unreadable"}},
        {"30.001 s old", [](ReportRig& r) { r.capture.tracksFetchedAt = r.capture.endedAt - 30001ms; }, "partial",
         {"track_cache_stale", "stack_state_unreadable"}},
        {"occluded, collapsed, hidden unshown",
         [](ReportRig& r) {
             // Set on both sides of the capture so that before and after still agree; the case is
             // about occlusion itself, not about a cache that moved while being read.
             r.capture.before.axOccluded = r.capture.after.axOccluded = true;
             // Only track 0 is marked as collapsed. Track 1 keeps its unread header state, so
             // collapsed_track_stack and stack_state_unreadable are both expected.
             r.capture.tracks[0].stackCollapsed = true;
             r.fresh().hiddenTracksShown = false;
         },
         "partial", {"ax_occluded", "collapsed_track_stack", "hidden_tracks_unobserved", "stack_state_unreadable"}},
        {"file count differs", [](ReportRig& r) { r.capture.fileTrackCount = 3; }, "partial",
         {"stack_state_unreadable", "track_readback_gap"}},
        {"count without a single-page end", [](ReportRig& r) { r.fresh().populationEndSource = "ax_scrolled"; },
         "partial", {"stack_state_unreadable", "count_is_the_only_end_witness"}},
        {"file not bound",
         [](ReportRig& r) {
             // The count is cleared together with setting the flag, since a file that is not bound
             // has no count to offer. hidden_tracks_unobserved is expected as well, although
             // hiddenTracksShown keeps its as-built value.
             r.capture.fileTrackCount.reset();
             r.capture.projectFileNotBound = true;
         },
         "partial", {"stack_state_unreadable", "project_file_not_bound", "hidden_tracks_unobserved"}},
        {"every header read",
         [](ReportRig& r) { r.capture.tracks[1].isStackHeader = false; }, "complete", {}},
        {"selection observed",
         [](ReportRig& r) {
             // Selection scope drops the whole-project checks. The file count of 7 disagrees with
             // the two captured tracks, yet no track_readback_gap is expected, and the unread
             // header of the second track adds nothing either; selection_state_unverified stands
             // alone.
             r.request.scope = SPO::Scope::selection;
             r.fresh().selectedTrackMembershipObserved = true;
             r.capture.fileTrackCount = 7;
         },
         "partial", {"selection_state_unverified"}},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        // Each case bends a rig of its own, so nothing leaks from one row of the table into the
        // next, and the bend runs before the report is built.
        c.bend(rig);
        auto tracks = rig.reportJSON().at("tracks");
        EXPECT_EQ(tracks.at("coverage"), c.coverage) << c.what;
        EXPECT_EQ(reportReasonTexts(tracks), c.reasons) << c.what;
        // Rows are present whatever the coverage; field-label rows are no tracks at all.
        const std::size_t rows = rig.capture.tracks.size() == 3 ? 0u : rig.request.scope == SPO::Scope::selection ? 1u : 2u;
        // Traced through the table: 0 rows for the inspector case with its three tracks, 1 for the
        // selection case, where only Bass is selected, and 2 for the others, including unavailable
        // ones such as "no document".
        EXPECT_EQ(tracks.at("rows").size(), rows) << c.what;
    }
}

TEST(PopulationReport, SelectionScopeKeepsSelectedRowsAndNamesItsWitness) {
    ReportRig rig;
    rig.request.scope = SPO::Scope::selection;
    // Scope and flag go together: the scope asks for the selected tracks only, and the flag says
    // that the fresh read really observed which tracks those are.
    rig.fresh().selectedTrackMembershipObserved = true;
    auto tracks = rig.reportJSON().at("tracks");
    ASSERT_EQ(tracks.at("rows").size(), 1u);
    EXPECT_EQ(tracks.at("rows")[0].at("name"), "Bass");
    EXPECT_EQ(tracks.at("witnesses").at("selection_membership_source"), "ax_selected_children");
    // The range is taken from the rows that were kept, not from the whole capture: with only Bass
    // at row 0 left, it shrinks from 0..1 in the golden to 0..0.
    EXPECT_EQ(tracks.at("witnesses").at("first_row"), 0);
    EXPECT_EQ(tracks.at("witnesses").at("last_row"), 0);
}

TEST(PopulationReport, StripsTakeTheFirstRuleThatApplies) {
    // Turns the as-built capture into one whose strips can be called complete: the interface was
    // restored, the owned selection lists as many strips as were captured, and both strips carry a
    // reference. The last two cases of the table start from this state and take one part away,
    // which shows that neither part is optional.
    auto ownedProof = [](ReportRig& r) {
        r.fresh().uiEffects.restoration = "restored";
        // Has to be assigned before the binding of the second strip is copied out of it below;
        // until then the optional may hold nothing to index.
        r.fresh().ownedMixerSelectedPopulation =
            std::vector<AXMixerStripBinding::Binding>{r.bound, testing::mixerStrip(r.tree, "file:///x")};
        // Copies the listed binding instead of making a new one, so that the second captured strip
        // and the second selected strip are the same physical strip.
        r.capture.channelStrips[1].physicalBinding = (*r.fresh().ownedMixerSelectedPopulation)[1];
        // The as-built rig gives the second strip no reference: its golden row has no
        // mixer_strip_ref. at() throws instead of writing past the end should the rig ever hold
        // fewer entries.
        r.capture.mixerReferences->at(1) = TargetReference{"mix_B"};
    };
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        const char* coverage;
        std::vector<std::string> reasons;
    };
    // The limit for strips is 5 s, also inclusive, but here staleness replaces the usual reason:
    // at 5.001 s mixer_cache_stale stands alone without count_is_the_only_end_witness. A filter
    // that is off, or a mode other than "all", is reported in addition to that reason, whereas a
    // filter that could not be read is reported instead of it.
    const Case cases[] = {
        {"as built: every filter shown", [](ReportRig&) {}, "partial", {"count_is_the_only_end_witness"}},
        {"not wanted", [](ReportRig& r) { r.request.domains = {SPO::Domain::tracks}; }, "unavailable",
         {"domain_not_requested"}},
        {"fresh read without strips", [](ReportRig& r) { r.fresh().strips.reset(); }, "unavailable",
         {"fresh_strip_read_unavailable"}},
        {"Mixer never read", [](ReportRig& r) { r.capture.mixerFetchedAt = distantPast; }, "unavailable",
         {"mixer_not_visible"}},
        {"references still needed", [](ReportRig& r) { r.capture.mixerReferences.reset(); }, "unstable",
         {"target_snapshot_stale"}},
        {"exactly 5 s old", [](ReportRig& r) { r.capture.mixerFetchedAt = r.capture.endedAt - 5s; }, "partial",
         {"count_is_the_only_end_witness"}},
        {"5.001 s old", [](ReportRig& r) { r.capture.mixerFetchedAt = r.capture.endedAt - 5001ms; }, "partial",
         {"mixer_cache_stale"}},
        {"stale and references needed",
         [](ReportRig& r) {
             // Both faults at once show which rule comes first: at 9 s the cache is stale, but the
             // absent references win and the outcome is unstable rather than partial.
             r.capture.mixerFetchedAt = r.capture.endedAt - 9s;
             r.capture.mixerReferences.reset();
         },
         "unstable", {"target_snapshot_stale"}},
        {"a filter off",
         [](ReportRig& r) { (*r.fresh().mixerPresentation->typeFilters)["midi"] = false; }, "partial",
         {"mixer_presentation_filtered", "count_is_the_only_end_witness"}},
        {"tracks view", [](ReportRig& r) { r.fresh().mixerPresentation->mode = "tracks"; }, "partial",
         {"mixer_presentation_filtered", "count_is_the_only_end_witness"}},
        {"a filter unread",
         [](ReportRig& r) { (*r.fresh().mixerPresentation->typeFilters)["aux"] = std::nullopt; }, "partial",
         {"mixer_filters_unread"}},
        {"owned select-all", ownedProof, "complete", {}},
        {"owned select-all, one strip short",
         [&](ReportRig& r) {
             // Starts from the complete state and removes a single strip, leaving one selected
             // binding against two captured strips, so the drop to partial has no other cause.
             ownedProof(r);
             r.fresh().ownedMixerSelectedPopulation->pop_back();
         },
         "partial", {"count_is_the_only_end_witness"}},
        {"owned select-all, not restored",
         [&](ReportRig& r) {
             ownedProof(r);
             r.fresh().uiEffects.restoration = "partially_restored";
         },
         "partial", {"count_is_the_only_end_witness"}},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        c.bend(rig);
        auto strips = rig.reportJSON().at("strips");
        EXPECT_EQ(strips.at("coverage"), c.coverage) << c.what;
        EXPECT_EQ(reportReasonTexts(strips), c.reasons) << c.what;
        // Converted to std::string because c.coverage is a const char*; comparing it with a
        // literal directly would compare addresses, not characters.
        const bool complete = std::string(c.coverage) == "complete";
        // An expected count and an end source are written only when the population is proven. In
        // the partial, unstable and unavailable cases the keys must be absent altogether, not
        // null, so that no reader takes an unproven count for a witness.
        EXPECT_EQ(strips.at("witnesses").contains("expected_count"), complete) << c.what;
        EXPECT_EQ(strips.at("witnesses").contains("population_end_source"), complete) << c.what;
        // The verdict does not filter the data: both strips are listed even where the domain was
        // not requested or the coverage is unavailable.
        EXPECT_EQ(strips.at("rows").size(), 2u) << c.what;
    }
}

TEST(PopulationReport, AStabilityReasonMakesEveryDecidedDomainUnstable) {
    ReportRig rig;
    // Tracks are requested twice on purpose; the check of the overall section below shows what
    // becomes of the repetition.
    rig.request.domains = {SPO::Domain::tracks, SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations,
                           SPO::Domain::hierarchy, SPO::Domain::routing, SPO::Domain::color};
    // Changes only the version recorded after the capture, so before and after disagree about the
    // tracks section. That one difference must reach domains which have nothing to do with tracks.
    rig.capture.after.versions[CacheSectionID::tracks] = {3, 8};
    auto report = rig.reportJSON();
    for (const char* key : {"tracks", "strips", "associations", "hierarchy", "routing", "color"}) {
        EXPECT_EQ(report.at(key).at("coverage"), "unstable") << key;
        // The whole list is compared, so the reason replaces those a domain would otherwise give:
        // color, for example, no longer says that it is deferred.
        EXPECT_EQ(reportReasonTexts(report.at(key)), std::vector<std::string>{"cache_moved_during_capture"}) << key;
    }
    // The graph is withheld, but the key stays and holds an empty array, so a reader can loop over
    // the nodes without first testing for the key.
    EXPECT_EQ(report.at("routing").at("nodes"), json::array());
    // The incomplete domains follow the request as it was made, in order and with repeats: tracks
    // asked for twice appears twice.
    EXPECT_EQ(report.at("overall"),
              json::parse(R"({"complete":false,"incomplete_domains":["tracks","tracks","strips","associations",)"
                          R"("hierarchy","routing","color"]})"));
    auto strip = report.at("strips").at("rows")[0];
    EXPECT_FALSE(strip.contains("mixer_strip_ref")) << "an unsettled capture vouches for no reference";
    EXPECT_FALSE(strip.contains("checked_input"));
    // The same row says false in the golden. Once the capture has moved, even a value that was
    // read is written as unknown.
    EXPECT_EQ(report.at("tracks").at("rows")[0].at("hidden"), "unknown");
}

TEST(PopulationReport, AbsentFieldsTakeTheirOneFixedForm) {
    ReportRig rig;
    // Routing and color are left out of the request, which is what removes their sections below.
    // Tracks and strips are written all the same.
    rig.request.domains = {SPO::Domain::tracks};
    // Without a fresh read the report falls back to the polled caches; the sources checked below
    // change from ax_request_read to ax_poll and ax_poll_cache.
    rig.capture.freshPopulation.reset();
    rig.capture.targetSnapshot.reset();
    rig.capture.referencesEnabled = false;
    // The largest 64-bit value shows that the epoch is written as an unsigned integer. Passed
    // through a double it would be rounded, and as a signed number it would turn into -1.
    rig.capture.projectEpoch = std::numeric_limits<std::uint64_t>::max();
    rig.capture.project.filePath.reset();
    auto report = rig.report();
    report.snapshotRetention = SPO::SnapshotRetention{false, "project_identity_unobserved"};
    auto text = SPO::encodePopulationReportJSONString(report);
    ASSERT_TRUE(text);
    // Searched for in the raw text, so the digits are checked as written, before a parser has had
    // the chance to convert them.
    EXPECT_NE(text->find(R"("project_epoch":18446744073709551615)"), std::string::npos);
    EXPECT_NE(text->find(R"("snapshot_retention":{"capacity":8,"max_bytes":2097152,"reason":"project_identity_unobserved","retained":false,"ttl_seconds":60})"),
              std::string::npos);
    auto j = json::parse(*text);
    // Equality on the whole object also proves what is absent: file_path and project_ref are
    // dropped without a trace, while topology_generation stays as an explicit null.
    EXPECT_EQ(j.at("project"), json::parse(R"({"name":"Demo","project_epoch":18446744073709551615,)"
                                           R"("status":"references_disabled","topology_generation":null})"));
    for (const char* key : {"routing", "color", "presentation_observation"}) EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.at("host_observation"), json::parse(R"({"logic_build":null,"logic_version":null})"));
    EXPECT_EQ(j.at("sources"), json::parse(R"({"expected_count":"project_file","strips":"ax_poll","tracks":"ax_poll_cache"})"));
    EXPECT_EQ(j.at("ui_effects").at("restoration"), "not_applicable");
    EXPECT_EQ(j.at("tracks").at("coverage"), "partial") << "without a fresh read the tracks are always wanted";
    // Strips are not among the requested domains: only a strip with a plug-in source counts its plug-ins.
    EXPECT_EQ(j.at("strips").at("rows")[0].at("plugin_count"), 1);
    // In the golden, where strips are requested, this strip reports a plugin_count of 0. Here the
    // key is dropped, since a zero without a plug-in source would read as an observation that no
    // plug-ins exist.
    EXPECT_FALSE(j.at("strips").at("rows")[1].contains("plugin_count"));
}

TEST(PopulationReport, RowsWriteTheirComputedAndSubstitutedMembers) {
    SPO::TrackRow top;
    top.observedDepth = 0;
    auto topJSON = SPO::toJSON(top);
    EXPECT_EQ(topJSON.at("depth"), 0);
    // Depth 0 means there is no parent, which is a known answer and so written as null. At depth 2
    // a parent exists but was not identified, hence "unknown"; the two must not be merged.
    EXPECT_TRUE(topJSON.at("parent").is_null());
    SPO::TrackRow nested;
    nested.observedDepth = 2;
    EXPECT_EQ(SPO::toJSON(nested).at("depth"), 2);
    EXPECT_EQ(SPO::toJSON(nested).at("parent"), "unknown");
    EXPECT_EQ(SPO::toJSON(SPO::TrackRow{}).at("depth"), "unknown");

    struct Case {
        std::optional<std::string> name, error;
        std::optional<InputSlotObservation> input;
        const char* nameStatus;
        const char* inputStatus;
    };
    // The name decides before the error does: "Bass" with the error "late" is still observed, and
    // its error is written beside it. Without a name, an error gives unknown and no error gives
    // not_read.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "not_read", "not_read"},
        {std::nullopt, "gone", InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt}, "unknown", "no_slot"},
        {"Bass", "late", InputSlotObservation{InputSlotObservation::State::unreadable, std::nullopt}, "observed", "unreadable"},
    };
    for (const auto& c : cases) {
        SPO::StripRow row;
        row.name = c.name;
        row.nameReadError = c.error;
        row.inputObservation = c.input;
        auto j = SPO::toJSON(row);
        EXPECT_EQ(j.at("name_status"), c.nameStatus);
        EXPECT_EQ(j.at("input_status"), c.inputStatus);
        // The name key is written in all three cases, as null when there is no name, whereas
        // name_read_error is present only when there is an error.
        EXPECT_EQ(j.at("name").is_null(), !c.name);
        EXPECT_EQ(j.contains("name_read_error"), c.error.has_value());
        EXPECT_FALSE(j.contains("send_slots"));
    }
    SPO::StripRow empty;
    // An empty list says that the slots were read and none were found. It must stay distinct from
    // the unset member above, which leaves the key out.
    empty.sendSlots = std::vector<SendSlotObservation>{};
    EXPECT_EQ(SPO::toJSON(empty).at("send_slots"), json::array());
}

} // namespace
} // namespace corvane
