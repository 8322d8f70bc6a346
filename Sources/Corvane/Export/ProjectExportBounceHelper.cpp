/*
 * Finds the Python script that performs a bounce, runs it for one target path and turns its output
 * into a result. The process's environment, folders and executable path are gathered into an
 * Inputs value, from which an ordered candidate list is built. The first existing candidate must
 * pass an ownership and permission test, and so must the interpreter, before the runner starts.
 * Inputs supplies the existence and link lookups, so these can be substituted, while the
 * permission tests ask the real file system. Paths are handled as text except where links are
 * resolved on purpose.
 */
#include "Corvane/Export/ProjectExportBounceHelper.hpp"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"

// POSIX leaves this declaration to the program. It has to stand at global scope, since inside the
// namespace it would name a different variable.
extern char** environ;

namespace corvane::ProjectExportExecutor {

namespace {

// Uses a fixed set of blanks, so the locale has no influence. Text of blanks alone becomes empty,
// which callers read as not set.
std::string bounceHelperTrimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// Adds a slash only when one is missing. An empty directory gives "/name", an absolute path.
std::string bounceHelperJoin(std::string_view directory, std::string_view name) {
    std::string joined(directory);
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// Keeps an unset variable (nothing) apart from one set to an empty string.
std::optional<std::string> bounceHelperVariable(const Inputs& inputs, const std::string& name) {
    const auto found = inputs.environment.find(name);
    if (found == inputs.environment.end()) return std::nullopt;
    return found->second;
}

// The list is in order of preference, so a path met again keeps its earlier place. Blank entries
// are dropped before they could turn into the working directory.
void bounceHelperAppend(std::vector<std::string>& list, std::string_view raw, const Inputs& inputs) {
    const std::string trimmed = bounceHelperTrimmed(raw);
    if (trimmed.empty()) return;
    const std::string path = absoluteNormalizedPath(trimmed, inputs.workingDirectory);
    if (std::ranges::find(list, path) == list.end()) list.push_back(path);
}

// Looks at the last component only: "/a.d/tool" has no extension, and neither has ".py", whose dot
// comes first. Letter case is kept, so "PY" is not "py".
std::string bounceHelperPathExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(last.substr(dot + 1));
}

std::string bounceHelperJoinedRoots(const std::vector<std::string>& roots) {
    std::string joined;
    for (const std::string& root : roots) {
        if (!joined.empty()) joined += ", ";
        joined += root;
    }
    return joined;
}

// A missing key and a value of another type both give nothing, so a malformed field counts as not
// stated.
std::optional<std::string> bounceHelperObjectString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> bounceHelperObjectBool(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

// For failures that leave no helper output to read.
ProjectExportBounceHelperResult bounceHelperFailure(std::string error) {
    return {std::nullopt, std::move(error), false};
}

}  // namespace

// Works on the text alone, so "x/.." is removed even when x is a link that leads elsewhere.
// "/a/./b//../c" gives "/a/c", "../x/.." gives ".." and an empty path gives ".". No trailing slash
// survives except in "/" itself.
std::string lexicallyNormalizedPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        // Empty parts come from leading, doubled and trailing slashes and are dropped like ".".
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // Cancels the last real name. A ".." that was kept cannot be cancelled, so "../.."
            // stays as it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                // Only a relative path keeps a leading ".."; above the root there is nothing, so
                // "/.." becomes "/".
                parts.emplace_back("..");
            }
        } else {
            parts.emplace_back(part);
        }
        start = slash + 1;
    }
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (absolute) return "/" + joined;
    return joined.empty() ? "." : joined;
}

// The result is absolute only if the working directory is. A leading "~" is not expanded here.
std::string absoluteNormalizedPath(std::string_view path, std::string_view workingDirectory) {
    const std::string normalized = lexicallyNormalizedPath(path);
    if (!normalized.empty() && normalized.front() == '/') return normalized;
    return lexicallyNormalizedPath(bounceHelperJoin(workingDirectory, normalized));
}

// "/" and "." are their own parents. The upward walk in bounceHelperCandidates depends on this to
// end.
std::string parentDirectoryPath(std::string_view path) {
    const std::string normalized = lexicallyNormalizedPath(path);
    if (normalized == "/") return normalized;
    const std::size_t slash = normalized.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return normalized.substr(0, slash);
}

std::string resolveSymlinks(const std::string& path) {
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist, which a plain canonical call
    // would report as an error. On any error the path comes back unchanged.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

// lstat does not follow links, so a link itself fails the regular-file test; callers pass the
// resolved path. The mask 022 covers the write bits of group and others: mode 0644 passes, 0664
// leaves 020 and fails. A path that cannot be read fails too.
bool isTrustedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0) return false;
    return (info.st_mode & 022) == 0;
}

