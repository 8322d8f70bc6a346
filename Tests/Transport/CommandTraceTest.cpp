// The command trace a dispatcher opens and closes around a mutating command: its events in order,
// the gate events only under a request that holds the gate, the enclosing request's trace named as
// parent, and the outcome (state and error code) read from the answer that closes it.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using json = nlohmann::json;

namespace {

// An Accessibility channel whose cycle flip answers `answer`.
class ScriptedFlip : public Channel {
public:
    // Public so that a test can swap the answer between calls; execute ignores the operation and
    // its parameters and returns whatever stands here.
    ChannelResult answer = ChannelResult::success("");
    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return ChannelHealth{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    ChannelResult execute(const std::string&, const ChannelParams&) override { return answer; }
};

// Turns the phases into their text form, in recorded order, so that tests can compare slices of
// them with plain string lists.
std::vector<std::string> phasesOf(const OperationTrace& trace) {
    std::vector<std::string> phases;
    for (const auto& e : trace.events) phases.emplace_back(rawValue(e.phase));
    return phases;
}

struct CommandTrace : ::testing::Test {
    // Declared before the binding, which is built from it: members are initialised in declaration
    // order.
    std::shared_ptr<OperationTraceStore> store = std::make_shared<OperationTraceStore>();
    OperationTraceStore::Binding bindStore{store};
    std::shared_ptr<ScriptedFlip> flip = std::make_shared<ScriptedFlip>();
    ChannelRouter router;
    TransportDispatcher::Runtime runtime;

    CommandTrace() {
        router.registerChannel(flip);
        router.startAll(true);
        // The default answer is a success in State B, which is why the first test expects a
        // readback_state of B.
        flip->answer = ChannelResult::success(
            R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable","control":"Cycle"})");
    }
    // The one trace the store holds.
    OperationTrace onlyTrace() {
        // Asks for up to ten so that a surplus trace shows up in the count instead of being cut
        // off.
        auto traces = store->recentTraces(10);
        EXPECT_EQ(traces.size(), 1u);
        // The check above does not stop the test, so an empty store must not reach front(); the
        // empty trace returned instead fails the callers' size checks.
        return traces.empty() ? OperationTrace{} : traces.front();
    }
};

TEST_F(CommandTrace, EventsComeInOrderAndNameTheGateAndTheEnclosingTrace) {
    // The enclosing request holds the gate and has its own trace; the command runs nested in it.
    auto outerID = store->begin("outer");
    // The second member says whether the request holds the gate; here it does, so the command must
    // record the two gate events.
    auto outer = OperationTraceContext::make({std::nullopt, true, {}, std::nullopt, {}, {}});
    outer->registerTrace(outerID);
    // The command runs under a child context, so its own trace is registered there and the outer
    // trace can be named as its parent.
    auto nested = outer->makeChild();
    OperationTraceContext::Binding bind(nested);

    auto result = TransportDispatcher::handle("toggle_cycle", json::object(), router, runtime);
    auto id = nested->currentTraceID();
    ASSERT_TRUE(id);
    auto trace = store->trace(*id);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->operationID, "transport.toggle_cycle");
    EXPECT_TRUE(trace->completedAt.has_value());
    auto phases = phasesOf(*trace);
    // Four opening events, two closing ones and at least one from the router make seven. It also
    // keeps the iterator arithmetic below inside the vector.
    ASSERT_GE(phases.size(), 7u) << ::testing::PrintToString(phases);
    const std::vector<std::string> opening = {"request.received", "input.validated", "mutation_gate.wait_started",
                                              "mutation_gate.acquired"};
    const std::vector<std::string> closing = {"verification.completed", "result.emitted"};
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 4), opening);
    EXPECT_EQ(std::vector<std::string>(phases.end() - 2, phases.end()), closing);
    // Between them only what the router recorded while it carried the flip.
    for (auto p = phases.begin() + 4; p != phases.end() - 2; ++p) {
        // An opening or closing phase seen again in the middle would mean that a step was recorded
        // twice or out of place.
        EXPECT_EQ(std::count(opening.begin(), opening.end(), *p), 0) << *p;
        EXPECT_EQ(std::count(closing.begin(), closing.end(), *p), 0) << *p;
    }
    // Shows that the flip really was carried as far as the write, and not answered before it.
    EXPECT_NE(std::find(phases.begin(), phases.end(), "write_boundary.crossed"), phases.end());

    const auto& events = trace->events;
    EXPECT_EQ(events[0].attributes, (TraceAttributes{{"operation_id", "transport.toggle_cycle"},
                                                     {"command", "toggle_cycle"},
                                                     {"parent_trace_id", outerID.rawValue}}));
    EXPECT_TRUE(events[1].attributes.empty());
    EXPECT_EQ(events[2].attributes, (TraceAttributes{{"gate_mode", "try_acquire"}}));
    EXPECT_EQ(events[3].attributes, (TraceAttributes{{"gate_mode", "try_acquire"}}));
    // Counted from the end, because the number of router events in the middle is not fixed. The B
    // is the state in the scripted answer.
    EXPECT_EQ(events[events.size() - 2].attributes, (TraceAttributes{{"readback_state", "B"}}));
    EXPECT_TRUE(events.back().attributes.empty());

    auto answer = json::parse(result.text, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result.text;
    // The caller gets the id of the command's own trace, not that of the enclosing one.
    EXPECT_EQ(answer["trace_id"], trace->traceID.rawValue);
    // The enclosing request's own trace gained nothing.
    auto outerTrace = store->trace(outerID);
    ASSERT_TRUE(outerTrace);
    EXPECT_TRUE(outerTrace->events.empty());
}

