#pragma once

// What the public-evidence tests share: archives built by the system's Python `tarfile` from a small
// description, a public directory laid out with an executable and its two archives, and the
// harness's trusted verb run as a child with only the variables a row hands it (the key variables
// never leak in from the test process), its streams captured.

#include "CommandLine/HarnessEnvironment.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test::public_evidence {

namespace fs = std::filesystem;
using nlohmann::json;

// Sized and read at once: the bundles hold copies of the whole harness executable.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode, fs::perm_options::replace);
}

/// A member of a test archive: `type` "file" (the default), "executable" (the executable's bytes),
/// "symlink", "hardlink", "directory" or "sparse" (a GNU sparse entry that stores no data but
/// declares `size` bytes); `count` copies with "{i}" in the name replaced by the copy's number.
inline json member(const std::string& name, const std::string& type = "file", int mode = 0644) {
    return {{"name", name}, {"type", type}, {"mode", mode}};
}
inline json executableMember(const std::string& name = "Corvane", int mode = 0755) {
    return member(name, "executable", mode);
}

/// The builder: one gzip-compressed GNU tar archive per entry of the description.
inline const char* archiveBuilder = R"PY(
import io, json, sys, tarfile
spec = json.load(open(sys.argv[1]))
executable = open(spec["executable"], "rb").read()
for archive in spec["archives"]:
    with tarfile.open(archive["path"], "w:gz", format=tarfile.GNU_FORMAT, compresslevel=1) as tar:
        for m in archive["members"]:
            for i in range(m.get("count", 1)):
                info = tarfile.TarInfo(m["name"].replace("{i}", str(i)))
                info.mode = m.get("mode", 0o644)
                kind = m.get("type", "file")
                if kind in ("symlink", "hardlink"):
                    info.type = tarfile.SYMTYPE if kind == "symlink" else tarfile.LNKTYPE
                    info.linkname = m.get("target", "Corvane")
                    tar.addfile(info)
                elif kind == "directory":
                    info.type = tarfile.DIRTYPE
                    tar.addfile(info)
                elif kind == "sparse":
                    info.type = tarfile.GNUTYPE_SPARSE
                    header = bytearray(info.tobuf(tarfile.GNU_FORMAT, tar.encoding, tar.errors))
                    header[483:495] = tarfile.itn(m["size"], 12, tarfile.GNU_FORMAT)
                    header[148:156] = b"        "
                    header[148:155] = bytes("%06o\0" % sum(header[:512]), "ascii")
                    tar.fileobj.write(header)
                    tar.offset += len(header)
                else:
                    data = executable if kind == "executable" else m.get("text", "x").encode()
                    info.size = len(data)
                    tar.addfile(info, io.BytesIO(data))
)PY";

/// Builds each (path, members) archive with the executable at `executable` as the executable's bytes.
inline void buildArchives(const fs::path& executable, const std::vector<std::pair<fs::path, json>>& archives,
                          const fs::path& scratch) {
    json spec = {{"executable", executable.string()}, {"archives", json::array()}};
    for (const auto& [path, members] : archives) spec["archives"].push_back({{"path", path.string()}, {"members", members}});
    const auto specPath = scratch / "archives.json";
    writeFile(specPath, spec.dump());
    // The deadline only guards the suite against a hung interpreter.
    const auto result = BoundedProcessRunner::run("/usr/bin/python3", {"-I", "-c", archiveBuilder, specPath.string()},
                                                  4096, 300.0);
    const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->exitCode, 0) << output->stderr;
    fs::remove(specPath);
}

/// The artefacts of a release laid out in `directory`: "Corvane" with `executable`'s bytes (0755) and
/// both archives holding it as their one member "Corvane".
inline void layOutPublicDirectory(const fs::path& directory, const fs::path& executable, const fs::path& scratch) {
    fs::create_directories(directory);
    writeFile(directory / "Corvane", readFile(executable), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    buildArchives(executable,
                  {{directory / "Corvane-macOS-universal.tar.gz", json::array({executableMember()})},
                   {directory / "Corvane-macOS-arm64.tar.gz", json::array({executableMember()})}},
                  scratch);
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using Variables = std::vector<std::pair<std::string, std::string>>;

/// `corvane-harness trusted ARGUMENTS...` with HOME and XDG_RUNTIME_DIR under `home`; neither key
/// variable unless `variables` names it.
inline Outcome trustedChild(const std::vector<std::string>& arguments, const fs::path& home, const Variables& variables = {}) {
    const std::string binary = corvane::testing::harnessBinary();
    const auto outPath = home / ".stdout", errPath = home / ".stderr";
    const auto runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment;
    for (auto& entry : corvane::testing::harnessEnvironment(home))
        if (!entry.starts_with(std::string(TrustedQualification::signingKeyVariable) + "=") &&
            !entry.starts_with(std::string(trustedPublicKeyVariable) + "=") && !entry.starts_with("XDG_RUNTIME_DIR="))
            environment.push_back(entry);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{binary, "trusted"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
    fs::remove(outPath);
    fs::remove(errPath);
    return outcome;
}

/// What the trusted commands print for a single rejection.
inline json rejectionOnly(const std::string& reason, const std::optional<std::string>& actual = std::nullopt) {
    json rejection = {{"reason", reason}};
    if (actual) rejection["actual"] = *actual;
    return {{"promotable", false}, {"rejections", json::array({rejection})}};
}

/// The one reason of a rejection outcome (exit 1, JSON on standard output, standard error empty).
inline std::string rejectionReason(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto document = json::parse(outcome.out, nullptr, false);
    if (document.is_discarded() || !document.contains("rejections") || document["rejections"].size() != 1) {
        ADD_FAILURE() << "not a single rejection: " << outcome.out;
        return {};
    }
    EXPECT_EQ(document, rejectionOnly(document["rejections"][0]["reason"]));
    return document["rejections"][0]["reason"];
}

/// Every regular file under `directory`, by relative path, with its bytes.
inline std::map<std::string, std::string> filesUnder(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), directory).string()] = readFile(entry.path());
    return files;
}

/// No key text in the child's streams or in any of `files`.
inline void expectNoKeyText(const Outcome& outcome, const std::map<std::string, std::string>& files,
                            const std::vector<std::string>& keyTexts) {
    for (const auto& text : keyTexts) {
        EXPECT_EQ(outcome.out.find(text), std::string::npos);
        EXPECT_EQ(outcome.err.find(text), std::string::npos);
        for (const auto& [path, bytes] : files) EXPECT_EQ(bytes.find(text), std::string::npos) << path;
    }
}

} // namespace corvane::test::public_evidence
