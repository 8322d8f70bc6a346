// Writing frames to an output that fills up: whole lines only, and no sender waits without bound.

#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Server/SerializedStdioTransport.hpp"

#include "ServingTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A pipe whose buffer holds one page, so that any frame of a few kilobytes fills it.
struct SmallPipe {
    int read = -1, write = -1;
    SmallPipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = fds[0];
        write = fds[1];
        EXPECT_GT(::fcntl(write, F_SETPIPE_SZ, 4096), 0);
    }
    ~SmallPipe() {
        closeWrite();
        ::close(read);
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    void setNonBlocking() { ASSERT_EQ(::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK), 0); }
    void fill() {
        int flags = ::fcntl(write, F_GETFL);
        ::fcntl(write, F_SETFL, flags | O_NONBLOCK);
        std::string filler(4096, 'f');
        while (::write(write, filler.data(), filler.size()) > 0) {
        }
        ::fcntl(write, F_SETFL, flags);
    }
    std::string readAvailable() {
        int flags = ::fcntl(read, F_GETFL);
        ::fcntl(read, F_SETFL, flags | O_NONBLOCK);
        std::string out;
        char buffer[65536];
        for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        ::fcntl(read, F_SETFL, flags);
        return out;
    }
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "output ends inside a line";
    return lines;
}

TEST(StdioOutputStall, NonBlockingOutputWithSlowReaderGetsOnlyWholeLines) {
    SmallPipe output;
    output.setNonBlocking();
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write, .writeDeadline = 10});
    std::string received;
    std::thread reader([&] {
        char buffer[512]; // small reads keep the pipe full, so writes keep meeting EAGAIN
        for (ssize_t n; (n = ::read(output.read, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
    });
    constexpr int senders = 4, framesEach = 6;
    std::vector<std::string> sent;
    for (int s = 0; s < senders; ++s)
        for (int f = 0; f < framesEach; ++f)
            sent.push_back("{\"frame\":" + std::to_string(s * framesEach + f) + ",\"pad\":\"" +
                           std::string(static_cast<size_t>(5000 + 3000 * f), static_cast<char>('a' + s)) +
                           "\"}");
    std::vector<std::future<int>> failures;
    for (int s = 0; s < senders; ++s)
        failures.push_back(std::async(std::launch::async, [&, s] {
            int failed = 0;
            for (int f = 0; f < framesEach; ++f)
                failed += transport.send(sent[static_cast<size_t>(s * framesEach + f)]) ? 0 : 1;
            return failed;
        }));
    for (auto& failed : failures)
        EXPECT_EQ(failed.get(), 0);
    output.closeWrite();
    reader.join();
    auto lines = splitLines(received);
    std::ranges::sort(lines);
    std::ranges::sort(sent);
    EXPECT_EQ(lines, sent);
}

TEST(StdioOutputStall, ReaderStoppingMidFrameCutsItAndNothingFollowsOnItsLine) {
    SmallPipe output; // blocking, as a client's pipe usually is; nobody reads it
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write, .writeDeadline = 0.2});
    std::string frame = "{\"pad\":\"" + std::string(20000, 'x') + "\"}";
    auto sending = std::async(std::launch::async, [&] { return transport.send(frame); });
    if (sending.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "a frame stuck mid-write held its sender past the deadline";
        while (sending.wait_for(10ms) != std::future_status::ready)
            output.readAvailable(); // let the stuck write finish so that the test can end
        return;
    }
    auto cut = sending.get();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, TransportError::Kind::frameCut);
    EXPECT_EQ(cut.error().bytes, static_cast<std::int64_t>(frame.size() + 1));
    EXPECT_GT(cut.error().written, 0);
    EXPECT_LT(cut.error().written, cut.error().bytes);

    // The reader comes back: later frames are refused at once instead of continuing the cut line.
    auto onTheWire = output.readAvailable();
    EXPECT_EQ(onTheWire, frame.substr(0, static_cast<size_t>(cut.error().written)));
    auto later = transport.send("{\"id\":2}");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, TransportError::Kind::writesStopped);
    EXPECT_EQ(output.readAvailable(), "");
}

TEST(StdioOutputStall, SendersQueuedBehindAStallAreRefusedWithinOneDeadline) {
    SmallPipe output;
    output.fill();
    constexpr double deadline = 0.3;
    constexpr int senders = 8;
    SerializedStdioTransport transport({.inputFD = -1, .outputFD = output.write, .writeDeadline = deadline});
    auto started = std::chrono::steady_clock::now();
    std::vector<std::future<std::expected<void, TransportError>>> sends;
    for (int i = 0; i < senders; ++i)
        sends.push_back(std::async(std::launch::async,
                                   [&, i] { return transport.send("{\"id\":" + std::to_string(i) + "}"); }));
    for (auto& send : sends) {
        auto outcome = send.get();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, TransportError::Kind::outputStalled);
    }
    // One after another, each with a fresh deadline, they would take senders x deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::duration<double>(deadline * senders / 2));
    auto onTheWire = output.readAvailable();
    EXPECT_EQ(onTheWire.find_first_not_of('f'), std::string::npos) << "part of a refused frame was written";

    // A stall is not a verdict: once the reader drains, the next frame goes out whole.
    ASSERT_TRUE(transport.send("{\"id\":9}"));
    EXPECT_EQ(output.readAvailable(), "{\"id\":9}\n");
}

// A client that stops reading: once standard output has taken nothing for the write deadline, serving
// ends with one log line, and a request that comes after it is never handled, so nothing is done for
// a client that cannot learn of it. When the client reads again it finds whole lines and then the end.
TEST(StdioOutputStall, AStalledReaderEndsServingClearlyAndNoWorkStartsAfter) {
    servertest::LogCapture logs;
    SmallPipe output;
    output.fill(); // the client has stopped reading
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    auto transport = std::make_shared<SerializedStdioTransport>(
        SerializedStdioTransport::Options{.inputFD = input[0], .outputFD = output.write, .writeDeadline = 0.2});
    mcp::MCPServer server({"corvane", "3.18.0"}, nlohmann::json::object());
    std::atomic<int> writes{0};
    server.setRequestHandler(
        "write",
        [&](const nlohmann::json&, mcp::RequestCancellation&) -> mcp::MCPServer::Result {
            ++writes;
            return nlohmann::json::object();
        },
        true);
    auto serving = std::async(std::launch::async, [&] { return server.serve(transport, 1s); });
    auto send = [&](const std::string& line) { ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size())); };

    send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"); // its answer meets the stalled output
    auto waited = std::chrono::steady_clock::now();
    while (logs.count("Standard output stopped taking frames") == 0 && std::chrono::steady_clock::now() - waited < 10s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(logs.count("Standard output stopped taking frames"), 1u);
    send(R"({"jsonrpc":"2.0","id":2,"method":"write"})" "\n");
    ::close(input[1]);
    ASSERT_EQ(serving.wait_for(10s), std::future_status::ready) << "a stalled server went on serving";
    auto served = serving.get();
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().kind, TransportError::Kind::outputStalled);
    EXPECT_TRUE(server.workers()->waitIdle(WorkerPool::Clock::now() + 10s));
    EXPECT_EQ(writes.load(), 0) << "a request was handled after the output had stopped";
    EXPECT_EQ(output.readAvailable().find_first_not_of('f'), std::string::npos) << "a frame was written after the stall";
}

} // namespace
} // namespace corvane
