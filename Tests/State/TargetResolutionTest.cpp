// The resolve-and-verify routine through its members: explicit indexes, the reference checks, and the
// track, Mixer strip and retained-header roads against the registry, a cache stand-in and a simulated
// Logic Pro. Every refusal comes before anything is written and leaves the registry and cache alone.

#include "TargetFixtures.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::body;
using testing::FakeCache;
using testing::SimScene;
using namespace TargetRefResolver;

using Member = std::function<Outcome(const json&, TargetRegistry*, const CacheAccess&)>;

// Every member of the three tools, with the live-name readers a test gives it.
struct Members {
    // Takes one track index and returns the name shown there, if there is one. Both readers start
    // out empty, so a test that sets neither runs the members without live names.
    LiveTrackName one;
    LiveTrackNames all;
    // The returned callable captures this and reads the two readers when it is called, not when it
    // is built. A test can therefore change them between calls, but the Members object has to
    // outlive the callable. A command missing from the list ends in the last call with
    // "track.set_arm", so a new command needs its own line above that.
    Member track(const std::string& command) const {
        return [this, command](const json& p, TargetRegistry* r, const CacheAccess& c) {
            if (command == "delete") return resolveForTrackDelete(p, r, c, one, all);
            if (command == "duplicate") return resolveForTrackDuplicate(p, r, c, one, all);
            if (command == "rename") return resolveForTrackRename(p, r, c, one, all);
            if (command == "select") return resolveForTrackSelect(p, r, c, one, all);
            if (command == "arm_only") return resolveForTrackArmOnly(p, r, c, one, all);
            if (command == "set_automation") return resolveForTrackSetAutomation(p, r, c, one, all);
            if (command == "set_instrument") return resolveForTrackSetInstrument(p, r, c, one, all);
            // For the three toggles the operation name differs from the command: "mute" reports as
            // "track.set_mute", and the resolver takes both strings because its hint uses the
            // short one.
            std::string operation = command == "mute" ? "track.set_mute" : command == "solo" ? "track.set_solo"
                                                                                             : "track.set_arm";
            return resolveForTrackIndexOperation(p, r, c, one, all, command, operation);
        };
    }
    // Static because these members take no live-name readers. Whatever is not one of the three
    // named commands resolves as insert_verified.
    static Member plugin(const std::string& command) {
        return [command](const json& p, TargetRegistry* r, const CacheAccess& c) {
            if (command == "get_param_verified") return resolveForPluginGetParamVerified(p, r, c);
            if (command == "set_param_verified") return resolveForPluginSetParamVerified(p, r, c);
            if (command == "set_eq_band_verified") return resolveForPluginSetEQBandVerified(p, r, c);
            return resolveForPluginInsertVerified(p, r, c);
        };
    }
    // Volume, pan and output take the live-name readers; the remaining members get just the
    // parameters, the registry and the cache.
    Member mixer(const std::string& command) const {
        return [this, command](const json& p, TargetRegistry* r, const CacheAccess& c) {
            if (command == "set_volume") return resolveForMixerSetVolume(p, r, c, one, all);
            if (command == "set_pan") return resolveForMixerSetPan(p, r, c, one, all);
            if (command == "set_output_verified") return resolveForMixerSetOutputVerified(p, r, c, one, all);
            if (command == "set_send_level_verified") return resolveForMixerSetSendLevelVerified(p, r, c);
            if (command == "set_send_mode_verified") return resolveForMixerSetSendModeVerified(p, r, c);
            if (command == "set_send_output_verified") return resolveForMixerSetSendOutputVerified(p, r, c);
            if (command == "set_input_bus_verified") return resolveForMixerSetInputBusVerified(p, r, c);
            // One resolver serves both the get and the set form of the bypass command, so the
            // match is on the substring and the full command is passed along for the operation
            // name.
            if (command.find("bypass") != std::string::npos) return resolveForMixerSetSendBypassVerified(p, r, c, command);
            return resolveForMixerReadVerified(p, r, c, command);
        };
    }
};

// Commands that work on one exact strip and so need a strip reference. Tests loop over this list,
// so a command added here must refuse a bare index and accept a strip reference.
const std::vector<std::string> exactStripCommands{
    "set_send_level_verified", "get_send_bypass_verified", "set_send_bypass_verified",
    "set_send_mode_verified",  "set_send_output_verified", "set_input_bus_verified",
    "get_output_verified",     "get_input_bus_verified",   "get_send_destination_verified"};

// Fills in just the index and the name, which is enough for a track fingerprint: index 3 and
// "Bass" give "3:4:Bass".
TargetDescriptor resolutionTrack(std::int64_t index, std::string name) {
    TargetDescriptor d;
    d.trackIndex = index;
    d.trackName = std::move(name);
    return d;
}

// The id plays the part of the track index when a reference is compared with the cache, so tests
// choose it to agree or disagree with the bound index.
TrackState cachedTrack(int id, std::string name) {
    TrackState t;
    t.id = id;
    t.name = std::move(name);
    return t;
}

// GoogleTest builds a new fixture for each test, so the registry, the read counters and the
// live-name readers start fresh and nothing issued in one test is known in another.
class TargetResolution : public ::testing::Test {
  protected:
    TargetRegistry registry;
    FakeCache cache;
    Members members;

