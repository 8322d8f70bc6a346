// Times the built server from outside, as a client sees it: process start to the initialize answer,
// tools/list round trips, and the per-call overhead of a refused tools/call.
//
//   corvane-bench [--rounds N]         the timings above; N caps the samples of each (a quick run)
//   corvane-bench --soak [--seconds N] [--rate R] [--server harness|corvane] [--sample S]
//       a bounded soak over standard input and output only: R requests a second (default 400) for N
//       seconds (default 120, at most 3600), mostly logic_edit calls that reach the simulated Logic
//       Pro, against `corvane-harness serve` (the full tool set; the default) or the shipped server.
//       Prints the server's resident memory every S seconds (default 10) and its growth after the
//       warm-up, so a record that fills over a long session shows as a rising line.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A wrong answer ends the run with status 1: the figures of a server that fails mean nothing.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "corvane-bench: %s\n", what.c_str());
    std::exit(1);
}

struct Server {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string pending;

    explicit Server(const char* argument = nullptr, const char* executable = CORVANE_EXECUTABLE,
                    const char* home = nullptr) {
        int inPipe[2], outPipe[2];
        if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(inPipe[0], 0);
            ::dup2(outPipe[1], 1);
            ::setenv("LOG_LEVEL", "error", 1);
            if (home)
                ::setenv("HOME", home, 1);
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
                ::close(fd);
            ::dup2(::open("/dev/null", O_WRONLY), 2);
            ::execl(executable, executable, argument, nullptr);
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
                fail("the server closed its output");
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

// The answer to request `id`, which must be a result.
nlohmann::json resultOf(const std::string& line, long id) {
    auto reply = nlohmann::json::parse(line, nullptr, false);
    if (!reply.is_object() || reply["id"] != id || !reply.contains("result"))
        fail("request " + std::to_string(id) + " was answered with " + line.substr(0, 200));
    return reply["result"];
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// --- Soak ------------------------------------------------------------------------------------

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct SoakOptions {
    double seconds = 120;
    double rate = 400;
    double sample = 10;
    bool harness = true;
};

// The request of sequence number n: mostly logic_edit through the Accessibility channel (undo, redo),
// every 50th a key-command edit through the key-event channel, every 10th a ping.
std::string soakRequest(long n) {
    const std::string id = std::to_string(n);
    if (n % 10 == 0)
        return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
    const char* command = n % 50 == 1 ? "copy" : n % 3 == 0 ? "redo" : "undo";
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"method":"tools/call","params":{"name":"logic_edit","arguments":{"command":")" + command +
           R"(","params":{}}}})";
}

int soak(const SoakOptions& options) {
#ifdef CORVANE_HARNESS
    const char* executable = options.harness ? CORVANE_HARNESS : CORVANE_EXECUTABLE;
#else
    if (options.harness) {
        std::fprintf(stderr, "corvane-bench: corvane-harness is not part of this build; use --server corvane\n");
        return 2;
    }
    const char* executable = CORVANE_EXECUTABLE;
#endif
    // A private home, so the soak neither reads nor leaves the user's approvals, traces or logs.
    std::string homeTemplate = (std::filesystem::temp_directory_path() / "corvane-soak-XXXXXX").string();
    const char* home = ::mkdtemp(homeTemplate.data());
    if (!home)
        std::abort();
    int status = 0;
    {
        Server server(options.harness ? "serve" : nullptr, executable, home);
        server.send(initialize);
        server.receive();
        server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

        std::printf("soak: %s, %.0f requests/s for %.0f s (stdio only)\n", options.harness ? "corvane-harness serve" : "Corvane",
                    options.rate, options.seconds);
        std::printf("%8s %10s %10s %8s %10s %12s\n", "seconds", "sent", "answered", "errors", "rss_kb", "since_warmup");

        const long total = static_cast<long>(options.rate * options.seconds);
        const long window = 256; // requests in flight at most: a slow server lowers the rate, never grows a queue here
        const auto start = Clock::now();
        const auto perRequest = std::chrono::duration<double>(1.0 / options.rate);
        long sent = 0, answered = 0, errors = 0;
        std::optional<long> warm, half;
        long warmAnswered = 0, halfAnswered = 0;
        double nextSample = 0;
        long lastRss = 0;
        auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        auto sampleNow = [&] {
            lastRss = residentKilobytes(server.pid);
            // The first sample after 10% of the run (at least one sample period) is the warm-up point.
            if (!warm && elapsed() >= std::max(options.sample, options.seconds / 10)) {
                warm = lastRss;
                warmAnswered = answered;
            }
            if (!half && elapsed() >= options.seconds / 2) {
                half = lastRss;
                halfAnswered = answered;
            }
            std::printf("%8.0f %10ld %10ld %8ld %10ld %12s\n", elapsed(), sent, answered, errors, lastRss,
                        warm ? std::to_string(lastRss - *warm).c_str() : "-");
            std::fflush(stdout);
        };
        auto readAnswers = [&](int timeoutMs) {
            pollfd fd{server.out, POLLIN, 0};
            if (::poll(&fd, 1, timeoutMs) <= 0)
                return;
            char buffer[65536];
            auto n = ::read(server.out, buffer, sizeof buffer);
            if (n <= 0)
                std::abort(); // the server went away mid-soak
            server.pending.append(buffer, static_cast<size_t>(n));
            std::size_t from = 0, newline;
            while ((newline = server.pending.find('\n', from)) != std::string::npos) {
                std::string_view line(server.pending.data() + from, newline - from);
                ++answered;
                if (line.find(R"("error":{)") != std::string_view::npos)
                    ++errors;
                from = newline + 1;
            }
            server.pending.erase(0, from);
        };

        sampleNow();
        nextSample = options.sample;
        while (sent < total || answered < sent) {
            if (elapsed() > options.seconds + 60)
                break; // answers that never come must not keep the soak alive
            const auto due = static_cast<long>(elapsed() / perRequest.count()) + 1;
            while (sent < total && sent < due && sent - answered < window)
                server.send(soakRequest(++sent));
            readAnswers(2);
            if (elapsed() >= nextSample) {
                sampleNow();
                nextSample += options.sample;
            }
        }
        sampleNow();
        const double seconds = elapsed();
        std::printf("achieved %.0f requests/s; %ld of %ld answered, %ld protocol errors\n", answered / seconds, answered,
                    sent, errors);
        if (warm && answered > warmAnswered)
            std::printf("resident memory after warm-up: %+ld KB over %ld requests (%+.1f KB per 10k requests)\n",
                        lastRss - *warm, answered - warmAnswered,
                        static_cast<double>(lastRss - *warm) * 10000.0 / static_cast<double>(answered - warmAnswered));
        if (half && answered > halfAnswered)
            std::printf("resident memory over the second half: %+ld KB over %ld requests (%+.1f KB per 10k requests)\n",
                        lastRss - *half, answered - halfAnswered,
                        static_cast<double>(lastRss - *half) * 10000.0 / static_cast<double>(answered - halfAnswered));
        status = answered == sent ? 0 : 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "--soak") {
        SoakOptions options;
        for (int i = 2; i < argc; ++i) {
            std::string_view arg = argv[i];
            const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
            if (arg == "--seconds" && value)
                options.seconds = std::clamp(std::atof(argv[++i]), 1.0, 3600.0);
            else if (arg == "--rate" && value)
                options.rate = std::clamp(std::atof(argv[++i]), 1.0, 5000.0);
            else if (arg == "--sample" && value)
                options.sample = std::max(1.0, std::atof(argv[++i]));
            else if (arg == "--server" && value && (std::string_view(value) == "harness" || std::string_view(value) == "corvane"))
                options.harness = std::string_view(argv[++i]) == "harness";
            else {
                std::fprintf(stderr, "usage: corvane-bench [--soak [--seconds N] [--rate R] [--server harness|corvane] "
                                     "[--sample S]]\n");
                return 2;
            }
        }
        return soak(options);
    }
    int rounds = std::numeric_limits<int>::max();
    if (argc == 3 && std::string_view(argv[1]) == "--rounds" && std::atoi(argv[2]) > 0) {
        rounds = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: corvane-bench [--rounds N | --soak [--seconds N] [--rate R] "
                             "[--server harness|corvane] [--sample S]]\n");
        return 2;
    }
    auto samples = [rounds](int count) { return std::min(count, rounds); };
    auto answerInitialize = [](Server& server) {
        server.send(initialize);
        resultOf(server.receive(), 0);
    };
    std::vector<double> startup;
    for (int i = 0; i < samples(30); ++i) {
        auto start = Clock::now();
        Server server;
        answerInitialize(server);
        startup.push_back(since(start));
    }
    report("process start to initialize answer", startup);

    // The same in the protocol-test mode, which starts no channels: the server's own floor.
    std::vector<double> bare;
    for (int i = 0; i < samples(30); ++i) {
        auto start = Clock::now();
        Server server("--orvo-protocol-test");
        answerInitialize(server);
        bare.push_back(since(start));
    }
    report("  (protocol-test mode, no channel start)", bare);

#if defined(CORVANE_NODE) && defined(CORVANE_SDK_YARDSTICK)
    // The yardstick: the smallest server of the official TypeScript SDK, measured in the same run.
    if (::access(CORVANE_SDK_YARDSTICK_MODULES, R_OK) == 0) {
        std::vector<double> sdk;
        for (int i = 0; i < samples(10); ++i) {
            auto start = Clock::now();
            Server server(CORVANE_SDK_YARDSTICK, CORVANE_NODE);
            answerInitialize(server);
            sdk.push_back(since(start));
        }
        report("  (minimal TypeScript SDK server, same measure)", sdk);
    }
#endif

    Server server;
    answerInitialize(server);
    server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    std::vector<double> list;
    for (int i = 1; i <= samples(300); ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/list"})");
        auto line = server.receive();
        list.push_back(since(start));
        // The first answer is read whole; the others must be the same answer to their own id, which a
        // look at their head tells apart from an error without decoding 34 KB between two samples.
        const std::string head = R"({"id":)" + std::to_string(i) + R"(,"jsonrpc":"2.0","result":{"tools":[)";
        if (i == 1 ? resultOf(line, i)["tools"].empty() : line.rfind(head, 0) != 0)
            fail("tools/list was answered with " + line.substr(0, 200));
    }
    report("tools/list round trip", list);

    std::vector<double> refused;
    for (int i = 1; i <= samples(500); ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(1000 + i) +
                    R"(,"method":"tools/call","params":{"name":"logic_transport","arguments":{"command":"set_tempo","params":{"bpm":120}}}})");
        auto line = server.receive();
        refused.push_back(since(start));
        if (resultOf(line, 1000 + i)["isError"] != true)
            fail("the refused tools/call was not refused: " + line.substr(0, 200));
    }
    report("refused tools/call round trip", refused);

    std::vector<double> ping;
    for (int i = 1; i <= samples(500); ++i) {
        auto start = Clock::now();
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(5000 + i) + R"(,"method":"ping"})");
        auto line = server.receive();
        ping.push_back(since(start));
        resultOf(line, 5000 + i);
    }
    report("ping round trip (transport floor)", ping);
    return 0;
}
