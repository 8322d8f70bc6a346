/*
 * Builds a fresh runner at each call, from the same arguments it then runs, so the hook itself
 * keeps nothing between runs.
 */
#include "Corvane/Server/CommandLine/QualificationHook.hpp"

#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Server/PackagedProfile.hpp"

namespace corvane {

std::function<QualificationCommandResult(const std::vector<std::string>&)> liveQualificationHook() {
    return [](const std::vector<std::string>& arguments) {
        const QualificationRunner runner(QualificationRunner::Runtime::live(arguments, std::string(corvaneServerVersion)));
        return runner.run(arguments);
    };
}

} // namespace corvane
