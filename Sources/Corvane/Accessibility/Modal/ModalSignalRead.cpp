// One reading of what blocks Logic Pro's main window: a sheet (found under the main window first,
// then under any other window), a modal top-level dialog, or an open menu. Nothing is pressed; a
// read that fails is reported with where it failed, never guessed around.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"

namespace corvane::ModalReconcile {

namespace {

using Site = ModalSheetScanFailureDetail::Site;
using Attribute = ModalSheetScanFailureDetail::Attribute;
using PathStep = ModalSheetScanFailureDetail::PathStep;
using FailureKind = ModalReadFailure::Kind;

// Empty when either callable is unset or no process ID is returned. Callers report that as the app
// root being unavailable.
std::optional<AXElement> appElement(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    return runtime.ax.axApp(*pid);
}

// The signals stay at their defaults and so classify as none; the reason is what tells this
// reading apart from a clear one.
ModalSignalRead unreadableRead(ModalReadFailure failure, std::optional<ModalSheetScanFailureDetail> detail = {}) {
    ModalSignalRead read;
    read.unreadableReason = std::move(failure);
    read.sheetScanFailureDetail = std::move(detail);
    return read;
}

SheetLookup failedLookup(SheetLookup::Kind kind, ModalReadFailure failure,
                         std::optional<ModalSheetScanFailureDetail> detail = {}) {
    return {kind, std::nullopt, std::move(failure), std::move(detail)};
}

// The first entry of the attribute's array whose role is AXSheet.
std::optional<AXElement> sheetAmongSheets(const std::optional<AXValue>& value, const AXHelpers::Runtime& ax) {
    // Failures here are dropped without a report. Callers go on to walkForSheet, which searches
    // the window's children and records its own failures.
    if (!value || !value->array()) return std::nullopt;
    for (const auto& item : *value->array()) {
        auto element = item.element();
        if (!element) continue;
        auto role = AXHelpers::readStringAttributeResult(*element, "AXRole", ax);
        if (role && *role == std::optional<std::string>("AXSheet")) return element;
    }
    return std::nullopt;
}

// An empty title matches nothing. Otherwise one match among the label forms, ignoring case, is
// enough.
bool matchesLabel(const std::string& title, const AXLocalePolicy::LabelSet& set) {
    if (title.empty()) return false;
    for (const auto& form : set.allLabels())
        if (TextRules::equalsIgnoringCase(title, form)) return true;
    return false;
}

// Exactly one of the two members is set, so callers test the failure before they dereference the
// windows.
struct WindowsRead {
    std::optional<std::vector<AXElement>> windows;
    std::optional<ModalReadFailure> failure;
};

WindowsRead readAppWindows(const Runtime& runtime) {
    auto app = appElement(runtime);
    if (!app) return {std::nullopt, ModalReadFailure::of(FailureKind::appRootUnavailable)};
    auto read = AXHelpers::readElementArrayAttributeResult(*app, "AXWindows", runtime.ax);
    if (!read) return {std::nullopt, ModalReadFailure::withStatus(FailureKind::axWindowsReadFailed, read.error())};
    // A missing or non-array value is a failure, not an empty list, because an empty list would
    // read as having no blocking windows. A real empty array passes through as an empty vector,
    // and entries that are not elements are skipped.
    if (read->kind == AXHelpers::ElementArrayRead::Kind::noValue ||
        read->kind == AXHelpers::ElementArrayRead::Kind::notAnArray)
        return {std::nullopt, ModalReadFailure::of(FailureKind::axWindowsPayloadUninterpretable)};
    std::vector<AXElement> windows;
    for (const auto& item : read->items)
        if (auto e = item.element()) windows.push_back(*e);
    return {std::move(windows), std::nullopt};
}

// A role that cannot be read gives false, so such a window is not excused as a help tag.
bool isHelpTag(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto role = AXHelpers::readStringAttributeResult(window, "AXRole", ax);
    return role && *role == std::optional<std::string>("AXHelpTag");
}

} // namespace

std::string_view ModalReadFailure::text() const {
    switch (kind) {
    case Kind::mainWindowReadFailed: return "main_window_read_failed";
    case Kind::axWindowsReadFailed: return "axwindows_read_failed";
    case Kind::windowSheetReadFailed: return "window_sheet_read_failed";
    case Kind::topLevelWindowModalReadFailed: return "top_level_window_modal_read_failed";
    case Kind::appRootUnavailable: return "app_root_unavailable";
    case Kind::axWindowsPayloadUninterpretable: return "axwindows_payload_uninterpretable";
    case Kind::descendantTraversalDepthCap: return "descendant_traversal_depth_cap";
    case Kind::strayMenuReadFailed: return "stray_menu_read_failed";
    }
    return "";
}

void ModalReadFailure::recordUnreadableReason(nlohmann::json& result) const {
    result["reconciled_modal_unreadable_reason"] = std::string(text());
    // The object may already hold these keys from an earlier reading, so both are erased when this
    // failure has no status; a stale status would otherwise be paired with the new reason.
    if (!status) {
        result.erase("reconciled_modal_unreadable_ax_status");
        result.erase("reconciled_modal_unreadable_ax_status_name");
        return;
    }
    result["reconciled_modal_unreadable_ax_status"] = status->raw;
    auto name = AXHelpers::axErrorName(status->raw);
    // Falls back to the status code when the status has no known name.
    result["reconciled_modal_unreadable_ax_status_name"] = name.empty() ? status->code() : std::string(name);
}

nlohmann::json ModalSheetScanFailureDetail::dictionaryValue() const {
    // Both tables are indexed by enumerator value, so their order and length must follow the Site
    // and Attribute enums. A new enumerator needs an entry here too.
    static constexpr std::string_view siteTexts[] = {"main_window_first_sheet_lookup", "any_window_sheet_lookup",
                                                     "recursive_descendant_walk"};
    static constexpr std::string_view attributeTexts[] = {"AXChildren", "AXRole", "depth_cap"};
    nlohmann::json out = nlohmann::json::object();
    out["site"] = std::string(siteTexts[static_cast<int>(site)]);
    out["attribute"] = std::string(attributeTexts[static_cast<int>(attribute)]);
    nlohmann::json steps = nlohmann::json::array();
    // The steps lead down from the window. Child indexes 2 and then 0 mean the first child of the
    // window's third child. The first step has no parent role, because walks start without one.
    for (const auto& step : path) {
        nlohmann::json s = {{"child_index", step.childIndex}};
        if (step.parentRole) s["parent_role"] = *step.parentRole;
        steps.push_back(std::move(s));
    }
    out["path"] = std::move(steps);
    if (subjectRole) out["subject_role"] = *subjectRole;
    return out;
}

// The application root case has no status to append; the others end in the code of the status that
// failed.
std::string StrayMenuReadFailure::code() const {
    std::string statusCode = status ? status->code() : std::string();
    switch (kind) {
    case Kind::menuBar: return "menu_bar_" + statusCode;
    case Kind::menuChildren: return "menu_children_" + statusCode;
    case Kind::menuItemSelected: return "menu_item_selected_" + statusCode;
    case Kind::appRoot: return "app_root";
    }
    return "app_root";
}

// Having no main window is a normal answer, given when the attribute is absent or empty. Only an
// unreachable application or another read error is returned as unreadable.
ModalMainWindowRead readModalMainWindow(const Runtime& runtime) {
    auto app = appElement(runtime);
    if (!app)
        return {ModalMainWindowRead::Kind::unreadable, std::nullopt, ModalReadFailure::of(FailureKind::appRootUnavailable)};
    auto read = AXHelpers::readElementAttributeResult(*app, "AXMainWindow", runtime.ax);
    if (!read) {
        if (read.error().isNothingThere()) return {};
        return {ModalMainWindowRead::Kind::unreadable, std::nullopt,
                ModalReadFailure::withStatus(FailureKind::mainWindowReadFailed, read.error())};
    }
    if (!*read) return {};
    return {ModalMainWindowRead::Kind::found, **read, std::nullopt};
}

// Searches below the element, one level of roles at a time before going deeper. A sheet found
// anywhere wins; otherwise the first unreadable branch is returned, then the first one cut off by
// depth, and an empty result only when the whole search succeeded. The subject role is that of the
// element itself, already read by the level above.
SheetLookup walkForSheet(const AXElement& element, int remainingDepth, const Runtime& runtime, Site site,
                         const std::vector<PathStep>& path, const std::optional<std::string>& subjectRole) {
    const auto& ax = runtime.ax;
    // Tested before the children are read, so even a leaf at the limit counts as incomplete.
    // Starting with a depth of 2, the roles of children and grandchildren are read, and any
    // grandchild that is not a sheet reports the cap.
    if (remainingDepth < 1)
        return failedLookup(SheetLookup::Kind::incomplete, ModalReadFailure::of(FailureKind::descendantTraversalDepthCap),
                            ModalSheetScanFailureDetail{site, Attribute::depthCapped, subjectRole, path});
    auto children = AXHelpers::readChildrenResult(element, ax);
    if (!children) {
        // Table cells routinely refuse their children; that is not a blocker.
        if (children.error().isNothingThere() || subjectRole == std::optional<std::string>("AXCell")) return {};
        return failedLookup(SheetLookup::Kind::unreadable,
                            ModalReadFailure::withStatus(FailureKind::windowSheetReadFailed, children.error()),
                            ModalSheetScanFailureDetail{site, Attribute::children, subjectRole, path});
    }
    std::optional<SheetLookup> firstUnreadable;
    std::optional<SheetLookup> firstIncomplete;
    // The role is kept so that the next level need not read it again. The index is kept because
    // children with unreadable roles are not queued: if child 0 fails, child 1 is first in the
    // queue but its path must still say 1.
    struct Queued {
        AXElement element;
        std::optional<std::string> role;
        int index;
    };
    std::vector<Queued> queue;
    for (int i = 0; i < static_cast<int>(children->size()); ++i) {
        const auto& child = (*children)[static_cast<std::size_t>(i)];
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            // Only the first failure is kept, and the loop goes on because a later sibling may
            // still be the sheet.
            if (!firstUnreadable) {
                auto stepPath = path;
                stepPath.push_back({subjectRole, i});
                firstUnreadable = failedLookup(SheetLookup::Kind::unreadable,
                                               ModalReadFailure::withStatus(FailureKind::windowSheetReadFailed, role.error()),
                                               ModalSheetScanFailureDetail{site, Attribute::role, subjectRole, stepPath});
            }
            continue;
        }
        // Returning at once discards any failure noted so far, since a sheet in hand matters more
        // than a branch that could not be read.
        if (*role == std::optional<std::string>("AXSheet")) return {SheetLookup::Kind::found, child, {}, {}};
        queue.push_back({child, *role, i});
    }
    for (const auto& q : queue) {
        auto stepPath = path;
        stepPath.push_back({subjectRole, q.index});
        // The site changes below the first level, so the caller's own site marks only failures met
        // at the starting window.
        auto result = walkForSheet(q.element, remainingDepth - 1, runtime, Site::recursiveDescendantWalk, stepPath, q.role);
        switch (result.kind) {
        case SheetLookup::Kind::found: return result;
        case SheetLookup::Kind::absent: break;
        case SheetLookup::Kind::incomplete:
            if (!firstIncomplete) firstIncomplete = std::move(result);
            break;
        case SheetLookup::Kind::unreadable:
            if (!firstUnreadable) firstUnreadable = std::move(result);
            break;
        }
    }
    // Unreadable outranks incomplete, whichever was met first.
    if (firstUnreadable) return *firstUnreadable;
    if (firstIncomplete) return *firstIncomplete;
    return {};
}

