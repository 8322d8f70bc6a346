#pragma once

// The MCP server of the system: one object that owns the MCP layer and the shared services for its
// whole life, runs its start-up plan, serves tools/list and tools/call until standard input ends, and
// stops its services again. Every start and stop step can be replaced at construction
// (`LogicProServerRuntimeOverrides`) so that the life cycle runs against substitutes in tests.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Resources/ResourceHandlers.hpp"
#include "Corvane/Resources/ResourceUpdateNotifier.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"
#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Server/ResourceRequestHandlers.hpp"
#include "Corvane/Server/ToolCallHandling.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

struct LogicProServerRuntimeOverrides {
    std::function<void()> cleanupStartupArtifacts;
    std::function<std::expected<void, std::string>()> startPorts;
    std::function<void()> registerChannels;
    std::function<ChannelRouter::StartReport()> startChannels;
    std::function<void()> startPoller;
    std::function<void()> registerHandlers;
    std::function<std::expected<void, std::string>()> serve;
    std::function<void()> stopPoller;
    std::function<void()> stopChannels;
    std::function<void()> stopPorts;
};

/// The ordered start and stop steps of one server life.
struct ServerRuntimePlan {
    std::function<std::expected<void, std::string>()> startPorts;
    std::function<void()> registerChannels;
    std::function<ChannelRouter::StartReport()> startChannels;
    std::function<void()> startPoller;
    std::function<void()> registerHandlers;
    std::function<std::expected<void, std::string>()> serve;
    std::function<void()> stopPoller;
    std::function<void()> stopChannels;
    std::function<void()> stopPorts;
    std::function<std::string(const std::map<ChannelID, std::string>& failures)> startupError;
};

/// The services that the server's default steps drive and that live in other parts of the system.
/// The production record (`LogicProServer::productionServices`) fills each with what this build
/// carries; an absent closure is a step with nothing to do.
struct LogicProServerServices {
    std::function<std::expected<void, std::string>()> startPortManager;
    std::function<void()> stopPortManager;
    /// The channels in registration order (Mackie Control first, AppleScript last).
    std::function<std::vector<std::shared_ptr<Channel>>()> makeChannels;
    /// The Mackie Control channel over the server's cache, registered first; made after the channels
    /// above (it uses the ports they made) and after the cache.
    std::function<std::shared_ptr<Channel>(std::shared_ptr<StateCache>)> makeMCUChannel;
    std::function<void(std::function<void()> sweep)> scheduleOrphanSweep;
    /// How the tool handlers read the open project's files; absent: they read nothing.
    std::optional<LogicProjectFileReader::Runtime> projectFileReader;
    std::function<void()> recoverStuckModifiers;
    std::function<bool()> dialogPresent;
    /// The handler registry's consistency problems; any problem ends the program. Absent: the registry's
    /// own check.
    std::function<std::vector<std::string>()> registryInvariantProblems;
    std::function<std::optional<BoundToolHandler>(std::string_view tool, std::string_view command,
                                                  std::optional<MonotonicInstant> sagaLifecycleDeadline)>
        lookupHandler; // absent: the handler registry's binding, else its dispatcher fallback
    /// Absent: the project reference check against the server's target registry.
    std::function<std::optional<ToolResult>(const nlohmann::json& params, const std::string& operationKey)>
        checkProjectRef;
    std::function<void()> recordToolAccess;
    /// The transport `serve` speaks over; standard input and output by default.
    std::function<std::shared_ptr<MessageTransport>()> makeTransport;
    /// Every tool and command without the packaged profile. Only the test executable sets it; the
    /// shipped entry serves the curated profile.
    bool fullToolSet = false;
    /// The seconds of a saga's lifecycle deadline in place of its row's class (the test harness only).
    std::optional<double> sagaLifecycleSeconds;
    /// The seconds of every tool call's deadline in place of its row's class (the test harness only).
    std::optional<double> toolDeadlineSeconds;
    /// Deadlines in seconds by operation label in place of their class's (the test harness only).
    std::map<std::string, double, std::less<>> callDeadlineSeconds;
    /// The providers of the resources whose sources later parts of the system supply; absent ones answer
    /// an honest failure body.
    ResourceHandlers::Providers resourceProviders;
    /// The clock and workers resource reads race their deadline on; absent: the server's pool and the
    /// steady clock.
    std::optional<DeadlineRuntime> resourceDeadlineRuntime;
    /// How long serving waits for answers still owed once the input has ended.
    std::chrono::milliseconds drainTimeout{10000};
    /// How long `stop` lets the calls being handled finish: within the 3 seconds a termination signal
    /// allows, leaving time to stop the poller, channels and ports.
    std::chrono::milliseconds stopDrainBudget{2000};
};

class LogicProServer : public ServerStarting {
  public:
    LogicProServer(std::optional<LogicProServerRuntimeOverrides> overrides, StatePoller::Runtime pollerRuntime,
                   std::shared_ptr<SagaJournal> journal, std::shared_ptr<LogicMutationGate> gate,
                   bool protocolTestOnly, LogicProServerServices services = productionServices());
    ~LogicProServer() override;

