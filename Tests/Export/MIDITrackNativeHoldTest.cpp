// The hold a per-track MIDI export keeps on Logic Pro's window, document and track headers, on the
// simulated Logic Pro: what refuses a hold at creation, and that the first failed verification ends it
// for good.

#include "Corvane/Export/MIDI/MIDITrackNativeHold.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/DocumentFileLocation.hpp"
#include "Corvane/Accessibility/Population/PopulationCensus.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace corvane {
namespace {

namespace E = AXLogicProElements;
using Coverage = SessionPopulationObservation::Coverage;
using Listing = simlogic::SimulatedLogicPro::MainWindowListing;
using DocumentURL = simlogic::TrackRenameState::DocumentURL;

struct HoldHost {
    std::shared_ptr<simlogic::SimulatedHost> host;
    E::Runtime runtime;
    int permits = 0;
    std::optional<int> refuseAt;  // the read permission answers false on that call
    std::optional<int> perturbAt; // `perturb` runs on that call
    std::function<void(simlogic::SimulatedLogicPro&)> perturb;

    explicit HoldHost(const std::function<void(simlogic::Model&)>& change = {}) {
        auto m = simlogic::demoScene();
        if (change)
            change(m);
        m.assignIds();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(m));
        runtime = testsupport::simulatedLogicRuntime(host);
    }
    simlogic::SimulatedLogicPro& app() { return *host->logic(); }

    MIDITrackNativeHold::PermittingRead permitting() {
        return [this] {
            ++permits;
            if (perturbAt && permits == *perturbAt && perturb)
                perturb(app());
            return !(refuseAt && permits == *refuseAt);
        };
    }

    // The headers as they read now, as a complete observation of the project.
    MIDITrackFileExport::Observation observation() {
        MIDITrackFileExport::Observation o;
        o.projectReference = "prj_00000000-0000-0000-0000-000000000001";
        o.projectPath = app().snapshot().project.path;
        o.coverage = Coverage::complete;
        auto headers = E::layoutItemsOfContainer(runtime);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            auto name = E::readTrackHeaderName(headers[i], runtime.ax);
            EXPECT_TRUE(name && *name);
            o.tracks.push_back({static_cast<std::int64_t>(i), std::nullopt, name && *name ? **name : ""});
        }
        return o;
    }

    std::vector<AXTrackBinding::Binding> bindings() {
        std::vector<AXTrackBinding::Binding> out;
        auto window = E::findMainWindow(runtime);
        if (!window)
            return out;
        auto rows = E::readVerifiedTrackHeaders(*window, runtime);
        auto document = E::documentText(E::readWindowDocument(*window, runtime));
        for (const auto& header : rows.rows)
            out.push_back(
                AXTrackBinding::Binding::make(*window, header, document.value_or(""), runtime, rows.rows));
        return out;
    }

    std::unique_ptr<MIDITrackNativeHold> hold(MIDITrackFileExport::Observation o) {
        return MIDITrackNativeHold::make(std::move(o), bindings(), runtime, permitting());
    }
    std::unique_ptr<MIDITrackNativeHold> hold() { return hold(observation()); }

    // Read permissions one capture asks for: before, after the window, one per header, two at the end.
    int permitsPerCapture() { return 4 + static_cast<int>(observation().tracks.size()); }
};

TEST(MIDITrackNativeHold, AHoldOfACompleteObservationVerifiesWhileNothingMoves) {
    HoldHost f;
    auto hold = f.hold();
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->frame().headers.size(), 4u);
    EXPECT_EQ(hold->frame().pid, f.app().pid());
    EXPECT_TRUE(hold->verify());
    EXPECT_TRUE(hold->verify());
    EXPECT_TRUE(hold->isIntact());
}

