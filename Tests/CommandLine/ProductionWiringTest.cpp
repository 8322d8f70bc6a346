// What the production records connect: the start-up sweep, the dialog probe, the population transport
// reader, the tool handlers' project-file reader and the Event List probes.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/SMFTemporaryFiles.hpp"
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/CommandLine/StartupArtefactSweep.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "TempDirectory.hpp"
#include "UILookup/LookupFixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using corvane::testing::TempDirectory;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the fixture's life.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was absent is removed again rather than set to an empty string, as programs
    // can tell the two apart.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Sets the modification time to `by` before `from` (whole seconds, as the file system keeps them here).
void age(const fs::path& path, std::chrono::seconds by,
         std::chrono::system_clock::time_point from = std::chrono::system_clock::now()) {
    // Converting to time_t cuts the fraction of a second. Tests that check an exact cut-off
    // therefore pass in a `from` that is already whole.
    auto when = std::chrono::system_clock::to_time_t(from - by);
    struct utimbuf times {
        when, when
    };
    // A failed ASSERT here leaves only this helper; the test that called it carries on, marked as
    // failed.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// Every plan step replaced except the start-up artefact clean-up, so `start` runs the production sweep.
LogicProServerRuntimeOverrides quietPlan() {
    LogicProServerRuntimeOverrides o;
    // Reports success without opening a port, so the start goes on to its later steps.
    o.startPorts = []() -> std::expected<void, std::string> { return {}; };
    o.registerChannels = [] {};
    o.startChannels = [] { return ChannelRouter::StartReport{}; };
    o.startPoller = [] {};
    o.registerHandlers = [] {};
    o.serve = []() -> std::expected<void, std::string> { return {}; };
    o.stopPoller = [] {};
    o.stopChannels = [] {};
    o.stopPorts = [] {};
    return o;
}

std::shared_ptr<LogicProServer> server(LogicProServerServices services, bool withPlan = true) {
    std::optional<LogicProServerRuntimeOverrides> overrides;
    if (withPlan)
        overrides = quietPlan();
    return std::make_shared<LogicProServer>(overrides, StatePoller::Runtime{}, nullptr, nullptr, false,
                                            std::move(services));
}

TEST(ProductionWiring, ServerStartSweepsStaleTemporaryMIDIFiles) {
    TempDirectory home, runtimeDir;
    // Both variables must be set before the managed directory is asked for, since its path is
    // built from them. They also keep the sweep away from the real user's files.
    ScopedEnvironment homeVariable("HOME", home.path().string());
    ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", runtimeDir.path().string());
    auto managed = SMFWriter::managedTemporaryDirectory();
    ASSERT_TRUE(managed);
    ASSERT_EQ(*managed, home.path() / "Library" / "Caches" / "Corvane" / "smf");
    const std::string mine = "Corvane-" + std::to_string(::getuid()) + "-";
    // Each of the last three differs from the stale directory in one way: its age, its user id, or
    // being a file. Whatever survives therefore points to the rule that kept it.
    const fs::path stale = *managed / (mine + "AAAAAA"), fresh = *managed / (mine + "BBBBBB"),
                   foreign = *managed / "Corvane-99999999-CCCCCC",
                   notADirectory = *managed / (mine + "DDDDDD");
    for (const auto& dir : {stale, fresh, foreign}) {
        fs::create_directories(dir);
        std::ofstream(dir / "take.mid") << "MThd";
    }
    std::ofstream(notADirectory) << "x";
    // Ageing comes after the files are written, because creating an entry in a directory renews
    // that directory's modification time.
    for (const auto& old : {stale, foreign, notADirectory})
        age(old, std::chrono::hours(1));
    age(fresh, std::chrono::seconds(60));

    {
        // The inner block destroys the server before the checks, which could otherwise run while
        // the sweep is still at work.
        auto s = server(LogicProServer::productionServices());
        ASSERT_TRUE(s->start());
    } // the server's end waits for its sweep

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh / "take.mid"));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(notADirectory));
    // The first start leaves this marker behind, and the second start below depends on finding it.
    auto marker = orphanSweepMarkerURL();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(fs::is_regular_file(*marker));

    // Within the hour the next start finds the marker fresh and sweeps nothing.
    fs::create_directories(stale);
    // This is the same name and age that the first start removed, so its survival can only come
    // from the marker.
    age(stale, std::chrono::hours(1));
    {
        auto s = server(LogicProServer::productionServices());
        ASSERT_TRUE(s->start());
    }
    EXPECT_TRUE(fs::exists(stale));
}

