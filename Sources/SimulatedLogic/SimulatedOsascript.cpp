/*
 * Plays the part of osascript by recognising known AppleScript forms through text search and
 * regular expressions, then acting on the simulated desktop and its Logic instead of executing the
 * script. A run finds the script text, records it, takes the configured latency and injected
 * faults, and then offers the text to one interpreter after another until one answers. The answer
 * is a ScriptOutcome that copies osascript's habits: output ending in a newline, or exit status 1
 * with an error line. Setters and runs share one State behind a mutex, which is released before
 * any sleeping or interpreting starts.
 */
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include "Platform/TestRecord.hpp"

#include <locale>
#include <regex>
#include <utility>

namespace corvane::simlogic {

using platform::ScriptOutcome;

// The mutex guards each of the other fields. latency, sleeper and systemEventsDenied stay in force
// until set again, while nextFailure, stopPartWay and goToPositionStop are one-shot: a run takes
// the value and resets it in the same locked step.
struct SimulatedOsascript::State {
    mutable std::mutex mutex;
    std::chrono::milliseconds latency{0};
    Sleeper sleeper;
    std::optional<ScriptOutcome> nextFailure;
    bool stopPartWay = false;
    bool systemEventsDenied = false;
    platform::TestRecord<std::string> scripts{"scripts run", 10000, false};
    // Waits for a script that carries the cleanup-site marker; runs of other scripts leave it
    // armed.
    std::string goToPositionStop;
};

namespace {

// The script patterns are regular expressions, which read each character through the global locale's
// ctype facet; the facet caches a character the first time it is narrowed, so two calls compiling their
// first patterns at once would both write that cache. Filling it once, as the interpreter is built,
// leaves them only reads.
void osascriptFillNarrowCache() {
    // A default-constructed locale is a copy of the global one at this moment, so this fills the
    // facet the patterns read. Installing a global locale with a different ctype facet later would
    // leave that facet unfilled.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    // The counter is an int because an 8-bit char cannot reach 256 and the loop would never end.
    for (int c = 0; c < 256; ++c)
        (void)ctype.narrow(static_cast<char>(c), '\0');
}

} // namespace

SimulatedOsascript::SimulatedOsascript(std::shared_ptr<SimulatedDesktop> desktop)
    : state_(std::make_unique<State>()), desktop_(std::move(desktop)) {
    // A function-local static is initialised once per process, and a second thread constructing an
    // instance meanwhile waits for it to finish. The comma expression exists only to give the void
    // call a value to store.
    static const bool narrowCacheFilled = (osascriptFillNarrowCache(), true);
    (void)narrowCacheFilled;
}

// Defined here, where State is a complete type, because destroying a unique_ptr to it needs the
// full definition.
SimulatedOsascript::~SimulatedOsascript() = default;

namespace {

// An absent value and an empty one differ: nullopt leaves standard output untouched, as for a
// statement without a result, while an empty string prints a lone newline.
ScriptOutcome result(std::optional<std::string> value) {
    ScriptOutcome o;
    if (value) o.standardOutput = *value + "\n";
    return o;
}

// The code ends the line in parentheses, so a message "X" with code -1743 gives "0:0: execution
// error: X (-1743)".
ScriptOutcome executionError(const std::string& message, int code) {
    ScriptOutcome o;
    o.exitStatus = 1;
    o.standardError = "0:0: execution error: " + message + " (" + std::to_string(code) + ")\n";
    return o;
}

ScriptOutcome syntaxError(const std::string& message) {
    ScriptOutcome o;
    o.exitStatus = 1;
    o.standardError = "0:0: syntax error: " + message + " (-2741)\n";
    return o;
}

// An AppleScript string literal's text (backslash escapes of quote and backslash undone).
std::string unescape(const std::string& literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // A backslash in the last position has nothing to escape, so it falls through to the other
        // branch and is copied as it stands.
        if (literal[i] == '\\' && i + 1 < literal.size()) {
            char n = literal[++i];
            // Besides quote and backslash, \n, \t and \r become their control characters; any
            // other escaped character stands for itself.
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            out += literal[i];
        }
    }
    return out;
}

// Matches one quoted literal, with its raw inside as the single capture group. A backslash is
// consumed together with the character after it, so an escaped quote does not end the literal:
// "a\"b" is one match. Patterns built from this must not open another group before it, since the
// callers read group 1.
const std::string kString = R"re("((?:[^"\\]|\\.)*)")re";

// Takes the first match anywhere in the text. An empty literal yields an empty string, which is
// different from nullopt for no match.
std::optional<std::string> capture(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
    return unescape(m[1].str());
}

// The quoted items of an AppleScript list's inside ("a", "b").
std::vector<std::string> listItems(const std::string& inside) {
    std::vector<std::string> items;
    // The regex needs a name because sregex_iterator keeps a pointer to it, so a temporary would
    // dangle. Separators between literals are simply skipped, while a comma inside quotes stays in
    // its item.
    const std::regex item(kString);
    for (auto it = std::sregex_iterator(inside.begin(), inside.end(), item); it != std::sregex_iterator(); ++it)
        items.push_back(unescape((*it)[1].str()));
    return items;
}

// The items of the list in the first line matching `pattern` (its first group is the list's inside).
std::vector<std::string> listAfter(const std::string& script, const std::string& pattern, std::size_t occurrence = 0) {
    // The dot does not match a newline, so the greedy group stays within one line and each
    // matching line counts as one occurrence, numbered from zero. Asking for an occurrence beyond
    // the last gives an empty list.
    const std::regex re(pattern);
    std::size_t n = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), re); it != std::sregex_iterator(); ++it, ++n)
        if (n == occurrence) return listItems((*it)[1].str());
    return {};
}

