/*
 * Drives a project export panel in another application through the accessibility tree: it opens
 * the menus, identifies the panel, steers its destination browser and presses its buttons. Most
 * steps search the tree again rather than keep elements from an earlier call, so little but the
 * injected runtime, directory lister, clock and sleep is shared between them. Reads that feed a
 * decision about the panel separate "not there" from "could not be read", and the second becomes a
 * refusal instead of a guess. Refusals travel as text codes in an optional string, where no value
 * means success. The function at the end builds the surface with the live runtime and a real clock
 * and hands it to the panel driver.
 */
#include "Corvane/Export/ProjectStemExportAXSurface.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Platform/Files/Volumes.hpp"

namespace corvane::ProjectStemExportPanelDriver {

namespace {

// Depth limits bound every tree search. In descendantsWithStatus a limit of 1 yields the direct
// children only, so anything nested deeper than the limit is simply not found and reports no
// error.
constexpr int stemSurfaceMenuDepth = 12;
constexpr int stemSurfacePanelDepth = 12;
constexpr int stemSurfaceBrowserDepth = 16;
constexpr int stemSurfaceCellDepth = 4;
constexpr int stemSurfaceRowTextDepth = 8;
constexpr int stemSurfaceAncestorSteps = 8;
// Five seconds for each confirmation, with up to 50 ms between reads, which makes roughly a
// hundred attempts when the reads themselves cost little.
constexpr std::uint64_t stemSurfaceConfirmBudgetNanos = 5'000'000'000ULL;
constexpr std::uint64_t stemSurfaceConfirmPollNanos = 50'000'000ULL;

bool stemSurfaceLabelMatches(const AXLocalePolicy::LabelSet& labels, const std::optional<std::string>& text) {
    return labels.matches(text, AXLocalePolicy::MatchMode::exact);
}

// Gives no sign of a failed read: an unreadable subtree and an empty one look the same to the
// caller. Where that difference matters, descendantsWithStatus is used instead.
std::vector<AXElement> stemSurfaceDescendants(const AXElement& root, const std::string& role, int depth,
                                              const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    AXHelpers::collectDescendants(root, AXHelpers::WalkFilter{role, std::nullopt, std::nullopt}, depth, ax, found);
    return found;
}

// The result of the action is dropped on purpose, so a return from here does not show that
// anything was pressed. Callers learn the effect by reading the tree afterwards. Without an action
// hook this does nothing.
void stemSurfacePress(const AXElement& element, std::string_view action, const AXHelpers::Runtime& ax) {
    if (ax.performAction) (void)ax.performAction(element, action);
}

// "." and ".." resolved, empty segments dropped; ".." above the root stays at the root.
std::string stemSurfaceStandardize(std::string_view path) {
    // Works on the text alone, without touching the disk, so symbolic links are not resolved. For
    // example "/Volumes/Audio/../Mix//" keeps the segments Volumes and Mix and becomes
    // "/Volumes/Mix". Dropping the trailing slash matters because paths are later compared as
    // plain strings.
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound includes path.size() so that an end position equal to the size still passes
    // through the loop once; start then becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.emplace_back(segment);
        }
        start = end + 1;
    }
    // A leading slash is added whatever the input was, so a relative path would come out absolute.
    // Input from outside is therefore checked for its slash before it gets here.
    std::string out;
    for (const auto& segment : segments) out += "/" + segment;
    return out.empty() ? "/" : out;
}

