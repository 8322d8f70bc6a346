// Sessions of the helper against the fake device, through the entry function main calls.

#include "session_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace kr1::test {
namespace {

// The decimal id that --open expects. Tests that present other ids still request this one, which
// is how a mismatch arises.
const std::string open_id = std::to_string(fake_device_id);
// One request line: the number of bytes to read, the command block in hex, and "-" for no outgoing
// data. The fifth block byte, 0x24, is 36 and agrees with the length field.
const std::string inquiry = "T 36 120000002400 -\n";
const std::string target_error = "ERROR e00002f0 target absent, changed or ambiguous; connect only the selected KR-1\n";

// One line per command wrapper the device received, in order, so the size of the result tells how
// many requests got past the helper's own checks.
std::vector<std::string> cbws(const Session& s) { return log_lines(s.log, "CBW "); }

// The 31 wrapper bytes of a CBW log line.
std::string cbw_hex(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

// Sends the same inquiry three times, so the replies must be identical and only the tag may differ
// between the wrappers.
TEST(HelperSession, BackupSessionInquiryAndTags) {
    auto s = run_session({}, {"--open", open_id}, inquiry + inquiry + inquiry + "CLOSE\n");
    EXPECT_EQ(s.exit_status, 0) << s.output;
    std::string reply = "OK 00";
    // The expected payload is 00 followed by 0x21 to 0x43, 36 bytes in all. Byte 1 is 0x20 + 1 =
    // 0x21 and byte 35 is 0x20 + 35 = 0x43.
    for (int i = 1; i < 36; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", 0x20 + i);
        reply += pair;
    }
    // Compares the whole output, which also shows that CLOSE is answered with no line of its own.
    EXPECT_EQ(s.output, "READY KR1_USB_HELPER_V2\n" + reply + "\n" + reply + "\n" + reply + "\n");
    auto wrappers = cbws(s);
    // An assertion rather than an expectation, because the checks below index the three wrappers.
    ASSERT_EQ(wrappers.size(), 3u) << s.log;
    // "USBC", tag 1, length 36, flags 0x80, LUN 0, block length 6, the block zero-filled to 16 bytes.
    EXPECT_EQ(cbw_hex(wrappers[0]), "55534243" "01000000" "24000000" "80" "00" "06" "120000002400" "00000000000000000000");
    // Characters 8 to 15 are wrapper bytes 4 to 7, the tag. It is little-endian, so tag 2 reads
    // 02000000, and it grows by one with each request.
    EXPECT_EQ(cbw_hex(wrappers[1]).substr(8, 8), "02000000");
    EXPECT_EQ(cbw_hex(wrappers[2]).substr(8, 8), "03000000");
    EXPECT_TRUE(s.errors.empty()) << s.errors;
    EXPECT_EQ(log_lines(s.log, "RELEASE").size(), 1u);
    EXPECT_TRUE(log_lines(s.log, "TIMEOUT").empty()) << "every transfer waits 5000 ms";
}

// Each case sends one bad line in a session of its own. The helper must answer with the exact
// error, send no command and still release the device.
TEST(HelperSession, RequestsThePolicyOrTheParserRefuses) {
    struct Case {
        const char* name;
        std::vector<std::string> extra_args;
        std::string line;
        std::string error;
    };
    // The refused addresses lie just outside a limit. The flash read starts at 0x0ffe01 and 0x200
    // bytes reach 0x100001, one past 1 MiB; the flash write starts at 0x092e01 and ends at
    // 0x093001, one past the window. The length 4294967332 is 2^32 + 36, so a 32-bit conversion
    // would turn it into a plausible 36. The oversized data has 1026 digits, which is 513 bytes.
    // The last line is 19 + 2190 = 2209 characters before its newline.
    const Case cases[] = {
        {"flash read past 1 MiB", {}, "T 512 fd05000ffe0102000000000000000000 -\n",
         "ERROR e00002c2 command or address refused\n"},
        {"erase in a backup session", {}, "T 16 fb010000400000000000000000000000 -\n",
         "ERROR e00002c2 command or address refused\n"},
        {"restart in a backup session", {}, "RESTART\n", "ERROR e00002c2 restart refused for backup session\n"},
        {"flash write one past the window", {"--write"}, "T 0 fb0400092e010200" + std::string(16, '0') + " " + std::string(1024, 'a') + "\n",
         "ERROR e00002c2 command or address refused\n"},
        {"erase off a sector", {"--write"}, "T 16 fb010000480000000000000000000000 -\n",
         "ERROR e00002c2 command or address refused\n"},
        {"a fourth field", {}, "T 36 120000002400 - x\n", "ERROR e00002c2 invalid helper request\n"},
        {"two fields", {}, "T 36 120000002400\n", "ERROR e00002c2 invalid helper request\n"},
        {"data-in of 513", {}, "T 513 fd05000ffe0002010000000000000000 -\n", "ERROR e00002c2 invalid helper request\n"},
        {"a length past 32 bits read as 36 by %u", {}, "T 4294967332 120000002400 -\n",
         "ERROR e00002c2 invalid helper request\n"},
        {"a length past 64 bits", {}, "T 99999999999999999999 120000002400 -\n", "ERROR e00002c2 invalid helper request\n"},
        {"upper-case hex", {}, "T 36 12000000240A -\n", "ERROR e00002c2 invalid hex\n"},
        {"odd hex", {}, "T 36 12000000240 -\n", "ERROR e00002c2 invalid hex length\n"},
        {"a block over 16 bytes", {}, "T 16 fb01000040000000000000000000000000 -\n", "ERROR e00002c2 invalid helper request\n"},
        // A block field longer than 32 digits would otherwise lend its tail to the data field: an
        // admitted RAM write of one byte (0xdd), or of 512 bytes, that the app never formed.
        {"a 34-digit block and no data field", {}, "T 0 fb0601c0200000010000000000000000dd\n",
         "ERROR e00002c2 invalid helper request\n"},
        {"a block run into its data", {}, "T 0 fb0601c0200002000000000000000000" + std::string(1024, 'd') + "\n",
         "ERROR e00002c2 invalid helper request\n"},
        {"a 33-digit block and no data field", {}, "T 0 fb0601c02000000100000000000000000\n",
         "ERROR e00002c2 invalid helper request\n"},
        {"data over 512 bytes", {"--write"}, "T 0 fb040000400002000000000000000000 " + std::string(1026, 'a') + "\n",
         "ERROR e00002c2 invalid helper request\n"},
        {"close without its newline", {}, "CLOSE", "ERROR e00002c2 helper request too long\n"},
        {"a line past 2,198 characters", {}, "T 36 120000002400 -" + std::string(2190, ' ') + "\n",
         "ERROR e00002c2 helper request too long\n"},
    };
    // No CLOSE follows the line, so the exit status of 1 comes from the refusal itself.
    for (const auto& c : cases) {
        std::vector<std::string> args{"--open", open_id};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        auto s = run_session({}, args, c.line);
        EXPECT_EQ(s.exit_status, 1) << c.name;
        // The ready line comes first because the session is already open when the request is
        // parsed. Equality also rules out a second error line or a stray OK.
        EXPECT_EQ(s.output, "READY KR1_USB_HELPER_V2\n" + c.error) << c.name;
        EXPECT_TRUE(cbws(s).empty()) << c.name << ": nothing reaches the device\n" << s.log;
        // A refusal must go through the same release as a normal end, and only once.
        EXPECT_EQ(log_lines(s.log, "RELEASE").size(), 1u) << c.name;
    }
}

// The counterpart of the refusals: requests that sit exactly on a limit must pass, so a check that
// is off by one fails here or there.
TEST(HelperSession, AdmittedRequestsReachTheDevice) {
    // 1024 hex digits make 512 bytes of 0xcc, the largest data field a request may carry.
    const std::string page(1024, 'c');
    struct Case {
        const char* name;
        bool write_session;
        std::string line;
        // Only the start of the reply is compared. A request without data-in is answered with "OK
        // " and nothing after it, hence the newline in those prefixes.
        std::string reply_prefix;
    };
    // The fixed part of the first line is 19 characters, so 2198 - 19 spaces fill it to the limit,
    // the newline not counted. The flash read covers 0x0ffe00 to 0x100000, the flash write
    // 0x092e00 to 0x093000, and the RAM write 16 bytes from 0x01c21ff0 to 0x01c22000, each ending
    // exactly at its bound. The RAM write needs no write session.
    const Case cases[] = {
        {"a line of exactly 2,198 characters", false, "T 36 120000002400 -" + std::string(2198 - 19, ' ') + "\n", "OK 00"},
        {"flash read at the last 512 bytes", false, "T 512 fd05000ffe0002000000000000000000 -\n", "OK 05060708"},
        {"erase the first sector", true, "T 16 fb010000400000000000000000000000 -\n", "OK 01020304"},
        {"flash write ending at the tail", true, "T 0 fb0400092e000200" + std::string(16, '0') + " " + page + "\n", "OK \n"},
        {"RAM write ending at the window end", false, "T 0 fb0601c21ff00010" + std::string(16, '0') + " " + std::string(32, 'd') + "\n",
         "OK \n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--open", open_id};
        if (c.write_session)
            args.push_back("--write");
        auto s = run_session({}, args, c.line + "CLOSE\n");
        EXPECT_EQ(s.exit_status, 0) << c.name << "\n" << s.output;
        EXPECT_EQ(s.output.rfind("READY KR1_USB_HELPER_V2\n" + c.reply_prefix, 0), 0u) << c.name << "\n" << s.output;
        // One wrapper per request: even 512 bytes go out as a single command, not split.
        EXPECT_EQ(cbws(s).size(), 1u) << c.name;
    }
    // The data-out phase follows its wrapper: the 512 bytes, announced as the transfer length.
    auto s = run_session({}, {"--open", open_id, "--write"}, "T 0 fb0400092e000200" + std::string(16, '0') + " " + page + "\n");
    // Guards the index in the next check.
    ASSERT_EQ(cbws(s).size(), 1u);
    // Skips 8 digits of signature and 8 of tag, then takes 7 bytes. The length 512 is 0x200,
    // little-endian 00020000. The flags are 0 here, while the inquiry, which reads, has 0x80.
    EXPECT_EQ(cbw_hex(cbws(s)[0]).substr(16, 14), "00020000" "00" "00" "10") << "length 512, flags 0, LUN 0, 16-byte block";
    // The logged data must be the page unchanged and must arrive in one piece.
    EXPECT_EQ(log_lines(s.log, "DATA " + std::string(1024, 'c')).size(), 1u);
}

// RESTART is admitted only with --write and ends the session itself: exit status 0 without a
// CLOSE.
TEST(HelperSession, RestartInAWriteSession) {
    auto s = run_session({}, {"--open", open_id, "--write"}, inquiry + "RESTART\n");
    EXPECT_EQ(s.exit_status, 0);
    // Takes the last output line. The search starts at size - 2 to step over the final newline,
    // finds the one before it, and + 1 moves to the start of the line.
    EXPECT_EQ(s.output.substr(s.output.rfind('\n', s.output.size() - 2) + 1), "RESTART_REQUESTED\n");
    auto wrappers = cbws(s);
    ASSERT_EQ(wrappers.size(), 2u);
    // The restart takes the next tag after the inquiry, 2, and announces 16 bytes of data-in
    // (10000000 little-endian) with a 16-byte block.
    EXPECT_EQ(cbw_hex(wrappers[1]), "55534243" "02000000" "10000000" "80" "00" "10" "fc0c00000001ffffffffffffffffffff");
    // No status wrapper is read after the restart request: the reads are the inquiry's two.
    EXPECT_EQ(log_lines(s.log, "IN ").size(), 2u) << s.log;
}

// The device answers the first inquiry properly and misbehaves on the second. The helper must
// report that, stop, and leave the third unsent.
TEST(HelperSession, DeviceThatDoesNotDoWhatWasAsked) {
    struct Case {
        const char* name;
        Fault fault;
        RunAs as;
        std::string error;
    };
    // A wrong tag, a residue and a nonzero status share one message, since each makes the status
    // wrapper unusable. The two data errors share their text and differ in the code. The overlong
    // reply is run on the root path only.
    const Case cases[] = {
        {"status wrapper with the previous tag", Fault::staleTag, RunAs::user,
         "ERROR e00002ca USB status failed, stale or incomplete\n"},
        {"a residue", Fault::residue, RunAs::user, "ERROR e00002ca USB status failed, stale or incomplete\n"},
        {"status 1", Fault::statusOne, RunAs::user, "ERROR e00002ca USB status failed, stale or incomplete\n"},
        {"short data-in", Fault::shortData, RunAs::user, "ERROR 00000000 USB data read failed or short\n"},
        {"more bytes than asked, root path", Fault::overlong, RunAs::root, "ERROR e00002e8 USB data read failed or short\n"},
    };
    for (const auto& c : cases) {
        FakeScript script;
        script.fault = c.fault;
        // The second transfer rather than the first, so that one good reply comes before the error
        // and a stale tag has a predecessor to repeat.
        script.fault_transfer = 2;
        auto s = run_session(script, {"--open", open_id}, inquiry + inquiry + inquiry, c.as);
        EXPECT_EQ(s.exit_status, 1) << c.name;
        // Finds the first OK line, then the newline that ends it, and compares everything after
        // it. An OK for the second request would make this fail.
        EXPECT_EQ(s.output.substr(s.output.find('\n', s.output.find("OK ")) + 1), c.error) << c.name << "\n" << s.output;
        EXPECT_EQ(cbws(s).size(), 2u) << c.name << ": the third request is never sent";
    }
}

// Uses the real SIGALRM. The hook logs the seconds the helper asks for but arms one second, so the
// log shows the true limits while the test stays short.
TEST(HelperSession, AlarmsEndHangingOpensAndTransfers) {
    FakeScript hanging_read;
    hanging_read.fault = Fault::neverCompletes;
    auto read = run_session(hanging_read, {"--open", open_id}, inquiry);
    EXPECT_EQ(read.signal, SIGALRM);
    EXPECT_EQ(read.output, "READY KR1_USB_HELPER_V2\n") << "no ERROR line";
    // The order matters: 15 seconds cover the opening, 0 disarms that alarm once the device is
    // open, and 18 covers the transfer. Nothing follows, because the process dies with the last
    // alarm armed.
    EXPECT_EQ(log_lines(read.log, "ALARM"), (std::vector<std::string>{"ALARM 15", "ALARM 0", "ALARM 18"}));

    FakeScript hanging_open;
    hanging_open.open_hangs = true;
    auto open = run_session(hanging_open, {"--open", open_id}, "");
    EXPECT_EQ(open.signal, SIGALRM);
    // The ready line is printed only after a successful opening, so a hanging one leaves no
    // output.
    EXPECT_EQ(open.output, "");
    // With no "ALARM 0" after it, the opening's alarm was still armed when it fired.
    EXPECT_EQ(log_lines(open.log, "ALARM"), (std::vector<std::string>{"ALARM 15"}));
}

// Unlike the hanging cases above, which check only how the process ends, these must show the
// device released first, and the process must still end by the same signal rather than with an
// exit status.
TEST(HelperSession, SignalsAndAlarmsReleaseTheDeviceBeforeTheyEndTheSession) {
    FakeScript idle;
    FakeScript stalled_read;
    stalled_read.fault = Fault::stalls;
    FakeScript stalled_open;
    stalled_open.open_stalls = true;
    const std::string ready = "READY KR1_USB_HELPER_V2\n";
    struct Case {
        const char* name;
        // A reference, so the scripts declared above must outlive the table.
        const FakeScript& script;
        std::string input;
        int sent; // sent once the ready line came; 0: none
        int ending;
        // Empty means the output is not compared exactly. A SIGTERM sent right after a request may
        // come before or after the reply, so there only the absence of an ERROR line is checked.
        std::string output;
    };
    const Case cases[] = {
        {"SIGTERM while waiting for a request", idle, "", SIGTERM, SIGTERM, ready},
        {"SIGHUP while waiting for a request", idle, "", SIGHUP, SIGHUP, ready},
        {"SIGINT while waiting for a request", idle, "", SIGINT, SIGINT, ready},
        {"SIGTERM after a request", idle, inquiry, SIGTERM, SIGTERM, ""},
        {"the transfer's alarm", stalled_read, inquiry, 0, SIGALRM, ready},
        {"the opening's alarm", stalled_open, "", 0, SIGALRM, ""},
    };
    for (const auto& c : cases) {
        // The user and root paths open the device differently, and both must release it.
        for (RunAs as : {RunAs::user, RunAs::root}) {
            auto s = run_session(c.script, {"--open", open_id}, c.input, as, c.sent);
            EXPECT_EQ(s.signal, c.ending) << c.name << "\n" << s.output;
            if (!c.output.empty()) {
                EXPECT_EQ(s.output, c.output) << c.name << ": no ERROR line";
            } else {
                EXPECT_EQ(s.output.find("ERROR"), std::string::npos) << c.name << "\n" << s.output;
            }
            // The interface was claimed in the stalled opening too, so there is something to
            // release in every case.
            EXPECT_EQ(log_lines(s.log, "CLAIM").size(), 1u) << c.name << "\n" << s.log;
            // Comparing the whole list demands exactly one line; a second release, from the signal
            // path and the normal one together, would fail.
            EXPECT_EQ(log_lines(s.log, "RELEASE"), std::vector<std::string>{"RELEASE"}) << c.name << "\n" << s.log;
            EXPECT_TRUE(s.errors.empty()) << c.name << "\n" << s.errors;
        }
    }
}

// Each script breaks one thing about the device or its descriptors. The helper must refuse while
// opening, before the ready line and before any command.
TEST(HelperSession, CaptureRefusalsOnBothPaths) {
    // Builds one interface setting. The default class 8 is USB mass storage, which the helper
    // looks for.
    auto setting = [](std::uint8_t number, std::uint8_t alternate, std::vector<UsbEndpoint> endpoints,
                      std::uint8_t interface_class = 8) {
        return UsbInterfaceSetting{number, alternate, interface_class, std::move(endpoints)};
    };
    // A usable pair of endpoints. Bit 7 of the address marks an input, so 0x81 is input 1 and 0x02
    // is output 2; type 2 is bulk.
    const std::vector<UsbEndpoint> pair{{0x81, 2}, {0x02, 2}};
    FakeScript two_devices;
    two_devices.ids = {fake_device_id, fake_device_id + 1};
    FakeScript replugged;
    replugged.ids = {fake_device_id + (std::uint64_t(1) << 48)}; // the kernel gave a new address
    FakeScript two_interfaces;
    two_interfaces.descriptors = Descriptors::make({setting(0, 0, pair), setting(1, 0, pair)});
    FakeScript two_inputs;
    two_inputs.descriptors = Descriptors::make({setting(0, 0, {{0x81, 2}, {0x82, 2}, {0x02, 2}})});
    FakeScript seventeen;
    // The endpoints are not even bulk (type 3 is interrupt), yet the expected error is about the
    // count, so the count has to be checked before the bulk endpoints are looked for.
    seventeen.descriptors = Descriptors::make({setting(0, 0, std::vector<UsbEndpoint>(17, UsbEndpoint{0x83, 3}))});
    FakeScript no_output;
    // The only output is an interrupt endpoint, which must not be taken for a bulk one.
    no_output.descriptors = Descriptors::make({setting(0, 0, {{0x81, 2}, {0x03, 3}})});
    FakeScript short_total;
    // Byte 2 is the low byte of the configuration's total length. 8 is less than the 9 bytes of
    // the configuration descriptor itself.
    short_total.descriptors.raw[2] = 8;
    FakeScript length_one;
    // Byte 9 is the length of the first descriptor after the 9-byte header. A length of 1 cannot
    // even cover a descriptor's own length and type bytes.
    length_one.descriptors.raw[9] = 1;
    FakeScript wrong_ids;
    wrong_ids.product = 0x8058;
    FakeScript refused_claim;
    refused_claim.claim_status = status_busy;

    struct Case {
        const char* name;
        FakeScript script;
        RunAs as;
        std::string error;
    };
    // Where a script is run on both paths the expected texts may differ: the root path speaks of a
    // "captured" interface or endpoint. The two damaged raw descriptors are tried on the root path
    // only.
    const Case cases[] = {
        {"two devices", two_devices, RunAs::user, target_error},
        {"two devices", two_devices, RunAs::root, target_error},
        {"a replug", replugged, RunAs::user, target_error},
        {"a replug", replugged, RunAs::root, target_error},
        {"two mass-storage interfaces", two_interfaces, RunAs::user,
         "ERROR e00002f0 missing or ambiguous mass-storage interface\n"},
        {"two mass-storage interfaces", two_interfaces, RunAs::root,
         "ERROR e00002c2 ambiguous captured mass-storage interface\n"},
        {"two bulk inputs", two_inputs, RunAs::user, "ERROR e00002c2 ambiguous bulk input\n"},
        {"two bulk inputs", two_inputs, RunAs::root, "ERROR e00002c2 ambiguous captured bulk input\n"},
        {"17 endpoints", seventeen, RunAs::user, "ERROR e00002c2 invalid USB endpoint count\n"},
        {"no bulk output", no_output, RunAs::user, "ERROR e00002f0 bulk endpoints missing\n"},
        {"no bulk output", no_output, RunAs::root, "ERROR e00002f0 captured bulk endpoints missing\n"},
        {"total length 8", short_total, RunAs::root, "ERROR e00002c2 invalid captured configuration\n"},
        {"a length-1 descriptor", length_one, RunAs::root, "ERROR e00002c2 invalid captured descriptor length\n"},
        {"another product", wrong_ids, RunAs::user, "ERROR e00002c2 wrong USB device\n"},
        {"a refused claim", refused_claim, RunAs::user,
         "ERROR e00002c5 USB ownership denied; close other apps or authorize the recovery helper\n"},
    };
    for (const auto& c : cases) {
        auto s = run_session(c.script, {"--open", std::to_string(fake_device_id)}, inquiry, c.as);
        const char* path = c.as == RunAs::root ? " (root)" : " (user)";
        EXPECT_EQ(s.exit_status, 1) << c.name << path;
        // The error is the entire output: no ready line may appear for a device that was refused.
        EXPECT_EQ(s.output, c.error) << c.name << path;
        EXPECT_TRUE(cbws(s).empty()) << c.name << path;
    }
    // With the other device's id requested, two devices still refuse.
    auto other = run_session(two_devices, {"--open", std::to_string(fake_device_id + 1)}, inquiry);
    // Naming either device exactly is not enough; the helper wants a single candidate to be
    // connected.
    EXPECT_EQ(other.output, target_error);
}

TEST(HelperSession, ConfigurationAndAlternateSettings) {
    FakeScript unconfigured;
    unconfigured.configuration = 0;
    // The 3 is the configuration value the descriptors carry, and the helper must select that
    // value rather than assume 1.
    unconfigured.descriptors = Descriptors::make({{0, 0, 8, {{0x81, 2}, {0x02, 2}}}}, 3);
    auto set = run_session(unconfigured, {"--open", open_id}, "CLOSE\n");
    EXPECT_EQ(set.exit_status, 0) << set.output;
    EXPECT_EQ(log_lines(set.log, "SETCONFIG"), (std::vector<std::string>{"SETCONFIG 3"}));

    FakeScript configured;
    configured.configuration = 2;
    auto kept = run_session(configured, {"--open", open_id}, "CLOSE\n");
    EXPECT_EQ(kept.exit_status, 0);
    // A device that already has a configuration keeps it; only the value 0 leads to a SETCONFIG.
    EXPECT_TRUE(log_lines(kept.log, "SETCONFIG").empty());

    // Endpoints of alternate setting 1 take no part, on either path.
    FakeScript alternates;
    // Both settings belong to interface 0. If alternate 1 were counted, there would be two bulk
    // inputs and two outputs, and the opening would be refused as ambiguous.
    alternates.descriptors = Descriptors::make({{0, 0, 8, {{0x81, 2}, {0x02, 2}}}, {0, 1, 8, {{0x83, 2}, {0x04, 2}}}});
    for (auto as : {RunAs::user, RunAs::root}) {
        auto s = run_session(alternates, {"--open", open_id}, inquiry + "CLOSE\n", as);
        EXPECT_EQ(s.exit_status, 0) << s.output;
        ASSERT_EQ(cbws(s).size(), 1u);
        // Endpoint 2 is the output 0x02 of setting 0; setting 1 would give ep4.
        EXPECT_EQ(cbws(s)[0].substr(0, 8), "CBW ep2 ") << s.log;
        // 129 is 0x81, the input of setting 0. One read fetches the data and the other the status.
        EXPECT_EQ(log_lines(s.log, "IN ep129 ").size(), 2u) << s.log;
        EXPECT_EQ(log_lines(s.log, "CLAIM"), (std::vector<std::string>{"CLAIM 0"}));
    }
}

// Plays the requesting app on a Unix socket. The session must run over that socket while the
// helper's original output and error streams stay empty.
TEST(HelperSession, ConnectSendsEverythingToTheSocket) {
    // The process id in the name keeps test processes that run at once apart.
    auto directory = std::filesystem::temp_directory_path() / ("kr1-usb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    auto path = (directory / "app.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the helper starts lets its connect succeed even if the thread has not
    // reached accept yet.
    ASSERT_EQ(::listen(listener, 1), 0);
    // The app's side: requests in, answers out (blocked in accept until the helper connects).
    std::string received;
    // Runs beside run_session, which does not return until the helper has ended; in one thread the
    // two would wait for each other.
    std::thread app([&] {
        int peer = ::accept(listener, nullptr, nullptr);
        // The session has no --write, so RESTART is refused and ends the helper. That closes the
        // connection and lets drain return.
        std::string requests = inquiry + "RESTART\n";
        if (peer >= 0 && ::write(peer, requests.data(), requests.size()) > 0)
            received = drain(peer);
        ::close(peer);
    });
    // Standard input is empty and closed at once, so the requests can only have come through the
    // socket.
    auto s = run_session({}, {"--open", open_id, "--connect", path}, "", RunAs::root);
    // Must come before received is read, since the thread writes to it.
    app.join();
    ::close(listener);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(s.exit_status, 1);
    EXPECT_EQ(s.output, "") << "nothing on the original standard output";
    EXPECT_EQ(s.errors, "") << "standard error stays empty";
    ASSERT_EQ(received.rfind("READY KR1_USB_HELPER_V2\nOK 00", 0), 0u) << received;
    // The ready line takes indexes 0 to 23 with its newline, so a search from 24 finds the end of
    // the OK line. What follows must be the refusal alone.
    EXPECT_EQ(received.substr(received.find('\n', 24) + 1), "ERROR e00002c2 restart refused for backup session\n");
    // The inquiry reached the device; the refused restart did not.
    EXPECT_EQ(cbws(s).size(), 1u);
}

} // namespace
} // namespace kr1::test
