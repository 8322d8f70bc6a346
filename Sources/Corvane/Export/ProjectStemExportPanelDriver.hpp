#pragma once

// The stem export drives Logic Pro's File > Export > All Tracks as Audio Files… panel through eleven
// operations, each of which reads or acts on one part of the interface and answers what it saw. The
// drive never touches the interface itself, so it runs against a scripted surface in tests, and an
// outcome it cannot prove stays uncertain.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::ProjectStemExportPanelDriver {

/// What the panel census found.
struct PartiallyMeasured {
    std::string recognized;
    std::string notMeasured;
    friend bool operator==(const PartiallyMeasured&, const PartiallyMeasured&) = default;
};
struct Unmeasured {
    std::string text;
    friend bool operator==(const Unmeasured&, const Unmeasured&) = default;
};
struct Present {
    friend bool operator==(const Present&, const Present&) = default;
};
struct Absent {
    friend bool operator==(const Absent&, const Absent&) = default;
};
struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
using PanelPresence = std::variant<PartiallyMeasured, Unmeasured, Present, Absent, Unavailable>;

/// The answer of one whole drive.
struct Refused {
    std::string text;
    friend bool operator==(const Refused&, const Refused&) = default;
};
struct Uncertain {
    std::string text;
    bool exportEffectObserved = false;
    friend bool operator==(const Uncertain&, const Uncertain&) = default;
};
struct Completed {
    friend bool operator==(const Completed&, const Completed&) = default;
};
using Outcome = std::variant<Refused, Uncertain, Completed>;

class Surface {
public:
    virtual ~Surface() = default;
    virtual bool pressFileMenu() = 0;
    /// None on success, else a refusal code.
    virtual std::optional<std::string> openExportSubmenu() = 0;
    virtual std::optional<std::string> verifyAllTracksAsAudioFilesLeaf() = 0;
    virtual void pickAllTracksAsAudioFilesLeaf() = 0;
    virtual PanelPresence panelPresence() = 0;
    virtual std::optional<std::string> destinationPopUpValue() = 0;
    virtual std::optional<std::string> navigateDestination(const std::string& destination) = 0;
    virtual bool oneFilePerTrackActive() = 0;
    virtual void pressExport() = 0;
    /// True when no progress window shows, false while one does, none when the windows cannot be read.
    virtual std::optional<bool> progressWindowAbsent() = 0;
    virtual void dismissPanel() = 0;
};

/// Whether the pop-up's text (trimmed) names the directory: its standardised path or its last component,
/// compared exactly.
bool destinationPopUpConfirms(std::string_view popUpText, std::string_view destination);

}  // namespace corvane::ProjectStemExportPanelDriver

namespace corvane::ProjectExportExecutor {

/// The panel flow: menu, leaf, panel wait (10 s on `nowNanos` from the pick), destination, One File per
/// Track, Export, progress watch of at most `maximumProgressPolls` reads; every ending goes through the
/// close step.
ProjectStemExportPanelDriver::Outcome driveStemExportPanel(const std::string& destination,
                                                           ProjectStemExportPanelDriver::Surface& surface,
                                                           std::int64_t maximumProgressPolls,
                                                           const std::function<void(std::uint64_t)>& sleep,
                                                           std::uint64_t pollIntervalNanos,
                                                           const std::function<std::uint64_t()>& nowNanos);
/// Tries to close the panel and reads it again: a panel still there only weakens the outcome.
ProjectStemExportPanelDriver::Outcome finishStemExportPanel(ProjectStemExportPanelDriver::Outcome outcome,
                                                            ProjectStemExportPanelDriver::Surface& surface);

}  // namespace corvane::ProjectExportExecutor
