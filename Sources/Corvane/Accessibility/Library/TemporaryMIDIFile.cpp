/*
 * Creates and deletes the directories that hold generated MIDI files, and tracks each one twice:
 * in the registry of managed files and in a process-wide map from directory to file. create fills
 * both records, remove clears both for one file, and removeAll does so for all that are left. The
 * mutex guards only the map; registry calls and disk work happen outside it.
 */
#include "Corvane/Accessibility/Library/TemporaryMIDIFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::SMFWriter {

namespace {

// The files made and not yet removed, so that the process can remove them on its way out even when the
// work that made one is still running.
struct LiveFiles {
    std::mutex mutex;
    std::map<std::filesystem::path, std::filesystem::path> directories; // directory -> file
};

LiveFiles& liveFiles() {
    static auto* files = new LiveFiles(); // never destroyed: abandoned work may still remove its file
    return *files;
}

} // namespace

std::expected<TemporaryMIDIFile, std::error_code> TemporaryMIDIFile::create(const std::filesystem::path& parent) {
    std::string base = parent.lexically_normal().string();
    // "/tmp/" becomes "/tmp", so the pattern has no double slash; the root "/" is left alone.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/Corvane-" + std::to_string(::getuid()) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        // An error code of 0 would read as success, so EIO stands in for it.
        int error = errno != 0 ? errno : EIO;
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    TemporaryMIDIFile file;
    file.directoryURL = std::filesystem::path(buffer.data());
    // Only the path is formed here; the MIDI file itself is not written.
    file.fileURL = file.directoryURL / (makeRandomUUIDString() + ".mid");
    ManagedMIDIFileRegistry::shared().add(file.fileURL.string());
    {
        std::lock_guard guard(liveFiles().mutex);
        liveFiles().directories[file.directoryURL] = file.fileURL;
    }
    return file;
}

void TemporaryMIDIFile::remove(const TemporaryMIDIFile& file) {
    ManagedMIDIFileRegistry::shared().remove(file.fileURL.string());
    std::error_code ignored;
    std::filesystem::remove_all(file.directoryURL, ignored);
    std::lock_guard guard(liveFiles().mutex);
    liveFiles().directories.erase(file.directoryURL);
}

std::vector<std::filesystem::path> TemporaryMIDIFile::removeAll() {
    std::map<std::filesystem::path, std::filesystem::path> taken;
    {
        std::lock_guard guard(liveFiles().mutex);
        // Taking the whole map in one step lets the slow deletions run without the lock, and a
        // second caller finds nothing left to remove twice.
        taken.swap(liveFiles().directories);
    }
    std::vector<std::filesystem::path> removed;
    for (const auto& [directory, fileURL] : taken) {
        ManagedMIDIFileRegistry::shared().remove(fileURL.string());
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        removed.push_back(directory);
    }
    return removed;
}

} // namespace corvane::SMFWriter
