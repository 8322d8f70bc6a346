// Serving under load, cancellation and shutdown: the worker pool's bounds, the deadline race and its
// timer, what a request's cancellation does to a call that writes, overload answers, and a stop that
// lets the calls being handled finish, logs the abandoned ones, frees the gate and never cuts a frame.

#include "ServingTestSupport.hpp"

#include "Corvane/Accessibility/Library/TemporaryMIDIFile.hpp"
#include "Corvane/Core/DeadlineRace.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Server/MainEntrypoint.hpp"
#include "Corvane/Server/ToolCallHandling.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <unistd.h>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using servertest::LogCapture;
using servertest::QueueTransport;
using servertest::VirtualTime;

// The pool's waits and timers take an absolute instant on its own real clock. Ten seconds here is
// only an upper bound that a passing test doesn't reach, unlike the virtual time the deadline
// tests advance by hand.
WorkerPool::Clock::time_point inSeconds(int seconds) {
    return WorkerPool::Clock::now() + std::chrono::seconds(seconds);
}

// A latch the test opens; waiting on it is bounded so that a broken behaviour fails instead of hanging.
// It must outlive the threads that wait on it.
class Latch {
  public:
    // The flag is set under the mutex, so a waiter cannot test it, miss the notification and then
    // sleep. It is never cleared: waiting after the opening returns at once, and a second opening,
    // as in the fixture destructors, changes nothing.
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Returns false once ten seconds pass unopened. Tests assert on the result, while handlers
    // ignore it and simply go on, so a forgotten latch delays a worker but does not block it for
    // good.
    bool wait() const {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, 10s, [this] { return open_; });
    }

  private:
    // Mutable because wait() is const for its callers yet has to lock and sleep.
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// ---- the worker pool ------------------------------------------------------------------------------

TEST(WorkerPool, NeverMoreThreadsOrWaitingTasksThanItsLimits) {
    // Declared before the pool, hence destroyed after it; the tasks hold it by reference.
    Latch release;
    std::atomic<int> ran{0};
    // Threads come first, then waiting places. No task can finish while the latch is shut, so of
    // ten submissions 2 + 3 = 5 are accepted whatever the scheduling, and the other five return
    // false.
    WorkerPool pool("test.pool", {2, 3});
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
        accepted += pool.submit(
                        [&] {
                            release.wait();
                            ++ran;
                        },
                        std::to_string(i))
                        ? 1
                        : 0;
    EXPECT_EQ(accepted, 5); // two running, three waiting
    EXPECT_EQ(pool.threadCount(), 2u);
    // The labels cover waiting tasks as well as running ones: 0 to 4 were accepted and 5 to 9 must
    // be absent. They are compared as a set, so their order does not matter.
    auto labels = pool.busyLabels();
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()),
              (std::set<std::string>{"0", "1", "2", "3", "4"}));
    // With two tasks blocked the pool cannot become idle, so the short wait has to run out and
    // report false.
    EXPECT_FALSE(pool.waitIdle(WorkerPool::Clock::now() + 20ms));
    release.open();
    EXPECT_TRUE(pool.waitIdle(inSeconds(10)));
    EXPECT_EQ(ran, 5);
    EXPECT_TRUE(pool.busyLabels().empty());
    // Once drained, the pool takes work again, and its thread count stays at the limit of 2.
    EXPECT_TRUE(pool.submit([] {}));
    EXPECT_EQ(pool.threadCount(), 2u);
}

TEST(WorkerPool, TimersFireOnceAndCancelledOnesNever) {
    std::atomic<int> fired{0};
    Latch due;
    WorkerPool pool("test.pool", {});
    // The weights show which timer fired: a total of 1 means the second one ran once, while 100 or
    // more would mean the cancelled one ran.
    auto cancel = pool.schedule(WorkerPool::Clock::now() + 50ms, [&] { fired += 100; });
    cancel();
    // Due immediately, and scheduled without keeping the returned canceller, which shows that
    // dropping it does not cancel the timer.
    pool.schedule(WorkerPool::Clock::now(), [&] {
        ++fired;
        due.open();
    });
    ASSERT_TRUE(due.wait());
    pool.stop(); // the cancelled item would have been due by now; it is gone, not merely late
    EXPECT_EQ(fired, 1);
}

TEST(WorkerPool, StopDropsWaitingWorkAndTakesNoMore) {
    Latch release, running;
    std::atomic<bool> waitingTaskRan{false}, timerFired{false};
    WorkerPool pool("test.pool", {1, 4});
    // One worker and a task that blocks it, so whatever is submitted next can only wait in the
    // queue.
    ASSERT_TRUE(pool.submit([&] {
        running.open();
        release.wait();
    }));
    // Stopping drops waiting work, so the first task must have left the queue before the stop;
    // otherwise it could be dropped too and the test would prove nothing.
    ASSERT_TRUE(running.wait());
    ASSERT_TRUE(pool.submit([&] { waitingTaskRan = true; }, "7"));
    // The only worker is still blocked here, so the queued task cannot have started before the
    // stop.
    pool.stop();
    EXPECT_FALSE(pool.submit([] {}));
    // Due at once but scheduled after the stop: the call itself is allowed, and its action must
    // not run.
    pool.schedule(WorkerPool::Clock::now(), [&] { timerFired = true; });
    release.open();
    // The flags are read only after the running task has ended, when a task wrongly kept would
    // have had its turn.
    EXPECT_TRUE(pool.waitIdle(inSeconds(10)));
    EXPECT_FALSE(waitingTaskRan);
    EXPECT_FALSE(timerFired);
}

