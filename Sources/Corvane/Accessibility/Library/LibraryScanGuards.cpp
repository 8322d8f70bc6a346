/*
 * Detects changes to the Library panel during a walk, runs blocking walks under a deadline and
 * turns an inventory into replies or a file. A walk runs on its own thread and shares a Slot with
 * the runner: the runner raises abandoned when time is up, the thread raises finished when it
 * ends. Abandoned slots stay in the runner's list, so busy() and takeTurn() refuse new interface
 * work until the old thread is done. Inventory text is encoded first and then written through a
 * temporary file, so a failed encoding leaves the existing file alone.
 */
#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::LibraryScanGuards {

namespace {
constexpr std::size_t kInventoryWarnBytes = 1048576;
// Longest single sleep, in seconds, between two looks at the deadline in run().
constexpr double kPoll = 0.05;

// A missing reader or a failed read counts as an empty list. A panel that can no longer be read
// therefore shows up as changed, unless the first read came back empty too.
std::vector<std::string> categoriesOf(const MutationDetector::Reader& read) {
    auto inv = read ? read() : std::nullopt;
    return inv ? inv->categories : std::vector<std::string>{};
}

// Writes the bytes to a temporary file beside the target and renames it over the target.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& bytes) {
    // The temporary file sits in the target's directory because rename cannot cross filesystems;
    // the process id keeps two processes from writing to the same one.
    std::string temp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    std::size_t done = 0;
    // write() may take only part of the buffer, so the loop continues from the bytes already
    // accepted.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is fetched before close and unlink, since either may overwrite errno.
            std::string error = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the target name does not point at contents
    // that never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string error = std::strerror(errno);
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string error = std::strerror(errno);
        ::unlink(temp.c_str());
        return error;
    }
    return std::nullopt;
}
} // namespace

// initial_ is filled from the member read_, as the parameter has been moved from by then. This
// relies on read_ being declared before initial_.
MutationDetector::MutationDetector(Reader read) : read_(std::move(read)), initial_(categoriesOf(read_)) {}

// Compares order as well as names, so reordered categories count as a change.
bool MutationDetector::changed() const { return categoriesOf(read_) != initial_; }

// Good for comparing paths within one run only: std::hash need not give the same value in another
// run, so don't store it.
std::uint64_t hashLibraryPath(const std::vector<std::string>& path) {
    std::string joined;
    for (std::size_t i = 0; i < path.size(); ++i) joined += (i ? std::string(1, '\x01') : std::string()) + path[i];
    return std::hash<std::string>{}(joined);
}

// Held through shared_ptr by both the runner's list and the thread's lambda, so the flags outlive
// whichever lets go first. finished is atomic because busyLocked reads it without taking the
// slot's mutex.
struct DeadlineRunner::Slot {
    std::thread thread;
    std::atomic<bool> abandoned{false};
    std::atomic<bool> finished{false};
    bool result = false;
    std::mutex mutex;
    std::condition_variable done;
};

DeadlineRunner::DeadlineRunner(DeadlineClock clock) : clock_(std::move(clock)) {}

// Blocks until each remaining work returns, so a work that ignores its flag holds up destruction.
// The list is swapped out first so that lock_ is not held during the joins.
DeadlineRunner::~DeadlineRunner() {
    std::vector<std::shared_ptr<Slot>> slots;
    {
        std::lock_guard lock(lock_);
        slots.swap(slots_);
    }
    for (auto& s : slots) {
        s->abandoned = true;
        if (s->thread.joinable()) s->thread.join();
    }
}

bool DeadlineRunner::busy() const {
    std::lock_guard lock(lock_);
    return busyLocked();
}

// The caller must hold lock_. takeTurn already does, and the mutex is not recursive, so it cannot
// call busy() instead.
bool DeadlineRunner::busyLocked() const {
    for (const auto& s : slots_)
        if (!s->finished) return true;
    return false;
}

std::optional<DeadlineRunner::Turn> DeadlineRunner::takeTurn() {
    std::lock_guard lock(lock_);
    if (turnHeld_ || busyLocked()) return std::nullopt;
    turnHeld_ = true;
    // Building the optional moves from this temporary and clears its runner_. Otherwise its
    // destructor would run while lock is still held and lock the same mutex again.
    return Turn(this);
}

DeadlineRunner::Turn::~Turn() {
    // A moved-from turn has no runner and gives nothing back. The pointer is not owning, so the
    // runner must outlive its turns.
    if (!runner_) return;
    std::lock_guard lock(runner_->lock_);
    runner_->turnHeld_ = false;
}

