// glimpser: opens one plug-in editor, in a child process put in the helpers' sandbox, in a
// borderless window at the bottom of the stacking order of an X server of the run's own, refuses
// editors that open dialogs, other windows or prompts, and saves a PNG thumbnail of it. The parent
// alone answers, from the child's report, and alone writes the PNG, once nothing of the editor runs
// any more: every failure is one line on standard error and status 70; its 25-second watchdog ends
// any run, and the child's whole process group, with 75.
#include "plugin/capture/AuCapture.hpp"
#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"
#include "plugin/capture/Photograph.hpp"
#include "plugin/capture/PrivateDisplay.hpp"
#include "plugin/capture/Thumbnail.hpp"
#include "plugin/capture/Vst3Capture.hpp"
#include "plugin/guard/Guard.hpp"
#include "plugin/json/JsonString.hpp"
#include "plugin/sandbox/Supervisor.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using orvo_plugin_sandbox::RecordKind;

constexpr char kWatchdogLine[] = "native editor watchdog expired\n";

struct Request {
  std::map<std::string, std::string> options;
  std::string format;
  std::string output;
  std::string classId;
};

// libstdc++'s own std::map::at says only "map::at"; callers match this text.
const std::string& optionAt(const std::map<std::string, std::string>& options, const char* name) {
  auto found = options.find(name);
  orvo_glimpser::require(found != options.end(), "map::at:  key not found");
  return found->second;
}

Request readCommandLine(int argc, char** argv) {
  using namespace orvo_glimpser;
  require(argc >= 6 && std::strcmp(argv[1], "glimpser") == 0,
          "usage: glimpser --format vst3|clap|au --output <png> --path <bundle> [--class-id <id>]");
  Request request;
  auto& options = request.options;
  for (int i = 2; i + 1 < argc; i += 2)
    require(options.emplace(argv[i], argv[i + 1]).second, "duplicate capture argument");
  request.format = optionAt(options, "--format");
  request.output = optionAt(options, "--output");
  request.classId = options.count("--class-id") != 0 ? options["--class-id"] : std::string();
  return request;
}

// The module's process: the sandbox first (the run's display the one socket it reaches), then the
// window and the capture; it reports the class and the PNG, the parent answers and saves.
int captureInChild(const orvo_plugin_sandbox::Report& report, const Request& request,
                   const orvo_glimpser::PrivateDisplay& display) {
  using namespace orvo_glimpser;
  try {
    const std::string authority = display.writeAuthority();
    require(!authority.empty() && orvo_helper_guard::apply({display.socketPath()}),
            "cannot restrict this helper; no plug-in code was loaded");
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("XAUTHORITY", authority.c_str(), 1);
    openCaptureWindow();
    if (request.format == "clap") {
      captureClap(optionAt(request.options, "--path"), request.classId, "");
    } else if (request.format == "vst3") {
      captureVst3(optionAt(request.options, "--path"), request.classId, "");
    } else if (request.format == "au") {
      captureAu(request.options, "");
    } else {
      fail("this helper does not support that format");
    }
    closeCaptureWindow();
    // The class's text holds no zero byte (CLAP and VST3 ids and Audio Unit codes are C text).
    std::string answer = exactClass;
    answer.push_back('\0');
    answer.append(thumbnailPng.begin(), thumbnailPng.end());
    report.send(RecordKind::answer, answer);
    _exit(0);
  } catch (const std::exception& failure) {
    report.send(RecordKind::failure, failure.what());
  } catch (...) {
    report.send(RecordKind::failure, "native editor exception: unknown");
  }
  return 70;
}

