// glimpser: opens one plug-in editor, in a child process put in the helpers' sandbox, in a
// borderless window at the bottom of the stacking order, refuses editors that open dialogs, other
// windows or prompts, and saves a PNG thumbnail of it. The parent alone answers, from the child's
// report: every failure is one line on standard error and status 70; its 25-second watchdog ends any
// run, and the child's whole process group, with 75.
#include "plugin/capture/AuCapture.hpp"
#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"
#include "plugin/capture/Vst3Capture.hpp"
#include "plugin/guard/Guard.hpp"
#include "plugin/json/JsonString.hpp"
#include "plugin/sandbox/Supervisor.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

// The module's process: the sandbox first, then the window and the capture; it reports, the parent
// answers.
int captureInChild(const orvo_plugin_sandbox::Report& report, const Request& request) {
  using namespace orvo_glimpser;
  try {
    require(orvo_helper_guard::apply(), "cannot restrict this helper; no plug-in code was loaded");
    openCaptureWindow();
    if (request.format == "clap") {
      captureClap(optionAt(request.options, "--path"), request.classId, request.output);
    } else if (request.format == "vst3") {
      captureVst3(optionAt(request.options, "--path"), request.classId, request.output);
    } else if (request.format == "au") {
      captureAu(request.options, request.output);
    } else {
      fail("this helper does not support that format");
    }
    closeCaptureWindow();
    report.send(RecordKind::answer, exactClass);
    _exit(0);
  } catch (const std::exception& failure) {
    report.send(RecordKind::failure, failure.what());
  } catch (...) {
    report.send(RecordKind::failure, "native editor exception: unknown");
  }
  return 70;
}

// The parent's answer: the first result or failure the child reports; without one, why it ended.
class Answer {
 public:
  void onRecord(const orvo_plugin_sandbox::Record& record) {
    if (answered_ || record.kind == RecordKind::stage) return;
    answered_ = true;
    if (record.kind == RecordKind::answer) {
      std::string line = "{\"classId\":" + orvo_plugin_json::jsonString(record.payload) + "}\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      status_ = 0;
    } else {
      std::fprintf(stderr, "%s\n", record.payload.c_str());
      std::fflush(stderr);
    }
  }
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
};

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
  Answer answer;
  // What the module prints keeps its stream: standard output before the result line.
  orvo_plugin_sandbox::Outcome outcome = orvo_plugin_sandbox::superviseChild(
      {1, 2},
      [&](const orvo_plugin_sandbox::Report& report) { return captureInChild(report, request); },
      [&](const orvo_plugin_sandbox::Record& record) { answer.onRecord(record); });
  int status = answer.finish(outcome);
  if (status != 0) return status;
  alarm(0);
  _exit(0);
}
