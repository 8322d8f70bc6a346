// corvane-harness: the test-only executable. It runs the command-line router directly (every mode
// reachable, no packaged-companion gate) so router behaviour can be tested from outside; exit
// statuses and standard streams are the router's own. Never installed.
//
//   corvane-harness router [--scene FILE] [ARG...]
//   corvane-harness serve [--scene FILE] [--state-out FILE]

#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/ProductionCommandLineEnvironment.hpp"

#include <string>
#include <vector>

namespace {

constexpr int usageStatus = 64;

int usage() {
    corvane::writeToStandardError("usage: corvane-harness router [--scene FILE] [ARG...]\n"
                                  "       corvane-harness serve [--scene FILE] [--state-out FILE]\n");
    return usageStatus;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string verb = args.front();
    args.erase(args.begin());

    std::optional<std::string> scene;
    if (!args.empty() && args.front() == "--scene") {
        if (args.size() < 2) return usage();
        scene = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (scene) {
        corvane::writeToStandardError("corvane-harness: simulated scenes are not available in this build\n");
        return usageStatus;
    }

    if (verb == "router") {
        std::vector<std::string> routerArguments{"Corvane"};
        routerArguments.insert(routerArguments.end(), args.begin(), args.end());
        return corvane::runCommandLineMode(corvane::makeProductionCommandLineEnvironment(std::move(routerArguments)));
    }
    if (verb == "serve") {
        corvane::writeToStandardError("corvane-harness: serving is not available in this build\n");
        return usageStatus;
    }
    return usage();
}
