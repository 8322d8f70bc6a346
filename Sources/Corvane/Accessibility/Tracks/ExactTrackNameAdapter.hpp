#pragma once

// The exact-name adapter's hooks that a track rename consults: the name-write hook bound to the
// current request (asked before and after a name write; a request without one may write), the
// name-focus tracking that snapshots and re-proves Logic Pro's focused element, the identity of the
// ordinary rename's editor while the hook is asked, and the holder of the first focus transport
// offered. Every binding lives on the calling thread for the life of its scope; nothing is bound
// otherwise, and the unbound answers are the ones that let an ordinary rename proceed.

#include <cstdint>
#include <functional>
#include <mutex>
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
// The same consultation with `editor` bound as the menu editor's identity for its duration: only
// then may the hook accept an editor that Logic Pro does not list among its parent's children.
bool consultWriteHookForEditor(bool afterWrite, const AXElement& editor);

class NameFocusTrackingBinding {
  public:
    NameFocusTrackingBinding();
    ~NameFocusTrackingBinding();
    NameFocusTrackingBinding(const NameFocusTrackingBinding&) = delete;
    NameFocusTrackingBinding& operator=(const NameFocusTrackingBinding&) = delete;

  private:
    bool previous_;
};

// Whether the running rename must hold the name editor's keyboard focus (bound by the exact rename
// when its caller hands it a hook of its own).
bool nameFocusTracking();
// Logic Pro's focused element while name-focus custody is required (and its process reads); else
// none, without touching the interface when custody is not required.
std::optional<AXElement> focusedElementUnderCustody(const AXLogicProElements::Runtime& runtime);
// With a snapshot: the request may still write, Logic Pro is the focused application (its process
// read twice around the focused-application read) and still focuses that element. Without one:
// true exactly when name-focus custody is not required.
bool focusStillHeldOn(const std::optional<AXElement>& snapshot, const AXLogicProElements::Runtime& runtime);
// Logic Pro is the application holding the keyboard focus: its process read, the focused
// application's equal to it, and its process read once more; answers that second read, or none.
std::optional<std::int32_t> focusedLogicProPID(const AXLogicProElements::Runtime& runtime);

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

// Keeps the first transport offered while it is bound and empty. The writer may offer from
// another thread of the request, so the transport is read and written under the box's lock.
class NameFocusTransportHolder {
  public:
    NameFocusTransportHolder();
    ~NameFocusTransportHolder();
    NameFocusTransportHolder(const NameFocusTransportHolder&) = delete;
    NameFocusTransportHolder& operator=(const NameFocusTransportHolder&) = delete;

    std::optional<NameFocusTransport> held() const;
    // Offers a transport to the bound holder; false when none is bound or it already holds one.
    static bool offer(const NameFocusTransport& transport);

    // Binds an existing box on another thread of the same request for the life of the scope.
    class Adoption {
      public:
        explicit Adoption(NameFocusTransportHolder& box);
        ~Adoption();
        Adoption(const Adoption&) = delete;
        Adoption& operator=(const Adoption&) = delete;

      private:
        NameFocusTransportHolder* previous_;
    };

  private:
    mutable std::mutex lock_;
    std::optional<NameFocusTransport> held_;
    NameFocusTransportHolder* previous_;
};

} // namespace corvane::ExactTrackNameAdapter
