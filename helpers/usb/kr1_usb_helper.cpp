/*
 * Turns text requests into USB mass-storage command wrappers for one captured device and prints
 * the device's answers as hex. run_helper parses the arguments, installs the signal handling and
 * opens the device, which leaves one pair of bulk endpoints in file-wide variables. serve then
 * reads a line at a time; a transfer request passes through decode and allowed before transfer
 * sends it. Errors leave through fail, which prints one line, gives the device back and exits.
 * Signals are only noted by the handler and acted on between steps, so the device must be opened
 * before serve runs and released before the process dies.
 */
#include "kr1_usb_helper.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kr1 {

namespace {

// Process-wide state: the session kind, the capture, the running wrapper tag.
bool writes_allowed = false;
// Borrowed from run_helper's caller. cleanup also runs as an exit handler and uses this pointer
// while a device is captured, so the object must still exist then.
UsbBackend* backend = nullptr;
// True from a successful open until cleanup; it alone decides whether there is something to
// release.
bool captured = false;
// Zero in these four means "not found". An open fills only the pair of its own path, and usb_write
// and usb_read pick the path by whether the host address is nonzero.
std::uint8_t pipe_in = 0;  // user-space path: bulk IN endpoint address
std::uint8_t pipe_out = 0; // user-space path: bulk OUT endpoint address
std::uint8_t host_input = 0;  // root path
std::uint8_t host_output = 0; // root path
// Raised by one before each wrapper, so the first carries 1. transfer compares it with the tag in
// the status, which exposes an answer left over from an earlier command.
std::uint32_t tag = 0;
HelperHooks hooks;

constexpr const char* usage_text = "usage: --list or --open registry-id [--write] [--connect socket]";
constexpr const char* target_text = "target absent, changed or ambiguous; connect only the selected KR-1";
constexpr unsigned transfer_timeout_ms = 5000;

// Can run twice in one exit: fail calls it, then std::exit runs it again as the atexit handler.
// Clearing captured before the release turns the second call into a no-op.
void cleanup() {
    host_input = host_output = 0;
    pipe_in = pipe_out = 0;
    if (backend && captured) {
        captured = false;
        backend->release();
    }
}

// The code is printed as eight hex digits, so a bad id gives "ERROR e00002c2 invalid device id".
// The line is flushed before the clean-up, so a slow release does not hold it back. After
// --connect it goes to the socket, which has replaced standard output by then.
[[noreturn]] void fail(const char* message, std::uint32_t code) {
    std::printf("ERROR %08x %s\n", code, message);
    std::fflush(stdout);
    cleanup();
    std::exit(1);
}

// A session that the caller's SIGTERM, SIGHUP or SIGINT, or the helper's own alarm, ends must still
// give the device back: a kernel driver it detached stays detached until the device is replugged.
// The handler only notes the signal (nothing it could call to release the device is safe in a
// handler) and wakes the wait for a request through a pipe; the main flow releases the device at its
// next step and then ends by that same signal, so the caller still sees the signal.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGALRM};
// Written by the handler and read by the main flow, hence the one integer type the language lets
// both touch. Zero means no signal so far.
volatile std::sig_atomic_t ending_signal = 0;
int wake_read = -1;
int wake_write = -1;
unsigned grace_seconds = 10;

// Restores the default action so that raising the signal again ends the process. sigaction is
// async-signal-safe, so the handler may call this as well as the main flow.
void default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

extern "C" void note_ending_signal(int signal) {
    // The write below may change errno, and the interrupted code might be about to read its own
    // value.
    const int saved_errno = errno;
    // The first signal decides how the process ends; a later one does not replace it. A SIGALRM
    // that arrives second is taken as the end of the grace period, even if the first signal was
    // itself a SIGALRM.
    if (ending_signal == 0) {
        ending_signal = signal;
        if (wake_write >= 0 && ::write(wake_write, "!", 1) < 0) {
            // The pipe is full: the main flow is woken already.
        }
        // A main flow stuck in a call that never returns would otherwise keep the process for ever.
        ::alarm(grace_seconds);
    } else if (signal == SIGALRM) {
        // The grace is over: end by the first signal without the clean-up. It is blocked while this
        // handler runs and ends the process as soon as the handler returns.
        default_action(ending_signal);
        ::raise(ending_signal);
    }
    errno = saved_errno;
}

void catch_ending_signals() {
    int fds[2];
    // Non-blocking, so that the handler cannot hang on a full pipe. If the pipe cannot be made,
    // both ends stay -1 and fill_input polls standard input alone, relying on the signal to
    // interrupt the poll.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = note_ending_signal;
    sigemptyset(&action.sa_mask);
    // Each ending signal is blocked while the handler runs for another, so its test and set of
    // ending_signal cannot be interleaved by a second one.
    for (int signal : ending_signals)
        sigaddset(&action.sa_mask, signal);
    // No SA_RESTART: a blocked read or write returns at the signal.
    action.sa_flags = 0;
    for (int signal : ending_signals)
        ::sigaction(signal, &action, nullptr);
}

// A step of the main flow: a noted signal ends the session here, the device given back first.
void honour_ending_signal() {
    const int signal = ending_signal;
    if (signal == 0)
        return;
    // Death by signal skips the atexit handlers, so the device has to be released explicitly
    // before the signal is raised again.
    cleanup();
    default_action(signal);
    // A blocked signal would merely stay pending after raise, and the process would then end with
    // status 1 instead of by the signal.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::_exit(1); // not reached
}

// An ending session keeps its grace alarm.
unsigned arm(unsigned seconds) {
    // There is a single process alarm. Without this test, the arm(0) that follows a transfer would
    // cancel the handler's grace alarm and remove the limit on a stuck ending.
    if (ending_signal != 0)
        return 0;
    return hooks.arm_alarm ? hooks.arm_alarm(seconds) : ::alarm(seconds);
}

// Standard input without stdio, so that the wait for a request also watches the handler's pipe.
struct Input {
    // Bytes from start up to end are read but not yet consumed. They survive between read_line
    // calls, because one read may bring several requests at once.
    char data[4096];
    std::size_t start = 0, end = 0;
    bool ended = false;
} input;

// False at the end of the input (or an error reading it).
bool fill_input() {
    for (;;) {
        // Checked on each turn, because the branches below that see an interruption or a byte in
        // the pipe just loop back here. The pipe is never drained: a noted signal ends the process
        // at this call.
        honour_ending_signal();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_read, POLLIN, 0}};
        const int ready = ::poll(fds, wake_read >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        // Tested before standard input, so an ending session does not take up another request that
        // happens to be waiting.
        if (wake_read >= 0 && fds[1].revents != 0)
            continue;
        const ssize_t n = ::read(STDIN_FILENO, input.data, sizeof input.data);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        // Overwrites the buffer from its beginning, which loses nothing because read_line calls
        // this only when start has caught up with end.
        input.start = 0;
        input.end = static_cast<std::size_t>(n);
        return true;
    }
}

