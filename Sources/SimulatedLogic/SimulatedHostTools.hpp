#pragma once
// The simulated desktop's stand-ins for codesign, xattr and lipo, as the scene lists them
// (`desktop.hostTools`, all three by default), with the paths it calls signed (`desktop.signedPaths`).

#include "Platform/Tools/HostTools.hpp"

#include <set>
#include <string>

namespace corvane::simlogic {

class SimulatedHostTools final : public platform::HostTools {
public:
    SimulatedHostTools(std::set<std::string> tools, std::set<std::string> signedPaths);
    std::optional<platform::ToolAnswer> run(const std::string& executable, std::span<const std::string> arguments) override;

private:
    std::set<std::string> tools_;
    std::set<std::string> signedPaths_;
};

} // namespace corvane::simlogic
