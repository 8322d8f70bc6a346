/*
 * Checks how a tool call is vetted, run under a deadline and answered, and how the tool listing
 * and the resource reads behave. The fixture's calls go through handleToolCall or straight to
 * ToolCallDeadlines, with a mutation gate and a deadline runtime that read the same virtual clock,
 * so time passes for them when a test advances it. A test of hanging work blocks that work on a
 * future, waits until its deadline timer is registered, advances the clock, reads the answer and
 * lets the work go. The order matters: a clock advanced before the timer exists moves the call's
 * start and not its deadline.
 */
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Server/ToolCallHandling.hpp"
#include "Corvane/Server/ToolListing.hpp"
#include "Corvane/Tools/Setup/SystemSetupConsent.hpp"
#include "ServingTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using servertest::VirtualTime;

// A release a test gives once, from the test body or from its clean-up, whichever comes first.
struct OpenOnce {
    std::promise<void> promise;
    // Initialised from the promise, so the promise has to stay declared above it. Being shared,
    // the future can be copied into a work that outlives the call that started it.
    std::shared_future<void> future = promise.get_future().share();
    std::once_flag once;
    void open() {
        // A second set_value on one promise throws std::future_error. The call_once makes the
        // later open a no-op, so a test can open in its body and again in its clean-up.
        std::call_once(once, [this] { promise.set_value(); });
    }
};

// Runs its clean-up when the test returns, also through a failed assertion.
struct Settle {
    // Has to be set: an empty std::function would throw from the destructor, which is noexcept,
    // and end the process.
    std::function<void()> run;
    // Locals are destroyed in reverse order, so a Settle declared after the futures it unblocks
    // runs before their destructors, which for std::async futures wait for the task to end.
    ~Settle() { run(); }
};

// Gives each test its own clock, gate and services. A test changes the members first and calls
// afterwards; the callbacks read them through `this` at the time of the call, so a change made
// between two calls takes effect.
class ToolCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The same gate object that the tests pass to ToolCallDeadlines themselves, so they can
        // look at its holder from outside.
        services.gate = gate;
        services.deadlineRuntime = time.runtime();
        services.lookupHandler = [this](std::string_view tool, std::string_view command,
                                        std::optional<MonotonicInstant> sagaDeadline) -> std::optional<BoundToolHandler> {
            // A cleared `bound` plays a tool and command pair that has no handler, which the call
            // must answer with a refusal.
            if (!bound)
                return std::nullopt;
            lastSagaDeadline = sagaDeadline;
            // Keeps the parameters as they arrive after the checks, so a test can see that an
            // accepted name reached the handler unchanged.
            return [this](const json& params) {
                seenParams = params;
                return makeToolResult(R"({"success":true,"state":"A"})", false);
            };
        };
        // Counts the calls that got as far as being recorded. Refused parameters and an unbound
        // pair leave it as it was, which is how the tests tell that a refusal came early enough.
        services.recordToolAccess = [this] { ++accesses; };
        // Answers with the same value whatever variable is asked for; nullopt, the default, stands
        // for an unset one.
        services.environment = [this](const char*) { return environmentValue; };
    }
    ToolResult call(const std::string& tool, json arguments) {
        return ToolCallHandling::handleToolCall(services, tool, arguments);
    }
    // Declared before the gate and the services because both hold callables that use this clock;
    // members are destroyed in reverse order, so the clock goes last.
    VirtualTime time;
    std::shared_ptr<LogicMutationGate> gate =
        std::make_shared<LogicMutationGate>(360, 15, [this] { return time.now(); });
    ToolCallServices services;
    bool bound = true;
    json seenParams;
    int accesses = 0;
    std::optional<MonotonicInstant> lastSagaDeadline;
    std::optional<std::string> environmentValue;
};

