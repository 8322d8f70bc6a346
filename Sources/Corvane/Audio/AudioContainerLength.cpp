#include "Corvane/Audio/AudioContainerLength.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace corvane::AudioAnalyzer {

namespace {

// A real header holds a handful of chunks before the sample data; past this many the walk gives up
// rather than read its way through a file made of tiny chunks.
constexpr int containerMaximumChunks = 1024;
// The size a streaming writer leaves in a 32-bit field when it never learnt the length.
constexpr std::uint64_t containerUnstatedSize = 0xFFFFFFFFU;

std::uint16_t containerLE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t containerLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t containerLE64(const unsigned char* p) {
    return static_cast<std::uint64_t>(containerLE32(p)) | (static_cast<std::uint64_t>(containerLE32(p + 4)) << 32);
}
std::uint16_t containerBE16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t containerBE32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

bool containerIs(const unsigned char* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

bool containerRead(const ContainerBytes& bytes, std::uint64_t offset, std::span<unsigned char> into) {
    return bytes(offset, into) == into.size();
}

// The offset of the chunk after one at `offset` with `size` bytes of body, padded to an even length;
// absent when it would not fit in 64 bits.
std::optional<std::uint64_t> containerNextChunk(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t body = size + (size & 1U);
    if (body < size || offset > std::numeric_limits<std::uint64_t>::max() - 8 - body) return std::nullopt;
    return offset + 8 + body;
}

// Bytes per frame of a WAVE format chunk whose data libsndfile lays out one sample after another;
// absent for compressed encodings, whose frame count the data size does not give.
std::optional<std::uint64_t> wavFrameBytes(std::span<const unsigned char> fmt) {
    if (fmt.size() < 16) return std::nullopt;
    std::uint16_t tag = containerLE16(fmt.data());
    const std::uint16_t channels = containerLE16(fmt.data() + 2);
    const std::uint16_t bits = containerLE16(fmt.data() + 14);
    if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the encoding is the first two bytes of the sub-format GUID, whose
        // remaining bytes are the fixed base for the classic tags.
        static constexpr std::array<unsigned char, 14> base{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (fmt.size() < 40 || !std::equal(base.begin(), base.end(), fmt.begin() + 26)) return std::nullopt;
        tag = containerLE16(fmt.data() + 24);
    }
    std::uint64_t sampleBytes = 0;
    if (tag == 1 && bits >= 1 && bits <= 64) sampleBytes = (bits + 7U) / 8U;      // integer PCM
    else if (tag == 3 && (bits == 32 || bits == 64)) sampleBytes = bits / 8U;    // IEEE float
    else if ((tag == 6 || tag == 7) && bits == 8) sampleBytes = 1;               // A-law, mu-law
    if (sampleBytes == 0 || channels == 0) return std::nullopt;
    return sampleBytes * channels;
}

std::optional<std::int64_t> containerFrames(std::uint64_t dataBytes, std::uint64_t frameBytes) {
    const std::uint64_t frames = dataBytes / frameBytes;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::int64_t>::max()));
}

std::optional<std::int64_t> wavStatedFrames(const ContainerBytes& bytes, bool sixtyFour) {
    std::optional<std::uint64_t> ds64Data;
    std::optional<std::uint64_t> frameBytes;
    std::optional<std::uint64_t> dataBytes;
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < containerMaximumChunks; ++chunk) {
        std::array<unsigned char, 8> head{};
        if (!containerRead(bytes, offset, head)) return std::nullopt;
        std::uint64_t size = containerLE32(head.data() + 4);
        if (containerIs(head.data(), "ds64") && sixtyFour) {
            std::array<unsigned char, 24> body{};
            if (size < body.size() || !containerRead(bytes, offset + 8, body)) return std::nullopt;
            ds64Data = containerLE64(body.data() + 8);
        } else if (containerIs(head.data(), "fmt ") && !frameBytes) {
            std::array<unsigned char, 40> body{};
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, body.size()));
            if (!containerRead(bytes, offset + 8, std::span(body).first(wanted))) return std::nullopt;
            frameBytes = wavFrameBytes(std::span<const unsigned char>(body).first(wanted));
            if (!frameBytes) return std::nullopt;
        } else if (containerIs(head.data(), "data") && !dataBytes) {
            if (size == containerUnstatedSize) {
                // RF64 keeps the real size in ds64; a plain RIFF with this size never stated one.
                if (!sixtyFour || !ds64Data) return std::nullopt;
                size = *ds64Data;
            }
            dataBytes = size;
        }
        if (frameBytes && dataBytes) return containerFrames(*dataBytes, *frameBytes);
        const auto next = containerNextChunk(offset, size);
        if (!next) return std::nullopt;
        offset = *next;
    }
    return std::nullopt;
}

// AIFF-C compression kinds that are plain samples, whose COMM frame count is the frame count decoded.
bool aifcUncompressed(const unsigned char* kind) {
    static constexpr std::array<std::string_view, 16> kinds{"NONE", "twos", "sowt", "raw ", "in24", "42ni",
                                                            "in32", "23ni", "fl32", "FL32", "fl64", "FL64",
                                                            "ulaw", "ULAW", "alaw", "ALAW"};
    return std::ranges::any_of(kinds, [&](std::string_view k) { return containerIs(kind, k); });
}

std::optional<std::int64_t> aiffStatedFrames(const ContainerBytes& bytes, bool compressedForm) {
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < containerMaximumChunks; ++chunk) {
        std::array<unsigned char, 8> head{};
        if (!containerRead(bytes, offset, head)) return std::nullopt;
        const std::uint64_t size = containerBE32(head.data() + 4);
        if (containerIs(head.data(), "COMM")) {
            std::array<unsigned char, 22> body{};
            const std::size_t needed = compressedForm ? 22 : 18;
            if (size < needed || !containerRead(bytes, offset + 8, std::span(body).first(needed))) return std::nullopt;
            if (containerBE16(body.data()) == 0) return std::nullopt;
            if (compressedForm && !aifcUncompressed(body.data() + 18)) return std::nullopt;
            return static_cast<std::int64_t>(containerBE32(body.data() + 2));
        }
        const auto next = containerNextChunk(offset, size);
        if (!next) return std::nullopt;
        offset = *next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> containerStatedFrames(const ContainerBytes& bytes) {
    std::array<unsigned char, 12> form{};
    if (!containerRead(bytes, 0, form)) return std::nullopt;
    const unsigned char* kind = form.data() + 8;
    if (containerIs(form.data(), "RIFF") && containerIs(kind, "WAVE")) return wavStatedFrames(bytes, false);
    if ((containerIs(form.data(), "RF64") || containerIs(form.data(), "BW64")) && containerIs(kind, "WAVE")) {
        return wavStatedFrames(bytes, true);
    }
    if (containerIs(form.data(), "FORM") && containerIs(kind, "AIFF")) return aiffStatedFrames(bytes, false);
    if (containerIs(form.data(), "FORM") && containerIs(kind, "AIFC")) return aiffStatedFrames(bytes, true);
    return std::nullopt;
}

std::optional<std::int64_t> containerStatedFrames(int descriptor) {
    return containerStatedFrames([descriptor](std::uint64_t offset, std::span<unsigned char> into) -> std::size_t {
        const auto last = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
        if (offset > last - into.size()) return 0;
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got = ::pread(descriptor, into.data() + done, into.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    });
}

}  // namespace corvane::AudioAnalyzer
