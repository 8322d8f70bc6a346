#include "Corvane/Server/CommandLine/StartupArtefactSweep.hpp"

#include "Corvane/Core/Host/SMFTemporaryFiles.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> privateTemporaryDirectory() {
    auto dir = platform::UserDirectories().privateTemporary();
    if (!dir) return std::unexpected(dir.error().message());
    return *dir;
}

std::optional<fs::path> orphanSweepMarkerURL() {
    auto dir = privateTemporaryDirectory();
    if (!dir) return std::nullopt;
    return *dir / ("corvane-orphan-sweep-" + std::to_string(::getuid()) + ".marker");
}

bool claimOrphanSweepMarker(std::chrono::system_clock::time_point now, const fs::path& marker,
                            std::optional<std::chrono::seconds> interval) {
    const auto limit = interval.value_or(defaultOrphanSweepInterval);
    struct stat st{};
    if (::lstat(marker.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
            const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::floor<std::chrono::seconds>(now) - modified);
            if (age >= std::chrono::seconds(0) && age < limit) return false;
        }
        // A stale marker is replaced; a directory, a link (the link itself, never its target) or a
        // foreign file is removed first. Whatever cannot be removed means no sweep.
        std::error_code ec;
        if (S_ISDIR(st.st_mode)) fs::remove_all(marker, ec);
        else fs::remove(marker, ec);
        if (ec) return false;
    }
    // Exclusive and without following links: if anything reappeared at the path meanwhile, it is not
    // ours to write through.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

BackgroundSweeps::~BackgroundSweeps() { wait(); }

void BackgroundSweeps::submit(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
}

void BackgroundSweeps::wait() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

OrphanSweepRuntime OrphanSweepRuntime::live(std::shared_ptr<BackgroundSweeps> sweeps) {
    return {[] { return std::chrono::system_clock::now(); }, [] { return orphanSweepMarkerURL(); },
            [sweeps](std::function<void()> work) { sweeps->submit(std::move(work)); }};
}

void scheduleOrphanSweep(std::function<void()> sweep, const OrphanSweepRuntime& runtime) {
    if (!sweep) return;
    auto marker = runtime.markerURL();
    if (!marker) return;
    if (claimOrphanSweepMarker(runtime.now(), *marker, defaultOrphanSweepInterval)) runtime.submit(std::move(sweep));
}

void sweepStartupArtefacts() {
    // Files this process registered are younger than the cut-off, so the sweep never takes one of them.
    if (auto directory = SMFWriter::managedTemporaryDirectory())
        SMFWriter::sweepStaleTemporaryFiles(*directory, std::nullopt, orphanSweepMaximumFileAge,
                                            std::chrono::system_clock::now());
}

} // namespace corvane
