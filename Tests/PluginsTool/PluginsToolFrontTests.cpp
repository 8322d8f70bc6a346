/*
 * Drives the logic_plugins tool through a PluginsRig and checks how calls are validated, gated,
 * routed and refused. A typical test sets the channel's reply in rig.ax->answer, sends a command
 * with rig.call, then reads the parsed body, the operations recorded in rig.routed() and the state
 * of rig.gate. An empty routed() shows that a refusal came before any operation was sent on, and a
 * free gate shows that nothing was left held. The reply has to be set before the call that needs
 * it, and a test that takes the gate by hand also has to release it.
 */
#include "PluginsTool/PluginsToolFixture.hpp"

#include "Corvane/Core/Log.hpp"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

namespace corvane::testing {
namespace {

// The expected hint is the command name followed directly by this text, hence the leading space.
// The hint is compared whole, so a change of wording in the tool has to be repeated here.
const std::string suffix = " requires an occupied insert target_ref; scalar reads also require a named param. No "
                           "value, mode or confirmation is accepted";

TEST(PluginsToolFront, RefusesAMalformedReadBeforeTheGateOrAnyRead) {
    struct Case {
        const char* name;
        const char* command;
        json params;
    };
    // A row for get_channel_eq_state_verified leaves out param because that read needs none, so
    // its refusal comes from the field the row spoils. The track row uses 2.5 because a
    // whole-valued 2.0 is accepted, as the next test shows.
    const std::vector<Case> cases = {
        {"no target_ref", "get_param_verified", {{"param", "gain"}}},
        {"blank target_ref", "get_param_verified", {{"target_ref", " \n"}, {"param", "gain"}}},
        {"target_ref not text", "get_channel_eq_state_verified", {{"target_ref", 3}}},
        {"no param", "get_param_verified", {{"target_ref", "ins_X"}}},
        {"param of blanks", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "  "}}},
        {"fractional track", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "gain"}, {"track", 2.5}}},
        {"negative track", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "gain"}, {"track", -1}}},
        {"track as text", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "gain"}, {"track", "2"}}},
        {"insert as a Boolean", "get_channel_eq_state_verified", {{"target_ref", "ins_X"}, {"insert", true}}},
        {"blank unit", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "gain"}, {"unit", " "}}},
        {"plugin_name not text", "get_channel_eq_state_verified", {{"target_ref", "ins_X"}, {"plugin_name", 1}}},
        {"a key the read does not take", "get_param_verified", {{"target_ref", "ins_X"}, {"param", "gain"}, {"value", 1}}},
        {"empty changes", "plan_parameter_changes", {{"target_ref", "ins_X"}, {"changes", json::array()}}},
        {"changes as an object", "plan_parameter_changes", {{"target_ref", "ins_X"}, {"changes", json::object()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps routed() and the gate free of traces from the row before.
        PluginsRig rig;
        ASSERT_TRUE(rig.gate.tryAcquire()); // a held gate would refuse differently: validation comes first
        auto result = rig.call(c.command, c.params);
        // Released straight after the call, so that the last check of the loop sees a gate still
        // held only if the refused call left it so.
        rig.gate.release();
        EXPECT_TRUE(result.isError);
        auto b = body(result);
        EXPECT_EQ(b["error"], "invalid_params");
        EXPECT_EQ(b["hint"], std::string(c.command) + suffix);
        EXPECT_TRUE(rig.routed().empty());
        EXPECT_FALSE(rig.gate.inProgress());
    }
}

// json(2.0) is stored as a floating-point number, so a check on the JSON type alone would refuse
// it; the value has to be judged instead. The params may also repeat the command key without it
// counting as an unknown one.
TEST(PluginsToolFront, AcceptsWholeNumbersAndTheCommandKeyInARead) {
    // These pass validation and reach the resolver, which refuses the unknown reference.
    for (const json& track : {json(2), json(2.0)}) {
        PluginsRig rig;
        auto result = rig.call("get_param_verified",
                               {{"command", "get_param_verified"}, {"target_ref", "ins_X"}, {"param", "gain"}, {"track", track}});
        auto b = body(result);
        // Only the absence of invalid_params is pinned, so the resolver stays free to choose its
        // own error; the full reply is printed if this fails.
        EXPECT_NE(b["error"], "invalid_params") << result.text;
        EXPECT_FALSE(rig.gate.inProgress());
        EXPECT_TRUE(rig.routed().empty());
    }
}

// The steps share one rig and depend on their order: the gate is held by the test, then free, then
// held by a lease, and routed() keeps growing throughout.
TEST(PluginsToolFront, AReadMeetsAHeldGateOrALeaseAndTheInventoryDoesNot) {
    PluginsRig rig;
    // The reference comes from the rig so that it resolves; with an unknown one the read would be
    // refused for that reason and say nothing about the gate.
    auto ref = rig.insRef(0, "Bass", 1, "logic.stock.effect.compressor");
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateA()); };
    const json read = {{"target_ref", ref}, {"param", "threshold"}};

    ASSERT_TRUE(rig.gate.tryAcquire());
    auto refused = rig.call("get_param_verified", read);
    EXPECT_TRUE(refused.isError);
    auto b = body(refused);
    EXPECT_EQ(b["error"], "verified_op_in_progress");
    EXPECT_EQ(b["hc_schema"], 2);
    EXPECT_EQ(b["operation"], "logic_plugins.get_param_verified");
    EXPECT_EQ(b["write_attempted"], false);
    // Nothing routed yet, which lets the next count of one be put down to the inventory alone.
    EXPECT_TRUE(rig.routed().empty());
    // The inventory takes no gate.
    rig.call("get_inventory", {{"track", 0}});
    ASSERT_EQ(rig.routed().size(), 1u);
    EXPECT_EQ(rig.routed()[0].operation, "plugin.get_inventory");
    rig.gate.release();

    // A read that took the gate gives it back, whatever it answered.
    EXPECT_FALSE(rig.call("get_param_verified", read).isError);
    EXPECT_FALSE(rig.gate.inProgress());
    // The failing reply checks the other way out of a read: the gate has to be given back after an
    // error as well as after a success.
    rig.ax->answer = [](const std::string&) { return ChannelResult::error(R"({"success":false,"state":"C"})"); };
    EXPECT_TRUE(rig.call("get_param_verified", read).isError);
    EXPECT_FALSE(rig.gate.inProgress());

    // Under a usable saga lease the read runs and the gate stays with the lease.
    auto lease = VerifiedPluginSagaLease::make(rig.gate);
    // The gate was free just before, so the inProgress() seen below can only come from the lease.
    // The assertion also guards the later lease->close().
    ASSERT_TRUE(lease);
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(stateA()); };
    {
        // The binding lives only in this block, and reads made inside it run under the lease even
        // though the gate is taken.
        VerifiedPluginSagaLease::Binding bound(lease);
        EXPECT_FALSE(rig.call("get_param_verified", read).isError);
        EXPECT_TRUE(rig.gate.inProgress());
        // Once closed, the lease no longer lets a read through although it is still bound, and the
        // read gets the same refusal as with a gate held by someone else.
        lease->close();
        auto closing = rig.call("get_param_verified", read);
        EXPECT_EQ(body(closing)["error"], "verified_op_in_progress");
    }
}

