#include "Corvane/Server/SerializedStdioTransport.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/TimerService.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::string formatSecondsWithFraction(double seconds) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string TransportError::description() const {
    auto posixText = [this] {
        return std::string("POSIX error ") + std::to_string(code) + ": " + std::strerror(code);
    };
    switch (kind) {
    case Kind::outputStalled:
        return "stdout did not accept a " + std::to_string(bytes) + "-byte frame within " +
               formatSecondsWithFraction(seconds) +
               "s: the reader has stopped draining. No part of the frame was written.";
    case Kind::frameCut:
        return (code == 0 ? "stdout took " + std::to_string(written) + " bytes of a " +
                                std::to_string(bytes) + "-byte frame and then nothing for " +
                                formatSecondsWithFraction(seconds) + "s: the reader has stopped draining."
                          : "writing a " + std::to_string(bytes) + "-byte frame failed after " +
                                std::to_string(written) + " bytes with " + posixText() + ".") +
               " The frame is cut; no further frame is written, so that none continues its line.";
    case Kind::writesStopped:
        return "stdout takes no more frames: an earlier frame was cut mid-line and the next one would "
               "continue that line.";
    case Kind::posix:
        break;
    }
    return posixText();
}

// The stream of received frames plus the run flag, shared by the transport and its reader thread.
struct SerializedStdioTransport::Stream {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<InboundFrame> frames;
    bool ended = false;
    std::optional<TransportError> error;
    bool running = false;

    void yield(InboundFrame frame) {
        {
            std::lock_guard guard(mutex);
            if (ended)
                return;
            frames.push_back(std::move(frame));
        }
        available.notify_one();
    }
    void finish(std::optional<TransportError> failure = std::nullopt) {
        {
            std::lock_guard guard(mutex);
            if (ended)
                return;
            ended = true;
            error = std::move(failure);
        }
        available.notify_all();
    }
    bool isRunning() {
        std::lock_guard guard(mutex);
        return running;
    }
};

namespace {

bool isBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Hands on one line without its line ending. A CR before the line feed is part of the ending (CRLF
// clients), and a line of nothing but blanks carries no message, so neither draws an answer.
void deliverLine(SerializedStdioTransport::Stream& stream, std::string& line, std::size_t maxLineBytes,
                 const std::function<std::string(std::string)>& filter) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLineBytes)
        stream.yield({{}, true});
    else if (!isBlankLine(line))
        stream.yield({filter ? filter(std::move(line)) : std::move(line), false});
    line = std::string();
}

void readLoop(int fd, std::shared_ptr<SerializedStdioTransport::Stream> stream, std::size_t maxLineBytes,
              std::function<std::string(std::string)> filter) {
    pthread_setname_np(pthread_self(), "corvane.stdio.r");
    std::vector<char> buffer(SerializedStdioTransport::readChunkSize, 0);
    std::string pending;
    bool discarding = false; // inside an over-long line, dropping bytes up to its newline
    if (!stream->isRunning()) {
        stream->finish();
        return;
    }
    for (;;) {
        auto count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            std::string_view chunk(buffer.data(), static_cast<size_t>(count));
            while (!chunk.empty()) {
                auto newline = chunk.find('\n');
                if (discarding) {
                    if (newline == std::string_view::npos)
                        break;
                    discarding = false;
                    chunk.remove_prefix(newline + 1);
                    continue;
                }
                if (newline == std::string_view::npos) {
                    pending.append(chunk);
                    // One byte beyond the cap may still be the CR of a CRLF ending.
                    if (pending.size() > maxLineBytes + 1) {
                        pending.clear();
                        pending.shrink_to_fit();
                        discarding = true;
                        stream->yield({{}, true});
                    }
                    break;
                }
                pending.append(chunk.substr(0, newline));
                chunk.remove_prefix(newline + 1);
                deliverLine(*stream, pending, maxLineBytes, filter);
            }
        } else if (count == 0) {
            // A last request without its line feed is still a request.
            if (!discarding && !pending.empty())
                deliverLine(*stream, pending, maxLineBytes, filter);
            stream->finish();
            return;
        } else if (errno != EINTR) {
            stream->finish(TransportError{TransportError::Kind::posix, 0, 0, errno});
            return;
        }
        if (!stream->isRunning()) {
            stream->finish();
            return;
        }
    }
}