// These faults are answered as JSON-RPC errors with code -32602 and not as tool results. An empty
// command, a command that is not a string and arguments that are null all count as a missing
// command.
TEST_F(ToolCallTest, ProtocolLevelChecks) {
    struct Case {
        std::string tool;
        json arguments;
        std::string message;
    };
    const Case cases[] = {
        {"logic_edit", json{{"command", "undo"}}, "Unknown tool: logic_edit"},
        {"logic_nope", json{{"command", "x"}}, "Unknown tool: logic_nope"},
        {"logic_transport", json{{"command", ""}}, "Missing required argument 'command' for tool 'logic_transport'"},
        {"logic_transport", json{{"command", 5}}, "Missing required argument 'command' for tool 'logic_transport'"},
        {"logic_transport", json(nullptr), "Missing required argument 'command' for tool 'logic_transport'"},
    };
    for (const auto& c : cases) {
        auto error = ToolCallHandling::commandArgumentError(c.tool, c.arguments);
        ASSERT_TRUE(error) << c.tool;
        EXPECT_EQ(error->code, -32602);
        EXPECT_EQ(error->message, c.message);
    }
    EXPECT_FALSE(ToolCallHandling::commandArgumentError("logic_transport", json{{"command", "play"}}));
    // The full tool set knows every tool, and still only those.
    EXPECT_FALSE(ToolCallHandling::commandArgumentError("logic_edit", json{{"command", "undo"}}, true));
    EXPECT_EQ(ToolCallHandling::commandArgumentError("logic_nope", json{{"command", "x"}}, true)->message,
              "Unknown tool: logic_nope");

    // Whatever its value or type, a cursor that is present is refused, the empty string included;
    // only arguments without the key pass.
    for (const json& cursor : {json(""), json("abc"), json(3)}) {
        auto error = ToolCallHandling::paginationCursorError(json{{"cursor", cursor}}, "tools/list");
        ASSERT_TRUE(error);
        // rfind with position 0 can match only at the start, so this is a prefix test. The quoted
        // cursor that follows differs from case to case and is left out of the comparison.
        EXPECT_EQ(error->message.rfind("Invalid pagination cursor for tools/list: \"", 0), 0u);
        EXPECT_NE(error->message.find("This server returns all results in a single page and never issues a "
                                      "nextCursor, so no cursor value is valid."),
                  std::string::npos);
    }
    EXPECT_FALSE(ToolCallHandling::paginationCursorError(json::object(), "tools/list"));
}

// Some cases carry more than one fault, and the hint shows which check came first. set_tempo with
// null params is refused for the profile and not for its params, so the profile is checked before
// the shape of the parameters.
TEST_F(ToolCallTest, RefusalsInPipelineOrder) {
    struct Case {
        std::string tool;
        json arguments;
        std::string error;
        std::string hint;
    };
    // An explicit null for params is refused, while a call that leaves the key out is accepted, as
    // the calls without params in the other tests show. Unknown names are listed in sorted order:
    // zeta and alpha come back as "alpha, zeta".
    const Case cases[] = {
        {"logic_transport", json{{"command", "set_tempo"}, {"params", nullptr}}, "invalid_params",
         "This operation is not included in the packaged curated profile."},
        {"logic_project", json{{"command", "inspect_session"}, {"params", {{"allow_ui_navigation", true}}}},
         "invalid_params", "The packaged curated profile only accepts allow_ui_navigation: false."},
        {"logic_transport", json{{"command", "play"}, {"params", nullptr}}, "invalid_params",
         "Parameters for transport.play must be an object."},
        {"logic_transport", json{{"command", "play"}, {"params", {{"zeta", 1}, {"alpha", 2}}}}, "invalid_params",
         "Unknown parameters: alpha, zeta. Allowed parameters: ."},
        {"logic_mixer", json{{"command", "get_input_bus_verified"}, {"params", {{"zz", 1}}}}, "invalid_params",
         "Unknown parameters: zz. Allowed parameters: project_ref, target_ref."},
    };
    for (const auto& c : cases) {
        auto result = call(c.tool, c.arguments);
        ASSERT_TRUE(result.isError) << c.hint;
        EXPECT_EQ((*result.structuredContent)["error"], c.error) << c.hint;
        EXPECT_EQ((*result.structuredContent)["hint"], c.hint);
        EXPECT_EQ((*result.structuredContent)["write_attempted"], false);
    }
    auto unknown = call("logic_transport", json{{"command", "play"}, {"params", {{"zeta", 1}, {"alpha", 2}}}});
    // The braces build an array of two strings: nlohmann::json makes an object from such a list
    // only if each element is itself a pair that begins with a string.
    EXPECT_EQ((*unknown.structuredContent)["unknown_params"], (json{"alpha", "zeta"}));
    EXPECT_EQ((*unknown.structuredContent)["operation"], "transport.play");
    // Six calls were refused above and none was recorded as a tool access.
    EXPECT_EQ(accesses, 0);
}

// set_tempo is outside the curated profile and would otherwise be refused for that. The different
// error shows that this switch is decided before the profile check.
TEST_F(ToolCallTest, ProtocolTestServerRefusesEveryWellFormedCall) {
    services.protocolTestOnly = true;
    auto result = call("logic_transport", json{{"command", "set_tempo"}});
    EXPECT_EQ((*result.structuredContent)["error"], "not_implemented");
    EXPECT_EQ((*result.structuredContent)["hint"], "Native calls are disabled in the package protocol test.");
}