    // Passing false for withRegistry hands the member a null registry. The cache is passed either
    // way, so its read counter shows whether a request got as far as reading it.
    Outcome run(const Member& member, const json& params, bool withRegistry = true) {
        auto outcome = member(params, withRegistry ? &registry : nullptr, cache.access());
        if (auto* resolved = outcome.resolved()) {
            // A success carries the reference together with its binding, or neither of them. A
            // bare index gives neither; a resolved target_ref gives both.
            EXPECT_EQ(resolved->reference.has_value(), resolved->binding.has_value());
        }
        return outcome;
    }
    // Returns an empty object when there is no refusal, so that a later lookup such as b["error"]
    // yields null and fails its comparison instead of dereferencing a null pointer. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    static json refusalOf(const Outcome& outcome) {
        EXPECT_FALSE(outcome.isSuccess());
        if (!outcome.refusal()) return json::object();
        EXPECT_TRUE(outcome.refusal()->isError);
        return body(*outcome.refusal());
    }
    // Checks the general stale refusal field by field. The targetRef argument is the trimmed
    // reference the refusal should echo, or an empty string when the request held no string. The
    // label tells table rows apart, since a failure is otherwise reported from inside this helper.
    static void expectStale(const Outcome& outcome, const std::string& operation, const std::string& targetRef,
                            const std::string& label = {}) {
        auto b = refusalOf(outcome);
        EXPECT_EQ(b["error"], "stale_target_reference") << label;
        EXPECT_EQ(b["hint"], "target_ref is stale or does not identify the requested current track") << label;
        EXPECT_EQ(b["operation"], operation) << label;
        EXPECT_EQ(b["target_ref"], targetRef) << label;
        EXPECT_EQ(b["write_attempted"], false) << label;
    }
    // Issues a track reference whose fingerprint matches its own descriptor and which has no
    // header or strip attached. The returned string is what a request sends as target_ref.
    std::string issueTrack(std::int64_t index, const std::string& name) {
        auto d = resolutionTrack(index, name);
        return registry.issueReference(TargetKind::track, d, d.fingerprint()).rawValue;
    }
};

TEST_F(TargetResolution, ExplicitIndexesOfTheTrackMembers) {
    struct Row {
        json params;
        std::optional<std::int64_t> index;
    };
    // A row with nullopt expects a refusal. Numeric strings count as integers, while negative
    // numbers, fractions, booleans and null do not. When both keys are present they must agree: 2
    // with "2" resolves to 2, but 2 with 3 is refused rather than one key winning.
    const std::vector<Row> rows{{json{{"index", 2}}, 2},        {json{{"index", 2}, {"track", 2}}, 2},
                                {json{{"track", "2"}}, 2},      {json{{"track", 0}}, 0},
                                {json{{"index", 2}, {"track", "2"}}, 2},
                                {json{{"index", 2}, {"track", 3}}, std::nullopt},
                                {json{{"index", -1}}, std::nullopt}, {json{{"index", 1.5}}, std::nullopt},
                                {json{{"index", true}}, std::nullopt}, {json{{"index", "two"}}, std::nullopt},
                                {json{{"index", nullptr}}, std::nullopt}, {json::object(), std::nullopt},
                                {json{{"name", "Bass"}}, std::nullopt}};
    for (const std::string command :
         {"delete", "duplicate", "rename", "select", "mute", "solo", "arm", "arm_only", "set_automation"}) {
        for (const auto& row : rows) {
            // The null registry shows that an explicit index resolves without one.
            auto outcome = run(members.track(command), row.params, false);
            if (row.index) {
                ASSERT_TRUE(outcome.isSuccess()) << command << row.params.dump();
                EXPECT_EQ(outcome.resolved()->index, *row.index);
                EXPECT_FALSE(outcome.resolved()->reference);
                continue;
            }
            auto b = refusalOf(outcome);
            std::string operation = command == "mute"   ? "track.set_mute"
                                    : command == "solo" ? "track.set_solo"
                                    : command == "arm"  ? "track.set_arm"
                                                        : "track." + command;
            // The hint for select also mentions 'name', yet the row holding just a name is refused
            // here as well, because this routine resolves indexes and does not look names up.
            std::string hint = command == "select" ? "select requires 'index' or 'name' param"
                                                   : command + " requires explicit 'index' (Int \u2265 0)";
            // Comparing the whole object also proves that an index refusal has no target_ref or
            // write_attempted field, unlike the stale refusals.
            EXPECT_EQ(b, (json{{"error", "invalid_params"},
                               {"hint", hint},
                               {"operation", operation},
                               {"state", "C"},
                               {"success", false}}))
                << command << row.params.dump();
        }
    }
    // Neither the accepted nor the refused rows touched the cache: a bare index is taken from the
    // parameters alone.
    EXPECT_EQ(cache.reads(), 0);
    auto conflicting = run(members.track("arm"), json{{"index", 2}, {"track", 5}});
    ASSERT_NE(conflicting.refusal(), nullptr);
    EXPECT_EQ(conflicting.refusal()->text,
              "{\"error\":\"invalid_params\",\"hint\":\"arm requires explicit 'index' (Int \u2265 0)\",\"operation\":"
              "\"track.set_arm\",\"state\":\"C\",\"success\":false}");
    // set_instrument reads "index" only.
    auto instrument = run(members.track("set_instrument"), json{{"index", 4}});
    ASSERT_NE(instrument.resolved(), nullptr);
    EXPECT_EQ(instrument.resolved()->index, 4);
    EXPECT_EQ(refusalOf(run(members.track("set_instrument"), json{{"track", 4}}))["hint"],
              "set_instrument requires explicit 'index' (Int \u2265 0)");
}