// ---- the deadline race and its timer -----------------------------------------------------------------

TEST(DeadlineRaceTest, ExactlyOneOfManyClaimsWins) {
    // A double win depends on timing and could stay hidden in a single round, so eight threads
    // compete for a fresh race fifty times.
    for (int round = 0; round < 50; ++round) {
        DeadlineRace race;
        std::atomic<int> winners{0};
        std::vector<std::thread> sides;
        for (int i = 0; i < 8; ++i)
            sides.emplace_back([&] { winners += race.claim() ? 1 : 0; });
        for (auto& side : sides)
            side.join();
        EXPECT_EQ(winners, 1);
        EXPECT_TRUE(race.isClaimed());
        // A claim is final: the race does not reopen after the winner is known.
        EXPECT_FALSE(race.claim());
    }
}

// Drives runWithDeadline with a mutation that blocks on a latch, so a test can let the virtual
// deadline pass while the work is still running and then choose when the work ends.
class DeadlineTimerTest : public ::testing::Test {
  protected:
    // A mutating call whose work waits for `release`, reporting what its context says once released.
    std::future<ToolResult> startHungMutation() {
        // runWithDeadline blocks its caller until the work or the deadline answers, so it gets its
        // own thread and leaves the test free to advance the clock.
        return std::async(std::launch::async, [this] {
            ToolCallDeadlines::Call call{"logic_transport", "play", nullptr, std::nullopt,
                                         std::nullopt,      gate,   false,   nullptr};
            return ToolCallDeadlines::runWithDeadline(time.runtime(), call, [this] {
                // The context is fetched inside the work and kept across the wait, so the
                // questions after the release concern the same call that timed out.
                auto context = OperationTraceContext::current();
                started.open();
                release.wait();
                // Copied into atomics because the test reads these answers from another thread.
                askedToStop = context->cancellationRequested();
                stillOwnedGate = context->ownsGate();
                return makeToolResult(R"({"success":true})", false);
            });
        });
    }
    LogCapture logs;
    Latch started, release; // outlive the workers that wait on them
    std::atomic<bool> askedToStop{false}, stillOwnedGate{false};
    // Declared before the gate, whose clock callback reads it, so it outlives the fixture's
    // reference to the gate.
    VirtualTime time;
    // The gate reads the same virtual clock as the deadline timer, so one advance moves both the
    // call's deadline and the gate's 15-second grace.
    std::shared_ptr<LogicMutationGate> gate =
        std::make_shared<LogicMutationGate>(360, 15, [this] { return time.now(); });
};

TEST_F(DeadlineTimerTest, FiringMarksTheLeaseTimedOutAndAsksTheWorkToStop) {
    auto pending = startHungMutation();
    ASSERT_TRUE(started.wait());
    // The timer must be registered before the clock moves. If it were set after the jump, its
    // deadline would lie 25 seconds further on and the answer would not come.
    ASSERT_TRUE(time.waitForTimers(1));
    // The baseline: an unchanged epoch later shows that the lease is still the same one and was
    // not released and taken anew.
    auto held = gate->snapshot();
    EXPECT_FALSE(held.timedOutAt);
    time.advance(25s);
    // The work is still blocked on the latch, so this answer can only come from the deadline side.
    auto answer = pending.get();
    EXPECT_EQ((*answer.structuredContent)["error"], "operation_timeout");

    auto marked = gate->snapshot();
    EXPECT_EQ(marked.epoch, held.epoch);
    EXPECT_EQ(marked.activeOperation, "logic_transport.play");
    EXPECT_EQ(marked.timedOutAt, time.now()); // the firing instant, so the grace counts from it
    release.open();
    // The worker stores its flags after the release, so they are read only once it has finished.
    ASSERT_TRUE(time.waitForWorkers());
    EXPECT_TRUE(askedToStop);
    // A timeout marks the lease but does not take it away: the work still owns the gate until it
    // returns or the gate is reclaimed.
    EXPECT_TRUE(stillOwnedGate);
}

TEST_F(DeadlineTimerTest, TimedOutMutationThatFinishesLateFreesTheGateAtOnce) {
    auto pending = startHungMutation();
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(time.waitForTimers(1));
    time.advance(25s);
    EXPECT_EQ((*pending.get().structuredContent)["error"], "operation_timeout");
    time.advance(1s);
    release.open();
    ASSERT_TRUE(time.waitForWorkers());
    // One second after the deadline, far inside the 15-second grace: only the late release frees it.
    EXPECT_FALSE(gate->activeOperation());
    // A second mutation on the same gate shows that it can really be acquired again, not merely
    // that it reports no active operation.
    ToolCallDeadlines::Call next{"logic_transport", "stop", nullptr, std::nullopt,
                                 std::nullopt,      gate,   false,   nullptr};
    auto answer = ToolCallDeadlines::runWithDeadline(
        time.runtime(), next, [] { return makeToolResult(R"({"stopped":true})", false); });
    EXPECT_EQ(answer.text, R"({"stopped":true})");
    // No reclaim was logged, so the second call got in through the first one's ordinary release.
    EXPECT_EQ(logs.count("Reclaiming"), 0u);
}

