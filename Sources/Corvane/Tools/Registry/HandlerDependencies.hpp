#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"
#include "Corvane/Sagas/Engine/SagaRuntime.hpp"
#include "Corvane/State/TargetCacheAccess.hpp"

namespace corvane {

class ChannelRouter;
class StateCache;
class StatePoller;
class TargetRegistry;
class SagaJournal;
namespace CompressorParameterSaga {
struct NestedCallServices;
}

/// What every tool handler receives with a call: the server's shared services and the injection
/// points for behaviour that touches Logic Pro, files or the clock. Copies share the services.
struct HandlerDependencies {
    /// One written support bundle: its directory and (name, SHA-256) of each file.
    struct SupportBundleResult {
        std::filesystem::path directory;
        std::vector<std::pair<std::string, std::string>> files;
    };
    using SupportBundleExporter = std::function<std::expected<SupportBundleResult, std::string>(
        const std::filesystem::path& directory, std::function<void()> onProgress)>;

    /// One Logic Pro lifecycle step (launch or quit) run as a script.
    struct LifecycleExecution {
        std::optional<std::string> executionError;
        bool timedOut = false;
        std::int32_t terminationStatus = 0;
        std::string stderrOutput;
    };
    using ProjectLifecycleExecute = std::function<LifecycleExecution(const std::string& scriptSource)>;

    using TrackNames = std::map<std::int64_t, std::string>;
    using LiveTrackNames = std::function<std::optional<TrackNames>()>;

    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<StateCache> cache;
    /// The cache sections target resolution reads; the state cache fills these readers.
    TargetRefResolver::CacheAccess targetCache;
    std::shared_ptr<TargetRegistry> targetRegistry;
    std::shared_ptr<StatePoller> poller;
    std::function<bool()> dialogPresent;
    std::optional<SupportBundleExporter> supportBundleExporter;
    std::shared_ptr<SagaJournal> sagaJournal;
    std::shared_ptr<LogicMutationGate> mutationGate;
    std::optional<ProjectLifecycleExecute> projectLifecycleExecute;
    std::optional<LiveTrackNames> liveTrackNames;
    /// The live readers of a track header's name, volume, pan and toggles that a saga's before-states
    /// of the six plain track operations read; readers left empty answer nothing.
    SagaLiveReadback liveReadback;
    /// How the project metadata reader reaches the open project's files.
    LogicProjectFileReader::Runtime projectFileReader = LogicProjectFileReader::Runtime::inert();
    std::optional<MonotonicInstant> sagaLifecycleDeadline;
    /// Where a saga run and its lifecycle timer run (the server's pool); absent: the run goes on the
    /// calling thread with no timer.
    std::optional<SagaRuntime> sagaRuntime;
    /// The race a saga's verified plug-in steps run their nested calls under; absent: those steps refuse.
    std::shared_ptr<const CompressorParameterSaga::NestedCallServices> sagaNestedCalls;

    /// A copy equal in every field but the saga lifecycle deadline.
    HandlerDependencies withSagaLifecycleDeadline(MonotonicInstant deadline) const;

    /// The per-call saga lifecycle deadline: for logic_system "saga_execute" and logic_project
    /// "apply_session_repair", `now` plus the seconds of the row's deadline class (300 without a row);
    /// nothing for every other call.
    static std::optional<MonotonicInstant> sagaLifecycleDeadlineFor(std::string_view tool, std::string_view command,
                                                                    MonotonicInstant now);
};

} // namespace corvane