TEST_F(TargetResolution, ExplicitIndexesOfThePluginAndMixerMembers) {
    struct Row {
        json params;
        std::optional<std::int64_t> index;
    };
    // These members read "track" and ignore "index", so a lone index of 3 is refused. Text is
    // trimmed before it is parsed, which makes " 3 " equal to 3, and 3.0 passes as a whole number
    // where 3.5 does not.
    const std::vector<Row> pluginRows{{json{{"track", " 3 "}}, 3}, {json{{"track", 3}}, 3},  {json{{"track", 3.0}}, 3},
                                      {json{{"track", 3.5}}, {}},   {json{{"track", -1}}, {}}, {json{{"track", true}}, {}},
                                      {json{{"track", ""}}, {}},    {json{{"track", "x"}}, {}}, {json{{"index", 3}}, {}},
                                      {json::object(), {}}};
    // The wording of the refusal differs by command. The get_param_verified hint asks for a
    // target_ref, although the rows with a valid track resolve for that command too.
    const std::vector<std::pair<std::string, std::string>> plugins{
        {"get_param_verified", "get_param_verified requires target_ref"},
        {"set_param_verified", "set_param_verified requires explicit 'track' (Int >= 0)"},
        {"set_eq_band_verified", "set_eq_band_verified requires explicit 'track' (Int >= 0)"},
        {"insert_verified", "insert_verified requires explicit 'track' (Int >= 0)"}};
    for (const auto& [command, hint] : plugins) {
        for (const auto& row : pluginRows) {
            auto outcome = run(Members::plugin(command), row.params);
            if (row.index) {
                ASSERT_TRUE(outcome.isSuccess()) << command << row.params.dump();
                EXPECT_EQ(outcome.resolved()->index, *row.index);
            } else {
                // Plug-in refusals carry no "operation" field, so the expected object is one key
                // shorter than the one for the track members.
                EXPECT_EQ(refusalOf(outcome),
                          (json{{"error", "invalid_params"}, {"hint", hint}, {"state", "C"}, {"success", false}}))
                    << command << row.params.dump();
            }
        }
    }

    // Either key may supply the index. With both present, 2 and "2" agree and resolve to 2, while
    // 2 and 3 conflict and are refused.
    const std::vector<Row> mixerRows{{json{{"track", 2}}, 2},
                                     {json{{"index", 2}}, 2},
                                     {json{{"track", 2}, {"index", "2"}}, 2},
                                     {json{{"track", 2}, {"index", 3}}, {}},
                                     {json{{"track", -1}}, {}},
                                     {json{{"track", 1.5}}, {}},
                                     {json::object(), {}}};
    const std::vector<std::pair<std::string, std::string>> mixers{
        {"set_volume", "set_volume requires explicit 'track' or non-conflicting 'index' (Int >= 0)"},
        {"set_pan", "set_pan requires explicit 'track' or non-conflicting 'index' (Int >= 0)"},
        {"set_output_verified",
         "set_output_verified requires explicit 'track' or non-conflicting 'index' (Int >= 0), or a 'target_ref'"}};
    for (const auto& [command, hint] : mixers) {
        for (const auto& row : mixerRows) {
            auto outcome = run(members.mixer(command), row.params);
            if (row.index) {
                ASSERT_TRUE(outcome.isSuccess()) << command << row.params.dump();
                EXPECT_EQ(outcome.resolved()->index, *row.index);
            } else {
                EXPECT_EQ(refusalOf(outcome),
                          (json{{"error", "invalid_params"}, {"hint", hint}, {"state", "C"}, {"success", false}}))
                    << command << row.params.dump();
            }
        }
    }
    // The exact-strip members never act on a bare index.
    for (const auto& command : exactStripCommands)
        expectStale(run(members.mixer(command), json{{"index", 2}}), "mixer." + command, "", command);
    // The count covers the stale refusals of the exact-strip commands as well, so those are
    // decided before the cache is consulted.
    EXPECT_EQ(cache.reads(), 0);
}

TEST_F(TargetResolution, MalformedReferencesAreRefusedBeforeAnyRead) {
    // A properly issued reference, from which the near misses further down are derived.
    auto bass = issueTrack(0, "Bass");
    for (const json& value : {json(nullptr), json(7), json("   "), json(""), json(json::array())})
        expectStale(run(members.track("delete"), json{{"target_ref", value}}), "track.delete", "", value.dump());
    // Without a registry even an empty or non-string reference is unavailable, not stale.
    for (const json& value : {json(7), json(""), json(" " + bass)}) {
        // The missing registry is reported before the value is examined. A number and an empty
        // string therefore give the same error as a well-formed reference, and the refusal echoes
        // the trimmed text, so " " + bass comes back as bass.
        auto b = refusalOf(run(members.track("select"), json{{"target_ref", value}}, false));
        EXPECT_EQ(b["error"], "target_ref_unavailable");
        EXPECT_EQ(b["target_ref"], value.is_string() ? trimWhitespaceAndNewlines(value.get<std::string>()) : "");
    }
    // The select member never answers its index refusal once a "target_ref" key is present.
    expectStale(run(members.track("select"), json{{"target_ref", 5}}), "track.select", "");
    for (const std::string& unknown :
         {"trk_" + makeRandomUUIDString(), bass.substr(0, bass.size() - 1), "mix_" + bass.substr(4)})
        expectStale(run(members.track("delete"), json{{"target_ref", "\n" + unknown + " "}}), "track.delete", unknown);
    // No lookup that failed in the registry went on to read the cache, even for values that looked
    // like references.
    EXPECT_EQ(cache.reads(), 0);
}