// ---- the tools/call pipeline, from the request line to the answer ---------------------------------

class PipelineTest : public ::testing::Test {
  protected:
    // Puts the real tools/call pipeline behind the server, but with virtual time, a gate the test
    // can inspect and a recording stub in place of each command's handler.
    PipelineTest() {
        services.fullToolSet = true;
        services.gate = gate;
        services.deadlineRuntime = time.runtime();
        // Every tool and command resolves to a stub, so a missing entry in reachedHandlers() means
        // the pipeline refused the call before running it, not that the command was unknown.
        services.lookupHandler = [this](std::string_view tool, std::string_view command,
                                        std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
            // Copied into an owned string because the handler runs after the lookup, when the
            // views may no longer be valid.
            auto label = std::string(tool) + "." + std::string(command);
            return [this, label](const json& params) {
                {
                    // The lock covers only the recording. A body may block on a latch, and holding
                    // the mutex through it would also block reachedHandlers().
                    std::lock_guard guard(mutex);
                    reached.push_back(label);
                }
                // The label is already recorded here, so a body that throws still counts as
                // reached.
                return body ? body(params) : makeToolResult(R"({"success":true,"state":"A"})", false);
            };
        };
        services.recordToolAccess = [this] { ++accesses; };
        // Answers with the same value whatever variable is asked for; an empty optional stands for
        // an unset variable.
        services.environment = [this](const char*) { return environmentValue; };
        server.setSplitRequestHandler(
            "tools/call",
            [this](const json& params, const std::shared_ptr<mcp::RequestCancellation>& cancel) {
                // The services are read from the fixture at each call, so a test can replace one
                // of them, such as the spawn function, after construction.
                return ToolCallHandling::answerToolsCall(services, params, cancel);
            });
    }
    // Without params the key is left out altogether instead of being sent as null or {}, which
    // lets a test tell a missing object from an empty one.
    static json request(const json& id, const std::string& tool, const std::string& command,
                        std::optional<json> params = std::nullopt) {
        json arguments = {{"command", command}};
        if (params)
            arguments["params"] = *params;
        return {{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}};
    }
    // Handles one message without a transport and returns null JSON when the server produces no
    // frame.
    json answer(const json& message) {
        auto frame = server.handleFrameForTesting({message.dump(), false});
        return frame ? json::parse(*frame) : json();
    }
    // Returns a copy taken under the lock, since handlers append from worker threads.
    std::vector<std::string> reachedHandlers() {
        std::lock_guard guard(mutex);
        return reached;
    }

    LogCapture logs;
    VirtualTime time;
    std::shared_ptr<LogicMutationGate> gate =
        std::make_shared<LogicMutationGate>(360, 15, [this] { return time.now(); });
    ToolCallServices services;
    std::function<ToolResult(const json&)> body;
    std::mutex mutex;
    std::vector<std::string> reached;
    std::atomic<int> accesses{0};
    std::optional<std::string> environmentValue;
    // Declared last and so destroyed first, before the services, gate and clock that its request
    // handler reaches through this fixture.
    mcp::MCPServer server{{"corvane", "3.18.0"}, json{{"tools", {{"listChanged", false}}}}};
};

// A handler that throws (a library's number parse, say) is a fault for the log; the client gets the
// fixed refusal, never the exception's text.
TEST_F(PipelineTest, AnExceptionIsLoggedAndNeverAnsweredWithItsText) {
    body = [](const json&) -> ToolResult { throw std::invalid_argument("stod"); };
    // Two commands, because the refusal's hint has to name the one that failed while the rest of
    // its wording stays the same.
    const std::pair<const char*, json> calls[] = {{"toggle_view", {{"view", "mixer"}}}, {"goto_bar", {{"bar", 2}}}};
    for (const auto& [command, params] : calls) {
        auto reply = answer(request(1, "logic_navigate", command, params));
        auto text = reply.dump();
        EXPECT_EQ(text.find("stod"), std::string::npos) << text;
        auto body = reply["result"]["structuredContent"];
        EXPECT_EQ(body["error"], "internal_inconsistency") << text;
        EXPECT_EQ(body["hint"], std::string("logic_navigate.") + command + " failed unexpectedly; the server logged the details.");
        EXPECT_EQ(reply["result"]["isError"], true);
    }
    // The exception's text belongs in the log, once for each of the two calls.
    EXPECT_EQ(logs.count("failed with an unexpected exception: stod"), 2u);
}

