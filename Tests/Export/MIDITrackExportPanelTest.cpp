// The save-panel driver of the per-track MIDI export against the simulated Logic Pro, on virtual time:
// a clean export writes the file that the export routine then reads; every refusal names its phase and
// presses only what the fixture proves (Cancel when the panel is owned and uncovered, nothing before
// the panel, nothing under a sheet).

#include "Corvane/Export/MIDI/MIDITrackExportPanel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/SMFReader.hpp"
#include "Corvane/Core/Registry/ExportTemporaryFiles.hpp"
#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedDesktop.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace corvane {
namespace {

namespace E = AXLogicProElements;
namespace P = MIDITrackExportPanel;
using Clock = std::chrono::steady_clock;

// Each note reads as offset in ticks from the region's start, length, pitch, velocity and channel.
// The last one ends at 960 + 960 = 1920, exactly the length of the one-bar region that holds it.
std::vector<simlogic::RegionNote> bassNotes() {
    return {{0, 480, 36, 100, 1}, {480, 240, 38, 90, 1}, {960, 960, 43, 80, 2}};
}

// The hooks installed by the constructor and the callbacks given to the panel capture this, so a
// host must stay where it was built and outlive the panels made from it. A copy's hooks would
// still report to the original.
struct PanelHost {
    // Held by shared pointer so that the simulated host's clock, the panel's sleep and the panel's
    // now all read one value. Time moves when the panel sleeps, so waits of seconds cost the test
    // nothing.
    std::shared_ptr<double> seconds = std::make_shared<double>(5000.0);
    std::shared_ptr<simlogic::SimulatedHost> host;
    E::Runtime runtime;
    std::vector<std::string> presses; // "action identifier-or-title", in order
    // Key code and flags are noted before the chord is posted, so a chord that the live keyboard
    // refuses is listed too.
    std::vector<std::pair<std::uint16_t, std::uint64_t>> keys;
    std::filesystem::path base;
    ExportTemporaryFiles::TemporaryExportFile file;
    // Makes the next sleep end with TaskCancelled and sets cancelRequested, which then stays true
    // for later cancellation queries.
    bool cancelAtNextSleep = false;
    bool cancelRequested = false;
    // What the panel's permitting-action predicate answers, asked afresh each time.
    std::function<bool()> permit = [] { return true; };
    // Run after each press, posted key chord or value write has taken effect.
    std::function<void(const std::string& press)> afterPress;
    std::function<void(std::uint16_t keyCode)> afterKey;
    std::function<void(const std::string& identifier)> afterWrite;
    // Returning a status makes that attribute read fail with it, while nullopt lets the simulated
    // value through. It applies to reads made through attributeValueResult.
    std::function<std::optional<AXHelpers::AXStatusError>(const AXElement&, std::string_view)> forcedRead;

