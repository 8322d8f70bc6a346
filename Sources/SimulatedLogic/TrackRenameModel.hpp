#pragma once
// The track rename as the simulated Logic Pro shows it (TrackRename.cpp): how a header shows its
// name, the editor Track > Rename Track opens, and the window and document variants a rename's
// custody must tell apart. Its scene member, read and dumped in the same shape (every member
// optional):
//   "trackRename": {"nameShape": "textField" | "staticText" | "zeroValueField",
//                   "editorValueSettable": true | false | null,
//                   "commitOnValueWrite": false, "editorTakesFocus": true, "focusLeavesAfterKeys": 0,
//                   "focusLeavesAfterValueWrite": false, "ignoresReturn": false, "commitsInstead": "Other",
//                   "documentURL": "file" | "localhost" | "otherHost" | "otherScheme",
//                   "projectChooser": false, "sameTitleWindow": false,
//                   "editorPlacement": "mainWindow" | "railUnlisted" | "railTwice", "editorRole": "AXTextField",
//                   "oddSelection": {"track": "Bass", "reads": "half" | "text"}}

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct Model;

struct TrackRenameState {
    // How every header shows its name: an editable text field; only a static text; or a text field
    // Logic Pro will not let anyone write whose value is the number 0, beside the name's static text.
    enum class NameShape { textField, staticText, zeroValueField };
    NameShape nameShape = NameShape::textField;
    // The zero-value field's number, and whether it shows a caret (an insertion point and one
    // character) as an editable field would: what a read-only track-number field must not do.
    int zeroFieldValue = 0;
    bool zeroFieldCaret = false;
    // What the editor's AXValue settability reads: true, false, or nothing (the read fails).
    std::optional<bool> editorValueSettable = true;
    bool commitOnValueWrite = false; // a value write commits at once and closes the editor
    bool editorTakesFocus = true;    // false: the editor opens but the focus stays on the window
    int focusLeavesAfterKeys = 0;    // the focus leaves the editor after that many typed keys; 0: never
    // The focus leaves a header name field being edited right after its value is written (another
    // hand clicked elsewhere), which ends the edit and commits what the field holds.
    bool focusLeavesAfterValueWrite = false;
    bool ignoresReturn = false; // Return (AXConfirm on a header field) neither commits nor closes
    // Return (AXConfirm on a header field) commits this name instead of the typed one.
    std::optional<std::string> commitsInstead;
    // Renames after this many are answered as done and change nothing (none ignored when absent).
    std::optional<int> ignoresRenamesAfter;
    int renamesTaken = 0;
    // The renames behind the Edit menu's "Track Name" entries (RenameUndo.cpp), the latest last.
    struct UndoneRename {
        std::uint64_t track = 0;
        std::string before;
        std::string after;
        friend bool operator==(const UndoneRename&, const UndoneRename&) = default;
    };
    std::vector<UndoneRename> undoRenames;
    std::vector<UndoneRename> redoRenames;
    // Counts one rename; false when the application ignores it.
    bool takeRename() { return !ignoresRenamesAfter || renamesTaken++ < *ignoresRenamesAfter; }
    // The main window's AXDocument: a file URL without a host, with "localhost", with another host,
    // or a URL of another scheme.
    enum class DocumentURL { file, localhost, otherHost, otherScheme };
    DocumentURL documentURL = DocumentURL::file;
    bool projectChooser = false;  // the project chooser window stands in front
    bool sameTitleWindow = false; // a second window with the main window's title, listed first
    // Where the open editor sits: a listed child of the main window; a child of the track-header
    // rail (its AXParent) that the rail does not list; or one the rail lists twice.
    enum class EditorPlacement { mainWindow, railUnlisted, railTwice };
    EditorPlacement editorPlacement = EditorPlacement::mainWindow;
    std::string editorRole = "AXTextField"; // the open editor's AXRole (a multi-line field: "AXTextArea")
    // One header row whose AXSelected reads neither 0 nor 1: the number 0.5, or the text "1".
    struct OddSelection {
        std::string track;
        bool text = false;
    };
    std::optional<OddSelection> oddSelection;

    // Transient (never in a scene).
    bool editorOpen = false;
    std::u16string editorUnits; // the editor's text as typed, UTF-16
    bool replaceOnType = false;  // the first key replaces the (selected) text
    int keysTyped = 0;
};

std::optional<std::string> readTrackRenameScene(const nlohmann::ordered_json& member, Model& model);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpTrackRenameScene(const Model& model);

} // namespace corvane::simlogic
