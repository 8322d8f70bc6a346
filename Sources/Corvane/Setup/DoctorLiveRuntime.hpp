#pragma once
// The production probes of a doctor run: the machine as the platform layer shows it, outside tools
// through the one production process runner and the doctor's allowlist.

#include "Corvane/Setup/DoctorCommands.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

namespace corvane::SetupDoctor {

// Every probe bound to its live form; no latest-release lookup. Captures nothing but the runner.
Runtime liveRuntime();
Runtime liveRuntime(const ProcessRunner& runner);
// The release this distribution publishes; empty while it publishes none.
const ReleaseSource& configuredReleaseSource();

} // namespace corvane::SetupDoctor
