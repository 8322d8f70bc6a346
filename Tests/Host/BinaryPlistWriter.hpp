/*
 * Encodes values one at a time into a list of byte strings and joins them into a complete binary
 * property list. The value methods return the index of the object they add, and arrays and
 * dictionaries are made of such indices, so children are normally added before their containers.
 * build() writes the objects in index order, then the offset table and a 32-byte trailer that
 * tells a reader where to start.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// Builds binary property lists for tests, object by object; references are one byte wide.
class BinaryPlistWriter {
  public:
    int string(const std::string& ascii) { return add(header(0x5, ascii.size()) + ascii); }
    // The length counts UTF-16 units, not bytes: a lone U+00E9 gives 61 00 E9, and a surrogate
    // pair counts as two.
    int utf16(const std::u16string& text) {
        std::string bytes = header(0x6, text.size());
        for (char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit >> 8));
            bytes.push_back(static_cast<char>(unit & 0xFF));
        }
        return add(bytes);
    }
    int integer(std::int64_t value) { return add(std::string(1, '\x13') + bigEndian(static_cast<std::uint64_t>(value), 8)); }
    int real(double value) { return add(std::string(1, '\x23') + bigEndian(std::bit_cast<std::uint64_t>(value), 8)); }
    int boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
    int data(const std::string& bytes) { return add(header(0x4, bytes.size()) + bytes); }
    int array(const std::vector<int>& items) {
        std::string bytes = header(0xA, items.size());
        for (int item : items) bytes.push_back(static_cast<char>(item));
        return add(bytes);
    }
    int dictionary(const std::vector<std::pair<int, int>>& entries) {
        std::string bytes = header(0xD, entries.size());
        // Key references form one block and value references a second: {{0,1},{2,3}} becomes D2 00
        // 02 01 03.
        for (const auto& entry : entries) bytes.push_back(static_cast<char>(entry.first));
        for (const auto& entry : entries) bytes.push_back(static_cast<char>(entry.second));
        return add(bytes);
    }
    // Reserves an object slot to fill later (to build self-references).
    int reserve() { return add(""); }
    // The index has to come from an earlier call, as it is used unchecked. With slot 0 reserved,
    // set(0, arrayOf({0})) stores A1 00, an array that contains itself.
    void set(int index, std::string encoded) { objects_[static_cast<std::size_t>(index)] = std::move(encoded); }
    static std::string arrayOf(const std::vector<int>& items) {
        std::string bytes = header(0xA, items.size());
        for (int item : items) bytes.push_back(static_cast<char>(item));
        return bytes;
    }

    std::string build(int top) const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            out += object;
        }
        const std::uint64_t tableOffset = out.size();
        // Offsets are two bytes wide, so each object has to start below 65536.
        for (auto offset : offsets) out += bigEndian(offset, 2);
        out += std::string(6, '\0');
        out.push_back(2); // offset size
        out.push_back(1); // reference size
        out += bigEndian(objects_.size(), 8);
        out += bigEndian(static_cast<std::uint64_t>(top), 8);
        out += bigEndian(tableOffset, 8);
        return out;
    }

  private:
    int add(std::string encoded) {
        objects_.push_back(std::move(encoded));
        return static_cast<int>(objects_.size() - 1);
    }
    // A count below 15 fits in the low four bits: three ASCII characters give 53. From 15 on those
    // bits are F and a two-byte integer follows, so 15 characters give 5F 11 00 0F.
    static std::string header(std::uint8_t kind, std::size_t count) {
        if (count < 15) return std::string(1, static_cast<char>((kind << 4) | count));
        return std::string(1, static_cast<char>((kind << 4) | 0xF)) + "\x11" + bigEndian(count, 2);
    }
    static std::string bigEndian(std::uint64_t value, int size) {
        std::string out;
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    }

    std::vector<std::string> objects_;
};

} // namespace corvane::testing
