// The poller's production closures over the platform.

#include "Corvane/State/StatePoller.hpp"

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane {

StatePoller::Runtime StatePoller::Runtime::live() {
    static const Runtime runtime = [] {
        Runtime r;
        r.hasVisibleWindow = [] { return ProcessUtils::hasVisibleLogicProWindow(); };
        r.dialogPresent = [] {
            return AXLogicProElements::censusReasonBlocks(
                AXLogicProElements::blockingWindowCensus(AXLogicProElements::Runtime::live()));
        };
        r.blockingDialogInfo = []() -> std::optional<AXLogicProElements::BlockingDialogInfo> {
            auto target = AXLogicProElements::findBlockingDialogTarget(AXLogicProElements::Runtime::live());
            if (!target) return std::nullopt;
            return target->info;
        };
        r.sleep = [](std::uint64_t nanoseconds, Cancellation& task) {
            return task.sleepFor(std::chrono::nanoseconds(nanoseconds));
        };
        r.mutationInFlight = [] { return false; };
        r.keyboardFocus = [] { return readLogicKeyboardFocus(AXLogicProElements::Runtime::live()); };
        r.projectFileReader =
            LogicProjectFileReader::Runtime::live([] { return AppleScriptChannel::liveCurrentDocumentPath(); });
        return r;
    }();
    return runtime;
}

} // namespace corvane