// As fgets: at most size - 1 bytes, through the first line feed; false when the input ended before
// a byte of the line.
bool read_line(char* line, std::size_t size) {
    std::size_t length = 0;
    while (length + 1 < size) {
        // The end is remembered, so later calls do not poll again. Bytes already gathered are
        // still returned, as a last line without a line feed.
        if (input.start == input.end && (input.ended || !fill_input())) {
            input.ended = true;
            break;
        }
        const char c = input.data[input.start++];
        line[length++] = c;
        if (c == '\n')
            break;
    }
    line[length] = '\0';
    return length > 0;
}

std::uint64_t parse_registry_id(const char* text) {
    // strtoull by itself would skip leading spaces and accept a sign, turning "-1" into the
    // largest 64-bit value. Requiring a digit first rules both out.
    if (!text || *text < '0' || *text > '9')
        fail("invalid device id", status_bad_argument);
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // Zero is refused because list leaves out an id of 0 as unreadable, so it cannot name a
    // device.
    if (errno == ERANGE || *end != '\0' || value == 0)
        fail("invalid device id", status_bad_argument);
    return value;
}

void connect_parent(const char* path) {
    // 103 bytes and the terminating zero fit even a sun_path of 104 bytes. The memset below
    // supplies that zero, as the copy leaves it out.
    if (std::strlen(path) > 103)
        fail("socket path too long", status_bad_argument);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("cannot connect to requesting app", status_not_open);
    // Output still buffered belongs to the old standard output; flushed after dup2 it would land
    // in the socket. From here on, requests and replies both use the socket.
    std::fflush(stdout);
    if (::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0)
        fail("socket stream failed", status_io_error);
    ::close(fd);
}

