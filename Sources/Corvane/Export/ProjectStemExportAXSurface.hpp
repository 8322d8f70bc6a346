#pragma once

// The stem export panel operations over Logic Pro's live Accessibility interface. Every operation that
// acts on the panel first finds it again from scratch (a dialog with six pop-up buttons, one of them
// titled, and its Export and Cancel buttons matched against measured label forms) and does nothing when
// that census fails or is ambiguous; no element is held from one operation to the next. The
// destination is chosen through the panel's own browser and every selection is proven by reading the
// browser back.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Export/ProjectStemExportPanelDriver.hpp"

namespace corvane::ProjectStemExportPanelDriver {

class AXSurface final : public Surface {
public:
    enum class DirectoryListing { empty, hasEntries, unavailable };
    enum class SelectionConfirmation { confirmed, notConfirmed, unreadable };

    AXSurface(AXLogicProElements::Runtime runtime, std::function<DirectoryListing(const std::string&)> directoryListing,
              std::function<std::uint64_t()> navigationNowNanos, std::function<void(std::uint64_t)> navigationSleep);

    bool pressFileMenu() override;
    std::optional<std::string> openExportSubmenu() override;
    std::optional<std::string> verifyAllTracksAsAudioFilesLeaf() override;
    void pickAllTracksAsAudioFilesLeaf() override;
    PanelPresence panelPresence() override;
    std::optional<std::string> destinationPopUpValue() override;
    std::optional<std::string> navigateDestination(const std::string& destination) override;
    bool oneFilePerTrackActive() override;
    void pressExport() override;
    std::optional<bool> progressWindowAbsent() override;
    void dismissPanel() override;

    /// -25212 (no value) and -25205 (attribute unsupported): read as "this element has no such value".
    static bool toleratedAbsenceStatus(std::int32_t status);
    /// The standardised absolute path of a file URL text or of a text beginning with "/" ("." and ".."
    /// resolved, no trailing slash); none for anything else.
    static std::optional<std::string> standardizedAbsolutePath(std::string_view text);

    /// The production listing: whether the file system lists any name in the directory.
    static DirectoryListing listDirectory(const std::string& path);

private:
    struct Recognized {
        AXElement window, exportButton, cancelButton;
    };
    struct PartiallyMeasuredPanel {
        AXElement window;
        std::string recognized, notMeasured;
        std::optional<AXElement> dismiss;
    };
    struct UnmeasuredPanel {
        AXElement window;
    };
    using PanelAssessment = std::variant<Recognized, PartiallyMeasuredPanel, UnmeasuredPanel>;
    enum class PanelReadFailure { unavailable };
    template <class T>
    using Read = std::expected<T, PanelReadFailure>;
    struct BrowserEntry {
        AXElement field;
        std::string path;
    };

    std::optional<AXElement> application() const;
    std::vector<AXElement> menuItemsMatching(const AXLocalePolicy::LabelSet& labels) const;
    void closeOpenedMenus() const;
    Read<std::vector<PanelAssessment>> panelCensus() const;
    std::optional<Recognized> recognizedPanel() const;
    Read<std::optional<PanelAssessment>> assessWindow(const AXElement& window) const;
    Read<std::optional<std::string>> readStringTolerant(const AXElement& element, std::string_view attribute) const;
    Read<std::vector<AXElement>> descendantsWithStatus(const AXElement& element, int depth) const;
    Read<std::optional<std::string>> readControlLabel(const AXElement& element) const;
    std::vector<AXElement> popUpButtons(const AXElement& window) const;

    Read<std::vector<BrowserEntry>> browserEntries(const AXElement& root, int depth) const;
    static std::optional<std::string> deepestListedAncestor(const std::string& target,
                                                            const std::vector<BrowserEntry>& entries);
    std::optional<std::string> selectVolumeRoot(const std::string& name, const std::string& root,
                                                 const AXElement& window) const;
    std::optional<std::string> selectPathComponent(const std::string& child, const std::string& component,
                                                   const AXElement& window) const;
    SelectionConfirmation confirm(const std::function<std::optional<bool>()>& attempt) const;
    SelectionConfirmation confirmOutlineRowSelected(const AXElement& row, const AXElement& outline) const;
    SelectionConfirmation confirmBrowserShowsDirectory(const std::string& directory, const AXElement& window) const;
    SelectionConfirmation confirmComponentSelected(const std::string& child, const AXElement& column,
                                                   const AXElement& window, bool expectEntries) const;
    std::optional<AXElement> nearestAncestor(const AXElement& element, std::string_view role, int limit) const;
    AXHelpers::ValueResult readValueForConfirmation(const AXElement& element, std::string_view attribute) const;

    AXLogicProElements::Runtime runtime_;
    std::function<DirectoryListing(const std::string&)> directoryListing_;
    std::function<std::uint64_t()> navigationNowNanos_;
    std::function<void(std::uint64_t)> navigationSleep_;
};

}  // namespace corvane::ProjectStemExportPanelDriver

namespace corvane::ProjectExportExecutor {

/// The production stem drive: a fresh surface over the live runtime (file-system listing, monotonic
/// clock, thread sleep), 80 progress polls 0.25 s apart.
ProjectStemExportPanelDriver::Outcome liveDriveStemExport(const std::string& destination);

}  // namespace corvane::ProjectExportExecutor
