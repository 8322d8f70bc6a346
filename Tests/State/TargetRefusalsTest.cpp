// The refusals target resolution shares, byte for byte: the project reference check, the live
// track-name check, the resolver-unavailable and stale refusals; and identity attachment, which adds
// the target to State A results only.

#include "TargetFixtures.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::body;
using namespace TargetRefResolver;

// Calls the refusal and identity functions directly with parameter objects, live-name readers and
// finished results, and compares the JSON that comes back. A check answers with no value when the
// operation may go on and with a complete tool result when it must stop; each refusal reports that
// no write was attempted. Identity attachment works at the other end, on a finished result, and
// either adds the target to it or hands its text back unchanged.
TEST(ProjectRefCheck, RefusalsOfEveryMalformedOrStaleValue) {
    TargetRegistry registry;
    auto song = *ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", 0);
    // Issuing the project reference also records Song as the registry's current project, which the
    // passing rows depend on. The track reference below lives in the same registry, so it is
    // refused for its kind and not for being unknown.
    auto prj = registry.issueReference(TargetKind::project, song, song.fingerprint()).rawValue;
    TargetDescriptor bass;
    bass.trackName = "Bass";
    auto trk = registry.issueReference(TargetKind::track, bass, "0:4:Bass").rawValue;
    struct Row {
        json params;
        bool withRegistry;
        std::optional<std::string> error;
        // The project_ref value that the refusal must repeat. The marker any in angle brackets
        // skips this comparison for the row whose random UUID is not kept anywhere.
        std::string reported;
    };
    // Only a missing key means that no project was asked for; a key holding null is refused like a
    // number, a list or blanks. Text is trimmed before it is resolved and reported, and a value
    // that is not text is reported as an empty string. Without a registry the answer is
    // target_ref_unavailable whatever the key holds, even for the number 7, which is stale with
    // one.
    const std::vector<Row> rows{
        {json::object(), false, std::nullopt, ""},
        {json{{"target_ref", "x"}}, true, std::nullopt, ""},
        {json{{"project_ref", prj}}, true, std::nullopt, ""},
        {json{{"project_ref", " \n" + prj + "\t"}}, true, std::nullopt, ""},
        {json{{"project_ref", nullptr}}, true, "stale_target_reference", ""},
        {json{{"project_ref", 7}}, true, "stale_target_reference", ""},
        {json{{"project_ref", true}}, true, "stale_target_reference", ""},
        {json{{"project_ref", json::array()}}, true, "stale_target_reference", ""},
        {json{{"project_ref", json::object()}}, true, "stale_target_reference", ""},
        {json{{"project_ref", "   "}}, true, "stale_target_reference", ""},
        {json{{"project_ref", " " + trk}}, true, "stale_target_reference", trk},
        {json{{"project_ref", "prj_" + makeRandomUUIDString()}}, true, "stale_target_reference", "<any>"},
        {json{{"project_ref", " " + prj}}, false, "target_ref_unavailable", prj},
        {json{{"project_ref", ""}}, false, "target_ref_unavailable", ""},
        {json{{"project_ref", 7}}, false, "target_ref_unavailable", ""}};
    for (const auto& row : rows) {
        auto refused = checkProjectRef(row.params, row.withRegistry ? &registry : nullptr, "logic_project.save");
        // Presence must agree before the contents are compared; this ASSERT also protects the
        // later access to the expected error.
        ASSERT_EQ(refused.has_value(), row.error.has_value()) << row.params.dump();
        if (!refused) continue;
        EXPECT_TRUE(refused->isError);
        auto b = body(*refused);
        EXPECT_EQ(b["error"], *row.error) << row.params.dump();
        EXPECT_EQ(b["operation"], "logic_project.save");
        EXPECT_EQ(b["write_attempted"], false);
        if (row.reported != "<any>") {
            EXPECT_EQ(b["project_ref"], row.reported) << row.params.dump();
        }
    }
    // The two bindings are the project and the track issued above. Checking neither adds nor drops
    // one, whether it passes or refuses.
    EXPECT_EQ(registry.bindingCount(), 2u);
}

TEST(ProjectRefCheck, RefusalTextsAreExact) {
    TargetRegistry registry;
    // Whole texts are compared, so the alphabetical key order and the spacing count too. The
    // reference comes back trimmed.
    EXPECT_EQ(checkProjectRef(json{{"project_ref", " prj_x "}}, &registry, "mixer.get_output_verified")->text,
              R"({"error":"stale_target_reference","hint":"project_ref is stale or does not identify the current )"
              R"(project","operation":"mixer.get_output_verified","project_ref":"prj_x","state":"C","success":false,)"
              R"("write_attempted":false})");
    // The expected text contains a closing parenthesis followed by a quote, which would end a
    // plain raw string; the j delimiter on that piece prevents it.
    EXPECT_EQ(checkProjectRef(json{{"project_ref", 3}}, nullptr, "track.delete")->text,
              R"({"error":"target_ref_unavailable","hint":"project_ref requires an active project identity and )"
              R"j(CORVANE_ADR002_TARGET_REF unset or != \"0\" (on by default)","operation":"track.delete",)j"
              R"("project_ref":"","state":"C","success":false,"write_attempted":false})");
}