TEST(MIDITrackNativeHold, CreationRefusals) {
    struct Case {
        const char* what;
        std::function<void(simlogic::Model&)> scene;
        std::function<void(HoldHost&, MIDITrackFileExport::Observation&)> change;
        bool holds;
    };
    auto coverage = [](Coverage c) {
        return [c](HoldHost&, MIDITrackFileExport::Observation& o) { o.coverage = c; };
    };
    auto document = [](DocumentURL form) {
        return [form](simlogic::Model& m) { m.trackRename.documentURL = form; };
    };
    auto listing = [](Listing l) {
        return [l](HoldHost& f, MIDITrackFileExport::Observation&) { f.app().setMainWindowListing(l); };
    };
    auto perturbSecondCapture = [](std::function<void(simlogic::SimulatedLogicPro&)> perturb) {
        return [perturb](HoldHost& f, MIDITrackFileExport::Observation&) {
            f.perturbAt = f.permitsPerCapture() + 1;
            f.perturb = perturb;
        };
    };
    const std::vector<Case> cases = {
        {"complete", {}, {}, true},
        {"coverage partial", {}, coverage(Coverage::partial), false},
        {"coverage unavailable", {}, coverage(Coverage::unavailable), false},
        {"coverage unstable", {}, coverage(Coverage::unstable), false},
        {"no project reference",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.projectReference.reset(); },
         false},
        {"no project path",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.projectPath.reset(); },
         false},
        {"a relative project path",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.projectPath = o.projectPath->substr(1); },
         false},
        {"the project path with blanks around it",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.projectPath = "  " + *o.projectPath + "\n"; },
         true},
        {"another project's path",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) {
             o.projectPath = "/home/user/Music/Other.logicx";
         },
         false},
        {"no tracks", {}, [](HoldHost&, MIDITrackFileExport::Observation& o) { o.tracks.clear(); }, false},
        {"document on localhost", document(DocumentURL::localhost), {}, true},
        {"document on another host", document(DocumentURL::otherHost), {}, false},
        {"document of another scheme", document(DocumentURL::otherScheme), {}, false},
        {"the Marker List main in front of the tracks' window",
         [](simlogic::Model& m) {
             m.windows.markerList = true;
             m.markerListUI.main = true;
         },
         {}, true},
        {"main window listed twice", {}, listing(Listing::twice), false},
        {"main window not listed", {}, listing(Listing::absent), false},
        {"three tracks and four headers",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.tracks.pop_back(); },
         false},
        {"a name that differs from the observed one",
         {},
         [](HoldHost&, MIDITrackFileExport::Observation& o) { o.tracks[1].name = "keys"; },
         false},
        {"a header renamed between the captures",
         {},
         perturbSecondCapture([](simlogic::SimulatedLogicPro& app) {
             app.mutate([](simlogic::Model& m) { m.tracks[0].name = "Bass 2"; });
         }),
         false},
        {"Logic Pro relaunched between the captures",
         {},
         perturbSecondCapture([](simlogic::SimulatedLogicPro& app) { app.relaunch(); }),
         false},
        {"read permission withdrawn at the first header",
         {},
         [](HoldHost& f, MIDITrackFileExport::Observation&) { f.refuseAt = 3; },
         false},
        {"read permission withdrawn at the end of the second capture",
         {},
         [](HoldHost& f, MIDITrackFileExport::Observation&) { f.refuseAt = 2 * f.permitsPerCapture(); },
         false},
        {"read permission withdrawn after the bindings",
         {},
         [](HoldHost& f, MIDITrackFileExport::Observation&) { f.refuseAt = 2 * f.permitsPerCapture() + 1; },
         false},
    };
    for (const auto& c : cases) {
        HoldHost f(c.scene);
        auto observation = f.observation();
        if (c.change)
            c.change(f, observation);
        auto hold = f.hold(observation);
        EXPECT_EQ(hold != nullptr, c.holds) << c.what;
    }
}