// Turns "%20" into one byte, 2 * 16 + 0 = 32, a space. A truncated or non-hexadecimal escape
// rejects the whole text, so a damaged URL never yields a partly decoded path.
std::optional<std::string> stemSurfacePercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: in "%4" the size is 2 and i + 2 is 2, so it is refused, while in
        // "%41" the size is 3 and the read stays in range.
        if (i + 2 >= text.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Expects a standardized path. "/Volumes/Mix" gives "/Volumes", while "/Volumes" and "/" both give
// "/", so the root is its own parent.
std::string stemSurfaceParent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The clock must be callable, since confirm calls it without a check. The other two functions may
// be empty: a missing directory lister counts as an unreadable directory, and a missing sleep
// makes confirm poll without pausing.
AXSurface::AXSurface(AXLogicProElements::Runtime runtime,
                     std::function<DirectoryListing(const std::string&)> directoryListing,
                     std::function<std::uint64_t()> navigationNowNanos,
                     std::function<void(std::uint64_t)> navigationSleep)
    : runtime_(std::move(runtime)),
      directoryListing_(std::move(directoryListing)),
      navigationNowNanos_(std::move(navigationNowNanos)),
      navigationSleep_(std::move(navigationSleep)) {}

// Draws the line the whole class relies on. These two statuses mean the element has no such
// attribute or value, which is an answer; any other error means the state is unknown and must not
// be taken for absence.
bool AXSurface::toleratedAbsenceStatus(std::int32_t status) {
    static const std::set<std::int32_t> tolerated{AXHelpers::kNoValue, AXHelpers::kAttributeUnsupported};
    return tolerated.contains(status);
}

std::optional<std::string> AXSurface::standardizedAbsolutePath(std::string_view text) {
    const auto colon = text.find(':');
    const auto slash = text.find('/');
    // A colon starts a scheme only when it comes before the first slash, so "/Mix:1/a" stays a
    // plain path and its colon remains part of the name.
    const bool hasScheme = colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash);
    if (hasScheme) {
        std::string scheme(text.substr(0, colon));
        std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (scheme != "file") return std::nullopt;
        std::string_view rest = text.substr(colon + 1);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t pathStart = rest.find('/');
            std::string host(rest.substr(0, pathStart));
            std::ranges::transform(host, host.begin(), [](unsigned char c) { return std::tolower(c); });
            // Only a file on this machine names a directory the browser can show.
            if (!host.empty() && host != "localhost") return std::nullopt;
            rest = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
        }
        // The query and fragment are cut before decoding. Done the other way round, an escaped
        // "%3F" or "%23" in a file name would turn into a delimiter and shorten the path.
        if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
        if (!rest.starts_with("/")) return std::nullopt;
        const auto decoded = stemSurfacePercentDecoded(rest);
        if (!decoded) return std::nullopt;
        // Standardizing comes after decoding, so dot segments and slashes written as escapes are
        // resolved as well.
        return stemSurfaceStandardize(*decoded);
    }
    if (!text.starts_with("/")) return std::nullopt;
    return stemSurfaceStandardize(text);
}

AXSurface::DirectoryListing AXSurface::listDirectory(const std::string& path) {
    // With the error code overload a failure to open the directory is reported here instead of
    // thrown. An iterator that already equals the end iterator means the directory opened but has
    // no entries.
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    if (error) return DirectoryListing::unavailable;
    return entries == std::filesystem::directory_iterator() ? DirectoryListing::empty : DirectoryListing::hasEntries;
}

// ---- menus ----

std::optional<AXElement> AXSurface::application() const {
    const auto pid = runtime_.logicProPID ? runtime_.logicProPID() : std::nullopt;
    if (!pid || !runtime_.ax.axApp) return std::nullopt;
    return runtime_.ax.axApp(*pid);
}

// Searches the whole application, not one menu. The same element is kept once even if the walk
// meets it twice, because callers act only on exactly one match and a repeat would look like an
// ambiguity.
std::vector<AXElement> AXSurface::menuItemsMatching(const AXLocalePolicy::LabelSet& labels) const {
    std::vector<AXElement> matching;
    const auto app = application();
    if (!app) return matching;
    for (const AXElement& item : stemSurfaceDescendants(*app, "AXMenuItem", stemSurfaceMenuDepth, runtime_.ax)) {
        const std::string text = AXHelpers::readStringAttribute(item, "AXTitle", runtime_.ax).value_or("");
        if (stemSurfaceLabelMatches(labels, text) && std::ranges::find(matching, item) == matching.end()) {
            matching.push_back(item);
        }
    }
    return matching;
}

// A refusal after the File menu was opened leaves no menu open behind it: every menu under the File
// item is cancelled, innermost first, then the item itself; Escape follows only while the item still
// reads as selected, so that a stray Escape never reaches a window.
void AXSurface::closeOpenedMenus() const {
    const auto app = application();
    if (!app) return;
    const auto bar = AXHelpers::readElementAttribute(*app, "AXMenuBar", runtime_.ax);
    if (!bar) return;
    const auto file = AXLocalePolicy::findChildTitled(*bar, AXLocalePolicy::fileMenuTitle(), runtime_.ax);
    if (!file) return;
    std::vector<AXElement> menus = stemSurfaceDescendants(*file, "AXMenu", stemSurfaceMenuDepth, runtime_.ax);
    // Reverse order reaches the innermost menu first provided that the collector lists a menu
    // before the menus nested in it.
    for (auto menu = menus.rbegin(); menu != menus.rend(); ++menu) stemSurfacePress(*menu, "AXCancel", runtime_.ax);
    stemSurfacePress(*file, "AXCancel", runtime_.ax);
    // Only a definite true sends Escape; an unreadable selection state compares unequal and sends
    // nothing.
    if (AXHelpers::readBoolAttribute(*file, "AXSelected", runtime_.ax) == true && runtime_.postPopupMenuEscape) {
        runtime_.postPopupMenuEscape();
    }
}

// True means that the File item was found and a press was attempted, not that the menu opened. The
// next step finds that out by searching for the export item.
bool AXSurface::pressFileMenu() {
    const auto app = application();
    if (!app) return false;
    const auto bar = AXHelpers::readElementAttribute(*app, "AXMenuBar", runtime_.ax);
    if (!bar) return false;
    const auto file = AXLocalePolicy::findChildTitled(*bar, AXLocalePolicy::fileMenuTitle(), runtime_.ax);
    if (!file) return false;
    stemSurfacePress(*file, "AXPress", runtime_.ax);
    return true;
}

