#pragma once

// Publication of "qualification-public.json" into a directory that other writers may touch: only
// descriptor-relative, exclusive creation, a check that the path still names the directory that was
// opened, and a hard link that refuses an existing name. The file is there complete or not at all,
// has mode 0600 and one link, and never replaces an earlier one. No flush to stable storage.

#include "Corvane/Qualification/Runner/RunnerError.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace corvane::PublicArtifacts {

/// `QualificationPublicEvidence::invalid()` for every failure but the data write, which fails with
/// its own error; the temporary ".qualification-public-" + UUID name is removed on every way out.
std::expected<void, QualificationError> writePublicEvidence(const std::string& bytes,
                                                            const std::filesystem::path& publicDirectory);

} // namespace corvane::PublicArtifacts
