#pragma once
// A KR-1 in recovery mode as the helper's tests need it: descriptor sets for each refusal, a bulk-only
// responder that checks every command block wrapper, and scripted faults. Everything the helper asks
// of it is written, one line each, to a log descriptor the test reads.

#include "usb_backend.hpp"
#include "kr1_usb_helper.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace kr1::test {

inline std::string hex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A configuration descriptor as a device sends it, and as libusb parses it.
struct Descriptors {
    UsbConfiguration parsed;
    std::vector<std::uint8_t> raw;

    // Interface settings in order; each is followed by its endpoint descriptors.
    static Descriptors make(const std::vector<UsbInterfaceSetting>& settings, std::uint8_t configuration_value = 1) {
        Descriptors d;
        d.parsed.value = configuration_value;
        d.parsed.settings = settings;
        d.raw = {9, 2, 0, 0, 0, configuration_value, 0, 0x80, 50};
        std::uint8_t interfaces = 0;
        for (const auto& s : settings) {
            if (s.alternate == 0)
                ++interfaces;
            d.raw.insert(d.raw.end(), {9, 4, s.number, s.alternate, static_cast<std::uint8_t>(s.endpoints.size()),
                                       s.interface_class, 6, 0x50, 0});
            for (const auto& e : s.endpoints)
                d.raw.insert(d.raw.end(), {7, 5, e.address, e.attributes, 0x00, 0x02, 0});
        }
        d.raw[2] = static_cast<std::uint8_t>(d.raw.size());
        d.raw[3] = static_cast<std::uint8_t>(d.raw.size() >> 8);
        d.raw[4] = interfaces;
        return d;
    }
    // One mass-storage interface with one bulk IN (0x81) and one bulk OUT (0x02).
    static Descriptors recovery() { return make({{0, 0, 8, {{0x81, 2}, {0x02, 2}}}}); }
};

// neverCompletes: the data-in read never returns. stalls: it returns only after a signal came, with
// libusb's time-out status (a real transfer runs on through signals to its own 5 s time-out).
enum class Fault { none, staleTag, shortData, residue, statusOne, overlong, neverCompletes, stalls };

// Bus 1, address 5, port 1.
inline constexpr std::uint64_t fake_device_id = 0x0105010000000000ULL;

struct FakeScript {
    std::vector<std::uint64_t> ids{fake_device_id};
    std::uint16_t vendor = recovery_vendor_id;
    std::uint16_t product = recovery_product_id;
    int configuration = 1;
    Descriptors descriptors = Descriptors::recovery();
    std::uint32_t claim_status = 0;
    bool open_hangs = false;  // for ever
    bool open_stalls = false; // until a signal came, then the open succeeds
    Fault fault = Fault::none;
    int fault_transfer = 1; // which wrapper (by tag) the fault hits
};

class FakeUsbBackend final : public UsbBackend {
  public:
    FakeUsbBackend(FakeScript script, int log_fd) : script_(std::move(script)), log_(log_fd) {}

    std::uint32_t devices(std::vector<std::uint64_t>& ids) override {
        ids = script_.ids;
        return 0;
    }
    std::uint32_t open(std::uint64_t id) override {
        log("OPEN " + std::to_string(id));
        while (script_.open_hangs)
            ::pause();
        if (script_.open_stalls)
            ::pause();
        return 0;
    }
    std::uint32_t device_ids(std::uint16_t& vendor, std::uint16_t& product) override {
        vendor = script_.vendor;
        product = script_.product;
        return 0;
    }
    std::uint32_t configuration(int& value) override {
        value = script_.configuration;
        return 0;
    }
    std::uint32_t config_descriptor(UsbConfiguration& parsed, std::vector<std::uint8_t>& raw) override {
        parsed = script_.descriptors.parsed;
        raw = script_.descriptors.raw;
        return 0;
    }
    std::uint32_t set_configuration(int value) override {
        log("SETCONFIG " + std::to_string(value));
        script_.configuration = value;
        return 0;
    }
    std::uint32_t claim(std::uint8_t interface_number) override {
        log("CLAIM " + std::to_string(interface_number));
        return script_.claim_status;
    }
    std::uint32_t bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred, unsigned timeout_ms) override {
        if (timeout_ms != 5000)
            log("TIMEOUT " + std::to_string(timeout_ms));
        return (endpoint & 0x80) ? read(endpoint, data, length, transferred) : write(endpoint, data, length, transferred);
    }
    void release() override { log("RELEASE"); }

  private:
    void log(const std::string& line) {
        std::string text = line + "\n";
        if (log_ >= 0 && ::write(log_, text.data(), text.size()) < 0)
            return;
    }
    bool faulted(Fault fault) const { return script_.fault == fault && tag_ == static_cast<std::uint32_t>(script_.fault_transfer); }

    std::uint32_t write(std::uint8_t endpoint, const std::uint8_t* data, int length, int& transferred) {
        transferred = length;
        if (expect_data_out_ > 0) {
            log("DATA " + hex(data, static_cast<std::size_t>(length)));
            expect_data_out_ = 0;
            return 0;
        }
        log("CBW ep" + std::to_string(endpoint) + " " + hex(data, static_cast<std::size_t>(length)));
        if (length != 31 || std::memcmp(data, "USBC", 4) != 0) {
            log("BAD CBW");
            return status_io_error;
        }
        tag_ = le32(data + 4);
        std::uint32_t transfer_length = le32(data + 8);
        bool in = data[12] & 0x80;
        std::memcpy(block_, data + 15, 16);
        expect_data_out_ = in ? 0 : transfer_length;
        data_in_ = in ? transfer_length : 0;
        return 0;
    }

    std::uint32_t read(std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred) {
        log("IN ep" + std::to_string(endpoint) + " " + std::to_string(length));
        if (data_in_ > 0) {
            while (faulted(Fault::neverCompletes))
                ::pause();
            if (faulted(Fault::stalls)) {
                ::pause();
                return 0xe00002d6;
            }
            // INQUIRY answers 36 bytes beginning with the device type; the vendor forms count up.
            int n = static_cast<int>(data_in_);
            for (int i = 0; i < n && i < length; ++i)
                data[i] = block_[0] == 0x12 ? static_cast<std::uint8_t>(i == 0 ? 0x00 : 0x20 + i)
                                            : static_cast<std::uint8_t>(block_[1] + i);
            transferred = n;
            if (faulted(Fault::shortData))
                transferred = n - 1;
            if (faulted(Fault::overlong))
                transferred = n + 1; // more than asked; nothing is written past the buffer
            data_in_ = 0;
            return 0;
        }
        std::uint8_t csw[13] = {'U', 'S', 'B', 'S'};
        put32(csw + 4, faulted(Fault::staleTag) ? tag_ - 1 : tag_);
        put32(csw + 8, faulted(Fault::residue) ? 4 : 0);
        csw[12] = faulted(Fault::statusOne) ? 1 : 0;
        std::memcpy(data, csw, static_cast<std::size_t>(length < 13 ? length : 13));
        transferred = 13;
        return 0;
    }

    FakeScript script_;
    int log_;
    std::uint32_t tag_ = 0;
    std::uint32_t expect_data_out_ = 0;
    std::uint32_t data_in_ = 0;
    std::uint8_t block_[16] = {};
};

} // namespace kr1::test
