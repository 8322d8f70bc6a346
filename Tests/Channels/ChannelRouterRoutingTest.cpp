/*
 * Exercises how the router walks the chain of channels for an operation: which ones it skips,
 * which failures end the walk, which lead on to the next channel, and what the final answer says
 * about earlier failures. Tests give fakes a health and a handler, call route, and compare both
 * the answer and the execution counts, since the counts show which channels really ran.
 * Cancellation, deadline and gate ownership reach the router through an OperationTraceContext
 * bound in the test's scope. Time comes from a fixture member, so it moves only when a test moves
 * it. The static helpers that read result text are also checked on their own.
 */
#include "FakeChannel.hpp"

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using corvane::testing::FakeChannel;
using nlohmann::json;

namespace {

// Builds the failure envelope as text. A missing hint leaves the key out instead of writing an
// empty one, and extra is merged last, so its keys win. The JSON library sorts object keys when
// dumping, so equal content gives equal text and tests can compare whole strings.
std::string failureText(const std::string& code, std::optional<std::string> hint = std::nullopt, json extra = json::object()) {
    json j = {{"success", false}, {"state", "C"}, {"error", code}};
    if (hint) j["hint"] = *hint;
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return j.dump();
}

ChannelResult fails(const std::string& code, std::optional<std::string> hint = std::nullopt, json extra = json::object()) {
    return ChannelResult::error(failureText(code, hint, extra));
}

struct RouterFixture : ::testing::Test {
    // The router reads this member through the captured fixture, so assigning to it moves the
    // router's time at once.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The last two hooks stay empty here; a later test fills the third one, the stop exemption, on
    // a router of its own.
    ChannelRouter router{ChannelRouter::Runtime{[this] { return clock; }, {}, {}}};
    std::map<ChannelID, std::shared_ptr<FakeChannel>> fakes;
    std::vector<std::string> logs;
    ScopedChannelLogSink sink{[this](ChannelLogLevel, std::string_view, std::string_view m) { logs.emplace_back(m); }};

    // Registers one channel at a time, so a test can extend the router between two calls to route.
    // The fake is returned for the test to set its health and handler, which may change after
    // registration.
    std::shared_ptr<FakeChannel> add(ChannelID id) {
        auto f = std::make_shared<FakeChannel>(id);
        fakes[id] = f;
        router.registerChannel(f);
        return f;
    }
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
};

} // namespace

TEST_F(RouterFixture, UnknownAndChannelFreeOperations) {
    auto ax = add(ChannelID::accessibility);
    // The name differs from the known plugin.set_param_verified by one letter. Operations are
    // matched exactly, and the leading space in the next call is not trimmed either.
    auto unknown = router.route("plugins.set_param_verified", {});
    EXPECT_FALSE(unknown.isSuccess());
    EXPECT_EQ(unknown.text, "Unknown operation: plugins.set_param_verified");
    EXPECT_EQ(router.route(" transport.play", {}).text, "Unknown operation:  transport.play");
    for (const char* op : {"system.health", "system.permissions", "project.is_running"}) {
        auto r = router.route(op, {});
        EXPECT_TRUE(r.isSuccess());
        EXPECT_EQ(r.text, std::string("No channel required for ") + op);
    }
    // Five calls so far, two unknown and three that need no channel, and none of them asked
    // Accessibility for its health or ran it.
    EXPECT_EQ(ax->healthChecks, 0);
    EXPECT_EQ(ax->executions, 0);
    EXPECT_TRUE(router.route("plugin.set_param_verified", {}).isSuccess());
    EXPECT_EQ(ax->executions, 1);
}

