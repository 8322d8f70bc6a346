// The reference vocabulary: kinds, fingerprints, the insert-index reader, the plug-in name of a
// binding, the JSON forms, document paths, and the project descriptor every issuer derives.

#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetReference.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace corvane {
namespace {

using nlohmann::json;

// Pins the text formats that tie a reference to what it names. A descriptor yields a fingerprint
// of index, byte length and name; an insert's fingerprint appends its insert and plug-in fields,
// and the readers work back from that text. The tables pair an input with its expected result,
// where an empty optional means that no value may come out. The helper here builds track
// descriptors for them and leaves the project fields unset.
TargetDescriptor track(std::int64_t index, std::string name) {
    TargetDescriptor d;
    d.trackIndex = index;
    d.trackName = std::move(name);
    return d;
}

TEST(TargetKind, RawValuesAndPrefixes) {
    const std::vector<std::tuple<TargetKind, std::string, std::string>> rows{
        {TargetKind::project, "project", "prj"},
        {TargetKind::track, "track", "trk"},
        {TargetKind::mixerStrip, "mixerStrip", "mix"},
        {TargetKind::pluginInsert, "pluginInsert", "ins"}};
    for (const auto& [kind, raw, prefix] : rows) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(referencePrefix(kind), prefix);
        EXPECT_EQ(targetKindFromRaw(raw), kind);
        EXPECT_EQ(json(kind), json(raw));
        EXPECT_EQ(json(raw).get<TargetKind>(), kind);
    }
    // Lookup is exact, so another case or a reference prefix is no raw value. It answers with an
    // empty optional where the JSON reader throws.
    for (const char* unknown : {"Track", "mixer_strip", "prj", ""}) EXPECT_FALSE(targetKindFromRaw(unknown)) << unknown;
    EXPECT_THROW(json("Track").get<TargetKind>(), json::exception);
}

// The length counts UTF-8 bytes, not characters: the five letters of the second row take 6 bytes.
// With the length known, a name may hold colons and bars, as a:b|insert=7 does with its 12 bytes,
// and still be told apart from the fields after it.
TEST(TargetDescriptor, FingerprintTable) {
    TargetDescriptor project;
    project.trackIndex = -1;
    project.projectName = "Song";
    project.projectFilePath = "/tmp/Song.logicx";
    project.projectEpoch = 2;
    // Dropping either the epoch or the path gives the track form, here index -1 with an empty
    // name, which no longer tells one project from another.
    TargetDescriptor noEpoch = project;
    noEpoch.projectEpoch.reset();
    TargetDescriptor noPath = project;
    noPath.projectFilePath.reset();
    const std::vector<std::pair<TargetDescriptor, std::string>> rows{
        {track(3, "Bass"), "3:4:Bass"},
        {track(2, "B\u00e4sse"), "2:6:B\u00e4sse"},
        {track(0, ""), "0:0:"},
        {track(5, "Lead Vox"), "5:8:Lead Vox"},
        {track(-1, ""), "-1:0:"},
        {track(1, "a:b|insert=7"), "1:12:a:b|insert=7"},
        {project, "project:name=4:Song|path=16:/tmp/Song.logicx|epoch=2"},
        {noEpoch, "-1:0:"},
        {noPath, "-1:0:"}};
    for (const auto& [descriptor, expected] : rows) EXPECT_EQ(descriptor.fingerprint(), expected);
}

TEST(TargetDescriptor, EqualityIsCanonicalForTextsAndExactForPresence) {
    auto composed = track(1, "Caf\u00e9");
    auto decomposed = track(1, "Cafe\u0301");
    // Both spellings are canonically equivalent, so they compare equal and must hash alike for the
    // set lookup below to work. The fingerprint keeps the bytes as they are: the composed name
    // takes 5 bytes and the decomposed one 6.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<TargetDescriptor>{}(composed), std::hash<TargetDescriptor>{}(decomposed));
    EXPECT_NE(composed.fingerprint(), decomposed.fingerprint());
    EXPECT_NE(track(1, "Bass"), track(1, "bass"));
    EXPECT_NE(track(1, "Bass"), track(2, "Bass"));
    auto epochZero = track(1, "Bass");
    epochZero.projectEpoch = 0;
    EXPECT_NE(track(1, "Bass"), epochZero);
    auto named = track(1, "Bass");
    named.projectName = "";
    EXPECT_NE(track(1, "Bass"), named);
    std::unordered_set<TargetDescriptor> set{composed};
    EXPECT_TRUE(set.contains(decomposed));
}

