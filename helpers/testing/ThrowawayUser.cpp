/*
 * Creates a temporary user, fills its home folder and runs programs as that user in a private
 * mount namespace. Files are first made by the calling process; start hands the whole home to the
 * user, forks, enters the namespace and executes the program. run builds on start, collecting both
 * outputs against a time limit and reaping the child. The destructor removes the home and the
 * password file copy.
 */
#include "testing/ThrowawayUser.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace orvo_helper_testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserName = "orvo-throwaway";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Continues after partial writes and interruptions; any other error ends it quietly. It allocates
// nothing, so the forked child can use it too.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

}  // namespace

std::string throwawayUnavailable() {
  if (geteuid() != 0) return "a throwaway user needs root (the tests run as root in CI)";
  pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  // Tried in a child, because a successful unshare would move the test process itself into a new
  // namespace.
  if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "no mount namespace can be made here (unshare(CLONE_NEWNS) refused)";
  return {};
}

uid_t freeThrowawayUid() {
  // Parallel test programs start from different places so they rarely pick the same uid.
  for (uid_t step = 0; step < 4000; ++step) {
    // Stays within 61000 to 64999: process 12345 starts at 61345 and wraps round at the top. The
    // number serves as group id too, so both databases must lack it.
    uid_t uid = 61000 + (uid_t(getpid()) + step) % 4000;
    if (getpwuid(uid) == nullptr && getgrgid(uid) == nullptr) return uid;
  }
  throw std::runtime_error("no free uid for a throwaway user");
}

