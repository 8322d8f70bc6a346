// The shipped kr1-usb-helper: arguments, socket paths and listing with no device attached, and
// sessions with a recovery device preloaded behind libusb's own entry points.

#include "libusb_backend.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Just one of the two results applies: status stays -1 when a signal ended the helper, and signal
// stays 0 when it exited.
struct Outcome {
    int status = -1; // when it exited
    int signal = 0;  // when a signal ended it
    std::string out, err;
};

// Returns at end of file, which comes once the helper and the test have both closed their copies
// of the write end.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs the shipped helper with `input` on its standard input and `env` added to its environment. With
// a signal given, standard input stays open until the ready line came and the signal was sent.
Outcome run(const std::vector<std::string>& args, const std::string& input = "",
            const std::vector<std::pair<std::string, std::string>>& env = {}, int signal_after_ready = 0) {
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err))
        return {};
    // A helper that ends before reading all its input must not take the test down.
    std::signal(SIGPIPE, SIG_IGN);
    // The first element is both the path to execute and the program's argv[0].
    std::vector<std::string> all{KR1_USB_HELPER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    // Holds pointers into the strings of all, which must not change from here until the exec.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Empties the stdio buffers so that the fork does not duplicate the test's pending output.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must also drop in[1]: while it held a write end of its own standard input, it
        // would never see the end of that input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        // Set in the child only, so the test process and later runs keep their environment. An
        // existing variable is replaced.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Small enough for the pipe: written whole before the answers are read.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        // The helper ended first; what it answered still counts.
    }
    Outcome outcome;
    if (signal_after_ready != 0) {
        char buffer[4096];
        // A read may return part of the line, so the pieces are gathered until the whole line is
        // there. If the helper ends early, the loop stops at end of file.
        while (outcome.out.find("READY KR1_USB_HELPER_V2\n") == std::string::npos) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            outcome.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::kill(pid, signal_after_ready);
    }
    ::close(in[1]);
    // Appends, because the loop above may already have taken the beginning of the output.
    outcome.out += read_all(out[0]);
    outcome.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    // Collected after the streams have ended, so the wait is short and no zombie process remains.
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// Covers what the helper decides without a device: the argument forms, the id's range, the socket
// path's length and an empty listing. Errors go to standard output with exit status 1.
TEST(ShippedHelper, CommandLine) {
    const std::string usage = "ERROR e00002c2 usage: --list or --open registry-id [--write] [--connect socket]\n";
    const std::string target = "ERROR e00002f0 target absent, changed or ambiguous; connect only the selected KR-1\n";
    const std::string long_path = "/tmp/" + std::string(98, 'p');  // 103 bytes
    ASSERT_EQ(long_path.size(), 103u);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // 18446744073709551616 is 2^64 and is refused as an id, while 2^64 - 1 passes and fails only
    // when no such device is found. That case also shows that a repeated --write is accepted. A
    // --connect without its path counts as an unknown option. A 104-byte path is too long; one of
    // 103 bytes gets as far as the connect, which fails.
    const Case cases[] = {
        {{"--self-test"}, 0, "KR1_USB_HELPER_V2 policy checks passed; no device opened\n"},
        {{}, 1, usage},
        {{"--list", "x"}, 1, usage},
        {{"--self-test", "--list"}, 1, usage},
        {{"--open"}, 1, usage},
        {{"--close"}, 1, usage},
        {{"--open", "0"}, 1, "ERROR e00002c2 invalid device id\n"},
        {{"--open", "12x"}, 1, "ERROR e00002c2 invalid device id\n"},
        {{"--open", "-5"}, 1, "ERROR e00002c2 invalid device id\n"},
        {{"--open", "18446744073709551616"}, 1, "ERROR e00002c2 invalid device id\n"},
        {{"--open", "5", "--connect"}, 1, "ERROR e00002c2 unknown helper option\n"},
        {{"--open", "5", "--read"}, 1, "ERROR e00002c2 unknown helper option\n"},
        {{"--open", "5", "--connect", long_path + "p"}, 1, "ERROR e00002c2 socket path too long\n"},
        {{"--open", "5", "--connect", long_path}, 1, "ERROR e00002cd cannot connect to requesting app\n"},
        {{"--list"}, 0, "[]\n"},
        {{"--open", "5"}, 1, target},
        {{"--open", "18446744073709551615", "--write", "--write"}, 1, target},
    };
    for (const auto& c : cases) {
        auto outcome = run(c.args);
        // The arguments serve as the case's label in failure messages.
        std::string name;
        for (const auto& a : c.args)
            name += a + " ";
        EXPECT_EQ(outcome.status, c.status) << name;
        EXPECT_EQ(outcome.out, c.out) << name;
        // The error lines belong to the protocol on standard output; nothing may leak to standard
        // error.
        EXPECT_EQ(outcome.err, "") << name;
    }
}

