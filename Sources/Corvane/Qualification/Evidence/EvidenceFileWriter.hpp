#pragma once

// How an evidence file reaches the disk: whole or not at all. The bytes go to a fresh temporary file
// beside the destination, are flushed to the device, and the temporary file is renamed over the
// destination, so a reader (or a digest) never sees half a file and a failed write leaves the old
// file as it was.

#include "Corvane/Qualification/Runner/RunnerError.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace corvane {

/// Writes `bytes` to `destination` (mode 0644 before the umask), replacing a file already there. A
/// failure leaves no temporary file behind and answers the failing call's description.
std::expected<void, QualificationError> writeEvidenceFileAtomically(const std::filesystem::path& destination,
                                                                    std::string_view bytes);

} // namespace corvane
