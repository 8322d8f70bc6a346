// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "plugin/tests/GlimpserFixture.hpp"

#include <X11/Xlib.h>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

#include <chrono>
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

bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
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
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!processesOf(user_->uid(), "Xvfb").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(processesOf(user_->uid(), "Xvfb"), std::vector<pid_t>{});
}

}  // namespace
