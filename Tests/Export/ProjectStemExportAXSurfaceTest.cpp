/*
 * Exercises the code that drives the stem export panel of Logic Pro through accessibility calls,
 * against a fake element tree. Each row starts from a complete English tree, changes one thing and
 * compares the answer, in the order a run goes: recognise the panel, open the menus, read pop-ups
 * and progress, then walk the file browser to the destination. Throughout, something seen to be
 * missing is kept apart from something that could not be read. The fake tree records presses,
 * Escape keys and sleeps, and supplies the clock; the browser tests also create real folders,
 * since navigation compares the browser with the disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Export/StemPanelTree.hpp"
#include "Platform/Files/Volumes.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PSEPD = ProjectStemExportPanelDriver;
using testing::StemPanelTree;
using platform::AXCall;
using platform::AXError;

// Flattens the presence variant into one string so a table row can state it. A partial result
// reads recognised button, slash, unmeasured button: Cancel/Export means Cancel was known and the
// Export text was not.
std::string stemSurfacePresenceText(const PSEPD::PanelPresence& presence) {
    if (const auto* partial = std::get_if<PSEPD::PartiallyMeasured>(&presence)) {
        return "partial " + partial->recognized + "/" + partial->notMeasured;
    }
    if (const auto* unmeasured = std::get_if<PSEPD::Unmeasured>(&presence)) return "unmeasured " + unmeasured->text;
    if (std::holds_alternative<PSEPD::Present>(presence)) return "present";
    if (std::holds_alternative<PSEPD::Absent>(presence)) return "absent";
    return "unavailable";
}

// ---- the census ----

struct CensusRow {
    std::string name;
    // Changes the complete default panel; a row that does nothing here tests that default.
    std::function<void(StemPanelTree&)> arrange;
    std::string presence;
};

// A dialog is the panel if it has six pop-ups, exactly one of them with a non-blank title, and one
// known Export and one known Cancel button. A readable tree that lacks this shape is absent, while
// duplicates and failed reads are unavailable. Known shape with an unknown button text is partial
// or unmeasured, so a new language is not mistaken for a missing panel.
TEST(StemExportPanelCensus, DecisionTable) {
    const std::vector<CensusRow> rows = {
        {"the panel in English", [](StemPanelTree&) {}, "present"},
        {"five pop-ups",
         [](StemPanelTree& t) {
             // The default has six pop-ups. This row leaves five and the next makes seven, and
             // both must be absent, so the count is matched exactly and not as a minimum.
             t.popUps.pop_back();
             t.layOutPanel();
         },
         "absent"},
        {"seven pop-ups",
         [](StemPanelTree& t) {
             t.popUps.push_back(t.node("AXPopUpButton", {{"AXValue", AXValue("Extra")}}));
             t.layOutPanel();
         },
         "absent"},
        {"no titled pop-up", [](StemPanelTree& t) { t.tree->removeAttribute(t.popUps[0], "AXTitle"); }, "absent"},
        {"a title of spaces only", [](StemPanelTree& t) { t.set(t.popUps[0], "AXTitle", AXValue("   ")); }, "absent"},
        {"two titled pop-ups", [](StemPanelTree& t) { t.set(t.popUps[1], "AXTitle", AXValue("Format")); }, "absent"},
        {"two Export buttons",
         [](StemPanelTree& t) {
             t.tree->appendChild(t.window, t.node("AXButton", {{"AXTitle", AXValue("Export")}}));
         },
         "unavailable"},
        {"an alert with two Cancel buttons beside the panel",
         [](StemPanelTree& t) {
             // This alert has no pop-ups and could not itself be the panel, yet its two Cancel
             // buttons make the whole census unavailable, even with a complete panel next to it.
             AXElement alert = t.node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}},
                                      {t.node("AXButton", {{"AXTitle", AXValue("Cancel")}}),
                                       t.node("AXButton", {{"AXTitle", AXValue("Cancel")}})});
             t.windows({t.window, alert});
         },
         "unavailable"},
        {"a subrole read failing with -25205 is not the panel",
         [](StemPanelTree& t) { t.forceRead(t.window, "AXSubrole", AXError::attributeUnsupported); }, "absent"},
        {"a subrole read failing with -25204 fails the census",
         [](StemPanelTree& t) { t.forceRead(t.window, "AXSubrole", AXError::cannotComplete); }, "unavailable"},
        {"a standard window is not the panel",
         [](StemPanelTree& t) { t.set(t.window, "AXSubrole", AXValue("AXStandardWindow")); }, "absent"},
        {"a descendant without a readable role",
         [](StemPanelTree& t) { t.forceRead(t.popUps[3], "AXRole", AXError::noValue); }, "unavailable"},
        {"Korean buttons",
         [](StemPanelTree& t) {
             t.set(t.exportButton, "AXTitle", AXValue("내보내기"));
             t.set(t.cancelButton, "AXTitle", AXValue("취소"));
         },
         "present"},
        {"German buttons with surrounding spaces",
         [](StemPanelTree& t) {
             // Whitespace around a label, the newline included, is ignored, and the lower-case
             // Cancel text on the next line still matches.
             t.set(t.exportButton, "AXTitle", AXValue(" Exportieren\n"));
             t.set(t.cancelButton, "AXTitle", AXValue("abbrechen"));
         },
         "present"},
        {"an unmeasured Export text",
         [](StemPanelTree& t) { t.set(t.exportButton, "AXTitle", AXValue("Exportovat")); }, "partial Cancel/Export"},
        {"an unmeasured Cancel text",
         [](StemPanelTree& t) { t.set(t.cancelButton, "AXTitle", AXValue("Zrušit")); }, "partial Export/Cancel"},
        {"neither button measured",
         [](StemPanelTree& t) {
             // With one unknown text the other button still vouches for the panel and the answer
             // is partial. With both unknown, only the shape is left and the answer carries a
             // reason code.
             t.set(t.exportButton, "AXTitle", AXValue("Exportovat"));
             t.set(t.cancelButton, "AXTitle", AXValue("Zrušit"));
         },
         "unmeasured stem_export_panel_label_not_measured_for_current_locale"},
        {"an empty AXValue labels the button by nothing",
         [](StemPanelTree& t) { t.set(t.exportButton, "AXValue", AXValue("")); }, "partial Cancel/Export"},
        {"an AXValue answering -25212 falls back to the title",
         [](StemPanelTree& t) {
             // The value is given a misleading text first and then made to answer that it has
             // none, so the title is used only because of that error code. The row before shows
             // the contrast: an empty value is a successful read and hides the title.
             t.set(t.exportButton, "AXValue", AXValue("Something else"));
             t.forceRead(t.exportButton, "AXValue", AXError::noValue);
         },
         "present"},
        {"a button label read failing with -25204",
         [](StemPanelTree& t) { t.forceRead(t.cancelButton, "AXValue", AXError::cannotComplete); }, "unavailable"},
        {"two panels", [](StemPanelTree& t) {
             // Builds a second window that passes every test by itself: six pop-ups, one title,
             // one Export and one Cancel. Two matches leave no way to tell which to drive, so the
             // answer is unavailable and not the first one found.
             AXElement second = t.node("AXWindow", {{"AXSubrole", AXValue("AXDialog")}});
             std::vector<AXElement> children;
             for (int i = 0; i < 6; ++i) children.push_back(t.node("AXPopUpButton"));
             // Gives exactly one pop-up a title; with none or two this window would not count as a
             // second panel.
             t.set(children[0], "AXTitle", AXValue("Where"));
             children.push_back(t.node("AXButton", {{"AXTitle", AXValue("Export")}}));
             children.push_back(t.node("AXButton", {{"AXTitle", AXValue("Cancel")}}));
             t.tree->setChildren(second, children);
             t.windows({t.window, second});
         },
         "unavailable"},
        {"no windows at all", [](StemPanelTree& t) { t.windows({}); }, "absent"},
        {"the window list unreadable",
         [](StemPanelTree& t) { t.forceRead(t.app, "AXWindows", AXError::cannotComplete); }, "unavailable"},
        {"Logic Pro not running", [](StemPanelTree& t) { t.running = false; }, "unavailable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row, so that edits, forced read errors and recorded presses do not
        // carry over.
        StemPanelTree t;
        row.arrange(t);
        auto surface = t.surface();
        EXPECT_EQ(stemSurfacePresenceText(surface.panelPresence()), row.presence);
        // Nothing that acts on the panel acts unless it was recognised.
        surface.pressExport();
        surface.dismissPanel();
        // The log names a press by the button's title, so the title is read back from the tree to
        // fit rows that changed it: in the Korean row the entry is AXPress followed by the Korean
        // word. Cancel presses made by dismissPanel do not match and are not counted.
        const bool pressedExport = std::ranges::count(t.presses, std::string("AXPress ") +
                                                          AXHelpers::readStringAttribute(t.exportButton, "AXTitle", t.ax())
                                                              .value_or("")) > 0;
        // An equality, so it checks both ways: a recognised panel must be exported, and a partial,
        // unmeasured, absent or unavailable one must not be.
        EXPECT_EQ(pressedExport, row.presence == "present");
    }
}

// Dismissing asks for less than exporting. A panel recognised only by its Cancel button can still
// be closed, but when the Cancel text is unknown nothing is pressed, even if Export is known.
TEST(StemExportPanelCensus, DismissPressesCancelOnlyWhenCancelIsTheMeasuredButton) {
    struct Row {
        std::string name;
        std::string exportText, cancelText;
        std::vector<std::string> presses;
    };
    const std::vector<Row> rows = {
        {"recognised", "Export", "Cancel", {"AXPress Cancel"}},
        {"only Cancel measured", "Exportovat", "Cancel", {"AXPress Cancel"}},
        {"only Export measured", "Export", "Zrušit", {}},
        {"neither measured", "Exportovat", "Zrušit", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        t.set(t.exportButton, "AXTitle", AXValue(row.exportText));
        t.set(t.cancelButton, "AXTitle", AXValue(row.cancelText));
        t.surface().dismissPanel();
        EXPECT_EQ(t.presses, row.presses);
    }
}

// ---- menus ----

TEST(StemExportPanelMenus, ExportItemAndLeafRules) {
    // The three menu calls find their items separately, so a row can refuse one and let the next
    // succeed: an unknown Export item still leaves the leaf verifiable and pickable.
    struct Row {
        std::string name;
        std::function<void(StemPanelTree&)> arrange;
        // No value means success; otherwise this is the exact refusal code.
        std::optional<std::string> exportAnswer;
        std::optional<std::string> leafAnswer;
        // Whether the pick takes place. A disabled leaf is still picked, because the enabled state
        // is checked in verifyAllTracksAsAudioFilesLeaf and not in the pick, so the verify call
        // has to come first and its refusal has to be obeyed.
        bool picked;
    };
    const std::vector<Row> rows = {
        {"English", [](StemPanelTree&) {}, std::nullopt, std::nullopt, true},
        {"German, the leaf with its space before the ellipsis",
         [](StemPanelTree& t) {
             // German puts a space before the ellipsis, and the label is matched in that form.
             t.set(t.exportItem, "AXTitle", AXValue("Exportieren"));
             t.set(t.leaf, "AXTitle", AXValue("Alle Spuren als Audiodateien …"));
         },
         std::nullopt, std::nullopt, true},
        {"Traditional Chinese, the leaf ending in the midline ellipsis",
         [](StemPanelTree& t) {
             // This leaf ends in the midline ellipsis. The next row uses the ordinary one and is
             // refused as not measured, so the two characters are not treated as equal.
             t.set(t.exportItem, "AXTitle", AXValue("輸出"));
             t.set(t.leaf, "AXTitle", AXValue("所有音軌為音訊檔案⋯"));
         },
         std::nullopt, std::nullopt, true},
        {"the Traditional Chinese leaf with a plain ellipsis is not measured",
         [](StemPanelTree& t) { t.set(t.leaf, "AXTitle", AXValue("所有音軌為音訊檔案…")); }, std::nullopt,
         "stem_export_all_tracks_audio_file_label_not_measured_for_current_locale", false},
        {"an unmeasured Export item",
         [](StemPanelTree& t) { t.set(t.exportItem, "AXTitle", AXValue("Exportovat")); },
         "stem_export_export_menu_label_not_measured_for_current_locale", std::nullopt, true},
        {"an Export item in another menu too",
         [](StemPanelTree& t) {
             // Adds a second Export item under Edit. Two matches answer unavailable, whereas no
             // match at all answers not measured; the code thus tells a doubtful menu from an
             // unknown language.
             t.tree->appendChild(t.menuBar, t.node("AXMenuBarItem", {{"AXTitle", AXValue("Edit")}},
                                                   {t.node("AXMenu", {}, {t.node("AXMenuItem", {{"AXTitle", AXValue("Export")}})})}));
         },
         "stem_export_export_menu_unavailable", std::nullopt, true},
        {"a disabled leaf", [](StemPanelTree& t) { t.set(t.leaf, "AXEnabled", AXValue(false)); }, std::nullopt,
         "stem_export_menu_leaf_unavailable_after_open", true},
        {"a leaf without AXEnabled", [](StemPanelTree& t) { t.tree->removeAttribute(t.leaf, "AXEnabled"); },
         std::nullopt, "stem_export_menu_leaf_unavailable_after_open", true},
        {"two leaves",
         [](StemPanelTree& t) {
             // Unlike a disabled leaf, a duplicated one also stops the pick, since there is no
             // single element to act on.
             t.tree->appendChild(t.exportMenu, t.node("AXMenuItem", {{"AXTitle", AXValue("All Tracks as Audio Files…")},
                                                                     {"AXEnabled", AXValue(true)}}));
         },
         std::nullopt, "stem_export_menu_leaf_unavailable_after_open", false},
        {"Logic Pro not running", [](StemPanelTree& t) { t.running = false; }, "stem_export_export_menu_unavailable",
         "stem_export_menu_leaf_unavailable_after_open", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        row.arrange(t);
        auto surface = t.surface();
        EXPECT_EQ(surface.openExportSubmenu(), row.exportAnswer);
        EXPECT_EQ(surface.verifyAllTracksAsAudioFilesLeaf(), row.leafAnswer);
        // Drops what the two calls before recorded, so that the counts below belong to the pick
        // alone.
        t.presses.clear();
        surface.pickAllTracksAsAudioFilesLeaf();
        EXPECT_EQ(std::ranges::count_if(t.presses, [](const std::string& p) { return p.starts_with("AXPick"); }),
                  row.picked ? 1 : 0);
        // The leaf must be chosen with AXPick; an AXPress from this call is a failure even if the
        // pick was made too.
        for (const auto& press : t.presses) EXPECT_FALSE(press.starts_with("AXPress")) << press;
    }
}

// Refusing in the middle of the menus must not leave them hanging open over the application. Both
// refusing calls therefore undo the whole chain, including the File menu that an earlier
// pressFileMenu opened.
TEST(StemExportPanelMenus, ARefusalClosesTheMenusItOpened) {
    struct Row {
        std::string name;
        std::function<void(StemPanelTree&)> arrange;
        bool viaLeaf;
        // Escape is the last resort, sent once and only if the File item still reports itself
        // selected after the cancels.
        int escapes;
    };
    const std::vector<Row> rows = {
        {"unmeasured Export item", [](StemPanelTree& t) { t.set(t.exportItem, "AXTitle", AXValue("Exportovat")); }, false, 0},
        {"disabled leaf", [](StemPanelTree& t) { t.set(t.leaf, "AXEnabled", AXValue(false)); }, true, 0},
        {"a menu that stays selected after AXCancel gets Escape",
         [](StemPanelTree& t) {
             t.set(t.exportItem, "AXTitle", AXValue("Exportovat"));
             // The item keeps this value through AXCancel, which imitates a menu that does not
             // close and forces the Escape.
             t.set(t.fileItem, "AXSelected", AXValue(true));
         },
         false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        row.arrange(t);
        auto surface = t.surface();
        // The File menu has to be opened first, as the refusal is expected to close it again.
        ASSERT_TRUE(surface.pressFileMenu());
        const auto refusal = row.viaLeaf ? surface.verifyAllTracksAsAudioFilesLeaf() : surface.openExportSubmenu();
        ASSERT_TRUE(refusal.has_value());
        // Innermost menu first, then the File menu, then the menu-bar item.
        EXPECT_EQ(t.presses, (std::vector<std::string>{"AXPress File", "AXCancel AXMenu", "AXCancel AXMenu", "AXCancel File"}));
        EXPECT_EQ(t.escapes, row.escapes);
    }
    StemPanelTree t;
    auto surface = t.surface();
    ASSERT_TRUE(surface.pressFileMenu());
    EXPECT_EQ(surface.openExportSubmenu(), std::nullopt);
    EXPECT_EQ(surface.verifyAllTracksAsAudioFilesLeaf(), std::nullopt);
    // On the successful path there is no cancel at all: the menus must stay open, because the pick
    // that follows needs them.
    EXPECT_EQ(t.presses, (std::vector<std::string>{"AXPress File", "AXPress Export"}));
    EXPECT_EQ(t.escapes, 0);
}

// The result and the press log have to agree: true goes with exactly one press, and false means
// that nothing was touched.
TEST(StemExportPanelMenus, FileMenuIsFoundByTitleOrDescription) {
    struct Row {
        std::string name;
        std::function<void(StemPanelTree&)> arrange;
        bool pressed;
    };
    const std::vector<Row> rows = {
        {"English", [](StemPanelTree&) {}, true},
        {"Korean", [](StemPanelTree& t) { t.set(t.fileItem, "AXTitle", AXValue("파일")); }, true},
        {"unmeasured", [](StemPanelTree& t) { t.set(t.fileItem, "AXTitle", AXValue("Soubor")); }, false},
        {"no menu bar", [](StemPanelTree& t) { t.tree->removeAttribute(t.app, "AXMenuBar"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        row.arrange(t);
        EXPECT_EQ(t.surface().pressFileMenu(), row.pressed);
        EXPECT_EQ(t.presses.size(), row.pressed ? 1u : 0u);
    }
}

// ---- pop-ups and progress ----

TEST(StemExportPanelPopUps, DestinationValueAndOneFilePerTrack) {
    // Both readings require a recognised panel. In the last row one unknown Cancel text is enough
    // to make the destination empty and the option false, though the pop-ups themselves are
    // unchanged.
    struct Row {
        std::string name;
        std::function<void(StemPanelTree&)> arrange;
        std::optional<std::string> destination;
        bool oneFilePerTrack;
    };
    const std::vector<Row> rows = {
        {"the titled pop-up's value", [](StemPanelTree& t) { t.set(t.popUps[0], "AXValue", AXValue("Stems")); }, "Stems", true},
        {"a numeric value", [](StemPanelTree& t) { t.set(t.popUps[0], "AXValue", AXValue(3)); }, std::nullopt, true},
        {"the option in Japanese with spaces",
         [](StemPanelTree& t) { t.set(t.popUps[2], "AXValue", AXValue("  トラックごとに1ファイル ")); }, "Option 0", true},
        {"the option judged by its title when its value is not a text",
         [](StemPanelTree& t) {
             // The third pop-up normally holds the option, so its text is replaced by a number to
             // leave the fourth as the only possible match. That one also has a number for its
             // value, which makes the code fall back to the label.
             t.set(t.popUps[2], "AXValue", AXValue(1));
             t.set(t.popUps[3], "AXValue", AXValue(2));
             // The label goes into the description because a title here would be the second titled
             // pop-up, and the census would then no longer find the panel.
             t.set(t.popUps[3], "AXDescription", AXValue("one file per track"));
         },
         "Option 0", true},
        {"another option chosen", [](StemPanelTree& t) { t.set(t.popUps[2], "AXValue", AXValue("Bounce in Place")); },
         "Option 0", false},
        {"the panel not recognised",
         [](StemPanelTree& t) { t.set(t.cancelButton, "AXTitle", AXValue("Zrušit")); }, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        row.arrange(t);
        auto surface = t.surface();
        EXPECT_EQ(surface.destinationPopUpValue(), row.destination);
        EXPECT_EQ(surface.oneFilePerTrackActive(), row.oneFilePerTrack);
    }
}

// The answer has three values: true when no progress window exists, false when one does, and none
// when that could not be established. A caller must not take the empty answer for absent, or it
// would treat a running export as finished.
TEST(StemExportPanelProgress, ProgressWindowTable) {
    struct Row {
        std::string name;
        bool withProgress;
        std::function<void(StemPanelTree&, const AXElement& progress)> arrange;
        std::optional<bool> absent;
    };
    // The title has to equal Logic Pro as a whole, so Logic Pro X does not count, but a no-break
    // space is accepted as a space. Errors saying that a window has no title skip just that
    // window; a failed call makes the whole answer unknown. Likewise a missing window list means
    // absent, and a list of the wrong type means unknown.
    const std::vector<Row> rows = {
        {"only the panel", false, [](StemPanelTree&, const AXElement&) {}, true},
        {"a progress window", true, [](StemPanelTree&, const AXElement&) {}, false},
        {"a progress window titled with a no-break space", true,
         [](StemPanelTree& t, const AXElement& w) { t.set(w, "AXTitle", AXValue("Logic\u00a0Pro")); }, false},
        {"another title", true, [](StemPanelTree& t, const AXElement& w) { t.set(w, "AXTitle", AXValue("Logic Pro X")); },
         true},
        {"a title read failing with -25212 is skipped", true,
         [](StemPanelTree& t, const AXElement& w) { t.forceRead(w, "AXTitle", AXError::noValue); }, true},
        {"a title read failing with -25205 is skipped", true,
         [](StemPanelTree& t, const AXElement& w) { t.forceRead(w, "AXTitle", AXError::attributeUnsupported); }, true},
        {"a title read failing with -25204", true,
         [](StemPanelTree& t, const AXElement& w) { t.forceRead(w, "AXTitle", AXError::cannotComplete); }, std::nullopt},
        {"a window list that is not an array", false,
         [](StemPanelTree& t, const AXElement&) { t.set(t.app, "AXWindows", AXValue("Logic Pro")); }, std::nullopt},
        {"no window list", false, [](StemPanelTree& t, const AXElement&) { t.tree->removeAttribute(t.app, "AXWindows"); },
         true},
        {"the window list unreadable", false,
         [](StemPanelTree& t, const AXElement&) { t.forceRead(t.app, "AXWindows", AXError::cannotComplete); },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        // Created for every row to give arrange something to refer to, but it is in the window
        // list only if withProgress is set.
        const AXElement progress = t.node("AXWindow", {{"AXTitle", AXValue("Logic Pro")}});
        if (row.withProgress) t.windows({progress, t.window});
        // Runs after the window list is set, so a row can replace or break that list.
        row.arrange(t, progress);
        EXPECT_EQ(t.surface().progressWindowAbsent(), row.absent);
    }
}

// ---- paths and volumes ----

TEST(StemExportPanelPaths, StandardizedAbsolutePathTable) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"file:///Users/a/Music/Stems/", "/Users/a/Music/Stems"},
        {"file://localhost/Users/a/My%20Stems", "/Users/a/My Stems"},
        {"FILE:///a/./b/../c", "/a/c"},
        {"file://otherhost/a", std::nullopt},
        {"https://example.invalid/a", std::nullopt},
        {"/a/b/../../..", "/"},
        {"/a//b/", "/a/b"},
        {"relative/path", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(PSEPD::AXSurface::standardizedAbsolutePath(text), expected) << text;
    }
}

TEST(StemExportPanelPaths, VolumeOfAPath) {
    const auto root = platform::volumeOfPath("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->root, "/");
    EXPECT_EQ(root->name, "Macintosh HD");
    // A path that does not exist has no volume; the lookup does not fall back to the nearest
    // existing ancestor, which would be the root here.
    EXPECT_EQ(platform::volumeOfPath("/no/such/folder/anywhere"), std::nullopt);
    EXPECT_EQ(platform::volumeOfPath(""), std::nullopt);
    // The mount point of a folder is one of its ancestors, and on the same device as the folder.
    const fs::path here = fs::canonical(fs::temp_directory_path());
    const auto volume = platform::volumeOfPath(here.string());
    ASSERT_TRUE(volume.has_value());
    // The added slash stops /mnt/a from passing as an ancestor of /mnt/ab. The root needs its own
    // case, since adding a slash to it gives a prefix that no canonical path has.
    EXPECT_TRUE(volume->root == "/" || here.string() == volume->root || here.string().starts_with(volume->root + "/"))
        << volume->root;
    EXPECT_EQ(volume->name, platform::volumeDisplayName(volume->root));
    // For a mount point other than the root, the name is the last path component.
    EXPECT_EQ(platform::volumeDisplayName("/mnt/Backup"), "Backup");
}

// ---- the destination browser ----

class StemDestinationBrowser : public ::testing::Test {
protected:
    // Lays out real folders, one for each way a destination can look: empty, hidden, holding a
    // visible folder, and holding only a hidden file. They must be real because navigation also
    // lists the destination on disk.
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        base = fs::temp_directory_path() / ("stem-browser-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "Music" / "Stems");
        fs::create_directories(base / "Music" / "Other");
        fs::create_directories(base / "Music" / ".hidden");
        fs::create_directories(base / "Music" / "Full" / "inner");
        fs::create_directories(base / "Music" / "OnlyHidden");
        // Makes the folder non-empty on disk though the browser shows nothing in it, the one case
        // where the two views disagree.
        std::ofstream(base / "Music" / "OnlyHidden" / ".DS_Store") << "x";
        // Resolving links needs an existing path, so this comes after the folders are made.
        // Everything derived from base afterwards, the volume included, uses the resolved form.
        base = fs::canonical(base);
        volume = *platform::volumeOfPath(base.string());
    }
    void TearDown() override { fs::remove_all(base); }
    std::string music() const { return (base / "Music").string(); }

    fs::path base;
    platform::Volume volume;
};

// Each row prepares the browser and names a destination, and the exact answer is compared.
// Refusals name the component or volume at fault, and the prefix readback_unavailable marks those
// caused by a failed read and not by what was seen.
TEST_F(StemDestinationBrowser, NavigationCodes) {
    struct Row {
        std::string name;
        std::function<std::string(StemPanelTree&, const std::string& music)> arrange;  // answers the destination
        // No value means the destination was reached. The placeholders in the codes are filled in
        // by the loop below, since the real volume is known only at run time.
        std::optional<std::string> answer;                                            // "{music}" stands for the folder
    };
    const std::vector<Row> rows = {
        {"the parent already open selects the last component",
         [](StemPanelTree& t, const std::string& m) {
             t.showColumns({m});
             return m + "/Stems";
         },
         std::nullopt},
        {"a destination whose contents are listed needs no selection",
         [](StemPanelTree& t, const std::string& m) {
             // With selections ignored, success is possible only if none was needed: the column
             // already lists the contents of the destination itself.
             t.showColumns({m});
             t.selectionsIgnored = true;
             return m;
         },
         std::nullopt},
        {"dots and a trailing slash are navigated by the standard form",
         [](StemPanelTree& t, const std::string& m) {
             // Other is cancelled by the parent step and the dot and slash fall away, which leaves
             // Stems directly under the open folder.
             t.showColumns({m});
             return m + "/Other/../Stems/./";
         },
         std::nullopt},
        {"a non-empty folder is confirmed once its contents show",
         [](StemPanelTree& t, const std::string& m) {
             // Full contains a folder, so a selected row is not enough and its contents must
             // appear too. Stems is empty and has nothing to show, so there the selection settles
             // it.
             t.showColumns({m});
             return m + "/Full";
         },
         std::nullopt},
        {"a relative path", [](StemPanelTree&, const std::string&) { return std::string("Music/Stems"); },
         "stem_destination_path_not_absolute"},
        {"the panel not recognised",
         [](StemPanelTree& t, const std::string& m) {
             // The panel is checked before the browser is used; a partial recognition is not
             // enough to navigate.
             t.set(t.exportButton, "AXTitle", AXValue("Exportovat"));
             return m + "/Stems";
         },
         "stem_destination_browser_panel_unavailable"},
        {"a hidden folder", [](StemPanelTree& t, const std::string& m) {
             t.showColumns({m});
             return m + "/.hidden";
         },
         "stem_destination_component_not_listed:.hidden"},
        {"a folder not on disk",
         [](StemPanelTree& t, const std::string& m) {
             t.showColumns({m});
             return m + "/Missing";
         },
         "stem_destination_component_not_listed:Missing"},
        {"a folder of hidden names only is expected to show contents",
         [](StemPanelTree& t, const std::string& m) {
             // The listing on disk counts .DS_Store and so expects contents, but the browser never
             // shows any. The wait runs out and the folder is reported as not confirmed.
             t.showColumns({m});
             return m + "/OnlyHidden";
         },
         "stem_destination_component_not_confirmed:OnlyHidden"},
        {"a selection the browser ignores",
         [](StemPanelTree& t, const std::string& m) {
             t.showColumns({m});
             t.selectionsIgnored = true;
             return m + "/Stems";
         },
         "stem_destination_component_not_confirmed:Stems"},
        {"a browser URL read failing",
         [](StemPanelTree& t, const std::string& m) {
             t.showColumns({m});
             // Goes from the browser to its first column and that column's first cell. One
             // unreadable entry there refuses the navigation as a failed read, because the list
             // can no longer be trusted to be complete.
             const AXElement cell = t.tree->childrenOf(t.tree->childrenOf(t.browser).front()).front();
             t.forceRead(t.tree->childrenOf(cell).front(), "AXURL", AXError::cannotComplete);
             return m + "/Stems";
         },
         "readback_unavailable: stem_destination_browser_entries_unreadable"},
        {"a text field outside any cell",
         [](StemPanelTree& t, const std::string& m) {
             // An entry is expected as a text field inside a group inside a list. Here the URL
             // matches but no group encloses the field, so there is no cell to select; the next
             // row supplies the group and leaves out the list.
             t.tree->setChildren(t.browser, {t.node("AXTextField", {{"AXURL", AXValue(platform::AXURL{
                                                                              StemPanelTree::fileURL(m + "/Stems")})}})});
             return m + "/Stems";
         },
         "stem_destination_component_group_unresolved:Stems"},
        {"a cell outside any list",
         [](StemPanelTree& t, const std::string& m) {
             t.tree->setChildren(
                 t.browser, {t.node("AXGroup", {}, {t.node("AXTextField", {{"AXURL", AXValue(platform::AXURL{
                                                                                   StemPanelTree::fileURL(m + "/Stems")})}})})});
             return m + "/Stems";
         },
         "stem_destination_component_list_unresolved:Stems"},
        {"the folder listed twice",
         [](StemPanelTree& t, const std::string& m) {
             // Two columns list the same folder, so two cells match the one path and neither is
             // chosen.
             t.showColumns({m, m});
             return m + "/Stems";
         },
         "stem_destination_component_ambiguous:Stems"},
        {"URLs that are not file URLs are not entries",
         [](StemPanelTree& t, const std::string& m) {
             // The path part of this URL is exactly the wanted folder, but the scheme is not file.
             // The entry is ignored and navigation turns to the sidebar, which offers only another
             // volume.
             t.tree->setChildren(t.browser, {t.node("AXList", {}, {t.node("AXGroup", {}, {t.node("AXTextField", {
                 {"AXURL", AXValue(platform::AXURL{"https://example.invalid" + m + "/Stems"})}})})})});
             t.setVolumes({"Elsewhere"}, {"/"});
             return m + "/Stems";
         },
         "stem_destination_volume_row_not_uniquely_resolvable:{volume}"},
        {"no sidebar",
         [](StemPanelTree& t, const std::string& m) {
             // Nothing in the browser leads to the folder and the sidebar is gone, so there is no
             // starting point left.
             auto children = t.tree->childrenOf(t.window);
             std::erase(children, t.outline);
             t.tree->setChildren(t.window, children);
             return m + "/Stems";
         },
         "stem_destination_volume_outline_not_uniquely_resolvable"},
        {"the volume on two rows",
         [](StemPanelTree& t, const std::string& m) {
             t.setVolumes({"{volume}", "{volume}"}, {"/", "/"});
             return m + "/Stems";
         },
         "stem_destination_volume_row_not_uniquely_resolvable:{volume}"},
        {"a volume name differing in case",
         [](StemPanelTree& t, const std::string& m) {
             // Volume names are compared with regard to case, in contrast to the button labels.
             t.setVolumes({"{VOLUME}"}, {"/"});
             return m + "/Stems";
         },
         "stem_destination_volume_row_not_uniquely_resolvable:{volume}"},
        {"a volume row that ignores the selection",
         [](StemPanelTree& t, const std::string& m) {
             // The row is found but selecting it has no effect, so the code names both the volume
             // and the root that never appeared.
             t.setVolumes({"{volume}"}, {"{root}"});
             t.selectionsIgnored = true;
             return m + "/Stems";
         },
         "stem_destination_volume_root_not_confirmed:{volume}:{root}"},
        {"a volume row whose selection reads fail",
         [](StemPanelTree& t, const std::string& m) {
             t.setVolumes({"{volume}"}, {"{root}"});
             // The same refusal as in the row before, but here the selection cannot be read back,
             // which adds the prefix for a failed read.
             t.forceRead(t.outline, "AXSelectedRows", AXError::cannotComplete);
             return m + "/Stems";
         },
         "readback_unavailable: stem_destination_volume_root_not_confirmed:{volume}:{root}"},
        {"a volume not on disk", [](StemPanelTree&, const std::string&) { return std::string("/no/such/place/Stems"); },
         "stem_destination_volume_unresolvable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StemPanelTree t;
        // Preparation comes first, because it both arranges the tree and answers the destination,
        // and it leaves the placeholders that the next steps replace.
        std::string destination = row.arrange(t, music());
        // Volume rows are named in the table before the volume is known.
        std::vector<std::string> names = t.volumeNames;
        std::vector<std::string> roots = t.volumeRoots;
        bool renamed = false;
        for (auto& name : names) {
            std::string upper = volume.name;
            std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
            if (name == "{volume}") name = volume.name, renamed = true;
            // If the volume name is already all upper case, folding would change nothing and the
            // row would match after all, so a letter is added to keep the names different.
            if (name == "{VOLUME}") name = upper == volume.name ? volume.name + "x" : upper, renamed = true;
        }
        for (auto& root : roots) {
            if (root == "{root}") root = volume.root, renamed = true;
        }
        if (renamed) {
            // The sidebar is built a second time with the real names. The flag is saved around
            // that call so that the row's own choice holds whatever setVolumes does to it.
            const bool ignored = t.selectionsIgnored;
            t.setVolumes(names, roots);
            t.selectionsIgnored = ignored;
        }
        std::optional<std::string> expected = row.answer;
        if (expected) {
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"{volume}", volume.name},
                                           std::pair<std::string, std::string>{"{root}", volume.root}}) {
                // Replaces every occurrence, searching from the start each time, and ends because
                // the inserted name and root do not contain the placeholder. With a volume
                // Macintosh HD at the root, a code ending in {volume}:{root} ends in Macintosh
                // HD:/ instead.
                for (std::size_t at; (at = expected->find(from)) != std::string::npos;) expected->replace(at, from.size(), to);
            }
        }
        auto surface = t.surface();
        EXPECT_EQ(surface.navigateDestination(destination), expected);
    }
}

// The full route with no useful column open: choose the volume in the sidebar, then go down one
// component at a time. The spaces around the volume name must be ignored, and the other row must
// be left alone.
TEST_F(StemDestinationBrowser, FromTheSidebarDownToTheFolder) {
    StemPanelTree t;
    t.setVolumes({"Elsewhere", " " + volume.name + " "}, {"/nowhere", volume.root});
    auto surface = t.surface();
    EXPECT_EQ(surface.navigateDestination(music() + "/Stems"), std::nullopt);
    // The browser now shows the folder's parent open with the folder selected in it.
    ASSERT_FALSE(t.shownDirectories.empty());
    // The last folder shown is the destination and the first is the volume root, so the walk
    // started at the sidebar and did not jump straight to the end.
    EXPECT_EQ(t.shownDirectories.back(), music() + "/Stems");
    EXPECT_EQ(t.shownDirectories.front(), volume.root);
}

// Covers how long a selection may take to be confirmed. Three of the blocks make the browser
// ignore selections, so the wait itself decides the answer, and the last one checks that success
// costs no wait.
TEST_F(StemDestinationBrowser, ConfirmationBudget) {
    {
        SCOPED_TRACE("the clock going back ends the poll at once");
        StemPanelTree t;
        t.showColumns({music()});
        t.selectionsIgnored = true;
        auto surface = PSEPD::AXSurface(t.runtime(), PSEPD::AXSurface::listDirectory,
                                        [&t] { return t.nowNanos -= 1; }, [&t](std::uint64_t n) { t.sleeps.push_back(n); });
        EXPECT_EQ(surface.navigateDestination(music() + "/Stems"), "stem_destination_component_not_confirmed:Stems");
        EXPECT_TRUE(t.sleeps.empty());
    }
    {
        SCOPED_TRACE("five seconds in steps of at most 50 ms");
        StemPanelTree t;
        t.showColumns({music()});
        t.selectionsIgnored = true;
        auto surface = t.surface();
        EXPECT_EQ(surface.navigateDestination(music() + "/Stems"), "stem_destination_component_not_confirmed:Stems");
        ASSERT_FALSE(t.sleeps.empty());
        std::uint64_t total = 0;
        for (auto nanos : t.sleeps) {
            // At 50 ms at most, filling 5 s takes at least 100 sleeps.
            EXPECT_LE(nanos, 50'000'000u);
            total += nanos;
        }
        // The total is exact and not just a limit: the last sleep may not run past the deadline,
        // and the fake clock charges nothing for the reads in between.
        EXPECT_EQ(total, 5'000'000'000u);
    }
    {
        SCOPED_TRACE("a failed read, then clean reads, still answers the unreadable form");
        StemPanelTree t;
        t.showColumns({music()});
        t.selectionsIgnored = true;
        // The last argument limits the failure to one read, after which the column reads normally.
        // The failure must be remembered to the end of the wait, since an attempt that once went
        // blind cannot claim that the selection was seen to be missing.
        t.forceRead(t.tree->childrenOf(t.browser).front(), "AXSelectedChildren", AXError::cannotComplete, 1);
        auto surface = t.surface();
        EXPECT_EQ(surface.navigateDestination(music() + "/Stems"),
                  "readback_unavailable: stem_destination_component_not_confirmed:Stems");
    }
    {
        SCOPED_TRACE("a confirmed selection does not wait");
        StemPanelTree t;
        t.showColumns({music()});
        auto surface = t.surface();
        EXPECT_EQ(surface.navigateDestination(music() + "/Stems"), std::nullopt);
        EXPECT_TRUE(t.sleeps.empty());
    }
}

// Whether to expect contents after a selection depends on the listing from disk. If that cannot be
// had, neither outcome can be confirmed, and the answer is a failed read with its own code.
TEST_F(StemDestinationBrowser, AnUnlistableFolderIsAReadbackFailure) {
    StemPanelTree t;
    t.showColumns({music()});
    auto surface = PSEPD::AXSurface(t.runtime(), [](const std::string&) { return PSEPD::AXSurface::DirectoryListing::unavailable; },
                                    [&t] { return t.nowNanos; }, [](std::uint64_t) {});
    EXPECT_EQ(surface.navigateDestination(music() + "/Stems"),
              "readback_unavailable: stem_destination_component_directory_unreadable:Stems");
}

// The listing tells empty, filled and unreadable apart. It counts hidden names too, unlike the
// browser, and a missing folder is unavailable and not empty, so a vanished destination is not
// taken for one with nothing to show.
TEST(StemExportPanelListing, ListingCountsEveryName) {
    const fs::path dir = fs::temp_directory_path() / ("stem-listing-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(PSEPD::AXSurface::listDirectory(dir.string()), PSEPD::AXSurface::DirectoryListing::empty);
    std::ofstream(dir / ".hidden") << "x";
    EXPECT_EQ(PSEPD::AXSurface::listDirectory(dir.string()), PSEPD::AXSurface::DirectoryListing::hasEntries);
    EXPECT_EQ(PSEPD::AXSurface::listDirectory((dir / "missing").string()), PSEPD::AXSurface::DirectoryListing::unavailable);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane
