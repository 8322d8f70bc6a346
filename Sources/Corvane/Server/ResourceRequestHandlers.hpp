#pragma once

// The resource request handlers of the server's handler set: the lists of resources and templates, and
// a read of one logic:// resource raced against a 25-second deadline like a tool call. The running
// server does not install them (it declares the tools capability only); they stand ready for the
// resource catalogue, which supplies the lists and the read function.

#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Server/ToolCallDeadlines.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <string>

namespace corvane::ResourceRequestHandlers {

inline constexpr double readDeadlineSeconds = 25;

using ReadResult = std::expected<nlohmann::json, mcp::MCPError>;
using ReadWork = std::function<ReadResult()>;

/// What the resource catalogue provides. Absent closures mean no catalogue in this build: empty lists,
/// and every read refused as an unknown URI.
struct Catalogue {
    std::function<nlohmann::json()> staticResources;   // array of resource descriptions
    std::function<nlohmann::json()> resourceTemplates; // array of templates
    std::function<ReadResult(const std::string& uri)> read;
};

/// {"resources": [...]}, one page.
nlohmann::json handleListResources(const Catalogue& catalogue);
/// {"resourceTemplates": [...]}, one page.
nlohmann::json handleListResourceTemplates(const Catalogue& catalogue);
/// The read under its deadline: the catalogue's contents, its error, or the deadline-exceeded contents.
ReadResult handleReadResource(const DeadlineRuntime& runtime, const Catalogue& catalogue, const std::string& uri);
ReadResult runResourceReadWithDeadline(const DeadlineRuntime& runtime, const std::string& uri,
                                       std::optional<double> deadlineOverride, ReadWork work);
/// The same race without a waiting thread: starts the work and answers through `answer`, exactly once,
/// from the worker or the timer, so that a burst of reads holds no worker while it waits. False, with
/// `answer` never called, when no worker can take the read.
bool startResourceReadWithDeadline(const DeadlineRuntime& runtime, const std::string& uri,
                                   std::optional<double> deadlineOverride, ReadWork work,
                                   std::function<void(ReadResult)> answer);
/// The catalogue's read of `uri` as the work of a read.
ReadWork catalogueRead(const Catalogue& catalogue, const std::string& uri);
/// {"contents": [{"uri", "mimeType": "application/json", "text": the operation_timeout envelope}]}.
nlohmann::json resourceDeadlineExceededResult(const std::string& uri, double seconds);

} // namespace corvane::ResourceRequestHandlers
