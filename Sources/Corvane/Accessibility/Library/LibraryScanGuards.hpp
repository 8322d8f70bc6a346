#pragma once

// What guards the Library work of the Accessibility channel and hands an inventory on: the panel
// walk's change check and visited-path identity, the deadline runner of blocking Library walks,
// library.list, the inventory file and the scan answer's envelope.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace LibraryScanGuards {

// The change check of one live panel walk: every check reads the categories again and compares
// them with the list read when the walk began (never with the previous check's).
class MutationDetector {
public:
    using Reader = std::function<std::optional<LibraryAccessor::Inventory>()>;
    explicit MutationDetector(Reader read);
    bool changed() const;
    const std::vector<std::string>& initialCategories() const { return initial_; }

private:
    Reader read_;
    std::vector<std::string> initial_;
};

// Segments joined with U+0001, hashed: ["A","B"] and ["A/B"] stay apart.
std::uint64_t hashLibraryPath(const std::vector<std::string>& path);

// The clock the runner waits on; tests give a virtual one.
struct DeadlineClock {
    std::function<double()> now;           // seconds, monotonic
    std::function<void(double)> sleep;     // waits that long
};

// Runs blocking work on a thread of its own and answers its result, or nothing when the deadline
// passes first. The work gets a flag that turns true once the deadline has won: it must check it
// before every click, press and value write and stop. The runner owns every thread it started
// and joins them when destroyed; `busy()` tells whether an abandoned work is still running.
class DeadlineRunner {
public:
    using Work = std::function<bool(const std::atomic<bool>& abandoned)>;
    explicit DeadlineRunner(DeadlineClock clock);
    ~DeadlineRunner();
    DeadlineRunner(const DeadlineRunner&) = delete;
    DeadlineRunner& operator=(const DeadlineRunner&) = delete;

    std::optional<bool> run(double seconds, Work work);
    bool busy() const;

    // One Library interface job (a panel scan, an instrument load) at a time: the job holds a turn
    // for as long as it may click in the browser. No turn is granted while another is held or a
    // walk abandoned at its deadline still runs.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : runner_(std::exchange(other.runner_, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class DeadlineRunner;
        explicit Turn(DeadlineRunner* runner) : runner_(runner) {}
        DeadlineRunner* runner_;
    };
    std::optional<Turn> takeTurn();

private:
    bool busyLocked() const;
    struct Slot;
    DeadlineClock clock_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Slot>> slots_;
    bool turnHeld_ = false;
};

// What every Library write answers while another Library job holds the turn, or a walk abandoned
// at its deadline still runs: nothing is clicked until it has ended.
inline constexpr const char* walkInProgressHint =
    "An earlier Library walk that passed its deadline is still ending; nothing was clicked. Retry in a moment.";
inline constexpr const char* walkInProgressPrecondition = "library_walk_in_progress";

// library.list: the live browser snapshot as compact JSON.
ChannelResult listLibraryInventory(const AXLogicProElements::Runtime& rt);

// The pretty document with "source" inserted first, or nothing when it cannot be encoded.
std::optional<std::string> inventoryFileText(const LibraryRoot& root, const std::string& source);
// Writes "<directory>/library-inventory[-disk].json" atomically (the directory is created);
// warnings on the "library" log. Answers whether the file was written.
bool writeLibraryInventory(const LibraryRoot& root, const std::string& source, const std::string& directory);
// {"source":"<source>","root":{...}} on one line.
ChannelResult encodeLibraryInventoryJSON(const LibraryRoot& root, const std::string& source);

} // namespace LibraryScanGuards
} // namespace corvane
