#pragma once

// The rules every text obeys before it reaches an AppleScript source or the command line of open(1):
// client project paths, the project package check, string-literal escaping, the snippets that try each
// localised form of an interface label, and the recognition of a System Events automation refusal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::AppleScriptSafety {

// Script lines joined with newlines, the form every script this channel sends is built in.
std::string joinLines(const std::vector<std::string>& lines);

// The same text, or none when a path rule fails.
std::optional<std::string> validatedProjectPath(std::string_view path);

// A ".logicx" directory with Resources/ProjectInformation.plist and a "ProjectData" entry somewhere below
// Alternatives (hidden entries skipped).
bool isLogicProjectPackage(const std::string& path);

// The standardised file path ("." components dropped), or none.
std::optional<std::string> projectFileURL(std::string_view path, bool requireExistingPackage);
bool validatedProjectURL(std::string_view path, bool requireExistingPackage);

// Lower-cased path extension ("" when none).
std::string lowercasedPathExtension(std::string_view path);

// What open(1) answered, as far as the launcher looks at it.
struct OpenLaunchOutcome {
    enum class Kind { completed, spawnFailed, timedOut };
    Kind kind = Kind::completed;
    int exitCode = 0;
    std::string description; // the runner's result as text, for the log line
};
// Runs an executable with arguments, an output cap and a deadline (the bounded process runner).
using OpenLauncher = std::function<OpenLaunchOutcome(const std::string& executable,
                                                     const std::vector<std::string>& arguments, long maxOutputBytes,
                                                     double timeoutSeconds)>;

// "/usr/bin/open -b <bundle> <path>" without a shell; true when Logic Pro was asked to open the package.
bool launchProjectViaOpen(const std::string& packagePath, const std::string& bundleIdentifier,
                          const OpenLauncher& launcher);

bool isSystemEventsAutomationDenied(std::string_view standardError);
// What the user must grant when System Events Automation is denied; every path that meets the
// denial says it in these words.
inline constexpr const char* systemEventsAutomationDeniedRemediation =
    "System Events Automation is denied for the process responsible for launching this server (a "
    "launcher-permission gap, not a Logic limitation). Grant it in System Settings > Privacy & Security > "
    "Automation, or run the server/harness under a responsible app that already has it (Terminal, iTerm, or your "
    "editor). Logic Pro automation being granted is separate and not sufficient.";

// Backslashes doubled, double quotes escaped, every line-break character removed.
std::string escapePathLiteral(std::string_view path);
// The quoted, escaped labels joined by ", ".
std::string candidateListLiteral(const std::vector<std::string>& allLabels);

// The label arguments are a label set's texts in order (canonical first, variants after).
std::string candidateElementLookupScript(std::string_view elementKind, const std::vector<std::string>& labels,
                                         std::string_view suffix, std::string_view variableName,
                                         std::optional<std::string_view> errorMessage);
std::string anyLabelMatchSnippet(const std::vector<std::string>& labels, std::string_view textExpression,
                                 std::string_view variableName);
std::string windowEndingWithLabelSnippet(const std::vector<std::string>& labels, std::string_view variableName,
                                         std::string_view errorMessage);
std::string groupButtonByLabelSnippet(const std::vector<std::string>& labels, std::string_view containerExpression,
                                      std::string_view variableName, std::string_view errorMessage);
std::string buttonByLabelSnippet(const std::vector<std::string>& labels, std::string_view containerExpression,
                                 std::string_view variableName, std::string_view errorMessage);

} // namespace corvane::AppleScriptSafety
