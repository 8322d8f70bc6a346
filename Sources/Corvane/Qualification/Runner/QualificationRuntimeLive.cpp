/*
 * Builds the runtime that connects the runner to the real process: its executable path,
 * environment, clock, registries and transport. Each dependency is a callable stored in `Runtime`,
 * and the values they need are moved into the closures, so they do not refer to the caller's
 * arguments later. Two argument lists are kept apart: one helps to find this executable, the other
 * is passed to the driven child.
 */
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"
#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"

#include <chrono>

// Declared at global scope because inside `corvane` it would name a different variable from the C
// library's.
extern char** environ;

namespace corvane {

namespace {

std::map<std::string, std::string> liveProcessEnvironment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Splits at the first `=`, so `A=b=c` gives `A` the value `b=c`. Entries without `=` are
        // skipped, and for a repeated name `emplace` keeps the first value.
        if (equals != std::string_view::npos)
            values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return values;
}

} // namespace

std::expected<std::filesystem::path, RunnerError>
QualificationRunner::Runtime::resolveExecutable(const std::filesystem::path& selfLink, const std::vector<std::string>& arguments) {
    std::error_code error;
    auto image = std::filesystem::canonical(selfLink, error);
    if (!error) return image;
    // Without a usable link, the program's first argument is the fallback, and an empty one cannot
    // name a file.
    if (arguments.empty() || arguments.front().empty()) return std::unexpected(RunnerError::executableUnavailable());
    // A relative name is joined to the current directory; `PATH` is not searched, so `tool`
    // started in `/work` becomes `/work/tool`.
    auto named = std::filesystem::absolute(arguments.front(), error);
    if (error) return std::unexpected(RunnerError::executableUnavailable());
    // A path that does not exist keeps its standard form: the reader refuses it later in its own words.
    auto resolved = std::filesystem::weakly_canonical(named.lexically_normal(), error);
    if (error) return named.lexically_normal();
    return resolved;
}

QualificationRunner::Runtime QualificationRunner::Runtime::live(std::vector<std::string> arguments, std::string serverVersion,
                                                               std::vector<std::string> childArguments) {
    Runtime runtime;
    runtime.executableURL = [arguments = std::move(arguments)] { return resolveExecutable("/proc/self/exe", arguments); };
    runtime.environment = liveProcessEnvironment;
    runtime.now = [] { return std::chrono::system_clock::now(); };
    runtime.serverVersion = [version = std::move(serverVersion)] { return version; };
    runtime.specs = [] { return OperationRegistry::specs(); };
    runtime.registryValidationErrors = [] { return OperationRegistry::tableProblems(); };
    runtime.handlerValidationErrors = [] { return OperationHandlerRegistry::invariantProblems(); };
    runtime.handlerExists = [](std::string_view tool, std::string_view command) {
        return OperationHandlerRegistry::handlerExists(tool, command);
    };
    runtime.beforeEvidenceRead = [](const std::filesystem::path&) {};
    runtime.drive = [childArguments = std::move(childArguments)](const QualificationDriveRequest& request)
        -> std::expected<QualificationDriveResult, QualificationError> {
        QualificationTransport transport;
        transport.handshakeTimeout = 45;
        transport.requestTimeout = 10;
        transport.shutdownGrace = 1;
        QualificationDriveRequest started = request;
        // The request is copied so that its arguments can be replaced: whatever the caller put
        // there, the child gets the list given to `live`.
        started.arguments = childArguments;
        auto result = transport.drive(started);
        if (!result) return std::unexpected(QualificationError::other(result.error().description()));
        return std::move(*result);
    };
    runtime.atlasPairs = [] { return AtlasQualification::compareWithEnvironmentBaselines(); };
    return runtime;
}

} // namespace corvane