// Tries the AXSheets attribute of each window and then walks its children. A failure in one window
// does not stop the search, because a sheet in a later window still wins.
SheetLookup lookUpSheetInAnyWindow(const Runtime& runtime, const std::optional<AXElement>& skipping) {
    auto windows = readAppWindows(runtime);
    if (windows.failure) return failedLookup(SheetLookup::Kind::unreadable, *windows.failure);
    std::optional<SheetLookup> firstUnreadable;
    std::optional<SheetLookup> firstIncomplete;
    for (const auto& window : *windows.windows) {
        // The caller has already searched this window.
        if (skipping && window == *skipping) continue;
        auto sheets = AXHelpers::readAttributeResult(window, "AXSheets", runtime.ax);
        // A failed AXSheets read is treated like an empty one, as the walk that follows can still
        // find the sheet.
        if (auto sheet = sheetAmongSheets(sheets ? *sheets : std::nullopt, runtime.ax))
            return {SheetLookup::Kind::found, *sheet, {}, {}};
        auto result = walkForSheet(window, kSheetWalkDepth, runtime, Site::anyWindowSheetLookup, {}, std::nullopt);
        if (result.kind == SheetLookup::Kind::found) return result;
        if (result.kind == SheetLookup::Kind::unreadable && !firstUnreadable) firstUnreadable = std::move(result);
        else if (result.kind == SheetLookup::Kind::incomplete && !firstIncomplete) firstIncomplete = std::move(result);
    }
    if (firstUnreadable) return *firstUnreadable;
    if (firstIncomplete) return *firstIncomplete;
    return {};
}

