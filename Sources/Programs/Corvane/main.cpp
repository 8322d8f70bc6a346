#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Server/MainEntrypoint.hpp"
#include "Programs/LiveBackend/LiveBackend.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view versionMarkerPrefix = "CORVANE_VERSION=";

// "CORVANE_VERSION=<release>" as text inside the executable: the setup doctor reads an installed
// copy's version with `strings`, without running it.
constexpr auto makeVersionMarker() {
    std::array<char, versionMarkerPrefix.size() + corvane::corvaneReleaseVersion.size() + 1> text{};
    std::size_t at = 0;
    for (char c : versionMarkerPrefix) text[at++] = c;
    for (char c : corvane::corvaneReleaseVersion) text[at++] = c;
    return text;
}

[[gnu::used]] constexpr auto versionMarker = makeVersionMarker();

} // namespace

// The process is one computation of an exit status.
int main(int argc, char** argv) {
    // Without arguments, and in the packaged protocol test, the program serves: from its first
    // instruction a termination signal is the server's graceful stop, never the default action (which
    // would cut the frame being written).
    if (argc <= 1 || (argc == 2 && std::string_view(argv[1]) == "--orvo-protocol-test"))
        corvane::TerminationSignals::take();
    if (auto installed = corvane::programs::installLiveBackend(); !installed) {
        std::fprintf(stderr, "corvane: %s\n", installed.error().c_str());
        corvane::leaveProcess(2);
    }
    std::vector<std::string> arguments(argv, argv + argc);
    // Worker threads abandoned past a shutdown budget may still run: leave without destroying statics.
    corvane::leaveProcess(corvane::CorvaneMain::exitCode(arguments));
}
