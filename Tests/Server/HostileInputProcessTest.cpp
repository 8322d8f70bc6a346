// The built Corvane binary fed the lines a hostile or sloppy client sends, over real pipes.

#include "Corvane/Server/SerializedStdioTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Corvane with its standard streams on pipes; input is written from a thread of its own so that a
// large request never waits on our reading of the answers.
class Server {
  public:
    Server() {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
                ::close(fd);
            ::setenv("LOG_LEVEL", "error", 1);
            const std::string path = std::string(CORVANE_BINARY_DIR) + "/Corvane";
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
    }
    ~Server() {
        if (writer_.joinable())
            writer_.join();
        for (int fd : {input_, output_, errors_})
            if (fd >= 0)
                ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Writes all of `bytes` and then closes standard input.
    void sendAndClose(std::string bytes) {
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            std::string_view rest(bytes);
            while (!rest.empty()) {
                auto n = ::write(input_, rest.data(), rest.size());
                if (n <= 0)
                    break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
            ::close(input_);
            input_ = -1;
        });
    }
    // Reads standard output and error until the process ends; answers its exit status.
    std::optional<int> finish(std::chrono::seconds bound = 60s) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        std::string* texts[] = {&stdoutText, &stderrText};
        int fds[] = {output_, errors_};
        bool open[] = {true, true};
        while ((open[0] || open[1]) && std::chrono::steady_clock::now() < deadline) {
            pollfd records[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            ::poll(records, 2, 50);
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || !(records[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[65536];
                auto n = ::read(fds[i], buffer, sizeof buffer);
                if (n <= 0)
                    open[i] = false;
                else
                    texts[i]->append(buffer, static_cast<size_t>(n));
            }
        }
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            struct rusage usage {};
            if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                pid_ = -1;
                peakKilobytes = usage.ru_maxrss;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (auto end = stdoutText.find('\n'); end != std::string::npos; end = stdoutText.find('\n', start)) {
            out.push_back(stdoutText.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, stdoutText.size()) << "standard output ends inside a line";
        return out;
    }

    std::string stdoutText, stderrText;
    long peakKilobytes = 0; // the ended process's peak resident memory

  private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1;
    std::thread writer_;
};

std::string ping(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
}

TEST(HostileInputProcess, DeepNestingIsAnsweredAndServingGoesOn) {
    std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"logic_transport",)"
                       R"("arguments":{"command":"play","params":{"x":)" +
                       std::string(300000, '[') + std::string(300000, ']') + "}}}}";
    Server server;
    server.sendAndClose(deep + "\n" + ping("2") + "\n");
    EXPECT_EQ(server.finish(), 0) << server.stderrText;
    auto lines = server.lines();
    ASSERT_EQ(lines.size(), 2u) << server.stderrText;
    auto refused = json::parse(lines[0]);
    EXPECT_EQ(refused["id"], 1);
    EXPECT_EQ(refused["error"]["code"], -32600);
    EXPECT_EQ(lines[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

TEST(HostileInputProcess, LineEndingsBlankLinesAndBigIdsOverTheWire) {
    Server server;
    server.sendAndClose("\r\n \n\t\r\n" + ping("100000000000000000000") + "\r\n" + ping("1.0") + "\n\n" +
                        ping("-100000000000000000001") + "\r\n   \r\n" + ping("\"last\""));
    EXPECT_EQ(server.finish(), 0) << server.stderrText;
    EXPECT_EQ(server.lines(), (std::vector<std::string>{
                                  R"({"id":100000000000000000000,"jsonrpc":"2.0","result":{}})",
                                  R"({"id":1.0,"jsonrpc":"2.0","result":{}})",
                                  R"({"id":-100000000000000000001,"jsonrpc":"2.0","result":{}})",
                                  R"({"id":"last","jsonrpc":"2.0","result":{}})",
                              }));
}

// The line is parsed once, with the nesting bound, and never built as a document: sixteen million
// brackets cost the server memory in proportion to the line, not to a tree of that depth (which took
// over a gigabyte).
TEST(HostileInputProcess, ALineOfSixteenMillionBracketsIsAnsweredInBoundedMemory) {
    Server server;
    server.sendAndClose(std::string(16'000'000, '[') + "\n" + ping("2") + "\n");
    EXPECT_EQ(server.finish(), 0) << server.stderrText;
    auto lines = server.lines();
    ASSERT_EQ(lines.size(), 2u) << server.stderrText;
    EXPECT_EQ(json::parse(lines[0])["error"]["code"], -32700);
    EXPECT_EQ(lines[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
    RecordProperty("peak_rss_kb", std::to_string(server.peakKilobytes));
    std::cout << "[ peak RSS ] " << server.peakKilobytes / 1024 << " MiB for a 16 MB line of brackets\n";
    EXPECT_GT(server.peakKilobytes, 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine (256 MiB) and adds shadow memory: the same
    // bounded parse peaks near 0.9 GiB there, while sixteen million nested arrays need gigabytes.
    constexpr long kPeakCapKiB = 1536L * 1024;
#else
    constexpr long kPeakCapKiB = 400L * 1024;
#endif
    EXPECT_LT(server.peakKilobytes, kPeakCapKiB) << "peak resident memory in KiB";
}

// Answers a client can match: a byte order mark before the message, and a string holding half a
// surrogate pair (as JavaScript writes a string cut inside an emoji), each answered with its id.
TEST(HostileInputProcess, ByteOrderMarkAndLoneSurrogatesAreAnsweredWithTheirIds) {
    Server server;
    server.sendAndClose("\xEF\xBB\xBF" R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)"
                        R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":)"
                        R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"\ud83c","version":"1"}}})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":"\udf89","method":"ping"})"
                        "\n" +
                        ping("4") + "\n");
    EXPECT_EQ(server.finish(), 0) << server.stderrText;
    auto lines = server.lines();
    ASSERT_EQ(lines.size(), 4u) << server.stderrText;
    EXPECT_EQ(json::parse(lines[0])["id"], 1);
    EXPECT_EQ(json::parse(lines[0])["result"]["serverInfo"]["name"], "corvane");
    EXPECT_EQ(json::parse(lines[1])["id"], 2);
    EXPECT_TRUE(json::parse(lines[1]).contains("result")) << lines[1];
    EXPECT_EQ(lines[2], R"({"id":"\udf89","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(lines[3], R"({"id":4,"jsonrpc":"2.0","result":{}})");
}

// A ping padded with an unknown member to exactly `bytes`.
std::string pingOfSize(const std::string& id, std::size_t bytes) {
    std::string head = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping","pad":")";
    std::string tail = "\"}";
    return head + std::string(bytes - head.size() - tail.size(), 'p') + tail;
}

TEST(HostileInputProcess, ALineOfExactlyTheCapIsTakenOneByteMoreIsRefused) {
    constexpr auto cap = corvane::SerializedStdioTransport::defaultMaxLineBytes;
    Server server;
    server.sendAndClose(pingOfSize("1", cap) + "\n" + pingOfSize("2", cap + 1) + "\n" + pingOfSize("3", cap) +
                        "\r\n" + ping("4"));
    EXPECT_EQ(server.finish(), 0) << server.stderrText;
    auto lines = server.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(json::parse(lines[1])["error"]["code"], -32700);
    EXPECT_EQ(json::parse(lines[1])["error"]["message"],
              "Parse error: the message is longer than the 16 MiB line limit");
    EXPECT_EQ(lines[2], R"({"id":3,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(lines[3], R"({"id":4,"jsonrpc":"2.0","result":{}})");
}

} // namespace
