/*
 * Starts a child process with posix_spawn and blocks the calling thread until the child is done or
 * its time is up. run() makes the pipes, closes the child's ends in the parent and hands the rest
 * to a ChildWatch, whose poll loop drains both streams and reaps the child. Success needs three
 * things: end of file on both streams and a reaped child. If the deadline comes first, run()
 * escalates through the signals, leaves a survivor to a background thread and answers TimedOut,
 * even if the child ends during the escalation.
 */
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Core/Log.hpp"

extern char** environ;

namespace corvane::BoundedProcessRunner {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 65536;

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so a number is closed
// once; a second close could hit a descriptor opened since under the same number.
class FD {
  public:
    FD() = default;
    explicit FD(int fd) : fd_(fd) {}
    FD(FD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FD& operator=(FD&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FD() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    FD read;
    FD write;
};

std::optional<Pipe> makePipe(int& error) {
    int fds[2];
    // Close-on-exec keeps these ends out of other children started at the same time, which would
    // otherwise hold a pipe open and delay its end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return std::nullopt;
    }
    return Pipe{FD(fds[0]), FD(fds[1])};
}

// The kept prefix of one output stream and whether anything beyond the cap arrived.
struct DrainBuffer {
    std::int64_t maxBytes = 0;
    std::string data;
    bool truncated = false;
    bool atEnd = false;

    // With a cap of 10 and 8 bytes kept, a chunk of 5 adds 2 and sets truncated. Filling the cap
    // exactly does not set it; the next byte does.
    void append(const char* chunk, std::size_t size) {
        const std::int64_t room = maxBytes - static_cast<std::int64_t>(data.size());
        if (room > 0) data.append(chunk, std::min<std::size_t>(size, static_cast<std::size_t>(room)));
        if (static_cast<std::int64_t>(size) > room) truncated = true;
    }
};

std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // An entry without "=" is judged by its whole text.
        std::string_view name = equals == std::string_view::npos ? text : text.substr(0, equals);
        if (isSecretEnvironmentName(name)) continue;
        env.emplace_back(text);
    }
    return env;
}

// A pidfd becomes readable when the process ends, so poll can wait for the child together with its
// streams. A result of -1 sends waitUntil to short timed checks instead.
int openPidFD(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// A child ended by a signal reports the bare signal number: SIGKILL gives 9, not the 137 a shell
// would show.
std::int32_t terminationStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

// Waits for the two output streams' end of file and the child's termination, reading as data comes.
class ChildWatch {
  public:
    ChildWatch(pid_t pid, FD out, FD err, std::int64_t cap)
        : pid_(pid), out_(std::move(out)), err_(std::move(err)), pidfd_(openPidFD(pid)) {
        outBuffer_.maxBytes = cap;
        errBuffer_.maxBytes = cap;
    }

    // The child's exit alone is not enough: a grandchild that inherited the write ends keeps the
    // streams open, and the wait then runs on to the deadline.
    bool finished() const { return outBuffer_.atEnd && errBuffer_.atEnd && reaped_; }
    bool running() {
        reap();
        return !reaped_;
    }

    // Serves the streams and the child until everything finished or the instant passed.
    bool waitUntil(Clock::time_point until) {
        while (true) {
            // Reaping and the finished check come before the clock, so a child that is already
            // done counts as finished even when the deadline has passed.
            reap();
            if (finished()) return true;
            const auto now = Clock::now();
            if (now >= until) return false;
            // The added millisecond rounds up; without it the last fraction would become a timeout
            // of 0 and the loop would spin.
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            std::array<pollfd, 3> fds{};
            nfds_t count = 0;
            if (!outBuffer_.atEnd) fds[count++] = {out_.get(), POLLIN, 0};
            if (!errBuffer_.atEnd) fds[count++] = {err_.get(), POLLIN, 0};
            int timeoutMs = static_cast<int>(std::min<long long>(remaining, 1000));
            if (!reaped_) {
                if (pidfd_.get() >= 0) {
                    fds[count++] = {pidfd_.get(), POLLIN, 0};
                } else {
                    timeoutMs = std::min(timeoutMs, 5); // no pollable process handle: check often
                }
            }
            int ready = ::poll(fds.data(), count, timeoutMs);
            if (ready < 0 && errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Only the streams are served here. An event on the pidfd just ends the poll, and
            // reap() at the top of the loop collects the child.
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == out_.get()) drain(out_, outBuffer_);
                else if (fds[i].fd == err_.get()) drain(err_, errBuffer_);
            }
        }
    }

    void signal(int sig) {
        // Once the child is reaped the system may give its pid to another process, so no signal is
        // sent after that.
        if (!reaped_) ::kill(pid_, sig);
    }

    Output output() const {
        return Output{exitCode_, decodeUTF8Lossy(outBuffer_.data), decodeUTF8Lossy(errBuffer_.data),
                      outBuffer_.truncated, errBuffer_.truncated};
    }

    // A child that survives everything is reaped in the background so it never lingers as a zombie.
    void abandon() {
        reap();
        if (!reaped_) {
            pid_t pid = pid_;
            // The thread takes a copy of the pid because this object is gone when run() returns.
            // Setting reaped_ afterwards keeps reap() and signal() away from a child that now
            // belongs to the thread.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            reaped_ = true;
        }
    }

  private:
    void reap() {
        if (reaped_) return;
        int status = 0;
        // WNOHANG makes this return 0 at once while the child still runs, so the call fits in the
        // poll loop.
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            exitCode_ = terminationStatus(status);
            pidfd_.reset();
        } else if (r < 0 && errno == ECHILD) {
            reaped_ = true;
            pidfd_.reset();
        }
    }

    // Reads once per poll event, since the pipe is blocking and a second read could hang past the
    // deadline. Reading goes on after the cap is reached, or the child would stall on a full pipe.
    static void drain(FD& fd, DrainBuffer& buffer) {
        std::array<char, kReadChunk> chunk;
        ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) { // end of file; a read error counts as one
            buffer.atEnd = true;
            fd.reset();
            return;
        }
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
    }

    pid_t pid_;
    FD out_;
    FD err_;
    FD pidfd_;
    DrainBuffer outBuffer_;
    DrainBuffer errBuffer_;
    bool reaped_ = false;
    std::int32_t exitCode_ = 0;
};

} // namespace

