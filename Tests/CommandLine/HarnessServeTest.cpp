// The server with its full tool set, driven over MCP through the built test executable.

#include "HarnessEnvironment.hpp"
#include "TempDirectory.hpp"

#include "ResponseReader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>


using corvane::testing::TempDirectory;
using json = nlohmann::json;

namespace {

// A file that cannot be opened gives an empty string and no error, so a caller sees it only as
// text that fails to parse or lacks what it looks for.
std::string slurpServeOutput(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One `corvane-harness serve --state-out FILE` process with pipes on its standard input and output.
class ServeProcess {
  public:
    // The argument and environment vectors are built before the fork, so the child has only system
    // calls to make before execve. The char* arrays point into args and environment, which must
    // stay unchanged until then, and each array ends with the null pointer execve requires.
    ServeProcess(const std::filesystem::path& home, const std::filesystem::path& stateOut) : errPath_(home / ".stderr") {
        const std::string binary = corvane::testing::harnessBinary();
        auto environment = corvane::testing::harnessEnvironment(home);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{binary, "serve", "--state-out", stateOut.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::close(in[1]);
            ::close(out[0]);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps the write end of the child's input and the read end of its output. Its
        // copy of out[1] is closed above, since an open write end here would keep fromChild_ from
        // reaching end of file.
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    // The kill is for a test that stopped early. Once wait() has reaped the child, its pid may
    // belong to another process, hence the exited_ check.
    ~ServeProcess() {
        closeInput();
        if (fromChild_ >= 0) ::close(fromChild_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // dump() without an indent keeps the message on one line and escapes newlines inside strings,
    // so the added newline alone ends it. A failed ASSERT returns from send() only, and the caller
    // runs on.
    void send(const json& message) {
        auto line = message.dump() + "\n";
        ASSERT_EQ(::write(toChild_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Resetting to -1 lets the destructor call this again without closing a descriptor number that
    // has since been reused.
    void closeInput() {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
    }
    // The response with the given id; the poll bound only guards against a hung child.
    std::optional<json> response(int id) {
        reader_.fd = fromChild_;
        return reader_.response(id);
    }
    // Blocks without a time limit, so give the child a reason to exit first, through closeInput()
    // or signal(). Death by a signal gives -1, which no normal exit status can be.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) { ::kill(pid_, number); }
    std::string standardError() const { return slurpServeOutput(errPath_); }

    // Uses id 1, so tests number their own requests from 2. The notification carries no id and has
    // no answer to wait for.
    void initialize() {
        send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
              {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
        ASSERT_TRUE(response(1));
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    // Gives nullopt both when no answer comes and when the answer has no result member. A result
    // with isError set is still returned, so the caller has to look at that flag.
    std::optional<json> call(int id, const std::string& tool, const std::string& command) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", {{"command", command}, {"params", json::object()}}}}}});
        auto answer = response(id);
        if (!answer || !answer->contains("result")) return std::nullopt;
        return (*answer)["result"];
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool exited_ = false;
    std::filesystem::path errPath_;
    corvane::test::ResponseReader reader_;
};

std::string resultText(const json& result) { return result["content"][0]["text"].get<std::string>(); }

struct HarnessServeFixture : ::testing::Test {
    TempDirectory home;
    std::filesystem::path stateOut() const { return home.path() / "state.json"; }
};

} // namespace

TEST_F(HarnessServeFixture, FullToolSetReachesHandlersAndTheStateFileFollowsTheSession) {
    ServeProcess serve(home.path(), stateOut());
    serve.initialize();
    serve.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}, {"params", json::object()}});
    auto list = serve.response(2);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["result"]["tools"].size(), 10u);

    // A command outside the packaged profile reaches its dispatcher.
    auto undo = serve.call(3, "logic_edit", "undo");
    ASSERT_TRUE(undo);
    EXPECT_EQ(resultText(*undo).find("not included in the packaged curated profile"), std::string::npos)
        << resultText(*undo);

    // Play reaches the simulated Logic Pro or fails honestly; a success must show in the written state.
    auto play = serve.call(4, "logic_transport", "play");
    ASSERT_TRUE(play);
    bool played = !play->value("isError", false);
    // End of input is what lets the server finish. The state and the log are read after wait(),
    // when the child can no longer write to them.
    serve.closeInput();
    EXPECT_EQ(serve.wait(), 0);

    // With exceptions off, an absent or broken file parses to a discarded value, which the
    // is_object() check turns into an ordinary test failure.
    auto state = json::parse(slurpServeOutput(stateOut()), nullptr, false);
    ASSERT_TRUE(state.is_object());
    for (const char* member : {"application", "project", "transport", "tracks"})
        EXPECT_TRUE(state.contains(member)) << member;
    // Holds in both cases: a refused play must leave playing false.
    EXPECT_EQ(state["transport"]["playing"], played) << resultText(*play);

    auto log = serve.standardError();
    EXPECT_EQ(log.find("not in this build"), std::string::npos) << log;
    EXPECT_NE(log.find("Channels registered: MCU, MIDIKeyCommands, Scripter, CoreMIDI, Accessibility, CGEvent, "
                       "AppleScript"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("10 tools"), std::string::npos) << log;
}

TEST_F(HarnessServeFixture, TerminationSignalStillWritesTheState) {
    for (int number : {SIGTERM, SIGINT}) {
        // Without this the second round could pass on the file the SIGTERM round wrote.
        std::filesystem::remove(stateOut());
        ServeProcess serve(home.path(), stateOut());
        serve.initialize();
        // initialize() has already read a reply, so the server is in session. Its input stays
        // open, so end of input cannot be what makes it exit.
        serve.signal(number);
        EXPECT_EQ(serve.wait(), 0) << number;
        auto state = json::parse(slurpServeOutput(stateOut()), nullptr, false);
        ASSERT_TRUE(state.is_object()) << number;
        EXPECT_TRUE(state.contains("project")) << number;
    }
}