TEST_F(CommandTrace, GateEventsAndRegistrationFollowTheRequestContext) {
    struct Case {
        std::string name;
        std::optional<bool> gateHeld; // nothing: no context bound
    };
    const std::vector<Case> cases = {
        {"no request context", std::nullopt},
        {"a context without the gate", false},
        {"a context holding the gate", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // onlyTrace expects exactly one trace, so the one left by the previous case has to go
        // first.
        store->clear();
        std::shared_ptr<OperationTraceContext> context;
        // Optional because the first case binds nothing. Declared after the context, it is
        // destroyed before it at the end of each pass.
        std::optional<OperationTraceContext::Binding> bind;
        if (c.gateHeld) {
            context = OperationTraceContext::make({std::nullopt, *c.gateHeld, {}, std::nullopt, {}, {}});
            bind.emplace(context);
        }
        TransportDispatcher::handle("toggle_cycle", json::object(), router, runtime);
        auto trace = onlyTrace();
        auto phases = phasesOf(trace);
        std::vector<std::string> opening = {"request.received", "input.validated"};
        // No context and a context without the gate count alike here: both leave just the two
        // opening events.
        if (c.gateHeld.value_or(false)) {
            opening.push_back("mutation_gate.wait_started");
            opening.push_back("mutation_gate.acquired");
        }
        // The opening and the two closing events must fit, so at least six with the gate and four
        // without; the slice below relies on it.
        ASSERT_GE(phases.size(), opening.size() + 2) << ::testing::PrintToString(phases);
        EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + opening.size()), opening);
        // Counts over the whole trace, so a gate event recorded after the opening would be caught
        // too.
        const auto gateEvents = std::count_if(phases.begin(), phases.end(),
                                              [](const std::string& p) { return p.starts_with("mutation_gate."); });
        EXPECT_EQ(gateEvents, c.gateHeld.value_or(false) ? 2 : 0) << ::testing::PrintToString(phases);
        ASSERT_FALSE(trace.events.empty());
        // No enclosing trace was registered in these contexts, so there is no parent to name.
        EXPECT_FALSE(trace.events[0].attributes.contains("parent_trace_id"));
        if (context) {
            EXPECT_EQ(context->currentTraceID(), trace.traceID);
        }
    }
}

