// The export panel module on its own: File > Export > All Tracks as Audio Files… opening the panel on
// AXPick only, the panel's labels in the interface language, the Export press writing one tone per
// populated track and the progress window's life in window-list reads, and the scene member.

#include "Platform/Files/Volumes.hpp"
#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace simtest {
namespace {

namespace fs = std::filesystem;

// Keys stay in English whatever the interface language: the language test reads the localized
// title through this same key. The label ends in the single character U+2026, not three dots, so
// typing dots here would make the lookup miss.
const std::string kExportLeafKey = "menubar/File/menu/Export/menu/All Tracks as Audio Files\u2026";

// Gives each test an empty folder of its own and a demo scene cut down to three tracks, of which
// only Bass and Keys carry a region. Pad stays empty so that an export can be seen to leave it
// out.
class ExportPanelModule : public SimHostTest {
protected:
    fs::path folder;
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() / ("export-panel-module-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id and test name may have left, since
        // the tests compare the folder's whole content.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // Can be called again within one test, as the table tests do for each row; every call builds
    // the model from the demo scene, so no setting carries over through it.
    void startWith(const std::function<void(Model&)>& change, std::string language = "en") {
        auto m = demoScene();
        m.tracks.clear();
        for (const char* name : {"Bass", "Keys", "Pad"}) {
            Track t;
            t.name = name;
            m.tracks.push_back(t);
        }
        for (const char* name : {"Bass", "Keys"}) {
            Region r;
            r.track = name;
            r.name = std::string(name) + " Line";
            m.regions.items.push_back(r);
        }
        m.assignIds();
        m.application.locale = language;
        m.exportPanel.folder = folder.string();
        // Runs last, so a test can override anything set above, the locale and the export folder
        // included. An empty function, passed as {}, is skipped.
        if (change) change(m);
        start(m);
    }
    // Each call is one read of the application's AXWindows. The late panel and the progress window
    // count such reads, so an extra call, even for debugging, shifts the results that follow. A
    // failed read, or a value that is no list of elements, counts as 0 windows.
    std::size_t listedWindows(const std::string& key) {
        std::size_t count = 0;
        const auto windows = tree().copyAttributeValue(el("app"), "AXWindows");
        const auto list = windows ? windows->elementArray() : std::nullopt;
        if (!list) return 0;
        for (const auto& w : *list) count += logic().keyOf(w) == key ? 1 : 0;
        return count;
    }
};

TEST_F(ExportPanelModule, TheLeafOpensThePanelOnAXPickOnly) {
    startWith({});
    // The press is answered with success although nothing opens, so the return code alone does not
    // tell whether the panel is there; the element lookup does.
    EXPECT_EQ(press(kExportLeafKey, "AXPress"), AXError::success);
    EXPECT_FALSE(logic().element("exportpanel"));
    EXPECT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
    EXPECT_TRUE(logic().element("exportpanel"));
    EXPECT_EQ(text("exportpanel", "AXSubrole"), "AXDialog");
    // The first pop-up shows only the last component of the folder's path, not the whole path.
    EXPECT_EQ(text("exportpanel/popup/0", "AXValue"), folder.filename().string());
    EXPECT_EQ(text("exportpanel/popup/1", "AXValue"), "One File per Track");
    // The buttons answer "no value" for AXValue; their titles label them.
    const auto value = tree().copyAttributeValue(el("exportpanel/export"), "AXValue");
    // Must stop the test here, because error() may only be called on a result that holds no value.
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), AXError::noValue);
    EXPECT_EQ(text("exportpanel/cancel", "AXTitle"), "Cancel");
    EXPECT_EQ(press("exportpanel/cancel"), AXError::success);
    EXPECT_FALSE(logic().element("exportpanel"));
}