TEST_F(PipelineTest, SetupArmKeyWithoutConsentIsRefusedBeforeAnythingRuns) {
    environmentValue = "8s"; // an invalid override must not get ahead of the consent refusal
    // Near misses for consent: no params, an empty object, the wrong word, a boolean instead of a
    // string, the wrong case, and a bare string where an object is expected. Only the string
    // "true" under the consent key passes, as the call further down shows.
    const std::optional<json> refused[] = {std::nullopt,
                                           json::object(),
                                           json{{"consent", "false"}},
                                           json{{"consent", true}},
                                           json{{"consent", "TRUE"}},
                                           json("true")};
    for (const auto& params : refused) {
        auto reply = answer(request(1, "logic_system", "setup_arm_key", params));
        const auto& result = reply["result"];
        EXPECT_EQ(result["isError"], true) << reply;
        EXPECT_EQ(result["structuredContent"]["error"], "consent_required") << reply;
        EXPECT_EQ(result["structuredContent"]["write_attempted"], false) << reply;
    }
    EXPECT_TRUE(reachedHandlers().empty());
    EXPECT_EQ(gate->snapshot().epoch, 0u); // the gate was never taken
    // A refused call is not counted as a tool access either.
    EXPECT_EQ(accesses, 0);

    // The invalid override is removed first, so that consent is the only thing deciding the second
    // half.
    environmentValue.reset();
    auto consented = answer(request(2, "logic_system", "setup_arm_key", json{{"consent", "true"}}));
    EXPECT_EQ(consented["result"]["isError"], false) << consented;
    EXPECT_EQ(reachedHandlers(), (std::vector<std::string>{"logic_system.setup_arm_key"}));
    // The epoch goes from 0 to 1: the consented call took the gate exactly once, and the next
    // check shows that it gave it back.
    EXPECT_EQ(gate->snapshot().epoch, 1u);
    EXPECT_FALSE(gate->activeOperation());
}

TEST_F(PipelineTest, SagaCommandsRunWhileASagaHoldsTheGateAndOtherWritesWait) {
    // The test itself holds the lease for the whole loop, standing in for a running saga.
    auto saga =
        gate->tryAcquire("system.saga_execute", time.now(), LogicMutationGate::ReclaimPolicy::releaseOnly);
    ASSERT_TRUE(saga);
    struct Case {
        std::string tool, command;
        json params;
        bool runs;
    };
    const Case cases[] = {
        {"logic_system", "saga_cancel", json{{"idempotency_key", "k-1"}}, true},
        {"logic_system", "saga_execute", json{{"idempotency_key", "k-2"}}, true},
        // Clearing traces reads and writes only this process's diagnostics: no gate.
        {"logic_system", "clear_traces", json{{"confirmed", true}}, true},
        {"logic_edit", "undo", json::object(), false},
    };
    int id = 10;
    for (const auto& c : cases) {
        auto reply = answer(request(id++, c.tool, c.command, c.params));
        const auto& content = reply["result"]["structuredContent"];
        if (c.runs) {
            EXPECT_EQ(content["state"], "A") << c.command << reply;
        } else {
            // The refusal names the holder of the gate, so the client learns what it is waiting
            // for.
            EXPECT_EQ(content["error"], "mutating_operation_in_progress") << reply;
            EXPECT_EQ(content["active_operation"], "system.saga_execute") << reply;
        }
    }
    // The undo is missing from the list: it was refused before its handler ran.
    EXPECT_EQ(reachedHandlers(), (std::vector<std::string>{"logic_system.saga_cancel", "logic_system.saga_execute",
                                                           "logic_system.clear_traces"}));
    auto after = gate->snapshot();
    // An unchanged epoch shows that the three commands ran beside the saga's lease without taking
    // or replacing it.
    EXPECT_EQ(after.epoch, saga->epoch);
    EXPECT_EQ(after.activeOperation, "system.saga_execute");
}

TEST_F(PipelineTest, SetupDeadlineOverrideIsLoggedOncePerDistinctValue) {
    // 8000 milliseconds is logged as 8.0s. The repeat, the padded form and the return to 8000
    // after 9000 add no line, so the values already logged are remembered, not just the latest
    // one. Five calls give two lines.
    for (const char* value : {"8000", "8000", " 8000 ", "9000", "8000"}) {
        environmentValue = value;
        auto reply = answer(request(3, "logic_system", "setup_arm_key", json{{"consent", "true"}}));
        EXPECT_EQ(reply["result"]["isError"], false) << reply;
    }
    EXPECT_EQ(logs.count("setup_arm_key deadline overridden to 8.0s via CORVANE_SETUP_DEADLINE_MS"), 1u);
    EXPECT_EQ(logs.count("setup_arm_key deadline overridden to 9.0s via CORVANE_SETUP_DEADLINE_MS"), 1u);
}

TEST_F(PipelineTest, CallNoWorkerCanTakeIsAnOverloadAndGivesTheGateBack) {
    // A spawn that returns false is what the pipeline sees when the pool has neither a free worker
    // nor a waiting place.
    services.deadlineRuntime.spawn = [](std::function<void()>, std::string) { return false; };
    auto reply = answer(request(4, "logic_edit", "undo"));
    // An overload is a JSON-RPC error under the request's id, not a tool result with isError set,
    // because the tool did not run.
    EXPECT_EQ(reply["error"]["code"], mcp::ErrorCode::serverOverloaded) << reply;
    EXPECT_EQ(reply["id"], 4);
    EXPECT_TRUE(reachedHandlers().empty());
    auto snapshot = gate->snapshot();
    EXPECT_EQ(snapshot.epoch, 1u);          // it was taken for the call ...
    EXPECT_FALSE(snapshot.activeOperation); // ... and given back at once
    // The deadline timer must not remain for a call that never started; left behind, it could fire
    // later against nothing.
    EXPECT_EQ(time.pendingTimers(), 0u);
}