// Also used for top-level dialog windows. The window is then stored as the sheet and sheetPresent
// is true, which lets the same classifier judge its buttons.
ModalSignalRead readSheetSignals(const AXElement& sheet, const Runtime& runtime) {
    const auto& ax = runtime.ax;
    ModalSignalRead read;
    read.sheet = sheet;
    read.signals.sheetPresent = true;
    read.signals.sheetDescription = TextRules::trim(AXHelpers::readStringAttribute(sheet, "AXDescription", ax).value_or(""));
    std::vector<AXElement> buttons;
    AXHelpers::collectDescendantsByRole(sheet, std::string("AXButton"), kButtonCollectionDepth, ax, false, std::nullopt,
                                        {}, {}, buttons);
    // Each slot keeps the first matching button together with the title seen, which the driver
    // compares again before it presses. The three tests are independent, so one button may fill
    // more than one slot.
    for (const auto& button : buttons) {
        std::string title = readModalButtonTitle(button, ax);
        if (!read.createButton && matchesLabel(title, AXLocalePolicy::newTrackSheetCreateButton())) {
            read.createButton = button;
            read.signals.createButtonTitle = title;
        }
        if (!read.cancelButton && matchesLabel(title, AXLocalePolicy::dialogCancelButton())) {
            read.cancelButton = button;
            read.signals.cancelButtonTitle = title;
        }
        // The prefix covers titles that vary with the selection, such as "Delete 3 Tracks". It is
        // case-sensitive and includes the space, so a bare "Delete" matches only if the label set
        // contains it.
        if (!read.deleteButton &&
            (matchesLabel(title, AXLocalePolicy::deleteTracksConfirmButton()) || title.starts_with("Delete "))) {
            read.deleteButton = button;
            read.signals.deletePrimaryTitle = title;
        }
    }
    read.signals.createButtonPresent = read.createButton.has_value();
    read.signals.cancelButtonPresent = read.cancelButton.has_value();
    read.signals.deleteConfirmButtonPresent = read.deleteButton.has_value();
    // Only a definite false disables Cancel; an unreadable AXEnabled is taken as enabled.
    read.signals.cancelButtonEnabled =
        !read.cancelButton || AXHelpers::readBoolAttribute(*read.cancelButton, "AXEnabled", ax) != std::optional<bool>(false);
    return read;
}