TEST_F(RouterFixture, NothingRegisteredExhaustsWithNoChannelsAvailable) {
    auto r = router.route("transport.play", {});
    ASSERT_FALSE(r.isSuccess());
    auto j = json::parse(r.text);
    EXPECT_EQ(j["error"], "channels_exhausted");
    // Unregistered channels are skipped with a log line but leave no reason behind, so the hint
    // and last_error fall back to the same general text.
    EXPECT_EQ(j["hint"], "No channels available");
    EXPECT_EQ(j["last_error"], "No channels available");
    EXPECT_EQ(j["operation"], "transport.play");
    EXPECT_TRUE(logged("Channel Accessibility not registered, skipping"));
}

TEST_F(RouterFixture, SkipsUnhealthyAndUnapprovedChannels) {
    auto scripter = add(ChannelID::scripter);
    // The channel is available, but its status still asks for manual validation, and for this
    // operation that alone keeps it from running.
    scripter->health = {true, std::nullopt, "port ready. awaiting approval", ChannelVerificationStatus::manualValidationRequired};
    auto r = router.route("plugin.set_param", {{"param", "1"}});
    auto j = json::parse(r.text);
    EXPECT_EQ(j["error"], "channels_exhausted");
    EXPECT_EQ(j["last_error"], "Channel Scripter is not runtime-ready: port ready. awaiting approval");
    EXPECT_EQ(scripter->executions, 0);

    auto as = add(ChannelID::appleScript);
    auto cg = add(ChannelID::cgEvent);
    as->health = {false, std::nullopt, "Logic Pro not running", ChannelVerificationStatus::unavailable};
    cg->health = {false, std::nullopt, "Cannot determine Logic Pro PID", ChannelVerificationStatus::unavailable};
    j = json::parse(router.route("project.close", {}).text);
    // Both channels are skipped for their health, and last_error keeps the reason of the later one
    // in the chain. AppleScript's reason is found only in the log.
    EXPECT_EQ(j["last_error"], "Channel CGEvent: Cannot determine Logic Pro PID");
    EXPECT_TRUE(logged("Channel AppleScript unhealthy: Logic Pro not running, trying next"));
}

TEST_F(RouterFixture, TerminalAndSingleChannelFailuresComeBackUnchanged) {
    auto ax = add(ChannelID::accessibility);
    // A failure can come back unchanged for two reasons. This one is terminal for the operation;
    // the next, ax_write_failed, would allow a fallback, but the chain has no other channel, so
    // wrapping it as exhausted would only hide the cause.
    ax->handler = [](auto&, auto&) { return fails("element_not_found", "no tempo slider"); };
    auto r = router.route("transport.set_tempo", {{"bpm", "120"}});
    // The whole text is compared, so the router may not add, drop or rewrite a field.
    EXPECT_EQ(r.text, failureText("element_not_found", "no tempo slider"));
    ax->handler = [](auto&, auto&) { return fails("ax_write_failed"); };
    r = router.route("transport.set_tempo", {});
    EXPECT_EQ(r.text, failureText("ax_write_failed"));
    EXPECT_TRUE(logged("transport.set_tempo single-channel non-terminal State C surfaced verbatim (no fallback target to mask)"));
}

TEST_F(RouterFixture, FallbackSuccessCarriesItsOrigin) {
    auto as = add(ChannelID::appleScript);
    auto cg = add(ChannelID::cgEvent);
    as->handler = [](auto&, auto&) { return fails("ax_write_failed"); };
    // An envelope that reports success can take extra fields, so the router adds the origin of the
    // fallback to it.
    cg->handler = [](auto&, auto&) { return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})"); };
    auto r = router.route("project.close", {});
    ASSERT_TRUE(r.isSuccess());
    auto j = json::parse(r.text);
    EXPECT_EQ(j["fallback_from_channel"], "AppleScript");
    EXPECT_EQ(j["fallback_from_error"], "ax_write_failed");
    // The first failure had no hint; the key is still present, with an empty string.
    EXPECT_EQ(j["fallback_from_hint"], "");

    // Plain text has no place for the origin fields, so it is returned as it stands even though a
    // fallback took place.
    cg->handler = [](auto&, auto&) { return ChannelResult::success("done"); };
    EXPECT_EQ(router.route("project.close", {}).text, "done");

    // A failure that is not an envelope falls back but records no origin.
    as->handler = [](auto&, auto&) { return ChannelResult::error("AppleScript error: boom"); };
    cg->handler = [](auto&, auto&) { return ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})"); };
    EXPECT_FALSE(json::parse(router.route("project.close", {}).text).contains("fallback_from_channel"));
}

