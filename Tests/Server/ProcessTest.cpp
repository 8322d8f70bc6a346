// Drives the built Corvane binary over real pipes, as a client would.

#include "CommandLine/HarnessEnvironment.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Server/ToolListing.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// CORVANE_BINARY_DIR has to be defined by the build as a string.
const std::string corvanePath = std::string(CORVANE_BINARY_DIR) + "/Corvane";

// Runs a program with its three standard streams on pipes, and owns the process and the parent's
// ends of those pipes. The usual order is write, closeInput, finish, and then a look at the
// collected text; readLines serves tests that need answers while the input is still open.
struct Child {
    pid_t pid = -1;
    // The value -1 marks a descriptor or pid that is no longer held, and the destructor skips it.
    // A test that closes a stream or reaps the child itself has to set -1, or the destructor would
    // act on a number the system may have given out again.
    int in = -1, out = -1, err = -1;
    std::string stdoutText, stderrText;

    explicit Child(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                   const std::string& binary = corvanePath) {
        // In each pair index 0 is the end to read from and index 1 the end to write to.
        int inPipe[2], outPipe[2], errPipe[2];
        EXPECT_EQ(::pipe(inPipe), 0);
        EXPECT_EQ(::pipe(outPipe), 0);
        EXPECT_EQ(::pipe(errPipe), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(inPipe[0], 0);
            ::dup2(outPipe[1], 1);
            ::dup2(errPipe[1], 2);
            // The streams now live on as 0, 1 and 2, so all six originals go. If the child kept
            // its copy of inPipe[1], it would hold its own input open and never see the end of it.
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
                ::close(fd);
            // putenv stores the pointer and not a copy; the strings stay alive until execv
            // replaces the process. Each entry has the form NAME=value and is added to the
            // inherited environment.
            for (auto& e : environment)
                ::putenv(e.data());
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (auto& a : arguments)
                argv.push_back(a.data());
            // execv finds the end of the list by this null pointer. It returns only if the program
            // could not be started; the child then leaves with 127 through _exit, which skips the
            // exit handlers copied from the test process.
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        in = inPipe[1];
        // The parent has just closed the child's ends. With outPipe[1] or errPipe[1] still open
        // here, reading would never reach the end of the stream.
        out = outPipe[0];
        err = errPipe[0];
    }
    // A child that was not reaped is killed first, so the waitpid after it does not wait on a hung
    // program and no zombie stays behind.
    ~Child() {
        closeInput();
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void write(std::string_view bytes) {
        // A pipe may take only part of the bytes, so the rest is offered again. The call blocks
        // while the pipe is full, and an amount larger than the pipe holds therefore needs
        // somebody reading the child's output meanwhile.
        while (!bytes.empty()) {
            auto n = ::write(in, bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // Closing the pipe is how the child learns that its input has ended. A second call does
    // nothing, so the destructor can call it after a test already has.
    void closeInput() {
        if (in >= 0)
            ::close(in);
        in = -1;
    }
    // Reads both streams until the child ends or the bound passes; answers the exit status.
    std::optional<int> finish(std::chrono::milliseconds bound = 10s) {
        // One deadline covers both the reading and the waiting for the exit.
        auto deadline = std::chrono::steady_clock::now() + bound;
        bool outOpen = true, errOpen = true;
        while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
            // Both streams are read in one loop, because a child stuck on a full error pipe would
            // never get to finish its standard output. The 50 ms limit brings the loop back to
            // check the deadline when nothing arrives.
            pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
            ::poll(fds, 2, 50);
            char buffer[65536];
            // A closed pipe may report POLLHUP without POLLIN. The read then returns 0, which is
            // what marks the stream as ended.
            if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
                auto n = ::read(out, buffer, sizeof buffer);
                if (n <= 0)
                    outOpen = false;
                else
                    stdoutText.append(buffer, n);
            }
            if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
                auto n = ::read(err, buffer, sizeof buffer);
                if (n <= 0)
                    errOpen = false;
                else
                    stderrText.append(buffer, n);
            }
        }
        // Closed streams do not yet mean that the process has exited, so its status is polled for
        // whatever time is left.
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The pid is free for reuse once the child is reaped, so the destructor must not
                // send a signal to it.
                pid = -1;
                // An end by signal is reported as -1, which no exit status can be, since those run
                // from 0 to 255.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The child is still running. The empty optional equals no exit status, so a test that
        // expects 0 fails, and the destructor kills the child.
        return std::nullopt;
    }
    // Reads standard output until it holds `count` lines.
    std::vector<json> readLines(std::size_t count, std::chrono::milliseconds bound = 10s) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        // Only line feeds are counted, so a line that has arrived in part keeps the loop waiting.
        // Standard error is not read here; its text is there only after finish.
        while (static_cast<size_t>(std::count(stdoutText.begin(), stdoutText.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out, POLLIN, 0};
            if (::poll(&fd, 1, 50) > 0) {
                char buffer[65536];
                auto n = ::read(out, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // The text goes into the same string that finish appends to, so a later finish
                // continues where this stopped.
                stdoutText.append(buffer, n);
            }
        }
        // Everything read so far is parsed, which can be more than the lines asked for and
        // includes those of earlier calls.
        return lines();
    }
    // The raw lines of standard output so far, without their line feeds.
    std::vector<std::string> rawLines() const {
        // This local hides the member out, the descriptor, which is not needed here.
        std::vector<std::string> out;
        std::istringstream stream(stdoutText);
        for (std::string line; std::getline(stream, line);)
            out.push_back(line);
        return out;
    }
    std::vector<json> lines() const {
        std::vector<json> parsed;
        std::istringstream stream(stdoutText);
        // A line that is not JSON makes parse throw, so any stray text on standard output fails
        // the test.
        for (std::string line; std::getline(stream, line);)
            parsed.push_back(json::parse(line));
        return parsed;
    }
};

std::string request(int id, const std::string& method, const json& params = nullptr) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // Null stands for "no params", and the member is left out altogether. dump writes the message
    // on one line, without the line feed the caller has to add.
    if (!params.is_null())
        message["params"] = params;
    return message.dump();
}

TEST(CorvaneProcess, VersionAndPackageInfo) {
    for (const char* flag : {"--version", "-V"}) {
        Child child({flag});
        // Input is never closed here, so the program has to exit by itself and not because its
        // input ended.
        EXPECT_EQ(child.finish(), 0);
        EXPECT_EQ(child.stdoutText, "3.18.0\n");
        EXPECT_EQ(child.stderrText, "");
    }
    Child info({"--orvo-package-info"});
    EXPECT_EQ(info.finish(), 0);
    auto document = json::parse(info.stdoutText);
    // With a start position of 0, rfind can match only at the very beginning. The raw text is
    // compared because parsing would hide the member order and spacing.
    EXPECT_EQ(info.stdoutText.rfind("{\"allowedOperations\":[\"logic_midi.list_ports\"", 0), 0u);
    ASSERT_EQ(document["allowedOperations"].size(), 26u);
    EXPECT_EQ(document["allowedOperations"].back(), "logic_transport.toggle_metronome");
    EXPECT_EQ(info.stdoutText.back(), '\n');
    // Together with the check before it, this says that the document is one line with its line
    // feed at the end.
    EXPECT_EQ(std::count(info.stdoutText.begin(), info.stdoutText.end(), '\n'), 1);
}

TEST(CorvaneProcess, OtherArgumentListsAreRefused) {
    // The first element names its type, from which the braced ones after it take theirs. A valid
    // flag followed by anything else is refused as well.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--version", "--help"}, {"doctor"},
                                          {"--orvo-package-info", "x"}}) {
        Child child(args);
        EXPECT_EQ(child.finish(), 1);
        EXPECT_EQ(child.stdoutText, "");
        EXPECT_EQ(child.stderrText, "Unsupported packaged companion arguments.\n");
    }
}

