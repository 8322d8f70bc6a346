// orvo-plugin-probe: loads one plug-in module of another vendor in a child process put in the
// helpers' sandbox, and prints one JSON object describing it. Nothing of the module runs before the
// sandbox is in force; the parent alone writes the answer, from the child's report, so whatever the
// module prints goes to standard error, and its 20-second watchdog ends the child's whole group.
#include "plugin/guard/Guard.hpp"
#include "plugin/probe/ClapProbe.hpp"
#include "plugin/probe/ProbeAnswer.hpp"
#include "plugin/probe/ProbeJson.hpp"
#include "plugin/probe/Vst3Probe.hpp"
#include "plugin/sandbox/Supervisor.hpp"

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

constexpr char kWatchdogLine[] = "{\"error\":\"watchdog timeout\",\"stage\":\"timeout\"}\n";

// The module's process: the sandbox first, then the module; it reports, the parent answers.
int probeInChild(const orvo_plugin_sandbox::Report& report, const std::string& path) {
  using namespace orvo_probe;
  gReport = &report;
  reachStage("guard");
  if (!orvo_helper_guard::apply()) {
    reportFailure("guard", "cannot restrict this helper; no plug-in code was loaded");
    return kExitFailure;
  }
  if (endsWith(path, ".clap") || endsWith(path, ".clap/")) return scanClap(path);
  if (endsWith(path, ".component") || endsWith(path, ".component/")) {
    reachStage("format");
    reportFailure("format",
                  "AU is not scannable by path; Audio Units resolve through the system "
                  "component registry by (type, subtype, manufacturer) triple");
    return kExitFailure;
  }
  return scanVst3(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "scan-one") != 0) {
    std::fprintf(stderr, kUsage, kExitUsage, kExitFailure, kExitWatchdog, kWatchdogSeconds);
    return kExitUsage;
  }

  // The watchdog is the parent's: nothing the module does in its own process can disarm it.
  orvo_plugin_sandbox::armWatchdog(kWatchdogSeconds, kWatchdogLine, sizeof kWatchdogLine - 1,
                                   kExitWatchdog);
  const std::string path = argv[2];
  orvo_probe::ProbeAnswer answer(path);
  // Whatever the module prints, on either stream, reaches standard error through the parent, which
  // writes it, and its own lines after it, without waiting for the caller.
  orvo_plugin_sandbox::Outcome outcome = orvo_plugin_sandbox::superviseChild(
      {2, 2, false}, [&](const orvo_plugin_sandbox::Report& report) { return probeInChild(report, path); },
      [&](const orvo_plugin_sandbox::Record& record) { answer.onRecord(record); });
  const int status = answer.finish(outcome);
  orvo_plugin_sandbox::flushCaller();
  return status;
}
