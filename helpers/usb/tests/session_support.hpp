#pragma once
// One helper session in a child process: the fake device behind the entry function, standard input
// and output on pipes (or the test's socket), what the device received on a log pipe.

#include "fake_usb_backend.hpp"
#include "kr1_usb_helper.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kr1::test {

enum class RunAs { root, user }; // user: uid and gid 65534

struct Session {
    int exit_status = -1; // when it exited
    int signal = 0;       // when a signal ended it
    std::string output;   // standard output
    std::string errors;   // standard error
    std::string log;      // what the device saw
};

inline int alarm_log_fd = -1;
// Records what the helper arms and lets an armed alarm fire after one second instead.
inline unsigned logged_alarm(unsigned seconds) {
    std::string line = "ALARM " + std::to_string(seconds) + "\n";
    if (::write(alarm_log_fd, line.data(), line.size()) < 0)
        return 0;
    return ::alarm(seconds == 0 ? 0 : 1);
}

inline std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads every descriptor to its end, whichever writes first.
inline std::vector<std::string> drainAll(std::vector<int> fds) {
    std::vector<std::string> out(fds.size());
    std::vector<bool> open(fds.size(), true);
    std::size_t remaining = fds.size();
    while (remaining > 0) {
        std::vector<pollfd> polled;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (open[i]) {
                polled.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        if (::poll(polled.data(), polled.size(), -1) < 0)
            break;
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (!polled[k].revents)
                continue;
            char buffer[4096];
            ssize_t n = ::read(polled[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                open[which[k]] = false;
                --remaining;
            } else {
                out[which[k]].append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return out;
}

// Runs `kr1-usb-helper ARGS` against the fake device with `input` on standard input. With a signal
// given, standard input stays open until the ready line came and the signal was sent.
inline Session run_session(const FakeScript& script, const std::vector<std::string>& args, const std::string& input,
                           RunAs as = RunAs::user, int signal_after_ready = 0) {
    int in[2], out[2], err[2], log[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err) || ::pipe(log))
        return {};
    std::fflush(nullptr);
    // A helper that ends early must not take the test down with the input still unwritten.
    std::signal(SIGPIPE, SIG_IGN);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], log[0]})
            ::close(fd);
        if (as == RunAs::user && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        alarm_log_fd = log[1];
        std::vector<std::string> all{"kr1-usb-helper"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The stdio streams of the test process start afresh on the new descriptors.
        std::clearerr(stdin);
        static FakeUsbBackend* device = new FakeUsbBackend(script, log[1]);
        HelperHooks hooks;
        hooks.arm_alarm = logged_alarm;
        hooks.signal_grace_seconds = 1;
        std::exit(run_helper(static_cast<int>(argv.size() - 1), argv.data(), *device, hooks));
    }
    for (int fd : {in[0], out[1], err[1], log[1]})
        ::close(fd);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        // The helper may end before reading everything; what it answered still counts.
    }
    std::string before_signal;
    if (signal_after_ready != 0) {
        char buffer[4096];
        while (before_signal.find("READY KR1_USB_HELPER_V2\n") == std::string::npos) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            before_signal.append(buffer, static_cast<std::size_t>(n));
        }
        ::kill(pid, signal_after_ready);
    }
    ::close(in[1]);
    auto streams = drainAll({out[0], err[0], log[0]});
    streams[0] = before_signal + streams[0];
    for (int fd : {out[0], err[0], log[0]})
        ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Session session;
    if (WIFEXITED(status))
        session.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        session.signal = WTERMSIG(status);
    session.output = streams[0];
    session.errors = streams[1];
    session.log = streams[2];
    return session;
}

// The log lines that begin with `prefix`.
inline std::vector<std::string> log_lines(const std::string& log, const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        auto line = log.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace kr1::test