// The channel's reply blocks until the test lets it go, which fixes the overlap of the two reads
// without any sleeping.
TEST(PluginsToolFront, OfTwoReadsOnASlowChannelOneIsRefusedAtOnce) {
    PluginsRig rig;
    auto ref = rig.insRef(0, "Bass", 1, "logic.stock.effect.compressor");
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are read and written under the mutex. Waiting on a flag rather than on the bare
    // notification covers spurious wake-ups and a notification sent before the other side waits.
    bool entered = false, proceed = false;
    rig.ax->answer = [&](const std::string&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test thread can see entered and later set proceed
        // while this reply is still pending.
        changed.wait(lock, [&] { return proceed; });
        return ChannelResult::success(stateA());
    };
    const json read = {{"target_ref", ref}, {"param", "threshold"}};
    // The async policy forces a second thread. A deferred call would start only at first.get(),
    // and the wait for entered below would never end.
    auto first = std::async(std::launch::async, [&] { return rig.call("get_param_verified", read); });
    {
        std::unique_lock lock(mutex);
        // After this wait the first read is known to be inside the channel, so it already holds
        // the gate when the second one arrives.
        changed.wait(lock, [&] { return entered; });
    }
    // A different read command is used, which shows that the gate is common to the reads and not
    // kept per command. Were it not refused at once, it would block in the same reply, as proceed
    // is still false.
    auto second = rig.call("get_channel_eq_state_verified", {{"target_ref", ref}});
    EXPECT_EQ(body(second)["error"], "verified_op_in_progress");
    // The mixer's verified sends share the gate.
    EXPECT_FALSE(rig.gate.tryAcquire());
    {
        std::lock_guard lock(mutex);
        proceed = true;
    }
    changed.notify_all();
    // get() waits for the first read to finish, so the gate and the count of routed operations are
    // settled before they are checked.
    EXPECT_FALSE(first.get().isError);
    EXPECT_FALSE(rig.gate.inProgress());
    EXPECT_EQ(rig.routed().size(), 1u);
}