TEST(MIDITrackNativeHold, BindingsMustProveEveryHeaderInOrder) {
    struct Case {
        const char* what;
        std::function<void(std::vector<AXTrackBinding::Binding>&)> change;
    };
    const std::vector<Case> cases = {
        {"one binding fewer", [](auto& b) { b.pop_back(); }},
        {"two bindings swapped", [](auto& b) { std::swap(b[0], b[1]); }},
        {"a binding of another document",
         [](auto& b) { b[2].document = "file:///home/user/Music/Other.logicx/"; }},
        {"a binding whose document is no file",
         [](auto& b) {
             for (auto& binding : b)
                 binding.document = "https://localhost/home/user/Music/Demo.logicx/";
         }},
    };
    for (const auto& c : cases) {
        HoldHost f;
        auto bindings = f.bindings();
        ASSERT_EQ(bindings.size(), 4u);
        c.change(bindings);
        EXPECT_EQ(MIDITrackNativeHold::make(f.observation(), bindings, f.runtime, f.permitting()), nullptr)
            << c.what;
    }
}

TEST(MIDITrackNativeHold, TheFirstFailedVerificationEndsTheHoldForGood) {
    struct Case {
        const char* what;
        std::function<void(HoldHost&)> breakIt;
        std::function<void(HoldHost&)> restore;
    };
    const std::vector<Case> cases = {
        {"a header renamed by hand",
         [](HoldHost& f) { f.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Keys 2"; }); },
         [](HoldHost& f) { f.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Keys"; }); }},
        {"the main window listed twice", [](HoldHost& f) { f.app().setMainWindowListing(Listing::twice); },
         [](HoldHost& f) { f.app().setMainWindowListing(Listing::once); }},
        {"read permission withdrawn mid-capture", [](HoldHost& f) { f.refuseAt = f.permits + 3; }, {}},
        {"Logic Pro relaunched", [](HoldHost& f) { f.app().relaunch(); }, {}},
    };
    for (const auto& c : cases) {
        HoldHost f;
        auto hold = f.hold();
        ASSERT_NE(hold, nullptr) << c.what;
        ASSERT_TRUE(hold->verify()) << c.what;
        c.breakIt(f);
        EXPECT_FALSE(hold->verify()) << c.what;
        EXPECT_FALSE(hold->isIntact()) << c.what;
        if (c.restore)
            c.restore(f);
        f.refuseAt.reset();
        // The interface is as it was, but the hold stays ended.
        EXPECT_NE(f.hold(), nullptr) << c.what << ": a fresh hold would be made";
        EXPECT_FALSE(hold->verify()) << c.what;
    }
}

TEST(DocumentFileLocation, FileURLsOnThisHostOnly) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"file:///home/user/Music/Demo.logicx/", "/home/user/Music/Demo.logicx"},
        {"file://localhost/home/user/My%20Song.logicx/", "/home/user/My Song.logicx"},
        {"file:///home/user/Music/../Music/./Demo.logicx", "/home/user/Music/Demo.logicx"},
        {"file://otherhost/home/user/Music/Demo.logicx/", std::nullopt},
        {"https://localhost/home/user/Music/Demo.logicx/", std::nullopt},
        {"/home/user/Music/Demo.logicx", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentFilePath(std::string_view(c.url)), c.path) << c.url;
}

TEST(DocumentFileLocation, AProjectPathMatchesThroughLinksAfterTrimming) {
    namespace fs = std::filesystem;
    const auto base = fs::temp_directory_path() / ("corvane-hold-" + std::to_string(::getpid()));
    fs::create_directories(base / "real" / "Song.logicx");
    fs::create_directory_symlink(base / "real", base / "link");
    const std::string real = (base / "real" / "Song.logicx").string(),
                      linked = (base / "link" / "Song.logicx").string();
    struct Case {
        std::string document;
        std::optional<std::string> project;
        bool matches;
    };
    const std::vector<Case> cases = {
        {real, real, true},
        {real, linked, true},
        {linked, " " + real + "\t", true},
        {real, (base / "real" / "." / "Song.logicx").string(), true},
        {real, std::nullopt, false},
        {real, "", false},
        {real, real.substr(1), false},
        {real, (base / "real" / "Other.logicx").string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionPopulationObservation::documentMatchesProjectPath(c.document, c.project), c.matches)
            << c.document << " / " << c.project.value_or("(none)");
    fs::remove_all(base);
}

} // namespace
} // namespace corvane
