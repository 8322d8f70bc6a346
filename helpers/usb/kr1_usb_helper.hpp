#pragma once

// kr1-usb-helper: lists KR-1 devices in USB recovery mode, self-tests its transfer policy, or
// captures the one attached device and relays the command blocks the policy admits over a line
// protocol on its standard streams or on the requesting app's socket.

#include "usb_backend.hpp"

#include <cstddef>
#include <cstdint>

namespace kr1 {

// Status codes (IOKit return values).
inline constexpr std::uint32_t status_error = 0xe00002bc;
inline constexpr std::uint32_t status_no_memory = 0xe00002bd;
inline constexpr std::uint32_t status_bad_argument = 0xe00002c2;
inline constexpr std::uint32_t status_busy = 0xe00002c5;
inline constexpr std::uint32_t status_unsupported = 0xe00002c7;
inline constexpr std::uint32_t status_io_error = 0xe00002ca;
inline constexpr std::uint32_t status_not_open = 0xe00002cd;
inline constexpr std::uint32_t status_overrun = 0xe00002e8;
inline constexpr std::uint32_t status_not_found = 0xe00002f0;

// What the process asks of its surroundings beyond the backend; tests replace the alarm.
struct HelperHooks {
    unsigned (*arm_alarm)(unsigned seconds) = nullptr; // null: alarm(2)
    // How long a session that a signal or the alarm ends may take to reach its clean-up (a bulk
    // transfer runs to its own 5 s time-out first); past it the process ends without it.
    unsigned signal_grace_seconds = 10;
};

// The whole program but the choice of backend: argv as main receives it. Returns the exit status
// (failures exit the process themselves, after their ERROR line and cleanup).
int run_helper(int argc, char** argv, UsbBackend& backend, const HelperHooks& hooks = {});

// The transfer policy, for the given session kind.
bool allowed(const std::uint8_t* block, std::size_t block_length, unsigned data_in, std::size_t data_out,
             bool write_session);

// Byte routines of the wrappers.
void put32(std::uint8_t* out, std::uint32_t value);
std::uint32_t le32(const std::uint8_t* in);
std::uint32_t be32(const std::uint8_t* in);

// The 31-byte command block wrapper.
void build_cbw(std::uint8_t* cbw, std::uint32_t tag, const std::uint8_t* block, std::size_t block_length,
               unsigned data_in, std::size_t data_out);

} // namespace kr1
