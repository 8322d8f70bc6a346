/*
 * Lets a test move time by hand and read back what was logged. A cache from makeCache reads both
 * clocks through closures over the VirtualClocks object, so advance takes effect at the cache's
 * next clock read, and that object must outlive the cache. CapturedLog takes over the Log sink
 * while it lives, then clears the sink and both overrides. The free functions build small track
 * and project values.
 */
#pragma once

// A state cache on virtual clocks, and the log lines written while a test runs.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvane/Core/Log.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::testing {

class CapturedLog {
  public:
    explicit CapturedLog(int minimumLevel = 0) {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(minimumLevel, false);
        Log::setSinkForTesting([this](std::string_view line) {
            std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~CapturedLog() {
        // The sink lambda holds this, so it is removed before mutex_ and lines_ are destroyed.
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    // The lines that hold the text.
    std::vector<std::string> containing(const std::string& text) const {
        std::vector<std::string> out;
        // Searches the copy that lines() returns. Holding mutex_ here as well would lock a
        // non-recursive mutex twice.
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct VirtualClocks {
    std::mutex mutex;
    MonotonicInstant monotonic{std::chrono::hours(1)};
    Date wall = Date(std::chrono::seconds(1'700'000'000));

    void advance(std::chrono::milliseconds by) {
        std::lock_guard guard(mutex);
        monotonic += by;
        wall += by;
    }
    std::shared_ptr<StateCache> makeCache() {
        return StateCache::makeDefault(
            [this] {
                std::lock_guard guard(mutex);
                return monotonic;
            },
            [this] {
                std::lock_guard guard(mutex);
                return wall;
            });
    }
};

inline TrackState namedTrack(int id, std::string name) {
    TrackState t;
    t.id = id;
    t.name = std::move(name);
    t.type = TrackType::audio;
    t.liveIdentityBacked = true;
    return t;
}

inline std::vector<TrackState> namedTracks(std::initializer_list<const char*> names) {
    std::vector<TrackState> out;
    // The id is the row index, because out.size() is read before the push: "Bass", "Keys" get ids
    // 0 and 1.
    for (const char* n : names) out.push_back(namedTrack(static_cast<int>(out.size()), n));
    return out;
}

inline ProjectInfo projectAt(std::optional<std::string> path, std::string name = "Song") {
    ProjectInfo p;
    p.name = std::move(name);
    p.filePath = std::move(path);
    return p;
}

} // namespace corvane::testing