// Pressing needs exactly one match. No match is reported as a label unknown for the current
// language, several as an unavailable menu, and both close the menus first. A missing application
// is checked up front so that it is not mistaken for a missing label.
std::optional<std::string> AXSurface::openExportSubmenu() {
    if (!application()) return "stem_export_export_menu_unavailable";
    const auto items = menuItemsMatching(AXLocalePolicy::exportMenuItem());
    if (items.size() == 1) {
        stemSurfacePress(items.front(), "AXPress", runtime_.ax);
        return std::nullopt;
    }
    closeOpenedMenus();
    if (items.empty()) return "stem_export_export_menu_label_not_measured_for_current_locale";
    return "stem_export_export_menu_unavailable";
}

// Only checks, never presses. Success leaves the menus open for pickAllTracksAsAudioFilesLeaf,
// while a refusal after the search closes them.
std::optional<std::string> AXSurface::verifyAllTracksAsAudioFilesLeaf() {
    if (!application()) return "stem_export_menu_leaf_unavailable_after_open";
    const auto items = menuItemsMatching(AXLocalePolicy::exportAllTracksAsAudioMenuItem());
    if (items.empty()) {
        closeOpenedMenus();
        return "stem_export_all_tracks_audio_file_label_not_measured_for_current_locale";
    }
    if (items.size() == 1) {
        // An item whose enabled state cannot be read counts as disabled, so the step refuses
        // rather than picking an item that may not respond.
        const auto enabled = AXHelpers::readNumberAttribute(items.front(), "AXEnabled", runtime_.ax);
        if (enabled && *enabled != 0.0) return std::nullopt;
    }
    closeOpenedMenus();
    return "stem_export_menu_leaf_unavailable_after_open";
}

// Searches again instead of reusing the verified element, and does nothing unless there is still
// exactly one match. It reports nothing, so the caller has to look for the panel to learn whether
// the pick worked.
void AXSurface::pickAllTracksAsAudioFilesLeaf() {
    const auto items = menuItemsMatching(AXLocalePolicy::exportAllTracksAsAudioMenuItem());
    if (items.size() == 1) stemSurfacePress(items.front(), "AXPick", runtime_.ax);
}

// ---- the panel census ----

AXSurface::Read<std::optional<std::string>> AXSurface::readStringTolerant(const AXElement& element,
                                                                          std::string_view attribute) const {
    // Three outcomes: the text, an empty optional when the attribute is absent, and an error when
    // the read failed for another reason.
    auto value = AXHelpers::readStringAttributeResult(element, attribute, runtime_.ax);
    if (value) return *value;
    if (toleratedAbsenceStatus(value.error().raw)) return std::optional<std::string>{};
    return std::unexpected(PanelReadFailure::unavailable);
}

// Lists each child before its own descendants and leaves out the starting element. One failed read
// below discards the whole result, because a partial list could make a count of buttons or pop-ups
// look right when it is not.
AXSurface::Read<std::vector<AXElement>> AXSurface::descendantsWithStatus(const AXElement& element, int depth) const {
    std::vector<AXElement> out;
    if (depth <= 0) return out;
    auto children = AXHelpers::readChildrenResult(element, runtime_.ax);
    if (!children) {
        if (toleratedAbsenceStatus(children.error().raw)) return out;
        return std::unexpected(PanelReadFailure::unavailable);
    }
    for (const AXElement& child : *children) {
        out.push_back(child);
        auto below = descendantsWithStatus(child, depth - 1);
        if (!below) return std::unexpected(below.error());
        out.insert(out.end(), below->begin(), below->end());
    }
    return out;
}

// The first attribute that is present supplies the label, in this order, even if a later one also
// has text. A failed read stops the search, since falling through to the next attribute could
// return a different label.
AXSurface::Read<std::optional<std::string>> AXSurface::readControlLabel(const AXElement& element) const {
    for (const char* attribute : {"AXValue", "AXTitle", "AXDescription"}) {
        auto value = readStringTolerant(element, attribute);
        if (!value) return std::unexpected(value.error());
        if (*value) return *value;
    }
    return std::optional<std::string>{};
}