int list() {
    std::vector<std::uint64_t> ids;
    if (auto status = backend->devices(ids); status != 0)
        fail("USB enumeration failed", status);
    std::printf("[");
    // Empty until the first object is printed, so a skipped id leaves no stray comma: ids 0, 5 and
    // 7 give two objects with one comma between them.
    const char* separator = "";
    for (auto id : ids) {
        if (id == 0)
            continue; // an id that cannot be read is left out
        auto value = static_cast<unsigned long long>(id);
        std::printf("%s{\"id\":\"%llu\",\"session\":\"macos-ioreg:%llu\",\"label\":\"USB recovery device (4c4a:8057)\"}",
                    separator, value, value);
        separator = ",";
    }
    std::printf("]\n");
    std::fflush(stdout);
    return 0;
}

// The low two bits of the attributes hold the transfer type, where 2 is bulk; the higher bits are
// ignored.
bool is_bulk(const UsbEndpoint& endpoint) { return (endpoint.attributes & 3) == 2; }

// The one class-8 interface at alternate setting 0, or fails with the path's texts.
const UsbInterfaceSetting& mass_storage_interface(const UsbConfiguration& configuration, const char* ambiguous,
                                                  std::uint32_t ambiguous_code, const char* missing) {
    const UsbInterfaceSetting* found = nullptr;
    for (const auto& setting : configuration.settings) {
        // Class 8 is USB mass storage. Other alternate settings of the same interface are passed
        // over, so they do not make it ambiguous. The result refers into the given configuration,
        // which must outlive its use.
        if (setting.interface_class != 8 || setting.alternate != 0)
            continue;
        if (found)
            fail(ambiguous, ambiguous_code);
        found = &setting;
    }
    if (!found)
        fail(missing, status_not_found);
    return *found;
}

// Root path: the interface's endpoints come from the descriptor bytes as the device sent them.
void open_host_device(std::uint64_t id) {
    if (auto status = backend->open(id); status != 0)
        fail("macOS USB capture denied", status);
    // Set right after the open, so that a failure in the checks below still releases the device
    // through fail.
    captured = true;
    UsbConfiguration configuration;
    std::vector<std::uint8_t> raw;
    if (auto status = backend->config_descriptor(configuration, raw); status != 0)
        fail("captured USB interfaces unavailable", status);
    const auto& own = mass_storage_interface(configuration, "ambiguous captured mass-storage interface",
                                             status_bad_argument, "captured mass-storage interface missing");
    if (auto status = backend->claim(own.number); status != 0)
        fail("captured USB interface open denied", status);
    if (raw.size() < 4)
        fail("captured USB descriptors missing", status_not_found);
    // The total length is stored low byte first: 0x20 0x00 means 32 bytes. Less than 9 cannot hold
    // even the configuration descriptor itself.
    std::size_t total = static_cast<std::size_t>(raw[2]) | static_cast<std::size_t>(raw[3]) << 8;
    if (total < 9)
        fail("invalid captured configuration", status_bad_argument);
    // The device may announce more than was delivered; the walk below must stay within the bytes
    // at hand.
    if (total > raw.size())
        total = raw.size();
    bool own_interface = false;
    for (std::size_t offset = 0; offset + 2 <= total;) {
        std::size_t length = raw[offset];
        std::uint8_t type = raw[offset + 1];
        // A length of 0 would keep the loop at the same offset for ever, and one that runs past
        // the end would read outside the buffer.
        if (length < 2 || offset + length > total)
            fail("invalid captured descriptor length", status_bad_argument);
        if (type == 4) {
            if (length < 9)
                fail("invalid interface descriptor", status_bad_argument);
            // Endpoint descriptors follow the interface they belong to, so this flag holds until
            // the next interface descriptor. Endpoints of other interfaces and other alternate
            // settings are thereby skipped.
            own_interface = raw[offset + 2] == own.number && raw[offset + 3] == own.alternate;
        } else if (type == 5 && own_interface) {
            if (length < 7)
                fail("invalid endpoint descriptor", status_bad_argument);
            std::uint8_t address = raw[offset + 2];
            if ((raw[offset + 3] & 3) == 2) {
                // Bit 7 of the address gives the direction: 0x81 is an input, 0x02 an output. A
                // second bulk endpoint in the same direction is refused rather than chosen
                // between.
                if (address & 0x80) {
                    if (host_input)
                        fail("ambiguous captured bulk input", status_bad_argument);
                    host_input = address;
                } else {
                    if (host_output)
                        fail("ambiguous captured bulk output", status_bad_argument);
                    host_output = address;
                }
            }
        }
        offset += length;
    }
    if (!host_input || !host_output)
        fail("captured bulk endpoints missing", status_not_found);
}

