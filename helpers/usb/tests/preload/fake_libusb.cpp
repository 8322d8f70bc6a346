// A KR-1 in recovery mode behind libusb's own entry points, preloaded into the shipped helper so that
// its real libusb backend runs against it. The device is on bus 1, address 5, port 1, with one
// mass-storage interface (bulk IN 0x81, bulk OUT 0x02) that the kernel's storage driver holds at
// first. It keeps the kernel's rules: an interface a driver holds cannot be claimed, a claimed one
// cannot get its driver back, and closing the device releases the claim but never rebinds a driver.
//
// Environment: KR1_FAKE_USB_LOG, a file that gets one line per event and, when the process ends, the
// driver's state ("END driver attached" or "END driver detached"); KR1_FAKE_USB_CLAIM=busy, a claim
// that fails after the driver was detached; KR1_FAKE_USB_STALL=1, a device that never answers a bulk
// transfer: the transfer brings the helper's 18 s alarm forward to 1 s and times out once a signal
// came (libusb itself runs on through signals to the transfer's own time-out).

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int token_context, token_device, token_handle;
auto* const context = reinterpret_cast<libusb_context*>(&token_context);
auto* const device = reinterpret_cast<libusb_device*>(&token_device);
auto* const handle = reinterpret_cast<libusb_device_handle*>(&token_handle);

bool driver_bound = true;
bool claimed = false;
bool auto_detach = false;
bool auto_detached = false;

// The bulk-only responder: the wrapper's tag and the data-in length it announced.
std::uint32_t tag = 0;
std::uint32_t data_in = 0;
std::uint32_t data_out = 0;

void log(const std::string& line) {
    const char* path = std::getenv("KR1_FAKE_USB_LOG");
    if (!path)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
        // Nothing to do: the test sees the line missing.
    }
    ::close(fd);
}

__attribute__((destructor)) void report_end() { log(driver_bound ? "END driver attached" : "END driver detached"); }

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

const libusb_endpoint_descriptor endpoints[2] = {
    {7, LIBUSB_DT_ENDPOINT, 0x81, LIBUSB_TRANSFER_TYPE_BULK, 512, 0, 0, 0, nullptr, 0},
    {7, LIBUSB_DT_ENDPOINT, 0x02, LIBUSB_TRANSFER_TYPE_BULK, 512, 0, 0, 0, nullptr, 0},
};
const libusb_interface_descriptor setting = {9, LIBUSB_DT_INTERFACE, 0, 0, 2, 8, 6, 0x50, 0, endpoints, nullptr, 0};
const libusb_interface interfaces[1] = {{&setting, 1}};
const unsigned char raw_configuration[32] = {
    9, 2, 32, 0, 1, 1, 0, 0x80, 50,            // configuration 1, total length 32
    9, 4, 0, 0, 2, 8, 6, 0x50, 0,              // interface 0, mass storage
    7, 5, 0x81, 2, 0x00, 0x02, 0,              // bulk IN
    7, 5, 0x02, 2, 0x00, 0x02, 0,              // bulk OUT
};

} // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
    *ctx = context;
    return 0;
}

void libusb_exit(libusb_context*) { log("EXIT"); }

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    static libusb_device* devices[2] = {device, nullptr};
    *list = devices;
    return 1;
}

void libusb_free_device_list(libusb_device**, int) {}

int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* descriptor) {
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->bLength = 18;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->idVendor = 0x4c4a;
    descriptor->idProduct = 0x8057;
    descriptor->bNumConfigurations = 1;
    return 0;
}

int libusb_get_port_numbers(libusb_device*, std::uint8_t* ports, int length) {
    if (length < 1)
        return LIBUSB_ERROR_OVERFLOW;
    ports[0] = 1;
    return 1;
}

std::uint8_t libusb_get_bus_number(libusb_device*) { return 1; }
std::uint8_t libusb_get_device_address(libusb_device*) { return 5; }

int libusb_open(libusb_device*, libusb_device_handle** opened) {
    log("OPEN");
    *opened = handle;
    return 0;
}

void libusb_close(libusb_device_handle*) {
    log("CLOSE");
    claimed = false; // the claim ends with the descriptor; a detached driver stays detached
}

libusb_device* libusb_get_device(libusb_device_handle*) { return device; }

int libusb_get_configuration(libusb_device_handle*, int* value) {
    *value = 1;
    return 0;
}

int libusb_set_configuration(libusb_device_handle*, int) { return 0; }

