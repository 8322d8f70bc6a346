/*
 * Builds the closures that post synthetic mouse clicks, key presses and Unicode text to the HID
 * event tap, and turns numeric text into key codes. The posting closures share ownership of the
 * event system and create all their events before posting, so a failed creation posts nothing. A
 * key press with modifier flags also keeps a marker file on disk while it is being posted. A
 * mutex-guarded depth counter, shared by the whole process, lets overlapping presses use one
 * marker: the first writes it and the last removes it.
 */
#include "Corvane/Accessibility/AXMouseHelper.hpp"

#include <fstream>
#include <mutex>
#include <system_error>

#include "Corvane/Core/Host/StuckModifierRecovery.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::AXMouseHelper {

namespace {

using platform::EventSourceState;
using platform::EventTapLocation;

// depth counts flagged key presses that have begun and not yet ended, and is touched only with
// lock held.
struct ChordMarkerNesting {
    std::mutex lock;
    int depth = 0;
};

ChordMarkerNesting& nesting() {
    static ChordMarkerNesting shared;
    return shared;
}

void writeMarker(const std::filesystem::path& dir, std::int32_t pid, std::uint16_t keyCode, std::uint64_t flags) {
    // The error-code overloads keep file system failures from throwing into the key press, which
    // goes ahead without a marker.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    auto path = chordMarkerPath(dir, pid);
    auto tmp = path;
    tmp += ".tmp";
    {
        // The inner block closes the stream before the rename, so buffered text reaches the
        // temporary file before it takes the final name.
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return;
        out << StuckModifierRecovery::Marker{keyCode, flags, pid}.encode();
        if (!out) return;
    }
    std::filesystem::rename(tmp, path, ec); // atomic replace; a failure only leaves no marker
    if (ec) std::filesystem::remove(tmp, ec);
}

} // namespace

std::filesystem::path chordMarkerPath(const std::filesystem::path& supportDirectory, std::int32_t pid) {
    return supportDirectory / StuckModifierRecovery::markerFileName(pid);
}

int chordNestingDepth() {
    std::lock_guard lock(nesting().lock);
    return nesting().depth;
}