TEST_F(ToolCallTest, ExtraAcceptedNamesPassAndUnboundPairsAreRefused) {
    auto ports = call("logic_midi", json{{"command", "list_ports"}, {"params", {{"port", "A"}}}});
    EXPECT_FALSE(ports.isError);
    EXPECT_EQ(seenParams, (json{{"port", "A"}}));
    EXPECT_EQ(accesses, 1);

    // The allowed list comes back empty although `port` was accepted just above: a name can be
    // accepted without being advertised in the refusal.
    auto refused = call("logic_midi", json{{"command", "list_ports"}, {"params", {{"bogus", 1}}}});
    EXPECT_EQ((*refused.structuredContent)["allowed_params"], json::array());

    // The handler lookup comes before the access is recorded, so the unbound call leaves the count
    // at 1, where the successful list_ports call put it.
    bound = false;
    auto unbound = call("logic_transport", json{{"command", "play"}});
    EXPECT_EQ((*unbound.structuredContent)["hint"], "Command 'play' is not registered for MCP tool 'logic_transport'");
    EXPECT_EQ((*unbound.structuredContent)["tool"], "logic_transport");
    EXPECT_EQ((*unbound.structuredContent)["command"], "play");
    EXPECT_EQ(accesses, 1);
}

TEST_F(ToolCallTest, ProjectReferenceRefusalPassesThroughUnchanged) {
    // The callback also checks the form of its key, tool and command joined by a dot. Params
    // without a project_ref get nullopt, which lets the call go on.
    services.checkProjectRef = [](const json& params, const std::string& key) -> std::optional<ToolResult> {
        EXPECT_EQ(key, "logic_project.save");
        if (params.contains("project_ref"))
            return makeToolResult("stale project", true);
        return std::nullopt;
    };
    // This call is expected to succeed: its params are empty, so the check has nothing to object
    // to and the fixture's handler answers.
    auto refused = call("logic_project", json{{"command", "save"}, {"params", json::object()}});
    EXPECT_FALSE(refused.isError);
    // "save" allows no parameters, so a project_ref is refused as unknown before the check; the check's
    // own refusal is seen for a read that accepts project_ref.
    services.checkProjectRef = [](const json& params, const std::string&) -> std::optional<ToolResult> {
        if (params.contains("project_ref"))
            return makeToolResult("stale project", true);
        return std::nullopt;
    };
    auto stale = call("logic_mixer", json{{"command", "get_output_verified"}, {"params", {{"project_ref", "p"}}}});
    // The check's own text comes back as it is, not wrapped in an error envelope.
    EXPECT_EQ(stale.text, "stale project");
}

// The parser has three outcomes: no override for an absent or blank text, an override in seconds,
// or an invalid text kept for the message. Keeping the last apart from the first lets a mistyped
// value be reported instead of passing for the default.
TEST(SetupDeadlineOverride, ParsesTheEnvironmentText) {
    using namespace SystemDispatcher;
    EXPECT_TRUE(std::holds_alternative<NoDeadlineOverride>(parseSetupDeadlineOverride(std::nullopt)));
    EXPECT_TRUE(std::holds_alternative<NoDeadlineOverride>(parseSetupDeadlineOverride(" \n\t")));
    // Surrounding blanks are trimmed and milliseconds become seconds: "  8000\n" gives 8000 / 1000
    // = 8.0.
    auto eight = parseSetupDeadlineOverride("  8000\n");
    ASSERT_TRUE(std::holds_alternative<DeadlineOverride>(eight));
    EXPECT_EQ(std::get<DeadlineOverride>(eight).seconds, 8.0);
    // The largest signed 64-bit integer is still a valid override. The twenty nines in the list
    // below do not fit that type and are invalid.
    auto huge = parseSetupDeadlineOverride("9223372036854775807");
    ASSERT_TRUE(std::holds_alternative<DeadlineOverride>(huge));
    // The whole trimmed text has to be one positive integer: zero, a negative number, a unit, a
    // fraction and a doubled sign all fail. Each is short enough to be kept in full.
    for (const char* bad : {"0", "-5", "8s", "1.5", "99999999999999999999", "+-3"}) {
        auto parsed = parseSetupDeadlineOverride(std::string(bad));
        ASSERT_TRUE(std::holds_alternative<InvalidDeadlineOverride>(parsed)) << bad;
        EXPECT_EQ(std::get<InvalidDeadlineOverride>(parsed).trimmedText, bad);
    }
    // A runaway value is echoed only in part: its first 64 bytes and an ellipsis.
    const std::string digits(5000, '7');
    auto runaway = parseSetupDeadlineOverride(digits);
    ASSERT_TRUE(std::holds_alternative<InvalidDeadlineOverride>(runaway));
    EXPECT_EQ((*invalidSetupDeadlineResult(std::get<InvalidDeadlineOverride>(runaway).trimmedText).structuredContent)["hint"],
              "CORVANE_SETUP_DEADLINE_MS must be a positive integer number of milliseconds; \"" + digits.substr(0, 64) +
                  "\u2026\" is not valid. Unset it to use the default deadline, or set a value like 8000. No Key Commands "
                  "change was attempted.");
    // The limit is inclusive: a text of exactly 64 bytes is returned whole and without an
    // ellipsis.
    EXPECT_EQ(environmentValueExcerpt(std::string(64, 'x')), std::string(64, 'x'));
    // Never cut inside a UTF-8 sequence: "é" is two bytes, the 64th byte its first.
    EXPECT_EQ(environmentValueExcerpt(std::string(63, 'x') + "\u00e9tail"), std::string(63, 'x') + "\u2026");
    auto result = invalidSetupDeadlineResult("8s");
    EXPECT_EQ((*result.structuredContent)["error"], "arm_key_config_invalid");
    EXPECT_EQ((*result.structuredContent)["hint"],
              "CORVANE_SETUP_DEADLINE_MS must be a positive integer number of milliseconds; \"8s\" is not valid. Unset "
              "it to use the default deadline, or set a value like 8000. No Key Commands change was attempted.");
    EXPECT_FALSE(setupConsentRequiredResult(json{{"consent", "true"}}));
    auto consent = setupConsentRequiredResult(json{{"consent", true}});
    ASSERT_TRUE(consent);
    EXPECT_EQ((*consent->structuredContent)["error"], "consent_required");
    EXPECT_EQ((*consent->structuredContent)["stage"], "consent");
}