    std::expected<void, std::string> start() override;
    void stop() override;
    std::expected<void, std::string> serveProtocolTest();

    void registerHandlers(std::function<bool()> dialogPresent);
    ServerRuntimePlan makeRuntimePlan();
    std::expected<void, std::string> runRuntimePlan(const ServerRuntimePlan& plan);
    static std::string startupBanner(std::size_t channelCount, bool fullToolSet = false);
    /// The log line naming the registered channels in registration order and those this build lacks.
    static std::string channelPlanText(const std::vector<std::shared_ptr<Channel>>& channels);
    static std::string startupErrorText(const std::map<ChannelID, std::string>& failures);

    /// The values the tools/call handler works on.
    ToolCallServices makeHandlerDependencies(std::function<bool()> dialogPresent) const;

    mcp::MCPServer& mcpServer() { return *server_; }
    const std::shared_ptr<LogicMutationGate>& mutationGate() const { return gate_; }
    const std::shared_ptr<SagaJournal>& sagaJournal() const { return journal_; }
    const std::shared_ptr<TargetRegistry>& targetRegistry() const { return targetRegistry_; }
    StatePoller& poller() { return *poller_; }
    const std::shared_ptr<StateCache>& cache() const { return cache_; }
    const std::shared_ptr<ChannelRouter>& router() const { return router_; }
    /// The bundle every tool handler receives.
    HandlerDependencies handlerDependencies(std::function<bool()> dialogPresent) const;
    bool protocolTestOnly() const { return protocolTestOnly_; }
    std::size_t channelCount() const { return channels_.size(); }

    /// The production services of this build.
    static LogicProServerServices productionServices();
    /// The initialize capabilities: tools, and in server mode the resources (no subscriptions, no list
    /// changes); the protocol-test server declares tools only.
    static nlohmann::json capabilities(bool protocolTestOnly = false);

    /// What every resource read works on: this server's cache, router and registry, and how the open
    /// project's files are read.
    ResourceHandlers::ReadServices resourceReadServices() const;
    /// One resources/read: the read under the server-side deadline.
    std::expected<nlohmann::json, mcp::MCPError> readResource(const std::string& uri) const;
    /// The bounds of the workers that run resource reads, apart from those of the tool calls.
    static constexpr WorkerPool::Limits readerLimits{4, 1024};
    const std::shared_ptr<ResourceSubscriptionRegistry>& resourceSubscriptions() const { return subscriptions_; }
    const std::shared_ptr<ResourceUpdateNotifier>& resourceNotifier() const { return notifier_; }

  private:
    std::expected<void, std::string> serveOnTransport(bool withBanner, const std::string& banner);
    /// Once serving has ended and every call has had its budget, a holder still on the gate is abandoned.
    void releaseAbandonedGate();
    void assertRegistryInvariantsOnce();
    void emptyResourceState();
    void registerResourceHandlers();
    ResourceRequestHandlers::Catalogue readCatalogue() const;
    DeadlineRuntime readRuntime() const;
    /// Removes what the server staged for Logic Pro and has not yet removed (work abandoned at the end).
    void removeStagedFiles();
    /// The poller is asked to stop once per server life, whichever of the stop sequence, `stop` and the
    /// destructor comes first; each still waits for a running pass within its bound.
    void stopPollerOnce();

    std::unique_ptr<mcp::MCPServer> server_;
    bool protocolTestOnly_;
    std::shared_ptr<ChannelRouter> router_;
    std::shared_ptr<SagaJournal> journal_;
    std::shared_ptr<LogicMutationGate> gate_;
    std::shared_ptr<StateCache> cache_;
    std::shared_ptr<StatePoller> poller_;
    std::shared_ptr<TargetRegistry> targetRegistry_;
    std::optional<LogicProServerRuntimeOverrides> overrides_;
    LogicProServerServices services_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::atomic<bool> pollerStopRequested_{false};
    // Nothing subscribes (no subscribe handler is installed), so the set stays empty; stop empties both.
    std::shared_ptr<ResourceSubscriptionRegistry> subscriptions_;
    std::shared_ptr<ResourceUpdateNotifier> notifier_;
    std::shared_ptr<WorkerPool> readers_;
};

/// The server factory of server mode: a new journal (1024 records, 65,536 compact rows), the live poller
/// runtime, no overrides and the server's own gate.
std::shared_ptr<LogicProServer> makeProductionServer(bool protocolTestOnly = false);

/// Server mode: builds the server, arms SIGTERM and SIGINT (a stop within 3 seconds ends the process),
/// ignores SIGPIPE, serves until standard input ends and answers the exit status.
int runServerMode(const CommandLineEnvironment& environment);

/// Ends the process after stopping the server, within the timeout: status 0 with "Server stopped —
/// graceful shutdown complete", or 1 with "Shutdown timeout exceeded — exiting without confirmed cleanup".
[[noreturn]] void waitForGracefulShutdown(const std::shared_ptr<ServerStarting>& server,
                                          std::chrono::milliseconds timeout);

} // namespace corvane