using Clock = std::chrono::steady_clock;

std::expected<void, TransportError> posixError(int code) {
    return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, code});
}

Clock::duration windowOf(double seconds) {
    // NaN and negative deadlines count as none; a century stands in for any longer one.
    double bounded = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, 3.2e9);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

enum class Readiness { writable, timedOut };

// Waits until the descriptor takes bytes or the deadline passes; the error is a POSIX code.
std::expected<Readiness, int> awaitWritable(int fd, Clock::time_point deadline) {
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd record{fd, POLLOUT, 0};
        int ready = ::poll(&record, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (ready == 0)
            continue; // the loop condition decides whether the deadline has passed
        if (record.revents & POLLNVAL)
            return std::unexpected(EBADF);
        if (record.revents & POLLHUP)
            return std::unexpected(EPIPE);
        if (record.revents & POLLERR) {
            // Linux reports a pipe whose reader has gone as POLLERR alone: that is a broken pipe.
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                return std::unexpected(EPIPE);
            return std::unexpected(EIO);
        }
        if (record.revents & POLLOUT)
            return Readiness::writable;
        return std::unexpected(EIO);
    }
    return Readiness::timedOut;
}

// What the serial writer knows of standard output across frames (touched by the writer thread only).
struct OutputState {
    Clock::time_point lastProgress{};
    bool stopped = false; // a frame was cut: anything written now would continue its line
};

std::expected<void, TransportError> writeFrame(int fd, const std::string& frame, Clock::time_point queuedAt,
                                               double seconds,
                                               const std::function<void(std::int64_t, double)>& report,
                                               OutputState& output) {
    auto size = static_cast<std::int64_t>(frame.size());
    if (output.stopped)
        return std::unexpected(TransportError{TransportError::Kind::writesStopped, size, seconds, 0});
    if (fd < 0)
        return posixError(EBADF);
    // Output is stalled once it has taken nothing for the whole window, counted from when this frame was
    // queued or the output last took bytes. So a frame queued behind a stall is refused within the window
    // of its own send, while frames behind a big but moving one wait their turn.
    auto window = windowOf(seconds);
    auto deadline = [&] { return std::max(queuedAt, output.lastProgress) + window; };
    auto stalled = TransportError{TransportError::Kind::outputStalled, size, seconds, 0};
    auto ready = awaitWritable(fd, deadline());
    if (!ready)
        return posixError(ready.error());
    if (*ready == Readiness::timedOut)
        return std::unexpected(stalled);

    // The watchdog only matters for a frame the output does not take at once. Most frames go in one write,
    // so it is armed only once a first write left part of the frame: the timer never delays an answer.
    std::optional<TimerService::ID> watchdog;
    auto armWatchdog = [&] {
        if (watchdog)
            return;
        watchdog = TimerService::shared().schedule(Clock::now() + window, [report, size, seconds] {
            if (report)
                report(size, seconds);
        });
    };
    int flags = ::fcntl(fd, F_GETFL);
    bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
    std::optional<TransportError> failure;
    std::string_view rest(frame);
    bool writable = true;
    for (bool firstPass = true; !rest.empty(); firstPass = false) {
        if (!firstPass)
            armWatchdog();
        if (!writable) {
            auto again = awaitWritable(fd, deadline());
            if (!again) {
                failure = TransportError{TransportError::Kind::posix, 0, 0, again.error()};
                break;
            }
            if (*again == Readiness::timedOut) {
                failure = stalled;
                break;
            }
        }
        // A blocking descriptor that polled writable is written no more than it takes without blocking:
        // the wait stays under the deadline's control.
        auto chunk = nonBlocking ? rest.size() : SerializedStdioTransport::blockingWriteSize(fd, rest.size());
        auto written = ::write(fd, rest.data(), chunk);
        if (written > 0) {
            rest.remove_prefix(static_cast<size_t>(written));
            output.lastProgress = Clock::now();
            writable = nonBlocking;
        } else if (written == 0) {
            failure = TransportError{TransportError::Kind::posix, 0, 0, EIO};
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            writable = false; // a full non-blocking output: wait for room, then finish the frame
        } else if (errno != EINTR) {
            failure = TransportError{TransportError::Kind::posix, 0, 0, errno};
            break;
        }
    }
    if (watchdog)
        TimerService::shared().cancel(*watchdog);
    if (!failure)
        return {};
    auto written = size - static_cast<std::int64_t>(rest.size());
    if (written == 0)
        return std::unexpected(*failure);
    output.stopped = true;
    TransportError cut{TransportError::Kind::frameCut, size, seconds, failure->code, written};
    Log::error(cut.description(), Log::Subsystem::server);
    return std::unexpected(cut);
}

} // namespace

