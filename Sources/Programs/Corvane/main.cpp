#include "Corvane/Server/MainEntrypoint.hpp"
#include "Programs/LiveBackend/LiveBackend.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
