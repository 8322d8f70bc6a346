// Times the built server from outside, as a client sees it: process start to the initialize answer,
// tools/list round trips, and the per-call overhead of a refused tools/call.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Server {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string pending;

    explicit Server(const char* argument = nullptr) {
        int inPipe[2], outPipe[2];
        if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(inPipe[0], 0);
            ::dup2(outPipe[1], 1);
            ::setenv("LOG_LEVEL", "error", 1);
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
                ::close(fd);
            ::dup2(::open("/dev/null", O_WRONLY), 2);
            ::execl(CORVANE_EXECUTABLE, CORVANE_EXECUTABLE, argument, nullptr);
            ::_exit(127);
        }
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        in = inPipe[1];
        out = outPipe[0];
    }
    ~Server() {
        ::close(in);
        ::close(out);
        int status;
        ::waitpid(pid, &status, 0);
    }
    void send(const std::string& line) {
        std::string framed = line + "\n";
        if (::write(in, framed.data(), framed.size()) != static_cast<ssize_t>(framed.size()))
            std::abort();
    }
    std::string receive() {
        for (;;) {
            auto newline = pending.find('\n');
            if (newline != std::string::npos) {
                auto line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return line;
            }
            char buffer[65536];
            auto n = ::read(out, buffer, sizeof buffer);
            if (n <= 0)
                std::abort();
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
};

const std::string initialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

void report(const char* what, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros)
        sum += m;
    std::printf("%-44s n=%-4zu mean %9.1f us  median %9.1f us  p95 %9.1f us\n", what, micros.size(),
                sum / micros.size(), micros[micros.size() / 2], micros[micros.size() * 95 / 100]);
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<double> startup;
    for (int i = 0; i < 30; ++i) {
        auto start = Clock::now();
        Server server;
        server.send(initialize);
        server.receive();
        startup.push_back(since(start));
    }
    report("process start to initialize answer", startup);

    // The same in the protocol-test mode, which starts no channels: the server's own floor.
    std::vector<double> bare;
    for (int i = 0; i < 30; ++i) {
        auto start = Clock::now();
        Server server("--orvo-protocol-test");
        server.send(initialize);
        server.receive();
        bare.push_back(since(start));
    }
    report("  (protocol-test mode, no channel start)", bare);

    Server server;
    server.send(initialize);
    server.receive();
    server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    std::vector<double> list;
    for (int i = 1; i <= 300; ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/list"})");
        server.receive();
        list.push_back(since(start));
    }
    report("tools/list round trip", list);

    std::vector<double> refused;
    for (int i = 1; i <= 500; ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(1000 + i) +
                    R"(,"method":"tools/call","params":{"name":"logic_transport","arguments":{"command":"set_tempo","params":{"bpm":120}}}})");
        auto reply = nlohmann::json::parse(server.receive());
        if (reply["result"]["isError"] != true)
            std::abort();
        refused.push_back(since(start));
    }
    report("refused tools/call round trip", refused);

    std::vector<double> ping;
    for (int i = 1; i <= 500; ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(5000 + i) + R"(,"method":"ping"})");
        server.receive();
        ping.push_back(since(start));
    }
    report("ping round trip (transport floor)", ping);
    return 0;
}
