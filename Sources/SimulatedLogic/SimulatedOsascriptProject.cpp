/*
 * Matches a script against three forms in turn: a whole-text lookup for the plain keystrokes, a
 * full regex for the Escape script, and a prefix plus a result text for the bounce script. Each
 * form checks the Automation permission before it touches the desktop. Escape and bounce bring
 * Logic Pro to the front first, while the plain keystrokes are delivered to whatever is frontmost
 * as it stands. A script that fits none gives nullopt.
 */
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <regex>

// The System Events scripts of the project panels, recognised line for line: the Go to Folder
// keystrokes (Command-Shift-G and "/"), Return, the Escape that dismisses a Save panel, and the
// File > Bounce script with its label lists. Keystrokes reach Logic Pro only while it is frontmost.

namespace corvane::simlogic {

using platform::ScriptOutcome;

namespace {

ScriptOutcome projectAnswer(const std::string& text) {
    ScriptOutcome o;
    o.standardOutput = text + "\n";
    return o;
}

ScriptOutcome denied() {
    ScriptOutcome o;
    o.exitStatus = 1;
    o.standardError = "0:0: execution error: Not authorized to send Apple events to System Events. (-1743)\n";
    return o;
}

std::string projectUnescape(const std::string& literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
        out += literal[i];
    }
    return out;
}

const std::string kQuotedScriptString = R"re("((?:[^"\\]|\\.)*)")re";

// The text between the braces, such as "Bounce", "Say \"hi\"", gives the two items Bounce and Say
// "hi". Empty braces give an empty list.
std::vector<std::string> projectListItems(const std::string& inside) {
    std::vector<std::string> items;
    const std::regex item(kQuotedScriptString);
    for (auto it = std::sregex_iterator(inside.begin(), inside.end(), item); it != std::sregex_iterator(); ++it)
        items.push_back(projectUnescape((*it)[1].str()));
    return items;
}

// The pattern's first group must be the inside of the braces. Its dot does not match a line feed,
// so a list has to stand on one line, and each match adds one list in script order.
std::vector<std::vector<std::string>> listsAfter(const std::string& script, const std::string& pattern) {
    std::vector<std::vector<std::string>> lists;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(script.begin(), script.end(), re); it != std::sregex_iterator(); ++it)
        lists.push_back(projectListItems((*it)[1].str()));
    return lists;
}

// These two strings wrap the keystroke line, and the lookup compares whole scripts, so one extra
// space or line feed makes a script unrecognised.
const std::string kOpen = "tell application \"System Events\"\n";
const std::string kSent = "\nend tell\nreturn \"sent\"";

} // namespace

std::optional<ScriptOutcome> SimulatedOsascript::interpretProject(const std::string& script, bool systemEventsDenied) {
    auto logic = desktop_->logic();
    const std::map<std::string, std::string> keystrokes{
        {kOpen + "keystroke \"g\" using {command down, shift down}" + kSent, "command_shift_g"},
        {kOpen + "keystroke \"/\"" + kSent, "slash"},
        {kOpen + "key code 36" + kSent, "return"},
    };
    if (auto it = keystrokes.find(script); it != keystrokes.end()) {
        if (systemEventsDenied) return denied();
        logic->systemEventsKeystroke(it->second);
        return projectAnswer("sent");
    }

    std::smatch m;
    static const std::regex escape("^tell application \"System Events\"\ntell process " + kQuotedScriptString +
                                   "\nset frontmost to true\nend tell\ndelay 0\\.2\nkey code 53\nend tell\n"
                                   "return \"escaped\"$");
    if (std::regex_match(script, m, escape)) {
        if (systemEventsDenied) return denied();
        // The process name is checked before anything is sent, so a script for another process
        // leaves the frontmost application as it was.
        if (projectUnescape(m[1].str()) != logic->options().processName) {
            ScriptOutcome o;
            o.exitStatus = 1;
            o.standardError = "0:0: execution error: System Events got an error: Can\u2019t get process \"" +
                              projectUnescape(m[1].str()) + "\". (-1728)\n";
            return o;
        }
        // This must come before the keystroke, which reaches Logic Pro only while it is frontmost.
        desktop_->setFrontmost(logic->pid());
        logic->systemEventsKeystroke("escape");
        return projectAnswer("escaped");
    }

    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (script.find("return \"BOUNCE_DIALOG_OPENED\"") != std::string::npos &&
        script.rfind("tell application \"System Events\"\ntell process ", 0) == 0) {
        if (systemEventsDenied) return denied();
        auto candidates = listsAfter(script, "repeat with candidate in \\{(.*)\\}");
        auto targets = listsAfter(script, "repeat with targetName in \\{(.*)\\}");
        if (candidates.size() != 3 || targets.size() != 1) {
            ScriptOutcome o;
            o.exitStatus = 1;
            o.standardError = "0:0: syntax error: Expected the bounce script's label lists. (-2741)\n";
            return o;
        }
        // The fields are filled by position and the lists share one type, so a swapped order would
        // still compile. The third candidate list goes after the target list, and the last field
        // tells whether the script counts its windows first.
        BounceScriptRequest request{candidates[0], candidates[1], targets[0], candidates[2],
                                    script.find("\nset windowCountBefore to count of windows\n") != std::string::npos};
        desktop_->setFrontmost(logic->pid());
        return projectAnswer(logic->runBounceScript(request));
    }
    return std::nullopt;
}

} // namespace corvane::simlogic
