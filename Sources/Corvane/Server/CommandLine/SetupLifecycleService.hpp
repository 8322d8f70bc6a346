#pragma once
// The lifecycle modes' service: a read-only plan over the planner's runtime, as text or JSON.

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"
#include "Corvane/Setup/SetupLifecycle.hpp"

namespace corvane {

LifecycleService setupLifecycleService(SetupLifecycle::Runtime runtime);

} // namespace corvane