TEST(ProductionWiring, SweepLeavesLinksAndOtherUsersAlone) {
    TempDirectory root;
    // Cut to whole seconds, because that is what `age` can set. With a fraction left in, the entry
    // of exactly 300 seconds would land on the wrong side of the cut-off.
    const auto now = std::chrono::system_clock::from_time_t(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    const std::string mine = "Corvane-" + std::to_string(::getuid()) + "-";
    TempDirectory target;
    std::ofstream(target.path() / "keep.mid") << "x";
    fs::create_directory_symlink(target.path(), root.path() / (mine + "LINKED"));
    fs::create_directories(root.path() / (mine + "EXACT"));
    fs::create_directories(root.path() / (mine + "OLDER"));
    age(root.path() / (mine + "EXACT"), std::chrono::seconds(300), now); // at the cut-off, not before it
    age(root.path() / (mine + "OLDER"), std::chrono::seconds(301), now);
    // The clock is passed in, so the ages of 300 and 301 seconds stay exact however long the test
    // takes. An entry must be older than the cut-off to go: 301 is removed and 300 stays.
    SMFWriter::sweepRoot(root.path(), std::nullopt, std::chrono::seconds(300), now);
    EXPECT_TRUE(fs::exists(root.path() / (mine + "EXACT")));
    EXPECT_FALSE(fs::exists(root.path() / (mine + "OLDER")));
    // The link's target must keep its contents: a sweep that followed the link would reach into a
    // directory outside the root.
    EXPECT_TRUE(fs::exists(target.path() / "keep.mid"));
    EXPECT_TRUE(fs::is_symlink(root.path() / (mine + "LINKED")));

    // A legacy root holds bare ".mid" files.
    TempDirectory legacy;
    std::ofstream(legacy.path() / "old.mid") << "x";
    std::ofstream(legacy.path() / "old.txt") << "x";
    age(legacy.path() / "old.mid", std::chrono::hours(1));
    age(legacy.path() / "old.txt", std::chrono::hours(1));
    // Naming the root in the list makes it a legacy one, where loose files are swept as well. Both
    // files have the same age, so the ending alone decides that old.mid goes and old.txt stays.
    SMFWriter::sweepRoot(legacy.path(), std::vector<fs::path>{legacy.path()}, std::chrono::seconds(300), now);
    EXPECT_FALSE(fs::exists(legacy.path() / "old.mid"));
    EXPECT_TRUE(fs::exists(legacy.path() / "old.txt"));

    // A root that is a link is not swept at all.
    std::ofstream(target.path() / (mine + "ZZZZZZ")) << "x";
    // With a cut-off of zero and a clock two hours ahead, the entry is old enough to go, so its
    // age is not what keeps it.
    SMFWriter::sweepRoot(root.path() / (mine + "LINKED"), std::nullopt, std::chrono::seconds(0),
                         now + std::chrono::hours(2));
    EXPECT_TRUE(fs::exists(target.path() / (mine + "ZZZZZZ")));
}

TEST(ProductionWiring, AnUnsafeManagedDirectoryIsNotUsed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& smf, const fs::path& elsewhere)> make;
    };
    // Each case makes the last path component in a form that must be refused: one that leads
    // elsewhere, one that other accounts can enter or write to, or one that is no directory.
    const std::vector<Case> cases = {
        {"a link", [](const fs::path& smf, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, smf); }},
        {"open to the group",
         [](const fs::path& smf, const fs::path&) {
             // The mode is set by a separate chmod because the process's umask limits what
             // create_directory grants, while chmod sets the bits exactly. 0770 opens the
             // directory to the group.
             fs::create_directory(smf);
             ::chmod(smf.c_str(), 0770);
         }},
        {"open to others",
         [](const fs::path& smf, const fs::path&) {
             // 0702 gives the group nothing and others only the write bit, so that single bit is
             // enough for a refusal.
             fs::create_directory(smf);
             ::chmod(smf.c_str(), 0702);
         }},
        {"a regular file", [](const fs::path& smf, const fs::path&) { std::ofstream(smf) << "x"; }},
    };
    for (const auto& c : cases) {
        // New directories for each case, so a link or file made by one cannot affect the next.
        TempDirectory home, runtimeDir, elsewhere;
        ScopedEnvironment homeVariable("HOME", home.path().string());
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", runtimeDir.path().string());
        const auto smf = home.path() / "Library" / "Caches" / "Corvane" / "smf";
        // Only the parents are created here; the case makes the last component itself.
        fs::create_directories(smf.parent_path());
        c.make(smf, elsewhere.path());
        auto managed = SMFWriter::managedTemporaryDirectory();
        ASSERT_TRUE(managed) << c.what;
        // A refused directory is not repaired or reported as an error: the writer moves to a
        // folder under the runtime directory instead.
        EXPECT_EQ(*managed, runtimeDir.path() / "corvane") << c.what;
    }
}