// Along a longer chain the answer names the first failure that reads as an envelope, never a later one.
TEST_F(RouterFixture, FallbackOriginIsTheFirstFailureOfTheChain) {
    // ax and appleScript are the answers of the first two channels, and channel, error and hint
    // are the origin expected in the final answer. CGEvent ends each chain with success.
    struct Case {
        const char* name;
        bool axAvailable;
        ChannelResult ax, appleScript;
        std::string channel, error, hint;
    };
    // In the third row, element_not_found from Accessibility is a recoverable miss and is not
    // recorded, so AppleScript's "cancelled" with "interrupted" becomes the origin. In the last
    // row Accessibility never runs, and AppleScript's failure has no hint, so the expected hint is
    // empty.
    const Case cases[] = {
        {"two envelopes", true, fails("ax_write_failed", "slider refused"),
         fails("logic_not_frontmost", "Finder is frontmost"), "Accessibility", "ax_write_failed", "slider refused"},
        {"first is no envelope", true, ChannelResult::error("AX error: boom"), fails("permission_denied", "no automation"),
         "AppleScript", "permission_denied", "no automation"},
        {"first is the recoverable miss", true, fails("element_not_found", "Play button missing"),
         fails("cancelled", "interrupted"), "AppleScript", "cancelled", "interrupted"},
        {"first is skipped", false, fails("ax_write_failed", "never run"), fails("readback_mismatch"), "AppleScript",
         "readback_mismatch", ""},
    };
    auto ax = add(ChannelID::accessibility);
    auto as = add(ChannelID::appleScript);
    auto cg = add(ChannelID::cgEvent);
    cg->handler = [](auto&, auto&) { return ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})"); };
    for (const auto& c : cases) {
        ax->health.available = c.axAvailable;
        // Both handlers refer to the row of the current pass and are replaced on the next one, so
        // neither is called with a row that has gone.
        ax->handler = [&](auto&, auto&) { return c.ax; };
        as->handler = [&](auto&, auto&) { return c.appleScript; };
        // The fakes are kept across rows, so the count is measured against its value before the
        // call.
        int cgBefore = cg->executions;
        auto r = router.route("transport.play", {});
        ASSERT_TRUE(r.isSuccess()) << c.name;
        EXPECT_EQ(cg->executions, cgBefore + 1) << c.name;
        auto j = json::parse(r.text);
        EXPECT_EQ(j["fallback_from_channel"], c.channel) << c.name;
        EXPECT_EQ(j["fallback_from_error"], c.error) << c.name;
        EXPECT_EQ(j["fallback_from_hint"], c.hint) << c.name;
        EXPECT_EQ(j["state"], "A") << c.name;
    }
}

TEST_F(RouterFixture, RecoverableAccessibilityTransportMissFallsBackWithoutOrigin) {
    auto ax = add(ChannelID::accessibility);
    auto as = add(ChannelID::appleScript);
    // Not finding the button is treated as a miss of the accessibility route, not as a failure
    // worth reporting. The walk goes on to AppleScript, and the answer does not mention it.
    ax->handler = [](auto&, auto&) { return fails("element_not_found", "Play button missing"); };
    as->handler = [](auto&, auto&) { return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})"); };
    auto r = router.route("transport.play", {});
    ASSERT_TRUE(r.isSuccess());
    EXPECT_FALSE(json::parse(r.text).contains("fallback_from_channel"));
    EXPECT_EQ(as->executions, 1);
    // The operation, the channel and the error must all fit. Setting the tempo does not qualify
    // even with the same channel and error, and neither does playback when the miss comes from
    // CGEvent.
    EXPECT_TRUE(ChannelRouter::isRecoverableAXTransportMiss("transport.goto_position", ChannelID::accessibility,
                                                            failureText("element_not_found")));
    EXPECT_FALSE(ChannelRouter::isRecoverableAXTransportMiss("transport.set_tempo", ChannelID::accessibility,
                                                             failureText("element_not_found")));
    EXPECT_FALSE(ChannelRouter::isRecoverableAXTransportMiss("transport.play", ChannelID::cgEvent,
                                                             failureText("element_not_found")));
}

