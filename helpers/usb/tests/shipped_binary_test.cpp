// The shipped kr1-usb-helper, where no device is needed: arguments, socket paths, listing.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

Outcome run(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) || ::pipe(err))
        return {};
    std::vector<std::string> all{KR1_USB_HELPER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    outcome.out = read_all(out[0]);
    outcome.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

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
        std::string name;
        for (const auto& a : c.args)
            name += a + " ";
        EXPECT_EQ(outcome.status, c.status) << name;
        EXPECT_EQ(outcome.out, c.out) << name;
        EXPECT_EQ(outcome.err, "") << name;
    }
}

} // namespace
