/*
 * Answers codesign, xattr and lipo calls in-process: run matches the executable's full path,
 * checks that the tool was listed at construction, and passes the arguments to the shared answer
 * builders.
 */
#include "SimulatedLogic/SimulatedHostTools.hpp"

namespace corvane::simlogic {

SimulatedHostTools::SimulatedHostTools(std::set<std::string> tools, std::set<std::string> signedPaths)
    : tools_(std::move(tools)), signedPaths_(std::move(signedPaths)) {}

std::optional<platform::ToolAnswer> SimulatedHostTools::run(const std::string& executable,
                                                            std::span<const std::string> arguments) {
    // The last argument is looked up as the signed path; an empty argument list counts as
    // unsigned.
    if (executable == "/usr/bin/codesign" && tools_.contains("codesign"))
        return platform::codesignAnswer(arguments, !arguments.empty() && signedPaths_.contains(arguments.back()));
    if (executable == "/usr/bin/xattr" && tools_.contains("xattr")) return platform::xattrAnswer(arguments);
    if (executable == "/usr/bin/lipo" && tools_.contains("lipo")) return platform::lipoAnswer(arguments);
    return std::nullopt;
}

} // namespace corvane::simlogic