std::vector<std::string> bounceHelperAllowlistRoots(const Inputs& inputs) {
    std::vector<std::string> raw;
    if (inputs.executablePath) {
        // For an executable /opt/app/bin/tool this is /opt/app/bin, and the last entry below
        // becomes /opt/app/share/corvane.
        const std::string directory = parentDirectoryPath(inputs.resolve(*inputs.executablePath));
        raw.push_back(directory);
        raw.push_back(lexicallyNormalizedPath(bounceHelperJoin(directory, "Scripts")));
        raw.push_back(lexicallyNormalizedPath(bounceHelperJoin(directory, "share/corvane")));
        raw.push_back(lexicallyNormalizedPath(bounceHelperJoin(parentDirectoryPath(directory), "share/corvane")));
    }
    raw.push_back(lexicallyNormalizedPath(bounceHelperJoin(inputs.homeDirectory, "Library/Application Support/Corvane")));
    raw.push_back(lexicallyNormalizedPath(
        bounceHelperJoin(absoluteNormalizedPath(inputs.workingDirectory, "/"), "Scripts")));
    if (const auto listed = bounceHelperVariable(inputs, "CORVANE_BOUNCE_HELPER_ALLOWLIST")) {
        std::size_t start = 0;
        // Splits at colons and skips empty pieces, so "a::b" gives two entries. An empty piece
        // would otherwise end up as the root "/", which admits every path.
        while (start <= listed->size()) {
            const std::size_t colon = std::min(listed->find(':', start), listed->size());
            if (colon > start) raw.push_back(listed->substr(start, colon - start));
            start = colon + 1;
        }
    }
    std::vector<std::string> roots;
    for (std::string root : raw) {
        if (!root.empty() && root.front() == '~') root = inputs.homeDirectory + root.substr(1);
        // Roots go through the same resolver as the helper path; otherwise a link in either one
        // would make the prefix test miss.
        root = inputs.resolve(root);
        // The closing slash makes the prefix test stop at a whole folder name: "/opt/tools/" does
        // not admit "/opt/tools-old/x.py".
        if (root.empty() || root.back() != '/') root += '/';
        if (std::ranges::find(roots, root) == roots.end()) roots.push_back(root);
    }
    return roots;
}

