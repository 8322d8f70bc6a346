#pragma once

// The exact-name adapter's hooks that a track rename consults: the name-write hook bound to the
// current request (asked before and after a name write; a request without one may write), the
// name-focus tracking that snapshots and re-proves Logic Pro's focused element, the identity of the
// ordinary rename's editor while the hook is asked, and the holder of the first focus transport
// offered. Every binding lives on the calling thread for the life of its scope; nothing is bound
// otherwise, and the unbound answers are the ones that let an ordinary rename proceed.

#include <functional>
#include <optional>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane::AXLogicProElements {
struct Runtime;
}

namespace corvane::ExactTrackNameAdapter {

// (after the write, the element written or about to be) → may the rename go on.
using NameWriteHook = std::function<bool(bool afterWrite, const std::optional<AXElement>& element)>;

class NameWriteHookBinding {
  public:
    explicit NameWriteHookBinding(NameWriteHook hook);
    ~NameWriteHookBinding();
    NameWriteHookBinding(const NameWriteHookBinding&) = delete;
    NameWriteHookBinding& operator=(const NameWriteHookBinding&) = delete;

  private:
    NameWriteHook hook_;
    const NameWriteHook* previous_;
};

// The bound hook's answer; true when no hook is bound.
bool consultWriteHook(bool afterWrite, const std::optional<AXElement>& element);

class NameFocusTrackingBinding {
  public:
    NameFocusTrackingBinding();
    ~NameFocusTrackingBinding();
    NameFocusTrackingBinding(const NameFocusTrackingBinding&) = delete;
    NameFocusTrackingBinding& operator=(const NameFocusTrackingBinding&) = delete;

  private:
    bool previous_;
};

bool nameFocusTracking();
// Logic Pro's focused element while name-focus tracking is on (and its process reads); else none.
std::optional<AXElement> captureFocusedElement(const AXLogicProElements::Runtime& runtime);
// With a snapshot: Logic Pro is frontmost, still focuses that element and the request may still
// write. Without one: true exactly when name-focus tracking is off.
bool focusStillHeldOn(const std::optional<AXElement>& snapshot, const AXLogicProElements::Runtime& runtime);

// The ordinary rename's editor, bound only around its write-hook calls.
struct MenuEditorIdentity {
    AXElement editor;

    static const MenuEditorIdentity* current();
    class Binding;
};

class MenuEditorIdentity::Binding {
  public:
    explicit Binding(MenuEditorIdentity identity);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    MenuEditorIdentity identity_;
    const MenuEditorIdentity* previous_;
};

// Keeps the first transport offered while it is bound and empty.
class NameFocusTransportHolder {
  public:
    NameFocusTransportHolder();
    ~NameFocusTransportHolder();
    NameFocusTransportHolder(const NameFocusTransportHolder&) = delete;
    NameFocusTransportHolder& operator=(const NameFocusTransportHolder&) = delete;

    const std::optional<NameFocusTransport>& held() const { return held_; }
    // Offers a transport to the bound holder; false when none is bound or it already holds one.
    static bool offer(const NameFocusTransport& transport);

  private:
    std::optional<NameFocusTransport> held_;
    NameFocusTransportHolder* previous_;
};

} // namespace corvane::ExactTrackNameAdapter
