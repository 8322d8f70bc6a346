#pragma once
// A record that the substitutes keep for tests: calls made, events posted, messages received. A
// host that serves for hours must not fill its memory with them, so a record is either off (the
// default for the detailed ones: nothing is kept until a test turns it on) or bounded (the oldest
// entries go first). Reading a record that is off is a mistake of the test, not an empty answer: it
// throws, so a check such as "nothing was posted" can never pass because nothing was kept.
//
// Not thread-safe by itself: its owner guards it with its own lock.

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::platform {

template <typename T> class TestRecord {
public:
    // `what` names the record in the error of a read while it is off; `limit` bounds it while on.
    TestRecord(std::string what, std::size_t limit, bool enabled)
        : what_(std::move(what)), limit_(limit), enabled_(enabled) {}

    // Turning a record off drops what it held.
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        if (!enabled_) entries_.clear();
    }
    bool enabled() const { return enabled_; }
    std::size_t limit() const { return limit_; }

    void append(T entry) {
        if (!enabled_ || limit_ == 0) return;
        if (entries_.size() >= limit_) entries_.pop_front();
        entries_.push_back(std::move(entry));
    }

    const std::deque<T>& entries() const {
        if (!enabled_)
            throw std::logic_error("the record of " + what_ +
                                   " is kept only when a test turns it on; nothing was recorded");
        return entries_;
    }
    std::vector<T> snapshot() const {
        const auto& kept = entries();
        return std::vector<T>(kept.begin(), kept.end());
    }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::string what_;
    std::size_t limit_;
    bool enabled_;
    std::deque<T> entries_;
};

} // namespace corvane::platform