// Order is preference: the named helper, the share folder, places around the executable, then a
// checkout. Entries need not exist, since liveBounceToPath picks the first that does.
std::vector<std::string> bounceHelperCandidates(const Inputs& inputs) {
    std::vector<std::string> list;
    if (const auto named = bounceHelperVariable(inputs, "CORVANE_BOUNCE_HELPER")) {
        const std::string trimmed = bounceHelperTrimmed(*named);
        if (!trimmed.empty()) {
            const std::string path = absoluteNormalizedPath(trimmed, inputs.workingDirectory);
            // A named helper that is missing stays in the list, at the front, so that the error
            // can name it when no other candidate exists either.
            if (!inputs.exists(path)) {
                bounceHelperAppend(list, path, inputs);
            } else {
                const std::string resolved = inputs.resolve(path);
                const std::vector<std::string> roots = bounceHelperAllowlistRoots(inputs);
                const bool inside = std::ranges::any_of(
                    roots, [&](const std::string& root) { return resolved.starts_with(root); });
                // The tests look at the resolved path, so a link called x.py is judged by what it
                // points to. A rejected helper is logged and left out, and the search goes on with
                // the other sources.
                if (!resolved.ends_with(".py")) {
                    Log::warn("CORVANE_BOUNCE_HELPER rejected (must be a .py file): raw=" + *named +
                                  ", resolved=" + resolved,
                              "export");
                } else if (!isTrustedFile(resolved)) {
                    Log::warn("CORVANE_BOUNCE_HELPER rejected (not a regular file owned by you/root and "
                              "non-group/other-writable): raw=" + *named + ", resolved=" + resolved,
                              "export");
                } else if (!inside) {
                    Log::warn("CORVANE_BOUNCE_HELPER rejected (outside allowlist): raw=" + *named + ", resolved=" +
                                  resolved + ", allowlist=" + bounceHelperJoinedRoots(roots),
                              "export");
                } else {
                    // Adds the resolved path, the very one that was tested, not the spelling in
                    // the variable.
                    bounceHelperAppend(list, resolved, inputs);
                }
            }
        }
    }
    if (const auto share = bounceHelperVariable(inputs, "CORVANE_SHARE_DIR")) {
        const std::string trimmed = bounceHelperTrimmed(*share);
        if (!trimmed.empty()) {
            const std::string path = absoluteNormalizedPath(trimmed, inputs.workingDirectory);
            // The variable may name a script directly; otherwise it is taken as a folder and two
            // places in it are tried.
            if (bounceHelperPathExtension(path) == "py") {
                bounceHelperAppend(list, path, inputs);
            } else {
                bounceHelperAppend(list, bounceHelperJoin(path, "logic_bounce.py"), inputs);
                bounceHelperAppend(list, bounceHelperJoin(path, scriptRelativePath), inputs);
            }
        }
    }
    if (inputs.executablePath) {
        // Resolving first makes a linked launcher lead to the folder it is really installed in.
        const std::string directory = parentDirectoryPath(inputs.resolve(*inputs.executablePath));
        const std::string above = parentDirectoryPath(directory);
        bounceHelperAppend(list, bounceHelperJoin(directory, scriptRelativePath), inputs);
        bounceHelperAppend(list, bounceHelperJoin(directory, "share/corvane/logic_bounce.py"), inputs);
        bounceHelperAppend(list, bounceHelperJoin(directory, "share/corvane/Scripts/logic_bounce.py"), inputs);
        bounceHelperAppend(list, bounceHelperJoin(above, "share/corvane/logic_bounce.py"), inputs);
        bounceHelperAppend(list, bounceHelperJoin(above, "share/corvane/Scripts/logic_bounce.py"), inputs);
        // Climbs from the executable's folder to the root. Marker and script must lie in the same
        // folder, so a stray script higher up is not picked. The stop test comes last, so the root
        // is examined too.
        for (std::string current = directory;; current = parentDirectoryPath(current)) {
            if (inputs.exists(bounceHelperJoin(current, checkoutMarker)) &&
                inputs.exists(bounceHelperJoin(current, scriptRelativePath))) {
                bounceHelperAppend(list, bounceHelperJoin(current, scriptRelativePath), inputs);
            }
            if (parentDirectoryPath(current) == current) break;
        }
    } else {
        // Without an executable path only the working directory itself is examined, with no climb.
        const std::string current = absoluteNormalizedPath(inputs.workingDirectory, "/");
        if (inputs.exists(bounceHelperJoin(current, checkoutMarker)) &&
            inputs.exists(bounceHelperJoin(current, scriptRelativePath))) {
            bounceHelperAppend(list, bounceHelperJoin(current, scriptRelativePath), inputs);
        }
    }
    return list;
}

ProjectExportBounceHelperResult parseBounceHelperReply(const BoundedProcessRunner::Output& output) {
    const std::string out = bounceHelperTrimmed(output.stdout);
    const std::string err = bounceHelperTrimmed(output.stderr);
    // The text used when the reply offers nothing better: stderr first, then stdout, then the exit
    // code, so an error is never empty.
    const std::string fallback =
        !err.empty() ? err : (!out.empty() ? out : "exit_code=" + std::to_string(output.exitCode));
    // A first guess from the raw text, for output that is not one JSON object, such as log lines
    // ahead of the reply. It matches only this spelling, without a space after the colon.
    bool fired = out.find("\"bounce_fired\":true") != std::string::npos;
    const nlohmann::json reply = nlohmann::json::parse(out, nullptr, false);
    if (!reply.is_object()) {
        return {std::nullopt, fallback, fired};
    }
    const std::optional<bool> success = bounceHelperObjectBool(reply, "success");
    const std::optional<std::string> artifact = bounceHelperObjectString(reply, "artifact");
    // A stated boolean overrides the guess. If none is stated, success or a named artefact implies
    // that a bounce ran.
    if (const auto stated = bounceHelperObjectBool(reply, "bounce_fired")) {
        fired = *stated;
    } else if (success.value_or(false) || (artifact && !artifact->empty())) {
        fired = true;
    }
    // Success needs exit code 0, a true "success" and a non-empty path together. A helper that
    // prints success but exits with 1 is a failure, though its bounce flag is kept.
    if (output.exitCode == 0 && success.value_or(false) && artifact && !artifact->empty()) {
        return {*artifact, std::nullopt, true};
    }
    // "error" is preferred to "reason", and empty texts are passed over.
    for (const char* key : {"error", "reason"}) {
        if (const auto text = bounceHelperObjectString(reply, key); text && !text->empty()) {
            return {std::nullopt, *text, fired};
        }
    }
    const auto written = writeJSON(reply, true);
    if (!written || written->empty()) {
        return {std::nullopt, fallback, fired};
    }
    std::string error = *written;
    // When neither key helps, the whole reply becomes the error; with exit code 3 it starts
    // "bounce_helper_exit_code_3: ".
    if (output.exitCode != 0) {
        error = "bounce_helper_exit_code_" + std::to_string(output.exitCode) + ": " + error;
    }
    return {std::nullopt, error, fired};
}