// Three outcomes: true or false is the work's own answer, nothing means the deadline passed first.
std::optional<bool> DeadlineRunner::run(double seconds, Work work) {
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard lock(lock_);
        // Threads of finished walks are joined here, so the list stays short.
        std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) {
            if (!s->finished) return false;
            // The join happens under lock_ but is short, as the thread has only its notification
            // left to send. Erasing a slot whose thread is still joinable would terminate the
            // program.
            if (s->thread.joinable()) s->thread.join();
            return true;
        });
        // Listed before the thread starts, so busy() counts the work from the beginning.
        slots_.push_back(slot);
    }
    // The walk's checkpoints decide over the request that started it, on whichever thread it runs.
    slot->thread = std::thread([slot, work = std::move(work),
                                locals = SessionPopulationObservation::CheckpointTaskLocals::capture()] {
        SessionPopulationObservation::CheckpointTaskLocals::Scope bound(locals);
        bool result = work(slot->abandoned);
        {
            // Result and flag change under one lock, so a waiter that sees finished also sees the
            // matching result.
            std::lock_guard lock(slot->mutex);
            slot->result = result;
            slot->finished = true;
        }
        slot->done.notify_all();
    });
    const double deadline = clock_.now() + seconds;
    while (true) {
        {
            // A short real wait lets the work run even when the clock is virtual.
            std::unique_lock lock(slot->mutex);
            if (slot->done.wait_for(lock, std::chrono::milliseconds(1), [&] { return slot->finished.load(); }))
                return slot->result;
        }
        // Checked after the wait, so even with zero seconds the work gets about a millisecond to
        // finish.
        if (!(clock_.now() < deadline)) {
            // The deadline won: the walk sees the flag before its next write and stops.
            slot->abandoned = true;
            std::lock_guard lock(slot->mutex);
            if (slot->finished) return slot->result; // it finished in the same instant: its answer stands
            return std::nullopt;
        }
        // Shortens the last sleep so as not to overshoot: on a virtual clock, 0.12 s is slept as
        // 0.05, 0.05 and 0.02.
        clock_.sleep(std::min(kPoll, deadline - clock_.now()));
    }
}

ChannelResult listLibraryInventory(const AXLogicProElements::Runtime& rt) {
    auto inv = LibraryAccessor::readBrowserTextItems(rt);
    if (!inv) return ChannelResult::error("Library panel not found. Open Library (Y) in Logic Pro.");
    auto text = writeJSON(nlohmann::json(*inv), true);
    if (!text) return ChannelResult::error("JSON encode failed: " + text.error().description());
    return ChannelResult::success(*text);
}

std::optional<std::string> inventoryFileText(const LibraryRoot& root, const std::string& source) {
    auto text = writeJSON(nlohmann::json(root), false);
    if (!text) return std::nullopt;
    auto brace = text->find('{');
    // Spliced into the text so that it comes first whatever key order the encoder uses. The
    // trailing comma needs the root object to have at least one member, and source must be text
    // that needs no JSON escaping.
    if (brace != std::string::npos) text->insert(brace + 1, "\n  \"source\" : \"" + source + "\",");
    return *text;
}

bool writeLibraryInventory(const LibraryRoot& root, const std::string& source, const std::string& directory) {
    auto text = inventoryFileText(root, source);
    if (!text) return false;
    if (text->size() > kInventoryWarnBytes)
        Log::warnForSubsystem("Library inventory JSON is " + std::to_string(text->size()) +
                                  " bytes (>1MiB); consider paginating library.scan_all in a future release",
                              Log::Subsystem::library);
    std::error_code ec;
    // An error here is not reported on its own; if the directory is still missing, opening the
    // temporary file fails and that gets logged.
    if (!std::filesystem::exists(directory, ec)) std::filesystem::create_directories(directory, ec);
    const std::string name = source == "disk" ? "library-inventory-disk.json" : "library-inventory.json";
    if (auto error = writeAtomically(directory + "/" + name, *text)) {
        Log::warnForSubsystem("Library inventory write failed: " + *error, Log::Subsystem::library);
        return false;
    }
    return true;
}

ChannelResult encodeLibraryInventoryJSON(const LibraryRoot& root, const std::string& source) {
    auto text = writeJSON(nlohmann::json(root), true);
    if (!text) return ChannelResult::error("JSON encode failed: " + text.error().description());
    return ChannelResult::success("{\"source\":\"" + source + "\",\"root\":" + *text + "}");
}

} // namespace corvane::LibraryScanGuards
