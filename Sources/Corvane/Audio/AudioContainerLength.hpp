#pragma once

// The length a WAV or AIFF container states for its sample data. The decoder counts the frames that
// are present, so a file cut short reads as a shorter, complete file; the header still says how long
// it was meant to be. The header is outside input: the walk is bounded, sizes are overflow-checked,
// and anything it cannot account for leaves the length unstated rather than failing the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace corvane::AudioAnalyzer {

/// Reads up to `into.size()` bytes at `offset`; answers how many were read (fewer at the end of the file).
using ContainerBytes = std::function<std::size_t(std::uint64_t offset, std::span<unsigned char> into)>;

/// The frames stated by a RIFF/RIFX/RF64/BW64 WAVE or a Sony Wave64 (PCM, float, A-law, mu-law, also as
/// extensible) through its data chunk size, or by an AIFF/AIFF-C (uncompressed kinds) through its COMM
/// frame count (0 when it says 0, so that a count at odds with the samples present shows). Absent
/// for any other container or encoding, for the streaming placeholder size, and for a header whose
/// chunks cannot be walked to the facts needed.
std::optional<std::int64_t> containerStatedFrames(const ContainerBytes& bytes);
/// The same from an open descriptor, read with pread so its file offset stays where it was.
std::optional<std::int64_t> containerStatedFrames(int descriptor);

}  // namespace corvane::AudioAnalyzer