// ---- cancellation of a call that writes, over a served transport -------------------------------------

class CancellationTest : public PipelineTest {
  protected:
    CancellationTest() {
        // serve() blocks until the input ends, so it runs on its own thread. The thread starts in
        // the constructor's body, when the transport and the latches already exist.
        serving = std::thread([this] { served = server.serve(transport, 10s).has_value(); });
    }
    // The order matters. Opening the latches lets blocked handlers return, waiting for the workers
    // keeps the latches alive while they are used, and only then does ending the input let serve()
    // return for the join. A test may have joined already, hence the joinable check.
    ~CancellationTest() override {
        for (auto* latch : {&atWork, &beforeBoundary, &crossed, &afterBoundary})
            latch->open();
        time.waitForWorkers(); // the handlers use this fixture's latches
        transport->end();
        if (serving.joinable())
            serving.join();
    }
    // The answers sent so far, by id.
    std::map<json, json> answers() {
        // Includes the answers to the "settle" pings; a second frame with the same id would
        // replace the first.
        std::map<json, json> out;
        for (const auto& frame : transport->sent()) {
            auto message = json::parse(frame);
            out[message["id"]] = message;
        }
        return out;
    }
    // Lines are handled in order: once the ping after a notification is answered, the notification was.
    void cancelAndSettle(const json& id) {
        // A notification gets no answer and the call under test is held at a latch, so the one
        // additional frame waited for below must be the ping's.
        auto before = transport->sent().size();
        transport->push(json{{"jsonrpc", "2.0"},
                             {"method", "notifications/cancelled"},
                             {"params", {{"requestId", id}, {"reason", "user"}}}}
                            .dump());
        transport->push(R"({"jsonrpc":"2.0","id":"settle","method":"ping"})");
        ASSERT_TRUE(transport->waitForSent(before + 1));
    }
    // A handler that writes as the channel router and the write entries do: checks, crosses the write
    // boundary, asks the request's write latch, writes. `beforeBoundary` and `afterBoundary` let the
    // test step in at either point.
    ToolResult routedWrite() {
        return OperationTraceWriteBoundaryArm::withArmed(std::nullopt, [this] {
            auto context = OperationTraceContext::current();
            atWork.open();
            beforeBoundary.wait();
            // The first check refuses a call that was cancelled before it came near the write;
            // nothing has been committed yet.
            if (context->cancellationRequested())
                return makeToolResult(R"({"success":false,"error":"cancelled","write_attempted":false})",
                                      true);
            OperationTraceWriteBoundaryArm::commitIfArmed();
            // Closes the gap after the check above. A cancellation arriving between the two is
            // still refused here, and once the write is admitted a later cancellation no longer
            // applies to the request.
            if (!OperationTraceContext::admitWriteOnCurrentRequest())
                return makeToolResult(R"({"success":false,"error":"cancelled","write_attempted":false})",
                                      true);
            // Set only after admission and before the crossed latch opens, so a test that sees the
            // latch open knows that the write has happened.
            wrote = true;
            crossed.open();
            afterBoundary.wait();
            sawCancellationAfterWrite = context->cancellationRequested();
            return makeToolResult(R"({"success":true,"state":"A","wrote":true})", false);
        });
    }

    std::shared_ptr<QueueTransport> transport = std::make_shared<QueueTransport>();
    std::thread serving;
    std::atomic<bool> served{false};
    // The handler opens atWork and crossed to report how far it has come; the test opens
    // beforeBoundary and afterBoundary to let it go on.
    Latch atWork, beforeBoundary, crossed, afterBoundary;
    std::atomic<bool> wrote{false}, sawCancellationAfterWrite{false};
};

TEST_F(CancellationTest, CancelledBeforeTheFirstWriteWritesNothingAndSaysSo) {
    body = [this](const json&) { return routedWrite(); };
    transport->push(request(5, "logic_edit", "undo").dump());
    // The call is now on a worker but held before its first check, so the cancellation reaches a
    // running call and not one still in the queue.
    ASSERT_TRUE(atWork.wait());
    cancelAndSettle(5);
    beforeBoundary.open();
    // Not needed on the expected path. If the write were wrongly admitted, the handler would
    // finish promptly and the checks below would report it.
    afterBoundary.open();
    // Two frames: the settling ping's answer and the call's own. A cancelled mutation is still
    // answered, so the client knows that nothing was written.
    ASSERT_TRUE(transport->waitForSent(2));
    auto answer = answers()[5];
    EXPECT_EQ(answer["result"]["structuredContent"]["error"], "cancelled") << answer;
    EXPECT_EQ(answer["result"]["structuredContent"]["write_attempted"], false) << answer;
    EXPECT_FALSE(wrote);
}