TEST_F(RouterFixture, FallbackUnsafeStopsTheWalk) {
    auto as = add(ChannelID::appleScript);
    auto cg = add(ChannelID::cgEvent);
    // Without the flag, ax_write_failed from AppleScript leads on to CGEvent, as in the fallback
    // test above. The flag overrides that: a half-done change must not be repeated by another
    // channel.
    std::string unsafe = failureText("ax_write_failed", "half done", {{"fallback_unsafe", true}});
    as->handler = [&](auto&, auto&) { return ChannelResult::error(unsafe); };
    EXPECT_EQ(router.route("project.close", {}).text, unsafe);
    EXPECT_EQ(cg->executions, 0);
    EXPECT_TRUE(logged("project.close State C via AppleScript forbids fallback"));
}

TEST_F(RouterFixture, BypassOperationsRefuseInsteadOfFallingBack) {
    auto keycmd = add(ChannelID::midiKeyCommands);
    // An unhealthy channel is normally skipped and ends in channels_exhausted. For this operation
    // the answer is port_unavailable, with the health detail as its hint.
    keycmd->health = {false, std::nullopt, "Virtual MIDI port 'Corvane-KeyCmd-Internal' has not been prepared",
                      ChannelVerificationStatus::unavailable};
    auto j = json::parse(router.route("midi.send_cc.keycmd", {}).text);
    EXPECT_EQ(j["error"], "port_unavailable");
    EXPECT_EQ(j["hint"], "Virtual MIDI port 'Corvane-KeyCmd-Internal' has not been prepared");
    // The same status that keeps Scripter from running plugin.set_param does not hold back this
    // operation, so the channel runs.
    keycmd->health = {true, std::nullopt, "ready", ChannelVerificationStatus::manualValidationRequired};
    EXPECT_TRUE(router.route("midi.send_cc.keycmd", {}).isSuccess());
    EXPECT_EQ(keycmd->executions, 1);
}

TEST_F(RouterFixture, ReadOnlyMixerOperationSkipsDeferredMCU) {
    auto mcu = add(ChannelID::mcu);
    auto ax = add(ChannelID::accessibility);
    // The channels must be registered before this call, which then puts MCU into the deferred
    // state.
    router.startAll(true);
    ax->handler = [](auto&, auto&) { return fails("ax_write_failed", "strip unreadable"); };
    auto r = router.route("mixer.get_state", {});
    // Reading mixer state must not wake a deferred MCU: it is neither started nor asked for its
    // health, and the walk passes over it.
    EXPECT_EQ(mcu->starts, 0);
    EXPECT_EQ(mcu->healthChecks, 0);
    auto j = json::parse(r.text);
    EXPECT_EQ(j["error"], "channels_exhausted");
    // The failed envelope is kept whole, as a string inside the new answer, so a reader has to
    // parse it a second time to get its code.
    EXPECT_EQ(j["last_error"], failureText("ax_write_failed", "strip unreadable"));
    EXPECT_TRUE(logged("Channel MCU unhealthy: MCU is deferred until an MCU write or consented setup, trying next"));
}

