/*
 * Turns bytes into text through OpenSSL, and text back into bytes through a table of its own. The
 * table is built at compile time and maps a byte to its six-bit value or to notInAlphabet.
 * Decoding gathers 24 bits from each group of four characters and gives up at the first fault, so
 * no partial result gets out.
 */
#include "Corvane/Core/Encoding/Base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvane::Base64 {

namespace {

constexpr int notInAlphabet = -1;

constexpr std::array<int, 256> decodingTable() {
    std::array<int, 256> table{};
    table.fill(notInAlphabet);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<int>(index);
    return table;
}

constexpr auto sextets = decodingTable();

} // namespace

std::string encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Three bytes become four characters, rounded up, and EVP_EncodeBlock adds a closing NUL: 4
    // bytes need 8 + 1. The count it returns leaves the NUL out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
}

// Our own rather than EVP_DecodeBlock, which skips white space, accepts any padding and answers
// the padding as zero bytes.
std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        std::size_t padding = 0;
        // Only the last group can have padding; in earlier ones "=" is looked up like other
        // characters and fails.
        if (last) {
            if (text[group + 3] == '=') padding = text[group + 2] == '=' ? 2 : 1;
        }
        std::uint32_t bits = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            bits <<= 6;
            if (offset >= 4 - padding) continue;
            const int value = sextets[static_cast<unsigned char>(text[group + offset])];
            if (value == notInAlphabet) return std::nullopt; // also "=" before the padding
            bits |= static_cast<std::uint32_t>(value);
        }
        // Bits under the padding must be zero, or two texts would name the same bytes.
        if (padding == 1 && (bits & 0xFFu) != 0) return std::nullopt;
        // Two characters carry 12 bits, of which 8 are used: "TQ==" gives 0x4D0000 and decodes to
        // "M", while "TR==" gives 0x4D1000 and is refused.
        if (padding == 2 && (bits & 0xFFFFu) != 0) return std::nullopt;
        out.push_back(static_cast<char>((bits >> 16) & 0xFFu));
        if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFFu));
        if (padding < 1) out.push_back(static_cast<char>(bits & 0xFFu));
    }
    return out;
}

} // namespace corvane::Base64