TEST(PluginsToolFront, InventoryArgumentsComeFromTheTrackAliasesAndALiteralReveal) {
    struct Case {
        const char* name;
        json params;
        // An empty optional means that the key must be missing from the routed params, not that
        // the call is refused; the inventory is routed in each of these cases.
        std::optional<std::string> track;
        std::optional<std::string> reveal;
    };
    // Aliases have to agree: 3 and 3.0 give "3", while 3 and 4 give no track at all. An unreadable
    // "x" is not passed over in favour of the index 4 beside it.
    const std::vector<Case> cases = {
        {"track as text", {{"track", "3"}}, "3", std::nullopt},
        {"agreeing aliases", {{"track", 3}, {"track_index", 3.0}}, "3", std::nullopt},
        {"disagreeing aliases", {{"track", 3}, {"index", 4}}, std::nullopt, std::nullopt},
        {"unreadable first alias", {{"track", "x"}, {"index", 4}}, std::nullopt, std::nullopt},
        {"negative track left to the operation", {{"index", -2}}, "-2", std::nullopt},
        {"reveal true", {{"track", 1}, {"reveal_mixer", true}}, "1", "true"},
        {"reveal false", {{"track", 1}, {"reveal_mixer", false}}, "1", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginsRig rig;
        rig.call("get_inventory", c.params);
        auto seen = rig.routed();
        // Stops the case here if nothing was routed, because the lambda below reads seen[0].
        ASSERT_EQ(seen.size(), 1u);
        auto value = [&](const char* key) -> std::optional<std::string> {
            auto it = seen[0].params.find(key);
            return it == seen[0].params.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        EXPECT_EQ(value("track"), c.track);
        EXPECT_EQ(value("reveal_mixer"), c.reveal);
    }
    // A consent that is not a literal Boolean: the inventory's own schema-2 refusal, nothing read.
    for (const json& reveal : {json("true"), json("false"), json(1), json(nullptr)}) {
        SCOPED_TRACE(reveal.dump());
        PluginsRig rig;
        auto text = rig.call("get_inventory", {{"track", 1}, {"reveal_mixer", reveal}});
        EXPECT_TRUE(text.isError);
        // The whole body is compared, so an added or missing key fails the test, while the order
        // of keys does not matter.
        EXPECT_EQ(body(text), json::parse(R"({"error":"invalid_params","hc_schema":2,"operation":"logic_plugins.get_inventory",)"
                                          R"("safe_to_retry":false,"state":"C","success":false,"verified":false,)"
                                          R"("what_was_observed":"reveal_mixer must be a Boolean","write_attempted":false})"));
        EXPECT_TRUE(rig.routed().empty());
    }
}

// An exception inside a command is the log's business; the client gets the generic refusal.
TEST(PluginsToolFront, AnExceptionIsLoggedAndItsTextIsNotAnswered) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it has to be reset before that vector goes out of
    // scope; this is done right after the call, ahead of the checks.
    Log::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
    PluginsRig rig;
    // The text "stod" serves as a marker: it must turn up in the log and must not turn up in the
    // reply.
    rig.ax->answer = [](const std::string&) -> ChannelResult { throw std::invalid_argument("stod"); };
    auto result = rig.call("get_inventory", {{"track", 0}});
    Log::setSinkForTesting(nullptr);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(body(result), json::parse(R"({"error":"readback_unavailable","hint":"The plug-in command stopped before )"
                                        R"(it could read its outcome back; the server logged the details.",)"
                                        R"("operation":"logic_plugins.get_inventory","state":"C","success":false})"));
    EXPECT_EQ(result.text.find("stod"), std::string::npos);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("logic_plugins.get_inventory stopped: stod") != std::string::npos;
    })) << ::testing::PrintToString(lines);
}

