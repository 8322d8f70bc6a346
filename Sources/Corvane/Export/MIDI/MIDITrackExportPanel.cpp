/*
 * Exports all MIDI tracks to one new file by driving Logic Pro's own menus and save panel through
 * accessibility calls and a few posted keys. Panel::exportTo builds a Run, whose phases open the
 * panel, go to the destination's folder, enter the file name, press OK and wait for the panel to
 * close. The phases must keep this order, since each uses elements that earlier ones stored in the
 * Run. Before acting, the steps check again that the project window, panel and permission still
 * hold. Failures travel as exceptions, get the phase's name as a prefix, and become an Error in
 * exportTo.
 */
#include "Corvane/Export/MIDI/MIDITrackExportPanel.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Registry/ExportTemporaryFiles.hpp"
#include "Platform/Events/Events.hpp"

#include <sys/stat.h>

namespace corvane::MIDITrackExportPanel {

namespace {

using Clock = std::chrono::steady_clock;
using MIDITrackFileExport::Error;
using MIDITrackFileExport::TaskCancelled;

constexpr std::int32_t kInvalidElement = -25202;

// The panel's own refusals travel as exceptions between its steps, as the phases wrap them; none
// leaves `exportTo`.
struct Refusal {
    std::string code;
    std::optional<std::string> mainWindowTitle = std::nullopt;
};
// Kept apart from Refusal so that wait can look at the status and poll again; phase turns what is
// left into a Refusal.
struct AttributeReadError {
    std::string attribute;
    std::int32_t status = 0;
};
struct Cancelled {};
struct SleepFailed {
    Error error;
};

// These two statuses mean that the element has no such attribute or value, which callers treat as
// absence and not as a failed read.
bool tolerated(std::int32_t status) { return status == AXHelpers::kNoValue || status == AXHelpers::kAttributeUnsupported; }

bool fileExists(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing file.
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // A percent sign needs two hex digits after it: "a%20b" gives 2 * 16 + 0 = 32, a space,
        // while "a%2" ends too early and yields nothing.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The path of a local file URL ("file:///…" or "file://localhost/…"); none for any other URL.
std::optional<std::string> localFilePath(const std::string& url) {
    const std::string scheme = "file://";
    if (url.size() < scheme.size() || CatalogText::lowercased(url.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    std::string_view rest = std::string_view(url).substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string host = CatalogText::lowercased(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = rest.substr(slash);
    if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    return percentDecoded(rest);
}

// Both sides of a directory comparison pass through here, so a trailing slash makes no difference;
// the root keeps its single slash.
std::string resolvedStandardized(const std::filesystem::path& path) {
    std::string text = ExportTemporaryFiles::canonicalPath(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

enum class Relationship { same, contains, other };

// How a selected directory stands to the destination's: the same, an ancestor, or another.
Relationship relationship(const std::string& selected, const std::string& target) {
    const std::string a = resolvedStandardized(selected);
    const std::string b = resolvedStandardized(target);
    if (a == b) return Relationship::same;
    // The added slash keeps "/Users/ab" from passing as a folder inside "/Users/a". The root is
    // tested apart, because "/" plus a slash would be a prefix of no ordinary path.
    if (a == "/" || b.starts_with(a + "/")) return Relationship::contains;
    return Relationship::other;
}

} // namespace

// ---- Live key poster ----

Keyboard Keyboard::live(CGEventChannel::Runtime runtime, std::shared_ptr<platform::EventSystem> events) {
    return Keyboard{[runtime = std::move(runtime), events = std::move(events)](std::uint16_t keyCode,
                                                                               std::uint64_t flags) -> bool {
        if (!events || !runtime.canPostEvents || !runtime.canPostEvents()) return false;
        if (!runtime.isLogicFrontmost || !runtime.isLogicFrontmost()) return false;
        const auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        // Needed before the focus test: two empty optionals compare equal, so an unknown process
        // would otherwise pass as focused.
        if (!pid) return false;
        const auto focused = [&] { return runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt; };
        if (focused() != pid) return false;
        if (keyCode == Panel::goToFolderKeyCode) {
            // A key code names a position on the keyboard, not a letter. The go-to-folder shortcut
            // needs that position to type "g", so other layouts, or a layout that cannot be read,
            // refuse the key.
            const auto layout = runtime.asciiCapableLayoutID ? runtime.asciiCapableLayoutID() : std::nullopt;
            if (!layout || (*layout != "com.apple.keylayout.ABC" && *layout != "com.apple.keylayout.US")) return false;
            const auto letter = runtime.layoutLetter ? runtime.layoutLetter(*layout, keyCode) : std::nullopt;
            if (letter != "g") return false;
        }
        auto source = events->createSource(platform::EventSourceState::hidSystem);
        if (!source) return false;
        // The events are built first and posted together afterwards, so a failure half way posts
        // nothing and leaves no key or modifier held down.
        std::vector<platform::KeyboardEvent> created;
        for (const auto& spec : CGEventChannel::keyEventSpecs(keyCode, flags)) {
            // The platform has no flags-changed event: a key-up with cleared flags releases the modifiers.
            const bool down = spec.kind == CGEventChannel::KeyEventSpec::Kind::keyDown;
            auto event = events->createKeyboardEvent(&*source, spec.keyCode, down);
            if (!event) return false;
            event->flags = spec.flags;
            created.push_back(*event);
        }
        // Building the events takes time in which the user may switch applications, so the front
        // application and the focus are checked once more right before posting.
        if (!runtime.isLogicFrontmost() || focused() != pid) return false;
        for (const auto& event : created) events->post(platform::EventTapLocation::hid, event);
        return true;
    }};
}

// ---- The driver ----

struct Panel::Run {
    // Both references point into the Panel whose exportTo holds this Run on its stack, so they
    // stay valid for the whole run.
    Panel& p;
    const AXHelpers::Runtime& ax;
    std::filesystem::path destination;
    std::string fileName;
    AXElement app;
    // The application's windows just before the menus are opened; detectNewSavePanel takes a
    // window outside this list as new.
    std::vector<AXElement> baseline;
    AXElement panel;
    std::optional<AXElement> sheet;
    std::string directoryPath;
    AXElement nameField;
    AXElement okButton;

    Clock::time_point now() const { return p.now_(); }

    void checkCancelled() const {
        if (p.cancelled_()) throw Cancelled{};
    }

    [[noreturn]] static void refuse(std::string code) { throw Refusal{std::move(code)}; }

    std::vector<AXElement> windows(const AXElement& application) const {
        auto read = AXHelpers::readElementArrayAttributeResult(application, "AXWindows", ax);
        // One unreadable entry fails the whole read. The callers count windows or compare them
        // with the baseline, and a shortened list would give them a wrong answer, such as a panel
        // that seems closed.
        if (!read || read->kind != AXHelpers::ElementArrayRead::Kind::elements) refuse("windows_unreadable");
        std::vector<AXElement> out;
        for (const auto& item : read->items) {
            auto element = item.element();
            if (!element) refuse("windows_unreadable");
            out.push_back(*element);
        }
        return out;
    }

    // Proves that the run may still act on the project it started with: permission is granted, the
    // project window is listed exactly once, and it still shows the same document. Permission is
    // asked again at the end because the reads in between take time. The application element is
    // returned so that callers can compare it with the one stored at the start.
    AXElement verifyProjectCustody() const {
        if (!p.permittingAction_()) refuse("project_custody_lost");
        const auto pid = p.runtime_.logicProPID ? p.runtime_.logicProPID() : std::nullopt;
        if (!pid || !ax.axApp) refuse("project_custody_lost");
        AXElement application = ax.axApp(*pid);
        const auto list = windows(application);
        if (std::ranges::count(list, p.window_) != 1) refuse("project_custody_lost");
        const auto document = AXLogicProElements::readWindowDocument(p.window_, p.runtime_);
        const auto* text = document ? std::get_if<std::string>(&*document) : nullptr;
        if (!text || *text != p.document_) refuse("project_custody_lost");
        if (!p.permittingAction_()) refuse("project_custody_lost");
        return application;
    }

    AXElement readMainWindow(const AXElement& application) const {
        auto read = AXHelpers::readAttributeResult(application, "AXMainWindow", ax);
        if (!read || !*read) refuse("main_window_unreadable");
        auto element = (*read)->element();
        if (!element) refuse("main_window_unreadable");
        return *element;
    }

    // Gives the text, or nothing when the attribute is absent. Another failed status is thrown
    // with its number, and a value that is not text is refused, so callers do not mistake either
    // for absence.
    std::optional<std::string> readPanelString(std::string_view attribute, const AXElement& element) const {
        auto read = AXHelpers::readAttributeResult(element, attribute, ax);
        if (!read) {
            if (tolerated(read.error().raw)) return std::nullopt;
            throw AttributeReadError{std::string(attribute), read.error().raw};
        }
        if (!*read) return std::nullopt;
        if (auto text = (*read)->string()) return text;
        refuse("malformed_panel_attribute:" + std::string(attribute));
    }

    // Checks that the stored panel is still the save panel of the same application: listed exactly
    // once, with its identifier, and with no third window as the main one. Nearly every later step
    // relies on this right before it reads or presses something.
    void verifyOwnedSavePanel() const {
        checkCancelled();
        if (verifyProjectCustody() != app) refuse("owned_save_panel_lost");
        if (std::ranges::count(windows(app), panel) != 1) refuse("owned_save_panel_lost");
        if (readPanelString("AXIdentifier", panel) != "save-panel") refuse("owned_save_panel_lost");
        const AXElement main = readMainWindow(app);
        if (main != p.window_ && main != panel) refuse("owned_save_panel_lost");
    }

    // Posted keys go to whatever has the focus, so this runs directly before each post. The
    // alternate is the go-to-folder sheet, which may hold the focus in place of the panel;
    // ownership is checked last, after the focus read.
    void verifyKeyboardFocus(const std::optional<AXElement>& alternate) const {
        auto read = AXHelpers::readAttributeResult(app, "AXFocusedWindow", ax);
        if (!read || !*read) refuse("owned_save_panel_not_keyboard_focused");
        auto focused = (*read)->element();
        if (!focused || (*focused != panel && (!alternate || *focused != *alternate)))
            refuse("owned_save_panel_not_keyboard_focused");
        verifyOwnedSavePanel();
    }

    void requireEnabled(const AXElement& element) const {
        // A missing, unreadable or non-Boolean value counts as disabled.
        auto read = AXHelpers::readAttributeResult(element, "AXEnabled", ax);
        if (!read || !*read || !(*read)->isBoolean() || (*read)->boolean() != true)
            refuse("control_disabled_or_unreadable");
    }

    struct Walk {
        std::vector<AXElement> collected;
        // Keyed by hash, with a list per key, because different elements may share a hash;
        // equality decides within the list.
        std::unordered_map<std::size_t, std::vector<AXElement>> visited;
        Clock::time_point deadline;
        AXElement root;
        bool stopAtLists = false;
        bool stopAtColumnBrowser = false;
    };

    void walk(const AXElement& element, int depth, Walk& w) const {
        checkCancelled();
        // Depth, size and time are all bounded, so a huge or changing tree ends in a refusal. The
        // code carries how far it got: 40 elements at depth 7 gives "panel_tree_limit:40:7".
        if (depth > walkDepthLimit || w.collected.size() >= walkSizeLimit || !(now() < w.deadline))
            refuse("panel_tree_limit:" + std::to_string(w.collected.size()) + ":" + std::to_string(depth));
        // The stop rules spare the root, so a walk can start at the column browser itself. An
        // element that stops the walk is already in the collected list, because its parent added
        // it; only its children are left out.
        if (element != w.root) {
            const auto role = readPanelString("AXRole", element);
            if (w.stopAtLists && role == "AXList") return;
            if (w.stopAtColumnBrowser && role == "AXBrowser" && readPanelString("AXIdentifier", element) == "ColumnView")
                return;
        }
        auto children = AXHelpers::readChildrenResult(element, ax);
        if (!children) {
            if (tolerated(children.error().raw)) return;
            refuse("panel_tree_unreadable:" + std::to_string(children.error().raw));
        }
        for (const auto& child : *children) {
            auto& bucket = w.visited[child.hash()];
            // Meeting an element twice means a loop or a tree that changed during the walk, so the
            // result could not be relied on.
            if (std::ranges::find(bucket, child) != bucket.end()) refuse("panel_tree_repeated_object");
            bucket.push_back(child);
            w.collected.push_back(child);
            walk(child, depth + 1, w);
        }
    }

    // Returns the descendants in depth-first order, without the root. Each call gets a fresh
    // deadline and visited set, so the same elements can be walked again later.
    std::vector<AXElement> walkPanelTree(const AXElement& root, bool stopAtLists, bool stopAtColumnBrowser) const {
        Walk w;
        w.deadline = now() + waitLimit;
        w.root = root;
        w.stopAtLists = stopAtLists;
        w.stopAtColumnBrowser = stopAtColumnBrowser;
        walk(root, 0, w);
        return std::move(w.collected);
    }

    std::optional<AXElement> findPanelControl(const std::string& identifier, const std::string& role,
                                              const AXElement& root, bool allowAbsent) const {
        std::vector<AXElement> matches;
        // The walk does not enter the column browser, so a listed file cannot be taken for a
        // control of the panel; the browser itself can still be found.
        for (const auto& element : walkPanelTree(root, false, true)) {
            if (readPanelString("AXRole", element) != role) continue;
            if (readPanelString("AXIdentifier", element) == identifier) matches.push_back(element);
        }
        if (matches.size() == 1) return matches.front();
        // Absence is accepted only on request, and two or more matches are refused in either case.
        if (matches.empty() && allowAbsent) return std::nullopt;
        refuse("panel_control_unavailable_or_ambiguous:" + identifier);
    }

    AXElement requirePanelControl(const std::string& identifier, const std::string& role, const AXElement& root) const {
        return *findPanelControl(identifier, role, root, false);
    }

    void confirmFieldValue(const std::string& value, const AXElement& field) const {
        checkCancelled();
        verifyProjectCustody();
        if (!ax.setAttributeValue || !ax.setAttributeValue(field, "AXValue", AXValue(value)))
            refuse("field_value_not_confirmed");
        // The field is read back because an accepted write does not prove that it now holds this
        // text.
        if (readPanelString("AXValue", field) != value) refuse("field_value_not_confirmed");
    }

    // A direct read of the runtime, with its status when the runtime reports one.
    AXHelpers::ValueResult readDirect(const AXElement& element, std::string_view attribute) const {
        if (ax.attributeValueResult) return ax.attributeValueResult(element, attribute);
        if (!ax.attributeValue) return std::unexpected(AXHelpers::AXStatusError::status(AXHelpers::kCannotComplete));
        return ax.attributeValue(element, attribute);
    }

    // The folder selected in each column should lie on the path to the destination. For
    // "/Users/a/Music", the selections "/Users", "/Users/a" and "/Users/a/Music" give contains,
    // contains and same, so the answer is true. A further selection of "/Users/a/Music/x" is
    // neither, and makes it false. Ancestors alone, or no selection, also answer false.
    bool isDestinationDirectorySelected() const {
        const AXElement browser = requirePanelControl("ColumnView", "AXBrowser", panel);
        std::vector<std::string> selectedDirectories;
        // The walk collects the lists but does not enter them, so rows come from each list's
        // selection and not from everything it shows.
        for (const auto& column : walkPanelTree(browser, true, false)) {
            if (readPanelString("AXRole", column) != "AXList") continue;
            auto selection = readDirect(column, "AXSelectedChildren");
            if (!selection) {
                if (tolerated(selection.error().raw)) continue;
                refuse("directory_selection_unreadable");
            }
            if (!*selection || (*selection)->isNull()) continue;
            const auto* rows = (*selection)->array();
            if (!rows) refuse("directory_selection_unreadable");
            for (const auto& rowValue : *rows) {
                auto row = rowValue.element();
                if (!row) refuse("directory_selection_unreadable");
                for (const auto& element : walkPanelTree(*row, false, true)) {
                    auto role = readDirect(element, "AXRole");
                    if (!role) {
                        if (tolerated(role.error().raw)) continue;
                        throw AttributeReadError{"AXRole", role.error().raw};
                    }
                    if (!*role || (*role)->isNull()) continue;
                    auto roleText = (*role)->string();
                    if (!roleText) refuse("malformed_panel_attribute:AXRole");
                    if (*roleText != "AXTextField") continue;
                    auto url = readDirect(element, "AXURL");
                    // An unreadable address is refused rather than skipped, since the skipped row
                    // might be a folder off the path.
                    if (!url || !*url) refuse("selected_directory_url_unreadable");
                    auto fileURL = (*url)->url();
                    auto path = fileURL ? localFilePath(fileURL->text) : std::nullopt;
                    if (!path) refuse("selected_directory_url_unreadable");
                    selectedDirectories.push_back(*path);
                }
            }
        }
        bool result = false;
        for (const auto& directory : selectedDirectories) {
            switch (relationship(directory, directoryPath)) {
            case Relationship::contains: break;
            case Relationship::same: result = true; break;
            case Relationship::other: return false;
            }
        }
        return result;
    }

    bool isPanelClosed() const {
        return std::ranges::count(windows(app), panel) == 0;
    }

    // Answers nothing until a window outside the baseline appears, so it can be polled. Two new
    // windows, or one that is not a save panel, end the run instead of being waited out.
    std::optional<AXElement> detectNewSavePanel() const {
        std::vector<AXElement> fresh;
        for (const auto& window : windows(app))
            if (std::ranges::find(baseline, window) == baseline.end()) fresh.push_back(window);
        if (fresh.size() >= 2) refuse("ambiguous_new_windows");
        if (fresh.empty()) return std::nullopt;
        if (AXHelpers::readStringAttribute(fresh.front(), "AXIdentifier", ax) != "save-panel" ||
            AXHelpers::readStringAttribute(fresh.front(), "AXRole", ax) != "AXWindow")
            refuse("unexpected_new_window");
        return fresh.front();
    }

    AXElement findMenuElement(const AXLocalePolicy::LabelSet& labels, const std::string& role, const AXElement& parent) const {
        std::vector<AXElement> candidates;
        auto walked = AXHelpers::collectDescendantsWithStatus(parent, AXHelpers::WalkFilter{role, std::nullopt, std::nullopt},
                                                              menuDepth, ax, true, {}, {}, {}, candidates);
        if (!walked) refuse("menu_label_unavailable_or_ambiguous");
        // The label set can hold several forms of the same label. Either the title or the
        // description may match one of them, ignoring case, and exactly one element has to match.
        std::vector<std::string> forms;
        for (const auto& label : labels.allLabels()) forms.push_back(CatalogText::lowercased(label));
        const auto matches = [&](std::string_view attribute, const AXElement& element) {
            auto text = AXHelpers::readStringAttributeResult(element, attribute, ax);
            if (!text || !*text || (*text)->empty()) return false;
            return std::ranges::find(forms, CatalogText::lowercased(**text)) != forms.end();
        };
        std::vector<AXElement> found;
        for (const auto& candidate : candidates)
            if ((matches("AXTitle", candidate) || matches("AXDescription", candidate)) &&
                std::ranges::find(found, candidate) == found.end())
                found.push_back(candidate);
        if (found.size() != 1) refuse("menu_label_unavailable_or_ambiguous");
        return found.front();
    }

    // One wait: a poll at once, then one after each 100 ms sleep, for at most 10 s and 100 polls.
    void wait(const std::string& step, const std::function<bool()>& probe, bool toleratesInvalidElement) const {
        const Clock::time_point deadline = now() + waitLimit;
        int polls = 0;
        while (true) {
            ++polls;
            checkCancelled();
            // Checked in each round, so losing the project ends the wait at once instead of at its
            // deadline.
            verifyProjectCustody();
            try {
                if (probe()) return;
            } catch (const AttributeReadError& error) {
                // An element can vanish between being listed and being read, as a closing sheet
                // does. A wait that allows this treats the failed read as not there yet and polls
                // again.
                if (!toleratesInvalidElement || error.status != kInvalidElement) throw;
            }
            // Tested after the probe, so a change seen in the last poll still counts. At 100 ms a
            // sleep, the hundredth poll follows 99 sleeps, or 9.9 s of sleeping.
            if (!(now() < deadline) || polls >= maximumPolls) refuse("panel_transition_not_observed:" + step);
            if (auto slept = p.sleep_(pollNanoseconds); !slept) throw SleepFailed{slept.error()};
        }
    }

    // Presses Cancel when nothing covers the panel; every failure ends the cleanup without a press.
    void cancelCleanup() const {
        try {
            verifyProjectCustody();
            verifyOwnedSavePanel();
            // A sheet over the panel means that something else is waiting for an answer, so the
            // panel is left as it is.
            for (const auto& element : walkPanelTree(panel, false, true))
                if (AXHelpers::readStringAttribute(element, "AXRole", ax) == "AXSheet") return;
            const AXElement cancel = requirePanelControl("CancelButton", "AXButton", panel);
            if (ax.performAction) (void)ax.performAction(cancel, "AXPress");
        } catch (...) {
        }
    }

    // Puts the step before the code of a refusal: "destination_changed" in the phase "save"
    // becomes "save:destination_changed". Failed attribute reads become refusals too, while
    // cancellation and failed sleeps pass through unchanged for exportTo to sort out. Cleanup
    // swallows its own failures, so the first one is what the caller sees.
    void phase(const std::string& step, bool cleanup, const std::function<void()>& body) {
        try {
            body();
        } catch (const Refusal& refusal) {
            if (cleanup) cancelCleanup();
            throw Refusal{step + ":" + refusal.code};
        } catch (const AttributeReadError& error) {
            if (cleanup) cancelCleanup();
            throw Refusal{step + ":panel_attribute_unreadable:" + error.attribute + ":" + std::to_string(error.status)};
        } catch (...) {
            if (cleanup) cancelCleanup();
            throw;
        }
    }

    void press(const AXElement& element, std::string_view action) const {
        // The result is ignored on purpose: whether a press worked is judged by what shows up
        // next, the following menu item, the new panel or the panel's closing.
        if (ax.performAction) (void)ax.performAction(element, action);
    }

    void run() {
        // Preconditions.
        if (destination.extension() != ".mid" || !destination.is_absolute() ||
            !ExportTemporaryFiles::ManagedExportFileRegistry::shared().isManaged(destination) || fileExists(destination))
            refuse("destination_not_new_managed_temporary_file");
        app = verifyProjectCustody();
        if (const AXElement main = readMainWindow(app); main != p.window_) {
            // Named, so the caller can tell which window to close or put behind the project window.
            auto title = AXHelpers::readAttributeResult(main, "AXTitle", ax);
            std::optional<std::string> text;
            if (title && *title) text = (*title)->string();
            throw Refusal{"original_window_not_main", text};
        }
        // Any answer but a clear "no blocking window" refuses, so an unreadable state counts as
        // blocked.
        if (AXLogicProElements::blockingWindowCensus(p.runtime_) !=
            AXLogicProElements::BlockingWindowCensusReason::noBlockingWindow)
            refuse("preexisting_dialog_or_unreadable_modal_state");
        // Taken after the checks and before the first press; taken later, the save panel itself
        // would count as an old window.
        baseline = windows(app);

        // No cleanup here, because the panel is not known until this phase ends.
        phase("open_save_panel", false, [&] {
            auto bar = AXHelpers::readElementAttribute(app, "AXMenuBar", ax);
            if (!bar) refuse("menu_bar_unavailable");
            const std::pair<const AXLocalePolicy::LabelSet*, const char*> steps[] = {
                {&AXLocalePolicy::fileMenuTitle(), "AXMenuBarItem"},
                {&AXLocalePolicy::exportMenuItem(), "AXMenuItem"},
                {&AXLocalePolicy::exportAllMIDITracksMenuItem(), "AXMenuItem"},
            };
            AXElement parent = *bar;
            for (std::size_t i = 0; i < std::size(steps); ++i) {
                // Each item is searched for under the one pressed before it, so the order of the
                // table is the path through the menus.
                const AXElement element = findMenuElement(*steps[i].first, steps[i].second, parent);
                checkCancelled();
                verifyProjectCustody();
                requireEnabled(element);
                // Reading the enabled state took time, so custody is checked again right before
                // the press.
                verifyProjectCustody();
                // The first two presses open menus; the last item, at i = 2, is picked.
                press(element, i + 1 < std::size(steps) ? "AXPress" : "AXPick");
                parent = element;
            }
            wait("save_panel", [&] {
                auto found = detectNewSavePanel();
                if (found) panel = *found;
                return found.has_value();
            }, false);
        });

        phase("save_panel_ready", true, [&] {
            verifyOwnedSavePanel();
            // With no sheet present before the key is posted, a sheet found in the next phase can
            // be put down to that key.
            for (const auto& element : walkPanelTree(panel, false, true))
                if (readPanelString("AXRole", element) == "AXSheet") refuse("unexpected_sheet");
            verifyKeyboardFocus(std::nullopt);
            if (!p.keyboard_.post || !p.keyboard_.post(goToFolderKeyCode, goToFolderFlags)) refuse("go_to_folder_key_refused");
        });

        phase("go_to_folder", true, [&] {
            wait("go_to_folder", [&] {
                sheet = findPanelControl("GoToWindow", "AXSheet", panel, true);
                return sheet.has_value();
            }, false);
            verifyOwnedSavePanel();
            const AXElement pathField = requirePanelControl("PathTextField", "AXTextField", *sheet);
            // Resolved once and kept: the same text goes into the path field and later serves as
            // the target that the selected folders are compared with.
            directoryPath = resolvedStandardized(destination.parent_path());
            confirmFieldValue(directoryPath, pathField);
            // The sheet must still be the same element after the text was entered, since Return is
            // about to go to it.
            if (findPanelControl("GoToWindow", "AXSheet", panel, false) != sheet) refuse("owned_go_to_folder_lost");
            verifyKeyboardFocus(sheet);
            if (!p.keyboard_.post || !p.keyboard_.post(confirmKeyCode, 0)) refuse("go_to_folder_return_refused");
        });

        phase("directory_navigation", true, [&] {
            wait("directory_navigation", [&] {
                // Return should close the sheet while the panel stays open, so losing the panel
                // ends the wait with a refusal.
                verifyOwnedSavePanel();
                return !findPanelControl("GoToWindow", "AXSheet", panel, true).has_value();
            }, true);
            verifyOwnedSavePanel();
        });

        phase("destination_selection", true, [&] {
            // The folder is confirmed before the name is typed, so a navigation that ended
            // elsewhere leaves the name field untouched.
            if (!isDestinationDirectorySelected()) refuse("destination_directory_not_confirmed");
            nameField = requirePanelControl("saveAsNameTextField", "AXTextField", panel);
            confirmFieldValue(fileName, nameField);
        });

        phase("save", true, [&] {
            verifyOwnedSavePanel();
            if (!isDestinationDirectorySelected()) refuse("destination_changed");
            if (fileExists(destination)) refuse("destination_changed");
            okButton = requirePanelControl("OKButton", "AXButton", panel);
            verifyOwnedSavePanel();
            checkCancelled();
            verifyProjectCustody();
            requireEnabled(okButton);
            verifyOwnedSavePanel();
            // The controls are looked up again and must be the very elements used before; a panel
            // that rebuilt itself is refused.
            if (findPanelControl("saveAsNameTextField", "AXTextField", panel, false) != nameField ||
                findPanelControl("OKButton", "AXButton", panel, false) != okButton)
                refuse("destination_changed");
            // Folder, name and the absence of the file are checked a second time, as close to the
            // press as possible, because the checks above took time in which the user could change
            // the panel.
            if (!isDestinationDirectorySelected()) refuse("destination_changed");
            if (readPanelString("AXValue", nameField) != fileName) refuse("destination_changed");
            if (fileExists(destination)) refuse("destination_changed");
            verifyOwnedSavePanel();
            press(okButton, "AXPress");
        });

        phase("save_panel_closed", true, [&] {
            // The panel should be gone now, so this asks for custody of the project but not for
            // ownership of the panel. If it stays open until the wait runs out, the cleanup tries
            // to cancel it.
            wait("save_panel_closed", [&] { return isPanelClosed(); }, false);
            verifyProjectCustody();
        });
    }
};

Panel::Panel(AXElement window, std::string document, AXLogicProElements::Runtime runtime, Keyboard keyboard,
             std::function<bool()> permittingAction, Sleep sleep, std::function<bool()> cancelled,
             std::function<Clock::time_point()> now)
    : window_(std::move(window)),
      document_(std::move(document)),
      runtime_(std::move(runtime)),
      keyboard_(std::move(keyboard)),
      permittingAction_(std::move(permittingAction)),
      sleep_(std::move(sleep)),
      cancelled_(std::move(cancelled)),
      now_(std::move(now)) {
    // Callbacks left empty get defaults here, so Run can call these four without testing them. The
    // default sleep copies cancelled_, so that one has to be filled in first.
    if (!permittingAction_) permittingAction_ = [] { return true; };
    if (!cancelled_)
        cancelled_ = [] { return SessionPopulationObservation::checkPopulationAcquisitionCancellation().has_value(); };
    if (!now_) {
        if (runtime_.monotonicNow) now_ = runtime_.monotonicNow;
        else now_ = [] { return Clock::now(); };
    }
    if (!sleep_) {
        sleep_ = [pause = runtime_.sleep, cancelled = cancelled_](std::uint64_t nanoseconds) -> std::expected<void, Error> {
            // The runtime's pause takes seconds: 100000000 nanoseconds become 0.1.
            if (pause) pause(static_cast<double>(nanoseconds) / 1e9);
            else std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
            // Asked after the pause, so a cancellation that arrived during it ends the wait before
            // another poll.
            if (cancelled()) return std::unexpected(Error{TaskCancelled{}});
            return {};
        };
    }
}

std::expected<void, Error> Panel::exportTo(const std::filesystem::path& destination) {
    if (started_) return std::unexpected(Error{Failure{"export_already_attempted"}});
    // Set before the run and not cleared afterwards, so a Panel makes one attempt even when that
    // attempt fails.
    started_ = true;
    // The values follow the order of Run's fields; the seven empty ones, from app to okButton, are
    // filled in by the phases.
    Run run{*this, runtime_.ax, destination, destination.filename().string(), {}, {}, {}, {}, {}, {}, {}};
    try {
        run.run();
    } catch (const Refusal& refusal) {
        return std::unexpected(Error{Failure{refusal.code, refusal.mainWindowTitle}});
    } catch (const AttributeReadError& error) {
        // Only a precondition can reach here unwrapped.
        return std::unexpected(Error{Failure{"panel_attribute_unreadable:" + error.attribute + ":" + std::to_string(error.status)}});
    } catch (const Cancelled&) {
        return std::unexpected(Error{TaskCancelled{}});
    } catch (const SleepFailed& failed) {
        // The sleep's own error is handed on as it is; with the default sleep that is a
        // cancellation.
        return std::unexpected(failed.error);
    }
    return {};
}

} // namespace corvane::MIDITrackExportPanel