TEST_F(RouterFixture, MCUWriteWithoutGateIsCancelled) {
    auto mcu = add(ChannelID::mcu);
    router.startAll(true);
    // No mutation gate is held in this context, so the write may not start MCU. The request is
    // answered as cancelled, and no start task is left behind.
    OperationTraceContext::Binding bind(OperationTraceContext::make({}));
    auto j = json::parse(router.route("mixer.bank", {}).text);
    EXPECT_EQ(j["error"], "cancelled");
    EXPECT_EQ(j["hint"], "MCU startup cancelled or ownership expired");
    EXPECT_EQ(mcu->starts, 0);
    EXPECT_FALSE(router.mcuState().startTaskSet);
}

TEST_F(RouterFixture, MCUWriteWithGateStartsTheChannelOnce) {
    auto mcu = add(ChannelID::mcu);
    router.startAll(true);
    OperationTraceContext::Fields fields;
    // This flag is the difference from the test above: a request holding the gate may start the
    // deferred channel.
    fields.mutationGateAcquired = true;
    OperationTraceContext::Binding bind(OperationTraceContext::make(fields));
    EXPECT_TRUE(router.route("mixer.bank", {}).isSuccess());
    EXPECT_TRUE(router.route("mixer.bank", {}).isSuccess());
    // The first call starts MCU and then runs on it; the second finds it started and only runs.
    EXPECT_EQ(mcu->starts, 1);
    EXPECT_EQ(mcu->executions, 2);
    auto state = router.mcuState();
    EXPECT_FALSE(state.deferred);
    EXPECT_TRUE(state.started);
}

// A request that is cancelled, past its deadline or no longer holding its gate stops before the next
// channel, whichever channel that is.
TEST_F(RouterFixture, StoppedRequestsDoNotReachTheNextChannel) {
    struct Case {
        const char* name;
        // Prepares the request fields for one row; the flag passed in turns true while the first
        // channel is running.
        std::function<void(OperationTraceContext::Fields&, bool&)> setup;
    };
    bool flag = false;
    // Each request is still valid when routing begins and stops being so during Accessibility's
    // run. In the deadline row the limit is 5 seconds ahead and the handler moves the clock by 10,
    // so it has passed by 5 seconds when the next channel is due.
    Case cases[] = {
        {"cancelled", [](auto& f, bool& flip) { f.cancellationRequested = [&flip] { return flip; }; }},
        {"gate lost", [](auto& f, bool& flip) { f.mutationGateAcquired = true; f.ownsGate = [&flip] { return !flip; }; }},
        {"deadline", [this](auto& f, bool&) { f.deadline = clock + std::chrono::seconds(5); }},
    };
    for (auto& c : cases) {
        fakes.clear();
        // A new router for each row, so no channel or state carries over.
        ChannelRouter local{ChannelRouter::Runtime{[this] { return clock; }, {}, {}}};
        auto ax = std::make_shared<FakeChannel>(ChannelID::accessibility);
        auto as = std::make_shared<FakeChannel>(ChannelID::appleScript);
        local.registerChannel(ax);
        local.registerChannel(as);
        flag = false;
        auto start = clock;
        ax->handler = [&](auto&, auto&) {
            flag = true;
            clock += std::chrono::seconds(10);
            return fails("ax_write_failed");
        };
        OperationTraceContext::Fields fields;
        c.setup(fields, flag);
        OperationTraceContext::Binding bind(OperationTraceContext::make(fields));
        auto r = local.route("transport.play", {});
        // The handler advances the clock in each row, so it is put back before the assertions, one
        // of which can leave the test early.
        clock = start;
        ASSERT_FALSE(r.isSuccess()) << c.name;
        auto j = json::parse(r.text);
        EXPECT_EQ(j["error"], "cancelled") << c.name;
        EXPECT_EQ(j["write_attempted"], false) << c.name;
        EXPECT_EQ(as->executions, 0) << c.name;
        // Accessibility ran once, so the request was stopped between the two channels and not
        // refused at the start.
        EXPECT_EQ(ax->executions, 1) << c.name;
    }
}

