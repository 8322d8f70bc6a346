/*
 * Holds the per-thread state a track rename consults and answers from it. Each binding saves the
 * previous thread-local value when built and puts it back when destroyed, so bindings nest and
 * must end in reverse order on the thread that made them. A snapshot from captureFocusedElement is
 * later proved again by focusStillHeldOn.
 */
#include "Corvane/Accessibility/ExactTrackNameAdapter.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {
thread_local const NameWriteHook* boundHook = nullptr;
thread_local bool trackingFocus = false;
thread_local const MenuEditorIdentity* boundEditor = nullptr;
thread_local NameFocusTransportHolder* boundHolder = nullptr;

std::optional<AXElement> application(const AXLogicProElements::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    return runtime.ax.axApp(*pid);
}
} // namespace

NameWriteHookBinding::NameWriteHookBinding(NameWriteHook hook) : hook_(std::move(hook)), previous_(boundHook) {
    // Points into this object, so the hook lives exactly as long as the binding; the deleted copy
    // operations keep a second object from restoring the same state.
    boundHook = &hook_;
}
NameWriteHookBinding::~NameWriteHookBinding() { boundHook = previous_; }

bool consultWriteHook(bool afterWrite, const std::optional<AXElement>& element) {
    // An empty function counts as no hook, since calling it would throw.
    if (!boundHook || !*boundHook) return true;
    return (*boundHook)(afterWrite, element);
}

NameFocusTrackingBinding::NameFocusTrackingBinding() : previous_(trackingFocus) { trackingFocus = true; }
NameFocusTrackingBinding::~NameFocusTrackingBinding() { trackingFocus = previous_; }

bool nameFocusTracking() { return trackingFocus; }

std::optional<AXElement> captureFocusedElement(const AXLogicProElements::Runtime& runtime) {
    if (!trackingFocus) return std::nullopt;
    auto app = application(runtime);
    if (!app) return std::nullopt;
    return AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", runtime.ax);
}

bool focusStillHeldOn(const std::optional<AXElement>& snapshot, const AXLogicProElements::Runtime& runtime) {
    // With tracking on, a missing snapshot means the capture failed, so focus cannot be proved.
    if (!snapshot) return !trackingFocus;
    auto app = application(runtime);
    if (!app) return false;
    // An unreadable or absent AXFrontmost refuses, just like false.
    if (AXHelpers::readBoolAttribute(*app, "AXFrontmost", runtime.ax) != std::optional<bool>(true)) return false;
    auto focused = AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", runtime.ax);
    if (!focused || !(*focused == *snapshot)) return false;
    return operationMayContinueWriting();
}

const MenuEditorIdentity* MenuEditorIdentity::current() { return boundEditor; }

MenuEditorIdentity::Binding::Binding(MenuEditorIdentity identity)
    : identity_(std::move(identity)), previous_(boundEditor) {
    boundEditor = &identity_;
}
MenuEditorIdentity::Binding::~Binding() { boundEditor = previous_; }

NameFocusTransportHolder::NameFocusTransportHolder() : previous_(boundHolder) { boundHolder = this; }
NameFocusTransportHolder::~NameFocusTransportHolder() { boundHolder = previous_; }

bool NameFocusTransportHolder::offer(const NameFocusTransport& transport) {
    // Only the innermost holder is asked; when it is full, the offer does not pass to an outer
    // one.
    if (!boundHolder || boundHolder->held_) return false;
    boundHolder->held_ = transport;
    return true;
}

} // namespace corvane::ExactTrackNameAdapter
