// The built test executable serving over real pipes, as a client sees it: cancelled writes are still
// answered, and a termination signal in the middle of a storm of calls ends the process promptly with
// whole frames only.

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One `corvane-harness serve` with pipes on its standard input and output; everything it writes to
// standard output is kept raw, so that the framing itself can be checked.
class Serve {
  public:
    explicit Serve(const std::filesystem::path& home)
        : errPath_(home / "stderr.log"), statePath_(home / "state.json") {
        const std::string binary = corvane::testing::harnessBinary();
        auto environment = corvane::testing::harnessEnvironment(home);
        environment.emplace_back("LOG_LEVEL=info");
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{binary, "serve", "--state-out", statePath_.string()};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            for (int fd : {in[0], in[1], out[0], out[1], err})
                ::close(fd);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Serve() {
        if (toChild_ >= 0)
            ::close(toChild_);
        if (fromChild_ >= 0)
            ::close(fromChild_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void write(const std::string& lines) {
        std::size_t done = 0;
        while (done < lines.size()) {
            auto n = ::write(toChild_, lines.data() + done, lines.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads what is available within `wait`; false at end of output.
    bool readSome(std::chrono::milliseconds wait) {
        pollfd fd{fromChild_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0)
            return true;
        char buffer[65536];
        auto n = ::read(fromChild_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        raw_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // The answers in the output so far, by id; a line that is not a whole JSON message fails the test.
    std::map<json, json> answers() const {
        std::map<json, json> out;
        std::size_t start = 0;
        for (auto end = raw_.find('\n'); end != std::string::npos; end = raw_.find('\n', start)) {
            auto message = json::parse(raw_.substr(start, end - start), nullptr, false);
            EXPECT_TRUE(message.is_object() && message.contains("id")) << raw_.substr(start, end - start);
            if (message.is_object() && message.contains("id")) {
                EXPECT_FALSE(out.contains(message["id"])) << "answered twice: " << message["id"];
                out[message["id"]] = message;
            }
            start = end + 1;
        }
        return out;
    }
    bool waitForAnswers(std::size_t count, std::chrono::seconds bound = 20s) {
        auto until = Clock::now() + bound;
        while (answers().size() < count && Clock::now() < until)
            if (!readSome(100ms))
                return answers().size() >= count;
        return answers().size() >= count;
    }
    void initialize() {
        write(json{{"jsonrpc", "2.0"},
                   {"id", "init"},
                   {"method", "initialize"},
                   {"params",
                    {{"protocolVersion", "2025-06-18"},
                     {"capabilities", json::object()},
                     {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}}
                  .dump() +
              "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n");
        ASSERT_TRUE(waitForAnswers(1));
    }
    // Reads to the end of the output and waits for the exit; answers the exit status (-1: not an exit).
    int finish(std::chrono::seconds bound = 20s) {
        auto until = Clock::now() + bound;
        while (Clock::now() < until && readSome(100ms)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) { ::kill(pid_, number); }
    void closeInput() {
        ::close(toChild_);
        toChild_ = -1;
    }
    const std::string& raw() const { return raw_; }
    std::string standardError() const { return slurp(errPath_); }
    std::string state() const { return slurp(statePath_); }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool exited_ = false;
    std::filesystem::path errPath_, statePath_;
    std::string raw_;
};

std::string toolCall(const json& id, const std::string& tool, const std::string& command) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params",
                 {{"name", tool}, {"arguments", {{"command", command}, {"params", json::object()}}}}}}
               .dump() +
           "\n";
}

std::string cancellation(const json& id) {
    return json{{"jsonrpc", "2.0"},
                {"method", "notifications/cancelled"},
                {"params", {{"requestId", id}, {"reason", "changed my mind"}}}}
               .dump() +
           "\n";
}

TEST(ServeEndToEnd, CancelledWritesAreAnsweredWithWhatHappened) {
    corvane::testing::TempDirectory home;
    Serve serve(home.path());
    serve.initialize();
    // Each write is cancelled right behind its request, while the call is under way.
    std::string lines;
    for (int id = 1; id <= 20; ++id)
        lines += toolCall(id, "logic_edit", id % 2 ? "undo" : "redo") + cancellation(id);
    serve.write(lines);
    ASSERT_TRUE(serve.waitForAnswers(21)) << serve.raw();
    for (const auto& [id, message] : serve.answers()) {
        if (id == "init")
            continue;
        ASSERT_TRUE(message.contains("result")) << message;
        const auto& content = message["result"]["structuredContent"];
        // Either the cancellation came first and nothing was written, or the write's own result is here.
        if (content.value("error", "") == "cancelled") {
            EXPECT_EQ(content["write_attempted"], false) << message;
        }
    }
    serve.closeInput();
    EXPECT_EQ(serve.finish(), 0) << serve.standardError();
}

TEST(ServeEndToEnd, TerminationSignalDuringAStormEndsPromptlyWithWholeFrames) {
    corvane::testing::TempDirectory home;
    Serve serve(home.path());
    serve.initialize();
    std::string storm;
    for (int id = 100; id < 400; ++id)
        storm += id % 3 == 0 ? toolCall(id, "logic_system", "health") : toolCall(id, "logic_edit", "undo");
    serve.write(storm);
    ASSERT_TRUE(serve.waitForAnswers(20)); // the storm is under way

    serve.signal(SIGTERM);
    auto signalled = Clock::now();
    int status = serve.finish();
    auto took = Clock::now() - signalled;
    EXPECT_EQ(status, 0) << serve.standardError();
    EXPECT_LT(took, 3s);
    // Whole frames only: every line is a complete message and nothing trails the last newline.
    ASSERT_FALSE(serve.raw().empty());
    EXPECT_EQ(serve.raw().back(), '\n');
    serve.answers();
    auto log = serve.standardError();
    EXPECT_NE(log.find("Server stopped \u2014 graceful shutdown complete"), std::string::npos) << log;
    // Every call under way finished within the budget, so none held the gate when the process left.
    EXPECT_EQ(log.find("abandoned"), std::string::npos) << log;
    EXPECT_EQ(log.find("Released the mutation gate"), std::string::npos) << log;
    EXPECT_TRUE(json::parse(serve.state(), nullptr, false).is_object());
}

} // namespace
