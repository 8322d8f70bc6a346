#pragma once

// The one gate of the process that admits a single verified interface operation at a time: the
// verified plug-in operations and the exact-strip Mixer commands share it. A request that finds it
// taken is refused at once; nobody waits on it.

#include <mutex>

namespace corvane {

class VerifiedOpGate {
  public:
    /// The process's shared gate, created clear on first use.
    static VerifiedOpGate& shared();

    /// Takes the gate when it is clear and answers true; otherwise answers false and changes nothing.
    bool tryAcquire();
    /// Clears the gate.
    void release();
    bool inProgress() const;

  private:
    mutable std::mutex lock_;
    bool inProgress_ = false;
};

} // namespace corvane
