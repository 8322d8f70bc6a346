#pragma once

// The guards of the public export, which writes beside release artefacts it did not make in a
// directory that may change while it works: the public directory must be provably apart from the
// private bundle, the executable must be the qualified one, and each archive must hold exactly that
// executable and nothing that could shadow or escape a path. Archives are judged by the system's
// own Python in an isolated child with an emptied environment, so no key or variable of ours reaches
// it; the archive is only read, never extracted.

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Qualification/Runner/RunnerError.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::PublicArtifacts {

/// How the archive check starts its child: `BoundedProcessRunner::run`'s shape, so tests can stand in.
using ProcessRunner = std::function<BoundedProcessRunner::Result(const std::string& executable,
                                                                 const std::vector<std::string>& arguments,
                                                                 std::int64_t maxOutputBytes, double timeout)>;

inline constexpr std::int64_t archiveCheckOutputLimit = 1024;
inline constexpr double archiveCheckDeadlineSeconds = 30.0;
inline constexpr int directoryWalkLimit = 4096;

/// The fixed check the child runs (`python3 -I -c SCRIPT ARCHIVE DIGEST`); it prints "ok" and a line
/// feed only for an archive it accepts.
extern const std::string archiveCheckScript;

/// True only when neither directory is the other or an ancestor of it. A directory that is missing,
/// named through a symbolic link, or any failing system call answers false.
bool directoriesAreDisjoint(const std::filesystem::path& publicDirectory, const std::filesystem::path& bundleDirectory);

/// Whether `archive` passes the check against `expectedDigest`: a copy goes into a fresh
/// "public-archive-" + UUID directory (0700) under `temporaryDirectory` for the child to read, and is
/// removed whatever the outcome. Fails only when the directory or the copy cannot be made.
std::expected<bool, QualificationError> archivePasses(const std::string& archive, const std::string& expectedDigest,
                                                      const std::filesystem::path& temporaryDirectory,
                                                      const ProcessRunner& runner);

/// The three artefacts of the public directory in table order with their digests: the executable's
/// must be `expectedExecutableDigest`, each archive must pass the check. `invalid()` for a refusal,
/// the bounded reader's error for an unreadable artefact, the platform's error when the temporary
/// copy cannot be made.
std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
checkPublicArtifacts(const std::filesystem::path& publicDirectory, const std::string& expectedExecutableDigest,
                     const ProcessRunner& runner = BoundedProcessRunner::run);
/// The same with the archive copies under `temporaryDirectory` (the private temporary directory otherwise).
std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
checkPublicArtifacts(const std::filesystem::path& publicDirectory, const std::string& expectedExecutableDigest,
                     const ProcessRunner& runner, const std::filesystem::path& temporaryDirectory);

/// The three artefacts of the public directory read again (bounded) in table order with their digests.
std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
readArtifactDigests(const std::filesystem::path& publicDirectory);

} // namespace corvane::PublicArtifacts
