#pragma once

// What the value steps of a verified plug-in operation (reads, slider writes, the slider walk and
// rollback, the Controls-view checkbox write) hold while they work in the acquired editor, and the
// closing steps they end through when they succeed.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

namespace corvane::VerifiedPluginChecks {

// The held target and editor, and the names every payload carries.
struct ParameterRoute {
    HeldTarget held;
    AXElement window; // the acquired editor window
    AXLogicProElements::Runtime runtime;
    std::string operation;
    nlohmann::json targetIdentity = nlohmann::json::object();
    std::string param; // the catalogue parameter key, reported as "param"
    int trackIndex = 0;
    std::string projectExpectedPath; // the request's "project_expected_path", "" when absent
};

// How a route that ran to its end leaves the editor: `verified` restores the view, closes what the
// request opened and answers the State A text; `closeInPlace` does the same closing work on a payload
// that is then answered unconfirmed.
struct ClosingTails {
    std::function<std::string(nlohmann::json)> verified;
    std::function<void(nlohmann::json&)> closeInPlace;
};

} // namespace corvane::VerifiedPluginChecks
