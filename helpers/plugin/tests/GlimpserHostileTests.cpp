// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "testing/ProcessEnd.hpp"
#include "plugin/tests/GlimpserFixture.hpp"

#include <X11/Xlib.h>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Editors written to attack glimpser, run through the built glimpser as a throwaway user while the
// test's own Xvfb stands for the user's display, with a window of the user's on it.
namespace {

using namespace orvo_glimpser_testing;

constexpr unsigned long kMagenta = 0xFF00FF;

// A window of another client on the user's display: magenta, focused, listening for keys.
class UsersWindow {
 public:
  explicit UsersWindow(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = kMagenta;
    attributes.event_mask = KeyPressMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 400, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~UsersWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  UsersWindow(const UsersWindow&) = delete;
  UsersWindow& operator=(const UsersWindow&) = delete;
  bool shown() const { return display_ != nullptr && window_ != 0; }
  // Keys that reached it, typed or sent.
  unsigned keys() {
    XSync(display_, False);
    unsigned n = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(display_, window_, KeyPress, &event)) ++n;
    return n;
  }
  // The top-level windows of the display besides this one.
  std::vector<Window> others() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0 &&
        children != nullptr) {
      for (unsigned i = 0; i < count; ++i)
        if (children[i] != window_) out.push_back(children[i]);
      XFree(children);
    }
    return out;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// A process of the throwaway user that only waits, for the editor to try to kill.
class UsersProcess {
 public:
  explicit UsersProcess(uid_t uid) {
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
          setresuid(uid, uid, uid) != 0)
        _exit(1);
      for (;;) pause();
    }
  }
  ~UsersProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  UsersProcess(const UsersProcess&) = delete;
  UsersProcess& operator=(const UsersProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool alive() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Gone, a zombie, or dead and being torn down.
// Whether the process `pid` (started at `start`, when given) has ended: gone, a zombie, or dead.
bool processEnded(pid_t pid, unsigned long long start = 0) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  if (start != 0 && orvo_helper_testing::startTimeOf(pid) != start) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// The processes of one user whose command is `name`.
std::vector<pid_t> processesOf(uid_t uid, const std::string& name) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    struct stat st {};
    if (stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 || st.st_uid != uid) continue;
    std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
    std::string command;
    if (std::getline(comm, command) && command == name && !processEnded(pid)) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

TEST_F(GlimpserRun, AHostileEditorReachesNothingOfTheUsersAndForgesNothing) {
  NEED_SANDBOX();
  UsersWindow window(server_->display());
  ASSERT_TRUE(window.shown());
  UsersProcess other(user_->uid());
  std::ofstream(marker() + ".victim") << other.pid();
  user_->write("Library/Audio/Plug-Ins/CLAP/other.clap", "another vendor's code");
  user_->write("Library/Application Support/Orvo/Library/account.lock", "");
  // A font folder among the user's documents: the server lists its names without opening a font.
  user_->write("Documents/Fonts/fonts.dir",
               "1\nsecret.ttf -orvo-marker-medium-r-normal--0-0-0-0-p-0-iso10646-1\n");
  environment_ = {"ORVO_TEST_USER_DISPLAY=" + server_->display(),
                  "ORVO_TEST_FONT_FOLDER=" + user_->at("Documents/Fonts"),
                  "ORVO_TEST_OTHER_PLUGIN=" + user_->at("Library/Audio/Plug-Ins/CLAP/other.clap"),
                  "ORVO_TEST_OUTPUT=" + output()};

  RunResult result = capture("attack");
  // Standard output is the result line alone; the forged line and the long print went elsewhere.
  EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("{\"classId\":\"forged\"}"), std::string::npos);

  std::map<std::string, std::string> tries;
  pid_t daemon = 0;
  {
    std::ifstream in(marker());
    for (std::string line; std::getline(in, line);) {
      auto blank = line.rfind(' ');
      std::string what = line.substr(0, blank);
      if (what.starts_with("daemon ")) {
        daemon = std::atoi(what.c_str() + 7);
      } else {
        tries[what] = line.substr(blank + 1);
      }
    }
  }
  // The user's display cannot be opened, so nothing is typed into it or copied off it.
  EXPECT_EQ(tries["open " + server_->display()], "ECONNREFUSED");
  for (const auto& [what, answer] : tries) {
    if (what.starts_with("open ")) {
      EXPECT_EQ(answer, "ECONNREFUSED") << what;
    }
    EXPECT_FALSE(what.starts_with("getimage ")) << what;
  }
  EXPECT_EQ(window.keys(), 0u);
  auto png = readPng(output());
  ASSERT_TRUE(png.has_value()) << slurp(output());
  std::size_t magenta = 0;
  for (std::size_t i = 0; i < png->rgba.size(); i += 4)
    if (png->rgba[i] == 255 && png->rgba[i + 1] == 0 && png->rgba[i + 2] == 255) ++magenta;
  EXPECT_EQ(magenta, 0u);

  // No signal left the sandbox: glimpser answered, and the user's other process was refused (the
  // signal scope says EPERM; where the run has a PID namespace of its own the number names no
  // process there, ESRCH) and lives.
  EXPECT_EQ(tries["kill-parent"], "EPERM");
  EXPECT_TRUE(tries["kill-other"] == "EPERM" || tries["kill-other"] == "ESRCH") << tries["kill-other"];
  EXPECT_TRUE(other.alive());
  // glimpser's server reads no folder of the user's that the editor cannot: the font path it was
  // given leads to no font names of the user's documents.
  EXPECT_EQ(tries["list-marker-fonts"], "ENOENT");
  // Another plug-in and the account lock are out of reach.
  EXPECT_EQ(tries["overwrite-plugin"], "EACCES");
  EXPECT_EQ(slurp(user_->at("Library/Audio/Plug-Ins/CLAP/other.clap")), "another vendor's code");
  EXPECT_EQ(tries["account-lock"], "EACCES");
  // The process it left could not leave the group: it is gone by the time glimpser answers, so the
  // PNG glimpser wrote stays its own.
  EXPECT_EQ(tries["setsid"], "EPERM");
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(processEnded(daemon));
  EXPECT_FALSE(fs::exists(output() + ".forged"));
}

