#include "Corvane/Server/SerializedStdioTransport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    void put(std::string_view bytes) { ASSERT_EQ(::write(write, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

std::vector<InboundFrame> drain(SerializedStdioTransport& transport) {
    std::vector<InboundFrame> frames;
    while (auto frame = transport.receive())
        frames.push_back(*frame);
    return frames;
}

TEST(StdioFraming, SplitsJoinsAndSkipsAsLinesDictate) {
    struct Case {
        std::vector<std::string> writes;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {{"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},     // two in one write
        {{"{\"a\":", "1}", "\n"}, {"{\"a\":1}"}},                     // one over several writes
        {{"\n\n{\"a\":1}\n\n"}, {"{\"a\":1}"}},                       // blank lines
        {{"{\"a\":1}\r\n"}, {"{\"a\":1}"}},                           // CRLF ending stripped
        {{"{\"a\":1}\n{\"last\":2}"}, {"{\"a\":1}", "{\"last\":2}"}}, // unterminated last line kept
    };
    for (const auto& c : cases) {
        Pipe input;
        SerializedStdioTransport transport({.inputFD = input.read, .outputFD = -1});
        transport.connect();
        for (const auto& w : c.writes)
            input.put(w);
        input.closeWrite();
        auto frames = drain(transport);
        ASSERT_EQ(frames.size(), c.frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].bytes, c.frames[i]);
            EXPECT_FALSE(frames[i].oversized);
        }
        EXPECT_FALSE(transport.streamError());
    }
}

TEST(StdioFraming, OverlongLineIsMarkedAndReadingGoesOn) {
    Pipe input;
    SerializedStdioTransport transport({.inputFD = input.read, .outputFD = -1, .maxLineBytes = 100});
    transport.connect();
    std::thread writer([&] {
        input.put(std::string(250, 'x') + "\n{\"ok\":1}\n");
        input.put(std::string(80, 'y'));
        input.put(std::string(80, 'y') + "\n{\"ok\":2}\n");
        input.closeWrite();
    });
    auto frames = drain(transport);
    writer.join();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0].oversized);
    EXPECT_EQ(frames[1].bytes, "{\"ok\":1}");
    EXPECT_TRUE(frames[2].oversized);
    EXPECT_EQ(frames[3].bytes, "{\"ok\":2}");
}

TEST(StdioFraming, FilterSeesEveryNonEmptyLine) {
    Pipe input;
    SerializedStdioTransport transport(
        {.inputFD = input.read, .outputFD = -1, .frameFilter = [](std::string line) { return "<" + line + ">"; }});
    transport.connect();
    input.put("a\n\nb\n");
    input.closeWrite();
    auto frames = drain(transport);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, "<a>");
    EXPECT_EQ(frames[1].bytes, "<b>");
}

TEST(StdioFraming, DisconnectEndsTheStreamAtOnce) {
    Pipe input;
    // The detached reader may still be in read() when this test ends, as it may be on standard input
    // when serving ends: the descriptor it reads stays open, so no later file takes its number.
    const int readerInput = ::dup(input.read);
    ASSERT_GE(readerInput, 0);
    SerializedStdioTransport transport({.inputFD = readerInput, .outputFD = -1});
    transport.connect();
    transport.disconnect();
    EXPECT_FALSE(transport.receive());
    input.put("{\"late\":1}\n"); // a reader still in read() leaves after it; the line is dropped
}

TEST(StdioWriting, WritesFrameAndNewlineEvenAfterDisconnect) {
    Pipe output;
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write});
    transport.disconnect();
    ASSERT_TRUE(transport.send("{\"x\":1}"));
    char buffer[32] = {};
    auto n = ::read(output.read, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "{\"x\":1}\n");
}

