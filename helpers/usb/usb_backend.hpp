#pragma once

// What the recovery helper needs of a USB host stack: the attached KR-1 recovery devices with their
// ids, one opened device, its configuration and first configuration descriptor (parsed and raw),
// the claim of one interface, and bulk transfers that report a 32-bit status and the byte count.
// Statuses are 0 or the helper's IOKit-style codes.

#include <cstdint>
#include <vector>

namespace kr1 {

inline constexpr std::uint16_t recovery_vendor_id = 0x4c4a;
inline constexpr std::uint16_t recovery_product_id = 0x8057;

struct UsbEndpoint {
    std::uint8_t address = 0;    // bit 7 set: IN
    std::uint8_t attributes = 0; // bits 0-1: transfer type (2 = bulk)
};

// One alternate setting of one interface.
struct UsbInterfaceSetting {
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::uint8_t interface_class = 0;
    std::vector<UsbEndpoint> endpoints;
};

struct UsbConfiguration {
    std::uint8_t value = 0; // bConfigurationValue
    std::vector<UsbInterfaceSetting> settings;
};

class UsbBackend {
  public:
    virtual ~UsbBackend() = default;
    // The attached devices with vendor 0x4c4a and product 0x8057, in the system's order; an id of 0
    // stands for a device whose id could not be read.
    virtual std::uint32_t devices(std::vector<std::uint64_t>& ids) = 0;
    virtual std::uint32_t open(std::uint64_t id) = 0;
    virtual std::uint32_t device_ids(std::uint16_t& vendor, std::uint16_t& product) = 0;
    // The current configuration value; 0 when the device is not configured.
    virtual std::uint32_t configuration(int& value) = 0;
    // Configuration descriptor 0, parsed and as the device sent it.
    virtual std::uint32_t config_descriptor(UsbConfiguration& parsed, std::vector<std::uint8_t>& raw) = 0;
    virtual std::uint32_t set_configuration(int value) = 0;
    // Takes the interface for this process alone: any kernel driver detached, then claimed.
    virtual std::uint32_t claim(std::uint8_t interface_number) = 0;
    // One bulk transfer on the endpoint (its address says the direction); `transferred` is what moved.
    virtual std::uint32_t bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                               unsigned timeout_ms) = 0;
    // Releases the interface, gives any kernel driver it detached back, closes the device and the
    // library; harmless twice.
    virtual void release() = 0;
};

} // namespace kr1
