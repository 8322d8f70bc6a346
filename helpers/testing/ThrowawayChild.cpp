/*
 * Makes a temporary user with a home folder and a password file copy, then forks a child that
 * becomes that user, runs the given function and sends its output back through two pipes. The
 * session's constructor prepares the files once, run may be called repeatedly on them, and the
 * destructor deletes them. A failed preparation is not thrown: run then returns its outcome
 * unchanged.
 */
#include "ThrowawayChild.hpp"

#include "ThrowawayUser.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo::testing {

namespace {

// Reads errno, so it must directly follow the failing step. _exit skips the exit handlers and
// static destructors copied from the test program.
[[noreturn]] void childFails(const char* step) {
  std::fprintf(stderr, "throwaway user: %s failed: %s\n", step, std::strerror(errno));
  std::fflush(stderr);
  ::_exit(125);
}

}  // namespace

std::string throwawayUserUnavailable() { return orvo_helper_testing::throwawayUnavailable(); }

ThrowawayUserSession::ThrowawayUserSession(bool homeInDatabase) {
  std::string home = "/var/tmp/orvo-home-XXXXXX";
  try {
    user_.uid = orvo_helper_testing::freeThrowawayUid();
  } catch (const std::exception&) {
    return;
  }
  user_.gid = user_.uid;
  user_.name = "orvo-throwaway";
  if (!::mkdtemp(home.data())) return;
  // Set only once the folder exists, so the destructor never removes a path that was not made.
  user_.home = home;
  try {
    // Without homeInDatabase the home field is empty, as in "orvo-throwaway:x:61345:61345:Orvo
    // throwaway::/bin/sh", while user_.home still names the folder.
    passwd_ = orvo_helper_testing::passwdCopyWith(user_.name + ":x:" + std::to_string(user_.uid) + ":" +
                                                  std::to_string(user_.gid) + ":Orvo throwaway:" +
                                                  (homeInDatabase ? user_.home : std::string()) + ":/bin/sh");
  } catch (const std::exception&) {
    return;
  }
  ::chown(user_.home.c_str(), user_.uid, user_.gid);
  ::chmod(user_.home.c_str(), 0755);
  ready_ = true;
}

ThrowawayUserSession::~ThrowawayUserSession() {
  std::error_code ignored;
  if (!user_.home.empty()) std::filesystem::remove_all(user_.home, ignored);
  if (!passwd_.empty()) std::filesystem::remove(passwd_, ignored);
}

ChildOutcome ThrowawayUserSession::run(const std::function<int(const ThrowawayUser&)>& body) const {
  ChildOutcome outcome;
  if (!ready_) return outcome;
  const ThrowawayUser& user = user_;
  const std::string& passwd = passwd_;
  int out[2];
  int err[2];
  if (::pipe(out) != 0) return outcome;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  // The child flushes its stdio streams into the pipes when the function ends: whatever the test
  // program still held in them (gtest's own lines, kept back when it prints little) would be taken
  // for the function's output, so nothing may be pending when the child is made.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    // Comes after the pipes are in place, so a failed step is reported in outcome.err.
    if (const char* failed = orvo_helper_testing::enterThrowawayNamespace(passwd.c_str(), user.uid, user.gid))
      childFails(failed);
    const int result = body(user);
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    // Both pipes are watched together: reading one to its end first could block a child that has
    // filled the other.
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
          // poll ignores a negative descriptor, so the finished pipe is no longer watched.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137. An exit status keeps only the low 8 bits, so a
    // function returning 256 reads as 0.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  return outcome;
}

ChildOutcome runAsThrowawayUser(const std::function<int(const ThrowawayUser&)>& body) {
  const ThrowawayUserSession session;
  return session.run(body);
}

}  // namespace orvo::testing
