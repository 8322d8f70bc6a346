// project.new through the router over the simulated Logic Pro: refused while a document is open,
// the chooser or the direct route observed up to the created window with one Create press on the
// New Track sheet, German menus alike, and honest answers when Logic Pro ignores what was pressed.

#include "Project/ProjectFixture.hpp"

namespace corvane::projecttest {
namespace {

// Picks the log entries that end in a colon, a space and the Create label. The label is taken in
// the current interface language, so the German case is counted by the same code, and the
// separator keeps a longer label that merely ends in the same word from matching.
std::vector<std::string> createPresses(ProjectSim& sim) {
    std::vector<std::string> out;
    for (const auto& press : sim.app().dialogButtonLog())
        if (press.ends_with(": " + sim.app().interfaceLabel("Create"))) out.push_back(press);
    return out;
}

TEST(NewProject, RefusedWhileADocumentIsOpenAndNothingIsPressed) {
    // The demo scene starts with its project open, so the refusal needs no further set-up. The
    // other tests call closeProject() first to get past it.
    ProjectSim sim;
    // Taken before the call and compared afterwards, so the test does not depend on whether the
    // set-up itself performed actions.
    const auto before = sim.presses();
    auto body = sim.route("project.new");
    EXPECT_FALSE(sim.last.isSuccess());
    EXPECT_EQ(body["state"], "C");
    EXPECT_EQ(body["error"], "unsupported_state");
    EXPECT_EQ(body["failure_stage"], "precondition_open_document");
    EXPECT_EQ(body["observed_window_count"], 1);
    EXPECT_EQ(body["observed_all_window_count"], 1);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_NE(body["hint"].get<std::string>().find("; 1 window(s) are open. "), std::string::npos);
    EXPECT_EQ(sim.presses(), before);
    EXPECT_EQ(sim.model().project.name, "Demo");
    EXPECT_FALSE(sim.model().projectPanels.chooserOpen);
}

TEST(NewProject, ObservesTheCreatedProjectWithOneCreatePress) {
    // The language and panels are inputs; the remaining fields are expected values. fileTitle
    // checks the set-up, the others check the answer.
    struct Case {
        std::string name;
        json panels;
        std::string language;
        std::string selection;
        std::string title;
        std::string fileTitle;
    };
    // The direct row has no chooser step, and its answer says "direct" where the chooser rows name
    // the template that was picked. The German row expects the same answer as the English one, so
    // only the menu title differs.
    const std::vector<Case> cases{
        {"chooser", json::object(), "en", "Empty Project", "Untitled 1 - Tracks", "File"},
        {"direct", {{"newProject", "direct"}}, "en", "direct", "Untitled 1 - Tracks", "File"},
        {"German chooser", json::object(), "de", "Empty Project", "Untitled 1 - Tracks", "Ablage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim(json{{"projectPanels", c.panels}});
        sim.app().setLanguage(c.language);
        sim.closeProject();
        auto file = sim.app().element("menubar/File");
        ASSERT_TRUE(file);
        // The element is addressed by a path that stays English in each language, while its
        // AXTitle is the translated one. For "de" this must read "Ablage", which proves the
        // language took effect before the flow starts.
        EXPECT_EQ(AXHelpers::readStringAttribute(*file, "AXTitle", sim.logic->ax), c.fileTitle);
        auto body = sim.route("project.new");
        ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
        // A success that still stays at B: the window of the new project was seen, but nothing was
        // read back from the project, as the reason below says.
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["verified"], false);
        EXPECT_EQ(body["reason"], "readback_unavailable");
        EXPECT_EQ(body["phase"], "created_project_window_observed");
        EXPECT_EQ(body["selection"], c.selection);
        EXPECT_EQ(body["window_title"], c.title);
        EXPECT_EQ(body["mandatory_track_created"], true);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["safe_to_retry"], false);
        EXPECT_EQ(body["modal_reconciliation_witness"]["blocker_set_clear"], true);
        // Counted from the simulator's log rather than the answer. A second press would show up
        // here even if the answer looked right.
        EXPECT_EQ(createPresses(sim).size(), 1u);
        // One snapshot serves the checks below, so they describe the same moment.
        auto model = sim.model();
        EXPECT_TRUE(model.project.open);
        EXPECT_EQ(model.tracks.size(), 1u);
        EXPECT_FALSE(model.projectPanels.chooserOpen);
    }
}

TEST(NewProject, AChooserAlreadyShownIsAnsweredWithoutTheDocumentCheck) {
    // Only projectPanels is replaced in the scene, so the demo project stays open. The refusal
    // test starts from the same project without a chooser and gets unsupported_state, which shows
    // that the chooser is looked for first.
    ProjectSim sim(json{{"projectPanels", {{"chooserOpen", true}}}});
    // A document stays open underneath: the chooser on screen is answered at once all the same.
    auto body = sim.route("project.new");
    ASSERT_TRUE(sim.last.isSuccess()) << sim.last.text;
    EXPECT_EQ(body["selection"], "Empty Project");
    EXPECT_EQ(body["phase"], "created_project_window_observed");
}

TEST(NewProject, AnInterfaceLanguageWithoutKnownLabelsIsRefusedWithThem) {
    // A language none of the label sets knows: the File menu shows a title no form matches.
    auto translator = [](std::string_view english, std::string_view language) -> std::optional<std::string> {
        if (language == "eo" && english == "File") return std::string("Dosiero");
        return std::nullopt;
    };
    ProjectSim sim(json::object(), translator);
    sim.app().setLanguage("eo");
    // Needed so that the open-document refusal does not answer first and hide the failed menu
    // lookup.
    sim.closeProject();
    const auto before = sim.presses();
    auto body = sim.route("project.new");
    EXPECT_EQ(body["error"], "element_not_found");
    EXPECT_EQ(body["failure_stage"], "file_menu_resolution");
    EXPECT_EQ(body["write_attempted"], false);
    // The list is compared with the label set itself and then by size, so adding or dropping a
    // label fails the count below and calls for an update of the sentence, which spells out the
    // same nine names.
    EXPECT_EQ(body["known_labels"], json(AXLocalePolicy::fileMenuTitle().allLabels()));
    EXPECT_EQ(body["known_labels"].size(), 9u);
    EXPECT_EQ(body["hint"], "The File menu could not be resolved in this Logic's language. Measured names: File, "
                            "\uD30C\uC77C, \u30D5\u30A1\u30A4\u30EB, Ablage, Archivo, Fichier, Arquivo, \u6587\u4EF6, "
                            "\u6A94\u6848.");
    EXPECT_EQ(sim.presses(), before);
}

// What Logic Pro ignores is never taken for done: each answer names what was, or was not, observed.
TEST(NewProject, IgnoredPressesAreNeverReportedAsDone) {
    {
        SCOPED_TRACE("Create ignored");
        ProjectSim sim(json{{"projectPanels", {{"faults", {{"createIgnored", true}}}}}});
        sim.closeProject();
        auto body = sim.route("project.new");
        EXPECT_FALSE(sim.last.isSuccess());
        // Neither success nor state C: the press was made, but its effect could not be confirmed,
        // so the answer must not claim that nothing happened.
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["phase"], "mandatory_track_create_unconfirmed");
        EXPECT_EQ(body["new_track_sheet_cleanup"]["result"], "not_observed_closed") << body.dump();
        EXPECT_EQ(body["modal_reconciliation_witness"]["blocker_set_clear"], false);
        // Create was pressed once (Logic Pro ignored it); the sheet's Cancel stays disabled.
        auto sheet = sim.model().ui.newTrackSheetId;
        // The sheet id is optional. Stopping here avoids reading an empty optional on the next
        // step.
        ASSERT_TRUE(sheet);
        // Buttons are addressed by a zero-based index. Index 1 is the second button, which is
        // Create.
        auto create = sim.app().element("dialog/" + std::to_string(*sheet) + "/button/1");
        ASSERT_TRUE(create);
        // Counts AXPress on this one element. The fixture's presses() would also include the menu
        // pick that led here.
        EXPECT_EQ(sim.host->tree()->callCount(platform::AXCall::performAction, *create, "AXPress"), 1u);
        EXPECT_TRUE(sim.model().tracks.empty());
    }
    {
        SCOPED_TRACE("File > New ignored");
        ProjectSim sim;
        sim.closeProject();
        // The menu item is driven by AXPick, not AXPress, so the fault has to name that action to
        // have an effect.
        sim.app().ignoreAction("menubar/File/menu/New", "AXPick");
        auto body = sim.route("project.new");
        EXPECT_FALSE(sim.last.isSuccess());
        // This failure is plain text rather than a structured answer. route() returns it as a JSON
        // string, hence the comparison with the whole body.
        EXPECT_EQ(body, "Exact File > New exposed neither the Creator Studio chooser nor a created project window");
    }
    {
        SCOPED_TRACE("Choose ignored");
        ProjectSim sim;
        sim.closeProject();
        sim.app().ignoreAction("projectchooser/choose", "AXPress");
        auto body = sim.route("project.new");
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["phase"], "created_project_window_pending") << body.dump();
        EXPECT_EQ(body["mandatory_track_created"], false);
        // The budget is 20000 ms, or 20 seconds, of the fixture's virtual time, which moves when
        // the flow pauses.
        EXPECT_EQ(body["observation_budget_ms"], 20000);
        EXPECT_EQ(body["selection"], "Empty Project");
        // The chooser is the only window seen during the observation. Its title shows that the
        // flow got stuck at Choose and not at the New Track sheet.
        EXPECT_EQ(body["observed_window_titles"], json::array({"Choose a Project"}));
    }
}

} // namespace
} // namespace corvane::projecttest

