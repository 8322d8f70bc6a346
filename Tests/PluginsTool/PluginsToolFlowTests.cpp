/*
 * Drives the plug-ins dispatcher in process, with a recording channel in place of the
 * Accessibility one, and checks what is sent, what is refused unsent and what is added to the
 * answer. A typical test issues a reference through the rig's registry, scripts the channel's
 * answer, runs one command, then looks at the routed arguments, the JSON body and the gate.
 * Registry, cache, gate and cancel flag belong to the rig and are shared by its calls, so a
 * scripted answer can change them in the middle of an operation. The argument builders and the
 * parameter plan are called directly, the plan through scripted services of its own.
 */
#include "PluginsTool/PluginsToolFixture.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::testing {
namespace {

const char* const compressor = "logic.stock.effect.compressor";
const char* const channelEQ = "logic.stock.effect.channel_eq";

// Absent and empty are different results here: a key that was not sent gives nullopt, while one
// sent with no text gives "". The insert test relies on this, because an empty slot is sent with
// an expected plug-in identity of "".
std::optional<std::string> argument(const RecordingChannel::Seen& seen, const std::string& key) {
    auto it = seen.params.find(key);
    return it == seen.params.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The reference is issued for insert 2 of track 1, and the request names no track, so the track
// index, track name and project path that arrive at the channel can only come from the binding and
// the registry.
TEST(PluginsToolReads, RouteTheBoundInsertAndStampOnlyAStateAAnswer) {
    PluginsRig rig;
    auto ref = rig.insRef(1, "Keys", 2, compressor);
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateA({{"observed_raw", -20.0}})); };
    // The request's own track never reaches the operation; aliases only corroborate.
    auto result = rig.call("get_param_verified", {{"target_ref", ref}, {"param", " threshold "}, {"plugin", "Compressor"},
                                                  {"insert", 2}});
    ASSERT_FALSE(result.isError) << result.text;
    auto seen = rig.routed();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].operation, "plugin.get_param_verified");
    // The whole map is compared, so an argument too many fails as surely as a missing one. It also
    // pins the normalising: " threshold " arrives trimmed, and the alias "Compressor" arrives as
    // the catalogue id.
    const std::map<std::string, std::string> expected = {
        {"track", "1"}, {"plugin", compressor}, {"project_expected_path", SimScene::projectPath},
        {"expected_track_name", "Keys"}, {"param", "threshold"}, {"insert", "2"},
        {"expected_slot_read_status", "ok"}, {"expected_plugin_identity", compressor}};
    EXPECT_EQ(seen[0].params, expected);
    auto b = body(result);
    EXPECT_EQ(b["target_ref"], ref);
    // The fingerprint is the one insRef built at issue: the track descriptor's own fingerprint,
    // here "1:4:Keys", followed by the insert and the plug-in id.
    EXPECT_EQ(b["target_fingerprint"], "1:4:Keys|insert=2|plugin=" + std::string(compressor));
    EXPECT_EQ(b["observed_raw"], -20.0);

    // State B is still a successful answer, but it is not verified, so it must not carry the
    // reference and fingerprint that would present it as proof about that insert.
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateB()); };
    auto unverified = body(rig.call("get_param_verified", {{"target_ref", ref}, {"param", "threshold"}}));
    EXPECT_FALSE(unverified.contains("target_ref"));
    EXPECT_FALSE(unverified.contains("target_fingerprint"));
}

