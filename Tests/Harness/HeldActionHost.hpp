#pragma once
// The simulated platform host with one action held back: the first time the server performs ACTION
// on the element of view key KEY, or on one below it, the call waits until the file RELEASE exists
// before the simulated Logic Pro sees it. A served test arms it to keep one request running for as
// long as it takes to send and answer others, and lets it go on by creating the file; nothing
// depends on how fast the machine is. Everything else answers exactly as the simulated host does.

#include "SimulatedLogic/SimulatedHost.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane::harness {

struct HeldAction {
    std::string key;    // the view key; an element below it (KEY/...) is held too
    std::string action; // e.g. AXPress; "read:AXValue" holds a request's read, "set:AXValue" a value write
    std::filesystem::path release;
    // A test that never releases must not hang the session: past this the action goes on.
    std::chrono::seconds bound{60};
};

// "KEY|ACTION|RELEASE" as CORVANE_HARNESS_HOLD gives it.
std::expected<HeldAction, std::string> parseHeldAction(const std::string& text);

std::shared_ptr<platform::PlatformHost> holdingHost(std::shared_ptr<simlogic::SimulatedHost> host, HeldAction held);

} // namespace corvane::harness
