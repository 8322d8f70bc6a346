// The held-target proofs of a rename: the project document the window shows, the header and its index,
// the name field, the selection, and the window and keyboard custody of a rename bound to a track.

#include "TrackRename/RenameFixture.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::renametest {
namespace {

using Shape = simlogic::TrackRenameState::NameShape;
using Doc = simlogic::TrackRenameState::DocumentURL;

TEST(HeldDocumentPath, OnlyAFileURLOnThisHostNamesTheProject) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"file:///home/user/Music/Demo.logicx/", "/home/user/Music/Demo.logicx"},
        {"file://localhost/home/user/Music/Demo.logicx/", "/home/user/Music/Demo.logicx"},
        {"FILE:///home/user/Music/Demo.logicx", "/home/user/Music/Demo.logicx"},
        {"file:///home/user/./Music/../Music/My%20Song.logicx/", "/home/user/Music/My Song.logicx"},
        {"file://LOCALHOST/home/user/Music/Demo.logicx/", std::nullopt},
        {"file://otherhost/home/user/Music/Demo.logicx/", std::nullopt},
        {"https://localhost/home/user/Music/Demo.logicx/", std::nullopt},
        {"/home/user/Music/Demo.logicx", std::nullopt},
        {"file:///home/user/Music/Bad%2.logicx", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, path] : cases) EXPECT_EQ(heldDocumentPath(text), path) << text;
    // This one takes a path, not a URL, and applies the same tidying, which lets a held path and a
    // document path be compared as strings.
    EXPECT_EQ(standardisedFilePath("/home/user/Music/./Demo.logicx/"), "/home/user/Music/Demo.logicx");
}