// Each misuse has to be caught from the binding and the request alone. The parameters are built by
// a function because a reference resolves only in the registry that issued it, and every case gets
// a rig of its own.
TEST(PluginsToolReads, MisusedReferencesAreStaleBeforeAnyRead) {
    struct Case {
        const char* name;
        const char* command;
        std::function<json(PluginsRig&)> params;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a track reference", "get_param_verified",
         [](PluginsRig& r) { return json{{"target_ref", r.trackRef(0, "Bass")}, {"param", "gain"}}; },
         "stale_target_reference"},
        {"an empty slot", "get_param_verified",
         [](PluginsRig& r) { return json{{"target_ref", r.insRef(0, "Bass", 3, "")}, {"param", "gain"}}; },
         "stale_target_reference"},
        {"the Channel EQ read of a Compressor", "get_channel_eq_state_verified",
         [](PluginsRig& r) { return json{{"target_ref", r.insRef(0, "Bass", 0, compressor)}}; }, "stale_target_reference"},
        {"a plug-in alias that disagrees", "get_channel_eq_state_verified",
         [](PluginsRig& r) {
             // One alias agrees and the other does not: "channel eq" fits the bound plug-in,
             // "Gain" contradicts it. A single disagreeing alias is enough to refuse, so a match
             // on the first one must not end the check.
             return json{{"target_ref", r.insRef(0, "Bass", 0, channelEQ)}, {"plugin", "channel eq"}, {"plugin_name", "Gain"}};
         },
         "stale_target_reference"},
        {"an insert that disagrees", "get_param_verified",
         [](PluginsRig& r) {
             // The reference is bound to insert 3 and the request says 2. The insert number may
             // only confirm the binding; it does not redirect the read to another slot.
             return json{{"target_ref", r.insRef(0, "Bass", 3, compressor)}, {"param", "threshold"}, {"insert", 2}};
         },
         "stale_target_reference"},
        {"another project's path", "get_channel_eq_state_verified",
         [](PluginsRig& r) {
             // The reference itself is good here. The path differs from the recorded project,
             // which has an error code of its own, so a caller can tell a wrong project from a
             // stale reference.
             return json{{"target_ref", r.insRef(0, "Bass", 0, channelEQ)}, {"project_expected_path", "/tmp/Other.logicx"}};
         },
         "project_identity_mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto result = rig.call(c.command, c.params(rig));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(body(result)["error"], c.error) << result.text;
        EXPECT_EQ(body(result)["write_attempted"], false);
        EXPECT_TRUE(rig.routed().empty());
        // A refusal must leave the gate free, whether it came before the gate was taken or after;
        // a gate left held would block the verified operations that follow.
        EXPECT_FALSE(rig.gate.inProgress());
    }
    // Channel EQ named by its display name corroborates.
    PluginsRig rig;
    auto ok = rig.call("get_channel_eq_state_verified", {{"target_ref", rig.insRef(0, "Bass", 0, channelEQ)}, {"plugin", "Channel EQ"}});
    EXPECT_EQ(rig.routed().size(), 1u) << ok.text;
}

// Every refusal of a read, the resolver's included, names the read that was refused.
TEST(PluginsToolReads, EveryRefusalNamesTheReadItRefuses) {
    // The least each command needs besides its reference, so that the reference is the only thing
    // left to refuse. The target_ref is added below, once the rig that issues it exists.
    const std::vector<std::pair<const char*, json>> reads = {
        {"get_param_verified", {{"param", "threshold"}}},
        {"get_channel_eq_state_verified", json::object()},
        {"plan_parameter_changes", {{"changes", json::array({{{"param", "threshold"}, {"value", 10}}})}}},
    };
    struct Reference {
        const char* name;
        std::function<std::string(PluginsRig&)> make;
    };
    // Three ways for a reference to fail: well formed but unknown to the registry, known but of
    // the wrong kind, and once valid but since dropped. All three must give the same error and
    // name the refused command.
    const std::vector<Reference> references = {
        {"a reference never issued", [](PluginsRig&) { return "ins_" + makeRandomUUIDString(); }},
        {"a track reference", [](PluginsRig& r) { return r.trackRef(0, "Bass"); }},
        {"an insert reference dropped by a topology change",
         [](PluginsRig& r) {
             auto ref = r.insRef(0, "Bass", 0, channelEQ);
             // The order matters: the reference is issued first, the topology change then drops
             // it, and noting the project afterwards restores the record a plug-in read needs.
             // Without that last step the read could be refused for want of a project instead of
             // for its reference.
             r.registry->advanceTopologyGeneration();
             r.noteProject();
             return ref;
         }},
    };
    for (const auto& [command, extra] : reads) {
        for (const auto& reference : references) {
            SCOPED_TRACE(std::string(command) + ", " + reference.name);
            PluginsRig rig;
            json params = extra;
            params["target_ref"] = reference.make(rig);
            auto result = rig.call(command, params);
            EXPECT_TRUE(result.isError);
            auto b = body(result);
            EXPECT_EQ(b["error"], "stale_target_reference") << result.text;
            EXPECT_EQ(b["state"], "C");
            EXPECT_EQ(b["operation"], "logic_plugins." + std::string(command)) << result.text;
            // The refusal repeats the reference it was given, even one the registry does not know,
            // so a caller can tell which of its references to throw away.
            EXPECT_EQ(b["target_ref"], params["target_ref"]);
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_TRUE(rig.routed().empty());
            EXPECT_FALSE(rig.gate.inProgress());
        }
    }
}

// The reference is valid when the read is routed and goes stale while the channel is answering.
// The dispatcher therefore has to check the binding again after the read and withhold the value,
// since -20.0 may by then belong to another insert.
TEST(PluginsToolReads, AReadWhoseTargetMovedMeanwhileAnswersContextLost) {
    PluginsRig rig;
    auto ref = rig.insRef(0, "Bass", 0, compressor);
    rig.ax->answer = [&](const std::string&) {
        rig.registry->advanceTopologyGeneration();
        return ChannelResult::success(stateA({{"observed_raw", -20.0}}));
    };
    auto result = rig.call("get_param_verified", {{"target_ref", ref}, {"param", "threshold"}});
    EXPECT_TRUE(result.isError);
    auto b = body(result);
    EXPECT_EQ(b["error"], "stale_target_reference");
    EXPECT_FALSE(b.contains("observed_raw"));
    EXPECT_FALSE(rig.gate.inProgress());
}

