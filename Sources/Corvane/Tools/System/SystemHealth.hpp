#pragma once

// The logic_system "health" report: one document describing, at the moment of the call, Logic Pro
// (edition, version, interface language, window, document, project chooser), the installed and
// running editions, the emulated Mackie Control connection, every registered channel, the state
// cache, the permissions and this process. Every probe that cannot answer contributes a fixed value;
// the report itself never fails.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/State/StateCache.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
class ChannelRouter;
}

namespace corvane::SystemDispatcher {

// ---- Logic Pro observation ----

struct LogicHealthObservation {
    struct VariantAvailability {
        LogicProVariant variant = LogicProVariant::unknown;
        std::string bundleID; // empty for `unknown` or an edition without a record
        bool installed = false;
        bool running = false;
        friend bool operator==(const VariantAvailability&, const VariantAvailability&) = default;
    };
    bool running = false;
    std::string version = "unknown";
    std::string bundleID = "unknown";
    LogicProVariant variant = LogicProVariant::unknown;
    std::string uiLocale = "unknown";
    bool processMetadataResolved = false;
    std::vector<VariantAvailability> variants;
    friend bool operator==(const LogicHealthObservation&, const LogicHealthObservation&) = default;
};

// What the observation reads: the workspace and bundles through the target operations, and the
// interface locale of the application with a process identifier (from its menu bar titles).
struct LogicHealthRuntime {
    LogicProTarget::Operations target;
    std::function<std::optional<std::string>(std::int32_t pid)> menuBarLocale;

    static LogicHealthRuntime live();
};

LogicHealthObservation observeLogicHealth(const LogicHealthRuntime& runtime);
// Over the live runtime: the default of the dispatcher's `logicHealthObservation`.
LogicHealthObservation defaultLogicHealthObservation();

// ---- The report ----

// Everything the document is built from, read by the command in its order.
struct HealthInputs {
    std::map<ChannelID, ChannelHealth> channels;
    MCUConnectionState mcu;
    StateCache::CacheSnapshot cache;
    PermissionChecker::PermissionStatus permissions;
    bool postEventAccess = false; // a fresh preflight, not the status's own state
    ProcessUtils::ProcessMetrics metrics;
    LogicHealthObservation logic;
    bool logicHasWindow = false;
    bool hasDocument = false;
    bool projectChooserVisible = false;
    Date now{};
};

// The document as one JSON value (keys as the report names them, absent optionals left out).
nlohmann::json healthDocument(const HealthInputs& inputs);
// The pretty, sorted text and its tool result. The encoder's failure object is answered with the
// error flag set: it is no report.
ToolResult healthResult(const HealthInputs& inputs);

// The probes the command takes besides the router, the cache and the two dispatcher closures.
struct HealthProbes {
    std::function<PermissionChecker::PermissionStatus()> permissions;
    std::function<bool()> postEventAccess;
    std::function<ProcessUtils::ProcessMetrics()> metrics;
    std::function<bool()> logicHasWindow;
    std::function<Date()> now;

    static HealthProbes live();
};

// The command: channel health, the Mackie Control state, the cache snapshot, the probes in order,
// the document flag and the project chooser, then the document.
ToolResult health(ChannelRouter& router, StateCache& cache,
                  const std::function<LogicHealthObservation()>& logicHealthObservation,
                  const std::function<bool()>& projectChooserVisible, const HealthProbes& probes);

// "%.1f" / "%.3f" read back as a number (the unrounded value when the text does not read back).
double roundedTo(double value, int decimals);

} // namespace corvane::SystemDispatcher
