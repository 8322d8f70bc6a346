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
std::optional<std::uint64_t> wavFrameBytes(std::span<const unsigned char> fmt, bool bigEndian = false) {
    if (fmt.size() < 16) return std::nullopt;
    const auto field16 = bigEndian ? containerBE16 : containerLE16;
    std::uint16_t tag = field16(fmt.data());
    const std::uint16_t channels = field16(fmt.data() + 2);
    const std::uint16_t bits = field16(fmt.data() + 14);
    if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the encoding is the first two bytes of the sub-format GUID, whose
        // remaining bytes are the fixed base for the classic tags.
        static constexpr std::array<unsigned char, 14> base{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (fmt.size() < 40 || !std::equal(base.begin(), base.end(), fmt.begin() + 26)) return std::nullopt;
        tag = field16(fmt.data() + 24);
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

// RIFF and its 64-bit forms are little-endian; RIFX is the same layout with big-endian fields.
std::optional<std::int64_t> wavStatedFrames(const ContainerBytes& bytes, bool sixtyFour, bool bigEndian = false) {
    const auto field32 = bigEndian ? containerBE32 : containerLE32;
    std::optional<std::uint64_t> ds64Data;
    std::optional<std::uint64_t> frameBytes;
    std::optional<std::uint64_t> dataBytes;
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < containerMaximumChunks; ++chunk) {
        std::array<unsigned char, 8> head{};
        if (!containerRead(bytes, offset, head)) return std::nullopt;
        std::uint64_t size = field32(head.data() + 4);
        if (containerIs(head.data(), "ds64") && sixtyFour) {
            std::array<unsigned char, 24> body{};
            if (size < body.size() || !containerRead(bytes, offset + 8, body)) return std::nullopt;
            ds64Data = containerLE64(body.data() + 8);
        } else if (containerIs(head.data(), "fmt ") && !frameBytes) {
            std::array<unsigned char, 40> body{};
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, body.size()));
            if (!containerRead(bytes, offset + 8, std::span(body).first(wanted))) return std::nullopt;
            frameBytes = wavFrameBytes(std::span<const unsigned char>(body).first(wanted), bigEndian);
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

// Sony Wave64: every chunk is named by a 16-byte GUID and sized in 64 bits (the size counts the 24-byte
// chunk header), bodies padded to a multiple of 8. The four GUIDs as they lie in the file.
constexpr std::array<unsigned char, 16> w64Riff{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<unsigned char, 16> w64Wave{0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<unsigned char, 16> w64Fmt{0x66, 0x6D, 0x74, 0x20, 0xF3, 0xAC, 0xD3, 0x11,
                                               0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<unsigned char, 16> w64Data{0x64, 0x61, 0x74, 0x61, 0xF3, 0xAC, 0xD3, 0x11,
                                                0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool w64Is(const unsigned char* p, const std::array<unsigned char, 16>& guid) {
    return std::equal(guid.begin(), guid.end(), p);
}

std::optional<std::int64_t> w64StatedFrames(const ContainerBytes& bytes) {
    constexpr std::uint64_t header = 24;
    std::optional<std::uint64_t> frameBytes;
    std::uint64_t offset = 40;
    for (int chunk = 0; chunk < containerMaximumChunks; ++chunk) {
        std::array<unsigned char, 24> head{};
        if (!containerRead(bytes, offset, head)) return std::nullopt;
        const std::uint64_t size = containerLE64(head.data() + 16);
        if (size < header) return std::nullopt;
        const std::uint64_t body = size - header;
        if (w64Is(head.data(), w64Fmt) && !frameBytes) {
            std::array<unsigned char, 40> fmt{};
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(body, fmt.size()));
            if (!containerRead(bytes, offset + header, std::span(fmt).first(wanted))) return std::nullopt;
            frameBytes = wavFrameBytes(std::span<const unsigned char>(fmt).first(wanted));
            if (!frameBytes) return std::nullopt;
        } else if (w64Is(head.data(), w64Data)) {
            // The sample data comes after the format in every file libsndfile reads.
            if (!frameBytes) return std::nullopt;
            return containerFrames(body, *frameBytes);
        }
        const std::uint64_t padded = size + ((8 - (size % 8)) % 8);
        if (padded < size || offset > std::numeric_limits<std::uint64_t>::max() - padded) return std::nullopt;
        offset += padded;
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
    if (containerIs(form.data(), "RIFX") && containerIs(kind, "WAVE")) return wavStatedFrames(bytes, false, true);
    if ((containerIs(form.data(), "RF64") || containerIs(form.data(), "BW64")) && containerIs(kind, "WAVE")) {
        return wavStatedFrames(bytes, true);
    }
    if (containerIs(form.data(), "FORM") && containerIs(kind, "AIFF")) return aiffStatedFrames(bytes, false);
    if (containerIs(form.data(), "FORM") && containerIs(kind, "AIFC")) return aiffStatedFrames(bytes, true);
    std::array<unsigned char, 40> wave64{};
    if (containerRead(bytes, 0, wave64) && w64Is(wave64.data(), w64Riff) && w64Is(wave64.data() + 24, w64Wave)) {
        return w64StatedFrames(bytes);
    }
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
