// The poller inside the served server, driven from outside through `corvane-harness serve`: it starts
// with the server, reads the simulated Logic Pro, reflects a scene change within one cycle, and
// stops with the server.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"

using json = nlohmann::json;

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `corvane-harness serve --scene S --cache-out C`, its standard input a pipe the test closes.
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
        int in[2];
        if (::pipe(in) != 0) return;
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            int out = ::open("/dev/null", O_WRONLY);
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::close(in[1]);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        input_ = in[1];
    }
    ~Serve() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::chrono::duration<double> age() const { return std::chrono::steady_clock::now() - started_; }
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
    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false;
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
    // The scene adds "Pad" half a second after it is loaded (after the poller's first pass), and
    // "Late" only after half a minute.
    std::ofstream(scene) << json{{"windows", {{"markerList", true}}},
                                 {"scheduled",
                                  {{{"at", 0.5}, {"addTrack", {{"name", "Pad"}, {"type", "software_instrument"}}}},
                                   {{"at", 30.0}, {"addTrack", {{"name", "Late"}}}}}}}
                                .dump();
    Serve serve(home.path(), scene, cacheOut);
    // The cycle counts from the poller's start, not the process's: a slow start (a sanitized build
    // on a loaded machine) must not eat into the wait for the second pass.
    const auto startBound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (serve.standardError().find("StatePoller started") == std::string::npos &&
           std::chrono::steady_clock::now() < startBound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(serve.standardError().find("StatePoller started"), std::string::npos) << serve.standardError();
    // The change lands 0.5 s after the scene loads; the pass after it starts one 3-second cycle after
    // the first pass.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(4500));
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