TEST(Deadlines, SaturatingArithmeticAndLabels) {
    auto now = std::chrono::steady_clock::now();
    // The largest accepted override, 9223372036854775807 ms, is about 9.2e15 s. Counted in
    // nanoseconds that is far beyond 64 bits, so a plain addition would overflow; the sum stops at
    // the latest instant instead.
    EXPECT_EQ(ToolCallDeadlines::saturatingAdd(now, 9.2e15), MonotonicInstant::max());
    EXPECT_EQ(ToolCallDeadlines::saturatingAdd(now, 1.5), now + 1500ms);
    // With an empty command the label is the tool's name alone, without a trailing dot.
    EXPECT_EQ(ToolCallDeadlines::operationLabel("logic_system", ""), "logic_system");
    EXPECT_EQ(ToolCallDeadlines::deadlineSeconds("logic_transport", "play"), 25);
    // An unknown tool gets the same 25 seconds as play; it is not treated as an error here.
    EXPECT_EQ(ToolCallDeadlines::deadlineSeconds("logic_nope", "x"), 25);
    EXPECT_EQ(ToolCallDeadlines::deadlineSeconds("logic_project", "save"), 90);
}

TEST_F(ToolCallTest, WorkInTimeAnswersAndFreesTheGate) {
    // Starts empty so that the check below tells work that never ran from work that ran without
    // the gate.
    std::optional<bool> ownsGateInWork;
    // Filled by position. The params are a plain pointer, so the object behind them has to outlive
    // the call. The fourth field replaces the usual deadline in seconds; nullopt keeps the one for
    // the operation, 25 for play.
    ToolCallDeadlines::Call c{"logic_transport", "play", nullptr, std::nullopt, std::nullopt, gate, false, nullptr};
    auto result = ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, c, [&] {
        auto context = OperationTraceContext::current();
        ownsGateInWork = context && context->mutationGateAcquired() && context->ownsGate();
        return makeToolResult("{\"ok\":true}", false);
    });
    EXPECT_EQ(result.text, "{\"ok\":true}");
    EXPECT_EQ(ownsGateInWork, true);
    EXPECT_FALSE(gate->activeOperation());
    // Work that answers in time also takes its timer with it; one left behind would still be
    // counted here.
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// The context a call's work runs under is what the acquisition checkpoint decides over: a call that
// takes the gate passes it, a read that takes none never does, and the deadline is judged on the clock
// that set it (the virtual one here).
TEST_F(ToolCallTest, TheWorksContextCarriesTheGateAndTheClockTheCheckpointDecidesOver) {
    struct Case {
        const char* tool;
        const char* command;
        // nullopt means that the checkpoint lets the work pass.
        std::optional<SessionPopulationObservation::AcquisitionError> expected;
    };
    const Case cases[] = {
        {"logic_transport", "play", std::nullopt},
        {"logic_transport", "get_state", SessionPopulationObservation::AcquisitionError::ownershipLost},
    };
    // Moves the virtual clock far from its start, so a context that read some other clock would
    // not agree with it below.
    time.advance(1000h);
    for (const auto& c : cases) {
        std::optional<SessionPopulationObservation::AcquisitionError> answer;
        // An answer of nullopt could also mean that the work never ran. This value tells the two
        // apart, since it is set only inside the work.
        std::optional<MonotonicInstant> contextNow;
        ToolCallDeadlines::Call call{c.tool, c.command, nullptr, std::nullopt, std::nullopt, gate, false, nullptr};
        ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, call, [&] {
            answer = SessionPopulationObservation::checkAcquisitionCheckpoint();
            if (auto context = OperationTraceContext::current()) contextNow = context->now();
            return makeToolResult("{\"ok\":true}", false);
        });
        EXPECT_EQ(answer, c.expected) << c.command;
        EXPECT_EQ(contextNow, time.now()) << c.command;
    }
}