// User-space path: the parsed endpoint list of the claimed interface.
void open_user_device(std::uint64_t id) {
    if (auto status = backend->open(id); status != 0)
        fail("USB device interface unavailable", status);
    captured = true;
    std::uint16_t vendor = 0, product = 0;
    if (backend->device_ids(vendor, product) != 0 || vendor != recovery_vendor_id || product != recovery_product_id)
        fail("wrong USB device", status_bad_argument);
    int value = 0;
    if (auto status = backend->configuration(value); status != 0)
        fail("cannot read USB configuration", status);
    UsbConfiguration configuration;
    std::vector<std::uint8_t> raw;
    if (auto status = backend->config_descriptor(configuration, raw); status != 0)
        fail("USB configuration missing", status);
    // A value of 0 means the device is not configured yet. Its interfaces exist only in a
    // configured device, so this comes before the claim; a device already configured is left as it
    // is.
    if (value == 0)
        if (auto status = backend->set_configuration(configuration.value); status != 0)
            fail("USB configuration failed", status);
    const auto& own = mass_storage_interface(configuration, "missing or ambiguous mass-storage interface",
                                             status_not_found, "missing or ambiguous mass-storage interface");
    if (auto status = backend->claim(own.number); status != 0)
        fail("USB ownership denied; close other apps or authorize the recovery helper", status);
    if (own.endpoints.empty() || own.endpoints.size() > 16)
        fail("invalid USB endpoint count", status_bad_argument);
    for (const auto& endpoint : own.endpoints) {
        if (!is_bulk(endpoint))
            continue;
        if (endpoint.address & 0x80) {
            if (pipe_in)
                fail("ambiguous bulk input", status_bad_argument);
            pipe_in = endpoint.address;
        } else {
            if (pipe_out)
                fail("ambiguous bulk output", status_bad_argument);
            pipe_out = endpoint.address;
        }
    }
    if (!pipe_in || !pipe_out)
        fail("bulk endpoints missing", status_not_found);
}

void open_device(std::uint64_t requested) {
    std::vector<std::uint64_t> ids;
    if (auto status = backend->devices(ids); status != 0)
        fail("USB enumeration failed", status);
    bool present = false;
    for (auto id : ids)
        present = present || id == requested;
    // Two attached devices are refused even if one has the requested id. An id from an earlier
    // --list that has since vanished fails here too.
    if (ids.size() != 1 || !present)
        fail(target_text, status_not_found);
    if (::geteuid() == 0)
        open_host_device(requested);
    else
        open_user_device(requested);
}

std::uint32_t usb_write(const std::uint8_t* bytes, int length) {
    int transferred = 0;
    // Only open_host_device sets host_output, so a nonzero value identifies the root path.
    bool root = host_output != 0;
    auto status = backend->bulk(root ? host_output : pipe_out, const_cast<std::uint8_t*>(bytes), length, transferred,
                                transfer_timeout_ms);
    honour_ending_signal();
    // A short write without an error would leave the device waiting for the rest of the wrapper or
    // data, so it counts as a failure.
    if (status == 0 && transferred != length)
        return status_error;
    return status;
}

// `length` in: wanted; out: delivered.
std::uint32_t usb_read(std::uint8_t* buffer, int& length) {
    int transferred = 0;
    bool root = host_input != 0;
    auto status = backend->bulk(root ? host_input : pipe_in, buffer, length, transferred, transfer_timeout_ms);
    honour_ending_signal();
    // Checked before the status: a count above the buffer's size must not reach callers as a
    // length. A shorter count is passed on, and transfer decides whether it is acceptable.
    if (transferred > length)
        return status_overrun;
    length = transferred;
    return status;
}

// Lower-case hex only; the byte count.
std::size_t decode(const char* text, std::uint8_t* out, std::size_t limit) {
    std::size_t length = std::strlen(text);
    // The limit counts bytes and each takes two digits: a limit of 16 admits up to 32 digits.
    // Checking it first keeps the writes below inside the caller's buffer.
    if (length % 2 != 0 || length > 2 * limit)
        fail("invalid hex length", status_bad_argument);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < length; i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            fail("invalid hex", status_bad_argument);
        // The first digit is the high half: "2c" gives 2 << 4 | 12, which is 44.
        out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return length / 2;
}

