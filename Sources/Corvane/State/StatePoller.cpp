// The poller's lifecycle, its cycle slot with the coalesced refreshes and the population waiters,
// and the publication of changed keys.

#include "Corvane/State/StatePoller.hpp"

#include <algorithm>

#include <pthread.h>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

// Bounds how long a cancelled population waiter stays blocked: the cancellation of its request
// doesn't signal the waiter's condition variable, so it has to look for itself.
constexpr std::chrono::milliseconds cancellationPollInterval{20};

// Keeps the order of first appearance and adds each key once: [a, b] with [b, c] appended becomes
// [a, b, c].
void appendMissing(std::vector<ResourceCacheKey>& into, const std::vector<ResourceCacheKey>& keys) {
    for (auto key : keys)
        if (std::find(into.begin(), into.end(), key) == into.end()) into.push_back(key);
}

} // namespace

// ---- Small parts ----

void StatePoller::Cancellation::cancel() {
    {
        // The flag changes under the mutex so that a sleeper between its test and its wait can't
        // miss the wake.
        std::lock_guard guard(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

bool StatePoller::Cancellation::isCancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

bool StatePoller::Cancellation::sleepFor(std::chrono::nanoseconds duration) {
    std::unique_lock lock(mutex_);
    // The predicate makes a flag set before the call end the sleep at once, and keeps a spurious
    // wake from ending it early.
    wake_.wait_for(lock, duration, [this] { return cancelled_; });
    return !cancelled_;
}

void StatePoller::Waiter::resume(bool value) {
    {
        std::lock_guard guard(mutex);
        if (result) return; // resumed exactly once
        result = value;
    }
    ready.notify_all();
}

bool StatePoller::Waiter::wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return result.has_value(); });
    return *result;
}

// An empty result means the time ran out with no answer yet, which differs from false, the answer
// of a refusal.
std::optional<bool> StatePoller::Waiter::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, duration, [this] { return result.has_value(); });
    return result;
}

// ---- Construction ----

StatePoller::StatePoller(std::shared_ptr<AccessibilityChannel> axChannel, std::shared_ptr<StateCache> cache,
                         Runtime runtime, PostPoll postPoll)
    : axChannel_(std::move(axChannel)), cache_(std::move(cache)), runtime_(std::move(runtime)),
      postPoll_(std::move(postPoll)) {}

StatePoller::~StatePoller() {
    {
        std::lock_guard guard(mutex_);
        // With the mark set, a holder that finishes from here on answers its waiters false and
        // starts no drain.
        stopped_ = true;
        if (pollingTask_) pollingTask_->cancel();
        if (drainTask_) drainTask_->cancel();
    }
    // Every thread the poller started is joined before it goes.
    for (;;) {
        // The list is swapped out so that the joins happen without the mutex. A finishing thread
        // needs that mutex to hand on the slot and to mark itself finished, so joining under it
        // would deadlock.
        std::vector<OwnedTask> tasks;
        {
            std::lock_guard guard(mutex_);
            tasks.swap(tasks_);
        }
        if (tasks.empty()) break;
        for (auto& task : tasks) {
            task.cancellation->cancel();
            if (task.thread.joinable()) task.thread.join();
        }
    }
}

void StatePoller::setMutationInFlight(std::function<bool()> probe) {
    std::lock_guard guard(mutex_);
    runtime_.mutationInFlight = std::move(probe);
}

// Returns a copy, so that the probe runs outside the mutex and may be replaced meanwhile.
std::function<bool()> StatePoller::mutationProbe() const {
    std::lock_guard guard(mutex_);
    return runtime_.mutationInFlight;
}

bool StatePoller::textEditing() const { return runtime_.keyboardFocus && runtime_.keyboardFocus().isTextEditing(); }

// Copies all values under one lock, so they belong to the same moment.
StatePoller::Fields StatePoller::fields() const {
    std::lock_guard guard(mutex_);
    Fields f;
    f.polling = pollingTask_ != nullptr;
    f.cycleInProgress = cycleInProgress_;
    f.waitingForNextCycle = waitingForNextCycle_.size();
    f.populationWaiters = populationWaiters_.size();
    f.stopped = stopped_;
    f.consecutiveWindowMisses = consecutiveWindowMisses_;
    f.consecutivePollMisses = consecutivePollMisses_;
    f.markerPollTick = markerPollTick_;
    f.loopPasses = loopPasses_;
    f.keysHeldByAYield = keysHeldByAYield_;
    return f;
}

// ---- Owned threads ----