TEST_F(TargetResolution, KindsOutsideTheMemberOrWithAChangedFingerprintAreStale) {
    auto song = ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", 0);
    ASSERT_TRUE(song.has_value());
    auto prj = registry.issueReference(TargetKind::project, *song, song->fingerprint()).rawValue;
    // Strip and insert references are issued for the same track as the real one, so that what sets
    // them apart for the members is their kind and not the track they name.
    auto mix = registry.issueReference(TargetKind::mixerStrip, resolutionTrack(1, "Keys"), "1:4:Keys").rawValue;
    auto ins = registry.issueReference(TargetKind::pluginInsert, resolutionTrack(1, "Keys"), "1:4:Keys|insert=0|plugin=EQ").rawValue;
    // The descriptor says "Keys" but the recorded fingerprint says "Keyz". The fingerprint
    // computed from the descriptor no longer equals the recorded one, so the reference counts as
    // stale.
    auto drifted = registry.issueReference(TargetKind::track, resolutionTrack(1, "Keys"), "1:4:Keyz").rawValue;
    // Its fingerprint says insert=0 while the call passes 1, a disagreement that makes the plug-in
    // members refuse it even though its kind is one they accept.
    auto brokenInsert = registry.issueReference(TargetKind::pluginInsert, resolutionTrack(1, "Keys"), "1:4:Keys|insert=0|plugin=Chorus", 1)
                            .rawValue;
    auto trk = issueTrack(1, "Keys");
    // The cache holds the matching track, so the refusals below cannot be blamed on a missing one.
    cache.tracks = {cachedTrack(1, "Keys")};
    for (const auto& ref : {prj, mix, ins, drifted})
        expectStale(run(members.track("delete"), json{{"target_ref", ref}}), "track.delete", ref);
    for (const auto& command : {"get_param_verified", "set_param_verified", "set_eq_band_verified", "insert_verified"}) {
        for (const auto& ref : {prj, mix, brokenInsert})
            EXPECT_EQ(refusalOf(run(Members::plugin(command), json{{"target_ref", ref}}))["error"],
                      "stale_target_reference");
    }
    // The kind and the fingerprint are checked against the registry first, so none of these
    // refusals needed the cache.
    EXPECT_EQ(cache.reads(), 0);
    // Only plug-in inserts pass get_param_verified; a track reference passes the other three.
    expectStale(run(Members::plugin("get_param_verified"), json{{"target_ref", trk}}), "get_param_verified", trk);
    for (const auto& command : {"set_param_verified", "set_eq_band_verified", "insert_verified"}) {
        auto outcome = run(Members::plugin(command), json{{"target_ref", trk}});
        ASSERT_NE(outcome.resolved(), nullptr) << command;
        EXPECT_EQ(outcome.resolved()->index, 1) << command;
    }
    // The index comes from the descriptor bound to the insert: the request names no track, yet the
    // outcome is 1.
    auto insert = run(Members::plugin("get_param_verified"), json{{"target_ref", ins}});
    ASSERT_NE(insert.resolved(), nullptr);
    EXPECT_EQ(insert.resolved()->index, 1);
    EXPECT_NE(brokenInsert, ins);
    // Six references were issued: project, strip, good insert, drifted track, broken insert and
    // plain track. The refusals neither removed a binding nor added one.
    EXPECT_EQ(registry.bindingCount(), 6u);
}