    // Builds a scene with one known region, starts the simulated Logic Pro on it, then wraps the
    // runtime so that presses, writes and reads pass through the hooks above.
    explicit PanelHost(const std::function<void(simlogic::Model&)>& change = {}) {
        auto m = simlogic::demoScene();
        for (auto& track : m.tracks)
            if (track.name == "Bass") track.type = simlogic::TrackType::softwareInstrument;
        simlogic::Region region;
        region.track = "Bass";
        region.name = "Bass Line";
        region.startBar = 2;
        region.endBar = 3;
        region.notes = bassNotes();
        m.regions.items.push_back(region);
        // The test's change runs after the Bass region is in place and before the ids are assigned
        // and the model is moved into the host, so it can alter the region and anything it adds is
        // present when ids are given out.
        if (change) change(m);
        m.assignIds();
        simlogic::SimulatedLogicOptions options;
        // Captures the shared pointer rather than this, so the clock stays valid for as long as
        // the simulated host keeps it.
        options.clock = [s = seconds] { return *s; };
        host = std::make_shared<simlogic::SimulatedHost>(std::move(m), options);
        runtime = testsupport::simulatedLogicRuntime(host);
        // Every press is recorded with what it pressed.
        auto perform = runtime.ax.performAction;
        // The original function is copied first and called from inside the replacement. The entry
        // is added before the press is performed, so a press that fails is recorded as well.
        runtime.ax.performAction = [this, perform](const AXElement& element, std::string_view action) {
            auto ax = runtime.ax;
            // The name has to be read before the press, which may take the element away, as OK
            // does when it closes the panel. An element without an identifier is recorded by its
            // title, giving "AXPress File" beside "AXPress OKButton", and "?" stands for neither.
            auto name = AXHelpers::readStringAttribute(element, "AXIdentifier", ax);
            if (!name) name = AXHelpers::readStringAttribute(element, "AXTitle", ax);
            presses.push_back(std::string(action) + " " + name.value_or("?"));
            const auto done = perform(element, action);
            if (afterPress) afterPress(presses.back());
            return done;
        };
        auto write = runtime.ax.setAttributeValue;
        // The hook runs whether or not the write succeeded, and receives the identifier of the
        // element written to, not the attribute or the value.
        runtime.ax.setAttributeValue = [this, write](const AXElement& element, std::string_view attribute,
                                                     const platform::AXValue& value) {
            const bool done = write(element, attribute, value);
            auto identifier = AXHelpers::readStringAttribute(element, "AXIdentifier", runtime.ax);
            if (afterWrite) afterWrite(identifier.value_or("?"));
            return done;
        };
        auto read = runtime.ax.attributeValueResult;
        // Installed last, and it asks forcedRead at the time of each read, so a test can set or
        // replace the hook after the host and the panel exist.
        runtime.ax.attributeValueResult = [this, read](const AXElement& element, std::string_view attribute) {
            if (forcedRead)
                if (auto status = forcedRead(element, attribute)) return AXHelpers::ValueResult(std::unexpected(*status));
            return read(element, attribute);
        };
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/midi-panel-test-XXXXXX";
        base = ::mkdtemp(templ);
        // This yields a path and not yet a file: the export accepts it as new, and the refusal
        // tests check that nothing exists there afterwards.
        file = *ExportTemporaryFiles::makeTemporaryMIDIFile(base);
    }
    // The managed file goes first, while its directory still exists. The error_code overload keeps
    // a failed directory removal from throwing out of the destructor.
    ~PanelHost() {
        ExportTemporaryFiles::remove(file);
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }

    // Wraps the live keyboard instead of replacing it, so its own checks still decide whether a
    // chord is posted, as the German layout case needs. The process ids are fixed to the simulated
    // app, while the frontmost state is asked afresh on each call.
    P::Keyboard keyboard() {
        auto desktop = host->desktop();
        auto cg = ChannelsLive::cgEventRuntime(desktop, desktop, [] { return std::vector<std::string>{}; });
        const auto pid = app().pid();
        cg.logicProPID = [pid] { return std::optional(pid); };
        cg.isLogicFrontmost = [h = host] { return h->logic()->frontmost(); };
        cg.focusedApplicationPID = [pid] { return std::optional(pid); };
        auto live = P::Keyboard::live(cg, host->events());
        // afterKey runs after the post has returned, so a change made there meets an app that has
        // already received the chord. It also runs when the post was refused.
        return P::Keyboard{[this, live](std::uint16_t code, std::uint64_t flags) {
            keys.emplace_back(code, flags);
            const bool posted = live.post(code, flags);
            if (afterKey) afterKey(code);
            return posted;
        }};
    }

    // Takes the main window and its document as they are now. A test that wants the project lost
    // before the export must therefore build the panel first and change the app afterwards.
    P::Panel panel() {
        auto window = E::findMainWindow(runtime);
        EXPECT_TRUE(window);
        auto document = E::documentText(E::readWindowDocument(*window, runtime));
        EXPECT_TRUE(document);
        // The permission, sleep, cancellation and clock callbacks look up the fixture's state when
        // called, so permit can be swapped while an export is running.
        return P::Panel(
            *window, document.value_or(""), runtime, keyboard(), [this] { return permit(); },
            [this](std::uint64_t nanos) -> std::expected<void, MIDITrackFileExport::Error> {
                *seconds += static_cast<double>(nanos) / 1e9;
                // The clock has already moved by the requested time here, so a cancelled sleep
                // still counts as time passed.
                if (cancelAtNextSleep) {
                    cancelRequested = true;
                    return std::unexpected(MIDITrackFileExport::Error{MIDITrackFileExport::TaskCancelled{}});
                }
                return {};
            },
            [this] { return cancelRequested; },
            [s = seconds] { return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*s))); });
    }

    // Reduces an outcome to one string, so that a whole case can be compared at once: "success",
    // the panel's own failure text, "cancelled", or the export routine's description for the
    // remaining errors.
    std::string failureOf(const std::expected<void, MIDITrackFileExport::Error>& outcome) {
        if (outcome) return "success";
        if (auto* f = std::get_if<P::Failure>(&outcome.error())) return f->text;
        if (std::holds_alternative<MIDITrackFileExport::TaskCancelled>(outcome.error())) return "cancelled";
        return MIDITrackFileExport::describe(outcome.error());
    }

    // Asks the model and not the accessibility tree, so the answer does not depend on the read
    // failures that a test forces.
    bool panelOpen() { return app().snapshot().midiExportPanel.open; }
};