// An empty answer means the window is not the panel. An error means it could not be judged, and
// that fails the whole census.
AXSurface::Read<std::optional<AXSurface::PanelAssessment>> AXSurface::assessWindow(const AXElement& window) const {
    using Answer = std::optional<PanelAssessment>;
    auto subrole = readStringTolerant(window, "AXSubrole");
    if (!subrole) return std::unexpected(subrole.error());
    // Windows other than dialogs leave here before their contents are walked, so unreadable
    // elements inside them cannot block the census.
    if (*subrole != "AXDialog") return Answer{};
    auto descendants = descendantsWithStatus(window, stemSurfacePanelDepth);
    if (!descendants) return std::unexpected(descendants.error());
    std::vector<std::pair<AXElement, std::string>> buttons;
    int popUps = 0;
    int titledPopUps = 0;
    for (const AXElement& element : *descendants) {
        auto role = AXHelpers::readStringAttributeResult(element, "AXRole", runtime_.ax);
        // Each element must have a role. One without it might be a button or a pop-up, and the
        // counts below would no longer be reliable.
        if (!role || !*role) return std::unexpected(PanelReadFailure::unavailable);
        if (**role == "AXButton") {
            auto label = readControlLabel(element);
            if (!label) return std::unexpected(label.error());
            if (*label) buttons.emplace_back(element, **label);
        } else if (**role == "AXPopUpButton") {
            ++popUps;
            // The label itself is not used; the read only makes sure that the pop-up is readable
            // before it is counted.
            if (auto label = readControlLabel(element); !label) return std::unexpected(label.error());
            auto title = readStringTolerant(element, "AXTitle");
            if (!title) return std::unexpected(title.error());
            if (*title && !trimWhitespaceAndNewlines(**title).empty()) ++titledPopUps;
        }
    }
    // The panel is recognized by its shape and not by its language: six pop-ups, exactly one of
    // which has a non-blank title. Labels are compared separately, so a panel in an unknown
    // language is still told apart from other dialogs.
    const bool structure = popUps == 6 && titledPopUps == 1;
    std::vector<AXElement> exports;
    std::vector<AXElement> cancels;
    for (const auto& [button, label] : buttons) {
        if (stemSurfaceLabelMatches(AXLocalePolicy::stemExportPanelExportButton(), label)) exports.push_back(button);
        if (stemSurfaceLabelMatches(AXLocalePolicy::stemExportPanelCancelButton(), label)) cancels.push_back(button);
    }
    // Two buttons of one label in any dialog: nothing can be pressed safely anywhere.
    if (exports.size() >= 2 || cancels.size() >= 2) return std::unexpected(PanelReadFailure::unavailable);
    if (!structure) return Answer{};
    const std::string exportText = AXLocalePolicy::stemExportPanelExportButton().canonical;
    const std::string cancelText = AXLocalePolicy::stemExportPanelCancelButton().canonical;
    if (exports.size() == 1 && cancels.size() == 1) return Answer{Recognized{window, exports[0], cancels[0]}};
    // The partial forms carry the canonical name of the button that was found, then that of the
    // one that was not. Only the form with a found cancel button holds an element that
    // dismissPanel can press.
    if (exports.size() == 1) return Answer{PartiallyMeasuredPanel{window, exportText, cancelText, std::nullopt}};
    if (cancels.size() == 1) return Answer{PartiallyMeasuredPanel{window, cancelText, exportText, cancels[0]}};
    return Answer{UnmeasuredPanel{window}};
}

// Collects each window that has the panel's shape, whether or not its labels are known. It is all
// or nothing: if one window cannot be judged the census fails, so a count of one really means that
// no second panel was seen.
AXSurface::Read<std::vector<AXSurface::PanelAssessment>> AXSurface::panelCensus() const {
    const auto app = application();
    if (!app) return std::unexpected(PanelReadFailure::unavailable);
    auto windows = AXHelpers::readElementArrayAttributeResult(*app, "AXWindows", runtime_.ax);
    std::vector<PanelAssessment> census;
    // "No value" and "unsupported" mean no windows; any other failed read is not an empty list.
    if (!windows && toleratedAbsenceStatus(windows.error().raw)) return census;
    if (!windows || windows->kind == AXHelpers::ElementArrayRead::Kind::notAnArray) {
        return std::unexpected(PanelReadFailure::unavailable);
    }
    for (const AXValue& item : windows->items) {
        const auto window = item.element();
        if (!window) return std::unexpected(PanelReadFailure::unavailable);
        auto assessment = assessWindow(*window);
        if (!assessment) return std::unexpected(assessment.error());
        if (*assessment) census.push_back(**assessment);
    }
    return census;
}

// Runs a new census on each call, so the returned buttons belong to the panel as it is now.
// Failure, no panel, several panels and unknown labels all collapse into none; panelPresence tells
// them apart.
std::optional<AXSurface::Recognized> AXSurface::recognizedPanel() const {
    const auto census = panelCensus();
    if (!census || census->size() != 1) return std::nullopt;
    if (const auto* recognized = std::get_if<Recognized>(&census->front())) return *recognized;
    return std::nullopt;
}

// Absent is reported only after a complete census found nothing. Several panels count as
// unavailable, since there is no way to tell which one to act on.
PanelPresence AXSurface::panelPresence() {
    const auto census = panelCensus();
    if (!census) return Unavailable{};
    if (census->empty()) return Absent{};
    if (census->size() > 1) return Unavailable{};
    const PanelAssessment& only = census->front();
    if (std::holds_alternative<Recognized>(only)) return Present{};
    if (const auto* partial = std::get_if<PartiallyMeasuredPanel>(&only)) {
        return PartiallyMeasured{partial->recognized, partial->notMeasured};
    }
    return Unmeasured{"stem_export_panel_label_not_measured_for_current_locale"};
}

