// "track.rename" through the router: by index (no-op, the header's field, Track > Rename Track typed)
// and held (exact and ordinary), each proven by the name the simulated Logic Pro then shows, and every
// refusal with its state and whether anything reached Logic Pro.

#include "TrackRename/RenameFixture.hpp"

#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"

namespace corvane::renametest {
namespace {

using Shape = simlogic::TrackRenameState::NameShape;

// Static text leaves the header without a name field, which forces a rename by index onto the
// Track menu. The adjustment then sets how the editor opened there behaves.
simlogic::TrackRenameState typed(std::function<void(simlogic::TrackRenameState&)> adjust = {}) {
    auto r = shape(Shape::staticText);
    if (adjust) adjust(r);
    return r;
}

// The three routes to a name, told apart by "via". An index written "+1" is read as 1, and a track
// that already bears the name is reported as done without a press. The header's field is written
// without keys; only the menu route types. The typed name contains a character of four UTF-8
// bytes, so typing must not split it.
TEST(RenameByIndex, NoOpHeaderFieldAndTrackMenuEachProvenByTheShownName) {
    struct Case {
        std::string name;
        simlogic::TrackRenameState options;
        ChannelParams params;
        std::string via;
        std::vector<std::string> names;
        bool keysPosted;
    };
    const std::vector<Case> cases{
        {"already named so, index written +1", {}, {{"index", "+1"}, {"name", "Keys"}}, "no-op",
         {"Bass", "Keys", "Drums", "Strings"}, false},
        {"the header's own field", {}, {{"index", "1"}, {"name", "Lead"}}, "ax_set_value",
         {"Bass", "Lead", "Drums", "Strings"}, false},
        {"Track > Rename Track, typed", typed(), {{"index", "1"}, {"name", "Lead \xF0\x9F\x8E\xB8"}}, "track_menu",
         {"Bass", "Lead \xF0\x9F\x8E\xB8", "Drums", "Strings"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s(scene(c.options));
        auto body = s.route("track.rename", c.params);
        EXPECT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(body["state"], "A");
        EXPECT_EQ(body["via"], c.via);
        // All cases address track 1, so the second expected name is also the observed one.
        EXPECT_EQ(body["observed"], c.names[1]);
        EXPECT_EQ(body["track"], 1);
        // The whole list is compared, which also catches a rename that landed on a neighbour.
        EXPECT_EQ(s.names(), c.names);
        EXPECT_EQ(!s.keyDowns().empty(), c.keysPosted);
        EXPECT_FALSE(s.received("key 53 ")) << "no Escape";
        if (c.via == "no-op") {
            EXPECT_EQ(s.presses(), 0u);
        }
    }
}

TEST(RenameByIndex, BadParametersAreRefusedBeforeAnythingIsPressed) {
    // Text that is not a whole number, a missing or empty name and control characters are faults
    // of the parameters. 9 and -1 are proper integers and fail later, with another error, because
    // no such row exists. The name literals are split after the escape because a hex escape takes
    // in all hex digits that follow: "\x07ad" would be read as one character.
    const std::vector<std::pair<ChannelParams, std::string>> cases{
        {{{"index", "2.0"}, {"name", "Lead"}}, "invalid_params"},
        {{{"index", ""}, {"name", "Lead"}}, "invalid_params"},
        {{{"index", "two"}, {"name", "Lead"}}, "invalid_params"},
        {{{"index", "1"}}, "invalid_params"},
        {{{"index", "1"}, {"name", ""}}, "invalid_params"},
        {{{"index", "1"}, {"name", "Le\x07" "ad"}}, "invalid_params"},
        {{{"index", "1"}, {"name", "Le\xC2\x85" "ad"}}, "invalid_params"},
        {{{"index", "9"}, {"name", "Lead"}}, "element_not_found"},
        {{{"index", "-1"}, {"name", "Lead"}}, "element_not_found"},
    };
    for (const auto& [params, error] : cases) {
        RenameSim s;
        auto body = s.route("track.rename", params);
        EXPECT_FALSE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["error"], error);
        EXPECT_EQ(s.presses(), 0u);
        EXPECT_EQ(s.track(1).name, "Keys");
    }
    RenameSim s;
    // With the name missing, the answer carries the general hint and does not echo the index,
    // although that index was good.
    auto body = s.route("track.rename", {{"index", "1"}});
    EXPECT_EQ(body["hint"], "track.rename requires 'index' (Int) and 'name' (String)");
    EXPECT_FALSE(body.contains("track")) << "no extra fields before index and name are accepted";
}

// The limit counts characters as a reader sees them, not bytes or code points. Each of the 300
// here is a letter plus a combining mark, 3 bytes together, so 900 bytes are cut to 255 x 3 = 765.
// A cut by bytes could leave a letter without its mark.
TEST(RenameByIndex, ALongNameIsCutAt255CharactersNeverInsideOne) {
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "e\xCC\x81";
    const std::string cut = TrackDispatcher::graphemePrefix(accented, 255);
    EXPECT_EQ(TrackDispatcher::graphemeCount(cut), 255u);
    EXPECT_EQ(cut.size(), 255u * 3) << "each cluster kept whole";
    EXPECT_EQ(TrackDispatcher::graphemePrefix("Short", 255), "Short");
    RenameSim s;
    auto body = s.route("track.rename", {{"index", "2"}, {"name", accented}});
    // The answer reports the shortened name as the requested one, so it can be compared with what
    // the track shows.
    EXPECT_EQ(body["requested"], cut);
    EXPECT_EQ(body["state"], "A") << s.last.text;
    EXPECT_EQ(s.track(2).name, cut);
}

// The same refusal in two states. What separates them is whether anything was tried before the
// selection was found not to be exclusive.
TEST(RenameByIndex, SelectionNotExclusiveRenamesNothing) {
    {
        // Nothing can be read: refused at once, nothing pressed.
        RenameSim s;
        s.selectOnly({0, 1});
        // No element is named, so the selected attribute fails on the rows alike.
        s.host->tree()->forceStatus({platform::AXCall::copyAttributeValue, {}, "AXSelected", platform::AXError::cannotComplete, {}});
        auto body = s.route("track.rename", {{"index", "1"}, {"name", "Lead"}});
        EXPECT_EQ(body["state"], "C") << s.last.text;
        EXPECT_EQ(body["error"], "selection_not_exclusive");
        EXPECT_EQ(body["write_attempted"], false);
        // Lists the rows that might be selected besides the target, which is why 1 is absent.
        EXPECT_EQ(body["selection_unreadable"], json::array({0, 2, 3}));
        EXPECT_EQ(s.presses(), 0u);
        s.host->tree()->clearForcedStatuses();
        EXPECT_EQ(s.names(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}));
    }
    {
        // Logic ignores every selection rung: the ladder was tried, so the refusal is unconfirmed, not clean.
        RenameSim s;
        s.selectOnly({0, 1});
        // These are the three ways of selecting a row: through the list's selected children,
        // through the row's own attribute and by pressing it. Leaving one of them working would
        // let the selection succeed.
        s.app().ignoreAction("rail", "set:AXSelectedChildren");
        s.app().ignoreAction(s.key(1, ""), "set:AXSelected");
        s.app().ignoreAction(s.key(1, ""), "AXPress");
        auto body = s.route("track.rename", {{"index", "1"}, {"name", "Lead"}});
        EXPECT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["refused"], "selection_not_exclusive");
        // An ignored attempt still counts as an attempt: the selection was acted on even though it
        // did not change.
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["also_selected"], json::array({0}));
        EXPECT_EQ(s.names(), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}));
        EXPECT_TRUE(s.keyDowns().empty());
    }
}

