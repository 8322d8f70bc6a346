#pragma once
// The fixtures glimpser's tests share: a private Xvfb, the built glimpser run as a throwaway user,
// and reading back what it saved. Include after GoogleTest: Xlib's macros break its headers.
#include "testing/ThrowawayUser.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvo_glimpser_testing {

namespace fs = std::filesystem;
using orvo_helper_testing::RunResult;
using orvo_helper_testing::ThrowawayUser;

// A private X server for one test: Xvfb on a display number of its own choosing.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      // -noreset: a server that regenerates when its last client leaves refuses the next test
      // case's connection for a moment ("cannot open the X display").
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

inline bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// A decoded PNG: its size and its pixels as RGBA, width * 4 bytes per row.
struct Png {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
inline std::optional<Png> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Png out{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private X server for each test case.
class GlimpserX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    server_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }
  std::unique_ptr<Xvfb> server_;
};

// The built glimpser, run as a throwaway user under the test case's Xvfb.
class GlimpserRun : public GlimpserX {
 protected:
  void SetUp() override {
    if (auto why = orvo_helper_testing::throwawayUnavailable(); !why.empty()) GTEST_SKIP() << why;
    GlimpserX::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_ = std::make_unique<ThrowawayUser>();
    program_ = user_->install(GLIMPSER_PROGRAM, "Library/Audio/Plug-Ins/CLAP/glimpser");
    char scratch[] = "/tmp/orvo-glimpser-test.XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    scratch_ = scratch;
    user_->giveAway(scratch_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }
  std::string module(const std::string& kind) {
    return user_->install(std::string(TEST_MODULE_DIR) + "/e." + kind + ".clap",
                          "Library/Audio/Plug-Ins/CLAP/e." + kind + ".clap");
  }
  std::string output() const { return scratch_ + "/o.png"; }
  std::string marker() const { return scratch_ + "/marker"; }
  RunResult glimpser(const std::vector<std::string>& args, bool passwdEntry = true,
                     const std::string& display = "") {
    return user_->run(program_, args, options(passwdEntry, display));
  }
  ThrowawayUser::Options options(bool passwdEntry = true, const std::string& display = "") const {
    ThrowawayUser::Options options;
    options.passwdEntry = passwdEntry;
    options.environment = {"PATH=/usr/bin:/bin",
                           "DISPLAY=" + (display.empty() ? server_->display() : display),
                           "ORVO_TEST_MARKER=" + marker()};
    options.environment.insert(options.environment.end(), environment_.begin(), environment_.end());
    options.limit = limit_;
    return options;
  }
  std::vector<std::string> captureArgs(const std::string& kind, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"glimpser", "--format", "clap", "--output", output(),
                                     "--path", module(kind)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunResult capture(const std::string& kind, std::vector<std::string> extra = {}) {
    return glimpser(captureArgs(kind, std::move(extra)));
  }
  std::unique_ptr<ThrowawayUser> user_;
  std::string program_;
  std::string scratch_;
  // More for the program's environment, and when the run is killed.
  std::vector<std::string> environment_;
  std::chrono::seconds limit_{60};
};

}  // namespace orvo_glimpser_testing

#define NEED_SANDBOX()                        \
  if (orvo_helper_testing::landlockAbi() < 1) \
  GTEST_SKIP() << "this kernel has no Landlock: glimpser refuses to load anything here"
