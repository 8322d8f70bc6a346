#pragma once
// A FIFO planted where a reader expects a file. A reader that waits in open() for a writer never
// comes back by itself; `finishesPromptly` gives the call a bounded time, and when it is late it
// opens the FIFO's writing end again and again so the stuck reader reaches end of file and the test
// fails instead of hanging.

#include "Support/BoundedCall.hpp"

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::testing {

class PlantedFifo {
  public:
    explicit PlantedFifo(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_.parent_path());
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // Lets one reader waiting in open() go on; it then reads end of file.
    void release() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // Whether the call finished within `bound`; a late call is released until it ends.
    bool finishesPromptly(BoundedCall& call, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) const {
        if (call.finishedWithin(bound)) return true;
        for (int attempt = 0; attempt < 200 && !call.finishedWithin(std::chrono::milliseconds(50)); ++attempt) release();
        return false;
    }

  private:
    std::filesystem::path path_;
    bool made_ = false;
};

} // namespace corvane::testing