TEST_F(TargetResolution, TrackRoad) {
    auto bass = issueTrack(3, "Bass");
    // The ids 0 and 3 sit at positions 0 and 1 of the list, so a match made by position instead of
    // id would miss "Bass" at 3.
    cache.tracks = {cachedTrack(0, "Drums"), cachedTrack(3, "Bass")};
    // The surrounding blank and newline are trimmed, and the outcome below holds the clean
    // reference, not the text as sent.
    auto outcome = run(members.track("delete"), json{{"target_ref", " " + bass + "\n"}});
    ASSERT_NE(outcome.resolved(), nullptr);
    EXPECT_EQ(outcome.resolved()->index, 3);
    ASSERT_TRUE(outcome.resolved()->reference.has_value());
    EXPECT_EQ(outcome.resolved()->reference->rawValue, bass);
    ASSERT_TRUE(outcome.resolved()->binding.has_value());
    EXPECT_EQ(outcome.resolved()->binding->observedFingerprint, "3:4:Bass");

    struct Row {
        json extra;
        bool resolves;
    };
    // An index sent beside a track reference is a cross-check, not an alternative. It must parse
    // and equal the bound 3, and when both keys are given both must match: 3 with 4 is refused
    // although the first one fits.
    const std::vector<Row> agreement{{json{{"index", 3}}, true},          {json{{"track", "3"}}, true},
                                     {json{{"index", 3}, {"track", 3}}, true}, {json{{"index", 2}}, false},
                                     {json{{"index", -3}}, false},         {json{{"index", "x"}}, false},
                                     {json{{"index", 3}, {"track", 4}}, false}};
    for (const auto& row : agreement) {
        json params = row.extra;
        params["target_ref"] = bass;
        auto result = run(members.track("mute"), params);
        if (row.resolves) {
            ASSERT_NE(result.resolved(), nullptr) << params.dump();
            EXPECT_EQ(result.resolved()->index, 3) << params.dump();
        } else {
            expectStale(result, "track.set_mute", bass, params.dump());
        }
    }

    // First the name changes at the bound index, then the name survives but at index 2. Either
    // change makes the cached track differ from "3:4:Bass", so both are stale.
    cache.tracks = {cachedTrack(3, "Bassline")};
    expectStale(run(members.track("delete"), json{{"target_ref", bass}}), "track.delete", bass);
    cache.tracks = {cachedTrack(2, "Bass")};
    expectStale(run(members.track("delete"), json{{"target_ref", bass}}), "track.delete", bass);
}

TEST_F(TargetResolution, TrackRoadChecksTheLiveNames) {
    auto bass = issueTrack(3, "Bass");
    cache.tracks = {cachedTrack(3, "Bass")};
    json params{{"target_ref", bass}};
    // The cache is in order here, but the live list shows "Bass" at 0 and 3. The bound index is
    // among them and the request is still refused, since the name no longer singles out one track;
    // both indexes are reported.
    members.all = [] { return std::optional<TrackNames>({{0, "Bass"}, {3, "Bass"}}); };
    auto ambiguous = refusalOf(run(members.track("solo"), params));
    EXPECT_EQ(ambiguous["error"], "ambiguous_target_name");
    EXPECT_EQ(ambiguous["ambiguous_track_indices"], json::array({0, 3}));
    EXPECT_EQ(ambiguous["operation"], "track.set_solo");
    members.all = [] { return std::optional<TrackNames>({{3, "Bass"}}); };
    EXPECT_TRUE(run(members.track("solo"), params).isSuccess());
    // The cache still says "Bass", so this refusal comes from the live list alone and reports the
    // name found at index 3.
    members.all = [] { return std::optional<TrackNames>({{3, "Keys"}}); };
    EXPECT_EQ(refusalOf(run(members.track("solo"), params))["observed_track_name"], "Keys");
    members.all = nullptr;
    // This reader answers "Bass" for whatever index it is asked about, which agrees with the
    // reference, and the request is refused all the same. A matching single name does not stand in
    // for the full list.
    members.one = [](std::int64_t) { return std::optional<std::string>("Bass"); };
    EXPECT_EQ(refusalOf(run(members.track("solo"), params))["hint"],
              "target_ref no longer names the live track at its bound index (out-of-band reorder)");
    // Plug-in members pass no readers: whatever the live names, no live-name refusal.
    EXPECT_TRUE(run(Members::plugin("set_param_verified"), params).isSuccess());
}

TEST_F(TargetResolution, TheTraceEventIsRecordedOnTheTrackRoadOnly) {
    auto store = std::make_shared<OperationTraceStore>();
    // The store and the context are both bound through named locals, so the bindings last until
    // the test ends; unnamed temporaries would be gone before the first member ran.
    OperationTraceStore::Binding bindStore(store);
    auto context = OperationTraceContext::make();
    OperationTraceContext::Binding bindContext(context);
    auto trace = store->begin("track.delete");
    context->registerTrace(trace);
    // Gives an empty list when the trace is unknown, so the assertion after it first confirms that
    // the trace exists. Without that, the later check for no events could pass for the wrong
    // reason.
    auto events = [&] {
        auto recorded = store->trace(trace);
        return recorded ? recorded->events : decltype(recorded->events){};
    };
    ASSERT_TRUE(store->trace(trace).has_value());

    auto bass = issueTrack(3, "Bass");
    cache.tracks = {cachedTrack(3, "Bass")};
    platform::AXElementTree tree;
    auto strip = testing::mixerStrip(tree, "file:///tmp/Song.logicx/");
    auto mix = registry.issueReference(TargetKind::mixerStrip, resolutionTrack(3, "Bass"), "3:4:Bass", std::nullopt, std::nullopt,
                                       strip).rawValue;
    // The recorded project path and the document of the strip must name the same file, or the
    // strip requests below would be refused instead of resolving.
    cache.setProjectPath("/tmp/Song.logicx");
    cache.strips = {testing::cachedStrip(strip)};

    ASSERT_TRUE(run(members.track("delete"), json{{"index", 3}}).isSuccess());
    ASSERT_TRUE(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}).isSuccess());
    ASSERT_TRUE(run(members.mixer("set_volume"), json{{"target_ref", mix}}).isSuccess());
    // The index 1 conflicts with the bound 3, which shows that a refused track reference leaves no
    // event either.
    expectStale(run(members.track("delete"), json{{"target_ref", bass}, {"index", 1}}), "track.delete", bass);
    EXPECT_TRUE(events().empty());

    // The same member recorded nothing for the strip reference above. With a track reference it
    // records exactly one event, so the choice depends on the road taken and not on the command.
    ASSERT_TRUE(run(members.mixer("set_volume"), json{{"target_ref", bass}}).isSuccess());
    auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].phase, TracePhase::targetResolved);
    EXPECT_EQ(recorded[0].attributes, (TraceAttributes{{"outcome", "resolved"}, {"target_ref", bass}}));
}

