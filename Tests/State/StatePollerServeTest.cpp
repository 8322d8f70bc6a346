// The poller inside the served server, driven from outside through `corvane-harness serve`: it starts
// with the server, reads the simulated Logic Pro, reflects a scene change within one cycle, and
// stops with the server.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/ResponseReader.hpp"
#include "CommandLine/TempDirectory.hpp"

using json = nlohmann::json;

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `corvane-harness serve --scene S --cache-out C`, its standard input and output pipes; the test reads
// resources through them and ends the session by closing its input.
class Serve {
  public:
    Serve(const std::filesystem::path& home, const std::filesystem::path& scene, const std::filesystem::path& cacheOut)
        : errPath_(home / "serve.stderr") {
        const std::string binary = corvane::testing::harnessBinary();
        auto environment = corvane::testing::harnessEnvironment(home);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{binary, "serve", "--scene", scene.string(), "--cache-out", cacheOut.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        started_ = std::chrono::steady_clock::now();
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
        input_ = in[1];
        reader_.fd = out[0];
        send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
              {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
        initialized_ = reader_.response(0).has_value();
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    ~Serve() {
        if (input_ >= 0) ::close(input_);
        if (reader_.fd >= 0) ::close(reader_.fd);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool initialized() const { return initialized_; }
    std::chrono::duration<double> age() const { return std::chrono::steady_clock::now() - started_; }
    // The body of a resource as the server answers it now; null when it answers none.
    json resource(const std::string& uri) {
        const int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "resources/read"}, {"params", {{"uri", uri}}}});
        auto answer = reader_.response(id);
        if (!answer || !answer->contains("result")) return json();
        return json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
    }
    // Ends the input, as a client that goes away does, and answers the exit status.
    int finish() {
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string standardError() const { return slurp(errPath_); }

  private:
    void send(const json& message) {
        auto line = message.dump() + "\n";
        ASSERT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false, initialized_ = false;
    int lastID_ = 0;
    corvane::test::ResponseReader reader_;
    std::chrono::steady_clock::time_point started_;
    std::filesystem::path errPath_;
};

std::vector<std::string> trackNames(const json& cache) {
    std::vector<std::string> names;
    for (const auto& t : cache["tracks"]) names.push_back(t["name"].get<std::string>());
    return names;
}

} // namespace

TEST(StatePollerServe, TheCacheReflectsTheScenesOwnChangeWithinOneCycle) {
    corvane::testing::TempDirectory home;
    const auto scene = home.path() / "scene.json";
    const auto cacheOut = home.path() / "cache.json";
    // The scene adds "Pad" half a second after it is loaded, and "Late" only after half a minute.
    std::ofstream(scene) << json{{"windows", {{"markerList", true}}},
                                 {"scheduled",
                                  {{{"at", 0.5}, {"addTrack", {{"name", "Pad"}, {"type", "software_instrument"}}}},
                                   {{"at", 30.0}, {"addTrack", {{"name", "Late"}}}}}}}
                                .dump();
    Serve serve(home.path(), scene, cacheOut);
    ASSERT_TRUE(serve.initialized());
    // The tracks as one pass stored them, read until a pass has stored any; then until the next pass
    // has, however long the machine takes over either. The change lands 0.5 s after the scene loads,
    // before that next pass starts one 3-second cycle later: the pass lists it.
    auto stored = [&](const std::function<bool(const json&)>& done) {
        json body;
        for (int attempt = 0; attempt < 400; ++attempt) {
            body = serve.resource("logic://tracks");
            if (body.is_object() && body.value("source", "") == "ax_live" && done(body)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return body;
    };
    const json first = stored([](const json&) { return true; });
    ASSERT_TRUE(first.is_object() && first.value("source", "") == "ax_live") << first.dump();
    const json firstStored = first.value("fetched_at", json());
    const json next = stored([&](const json& body) { return body.value("fetched_at", json()) != firstStored; });
    ASSERT_TRUE(next.is_object() && next.value("fetched_at", json()) != firstStored) << next.dump();
    std::vector<std::string> listed;
    for (const auto& row : next.value("data", json::array())) listed.push_back(row.value("name", ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Pad"})) << next.dump();
    const double age = serve.age().count();
    EXPECT_EQ(serve.finish(), 0);
    const auto log = serve.standardError();
    EXPECT_NE(log.find("[INFO] [poller] StatePoller started"), std::string::npos) << log;
    EXPECT_NE(log.find("StatePoller stop requested"), std::string::npos) << log;
    EXPECT_NE(log.find("AX Supplementary Poller loop exited"), std::string::npos) << "stopped within the bound";

    auto cache = json::parse(slurp(cacheOut), nullptr, false);
    ASSERT_TRUE(cache.is_object()) << slurp(cacheOut);
    EXPECT_EQ(cache["project"]["name"], "Demo");
    EXPECT_EQ(cache["hasDocument"], true);
    EXPECT_EQ(trackNames(cache), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Pad"}))
        << "read " << age << " s after start; the change came at 0.5 s";
    EXPECT_EQ(cache["tracks"][4]["type"], "software_instrument");
    EXPECT_EQ(cache["markers"].size(), 2u);
    EXPECT_EQ(cache["transport"]["tempo"], 120.0);
    EXPECT_GE(cache["sectionRevisions"]["tracks"].get<int>(), 2) << "at least two passes stored tracks";
}