TEST_F(CancellationTest, CancelledAfterTheFirstWriteRunsToItsEndAndIsAnswered) {
    body = [this](const json&) { return routedWrite(); };
    transport->push(request(6, "logic_edit", "undo").dump());
    // Opened before the handler may have reached it; the latch stays open, so the handler passes
    // straight through.
    beforeBoundary.open();
    // From here on the write has been admitted, so the cancellation that follows is certain to be
    // too late.
    ASSERT_TRUE(crossed.wait());
    cancelAndSettle(6);
    afterBoundary.open();
    ASSERT_TRUE(transport->waitForSent(2));
    auto answer = answers()[6];
    EXPECT_EQ(answer["result"]["structuredContent"]["wrote"], true) << answer;
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(sawCancellationAfterWrite); // the write happened: the cancellation no longer applies
    // The late cancellation does not leave the lease behind: the gate is released when the call
    // ends.
    EXPECT_FALSE(gate->activeOperation());
}

TEST_F(CancellationTest, CancelledReadIsStillDroppedUnanswered) {
    body = [this](const json&) {
        atWork.open();
        afterBoundary.wait();
        return makeToolResult(R"({"success":true,"state":"A"})", false);
    };
    transport->push(request(7, "logic_system", "health").dump());
    ASSERT_TRUE(atWork.wait());
    cancelAndSettle(7);
    afterBoundary.open();
    // The handler has to finish before the input ends, so that an answer wrongly kept would have
    // had its chance to be sent.
    ASSERT_TRUE(time.waitForWorkers());
    transport->end();
    // After the join no more frames can come from the serving loop, and the served flag has its
    // final value.
    serving.join();
    EXPECT_TRUE(served);
    EXPECT_FALSE(answers().contains(7));
}

// ---- overload and shutdown of the MCP layer ---------------------------------------------------------

class ShutdownTest : public ::testing::Test {
  protected:
    ShutdownTest() {
        server.setRequestHandler(
            "stuck",
            [this](const json&, mcp::RequestCancellation&) -> mcp::MCPServer::Result {
                // Tells the test that the only worker is now occupied; the handler then holds it
                // until the test opens the other latch.
                stuckStarted.open();
                stuck.wait();
                return json{{"late", true}};
            },
            true);
        server.setRequestHandler(
            "quick",
            [](const json&, mcp::RequestCancellation&) -> mcp::MCPServer::Result { return json::object(); },
            true);
        serving = std::thread([this] { served = server.serve(transport, 10s).has_value(); });
    }
    // Frees whatever a failed test may have left held, the stuck handler, the writes and the end
    // of input, so that serve() can return and the join does not hang.
    ~ShutdownTest() override {
        stuck.open();
        server.workers()->waitIdle(inSeconds(10)); // the handlers use this fixture's latches
        transport->releaseWrites();
        transport->releaseEnd();
        transport->end();
        if (serving.joinable())
            serving.join();
    }
    std::set<json> answeredIDs() {
        std::set<json> ids;
        for (const auto& frame : transport->sent())
            ids.insert(json::parse(frame)["id"]);
        return ids;
    }
    LogCapture logs;
    // One worker and one waiting place: a stuck request plus one queued behind it fill the server,
    // and the next is refused.
    mcp::MCPServer server{{"corvane", "3.18.0"}, json::object(), WorkerPool::Limits{1, 1}};
    std::shared_ptr<QueueTransport> transport = std::make_shared<QueueTransport>();
    Latch stuck, stuckStarted;
    std::thread serving;
    std::atomic<bool> served{false};
};

TEST_F(ShutdownTest, RequestsBeyondTheWorkersAndTheirQueueAreRefusedAsOverload) {
    transport->push(R"({"jsonrpc":"2.0","id":1,"method":"stuck"})");
    ASSERT_TRUE(stuckStarted.wait());
    transport->push(R"({"jsonrpc":"2.0","id":2,"method":"quick"})"); // waits for the one worker
    transport->push(R"({"jsonrpc":"2.0","id":3,"method":"quick"})"); // no room left
    // Requests 1 and 2 cannot be answered while the worker is stuck, so the first frame sent has
    // to be the refusal of 3.
    ASSERT_TRUE(transport->waitForSent(1));
    auto refusal = json::parse(transport->sent().front());
    EXPECT_EQ(refusal["id"], 3);
    EXPECT_EQ(refusal["error"]["code"], mcp::ErrorCode::serverOverloaded);
    stuck.open();
    // Refusing 3 does not disturb the queue: once the worker is free, 1 and then 2 are answered,
    // which makes three frames.
    ASSERT_TRUE(transport->waitForSent(3));
    EXPECT_EQ(answeredIDs(), (std::set<json>{1, 2, 3}));
}

