/*
 * Answers two kinds of script, told apart by an error name that each carries in its text, and
 * takes their quoted strings out with one shared literal pattern. The checks run in a fixed order,
 * application id, then permission, then labels, and the first that fails decides the error. The
 * menu path launches and activates Logic Pro before it looks at labels; the rename path hands the
 * window name and the typed text to the marker editor.
 */
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <regex>

// The marker scripts: Navigate > Open Marker List or Create Marker clicked through System Events
// (with the arrange window raised first for Create Marker), and the rename fallback that types into
// the Marker List's focused editor. Each answers the script's own error texts as osascript reports
// an uncaught error.

namespace corvane::simlogic {

namespace {

platform::ScriptOutcome scriptResult(const std::string& value) {
    platform::ScriptOutcome o;
    o.standardOutput = value + "\n";
    return o;
}

// The code ends the line in parentheses, as in "0:0: execution error: MARKER_GROUP_NOT_FOUND
// (-2700)".
platform::ScriptOutcome scriptError(const std::string& message, int code = -2700) {
    platform::ScriptOutcome o;
    o.exitStatus = 1;
    o.standardError = "0:0: execution error: " + message + " (" + std::to_string(code) + ")\n";
    return o;
}

std::string unescapeLiteral(const std::string& literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
        out += literal[i];
    }
    return out;
}

// The reverse of unescapeLiteral: it escapes quotes and backslashes so that a label can be
// searched for exactly as the script writes it.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A backslash is consumed together with the character after it, so an escaped quote does not end
// the literal. The text is captured with its escapes still in place.
const std::string kLiteral = R"re("((?:[^"\\]|\\.)*)")re";

} // namespace

std::optional<platform::ScriptOutcome> SimulatedOsascript::interpretMarkerScripts(const std::string& script,
                                                                                   bool systemEventsDenied) {
    const bool navigate = script.find("NAVIGATE_MENU_ITEM_NOT_FOUND") != std::string::npos;
    const bool rename = script.find("MARKER_GROUP_NOT_FOUND") != std::string::npos;
    if (!navigate && !rename) return std::nullopt;
    auto logic = desktop_->logic();
    const std::string bundle = logic->options().bundleIdentifier;
    std::smatch target;
    // Only the first application id is compared, and a script that names none passes.
    if (std::regex_search(script, target, std::regex("tell application id " + kLiteral)) &&
        unescapeLiteral(target[1].str()) != bundle) {
        platform::ScriptOutcome o;
        o.exitStatus = 1;
        o.standardError = "0:0: syntax error: Can\u2019t get application id. (-2741)\n";
        return o;
    }
    if (systemEventsDenied) return scriptError("Not authorized to send Apple events to System Events.", -1743);
    // The script offers each interface label in every language; the one shown must be among them.
    auto offers = [&](std::string_view english) {
        // The search includes the quotes, so "Edit" is not found inside "Editor".
        return script.find(quoted(logic->interfaceLabel(english))) != std::string::npos;
    };

    if (navigate) {
        if (!logic->running()) desktop_->launchApplication(bundle);
        desktop_->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);
        if (script.find("ARRANGE_WINDOW_NOT_FOUND") != std::string::npos) {
            if (!logic->frontDocument() || !offers("Tracks")) return scriptError("ARRANGE_WINDOW_NOT_FOUND");
            logic->mutate([](Model& m) { m.markerListUI.main = false; }); // AXMain of the arrange window
        }
        if (!offers("Navigate")) return scriptError("NAVIGATE_MENU_BAR_NOT_FOUND");
        // Create Marker is tried first, so a script that lists both labels counts as a Create
        // Marker script.
        const char* item = offers("Create Marker") ? "Create Marker" : offers("Open Marker List") ? "Open Marker List" : nullptr;
        if (!item) return scriptError("NAVIGATE_MENU_ITEM_NOT_FOUND");
        if (!logic->chooseMenuItem("Navigate", item)) return scriptError("menu item disabled");
        return scriptResult("clicked");
    }

    std::smatch window;
    if (!std::regex_search(script, window, std::regex("set markerWindow to first window whose name is " + kLiteral)))
        return scriptError("Can\u2019t get window.", -1728);
    if (!offers("marker")) return scriptError("MARKER_GROUP_NOT_FOUND");
    if (!offers("Edit")) return scriptError("MARKER_EDIT_BUTTON_NOT_FOUND");
    std::smatch typed;
    // The literal must end its line. A shortcut such as keystroke "a" using {command down} is
    // therefore passed over, and the first bare keystroke supplies the name.
    if (!std::regex_search(script, typed, std::regex("\\n\\s*keystroke " + kLiteral + "[ \\t]*\\n")))
        return scriptError("Expected the name\u2019s keystrokes.", -2741);
    if (auto error = logic->typeIntoMarkerEditor(unescapeLiteral(window[1].str()), unescapeLiteral(typed[1].str())))
        return scriptError(*error);
    return scriptResult("renamed");
}

} // namespace corvane::simlogic