// The builders turn a JSON request into the flat text map the channel takes. Whole maps are
// compared, so a value that cannot be read must be absent from the result, not present as an empty
// or default text.
TEST(PluginsToolWrites, BuildTheArgumentTexts) {
    struct Case {
        const char* name;
        json params;
        std::map<std::string, std::string> expected;
    };
    // Values are written as floating-point texts, so 5 becomes "5.0", while track and insert are
    // whole numbers, so 1.0 becomes "1". A blank "plugin" counts as not given, which is why the
    // name in "plugin_id" is used in its place.
    const std::vector<Case> setParam = {
        {"a number value", {{"value", 0.25}}, {{"value", "0.25"}}},
        {"a numeric text value", {{"value", "0.25"}}, {{"value", "0.25"}}},
        {"an integer value keeps a fraction", {{"value", 5}}, {{"value", "5.0"}}},
        {"an unreadable value is left out", {{"value", "loud"}}, {}},
        {"plugin_id stands in for plugin", {{"plugin", "  "}, {"plugin_id", " Gain "}}, {{"plugin", "Gain"}}},
        {"trimmed texts and whole numbers", {{"track", "2"}, {"insert", 1.0}, {"param", " gain_db "}, {"mode", "duplicate_applyback"},
          {"unit", "dB"}, {"project_expected_path", " /p.logicx\n"}},
         {{"track", "2"}, {"insert", "1"}, {"param", "gain_db"}, {"mode", "duplicate_applyback"}, {"unit", "dB"},
          {"project_expected_path", "/p.logicx"}}},
        {"non-text texts are ignored", {{"param", 3}, {"unit", false}}, {}},
    };
    for (const auto& c : setParam) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsDispatcher::setParamArguments(c.params), c.expected);
    }
    // The band write has a smaller vocabulary than the parameter write: "plugin" and "param" are
    // dropped although both are readable texts, and only the band, its parameter and the value go
    // through.
    auto eq = PluginsDispatcher::setEQBandArguments(
        {{"band", " Peak 1 "}, {"parameter", "Frequency"}, {"plugin", "Channel EQ"}, {"param", "gain"}, {"value", 1000}});
    EXPECT_EQ(eq, (std::map<std::string, std::string>{{"band", "Peak 1"}, {"parameter", "Frequency"}, {"value", "1000.0"}}));

    // "insert" and "slot" name the same argument. 2 and "2" agree and give "2"; 2 with 3, or 2
    // with "x", gives no insert at all, because choosing one of them could put the plug-in into a
    // slot the caller did not mean.
    const std::vector<Case> insert = {
        {"agreeing slot aliases", {{"insert", 2}, {"slot", "2"}}, {{"insert", "2"}}},
        {"disagreeing slot aliases", {{"insert", 2}, {"slot", 3}}, {}},
        {"an unreadable slot", {{"insert", 2}, {"slot", "x"}}, {}},
        {"expected_name is no argument", {{"track", 2}, {"expected_name", "Drums"}, {"plugin_name", "Gain"}},
         {{"track", "2"}, {"plugin", "Gain"}}},
    };
    for (const auto& c : insert) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsDispatcher::insertArguments(c.params), c.expected);
    }
}