// The last entry is a pick, not a press, and its text doubles as the signal for changes made right
// after the menu was used.
const std::vector<std::string> kMenuPresses = {"AXPress File", "AXPress Export", "AXPick All MIDI Tracks as MIDI File\u2026"};

std::vector<std::string> withMenu(std::vector<std::string> after) {
    auto all = kMenuPresses;
    all.insert(all.end(), after.begin(), after.end());
    return all;
}

// The fault keeps the Go To Folder sheet closing for a few reads, so a clean run also shows that
// the driver waits the sheet out. With 1000 reads, in the refusals below, the same wait gives up.
TEST(MIDITrackExportPanel, CleanExportWritesTheFileTheRoutineReads) {
    PanelHost h([](simlogic::Model& m) { m.midiExportPanel.faults.sheetClosingReads = 3; });
    auto panel = h.panel();
    const double started = *h.seconds;
    auto outcome = panel.exportTo(h.file.fileURL);
    ASSERT_EQ(h.failureOf(outcome), "success");
    EXPECT_EQ(h.presses, withMenu({"AXPress OKButton"}));
    // Two chords make up all the keyboard input: the one that opens Go To Folder, then the
    // confirming key without flags. Any text typed as keys would show up here.
    EXPECT_EQ(h.keys, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{5, 0x120000}, {36, 0}}));
    EXPECT_FALSE(h.panelOpen());
    EXPECT_LT(*h.seconds - started, 10.0);

    // Reads the file through the export routine's own reader, so a file that the routine would
    // refuse fails here before any parsing.
    auto bytes = MIDITrackFileExport::readArtifact(h.file.fileURL);
    ASSERT_TRUE(bytes);
    auto document = SMFReader::parse(*bytes);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->format, 1);
    // The conductor, then Bass and every other MIDI track of the scene.
    ASSERT_GE(document->fileTracks.size(), 2u);
    ASSERT_EQ(document->tempoChanges.size(), 1u);
    // 500000 microseconds per quarter is 60000000 / 500000 = 120 beats per minute.
    EXPECT_EQ(document->tempoChanges[0].microsecondsPerQuarter, 500000);
    ASSERT_EQ(document->timeSignatures.size(), 1u);
    // Bass's region starts at bar 2: 1920 ticks in 4/4 at 480 per quarter.
    std::vector<std::tuple<int, std::int64_t, std::int64_t, std::int64_t>> notes;
    for (const auto& n : document->notes) notes.emplace_back(n.pitch, n.startTick, n.endTick, n.channel);
    // Each offset is moved by the region's start: the second note runs from 1920 + 480 = 2400 to
    // 2400 + 240 = 2640, the third from 1920 + 960 = 2880 to 3840. The whole list is compared, so
    // a note from any other track would fail the test.
    EXPECT_EQ(notes, (std::vector<std::tuple<int, std::int64_t, std::int64_t, std::int64_t>>{
                         {36, 1920, 2400, 1}, {38, 2400, 2640, 1}, {43, 2880, 3840, 2}}));
    bool named = false;
    // The name is looked for in all tracks, so the test does not depend on where Bass stands in
    // the file. It is stored as raw bytes and turned into a string for the comparison.
    for (const auto& track : document->fileTracks)
        for (const auto& name : track.instrumentNames)
            named = named || std::string(name.bytes.begin(), name.bytes.end()) == "Bass";
    EXPECT_TRUE(named);
}

// One row of the refusal table. scene alters the model before the app starts, while arrange works
// on the running host before the panel is built; either may be empty.
struct RefusalCase {
    std::string name;
    std::function<void(simlogic::Model&)> scene;
    std::function<void(PanelHost&)> arrange;
    std::string code;
    std::vector<std::string> presses;
    bool panelLeftOpen = false;
    // For a code whose tail is not pinned down: the tree limit case matches up to its last colon.
    bool codeIsPrefix = false;
};