// Runs the bulk-only sequence in its fixed order: command wrapper, data in one direction if there
// is any, then status. Callers must have passed the request through allowed, which keeps data_in
// within the 512-byte reply buffer. A failure ends the process, so no later command meets a
// half-finished exchange.
void transfer(const std::uint8_t* block, std::size_t block_length, unsigned data_in, const std::uint8_t* data_out,
              std::size_t data_out_length) {
    std::uint8_t cbw[31];
    build_cbw(cbw, ++tag, block, block_length, data_in, data_out_length);
    if (auto status = usb_write(cbw, sizeof cbw); status != 0)
        fail("USB command write failed", status);
    if (data_out_length != 0)
        if (auto status = usb_write(data_out, static_cast<int>(data_out_length)); status != 0)
            fail("USB data write failed", status);
    std::uint8_t reply[512];
    if (data_in != 0) {
        int length = static_cast<int>(data_in);
        if (auto status = usb_read(reply, length); status != 0)
            fail("USB data read failed or short", status);
        if (length != static_cast<int>(data_in))
            fail("USB data read failed or short", 0);
    }
    std::uint8_t csw[13];
    int length = sizeof csw;
    auto status = usb_read(csw, length);
    // The status must carry its signature, this command's tag, no bytes left untransferred (offset
    // 8) and a zero result (offset 12). If the transfer itself succeeded but the content is wrong,
    // the reported code is status_io_error.
    if (status != 0 || length != 13 || std::memcmp(csw, "USBS", 4) != 0 || le32(csw + 4) != tag ||
        le32(csw + 8) != 0 || csw[12] != 0)
        fail("USB status failed, stale or incomplete", status != 0 ? status : status_io_error);
    // Nothing of the reply is printed until the status has been accepted, so an OK line stands for
    // a completed command. Without input data the line is just "OK ".
    std::printf("OK ");
    for (unsigned i = 0; i < data_in; ++i)
        std::printf("%02x", reply[i]);
    std::printf("\n");
    std::fflush(stdout);
}

void request_restart() {
    // The block is built here rather than taken from the caller and does not pass through allowed,
    // so the session kind has to be tested separately.
    if (!writes_allowed)
        fail("restart refused for backup session", status_bad_argument);
    std::uint8_t block[16] = {0xFC, 0x0C, 0x00, 0x00, 0x00, 0x01};
    std::memset(block + 6, 0xFF, 10);
    std::uint8_t cbw[31];
    build_cbw(cbw, ++tag, block, sizeof block, 16, 0);
    if (auto status = usb_write(cbw, sizeof cbw); status != 0)
        fail("restart request could not be sent", status);
    // Says only that the wrapper was sent. It announces 16 bytes of input, but neither those nor a
    // status are read, and serve ends the session afterwards.
    std::printf("RESTART_REQUESTED\n");
    std::fflush(stdout);
}

// The length token again, as a whole unsigned number: "%u" leaves a value past its range undefined
// (glibc reads 4294967332 as 36).
bool length_in_range(const char* line, unsigned& length) {
    // Skips the leading T. White space is optional there, as it is for the sscanf format.
    const char* p = line + 1;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(p, &end, 10);
    if (end == p || errno == ERANGE || value > 512)
        return false;
    length = static_cast<unsigned>(value);
    return true;
}