// A per-track export's private directory left by a crash goes by the managed files' rules: this user's,
// a real directory, older than the cut-off.
TEST(ProductionWiring, SweepTakesStaleExportDirectoriesToo) {
    TempDirectory root;
    const auto now = std::chrono::system_clock::from_time_t(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    const std::string mine = "CorvaneExport-" + std::to_string(::getuid()) + "-";
    TempDirectory target;
    // The bare name has no user id between prefix and suffix, so it cannot be matched to this user
    // and stays, although it is as old as the stale one.
    const fs::path stale = root.path() / (mine + "AAAAAA"), fresh = root.path() / (mine + "BBBBBB"),
                   foreign = root.path() / "CorvaneExport-99999999-CCCCCC", file = root.path() / (mine + "DDDDDD"),
                   link = root.path() / (mine + "EEEEEE"), bare = root.path() / "CorvaneExport-FFFFFF";
    for (const auto& dir : {stale, fresh, foreign, bare}) {
        fs::create_directories(dir);
        std::ofstream(dir / "take.mid") << "MThd";
    }
    std::ofstream(file) << "x";
    fs::create_directory_symlink(target.path(), link);
    for (const auto& old : {stale, foreign, file, bare})
        age(old, std::chrono::seconds(301), now);
    // Together with the 301 seconds above, 299 closes in on the 300-second cut-off from both
    // sides.
    age(fresh, std::chrono::seconds(299), now);
    SMFWriter::sweepRoot(root.path(), std::nullopt, std::chrono::seconds(300), now);
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& kept : {fresh, foreign, file, bare}) EXPECT_TRUE(fs::exists(kept)) << kept;
    // is_symlink looks at the link itself. exists would follow it and answer for the target, so it
    // could not show that the link was kept.
    EXPECT_TRUE(fs::is_symlink(link));
}

std::shared_ptr<simlogic::SimulatedHost> liveSimulatedHost() {
    // The cast gives null when the live host is not the simulated one.
    return std::dynamic_pointer_cast<simlogic::SimulatedHost>(platform::PlatformHost::live());
}

TEST(ProductionWiring, DialogProbeIsTheBlockingWindowCensus) {
    auto host = liveSimulatedHost();
    ASSERT_TRUE(host);
    auto services = LogicProServer::productionServices();
    ASSERT_TRUE(services.dialogPresent);
    // Checked before the dialog opens, so the later true is known to come from the dialog.
    EXPECT_FALSE(services.dialogPresent());

    simlogic::Dialog dialog;
    dialog.title = "Save changes?";
    dialog.buttons = {"Save", "Don't Save", "Cancel"};
    dialog.defaultButton = "Save";
    // The dialog is opened on the live host, the one the production probe reads. The probe was
    // fetched earlier, so it must look again on each call and not keep its first answer.
    host->logic()->showDialog(dialog);
    EXPECT_TRUE(services.dialogPresent());
    host->logic()->mutate([](simlogic::Model& m) { m.dialogs.clear(); });
    EXPECT_FALSE(services.dialogPresent());
}

