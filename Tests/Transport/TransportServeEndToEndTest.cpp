// The transport tool through the built test executable serving its full tool set against the demo
// scene: each proved press shows in the simulated application's state written when the server stops.

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

#include "CommandLine/ResponseReader.hpp"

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

namespace {

using json = nlohmann::json;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One `corvane-harness serve --state-out FILE` with pipes on its standard input and output.
class Serve {
  public:
    // `ignoredPresses`: control-bar keys the application ignores however they are pressed.
    explicit Serve(const std::filesystem::path& home, const std::vector<std::string>& ignoredPresses = {})
        : statePath_(home / "state.json"), errPath_(home / "stderr.log") {
        const std::string binary = corvane::testing::harnessBinary();
        auto environment = corvane::testing::harnessEnvironment(home);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{binary, "serve", "--state-out", statePath_.string()};
        for (const auto& key : ignoredPresses) {
            args.push_back("--ignore-press");
            args.push_back(key);
        }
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
            for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
              {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
        initialized_ = response(0).has_value();
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    ~Serve() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool initialized() const { return initialized_; }

    // The tool's answer, parsed from its text, with the error flag beside it.
    struct Answer {
        json body;
        bool isError = false;
    };
    std::optional<Answer> transport(const std::string& command, const json& params = json::object()) {
        int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", "logic_transport"}, {"arguments", {{"command", command}, {"params", params}}}}}});
        auto message = response(id);
        if (!message || !message->contains("result")) return std::nullopt;
        const auto& result = (*message)["result"];
        auto text = result["content"][0]["text"].get<std::string>();
        auto body = json::parse(text, nullptr, false);
        return Answer{body.is_discarded() ? json(text) : body, result.value("isError", false)};
    }
    // Ends the session and answers the simulated application's state as the server left it.
    json finish() {
        ::close(toChild_);
        toChild_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(errPath_);
        return json::parse(slurp(statePath_), nullptr, false);
    }

  private:
    void send(const json& message) {
        auto line = message.dump() + "\n";
        ASSERT_EQ(::write(toChild_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    std::optional<json> response(int id) {
        reader_.fd = fromChild_;
        return reader_.response(id);
    }

    std::filesystem::path statePath_, errPath_;
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool exited_ = false, initialized_ = false;
    int lastID_ = 0;
    corvane::test::ResponseReader reader_;
};

struct TransportServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(TransportServe, PlayIsProvedAndTheApplicationIsPlaying) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto play = serve.transport("play");
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->isError) << play->body;
    EXPECT_EQ(play->body["state"], "A") << play->body;
    EXPECT_EQ(play->body["operation"], "transport.play");
    EXPECT_EQ(play->body["verify_source"], "transport_state");
    EXPECT_EQ(play->body["write_attempted"], true);
    EXPECT_EQ(play->body["observed_after"]["isPlaying"], true);
    EXPECT_EQ(play->body["observed_before"]["isPlaying"], false);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
}

TEST_F(TransportServe, StopAfterPlayIsProvedAndAStoppedTransportWritesNothing) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto idle = serve.transport("stop");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->body["state"], "A") << idle->body;
    EXPECT_EQ(idle->body["write_attempted"], false);
    EXPECT_EQ(idle->body["unchanged"], true);
    auto play = serve.transport("play");
    ASSERT_TRUE(play);
    ASSERT_EQ(play->body["state"], "A") << play->body;
    auto stop = serve.transport("stop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isError) << stop->body;
    EXPECT_EQ(stop->body["state"], "A") << stop->body;
    EXPECT_EQ(stop->body["operation"], "transport.stop");
    EXPECT_EQ(stop->body["requested_state"], "stopped");
    EXPECT_EQ(stop->body["verify_source"], "ax_transport_state");
    EXPECT_EQ(stop->body["write_attempted"], true);
    EXPECT_EQ(stop->body["observed_isPlaying"], false);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], false) << state["transport"];
    EXPECT_EQ(state["transport"]["recording"], false);
}

TEST_F(TransportServe, RecordAndPauseAreProvedAndShowInTheApplication) {
    {
        Serve serve(home.path());
        ASSERT_TRUE(serve.initialized());
        auto record = serve.transport("record");
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->isError) << record->body;
        EXPECT_EQ(record->body["state"], "A") << record->body;
        EXPECT_EQ(record->body["operation"], "transport.record");
        EXPECT_EQ(record->body["observed_after"]["isRecording"], true);
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["recording"], true) << state["transport"];
        EXPECT_EQ(state["transport"]["playing"], true);
    }
    {
        Serve serve(home.path());
        ASSERT_TRUE(serve.initialized());
        auto idle = serve.transport("pause");
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->body["not_playing"], true) << idle->body;
        EXPECT_EQ(idle->body["write_attempted"], false);
        ASSERT_EQ(serve.transport("play")->body["state"], "A");
        auto pause = serve.transport("pause");
        ASSERT_TRUE(pause);
        EXPECT_FALSE(pause->isError) << pause->body;
        EXPECT_EQ(pause->body["state"], "A") << pause->body;
        EXPECT_EQ(pause->body["operation"], "transport.pause");
        EXPECT_EQ(pause->body["write_attempted"], true);
        EXPECT_EQ(pause->body["observed_isPlaying"], true);
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["paused"], true) << state["transport"];
    }
}