void serve() {
    // The longest well-formed request, with 32 block digits and 1024 data digits, needs about 1064
    // bytes. A line without its line feed was either cut off here or ended by the end of input,
    // and is refused below.
    char line[2200];
    while (read_line(line, sizeof line)) {
        if (std::strcmp(line, "CLOSE\n") == 0)
            return;
        if (std::strcmp(line, "RESTART\n") == 0) {
            request_restart();
            return;
        }
        if (!std::strchr(line, '\n'))
            fail("helper request too long", status_bad_argument);
        unsigned length = 0;
        char block_text[33] = {}, data_text[1025] = {}, extra = 0;
        // %n does not count as a conversion and is not reached if the block field fails to match,
        // so -1 marks it as unset.
        int block_end = -1;
        // Exactly three conversions are wanted; a fourth means something other than white space
        // followed the data. For "T 36 120000002400 -" the length is 36, the block has 6 bytes and
        // block_end is 17, the space after the block.
        int conversions =
            std::sscanf(line, "T %u %32s%n %1024s %c", &length, block_text, &block_end, data_text, &extra);
        // "%32s" stops at 32 digits, not at the field's end: a longer block would lend its tail to
        // the data field and reach the device as a write nobody formed. The block field must end
        // where its 32 digits do.
        const bool block_whole = block_end > 0 && std::isspace(static_cast<unsigned char>(line[block_end]));
        if (conversions != 3 || !block_whole || !length_in_range(line, length))
            fail("invalid helper request", status_bad_argument);
        std::uint8_t block[16] = {}, data_out[512] = {};
        std::size_t block_length = decode(block_text, block, sizeof block);
        // A lone "-" stands for no data, since an empty field could not be matched by %s.
        std::size_t data_out_length = std::strcmp(data_text, "-") == 0 ? 0 : decode(data_text, data_out, sizeof data_out);
        // The policy sees the same decoded bytes that transfer sends, so there is no second parse
        // that could disagree with it. A refusal ends the whole session.
        if (!allowed(block, block_length, length, data_out_length, writes_allowed))
            fail("command or address refused", status_bad_argument);
        // The policy admits data in one direction at most, so a request takes up to three bulk
        // transfers of 5 s each. Those 15 s fit within the 18, and the alarm fires only if a
        // transfer outlasts its own time-out.
        arm(18);
        transfer(block, block_length, length, data_out, data_out_length);
        arm(0);
    }
}