TEST_F(ShutdownTest, StopAbandonsCallsPastTheBudgetByIdAndWritesNothingAfter) {
    transport->push(R"({"jsonrpc":"2.0","id":"a-1","method":"stuck"})");
    ASSERT_TRUE(stuckStarted.wait());
    auto abandoned = server.shutdown(100ms);
    // Ids are reported as JSON text, so a string id keeps its quotes while a numeric one, such as
    // 5 in a later test, appears bare.
    EXPECT_EQ(abandoned, (std::vector<std::string>{"\"a-1\""}));
    serving.join(); // serving ends with the intake
    EXPECT_TRUE(served);
    EXPECT_EQ(logs.count("shutdown budget were abandoned; request ids: \"a-1\""), 1u);
    stuck.open(); // the late answer finds the output closed
    transport->push(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
    // Waits until the late handler has returned, so that the empty output below is not just an
    // answer still on its way.
    EXPECT_TRUE(server.workers()->waitIdle(inSeconds(10)));
    EXPECT_TRUE(answeredIDs().empty());
    // Notifications meet the same closed output: the send reports false and writes nothing.
    EXPECT_FALSE(server.notify("notifications/message", json::object()));
}

TEST_F(ShutdownTest, AnAnswerPastTheBudgetIsNotWrittenWhileTheTransportIsStillAttached) {
    // The serving loop has not yet let go of the transport: only the stop itself keeps the late
    // answer from being written.
    transport->holdEnd();
    transport->push(R"({"jsonrpc":"2.0","id":"a-2","method":"stuck"})");
    ASSERT_TRUE(stuckStarted.wait());
    EXPECT_EQ(server.shutdown(100ms), (std::vector<std::string>{"\"a-2\""}));
    stuck.open();
    // The worker has to finish its late answer while the transport is still held open; only then
    // does the empty output prove anything.
    EXPECT_TRUE(server.workers()->waitIdle(inSeconds(10)));
    EXPECT_TRUE(answeredIDs().empty()) << "a frame was written past the shutdown budget";
    EXPECT_FALSE(server.notify("notifications/message", json::object()));
    // The held end of input keeps the serving loop from returning, so it must be released before
    // the join.
    transport->releaseEnd();
    serving.join();
    EXPECT_TRUE(served);
}

TEST_F(ShutdownTest, StopCutsShortTheLongerDrainAfterEndOfInput) {
    transport->push(R"({"jsonrpc":"2.0","id":5,"method":"stuck"})");
    ASSERT_TRUE(stuckStarted.wait());
    transport->end(); // serving now drains with its 10-second budget
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(server.shutdown(100ms), (std::vector<std::string>{"5"}));
    serving.join();
    // Five seconds lies between the stop's 0.1 and the drain's 10, so the elapsed time tells which
    // of the two budgets ended the serving.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(logs.count("past the 0.1s shutdown budget were abandoned; request ids: 5"), 1u);
}

TEST_F(ShutdownTest, StopWaitsForTheFrameBeingWritten) {
    transport->holdWrites();
    transport->push(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    // Makes sure the answer is already being written when the stop begins; a stop that came
    // earlier could refuse the request altogether.
    ASSERT_TRUE(transport->waitForWriting());
    auto stopping = std::async(std::launch::async, [this] { return server.shutdown(10s); });
    // The frame is held halfway, so a stop that returned within these 50 ms would have cut it.
    EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
    transport->releaseWrites();
    // An empty list means that nothing was abandoned: the stop waited for the frame to complete.
    EXPECT_TRUE(stopping.get().empty());
    EXPECT_EQ(answeredIDs(), (std::set<json>{4}));
}

// ---- the server's stop: calls finish or are abandoned, and the gate is free -------------------------

TEST(ServerStop, StopDuringAHungWriteAbandonsItAndFreesTheGate) {
    LogCapture logs;
    auto transport = std::make_shared<QueueTransport>();
    // Declared before the server and captured by reference in its handler, so the latches outlive
    // the handler's use of them.
    Latch hung, release;
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    services.fullToolSet = true;
    services.makeTransport = [transport] { return transport; };
    services.stopDrainBudget = 200ms;
    services.lookupHandler = [&](std::string_view, std::string_view,
                                 std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
        return [&](const json&) {
            hung.open();
            release.wait();
            return makeToolResult(R"({"success":true})", false);
        };
    };
    auto server = std::make_shared<LogicProServer>(std::nullopt, StatePoller::Runtime{}, nullptr, nullptr,
                                                   false, services);
    std::atomic<bool> started{false};
    // start() blocks while it serves, so it has its own thread; its outcome is kept and checked
    // after the join.
    std::thread serving([&] { started = server->start().has_value(); });
    transport->push(json{{"jsonrpc", "2.0"},
                         {"id", 4},
                         {"method", "tools/call"},
                         {"params", {{"name", "logic_edit"}, {"arguments", {{"command", "undo"}}}}}}
                        .dump());
    ASSERT_TRUE(hung.wait());
    // Confirms that the hung call holds the gate, without which finding it free after the stop
    // would mean nothing.
    EXPECT_EQ(server->mutationGate()->activeOperation(), "logic_edit.undo");

    auto began = std::chrono::steady_clock::now();
    server->stop();
    // The drain budget is 200 ms and the handler's latch would hold for up to ten seconds, so
    // finishing within two shows that the stop did not wait for the handler.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    // The handler is still blocked at this point, so only the stop can have freed the gate.
    EXPECT_FALSE(server->mutationGate()->activeOperation());
    EXPECT_EQ(logs.count("request ids: 4"), 1u);
    EXPECT_EQ(logs.count("Released the mutation gate held by logic_edit.undo"), 1u);
    serving.join();
    EXPECT_TRUE(started);
    release.open();
    // Lets the late result try to reach the output before the frames are counted.
    EXPECT_TRUE(server->mcpServer().workers()->waitIdle(inSeconds(10)));
    // The write was answered before the output closed, with what is known; its late result is not.
    auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 1u);
    auto answer = json::parse(sent[0]);
    EXPECT_EQ(answer["id"], 4);
    EXPECT_EQ(answer["result"]["structuredContent"]["state"], "B");
}

// A long record_sequence still running when the server is told to stop: its request is answered (State
// B: its outcome was not read back) while the output is open, and the MIDI file it staged for Logic Pro
// is removed before the process ends, not left for a later start.
TEST(ServerStop, StopDuringALongRecordSequenceAnswersItAndRemovesItsStaging) {
    LogCapture logs;
    auto transport = std::make_shared<QueueTransport>();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    auto staging = std::filesystem::path(::testing::TempDir()) / ("corvane-stop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(staging);
    Latch staged, release;
    // Written by the worker before it opens the staged latch and read by the test after waiting on
    // it; the latch's mutex orders the two accesses. It stays empty if staging failed, which the
    // test asserts on.
    std::optional<std::filesystem::path> stagedDirectory;
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    services.fullToolSet = true;
    services.makeTransport = [transport] { return transport; };
    services.stopDrainBudget = 200ms;
    services.lookupHandler = [&](std::string_view, std::string_view,
                                 std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
        return [&](const json&) {
            // As the command does: a private directory with the file, then the long import.
            auto file = SMFWriter::TemporaryMIDIFile::create(staging);
            if (file)
                stagedDirectory = file->directoryURL;
            staged.open();
            release.wait();
            // Runs after the stop has already deleted the directory, so the command's own cleanup
            // must cope with finding nothing there.
            if (file)
                SMFWriter::TemporaryMIDIFile::remove(*file);
            return makeToolResult(R"({"success":true,"state":"A"})", false);
        };
    };
    auto server = std::make_shared<LogicProServer>(std::nullopt, StatePoller::Runtime{}, nullptr, nullptr,
                                                   false, services);
    std::thread serving([&] { (void)server->start(); });
    transport->push(json{{"jsonrpc", "2.0"},
                         {"id", "rec-1"},
                         {"method", "tools/call"},
                         {"params",
                          {{"name", "logic_tracks"},
                           {"arguments", {{"command", "record_sequence"}, {"params", {{"notes", "60,0,4000"}}}}}}}}
                        .dump());
    ASSERT_TRUE(staged.wait());
    ASSERT_TRUE(stagedDirectory);
    EXPECT_TRUE(std::filesystem::exists(*stagedDirectory));

    server->stop(); // what a termination signal runs
    // The handler is still blocked before its own removal, so the directory can only have been
    // removed by the stop.
    EXPECT_FALSE(std::filesystem::exists(*stagedDirectory)) << "the staged file outlived the server's stop";
    auto sent = transport->sent();
    ASSERT_EQ(sent.size(), 1u);
    auto answer = json::parse(sent[0]);
    EXPECT_EQ(answer["id"], "rec-1");
    EXPECT_EQ(answer["result"]["isError"], true);
    auto body = answer["result"]["structuredContent"];
    EXPECT_EQ(body["state"], "B");
    EXPECT_EQ(body["operation"], "logic_tracks.record_sequence");
    // The import may or may not have taken effect, so the client is told not to repeat it blindly,
    // which could record the notes twice.
    EXPECT_EQ(body["safe_to_retry"], false);
    EXPECT_EQ(body["server_shutting_down"], true);

    release.open();
    serving.join();
    EXPECT_TRUE(server->mcpServer().workers()->waitIdle(inSeconds(10)));
    EXPECT_EQ(transport->sent().size(), 1u) << "the late result was written after the answer";
    std::filesystem::remove_all(staging);
}

// ---- termination signals -------------------------------------------------------------------------

// A server whose start serves until it is stopped.
class ServingUntilStopped : public ServerStarting {
  public:
    // Waits on the flag and not on the notification alone, so a stop that comes before the start
    // still makes it return at once.
    std::expected<void, std::string> start() override {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stop_; });
        return {};
    }
    void stop() override {
        {
            // The lock is dropped before the notification, so the woken thread does not
            // immediately block on it.
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
};

TEST(TerminationSignalsDeathTest, SignalBeforeServingIsKeptForTheGracefulStop) {
    // In this style the child runs the test binary afresh instead of continuing from a bare fork,
    // which is unreliable once a process has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The signal arrives after take() but before there is a server to stop. It must neither kill
    // the process nor be lost: exit code 0 and the message on stderr show the graceful stop, while
    // code 7 would mean that server mode returned.
    EXPECT_EXIT(
        {
            TerminationSignals::take();
            ::kill(::getpid(), SIGTERM); // before server mode has installed its stop
            CommandLineEnvironment environment;
            environment.makeServer = [] { return std::make_shared<ServingUntilStopped>(); };
            runServerMode(environment);
            std::_Exit(7); // never reached: the stop ends the process
        },
        ::testing::ExitedWithCode(0), "Server stopped \u2014 graceful shutdown complete");
    // The opposite case: after release() an interrupt ends the process by the signal itself. The
    // sleep leaves time for its delivery, and code 7 would mean that the signal was swallowed.
    EXPECT_EXIT(
        {
            TerminationSignals::take();
            TerminationSignals::release(); // not serving: the default action applies
            ::kill(::getpid(), SIGINT);
            std::this_thread::sleep_for(10s);
            std::_Exit(7);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

} // namespace
} // namespace corvane
