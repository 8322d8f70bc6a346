#pragma once

#include "plugin/sandbox/Supervisor.hpp"

#include <string>

// The parent's side of the probe: it alone writes the answer, from what the module's process
// reported. The first failure or well-formed object is the answer; a process that ends without one
// fails at the stage it last reported.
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
  std::string format_;
  std::string stage_ = "guard";
  bool answered_ = false;
  bool corrupted_ = false;
  int status_ = 70;
};

// True when `text` is exactly one JSON object whose "format" and "path" members are the given ones.
bool isProbeObject(const std::string& text, const std::string& format, const std::string& path);

}  // namespace orvo_probe
