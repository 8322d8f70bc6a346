// The transfer policy at the edges of every row, and the wrapper bytes.

#include "fake_usb_backend.hpp"
#include "kr1_usb_helper.hpp"
#include "libusb_backend.hpp"

#include <gtest/gtest.h>

#include <libusb-1.0/libusb.h>

namespace kr1::test {
namespace {

// A 16-byte block: the command pair, the big-endian address and count, the rest zero.
std::vector<std::uint8_t> block(std::uint8_t a, std::uint8_t b, std::uint32_t address, std::uint16_t count) {
    // Bytes 8 to 15 keep this zero. For example, block(0xFB, 0x06, 0x1C02000, 2) gives fb 06 01 c0
    // 20 00 00 02 and then eight zeros.
    std::vector<std::uint8_t> out(16, 0);
    out[0] = a;
    out[1] = b;
    out[2] = static_cast<std::uint8_t>(address >> 24);
    out[3] = static_cast<std::uint8_t>(address >> 16);
    out[4] = static_cast<std::uint8_t>(address >> 8);
    out[5] = static_cast<std::uint8_t>(address);
    out[6] = static_cast<std::uint8_t>(count >> 8);
    out[7] = static_cast<std::uint8_t>(count);
    return out;
}

TEST(TransferPolicy, EveryRowAtItsEdges) {
    // Byte 4 is the INQUIRY allocation length, 0x24 = 36, which is why the accepted row asks for
    // exactly 36 bytes of data-in.
    const std::vector<std::uint8_t> inquiry{0x12, 0, 0, 0, 0x24, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        // Here in and out are the byte counts the transfer would move in each direction, and write
        // tells whether the session may write; the rows named backup session pass false.
        unsigned in;
        std::size_t out;
        bool write;
        bool allowed;
    };
    // Accepted rows sit next to rejected ones that step just over a limit. A write of 512 bytes at
    // 0x92E00 ends at 0x93000, exactly where the tail begins, and 0x92E01 runs one byte into it.
    // In the same way 0x1C21FF0 + 16 ends at 0x1C22000, and 0xFFE00 + 512 at 0x100000, or 1 MiB.
    // The rows at 0xFFFFFFFF catch a sum taken in 32 bits: adding 512 there wraps to 0x1FF, which
    // would look as if it ended below the limit.
    const Case cases[] = {
        {"inquiry", inquiry, 36, 0, false, true},
        {"inquiry, 35 bytes", inquiry, 35, 0, false, false},
        {"inquiry with data out", inquiry, 36, 1, false, false},
        {"another 6-byte block", {0x12, 0, 0, 0, 0x25, 0}, 37, 0, false, false},
        {"a 10-byte block", std::vector<std::uint8_t>(10, 0), 0, 0, true, false},
        {"erase first sector", block(0xFB, 0x01, 0x4000, 0), 16, 0, true, true},
        {"erase, backup session", block(0xFB, 0x01, 0x4000, 0), 16, 0, false, false},
        {"erase in the head", block(0xFB, 0x01, 0x3000, 0), 16, 0, true, false},
        {"erase last sector", block(0xFB, 0x01, 0x92000, 0), 16, 0, true, true},
        {"erase the tail", block(0xFB, 0x01, 0x93000, 0), 16, 0, true, false},
        {"erase off a sector", block(0xFB, 0x01, 0x4800, 0), 16, 0, true, false},
        {"erase, data-in 0", block(0xFB, 0x01, 0x4000, 0), 0, 0, true, false},
        {"write first byte", block(0xFB, 0x04, 0x4000, 1), 0, 1, true, true},
        {"write below the head's end", block(0xFB, 0x04, 0x3FFF, 1), 0, 1, true, false},
        {"write ending at the tail", block(0xFB, 0x04, 0x92E00, 512), 0, 512, true, true},
        {"write one past", block(0xFB, 0x04, 0x92E01, 512), 0, 512, true, false},
        {"write, backup session", block(0xFB, 0x04, 0x92E00, 512), 0, 512, false, false},
        {"write, count differs", block(0xFB, 0x04, 0x4000, 511), 0, 512, true, false},
        {"write, no data", block(0xFB, 0x04, 0x4000, 0), 0, 0, true, false},
        {"write at the top of 32 bits", block(0xFB, 0x04, 0xFFFFFFFF, 512), 0, 512, true, false},
        {"RAM first byte", block(0xFB, 0x06, 0x1C02000, 1), 0, 1, false, true},
        {"RAM below the window", block(0xFB, 0x06, 0x1C01FFF, 1), 0, 1, false, false},
        {"RAM ending at the window end", block(0xFB, 0x06, 0x1C21FF0, 16), 0, 16, false, true},
        {"RAM one past", block(0xFB, 0x06, 0x1C21FF1, 16), 0, 16, false, false},
        {"RAM at the top of 32 bits", block(0xFB, 0x06, 0xFFFFFFFF, 512), 0, 512, true, false},
        {"RAM over 512 bytes", block(0xFB, 0x06, 0x1C02000, 513), 0, 513, false, false},
        {"FB 08", block(0xFB, 0x08, 0x1C02000, 1), 16, 0, false, true},
        {"FB 08, count 2", block(0xFB, 0x08, 0x1C02000, 2), 16, 0, false, false},
        {"FB 08, other address", block(0xFB, 0x08, 0x1C02001, 1), 16, 0, false, false},
        {"FC 09", block(0xFC, 0x09, 0xAC6900, 7), 16, 0, false, true},
        {"FC 09, other address", block(0xFC, 0x09, 0xAC6901, 0), 16, 0, false, false},
        {"FC 0A anywhere", block(0xFC, 0x0A, 0xFFFFFFFF, 9), 16, 0, false, true},
        {"FC 0A, data-in 15", block(0xFC, 0x0A, 0, 0), 15, 0, false, false},
        {"restart", block(0xFC, 0x0C, 1, 0), 16, 0, true, true},
        {"restart, backup session", block(0xFC, 0x0C, 1, 0), 16, 0, false, false},
        {"restart, address 0", block(0xFC, 0x0C, 0, 0), 16, 0, true, false},
        {"flash read first byte", block(0xFD, 0x05, 0, 1), 1, 0, false, true},
        {"flash read ending at 1 MiB", block(0xFD, 0x05, 0xFFE00, 512), 512, 0, false, true},
        {"flash read one past", block(0xFD, 0x05, 0xFFE01, 512), 512, 0, false, false},
        {"flash read at the top of 32 bits", block(0xFD, 0x05, 0xFFFFFFFF, 512), 512, 0, true, false},
        {"flash read, count differs", block(0xFD, 0x05, 0, 2), 1, 0, false, false},
        {"flash read, data-in 0", block(0xFD, 0x05, 0, 0), 0, 0, false, false},
        {"an unknown pair", block(0xFB, 0x02, 0x4000, 0), 16, 0, true, false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
    // which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(allowed(c.block.data(), c.block.size(), c.in, c.out, c.write), c.allowed) << c.name;
}

TEST(TransferPolicy, WrapperBytes) {
    // 15 bytes of header and a command block field of 16.
    std::uint8_t cbw[31];
    auto erase = block(0xFB, 0x01, 0x4000, 0);
    build_cbw(cbw, 0x01020304, erase.data(), erase.size(), 16, 0);
    // The literal is split by field: signature, tag, transfer length, direction, unit, block
    // length, block. Tag 0x01020304 appears as 04030201 because the header numbers are
    // little-endian, while the address inside the block stays big-endian. The 16 bytes of data-in
    // give length 10000000 and direction 80.
    EXPECT_EQ(hex(cbw, 31), "55534243" "04030201" "10000000" "80" "00" "10" "fb010000400000000000000000000000");
    auto write = block(0xFB, 0x06, 0x1C02000, 2);
    build_cbw(cbw, 7, write.data(), write.size(), 0, 2);
    // With data-out the direction byte is 00, and the length field carries the 2 bytes to send.
    EXPECT_EQ(hex(cbw, 31), "55534243" "07000000" "02000000" "00" "00" "10" "fb0601c0200000020000000000000000");

    std::uint8_t bytes[4];
    // put32 and le32 must undo each other; be32 reads the same four bytes in the opposite order
    // and so yields the reversed number.
    put32(bytes, 0xA1B2C3D4);
    EXPECT_EQ(hex(bytes, 4), "d4c3b2a1");
    EXPECT_EQ(le32(bytes), 0xA1B2C3D4u);
    EXPECT_EQ(be32(bytes), 0xD4C3B2A1u);
}

TEST(LibusbBackend, StatusCodesAndDeviceIds) {
    // The expected codes are spelled out as numbers instead of the status_ constants, so a changed
    // constant fails here too. The last two errors have no case of their own and exercise the
    // default.
    const std::pair<int, std::uint32_t> codes[] = {
        {LIBUSB_SUCCESS, 0},
        {LIBUSB_ERROR_ACCESS, 0xe00002e2},
        {LIBUSB_ERROR_BUSY, 0xe00002c5},
        {LIBUSB_ERROR_TIMEOUT, 0xe00002d6},
        {LIBUSB_ERROR_NO_DEVICE, 0xe00002c0},
        {LIBUSB_ERROR_OVERFLOW, 0xe00002e8},
        {LIBUSB_ERROR_NOT_FOUND, 0xe00002f0},
        {LIBUSB_ERROR_NOT_SUPPORTED, 0xe00002c7},
        {LIBUSB_ERROR_NO_MEM, 0xe00002bd},
        {LIBUSB_ERROR_IO, 0xe00002ca},
        {LIBUSB_ERROR_PIPE, 0xe00002ca},
        {LIBUSB_ERROR_INVALID_PARAM, 0xe00002c2},
        {LIBUSB_ERROR_INTERRUPTED, 0xe00002bc},
        {LIBUSB_ERROR_OTHER, 0xe00002bc},
    };
    for (const auto& [error, code] : codes)
        EXPECT_EQ(libusb_status(error), code) << error;

    // One entry more than an id can hold; the calls below pass a count to use only the front of
    // it.
    const std::uint8_t ports[] = {1, 4, 2, 3, 5, 6, 7};
    EXPECT_EQ(linux_device_id(1, 5, ports, 1), 0x0105010000000000ULL);
    EXPECT_EQ(linux_device_id(3, 17, ports, 3), 0x0311010402000000ULL);
    // Bus 255 and address 127 fill the top two bytes as FF7F, ports 1, 4, 2, 3, 5, 6 fill the
    // other six, and the seventh port must leave no trace.
    EXPECT_EQ(linux_device_id(255, 127, ports, 7), 0xFF7F010402030506ULL) << "six ports at most";
    EXPECT_NE(linux_device_id(1, 6, ports, 1), linux_device_id(1, 5, ports, 1)) << "a replug's new address";
    // Even with address 0 and no ports, bus 1 alone sets bit 56.
    EXPECT_NE(linux_device_id(1, 0, ports, 0), 0u);
}

} // namespace
} // namespace kr1::test
