#pragma once
// The one place that picks the platform backend the programs run on.

#include <expected>
#include <string>

namespace corvane::platform {
class PlatformHost;
}

namespace corvane::programs {

// Installs the factory of the live platform host: on Linux the simulated desktop hosting the
// simulated Logic Pro, loaded with the scene named by CORVANE_SIMULATED_SCENE or the demo scene.
// Call it first thing in main, before anything asks for the live host. A named scene that cannot be
// read is the error, and nothing is installed.
std::expected<void, std::string> installLiveBackend();

// Readies a host for live use: a simulated Logic Pro renders its interface in the scene's
// language from our label tables.
void prepareLiveHost(platform::PlatformHost& host);

} // namespace corvane::programs
