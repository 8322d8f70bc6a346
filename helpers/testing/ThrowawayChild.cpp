#include "ThrowawayChild.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::testing {

namespace {

uid_t freeUid() {
  for (uid_t uid = 61000; uid < 65000; ++uid)
    if (!::getpwuid(uid) && !::getgrgid(uid)) return uid;
  return 0;
}

[[noreturn]] void childFails(const char* step) {
  std::fprintf(stderr, "throwaway user: %s failed: %s\n", step, std::strerror(errno));
  std::fflush(stderr);
  ::_exit(125);
}

}  // namespace

std::string throwawayUserUnavailable() {
  if (::geteuid() != 0) return "making a throwaway user needs root (a private mount namespace and a uid change)";
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "this machine allows no private mount namespace";
  return {};
}

ChildOutcome runAsThrowawayUser(const std::function<int(const ThrowawayUser&)>& body) {
  ChildOutcome outcome;
  ThrowawayUser user;
  user.uid = freeUid();
  user.gid = user.uid;
  user.name = "orvo-throwaway";
  std::string home = "/var/tmp/orvo-home-XXXXXX";
  std::string passwd = "/var/tmp/orvo-passwd-XXXXXX";
  if (user.uid == 0 || !::mkdtemp(home.data())) return outcome;
  const int passwdFd = ::mkstemp(passwd.data());
  if (passwdFd < 0) return outcome;
  ::close(passwdFd);
  user.home = home;
  {
    std::ifstream in("/etc/passwd");
    std::ostringstream copy;
    copy << in.rdbuf();
    std::string text = copy.str();
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text += user.name + ":x:" + std::to_string(user.uid) + ":" + std::to_string(user.gid) + ":Orvo throwaway:" +
            user.home + ":/bin/sh\n";
    std::ofstream(passwd) << text;
  }
  ::chmod(passwd.c_str(), 0644);
  ::chown(user.home.c_str(), user.uid, user.gid);
  ::chmod(user.home.c_str(), 0755);

  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    if (::unshare(CLONE_NEWNS) != 0) childFails("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) childFails("making / private");
    if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) childFails("binding /etc/passwd");
    if (::setgroups(0, nullptr) != 0) childFails("setgroups");
    if (::setresgid(user.gid, user.gid, user.gid) != 0) childFails("setresgid");
    if (::setresuid(user.uid, user.uid, user.uid) != 0) childFails("setresuid");
    const int result = body(user);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  std::error_code ignored;
  std::filesystem::remove_all(user.home, ignored);
  std::filesystem::remove(passwd, ignored);
  return outcome;
}

}  // namespace orvo::testing