// Cancel is expected where the panel is still owned and nothing covers it. Where ownership is
// unproven, a sheet is in the way or the panel tree cannot be read, the panel stays open with no
// further press. Each row gets its own host, so no state carries over.
TEST(MIDITrackExportPanel, RefusalsNameTheirPhaseAndPressOnlyWhatIsOwned) {
    const std::vector<std::string> cancelled = withMenu({"AXPress CancelButton"});
    const std::vector<RefusalCase> cases = {
        {"the leaf's pick ignored", [](simlogic::Model& m) { m.midiExportPanel.faults.panel = "never"; }, {},
         "open_save_panel:panel_transition_not_observed:save_panel", kMenuPresses},
        {"the panel later than 10 s", [](simlogic::Model& m) { m.midiExportPanel.faults.panel = "late"; }, {},
         "open_save_panel:panel_transition_not_observed:save_panel", kMenuPresses, true},
        {"a second window with the panel", [](simlogic::Model& m) { m.midiExportPanel.faults.panel = "two"; }, {},
         "open_save_panel:ambiguous_new_windows", kMenuPresses, true},
        {"a window without save-panel", [](simlogic::Model& m) { m.midiExportPanel.faults.panel = "unidentified"; }, {},
         "open_save_panel:unexpected_new_window", kMenuPresses, true},
        {"a German layout", {},
         [](PanelHost& h) { h.host->desktop()->setCurrentInputSource("com.apple.keylayout.German"); },
         "save_panel_ready:go_to_folder_key_refused", cancelled},
        {"a sheet already on the panel", [](simlogic::Model& m) { m.midiExportPanel.faults.sheetOnPanel = true; }, {},
         "save_panel_ready:unexpected_sheet", kMenuPresses, true},
        {"a repeated element", [](simlogic::Model& m) { m.midiExportPanel.faults.repeatedElement = true; }, {},
         "save_panel_ready:panel_tree_repeated_object", kMenuPresses, true},
        {"a tree deeper than 23", [](simlogic::Model& m) { m.midiExportPanel.faults.deepTree = true; }, {},
         "save_panel_ready:panel_tree_limit:", kMenuPresses, true, true},
        {"the name not read back", [](simlogic::Model& m) { m.midiExportPanel.faults.nameNotReadBack = true; }, {},
         "destination_selection:field_value_not_confirmed", cancelled},
        {"a file at the destination after the name", [](simlogic::Model& m) { m.midiExportPanel.faults.fileAppearsAtDestination = true; },
         {}, "save:destination_changed", cancelled},
        {"the panel never closing", [](simlogic::Model& m) { m.midiExportPanel.faults.close = "never"; }, {},
         "save_panel_closed:panel_transition_not_observed:save_panel_closed", withMenu({"AXPress OKButton", "AXPress CancelButton"})},
        {"the Go To Folder sheet never going", [](simlogic::Model& m) { m.midiExportPanel.faults.sheetClosingReads = 1000; }, {},
         // The cleanup cannot read the going sheet's role: nothing is pressed.
         "directory_navigation:panel_transition_not_observed:directory_navigation", kMenuPresses, true},
        {"-25202 outside the closing sheet", {},
         [](PanelHost& h) {
             // Once the name is typed, the OK button's role reads as an invalid element.
             h.forcedRead = [&h](const AXElement& element, std::string_view attribute) -> std::optional<AXHelpers::AXStatusError> {
                 // The name in the model equals the file's name only once it has been typed, so
                 // earlier reads of the same button succeed and the failure falls in the save
                 // phase.
                 if (attribute != "AXRole" || h.app().snapshot().midiExportPanel.name != h.file.fileURL.filename().string())
                     return std::nullopt;
                 // Reads through attributeValue and not through attributeValueResult, the function
                 // this hook is called from.
                 auto raw = h.runtime.ax.attributeValue(element, "AXIdentifier");
                 if (!raw || raw->string() != "OKButton") return std::nullopt;
                 return AXHelpers::AXStatusError::status(-25202);
             };
         },
         "save:panel_attribute_unreadable:AXRole:-25202", kMenuPresses, true},
        {"a dialog already open",
         [](simlogic::Model& m) {
             // An open dialog is refused before the menu is touched, hence a code without a phase
             // prefix and an empty list of presses.
             simlogic::Dialog d;
             d.title = "Alert";
             d.buttons = {"OK"};
             m.dialogs.push_back(d);
         },
         {}, "preexisting_dialog_or_unreadable_modal_state", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHost h(c.scene);
        // Calling an empty std::function throws, so rows without an arrange step are skipped here.
        if (c.arrange) c.arrange(h);
        auto panel = h.panel();
        const double started = *h.seconds;
        const std::string code = h.failureOf(panel.exportTo(h.file.fileURL));
        // A wait gives up after its 100 polls, 100 ms apart on the virtual clock.
        if (code.ends_with("panel_transition_not_observed:save_panel")) {
            // 100 polls have 99 gaps between them, and 99 × 0.1 s = 9.9 s. The tolerance is half a
            // gap, so one sleep more or less fails.
            EXPECT_NEAR(*h.seconds - started, 9.9, 0.05);
        }
        if (c.codeIsPrefix) EXPECT_TRUE(code.starts_with(c.code)) << code;
        else EXPECT_EQ(code, c.code);
        EXPECT_EQ(h.presses, c.presses);
        EXPECT_EQ(h.panelOpen(), c.panelLeftOpen);
        // Here a file appears at the destination during the export, so the check is that its
        // content was left alone, not that the path is empty.
        if (c.name == "a file at the destination after the name") {
            std::ifstream in(h.file.fileURL);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), "someone else's file");
        } else if (c.name != "the panel never closing") {
            // The never closing panel is exempt because OK was already pressed there, so a file
            // may exist.
            EXPECT_FALSE(std::filesystem::exists(h.file.fileURL));
        }
    }
}