// Scans the windows in order. A modal window that proves to be a delete confirmation or a New
// Track sheet ends the scan at once, as does a read failure that leaves the picture in doubt.
// Otherwise the first remaining modal window is held as a candidate and judged after the loop.
TopLevelDialogRead classifyTopLevelWindows(const std::vector<AXElement>& windows, const Runtime& runtime) {
    const auto& ax = runtime.ax;
    TopLevelDialogRead unreadable{TopLevelDialogRead::Kind::unreadable, {}, {}, {}};
    struct Candidate {
        AXElement window;
        std::optional<std::string> subrole;
    };
    std::optional<Candidate> candidate;
    // Returns a result only for the two kinds that settle the question. For anything else it
    // records the window, if none is held yet, and lets the scan continue, since a later window
    // may still be decisive.
    auto classify = [&](const AXElement& window, const std::optional<std::string>& subrole) -> std::optional<TopLevelDialogRead> {
        auto read = readSheetSignals(window, runtime);
        auto kind = ModalReconciliation::classifyBlockingModal(read.signals);
        if (kind == BlockingModalKind::deleteConfirm)
            return TopLevelDialogRead{TopLevelDialogRead::Kind::deleteConfirm, std::move(read), {}, {}};
        if (kind == BlockingModalKind::mandatoryNewTrack)
            return TopLevelDialogRead{TopLevelDialogRead::Kind::mandatoryNewTrack, std::move(read), {}, {}};
        if (!candidate) candidate = Candidate{window, subrole};
        return std::nullopt;
    };
    for (const auto& window : windows) {
        auto modal = AXHelpers::readBoolAttributeResult(window, "AXModal", ax);
        if (!modal || !*modal) {
            // Help tags carry no AXModal; any other window without one leaves the picture incomplete.
            if (isHelpTag(window, ax)) continue;
            unreadable.failure = ModalReadFailure::withStatus(FailureKind::topLevelWindowModalReadFailed,
                                                              modal ? AXStatusError::malformedAttribute() : modal.error());
            // Windows already passed over are not reported, even if one of them is held as a
            // candidate.
            return unreadable;
        }
        if (!**modal) continue;
        if (isHelpTag(window, ax)) continue;
        auto subrole = AXHelpers::readStringAttributeResult(window, "AXSubrole", ax);
        if (!subrole) {
            // The window is known to be modal, so a subrole that cannot be read makes it a blocker
            // that nothing can identify. An absent subrole instead makes it a candidate with an
            // empty subrole, which fails the AXDialog test below and ends as blocking.
            if (!subrole.error().isNothingThere()) return {TopLevelDialogRead::Kind::blocking, {}, {}, {}};
            if (!candidate) candidate = Candidate{window, std::string()};
            continue;
        }
        const auto& sub = *subrole;
        if (sub == std::optional<std::string>("AXDialog") || sub == std::optional<std::string>("AXSystemDialog")) {
            // These windows belong to normal work and are passed over even when they report
            // themselves as modal.
            if (AXLogicProElements::isInputSourceWindow(window, ax) ||
                AXLogicProElements::isPluginEditorWindow(window, sub, ax) ||
                AXLogicProElements::hasSmartControlsToggle(window, sub, ax))
                continue;
        }
        if (auto decided = classify(window, sub)) return *decided;
    }
    if (!candidate) return {};
    // Only AXDialog can become informational, and only if a target with that role can be built; an
    // AXSystemDialog candidate stays blocking. The target is what the driver later checks and
    // presses, so without one the dialog cannot be acknowledged.
    if (candidate->subrole == std::optional<std::string>("AXDialog")) {
        auto target = AXLogicProElements::makeBlockingDialogTarget(candidate->window, candidate->subrole, runtime);
        if (target && target->info.role == "AXDialog")
            return {TopLevelDialogRead::Kind::informational, {}, std::move(target), {}};
    }
    return {TopLevelDialogRead::Kind::blocking, {}, {}, {}};
}

