// The poller's production closures over the platform.

#include "Corvane/State/StatePoller.hpp"

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

#include <mutex>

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

std::function<AccessibilityChannel::LogicKeyboardFocus()>
StatePoller::Runtime::reusingUnchangedFocus(std::function<LogicKeyboardFocus()> read,
                                            std::function<std::uint64_t()> interfaceCalls,
                                            std::function<std::chrono::steady_clock::time_point()> now) {
    struct LastLook {
        std::mutex lock;
        std::optional<std::uint64_t> mark;
        std::chrono::steady_clock::time_point at;
        AccessibilityChannel::LogicKeyboardFocus answer = AccessibilityChannel::LogicKeyboardFocus::notTextEditing();
    };
    auto last = std::make_shared<LastLook>();
    return [read = std::move(read), interfaceCalls = std::move(interfaceCalls), now = std::move(now), last] {
        // Held across the read, so that no other caller's calls fall between the look and its mark.
        std::lock_guard guard(last->lock);
        if (last->mark && *last->mark == interfaceCalls() && now() - last->at < focusReuseWindow) return last->answer;
        last->answer = read();
        last->mark = interfaceCalls();
        last->at = now();
        return last->answer;
    };
}

StatePoller::Runtime StatePoller::Runtime::live() {
    static const Runtime runtime = [] {
        // The shared element runtime lives for the process; the record only borrows it.
        std::shared_ptr<const AXLogicProElements::Runtime> logic(&AXLogicProElements::Runtime::live(),
                                                                 [](const AXLogicProElements::Runtime*) {});
        auto r = over(logic, [] { return ProcessUtils::hasVisibleLogicProWindow(); },
                      LogicProjectFileReader::Runtime::live([] { return AppleScriptChannel::liveCurrentDocumentPath(); }));
        // A pass asks where the focus is before each help text it reads and again inside that read's
        // guard; with no interface call in between the second look is the first one.
        r.keyboardFocus = reusingUnchangedFocus(std::move(r.keyboardFocus), AXHelpers::liveInterfaceCallCount,
                                                 [] { return std::chrono::steady_clock::now(); });
        return r;
    }();
    return runtime;
}

} // namespace corvane
