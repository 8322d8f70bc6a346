#pragma once

// A request bound on the current thread the way the server's tool-call pipeline binds one: its trace
// context holds the mutation gate under a lease, carries a deadline judged on the request's own clock
// and answers the request's cancellation. Tests that drive owned interface work bind one; what a test
// then does to it (asks for a cancellation, lets another operation take the lease over, moves the
// clock to the deadline) is exactly what the work's checkpoints see.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::testsupport {

class GateHoldingRequest {
  public:
    struct Options {
        // How long the request may run, from the clock's reading at construction.
        std::chrono::nanoseconds budget = std::chrono::seconds(30);
        // The clock the deadline is judged on; empty: the request's own virtual clock, which starts at
        // the steady clock's reading and moves only when the test moves it.
        std::function<MonotonicInstant()> clock;
        // False: nothing is bound until `bindHere`.
        bool bind = true;
    };

    // A request judged on the test's clock, `secondsLeft` from now (none: more than any test runs).
    static Options onClock(std::function<MonotonicInstant()> clock, std::optional<double> secondsLeft = std::nullopt) {
        Options options;
        options.clock = std::move(clock);
        if (secondsLeft)
            options.budget = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(*secondsLeft));
        else
            options.budget = std::chrono::hours(24);
        return options;
    }

    GateHoldingRequest() : GateHoldingRequest(Options{}) {}
    explicit GateHoldingRequest(Options options)
        : state_(std::make_shared<State>()) {
        state_->virtualNow.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
        auto state = state_;
        std::function<MonotonicInstant()> clock = options.clock;
        if (!clock)
            clock = [state] { return MonotonicInstant(std::chrono::nanoseconds(state->virtualNow.load())); };
        gate_ = std::make_shared<LogicMutationGate>(LogicMutationGate::defaultStaleHolderTTL,
                                                    LogicMutationGate::defaultTimedOutReclaimGrace, clock);
        lease_ = *gate_->tryAcquire("test.request", clock(), LogicMutationGate::ReclaimPolicy::automatic);
        deadline_ = clock() + options.budget;
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [gate = gate_, epoch = lease_.epoch] { return gate->isHolder(epoch); };
        fields.deadline = deadline_;
        fields.cancellationRequested = [state] { return state->cancellationRequested.load(); };
        fields.clock = std::move(clock);
        context_ = OperationTraceContext::make(std::move(fields));
        if (options.bind)
            binding_.emplace(context_);
    }
    GateHoldingRequest(const GateHoldingRequest&) = delete;
    GateHoldingRequest& operator=(const GateHoldingRequest&) = delete;

    // The client cancels the request.
    void requestCancellation() { state_->cancellationRequested.store(true); }
    // Another operation reclaims the gate: the request's lease is no longer the holder's.
    void takeOverLease() {
        gate_->release(lease_.epoch);
        gate_->tryAcquire("test.other", gate_->now(), LogicMutationGate::ReclaimPolicy::automatic);
    }
    // Moves the request's own virtual clock (no effect when the test gave the clock).
    void advance(std::chrono::nanoseconds by) { state_->virtualNow.fetch_add(by.count()); }
    // Moves the request's own virtual clock exactly onto its deadline (no effect when the test gave the
    // clock).
    void reachDeadline() {
        state_->virtualNow.store(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_.time_since_epoch())
                                     .count());
    }

    // Binds the request on the calling thread (a worker the test started) for the binding's life.
    OperationTraceContext::Binding bindHere() const { return OperationTraceContext::Binding(context_); }

    const std::shared_ptr<OperationTraceContext>& context() const { return context_; }
    LogicMutationGate& gate() { return *gate_; }
    MonotonicInstant deadline() const { return deadline_; }

  private:
    struct State {
        std::atomic<bool> cancellationRequested{false};
        std::atomic<std::int64_t> virtualNow{0};
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<LogicMutationGate> gate_;
    MutationGateLease lease_;
    MonotonicInstant deadline_{};
    std::shared_ptr<OperationTraceContext> context_;
    std::optional<OperationTraceContext::Binding> binding_;
};

} // namespace corvane::testsupport