// ---- pop-ups, presses, progress ----

std::vector<AXElement> AXSurface::popUpButtons(const AXElement& window) const {
    return stemSurfaceDescendants(window, "AXPopUpButton", stemSurfacePanelDepth, runtime_.ax);
}

// Relies on the same trait as assessWindow: of the panel's pop-ups only one has a non-blank title,
// and its value is returned. The count is checked again because the tree may have changed since
// the census.
std::optional<std::string> AXSurface::destinationPopUpValue() {
    const auto panel = recognizedPanel();
    if (!panel) return std::nullopt;
    std::vector<AXElement> titled;
    for (const AXElement& popUp : popUpButtons(panel->window)) {
        const auto title = AXHelpers::readStringAttribute(popUp, "AXTitle", runtime_.ax);
        if (title && !trimWhitespaceAndNewlines(*title).empty()) titled.push_back(popUp);
    }
    if (titled.size() != 1 || !runtime_.ax.attributeValue) return std::nullopt;
    const auto value = runtime_.ax.attributeValue(titled.front(), "AXValue");
    if (!value) return std::nullopt;
    return value->string();
}

// False also covers a missing panel and unreadable pop-ups, so it means "not shown to be active"
// and not that another mode is selected.
bool AXSurface::oneFilePerTrackActive() {
    const auto panel = recognizedPanel();
    if (!panel) return false;
    for (const AXElement& popUp : popUpButtons(panel->window)) {
        std::optional<std::string> text;
        if (runtime_.ax.attributeValue) {
            if (const auto value = runtime_.ax.attributeValue(popUp, "AXValue")) text = value->string();
        }
        // The title and then the description are tried only when the value gives no text. A blank
        // text does not fall through; that pop-up is skipped.
        if (!text) text = AXHelpers::readStringAttribute(popUp, "AXTitle", runtime_.ax);
        if (!text) text = AXHelpers::readStringAttribute(popUp, "AXDescription", runtime_.ax);
        if (!text || trimWhitespaceAndNewlines(*text).empty()) continue;
        if (stemSurfaceLabelMatches(AXLocalePolicy::stemExportOneFilePerTrackLabel(), text)) return true;
    }
    return false;
}

// The panel is identified again right before the press; if it is not the single, fully recognized
// one, nothing is pressed.
void AXSurface::pressExport() {
    if (const auto panel = recognizedPanel()) stemSurfacePress(panel->exportButton, "AXPress", runtime_.ax);
}

// True means every window was checked and none has a progress title, false means one was found,
// and none means a read failed first. Callers must not take none for a finished export.
std::optional<bool> AXSurface::progressWindowAbsent() {
    const auto app = application();
    if (!app) return std::nullopt;
    auto windows = AXHelpers::readElementArrayAttributeResult(*app, "AXWindows", runtime_.ax);
    if (!windows && toleratedAbsenceStatus(windows.error().raw)) return true;
    if (!windows || windows->kind == AXHelpers::ElementArrayRead::Kind::notAnArray) return std::nullopt;
    for (const AXValue& item : windows->items) {
        const auto window = item.element();
        if (!window) return std::nullopt;
        auto title = AXHelpers::readStringAttributeResult(*window, "AXTitle", runtime_.ax);
        if (!title) {
            // A window without a title cannot match a progress title, so it is passed over instead
            // of making the answer unknown.
            if (toleratedAbsenceStatus(title.error().raw)) continue;
            return std::nullopt;
        }
        if (*title && AXLocalePolicy::matchesProgressDialogTitle(**title)) return false;
    }
    return true;
}

// Needs exactly one panel and a recognized cancel button. A panel whose cancel button is not
// recognized is left open, because no other button is known to close it.
void AXSurface::dismissPanel() {
    const auto census = panelCensus();
    if (!census || census->size() != 1) return;
    const PanelAssessment& only = census->front();
    if (const auto* recognized = std::get_if<Recognized>(&only)) {
        stemSurfacePress(recognized->cancelButton, "AXPress", runtime_.ax);
    } else if (const auto* partial = std::get_if<PartiallyMeasuredPanel>(&only)) {
        if (partial->recognized == "Cancel" && partial->dismiss) stemSurfacePress(*partial->dismiss, "AXPress", runtime_.ax);
    }
}

// ---- the destination browser ----

