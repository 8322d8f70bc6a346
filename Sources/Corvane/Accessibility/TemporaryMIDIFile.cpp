/*
 * Makes a fresh directory with a random file path inside it, and takes both away again. create
 * only names and registers the file; writing it is left to the caller, who passes the same object
 * to remove when done.
 */
#include "Corvane/Accessibility/TemporaryMIDIFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Corvane/Accessibility/ManagedMIDIFiles.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::SMFWriter {

std::expected<TemporaryMIDIFile, std::error_code> TemporaryMIDIFile::create(const std::filesystem::path& parent) {
    std::string base = parent.lexically_normal().string();
    // Turns "/tmp/" into "/tmp" so that the pattern gets no double slash; the size test keeps "/"
    // from becoming empty.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/Corvane-" + std::to_string(::getuid()) + "-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        int error = errno != 0 ? errno : EIO;
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    TemporaryMIDIFile file;
    file.directoryURL = std::filesystem::path(buffer.data());
    file.fileURL = file.directoryURL / (makeRandomUUIDString() + ".mid");
    ManagedMIDIFileRegistry::shared().add(file.fileURL.string());
    return file;
}

void TemporaryMIDIFile::remove(const TemporaryMIDIFile& file) {
    ManagedMIDIFileRegistry::shared().remove(file.fileURL.string());
    // The error code overload keeps a failed deletion from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(file.directoryURL, ignored);
}

} // namespace corvane::SMFWriter
