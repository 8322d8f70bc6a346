#include "kr1_usb_helper.hpp"
#include "libusb_backend.hpp"

int main(int argc, char** argv) {
    // Static: the exit handler that releases the device still finds it after main returns.
    static kr1::LibusbBackend backend;
    return kr1::run_helper(argc, argv, backend);
}
