/*
 * Checks and rewrites text so that it can stand inside an AppleScript source or an open(1)
 * argument list, and refuses paths that break the rules. A project path goes through
 * validatedProjectPath, is tidied by projectFileURL and can then be checked on disk; escaping is a
 * separate step for when it is placed in a script. The snippet builders return AppleScript
 * fragments of a common shape: a result variable gets a starting value, the labels are tried in
 * order, and the first match ends the loop. No state is kept between calls.
 */
#include "Corvane/Channels/AppleScriptSafety.hpp"

#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/UnicodeText.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace corvane::AppleScriptSafety {

namespace fs = std::filesystem;

namespace {

// Keeps empty components, so "/a//b" gives "", "a", "", "b". Callers that care about them skip
// them on their own.
std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Moves past the inserted text. Without this, replacing one backslash with two would keep
        // finding its own output and never finish.
        pos += to.size();
    }
    return text;
}

// The try block is needed because a "first ... whose" search raises an error when nothing matches;
// swallowing it lets the next label have its turn. With no match, or an empty label list, the
// variable stays missing value and the last line raises the given message.
std::string labelLoopSnippet(const std::vector<std::string>& labels, std::string_view variableName,
                             std::string_view assignment, std::string_view errorMessage) {
    std::string v(variableName);
    return joinLines({"set " + v + " to missing value", "repeat with candidate in {" + candidateListLiteral(labels) + "}",
                      "    try", "        set " + v + " to " + std::string(assignment), "        exit repeat",
                      "    end try", "end repeat",
                      "if " + v + " is missing value then error \"" + std::string(errorMessage) + "\""});
}

} // namespace

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The order of the tests matters: the empty check guards the call to front(), and the UTF-8 check
// precedes decoding. Text with surrounding whitespace is refused, not trimmed, so an accepted path
// is exactly what the caller sent.
std::optional<std::string> validatedProjectPath(std::string_view path) {
    if (unicode::trimWhitespaceAndNewlines(path) != path) return std::nullopt;
    if (path.empty()) return std::nullopt;
    if (path.front() != '/') return std::nullopt;
    if (!unicode::isValidUTF8(path)) return std::nullopt;
    for (char32_t cp : unicode::decode(path)) {
        // Line and paragraph separators are not controls, but the script line splitter breaks at them, so a
        // path holding one would not be the path that runs.
        if (unicode::isControlOrFormat(cp) || unicode::isLineBreak(cp)) return std::nullopt;
    }
    if (path.starts_with("/dev/")) return std::nullopt;
    // Compares whole components, so "/a/../b" is refused while "/a/..b" passes. projectFileURL
    // relies on this when it tidies a path by text alone.
    for (const auto& component : splitComponents(path))
        if (component == "..") return std::nullopt;
    return std::string(path);
}

// Trailing slashes are dropped first because a package is a directory and is often written with
// one: "/m/Song.LOGICX/" gives "logicx". A name that merely starts with its one dot, such as
// ".logicx", or ends in a dot has no extension.
std::string lowercasedPathExtension(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return lower(name.substr(dot + 1));
}

bool isLogicProjectPackage(const std::string& path) {
    if (lowercasedPathExtension(path) != "logicx") return false;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    fs::path root(path);
    // symlink_status looks at the entry itself, so a symbolic link at this place counts as present
    // without being followed.
    if (!fs::exists(fs::symlink_status(root / "Resources" / "ProjectInformation.plist", ec))) return false;
    fs::path alternatives = root / "Alternatives";
    if (!fs::is_directory(alternatives, ec)) return false;
    fs::recursive_directory_iterator it(alternatives, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            // Skipping a hidden entry is not enough when it is a directory; this also keeps the
            // walk from descending into it, so a ProjectData below it does not count.
            it.disable_recursion_pending();
            continue;
        }
        if (name == "ProjectData") return true;
    }
    return false;
}

// Dropping empty and "." components turns "/m//./Song.logicx/" into "/m/Song.logicx", and a path
// with nothing left becomes "/". The package check runs on the tidied form, the same text that is
// returned.
std::optional<std::string> projectFileURL(std::string_view path, bool requireExistingPackage) {
    auto valid = validatedProjectPath(path);
    if (!valid) return std::nullopt;
    std::string standardised;
    for (const auto& component : splitComponents(*valid)) {
        if (component.empty() || component == ".") continue;
        standardised += "/" + component;
    }
    if (standardised.empty()) standardised = "/";
    if (requireExistingPackage && !isLogicProjectPackage(standardised)) return std::nullopt;
    return standardised;
}

bool validatedProjectURL(std::string_view path, bool requireExistingPackage) {
    auto url = projectFileURL(path, requireExistingPackage);
    // The extension is tested here as well because projectFileURL looks at it only when an
    // existing package is required.
    return url && lowercasedPathExtension(*url) == "logicx";
}

