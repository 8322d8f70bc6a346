#pragma once
// The `doctor` mode's service: one doctor run over a probe record, printed as JSON or text.

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>

namespace corvane {

// Runs the doctor with `runtime`; "--check-updates" adds `releaseLookup` unless the runtime already
// carries a lookup of its own.
DoctorService setupDoctorService(SetupDoctor::Runtime runtime, std::function<SetupDoctor::UpdateOutcome()> releaseLookup);
// Over the live probes and the live release lookup.
DoctorService liveSetupDoctorService();

} // namespace corvane