void StatePoller::spawnLocked(std::shared_ptr<Cancellation> cancellation, std::function<void()> body) {
    // The caller holds mutex_. The new thread can't mark itself finished until that lock is
    // released, by which time its entry stands in tasks_. The flag is set under the mutex so that
    // awaitStopped can't miss the notification.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, finished, body = std::move(body)] {
        body();
        {
            std::lock_guard guard(mutex_);
            finished->store(true);
        }
        tasksChanged_.notify_all();
    });
    tasks_.push_back({std::move(thread), std::move(cancellation), std::move(finished)});
}

// Joins only threads whose body has returned, so the wait is short. This also lets the loop and
// drain threads call it through resumeCycleWaiters: their own flag is still false then, and no
// thread tries to join itself.
void StatePoller::reapFinished() {
    std::vector<OwnedTask> done;
    {
        std::lock_guard guard(mutex_);
        auto split = std::stable_partition(tasks_.begin(), tasks_.end(), [](const OwnedTask& t) { return !t.finished->load(); });
        std::move(split, tasks_.end(), std::back_inserter(done));
        tasks_.erase(split, tasks_.end());
    }
    for (auto& task : done)
        if (task.thread.joinable()) task.thread.join();
}

// Cancels nothing itself, so call stop first; with the loop still running it waits out the bound
// and answers false.
bool StatePoller::awaitStopped(std::chrono::milliseconds bound) {
    bool ended = false;
    {
        std::unique_lock lock(mutex_);
        ended = tasksChanged_.wait_for(lock, bound, [this] {
            return std::all_of(tasks_.begin(), tasks_.end(), [](const OwnedTask& t) { return t.finished->load(); });
        });
    }
    reapFinished();
    return ended;
}

// ---- Lifecycle ----

void StatePoller::start() {
    reapFinished();
    bool alreadyRunning = false;
    {
        std::lock_guard guard(mutex_);
        stopped_ = false;
        if (pollingTask_) {
            alreadyRunning = true;
        } else {
            // Each start gets its own cancellation. A loop that was stopped but is still inside a
            // pass keeps its cancelled flag and ends, even though stopped_ is cleared again.
            auto task = std::make_shared<Cancellation>();
            pollingTask_ = task;
            spawnLocked(task, [this, task] { pollLoop(task); });
        }
    }
    if (alreadyRunning) Log::warnForSubsystem("StatePoller already running", Log::Subsystem::poller);
}

void StatePoller::stop() {
    {
        std::lock_guard guard(mutex_);
        stopped_ = true;
        if (pollingTask_) pollingTask_->cancel();
        // Clearing the handle lets a later start begin a new loop without waiting for the old
        // thread to end.
        pollingTask_.reset();
        // The drain's handle stays; cancelling a finished drain changes nothing.
        if (drainTask_) drainTask_->cancel();
    }
    Log::infoForSubsystem("StatePoller stop requested without awaiting current AX poll", Log::Subsystem::poller);
}

void StatePoller::pollLoop(const std::shared_ptr<Cancellation>& task) {
    pthread_setname_np(pthread_self(), "corvane.poller");
    // The loop's passes run outside every request: their checkpoints answer the loop's cancellation.
    SessionPopulationObservation::CancellationOnlyScope scope([task] { return task->isCancelled(); });
    Log::infoForSubsystem("StatePoller started", Log::Subsystem::poller);
    // The first turn comes before the first sleep. As the sleep starts after the turn, a pass of 1
    // second puts 4 seconds between the starts of two passes.
    while (!task->isCancelled()) {
        loopTurn();
        const bool slept = runtime_.sleep ? runtime_.sleep(pollPeriodNanoseconds, *task)
                                          : task->sleepFor(std::chrono::nanoseconds(pollPeriodNanoseconds));
        if (!slept) break;
    }
    Log::infoForSubsystem("AX Supplementary Poller loop exited", Log::Subsystem::poller);
}

bool StatePoller::pollOnce() { return loopTurn(); }

bool StatePoller::loopTurn() {
    // The loop never waits for the slot: a taken slot, a mutation in flight or the user typing
    // skips the pass, and the loop sleeps its full period either way.
    {
        // A cheap early test that spares the probes below. The slot may still be taken while they
        // run, so tryRunCycle tests it again under the lock that claims it.
        std::lock_guard guard(mutex_);
        if (cycleInProgress_) return false;
    }
    if (auto probe = mutationProbe(); probe && probe()) return false;
    if (textEditing()) return false;
    if (!tryRunCycle(true)) return false;
    // Reached only when a pass has run, so skipped turns aren't counted.
    std::lock_guard guard(mutex_);
    ++loopPasses_;
    return true;
}