// On the virtual clock the play call starts at 0 s and times out at 25 s. At 35 s its gate still
// refuses another call, and at 40 s, after 15 s of grace, a stop call takes it over. The first
// work ends only then and must leave the new holder alone.
TEST_F(ToolCallTest, HungMutationTimesOutThenGateIsBusyThenReclaimed) {
    OpenOnce releaseWork, holdSecond;
    std::atomic<bool> sawCancellation{false};
    std::atomic<bool> workStarted{false}, workEnded{false};
    ToolCallDeadlines::Call c{"logic_transport", "play", nullptr, std::nullopt, std::nullopt, gate, false, nullptr};
    auto pending = std::async(std::launch::async, [&] {
        // The future is copied into the work because the work goes on after runWithDeadline has
        // returned. The flags are captured by reference, so the test has to stay in scope until
        // the work has ended.
        return ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, c, [&, released = releaseWork.future] {
            auto context = OperationTraceContext::current();
            workStarted = true;
            released.wait();
            sawCancellation = context->cancellationRequested();
            // Set after sawCancellation, so whoever sees this flag can read that one. After it the
            // work touches none of the test's variables.
            workEnded = true;
            return makeToolResult("{\"late\":true}", false);
        });
    });
    ToolCallDeadlines::Call stop{"logic_transport", "stop", nullptr, std::nullopt, std::nullopt, gate, false, nullptr};
    // Declared before the Settle: the destructor of a std::async future waits for its task, so the
    // clean-up has to run first.
    std::future<ToolResult> second;
    // A failed assertion returns early: every work and every deadline is let go first, so the calls
    // still waiting end instead of holding the test's futures forever.
    Settle settle{[&] {
        releaseWork.open();
        holdSecond.open();
        time.advance(1h);
    }};
    // The deadline is counted from the moment the call reads the clock. An advance before the
    // timer exists would shift that start, and 25 s would no longer reach the deadline.
    ASSERT_TRUE(time.waitForTimers(1));
    // A work still waiting for a worker when its deadline answers never starts; this one is under way.
    ASSERT_TRUE(servertest::eventually([&] { return workStarted.load(); }));
    time.advance(24s);
    // One second short of the deadline there is still no answer. A wait of zero only polls and
    // costs no real time.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    time.advance(1s);
    // Returns although the work is still blocked on its future: the deadline's answer does not
    // wait for the work to end.
    auto timedOut = pending.get();
    ASSERT_TRUE(timedOut.structuredContent);
    const auto& envelope = *timedOut.structuredContent;
    EXPECT_EQ(envelope["error"], "operation_timeout");
    EXPECT_EQ(envelope["hint"], "logic_transport.play exceeded the 25s server-side deadline and was abandoned so the "
                                "stdio loop stays responsive.");
    EXPECT_EQ(envelope["timeout_sec"], 25.0);
    // The gate, retry and write keys from here on belong to a call that takes the gate; the
    // timeout of a plain read carries none of them.
    EXPECT_EQ(envelope["mutation_gate"], "reclaimable_after_grace");
    EXPECT_EQ(envelope["gate_reclaim_after_sec"], 15.0);
    EXPECT_EQ(envelope["safe_to_retry"], false);
    EXPECT_EQ(envelope["underlying_operation_stopped"], false);
    // The hung work never wrote; stopped by its deadline, it never will.
    EXPECT_EQ(envelope["write_attempted"], false);

    // Ten seconds after the timeout the grace of 15 has not run out, so the gate still belongs to
    // the hung call, and the refusal names that holder as the active operation.
    time.advance(10s);
    auto busy = ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, c, [] { return makeToolResult("{}", false); });
    ASSERT_TRUE(busy.structuredContent);
    EXPECT_EQ((*busy.structuredContent)["error"], "mutating_operation_in_progress");
    EXPECT_EQ((*busy.structuredContent)["active_operation"], "logic_transport.play");
    EXPECT_EQ((*busy.structuredContent)["hint"], "logic_transport.play refused because a previous mutating Logic "
                                                  "operation has not finished yet.");

    // Completes the grace, 10 + 5 = 15 s after the timeout, so the next call can take the gate
    // over.
    time.advance(5s);
    // The second work is held as well, so that it still owns the gate when the first one ends.
    second = std::async(std::launch::async, [&, held = holdSecond.future] {
        return ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, stop, [held] {
            held.wait();
            return makeToolResult("{\"second\":true}", false);
        });
    });
    // The second call starts on another thread, so its takeover is polled for and not expected at
    // once.
    ASSERT_TRUE(servertest::eventually(
        [&] { return gate->activeOperation() == std::optional<std::string>("logic_transport.stop"); }))
        << "the timed-out holder was not reclaimed after the grace";
    // The abandoned first work ends now: its late release must not free the second holder.
    releaseWork.open();
    ASSERT_TRUE(servertest::eventually([&] { return workEnded.load(); }));
    EXPECT_TRUE(sawCancellation) << "the abandoned work was not asked to stop";
    EXPECT_EQ(gate->activeOperation(), "logic_transport.stop");
    holdSecond.open();
    EXPECT_EQ(second.get().text, "{\"second\":true}");
    // Looked at directly after the answer: the gate has to be free by the time the caller gets its
    // result.
    EXPECT_FALSE(gate->activeOperation());
}

