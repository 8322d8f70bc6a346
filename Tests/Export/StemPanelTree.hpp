/*
 * Builds an in-memory element tree that behaves like a stem export panel, so a test can drive it
 * through the object surface() returns. Recorded actions are only logged, while a write to the
 * outline's or a column's selection runs a handler that rebuilds the browser from folders on disk.
 * The handlers and the surface's lambdas capture this, so the object must stay in place for as
 * long as they can run.
 */
#pragma once
// A hand-built stem export panel on the in-memory Accessibility backend: the menu path to it, the
// dialog with its six pop-ups and two buttons, a sidebar outline of volumes and a column browser that
// lists real folders, and a virtual clock for the browser confirmations.

#include <filesystem>
#include <string>
#include <vector>

#include "Corvane/Export/ProjectStemExportAXSurface.hpp"
#include "Platform/Files/Volumes.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {

struct StemPanelTree : LookupFixture {
    using Surface = ProjectStemExportPanelDriver::AXSurface;

    AXElement menuBar, fileItem, fileMenu, exportItem, exportMenu, leaf;
    AXElement window, exportButton, cancelButton, outline, browser;
    std::vector<AXElement> popUps;
    std::vector<AXElement> rows;
    std::vector<std::string> shownDirectories;  // one browser column per directory
    // While true, selection writes report success but store nothing and leave the columns alone,
    // like a panel that accepts a write without acting on it.
    bool selectionsIgnored = false;
    std::uint64_t nowNanos = 1'000'000'000;
    std::vector<std::uint64_t> sleeps;
    std::vector<std::string> presses;
    std::vector<std::string> volumeNames;

