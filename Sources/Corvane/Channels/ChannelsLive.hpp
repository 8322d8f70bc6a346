#pragma once

// The production runtimes of the channels of this area, filled from the host utilities and the platform
// services the server hands in; the server chooses which channels run. Nothing here is used by tests
// of the channels' logic.

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/CGEventChannel.hpp"
#include "Corvane/Channels/ScripterChannel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane {

class ProductionKeyCmdTransport;
class ManualValidationStoring;

namespace platform {
class EventSystem;
class InputSources;
class ScriptInterpreter;
class Workspace;
} // namespace platform

namespace ChannelsLive {

// The host's process runner over these platform services (`HostProcessRunner::make`): osascript, open(1)
// and the process-list tools are answered by a platform that stands in for macOS.
AppleScriptChannel::ProcessRunner processRunner(std::shared_ptr<platform::ScriptInterpreter> interpreter,
                                                std::shared_ptr<platform::Workspace> workspace = nullptr);

// The runner over the live platform host (`HostProcessRunner::live`).
const AppleScriptChannel::ProcessRunner& defaultProcessRunner();

AppleScriptChannel::Runtime appleScriptRuntime(AppleScriptChannel::ProcessRunner runner);

// The key poster: key down and key up with the flags and, when a modifier is held, a release of the flags;
// all created before any is posted, then posted to the process in order.
bool postKeyEvent(platform::EventSystem& events, std::uint16_t keyCode, std::uint64_t flags, std::int32_t pid);

CGEventChannel::Runtime cgEventRuntime(std::shared_ptr<platform::EventSystem> events,
                                       std::shared_ptr<platform::InputSources> inputSources,
                                       std::function<std::vector<std::string>()> goToPositionDialogTitles);

ScripterChannel::Transport scripterTransport(std::shared_ptr<ProductionKeyCmdTransport> transport);
ScripterChannel::ApprovalCheck scripterApproval(std::shared_ptr<ManualValidationStoring> store);

// The production Scripter channel; the server wires the others from the runtimes above.
std::shared_ptr<ScripterChannel> makeScripterChannel(std::shared_ptr<ProductionKeyCmdTransport> transport,
                                                     std::shared_ptr<ManualValidationStoring> approvals);

} // namespace ChannelsLive
} // namespace corvane