TEST_F(ToolCallTest, WorkWhoseDeadlineAnsweredWhileItWaitedForAWorkerNeverRuns) {
    // Every worker busy: the work waits in the queue until the test hands it a worker.
    std::vector<std::function<void()>> queued;
    auto runtime = time.runtime();
    // Returning true reports the work as accepted although it is only stored. The test plays the
    // worker later by calling the stored function itself.
    runtime.spawn = [&](std::function<void()> work, std::string) {
        queued.push_back(std::move(work));
        return true;
    };
    struct Case {
        const char* tool;
        const char* command;
        bool mutating;
    };
    for (const auto& c : {Case{"logic_transport", "play", true}, Case{"logic_system", "health", false}}) {
        SCOPED_TRACE(c.command);
        // Drops the previous round's work, which refers to locals of that round that no longer
        // exist.
        queued.clear();
        int answers = 0;
        bool ran = false;
        std::optional<ToolResult> answered;
        ToolCallDeadlines::Call call{c.tool, c.command, nullptr, std::nullopt, std::nullopt, gate, false, nullptr};
        // Unlike runWithDeadline this returns without waiting and hands the result to the second
        // callback, so one thread can play client, clock and worker in turn.
        ASSERT_TRUE(ToolCallDeadlines::startWithDeadline(
            runtime, call,
            [&] {
                ran = true;
                return makeToolResult(R"({"success":true,"state":"A"})", false);
            },
            [&](ToolResult result) {
                ++answers;
                answered = std::move(result);
            }));
        ASSERT_EQ(queued.size(), 1u);
        // The gate is taken when the call starts, not when a worker picks it up. In the health
        // round it has to be empty, which also shows that the play round left nothing held.
        EXPECT_EQ(gate->activeOperation().has_value(), c.mutating);
        // An hour is past the deadline of both calls, and the answer arrives during the advance,
        // so it can be read on the next line.
        time.advance(1h);
        ASSERT_TRUE(answered);
        ASSERT_TRUE(answered->structuredContent);
        EXPECT_EQ((*answered->structuredContent)["error"], "operation_timeout");
        // A worker frees up only now: the client was told the call timed out, so nothing may run.
        queued.front()();
        EXPECT_FALSE(ran) << "the work ran after its deadline had answered";
        // The late worker must not produce a second answer to a request that already has one.
        EXPECT_EQ(answers, 1);
    }
}

TEST_F(ToolCallTest, ReadOnlyTimeoutCarriesOnlyTheBaseKeys) {
    std::promise<void> releaseWork;
    auto released = releaseWork.get_future().share();
    // The 0.5 takes the place of the operation's usual deadline, which gives a timeout with a
    // fraction of a second.
    ToolCallDeadlines::Call c{"logic_system", "health", nullptr, 0.5, std::nullopt, gate, false, nullptr};
    auto pending = std::async(std::launch::async, [&] {
        return ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, c, [released] {
            released.wait();
            return makeToolResult("{}", false);
        });
    });
    ASSERT_TRUE(time.waitForTimers(1));
    time.advance(500ms);
    auto result = pending.get();
    // Let go only after the answer is in, so the result above can only have come from the
    // deadline.
    releaseWork.set_value();
    auto envelope = *result.structuredContent;
    // A deadline with a fraction of a second is said in milliseconds, not truncated to "0s".
    EXPECT_EQ(envelope["hint"], "logic_system.health exceeded the 500ms server-side deadline and was abandoned so the "
                                "stdio loop stays responsive.");
    EXPECT_EQ(envelope["timeout_sec"], 0.5);
    // Removes the keys a read's timeout may have and expects nothing to be left. Any key added to
    // that envelope fails the test until it is listed here.
    for (const char* key : {"success", "state", "error", "hint", "operation", "timeout_sec", "recovery_hint"})
        envelope.erase(key);
    EXPECT_TRUE(envelope.empty()) << envelope.dump();
    EXPECT_FALSE(gate->activeOperation());
}

