// orvo-plugin-probe: puts itself in the helpers' sandbox, loads one plug-in module of another vendor
// and prints one JSON object describing it. Nothing of the module runs before the sandbox is in
// force, whatever the module prints goes to standard error, and a 20-second watchdog ends any run.
#include "plugin/guard/Guard.hpp"
#include "plugin/probe/ClapProbe.hpp"
#include "plugin/probe/ProbeJson.hpp"
#include "plugin/probe/Vst3Probe.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitFailure = 70;
constexpr int kExitWatchdog = 75;
constexpr unsigned kWatchdogSeconds = 20;

constexpr const char* kUsage =
    "orvo-plugin-probe \xE2\x80\x94 third-party plugin probe (no audio, no windows)\n"
    "\n"
    "usage: orvo-plugin-probe scan-one <path-to.vst3|.clap>\n"
    "\n"
    "Prints one JSON object on stdout describing the module's factory,\n"
    "its classes, and (best effort) the parameters of the first audio\n"
    "effect/instrument class. Parameter enumeration failure is NOT fatal:\n"
    "params is then null and paramsUnavailableReason says why.\n"
    "\n"
    "Formats: VST3 (by path), CLAP (by path).\n"
    "AU is NOT supported here: Audio Units are discovered through the\n"
    "system component registry by (type, subtype, manufacturer) triple\n"
    "rather than by filesystem path, which is a structurally different\n"
    "code path (cf. src/verify_au_main) and a separate task.\n"
    "\n"
    "exit codes: 0 ok, %d usage, %d load/probe failure, %d watchdog timeout (%us)\n";

void onWatchdog(int) {
  static const char line[] = "{\"error\":\"watchdog timeout\",\"stage\":\"timeout\"}\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  _exit(kExitWatchdog);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "scan-one") != 0) {
    std::fprintf(stderr, kUsage, kExitUsage, kExitFailure, kExitWatchdog, kWatchdogSeconds);
    return kExitUsage;
  }

  struct sigaction action {};
  action.sa_handler = onWatchdog;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
  alarm(kWatchdogSeconds);

  // The success object keeps the caller's standard output to itself; everything else printed on
  // standard output from here on (the module's chatter included) lands on standard error.
  if (int copy = dup(1); copy >= 0) {
    if (FILE* out = fdopen(copy, "w"); out != nullptr) {
      orvo_probe::gJsonOut = out;
      dup2(2, 1);
    } else {
      close(copy);
    }
  }

  const std::string path = argv[2];
  if (!orvo_helper_guard::apply()) {
    orvo_probe::failJson("guard", "cannot restrict this helper; no plug-in code was loaded", path);
    return kExitFailure;
  }
  using orvo_probe::endsWith;
  if (endsWith(path, ".clap") || endsWith(path, ".clap/")) return orvo_probe::scanClap(path);
  if (endsWith(path, ".component") || endsWith(path, ".component/")) {
    orvo_probe::failJson("format",
                         "AU is not scannable by path; Audio Units resolve through the system "
                         "component registry by (type, subtype, manufacturer) triple",
                         path);
    return kExitFailure;
  }
  return orvo_probe::scanVst3(path);
}