// The shipped helper with the preloaded recovery device; what the device saw, one line each.
struct DeviceRun {
    Outcome outcome;
    std::vector<std::string> log;
};

// Starts the real binary with the fake library preloaded, then reads back the log the library
// wrote. The log is complete by then, because run returns only after the helper has ended.
DeviceRun run_with_device(const std::vector<std::string>& extra_args, const std::string& input,
                          const std::vector<std::pair<std::string, std::string>>& extra_env = {},
                          int signal_after_ready = 0) {
    // Together with the process id this gives each run its own log file.
    static int counter = 0;
    auto path = std::filesystem::temp_directory_path() /
                ("kr1-fake-usb-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log");
    // A file left by an earlier process with the same id would otherwise mix into this log.
    std::filesystem::remove(path);
    // Bus 1, address 5, port 1: the preloaded device.
    std::vector<std::string> args{"--open", std::to_string(kr1::linux_device_id(1, 5, std::vector<std::uint8_t>{1}.data(), 1))};
    // Options such as --write follow the --open pair.
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // A sanitized helper would refuse a preloaded library ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer option is appended to what the environment already holds. With "a=1" set the
    // value becomes "a=1:verify_asan_link_order=0"; with nothing set, or an empty value, the colon
    // is left out.
    std::vector<std::pair<std::string, std::string>> env{
        {"LD_PRELOAD", KR1_FAKE_LIBUSB},
        {"KR1_FAKE_USB_LOG", path.string()},
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"},
    };
    // Appended last: run sets the variables in order, so a case can override the ones above.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    DeviceRun result;
    result.outcome = run(args, input, env, signal_after_ready);
    // A missing file leaves the log empty, and the checks on the log then fail with that visible.
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file) {
        char line[512];
        // Reads at most 511 characters at a time, so a longer line would end up as several
        // entries.
        while (std::fgets(line, sizeof line, file)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            result.log.push_back(text);
        }
        std::fclose(file);
    }
    std::filesystem::remove(path);
    return result;
}

// Searching backwards from position 0 can match only at the start of a line; each match adds 1.
std::size_t count_prefix(const std::vector<std::string>& log, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : log)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// Ends each line with a newline, so a search for "CLOSE\n" cannot stop at a longer word. The tests
// compare positions in this text to check the order of events, and print it on failure.
std::string joined(const std::vector<std::string>& log) {
    std::string text;
    for (const auto& line : log)
        text += line + "\n";
    return text;
}

