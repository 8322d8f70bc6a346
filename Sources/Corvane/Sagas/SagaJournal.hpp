#pragma once

// The session-only journal of mutation sagas. It lives in memory for one server session: every start
// and stop of the server empties it and begins a new generation. The saga engine records into it;
// until that engine exists the journal holds only its bounds and its session bookkeeping.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class SagaJournal {
  public:
    static constexpr std::size_t defaultMaxRecords = 1024;
    static constexpr std::size_t defaultCompactCapacity = 65536;

    struct Entry {
        std::string sagaID;
        std::string body;
    };

    explicit SagaJournal(std::size_t maxRecords = defaultMaxRecords,
                         std::size_t compactCapacity = defaultCompactCapacity);

    /// Starts a new generation and empties the entries, idempotency rows and retained outcome bodies.
    void reset();

    std::size_t maxRecords() const { return maxRecords_; }
    std::size_t compactCapacity() const { return compactCapacity_; }
    std::uint64_t generation() const;
    std::size_t entryCount() const;

  private:
    mutable std::mutex mutex_;
    std::size_t maxRecords_;
    std::size_t compactCapacity_;
    std::vector<Entry> entries_;
    std::set<std::string> idempotencySet_;
    std::vector<std::string> outcomeBodies_;
    std::uint64_t bodyEvictions_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t sequence_ = 0;
};

} // namespace corvane