AXSurface::Read<std::vector<AXSurface::BrowserEntry>> AXSurface::browserEntries(const AXElement& root,
                                                                                 int depth) const {
    // An entry is a text field that carries a file URL. Fields without a role or URL, or with a
    // URL that does not map to a local path, are skipped, while a failed read rejects the list.
    // Repeated paths are kept so that selectPathComponent can notice an ambiguity.
    auto descendants = descendantsWithStatus(root, depth);
    if (!descendants) return std::unexpected(descendants.error());
    std::vector<BrowserEntry> entries;
    for (const AXElement& element : *descendants) {
        auto role = AXHelpers::readStringAttributeResult(element, "AXRole", runtime_.ax);
        if (!role) {
            if (toleratedAbsenceStatus(role.error().raw)) continue;
            return std::unexpected(PanelReadFailure::unavailable);
        }
        if (!*role || **role != "AXTextField") continue;
        auto url = AXHelpers::readURLAttributeResult(element, "AXURL", runtime_.ax);
        if (!url) {
            if (toleratedAbsenceStatus(url.error().raw)) continue;
            return std::unexpected(PanelReadFailure::unavailable);
        }
        if (!*url) continue;
        if (auto path = standardizedAbsolutePath((*url)->text)) entries.push_back({element, *path});
    }
    return entries;
}

std::optional<std::string> AXSurface::deepestListedAncestor(const std::string& target,
                                                            const std::vector<BrowserEntry>& entries) {
    // Finds how far along the target the browser already is. An entry proves that its parent
    // directory is listed, so with the target "/Volumes/Mix/Out" the entries "/Applications" and
    // "/Volumes/Mix/a.wav" offer "/" and "/Volumes/Mix", and the longer one wins.
    std::optional<std::string> deepest;
    for (const BrowserEntry& entry : entries) {
        const std::string parent = stemSurfaceParent(entry.path);
        // The added slash keeps the comparison on whole names: "/Volumes/Mi" is not an ancestor of
        // "/Volumes/Mix".
        const bool onTheWay = parent == "/" || parent == target || target.starts_with(parent + "/");
        if (onTheWay && (!deepest || parent.size() > deepest->size())) deepest = parent;
    }
    return deepest;
}

AXHelpers::ValueResult AXSurface::readValueForConfirmation(const AXElement& element, std::string_view attribute) const {
    // Prefers the read that reports a status. The plain fallback cannot tell a failure from a
    // missing value, so with it a failed read looks like "not yet" and the confirmation ends as
    // not confirmed instead of unreadable.
    if (runtime_.ax.attributeValueResult) {
        auto value = runtime_.ax.attributeValueResult(element, attribute);
        if (!value && toleratedAbsenceStatus(value.error().raw)) return std::optional<AXValue>{};
        return value;
    }
    if (!runtime_.ax.attributeValue) return std::optional<AXValue>{};
    return runtime_.ax.attributeValue(element, attribute);
}

// One read attempt answers true (confirmed), false (not yet) or none (a read failed).
AXSurface::SelectionConfirmation AXSurface::confirm(const std::function<std::optional<bool>()>& attempt) const {
    const std::uint64_t start = navigationNowNanos_();
    // Remembers a failed read for the rest of the wait. A later success still confirms, but if
    // time runs out the result is unreadable, even when the last reads worked.
    bool failed = false;
    while (true) {
        const std::optional<bool> answer = attempt();
        if (answer == true) return SelectionConfirmation::confirmed;
        if (!answer) failed = true;
        const std::uint64_t now = navigationNowNanos_();
        // The limit is tested after an attempt, so at least one read takes place. A clock that
        // runs backwards ends the wait, since the unsigned difference would otherwise wrap to a
        // huge number.
        if (now < start || now - start >= stemSurfaceConfirmBudgetNanos) {
            return failed ? SelectionConfirmation::unreadable : SelectionConfirmation::notConfirmed;
        }
        // The pause never exceeds the time left: after 4.98 s only 20 ms remain, so the sleep is
        // 20 ms instead of 50.
        const std::uint64_t left = stemSurfaceConfirmBudgetNanos - (now - start);
        if (navigationSleep_) navigationSleep_(std::min(stemSurfaceConfirmPollNanos, left));
    }
}

// Reads the selection back from the outline, because setting the attribute does not prove that the
// application accepted it. A value that is not an array counts as a failed read.
AXSurface::SelectionConfirmation AXSurface::confirmOutlineRowSelected(const AXElement& row,
                                                                      const AXElement& outline) const {
    return confirm([&]() -> std::optional<bool> {
        const auto value = readValueForConfirmation(outline, "AXSelectedRows");
        if (!value) return std::nullopt;
        if (!*value) return false;
        const auto* items = (*value)->array();
        if (!items) return std::nullopt;
        return std::ranges::any_of(*items, [&](const AXValue& item) { return item.element() == row; });
    });
}

// A directory counts as shown once at least one listed entry has it as its parent.
AXSurface::SelectionConfirmation AXSurface::confirmBrowserShowsDirectory(const std::string& directory,
                                                                         const AXElement& window) const {
    return confirm([&]() -> std::optional<bool> {
        const auto entries = browserEntries(window, stemSurfaceBrowserDepth);
        if (!entries) return std::nullopt;
        return std::ranges::any_of(*entries, [&](const BrowserEntry& e) { return stemSurfaceParent(e.path) == directory; });
    });
}