namespace corvane::projecttest {
namespace {

// What shows up while the new project is observed decides the phase.
TEST(NewProject, TheObservationNamesWhatBlockedIt) {
    struct Case {
        std::string name;
        // Runs once, after the project is closed and before the operation starts.
        std::function<void(simlogic::Model&)> before;
        // Runs at every pause of the flow once the project exists.
        std::function<void(simlogic::Model&)> during;
        std::string phase;
        bool success;
    };
    // The two rows block the observation in different ways: a foreign sheet appears while it is
    // running, or the track takes longer to be made than the observation lasts.
    const std::vector<Case> cases{
        {"a delete confirmation ends it at once", [](simlogic::Model&) {},
         [](simlogic::Model& m) {
             // This runs at each pause, so without the guard every pause would put another sheet
             // on top of the last one.
             if (!m.dialogs.empty()) return;
             simlogic::Dialog d;
             d.title = "Delete Tracks";
             d.buttons = {"Cancel", "Delete"};
             d.sheet = true;
             m.dialogs.push_back(d);
         },
         "unexpected_blocking_sheet", false},
        {"the sheet goes but no track row shows in time",
         [](simlogic::Model& m) { m.ui.newTrackCreateDelay = 1000; }, [](simlogic::Model&) {},
         "mandatory_track_count_unconfirmed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectSim sim(json{{"projectPanels", {{"newProject", "direct"}}}});
        sim.closeProject();
        sim.app().mutate(c.before);
        // Captured by the new pause function below, which needs the application to look at its
        // state and change it.
        auto app = sim.host->logic();
        // Keeps the original pause, which advances the clock. The replacement must still call it,
        // or virtual time would stand still and the time limits would not run out.
        auto advance = sim.services->pause;
        // Takes effect although the channel is already built, because the channel was given this
        // same services object.
        sim.services->pause = [advance, app, during = c.during](std::uint64_t ns) {
            advance(ns);
            // Waits for the project to exist. A sheet put up earlier would get in the way of
            // creating it and test a different failure.
            if (app->snapshot().project.open) app->mutate(during);
        };
        auto body = sim.route("project.new");
        EXPECT_EQ(sim.last.isSuccess(), c.success) << sim.last.text;
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["phase"], c.phase) << body.dump();
        EXPECT_EQ(body["selection"], "direct");
        // Only the row with the foreign sheet has one to name.
        if (c.phase == "unexpected_blocking_sheet") {
            EXPECT_EQ(body["sheet_kind"], "deleteConfirm");
        }
    }
}

} // namespace
} // namespace corvane::projecttest
