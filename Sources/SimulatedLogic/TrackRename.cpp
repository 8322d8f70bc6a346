/*
 * Draws, edits and commits track names, and reads or dumps the settings that vary this. Opening
 * the editor copies the first selected visible track's name into model.trackRename as UTF-16
 * units; keys and value writes change those units, and closing it either applies them to the
 * selected tracks or drops them. A header field takes another path, through model.ui.editBuffer
 * and commitField. Both share model.ui.focusedField, which decides where keys go, and the editor
 * can be open without holding it.
 */
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The track rename: how a header shows its name (an editable field, only a static text, or a field
// whose value is the number 0 that nobody may write), the editor Track > Rename Track opens over the
// selected track (its value settable, not settable or of unknown settability; a value write that may
// commit at once; typed text; Return commits to every selected track, as Logic Pro does; Escape
// abandons; the focus may leave after some keys or never arrive), the commit of a header field being
// edited (a value write only stages its text until Return or AXConfirm), and the window variants a
// rename's custody must tell apart: the main window's document URL forms, the project chooser in front, a
// second window with the main window's title.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Serves as the editor's view node key, as its mark in focusedField and as the target key of value
// writes, so these must stay one string.
constexpr const char* kEditorKey = "renameeditor";

// Expects well-formed UTF-8, as the bytes are not validated; a sequence cut off by the end of the
// text is decoded from the bytes there are.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        // The lead byte gives the length and its low bits start the code point. E2 82 AC is three
        // bytes long: 0x2, then 0x82, then 0x20AC.
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        // Above 0xFFFF a surrogate pair is needed: 0x1F3B5 less 0x10000 is 0xF3B5, which splits
        // into 0xD83C and 0xDFB5.
        if (cp > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The text shown: a leading surrogate still waiting for its trailing one is not shown yet.
std::string shownText(const std::u16string& units) {
    // The cut is made on a copy, so the stored units keep the leading half and the next key event
    // can complete it.
    std::u16string whole = units;
    if (!whole.empty() && whole.back() >= 0xD800 && whole.back() <= 0xDBFF) whole.pop_back();
    return utf8(whole);
}

// The index counts visible tracks only, so it fits both the row's height on screen and a lookup in
// visibleTracks().
std::optional<std::size_t> firstSelectedRow(const Model& m) {
    auto shown = m.visibleTracks();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->selected) return i;
    return std::nullopt;
}

// The words must equal those readTrackRenameScene accepts, or a dumped scene could not be read
// back. The same holds for documentName.
const char* shapeName(TrackRenameState::NameShape s) {
    switch (s) {
    case TrackRenameState::NameShape::textField: return "textField";
    case TrackRenameState::NameShape::staticText: return "staticText";
    case TrackRenameState::NameShape::zeroValueField: return "zeroValueField";
    }
    return "textField";
}

const char* documentName(TrackRenameState::DocumentURL d) {
    switch (d) {
    case TrackRenameState::DocumentURL::file: return "file";
    case TrackRenameState::DocumentURL::localhost: return "localhost";
    case TrackRenameState::DocumentURL::otherHost: return "otherHost";
    case TrackRenameState::DocumentURL::otherScheme: return "otherScheme";
    }
    return "file";
}

} // namespace

// --- Rendering ------------------------------------------------------------------------------

void renderTrackNameElement(ViewBuilder& b, const Model& m, const Track& t, const std::string& rowKey, double y) {
    // The "name" ending is what confirmTrackNameField checks to tell a header name from other
    // fields.
    const std::string key = rowKey + "/name";
    const bool editing = m.ui.focusedField == key;
    switch (m.trackRename.nameShape) {
    case TrackRenameState::NameShape::textField: {
        NodeSpec& name = b.add(key, "AXTextField", rect(20, y + 4, 140, 18));
        // During editing the staged buffer is shown, while the track keeps its old name until the
        // commit.
        name.attributes["AXValue"] = AXValue(editing ? m.ui.editBuffer : t.name);
        name.attributes["AXFocused"] = AXValue(editing);
        name.settable = {"AXValue", "AXFocused"};
        name.actions = {"AXPress", "AXConfirm"};
        b.child(rowKey, key);
        return;
    }
    case TrackRenameState::NameShape::zeroValueField: {
        // The extra field gets a key of its own because the static text drawn after the switch
        // uses the plain name key. It is given no settable attributes and no actions.
        NodeSpec& field = b.add(key + "field", "AXTextField", rect(20, y + 4, 10, 18));
        field.attributes["AXValue"] = AXValue(m.trackRename.zeroFieldValue);
        if (m.trackRename.zeroFieldCaret) {
            field.attributes["AXInsertionPointLineNumber"] = AXValue(0);
            field.attributes["AXNumberOfCharacters"] = AXValue(1);
        }
        b.child(rowKey, key + "field");
        break;
    }
    case TrackRenameState::NameShape::staticText: break;
    }
    // Reached for staticText and zeroValueField; the editable shape has already returned.
    NodeSpec& text = b.add(key, "AXStaticText", rect(30, y + 4, 130, 18));
    text.attributes["AXValue"] = AXValue(t.name);
    b.child(rowKey, key);
}

void renderTrackRenameWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    const auto& r = m.trackRename;
    // The main window must already be in the builder, since its attributes are changed here and
    // copied for the twin.
    NodeSpec& main = b.node("main");
    if (!m.project.path.empty()) {
        std::string url = fileURL(m.project.path); // "file://" + path
        const std::string path = url.substr(7);
        switch (r.documentURL) {
        case TrackRenameState::DocumentURL::file: break;
        case TrackRenameState::DocumentURL::localhost: url = "file://localhost" + path; break;
        case TrackRenameState::DocumentURL::otherHost: url = "file://otherhost" + path; break;
        case TrackRenameState::DocumentURL::otherScheme: url = "https://localhost" + path; break;
        }
        main.attributes["AXDocument"] = AXValue(url);
    }
    if (r.editorOpen) {
        // The editor lies over the row of the first selected visible track: the third row gives
        // kHeaderTop plus two row heights. If the selection has gone while the editor is open, it
        // is drawn at the first row.
        const double y = kHeaderTop + kRowHeight * static_cast<double>(firstSelectedRow(m).value_or(0));
        NodeSpec& editor = b.add(kEditorKey, r.editorRole, rect(20, y + 4, 140, 18));
        editor.attributes["AXValue"] = AXValue(shownText(r.editorUnits));
        editor.attributes["AXFocused"] = AXValue(m.ui.focusedField == std::string(kEditorKey));
        // An unknown settability is listed as settable too; the error its reader gets comes from
        // the status openTrackRenameEditor forces. Only a definite false leaves the value out.
        if (r.editorValueSettable == std::optional<bool>(true) || !r.editorValueSettable) editor.settable = {"AXValue"};
        switch (r.editorPlacement) {
        case TrackRenameState::EditorPlacement::mainWindow: b.child("main", kEditorKey); break;
        case TrackRenameState::EditorPlacement::railUnlisted:
            // Shown below the main window, but it names the rail as its parent.
            b.child("main", kEditorKey);
            editor.elementRefs["AXParent"] = "rail";
            break;
        case TrackRenameState::EditorPlacement::railTwice:
            // One node is listed twice, so the rail has the same child in two places rather than
            // two editors.
            b.child("rail", kEditorKey);
            b.child("rail", kEditorKey);
            break;
        }
    }
    // This changes only what the row reports, not the model's selection. A track without a node is
    // passed over, and tracks sharing the name are all affected.
    if (r.oddSelection)
        for (const auto& t : m.tracks)
            if (t.name == r.oddSelection->track && b.index.contains("track/" + std::to_string(t.id)))
                b.node("track/" + std::to_string(t.id)).attributes["AXSelected"] =
                    r.oddSelection->text ? AXValue(std::string("1")) : AXValue(0.5);
    // Comes after the document URL is set, so the twin copies the main window's final URL form
    // along with its title.
    if (r.sameTitleWindow) {
        NodeSpec& twin = b.add("renametwin", "AXWindow", rect(40, 60, 900, 600));
        twin.attributes["AXTitle"] = main.attributes["AXTitle"];
        twin.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        twin.attributes["AXDocument"] = main.attributes["AXDocument"];
        b.child("app", "renametwin");
        NodeSpec& rail = b.add("renametwin/rail", "AXGroup", rect(40, 100, 300, 400));
        rail.attributes["AXDescription"] = AXValue(b.L("Track Headers"));
        b.child("renametwin", "renametwin/rail");
        // The twin goes to the head of the window list, before the main window, while the chooser
        // below is appended.
        windows.insert(windows.begin(), "renametwin");
    }
    if (r.projectChooser) {
        NodeSpec& chooser = b.add("projectchooser", "AXWindow", rect(300, 150, 800, 560));
        chooser.attributes["AXTitle"] = AXValue(b.L("Choose a Project"));
        chooser.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        chooser.attributes["AXDocument"] = AXValue();
        b.child("app", "projectchooser");
        windows.push_back("projectchooser");
    }
}

