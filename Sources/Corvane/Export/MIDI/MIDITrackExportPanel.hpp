#pragma once

// Drives Logic Pro's File > Export > "All MIDI Tracks as MIDI File…" into one server-managed file:
// the menu, the save panel it opens, the panel's Go To Folder sheet, the file name and OK. Nothing is
// pressed, typed or keyed before the project window and (once it is open) the save panel are proven
// again to be the ones this export owns; a refusal carries a stable code, prefixed by the phase it
// arose in. One panel makes at most one attempt.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/CGEventChannel.hpp"
#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"

namespace corvane::platform {
class EventSystem;
}

namespace corvane::MIDITrackExportPanel {

/// Posts one key chord to Logic Pro; true when the events were posted.
struct Keyboard {
    std::function<bool(std::uint16_t keyCode, std::uint64_t flags)> post;

    /// The live poster: only while events may be posted, Logic Pro is frontmost and holds the keyboard,
    /// and (for the G of Go To Folder) an ABC or US layout types "g"; the events go to the HID tap.
    static Keyboard live(CGEventChannel::Runtime runtime, std::shared_ptr<platform::EventSystem> events);
};

/// Waits that many nanoseconds; fails with the request's cancellation (or another error).
using Sleep = std::function<std::expected<void, MIDITrackFileExport::Error>(std::uint64_t nanoseconds)>;

class Panel {
public:
    /// `window` and `document`: the project window of the bound track and its document as read then.
    /// `permittingAction` is asked twice in every custody proof. Absent `sleep`: the runtime's sleep
    /// (or the thread's), then the cancellation check; absent `cancelled`: the request's checkpoint;
    /// absent `now`: the runtime's monotonic clock, else the steady clock.
    Panel(AXElement window, std::string document, AXLogicProElements::Runtime runtime, Keyboard keyboard,
          std::function<bool()> permittingAction, Sleep sleep = {}, std::function<bool()> cancelled = {},
          std::function<std::chrono::steady_clock::time_point()> now = {});

    /// Makes Logic Pro write its MIDI export at `destination` (a managed temporary file not yet there)
    /// and waits until the save panel has closed with the project still in custody. Fails with
    /// `MIDITrackExportPanel::Failure` (its code), the cancellation, or the sleep's own error.
    std::expected<void, MIDITrackFileExport::Error> exportTo(const std::filesystem::path& destination);

    static constexpr std::uint16_t goToFolderKeyCode = 5;
    static constexpr std::uint64_t goToFolderFlags = 0x120000;
    static constexpr std::uint16_t confirmKeyCode = 36;
    static constexpr std::uint64_t pollNanoseconds = 100'000'000;
    static constexpr int maximumPolls = 100;
    static constexpr std::chrono::seconds waitLimit{10};
    static constexpr int walkDepthLimit = 23;
    static constexpr std::size_t walkSizeLimit = 10'000;
    static constexpr int menuDepth = 8;

private:
    struct Run;

    AXElement window_;
    std::string document_;
    AXLogicProElements::Runtime runtime_;
    Keyboard keyboard_;
    std::function<bool()> permittingAction_;
    Sleep sleep_;
    std::function<bool()> cancelled_;
    std::function<std::chrono::steady_clock::time_point()> now_;
    bool started_ = false;
};

} // namespace corvane::MIDITrackExportPanel
