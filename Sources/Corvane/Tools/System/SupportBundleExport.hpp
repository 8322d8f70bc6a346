#pragma once

// logic_system "export_support_bundle": where a bundle may go (a new directory below
// ~/Library/Logs/Corvane/support-bundles), the exporter that writes it, and the answer.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::SystemDispatcher {

// The home directory + "Library/Logs/Corvane/support-bundles", standardised.
std::filesystem::path supportBundleRoot(const std::string& home);
// The root + UTC "yyyyMMdd-HHmmss" of `start`, "-", the lower-case `uuid`.
std::filesystem::path defaultSupportBundleDirectory(const std::string& home, Date start, const std::string& uuid);
// The real path of the longest existing prefix of the standardised `path`, the rest appended.
std::optional<std::string> canonicalPath(const std::filesystem::path& path);
// The canonical directory `dir` (trimmed; relative to the root unless absolute) names strictly
// inside the root, or nothing.
std::optional<std::filesystem::path> resolveRequestedSupportBundleDirectory(const std::string& home,
                                                                            const std::string& dir);
bool isInsideSupportBundleRoot(const std::string& home, const std::filesystem::path& directory);

// The bundle directory a request names, or the invalid_params refusal (nothing created).
std::expected<std::filesystem::path, ToolResult> requestedSupportBundleDirectory(const nlohmann::json& params,
                                                                                 const std::string& home, Date start);

// Runs the exporter on the directory and answers the tool result; a directory it reports outside the
// root is removed when, and only as far as, this process's writer can prove it made it.
ToolResult exportSupportBundle(const std::string& home, const std::filesystem::path& directory,
                               const HandlerDependencies::SupportBundleExporter& exporter,
                               const std::optional<TraceID>& trace);

// The closure every exporter calls just before it writes: marks the crossing on the command's trace.
std::function<void()> supportBundleWriteBoundary(std::optional<TraceID> trace);

} // namespace corvane::SystemDispatcher

namespace corvane {
class ChannelRouter;
}

namespace corvane::SystemDispatcher {

// The whole command: the directory check (refusals open no trace), then the command's trace around
// the export through `exporter`, or the default exporter over `router` when none is given.
ToolResult exportSupportBundleCommand(const nlohmann::json& params, std::shared_ptr<ChannelRouter> router,
                                      const std::optional<HandlerDependencies::SupportBundleExporter>& exporter);

} // namespace corvane::SystemDispatcher