// --- Behaviour ------------------------------------------------------------------------------

void SimulatedLogicPro::Impl::openTrackRenameEditor() {
    // Without a visible selected track nothing opens and the state stays as it was.
    auto row = firstSelectedRow(model);
    if (!row) return;
    auto& r = model.trackRename;
    r.editorOpen = true;
    r.editorUnits = utf16(model.visibleTracks()[*row]->name);
    // The name counts as selected at first: the first typed text replaces it whole and Delete
    // empties it.
    r.replaceOnType = true;
    r.keysTyped = 0;
    // Must come before the focus is given to the editor, because commitField clears focusedField.
    if (model.ui.focusedField) commitField();
    if (r.editorTakesFocus) model.ui.focusedField = kEditorKey;
    // Rendering has to come first, as the forced status below needs the editor's entry in
    // elements.
    render();
    // Settability that cannot be read: the editor answers the read with an error.
    if (!r.editorValueSettable)
        if (auto it = elements.find(kEditorKey); it != elements.end())
            tree().forceStatus({platform::AXCall::isAttributeSettable, it->second, "AXValue", AXError::cannotComplete, {}});
}

// Abandoning skips the renaming but shares the clean-up below.
void SimulatedLogicPro::Impl::closeTrackRenameEditor(bool commit) {
    auto& r = model.trackRename;
    if (commit) {
        // A configured commitsInstead wins over whatever was typed. If the trimmed text is empty
        // the tracks keep their names, and takeRename is not asked.
        const std::string text = trim(r.commitsInstead.value_or(shownText(r.editorUnits)));
        // Logic Pro's Rename Track renames every selected track.
        if (!text.empty() && r.takeRename())
            for (auto& t : model.tracks)
                if (t.selected) {
                    // The undo note and the mixer need the old name, so both calls come before it
                    // is overwritten.
                    noteRenameUndo(t.id, t.name, text);
                    model.mixer.noteRename(t.id, t.stripName.has_value(), t.name, text);
                    t.name = text;
                    model.project.dirty = true;
                }
    }
    r.editorOpen = false;
    r.editorUnits.clear();
    // The focus is cleared only if the editor holds it; another field may have taken it meanwhile.
    if (model.ui.focusedField == std::string(kEditorKey)) model.ui.focusedField.reset();
}

// False means the key was not for the editor, because it is closed or the focus is elsewhere. True
// means the key is used up, even when it changed nothing.
bool SimulatedLogicPro::Impl::renameEditorTakesKey(const platform::KeyboardEvent& k) {
    auto& r = model.trackRename;
    if (!r.editorOpen || model.ui.focusedField != std::string(kEditorKey)) return false;
    namespace kc = platform::keycode;
    if (isReturnKey(k)) {
        // With ignoresReturn the key is swallowed and the editor stays open with its text.
        if (!r.ignoresReturn) closeTrackRenameEditor(true);
        return true;
    }
    if (k.virtualKey == kc::escape) {
        closeTrackRenameEditor(false);
        return true;
    }
    if (k.virtualKey == kc::deleteKey) {
        if (r.replaceOnType) r.editorUnits.clear();
        else if (!r.editorUnits.empty()) r.editorUnits.pop_back();
        r.replaceOnType = false;
    } else if (!k.unicodeText.empty()) {
        // Units are stored just as they arrive, so a surrogate pair split over two key events
        // joins up here.
        if (r.replaceOnType) r.editorUnits = k.unicodeText;
        else r.editorUnits += k.unicodeText;
        r.replaceOnType = false;
    }
    // Delete and keys without text count as well; Return and Escape have returned before this.
    // With focusLeavesAfterKeys at 3, the third key still takes effect, then the focus goes and
    // the fourth is turned away at the top. Zero turns this off.
    ++r.keysTyped;
    // The focus leaves the editor (another hand clicked elsewhere); the editor stays open.
    if (r.focusLeavesAfterKeys > 0 && r.keysTyped >= r.focusLeavesAfterKeys) model.ui.focusedField.reset();
    return true;
}

// Nothing is returned for keys other than the editor's. For the editor only AXValue can be
// written, so a write of AXFocused is refused as unsupported.
std::optional<AXError> SimulatedLogicPro::Impl::trackRenameWrite(const std::string& key, const std::string& attribute,
                                                                 const AXValue& value) {
    if (key != kEditorKey) return std::nullopt;
    auto& r = model.trackRename;
    // Only a definite false refuses the write; an unknown settability lets it through.
    if (attribute != "AXValue" || r.editorValueSettable == std::optional<bool>(false)) return AXError::attributeUnsupported;
    auto text = value.string();
    if (!text) return AXError::illegalArgument;
    r.editorUnits = utf16(*text);
    // Text typed after a value write is added to it instead of replacing it.
    r.replaceOnType = false;
    // Has to follow the store, since closing commits the units and then clears them.
    if (r.commitOnValueWrite) closeTrackRenameEditor(true);
    return AXError::success;
}

