// Two real server processes of one user: the first owns the virtual MIDI endpoints, the second sees
// the ownership lock held and answers the degraded texts. Also the shipped entry's list_ports, and
// sends, a locate, the key-command port and Machine Control through the full tool set.

#include "CommandLine/HarnessEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// One server over pipes; answers are read line by line and looked up by id.
class Server {
public:
    // Starts the binary with its standard streams redirected and completes the MCP handshake, so a
    // constructed Server is ready for call(). If a pipe cannot be made it returns early with pid_,
    // to_ and from_ still -1.
    Server(const std::string& binary, std::vector<std::string> args, const std::filesystem::path& home,
           const std::filesystem::path& runtimeDir)
        : errPath_(home / "stderr.log") {
        auto environment = corvane::testing::harnessEnvironment(home);
        // An inherited entry is removed first, so the child's environment holds one
        // XDG_RUNTIME_DIR. Servers given the same directory here compete for the same lock files.
        std::erase_if(environment, [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDir.string());
        environment.push_back("LOG_LEVEL=info");
        // envp, like argv below, points into the strings' own storage, so neither environment nor
        // args may change between here and execve. Both lists end in a null pointer, as execve
        // requires.
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), binary);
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
            // The child must drop its copy of the write end in[1] as well: while it held one,
            // closing to_ in the parent would never give it end of input.
            for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        send(json{{"jsonrpc", "2.0"},
                  {"id", 0},
                  {"method", "initialize"},
                  {"params",
                   {{"protocolVersion", "2025-06-18"},
                    {"capabilities", json::object()},
                    {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}});
        // The initialize answer is awaited before the initialized notification goes out. The
        // notification carries no id, so nothing is read back for it.
        answer(0);
        send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    }
    // Closing the child's standard input is the signal to finish, and waitpid then blocks until it
    // has. The read end is closed last, so the child can still write while it shuts down.
    ~Server() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    void send(const json& message) {
        // One message per line: dump() without an indent puts no raw newline in the text, because
        // newlines inside strings are escaped.
        auto line = message.dump() + "\n";
        (void)!::write(to_, line.data(), line.size());
    }
    // Returns the first message with this id, or nullopt after 30 seconds or at end of output.
    // Lines with another id, notifications and unparsable lines are consumed and lost, so answers
    // have to be asked for in the order they arrive.
    std::optional<json> answer(int id) {
        auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                auto line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                auto parsed = json::parse(line, nullptr, false);
                if (parsed.is_object() && parsed.value("id", -1) == id) return parsed;
                continue;
            }
            // Waits at most 200 ms at a time, so the deadline above is checked again even when the
            // server stays silent.
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[4096];
            auto n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    // The tool result's text, parsed, and its error flag.
    std::pair<json, bool> call(int id, const std::string& command, json params = json::object()) {
        send(json{{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "tools/call"},
                  {"params", {{"name", "logic_midi"}, {"arguments", {{"command", command}, {"params", params}}}}}});
        // A missing reply and a JSON-RPC error both come back as a null body with the error flag
        // set, so a test sees a failed call instead of an exception.
        auto reply = answer(id);
        if (!reply || !reply->contains("result")) return {json(), true};
        const auto& result = reply->at("result");
        auto text = result.at("content").at(0).at("text").get<std::string>();
        // Text that is not JSON gives a discarded value, not a throw. A result without isError
        // counts as a success.
        return {json::parse(text, nullptr, false), result.value("isError", false)};
    }
    std::string errors() const {
        std::ifstream in(errPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path errPath_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    // Bytes read but not yet returned as a line. It outlives a single answer() because one read
    // can end in the middle of a message or bring in several.
    std::string buffer_;
};

// A temporary root with two separate homes, a and b, and one shared runtime directory. Declare it
// before the servers: locals are destroyed in reverse order, so the processes have exited before
// the tree is removed.
struct Homes {
    std::filesystem::path root;
    Homes() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvane-two-servers-XXXXXX";
        root = ::mkdtemp(pattern);
        for (auto dir : {"a", "b", "run"}) std::filesystem::create_directories(root / dir);
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    }
    ~Homes() { std::filesystem::remove_all(root); }
};

TEST(TwoServersEndToEnd, TheSecondServerSeesTheOwnershipLockHeldAndAnswersDegraded) {
    Homes homes;
    const auto harness = corvane::testing::harnessBinary();
    Server first(harness, {"serve"}, homes.root / "a", homes.root / "run");
    // This answer also sets the order of the test: the first server is up and holds the endpoints
    // before the second is started.
    auto [ports, portsError] = first.call(1, "list_ports");
    ASSERT_FALSE(portsError) << ports.dump() << first.errors();
    auto sources = ports.at("sources").dump();
    EXPECT_NE(sources.find("Corvane-MIDI-Internal"), std::string::npos) << sources;

    // The lock files sit in the private temporary directory, readable by the owner only.
    for (auto file : {"corvane-virtual-midi-group-ownership.lock", "corvane-virtual-midi-ownership.lock"}) {
        struct stat st {};
        ASSERT_EQ(::stat((homes.root / "run" / "corvane" / file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600) << file;
    }

    // Declared after the first so that it is destroyed before it. This process inherits the first
    // server's input pipe across the fork, and while it lived the first would not see end of
    // input.
    Server second(harness, {"serve"}, homes.root / "b", homes.root / "run");
    auto [refused, isError] = second.call(1, "list_ports");
    EXPECT_TRUE(isError);
    // The router finds the CoreMIDI channel unhealthy and answers its recorded start failure.
    EXPECT_EQ(refused.value("error", ""), "channels_exhausted");
    EXPECT_EQ(refused.value("hint", ""),
              "Channel CoreMIDI: CoreMIDI startup refused: MIDI endpoint 'Corvane-MIDI-Internal' was not created "
              "because this process did not acquire the virtual MIDI port group or endpoint creation lock; stop "
              "competing instances and restart the intended server");
    auto log = second.errors();
    EXPECT_NE(log.find("MIDI endpoint 'Corvane-MIDI-Internal' was not created because this process did not acquire "
                       "the virtual MIDI port group or endpoint creation lock; stop competing instances and restart "
                       "the intended server"),
              std::string::npos)
        << log;

    // The first still sends: a controller change through the full tool set.
    auto [sent, sendError] = first.call(2, "send_cc", {{"controller", 7}, {"value", 100}, {"channel", 1}});
    EXPECT_FALSE(sendError) << sent.dump();
    // The request numbers channels from 1 and the message text from 0, so channel 1 reads back as
    // ch 0.
    EXPECT_EQ(sent.value("legacy_message", ""), "CC 7=100 on ch 0");
    EXPECT_EQ(sent.value("reason", ""), "send_only_no_readback");
    auto [port, portError] = first.call(3, "create_virtual_port", {{"name", "Corvane-MCU-Internal"}});
    EXPECT_TRUE(portError) << port.dump();
}

TEST(TwoServersEndToEnd, TheShippedEntryListsPorts) {
    Homes homes;
    // Run with no arguments, unlike the harness, which needs the serve command.
    Server shipped(std::string(CORVANE_BINARY_DIR) + "/Corvane", {}, homes.root / "a", homes.root / "run");
    auto [ports, isError] = shipped.call(1, "list_ports");
    ASSERT_FALSE(isError) << ports.dump() << shipped.errors();
    EXPECT_TRUE(ports.at("destinations").is_array());
    EXPECT_NE(ports.at("sources").dump().find("Corvane-MIDI-Internal"), std::string::npos);
}

} // namespace

namespace {

TEST(MIDIThroughTheFullToolSet, LocateKeyCommandPortAndMachineControl) {
    Homes homes;
    const auto stateOut = homes.root / "state.json";
    {
        Server served(corvane::testing::harnessBinary(), {"serve", "--state-out", stateOut.string()}, homes.root / "a",
                      homes.root / "run");
        // A locate to a bar is a playhead move proved by reading the transport back.
        auto [moved, moveError] = served.call(1, "mmc_locate", {{"bar", 5}});
        ASSERT_FALSE(moveError) << moved.dump() << served.errors();
        EXPECT_EQ(moved.value("state", ""), "A") << moved.dump();
        EXPECT_EQ(moved.value("verified", false), true) << moved.dump();
        EXPECT_EQ(moved.value("requested", ""), "5.1.1.1") << moved.dump();
        EXPECT_EQ(moved.value("observed_before", ""), "1.1.1.1") << moved.dump();
        EXPECT_EQ(moved.value("observed", ""), "5.1.1.1") << moved.dump();
        EXPECT_EQ(moved.value("verification_source", ""), "transport_state") << moved.dump();

        // The direct sends go out of the key-command port before any operator approval.
        auto [note, noteError] =
            served.call(3, "send_note", {{"note", 60}, {"duration_ms", 1}, {"channel", 16}, {"port", "keycmd"}});
        EXPECT_FALSE(noteError) << note.dump();
        EXPECT_EQ(note.value("via", ""), "midi-keycmd-direct-send") << note.dump();
        // Channel 16 in the request is 15 on the wire.
        EXPECT_EQ(note.value("channel_wire", -1), 15);

        // MIDI Machine Control play reaches the simulated Logic Pro.
        auto [played, playError] = served.call(5, "mmc_play");
        EXPECT_FALSE(playError) << played.dump();
        EXPECT_EQ(played.value("legacy_message", ""), "MMC play");
    }
    std::ifstream in(stateOut);
    auto state = json::parse(in, nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], true) << state["transport"].dump();
}

} // namespace