// Only a launcher that did not complete is logged; a completed run with a non-zero exit code
// returns false without a log line. The output cap is 4096 bytes and the deadline 5 seconds.
bool launchProjectViaOpen(const std::string& packagePath, const std::string& bundleIdentifier,
                          const OpenLauncher& launcher) {
    auto outcome = launcher("/usr/bin/open", {"-b", bundleIdentifier, packagePath}, 4096, 5.0);
    if (outcome.kind == OpenLaunchOutcome::Kind::completed) return outcome.exitCode == 0;
    channelLog(ChannelLogLevel::error, "appleScript", "Failed to launch project via open(1): " + outcome.description);
    return false;
}

// The error number alone does not suffice, because the same refusal can concern another
// application: "Not authorized to send Apple events to Logic Pro. (-1743)" has the code but not
// the target and gives false. Both sides are lower-cased, so letter case does not matter.
bool isSystemEventsAutomationDenied(std::string_view standardError) {
    std::string t = lower(standardError);
    auto has = [&](std::string_view needle) { return t.find(lower(needle)) != std::string::npos; };
    bool phrase = has("not authorized to send Apple events to System Events") ||
                  has("not allowed to send Apple events to System Events");
    bool code = has("-1743") || has("errAEEventNotPermitted");
    bool target = has("System Events") || has("systemevents");
    return phrase || (code && target);
}

// Backslashes have to be doubled before quotes are escaped; the other way round, the backslash
// added in front of a quote would itself be doubled and the quote would end the literal.
std::string escapePathLiteral(std::string_view path) {
    std::string out = replaceAll(std::string(path), "\\", "\\\\");
    out = replaceAll(std::move(out), "\"", "\\\"");
    // Every character the script line splitter breaks at goes, not only LF and CR, so that a literal can
    // never end a script line early.
    std::vector<char32_t> kept;
    for (char32_t cp : unicode::decode(out))
        if (!unicode::isLineBreak(cp)) kept.push_back(cp);
    return unicode::encode(kept);
}

// An empty list gives an empty string, which the snippets place between braces as an empty
// AppleScript list, so their loops run zero times.
std::string candidateListLiteral(const std::vector<std::string>& allLabels) {
    std::string out;
    for (size_t i = 0; i < allLabels.size(); ++i) {
        if (i) out += ", ";
        std::string escaped = replaceAll(allLabels[i], "\\", "\\\\");
        escaped = replaceAll(std::move(escaped), "\"", "\\\"");
        out += "\"" + escaped + "\"";
    }
    return out;
}

// Stores the matching label's text, not the element, so the surrounding script can address the
// element by name again. The "as text" turns the loop variable, a reference into the list, into a
// plain string. Without an error message the variable is left as missing value, and the
// surrounding script must handle that.
std::string candidateElementLookupScript(std::string_view elementKind, const std::vector<std::string>& labels,
                                         std::string_view suffix, std::string_view variableName,
                                         std::optional<std::string_view> errorMessage) {
    std::string v(variableName);
    std::vector<std::string> lines{
        "set " + v + " to missing value",
        "repeat with candidate in {" + candidateListLiteral(labels) + "}",
        "    if exists " + std::string(elementKind) + " candidate" + std::string(suffix) + " then",
        "        set " + v + " to candidate as text",
        "        exit repeat",
        "    end if",
        "end repeat"};
    if (errorMessage) lines.push_back("if " + v + " is missing value then error \"" + std::string(*errorMessage) + "\"");
    return joinLines(lines);
}

// Starts from false and raises no error, so "no label found" is an ordinary answer here. A label
// matches anywhere within the text.
std::string anyLabelMatchSnippet(const std::vector<std::string>& labels, std::string_view textExpression,
                                 std::string_view variableName) {
    std::string v(variableName);
    return joinLines({"set " + v + " to false", "repeat with candidate in {" + candidateListLiteral(labels) + "}",
                      "    if " + std::string(textExpression) + " contains (candidate as text) then",
                      "        set " + v + " to true", "        exit repeat", "    end if", "end repeat"});
}

// Matches the end of the title, so a label "Mixer" finds a window named "Song - Mixer". The search
// names no process, so the snippet belongs inside a tell block that supplies one.
std::string windowEndingWithLabelSnippet(const std::vector<std::string>& labels, std::string_view variableName,
                                         std::string_view errorMessage) {
    return labelLoopSnippet(labels, variableName, "first window whose name ends with candidate", errorMessage);
}

// The variable receives a group whose description equals a label in full; a partial match does not
// count.
std::string groupButtonByLabelSnippet(const std::vector<std::string>& labels, std::string_view containerExpression,
                                      std::string_view variableName, std::string_view errorMessage) {
    return labelLoopSnippet(labels, variableName,
                            "first group of " + std::string(containerExpression) + " whose description is candidate",
                            errorMessage);
}

std::string buttonByLabelSnippet(const std::vector<std::string>& labels, std::string_view containerExpression,
                                 std::string_view variableName, std::string_view errorMessage) {
    return labelLoopSnippet(labels, variableName,
                            "first button of " + std::string(containerExpression) + " whose description is candidate",
                            errorMessage);
}

} // namespace corvane::AppleScriptSafety
