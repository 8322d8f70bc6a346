// The poller's production closures over the platform.

#include "Corvane/State/StatePoller.hpp"

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane {

StatePoller::Runtime StatePoller::Runtime::over(std::shared_ptr<const AXLogicProElements::Runtime> logic,
                                                std::function<bool()> hasVisibleWindow,
                                                LogicProjectFileReader::Runtime projectFileReader) {
    Runtime r;
    r.hasVisibleWindow = std::move(hasVisibleWindow);
    r.dialogPresent = [logic] {
        return AXLogicProElements::censusReasonBlocks(AXLogicProElements::blockingWindowCensus(*logic));
    };
    r.blockingDialogInfo = [logic]() -> std::optional<AXLogicProElements::BlockingDialogInfo> {
        auto target = AXLogicProElements::findBlockingDialogTarget(*logic);
        if (!target) return std::nullopt;
        return target->info;
    };
    r.sleep = [](std::uint64_t nanoseconds, Cancellation& task) {
        return task.sleepFor(std::chrono::nanoseconds(nanoseconds));
    };
    r.mutationInFlight = [] { return false; };
    r.keyboardFocus = [logic] { return AccessibilityChannel::readLogicKeyboardFocus(*logic); };
    r.projectFileReader = std::move(projectFileReader);
    return r;
}

StatePoller::Runtime StatePoller::Runtime::live() {
    static const Runtime runtime = [] {
        // The shared element runtime lives for the process; the record only borrows it.
        std::shared_ptr<const AXLogicProElements::Runtime> logic(&AXLogicProElements::Runtime::live(),
                                                                 [](const AXLogicProElements::Runtime*) {});
        return over(logic, [] { return ProcessUtils::hasVisibleLogicProWindow(); },
                    LogicProjectFileReader::Runtime::live([] { return AppleScriptChannel::liveCurrentDocumentPath(); }));
    }();
    return runtime;
}

} // namespace corvane