TEST_F(TargetResolution, MixerStripRoad) {
    platform::AXElementTree tree;
    // The document is a percent-encoded URL with a trailing slash while the cache holds a plain
    // path. Both have to reduce to "/tmp/My Song.logicx" before they compare equal.
    auto strip = testing::mixerStrip(tree, "file:///tmp/My%20Song.logicx/");
    auto mix = registry.issueReference(TargetKind::mixerStrip, resolutionTrack(4, "Keys"), "4:4:Keys", std::nullopt, std::nullopt,
                                       strip).rawValue;
    cache.setProjectPath("/tmp/My Song.logicx");
    auto other = testing::mixerStrip(tree, strip.document);
    // The wanted strip comes last, behind another strip of the same document and an entry without
    // one, so the search has to pass over both and cannot settle for a matching document.
    cache.strips = {testing::cachedStrip(other), testing::cachedStrip(std::nullopt),
                    testing::cachedStrip(strip)};
    for (const auto& command : exactStripCommands) {
        // A project_ref key holding null is refused rather than treated as absent.
        auto outcome = run(members.mixer(command), json{{"target_ref", mix}, {"project_ref", json(nullptr)}});
        EXPECT_EQ(refusalOf(outcome)["hint"], "project_ref is stale or does not identify the current project");
        outcome = run(members.mixer(command), json{{"target_ref", " " + mix}});
        ASSERT_NE(outcome.resolved(), nullptr) << command;
        // The index 4 is the one bound to the reference; the strip itself sits at position 2 of
        // the cached list.
        EXPECT_EQ(outcome.resolved()->index, 4);
        ASSERT_TRUE(outcome.resolved()->binding.has_value()) << command;
        EXPECT_EQ(outcome.resolved()->binding->physicalMixerStrip, strip);
    }
    // Any index beside a strip reference, even an agreeing one.
    for (const json& extra : {json{{"index", 4}}, json{{"track", 4}}, json{{"track", nullptr}}}) {
        // Even a "track" key holding null counts as present, since it is the key beside the strip
        // reference that is refused and not its value.
        json params = extra;
        params["target_ref"] = mix;
        expectStale(run(members.mixer("set_pan"), params), "mixer.set_pan", mix, extra.dump());
        expectStale(run(members.mixer("get_output_verified"), params), "mixer.get_output_verified", mix);
    }
    // A blank reference reaches the routine only for set_input_bus_verified.
    expectStale(run(members.mixer("set_input_bus_verified"), json{{"target_ref", "   "}}),
                "mixer.set_input_bus_verified", "");
    // A track reference is no strip reference.
    auto trk = issueTrack(4, "Keys");
    expectStale(run(members.mixer("set_send_level_verified"), json{{"target_ref", trk}}),
                "mixer.set_send_level_verified", trk);

    // From here one condition is broken at a time: the strip is missing, then the project path is
    // unknown, then it names another file.
    cache.strips = {testing::cachedStrip(other)};
    expectStale(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}), "mixer.get_output_verified", mix);
    cache.strips = {testing::cachedStrip(strip)};
    cache.setProjectPath(std::nullopt);
    expectStale(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}), "mixer.get_output_verified", mix);
    cache.setProjectPath("/tmp/Other.logicx");
    expectStale(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}), "mixer.get_output_verified", mix);
    // The project moved between the two reads of the cache.
    ProjectInfo before, after;
    before.filePath = "/tmp/My Song.logicx";
    after.filePath = "/tmp/Other.logicx";
    cache.projects = {before, after};
    // Restarting the counter makes the number checked below cover this request alone.
    cache.projectReads = 0;
    expectStale(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}), "mixer.get_output_verified", mix);
    // Two reads show that the first path was accepted and the second caused the refusal; a
    // mismatch on the first would have stopped at one.
    EXPECT_EQ(cache.projectReads, 2);
}

TEST_F(TargetResolution, MixerStripRoadStopsForACancelledRequest) {
    platform::AXElementTree tree;
    auto strip = testing::mixerStrip(tree, "file:///tmp/Song.logicx/");
    auto mix = registry.issueReference(TargetKind::mixerStrip, resolutionTrack(0, "Bass"), "0:4:Bass", std::nullopt, std::nullopt,
                                       strip).rawValue;
    cache.setProjectPath("/tmp/Song.logicx");
    cache.strips = {testing::cachedStrip(strip)};
    {
        // The reference, strip and project are valid, so the cancellation is the one reason left
        // for a refusal. It applies within this block.
        SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
        expectStale(run(members.mixer("get_output_verified"), json{{"target_ref", mix}}), "mixer.get_output_verified", mix);
        // One strip read and one project read mean that the request stopped before the second
        // project read an uncancelled one makes.
        EXPECT_EQ(cache.stripReads, 1);
        EXPECT_EQ(cache.projectReads, 1);
    }
    OperationTraceContext::Fields fields;
    // The second way to cancel: the scope above has ended, and now the bound request context
    // reports the cancellation.
    fields.cancellationRequested = [] { return true; };
    auto context = OperationTraceContext::make(fields);
    OperationTraceContext::Binding bind(context);
    expectStale(run(members.mixer("set_volume"), json{{"target_ref", mix}}), "mixer.set_volume", mix);
}

