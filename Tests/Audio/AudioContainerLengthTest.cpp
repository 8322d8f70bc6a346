// The length a container header states, over headers built byte by byte: the chunk layouts a writer
// may use (unknown and odd-sized chunks, extensible and 64-bit WAVE, AIFF-C kinds) and hostile ones
// (sizes that overflow, a walk of endless chunks, a header cut inside a chunk).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Corvane/Audio/AudioContainerLength.hpp"

namespace corvane {
namespace {

namespace AA = AudioAnalyzer;
using Bytes = std::vector<unsigned char>;

void put(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// Least significant byte first; bytes of the value beyond width are dropped. The value 0x1234 with
// width 2 becomes 34 12, and be() writes it as 12 34.
void le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void be(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
// A chunk with its stated size (which may lie) and its body, padded to an even length.
void chunk(Bytes& out, std::string_view id, std::uint64_t statedSize, const Bytes& body, bool bigEndian = false) {
    put(out, id);
    // The stated size is written independently of the body, which is how the cases claim more than
    // they hold.
    bigEndian ? be(out, statedSize, 4) : le(out, statedSize, 4);
    out.insert(out.end(), body.begin(), body.end());
    // The padding byte is not part of the stated size: a 3-byte body states 3 but takes 4, so a
    // walk must round up to find the next chunk.
    if (body.size() % 2 == 1) out.push_back(0);
}

// Builds the 16-byte format body. Sample widths round up to whole bytes, so 24-bit stereo has
// frames of 2 * 3 = 6 bytes.
Bytes fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
    Bytes body;
    le(body, tag, 2);
    le(body, channels, 2);
    le(body, 48000, 4);
    le(body, 48000ULL * channels * ((bits + 7U) / 8U), 4);
    le(body, channels * ((bits + 7U) / 8U), 2);
    le(body, bits, 2);
    return body;
}
Bytes extensibleBody(std::uint16_t channels, std::uint16_t containerBits, std::uint16_t subTag, bool standardGuid = true) {
    Bytes body = fmtBody(0xFFFE, channels, containerBits);
    // Counts the bytes that follow it: 2 + 4 + 2 + 14 = 22.
    le(body, 22, 2);
    // The valid bits are fixed at 24 while the container width is the caller's, so a 32-bit
    // container tells the two apart.
    le(body, 24, 2);
    le(body, 3, 4);
    le(body, subTag, 2);
    const unsigned char base[14]{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), base, base + 14);
    // Changing one byte makes the identifier foreign although its leading tag is still a known
    // one, so the tag alone must not be trusted to name the format.
    if (!standardGuid) body.back() ^= 0xFF;
    return body;
}
// A WAVE whose data chunk states `dataSize` bytes and holds `present` bytes (a cut file holds fewer).
Bytes wave(const Bytes& fmt, std::uint64_t dataSize, std::size_t present, std::string_view form = "RIFF",
           const Bytes& before = {}) {
    Bytes out;
    put(out, form);
    le(out, 0, 4);
    put(out, "WAVE");
    out.insert(out.end(), before.begin(), before.end());
    chunk(out, "fmt ", fmt.size(), fmt);
    put(out, "data");
    // Written without chunk() because the bytes present may be fewer than the size stated.
    le(out, dataSize, 4);
    out.resize(out.size() + present, 0x11);
    return out;
}
Bytes commBody(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, std::string_view kind = {}) {
    Bytes body;
    be(body, channels, 2);
    be(body, frames, 4);
    be(body, bits, 2);
    const unsigned char rate[10]{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), rate, rate + 10);
    // Without a kind the body stops at 18 bytes, which suits plain AIFF and serves as the
    // too-short body for AIFF-C; with one it grows to 24.
    if (!kind.empty()) {
        put(body, kind);
        body.push_back(0);
        body.push_back(0);
    }
    return body;
}
Bytes aiff(const Bytes& comm, std::string_view form = "AIFF", const Bytes& before = {}) {
    Bytes out;
    put(out, "FORM");
    be(out, 0, 4);
    put(out, form);
    out.insert(out.end(), before.begin(), before.end());
    chunk(out, "COMM", comm.size(), comm, true);
    // States 408 bytes but holds 16. The expected frame counts are unaffected, as they come from
    // the COMM chunk.
    chunk(out, "SSND", 8 + 400, Bytes(16, 0), true);  // the sound data cut short
    return out;
}

std::optional<std::int64_t> stated(const Bytes& file) {
    return AA::containerStatedFrames([&](std::uint64_t offset, std::span<unsigned char> into) -> std::size_t {
        // Must come before the subtraction below, which would wrap for an offset past the end and
        // make memcpy read outside the buffer.
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min<std::size_t>(into.size(), file.size() - static_cast<std::size_t>(offset));
        std::memcpy(into.data(), file.data() + offset, n);
        return n;
    });
}

TEST(AudioContainerLength, StatedFramesOfEachLayout) {
    Bytes oddJunk;
    chunk(oddJunk, "junk", 3, {1, 2, 3});
    Bytes list;
    chunk(list, "LIST", 10, Bytes(10, 'x'));
    Bytes ds64;
    {
        Bytes body;
        le(body, 0, 8);
        // This field starts 8 bytes into the body. 6000000000 bytes give 1500000000 frames at 4
        // bytes each and 3000000000 at 2.
        le(body, 6'000'000'000ULL, 8);  // past what 32 bits hold
        le(body, 0, 8);
        le(body, 0, 4);
        chunk(ds64, "ds64", body.size(), body);
    }
    Bytes aiffJunk;
    chunk(aiffJunk, "ANNO", 5, {'h', 'e', 'l', 'l', 'o'}, true);
    Bytes manyChunks;
    // 1100 empty chunks of 8 bytes each stand before a valid format chunk, so the walk has to give
    // up on their number and not for lack of data.
    for (int i = 0; i < 1100; ++i) chunk(manyChunks, "pad ", 0, {});
    Bytes hugeChunk;
    chunk(hugeChunk, "huge", 0xFFFFFFFFU, {});
    Bytes cutInsideFmt = wave(fmtBody(1, 1, 16), 200, 0);
    // Keeps the 12-byte file header, the 8-byte chunk header and the first 4 bytes of the format
    // body.
    cutInsideFmt.resize(24);

    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::int64_t> frames;
    };
    // Frames are the stated bytes divided by the frame size, with a partial frame dropped: 64 / 6
    // gives 10. The extensible case divides by the container width, 8000 / (2 * 4) = 1000, not by
    // the 24 valid bits. No value means the length is unknown, which is distinct from a stated 0.
    const std::vector<Case> cases{
        {"PCM16 stereo, cut to a quarter", wave(fmtBody(1, 2, 16), 192000, 48000), 48000},
        {"float mono", wave(fmtBody(3, 1, 32), 4000, 4000), 1000},
        {"24-bit PCM, a partial last frame", wave(fmtBody(1, 2, 24), 6 * 10 + 4, 10), 10},
        {"mu-law", wave(fmtBody(7, 1, 8), 500, 0), 500},
        {"an odd-sized unknown chunk and a LIST first", wave(fmtBody(1, 1, 16), 200, 0, "RIFF", oddJunk), 100},
        {"a LIST first", wave(fmtBody(1, 1, 16), 200, 0, "RIFF", list), 100},
        {"extensible 24 in 32 bits", wave(extensibleBody(2, 32, 1), 8000, 0), 1000},
        {"extensible float", wave(extensibleBody(1, 32, 3), 8000, 0), 2000},
        {"extensible with a foreign sub-format", wave(extensibleBody(1, 16, 1, false), 8000, 0), std::nullopt},
        {"ADPCM: the size gives no frame count", wave(fmtBody(0x11, 1, 4), 8000, 0), std::nullopt},
        {"a streaming placeholder states nothing", wave(fmtBody(1, 1, 16), 0xFFFFFFFFU, 100), std::nullopt},
        {"a zero data size states zero", wave(fmtBody(1, 1, 16), 0, 100), 0},
        {"RF64 through ds64", wave(fmtBody(1, 2, 16), 0xFFFFFFFFU, 0, "RF64", ds64), 1'500'000'000},
        {"BW64 through ds64", wave(fmtBody(1, 1, 16), 0xFFFFFFFFU, 0, "BW64", ds64), 3'000'000'000},
        {"RF64 without ds64", wave(fmtBody(1, 1, 16), 0xFFFFFFFFU, 0, "RF64"), std::nullopt},
        {"a chunk running past the end before fmt", wave(fmtBody(1, 1, 16), 200, 0, "RIFF", hugeChunk), std::nullopt},
        {"more chunks than a header holds", wave(fmtBody(1, 1, 16), 200, 0, "RIFF", manyChunks), std::nullopt},
        {"a header cut inside fmt", cutInsideFmt, std::nullopt},
        {"AIFF 16-bit", aiff(commBody(2, 48000, 16)), 48000},
        {"AIFF 24-bit after an odd-sized annotation", aiff(commBody(2, 48000, 24), "AIFF", aiffJunk), 48000},
        {"AIFF-C NONE", aiff(commBody(1, 777, 16, "NONE"), "AIFC"), 777},
        {"AIFF-C sowt", aiff(commBody(1, 777, 16, "sowt"), "AIFC"), 777},
        {"AIFF-C fl32", aiff(commBody(2, 4242, 32, "fl32"), "AIFC"), 4242},
        {"AIFF-C ima4 is compressed", aiff(commBody(1, 777, 16, "ima4"), "AIFC"), std::nullopt},
        {"AIFF-C with a COMM too short for its kind", aiff(commBody(1, 777, 16), "AIFC"), std::nullopt},
        {"AIFF without channels", aiff(commBody(0, 777, 16)), std::nullopt},
        {"an AIFF chunk running past the end", aiff(commBody(1, 9, 16), "AIFF", hugeChunk), std::nullopt},
        {"not a container", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stated(c.file), c.frames);
    }
}

// An RF64 data size near the top of 64 bits, with the format chunk after the data, must not wrap the
// walk round to a format chunk hidden in an earlier chunk's body.
TEST(AudioContainerLength, ASixtyFourBitDataSizeDoesNotWrapTheWalk) {
    // A complete and valid format chunk, so a walk that landed on it would find nothing wrong.
    Bytes hidden;
    chunk(hidden, "fmt ", 16, fmtBody(1, 1, 16));
    Bytes file;
    put(file, "RF64");
    le(file, 0, 4);
    put(file, "WAVE");
    const std::size_t ds64At = file.size();
    chunk(file, "ds64", 28, Bytes(28, 0));
    const std::uint64_t hiddenAt = file.size() + 8;  // inside the body of the next chunk
    chunk(file, "junk", hidden.size(), hidden);
    const std::uint64_t dataAt = file.size();
    put(file, "data");
    le(file, 0xFFFFFFFFU, 4);
    // The size that brings dataAt + 8 + size round to hiddenAt modulo 2^64.
    const std::uint64_t wrapping = hiddenAt - (dataAt + 8);
    // Skips the 8-byte chunk header and the first 8 bytes of the body to reach the data size.
    for (int i = 0; i < 8; ++i) file[ds64At + 16 + i] = static_cast<unsigned char>(wrapping >> (8 * i));
    chunk(file, "fmt ", 16, fmtBody(1, 1, 16));
    // A wrapped walk would show up as a value: (2^64 - 32) / 2 = 2^63 - 16 frames still fits the
    // signed 64-bit result.
    EXPECT_EQ(stated(file), std::nullopt);
}

}  // namespace
}  // namespace corvane
