// The shipped `Corvane` entry offers logic_tracks only for list_library: refused while Logic Pro
// shows a blocking sheet, otherwise the channel's answer as it came; every other command gets the
// curated refusal before anything reaches the simulated application.

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/ResponseReader.hpp"
#include "CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Owns one child process and its two pipes. The constructor starts it and completes the handshake;
// check initialized() before using tracks(), because a failed start is reported only there.
class Shipped {
  public:
    Shipped(const fs::path& home, const json& scene) {
        const fs::path scenePath = home / "scene.json";
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the child can read it.
        std::ofstream(scenePath) << scene.dump();
        const std::string binary = std::string(CORVANE_BINARY_DIR) + "/Corvane";
        auto environment = corvane::testing::harnessEnvironment(home);
        environment.push_back("CORVANE_SIMULATED_SCENE=" + scenePath.string());
        std::vector<char*> envp;
        // Stores raw pointers into the strings, so nothing may be added to environment after this
        // loop: a reallocation would leave them dangling.
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = binary;
        char* argv[] = {arg0.data(), nullptr};
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        const fs::path errPath = home / "stderr.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            // Once duplicated onto 0, 1 and 2, the originals must go. If the child kept in[1], its
            // own standard input would never reach end of file when the parent closes its side.
            for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
            ::execve(binary.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        reader_.fd = out[0];
        send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
              {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
        // Waits for the reply before sending the notification, as the protocol's handshake order
        // requires. Id 0 is used up here, so tool calls count from 1.
        initialized_ = reader_.response(0).has_value();
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    ~Shipped() {
        // Closing the child's input comes first because it is the signal to finish; waiting before
        // that could block forever. The read end closes last, so output written during shutdown
        // still has a reader.
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (reader_.fd >= 0) ::close(reader_.fd);
    }
    bool initialized() const { return initialized_; }
    // A missing reply or a protocol-level error gives a null body with the error flag set. Text
    // that is not JSON comes back as a JSON string, so it still appears in failure messages.
    std::pair<json, bool> tracks(const std::string& command, const json& params = json::object()) {
        int id = ++lastID_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", "logic_tracks"}, {"arguments", {{"command", command}, {"params", params}}}}}});
        auto reply = reader_.response(id);
        if (!reply || !reply->contains("result")) return {json(), true};
        const auto& result = (*reply)["result"];
        auto text = result["content"][0]["text"].get<std::string>();
        auto body = json::parse(text, nullptr, false);
        return {body.is_discarded() ? json(text) : body, result.value("isError", false)};
    }

  private:
    // One message per line: dump() escapes newlines inside strings, so the added one is the only
    // separator. The return type must stay void for ASSERT_EQ to compile.
    void send(const json& message) {
        auto line = message.dump() + "\n";
        ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Stays -1 if a pipe or the fork fails, and the destructor then skips waitpid, where -1 would
    // mean waiting for any child.
    pid_t pid_ = -1;
    int to_ = -1;
    bool initialized_ = false;
    int lastID_ = 0;
    corvane::test::ResponseReader reader_;
};

json scene(bool sheet) {
    json s{{"tracks", {{{"name", "Keys"}, {"type", "software_instrument"}, {"selected", true}},
                       {{"name", "Bass"}, {"type", "audio"}}}},
           {"library", {{"shown", true}, {"categories", {{{"name", "Bass"}, {"presets", {"Sub Bass"}}}}}}}};
    if (sheet) s["dialogs"] = {{{"title", "Save changes?"}, {"sheet", true}, {"buttons", {"Cancel", "Save"}}}};
    return s;
}

TEST(ShippedTracks, ListLibraryIsGatedByABlockingSheetAndOtherCommandsAreNotOffered) {
    corvane::testing::TempDirectory home;
    {
        // The scope ends this process before the next block rewrites scene.json in the same
        // directory.
        Shipped open(home.path(), scene(false));
        ASSERT_TRUE(open.initialized());
        auto [listed, listedError] = open.tracks("list_library");
        EXPECT_FALSE(listedError) << listed;
        EXPECT_EQ(listed["categories"], json::array({"Bass"})) << listed;
        // The indices exist in the scene and the expected name matches track 1, so bad parameters
        // cannot explain these refusals.
        for (const auto& [command, params] : std::vector<std::pair<std::string, json>>{
                 {"select", {{"index", 1}}}, {"mute", {{"index", 0}}}, {"delete", {{"index", 1}, {"expected_name", "Bass"}}}}) {
            auto [refused, isError] = open.tracks(command, params);
            EXPECT_TRUE(isError) << command;
            EXPECT_EQ(refused["hint"], "This operation is not included in the packaged curated profile.") << refused;
        }
    }
    {
        Shipped blocked(home.path(), scene(true));
        auto [refused, isError] = blocked.tracks("list_library");
        EXPECT_TRUE(isError);
        EXPECT_EQ(refused["operation"], "library.list") << refused;
        EXPECT_NE(refused["state"], "A");
    }
}

} // namespace
