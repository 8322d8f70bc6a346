#pragma once

// The background reader that keeps the state cache in step with Logic Pro's interface. Every 3
// seconds it runs one poll pass over the cache sections, unless another reader holds the
// interface, a mutating operation is under way, or the user is typing into a Logic Pro text field.
// One cycle slot admits one interface reader at a time: a poll pass, an on-demand refresh (callers
// that arrive during a pass share one further pass) or a fresh population acquisition for a
// census. When the holder finishes, waiting acquisitions go first, one at a time in arrival order,
// then all waiting refreshes together. After a pass the changed resource keys go to the post-poll
// hook; keys whose publication the user's typing cut short are held for a later pass.
//
// An actor: its fields sit behind one mutex that is never held across a call into the channel,
// the cache, the hook or the platform. The poll loop and each drain pass run on threads the poller
// owns and joins; waiting callers block on their own waiters.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Core/Registry/ResourceCacheKey.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane {

class TargetRegistry;

class StatePoller {
  public:
    /// A cancellation flag with a sleep that it wakes.
    class Cancellation {
      public:
        void cancel();
        bool isCancelled() const;
        /// Sleeps for the duration unless cancelled first; false when cancelled.
        bool sleepFor(std::chrono::nanoseconds duration);

      private:
        mutable std::mutex mutex_;
        std::condition_variable wake_;
        bool cancelled_ = false;
    };

    /// The platform closures the poller touches, so that its logic runs against substitutes.
    struct Runtime {
        std::function<bool()> hasVisibleWindow;
        std::function<bool()> dialogPresent;
        std::function<std::optional<AXLogicProElements::BlockingDialogInfo>()> blockingDialogInfo;
        /// Suspends the caller; false when the waiting task was cancelled.
        std::function<bool(std::uint64_t nanoseconds, Cancellation& task)> sleep;
        /// Replaced by the server with its mutation gate's liveness test.
        std::function<bool()> mutationInFlight;
        std::function<LogicKeyboardFocus()> keyboardFocus;
        LogicProjectFileReader::Runtime projectFileReader;

        /// The production closures, built once per process.
        static Runtime live();
        /// The closures over a given element runtime, window probe and project-file reader (the
        /// production record is this over the live ones); the sleep waits on the task's cancellation.
        static Runtime over(std::shared_ptr<const AXLogicProElements::Runtime> logic,
                            std::function<bool()> hasVisibleWindow, LogicProjectFileReader::Runtime projectFileReader);
        /// `read`, answered from its last look while `interfaceCalls` (every call made into the
        /// interface so far) has not moved since and the look is younger than `focusReuseWindow`:
        /// nothing was read in between, so a second look would see what the first saw. A question
        /// after the poll's sleep always looks again: the user may have started typing meanwhile.
        static std::function<LogicKeyboardFocus()>
        reusingUnchangedFocus(std::function<LogicKeyboardFocus()> read, std::function<std::uint64_t()> interfaceCalls,
                              std::function<std::chrono::steady_clock::time_point()> now);
        static constexpr std::chrono::milliseconds focusReuseWindow{20};
    };

    /// Publishes changed keys; answers false when its stop predicate cut it short.
    using PostPoll = std::function<bool(const std::vector<ResourceCacheKey>& keys, const std::function<bool()>& stop)>;

    /// What an acquisition needs of the target registry: the binding a project reference resolves
    /// to now (its descriptor), or nothing.
    struct PopulationTargets {
        std::function<std::optional<SessionPopulationObservation::ResolvedProjectDescriptor>(const std::string&)>
            resolveProjectReference;
        /// The registry the capture of an accepted population issues its references from; without it
        /// the capture issues none. It also resolves project references when no resolver is given.
        std::shared_ptr<TargetRegistry> registry{};
    };
    /// The failures of an acquisition: the checkpoint's or `pollerStopped`, the read's own error,
    /// or an error after the read changed the interface (with those changes).
    using AcquisitionFailure =
        std::variant<SessionPopulationObservation::AcquisitionError, SessionPopulationObservation::PopulationReadError,
                     SessionPopulationObservation::NavigationAcquisitionError>;

    static constexpr std::uint64_t pollPeriodNanoseconds = 3'000'000'000;
    static constexpr int windowMissLimit = 3;
    static constexpr int pollMissLimit = 3;
    static constexpr int markerPollPeriod = 5;

    StatePoller(std::shared_ptr<AccessibilityChannel> axChannel, std::shared_ptr<StateCache> cache, Runtime runtime,
                PostPoll postPoll);
    ~StatePoller();
    StatePoller(const StatePoller&) = delete;
    StatePoller& operator=(const StatePoller&) = delete;

