#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

namespace corvane {

/// Remembers the causes already logged, so that a line every call would repeat is written once per
/// distinct cause instead of once per call.
class LoggedCauses {
  public:
    static constexpr std::size_t capacity = 64;
    /// True the first time `cause` is seen; past `capacity` distinct causes, false.
    bool firstTime(const std::string& cause);
    /// Every cause counts as unseen again.
    void forget();

  private:
    std::mutex mutex_;
    std::set<std::string> seen_;
};

} // namespace corvane
