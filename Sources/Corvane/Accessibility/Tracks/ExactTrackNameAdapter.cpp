/*
 * Holds the calling thread's rename state in four thread-local slots, each saved and restored by a
 * scoped binding. Before and after a write the rename consults the hook slot, while the focus
 * functions compare a fresh read of the focused element with an earlier snapshot. Another thread
 * starts with empty slots, so it must adopt an existing transport holder before an offer made
 * there can reach it.
 */
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {
thread_local const NameWriteHook* boundHook = nullptr;
thread_local bool trackingFocus = false;
thread_local const MenuEditorIdentity* boundEditor = nullptr;
thread_local NameFocusTransportHolder* boundHolder = nullptr;

std::optional<AXElement> nameAdapterApplication(const AXLogicProElements::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    return runtime.ax.axApp(*pid);
}

} // namespace

NameWriteHookBinding::NameWriteHookBinding(NameWriteHook hook) : hook_(std::move(hook)), previous_(boundHook) {
    // The slot points at this object's own member, which is why the binding cannot be copied.
    boundHook = &hook_;
}
NameWriteHookBinding::~NameWriteHookBinding() { boundHook = previous_; }

bool consultWriteHook(bool afterWrite, const std::optional<AXElement>& element) {
    // A bound but empty hook counts as no hook, since calling an empty std::function would throw.
    if (!boundHook || !*boundHook) return true;
    return (*boundHook)(afterWrite, element);
}

bool consultWriteHookForEditor(bool afterWrite, const AXElement& editor) {
    MenuEditorIdentity::Binding identity(MenuEditorIdentity{editor});
    return consultWriteHook(afterWrite, editor);
}

NameFocusTrackingBinding::NameFocusTrackingBinding() : previous_(trackingFocus) { trackingFocus = true; }
NameFocusTrackingBinding::~NameFocusTrackingBinding() { trackingFocus = previous_; }

bool nameFocusTracking() { return trackingFocus; }

std::optional<AXElement> focusedElementUnderCustody(const AXLogicProElements::Runtime& runtime) {
    if (!trackingFocus) return std::nullopt;
    auto app = nameAdapterApplication(runtime);
    if (!app) return std::nullopt;
    return AXHelpers::readElementAttribute(*app, "AXFocusedUIElement", runtime.ax);
}

std::optional<std::int32_t> focusedLogicProPID(const AXLogicProElements::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.focusedApplicationPID) return std::nullopt;
    auto first = runtime.logicProPID();
    if (!first) return std::nullopt;
    auto focused = runtime.focusedApplicationPID();
    // A second process read must still succeed after this match, so a process that vanished
    // meanwhile yields none.
    if (!focused || *focused != *first) return std::nullopt;
    return runtime.logicProPID();
}

bool focusStillHeldOn(const std::optional<AXElement>& snapshot, const AXLogicProElements::Runtime& runtime) {
    // With tracking on, a missing snapshot refuses: the element could not be read earlier, so
    // there is nothing to compare with.
    if (!snapshot) return !trackingFocus;
    if (!operationMayContinueWriting()) return false;
    auto pid = focusedLogicProPID(runtime);
    if (!pid || !runtime.ax.axApp) return false;
    auto focused = AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
    if (!focused || !(*focused == *snapshot)) return false;
    // Asked again because permission to write may have ended during the reads above.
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

NameFocusTransportHolder::Adoption::Adoption(NameFocusTransportHolder& box) : previous_(boundHolder) {
    boundHolder = &box;
}
NameFocusTransportHolder::Adoption::~Adoption() { boundHolder = previous_; }

std::optional<NameFocusTransport> NameFocusTransportHolder::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

bool NameFocusTransportHolder::offer(const NameFocusTransport& transport) {
    if (!boundHolder) return false;
    // The emptiness test and the store share one lock, so of two threads offering at once exactly
    // one gets true.
    std::lock_guard guard(boundHolder->lock_);
    if (boundHolder->held_) return false;
    boundHolder->held_ = transport;
    return true;
}

} // namespace corvane::ExactTrackNameAdapter
