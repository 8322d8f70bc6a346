// logic://library/inventory: the first acceptable inventory file of a fixed candidate list, inside an
// allowlist of directories (links resolved) and under a size cap, answered byte for byte in the state
// envelope; a small not-cached body when none is usable. Nothing here scans or touches Logic Pro.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::ResourceHandlers {

namespace fs = std::filesystem;

namespace {

// Turns the environment and working directory into a list of candidate files and a list of
// permitted root directories, then answers with the first candidate that passes every check. Both
// lists are rebuilt on each read, so a changed variable takes effect at the next one. Candidates
// and roots go through the same path resolution, which is what makes the later prefix comparison
// meaningful. A refused candidate only moves the loop on to the next, so this code returns no
// error of its own: when all are refused, a fixed body is answered as ordinary contents.
std::string currentDirectory(const ReadServices& services) {
    if (services.currentDirectory)
        return services.currentDirectory();
    std::error_code error;
    auto path = fs::current_path(error);
    return error ? std::string(".") : path.string();
}

// An empty HOME counts as unset. Otherwise the paths built from it would be relative and would
// land under the working directory.
std::optional<std::string> homeDirectory(const ReadServices& services) {
    auto home = services.environmentValue("HOME");
    if (!home || home->empty())
        return std::nullopt;
    return home;
}

std::optional<std::string> applicationSupportDirectory(const ReadServices& services) {
    auto home = homeDirectory(services);
    if (!home)
        return std::nullopt;
    return (fs::path(*home) / "Library" / "Application Support").string();
}

// Relative paths against the working directory, then every link resolved (as far as the path exists).
std::string resolvedPath(const std::string& raw, const ReadServices& services) {
    fs::path path(raw);
    // The path is made absolute first because weakly_canonical may leave a relative path relative
    // when no part of it exists, and such a path could never match an absolute root.
    if (path.is_relative())
        path = fs::path(currentDirectory(services)) / path;
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    // The fallback still folds "." and ".." textually, so "/a/b/../c.json" is compared as
    // "/a/c.json".
    return error ? path.lexically_normal().string() : resolved.string();
}

void warn(const std::string& message) { Log::warnForSubsystem(message, Log::Subsystem::library); }

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out;
}

} // namespace

// Order is precedence, as the reader stops at the first usable file. The environment's path comes
// first, but it gets no exemption from the allowlist. The two "Resources" entries are relative and
// depend on the working directory, and the last two are left out when there is no home directory.
std::vector<std::string> libraryInventoryCandidatePaths(const ReadServices& services) {
    std::vector<std::string> out;
    if (auto value = services.environmentValue("CORVANE_LIBRARY_INVENTORY"); value && !value->empty())
        out.push_back(*value);
    out.push_back("Resources/library-inventory.json");
    out.push_back("Resources/library-inventory-disk.json");
    if (auto support = applicationSupportDirectory(services)) {
        out.push_back((fs::path(*support) / "Corvane" / "library-inventory.json").string());
        out.push_back((fs::path(*support) / "Corvane" / "library-inventory-disk.json").string());
    }
    return out;
}

std::vector<std::string> libraryInventoryAllowlist(const ReadServices& services) {
    std::vector<std::string> roots;
    if (auto support = applicationSupportDirectory(services))
        roots.push_back((fs::path(*support) / "Corvane").string());
    roots.push_back((fs::path(currentDirectory(services)) / "Resources").string());
    auto home = homeDirectory(services);
    if (home)
        roots.push_back((fs::path(*home) / "Music" / "Logic").string());
    if (auto value = services.environmentValue("CORVANE_INVENTORY_ALLOWLIST"); value && !value->empty()) {
        // Empty pieces are dropped, so "/a::/b" adds just "/a" and "/b". An empty piece that got
        // through would resolve to the working directory and permit everything below it.
        std::stringstream pieces(*value);
        std::string piece;
        while (std::getline(pieces, piece, ':'))
            if (!piece.empty())
                roots.push_back(piece);
    }
    std::vector<std::string> normalised;
    for (auto root : roots) {
        if (root.starts_with("~") && home)
            root = *home + root.substr(1);
        root = resolvedPath(root, services);
        // The closing slash makes the prefix test stop at a directory boundary. With the root
        // "/x/Corvane/", the file "/x/Corvane-old/a.json" does not match, while without the slash
        // it would.
        if (root.empty() || root.back() != '/')
            root += '/';
        // Compared after resolution, so two spellings of one directory are kept once, in the place
        // of the first.
        if (std::find(normalised.begin(), normalised.end(), root) == normalised.end())
            normalised.push_back(root);
    }
    return normalised;
}