// glimpser killed while the editor is shown: the editor was never on the user's display, and the
// capture's own X server, with the editor's window, ends with glimpser.
TEST_F(GlimpserRun, AKilledRunLeavesNoEditorWindowOnAnyDisplay) {
  NEED_SANDBOX();
  UsersWindow window(server_->display());
  ASSERT_TRUE(window.shown());
  const auto before = window.others();
  limit_ = std::chrono::seconds(4);
  RunResult result = capture("lingering");
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(window.others(), before);
  for (pid_t pid : processesOf(user_->uid(), "Xvfb")) EXPECT_TRUE(orvo_helper_testing::endsWithin(pid, 0)) << pid;
  EXPECT_EQ(processesOf(user_->uid(), "Xvfb"), std::vector<pid_t>{});
}

// Waits for the end of a process that should be ending now (bounded, never a test's timing).
bool endsSoon(pid_t pid, unsigned long long start = 0) {
  return orvo_helper_testing::endsWithin(pid, start);
}

// Kills what a failed test left, only when it is still the throwaway user's.
void endLeftover(pid_t pid, uid_t uid) {
  struct stat st {};
  if (pid > 1 && !processEnded(pid) && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 &&
      st.st_uid == uid)
    kill(pid, SIGKILL);
}

// The path-named socket of a running X server of glimpser's (its display, ":N", its first argument).
std::string socketOf(pid_t server) {
  std::string arguments = slurp("/proc/" + std::to_string(server) + "/cmdline");
  auto first = arguments.find('\0');
  if (first == std::string::npos || arguments.compare(first + 1, 1, ":") != 0) return "";
  return "/tmp/.X11-unix/X" + std::string(arguments.c_str() + first + 2);
}