TEST(TargetRefusals, TextsAreExact) {
    EXPECT_EQ(staleReferenceResult("", "track.delete").text,
              R"({"error":"stale_target_reference","hint":"target_ref is stale or does not identify the requested )"
              R"(current track","operation":"track.delete","state":"C","success":false,"target_ref":"",)"
              R"("write_attempted":false})");
    // An absent reference still appears in the refusal, as an empty target_ref string.
    EXPECT_EQ(resolverUnavailableResult(std::nullopt, "track.select").text,
              R"({"error":"target_ref_unavailable","hint":"stable target reference requires an active target )"
              R"j(resolver and CORVANE_ADR002_TARGET_REF unset or != \"0\" (on by default)","operation":"track.select",)j"
              R"("state":"C","success":false,"target_ref":"","write_attempted":false})");
    auto stale = staleReferenceResult("trk_1", "logic_plugins.insert_verified");
    EXPECT_TRUE(stale.isError);
    // The result carries the same object twice, as text and as structured content, and the two
    // must agree.
    EXPECT_EQ(*stale.structuredContent, body(stale));
}

TEST(LiveTrackNameCheck, Table) {
    const TrackNames drumsBassKeys{{0, "Drums"}, {1, "Bass"}, {2, "Keys"}};
    struct Row {
        std::string label;
        std::int64_t index;
        std::string expected;
        // An empty optional with the reader present stands for a track list that could not be
        // read.
        std::optional<TrackNames> names;
        bool namesReader;
        std::optional<std::string> single;
        bool singleReader;
        std::optional<std::string> error;
        json observed;
        std::string whatWasObserved;
    };
    // A list that was read decides alone. The name at the index must match exactly and occur only
    // once: with Bass at 0 and 3, index 3 has the right name and is still refused as ambiguous.
    // When a reader exists but no list came back, the answer is a refusal even if the single
    // reader returns the expected name; that name only fills in what was observed. With neither
    // reader nothing is compared and nothing is refused.
    const std::vector<Row> rows{
        {"matches", 1, "Bass", drumsBassKeys, true, std::nullopt, false, std::nullopt, nullptr, ""},
        {"matches, single reader ignored", 1, "Bass", drumsBassKeys, true, "Other", true, std::nullopt, nullptr, ""},
        {"other name", 1, "Guitar", drumsBassKeys, true, std::nullopt, false, "stale_target_reference", "Bass",
         "index 1 live track name is 'Bass'"},
        {"case differs", 1, "bass", drumsBassKeys, true, std::nullopt, false, "stale_target_reference", "Bass",
         "index 1 live track name is 'Bass'"},
        {"trailing blank", 1, "Bass ", drumsBassKeys, true, std::nullopt, false, "stale_target_reference", "Bass",
         "index 1 live track name is 'Bass'"},
        {"index missing", 5, "Bass", drumsBassKeys, true, std::nullopt, false, "stale_target_reference", nullptr,
         "index 5 live track name was unreadable"},
        {"shared name", 3, "Bass", TrackNames{{0, "Bass"}, {3, "Bass"}}, true, std::nullopt, false,
         "ambiguous_target_name", "Bass", "live track name 'Bass' also appeared at indices 0, 3"},
        {"single reader only, same name", 1, "Bass", std::nullopt, false, "Bass", true, "stale_target_reference",
         "Bass", "index 1 live track name is 'Bass'"},
        {"unreadable list, single reader", 1, "Bass", std::nullopt, true, "Keys", true, "stale_target_reference",
         "Keys", "index 1 live track name is 'Keys'"},
        {"unreadable list only", 1, "Bass", std::nullopt, true, std::nullopt, false, "stale_target_reference",
         nullptr, "index 1 live track name was unreadable"},
        {"no readers", 1, "Bass", std::nullopt, false, std::nullopt, false, std::nullopt, nullptr, ""}};
    for (const auto& row : rows) {
        int listReads = 0, singleReads = 0;
        // A reader left unset stands for a caller that does not supply one.
        LiveTrackNames names;
        if (row.namesReader) names = [&] { ++listReads; return row.names; };
        LiveTrackName single;
        if (row.singleReader) single = [&](std::int64_t) { ++singleReads; return row.single; };
        auto refused = verifyLiveTrackName("trk_X", "track.delete", row.index, row.expected, single, names);
        // At most one call each, so that one verdict cannot mix two readings of a list that may
        // have changed in between.
        EXPECT_LE(listReads, 1) << row.label;
        EXPECT_LE(singleReads, 1) << row.label;
        ASSERT_EQ(refused.has_value(), row.error.has_value()) << row.label;
        if (!refused) continue;
        auto b = body(*refused);
        EXPECT_EQ(b["error"], *row.error) << row.label;
        EXPECT_EQ(b["observed_track_name"], row.observed) << row.label;
        EXPECT_EQ(b["what_was_observed"], row.whatWasObserved) << row.label;
        EXPECT_EQ(b["expected_track_name"], row.expected);
        EXPECT_EQ(b["target_ref"], "trk_X");
        EXPECT_EQ(b["safe_to_retry"], false);
        EXPECT_EQ(b["write_attempted"], false);
    }
}