TEST(StdioWriting, StalledOutputRefusesWholeFrame) {
    Pipe output;
    ::fcntl(output.write, F_SETFL, O_NONBLOCK);
    std::string filler(4096, 'f');
    while (::write(output.write, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(output.write, F_SETFL, 0);
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write, .writeDeadline = 0.02});
    auto sent = transport.send("{\"id\":1}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, TransportError::Kind::outputStalled);
    EXPECT_EQ(sent.error().bytes, 9);
    TransportError thirty{TransportError::Kind::outputStalled, 9, 30.0, 0};
    EXPECT_EQ(thirty.description(), "stdout did not accept a 9-byte frame within 30.0s: the reader has stopped "
                                    "draining. No part of the frame was written.");
}

TEST(StdioWriting, ClosedReaderGivesEPIPEAndBadDescriptorEBADF) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe output;
    output.closeRead();
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write});
    auto sent = transport.send("{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, EPIPE);
    SerializedStdioTransport closed({.inputFD = -1, .outputFD = -1});
    auto bad = closed.send("{}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EBADF);
}

// A blocking pipe is written only what it takes without blocking, so the wait stays under the deadline:
// all of a large frame that fits when the pipe holds nothing (one write, not one per PIPE_BUF), at most
// PIPE_BUF once it holds bytes, and PIPE_BUF on what is not a pipe.
TEST(StdioWriting, BlockingWritesTakeWhatThePipeHasFree) {
    Pipe output;
    const auto capacity = static_cast<std::size_t>(::fcntl(output.write, F_GETPIPE_SZ));
    ASSERT_GT(capacity, 4 * std::size_t{PIPE_BUF});
    struct Case {
        std::size_t queued, bytes, written;
    };
    const Case cases[] = {{0, 100, 100},
                          {0, PIPE_BUF + 1, PIPE_BUF + 1},
                          {0, capacity, capacity},
                          {0, 3 * capacity, capacity},
                          {1, 3 * PIPE_BUF, PIPE_BUF},
                          {1, 100, 100}};
    for (const auto& c : cases) {
        output.put(std::string(c.queued, 'q'));
        EXPECT_EQ(SerializedStdioTransport::blockingWriteSize(output.write, c.bytes), c.written)
            << c.queued << " queued, " << c.bytes << " to write";
        if (c.queued) {
            char buffer[16];
            ASSERT_EQ(::read(output.read, buffer, c.queued), static_cast<ssize_t>(c.queued));
        }
    }
    // What an empty pipe is said to take, it takes whole: a write that does not wait takes all of it.
    ::fcntl(output.write, F_SETFL, O_NONBLOCK);
    std::string frame(SerializedStdioTransport::blockingWriteSize(output.write, 3 * capacity), 'x');
    EXPECT_EQ(::write(output.write, frame.data(), frame.size()), static_cast<ssize_t>(capacity));

    int file = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(file, 0);
    EXPECT_EQ(SerializedStdioTransport::blockingWriteSize(file, 3 * PIPE_BUF), std::size_t{PIPE_BUF});
    ::close(file);
}

TEST(StdioWriting, FractionalSecondsText) {
    EXPECT_EQ(formatSecondsWithFraction(30), "30.0");
    EXPECT_EQ(formatSecondsWithFraction(0.5), "0.5");
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(StdioWriting, FrameStuckMidWriteIsReportedOnceAndStillCompletes) {
    Pipe output;
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, double>> reports;
    SerializedStdioTransport transport({.inputFD = -1,
                                        .outputFD = output.write,
                                        .writeDeadline = 0.3,
                                        .reportMidFrameStall = [&](std::int64_t bytes, double seconds) {
                                            std::lock_guard guard(mutex);
                                            reports.emplace_back(bytes, seconds);
                                        }});
    std::string frame(300000, 'x'); // larger than the pipe: the write waits for the reader
    auto sending = std::async(std::launch::async, [&] { return transport.send(frame); });
    // A slow reader that never pauses for anywhere near the deadline: the write outlasts the deadline,
    // is reported once, and still completes.
    std::string received;
    char buffer[1024];
    while (received.size() < frame.size() + 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        auto n = ::read(output.read, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        received.append(buffer, n);
    }
    EXPECT_TRUE(sending.get());
    EXPECT_EQ(received, frame + "\n");
    std::lock_guard guard(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 300001);
    EXPECT_EQ(reports[0].second, 0.3);
}

} // namespace
} // namespace corvane