// The same call fails while the selected attribute cannot be read and succeeds once it can, so an
// error is not read as "not selected". Row 7 does not exist in the scene of four and fails too.
TEST(RenameByIndex, AnUnreadableSelectionIsNeverTakenAsConfirmed) {
    RenameSim s;
    s.host->tree()->forceStatus({platform::AXCall::copyAttributeValue, {}, "AXSelected", platform::AXError::cannotComplete, {}});
    // Waits run on the simulator's clock and cost no real time.
    auto sleep = [&s](std::uint32_t us) { s.time->sleep(us); };
    EXPECT_FALSE(AccessibilityChannel::selectTrackAndConfirm(1, *s.logic, sleep));
    s.host->tree()->clearForcedStatuses();
    EXPECT_TRUE(AccessibilityChannel::selectTrackAndConfirm(1, *s.logic, sleep));
    EXPECT_FALSE(AccessibilityChannel::selectTrackAndConfirm(7, *s.logic, sleep));
}

// After the typing there are two ways to fail. If it ran to its end and the name read back
// differs, the reason is a mismatch and Escape is posted. If the focus was missing or left midway,
// the typing stops and neither Return nor Escape follows, since those keys would reach whatever
// holds the focus by then.
TEST(RenameByIndex, TypedNameThatDoesNotReadBackIsUnconfirmedAndEscapeClosesTheField) {
    struct Case {
        std::string name;
        simlogic::TrackRenameState options;
        std::string state;
        // The name read afterwards. It is reported even where the reason is
        // "readback_unavailable", so a name in the answer does not mean that the rename was
        // confirmed.
        json observed;
        bool escape;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"the editor ignores Return", typed([](auto& r) { r.ignoresReturn = true; }), "B", "Keys", true,
         "readback_mismatch"},
        {"the editor commits another name", typed([](auto& r) { r.commitsInstead = "Other"; }), "B", "Other", true,
         "readback_mismatch"},
        {"the focus never reaches the editor", typed([](auto& r) { r.editorTakesFocus = false; }), "B", "Keys", false,
         "readback_unavailable"},
        {"the focus leaves after two keys", typed([](auto& r) { r.focusLeavesAfterKeys = 2; }), "B", "Keys", false,
         "readback_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s(scene(c.options));
        auto body = s.route("track.rename", {{"index", "1"}, {"name", "Lead"}});
        // Unconfirmed is still a success of the call; the state has to be read to learn that the
        // name was not proven.
        EXPECT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(body["state"], c.state);
        EXPECT_EQ(body["reason"], c.reason);
        EXPECT_EQ(body["observed"], c.observed);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(s.received("key 53 "), c.escape);
        EXPECT_EQ(s.track(0).name, "Bass") << "only the selected target could be renamed";
        if (!c.escape) {
            EXPECT_FALSE(s.received("key 36 ")) << "a stopped typing posts no Return";
        }
    }
    RenameSim never(scene(typed([](auto& r) { r.editorTakesFocus = false; })));
    auto body = never.route("track.rename", {{"index", "1"}, {"name", "Lead"}});
    // State B with a precondition: the menu item had been pressed, so Logic Pro was touched,
    // though no key was sent.
    EXPECT_EQ(body["precondition"], "text_focus_not_reached");
    EXPECT_TRUE(never.keyDowns().empty()) << "nothing typed, no Return, no Escape";
}