    StemPanelTree() {
        // Built from the leaf upwards, because each node is given its children when it is created.
        leaf = node("AXMenuItem", {{"AXTitle", AXValue("All Tracks as Audio Files…")}, {"AXEnabled", AXValue(true)}});
        exportMenu = node("AXMenu", {}, {leaf});
        exportItem = node("AXMenuItem", {{"AXTitle", AXValue("Export")}}, {exportMenu});
        fileMenu = node("AXMenu", {}, {exportItem});
        fileItem = node("AXMenuBarItem", {{"AXTitle", AXValue("File")}}, {fileMenu});
        menuBar = node("AXMenuBar", {}, {fileItem});
        tree->setAttribute(app, "AXMenuBar", AXValue(menuBar));
        // These presses open nothing: the whole menu path and the window are in the tree from the
        // start.
        for (const auto& element : {fileItem, exportItem, leaf}) {
            record(element, "AXPress");
            record(element, "AXPick");
        }
        record(fileMenu, "AXCancel");
        record(fileItem, "AXCancel");
        record(exportMenu, "AXCancel");

        for (int i = 0; i < 6; ++i) popUps.push_back(node("AXPopUpButton", {{"AXValue", AXValue("Option " + std::to_string(i))}}));
        // Only the first pop-up gets a title. The third swaps "Option 2" for a real choice, and
        // the others keep their "Option n" values.
        tree->setAttribute(popUps[0], "AXTitle", AXValue("Where"));
        tree->setAttribute(popUps[2], "AXValue", AXValue("One File per Track"));
        exportButton = node("AXButton", {{"AXTitle", AXValue("Export")}});
        cancelButton = node("AXButton", {{"AXTitle", AXValue("Cancel")}});
        record(exportButton, "AXPress");
        record(cancelButton, "AXPress");
        outline = node("AXOutline");
        browser = node("AXBrowser");
        tree->setWriteHandler(outline, "AXSelectedRows", [this](const AXValue& value) {
            if (selectionsIgnored) return platform::AXError::success;
            tree->setAttribute(outline, "AXSelectedRows", value);
            const auto selected = value.elementArray();
            if (selected && selected->size() == 1) {
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    // rows and volumeRoots are matched by index, so the default single row opens
                    // "/". A row without a root makes at() throw.
                    if (rows[i] == selected->front()) showColumns({volumeRoots.at(i)});
                }
            }
            return platform::AXError::success;
        });
        // Comes after the outline is created, since setVolumes hangs the rows on it; layOutPanel
        // likewise needs the elements above.
        setVolumes({platform::volumeDisplayName("/")}, {"/"});
        window = node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}, {"AXTitle", AXValue("Open")}});
        layOutPanel();
        windows({window});
    }

    // The windows, with the menu bar beside them among the application's children.
    void windows(const std::vector<AXElement>& list) {
        LookupFixture::windows(list);
        std::vector<AXElement> children = list;
        children.push_back(menuBar);
        tree->setChildren(app, children);
    }

    // Logs the action and the title, falling back to the role and then to "?". Pressing the Export
    // menu item and pressing the Export button both log "AXPress Export", so only their order
    // tells them apart.
    void record(const AXElement& element, const std::string& action) {
        tree->setActionHandler(element, action, [this, element, action] {
            presses.push_back(action + " " + AXHelpers::readStringAttribute(element, "AXTitle", ax()).value_or(
                                                  AXHelpers::readStringAttribute(element, "AXRole", ax()).value_or("?")));
            return platform::AXError::success;
        });
    }

    void layOutPanel() {
        std::vector<AXElement> children = popUps;
        children.push_back(outline);
        children.push_back(browser);
        children.push_back(exportButton);
        children.push_back(cancelButton);
        tree->setChildren(window, children);
    }

    std::vector<std::string> volumeRoots;
    // Replaces all rows, so row elements fetched earlier are stale. Pass one root per name. The
    // browser keeps its columns until a row is selected.
    void setVolumes(const std::vector<std::string>& names, const std::vector<std::string>& roots) {
        volumeNames = names;
        volumeRoots = roots;
        rows.clear();
        for (const auto& name : names) {
            rows.push_back(node("AXRow", {}, {node("AXCell", {}, {node("AXStaticText", {{"AXValue", AXValue(name)}})})}));
        }
        tree->setChildren(outline, rows);
    }

    static std::string fileURL(const std::string& path) {
        std::string out = "file://";
        for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }

    // One column per directory, each listing the folder's names that do not begin with ".".
    void showColumns(const std::vector<std::string>& directories) {
        // Kept for the column handlers, which cut this list at their own depth.
        shownDirectories = directories;
        std::vector<AXElement> columns;
        for (const std::string& directory : directories) {
            std::vector<std::string> names;
            std::error_code error;
            // With the error code, a folder that cannot be opened gives an empty column instead of
            // an exception.
            for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
                const std::string name = entry.path().filename().string();
                // The dot test looks at the last path component, but the full path is stored,
                // because the cell's URL is made from it.
                if (!name.starts_with(".")) names.push_back(entry.path().string());
            }
            std::sort(names.begin(), names.end());
            std::vector<AXElement> cells;
            for (const auto& path : names) {
                cells.push_back(node("AXGroup", {}, {node("AXTextField", {{"AXURL", AXValue(platform::AXURL{fileURL(path)})}})}));
            }
            AXElement column = node("AXList", {}, cells);
            // The number of columns built so far is this column's index, starting at 0.
            const std::size_t depth = columns.size();
            tree->setWriteHandler(column, "AXSelectedChildren", [this, column, depth](const AXValue& value) {
                if (selectionsIgnored) return platform::AXError::success;
                tree->setAttribute(column, "AXSelectedChildren", value);
                const auto selected = value.elementArray();
                // An empty or multiple selection is stored but leaves the columns unchanged, as
                // does selecting a plain file below.
                if (!selected || selected->size() != 1) return platform::AXError::success;
                const auto fields = tree->childrenOf(selected->front());
                if (fields.empty()) return platform::AXError::success;
                const auto url = tree->peek(fields.front(), "AXURL");
                const auto path = url ? Surface::standardizedAbsolutePath(url->url()->text) : std::nullopt;
                if (path && std::filesystem::is_directory(*path)) {
                    // Keeps the columns up to and including this one and drops the deeper ones.
                    // With "/", "/Users" and "/Users/a" shown, choosing "/Library" at depth 0
                    // keeps "/" and appends "/Library".
                    std::vector<std::string> next(shownDirectories.begin(), shownDirectories.begin() + depth + 1);
                    next.push_back(*path);
                    // This makes new elements even for the columns that are kept, so callers must
                    // read the browser's children again after a selection.
                    showColumns(next);
                    // The column that was written keeps showing its selection.
                }
                return platform::AXError::success;
            });
            columns.push_back(column);
        }
        tree->setChildren(browser, columns);
        // A freshly rendered column shows the selection that led to the next one.
        for (std::size_t i = 0; i + 1 < directories.size(); ++i) {
            for (const auto& cell : tree->childrenOf(columns[i])) {
                const auto url = tree->peek(tree->childrenOf(cell).front(), "AXURL");
                // Compared as text, so a directory passed in must be in standardized form for its
                // cell to be marked. The last column has no next directory and gets no selection
                // here.
                if (url && Surface::standardizedAbsolutePath(url->url()->text) == directories[i + 1]) {
                    tree->setAttribute(columns[i], "AXSelectedChildren", AXValue::elements({cell}));
                }
            }
        }
    }

    int escapes = 0;
    // Takes the fixture's runtime and replaces one hook, so that an escape is counted in escapes.
    AXLogicProElements::Runtime surfaceRuntime() {
        auto r = runtime();
        r.postPopupMenuEscape = [this] { ++escapes; };
        return r;
    }

    // Sleeping returns at once: the duration is noted in sleeps, in call order, and nowNanos moves
    // on by the same amount.
    Surface surface() {
        return Surface(surfaceRuntime(), Surface::listDirectory, [this] { return nowNanos; },
                       [this](std::uint64_t nanos) {
                           sleeps.push_back(nanos);
                           nowNanos += nanos;
                       });
    }
};

}  // namespace corvane::testing
