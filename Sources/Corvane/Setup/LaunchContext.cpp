/*
 * Collects hints about the launching application and maps them to a short context name. The walk
 * goes up from the parent process through the process table, noting each readable executable and,
 * for one inside an app bundle, the bundle's identifier. The classifier then tries those
 * identifiers, the executable names and finally two environment variables, and the first match
 * ends the search. Both tables of functions can be replaced, so the walk and the ranking need no
 * real processes.
 */
#include "Corvane/Setup/LaunchContext.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/PropertyList.hpp"
#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace corvane::SetupDoctor {

namespace {

constexpr std::size_t maximumExecutablePathBytes = 4096;

} // namespace

ProcessTable ProcessTable::live() {
    ProcessTable table;
    table.parentOf = [](pid_t pid) -> std::optional<pid_t> {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) return std::nullopt;
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses, so read after the last ")".
        auto close = line.rfind(')');
        if (close == std::string::npos) return std::nullopt;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        // For "812 (My App) S 640 ..." this reads "S" and then 640. A field that is absent or not
        // a number makes the parent unknown, which ends the walk.
        if (!(rest >> state >> parent)) return std::nullopt;
        return static_cast<pid_t>(parent);
    };
    table.executablePathOf = [](pid_t pid) -> std::optional<std::string> {
        char buffer[maximumExecutablePathBytes];
        auto link = "/proc/" + std::to_string(pid) + "/exe";
        auto length = ::readlink(link.c_str(), buffer, sizeof buffer);
        if (length <= 0) return std::nullopt;
        // readlink writes no terminating zero, so the length it returned must bound the text.
        return BoundedProcessRunner::decodeUTF8Lossy(std::string_view(buffer, static_cast<std::size_t>(length)));
    };
    return table;
}

LaunchContextSources LaunchContextSources::live() {
    LaunchContextSources sources;
    sources.environment = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        // An unset variable gives nothing, while a set but empty one gives an empty text.
        if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
        return std::nullopt;
    };
    sources.processes = ProcessTable::live();
    sources.parent = ::getppid();
    return sources;
}

// Takes the first bundle in the path, so a helper nested in
// "/A.app/Contents/Frameworks/B.app/Contents/MacOS/B" is credited to the outer A.app. A missing or
// unparsable property list, or an identifier that is not a string, gives nothing.
std::optional<std::string> enclosingAppBundleID(const std::string& executablePath) {
    auto marker = text::lowercased(executablePath).find(".app/contents/");
    if (marker == std::string::npos) return std::nullopt;
    auto prefix = executablePath.substr(0, marker + std::string_view(".app/Contents/").size());
    // Cuts "/Applications/A.app/Contents/" back to "/Applications/A.app", to which the property
    // list's path is then added.
    for (auto at = prefix.find("/Contents/"); at != std::string::npos; at = prefix.find("/Contents/"))
        prefix.erase(at, std::string_view("/Contents/").size());
    auto content = readPropertyListFile(prefix + "/Contents/Info.plist");
    if (!content) return std::nullopt;
    auto plist = parsePropertyList(*content);
    if (!plist || !plist->dictionary()) return std::nullopt;
    auto found = plist->dictionary()->find("CFBundleIdentifier");
    if (found == plist->dictionary()->end() || !found->second.string()) return std::nullopt;
    return *found->second.string();
}

// Returns the ancestors nearest first, beginning with the start process itself. The result may be
// shorter than the chain, since a process with an unreadable path is left out while the walk goes
// on.
std::vector<AncestorProcess> ancestorProcesses(const ProcessTable& table, pid_t start) {
    std::vector<AncestorProcess> ancestors;
    std::set<pid_t> seen;
    pid_t pid = start;
    for (int visits = 0; visits < maximumAncestorVisits; ++visits) {
        // Stops at process 1 and at a process already visited, so a table with a cycle cannot hold
        // the walk.
        if (pid <= 1 || !seen.insert(pid).second) break;
        auto parent = table.parentOf(pid);
        if (!parent || *parent == pid) break;
        if (auto path = table.executablePathOf(pid)) {
            AncestorProcess ancestor{pid, text::lastPathComponent(*path), std::nullopt};
            if (text::lowercased(*path).find(".app/contents/") != std::string::npos) ancestor.bundleID = enclosingAppBundleID(*path);
            ancestors.push_back(std::move(ancestor));
        }
        pid = *parent;
    }
    return ancestors;
}

// The order matters because the words overlap: "com.anthropic.claude" also contains "claude", so
// the desktop test must come before the general one. Empty or unmatched text gives nothing, which
// lets the caller try its next hint.
std::optional<LaunchContextInfo> classifyLaunchHint(std::string_view text) {
    auto trimmed = trimmedText(text);
    if (trimmed.empty()) return std::nullopt;
    std::string context;
    if (text::containsAnyIgnoringCase(trimmed, {"Claude.app", "claude_desktop", "com.anthropic.claude"})) context = "claude_desktop";
    else if (text::containsAnyIgnoringCase(trimmed, {"claude"})) context = "claude_code";
    else if (text::containsAnyIgnoringCase(trimmed, {"cursor"})) context = "cursor";
    else if (text::containsAnyIgnoringCase(trimmed, {"Visual Studio Code", "vscode", "com.microsoft.VSCode"})) context = "vscode";
    else if (text::containsAnyIgnoringCase(trimmed, {"windsurf", "zed"})) context = "custom";
    else if (text::containsAnyIgnoringCase(trimmed, {"Terminal", "iTerm"})) context = "terminal";
    else return std::nullopt;
    // A path is shortened to its last component, so "/Applications/iTerm.app" is reported as
    // "iTerm.app".
    std::string hint = trimmed.find('/') == std::string_view::npos ? std::string(trimmed) : text::lastPathComponent(trimmed);
    return LaunchContextInfo{context, hint};
}

LaunchContextInfo readLaunchContext(const LaunchContextSources& sources) {
    auto bundleVariable = sources.environment("__CFBundleIdentifier");
    auto termProgram = sources.environment("TERM_PROGRAM");
    auto ancestors = ancestorProcesses(sources.processes, sources.parent);
    // All bundle identifiers are tried before any executable name, so a recognised bundle further
    // up outranks a nearer process known only by name.
    for (const auto& ancestor : ancestors)
        if (ancestor.bundleID)
            if (auto info = classifyLaunchHint(*ancestor.bundleID)) return *info;
    for (const auto& ancestor : ancestors)
        if (auto info = classifyLaunchHint(ancestor.name)) return *info;
    if (bundleVariable)
        if (auto info = classifyLaunchHint(*bundleVariable)) return *info;
    // Accepted for the two terminals only; other values of this variable leave the context
    // unknown.
    if (termProgram && !termProgram->empty() && text::containsAnyIgnoringCase(*termProgram, {"Terminal", "iTerm"}))
        return LaunchContextInfo{"terminal", *termProgram};
    return LaunchContextInfo{"unknown", "unknown"};
}

LaunchContextInfo readLaunchContext() { return readLaunchContext(LaunchContextSources::live()); }

} // namespace corvane::SetupDoctor