// A block field has at most 32 digits. A longer one must be refused as a whole, not cut at 32 with
// the rest taken as data.
TEST(ShippedHelper, BlockFieldsLongerThan32DigitsNeverReachTheDevice) {
    const std::string ready = "READY KR1_USB_HELPER_V2\n";
    const std::string invalid = "ERROR e00002c2 invalid helper request\n";
    // The same device admits and relays a well-formed request: the refusals below are the parser's.
    auto good = run_with_device({}, "T 0 fb0601c0200000010000000000000000 dd\nCLOSE\n");
    EXPECT_EQ(good.outcome.status, 0);
    // A write has no data to return, so the reply is "OK " with nothing after it.
    EXPECT_EQ(good.outcome.out, ready + "OK \n");
    EXPECT_EQ(count_prefix(good.log, "CBW fb0601c0200000010000000000000000"), 1u) << joined(good.log);
    // The device got one data byte, the dd that stands in a field of its own.
    EXPECT_EQ(count_prefix(good.log, "DATA 1"), 1u) << joined(good.log);

    struct Case {
        const char* name;
        std::string line;
    };
    // In the first case a cut after 32 digits would leave dd, exactly the byte that the block's
    // length field, 0001, asks for. The second block asks for 0x0200 = 512 bytes, and 1024 digits
    // follow it directly.
    const Case cases[] = {
        // Split at 32 digits these were a one-byte and a 512-byte RAM write the app never formed.
        {"34 digits and no data field", "T 0 fb0601c0200000010000000000000000dd\n"},
        {"a block run into 512 data bytes", "T 0 fb0601c0200002000000000000000000" + std::string(1024, 'd') + "\n"},
        {"33 digits and no data field", "T 0 fb0601c02000000100000000000000000\n"},
        {"34 digits then a data field", "T 0 fb0601c0200000010000000000000000dd -\n"},
    };
    for (const auto& c : cases) {
        // If the bad line were skipped instead of ending the session, the CLOSE would turn the
        // exit status into 0.
        auto r = run_with_device({}, c.line + "CLOSE\n");
        EXPECT_EQ(r.outcome.status, 1) << c.name;
        EXPECT_EQ(r.outcome.out, ready + invalid) << c.name;
        EXPECT_EQ(r.outcome.err, "") << c.name;
        EXPECT_EQ(count_prefix(r.log, "CBW"), 0u) << c.name << "\n" << joined(r.log);
        // Rules out the trivial explanation for the missing commands, that the device was never
        // opened.
        EXPECT_EQ(count_prefix(r.log, "CLAIM 0"), 1u) << c.name << ": the session was open";
    }
}

// Opening detaches the kernel's driver from interface 0. Each way out, including a failed opening,
// must attach it again.
TEST(ShippedHelper, KernelDriverIsGivenBackHoweverTheSessionEnds) {
    const std::string ready = "READY KR1_USB_HELPER_V2\n";
    // This device answers an inquiry with the bytes 00 to 23 hex, that is 0 to 35.
    std::string inquiry_reply = "OK ";
    for (int i = 0; i < 36; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", i);
        inquiry_reply += pair;
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        std::string out;
        // False when the claim itself fails: then no release is expected, but the driver must
        // still come back.
        bool claimed;
    };
    // The helper runs with the test's own user id, and the root path words a refused claim
    // differently, so the expected text depends on geteuid.
    const Case cases[] = {
        {"CLOSE", {}, "T 36 120000002400 -\nCLOSE\n", {}, 0, ready + inquiry_reply + "\n", true},
        {"end of input", {}, "", {}, 0, ready, true},
        {"RESTART", {"--write"}, "RESTART\n", {}, 0, ready + "RESTART_REQUESTED\n", true},
        {"a refused request", {}, "T 16 fb010000400000000000000000000000 -\n", {}, 1,
         ready + "ERROR e00002c2 command or address refused\n", true},
        {"a claim refused after the detach", {}, "", {{"KR1_FAKE_USB_CLAIM", "busy"}}, 1,
         ::geteuid() == 0 ? "ERROR e00002c5 captured USB interface open denied\n"
                          : "ERROR e00002c5 USB ownership denied; close other apps or authorize the recovery helper\n",
         false},
    };
    for (const auto& c : cases) {
        auto r = run_with_device(c.args, c.input, c.env);
        const auto text = joined(r.log);
        EXPECT_EQ(r.outcome.status, c.status) << c.name;
        EXPECT_EQ(r.outcome.out, c.out) << c.name;
        EXPECT_EQ(r.outcome.err, "") << c.name;
        // Exactly one detach in each case, the refused claim included, so there is a driver to
        // give back every time.
        EXPECT_EQ(count_prefix(r.log, "DETACH 0"), 1u) << c.name << "\n" << text;
        EXPECT_EQ(count_prefix(r.log, "CLAIM 0"), c.claimed ? 1u : 0u) << c.name << "\n" << text;
        // Released first, then given back to the kernel, then closed; the driver holds it at the end.
        auto released = text.find("RELEASE 0\n");
        auto attached = text.find("ATTACH 0\n");
        auto closed = text.find("CLOSE\n");
        // Checked first because a missing entry gives npos, the largest value, which would satisfy
        // the comparison with the release below.
        ASSERT_NE(attached, std::string::npos) << c.name << "\n" << text;
        if (c.claimed) {
            // Needs no check of its own for a missing release: npos is not less than any position.
            EXPECT_LT(released, attached) << c.name << "\n" << text;
        }
        EXPECT_LT(attached, closed) << c.name << "\n" << text;
        ASSERT_FALSE(r.log.empty()) << c.name;
        // The device's last line is written as the process ends and gives the state the driver is
        // left in.
        EXPECT_EQ(r.log.back(), "END driver attached") << c.name << "\n" << text;
    }
}

