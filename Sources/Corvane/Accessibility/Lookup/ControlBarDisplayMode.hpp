#pragma once
// A temporary switch of the control bar's display mode to beats, handed out as a lease that puts
// the original mode back. Every press is preceded by a proof that the window, the project and the
// pop-up are still the ones the lease names; every menu opened is closed or reported as not closed.
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::ControlBarDisplayMode {

struct Lease {
    std::string original;
    AXElement window;
    std::optional<std::string> windowTitle;
    std::string document;
    AXElement popup;
    bool operator==(const Lease&) const = default;
};

struct Switch {
    enum class Kind { switched, unavailable, unsettled };
    Kind kind = Kind::unavailable;
    std::optional<Lease> lease;
    std::string reason;  // empty for switched
    bool operator==(const Switch&) const = default;
};

struct MenuItem {
    AXElement element;
    std::string title;
    bool enabled = false;
    bool checked = false;
};

struct MenuObservation {
    AXElement menu;
    std::vector<MenuItem> items;
    std::optional<std::string> selectedTitle;
};

struct MenuAcquisition {
    enum class Kind { observed, unavailable, unsettled };
    Kind kind = Kind::unavailable;
    std::optional<MenuObservation> observation;
    std::string reason;
};

using Relocation = std::function<std::pair<std::optional<AXElement>, std::optional<AXElement>>()>;

// Monotonic seconds and a sleep; the waits poll every 50 ms at most.
struct Timing {
    std::function<double()> now;
    std::function<void(double)> sleep;
    static Timing live();
};

std::optional<AXElement> findDisplayModePopup(const AXElement& window, const AXHelpers::Runtime& ax);
std::pair<std::optional<AXElement>, std::optional<AXElement>> locateWindowAndPopup(
    const AXLogicProElements::Runtime& runtime);
Switch switchToBeats(const AXElement& popup, const AXElement& window, const AXHelpers::Runtime& ax,
                     const Relocation& relocation = {}, const Timing& timing = Timing::live());
std::optional<std::string> restoreOriginal(const Lease& lease, const AXElement& window,
                                           const std::optional<AXElement>& popup, const AXHelpers::Runtime& ax,
                                           const Relocation& relocation = {}, const Timing& timing = Timing::live());

// Steps, exposed for their own tests.
std::optional<std::string> readDocument(const AXElement& window, const AXHelpers::Runtime& ax);
std::optional<std::vector<AXElement>> menuChildren(const AXElement& popup, const AXHelpers::Runtime& ax);
std::optional<AXElement> waitForMenu(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing);
bool waitForMenuClosed(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing);
bool closeMenu(const AXElement& menu, const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing);
MenuAcquisition acquireMenu(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing);
std::optional<std::string> proveLease(const Lease& lease, const AXElement& window, const AXElement& popup,
                                      const AXHelpers::Runtime& ax, const Relocation& relocation);
std::optional<std::string> verifyRestored(const Lease& lease, const AXElement& window, const AXElement& popup,
                                          const AXHelpers::Runtime& ax, const Relocation& relocation,
                                          const Timing& timing);

}  // namespace corvane::ControlBarDisplayMode
