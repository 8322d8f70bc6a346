#pragma once
// The on-screen window list (the platform's CGWindowListCopyWindowInfo).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// Window levels the system compares against (the platform's kCG...WindowLevel values).
namespace windowlevel {
inline constexpr std::int32_t normal = 0;
inline constexpr std::int32_t floating = 3;
inline constexpr std::int32_t modalPanel = 8;
inline constexpr std::int32_t mainMenu = 24;
inline constexpr std::int32_t status = 25;
inline constexpr std::int32_t popUpMenu = 101;
inline constexpr std::int32_t screenSaver = 1000;
} // namespace windowlevel

struct WindowBounds {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

struct WindowInfo {
    std::int32_t ownerPid = 0;
    std::string ownerName;
    std::int64_t number = 0;
    std::int32_t layer = windowlevel::normal;
    WindowBounds bounds;
    std::optional<std::string> name; // absent without the screen-recording permission on the platform
    bool onScreen = true;
    double alpha = 1.0;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

enum class WindowListOption { all, onScreenOnly, onScreenOnlyExcludingDesktop };

class WindowList {
public:
    virtual ~WindowList() = default;
    // Front-to-back; nothing when the window server does not answer.
    virtual std::optional<std::vector<WindowInfo>> copyWindowInfo(WindowListOption option) = 0;
};

} // namespace corvane::platform