ProjectExportBounceHelperResult liveBounceToPath(const std::string& targetPath, const Inputs& inputs,
                                                 const RunSettings& settings) {
    const std::vector<std::string> list = bounceHelperCandidates(inputs);
    if (list.empty()) {
        return bounceHelperFailure("bounce_helper_missing: no candidate path");
    }
    const auto existing = std::ranges::find_if(list, inputs.exists);
    // If nothing exists, the first candidate is taken just to name it in the error that follows.
    const std::string chosen = existing != list.end() ? *existing : list.front();
    if (!inputs.exists(chosen)) {
        return bounceHelperFailure("bounce_helper_missing: " + chosen);
    }
    // Whatever source named it, the script that runs must be one nobody else could have written.
    if (!isTrustedFile(inputs.resolve(chosen))) {
        return bounceHelperFailure("bounce_helper_missing: " + chosen + " (untrusted)");
    }
    // The built-in list applies only when PATH is unset. An empty PATH yields no folders and leads
    // to the fallback interpreter below.
    const std::string searchPath = bounceHelperVariable(inputs, "PATH")
                                       .value_or("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    std::optional<std::string> interpreter;
    std::size_t start = 0;
    while (!interpreter && start <= searchPath.size()) {
        const std::size_t colon = std::min(searchPath.find(':', start), searchPath.size());
        if (colon > start) {
            const std::string candidate = bounceHelperJoin(searchPath.substr(start, colon - start), "python3");
            // Execute permission is asked of the path as found, ownership of the file it resolves
            // to. An entry failing either test is passed over and the search continues.
            if (::access(candidate.c_str(), X_OK) == 0 && isTrustedFile(inputs.resolve(candidate))) {
                interpreter = candidate;
            }
        }
        start = colon + 1;
    }
    const std::string python = interpreter.value_or("/usr/bin/python3");
    // An interpreter found in the loop has already passed this test; only the fallback still needs
    // it.
    if (!interpreter && !isTrustedFile(inputs.resolve(python))) {
        return bounceHelperFailure("bounce_helper_missing: " + python + " (untrusted)");
    }
    // The interpreter takes the first argument as the script and hands the rest to it.
    const std::vector<std::string> arguments{chosen, "--target-path", targetPath};
    const BoundedProcessRunner::Result ran =
        settings.runner ? settings.runner(python, arguments, settings.maxOutputBytes, settings.timeoutSeconds)
                        : BoundedProcessRunner::run(python, arguments, settings.maxOutputBytes, settings.timeoutSeconds);
    // A run that ended with a non-zero exit code arrives here as well; the parser weighs the code.
    if (const auto* output = std::get_if<BoundedProcessRunner::Output>(&ran)) {
        return ProjectExportBounceHelperResult::parse(*output);
    }
    if (const auto* spawn = std::get_if<BoundedProcessRunner::SpawnFailed>(&ran)) {
        return bounceHelperFailure("bounce_helper_spawn_failed: " + spawn->description);
    }
    return bounceHelperFailure("bounce_helper_timed_out");
}

Inputs processInputs(const char* argv0) {
    Inputs inputs;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Splits at the first "=", so "A=b=c" keeps "b=c" as its value. Entries without one are
        // ignored.
        if (equals != std::string_view::npos) {
            inputs.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    std::error_code error;
    inputs.workingDirectory = std::filesystem::current_path(error).string();
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the length has to bound the view. macOS has no /proc, so
    // the call fails there and argv0 is used.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        inputs.executablePath = lexicallyNormalizedPath(bounceHelperTrimmed(std::string_view(buffer, length)));
    } else if (argv0 != nullptr) {
        const std::string first = bounceHelperTrimmed(argv0);
        // A bare name was found through PATH, and joining it to the working directory would invent
        // a location. The executable path then stays unset.
        if (first.find('/') != std::string::npos) {
            inputs.executablePath = absoluteNormalizedPath(first, inputs.workingDirectory);
        }
    }
    // An error while asking counts as not existing.
    inputs.exists = [](const std::string& path) {
        std::error_code existsError;
        return std::filesystem::exists(path, existsError);
    };
    inputs.resolve = resolveSymlinks;
    const char* home = std::getenv("HOME");
    inputs.homeDirectory = home != nullptr ? home : "/";
    return inputs;
}

}  // namespace corvane::ProjectExportExecutor

namespace corvane {

ProjectExportBounceHelperResult ProjectExportBounceHelperResult::parse(const BoundedProcessRunner::Output& output) {
    return ProjectExportExecutor::parseBounceHelperReply(output);
}

}  // namespace corvane
