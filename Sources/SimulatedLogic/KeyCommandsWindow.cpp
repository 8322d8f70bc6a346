/*
 * Draws the window from model.keyCommands and turns actions, attribute writes and keystrokes into
 * changes of that state. Rendering only reads the state. The action and write handlers match the
 * same "keycommands/..." strings that rendering gives its nodes, so both sides must change
 * together. A learnt chord is stored on its command, where assignedKeyCommand looks it up before
 * the default keys get their turn.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <cctype>

// The Key Commands window (Option-K): its search field, the filtered list of commands with their
// chords, "Learn by Key Label", and the sheet Logic shows when a learnt chord already belongs to
// another command. A chord assigned here is then a key command of the application.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Chords are masked with this both when learnt and when looked up, so other flag bits in an event
// cannot keep a chord from matching.
constexpr std::uint64_t kModifierMask =
    platform::eventflags::command | platform::eventflags::option | platform::eventflags::control |
    platform::eventflags::shift;

// The cast to unsigned char matters: the bytes of UTF-8 text can be negative as plain char, and
// std::tolower is undefined for such values.
std::string lowerASCII(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The modifier order is fixed, whatever order the keys were pressed in: Option and Command with
// key 40 read "⌥⌘key 40".
std::string chordLabel(const std::pair<std::uint16_t, std::uint64_t>& chord) {
    namespace ef = platform::eventflags;
    std::string out;
    if (chord.second & ef::control) out += "⌃";
    if (chord.second & ef::option) out += "⌥";
    if (chord.second & ef::shift) out += "⇧";
    if (chord.second & ef::command) out += "⌘";
    return out + "key " + std::to_string(chord.first);
}

// The rows the list shows for the search text: the commands whose shown name contains it.
std::vector<std::size_t> shownKeyCommands(const KeyCommandsState& kc, const std::function<std::string(std::string_view)>& L) {
    // Holds positions in kc.commands, not positions in the filtered list, so a row keeps its
    // identity while the search text changes.
    std::vector<std::size_t> shown;
    // An empty needle is found in every name, so an empty search field lists all commands.
    const std::string needle = lowerASCII(kc.search);
    for (std::size_t i = 0; i < kc.commands.size(); ++i)
        if (lowerASCII(L(kc.commands[i].name)).find(needle) != std::string::npos) shown.push_back(i);
    return shown;
}

} // namespace

// Adds nothing while the window is closed. Otherwise it links the window under "app" and also
// appends its key to windows, which the caller passes in.
void renderKeyCommandsWindow(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    const auto& kc = m.keyCommands;
    if (!kc.open) return;
    const std::string key = "keycommands";
    NodeSpec& w = b.add(key, "AXWindow", rect(240, 100, 960, 640));
    // Logic adds the preset's name (and an edited marker) after the window's own title.
    w.attributes["AXTitle"] = AXValue(b.L("Key Command Assignments") + " – U.S. – Edited");
    w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    // Elements refer to each other by key, so the close button can be named here before its node
    // is added.
    w.elementRefs["AXCloseButton"] = key + "/close";
    w.actions = {"AXRaise"};
    b.child("app", key);
    windows.push_back(key);
    NodeSpec& close = b.add(key + "/close", "AXButton", rect(248, 106, 14, 14));
    close.attributes["AXSubrole"] = AXValue("AXCloseButton");
    close.actions = {"AXPress"};
    b.child(key, key + "/close");

    NodeSpec& search = b.add(key + "/search", "AXTextField", rect(900, 130, 280, 22));
    search.attributes["AXSubrole"] = AXValue("AXSearchField");
    search.attributes["AXValue"] = AXValue(kc.search);
    search.attributes["AXFocused"] = AXValue(kc.searchFocused);
    search.settable = {"AXValue", "AXFocused"};
    b.child(key, key + "/search");

    NodeSpec& learn = b.add(key + "/learn", "AXCheckBox", rect(260, 600, 200, 20));
    learn.attributes["AXTitle"] = AXValue(b.L("Learn by Key Label"));
    learn.attributes["AXValue"] = AXValue(kc.learn ? 1 : 0);
    learn.actions = {"AXPress"};
    b.child(key, key + "/learn");

    b.add(key + "/scroll", "AXScrollArea", rect(260, 160, 620, 420));
    b.child(key, key + "/scroll");
    b.add(key + "/list", "AXOutline", rect(260, 160, 620, 420));
    b.child(key + "/scroll", key + "/list");
    std::vector<std::string> rows;
    double y = 160;
    for (std::size_t i : shownKeyCommands(kc, [&](std::string_view s) { return b.L(s); })) {
        const auto& command = kc.commands[i];
        // The row key carries the index in kc.commands. If the search hides commands 0 and 1, the
        // first row shown is still "keycommands/row/2", and keyCommandsWrite parses that 2 back.
        const std::string rk = key + "/row/" + std::to_string(i);
        NodeSpec& row = b.add(rk, "AXRow", rect(260, y, 620, 18));
        row.attributes["AXSelected"] = AXValue(kc.selected == i);
        row.settable = {"AXSelected"};
        b.child(key + "/list", rk);
        rows.push_back(rk);
        b.add(rk + "/name", "AXCell", rect(260, y, 400, 18));
        b.child(rk, rk + "/name");
        NodeSpec& name = b.add(rk + "/name/text", "AXStaticText", rect(260, y, 400, 18));
        name.attributes["AXValue"] = AXValue(b.L(command.name));
        b.child(rk + "/name", rk + "/name/text");
        b.add(rk + "/key", "AXCell", rect(660, y, 220, 18));
        b.child(rk, rk + "/key");
        NodeSpec& chord = b.add(rk + "/key/text", "AXStaticText", rect(660, y, 220, 18));
        chord.attributes["AXValue"] = AXValue(command.chord ? chordLabel(*command.chord) : std::string());
        b.child(rk + "/key", rk + "/key/text");
        // Only shown rows move y on, so a filtered list has no gaps: 160, 178, 196. Rows past the
        // scroll area's bottom at 580 are still added, with frames below it.
        y += 18;
    }
    // Rows are the outline's children and are also listed in AXRows. The list is set after the
    // loop, once it is complete.
    b.node(key + "/list").elementListRefs["AXRows"] = rows;

    if (kc.conflict) {
        const std::string sk = key + "/conflict";
        NodeSpec& sheet = b.add(sk, "AXSheet", rect(400, 120, 480, 160));
        sheet.attributes["AXTitle"] = AXValue();
        b.child(key, sk);
        b.node(key).elementListRefs["AXSheets"] = {sk};
        NodeSpec& message = b.add(sk + "/message", "AXStaticText", rect(420, 140, 440, 60));
        message.attributes["AXValue"] =
            AXValue("This key is already assigned to \"" + b.L(kc.commands[kc.conflict->owner].name) + "\".");
        b.child(sk, sk + "/message");
        for (const char* title : {"Cancel", "Replace"}) {
            // The node key uses the untranslated title, so keyCommandsAction recognises the button
            // in any interface language. Only AXTitle is localised.
            NodeSpec& bt = b.add(sk + "/" + title, "AXButton", rect(title[0] == 'C' ? 660 : 760, 240, 90, 24));
            bt.attributes["AXTitle"] = AXValue(b.L(title));
            bt.actions = {"AXPress"};
            b.child(sk, sk + "/" + title);
        }
    } else {
        // Without a conflict the attribute is present with an empty list, not left out.
        b.node(key).elementListRefs["AXSheets"] = {};
    }
}

// Opening starts with no search text, focus, selection or conflict, but keeps the Learn setting
// and the assigned chords. When the window is already open, nothing is reset.
void SimulatedLogicPro::Impl::openKeyCommandsWindow() {
    auto& kc = model.keyCommands;
    if (kc.open) return;
    kc.open = true;
    kc.search.clear();
    kc.searchFocused = false;
    kc.selected.reset();
    kc.conflict.reset();
}

// Returns nullopt for keys outside this window, which leaves them to the caller. For keys inside
// it, an action that matches no branch changes nothing and still reports success.
std::optional<AXError> SimulatedLogicPro::Impl::keyCommandsAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, "keycommands/")) return std::nullopt;
    auto& kc = model.keyCommands;
    if (key == "keycommands/close") {
        if (kc.conflict) return AXError::cannotComplete; // the sheet holds the window
        kc.open = false;
        kc.searchFocused = false;
    } else if (key == "keycommands/learn" && action == "AXPress") {
        toggle(kc.learn);
    } else if (key == "keycommands/conflict/Replace" && kc.conflict) {
        // The chord is taken from every command that holds it before the selected one receives it;
        // in the other order the new assignment would be cleared too. The conflict is reset last
        // because its chord is read until then.
        for (auto& c : kc.commands)
            if (c.chord == kc.conflict->chord) c.chord.reset();
        if (kc.selected) kc.commands[*kc.selected].chord = kc.conflict->chord;
        kc.conflict.reset();
    } else if (key == "keycommands/conflict/Cancel") {
        kc.conflict.reset();
    }
    return AXError::success;
}

// Claims keys the same way as keyCommandsAction, but a write that matches no case is answered with
// illegalArgument, not success.
std::optional<AXError> SimulatedLogicPro::Impl::keyCommandsWrite(const std::string& key, const std::string& attribute,
                                                                 const AXValue& value) {
    if (!startsWith(key, "keycommands/")) return std::nullopt;
    auto& kc = model.keyCommands;
    if (key == "keycommands/search" && attribute == "AXValue") {
        auto text = value.string();
        if (!text) return AXError::illegalArgument;
        // The selection is left alone, so a command that the new search text hides stays selected
        // and can still learn a chord.
        kc.search = *text;
        return AXError::success;
    }
    if (key == "keycommands/search" && attribute == "AXFocused") {
        auto on = value.boolean();
        if (!on) return AXError::illegalArgument;
        kc.searchFocused = *on;
        return AXError::success;
    }
    const std::string prefix = "keycommands/row/";
    if (startsWith(key, prefix) && attribute == "AXSelected") {
        auto on = value.boolean();
        // "keycommands/row/12" gives 12. The range check that follows keeps kc.selected a valid
        // index, which Replace and chord learning rely on without checking again.
        const std::size_t index = std::strtoull(key.c_str() + prefix.size(), nullptr, 10);
        if (!on || index >= kc.commands.size()) return AXError::illegalArgument;
        // At most one command is selected. Selecting a row replaces the earlier choice, and
        // clearing a row that is not selected changes nothing.
        if (*on) kc.selected = index;
        else if (kc.selected == index) kc.selected.reset();
        return AXError::success;
    }
    return AXError::illegalArgument;
}

// While the window is open: its sheet takes every key (Escape cancels); with Learn on and a command
// selected, a chord with a modifier is learnt for it (or raises the conflict sheet); otherwise the
// focused search field takes what is typed. Other keys fall through to the key commands.
bool SimulatedLogicPro::Impl::keyCommandsTakesKey(const platform::KeyboardEvent& k) {
    auto& kc = model.keyCommands;
    if (!kc.open) return false;
    if (kc.conflict) {
        if (k.virtualKey == platform::keycode::escape) kc.conflict.reset();
        return true;
    }
    const std::uint64_t mods = k.flags & kModifierMask;
    // A bare key is never learnt, which agrees with assignedKeyCommand ignoring chords without a
    // modifier.
    if (kc.learn && kc.selected && mods != 0) {
        const std::pair<std::uint16_t, std::uint64_t> chord{k.virtualKey, mods};
        // The selected command is left out of the check, so pressing its own chord again just
        // stores it once more. On a conflict no chord changes until Replace is pressed.
        for (std::size_t i = 0; i < kc.commands.size(); ++i) {
            if (i != *kc.selected && kc.commands[i].chord == chord) {
                kc.conflict = KeyCommandsState::Conflict{i, chord};
                return true;
            }
        }
        kc.commands[*kc.selected].chord = chord;
        return true;
    }
    if (!kc.searchFocused) return false;
    // Escape and Delete are matched whatever the modifiers, so Command-Delete in the focused field
    // shortens the search text and does not reach the key commands.
    if (k.virtualKey == platform::keycode::escape) {
        kc.searchFocused = false;
    } else if (k.virtualKey == platform::keycode::deleteKey) {
        while (!kc.search.empty() && (static_cast<unsigned char>(kc.search.back()) & 0xC0) == 0x80) kc.search.pop_back();
        // The loop above drops UTF-8 continuation bytes and this drops the lead byte, so one
        // Delete removes a whole code point. For "é" (C3 A9) the loop takes A9 and this line takes
        // C3.
        if (!kc.search.empty()) kc.search.pop_back();
    } else if (!k.unicodeText.empty() && (mods & (platform::eventflags::command | platform::eventflags::control)) == 0) {
        kc.search += utf8(k.unicodeText);
    } else {
        // Command and Control chords and keys without text are left to the key commands, even
        // while the field has focus.
        return false;
    }
    return true;
}

// A chord assigned in the window runs its command.
bool SimulatedLogicPro::Impl::assignedKeyCommand(std::uint16_t key, std::uint64_t flags) {
    const std::pair<std::uint16_t, std::uint64_t> chord{key, flags & kModifierMask};
    if (chord.second == 0) return false; // the bare keys are the defaults of KeyCommands.cpp
    for (const auto& c : model.keyCommands.commands) {
        // A command without a chord never equals one, so unassigned commands are passed over.
        if (c.chord != chord) continue;
        if (c.name == "Toggle Track Record Enable") {
            // Each selected track flips its own state, so a mixed selection stays mixed.
            for (auto& t : model.tracks)
                if (t.selected) t.arm = !t.arm;
        } else if (c.name == "Toggle Track Mute") {
            for (auto& t : model.tracks)
                if (t.selected) t.mute = !t.mute;
        } else if (c.name == "Toggle Track Solo") {
            for (auto& t : model.tracks)
                if (t.selected) t.solo = !t.solo;
        } else {
            // A chord learnt for any other command does nothing here, and returning false lets
            // keyCommand go on to its default for that key.
            return false;
        }
        return true;
    }
    return false;
}

} // namespace corvane::simlogic
