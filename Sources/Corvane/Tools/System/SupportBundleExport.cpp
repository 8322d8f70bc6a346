/*
 * Turns a request into a bundle directory below one fixed root, has an exporter fill it, and turns
 * the outcome into a tool result. exportSupportBundleCommand runs the steps:
 * requestedSupportBundleDirectory picks or checks the directory, a trace is opened, and
 * exportSupportBundle calls the exporter. Containment is judged on paths from canonicalPath, for a
 * requested directory before the export and again on what the exporter reports afterwards, since
 * links on disk can change between the two. The writer's record of a directory it made is taken
 * out on success and on escape alike.
 */
#include "Corvane/Tools/System/SupportBundleExport.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/System/SupportBundleExporter.hpp"
#include "Corvane/Tools/System/SupportBundleWriter.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string trimmed(const std::string& text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    // For an all-blank text the forward search stops at the end and the backward one at the
    // beginning, so begin < end fails and the result is empty.
    auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Strictly below the root, and no ".." component left anywhere.
bool strictlyInside(const std::string& root, const std::string& candidate) {
    // The character after the prefix must be a slash: with root "/r", "/r/x" passes while
    // "/r-old/x" and "/r" itself do not.
    if (candidate.size() <= root.size() + 1 || candidate.compare(0, root.size(), root) != 0 ||
        candidate[root.size()] != '/')
        return false;
    std::size_t start = 0;
    while (start <= candidate.size()) {
        // min turns "not found" into the text's length, so the last component is examined too and
        // the next start ends the loop. Only a whole ".." component is refused; a name such as
        // "..a" passes.
        const auto end = std::min(candidate.find('/', start), candidate.size());
        if (candidate.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

ToolResult invalidDirectory() {
    return makeToolResult(HonestContract::encodeFailure(
                              FailureError::invalidParams,
                              "export_support_bundle 'dir' must resolve inside the support-bundle root "
                              "(~/Library/Logs/Corvane/support-bundles) — pass a relative subpath or omit 'dir' for "
                              "an auto-named bundle"),
                          true);
}

// One answer for every exporter failure; the exporter's own error text is not passed on to the
// caller.
ToolResult exportFailed() {
    return makeToolResult(HonestContract::encodeFailure(FailureError::supportBundleExportFailed,
                                                        "Support bundle could not be written to the requested local "
                                                        "directory"),
                          true);
}

std::string lowered(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::filesystem::path supportBundleRoot(const std::string& home) {
    return (std::filesystem::path(home) / "Library/Logs/Corvane/support-bundles").lexically_normal();
}

std::filesystem::path defaultSupportBundleDirectory(const std::string& home, Date start, const std::string& uuid) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char stamp[32];
    // Eight digits, a dash and six digits make 15 characters plus the terminator, which fits the
    // 32 bytes. Two exports in the same second differ by their uuid.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    return std::filesystem::path(withoutTrailingSlash(supportBundleRoot(home).string())) /
           (std::string(stamp) + "-" + lowered(uuid));
}

// realpath needs a path that exists, but a new bundle does not exist yet. So missing tail names
// are set aside, the existing part is resolved, and the names are put back: if only "/h/L" exists,
// "/h/L/a/b" resolves "/h/L" and appends "a" and "b".
std::optional<std::string> canonicalPath(const std::filesystem::path& path) {
    std::vector<std::string> current;
    for (const auto& part : path.lexically_normal())
        if (part != "/" && !part.empty()) current.push_back(part.string());
    auto joined = [&] {
        std::string text;
        for (const auto& part : current) text += "/" + part;
        return text.empty() ? std::string("/") : text;
    };
    std::vector<std::string> setAside;
    struct stat info {};
    // lstat does not follow the last link, so a dangling link counts as existing and realpath then
    // fails, giving nothing instead of treating the link as a free name. The first component is
    // never set aside; if it is missing, realpath fails as well.
    while (current.size() >= 2 && ::lstat(joined().c_str(), &info) != 0) {
        setAside.insert(setAside.begin(), current.back());
        current.pop_back();
    }
    char buffer[PATH_MAX];
    if (!::realpath(joined().c_str(), buffer)) return std::nullopt;
    std::string out = withoutTrailingSlash(buffer);
    for (const auto& part : setAside) out += (out == "/" ? "" : "/") + part;
    return out;
}

std::optional<std::filesystem::path> resolveRequestedSupportBundleDirectory(const std::string& home,
                                                                            const std::string& dir) {
    auto root = canonicalPath(supportBundleRoot(home));
    if (!root) return std::nullopt;
    // A relative "a/b" is placed below the root; an absolute path is kept and has to prove itself
    // in the containment check below.
    const std::filesystem::path candidate = dir.starts_with("/") ? std::filesystem::path(dir) : supportBundleRoot(home) / dir;
    // A ".." in the request itself is refused before anything standardises it away.
    for (const auto& part : std::filesystem::path(dir))
        if (part == "..") return std::nullopt;
    auto resolved = canonicalPath(candidate);
    // A request of "." resolves to the root itself and is refused here, because the bundle needs a
    // directory of its own.
    if (!resolved || !strictlyInside(*root, *resolved)) return std::nullopt;
    return std::filesystem::path(*resolved);
}

bool isInsideSupportBundleRoot(const std::string& home, const std::filesystem::path& directory) {
    auto root = canonicalPath(supportBundleRoot(home));
    auto resolved = canonicalPath(directory);
    return root && resolved && strictlyInside(*root, *resolved);
}

std::expected<std::filesystem::path, ToolResult> requestedSupportBundleDirectory(const json& params,
                                                                                 const std::string& home, Date start) {
    // Params that are not an object count as having no "dir" and get the automatic name. A "dir"
    // that is present but not a string, null included, is refused.
    auto it = params.is_object() ? params.find("dir") : params.end();
    if (!params.is_object() || it == params.end()) return defaultSupportBundleDirectory(home, start, makeRandomUUIDString());
    if (!it->is_string()) return std::unexpected(invalidDirectory());
    const std::string dir = trimmed(it->get<std::string>());
    // A blank "dir" is refused, not treated as omitted.
    if (dir.empty()) return std::unexpected(invalidDirectory());
    auto resolved = resolveRequestedSupportBundleDirectory(home, dir);
    if (!resolved) return std::unexpected(invalidDirectory());
    return *resolved;
}

std::function<void()> supportBundleWriteBoundary(std::optional<TraceID> trace) {
    // The closure owns its copy of the trace id, so it does not depend on the caller's variable
    // staying alive.
    return [trace = std::move(trace)] { OperationTraceWriteBoundaryArm::markCrossed(trace); };
}

ToolResult exportSupportBundle(const std::string& home, const std::filesystem::path& directory,
                               const HandlerDependencies::SupportBundleExporter& exporter,
                               const std::optional<TraceID>& trace) {
    std::expected<HandlerDependencies::SupportBundleResult, std::string> exported = std::unexpected(std::string());
    // An exporter that throws is turned into an ordinary failure, so the calling command still
    // reaches CommandTraces::finish.
    try {
        exported = exporter(directory, supportBundleWriteBoundary(trace));
    } catch (...) {
        exported = std::unexpected(std::string("the exporter threw"));
    }
    if (!exported) return exportFailed();
    // The check uses the directory the exporter reports, not the one requested, and resolves it
    // afresh: a component may have become a link since the first check.
    if (!isInsideSupportBundleRoot(home, exported->directory)) {
        // Removed only through what the writer recorded when it made the directory; a directory the
        // record cannot prove (a link swapped in, another's directory, an exporter of its own) stays.
        if (auto written = SupportBundleBuilder::takeWrittenDirectory(exported->directory))
            (void)SupportBundleBuilder::removeWrittenDirectory(*written);
        // The exporter has already reported success at this point, so the answer states that a
        // write was attempted.
        return makeToolResult(HonestContract::encodeFailure(
                                  FailureError::supportBundleExportFailed,
                                  "support bundle directory escaped the containment root after creation; refused",
                                  json{{"write_attempted", true}}),
                              true);
    }
    (void)SupportBundleBuilder::takeWrittenDirectory(exported->directory);
    json files = json::array();
    for (const auto& [name, sha256] : exported->files) files.push_back(json{{"name", name}, {"sha256", sha256}});
    return makeToolResult(HonestContract::encodeVerified(json{
                              {"bundle_path", withoutTrailingSlash(exported->directory.string())}, {"files", files}}),
                          false);
}

ToolResult exportSupportBundleCommand(const json& params, std::shared_ptr<ChannelRouter> router,
                                      const std::optional<HandlerDependencies::SupportBundleExporter>& exporter) {
    // One start time serves both the automatic directory name and the creation time the default
    // exporter puts in the bundle.
    const Date start = std::chrono::system_clock::now();
    const std::string home = SecureFD::homeDirectory();
    auto directory = requestedSupportBundleDirectory(params, home, start);
    if (!directory) return directory.error();
    // The trace is opened only after the directory is accepted, and the same trace goes to the
    // write boundary and to finish.
    const auto trace = CommandTraces::start(ToolID::logicSystem, "export_support_bundle");
    const auto chosen = exporter ? *exporter : defaultSupportBundleExporter(std::move(router), start);
    return CommandTraces::finish(exportSupportBundle(home, *directory, chosen, trace), trace);
}

} // namespace corvane::SystemDispatcher