TEST(Deadlines, ExceededResultVariants) {
    // The dereferenced content is copied into the variable before the temporary result is
    // destroyed. A saga's gate is held until it unwinds and not for a fixed grace, so no reclaim
    // time is given.
    auto saga = *ToolCallDeadlines::deadlineExceededResult("logic_system", "saga_execute", true, false, 300, false)
                     .structuredContent;
    EXPECT_EQ(saga["mutation_gate"], "held_until_saga_unwinds");
    EXPECT_FALSE(saga.contains("gate_reclaim_after_sec"));
    EXPECT_EQ(saga["journal_scope"], "session");
    EXPECT_EQ(saga["journal_survives_process_restart"], false);
    // This session inspection may be repeated after its timeout: the envelope says that it neither
    // navigated nor wrote.
    auto population = *ToolCallDeadlines::deadlineExceededResult("logic_project", "inspect_session", true, true, 90, true)
                           .structuredContent;
    EXPECT_EQ(population["safe_to_retry"], true);
    EXPECT_EQ(population["navigation_performed"], false);
    EXPECT_EQ(population["write_attempted"], false);
}

// This read would need the gate. Since its request is already cancelled when the call starts, the
// work is not run and the gate is free afterwards.
TEST_F(ToolCallTest, CancelledNavigatingReadRunsNothing) {
    auto cancellation = std::make_shared<mcp::RequestCancellation>();
    cancellation->cancel();
    bool ran = false;
    json params = json::object();
    ToolCallDeadlines::Call c{"logic_mixer", "get_input_bus_verified", &params, std::nullopt, std::nullopt, gate, false,
                              cancellation};
    auto result = ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, c, [&] {
        ran = true;
        return makeToolResult("{}", false);
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ((*result.structuredContent)["error"], "cancelled");
    EXPECT_FALSE(result.structuredContent->contains("hint"));
    EXPECT_FALSE(gate->activeOperation());
}

TEST(ToolListing, SevenCuratedToolsWithCatalogueSchemas) {
    auto tools = ToolListing::listTools();
    std::vector<std::string> names;
    for (const auto& t : tools)
        names.push_back(t.name);
    // The order counts too: the output schema of logic_system is looked up below as tools[5].
    EXPECT_EQ(names, (std::vector<std::string>{"logic_transport", "logic_tracks", "logic_mixer", "logic_midi",
                                               "logic_project", "logic_system", "logic_plugins"}));
    const auto& transport = *tools.front().inputSchema;
    EXPECT_EQ(transport["properties"]["command"]["enum"],
              (json{"goto_position", "pause", "play", "record", "stop", "toggle_metronome"}));
    // One alternative for each of the six commands in the enum above.
    EXPECT_EQ(transport["oneOf"].size(), 6u);
    EXPECT_EQ(*tools.front().outputSchema, makeHonestContractOutputSchema());
    // logic_system declares an open object, while logic_transport promises the stricter contract
    // schema.
    EXPECT_EQ(*tools[5].outputSchema, (json{{"type", "object"}, {"additionalProperties", true}}));
    EXPECT_EQ(ToolListing::handleListTools(), ToolListing::handleListTools());
    // The start line counts the tools from their names: the count agrees with what is listed.
    EXPECT_EQ(ToolListing::listedToolCount(false), tools.size());
}

TEST(ToolListing, FullToolSetListsEveryToolWithEveryCommand) {
    auto tools = ToolListing::listTools(true);
    ASSERT_EQ(tools.size(), 10u);
    for (const auto& tool : tools) {
        // The name is turned back into a tool ID without a check, so each listed name has to be
        // one the registry knows. Only the number of commands is compared, not their names.
        auto expected = OperationRegistry::commandsForTool(*toolIDFromRawValue(tool.name));
        auto listed = (*tool.inputSchema)["properties"]["command"]["enum"];
        EXPECT_EQ(listed.size(), expected.size()) << tool.name;
    }
    EXPECT_EQ(ToolListing::handleListTools(true)["tools"].size(), 10u);
    EXPECT_EQ(ToolListing::listedToolCount(true), tools.size());
}

} // namespace
} // namespace corvane

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Server/ResourceRequestHandlers.hpp"

