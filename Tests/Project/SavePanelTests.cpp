// The Save panel's recognition and the dismissal sentence: the classifier accepts only the exact
// structure, the shape reports what it found, and the sentence reports the count left open.

#include "Project/ProjectFixture.hpp"

namespace corvane::projecttest {
namespace {

// Checks the wording as a function of the three inputs alone, with no simulator or window
// involved.
TEST(SavePanel, TheDismissalSentenceReportsTheCountsItWasGiven) {
    struct Case {
        int before, after;
        bool delivered;
        std::string sentence;
    };
    // The pair before and after picks the sentence: 0 and 2 says that panels appeared, 2 and 0
    // that they were cleared, 2 and 1 gives "1 of 2". With Escape undelivered, the sentence speaks
    // of panels left as they were and does not claim an attempt that failed.
    const std::vector<Case> cases{
        {0, 0, true, "No panel-shaped window was open before Escape, and none after."},
        {0, 2, true, "No panel-shaped window was open before Escape, but 2 are open after it."},
        {2, 0, true, "Escape cleared the 2 panel-shaped window(s) that were open."},
        {2, 1, true, "Escape was delivered but 1 of 2 panel-shaped window(s) are still open."},
        {1, 1, false, "Escape could not be delivered (System Events refused), so 1 panel-shaped window(s) were left as "
                      "they were."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilityChannel::escapeDismissalSentence(c.before, c.after, c.delivered), c.sentence)
            << c.before << " " << c.after;
}

TEST(SavePanel, OnlyTheExactStructureIsThePanel) {
    struct Case {
        std::string name;
        std::function<void(ProjectSim&)> change;
        bool accepted;
        // JSON rather than bool because the shape reports three outcomes: true, false, or the
        // string "unread" when the Save button cannot be read.
        json saveEnabled;
    };
    // In the rejected rows one part is off while the rest stays as shown. With Save missing or
    // disabled the reported value changes too; with the Folder choice missing it stays true, so
    // the rejection there comes from the structure alone.
    const std::vector<Case> cases{
        {"as Logic Pro shows it", [](ProjectSim&) {}, true, true},
        {"Save disabled (no name)",
         [](ProjectSim& s) {
             // A failed ASSERT inside this lambda leaves only the lambda. The test then goes on
             // with the unchanged panel, and the checks below fail as well.
             ASSERT_TRUE(s.host->accessibility());
             auto name = s.app().element("savepanel/name");
             ASSERT_TRUE(name);
             // An empty name makes the simulated Save button read disabled.
             s.logic->ax.setAttributeValue(*name, "AXValue", AXValue(std::string()));
         },
         false, false},
        {"Save unreadable", [](ProjectSim& s) { s.app().vanish("savepanel/save"); }, false, "unread"},
        {"no Folder choice", [](ProjectSim& s) { s.app().vanish("savepanel/options/folder"); }, false, true},
        {"Go to Folder open: its field is the one focused", [](ProjectSim& s) {
             s.app().mutate([](simlogic::Model& m) { m.projectPanels.goToFolderOpen = true; });
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim;
        // Opens the panel by editing the model, so no save flow runs. The name must not be empty
        // here, or Save would be disabled in the other rows too.
        sim.app().mutate([](simlogic::Model& m) {
            m.projectPanels.savePanelOpen = true;
            m.projectPanels.saveName = "Demo";
            m.projectPanels.saveDirectory = "/tmp";
        });
        c.change(sim);
        auto panel = sim.app().element("savepanel");
        ASSERT_TRUE(panel);
        EXPECT_EQ(AccessibilityChannel::isSaveAsPanel(*panel, sim.logic->ax), c.accepted);
        // The search through the application must agree with the direct check on the element, so a
        // panel that is rejected is not found either.
        EXPECT_EQ(AccessibilityChannel::findSaveAsPanel(*sim.logic).has_value(), c.accepted);
        const auto shape = AccessibilityChannel::describePanelCandidate(*panel, sim.logic->ax);
        EXPECT_EQ(shape["save_enabled"], c.saveEnabled);
        EXPECT_EQ(shape["role"], "AXSheet");
        EXPECT_EQ(shape["title"], "Save");
        // Panel-shaped by role and title alone, whatever its controls.
        EXPECT_EQ(AccessibilityChannel::countSavePanels(*sim.logic), 1);
    }
}

} // namespace
} // namespace corvane::projecttest
