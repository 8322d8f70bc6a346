/*
 * Drives the accessibility channel through an in-memory runtime of closures, so no test here needs
 * Logic Pro on screen. A call to execute() meets the running check first, then parameter checks,
 * and then ends in a runtime closure, a library scan or a row of the handler table passed to
 * make(). Tests judge the route by the returned text, by the fixture's call log and by the
 * bookkeeping that fields() exposes after scans and instrument changes. Closures and handlers hold
 * pointers or references to test locals, so the fixture and those locals must outlive the calls
 * made on the channel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

using namespace corvane;
using Ch = corvane::AccessibilityChannel;

namespace {

// The constructor's closures capture `this`, so a copied or moved fixture would carry closures
// that still read and write the original object. Use it in place, adjust its members, then call
// make().
struct ChannelFixture {
    bool trusted = true;
    bool running = true;
    bool hasRoot = true;
    // Shared, ordered log of the action closures and the two scan closures. Checking it proves
    // both that a refused request sent nothing and that fallbacks ran in the right order. The
    // state queries, such as the trust and panel visibility closures, leave no entry.
    std::vector<std::string> calls;
    Ch::Runtime runtime;
    // An empty value makes the disk scan fail with "Patches folder missing", which is how tests
    // reach the fallback paths.
    std::optional<LibraryRoot> disk;
    // Handed back unchanged by the panel walk, so leaving it empty means the walk itself yields no
    // tree.
    std::optional<LibraryRoot> panel;
    bool panelVisible = false;

    ChannelFixture() {
        // Reads the member at call time instead of capturing its value, so a test can flip a flag
        // after make() and the closure sees the change. The tempo map predicate test relies on
        // this for `running`.
        runtime.isTrusted = [this] { return trusted; };
        runtime.isLogicProRunning = [this] { return running; };
        runtime.hasVisibleWindow = [] { return true; };
        runtime.appRoot = [this]() -> std::optional<AXElement> {
            if (!hasRoot) return std::nullopt;
            // A default identity is enough here, because the health check test only tells a
            // present root from an absent one.
            return AXElement(std::make_shared<platform::AXElementIdentity>());
        };
        runtime.toggleTransportButton = [this](const std::string& label) {
            calls.push_back("toggle " + label);
            return ChannelResult::success(label);
        };
        runtime.renameMarker = [this](const ChannelParams& p) {
            // at() throws when a key is absent, so the channel must have validated both parameters
            // before it gets here. The map size is logged to expose stray parameters: "rename 3|
            // |2" means index 3, a one-space name and exactly two entries.
            calls.push_back("rename " + p.at("index") + "|" + p.at("name") + "|" + std::to_string(p.size()));
            return ChannelResult::success("renamed");
        };
        runtime.deleteMarker = [this](const ChannelParams& p) {
            calls.push_back("delete " + p.at("index"));
            return ChannelResult::success("deleted");
        };
        runtime.importMIDIFile = [this](const std::string& path) {
            calls.push_back("import " + path);
            return ChannelResult::success("imported");
        };
        // Null by default, which makes a panel scan stop at its preflight even if panelVisible is
        // true. Tests that need the walk to happen install a Runtime before make().
        runtime.logicRuntime = nullptr;
        runtime.library.scanDisk = [this]() -> std::expected<LibraryRoot, std::string> {
            calls.push_back("scanDisk");
            // The text becomes part of the channel's own error message, which later tests compare
            // in full, so changing it here breaks them.
            if (!disk) return std::unexpected(std::string("Patches folder missing"));
            return *disk;
        };
        runtime.library.walkPanel = [this](const AXLogicProElements::Runtime&) {
            calls.push_back("walkPanel");
            return panel;
        };
        runtime.library.isLibraryPanelVisible = [this](const AXLogicProElements::Runtime&) { return panelVisible; };
        // Stands in for the real encoding with a short form that shows which source was used and
        // which tree was passed: a disk tree of 10 leaves gives "disk:10".
        runtime.library.encodeInventory = [](const LibraryRoot& r, const std::string& source) {
            return ChannelResult::success(source + ":" + std::to_string(r.leafCount));
        };
    }

    Ch make(Ch::HandlerTable table = {}) { return Ch(runtime, std::move(table)); }
};

// Parses with exceptions off, so plain text results give nullopt instead of ending the test.
// Strings come back without quotes and other values as their JSON text, which is why a boolean is
// compared with "false".
std::optional<std::string> envelopeField(const ChannelResult& r, const std::string& key) {
    auto j = nlohmann::json::parse(r.text, nullptr, false);
    if (j.is_discarded() || !j.contains(key)) return std::nullopt;
    return j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
}

// Fills in only the counts and no tree. The node count is leaves plus folders, so root(10) has 11
// nodes and root(4) has 5, figures that the combined scan summaries repeat.
LibraryRoot root(int leaves, int folders = 1) {
    LibraryRoot r;
    r.leafCount = leaves;
    r.folderCount = folders;
    r.nodeCount = leaves + folders;
    return r;
}

} // namespace

TEST(AccessibilityChannelHealth, States) {
    struct Case {
        bool trusted, running, root;
        bool available;
        const char* detail;
    };
    // Each failing row switches off a single condition, so the rows pin the message for that
    // condition but not which one wins when several fail together.
    const Case cases[] = {
        {false, true, true, false, "Accessibility not trusted — add this process in System Preferences"},
        {true, false, true, false, "Logic Pro is not running"},
        {true, true, false, false, "Cannot access Logic Pro AX element"},
        {true, true, true, true, "AX connected to Logic Pro"},
    };
    for (const auto& c : cases) {
        ChannelFixture f;
        f.trusted = c.trusted;
        f.running = c.running;
        f.hasRoot = c.root;
        auto ch = f.make();
        auto h = ch.healthCheck();
        EXPECT_EQ(h.available, c.available);
        EXPECT_EQ(h.detail, c.detail);
        EXPECT_FALSE(h.latencyMs);
        EXPECT_EQ(h.verificationStatus, c.available ? ChannelVerificationStatus::runtimeReady
                                                    : ChannelVerificationStatus::unavailable);
    }
}

// Starting checks trust alone: the second channel starts while Logic Pro is closed, although the
// health check would call it unavailable in that state.
TEST(AccessibilityChannelHealth, StartNeedsTrustOnly) {
    ChannelFixture f;
    f.trusted = false;
    auto untrusted = f.make();
    auto r = untrusted.start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, Ch::notTrustedDescription);
    f.trusted = true;
    f.running = false;
    auto closed = f.make();
    EXPECT_TRUE(closed.start());
    EXPECT_EQ(closed.id(), ChannelID::accessibility);
}

// The three names would otherwise end differently: a real action, a fixed refusal and an
// unsupported-operation error. Getting the same answer for all of them shows that the running
// check comes before the name is looked up.
TEST(AccessibilityChannelDispatch, NotRunningComesFirstForEveryName) {
    ChannelFixture f;
    f.running = false;
    auto ch = f.make();
    for (const char* op : {"transport.play", "transport.pause", "no.such_thing"})
        EXPECT_EQ(ch.execute(op, {}), ChannelResult::error("Logic Pro is not running"));
    EXPECT_TRUE(f.calls.empty());
}

TEST(AccessibilityChannelDispatch, UnsupportedAndToggleRows) {
    ChannelFixture f;
    auto ch = f.make();
    // Operation names are matched with their case, so a capitalised form of a known name counts as
    // unknown.
    EXPECT_EQ(ch.execute("Transport.Play", {}), ChannelResult::error("Unsupported AX operation: Transport.Play"));
    // The fixture's toggle closure echoes the label it receives, so the result text reveals which
    // button label the operation name was mapped to.
    EXPECT_EQ(ch.execute("transport.toggle_count_in", {}), ChannelResult::success("CountIn"));
    EXPECT_EQ(ch.execute("transport.toggle_autopunch", {}), ChannelResult::success("AutoPunch"));
}

TEST(AccessibilityChannelDispatch, FixedRefusals) {
    ChannelFixture f;
    bool reached = false;
    // The handler exists and would succeed, so `reached` staying false shows that the parameter
    // check stops the request before the table row runs.
    auto ch = f.make({{"mixer.get_input_bus_verified", [&](const Ch::HandlerContext&) {
                           reached = true;
                           return ChannelResult::success("read");
                       }}});
    // The stray parameter must not change the answer. The whole envelope is compared as text, so
    // key order and wording count as well as the values.
    auto pause = ch.execute("transport.pause", {{"x", "1"}});
    EXPECT_FALSE(pause.isSuccess());
    EXPECT_EQ(pause.text,
              "{\"error\":\"not_supported\",\"hint\":\"Logic's control bar has no pause control, and Stop is not "
              "pause, so the Accessibility channel sent nothing. Pause is the CGEvent Pause key (keypad "
              "Period).\",\"operation\":\"transport.pause\",\"safe_to_retry\":true,\"state\":\"C\",\"success\":false,"
              "\"write_attempted\":false}");
    auto color = ch.execute("track.set_color", {{"color", "red"}});
    EXPECT_EQ(envelopeField(color, "error"), "not_implemented");
    EXPECT_EQ(envelopeField(color, "hint"), "Track color is not exposed via AX in Logic Pro 12.0.1. Use Logic Pro UI directly.");

    // An empty value is still an input: the check looks at whether parameters are present, not at
    // what they hold. With no parameters at all, the last call of this test reaches the handler.
    auto bus = ch.execute("mixer.get_input_bus_verified", {{"index", ""}});
    EXPECT_EQ(envelopeField(bus, "error"), "invalid_params");
    EXPECT_EQ(envelopeField(bus, "hint"), "The physical input-bus reader accepts no indices or write inputs.");
    EXPECT_EQ(envelopeField(bus, "operation"), "mixer.get_input_bus_verified");
    EXPECT_EQ(envelopeField(bus, "write_attempted"), "false");
    EXPECT_FALSE(reached);
    EXPECT_EQ(ch.execute("mixer.get_input_bus_verified", {}), ChannelResult::success("read"));
}

TEST(AccessibilityChannelDispatch, SendDestinationOrdinalChecks) {
    ChannelFixture f;
    std::optional<Ch::RoutingReadRequest> seen;
    auto ch = f.make({{"mixer.get_send_destination_verified", [&](const Ch::HandlerContext& c) {
                           seen = c.routingRequest;
                           // The ordinal travels in the routing request, and the handler must find
                           // the raw parameter map already emptied.
                           EXPECT_TRUE(c.params.empty());
                           return ChannelResult::success("dest");
                       }}});
    // Covers no ordinal, a negative one, a fraction, a valid ordinal with an extra key, and a
    // valid number under the wrong key. They share one hint, and none may reach the handler, so
    // `seen` stays empty until the valid call.
    for (ChannelParams bad : {ChannelParams{}, ChannelParams{{"ordinal", "-1"}}, ChannelParams{{"ordinal", "1.5"}},
                              ChannelParams{{"ordinal", "1"}, {"write", "x"}}, ChannelParams{{"index", "0"}}}) {
        auto r = ch.execute("mixer.get_send_destination_verified", bad);
        EXPECT_EQ(envelopeField(r, "hint"), "A nonnegative assigned-send ordinal is required; no write inputs are accepted.");
    }
    EXPECT_FALSE(seen);
    // Zero is the smallest accepted ordinal, so this call guards the lower boundary against an
    // off-by-one check.
    EXPECT_TRUE(ch.execute("mixer.get_send_destination_verified", {{"ordinal", "0"}}).isSuccess());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, Ch::RoutingReadRequest::Kind::sendDestination);
}

TEST(AccessibilityChannelDispatch, MarkerParameterChecks) {
    ChannelFixture f;
    auto ch = f.make();
    auto neg = ch.execute("nav.rename_marker", {{"index", "-1"}, {"name", "A"}});
    EXPECT_EQ(envelopeField(neg, "hint"), "nav.rename_marker requires 'index' as an integer >= 0");
    auto empty = ch.execute("nav.rename_marker", {{"index", "2"}, {"name", ""}});
    EXPECT_EQ(envelopeField(empty, "hint"), "nav.rename_marker requires a non-empty 'name'");
    // A leading plus sign is accepted and normalised away, a single space counts as a non-empty
    // name and is not trimmed, and the extra key is dropped before the closure runs. The log entry
    // "rename 3| |2" shows all three.
    EXPECT_TRUE(ch.execute("nav.rename_marker", {{"index", "+3"}, {"name", " "}, {"extra", "x"}}).isSuccess());
    auto frac = ch.execute("nav.delete_marker", {{"index", "1.0"}});
    EXPECT_EQ(envelopeField(frac, "hint"), "nav.delete_marker requires 'index' as an integer >= 0");
    // The closure receives the parsed number written out again, not the caller's text, so "007"
    // arrives as "7".
    EXPECT_TRUE(ch.execute("nav.delete_marker", {{"index", "007"}}).isSuccess());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"rename 3| |2", "delete 7"}));
    // Twenty nines exceed what a 64-bit integer can hold, so parsing must report failure instead
    // of wrapping or clamping.
    EXPECT_FALSE(Ch::parseInteger("99999999999999999999"));
    // Leading blanks are refused, although a leading plus sign is fine.
    EXPECT_FALSE(Ch::parseInteger(" 1"));
}

TEST(AccessibilityChannelDispatch, TableRowsAndTheirInputs) {
    ChannelFixture f;
    std::vector<Ch::HandlerContext> seen;
    // Keeps a copy of each context, so the expectations can look at what the channel filled in
    // after the call has returned. The indices into `seen` follow the order of the calls below.
    auto record = [&](const Ch::HandlerContext& c) {
        seen.push_back(c);
        return ChannelResult::success(c.operation);
    };
    auto ch = f.make({{"track.create_drummer", record},
                      {"mixer.set_send_bypass_verified", record},
                      {"mixer.get_send_bypass_verified", record},
                      {"project.save_as", record}});
    // The caller's name is discarded for this row, which leaves the parameters empty. Track type,
    // menu item and constants come from the row itself.
    EXPECT_TRUE(ch.execute("track.create_drummer", {{"name", "ignored"}}).isSuccess());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].params.empty());
    EXPECT_EQ(seen[0].trackType, TrackType::drummer);
    EXPECT_EQ(seen[0].menuItem, AXLocalePolicy::newSessionPlayerTrackMenuItem());
    EXPECT_EQ(seen[0].constants, (std::vector<std::int64_t>{5, 200000000, 5, 10}));
    // One recorder serves both operations, so the write flag in the context is what tells the
    // setter from the getter.
    ch.execute("mixer.set_send_bypass_verified", {});
    ch.execute("mixer.get_send_bypass_verified", {});
    EXPECT_TRUE(seen[1].write);
    EXPECT_FALSE(seen[2].write);
    // Only the presence of the key is checked here. A missing path is refused by the channel,
    // while the empty path on the next line still reaches the handler, which therefore has to cope
    // with it.
    EXPECT_EQ(ch.execute("project.save_as", {}), ChannelResult::error("Missing 'path' parameter for project.save_as"));
    EXPECT_TRUE(ch.execute("project.save_as", {{"path", ""}}).isSuccess());

    // A row whose subsystem installed nothing refuses honestly and sends nothing.
    auto missing = ch.execute("project.bounce", {});
    EXPECT_EQ(envelopeField(missing, "error"), "not_implemented");
    EXPECT_EQ(envelopeField(missing, "write_attempted"), "false");
}

TEST(AccessibilityChannelDispatch, ManagedMIDIImportPath) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Leftovers from an earlier run under the same id are removed before anything is created.
    auto dir = fs::temp_directory_path() / ("corvane-ax-midi-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto managed = dir / "take.mid";
    auto foreign = dir / "other.mid";
    auto folder = dir / "folder.mid";
    auto gone = dir / "gone.mid";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any path check looks at it.
    std::ofstream(managed) << "MThd";
    std::ofstream(foreign) << "MThd";
    fs::create_directories(folder);
    fs::create_symlink(managed, dir / "link.mid");
    // The registry is shared across the process, so entries added here would stay visible to later
    // tests. The removals at the end undo them.
    auto& reg = SMFWriter::ManagedMIDIFileRegistry::shared();
    reg.add(managed.string());
    reg.add(folder.string());
    reg.add(gone.string());
    // The temporary directory can itself lie behind a symbolic link, so the expected value has to
    // be the resolved path and not the one built above.
    const auto canonical = fs::canonical(managed).string();

    EXPECT_EQ(Ch::managedMIDIImportPath(managed.string()), canonical);
    // The link was never registered. It is accepted because it resolves to a file that was.
    EXPECT_EQ(Ch::managedMIDIImportPath((dir / "link.mid").string()), canonical);
    // Being registered and being an existing regular file are both required. The first path exists
    // but is not registered, the second is registered but a directory, and the third is registered
    // but was never created.
    EXPECT_FALSE(Ch::managedMIDIImportPath(foreign.string()));
    EXPECT_FALSE(Ch::managedMIDIImportPath(folder.string()));
    EXPECT_FALSE(Ch::managedMIDIImportPath(gone.string()));
    // A trailing newline makes it a different path and must not be trimmed into a match.
    EXPECT_FALSE(Ch::managedMIDIImportPath(managed.string() + "\n"));

    ChannelFixture f;
    auto ch = f.make();
    EXPECT_EQ(ch.execute("midi.import_file", {}), ChannelResult::error("midi.import_file requires 'path'"));
    EXPECT_EQ(ch.execute("midi.import_file", {{"path", foreign.string()}}),
              ChannelResult::error("midi.import_file path must be a server-managed Corvane temp .mid"));
    // The import closure has to receive the resolved target, not the link named by the caller, so
    // that what was checked is also what gets imported.
    EXPECT_TRUE(ch.execute("midi.import_file", {{"path", (dir / "link.mid").string()}}).isSuccess());
    EXPECT_EQ(f.calls, std::vector<std::string>{"import " + canonical});
    reg.remove(managed.string());
    reg.remove(folder.string());
    reg.remove(gone.string());
    fs::remove_all(dir);
}

TEST(AccessibilityChannelScans, PresetScanDelayAndBusyFlags) {
    ChannelFixture f;
    std::vector<std::optional<std::uint32_t>> delays;
    // The handler must call back into the channel that is built from it, so the pointer starts
    // null and is set after make() and before the first execute().
    Ch* self = nullptr;
    ChannelResult nested;
    auto ch = f.make({{"plugin.scan_presets", [&](const Ch::HandlerContext& c) {
                           delays.push_back(c.submenuDelayMs);
                           // Starts a library scan from inside a running preset scan. It must be
                           // refused, since the two scans exclude each other. Only the first call
                           // nests, which keeps the later delay checks simple.
                           if (delays.size() == 1) nested = self->execute("library.scan_all", {});
                           return ChannelResult::success("presets");
                       }}});
    self = &ch;
    ch.execute("plugin.scan_presets", {{"submenuOpenDelayMs", "abc"}});
    EXPECT_EQ(nested, ChannelResult::error("Library scan already in progress"));
    ch.execute("plugin.scan_presets", {{"submenuOpenDelayMs", ""}});
    ch.execute("plugin.scan_presets", {{"submenuOpenDelayMs", "0"}});
    // Text that is not a number and empty text both fall back to 250, while an explicit "0" is
    // kept as zero and not mistaken for a missing value.
    EXPECT_EQ(delays, (std::vector<std::optional<std::uint32_t>>{250, 250, 0}));
    // Numbers that parse but lie outside the accepted range are refused instead of replaced by the
    // default, and the handler is not run, so `delays` stays at three entries.
    for (const char* bad : {"-1", "3600000"}) {
        auto r = ch.execute("plugin.scan_presets", {{"submenuOpenDelayMs", bad}});
        EXPECT_EQ(envelopeField(r, "error"), "invalid_params");
    }
    EXPECT_EQ(delays.size(), 3u);
    EXPECT_FALSE(ch.fields().pluginScanInProgress);
}

TEST(AccessibilityChannelScans, ModesAndRecording) {
    EXPECT_EQ(Ch::parseLibraryScanMode(std::nullopt), Ch::LibraryScanMode::disk);
    EXPECT_EQ(Ch::parseLibraryScanMode(""), Ch::LibraryScanMode::disk);
    // An unknown mode falls back to the disk scan without an error, and the next two lines show
    // that known modes are matched without regard to case.
    EXPECT_EQ(Ch::parseLibraryScanMode("panel"), Ch::LibraryScanMode::disk);
    EXPECT_EQ(Ch::parseLibraryScanMode("AX"), Ch::LibraryScanMode::ax);
    EXPECT_EQ(Ch::parseLibraryScanMode("Both"), Ch::LibraryScanMode::both);

    ChannelFixture f;
    f.disk = root(10);
    auto ch = f.make();
    EXPECT_EQ(ch.execute("library.scan_all", {}), ChannelResult::success("disk:10"));
    EXPECT_EQ(ch.fields().lastScanSource, "disk");
    // mode both with the panel closed: available false, onlyOnDisk the disk leaves.
    f.calls.clear();
    auto closed = ch.execute("library.scan_all", {{"mode", "both"}});
    EXPECT_EQ(closed.text, "{\"mode\":\"both\",\"disk\":{\"leafCount\":10,\"folderCount\":1,\"nodeCount\":11},"
                           "\"ax\":{\"available\":false,\"leafCount\":0,\"nodeCount\":0},\"diff\":{\"onlyOnDisk\":10}}");
    EXPECT_EQ(ch.fields().lastScanSource, "both");
    // This value comes from the first scan. The combined scan does not store its disk tree here,
    // as a later test shows on a fresh channel.
    EXPECT_EQ(ch.fields().lastDiskScan->leafCount, 10);
}

TEST(AccessibilityChannelScans, DiskFailureFallsBackToThePanelWalk) {
    ChannelFixture f;
    f.panelVisible = true;
    f.panel = root(3);
    // A default Runtime is enough, because the fixture's panel closures ignore it. Being non-null
    // is what lets the preflight pass.
    f.runtime.logicRuntime = std::make_shared<AXLogicProElements::Runtime>();
    auto ch = f.make();
    EXPECT_EQ(ch.execute("library.scan_all", {{"mode", "disk"}}), ChannelResult::success("panel:3"));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"scanDisk", "walkPanel"}));
    EXPECT_EQ(ch.fields().lastScanSource, "panel");
    // A fallback stores nothing as a disk scan, so a reader of the fields cannot take panel data
    // for disk data.
    EXPECT_FALSE(ch.fields().lastDiskScan);
    EXPECT_FALSE(ch.fields().libraryScanInProgress);
    // The combined mode needs the disk tree for its comparison, so it reports the failure and
    // names mode=ax instead of falling back by itself.
    auto both = ch.execute("library.scan_all", {{"mode", "both"}});
    EXPECT_EQ(both, ChannelResult::error("Disk scan failed: Patches folder missing; fall back to mode=ax"));
}

TEST(AccessibilityChannelScans, WithoutAPanelWalkAFailedDiskScanSaysNothingWasRead) {
    ChannelFixture f;
    // With no walk to fall back to, the disk error must reach the caller together with the
    // statement that nothing was read.
    f.runtime.library.walkPanel = nullptr;
    auto ch = f.make();
    EXPECT_EQ(ch.execute("library.scan_all", {{"mode", "disk"}}),
              ChannelResult::error("Disk scan failed: Patches folder missing; the Library panel walk is not "
                                   "available in this build, so nothing was read."));
    EXPECT_EQ(f.calls, std::vector<std::string>{"scanDisk"});
    EXPECT_FALSE(ch.fields().lastScan);
    EXPECT_EQ(ch.execute("library.scan_all", {{"mode", "ax"}}),
              ChannelResult::error("The Library panel walk is not available in this build; nothing was read."));
    // Now both scanners are absent. The message names each of them, and the busy flag must still
    // be cleared, or later scans on that channel would be refused.
    f.runtime.library.scanDisk = nullptr;
    auto bare = f.make();
    EXPECT_EQ(bare.execute("library.scan_all", {}),
              ChannelResult::error("Disk scan failed: the Library disk scanner is not available in this build; the "
                                   "Library panel walk is not available in this build, so nothing was read."));
    EXPECT_FALSE(bare.fields().libraryScanInProgress);
}

TEST(AccessibilityChannelScans, PanelScanAndSetInstrumentBookkeeping) {
    ChannelFixture f;
    f.panelVisible = true;
    f.panel = root(4);
    int setCalls = 0;
    // Keeps the lookup closure from the context so the test can call it after execute() has
    // returned.
    std::function<std::optional<LibraryNodeKind>(const std::string&)> kind;
    auto ch = f.make({{"track.set_instrument", [&](const Ch::HandlerContext& c) {
                           kind = c.cachedNodeKind;
                           ++setCalls;
                           return c.params.count("fail") ? ChannelResult::error("no") : ChannelResult::success("ok");
                       }}});
    // Without a logic runtime the preflight cannot read the panel.
    EXPECT_EQ(ch.execute("library.scan_all", {{"mode", "ax"}}),
              ChannelResult::error("Library panel not found. Open Library (Y) in Logic Pro."));

    // The path is split at the slash into category "Bass" and preset "Sub Bass".
    ch.execute("track.set_instrument", {{"path", "Bass/Sub Bass"}});
    EXPECT_EQ(ch.fields().lastRoutedCategory, "Bass");
    EXPECT_EQ(ch.fields().lastRoutedPreset, "Sub Bass");
    // An empty preset makes the category and preset pair unusable, so the path decides and the
    // recorded selection becomes "Drums" and "Kit".
    ch.execute("track.set_instrument", {{"category", "Keys"}, {"preset", ""}, {"path", "Drums/Kit"}});
    EXPECT_EQ(ch.fields().lastRoutedCategory, "Drums");
    // The handler reports an error this time, so the recorded selection must stay at the last one
    // that succeeded.
    ch.execute("track.set_instrument", {{"category", "Synth"}, {"preset", "Pad"}, {"fail", "1"}});
    EXPECT_EQ(ch.fields().lastRoutedPreset, "Kit");
    ASSERT_TRUE(kind);
    // The only scan in this test failed at its preflight, so the lookup exists but has no tree to
    // answer from.
    EXPECT_FALSE(kind("Drums/Kit")) << "no scan cached";
}

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

TEST(AccessibilityChannelScans, PanelWalkRestoresSelectionAndCachedKindsFollowTheDisk) {
    ChannelFixture f;
    f.panelVisible = true;
    f.panel = root(4);
    f.disk = root(10);
    f.runtime.logicRuntime = std::make_shared<AXLogicProElements::Runtime>();
    std::vector<std::string> selections;
    // The selection closures and the sleep closure write to one list, so the check below covers
    // their relative order as well as their arguments.
    f.runtime.library.selectCategory = [&](const std::string& c, const AXLogicProElements::Runtime&) {
        selections.push_back("category " + c);
        return true;
    };
    f.runtime.library.selectPreset = [&](const std::string& p, bool commit, const AXLogicProElements::Runtime&) {
        selections.push_back("preset " + p + (commit ? " committed" : ""));
        return true;
    };
    // Records the pause instead of waiting. The 150 ms sit between choosing the category and
    // choosing the preset.
    f.runtime.library.sleepMillis = [&](std::uint32_t ms) { selections.push_back("sleep " + std::to_string(ms)); };
    // The panel calls "Bass/Sub" a leaf and "Bass/Kit" a leaf; the disk calls "Bass/Kit" a folder.
    auto resolution = [](bool exists, std::optional<LibraryNodeKind> kind) {
        LibraryPathResolution r;
        r.exists = exists;
        r.kind = kind;
        return r;
    };
    f.runtime.library.resolvePath = [resolution](const std::string& path, const LibraryRoot& r) {
        // Tells the two trees apart by leaf count alone: 4 is the panel, anything else the disk.
        // Changing the panel's count in this test without changing this line would give panel
        // lookups the disk's answers.
        const bool panel = r.leafCount == 4;
        if (path == "Bass/Sub") return resolution(true, LibraryNodeKind::leaf);
        if (path == "Bass/Kit") return resolution(true, panel ? LibraryNodeKind::leaf : LibraryNodeKind::folder);
        if (path == "Only/Panel") return resolution(panel, LibraryNodeKind::truncated);
        return resolution(false, std::nullopt);
    };
    std::function<std::optional<LibraryNodeKind>(const std::string&)> kind;
    std::function<std::optional<bool>(const std::string&)> exists;
    auto ch = f.make({{"track.set_instrument", [&](const Ch::HandlerContext& c) {
                           kind = c.cachedNodeKind;
                           exists = c.cachedPathExists;
                           return ChannelResult::success("ok");
                       }}});
    // Gives the channel a remembered selection. The panel walk that follows has this one to put
    // back.
    ch.execute("track.set_instrument", {{"category", "Bass"}, {"preset", "Sub"}});
    EXPECT_EQ(ch.execute("library.scan_all", {{"mode", "AX"}}), ChannelResult::success("panel:4"));
    EXPECT_EQ(selections, (std::vector<std::string>{"category Bass", "sleep 150", "preset Sub"}))
        << "the selection is put back without loading the patch again";
    EXPECT_TRUE(ch.fields().lastPanelScan->selectionRestored);
    EXPECT_EQ(ch.fields().lastScanSource, "panel");
    ch.execute("library.scan_all", {{"mode", "disk"}});
    // Runs the handler again so that `kind` and `exists` come from a context made after both scans
    // were cached.
    ch.execute("track.set_instrument", {{"path", "Bass/Sub"}});
    EXPECT_EQ(kind("Bass/Sub"), LibraryNodeKind::leaf);
    EXPECT_EQ(kind("Bass/Kit"), LibraryNodeKind::folder) << "the disk decides except where it sees a leaf";
    // The disk tree says this path does not exist, so the kind comes from the panel tree.
    EXPECT_EQ(kind("Only/Panel"), LibraryNodeKind::truncated);
    EXPECT_EQ(exists("Only/Panel"), true) << "the panel scan answers when it exists";
    EXPECT_EQ(kind("Nowhere"), std::nullopt);

    // mode both with more panel leaves than disk leaves: onlyOnDisk is 0.
    f.disk = root(2);
    // A fresh channel starts with empty bookkeeping, so an empty lastDiskScan at the end really
    // shows that the combined scan did not write it.
    auto both = f.make();
    auto summary = both.execute("library.scan_all", {{"mode", "both"}});
    EXPECT_NE(summary.text.find("\"ax\":{\"available\":true,\"leafCount\":4,\"nodeCount\":5}"), std::string::npos)
        << summary.text;
    // Two disk leaves minus four panel leaves would be negative, so the difference is held at
    // zero.
    EXPECT_NE(summary.text.find("\"onlyOnDisk\":0"), std::string::npos);
    EXPECT_EQ(both.fields().lastPanelScan->leafCount, 4);
    EXPECT_EQ(both.fields().lastScanSource, "both");
    EXPECT_FALSE(both.fields().lastDiskScan) << "the combined scan leaves lastDiskScan as it was";
}

TEST(AccessibilityChannelDispatch, RecordGapsRenameGuardAndTempoMapPredicate) {
    ChannelFixture f;
    bool cancelled = false;
    f.runtime.isCancelled = [&] { return cancelled; };
    AXHelpers::Runtime ax;
    // Answers "help" for any attribute, so an empty read can only come from the guard and not from
    // a missing value.
    ax.attributeValue = [](const AXElement&, std::string_view) -> std::optional<AXValue> { return AXValue("help"); };
    // The starting text separates two outcomes: it survives if the handler never ran, and turns
    // into nullopt if the read was refused.
    std::optional<std::string> helpSeen = "unset";
    std::function<bool()> predicate;
    auto ch = f.make({{"mixer.rename_exact",
                       [&](const Ch::HandlerContext& c) {
                           EXPECT_FALSE(c.mouseRuntime) << "no poster in this record";
                           helpSeen = AXHelpers::readStringAttribute(AXElement(), "AXHelp", ax);
                           return ChannelResult::success("renamed");
                       }},
                      {"project.get_tempo_map", [&](const Ch::HandlerContext& c) {
                           predicate = c.shouldContinue;
                           return ChannelResult::success("tempo");
                       }}});
    // The operation is known but has no handler in this table, so the answer is a structured
    // refusal carrying its name and not the unsupported-operation error.
    auto gap = ch.execute("transport.get_state", {});
    EXPECT_EQ(envelopeField(gap, "error"), "not_implemented");
    EXPECT_EQ(envelopeField(gap, "operation"), "transport.get_state");

    ch.execute("mixer.rename_exact", {});
    EXPECT_EQ(helpSeen, std::nullopt) << "AXHelp reads are refused during an exact rename";
    EXPECT_EQ(AXHelpers::readStringAttribute(AXElement(), "AXHelp", ax), "help") << "and only then";

    ch.execute("project.get_tempo_map", {});
    ASSERT_TRUE(predicate);
    // The predicate is evaluated anew on each call, so it follows the flags after execute() has
    // returned. Running is restored before cancellation is set, which shows that either condition
    // is enough to stop.
    EXPECT_TRUE(predicate());
    f.running = false;
    EXPECT_FALSE(predicate());
    f.running = true;
    cancelled = true;
    EXPECT_FALSE(predicate());
}

TEST(AccessibilityChannelDispatch, EveryKnownOperationHasARow) {
    const char* names[] = {
        "transport.get_state", "transport.get_tempo", "transport.toggle_cycle", "transport.toggle_metronome",
        "transport.toggle_count_in", "transport.toggle_autopunch", "edit.toggle_step_input", "edit.quantize",
        "edit.undo", "edit.redo", "transport.play", "transport.stop", "transport.pause", "transport.record",
        "transport.set_tempo", "transport.set_cycle_range", "transport.goto_position", "nav.set_zoom_level",
        "nav.set_vertical_zoom_level", "view.set_mixer_visibility", "track.get_tracks", "track.get_selected",
        "track.select", "track.set_mute", "track.set_solo", "track.set_arm", "track.rename", "mixer.rename_exact",
        "track.sort_verified", "track.set_color", "library.list", "library.scan_all", "library.resolve_path",
        "plugin.scan_presets", "track.set_instrument", "project.new", "project.save_as", "project.bounce",
        "track.create_instrument", "track.create_audio", "track.create_drummer", "track.create_external_midi",
        "track.delete", "mixer.get_state", "mixer.get_channel_strip", "mixer.set_volume", "mixer.set_pan",
        "mixer.set_output_verified", "mixer.get_output_verified", "mixer.set_input_bus_verified",
        "mixer.set_send_output_verified", "mixer.set_send_level_verified", "mixer.set_send_mode_verified",
        "mixer.get_send_bypass_verified", "mixer.set_send_bypass_verified", "mixer.get_input_bus_verified",
        "mixer.get_send_destination_verified", "midi.import_file", "nav.get_markers", "nav.open_marker_list",
        "nav.capture_markers", "nav.create_marker", "nav.rename_marker", "nav.delete_marker",
        "project.get_tempo_map", "project.get_info", "region.get_regions", "region.move_to_playhead",
        "region.select_last", "plugin.insert", "plugin.get_inventory", "plugin.get_param_verified",
        "plugin.get_channel_eq_state_verified", "plugin.set_param_verified", "plugin.set_eq_band_verified",
        "plugin.insert_verified"};
    // Catches a name dropped from or added to the list by accident. A new operation needs both an
    // entry above and a new count here.
    EXPECT_EQ(std::size(names), 76u);
    ChannelFixture f;
    f.runtime.library = {}; // scans answer their own errors, not "unsupported"
    auto ch = f.make();
    // With empty parameters and no handlers most calls will fail in some way, and that is fine:
    // the one answer ruled out is the text for an unknown name.
    for (const char* op : names) {
        auto r = ch.execute(op, {});
        EXPECT_EQ(r.text.find("Unsupported AX operation"), std::string::npos) << op;
    }
}