// The serial write queue, first in, first out. Each sender waits for its own frame's outcome anyway, so
// the sender writes its frame itself once the frames queued before it are done: no hand-over to another
// thread (which costs a wake-up on every answer, the first one included).
struct SerializedStdioTransport::Writer {
    std::mutex mutex;
    std::condition_variable turnChanged;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;

    OutputState output; // touched only by the sender whose turn it is

    template <class Write>
    auto inTurn(Write&& write) {
        std::unique_lock lock(mutex);
        auto ticket = nextTicket++;
        turnChanged.wait(lock, [&] { return serving == ticket; });
        lock.unlock();
        struct NextTurn {
            Writer& writer;
            ~NextTurn() {
                {
                    std::lock_guard guard(writer.mutex);
                    ++writer.serving;
                }
                writer.turnChanged.notify_all();
            }
        } next{*this};
        return write();
    }
};

SerializedStdioTransport::SerializedStdioTransport() : SerializedStdioTransport(Options{}) {}

SerializedStdioTransport::SerializedStdioTransport(Options options)
    : options_(std::move(options)), stream_(std::make_shared<Stream>()), writer_(std::make_shared<Writer>()) {
    if (!options_.reportMidFrameStall)
        options_.reportMidFrameStall = &SerializedStdioTransport::writeMidFrameStallLine;
}

SerializedStdioTransport::~SerializedStdioTransport() { disconnect(); }

void SerializedStdioTransport::connect() {
    {
        std::lock_guard guard(stream_->mutex);
        if (stream_->running)
            return;
        stream_->running = true;
    }
    // Detached: a reader blocked in read() must not hold up the end of serving.
    std::thread(readLoop, options_.inputFD, stream_, options_.maxLineBytes, options_.frameFilter).detach();
}

void SerializedStdioTransport::disconnect() {
    {
        std::lock_guard guard(stream_->mutex);
        stream_->running = false;
    }
    stream_->finish();
}

std::optional<InboundFrame> SerializedStdioTransport::receive() {
    std::unique_lock lock(stream_->mutex);
    stream_->available.wait(lock, [this] { return !stream_->frames.empty() || stream_->ended; });
    if (stream_->frames.empty())
        return std::nullopt;
    auto frame = std::move(stream_->frames.front());
    stream_->frames.pop_front();
    return frame;
}

std::optional<TransportError> SerializedStdioTransport::streamError() const {
    std::lock_guard guard(stream_->mutex);
    return stream_->error;
}

std::size_t SerializedStdioTransport::blockingWriteSize(int fd, std::size_t bytes) {
    if (bytes <= PIPE_BUF)
        return bytes;
#ifdef F_GETPIPE_SZ
    // A pipe that holds nothing has all of its capacity free: a large answer goes in one write instead
    // of one poll and one write per PIPE_BUF (which cost a client a wake-up each).
    int queued = -1;
    int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    if (capacity > 0 && ::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0)
        return std::min(bytes, static_cast<std::size_t>(capacity));
#endif
    return PIPE_BUF;
}

std::expected<void, TransportError> SerializedStdioTransport::send(std::string frame) {
    frame.push_back('\n');
    auto queuedAt = Clock::now();
    auto writer = writer_;
    auto fd = options_.outputFD;
    auto seconds = options_.writeDeadline;
    auto report = options_.reportMidFrameStall;
    return writer->inTurn([&] { return writeFrame(fd, frame, queuedAt, seconds, report, writer->output); });
}

void SerializedStdioTransport::writeMidFrameStallLine(std::int64_t bytes, double seconds) {
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", seconds);
    std::string line = "[stdio] a " + std::to_string(bytes) + "-byte frame has been writing for more than " +
                       number + "s; the reader is stalling mid-frame\n";
    auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

} // namespace corvane
