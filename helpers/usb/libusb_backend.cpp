/*
 * Carries the helper's USB calls to libusb-1.0 and turns each libusb result into the helper's
 * 32-bit status numbers, 0 meaning success. Listing and opening create the libusb context on first
 * use; the calls that follow a successful open work on the one handle it stored. Claiming an
 * interface may first detach its kernel driver, and the interface numbers remembered there let the
 * release step undo both before it closes the handle and the context. The destructor runs that
 * same step, which resets what it used and so can be repeated.
 */
#include "libusb_backend.hpp"
#include "kr1_usb_helper.hpp"

#include <libusb-1.0/libusb.h>

namespace kr1 {

std::uint32_t libusb_status(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_ACCESS: return 0xe00002e2;
    case LIBUSB_ERROR_BUSY: return status_busy;
    case LIBUSB_ERROR_TIMEOUT: return 0xe00002d6;
    case LIBUSB_ERROR_NO_DEVICE: return 0xe00002c0;
    case LIBUSB_ERROR_OVERFLOW: return status_overrun;
    case LIBUSB_ERROR_NOT_FOUND: return status_not_found;
    case LIBUSB_ERROR_NOT_SUPPORTED: return status_unsupported;
    case LIBUSB_ERROR_NO_MEM: return status_no_memory;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_PIPE: return status_io_error;
    case LIBUSB_ERROR_INVALID_PARAM: return status_bad_argument;
    // Codes without a case of their own, such as LIBUSB_ERROR_INTERRUPTED, end up here.
    default: return status_error;
    }
}

std::uint64_t linux_device_id(std::uint8_t bus, std::uint8_t address, const std::uint8_t* ports, int port_count) {
    std::uint64_t id = std::uint64_t(bus) << 56 | std::uint64_t(address) << 48;
    // Bus 3, address 17 and ports 1, 4, 2 give 0x0311010402000000, the ports landing at shifts 40,
    // 32 and 24. The sixth port takes shift 0; a seventh would need a negative shift, which is
    // undefined, so the loop stops before it.
    for (int i = 0; i < port_count && i < 6; ++i)
        id |= std::uint64_t(ports[i]) << (40 - 8 * i);
    return id;
}

namespace {

std::uint64_t id_of(libusb_device* device) {
    std::uint8_t ports[7] = {};
    int count = libusb_get_port_numbers(device, ports, sizeof ports);
    // When the port path cannot be read, the count becomes 0 and the id rests on bus and address
    // alone.
    return linux_device_id(libusb_get_bus_number(device), libusb_get_device_address(device), ports,
                           count < 0 ? 0 : count);
}

bool is_recovery_device(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    // A failed read counts as no match, so the zeroed descriptor is never compared.
    return libusb_get_device_descriptor(device, &descriptor) == 0 && descriptor.idVendor == recovery_vendor_id &&
           descriptor.idProduct == recovery_product_id;
}

} // namespace

LibusbBackend::~LibusbBackend() { release(); }

std::uint32_t LibusbBackend::start() {
    if (context_)
        return 0;
    return libusb_status(libusb_init(&context_));
}

std::uint32_t LibusbBackend::devices(std::vector<std::uint64_t>& ids) {
    if (auto status = start(); status != 0)
        return status;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0)
        return libusb_status(static_cast<int>(count));
    for (ssize_t i = 0; i < count; ++i)
        if (is_recovery_device(list[i]))
            ids.push_back(id_of(list[i]));
    // The 1 also drops the list's reference to each device; only plain ids outlive it.
    libusb_free_device_list(list, 1);
    return 0;
}

std::uint32_t LibusbBackend::open(std::uint64_t id) {
    if (auto status = start(); status != 0)
        return status;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0)
        return libusb_status(static_cast<int>(count));
    // Stays the result when no listed device has this id, for instance after a replug gave it a
    // new address.
    int result = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i)
        if (is_recovery_device(list[i]) && id_of(list[i]) == id) {
            // The open handle keeps its own reference to the device, so the list can be freed
            // below.
            result = libusb_open(list[i], &handle_);
            break;
        }
    libusb_free_device_list(list, 1);
    return libusb_status(result);
}

