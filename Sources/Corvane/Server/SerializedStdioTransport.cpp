#include "Corvane/Server/SerializedStdioTransport.hpp"

#include "Corvane/Core/TimerService.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/stat.h>
#include <pthread.h>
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
    if (kind == Kind::outputStalled)
        return "stdout did not accept a " + std::to_string(bytes) + "-byte frame within " +
               formatSecondsWithFraction(seconds) +
               "s: the reader has stopped draining. No part of the frame was written.";
    return std::string("POSIX error ") + std::to_string(code) + ": " + std::strerror(code);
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
                    if (pending.size() > maxLineBytes) {
                        pending.clear();
                        pending.shrink_to_fit();
                        discarding = true;
                        stream->yield({{}, true});
                    }
                    break;
                }
                pending.append(chunk.substr(0, newline));
                chunk.remove_prefix(newline + 1);
                if (pending.size() > maxLineBytes) {
                    stream->yield({{}, true});
                } else if (!pending.empty()) {
                    stream->yield({filter ? filter(std::move(pending)) : std::move(pending), false});
                }
                pending = std::string();
            }
        } else if (count == 0) {
            stream->finish(); // a partial last line is dropped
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

std::expected<void, TransportError> posixError(int code) {
    return std::unexpected(TransportError{TransportError::Kind::posix, 0, 0, code});
}

std::expected<void, TransportError> writeFrame(int fd, const std::string& frame, double seconds,
                                               const std::function<void(std::int64_t, double)>& report) {
    if (fd < 0)
        return posixError(EBADF);
    using Clock = std::chrono::steady_clock;
    double bounded = std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
    bool writable = false;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
        pollfd record{fd, POLLOUT, 0};
        int ready = ::poll(&record, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return posixError(errno);
        }
        if (ready == 0)
            continue; // the loop condition decides whether the deadline has passed
        if (record.revents & POLLNVAL)
            return posixError(EBADF);
        if (record.revents & POLLHUP)
            return posixError(EPIPE);
        if (record.revents & POLLERR) {
            // Linux reports a pipe whose reader has gone as POLLERR alone: that is a broken pipe.
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                return posixError(EPIPE);
            return posixError(EIO);
        }
        if (record.revents & POLLOUT) {
            writable = true;
            break;
        }
        return posixError(EIO);
    }
    if (!writable)
        return std::unexpected(TransportError{TransportError::Kind::outputStalled,
                                              static_cast<std::int64_t>(frame.size()), seconds, 0});
    auto size = static_cast<std::int64_t>(frame.size());
    auto watchdog = TimerService::shared().schedule(
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded)),
        [report, size, seconds] {
            if (report)
                report(size, seconds);
        });
    std::expected<void, TransportError> outcome;
    std::string_view rest(frame);
    while (!rest.empty()) {
        auto written = ::write(fd, rest.data(), rest.size());
        if (written > 0) {
            rest.remove_prefix(static_cast<size_t>(written));
        } else if (written == 0) {
            outcome = posixError(EIO);
            break;
        } else if (errno != EINTR) {
            outcome = posixError(errno);
            break;
        }
    }
    TimerService::shared().cancel(watchdog);
    return outcome;
}

} // namespace

// The serial write queue: one thread, first in, first out.
struct SerializedStdioTransport::Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> items;
    bool stopping = false;
    std::thread thread;

    Writer() {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "corvane.stdio.w");
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [this] { return stopping || !items.empty(); });
                if (items.empty())
                    return;
                auto item = std::move(items.front());
                items.pop_front();
                lock.unlock();
                item();
                lock.lock();
            }
        });
    }
    ~Writer() {
        {
            std::lock_guard guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    void enqueue(std::function<void()> item) {
        {
            std::lock_guard guard(mutex);
            items.push_back(std::move(item));
        }
        wake.notify_one();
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

std::expected<void, TransportError> SerializedStdioTransport::send(std::string frame) {
    frame.push_back('\n');
    auto promise = std::make_shared<std::promise<std::expected<void, TransportError>>>();
    auto future = promise->get_future();
    auto fd = options_.outputFD;
    auto seconds = options_.writeDeadline;
    auto report = options_.reportMidFrameStall;
    writer_->enqueue([promise, fd, frame = std::move(frame), seconds, report] {
        promise->set_value(writeFrame(fd, frame, seconds, report));
    });
    return future.get();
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