// Used to prove an alert again before it is acknowledged. It shares the classification of the
// first reading, so the two results can be compared directly.
TopLevelDialogRead readTopLevelDialog(const Runtime& runtime) {
    auto windows = readAppWindows(runtime);
    if (windows.failure) return {TopLevelDialogRead::Kind::unreadable, {}, {}, windows.failure};
    if (windows.windows->empty()) return {};
    return classifyTopLevelWindows(*windows.windows, runtime);
}

// An open menu is recognised by its selected item in the menu bar. The result holds that item, a
// failure, or an empty state when no item is selected; a missing menu bar, or one without
// children, also counts as no menu.
StrayMenuRead readStrayMenu(const Runtime& runtime) {
    using Kind = StrayMenuReadFailure::Kind;
    auto app = appElement(runtime);
    if (!app) return StrayMenuReadFailure{Kind::appRoot, std::nullopt};
    const auto& ax = runtime.ax;
    auto bar = AXHelpers::readElementAttributeResult(*app, "AXMenuBar", ax);
    if (!bar) {
        if (bar.error().isNothingThere()) return std::monostate{};
        return StrayMenuReadFailure{Kind::menuBar, bar.error()};
    }
    if (!*bar) return std::monostate{};
    auto items = AXHelpers::readChildrenResult(**bar, ax);
    if (!items) {
        if (items.error().isNothingThere()) return std::monostate{};
        return StrayMenuReadFailure{Kind::menuChildren, items.error()};
    }
    for (const auto& item : *items) {
        auto selected = AXHelpers::readBoolAttributeResult(item, "AXSelected", ax);
        if (!selected) {
            // An item without AXSelected is passed over. Any other failure ends the scan, because
            // the unread item could be the open one.
            if (selected.error().isNothingThere()) continue;
            return StrayMenuReadFailure{Kind::menuItemSelected, selected.error()};
        }
        if (!*selected) return StrayMenuReadFailure{Kind::menuItemSelected, AXStatusError::malformedAttribute()};
        if (**selected) return item;
    }
    return std::monostate{};
}