TEST(PluginsToolWrites, RunArmedAndStampOnlyAVerifiedReferenceWrite) {
    PluginsRig rig;
    auto ref = rig.insRef(2, "Drums", 1, compressor);
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateA()); };
    // The request's track disagrees with the reference: the resolved index is what is sent.
    auto result = rig.call("set_param_verified", {{"target_ref", ref}, {"plugin", "Compressor"}, {"param", "threshold"},
                                                  {"value", -12}, {"unit", "dB"}});
    ASSERT_FALSE(result.isError) << result.text;
    auto seen = rig.routed();
    ASSERT_EQ(seen.size(), 1u);
    // The channel notes whether the write boundary was armed at the moment it was called, so this
    // shows that arming happens before the operation is routed and not after it.
    EXPECT_TRUE(seen[0].armed);
    EXPECT_EQ(argument(seen[0], "track"), "2");
    EXPECT_EQ(argument(seen[0], "insert"), "1");
    EXPECT_EQ(argument(seen[0], "expected_track_name"), "Drums");
    EXPECT_EQ(argument(seen[0], "expected_plugin_identity"), compressor);
    EXPECT_EQ(argument(seen[0], "value"), "-12.0");
    EXPECT_EQ(body(result)["target_ref"], ref);
    EXPECT_FALSE(rig.gate.inProgress());

    // Without a reference nothing is stamped, verified or not; an unverified answer is never stamped.
    auto bare = rig.call("set_param_verified", {{"track", 2}, {"insert", 1}, {"plugin", "Compressor"}, {"value", 1}});
    // The channel still answers State A here, so the missing target_ref is due to the request
    // having had none and not to an unverified result.
    EXPECT_FALSE(body(bare).contains("target_ref"));
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateB()); };
    auto unverified = rig.call("set_param_verified", {{"target_ref", ref}, {"plugin", "Compressor"}, {"value", 1}});
    EXPECT_FALSE(body(unverified).contains("target_ref"));

    // The Channel EQ write refuses a reference to a Compressor before anything is written.
    auto eq = rig.call("set_eq_band_verified", {{"target_ref", ref}, {"band", "Peak 1"}, {"parameter", "Gain"}, {"value", 1}});
    EXPECT_EQ(body(eq)["error"], "stale_target_reference");
    // The three routed calls so far are the write by reference, the bare write and the unverified
    // one. The refused band write must not add a fourth.
    EXPECT_EQ(rig.routed().size(), 3u);
    EXPECT_FALSE(rig.gate.inProgress());

    // A write whose request was cancelled after it crossed its boundary answers its own result.
    rig.ax->answer = [&](const std::string&) {
        // Setting the flag inside the answer puts the cancellation after the write was sent.
        // Reporting it as cancelled would hide a change that was made, so the verified result and
        // its stamp must come back. The flag stays set for the rest of this test.
        rig.cancelled = true;
        return ChannelResult::success(stateA({{"write_attempted", true}}));
    };
    auto cancelled = rig.call("set_param_verified", {{"target_ref", ref}, {"plugin", "Compressor"}, {"value", 1}});
    EXPECT_FALSE(cancelled.isError);
    EXPECT_EQ(body(cancelled)["write_attempted"], true);
    EXPECT_EQ(body(cancelled)["target_ref"], ref);

    // A gate held elsewhere refuses the write before anything is sent.
    ASSERT_TRUE(rig.gate.tryAcquire());
    // The request lacks a band, a parameter and a value as well, yet the answer is about the gate.
    // The count stays at 4, the cancelled write having been the fourth routed call.
    auto busy = rig.call("set_eq_band_verified", {{"track", 0}});
    EXPECT_EQ(body(busy)["error"], "verified_op_in_progress");
    EXPECT_EQ(rig.routed().size(), 4u);
    rig.gate.release();
}