// Runs allowed against fixed cases without calling the backend. The first mismatch exits through
// fail with that case's text, so a new policy rule can be covered by adding a row.
int self_test() {
    struct Check {
        std::uint8_t block[16];
        std::size_t length;
        unsigned data_in;
        std::size_t data_out;
        bool write_session;
        bool must_allow;
        const char* text;
    };
    // The two overflow rows use address 0xFFFFFFFF with 512 bytes. In 32 bits their sum wraps to
    // 0x1FF, which a check of address plus length would let through.
    const Check checks[] = {
        {{0x12, 0, 0, 0, 0x24, 0}, 6, 36, 0, false, true, "inquiry policy self-test"},
        {{0x12, 0, 0, 0, 0x24, 0}, 6, 35, 0, false, false, "inquiry policy self-test"},
        {{0xFB, 0x01, 0, 0, 0x40, 0}, 16, 16, 0, false, false, "backup must refuse erase"},
        {{0xFB, 0x01, 0, 0, 0x40, 0}, 16, 16, 0, true, true, "app erase policy self-test"},
        {{0xFB, 0x01, 0, 0, 0x30, 0}, 16, 16, 0, true, false, "protected head erase allowed"},
        {{0xFB, 0x01, 0, 0x09, 0x30, 0}, 16, 16, 0, true, false, "protected tail erase allowed"},
        {{0xFB, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16, 0, 512,
         true, false, "RAM address overflow allowed"},
        {{0xFD, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16, 512, 0,
         true, false, "flash read overflow allowed"},
    };
    for (const auto& check : checks) {
        writes_allowed = check.write_session;
        if (allowed(check.block, check.length, check.data_in, check.data_out, writes_allowed) != check.must_allow)
            fail(check.text, status_error);
    }
    writes_allowed = false;
    std::printf("KR1_USB_HELPER_V2 policy checks passed; no device opened\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

// Low byte first, as the wrappers store their numbers: 512 becomes 00 02 00 00.
void put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t le32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// High byte first, as addresses stand in the command blocks: 00 00 40 00 reads as 0x4000. The
// bytes are widened before the shift so that a high bit does not move into the sign of an int.
std::uint32_t be32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
}

// Writes exactly 31 bytes. The block starts at offset 15, so block_length must not exceed 16; the
// unused tail stays zero.
void build_cbw(std::uint8_t* cbw, std::uint32_t wrapper_tag, const std::uint8_t* block, std::size_t block_length,
               unsigned data_in, std::size_t data_out) {
    std::memset(cbw, 0, 31);
    std::memcpy(cbw, "USBC", 4);
    put32(cbw + 4, wrapper_tag);
    // One field holds the length for either direction, so data_in and data_out must not both be
    // nonzero. The 0x80 below marks data coming from the device.
    put32(cbw + 8, data_out != 0 ? static_cast<std::uint32_t>(data_out) : data_in);
    cbw[12] = data_in != 0 ? 0x80 : 0x00;
    cbw[13] = 0;
    cbw[14] = static_cast<std::uint8_t>(block_length);
    std::memcpy(cbw + 15, block, block_length);
}

// Admits listed commands only; whatever matches no case is refused. Lengths must match what the
// command itself states, so the device and the helper agree on how many bytes will move.
bool allowed(const std::uint8_t* block, std::size_t block_length, unsigned data_in, std::size_t data_out,
             bool write_session) {
    if (block_length == 6) {
        static const std::uint8_t inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
        return std::memcmp(block, inquiry, 6) == 0 && data_in == 36 && data_out == 0;
    }
    if (block_length != 16)
        return false;
    // Bytes 2 to 5 hold the address and 6 to 7 the count. Some cases below test neither field or
    // only the address.
    const std::uint32_t address = be32(block + 2);
    const std::uint32_t count = std::uint32_t(block[6]) << 8 | block[7];
    const unsigned pair = unsigned(block[0]) << 8 | block[1];
    // Limits compare the address with the window end minus the length, so nothing wraps.
    switch (pair) {
    case 0xFB01: // erase a 4 KiB sector outside the protected head and tail
        return write_session && data_in == 16 && data_out == 0 && address >= 0x4000 && address < 0x93000 &&
               address % 0x1000 == 0;
    // For 512 bytes the last admitted address is 0x93000 - 0x200 = 0x92E00, so the write ends
    // right at the protected tail.
    case 0xFB04: // write flash
        return write_session && data_in == 0 && data_out >= 1 && data_out <= 512 && address >= 0x4000 &&
               address <= 0x93000 - data_out && count == data_out;
    // Unlike the flash commands that erase or write, this one is admitted in both session kinds.
    case 0xFB06: // write the RAM window
        return data_in == 0 && data_out >= 1 && data_out <= 512 && address >= 0x1C02000 &&
               address <= 0x1C22000 - data_out && count == data_out;
    case 0xFB08: return data_in == 16 && data_out == 0 && address == 0x1C02000 && count == 1;
    case 0xFC09: return data_in == 16 && data_out == 0 && address == 0xAC6900;
    case 0xFC0A: return data_in == 16 && data_out == 0;
    case 0xFC0C: // restart
        return write_session && data_in == 16 && data_out == 0 && address == 1;
    case 0xFD05: // flash read below 1 MiB
        return data_in >= 1 && data_in <= 512 && data_out == 0 && address <= 0x100000 - data_in && count == data_in;
    default: return false;
    }
}

int run_helper(int argc, char** argv, UsbBackend& usb, const HelperHooks& given) {
    backend = &usb;
    hooks = given;
    // Writing to a socket or pipe whose reader has gone then returns an error instead of killing
    // the process before the device is released.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::atexit(cleanup);

    if (argc < 2)
        fail(usage_text, status_bad_argument);
    const std::string command = argv[1];
    if (command == "--list" || command == "--self-test") {
        if (argc != 2)
            fail(usage_text, status_bad_argument);
        return command == "--list" ? list() : self_test();
    }
    if (command != "--open" || argc < 3)
        fail(usage_text, status_bad_argument);
    const std::uint64_t id = parse_registry_id(argv[2]);
    // Options take effect in order: an error before --connect is reported on the original standard
    // output, one after it on the socket. A --connect without a path falls through to the
    // unknown-option error.
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--write")
            writes_allowed = true;
        else if (option == "--connect" && i + 1 < argc)
            connect_parent(argv[++i]);
        else
            fail("unknown helper option", status_bad_argument);
    }
    // Must precede the handler's installation, since the handler reads it to set its alarm.
    grace_seconds = hooks.signal_grace_seconds;
    catch_ending_signals();
    // Limits the opening to 15 s. An expired alarm is noted like the other ending signals, so the
    // capture is still undone if the backend call returns within the grace period.
    arm(15);
    open_device(id);
    arm(0);
    // A signal may have been noted while the device was being opened; the session then ends here
    // and READY is not announced.
    honour_ending_signal();
    std::printf("READY KR1_USB_HELPER_V2\n");
    std::fflush(stdout);
    serve();
    std::fflush(stdout);
    // Catches a signal that arrived after the last wait for input, so the caller sees the signal
    // rather than a normal exit.
    honour_ending_signal();
    return 0;
}

} // namespace kr1