// What the MIDI import script carries: the path it sets into the go-to-folder field, the menu
// labels it looks up and the label lists it compares.
std::optional<MIDIImportScriptRequest> midiImportRequest(const std::string& script) {
    MIDIImportScriptRequest r;
    // The path is the one required part; without it the script is not accepted as an import. A
    // label list that is not found is left empty.
    auto path = capture(script, "set value of text field 1 of sheet 1 of window 1 to " + kString);
    if (!path) return std::nullopt;
    r.path = *path;
    // Three loops share this wording, so only their order in the script tells them apart: File
    // menu, then Import item, then MIDI file item. Reordering them in the script would swap the
    // lists.
    const std::string lookup = "repeat with candidate in \\{(.*)\\}";
    r.fileMenuLabels = listAfter(script, lookup, 0);
    r.importItemLabels = listAfter(script, lookup, 1);
    r.midiFileItemLabels = listAfter(script, lookup, 2);
    r.panelTitles = listAfter(script, "if \\{(.*)\\} contains \\(name of candidateWindow\\)");
    r.importButtonNames = listAfter(script, "if \\{(.*)\\} contains \\(name of candidateButton\\)");
    r.tempoPhrases = listAfter(script, "repeat with phrase in \\{(.*)\\}");
    r.declineNames = listAfter(script, "if \\{(.*)\\} contains \\(name of candidateNoButton\\)");
    const std::regex stale("exists \\(first window whose name is " + kString + "\\)");
    auto firstStale = script.find("exists (first window whose name is");
    if (firstStale != std::string::npos) {
        // Only the first line with this test is read, from the test onwards, and it may name
        // several windows. When no newline follows, the huge count from npos is cut by substr to
        // the rest of the script.
        const std::string line = script.substr(firstStale, script.find('\n', firstStale) - firstStale);
        for (auto it = std::sregex_iterator(line.begin(), line.end(), stale); it != std::sregex_iterator(); ++it)
            r.stalePanelTitles.push_back(unescape((*it)[1].str()));
    }
    return r;
}