// Clean-up under the runtime's stop exemption still reaches its channel after a cancellation request
// or a passed deadline; a lost gate stops it like any other request, and without the exemption the
// same request is refused.
TEST_F(RouterFixture, TheStopExemptionLiftsCancellationAndTheDeadlineButNeverALostGate) {
    // The first four flags describe the request and the exemption; reaches says whether
    // Accessibility is expected to run.
    struct Case {
        const char* name;
        bool requested;
        bool deadlinePassed;
        bool ownsGate;
        bool exempt;
        bool reaches;
    };
    const Case cases[] = {
        {"cancellation requested, exempt", true, false, true, true, true},
        {"deadline passed, exempt", false, true, true, true, true},
        {"both, exempt", true, true, true, true, true},
        {"cancellation requested", true, false, true, false, false},
        {"deadline passed", false, true, true, false, false},
        {"gate lost, exempt", false, false, false, true, false},
        {"cancellation requested and gate lost, exempt", true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool exempt = c.exempt;
        // The router asks this hook whether the current work is exempt. It reads the local flag by
        // reference, which is declared before the router and so outlives it.
        ChannelRouter local{ChannelRouter::Runtime{[this] { return clock; }, {}, [&exempt] { return exempt; }}};
        auto ax = std::make_shared<FakeChannel>(ChannelID::accessibility);
        local.registerChannel(ax);
        OperationTraceContext::Fields fields;
        // Set in each row, so ownsGate alone decides whether the gate counts as lost.
        fields.mutationGateAcquired = true;
        fields.ownsGate = [&c] { return c.ownsGate; };
        fields.cancellationRequested = [&c] { return c.requested; };
        // A passed deadline is set equal to the current time, so the test also fixes the boundary:
        // reaching the deadline counts as having passed it.
        fields.deadline = c.deadlinePassed ? clock : clock + std::chrono::seconds(5);
        OperationTraceContext::Binding bind(OperationTraceContext::make(fields));
        auto r = local.route("transport.play", {});
        EXPECT_EQ(ax->executions, c.reaches ? 1 : 0);
        EXPECT_EQ(r.isSuccess(), c.reaches) << r.text;
        if (!c.reaches) {
            EXPECT_EQ(json::parse(r.text)["error"], "cancelled");
        }
    }
}

TEST_F(RouterFixture, ReadsWithoutGateStillRoute) {
    auto ax = add(ChannelID::accessibility);
    // The same gateless context refuses to start a deferred MCU, but a read through Accessibility
    // does not need the gate.
    OperationTraceContext::Binding bind(OperationTraceContext::make({}));
    EXPECT_TRUE(router.route("transport.get_state", {}).isSuccess());
}

TEST_F(RouterFixture, TracePhasesInOrderWithOneCrossing) {
    auto store = std::make_shared<OperationTraceStore>();
    OperationTraceStore::Binding storeBinding(store);
    auto context = OperationTraceContext::make({});
    OperationTraceContext::Binding bind(context);
    TraceID id = store->begin("logic_project");
    // Ties the request to the trace just begun, so the events the router records end up under this
    // id.
    context->registerTrace(id);

    auto as = add(ChannelID::appleScript);
    auto cg = add(ChannelID::cgEvent);
    as->handler = [](auto&, auto&) { return fails("ax_write_failed"); };
    // The frontmost fields are there to be copied: the router takes them from the answer and
    // attaches them to the channel's completion event.
    cg->handler = [](auto&, auto&) {
        return ChannelResult::success(json{{"success", true},
                                           {"verified", false},
                                           {"state", "B"},
                                           {"reason", "readback_unavailable"},
                                           {"frontmost_preparation", "activated"},
                                           {"frontmost_observation", {{"reason", "logic_owns_keyboard"}, {"focus_read", "read"},
                                                                      {"keyboard_owner_pid", 4242}}}}
                                          .dump());
    };
    // The boundary is armed for this trace only while the call runs. Two channels execute, but the
    // crossing is recorded once, with the first.
    OperationTraceWriteBoundaryArm::withArmed(id, [&] { return router.route("project.close", {}); });
    auto trace = store->trace(id);
    ASSERT_TRUE(trace);
    std::vector<std::string> phases;
    for (const auto& e : trace->events) phases.emplace_back(rawValue(e.phase));
    // The order fixes the indexes used below: 0 is the route, 1 to 3 belong to AppleScript with
    // the crossing at 2, and 4 and 5 belong to CGEvent.
    ASSERT_EQ(phases, (std::vector<std::string>{"route.evaluated", "channel.started", "write_boundary.crossed",
                                                "channel.completed", "channel.started", "channel.completed"}));
    EXPECT_EQ(trace->events[0].attributes.at("chain"), "AppleScript,CGEvent");
    EXPECT_EQ(trace->events[1].attributes.at("channel"), "AppleScript");
    EXPECT_EQ(trace->events[3].attributes.at("outcome"), "error");
    const auto& last = trace->events[5].attributes;
    EXPECT_EQ(last.at("outcome"), "success");
    EXPECT_EQ(last.at("channel"), "CGEvent");
    EXPECT_EQ(last.at("frontmost_preparation"), "activated");
    // Attributes are strings, so the number 4242 from the answer is stored as text.
    EXPECT_EQ(last.at("frontmost_keyboard_owner_pid"), "4242");
}

TEST(ChannelRouterEvidence, FrontmostEvidenceFilters) {
    // Text that is not JSON, or JSON that is not an object, gives an empty map and no error.
    EXPECT_TRUE(ChannelRouter::frontmostEvidence("No channel required for system.health").empty());
    EXPECT_TRUE(ChannelRouter::frontmostEvidence("[1,2]").empty());
    EXPECT_EQ(ChannelRouter::frontmostEvidence(R"({"frontmost_preparation":"activated"})"),
              (std::map<std::string, std::string>{{"frontmost_preparation", "activated"}}));
    // Values are matched with their case, so a capital letter is enough to drop the field.
    EXPECT_TRUE(ChannelRouter::frontmostEvidence(R"({"frontmost_preparation":"Activated"})").empty());
    // A process id must be a positive JSON integer that fits a signed 32-bit value. 2147483648 is
    // one above that maximum, and 1e3 is read as a floating-point number although it equals 1000.
    for (const char* bad : {"0", "-5", "2147483648", "12.5", "true", "\"4242\"", "1e3"}) {
        auto out = ChannelRouter::frontmostEvidence(std::string(R"({"frontmost_observation":{"keyboard_owner_pid":)") + bad + "}}");
        EXPECT_FALSE(out.contains("frontmost_keyboard_owner_pid")) << bad;
    }
    auto out = ChannelRouter::frontmostEvidence(
        R"({"frontmost_observation":{"focus_read":"read","keyboard_window_layer":0,"focused_application_pid":77,"keyboard_owner_bundle_id":"com.apple.logic10"}})");
    // Accepted fields are flattened under the prefix "frontmost_", and numbers become text. Window
    // layer 0 is kept here, while layer 3 is dropped below, as is a bundle identifier with an
    // empty part.
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"frontmost_focus_read", "read"},
                                                       {"frontmost_keyboard_window_layer", "0"},
                                                       {"frontmost_focused_application_pid", "77"},
                                                       {"frontmost_keyboard_owner_bundle_id", "com.apple.logic10"}}));
    EXPECT_TRUE(ChannelRouter::frontmostEvidence(R"({"frontmost_observation":{"keyboard_window_layer":3}})").empty());
    EXPECT_TRUE(ChannelRouter::frontmostEvidence(R"({"frontmost_observation":{"keyboard_owner_bundle_id":"com..x"}})").empty());
    // An observation of the wrong type is ignored on its own and does not take the valid
    // preparation with it.
    EXPECT_EQ(ChannelRouter::frontmostEvidence(R"({"frontmost_preparation":"already_frontmost","frontmost_observation":"x"})").size(), 1u);
}

