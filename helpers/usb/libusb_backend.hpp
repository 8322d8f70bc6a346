#pragma once

// The helper's USB host stack on Linux: libusb-1.0.

#include "usb_backend.hpp"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace kr1 {

// libusb's error numbers as the nearest IOKit return values.
std::uint32_t libusb_status(int error);

// A registry-style id: bus << 56 | address << 48 | the port path, one byte per port from bit 47 down
// (up to six ports). Never 0 (buses count from 1); a replug gets a new address and so a new id.
std::uint64_t linux_device_id(std::uint8_t bus, std::uint8_t address, const std::uint8_t* ports, int port_count);

class LibusbBackend final : public UsbBackend {
  public:
    LibusbBackend() = default;
    ~LibusbBackend() override;
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    std::uint32_t devices(std::vector<std::uint64_t>& ids) override;
    std::uint32_t open(std::uint64_t id) override;
    std::uint32_t device_ids(std::uint16_t& vendor, std::uint16_t& product) override;
    std::uint32_t configuration(int& value) override;
    std::uint32_t config_descriptor(UsbConfiguration& parsed, std::vector<std::uint8_t>& raw) override;
    std::uint32_t set_configuration(int value) override;
    std::uint32_t claim(std::uint8_t interface_number) override;
    std::uint32_t bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                       unsigned timeout_ms) override;
    void release() override;

  private:
    std::uint32_t start();
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int claimed_ = -1;
    int detached_ = -1; // the interface whose kernel driver this process detached
};

} // namespace kr1