// A text as an AppleScript string literal carries it (quote and backslash escaped).
std::string escapeForScript(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Reverses unescape for these two characters, so a label say "hi" becomes say \"hi\" and
        // can be searched for in the script's source text.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string stripTrailingSlash(std::string s) {
    // Removes one slash at most: "/a/b/" becomes "/a/b", and "/" becomes empty.
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

// Outcomes are decided in a fixed order: a latency beyond the deadline, then an injected failure,
// then a missing script, and only then interpretation. The first three return without changing the
// desktop.
platform::ScriptOutcome SimulatedOsascript::run(std::span<const std::string> arguments,
                                                 const std::optional<std::string>& standardInput,
                                                 std::optional<std::chrono::milliseconds> deadline) {
    std::optional<std::string> script = platform::scriptFromOsascriptArguments(arguments);
    if (!script && arguments.empty() && standardInput) script = *standardInput; // osascript reads stdin
    if (!script && arguments.size() == 1 && arguments[0] == "-" && standardInput) script = *standardInput;

    std::chrono::milliseconds latency;
    Sleeper sleeper;
    std::optional<ScriptOutcome> failure;
    bool partWay;
    bool denied;
    {
        // Everything needed is copied out under the lock, so the setters stay usable while this
        // call sleeps. The script is recorded before any fault applies, so calls that fail or time
        // out are appended too, with an empty text when there is no script.
        std::lock_guard lock(state_->mutex);
        state_->scripts.append(script.value_or(""));
        latency = state_->latency;
        sleeper = state_->sleeper;
        // Both one-shot faults are taken here, so a call that then times out on latency uses them
        // up as well.
        failure = std::exchange(state_->nextFailure, std::nullopt);
        partWay = std::exchange(state_->stopPartWay, false);
        denied = state_->systemEventsDenied;
    }
    auto timedOut = [] {
        ScriptOutcome o;
        o.timedOut = true;
        o.exitStatus = -1;
        return o;
    };
    // With a latency of 800 ms and a deadline of 500 ms, the sleeper gets 500 and the script has
    // no effect. Equal values do not time out.
    if (deadline && latency > *deadline) {
        if (sleeper) sleeper(*deadline);
        return timedOut();
    }
    if (sleeper && latency.count() > 0) sleeper(latency);
    if (failure) return *failure;
    if (!script) {
        ScriptOutcome o;
        o.exitStatus = 1;
        o.standardError = arguments.empty() ? "osascript: no script given\n"
                                            : "osascript: " + arguments.front() + ": No such file or directory\n";
        return o;
    }
    std::string goToPositionStop;
    {
        std::lock_guard lock(state_->mutex);
        // The stop is taken after the latency and failure checks, so a run that ended there leaves
        // it armed for the next matching script.
        if (script->find("-- POST_LEAF_CLEANUP_SITE: ") != std::string::npos)
            goToPositionStop = std::exchange(state_->goToPositionStop, std::string());
    }
    // An interpreter that does not recognise the script returns an empty answer, which passes it
    // on to the next. For a part-way stop the interpreter still runs first, so its effects remain
    // and only the answer is replaced by a timeout.
    if (auto goTo = interpretGoToPosition(*script, goToPositionStop)) return partWay ? timedOut() : *goTo;
    if (auto markers = interpretMarkerScripts(*script, denied)) return partWay ? timedOut() : *markers;
    if (auto project = interpretProject(*script, denied)) return partWay ? timedOut() : *project;
    ScriptOutcome outcome = interpret(*script, deadline, denied);
    if (partWay) return timedOut();
    return outcome;
}

// Forms are tested from top to bottom and the first match answers. Many tests are plain substring
// searches, so a form moved or added above another takes over every script that contains both
// texts.
platform::ScriptOutcome SimulatedOsascript::interpret(const std::string& script,
                                                       std::optional<std::chrono::milliseconds> deadline,
                                                       bool systemEventsDenied) {
    auto logic = desktop_->logic();
    const std::string bundle = logic->options().bundleIdentifier;
    const std::string processName = logic->options().processName;
    const bool usesSystemEvents = script.find("tell application \"System Events\"") != std::string::npos;
    auto deniedError = [] {
        return executionError("Not authorized to send Apple events to System Events.", -1743);
    };

    // The application addressed by bundle identifier must be Logic Pro; tell blocks launch it.
    auto target = capture(script, "tell application id " + kString);
    // Only the first such tell is checked. A script without one leaves target empty and continues,
    // which later forms use to decide whether to launch or activate.
    if (target && *target != bundle) return syntaxError("Can\u2019t get application id \"" + *target + "\".");
    auto ensureRunning = [&] {
        if (!logic->running()) desktop_->launchApplication(bundle);
    };

    // File > Import > MIDI File, recognised by its handler.
    if (script.find("on importMIDI()") != std::string::npos && script.find("return importMIDI()") != std::string::npos) {
        if (systemEventsDenied) return deniedError();
        auto request = midiImportRequest(script);
        if (!request) return syntaxError("Expected the MIDI import script's path and label lists.");
        if (target) {
            // The launch has to come before pid() is read, so that the activation names the
            // process that is now running.
            ensureRunning();
            desktop_->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);
        }
        return result(logic->runMIDIImportScript(*request));
    }

    // System Events: the unix id of Logic Pro's process.
    if (auto name = capture(script, "return unix id of first application process whose name is " + kString)) {
        // The refusal is an error the script's own "on error return """ catches.
        if (systemEventsDenied)
            return script.find("on error") != std::string::npos ? result(std::string()) : deniedError();
        auto apps = desktop_->runningApplications();
        // The name is compared exactly, and it comes from the script, so this finds any running
        // application, not just Logic.
        for (const auto& app : apps)
            if (app.localizedName == *name) return result(std::to_string(app.pid));
        return result(std::string()); // the script's own "on error return """
    }

    // Edit > Move > To Playhead through System Events: each menu is looked up among the script's
    // candidate titles, and a missing one answers the script's own MENU_ERROR with its code.
    if (script.find("TO_PLAYHEAD_MENU_ITEM_NOT_FOUND") != std::string::npos) {
        if (target) {
            ensureRunning();
            desktop_->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);
        }
        // Here the refusal follows the launch and activation, so a denied script has already had
        // those effects. The MIDI import form refuses before touching the application.
        if (systemEventsDenied) return deniedError();
        auto offers = [&](std::string_view english) {
            // The label is searched for with its quotes anywhere in the script, so "Edit Menu"
            // does not count as "Edit".
            const std::string quoted = "\"" + escapeForScript(logic->interfaceLabel(english)) + "\"";
            return script.find(quoted) != std::string::npos;
        };
        // The menus are checked from the outside in, and having no front document is reported as a
        // missing Edit menu. These errors travel on standard output as ordinary results.
        if (!logic->frontDocument() || !offers("Edit")) return result(std::string("MENU_ERROR: EDIT_MENU_BAR_NOT_FOUND"));
        if (!offers("Move")) return result(std::string("MENU_ERROR: MOVE_MENU_ITEM_NOT_FOUND"));
        if (!offers("To Playhead")) return result(std::string("MENU_ERROR: TO_PLAYHEAD_MENU_ITEM_NOT_FOUND"));
        logic->moveSelectedRegionsToPlayhead();
        return result(std::string("OK"));
    }

    // New project: the first item of the File menu (the third menu-bar item) through System Events.
    if (script.find("click menu item 1 of menu 1 of menu bar item 3 of menu bar 1") != std::string::npos) {
        if (target) {
            ensureRunning();
            desktop_->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);
        }
        if (systemEventsDenied) return deniedError();
        logic->newProject();
        auto doc = logic->frontDocument();
        if (!doc) return result(std::string());
        return result(doc->name + " - Tracks");
    }

    // Open verification: wait for the requested document to come to the front.
    if (auto expected = capture(script, "set expectedPath to " + kString)) {
        ensureRunning();
        std::string want = stripTrailingSlash(*expected);
        // The passes do not sleep; each one just reads the front document again. The script's real
        // waiting time counts only in the deadline check below.
        for (int pass = 0; pass < 25; ++pass) {
            auto doc = logic->frontDocument();
            if (doc && !doc->path.empty()) {
                std::string have = stripTrailingSlash(doc->path);
                if (have == want) return result("opened");
                // "/private" is eight characters long, so "/private/tmp/a" is compared as
                // "/tmp/a". The two lines accept the prefix on either side, as macOS reaches the
                // same folder by both spellings.
                if (have.rfind("/private", 0) == 0 && have.substr(8) == want) return result("opened");
                if (want.rfind("/private", 0) == 0 && want.substr(8) == have) return result("opened");
            }
        }
        // 25 passes of 0.2 seconds.
        if (deadline && *deadline < std::chrono::milliseconds(5000)) {
            ScriptOutcome o;
            o.timedOut = true;
            o.exitStatus = -1;
            return o;
        }
        return executionError(processName + " got an error: Timed out waiting for Logic Pro to open the requested project",
                              -2700);
    }

    // Whether the front document has unsaved changes.
    if (script.find("return modified of front document") != std::string::npos) {
        ensureRunning();
        // A missing document answers an empty line here, whereas the save and close forms report
        // error -1719.
        if (!logic->frontDocument()) return result(std::string());
        return result(std::string(logic->snapshot().project.dirty ? "true" : "false"));
    }

    // Front document path and name, separated by character id 31.
    if (script.find("character id 31") != std::string::npos) {
        ensureRunning();
        auto doc = logic->frontDocument();
        if (!doc) return result(std::string());
        return result(doc->path + "\x1f" + doc->name);
    }

    // Front document path.
    if (script.find("return path of front document as text") != std::string::npos) {
        ensureRunning();
        auto doc = logic->frontDocumentForPathRead();
        return result(doc ? doc->path : std::string());
    }

    // Save as.
    if (auto path = capture(script, "save front document in \\(POSIX file " + kString + "\\)")) {
        ensureRunning();
        if (!logic->frontDocument()) return executionError(processName + " got an error: Can\u2019t get document 1. Invalid index.", -1719);
        auto saved = logic->saveProject(*path);
        if (!saved) return executionError(processName + " got an error: " + saved.error() + ".", -10000);
        return result(std::nullopt);
    }

    // Save.
    if (std::regex_search(script, std::regex("(^|\\n)save front document($|\\n)"))) {
        ensureRunning();
        // The document is fetched before saving because the error message needs its name.
        auto doc = logic->frontDocument();
        if (!doc) return executionError(processName + " got an error: Can\u2019t get document 1. Invalid index.", -1719);
        auto saved = logic->saveProject(std::nullopt);
        if (!saved) return executionError(processName + " got an error: The document \u201c" + doc->name +
                                              "\u201d could not be saved.",
                                          -10000);
        return result(std::nullopt);
    }

    // Close.
    {
        std::smatch m;
        if (std::regex_search(script, m, std::regex("close front document saving (yes|no|ask)"))) {
            ensureRunning();
            if (!logic->frontDocument())
                return executionError(processName + " got an error: Can\u2019t get document 1. Invalid index.", -1719);
            if (!logic->closeProject(m[1].str()))
                return executionError(processName + " got an error: The document could not be closed.", -10000);
            return result(std::nullopt);
        }
    }

    // The lifecycle statements, with the application's lifecycle faults: an ignored statement
    // answers success and changes nothing, a slow one times out and takes effect later, a failing
    // one exits 1 with a bare "execution error" on standard error.
    const bool quitStatement = target && std::regex_search(script, std::regex("\" to quit\\s*$"));
    const bool activateStatement = target && script.find("to activate") != std::string::npos;
    if (quitStatement || activateStatement) {
        const Application application = logic->snapshot().application;
        const LifecycleFault fault = quitStatement ? application.quitFault : application.activateFault;
        if (fault == LifecycleFault::fail) {
            ScriptOutcome o;
            o.exitStatus = 1;
            o.standardError = " execution error \n";
            return o;
        }
        if (fault == LifecycleFault::ignore) {
            // The script's closing return literal is still answered, so the caller cannot tell
            // from the outcome that nothing happened.
            if (auto value = capture(script, "return " + kString + "\\s*$")) return result(*value);
            return result(std::nullopt);
        }
        // A slow fault and a plain delay both hand the change to requestRunning. They differ in
        // the answer: slow reports a timeout, the delay reports success at once.
        if (fault == LifecycleFault::slow || application.lifecycleDelay > 0) {
            // Quitting is always requested, but an activation only when Logic is not running,
            // since otherwise there is no state to change.
            if (quitStatement || !logic->running()) logic->requestRunning(!quitStatement, application.lifecycleDelay);
            if (fault == LifecycleFault::slow) {
                ScriptOutcome o;
                o.timedOut = true;
                o.exitStatus = -1;
                return o;
            }
            if (auto value = capture(script, "return " + kString + "\\s*$")) return result(*value);
            return result(std::nullopt);
        }
        // Reached only with no delay and none of the faults above. An activation falls through to
        // the next block.
        if (quitStatement) {
            logic->quit();
            return result(std::nullopt);
        }
    }

    // Activation, optionally followed by System Events bringing the process to the front.
    if (activateStatement) {
        ensureRunning();
        desktop_->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);
        // A denial is silent here: Logic is still activated and the script still succeeds, only
        // the System Events step is skipped.
        if (usesSystemEvents && !systemEventsDenied) {
            if (auto proc = capture(script, "tell process " + kString); proc && *proc == processName)
                desktop_->setFrontmost(logic->pid());
        }
        if (auto value = capture(script, "return " + kString + "\\s*$")) return result(*value);
        return result(std::nullopt);
    }

    // Transport.
    {
        std::smatch m;
        if (target && std::regex_search(script, m, std::regex("\" to (play|stop|record)\\s*$"))) {
            ensureRunning();
            logic->transportCommand(m[1].str());
            return result(std::nullopt);
        }
    }

    // Navigate > Set Locators through System Events: the two typed positions become the locators.
    if (script.find("SET_LOCATORS_ITEM_NOT_FOUND") != std::string::npos) {
        if (systemEventsDenied) return deniedError();
        std::vector<std::string> typed;
        const std::regex keystroke("keystroke " + kString);
        for (auto it = std::sregex_iterator(script.begin(), script.end(), keystroke); it != std::sregex_iterator(); ++it)
            typed.push_back(unescape((*it)[1].str()));
        // The keystrokes are taken in script order, start then end, so any other count leaves
        // their roles unclear and is refused.
        if (typed.size() != 2) return syntaxError("Expected the start and end keystrokes.");
        if (!logic->setLocators(typed[0], typed[1])) return result(std::string("no-menu"));
        return result(std::string("ok"));
    }

    // Tempo & Project Settings (Option-Command-T) with the tempo typed into its field.
    if (script.find("key code 17 using {command down, option down}") != std::string::npos) {
        if (systemEventsDenied) return deniedError();
        auto typed = capture(script, "keystroke " + kString);
        if (!typed) return syntaxError("Expected the tempo keystroke.");
        if (!logic->setTempoFromSettings(*typed))
            return executionError("System Events got an error: Can\u2019t get process.", -1728);
        return result(std::nullopt);
    }

    // The application's name (the Automation probe and the channel's health check).
    if (target && std::regex_search(script, std::regex("(to return name|\\nreturn name)\\s*(\\nend tell)?\\s*$"))) {
        // Tested before ensureRunning, so a probe that times out does not launch Logic.
        if (desktop_->logicNameProbeTimesOut()) {
            ScriptOutcome o;
            o.timedOut = true;
            o.exitStatus = -1;
            return o;
        }
        ensureRunning();
        return result(processName);
    }
    if (script == "tell application \"System Events\" to return name") {
        const std::string preflight = logic->midiImportPreflight();
        // A refusal can come from this object's switch or from Logic's preflight setting; the
        // switch wins over a preflight timeout.
        if (systemEventsDenied || preflight == "denied") return deniedError();
        if (preflight == "timeout") {
            ScriptOutcome o;
            o.timedOut = true;
            o.exitStatus = -1;
            return o;
        }
        return result(std::string("System Events"));
    }
    // An unknown form fails with exit status 1 and code -2741 rather than passing as a success
    // that did nothing.
    return syntaxError("This script form is not understood by the simulated osascript.");
}

