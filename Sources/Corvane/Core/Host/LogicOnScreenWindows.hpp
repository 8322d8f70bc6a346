#pragma once

// Pure questions over the window server's on-screen window list: is one of Logic Pro's pop-up menus
// open, did a new window appear after a press, does the frontmost window belong to Logic Pro. Callers
// fetch the list through their own platform closures and pass it in, so every answer can be computed
// from a substitute list.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace platform {
struct WindowInfo;
}

struct WindowInfoValue;
/// One window's description, keyed by the window server's key names (kCGWindowOwnerPID, ...).
using WindowInfoDictionary = std::map<std::string, WindowInfoValue>;

/// A window-info value of any type, as the window server hands it out: a native integer (32- or
/// 64-bit), a number object, a text, a nested dictionary (the bounds), or something else.
struct WindowInfoValue {
    struct NumberObject {
        double value = 0;
    };
    struct Other {};
    std::variant<Other, std::int32_t, std::int64_t, NumberObject, std::string, std::shared_ptr<WindowInfoDictionary>> value;

    WindowInfoValue() = default;
    WindowInfoValue(std::int32_t v) : value(v) {}
    WindowInfoValue(std::int64_t v) : value(v) {}
    WindowInfoValue(NumberObject v) : value(v) {}
    WindowInfoValue(std::string v) : value(std::move(v)) {}
    WindowInfoValue(const char* v) : value(std::string(v)) {}
    WindowInfoValue(WindowInfoDictionary v) : value(std::make_shared<WindowInfoDictionary>(std::move(v))) {}
};

using WindowList = std::vector<WindowInfoDictionary>;

/// The platform's window entries as the window server's dictionaries (owner pid and name, number,
/// layer, bounds, and the title when there is one), front to back.
WindowList windowInfoDictionaries(const std::vector<platform::WindowInfo>& windows);

/// The owner's process id as the host utilities read it: a 32-bit integer unchanged, a number
/// object's 32-bit value, a native integer narrowed when it fits; anything else nothing.
std::optional<std::int32_t> windowInfoPID(const WindowInfoValue* value);

struct WindowRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

/// The two window levels the answers compare against (CGWindowLevelForKey of the pop-up menu and
/// modal panel keys), asked of the platform at every call.
struct WindowLevels {
    std::int64_t popUpMenu = 101;
    std::int64_t modalPanel = 8;
    static WindowLevels current();
};

namespace LogicOnScreenWindows {

struct Entry {
    std::int64_t number = 0;
    std::int64_t layer = 0;
    std::optional<WindowRect> bounds;
    std::optional<std::string> name;
    bool operator==(const Entry&) const = default;
};

enum class Ownership { yes, no, undetermined };

std::vector<Entry> entries(const WindowList& list, std::int32_t pid);
int popUpMenuWindowCount(const WindowList& list, std::int32_t pid, WindowLevels levels = WindowLevels::current());
/// The process's windows that are not in `known` and are not pop-up menus. Other subsystems know this
/// as `newPopUpMenuWindows`.
std::vector<Entry> newNonMenuWindows(const std::set<std::int64_t>& known, const WindowList& list, std::int32_t pid,
                                     WindowLevels levels = WindowLevels::current());
std::optional<WindowInfoDictionary> frontWindowInfo(const WindowList& list,
                                                    WindowLevels levels = WindowLevels::current());
Ownership frontWindowOwnedBy(const WindowList& list, std::int32_t pid, std::optional<std::int32_t> frontmostPID,
                             WindowLevels levels = WindowLevels::current());

} // namespace LogicOnScreenWindows
} // namespace corvane