// Two things must hold: the column's selected cell contains the entry for the child, and, if the
// directory has entries, the browser already lists one of them. The second shows that the next
// column has loaded, which the following path component needs.
AXSurface::SelectionConfirmation AXSurface::confirmComponentSelected(const std::string& child, const AXElement& column,
                                                                     const AXElement& window, bool expectEntries) const {
    return confirm([&]() -> std::optional<bool> {
        const auto value = readValueForConfirmation(column, "AXSelectedChildren");
        if (!value) return std::nullopt;
        if (!*value) return false;
        const auto* selected = (*value)->array();
        if (!selected) return std::nullopt;
        bool holds = false;
        for (const AXValue& item : *selected) {
            const auto cell = item.element();
            if (!cell) continue;
            const auto inside = browserEntries(*cell, stemSurfaceCellDepth);
            if (!inside) return std::nullopt;
            if (std::ranges::any_of(*inside, [&](const BrowserEntry& e) { return e.path == child; })) {
                holds = true;
                break;
            }
        }
        if (!holds) return false;
        // An empty directory has no entry that could appear, so waiting for one would use up the
        // whole time limit and then refuse.
        if (!expectEntries) return true;
        const auto shown = browserEntries(window, stemSurfaceBrowserDepth);
        if (!shown) return std::nullopt;
        return std::ranges::any_of(*shown, [&](const BrowserEntry& e) { return stemSurfaceParent(e.path) == child; });
    });
}

// The search starts at the parent, so the element itself is never the result. It ends with none
// after the given number of steps or at the first parent that cannot be read.
std::optional<AXElement> AXSurface::nearestAncestor(const AXElement& element, std::string_view role, int limit) const {
    AXElement current = element;
    for (int step = 0; step < std::max(limit, 0); ++step) {
        const auto parent = AXHelpers::readElementAttribute(current, "AXParent", runtime_.ax);
        if (!parent) return std::nullopt;
        if (AXHelpers::readStringAttribute(*parent, "AXRole", runtime_.ax) == role) return parent;
        current = *parent;
    }
    return std::nullopt;
}

// Selects the volume in the sidebar outline, then confirms first the row and then the browser's
// contents. The order tells a selection that did not take from one that did but whose directory
// never appeared, and each has its own code.
std::optional<std::string> AXSurface::selectVolumeRoot(const std::string& name, const std::string& root,
                                                       const AXElement& window) const {
    const auto outlines = stemSurfaceDescendants(window, "AXOutline", stemSurfaceBrowserDepth, runtime_.ax);
    if (outlines.size() != 1) return "stem_destination_volume_outline_not_uniquely_resolvable";
    const AXElement& outline = outlines.front();
    std::vector<AXElement> matching;
    for (const AXElement& row : stemSurfaceDescendants(outline, "AXRow", stemSurfaceBrowserDepth, runtime_.ax)) {
        for (const AXElement& text : stemSurfaceDescendants(row, "AXStaticText", stemSurfaceRowTextDepth, runtime_.ax)) {
            const auto value = runtime_.ax.attributeValue ? runtime_.ax.attributeValue(text, "AXValue") : std::nullopt;
            const auto shown = value ? value->string() : std::nullopt;
            if (shown && trimWhitespaceAndNewlines(*shown) == name) {
                matching.push_back(row);
                // A row counts once even when several of its texts show the name; otherwise one
                // row could look like two matches.
                break;
            }
        }
    }
    if (matching.size() != 1) return "stem_destination_volume_row_not_uniquely_resolvable:" + name;
    if (runtime_.ax.setAttributeValue) {
        (void)runtime_.ax.setAttributeValue(outline, "AXSelectedRows", AXValue::elements({matching.front()}));
    }
    const std::string detail = name + ":" + root;
    switch (confirmOutlineRowSelected(matching.front(), outline)) {
    case SelectionConfirmation::notConfirmed: return "stem_destination_volume_root_not_confirmed:" + detail;
    case SelectionConfirmation::unreadable: return "readback_unavailable: stem_destination_volume_root_not_confirmed:" + detail;
    case SelectionConfirmation::confirmed: break;
    }
    switch (confirmBrowserShowsDirectory(root, window)) {
    case SelectionConfirmation::notConfirmed: return "stem_destination_volume_path_not_confirmed:" + detail;
    case SelectionConfirmation::unreadable: return "readback_unavailable: stem_destination_volume_path_not_confirmed:" + detail;
    case SelectionConfirmation::confirmed: break;
    }
    return std::nullopt;
}