TEST_F(TransportServe, MetronomeFlipIsProvedAndShowsInTheApplication) {
    bool initial = false;
    {
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        auto state = untouched.finish();
        ASSERT_TRUE(state["transport"]["metronome"].is_boolean()) << state;
        initial = state["transport"]["metronome"].get<bool>();
    }
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto flip = serve.transport("toggle_metronome");
    ASSERT_TRUE(flip);
    EXPECT_FALSE(flip->isError) << flip->body;
    EXPECT_EQ(flip->body["state"], "A") << flip->body;
    // Proved either by the channel's own read-back or by the readings around the flip.
    if (flip->body.contains("previous_enabled")) {
        EXPECT_EQ(flip->body["previous_enabled"], initial);
        EXPECT_EQ(flip->body["observed_enabled"], !initial);
        EXPECT_EQ(flip->body["verification_source"], "transport_state");
    }
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["metronome"], !initial) << state["transport"];
}

// The application ignores the press: whatever channel carried it, the answer is never State A and
// the written state shows nothing changed.
TEST_F(TransportServe, IgnoredPressesAreNeverProved) {
    {
        Serve serve(home.path(), {"controlbar/play"});
        ASSERT_TRUE(serve.initialized());
        auto play = serve.transport("play");
        ASSERT_TRUE(play);
        EXPECT_TRUE(play->isError) << play->body;
        EXPECT_NE(play->body["state"], "A") << play->body;
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["playing"], false) << state["transport"];
    }
    {
        Serve serve(home.path(), {"controlbar/stop"});
        ASSERT_TRUE(serve.initialized());
        auto play = serve.transport("play");
        ASSERT_TRUE(play);
        ASSERT_EQ(play->body["state"], "A") << play->body;
        auto stop = serve.transport("stop");
        ASSERT_TRUE(stop);
        EXPECT_TRUE(stop->isError) << stop->body;
        EXPECT_NE(stop->body["state"], "A") << stop->body;
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
    }
    {
        Serve serve(home.path(), {"controlbar/metronome"});
        ASSERT_TRUE(serve.initialized());
        auto flip = serve.transport("toggle_metronome");
        ASSERT_TRUE(flip);
        EXPECT_TRUE(flip->isError) << flip->body;
        EXPECT_NE(flip->body["state"], "A") << flip->body;
        auto after = serve.finish();
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        EXPECT_EQ(after["transport"]["metronome"], untouched.finish()["transport"]["metronome"]);
    }
}

} // namespace
