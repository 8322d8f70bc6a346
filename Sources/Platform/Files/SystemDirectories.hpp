#pragma once
// System-wide directories of the macOS layout that the system reads but never writes.

#include <filesystem>

namespace corvane::platform {

/// Logic Pro's system-wide factory preset root, "/Library/Application Support/Logic/Plug-In Settings".
std::filesystem::path logicPluginSettingsRoot();

} // namespace corvane::platform