// The reader skips exactly as many bytes as the length says and expects the insert field right
// there. In the third row the 11 bytes cover a:b|insert=, so the next field counts and gives 4. A
// length of 5 for Bass swallows the bar, and 40 runs past the end. The text before the first colon
// must not be empty but need not be a number. One sign is accepted, and a value too large for 64
// bits is refused.
TEST(TargetBinding, InsertIndexReader) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows{
        {"3:4:Bass|insert=2|plugin=Channel EQ", 2},
        {"3:4:Bass|insert=2", 2},
        {"3:11:a:b|insert=|insert=4|plugin=X", 4},
        {"3:4:Bass|insert=-1|plugin=X", -1},
        {"3:4:Bass|insert=+7|plugin=X", 7},
        {"x:0:|insert=9", 9},
        {"3:4:Bass|insert=|plugin=X", std::nullopt},
        {"3:5:Bass|insert=2|plugin=X", std::nullopt},
        {":4:Bass|insert=2", std::nullopt},
        {"3::Bass|insert=2", std::nullopt},
        {"3:4:Bass|insert=7a|plugin=X", std::nullopt},
        {"3:4:Bass|insert=+-7", std::nullopt},
        {"3:4:Bass|insert=99999999999999999999", std::nullopt},
        {"3:-1:Bass|insert=2", std::nullopt},
        {"3:40:Bass|insert=2", std::nullopt},
        {"3:4:Bass", std::nullopt},
        {"3:4:Bass|plugin=X|insert=2", std::nullopt},
        {"no colons", std::nullopt},
        {"3:4", std::nullopt}};
    for (const auto& [fingerprint, expected] : rows)
        EXPECT_EQ(TargetBinding::parseInsertIndex(fingerprint), expected) << fingerprint;
}

// The name is whatever follows |plugin= up to the end, so it can be empty or contain a further
// |plugin=. The part before it must equal, as text, what the descriptor and the recorded index
// produce, here 3:4:Bass|insert=2; that is why 02 is refused although it is the same number.
TEST(TargetBinding, PluginNameNeedsTheRecordedInsertAndTheTrackPrefix) {
    TargetBinding binding;
    binding.kind = TargetKind::pluginInsert;
    binding.descriptor = track(3, "Bass");
    binding.pluginInsertIndex = 2;
    struct Row {
        std::string fingerprint;
        std::optional<std::string> name;
    };
    const std::vector<Row> rows{{"3:4:Bass|insert=2|plugin=Channel EQ", "Channel EQ"},
                                {"3:4:Bass|insert=2|plugin=", ""},
                                {"3:4:Bass|insert=2|plugin=A|plugin=B", "A|plugin=B"},
                                {"3:4:Bass|insert=3|plugin=Channel EQ", std::nullopt},
                                {"3:4:Bass|insert=2", std::nullopt},
                                {"3:4:Bass|insert=02|plugin=X", std::nullopt},
                                {"3:4:Bask|insert=2|plugin=X", std::nullopt},
                                {"4:4:Bass|insert=2|plugin=X", std::nullopt}};
    for (const auto& row : rows) {
        binding.observedFingerprint = row.fingerprint;
        EXPECT_EQ(binding.boundPluginName(), row.name) << row.fingerprint;
    }
    binding.observedFingerprint = "3:4:Bass|insert=2|plugin=X";
    auto other = binding;
    other.pluginInsertIndex = 3;
    EXPECT_FALSE(other.boundPluginName());
    other.pluginInsertIndex.reset();
    EXPECT_FALSE(other.boundPluginName());
    other = binding;
    other.kind = TargetKind::track;
    EXPECT_FALSE(other.boundPluginName());
    other = binding;
    // A negative insert is refused even though fingerprint and recorded index agree on -1, a value
    // the index reader itself accepts.
    other.pluginInsertIndex = -1;
    other.observedFingerprint = "3:4:Bass|insert=-1|plugin=X";
    EXPECT_FALSE(other.boundPluginName());
}