TEST_F(TargetResolution, TheLastProjectCheckRefusesAProjectThatChangedMeanwhile) {
    auto song = ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", 0);
    ASSERT_TRUE(song.has_value());
    auto prj = registry.issueReference(TargetKind::project, *song, song->fingerprint()).rawValue;
    auto bass = issueTrack(3, "Bass");
    cache.tracks = {cachedTrack(3, "Bass")};
    platform::AXElementTree tree;
    auto strip = testing::mixerStrip(tree, "file:///tmp/Song.logicx");
    auto mix = registry.issueReference(TargetKind::mixerStrip, resolutionTrack(3, "Bass"), "3:4:Bass", std::nullopt, std::nullopt,
                                       strip).rawValue;
    cache.setProjectPath("/tmp/Song.logicx");
    cache.strips = {testing::cachedStrip(strip)};

    // Same file, another name: the strip's document still belongs to the recorded project.
    auto other = ProjectIssuance::issueProjectReference("Other", "/tmp/Song.logicx", 0);
    ASSERT_TRUE(other.has_value());
    for (const auto& target : {bass, mix}) {
        // Calls the routine directly because the members offer no way to set the hook that runs
        // between resolving and the last check.
        Inputs inputs;
        inputs.operation = "mixer.set_volume";
        inputs.indexParameterKeys = {"track", "index"};
        inputs.acceptedKinds = std::vector{TargetKind::track, TargetKind::mixerStrip};
        bool switched = false;
        inputs.beforeReverification = [&] {
            // Another project is recorded; the track and strip bindings themselves stay current.
            registry.issueReference(TargetKind::project, *other, other->fingerprint());
            switched = true;
        };
        auto outcome = resolveAndVerify(json{{"target_ref", target}, {"project_ref", prj}}, &registry, cache.access(), inputs);
        // Proves that the request got as far as the hook. An earlier refusal would leave the flag
        // false and could hide behind the same error.
        EXPECT_TRUE(switched);
        auto b = refusalOf(outcome);
        EXPECT_EQ(b["hint"], "project_ref is stale or does not identify the current project") << target;
        EXPECT_EQ(b["project_ref"], prj);
        // The hook left "Other" as the recorded project, so "Song" is recorded again and its
        // reference renewed before the next target runs.
        prj = registry.issueReference(TargetKind::project, *song, song->fingerprint()).rawValue;
    }
}

// Adds a simulated Logic Pro and a "Bass" reference tied to the header at index 0, so tests can
// move or rename real headers and see what the reference still proves.
class RetainedHeader : public TargetResolution {
  protected:
    SimScene scene;
    std::string bass;

    void SetUp() override {
        auto here = ProjectIssuance::issueProjectReference("Demo", SimScene::projectPath, 0);
        ASSERT_TRUE(here.has_value());
        // The project is recorded before the track reference is issued, so the header is bound
        // while a current project is known.
        registry.issueReference(TargetKind::project, *here, here->fingerprint());
        auto d = resolutionTrack(0, "Bass");
        bass = registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, scene.bind(0)).rawValue;
        // A copy of the scene at this moment. After a change to the scene a test has to refresh
        // it, unless a cache that lags behind is the point.
        cache.tracks = scene.trackStates();
    }
};

TEST_F(RetainedHeader, RenameFollowsTheHeaderToItsLiveIndex) {
    auto outcome = run(members.track("rename"), json{{"target_ref", bass}, {"index", 0}});
    ASSERT_NE(outcome.resolved(), nullptr);
    EXPECT_EQ(outcome.resolved()->index, 0);

    // Bass moves from index 0 to 1. Rename follows the retained header and answers 1, while the
    // binding it returns keeps the descriptor with the issued index 0: resolving does not rewrite
    // it.
    scene.swapFirstTwo();
    cache.tracks = scene.trackStates();
    outcome = run(members.track("rename"), json{{"target_ref", bass}});
    ASSERT_NE(outcome.resolved(), nullptr);
    EXPECT_EQ(outcome.resolved()->index, 1);
    ASSERT_TRUE(outcome.resolved()->binding.has_value());
    EXPECT_EQ(outcome.resolved()->binding->descriptor.trackIndex, 0);
    // The old index beside the reference is refused; the other members refuse the moved header.
    expectStale(run(members.track("rename"), json{{"target_ref", bass}, {"index", 0}}), "track.rename", bass);
    expectStale(run(members.track("delete"), json{{"target_ref", bass}}), "track.delete", bass);
}