// Moves the browser one level down. It finds the single entry with this path, climbs from its text
// field to the enclosing group and from there to the list, and selects that group in the list.
// Each lookup that fails has its own refusal code.
std::optional<std::string> AXSurface::selectPathComponent(const std::string& child, const std::string& component,
                                                          const AXElement& window) const {
    const auto entries = browserEntries(window, stemSurfaceBrowserDepth);
    if (!entries) return "readback_unavailable: stem_destination_browser_entries_unreadable";
    std::vector<BrowserEntry> named;
    for (const BrowserEntry& entry : *entries) {
        if (entry.path == child) named.push_back(entry);
    }
    if (named.empty()) return "stem_destination_component_not_listed:" + component;
    if (named.size() > 1) return "stem_destination_component_ambiguous:" + component;
    const auto cell = nearestAncestor(named.front().field, "AXGroup", stemSurfaceAncestorSteps);
    if (!cell) return "stem_destination_component_group_unresolved:" + component;
    const auto column = nearestAncestor(*cell, "AXList", stemSurfaceAncestorSteps);
    if (!column) return "stem_destination_component_list_unresolved:" + component;
    if (runtime_.ax.setAttributeValue) {
        (void)runtime_.ax.setAttributeValue(*column, "AXSelectedChildren", AXValue::elements({*cell}));
    }
    // The disk decides whether the browser should show entries after the selection. If the
    // directory cannot be read that expectation is unknown, so the step refuses instead of
    // choosing a weaker check.
    const DirectoryListing listing = directoryListing_ ? directoryListing_(child) : DirectoryListing::unavailable;
    if (listing == DirectoryListing::unavailable) {
        return "readback_unavailable: stem_destination_component_directory_unreadable:" + component;
    }
    switch (confirmComponentSelected(child, *column, window, listing == DirectoryListing::hasEntries)) {
    case SelectionConfirmation::notConfirmed: return "stem_destination_component_not_confirmed:" + component;
    case SelectionConfirmation::unreadable: return "readback_unavailable: stem_destination_component_not_confirmed:" + component;
    case SelectionConfirmation::confirmed: break;
    }
    return std::nullopt;
}

// Starts from the deepest ancestor that the browser already lists, or from the volume's root if
// none is listed, and selects the remaining components one at a time. The first refusal stops the
// walk and leaves the browser where it got to.
std::optional<std::string> AXSurface::navigateDestination(const std::string& destination) {
    const auto panel = recognizedPanel();
    if (!panel) return "stem_destination_browser_panel_unavailable";
    if (!destination.starts_with("/")) return "stem_destination_path_not_absolute";
    const std::string target = stemSurfaceStandardize(destination);
    const auto entries = browserEntries(panel->window, stemSurfaceBrowserDepth);
    if (!entries) return "readback_unavailable: stem_destination_browser_entries_unreadable";
    std::string base;
    if (const auto listed = deepestListedAncestor(target, *entries)) {
        base = *listed;
    } else {
        const auto volume = platform::volumeOfPath(target);
        if (!volume) return "stem_destination_volume_unresolvable";
        if (auto refusal = selectVolumeRoot(volume->name, volume->root, panel->window)) return refusal;
        base = stemSurfaceStandardize(volume->root);
    }
    // The base must be the target or an ancestor of it by whole names. Otherwise cutting off
    // base.size() characters below would split the target at an unrelated place.
    if (base != "/" && base != target && !target.starts_with(base + "/")) {
        return "stem_destination_component_unresolved:" + target;
    }
    // With base "/Volumes/Mix" and target "/Volumes/Mix/Out/Stems" the remainder is "/Out/Stems",
    // whose leading slash gives an empty component that is skipped. With base "/" the remainder
    // starts directly with a name.
    const std::string remainder = target.substr(std::min(base.size(), target.size()));
    std::size_t start = 0;
    while (start < remainder.size()) {
        std::size_t end = remainder.find('/', start);
        if (end == std::string::npos) end = remainder.size();
        const std::string component = remainder.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        // Standardizing removes the double slash that arises when the base is "/": "/" + "/" +
        // "Users" becomes "/Users", the form that browserEntries produces.
        const std::string child = stemSurfaceStandardize(base + "/" + component);
        if (auto refusal = selectPathComponent(child, component, panel->window)) return refusal;
        // The base advances only after the selection is confirmed, because the next component can
        // be found only once this directory's contents are listed.
        base = child;
    }
    return std::nullopt;
}

}  // namespace corvane::ProjectStemExportPanelDriver

namespace corvane::ProjectExportExecutor {

ProjectStemExportPanelDriver::Outcome liveDriveStemExport(const std::string& destination) {
    using ProjectStemExportPanelDriver::AXSurface;
    // The steady clock does not jump when the system time is changed, so measured waits keep their
    // length. The surface and the panel driver receive the same clock and the same sleep.
    const auto uptimeNanos = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    const auto threadSleep = [](std::uint64_t nanos) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanos)); };
    AXSurface surface(AXLogicProElements::Runtime::live(), AXSurface::listDirectory, uptimeNanos, threadSleep);
    return driveStemExportPanel(destination, surface, 80, threadSleep, 250'000'000ULL, uptimeNanos);
}

}  // namespace corvane::ProjectExportExecutor
