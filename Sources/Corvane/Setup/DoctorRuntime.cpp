/*
 * Builds the registration answers and the small text forms that probes and checks share. Each
 * factory starts from a default registration and sets only the fields its kind uses, so readers
 * should look at `kind` before the other fields.
 */
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <filesystem>

namespace corvane::SetupDoctor {

ClaudeRegistration ClaudeRegistration::registered(std::string command, std::map<std::string, std::string> environment) {
    ClaudeRegistration registration;
    registration.kind = Kind::registered;
    registration.command = std::move(command);
    registration.environment = std::move(environment);
    return registration;
}

ClaudeRegistration ClaudeRegistration::nameOnly(std::string name, std::string command) {
    ClaudeRegistration registration;
    registration.kind = Kind::nameOnly;
    registration.name = std::move(name);
    registration.command = std::move(command);
    return registration;
}

ClaudeRegistration ClaudeRegistration::commandOnly(std::string name, std::string command) {
    ClaudeRegistration registration;
    registration.kind = Kind::commandOnly;
    registration.name = std::move(name);
    registration.command = std::move(command);
    return registration;
}

ClaudeRegistration ClaudeRegistration::configUnavailable(std::string reason) {
    ClaudeRegistration registration;
    registration.kind = Kind::configUnavailable;
    registration.reason = std::move(reason);
    return registration;
}

// The default `kind` is already `notRegistered`, so an untouched value is the answer.
ClaudeRegistration ClaudeRegistration::notRegistered() { return ClaudeRegistration{}; }

std::string versionText(const OperatingSystemVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

std::string standardizedPath(const std::string& path) {
    if (path.empty()) return path;
    // Works on the text alone: symbolic links are not followed and the path need not exist.
    // "/usr/./bin/../lib/" becomes "/usr/lib/", and the loop below then drops the slash but keeps
    // a lone "/".
    auto normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace corvane::SetupDoctor