std::uint32_t LibusbBackend::device_ids(std::uint16_t& vendor, std::uint16_t& product) {
    libusb_device_descriptor descriptor{};
    if (int r = libusb_get_device_descriptor(libusb_get_device(handle_), &descriptor); r != 0)
        return libusb_status(r);
    vendor = descriptor.idVendor;
    product = descriptor.idProduct;
    return 0;
}

std::uint32_t LibusbBackend::configuration(int& value) { return libusb_status(libusb_get_configuration(handle_, &value)); }

std::uint32_t LibusbBackend::config_descriptor(UsbConfiguration& parsed, std::vector<std::uint8_t>& raw) {
    libusb_config_descriptor* config = nullptr;
    if (int r = libusb_get_config_descriptor(libusb_get_device(handle_), 0, &config); r != 0)
        return libusb_status(r);
    parsed.value = config->bConfigurationValue;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const auto& interface = config->interface[i];
        // Alternates are flattened: an interface with two alternate settings yields two entries
        // with the same number.
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const auto& setting = interface.altsetting[a];
            UsbInterfaceSetting out;
            out.number = setting.bInterfaceNumber;
            out.alternate = setting.bAlternateSetting;
            out.interface_class = setting.bInterfaceClass;
            for (int e = 0; e < setting.bNumEndpoints; ++e)
                out.endpoints.push_back({setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes});
            parsed.settings.push_back(std::move(out));
        }
    }
    // Copied out before the descriptor that holds it is freed. One interface with two endpoints
    // gives 9 + 9 + 7 + 7 = 32 bytes.
    std::size_t total = config->wTotalLength;
    libusb_free_config_descriptor(config);
    raw.assign(total, 0);
    int r = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, 0, raw.data(), static_cast<int>(raw.size()));
    if (r < 0)
        return libusb_status(r);
    // A successful request returns the byte count, so a shorter answer leaves no zero padding
    // behind.
    raw.resize(static_cast<std::size_t>(r));
    return 0;
}

std::uint32_t LibusbBackend::set_configuration(int value) {
    return libusb_status(libusb_set_configuration(handle_, value));
}

std::uint32_t LibusbBackend::claim(std::uint8_t interface_number) {
    // Only 1 means a driver is bound. With 0 or an error code the claim itself decides.
    if (libusb_kernel_driver_active(handle_, interface_number) == 1) {
        if (int r = libusb_detach_kernel_driver(handle_, interface_number); r != 0)
            return libusb_status(r);
        // Remembered even when the claim below fails: the system gets its driver back either way.
        detached_ = interface_number;
    }
    if (int r = libusb_claim_interface(handle_, interface_number); r != 0)
        return libusb_status(r);
    // Set only after success, so release() never gives back an interface that was not claimed.
    claimed_ = interface_number;
    return 0;
}

std::uint32_t LibusbBackend::bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                                  unsigned timeout_ms) {
    transferred = 0;
    return libusb_status(libusb_bulk_transfer(handle_, endpoint, data, length, &transferred, timeout_ms));
}

void LibusbBackend::release() {
    if (handle_) {
        // The claim goes first, because a driver cannot be attached to an interface that is still
        // claimed. Interface 0 is valid, hence -1 for none.
        if (claimed_ >= 0)
            libusb_release_interface(handle_, claimed_);
        claimed_ = -1;
        // The kernel does not rebind a driver that usbfs detached, so without this the device
        // stays unusable for the system until it is replugged.
        if (detached_ >= 0)
            libusb_attach_kernel_driver(handle_, detached_);
        detached_ = -1;
        libusb_close(handle_);
        handle_ = nullptr;
    }
    // Checked apart from the handle: listing devices, or a failed open, leaves a context without
    // one.
    if (context_) {
        libusb_exit(context_);
        context_ = nullptr;
    }
}

} // namespace kr1