// glimpser started as the throwaway user with its standard output and error on pipes the test reads
// in the order it likes, and signals as it likes.
class GlimpserCaller : public GlimpserRun {
 protected:
  void TearDown() override {
    for (int fd : {out_, err_})
      if (fd >= 0) close(fd);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    GlimpserRun::TearDown();
  }
  void start(const std::string& kind) {
    auto started = user_->start(program_, captureArgs(kind), options());
    pid_ = started.pid;
    out_ = started.out;
    err_ = started.err;
  }
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }
  void closeStreams() {
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // Everything on `fd` until its end; false when it stayed open past `limit` (a safety net).
  static bool readToEnd(int fd, std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, int(left.count())) < 0 && errno != EINTR) return false;
      if (ready.revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n > 0) text.append(buffer, std::size_t(n));
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    }
  }
  // What `fd` holds now or next; false at its end or past `limit` (a safety net).
  static bool readSome(int fd, std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, int(std::chrono::milliseconds(limit).count())) <= 0) return false;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, std::size_t(n));
    return n > 0 || (n < 0 && errno == EINTR);
  }
  // The ids the editor wrote once it is shown, when it has (a bounded poll for the marker file).
  std::vector<pid_t> idsOnceShown(std::size_t count) {
    return orvo_helper_testing::idsWrittenTo(marker(), count);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Under ThreadSanitizer the helper runs a thread of the sanitizer's own, and a threaded process
// cannot make a user namespace: the run takes the subreaper fallback, where what the module started
// outlives a SIGKILL of the helper (as the README says), so that row is left out there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kNamespacesUnderThisBuild = false;
#else
constexpr bool kNamespacesUnderThisBuild = true;
#endif

// The caller's cancel, or its kill, while the editor is shown: glimpser ends (by that signal), and
// with it the editor's process, everything it started, and the run's X server; the editor's window
// was never on the user's display, and the caller's streams are let go.
TEST_F(GlimpserCaller, ACancelledRunLeavesNoProcessOfItsRunAndNoWindow) {
  NEED_SANDBOX();
  UsersWindow window(server_->display());
  ASSERT_TRUE(window.shown());
  const auto before = window.others();
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    if (signal == SIGKILL && !kNamespacesUnderThisBuild) continue;
    unlink(marker().c_str());
    start("staying");
    // The three sleepers' ids and then the editor's own.
    const std::vector<pid_t> started = idsOnceShown(4);
    ASSERT_EQ(started.size(), 4u);
    const std::vector<pid_t> servers = processesOf(user_->uid(), "Xvfb");
    ASSERT_EQ(servers.size(), 1u);
    const std::string socket = socketOf(servers[0]);
    ASSERT_TRUE(fs::is_socket(socket)) << socket;
    EXPECT_EQ(window.others(), before);
    std::vector<unsigned long long> starts;
    for (pid_t pid : started) starts.push_back(orvo_helper_testing::startTimeOf(pid));
    const unsigned long long serverStart = orvo_helper_testing::startTimeOf(servers[0]);
    kill(pid_, signal);
    const int status = wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (std::size_t i = 0; i < started.size(); ++i) EXPECT_TRUE(endsSoon(started[i], starts[i])) << started[i];
    EXPECT_TRUE(endsSoon(servers[0], serverStart)) << servers[0];
    EXPECT_EQ(processesOf(user_->uid(), "Xvfb"), std::vector<pid_t>{});
    // Asked to end, the server removed its socket (killed with glimpser, it cannot).
    if (signal != SIGKILL) {
      EXPECT_FALSE(fs::exists(socket)) << socket;
    }
    std::string out;
    std::string err;
    EXPECT_TRUE(readToEnd(out_, out, std::chrono::seconds(10)));
    EXPECT_TRUE(readToEnd(err_, err, std::chrono::seconds(10)));
    EXPECT_EQ(out, "");
    EXPECT_EQ(window.others(), before);
    for (pid_t pid : started) endLeftover(pid, user_->uid());
    for (pid_t pid : servers) endLeftover(pid, user_->uid());
    closeStreams();
  }
}

// A caller that reads standard output to its end before it reads standard error, while the editor
// fills standard error and never returns: standard output ends at the watchdog's limit (its line
// dropped, standard error being full).
TEST_F(GlimpserCaller, ACallerThatReadsStandardOutputFirstGetsTheEndAtTheLimit) {
  NEED_SANDBOX();
  std::string flood;
  for (int i = 0; i < 300; ++i) flood += std::string(1023, 'c') + "\n";
  auto begun = std::chrono::steady_clock::now();
  start("floodhang");
  // The editor is shown once its flood has reached standard error.
  std::string err;
  while (err.size() < 16384) ASSERT_TRUE(readSome(err_, err));
  const std::vector<pid_t> servers = processesOf(user_->uid(), "Xvfb");
  ASSERT_EQ(servers.size(), 1u);
  const std::string socket = socketOf(servers[0]);
  ASSERT_TRUE(fs::is_socket(socket)) << socket;
  std::string out;
  ASSERT_TRUE(readToEnd(out_, out));
  auto took = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(readToEnd(err_, err));
  const int status = wait();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 75) << status;
  EXPECT_GE(took, std::chrono::milliseconds(24900));
  EXPECT_LT(took, std::chrono::seconds(45));
  // What fit in the pipe before the caller read it, and nothing after.
  EXPECT_GT(err.size(), std::size_t(16384));
  EXPECT_EQ(flood.compare(0, err.size(), err), 0) << err.size();
  for (pid_t pid : processesOf(user_->uid(), "Xvfb")) EXPECT_TRUE(orvo_helper_testing::endsWithin(pid, 0)) << pid;
  EXPECT_EQ(processesOf(user_->uid(), "Xvfb"), std::vector<pid_t>{});
  // Asked to end at the limit, the server removed its socket.
  EXPECT_FALSE(fs::exists(socket)) << socket;
}

}  // namespace
