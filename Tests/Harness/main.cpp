// corvane-harness: the test-only executable, never installed.
//
//   corvane-harness router [--scene FILE] [ARG...]
//       runs the command-line router directly with ARG... after the program path: every mode is
//       reachable, there is no packaged-companion gate.
//   corvane-harness serve [--scene FILE] [--state-out FILE]
//       runs the MCP server over standard input and output as Corvane does; when serving ends, the
//       simulated application's state is written as a scene to FILE.
//
// Both run against the simulated Logic Pro loaded from the scene (the demo scene when absent). Exit
// statuses and standard streams are those of the router and the server themselves; the harness's
// own usage errors exit 64.

#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/ProductionCommandLineEnvironment.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int usageStatus = 64;

int usage() {
    corvane::writeToStandardError("usage: corvane-harness router [--scene FILE] [ARG...]\n"
                                  "       corvane-harness serve [--scene FILE] [--state-out FILE]\n");
    return usageStatus;
}

int fail(const std::string& message) {
    corvane::writeToStandardError("corvane-harness: " + message + "\n");
    return usageStatus;
}

corvane::CommandLineEnvironment environment(std::vector<std::string> arguments) {
    auto env = corvane::makeProductionCommandLineEnvironment(std::move(arguments));
    env.makeServer = []() -> std::shared_ptr<corvane::ServerStarting> { return corvane::makeProductionServer(false); };
    env.runServerMode = corvane::runServerMode;
    return env;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string verb = args.front();
    args.erase(args.begin());
    if (verb != "router" && verb != "serve") return usage();

    std::optional<std::string> scene;
    if (!args.empty() && args.front() == "--scene") {
        if (args.size() < 2) return usage();
        scene = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    std::optional<std::string> stateOut;
    if (verb == "serve") {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--scene" && i + 1 < args.size()) {
                scene = args[++i];
            } else if (args[i] == "--state-out" && i + 1 < args.size()) {
                stateOut = args[++i];
            } else {
                return usage();
            }
        }
    }

    // The simulated desktop hosts Logic Pro for everything this process does.
    auto host = scene ? corvane::simlogic::SimulatedHost::fromSceneFile(*scene)
                      : corvane::simlogic::SimulatedHost::fromEnvironment();
    if (!host) return fail(host.error());
    // The scene's interface language is rendered from the label tables before anything reads it.
    (*host)->setInterfaceLabelTranslator(corvane::AXLocalePolicy::labelTranslator());
    if (!corvane::platform::PlatformHost::installLive(*host)) return fail("the platform host was already chosen");

    if (verb == "router") {
        std::vector<std::string> routerArguments{"Corvane"};
        routerArguments.insert(routerArguments.end(), args.begin(), args.end());
        return corvane::runCommandLineMode(environment(std::move(routerArguments)));
    }

    int status = corvane::runCommandLineMode(environment({"Corvane"}));
    if (stateOut) {
        auto written = corvane::simlogic::writeSceneFile((*host)->logic()->snapshot(), *stateOut);
        if (!written) {
            fail("cannot write the state to " + *stateOut);
            return status == 0 ? 1 : status;
        }
    }
    return status;
}