TEST(CorvaneProcess, FramingOfLinesAndEndOfInput) {
    Child child({}, {"LOG_LEVEL=error"});
    // Two requests in one write, blank lines, a CRLF line, and a last line without its line feed.
    child.write(request(1, "ping") + "\n" + request(2, "ping") + "\n\n\n" + request(3, "ping") + "\r\n" +
                "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}");
    child.closeInput();
    EXPECT_EQ(child.finish(), 0);
    auto lines = child.lines();
    // Exactly four: the blank lines get no answer, the carriage return is not taken as part of the
    // message, and the end of input completes the last line.
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i]["id"], i + 1);
        EXPECT_EQ(lines[i]["result"], json::object());
    }
}

TEST(CorvaneProcess, ProtocolErrorsKeepTheServerServing) {
    Child child({}, {"LOG_LEVEL=error"});
    // The padding makes a line of over 17 MiB, which must be refused without losing the ping that
    // follows it.
    std::string overlong = "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"ping\",\"pad\":\"" +
                           std::string(17 * 1024 * 1024, 'x') + "\"}";
    // Writing needs its own thread, because the long line does not fit into the pipe. While this
    // thread waits for room, finish below reads what the child answers, so neither side blocks the
    // other.
    std::thread writer([&] {
        child.write("this is not json\n");
        child.write(request(1, "no/such/method") + "\n");
        child.write(request(2, "tools/list", {{"cursor", "next"}}) + "\n");
        child.write(request(3, "tools/call", {{"name", "logic_transport"}, {"arguments", {{"command", ""}}}}) + "\n");
        child.write(overlong + "\n");
        child.write(request(4, "ping") + "\n");
        child.closeInput();
    });
    auto status = child.finish(30s);
    // The writer uses the child, so it has to end before the child is destroyed.
    writer.join();
    EXPECT_EQ(status, 0);
    auto lines = child.lines();
    // One answer for each line, in the order sent. The checks below depend on that order.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0]["error"]["code"], -32700);
    EXPECT_TRUE(lines[0]["id"].is_null());
    EXPECT_EQ(lines[1]["error"]["code"], -32601);
    EXPECT_EQ(lines[2]["error"]["code"], -32602);
    EXPECT_NE(lines[2]["error"]["message"].get<std::string>().find("so no cursor value is valid."), std::string::npos);
    // An empty command is treated like a missing one.
    EXPECT_EQ(lines[3]["error"]["message"], "Missing required argument 'command' for tool 'logic_transport'");
    EXPECT_EQ(lines[4]["error"]["code"], -32700);
    // The request after the refused line is read from its proper start.
    EXPECT_EQ(lines[5]["id"], 4);
}