int libusb_get_config_descriptor(libusb_device*, std::uint8_t index, libusb_config_descriptor** config) {
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    auto* out = static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    out->bLength = 9;
    out->bDescriptorType = LIBUSB_DT_CONFIG;
    out->wTotalLength = sizeof raw_configuration;
    out->bNumInterfaces = 1;
    out->bConfigurationValue = 1;
    out->interface = interfaces;
    *config = out;
    return 0;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) { std::free(config); }

int libusb_control_transfer(libusb_device_handle*, std::uint8_t, std::uint8_t request, std::uint16_t value,
                            std::uint16_t, unsigned char* data, std::uint16_t length, unsigned int) {
    if (request != LIBUSB_REQUEST_GET_DESCRIPTOR || value != (LIBUSB_DT_CONFIG << 8))
        return LIBUSB_ERROR_PIPE;
    std::size_t n = length < sizeof raw_configuration ? length : sizeof raw_configuration;
    std::memcpy(data, raw_configuration, n);
    return static_cast<int>(n);
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int enable) {
    auto_detach = enable != 0;
    return 0;
}

int libusb_kernel_driver_active(libusb_device_handle*, int) { return driver_bound ? 1 : 0; }

int libusb_detach_kernel_driver(libusb_device_handle*, int interface_number) {
    if (!driver_bound)
        return LIBUSB_ERROR_NOT_FOUND;
    driver_bound = false;
    log("DETACH " + std::to_string(interface_number));
    return 0;
}

int libusb_attach_kernel_driver(libusb_device_handle*, int interface_number) {
    if (claimed) {
        log("ATTACH refused: interface still claimed");
        return LIBUSB_ERROR_BUSY;
    }
    if (driver_bound)
        return LIBUSB_ERROR_BUSY;
    driver_bound = true;
    log("ATTACH " + std::to_string(interface_number));
    return 0;
}

int libusb_claim_interface(libusb_device_handle* h, int interface_number) {
    if (auto_detach && driver_bound) {
        libusb_detach_kernel_driver(h, interface_number);
        auto_detached = true;
    }
    if (driver_bound)
        return LIBUSB_ERROR_BUSY;
    const char* claim = std::getenv("KR1_FAKE_USB_CLAIM");
    if (claim && std::strcmp(claim, "busy") == 0)
        return LIBUSB_ERROR_BUSY;
    claimed = true;
    log("CLAIM " + std::to_string(interface_number));
    return 0;
}

int libusb_release_interface(libusb_device_handle* h, int interface_number) {
    if (!claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    claimed = false;
    log("RELEASE " + std::to_string(interface_number));
    if (auto_detach && auto_detached) {
        auto_detached = false;
        libusb_attach_kernel_driver(h, interface_number);
    }
    return 0;
}

int libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int) {
    *transferred = 0;
    if (!claimed)
        return LIBUSB_ERROR_IO;
    if (std::getenv("KR1_FAKE_USB_STALL")) {
        log("STALL");
        ::alarm(1);
        ::pause();
        return LIBUSB_ERROR_TIMEOUT;
    }
    if (!(endpoint & 0x80)) {
        if (data_out > 0) {
            log("DATA " + std::to_string(length));
            data_out = 0;
        } else {
            if (length != 31 || std::memcmp(data, "USBC", 4) != 0)
                return LIBUSB_ERROR_IO;
            std::string block;
            static const char digits[] = "0123456789abcdef";
            for (int i = 0; i < data[14] && i < 16; ++i) {
                block += digits[data[15 + i] >> 4];
                block += digits[data[15 + i] & 15];
            }
            log("CBW " + block);
            tag = le32(data + 4);
            bool in = data[12] & 0x80;
            data_in = in ? le32(data + 8) : 0;
            data_out = in ? 0 : le32(data + 8);
        }
        *transferred = length;
        return 0;
    }
    if (data_in > 0) {
        int n = static_cast<int>(data_in) < length ? static_cast<int>(data_in) : length;
        for (int i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(i);
        *transferred = n;
        data_in = 0;
        return 0;
    }
    unsigned char csw[13] = {'U', 'S', 'B', 'S', static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8),
                             static_cast<unsigned char>(tag >> 16), static_cast<unsigned char>(tag >> 24)};
    int n = length < 13 ? length : 13;
    std::memcpy(data, csw, static_cast<std::size_t>(n));
    *transferred = n;
    return 0;
}

} // extern "C"
