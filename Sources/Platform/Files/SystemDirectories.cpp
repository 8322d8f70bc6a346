/*
 * Returns a fixed path and does not check that it exists.
 */
#include "Platform/Files/SystemDirectories.hpp"

namespace corvane::platform {

std::filesystem::path logicPluginSettingsRoot() { return "/Library/Application Support/Logic/Plug-In Settings"; }

} // namespace corvane::platform
