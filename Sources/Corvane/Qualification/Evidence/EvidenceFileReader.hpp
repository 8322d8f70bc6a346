#pragma once

// The one reader of evidence bundles and executables. A bundle comes from outside and may have been
// tampered with, so a read names a relative path inside one root, walks to it by directory
// descriptors without following a single symbolic link, takes only a regular file with one link and
// at most `limit` bytes, and afterwards proves that the file it read is still the file at that path
// and was not changed while it was read. The small file-system questions the qualification commands
// ask of a bundle sit beside it.

#include "Corvane/Qualification/Runner/RunnerError.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Evidence files, manifests, the attestation, waivers, transcripts and compensation records.
inline constexpr std::size_t evidenceFileSizeLimit = 16'777'216;
/// An executable, the candidate's or the running program's.
inline constexpr std::size_t executableSizeLimit = 268'435'456;

/// Called with the root extended by the relative path once the file passed its opening checks and
/// before any of its bytes are read; it cannot change what is read.
using EvidenceReadHook = std::function<void(const std::filesystem::path&)>;

/// The bytes of `relativePath` under `root`. Refusals are `RunnerError::invalidArguments` with one of
/// the reader's texts ("Invalid evidence path", "Unable to open evidence directory", "... directory
/// component", "... evidence file", "Evidence path is not a regular file", "Evidence file exceeds size
/// limit", "Evidence path changed during read"); a failing read call passes its own description on.
/// Every descriptor opened is closed before it returns.
std::expected<std::string, QualificationError> readEvidenceBytes(std::string_view relativePath,
                                                                 const std::filesystem::path& root, std::size_t limit,
                                                                 const EvidenceReadHook& hook = {});

/// The file inside `root` that a manifest entry's path names, or nothing when the path is empty,
/// absolute, climbs with "..", is one of the two manifests' own names (in any case), or reaches
/// outside the root or through a symbolic link.
std::optional<std::filesystem::path> containedEvidenceURL(std::string_view relativePath, const std::filesystem::path& root);

/// `readEvidenceBytes` at the evidence limit, gated by `containedEvidenceURL` ("Invalid or unreadable
/// evidence file: " + the path when the gate refuses). The read itself goes by the relative path.
std::expected<std::string, QualificationError> readEvidenceFile(std::string_view relativePath,
                                                                const std::filesystem::path& root,
                                                                const EvidenceReadHook& hook = {});

/// Whether a required artifact is there: only "evidence-manifest.json", the executable's file name
/// or a manifest path counts (anything else is absent without a look at the disk); an absolute name
/// is taken as it is, another inside the bundle; present when readable and a regular file, not a link.
bool isArtifactPresent(std::string_view name, const std::filesystem::path& bundle, std::string_view executableFileName,
                       const std::vector<std::string>& manifestPaths);

} // namespace corvane