TEST(LiveTrackNameCheck, RefusalTextsAreExact) {
    // An empty list of shared indices selects the stale form, in which an unread name becomes null
    // and an absent reference an empty string.
    EXPECT_EQ(liveTrackNameRefusal(std::nullopt, "track.set_mute", 5, "Bass", std::nullopt, {}).text,
              R"({"error":"stale_target_reference","expected_track_name":"Bass","hint":"target_ref no longer names )"
              R"j(the live track at its bound index (out-of-band reorder)","observed_track_name":null,"operation":)j"
              R"("track.set_mute","safe_to_retry":false,"state":"C","success":false,"target_ref":"",)"
              R"("what_was_attempted":"confirm the live track at index 5 still matches the referenced track before )"
              R"(writing","what_was_observed":"index 5 live track name was unreadable","write_attempted":false})");
    EXPECT_EQ(liveTrackNameRefusal("trk_A", "mixer.set_volume", 3, "Bass", "Bass", {0, 3}).text,
              "{\"ambiguous_live_track_name\":true,\"ambiguous_track_indices\":[0,3],\"error\":\"ambiguous_target_name\","
              "\"expected_track_name\":\"Bass\",\"hint\":\"'Bass' names more than one live track, so the target cannot "
              "be identified. Rename it with rename {name, index} \u2014 the index form is not blocked by name "
              "ambiguity \u2014 then retry with the new name.\",\"observed_track_name\":\"Bass\",\"operation\":"
              "\"mixer.set_volume\",\"safe_to_retry\":false,\"state\":\"C\",\"success\":false,\"target_ref\":\"trk_A\","
              "\"what_was_attempted\":\"confirm the live track at index 3 still matches the referenced track before "
              "writing\",\"what_was_observed\":\"live track name 'Bass' also appeared at indices 0, 3\","
              "\"write_attempted\":false}");
}

TEST(TargetIdentity, AttachedToStateAOnly) {
    const TargetReference reference{"trk_ABC"};
    // The old target_ref is there to show that attachment replaces an existing value.
    auto verified = makeToolResult(R"({"state":"A","success":true,"target_ref":"old","verified":true})", false);
    auto attached = attachTargetIdentity(verified, reference, "3:4:Bass", false);
    auto b = body(attached);
    EXPECT_EQ(b["target_ref"], "trk_ABC");
    EXPECT_EQ(b["target_fingerprint"], "3:4:Bass");
    EXPECT_FALSE(b.contains("track_ref"));
    EXPECT_EQ(*attached.structuredContent, b);
    EXPECT_FALSE(attached.isError);

    // The last argument adds track_ref with the same reference. A missing fingerprint leaves its
    // key out instead of writing null.
    auto renamed = body(attachTargetIdentity(verified, reference, "3:4:Bass", true));
    EXPECT_EQ(renamed["track_ref"], "trk_ABC");
    EXPECT_FALSE(body(attachTargetIdentity(verified, reference, std::nullopt, false)).contains("target_fingerprint"));

    // These miss the State A success form in different ways: state B or C, no state, a lower-case
    // letter, text that is not JSON, or JSON that is not an object.
    const std::vector<ToolResult> unchanged{
        makeToolResult(R"({"state":"B","success":true})", false),
        makeToolResult(R"({"error":"x","state":"C","success":false})", true),
        makeToolResult(R"({"success":true})", false),
        makeToolResult(R"({"state":"a","success":true})", false),
        makeToolResult("plain text", false),
        makeToolResult(R"(["state","A"])", false),
        // A State A text that still reports failure is left alone rather than rewritten.
        makeToolResult(R"({"state":"A","success":false})", true)};
    for (const auto& result : unchanged) EXPECT_EQ(attachTargetIdentity(result, reference, "f", true).text, result.text);
    // Without a reference even a State A result keeps its text.
    EXPECT_EQ(attachTargetIdentity(verified, std::nullopt, "f", true).text, verified.text);
}

} // namespace
} // namespace corvane