// Applies to runs that start afterwards; one already sleeping keeps the values it copied.
void SimulatedOsascript::setLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(state_->mutex);
    state_->latency = latency;
}
// Receives the latency, or the deadline when that is shorter. Without a sleeper no time passes,
// yet a latency above the deadline still times out.
void SimulatedOsascript::setSleeper(Sleeper sleeper) {
    std::lock_guard lock(state_->mutex);
    state_->sleeper = std::move(sleeper);
}
// There is one slot, so a second call before the next run replaces the first outcome.
void SimulatedOsascript::failNextRun(ScriptOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    state_->nextFailure = std::move(outcome);
}
void SimulatedOsascript::stopNextRunPartWay() {
    std::lock_guard lock(state_->mutex);
    state_->stopPartWay = true;
}
void SimulatedOsascript::setSystemEventsDenied(bool denied) {
    std::lock_guard lock(state_->mutex);
    state_->systemEventsDenied = denied;
}
void SimulatedOsascript::stopNextGoToPositionAt(std::string stage) {
    std::lock_guard lock(state_->mutex);
    state_->goToPositionStop = std::move(stage);
}
void SimulatedOsascript::setScriptRecording(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->scripts.setEnabled(on);
}

std::vector<std::string> SimulatedOsascript::scripts() const {
    std::lock_guard lock(state_->mutex);
    return state_->scripts.snapshot();
}

} // namespace corvane::simlogic