// The parameter write corroborates a plug-in insert reference with the request's own "plugin"; a
// request without one is malformed, refused before the gate and before anything is read.
TEST(PluginsToolWrites, AParameterWriteByAnInsertReferenceNeedsItsPlugin) {
    // The hint is compared word for word, so a change to the dispatcher's wording has to be made
    // here too.
    const std::string hint = "set_param_verified with a plug-in insert target_ref (ins_...) requires plugin (a "
                             "canonical logic.stock.* id or alias of the referenced insert's plug-in); nothing was "
                             "written";
    struct Case {
        const char* name;
        json plugin; // merged into the request
    };
    // A plug-in name counts as given only if it is a text with something left after trimming.
    // Missing, blank and non-text names must therefore all end in the same refusal.
    const std::vector<Case> refused = {
        {"no plugin", json::object()},
        {"a plugin of blanks", {{"plugin", " \n"}}},
        {"plug-in names that are not text", {{"plugin", 3}, {"plugin_id", nullptr}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto ref = rig.insRef(0, "Bass", 1, compressor);
        json params = {{"target_ref", ref}, {"param", "threshold"}, {"value", -12}, {"unit", "dB"}};
        params.update(c.plugin);
        ASSERT_TRUE(rig.gate.tryAcquire()); // a held gate would refuse differently: the request is judged first
        auto result = rig.call("set_param_verified", params);
        rig.gate.release();
        EXPECT_TRUE(result.isError);
        auto b = body(result);
        EXPECT_EQ(b["error"], "invalid_params") << result.text;
        EXPECT_EQ(b["state"], "C");
        EXPECT_EQ(b["hint"], hint);
        EXPECT_EQ(b["operation"], "logic_plugins.set_param_verified");
        EXPECT_EQ(b["target_ref"], ref);
        EXPECT_EQ(b["write_attempted"], false);
        EXPECT_TRUE(rig.routed().empty());
        EXPECT_TRUE(rig.registry->resolveBinding(ref)) << "the reference is not what was wrong";
    }
    // Any of the plug-in aliases corroborates; a track reference and the band write need none.
    PluginsRig rig;
    auto compressorRef = rig.insRef(0, "Bass", 1, compressor);
    const std::vector<std::pair<const char*, json>> proceeding = {
        {"set_param_verified", {{"target_ref", compressorRef}, {"plugin_name", "Compressor"}, {"value", 1}}},
        {"set_param_verified", {{"target_ref", rig.trackRef(0, "Bass")}, {"param", "threshold"}, {"value", 1}}},
        {"set_eq_band_verified",
         {{"target_ref", rig.insRef(0, "Bass", 0, channelEQ)}, {"band", "Peak 1"}, {"parameter", "Gain"}, {"value", 1}}},
    };
    // The rig is shared by these requests, so routing is measured as one more call than before.
    // What the channel answers is left open; what matters is that the request was not judged
    // malformed and was passed on.
    for (const auto& [command, params] : proceeding) {
        SCOPED_TRACE(params.dump());
        auto before = rig.routed().size();
        auto result = rig.call(command, params);
        EXPECT_NE(body(result)["error"], "invalid_params") << result.text;
        EXPECT_EQ(rig.routed().size(), before + 1) << result.text;
    }
}

// An insert can change what the older references point at, so a verified one invalidates them all,
// the reference it was made with included. An insert that is not proven to have happened must
// leave them usable.
TEST(PluginsToolInsert, AVerifiedInsertStalesEveryOlderReference) {
    struct Case {
        const char* name;
        ChannelResult answer;
        bool stales;
    };
    // The failed answer carries "verified": true on purpose: that flag alone must not stale
    // anything when the call is an error in State C.
    const std::vector<Case> cases = {
        {"verified", ChannelResult::success(stateA()), true},
        {"unverified", ChannelResult::success(stateB()), false},
        {"failed", ChannelResult::error(R"({"success":false,"verified":true,"state":"C"})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        auto older = rig.insRef(0, "Bass", 1, compressor);
        auto empty = rig.insRef(0, "Bass", 2, "");
        rig.ax->answer = [&](const std::string&) { return c.answer; };
        auto result = rig.call("insert_verified", {{"target_ref", empty}, {"plugin", "Gain"}, {"mode", "duplicate_applyback"}});
        auto seen = rig.routed();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].armed);
        EXPECT_EQ(argument(seen[0], "insert"), "2");
        EXPECT_EQ(argument(seen[0], "expected_slot_read_status"), "empty");
        // An empty slot is stated outright, with status "empty" and an identity that is present
        // but blank, so the channel can compare the slot with what the reference was issued for
        // before it writes.
        EXPECT_EQ(argument(seen[0], "expected_plugin_identity"), "");
        EXPECT_EQ(rig.registry->resolveBinding(older).has_value(), !c.stales);
        EXPECT_EQ(rig.registry->resolveBinding(empty).has_value(), !c.stales);
        // Stamping and staling go together: the verified answer still names the reference it used,
        // although that reference no longer resolves afterwards.
        EXPECT_EQ(body(result).contains("target_ref"), c.stales);
        EXPECT_FALSE(rig.gate.inProgress());
    }
    // A reference to an occupied slot is refused for an insert.
    PluginsRig rig;
    auto occupied = rig.call("insert_verified", {{"target_ref", rig.insRef(0, "Bass", 1, compressor)}, {"plugin", "Gain"}});
    EXPECT_EQ(body(occupied)["error"], "stale_target_reference");
    EXPECT_TRUE(rig.routed().empty());
}

// The inventory document the Accessibility channel answers for track 0 ("Bass").
json inventory(json plugins) {
    // State A, complete and a track name that fits the cache are the conditions for issuing
    // references. This document meets them all for track 0, and the doubtful cases below each
    // spoil one.
    return {{"success", true},       {"state", "A"},          {"complete", true},        {"track", 0},
            {"track_name", "Bass"},  {"mixer_strip_index", 0}, {"plugins", std::move(plugins)}};
}

// Whether a row gets a reference depends on whether its insert can be identified beyond doubt. Row
// 1 has a name and an id that contradict each other, row 3 could not be read although it shows a
// name, and the last two rows claim the same insert 5, so none of these four gets one.
TEST(PluginsToolInventory, GivesIdentifiableInsertsAReference) {
    PluginsRig rig;
    auto plugins = json::array({
        {{"insert", 0}, {"read_status", "ok"}, {"occupied", true}, {"name", "Channel EQ"}},
        {{"insert", 1}, {"read_status", "ok"}, {"occupied", true}, {"name", "Compressor"}, {"plugin_id", channelEQ}},
        {{"insert", 2}, {"read_status", "empty"}, {"occupied", false}},
        {{"insert", 3}, {"read_status", "unreadable"}, {"occupied", true}, {"name", "Gain"}},
        {{"insert", 4}, {"read_status", "ok"}, {"occupied", true}, {"name", " Mystery "}},
        {{"insert", 5}, {"read_status", "ok"}, {"occupied", true}, {"name", "Gain"}},
        {{"insert", 5}, {"read_status", "ok"}, {"occupied", true}, {"name", "Gain"}},
    });
    rig.ax->answer = [&](const std::string&) { return ChannelResult::success(inventory(plugins).dump()); };
    auto result = rig.call("get_inventory", {{"track", 0}});
    auto out = body(result)["plugins"];
    ASSERT_EQ(out.size(), 7u);
    // One expectation per row: nullopt means no reference, "" an empty slot, and other texts the
    // plug-in the reference is bound to. Row 0 is bound by its catalogue id, while the unknown "
    // Mystery " keeps its name as read, blanks included.
    const std::vector<std::optional<std::string>> plugin = {channelEQ, std::nullopt, "", std::nullopt, " Mystery ",
                                                            std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].contains("plugin_insert_ref"), plugin[i].has_value());
        if (!plugin[i]) continue;
        auto binding = rig.registry->resolveBinding(out[i]["plugin_insert_ref"].get<std::string>());
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->kind, TargetKind::pluginInsert);
        EXPECT_EQ(binding->boundPluginName(), plugin[i]);
        // Row position and insert number can be compared because they are equal for the rows that
        // get a reference: 0, 2 and 4.
        EXPECT_EQ(binding->pluginInsertIndex, static_cast<std::int64_t>(i));
    }
    // The answer carries the inventory twice, as text and as structured content. References added
    // to only one of them would give clients different views of the same inserts.
    ASSERT_TRUE(result.structuredContent);
    EXPECT_EQ((*result.structuredContent)["plugins"], out);
}

