// glimpser: puts itself in the helpers' sandbox, opens one plug-in editor in a borderless window at
// the bottom of the stacking order, refuses editors that open dialogs, other windows or prompts, and
// saves a PNG thumbnail of it. Every failure is one line on standard error and status 70; a
// 25-second watchdog ends any run with 75.
#include "plugin/capture/AuCapture.hpp"
#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"
#include "plugin/capture/Vst3Capture.hpp"
#include "plugin/guard/Guard.hpp"
#include "plugin/json/JsonString.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

void watchdog(int) {
  static const char line[] = "native editor watchdog expired\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  _exit(75);
}

int run(int argc, char** argv) {
  using namespace orvo_glimpser;
  require(argc >= 6 && std::strcmp(argv[1], "glimpser") == 0,
          "usage: glimpser --format vst3|clap|au --output <png> --path <bundle> [--class-id <id>]");
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2)
    require(options.emplace(argv[i], argv[i + 1]).second, "duplicate capture argument");
  // libstdc++'s own std::map::at says only "map::at"; callers match this text.
  auto at = [&](const char* name) -> const std::string& {
    auto found = options.find(name);
    require(found != options.end(), "map::at:  key not found");
    return found->second;
  };
  const std::string format = at("--format");
  const std::string output = at("--output");
  const auto classId = options.count("--class-id") != 0 ? options["--class-id"] : std::string();

  require(orvo_helper_guard::apply(), "cannot restrict this helper; no plug-in code was loaded");
  openCaptureWindow();
  if (format == "clap") {
    captureClap(at("--path"), classId, output);
  } else if (format == "vst3") {
    captureVst3(at("--path"), classId, output);
  } else if (format == "au") {
    captureAu(options, output);
  } else {
    fail("this helper does not support that format");
  }
  closeCaptureWindow();
  std::string line = "{\"classId\":" + orvo_plugin_json::jsonString(exactClass) + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  alarm(0);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = watchdog;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(25);
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "native editor exception: unknown\n");
  }
  return 70;
}