// A process that dies by a signal writes no END line: the device's own log says what it got back.
TEST(ShippedHelper, KernelDriverIsGivenBackWhenASignalOrTheAlarmEndsTheSession) {
    const std::string ready = "READY KR1_USB_HELPER_V2\n";
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::pair<std::string, std::string>> env;
        int sent; // once the ready line came; 0: none
        // The signal that must end the helper. It has to be the one that arrived, not an exit
        // status chosen after the cleanup.
        int ending;
    };
    // The first three send nothing and are interrupted while the helper waits for a request. The
    // last makes the transfer stall and sends no signal, so the helper's own alarm has to end it.
    const Case cases[] = {
        {"SIGTERM", "", {}, SIGTERM, SIGTERM},
        {"SIGHUP", "", {}, SIGHUP, SIGHUP},
        {"SIGINT", "", {}, SIGINT, SIGINT},
        {"the transfer's alarm", "T 36 120000002400 -\n", {{"KR1_FAKE_USB_STALL", "1"}}, 0, SIGALRM},
    };
    for (const auto& c : cases) {
        auto r = run_with_device({}, c.input, c.env, c.sent);
        const auto text = joined(r.log);
        EXPECT_EQ(r.outcome.signal, c.ending) << c.name << "\n" << text;
        // The stalled inquiry gets no reply either, so the ready line is the whole output here
        // too.
        EXPECT_EQ(r.outcome.out, ready) << c.name << ": no ERROR line";
        EXPECT_EQ(r.outcome.err, "") << c.name;
        EXPECT_EQ(count_prefix(r.log, "CLAIM 0"), 1u) << c.name << "\n" << text;
        // Only the alarm case sets a variable. In the others no transfer was begun, so none can
        // have stalled.
        if (c.env.empty()) {
            EXPECT_EQ(count_prefix(r.log, "STALL"), 0u) << c.name;
        } else {
            EXPECT_EQ(count_prefix(r.log, "STALL"), 1u) << c.name << ": the alarm came during the transfer\n" << text;
        }
        auto released = text.find("RELEASE 0\n");
        auto attached = text.find("ATTACH 0\n");
        auto closed = text.find("CLOSE\n");
        ASSERT_NE(released, std::string::npos) << c.name << "\n" << text;
        // Both positions must exist before the order is compared, because npos would count as
        // later than anything.
        ASSERT_NE(attached, std::string::npos) << c.name << ": the driver stays detached\n" << text;
        // The interface is released before the driver is attached again, the same order as in a
        // normal end.
        EXPECT_LT(released, attached) << c.name << "\n" << text;
        EXPECT_LT(attached, closed) << c.name << "\n" << text;
        // An attach attempted while the interface was still claimed could be turned down, so an
        // attempt that was refused and then repeated does not pass.
        EXPECT_EQ(count_prefix(r.log, "ATTACH refused"), 0u) << c.name << "\n" << text;
    }
}

} // namespace