Output cappedOutput(std::int32_t exitCode, std::string_view stdoutBytes, std::string_view stderrBytes,
                    std::int64_t maxOutputBytes) {
    DrainBuffer out, err;
    // A negative cap counts as 0: nothing is kept, and any output at all sets the flag.
    out.maxBytes = err.maxBytes = std::max<std::int64_t>(maxOutputBytes, 0);
    if (!stdoutBytes.empty()) out.append(stdoutBytes.data(), stdoutBytes.size());
    if (!stderrBytes.empty()) err.append(stderrBytes.data(), stderrBytes.size());
    return Output{exitCode, decodeUTF8Lossy(out.data), decodeUTF8Lossy(err.data), out.truncated, err.truncated};
}

// Both the prefix and a marker are needed, in upper case: CORVANE_API_TOKEN is held back,
// CORVANE_MODE is passed on.
bool isSecretEnvironmentName(std::string_view name) {
    if (!name.starts_with("CORVANE_")) return false;
    for (std::string_view marker : {"SIGNING_KEY", "PRIVATE_KEY", "SECRET", "TOKEN", "PASSWORD"})
        if (name.find(marker) != std::string_view::npos) return true;
    return false;
}

std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return "0.0";
    std::string text(buffer, end);
    // 2 prints as "2" and becomes "2.0", while "0.5" and "1e+30" stay as they are. The "n" in the
    // set leaves "nan" and "inf" alone.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Some lead bytes narrow the range of the second byte: 0xE0 and 0xF0 to shut out overlong
        // forms, 0xED to shut out surrogates, 0xF4 to stop at U+10FFFF. Bytes that cannot lead a
        // sequence keep length 0.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) length = 3;
        else if (c == 0xED) length = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) length = 3;
        else if (c == 0xF0) length = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) length = 4, hi = 0x8F;
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // Consume the longest valid prefix of the sequence; an incomplete one becomes one U+FFFD.
        std::size_t j = 1;
        while (j < length && i + j < n) {
            unsigned char next = s[i + j];
            unsigned char low = j == 1 ? lo : 0x80, high = j == 1 ? hi : 0xBF;
            if (next < low || next > high) break;
            ++j;
        }
        if (j == length) out.append(bytes.substr(i, length));
        else out += kReplacement;
        // Only the bytes that matched are skipped: E2 82 41 gives one U+FFFD and then "A". A
        // character cut in two by the output cap ends the same way.
        i += j;
    }
    return out;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments, std::int64_t maxOutputBytes,
           double timeout) {
    int error = 0;
    auto in = makePipe(error);
    // Each pipe is tried only if the one before it was made, so error holds the first failure; the
    // ones already made close themselves on return.
    auto out = in ? makePipe(error) : std::nullopt;
    auto err = out ? makePipe(error) : std::nullopt;
    if (!err) return SpawnFailed{std::string("Could not create pipes for '") + executable + "': " +
                                 std::strerror(error)};
    in->write.reset(); // the child reads end of file at once

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO);
    // Closes whatever else the parent has open without close-on-exec; the dup2 steps before it
    // have already put the three streams in place.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // Ignored signals stay ignored across exec, and so does a blocked mask. Without this reset and
    // the empty mask below, a child could inherit a state in which SIGTERM does nothing.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so env must stay alive and unchanged until the spawn has
    // returned.
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    const auto launchedAt = Clock::now();
    // The parent must drop its copies of the write ends, or the reads would never see end of file.
    in->read.reset();
    out->write.reset();
    err->write.reset();
    if (spawnError != 0)
        return SpawnFailed{std::string("Could not launch '") + executable + "': " + std::strerror(spawnError)};

    ChildWatch watch(pid, std::move(out->read), std::move(err->read), std::max<std::int64_t>(maxOutputBytes, 0));
    const auto deadline = launchedAt + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(timeout, 0.0)));
    if (watch.waitUntil(deadline)) return watch.output();

    // False when the child has ended and only its streams are still open; then no signal is sent,
    // but the grace period below still applies.
    if (watch.running()) {
        Log::warn("'" + executable + "' exceeded " + shortestDecimal(timeout) + "s timeout (pid " +
                    std::to_string(pid) + "); sending SIGTERM",
                  "process");
        watch.signal(SIGTERM);
    }
    if (!watch.waitUntil(Clock::now() + std::chrono::milliseconds(200)) && watch.running()) {
        Log::error("'" + executable + "' (pid " + std::to_string(pid) +
                    ") ignored SIGTERM after 0.2s; escalating to SIGKILL",
                   "process");
        watch.signal(SIGKILL);
        // Gives the killed child a moment to be reaped here, so that abandon() rarely needs its
        // thread.
        watch.waitUntil(Clock::now() + std::chrono::milliseconds(500));
    }
    watch.abandon();
    return TimedOut{};
}

} // namespace corvane::BoundedProcessRunner