// Changes only the edit buffer, and keys typed next are added to it. With
// focusLeavesAfterValueWrite the text is committed at once, which needs the field to hold the
// focus, as commitField does nothing without one.
void SimulatedLogicPro::Impl::stageTrackNameField(const std::string& text) {
    model.ui.editBuffer = text;
    model.ui.replaceOnType = false;
    if (model.trackRename.focusLeavesAfterValueWrite) commitField();
}

void SimulatedLogicPro::Impl::confirmTrackNameField() {
    const auto& r = model.trackRename;
    std::string rest;
    // fieldTakesKey sends Return here for whichever field has the focus. A marker name is not a
    // header, so it skips both settings and is simply committed.
    const bool header = model.ui.focusedField && trackOfKey(*model.ui.focusedField, &rest) && rest == "name";
    if (header && r.ignoresReturn) return; // the field stays open with its text
    // The replacement must be in the buffer before commitField reads it.
    if (header && r.commitsInstead) model.ui.editBuffer = *r.commitsInstead;
    commitField();
}

// --- Scene member ---------------------------------------------------------------------------

std::optional<std::string> readTrackRenameScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    const std::string w = "trackRename";
    if (auto e = onlyMembers(o, w,
                             {"nameShape", "editorValueSettable", "commitOnValueWrite", "editorTakesFocus",
                              "focusLeavesAfterKeys", "focusLeavesAfterValueWrite", "ignoresReturn", "ignoresRenamesAfter", "commitsInstead", "documentURL",
                              "projectChooser", "sameTitleWindow", "editorPlacement", "oddSelection", "editorRole"}))
        return e;
    // Everything is read into a fresh state and moved into the model at the end, so an error
    // leaves the model untouched. A success also resets the rename state that was there, an open
    // editor included.
    TrackRenameState r;
    if (o.contains("nameShape")) {
        std::string shape;
        if (auto e = readAs(o, w, "nameShape", shape)) return e;
        if (shape == "textField") r.nameShape = TrackRenameState::NameShape::textField;
        else if (shape == "staticText") r.nameShape = TrackRenameState::NameShape::staticText;
        else if (shape == "zeroValueField") r.nameShape = TrackRenameState::NameShape::zeroValueField;
        else return w + ".nameShape: unknown shape \"" + shape + "\" (textField, staticText, zeroValueField)";
    }
    if (o.contains("editorValueSettable")) {
        const auto& v = o["editorValueSettable"];
        // Null stands for a settability that cannot be read, which differs from leaving the member
        // out and keeping the default.
        if (v.is_null()) r.editorValueSettable.reset();
        else if (v.is_boolean()) r.editorValueSettable = v.get<bool>();
        else return w + ".editorValueSettable: must be true, false or null";
    }
    if (auto e = readAs(o, w, "commitOnValueWrite", r.commitOnValueWrite)) return e;
    if (auto e = readAs(o, w, "editorTakesFocus", r.editorTakesFocus)) return e;
    if (auto e = readAs(o, w, "focusLeavesAfterKeys", r.focusLeavesAfterKeys)) return e;
    if (auto e = readAs(o, w, "focusLeavesAfterValueWrite", r.focusLeavesAfterValueWrite)) return e;
    if (auto e = readAs(o, w, "ignoresReturn", r.ignoresReturn)) return e;
    // The presence test keeps an absent member apart from an explicit 0, since the field is
    // optional.
    if (o.contains("ignoresRenamesAfter")) {
        int after = 0;
        if (auto e = readAs(o, w, "ignoresRenamesAfter", after)) return e;
        r.ignoresRenamesAfter = after;
    }
    if (o.contains("commitsInstead")) {
        std::string name;
        if (auto e = readAs(o, w, "commitsInstead", name)) return e;
        r.commitsInstead = name;
    }
    if (o.contains("documentURL")) {
        std::string form;
        if (auto e = readAs(o, w, "documentURL", form)) return e;
        if (form == "file") r.documentURL = TrackRenameState::DocumentURL::file;
        else if (form == "localhost") r.documentURL = TrackRenameState::DocumentURL::localhost;
        else if (form == "otherHost") r.documentURL = TrackRenameState::DocumentURL::otherHost;
        else if (form == "otherScheme") r.documentURL = TrackRenameState::DocumentURL::otherScheme;
        else return w + ".documentURL: unknown form \"" + form + "\" (file, localhost, otherHost, otherScheme)";
    }
    if (auto e = readAs(o, w, "projectChooser", r.projectChooser)) return e;
    if (auto e = readAs(o, w, "sameTitleWindow", r.sameTitleWindow)) return e;
    if (o.contains("editorPlacement")) {
        std::string place;
        if (auto e = readAs(o, w, "editorPlacement", place)) return e;
        if (place == "mainWindow") r.editorPlacement = TrackRenameState::EditorPlacement::mainWindow;
        else if (place == "railUnlisted") r.editorPlacement = TrackRenameState::EditorPlacement::railUnlisted;
        else if (place == "railTwice") r.editorPlacement = TrackRenameState::EditorPlacement::railTwice;
        else return w + ".editorPlacement: unknown placement \"" + place + "\" (mainWindow, railUnlisted, railTwice)";
    }
    if (auto e = readAs(o, w, "editorRole", r.editorRole)) return e;
    // The role is used as it stands for the editor's node.
    if (r.editorRole.empty()) return w + ".editorRole: must not be empty";
    if (o.contains("oddSelection")) {
        const auto& odd = o["oddSelection"];
        const std::string ow = w + ".oddSelection";
        if (auto e = onlyMembers(odd, ow, {"track", "reads"})) return e;
        TrackRenameState::OddSelection sel;
        // Without "reads" the row reports 0.5; "text" makes it report the string "1".
        std::string reads = "half";
        if (!odd.contains("track")) return ow + ".track: is required";
        if (auto e = readAs(odd, ow, "track", sel.track)) return e;
        if (odd.contains("reads"))
            if (auto e = readAs(odd, ow, "reads", reads)) return e;
        if (reads != "half" && reads != "text") return ow + ".reads: must be \"half\" or \"text\"";
        sel.text = reads == "text";
        r.oddSelection = sel;
    }
    m.trackRename = std::move(r);
    return std::nullopt;
}