bool StatePoller::tryRunCycle(bool yieldingToTextEditing) {
    {
        std::lock_guard guard(mutex_);
        // Test and claim happen under one lock, so two callers can't both take the slot.
        if (stopped_ || cycleInProgress_) return false;
        cycleInProgress_ = true;
    }
    runPollPass(yieldingToTextEditing);
    // Whoever holds the slot must end with this call, or the slot stays taken and the waiters stay
    // blocked.
    resumeCycleWaiters();
    return true;
}

// ---- The cycle slot ----

bool StatePoller::runCoalescedCycle(bool yieldingToTextEditing) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard guard(mutex_);
        // Refused before queueing, since a stopped poller may have no holder left to answer a
        // waiter.
        if (stopped_) return false;
        if (cycleInProgress_) {
            // Never the result of the pass already running: that pass may have read before the caller
            // asked.
            waiter = std::make_shared<Waiter>();
            waitingForNextCycle_.push_back(waiter);
        } else {
            cycleInProgress_ = true;
        }
    }
    // Blocks outside the mutex until a drain pass answers with its result, or until a stop or a
    // cancelled drain answers false.
    if (waiter) return waiter->wait();
    const bool result = runPollPass(yieldingToTextEditing);
    resumeCycleWaiters();
    return result;
}

bool StatePoller::beginPopulationCycle() {
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
    std::shared_ptr<Waiter> waiter;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(mutex_);
        if (stopped_) return false;
        if (!cycleInProgress_) {
            cycleInProgress_ = true;
            // True makes the caller the holder of the slot, which it must pass on with
            // resumeCycleWaiters. This holds for a true answer from the wait below as well.
            return true;
        }
        waiter = std::make_shared<Waiter>();
        // The id lets a cancelled waiter find its own entry again after others have left the
        // queue.
        id = nextWaiterID_++;
        populationWaiters_.emplace_back(id, waiter);
    }
    for (;;) {
        if (auto result = waiter->waitFor(cancellationPollInterval)) return *result;
        if (!SessionPopulationObservation::isCurrentTaskCancelled()) continue;
        // A cancelled waiter leaves the queue; when a holder already handed it the slot it keeps it
        // and passes it on itself.
        bool removed = false;
        {
            std::lock_guard guard(mutex_);
            auto it = std::find_if(populationWaiters_.begin(), populationWaiters_.end(),
                                   [id](const auto& entry) { return entry.first == id; });
            if (it != populationWaiters_.end()) {
                populationWaiters_.erase(it);
                removed = true;
            }
        }
        // The loop then picks up this false and returns it. If the entry was already gone, a
        // holder has taken it out, and the loop goes on until that holder's answer arrives.
        if (removed) waiter->resume(false);
    }
}

// Only collects the answers. The caller delivers them after releasing mutex_, so that woken
// threads don't run straight into a held lock.
void StatePoller::failCycleWaitersLocked(Resumption& resume) {
    for (auto& waiter : waitingForNextCycle_) resume.emplace_back(waiter, false);
    waitingForNextCycle_.clear();
}

void StatePoller::resumeCycleWaiters() {
    // With acquisitions P1 and P2 and refreshes R1 and R2 waiting, the first call hands the slot
    // to P1, and P1's own call hands it to P2. P2's call starts a drain, which runs one pass for
    // R1 and R2 together, and the drain's last call frees the slot.
    Resumption resume;
    {
        std::lock_guard guard(mutex_);
        if (stopped_) {
            failCycleWaitersLocked(resume);
            for (auto& entry : populationWaiters_) resume.emplace_back(entry.second, false);
            populationWaiters_.clear();
            releaseCycleLocked();
        } else if (!populationWaiters_.empty()) {
            // The slot passes to the first acquisition without being freed.
            resume.emplace_back(populationWaiters_.front().second, true);
            populationWaiters_.pop_front();
        } else if (!waitingForNextCycle_.empty()) {
            // cycleInProgress_ stays true here: the drain thread inherits the slot, so nobody can
            // slip in before it runs.
            auto task = std::make_shared<Cancellation>();
            drainTask_ = task;
            spawnLocked(task, [this, task] { drainCycleWaiters(task); });
        } else {
            releaseCycleLocked();
        }
    }
    for (auto& [waiter, value] : resume) waiter->resume(value);
    reapFinished();
}