TEST(ChannelRouterClassify, ResultJSON) {
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(ChannelRouter::classifyResultJSON(R"({"success":false,"error":"x","hint":"h"})"), Pair("x", "h"));
    // A hint of the wrong type is replaced by an empty string and the failure still counts. The
    // success field is stricter: the text "false" is not the boolean false, so the next input is
    // not classified at all.
    EXPECT_EQ(ChannelRouter::classifyResultJSON(R"({"success":false,"error":"x","hint":3})"), Pair("x", ""));
    EXPECT_FALSE(ChannelRouter::classifyResultJSON(R"({"success":"false","error":"x"})"));
    EXPECT_FALSE(ChannelRouter::classifyResultJSON("oops"));
}

// When every channel fails, the answer names the first failure, the one that explains why, beside the
// last error; skips (unhealthy channels) are not failures of the operation.
TEST_F(RouterFixture, ExhaustedChainNamesTheFirstFailureThatExplainsIt) {
    struct Case {
        const char* label;
        ChannelResult first;   // Accessibility's answer
        std::string error;     // fallback_from_error
        std::string hint;      // hint and fallback_from_hint
    };
    // Plain text serves as both the error and the hint, while an envelope is split into its code
    // and its hint. This differs from a fallback that succeeds, where a plain-text failure leaves
    // no origin.
    const Case cases[] = {
        {"plain text", ChannelResult::error("Cannot find Mute button on track 99"),
         "Cannot find Mute button on track 99", "Cannot find Mute button on track 99"},
        {"failure envelope", fails("track_state_unreadable", "Track 99 header unreadable"), "track_state_unreadable",
         "Track 99 header unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ChannelRouter fresh{ChannelRouter::Runtime{[this] { return clock; }, {}, {}}};
        auto ax = std::make_shared<FakeChannel>(ChannelID::accessibility);
        auto mcu = std::make_shared<FakeChannel>(ChannelID::mcu);
        auto cg = std::make_shared<FakeChannel>(ChannelID::cgEvent);
        for (const auto& f : {ax, mcu, cg}) fresh.registerChannel(f);
        ax->handler = [&](auto&, auto&) { return c.first; };
        // MCU is skipped between two real failures, and its reason must appear neither as the hint
        // nor as last_error.
        mcu->health = {false, std::nullopt, "MCU feedback not detected", ChannelVerificationStatus::unavailable};
        cg->handler = [](auto&, auto&) { return ChannelResult::error("No keyboard shortcut mapped for: track.set_mute"); };
        auto j = json::parse(fresh.route("track.set_mute", {{"index", "99"}}).text);
        EXPECT_EQ(j["error"], "channels_exhausted");
        EXPECT_EQ(j["hint"], c.hint);
        EXPECT_EQ(j["fallback_from_channel"], "Accessibility");
        EXPECT_EQ(j["fallback_from_error"], c.error);
        EXPECT_EQ(j["fallback_from_hint"], c.hint);
        EXPECT_EQ(j["last_error"], "No keyboard shortcut mapped for: track.set_mute");
        // CGEvent really ran, so last_error is its own failure and not the reason for a skip.
        EXPECT_EQ(cg->executions, 1);
    }
    // Only skips: nothing ran, so the last reason stays the answer.
    auto only = add(ChannelID::accessibility);
    // Accessibility is the only channel registered here, and the missing ones do not overwrite its
    // reason. As nothing ran, there is no failure to name as the origin.
    only->health = {false, std::nullopt, "not trusted", ChannelVerificationStatus::unavailable};
    auto j = json::parse(router.route("track.set_mute", {{"index", "0"}}).text);
    EXPECT_EQ(j["hint"], "Channel Accessibility: not trusted");
    EXPECT_FALSE(j.contains("fallback_from_error"));
}