TEST(ProductionWiring, CensusPausesThroughTheRuntimesSleep) {
    corvane::testing::LookupFixture f;
    f.windows({f.node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}})});
    // The first read of the window list fails with a passing error. The census then waits and
    // reads again, and finds only the main window.
    f.forceRead(f.app, "AXWindows", platform::AXError::cannotComplete, 1);
    auto runtime = f.runtime();
    ASSERT_TRUE(runtime.sleep); // the production pause
    std::vector<double> pauses;
    // The replacement notes the length and returns at once, so the test does not really wait. It
    // is put in only after the check above that a production pause exists.
    runtime.sleep = [&pauses](double seconds) { pauses.push_back(seconds); };
    EXPECT_EQ(AXLogicProElements::blockingWindowCensus(runtime),
              AXLogicProElements::BlockingWindowCensusReason::noBlockingWindow);
    // Exactly one entry: one failed read costs one pause of 0.2 seconds, and the successful read
    // adds none.
    EXPECT_EQ(pauses, std::vector<double>{0.2});
}

TEST(ProductionWiring, PopulationReadersObserveTheTransport) {
    // A host of its own, not the live one, so starting playback here does not touch what other
    // tests read.
    auto host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    const std::int32_t pid = host->logic()->pid();
    auto ax = AXHelpers::Runtime::live(host->accessibility());
    // The runtime is tied to this host's process id and accessibility tree, so the lookup cannot
    // land on another host.
    auto runtime = AXLogicProElements::Runtime::make([pid] { return std::optional<std::int32_t>(pid); }, ax);
    auto window = AXLogicProElements::findMainWindow(runtime);
    ASSERT_TRUE(window);

    auto readers = AccessibilityChannel::defaultPopulationReaders();
    ASSERT_TRUE(readers.transportActivity);
    // The census's readers run inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    auto read = readers.transportActivity(*window, runtime, nullptr, {});
    // The result has two layers, checked in turn before the state is used. The outer one is empty
    // when the read was stopped, as the last step shows.
    ASSERT_TRUE(read);
    ASSERT_TRUE(*read);
    EXPECT_FALSE((*read)->isPlaying);
    EXPECT_FALSE((*read)->isRecording);

    // The same window element is read again, so the new state must come from a fresh look at the
    // transport.
    host->logic()->transportCommand("play");
    read = readers.transportActivity(*window, runtime, nullptr, {});
    ASSERT_TRUE(read && *read);
    EXPECT_TRUE((*read)->isPlaying);

    // The caller's walking probe stops the read.
    read = readers.transportActivity(*window, runtime, nullptr, [] { return true; });
    EXPECT_FALSE(read);
}

TEST(ProductionWiring, ToolHandlersReadProjectFilesLive) {
    TempDirectory tmp;
    std::ofstream(tmp.path() / "MetaData.plist") << "<plist><dict/></plist>";

    // The server is a temporary and is gone after this statement, while its dependencies are used
    // below. The reader must therefore work without the server that supplied it.
    auto live = server(LogicProServer::productionServices())->handlerDependencies([] { return false; });
    ASSERT_TRUE(live.projectFileReader.currentDocumentPath);
    auto front = liveSimulatedHost()->logic()->frontDocument();
    ASSERT_TRUE(front);
    // The expected path is taken from the simulated front document, so the test does not depend on
    // the demo project's name.
    EXPECT_EQ(live.projectFileReader.currentDocumentPath(), front->path);
    EXPECT_EQ(live.projectFileReader.readPlistData((tmp.path() / "MetaData.plist").string()),
              "<plist><dict/></plist>");

    // A server given no reader reads nothing.
    auto none = server(LogicProServerServices{})->handlerDependencies([] { return false; });
    EXPECT_EQ(none.projectFileReader.currentDocumentPath(), std::nullopt);
    EXPECT_EQ(none.projectFileReader.readPlistData((tmp.path() / "MetaData.plist").string()), std::nullopt);
}

// The Event List of the List Editors, built by hand: the Event tab and the table with its header.
struct EventListTree : corvane::testing::LookupFixture {
    AXElement pane, table;