    /// Starts the poll loop (a warning when it already runs); clears the stopped mark either way.
    void start();
    /// Stops the loop and the drain without waiting for a running pass; waiters are answered false
    /// when the running holder finishes.
    void stop();
    /// Waits, at most `bound`, until the loop and drain threads of earlier starts have ended, and
    /// joins them; false when one was still running at the bound.
    bool awaitStopped(std::chrono::milliseconds bound);

    /// One turn of the loop without its sleep: false when the pass was skipped (the slot taken, a
    /// mutation in flight, the user typing, or the poller stopped).
    bool pollOnce();
    /// Runs a pass now, or waits for the next one when a pass runs; false once stopped.
    bool runCoalescedCycle(bool yieldingToTextEditing);
    /// A fresh census read in the cycle slot, accepted by the cache only if it did not move.
    std::expected<SessionPopulationObservation::Capture, AcquisitionFailure>
    acquireFreshPopulation(const SessionPopulationObservation::Request& request,
                           const std::optional<PopulationTargets>& targets);
    /// Takes the slot for a population read, waiting if needed; false when stopped or cancelled.
    bool beginPopulationCycle();
    /// Passes the slot on when its holder finishes.
    void resumeCycleWaiters();

    /// Replaces the mutation-in-flight probe (the server binds it to its mutation gate).
    void setMutationInFlight(std::function<bool()> probe);

    /// The actor's fields, for tests and health reports.
    struct Fields {
        bool polling = false;
        bool cycleInProgress = false;
        std::size_t waitingForNextCycle = 0;
        std::size_t populationWaiters = 0;
        bool stopped = false;
        int consecutiveWindowMisses = 0;
        int consecutivePollMisses = 0;
        int markerPollTick = 0;
        /// The passes the loop has run (not the on-demand ones), so that a reader can count per pass.
        std::uint64_t loopPasses = 0;
        std::vector<ResourceCacheKey> keysHeldByAYield;
    };
    Fields fields() const;

    const std::shared_ptr<StateCache>& cache() const { return cache_; }

  private:
    // A suspended caller: resumed exactly once with its answer.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<bool> result;
        void resume(bool value);
        bool wait();
        std::optional<bool> waitFor(std::chrono::milliseconds duration);
    };
    struct OwnedTask {
        std::thread thread;
        std::shared_ptr<Cancellation> cancellation;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    using Resumption = std::vector<std::pair<std::shared_ptr<Waiter>, bool>>;

    void pollLoop(const std::shared_ptr<Cancellation>& task);
    bool loopTurn();
    bool tryRunCycle(bool yieldingToTextEditing);
    void drainCycleWaiters(const std::shared_ptr<Cancellation>& task);
    void failCycleWaitersLocked(Resumption& resume);
    void releaseCycleLocked() { cycleInProgress_ = false; }
    void spawnLocked(std::shared_ptr<Cancellation> cancellation, std::function<void()> body);
    void reapFinished();
    bool publishChangedKeys(const std::vector<ResourceCacheKey>& keys, bool yieldingToTextEditing);
    bool holdChangedKeys(const std::vector<ResourceCacheKey>& keys);
    bool runPollPass(bool yieldingToTextEditing);
    bool pollSections(bool yieldingToTextEditing);
    void clearDocument();
    bool textEditing() const;
    std::function<bool()> mutationProbe() const;
    ChannelResult execute(const std::string& operation);

    const std::shared_ptr<AccessibilityChannel> axChannel_;
    const std::shared_ptr<StateCache> cache_;
    Runtime runtime_;
    const PostPoll postPoll_;

    mutable std::mutex mutex_;
    std::condition_variable tasksChanged_;
    std::vector<OwnedTask> tasks_;
    std::shared_ptr<Cancellation> pollingTask_;
    std::shared_ptr<Cancellation> drainTask_;
    bool cycleInProgress_ = false;
    std::vector<std::shared_ptr<Waiter>> waitingForNextCycle_;
    std::deque<std::pair<std::uint64_t, std::shared_ptr<Waiter>>> populationWaiters_;
    std::uint64_t nextWaiterID_ = 1;
    bool stopped_ = false;
    int consecutiveWindowMisses_ = 0;
    int consecutivePollMisses_ = 0;
    int markerPollTick_ = 4; // the first pass polls the markers
    std::uint64_t loopPasses_ = 0;
    std::vector<ResourceCacheKey> keysHeldByAYield_;
};

} // namespace corvane
