#pragma once

// The one gate of the process that admits a single verified interface operation at a time: the
// verified plug-in operations and the exact-strip Mixer commands share it. A request that finds it
// taken is refused at once; nobody waits on it. A saga whose steps run verified plug-in commands holds
// the gate for its whole run through a lease, so its own steps pass while every other caller is refused.
// Both sit this low so that the interface code can see which lease and expected state a step runs under.

#include <cstdint>
#include <memory>
#include <mutex>

#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

class VerifiedPluginSagaLease;

class VerifiedOpGate {
  public:
    /// The process's shared gate, created clear on first use.
    static VerifiedOpGate& shared();

    /// Takes the gate when it is clear and answers true; otherwise answers false and changes nothing.
    bool tryAcquire();
    /// Clears the gate.
    void release();
    bool inProgress() const;

    /// How a verified command was let in: under the task's saga lease (nothing to give back), by taking
    /// the gate (give it back once the result is built), or not at all.
    enum class Admission { underLease, acquired, refused };
    /// A bound lease decides alone: usable for this gate admits, anything else refuses even when the gate
    /// itself is free. Without a lease the gate is tried.
    Admission admit();

  private:
    friend class VerifiedPluginSagaLease;
    mutable std::mutex lock_;
    bool inProgress_ = false;
};

/// A saga's hold on the gate: taken when the lease is made, given back at the later of `close` and the
/// end of the last admitted worker. Lock order: a lease's lock may be held while the gate's is taken,
/// never the reverse.
class VerifiedPluginSagaLease {
  public:
    /// A lease holding `gate`, or nothing when the gate is already held (the gate is left as it was).
    /// The gate must outlive the lease.
    static std::shared_ptr<VerifiedPluginSagaLease> make(VerifiedOpGate& gate);

    /// Counts one more running worker while the lease is active and not closing.
    bool admitWorker();
    /// Ends one admitted worker; the last one of a closing lease gives the gate back. An end with no
    /// worker counted is logged and changes nothing.
    void endWorker();
    /// Stops new workers; gives the gate back at once when none runs. Harmless when repeated.
    void close();
    /// Active, not closing, and holding this very gate.
    bool isUsable(const VerifiedOpGate& gate) const;

    bool active() const;
    bool closing() const;
    std::int64_t workers() const;

    /// The lease bound to the current task while a saga executes; none elsewhere.
    struct TaskLocalTag;
    static std::shared_ptr<VerifiedPluginSagaLease> current();
    using Binding = TaskLocal<TaskLocalTag, VerifiedPluginSagaLease>::Scope;

    explicit VerifiedPluginSagaLease(VerifiedOpGate& gate) : gate_(&gate) {}

  private:
    // Under lock_: turns the lease inactive and frees the gate.
    void giveBackLocked();

    mutable std::mutex lock_;
    VerifiedOpGate* gate_;
    bool active_ = true;
    bool closing_ = false;
    std::int64_t workers_ = 0;
};

} // namespace corvane
