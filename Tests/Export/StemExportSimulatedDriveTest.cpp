// The whole stem drive against the simulated Logic Pro in process, on its own clock: the panel reached
// through File > Export, the folder chosen through the sidebar and browser, one file per populated
// track, the progress window seen and gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Corvane/Export/ProjectStemExportAXSurface.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PSEPD = ProjectStemExportPanelDriver;

// Runs driveStemExportPanel to its end against a simulated host and then checks the files it left
// on disk. The demo scene is cut down to three tracks with one region each, a surface is built
// over the host's element tree, and the drive and the surface share one local clock.
TEST(StemExportSimulatedDrive, ThreeTracksIntoAnEmptyFolder) {
    // The process id keeps parallel runs apart, and remove_all clears what an earlier process with
    // the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("stem-drive-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Exports");
    auto model = simlogic::demoScene();
    model.tracks.clear();
    model.regions.items.clear();
    for (const char* name : {"Bass", "Keys", "Drums"}) {
        simlogic::Track t;
        t.name = name;
        model.tracks.push_back(t);
        simlogic::Region r;
        r.track = name;
        r.name = std::string(name) + " Line";
        model.regions.items.push_back(r);
    }
    model.assignIds();
    simlogic::SimulatedLogicOptions options;
    auto host = std::make_shared<simlogic::SimulatedHost>(model, options);
    std::shared_ptr<platform::AXElementTree> tree = host->tree();
    auto runtime = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(4242); },
                                                     AXHelpers::Runtime::live(tree));
    // Both sleep lambdas add to this value, so waits take no real time: a sleep of 250'000'000
    // moves it to 1'250'000'000.
    std::uint64_t now = 1'000'000'000;
    PSEPD::AXSurface surface(runtime, PSEPD::AXSurface::listDirectory, [&] { return now; },
                             [&](std::uint64_t nanos) { now += nanos; });
    // canonical needs an existing path, so the folder is created first.
    const std::string destination = fs::canonical(dir / "Exports").string();
    const auto outcome = ProjectExportExecutor::driveStemExportPanel(
        destination, surface, 80, [&](std::uint64_t nanos) { now += nanos; }, 250'000'000, [&] { return now; });
    EXPECT_EQ(outcome, PSEPD::Outcome(PSEPD::Completed{}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "Exports")) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bass.wav", "Drums.wav", "Keys.wav"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane
