#pragma once

#include "plugin/sandbox/Supervisor.hpp"

#include <string>
#include <vector>

// The parent's side of the probe: it alone writes the answer, from what the module's process
// reported. The first failure or well-formed object is the answer; a process that ends without one
// fails at the stage it last reported. Stages only move on: a record naming a stage before the one
// reached (a failure blamed on the sandbox after the module was loaded, say) is no report of ours.
namespace orvo_probe {

class ProbeAnswer {
 public:
  explicit ProbeAnswer(std::string path);

  // Writes the answer as soon as one arrives; everything after it is ignored.
  void onRecord(const orvo_plugin_sandbox::Record& record);
  // Writes the failure line when no answer came; the exit status.
  int finish(const orvo_plugin_sandbox::Outcome& outcome);

 private:
  std::string path_;
  std::string format_;  // the object's "format"; empty when no object can answer this path
  std::vector<std::string> stages_;  // in the order the child reaches them
  std::size_t stage_ = 0;            // the one reached
  bool answered_ = false;
  bool corrupted_ = false;
  int status_ = 70;
};

// True when `text` is exactly one success object of the probe, on one line: for `format` ("vst3" or
// "clap") its members in their order, each once, of their kinds, its classes and parameters likewise,
// and "path" the given one.
bool isProbeObject(const std::string& text, const std::string& format, const std::string& path);

}  // namespace orvo_probe
