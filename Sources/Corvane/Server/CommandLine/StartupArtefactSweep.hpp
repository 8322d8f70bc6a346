#pragma once

// The once-an-hour-per-user gate in front of the sweep of stale temporary MIDI files that each server
// start schedules. The gate is an empty marker file in the private per-user temporary directory; only
// its modification time counts.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

/// The platform's private per-user temporary directory (`$XDG_RUNTIME_DIR/corvane`, else
/// `/tmp/corvane-<uid>`), created 0700 and checked before every use, since the system temporary
/// directory is shared between users.
std::expected<std::filesystem::path, std::string> privateTemporaryDirectory();

/// "<private temporary directory>/corvane-orphan-sweep-<uid>.marker", or nothing when the directory
/// cannot be made safe.
std::optional<std::filesystem::path> orphanSweepMarkerURL();

/// True when a sweep is due and the marker has been (re)created with 0600; false otherwise. Never fails.
bool claimOrphanSweepMarker(std::chrono::system_clock::time_point now, const std::filesystem::path& marker,
                            std::optional<std::chrono::seconds> interval = std::nullopt);

/// Runs sweeps in the background and owns their threads: its destruction waits for them, so no sweep
/// outlives the server that scheduled it.
class BackgroundSweeps {
  public:
    BackgroundSweeps() = default;
    BackgroundSweeps(const BackgroundSweeps&) = delete;
    BackgroundSweeps& operator=(const BackgroundSweeps&) = delete;
    ~BackgroundSweeps();

    void submit(std::function<void()> work);
    /// Waits for every sweep submitted so far.
    void wait();

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

struct OrphanSweepRuntime {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::optional<std::filesystem::path>()> markerURL;
    /// Runs the sweep in the background without waiting for it.
    std::function<void(std::function<void()>)> submit;

    /// The clock, the marker of this user and `sweeps` as the background queue.
    static OrphanSweepRuntime live(std::shared_ptr<BackgroundSweeps> sweeps);
};

inline constexpr std::chrono::seconds defaultOrphanSweepInterval{3600};
inline constexpr std::chrono::seconds orphanSweepMaximumFileAge{300};

/// Claims the marker with the default interval and, when the claim succeeds, submits `sweep`.
void scheduleOrphanSweep(std::function<void()> sweep, const OrphanSweepRuntime& runtime);

/// The sweep a server start schedules: the stale temporary MIDI files (older than five minutes) in the
/// managed directory and the other places such files were kept.
void sweepStartupArtefacts();

} // namespace corvane