// The project window or the save panel lost, before the export or while the panel is open: the
// refusal names the proof that failed (prefixed by its phase once the menu was used), and nothing is
// pressed after it: the cleanup's Cancel is pressed only on a panel still proven to be the owned one.
TEST(MIDITrackExportPanel, ALostProjectOrWindowRefusesAndPressesNothingMore) {
    using Change = std::function<void(PanelHost&)>;
    // ASSERT_TRUE returns from the lambda alone, which works because the lambda returns void. The
    // test body carries on after such a failure.
    const Change replaceWindow = [](PanelHost& h) { ASSERT_TRUE(h.app().replace("main")); };
    const Change otherDocument = [](PanelHost& h) {
        h.app().mutate([](simlogic::Model& m) { m.project.path = "/home/user/Music/Other.logicx"; });
    };
    const Change refusePermission = [](PanelHost& h) { h.permit = [] { return false; }; };
    // The predicate answers true `asks` more times, then false: a permission lost inside one proof.
    const auto permitFor = [](int asks) {
        // The counter lives in the stored predicate, so it runs on across calls. One proof asks
        // twice: permitFor(1) answers true, then false, and fails the first proof halfway, while
        // permitFor(2) lets one proof pass and fails the next.
        return [asks](PanelHost& h) { h.permit = [left = asks]() mutable { return left-- > 0; }; };
    };
    const auto listMainWindow = [](simlogic::SimulatedLogicPro::MainWindowListing listing) {
        return [listing](PanelHost& h) { h.app().setMainWindowListing(listing); };
    };
    using Listing = simlogic::SimulatedLogicPro::MainWindowListing;
    const Change markerListMain = [](PanelHost& h) {
        h.app().mutate([](simlogic::Model& m) {
            m.windows.markerList = true;
            m.markerListUI.main = true;
        });
    };
    const Change replacePanel = [](PanelHost& h) { ASSERT_TRUE(h.app().replace("midiexportpanel")); };
    // Fails one attribute on the application element alone, so an attribute of the same name on a
    // window or control still reads normally.
    const auto failRead = [](std::string attribute) {
        return [attribute](PanelHost& h) {
            const AXElement app = h.runtime.ax.axApp(h.app().pid());
            h.forcedRead = [app, attribute](const AXElement& element,
                                            std::string_view read) -> std::optional<AXHelpers::AXStatusError> {
                if (element != app || read != attribute) return std::nullopt;
                return AXHelpers::AXStatusError::status(-25204);
            };
        };
    };
    // The moment at which a case's change strikes. beforeExport means after the panel object has
    // been built, when it already holds the original window and document.
    enum class When { beforeExport, afterPick, afterGoToFolderKey, afterReturn, afterName, afterOK };
    struct Case {
        std::string name;
        When when;
        Change change;
        std::string code;
        std::vector<std::string> presses;
        // False in the afterOK cases although the export is refused: OK has already closed the
        // panel, and only the proof that follows fails.
        bool panelLeftOpen;
    };
    const std::vector<std::string> ok = withMenu({"AXPress OKButton"});
    const std::vector<Case> cases = {
        {"the project window replaced", When::beforeExport, replaceWindow, "project_custody_lost", {}, false},
        {"another document in the window", When::beforeExport, otherDocument, "project_custody_lost", {}, false},
        {"the request no longer permitting", When::beforeExport, refusePermission, "project_custody_lost", {}, false},
        {"the permission lost between a proof's two asks", When::beforeExport, permitFor(1), "project_custody_lost",
         {}, false},
        {"the project window not listed", When::beforeExport, listMainWindow(Listing::absent), "project_custody_lost",
         {}, false},
        {"the project window listed twice", When::beforeExport, listMainWindow(Listing::twice),
         "project_custody_lost", {}, false},
        {"another window main", When::beforeExport, markerListMain, "original_window_not_main", {}, false},
        {"the window list unreadable", When::beforeExport, failRead("AXWindows"), "windows_unreadable", {}, false},
        {"the main window unreadable", When::beforeExport, failRead("AXMainWindow"), "main_window_unreadable", {},
         false},
        {"the project window replaced as the panel opens", When::afterPick, replaceWindow,
         "open_save_panel:project_custody_lost", kMenuPresses, true},
        {"the project window replaced under the panel", When::afterGoToFolderKey, replaceWindow,
         "go_to_folder:project_custody_lost", kMenuPresses, true},
        {"another document under the panel", When::afterGoToFolderKey, otherDocument,
         "go_to_folder:project_custody_lost", kMenuPresses, true},
        {"the request stops permitting while the panel is open", When::afterGoToFolderKey, refusePermission,
         "go_to_folder:project_custody_lost", kMenuPresses, true},
        {"the save panel replaced", When::afterReturn, replacePanel, "directory_navigation:owned_save_panel_lost",
         kMenuPresses, true},
        {"another window main while the panel is open", When::afterReturn, markerListMain,
         "directory_navigation:owned_save_panel_lost", kMenuPresses, true},
        {"the main window unreadable while the panel is open", When::afterReturn, failRead("AXMainWindow"),
         "directory_navigation:main_window_unreadable", kMenuPresses, true},
        {"the window list unreadable while the panel is open", When::afterReturn, failRead("AXWindows"),
         "directory_navigation:windows_unreadable", kMenuPresses, true},
        // Once the name is typed nothing covers the panel: only the failed proof keeps Cancel unpressed.
        {"the project window replaced once the name is typed", When::afterName, replaceWindow,
         "save:project_custody_lost", kMenuPresses, true},
        {"another window main once the name is typed", When::afterName, markerListMain,
         "save:owned_save_panel_lost", kMenuPresses, true},
        {"the project window replaced while the panel closes", When::afterOK, replaceWindow,
         "save_panel_closed:project_custody_lost", ok, false},
        // The wait's poll proves custody and sees the panel gone; the proof after it then fails.
        {"the request stops permitting as the panel closes", When::afterOK, permitFor(2),
         "save_panel_closed:project_custody_lost", ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHost h;
        auto panel = h.panel();
        bool changed = false;
        // The hooks can fire again for the same moment, and a second change would do harm:
        // permitFor, for one, would start again with a full count. The flag also proves, further
        // down, that the moment was reached at all.
        const auto once = [&] {
            if (changed) return;
            changed = true;
            c.change(h);
        };
        // Must come after h.panel(); otherwise the replaced window would be taken for the original
        // and there would be no loss to detect.
        if (c.when == When::beforeExport) once();
        h.afterKey = [&](std::uint16_t code) {
            if ((c.when == When::afterGoToFolderKey && code == P::Panel::goToFolderKeyCode) ||
                (c.when == When::afterReturn && code == P::Panel::confirmKeyCode))
                once();
        };
        h.afterPress = [&](const std::string& press) {
            if ((c.when == When::afterOK && press == "AXPress OKButton") ||
                (c.when == When::afterPick && press == kMenuPresses.back()))
                once();
        };
        h.afterWrite = [&](const std::string& identifier) {
            // Writes to other fields are ignored, so the change waits until the name itself has
            // been entered.
            if (c.when == When::afterName && identifier == "saveAsNameTextField") once();
        };
        EXPECT_EQ(h.failureOf(panel.exportTo(h.file.fileURL)), c.code);
        EXPECT_TRUE(changed);
        EXPECT_EQ(h.presses, c.presses);
        EXPECT_EQ(h.panelOpen(), c.panelLeftOpen);
        // After OK the app may already have written the file, so its absence is required only for
        // the earlier moments.
        if (c.when != When::afterOK) {
            EXPECT_FALSE(std::filesystem::exists(h.file.fileURL));
        }
    }
}

// Three destinations, each refused on a different ground: not registered, registered under an
// upper-case name, and registered but already present on disk.
TEST(MIDITrackExportPanel, DestinationMustBeANewManagedMIDIFile) {
    PanelHost h;
    const auto unregistered = h.base / "loose.mid";
    const auto upper = h.file.directoryURL / "TAKE.MID";
    // Registered by hand so that a lack of registration cannot be what refuses it.
    ExportTemporaryFiles::ManagedExportFileRegistry::shared().registerFile(upper);
    auto existing = *ExportTemporaryFiles::makeTemporaryMIDIFile(h.base);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // export looks at it.
    std::ofstream(existing.fileURL) << "x";
    for (const auto& destination : {unregistered, upper, existing.fileURL}) {
        SCOPED_TRACE(destination.string());
        // A new panel for each destination, since a used one would answer export_already_attempted
        // and hide the refusal under test.
        auto panel = h.panel();
        EXPECT_EQ(h.failureOf(panel.exportTo(destination)), "destination_not_new_managed_temporary_file");
    }
    // The destination is judged before any input goes out, so neither the menu nor the keyboard
    // has been used.
    EXPECT_TRUE(h.presses.empty());
    EXPECT_TRUE(h.keys.empty());
    ExportTemporaryFiles::remove(existing);
}

// The attempt is spent by a failure as well as by a success. The second call must refuse without
// touching the menu, which the copied list of presses shows.
TEST(MIDITrackExportPanel, OnePanelMakesOneAttempt) {
    PanelHost failing([](simlogic::Model& m) { m.midiExportPanel.faults.panel = "never"; });
    auto first = failing.panel();
    EXPECT_NE(failing.failureOf(first.exportTo(failing.file.fileURL)), "success");
    const auto pressed = failing.presses;
    EXPECT_EQ(failing.failureOf(first.exportTo(failing.file.fileURL)), "export_already_attempted");
    EXPECT_EQ(failing.presses, pressed);

    PanelHost clean;
    auto second = clean.panel();
    ASSERT_EQ(clean.failureOf(second.exportTo(clean.file.fileURL)), "success");
    EXPECT_EQ(clean.failureOf(second.exportTo(clean.file.fileURL)), "export_already_attempted");
}

TEST(MIDITrackExportPanel, CancellationDuringAWaitEndsUnprefixedAndCancelsNothing) {
    // A sheet that does not finish closing keeps the panel waiting after Return, which gives the
    // cancellation a sleep to land in.
    PanelHost h([](simlogic::Model& m) { m.midiExportPanel.faults.sheetClosingReads = 1000; });
    // The hook forces no failure. It serves as a point that is passed on reads, where the number
    // of recorded chords tells how far the export has come.
    h.forcedRead = [&h](const AXElement&, std::string_view) -> std::optional<AXHelpers::AXStatusError> {
        // The request is cancelled once Return has gone out.
        if (h.keys.size() == 2) h.cancelAtNextSleep = true;
        return std::nullopt;
    };
    auto panel = h.panel();
    // A cancellation is passed on as it is, without the phase prefix that a refusal in the same
    // wait would carry, and no Cancel press follows it, so the panel is still open.
    EXPECT_EQ(h.failureOf(panel.exportTo(h.file.fileURL)), "cancelled");
    EXPECT_EQ(h.presses, kMenuPresses);
    EXPECT_TRUE(h.panelOpen());
}

} // namespace
} // namespace corvane