TEST_F(ExportPanelModule, LabelsInTheInterfaceLanguage) {
    struct Row {
        std::string language, leaf, option, exportText, cancel;
    };
    // The texts are compared exactly. Punctuation differs by language: the German leaf has a space
    // before its ellipsis, and the Chinese one ends in ⋯ rather than the character used in the
    // key.
    const std::vector<Row> rows = {
        {"ko", "모든 트랙을 오디오 파일로…", "트랙당 하나의 파일", "내보내기", "취소"},
        {"de", "Alle Spuren als Audiodateien …", "Eine Datei pro Spur", "Exportieren", "Abbrechen"},
        {"zh_TW", "所有音軌為音訊檔案⋯", "每個音軌一個檔案", "輸出", "取消"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        // The panel opened for the previous row is never cancelled; starting afresh is what makes
        // the rows independent.
        startWith({}, row.language);
        EXPECT_EQ(text(kExportLeafKey, "AXTitle"), row.leaf);
        ASSERT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
        EXPECT_EQ(text("exportpanel/popup/1", "AXValue"), row.option);
        EXPECT_EQ(text("exportpanel/export", "AXTitle"), row.exportText);
        EXPECT_EQ(text("exportpanel/cancel", "AXTitle"), row.cancel);
    }
}

TEST_F(ExportPanelModule, ExportWritesOneTonePerPopulatedTrackAndShowsProgressForSomeReads) {
    // Two reads means the progress window is listed at the first and second read of the window
    // list and missing from the third on.
    startWith([](Model& m) { m.exportPanel.progressReads = 2; });
    ASSERT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
    ASSERT_EQ(press("exportpanel/export"), AXError::success);
    EXPECT_FALSE(logic().element("exportpanel"));
    std::vector<std::string> names;
    // The iteration order of a directory is unspecified, so the names are sorted below before they
    // are compared.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
        // Requires more than 4400 bytes, so an empty or nearly empty file does not pass for a
        // written tone.
        EXPECT_GT(fs::file_size(entry.path()), 44u * 100);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bass.wav", "Keys.wav"}));
    // Listed for two reads of the window list, then gone.
    EXPECT_EQ(listedWindows("exportprogress"), 1u);
    // The title holds a no-break space, so a plain space would not match. Reading the title does
    // not use up a read of the window list: the counts around it still run 1, 1, 0.
    EXPECT_EQ(text("exportprogress", "AXTitle"), "Logic\u00a0Pro");
    EXPECT_EQ(listedWindows("exportprogress"), 1u);
    EXPECT_EQ(listedWindows("exportprogress"), 0u);
    EXPECT_EQ(listedWindows("exportprogress"), 0u);
}

// Arms one fault per row, opens the panel, reads the window list three times, presses Export if a
// panel is there, and compares the folder's content. Most of these faults still answer success, so
// the list and the folder are what show them.
TEST_F(ExportPanelModule, FaultsOfThePanel) {
    struct Row {
        std::string name;
        std::function<void(ExportPanelFaults&)> arm;
        std::vector<std::size_t> panelListedPerRead;  // the panel in the window list, read after read
        std::vector<std::string> files;
    };
    // With lateReads at 2 the panel is missing from reads one and two and listed at the third,
    // hence 0, 0, 1. With fewerFiles at 1, two populated tracks leave 2 - 1 = 1 file, Bass.wav.
    // The "two" row still finds one window under the key exportpanel.
    const std::vector<Row> rows = {
        {"late", [](ExportPanelFaults& f) { f.panel = "late"; f.lateReads = 2; }, {0, 0, 1}, {"Bass.wav", "Keys.wav"}},
        {"never", [](ExportPanelFaults& f) { f.panel = "never"; }, {0, 0, 0}, {}},
        {"two", [](ExportPanelFaults& f) { f.panel = "two"; }, {1, 1, 1}, {"Bass.wav", "Keys.wav"}},
        {"export ignored", [](ExportPanelFaults& f) { f.exportIgnored = true; }, {1, 1, 1}, {}},
        {"fewer files", [](ExportPanelFaults& f) { f.fewerFiles = 1; }, {1, 1, 1}, {"Bass.wav"}},
        {"into a subfolder", [](ExportPanelFaults& f) { f.intoSubfolder = true; }, {1, 1, 1}, {"Bounces"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once per test, not per row. Without this the files of the "late" row would
        // turn up in the "never" row, which expects none.
        fs::remove_all(folder);
        fs::create_directories(folder);
        startWith([&](Model& m) { row.arm(m.exportPanel.faults); });
        ASSERT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
        // These reads must come before the press below, because the late panel is listed only at
        // the third.
        for (std::size_t read = 0; read < row.panelListedPerRead.size(); ++read) {
            EXPECT_EQ(listedWindows("exportpanel"), row.panelListedPerRead[read]) << "read " << read;
        }
        // The "never" row has no panel to press in, so it goes straight on to the check that
        // nothing was written.
        if (logic().element("exportpanel")) {
            EXPECT_EQ(press("exportpanel/export"), AXError::success);
        }
        std::vector<std::string> names;
        // Looks at the top level only, so files put in a subfolder appear as the one name
        // "Bounces".
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.files);
    }
}

// Both faults keep the success answer and drop the effect: the selected sidebar row opens no
// browser column, and Cancel leaves the panel up.
TEST_F(ExportPanelModule, ASelectionIgnoredAndCancelIgnored) {
    startWith([](Model& m) {
        m.exportPanel.faults.selectionIgnored = true;
        m.exportPanel.faults.cancelIgnored = true;
    });
    ASSERT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
    const auto rows = children(el("exportpanel/sidebar/outline"));
    // The next step takes rows.front(), which needs at least one row.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(tree().setAttributeValue(el("exportpanel/sidebar/outline"), "AXSelectedRows", AXValue::elements({rows.front()})),
              AXError::success);
    EXPECT_TRUE(children(el("exportpanel/browser")).empty());
    EXPECT_EQ(press("exportpanel/cancel"), AXError::success);
    EXPECT_TRUE(logic().element("exportpanel"));
}

TEST_F(ExportPanelModule, TheSidebarSelectsAVolumeAndTheBrowserOpensFolders) {
    fs::create_directories(folder / "Stems");
    // A hidden folder beside the target, there to be left out by the browser when it lists this
    // level.
    fs::create_directories(folder / ".secret");
    startWith([&](Model& m) { m.exportPanel.volumePaths = {folder.string()}; });
    ASSERT_EQ(press(kExportLeafKey, "AXPick"), AXError::success);
    const auto volume = corvane::platform::volumeOfPath(folder.string());
    ASSERT_TRUE(volume.has_value());
    std::optional<AXElement> row;
    // Sidebar rows are matched by the name they display, which has to equal the name the platform
    // gives the volume holding the test folder.
    for (const auto& candidate : children(el("exportpanel/sidebar/outline"))) {
        const auto key = *logic().keyOf(candidate);
        if (text(key + "/cell/text", "AXValue") == volume->name) row = candidate;
    }
    ASSERT_TRUE(row.has_value());
    ASSERT_EQ(tree().setAttributeValue(el("exportpanel/sidebar/outline"), "AXSelectedRows", AXValue::elements({*row})),
              AXError::success);
    EXPECT_EQ(text("exportpanel/popup/0", "AXValue"), volume->name);
    // Walk down column by column to the folder: each selection opens the next column.
    const fs::path target = fs::canonical(folder) / "Stems";
    fs::path shown = volume->root;
    // On entry to each pass, shown is the folder whose content the current column lists, beginning
    // with the volume's root in column 0.
    for (int column = 0; shown != target; ++column) {
        const std::string columnKey = "exportpanel/browser/column/" + std::to_string(column);
        std::optional<AXElement> cell;
        fs::path next;
        for (const auto& candidate : children(el(columnKey))) {
            const auto key = *logic().keyOf(candidate);
            const auto url = attr(key + "/field", "AXURL").url();
            ASSERT_TRUE(url.has_value());
            const std::string path = url->text.substr(std::string("file://").size());
            EXPECT_EQ(path.find("/."), std::string::npos) << "hidden names are left out: " << path;
            const fs::path candidatePath = path;
            // Gives the way from the candidate to the target. For the target /a/b/Stems, candidate
            // /a yields b/Stems and is on the way, while /c yields ../a/b/Stems and is not. The
            // target itself yields a single dot and is accepted too.
            const auto rel = fs::relative(target, candidatePath);
            if (!rel.empty() && *rel.begin() != "..") {
                cell = candidate;
                next = candidatePath;
            }
        }
        ASSERT_TRUE(cell.has_value()) << "column " << column << " lists nothing on the way to " << target;
        ASSERT_EQ(tree().setAttributeValue(el(columnKey), "AXSelectedChildren", AXValue::elements({*cell})), AXError::success);
        EXPECT_EQ(attr(columnKey, "AXSelectedChildren"), AXValue::elements({*cell}));
        shown = next;
        // Bounds the walk, so a browser that never gets to the target fails the test instead of
        // looping on.
        ASSERT_LT(column, 32);
    }
    EXPECT_EQ(text("exportpanel/popup/0", "AXValue"), "Stems");
}

TEST_F(ExportPanelModule, SceneMemberLoadsDumpsAndRefusesBadWords) {
    const auto loaded = loadScene(
        R"({"exportPanel": {"folder": "/tmp/x", "progressReads": 4, "faults": {"panel": "late", "lateReads": 3, "leaf": "noEnabled", "progress": "never_ends", "hiddenNames": ["A"]}}})");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->exportPanel.progressReads, 4);
    EXPECT_EQ(loaded->exportPanel.faults.panel, "late");
    EXPECT_EQ(loaded->exportPanel.faults.lateReads, 3);
    EXPECT_EQ(loaded->exportPanel.faults.hiddenNames, std::vector<std::string>{"A"});
    // Loading the dump again shows that writing and reading agree; the faults are compared as a
    // whole, so fields not checked one by one above are covered as well.
    const auto again = loadScene(dumpScene(*loaded));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->exportPanel.faults, loaded->exportPanel.faults);
    EXPECT_EQ(again->exportPanel.folder, "/tmp/x");
    // Each scene has a single thing to refuse: an unknown word, a negative count, zero progress
    // reads or an unknown member. Only the refusal is checked here, not its message.
    for (const std::string bad : {R"({"exportPanel": {"faults": {"panel": "sometimes"}}})",
                                  R"({"exportPanel": {"faults": {"leaf": "grey"}}})",
                                  R"({"exportPanel": {"faults": {"progress": "slow"}}})",
                                  R"({"exportPanel": {"faults": {"fewerFiles": -1}}})",
                                  R"({"exportPanel": {"progressReads": 0}})",
                                  R"({"exportPanel": {"colour": 1}})"}) {
        EXPECT_FALSE(loadScene(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace simtest