// The parent's answer: the first result or failure the child reports; without one, why it ended. A
// result is held (the class and the PNG) until nothing of the editor runs any more.
class Answer {
 public:
  void onRecord(const orvo_plugin_sandbox::Record& record) {
    if (answered_ || record.kind == RecordKind::stage) return;
    answered_ = true;
    if (record.kind == RecordKind::answer) {
      auto end = record.payload.find('\0');
      if (end == std::string::npos) end = record.payload.size();
      classId_ = record.payload.substr(0, end);
      if (end < record.payload.size())
        png_.assign(record.payload.begin() + std::ptrdiff_t(end) + 1, record.payload.end());
      status_ = 0;
    } else {
      std::fprintf(stderr, "%s\n", record.payload.c_str());
      std::fflush(stderr);
    }
  }
  const std::string& classId() const { return classId_; }
  const std::vector<std::uint8_t>& png() const { return png_; }
  int finish(const orvo_plugin_sandbox::Outcome& outcome) const {
    if (answered_) return status_;
    if (!outcome.reportIntact) {
      std::fprintf(stderr, "native editor corrupted the capture's report\n");
    } else if (outcome.signaled) {
      std::fprintf(stderr, "native editor crashed (signal %d)\n", outcome.code);
    } else {
      std::fprintf(stderr, "native editor exited early (status %d)\n", outcome.code);
    }
    return 70;
  }

 private:
  bool answered_ = false;
  int status_ = 70;
  std::string classId_;
  std::vector<std::uint8_t> png_;
};

// Every process of the run is gone: the supervisor killed the child's group, which no process of it
// can leave, and glimpser is the subreaper every orphan of it comes to. Only the display's server
// and what it started remain besides, and it has been ended first.
void reapEverything() {
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return;
  }
}

// Saved by glimpser itself, inside the same sandbox as the editor's (an output in a folder it
// denies is not written), after the run has ended.
int save(const std::string& output, const std::vector<std::uint8_t>& png) {
  try {
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    orvo_glimpser::require(png.size() > sizeof kSignature && png.size() <= orvo_glimpser::kPngLimit &&
                               std::equal(std::begin(kSignature), std::end(kSignature), png.begin()),
                           "editor PNG is unavailable or too large");
    orvo_glimpser::require(orvo_helper_guard::apply(), "cannot save editor thumbnail");
    orvo_glimpser::writeAtomically(output, png);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 70;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The watchdog is the parent's: nothing the module does in its own process can disarm it.
  orvo_plugin_sandbox::armWatchdog(25, kWatchdogLine, sizeof kWatchdogLine - 1, 75);
  Request request;
  try {
    request = readCommandLine(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 70;
  }
  // Orphans of the run come to glimpser, which waits for every one before it saves.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  orvo_glimpser::PrivateDisplay display;
  switch (display.start()) {
    case orvo_glimpser::PrivateDisplay::Started::ready:
      break;
    case orvo_glimpser::PrivateDisplay::Started::unconfined:
      std::fprintf(stderr, "cannot restrict this helper; no plug-in code was loaded\n");
      return 70;
    case orvo_glimpser::PrivateDisplay::Started::failed:
      std::fprintf(stderr, "cannot open the X display\n");
      return 70;
  }
  // Cancelled or timed out, glimpser asks its server to end before it does, so the server removes
  // its socket as on a clean end (killed with glimpser, it could not).
  orvo_plugin_sandbox::endWithRun(display.pid());
  Answer answer;
  // Whatever the module prints, on either stream, reaches standard error: standard output holds
  // the result line alone.
  orvo_plugin_sandbox::Outcome outcome = orvo_plugin_sandbox::superviseChild(
      {2, 2},
      [&](const orvo_plugin_sandbox::Report& report) {
        return captureInChild(report, request, display);
      },
      [&](const orvo_plugin_sandbox::Record& record) { answer.onRecord(record); });
  orvo_plugin_sandbox::endWithRun(-1);
  display.stop();
  reapEverything();
  int status = answer.finish(outcome);
  if (status == 0) status = save(request.output, answer.png());
  if (status != 0) return status;
  std::string line = "{\"classId\":" + orvo_plugin_json::jsonString(answer.classId()) + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  alarm(0);
  _exit(0);
}
