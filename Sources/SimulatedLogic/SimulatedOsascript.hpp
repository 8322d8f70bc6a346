#pragma once
// The osascript substitute of the simulated desktop. It recognises exactly the AppleScript forms
// the system sends (by their fixed markers), acts on the simulated Logic Pro and answers as
// osascript would: the result and a line feed on standard output and exit status 0, or an
// "execution error" line on standard error and exit status 1. Anything else is a syntax error.

#include "Platform/Scripts/ScriptInterpreter.hpp"
#include "SimulatedLogic/SimulatedDesktop.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace corvane::simlogic {

class SimulatedOsascript final : public platform::ScriptInterpreter {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    explicit SimulatedOsascript(std::shared_ptr<SimulatedDesktop> desktop);
    ~SimulatedOsascript() override;

    platform::ScriptOutcome run(std::span<const std::string> arguments, const std::optional<std::string>& standardInput,
                                std::optional<std::chrono::milliseconds> deadline) override;

    // --- Hooks ----------------------------------------------------------------------------
    // Every run takes this long (simulated through the sleeper, which does nothing by default);
    // a run longer than its deadline times out.
    void setLatency(std::chrono::milliseconds latency);
    void setSleeper(Sleeper sleeper);
    // The next run answers this outcome without acting.
    void failNextRun(platform::ScriptOutcome outcome);
    // The next run acts on the application and then times out (killed part-way).
    void stopNextRunPartWay();
    // Apple events to System Events are refused (the Automation permission is missing).
    void setSystemEventsDenied(bool denied);
    // The scripts run so far, in order: kept only while recording is on (at most the last 10,000);
    // reading them while it is off throws.
    void setScriptRecording(bool on);
    std::vector<std::string> scripts() const;
    // The next Go To Position dialog script is killed part-way: "ENTRY" before it writes anything,
    // "SNAPSHOT" after the pre-leaf snapshot, or a ledger marker ("LEAF_ARMED" .. "RETURN_ARMED")
    // just after writing it. "FOCUS_LOST" lets another application take the keyboard once the
    // dialog is open (the script then runs to its own end). "MENU_LEFT_OPEN": the leaf leaves the
    // Navigate menu open and the dialog's cleanup is not observed; "TWO_WINDOWS": the leaf raises two
    // windows that are not the dialog.
    void stopNextGoToPositionAt(std::string stage);

private:
    platform::ScriptOutcome interpret(const std::string& script, std::optional<std::chrono::milliseconds> deadline,
                                      bool systemEventsDenied);
    // The Go To Position dialog and timeout-cleanup scripts (SimulatedOsascriptGoToPosition.cpp).
    std::optional<platform::ScriptOutcome> interpretGoToPosition(const std::string& script, const std::string& stopAt);
    // The Navigate menu and marker rename scripts (SimulatedOsascriptMarkers.cpp).
    std::optional<platform::ScriptOutcome> interpretMarkerScripts(const std::string& script, bool systemEventsDenied);
    // The project panels' keystroke, Escape and bounce scripts (SimulatedOsascriptProject.cpp).
    std::optional<platform::ScriptOutcome> interpretProject(const std::string& script, bool systemEventsDenied);
    struct State;
    std::unique_ptr<State> state_;
    std::shared_ptr<SimulatedDesktop> desktop_;
};

} // namespace corvane::simlogic