// Writes the settings that differ from their defaults, in the words the reader accepts. What
// belongs to a running edit, such as the open editor, its units and the key count, is not dumped.
std::optional<nlohmann::ordered_json> dumpTrackRenameScene(const Model& m) {
    const auto& r = m.trackRename;
    const TrackRenameState d;
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    if (r.nameShape != d.nameShape) o["nameShape"] = shapeName(r.nameShape);
    if (r.editorValueSettable != d.editorValueSettable)
        o["editorValueSettable"] = r.editorValueSettable ? nlohmann::ordered_json(*r.editorValueSettable) : nullptr;
    // From here several members are tested by their own value, not against d, so the conditions
    // rely on the defaults being off, zero or unset, and on for editorTakesFocus. A changed
    // default must be followed here.
    if (r.commitOnValueWrite) o["commitOnValueWrite"] = true;
    if (!r.editorTakesFocus) o["editorTakesFocus"] = false;
    if (r.focusLeavesAfterKeys) o["focusLeavesAfterKeys"] = r.focusLeavesAfterKeys;
    if (r.focusLeavesAfterValueWrite) o["focusLeavesAfterValueWrite"] = true;
    if (r.ignoresReturn) o["ignoresReturn"] = true;
    if (r.ignoresRenamesAfter) o["ignoresRenamesAfter"] = *r.ignoresRenamesAfter;
    if (r.commitsInstead) o["commitsInstead"] = *r.commitsInstead;
    if (r.documentURL != d.documentURL) o["documentURL"] = documentName(r.documentURL);
    if (r.projectChooser) o["projectChooser"] = true;
    if (r.sameTitleWindow) o["sameTitleWindow"] = true;
    // mainWindow is left out as the default placement.
    if (r.editorPlacement == TrackRenameState::EditorPlacement::railUnlisted) o["editorPlacement"] = "railUnlisted";
    if (r.editorPlacement == TrackRenameState::EditorPlacement::railTwice) o["editorPlacement"] = "railTwice";
    if (r.editorRole != d.editorRole) o["editorRole"] = r.editorRole;
    // "reads" is written even when it is "half", which the reader would assume anyway.
    if (r.oddSelection)
        o["oddSelection"] = {{"track", r.oddSelection->track}, {"reads", r.oddSelection->text ? "text" : "half"}};
    if (o.empty()) return std::nullopt;
    return o;
}

} // namespace corvane::simlogic