// If the inventory is in doubt, the answer must pass through unchanged as text, not merely as
// equal JSON, and it stays a success: the caller still gets the inventory, only without
// references.
TEST(PluginsToolInventory, LeavesADoubtfulInventoryByteForByte) {
    auto one = json::array({{{"insert", 0}, {"read_status", "ok"}, {"occupied", true}, {"name", "Gain"}}});
    struct Case {
        const char* name;
        std::string text;
        std::function<void(PluginsRig&)> prepare;
    };
    auto incomplete = inventory(one);
    incomplete["complete"] = false;
    auto stateB = inventory(one);
    stateB["state"] = "B";
    const std::vector<Case> cases = {
        {"incomplete", incomplete.dump(), {}},
        {"not State A", stateB.dump(), {}},
        {"the cache knows the track by another name", inventory(one).dump(),
         [](PluginsRig& r) { r.cache.tracks = {PluginsRig::track(0, "Lead")}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        if (c.prepare) c.prepare(rig);
        rig.ax->answer = [&](const std::string&) { return ChannelResult::success(c.text); };
        // The text alone would not show a reference that was issued but left out of the answer, so
        // the number of bindings is compared as well.
        auto bindings = rig.registry->bindingCount();
        auto result = rig.call("get_inventory", {{"track", 0}});
        EXPECT_EQ(result.text, c.text);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(rig.registry->bindingCount(), bindings);
    }
    // A registry that moves between the read and the issue issues nothing.
    PluginsRig rig;
    rig.ax->answer = [&](const std::string&) {
        // The inventory was read under the old topology. Issuing references for it now would bind
        // old slots to the new state, so the change during the read has to be noticed before
        // anything is issued.
        rig.registry->advanceTopologyGeneration();
        return ChannelResult::success(inventory(one).dump());
    };
    EXPECT_EQ(rig.call("get_inventory", {{"track", 0}}).text, inventory(one).dump());
}

// A path of nullopt stands for a project that is open but has no path to be identified by.
ProjectInfo openProject(std::string name, std::optional<std::string> path) {
    ProjectInfo info;
    info.name = std::move(name);
    info.filePath = std::move(path);
    return info;
}

// The inventory binds its references to the project it reads open, so that a verified read finds
// the project it needs with no other call in between; noting the same project again keeps what was
// issued, another project drops it.
TEST(PluginsToolInventory, BindsItsReferencesToTheProjectItReadsOpen) {
    auto bassInventory = inventory(json::array(
        {{{"insert", 0}, {"read_status", "ok"}, {"occupied", true}, {"name", "Compressor"}},
         {{"insert", 1}, {"read_status", "empty"}, {"occupied", false}}}));
    const auto demo = openProject("Demo", SimScene::projectPath);
    struct Case {
        const char* name;
        bool insertBetween; // a verified insert between the two inventories
        std::optional<ProjectInfo> second;
        bool firstSurvives;
        std::string readPath; // the project the second inventory's read is bound to
    };
    // Only a project that reads with a different path displaces the recorded one. When the project
    // does not read, or has no path, there is nothing to compare, so the record and the references
    // issued under it stay. The verified insert drops the first references even though the project
    // is the same.
    const std::vector<Case> cases = {
        {"the same project", false, demo, true, SimScene::projectPath},
        {"the same project after a verified insert", true, demo, false, SimScene::projectPath},
        {"another project", false, openProject("Other", "/tmp/Other.logicx"), false, "/tmp/Other.logicx"},
        {"a project that does not read", false, std::nullopt, true, SimScene::projectPath},
        {"a project without a path", false, openProject("Demo", std::nullopt), true, SimScene::projectPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        // The rig's constructor already noted the project in the first registry, which would hide
        // whether the inventory does so itself. Replacing it works because runtime() picks up the
        // registry anew on each call.
        rig.registry = std::make_shared<TargetRegistry>(); // a fresh server: no project recorded yet
        rig.ax->answer = [&](const std::string& operation) {
            if (operation == "plugin.get_inventory") return ChannelResult::success(bassInventory.dump());
            return ChannelResult::success(stateA());
        };
        auto references = [&] {
            auto plugins = body(rig.call("get_inventory", {{"track", 0}}))["plugins"];
            EXPECT_TRUE(plugins[0].contains("plugin_insert_ref") && plugins[1].contains("plugin_insert_ref")) << plugins;
            // value() with a default keeps a missing reference from throwing here; the expectation
            // above has already reported it.
            return std::pair<std::string, std::string>{plugins[0].value("plugin_insert_ref", ""),
                                                       plugins[1].value("plugin_insert_ref", "")};
        };
        auto readRoutesTo = [&](const std::string& ref, const std::string& path) {
            // The calls of a case add up in one channel, so the read is checked as exactly one
            // more routed call and its arguments are taken from the last entry.
            auto before = rig.routed().size();
            auto read = rig.call("get_param_verified", {{"target_ref", ref}, {"param", "threshold"}});
            EXPECT_FALSE(read.isError) << read.text;
            EXPECT_EQ(body(read)["state"], "A") << read.text;
            auto seen = rig.routed();
            ASSERT_EQ(seen.size(), before + 1) << read.text;
            EXPECT_EQ(seen.back().operation, "plugin.get_param_verified");
            EXPECT_EQ(argument(seen.back(), "project_expected_path"), path);
        };

        rig.openProject = [&] { return std::optional<ProjectInfo>(demo); };
        auto [compressorRef, emptyRef] = references();
        readRoutesTo(compressorRef, SimScene::projectPath);
        // Taken after the first inventory, which is the call that records the project, so later
        // differences come only from the second half of the case.
        const auto epoch = rig.registry->projectEpoch();

        std::optional<std::string> laterTrack;
        if (c.insertBetween) {
            auto inserted = rig.call("insert_verified", {{"target_ref", emptyRef}, {"plugin", "Gain"},
                                                         {"mode", "duplicate_applyback"}});
            ASSERT_EQ(body(inserted)["state"], "A") << inserted.text;
            // The verified insert also clears the recorded project, so the next inventory has to
            // record it again before a verified read can run.
            ASSERT_FALSE(rig.registry->currentProjectDescriptor());
            // Issued after the insert and before the next inventory: the same project keeps it.
            laterTrack = rig.trackRef(0, "Bass");
        }
        rig.openProject = [&] { return c.second; };
        auto [second, secondEmpty] = references();
        EXPECT_EQ(rig.registry->resolveBinding(compressorRef).has_value(), c.firstSurvives);
        // The epoch follows the project, not the topology. After the insert the first reference is
        // gone but the epoch is unchanged, because the same project was noted again; only the case
        // with another project must show a new epoch.
        EXPECT_EQ(rig.registry->projectEpoch() == epoch, c.firstSurvives || c.insertBetween);
        if (laterTrack) {
            EXPECT_TRUE(rig.registry->resolveBinding(*laterTrack));
        }
        readRoutesTo(second, c.readPath);
    }
}

// The plan over scripted reads of the real catalogue's Compressor.
struct PlanRig {
    std::vector<std::map<std::string, std::string>> reads;
    int rechecks = 0;
    std::function<json(const std::map<std::string, std::string>&, int)> answer;
    std::pair<std::string, bool> run(const json& changes) {
        PluginsDispatcher::PlanServices s;
        s.readParameter = [this](const PluginsDispatcher::Arguments& a) {
            // The arguments are stored before the answer is made, so the number passed to the
            // script counts from 1: the first read is call 1.
            reads.push_back(a);
            return std::pair<std::string, bool>{answer(a, static_cast<int>(reads.size())).dump(), false};
        };
        s.targetStillCurrent = [this] {
            ++rechecks;
            return true;
        };
        s.isCancelled = [] { return false; };
        s.catalogEntry = [](const std::string& id) { return stockPluginCatalogEntry(id); };
        // The plan is for a target already resolved to track 1, insert 2, and goodRead answers
        // with that same identity. If one is changed, the other has to follow.
        return PluginsDispatcher::planParameterChanges(changes, compressor, {{"track", "1"}, {"insert", "2"}, {"unit", "dB"}}, s);
    }
};

// A read answer with the full set of fields a verified parameter read reports. The parameter is
// echoed from the arguments, and raw_unit appears only if a unit was sent, so the script reflects
// what the plan really asked for.
json goodRead(const std::map<std::string, std::string>& a, json value) {
    json identity{{"plugin_id", compressor}, {"track_index", 1}, {"insert", 2}};
    json r{{"state", "A"}, {"success", true}, {"verified", true}, {"hc_schema", 2},
           {"operation", "logic_plugins.get_param_verified"}, {"parameter_read_status", "read"},
           {"observation_scope", "current_insert_parameter"}, {"verify_source", "ax_plugin_window"},
           {"write_attempted", false}, {"target_identity", identity}, {"param", a.at("param")},
           {"observed_raw", value}};
    if (auto unit = a.find("unit"); unit != a.end()) r["raw_unit"] = unit->second;
    return r;
}

TEST(PluginsToolPlan, ReadsEachEntryTwiceWithARecheckAroundEveryRead) {
    // This holds the catalogue entry of the whole Compressor. Asserting it first makes a missing
    // catalogue entry fail here and not as a puzzling plan result.
    auto threshold = stockPluginCatalogEntry(compressor);
    ASSERT_TRUE(threshold);
    PlanRig rig;
    rig.answer = [](const std::map<std::string, std::string>& a, int) {
        return goodRead(a, a.at("param") == "limiter_on" ? json(true) : json(40.0));
    };
    auto [text, isError] = rig.run(json::array({{{"param", "Threshold "}, {"value", 40.0}, {"unit", "percent"}},
                                                {{"param", "limiter_on"}, {"value", false}, {"unit", "boolean"}}}));
    auto b = json::parse(text);
    ASSERT_FALSE(isError) << text;
    const std::size_t n = 2;
    EXPECT_EQ(rig.reads.size(), 2 * n);
    // Two entries read twice make four reads. A recheck before and after each gives 8, and one
    // more makes 9, which is 4 * 2 + 1.
    EXPECT_EQ(rig.rechecks, static_cast<int>(4 * n + 1));
    // Sorted by param: limiter_on first; the caller's unit is never sent.
    EXPECT_EQ(rig.reads[0].at("param"), "limiter_on");
    // Index 2 is limiter_on again, so the plan goes through all entries once and then a second
    // time, instead of reading one entry twice in a row. The two readings of an entry thus enclose
    // reads of the others.
    EXPECT_EQ(rig.reads[2].at("param"), "limiter_on");
    EXPECT_EQ(b["state"], "A");
    ASSERT_EQ(b["entries"].size(), n);
    EXPECT_EQ(b["entries"][0]["status"], "change");
    // The entries come back in sorted order, so request_index leads back to the caller's list:
    // limiter_on was its second item, hence 1. It reads true where false is wanted, a change;
    // threshold reads 40.0 as wanted and is unchanged.
    EXPECT_EQ(b["entries"][0]["request_index"], 1);
    EXPECT_EQ(b["entries"][1]["status"], "unchanged");
    EXPECT_EQ(b["entries"][1]["read_observations"].size(), 2u);
}

// Parameter names are compared without regard to case, so "limiter_on" and "LIMITER_ON" are one
// parameter asked for twice. Both entries are marked, the well-formed first one too, since neither
// value can be preferred, and the batch is refused before any recheck or read.
TEST(PluginsToolPlan, RefusesABatchWithADuplicateUnreadAndCallsDifferingBookendsUnstable) {
    PlanRig rig;
    rig.answer = [](const std::map<std::string, std::string>& a, int) { return goodRead(a, 40.0); };
    auto [text, isError] = rig.run(json::array({{{"param", "limiter_on"}, {"value", true}, {"unit", "boolean"}},
                                                {{"param", "LIMITER_ON"}, {"value", 7}}}));
    EXPECT_TRUE(isError);
    auto b = json::parse(text);
    EXPECT_EQ(b["error"], "invalid_params");
    EXPECT_EQ(b["entries"][0]["status"], "duplicate_parameter");
    EXPECT_EQ(b["entries"][1]["status"], "duplicate_parameter");
    EXPECT_TRUE(rig.reads.empty());
    EXPECT_EQ(rig.rechecks, 0);

    PlanRig moving;
    // With a single entry, calls 1 and 2 are its two readings. 40.0 followed by 40.5 means the
    // value moved while the plan was being made.
    moving.answer = [](const std::map<std::string, std::string>& a, int call) { return goodRead(a, call == 1 ? 40.0 : 40.5); };
    auto [unstable, failed] = moving.run(json::array({{{"param", "threshold"}, {"value", 10.0}, {"unit", "percent"}}}));
    EXPECT_TRUE(failed);
    auto u = json::parse(unstable);
    EXPECT_EQ(u["error"], "readback_unavailable");
    EXPECT_EQ(u["entries"][0]["status"], "unstable");
    EXPECT_EQ(u["entries"][0]["read_observations"].size(), 2u);
    // Both readings are kept as evidence, but no observed_before is given: with two different
    // values there is no single current one to plan a change from.
    EXPECT_FALSE(u["entries"][0].contains("observed_before"));
}

} // namespace
} // namespace corvane::testing
