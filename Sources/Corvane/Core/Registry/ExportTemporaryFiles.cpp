/*
 * Creates a fresh directory for each export, picks a random .mid name inside it and records that
 * path in a process-wide registry, which isManaged consults. The file itself is not created here,
 * only its directory. Registration and lookup both go through canonicalPath, so different
 * spellings of one path meet in the same entry. The caller ends the lifetime with remove, which
 * drops the entries and deletes the directory.
 */
#include "Corvane/Core/Registry/ExportTemporaryFiles.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include <openssl/rand.h>

#include "Platform/Files/UserDirectories.hpp"

namespace corvane::ExportTemporaryFiles {

namespace {

std::string randomUUIDText() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // RAND_bytes only fails when the system has no entropy source; fall back to the kernel's.
        if (FILE* urandom = std::fopen("/dev/urandom", "rb")) {
            std::fread(bytes.data(), 1, bytes.size(), urandom);
            std::fclose(urandom);
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

// Judges a code by whether the C library has a message for it; callers replace an unknown one with
// a general error.
bool isKnownPosixError(int code) {
    return code > 0 && std::generic_category().message(code).rfind("Unknown error", 0) != 0;
}

} // namespace

std::string canonicalPath(const std::filesystem::path& path) {
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet, as with a file registered
    // before it is written.
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    return resolved.string();
}

ManagedExportFileRegistry& ManagedExportFileRegistry::shared() {
    static ManagedExportFileRegistry registry;
    return registry;
}

void ManagedExportFileRegistry::registerFile(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    paths_.insert(canonicalPath(file));
}

void ManagedExportFileRegistry::unregisterDirectory(const std::filesystem::path& directory) {
    std::string prefix = canonicalPath(directory);
    // The closing slash keeps /tmp/a from also matching files under /tmp/ab.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::lock_guard guard(lock_);
    std::erase_if(paths_, [&](const std::string& path) { return path.starts_with(prefix); });
}

bool ManagedExportFileRegistry::isManaged(const std::filesystem::path& file) const {
    std::lock_guard guard(lock_);
    return paths_.contains(canonicalPath(file));
}

std::expected<TemporaryExportFile, std::error_code> makeTemporaryMIDIFile(const std::filesystem::path& baseDirectory) {
    std::string base = canonicalPath(baseDirectory);
    // A base of "/" becomes empty here, and the template then still starts with a single slash.
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::string templ = base + "/CorvaneExport-" + std::to_string(::getuid()) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // copy. It creates the directory with access for the owner only.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    errno = 0;
    if (::mkdtemp(buffer.data()) == nullptr) {
        int code = errno;
        return std::unexpected(std::error_code(isKnownPosixError(code) ? code : EIO, std::generic_category()));
    }
    std::filesystem::path directory(buffer.data());
    TemporaryExportFile file{directory / (randomUUIDText() + ".mid"), directory};
    ManagedExportFileRegistry::shared().registerFile(file.fileURL);
    return file;
}

std::expected<TemporaryExportFile, std::error_code> makeTemporaryMIDIFileInPrivateDirectory() {
    auto directory = platform::UserDirectories().privateTemporary();
    if (!directory) {
        int code = directory.error().code;
        return std::unexpected(std::error_code(isKnownPosixError(code) ? code : EACCES, std::generic_category()));
    }
    return makeTemporaryMIDIFile(*directory);
}

void remove(const TemporaryExportFile& file) {
    // Unregistering first means isManaged stops accepting the path before its file disappears. A
    // failed deletion is ignored, and the entry stays gone.
    ManagedExportFileRegistry::shared().unregisterDirectory(file.directoryURL);
    std::error_code ignored;
    std::filesystem::remove_all(file.directoryURL, ignored);
}

} // namespace corvane::ExportTemporaryFiles