// Called once the sheet lookups have found nothing. The failure they carried is used only if no
// dialog or menu turns up, since something actually found says more than an incomplete search.
ModalSignalRead readTopLevelModalSignals(const Runtime& runtime, const std::optional<ModalReadFailure>& carriedFailure,
                                         const std::optional<ModalSheetScanFailureDetail>& carriedDetail) {
    auto windows = readAppWindows(runtime);
    if (windows.failure) return unreadableRead(*windows.failure);
    auto dialog = windows.windows->empty() ? TopLevelDialogRead{} : classifyTopLevelWindows(*windows.windows, runtime);
    switch (dialog.kind) {
    case TopLevelDialogRead::Kind::mandatoryNewTrack:
    case TopLevelDialogRead::Kind::deleteConfirm: return std::move(*dialog.read);
    case TopLevelDialogRead::Kind::informational: {
        ModalSignalRead read;
        read.signals.topLevelAlertPresent = true;
        // A reference into the target, so the count and first title must be copied before the
        // target is moved into the reading.
        const auto& titles = dialog.target->info.buttonTitles;
        read.signals.topLevelAlertButtonCount = static_cast<int>(titles.size());
        read.signals.topLevelAlertPrimaryButton = titles.empty() ? std::string() : titles.front();
        read.alertTarget = std::move(dialog.target);
        return read;
    }
    case TopLevelDialogRead::Kind::unreadable: return unreadableRead(*dialog.failure);
    case TopLevelDialogRead::Kind::blocking: {
        // Something modal we cannot name: classified as an unknown sheet, never acted on.
        ModalSignalRead read;
        // With no Create or delete button present, these signals classify as an unknown sheet. The
        // sheet element is left empty as well, so there is nothing to press.
        read.signals.sheetPresent = true;
        read.signals.cancelButtonEnabled = true;
        return read;
    }
    case TopLevelDialogRead::Kind::none: break;
    }
    auto menu = readStrayMenu(runtime);
    if (auto* item = std::get_if<AXElement>(&menu)) {
        ModalSignalRead read;
        read.signals.strayMenuOpen = true;
        read.strayMenuTarget = *item;
        return read;
    }
    // Takes the place of any carried failure. The menu's own status is not passed on, only the
    // fact that the read failed.
    if (std::holds_alternative<StrayMenuReadFailure>(menu))
        return unreadableRead(ModalReadFailure::of(FailureKind::strayMenuReadFailed));
    // The signals classify as none, but a carried failure still marks the reading as incomplete,
    // so it cannot be taken as proof that nothing blocks.
    ModalSignalRead read;
    read.unreadableReason = carriedFailure;
    read.sheetScanFailureDetail = carriedDetail;
    return read;
}

// Looks for a sheet in the main window, then in the other windows, then for dialogs and an open
// menu, and stops at the first find. An unreadable main window ends the reading at once; an absent
// one only means that all windows are searched alike.
ModalSignalRead readModalSignals(const Runtime& runtime, const ModalMainWindowRead& mainWindow) {
    if (mainWindow.kind == ModalMainWindowRead::Kind::unreadable)
        return unreadableRead(mainWindow.failure.value_or(ModalReadFailure::of(FailureKind::appRootUnavailable)));
    if (mainWindow.kind == ModalMainWindowRead::Kind::absent) {
        auto lookup = lookUpSheetInAnyWindow(runtime, std::nullopt);
        if (lookup.kind == SheetLookup::Kind::found) return readSheetSignals(*lookup.sheet, runtime);
        return readTopLevelModalSignals(runtime, lookup.failure, lookup.detail);
    }
    const auto& window = *mainWindow.window;
    auto sheets = AXHelpers::readAttributeResult(window, "AXSheets", runtime.ax);
    // An error here is not reported, because the walk below covers the same window and records its
    // own failures.
    if (sheets) {
        if (auto sheet = sheetAmongSheets(*sheets, runtime.ax)) return readSheetSignals(*sheet, runtime);
    }
    std::optional<ModalReadFailure> carried;
    std::optional<ModalSheetScanFailureDetail> carriedDetail;
    auto walk = walkForSheet(window, kSheetWalkDepth, runtime, Site::mainWindowFirstSheetLookup, {}, std::nullopt);
    if (walk.kind == SheetLookup::Kind::found) return readSheetSignals(*walk.sheet, runtime);
    // A walk that failed or hit the depth cap does not end the reading. Its reason is kept in case
    // nothing is found elsewhere.
    if (walk.kind != SheetLookup::Kind::absent) {
        carried = walk.failure;
        carriedDetail = walk.detail;
    }
    auto other = lookUpSheetInAnyWindow(runtime, window);
    if (other.kind == SheetLookup::Kind::found) return readSheetSignals(*other.sheet, runtime);
    // The main window's failure wins over another window's.
    if (other.kind != SheetLookup::Kind::absent && !carried) {
        carried = other.failure;
        carriedDetail = other.detail;
    }
    return readTopLevelModalSignals(runtime, carried, carriedDetail);
}

} // namespace corvane::ModalReconcile