// events must not be null, because the closures use it without a test. supportDirectory may be
// absent, in which case flagged key presses are posted without a marker.
Runtime Runtime::live(std::shared_ptr<platform::EventSystem> events,
                      std::optional<std::filesystem::path> supportDirectory, std::int32_t pid,
                      std::function<void(std::uint32_t)> sleepMicros) {
    Runtime r;
    r.postMouseEvent = [events](platform::MouseEventType type, double x, double y, std::int64_t clickState) {
        auto source = events->createSource(EventSourceState::combinedSession);
        if (!source) return false;
        auto e = events->createMouseEvent(&*source, type, x, y, platform::MouseButton::left);
        if (!e) return false;
        e->clickCount = clickState;
        events->post(EventTapLocation::hid, *e);
        return true;
    };
    // Press and release are both built before either can be posted, so a press is not handed out
    // without its release. Each closure holds its own copy of its event, and the caller decides
    // when to post them.
    r.prepareMouseClick = [events](double x, double y, std::int64_t clickState) -> std::optional<PreparedMouseClick> {
        auto source = events->createSource(EventSourceState::combinedSession);
        if (!source) return std::nullopt;
        auto down = events->createMouseEvent(&*source, platform::MouseEventType::leftDown, x, y,
                                             platform::MouseButton::left);
        auto up = events->createMouseEvent(&*source, platform::MouseEventType::leftUp, x, y,
                                           platform::MouseButton::left);
        if (!down || !up) return std::nullopt;
        down->clickCount = clickState;
        up->clickCount = clickState;
        PreparedMouseClick click;
        click.postDown = [events, d = *down] {
            events->post(EventTapLocation::hid, d);
            return true;
        };
        click.postUp = [events, u = *up] {
            events->post(EventTapLocation::hid, u);
            return true;
        };
        return click;
    };
    r.postKeyEvent = [events](std::uint16_t keyCode) {
        auto source = events->createSource(EventSourceState::combinedSession);
        if (!source) return false;
        auto down = events->createKeyboardEvent(&*source, keyCode, true);
        auto up = events->createKeyboardEvent(&*source, keyCode, false);
        if (!down || !up) return false;
        // No modifiers, whatever the user holds physically.
        down->flags = 0;
        up->flags = 0;
        events->post(EventTapLocation::hid, *down);
        events->post(EventTapLocation::hid, *up);
        return true;
    };
    r.postUnicodeScalar = [events](std::uint16_t unit) {
        auto source = events->createSource(EventSourceState::combinedSession);
        if (!source) return false;
        // Key code 0 is only a carrier here; the character comes from the text attached below.
        auto down = events->createKeyboardEvent(&*source, 0, true);
        auto up = events->createKeyboardEvent(&*source, 0, false);
        if (!down || !up) return false;
        down->flags = up->flags = 0;
        // Holds one UTF-16 unit, so a character beyond U+FFFF does not fit in a single call.
        down->unicodeText = up->unicodeText = std::u16string(1, static_cast<char16_t>(unit));
        events->post(EventTapLocation::hid, *down);
        events->post(EventTapLocation::hid, *up);
        return true;
    };
    r.sleepMicros = std::move(sleepMicros);
    r.postFlaggedKeyEvent = [events, supportDirectory, pid](std::uint16_t keyCode, std::uint64_t flags) {
        auto source = events->createSource(EventSourceState::combinedSession);
        if (!source) return false;
        auto down = events->createKeyboardEvent(&*source, keyCode, true);
        auto up = events->createKeyboardEvent(&*source, keyCode, false);
        // A second release of the same key with no flags, posted last so that the sequence ends on
        // an event reporting no modifiers held.
        auto clear = events->createKeyboardEvent(&*source, keyCode, false);
        if (!down || !up || !clear) return false;
        down->flags = flags;
        up->flags = flags;
        clear->flags = 0;
        {
            // The marker is written before the press is posted, so it is already on disk if the
            // process dies midway. The lock is dropped before posting, which lets presses overlap:
            // a second one raises the depth from 1 to 2 and writes nothing.
            std::lock_guard lock(nesting().lock);
            if (nesting().depth == 0 && supportDirectory) writeMarker(*supportDirectory, pid, keyCode, flags);
            ++nesting().depth;
        }
        events->post(EventTapLocation::hid, *down);
        events->post(EventTapLocation::hid, *up);
        events->post(EventTapLocation::hid, *clear);
        {
            std::lock_guard lock(nesting().lock);
            // Guards against the depth going negative, which would keep later presses from seeing
            // 0 and writing their marker.
            if (nesting().depth <= 0) {
                Log::warn("chord marker end without a matching begin — leaving the marker untouched",
                          Log::Subsystem::cgEvent);
            } else if (--nesting().depth == 0) {
                if (supportDirectory)
                    StuckModifierRecovery::removeMarker(chordMarkerPath(*supportDirectory, pid).string());
            }
        }
        return true;
    };
    return r;
}

// A table is needed because the codes do not follow digit order: 5 is 23 while 6 is 22.
std::optional<std::uint16_t> numericKeyCode(char c) {
    switch (c) {
    case '0': return 29;
    case '1': return 18;
    case '2': return 19;
    case '3': return 20;
    case '4': return 21;
    case '5': return 23;
    case '6': return 22;
    case '7': return 26;
    case '8': return 28;
    case '9': return 25;
    case '.': return 47;
    case '-': return 27;
    default: return std::nullopt;
    }
}

// Characters without a key code are skipped with no pause, so "1,5" posts 18 and 23. The result of
// postKey is ignored, and a failed key does not stop the rest. Each posted key is followed by a
// pause of 15 milliseconds.
void typeNumericString(std::string_view text, const std::function<bool(std::uint16_t)>& postKey,
                       const std::function<void(std::uint32_t)>& sleepMicros) {
    for (char c : text) {
        auto key = numericKeyCode(c);
        if (!key) continue;
        if (postKey) postKey(*key);
        if (sleepMicros) sleepMicros(15000);
    }
}

} // namespace corvane::AXMouseHelper