// ---- The held rename ----

ChannelParams heldParams(int index, const std::string& name, const std::string& expected,
                         const std::string& path = kProject) {
    // The expected name alone already makes the rename a held one: without the project path it is
    // refused and does not fall back to renaming by index.
    return {{"index", std::to_string(index)}, {"name", name}, {"expected_name", expected}, {"expected_project_path", path}};
}

// The exact rename works on the selection it finds and on the header's own field; it neither
// selects the track nor opens the menu. The cases follow its order: parameters, then name and
// project, then the field, then selection and uniqueness, and last the press and the write. From
// the press on, a failure is state B, because an error from Logic Pro does not prove that nothing
// happened.
TEST(HeldRename, ExactRenameThroughTheHeadersFieldAndItsRefusals) {
    struct Case {
        std::string name;
        simlogic::TrackRenameState options;
        std::function<void(RenameSim&)> fault;
        ChannelParams params;
        std::string state;
        std::string hint; // empty: State A
        bool writeAttempted;
    };
    const std::string requires_ = "Exact rename requires an observed project and a held track name field";
    const std::string mismatch = "Observed track name no longer matches the exact expected-before bytes";
    const std::string attempted = "Exact rename was attempted but its held-target readback is unavailable";
    const std::vector<Case> cases{
        {"renamed", {}, {}, heldParams(1, "Lead", "Keys"), "A", "", true},
        {"already so named", {}, {}, heldParams(1, "Keys", "Keys"), "A", "", false},
        {"no project path", {}, {}, {{"index", "1"}, {"name", "Lead"}, {"expected_name", "Keys"}}, "C", requires_, false},
        {"a negative index", {}, {}, heldParams(-1, "Lead", "Keys"), "C", requires_, false},
        {"a name with a control character", {}, {}, heldParams(1, "Le\tad", "Keys"), "C", requires_, false},
        {"an expected name in another normalisation", {},
         [](RenameSim& s) { s.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Caf\xC3\xA9"; }); },
         heldParams(1, "Lead", "Cafe\xCC\x81"), "C", mismatch, false},
        {"another project expected", {}, {}, heldParams(1, "Lead", "Keys", "/home/user/Music/Other.logicx"), "C",
         mismatch, false},
        {"the document on another host", [] {
             // Built by a lambda called on the spot, since the case list needs the finished
             // options as a value.
             simlogic::TrackRenameState r;
             r.documentURL = simlogic::TrackRenameState::DocumentURL::otherHost;
             return r;
         }(),
         {}, heldParams(1, "Lead", "Keys"), "C", mismatch, false},
        {"no name field on the header", shape(Shape::staticText), {}, heldParams(1, "Lead", "Keys"), "C",
         "Exact rename requires a held track name field", false},
        {"another track already bears the new name", {}, {}, heldParams(1, "Drums", "Keys"), "C",
         "Held name field could not be opened", false},
        {"another track selected as well", {}, [](RenameSim& s) { s.selectOnly({1, 2}); },
         heldParams(1, "Lead", "Keys"), "C", "Held name field could not be opened", false},
        {"the field press refused", {},
         [](RenameSim& s) { s.app().refuseAction(s.key(1, "name"), "AXPress", platform::AXError::cannotComplete); },
         heldParams(1, "Lead", "Keys"), "B", "Held name field opening was attempted but unverified", true},
        {"the value write refused", {},
         [](RenameSim& s) { s.app().refuseAction(s.key(1, "name"), "set:AXValue", platform::AXError::cannotComplete); },
         heldParams(1, "Lead", "Keys"), "B", attempted, true},
        {"the value write ignored", {},
         [](RenameSim& s) { s.app().ignoreAction(s.key(1, "name"), "set:AXValue"); }, heldParams(1, "Lead", "Keys"),
         "B", attempted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        RenameSim s(scene(c.options));
        // The excepted case makes its own selection of tracks 1 and 2, which the exact rename must
        // refuse and leave as it is.
        if (c.name != "another track selected as well") s.selectOnly({1});
        if (c.fault) c.fault(s);
        // Read after the fault, because one fault renames the track; taken earlier, it would not
        // be the name that must survive.
        const std::string before = s.track(1).name;
        auto body = s.route("track.rename", c.params);
        EXPECT_EQ(body["state"], c.state) << s.last.text;
        // Only state C is a failed call; B succeeds with its hint.
        EXPECT_EQ(s.last.isSuccess(), c.state != "C");
        EXPECT_EQ(body["write_attempted"], c.writeAttempted);
        if (c.hint.empty()) {
            EXPECT_EQ(body["observed"], c.params.at("name"));
            EXPECT_EQ(s.track(1).name, c.params.at("name"));
        } else {
            EXPECT_EQ(body["hint"], c.hint);
            EXPECT_EQ(log.count("Exact rename refused: " + c.hint), 1u);
            EXPECT_EQ(s.track(1).name, before);
        }
        if (c.state == "C" && c.hint != requires_) {
            EXPECT_EQ(s.presses(), 0u) << "refused before anything was pressed";
        }
    }
}

// The header's own field: its value write only stages the name, and AXConfirm commits it. Under focus
// custody (which the exact rename that demands it binds) the element focused once the field opened
// must still hold the keyboard when the commit is due: a hand clicking elsewhere after the value write
// ends the edit and Logic Pro commits what the field held, but the rename never confirms and never
// claims the name. Without custody nothing demands the focus, and the committed name is read back as
// it stands. A commit Logic Pro ignores leaves the field open showing the staged name, which is never
// taken for the track's. Every row writes once and posts no key.
TEST(HeldRename, TheFieldFocusedAtOpeningHoldsTheKeyboardUntilItsCommit) {
    struct Case {
        std::string name;
        std::function<void(simlogic::TrackRenameState&)> options;
        bool custody;
        std::string state;
        // The track's name in the simulator, which may be "Lead" even though the answer is state B
        // and claims nothing.
        std::string shownAfter;
        std::size_t confirms;
    };
    // Shared by two rows that differ only in custody, so their different states and confirm counts
    // come from custody alone.
    auto leaves = [](simlogic::TrackRenameState& r) { r.focusLeavesAfterValueWrite = true; };
    const std::vector<Case> cases{
        {"under custody, the focus kept", {}, true, "A", "Lead", 1},
        {"under custody, the focus gone after the value write", leaves, true, "B", "Lead", 0},
        {"without custody, the focus gone after the value write", leaves, false, "A", "Lead", 1},
        {"the commit ignored", [](simlogic::TrackRenameState& r) { r.ignoresReturn = true; }, true, "B", "Keys", 1},
        {"another name committed", [](simlogic::TrackRenameState& r) { r.commitsInstead = "Other"; }, true, "B",
         "Other", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        simlogic::TrackRenameState options;
        if (c.options) c.options(options);
        RenameSim s(scene(options));
        s.selectOnly({1});
        // Resolved before the rename, because the calls below are counted for this very element.
        const auto field = s.app().element(s.key(1, "name"));
        ASSERT_TRUE(field);
        // The lambda bounds the life of the focus tracking: it is set up just before the route,
        // only for the rows with custody, and ends as soon as the answer is there, so the checks
        // below run without it.
        auto body = [&] {
            std::optional<ExactTrackNameAdapter::NameFocusTrackingBinding> tracking;
            if (c.custody) tracking.emplace();
            return s.route("track.rename", heldParams(1, "Lead", "Keys"));
        }();
        EXPECT_EQ(body["state"], c.state) << s.last.text;
        EXPECT_TRUE(s.last.isSuccess());
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(s.track(1).name, c.shownAfter);
        const auto& tree = *s.host->tree();
        // A second write would show that a failed commit was retried, which could overwrite what
        // another hand entered meanwhile.
        EXPECT_EQ(tree.callCount(platform::AXCall::setAttributeValue, *field, "AXValue"), 1u) << "written once";
        EXPECT_EQ(tree.callCount(platform::AXCall::performAction, *field, "AXConfirm"), c.confirms);
        EXPECT_TRUE(s.keyDowns().empty()) << "no key on the field's road";
        if (c.state == "A") {
            EXPECT_EQ(body["via"], "ax_set_value");
            EXPECT_EQ(body["observed"], "Lead");
        } else {
            EXPECT_EQ(body["hint"], "Exact rename was attempted but its held-target readback is unavailable");
            // The missing field matters in the row where the track does show "Lead": the rename
            // cannot vouch for it and so does not report it.
            EXPECT_FALSE(body.contains("observed"));
        }
    }
}

// With a binding set for the task, the held rename takes the ordinary road: it activates Logic
// Pro, opens the editor from the Track menu and writes or types there. A writable editor gets the
// value in one write and then Return; one that commits on the write gets no Return. An editor that
// cannot be written, or does not say whether it can, gets the name as keys.
TEST(HeldRename, OrdinaryRenameOpensTheEditorSetsOrTypesAndProvesTheCommit) {
    struct Case {
        std::string name;
        simlogic::TrackRenameState options;
        std::string via;
        // Says whether Return is expected. It is also true for the writable editor, where Return
        // is posted to commit although the name itself was not typed.
        bool typedKeys;
    };
    const std::vector<Case> cases{
        {"settable editor", typed(), "track_menu_ax_set_value", true},
        {"editor committing on the value write", typed([](auto& r) { r.commitOnValueWrite = true; }),
         "track_menu_ax_set_value_committed", false},
        {"editor that cannot be written", typed([](auto& r) { r.editorValueSettable = false; }), "track_menu", true},
        {"editor whose settability cannot be read", typed([](auto& r) { r.editorValueSettable.reset(); }), "track_menu",
         true},
        {"a field Logic Pro will not let anyone write", shape(Shape::zeroValueField), "track_menu_ax_set_value", true},
    };
    // Mixes multi-byte characters and ends in a letter with a separate combining mark. The checks
    // compare the bytes, so a name that came back recomposed or cut would fail.
    const std::string name = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\xB8 Cafe\xCC\x81";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenameSim s(scene(c.options));
        s.selectOnly({1});
        s.frontmostFinder(); // the rename brings Logic Pro to the front itself
        // Taken before the scope and kept in a local, so the rename works with the header as it
        // was at this moment.
        auto binding = s.bind(1);
        ChannelResult result;
        {
            AXTrackBinding::TaskLocalScope scope(binding, 1, true);
            result = s.router->route("track.rename", heldParams(1, name, "Keys"));
        }
        auto body = json::parse(result.text);
        EXPECT_EQ(body["state"], "A") << result.text;
        EXPECT_EQ(body["via"], c.via);
        EXPECT_EQ(body["before"], "Keys");
        EXPECT_EQ(body["observed"], name);
        EXPECT_EQ(body["track_index"], 1);
        EXPECT_EQ(s.names(), (std::vector<std::string>{"Bass", name, "Drums", "Strings"}));
        EXPECT_EQ(s.received("key 36 "), c.typedKeys) << "Return closes a settable editor or ends the typing";
        EXPECT_FALSE(s.received("key 53 "));
    }
}

// One failure for each step of the ordinary road. Failing to bring Logic Pro forward is the only
// state C; from the window focus and the selection on, something was sent and the answer is B.
TEST(HeldRename, OrdinaryRefusalsSayWhetherAnythingReachedLogic) {
    struct Case {
        std::string name;
        simlogic::TrackRenameState options;
        std::function<void(RenameSim&)> fault;
        std::string hint;
        std::string state;
    };
    const std::vector<Case> cases{
        {"Logic Pro cannot be brought to the front", typed(),
         [](RenameSim& s) {
             // The Finder has to be in front first, since otherwise no activation would be needed
             // and its failure would not show.
             s.frontmostFinder();
             s.host->desktop()->setActivationBehaviour(simlogic::ActivationBehaviour::fail);
         },
         "Ordinary rename could not verify foreground acquisition of its held target", "C"},
        {"the editor never takes the focus", typed([](auto& r) { r.editorTakesFocus = false; }), {},
         "Ordinary rename menu did not expose its observed name editor", "B"},
        {"the focus leaves the typed editor", typed([](auto& r) {
             // An editor that cannot be written forces typing, and the focus leaves after two of
             // the four letters of "Lead".
             r.editorValueSettable = false;
             r.focusLeavesAfterKeys = 2;
         }),
         {}, "Ordinary rename typing was attempted but its held-target readback is unavailable", "B"},
        {"the editor ignores Return after its value was set", typed([](auto& r) { r.ignoresReturn = true; }), {},
         "Ordinary rename editor value was attempted but its committed readback is unavailable", "B"},
        {"the editor commits another name at once",
         typed([](auto& r) {
             // Together these close the editor by the value write itself, but with the wrong name.
             // A closed editor is therefore no proof of a commit; the name must still be read.
             r.commitOnValueWrite = true;
             r.commitsInstead = "Other";
         }),
         {}, "Ordinary rename editor closed without a verified held-target commit", "B"},
        {"the selection rungs are ignored with another track selected", typed(),
         [](RenameSim& s) {
             // Replaces the selection made for all cases. With track 2 selected as well and the
             // three ways of selecting ignored, the rename cannot reach an exclusive selection.
             s.selectOnly({1, 2});
             s.app().ignoreAction("rail", "set:AXSelectedChildren");
             s.app().ignoreAction(s.key(1, ""), "set:AXSelected");
             s.app().ignoreAction(s.key(1, ""), "AXPress");
         },
         "Ordinary rename could not acquire exclusive held-track selection", "B"},
        {"a dialog keeps the window focus", typed(),
         [](RenameSim& s) {
             simlogic::Dialog d;
             d.title = "Save changes?";
             d.buttons = {"Save", "Cancel"};
             // The dialog holds the focus, so the retained window cannot get it and the rename
             // stops before the editor.
             s.app().showDialog(d);
         },
         "Ordinary rename could not verify focus of its retained window", "B"},
        {"the Rename Track item cannot be pressed", typed(),
         [](RenameSim& s) {
             s.app().refuseAction("menubar/Track/menu/Rename Track", "AXPress", platform::AXError::cannotComplete);
         },
         "Ordinary rename could not open its held name field", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        RenameSim s(scene(c.options));
        s.selectOnly({1});
        // Comes after the common selection, so a fault may change it, and before the binding, so
        // the target is held in a scene that is already faulty and not lost by the fault.
        if (c.fault) c.fault(s);
        auto binding = s.bind(1);
        ChannelResult result;
        {
            AXTrackBinding::TaskLocalScope scope(binding, 1, true);
            result = s.router->route("track.rename", heldParams(1, "Lead", "Keys"));
        }
        auto body = json::parse(result.text);
        EXPECT_EQ(body["state"], c.state) << result.text;
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], c.state == "B");
        // The old name is known in each case, because it is read before any of these steps.
        EXPECT_EQ(body["before"], "Keys");
        EXPECT_NE(s.track(1).name, "Lead");
        EXPECT_FALSE(s.received("key 53 ")) << "the held rename never posts Escape";
    }
}

// Counts Logic Pro's process reads and notes how many had been made when the focused application
// was first asked for; a test may act just before a given process read or that first focus read.
struct ProcessReads {
    int pidReads = 0;
    // Empty until the first focus read, which keeps "not asked yet" apart from a count of zero. It
    // is not changed afterwards.
    std::optional<int> pidReadsAtFirstFocusRead;
    // Receives the number of the read about to happen, counting from 1.
    std::function<void(int)> beforePidRead;
    std::function<void()> beforeFirstFocusRead;

    // Wraps both hooks of the simulator and returns the shared record, which the hooks keep alive.
    // Reads made before this call are not counted, so two runs can be compared only if they start
    // watching at the same point.
    static std::shared_ptr<ProcessReads> watch(RenameSim& s) {
        auto w = std::make_shared<ProcessReads>();
        // The capture takes the old hook before the new one is assigned; looking it up at call
        // time would make the hook call itself.
        s.logic->logicProPID = [w, pid = s.logic->logicProPID] {
            ++w->pidReads;
            // Runs before the real read, so a relaunch done here is already visible in that read's
            // result.
            if (w->beforePidRead) w->beforePidRead(w->pidReads);
            return pid();
        };
        s.logic->focusedApplicationPID = [w, focused = s.logic->focusedApplicationPID] {
            if (!w->pidReadsAtFirstFocusRead) {
                // Stored before the callback runs, so a focus read caused by the callback would
                // not start it again.
                w->pidReadsAtFirstFocusRead = w->pidReads;
                if (w->beforeFirstFocusRead) w->beforeFirstFocusRead();
            }
            return focused();
        };
        return w;
    }
};

TEST(HeldRename, OrdinaryRefusesBeforeActivatingWhenTheProcessOrTheTargetWasLost) {
    // Where the foreground check reads the process: the last process read before the first look at
    // the focused application, in an undisturbed run with Logic Pro behind the Finder.
    int foregroundRead = 0;
    {
        // A trial run that counts the process reads. It has to match the later runs in scene,
        // selection, frontmost application and the point where watching starts, or the number
        // found here would point at another read.
        RenameSim probe(scene(typed()));
        probe.selectOnly({1});
        probe.frontmostFinder();
        auto reads = ProcessReads::watch(probe);
        auto binding = probe.bind(1);
        AXTrackBinding::TaskLocalScope scope(binding, 1, true);
        auto body = json::parse(probe.router->route("track.rename", heldParams(1, "Lead", "Keys")).text);
        // Stops the test here if the undisturbed run fails, since the count would then mean
        // nothing for the cases below.
        ASSERT_EQ(body["state"], "A") << body.dump();
        ASSERT_TRUE(reads->pidReadsAtFirstFocusRead);
        foregroundRead = *reads->pidReadsAtFirstFocusRead;
    }
    struct Case {
        std::string name;
        std::function<void(RenameSim&, ProcessReads&)> fault;
        std::string hint;
    };
    const std::string processLost = "Ordinary rename lost its original Logic process before acquisition";
    const std::string targetLost = "Ordinary rename lost its held target before activation";
    // The moment decides the hint. A relaunch just before the foreground check's process read is
    // noticed by that read as a lost process. Once that read has passed, a relaunch or a foreign
    // rename is noticed by the next proof of the target instead.
    const std::vector<Case> cases{
        {"Logic Pro relaunched after the name was read",
         [foregroundRead](RenameSim& s, ProcessReads& r) {
             r.beforePidRead = [&s, foregroundRead](int n) {
                 // Acts on that one read only. An earlier relaunch could already spoil the reading
                 // of the name, which the case needs to have succeeded.
                 if (n == foregroundRead) s.app().relaunch();
             };
         },
         processLost},
        {"Logic Pro relaunched once its process was proven",
         [](RenameSim& s, ProcessReads& r) { r.beforeFirstFocusRead = [&s] { s.app().relaunch(); }; }, targetLost},
        {"another hand renamed the track once its process was proven",
         [](RenameSim& s, ProcessReads& r) {
             r.beforeFirstFocusRead = [&s] {
                 // The rename expects "Keys", so "Keys 2" breaks the target although window,
                 // header and index are unchanged.
                 s.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Keys 2"; });
             };
         },
         targetLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        RenameSim s(scene(typed()));
        s.selectOnly({1});
        s.frontmostFinder();
        auto reads = ProcessReads::watch(s);
        // Only installs the callbacks; the change itself waits for the chosen read. The binding
        // below is made after watching began, as in the trial run, so its reads are in both
        // counts.
        c.fault(s, *reads);
        auto binding = s.bind(1);
        ChannelResult result;
        {
            AXTrackBinding::TaskLocalScope scope(binding, 1, true);
            result = s.router->route("track.rename", heldParams(1, "Lead", "Keys"));
        }
        auto body = json::parse(result.text);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(body["state"], "C") << result.text;
        EXPECT_EQ(body["error"], "stale_target_reference");
        EXPECT_EQ(body["hint"], c.hint);
        // Shows that the name had been read before the loss, so these are not refusals at the
        // first check.
        EXPECT_EQ(body["before"], "Keys");
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(log.count("Exact rename refused: " + c.hint), 1u);
        // An activation takes the front from whatever the user is working in, so the target must
        // be proven again before it is requested.
        EXPECT_TRUE(s.host->desktop()->activationRequests().empty()) << "Logic Pro was not brought to the front";
        EXPECT_EQ(s.presses(), 0u);
        EXPECT_TRUE(s.keyDowns().empty());
        EXPECT_NE(s.model().tracks[1].name, "Lead");
    }
}

// Typing is forced by the unwritable editor, and the focus leaves after three of the four letters
// of "Lead".
TEST(HeldRename, LostEditorCustodyIsLoggedByStage) {
    LogLines log;
    RenameSim s(scene(typed([](auto& r) {
        r.editorValueSettable = false;
        r.focusLeavesAfterKeys = 3;
    })));
    s.selectOnly({1});
    auto binding = s.bind(1);
    AXTrackBinding::TaskLocalScope scope(binding, 1, true);
    auto result = s.router->route("track.rename", heldParams(1, "Lead", "Keys"));
    EXPECT_EQ(json::parse(result.text)["state"], "B");
    // At least once, because custody may be checked again after it was lost. The suffix names the
    // stage at which it failed.
    EXPECT_GE(log.count("Ordinary rename editor custody unavailable: focused_editor"), 1u);
    std::size_t typedKeys = 0;
    // Only key-downs that carry text are counted, so the count is that of the letters sent. A
    // fourth would have gone to whatever had taken the focus.
    for (const auto& k : s.keyDowns()) typedKeys += k.find("text") != std::string::npos;
    EXPECT_EQ(typedKeys, 3u) << "no key after the focus left";
}

} // namespace
} // namespace corvane::renametest