    EventListTree() {
        // A value of 1 marks a radio button as selected, so the Event tab is the one showing.
        auto tab = node("AXRadioButton",
                        {{"AXDescription", AXValue("Event")}, {"AXValue", AXValue(std::int64_t{1})}});
        std::vector<AXElement> buttons;
        // The order of these titles is the column order, and `row` must build its eight cells in
        // the same order.
        for (const char* title : {"L", "M", "Position", "Status", "Ch", "Num", "Val", "Length/Info"})
            buttons.push_back(
                node("AXButton", {{"AXSubrole", AXValue("AXSortButton")}, {"AXTitle", AXValue(title)}}));
        // The titles hang on the table's header attribute, not among its children, so the reader
        // has to follow that attribute to name the columns.
        table = node("AXTable", {{"AXHeader", AXValue(node("AXGroup", {}, buttons))}});
        pane = node("AXGroup", {}, {tab, table});
        set(tab, "AXParent", AXValue(pane));
        // The parent links are set by hand as well as the child lists, so that a search can also
        // climb from the tab through the pane to the window.
        auto window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}}, {pane});
        set(pane, "AXParent", AXValue(window));
        windows({window});
    }
    AXElement cell(const corvane::testing::Attrs& attributes) {
        // The text sits on a child of the cell, not on the cell itself, so a reader has to go one
        // level down.
        return node("AXCell", {}, {node("AXStaticText", attributes)});
    }
    AXElement row(const std::string& position, const std::string& pitch) {
        // The columns carry their content in different attributes: position, status and length as
        // descriptions, channel as an integer, number as the string "60", and pitch as a value
        // description. The first two cells, L and M, have no children at all.
        return node("AXRow", {},
                    {node("AXCell"), node("AXCell"), cell({{"AXDescription", AXValue(position)}}),
                     cell({{"AXDescription", AXValue("Note")}}),
                     cell({{"AXValue", AXValue(std::int64_t{1})}}), cell({{"AXValue", AXValue("60")}}),
                     cell({{"AXValueDescription", AXValue(pitch)}}),
                     cell({{"AXDescription", AXValue("0 1 0 0")}})});
    }

    // Runs the command-line mode inside the test process and returns its exit status with all it
    // wrote to standard output. Standard error is thrown away, so a message sent there cannot
    // spoil the JSON.
    std::pair<int, std::string> probe(const char* option) {
        std::string out;
        CommandLineEnvironment env;
        env.arguments = {"Corvane", option};
        env.writeStandardOutput = [&out](std::string_view text) { out += text; };
        env.writeStandardError = [](std::string_view) {};
        env.makeApprovalStore = [] { return std::shared_ptr<ManualValidationStoring>(); };
        // Points the probes at this hand-built tree instead of a running application.
        env.probes = InterfaceProbeRuntime::overLookups(runtime());
        int status = runCommandLineMode(env);
        return {status, out};
    }
};

TEST(ProductionWiring, EventListProbesReadThroughTheEventListReader) {
    EventListTree tree;
    tree.set(tree.table, "AXRows", AXValue::elements({tree.row("1 1 1 1", "C3"), tree.row("2 1 1 1", "D3")}));

    auto [status, out] = tree.probe("--probe-event-list");
    ASSERT_EQ(status, 0) << out;
    auto whole = json::parse(out);
    EXPECT_EQ(whole["rows"], 2);
    EXPECT_EQ(whole["all_rows"][1]["Val"]["valueDescription"], "D3");
    // The cell holds the string "60", and the probe gives it as the number 60.0.
    EXPECT_EQ(whole["all_rows"][0]["Num"]["sliderValue"], 60.0);
    // Zero matches the empty L cell in `row`; a column with text would count its static text
    // child.
    EXPECT_EQ(whole["first_row_cell_children"]["L"], 0);

    // The same two variables are assigned again, so `out` holds only this probe's text.
    std::tie(status, out) = tree.probe("--probe-event-list-window");
    ASSERT_EQ(status, 0) << out;
    auto rows = json::parse(out);
    EXPECT_EQ(rows["total_rows"], 2);
    // Both rows can be read, so the list covers every index below total_rows.
    EXPECT_EQ(rows["readable_indices"], json::parse("[0,1]"));
    EXPECT_EQ(rows["rows"]["0"]["Val"]["valueDescription"], "C3");
    EXPECT_EQ(rows["live_columns"].size(), 8u);

    // The reader's own refusal is what the probe prints.
    tree.tree->setChildren(tree.pane, {tree.table});
    std::tie(status, out) = tree.probe("--probe-event-list");
    // A refusal shows in two ways: exit status 1, and a JSON object on standard output that
    // carries the reason.
    EXPECT_EQ(status, 1);
    auto failure = json::parse(out);
    EXPECT_EQ(failure["ok"], false);
    EXPECT_TRUE(failure["error"].get<std::string>().starts_with("Event List tab was not found")) << out;
}

} // namespace