TEST(CorvaneProcess, ToolsListAndCallOverTheWire) {
    Child child({}, {"LOG_LEVEL=error"});
    child.write(request(1, "initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}}) + "\n");
    child.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    child.write(request(2, "tools/list") + "\n");
    // The command exists but is outside the curated profile. That comes back as a tool result with
    // isError set, not as a JSON-RPC error.
    child.write(request(3, "tools/call", {{"name", "logic_transport"}, {"arguments", {{"command", "set_tempo"}}}}) + "\n");
    // Four messages give three answers, as the notification has none. The input is still open
    // here, so the answers cannot depend on its end.
    auto lines = child.readLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(lines[1]["result"]["tools"].size(), 7u);
    EXPECT_EQ(lines[2]["result"]["isError"], true);
    EXPECT_EQ(lines[2]["result"]["structuredContent"]["hint"],
              "This operation is not included in the packaged curated profile.");
    child.closeInput();
    EXPECT_EQ(child.finish(), 0);
}

TEST(CorvaneProcess, ProtocolTestModeRefusesEveryCall) {
    Child child({"--orvo-protocol-test"});
    child.write(request(1, "tools/call", {{"name", "logic_transport"}, {"arguments", {{"command", "play"}}}}) + "\n");
    // A command that is not a string fails the argument check with -32602. The well-formed call
    // before it passes that check and gets the refusal of this mode as its result.
    child.write(request(2, "tools/call", {{"name", "logic_transport"}, {"arguments", {{"command", 5}}}}) + "\n");
    child.closeInput();
    EXPECT_EQ(child.finish(), 0);
    auto lines = child.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"]["structuredContent"]["hint"], "Native calls are disabled in the package protocol test.");
    EXPECT_EQ(lines[0]["result"]["structuredContent"]["error"], "not_implemented");
    EXPECT_EQ(lines[1]["error"]["code"], -32602);
}

TEST(CorvaneProcess, TerminationSignalsShutDownGracefully) {
    for (int signal : {SIGTERM, SIGINT}) {
        Child child({});
        child.write(request(1, "ping") + "\n");
        // The answer proves that the child has started and is serving; an earlier signal could hit
        // it before that.
        ASSERT_EQ(child.readLines(1).size(), 1u); // serving, with standard input still open
        auto sent = std::chrono::steady_clock::now();
        ::kill(child.pid, signal);
        // Standard input is still open, so the exit can only come from the signal. Status 0 also
        // rules out death by the signal itself, which finish reports as -1.
        EXPECT_EQ(child.finish(5s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
        EXPECT_NE(child.stderrText.find("[INFO] [main] Server stopped \u2014 graceful shutdown complete"),
                  std::string::npos)
            << child.stderrText;
    }
}

// The protocol test serves like the server: a termination signal while a frame is being written lets
// that frame finish, so standard output never ends inside a line.
TEST(CorvaneProcess, TerminationInProtocolTestModeNeverCutsAFrame) {
    // Where the signal lands depends on timing, so the test is tried three times.
    for (int trial = 0; trial < 3; ++trial) {
        Child child({"--orvo-protocol-test"}, {"LOG_LEVEL=error"});
        std::string requests;
        // The 64 requests come to only a few kilobytes and fit into the input pipe, while each
        // answer carries a whole tool listing.
        for (int id = 1; id <= 64; ++id)
            requests += request(id, "tools/list") + "\n";
        child.write(requests);
        // Nobody reads yet: the answers fill the output pipe and the writer waits inside a frame.
        pollfd ready{child.out, POLLIN, 0};
        // The first output shows that the child is serving. The pause after it gives the answers
        // time to fill the pipe.
        ASSERT_EQ(::poll(&ready, 1, 10000), 1);
        std::this_thread::sleep_for(300ms);
        ::kill(child.pid, SIGTERM);
        // finish starts to empty the pipe, which gives the waiting writer the room to complete its
        // frame.
        EXPECT_EQ(child.finish(10s), 0) << child.stderrText;
        // Checked first because back() must not be called on an empty string.
        ASSERT_FALSE(child.stdoutText.empty());
        ASSERT_EQ(child.stdoutText.back(), '\n') << "standard output ends inside a line after "
                                                 << child.stdoutText.size() << " bytes";
        // Not all 64 answers have to be there, but each one that was started must be a complete
        // result.
        for (const auto& line : child.lines())
            EXPECT_TRUE(line.contains("result"));
    }
}

TEST(CorvaneProcess, ClosedOutputDoesNotKillTheServer) {
    Child child({}, {"LOG_LEVEL=error"});
    ::close(child.out);
    // The destructor must not close the same number a second time.
    child.out = -1;
    child.write(request(1, "ping") + "\n" + request(2, "ping") + "\n");
    child.closeInput();
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // finish does not fit here: poll ignores a descriptor of -1, so the stream would never count
    // as ended and the whole bound would pass before the first waitpid.
    while (::waitpid(child.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The child has been reaped by the loop above, so the destructor must leave the pid alone.
    child.pid = -1;
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
    // server has to get past that and exit by itself at the end of its input.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of exiting";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process not trusted for Accessibility still serves, degraded: the simulated Logic Pro's untrusted
// flag holds from its construction (its first render waits for a first look at the view), so the
// Accessibility channel refuses to start, the degraded start is logged once with its reason before the
// banner, and the other channels serve.
TEST(CorvaneProcess, UntrustedAccessibilityStartsDegradedAndServes) {
    // Declared before the child and so destroyed after it, which keeps the directory in place
    // while the process runs.
    corvane::testing::TempDirectory home;
    const auto scene = home.path() / "scene.json";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the child starts.
    std::ofstream(scene) << R"({"application": {"trusted": false}})";
    // A runtime directory of its own: the virtual MIDI ports are not another server's to take.
    Child child({}, {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(),
                     "CORVANE_SIMULATED_SCENE=" + scene.string(), "LOG_LEVEL=info"});
    child.write(request(1, "initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}}) + "\n" +
                R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + request(2, "ping") + "\n" +
                request(3, "tools/call", {{"name", "logic_midi"}, {"arguments", {{"command", "list_ports"}}}}) + "\n");
    auto lines = child.readLines(3);
    child.closeInput();
    EXPECT_EQ(child.finish(), 0);
    ASSERT_EQ(lines.size(), 3u) << child.stderrText;
    EXPECT_EQ(lines[1]["result"], json::object());
    EXPECT_EQ(lines[2]["result"]["isError"], false) << lines[2].dump();

    // The log is read only after finish, when standard error has been collected to its end.
    std::vector<std::string> records;
    std::istringstream stream(child.stderrText);
    for (std::string line; std::getline(stream, line);)
        records.push_back(line);
    // Gives the index of the first record that contains the text, or records.size() if there is
    // none.
    auto at = [&](std::string_view text) {
        return std::find_if(records.begin(), records.end(),
                            [&](const std::string& r) { return r.find(text) != std::string::npos; }) -
               records.begin();
    };
    const auto count = [&](std::string_view text) {
        return std::count_if(records.begin(), records.end(),
                             [&](const std::string& r) { return r.find(text) != std::string::npos; });
    };
    // The reason stops at the opening bracket, so what follows it in the log is left open.
    const std::string reason = "Process is not trusted for Accessibility. Add it in System Preferences > Privacy & "
                               "Security > Accessibility. (";
    // The router's warning for the channel, then the server's one degraded-mode warning; nothing else warns.
    const std::string refused = "[WARN] [router] Channel Accessibility failed to start: " + reason;
    const std::string degraded = "[WARN] [server] Starting in degraded mode \u2014 Accessibility: " + reason;
    // Counting all warnings first proves that the two checked next are the only ones.
    EXPECT_EQ(count("[WARN]"), 2) << child.stderrText;
    EXPECT_EQ(count(refused), 1) << child.stderrText;
    EXPECT_EQ(count("Starting in degraded mode"), 1) << child.stderrText;
    const auto banner = at("[INFO] [server] Starting corvane v3.18.0 \u2014 7 curated tools, 0 resources, 7 channels");
    // A missing banner would give records.size(), and the order checks below would pass for the
    // wrong reason. The comparison needs this line first.
    ASSERT_LT(banner, static_cast<std::ptrdiff_t>(records.size())) << child.stderrText;
    // Expected order: the router's refusal, then the degraded start, then the banner.
    EXPECT_LT(at(refused), at(degraded)) << child.stderrText;
    EXPECT_LT(at(degraded), banner) << child.stderrText;
}

// tools/list over the wire: each profile's answer is exactly a fresh encoding of its listing, around the
// id as sent, on every request; the shipped server lists the curated profile, the harness every tool.
TEST(CorvaneProcess, ToolsListAnswersAreTheStoredListingOfTheProfile) {
    struct Case {
        std::string binary;
        std::vector<std::string> arguments;
        bool fullToolSet;
    };
    const Case cases[] = {{corvanePath, {}, false}, {corvane::testing::harnessBinary(), {"serve"}, true}};
    for (const auto& c : cases) {
        corvane::testing::TempDirectory home;
        // The expected text is encoded in the test process from the same listing code, so a change
        // to the tools needs no change here.
        auto fresh = corvane::writeJSON(corvane::ToolListing::handleListTools(c.fullToolSet), true);
        ASSERT_TRUE(fresh);
        Child child(c.arguments,
                    {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(), "LOG_LEVEL=error"},
                    c.binary);
        // The second id contains an escaped quotation mark, which has to survive unchanged beside
        // the stored text.
        child.write(request(1, "tools/list") + "\n" + R"({"jsonrpc":"2.0","id":"x\"y","method":"tools/list"})" "\n" +
                    request(3, "tools/list") + "\n" + request(4, "tools/list", {{"cursor", "next"}}) + "\n");
        // The returned lines are not needed; the call waits for the four answers while the input
        // is still open and leaves their text in the child.
        child.readLines(4);
        child.closeInput();
        EXPECT_EQ(child.finish(), 0) << c.binary;
        auto raw = child.rawLines();
        ASSERT_EQ(raw.size(), 4u) << c.binary;
        // The raw lines are compared because parsing would hide a difference in spacing or member
        // order.
        EXPECT_EQ(raw[0], R"({"id":1,"jsonrpc":"2.0","result":)" + *fresh + "}") << c.binary;
        EXPECT_EQ(raw[1], R"({"id":"x\"y","jsonrpc":"2.0","result":)" + *fresh + "}") << c.binary;
        EXPECT_EQ(raw[2], R"({"id":3,"jsonrpc":"2.0","result":)" + *fresh + "}") << c.binary;
        // A cursor is refused even though the listing is at hand, and the refusal holds for both
        // profiles.
        EXPECT_EQ(json::parse(raw[3])["error"]["code"], -32602) << c.binary;
    }
}

} // namespace
