// The tracks tool's pure pieces: sort criteria and labels, the confirmation rule, the operation table,
// the expected-order codec, the exclusive-arm evidence, the rename checks and the label-row guard.

#include "TrackTool/TrackToolFixture.hpp"

#include "State/TargetFixtures.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::tracktool {
namespace {

using namespace TrackDispatcher;

TEST(TrackSortCriteriaVocabulary, RawValuesAndLabels) {
    EXPECT_EQ(TrackSortCriteria::fromRawValue("track_name"), TrackSortCriterion::trackName);
    // Raw values match exactly: no case folding, no trimming, and no spaces in place of
    // underscores.
    for (const char* bad : {"Track_Name", "track name", "", "track_name "})
        EXPECT_FALSE(TrackSortCriteria::fromRawValue(bad)) << bad;
    // The round trip covers whatever all() returns, so a criterion added there needs a raw value
    // that parses back to it.
    for (auto c : TrackSortCriteria::all()) EXPECT_EQ(TrackSortCriteria::fromRawValue(TrackSortCriteria::rawValue(c)), c);
    EXPECT_EQ(TrackSortCriteria::localizedMenuLabel("en-US", TrackSortCriterion::used), "Used, Unused");
    EXPECT_EQ(TrackSortCriteria::localizedMenuLabel("ko_KR", TrackSortCriterion::creationDate), "생성일");
    // A hyphen or an underscore may join language and region, as en-US and ko_KR show, but the
    // region's case counts and a bare language is not enough. An unknown locale yields no label
    // instead of falling back to English.
    for (const char* locale : {"de-DE", "ko-kr", "en"})
        EXPECT_FALSE(TrackSortCriteria::localizedMenuLabel(std::string(locale), TrackSortCriterion::used)) << locale;
    EXPECT_FALSE(TrackSortCriteria::localizedMenuLabel(std::nullopt, TrackSortCriterion::used));
    struct Case {
        std::string title;
        std::optional<std::string> locale;
        std::optional<TrackSortCriterion> expected;
    };
    // A label is matched whole and only in the locale's own language. "MIDI Channels" misses
    // because of its plural, and "Track Name" means nothing under ko-KR or with no locale at all.
    for (const auto& c : std::vector<Case>{{"MIDI Channels", "en-US", std::nullopt},
                                           {"MIDI Channel", "en-US", TrackSortCriterion::midiChannel},
                                           {"생성일", "ko_KR", TrackSortCriterion::creationDate},
                                           {"Track Name", "ko-KR", std::nullopt},
                                           {"Track Name", std::nullopt, std::nullopt}})
        EXPECT_EQ(TrackSortCriteria::criterionForLabel(c.title, c.locale), c.expected) << c.title;
    // No locale is passed here: the canonical entry of the label set is the Korean one.
    EXPECT_EQ(TrackSortCriteria::menuItemLabelSet(TrackSortCriterion::trackName).canonical, "트랙 이름");
}

// The channel's success is enough for plain text, an array, or an object without a success field.
// Once that field is present, verified decides: success false with verified 1 is confirmed, while
// success true without verified is not. The number 1 counts as true, the string "true" does not,
// and an error result fails whatever its text claims.
TEST(TrackDispatcherRules, ConfirmationRule) {
    struct Case {
        ChannelResult result;
        bool confirmed;
        bool verified;
    };
    const std::vector<Case> cases = {
        {ChannelResult::success("plain text"), true, false},
        {ChannelResult::success("[1,2]"), true, false},
        {ChannelResult::success(R"({"state":"A"})"), true, false},
        {ChannelResult::success(R"({"success":true})"), false, false},
        {ChannelResult::success(R"({"success":true,"verified":"true"})"), false, false},
        {ChannelResult::success(R"({"success":false,"verified":1})"), true, true},
        {ChannelResult::success(R"({"success":true,"verified":0})"), false, false},
        {ChannelResult::success(R"({"success":true,"verified":true})"), true, true},
        {ChannelResult::error(R"({"success":true,"verified":true})"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isConfirmedResult(c.result), c.confirmed) << c.result.text;
        EXPECT_EQ(isVerifiedResult(c.result), c.verified) << c.result.text;
    }
}

// Operation ids cannot be built by prefixing the command: arm becomes track.set_arm, while
// arm_only stays track.arm_only. Lookup is case-sensitive, and commands without an operation give
// nullopt.
TEST(TrackDispatcherRules, OperationTable) {
    struct Case {
        std::string command;
        std::optional<std::string> operation;
    };
    for (const auto& c : std::vector<Case>{{"select", "track.select"},
                                           {"arm", "track.set_arm"},
                                           {"arm_only", "track.arm_only"},
                                           {"mute", "track.set_mute"},
                                           {"set_automation", "track.set_automation"},
                                           {"Select", std::nullopt},
                                           {"ARM", std::nullopt},
                                           {"set_instrument", std::nullopt},
                                           {"list_library", std::nullopt},
                                           {"set_color", std::nullopt}})
        EXPECT_EQ(operationIDForCommand(c.command), c.operation) << c.command;
}

TEST(TrackDispatcherRules, ExpectedOrderCodec) {
    // Wraps the value under its key, so each line below shows just the part that varies.
    auto parse = [](json value) { return parseExpectedOrder(json{{"expected_order", value}}); };
    EXPECT_FALSE(parseExpectedOrder(json::object()));
    EXPECT_FALSE(parse("trk_a"));
    // An empty array is refused like a missing key, so a parsed order holds at least one
    // reference.
    EXPECT_FALSE(parse(json::array()));
    EXPECT_FALSE(parse({"trk_a", 1}));
    EXPECT_FALSE(parse({"trk_a", " \n"}));
    EXPECT_FALSE(parse({"trk_a", "trk_a"}));
    // References are compared as given. A trailing space makes "trk_a " a different string, so
    // this pair is no duplicate, and the space is kept; only an entry made wholly of whitespace is
    // refused.
    EXPECT_EQ(parse({"trk_a", "trk_a "}), (std::vector<std::string>{"trk_a", "trk_a "}));

    // The list order is the wanted order and before_index is the old position, so trk_b from index
    // 1 comes first. Decoding must keep that order, along with the quotes and the Hangul in the
    // names.
    std::vector<TrackSortExpectedTrack> order{{"trk_b", 1, "Bass \"Low\""}, {"trk_a", 0, "드럼"}};
    auto text = encodeExpectedOrder(order);
    ASSERT_TRUE(text);
    auto parsed = json::parse(*text);
    EXPECT_EQ(parsed[0], json({{"track_ref", "trk_b"}, {"before_index", 1}, {"before_name", "Bass \"Low\""}}));
    EXPECT_EQ(decodeExpectedOrder(*text), order);
    // Decoding needs all three fields with their proper types: a missing name or an index given as
    // "0" voids the list. An extra key such as reference is ignored.
    EXPECT_FALSE(decodeExpectedOrder(R"([{"track_ref":"a","before_index":0}])"));
    EXPECT_FALSE(decodeExpectedOrder(R"([{"track_ref":"a","before_index":"0","before_name":"x"}])"));
    EXPECT_EQ(decodeExpectedOrder(R"([{"track_ref":"a","before_index":0,"before_name":"x","reference":"y"}])"),
              (std::vector<TrackSortExpectedTrack>{{"a", 0, "x"}}));
    // The bytes FF and FE never occur in UTF-8. Encoding yields nothing for such a name instead of
    // storing a changed one.
    EXPECT_FALSE(encodeExpectedOrder({{"trk", 0, std::string("\xff\xfe")}}));
    // A null registry has a kind of its own, so a caller can tell it from references that failed
    // to resolve.
    EXPECT_EQ(resolveExpectedOrder({"trk_a"}, nullptr).kind, ExpectedOrderResolution::Kind::registryUnavailable);
}

TargetDescriptor trackAt(std::int64_t index, std::string name) {
    TargetDescriptor d;
    d.trackIndex = index;
    d.trackName = std::move(name);
    return d;
}

// The expected order against a registry holding references of every kind, with and without header
// proofs, over the simulated demo project (Bass, Keys, Drums, then the Strings stack).
struct ExpectedOrderRig {
    corvane::testing::SimScene scene;
    TargetRegistry registry;
    std::string issue(TargetKind kind, std::int64_t index, const std::string& name,
                      std::optional<AXTrackBinding::Binding> header = std::nullopt,
                      std::optional<std::string> fingerprint = std::nullopt) {
        // The stored fingerprint is the descriptor's own unless a test supplies another, which is
        // how a stale reference is made.
        auto d = trackAt(index, name);
        return registry.issueReference(kind, d, fingerprint.value_or(d.fingerprint()), std::nullopt, std::move(header))
            .rawValue;
    }
    ExpectedOrderResolution resolve(const std::vector<std::string>& references) {
        return resolveExpectedOrder(references, &registry);
    }
};

TEST(TrackDispatcherRules, ExpectedOrderResolvesOnlyCurrentUnchangedTracks) {
    using Kind = ExpectedOrderResolution::Kind;
    ExpectedOrderRig rig;
    auto project = ProjectIssuance::issueProjectReference("Demo", corvane::testing::SimScene::projectPath, 0);
    // Asserted before the dereference below, since issuing a project reference can fail.
    ASSERT_TRUE(project.has_value());
    const auto prj = rig.registry.issueReference(TargetKind::project, *project, project->fingerprint()).rawValue;
    const auto bass = rig.issue(TargetKind::track, 0, "Bass", rig.scene.bind(0));
    const auto keys = rig.issue(TargetKind::track, 1, "Keys");
    const auto drums = rig.issue(TargetKind::track, 2, "Drums", rig.scene.bind(2));
    const auto strip = rig.issue(TargetKind::mixerStrip, 1, "Keys");
    const auto insert = rig.registry
                            .issueReference(TargetKind::pluginInsert, trackAt(1, "Keys"), "1:4:Keys|insert=0|plugin=EQ", 0)
                            .rawValue;
    // The registry holds "1:Keyz" while the descriptor names Keys, so the two no longer agree.
    const auto drifted = rig.issue(TargetKind::track, 1, "Keys", std::nullopt, "1:Keyz");
    // A proof of the second header under a descriptor that records the first index.
    const auto misplaced = rig.issue(TargetKind::track, 0, "Keys", rig.scene.bind(1));
    // Has the form of a track reference but was never issued.
    const auto unknown = "trk_" + makeRandomUUIDString();

    struct Case {
        const char* name;
        std::vector<std::string> references;
        std::vector<TrackSortExpectedTrack> resolved;
        std::vector<std::string> unresolved;
    };
    // The first row asks for Drums, Bass, Keys and expects records in that order, not by index. An
    // empty request resolves to nothing, without error. In the last row bass and keys would pass
    // alone, yet no record is returned, and both failures are listed in request order.
    const std::vector<Case> cases = {
        {"current tracks, with and without header proofs",
         {drums, bass, keys},
         {{drums, 2, "Drums"}, {bass, 0, "Bass"}, {keys, 1, "Keys"}},
         {}},
        {"nothing named", {}, {}, {}},
        {"a Mixer strip", {strip}, {}, {strip}},
        {"a plug-in insert", {insert}, {}, {insert}},
        {"the project", {prj}, {}, {prj}},
        {"a fingerprint that no longer matches its descriptor", {drifted}, {}, {drifted}},
        {"a header standing elsewhere than its descriptor's index", {misplaced}, {}, {misplaced}},
        {"unknown, and a trailing space", {unknown, bass + " "}, {}, {unknown, bass + " "}},
        {"failures between passing references; every one is tried", {bass, strip, insert, keys}, {}, {strip, insert}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rig.resolve(c.references);
        // The expected kind follows from the row: a single unresolved reference makes the whole
        // order unresolved.
        EXPECT_EQ(r.kind, c.unresolved.empty() ? Kind::resolved : Kind::unresolved);
        EXPECT_EQ(r.resolved, c.resolved);
        EXPECT_EQ(r.unresolved, c.unresolved);
    }
}

TEST(TrackDispatcherRules, ExpectedOrderReprovesThePhysicalHeader) {
    using Kind = ExpectedOrderResolution::Kind;
    ExpectedOrderRig rig;
    const auto bassProof = rig.scene.bind(0);
    ASSERT_NE(bassProof.shape, nullptr);
    // Bass carries a header proof and Keys does not, so the steps below show which failures
    // concern the proof alone.
    const auto bass = rig.issue(TargetKind::track, 0, "Bass", bassProof);
    const auto keys = rig.issue(TargetKind::track, 1, "Keys");
    ASSERT_EQ(rig.resolve({bass, keys}).kind, Kind::resolved);

    // A request that may no longer write proves no header; a reference without one still passes.
    {
        // The request is set up as having taken the mutation gate but no longer owning it. Bass
        // then fails because its header may not be proved again, while Keys has nothing to prove
        // and still resolves.
        OperationTraceContext::Fields lost;
        lost.mutationGateAcquired = true;
        lost.ownsGate = [] { return false; };
        // Bound only inside this block, so the resolutions after it run without the lost gate.
        OperationTraceContext::Binding stopped(OperationTraceContext::make(lost));
        auto r = rig.resolve({bass, keys});
        EXPECT_EQ(r.kind, Kind::unresolved);
        EXPECT_EQ(r.unresolved, std::vector<std::string>{bass});
        EXPECT_TRUE(r.resolved.empty()) << "an unresolved order carries no records";
        EXPECT_EQ(rig.resolve({keys}).kind, Kind::resolved);
    }
    // The header moved to another row: refused while it stands there, proved again once it is back.
    rig.scene.swapFirstTwo();
    EXPECT_EQ(rig.resolve({bass}).unresolved, std::vector<std::string>{bass});
    rig.scene.swapFirstTwo();
    EXPECT_EQ(rig.resolve({bass}).resolved, (std::vector<TrackSortExpectedTrack>{{bass, 0, "Bass"}}));
    EXPECT_FALSE(bassProof.shape->retired());

    // A shape that recorded no stack state, or one retired already, proves nothing.
    auto rows = rig.scene.rows();
    // Header and row are both right for Drums, so the refusal can come only from the stack state
    // left as nullopt.
    auto unrecorded = AXTrackBinding::Binding(rig.scene.main(), rows.at(2), rig.scene.document(), rig.scene.runtime(),
                                              nullptr,
                                              std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(std::nullopt, rows));
    const auto drums = rig.issue(TargetKind::track, 2, "Drums", unrecorded);
    EXPECT_EQ(rig.resolve({drums}).unresolved, std::vector<std::string>{drums});
    const auto keysProof = rig.scene.bind(1);
    ASSERT_NE(keysProof.shape, nullptr);
    const auto provedKeys = rig.issue(TargetKind::track, 1, "Keys", keysProof);
    // Resolves once before the retirement, so the refusal afterwards is due to retire() and not to
    // a bad binding.
    ASSERT_EQ(rig.resolve({provedKeys}).kind, Kind::resolved);
    keysProof.shape->retire();
    EXPECT_EQ(rig.resolve({provedKeys}).unresolved, std::vector<std::string>{provedKeys});
}

TEST(TrackDispatcherRules, ExpectedOrderRetiresAShapeWhoseStackStateChanged) {
    using Kind = ExpectedOrderResolution::Kind;
    ExpectedOrderRig rig;
    const auto proof = rig.scene.bind(2);
    ASSERT_NE(proof.shape, nullptr);
    // The proof must have recorded "not a stack"; without a recorded state the reference would be
    // refused from the start and the change below would show nothing.
    ASSERT_EQ(proof.shape->stackHeader, std::optional<bool>(false));
    const auto drums = rig.issue(TargetKind::track, 2, "Drums", proof);
    ASSERT_EQ(rig.resolve({drums}).kind, Kind::resolved);
    // Drums becomes a track stack in place: the same header, in the same row, now with a disclosure triangle.
    auto setType = [&](simlogic::TrackType type) {
        rig.scene.logic->mutate([type](simlogic::Model& m) {
            for (auto& t : m.tracks)
                if (t.name == "Drums") t.type = type;
        });
    };
    setType(simlogic::TrackType::stack);
    // The same element in the same row rules out a replaced or moved header, leaving the stack
    // state as the one difference.
    ASSERT_EQ(rig.scene.rows().at(2), proof.header) << "the fixture keeps the header element";
    // This resolution is what retires the shape, so it has to run while Drums is a stack and
    // before retired() is checked.
    EXPECT_EQ(rig.resolve({drums}).unresolved, std::vector<std::string>{drums});
    EXPECT_TRUE(proof.shape->retired());
    // Retired for good: the header back as it was still proves nothing.
    setType(simlogic::TrackType::drummer);
    EXPECT_EQ(rig.resolve({drums}).unresolved, std::vector<std::string>{drums});
}

TEST(TrackDispatcherRules, ArmOnlyEvidence) {
    // Text that is not JSON is kept whole as detail, and the fields it cannot supply are null. The
    // three lists at the end become disarmed, unverifiedDisarm and failedDisarm.
    auto plain = armOnlyEvidence(2, ChannelResult::success("armed"), true, true, {0}, {}, {});
    EXPECT_EQ(plain["requested_enabled"], true);
    EXPECT_TRUE(plain["observed_enabled"].is_null());
    EXPECT_TRUE(plain["verification_source"].is_null());
    EXPECT_EQ(plain["detail"], "armed");
    EXPECT_EQ(plain["disarmed"], json::array({0}));
    EXPECT_FALSE(plain.contains("reason"));
    // From a JSON answer, observed becomes observed_enabled and method becomes
    // verification_source, while reason and button keep their names.
    auto rich = armOnlyEvidence(
        2, ChannelResult::success(R"({"enabled":true,"observed":false,"method":"ax","reason":"readback_mismatch","button":"R"})"),
        false, false, {}, {1}, {3});
    EXPECT_EQ(rich["observed_enabled"], false);
    EXPECT_EQ(rich["verification_source"], "ax");
    EXPECT_EQ(rich["reason"], "readback_mismatch");
    EXPECT_EQ(rich["button"], "R");
    EXPECT_EQ(rich["unverifiedDisarm"], json::array({1}));
    EXPECT_EQ(rich["failedDisarm"], json::array({3}));
    EXPECT_FALSE(isReadbackMismatch(R"({"reason":"readback_unavailable"})"));
    // The bare words are not enough: the reason must be a field of a JSON object.
    EXPECT_FALSE(isReadbackMismatch("readback_mismatch"));
    EXPECT_TRUE(isReadbackMismatch(R"({"reason":"readback_mismatch"})"));
}

TEST(TrackDispatcherRules, NameIsUniqueAtIndex) {
    TargetRefResolver::TrackNames names{{0, "Bass"}, {1, "Drums"}, {2, "Keys"}};
    // Both readers capture the map by reference, so the renaming of track 2 further down reaches
    // them without building new ones.
    auto one = [&names](std::int64_t i) -> std::optional<std::string> {
        auto it = names.find(i);
        return it == names.end() ? std::nullopt : std::optional(it->second);
    };
    auto all = [&names]() -> std::optional<TargetRefResolver::TrackNames> { return names; };
    EXPECT_TRUE(nameIsUniqueAtIndex(one, 1, "Drums", all));
    EXPECT_FALSE(nameIsUniqueAtIndex(one, 1, "drums", all));
    // An empty reader for either the single name or the whole list counts as "not unique": without
    // evidence the check refuses.
    EXPECT_FALSE(nameIsUniqueAtIndex({}, 1, "Drums", all));
    EXPECT_FALSE(nameIsUniqueAtIndex(one, 1, "Drums", {}));
    EXPECT_FALSE(nameIsUniqueAtIndex(one, 5, "Drums", all));
    // Index 1 still reads Drums, but now index 2 does too, so the name no longer singles out one
    // track.
    names[2] = "Drums";
    EXPECT_FALSE(nameIsUniqueAtIndex(one, 1, "Drums", all));
}

TEST(TrackDispatcherRules, RenameEvidenceAndLabelRows) {
    // Only evidence passes through. The state is dropped, so the inner answer's verdict cannot
    // override that of the result it is merged into.
    EXPECT_EQ(renameEvidenceFields(json{{"before", "A"}, {"observed", "B"}, {"state", "A"}, {"write_attempted", true}}),
              json({{"before", "A"}, {"observed", "B"}, {"write_attempted", true}}));
    EXPECT_EQ(renameEvidenceFields(json{{"state", "B"}}), json::object());
    auto rows = [](std::vector<std::string> names) {
        std::vector<TrackState> out;
        for (auto& n : names) {
            TrackState t;
            t.name = n;
            out.push_back(t);
        }
        return out;
    };
    // Rows are thrown away only when there are at least three and each name ends in a colon,
    // ignoring trailing whitespace. Two such rows are kept, and one real name such as Bass keeps
    // the whole list, label rows included.
    EXPECT_TRUE(discardColonLabelRows(rows({"Name:", "Type: ", "Input:\n"})).empty());
    EXPECT_EQ(discardColonLabelRows(rows({"Name:", "Type:"})).size(), 2u);
    EXPECT_EQ(discardColonLabelRows(rows({"Name:", "Bass", "Input:"})).size(), 3u);
}

} // namespace
} // namespace corvane::tracktool