// Returns the resolved path, and callers must open that one rather than the raw candidate, since
// the suffix, size and allowlist checks were made on it.
std::optional<std::string> resolveLibraryInventoryPath(const std::string& candidate,
                                                       const std::vector<std::string>& allowlist,
                                                       const ReadServices& services) {
    auto resolved = resolvedPath(candidate, services);
    // The suffix is tested on the link's target: "inventory.json" pointing at "notes.txt" is
    // refused. The test is case-sensitive, so ".JSON" is refused too.
    if (!resolved.ends_with(".json")) {
        warn("library-inventory path rejected (must end in .json): raw=" + candidate + ", resolved=" + resolved);
        return std::nullopt;
    }
    struct stat info {};
    // An absent file or a directory is passed over without a warning here. If no candidate works,
    // the reader's closing warning names them all.
    if (::stat(resolved.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    auto size = static_cast<std::uintmax_t>(info.st_size);
    // A file of exactly the cap is accepted. The cap is handed to the read again, because the size
    // seen here can change before the file is opened.
    if (size > libraryInventorySizeCap) {
        warn("library-inventory file exceeds " + std::to_string(libraryInventorySizeCap) +
             " bytes \u2014 refusing to load (raw=" + candidate + ", resolved=" + resolved +
             ", size=" + std::to_string(size) + ")");
        return std::nullopt;
    }
    for (const auto& root : allowlist)
        if (resolved.starts_with(root))
            return resolved;
    warn("library-inventory path rejected (outside allowlist): raw=" + candidate + ", resolved=" + resolved +
         ", allowlist=" + joined(allowlist));
    return std::nullopt;
}

ReadResult readLibraryInventory(const std::string& uri, const ReadServices& services) {
    auto candidates = libraryInventoryCandidatePaths(services);
    auto allowlist = libraryInventoryAllowlist(services);
    for (const auto& candidate : candidates) {
        auto resolved = resolveLibraryInventoryPath(candidate, allowlist, services);
        if (!resolved)
            continue;
        // Opened without waiting and checked on the descriptor: a FIFO or a device put where the
        // inventory belongs (or put there after the checks above) is skipped, never waited on. The
        // resolved path has no links left, so one that appears now is not followed out of the allowlist.
        auto read = SecureFD::readRegularFile(*resolved, libraryInventorySizeCap, SecureFD::FinalLink::refuse);
        if (!read) {
            if (read.error().kind == SecureFD::FDError::Kind::notRegularFile)
                warn("library-inventory path rejected (not a regular file): raw=" + candidate +
                     ", resolved=" + *resolved);
            continue;
        }
        const std::string& text = *read;
        // Validated once, without building a value; the stored text itself is answered, never rewritten.
        auto first = text.find_first_not_of(" \t\r\n");
        // The first character after whitespace must open an object or array, so valid but bare
        // JSON such as 42 or "text" is skipped, and so is an empty or blank file.
        bool container = first != std::string::npos && (text[first] == '{' || text[first] == '[');
        if (!container || !isValidUTF8(text) || !nlohmann::json::accept(text)) {
            warn("library-inventory file is not valid JSON, skipping: " + *resolved);
            continue;
        }
        // Stays empty if the stat fails. The body is still answered then, with a null age and a
        // null fetch time.
        std::optional<Date> modified;
        struct stat info {};
        if (::stat(resolved->c_str(), &info) == 0)
            modified = Date(std::chrono::duration_cast<Date::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        return contents(uri, stateEnvelope(cacheStamp(modified, services.currentTime()), false, std::nullopt, text));
    }
    warn("library-inventory cache missing at candidate paths: " + joined(candidates) +
         ". Run logic_library scan, or set CORVANE_LIBRARY_INVENTORY to an absolute path under the allowlist "
         "(extend via CORVANE_INVENTORY_ALLOWLIST if needed).");
    // Answered as contents rather than as a ResourceError, so a client can tell a missing
    // inventory from a failed read.
    return contents(uri, std::string(libraryInventoryNotCachedBody));
}

} // namespace corvane::ResourceHandlers