// Each case holds the first track, changes one fact and proves the target again. Some changes
// happen in the simulated application and others in the held target itself, since either side can
// drift from the other. The first four cases show differences that must not break the proof, such
// as a dot component in the expected path.
TEST(HeldTarget, ProofFailsWhenAnyHeldFactChanged) {
    struct Case {
        std::string name;
        simlogic::Model model;
        // Gets both the simulator and the target, and may be empty for a case whose scene alone
        // sets the outcome.
        std::function<void(RenameSim&, HeldRenameTarget&)> change;
        bool holds;
    };
    auto docForm = [](Doc d) {
        simlogic::TrackRenameState r;
        r.documentURL = d;
        return scene(r);
    };
    auto chooser = [] {
        simlogic::TrackRenameState r;
        r.projectChooser = true;
        return scene(r);
    };
    const std::vector<Case> cases{
        {"unchanged", scene(), {}, true},
        {"document host localhost", docForm(Doc::localhost), {}, true},
        {"project path written with a dot component", scene(),
         [](RenameSim&, HeldRenameTarget& t) { t.expectedProjectPath = (std::filesystem::path(kProject).parent_path() / "." / "Demo.logicx").string();
         },
         true},
        {"project chooser in front of the held window", chooser(), {}, true},
        {"document on another host", docForm(Doc::otherHost), {}, false},
        {"document of another scheme", docForm(Doc::otherScheme), {}, false},
        {"another project expected", scene(),
         [](RenameSim&, HeldRenameTarget& t) { t.expectedProjectPath = "/home/user/Music/Other.logicx"; }, false},
        {"the project was saved under another path", scene(),
         [](RenameSim& s, HeldRenameTarget&) {
             // Only the application's side changes here: the target still expects the demo
             // project's path, which the window no longer shows.
             s.app().mutate([](simlogic::Model& m) { m.project.path = "/home/user/Music/Renamed.logicx"; });
         },
         false},
        {"a second window with the same title listed first", scene(),
         [](RenameSim& s, HeldRenameTarget&) {
             s.app().mutate([](simlogic::Model& m) { m.trackRename.sameTitleWindow = true; });
         },
         false},
        {"the header was replaced", scene(), [](RenameSim& s, HeldRenameTarget&) { s.app().replace(s.key(0, "")); },
         false},
        {"a track was added above", scene(),
         [](RenameSim& s, HeldRenameTarget&) {
             s.app().mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "New";
                 t.id = m.nextId++;
                 // Inserting at the front moves the held header from row 0 to row 1 while the
                 // target still says index 0, so header and index no longer agree.
                 m.tracks.insert(m.tracks.begin(), t);
             });
         },
         false},
        {"an index beyond the rows", scene(), [](RenameSim&, HeldRenameTarget& t) { t.index = 40; }, false},
        {"a negative index", scene(), [](RenameSim&, HeldRenameTarget& t) { t.index = -1; }, false},
        {"a held name field that is no longer the header's", scene(),
         [](RenameSim& s, HeldRenameTarget& t) { *t.heldNameField = s.rows().at(1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s(c.model);
        auto target = s.held(0, false);
        *target.heldNameField = AccessibilityChannel::trackNameFieldOfHeader(target.header, *s.logic, false);
        // Calling an empty std::function would throw, hence the test first.
        if (c.change) c.change(s, target);
        auto proof = AccessibilityChannel::proveHeldTarget(target, *s.logic);
        EXPECT_EQ(proof.has_value(), c.holds);
        // Reading the name must refuse in the same cases as the proof, or a caller could take a
        // name from a target that no longer holds.
        EXPECT_EQ(AccessibilityChannel::readHeldTargetName(target, *s.logic).has_value(), c.holds);
        if (proof) {
            EXPECT_EQ(proof->index, target.index);
        }
    }
}

// The target passes first, so each later refusal comes from the scope opened around it and not
// from the target.
TEST(HeldTarget, TheTaskBoundIndexAndTheRightToWriteAreProvenToo) {
    RenameSim s;
    auto target = s.held(1, true);
    ASSERT_TRUE(AccessibilityChannel::proveHeldTarget(target, *s.logic));
    {
        // The task says index 3 and the target says 1. No binding is given, so the index alone
        // causes the refusal.
        AXTrackBinding::TaskLocalScope bound(std::nullopt, 3, false);
        EXPECT_FALSE(AccessibilityChannel::proveHeldTarget(target, *s.logic)) << "task bound to another index";
    }
    {
        corvane::testsupport::GateHoldingRequest request;
        // Declared after the request and so destroyed before it: the cancellation ends while the
        // request still exists.
        SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
        EXPECT_FALSE(AccessibilityChannel::proveHeldTarget(target, *s.logic)) << "a cancelled request";
        EXPECT_FALSE(AccessibilityChannel::readHeldTargetName(target, *s.logic));
    }
    // With both scopes closed the same target reads again, so neither refusal left a lasting mark
    // on it.
    EXPECT_EQ(AccessibilityChannel::readHeldTargetName(target, *s.logic), "Keys");
}

// The last argument of the field lookup asks for a field that can be edited. The zero-value field
// shows the difference: it is found without that demand and not found with it. Static text yields
// no field either way, yet the name is still read, so a missing field must not be taken for a
// missing name.
TEST(HeldTarget, NameFieldShapes) {
    struct Case {
        Shape shape;
        bool plain;
        bool editable;
    };
    for (const auto& c : std::vector<Case>{{Shape::textField, true, true},
                                           {Shape::staticText, false, false},
                                           {Shape::zeroValueField, true, false}}) {
        RenameSim s(scene(shape(c.shape)));
        auto header = s.rows().at(0);
        SCOPED_TRACE(static_cast<int>(c.shape));
        EXPECT_EQ(AccessibilityChannel::trackNameFieldOfHeader(header, *s.logic, false).has_value(), c.plain);
        EXPECT_EQ(AccessibilityChannel::trackNameFieldOfHeader(header, *s.logic, true).has_value(), c.editable);
        EXPECT_EQ(AccessibilityChannel::readHeldTargetName(s.held(0, false), *s.logic), "Bass")
            << "the name reads in every shape";
    }
}

// Track 0 is the target and "Keys" is the name of track 1. The uniqueness of the new name matters
// only for an unbound target; a bound one passes with the same duplicate. Exclusive selection is
// demanded of both.
TEST(HeldTarget, WithSelectionTheTargetIsTheOnlySelectedTrackAndUnboundItsNewNameIsUnique) {
    struct Case {
        std::string name;
        std::vector<std::size_t> selected;
        bool bound;
        std::string desired;
        bool holds;
    };
    const std::vector<Case> cases{
        {"only the target selected", {0}, false, "Lead", true},
        {"another track selected too", {0, 1}, true, "Lead", false},
        {"the target not selected", {1}, true, "Lead", false},
        {"unbound, another track already bears the new name", {0}, false, "Keys", false},
        {"bound, another track already bears the new name", {0}, true, "Keys", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s;
        s.selectOnly(c.selected);
        auto target = s.held(0, c.bound);
        // Without the selection demand the check passes in all five cases, so neither a second
        // selected track nor a duplicate name counts against the target there.
        EXPECT_TRUE(AccessibilityChannel::checkHeldRenameTarget(false, target, c.desired, *s.logic));
        EXPECT_EQ(AccessibilityChannel::checkHeldRenameTarget(true, target, c.desired, *s.logic), c.holds);
    }
}

// A selected value is not judged by being non-zero. Booleans are accepted, but 2 and 0.5 do not
// select the target, and 2, -1, text or no value on another row spoil the result, since that row
// can then not be shown to be unselected.
TEST(HeldTarget, OnlyAnAXSelectedOfExactlyOneMakesTheTargetTheOnlySelectedTrack) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::size_t, platform::AXValue>> reads; // AXSelected as the rows answer it
        bool holds;
    };
    const std::vector<Case> cases{
        {"as selected", {}, true},
        {"booleans", {{0, platform::AXValue(true)}, {1, platform::AXValue(false)}}, true},
        {"the target reads 2", {{0, platform::AXValue(2)}}, false},
        {"the target reads 0.5", {{0, platform::AXValue(0.5)}}, false},
        {"another row reads 2", {{2, platform::AXValue(2)}}, false},
        {"another row reads -1", {{3, platform::AXValue(-1)}}, false},
        {"another row reads no value", {{1, platform::AXValue()}}, false},
        {"another row reads text", {{1, platform::AXValue(std::string("0"))}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s;
        s.selectOnly({0});
        auto target = s.held(0, true);
        auto rows = s.rows();
        // The values are overridden after the target was held, so the holding itself still saw
        // ordinary rows.
        for (const auto& [row, value] : c.reads) s.host->tree()->setAttribute(rows.at(row), "AXSelected", value);
        // The same answer is expected from three levels: over rows passed in, over rows looked up
        // afresh, and within the full target check.
        EXPECT_EQ(AccessibilityChannel::isOnlySelectedHeader(rows, *s.logic, 0), c.holds);
        EXPECT_EQ(AccessibilityChannel::isExclusivelySelectedTrack(0, *s.logic), c.holds);
        EXPECT_EQ(AccessibilityChannel::checkHeldRenameTarget(true, target, "Lead", *s.logic), c.holds);
    }
}

TEST(HeldTarget, SelectionContinueCheckRetiresAChangedShapeForGood) {
    RenameSim s;
    // Bound, because the shape whose retirement is checked below belongs to the binding.
    auto target = s.held(3, true); // the Strings stack header
    ASSERT_TRUE(AccessibilityChannel::heldSelectionContinueCheck(target, "Strings", *s.logic));
    EXPECT_FALSE(AccessibilityChannel::heldSelectionContinueCheck(target, "Other", *s.logic)) << "name differs";
    s.app().vanish(s.key(3, "disclosure"));
    // Has to run while the disclosure is gone: this check is where the changed shape is noticed.
    // Restoring the disclosure afterwards brings the header back but not the binding.
    EXPECT_FALSE(AccessibilityChannel::heldSelectionContinueCheck(target, "Strings", *s.logic));
    s.app().restore(s.key(3, "disclosure"));
    EXPECT_TRUE(target.binding->shape->retired());
    EXPECT_FALSE(AccessibilityChannel::heldSelectionContinueCheck(target, "Strings", *s.logic)) << "retired is sticky";
}

// Custody is checked in turn with a wrong process, a wrong window and another application in
// front, each against arguments that otherwise pass.
TEST(PhysicalRenameCustody, LogicInFrontOwningTheKeyboardWithTheHeldWindowFocused) {
    LogLines log;
    RenameSim s;
    const auto app = s.app().applicationElement();
    const auto pid = s.app().pid();
    const std::string line = "Physical exact rename refused window or keyboard custody before editor acquisition";
    // The missing application, process and ownership test do no harm here, because the first
    // argument says the rename is unbound.
    EXPECT_TRUE(AccessibilityChannel::checkPhysicalRenameCustody(false, std::nullopt, std::nullopt, *s.logic, {},
                                                                 s.window()))
        << "an unbound rename has no physical custody to prove";
    EXPECT_TRUE(AccessibilityChannel::checkPhysicalRenameCustody(true, app, pid, *s.logic, s.ownership(), s.window()));
    EXPECT_FALSE(AccessibilityChannel::checkPhysicalRenameCustody(true, app, pid + 1, *s.logic, s.ownership(),
                                                                  s.window()));
    // One line after three checks: the two that passed wrote nothing.
    EXPECT_EQ(log.count(line), 1u);
    // A track header stands in for the held window, so the window that really has the focus cannot
    // match it.
    EXPECT_FALSE(AccessibilityChannel::checkPhysicalRenameCustody(true, app, pid, *s.logic, s.ownership(),
                                                                  s.rows().at(0)))
        << "another focused window";
    // The ownership function looks at the desktop when it is called, so the same arguments that
    // passed above now fail.
    s.frontmostFinder();
    EXPECT_FALSE(AccessibilityChannel::checkPhysicalRenameCustody(true, app, pid, *s.logic, s.ownership(), s.window()));
    EXPECT_EQ(log.count(line), 3u);
}

// The two cells are the name read before the rename and whether a write was attempted. The second
// decides the state: without an attempt the result is a failure carrying "error", with one it is a
// success carrying "reason", because the outcome is then unknown and not known to be unchanged.
TEST(RenameRefusal, StateBOnceAWriteWasAttemptedElseStateC) {
    LogLines log;
    auto c = AccessibilityChannel::exactRenameRefusal("held target lost", RenameCells{std::nullopt, false});
    auto cBody = json::parse(c.text);
    EXPECT_FALSE(c.isSuccess());
    EXPECT_EQ(cBody["state"], "C");
    EXPECT_EQ(cBody["error"], "stale_target_reference");
    EXPECT_EQ(cBody["hint"], "held target lost");
    // A name that was not read is reported as null, which keeps it apart from an empty name.
    EXPECT_TRUE(cBody["before"].is_null());
    EXPECT_EQ(cBody["write_attempted"], false);
    auto b = AccessibilityChannel::exactRenameRefusal("held target lost", RenameCells{"Bass", true});
    auto bBody = json::parse(b.text);
    EXPECT_TRUE(b.isSuccess());
    EXPECT_EQ(bBody["state"], "B");
    EXPECT_EQ(bBody["reason"], "readback_unavailable");
    EXPECT_EQ(bBody["before"], "Bass");
    EXPECT_EQ(bBody["write_attempted"], true);
    EXPECT_EQ(bBody["hint"], "held target lost");
    // Both refusals log the same line, whatever their state.
    EXPECT_EQ(log.count("Exact rename refused: held target lost"), 2u);
}

} // namespace
} // namespace corvane::renametest
