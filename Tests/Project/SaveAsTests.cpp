// project.save_as through the router over the simulated Logic Pro: bad paths and a refused
// activation touch nothing; a save into a temporary directory is proven on disk (with the suffix
// Logic Pro adds); a press that writes nothing, or a package that was already there, never is.

#include <filesystem>
#include <fstream>

#include "CommandLine/TempDirectory.hpp"
#include "Project/ProjectFixture.hpp"
#include "SimulatedLogic/SimulatedDesktop.hpp"

namespace corvane::projecttest {
namespace {

namespace fs = std::filesystem;

// Both files must exist as regular files. A bare directory with the right name, or one with only
// the project data, does not count as a package.
bool isPackage(const fs::path& p) {
    return fs::is_regular_file(p / "Resources" / "ProjectInformation.plist") &&
           fs::is_regular_file(p / "Alternatives" / "000" / "ProjectData");
}

TEST(SaveAs, PathsThatAreNotAbsoluteLogicxPackagesTouchNothing) {
    ProjectSim sim;
    const auto presses = sim.presses();
    // An absent parameter has its own message. The empty string at the end of the list below is a
    // present but bad path and gets the other one.
    EXPECT_EQ(sim.route("project.save_as"), "Missing 'path' parameter for project.save_as");
    // One reason per entry: relative, a parent step, the wrong suffix, a leading space, a trailing
    // newline, a place under /dev, a tab inside the name, and empty.
    for (const std::string bad : {"Songs/Demo.logicx", "/tmp/../etc/Demo.logicx", "/tmp/Demo.logic",
                                  " /tmp/Demo.logicx", "/tmp/Demo.logicx\n", "/dev/Demo.logicx", "/tmp/De\tmo.logicx",
                                  ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim.route("project.save_as", {{"path", bad}}), "save_as requires an absolute .logicx project path");
        EXPECT_FALSE(sim.last.isSuccess());
    }
    EXPECT_EQ(sim.presses(), presses);
    // Not even the preflight ran, so the path is judged before anything reaches the application.
    EXPECT_TRUE(sim.scripts().empty());
    EXPECT_FALSE(sim.model().projectPanels.savePanelOpen);
}

TEST(SaveAs, ASaveIsProvenOnDisk) {
    struct Case {
        // The file field is the name requested and written is the name expected on disk. They
        // differ only where the application appends its suffix.
        std::string name;
        json panels;
        std::string file;
        std::string written;
        std::string via;
    };
    // In the second row "Song.LOGICX" passes the path check, but the application still appends its
    // own suffix. The package lands at "Song.LOGICX.logicx", and the answer must report that path
    // and the other via value.
    const std::vector<Case> cases{
        {"sheet", json::object(), "Song.logicx", "Song.logicx", "save-dialog"},
        {"suffix added by Logic Pro", json::object(), "Song.LOGICX", "Song.LOGICX.logicx", "save-dialog-with-ext"},
        {"dialog window, Go to Folder on \"/\" only", {{"savePanel", "dialog"}, {"goToFolderKeys", "slash"}},
         "Song.logicx", "Song.logicx", "save-dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so a package found at the path can only come from this
        // save.
        corvane::testing::TempDirectory dir;
        ProjectSim sim(json{{"projectPanels", c.panels}});
        const std::string path = (dir.path() / c.file).string();
        const std::string written = (dir.path() / c.written).string();
        auto body = sim.route("project.save_as", {{"path", path}});
        ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
        // State A is possible here, unlike for a bounce or a new project, because the written
        // package can be looked up on disk.
        EXPECT_EQ(body["state"], "A");
        EXPECT_EQ(body["requested"], path);
        // The observed path is where the package really is; the requested one is repeated
        // unchanged even when they differ.
        EXPECT_EQ(body["observed"], written);
        EXPECT_EQ(body["via"], c.via);
        EXPECT_TRUE(isPackage(written));
        // The application's own idea of where the project lives must agree with the answer and the
        // disk.
        EXPECT_EQ(sim.model().project.path, written);
        EXPECT_FALSE(sim.model().projectPanels.savePanelOpen);
    }
}

TEST(SaveAs, ARefusedActivationTypesNothing) {
    ProjectSim sim;
    sim.host->desktop()->setFrontmost(101); // Finder
    // Together with the other application in front, this makes the one attempt to bring Logic Pro
    // forward fail. Typing after that would land in the wrong application.
    sim.host->desktop()->setActivationBehaviour(simlogic::ActivationBehaviour::fail);
    const auto presses = sim.presses();
    auto body = sim.route("project.save_as", {{"path", "/tmp/never/Song.logicx"}});
    EXPECT_EQ(body["error"], "ax_write_failed");
    EXPECT_EQ(body["frontmost_preparation"], "activation_refused");
    // Nothing was pressed, written or scripted, as the checks below show, so calling again cannot
    // repeat a side effect.
    EXPECT_EQ(body["safe_to_retry"], true);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(sim.presses(), presses);
    EXPECT_EQ(sim.writes(), 0u);
    EXPECT_TRUE(sim.scripts().empty());
}

// The Save press happened, but no new package stands at the path: never State A, and the panel
// (or its replace sheet) is not left open.
TEST(SaveAs, NoNewPackageIsNeverProven) {
    struct Case {
        std::string name;
        json faults;
        // Decides whether something stands at the path before the call. The answer has to report
        // it, since an old package at the path proves nothing about this save.
        bool existsBefore;
    };
    // The last two rows both start with an existing package. In one the application asks about
    // replacing it; in the other it says nothing and leaves the files alone.
    const std::vector<Case> cases{
        {"Save writes nothing", {{"saveWritesNothing", true}}, false},
        {"replace sheet over an existing package", {{"replaceSheet", true}}, true},
        {"existing package left as it was", {{"saveWritesNothing", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory dir;
        const fs::path path = dir.path() / "Song.logicx";
        if (c.existsBefore) {
            fs::create_directories(path / "Alternatives" / "000");
            // The earlier package gets project data but no Resources directory, which lets the end
            // of the test tell it from a newly written one. The temporary stream closes at the end
            // of the statement, so the file is complete before the simulator starts.
            std::ofstream(path / "Alternatives" / "000" / "ProjectData") << "earlier";
        }
        ProjectSim sim(json{{"projectPanels", {{"faults", c.faults}}}});
        auto body = sim.route("project.save_as", {{"path", path.string()}});
        EXPECT_FALSE(sim.last.isSuccess());
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["error"], "ax_write_failed");
        EXPECT_EQ(body["package_existed_before"], c.existsBefore);
        // The Save press was made although nothing came of it, so the answer must not say that no
        // write was tried.
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["panels_after_dismissal"], 0);
        EXPECT_NE(body["hint"].get<std::string>().find("no project appeared at " + path.string() + " within 5s."),
                  std::string::npos);
        EXPECT_FALSE(sim.model().projectPanels.savePanelOpen);
        // A real save would have created Resources. Its absence holds for an empty path and for
        // the earlier package alike.
        EXPECT_EQ(fs::exists(path / "Resources"), false) << "nothing was written";
    }
}

TEST(SaveAs, AMissingGoToFolderSheetSavesNothingAndClosesThePanel) {
    corvane::testing::TempDirectory dir;
    // No key opens the Go to Folder sheet, so the flow cannot steer the panel to the requested
    // directory. Pressing Save anyway would put the project in whatever folder the panel showed.
    ProjectSim sim(json{{"projectPanels", {{"goToFolderKeys", "none"}}}});
    const std::string path = (dir.path() / "Song.logicx").string();
    auto body = sim.route("project.save_as", {{"path", path}});
    EXPECT_EQ(body["error"], "element_not_found");
    // The answer names the parent directory of the path, which is the place that could not be
    // reached.
    EXPECT_EQ(body["directory"], dir.path().string());
    EXPECT_EQ(body["panels_before_dismissal"], 1);
    // Read with the count before: one panel was open, and Escape closed it.
    EXPECT_EQ(body["panels_after_dismissal"], 0);
    EXPECT_EQ(body["escape_delivered"], true);
    EXPECT_NE(body["hint"].get<std::string>().find(". Nothing was saved: this panel writes a project NAMED"),
              std::string::npos);
    EXPECT_FALSE(sim.model().projectPanels.savePanelOpen);
    // Checks the disk as well as the answer: no package and no stray file was left in the target
    // directory.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A panel the classifier cannot accept is only escaped: the answer counts what Escape left open.
TEST(SaveAs, AnUnrecognisedPanelIsEscapedAndCounted) {
    struct Case {
        std::string name;
        bool escapeIgnored;
        int after;
        // Only the end of the hint, which is the dismissal sentence built from the two counts. In
        // the second row one panel before and one after gives "1 of 1".
        std::string ending;
    };
    const std::vector<Case> cases{
        {"Escape closes it", false, 0, "Escape cleared the 1 panel-shaped window(s) that were open."},
        {"Escape ignored", true, 1, "Escape was delivered but 1 of 1 panel-shaped window(s) are still open."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim(json{{"projectPanels", {{"faults", {{"escapeIgnored", c.escapeIgnored}}}}}});
        // Removes one of the panel's two Folder/Package choices. The classifier then rejects the
        // panel, yet its role and title still make it count as panel-shaped.
        sim.app().vanish("savepanel/options/package");
        auto body = sim.route("project.save_as", {{"path", "/tmp/unused/Song.logicx"}});
        EXPECT_EQ(body["error"], "element_not_found");
        EXPECT_EQ(body["candidates_enumerated"], 2) << body.dump(); // the main window and the panel sheet
        // Lower than the two candidates above, because the main window was examined but is not
        // panel-shaped.
        EXPECT_EQ(body["panels_before_dismissal"], 1);
        EXPECT_EQ(body["panels_after_dismissal"], c.after);
        EXPECT_TRUE(body["hint"].get<std::string>().ends_with(c.ending)) << body["hint"];
        // The path was not put into a field of a panel that had not been recognised.
        EXPECT_EQ(sim.writes(), 0u);
    }
}

} // namespace
} // namespace corvane::projecttest

namespace corvane::projecttest {
namespace {

// The menu press is refused rather than made on a disabled or missing item.
TEST(SaveAs, TheSaveAsItemIsPressedOnlyWhenEnabled) {
    struct Case {
        std::string name;
        std::function<void(ProjectSim&)> arrange;
        std::string hint;
    };
    // The two rows fail at different points: the first finds the item but reads it as disabled,
    // the second finds no item and lists the menu and item labels it tried.
    const std::vector<Case> cases{
        {"disabled in the background",
         [](ProjectSim& s) {
             // The gate is satisfied, yet Logic Pro itself is in the background: its item reads disabled.
             s.services->isFrontmost = [] { return true; };
             s.app().setFrontmost(false);
         },
         "Could not open the Save As panel: Refusing to press menu item Save As\u2026: AXEnabled is false. Logic "
         "disables its document-modifying File items while it is a background application, and pressing a disabled "
         "item reports success without doing anything, so an unreadable answer is refused for the same reason a "
         "false one is."},
        {"missing", [](ProjectSim& s) { s.app().vanish("menubar/File/menu/Save As\u2026"); },
         "Could not open the Save As panel: Cannot find menu item: any of [\"File\", \"\uD30C\uC77C\", "
         "\"\u30D5\u30A1\u30A4\u30EB\", \"Ablage\", \"Archivo\", \"Fichier\", \"Arquivo\", \"\u6587\u4EF6\", "
         "\"\u6A94\u6848\"] > any of [\"Save As\u2026\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim;
        // Runs before the presses are counted, so the comparison below covers the operation alone.
        c.arrange(sim);
        const auto presses = sim.presses();
        auto body = sim.route("project.save_as", {{"path", "/tmp/unused/Song.logicx"}});
        // Both causes share this error code. Only the hint tells a disabled item from a missing
        // one.
        EXPECT_EQ(body["error"], "element_not_found");
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], false);
        // A single label was tried for the item, while the File menu above it is looked up under
        // nine names.
        EXPECT_EQ(body["menu_labels_tried"], json::array({"Save As\u2026"}));
        EXPECT_EQ(sim.presses(), presses);
        EXPECT_FALSE(sim.model().projectPanels.savePanelOpen);
    }
}

} // namespace
} // namespace corvane::projecttest