// The outcome recorded when the trace closes, and the trace id written only into an answer that
// is a JSON object and not a failure.
TEST_F(CommandTrace, TheClosingAnswerGivesTheRecordedStateAndErrorCode) {
    struct Case {
        std::string name;
        std::string text;
        // The flag given to the tool result, set apart from the text so that the two can disagree.
        bool isError;
        // A state given as text wins over the flag, as in the flagged State B. Without one the
        // flag decides: A when clear, C when set.
        std::string readbackState;
        // Taken from an error member that is text; the number 5 gives none, and neither does a
        // reason.
        std::optional<std::string> errorCode;
        // Depends on the body, not the flag: the flagged object with state 2 still gets the id,
        // while those with success false do not.
        bool traceIDAdded;
    };
    const std::vector<Case> cases = {
        {"State B", R"({"state":"B","success":true,"verified":false,"reason":"readback_mismatch"})", true, "B",
         std::nullopt, true},
        {"a failure", R"({"success":false,"state":"C","error":"invalid_params","hint":"h"})", true, "C",
         "invalid_params", false},
        {"a failure without a state", R"({"success":false,"error":"ax_write_failed"})", true, "C", "ax_write_failed",
         false},
        {"an error member that is not text", R"({"success":false,"state":"C","error":5})", true, "C", std::nullopt,
         false},
        {"a state that is a number", R"({"success":true,"state":2})", false, "A", std::nullopt, true},
        {"a state that is a number, flagged", R"({"success":true,"state":2})", true, "C", std::nullopt, true},
        {"plain text", "Cycle toggled", false, "A", std::nullopt, false},
        {"plain text, flagged", "Logic Pro is not running", true, "C", std::nullopt, false},
        {"no text", "", false, "A", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->clear();
        // Opens and closes the trace directly, without dispatcher or router, so the text and flag
        // under test reach finish unchanged.
        auto id = CommandTraces::start(ToolID::logicTransport, "toggle_cycle");
        ASSERT_TRUE(id);
        auto result = CommandTraces::finish(makeToolResult(c.text, c.isError), id);
        auto trace = store->trace(*id);
        ASSERT_TRUE(trace);
        ASSERT_GE(trace->events.size(), 2u);
        EXPECT_TRUE(trace->completedAt.has_value());
        const auto& verification = trace->events[trace->events.size() - 2];
        EXPECT_EQ(rawValue(verification.phase), "verification.completed");
        TraceAttributes expected = {{"readback_state", c.readbackState}};
        // The whole attribute map is compared, so without a code the key must be missing, not
        // empty.
        if (c.errorCode) expected["error_code"] = *c.errorCode;
        EXPECT_EQ(verification.attributes, expected);
        EXPECT_EQ(result.isError, c.isError);
        if (c.traceIDAdded) {
            // For State B the merged keys come out as reason, state, success, trace_id, verified.
            auto merged = json::parse(c.text);
            merged["trace_id"] = id->rawValue;
            EXPECT_EQ(result.text, merged.dump()); // keys sorted, as the merge writes them
        } else {
            EXPECT_EQ(result.text, c.text);
        }
    }
}

// A read-only command and a command without a row open no trace; a failure passed through keeps
// its text and records its code.
TEST_F(CommandTrace, OnlyMutatingCommandsWithARowAreTraced) {
    EXPECT_FALSE(CommandTraces::start(ToolID::logicMixer, "get_output_verified")); // read-only
    // Command names are matched with their case: toggle_cycle is traced in the tests above, this
    // spelling is not.
    EXPECT_FALSE(CommandTraces::start(ToolID::logicTransport, "Toggle_Cycle"));     // no row
    EXPECT_TRUE(CommandTraces::start(ToolID::logicMixer, "set_output_verified"));
    EXPECT_EQ(store->traceCount(), 1);
    // The trace just opened would otherwise be counted beside the dispatcher's in onlyTrace.
    store->clear();

    flip->answer = ChannelResult::error(
        R"({"success":false,"state":"C","error":"readback_mismatch","fallback_unsafe":true,"safe_to_retry":false})");
    auto result = TransportDispatcher::handle("toggle_cycle", json::object(), router, runtime);
    EXPECT_TRUE(result.isError);
    // The text is compared whole, so a trace_id merged into the failure would break this.
    EXPECT_EQ(result.text, flip->answer.text);
    auto trace = onlyTrace();
    ASSERT_GE(trace.events.size(), 2u);
    EXPECT_EQ(trace.events[trace.events.size() - 2].attributes,
              (TraceAttributes{{"readback_state", "C"}, {"error_code", "readback_mismatch"}}));
}

} // namespace