TEST_F(RetainedHeader, RenameRefusesWhatNoLongerProvesTheHeader) {
    // The live header shows another name than the one bound.
    scene.rename("Bass", "Sub");
    // The cache has not been refreshed, so the changed name can be seen on the live header alone.
    expectStale(run(members.track("rename"), json{{"target_ref", bass}}), "track.rename", bass);
    scene.rename("Sub", "Bass");
    ASSERT_TRUE(run(members.track("rename"), json{{"target_ref", bass}}).isSuccess());

    // Two cached tracks on the same header, or none.
    auto doubled = cache.tracks;
    // The front entry is Bass, so two cached tracks now share its header and neither can be
    // chosen.
    doubled.push_back(doubled.front());
    cache.tracks = doubled;
    expectStale(run(members.track("rename"), json{{"target_ref", bass}}), "track.rename", bass);
    cache.tracks.clear();
    expectStale(run(members.track("rename"), json{{"target_ref", bass}}), "track.rename", bass);

    // A project change before the last check reads as a stale target, not as the project refusal.
    cache.tracks = scene.trackStates();
    auto recorded = registry.currentProjectDescriptor();
    ASSERT_TRUE(recorded.has_value());
    auto here = *recorded;
    auto prj = registry.issueReference(TargetKind::project, here, here.fingerprint()).rawValue;
    Inputs inputs;
    inputs.operation = "track.rename";
    inputs.indexParameterKeys = {"index", "track"};
    // Rebinding the project to an identical descriptor changes nothing that matters, and the
    // request succeeds. This control case shows that the refusal below comes from the changed
    // project and not from the hook having run.
    inputs.beforeReverification = [&] { registry.rebindAfterRename(prj, here); };
    auto unchanged = resolveAndVerify(json{{"target_ref", bass}, {"project_ref", prj}}, &registry, cache.access(), inputs);
    ASSERT_TRUE(unchanged.isSuccess());
    inputs.beforeReverification = [&] {
        auto moved = here;
        moved.projectName = "Renamed";
        registry.issueReference(TargetKind::project, moved, moved.fingerprint());
    };
    expectStale(resolveAndVerify(json{{"target_ref", bass}, {"project_ref", prj}}, &registry, cache.access(), inputs),
                "track.rename", bass);
}

TEST_F(RetainedHeader, ALostHeaderIsTheRetiredHeaderRefusal) {
    // The Bass track itself is left alone. Adding a track and assigning ids is enough for the
    // bound header to be lost, which is a different case from a header that moved.
    scene.logic->mutate([](simlogic::Model& m) {
        simlogic::Track vocals;
        vocals.name = "Vocals";
        m.tracks.push_back(vocals);
        m.assignIds();
    });
    auto outcome = run(members.track("rename"), json{{"target_ref", bass}});
    ASSERT_TRUE(outcome.refusal());
    // The hint differs from the general stale one, so expectStale would not fit. The raw text also
    // pins the escaped slash in "project\/window", which parsing would hide.
    EXPECT_EQ(outcome.refusal()->text,
              R"({"error":"stale_target_reference","hint":"The retained track is no longer in its issued )"
              R"(project\/window","operation":"track.rename","state":"C","success":false,"target_ref":")" + bass +
                  R"(","write_attempted":false})");
}

TEST_F(RetainedHeader, AHeaderThatMovesWhileResolvingIsRefused) {
    for (const std::string operation : {"track.rename", "track.delete"}) {
        cache.tracks = scene.trackStates();
        Inputs inputs;
        inputs.operation = operation;
        inputs.indexParameterKeys = {"index", "track"};
        // The swap happens after the header was resolved, so just the last check can notice it.
        // That holds for rename too, although rename follows a header that moved before the
        // request.
        inputs.beforeReverification = [&] { scene.swapFirstTwo(); };
        expectStale(resolveAndVerify(json{{"target_ref", bass}}, &registry, cache.access(), inputs), operation, bass);
        // The hook is cleared before the headers are swapped back; left in place, it would swap
        // them again during the next call. The success that follows shows that the refusal did not
        // spoil the reference.
        inputs.beforeReverification = nullptr;
        scene.swapFirstTwo();
        ASSERT_TRUE(resolveAndVerify(json{{"target_ref", bass}}, &registry, cache.access(), inputs).isSuccess());
    }
}

TEST_F(RetainedHeader, TrackRoadProvesTheHeaderIndex) {
    // Reads the names from the scene at each call, so the live list follows the swap below without
    // being set again.
    members.all = [this] {
        TrackNames names;
        auto shown = scene.names();
        for (std::size_t i = 0; i < shown.size(); ++i) names[static_cast<std::int64_t>(i)] = shown[i];
        return std::optional<TrackNames>(names);
    };
    ASSERT_TRUE(run(members.track("delete"), json{{"target_ref", bass}}).isSuccess());
    // Taken after a successful request and before the refused one, so the comparisons at the end
    // isolate what the refusal did to the registry.
    auto snapshot = registry.snapshot();
    auto count = registry.bindingCount();
    scene.swapFirstTwo();
    cache.tracks = scene.trackStates();
    // After the swap the live list would also show another name at index 0, but the expected
    // answer is the general stale refusal and not a live-name one.
    expectStale(run(members.track("delete"), json{{"target_ref", bass}}), "track.delete", bass);
    EXPECT_EQ(registry.snapshot(), snapshot);
    EXPECT_EQ(registry.bindingCount(), count);
}

} // namespace
} // namespace corvane