void StatePoller::drainCycleWaiters(const std::shared_ptr<Cancellation>& task) {
    pthread_setname_np(pthread_self(), "corvane.drain");
    // The drain serves requests that wait for a pass, but holds none of their contexts: its passes are
    // stopped by its own cancellation.
    SessionPopulationObservation::CancellationOnlyScope scope([task] { return task->isCancelled(); });
    for (;;) {
        std::vector<std::shared_ptr<Waiter>> batch;
        {
            std::lock_guard guard(mutex_);
            // Looked at again before each batch. A waiting acquisition ends the drain early, and
            // the refreshes left in the queue get a new drain once the acquisitions are through.
            if (waitingForNextCycle_.empty() || !populationWaiters_.empty() || stopped_ || task->isCancelled()) break;
            // Takes all waiting refreshes at once. Those that arrive during the pass land in the
            // emptied list and get the next pass, never the one under way.
            batch.swap(waitingForNextCycle_);
        }
        // Drain passes never yield to typing: someone asked for them.
        const bool result = pollSections(false);
        for (auto& waiter : batch) waiter->resume(result);
    }
    // A cancelled drain answers the refreshes still queued with false, so that none stays blocked.
    if (task->isCancelled()) {
        Resumption resume;
        {
            std::lock_guard guard(mutex_);
            failCycleWaitersLocked(resume);
        }
        for (auto& [waiter, value] : resume) waiter->resume(value);
    }
    // The drain holds the slot like any other holder and gives it up here, whichever way its loop
    // ended.
    resumeCycleWaiters();
}

// ---- Passes and publication ----

bool StatePoller::runPollPass(bool yieldingToTextEditing) {
    if (!yieldingToTextEditing) return pollSections(false);
    // Help reads of the pass are refused once the user types; the section polls see the refusal.
    auto guard = std::make_shared<AXHelpers::HelpReadGuard>([this] { return textEditing(); }, true);
    // Binds the guard for the length of this pass only; publishChangedKeys finds it again through
    // currentHelpReadGuard.
    AXHelpers::HelpReadGuardBinding bind(guard);
    return pollSections(true);
}

// Stores the keys for a later publication without calling the hook. The answer tells whether this
// pass changed anything.
bool StatePoller::holdChangedKeys(const std::vector<ResourceCacheKey>& keys) {
    std::lock_guard guard(mutex_);
    appendMissing(keysHeldByAYield_, keys);
    return !keys.empty();
}

// The return value tells whether this pass brought changed keys, not whether they were published.
// Keys held from earlier passes are published too but don't make it true.
bool StatePoller::publishChangedKeys(const std::vector<ResourceCacheKey>& keys, bool yieldingToTextEditing) {
    std::vector<ResourceCacheKey> pending;
    {
        std::lock_guard guard(mutex_);
        // Held keys go first and the new ones follow without repeats: held [a] and changed [b, a]
        // give [a, b].
        pending.swap(keysHeldByAYield_);
        appendMissing(pending, keys);
    }
    if (pending.empty()) return !keys.empty();
    // If the user is already typing, the hook isn't called and the whole list goes back to be
    // held.
    if (yieldingToTextEditing && textEditing()) {
        std::lock_guard guard(mutex_);
        keysHeldByAYield_ = pending;
        return !keys.empty();
    }
    std::function<bool()> stop = [] { return false; };
    if (yieldingToTextEditing) {
        // A help read refused earlier in the pass stops the publication even if the typing has
        // ended since.
        stop = [this, guard = AXHelpers::currentHelpReadGuard()] {
            if (guard && guard->refused()) return true;
            return textEditing();
        };
    }
    // Without a hook the keys count as published and are dropped.
    const bool done = postPoll_ ? postPoll_(pending, stop) : true;
    if (!done) {
        std::lock_guard guard(mutex_);
        // The hook doesn't say how far it got, so the full list is held again, and keys it had
        // already published may be published twice.
        appendMissing(keysHeldByAYield_, pending);
    }
    return !keys.empty();
}

ChannelResult StatePoller::execute(const std::string& operation) {
    if (!axChannel_) return ChannelResult::error("Logic Pro is not running");
    return axChannel_->execute(operation, {});
}

void StatePoller::clearDocument() {
    // All changes go through one isolated call. The occlusion revision moves only when occlusion
    // really ends, so clearing a cache that wasn't occluded doesn't look like a change.
    cache_->isolated([](StateCache::Isolated& c) {
        c.hasDocument = false;
        c.resetProject();
        if (c.axOccluded) ++c.occlusionRevision;
        c.axOccluded = false;
        c.blockingDialogButtons.reset();
    });
}

} // namespace corvane