namespace corvane {
namespace {

TEST_F(ToolCallTest, UnencodableAnswerIsNeverASuccess) {
    services.lookupHandler = [](std::string_view, std::string_view,
                                std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
        return [](const json&) {
            // JSON has no way to write NaN, so this value cannot be encoded. The handler passes
            // false for the error flag, and the caller must still get an error.
            json value = {{"level", std::nan("")}};
            return makeToolResult(encodeJSONString(value, true), false);
        };
    };
    auto result = call("logic_system", json{{"command", "health"}});
    EXPECT_TRUE(result.isError);
    EXPECT_EQ((*result.structuredContent)["error"], "internal_inconsistency");
    EXPECT_EQ((*result.structuredContent)["encode_failed"], true);
}

TEST(ResourceHandlers, ListsReadsAndDeadline) {
    ResourceRequestHandlers::Catalogue none;
    EXPECT_EQ(ResourceRequestHandlers::handleListResources(none), (json{{"resources", json::array()}}));
    EXPECT_EQ(ResourceRequestHandlers::handleListResourceTemplates(none), (json{{"resourceTemplates", json::array()}}));
    VirtualTime time;
    auto runtime = time.runtime();
    // An unknown URI is refused before any deadline is started, so no timer is left pending.
    auto unknown = ResourceRequestHandlers::handleReadResource(runtime, none, "logic://nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Unknown resource URI: logic://nope");
    EXPECT_EQ(time.pendingTimers(), 0u);

    ResourceRequestHandlers::Catalogue hanging;
    std::promise<void> release;
    auto released = release.get_future().share();
    hanging.read = [released](const std::string&) -> ResourceRequestHandlers::ReadResult {
        released.wait();
        return json{{"contents", json::array()}};
    };
    auto pending = std::async(std::launch::async, [&] {
        return ResourceRequestHandlers::handleReadResource(runtime, hanging, "logic://tracks");
    });
    ASSERT_TRUE(time.waitForTimers(1));
    time.advance(25s);
    auto timedOut = pending.get();
    release.set_value();
    // A timed-out read is a normal read result whose content carries the error envelope; only the
    // unknown URI above is answered as a protocol error.
    ASSERT_TRUE(timedOut);
    const auto& item = (*timedOut)["contents"][0];
    EXPECT_EQ(item["uri"], "logic://tracks");
    EXPECT_EQ(item["mimeType"], "application/json");
    // The text of a content item is itself a JSON document, so it has to be parsed a second time.
    auto envelope = json::parse(item["text"].get<std::string>());
    EXPECT_EQ(envelope["error"], "operation_timeout");
    EXPECT_EQ(envelope["timeout_sec"], 25.0);
    EXPECT_EQ(envelope["hint"].get<std::string>().rfind("Resource read logic://tracks exceeded the 25s", 0), 0u);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The reads that open routing pop-ups, reveal the Mixer or open plug-in editors pass the acquisition
// checkpoint, which needs the mutation gate: they take it, and meet a running write with its refusal.
TEST_F(ToolCallTest, VerifiedPlugInReadsAndARevealedInventoryMeetTheMutationGate) {
    struct Case {
        const char* tool;
        const char* command;
        json params;
        bool takesGate;
    };
    // For get_inventory the arguments decide and not the command: reveal_mixer true takes the
    // gate, while false or no value leaves it alone.
    const std::vector<Case> cases = {
        {"logic_plugins", "get_param_verified", json{{"target_ref", "ins_X"}, {"param", "threshold"}}, true},
        {"logic_plugins", "get_channel_eq_state_verified", json{{"target_ref", "ins_X"}}, true},
        {"logic_plugins", "plan_parameter_changes", json{{"target_ref", "ins_X"}}, true},
        {"logic_plugins", "get_inventory", json{{"track", 0}, {"reveal_mixer", true}}, true},
        {"logic_plugins", "get_inventory", json{{"track", 0}, {"reveal_mixer", false}}, false},
        {"logic_plugins", "get_inventory", json{{"track", 0}}, false},
        {"logic_mixer", "get_output_verified", json{{"target_ref", "mix_X"}}, true},
        {"logic_mixer", "get_send_destination_verified", json{{"target_ref", "mix_X"}, {"ordinal", 0}}, true},
        {"logic_mixer", "get_input_bus_verified", json{{"target_ref", "mix_X"}}, true},
        {"logic_mixer", "get_send_bypass_verified", json{{"target_ref", "mix_X"}, {"ordinal", 0}}, true},
        {"logic_mixer", "get_state", json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + "." + c.command + " " + c.params.dump());
        EXPECT_EQ(ToolCallDeadlines::isUINavigatingRead(c.tool, c.command, c.params), c.takesGate);
        // Stands for a running write. The clock does not move in this test, so no grace can run
        // out and free the gate in the middle of a round.
        auto held = gate->tryAcquire("logic_transport.play", time.now(), LogicMutationGate::ReclaimPolicy::automatic);
        ASSERT_TRUE(held);
        ToolCallDeadlines::Call call{c.tool, c.command, &c.params, std::nullopt, std::nullopt, gate, false,
                                     nullptr};
        bool ran = false;
        auto result = ToolCallDeadlines::runWithDeadline(services.deadlineRuntime, call, [&] {
            ran = true;
            return makeToolResult("{}", false);
        });
        // A read that needs no gate runs even while the write holds it; one that needs it is
        // refused without running.
        EXPECT_EQ(ran, !c.takesGate);
        if (c.takesGate) {
            ASSERT_TRUE(result.structuredContent);
            EXPECT_EQ((*result.structuredContent)["error"], "mutating_operation_in_progress");
        }
        // Gives back exactly this acquisition, named by its epoch. Without it the next round could
        // not take the gate.
        gate->release(held->epoch);
    }
}

} // namespace
} // namespace corvane
