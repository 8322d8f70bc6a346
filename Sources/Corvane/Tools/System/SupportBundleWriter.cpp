/*
 * Writes the bundle so that its final name appears only once the files are complete, then reads
 * them back. write() resolves the target below the home directory, fills a staging directory next
 * to it, syncs, renames it into place without replacing anything, and compares digests. Each
 * failure after staging is created goes through one cleanup that names the directory by identity
 * as well. On success a record goes into a map guarded by a mutex; takeWrittenDirectory hands it
 * out once, and removeWrittenDirectory checks it against the disk before removing anything.
 */
#include "Corvane/Tools/System/SupportBundleWriter.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::SupportBundleBuilder {

namespace {

using SecureFD::DirectoryIdentity;
using SecureFD::UniqueFD;

std::unexpected<WriteError> failure(WriteError::Kind kind, int error = 0) {
    return std::unexpected(WriteError{kind, error, std::nullopt});
}
// Keeps the whole descriptor error, so that WriteError::description can use its text in place of a
// bare errno.
std::unexpected<WriteError> failure(const SecureFD::FDError& error) {
    return std::unexpected(WriteError{WriteError::Kind::descriptor, error.error, error});
}

std::vector<std::string> componentsOf(const std::filesystem::path& path) {
    std::vector<std::string> out;
    // Iterating a path yields the root and, after a trailing slash, an empty part; both are
    // skipped, so "/a/b/" gives "a" and "b".
    for (const auto& part : path)
        if (part != "/" && !part.empty()) out.push_back(part.string());
    return out;
}

std::optional<DirectoryIdentity> identityOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    // Device and inode together identify a directory whatever its name, which is why the identity
    // survives the rename from staging to final name.
    return DirectoryIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Expected<void> writeFully(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so each round continues from what is done. An
        // interrupted call is retried.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(WriteError::Kind::systemCall, errno);
        }
        // Zero bytes taken would repeat the loop without progress, so it is reported as an I/O
        // error.
        if (n == 0) return failure(WriteError::Kind::systemCall, EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Expected<std::string> readToEnd(int fd) {
    std::string out;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(WriteError::Kind::systemCall, errno);
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Guards the map below; both write() and takeWrittenDirectory hold it while they touch the map.
std::mutex writtenMutex;
std::map<std::string, WrittenDirectory>& writtenDirectories() {
    static std::map<std::string, WrittenDirectory> map;
    return map;
}

std::string keyOf(const std::filesystem::path& directory) {
    // The key is made from the text alone, without asking the file system, so a record is still
    // found after the directory was replaced on disk. "/a/./b/" and "/a/b" give the same key.
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

std::string WriteError::description() const {
    if (fdError) return fdError->description();
    switch (kind) {
    case Kind::fileExists: return "file exists";
    case Kind::noPermission: return "no permission";
    case Kind::noSuchFile: return "no such file";
    case Kind::corruptFile: return "file read back differs from what was written";
    case Kind::systemCall:
    case Kind::descriptor: break;
    }
    return "system call failed (errno " + std::to_string(error) + ")";
}

// SHA256SUMS is not in this list, as a file cannot hold its own digest; sortedManifestFileNames
// adds it.
const std::vector<std::string>& checksummedFileNames() {
    static const std::vector<std::string> names = {"doctor.json", "manifest.json", "metadata.json",
                                                   "redaction_report.json", "traces.json"};
    return names;
}

const std::vector<std::string>& sortedManifestFileNames() {
    static const std::vector<std::string> names = [] {
        auto out = checksummedFileNames();
        out.push_back("SHA256SUMS");
        // Sorting is by byte value, so the capital "S" puts SHA256SUMS before doctor.json. write()
        // creates, reads back and reports the files in this order.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return names;
}

WriteRuntime WriteRuntime::live() {
    WriteRuntime runtime;
    // fsync stands in for F_FULLFSYNC, which Linux does not have.
    runtime.syncFile = [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; };
    runtime.syncDirectory = [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; };
    // Each of these hooks returns 0 or an errno. RENAME_NOREPLACE makes the kernel fail with
    // EEXIST when the target name is taken, which covers the time since ensureTargetDoesNotExist
    // looked.
    runtime.renameExclusive = [](int parent, const std::string& from, const std::string& to) {
        return ::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    };
    runtime.home = [] { return SecureFD::homeDirectory(); };
    return runtime;
}

Expected<void> ensureTargetDoesNotExist(const std::filesystem::path& path) {
    struct stat info {};
    // lstat also finds a dangling link, so a link under the target name counts as existing. A
    // missing parent gives ENOENT and counts as absent.
    if (::lstat(path.c_str(), &info) == 0) return failure(WriteError::Kind::fileExists, EEXIST);
    if (errno == ENOENT) return {};
    return failure(WriteError::Kind::systemCall, errno);
}

std::optional<std::vector<std::string>> resolvedPathComponents(const std::filesystem::path& path) {
    auto current = componentsOf(path.lexically_normal());
    std::vector<std::string> setAside;
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += "/" + part;
        return text.empty() ? std::string("/") : text;
    };
    struct stat info {};
    // Names that do not exist yet are set aside until an existing prefix is left for realpath,
    // then appended unchanged. At least one component stays, so a missing first component ends in
    // no result.
    while (current.size() >= 2 && ::lstat(joined(current).c_str(), &info) != 0) {
        setAside.insert(setAside.begin(), current.back());
        current.pop_back();
    }
    char buffer[PATH_MAX];
    if (!::realpath(joined(current).c_str(), buffer)) return std::nullopt;
    auto out = componentsOf(buffer);
    out.insert(out.end(), setAside.begin(), setAside.end());
    return out;
}

Expected<Result> write(const std::filesystem::path& directory, const Files& files, const WriteRuntime& runtime) {
    if (auto absent = ensureTargetDoesNotExist(directory); !absent) return std::unexpected(absent.error());
    auto target = resolvedPathComponents(directory);
    if (!target) return failure(WriteError::Kind::noPermission, EACCES);
    auto home = resolvedPathComponents(runtime.home ? runtime.home() : SecureFD::homeDirectory());
    if (!home) return failure(WriteError::Kind::noPermission, EACCES);
    // Comparing component by component keeps "/h/ab/x" from passing as below "/h/a", which a plain
    // text prefix would allow. The home directory itself is refused too.
    if (target->size() <= home->size() || !std::equal(home->begin(), home->end(), target->begin()))
        return failure(WriteError::Kind::noPermission, EACCES);

    std::string homePath;
    for (std::size_t i = 0; i < home->size(); ++i) homePath += "/" + (*target)[i];
    // Home has no components when it resolves to the root directory.
    if (homePath.empty()) homePath = "/";
    const int homeFD = ::open(homePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFD < 0) return failure(WriteError::Kind::systemCall, errno);
    UniqueFD homeDirectory(homeFD);

    // With home "/h/u" and target "/h/u/L/x", the parent components are "L" and the final name is
    // "x".
    const std::vector<std::string> parentComponents(target->begin() + static_cast<std::ptrdiff_t>(home->size()),
                                                    target->end() - 1);
    const std::string finalName = target->back();
    // From here to the read-back the work goes through descriptors and names relative to them, not
    // through the full path again.
    auto parent = SecureFD::openDirectoryChain(homeDirectory.get(), parentComponents, 0755);
    if (!parent) return failure(parent.error());

    // Staging sits in the same parent as the target, so the rename stays on one file system and is
    // a single step. The random part keeps concurrent writes apart.
    std::string stagingName = "." + finalName + ".tmp-" + makeRandomUUIDString();
    auto staging = SecureFD::createStagingDirectory(parent->get(), stagingName, 0700);
    if (!staging) return failure(staging.error());

    // Until the rename the staging directory goes with any failure; after it, the bundle itself.
    auto abandon = [&](const std::string& name, WriteError error) -> Expected<Result> {
        // The staging descriptor is let go first; cleanup then works from the parent's descriptor,
        // the name given and the recorded identity. Callers pass the staging name before the
        // rename and the final name after it.
        staging->first = UniqueFD();
        // Only the directory this write made: the same identity under either name.
        (void)SecureFD::teardownDirectory(parent->get(), name, staging->second);
        return std::unexpected(std::move(error));
    };

    for (const auto& name : sortedManifestFileNames()) {
        auto bytes = files.find(name);
        if (bytes == files.end()) return abandon(stagingName, WriteError{WriteError::Kind::noSuchFile, ENOENT, {}});
        auto file = SecureFD::createExclusiveFile(staging->first.get(), name, 0600);
        if (!file) return abandon(stagingName, WriteError{WriteError::Kind::descriptor, file.error().error, file.error()});
        if (auto written = writeFully(file->get(), bytes->second); !written) return abandon(stagingName, written.error());
        // Every file is synced before the directory, and the directory before the rename, so the
        // final name should not outlive a crash while its contents are lost.
        if (int error = runtime.syncFile(file->get()); error != 0)
            return abandon(stagingName, WriteError{WriteError::Kind::descriptor, error,
                                                   SecureFD::FDError{SecureFD::FDError::Kind::fullfsyncFailed, name, error}});
    }
    if (int error = runtime.syncDirectory(staging->first.get()); error != 0)
        return abandon(stagingName, WriteError{WriteError::Kind::systemCall, error, {}});
    if (int error = runtime.renameExclusive(parent->get(), stagingName, finalName); error != 0)
        return abandon(stagingName, WriteError{WriteError::Kind::systemCall, error, {}});
    // The staging directory now is the bundle: the same identity under its final name.
    const DirectoryIdentity bundleIdentity = staging->second;
    // Syncing the parent makes the rename itself durable. The bundle already has its final name,
    // so cleanup uses that name from here on.
    if (int error = runtime.syncDirectory(parent->get()); error != 0)
        return abandon(finalName, WriteError{WriteError::Kind::systemCall, error, {}});

    // An optional hook between rename and read-back; live() leaves it unset.
    if (runtime.beforeReadBack) runtime.beforeReadBack(directory);
    // The identity recorded for staging is given as the expected one, so that a different
    // directory under the final name is not read as the bundle.
    auto finalDirectory = SecureFD::openVerifiedDirectoryChain(parent->get(), {finalName},
                                                               std::vector<DirectoryIdentity>{bundleIdentity});
    if (!finalDirectory) return abandon(finalName, WriteError{WriteError::Kind::descriptor, 0, finalDirectory.error()});
    Result result{directory, {}};
    for (const auto& name : sortedManifestFileNames()) {
        auto expected = files.find(name);
        if (expected == files.end()) return abandon(finalName, WriteError{WriteError::Kind::noSuchFile, ENOENT, {}});
        auto file = SecureFD::openExistingForRead(finalDirectory->first.get(), name);
        if (!file) return abandon(finalName, WriteError{WriteError::Kind::descriptor, file.error().error, file.error()});
        auto bytes = readToEnd(file->get());
        if (!bytes) return abandon(finalName, bytes.error());
        const std::string digest = sha256Hex(*bytes);
        // The digest of the bytes on disk must match that of the bytes in memory; the reported
        // digest is the one from disk.
        if (digest != sha256Hex(expected->second))
            return abandon(finalName, WriteError{WriteError::Kind::corruptFile, 0, {}});
        result.files.push_back(FileDigest{name, digest});
    }

    // The record is made only after the read-back has passed, so a write that failed and was
    // cleaned up leaves none.
    WrittenDirectory written;
    written.homeRealPath = homePath;
    if (auto identity = identityOfDescriptor(homeDirectory.get())) written.home = *identity;
    written.parentComponents = parentComponents;
    if (auto chain = SecureFD::identityChain(homeDirectory.get(), parentComponents)) written.parentChain = chain->second;
    written.name = finalName;
    written.bundle = bundleIdentity;
    {
        std::lock_guard lock(writtenMutex);
        // A later write to the same path replaces an earlier record that nobody took.
        writtenDirectories()[keyOf(directory)] = std::move(written);
    }
    return result;
}

std::optional<WrittenDirectory> takeWrittenDirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(writtenMutex);
    auto& map = writtenDirectories();
    auto it = map.find(keyOf(directory));
    if (it == map.end()) return std::nullopt;
    // The record is moved out before erase destroys the entry; a second call for the same
    // directory finds nothing.
    auto written = std::move(it->second);
    map.erase(it);
    return written;
}

bool removeWrittenDirectory(const WrittenDirectory& written) {
    // The recorded path was already free of links, so O_NOFOLLOW makes the open fail if its last
    // component has since become one.
    const int homeFD = ::open(written.homeRealPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (homeFD < 0) return false;
    UniqueFD home(homeFD);
    // An identity that cannot be read compares unequal to the recorded one, so this also stops the
    // removal when fstat fails.
    if (identityOfDescriptor(home.get()) != written.home) return false;
    auto parent = SecureFD::openVerifiedDirectoryChain(home.get(), written.parentComponents, written.parentChain);
    if (!parent) return false;
    // Only the bundle this process wrote, by its identity: a directory that took its name since stays.
    return SecureFD::teardownDirectory(parent->first.get(), written.name, written.bundle).has_value();
}

} // namespace corvane::SupportBundleBuilder
