// A FIFO where the doctor, the health report or the support bundle expects one of the files they read
// from HOME (the Claude Code and Claude Desktop configurations, the operator approvals): the doctor
// through `corvane-harness router`, health and export_support_bundle through `corvane-harness serve`,
// each answering at once with the file reported unreadable.

#include "Support/PlantedFifo.hpp"
#include "Transport/HarnessServe.hpp"

#include <poll.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using corvane::testing::PlantedFifo;

struct PlantedCase {
    std::string file; // below HOME
    std::string client; // the doctor's --client that reads it
    std::string check;
    std::string status;
    std::string summary;
    json evidence; // the doctor's evidence (the bundle's copy is redacted)
};

const std::vector<PlantedCase>& plantedCases() {
    static const std::vector<PlantedCase> cases{
        {".claude.json", "claude-code", "mcp.claude_code_registration", "manual",
         "Claude Code registration could not be checked because the Claude config could not be read.",
         {{"reason", "config_unreadable"}}},
        {"Library/Application Support/Claude/claude_desktop_config.json", "claude-desktop",
         "mcp.claude_desktop_registration", "manual", "Claude Desktop config could not be read.",
         {{"config_present", "true"}, {"reason", "config_unreadable"}}},
        {"Library/Application Support/Corvane/operator-approvals.json", "claude-code", "channels.manual_validation",
         "warn", "Manual-validation store could not be read; existing operator decisions were not trusted.",
         {{"store_health", "corrupt"}, {"reason", "json_decode_failed"}}},
    };
    return cases;
}

const json* checkNamed(const json& report, const std::string& id) {
    if (!report.is_object() || !report.contains("checks")) return nullptr;
    for (const auto& check : report["checks"])
        if (check.value("id", "") == id) return &check;
    return nullptr;
}

// `corvane-harness router ARGS` with HOME at `home`: its standard output once it exits, or nothing
// when it is still running after `bound` (it is then killed).
std::optional<std::string> boundedRouter(const std::vector<std::string>& arguments, const fs::path& home,
                                         std::chrono::seconds bound) {
    const std::string binary = corvane::testing::harnessBinary();
    auto environment = corvane::testing::harnessEnvironment(home);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{binary, "router"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = (home / "router.stderr").string();
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err, 2);
        ::close(out[0]);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else ended = true;
    }
    ::close(out[0]);
    if (!ended) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!ended) return std::nullopt;
    return text;
}

TEST(PlantedFifoServe, TheDoctorReportsTheFileUnreadableAtOnce) {
    for (const auto& c : plantedCases()) {
        SCOPED_TRACE(c.file);
        corvane::testing::TempDirectory home;
        PlantedFifo fifo(home.path() / c.file);
        ASSERT_TRUE(fifo.made());
        auto out = boundedRouter({"doctor", "--json", "--profile", "full", "--client", c.client}, home.path(),
                                 std::chrono::seconds(30));
        EXPECT_TRUE(out) << "the doctor did not finish";
        if (!out) continue;
        auto report = json::parse(*out, nullptr, false);
        auto check = checkNamed(report, c.check);
        ASSERT_TRUE(check) << *out;
        EXPECT_EQ((*check)["status"], c.status);
        EXPECT_EQ((*check)["summary"], c.summary);
        EXPECT_EQ((*check)["evidence"], c.evidence);
    }
}

// Health and the bundle answer; the bundle's doctor says which file it could not read, and the
// server takes the next mutation.
TEST(PlantedFifoServe, HealthAndTheSupportBundleAnswerAtOnce) {
    for (const auto& c : plantedCases()) {
        SCOPED_TRACE(c.file);
        corvane::testing::TempDirectory home;
        PlantedFifo fifo(home.path() / c.file);
        ASSERT_TRUE(fifo.made());
        Serve serve(home.path(), {}, writeServeScene(home.path(), json::object()), privateServeRuntime(home.path()));
        ASSERT_TRUE(serve.initialized());

        auto health = serve.call("logic_system", "health", json::object());
        ASSERT_TRUE(health);
        EXPECT_FALSE(health->isError) << health->text;
        EXPECT_TRUE(health->body.contains("channels")) << health->text;

        auto bundle = serve.call("logic_system", "export_support_bundle", json::object());
        EXPECT_TRUE(bundle) << "no answer to the export";
        if (!bundle) continue;
        ASSERT_FALSE(bundle->isError) << bundle->text;
        EXPECT_EQ(bundle->body["state"], "A");
        auto doctor = json::parse(slurp(fs::path(bundle->body["bundle_path"].get<std::string>()) / "doctor.json"), nullptr,
                                  false);
        // The bundle keeps a check's status and its evidence names (texts and values are redacted). Its
        // doctor picks the client itself: the Claude Desktop file is only read to pick it.
        if (c.client == "claude-code") {
            auto check = checkNamed(doctor, c.check);
            ASSERT_TRUE(check) << doctor.dump();
            EXPECT_EQ((*check)["status"], c.status);
            std::set<std::string> names, expected;
            for (const auto& [name, value] : (*check)["evidence"].items()) names.insert(name);
            for (const auto& [name, value] : c.evidence.items()) expected.insert(name);
            EXPECT_EQ(names, expected);
        } else {
            // Unreadable, the Desktop file names no entry, so the default client stands.
            EXPECT_EQ(doctor["client_profile"], "claude-code");
        }

        auto stop = serve.transport("stop");
        ASSERT_TRUE(stop);
        EXPECT_FALSE(stop->isError) << stop->text;
    }
}

// A FIFO where the library inventory belongs: more reads of logic://library/inventory than the
// server has resource readers each answer at once (the not-cached body, the FIFO named in the log),
// and the transport and track resources still answer after them.
TEST(PlantedFifoServe, TheLibraryInventoryReadSkipsAFifoAndTheOtherResourcesStillAnswer) {
    corvane::testing::TempDirectory home;
    PlantedFifo fifo(home.path() / "Library/Application Support/Corvane/library-inventory.json");
    ASSERT_TRUE(fifo.made());
    Serve serve(home.path(), {}, writeServeScene(home.path(), json::object()), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    auto bodyOf = [](const std::optional<json>& answer) {
        if (!answer || !answer->contains("result")) return json();
        return json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
    };
    for (int read = 0; read < 6; ++read) {
        SCOPED_TRACE("inventory read " + std::to_string(read + 1));
        auto answer = serve.request("resources/read", {{"uri", "logic://library/inventory"}});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->contains("result")) << answer->dump();
        ASSERT_EQ(bodyOf(answer)["cached"], false) << answer->dump();
    }
    EXPECT_TRUE(serve.awaitStandardError("library-inventory path rejected (not a regular file): raw=" +
                                         fifo.path().string()));
    for (const std::string uri : {"logic://transport/state", "logic://tracks"}) {
        SCOPED_TRACE(uri);
        auto answer = serve.request("resources/read", {{"uri", uri}});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->contains("result")) << answer->dump();
        EXPECT_TRUE(bodyOf(answer).is_object()) << answer->dump();
    }
    auto stop = serve.transport("stop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isError) << stop->text;
}

} // namespace
} // namespace corvane::test
