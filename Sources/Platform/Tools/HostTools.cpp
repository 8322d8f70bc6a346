/*
 * Builds the exit status and output texts of codesign, xattr and lipo without running them. Each
 * function checks the argument shape first and answers a usage error if it does not fit. The
 * signature verdict comes from the caller, while the attribute and the architecture are read from
 * the file itself.
 */
#include "Platform/Tools/HostTools.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>
#include <vector>

namespace corvane::platform {

namespace {

// The first `size` bytes of the regular file at `path`. A plug-in binary can be swapped for a FIFO
// or a device: the open does not wait on one and nothing but a regular file is read.
bool readHeader(const std::string& path, unsigned char* into, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Checking the open descriptor, not the path, ensures that the file tested is the one read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::size_t done = 0;
    // A read may return fewer bytes than asked, so it repeats until size is reached. End of file
    // before that is a failure, so lipo reports a file under 20 bytes as one it can't open.
    while (ok && done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

ToolAnswer codesignAnswer(std::span<const std::string> arguments, bool isSigned) {
    if (arguments.empty()) return {2, "", "Usage: codesign -v [-R requirement] [-v] [options] path ...\n"};
    const auto& path = arguments.back();
    if (isSigned) return {0, "", path + ": valid on disk\n" + path + ": satisfies its Designated Requirement\n"};
    return {1, "", path + ": code object is not signed at all\n"};
}

ToolAnswer xattrAnswer(std::span<const std::string> arguments) {
    if (arguments.size() != 3 || arguments[0] != "-p") return {2, "", "usage: xattr -p attr_name file\n"};
    const auto& name = arguments[1];
    const auto& path = arguments[2];
    // macOS attributes live in Linux's user namespace.
    const std::string linuxName = "user." + name;
    std::vector<char> value(4096);
    auto length = ::getxattr(path.c_str(), linuxName.c_str(), value.data(), value.size());
    // The value has no terminating zero, so the returned length sets its end; an empty attribute
    // prints just the line feed.
    if (length >= 0) return {0, std::string(value.data(), static_cast<std::size_t>(length)) + "\n", ""};
    if (errno == ENODATA || errno == ENOTSUP) return {1, "", "xattr: " + path + ": No such xattr: " + name + "\n"};
    return {1, "", "xattr: " + path + ": No such file\n"};
}

ToolAnswer lipoAnswer(std::span<const std::string> arguments) {
    if (arguments.size() != 2 || arguments[0] != "-archs") return {1, "", "lipo: usage: lipo -archs file\n"};
    const auto& path = arguments[1];
    unsigned char header[20] = {};
    if (!readHeader(path, header, sizeof header))
        return {1, "", "fatal error: lipo: can't open input file: " + path + "\n"};
    if (!(header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F'))
        return {1, "", "fatal error: lipo: can't figure out the architecture type of: " + path + "\n"};
    // e_machine, at offset 18, in the file's byte order.
    const unsigned machine = header[5] == 2 ? (header[18] << 8 | header[19]) : (header[19] << 8 | header[18]);
    // A little-endian x86-64 file holds 62, 0 at offsets 18 and 19, giving 0 << 8 | 62 = 62; a
    // big-endian one would hold 0, 62.
    if (machine == 62) return {0, "x86_64\n", ""};
    if (machine == 183) return {0, "arm64\n", ""};
    return {1, "", "fatal error: lipo: can't figure out the architecture type of: " + path + "\n"};
}

} // namespace corvane::platform