std::string passwdCopyWith(const std::string& entry) {
  char copy[] = "/var/tmp/orvo-throwaway-passwd.XXXXXX";
  int fd = mkstemp(copy);
  if (fd < 0) fail("mkstemp");
  std::ifstream original("/etc/passwd", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
  // Without a final newline the new entry would be joined to the last existing line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += entry + "\n";
  writeAll(fd, text);
  // mkstemp makes the file readable by its owner alone, but the dropped user must read it as
  // /etc/passwd.
  fchmod(fd, 0644);
  close(fd);
  return copy;
}

// Returns null on success, otherwise the name of the failed step with errno still set. The order
// matters: mounting and changing groups need root, so the user id goes last. It makes system calls
// only, which suits a child just forked.
const char* enterThrowawayNamespace(const char* passwdCopy, uid_t uid, gid_t gid) {
  if (unshare(CLONE_NEWNS) != 0) return "unshare";
  // Private first, so the bind mount below never reaches the machine's mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount private";
  if (passwdCopy && mount(passwdCopy, "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return "bind passwd";
  // Drops the supplementary groups inherited from root, which changing the ids would leave in
  // place.
  if (setgroups(0, nullptr) != 0) return "setgroups";
  if (setresgid(gid, gid, gid) != 0) return "setresgid";
  // Real, effective and saved ids all change, so the program cannot switch back to root.
  if (setresuid(uid, uid, uid) != 0) return "setresuid";
  return nullptr;
}

long landlockAbi() {
  // With this flag the call only reports the supported version and creates no ruleset; any error
  // counts as 0, no support.
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

ThrowawayUser::ThrowawayUser() : uid_(freeThrowawayUid()) {
  char home[] = "/var/tmp/orvo-throwaway.XXXXXX";
  if (mkdtemp(home) == nullptr) fail("mkdtemp");
  home_ = home;
  chmod(home, 0700);
  passwdCopy_ = passwdCopyWith(std::string(kUserName) + ":x:" + std::to_string(uid_) + ":" +
                               std::to_string(uid_) + ":throwaway test user:" + home_ + ":/bin/sh");
}

ThrowawayUser::~ThrowawayUser() {
  // The error code overloads keep a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(home_, ignored);
  fs::remove(passwdCopy_, ignored);
}

std::string ThrowawayUser::at(std::string_view relative) const {
  return home_ + "/" + std::string(relative);
}

// Makes missing parent folders and replaces an existing file. What it writes belongs to the
// calling process's user until giveAway or start runs.
void ThrowawayUser::write(std::string_view relative, std::string_view text) const {
  fs::path path = at(relative);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void ThrowawayUser::makeDirectory(std::string_view relative) const {
  fs::create_directories(at(relative));
}

void ThrowawayUser::link(std::string_view relative, const std::string& target) const {
  // The target is stored as given and need not exist; a relative one is resolved from the link's
  // own folder.
  fs::path path = at(relative);
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

std::string ThrowawayUser::install(const std::string& program, std::string_view relative) const {
  fs::path path = at(relative);
  fs::create_directories(path.parent_path());
  fs::copy_file(program, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms(0755));
  return path.string();
}

void ThrowawayUser::giveAway(const std::string& path) const {
  // lchown changes a link itself. Following it would hand the target, perhaps a system file, to
  // the throwaway user.
  if (lchown(path.c_str(), uid_, uid_) != 0) fail("lchown " + path);
  // symlink_status keeps a link to a folder from counting as a folder, and the iterator does not
  // enter linked folders by default.
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (lchown(entry.path().c_str(), uid_, uid_) != 0) fail("lchown " + entry.path().string());
  }
}

ThrowawayUser::Started ThrowawayUser::start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const Options& options) const {
  // Repeated at each start, so files added since the last one are handed over too.
  giveAway(home_);

  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argvText is complete, since growth could move the strings.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program gets exactly these variables; nothing is inherited from the test's environment.
  std::vector<std::string> envText = options.environment;
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  // The originals close at execve, while the dup2 copies on 1 and 2 lose the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) fail("pipe");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    // When merged, nothing is left holding the error pipe after execve, so its reader sees the end
    // at once.
    dup2(options.mergeStreams ? out[1] : err[1], 2);
    auto die = [](const char* what) {
      // Taken first, because the writes that follow may change errno.
      const char* reason = strerror(errno);
      writeAll(2, "throwaway user: ");
      writeAll(2, what);
      writeAll(2, ": ");
      writeAll(2, reason);
      writeAll(2, "\n");
      _exit(127);
    };
    if (const char* failed = enterThrowawayNamespace(options.passwdEntry ? passwdCopy_.c_str() : nullptr, uid_, uid_))
      die(failed);
    if (chdir("/") != 0) die("chdir");
    // Runs already as the throwaway user and inside the namespace, and must keep to
    // async-signal-safe calls.
    if (options.beforeStart) options.beforeStart();
    execve(program.c_str(), argv.data(), envp.data());
    die("execve");
  }
  // The parent must drop its write ends, or reading would never reach the end.
  close(out[1]);
  close(err[1]);
  // The caller takes over the process and both read ends: it has to reap the one and close the
  // others.
  return Started{child, out[0], err[0]};
}

RunResult ThrowawayUser::run(const std::string& program, const std::vector<std::string>& args,
                             const Options& options) const {
  const Started started = start(program, args, options);
  const pid_t child = started.pid;

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + options.limit;
  // The program's end is seen without reaping it, so the pipes can be timed against it.
  int ended = int(syscall(SYS_pidfd_open, child, 0));
  std::optional<std::chrono::steady_clock::time_point> endedAt;
  pollfd fds[3] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}, {ended, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the two pipes only: the loop goes on after the program has ended while a process it
  // left behind still holds one.
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      // Kills the started program only, not processes it made.
      kill(child, SIGKILL);
      break;
    }
    int ready = poll(fds, fds[2].fd >= 0 ? 3 : 2, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // The descriptor becomes readable at exit, but the child stays a zombie until waitpid below,
    // so its status is not lost.
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      endedAt = std::chrono::steady_clock::now();
      close(fds[2].fd);
      fds[2].fd = -1;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // If the program ends at 100 ms and a background process keeps a pipe until 400 ms, this gives
  // about 300 ms. It stays unset when both pipes closed before the end was noticed.
  if (endedAt && !result.timedOut)
    result.openAfterExit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *endedAt);
  // Closes what a timeout or a failed poll left open, and the process descriptor if its event
  // never came.
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace orvo_helper_testing
