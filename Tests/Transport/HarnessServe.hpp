#pragma once
// One `corvane-harness serve --state-out FILE` session with pipes on its standard input and output,
// for the tests that drive a tool through the full tool set and then read the simulated
// application's state as the server left it.

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/ResponseReader.hpp"
#include "CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

// Asks again until `condition` holds, for conditions that ask the server by a request: each try waits
// for the server's answer, so the wait follows the server however slow the machine. The bound is the
// time a test may run for; it only guards against a hung server.
template <class Condition>
[[nodiscard]] bool awaitState(Condition condition, std::chrono::seconds bound = std::chrono::seconds(280)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Asks again until `condition` holds, for conditions that read a file the server writes: between tries
// it waits for the file's folder to change (a write, or a document renamed into place), so nothing
// spins and nothing waits for a set time. The bound only guards against a hung server.
template <class Condition>
[[nodiscard]] bool awaitFileState(const std::filesystem::path& file, Condition condition,
                                  std::chrono::seconds bound = std::chrono::seconds(280)) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return awaitState(condition, bound);
    // Watched before the first try, so that a change between a try and the wait is not missed.
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
        ::close(watch);
        return awaitState(condition, bound);
    }
    const auto until = std::chrono::steady_clock::now() + bound;
    bool held = false;
    while (!(held = condition())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd changed{watch, POLLIN, 0};
        if (::poll(&changed, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    ::close(watch);
    return held;
}

using json = nlohmann::json;

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A runtime directory of the test's own under `home` (owner only), so its server's MIDI ports are not
// taken by another test's server running at the same time.
inline std::vector<std::string> privateServeRuntime(const std::filesystem::path& home) {
    auto run = home / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return {"XDG_RUNTIME_DIR=" + run.string()};
}

// `scene` written as `home`/scene.json, the file a session is handed with --scene.
inline std::filesystem::path writeServeScene(const std::filesystem::path& home, const json& scene) {
    const auto path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

// One `corvane-harness serve --state-out FILE` with pipes on its standard input and output.
class Serve {
  public:
    // `ignoredPresses`: control-bar keys the application ignores however they are pressed.
    // `scene`: the scene file to serve (the demo scene when absent).
    // `environmentOverrides`: NAME=VALUE entries that replace the inherited ones of the same name.
    // `runInHome`: the server's working directory is `home` (where it writes files beside it).
    // `recordEvents`: what reached the application is kept, for `events` after `finish`.
    // `extraArguments`: further harness options (such as "--delay-press", "KEY=SECONDS").
    explicit Serve(const std::filesystem::path& home, const std::vector<std::string>& ignoredPresses = {},
                   const std::optional<std::filesystem::path>& scene = std::nullopt,
                   const std::vector<std::string>& environmentOverrides = {}, bool runInHome = false,
                   bool recordEvents = false, const std::vector<std::string>& extraArguments = {})
        : statePath_(home / "state.json"), errPath_(home / "stderr.log"), eventsPath_(home / "events.json") {
        std::vector<std::string> args{corvane::testing::harnessBinary(), "serve", "--state-out", statePath_.string()};
        if (recordEvents) {
            args.push_back("--events-out");
            args.push_back(eventsPath_.string());
        }
        if (scene) {
            args.push_back("--scene");
            args.push_back(scene->string());
        }
        for (const auto& key : ignoredPresses) {
            args.push_back("--ignore-press");
            args.push_back(key);
        }
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        // CORVANE_TEST_AX_CALL_DELAY_MS charges every Accessibility call of the session that many
        // milliseconds, as the real host does, unless the test sets its own delay.
        const char* delay = std::getenv("CORVANE_TEST_AX_CALL_DELAY_MS");
        if (delay && *delay && std::find(args.begin(), args.end(), "--ax-call-delay-ms") == args.end()) {
            args.push_back("--ax-call-delay-ms");
            args.push_back(delay);
        }
        start(home, args, environmentOverrides, runInHome);
    }
    /// The shipped `Corvane` (its curated profile) serving `scene`, as a client starts it: no arguments,
    /// the scene named by CORVANE_SIMULATED_SCENE. It leaves no state file: `finish` is not for it.
    struct Shipped {};
    Serve(Shipped, const std::filesystem::path& home, const std::filesystem::path& scene,
          std::vector<std::string> environmentOverrides = {})
        : statePath_(home / "state.json"), errPath_(home / "stderr.log"), eventsPath_(home / "events.json") {
        environmentOverrides.push_back("CORVANE_SIMULATED_SCENE=" + scene.string());
        start(home, {std::string(CORVANE_BINARY_DIR) + "/Corvane"}, environmentOverrides, false);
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
    /// The served process (a test signals it: SIGUSR1 asks for the events so far).
    pid_t pid() const { return pid_; }
    /// Initialized, and the poller's first pass has put the project into the cache: what a test waits
    /// for before a census or an inventory whose references it goes on to use.
    bool settled() { return initialized() && awaitFirstPoll(); }
    /// Waits until the poller's first pass has put the project into the cache. A census retains its
    /// report only for the project the cache holds, so a test that inspects first waits for this; a slow
    /// start must not read as a refusal. The audit reads the cache alone, so this touches no element.
    bool awaitFirstPoll() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto audit = call("logic_project", "audit", json::object());
            if (audit && audit->body.is_object() && audit->body["evidence"]["tracks"]["freshness"]["available"] == true)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The tool's answer, parsed from its text, with the error flag beside it.
    struct Answer {
        json body;
        bool isError = false;
        std::string text; // the answer as sent
    };
    std::optional<Answer> transport(const std::string& command, const json& params = json::object()) {
        return call("logic_transport", command, params);
    }
    std::optional<Answer> navigate(const std::string& command, const json& params = json::object()) {
        return call("logic_navigate", command, params);
    }
    std::optional<Answer> call(const std::string& tool, const std::string& command, const json& params) {
        return answerTo(startCall(tool, command, params));
    }
    // A tool call sent without waiting for its answer: its request id, for `answerTo`.
    int startCall(const std::string& tool, const std::string& command, const json& params) {
        int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", {{"command", command}, {"params", params}}}}}});
        return id;
    }
    // The answer to a call `startCall` sent, waiting for it.
    std::optional<Answer> answerTo(int id) {
        auto message = response(id);
        if (!message || !message->contains("result")) return std::nullopt;
        const auto& result = (*message)["result"];
        auto text = result["content"][0]["text"].get<std::string>();
        auto body = json::parse(text, nullptr, false);
        return Answer{body.is_discarded() ? json(text) : body, result.value("isError", false), text};
    }
    // A notification (a message without an id), such as notifications/cancelled for a request.
    void notify(const std::string& method, const json& params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }
    // Asks the server to cancel the request `id` (notifications/cancelled), as a client does.
    void cancel(int id) {
        send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}});
    }
    // The id of the request sent last (a call or a `request`).
    int lastRequestID() const { return lastID_; }
    // Whether the answer to `id` has already been read (on the way to another answer).
    bool hasAnswered(int id) const { return reader_.responses.contains(id); }
    // Any request; its whole answer (result or error).
    std::optional<json> request(const std::string& method, const json& params) {
        int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        return response(id);
    }
    // The project reference the server issues once it has recorded the open project (polled, since the
    // poller records it in its own time); nothing when it never does.
    std::optional<std::string> projectReference() {
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto answer = request("resources/read", {{"uri", "logic://project/info"}});
            if (!answer || !answer->contains("result")) return std::nullopt;
            auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
            if (body.is_object() && body["data"].is_object() && body["data"].contains("project_ref"))
                return body["data"]["project_ref"].get<std::string>();
            ::usleep(50'000);
        }
        return std::nullopt;
    }
    // The notifications read so far (messages without an id).
    const std::vector<json>& notifications() const { return reader_.notifications; }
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
    // After `finish` of a session that records events: {"events": the keys and clicks the application
    // received, "posted_keys": every key posted and where to ("53 down to logic", "53 down at tap"),
    // "presses": actions performed on its elements, "actions": each as "ACTION KEY" in order ("AXPress
    // mixer/strip/3/send/0"), "writes": attribute values written}.
    json events() const { return json::parse(slurp(eventsPath_), nullptr, false); }
    // What the server has written to its standard error so far.
    std::string standardErrorSoFar() const { return slurp(errPath_); }
    // Waits until the server's standard error holds `text`: a bounded poll (it only guards against a
    // hung server) for a line the server writes when it reaches the state a test needs.
    bool awaitStandardError(const std::string& text) const {
        return awaitFileState(errPath_, [&] { return slurp(errPath_).find(text) != std::string::npos; });
    }
    // The harness's counts (`--events-out`) once it has written its `snapshot`-th copy, which a SIGUSR1
    // asks for while serving; null when none came within the bound.
    json countsSnapshot(int snapshot) const {
        ::kill(pid_, SIGUSR1);
        json document;
        const bool written = awaitFileState(eventsPath_, [&] {
            document = json::parse(slurp(eventsPath_), nullptr, false);
            return document.is_object() && document.value("snapshot", 0) >= snapshot;
        });
        return written ? document : json();
    }


  private:
    void start(const std::filesystem::path& home, std::vector<std::string> args,
               const std::vector<std::string>& environmentOverrides, bool runInHome) {
        const std::string binary = args.front();
        std::vector<std::string> environment;
        for (auto& entry : corvane::testing::harnessEnvironment(home)) {
            bool replaced = false;
            for (const auto& o : environmentOverrides)
                replaced = replaced || entry.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
            if (!replaced) environment.push_back(entry);
        }
        for (const auto& o : environmentOverrides) environment.push_back(o);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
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
            if (runInHome && ::chdir(home.c_str()) != 0) ::_exit(126);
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

    void send(const json& message) {
        auto line = message.dump() + "\n";
        ASSERT_EQ(::write(toChild_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    std::optional<json> response(int id) {
        reader_.fd = fromChild_;
        return reader_.response(id);
    }

    std::filesystem::path statePath_, errPath_, eventsPath_;
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool exited_ = false, initialized_ = false;
    int lastID_ = 0;
    corvane::test::ResponseReader reader_;
};

// One action the served application holds back (CORVANE_HARNESS_HOLD): the first ACTION the server
// performs on the element KEY, or below it, waits until the test releases it. A test arms it through
// `environment`, waits with `awaitReached` until the server is inside that action, does what must happen
// meanwhile and then `release`s it: nothing depends on how fast the machine is.
class HeldAction {
  public:
    HeldAction(const std::filesystem::path& home, std::string key, std::string action = "AXPress")
        : key_(std::move(key)), action_(std::move(action)), release_(home / "release-held-action") {}
    std::string environment() const { return "CORVANE_HARNESS_HOLD=" + key_ + "|" + action_ + "|" + release_.string(); }
    bool awaitReached(const Serve& serve) const {
        return serve.awaitStandardError(action_ + " on " + key_ + " held until " + release_.string() + " exists");
    }
    void release() const { std::ofstream(release_) << "go"; }

  private:
    std::string key_, action_;
    std::filesystem::path release_;
};

// A served session over `scene` with a private runtime directory; `environment` adds NAME=VALUE
// entries, `recordEvents` keeps what reached the application. `tool` takes a missing answer as an
// error "(no answer)".
class SceneServe : public Serve {
  public:
    SceneServe(const std::filesystem::path& home, const json& scene, std::vector<std::string> environment = {},
               bool recordEvents = false)
        : Serve(home, {}, writeServeScene(home, scene), withPrivateRuntime(home, std::move(environment)), false,
                recordEvents) {}

    Answer tool(const std::string& tool, const std::string& command, const json& params = json::object()) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }

  private:
    static std::vector<std::string> withPrivateRuntime(const std::filesystem::path& home,
                                                       std::vector<std::string> environment) {
        auto runtime = privateServeRuntime(home);
        environment.insert(environment.end(), runtime.begin(), runtime.end());
        return environment;
    }
};

// The insert names of a track's strip in a dumped state (`--state-out`).
inline std::vector<std::string> dumpedInsertNames(const json& state, const std::string& track) {
    std::vector<std::string> names;
    if (!state.is_object() || !state.contains("mixer")) return names;
    for (const auto& strip : state["mixer"].value("strips", json::array()))
        if (strip.value("track", "") == track)
            for (const auto& insert : strip.value("inserts", json::array())) names.push_back(insert.value("name", ""));
    return names;
}

// A routing member ("output", "input") of a track's strip in a dumped state, "<none>" when the dump
// names none.
inline std::string dumpedStripRouting(const json& state, const std::string& track, const std::string& member) {
    for (const auto& strip : state.value("mixer", json::object()).value("strips", json::array()))
        if (strip.value("track", "") == track && strip.contains(member)) return strip.value(member, "");
    return "<none>";
}
inline std::string dumpedStripOutput(const json& state, const std::string& track) {
    return dumpedStripRouting(state, track, "output");
}

} // namespace corvane::test
