#pragma once
// Synthetic keyboard and mouse events (the platform's CGEvent interface): post-event preflight,
// event sources, key and Unicode text events, mouse events, posting to the HID tap or to one process.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::platform {

// Modifier flag masks, with the platform's values.
namespace eventflags {
inline constexpr std::uint64_t alphaShift = 0x00010000;
inline constexpr std::uint64_t shift = 0x00020000;
inline constexpr std::uint64_t control = 0x00040000;
inline constexpr std::uint64_t option = 0x00080000; // "alternate"
inline constexpr std::uint64_t command = 0x00100000;
inline constexpr std::uint64_t numericPad = 0x00200000;
inline constexpr std::uint64_t help = 0x00400000;
inline constexpr std::uint64_t secondaryFn = 0x00800000;
inline constexpr std::uint64_t modifierMask = shift | control | option | command | alphaShift | secondaryFn;
} // namespace eventflags

// Virtual key codes of the ANSI layout used by the system (the platform's kVK_ values).
namespace keycode {
inline constexpr std::uint16_t a = 0x00, s = 0x01, d = 0x02, f = 0x03, h = 0x04, g = 0x05, z = 0x06, x = 0x07,
                               c = 0x08, v = 0x09, b = 0x0B, q = 0x0C, w = 0x0D, e = 0x0E, r = 0x0F, y = 0x10,
                               t = 0x11, one = 0x12, two = 0x13, three = 0x14, four = 0x15, six = 0x16,
                               five = 0x17, equal = 0x18, nine = 0x19, seven = 0x1A, minus = 0x1B, eight = 0x1C,
                               zero = 0x1D, rightBracket = 0x1E, o = 0x1F, u = 0x20, leftBracket = 0x21, i = 0x22,
                               p = 0x23, l = 0x25, j = 0x26, quote = 0x27, k = 0x28, semicolon = 0x29,
                               backslash = 0x2A, comma = 0x2B, slash = 0x2C, n = 0x2D, m = 0x2E, period = 0x2F,
                               grave = 0x32;
inline constexpr std::uint16_t returnKey = 0x24, tab = 0x30, space = 0x31, deleteKey = 0x33, escape = 0x35,
                               command = 0x37, shift = 0x38, capsLock = 0x39, option = 0x3A, control = 0x3B,
                               rightShift = 0x3C, rightOption = 0x3D, rightControl = 0x3E, function = 0x3F,
                               keypadEnter = 0x4C, home = 0x73, pageUp = 0x74, forwardDelete = 0x75, end = 0x77,
                               pageDown = 0x79, leftArrow = 0x7B, rightArrow = 0x7C, downArrow = 0x7D,
                               upArrow = 0x7E;
} // namespace keycode

enum class EventSourceState : std::int32_t { privateState = -1, combinedSession = 0, hidSystem = 1 };
enum class EventTapLocation { hid, session, annotatedSession };
enum class MouseEventType { leftDown, leftUp, rightDown, rightUp, moved, leftDragged };
enum class MouseButton { left, right, center };

// An event source (CGEventSourceRef): a cheap handle.
struct EventSource {
    std::uint64_t id = 0;
    EventSourceState state = EventSourceState::hidSystem;
    friend bool operator==(const EventSource&, const EventSource&) = default;
};

struct KeyboardEvent {
    std::uint16_t virtualKey = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
    std::u16string unicodeText; // set by keyboardSetUnicodeString; overrides the key's own text
    std::uint64_t sourceId = 0;
    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

struct MouseEvent {
    MouseEventType type = MouseEventType::leftDown;
    double x = 0;
    double y = 0;
    MouseButton button = MouseButton::left;
    std::int64_t clickCount = 1;
    std::uint64_t flags = 0;
    std::uint64_t sourceId = 0;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

using Event = std::variant<KeyboardEvent, MouseEvent>;

enum class EventError { sourceUnavailable, eventUnavailable };
std::string_view eventErrorName(EventError error);

class EventSystem {
public:
    virtual ~EventSystem() = default;

    // CGPreflightPostEventAccess / CGRequestPostEventAccess.
    virtual bool preflightPostEventAccess() = 0;
    virtual bool requestPostEventAccess() = 0;

    virtual std::expected<EventSource, EventError> createSource(EventSourceState state) = 0;
    // The platform allows a null source; pass nullptr for it.
    virtual std::expected<KeyboardEvent, EventError> createKeyboardEvent(const EventSource* source,
                                                                       std::uint16_t virtualKey, bool keyDown) = 0;
    virtual std::expected<MouseEvent, EventError> createMouseEvent(const EventSource* source, MouseEventType type,
                                                                 double x, double y, MouseButton button) = 0;

    // Posting never reports an error, as on the platform.
    virtual void post(EventTapLocation tap, const Event& event) = 0;
    virtual void postToPid(std::int32_t pid, const Event& event) = 0;
};

} // namespace corvane::platform