TEST(TargetReference, JSONFormIsTheRawValueUnderItsKey) {
    TargetReference reference{"trk_0F8FAD5B-D9CB-469F-A165-70867728950E"};
    // The extra parentheses keep commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(json(reference), (json{{"rawValue", reference.rawValue}}));
    EXPECT_EQ((json{{"rawValue", reference.rawValue}}).get<TargetReference>(), reference);
    EXPECT_THROW((json{{"raw", reference.rawValue}}).get<TargetReference>(), json::exception);
    EXPECT_THROW((json{{"rawValue", 7}}).get<TargetReference>(), json::exception);
    EXPECT_EQ(std::hash<TargetReference>{}(reference), std::hash<std::string>{}(reference.rawValue));
}

// Escapes are decoded, host, query and fragment are left out, and a trailing slash is dropped
// unless the path is just the root. The scheme is not checked, and a plain path passes through. A
// raw blank, a broken escape and empty text give no path.
TEST(TargetReference, DocumentURLPaths) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
        {"file:///home/user/Music/Demo.logicx/", "/home/user/Music/Demo.logicx"},
        {"file:///home/user/Music/My%20Song.logicx", "/home/user/Music/My Song.logicx"},
        {"file://localhost/a/b?x=1#frag", "/a/b"},
        {"http://host/a/b/", "/a/b"},
        {"/plain/path", "/plain/path"},
        {"file:///", "/"},
        {"file:///a b", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [text, expected] : rows) EXPECT_EQ(documentURLPath(text), expected) << text;
}

TEST(ProjectIssuance, DescriptorOfTheTrimmedNameAndPath) {
    auto descriptor = ProjectIssuance::issueProjectReference("  Song \n", "\t/tmp/Song.logicx  ", 4);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->trackIndex, -1);
    EXPECT_EQ(descriptor->trackName, "");
    EXPECT_EQ(descriptor->projectName, "Song");
    EXPECT_EQ(descriptor->projectFilePath, "/tmp/Song.logicx");
    EXPECT_EQ(descriptor->projectEpoch, 4u);
    EXPECT_EQ(descriptor->fingerprint(), "project:name=4:Song|path=16:/tmp/Song.logicx|epoch=4");

    // The epoch is part of a project's identity: the same name and path in epoch 5 differ from
    // epoch 4 until the field is set back.
    auto later = ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", 5);
    ASSERT_TRUE(later);
    EXPECT_NE(*later, *descriptor);
    later->projectEpoch = 4;
    EXPECT_EQ(*later, *descriptor);

    // Trimming comes before the emptiness check and also removes a no-break space, so a name or
    // path made of blanks counts as missing.
    EXPECT_FALSE(ProjectIssuance::issueProjectReference(" \u00a0", "/tmp/Song.logicx", 1));
    EXPECT_FALSE(ProjectIssuance::issueProjectReference("Song", std::nullopt, 1));
    EXPECT_FALSE(ProjectIssuance::issueProjectReference("Song", " \n", 1));

    ProjectIssuance stale{ProjectIssuance::Stale{}};
    ProjectIssuance unobserved{ProjectIssuance::Unobserved{"no name"}};
    EXPECT_NE(stale, unobserved);
    EXPECT_EQ(unobserved, (ProjectIssuance{ProjectIssuance::Unobserved{"no name"}}));
}

} // namespace
} // namespace corvane