// One rig serves the whole sequence, so the routed counts add up: none after the refusals, one
// after the negative index, two after the corroborated name.
TEST(PluginsToolFront, ChecksShapeRefusalsBeforeTheSwitch) {
    PluginsRig rig;
    // A stale project reference wins even over an unknown command.
    auto stale = rig.call("frobnicate", {{"project_ref", "prj_00000000-0000-0000-0000-000000000000"}});
    EXPECT_TRUE(stale.isError);
    EXPECT_NE(body(stale)["error"], "unhandled_registered_command");

    auto unknown = rig.call("frobnicate", json::object());
    auto b = body(unknown);
    EXPECT_EQ(b["error"], "unhandled_registered_command");
    EXPECT_EQ(b["hint"], "Unknown plugins command: frobnicate. Available: get_inventory, get_param_verified, "
                         "get_channel_eq_state_verified, plan_parameter_changes, set_param_verified, "
                         "set_eq_band_verified, insert_verified");
    EXPECT_EQ(b["tool"], "logic_plugins");

    // insert_verified on a bare index needs a corroborating name, before any gate or route.
    auto bare = rig.call("insert_verified", {{"track", 2}, {"insert", 0}, {"plugin", "Gain"}});
    EXPECT_EQ(body(bare)["error"], "index_binding_corroboration_required");
    auto both = rig.call("insert_verified", {{"target_ref", "ins_X"}, {"expected_name", "Drums"}});
    EXPECT_EQ(body(both)["error"], "invalid_params");
    EXPECT_TRUE(rig.routed().empty());
    EXPECT_FALSE(rig.gate.inProgress());
    // A negative index skips the policy: the operation judges it.
    rig.call("insert_verified", {{"track", -1}, {"insert", 0}, {"plugin", "Gain"}});
    ASSERT_EQ(rig.routed().size(), 1u);
    EXPECT_EQ(rig.routed()[0].operation, "plugin.insert_verified");

    // A corroborated name passes the policy against the live headers.
    rig.liveNames = [] { return std::optional<TargetRefResolver::TrackNames>({{0, "Bass"}, {2, "Drums"}}); };
    rig.call("insert_verified", {{"track", 2}, {"insert", 0}, {"plugin", "Gain"}, {"expected_name", "Drums"}});
    EXPECT_EQ(rig.routed().size(), 2u);
}

TEST(PluginsToolFront, PublishesItsDefinitionAndCommands) {
    const auto& definition = PluginsDispatcher::toolDefinition();
    EXPECT_EQ(definition.name, "logic_plugins");
    // Binary mode keeps line endings as stored, since the description is compared byte for byte. A
    // change to the description needs the same change in this fixture.
    std::ifstream file(std::string(CORVANE_FIXTURES_DIR) + "/logic_plugins_description.txt", std::ios::binary);
    ASSERT_TRUE(file);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(definition.description, expected);
    ASSERT_TRUE(definition.inputSchema);
    EXPECT_EQ((*definition.inputSchema)["properties"]["command"]["description"], "Verified plugin command to execute");
    EXPECT_EQ(PluginsDispatcher::commands().size(), 7u);
    // With an empty list of allowed keys, empty params pass and so does command, which need not be
    // listed; track is refused.
    EXPECT_TRUE(PluginsDispatcher::paramsAreAllowed(json::object(), {}));
    EXPECT_TRUE(PluginsDispatcher::paramsAreAllowed({{"command", "x"}}, {}));
    EXPECT_FALSE(PluginsDispatcher::paramsAreAllowed({{"track", 1}}, {}));
}

} // namespace
} // namespace corvane::testing
